/*
 * Runs callbacks of named sources (message handlers, timers and idle handlers) on the thread that
 * runs the loop, while other threads may post, send, add or remove. A pass of RunContext delivers
 * one message, or else fires one timer, or else runs one idle handler, and sleeps when neither
 * message nor timer ran. m_Mutex guards sources, queue and modes and is released around callbacks;
 * m_WakeMutex guards the wake counter and the hook. Work is stored first and the loop woken after,
 * and the counter lets a loop about to sleep notice it. The loop owns its sources and queued
 * messages, but a synchronous message belongs to its waiting sender.
 */
#include "foundation/prunloop.h"

#include <algorithm>
#include <chrono>

#include "foundation/ptime.h"

const PChar* const PRunLoopModeDefault = u"PRunLoopModeDefault";
const PChar* const PRunLoopModeNormal = u"PRunLoopModeNormal";
const PChar* const PRunLoopModeCommon = u"PRunLoopModeCommon";

namespace {

// Only an upper bound: a synchronous message's semaphore starts at 0 and is released once.
const uint32_t kSemaphoreMaximum = 0x7FFFFFFF;

bool IsBuiltInMode(const PString& mode)
{
    return mode.CompareNoCase(PRunLoopModeDefault) == 0 || mode.CompareNoCase(PRunLoopModeNormal) == 0 ||
           mode.CompareNoCase(PRunLoopModeCommon) == 0;
}

// Appends without clearing the target. PostMessageMerged relies on this to extend a queued
// message; callers that want a plain copy empty the list first.
void CopyVariants(const PVariantList& from, PVariantList& to)
{
    for (uint32_t i = 0; i < from.GetCount(); ++i)
        to.AppendCopy(*from.GetVariant(i));
}

// Removes the pointer p from a list; true when it was there.
bool RemovePointer(PArrayPointer& list, void* p, uint32_t* index = nullptr)
{
    int i;
    if (!list.Find(p, &i))
        return false;
    // The reported index is the place before the removal, which callers need to correct a rotation
    // index.
    list.RemoveAt(static_cast<uint32_t>(i));
    if (index)
        *index = static_cast<uint32_t>(i);
    return true;
}

}  // namespace

uint64_t PRunLoopClockMs()
{
    // The offset is fixed at the first call, so the result starts near UTC but then advances with
    // the monotonic clock: setting the system time later does not shift timers.
    static const uint64_t offset = PTimeGetUtcMs() - PTimeGetMonotonicMs();
    return PTimeGetMonotonicMs() + offset;
}

// The constructing thread is the owner until a run starts; RunContext then records the thread that
// really runs the loop, and SendMessage compares against it.
PRunLoop::PRunLoop() : m_Owner(std::this_thread::get_id()), m_Clock(PRunLoopClockMs), m_UtcClock(PTimeGetUtcMs)
{
    m_Mutex = PMutexCreate(1);
    RegisterBuiltInModes();
}

PRunLoop::~PRunLoop()
{
    // Comes before the mutex is destroyed, because it takes the lock and releases senders still
    // waiting for a reply.
    RemoveAllSources();
    for (uint32_t i = 0; i < m_RunContexts.GetCount(); ++i)
        delete static_cast<PRunLoopRunContext*>(m_RunContexts.GetPtr(i));
    m_RunContexts.RemoveAll();
    PMutexDestroy(m_Mutex);
}

void PRunLoop::SetClock(Clock loopClock, Clock utcClock)
{
    PMutexLocker lock(m_Mutex);
    m_Clock = loopClock;
    m_UtcClock = utcClock;
}

void PRunLoop::RegisterBuiltInModes()
{
    m_Modes.Insert(PString(PRunLoopModeDefault), nullptr);
    m_Modes.Insert(PString(PRunLoopModeNormal), nullptr);
    m_Modes.Insert(PString(PRunLoopModeCommon), nullptr);
    // Only the normal mode is common at first. AddCommonMode extends the set that a run in the
    // common mode serves.
    m_CommonModes.Insert(PString(PRunLoopModeNormal), nullptr);
}

// Shifts a UTC time by the present distance between the two clocks. With the loop clock at 1000
// and UTC at 5000, a due time of 5300 becomes 1300. Zero means "at once" and stays zero; a time
// before the loop clock's start is raised to 1 so that it is not mistaken for that. The caller
// holds m_Mutex, since SetClock can replace both clocks.
uint64_t PRunLoop::UtcToLoopTime(uint64_t utc) const
{
    if (utc == 0)
        return 0;
    int64_t loop = static_cast<int64_t>(m_Clock()) + (static_cast<int64_t>(utc) - static_cast<int64_t>(m_UtcClock()));
    return loop > 0 ? static_cast<uint64_t>(loop) : 1;
}

