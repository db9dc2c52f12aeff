// How the bridge sits on SpiderMonkey 102.
//
// The bridge's model is the classic one: runtimes, contexts with private data,
// a branch callback, JS_SetPrivate, objects that become globals. SpiderMonkey
// 102 is built differently, and the bridge maps the model like this:
//
// - Runtime: 102 has one engine context (JSContext with its JSRuntime) per
//   thread. A PScriptRuntime joins the calling thread's context, creating it
//   for the thread's first runtime and destroying it with the last one. Engine
//   objects belong to that thread: create and use every engine on the thread
//   that runs the scripts (the worker). JS_Init runs with the first runtime of
//   the process and JS_ShutDown when the last one goes with the shutdown flag;
//   102 cannot start again in the same process, so later Creates fail.
//   Destroying a runtime, context, script or script object on another thread
//   is refused with a level-1 trace line; the engine objects stay as they are.
// - Context: a PScriptContext is a view on the thread's engine context with
//   its own error text, time-out and stopwatch. While it compiles or runs it
//   is the engine context's private data, which is how the warning reporter
//   and the interrupt callback find it. Two engines in one process are two
//   contexts over one engine context, each with its own global (realm).
// - Maximum bytes before garbage collection: the zone allocation threshold
//   (JSGC_ALLOCATION_THRESHOLD, whole megabytes, at least 1). The heap limit
//   is watched by the interrupt callback, which stops a run with an "out of
//   memory" error when the garbage-collected heap grows past it, or when the
//   process has grown since the run's first interrupt (about 10 ms in, so a
//   short run never reads the process's size) by more than it in resident
//   memory (array elements, string characters and array buffers live outside
//   the collected heap), or by more than sixteen times it (at least 2 GB) in
//   address space (buffers reserved and never touched). JSGC_MAX_BYTES at
//   twice the limit is the engine's own backstop. A heap left over the limit
//   by a stopped run is collected before the next run or scope begins.
// - Stack chunk size: 102 sizes its interpreter stack itself. Scripts get a
//   native stack quota of 256 KB (four times that in a ThreadSanitizer
//   build; less on a smaller thread stack), so runaway recursion ends in
//   "too much recursion" instead of a crash, and a script that catches the
//   overflow and recurses again cannot keep the engine busy at the stack
//   limit, where it does not look at interrupt requests.
// - Branch callback: JS_AddInterruptCallback. A watchdog thread (one per thread
//   that runs scripts, see pscriptwatchdog.h) requests the interrupt every
//   10 ms while a run or a compile is in progress; the callback counts itself
//   in the branch count and checks the run stopwatch against the time-out,
//   and memory against the heap limit. A run therefore stops within about
//   10 ms of its limit. Outside a run (a late request) the callback lets the
//   engine continue. Work the engine does in one native call without looking
//   at interrupts is bounded where scripts can make it large: JSON.parse is
//   guarded (see PScriptGuardStandardClasses).
// - Promise jobs: each thread engine has a job queue of its own. The jobs a
//   run queues (promise reactions, async functions resuming) run at the end
//   of the outermost run, inside its activation, time-out and memory limit.
//   A promise rejected without a handler when they are done fails the run
//   with its reason as an uncaught exception.
// - Error reporter: 102 reports warnings to a warning reporter and turns errors
//   into pending exceptions; the bridge formats both into the error text after
//   the failing call. Errors the engine raises read "ERROR", values a script
//   throws and nobody catches read "EXCEPTION", warnings "WARNING"; 102 has no
//   strict-mode warnings any more. The engine's own "terminated" warning after
//   a stop is dropped, as the time-out text is already set.
// - Compiling: from UTF-16, since 102's tokenizer loops for ever reporting an
//   error inside a multi-byte UTF-8 character (as in "1_" followed by one).
//   Numeric separators are refused before the engine sees the source.
// - JSOPTION_VAROBJFIX: top-level variables always land on the variables
//   object of the run in 102.
// - JS_SetPrivate: native objects keep their C++ object in reserved slot 0
//   (PScriptSetPrivate / PScriptGetPrivate in pscriptobject.h).
// - Fresh per-run global: CreateWithPrototype makes a non-syntactic variables
//   environment (the JSM environment of 102) over the shared global's realm,
//   with the shared global as its prototype. Declared and undeclared top-level
//   variables and functions land on it; every name of the shared global stays
//   reachable. Scripts are compiled for a non-syntactic scope so that they run
//   both there and directly on a global.
// - Compiling for the optimising JIT happens on the thread that runs the
//   scripts, not on the engine's helper threads (see NewThreadEngine).
// - Rooting: compiled scripts and engine objects held by C++ objects are
//   persistent roots; the engine resets any left when it is destroyed, so a
//   leftover holder is harmless.

#include "obdii/pscriptengine.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <jsapi.h>
#include <jsfriendapi.h>

#include <js/AllocPolicy.h>
#include <js/CallAndConstruct.h>
#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Context.h>
#include <js/ContextOptions.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/GCVector.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/String.h>
#include <js/Warnings.h>
#include <js/friend/ErrorMessages.h>
#include <js/friend/JSMEnvironment.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "obdii/obdiilog.h"
#include "obdii/pscriptobject.h"
#include "obdii/pscriptwatchdog.h"

namespace {

typedef JS::GCVector<JSObject*, 0, js::SystemAllocPolicy> ObjectVector;

}  // namespace

// Promise jobs of one thread engine, run by the outermost run, and the
// promises rejected without a handler meanwhile.
class PScriptJobQueue final : public JS::JobQueue {
public:
    explicit PScriptJobQueue(JSContext* cx) : m_Jobs(cx), m_Rejected(cx) {}

    JSObject* getIncumbentGlobal(JSContext* cx) override { return JS::CurrentGlobalOrNull(cx); }

