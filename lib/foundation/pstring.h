#pragma once
// The system's text types: PString holds UTF-16 code units, PByteString holds
// bytes (UTF-8, Windows-1252 or raw). Both are plain value classes sharing one
// storage rule: an empty string made without a size hint points at a shared
// static empty text and owns no memory; every growth allocates the request
// plus the grow-by step plus 16 units; capacity never shrinks on its own.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class wxString;

typedef char16_t PChar;

// The operations both string kinds share, written once. Derived is PString or
// PByteString so that operations return the concrete type.
template <class Derived, class CharT>
class PStringCore {
public:
    enum { kAllocSlack = 16, kFormatSlack = 32 };

    // Storage.
    void Init(int n);
    void Allocate(int n);
    void Reserve(int n)
    {
        if (m_Capacity < n)
            Grow(n);
    }
    Derived& SetChars(const CharT* units, int n);
    void SetGrowBy(int n) { m_GrowBy = n; }
    int GetGrowBy() const { return m_GrowBy; }
    int GetCapacity() const { return m_Capacity; }
    void ResetCapacity(int n);
    bool IsSharedEmpty() const { return m_Buffer == SharedEmpty(); }

    Derived& Assign(const Derived& other);
    Derived& Assign(const CharT* text);

    CharT* GetBuffer() const { return m_Buffer; }
    const CharT* GetText() const { return m_Buffer; }
    const CharT* GetData() const { return m_Buffer; }
    int GetLength() const { return m_Length; }
    bool IsEmpty() const { return m_Length == 0; }
    CharT* GetCharPtr(int i) const { return m_Buffer + i; }
    CharT& GetCharRef(int i) const { return m_Buffer[i]; }
    CharT operator[](int i) const { return m_Buffer[i]; }
    void Clear();

    // Comparison and search.
    bool IsEqual(const CharT* text) const;
    bool IsEqual(const Derived& other) const;
    int Compare(const CharT* text) const;
    int Compare(const Derived& other) const { return Compare(other.m_Buffer); }
    int CompareNoCase(const CharT* text) const;
    int CompareNoCase(const Derived& other) const { return CompareNoCase(other.m_Buffer); }
    int Find(const CharT* sub) const;
    int Find(const Derived& sub) const { return Find(sub.m_Buffer); }
    int FindChar(CharT c) const;
    int CountOccurrences(int start, const CharT* sub) const;

    // Pieces.
    Derived Mid(int start, int count) const;
    Derived TextBeforeChar(CharT c) const;
    Derived TextBefore(const CharT* sub) const;
    Derived TextAfterChar(CharT c) const;

    // Editing in place.
    Derived& MakeUpper();
    Derived& Prepend(const CharT* text);
    Derived& Prepend(CharT c);
    Derived& Append(const CharT* text);
    Derived& Append(const CharT* units, int count);
    Derived& Append(CharT c)
    {
        if (m_Length + 2 > m_Capacity)
            Grow(m_Length + 2);
        m_Buffer[m_Length++] = c;
        m_Buffer[m_Length] = 0;
        return Self();
    }
    Derived& Append(const Derived& text) { return Append(text.m_Buffer, text.m_Length); }
    Derived& Remove(int index, int count);
    Derived& RemoveFirst(int n) { return Remove(0, n); }
    Derived& ReplaceAllFrom(int start, const CharT* oldText, const CharT* newText);
    Derived& ReplaceAll(const CharT* oldText, const CharT* newText) { return ReplaceAllFrom(0, oldText, newText); }
    Derived& Format(const CharT* format, ...);
    Derived& FormatV(const CharT* format, va_list args);
    static Derived FromFormat(const CharT* format, ...);

    // Numbers from text by the C runtime's rules (decimal point '.').
    uint32_t ToUnsigned(int radix) const;
    double ToDouble() const;

    Derived& operator+=(const Derived& text) { return Append(text); }
    Derived& operator+=(const CharT* text) { return Append(text); }
    Derived& operator+=(CharT c) { return Append(c); }

    bool operator==(const Derived& other) const { return IsEqual(other); }
    bool operator!=(const Derived& other) const { return !IsEqual(other); }
    bool operator==(const CharT* text) const { return IsEqual(text); }
    bool operator!=(const CharT* text) const { return !IsEqual(text); }

    static CharT* SharedEmpty();
    static int TextLength(const CharT* text);

protected:
    PStringCore() { Init(0); }
    explicit PStringCore(int n) { Init(n); }
    PStringCore(const CharT* text, int n);
    PStringCore(const PStringCore& other) : PStringCore(other.m_Buffer, other.m_Length) {}
    PStringCore(PStringCore&& other) noexcept;
    ~PStringCore();
    PStringCore& operator=(const PStringCore&) = delete;
    void MoveFrom(PStringCore& other) noexcept;

    Derived& Self() { return static_cast<Derived&>(*this); }
    const Derived& Self() const { return static_cast<const Derived&>(*this); }
    void Grow(int n);
    // Inserts units at index (index <= length); safe when units point into this string.
    void InsertUnits(int index, const CharT* units, int n);

    CharT* m_Buffer;
    int32_t m_Capacity;
    int32_t m_Length;
    int32_t m_GrowBy;
};

class PString : public PStringCore<PString, PChar> {
    typedef PStringCore<PString, PChar> Core;

public:
    PString() {}
    explicit PString(int n) : Core(n) {}
    PString(const PString& other) : Core(other) {}
    PString(PString&& other) noexcept : Core(static_cast<Core&&>(other)) {}
    PString(const PChar* text) : Core(text, TextLength(text)) {}
    PString(const PChar* text, int count) : Core(text, count) {}
    // Toolkit strings; defined in the foundation_wx library.
    PString(const wxString& text);
    PString(const wxString& text, size_t offset);

