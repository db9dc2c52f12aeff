/*
 * Formats trace lines and hands them to the outputs that are switched on. The inline functions of
 * the header test the level and call ObdiiLogDeliver, which formats once and feeds the file,
 * standard output and the log callback in that order. Script output and the data ports' byte trace
 * reach their callbacks by paths of their own. Switches, callbacks and debug level are shared by
 * the whole process, so a change made for one session shows in the others.
 */
#include "obdii/obdiilog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "comm/pdataport.h"
#include "foundation/pfile.h"

namespace {

// Plain process-wide switches. Atomics only so that a port's reader thread
// may read them while the worker changes them; every access is relaxed and
// compiles to a plain load or store.
std::atomic<bool> g_FileOutput{false};
std::atomic<bool> g_DebuggerOutput{false};
std::atomic<bool> g_ScriptOutput{false};
// The two callback pointers are stored with release and loaded with acquire, so what the
// installing thread wrote before the store is visible to the thread that makes the call.
std::atomic<ObdiiLogCallback> g_LogCallback{nullptr};
std::atomic<ObdiiScriptPrintCallback> g_ScriptCallback{nullptr};
std::atomic<bool> g_DataPortHooked{false};

const PChar kOutputFileName[] = u"obdii.out";

// Opens and closes the file for a single line; when it cannot be opened, the line is dropped
// without a report.
void AppendToFile(const PString& text)
{
    PFileStdio file;
    if (file.Open(PString(kOutputFileName), PFILE_ACCESS_WRITE | PFILE_ACCESS_APPEND, PFILE_OPEN_ALWAYS) != PFILE_OK)
        return;
    file.WriteString(WideToUtf8String(text.GetText()));
    file.Close();
}

// Linux has no debugger message channel; standard output is the copy the
// developer sees.
void WriteToDebugger(const PString& text)
{
    PByteString bytes = WideToUtf8String(text.GetText());
    fwrite(bytes.GetText(), 1, static_cast<size_t>(bytes.GetLength()), stdout);
    // Flushed at once so that the line does not wait in the stdio buffer.
    fflush(stdout);
}

}  // namespace

// Relaxed like the switches above.
std::atomic<uint8_t> g_ObdiiDebugLevel{0};

void ObdiiLogDeliver(uint32_t level, const PChar* format, ...)
{
    // Local to this call: a callback that wants to keep the text has to copy it before it returns.
    PString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    if (g_FileOutput.load(std::memory_order_relaxed))
        AppendToFile(text);
    if (g_DebuggerOutput.load(std::memory_order_relaxed))
        WriteToDebugger(text);
    // Loaded once into a local, so that a callback removed by another thread between test and call
    // does not turn into a call through null.
    ObdiiLogCallback callback = g_LogCallback.load(std::memory_order_acquire);
    if (callback)
        callback(level, text.GetText());
}

void ObdiiLogHexDump(uint32_t level, const PArrayUint8& bytes)
{
    // The same byte-wide test as in ObdiiLogPrint, made here first so that a dropped dump costs no
    // formatting.
    if (static_cast<uint8_t>(level) > g_ObdiiDebugLevel.load(std::memory_order_relaxed))
        return;
    static const PChar kHex[] = u"0123456789ABCDEF";
    const uint32_t count = bytes.GetCount();
    PString line;
    // Twenty bytes, for example, give two lines: offset 0000 with 16 bytes, then offset 0010 with
    // 4 bytes and 12 blank triples, which keep the character column aligned.
    for (uint32_t offset = 0; offset < count; offset += 16) {
        line.Format(u"%04X: ", offset);
        for (uint32_t i = offset; i < offset + 16; ++i) {
            if (i < count) {
                const uint8_t b = bytes.GetValue(i);
                line.Append(kHex[b >> 4]).Append(kHex[b & 15]).Append(u' ');
            } else {
                line.Append(u"   ");
            }
        }
        for (uint32_t i = offset; i < offset + 16; ++i) {
            if (i < count) {
                const uint8_t b = bytes.GetValue(i);
                line.Append(b >= 32 && b <= 127 ? static_cast<PChar>(b) : u'.');
            } else {
                line.Append(u' ');
            }
        }
        // The line goes in as an argument and not as the format, because the character column may
        // contain a percent sign.
        ObdiiLogPrint(level, u"%s\n", line.GetText());
    }
}

void ObdiiScriptPrint(const PChar* format, ...)
{
    if (!g_ScriptOutput.load(std::memory_order_relaxed))
        return;
    ObdiiScriptPrintCallback callback = g_ScriptCallback.load(std::memory_order_acquire);
    if (!callback)
        return;
    PString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    callback(text.GetText());
}

void ObdiiSetLogCallback(ObdiiLogCallback callback)
{
    g_LogCallback.store(callback, std::memory_order_release);
}

void ObdiiSetScriptPrintCallback(ObdiiScriptPrintCallback callback)
{
    g_ScriptCallback.store(callback, std::memory_order_release);
}

void ObdiiSetDebugLevel(uint8_t level)
{
    // The exchange answers the previous value, so just the first caller installs the hook, even
    // when two threads arrive together.
    if (!g_DataPortHooked.exchange(true))
        SetDataPortTraceCallback(ObdiiDataPortTrace, 0);
    g_ObdiiDebugLevel.store(level, std::memory_order_relaxed);
    // Switches tracing at the ports themselves, so below level 9 they are told not to produce it.
    SetDataPortTraceEnabled(level >= kObdiiLogDataPort);
}

uint8_t ObdiiGetDebugLevel()
{
    return g_ObdiiDebugLevel.load(std::memory_order_relaxed);
}

void ObdiiSetFileOutputEnabled(bool on)
{
    g_FileOutput.store(on, std::memory_order_relaxed);
}

void ObdiiSetDebuggerOutputEnabled(bool on)
{
    g_DebuggerOutput.store(on, std::memory_order_relaxed);
}

void ObdiiSetScriptPrintEnabled(bool on)
{
    g_ScriptOutput.store(on, std::memory_order_relaxed);
}

bool ObdiiIsScriptPrintEnabled()
{
    return g_ScriptOutput.load(std::memory_order_relaxed);
}

void ObdiiDataPortTrace(int /*userValue*/, const PChar* text)
{
    // Tests the level again, so a trace that arrives after the level was lowered is dropped.
    if (g_ObdiiDebugLevel.load(std::memory_order_relaxed) < kObdiiLogDataPort)
        return;
    ObdiiLogCallback callback = g_LogCallback.load(std::memory_order_acquire);
    if (callback)
        callback(kObdiiLogDataPort, text);
}

ObdiiLogLineKind ObdiiGetLogLineKind(uint32_t level)
{
    if (level <= kObdiiLogError)
        return kObdiiLogLineInfo;
    if (level == kObdiiLogVerbose)
        return kObdiiLogLineTrace;
    return kObdiiLogLineDebug;
}
