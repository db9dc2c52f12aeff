#pragma once
// The per-thread event loop that carries all work between threads. A thread
// registers named sources on its own loop (message handlers, timers, idle
// handlers); any thread posts a message to a handler by name with a
// PVariantList, or sends one and waits for the reply. The owning thread runs
// the loop: each iteration delivers one due message or fires one due timer,
// else runs one idle handler, and when there was nothing to do sleeps until
// work is due: the next timer or delayed message, a wake from a post, a
// registration or Stop, or an idle handler's next run. An idle handler runs
// again after the wait time-out (1 ms) unless it says when it next has work
// (SleepAfterIdle, ContinueWithoutWait); any wake or other work also makes
// it due again. Runs nest; each run has a mode that selects the sources it
// serves.
//
// Due times are kept on a loop clock that reads as UTC at the first use and
// then advances with the monotonic clock, so setting the system clock back or
// forth never stalls or floods the timers. Callers still pass UTC times.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pmutex.h"
#include "foundation/psemaphore.h"
#include "foundation/pstring.h"
#include "foundation/pthreaddata.h"
#include "foundation/pvariant.h"

class PRunLoop;

// User data travels unchanged to the callback; it is pointer-sized so that a
// handler can be given its owning object.
typedef uintptr_t PRunLoopUserData;
typedef void (*PRunLoopMessageCallback)(PRunLoop* loop, PRunLoopUserData userData, PVariantList* arguments,
                                        PVariantList* reply);
typedef void (*PRunLoopCallback)(PRunLoop* loop, PRunLoopUserData userData);

extern const PChar* const PRunLoopModeDefault;  // "PRunLoopModeDefault"
extern const PChar* const PRunLoopModeNormal;   // "PRunLoopModeNormal"
extern const PChar* const PRunLoopModeCommon;   // "PRunLoopModeCommon"

enum : uint32_t {
    PRUNLOOP_SOURCE_MESSAGE = 1,
    PRUNLOOP_SOURCE_TIMER = 2,
    PRUNLOOP_SOURCE_IDLE = 4,
    PRUNLOOP_SOURCES_ALL = 7,
};

// IsMessagePending flags.
enum : uint32_t {
    PRUNLOOP_PENDING_QUEUED = 1,
    PRUNLOOP_PENDING_RUNNING = 2,
};

struct PRunLoopSource {
    uint32_t kind;  // PRUNLOOP_SOURCE_MESSAGE, _TIMER or _IDLE
    PString name;
    PString mode;
    bool repeat = false;
    PRunLoopMessageCallback messageCallback = nullptr;
    PRunLoopCallback callback = nullptr;
    PRunLoopUserData userData = 0;
    uint64_t due = 0;  // timer: loop-clock ms; idle handler: its next run, loop-clock ms
    uint32_t interval = 0;
    uint64_t eventsSeen = 0;  // idle handler: the loop's event count when it last ran
};

// GetTimeToNextWork: nothing becomes due by time alone.
const uint32_t PRUNLOOP_WAIT_FOREVER = 0xFFFFFFFF;

struct PRunLoopMessage {
    PString target;
    PString mode;
    uint64_t due = 0;  // loop-clock ms; 0 = at once
    PRunLoopMessageCallback callback = nullptr;
    PRunLoopUserData userData = 0;
    PVariantList arguments;
    PVariantList reply;
    bool synchronous = false;
    bool abandoned = false;  // the loop went away before the handler ran
    PSemaphore semaphore = nullptr;
};

struct PRunLoopRunContext {
    PString mode;
    bool running = true;
    bool idleBudgetMode = false;
    uint32_t idleBudget = 0;
    uint32_t idleCount = 0;
    uint32_t sourceFlags = PRUNLOOP_SOURCES_ALL;
    bool idleRanThisIteration = false;
};