    bool enqueuePromiseJob(JSContext* cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                           JS::HandleObject) override
    {
        if (!m_Jobs.append(job)) {
            JS_ReportOutOfMemory(cx);
            return false;
        }
        return true;
    }

    void runJobs(JSContext* cx) override { Drain(cx); }
    bool empty() const override { return m_Next >= m_Jobs.length(); }

    // Runs the jobs in order, the ones they queue included; false as soon as
    // one fails (it was stopped, or ran out of memory). The queue is empty
    // afterwards either way.
    bool Drain(JSContext* cx);

    void Discard()
    {
        m_Jobs.clear();
        m_Next = 0;
        m_Rejected.clear();
    }

    void TrackRejection(JS::HandleObject promise, bool handled)
    {
        for (size_t i = 0; i < m_Rejected.length(); ++i) {
            if (m_Rejected[i] == promise) {
                if (handled)
                    m_Rejected.erase(m_Rejected.begin() + i);
                return;
            }
        }
        if (!handled && !m_Rejected.append(promise)) {
            // Nothing to do about it: the rejection goes unreported.
        }
    }

    JSObject* FirstUnhandledRejection() const { return m_Rejected.empty() ? nullptr : m_Rejected[0]; }

protected:
    // Only the engine's debugger saves a queue; nothing here uses it, but a
    // saved queue is kept and put back all the same.
    class SavedJobs final : public SavedJobQueue {
    public:
        SavedJobs(JSContext* cx, PScriptJobQueue* queue) : m_Queue(queue), m_Jobs(cx)
        {
            for (size_t i = queue->m_Next; i < queue->m_Jobs.length(); ++i)
                m_Ok = m_Ok && m_Jobs.append(queue->m_Jobs[i]);
            queue->m_Jobs.clear();
            queue->m_Next = 0;
        }
        ~SavedJobs() override
        {
            m_Queue->m_Jobs.clear();
            m_Queue->m_Next = 0;
            for (JSObject* job : m_Jobs.get())
                (void)m_Queue->m_Jobs.append(job);
        }
        bool m_Ok = true;

    private:
        PScriptJobQueue* m_Queue;
        JS::PersistentRooted<ObjectVector> m_Jobs;
    };

    js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override
    {
        js::UniquePtr<SavedJobs> saved(js_new<SavedJobs>(cx, this));
        if (!saved || !saved->m_Ok) {
            JS_ReportOutOfMemory(cx);
            return nullptr;
        }
        return saved;
    }

private:
    JS::PersistentRooted<ObjectVector> m_Jobs;
    size_t m_Next = 0;
    JS::PersistentRooted<ObjectVector> m_Rejected;
};

bool PScriptJobQueue::Drain(JSContext* cx)
{
    bool ok = true;
    while (ok && m_Next < m_Jobs.length()) {
        // Jobs that ran are let go now and then, so an endless chain of
        // reactions does not keep every one it ran alive.
        if (m_Next >= 1024 && m_Next * 2 >= m_Jobs.length()) {
            m_Jobs.erase(m_Jobs.begin(), m_Jobs.begin() + m_Next);
            m_Next = 0;
        }
        JS::RootedObject job(cx, m_Jobs[m_Next++]);
        JSAutoRealm realm(cx, job);
        JS::RootedValue result(cx);
        ok = JS::Call(cx, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &result);
    }
    m_Jobs.clear();
    m_Next = 0;
    return ok;
}

// The engine context of one thread, shared by the runtimes created there.
struct PScriptThreadEngine {
    JSContext* cx = nullptr;
    PScriptThreadEngine** slot = nullptr;  // the owner thread's t_Engine
    std::thread::id owner;
    int runtimes = 0;
    uint32_t heapLimit = PScriptRuntime::kDefaultHeapLimitBytes;
    std::unique_ptr<PScriptWatchdog> watchdog;
    std::unique_ptr<PScriptJobQueue> jobs;
    int activeRuns = 0;  // runs in progress (runs nest through natives)
    // The process's memory early in the outermost run (at its first
    // interrupt, so that short runs never pay for reading it): resident
    // bytes, and address space (what a script reserves without touching it).
    bool measuredAtStart = false;
    uint64_t residentAtStart = 0;
    uint64_t mappedAtStart = 0;
    int statm = -1;  // /proc/self/statm
};

// The engine calls these; they reach the context's private members.
struct PScriptEngineHooks {
    static bool OnInterrupt(JSContext* cx);
    static void OnWarning(JSContext* cx, JSErrorReport* report);
    static void OnRejection(JSContext* cx, bool mutedErrors, JS::HandleObject promise,
                            JS::PromiseRejectionHandlingState state, void* data);
};

namespace {

enum class EngineState { Off, Running, ShutDown };

// Runtimes come and go only while engines are built and torn down; the lock
// keeps JS_Init and JS_ShutDown single-threaded as the engine requires.
std::mutex g_EngineLock;
int g_LiveCount = 0;
EngineState g_State = EngineState::Off;
thread_local PScriptThreadEngine* t_Engine = nullptr;

constexpr uint32_t kWatchdogTickMs = 10;
// A scan runs scripts milliseconds apart, a slow bus a tenth of a second.
constexpr uint32_t kWatchdogLingerMs = 1000;
// A ThreadSanitizer build's frames of ours, on the way into the engine and
// in the natives scripts call, are several times larger: the quota and the
// margin grow with them, so that the engine (built without the sanitizer)
// keeps the depth it has in an ordinary build.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kInstrumentedStackFactor = 4;
#else
constexpr size_t kInstrumentedStackFactor = 1;
#endif
constexpr size_t kStackMargin = 256 * 1024 * kInstrumentedStackFactor;
constexpr size_t kStackMax = 8u << 20;
constexpr size_t kScriptStackQuota = 256 * 1024 * kInstrumentedStackFactor;
constexpr size_t kJsonNestingLimit = 1000;
constexpr uint32_t kJsonTextShare = 16;  // of the heap limit

const char* OrNull(const char* text)
{
    return text ? text : "NULL";
}

void RequestInterrupt(void* cx)
{
    JS_RequestInterruptCallback(static_cast<JSContext*>(cx));
}

// How much native stack scripts may use: the quota, or less when the
// thread's actual stack is small.
size_t NativeStackQuota()
{
    size_t size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* base = nullptr;
        if (pthread_attr_getstack(&attr, &base, &size) != 0)
            size = 0;
        pthread_attr_destroy(&attr);
    }
    if (size == 0 || size > kStackMax)
        size = size == 0 ? 1u << 20 : kStackMax;
    size_t available = size > 2 * kStackMargin ? size - kStackMargin : size / 2;
    return available < kScriptStackQuota ? available : kScriptStackQuota;
}

