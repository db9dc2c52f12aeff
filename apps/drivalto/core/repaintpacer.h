#pragma once
// Paces the repaints a value stream asks for to one per screen refresh
// (16.7 ms): without it every new value repaints the dashboard panel at once
// and a fast stream keeps a core busy drawing frames nobody sees. Repaints
// the user causes (size changes, keys) are not paced. UI thread only.

#include <cstdint>
#include <functional>

class RepaintPacer {
public:
    // A repaint asked for but never painted (a hidden window) stops holding
    // back new ones after kLostUs. The toolkit paints what is asked for at
    // its next frame tick, so the ask goes out kLeadUs before the period
    // since the last paint ends: then the paint lands on the tick that ends
    // the period instead of the one after it (which gave about 45 paints a
    // second). The frame clock still paints at most once a tick.
    enum : uint64_t { kPeriodUs = 16667, kLeadUs = 4000, kLostUs = 1000000 };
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
    void Scheduled()
    {
        m_Scheduled = false;
        m_Requested = true;
        m_RequestTime = m_Clock();
    }
    // A paint happened, whoever asked for it.
    void Painted();
    bool IsPending() const { return m_Requested || m_Scheduled; }

private:
    std::function<uint64_t()> m_Clock;
    uint64_t m_LastPaint = 0;
    uint64_t m_RequestTime = 0;
    bool m_HavePainted = false;
    bool m_Requested = false;
    bool m_Scheduled = false;
};
