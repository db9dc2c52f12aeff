#pragma once
// Paces the repaints a value stream asks for to one per screen refresh
// (16.7 ms between asks): without it every new value repaints the dashboard panel at once
// and a fast stream keeps a core busy drawing frames nobody sees. Repaints
// the user causes (size changes, keys) are not paced. UI thread only.

#include <cstdint>
#include <functional>

class RepaintPacer {
public:
    // A repaint asked for but never painted (a hidden window) stops holding
    // back new ones after kLostUs.
    enum : uint64_t { kPeriodUs = 16667, kLostUs = 1000000 };
    enum Decision {
        REPAINT_NOW,      // ask for the repaint now
        REPAINT_LATER,    // ask again after *waitUs
        REPAINT_PENDING,  // one is already asked for or scheduled
    };

    // Microseconds on a monotonic clock.
    explicit RepaintPacer(std::function<uint64_t()> clockUs = nullptr);

    // A repaint is wanted. REPAINT_NOW and REPAINT_LATER both mark it
    // pending, so a burst of requests ends in one paint.
    Decision Request(uint64_t* waitUs);
    // The scheduled repaint is due (after REPAINT_LATER): the caller asks
    // for it now.
    void Scheduled();
    // A paint happened, whoever asked for it.
    void Painted();
    bool IsPending() const { return m_Requested || m_Scheduled; }

private:
    std::function<uint64_t()> m_Clock;
    uint64_t m_LastAsk = 0;
    uint64_t m_RequestTime = 0;
    bool m_HaveAsked = false;
    bool m_Requested = false;
    bool m_Scheduled = false;
};
