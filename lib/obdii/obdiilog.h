#pragma once
// The OBD-II stack's levelled trace: the only way the stack tells the
// application what it is doing. Every line carries a level; a line passes
// when its level is at or below the current debug level and then goes to the
// log callback (and, when switched on, to "obdii.out" and standard output).
//
// The state is process-wide and shared by every session. A line above the
// debug level costs one comparison at the call site: nothing is formatted
// for it.

#include <atomic>
#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

// Levels the stack writes at.
enum : uint32_t {
    kObdiiLogAlert = 0,       // internal alerts: a caller broke a rule
    kObdiiLogError = 1,       // errors and warnings the user sees
    kObdiiLogInfo = 3,        // progress
    kObdiiLogProtocol = 5,    // message bytes and protocol detail
    kObdiiLogDriver = 7,      // driver and plug-in trace
    kObdiiLogDataPort = 9,    // data-port byte trace
    kObdiiLogVerbose = 240,   // per-message confirmations
};

typedef void (*ObdiiLogCallback)(uint32_t level, const PChar* text);
typedef void (*ObdiiScriptPrintCallback)(const PChar* text);

// The current debug level. ObdiiLogPrint reads it inline so that a line
// above it costs the comparison alone; change it with ObdiiSetDebugLevel.
extern std::atomic<uint8_t> g_ObdiiDebugLevel;

// Formats and delivers without looking at the level: ObdiiLogPrint calls it
// once the level has passed.
void ObdiiLogDeliver(uint32_t level, const PChar* format, ...);

// Formats like PString::Format when the level (taken as a byte) is not above
// the debug level, and delivers the text. Messages carry their own "\n".
// Arguments are what a wide format takes: numbers, characters and text
// pointers (a PString is passed as GetText()).
template <class... Args>
inline void ObdiiLogPrint(uint32_t level, const PChar* format, Args... args)
{
    if (static_cast<uint8_t>(level) > g_ObdiiDebugLevel.load(std::memory_order_relaxed))
        return;
    ObdiiLogDeliver(level, format, args...);
}

// A line the user sees: the format passes through the translation hook
// first, and nothing is translated for a line the level drops. Without
// arguments the translated text is taken as it is, never as a format.
template <class... Args>
inline void ObdiiLogTranslated(uint32_t level, const PChar* format, Args... args)
{
    if (static_cast<uint8_t>(level) > g_ObdiiDebugLevel.load(std::memory_order_relaxed))
        return;
    const PString translated = ObdiiTranslate(format);
    if constexpr (sizeof...(Args) == 0)
        ObdiiLogDeliver(level, u"%s", translated.GetText());
    else
        ObdiiLogDeliver(level, translated.GetText(), args...);
}

// Logs the bytes 16 to a line: "%04X: " offset, "%02X " per byte (three
// blanks past the end), then the bytes as characters (32 to 127 as
// themselves, "." otherwise, one blank past the end), each line ending "\n".
// An empty array logs nothing.
void ObdiiLogHexDump(uint32_t level, const PArrayUint8& bytes);

// Formats and hands the text to the script output callback, only while
// script output is switched on.
void ObdiiScriptPrint(const PChar* format, ...);

// Null removes the callback.
void ObdiiSetLogCallback(ObdiiLogCallback callback);
void ObdiiSetScriptPrintCallback(ObdiiScriptPrintCallback callback);

// The first call also installs ObdiiDataPortTrace as the data ports' trace
// callback, so port traces reach the log from then on.
void ObdiiSetDebugLevel(uint8_t level);
uint8_t ObdiiGetDebugLevel();

// Output switches, all off at start. The program leaves the file and
// standard-output copies off and works through the log callback.
void ObdiiSetFileOutputEnabled(bool on);
void ObdiiSetDebuggerOutputEnabled(bool on);
void ObdiiSetScriptPrintEnabled(bool on);
bool ObdiiIsScriptPrintEnabled();

// The data ports' trace callback: hands the text to the log callback as a
// level-9 line while the debug level is 9 or more; never to the file or
// standard output.
void ObdiiDataPortTrace(int userValue, const PChar* text);

// How the application's log shows a trace line: levels 0 and 1 as
// information lines, 240 as trace lines, everything else as debug lines.
enum ObdiiLogLineKind {
    kObdiiLogLineInfo = 0,
    kObdiiLogLineDebug = 1,
    kObdiiLogLineTrace = 2,
};
ObdiiLogLineKind ObdiiGetLogLineKind(uint32_t level);