class PRunLoop {
public:
    typedef uint64_t (*Clock)();
    // Called after every wake of the loop (a post, a registration, Stop,
    // WakeUp), on the waking thread, with none of the loop's locks held: a
    // loop pumped by another event system (the toolkit's idle processing)
    // has that system woken too. The hook may query the loop and take locks
    // that its posters hold while they post.
    typedef void (*WakeHook)(void* data);

    PRunLoop();
    ~PRunLoop();
    PRunLoop(const PRunLoop&) = delete;
    PRunLoop& operator=(const PRunLoop&) = delete;

    // Registration (any thread): false when the name is empty or taken.
    bool AddMessageHandler(const PString& name, const PString& mode, PRunLoopMessageCallback callback,
                           PRunLoopUserData userData);
    // firstDue: UTC ms, 0 = at the first iteration; interval 0 = one shot.
    bool AddTimer(const PString& name, const PString& mode, uint64_t firstDue, uint32_t interval,
                  PRunLoopCallback callback, PRunLoopUserData userData);
    bool AddIdleHandler(const PString& name, const PString& mode, bool repeat, PRunLoopCallback callback,
                        PRunLoopUserData userData);
    bool RemoveSource(const PString& name);
    void RemoveAllSources();
    bool SetSourceUserData(const PString& name, PRunLoopUserData userData);
    bool HasSource(const PString& name);

    // Messages (any thread).
    bool PostMessage(const PString& name, const PVariantList& arguments);
    // due: UTC ms, 0 = at once.
    bool PostMessageAt(const PString& name, const PVariantList& arguments, uint64_t due);
    // As PostMessage, but when the last queued message goes to the same
    // handler (due at once, not sent), the arguments are appended to that
    // message's instead: a stream of small posts reaches a busy loop as few
    // messages, in the same order relative to every other message, without a
    // wake each (the queued message has woken the loop already).
    bool PostMessageMerged(const PString& name, const PVariantList& arguments);
    // Blocks until the handler has run, then replaces *reply with copies of
    // its reply. Called on the loop's own thread it runs the handler at once.
    // False without waiting when no message handler has the name, and false
    // with an empty reply when the loop is destroyed before the handler ran.
    bool SendMessage(const PString& name, const PVariantList& arguments, PVariantList* reply);
    bool IsMessagePending(const PString& name, uint32_t flags);

    // Running (the owning thread).
    void Run(const PString& mode, uint32_t sourceFlags);
    void RunPending(uint32_t idleBudget, bool waitAfter, const PString& mode, uint32_t sourceFlags);
    void Stop();
    PString GetCurrentMode();
    bool IsCommonMode(const PString& mode);
    void AddCommonMode(const PString& mode);
    uint32_t GetWaitTimeout() const { return 1; }
    void WakeUp();
    // Called by an idle handler (on the owning thread) whose next run has
    // work ready at once: the loop goes straight on instead of sleeping
    // after it. Holds for the next sleep only.
    void ContinueWithoutWait()
    {
        m_SkipWait.store(true, std::memory_order_relaxed);
        m_IdleRequest = 0;
    }
    // Called by an idle handler (on the owning thread): its next run has no
    // work for ms unless the loop is woken (a post, a registration, WakeUp)
    // or does other work first, so the loop may sleep that long.
    // PRUNLOOP_WAIT_FOREVER: only such an event brings it work.
    void SleepAfterIdle(uint32_t ms) { m_IdleRequest = ms; }
    // Milliseconds until a run in the mode serving the sources has work: 0
    // when something is due now (a message, a timer, an idle handler not run
    // since the last wake), PRUNLOOP_WAIT_FOREVER when only a wake can bring
    // any. A loop pumped by another event system sleeps in that system for
    // this long (the wake hook ends the sleep early).
    uint32_t GetTimeToNextWork(const PString& mode, uint32_t sourceFlags);
    // Null removes it. Returns once calls of the hook it replaces that
    // other threads started have ended, so that hook's data may go; a hook
    // must not set or remove the hook itself.
    void SetWakeHook(WakeHook hook, void* data);
    // Removes the hook when it was set with this data, as SetWakeHook does;
    // false when another (or none) is set.
    bool RemoveWakeHook(void* data);
    bool HasWakeHook();

