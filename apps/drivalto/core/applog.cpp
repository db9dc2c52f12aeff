/*
 * Turns a log call into one finished text, with a time and marker at the head of its lines, and
 * posts it as a task to the UI run loop. The variadic forms format their arguments first and then
 * join the path that the PString forms take directly. The text is built on the calling thread, so
 * its time is that of the call and not of its display. The replaceable clock is shared by all
 * threads and has its own mutex.
 */
#include "core/applog.h"

#include <cstdarg>
#include <mutex>

#include "core/appcontroller.h"
#include "core/runlooptasks.h"
#include "foundation/ptime.h"

namespace {

const PChar* const kNoMarker = u"";
const PChar* const kDebugMarker = u"\tDEBUG: ";
const PChar* const kTraceMarker = u"TRACE: ";

std::mutex clockMutex;
LogClock logClock;

uint64_t LogNow()
{
    // The clock runs with the mutex held, so a replacement must neither log nor call SetLogClock:
    // either would lock this non-recursive mutex again.
    std::lock_guard<std::mutex> lock(clockMutex);
    return logClock ? logClock() : PTimeGetLocalMs();
}

void PostLogText(const PChar* task, const PChar* marker, const PString& message)
{
    PVariantList list;
    list.AppendCopy(PVariant(BuildLogText(marker, message)));
    PostRunLoopTask(GetUiRunLoop(), task, list);
}

void PostFormatted(const PChar* task, const PChar* marker, const PChar* format, va_list args)
{
    PString message;
    message.FormatV(format, args);
    PostLogText(task, marker, message);
}

}  // namespace

void SetLogClock(LogClock clock)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    logClock = std::move(clock);
}

PString FormatLogTimePrefix()
{
    uint64_t now = LogNow();
    // For 45296789 ms this gives ms 789 and 45296 seconds, hence "[12:34:56.789] ".
    uint32_t ms = static_cast<uint32_t>(now % 1000);
    uint64_t seconds = now / 1000;
    return PString::FromFormat(u"[%02u:%02u:%02u.%03u] ", static_cast<uint32_t>(seconds / 3600 % 24),
                               static_cast<uint32_t>(seconds / 60 % 60), static_cast<uint32_t>(seconds % 60), ms);
}

PString BuildLogText(const PChar* marker, const PString& message)
{
    PString head = FormatLogTimePrefix();
    head += marker;
    PString body = message;
    // Line ends at the end go first, or each would become another line holding only a head.
    body.TrimRight(u"\r\n");
    PString text = head;
    text += body;
    text.ReplaceAll(u"\r", u"");
    PString newlineHead(u"\n");
    newlineHead += head;
    // The head is built once, so all lines of a message show the same time: "a\r\nb\n" becomes
    // head, "a", a line break, head, "b".
    text.ReplaceAll(u"\n", newlineHead.GetText());
    return text;
}

void LogInfo(const PChar* format, ...)
{
    va_list args;
    va_start(args, format);
    PostFormatted(kUiTaskLogInfoString, kNoMarker, format, args);
    va_end(args);
}

// Error lines differ from information lines only in what their callers mean.
void LogError(const PChar* format, ...)
{
    va_list args;
    va_start(args, format);
    PostFormatted(kUiTaskLogInfoString, kNoMarker, format, args);
    va_end(args);
}

void LogDebug(const PChar* format, ...)
{
    va_list args;
    va_start(args, format);
    PostFormatted(kUiTaskLogDebugString, kDebugMarker, format, args);
    va_end(args);
}

void LogTrace(const PChar* format, ...)
{
    va_list args;
    va_start(args, format);
    PostFormatted(kUiTaskLogTraceString, kTraceMarker, format, args);
    va_end(args);
}

void LogInfo(const PString& text)
{
    PostLogText(kUiTaskLogInfoString, kNoMarker, text);
}

void LogError(const PString& text)
{
    PostLogText(kUiTaskLogInfoString, kNoMarker, text);
}

void LogDebug(const PString& text)
{
    PostLogText(kUiTaskLogDebugString, kDebugMarker, text);
}

void LogTrace(const PString& text)
{
    PostLogText(kUiTaskLogTraceString, kTraceMarker, text);
}