// The process's mapped and resident bytes; false when they cannot be read.
bool ProcessMemory(const PScriptThreadEngine* engine, uint64_t* mapped, uint64_t* resident)
{
    *mapped = *resident = 0;
    if (engine->statm < 0)
        return false;
    char text[128];
    ssize_t n = pread(engine->statm, text, sizeof text - 1, 0);
    if (n <= 0)
        return false;
    text[n] = 0;
    unsigned long size = 0, inMemory = 0;
    if (std::sscanf(text, "%lu %lu", &size, &inMemory) != 2)
        return false;
    uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    *mapped = uint64_t(size) * page;
    *resident = uint64_t(inMemory) * page;
    return true;
}

// A run may grow the collected heap up to the limit and the process's
// resident memory by the limit. Buffers reserved and never touched use only
// address space, but without end they would use up the process's mappings;
// its growth is bounded loosely, since the C library reserves 64 MB of it
// for each thread that first allocates (the engine's helper threads may do
// so during a run).
const uint32_t kMaxNurseryBytes = 1u << 20;
const int kCollectSettleWaits = 5;
const int kCollectSettleWaitMs = 10;

bool OverMemoryLimit(JSContext* cx, PScriptThreadEngine* engine)
{
    if (JS_GetGCParameter(cx, JSGC_BYTES) > engine->heapLimit)
        return true;
    uint64_t mapped, resident;
    if (!ProcessMemory(engine, &mapped, &resident))
        return false;
    if (!engine->measuredAtStart) {
        engine->measuredAtStart = true;
        engine->mappedAtStart = mapped;
        engine->residentAtStart = resident;
        return false;
    }
    auto grewBy = [](uint64_t now, uint64_t before) { return now > before ? now - before : 0; };
    const uint64_t addressBudget = std::max<uint64_t>(16 * uint64_t(engine->heapLimit), uint64_t(2) << 30);
    return grewBy(resident, engine->residentAtStart) > engine->heapLimit ||
           grewBy(mapped, engine->mappedAtStart) > addressBudget;
}

// Garbage not collected yet counts as growth too, and so do the engine's
// free chunks and nursery and what the C library got back: before a run is
// stopped, the heap is collected with shrinking, free pages are handed back
// to the system, and the limit is looked at again. (The engine collects at
// interrupts itself, so this is a safe place.)
bool MemoryLimitHoldsAfterCollecting(JSContext* cx, PScriptThreadEngine* engine)
{
    JS::PrepareForFullGC(cx);
    JS::NonIncrementalGC(cx, JS::GCOptions::Shrink, JS::GCReason::API);
    // The engine frees what it collected partly on its helper threads; on a
    // busy machine they may not have got to it yet, and the growth measured
    // would be garbage already collected. A few short waits let them finish
    // before a run is stopped for memory it no longer holds.
    for (int wait = 0;; ++wait) {
        malloc_trim(0);
        if (!OverMemoryLimit(cx, engine))
            return true;
        if (wait == kCollectSettleWaits)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kCollectSettleWaitMs));
    }
}

bool OnOwnerThread(const PScriptThreadEngine* engine)
{
    return engine && engine->owner == std::this_thread::get_id();
}

void ApplyGcParameters(PScriptThreadEngine* engine, uint32_t maxBytesBeforeGc, uint32_t heapLimit)
{
    if (heapLimit == 0)
        heapLimit = PScriptRuntime::kDefaultHeapLimitBytes;
    uint64_t megabytes = (uint64_t(maxBytesBeforeGc) + (1u << 20) - 1) >> 20;
    if (megabytes == 0)
        megabytes = 1;
    uint64_t backstop = uint64_t(heapLimit) * 2;
    JS_SetGCParameter(engine->cx, JSGC_ALLOCATION_THRESHOLD, uint32_t(megabytes));
    // Memory the engine allocates outside its heap (string characters, array
    // elements, buffers) starts a collection at a quarter of the limit, so
    // garbage of that kind is gone long before a run's growth is measured
    // against the limit.
    uint32_t mallocMegabytes = heapLimit >> 22;
    JS_SetGCParameter(engine->cx, JSGC_MALLOC_THRESHOLD_BASE, mallocMegabytes ? mallocMegabytes : 1);
    JS_SetGCParameter(engine->cx, JSGC_MAX_BYTES, backstop > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(backstop));
    engine->heapLimit = heapLimit;
}

void DeleteThreadEngine(PScriptThreadEngine* engine)
{
    engine->watchdog.reset();  // no interrupt requests for a dead context
    // The queue's roots must leave the engine's lists while they exist.
    JS::SetPromiseRejectionTrackerCallback(engine->cx, nullptr, nullptr);
    JS::SetJobQueue(engine->cx, nullptr);
    engine->jobs.reset();
    JS_DestroyContext(engine->cx);
    if (engine->statm >= 0)
        close(engine->statm);
    if (*engine->slot == engine)
        *engine->slot = nullptr;
    delete engine;
}

