/*
 * Takes OBD-II parameters through support lookup, request building, reply decoding, validation and
 * saving, against a simulated interface whose ECUs answer by rule. A test adds rules or puts
 * replies straight into the instance's buffers, sets up a FakeObdiiPid by chained calls, then
 * checks status, sent bytes, raw value and log lines. The first reply buffer holds the mode 01
 * support bitmaps and the second the Subaru init reply; what is already there decides whether the
 * vehicle is asked again. Rules have to be in place before the request they answer.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiipidobdii.h"
#include "obdii/obdiiscanmode.h"
#include "pidtestkit.h"
#include "sim/obdii/fakeobdiiinterface.h"
#include "sim/obdii/fakeobdiipid.h"
#include "standardpidkit.h"

using pidtest::CanReply;
using pidtest::ConnectedInstance;
using pidtest::DataOf;
using pidtest::HeaderOf;
using pidtest::LogCapture;
using pidtest::SentData;

namespace {

// Bytes come in the order of the raw value, least significant first, so reply data 1A F8 reads as
// F8 1A. A value that was never filled gives an empty vector.
std::vector<uint8_t> RawBytes(const ObdiiRawValue& raw)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < raw.GetByteCount(); ++i)
        bytes.push_back(raw.GetByte(i));
    return bytes;
}

// The whole line must match, including a trailing line break where the logged text has one.
bool HasLine(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines) {
        if (line == text)
            return true;
    }
    return false;
}

class StandardPidTest : public ConnectedInstance {
protected:
    // The fixture keeps one parameter at a time: a new call destroys the previous one, so a
    // reference from an earlier call must not be used afterwards.
    FakeObdiiPid& Sae(uint8_t pid, uint32_t bitLength = 8)
    {
        rpm.reset(FakeObdiiPid::Sae(&instance, u"SAE.TEST", pid, bitLength, nullptr, 0));
        return *rpm;
    }

    std::unique_ptr<FakeObdiiPid> rpm;
    LogCapture log;
};

// Each case holds a bitmap reply with only the parameter's bit set, one with
// every other bit of its group set, and one of another group with all set.
TEST_F(StandardPidTest, SupportBitOfAParameterIsItsGroupByteAndMask)
{
    struct Case {
        uint8_t pid;
        const char* marked;
        const char* otherBits;
        const char* otherGroup;
    };
    // The top bit of the first data byte stands for the group number plus 1. For 0x0C, the 12th
    // bit is the 4th of the second byte, mask 0x10. 0x20 is the last bit of group 00, not the
    // first of group 20, and 0x21 is the top bit of group 20.
    const Case cases[] = {
        {0x0C, "41 00 00 10 00 00", "41 00 FF EF FF FF", "41 20 FF FF FF FF"},
        {0x20, "41 00 00 00 00 01", "41 00 FF FF FF FE", "41 20 FF FF FF FF"},
        {0x21, "41 20 80 00 00 00", "41 20 7F FF FF FF", "41 00 FF FF FF FF"},
    };
    ObdiiMessageList& replies = *instance.GetFirstReplyBuffer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        FakeObdiiPid& pid = Sae(c.pid);
        replies.Clear();
        replies.Add(CanReply(0x7E8, c.otherBits));
        replies.Add(CanReply(0x7E8, c.otherGroup));
        EXPECT_EQ(pid.IsPidSupportedThroughMode01Pid00(), kObdiiStatusPidNotSupported);
        // The third reply comes from another ECU. One ECU that marks the parameter is enough, even
        // after another has denied it.
        replies.Add(CanReply(0x7E9, c.marked));
        EXPECT_EQ(pid.IsPidSupportedThroughMode01Pid00(), kObdiiStatusSuccess);
    }
    replies.Clear();
    replies.Add(CanReply(0x7E8, "41 00 BE 1F A8 13"));
    EXPECT_EQ(Sae(0x0C).IsPidSupportedThroughMode01Pid00(), kObdiiStatusSuccess);
    // The stored bitmaps answered: nothing was asked of the vehicle.
    EXPECT_TRUE(fake.GetSends().empty());
    const std::vector<std::string> lines = log.TakeTexts();
    EXPECT_TRUE(HasLine(lines, "ObdiiPidObdii::IsPidSupportedThroughMode01Pid00() PID SAE.TEST is supported."));
    EXPECT_TRUE(HasLine(lines, "ObdiiPidObdii::IsPidSupportedThroughMode01Pid00() PID SAE.TEST is not supported."));
}

TEST_F(StandardPidTest, SupportingEcusAreThoseWhoseBitmapsMarkTheParameterEachOnce)
{
    ObdiiMessageList& replies = *instance.GetFirstReplyBuffer();
    replies.Add(CanReply(0x7E9, "41 00 00 10 00 00"));
    replies.Add(CanReply(0x7EA, "41 00 00 00 00 00"));
    replies.Add(CanReply(0x7E8, "41 00 BE 1F A8 13"));
    replies.Add(CanReply(0x7E9, "41 00 FF FF FF FF"));
    const PArrayUint32 ecus = Sae(0x0C).GetEcusSupportingThisPidThroughMode01Pid00();
    // The order is that of the replies, not of the addresses. 0x7EA has the bit clear and is left
    // out, and the second bitmap of 0x7E9 adds nothing.
    ASSERT_EQ(ecus.GetCount(), 2u);
    EXPECT_EQ(ecus.GetValue(0), 0x7E9u);
    EXPECT_EQ(ecus.GetValue(1), 0x7E8u);
    const std::vector<std::string> lines = log.TakeTexts();
    EXPECT_TRUE(HasLine(lines, "$7E9"));
    EXPECT_TRUE(HasLine(lines, "$7E8"));
}

TEST_F(StandardPidTest, SupportedPidRequestsFollowTheNextGroupBitOfAnyEcu)
{
    const int other = fake.AddEcu(FakeEcu::Can11(0x7E9));
    // The last byte 0x12 has bit 0 clear, which would end the search for this ECU alone. The other
    // ECU's 0x01 has it set, so group 20 is asked.
    fake.AddRule(ecm, FakeHex("01 00"), {FakeReply(FakeHex("41 00 BE 1F A8 12"))});
    fake.AddRule(other, FakeHex("01 00"), {FakeReply(FakeHex("41 00 80 00 00 01"))});
    fake.AddRule(other, FakeHex("01 20"), {FakeReply(FakeHex("41 20 80 00 00 00"))});
    instance.GetFirstReplyBuffer()->Add(CanReply(0x7E8, "41 00 FF FF FF FF"));  // stale

    EXPECT_EQ(Sae(0x0C).RequestSupportedPids(), kObdiiStatusSuccess);
    EXPECT_EQ(SentData(fake), (std::vector<std::vector<uint8_t>>{FakeHex("01 00"), FakeHex("01 20")}));
    ObdiiMessageList& replies = *instance.GetFirstReplyBuffer();
    // Two answers to group 00 and one to group 20. The stale entry would make it four, so the
    // buffer is emptied before the first request.
    ASSERT_EQ(replies.GetCount(), 3u);
    EXPECT_EQ(DataOf(replies.GetAt(2)), FakeHex("41 20 80 00 00 00"));
    const std::vector<std::string> lines = log.TakeTexts();
    EXPECT_TRUE(HasLine(lines, "Requesting supported functional PIDs...\n"));
    EXPECT_TRUE(HasLine(lines, "Sending Mode $01 Service $20...\n"));
    EXPECT_TRUE(HasLine(lines, "Data byte D bit 0 is set, so keep going...\n"));
    EXPECT_TRUE(HasLine(lines, "Data byte D bit 0 is not set, we're done!\n"));
}

TEST_F(StandardPidTest, SupportedPidRequestsEndAfterGroupE0)
{
    // The counter is wider than a byte on purpose of the loop's end: from 0xE0 it goes to 0x100
    // and stops, where a uint8_t would wrap to 0. As the replies set the continue bit each time,
    // just the upper limit can end the requests, after eight of them.
    for (uint32_t group = 0; group <= 0xE0; group += 0x20) {
        const uint8_t request[] = {0x01, uint8_t(group)};
        fake.AddRule(ecm, std::vector<uint8_t>(request, request + 2),
                     {FakeReply({0x41, uint8_t(group), 0xFF, 0xFF, 0xFF, 0xFF})});
    }
    EXPECT_EQ(Sae(0x0C).RequestSupportedPids(), kObdiiStatusSuccess);
    ASSERT_EQ(fake.GetSends().size(), 8u);
    EXPECT_EQ(SentData(fake).back(), FakeHex("01 E0"));
}

TEST_F(StandardPidTest, SupportedPidRequestsGiveUpAfterThreeTries)
{
    struct Case {
        bool refuseSends;
        ObdiiStatusCode expected;
        const char* retryLine;
    };
    // A refused send and a silent vehicle use the same number of tries but differ in status and in
    // log text. No rule is added in this test, so accepted requests go unanswered.
    const Case cases[] = {
        {true, kObdiiStatusCommError, "Error sending OBD-II message, will retry %d more times.\n"},
        {false, kObdiiStatusNoResponse, "No OBD-II response, will retry %d more times.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The sends are counted per case, so the previous case's records and log lines are dropped
        // first.
        fake.ClearRecords();
        fake.SetRefuseSends(c.refuseSends);
        log.Take();
        EXPECT_EQ(Sae(0x0C).RequestSupportedPids(), c.expected);
        EXPECT_EQ(fake.GetSends().size(), 3u);
        const std::vector<std::string> lines = log.TakeTexts();
        // The number logged is what remains after the failed try: 2, 1 and then 0 for three tries.
        for (int left = 2; left >= 0; --left) {
            std::string line = c.retryLine;
            line.replace(line.find("%d"), 2, std::to_string(left));
            EXPECT_TRUE(HasLine(lines, line)) << line;
        }
        // The parameter asks again: a failed request leaves the list empty.
        EXPECT_EQ(Sae(0x0C).IsPidSupportedThroughMode01Pid00(), c.expected);
        EXPECT_EQ(fake.GetSends().size(), 6u);
    }
}

TEST_F(StandardPidTest, EachRequestStyleBuildsItsBytesAndAddressing)
{
    struct Case {
        uint32_t style;
        uint32_t id;
        uint32_t length;
        const char* data;
        uint32_t addressing;
    };
    const uint32_t physical = ObdiiMessage::kAddressingPhysical;
    // Mode 01 sends just the low byte of its id, so 0x10C becomes 0C. A Subaru request lists one
    // three-byte address for each byte wanted: length 2 at 0x12345 gives 01 23 45 and 01 23 46. At
    // 0xFFFFF the next address wraps within 20 bits to 00 00 00.
    const Case cases[] = {
        {kObdiiRequestTypeMode01, 0x10C, 0, "01 0C", ObdiiMessage::kAddressingFunctional},
        {kObdiiRequestTypeMode22, 0x1234, 0, "22 12 34", physical},
        {kObdiiRequestTypeMode22Sub01, 0x1234, 0, "22 12 34 01", physical},
        {kObdiiRequestTypeMode2A, 0x05, 0, "2A 01 05", physical},
        {kObdiiRequestTypeMode2APadded, 0x05, 0, "2A 01 05 FF FF FF FF FF", physical},
        {kObdiiRequestTypeSubaruSsm, 0x0012345, 2, "A8 00 01 23 45 01 23 46", physical},
        // Only the 20-bit address counts; the support bit's place is not sent.
        {kObdiiRequestTypeSubaruSsm, 0x054FFFFF, 2, "A8 00 0F FF FF 00 00 00", physical},
        {kObdiiRequestTypeGmlan, 0x05, 0, "AA 01 05", physical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        FakeObdiiPid& pid = Sae(0);
        pid.Request(c.style, c.id).Length(c.length).Target(0x7E0, false, 0);
        ObdiiMessage request;
        ASSERT_EQ(pid.GenerateRequestMessage(request), kObdiiStatusSuccess);
        EXPECT_EQ(DataOf(request), FakeHex(c.data));
        EXPECT_EQ(request.GetAddressingType(), c.addressing);
        // The connection's protocol is one of the parameter's: it is active.
        EXPECT_EQ(request.GetProtocol(), kObdiiFamilyCan11Bit);
        // Physical requests carry the target 0x7E0 in their header. Mode 01 goes to the functional
        // address 0x7DF although the same target was set.
        EXPECT_EQ(HeaderOf(request), FakeHex(physical == c.addressing ? "00 00 07 E0" : "00 00 07 DF"));
    }

    FakeObdiiPid& extended = Sae(0);
    // The third argument of Target becomes the request's extended address.
    extended.Request(kObdiiRequestTypeMode22, 0x1234).Target(0x7E0, false, 0x12);
    ObdiiMessage request;
    ASSERT_EQ(extended.GenerateRequestMessage(request), kObdiiStatusSuccess);
    EXPECT_EQ(request.GetExtendedAddress(), 0x12);

    // A connection the parameter does not know: its first protocol is active.
    extended.Protocols(OBDII_J1850PWM);
    ASSERT_EQ(extended.GenerateRequestMessage(request), kObdiiStatusSuccess);
    EXPECT_EQ(request.GetProtocol(), OBDII_J1850PWM);

    // An unknown style fails while the message is being built, and SendRequest hands on that
    // status without sending.
    extended.Request(0x99, 0x05);
    EXPECT_EQ(extended.GenerateRequestMessage(request), kObdiiStatusNotImplemented);
    EXPECT_EQ(extended.SendRequest(0), kObdiiStatusNotImplemented);
    EXPECT_TRUE(fake.GetSends().empty());
}

TEST_F(StandardPidTest, SubaruRequestOfAHugeLengthStopsAtTheMessageSize)
{
    FakeObdiiPid& pid = Sae(0);
    pid.Request(kObdiiRequestTypeSubaruSsm, 0x12345).Length(0xFFFFFFFF);
    ObdiiMessage request;
    ASSERT_EQ(pid.GenerateRequestMessage(request), kObdiiStatusSuccess);
    // Two leading bytes and 84 addresses of three bytes make 254; one address more would give 257.
    // The length asked for must therefore not control the loop alone, or it would run on for
    // billions of addresses.
    EXPECT_EQ(request.GetDataLength(), 2u + 3u * 84u);
}

TEST_F(StandardPidTest, EachStyleCutsItsValueAtItsOwnOffset)
{
    struct Case {
        uint32_t style;
        uint32_t startByte;
        uint32_t bitLength;
        const char* reply;
        const char* raw;  // least significant byte first
        ObdiiStatusCode expected;
    };
    // The start byte counts from behind the style's own prefix: two bytes for mode 01 and both
    // mode 2A styles, three for both mode 22 styles, one for Subaru and GMLAN. Mode 2A with start
    // byte 1 thus takes the byte at 2 + 1 = 3, which is 22.
    const Case cases[] = {
        {kObdiiRequestTypeMode01, 0, 16, "41 0C 1A F8", "F8 1A", kObdiiStatusSuccess},
        {kObdiiRequestTypeMode22, 0, 8, "62 12 34 56", "56", kObdiiStatusSuccess},
        {kObdiiRequestTypeMode22Sub01, 1, 8, "62 12 34 56 78", "78", kObdiiStatusSuccess},
        {kObdiiRequestTypeMode2A, 1, 8, "6A 05 11 22", "22", kObdiiStatusSuccess},
        {kObdiiRequestTypeMode2APadded, 0, 8, "6A 05 11 22", "11", kObdiiStatusSuccess},
        {kObdiiRequestTypeSubaruSsm, 0, 8, "E8 42 43", "42", kObdiiStatusSuccess},
        {kObdiiRequestTypeGmlan, 1, 8, "05 33 44", "44", kObdiiStatusSuccess},
        // A field past the reply reads nothing.
        {kObdiiRequestTypeMode01, 1, 16, "41 0C 1A F8", "", kObdiiStatusSuccess},
        {kObdiiRequestTypeMode01, 0xFFFFFFFF, 8, "41 0C 1A F8", "", kObdiiStatusSuccess},
        {0x99, 0, 8, "41 0C 1A F8", "", kObdiiStatusNotImplemented},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        FakeObdiiPid& pid = Sae(0x0C);
        pid.Request(c.style, 0x0C).Field(c.startByte, 7, c.bitLength);
        // A field outside the reply still gives success, so callers have to look at the byte count
        // to know whether there is a value. An unknown style is reported as a status.
        EXPECT_EQ(pid.ProcessReplyMessage(CanReply(0x7E8, c.reply)), c.expected);
        EXPECT_EQ(RawBytes(pid.GetRawValue()), FakeHex(c.raw));
    }
}

TEST_F(StandardPidTest, RawValueIsStampedRelativeToTheRunningScan)
{
    FakeObdiiPid& pid = Sae(0x0D);
    ObdiiMessage reply = CanReply(0x7E8, "41 0D 3C");
    reply.SetTimeStamp(1000250);
    EXPECT_EQ(pid.ProcessReplyMessage(reply), kObdiiStatusSuccess);
    EXPECT_EQ(pid.GetRawValue().GetTimeStamp(), 1000250u);

    instance.SetScanMode(new pidtest::IdleScanMode(&instance));
    // With a scan running the stamp is the distance from the scan's time: 1000250 - 1000000 = 250.
    // Without one, as above, the message's own time is kept.
    instance.GetScanMode()->SetCurrentTime(1000000);
    EXPECT_EQ(pid.ProcessReplyMessage(reply), kObdiiStatusSuccess);
    EXPECT_EQ(pid.GetRawValue().GetTimeStamp(), 250u);
}

// A whole exchange outside a scan: request, then reply within the budget.
TEST(StandardPidExchangeTest, RepliesNegativeRepliesSilenceAndGmlanPackets)
{
    struct Case {
        const char* name;
        uint32_t style;
        uint32_t id;
        bool mixedMode;
        const char* request;
        const char* reply;  // null: silence
        ObdiiStatusCode expected;
        const char* raw;
    };
    // A GMLAN reply has no service byte but starts with the packet number, so 05 matches id 0x05
    // and 06 does not. It also counts just when the ECU is on the mixed-mode channel. Silence and
    // replies that do not match ask for more processing, whereas a negative reply ends the
    // exchange with its own status.
    const Case cases[] = {
        {"reply", kObdiiRequestTypeMode22, 0x1234, false, "22 12 34", "62 12 34 56", kObdiiStatusSuccess, "56"},
        {"negative", kObdiiRequestTypeMode22, 0x1234, false, "22 12 34", "7F 22 31", kObdiiStatusGeneralResponse, ""},
        {"silence", kObdiiRequestTypeMode22, 0x1234, false, "22 12 34", nullptr, kObdiiStatusMoreProcessingRequired, ""},
        {"functional", kObdiiRequestTypeMode01, 0x0D, false, "01 0D", "41 0D 3C", kObdiiStatusSuccess, "3C"},
        {"gmlan", kObdiiRequestTypeGmlan, 0x05, true, "AA 01 05", "05 33 44", kObdiiStatusSuccess, "33"},
        {"gmlan other packet", kObdiiRequestTypeGmlan, 0x05, true, "AA 01 05", "06 33 44",
         kObdiiStatusMoreProcessingRequired, ""},
        {"gmlan off the mixed channel", kObdiiRequestTypeGmlan, 0x05, false, "AA 01 05", "05 33 44",
         kObdiiStatusMoreProcessingRequired, ""},
        {"gmlan negative", kObdiiRequestTypeGmlan, 0x05, true, "AA 01 05", "7F AA 31", kObdiiStatusGeneralResponse,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObdiiInstance instance;
        instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, 30);
        FakeObdiiInterface fake;
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        FakeEcu ecu = FakeEcu::Can11(0x7E8);
        ecu.mixedMode = c.mixedMode;
        const int index = fake.AddEcu(ecu);
        if (c.reply)
            fake.AddRule(index, FakeHex(c.request), {FakeReply(FakeHex(c.reply))});
        // The fake and the instance each need to know the other before the exchange starts.
        fake.SetInstance(&instance);
        instance.SetInterface(&fake);

        FakeObdiiPid pid(&instance, u"TEST.PID");
        pid.Request(c.style, c.id).Target(0x7E0).AddValidEcu(0x7E8);
        // The pre-scan sends the request and the post-scan collects the reply, so this order is
        // required. The sends are checked in between, while there is exactly one.
        ASSERT_EQ(pid.DefaultPreScan(30), kObdiiStatusSuccess);
        ASSERT_EQ(fake.GetSends().size(), 1u);
        EXPECT_EQ(DataOf(fake.GetSends()[0].message), FakeHex(c.request));
        // The ECU known to answer is announced.
        EXPECT_EQ(fake.GetSends()[0].expectedResponses, 1);
        EXPECT_EQ(pid.DefaultPostScan(30), c.expected);
        EXPECT_EQ(RawBytes(pid.GetRawValue()), FakeHex(c.raw));
        // The fake is declared after the instance and so is destroyed first; detaching it keeps
        // the instance from holding a dead pointer.
        instance.SetInterface(nullptr);
    }
}

class SubaruPidTest : public ConnectedInstance {
protected:
    // The base set-up connects the instance first; the protocol is then switched and an ECU added
    // that answers requests to 0x10, the target Ssm uses.
    void SetUp() override
    {
        ConnectedInstance::SetUp();
        fake.SetProtocol(SUBARU_SSM);
        FakeEcu ecu;
        ecu.header = FakeHex("80 F0 10 07");
        ecu.requestAddress = 0x10;
        subaru = fake.AddEcu(ecu);
    }
    // The caller owns the parameter, so unlike with Sae several can exist side by side. The id
    // packs three things: in 0x05412345 the 05 is the data byte of the init reply, the 4 is the
    // bit, and 12345 is the address to read.
    std::unique_ptr<FakeObdiiPid> Ssm(uint32_t id)
    {
        std::unique_ptr<FakeObdiiPid> pid(new FakeObdiiPid(&instance, u"SSM.TEST"));
        pid->Request(kObdiiRequestTypeSubaruSsm, id).Length(1).Target(0x10).Protocols(SUBARU_SSM);
        return pid;
    }
    int subaru = 0;
    LogCapture log;
};

TEST_F(SubaruPidTest, SupportBitComesFromTheEcuInitReplyAskedForOnce)
{
    // Data byte 5 is 0x10: bit 4 set, bit 5 clear.
    fake.AddRule(subaru, FakeHex("BF"), {FakeReply(FakeHex("FF A1 10 11 12 10 00"))});
    std::unique_ptr<FakeObdiiPid> bit4 = Ssm(0x05412345);
    // Entered beforehand to show that the support check empties the list of valid ECUs, even when
    // it succeeds.
    bit4->AddValidEcu(0x7E8);
    EXPECT_EQ(bit4->IsSubaruSsmPidSupportedFromEcuInit(), kObdiiStatusSuccess);
    EXPECT_EQ(bit4->GetValidEcuCount(), 0u);
    EXPECT_EQ(Ssm(0x05512345)->IsSubaruSsmPidSupportedFromEcuInit(), kObdiiStatusPidNotSupported);
    // Bit numbers above 7 name no bit of a byte.
    EXPECT_EQ(Ssm(0x05C12345)->IsSubaruSsmPidSupportedFromEcuInit(), kObdiiStatusPidNotSupported);
    // Three lookups by three parameters cost one request, because the reply stays in the
    // instance's second buffer.
    ASSERT_EQ(fake.GetSends().size(), 1u);
    EXPECT_EQ(DataOf(fake.GetSends()[0].message), FakeHex("BF"));
    EXPECT_EQ(instance.GetSecondReplyBuffer()->GetCount(), 1u);

    // Validation makes the target the one valid ECU.
    std::unique_ptr<FakeObdiiPid> validated = Ssm(0x05412345);
    validated->SetValidationMode(kObdiiValidationNormal);
    EXPECT_EQ(validated->DefaultPrimaryValidate(), kObdiiStatusSuccess);
    ASSERT_EQ(validated->GetValidEcuCount(), 1u);
    EXPECT_EQ(validated->GetValidEcu(0), 0x10u);
}

TEST_F(SubaruPidTest, EcuInitThatCannotBeSentOrIsNotAnsweredFails)
{
    fake.SetRefuseSends(true);
    EXPECT_EQ(Ssm(0x05412345)->IsSubaruSsmPidSupportedFromEcuInit(), kObdiiStatusCommError);
    fake.SetRefuseSends(false);
    EXPECT_EQ(Ssm(0x05412345)->IsSubaruSsmPidSupportedFromEcuInit(), kObdiiStatusNoResponse);
    // Added last, since it would otherwise answer the silent case above. A negative reply counts
    // as no response and is not stored, so it cannot be mistaken for support data later.
    fake.AddNegativeRule(subaru, FakeHex("BF"), 0x11);
    EXPECT_EQ(Ssm(0x05412345)->IsSubaruSsmPidSupportedFromEcuInit(), kObdiiStatusNoResponse);
    EXPECT_EQ(instance.GetSecondReplyBuffer()->GetCount(), 0u);
    const std::vector<std::string> lines = log.TakeTexts();
    EXPECT_TRUE(HasLine(lines, "ObdiiPidObdii::IsSubaruSsmPidSupportedFromEcuInit() Failed to send ECU init request for PID SSM.TEST."));
    EXPECT_TRUE(HasLine(lines, "ObdiiPidObdii::IsSubaruSsmPidSupportedFromEcuInit() Failed to get ECU init response for PID SSM.TEST."));
}

// Adds a second ECU at 0x7E9, so that validation can be seen to tell several answering ECUs apart.
class ValidationTest : public StandardPidTest {
protected:
    void SetUp() override
    {
        StandardPidTest::SetUp();
        second = fake.AddEcu(FakeEcu::Can11(0x7E9));
    }
    std::vector<uint32_t> ValidEcus(const FakeObdiiPid& pid)
    {
        std::vector<uint32_t> ecus;
        for (uint32_t i = 0; i < pid.GetValidEcuCount(); ++i)
            ecus.push_back(pid.GetValidEcu(i));
        return ecus;
    }
    int second = 0;
};

TEST_F(ValidationTest, NormalValidationAsksEveryEcuTheBitmapsNameAndKeepsTheirValues)
{
    // Both bitmaps have mask 0x10 set in their second byte, the bit of 0x0C, so both ECUs are
    // expected to answer the parameter.
    fake.AddRule(ecm, FakeHex("01 00"), {FakeReply(FakeHex("41 00 00 10 00 00"))});
    fake.AddRule(second, FakeHex("01 00"), {FakeReply(FakeHex("41 00 00 10 00 00"))});
    fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
    fake.AddRule(second, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 00 10"))});
    FakeObdiiPid& pid = Sae(0x0C, 16);
    pid.Target(0, true);
    pid.SetValidationMode(kObdiiValidationNormal);

    EXPECT_EQ(pid.DefaultPrimaryValidate(), kObdiiStatusSuccess);
    EXPECT_EQ(ValidEcus(pid), (std::vector<uint32_t>{0x7E8, 0x7E9}));
    ObdiiRawValue raw;
    // The values read during validation are kept per ECU: 0x7E9 answered 00 10, stored low byte
    // first as 10 00.
    ASSERT_TRUE(pid.GetValidEcuRawValue(0x7E9, raw));
    EXPECT_EQ(RawBytes(raw), FakeHex("10 00"));
    // The validation request does not announce a reply count.
    ASSERT_EQ(fake.GetSends().size(), 2u);
    // Here -1 stands for no announced count. Validation is still finding out who answers, whereas
    // a scan with one known ECU announces 1.
    EXPECT_EQ(fake.GetSends()[1].expectedResponses, -1);
    EXPECT_TRUE(pid.IsSupported());
    EXPECT_TRUE(pid.HasPidInfo());
}

TEST_F(ValidationTest, NormalValidationOfAParameterNoBitmapNamesLeavesItUnsupported)
{
    fake.AddRule(ecm, FakeHex("01 00"), {FakeReply(FakeHex("41 00 00 00 00 00"))});
    FakeObdiiPid& pid = Sae(0x0C);
    // An ECU known from before must not survive a bitmap that leaves the parameter out. Validation
    // still succeeds, as being unsupported is a result and not an error, and the single send is
    // the bitmap request.
    pid.AddValidEcu(0x7E8);
    EXPECT_EQ(pid.NormalValidation(), kObdiiStatusSuccess);
    EXPECT_FALSE(pid.IsSupported());
    EXPECT_EQ(fake.GetSends().size(), 1u);
}

TEST_F(ValidationTest, ASelfReadingAdapterSuppliesTheSupportingEcusWithoutTraffic)
{
    // With no message interface there are no bitmaps to request, so the support list comes from
    // the adapter itself.
    fake.SetMessageInterface(false);
    fake.SetSupportedPids({0x05, 0x0C});
    FakeObdiiPid& pid = Sae(0x0C);
    EXPECT_EQ(pid.NormalValidation(), kObdiiStatusSuccess);
    EXPECT_EQ(ValidEcus(pid), (std::vector<uint32_t>{0x7E8}));
    EXPECT_TRUE(fake.GetSends().empty());
}

TEST_F(ValidationTest, AggressiveValidationOfAPhysicalParameter)
{
    struct Case {
        const char* name;
        const char* reply;  // null: silence
        bool refuseSends;
        ObdiiStatusCode expected;
        std::vector<uint32_t> ecus;
    };
    const Case cases[] = {
        {"answered", "62 12 34 56", false, kObdiiStatusSuccess, {0x7E8}},
        {"negative", "7F 22 31", false, kObdiiStatusNoResponse, {}},
        {"silent", nullptr, false, kObdiiStatusNoResponse, {}},
        // Nothing went out, so what was known stays.
        {"not sent", nullptr, true, kObdiiStatusSuccess, {0x7E9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.SetRefuseSends(c.refuseSends);
        if (c.reply)
            fake.AddRule(ecm, FakeHex("22 12 34"), {FakeReply(FakeHex(c.reply))}, 1);
        FakeObdiiPid& pid = Sae(0);
        pid.Request(kObdiiRequestTypeMode22, 0x1234).Target(0x7E0);
        // Known beforehand, so the cases can tell replacing from keeping. An answer puts 0x7E8 in
        // its place, a negative reply or silence leaves the list empty, and a request that was
        // never sent leaves 0x7E9 there.
        pid.AddValidEcu(0x7E9);
        pid.SetValidationMode(kObdiiValidationAggressive);
        EXPECT_EQ(pid.DefaultPrimaryValidate(), c.expected);
        EXPECT_EQ(ValidEcus(pid), c.ecus);
    }
    FakeObdiiPid& pid = Sae(0x0C);
    // Validation modes other than the known ones are refused with a status of their own.
    pid.SetValidationMode(3);
    EXPECT_EQ(pid.DefaultPrimaryValidate(), kObdiiStatusUnsupportedValidationMode);
}

TEST_F(StandardPidTest, PidInfoIsTheListOfAnsweringEcus)
{
    FakeObdiiPid& pid = Sae(0x0C);
    pid.AddValidEcu(0x7E8);
    pid.AddValidEcu(0x10);
    TiXmlElement saved("pid");
    // Saving replaces the children, so this one must be gone afterwards. Addresses are written as
    // lower-case hex without a prefix.
    saved.InsertEndChild(TiXmlElement("stale"));
    pid.SavePidInfo(&saved);
    std::vector<std::string> written;
    for (TiXmlElement* child = saved.FirstChildElement(); child; child = child->NextSiblingElement())
        written.push_back(std::string(child->Value()) + " " + child->Attribute("addr"));
    EXPECT_EQ(written, (std::vector<std::string>{"ecu 7e8", "ecu 10"}));

    TiXmlDocument document;
    // Element names match in any letter case and addresses are read as hex, so "10" is 0x10.
    // Address 0, a missing address and other element names are skipped.
    document.Parse("<pid><ECU addr=\"7E8\"/><ecu addr=\"0\"/><Ecu addr=\"10\"/><other addr=\"5\"/><ecu/></pid>");
    // Must be gone after loading, which replaces the list instead of adding to it.
    pid.AddValidEcu(0x7E9);
    pid.LoadPidInfo(document.RootElement());
    EXPECT_EQ(pid.GetValidEcuCount(), 2u);
    EXPECT_EQ(pid.GetValidEcu(0), 0x7E8u);
    EXPECT_EQ(pid.GetValidEcu(1), 0x10u);
}

// Records what a running scan mode was asked to do.
class RecordingScanMode : public ObdiiScanMode {
public:
    explicit RecordingScanMode(ObdiiInstance* instance) : ObdiiScanMode(instance) {}
    ObdiiStatusCode DefaultObdiiPidPreScan(ObdiiPidObdii* pid, uint32_t timeLeftMs) override
    {
        // The time left goes into the record so that the test can see it handed on unchanged. The
        // two methods return different made-up codes, 77 and 78, to prove that the caller gets the
        // scan mode's own answer.
        calls.push_back("pre " + std::to_string(timeLeftMs));
        last = pid;
        return 77;
    }
    ObdiiStatusCode DefaultObdiiPidPostScan(ObdiiPidObdii* pid, uint32_t timeLeftMs) override
    {
        calls.push_back("post " + std::to_string(timeLeftMs));
        last = pid;
        return 78;
    }
    std::vector<std::string> calls;
    ObdiiPidObdii* last = nullptr;
};

TEST_F(StandardPidTest, DefaultStepsGoToARunningScanModeAndSendNothingThemselves)
{
    FakeObdiiPid& pid = Sae(0x0C);
    RecordingScanMode* scan = new RecordingScanMode(&instance);
    // From here on the scan mode decides what is sent, so the parameter hands over both steps and
    // keeps off the interface. The test stops using `scan` once another mode is set below.
    instance.SetScanMode(scan);
    EXPECT_EQ(pid.DefaultPreScan(5), 77u);
    EXPECT_EQ(pid.DefaultPostScan(6), 78u);
    EXPECT_EQ(scan->calls, (std::vector<std::string>{"pre 5", "post 6"}));
    EXPECT_EQ(scan->last, &pid);
    EXPECT_TRUE(fake.GetSends().empty());

    // The base scan mode has no such steps.
    instance.SetScanMode(new pidtest::IdleScanMode(&instance));
    // A scan mode that does not override the steps makes them fail; the parameter does not fall
    // back to its own request.
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusNotImplemented);
    EXPECT_EQ(pid.DefaultPostScan(0), kObdiiStatusNotImplemented);
    EXPECT_TRUE(fake.GetSends().empty());
}

}  // namespace
