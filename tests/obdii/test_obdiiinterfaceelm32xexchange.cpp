// The ELM driver's message exchange against the ELM simulator: requests
// and replies through the driver base's send and receive operations on a
// pseudo-terminal and on TCP, the reply line reader's classification and
// parsing, and what a misbehaving adapter or a vanished port leads to.

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "comm/pdataport.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiiprotocolcode.h"
#include "sim/elmsimulator.h"
#include "sim/elmsimvehicle.h"

#include "elmdrivertestkit.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Pairs the simulator's protocol number with the driver's code for the same bus. The number
// configures the simulated car and is also the one sent with ATTP; the code goes to the driver. A
// pair that disagrees would have the driver parse one bus's lines by another's rules.
struct Bus {
    int simProtocol;
    ObdiiProtocolCode code;
};
const Bus kCan11 = {kElmSimCan11At500, OBDII_ISO15765_11BIT_500};
const Bus kCan29 = {kElmSimCan29At500, OBDII_ISO15765_29BIT_500};
const Bus kIso9141 = {kElmSimIso9141, OBDII_ISO9141_SLOW_INIT};
const Bus kKwpFast = {kElmSimKwpFast, OBDII_ISO14230_FAST_INIT};

// The 17 characters fill three CAN frames exactly once the three leading bytes of Vin20() are
// added: 6 bytes in the first frame and 7 in each of the two that follow make 20.
const char kVin[] = "1G1JC5444R7252367";

// An 11-bit identifier comes back as four bytes padded with zeros, 00 00 07 E8 for 7E8; the byte
// buses give three.
Bytes Header(const ObdiiMessage& m)
{
    return Bytes(m.GetHeaderBytes(), m.GetHeaderBytes() + m.GetHeaderLength());
}

Bytes Data(const ObdiiMessage& m)
{
    return Bytes(m.GetData(), m.GetData() + m.GetDataLength());
}

Bytes Vin20()
{
    // Service 49, item 02 and a count of 01 precede the text. None of the three is a zero byte,
    // which would end the literal early when it is turned into a string.
    const std::string text = std::string("\x49\x02\x01") + kVin;
    return Bytes(text.begin(), text.end());
}

// Waits are timed by the wall clock: a wait may end up to a tick of the
// driver's millisecond clock early, and on a loaded machine the test's
// thread may be run that much later than the wait ended.
const long kClockTickMs = 5;
// Lower bounds subtract the tick and upper bounds add the slack: a wait of 300 ms passes from 295
// ms up to, but not including, 1300 ms.
const long kSchedulingSlackMs = 1000;

// Counts the calling thread alone, so work done on other threads during a call doesn't show up.
// The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits after
// about four seconds.
uint64_t ThreadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Fractions of a millisecond are cut off, so a wait of 299.9 ms counts as 299. The steady clock
// keeps changes of the system time out of the result.
long Elapsed(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Carries an exchange from an established link to a checked reply. A test connects, optionally
// changes the car, injects a fault or a canned reply, then sends through Ask() or the driver
// directly, and compares the reply with the driver's log and the simulator's transcript. Connect()
// has to come before Ask(), because the driver needs both a port and a protocol.
class ElmExchangeTest : public ElmDriverTest {
protected:
    // The adapter and the driver as an established connection leaves them:
    // echo on, line feeds off, headers on, the bus chosen, the count digit
    // probed. The car's values stay fixed: the tests check the bytes read.
    void Connect(ElmLink link, const Bus& bus, ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5))
    {
        // The car is put on its bus before the adapter starts, so the protocol chosen below finds
        // it there.
        sim.ConfigureVehicle([&](ElmSimVehicle& v) {
            v.protocol = bus.simProtocol;
            v.StopRamps();
        });
        // A failed ASSERT leaves just the function it stands in. The wrapper passes a failure in
        // Start() on, so that no null or unconnected driver is used below.
        ASSERT_NO_FATAL_FAILURE(Start(link, id));
        ASSERT_EQ(driver->ApplyNeededSettings(), kObdiiStatusSuccess);
        char command[16];
        std::snprintf(command, sizeof command, "ATTP%d\r", bus.simProtocol);
        ASSERT_TRUE(driver->SendCommandExpectOk(command, 500));
        // ATTP sets the adapter's side; this sets the driver's, which decides how headers are
        // built and how reply lines are split into bytes.
        driver->SetProtocol(bus.code);
        // Has to follow the choice of bus and precede the clearing below: what the probe sends
        // would otherwise appear in the transcripts that tests compare whole.
        driver->Elm32xDetectResponseCountSupport();
        sim.ClearTranscript();
        ElmLogLines().clear();
    }
    // Gives a table case a fresh adapter and driver, with no header, count or fault state left
    // from the case before. The driver is destroyed first, while the simulator's end of the link
    // still exists.
    void Reconnect(ElmLink link, const Bus& bus, ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5))
    {
        driver.reset();
        sim.Stop();
        ASSERT_NO_FATAL_FAILURE(Connect(link, bus, id));
    }

    static ObdiiMessageJ1979 Request(const Bytes& data)
    {
        // Allowed on all protocols, so one request can run through a table of different buses.
        // Empty data is accepted here; the refusal is the driver's, on sending.
        ObdiiMessageJ1979 request;
        request.SetValidProtocols(ALL_OBDII);
        request.SetData(static_cast<uint32_t>(data.size()), data.data());
        return request;
    }
    // One request and its reply, the expected count set as the scan mode
    // sets it.
    bool Ask(const Bytes& data, ObdiiMessage& reply, int32_t count = 1, int32_t timeoutMs = -1)
    {
        ObdiiMessageJ1979 request = Request(data);
        // Needed before each send, as the driver falls back to -1, no count, after an exchange. A
        // count left out would change the command line from 010C1 to 010C.
        driver->SetExpectedResponseCount(count);
        // Nothing is read if the send fails, so a refused request doesn't cost the receive
        // time-out as well.
        return driver->SendObdiiMessage(request, true) && driver->ReceiveResponseMessage(request, reply, timeoutMs);
    }
    // The adapter answers the next request with text; returns the code of
    // the first line read.
    uint32_t FirstLineOf(const std::string& text, ObdiiElm32xReplyLine& line)
    {
        // Injected before the command goes out, since the text answers the next request. What the
        // command asks for therefore doesn't matter, and 0100 serves for every case.
        sim.InjectReply(text);
        EXPECT_TRUE(driver->WriteString("0100\r", 500));
        return driver->Elm32xReceiveBytesWithTimeout(line, 1000, 500);
    }
    // Reads away the rest of a reply up to and including the prompt. Without it the next case
    // would take a leftover blank line or prompt for its first line.
    void DrainToPrompt()
    {
        char rest[255];
        EXPECT_TRUE(driver->WaitForPrompt(rest, sizeof rest, 500, '>'));
    }
};

