// The trouble-code services against the fake adapter: the reply layouts of
// every reader, the clears, the GMLAN report windows on a simulated clock,
// and a diagnostic system's dispatch by mode keyword.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "obdii/obdiidtchelper.h"
#include "systemtestkit.h"

namespace {

using systemtest::Codes;
using systemtest::SentTexts;

// A scripted exchange in hexadecimal text. The request is matched as a prefix, so a rule for "19"
// also answers 19 92 FF 00, and one request can draw several replies.
struct Rule {
    const char* request;
    std::vector<const char*> replies;
};

struct Ecu {
    FakeEcu bus;
    std::vector<Rule> rules;
};

// Adds each ECU before its rules, because AddRule() needs the index that AddEcu() returns. An ECU
// without rules is allowed and stays silent.
void Populate(FakeObdiiInterface& fake, const std::vector<Ecu>& ecus)
{
    for (const Ecu& ecu : ecus) {
        const int index = fake.AddEcu(ecu.bus);
        for (const Rule& rule : ecu.rules) {
            std::vector<FakeReply> replies;
            for (const char* reply : rule.replies)
                replies.emplace_back(FakeHex(reply));
            fake.AddRule(index, FakeHex(rule.request), replies);
        }
    }
}

// With mixed set to false this gives a plain 11-bit ECU at the same address, which lets the GMLAN
// test separate the address check from the frame type.
FakeEcu MixedModeEcu(uint32_t id, bool mixed = true)
{
    FakeEcu ecu = FakeEcu::Can11(id);
    ecu.mixedMode = mixed;
    return ecu;
}

// The readers append to the code list they are given, and the fixture has just one, so tests with
// several reads clear it between them.
class DtcHelperTest : public systemtest::ConnectedSystemTest {
protected:
    const ObdiiDtcHelper& helper() { return *instance.GetDtcHelper(); }
    ObdiiDtcList codes;
};

// Runs the three emission services over the reply layouts of the different buses. Expected codes
// read as code@ECU#status, the last two in hexadecimal; the status shows the service used, with 1
// for stored, 2 for pending and 4 for permanent.
TEST_F(DtcHelperTest, EmissionReadsByBusLayout)
{
    enum Service { Stored, Pending, Permanent };
    struct Case {
        const char* name;
        ObdiiProtocolCode protocol;
        Service service;
        std::vector<Ecu> ecus;
        ObdiiStatusCode result;
        std::vector<std::string> codes;
    };
    // J1850 replies hold three fixed slots after the service byte, while CAN replies hold a count
    // and then pairs. In "43 04 01 33 02" the pairs are 01 33, then 02 with a zero read past the
    // end, then zeros: P0133 and P0200 are kept and the empty pairs dropped. For letters, C1 23
    // has top bits 11 and gives U0123, and 81 00 has 10 and gives B0100.
    const Case cases[] = {
        {"J1850: three slots, empty ones skipped", OBDII_J1850VPW, Stored,
         {{FakeEcu::KLine(0x10), {{"03", {"43 01 33 00 00 00 00"}}}}}, kObdiiStatusSuccess, {"P0133@10#1"}},
        {"J1850: every slot", OBDII_J1850VPW, Stored, {{FakeEcu::KLine(0x10), {{"03", {"43 01 33 C1 23 81 00"}}}}},
         kObdiiStatusSuccess, {"P0133@10#1", "U0123@10#1", "B0100@10#1"}},
        {"CAN: count and pairs", OBDII_ISO15765_11BIT_500, Stored,
         {{FakeEcu::Can11(0x7E8), {{"03", {"43 02 01 33 00 00"}}}}}, kObdiiStatusSuccess, {"P0133@7E8#1"}},
        // The count says four; what lies past the reply reads as zeros.
        {"CAN: a count past the reply", OBDII_ISO15765_11BIT_500, Stored,
         {{FakeEcu::Can11(0x7E8), {{"03", {"43 04 01 33 02"}}}}}, kObdiiStatusSuccess, {"P0133@7E8#1", "P0200@7E8#1"}},
        {"pending", OBDII_ISO15765_11BIT_500, Pending, {{FakeEcu::Can11(0x7E8), {{"07", {"47 01 01 71"}}}}},
         kObdiiStatusSuccess, {"P0171@7E8#2"}},
        {"permanent", OBDII_ISO15765_29BIT_500, Permanent, {{FakeEcu::Can29(0x10), {{"0A", {"4A 01 C1 23"}}}}},
         kObdiiStatusSuccess, {"U0123@10#4"}},
        {"two ECUs list a code twice, one ECU once", OBDII_ISO15765_11BIT_500, Stored,
         {{FakeEcu::Can11(0x7E8), {{"03", {"43 01 01 33", "43 01 01 33"}}}},
          {FakeEcu::Can11(0x7E9), {{"03", {"43 01 01 33"}}}}},
         kObdiiStatusSuccess, {"P0133@7E8#1", "P0133@7E9#1"}},
        {"negative replies are skipped", OBDII_ISO15765_11BIT_500, Stored,
         {{FakeEcu::Can11(0x7E8), {{"03", {"7F 03 11"}}}}, {FakeEcu::Can11(0x7E9), {{"03", {"43 01 03 00"}}}}},
         kObdiiStatusSuccess, {"P0300@7E9#1"}},
        {"silence is no empty list", OBDII_ISO15765_11BIT_500, Stored, {}, kObdiiStatusNoResponse, {}},
        {"no permanent codes off CAN", OBDII_ISO9141_SLOW_INIT, Permanent,
         {{FakeEcu::KLine(0x10), {{"0A", {"4A 01 01 33"}}}}}, kObdiiStatusWrongProtocolType, {}},
    };
    // Indexed by Service, so the order must stay that of the enumerators.
    const char* const requests[] = {"03", "07", "0A"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeObdiiInterface adapter;
        Connect(adapter, c.protocol);
        Populate(adapter, c.ecus);
        codes.Clear();

        ObdiiStatusCode result = 0;
        switch (c.service) {
        case Stored:
            result = helper().ScanCurrentEmissionsDtcs(&instance, codes);
            break;
        case Pending:
            result = helper().ScanPendingEmissionsDtcs(&instance, codes);
            break;
        case Permanent:
            result = helper().ScanPermanentEmissionsDtcs(&instance, codes);
            break;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Codes(codes), c.codes);
        // A permanent read off CAN is turned down before anything is sent, even though the
        // scripted ECU would have answered it.
        if (c.result == kObdiiStatusWrongProtocolType) {
            EXPECT_TRUE(adapter.GetSends().empty());
            continue;
        }
        ASSERT_EQ(SentTexts(adapter), std::vector<std::string>{requests[c.service]});
        EXPECT_EQ(adapter.GetSends()[0].message.GetAddressingType(), uint32_t(ObdiiMessage::kAddressingFunctional));
    }
    // The log was not cleared between the cases, so these lines may come from any of them.
    EXPECT_TRUE(Logged("ScanCurrentEmissionsDtcs()\n"));
    EXPECT_TRUE(Logged("ConstructDtcObject() Found DTC: P0133    DtcValue = 0x0133 EcuAddress = $7E8 Status = 0x01"));

    // The adapters used in the loop are gone, so the fixture's own fake takes over for the failure
    // checks.
    instance.SetInterface(&fake);
    fake.SetRefuseSends(true);
    EXPECT_EQ(helper().ScanPendingEmissionsDtcs(&instance, codes), kObdiiStatusCommError);
    instance.SetInterface(nullptr);
    EXPECT_EQ(helper().ScanCurrentEmissionsDtcs(&instance, codes), kObdiiStatusInterfaceNotConnected);
    EXPECT_EQ(helper().ReadTroubleCodesMode13Ford(&system, codes), kObdiiStatusInterfaceNotConnected);
}

// Both Ford readers first ask for stored codes with 03 and pending codes with 07, and then send
// their own request. A code that is pending but not stored is dropped from the answer; one found
// in both lists or in neither is kept.
TEST_F(DtcHelperTest, FordReadersLeaveOutPendingOnlyCodes)
{
    // P0133 is stored and pending, P0201 pending only, P0420 and P0421
    // neither.
    Populate(fake, {{FakeEcu::Can11(0x7E8),
                     {{"03", {"43 02 01 33 03 00"}},
                      {"07", {"47 02 01 33 02 01"}},
                      {"13", {"53 03 01 33 02 01 04 20"}},
                      {"18", {"58 04 01 33 00 02 01 20 04 21 00 00 00 00"}}}}});
    EXPECT_EQ(helper().ReadTroubleCodesMode13Ford(&system, codes), kObdiiStatusSuccess);
    // The $13 answer lists P0133, P0201 and P0420. P0201 appears only under 07 and is removed;
    // P0420 appears in neither list and stays.
    EXPECT_EQ(Codes(codes), (std::vector<std::string>{"P0133@7E8#1", "P0420@7E8#1"}));
    EXPECT_EQ(SentTexts(fake), (std::vector<std::string>{"03", "07", "13"}));
    // The third request is the reader's own, sent after the two emission reads, and it goes to the
    // system's target alone.
    const ObdiiMessage& request = fake.GetSends()[2].message;
    EXPECT_EQ(request.GetAddressingType(), uint32_t(ObdiiMessage::kAddressingPhysical));
    EXPECT_EQ(request.GetEcuAddress(), 0x7E0u);

    codes.Clear();
    fake.ClearRecords();
    EXPECT_EQ(helper().ReadTroubleCodesMode18Ford(&system, codes), kObdiiStatusSuccess);
    // After the count, $18 records are three bytes long: code and status. The status byte is not
    // passed on, as P0133 came with 00 and is still reported with 1. The all-zero fourth record is
    // skipped.
    EXPECT_EQ(Codes(codes), (std::vector<std::string>{"P0133@7E8#1", "P0421@7E8#1"}));
    EXPECT_EQ(SentTexts(fake), (std::vector<std::string>{"03", "07", "18 00 FF 00"}));

    // Off CAN $13 answers in three slots, and $18 does not exist.
    FakeObdiiInterface kline;
    Connect(kline, OBDII_J1850VPW);
    Populate(kline, {{FakeEcu::KLine(0x10),
                      {{"03", {"43 01 33 00 00 00 00"}},
                       {"07", {"47 02 01 00 00 00 00"}},
                       {"13", {"53 01 33 02 01 03 00"}}}}});
    // The target has to follow the change of bus, because the $13 request is physical and must
    // reach the ECU at 0x10.
    system.SetTargetAddressText(u"$10");
    codes.Clear();
    EXPECT_EQ(helper().ReadTroubleCodesMode13Ford(&system, codes), kObdiiStatusSuccess);
    EXPECT_EQ(Codes(codes), (std::vector<std::string>{"P0133@10#1", "P0300@10#1"}));
    // Drops the three requests of the $13 read, so the empty check below speaks for $18 alone. It
    // also shows that the protocol is tested before the 03 and 07 reads go out.
    kline.ClearRecords();
    EXPECT_EQ(helper().ReadTroubleCodesMode18Ford(&system, codes), kObdiiStatusInvalidProtocol);
    EXPECT_TRUE(kline.GetSends().empty());
}

// Each record carries its own status byte and is kept when that byte and the mask have a bit in
// common. The status is passed on unchanged instead of being replaced by 1 or 2.
TEST_F(DtcHelperTest, ChryslerKeepsRecordsSharingABitWithTheMask)
{
    // Four records, counted as six: the two past the reply have status 0.
    Populate(fake, {{FakeEcu::Can11(0x7E8), {{"18", {"58 06 01 33 24 01 34 A4 00 00 80 01 35 40"}}}}});
    EXPECT_EQ(helper().ReadTroubleCodesMode18Chrysler(&system, codes, 0x80), kObdiiStatusSuccess);
    // With mask 0x80, status 0x24 shares no bit, 0xA4 and 0x80 do, and 0x40 does not. The all-zero
    // code is kept here because only the status decides, unlike in the Ford and emission readers.
    EXPECT_EQ(Codes(codes), (std::vector<std::string>{"P0134@7E8#A4", "P0000@7E8#80"}));
    EXPECT_EQ(SentTexts(fake), std::vector<std::string>{"18 00 FF 00"});
    codes.Clear();
    EXPECT_EQ(helper().ReadTroubleCodesMode18Chrysler(&system, codes, 0x40), kObdiiStatusSuccess);
    EXPECT_EQ(Codes(codes), std::vector<std::string>{"P0135@7E8#40"});

    // Refused off CAN without sending a request, like the Ford $18 reader.
    fake.SetProtocol(OBDII_ISO14230_FAST_INIT);
    fake.ClearRecords();
    EXPECT_EQ(helper().ReadTroubleCodesMode18Chrysler(&system, codes, 0x80), kObdiiStatusInvalidProtocol);
    EXPECT_TRUE(fake.GetSends().empty());
}

// Covers the two $19 layouts. The GM reader takes one code from each reply and skips a zero code;
// the ISO 14229 reader walks through four-byte records after a three-byte head and keeps zero
// codes.
TEST_F(DtcHelperTest, Mode19Records)
{
    enum Reader { Gm, Iso14229 };
    struct Case {
        const char* name;
        Reader reader;
        bool pending;
        std::vector<const char*> replies;
        const char* request;
        std::vector<std::string> codes;
    };
    // An ISO 14229 record is two code bytes, a failure type and a status. Ten bytes leave seven
    // after the head, so one record is whole and the last three bytes are ignored. Eleven bytes
    // would hold two records, and six hold none. The reported status is 1 or 2 by the kind of
    // read, not the byte from the record.
    const Case cases[] = {
        {"GM: one code per reply, zero skipped", Gm, false, {"59 01 33 08", "59 00 00 08"}, "19 92 FF 00",
         {"P0133@7E8#1"}},
        {"GM pending", Gm, true, {"59 04 20 08"}, "19 40 FF 00", {"P0420@7E8#2"}},
        {"ISO 14229: seven bytes, one record", Iso14229, false, {"59 02 FF 01 33 00 08"}, "19 02 88", {"P0133@7E8#1"}},
        {"ISO 14229: ten bytes are still one record", Iso14229, false, {"59 02 FF 01 33 07 08 02 01 05"}, "19 02 88",
         {"P0133@7E8#1"}},
        {"ISO 14229: a zero code counts", Iso14229, false, {"59 02 FF 01 33 00 08 00 00 00 00"}, "19 02 88",
         {"P0133@7E8#1", "P0000@7E8#1"}},
        {"ISO 14229: six bytes hold no record", Iso14229, false, {"59 02 FF 01 33 00"}, "19 02 88", {}},
        {"ISO 14229 pending", Iso14229, true, {"59 02 FF C1 55 00 04"}, "19 02 04", {"U0155@7E8#2"}},
        {"a refusal adds nothing", Iso14229, false, {"7F 19 31"}, "19 02 88", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeObdiiInterface adapter;
        Connect(adapter, OBDII_ISO15765_11BIT_500);
        Populate(adapter, {{FakeEcu::Can11(0x7E8), {{"19", c.replies}}}});
        codes.Clear();
        const ObdiiStatusCode result = c.reader == Gm
                                           ? helper().ReadTroubleCodesMode19GM(&system, codes, c.pending)
                                           : helper().ReadTroubleCodesMode19ISO14229(&system, codes, c.pending);
        // Every row expects success, including the refusal and the reply too short for a record:
        // an answer without usable codes is not a failed read.
        EXPECT_EQ(result, kObdiiStatusSuccess);
        EXPECT_EQ(Codes(codes), c.codes);
        EXPECT_EQ(SentTexts(adapter), std::vector<std::string>{c.request});
    }
    // Comes from the ten-byte row, the one whose record has failure type 07.
    EXPECT_TRUE(Logged("ConstructDtcObjectWithFailureType() Found DTC: P0133    DtcValue = 0x0133 FailureType = 0x07 "
                       "EcuAddress = $7E8 Status = 0x01"));
    // The counterpart to the refusal row: with no answer at all the reader reports no response.
    FakeObdiiInterface silent;
    Connect(silent, OBDII_ISO15765_11BIT_500);
    EXPECT_EQ(helper().ReadTroubleCodesMode19GM(&system, codes, false), kObdiiStatusNoResponse);
}

// Clears go out in two ways. ClearEmissionsDtcs() asks every ECU functionally and the other clears
// ask the system's target physically, and a refusal gives a different status in each.
TEST_F(DtcHelperTest, Clears)
{
    enum Clear { Emissions, Mode04, Mode14, Group2, Group3 };
    struct Case {
        const char* name;
        Clear clear;
        std::vector<Ecu> ecus;
        ObdiiStatusCode result;
        const char* request;
    };
    const FakeEcu ecm = FakeEcu::Can11(0x7E8);
    const FakeEcu tcm = FakeEcu::Can11(0x7E9);
    // For the emissions clear a single refusal outweighs a confirmation from another ECU, as the
    // third row shows. The same reply 7F 04 22 gives an unrecognized response there and a general
    // response for the $04 clear.
    const Case cases[] = {
        {"emissions: confirmed", Emissions, {{ecm, {{"04", {"44"}}}}, {tcm, {{"04", {"44"}}}}}, kObdiiStatusSuccess,
         "04"},
        {"emissions: refused", Emissions, {{ecm, {{"04", {"7F 04 22"}}}}}, kObdiiStatusUnrecognizedResponse, "04"},
        {"emissions: one ECU refuses", Emissions, {{ecm, {{"04", {"44"}}}}, {tcm, {{"04", {"7F 04 22"}}}}},
         kObdiiStatusUnrecognizedResponse, "04"},
        {"emissions: silence", Emissions, {}, kObdiiStatusNoResponse, "04"},
        {"$04: refused", Mode04, {{ecm, {{"04", {"7F 04 22"}}}}}, kObdiiStatusGeneralResponse, "04"},
        {"$04: confirmed", Mode04, {{ecm, {{"04", {"44"}}}}}, kObdiiStatusSuccess, "04"},
        {"$04: silence", Mode04, {}, kObdiiStatusNoResponse, "04"},
        {"$14", Mode14, {{ecm, {{"14", {"54"}}}}}, kObdiiStatusSuccess, "14"},
        {"$14 two-byte group", Group2, {{ecm, {{"14", {"54"}}}}}, kObdiiStatusSuccess, "14 FF 00"},
        {"$14 three-byte group refused", Group3, {{ecm, {{"14", {"7F 14 31"}}}}}, kObdiiStatusGeneralResponse,
         "14 FF FF FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeObdiiInterface adapter;
        Connect(adapter, OBDII_ISO15765_11BIT_500);
        Populate(adapter, c.ecus);
        ObdiiStatusCode result = 0;
        switch (c.clear) {
        case Emissions:
            result = helper().ClearEmissionsDtcs(&instance);
            break;
        case Mode04:
            result = helper().ClearTroubleCodesMode04(&system);
            break;
        case Mode14:
            result = helper().ClearTroubleCodesMode14(&system);
            break;
        case Group2:
            // The method's name fixes the width of the group: 0xFF00 is sent as FF 00, and the
            // three-byte variant below sends FF FF FF.
            result = helper().ClearTroubleCodesByGroupMode14_2ByteGroup(&system, 0xFF00);
            break;
        case Group3:
            result = helper().ClearTroubleCodesByGroupMode14_3ByteGroup(&system, 0xFFFFFF);
            break;
        }
        EXPECT_EQ(result, c.result);
        // One request exactly, so neither a refusal nor silence leads to a second try.
        ASSERT_EQ(SentTexts(adapter), std::vector<std::string>{c.request});
        const ObdiiMessage& request = adapter.GetSends()[0].message;
        EXPECT_EQ(request.GetAddressingType(), uint32_t(c.clear == Emissions ? ObdiiMessage::kAddressingFunctional
                                                                             : ObdiiMessage::kAddressingPhysical));
    }
    fake.SetRefuseSends(true);
    instance.SetInterface(&fake);
    EXPECT_EQ(helper().ClearEmissionsDtcs(&instance), kObdiiStatusCommError);
    EXPECT_EQ(helper().ClearTroubleCodesMode14(&system), kObdiiStatusCommError);
}

// Time passes only while the stack waits for a message: a wait with nothing
// coming moves the clock on by its time-out, and reports fall due at their
// times on that clock. The GMLAN windows are then counted exactly and
// without sleeping. Only for callers that take one message per wait.
class SimulatedTimeFake : public FakeObdiiInterface {
public:
    // A report from the ECU, atMs after the clock's present time.
    void Report(int ecu, uint64_t atMs, const char* data)
    {
        // The due time is fixed when the report is queued. Reports must be queued in rising order
        // of time, because the receive method looks only at the front of the queue.
        m_Reports.push_back(Scheduled{FakeObdiiClock::Now() + atMs, ecu, FakeHex(data)});
    }

protected:
    // Stands in for the waiting part of a receive. Either the clock jumps by the whole time-out
    // and nothing arrives, or it jumps to the next report's due time and that report is injected
    // for the base class to deliver.
    bool RealReceivePendingObdiiMessages(uint32_t timeoutMs) override
    {
        // A message already waiting is delivered without moving the clock, since a real wait would
        // return at once.
        if (GetPendingCount() == 0) {
            const uint64_t wake = FakeObdiiClock::Now() + timeoutMs;
            // A report due exactly when the wait ends still counts as in time. With the clock at
            // 4800 and a time-out of 100, one due at 4900 is delivered and one due at 4901 is not.
            if (m_Reports.empty() || m_Reports.front().dueMs > wake) {
                FakeObdiiClock::Set(wake);
                return false;
            }
            // The larger of the two times is taken because a report may be overdue already;
            // setting the clock to its due time would turn time back.
            FakeObdiiClock::Set(std::max(FakeObdiiClock::Now(), m_Reports.front().dueMs));
            Inject(m_Reports.front().ecu, m_Reports.front().data);
            m_Reports.pop_front();
        }
        return FakeObdiiInterface::RealReceivePendingObdiiMessages(timeoutMs);
    }

private:
    struct Scheduled {
        uint64_t dueMs;
        int ecu;
        std::vector<uint8_t> data;
    };
    std::deque<Scheduled> m_Reports;
};

// ReadTroubleCodesGMLAN() sends one request and then collects unsolicited reports. It gives up
// after 500 ms if no report was accepted, stays open up to 5000 ms once one was, and ends early at
// the end marker.
TEST_F(DtcHelperTest, GmlanReportsWithinTheirWindows)
{
    // The listed reporter, one the filters did not take, and a plain
    // 11-bit message from the listed address.
    enum { Listed, Unlisted, Plain };
    struct Report {
        int ecu;
        uint64_t atMs;
        const char* data;
    };
    struct Case {
        const char* name;
        const char16_t* target;
        std::vector<Report> reports;
        ObdiiStatusCode result;
        std::vector<std::string> codes;
        uint64_t elapsedMs;
        std::vector<std::string> lines;
    };
    // A report is 81, two code bytes, a failure type and a status; 81 00 00 00 FF is the end
    // marker. In the first row the marker comes at 20 ms, so the read ends there and the report at
    // 30 ms is not taken. In the last row the third message has the right address and frame type
    // but starts with 82. The window is checked between waits, so that read ends at 520 ms and not
    // at 500.
    const Case cases[] = {
        {"reports up to the end marker",
         u"$241",
         {{Listed, 0, "81 01 33 00 12"},
          {Listed, 10, "81 02 01 05 02"},
          {Listed, 20, "81 00 00 00 FF"},
          {Listed, 30, "81 03 00 00 12"}},
         kObdiiStatusSuccess,
         {"P0133@641#1", "P0201@641#2"},
         20,
         {"ReadTroubleCodesGMLAN() ECU $541 is done reporting DTCs!\n",
          "ConstructDtcObjectWithFailureType() Found DTC: P0201    DtcValue = 0x0201 FailureType = 0x05 EcuAddress = "
          "$641 Status = 0x02"}},
        {"codes carry the extended address when there is one",
         u"EXTENDED($241,$41)",
         {{Listed, 0, "81 01 33 00 12"}, {Listed, 0, "81 00 00 00 FF"}},
         kObdiiStatusSuccess,
         {"P0133@41#1"},
         0,
         {}},
        {"silence", u"$241", {}, kObdiiStatusNoResponse, {}, 500, {}},
        {"a first report after 500 ms is not waited for",
         u"$241",
         {{Listed, 600, "81 01 33 00 12"}},
         kObdiiStatusNoResponse,
         {},
         500,
         {}},
        {"a report keeps the read open up to 5000 ms",
         u"$241",
         {{Listed, 400, "81 01 33 00 12"}, {Listed, 4900, "81 04 20 00 02"}},
         kObdiiStatusSuccess,
         {"P0133@641#1", "P0420@641#2"},
         5000,
         {}},
        {"nothing after 5000 ms",
         u"$241",
         {{Listed, 400, "81 01 33 00 12"}, {Listed, 5100, "81 04 20 00 02"}},
         kObdiiStatusSuccess,
         {"P0133@641#1"},
         5000,
         {}},
        {"others are ignored and keep no window open",
         u"$241",
         {{Unlisted, 0, "81 01 33 00 12"}, {Plain, 10, "81 01 34 00 12"}, {Listed, 20, "82 01 35 00 12"}},
         kObdiiStatusNoResponse,
         {},
         520,
         {"ReadTroubleCodesGMLAN() Ignoring OBD-II message from ECU $542!\n",
          "ReadTroubleCodesGMLAN() Ignoring OBD-II message from ECU $541!\n"}},
    };
    instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, 100);
    // Reports arrive from 0x541, but the codes are filed under the system's response address,
    // 0x641, or under the target's extended address when it has one, as in the row expecting
    // P0133@41.
    system.SetResponseAddressText(u"$641");
    // The reader accepts reports only from addresses in this list. ApplyMessageFilters() would
    // fill it from accepted mixed-mode filters; the test adds the one entry by hand.
    system.GetMixedModeEcuAddresses().Add(0x541);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedTimeFake adapter;
        Connect(adapter, OBDII_ISO15765_11BIT_500);
        const int ecus[] = {adapter.AddEcu(MixedModeEcu(0x541)), adapter.AddEcu(MixedModeEcu(0x542)),
                            adapter.AddEcu(MixedModeEcu(0x541, false))};
        system.SetTargetAddressText(c.target);
        // Taken before the reports are queued. The clock stands still until the read starts
        // waiting, so the reports' times and the elapsed time count from the same moment.
        const uint64_t start = FakeObdiiClock::Now();
        for (const Report& report : c.reports)
            adapter.Report(ecus[report.ecu], report.atMs, report.data);
        codes.Clear();
        ClearLog();

        EXPECT_EQ(helper().ReadTroubleCodesGMLAN(&system, codes, 0x12), c.result);
        EXPECT_EQ(Codes(codes), c.codes);
        // An exact comparison is possible because only waits move this clock.
        EXPECT_EQ(FakeObdiiClock::Now() - start, c.elapsedMs);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Logged(line)) << line;
        // The last byte is the status mask given to the reader, 0x12.
        ASSERT_EQ(SentTexts(adapter), std::vector<std::string>{"03 A9 81 12"});
        const ObdiiMessage& request = adapter.GetSends()[0].message;
        EXPECT_TRUE(request.IsMixedModeCan());
        EXPECT_EQ(request.GetAddressingType(), uint32_t(ObdiiMessage::kAddressingPhysical));
        EXPECT_EQ(request.GetEcuAddress(), 0x241u);
    }
}

