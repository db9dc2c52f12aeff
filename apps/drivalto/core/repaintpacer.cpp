#include "core/repaintpacer.h"

#include <chrono>

namespace {

uint64_t SteadyMicroseconds()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

RepaintPacer::RepaintPacer(std::function<uint64_t()> clockUs)
    : m_Clock(clockUs ? std::move(clockUs) : std::function<uint64_t()>(SteadyMicroseconds))
{
}

RepaintPacer::Decision RepaintPacer::Request(uint64_t* waitUs)
{
    uint64_t now = m_Clock();
    if (m_Scheduled || (m_Requested && now - m_RequestTime < kLostUs))
        return REPAINT_PENDING;
    // The period runs from the last ask, not from the paint it caused: the
    // toolkit paints at its next frame tick, up to a period after the ask,
    // and counting from there would let only every other tick paint.
    uint64_t since = now - m_LastAsk;
    if (!m_HaveAsked || since >= kPeriodUs) {
        m_Requested = true;
        m_RequestTime = now;
        m_LastAsk = now;
        m_HaveAsked = true;
        return REPAINT_NOW;
    }
    m_Scheduled = true;
    if (waitUs)
        *waitUs = kPeriodUs - since;
    return REPAINT_LATER;
}

void RepaintPacer::Scheduled()
{
    m_Scheduled = false;
    m_Requested = true;
    m_RequestTime = m_Clock();
    m_LastAsk = m_RequestTime;
    m_HaveAsked = true;
}

void RepaintPacer::Painted()
{
    // A paint nobody asked for (exposure, a size change) starts a period of
    // its own: the screen has just been brought up to date.
    if (!m_Requested && !m_Scheduled) {
        m_LastAsk = m_Clock();
        m_HaveAsked = true;
    }
    m_Requested = false;
}
