#pragma once
// The printf-style formatter behind PString::Format and PByteString::Format.
//
// Conventions of the system's format strings: in a wide format "%s" and "%c"
// take a wide text and a wide character, "%S" and "%C" (and "%hs", "%hc") the
// byte forms; in a byte format it is the other way round ("%S" takes a wide
// text). Byte texts met by a wide format are read as UTF-8 and wide texts met
// by a byte format are written as UTF-8. Length modifiers: hh h l ll L q j z t
// and the "I", "I32", "I64" forms. "%n" writes nothing.

#include <cstdarg>
#include <cstddef>

// Formats into out, writing at most limit units (no terminator), and returns
// the number of units the whole output needs.
size_t PFormatWide(char16_t* out, size_t limit, const char16_t* format, va_list args);
size_t PFormatBytes(char* out, size_t limit, const char* format, va_list args);
