#pragma once
// A millisecond stopwatch with a remaining-time test against a limit. It
// measures on the monotonic clock; GetStartTime answers the local wall-clock
// time of the start. A stopwatch belongs to one thread.

#include <cstdint>

#include "foundation/ptime.h"

class PStopwatch {
public:
    typedef uint64_t (*Clock)();

    // The clock is for tests; it must be monotonic milliseconds.
    explicit PStopwatch(Clock clock = PTimeGetMonotonicMs) : m_Clock(clock) {}
    ~PStopwatch() = default;

    // Running, start = now, elapsed 0.
    void Start();
    // When running: elapsed = low 32 bits of the time since the start.
    void UpdateElapsed();
    // UpdateElapsed, then stops; returns the elapsed time.
    uint32_t Stop();
    // Restarts when running; otherwise zeroes the start and the elapsed time.
    void Reset();

    bool IsRunning() const { return m_Running; }
    // Local milliseconds of the start; 0 before the first start.
    uint64_t GetStartTime() const;
    uint32_t GetElapsedMs();
    // limit - elapsed; 0 once the elapsed time reaches the limit.
    uint32_t GetRemainingMs(uint32_t limit);

private:
    bool m_Running = false;
    uint64_t m_Start = 0;  // UTC milliseconds
    uint32_t m_Elapsed = 0;
    uint64_t m_StartTick = 0;
    Clock m_Clock;
};
