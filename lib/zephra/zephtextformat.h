#pragma once
// A text object's text string used as a printf-style format for its value.
// The string comes from downloaded skin sets, so it is never handed to a
// formatter: it is parsed, and only literal text, "%%" and one conversion of
// the argument's class are accepted:
//   numbers: f, F, e, E, g or G (optionally with "l"), and d, i, u, x or X
//            (optionally with "l" or "ll") with the number rounded to a
//            64-bit integer first, since skins write "%d";
//   texts:   s;
// each with flags from "-+ #0" and a width and a precision of at most 64.
// Any other form ("%n", "%s" for a number, "*", two conversions, other
// length modifiers, a larger width) gives the string unformatted, as a label
// draws it. Only the validated conversion is formatted, on its own.

#include "foundation/pstring.h"

PString ZephFormatNumber(const PString& format, double number);
// The format as ZephFormatNumber would give it, with kZephNoNumberText in
// place of the number: a value that is not there must not read as 0.
PString ZephFormatMissingNumber(const PString& format);
extern const PChar kZephNoNumberText[];  // "--"
PString ZephFormatText(const PString& format, const PString& text);
