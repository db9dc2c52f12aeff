#pragma once
// 64-bit integers to and from wide text in radices 2 to 36, floating-point
// comparison in units of the last place, and truncation to a step.
//
// Output buffers must hold 64 digits, a sign and the terminator
// (PNUMBER_BUFFER_SIZE units).

#include <cstdint>

#include "foundation/pstring.h"

constexpr int PNUMBER_BUFFER_SIZE = 66;

// 0 to 9 for '0' to '9', -1 otherwise.
int WCharDigitValue(PChar c);
// Leading white space, one optional sign, then decimal digits up to the first
// non-digit, accumulated without an overflow test (wrapping). No digits: 0.
int64_t WStrToInt64Decimal(const PChar* text);
// The C library's wide string-to-signed-64-bit conversion: white space, sign,
// "0x" for radix 0 or 16, radix 0 picking 8, 10 or 16. Sets errno to ERANGE
// on overflow (clamping) and EINVAL when there is no digit or the radix is
// outside 2 to 36; *end (when given) is then the start of the text, else the
// unit after the last digit.
int64_t WStrToInt64Ex(const PChar* text, const PChar** end, int radix);
int64_t WStrToInt64(const PChar* text, int radix);

// Digits of value, most significant first, 'a' to 'z' for 10 to 35; with
// negative set a '-' and the digits of the negated value. Returns buffer; a
// radix outside 2 to 36 gives an empty text.
PChar* Int64ToWStringEx(uint64_t value, PChar* buffer, int radix, bool negative);
// A sign only in radix 10; other radices print the two's complement.
PChar* Int64ToWString(int64_t value, PChar* buffer, int radix);
PChar* UInt64ToWString(uint64_t value, PChar* buffer, int radix);
PChar* UInt32ToWString(uint32_t value, PChar* buffer, int radix);
// The same as a new string.
PString UInt64ToWString(uint64_t value, int radix);

// True when a and b are at most maxUlps representable doubles apart (+0 and
// -0 are equal).
bool DoubleAlmostEqualUlps(double a, double b, int32_t maxUlps);

// step * (value / step truncated toward zero to a 64-bit integer) + offset.
// A quotient outside the 64-bit range (or not a number) counts as the
// smallest 64-bit integer, as the processor's conversion gives.
double PTruncToStep(double step, double offset, double value);
inline double PTruncateToMultiple(double step, double offset, double value)
{
    return PTruncToStep(step, offset, value);
}

// The value of a digit in radices up to 36 (0-9, then A-Z or a-z), or 36
// for anything that is not a digit.
int PDigitValue(PChar c);