PScriptThreadEngine* NewThreadEngine()
{
    JSContext* cx = JS_NewContext(uint32_t(PScriptRuntime::kDefaultHeapLimitBytes) * 2);
    if (!cx)
        return nullptr;
    JS_SetNativeStackQuota(cx, NativeStackQuota());
    // The optimising compiler works on the thread that runs the scripts.
    // Off it, each compilation allocates in the engine's helper threads,
    // and the scripts' compiled code is dropped and compiled again after
    // collections: over hours of calculated PIDs those threads' allocator
    // arenas kept growing (a megabyte every few minutes at the fastest
    // scan) while the collected heap stayed flat. The scripts are short;
    // compiling them here costs the worker nothing it can measure.
    JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_OFFTHREAD_COMPILATION_ENABLE, 0);
    // The young generation grows to 16 MB by default while scripts run at
    // a scan's pace, and its megabytes stay resident between collections:
    // the process's memory rose and fell by several megabytes with the
    // engine's collections, hiding any real growth. Each run of a
    // parameter's script makes a few kilobytes of short-lived objects, which
    // a megabyte holds for many frames; what survives is tenured as before.
    JS_SetGCParameter(cx, JSGC_MAX_NURSERY_BYTES, kMaxNurseryBytes);
    if (!JS::InitSelfHostedCode(cx) || !JS_AddInterruptCallback(cx, &PScriptEngineHooks::OnInterrupt)) {
        JS_DestroyContext(cx);
        return nullptr;
    }
    auto* engine = new PScriptThreadEngine;
    engine->cx = cx;
    engine->slot = &t_Engine;
    engine->owner = std::this_thread::get_id();
    engine->jobs.reset(new PScriptJobQueue(cx));
    engine->statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    JS::SetWarningReporter(cx, &PScriptEngineHooks::OnWarning);
    // Async stacks link every await to the one before it, so a loop of
    // awaits would keep its whole history alive; error texts do not use them.
    JS::ContextOptionsRef(cx).setAsyncStack(false);
    JS::SetJobQueue(cx, engine->jobs.get());
    JS::SetPromiseRejectionTrackerCallback(cx, &PScriptEngineHooks::OnRejection, engine);
    engine->watchdog.reset(new PScriptWatchdog(RequestInterrupt, cx, kWatchdogTickMs, kWatchdogLingerMs));
    return engine;
}

void RefuseOnOtherThread(const PChar* what)
{
    ObdiiLogPrint(kObdiiLogError,
                  u"ERROR: %s called on a thread other than the one that created it; the engine objects are left "
                  u"as they are.\n",
                  what);
}

// The character at a position as the line break rules of JavaScript see it.
bool IsLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029;
}

bool IsIdentifierPart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$' || c == u'\\' || c >= 0x80;
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Words after which a '/' starts a regular expression, not a division.
bool IsOperatorKeyword(const char16_t* word, int length)
{
    static const char* const kWords[] = {"return", "typeof", "instanceof", "in",   "of",    "new",  "delete",
                                         "void",   "throw",  "case",       "do",   "else",  "yield", "await"};
    for (const char* candidate : kWords) {
        int i = 0;
        while (i < length && candidate[i] && char16_t(candidate[i]) == word[i])
            ++i;
        if (i == length && !candidate[i])
            return true;
    }
    return false;
}

// Where the source uses a numeric separator ("1_000"), or -1. A light
// tokenizer: comments, strings, template texts and regular expressions are
// skipped, so an underscore inside them or in an identifier is not one.
// Telling a regular expression from a division by the token before it is a
// guess for a "/" after ")" and "}", taken as a division.
int FindNumericSeparator(const char16_t* s, int n)
{
    bool afterValue = false;  // a "/" now divides
    std::vector<int> substitutions;  // brace depth outside each open "${"
    int depth = 0;
    // The text of a template from "from" to its end or its next "${".
    auto templateText = [&](int from) {
        for (int j = from; j < n; ++j) {
            if (s[j] == u'\\') {
                ++j;
            } else if (s[j] == u'`') {
                afterValue = true;
                return j + 1;
            } else if (s[j] == u'$' && j + 1 < n && s[j + 1] == u'{') {
                substitutions.push_back(depth++);
                afterValue = false;
                return j + 2;
            }
        }
        return n;
    };
    int i = 0;
    while (i < n) {
        char16_t c = s[i];
        if (c == u'/' && i + 1 < n && s[i + 1] == u'/') {
            while (i < n && !IsLineBreak(s[i]))
                ++i;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            for (i += 2; i < n && !(s[i] == u'*' && i + 1 < n && s[i + 1] == u'/'); ++i) {
            }
            i += 2;
        } else if (c == u'\'' || c == u'"') {
            for (++i; i < n && s[i] != c && !IsLineBreak(s[i]); ++i) {
                if (s[i] == u'\\')
                    ++i;
            }
            ++i;
            afterValue = true;
        } else if (c == u'`') {
            i = templateText(i + 1);
        } else if (c == u'}' && !substitutions.empty() && substitutions.back() == depth - 1) {
            substitutions.pop_back();
            --depth;
            i = templateText(i + 1);
        } else if (c == u'/' && !afterValue) {
            // A regular expression: up to its closing "/" outside a class.
            bool inClass = false;
            for (++i; i < n && !IsLineBreak(s[i]); ++i) {
                if (s[i] == u'\\')
                    ++i;
                else if (s[i] == u'[')
                    inClass = true;
                else if (s[i] == u']')
                    inClass = false;
                else if (s[i] == u'/' && !inClass)
                    break;
            }
            for (++i; i < n && IsIdentifierPart(s[i]); ++i) {
            }
            afterValue = true;
        } else if (IsDigit(c) || (c == u'.' && i + 1 < n && IsDigit(s[i + 1]))) {
            // A number runs over every character a number or its suffix may hold.
            for (++i; i < n; ++i) {
                char16_t d = s[i];
                if (d == u'_')
                    return i;
                bool exponentSign = (d == u'+' || d == u'-') && (s[i - 1] == u'e' || s[i - 1] == u'E');
                if (!IsIdentifierPart(d) && d != u'.' && !exponentSign)
                    break;
            }
            afterValue = true;
        } else if (IsIdentifierPart(c)) {
            int start = i;
            while (i < n && IsIdentifierPart(s[i]))
                ++i;
            afterValue = !IsOperatorKeyword(s + start, i - start);
        } else {
            if (c == u'{')
                ++depth;
            else if (c == u'}')
                --depth;
            if (c == u')' || c == u']' || c == u'}')
                afterValue = true;
            else if (c != u' ' && c != u'\t' && !IsLineBreak(c))
                afterValue = false;
            ++i;
        }
    }
    return -1;
}