// Tests of this suite run once on the pseudo-terminal and once on TCP, for behaviour that has to
// hold on both or that differs between them in a known way.
class ElmExchangeLinkTest : public ElmExchangeTest, public ::testing::WithParamInterface<ElmLink> {};

INSTANTIATE_TEST_SUITE_P(Links, ElmExchangeLinkTest, ::testing::Values(ElmLink::kSerial, ElmLink::kTcp),
                         ElmLinkName);

TEST_P(ElmExchangeLinkTest, RoundTripsOnEachBus)
{
    struct Case {
        const char* name;
        Bus bus;
        Bytes request;
        Bytes header;
        Bytes data;
    } cases[] = {
        {"11-bit single frame", kCan11, {0x01, 0x00}, {0x00, 0x00, 0x07, 0xE8}, {0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}},
        {"29-bit single frame", kCan29, {0x01, 0x00}, {0x18, 0xDA, 0xF1, 0x10}, {0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}},
        // Headers on: the check byte comes last.
        {"ISO 9141", kIso9141, {0x01, 0x00}, {0x48, 0x6B, 0x10},
         {0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13, ElmSimChecksum({0x48, 0x6B, 0x10, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13})}},
        {"11-bit VIN in three frames", kCan11, {0x09, 0x02}, {0x00, 0x00, 0x07, 0xE8}, Vin20()},
        {"29-bit VIN in three frames", kCan29, {0x09, 0x02}, {0x18, 0xDA, 0xF1, 0x10}, Vin20()},
    };
    // Set once before the loop: Connect() changes just the protocol and the ramps, so this answer
    // outlives the reconnects.
    sim.ConfigureVehicle([](ElmSimVehicle& v) {
        v.ecus[0].SetAnswer({0x01, 0x00}, {{0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}});
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Reconnect(GetParam(), c.bus));
        ObdiiMessage reply;
        ASSERT_TRUE(Ask(c.request, reply));
        EXPECT_EQ(Header(reply), c.header);
        EXPECT_EQ(Data(reply), c.data);
        EXPECT_EQ(reply.GetProtocol(), ObdiiProtocolFamilyOf(c.bus.code));
        // A frame still pending here would mean that a multi-frame reply was handed over without
        // its frames being used up, and could be mixed into the next one.
        EXPECT_EQ(driver->GetPendingCanFrameCount(), 0u);

        // The same exchange collected as the scan mode collects it: the
        // prompt ends the collection, nothing is left outstanding.
        driver->GetBufferedMessages().Clear();
        ObdiiMessageJ1979 request = Request(c.request);
        driver->SetExpectedResponseCount(1);
        ASSERT_TRUE(driver->SendObdiiMessage(request, true));
        EXPECT_TRUE(driver->CollectAllResponses(-1));
        // The VIN's three frames also count as one message, because they are joined before the
        // message is queued.
        ASSERT_EQ(driver->GetBufferedMessages().GetCount(), 1u);
        EXPECT_EQ(Data(driver->GetBufferedMessages().GetAt(0)), c.data);
        EXPECT_FALSE(driver->IsAwaitingPrompt());
    }
}

TEST_F(ElmExchangeTest, SingleFrameGoesThroughTheFrameHelper)
{
    sim.ConfigureVehicle([](ElmSimVehicle& v) {
        v.ecus[0].SetAnswer({0x01, 0x00}, {{0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}});
    });
    ASSERT_NO_FATAL_FAILURE(Connect(ElmLink::kSerial, kCan11));
    // Raised after connecting, so that the set-up isn't logged at this level. The byte dumps
    // checked below depend on it.
    ObdiiSetDebugLevel(kObdiiLogDriver);
    ObdiiMessage reply;
    ASSERT_TRUE(Ask({0x01, 0x00}, reply));
    EXPECT_TRUE(ElmLogged("Received line string: 7E8 06 41 00 BE 3F B8 13 00\r"));
    EXPECT_TRUE(ElmLogged("\t\tHeader Bytes: $00 $00 $07 $E8 \n"));
    EXPECT_TRUE(ElmLogged("\t\tPCI Byte: $00\n"));
    EXPECT_TRUE(ElmLogged("\t\tLength Byte: $06\n"));
    EXPECT_TRUE(ElmLogged("\t\tData Bytes: $41 $00 $BE $3F $B8 $13 $00 \n"));
    // The line carries seven bytes after the length byte 06, and the log shows all seven; the
    // message keeps six. The trailing 00 is padding and has to be cut off by the length.
    EXPECT_EQ(Data(reply), Bytes({0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}));
}

