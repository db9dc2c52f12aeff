#pragma once
// The application log: every message becomes one text whose lines each begin
// with the local time of day (and a marker for debug and trace lines) and is
// posted to the UI run loop, where the console collects it. Any thread may
// log; lines logged before the UI run loop exists are lost.
//
// Only literal formats are formatted. A finished text (translated, a path, a
// VIN, anything from outside) goes through "%s" or the PString forms, which
// take the text as it is: a "%" in it must never reach the formatter.

#include <cstdint>
#include <functional>

#include "foundation/pstring.h"

void LogInfo(const PChar* format, ...);
void LogError(const PChar* format, ...);
void LogDebug(const PChar* format, ...);
void LogTrace(const PChar* format, ...);
void LogInfo(const PString& text);
void LogError(const PString& text);
void LogDebug(const PString& text);
void LogTrace(const PString& text);

// "[hh:mm:ss.mmm] " of the local time.
PString FormatLogTimePrefix();
// The text a log function posts for message under the marker ("" for
// information and error lines).
PString BuildLogText(const PChar* marker, const PString& message);

// Local milliseconds since 1970 for the time prefix; an empty clock restores
// the system's.
typedef std::function<uint64_t()> LogClock;
void SetLogClock(LogClock clock);