int LineAt(const char16_t* s, int position, int firstLine)
{
    int line = firstLine;
    for (int i = 0; i < position; ++i) {
        if (IsLineBreak(s[i]) && !(s[i] == u'\r' && i + 1 < position && s[i + 1] == u'\n'))
            ++line;
    }
    return line;
}

// Where JSON text nests deeper than the limit, or -1. Brackets inside JSON
// strings do not count.
template <class Char>
ptrdiff_t TooDeep(const Char* chars, size_t length, size_t limit)
{
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        Char c = chars[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return ptrdiff_t(i);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return -1;
}

template <class Char>
void LineAndColumn(const Char* chars, size_t position, size_t* line, size_t* column)
{
    *line = 1;
    *column = 1;
    for (size_t i = 0; i < position; ++i) {
        if (chars[i] == '\n') {
            ++*line;
            *column = 1;
        } else {
            ++*column;
        }
    }
}

bool ReportJsonRefusal(JSContext* cx, const char* what, size_t line, size_t column)
{
    std::string lineText = std::to_string(line), columnText = std::to_string(column);
    JS_ReportErrorNumberUTF8(cx, js::GetErrorMessage, nullptr, JSMSG_JSON_BAD_PARSE, what, lineText.c_str(),
                             columnText.c_str());
    return false;
}

// False (with a SyntaxError pending) when JSON text is too long or nests
// too deeply for one uninterruptible parse.
bool JsonTextAcceptable(JSContext* cx, JSString* text)
{
    // The length is known before the text is made flat (a text built by
    // concatenation is not, and flattening it would allocate it whole).
    PScriptThreadEngine* engine = t_Engine;
    size_t lengthLimit = (engine ? engine->heapLimit : PScriptRuntime::kDefaultHeapLimitBytes) / kJsonTextShare;
    size_t length = JS_GetStringLength(text);
    if (length > lengthLimit)
        return ReportJsonRefusal(cx, "text too long", 1, 1);  // the text as a whole
    JSLinearString* linear = JS_EnsureLinearString(cx, text);
    if (!linear)
        return false;
    size_t line = 0, column = 0;
    ptrdiff_t at = -1;
    {
        JS::AutoCheckCannotGC nogc;
        if (JS::LinearStringHasLatin1Chars(linear)) {
            const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(nogc, linear);
            if ((at = TooDeep(chars, length, kJsonNestingLimit)) >= 0)
                LineAndColumn(chars, size_t(at), &line, &column);
        } else {
            const char16_t* chars = JS::GetTwoByteLinearStringChars(nogc, linear);
            if ((at = TooDeep(chars, length, kJsonNestingLimit)) >= 0)
                LineAndColumn(chars, size_t(at), &line, &column);
        }
    }
    return at < 0 || ReportJsonRefusal(cx, "nested too deeply", line, column);
}

// JSON.parse in front of the engine's own, which is kept in the function's
// reserved slot.
bool GuardedJsonParse(JSContext* cx, unsigned argc, JS::Value* vp)
{
    JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
    // The callee shares its slot with the result: read it first.
    JS::RootedValue original(cx, js::GetFunctionNativeReserved(&args.callee(), 0));
    JS::RootedValueArray<2> forwarded(cx);
    JSString* converted = JS::ToString(cx, args.get(0));
    if (!converted)
        return false;
    forwarded[0].setString(converted);
    forwarded[1].set(args.get(1));
    if (!JsonTextAcceptable(cx, converted))
        return false;
    return JS::Call(cx, args.thisv(), original, forwarded, args.rval());
}

}  // namespace

bool PScriptGuardStandardClasses(JSContext* cx, JS::HandleObject global)
{
    JS::RootedValue json(cx);
    if (!JS_GetProperty(cx, global, "JSON", &json))
        return false;
    if (!json.isObject())
        return true;  // no JSON here to guard
    JS::RootedObject jsonObject(cx, &json.toObject());
    JS::RootedValue parse(cx);
    if (!JS_GetProperty(cx, jsonObject, "parse", &parse))
        return false;
    JSFunction* guard = js::NewFunctionWithReserved(cx, GuardedJsonParse, 2, 0, "parse");
    if (!guard)
        return false;
    JS::RootedObject guardObject(cx, JS_GetFunctionObject(guard));
    js::SetFunctionNativeReserved(guardObject, 0, parse);
    return JS_DefineProperty(cx, jsonObject, "parse", guardObject, 0);
}