TEST_F(ElmExchangeTest, LineCodesAndParsing)
{
    ASSERT_NO_FATAL_FAILURE(Connect(ElmLink::kSerial, kCan11));
    // The identifier 7E8 gives two bytes and the loop 252, together 254. One more pair reaches
    // 255, the most a reply line takes; two more reach 256, and the whole line is rejected rather
    // than shortened.
    const std::string longLine = [] {
        std::string text = "7E8";
        for (int i = 0; i < 252; ++i)
            text += " 11";
        return text;
    }();
    struct Case {
        const char* name;
        Bus bus;
        std::string reply;
        uint32_t code;
        Bytes bytes;
    } cases[] = {
        {"11-bit identifier digit", kCan11, "7E8 06 41 00 BE 3F B8 13 00\r", kElmLineData,
         {0x07, 0xE8, 0x06, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13, 0x00}},
        {"lower case", kCan11, "7e8 03 41 0d 20\r", kElmLineData, {0x07, 0xE8, 0x03, 0x41, 0x0D, 0x20}},
        {"29-bit identifier", kCan29, "18 DA F1 10 03 41 0D 20\r", kElmLineData,
         {0x18, 0xDA, 0xF1, 0x10, 0x03, 0x41, 0x0D, 0x20}},
        {"ISO 9141", kIso9141, "48 6B 10 41 00 BE 1F B8 10 AA\r", kElmLineData,
         {0x48, 0x6B, 0x10, 0x41, 0x00, 0xBE, 0x1F, 0xB8, 0x10, 0xAA}},
        {"spaces off", kIso9141, "486B10410D20\r", kElmLineData, {0x48, 0x6B, 0x10, 0x41, 0x0D, 0x20}},
        {"lone digit dropped", kIso9141, "48 6B 1 41\r", kElmLineData, {0x48, 0x6B, 0x41}},
        {"255 bytes", kCan11, longLine + " 22\r", kElmLineData, {}},
        {"256 bytes", kCan11, longLine + " 22 33\r", kElmLineOther, {}},
        {"foreign character", kCan11, "7E8 03 41 0D 2G\r", kElmLineOther, {}},
        {"empty line", kCan11, "\r", kElmLineNoData, {}},
        {"NODATA", kCan11, "NODATA\r", kElmLineNoData, {}},
        {"NO DATA", kCan11, "NO DATA\r", kElmLineOther, {}},
        {"BUSBUSY", kCan11, "BUSBUSY\r", kElmLineBusBusy, {}},
        {"BUSINIT:...OK", kIso9141, "BUSINIT:...OK\r", kElmLineBusInitOk, {}},
        {"BUSINIT: OK", kIso9141, "BUSINIT: OK\r", kElmLineBusInitOk, {}},
        {"BUSERROR", kIso9141, "BUSERROR\r", kElmLineBusError, {}},
        {"BUSINIT: ...ERROR", kIso9141, "BUSINIT: ...ERROR\r", kElmLineBusError, {}},
        {"BUS INIT: ...OK", kIso9141, "BUS INIT: ...OK\r", kElmLineOther, {}},
        {"DATAERROR", kCan11, "DATAERROR\r", kElmLineDataError, {}},
        {"<DATAERROR", kIso9141, "48 6B 10 41 00 <DATAERROR\r", kElmLineDataErrorMarked, {}},
        {"FBERROR", kCan11, "FBERROR\r", kElmLineFeedbackError, {}},
        {"?", kCan11, "?\r", kElmLineUnknownCommand, {}},
        {"BUFFERFULL", kCan11, "BUFFERFULL\r", kElmLineBufferFull, {}},
        {"CANERROR", kCan11, "CANERROR\r", kElmLineCanError, {}},
        {"CAN ERROR", kCan11, "CAN ERROR\r", kElmLineOther, {}},
        {"<RXERROR", kCan11, "<RXERROR\r", kElmLineRxError, {}},
        {"SEARCHING...", kCan11, "SEARCHING...\r", kElmLineSearching, {}},
        {"UNABLETOCONNECT", kCan11, "UNABLETOCONNECT\r", kElmLineUnableToConnect, {}},
        {"ERR94", kCan11, "ERR94\r", kElmLineErr94, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the driver is switched; the adapter stays on 11-bit CAN, which is harmless as the
        // replies are canned. The driver's protocol decides the splitting: on 11-bit CAN the 7 of
        // 7E8 becomes a byte of its own, 07, while on ISO 9141 a lone digit is dropped.
        driver->SetProtocol(c.bus.code);
        ObdiiElm32xReplyLine line;
        EXPECT_EQ(FirstLineOf(c.reply, line), c.code);
        // A data case with no bytes listed stands for the 255-byte line, where checking the count
        // is enough. For the other codes the empty list is compared, so such a line has to leave a
        // count of 0.
        if (c.code == kElmLineData && c.bytes.empty()) {
            EXPECT_EQ(line.count, 255u);
        } else {
            EXPECT_EQ(Bytes(line.bytes, line.bytes + line.count), c.bytes);
        }
        DrainToPrompt();
    }

    // What follows a reply: the blank line, then the prompt alone.
    ObdiiElm32xReplyLine line;
    // The text NODATA and a blank line share one code, so the first two reads return the same
    // value for different reasons. The prompt is what tells a caller that the reply is over.
    EXPECT_EQ(FirstLineOf("NODATA\r", line), kElmLineNoData);
    EXPECT_EQ(driver->Elm32xReceiveBytesWithTimeout(line, 1000, 500), kElmLineNoData);
    EXPECT_EQ(driver->Elm32xReceiveBytesWithTimeout(line, 1000, 500), kElmLinePrompt);
    // Nothing at all.
    EXPECT_EQ(driver->Elm32xReceiveBytesWithTimeout(line, 1000, 30), kElmLineTimeout);
    EXPECT_TRUE(ElmLogged("Elm32xReceiveBytesWithTimeout(): timeout\n"));
    // No port.
    ElmTestDriver portless(u"ELM327");
    // With no port the result is kElmLineOther at once, not a time-out, so the code alone doesn't
    // tell it from unrecognised text.
    EXPECT_EQ(portless.Elm32xReceiveBytesWithTimeout(line, 1000, 30), kElmLineOther);
}

TEST_F(ElmExchangeTest, OldObdKeyLinesAreReformatted)
{
    // Early OBDKey firmware puts a byte count in front of byte-bus lines.
    ASSERT_NO_FATAL_FAILURE(Connect(ElmLink::kSerial, kIso9141, ElmSimIdentity::ObdKey(1, 2)));
    ObdiiMessage reply;
    // Sent without an expected count, so a time-out is given explicitly instead of the default of
    // -1.
    ASSERT_TRUE(Ask({0x01, 0x0D}, reply, -1, 1000));
    EXPECT_TRUE(ElmLogged("It's an old OBDKey device, reformatting response to be (slightly) sane..."));
    EXPECT_EQ(Header(reply), Bytes({0x48, 0x6B, 0x10}));
    // 0x32 is 50 km/h, the car's fixed speed. The check byte covers header and data as they stand
    // after the count has been removed; a count left in place would shift the header by one byte.
    EXPECT_EQ(Data(reply), Bytes({0x41, 0x0D, 0x32, ElmSimChecksum({0x48, 0x6B, 0x10, 0x41, 0x0D, 0x32})}));
    DrainToPrompt();

    // At most 33 characters after the count are read.
    ObdiiElm32xReplyLine line;
    // 0C is the count. Each following byte takes three characters with its space, so 33 characters
    // hold eleven bytes, 48 to BB, and CC is cut off.
    EXPECT_EQ(FirstLineOf("0C48 6B 10 41 00 BE 1F B8 10 AA BB CC\r", line), kElmLineData);
    EXPECT_EQ(Bytes(line.bytes, line.bytes + line.count),
              Bytes({0x48, 0x6B, 0x10, 0x41, 0x00, 0xBE, 0x1F, 0xB8, 0x10, 0xAA, 0xBB}));
    DrainToPrompt();
}

// Two functional requests followed by one to a single ECU. The second request reuses the header,
// so a header command appears before the first and the third. Sending it each time would cost an
// extra exchange with the adapter per request.
TEST_F(ElmExchangeTest, HeaderIsSetOnlyWhenItChanges)
{
    ObdiiMessagePhysical toEngine(0x7E0);
    toEngine.SetValidProtocols(ALL_OBDII);
    const uint8_t rpm[] = {0x01, 0x0C};
    toEngine.SetData(2, rpm);
    // The transcript lists every command expected after Connect(). On 29-bit CAN the ELM327 gets
    // the identifier in two parts: 18DB33F1 becomes ATSHDB33F1 and ATCP18. The change to 18DA10F1
    // leaves the 18 alone, so ATCP isn't repeated. For ISO 14230, C2 and 82 both carry the length
    // 2 in their low bits.
    struct Case {
        const char* name;
        ElmSimIdentity id;
        Bus bus;
        std::vector<std::string> transcript;
    } cases[] = {
        {"11-bit CAN", ElmSimIdentity::Elm327(1, 5), kCan11, {"ATSH0007DF", "010C1", "010D1", "ATSH0007E0", "010C1"}},
        {"29-bit CAN", ElmSimIdentity::Elm327(1, 5), kCan29,
         {"ATSHDB33F1", "ATCP18", "010C1", "010D1", "ATSHDA10F1", "010C1"}},
        {"29-bit CAN on OBDKey", ElmSimIdentity::ObdKey(1, 4), kCan29,
         {"ATSH18DB33F1", "010C1", "010D1", "ATSH18DA10F1", "010C1"}},
        // The keep-alive (01 00, no count) goes first on a quiet ISO bus,
        // under the same header.
        {"ISO 9141", ElmSimIdentity::Elm327(1, 5), kIso9141,
         {"ATSH686AF1", "0100", "010C1", "010D1", "ATSH6C10F1", "010C1"}},
        // The format byte carries the length.
        {"ISO 14230", ElmSimIdentity::Elm327(1, 5), kKwpFast,
         {"ATSHC233F1", "0100", "010C1", "010D1", "ATSH8210F1", "010C1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Reconnect(ElmLink::kSerial, c.bus, c.id));
        ObdiiMessage reply;
        EXPECT_TRUE(Ask({0x01, 0x0C}, reply));
        EXPECT_TRUE(Ask({0x01, 0x0D}, reply));
        // On 11-bit CAN the engine is addressed by the identifier 7E0, on the other buses by the
        // address 10, which ends up as the middle byte of headers such as 6C10F1.
        toEngine.SetEcuAddress(ObdiiProtocolFamilyOf(c.bus.code) == kObdiiFamilyCan11Bit ? 0x7E0 : 0x10);
        driver->SetExpectedResponseCount(1);
        ASSERT_TRUE(driver->SendObdiiMessage(toEngine, true));
        EXPECT_TRUE(driver->ReceiveResponseMessage(toEngine, reply, -1));
        // The byte buses add a check byte after the data, CAN doesn't, so just the first four
        // bytes are compared. The size test avoids reading past the end of a short reply, which is
        // then compared as it is and fails.
        EXPECT_EQ(Data(reply).size() >= 4 ? Bytes(reply.GetData(), reply.GetData() + 4) : Data(reply),
                  Bytes({0x41, 0x0C, 0x1A, 0xF8}));
        EXPECT_EQ(sim.GetTranscript(), c.transcript);
    }
}

// The count is appended as a single hexadecimal digit: 15 gives 010CF, while 16 doesn't fit and is
// left out. The reply has to be the same with and without the digit, as it merely tells the
// adapter when it may stop listening.
TEST_F(ElmExchangeTest, ResponseCountDigit)
{
    // Claims version 1.5 but rejects the digit. The version alone would lead to 010C1, so this
    // case shows that the probe made in Connect() decides.
    ElmSimIdentity clone = ElmSimIdentity::Elm327(1, 5);
    clone.countDigit = false;
    struct Case {
        const char* name;
        ElmSimIdentity id;
        int32_t count;
        const char* line;
    } cases[] = {
        {"v1.5, one reply", ElmSimIdentity::Elm327(1, 5), 1, "010C1"},
        {"v1.5, none", ElmSimIdentity::Elm327(1, 5), 0, "010C0"},
        {"v1.5, fifteen", ElmSimIdentity::Elm327(1, 5), 15, "010CF"},
        {"v1.5, sixteen", ElmSimIdentity::Elm327(1, 5), 16, "010C"},
        {"v1.5, not given", ElmSimIdentity::Elm327(1, 5), -1, "010C"},
        {"v1.2", ElmSimIdentity::Elm327(1, 2), 1, "010C"},
        {"clone refusing the digit", clone, 1, "010C"},
        {"OBDLink", ElmSimIdentity::ObdLink(), 1, "010C1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Reconnect(ElmLink::kSerial, kCan11, c.id));
        ObdiiMessage reply;
        EXPECT_TRUE(Ask({0x01, 0x0C}, reply, c.count, 1000));
        EXPECT_EQ(Data(reply), Bytes({0x41, 0x0C, 0x1A, 0xF8}));
        EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>({"ATSH0007DF", c.line}));
        // The count holds for one request. If it stayed set, a later request sent without one
        // would end after the wrong number of replies.
        EXPECT_EQ(driver->GetExpectedResponseCount(), -1);
    }
}

TEST_F(ElmExchangeTest, MixedModeCan)
{
    ASSERT_NO_FATAL_FAILURE(Connect(ElmLink::kSerial, kCan11));
    // Frames from a mixed-mode identifier stay whole, PCI byte included.
    driver->AddMixedModeFilter(0x7E8, 0x7FF);
    ObdiiElm32xReplyLine line;
    // Two frames in one reply, of which the filter takes the first: the mask 7FF compares all
    // eleven identifier bits, so 7E9 doesn't match 7E8 and is unpacked as an ordinary frame,
    // without its length byte 03.
    sim.InjectReply("7E8 03 41 0D 20\r7E9 03 41 0D 21\r");
    ASSERT_TRUE(driver->WriteString("010D\r", 500));
    ObdiiMessage message;
    ASSERT_TRUE(driver->ReceiveObdiiMessage(message, 500));
    EXPECT_TRUE(message.IsMixedModeCan());
    EXPECT_EQ(Header(message), Bytes({0x00, 0x00, 0x07, 0xE8}));
    EXPECT_EQ(Data(message), Bytes({0x03, 0x41, 0x0D, 0x20}));
    EXPECT_TRUE(ElmLogged("Received mixed-mode CAN frame."));
    ASSERT_TRUE(driver->ReceiveObdiiMessage(message, 500));
    EXPECT_FALSE(message.IsMixedModeCan());
    EXPECT_EQ(Header(message), Bytes({0x00, 0x00, 0x07, 0xE9}));
    EXPECT_EQ(Data(message), Bytes({0x41, 0x0D, 0x21}));
    // The identifier's two bytes are enough for the filter; no data has to follow.
    line.count = 2;
    line.bytes[0] = 0x07;
    line.bytes[1] = 0xE8;
    EXPECT_TRUE(driver->IsMixedModeCanFrame(line));
    // The same bytes don't match on a 29-bit bus, where an identifier takes four bytes.
    driver->SetProtocol(OBDII_ISO15765_29BIT_500);
    EXPECT_FALSE(driver->IsMixedModeCanFrame(line));
    // Put back before the request below, whose header is built for the driver's current protocol.
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    DrainToPrompt();

    // A mixed-mode request leaves its PCI byte to the adapter.
    ObdiiMessagePhysical request(0x7E0);
    request.SetValidProtocols(ALL_OBDII);
    request.SetMixedModeCan(true);
    const uint8_t data[] = {0x03, 0xA9, 0x81, 0x12};
    request.SetData(4, data);
    sim.ClearTranscript();
    ASSERT_TRUE(driver->SendObdiiMessage(request, true));
    EXPECT_TRUE(ElmLogged("Message is mixed-mode CAN, skipping PCI byte (since the ELM will generate it for us).\n"));
    // Of 03 A9 81 12 the leading 03 is left out and three bytes go to the adapter. No count digit
    // follows because none was set.
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>({"ATSH0007E0", "A98112"}));
}

TEST_F(ElmExchangeTest, RequestsTheAdapterCannotTakeAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(Connect(ElmLink::kSerial, kCan11));
    // Raw bytes instead of the transcript: comparing them afterwards shows that the refusals come
    // before anything is written, a header command included.
    const std::string before = sim.GetReceivedBytes();
    ObdiiMessageJ1979 extended = Request({0x01, 0x0C});
    extended.SetExtendedAddress(0x10);
    // One byte too many: two characters per byte make 98, while the longest data line accepted at
    // the end of this test has 96.
    Bytes long49(49, 0x22);
    Bytes mixedOnlyPci = {0x03};
    // The PCI byte is left out of a mixed-mode request, so this one has a byte of data and still
    // nothing to send. It has to be caught after that byte is skipped, not by the message's
    // length.
    ObdiiMessageJ1979 mixed = Request(mixedOnlyPci);
    mixed.SetMixedModeCan(true);
    struct Case {
        const char* name;
        ObdiiMessage request;
        const char* log;
    } cases[] = {
        {"extended address", extended, "CAN extended addressing is not supported using ELM interfaces!"},
        {"49 data bytes", Request(long49), "Elm32xSendMessage(): 49 data bytes do not fit the adapter's command line!\n"},
        {"no data", Request({}), "Elm32xSendMessage(): no data bytes to send!\n"},
        {"mixed-mode PCI byte alone", mixed, "Elm32xSendMessage(): no data bytes to send!\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(driver->SendObdiiMessage(c.request, true));
        EXPECT_TRUE(ElmLogged(c.log));
    }
    // The mode blocks both directions, and the requests fail for that reason alone: the same one
    // is valid otherwise.
    driver->SetImfdMode(true);
    ObdiiMessageJ1979 request = Request({0x01, 0x0C});
    EXPECT_FALSE(driver->SendObdiiMessage(request, true));
    EXPECT_TRUE(ElmLogged("Can't send OBD-II message because the data port is in iMFD mode!"));
    ObdiiMessage message;
    EXPECT_FALSE(driver->ReceiveObdiiMessage(message, 50));
    EXPECT_TRUE(ElmLogged("Can't receive OBD-II messages because the data port is in iMFD mode!"));
    EXPECT_EQ(sim.GetReceivedBytes(), before);
    driver->SetImfdMode(false);

    // 48 bytes are the most a line holds.
    ObdiiMessageJ1979 long48 = Request(Bytes(48, 0x22));
    EXPECT_TRUE(driver->SendObdiiMessage(long48, true));
    // The last entry is compared, as a header command goes out before the data line.
    EXPECT_EQ(sim.GetTranscript().back(), std::string(96, '2'));
}

TEST_F(ElmExchangeTest, ShortDataLineIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(Connect(ElmLink::kSerial, kIso9141));
    sim.InjectReply("41 00 BE\r48 6B 10 41 00 BE 1F B8 10 AA\r");
    ASSERT_TRUE(driver->WriteString("0100\r", 500));
    // Dropping the line isn't a failure of the receive: the call returns true, yet queues nothing.
    // A caller can't take true to mean that a message is there.
    EXPECT_TRUE(driver->Elm32xReceiveMessage(500));
    EXPECT_TRUE(ElmLogged("Elm32xReceiveMessage(): not enough data bytes (3)\n"));
    ObdiiMessage message;
    ASSERT_TRUE(driver->ReceiveObdiiMessage(message, 500));
    // The second line loses its three header bytes and keeps seven, the check byte AA among them.
    EXPECT_EQ(Data(message), Bytes({0x41, 0x00, 0xBE, 0x1F, 0xB8, 0x10, 0xAA}));
    // What remains is the blank line and the prompt. Reading them gives no message but ends the
    // request, as the next check shows.
    EXPECT_FALSE(driver->ReceiveObdiiMessage(message, 500));
    EXPECT_FALSE(driver->IsAwaitingPrompt());
}

// Nothing is ever sent, so each receive runs into its time-out. On TCP a time-out of 300 ms is
// raised to 600 ms, while 500 ms is kept as it is; on the serial link 300 ms stays 300 ms.
TEST_F(ElmExchangeTest, ReceiveWaitsOnEachLink)
{
    struct Case {
        ElmLink link;
        uint32_t timeoutMs;
        long waitedMs;
    } cases[] = {
        {ElmLink::kTcp, 300, 600},
        {ElmLink::kTcp, 500, 500},
        {ElmLink::kSerial, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        driver.reset();
        sim.Stop();
        ASSERT_NO_FATAL_FAILURE(Start(c.link));
        driver->SetProtocol(OBDII_ISO15765_11BIT_500);
        ElmLogLines().clear();
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(driver->Elm32xReceiveMessage(c.timeoutMs));
        long waited = Elapsed(start);
        EXPECT_GE(waited, c.waitedMs - kClockTickMs);
        EXPECT_LT(waited, c.waitedMs + kSchedulingSlackMs);
        // The log line has to appear exactly when the wait differs from the time-out asked for,
        // here in the first case alone.
        EXPECT_EQ(ElmLogged("Increasing Timeout value to compensate for delayed ACK problem"), c.waitedMs != c.timeoutMs);
    }
}

TEST_F(ElmExchangeTest, LineStuckAfterItsFirstByteIsNudgedOnceOnTcp)
{
    // The adapter pauses 200 ms after the first byte of its reply.
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kTcp));
    sim.InjectFault(ElmSimFault::kStallAfterFirstByte);
    ASSERT_TRUE(driver->WriteString("ATI\r", 1000));
    ObdiiElm32xReplyLine line;
    // The identity isn't hexadecimal, hence kElmLineOther. The log check below shows that the line
    // arrived whole in spite of the pause.
    EXPECT_EQ(driver->Elm32xReceiveBytesWithTimeout(line, 1000, 500), kElmLineOther);
    EXPECT_TRUE(ElmLogged("Received line string: ELM327 v1.5\r"));
    EXPECT_EQ(ElmCount(ElmLogLines(), "Elm32xReceiveBytesWithTimeout() Nudging TCP port for more data...\n"), 1);
    // The single space after the command is the nudge; a second one would show up here.
    EXPECT_EQ(sim.GetReceivedBytes(), "ATI\r ");
}

// The simulated adapter runs on the test's own processors. While a loaded
// host does not run it, no time passes for it: the driver reads on instead
// of timing out on a reply the adapter owes. Holding the simulator's lock
// stands in for the host's load.
TEST_P(ElmExchangeLinkTest, AnAdapterTheHostDoesNotRunIsWaitedFor)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    // Signals that the simulator's lock is held. Without waiting for it the command could be
    // answered before the hold begins, and the test would pass without testing anything.
    std::promise<void> held;
    std::thread host([&] {
        sim.ConfigureVehicle([&](ElmSimVehicle&) {
            held.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        });
    });
    held.get_future().wait();
    const char command[] = "ATI\r";
    // Written to the port directly, which leaves the echo for the reader to fetch. The length of 4
    // leaves out the terminating zero.
    ASSERT_TRUE(driver->GetDataPort()->Write(reinterpret_cast<const uint8_t*>(command), 4));
    // The echo, then the identity.
    ObdiiElm32xReplyLine line;
    // The time-out of 50 ms is far shorter than the hold of 400 ms, so a reader that counted the
    // held time would return kElmLineTimeout here.
    EXPECT_EQ(driver->Elm32xReceiveBytesWithTimeout(line, 1000, 50), kElmLineOther);
    EXPECT_EQ(driver->Elm32xReceiveBytesWithTimeout(line, 1000, 50), kElmLineOther);
    EXPECT_TRUE(ElmLogged("Received line string: ELM327 v1.5\r"));
    host.join();
}

TEST_F(ElmExchangeTest, SearchAndBusInitKeepTheLineOpen)
{
    // Each prints its first characters, then nothing for longer than a line
    // may pause, before ending the line.
    struct Case {
        const char* name;
        int vehicle;
        const char* protocolCommand;
        const char* firstLine;
        uint32_t code;
    } cases[] = {
        {"protocol search", kElmSimCan11At500, "ATSPA6\r", "Received line string: SEARCHING...\r", kElmLineSearching},
        // Printed with spaces: not one of the listed spellings.
        {"bus init", kElmSimIso9141, "ATTP3\r", "Received line string: BUS INIT: ...OK\r", kElmLineOther},
    };
    // The search takes 500 ms and the slow initialisation 1600 ms, both longer than the 300 ms
    // given to the read below.
    ElmSimTiming timing;
    timing.probeUs = 500000;
    timing.slowInitUs = 1600000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.reset();
        sim.Stop();
        sim.ConfigureVehicle([&](ElmSimVehicle& v) {
            v.protocol = c.vehicle;
            v.StopRamps();
        });
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial));
        ASSERT_EQ(driver->ApplyNeededSettings(), kObdiiStatusSuccess);
        ASSERT_TRUE(driver->SendCommandExpectOk(c.protocolCommand, 500));
        driver->SetProtocol(c.vehicle == kElmSimIso9141 ? OBDII_ISO9141_SLOW_INIT : OBDII_ISO15765_11BIT_500);
        // Slowed down after the set-up commands, so that just the data request meets the long
        // pauses.
        sim.SetTiming(timing);
        sim.SetPaced(true);
        ASSERT_TRUE(driver->WriteString("010D\r", 500));
        ObdiiElm32xReplyLine line;
        EXPECT_EQ(driver->Elm32xReceiveBytesWithTimeout(line, 1000, 300), c.code);
        EXPECT_TRUE(ElmLogged(c.firstLine));
        EXPECT_EQ(driver->Elm32xReceiveBytesWithTimeout(line, 1000, 500), kElmLineData);
        const Bytes speed = {0x41, 0x0D, 0x32};
        // Header, length and check byte differ between the two buses, so the three bytes of the
        // answer are looked for anywhere in the line.
        EXPECT_NE(std::search(line.bytes, line.bytes + line.count, speed.begin(), speed.end()),
                  line.bytes + line.count);
        sim.SetPaced(false);
        DrainToPrompt();
    }
}

