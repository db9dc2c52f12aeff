#pragma once
// The script engine's watchdog: one helper thread per thread that runs
// scripts. While at least one run is armed it calls its tick function at a
// fixed interval; the tick asks the engine to interrupt the running script,
// and the engine's interrupt callback (on the script thread) decides whether
// the run has used up its time or memory. Once nothing has been armed for
// its linger time it sleeps without a time-out, and it is started by the
// first Arm, so an engine that never runs a script never has the thread.
// The linger keeps a scan's runs, a few milliseconds apart, from waking the
// thread for each run: waking another thread is a cost on the run's own
// thread, which a scan pays between an answer and its next request.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class PScriptWatchdog {
public:
    typedef void (*TickFunction)(void* data);

    // The tick runs on the watchdog thread, so it may only do thread-safe
    // work (JS_RequestInterruptCallback is).
    PScriptWatchdog(TickFunction tick, void* data, uint32_t intervalMs, uint32_t lingerMs = 0);
    ~PScriptWatchdog();

    PScriptWatchdog(const PScriptWatchdog&) = delete;
    PScriptWatchdog& operator=(const PScriptWatchdog&) = delete;

    // A run begins or ends. Runs may nest (a native function that runs
    // another script); ticks continue while any run is armed.
    void Arm();
    void Disarm();

    bool IsStarted() const { return m_Thread.joinable(); }

private:
    void Main();

    TickFunction m_Tick;
    void* m_Data;
    uint32_t m_IntervalMs;
    uint32_t m_LingerMs;
    std::chrono::steady_clock::time_point m_LastDisarm;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::thread m_Thread;
    int m_Armed = 0;
    bool m_Idle = false;
    bool m_Quit = false;
};