// Makes a context the engine context's private data for the duration of a
// compile or run; runs may nest, so the previous one comes back afterwards.
struct PScriptActivation {
    PScriptActivation(PScriptContext* context, const char* name)
        : cx(context->m_JsContext), self(context), previous(JS_GetContextPrivate(cx)), previousName(context->m_ActiveName)
    {
        JS_SetContextPrivate(cx, context);
        context->m_ActiveName = name;
    }
    ~PScriptActivation()
    {
        self->m_ActiveName = previousName;
        JS_SetContextPrivate(cx, previous);
    }

    PScriptActivation(const PScriptActivation&) = delete;
    PScriptActivation& operator=(const PScriptActivation&) = delete;

    JSContext* cx;
    PScriptContext* self;
    void* previous;
    const char* previousName;
};

//------------------------------------------------------------------------------
// PScriptRuntime

PScriptRuntime::PScriptRuntime() : m_Engine(nullptr) {}

PScriptRuntime::~PScriptRuntime()
{
    Destroy(true);
}

bool PScriptRuntime::Create(uint32_t maxBytesBeforeGc, uint32_t heapLimitBytes)
{
    Destroy(false);
    if (m_Engine)
        return false;  // refused on this thread: it still holds another thread's engine
    std::lock_guard<std::mutex> lock(g_EngineLock);
    if (g_State == EngineState::ShutDown)
        return false;
    if (g_State == EngineState::Off) {
        if (!JS_Init())
            return false;
        g_State = EngineState::Running;
    }
    PScriptThreadEngine* engine = t_Engine;
    if (!engine) {
        engine = NewThreadEngine();
        if (!engine)
            return false;
        t_Engine = engine;
    }
    ApplyGcParameters(engine, maxBytesBeforeGc, heapLimitBytes);
    ++engine->runtimes;
    m_Engine = engine;
    ++g_LiveCount;
    return true;
}

void PScriptRuntime::Destroy(bool shutDownIfLast)
{
    if (m_Engine && !OnOwnerThread(m_Engine)) {
        RefuseOnOtherThread(u"PScriptRuntime::Destroy()");
        return;
    }
    std::lock_guard<std::mutex> lock(g_EngineLock);
    if (m_Engine) {
        if (--m_Engine->runtimes == 0)
            DeleteThreadEngine(m_Engine);
        m_Engine = nullptr;
        --g_LiveCount;
    }
    if (shutDownIfLast && g_LiveCount == 0 && g_State == EngineState::Running) {
        JS_ShutDown();
        g_State = EngineState::ShutDown;
    }
}

void PScriptRuntime::Abandon()
{
    std::lock_guard<std::mutex> lock(g_EngineLock);
    if (!m_Engine)
        return;
    // The engine record keeps this runtime counted, so its own thread never
    // destroys the context under anything abandoned here.
    m_Engine = nullptr;
    --g_LiveCount;
}

JSRuntime* PScriptRuntime::GetJsRuntime() const
{
    return m_Engine ? JS_GetRuntime(m_Engine->cx) : nullptr;
}

JSContext* PScriptRuntime::GetJsContext() const
{
    return m_Engine ? m_Engine->cx : nullptr;
}

int PScriptRuntime::GetLiveCount()
{
    std::lock_guard<std::mutex> lock(g_EngineLock);
    return g_LiveCount;
}

bool PScriptRuntime::IsEngineShutDown()
{
    std::lock_guard<std::mutex> lock(g_EngineLock);
    return g_State == EngineState::ShutDown;
}

//------------------------------------------------------------------------------
// Engine hooks

bool PScriptEngineHooks::OnInterrupt(JSContext* cx)
{
    // A request that arrives outside a compile or run (it stays pending and
    // may fire in engine work between runs) finds no context: only a run can
    // be stopped.
    auto* self = static_cast<PScriptContext*>(JS_GetContextPrivate(cx));
    if (!self)
        return true;
    ++self->m_BranchCount;
    if (!self->m_RunStopwatch.IsRunning())
        return true;
    if (self->m_RunStopwatch.GetElapsedMs() > self->m_Timeout) {
        JS::AutoFilename file;
        JS::DescribeScriptedCaller(cx, &file);
        self->m_ErrorText.Format("%s : Script timed out. Execution did not complete within the timeout period.",
                                 OrNull(file.get() ? file.get() : self->m_ActiveName));
        return false;
    }
    PScriptThreadEngine* engine = self->OwnEngine();
    if (engine && OverMemoryLimit(cx, engine) && !MemoryLimitHoldsAfterCollecting(cx, engine)) {
        JS::AutoFilename file;
        unsigned line = 0;
        JS::DescribeScriptedCaller(cx, &file, &line);
        self->SetReport("ERROR", file.get() ? file.get() : self->m_ActiveName, line, JSMSG_OUT_OF_MEMORY,
                        "out of memory");
        return false;
    }
    return true;
}

void PScriptEngineHooks::OnWarning(JSContext* cx, JSErrorReport* report)
{
    auto* self = static_cast<PScriptContext*>(JS_GetContextPrivate(cx));
    if (!self || !report || report->errorNumber == JSMSG_TERMINATED)
        return;
    self->SetReport("WARNING", report->filename, report->lineno, report->errorNumber, report->message().c_str());
}

void PScriptEngineHooks::OnRejection(JSContext*, bool, JS::HandleObject promise,
                                     JS::PromiseRejectionHandlingState state, void* data)
{
    auto* engine = static_cast<PScriptThreadEngine*>(data);
    if (engine && engine->jobs)
        engine->jobs->TrackRejection(promise, state == JS::PromiseRejectionHandlingState::Handled);
}

//------------------------------------------------------------------------------
// PScriptContext

PScriptContext::PScriptContext()
    : m_JsContext(nullptr), m_Runtime(nullptr), m_Timeout(1000), m_BranchCount(0), m_ActiveName(nullptr)
{
}