// ---------------------------------------------------------------------------
// Sources

bool PRunLoop::AddSource(PRunLoopSource* source)
{
    // Takes ownership at once: on failure the source is deleted here, so a caller must not touch
    // it after the call.
    if (source->name.IsEmpty()) {
        delete source;
        return false;
    }
    // The default and common modes select what a run serves and are no home for a source, so a
    // source that names one of them is filed under the normal mode.
    if (source->mode.IsEmpty() || source->mode.CompareNoCase(PRunLoopModeDefault) == 0 ||
        source->mode.CompareNoCase(PRunLoopModeCommon) == 0)
        source->mode = PRunLoopModeNormal;
    PMutexLocker lock(m_Mutex);
    if (m_Sources.Lookup(source->name, nullptr)) {
        delete source;
        return false;
    }
    m_Sources.Insert(source->name, source);
    if (source->kind == PRUNLOOP_SOURCE_TIMER)
        m_Timers.Add(source);
    else if (source->kind == PRUNLOOP_SOURCE_IDLE)
        m_IdleHandlers.Add(source);
    // Registering the mode is what lets a run in it go on; RunContext stops when its mode is not
    // registered.
    if (!m_Modes.Lookup(source->mode, nullptr))
        m_Modes.Insert(source->mode, nullptr);
    // The lock goes before the wake because WakeUp may call the hook, which is foreign code.
    lock.Unlock();
    WakeUp();
    return true;
}

bool PRunLoop::AddMessageHandler(const PString& name, const PString& mode, PRunLoopMessageCallback callback,
                                 PRunLoopUserData userData)
{
    PRunLoopSource* s = new PRunLoopSource;
    s->kind = PRUNLOOP_SOURCE_MESSAGE;
    s->name = name;
    s->mode = mode;
    s->messageCallback = callback;
    s->userData = userData;
    return AddSource(s);
}

bool PRunLoop::AddTimer(const PString& name, const PString& mode, uint64_t firstDue, uint32_t interval,
                        PRunLoopCallback callback, PRunLoopUserData userData)
{
    PRunLoopSource* s = new PRunLoopSource;
    s->kind = PRUNLOOP_SOURCE_TIMER;
    s->name = name;
    s->mode = mode;
    s->repeat = interval != 0;
    s->callback = callback;
    s->userData = userData;
    s->interval = interval;
    {
        // The lock covers reading the clocks and ends before AddSource takes it for itself.
        PMutexLocker lock(m_Mutex);
        s->due = UtcToLoopTime(firstDue);
    }
    return AddSource(s);
}

bool PRunLoop::AddIdleHandler(const PString& name, const PString& mode, bool repeat, PRunLoopCallback callback,
                              PRunLoopUserData userData)
{
    PRunLoopSource* s = new PRunLoopSource;
    s->kind = PRUNLOOP_SOURCE_IDLE;
    s->name = name;
    s->mode = mode;
    s->repeat = repeat;
    s->callback = callback;
    s->userData = userData;
    return AddSource(s);
}

bool PRunLoop::RemoveSource(const PString& name)
{
    PMutexLocker lock(m_Mutex);
    bool removed = RemoveSourceLocked(name);
    lock.Unlock();
    if (removed)
        WakeUp();  // its mode may be gone, which ends a run in it
    return removed;
}

// The caller holds m_Mutex. Messages already queued for the source stay in the queue and are still
// delivered, because they carry their own copy of the callback and user data.
bool PRunLoop::RemoveSourceLocked(const PString& name)
{
    PRunLoopSource* source = static_cast<PRunLoopSource*>(m_Sources.Find(name));
    if (!source)
        return false;
    m_Sources.Remove(name);
    uint32_t index;
    // Removing an entry before the rotation index moves the later ones down by one. In A B C D
    // with index 2 naming C, removing A puts C at 1, so the index drops to 1 as well.
    if (source->kind == PRUNLOOP_SOURCE_TIMER) {
        if (RemovePointer(m_Timers, source, &index) && index < m_TimerRotation)
            --m_TimerRotation;  // keep naming the same next timer
    } else if (source->kind == PRUNLOOP_SOURCE_IDLE) {
        if (RemovePointer(m_IdleHandlers, source, &index) && index < m_IdleRotation)
            --m_IdleRotation;
    }
    // A mode that is not built in lives only as long as some source names it. Removing its last
    // source drops it, and a run in that mode ends at its next test.
    if (!IsBuiltInMode(source->mode)) {
        bool used = false;
        uint32_t b, p;
        void* v;
        for (bool ok = m_Sources.GetFirstEntry(&b, &p, &v, nullptr); ok && !used;
             ok = m_Sources.GetNextEntry(&b, &p, &v, nullptr))
            used = static_cast<PRunLoopSource*>(v)->mode.CompareNoCase(source->mode) == 0;
        if (!used)
            m_Modes.Remove(source->mode);
    }
    delete source;
    return true;
}

