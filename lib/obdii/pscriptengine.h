#pragma once
// The bridge to the JavaScript engine (SpiderMonkey 102): runtimes, contexts
// that collect error texts and stop scripts that run too long, compiled
// scripts, and the value conversions of native functions. The mapping of
// the bridge onto the engine is described at the top of pscriptengine.cpp.

#include <cstdint>

#include <js/RootingAPI.h>
#include <js/TypeDecls.h>

#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"

class PScript;
class PScriptObject;
struct PScriptThreadEngine;

class PScriptRuntime {
public:
    // The bridge's own limit on the engine's garbage-collected heap: a run
    // that pushes the heap past it is stopped with an "out of memory" error.
    static constexpr uint32_t kDefaultHeapLimitBytes = 64u << 20;

    PScriptRuntime();
    ~PScriptRuntime();  // Destroy(true)

    PScriptRuntime(const PScriptRuntime&) = delete;
    PScriptRuntime& operator=(const PScriptRuntime&) = delete;

    // Joins (or first makes) the calling thread's engine context. The bytes
    // before garbage collection set the engine's collection threshold; it and
    // the heap limit belong to the thread's engine context, so the latest
    // Create on a thread sets them for all its runtimes. False when the
    // engine refuses, also once it has been shut down (the engine cannot
    // start again in the same process).
    bool Create(uint32_t maxBytesBeforeGc, uint32_t heapLimitBytes = kDefaultHeapLimitBytes);
    // Leaves the engine context (destroyed with the thread's last runtime);
    // with the flag, shuts the engine down once no runtime is left anywhere.
    // Call it on the thread that created the runtime.
    void Destroy(bool shutDownIfLast);
    // For a runtime whose thread is gone or out of reach: leaves the thread's
    // engine context as it is (nothing here may touch it) and stops counting
    // as live, so that the last runtime destroyed still shuts the engine down
    // (without that the program cannot exit cleanly). Contexts over it report
    // no engine context from then on.
    void Abandon();

    JSRuntime* GetJsRuntime() const;
    JSContext* GetJsContext() const;

    // Process-wide state, for diagnostics.
    static int GetLiveCount();
    static bool IsEngineShutDown();

    // The thread's engine record this runtime holds (null when none).
    PScriptThreadEngine* GetEngine() const { return m_Engine; }

private:
    PScriptThreadEngine* m_Engine;
};

class PScriptContext {
public:
    PScriptContext();
    ~PScriptContext();  // Destroy

    PScriptContext(const PScriptContext&) = delete;
    PScriptContext& operator=(const PScriptContext&) = delete;

    // The stack chunk size is accepted for the callers' sake; the engine
    // sizes its own stacks. False when the runtime has no engine or belongs
    // to another thread.
    bool Create(PScriptRuntime* runtime, uint32_t stackChunkSize);
    void Destroy();

    void ClearError() { m_ErrorText.Clear(); }
    // Zeroes the branch count and resets the run stopwatch (restarting it
    // during a run, which gives the run its full time-out again).
    void ResetTimer();

    // Runs the script against the object (a global or a per-run scope); the
    // result value is discarded. False on an error, an exception, a time-out
    // or a heap overrun, with the text in GetErrorText.
    bool Execute(PScript* script, PScriptObject* global);
    // Calls the object's function of that name without arguments.
    bool CallFunction(PScriptObject* global, const PString& name);

    // Collects garbage when the heap is over the runtime's limit, as a run
    // stopped for it leaves it; runs and new scopes do this first.
    void RelieveHeap();

    PString GetErrorText() const;
    const PByteString& GetErrorBytes() const { return m_ErrorText; }
    // Null once the runtime has left the engine: holders that outlive their
    // runtime then fail instead of touching a destroyed engine context.
    JSContext* GetJsContext() const { return m_Runtime && m_Runtime->GetEngine() ? m_JsContext : nullptr; }
    PScriptRuntime* GetRuntime() const { return m_Runtime; }
    uint64_t GetTimeoutMs() const { return m_Timeout; }
    // Every run is limited to 1000 ms; tests that are about something else
    // than the limit lift it so that a loaded machine cannot trip it.
    void SetTimeoutMs(uint64_t ms) { m_Timeout = ms; }
    int32_t GetBranchCount() const { return m_BranchCount; }

private:
    friend class PScript;
    friend struct PScriptActivation;
    friend struct PScriptEngineHooks;

    template <class Body>
    bool Run(PScriptObject* global, const char* name, Body body);
    // Turns the pending exception, if any, into the error text.
    void TakePendingError(const char* fallbackName);
    void SetReport(const char* kind, const char* fileName, unsigned line, unsigned number,
                   const char* message);

    JSContext* m_JsContext;
    PScriptRuntime* m_Runtime;
    PByteString m_ErrorText;
    uint64_t m_Timeout;
    int32_t m_BranchCount;
    PStopwatch m_RunStopwatch;
};

class PScript {
public:
    PScript();
    // The engine script must have been released with Destroy; one left over
    // is merely unrooted (the engine collects it).
    ~PScript() = default;

    PScript(const PScript&) = delete;
    PScript& operator=(const PScript&) = delete;

    // Compiles the source against the object's realm; the name is the file
    // name of the engine's messages. A compile error leaves its text in the
    // context and answers false.
    bool Compile(PScriptContext* context, PScriptObject* global, const PString& source,
                 const PString& name, int32_t firstLine);
    void Destroy(PScriptContext* context);

    bool Execute(PScriptContext* context, PScriptObject* global) { return context->Execute(this, global); }
    bool CallFunction(PScriptContext* context, PScriptObject* global, const PString& name)
    {
        return context->CallFunction(global, name);
    }

    JSScript* GetJsScript() const;
    const PByteString& GetSource() const { return m_Source; }
    const PByteString& GetName() const { return m_Name; }
    int32_t GetFirstLine() const { return m_FirstLine; }

private:
    friend class PScriptContext;

    PByteString m_Source;
    PByteString m_Name;
    int32_t m_FirstLine;
    JS::PersistentRootedScript m_JsScript;
    JS::Realm* m_Realm;
};

// For native functions, which run inside a realm: any value as text through
// the engine's conversion (an empty text, and no exception left, when the
// conversion throws), and a text as a new engine string (null with the
// engine's exception pending on failure). Both cross as UTF-8.
PString PScriptValueToString(JSContext* cx, JS::HandleValue value);
JSString* PScriptStringToValue(JSContext* cx, const PString& text);