PScriptContext::~PScriptContext()
{
    Destroy();
}

bool PScriptContext::Create(PScriptRuntime* runtime, uint32_t stackChunkSize)
{
    (void)stackChunkSize;
    Destroy();
    if (m_Runtime)
        return false;  // refused: still held by another thread
    PScriptThreadEngine* engine = runtime ? runtime->GetEngine() : nullptr;
    if (!engine || engine->slot != &t_Engine)
        return false;
    m_JsContext = engine->cx;
    m_Runtime = runtime;
    m_Thread = std::this_thread::get_id();
    return true;
}

void PScriptContext::Destroy()
{
    if (m_Runtime && m_Thread != std::this_thread::get_id()) {
        RefuseOnOtherThread(u"PScriptContext::Destroy()");
        return;
    }
    JSContext* cx = GetJsContext();
    if (cx && JS_GetContextPrivate(cx) == this)
        JS_SetContextPrivate(cx, nullptr);
    m_JsContext = nullptr;
    m_Runtime = nullptr;
}

PScriptThreadEngine* PScriptContext::OwnEngine() const
{
    PScriptThreadEngine* engine = m_Runtime ? m_Runtime->GetEngine() : nullptr;
    return engine && engine->slot == &t_Engine ? engine : nullptr;
}

void PScriptContext::RelieveHeap()
{
    // Starting over the limit would meet the engine's backstop, whose
    // out-of-memory paths are not all recoverable.
    PScriptThreadEngine* engine = OwnEngine();
    if (engine && JS_GetGCParameter(m_JsContext, JSGC_BYTES) > engine->heapLimit)
        JS_GC(m_JsContext);
}

void PScriptContext::ResetTimer()
{
    m_BranchCount = 0;
    m_RunStopwatch.Reset();
}

PString PScriptContext::GetErrorText() const
{
    PString text;
    Utf8ToWideN(m_ErrorText.GetText(), text, m_ErrorText.GetLength());
    return text;
}

void PScriptContext::SetReport(const char* kind, const char* fileName, unsigned line, unsigned number,
                               const char* message)
{
    m_ErrorText.Format("%s(%d) : %s %d: %s", OrNull(fileName), int(line), kind, int(number), message ? message : "");
}

void PScriptContext::TakePendingError(const char* fallbackName)
{
    JSContext* cx = m_JsContext;
    if (!JS_IsExceptionPending(cx))
        return;  // stopped by the interrupt callback, or a native failed quietly
    if (JS_IsThrowingOutOfMemory(cx)) {
        // Reporting must not allocate on an exhausted heap.
        JS_ClearPendingException(cx);
        SetReport("ERROR", fallbackName, 0, JSMSG_OUT_OF_MEMORY, "out of memory");
        return;
    }
    JS::ExceptionStack exception(cx);
    JS::ErrorReportBuilder builder(cx);
    if (!JS::StealPendingExceptionStack(cx, &exception) ||
        !builder.init(cx, exception, JS::ErrorReportBuilder::NoSideEffects)) {
        JS_ClearPendingException(cx);
        SetReport("EXCEPTION", fallbackName, 0, JSMSG_UNCAUGHT_EXCEPTION, "uncaught exception");
        return;
    }
    const JSErrorReport* report = builder.report();
    // A value no script frame threw (a promise's rejection) has no place of
    // its own: it takes the run's name.
    const char* file = report->filename ? report->filename : fallbackName;
    if (report->isWarning()) {
        SetReport("WARNING", file, report->lineno, report->errorNumber, report->message().c_str());
    } else if (report->errorNumber == JSMSG_UNCAUGHT_EXCEPTION) {
        // A thrown value that is not an error object; the engine's message
        // already reads "uncaught exception: ...".
        SetReport("EXCEPTION", file, report->lineno, report->errorNumber, report->message().c_str());
    } else if (report->errorNumber == 0) {
        // An error object the script made and threw.
        const char* thrown = builder.toStringResult().c_str();
        if (!thrown)
            thrown = report->message().c_str();
        PByteString message("uncaught exception: ");
        message += thrown ? thrown : "";
        SetReport("EXCEPTION", file, report->lineno, JSMSG_UNCAUGHT_EXCEPTION, message.GetText());
    } else {
        SetReport("ERROR", file, report->lineno, report->errorNumber, report->message().c_str());
    }
}

template <class Body>
bool PScriptContext::Run(PScriptObject* global, const char* name, Body body)
{
    ClearError();
    JSObject* target = global ? global->GetJsObject() : nullptr;
    PScriptThreadEngine* engine = OwnEngine();
    if (!engine || !target)
        return false;
    JSContext* cx = engine->cx;
    PScriptActivation active(this, name);
    JSAutoRealm realm(cx, target);
    JS::RootedObject object(cx, target);
    RelieveHeap();
    const bool outermost = engine->activeRuns++ == 0;
    if (outermost) {
        engine->jobs->Discard();
        engine->measuredAtStart = false;
    }
    m_BranchCount = 0;
    m_RunStopwatch.Start();
    engine->watchdog->Arm();
    bool ok = body(cx, object);
    if (outermost) {
        // The jobs the run queued finish inside it, under its limits.
        ok = ok && engine->jobs->Drain(cx);
        JS::RootedObject rejected(cx, ok ? engine->jobs->FirstUnhandledRejection() : nullptr);
        if (rejected) {
            JS::RootedValue reason(cx, JS::GetPromiseResult(rejected));
            JS_SetPendingException(cx, reason, JS::ExceptionStackBehavior::DoNotCapture);
            ok = false;
        }
    }
    engine->watchdog->Disarm();
    if (!ok)
        TakePendingError(name);
    if (outermost)
        engine->jobs->Discard();
    --engine->activeRuns;
    m_RunStopwatch.Stop();
    return ok;
}