void PRunLoop::RemoveAllSources()
{
    PMutexLocker lock(m_Mutex);
    while (m_Sources.GetCount() > 0) {
        uint32_t b, p;
        void* v = nullptr;
        if (!m_Sources.GetFirstEntry(&b, &p, &v, nullptr))
            break;
        // A copy, because RemoveSourceLocked deletes the source that holds the original.
        PString name = static_cast<PRunLoopSource*>(v)->name;
        RemoveSourceLocked(name);
    }
    while (!m_Queue.empty()) {
        PRunLoopMessage* message = m_Queue.front();
        m_Queue.pop_front();
        if (message->synchronous) {
            // The sender owns a synchronous message: release it with an
            // empty reply instead of freeing the message under it.
            message->abandoned = true;
            message->reply.RemoveAll();
            SemaphoreRelease(message->semaphore);
        } else {
            DestroyMessage(message);
        }
    }
    // With no mode registered, a run in progress ends when it next tests its mode. AddSource
    // registers the mode of a new source again.
    m_Modes.RemoveAll();
    m_CommonModes.RemoveAll();
}

bool PRunLoop::SetSourceUserData(const PString& name, PRunLoopUserData userData)
{
    PMutexLocker lock(m_Mutex);
    PRunLoopSource* source = static_cast<PRunLoopSource*>(m_Sources.Find(name));
    if (!source)
        return false;
    source->userData = userData;
    return true;
}

bool PRunLoop::HasSource(const PString& name)
{
    PMutexLocker lock(m_Mutex);
    return m_Sources.Lookup(name, nullptr);
}

// ---------------------------------------------------------------------------
// Messages

PRunLoopMessage* PRunLoop::NewMessage(PRunLoopSource* handler, const PVariantList& arguments, uint64_t due)
{
    // Callback, user data and mode are copied while the caller holds m_Mutex. A later
    // SetSourceUserData therefore affects new messages only, not those already queued.
    PRunLoopMessage* message = new PRunLoopMessage;
    message->target = handler->name;
    message->mode = handler->mode;
    message->due = due;
    message->callback = handler->messageCallback;
    message->userData = handler->userData;
    CopyVariants(arguments, message->arguments);
    return message;
}

void PRunLoop::DestroyMessage(PRunLoopMessage* message)
{
    if (message->semaphore)
        SemaphoreClose(message->semaphore);
    delete message;  // the lists delete their variants
}

bool PRunLoop::PostMessage(const PString& name, const PVariantList& arguments)
{
    return PostMessageAt(name, arguments, 0);
}

bool PRunLoop::PostMessageAt(const PString& name, const PVariantList& arguments, uint64_t due)
{
    PMutexLocker lock(m_Mutex);
    PRunLoopSource* handler = static_cast<PRunLoopSource*>(m_Sources.Find(name));
    if (!handler || handler->kind != PRUNLOOP_SOURCE_MESSAGE)
        return false;
    // The queue keeps posting order, not due order; DeliverNextMessage passes over messages that
    // are not due yet.
    m_Queue.push_back(NewMessage(handler, arguments, UtcToLoopTime(due)));
    lock.Unlock();
    WakeForPost();
    return true;
}

bool PRunLoop::PostMessageMerged(const PString& name, const PVariantList& arguments)
{
    PMutexLocker lock(m_Mutex);
    PRunLoopSource* handler = static_cast<PRunLoopSource*>(m_Sources.Find(name));
    if (!handler || handler->kind != PRUNLOOP_SOURCE_MESSAGE)
        return false;
    // Only the last message in the queue can absorb the arguments, so they never overtake a
    // message posted in between. It must be due at once, not synchronous, and have the same
    // target, callback and user data. A post of 2 values followed by a merged one of 3 then gives
    // one call with 5 values in order. No wake is needed here, since the earlier post already gave
    // one.
    if (!m_Queue.empty()) {
        PRunLoopMessage* last = m_Queue.back();
        if (last->due == 0 && !last->synchronous && last->callback == handler->messageCallback &&
            last->userData == handler->userData && last->target == handler->name) {
            CopyVariants(arguments, last->arguments);
            return true;
        }
    }
    m_Queue.push_back(NewMessage(handler, arguments, 0));
    lock.Unlock();
    WakeForPost();
    return true;
}