TEST_P(ElmExchangeLinkTest, UnfinishedRequestIsFinishedBeforeTheNextSend)
{
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam(), kCan11));
    // Bounds how long a send waits for the prompt of the request before it. At 300 ms it outlasts
    // the ECU's delay of 150 ms, so the late reply can still come in on the serial link.
    SetSetting(kObdiiEnvResponseTimeout, 300);
    sim.SetPaced(true);
    sim.ConfigureVehicle([](ElmSimVehicle& v) { v.ecus[0].replyDelayUs = 150000; });
    ObdiiMessage reply;
    // The receive gives up after 50 ms, 100 ms before the ECU answers. The adapter is still busy
    // then, which is the state the next send has to deal with.
    EXPECT_FALSE(Ask({0x01, 0x0C}, reply, 1, 50));
    EXPECT_TRUE(driver->IsAwaitingPrompt());

    sim.ConfigureVehicle([](ElmSimVehicle& v) { v.ecus[0].replyDelayUs = 5000; });
    ObdiiMessageJ1979 speed = Request({0x01, 0x0D});
    driver->SetExpectedResponseCount(1);
    ASSERT_TRUE(driver->SendObdiiMessage(speed, true));
    EXPECT_TRUE(ElmLogged("DoWaitForPrompt() Waiting for prompt (300 ms)...\n"));
    ObdiiMessage message;
    if (GetParam() == ElmLink::kSerial) {
        // The late reply is read, queued, and comes first.
        ASSERT_TRUE(driver->ReceiveObdiiMessage(message, 500));
        EXPECT_EQ(Data(message), Bytes({0x41, 0x0C, 0x1A, 0xF8}));
        EXPECT_FALSE(ElmLogged("Nudging"));
    } else {
        // One space nudges the adapter, which stops the request.
        EXPECT_EQ(ElmCount(ElmLogLines(), "Elm32xSendMessage() Nudging TCP port...\n"), 1);
        EXPECT_TRUE(ElmLogged("Received line string: STOPPED\r"));
        const std::string bytes = sim.GetReceivedBytes();
        // The space between the two commands is the nudge. No header command stands there either,
        // since the header hasn't changed.
        EXPECT_NE(bytes.find("010C1\r 010D1\r"), std::string::npos);
    }
    ASSERT_TRUE(driver->ReceiveObdiiMessage(message, 500));
    EXPECT_EQ(Data(message), Bytes({0x41, 0x0D, 0x32}));
}

