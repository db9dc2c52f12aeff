#include "foundation/pstopwatch.h"

void PStopwatch::Start()
{
    m_Running = true;
    m_Start = PTimeGetLocalMs();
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
