/*
 * Checks the OBD-II message classes: the bounded header and data buffers, the protocol lists,
 * request header generation, matching of replies to requests, bit field extraction and the message
 * list. Most tests are tables of inputs and expected results, run row by row through messages
 * built by hand. The fixture records every log line in a global, which lets a test demand an exact
 * alert or prove that a call stayed silent. Since TakeLines empties that global, each check sees
 * only the lines logged since the previous one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"

namespace {

// As vectors, headers and data are compared in length and content at once, and a mismatch is
// printed byte by byte.
typedef std::vector<uint8_t> Bytes;

std::vector<std::pair<uint32_t, std::u16string>> g_Lines;

void CaptureTrace(uint32_t level, const PChar* text)
{
    g_Lines.emplace_back(level, text);
}

// Captures every trace line of the message family for the length of one test.
class ObdiiMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Lines.clear();
        ObdiiSetLogCallback(CaptureTrace);
        // Levels are compared as bytes, so 255 lets everything through; an empty TakeLines then
        // means that nothing was logged, not that it was filtered.
        ObdiiSetDebugLevel(255);
    }
    void TearDown() override
    {
        ObdiiSetLogCallback(nullptr);
        ObdiiSetDebugLevel(0);
    }
    static std::vector<std::pair<uint32_t, std::u16string>> TakeLines()
    {
        auto lines = std::move(g_Lines);
        g_Lines.clear();
        return lines;
    }
};

// Copies only as many bytes as the message reports, so leftovers behind the length do not enter
// the comparison. Data below works the same way.
Bytes Header(const ObdiiMessage& m)
{
    return Bytes(m.GetHeaderBytes(), m.GetHeaderBytes() + m.GetHeaderLength());
}

Bytes Data(const ObdiiMessage& m)
{
    return Bytes(m.GetData(), m.GetData() + m.GetDataLength());
}

// The valid protocols stay unset; a test that depends on them adds them itself. With empty data
// the pointer may be null, so SetData is called with length 0 and must not read from it.
ObdiiMessage Make(uint32_t protocol, const Bytes& data)
{
    ObdiiMessage m;
    m.SetProtocol(protocol);
    m.SetData(static_cast<uint32_t>(data.size()), data.data());
    return m;
}

TEST_F(ObdiiMessageTest, FreshMessageIsEmptyAndAlertsOnUnsetProtocols)
{
    ObdiiMessage m;
    EXPECT_EQ(m.GetHeaderLength(), 0u);
    EXPECT_EQ(m.GetDataLength(), 0u);
    EXPECT_EQ(m.GetAddressingType(), 0u);
    EXPECT_EQ(m.GetEcuAddress(), 0u);
    EXPECT_FALSE(m.HasExtendedAddress());
    EXPECT_FALSE(m.IsMixedModeCan());
    EXPECT_EQ(m.GetTimeStamp(), 0u);
    EXPECT_FALSE(m.IsNegativeResponse());
    // None of the getters above may log; only the two protocol getters below complain about a
    // value that was not set.
    EXPECT_TRUE(TakeLines().empty());

    // Reading an unset protocol is not an error for the caller: it gets 0 or an empty list, and
    // the log gets an alert at level 0.
    EXPECT_EQ(m.GetProtocol(), 0u);
    EXPECT_EQ(m.GetValidProtocols().GetCount(), 0u);
    auto lines = TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(0u, std::u16string(u"ALERT: Somebody forgot to call SetProtocol() for this message!")));
    EXPECT_EQ(lines[1], std::make_pair(0u, std::u16string(u"ALERT: Somebody forgot to call SetValidProtocols() for this message!")));

    m.SetProtocol(0x14);
    m.SetValidProtocols(0x41000014);
    EXPECT_EQ(m.GetProtocol(), 0x14u);
    EXPECT_EQ(m.GetValidProtocols().GetCount(), 1u);
    EXPECT_TRUE(TakeLines().empty());

    // The derived classes differ here in the addressing type their constructors set: 1 is
    // functional, 2 is physical, and a plain message has 0.
    EXPECT_EQ(ObdiiMessageFunctional().GetAddressingType(), 1u);
    EXPECT_EQ(ObdiiMessagePhysical().GetAddressingType(), 2u);
    EXPECT_EQ(ObdiiMessagePhysical(0x7E0).GetEcuAddress(), 0x7E0u);
    EXPECT_EQ(ObdiiMessageJ1979().GetAddressingType(), 1u);
    EXPECT_EQ(ObdiiMessageJ2190().GetAddressingType(), 2u);
}

TEST_F(ObdiiMessageTest, HeaderAndDataStayWithinTheirCapacity)
{
    ObdiiMessage m;
    // The header holds four bytes; the fifth append is dropped without disturbing the others, and
    // reading index 4 gives 0.
    for (uint8_t b = 1; b <= 5; ++b)
        m.AppendHeaderByte(b);
    EXPECT_EQ(Header(m), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(m.GetHeaderByte(4), 0);

    const uint8_t six[6] = {9, 8, 7, 6, 5, 4};
    // Too long an input is cut to its first four bytes, and a shorter one replaces the header, so
    // the length goes down to 2.
    m.SetHeaderBytes(6, six);
    EXPECT_EQ(Header(m), (Bytes{9, 8, 7, 6}));
    m.SetHeaderBytes(2, six);
    EXPECT_EQ(Header(m), (Bytes{9, 8}));
    m.ClearHeader();
    EXPECT_EQ(m.GetHeaderLength(), 0u);
    EXPECT_EQ(m.GetHeaderByte(0), 0);

    // The loop appends 0 to 255 and then one byte too many. The last one is dropped, index 255
    // keeps its 255 and index 256 reads 0.
    for (int i = 0; i < 257; ++i)
        m.AppendDataByte(static_cast<uint8_t>(i));
    EXPECT_EQ(m.GetDataLength(), 256u);
    EXPECT_EQ(m.GetDataByte(255), 255);
    EXPECT_EQ(m.GetDataByte(256), 0);
    // A write behind the last slot is ignored; it neither grows the message nor wraps to the
    // start.
    m.SetDataByte(256, 0xEE);
    EXPECT_EQ(m.GetDataLength(), 256u);

    Bytes big(300, 0xAB);
    m.SetData(300, big.data());
    EXPECT_EQ(m.GetDataLength(), 256u);

    m.ClearData();
    // Writing index 5 of an empty message raises the length to 6. The gap must read 0 although the
    // buffer was full of 0xAB before ClearData.
    m.SetDataByte(5, 0x42);
    EXPECT_EQ(Data(m), (Bytes{0, 0, 0, 0, 0, 0x42}));
    m.SetDataByte(2, 0x11);  // below the length: the length stays
    EXPECT_EQ(Data(m), (Bytes{0, 0, 0x11, 0, 0, 0x42}));
    EXPECT_EQ(m.GetDataByte(6), 0);

    ObdiiMessageJ1979 request;
    // The PID goes to index 1 and the service to index 0, so setting them in reverse order gives
    // the same two bytes.
    request.SetPid(0x0C);
    request.SetService(0x01);
    EXPECT_EQ(Data(request), (Bytes{0x01, 0x0C}));
    ObdiiMessageJ2190 j2190;
    j2190.SetService(0x22);
    EXPECT_EQ(Data(j2190), (Bytes{0x22}));

    // A first data byte of 0x7F marks a negative response.
    EXPECT_TRUE(Make(0x14, {0x7F, 0x01, 0x12}).IsNegativeResponse());
}

TEST_F(ObdiiMessageTest, CopiesAreDeepAndResetClearsEverything)
{
    ObdiiMessagePhysical m(0x7E0);
    m.SetExtendedAddress(0x12);
    m.SetTimeStamp(123456789012ull);
    m.SetValidProtocols(ALL_OBDII);
    m.SetProtocol(0x14);
    m.SetMixedModeCan(true);
    const uint8_t header[4] = {0, 0, 7, 0xE8};
    m.SetHeaderBytes(4, header);
    // Starts one byte into the header, giving 0, 7, 0xE8, so header and data differ and a copy
    // that mixed them up would show.
    m.SetData(3, header + 1);

    ObdiiMessage copy(m);
    ObdiiMessage assigned;
    assigned = m;
    // Copy construction and assignment are separate paths, so both results go through the same
    // checks.
    for (ObdiiMessage* c : {&copy, &assigned}) {
        EXPECT_EQ(c->GetAddressingType(), 2u);
        EXPECT_EQ(c->GetEcuAddress(), 0x7E0u);
        EXPECT_EQ(c->GetExtendedAddress(), 0x12);
        EXPECT_EQ(c->GetTimeStamp(), 123456789012ull);
        EXPECT_EQ(c->GetValidProtocols().GetCount(), 11u);
        EXPECT_EQ(c->GetProtocol(), 0x14u);
        EXPECT_TRUE(c->IsMixedModeCan());
        EXPECT_EQ(Header(*c), (Bytes{0, 0, 7, 0xE8}));
        EXPECT_EQ(Data(*c), (Bytes{0, 7, 0xE8}));
    }
    // Emptying the list of the copy must leave the 11 entries of the original, which proves that
    // the two do not share it.
    copy.GetValidProtocols().RemoveAll();
    EXPECT_EQ(m.GetValidProtocols().GetCount(), 11u);

    m.Reset();
    EXPECT_EQ(m.GetAddressingType(), 0u);
    EXPECT_EQ(m.GetEcuAddress(), 0u);
    EXPECT_EQ(m.GetExtendedAddress(), 0);
    EXPECT_EQ(m.GetTimeStamp(), 0u);
    EXPECT_FALSE(m.IsMixedModeCan());
    EXPECT_EQ(m.GetHeaderLength(), 0u);
    EXPECT_EQ(m.GetDataLength(), 0u);
    // Reads the raw buffers past the reported length, which is 0 by now, to see that the old bytes
    // are gone and not just hidden.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(m.GetHeaderBytes()[i], 0);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(m.GetData()[i], 0);
    // Drops earlier lines so that the count of two below belongs to the two getters alone, which
    // alert again after Reset.
    TakeLines();
    EXPECT_EQ(m.GetProtocol(), 0u);
    EXPECT_EQ(m.GetValidProtocols().GetCount(), 0u);
    EXPECT_EQ(TakeLines().size(), 2u);
}

TEST_F(ObdiiMessageTest, ValidProtocols)
{
    ObdiiMessage m;
    // The group value expands to 11 protocols, and 0 is the success code. Adding one that is
    // already listed also returns 0 but does not grow the list, so the two adds below end at 12.
    EXPECT_EQ(m.SetValidProtocols(ALL_OBDII), 0u);
    EXPECT_EQ(m.GetValidProtocols().GetCount(), 11u);
    EXPECT_EQ(m.AddValidProtocols(OBDII_J1850VPW), 0u);  // already there
    EXPECT_EQ(m.AddValidProtocols(FORD_ISO9141), 0u);
    EXPECT_EQ(m.GetValidProtocols().GetCount(), 12u);
    EXPECT_EQ(m.GetValidProtocols().GetValue(11), FORD_ISO9141);

    // Setting replaces the list, where adding extends it: 12 entries become one.
    EXPECT_EQ(m.SetValidProtocols(FORD_MSCAN), 0u);
    EXPECT_EQ(m.GetValidProtocols().GetCount(), 1u);
    // Zero is refused with code 110, yet the previous entry does not survive: the list ends up
    // empty.
    EXPECT_EQ(m.SetValidProtocols(0u), 110u);
    EXPECT_EQ(m.GetValidProtocols().GetCount(), 0u);

    // The array form takes the entries as given, so the duplicate stays and the count is 2.
    // Emptying the source afterwards has no effect, because the message keeps its own copy.
    PArrayUint32 list;
    list.Add(0x10);
    list.Add(0x10);
    m.SetValidProtocols(list);
    list.RemoveAll();
    EXPECT_EQ(m.GetValidProtocols().GetCount(), 2u);
}

TEST_F(ObdiiMessageTest, RequestHeadersForEveryFamily)
{
    const uint32_t kNone = 0, kFunctional = 1, kPhysical = 2;
    // The ECU address is both input and output. Functional requests overwrite it with the address
    // they are sent to, such as 0x6A, 0x33 or 0x7DF; physical ones keep it.
    struct Case {
        uint32_t protocol;
        uint32_t addressing;
        uint32_t ecu;
        uint32_t dataLength;
        bool ok;
        Bytes header;
        uint32_t ecuAfter;
    };
    // ISO 14230 adds the data length to 0xC0 or 0x80 and keeps one byte: 0xC0 + 2 is 0xC2, and
    // 0x80 + 200 is 0x148, stored as 0x48. The Ford byte is (length + 3) * 16 + 4: 2 gives 0x54,
    // and 13 gives 0x104, stored as 0x04. CAN headers hold the identifier with its high byte
    // first. With addressing type 0, ISO 9141 gets the physical form and the low byte of 0x1234,
    // while Ford and Subaru refuse it.
    const Case cases[] = {
        // J1850 VPW and ISO 9141 share their header.
        {OBDII_J1850VPW, kFunctional, 0x10, 2, true, {0x68, 0x6A, 0xF1}, 0x6A},
        {OBDII_J1850VPW, kPhysical, 0x10, 2, true, {0x6C, 0x10, 0xF1}, 0x10},
        {OBDII_ISO9141_SLOW_INIT, kFunctional, 0x10, 2, true, {0x68, 0x6A, 0xF1}, 0x6A},
        {ISO9141_NO_INIT, kNone, 0x1234, 2, true, {0x6C, 0x34, 0xF1}, 0x1234},
        {OBDII_J1850PWM, kFunctional, 0x10, 2, true, {0x61, 0x6A, 0xF1}, 0x6A},
        {OBDII_J1850PWM, kPhysical, 0x10, 2, true, {0x64, 0x10, 0xF1}, 0x10},
        // ISO 14230 carries the data length in its format byte.
        {OBDII_ISO14230_FAST_INIT, kFunctional, 0x10, 2, true, {0xC2, 0x33, 0xF1}, 0x33},
        {OBDII_ISO14230_SLOW_INIT, kPhysical, 0x10, 3, true, {0x83, 0x10, 0xF1}, 0x10},
        {OBDII_ISO14230_FAST_INIT, kFunctional, 0, 64, true, {0x00, 0x33, 0xF1}, 0x33},
        {OBDII_ISO14230_FAST_INIT, kPhysical, 0x10, 200, true, {0x48, 0x10, 0xF1}, 0x10},
        // 11-bit CAN and single-wire CAN.
        {OBDII_ISO15765_11BIT_500, kFunctional, 0, 2, true, {0x00, 0x00, 0x07, 0xDF}, 0x7DF},
        {OBDII_ISO15765_11BIT_500, kPhysical, 0x7E0, 2, true, {0x00, 0x00, 0x07, 0xE0}, 0x7E0},
        {FORD_MSCAN, kPhysical, 0x726, 2, true, {0x00, 0x00, 0x07, 0x26}, 0x726},
        {GM_SWCAN, kFunctional, 0, 2, true, {0x00, 0x00, 0x07, 0xDF}, 0x7DF},
        {GM_SWCAN, kPhysical, 0x241, 2, true, {0x00, 0x00, 0x02, 0x41}, 0x241},
        // 29-bit CAN and its variant.
        {OBDII_ISO15765_29BIT_250, kFunctional, 0, 2, true, {0x18, 0xDB, 0x33, 0xF1}, 0x33},
        {OBDII_ISO15765_29BIT_250, kPhysical, 0x10, 2, true, {0x18, 0xDA, 0x10, 0xF1}, 0x10},
        {0x43000026, kFunctional, 0, 2, true, {0x18, 0xDB, 0x33, 0xF1}, 0x33},
        {0x43000026, kPhysical, 0x28, 2, true, {0x18, 0xDA, 0x28, 0xF1}, 0x28},
        // Ford ISO 9141: physical only, the length in the first byte.
        {FORD_ISO9141, kPhysical, 0x10, 2, true, {0x54, 0x10, 0xF1}, 0x10},
        {FORD_ISO9141, kPhysical, 0x10, 13, true, {0x04, 0x10, 0xF1}, 0x10},
        {FORD_ISO9141, kFunctional, 0x10, 2, false, {}, 0x10},
        {FORD_ISO9141, kNone, 0x10, 2, false, {}, 0x10},
        // Subaru SSM: physical only, the length in the last byte.
        {SUBARU_SSM, kPhysical, 0x10, 5, true, {0x80, 0x10, 0xF0, 0x05}, 0x10},
        {SUBARU_SSM, kFunctional, 0x10, 5, false, {}, 0x10},
        {SUBARU_SSM, kNone, 0x10, 5, false, {}, 0x10},
        // Buses without a request header of their own.
        {0x21000321, kPhysical, 0x10, 2, false, {}, 0x10},
        {0x22020050, kFunctional, 0x10, 2, false, {}, 0x10},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        ObdiiMessage m;
        m.SetAddressingType(c.addressing);
        m.SetEcuAddress(c.ecu);
        for (uint32_t n = 0; n < c.dataLength; ++n)
            m.AppendDataByte(static_cast<uint8_t>(n + 1));
        // A leftover header shows that generation starts from scratch: three-byte results must not
        // keep a fourth byte, and a refused request must end with no header at all.
        const uint8_t stale[4] = {0xAA, 0xBB, 0xCC, 0xDD};
        m.SetHeaderBytes(4, stale);
        EXPECT_EQ(m.GenerateRequestMessageHeaderBytes(c.protocol), c.ok);
        EXPECT_EQ(Header(m), c.header);
        // After a refusal the address is still the one that was set.
        EXPECT_EQ(m.GetEcuAddress(), c.ecuAfter);
    }
    auto lines = TakeLines();
    // The four refused Ford and Subaru rows fail silently through their return value; the log line
    // is kept for protocols that are not handled.
    ASSERT_EQ(lines.size(), 2u);  // only the buses without a header say so
    EXPECT_EQ(lines[0], std::make_pair(3u, std::u16string(u"Unsupported protocol type in GenerateRequestMessageHeaderBytes()\n")));
}

TEST_F(ObdiiMessageTest, GenerateHeaderBytesChoosesTheProtocol)
{
    ObdiiMessageFunctional m;
    m.SetData(2, reinterpret_cast<const uint8_t*>("\x01\x0C"));
    // Without valid protocols the call fails, even though the protocol passed in would be usable
    // by itself.
    EXPECT_FALSE(m.GenerateHeaderBytes(OBDII_ISO15765_11BIT_500));
    EXPECT_EQ(TakeLines(), (std::vector<std::pair<uint32_t, std::u16string>>{
                               {5, u"ERROR: Failed to generate OBD-II message header bytes (no valid protocols set)!"}}));

    // One valid protocol wins over the one given.
    m.SetValidProtocols(OBDII_ISO14230_FAST_INIT);
    // 11-bit CAN is passed in, but the header is the ISO 14230 one, 0xC0 plus two data bytes.
    EXPECT_TRUE(m.GenerateHeaderBytes(OBDII_ISO15765_11BIT_500));
    EXPECT_EQ(Header(m), (Bytes{0xC2, 0x33, 0xF1}));

    // With several, the one given must be among them by family.
    m.SetValidProtocols(ALL_OBDII);
    // 0x14 is the low byte of the full 11-bit CAN value, and 0x11 that of J1850 PWM; either is
    // enough to pick the entry from the list.
    EXPECT_TRUE(m.GenerateHeaderBytes(0x14));
    EXPECT_EQ(Header(m), (Bytes{0x00, 0x00, 0x07, 0xDF}));
    EXPECT_TRUE(m.GenerateHeaderBytes(0x11));
    EXPECT_EQ(Header(m), (Bytes{0x61, 0x6A, 0xF1}));
    TakeLines();
    // Ford ISO 9141 is not among the 11 protocols of the group, so no entry matches and the reason
    // is logged at level 5.
    EXPECT_FALSE(m.GenerateHeaderBytes(FORD_ISO9141));
    EXPECT_EQ(TakeLines(), (std::vector<std::pair<uint32_t, std::u16string>>{
                               {5, u"ERROR: Failed to generate OBD-II message header bytes (active protocol not matched)!"}}));
}

TEST_F(ObdiiMessageTest, EcuAddressFromReplyHeaders)
{
    struct Case {
        uint32_t protocol;
        Bytes header;
        uint32_t ecu;
    };
    // The address sits in different places: 11-bit CAN uses the last two bytes, so 07 E8 gives
    // 0x7E8, 29-bit CAN uses the last byte, and the others use the third. In the 0x24 row the
    // fourth byte is the length and must not be taken for the address.
    const Case cases[] = {
        {0x14, {0x00, 0x00, 0x07, 0xE8}, 0x7E8},
        {0x23, {0x00, 0x00, 0x06, 0x41}, 0x641},
        {OBDII_ISO15765_29BIT_500, {0x18, 0xDA, 0xF1, 0x10}, 0x10},
        {0x26, {0x18, 0xDA, 0xF1, 0x28}, 0x28},
        {0x10, {0x48, 0x6B, 0x10}, 0x10},
        {0x11, {0x41, 0x6B, 0x18}, 0x18},
        {0x12, {0x48, 0x6B, 0x11}, 0x11},
        {0x13, {0x83, 0xF1, 0x12}, 0x12},
        {0x20, {0x54, 0xF1, 0x13}, 0x13},
        {0x24, {0x80, 0xF0, 0x14, 0x05}, 0x14},
    };
    for (const Case& c : cases) {
        ObdiiMessage m;
        // An implausible start value makes it visible if a protocol leaves the address untouched.
        m.SetEcuAddress(0xDEAD);
        m.SetHeaderBytes(static_cast<uint32_t>(c.header.size()), c.header.data());
        m.SetEcuAddressFromHeaderBytes(c.protocol);
        EXPECT_EQ(m.GetEcuAddress(), c.ecu) << std::hex << c.protocol;
    }
    EXPECT_TRUE(TakeLines().empty());

    ObdiiMessage m;
    m.SetEcuAddress(0x10);
    m.SetEcuAddressFromHeaderBytes(0x22020050);
    // For a protocol it cannot read, the method clears the old address to 0 instead of leaving
    // 0x10 behind, and logs an alert.
    EXPECT_EQ(m.GetEcuAddress(), 0u);
    EXPECT_EQ(TakeLines(), (std::vector<std::pair<uint32_t, std::u16string>>{
                               {0, u"ALERT: ObdiiMessage::SetEcuAddressFromHeaderBytes() unimplemented for protocol type 0x22020050!"}}));
}

TEST_F(ObdiiMessageTest, RepliesMatchRequestsByService)
{
    struct Case {
        Bytes request;
        Bytes reply;
        bool answers;
    };
    // A reply carries the request's service plus 0x40, so 0x01 is answered by 0x41. For 0xC0 the
    // sum would wrap to 0x00, and for 0x3F it would be 0x7F, the negative response mark; neither
    // may match. Since a missing byte reads 0, 3C 01 is not answered by a bare 7C, but a bare 3C
    // is. For 0xAA the identifiers start at index 2 of the request, and the reply has no service
    // byte.
    const Case cases[] = {
        // Service and PID.
        {{0x01, 0x0C}, {0x41, 0x0C, 0x1A, 0xF8}, true},
        {{0x01, 0x0C}, {0x41, 0x0D, 0x00}, false},
        {{0x02, 0x0C, 0x00}, {0x42, 0x0C, 0x00, 0x1A}, true},
        {{0x06, 0x01}, {0x46, 0x02}, false},
        {{0x09, 0x02}, {0x49, 0x02, 0x01}, true},
        {{0x10, 0x81}, {0x50, 0x81}, true},
        {{0x3B, 0x90}, {0x7B, 0x91}, false},
        {{0x3C, 0x01}, {0x7C}, false},           // a missing byte reads 0
        {{0x3C}, {0x7C}, true},
        // Service and two bytes.
        {{0x22, 0x11, 0x22}, {0x62, 0x11, 0x22, 0x05}, true},
        {{0x22, 0x11, 0x22}, {0x62, 0x11, 0x23}, false},
        {{0x05, 0x01, 0x02}, {0x45, 0x01, 0x02}, true},
        {{0x05, 0x01, 0x02}, {0x45, 0x02, 0x02}, false},
        // Service $2A answers with the packet id of its request byte 2.
        {{0x2A, 0x01, 0x05}, {0x6A, 0x05}, true},
        {{0x2A, 0x01, 0x05}, {0x6A, 0x01}, false},
        // Services checked by their byte alone.
        {{0x03}, {0x43, 0x01, 0x33}, true},
        {{0x04}, {0x44}, true},
        {{0x07}, {0x47}, true},
        {{0x0A}, {0x4A}, true},
        {{0x13}, {0x53}, true},
        {{0x14, 0xFF}, {0x54, 0x00}, true},
        {{0x18, 0x00}, {0x58}, true},
        {{0x19, 0x02}, {0x59, 0x03}, true},
        {{0x1A, 0x87}, {0x5A, 0x88}, true},
        {{0x23}, {0x63}, true},
        {{0x3E}, {0x7E}, true},
        {{0xA8, 0x00}, {0xE8}, true},
        {{0xBF}, {0xFF}, true},
        {{0x03}, {0x44}, false},
        // Services of 0xC0 and above cannot answer by service byte.
        {{0xC0}, {0x00}, false},
        // Read data by packet identifier: the reply starts with a listed id.
        {{0xAA, 0x04, 0x01, 0x02}, {0x02, 0x11, 0x22}, true},
        {{0xAA, 0x04, 0x01, 0x02}, {0x01}, true},
        {{0xAA, 0x04, 0x01, 0x02}, {0x04}, false},  // position 1 is not an id
        {{0xAA, 0x02}, {0x02}, false},
        // Negative responses never answer here.
        {{0x01, 0x0C}, {0x7F, 0x01, 0x12}, false},
        {{0x3F}, {0x7F, 0x3F, 0x11}, false},
        {{0xAA, 0x04, 0x7F}, {0x7F, 0xAA, 0x31}, false},
        {{0x01, 0x0C}, {}, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        // Both sides get the same protocol, so the data bytes alone decide the result.
        ObdiiMessage request = Make(0x14, c.request);
        ObdiiMessage reply = Make(0x14, c.reply);
        EXPECT_EQ(reply.IsResponseToRequest(request), c.answers) << "case " << i;
    }
    // Neither a match nor a refusal is logged for these services.
    EXPECT_TRUE(TakeLines().empty());

    // Services without a rule of their own match by service and say so.
    EXPECT_TRUE(Make(0x14, {0x61, 0x01}).IsResponseToRequest(Make(0x14, {0x21, 0x02})));
    // The second bytes differ, 0x01 against 0x02, and the reply is still accepted. The alerts name
    // the request's service, $21, not the reply's $61.
    EXPECT_EQ(TakeLines(), (std::vector<std::pair<uint32_t, std::u16string>>{
                               {0, u"ALERT: ObdiiMessage::IsResponseToRequest() only validates the mode byte for Mode $21!"},
                               {0, u"ALERT: You might want ObdiiMessage::IsResponseToRequest() to check the Pid byte or other bytes for this mode too!"}}));
}

TEST_F(ObdiiMessageTest, RepliesMatchRequestsByProtocolFamily)
{
    // The request holds the full value 0x41010014, of which only the low byte 0x14 is compared
    // with the reply.
    ObdiiMessage request = Make(OBDII_ISO15765_11BIT_500, {0x01, 0x0C});
    request.SetValidProtocols(ALL_OBDII);
    // Drivers stamp replies with the family byte alone.
    EXPECT_TRUE(Make(0x14, {0x41, 0x0C, 0x1A, 0xF8}).IsResponseToRequest(request));
    EXPECT_TRUE(TakeLines().empty());

    // The data is the same as in the accepted reply above, so the refusal comes from the protocol
    // alone, 0x15 against 0x14.
    EXPECT_FALSE(Make(0x15, {0x41, 0x0C, 0x1A, 0xF8}).IsResponseToRequest(request));
    EXPECT_EQ(TakeLines(), (std::vector<std::pair<uint32_t, std::u16string>>{
                               {5, u"ObdiiMessage::IsResponseToRequest() Active protocols do not match!"},
                               {5, u"Active Protocol = 0x00000015 Active Protocol (Request) = 0x41010014!"}}));

    // A reply on ISO 9141 answers a request that may go out as Ford ISO 9141.
    ObdiiMessage ford = Make(FORD_ISO9141, {0x22, 0x11, 0x22});
    ford.SetValidProtocols(FORD_ISO9141);
    EXPECT_TRUE(Make(0x12, {0x62, 0x11, 0x22}).IsResponseToRequest(ford));
    EXPECT_FALSE(Make(0x13, {0x62, 0x11, 0x22}).IsResponseToRequest(ford));
    // The active protocol is the same as in the request above, but its valid list lacks Ford ISO
    // 9141. The exception therefore depends on the list and not on the active protocol.
    ObdiiMessage plain = Make(FORD_ISO9141, {0x22, 0x11, 0x22});
    plain.SetValidProtocols(ISO9141_NO_INIT);
    EXPECT_FALSE(Make(0x12, {0x62, 0x11, 0x22}).IsResponseToRequest(plain));

    // An unset protocol alerts and then fails to match.
    TakeLines();
    EXPECT_FALSE(Make(0, {0x41, 0x0C}).IsResponseToRequest(request));
    auto lines = TakeLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, u"ALERT: Somebody forgot to call SetProtocol() for this message!");
}

TEST_F(ObdiiMessageTest, ExtractRawValue)
{
    // The start bit counts from 7, the highest, down to 0, and the field runs on into the top of
    // the next byte. Extracted bytes are stored lowest first.
    struct Case {
        Bytes data;
        uint32_t startByte, startBit, bitLength;
        Bytes bytes;
        int32_t bitLengthOut;
        uint32_t asUint32;
    };
    // Read from byte 2, bit 7 over 16 bits, 1A F8 is the value 0x1AF8 and is stored as F8, 1A.
    const Bytes rpm = {0x41, 0x0C, 0x1A, 0xF8};
    const Bytes eight = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x55};
    // A field may touch at most eight bytes. Starting at bit 3, 60 bits take 4 from the first byte
    // and 56 from seven more, which fits; 64 bits would need a ninth byte. The 32-bit reading
    // keeps the low half of a wider value. A field that runs past the data gives nothing, not a
    // shortened value. In the last row 7 skipped bits plus 0xFFFFFFF9 make 0 in 32-bit arithmetic,
    // so a sum that wraps would let it pass as tiny.
    const Case cases[] = {
        {rpm, 2, 7, 16, {0xF8, 0x1A}, 16, 0x1AF8},
        {rpm, 2, 3, 4, {0x0A}, 4, 0x0A},
        {rpm, 2, 7, 4, {0x01}, 4, 0x01},
        {rpm, 3, 7, 8, {0xF8}, 8, 0xF8},
        {rpm, 0, 7, 32, {0xF8, 0x1A, 0x0C, 0x41}, 32, 0x410C1AF8},
        {rpm, 3, 0, 1, {0x00}, 1, 0},
        {rpm, 2, 3, 1, {0x01}, 1, 1},   // 0x1A has bit 3 set
        {rpm, 2, 0, 2, {0x01}, 2, 1},   // bit 0 of 0x1A, then bit 7 of 0xF8
        {rpm, 2, 2, 6, {0x17}, 6, 0x17},  // 010 of 0x1A and 111 of 0xF8
        {rpm, 2, 3, 12, {0xF8, 0x0A}, 12, 0xAF8},
        // Eight bytes of field; nine touched is too wide.
        {eight, 0, 7, 64, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, 64, 0x89ABCDEF},
        {eight, 1, 3, 60, {0x55, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x03}, 60, 0xABCDEF55},
        // Beyond the data: empty.
        {rpm, 3, 7, 16, {}, 0, 0},
        {rpm, 4, 7, 8, {}, 0, 0},
        {rpm, 0xFFFFFFFF, 7, 8, {}, 0, 0},
        {{}, 0, 7, 8, {}, 0, 0},
        {rpm, 2, 7, 0, {}, 0, 0},
        // Not a field: empty, nothing read.
        {rpm, 2, 8, 8, {}, 0, 0},
        {rpm, 2, 0xFFFFFFFF, 8, {}, 0, 0},
        {eight, 0, 7, 65, {}, 0, 0},
        {eight, 0, 3, 64, {}, 0, 0},
        {eight, 0, 7, 0xFFFFFFFF, {}, 0, 0},
        {eight, 0, 0, 0xFFFFFFF9, {}, 0, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        ObdiiMessage m = Make(0x14, c.data);
        ObdiiRawValue raw = m.ExtractRawValue(c.startByte, c.startBit, c.bitLength, 0);
        Bytes got;
        for (uint32_t b = 0; b < raw.GetByteCount(); ++b)
            got.push_back(raw.GetByte(b));
        EXPECT_EQ(got, c.bytes) << "case " << i;
        EXPECT_EQ(raw.GetBitLength(), c.bitLengthOut) << "case " << i;
        EXPECT_EQ(raw.GetBytesAsUint32(), c.asUint32) << "case " << i;
        // The byte order is 1 for empty results too.
        EXPECT_EQ(raw.GetByteOrder(), 1) << "case " << i;
    }
    auto lines = TakeLines();
    // Only a start bit above 7 or a field wider than eight bytes counts as impossible. Reading
    // beyond the data or asking for zero bits is silent, since short replies are an ordinary case.
    ASSERT_EQ(lines.size(), 6u);  // one error per impossible geometry
    EXPECT_EQ(lines[0], std::make_pair(1u, std::u16string(
        u"ERROR: ObdiiMessage::ExtractRawValue() invalid bit field (start byte 2, start bit 8, bit length 8)!\n")));
}

TEST_F(ObdiiMessageTest, ExtractRawValueTimeStamp)
{
    ObdiiMessage m = Make(0x14, {0x41, 0x0D, 0x37});
    m.SetTimeStamp(1700000005000ull);
    // The raw value holds the time since the given base: 1700000005000 less 1700000000000 is 5000.
    EXPECT_EQ(m.ExtractRawValue(2, 7, 8, 1700000000000ull).GetTimeStamp(), 5000u);
    // With base 0 the difference does not fit into 32 bits, and the low 32 bits are kept.
    EXPECT_EQ(m.ExtractRawValue(2, 7, 8, 0).GetTimeStamp(), static_cast<uint32_t>(1700000005000ull));
    // A base one unit later than the message gives 0 instead of wrapping to a huge number.
    EXPECT_EQ(m.ExtractRawValue(2, 7, 8, 1700000005001ull).GetTimeStamp(), 0u);
    // Byte 9 does not exist, so the value is empty, but the time stamp is filled in all the same.
    EXPECT_EQ(m.ExtractRawValue(9, 7, 8, 1700000000000ull).GetTimeStamp(), 5000u);
}

TEST_F(ObdiiMessageTest, ListOwnsCopies)
{
    ObdiiMessageList list;
    EXPECT_EQ(list.GetCount(), 0u);
    // Filled beforehand to show that a failed search leaves the caller's message as it was.
    ObdiiMessage found = Make(0x14, {0x99});
    EXPECT_FALSE(list.FindByEcuAddress(0x7E8, found));
    EXPECT_EQ(Data(found), Bytes{0x99});

    // Two entries share 0x7E8, so the search has to settle on one: the earliest added, with data
    // byte 1.
    const std::pair<uint32_t, uint8_t> items[] = {{0x7E8, 1}, {0x7E9, 2}, {0x7E8, 3}};
    for (const auto& item : items) {
        ObdiiMessagePhysical m(item.first);
        m.SetValidProtocols(ALL_OBDII);
        m.AppendDataByte(item.second);
        list.Add(m);
    }
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_TRUE(list.FindByEcuAddress(0x7E8, found));
    EXPECT_EQ(Data(found), Bytes{1});
    // The result is a full copy including the protocol list, not just address and data.
    EXPECT_EQ(found.GetValidProtocols().GetCount(), 11u);
    EXPECT_TRUE(list.FindByEcuAddress(0x7E9, found));
    EXPECT_EQ(Data(found), Bytes{2});

    // Copies out do not reach the list.
    ObdiiMessage out = list.GetAt(0);
    out.SetDataByte(0, 0x55);
    EXPECT_EQ(list.GetAt(0).GetDataByte(0), 1);
    // An index past the end returns an empty message.
    EXPECT_EQ(list.GetAt(3).GetDataLength(), 0u);

    list.RemoveAt(0);
    // By now the list has two entries, so index 5 is out of range and the call changes nothing.
    list.RemoveAt(5);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0).GetDataByte(0), 2);
    // With the first 0x7E8 entry removed, the search reaches the later one, which holds 3.
    EXPECT_TRUE(list.FindByEcuAddress(0x7E8, found));
    EXPECT_EQ(Data(found), Bytes{3});

    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_FALSE(list.FindByEcuAddress(0x7E9, found));
}

// A queue read from the front while it is fed, with removals from the middle
// and finds in between, keeps the order and contents a plain list would.
TEST_F(ObdiiMessageTest, ListKeepsOrderUnderMixedAddsAndRemovals)
{
    ObdiiMessageList list;
    // The model holds just the serial number of each message, in the order the list must have.
    // Each change to the list is repeated on it by hand.
    std::deque<uint32_t> model;
    uint32_t next = 0;
    // The serial number becomes the time stamp, which identifies a message, and its remainder by 8
    // picks one of eight ECU addresses. It is not restarted between calls, so a leftover from an
    // earlier round cannot pass for a new message.
    auto add = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i, ++next) {
            ObdiiMessagePhysical m(0x7E0 + next % 8);
            m.SetTimeStamp(next);
            list.Add(m);
            model.push_back(next);
        }
    };
    // A fatal assertion leaves only this lambda, so the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto check = [&]() {
        ASSERT_EQ(list.GetCount(), model.size());
        for (uint32_t i = 0; i < model.size(); ++i)
            ASSERT_EQ(list.GetAt(i).GetTimeStamp(), model[i]) << "index " << i;
        EXPECT_EQ(list.GetAt(static_cast<uint32_t>(model.size())).GetTimeStamp(), 0u);
        for (uint32_t ecu = 0x7E0; ecu < 0x7E8; ++ecu) {
            ObdiiMessage found;
            // The first model entry with this address is the one the list must find; if there is
            // none, the search must fail.
            const auto it = std::find_if(model.begin(), model.end(), [&](uint32_t v) { return 0x7E0 + v % 8 == ecu; });
            ASSERT_EQ(list.FindByEcuAddress(ecu, found), it != model.end());
            if (it != model.end()) {
                EXPECT_EQ(found.GetTimeStamp(), *it);
            }
        }
    };

    add(300);
    // Taking 250 of 300 from the front leaves serial numbers 250 to 299, far from where the list
    // began.
    for (int i = 0; i < 250; ++i) {
        list.RemoveAt(0);
        model.pop_front();
    }
    ASSERT_NO_FATAL_FAILURE(check());
    add(5);
    // One removal from the middle, then one at the last index: 55 entries become 53.
    list.RemoveAt(3);
    model.erase(model.begin() + 3);
    list.RemoveAt(static_cast<uint32_t>(model.size()) - 1);
    model.pop_back();
    // This index is one past the end, so the list must ignore it; the model is left unchanged on
    // purpose.
    list.RemoveAt(static_cast<uint32_t>(model.size()));
    ASSERT_NO_FATAL_FAILURE(check());
    // Drained to nothing and fed again.
    while (list.GetCount() > 0) {
        list.RemoveAt(0);
        model.pop_front();
    }
    // Numbering goes on at 305, and after the removal below the list must start with 306.
    add(7);
    list.RemoveAt(0);
    model.pop_front();
    ASSERT_NO_FATAL_FAILURE(check());
    list.Clear();
    model.clear();
    // With an empty model the check expects a count of 0 and a failed search for all eight
    // addresses.
    ASSERT_NO_FATAL_FAILURE(check());
    // A cleared list must accept messages again and count from index 0.
    add(2);
    ASSERT_NO_FATAL_FAILURE(check());
}

}  // namespace