TEST_P(ElmExchangeLinkTest, LostPromptCostsAtMostTheResponseTimeout)
{
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam(), kCan11));
    SetSetting(kObdiiEnvResponseTimeout, 300);
    ObdiiMessage reply;
    ASSERT_TRUE(Ask({0x01, 0x0C}, reply));
    // Applies to one request. Its reply arrives complete, so Ask() succeeds, and the missing
    // prompt is noticed by the next send.
    sim.InjectFault(ElmSimFault::kLosePrompt, 1);
    ASSERT_TRUE(Ask({0x01, 0x0C}, reply));
    auto start = std::chrono::steady_clock::now();
    ObdiiMessageJ1979 speed = Request({0x01, 0x0D});
    driver->SetExpectedResponseCount(1);
    // Waits the 300 ms for the prompt, then sends all the same: a lost prompt delays a request but
    // doesn't fail it. The lower bound below shows that the wait took place.
    ASSERT_TRUE(driver->SendObdiiMessage(speed, true));
    long waited = Elapsed(start);
    EXPECT_GE(waited, 300 - kClockTickMs);
    EXPECT_LT(waited, 300 + kSchedulingSlackMs);
    ASSERT_TRUE(driver->ReceiveResponseMessage(speed, reply, -1));
    EXPECT_EQ(Data(reply), Bytes({0x41, 0x0D, 0x32}));
}

