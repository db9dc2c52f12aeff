#include "core/workerthread.h"

#include <system_error>

#include "core/appcontroller.h"
#include "core/runlooptasks.h"
#include "foundation/pmutex.h"
#include "foundation/prunloop.h"

namespace {

// Not a task of the vocabulary: the loop's first timer tells the starter
// that the loop is running, so a Stop right after the start is not lost.
const PChar* const kLoopStartedTimer = u"WorkerRunLoop_Timer_Started";

struct WorkerState {
    PMutexHolder mutex;  // recursive
    WorkerThread* thread = nullptr;
    bool running = false;
    PRunLoop* loop = nullptr;
    // A thread whose loop has ended, kept until it is joined.
    WorkerThread* finished = nullptr;

    ~WorkerState()
    {
        // A worker that was never stopped cannot be waited for here.
        if (finished) {
            finished->Join();
            delete finished;
        }
    }
};

WorkerState& State()
{
    static WorkerState state;
    return state;
}

WorkerThread* TakeFinished()
{
    WorkerState& s = State();
    PMutexLocker lock(s.mutex);
    WorkerThread* finished = s.finished;
    s.finished = nullptr;
    return finished;
}

}  // namespace

WorkerThread::~WorkerThread()
{
    if (m_Thread.joinable())
        m_Thread.detach();
}

bool WorkerThread::Run()
{
    try {
        m_Thread = std::thread(&WorkerThread::Entry, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WorkerThread::WaitUntilReady()
{
    std::unique_lock<std::mutex> lock(m_ReadyMutex);
    m_ReadyCondition.wait(lock, [this] { return m_Ready; });
}

void WorkerThread::Join()
{
    if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id())
        m_Thread.join();
}

void WorkerThread::SignalReady()
{
    {
        std::lock_guard<std::mutex> lock(m_ReadyMutex);
        m_Ready = true;
    }
    m_ReadyCondition.notify_all();
}

void WorkerThread::OnLoopStarted(PRunLoop*, uintptr_t userData)
{
    reinterpret_cast<WorkerThread*>(userData)->SignalReady();
}

void WorkerThread::Entry()
{
    PRunLoop* loop = PRunLoopGetCurrent(false);
    loop->AddTimer(kLoopStartedTimer, PRunLoopModeNormal, 0, 0, OnLoopStarted, reinterpret_cast<uintptr_t>(this));
    RunWorkerLoop();
    // Should the loop never have run its first iteration, the starter must
    // not wait for ever.
    SignalReady();
    WorkerState& s = State();
    PMutexLocker lock(s.mutex);
    s.running = false;
    s.thread = nullptr;
    s.finished = this;
}

void StartWorkerThread()
{
    if (WorkerThread* old = TakeFinished()) {
        old->Join();
        delete old;
    }
    WorkerState& s = State();
    WorkerThread* thread;
    {
        PMutexLocker lock(s.mutex);
        if (s.running || s.thread)
            return;
        thread = new WorkerThread;
        s.thread = thread;
        s.running = true;
        if (!thread->Run()) {
            s.thread = nullptr;
            s.running = false;
            delete thread;
            return;
        }
    }
    thread->WaitUntilReady();
}

void StopWorkerThread()
{
    WorkerState& s = State();
    PMutexLocker lock(s.mutex);
    if (s.loop)
        s.loop->Stop();
}

bool IsWorkerThreadRunning()
{
    WorkerState& s = State();
    PMutexLocker lock(s.mutex);
    return s.running;
}

void RunWorkerLoop()
{
    PRunLoop* loop = PRunLoopGetCurrent(false);
    WorkerState& s = State();
    {
        PMutexLocker lock(s.mutex);
        s.loop = loop;
    }
    SetWorkerRunLoop(loop);
    RegisterWorkerTaskHandlers();
    loop->Run(PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
    // The OBD-II facade was made on this thread and its script engines end
    // with it here, also after a failed start-up.
    if (AppController* controller = GetAppController())
        controller->GetCore().DeleteObdii();
    SetWorkerRunLoop(nullptr);
    {
        PMutexLocker lock(s.mutex);
        s.loop = nullptr;
    }
    PRunLoopRemoveCurrent();
}

void ReapWorkerThread()
{
    if (WorkerThread* finished = TakeFinished()) {
        finished->Join();
        delete finished;
    }
}
