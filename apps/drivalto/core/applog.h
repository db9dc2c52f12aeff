#pragma once
// The application log: every message becomes one text whose lines each begin
// with the local time of day (and a marker for debug and trace lines) and is
// posted to the UI run loop, where the console collects it. Any thread may
// log; lines logged before the UI run loop exists are lost.

#include "foundation/pstring.h"

void LogInfo(const PChar* format, ...);
void LogError(const PChar* format, ...);
void LogDebug(const PChar* format, ...);
void LogTrace(const PChar* format, ...);
// "[hh:mm:ss.mmm] " of the local time.
PString FormatLogTimePrefix();
