/*
 * Calls a tick function at intervals from a helper thread while runs are armed. Arm and Disarm
 * keep a count under the lock, and Main reads it to choose between an open-ended sleep and timed
 * waits. The destructor joins the thread, so the tick's data must stay valid until then.
 */
#include "obdii/pscriptwatchdog.h"

#include <pthread.h>

#include <chrono>

PScriptWatchdog::PScriptWatchdog(TickFunction tick, void* data, uint32_t intervalMs, uint32_t lingerMs)
    : m_Tick(tick), m_Data(data), m_IntervalMs(intervalMs ? intervalMs : 1), m_LingerMs(lingerMs)
{
}

PScriptWatchdog::~PScriptWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Quit = true;
    }
    m_Wake.notify_one();
    if (m_Thread.joinable())
        m_Thread.join();
}

void PScriptWatchdog::Arm()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    ++m_Armed;
    if (!m_Thread.joinable()) {
        m_Thread = std::thread(&PScriptWatchdog::Main, this);
        pthread_setname_np(m_Thread.native_handle(), "script-watchdog");
        return;
    }
    // Only a sleeping watchdog needs waking; one that is ticking sees the
    // new run at its next tick. Short runs in a row therefore cost no wake-up.
    if (m_Idle) {
        lock.unlock();
        m_Wake.notify_one();
    }
}

void PScriptWatchdog::Disarm()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_Armed > 0)
        --m_Armed;
    // The end of a nested run leaves the linger time alone; it counts from the end of the
    // outermost one.
    if (m_Armed == 0 && m_LingerMs > 0)
        m_LastDisarm = std::chrono::steady_clock::now();
}

void PScriptWatchdog::Main()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Quit) {
        if (m_Armed == 0 && (m_LingerMs == 0 || std::chrono::steady_clock::now() - m_LastDisarm >=
                                                      std::chrono::milliseconds(m_LingerMs))) {
            m_Idle = true;
            m_Wake.wait(lock, [this] { return m_Quit || m_Armed > 0; });
            m_Idle = false;
            continue;
        }
        // Only quitting cuts this wait short; a run armed meanwhile gets its first tick when the
        // interval ends, if it is still armed.
        m_Wake.wait_for(lock, std::chrono::milliseconds(m_IntervalMs), [this] { return m_Quit; });
        if (!m_Quit && m_Armed > 0) {
            // Unlocked so that a slow tick cannot block Arm or Disarm; a tick may therefore still
            // be running after Disarm returns.
            lock.unlock();
            m_Tick(m_Data);
            lock.lock();
        }
    }
}
