#include "foundation/pstopwatch.h"

void PStopwatch::Start()
{
    m_Running = true;
    // Kept in UTC: the zone look-up a local time needs cost more than the
    // rest of a start, and stopwatches start on every exchange with an
    // adapter. GetStartTime turns it into local time when asked.
    m_Start = PTimeGetUtcMs();
    m_StartTick = m_Clock();
    m_Elapsed = 0;
}

void PStopwatch::UpdateElapsed()
{
    if (m_Running)
        m_Elapsed = static_cast<uint32_t>(m_Clock() - m_StartTick);
}

uint32_t PStopwatch::Stop()
{
    UpdateElapsed();
    m_Running = false;
    return m_Elapsed;
}

void PStopwatch::Reset()
{
    if (m_Running) {
        Start();
        return;
    }
    m_Start = 0;
    m_StartTick = 0;
    m_Elapsed = 0;
}

uint64_t PStopwatch::GetStartTime() const
{
    return m_Start == 0 ? 0 : PTimeUtcToLocal(m_Start);
}

uint32_t PStopwatch::GetElapsedMs()
{
    UpdateElapsed();
    return m_Elapsed;
}

uint32_t PStopwatch::GetRemainingMs(uint32_t limit)
{
    uint32_t elapsed = GetElapsedMs();
    return elapsed >= limit ? 0 : limit - elapsed;
}
