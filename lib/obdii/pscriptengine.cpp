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
// - Context: a PScriptContext is a view on the thread's engine context with
//   its own error text, time-out and stopwatch. While it compiles or runs it
//   is the engine context's private data, which is how the warning reporter
//   and the interrupt callback find it. Two engines in one process are two
//   contexts over one engine context, each with its own global (realm).
// - Maximum bytes before garbage collection: the zone allocation threshold
//   (JSGC_ALLOCATION_THRESHOLD, whole megabytes, at least 1). The heap limit is
//   watched by the interrupt callback, which stops a run whose garbage-collected
//   heap grows past it with an "out of memory" error; JSGC_MAX_BYTES at twice
//   the limit is the engine's own backstop. A heap left over the limit by a
//   stopped run is collected before the next run or scope begins.
// - Stack chunk size: 102 sizes its interpreter stack itself. The native stack
//   quota is taken from the thread's real stack, so runaway recursion ends in
//   "too much recursion" instead of a crash.
// - Branch callback: JS_AddInterruptCallback. A watchdog thread (one per thread
//   that runs scripts, see pscriptwatchdog.h) requests the interrupt every
//   10 ms while a run is in progress; the callback counts itself in the branch
//   count and checks the run stopwatch against the time-out, and the heap
//   against its limit. A run therefore stops within about 10 ms of its limit.
//   Outside a run (a late request) the callback lets the engine continue.
// - Error reporter: 102 reports warnings to a warning reporter and turns errors
//   into pending exceptions; the bridge formats both into the error text after
//   the failing call. Errors the engine raises read "ERROR", values a script
//   throws and nobody catches read "EXCEPTION", warnings "WARNING"; 102 has no
//   strict-mode warnings any more. The engine's own "terminated" warning after
//   a stop is dropped, as the time-out text is already set.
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
// - Rooting: compiled scripts and engine objects held by C++ objects are
//   persistent roots; the engine resets any left when it is destroyed, so a
//   leftover holder is harmless.

#include "obdii/pscriptengine.h"

#include <jsapi.h>

#include <js/CallAndConstruct.h>
#include <js/CharacterEncoding.h>
#include <js/CompilationAndEvaluation.h>
#include <js/CompileOptions.h>
#include <js/Context.h>
#include <js/Conversions.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/String.h>
#include <js/Warnings.h>
#include <js/friend/ErrorMessages.h>
#include <js/friend/JSMEnvironment.h>

#include <pthread.h>

#include <memory>
#include <mutex>
#include <thread>

#include "obdii/pscriptobject.h"
#include "obdii/pscriptwatchdog.h"

// The engine context of one thread, shared by the runtimes created there.
struct PScriptThreadEngine {
    JSContext* cx = nullptr;
    PScriptThreadEngine** slot = nullptr;  // the owner thread's t_Engine
    int runtimes = 0;
    uint32_t heapLimit = PScriptRuntime::kDefaultHeapLimitBytes;
    std::unique_ptr<PScriptWatchdog> watchdog;
};

// The engine calls these; they reach the context's private members.
struct PScriptEngineHooks {
    static bool OnInterrupt(JSContext* cx);
    static void OnWarning(JSContext* cx, JSErrorReport* report);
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
constexpr size_t kStackMargin = 256 * 1024;
constexpr size_t kStackMax = 8u << 20;

const char* OrNull(const char* text)
{
    return text ? text : "NULL";
}

void RequestInterrupt(void* cx)
{
    JS_RequestInterruptCallback(static_cast<JSContext*>(cx));
}

// How much native stack scripts may use, from the thread's actual stack.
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
    return size > 2 * kStackMargin ? size - kStackMargin : size / 2;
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
    JS_SetGCParameter(engine->cx, JSGC_MAX_BYTES, backstop > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(backstop));
    engine->heapLimit = heapLimit;
}

PScriptThreadEngine* NewThreadEngine()
{
    JSContext* cx = JS_NewContext(uint32_t(PScriptRuntime::kDefaultHeapLimitBytes) * 2);
    if (!cx)
        return nullptr;
    JS_SetNativeStackQuota(cx, NativeStackQuota());
    if (!JS::InitSelfHostedCode(cx)) {
        JS_DestroyContext(cx);
        return nullptr;
    }
    JS::SetWarningReporter(cx, &PScriptEngineHooks::OnWarning);
    if (!JS_AddInterruptCallback(cx, &PScriptEngineHooks::OnInterrupt)) {
        JS_DestroyContext(cx);
        return nullptr;
    }
    auto* engine = new PScriptThreadEngine;
    engine->cx = cx;
    engine->slot = &t_Engine;
    engine->watchdog.reset(new PScriptWatchdog(RequestInterrupt, cx, kWatchdogTickMs));
    return engine;
}

void DeleteThreadEngine(PScriptThreadEngine* engine)
{
    engine->watchdog.reset();  // no interrupt requests for a dead context
    JS_DestroyContext(engine->cx);
    if (*engine->slot == engine)
        *engine->slot = nullptr;
    delete engine;
}

}  // namespace

// Makes a context the engine context's private data for the duration of a
// compile or run; runs may nest, so the previous one comes back afterwards.
struct PScriptActivation {
    explicit PScriptActivation(PScriptContext* context)
        : cx(context->m_JsContext), previous(JS_GetContextPrivate(cx))
    {
        JS_SetContextPrivate(cx, context);
    }
    ~PScriptActivation() { JS_SetContextPrivate(cx, previous); }

    PScriptActivation(const PScriptActivation&) = delete;
    PScriptActivation& operator=(const PScriptActivation&) = delete;