    // The clocks due times are kept and given on (tests replace them): the
    // loop clock, and the UTC clock that callers' due times refer to.
    void SetClock(Clock loopClock, Clock utcClock);

private:
    bool AddSource(PRunLoopSource* source);
    bool RemoveSourceLocked(const PString& name);
    void RegisterBuiltInModes();
    bool IsModeRegistered(const PString& mode);
    bool ModeMatches(const PString& candidate, const PString& runMode);
    PRunLoopMessage* NewMessage(PRunLoopSource* handler, const PVariantList& arguments, uint64_t due);
    void DestroyMessage(PRunLoopMessage* message);
    bool RunOnce(const PString& mode, uint32_t sourceFlags);
    bool DeliverNextMessage(const PString& mode);
    bool FireNextTimer(const PString& mode);
    bool RunNextIdleHandler(const PString& mode);
    bool RunNextInRotation(PArrayPointer& list, uint32_t& rotation, const PString& mode, bool timers);
    bool ShouldContinue(bool didWork);
    void RunContext(PRunLoopRunContext* context);
    void WaitForWork(uint32_t ms);
    uint32_t TimeToNextWorkLocked(const PString& mode, uint32_t sourceFlags);
    // forPost: a thread already waiting no longer than the wait time-out
    // sleeps out its wait.
    void WakeUp(bool forPost);
    // For a message just queued (called after m_Mutex is released).
    void WakeForPost();
    void PopRunningHandler();
    uint64_t UtcToLoopTime(uint64_t utc) const;
    // m_WakeMutex held by lock.
    void ReplaceWakeHook(std::unique_lock<std::mutex>& lock, WakeHook hook, void* data);

    PMutex m_Mutex;
    PArrayPointer m_RunContexts;  // PRunLoopRunContext*, innermost last
    PHashTable m_Modes;
    PHashTable m_CommonModes;
    PHashTable m_Sources;  // name -> PRunLoopSource*
    std::deque<PRunLoopMessage*> m_Queue;
    PArrayPointer m_Timers;
    PArrayPointer m_IdleHandlers;
    uint32_t m_TimerRotation = 0;
    uint32_t m_IdleRotation = 0;
    PArrayString m_RunningHandlers;
    std::thread::id m_Owner;
    Clock m_Clock;
    Clock m_UtcClock;

    // Wake pair: a post bumps the sequence so that a wake is never lost
    // between the last scan and the sleep.
    std::mutex m_WakeMutex;
    std::condition_variable m_WakeCondition;
    uint64_t m_WakeSequence = 0;
    uint64_t m_WakeSeen = 0;
    uint32_t m_WaitingMs = 0;  // the current sleep's length, 0 when awake
    // Wakes and work done (messages, timers): an idle handler that ran
    // before the latest is due again.
    std::atomic<uint64_t> m_Events{0};
    uint32_t m_IdleRequest = 1;  // the running idle handler's SleepAfterIdle
    WakeHook m_WakeHook = nullptr;
    void* m_WakeHookData = nullptr;
    uint32_t m_HookCalls = 0;  // hook calls under way, on any thread
    std::condition_variable m_HookIdle;
    std::atomic<bool> m_SkipWait{false};
};

// The process-wide table that gives each thread its own loop.
class PRunLoopManager : public PThreadData {
public:
    PRunLoopManager() = default;
    ~PRunLoopManager() override;
    void* CreateValue() override;
    void DestroyValue(void* value) override;
    static PRunLoopManager& Get();
};

// The calling thread's loop, created on first use. The flag tells the main
// (user-interface) thread from the others; it does not change the result.
PRunLoop* PRunLoopGetCurrent(bool isMain);
PRunLoop* PRunLoopGetCurrentIfAny();
bool PRunLoopRemoveCurrent();
void DeleteRunLoop(PRunLoop* loop);

// The loop clock: UTC milliseconds at its first reading, then monotonic.
uint64_t PRunLoopClockMs();
