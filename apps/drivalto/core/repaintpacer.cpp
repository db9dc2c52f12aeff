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
    uint64_t since = now - m_LastPaint;
    if (!m_HavePainted || since >= kPeriodUs) {
        m_Requested = true;
        m_RequestTime = now;
        return REPAINT_NOW;
    }
    m_Scheduled = true;
    if (waitUs)
        *waitUs = kPeriodUs - since;
    return REPAINT_LATER;
}

void RepaintPacer::Painted()
{
    m_LastPaint = m_Clock();
    m_HavePainted = true;
    m_Requested = false;
}
