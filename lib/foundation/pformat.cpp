/*
 * Formats printf-style text into a caller's buffer of 8-bit or 16-bit units, with one template
 * engine serving both widths. The engine walks the format once, collects flags, width, precision
 * and length into a Spec, fetches the matching argument and passes it to an emitter. Output goes
 * through a Sink that stores units up to the limit and counts on beyond it, so the result is the
 * full length needed, even when the text was cut. No terminator is written or counted. Text of the
 * other width is converted between UTF-8 and UTF-16 on the way.
 */
#include "foundation/pformat.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/pstring.h"

namespace {

// Output end of the engine. The count n keeps growing past limit while storing stops, so a limit
// of 0 measures a text without touching out.
template <typename CharT>
struct Sink {
    CharT* out;
    size_t limit;
    size_t n = 0;

    void Put(CharT c)
    {
        if (n < limit)
            out[n] = c;
        ++n;
    }
    void Fill(CharT c, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            Put(c);
    }
    // Copies a whole run at once, cut to the room left: limit 10, n 8 and len 5 store 2 units and
    // move n to 13.
    void PutRun(const CharT* s, size_t len)
    {
        if (n < limit) {
            size_t room = limit - n;
            size_t k = len < room ? len : room;
            std::memcpy(out + n, s, k * sizeof(CharT));
        }
        n += len;
    }
    // Widens byte by byte; the cast through unsigned char keeps values above 127 from turning into
    // sign-extended 16-bit units.
    void PutAscii(const char* s, size_t len)
    {
        for (size_t i = 0; i < len; ++i)
            Put(static_cast<CharT>(static_cast<unsigned char>(s[i])));
    }
};

// One parsed conversion. A precision of -1 means none was given, which differs from 0: for an
// integer of value 0, no precision prints "0" and precision 0 prints no digits.
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;
    enum Length { None, Char, Short, Long, LongLong, Size, PtrDiff, LongDouble, Int32, Int64, Wide } length = None;
};

// Decodes one UTF-8 sequence (bounded by the terminator) and returns the code
// point; advances p. An ill-formed sequence, or one cut by the terminator,
// gives U+FFFD.
uint32_t DecodeUtf8(const unsigned char*& p)
{
    uint32_t cp = 0xFFFD;
    // The result is used in three ways: above 0 it is the bytes used, below 0 the bytes of a bad
    // sequence to skip, and 0 sends p to the terminator. In the last case the reader is then at
    // its end, so the loops over it stop.
    int used = Utf8DecodeOne(reinterpret_cast<const char*>(p), -1, &cp);
    if (used > 0) {
        p += used;
        return cp;
    }
    if (used < 0) {
        p += -used;
    } else {
        while (*p)
            ++p;
    }
    return 0xFFFD;
}

// Units a code point needs in the target encoding.
template <typename CharT>
void EmitCodePoint(Sink<CharT>& sink, uint32_t cp);

// Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
// ten bits give 0xD83D and lower ten 0xDE00. Other values are put as one unit, an unpaired
// surrogate included.
template <>
void EmitCodePoint<char16_t>(Sink<char16_t>& sink, uint32_t cp)
{
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        cp -= 0x10000;
        sink.Put(static_cast<char16_t>(0xD800 + (cp >> 10)));
        sink.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        sink.Put(static_cast<char16_t>(cp));
    }
}