bool PScriptContext::Execute(PScript* script, PScriptObject* global)
{
    if (!script || !script->GetJsScript()) {
        ClearError();
        return false;
    }
    const char* name = script->m_Name.GetText();
    return Run(global, name, [&](JSContext* cx, JS::HandleObject object) {
        if (JS::GetObjectRealmOrNull(object) != script->m_Realm) {
            m_ErrorText.Format("%s : Script was compiled for another global object.", name);
            return false;
        }
        JS::RootedScript compiled(cx, script->GetJsScript());
        if (JS::IsJSMEnvironment(object))
            return JS::ExecuteInJSMEnvironment(cx, compiled, object);
        if (JS_IsGlobalObject(object))
            return JS_ExecuteScript(cx, compiled);
        m_ErrorText.Format("%s : Scripts run only against a global object or a run scope.", name);
        return false;
    });
}

bool PScriptContext::CallFunction(PScriptObject* global, const PString& name)
{
    PByteString utf8;
    WideToUtf8N(name.GetText(), utf8, name.GetLength());
    return Run(global, nullptr, [&](JSContext* cx, JS::HandleObject object) {
        JS::RootedValue function(cx);
        if (!JS_GetProperty(cx, object, utf8.GetText(), &function))
            return false;
        if (!function.isObject() || !JS::IsCallable(&function.toObject())) {
            JS_ReportErrorNumberUTF8(cx, js::GetErrorMessage, nullptr, JSMSG_NOT_FUNCTION, utf8.GetText());
            return false;
        }
        JS::RootedValue result(cx);
        return JS_CallFunctionValue(cx, object, function, JS::HandleValueArray::empty(), &result);
    });
}

//------------------------------------------------------------------------------
// PScript

PScript::PScript() : m_FirstLine(0), m_JsScript(nullptr), m_Realm(nullptr) {}

PScript::~PScript()
{
    Destroy(nullptr);
}

bool PScript::Compile(PScriptContext* context, PScriptObject* global, const PString& source, const PString& name,
                      int32_t firstLine)
{
    Destroy(context);
    if (m_JsScript)
        return false;  // the old script is another thread's
    m_Realm = nullptr;
    WideToUtf8N(source.GetText(), m_Source, source.GetLength());
    WideToUtf8N(name.GetText(), m_Name, name.GetLength());
    m_FirstLine = firstLine;
    JSObject* target = global ? global->GetJsObject() : nullptr;
    PScriptThreadEngine* engine = context ? context->OwnEngine() : nullptr;
    if (!engine || !target)
        return false;
    JSContext* cx = engine->cx;
    context->ClearError();
    int separator = FindNumericSeparator(source.GetText(), source.GetLength());
    if (separator >= 0) {
        context->SetReport("ERROR", m_Name.GetText(),
                           unsigned(LineAt(source.GetText(), separator, firstLine > 0 ? firstLine : 1)),
                           JSMSG_ILLEGAL_CHARACTER, "numeric separators are not supported");
        return false;
    }
    PScriptActivation active(context, m_Name.GetText());
    JSAutoRealm realm(cx, target);
    JS::CompileOptions options(cx);
    options.setFileAndLine(m_Name.GetText(), firstLine > 0 ? unsigned(firstLine) : 0u)
        .setNonSyntacticScope(true)
        .setNoScriptRval(true);
    JS::SourceText<char16_t> text;
    JSScript* script = nullptr;
    // Compiling counts against the time-out like a run (inside a run, as
    // part of it).
    const bool timed = !context->m_RunStopwatch.IsRunning();
    if (timed)
        context->m_RunStopwatch.Start();
    engine->watchdog->Arm();
    if (text.init(cx, source.GetText(), size_t(source.GetLength()), JS::SourceOwnership::Borrowed))
        script = JS::Compile(cx, options, text);
    engine->watchdog->Disarm();
    if (timed)
        context->m_RunStopwatch.Stop();
    if (!script) {
        context->TakePendingError(m_Name.GetText());
        return false;
    }
    m_JsScript = new JS::PersistentRootedScript(cx, script);
    m_Realm = JS::GetObjectRealmOrNull(target);
    m_Thread = std::this_thread::get_id();
    return true;
}

void PScript::Destroy(PScriptContext* context)
{
    (void)context;
    if (!m_JsScript)
        return;
    if (m_Thread != std::this_thread::get_id()) {
        // Unrooting here would race the owner thread's engine; the engine
        // resets the root when it goes.
        RefuseOnOtherThread(u"PScript::Destroy()");
        m_JsScript = nullptr;
        m_Realm = nullptr;
        return;
    }
    delete m_JsScript;
    m_JsScript = nullptr;
    m_Realm = nullptr;
}

JSScript* PScript::GetJsScript() const
{
    return m_JsScript && m_JsScript->initialized() ? m_JsScript->get() : nullptr;
}

//------------------------------------------------------------------------------
// Value conversions

PString PScriptValueToString(JSContext* cx, JS::HandleValue value)
{
    PString text;
    if (!cx)
        return text;
    JS::RootedString string(cx, JS::ToString(cx, value));
    JS::UniqueChars utf8;
    if (string)
        utf8 = JS_EncodeStringToUTF8(cx, string);
    if (!utf8) {
        JS_ClearPendingException(cx);
        return text;
    }
    Utf8ToWide(utf8.get(), text);
    return text;
}

JSString* PScriptStringToValue(JSContext* cx, const PString& text)
{
    if (!cx)
        return nullptr;
    PByteString utf8;
    WideToUtf8N(text.GetText(), utf8, text.GetLength());
    return JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(utf8.GetText(), size_t(utf8.GetLength())));
}
