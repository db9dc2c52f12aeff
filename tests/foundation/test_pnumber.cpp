/*
 * Checks number parsing and formatting, comparison and stepping of doubles, and GUID text and
 * creation, largely through tables of exact results. The parser reports through three channels at
 * once, its return value, the end pointer and errno, so its table checks all three. Parser and
 * formatter are also run against each other in each radix from 2 to 36.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "foundation/pguid.h"
#include "foundation/pnumber.h"

namespace {

// Leading space and a sign count as consumed. Radix 0 reads the base from the prefix: "0777" is
// octal, 7*64 + 7*8 + 7 = 511. An out-of-range value clamps to the nearest limit with ERANGE but
// still consumes its digits, while text without digits or a bad radix gives EINVAL and consumes
// nothing.
TEST(PNumber, StrToInt64Ex)
{
    struct {
        const char16_t* text;
        int radix;
        int64_t value;
        int error;     // expected errno, 0 for untouched
        int consumed;  // units up to *end
    } cases[] = {
        {u" -0x1F", 0, -31, 0, 6},
        {u"\t\n+0X1f", 16, 31, 0, 7},
        {u"777", 0, 777, 0, 3},
        {u"0777", 0, 511, 0, 4},
        {u"0", 0, 0, 0, 1},
        {u"zz", 36, 1295, 0, 2},
        {u"ZZ!", 36, 1295, 0, 2},
        {u"1012", 2, 5, 0, 3},
        {u"12abc", 10, 12, 0, 2},
        {u"9223372036854775807", 10, INT64_MAX, 0, 19},
        {u"9223372036854775808", 10, INT64_MAX, ERANGE, 19},
        {u"-9223372036854775808", 10, INT64_MIN, 0, 20},
        {u"-9223372036854775809x", 10, INT64_MIN, ERANGE, 20},
        {u"  ", 10, 0, EINVAL, 0},
        {u"-", 10, 0, EINVAL, 0},
        {u"0x", 16, 0, EINVAL, 0},
        {u"12", 1, 0, EINVAL, 0},
        {u"12", 37, 0, EINVAL, 0},
    };
    for (const auto& c : cases) {
        // Success leaves errno alone, so an error left by an earlier row would fail the next good
        // one.
        errno = 0;
        const PChar* end = nullptr;
        EXPECT_EQ(WStrToInt64Ex(c.text, &end, c.radix), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(end - c.text, c.consumed);
    }
    EXPECT_EQ(WStrToInt64(u"-42", 10), -42);
    errno = 0;
    EXPECT_EQ(WStrToInt64Ex(nullptr, nullptr, 10), 0);
    EXPECT_EQ(errno, EINVAL);
}

TEST(PNumber, DecimalAndDigits)
{
    EXPECT_EQ(WStrToInt64Decimal(u"  -123x"), -123);
    EXPECT_EQ(WStrToInt64Decimal(u"+7"), 7);
    EXPECT_EQ(WStrToInt64Decimal(u"abc"), 0);
    EXPECT_EQ(WStrToInt64Decimal(nullptr), 0);
    // No overflow test: the value wraps.
    EXPECT_EQ(WStrToInt64Decimal(u"9223372036854775808"), INT64_MIN);
    // This is 2^64 + 1, so the wrap leaves 1; the value above is 2^63, which lands on INT64_MIN.
    EXPECT_EQ(WStrToInt64Decimal(u"18446744073709551617"), 1);

    EXPECT_EQ(WCharDigitValue(u'0'), 0);
    EXPECT_EQ(WCharDigitValue(u'9'), 9);
    EXPECT_EQ(WCharDigitValue(u'a'), -1);
    EXPECT_EQ(WCharDigitValue(u'\u0661'), -1);  // other scripts' digits do not count
}

TEST(PNumber, IntegersToText)
{
    PChar buffer[PNUMBER_BUFFER_SIZE];
    auto text = [](const PChar* s) { return std::u16string(s); };
    // Radix 16 shows the 64-bit two's complement pattern without a sign, whereas radix 10 below
    // prints a minus.
    EXPECT_EQ(text(Int64ToWString(-255, buffer, 16)), u"ffffffffffffff01");
    EXPECT_EQ(text(Int64ToWString(-255, buffer, 10)), u"-255");
    EXPECT_EQ(text(Int64ToWString(INT64_MIN, buffer, 10)), u"-9223372036854775808");
    EXPECT_EQ(text(Int64ToWString(0, buffer, 10)), u"0");
    EXPECT_EQ(text(Int64ToWString(35, buffer, 36)), u"z");
    // Radix 2 gives 64 digits, so the buffer must hold at least 65 units with the terminator.
    EXPECT_EQ(text(UInt64ToWString(UINT64_MAX, buffer, 2)), std::u16string(64, u'1'));
    EXPECT_EQ(text(UInt64ToWString(UINT64_MAX, buffer, 10)), u"18446744073709551615");
    EXPECT_EQ(text(UInt32ToWString(0xDEADBEEF, buffer, 16)), u"deadbeef");
    // The sign negates the value given: the two's complement of -5 prints as -5.
    EXPECT_EQ(text(Int64ToWStringEx(static_cast<uint64_t>(-5), buffer, 10, true)), u"-5");
    // The value is negated modulo 2^64 before printing: 2^64 - 5 = 18446744073709551611, behind
    // the minus.
    EXPECT_EQ(text(Int64ToWStringEx(5, buffer, 10, true)), u"-18446744073709551611");
    // A radix out of range yields an empty text.
    EXPECT_EQ(text(Int64ToWString(5, buffer, 1)), u"");
    EXPECT_EQ(std::u16string(UInt64ToWString(4096, 8).GetText()), u"10000");

    // Round trip through the parser in every radix.
    for (int radix = 2; radix <= 36; ++radix) {
        Int64ToWString(INT64_MAX, buffer, radix);
        EXPECT_EQ(WStrToInt64(buffer, radix), INT64_MAX) << radix;
    }
}

TEST(PNumber, AlmostEqualUlps)
{
    double one = 1.0;
    double next = std::nextafter(one, 2.0);
    double nextNext = std::nextafter(next, 2.0);
    double inf = std::numeric_limits<double>::infinity();
    // The smallest positive double. It lies two steps from its negative, with 0.0 and -0.0
    // counting as one point between them.
    double tiny = std::numeric_limits<double>::denorm_min();
    struct {
        double a, b;
        // The distance allowed, counted in neighbouring doubles. A negative limit fails even equal
        // values, and infinities of opposite sign differ whatever the limit.
        int32_t max;
        bool equal;
    } cases[] = {
        {0.0, -0.0, 0, true},
        {one, next, 0, false},
        {one, next, 1, true},
        {one, nextNext, 1, false},
        {nextNext, one, 2, true},
        {tiny, -tiny, 1, false},
        {tiny, -tiny, 2, true},  // across zero the mirrored scale is continuous
        {-1.5, std::nextafter(-1.5, -2.0), 1, true},
        {inf, -inf, INT32_MAX, false},
        {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 2, false},
        {1.0, 1.0, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoubleAlmostEqualUlps(c.a, c.b, c.max), c.equal) << c.a << " " << c.b << " " << c.max;
}

TEST(PNumber, TruncToStep)
{
    EXPECT_DOUBLE_EQ(PTruncToStep(0.5, 0.0, 1.74), 1.5);
    EXPECT_DOUBLE_EQ(PTruncToStep(0.5, 0.0, -1.74), -1.5);  // toward zero
    // The arguments are step, offset and value: (47 - 3) / 10 = 4.4 is cut to 4 steps, and 3 + 4 *
    // 10 = 43.
    EXPECT_DOUBLE_EQ(PTruncToStep(10.0, 3.0, 47.0), 43.0);
    EXPECT_DOUBLE_EQ(PTruncateToMultiple(10.0, 3.0, 47.0), 43.0);
    // A quotient beyond 64 bits counts as the smallest integer, deterministically.
    EXPECT_DOUBLE_EQ(PTruncToStep(1.0, 0.0, 1e300), -9223372036854775808.0);
    // With a step of zero there is nothing to divide by, and the offset comes back.
    EXPECT_DOUBLE_EQ(PTruncToStep(0.0, 2.0, 5.0), 2.0);
}

TEST(PGuid, TextForms)
{
    PGuid zero;
    EXPECT_EQ(std::u16string(zero.ToString(true).GetText()), u"{00000000-0000-0000-0000-000000000000}");
    PGuid g;
    EXPECT_TRUE(g.Set(0x6B29FC40, 0xCA47, 0x1067, 0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA));
    EXPECT_EQ(std::u16string(g.ToString(false).GetText()), u"6b29fc40-ca47-1067-b31d-00dd010662da");
    EXPECT_EQ(std::u16string(g.ToString(true).GetText()), u"{6b29fc40-ca47-1067-b31d-00dd010662da}");
}

TEST(PGuid, CreatedGuidsAreRandomVersion4)
{
    std::set<std::u16string> seen;
    for (int i = 0; i < 64; ++i) {
        PGuid g;
        // Alternates between the two ways of creating a GUID, so both feed the same uniqueness
        // check.
        if (i % 2)
            EXPECT_TRUE(g.Create());
        else
            EXPECT_TRUE(PGuidCreateRandom(&g));
        std::u16string text = g.ToString(false).GetText();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 opens the third group and holds the version digit. Index 19 opens the fourth,
        // where the variant's top bits 10 leave only 8, 9, a or b.
        EXPECT_EQ(text[14], u'4') << std::string(text.begin(), text.end());
        EXPECT_NE(std::u16string(u"89ab").find(text[19]), std::u16string::npos);
        seen.insert(text);
    }
    // The set drops duplicates, so a repeated GUID would make it smaller than 64.
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_FALSE(PGuidCreateSystem(nullptr));
    EXPECT_FALSE(PGuidCreateRandom(nullptr));
}

}  // namespace