bool PRunLoop::SendMessage(const PString& name, const PVariantList& arguments, PVariantList* reply)
{
    PMutexLocker lock(m_Mutex);
    PRunLoopSource* handler = static_cast<PRunLoopSource*>(m_Sources.Find(name));
    if (!handler || handler->kind != PRUNLOOP_SOURCE_MESSAGE)
        return false;

    if (std::this_thread::get_id() == m_Owner) {
        // Waiting for our own thread would never end: run the handler now.
        PRunLoopMessageCallback callback = handler->messageCallback;
        // Callback and user data are copied under the lock because the handler may be removed once
        // it is released.
        PRunLoopUserData userData = handler->userData;
        PVariantList args, answer;
        CopyVariants(arguments, args);
        m_RunningHandlers.Add(name);
        lock.Unlock();
        if (callback)
            callback(this, userData, &args, &answer);
        PopRunningHandler();
        if (reply) {
            reply->RemoveAll();
            CopyVariants(answer, *reply);
        }
        return true;
    }

    PRunLoopMessage* message = NewMessage(handler, arguments, 0);
    message->synchronous = true;
    message->semaphore = SemaphoreCreate(0, kSemaphoreMaximum);
    if (!message->semaphore) {
        DestroyMessage(message);
        return false;
    }
    // From here the message is shared with the loop's thread. The sender blocks without a time
    // limit until DeliverNextMessage has run the handler or RemoveAllSources abandons the message.
    // It uses the full WakeUp, not WakeForPost, because a thread is waiting for the answer.
    m_Queue.push_back(message);
    lock.Unlock();
    WakeUp();

    SemaphoreWait(message->semaphore, PWAIT_INFINITE);
    // An abandoned message gives false and an empty reply. Whichever side released the semaphore
    // no longer touches the message, so the sender can free it.
    bool delivered = !message->abandoned;
    if (reply) {
        reply->RemoveAll();
        CopyVariants(message->reply, *reply);
    }
    DestroyMessage(message);
    return delivered;
}

bool PRunLoop::IsMessagePending(const PString& name, uint32_t flags)
{
    PMutexLocker lock(m_Mutex);
    // Counts messages in any mode, including those posted for a later time.
    if (flags & PRUNLOOP_PENDING_QUEUED) {
        for (PRunLoopMessage* message : m_Queue)
            if (message->target.CompareNoCase(name) == 0)
                return true;
    }
    if (flags & PRUNLOOP_PENDING_RUNNING) {
        // The list also holds the names of running timers and idle handlers, hence the test of the
        // kind. A handler removed during its own call no longer counts as running.
        for (uint32_t i = 0; i < m_RunningHandlers.GetCount(); ++i) {
            const PString& running = m_RunningHandlers.GetAt(i);
            PRunLoopSource* source = static_cast<PRunLoopSource*>(m_Sources.Find(running));
            if (source && source->kind == PRUNLOOP_SOURCE_MESSAGE && running.CompareNoCase(name) == 0)
                return true;
        }
    }
    return false;
}

void PRunLoop::PopRunningHandler()
{
    PMutexLocker lock(m_Mutex);
    // Callbacks nest, so the list works as a stack and its last name is that of the call that has
    // just ended.
    m_RunningHandlers.RemoveLast();
}

// ---------------------------------------------------------------------------
// Running

bool PRunLoop::IsModeRegistered(const PString& mode)
{
    PMutexLocker lock(m_Mutex);
    return m_Modes.Lookup(mode, nullptr);
}

bool PRunLoop::IsCommonMode(const PString& mode)
{
    PMutexLocker lock(m_Mutex);
    return m_CommonModes.Lookup(mode, nullptr);
}

void PRunLoop::AddCommonMode(const PString& mode)
{
    PMutexLocker lock(m_Mutex);
    if (!m_CommonModes.Lookup(mode, nullptr))
        m_CommonModes.Insert(mode, nullptr);
    // A sleeping run in the common mode has to look again, as sources of the new mode may now be
    // ready for it.
    lock.Unlock();
    WakeUp();
}

