#pragma once
// The one worker thread: it owns the worker run loop, on which every worker
// task, the OBD-II worker step and the auto-reconnect timer run, so all
// vehicle communication happens on it. The thread's pointer, its running
// flag and its loop are guarded by one recursive mutex that lives as long as
// the process.

#include <condition_variable>
#include <mutex>
#include <thread>

class PRunLoop;

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts the system thread; false when it cannot be created.
    bool Run();
    // Blocks until the thread's loop is published with its handlers and
    // running, or the thread has ended.
    void WaitUntilReady();
    void Join();

private:
    void Entry();
    void SignalReady();
    static void OnLoopStarted(PRunLoop* loop, uintptr_t userData);

    std::thread m_Thread;
    std::mutex m_ReadyMutex;
    std::condition_variable m_ReadyCondition;
    bool m_Ready = false;
};

// Starts the worker unless one exists; returns once its loop runs with the
// worker handlers registered (or the start failed, which leaves no worker).
void StartWorkerThread();
// Ends the worker loop's run after the task or idle step in progress; the
// tasks still queued are dropped with the loop. Nothing without a worker.
void StopWorkerThread();
bool IsWorkerThreadRunning();
// On the worker thread: publish a new loop, register the worker tasks, run
// until stopped, unpublish and destroy the loop.
void RunWorkerLoop();
// Reclaims a worker thread that has ended (joins it); nothing otherwise.
void ReapWorkerThread();