    JSContext* cx;
    void* previous;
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
    auto* self = static_cast<PScriptContext*>(JS_GetContextPrivate(cx));
    if (!self)
        return false;
    ++self->m_BranchCount;
    // A request that arrives just as a run ends stays pending and may fire in
    // engine work outside a run; only a run can be stopped.
    if (!self->m_RunStopwatch.IsRunning())
        return true;
    if (self->m_RunStopwatch.GetElapsedMs() > self->m_Timeout) {
        JS::AutoFilename file;
        JS::DescribeScriptedCaller(cx, &file);
        self->m_ErrorText.Format("%s : Script timed out. Execution did not complete within the timeout period.",
                                 OrNull(file.get()));
        return false;
    }
    PScriptThreadEngine* engine = self->m_Runtime ? self->m_Runtime->GetEngine() : nullptr;
    if (engine && JS_GetGCParameter(cx, JSGC_BYTES) > engine->heapLimit) {
        JS::AutoFilename file;
        unsigned line = 0;
        JS::DescribeScriptedCaller(cx, &file, &line);
        self->SetReport("ERROR", file.get(), line, JSMSG_OUT_OF_MEMORY, "out of memory");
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

//------------------------------------------------------------------------------
// PScriptContext

PScriptContext::PScriptContext()
    : m_JsContext(nullptr), m_Runtime(nullptr), m_Timeout(1000), m_BranchCount(0)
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
    PScriptThreadEngine* engine = runtime ? runtime->GetEngine() : nullptr;
    if (!engine || engine->slot != &t_Engine)
        return false;
    m_JsContext = engine->cx;
    m_Runtime = runtime;
    JS_SetContextPrivate(m_JsContext, this);
    return true;
}

void PScriptContext::Destroy()
{
    JSContext* cx = GetJsContext();
    if (cx && JS_GetContextPrivate(cx) == this)
        JS_SetContextPrivate(cx, nullptr);
    m_JsContext = nullptr;
    m_Runtime = nullptr;
}

void PScriptContext::RelieveHeap()
{
    // Starting over the limit would meet the engine's backstop, whose
    // out-of-memory paths are not all recoverable.
    PScriptThreadEngine* engine = m_Runtime ? m_Runtime->GetEngine() : nullptr;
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
    if (report->isWarning()) {
        SetReport("WARNING", report->filename, report->lineno, report->errorNumber, report->message().c_str());
    } else if (report->errorNumber == JSMSG_UNCAUGHT_EXCEPTION) {
        // A thrown value that is not an error object; the engine's message
        // already reads "uncaught exception: ...".
        SetReport("EXCEPTION", report->filename, report->lineno, report->errorNumber, report->message().c_str());
    } else if (report->errorNumber == 0) {
        // An error object the script made and threw.
        const char* thrown = builder.toStringResult().c_str();
        if (!thrown)
            thrown = report->message().c_str();
        PByteString message("uncaught exception: ");
        message += thrown ? thrown : "";
        SetReport("EXCEPTION", report->filename, report->lineno, JSMSG_UNCAUGHT_EXCEPTION, message.GetText());
    } else {
        SetReport("ERROR", report->filename, report->lineno, report->errorNumber, report->message().c_str());
    }
}

template <class Body>
bool PScriptContext::Run(PScriptObject* global, const char* name, Body body)
{
    ClearError();
    JSObject* target = global ? global->GetJsObject() : nullptr;
    PScriptThreadEngine* engine = m_Runtime ? m_Runtime->GetEngine() : nullptr;
    JSContext* cx = GetJsContext();
    if (!cx || !target)
        return false;
    PScriptActivation active(this);
    JSAutoRealm realm(cx, target);
    JS::RootedObject object(cx, target);
    RelieveHeap();
    m_BranchCount = 0;
    m_RunStopwatch.Start();
    engine->watchdog->Arm();
    bool ok = body(cx, object);
    engine->watchdog->Disarm();
    if (!ok)
        TakePendingError(name);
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
        JS::RootedScript compiled(cx, script->m_JsScript);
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

PScript::PScript() : m_FirstLine(0), m_Realm(nullptr) {}

bool PScript::Compile(PScriptContext* context, PScriptObject* global, const PString& source, const PString& name,
                      int32_t firstLine)
{
    m_JsScript.reset();
    m_Realm = nullptr;
    WideToUtf8N(source.GetText(), m_Source, source.GetLength());
    WideToUtf8N(name.GetText(), m_Name, name.GetLength());
    m_FirstLine = firstLine;
    JSObject* target = global ? global->GetJsObject() : nullptr;
    JSContext* cx = context ? context->GetJsContext() : nullptr;
    if (!cx || !target)
        return false;
    PScriptActivation active(context);
    JSAutoRealm realm(cx, target);
    JS::CompileOptions options(cx);
    options.setFileAndLine(m_Name.GetText(), firstLine > 0 ? unsigned(firstLine) : 0u)
        .setNonSyntacticScope(true)
        .setNoScriptRval(true);
    JS::SourceText<mozilla::Utf8Unit> text;
    JSScript* script = nullptr;
    if (text.init(cx, m_Source.GetText(), size_t(m_Source.GetLength()), JS::SourceOwnership::Borrowed))
        script = JS::Compile(cx, options, text);
    if (!script) {
        context->TakePendingError(m_Name.GetText());
        return false;
    }
    m_JsScript.init(cx, script);
    m_Realm = JS::GetObjectRealmOrNull(target);
    return true;
}

void PScript::Destroy(PScriptContext* context)
{
    (void)context;
    m_JsScript.reset();
    m_Realm = nullptr;
}

JSScript* PScript::GetJsScript() const
{
    return m_JsScript.initialized() ? m_JsScript.get() : nullptr;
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