// The caller holds m_Mutex. A run in the default mode serves every source. One in the common mode
// serves the modes in m_CommonModes, and any other run serves its own mode only. A source in mode
// "Dialog" is thus reached by a common run only after AddCommonMode("Dialog").
bool PRunLoop::ModeMatches(const PString& candidate, const PString& runMode)
{
    if (runMode.CompareNoCase(PRunLoopModeDefault) == 0)
        return true;
    if (runMode.CompareNoCase(PRunLoopModeCommon) == 0)
        return m_CommonModes.Lookup(candidate, nullptr);
    return candidate.CompareNoCase(runMode) == 0;
}

PString PRunLoop::GetCurrentMode()
{
    PMutexLocker lock(m_Mutex);
    // The last context is the innermost run; outside any run the result is an empty text.
    if (m_RunContexts.IsEmpty())
        return PString();
    return static_cast<PRunLoopRunContext*>(m_RunContexts.GetPtr(m_RunContexts.GetCount() - 1))->mode;
}

void PRunLoop::Stop()
{
    PMutexLocker lock(m_Mutex);
    // Ends only the innermost run, and only after the callback in progress returns. Without a run
    // nothing is remembered, so a later Run is not affected.
    if (!m_RunContexts.IsEmpty())
        static_cast<PRunLoopRunContext*>(m_RunContexts.GetPtr(m_RunContexts.GetCount() - 1))->running = false;
    lock.Unlock();
    WakeUp();
}

bool PRunLoop::DeliverNextMessage(const PString& mode)
{
    PMutexLocker lock(m_Mutex);
    if (m_Queue.empty())
        return false;
    uint64_t now = m_Clock();
    for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it) {
        PRunLoopMessage* message = *it;
        // Skipped messages keep their place, so a ready one may overtake an earlier one that is
        // due later or belongs to another mode.
        if (message->due > now || !ModeMatches(message->mode, mode))
            continue;
        // Taken out of the queue before the lock is released, so that a run nested in the callback
        // cannot deliver it a second time.
        m_Queue.erase(it);
        m_RunningHandlers.Add(message->target);
        lock.Unlock();
        if (message->callback)
            message->callback(this, message->userData, &message->arguments, &message->reply);
        PopRunningHandler();
        // Counting the event makes idle handlers ready again, since the count now differs from the
        // one they last saw.
        m_Events.fetch_add(1, std::memory_order_relaxed);
        if (message->synchronous)
            SemaphoreRelease(message->semaphore);  // the sender copies the reply and frees it
        else
            DestroyMessage(message);
        return true;
    }
    return false;
}

bool PRunLoop::FireNextTimer(const PString& mode)
{
    return RunNextInRotation(m_Timers, m_TimerRotation, mode, true);
}

bool PRunLoop::RunNextIdleHandler(const PString& mode)
{
    return RunNextInRotation(m_IdleHandlers, m_IdleRotation, mode, false);
}

