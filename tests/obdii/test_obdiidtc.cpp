/*
 * Pins down the two-way mapping between a trouble code's 16-bit value and its five-character text,
 * and the rules of the list that collects such codes. The top two bits choose the letter from P,
 * C, B and U, and the other fourteen are written as four hexadecimal digits. Parsing is more
 * tolerant than rendering, so odd texts give a value whose rendered text can differ from the
 * input. The list tells entries apart by value and ECU address and leaves the status out.
 */
#include <gtest/gtest.h>

#include <string>

#include "obdii/obdiidtc.h"

namespace {

std::u16string Text(const ObdiiDtc& dtc)
{
    return dtc.GetCodeString().GetText();
}

TEST(ObdiiDtc, EveryValueRoundTripsThroughItsText)
{
    ObdiiDtc dtc;
    // The counter is wider than the value on purpose: a 16-bit one would wrap from 0xFFFF to 0 and
    // the loop would not end.
    for (uint32_t value = 0; value <= 0xFFFF; ++value) {
        dtc.SetValue(static_cast<uint16_t>(value));
        const PString& text = dtc.GetCodeString();
        ASSERT_EQ(text.GetLength(), 5) << value;
        ASSERT_EQ(text[0], u"PCBU"[value >> 14]) << value;
        // Two of the first digit's four bits go to the letter, so that digit stays within 0 to 3.
        ASSERT_LE(text[1], u'3') << value;
        ObdiiDtc parsed(text.GetText(), 0, 0);
        ASSERT_EQ(parsed.GetValue(), value) << value;
        ASSERT_TRUE(parsed.GetCodeString() == text) << value;
    }
}

TEST(ObdiiDtc, Rendering)
{
    ObdiiDtc dtc;
    EXPECT_EQ(Text(dtc), u"P0000");
    EXPECT_EQ(dtc.GetEcuAddress(), 0u);
    EXPECT_EQ(dtc.GetStatus(), 0u);

    // For 0x9318 the top bits are 10, which is index 2 and the letter B; the remaining 0x1318
    // gives B1318.
    const std::pair<uint16_t, const char16_t*> cases[] = {
        {0xC100, u"U0100"}, {0x3FFF, u"P3FFF"}, {0xFFFF, u"U3FFF"}, {0x4035, u"C0035"},
        {0x9318, u"B1318"}, {0x00AB, u"P00AB"},
    };
    for (const auto& c : cases) {
        dtc.SetValue(c.first);
        EXPECT_EQ(Text(dtc), c.second);
        EXPECT_EQ(dtc.GetSystemIndex(), c.first >> 14u);
        EXPECT_EQ(dtc.GetSystemLetter(), c.second[0]);
    }
}

TEST(ObdiiDtc, Parsing)
{
    // The letter's bits are combined with the low 16 bits of the number. "B123456" keeps 0x3456,
    // and B adds 0x8000, which makes 0xB456.
    const std::pair<const char16_t*, uint16_t> cases[] = {
        {u"P0123", 0x0123}, {u"C0035", 0x4035}, {u"B1318", 0x9318}, {u"U0100", 0xC100},
        {u"P4123", 0x4123},   // digits that carry the system bits keep them
        {u"p0300", 0x0300},   // lower-case letters count as P
        {u"u0100", 0x0100},
        {u"X0420", 0x0420},
        {u"P00ab", 0x00AB},
        {u"P12", 0x0012},
        {u"P0420 extra", 0x0420},  // the number ends at the first non-digit
        {u"P 0420", 0x0420},       // blanks before the number are skipped
        {u"P0x1F", 0x001F},        // a hexadecimal prefix is read as one
        {u"P123456", 0x3456},      // only the low 16 bits count
        {u"B123456", 0xB456},
        {u"P-1", 0xFFFF},
        {u"U", 0xC000},           // no digits: only the letter
        {u"Cxyz", 0x4000},
        {u"", 0x0000},
    };
    for (const auto& c : cases) {
        ObdiiDtc dtc(c.first, 0x7E8, 3);
        EXPECT_EQ(dtc.GetValue(), c.second) << WideToUtf8String(c.first).GetText();
        EXPECT_EQ(dtc.GetEcuAddress(), 0x7E8u);
        EXPECT_EQ(dtc.GetStatus(), 3u);
    }
    ObdiiDtc lower(u"p0300", 0, 0);
    EXPECT_EQ(Text(lower), u"P0300");
    // A null text is accepted and reads like an empty one.
    ObdiiDtc none(nullptr, 1, 2);
    EXPECT_EQ(Text(none), u"P0000");
}

TEST(ObdiiDtc, CopyAndAssign)
{
    ObdiiDtc a(u"U0100", 0x7E8, 0x2F);
    ObdiiDtc b(a);
    EXPECT_EQ(Text(b), u"U0100");
    EXPECT_EQ(b.GetEcuAddress(), 0x7E8u);
    EXPECT_EQ(b.GetStatus(), 0x2Fu);

    ObdiiDtc c;
    c = a;
    EXPECT_EQ(c.GetValue(), 0xC100);
    EXPECT_EQ(Text(c), u"U0100");
    // Assigning a code to itself must leave its text and status intact.
    c.Assign(c);
    EXPECT_EQ(Text(c), u"U0100");
    EXPECT_EQ(c.GetStatus(), 0x2Fu);
}

TEST(ObdiiDtcList, UniqueByValueAndEcu)
{
    ObdiiDtcList list;
    list.AddUnique(ObdiiDtc(u"P0300", 0x7E8, 1));
    list.AddUnique(ObdiiDtc(u"P0300", 0x7E9, 1));
    list.AddUnique(ObdiiDtc(u"P0300", 0x7E8, 5));  // same code and ECU: ignored
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0).GetEcuAddress(), 0x7E8u);
    EXPECT_EQ(list.GetAt(0).GetStatus(), 1u);  // the first report stays
    EXPECT_EQ(list.GetAt(1).GetEcuAddress(), 0x7E9u);
    EXPECT_TRUE(list.ContainsValue(0x0300));
    EXPECT_FALSE(list.ContainsValue(0x0301));

    // An index past the end yields a blank code instead of failing, so callers cannot tell it from
    // a real P0000 with address 0.
    ObdiiDtc past = list.GetAt(2);
    EXPECT_EQ(Text(past), u"P0000");
    EXPECT_EQ(past.GetEcuAddress(), 0u);
    EXPECT_EQ(past.GetStatus(), 0u);

    // The list holds copies of its own.
    ObdiiDtc outside(u"C0035", 0x10, 0);
    list.AddUnique(outside);
    outside.SetValue(0x0001);
    EXPECT_EQ(Text(list.GetAt(2)), u"C0035");

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_FALSE(list.ContainsValue(0x0300));
    list.AddUnique(ObdiiDtc(u"P0300", 0x7E8, 1));
    EXPECT_EQ(list.GetCount(), 1u);
}

}  // namespace
