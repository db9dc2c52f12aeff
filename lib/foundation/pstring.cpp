#include "foundation/pstring.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <new>
#include <string>
#include <type_traits>

#include "foundation/pformat.h"

namespace {

PChar g_EmptyWide[1] = {0};
char g_EmptyBytes[1] = {0};

template <class CharT>
struct Traits;

template <>
struct Traits<PChar> {
    static PChar* Empty() { return g_EmptyWide; }
    static PChar Lower(PChar c) { return PCharToLower(c); }
    static PChar Upper(PChar c) { return PCharToUpper(c); }
    static size_t Format(PChar* out, size_t limit, const PChar* f, va_list a) { return PFormatWide(out, limit, f, a); }
};

template <>
struct Traits<char> {
    static char* Empty() { return g_EmptyBytes; }
    // Byte texts fold ASCII only: their encoding is not known here.
    static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
    static char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
    static size_t Format(char* out, size_t limit, const char* f, va_list a) { return PFormatBytes(out, limit, f, a); }
};

template <class CharT>
bool Overlaps(const CharT* p, const CharT* buffer, int capacity)
{
    return p >= buffer && p < buffer + capacity;
}

template <class CharT>
int IndexOf(const CharT* text, int length, int start, const CharT* sub, int subLength)
{
    if (subLength == 0)
        return start <= length ? start : -1;
    const CharT first = sub[0];
    for (int i = start; i + subLength <= length; ++i) {
        if (text[i] == first && std::memcmp(text + i + 1, sub + 1, (subLength - 1) * sizeof(CharT)) == 0)
            return i;
    }
    return -1;
}

// Copies the leading ASCII of a text into a byte buffer for the C runtime's
// number parsers; a number never contains anything else.
template <class CharT>
const char* NumberPrefix(const CharT* text, int length, char* small, size_t smallSize, std::string* big)
{
    size_t n = 0;
    while (static_cast<int>(n) < length) {
        unsigned u = static_cast<unsigned>(static_cast<typename std::make_unsigned<CharT>::type>(text[n]));
        if (u == 0 || u >= 0x80)
            break;
        ++n;
    }
    char* out = small;
    if (n + 1 > smallSize) {
        big->resize(n + 1);
        out = &(*big)[0];
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(text[i]);
    out[n] = 0;
    return out;
}

locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

template <class CharT>
uint32_t ParseUnsigned(const CharT* text, int length, int radix)
{
    char small[64];
    std::string big;
    const char* s = NumberPrefix(text, length, small, sizeof small, &big);
    errno = 0;
    // Parsed wide, then narrowed the way a 32-bit strtoul answers: a negative
    // number wraps, anything out of range gives the largest value.
    const char* p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = *p == '-';
    unsigned long long v = std::strtoull(s, nullptr, radix);
    if (errno == ERANGE)
        return UINT32_MAX;
    unsigned long long magnitude = negative ? 0ULL - v : v;
    if (magnitude > UINT32_MAX)
        return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

template <class CharT>
long long ParseSigned(const CharT* text, int length, int radix)
{
    char small[64];
    std::string big;
    const char* s = NumberPrefix(text, length, small, sizeof small, &big);
    long long v = std::strtoll(s, nullptr, radix);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return v;
}

template <class CharT>
double ParseDouble(const CharT* text, int length)
{
    char small[128];
    std::string big;
    const char* s = NumberPrefix(text, length, small, sizeof small, &big);
    return strtod_l(s, nullptr, CLocale());
}

// Scratch space for formatting: the output is produced here first so that
// arguments pointing into the target string stay valid.
template <class CharT>
struct FormatScratch {
    CharT* data = nullptr;
    size_t size = 0;
    ~FormatScratch() { std::free(data); }
    void Ensure(size_t n)
    {
        if (n <= size)
            return;
        void* p = std::realloc(data, n * sizeof(CharT));
        if (!p)
            throw std::bad_alloc();
        data = static_cast<CharT*>(p);
        size = n;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// PStringCore

template <class Derived, class CharT>
CharT* PStringCore<Derived, CharT>::SharedEmpty()
{
    return Traits<CharT>::Empty();
}

template <class Derived, class CharT>
int PStringCore<Derived, CharT>::TextLength(const CharT* text)
{
    if (!text)
        return 0;
    const CharT* p = text;
    while (*p)
        ++p;
    return static_cast<int>(p - text);
}

template <class Derived, class CharT>
void PStringCore<Derived, CharT>::Init(int n)
{
    m_Buffer = SharedEmpty();
    m_Capacity = 0;
    m_Length = 0;
    m_GrowBy = 0;
    if (n > 0) {
        Allocate(n + kAllocSlack);
        m_Buffer[0] = 0;
    }
}

template <class Derived, class CharT>
void PStringCore<Derived, CharT>::Allocate(int n)
{
    if (n < 1)
        n = 1;
    void* p = std::malloc(static_cast<size_t>(n) * sizeof(CharT));
    if (!p)
        throw std::bad_alloc();
    if (!IsSharedEmpty())
        std::free(m_Buffer);
    m_Buffer = static_cast<CharT*>(p);
    m_Capacity = n;
}

template <class Derived, class CharT>
void PStringCore<Derived, CharT>::Grow(int n)
{
    long long wanted = static_cast<long long>(n) + m_GrowBy + kAllocSlack;
    if (wanted > INT32_MAX || n < 0)
        throw std::bad_alloc();
    int capacity = static_cast<int>(wanted);
    if (IsSharedEmpty()) {
        void* p = std::malloc(static_cast<size_t>(capacity) * sizeof(CharT));
        if (!p)
            throw std::bad_alloc();
        m_Buffer = static_cast<CharT*>(p);
        m_Buffer[0] = 0;
        m_Length = 0;
    } else {
        void* p = std::realloc(m_Buffer, static_cast<size_t>(capacity) * sizeof(CharT));
        if (!p)
            throw std::bad_alloc();
        m_Buffer = static_cast<CharT*>(p);
    }
    m_Capacity = capacity;
}

template <class Derived, class CharT>
PStringCore<Derived, CharT>::PStringCore(const CharT* text, int n)
{
    Init(0);
    if (text && n > 0) {
        Init(n + 1);
        std::memcpy(m_Buffer, text, n * sizeof(CharT));
        m_Buffer[n] = 0;
        m_Length = n;
    }
}

template <class Derived, class CharT>
PStringCore<Derived, CharT>::PStringCore(PStringCore&& other) noexcept
{
    m_Buffer = other.m_Buffer;
    m_Capacity = other.m_Capacity;
    m_Length = other.m_Length;
    m_GrowBy = other.m_GrowBy;
    other.m_Buffer = SharedEmpty();
    other.m_Capacity = 0;
    other.m_Length = 0;
}

template <class Derived, class CharT>
void PStringCore<Derived, CharT>::MoveFrom(PStringCore& other) noexcept
{
    if (this == &other)
        return;
    if (!IsSharedEmpty())
        std::free(m_Buffer);
    m_Buffer = other.m_Buffer;
    m_Capacity = other.m_Capacity;
    m_Length = other.m_Length;
    m_GrowBy = other.m_GrowBy;
    other.m_Buffer = SharedEmpty();
    other.m_Capacity = 0;
    other.m_Length = 0;
}

template <class Derived, class CharT>
PStringCore<Derived, CharT>::~PStringCore()
{
    if (!IsSharedEmpty())
        std::free(m_Buffer);
    m_Buffer = nullptr;
    m_Capacity = 0;
    m_Length = 0;
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::SetChars(const CharT* units, int n)
{
    if (n > 0)
        std::memmove(m_Buffer, units, n * sizeof(CharT));
    if (n > 0 || m_Capacity > 0)
        m_Buffer[n] = 0;
    m_Length = n;
    return Self();
}

template <class Derived, class CharT>
void PStringCore<Derived, CharT>::ResetCapacity(int n)
{
    if (n < 1)
        n = 1;
    if (!IsSharedEmpty())
        std::free(m_Buffer);
    m_Buffer = SharedEmpty();
    m_Capacity = 0;
    m_Length = 0;
    Allocate(n);
    m_Buffer[0] = 0;
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::Assign(const Derived& other)
{
    if (&other == this)
        return Self();
    return Assign(other.m_Buffer);
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::Assign(const CharT* text)
{
    int n = TextLength(text);
    if (text == m_Buffer)
        return Self();
    if (n == 0 && IsSharedEmpty())
        return Self();
    if (n + 1 > m_Capacity && Overlaps(text, m_Buffer, m_Capacity)) {
        Derived copy(text, n);
        return Assign(copy.m_Buffer);
    }
    Reserve(n + 1);
    return SetChars(text, n);
}

template <class Derived, class CharT>
void PStringCore<Derived, CharT>::Clear()
{
    m_Length = 0;
    if (m_Capacity > 0)
        m_Buffer[0] = 0;
}

template <class Derived, class CharT>
bool PStringCore<Derived, CharT>::IsEqual(const CharT* text) const
{
    return Compare(text) == 0;
}

template <class Derived, class CharT>
bool PStringCore<Derived, CharT>::IsEqual(const Derived& other) const
{
    return m_Length == other.m_Length && std::memcmp(m_Buffer, other.m_Buffer, m_Length * sizeof(CharT)) == 0;
}

template <class Derived, class CharT>
int PStringCore<Derived, CharT>::Compare(const CharT* text) const
{
    typedef typename std::make_unsigned<CharT>::type U;
    const CharT* a = m_Buffer;
    const CharT* b = text ? text : SharedEmpty();
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    U ua = static_cast<U>(*a), ub = static_cast<U>(*b);
    return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

template <class Derived, class CharT>
int PStringCore<Derived, CharT>::CompareNoCase(const CharT* text) const
{
    typedef typename std::make_unsigned<CharT>::type U;
    const CharT* a = m_Buffer;
    const CharT* b = text ? text : SharedEmpty();
    for (;; ++a, ++b) {
        U ua = static_cast<U>(Traits<CharT>::Lower(*a));
        U ub = static_cast<U>(Traits<CharT>::Lower(*b));
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (ua == 0)
            return 0;
    }
}

template <class Derived, class CharT>
int PStringCore<Derived, CharT>::Find(const CharT* sub) const
{
    return IndexOf(m_Buffer, m_Length, 0, sub ? sub : SharedEmpty(), TextLength(sub));
}

template <class Derived, class CharT>
int PStringCore<Derived, CharT>::FindChar(CharT c) const
{
    for (int i = 0; i < m_Length; ++i)
        if (m_Buffer[i] == c)
            return i;
    return -1;
}

template <class Derived, class CharT>
int PStringCore<Derived, CharT>::CountOccurrences(int start, const CharT* sub) const
{
    int subLength = TextLength(sub);
    if (subLength == 0 || start < 0)
        return 0;
    int count = 0;
    int i = start;
    while ((i = IndexOf(m_Buffer, m_Length, i, sub, subLength)) >= 0) {
        ++count;
        i += subLength;
    }
    return count;
}

template <class Derived, class CharT>
Derived PStringCore<Derived, CharT>::Mid(int start, int count) const
{
    if (start < 0)
        start = 0;
    if (start >= m_Length || count <= 0)
        return Derived();
    if (count > m_Length - start)
        count = m_Length - start;
    return Derived(m_Buffer + start, count);
}

template <class Derived, class CharT>
Derived PStringCore<Derived, CharT>::TextBeforeChar(CharT c) const
{
    int i = FindChar(c);
    return i < 0 ? Self() : Derived(m_Buffer, i);
}

template <class Derived, class CharT>
Derived PStringCore<Derived, CharT>::TextBefore(const CharT* sub) const
{
    int i = Find(sub);
    return i < 0 ? Self() : Derived(m_Buffer, i);
}

template <class Derived, class CharT>
Derived PStringCore<Derived, CharT>::TextAfterChar(CharT c) const
{
    int i = FindChar(c);
    return i < 0 ? Derived() : Derived(m_Buffer + i + 1, m_Length - i - 1);
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::MakeUpper()
{
    for (int i = 0; i < m_Length; ++i)
        m_Buffer[i] = Traits<CharT>::Upper(m_Buffer[i]);
    return Self();
}

template <class Derived, class CharT>
void PStringCore<Derived, CharT>::InsertUnits(int index, const CharT* units, int n)
{
    if (n <= 0 || index < 0 || index > m_Length)
        return;
    if (Overlaps(units, m_Buffer, m_Capacity)) {
        Derived copy(units, n);
        InsertUnits(index, copy.m_Buffer, n);
        return;
    }
    Reserve(m_Length + n + 1);
    std::memmove(m_Buffer + index + n, m_Buffer + index, (m_Length - index) * sizeof(CharT));
    std::memcpy(m_Buffer + index, units, n * sizeof(CharT));
    m_Length += n;
    m_Buffer[m_Length] = 0;
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::Prepend(const CharT* text)
{
    InsertUnits(0, text, TextLength(text));
    return Self();
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::Prepend(CharT c)
{
    InsertUnits(0, &c, 1);
    return Self();
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::Append(const CharT* text)
{
    return Append(text, TextLength(text));
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::Append(const CharT* units, int count)
{
    if (units && count > 0)
        InsertUnits(m_Length, units, count);
    return Self();
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::Remove(int index, int count)
{
    if (index < 0 || index > m_Length || count <= 0)
        return Self();
    if (count > m_Length - index)
        count = m_Length - index;
    if (count == 0)
        return Self();
    std::memmove(m_Buffer + index, m_Buffer + index + count, (m_Length - index - count) * sizeof(CharT));
    m_Length -= count;
    m_Buffer[m_Length] = 0;
    return Self();
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::ReplaceAllFrom(int start, const CharT* oldText, const CharT* newText)
{
    int oldLength = TextLength(oldText);
    if (start < 0 || start >= m_Length || oldLength == 0)
        return Self();
    int newLength = TextLength(newText);
    int count = CountOccurrences(start, oldText);
    if (count == 0)
        return Self();
    // The texts may point into this string; the copy keeps them readable.
    Derived copy(m_Buffer, m_Length);
    Derived oldCopy(oldText, oldLength);
    Derived newCopy(newText, newLength);
    long long total = static_cast<long long>(m_Length) + static_cast<long long>(count) * (newLength - oldLength);
    if (total > INT32_MAX - 1)
        throw std::bad_alloc();
    Reserve(static_cast<int>(total) + 1);
    int out = start;
    int in = start;
    int hit;
    while ((hit = IndexOf(copy.m_Buffer, copy.m_Length, in, oldCopy.m_Buffer, oldLength)) >= 0) {
        std::memcpy(m_Buffer + out, copy.m_Buffer + in, (hit - in) * sizeof(CharT));
        out += hit - in;
        if (newLength)
            std::memcpy(m_Buffer + out, newCopy.m_Buffer, newLength * sizeof(CharT));
        out += newLength;
        in = hit + oldLength;
    }
    std::memcpy(m_Buffer + out, copy.m_Buffer + in, (copy.m_Length - in) * sizeof(CharT));
    out += copy.m_Length - in;
    m_Buffer[out] = 0;
    m_Length = out;
    return Self();
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::Format(const CharT* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return Self();
}

template <class Derived, class CharT>
Derived PStringCore<Derived, CharT>::FromFormat(const CharT* format, ...)
{
    Derived s;
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
    return s;
}

template <class Derived, class CharT>
Derived& PStringCore<Derived, CharT>::FormatV(const CharT* format, va_list args)
{
    static thread_local FormatScratch<CharT> scratch;
    if (!format)
        format = SharedEmpty();
    scratch.Ensure(512);
    size_t n = Traits<CharT>::Format(scratch.data, scratch.size, format, args);
    if (n > scratch.size) {
        scratch.Ensure(n);
        Traits<CharT>::Format(scratch.data, scratch.size, format, args);
    }
    if (n > static_cast<size_t>(INT32_MAX / 4))
        throw std::bad_alloc();
    // The storage grows as the bounded-formatter retry does: start from the
    // current length + format length + 33 and double until the output fits.
    long long size = static_cast<long long>(m_Length) + TextLength(format) + kFormatSlack + 1;
    while (!(static_cast<long long>(n) < size))
        size *= 2;
    Reserve(static_cast<int>(size) + 1);
    std::memcpy(m_Buffer, scratch.data, n * sizeof(CharT));
    m_Buffer[n] = 0;
    m_Length = static_cast<int>(n);
    return Self();
}

template <class Derived, class CharT>
uint32_t PStringCore<Derived, CharT>::ToUnsigned(int radix) const
{
    return ParseUnsigned(m_Buffer, m_Length, radix);
}

template <class Derived, class CharT>
double PStringCore<Derived, CharT>::ToDouble() const
{
    return ParseDouble(m_Buffer, m_Length);
}

template class PStringCore<PString, PChar>;
template class PStringCore<PByteString, char>;

// ---------------------------------------------------------------------------
// PString

PString& PString::operator=(PString&& other) noexcept
{
    MoveFrom(other);
    return *this;
}

int PString::FindAnyOf(const PChar* set) const
{
    if (!set || !*set)
        return -1;
    for (int i = 0; i < m_Length; ++i)
        for (const PChar* s = set; *s; ++s)
            if (m_Buffer[i] == *s)
                return i;
    return -1;
}

int PString::FindLast(const PChar* sub) const
{
    int subLength = TextLength(sub);
    if (subLength == 0)
        return -1;
    int last = -1;
    int i = 0;
    while ((i = IndexOf(m_Buffer, m_Length, i, sub, subLength)) >= 0) {
        last = i;
        i += subLength;
    }
    return last;
}

int PString::FindLastChar(PChar c) const
{
    for (int i = m_Length - 1; i >= 0; --i)
        if (m_Buffer[i] == c)
            return i;
    return -1;
}

bool PString::StartsWith(const PChar* sub) const
{
    int n = TextLength(sub);
    return n > 0 && n <= m_Length && std::memcmp(m_Buffer, sub, n * sizeof(PChar)) == 0;
}

bool PString::EndsWith(const PChar* sub) const
{
    int n = TextLength(sub);
    return n > 0 && n <= m_Length && std::memcmp(m_Buffer + m_Length - n, sub, n * sizeof(PChar)) == 0;
}

PString PString::Left(int n) const
{
    if (n <= 0)
        return PString();
    return PString(m_Buffer, n < m_Length ? n : m_Length);
}

PString PString::TextBeforeLastChar(PChar c) const
{
    int i = FindLastChar(c);
    return i <= 0 ? PString() : PString(m_Buffer, i);
}

PString PString::TextBeforeLast(const PChar* sub) const
{
    int i = FindLast(sub);
    return i <= 0 ? PString() : PString(m_Buffer, i);
}

PString PString::TextAfter(const PChar* sub) const
{
    int i = Find(sub);
    if (i < 0)
        return PString();
    int after = i + TextLength(sub);
    return PString(m_Buffer + after, m_Length - after);
}

PString PString::TextAfterLastChar(PChar c) const
{
    int i = FindLastChar(c);
    return i < 0 ? *this : PString(m_Buffer + i + 1, m_Length - i - 1);
}

static bool InSet(PChar c, const PChar* set)
{
    for (; set && *set; ++set)
        if (*set == c)
            return true;
    return false;
}

PString& PString::TrimLeft(const PChar* set)
{
    int i = 0;
    while (i < m_Length && InSet(m_Buffer[i], set))
        ++i;
    return static_cast<PString&>(Remove(0, i));
}

PString& PString::TrimRight(const PChar* set)
{
    int n = m_Length;
    while (n > 0 && InSet(m_Buffer[n - 1], set))
        --n;
    if (n < m_Length) {
        m_Length = n;
        m_Buffer[n] = 0;
    }
    return *this;
}

PString& PString::MakeLower()
{
    for (int i = 0; i < m_Length; ++i)
        m_Buffer[i] = PCharToLower(m_Buffer[i]);
    return *this;
}

PString& PString::Insert(int index, const PChar* text)
{
    InsertUnits(index, text, TextLength(text));
    return *this;
}

PString& PString::RemoveLast(int n)
{
    if (n <= 0)
        return *this;
    if (n > m_Length)
        n = m_Length;
    return Remove(m_Length - n, n);
}

PString& PString::SetUnsigned(uint32_t value)
{
    PChar digits[12];
    int nd = 0;
    do {
        digits[nd++] = static_cast<PChar>(u'0' + value % 10);
        value /= 10;
    } while (value);
    Reserve(20);
    for (int i = 0; i < nd; ++i)
        m_Buffer[i] = digits[nd - 1 - i];
    m_Buffer[nd] = 0;
    m_Length = nd;
    return *this;
}

int PString::ToInt() const
{
    return static_cast<int>(ParseSigned(m_Buffer, m_Length, 10));
}

int32_t PString::ToLong(int radix) const
{
    return static_cast<int32_t>(ParseSigned(m_Buffer, m_Length, radix));
}

PString& operator<<(PString& s, const PChar* text)
{
    return s.Append(text);
}

PString& operator<<(PString& s, const PString& text)
{
    return s.Append(text);
}

PString& operator<<(PString& s, PChar c)
{
    return s.Append(c);
}

PString operator+(const PString& a, const PString& b)
{
    PString r(a);
    r.Append(b);
    return r;
}

PString operator+(const PString& a, const PChar* b)
{
    PString r(a);
    r.Append(b);
    return r;
}

PChar PCharToLower(PChar c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<PChar>(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    wint_t r = std::towlower(static_cast<wint_t>(c));
    return r <= 0xFFFF ? static_cast<PChar>(r) : c;
}

PChar PCharToUpper(PChar c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<PChar>(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    wint_t r = std::towupper(static_cast<wint_t>(c));
    return r <= 0xFFFF ? static_cast<PChar>(r) : c;
}

// ---------------------------------------------------------------------------
// PByteString

PByteString& PByteString::operator=(PByteString&& other) noexcept
{
    MoveFrom(other);
    return *this;
}