bool PRunLoop::RunNextInRotation(PArrayPointer& list, uint32_t& rotation, const PString& mode, bool timers)
{
    PMutexLocker lock(m_Mutex);
    uint32_t count = list.GetCount();
    if (count == 0)
        return false;
    uint64_t now = m_Clock();
    // The search goes from the rotation index to the end without wrapping. If nothing there is
    // ready the index reaches the count, and the next call starts again at 0. A due timer before
    // the index is not slept over, because TimeToNextWorkLocked looks at the whole list and
    // returns 0 for it.
    if (rotation >= count)
        rotation = 0;
    for (uint32_t i = rotation; i < count; ++i) {
        PRunLoopSource* source = static_cast<PRunLoopSource*>(list.GetPtr(i));
        if ((timers && source->due > now) || !ModeMatches(source->mode, mode)) {
            ++rotation;
            continue;
        }
        if (timers && source->interval > 0) {
            // With interval 100 and a due time of 1030, firing at 1050 gives 1000 + 30 + 100 =
            // 1130, while firing at 1110 gives 1230 and passes over 1130. The result is later than
            // now in both cases, so a delayed timer does not fire in a burst to catch up.
            uint64_t g = source->interval;
            // Keeps the phase of the first due time; a late timer skips a period.
            source->due = now - (now % g) + (source->due % g) + g;
        }
        // Copies, because the source may be deleted below or by its own callback once the lock is
        // released.
        PString name = source->name;
        PRunLoopCallback callback = source->callback;
        PRunLoopUserData userData = source->userData;
        bool repeat = source->repeat;
        // Read before the callback, so an event that arrives while it runs still makes the handler
        // ready again.
        if (!timers)
            source->eventsSeen = m_Events.load(std::memory_order_relaxed);
        // To the end of the list: the rotation index now names the next one.
        list.RemoveAt(i);
        list.Add(source);
        if (!repeat)
            RemoveSourceLocked(name);  // frees the name before the callback runs
        m_RunningHandlers.Add(name);
        lock.Unlock();
        // A run nested in the callback has requests of its own.
        uint32_t outerRequest = m_IdleRequest;
        // The request starts at the wait time-out and is read back after the callback. The outer
        // value is restored so that a nested callback does not change the request of the one
        // around it.
        m_IdleRequest = GetWaitTimeout();
        if (callback)
            callback(this, userData);
        uint32_t request = m_IdleRequest;
        m_IdleRequest = outerRequest;
        PopRunningHandler();
        if (timers) {
            m_Events.fetch_add(1, std::memory_order_relaxed);
        } else {
            lock.Lock();
            // Looked up again by name, because the callback may have removed the source. For an
            // idle handler the due time only limits the sleep; a request to wait forever leaves it
            // to new events to make the handler ready.
            PRunLoopSource* ran = static_cast<PRunLoopSource*>(m_Sources.Find(name));
            if (ran && ran->kind == PRUNLOOP_SOURCE_IDLE)
                ran->due = request == PRUNLOOP_WAIT_FOREVER ? UINT64_MAX : m_Clock() + request;
        }
        return true;
    }
    return false;
}

// Messages come before timers, and timers before idle handlers. Idle work does not count as work
// in the result, so the loop may sleep after it.
bool PRunLoop::RunOnce(const PString& mode, uint32_t sourceFlags)
{
    if ((sourceFlags & PRUNLOOP_SOURCE_MESSAGE) && DeliverNextMessage(mode))
        return true;
    if ((sourceFlags & PRUNLOOP_SOURCE_TIMER) && FireNextTimer(mode))
        return true;
    bool idleRan = (sourceFlags & PRUNLOOP_SOURCE_IDLE) && RunNextIdleHandler(mode);
    PMutexLocker lock(m_Mutex);
    // Runs nested in the callback have removed their contexts by now, so the last one is again the
    // run that made this pass.
    if (!m_RunContexts.IsEmpty()) {
        PRunLoopRunContext* context =
            static_cast<PRunLoopRunContext*>(m_RunContexts.GetPtr(m_RunContexts.GetCount() - 1));
        context->idleRanThisIteration = idleRan;
        if (idleRan)
            ++context->idleCount;
    }
    return false;
}

bool PRunLoop::ShouldContinue(bool didWork)
{
    PMutexLocker lock(m_Mutex);
    if (m_RunContexts.IsEmpty())
        return false;
    PRunLoopRunContext* context = static_cast<PRunLoopRunContext*>(m_RunContexts.GetPtr(m_RunContexts.GetCount() - 1));
    if (!context->running)
        return false;
    // With a budget of 2, passes that deliver messages or timers go on freely, the first idle call
    // continues, and the second ends the run.
    if (context->idleBudgetMode) {
        // An iteration in which no idle handler could run (none matches the
        // mode, or idle handlers are not served) ends the pass: waiting for
        // the budget to fill would never return.
        return didWork || (context->idleRanThisIteration && context->idleCount < context->idleBudget &&
                           !m_IdleHandlers.IsEmpty());
    }
    return true;
}

// Takes ownership of the context and deletes it at the end.
void PRunLoop::RunContext(PRunLoopRunContext* context)
{
    {
        PMutexLocker lock(m_Mutex);
        m_Owner = std::this_thread::get_id();
        m_RunContexts.Add(context);
    }
    PString mode = context->mode;
    uint32_t flags = context->sourceFlags;
    while (IsModeRegistered(mode)) {
        {
            // This pass sees every wake so far; only later ones cut the
            // sleep after it short.
            std::lock_guard<std::mutex> wake(m_WakeMutex);
            m_WakeSeen = m_WakeSequence;
        }
        // Must follow the reading of the wake counter: work that arrives during or after this pass
        // then differs from m_WakeSeen and prevents the sleep.
        bool didWork = RunOnce(mode, flags);
        if (!ShouldContinue(didWork))
            break;
        // After a message or timer the next pass starts at once, so the loop sleeps only when it
        // found neither.
        if (!didWork)
            WaitForWork(GetTimeToNextWork(mode, flags));
    }
    PMutexLocker lock(m_Mutex);
    RemovePointer(m_RunContexts, context);
    delete context;
}

