/*
 * Turns a format string and a value into display text without handing the string itself to
 * snprintf. Parse splits it into leading text, at most one conversion and trailing text; when it
 * refuses, the public functions return the string unchanged. For a number, Spec rebuilds a
 * specifier from the checked parts and snprintf sees only that. Texts are cut and padded by hand,
 * and a missing number gets a fixed placeholder. No state is kept between calls.
 */
#include "zephra/zephtextformat.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Bounds width and precision alike. The fixed buffer in ZephFormatNumber is sized on this limit,
// so the two must change together.
constexpr int kLargestField = 64;

enum class ArgClass { Number, Text };

// The parsed format: the literal text before and after the one conversion
// ("%%" already a single percent sign) and the conversion itself.
struct ParsedFormat {
    PString before;
    PString after;
    bool hasConversion = false;
    std::string flags;
    // -1 means not given, which differs from 0: "%.0f" prints no decimals, while "%f" prints six.
    int width = -1;
    int precision = -1;
    char conversion = 0;
};

bool IsDigit(PChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads digits at i into value; false when they make more than the largest
// field (or too many digits to hold).
bool ReadField(const PString& f, int& i, int& value)
{
    value = 0;
    while (i < f.GetLength() && IsDigit(f[i])) {
        value = value * 10 + (f[i] - u'0');
        // Tested after each digit, so value can reach 649 at most and a long run of digits cannot
        // overflow the int.
        if (value > kLargestField)
            return false;
        i++;
    }
    return true;
}

bool Parse(const PString& f, ArgClass argClass, ParsedFormat& out)
{
    int n = f.GetLength();
    for (int i = 0; i < n; i++) {
        PChar c = f[i];
        // Chosen anew for each character, so text goes to after once the conversion is found:
        // "a%db" gives "a" and "b".
        PString& literal = out.hasConversion ? out.after : out.before;
        if (c != u'%') {
            literal += c;
            continue;
        }
        if (++i >= n)
            return false;
        if (f[i] == u'%') {
            literal += u'%';
            continue;
        }
        // A second conversion would have no argument, so the whole string is refused. "%%" is
        // handled above and stays allowed after the conversion.
        if (out.hasConversion)
            return false;
        // A leading 0 is taken here as a flag, so "%05d" gives the flag 0 and the width 5.
        while (i < n && (f[i] == u'-' || f[i] == u'+' || f[i] == u' ' || f[i] == u'#' || f[i] == u'0')) {
            if (out.flags.size() >= 8)
                return false;
            out.flags += static_cast<char>(f[i]);
            i++;
        }
        if (i < n && IsDigit(f[i]) && !ReadField(f, i, out.width))
            return false;
        if (i < n && f[i] == u'.') {
            i++;
            if (!ReadField(f, i, out.precision))
                return false;
        }
        // The count is checked but not stored: ZephFormatNumber supplies the length that matches
        // its own argument, whatever the string had.
        int longs = 0;
        while (i < n && f[i] == u'l') {
            longs++;
            i++;
        }
        if (i >= n)
            return false;
        PChar conv = f[i];
        bool real = conv == u'f' || conv == u'F' || conv == u'e' || conv == u'E' || conv == u'g' || conv == u'G';
        bool whole = conv == u'd' || conv == u'i' || conv == u'u' || conv == u'x' || conv == u'X';
        if (argClass == ArgClass::Number) {
            if (!(real && longs <= 1) && !(whole && longs <= 2))
                return false;
        } else if (conv != u's' || longs != 0) {
            return false;
        }
        out.conversion = static_cast<char>(conv);
        out.hasConversion = true;
    }
    return true;
}

std::string Spec(const ParsedFormat& p, const char* length)
{
    std::string spec = "%" + p.flags;
    if (p.width >= 0)
        spec += std::to_string(p.width);
    if (p.precision >= 0)
        spec += "." + std::to_string(p.precision);
    return spec + length + p.conversion;
}

void AppendAscii(PString& target, const char* text)
{
    for (; *text != 0; text++)
        target += static_cast<PChar>(static_cast<unsigned char>(*text));
}

int64_t RoundToInt64(double number)
{
    // llround has no defined result for NaN or values out of range, so these are settled first. As
    // a double the upper literal is 2^63, hence >=. Halves round away from zero: 2.5 gives 3.
    if (std::isnan(number))
        return 0;
    if (number >= 9223372036854775807.0)
        return INT64_MAX;
    if (number <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(std::llround(number));
}

}  // namespace

PString ZephFormatNumber(const PString& format, double number)
{
    ParsedFormat p;
    if (!Parse(format, ArgClass::Number, p))
        return format;
    PString result = p.before;
    if (p.hasConversion) {
        // Width and precision are at most 64, so no number needs more than
        // the largest double's 309 digits plus the field.
        char buffer[512];
        if (p.conversion == 'f' || p.conversion == 'F' || p.conversion == 'e' || p.conversion == 'E' ||
            p.conversion == 'g' || p.conversion == 'G') {
            std::snprintf(buffer, sizeof buffer, Spec(p, "").c_str(), number);
        } else if (p.conversion == 'd' || p.conversion == 'i') {
            std::snprintf(buffer, sizeof buffer, Spec(p, "ll").c_str(),
                          static_cast<long long>(RoundToInt64(number)));
        } else {
            std::snprintf(buffer, sizeof buffer, Spec(p, "ll").c_str(),
                          static_cast<unsigned long long>(RoundToInt64(number)));
        }
        AppendAscii(result, buffer);
    }
    result += p.after;
    return result;
}

const PChar kZephNoNumberText[] = u"--";

PString ZephFormatMissingNumber(const PString& format)
{
    ParsedFormat p;
    if (!Parse(format, ArgClass::Number, p))
        return format;
    // Flags, width and precision are dropped with the number: "%5.1f km/h" gives "-- km/h".
    PString result = p.before;
    if (p.hasConversion)
        result += kZephNoNumberText;
    result += p.after;
    return result;
}

PString ZephFormatText(const PString& format, const PString& text)
{
    ParsedFormat p;
    if (!Parse(format, ArgClass::Text, p))
        return format;
    PString result = p.before;
    if (p.hasConversion) {
        // Precision cuts the text first, then width pads it: "%-6.3s|" with "abcdef" gives "abc
        // |". Of the flags only '-' has an effect here.
        PString value = p.precision >= 0 && p.precision < text.GetLength() ? text.Left(p.precision) : text;
        int pad = p.width > value.GetLength() ? p.width - value.GetLength() : 0;
        bool left = p.flags.find('-') != std::string::npos;
        if (!left)
            for (int i = 0; i < pad; i++)
                result += u' ';
        result += value;
        if (left)
            for (int i = 0; i < pad; i++)
                result += u' ';
    }
    result += p.after;
    return result;
}
