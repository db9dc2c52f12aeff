/*
 * Pins down the exact results of the UTF-16 string PString, its byte counterpart PByteString and
 * the conversions between encodings. Most tests build a string, call one operation and compare the
 * text through U, B or Hex, which copy by stored length so that a wrong length shows up too.
 * Capacities are checked as exact numbers, which makes a change to the growth rule fail here. The
 * strings are local to each test; the one process-wide setting touched is the numeric locale,
 * which is put back afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <string>

#include "foundation/pstring.h"

namespace {

std::u16string U(const PString& s)
{
    return std::u16string(s.GetText(), s.GetLength());
}

std::string B(const PByteString& s)
{
    return std::string(s.GetText(), s.GetLength());
}

// Prints bytes as pairs such as "C3 A9", so that a mismatch in non-ASCII text can be read.
std::string Hex(const PByteString& s)
{
    std::string out;
    char buf[4];
    for (int i = 0; i < s.GetLength(); ++i) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
        // would not print as two digits.
        snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(s[i]));
        if (!out.empty())
            out += ' ';
        out += buf;
    }
    return out;
}

TEST(PString, EmptyStringsShareOneTextAndOwnNothing)
{
    PString a;
    PString b(a);
    PString c(u"");
    // A null pointer counts as empty text.
    PString d(static_cast<const PChar*>(nullptr));
    for (PString* s : {&a, &b, &c, &d}) {
        EXPECT_TRUE(s->IsSharedEmpty());
        EXPECT_EQ(s->GetCapacity(), 0);
        EXPECT_EQ(s->GetText()[0], 0);
    }
    // Equal pointers, not just equal contents, show that the empty text is shared.
    EXPECT_EQ(a.GetText(), b.GetText());
    a.Clear();  // must not write into the shared text's neighbours
    EXPECT_TRUE(a.IsSharedEmpty());
    a.Assign(u"");
    EXPECT_TRUE(a.IsSharedEmpty());

    PByteString e;
    EXPECT_TRUE(e.IsSharedEmpty());
    // The byte strings have an empty text of their own, apart from the 16-bit one.
    EXPECT_NE(static_cast<const void*>(e.GetText()), static_cast<const void*>(a.GetText()));
}

TEST(PString, CapacityRules)
{
    PString abc(u"abc");
    // Text needs its length, a terminator and 16 spare units: 3 + 1 + 16 = 20.
    EXPECT_EQ(PString(abc).GetCapacity(), 20);
    // The integer constructor reserves room, 5 + 16 = 21, and leaves the string empty.
    EXPECT_EQ(PString(5).GetCapacity(), 21);
    EXPECT_EQ(PString(5).GetLength(), 0);

    // One unit at a time: 18, then 35, 52, ... with growBy 0.
    PString s;
    std::vector<int> seen;
    for (int i = 0; i < 60; ++i) {
        // Capacity includes the terminator. The first unit needs 2, giving 2 + 16 = 18; that holds
        // 17 units, so the 18th needs 19 and gives 19 + 16 = 35.
        s.Append(u'x');
        if (seen.empty() || seen.back() != s.GetCapacity())
            seen.push_back(s.GetCapacity());
    }
    EXPECT_EQ(seen, (std::vector<int>{18, 35, 52, 69}));

    PString g;
    g.SetGrowBy(100);
    g.Append(u'x');
    // growBy is added on top of the usual spare room: 2 + 16 + 100 = 118.
    EXPECT_EQ(g.GetCapacity(), 118);

    // Capacity never shrinks on its own; ResetCapacity allocates exactly.
    s.Clear();
    EXPECT_EQ(s.GetCapacity(), 69);
    s.ResetCapacity(3);
    EXPECT_EQ(s.GetCapacity(), 3);
    EXPECT_TRUE(s.IsEmpty());

    PByteString bytes;
    bytes.Append('x');
    EXPECT_EQ(bytes.GetCapacity(), 18);
    EXPECT_EQ(PByteString(PByteString("abc")).GetCapacity(), 20);
}

TEST(PString, AssignCopyMove)
{
    PString a(u"hello");
    PString b;
    b = a;
    EXPECT_EQ(U(b), u"hello");
    // Copies own separate buffers, so changing one leaves the other alone.
    EXPECT_NE(a.GetText(), b.GetText());
    b = b;
    EXPECT_EQ(U(b), u"hello");
    // Assigning a tail of itself keeps the text readable.
    b.Assign(b.GetText() + 2);
    EXPECT_EQ(U(b), u"llo");
    PString c(std::move(a));
    EXPECT_EQ(U(c), u"hello");
    // A moved-from string returns to the shared empty text and stays usable.
    EXPECT_TRUE(a.IsSharedEmpty());
    EXPECT_EQ(U(PString::FromChar(u'Z')), u"Z");
}

TEST(PString, SearchEdgeCases)
{
    PString aaa(u"aaa");
    // FindLast steps over whole matches from the front: "aa" is found at 0, the search goes on at
    // 2 and finds no more. The overlapping match at 1 is not reported, so EndsWith cannot be built
    // on it.
    EXPECT_EQ(aaa.FindLast(u"aa"), 0);
    EXPECT_TRUE(aaa.EndsWith(u"aa"));
    EXPECT_FALSE(aaa.EndsWith(u""));
    EXPECT_FALSE(aaa.StartsWith(u""));
    // An empty search text is found at 0 by Find, but counts as no match for FindLast,
    // CountOccurrences, StartsWith and EndsWith.
    EXPECT_EQ(aaa.Find(u""), 0);
    EXPECT_EQ(aaa.FindLast(u""), -1);
    EXPECT_EQ(aaa.CountOccurrences(0, u"aa"), 1);
    EXPECT_EQ(aaa.CountOccurrences(0, u""), 0);

    PString s(u"a.b.c");
    EXPECT_EQ(U(s.TextBeforeLastChar(u'.')), u"a.b");
    EXPECT_EQ(U(s.TextAfterLastChar(u'.')), u"c");
    // When the character is missing, TextBeforeChar and TextAfterLastChar return the whole text,
    // while TextAfterChar returns nothing.
    EXPECT_EQ(U(s.TextBeforeChar(u'/')), u"a.b.c");
    EXPECT_EQ(U(s.TextAfterChar(u'/')), u"");
    EXPECT_EQ(U(s.TextAfterLastChar(u'/')), u"a.b.c");
    EXPECT_EQ(U(s.TextBeforeLastChar(u'a')), u"");  // at index 0
    EXPECT_EQ(U(s.TextBefore(u".b")), u"a");
    EXPECT_EQ(U(s.TextAfter(u".b")), u".c");
    EXPECT_EQ(U(s.TextBeforeLast(u".")), u"a.b");
    EXPECT_EQ(U(s.TextBeforeLast(u"a.")), u"");
    // The result is the first position in the string that holds one of the characters, whatever
    // their order in the set: '.' at 1 comes before 'c' at 4.
    EXPECT_EQ(s.FindAnyOf(u"xc."), 1);
    EXPECT_EQ(s.FindAnyOf(u""), -1);
    EXPECT_EQ(s.FindLastChar(u'.'), 3);
    EXPECT_TRUE(s.StartsWithChar(u'a'));
    EXPECT_TRUE(s.EndsWithChar(u'c'));
    EXPECT_FALSE(PString().EndsWithChar(u'c'));
    // A count that runs past the end is clipped, and a start equal to the length gives empty text.
    EXPECT_EQ(U(s.Mid(2, 100)), u"b.c");
    EXPECT_EQ(U(s.Mid(5, 1)), u"");
    EXPECT_EQ(U(s.Left(2)), u"a.");
    EXPECT_EQ(U(s.Left(99)), u"a.b.c");
}

TEST(PString, CompareWithAndWithoutCase)
{
    PString s(u"Abc");
    EXPECT_EQ(s.Compare(u"Abc"), 0);
    // Upper case sorts first, as 'A' is 0x41 and 'a' is 0x61.
    EXPECT_LT(s.Compare(u"abc"), 0);
    EXPECT_GT(s.Compare(u"Ab"), 0);
    EXPECT_EQ(s.CompareNoCase(u"aBC"), 0);
    EXPECT_LT(s.CompareNoCase(u"abd"), 0);
    EXPECT_TRUE(s.IsEqual(u"Abc"));
    EXPECT_FALSE(s.IsEqual(u"abc"));
    // Units compare unsigned: U+FFFF sorts after ASCII.
    EXPECT_GT(PString(u"\uFFFF").Compare(u"a"), 0);
    // Bytes compare unsigned as well, so 0xC3 is above 'a'. The result is exactly 1, not just
    // positive.
    EXPECT_EQ(PByteString("\xC3").Compare("a"), 1);
    EXPECT_EQ(PByteString("ABC").CompareNoCase("abc"), 0);
}

TEST(PString, EditingInPlace)
{
    PString s(u"  hi  ");
    s.Trim(u" ");
    EXPECT_EQ(U(s), u"hi");
    // An index equal to the length is still valid and appends.
    s.Insert(2, u"!");
    EXPECT_EQ(U(s), u"hi!");
    s.Insert(4, u"?");  // beyond the length: no change
    EXPECT_EQ(U(s), u"hi!");
    s.Prepend(u'<').Append(u'>');
    EXPECT_EQ(U(s), u"<hi!>");
    // The count is clipped to what is left, while a start beyond the end changes nothing.
    s.Remove(1, 100);
    EXPECT_EQ(U(s), u"<");
    s.Remove(5, 1);
    EXPECT_EQ(U(s), u"<");
    PString t(u"abcdef");
    t.RemoveFirst(2).RemoveLast(1);
    EXPECT_EQ(U(t), u"cde");
    t.RemoveLast(10);
    EXPECT_EQ(U(t), u"");
    PString u(u"MiXeD");
    // Works on a copy, so u keeps its mixed case for the next check.
    EXPECT_EQ(U(PString(u).MakeLower()), u"mixed");
    EXPECT_EQ(U(u.MakeUpper()), u"MIXED");
    // Appending a piece of itself.
    PString self(u"ab");
    // Unless the buffer moves, the first unit copied lands on the source's own terminator, so the
    // length has to be measured before copying starts.
    self.Append(self.GetText());
    EXPECT_EQ(U(self), u"abab");
    PString ops(u"x");
    ops += u"y";
    ops += PString(u"z");
    ops << u"1" << PString(u"2") << u'3';
    EXPECT_EQ(U(ops), u"xyz123");
    EXPECT_EQ(U(PString(u"a") + PString(u"b")), u"ab");
    EXPECT_EQ(U(PString(u"a") + u"c"), u"ac");
}

TEST(PString, ReplaceAll)
{
    struct Case {
        const char16_t* text;
        int start;
        const char16_t* from;
        const char16_t* to;
        const char16_t* want;
    } cases[] = {
        {u"aaaa", 2, u"a", u"xy", u"aaxyxy"},
        {u"aaaa", 4, u"a", u"xy", u"aaaa"},
        {u"aaaa", 0, u"aa", u"a", u"aa"},
        {u"a-b-c", 0, u"-", u"", u"abc"},
        {u"abc", 0, u"", u"x", u"abc"},
        {u"abab", 0, u"ab", u"abab", u"abababab"},  // replacement is not rescanned
    };
    for (const Case& c : cases) {
        PString s(c.text);
        // Text before the start index is kept as it is: from index 2, "aaaa" keeps two letters and
        // the other two become "xyxy". An empty search text changes nothing.
        s.ReplaceAllFrom(c.start, c.from, c.to);
        EXPECT_EQ(U(s), c.want) << std::string(c.text, c.text + 0);
    }
    PByteString b("x'y'z");
    b.ReplaceAll("'", "''");
    EXPECT_EQ(B(b), "x''y''z");
}

TEST(PString, FormatConversions)
{
    // The arguments are variadic, so each must have the type its conversion expects; hence the
    // casts. %S takes UTF-8 bytes in a wide format and turns ill-formed ones into U+FFFD. The h
    // and hh sizes cut the value down: 65537 becomes 1 as a short, and 257 becomes 1 as a char. A
    // star takes the width or precision from the arguments.
    struct Case {
        std::u16string got;
        std::u16string want;
    } cases[] = {
        {U(PString::FromFormat(u"%s %+05d", u"abc", 42)), u"abc +0042"},
        {U(PString::FromFormat(u"%I64u", static_cast<unsigned long long>(18446744073709551615ULL))), u"18446744073709551615"},
        {U(PString::FromFormat(u"%I64d", static_cast<long long>(-9223372036854775807LL - 1))), u"-9223372036854775808"},
        {U(PString::FromFormat(u"%c%c", u'\u00E9', u'x')), u"\u00E9x"},
        {U(PString::FromFormat(u"[%5s|%-5s|%.2s]", u"ab", u"ab", u"abcdef")), u"[   ab|ab   |ab]"},
        {U(PString::FromFormat(u"%02X %04x %#x %o %#o", 0xAu, 0xBEEFu, 255u, 8u, 8u)), u"0A beef 0xff 10 010"},
        {U(PString::FromFormat(u"%.3f %g %g %e", 3.14159, 0.0001, 1e20, 12345.678)), u"3.142 0.0001 1e+20 1.234568e+04"},
        {U(PString::FromFormat(u"%*d|%-*d|%.*f", 5, 7, 3, 1, 2, 2.5)), u"    7|1  |2.50"},
        {U(PString::FromFormat(u"%u%%", 100u)), u"100%"},
        {U(PString::FromFormat(u"%S and %hs", "bytes", "more")), u"bytes and more"},
        {U(PString::FromFormat(u"%S", "caf\xC3\xA9")), u"caf\u00E9"},
        {U(PString::FromFormat(u"%S", "a\x9E" "b\xE4")), u"a\uFFFDb\uFFFD"},
        {U(PString::FromFormat(u"%s", static_cast<const char16_t*>(nullptr))), u"(null)"},
        {U(PString::FromFormat(u"%d %i %ld %lld %hd %hhu", -1, 2, 3L, 4LL, 65537, 257)), u"-1 2 3 4 1 1"},
        {U(PString::FromFormat(u"%.0d|%5.3d|% d", 0, 7, 5)), u"|  007| 5"},
        {U(PString::FromFormat(u"%zu", static_cast<size_t>(12))), u"12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);

    // In a byte format the roles swap: %S and %C take UTF-16 and write UTF-8.
    EXPECT_EQ(B(PByteString::FromFormat("%s=%S %u", "k", u"v\u00E9", 5u)), "k=v\xC3\xA9 5");
    EXPECT_EQ(B(PByteString::FromFormat("%c%C", 'a', u'\u00E9')), "a\xC3\xA9");
}

TEST(PString, FormatRetriesWithDoubledSizeAndExactLength)
{
    // The first attempt holds length + format length + 33 units; a longer
    // output is retried with doubled sizes until it fits.
    std::u16string big(200, u'q');
    PString s;
    s.Format(u"%s", big.c_str());
    EXPECT_EQ(s.GetLength(), 200);
    EXPECT_EQ(U(s), big);
    // Sizes: 0 + 2 + 33 = 35 -> 70 -> 140 -> 280; reserve 281 -> capacity 297.
    EXPECT_EQ(s.GetCapacity(), 297);

    PString small;
    small.Format(u"%d", 5);
    // One digit fits the first attempt of 2 + 33 = 35 units, to which the terminator and the 16
    // spare units are added.
    EXPECT_EQ(small.GetCapacity(), 2 + 33 + 1 + 16);

    // Formatting a string from its own text must not read freed memory.
    PString self(u"abc");
    // The first attempt asks for 3 + 35 + 33 = 71 units, far more than a three-letter string
    // holds. The buffer is replaced while the arguments still point into the old one, which has to
    // live until the output is written.
    self.Format(u"%s-%s-%s-%s-%s-%s-%s-%s-%s-%s-%s-%s", self.GetText(), self.GetText(), self.GetText(),
                self.GetText(), self.GetText(), self.GetText(), self.GetText(), self.GetText(), self.GetText(),
                self.GetText(), self.GetText(), self.GetText());
    EXPECT_EQ(U(self), u"abc-abc-abc-abc-abc-abc-abc-abc-abc-abc-abc-abc");
}

TEST(PString, NumbersFromText)
{
    // Leading blanks are skipped and parsing stops at the first character that is no digit; text
    // without a number gives 0.
    EXPECT_EQ(PString(u"  42xyz").ToInt(), 42);
    EXPECT_EQ(PString(u"abc").ToInt(), 0);
    EXPECT_EQ(PString(u"-17").ToInt(), -17);
    // Values out of range stop at the limit of the type instead of wrapping.
    EXPECT_EQ(PString(u"99999999999").ToInt(), INT32_MAX);
    EXPECT_EQ(PString(u"ff").ToLong(16), 255);
    EXPECT_EQ(PString(u"7FFFFFFF").ToUnsigned(16), 0x7FFFFFFFu);
    EXPECT_EQ(PString(u"FFFFFFFF").ToUnsigned(16), 0xFFFFFFFFu);
    EXPECT_EQ(PString(u"1FFFFFFFF").ToUnsigned(16), 0xFFFFFFFFu);
    // A minus sign is accepted and negates modulo 2^32.
    EXPECT_EQ(PString(u"-1").ToUnsigned(10), 0xFFFFFFFFu);
    // Base 0 picks the base from the prefix, here 0x for hexadecimal.
    EXPECT_EQ(PString(u"0x1A").ToUnsigned(0), 26u);
    EXPECT_DOUBLE_EQ(PString(u"3.25e2 rest").ToDouble(), 325.0);
    EXPECT_DOUBLE_EQ(PString(u"x").ToDouble(), 0.0);
    EXPECT_DOUBLE_EQ(PByteString("-0.5").ToDouble(), -0.5);
    EXPECT_EQ(PByteString("12").ToUnsigned(10), 12u);
    EXPECT_EQ(U(PString().SetUnsigned(4294967295u)), u"4294967295");
    EXPECT_EQ(U(PString().SetUnsigned(0)), u"0");

    // The decimal point stays '.' whatever locale the program runs under.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the text that the pointer refers to.
    std::string saved = old ? old : "C";
    // The check is skipped where this locale is not installed. It writes the decimal point as a
    // comma, so locale-dependent parsing would stop at the '.' and give 1.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_DOUBLE_EQ(PString(u"1.5").ToDouble(), 1.5);
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
}

TEST(PStringConversion, Utf8Encoding)
{
    // The values sit on both sides of each length change: U+007F is the last one-byte character
    // and U+07FF the last with two bytes. The pair D83D DE00 combines as 0x10000 + 0xF400 + 0x200
    // = 0x1F600 before it is encoded.
    struct Case {
        std::u16string wide;
        const char* hex;
    } cases[] = {
        {u"\u007F", "7F"},
        {u"\u0080", "C2 80"},
        {u"\u07FF", "DF BF"},
        {u"\u0800", "E0 A0 80"},
        {u"\uFFFF", "EF BF BF"},
        {u"\U0001F600", "F0 9F 98 80"},  // a surrogate pair becomes one 4-byte sequence
        {u"\U0010FFFF", "F4 8F BF BF"},
        {std::u16string(1, 0xD800), "ED A0 80"},  // a lone surrogate keeps its 3-byte form
    };
    for (const Case& c : cases) {
        PByteString out;
        WideToUtf8(c.wide.c_str(), out);
        EXPECT_EQ(Hex(out), c.hex);
    }
    PByteString counted;
    WideToUtf8N(u"abcdef", counted, 3);
    EXPECT_EQ(B(counted), "abc");
    PByteString cleared("stale");
    // Null input still clears the output, so no stale text remains.
    WideToUtf8(nullptr, cleared);
    EXPECT_TRUE(cleared.IsEmpty());
}

TEST(PStringConversion, Utf8Decoding)
{
    // A sequence is given up at the first byte that cannot continue it, and decoding resumes at
    // that byte. After E0 the next byte must be at least A0, so E0 80 AF gives three U+FFFD,
    // whereas E4 B8 is a valid beginning and gives one.
    struct Case {
        const char* utf8;
        std::u16string wide;
    } cases[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},  // the older 3+3 form still reads
        {"a\xE4", u"a"},      // a lone lead byte before the terminator ends decoding
        {"b\xE4\xB8", u"b"},  // a sequence cut short reads nothing past the terminator
        {"", u""},
        // Ill-formed sequences read as U+FFFD each and decoding goes on.
        {"\x9Et", u"\uFFFDt"},              // a stray continuation byte
        {"\xE4t\xC3\xA9", u"\uFFFDt\u00E9"},  // a lead byte without its continuation
        {"\xE4\xB8t", u"\uFFFDt"},          // cut after one continuation: one U+FFFD
        {"\xC0\xAF/", u"\uFFFD\uFFFD/"},    // overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80x", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDx"},
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
        {"\xED\xA0\x80x", u"\xD800x"},  // a lone surrogate in the 3-byte form keeps its unit
    };
    for (const Case& c : cases) {
        PString out(u"stale");
        Utf8ToWide(c.utf8, out);
        EXPECT_EQ(U(out), c.wide) << c.utf8;
    }
    PString counted;
    Utf8ToWideN("\xC3\xA9z", counted, 2);
    EXPECT_EQ(U(counted), u"\u00E9");
    // A sequence cut off by the count is dropped without a U+FFFD, just as at the terminator.
    Utf8ToWideN("\xC3\xA9z", counted, 1);  // the count ends inside a sequence
    EXPECT_EQ(U(counted), u"");
    Utf8ToWideN("\x9E\x9Ez", counted, 1);  // ill-formed within the count
    EXPECT_EQ(U(counted), u"\uFFFD");
    // Round trip of every BMP unit outside the surrogates and a run of others.
    std::u16string all;
    // Starts at 1 because a zero unit would end the text. The counter is wider than 16 bits, as a
    // char16_t would wrap and never reach 0x10000.
    for (char32_t c = 1; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            all.push_back(static_cast<char16_t>(c));
    all += u"\U00010000\U0001F600\U0010FFFF";
    PByteString utf8;
    WideToUtf8(all.c_str(), utf8);
    EXPECT_EQ(U(Utf8ToWideString(utf8.GetText())), all);
}

TEST(PStringConversion, Latin1AndAnsi)
{
    PByteString out;
    // A count of -1 reads up to the terminator.
    Latin1ToUtf8N("\x7F", out, -1);
    EXPECT_EQ(Hex(out), "7F");
    Latin1ToUtf8N("\xE9", out, -1);
    EXPECT_EQ(Hex(out), "C3 A9");
    Utf8ToLatin1N("\xC3\xA9", out, -1);
    EXPECT_EQ(Hex(out), "E9");
    EXPECT_EQ(U(Latin1ToWideString("\xE9\xFF")), u"\u00E9\u00FF");

    // Windows-1252: 0x80 is the euro sign, 0x9F is Y with diaeresis.
    AnsiToUtf8N("\x80\x9F\xE9", out, -1);
    EXPECT_EQ(Hex(out), "E2 82 AC C5 B8 C3 A9");
    Utf8ToAnsiN("\xE2\x82\xAC\xC5\xB8\xC3\xA9", out, -1);
    EXPECT_EQ(Hex(out), "80 9F E9");
    // A character the code page lacks is skipped, an ill-formed one too.
    Utf8ToAnsiN("a\xE4\xB8\xAD" "b\x9E" "c", out, -1);
    EXPECT_EQ(B(out), "abc");
    // Latin-1 differs from the code page here: the ill-formed byte is not skipped but becomes FD,
    // the low byte of U+FFFD.
    Utf8ToLatin1N("\x9Et", out, -1);
    EXPECT_EQ(Hex(out), "FD 74");
}

}  // namespace