// Adds the step from keyword to service: tests go through the diagnostic system's own methods and
// not straight to the helper.
class DtcDispatchTest : public DtcHelperTest {
protected:
    enum Dispatcher { Read, Pending, Permanent, Clear };

    // Stores the modes in the list that belongs to the dispatcher and then runs it. The system
    // keeps a separate list for each of the four, so a list set by an earlier call does not affect
    // another dispatcher.
    ObdiiStatusCode Dispatch(Dispatcher dispatcher, const std::vector<const char16_t*>& modes)
    {
        PArrayString list;
        for (const char16_t* mode : modes)
            list.Add(mode);
        switch (dispatcher) {
        case Read:
            system.SetReadDtcModes(list);
            return system.ReadTroubleCodes();
        case Pending:
            system.SetPendingDtcModes(list);
            return system.ReadPendingTroubleCodes();
        case Permanent:
            system.SetPermanentDtcModes(list);
            return system.ReadPermanentTroubleCodes();
        case Clear:
            system.SetClearDtcModes(list);
            return system.ClearTroubleCodes();
        }
        // Each enumerator returns inside the switch; this only gives the function a value on the
        // remaining path.
        return 0;
    }
};

// Checks for each keyword, in any letter case, that the matching service ran, recognised by its
// last request and the codes it left. The codes land in the instance's list and not in the
// fixture's own.
TEST_F(DtcDispatchTest, KeywordsChooseTheirServices)
{
    struct Case {
        Dispatcher dispatcher;
        const char16_t* keyword;
        const char* lastRequest;
        std::vector<std::string> codes;
    };
    // The same $18 reply, P0133 with status 80 and P0134 with 40, shows the masks in use. The
    // Chrysler read keeps only the first, so its mask has bit 0x80 and not 0x40; the pending read
    // keeps only the second. The Ford read ignores the status and reports both with 1.
    const Case cases[] = {
        {Read, u"OBDII", "03", {}},
        {Read, u"mode$13_ford", "13", {}},
        {Read, u"MODE$18_FORD", "18 00 FF 00", {"P0133@7E8#1", "P0134@7E8#1"}},
        {Read, u"MODE$18_CHRYSLER", "18 00 FF 00", {"P0133@7E8#80"}},
        {Read, u"MODE$A9_GMLAN", "03 A9 81 12", {}},
        {Read, u"MODE$19_GM", "19 92 FF 00", {}},
        {Read, u"Mode$19_Iso14229", "19 02 88", {}},
        {Pending, u"OBDII", "07", {}},
        {Pending, u"MODE$18_CHRYSLER", "18 00 FF 00", {"P0134@7E8#40"}},
        {Pending, u"MODE$A9_GMLAN", "03 A9 81 40", {}},
        {Pending, u"MODE$19_GM", "19 40 FF 00", {}},
        {Pending, u"MODE$19_ISO14229", "19 02 04", {}},
        {Permanent, u"OBDII", "0A", {}},
        {Clear, u"OBDII", "04", {}},
        {Clear, u"MODE$04", "04", {}},
        {Clear, u"MODE$14", "14", {}},
        {Clear, u"mode$14_ff00", "14 FF 00", {}},
        {Clear, u"MODE$14_FFFFFF", "14 FF FF FF", {}},
    };
    // The GMLAN reporter ends its report at once, so no window is waited.
    FakeEcu reporter = MixedModeEcu(0x541);
    // Takes requests to any address, so the reporter hears the GMLAN request whatever the system's
    // target is.
    reporter.requestAddress = 0;
    Populate(fake, {{FakeEcu::Can11(0x7E8), {{"18", {"58 02 01 33 80 01 34 40"}}}},
                    {reporter, {{"03 A9", {"81 00 00 00 FF"}}}}});
    system.GetMixedModeEcuAddresses().Add(0x541);
    for (const Case& c : cases) {
        SCOPED_TRACE(pidtest::Utf8(c.keyword));
        fake.ClearRecords();
        InstanceCodes().Clear();
        // The status is not checked, since many of these services meet silence here; the next test
        // covers results.
        Dispatch(c.dispatcher, {c.keyword});
        ASSERT_FALSE(fake.GetSends().empty());
        // Only the last request is compared because the Ford keywords send 03 and 07 before their
        // own service.
        EXPECT_EQ(SentTexts(fake).back(), c.lastRequest);
        EXPECT_EQ(Codes(InstanceCodes()), c.codes);
    }
}

