#pragma once
// The bridge to the JavaScript engine (SpiderMonkey 102): runtimes, contexts
// that collect error texts and stop scripts that run too long, compiled
// scripts, and the value conversions of native functions. The mapping of
// the bridge onto the engine is described at the top of pscriptengine.cpp.

#include <cstdint>
#include <thread>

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
    // Engine objects belong to the thread that made them: on any other
    // thread this refuses with a level-1 trace line and leaves the runtime
    // (and the engine) alive, as do the other classes' destroys.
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
    // result value is discarded. Promise reactions and async functions the
    // run starts finish within it and its time limit; a promise still
    // rejected without a handler at its end fails it like an uncaught
    // exception. False on an error, an exception, a time-out or a memory
    // overrun (the collected heap, or the process growing, past the heap
    // limit), with the text in GetErrorText.
    bool Execute(PScript* script, PScriptObject* global);
    // Calls the object's function of that name without arguments.
    bool CallFunction(PScriptObject* global, const PString& name);

    // Collects garbage when the heap is over the runtime's limit, as a run
    // stopped for it leaves it; runs and new scopes do this first.
    void RelieveHeap();

    PString GetErrorText() const;
    const PByteString& GetErrorBytes() const { return m_ErrorText; }
    // Null once the runtime has left the engine, and on any thread but the
    // one that made the context: callers then fail instead of touching a
    // destroyed engine context or another thread's.
    JSContext* GetJsContext() const { return OwnEngine() ? m_JsContext : nullptr; }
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
    // The thread engine, when the runtime is alive and this is its thread.
    PScriptThreadEngine* OwnEngine() const;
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
    std::thread::id m_Thread;
    const char* m_ActiveName;  // the script being compiled or run, for texts without a caller
};

class PScript {
public:
    PScript();
    // Releases an engine script left over (Destroy is the usual way).
    ~PScript();

    PScript(const PScript&) = delete;
    PScript& operator=(const PScript&) = delete;

    // Compiles the source against the object's realm; the name is the file
    // name of the engine's messages. A compile error leaves its text in the
    // context and answers false. Numeric separators (a digit, "_", a digit),
    // which JavaScript 1.6 lacks, are refused before the engine sees the
    // source; compiling runs under the context's time-out.
    bool Compile(PScriptContext* context, PScriptObject* global, const PString& source,
                 const PString& name, int32_t firstLine);
    // Releases the engine script (refused on another thread, see
    // PScriptRuntime::Destroy).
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
    // Held apart so that a script dropped on the wrong thread can be left to
    // its engine rather than unrooted from a thread that does not own it.
    JS::PersistentRootedScript* m_JsScript;
    JS::Realm* m_Realm;
    std::thread::id m_Thread;
};

// For native functions, which run inside a realm: any value as text through
// the engine's conversion (an empty text, and no exception left, when the
// conversion throws), and a text as a new engine string (null with the
// engine's exception pending on failure). Both cross as UTF-8.
PString PScriptValueToString(JSContext* cx, JS::HandleValue value);
JSString* PScriptStringToValue(JSContext* cx, const PString& text);

// Puts the bridge's guards on a realm's standard classes (PScriptObject does
// it whenever it defines them): JSON.parse refuses texts nested more than
// 1000 deep or longer than a sixteenth of the heap limit with a SyntaxError,
// since the engine parses them in one call that no time limit can stop.
bool PScriptGuardStandardClasses(JSContext* cx, JS::HandleObject global);