// Writes UTF-8 in one to four bytes, with six bits in each byte after the first. 0x20AC takes the
// three-byte branch and gives E2 82 AC.
template <>
void EmitCodePoint<char>(Sink<char>& sink, uint32_t cp)
{
    if (cp < 0x80) {
        sink.Put(static_cast<char>(cp));
    } else if (cp < 0x800) {
        sink.Put(static_cast<char>(0xC0 | (cp >> 6)));
        sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        sink.Put(static_cast<char>(0xE0 | (cp >> 12)));
        sink.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        sink.Put(static_cast<char>(0xF0 | (cp >> 18)));
        sink.Put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        sink.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        sink.Put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Walks a text of the "other" width in code points. For a wide text the
// surrogate pairs are combined; for a byte text UTF-8 is decoded.
struct CodePointReader {
    const char16_t* wide = nullptr;
    const unsigned char* bytes = nullptr;
    bool AtEnd() const { return wide ? *wide == 0 : *bytes == 0; }
    uint32_t Next()
    {
        if (bytes)
            return DecodeUtf8(bytes);
        uint32_t u = *wide++;
        // Looking at the next unit is within bounds, because after the last character it is the
        // terminator, which fails the range test. A high surrogate without its partner is returned
        // as it stands.
        if (u >= 0xD800 && u <= 0xDBFF && *wide >= 0xDC00 && *wide <= 0xDFFF) {
            uint32_t lo = *wide++;
            return 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        }
        return u;
    }
};

// These counts must agree with what EmitCodePoint puts out for the same code point, since
// EmitOtherWidthText measures with one and writes with the other.
template <typename CharT>
size_t CodePointUnits(uint32_t cp);
template <>
size_t CodePointUnits<char16_t>(uint32_t cp) { return (cp >= 0x10000 && cp <= 0x10FFFF) ? 2 : 1; }
template <>
size_t CodePointUnits<char>(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Called once before and once after the text, and pads in only one of the two calls: before it
// when right-aligned, after it when left is set. Width 8 and length 5 give 3 spaces. The zero flag
// has no effect on text.
template <typename CharT>
void PadTo(Sink<CharT>& sink, const Spec& spec, size_t len, bool beforeText)
{
    if (spec.width > 0 && static_cast<size_t>(spec.width) > len && spec.left != beforeText)
        sink.Fill(static_cast<CharT>(' '), spec.width - len);
}

template <typename CharT>
size_t SameWidthLength(const CharT* s, int precision)
{
    size_t len = 0;
    while (s[len] && (precision < 0 || len < static_cast<size_t>(precision)))
        ++len;
    return len;
}

// Width and precision both count units here, not characters: "%-6.3s" with "abcdef" gives "abc"
// and three spaces.
template <typename CharT>
void EmitSameWidthText(Sink<CharT>& sink, const Spec& spec, const CharT* s)
{
    size_t len = SameWidthLength(s, spec.precision);
    PadTo(sink, spec, len, true);
    sink.PutRun(s, len);
    PadTo(sink, spec, len, false);
}

template <typename CharT>
void EmitOtherWidthText(Sink<CharT>& sink, const Spec& spec, CodePointReader reader)
{
    // Precision limits the output units; a character that does not fit whole
    // is left out.
    size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
    size_t len = 0;
    // First pass, on a copy: the converted length must be known before any padding in front can be
    // written. With precision 4, two characters of 3 bytes each give length 3, because the second
    // would reach 6.
    CodePointReader counter = reader;
    while (!counter.AtEnd()) {
        size_t k = CodePointUnits<CharT>(counter.Next());
        if (len + k > limit)
            break;
        len += k;
    }
    PadTo(sink, spec, len, true);
    size_t done = 0;
    // Second pass: decodes the same characters again and stops at the measured length, so done
    // meets len exactly.
    while (done < len) {
        uint32_t cp = reader.Next();
        EmitCodePoint(sink, cp);
        done += CodePointUnits<CharT>(cp);
    }
    PadTo(sink, spec, len, false);
}

// Stands in for a null text pointer and keeps width and alignment.
template <typename CharT>
void EmitNull(Sink<CharT>& sink, const Spec& spec)
{
    static const CharT kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    Spec s = spec;
    // A precision that would cut the word is dropped, so "%.3s" with null still gives "(null)".
    if (s.precision >= 0 && s.precision < 6)
        s.precision = -1;
    EmitSameWidthText(sink, s, kNull);
}

// Lays out an integer as padding, sign or base prefix, zeros and digits. The sign comes apart from
// the magnitude, so the digit loop works on unsigned values only.
template <typename CharT>
void EmitInteger(Sink<CharT>& sink, const Spec& spec, uint64_t magnitude, bool negative, char conv)
{
    char digits[72];
    int nd = 0;
    unsigned base = 10;
    const char* alphabet = "0123456789abcdef";
    if (conv == 'x' || conv == 'p') {
        base = 16;
    } else if (conv == 'X') {
        base = 16;
        alphabet = "0123456789ABCDEF";
    } else if (conv == 'o') {
        base = 8;
    }
    uint64_t v = magnitude;
    // Digits are collected from the lowest up and written in reverse at the end. Zero yields none,
    // and the zeros below make up for it. A 64-bit value needs at most 22 digits, in octal.
    while (v) {
        digits[nd++] = alphabet[v % base];
        v /= base;
    }
    int precision = spec.precision;
    int zeros = 0;
    if (precision >= 0) {
        // Precision is the least number of digits: 42 with precision 5 gets 3 zeros and prints
        // 00042.
        if (nd < precision)
            zeros = precision - nd;
    } else if (nd == 0) {
        zeros = 1;  // plain "0"
    }
    // The alternative octal form must start with 0: 8 prints as 010. A precision that already
    // added zeros is enough, and the value 0 with precision 0 still prints one 0.
    if (conv == 'o' && spec.alt && zeros == 0 && (nd == 0 || digits[nd - 1] != '0'))
        zeros = 1;

    char prefix[3];
    int np = 0;
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix[np++] = '-';
        else if (spec.plus)
            prefix[np++] = '+';
        else if (spec.space)
            prefix[np++] = ' ';
    } else if ((conv == 'x' || conv == 'X') && spec.alt && magnitude != 0) {
        prefix[np++] = '0';
        prefix[np++] = conv;
    }

    size_t body = np + zeros + nd;
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    // Zero padding counts as more leading zeros, so it lands after the sign: -42 in width 8 has a
    // body of 3, gets 5 zeros and prints -0000042. Left alignment or a given precision turns it
    // off.
    if (spec.zero && !spec.left && precision < 0 && width > body) {
        zeros += static_cast<int>(width - body);
        body = width;
    }
    if (!spec.left && width > body)
        sink.Fill(static_cast<CharT>(' '), width - body);
    for (int i = 0; i < np; ++i)
        sink.Put(static_cast<CharT>(prefix[i]));
    sink.Fill(static_cast<CharT>('0'), zeros);
    while (nd)
        sink.Put(static_cast<CharT>(digits[--nd]));
    if (spec.left && width > body)
        sink.Fill(static_cast<CharT>(' '), width - body);
}

// Leaves floating-point numbers and pointers to the C library by rebuilding the conversion as a
// narrow format. Only one of ld, d and ptr is used, picked by conv and isLongDouble; the caller
// fills the others with dummies.
template <typename CharT>
void EmitViaSnprintf(Sink<CharT>& sink, const Spec& spec, char conv, bool isLongDouble, long double ld, double d, const void* ptr)
{
    char fmt[32];
    int k = 0;
    fmt[k++] = '%';
    if (spec.left)
        fmt[k++] = '-';
    if (spec.plus)
        fmt[k++] = '+';
    if (spec.space)
        fmt[k++] = ' ';
    if (spec.alt)
        fmt[k++] = '#';
    if (spec.zero)
        fmt[k++] = '0';
    // Width and precision go in as arguments, so the format stays short whatever their values.
    // snprintf takes a negative precision as not given, which suits the -1 of Spec.
    fmt[k++] = '*';
    fmt[k++] = '.';
    fmt[k++] = '*';
    if (isLongDouble)
        fmt[k++] = 'L';
    fmt[k++] = conv;
    fmt[k] = 0;

    int precision = spec.precision;
    if (conv == 'p')
        precision = -1;
    char small[256];
    int len;
    if (conv == 'p')
        len = std::snprintf(small, sizeof small, fmt, spec.width, precision, ptr);
    else if (isLongDouble)
        len = std::snprintf(small, sizeof small, fmt, spec.width, precision, ld);
    else
        len = std::snprintf(small, sizeof small, fmt, spec.width, precision, d);
    if (len < 0)
        return;
    // The length leaves out the terminator, so 255 characters still fit and 256 do not.
    if (static_cast<size_t>(len) < sizeof small) {
        sink.PutAscii(small, len);
        return;
    }
    // Long results are formatted again at their exact size plus the terminator: 1e300 with %f
    // takes 308 characters. This works because the value was passed in already fetched; a va_list
    // could not be read twice.
    std::string big(static_cast<size_t>(len) + 1, '\0');
    if (conv == 'p')
        std::snprintf(&big[0], big.size(), fmt, spec.width, precision, ptr);
    else if (isLongDouble)
        std::snprintf(&big[0], big.size(), fmt, spec.width, precision, ld);
    else
        std::snprintf(&big[0], big.size(), fmt, spec.width, precision, d);
    sink.PutAscii(big.data(), len);
}

// Walks the format and pulls arguments from ap in order. Each conversion must fetch exactly the
// type the caller passed, or those after it read the wrong data.
template <typename CharT>
size_t Engine(CharT* out, size_t limit, const CharT* f, va_list* ap)
{
    const bool wideFormat = sizeof(CharT) == 2;
    Sink<CharT> sink{out, limit};
    while (*f) {
        if (*f != '%') {
            // Plain text up to the next percent sign or the end goes out as one run.
            const CharT* run = f;
            while (*f && *f != '%')
                ++f;
            sink.PutRun(run, f - run);
            continue;
        }
        ++f;
        if (*f == '%') {
            sink.Put('%');
            ++f;
            continue;
        }
        Spec spec;
        // Flags may come in any order and may repeat; the first other character ends them, so a 0
        // here is a flag and not part of the width.
        for (;; ++f) {
            if (*f == '-')
                spec.left = true;
            else if (*f == '+')
                spec.plus = true;
            else if (*f == ' ')
                spec.space = true;
            else if (*f == '#')
                spec.alt = true;
            else if (*f == '0')
                spec.zero = true;
            else
                break;
        }
        if (*f == '*') {
            int w = va_arg(*ap, int);
            // A negative width argument means left alignment with its absolute value: -8 acts like
            // the flag "-" and width 8.
            if (w < 0) {
                spec.left = true;
                w = -w;
            }
            spec.width = w;
            ++f;
        } else {
            while (*f >= '0' && *f <= '9')
                spec.width = spec.width * 10 + (*f++ - '0');
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                int p = va_arg(*ap, int);
                // A negative precision argument counts as no precision at all.
                spec.precision = p < 0 ? -1 : p;
                ++f;
            } else {
                // A point without digits means precision 0.
                spec.precision = 0;
                while (*f >= '0' && *f <= '9')
                    spec.precision = spec.precision * 10 + (*f++ - '0');
            }
        }
        switch (*f) {
        case 'h':
            ++f;
            if (*f == 'h') {
                spec.length = Spec::Char;
                ++f;
            } else {
                spec.length = Spec::Short;
            }
            break;
        case 'l':
            ++f;
            if (*f == 'l') {
                spec.length = Spec::LongLong;
                ++f;
            } else {
                spec.length = Spec::Long;
            }
            break;
        case 'q':
        case 'j':
            spec.length = Spec::LongLong;
            ++f;
            break;
        case 'L':
            spec.length = Spec::LongDouble;
            ++f;
            break;
        case 'z':
            spec.length = Spec::Size;
            ++f;
            break;
        case 't':
            spec.length = Spec::PtrDiff;
            ++f;
            break;
        case 'w':
            spec.length = Spec::Wide;
            ++f;
            break;
        case 'I':
            if (f[1] == '6' && f[2] == '4') {
                spec.length = Spec::Int64;
                f += 3;
            } else if (f[1] == '3' && f[2] == '2') {
                spec.length = Spec::Int32;
                f += 3;
            } else {
                spec.length = Spec::Size;
                ++f;
            }
            break;
        default:
            break;
        }
        CharT conv = *f;
        // The format ended inside a conversion: the loop ends and nothing is put out for the
        // unfinished part.
        if (conv == 0)
            break;
        ++f;
        switch (conv) {
        case 'd':
        case 'i': {
            int64_t v;
            // Types smaller than int arrive as int in a variable argument list, so they are
            // fetched as int and then narrowed: 300 with %hhd prints 44.
            switch (spec.length) {
            case Spec::Char: v = static_cast<signed char>(va_arg(*ap, int)); break;
            case Spec::Short: v = static_cast<short>(va_arg(*ap, int)); break;
            case Spec::Long: v = va_arg(*ap, long); break;
            case Spec::LongLong:
            case Spec::LongDouble:
            case Spec::Int64: v = va_arg(*ap, long long); break;
            case Spec::Size:
            case Spec::PtrDiff: v = va_arg(*ap, ptrdiff_t); break;
            case Spec::Int32:
            default: v = va_arg(*ap, int); break;
            }
            // Subtracting in unsigned arithmetic gives the right magnitude for the smallest 64-bit
            // value too, whose negation would overflow as a signed number.
            uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
            EmitInteger(sink, spec, mag, v < 0, 'd');
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t v;
            // Narrowing to the unsigned type drops the upper bits: -1 with %hhu prints 255.
            switch (spec.length) {
            case Spec::Char: v = static_cast<unsigned char>(va_arg(*ap, unsigned)); break;
            case Spec::Short: v = static_cast<unsigned short>(va_arg(*ap, unsigned)); break;
            case Spec::Long: v = va_arg(*ap, unsigned long); break;
            case Spec::LongLong:
            case Spec::LongDouble:
            case Spec::Int64: v = va_arg(*ap, unsigned long long); break;
            case Spec::Size:
            case Spec::PtrDiff: v = va_arg(*ap, size_t); break;
            case Spec::Int32:
            default: v = va_arg(*ap, unsigned); break;
            }
            EmitInteger(sink, spec, v, false, static_cast<char>(conv));
            break;
        }
        case 'c':
        case 'C': {
            int v = va_arg(*ap, int);
            // Same-width character unless the conversion asks for the other.
            bool other = conv == 'C';
            // The prefix h asks for a byte character and l or w for a 16-bit one, whatever the
            // format's own width. They override the capital letter, which by itself means the
            // width the format does not have.
            if (spec.length == Spec::Short)
                other = wideFormat;
            else if (spec.length == Spec::Long || spec.length == Spec::Wide)
                other = !wideFormat;
            PadTo(sink, spec, 1, true);
            if (!other) {
                sink.Put(static_cast<CharT>(v));
            } else if (wideFormat) {
                sink.Put(static_cast<CharT>(static_cast<unsigned char>(v)));  // a byte alone: its Latin-1 value
            } else {
                // One 16-bit unit becomes one to three UTF-8 bytes; a pair cannot be passed
                // through a single %c.
                EmitCodePoint(sink, static_cast<uint32_t>(static_cast<char16_t>(v)));
            }
            PadTo(sink, spec, 1, false);
            break;
        }
        case 's':
        case 'S': {
            // The same choice as for characters, made before the argument is fetched because it
            // decides the pointer type.
            bool other = conv == 'S';
            if (spec.length == Spec::Short)
                other = wideFormat;
            else if (spec.length == Spec::Long || spec.length == Spec::Wide)
                other = !wideFormat;
            if (!other) {
                const CharT* s = va_arg(*ap, const CharT*);
                if (!s)
                    EmitNull(sink, spec);
                else
                    EmitSameWidthText(sink, spec, s);
            } else {
                CodePointReader reader;
                if (wideFormat) {
                    const char* s = va_arg(*ap, const char*);
                    if (!s) {
                        // Leaves the conversion early, since the reader must not be given a null
                        // pointer. The argument has already been consumed, so the next conversion
                        // stays in step.
                        EmitNull(sink, spec);
                        break;
                    }
                    reader.bytes = reinterpret_cast<const unsigned char*>(s);
                } else {
                    const char16_t* s = va_arg(*ap, const char16_t*);
                    if (!s) {
                        EmitNull(sink, spec);
                        break;
                    }
                    reader.wide = s;
                }
                EmitOtherWidthText(sink, spec, reader);
            }
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // A float argument arrives as double, so only the L prefix changes the type to fetch.
            if (spec.length == Spec::LongDouble)
                EmitViaSnprintf(sink, spec, static_cast<char>(conv), true, va_arg(*ap, long double), 0.0, nullptr);
            else
                EmitViaSnprintf(sink, spec, static_cast<char>(conv), false, 0.0L, va_arg(*ap, double), nullptr);
            break;
        case 'p':
            EmitViaSnprintf(sink, spec, 'p', false, 0.0L, 0.0, va_arg(*ap, const void*));
            break;
        case 'n':
            (void)va_arg(*ap, void*);  // never written: a format must not write memory
            break;
        default:
            // An unknown letter is put out without its percent sign and takes no argument of its
            // own: "%y" gives "y". Arguments used by a star before it stay consumed.
            sink.Put(conv);
            break;
        }
    }
    return sink.n;
}

}  // namespace

size_t PFormatWide(char16_t* out, size_t limit, const char16_t* format, va_list args)
{
    va_list ap;
    // Working on a copy leaves the caller's list where it was, so the caller can measure first and
    // format again with the same args. The copy is also a true local va_list, whose address can be
    // passed; a parameter may have decayed to a pointer on platforms where the type is an array.
    va_copy(ap, args);
    size_t n = Engine<char16_t>(out, limit, format, &ap);
    va_end(ap);
    return n;
}

size_t PFormatBytes(char* out, size_t limit, const char* format, va_list args)
{
    va_list ap;
    va_copy(ap, args);
    // The result can exceed limit. A caller must compare the two before taking n as the number of
    // bytes stored, and add any terminator itself.
    size_t n = Engine<char>(out, limit, format, &ap);
    va_end(ap);
    return n;
}
