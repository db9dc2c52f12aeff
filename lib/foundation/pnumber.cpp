/*
 * Parses and prints integers as PChar text and adds two helpers for doubles. The decimal parser
 * reports no errors and wraps on overflow, while the radix parser sets errno and clamps to the
 * limit. All printing ends in Int64ToWStringEx, which works on unsigned values and takes the sign
 * as a separate argument.
 */
#include "foundation/pnumber.h"

#include <cerrno>
#include <cstring>

namespace {

bool IsSpace(PChar c)
{
    return c == 32 || (c >= 9 && c <= 13);
}


}  // namespace

int PDigitValue(PChar c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    // 36 is not below any permitted radix, so the parser's test digit < radix also stops at the
    // terminator.
    return 36;
}

int WCharDigitValue(PChar c)
{
    return c >= u'0' && c <= u'9' ? c - u'0' : -1;
}

int64_t WStrToInt64Decimal(const PChar* text)
{
    if (!text)
        return 0;
    while (IsSpace(*text))
        ++text;
    bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+')
        ++text;
    uint64_t value = 0;  // unsigned, so that the wrap is defined
    for (int digit; (digit = WCharDigitValue(*text)) >= 0; ++text)
        value = value * 10u + static_cast<uint64_t>(digit);
    if (negative)
        value = 0u - value;
    return static_cast<int64_t>(value);
}

int64_t WStrToInt64Ex(const PChar* text, const PChar** end, int radix)
{
    const PChar* start = text;
    // Puts end back to the very start, before skipped spaces and sign. Success leaves errno alone,
    // so a caller that tests it must clear it first.
    auto fail = [&]() -> int64_t {
        errno = EINVAL;
        if (end)
            *end = start;
        return 0;
    };
    if (!text)
        return fail();
    while (IsSpace(*text))
        ++text;
    bool negative = *text == u'-';
    if (*text == u'-' || *text == u'+')
        ++text;
    if ((radix == 0 || radix == 16) && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        text += 2;
        radix = 16;
    } else if (radix == 0) {
        // The leading 0 is not skipped but read as an octal digit, so a plain "0" still parses.
        radix = text[0] == u'0' ? 8 : 10;
    }
    if (radix < 2 || radix > 36)
        return fail();

    const int64_t limit = negative ? INT64_MIN : INT64_MAX;
    int64_t value = 0;
    bool overflow = false;
    const PChar* digits = text;
    for (int digit; (digit = PDigitValue(*text)) < radix; ++text) {
        // Digits after an overflow are still consumed, so that end lands behind the whole number.
        if (overflow)
            continue;
        if (negative) {
            // Negative numbers are built downwards because INT64_MIN has no positive counterpart.
            // Division truncates toward zero, which makes the bound exact: in radix 10 with value
            // -922337203685477580, a digit 8 gives INT64_MIN, while a digit 9 raises the bound to
            // -922337203685477579 and overflows.
            if (value < (limit + digit) / radix)
                overflow = true;
            else
                value = value * radix - digit;
        } else {
            if (value > (limit - digit) / radix)
                overflow = true;
            else
                value = value * radix + digit;
        }
    }
    if (text == digits)
        return fail();
    if (end)
        *end = text;
    if (overflow) {
        errno = ERANGE;
        return limit;
    }
    return value;
}

int64_t WStrToInt64(const PChar* text, int radix)
{
    return WStrToInt64Ex(text, nullptr, radix);
}

PChar* Int64ToWStringEx(uint64_t value, PChar* buffer, int radix, bool negative)
{
    PChar* out = buffer;
    if (radix < 2 || radix > 36) {
        *out = 0;
        return buffer;
    }
    if (negative) {
        *out++ = u'-';
        // Unsigned negation recovers the magnitude even for INT64_MIN, which becomes 2^63.
        value = 0u - value;
    }
    // Radix 2 needs the most digits, 64 for a full value. They come out lowest first and are
    // copied in reverse; the do loop gives zero its one digit.
    PChar digits[64];
    int n = 0;
    do {
        unsigned digit = static_cast<unsigned>(value % static_cast<unsigned>(radix));
        digits[n++] = static_cast<PChar>(digit < 10 ? u'0' + digit : u'a' + digit - 10);
        value /= static_cast<unsigned>(radix);
    } while (value);
    while (n)
        *out++ = digits[--n];
    *out = 0;
    return buffer;
}

PChar* Int64ToWString(int64_t value, PChar* buffer, int radix)
{
    // Only radix 10 shows a sign; -1 in radix 16 prints as sixteen f's.
    return Int64ToWStringEx(static_cast<uint64_t>(value), buffer, radix, radix == 10 && value < 0);
}

PChar* UInt64ToWString(uint64_t value, PChar* buffer, int radix)
{
    return Int64ToWStringEx(value, buffer, radix, false);
}

PChar* UInt32ToWString(uint32_t value, PChar* buffer, int radix)
{
    return Int64ToWStringEx(value, buffer, radix, false);
}

PString UInt64ToWString(uint64_t value, int radix)
{
    PChar buffer[PNUMBER_BUFFER_SIZE];
    return PString(UInt64ToWString(value, buffer, radix));
}

bool DoubleAlmostEqualUlps(double a, double b, int32_t maxUlps)
{
    // Negative patterns are mirrored so that the integers order like the doubles.
    auto ordered = [](double d) -> int64_t {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        // Both zeros map to 0 and the smallest negative double to -1, so neighbours across zero
        // are one step apart.
        if (static_cast<int64_t>(bits) < 0)
            bits = 0x8000000000000000ull - bits;
        return static_cast<int64_t>(bits);
    };
    int64_t ia = ordered(a);
    int64_t ib = ordered(b);
    // The distance in unsigned arithmetic: it always fits, where a signed
    // difference would wrap for values far apart.
    uint64_t distance = ia >= ib ? static_cast<uint64_t>(ia) - static_cast<uint64_t>(ib)
                                 : static_cast<uint64_t>(ib) - static_cast<uint64_t>(ia);
    return maxUlps >= 0 && distance <= static_cast<uint64_t>(maxUlps);
}

double PTruncToStep(double step, double offset, double value)
{
    double quotient = value / step;
    // Converting NaN or an out-of-range quotient to an integer is undefined, so those keep
    // INT64_MIN. Others truncate toward zero: with step 0.5 and offset 0, 1.7 gives 3.4, then 3,
    // then 1.5, and -1.7 gives -1.5.
    int64_t whole = INT64_MIN;
    if (quotient > -9223372036854775808.0 && quotient < 9223372036854775808.0)
        whole = static_cast<int64_t>(quotient);
    return step * static_cast<double>(whole) + offset;
}