    PString& operator=(const PString& other) { return Assign(other); }
    PString& operator=(PString&& other) noexcept;
    PString& operator=(const PChar* text) { return Assign(text); }
    PString& operator=(const wxString& text) { return Assign(text); }

    using Core::Append;
    using Core::Assign;
    using Core::Prepend;
    using Core::operator+=;
    PString& Assign(const wxString& text);
    PString& Append(const wxString& text);
    PString& operator+=(const wxString& text) { return Append(text); }
    PString& Prepend(const PString& text) { InsertUnits(0, text.m_Buffer, text.m_Length); return *this; }

    static PString FromChar(PChar c) { return PString(&c, 1); }

    int FindAnyOf(const PChar* set) const;
    int FindLast(const PChar* sub) const;
    int FindLastChar(PChar c) const;
    bool StartsWith(const PChar* sub) const;
    bool StartsWith(const PString& sub) const { return StartsWith(sub.m_Buffer); }
    bool StartsWithChar(PChar c) const { return m_Length > 0 && m_Buffer[0] == c; }
    bool EndsWith(const PChar* sub) const;
    bool EndsWith(const PString& sub) const { return EndsWith(sub.m_Buffer); }
    bool EndsWithChar(PChar c) const { return m_Length > 0 && m_Buffer[m_Length - 1] == c; }

    PString Left(int n) const;
    PString TextBeforeLastChar(PChar c) const;
    PString TextBeforeLast(const PChar* sub) const;
    PString TextAfter(const PChar* sub) const;
    PString TextAfterLastChar(PChar c) const;

    PString& Trim(const PChar* set) { return TrimLeft(set).TrimRight(set); }
    PString& TrimLeft(const PChar* set);
    PString& TrimRight(const PChar* set);
    PString& MakeLower();
    PString& Insert(int index, const PChar* text);
    PString& RemoveLast(int n);
    PString& SetUnsigned(uint32_t value);

    int ToInt() const;
    int32_t ToLong(int radix) const;
};

PString& operator<<(PString& s, const PChar* text);
PString& operator<<(PString& s, const PString& text);
PString& operator<<(PString& s, PChar c);
PString operator+(const PString& a, const PString& b);
PString operator+(const PString& a, const PChar* b);

class PByteString : public PStringCore<PByteString, char> {
    typedef PStringCore<PByteString, char> Core;

public:
    PByteString() {}
    explicit PByteString(int n) : Core(n) {}
    PByteString(const PByteString& other) : Core(other) {}
    PByteString(PByteString&& other) noexcept : Core(static_cast<Core&&>(other)) {}
    PByteString(const char* text) : Core(text, TextLength(text)) {}
    PByteString(const char* text, int count) : Core(text, count) {}

    PByteString& operator=(const PByteString& other) { return Assign(other); }
    PByteString& operator=(PByteString&& other) noexcept;
    PByteString& operator=(const char* text) { return Assign(text); }

    char* GetLastCharPtr() const { return m_Length ? m_Buffer + m_Length - 1 : m_Buffer; }
};

// Conversions. Every output is cleared first; a null or empty input leaves it
// empty. A count of -1 converts up to the terminator. Characters beyond U+FFFF
// are written as standard 4-byte UTF-8; the older form of two 3-byte
// surrogate sequences still decodes. An ill-formed UTF-8 sequence (a stray
// continuation byte, a lead byte without its continuation bytes, an overlong
// form, a value beyond U+10FFFF) decodes as one U+FFFD and decoding goes on
// after it; a sequence cut short by the end of the text ends decoding.
void WideToUtf8N(const PChar* wide, PByteString& out, int n);
void Latin1ToUtf8N(const char* bytes, PByteString& out, int n);
void AnsiToUtf8N(const char* bytes, PByteString& out, int n);
void Utf8ToWideN(const char* utf8, PString& out, int n);
void Utf8ToAnsiN(const char* utf8, PByteString& out, int n);
void Utf8ToLatin1N(const char* utf8, PByteString& out, int n);
void Latin1ToWideN(const char* bytes, PString& out, int n);
// Appends exactly length wchar_t units (UTF-32 on this platform: the C
// runtime's and the toolkit's wide texts), NULs included.
void AppendWchars(PString& out, const wchar_t* text, size_t length);
void WideToUtf8(const PChar* wide, PByteString& out);
void Utf8ToWide(const char* utf8, PString& out);
PByteString WideToUtf8String(const PChar* wide);
PString Utf8ToWideString(const char* utf8);
PString Latin1ToWideString(const char* bytes);
PString ToPString(const PChar* wide);

// Decodes the UTF-8 sequence at p, reading at most available bytes (-1: up to
// the terminator) and never past a zero byte. Answers the byte count of a
// well-formed sequence (1 to 4, *cp its value; the 3-byte forms of the
// surrogates count as well-formed), minus the byte count of an ill-formed
// one (the lead byte and the continuation bytes that fitted it, standing for
// one U+FFFD), or 0 when the text ends first (at p, or inside the sequence).
int Utf8DecodeOne(const char* p, int available, uint32_t* cp);

// Length of a zero-terminated UTF-16 text (0 for null).
inline int PStrLen(const PChar* text) { return PString::TextLength(text); }
// Case folding of one unit: A-Z always, other letters by the C runtime.
PChar PCharToLower(PChar c);
PChar PCharToUpper(PChar c);

extern template class PStringCore<PString, PChar>;
extern template class PStringCore<PByteString, char>;