TEST_P(ElmExchangeLinkTest, AdapterAtItsPromptIsNotWaitedFor)
{
    // A reply and its prompt read, collecting more must not sit out the
    // time-out: the scan asks so before every request.
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam(), kCan11));
    ObdiiMessage reply;
    ASSERT_TRUE(Ask({0x01, 0x0C}, reply));
    // Reads up to the prompt. The result doesn't matter here, the state checked next does.
    driver->CollectAllResponses(400);
    ASSERT_FALSE(driver->IsAwaitingPrompt());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver->CollectAllResponses(400));
    EXPECT_LT(Elapsed(start), 400);
    ASSERT_TRUE(Ask({0x01, 0x0D}, reply));
    EXPECT_EQ(Data(reply), Bytes({0x41, 0x0D, 0x32}));
}

TEST_P(ElmExchangeLinkTest, WaitsForMoreRepliesEndAtThePromptWithoutSpinning)
{
    // Two ECUs answer, then the prompt. Whatever the receive asks for
    // beyond what came ends there, neither sitting out its time-out nor
    // burning the CPU meanwhile, and collects what it did before.
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam(), kCan11));
    sim.ConfigureVehicle([](ElmSimVehicle& v) {
        // Answers the speed request with 0x40, against 0x32 from the first ECU, so the data shows
        // which of the two a reply came from.
        ElmSimEcu second;
        second.canId = 0x7E9;
        second.SetPid(0x0D, {0x40});
        v.ecus.push_back(second);
    });
    ObdiiMessageJ1979 request = Request({0x01, 0x0D});
    // Sets the count on each call, as it is used up by a request. Two replies are announced so
    // that the adapter doesn't stop after the first.
    auto send = [&] {
        driver->SetExpectedResponseCount(2);
        ASSERT_TRUE(driver->SendObdiiMessage(request, true));
    };
    // Wall and thread CPU time of one call with a time-out of 300 ms.
    auto timed = [&](const std::function<bool()>& receive, bool expected) {
        const uint64_t cpu = ThreadCpuNs();
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(receive(), expected);
        // Half the time-out leaves room for a slow machine and still excludes a full wait. The 30
        // ms of CPU time catches a loop that polls without sleeping, which the wall clock alone
        // wouldn't.
        EXPECT_LT(Elapsed(start), 150);
        EXPECT_LT(ThreadCpuNs() - cpu, 30000000u);
    };
    ObdiiMessage reply;

    send();
    ASSERT_TRUE(driver->ReceiveResponseMessage(request, reply, 300));
    EXPECT_EQ(Data(reply), Bytes({0x41, 0x0D, 0x32}));
    ASSERT_TRUE(driver->ReceiveResponseMessage(request, reply, 300));
    EXPECT_EQ(Data(reply), Bytes({0x41, 0x0D, 0x40}));
    timed([&] { return driver->ReceiveResponseMessage(request, reply, 300); }, false);

    // No reply from the primary ECU: the first reply any ECU gave, once the
    // prompt says no other can come.
    SetSetting(kObdiiEnvPrimaryEcuAddress, 0x7EA);
    send();
    timed([&] { return driver->ReceivePrimaryEcuResponse(request, reply, 300); }, true);
    EXPECT_EQ(Data(reply), Bytes({0x41, 0x0D, 0x32}));
    EXPECT_TRUE(ElmLogged("We did not receive a message from the primary ECU. Returning the first message we did "
                          "receive...\n"));
    // The earlier call used up the replies, so the fallback has nothing to return and must not
    // give the same message twice.
    timed([&] { return driver->ReceivePrimaryEcuResponse(request, reply, 300); }, false);
}

