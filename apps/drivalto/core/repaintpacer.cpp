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
    const uint64_t askAfter = kPeriodUs - kLeadUs;
    uint64_t since = now - m_LastPaint;
    if (!m_HavePainted || since >= askAfter) {
        m_Requested = true;
        m_RequestTime = now;
        return REPAINT_NOW;
    }
    m_Scheduled = true;
    if (waitUs)
        *waitUs = askAfter - since;
    return REPAINT_LATER;
}

void RepaintPacer::Painted()
{
    m_LastPaint = m_Clock();
    m_HavePainted = true;
    m_Requested = false;
}