// A list of modes gives one status. A single success is enough, a read that the bus does not offer
// is no failure, and an empty list succeeds. Otherwise a failure is returned, and for clears it is
// the first one.
TEST_F(DtcDispatchTest, ResultOfAWholeList)
{
    struct Case {
        const char* name;
        Dispatcher dispatcher;
        ObdiiProtocolCode protocol;
        std::vector<const char16_t*> modes;
        std::vector<Rule> rules;
        ObdiiStatusCode result;
    };
    // In the row with two refused clears, MODE$04 fails with a general response and OBDII with an
    // unrecognized response to the same bytes. The expected status is that of MODE$04, so swapping
    // the two keywords would change the result.
    const Case cases[] = {
        {"a silent read", Read, OBDII_ISO15765_11BIT_500, {u"OBDII"}, {}, kObdiiStatusNoResponse},
        {"one answered read is enough", Read, OBDII_ISO15765_11BIT_500, {u"MODE$19_GM", u"OBDII"},
         {{"03", {"43 00"}}}, kObdiiStatusSuccess},
        {"a read the bus does not have is no failure", Read, OBDII_J1850VPW, {u"MODE$18_FORD", u"MODE$19_GM"}, {},
         kObdiiStatusSuccess},
        {"permanent codes off CAN", Permanent, OBDII_ISO9141_SLOW_INIT, {u"OBDII"}, {}, kObdiiStatusSuccess},
        {"every read silent", Pending, OBDII_ISO15765_11BIT_500, {u"MODE$19_GM", u"MODE$19_ISO14229"}, {},
         kObdiiStatusNoResponse},
        {"refused clears give the first failure", Clear, OBDII_ISO15765_11BIT_500, {u"MODE$04", u"OBDII"},
         {{"04", {"7F 04 22"}}}, kObdiiStatusGeneralResponse},
        {"one confirmed clear is enough", Clear, OBDII_ISO15765_11BIT_500, {u"OBDII", u"MODE$14"}, {{"04", {"44"}}},
         kObdiiStatusSuccess},
        {"a silent clear", Clear, OBDII_ISO15765_11BIT_500, {u"MODE$14"}, {}, kObdiiStatusNoResponse},
        {"nothing to do", Clear, OBDII_ISO15765_11BIT_500, {}, {}, kObdiiStatusSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeObdiiInterface adapter;
        Connect(adapter, c.protocol);
        FakeEcu ecu = FakeEcu::Can11(0x7E8);
        // The ECU must hear both kinds of request, since the OBDII keyword asks functionally and
        // the others physically.
        ecu.requestAddress = 0;
        Populate(adapter, {{ecu, c.rules}});
        EXPECT_EQ(Dispatch(c.dispatcher, c.modes), c.result);
    }
}

// An unknown keyword ends the whole list with an error, whereas a failed service lets the list go
// on. Codes gathered before it are not taken back.
TEST_F(DtcDispatchTest, UnknownKeywordsAndUnavailableSystems)
{
    Populate(fake, {{FakeEcu::Can11(0x7E8), {{"03", {"43 01 01 33"}}}}});
    struct Case {
        Dispatcher dispatcher;
        const char* line;
        const char* unknownLine;
    };
    const Case cases[] = {
        {Read, "DIAGSYS: Reading trouble codes on diagnostic system 'TEST_SYS'.",
         "ERROR: Diagnostic system 'TEST_SYS' contains unknown read DTC mode 'MODE$99'. PLEASE NOTIFY TECH SUPPORT!"},
        {Pending, "DIAGSYS: Reading pending codes on diagnostic system 'TEST_SYS'.",
         "ERROR: Diagnostic system 'TEST_SYS' contains unknown read pending DTC mode 'MODE$99'. PLEASE NOTIFY TECH "
         "SUPPORT!"},
        {Permanent, "DIAGSYS: Reading permanent codes on diagnostic system 'TEST_SYS'.",
         "ERROR: Diagnostic system 'TEST_SYS' contains unknown read permanent DTC mode 'MODE$99'. PLEASE NOTIFY TECH "
         "SUPPORT!"},
        {Clear, "DIAGSYS: Clearing trouble codes on diagnostic system 'TEST_SYS'.",
         "ERROR: Diagnostic system 'TEST_SYS' contains unknown clear DTC mode 'MODE$99'. PLEASE NOTIFY TECH SUPPORT!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ClearLog();
        // The unknown keyword stands first, so the OBDII mode after it, which the ECU could answer
        // when reading, cannot turn the result into a success.
        EXPECT_EQ(Dispatch(c.dispatcher, {u"MODE$99", u"OBDII"}), kObdiiStatusInvalidDiagnosticSystem);
        EXPECT_TRUE(Logged(c.line));
        EXPECT_TRUE(Logged(c.unknownLine));
    }

    // What was read before the unknown keyword stays; nothing after it runs.
    fake.ClearRecords();
    InstanceCodes().Clear();
    EXPECT_EQ(Dispatch(Read, {u"OBDII", u"MODE$99", u"MODE$19_GM"}), kObdiiStatusInvalidDiagnosticSystem);
    EXPECT_EQ(Codes(InstanceCodes()), std::vector<std::string>{"P0133@7E8#1"});
    // Only the request for the keyword before the unknown one went out; MODE$19_GM would have
    // added 19 92 FF 00.
    EXPECT_EQ(SentTexts(fake), std::vector<std::string>{"03"});

    // Not on the adapter's bus: 80 without a word or a request.
    fake.SetProtocol(GM_SWCAN);
    fake.ClearRecords();
    ClearLog();
    // The protocol check comes before the opening log line, so the four dispatchers leave both the
    // log and the adapter untouched.
    for (Dispatcher dispatcher : {Read, Pending, Permanent, Clear})
        EXPECT_EQ(Dispatch(dispatcher, {u"OBDII"}), kObdiiStatusInvalidDiagnosticSystem);
    EXPECT_TRUE(fake.GetSends().empty());
    EXPECT_TRUE(trace.Lines().empty());
}

}  // namespace
