// Text conversions between UTF-16, UTF-8, ISO-8859-1 and the ANSI code page
// (Windows-1252), declared in pstring.h.

#include <cstring>

#include "foundation/pstring.h"

namespace {

// Windows-1252 bytes 0x80-0x9F; the five bytes the code page leaves undefined
// map to the C1 control of the same value, as the platform's converter does.
const PChar kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

PChar AnsiToUnit(unsigned char b)
{
    return (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : static_cast<PChar>(b);
}

// The byte for one UTF-16 unit in Windows-1252, or -1 when it has none.
int UnitToAnsi(uint32_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<int>(u);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == u)
            return 0x80 + i;
    return -1;
}

int BoundedLength(const char* bytes, int n)
{
    int len = 0;
    while ((n < 0 || len < n) && bytes[len])
        ++len;
    return len;
}

int BoundedLength(const PChar* wide, int n)
{
    int len = 0;
    while ((n < 0 || len < n) && wide[len])
        ++len;
    return len;
}

// A code point as one unit or a surrogate pair; values beyond Unicode keep
// their low 16 bits.
inline void AppendUtf16(PString& out, uint32_t cp)
{
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        cp -= 0x10000;
        out.Append(static_cast<PChar>(0xD800 + (cp >> 10)));
        out.Append(static_cast<PChar>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.Append(static_cast<PChar>(cp));
    }
}

inline void AppendUtf8(PByteString& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.Append(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.Append(static_cast<char>(0xC0 | (cp >> 6)));
        out.Append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.Append(static_cast<char>(0xE0 | (cp >> 12)));
        out.Append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.Append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.Append(static_cast<char>(0xF0 | (cp >> 18)));
        out.Append(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.Append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.Append(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reads UTF-8 one character at a time; an ill-formed sequence reads as
// U+FFFD. The older form of a character beyond U+FFFF, two 3-byte surrogate
// sequences, yields the two surrogate units one after the other.
class Utf8Reader {
public:
    Utf8Reader(const char* text, int n) : m_P(text), m_Left(n) {}

    bool Next(uint32_t& cp)
    {
        int used = Utf8DecodeOne(m_P, m_Left, &cp);
        if (used == 0)
            return false;
        if (used < 0) {
            used = -used;
            cp = 0xFFFD;
        }
        m_P += used;
        if (m_Left > 0)
            m_Left -= used;
        return true;
    }

private:
    const char* m_P;
    int m_Left;
};

}  // namespace

int Utf8DecodeOne(const char* text, int available, uint32_t* cp)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    if (available == 0 || !p || p[0] == 0)
        return 0;
    unsigned lead = p[0];
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    // The range of the second byte depends on the lead byte; it is what
    // rules out overlong forms and values beyond U+10FFFF. The surrogates
    // (ED A0 to ED BF) stay readable for the older 3+3 form.
    int length;
    unsigned low = 0x80, high = 0xBF;
    uint32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return -1;  // a continuation byte, C0, C1 or F5 to FF
    }
    for (int i = 1; i < length; ++i) {
        if ((available >= 0 && i >= available) || p[i] == 0)
            return 0;
        unsigned b = p[i];
        if (b < low || b > high)
            return -i;
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (b & 0x3F);
    }
    *cp = value;
    return length;
}

void WideToUtf8N(const PChar* wide, PByteString& out, int n)
{
    out.Clear();
    if (!wide || !*wide || n == 0)
        return;
    int len = BoundedLength(wide, n);
    out.ResetCapacity(len * 125 / 100);
    for (int i = 0; i < len; ++i) {
        uint32_t u = wide[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < len && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, u);
    }
}

void Latin1ToUtf8N(const char* bytes, PByteString& out, int n)
{
    out.Clear();
    if (!bytes || !*bytes || n == 0)
        return;
    int len = BoundedLength(bytes, n);
    for (int i = 0; i < len; ++i)
        AppendUtf8(out, static_cast<unsigned char>(bytes[i]));
}

void AnsiToUtf8N(const char* bytes, PByteString& out, int n)
{
    out.Clear();
    if (!bytes || !*bytes || n == 0)
        return;
    int len = BoundedLength(bytes, n);
    out.ResetCapacity(len * 2);
    for (int i = 0; i < len; ++i)
        AppendUtf8(out, AnsiToUnit(static_cast<unsigned char>(bytes[i])));
}

void Utf8ToWideN(const char* utf8, PString& out, int n)
{
    out.Clear();
    if (!utf8 || !*utf8 || n == 0)
        return;
    out.ResetCapacity(BoundedLength(utf8, n) * 2);
    Utf8Reader reader(utf8, n);
    uint32_t cp;
    while (reader.Next(cp))
        AppendUtf16(out, cp);
}

void Utf8ToAnsiN(const char* utf8, PByteString& out, int n)
{
    out.Clear();
    if (!utf8 || !*utf8 || n == 0)
        return;
    Utf8Reader reader(utf8, n);
    uint32_t cp;
    while (reader.Next(cp)) {
        int b = UnitToAnsi(cp);
        if (b > 0)
            out.Append(static_cast<char>(b));
    }
}

void Utf8ToLatin1N(const char* utf8, PByteString& out, int n)
{
    out.Clear();
    if (!utf8 || !*utf8 || n == 0)
        return;
    Utf8Reader reader(utf8, n);
    uint32_t cp;
    while (reader.Next(cp))
        out.Append(static_cast<char>(cp & 0xFF));
}

void Latin1ToWideN(const char* bytes, PString& out, int n)
{
    out.Clear();
    if (!bytes || !*bytes || n == 0)
        return;
    int len = BoundedLength(bytes, n);
    out.Reserve(len + 1);
    for (int i = 0; i < len; ++i)
        out.Append(static_cast<PChar>(static_cast<unsigned char>(bytes[i])));
}

void AppendWchars(PString& out, const wchar_t* text, size_t length)
{
    out.Reserve(out.GetLength() + static_cast<int>(length) + 1);
    for (size_t i = 0; i < length; ++i)
        AppendUtf16(out, static_cast<uint32_t>(text[i]));
}

void WideToUtf8(const PChar* wide, PByteString& out)
{
    WideToUtf8N(wide, out, -1);
}

void Utf8ToWide(const char* utf8, PString& out)
{
    Utf8ToWideN(utf8, out, -1);
}

PByteString WideToUtf8String(const PChar* wide)
{
    PByteString out;
    WideToUtf8N(wide, out, -1);
    return out;
}

PString Utf8ToWideString(const char* utf8)
{
    PString out;
    Utf8ToWideN(utf8, out, -1);
    return out;
}

PString Latin1ToWideString(const char* bytes)
{
    PString out;
    Latin1ToWideN(bytes, out, -1);
    return out;
}

PString ToPString(const PChar* wide)
{
    return PString(wide);
}
