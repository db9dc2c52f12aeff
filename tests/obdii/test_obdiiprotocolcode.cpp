/*
 * Checks the protocol table and the functions that look up names, codes, pins and baud rates in it
 * or derive them from a code. One table of expected rows drives the lookups in both directions,
 * and a second list gives the codes that ALL_OBDII stands for, in the order they must come out.
 * The remaining tests cover failed lookups, which answer 110, and the difference between appending
 * codes, expanding them without duplicates, and comparing them by family.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obdii/obdiiprotocolcode.h"

namespace {

// Copies the list into a vector, so that one comparison covers count, order and values and a
// mismatch prints both sides.
std::vector<uint32_t> Codes(const PArrayUint32& list)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out.push_back(list.GetValue(i));
    return out;
}

// The order is part of the check: an expansion must yield these codes in this sequence, which
// differs from the order of the rows below.
const std::vector<uint32_t> kAllObdii = {
    0x41010014, 0x41010015, 0x10010010, 0x11010011, 0x22030012, 0x22050013,
    0x22030013, 0x42010014, 0x42010015, 0x43010014, 0x43010015,
};

struct Row {
    const char16_t* name;
    uint32_t code;
    uint8_t primaryPin;
    uint8_t secondaryPin;
    // Follows from the top byte of the code: rows starting with 0x41 run at 500000, those with
    // 0x22 at 10400. ALL_OBDII has top byte 0x00 and so no rate.
    uint32_t baud;
};

// Every row of the table, in table order, with the rate of its speed class.
const Row kRows[] = {
    {u"ALL_OBDII", 0x00000001, 0, 0, 0},
    {u"OBDII_J1850VPW", 0x10010010, 0, 0, 10416},
    {u"OBDII_J1850PWM", 0x11010011, 0, 0, 41666},
    {u"OBDII_ISO9141_SLOW_INIT", 0x22030012, 0, 0, 10400},
    {u"OBDII_ISO14230_SLOW_INIT", 0x22030013, 0, 0, 10400},
    {u"OBDII_ISO14230_FAST_INIT", 0x22050013, 0, 0, 10400},
    {u"OBDII_ISO15765_11BIT_500", 0x41010014, 0, 0, 500000},
    {u"OBDII_ISO15765_29BIT_500", 0x41010015, 0, 0, 500000},
    {u"OBDII_ISO15765_11BIT_250", 0x42010014, 0, 0, 250000},
    {u"OBDII_ISO15765_29BIT_250", 0x42010015, 0, 0, 250000},
    {u"OBDII_ISO15765_11BIT_125", 0x43010014, 0, 0, 125000},
    {u"OBDII_ISO15765_29BIT_125", 0x43010015, 0, 0, 125000},
    {u"J1850VPW", 0x10000010, 0, 0, 10416},
    {u"J1850PWM", 0x11000011, 0, 0, 41666},
    {u"ISO9141_SLOW_INIT", 0x22020012, 0, 0, 10400},
    {u"ISO14230_SLOW_INIT", 0x22020013, 0, 0, 10400},
    {u"ISO14230_FAST_INIT", 0x22040013, 0, 0, 10400},
    {u"ISO9141_NO_INIT", 0x22000012, 0, 0, 10400},
    {u"ISO14230_NO_INIT", 0x22000013, 0, 0, 10400},
    {u"ISO15765_11BIT_500", 0x41000014, 0, 0, 500000},
    {u"ISO15765_29BIT_500", 0x41000015, 0, 0, 500000},
    {u"ISO15765_11BIT_250", 0x42000014, 0, 0, 250000},
    {u"ISO15765_29BIT_250", 0x42000015, 0, 0, 250000},
    {u"ISO15765_11BIT_125", 0x43000014, 0, 0, 125000},
    {u"ISO15765_29BIT_125", 0x43000015, 0, 0, 125000},
    {u"ISO9141_SLOW_INIT_10", 0x22020050, 0, 0, 10400},
    {u"ISO9141_SLOW_INIT_18", 0x22020051, 0, 0, 10400},
    {u"ISO9141_SLOW_INIT_28", 0x22020052, 0, 0, 10400},
    {u"ISO9141_SLOW_INIT_58", 0x22020053, 0, 0, 10400},
    {u"FORD_ISO9141", 0x22000020, 0, 0, 10400},
    {u"FORD_UBP", 0x21000321, 3, 0, 9600},
    {u"FORD_MSCAN", 0x43003B14, 3, 11, 125000},
    {u"GM_SWCAN", 0x30000123, 1, 0, 33333},
    {u"SUBARU_SSM", 0x20000024, 0, 0, 4800},
};

TEST(ObdiiProtocolCode, EveryRowByNameAndByCode)
{
    for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(i);
        // No row has code 0, so a lookup that reports success without writing the code would be
        // noticed.
        ObdiiProtocolCode code = 0;
        EXPECT_EQ(ObdiiProtocolNameToCode(row.name, code), 0u);
        EXPECT_EQ(code, row.code);
        // Wrapped in a string so that the characters are compared; two bare pointers would be
        // compared by address.
        EXPECT_EQ(std::u16string(ObdiiProtocolCodeToName(row.code)), row.name);
        EXPECT_EQ(ObdiiProtocolGetPrimaryPin(row.code), row.primaryPin);
        EXPECT_EQ(ObdiiProtocolGetSecondaryPin(row.code), row.secondaryPin);
        EXPECT_EQ(ObdiiProtocolPinA(row.code), row.primaryPin);
        EXPECT_EQ(ObdiiProtocolPinB(row.code), row.secondaryPin);
        EXPECT_EQ(ObdiiProtocolBaudRate(row.code), row.baud);

        PArrayUint32 list;
        // An entry already in the list must survive in front, which shows that the codes are
        // appended.
        list.Add(0x12345678);
        EXPECT_EQ(ObdiiProtocolNameToCodes(row.name, list), 0u);
        std::vector<uint32_t> expected = {0x12345678};
        // ALL_OBDII is the one row that yields several codes: the list grows from 1 to 12 entries,
        // while any other row brings it to 2. The code 0x00000001 itself is not put in the list.
        if (row.code == ALL_OBDII)
            expected.insert(expected.end(), kAllObdii.begin(), kAllObdii.end());
        else
            expected.push_back(row.code);
        EXPECT_EQ(Codes(list), expected);
    }
}

TEST(ObdiiProtocolCode, UnknownNamesAndCodes)
{
    // Names match exactly and case-sensitively.
    for (const char16_t* name : {u"all_obdii", u"FORD_MSCAN ", u"", u"FORD"}) {
        // Starts at neither 0 nor the failure value, so the check below proves that a failed
        // lookup overwrites the caller's variable with 0xFFFFFFFF.
        ObdiiProtocolCode code = 7;
        EXPECT_EQ(ObdiiProtocolNameToCode(name, code), 110u);
        EXPECT_EQ(code, 0xFFFFFFFFu);
        PArrayUint32 list;
        list.Add(5);
        EXPECT_EQ(ObdiiProtocolNameToCodes(name, list), 110u);
        // Unlike the single code, the list is left as it was when the name is unknown.
        EXPECT_EQ(Codes(list), std::vector<uint32_t>{5});
    }
    ObdiiProtocolCode code = 0;
    // A null name is refused like an unknown one, so it must not be read.
    EXPECT_EQ(ObdiiProtocolNameToCode(nullptr, code), 110u);

    // Lookups by code need the whole code, not only its family.
    for (uint32_t unknown : {0x41010099u, 0x43013B14u, 0u, 0xFFFFFFFFu}) {
        // 0x43013B14 differs from FORD_MSCAN, 0x43003B14, in one digit and still finds nothing.
        // 0xFFFFFFFF is what a failed name lookup leaves behind, so passing it on yields this text
        // and no pins.
        EXPECT_EQ(std::u16string(ObdiiProtocolCodeToName(unknown)), u"UNKNOWN PROTOCOL");
        EXPECT_EQ(ObdiiProtocolGetPrimaryPin(unknown), 0);
        EXPECT_EQ(ObdiiProtocolGetSecondaryPin(unknown), 0);
    }
}

TEST(ObdiiProtocolCode, PinsCombineForPassThruDevices)
{
    // 3 * 256 + 11 = 779 = 0x030B: the primary pin goes in the high byte, the secondary in the low
    // one.
    EXPECT_EQ(ObdiiProtocolGetPrimaryPin(FORD_MSCAN) * 256 + ObdiiProtocolGetSecondaryPin(FORD_MSCAN), 0x030B);
    for (uint32_t code : kAllObdii)
        EXPECT_EQ(ObdiiProtocolGetPrimaryPin(code) + ObdiiProtocolGetSecondaryPin(code), 0) << std::hex << code;
}

TEST(ObdiiProtocolCode, BaudRateBySpeedClass)
{
    // Pairs of top byte and expected rate. Values in the gaps, such as 0x13 or 0x44, must give 0
    // and not the rate of a neighbour.
    const std::pair<uint32_t, uint32_t> classes[] = {
        {0x10, 10416}, {0x11, 41666}, {0x12, 83333}, {0x13, 0}, {0x1F, 0}, {0x20, 4800},
        {0x21, 9600}, {0x22, 10400}, {0x23, 19200}, {0x24, 0}, {0x30, 33333}, {0x40, 1000000},
        {0x41, 500000}, {0x42, 250000}, {0x43, 125000}, {0x44, 0}, {0xFF, 0}, {0x00, 0},
    };
    // Setting the low 24 bits to ones shows that they have no influence: 0x41FFFFFF matches no
    // row, yet gives 500000.
    for (const auto& c : classes)
        EXPECT_EQ(ObdiiProtocolBaudRate((c.first << 24) | 0x00FFFFFF), c.second) << std::hex << c.first;
}

TEST(ObdiiProtocolCode, ExpandKeepsFirstOccurrence)
{
    PArrayUint32 list;
    list.Add(0x10010010);
    EXPECT_EQ(ObdiiExpandProtocolList(ALL_OBDII, list), 0u);
    // This code is third in kAllObdii but was in the list before, so it keeps the first place and
    // is not added again: 11 entries in all, not 12.
    std::vector<uint32_t> expected = {0x10010010};
    for (uint32_t c : kAllObdii) {
        if (c != 0x10010010)
            expected.push_back(c);
    }
    EXPECT_EQ(Codes(list), expected);

    PArrayUint32 twice;
    EXPECT_EQ(ObdiiExpandProtocolList(ALL_OBDII, twice), 0u);
    // The second expansion finds all its codes present and must leave count and order alone.
    EXPECT_EQ(ObdiiExpandProtocolList(ALL_OBDII, twice), 0u);
    EXPECT_EQ(Codes(twice), kAllObdii);

    // Duplicates already in the list go too; a single code is a list of itself.
    PArrayUint32 single;
    single.Add(FORD_MSCAN);
    single.Add(7);
    single.Add(7);
    // The list goes in as FORD_MSCAN, 7, 7. The code to add is already there and the second 7 is
    // dropped, although 7 is not the code being expanded.
    EXPECT_EQ(ObdiiExpandProtocolList(FORD_MSCAN, single), 0u);
    EXPECT_EQ(Codes(single), (std::vector<uint32_t>{FORD_MSCAN, 7}));

    // Code 0 is refused before the list changes.
    EXPECT_EQ(ObdiiExpandProtocolList(0, single), 110u);
    EXPECT_EQ(Codes(single), (std::vector<uint32_t>{FORD_MSCAN, 7}));
}

// The counterpart to the expansion above: a name asked for twice gives its code twice, so a caller
// wanting unique codes must not rely on this function.
TEST(ObdiiProtocolCode, NameToCodesAppendsWithoutDeduplicating)
{
    PArrayUint32 list;
    EXPECT_EQ(ObdiiProtocolNameToCodes(u"FORD_MSCAN", list), 0u);
    EXPECT_EQ(ObdiiProtocolNameToCodes(u"FORD_MSCAN", list), 0u);
    EXPECT_EQ(Codes(list), (std::vector<uint32_t>{FORD_MSCAN, FORD_MSCAN}));
}

TEST(ObdiiProtocolCode, FamiliesDecideMembership)
{
    // These two differ in their upper three bytes and share the low byte 0x14; the next pair
    // shares the upper three bytes and differs in the low one.
    EXPECT_TRUE(ObdiiProtocolSameFamily(0x41000014, 0x43013B14));
    EXPECT_FALSE(ObdiiProtocolSameFamily(0x41000014, 0x41000015));

    PArrayUint32 list;
    // An empty list contains no family at all.
    EXPECT_FALSE(ObdiiProtocolListContains(list, 0x14));
    list.Add(0x43010014);
    // The list holds 0x43010014, not this code, so membership means that some entry has the same
    // family. A list check cannot tell whether the exact rate or variant is present.
    EXPECT_TRUE(ObdiiProtocolListContains(list, 0x41000014));
    EXPECT_FALSE(ObdiiProtocolListContains(list, 0x43010015));
}

}  // namespace
