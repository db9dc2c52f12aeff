#include "core/applog.h"

#include <cstdarg>

#include "core/appcontroller.h"
#include "core/runlooptasks.h"
#include "foundation/ptime.h"

namespace {

void PostLogText(const PChar* task, const PChar* marker, const PChar* format, va_list args)
{
    PString head = FormatLogTimePrefix();
    head += marker;
    PString message;
    message.FormatV(format, args);
    message.TrimRight(u"\r\n");
    PString text = head;
    text += message;
    text.ReplaceAll(u"\r", u"");
    PString newlineHead(u"\n");
    newlineHead += head;
    text.ReplaceAll(u"\n", newlineHead.GetText());
    PVariantList list;
    list.AppendCopy(PVariant(text));
    PostRunLoopTask(GetUiRunLoop(), task, list);
}

}  // namespace

PString FormatLogTimePrefix()
{
    uint64_t now = PTimeGetLocalMs();
    uint32_t ms = static_cast<uint32_t>(now % 1000);
    uint64_t seconds = now / 1000;
    return PString::FromFormat(u"[%02u:%02u:%02u.%03u] ", static_cast<uint32_t>(seconds / 3600 % 24),
                               static_cast<uint32_t>(seconds / 60 % 60), static_cast<uint32_t>(seconds % 60), ms);
}

void LogInfo(const PChar* format, ...)
{
    va_list args;
    va_start(args, format);
    PostLogText(kUiTaskLogInfoString, u"", format, args);
    va_end(args);
}

void LogError(const PChar* format, ...)
{
    va_list args;
    va_start(args, format);
    PostLogText(kUiTaskLogInfoString, u"", format, args);
    va_end(args);
}

void LogDebug(const PChar* format, ...)
{
    va_list args;
    va_start(args, format);
    PostLogText(kUiTaskLogDebugString, u"\tDEBUG: ", format, args);
    va_end(args);
}

void LogTrace(const PChar* format, ...)
{
    va_list args;
    va_start(args, format);
    PostLogText(kUiTaskLogTraceString, u"TRACE: ", format, args);
    va_end(args);
}