void PRunLoop::Run(const PString& mode, uint32_t sourceFlags)
{
    PRunLoopRunContext* context = new PRunLoopRunContext;
    context->mode = mode;
    context->sourceFlags = sourceFlags;
    RunContext(context);
}

void PRunLoop::RunPending(uint32_t idleBudget, bool waitAfter, const PString& mode, uint32_t sourceFlags)
{
    PRunLoopRunContext* context = new PRunLoopRunContext;
    context->mode = mode;
    context->sourceFlags = sourceFlags;
    context->idleBudgetMode = true;
    // A budget of 0 counts as 1.
    context->idleBudget = idleBudget ? idleBudget : 1;
    RunContext(context);
    // Waits no longer than the wait time-out, and not at all if a wake came after the last pass
    // began.
    if (waitAfter)
        WaitForWork(GetWaitTimeout());
}

uint32_t PRunLoop::GetTimeToNextWork(const PString& mode, uint32_t sourceFlags)
{
    PMutexLocker lock(m_Mutex);
    return TimeToNextWorkLocked(mode, sourceFlags);
}

uint32_t PRunLoop::TimeToNextWorkLocked(const PString& mode, uint32_t sourceFlags)
{
    // Only timers, messages posted for later and idle handlers become ready
    // by time alone; everything else that can give the loop work (posts,
    // registrations, removals, Stop) wakes it at once.
    const uint64_t now = m_Clock();
    uint64_t next = UINT64_MAX;
    // Returns true for a time already reached, which ends the search with 0; otherwise it keeps
    // the earliest future time.
    auto consider = [&](uint64_t due) {
        if (due <= now)
            return true;
        next = std::min(next, due);
        return false;
    };
    if (sourceFlags & PRUNLOOP_SOURCE_MESSAGE) {
        for (PRunLoopMessage* message : m_Queue)
            if (ModeMatches(message->mode, mode) && consider(message->due))
                return 0;
    }
    if (sourceFlags & PRUNLOOP_SOURCE_TIMER) {
        for (uint32_t i = 0; i < m_Timers.GetCount(); ++i) {
            PRunLoopSource* timer = static_cast<PRunLoopSource*>(m_Timers.GetPtr(i));
            if (ModeMatches(timer->mode, mode) && consider(timer->due))
                return 0;
        }
    }
    if (sourceFlags & PRUNLOOP_SOURCE_IDLE) {
        const uint64_t events = m_Events.load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < m_IdleHandlers.GetCount(); ++i) {
            PRunLoopSource* idle = static_cast<PRunLoopSource*>(m_IdleHandlers.GetPtr(i));
            if (!ModeMatches(idle->mode, mode))
                continue;
            // An idle handler is ready when events were counted since it last started, or when the
            // time it asked for has come.
            if (idle->eventsSeen != events || consider(idle->due))
                return 0;
        }
    }
    if (next == UINT64_MAX)
        return PRUNLOOP_WAIT_FOREVER;
    // The distance may not fit in 32 bits. Capping it just below PRUNLOOP_WAIT_FOREVER keeps a
    // long but finite wait from being read as an endless one; the loop then simply computes the
    // rest anew.
    return static_cast<uint32_t>(std::min<uint64_t>(next - now, PRUNLOOP_WAIT_FOREVER - 1));
}

void PRunLoop::WaitForWork(uint32_t ms)
{
    // The skip flag works once: the exchange clears it even when ms is 0, so it does not carry
    // over to a later wait.
    if (m_SkipWait.exchange(false, std::memory_order_relaxed) || ms == 0)
        return;
    std::unique_lock<std::mutex> lock(m_WakeMutex);
    // Tested under m_WakeMutex, so a wake cannot slip in between this test and the sleep. The
    // predicate also sends the thread back to sleep after a spurious wake-up.
    if (m_WakeSequence == m_WakeSeen) {
        // Tells WakeUp how long this sleep is; 0 means that no thread is sleeping here.
        m_WaitingMs = ms;
        auto woken = [this] { return m_WakeSequence != m_WakeSeen; };
        if (ms == PRUNLOOP_WAIT_FOREVER)
            m_WakeCondition.wait(lock, woken);  // every call that gives work wakes it
        else
            m_WakeCondition.wait_for(lock, std::chrono::milliseconds(ms), woken);
        m_WaitingMs = 0;
    }
    m_WakeSeen = m_WakeSequence;
}

