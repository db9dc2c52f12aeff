#pragma once
// What the ELM driver's source files share for their log lines and reply
// texts. Not part of the driver's interface.

#include <cstring>

#include "foundation/pstring.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiistatuscode.h"

namespace elm32x {

// Lines the user sees go through the translation hook; nothing is
// translated for a line the level drops.
template <class... Args>
void LogUser(const PChar* format, Args... args)
{
    if (ObdiiGetDebugLevel() >= kObdiiLogError)
        ObdiiLogPrint(kObdiiLogError, ObdiiTranslate(format).GetText(), args...);
}

// A driver-level rule of count characters, a line of its own.
void LogRule(PChar character, int count);

inline bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

inline bool Contains(const char* text, const char* part)
{
    return std::strstr(text, part) != nullptr;
}

}  // namespace elm32x