TEST_P(ElmExchangeLinkTest, FaultsNeverGiveAWrongValue)
{
    struct Case {
        const char* name;
        ElmSimFault fault;
        Bytes request;
    } cases[] = {
        {"garbled line", ElmSimFault::kGarbleLine, {0x01, 0x0C}},
        // A first frame short of three characters never completes.
        {"dropped bytes", ElmSimFault::kDropBytes, {0x09, 0x02}},
        {"reset instead of an answer", ElmSimFault::kResetMidRequest, {0x01, 0x0C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Reconnect(GetParam(), kCan11));
        ObdiiMessage reply;
        // Besides showing that the link works, this sets the header. The next request needs no
        // header command, so the fault, good for one use, hits the request itself.
        ASSERT_TRUE(Ask({0x01, 0x0D}, reply));
        sim.InjectFault(c.fault, 1);
        driver->GetBufferedMessages().Clear();
        ObdiiMessageJ1979 request = Request(c.request);
        driver->SetExpectedResponseCount(1);
        ASSERT_TRUE(driver->SendObdiiMessage(request, true));
        // A damaged reply has to end as no message at all; the empty queue checked next rules out
        // a wrong value left for a later receive.
        EXPECT_FALSE(driver->CollectAllResponses(300));
        EXPECT_EQ(driver->GetBufferedMessages().GetCount(), 0u);
        if (c.fault == ElmSimFault::kResetMidRequest)
            continue;  // the adapter forgot its settings: a reconnect's business
        // The same connection has to work again afterwards, with nothing of the damaged reply,
        // such as an unfinished first frame, getting into this one.
        ASSERT_TRUE(Ask({0x01, 0x0D}, reply));
        EXPECT_EQ(Data(reply), Bytes({0x41, 0x0D, 0x32}));
    }
}

TEST_P(ElmExchangeLinkTest, VanishedPortFailsWithinTheTimeouts)
{
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam(), kCan11));
    ObdiiMessage reply;
    ASSERT_TRUE(Ask({0x01, 0x0C}, reply));
    sim.Vanish();
    auto start = std::chrono::steady_clock::now();
    ObdiiMessageJ1979 request = Request({0x01, 0x0D});
    // Either step may be the one that notices the loss; the test requires just that the two
    // together don't succeed.
    EXPECT_FALSE(driver->SendObdiiMessage(request, true) && driver->ReceiveResponseMessage(request, reply, 200));
    EXPECT_LT(Elapsed(start), 300 + 500 + 200 + kSchedulingSlackMs);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(driver->ReceiveObdiiMessage(reply, 200));
    long waited = Elapsed(start);
    // The allowance is larger on TCP because short receive time-outs are raised there.
    EXPECT_LT(waited, (GetParam() == ElmLink::kTcp ? 500 : 200) + kSchedulingSlackMs);
}

}  // namespace