void PRunLoop::WakeUp()
{
    WakeUp(false);
}

void PRunLoop::WakeForPost()
{
    // A thread sleeping no longer than the wait time-out (a loop whose idle
    // handler polls) is not woken for a post: its next pass, a millisecond
    // away at most, takes the message. The poster (the scan's worker,
    // posting values and frames to the UI thread) is spared a wake-up for
    // each one, and the woken thread does not take its processor between
    // an answer and the next request. A thread about to wait still sees the
    // post, a longer sleep ends at once, and the toolkit's hook is told.
    WakeUp(true);
}

void PRunLoop::WakeUp(bool forPost)
{
    WakeHook hook;
    void* data;
    bool notify;
    m_Events.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(m_WakeMutex);
        // Advances even when the sleeper is not notified, so a thread that is about to wait still
        // sees the post.
        ++m_WakeSequence;
        hook = m_WakeHook;
        data = m_WakeHookData;
        // Counted under the same lock that reads the hook, so ReplaceWakeHook cannot miss a call
        // that is about to start.
        if (hook)
            ++m_HookCalls;
        notify = !forPost || m_WaitingMs > GetWaitTimeout();
    }
    if (notify)
        m_WakeCondition.notify_all();
    if (!hook)
        return;
    // Runs without m_WakeMutex, so the hook may wake the loop again. It must not set or remove the
    // hook: ReplaceWakeHook would wait for this very call to end.
    hook(data);
    std::lock_guard<std::mutex> lock(m_WakeMutex);
    if (--m_HookCalls == 0)
        m_HookIdle.notify_all();
}

void PRunLoop::SetWakeHook(WakeHook hook, void* data)
{
    std::unique_lock<std::mutex> lock(m_WakeMutex);
    ReplaceWakeHook(lock, hook, data);
}

bool PRunLoop::RemoveWakeHook(void* data)
{
    std::unique_lock<std::mutex> lock(m_WakeMutex);
    // The data pointer identifies the registration, so a caller whose hook was already replaced
    // cannot remove the newer one.
    if (!m_WakeHook || m_WakeHookData != data)
        return false;
    ReplaceWakeHook(lock, nullptr, nullptr);
    return true;
}

bool PRunLoop::HasWakeHook()
{
    std::lock_guard<std::mutex> lock(m_WakeMutex);
    return m_WakeHook != nullptr;
}

void PRunLoop::ReplaceWakeHook(std::unique_lock<std::mutex>& lock, WakeHook hook, void* data)
{
    // The new hook is stored before the wait, so no further call of the old one can start. The
    // wait gives up the lock, which the running calls need to count themselves down.
    m_WakeHook = hook;
    m_WakeHookData = data;
    // The old hook's data may go away once this returns: calls of it that
    // other threads started end first.
    m_HookIdle.wait(lock, [this] { return m_HookCalls == 0; });
}

// ---------------------------------------------------------------------------
// Manager

PRunLoopManager::~PRunLoopManager()
{
    DestroyAll();
}

void* PRunLoopManager::CreateValue()
{
    // The constructor records the calling thread as the loop's first owner.
    return new PRunLoop;
}

void PRunLoopManager::DestroyValue(void* value)
{
    DeleteRunLoop(static_cast<PRunLoop*>(value));
}

PRunLoopManager& PRunLoopManager::Get()
{
    // Built on first use; its destructor runs at program exit.
    static PRunLoopManager manager;
    return manager;
}

void DeleteRunLoop(PRunLoop* loop)
{
    if (!loop)
        return;
    // Releases waiting senders and frees the sources; the destructor repeats the call and finds
    // nothing left.
    loop->RemoveAllSources();
    delete loop;
}

PRunLoop* PRunLoopGetCurrent(bool /*isMain*/)
{
    // The parameter is ignored: the main thread gets its loop in the same way as the others.
    return static_cast<PRunLoop*>(PRunLoopManager::Get().GetForCurrentThread());
}

PRunLoop* PRunLoopGetCurrentIfAny()
{
    void* value = nullptr;
    // A thread without a loop gets null.
    return PRunLoopManager::Get().HasForCurrentThread(&value) ? static_cast<PRunLoop*>(value) : nullptr;
}

bool PRunLoopRemoveCurrent()
{
    return PRunLoopManager::Get().RemoveForCurrentThread();
}
