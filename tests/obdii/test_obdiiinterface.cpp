/*
 * Drives the adapter base class through a scripted fake, the dummy adapter and the two factory
 * functions, so no vehicle or hardware is needed. A typical test adds ECUs and reply rules to the
 * fake, sends a request, then checks the returned message, the list of recorded sends and the log
 * lines. Log lines reach the tests through one global list, filled by a callback that the fixtures
 * install and remove. Keep-alive, ping and bus idle spacing follow a fake clock that moves by
 * explicit steps, so exact limits such as 4999 against 5000 ms can be checked. The CAN frame
 * parser is tested on its own, without a fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/pdataport.h"
#include "foundation/pstring.h"
#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiiinterfacedummy.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiivehicleselection.h"
#include "sim/loopbackpeer.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

// Global because the log callback is a plain function with no context argument. It holds level and
// text in the order logged and grows until cleared, so a check that a line is absent, or a count
// of lines, covers everything since the last clear.
std::vector<std::pair<uint32_t, std::u16string>> g_Lines;

// Copies the text up to its terminating zero into a string of its own, so the logger's buffer need
// not outlive the call.
void CaptureLog(uint32_t level, const PChar* text)
{
    g_Lines.emplace_back(level, text);
}

// The generic system on the adapter, which becomes the instance's: a
// functional Mode $01 PID $00 ping answered within setting 6. Pings counts
// the system's ping lines (the tests trace at level 5).
class PingingSystem {
public:
    // The database is built on the instance and the system on the database, so the member order
    // below matters: members are constructed in declaration order. The adapter is registered last,
    // once the system is fully set up. Making the system the current one is left to the test,
    // through Get().
    PingingSystem(ObdiiInstance& instance, ObdiiInterface* adapter)
        : m_Instance(instance), m_Database(&instance), m_System(&m_Database)
    {
        m_System.SetName(u"PING");
        m_System.SetTargetAddressText(u"FUNC");
        m_System.SetProtocolName(u"ALL_OBDII");
        m_System.SetEcuPingMode(u"OBDII");
        instance.SetInterface(adapter);
    }
    // Takes the adapter out of the instance again. Tests declare the adapter before this object,
    // and locals are destroyed in reverse order, so the instance lets go of the adapter while it
    // still exists.
    ~PingingSystem() { m_Instance.SetInterface(nullptr); }
    ObdiiDiagnosticSystem* Get() { return &m_System; }
    // Derives the count from the captured log instead of keeping a counter, so clearing g_Lines
    // also sets it back to 0. The quoted PING is the name given in the constructor; the two must
    // change together.
    int Pings() const
    {
        int pings = 0;
        for (const auto& line : g_Lines)
            pings += line.second == u"DIAGSYS: Pinging ECU for diagnostic system 'PING'." ? 1 : 0;
        return pings;
    }

private:
    ObdiiInstance& m_Instance;
    ObdiiDatabase m_Database;
    ObdiiDiagnosticSystem m_System;
};

// The service and PID become the two data bytes that the reply rules are matched on: Request(0x01,
// 0x0C) is answered by a rule for "01 0C". Valid protocols are added here because a send is
// refused when the request has none that fit the connection.
ObdiiMessageJ1979 Request(uint8_t service, uint8_t pid, ObdiiProtocolCode valid = ALL_OBDII)
{
    ObdiiMessageJ1979 request;
    request.SetService(service);
    request.SetPid(pid);
    request.AddValidProtocols(valid);
    return request;
}

// Data bytes only, without the header, so the result compares directly with FakeHex. A message of
// length 0 gives an empty vector.
std::vector<uint8_t> DataOf(const ObdiiMessage& message)
{
    return std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetDataLength());
}

// Copies element by element into the vector type that FakeHex returns, so that EXPECT_EQ can
// compare the two and print both on a mismatch.
std::vector<uint8_t> Bytes(const PArrayUint8& array)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < array.GetCount(); ++i)
        bytes.push_back(array.GetValue(i));
    return bytes;
}

// A fake 11-bit CAN adapter with the engine ECU at 0x7E8, the fake clock
// and a short response time-out.
class AdapterTest : public ::testing::Test {
protected:
    // Kept small because tests that expect silence wait it out in full. Reply delays elsewhere are
    // chosen against it: 10 ms lies within the limit, 25 times the limit lies well outside.
    static constexpr uint32_t kResponseTimeoutMs = 30;

    // Log callback, debug level and fake clock are shared by the whole process, so they are set
    // again for each test. Level 5 is needed by the checks on message traffic and ping lines. The
    // engine ECU has no rules yet and stays silent until a test adds one.
    void SetUp() override
    {
        g_Lines.clear();
        ObdiiSetLogCallback(CaptureLog);
        ObdiiSetDebugLevel(5);
        // A fixed start time keeps Advance calls made by an earlier test from carrying over into
        // this one.
        FakeObdiiClock::Set(1000000);
        instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, kResponseTimeoutMs);
        fake.SetInstance(&instance);
        fake.SetClock(FakeObdiiClock::Now);
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        ecm = fake.AddEcu(FakeEcu::Can11(0x7E8));
    }
    // Removes the callback so that later tests without this fixture do not go on filling g_Lines.
    void TearDown() override
    {
        ObdiiSetLogCallback(nullptr);
        ObdiiSetDebugLevel(0);
    }

    // Level and text must both match exactly, including a trailing newline: some of the expected
    // lines end in one and others do not.
    static bool Logged(uint32_t level, const std::u16string& text)
    {
        for (const auto& line : g_Lines) {
            if (line.first == level && line.second == text)
                return true;
        }
        return false;
    }
    // A message from the ECU lands in the queue now, as the driver would
    // hand it over.
    void Hear(const char* data)
    {
        ObdiiMessage message;
        // The header is copied out of the temporary ECU into a named vector, so the pointer passed
        // on the next line stays valid. It is the same ECU description that the fixture adds as
        // ecm.
        const std::vector<uint8_t> header = FakeEcu::Can11(0x7E8).header;
        message.SetHeaderBytes(4, header.data());
        const std::vector<uint8_t> bytes = FakeHex(data);
        message.SetData(static_cast<uint32_t>(bytes.size()), bytes.data());
        message.SetProtocol(kObdiiFamilyCan11Bit);
        // No receipt time is passed, so the present fake time counts as the last receive. The call
        // also sets the keep-alive fail count back to zero.
        fake.OnMessageReceived(message);
    }

    // Declared before the fake, which holds a pointer to it, so the fake is destroyed first.
    ObdiiInstance instance;
    FakeObdiiInterface fake;
    // The handle AddEcu returned, used to attach rules and to inject messages for the engine ECU.
    int ecm = 0;
};

// The late reply carries the same PID as the new request, so its content could not give it away.
// If the send left it queued, the first receive would return 00 00 in place of 1A F8.
TEST_F(AdapterTest, SendClearsLateRepliesAndStampsTheRequest)
{
    fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
    Hear("41 0C 00 00");  // late reply to an earlier request

    ObdiiMessageJ1979 request = Request(0x01, 0x0C);
    ASSERT_TRUE(fake.SendObdiiMessage(request, true));
    // The send writes the protocol into the caller's own request, as the family and not as the
    // exact connection code that was set on the adapter.
    EXPECT_EQ(request.GetProtocol(), kObdiiFamilyCan11Bit);
    ASSERT_EQ(fake.GetSends().size(), 1u);
    const ObdiiMessage& sent = fake.GetSends()[0].message;
    // Functional 11-bit requests go to identifier 0x7DF, stored right-aligned in a four-byte
    // header.
    EXPECT_EQ(std::vector<uint8_t>(sent.GetHeaderBytes(), sent.GetHeaderBytes() + 4), FakeHex("00 00 07 DF"));

    ObdiiMessage reply;
    ASSERT_TRUE(fake.ReceiveObdiiMessage(reply, 0));
    EXPECT_EQ(DataOf(reply), FakeHex("41 0C 1A F8"));
    EXPECT_EQ(reply.GetEcuAddress(), 0x7E8u);
    // An empty second receive shows that the late reply was dropped and not just moved behind the
    // new one.
    EXPECT_FALSE(fake.ReceiveObdiiMessage(reply, 0));
}

// The expected response count is meant for one send only. Whichever way the send ends, it must be
// back at -1, or the next request would inherit the 3.
TEST_F(AdapterTest, SendPathsAllClearTheExpectedResponseCount)
{
    struct Case {
        const char* name;
        ObdiiProtocolCode connection;
        ObdiiProtocolCode valid;  // 0: no valid protocols at all
        bool physical;
        bool generateHeader;
        bool refuse;
        bool sent;
    };
    // The last two rows differ in the connection: a request valid for FORD_ISO9141 passes on an
    // ISO 9141 link but not on a KWP link. The "wrong protocol" row does not ask for a header, so
    // there the refusal comes from the protocol check and not from building a header.
    const Case cases[] = {
        {"sent", OBDII_ISO15765_11BIT_500, ALL_OBDII, false, true, false, true},
        {"refused by the adapter", OBDII_ISO15765_11BIT_500, ALL_OBDII, false, true, true, false},
        {"no header possible", OBDII_ISO15765_11BIT_500, 0, false, true, false, false},
        {"wrong protocol", OBDII_ISO15765_11BIT_500, OBDII_ISO9141_SLOW_INIT, false, false, false, false},
        {"Ford request on ISO 9141", OBDII_ISO9141_SLOW_INIT, FORD_ISO9141, true, true, false, true},
        {"Ford request on KWP", OBDII_ISO14230_FAST_INIT, FORD_ISO9141, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeObdiiInterface adapter;
        adapter.SetInstance(&instance);
        adapter.SetProtocol(c.connection);
        adapter.SetRefuseSends(c.refuse);
        ObdiiMessage request;
        request.SetAddressingType(c.physical ? ObdiiMessage::kAddressingPhysical : ObdiiMessage::kAddressingFunctional);
        request.SetEcuAddress(0x10);
        request.SetDataByte(0, 0x01);
        request.SetDataByte(1, 0x0C);
        if (c.valid)
            request.AddValidProtocols(c.valid);

        // Set anew for each row and before the send, since the send consumes it.
        adapter.SetExpectedResponseCount(3);
        EXPECT_EQ(adapter.SendObdiiMessage(request, c.generateHeader), c.sent);
        EXPECT_EQ(adapter.GetExpectedResponseCount(), -1);
        // The adapter is asked to transmit only what passed the checks, and
        // sees the count while it does, also when a keep-alive went out just
        // before (on the K-line); every failure pings the vehicle.
        std::vector<FakeObdiiSend> requests;
        // Keeps only the request under test. On the ISO 9141 row a keep-alive, 01 00, may precede
        // it and would upset the count of one.
        for (const FakeObdiiSend& send : adapter.GetSends()) {
            if (DataOf(send.message) == FakeHex("01 0C"))
                requests.push_back(send);
        }
        // The fake records a send before it refuses it, so a refused request still appears in the
        // list. Rows one, two and five therefore expect one entry, the others none.
        const bool reachedAdapter = c.sent || c.refuse;
        ASSERT_EQ(requests.size(), reachedAdapter ? 1u : 0u);
        if (reachedAdapter) {
            EXPECT_EQ(requests[0].expectedResponses, 3);
        }
        for (const FakeObdiiSend& send : adapter.GetSends()) {
            if (DataOf(send.message) == FakeHex("01 00")) {
                EXPECT_EQ(send.expectedResponses, -1);  // the keep-alive's own
            }
        }
        EXPECT_EQ(adapter.GetCallCount(FakeObdiiCall::PingVehicle), c.sent ? 0 : 1);
    }
}

// The traced line is the header followed by the data, each byte written as $ and two hex digits.
// For this gateway the extended address 6F stands between the two: 18 DA F1 10, then 6F, then 41
// 0C 1A F8.
TEST_F(AdapterTest, MessageTrafficIsLoggedByteByByte)
{
    FakeEcu gateway = FakeEcu::Can29(0x10);
    gateway.extendedAddress = 0x6F;
    // Changes the connection made in SetUp to 29-bit, which is why the functional request is
    // logged with the header 18 DB 33 F1.
    fake.SetProtocol(OBDII_ISO15765_29BIT_500);
    const int gw = fake.AddEcu(gateway);
    fake.AddRule(gw, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});

    ObdiiMessageJ1979 request = Request(0x01, 0x0C);
    ASSERT_TRUE(fake.SendObdiiMessage(request, true));
    ObdiiMessage reply;
    ASSERT_TRUE(fake.ReceiveObdiiMessage(reply, 0));
    EXPECT_TRUE(Logged(5, u"Sending OBD-II message: $18 $DB $33 $F1 $01 $0C\n"));
    EXPECT_TRUE(Logged(5, u"Received OBD-II message: $18 $DA $F1 $10 $6F $41 $0C $1A $F8\n"));
    // The address is the last header byte, the sender, and not the extended address byte 6F.
    EXPECT_EQ(reply.GetEcuAddress(), 0x10u);
}

// Messages already handed over must come out first and in order, since they are older than
// whatever the adapter still holds.
TEST_F(AdapterTest, ReceiveTakesTheQueueBeforeAskingTheAdapter)
{
    Hear("41 0D 20");
    Hear("41 0D 21");
    // Inject leaves the message waiting in the adapter, whereas Hear puts it straight into the
    // queue. GetPendingCount sees only the former, so it stays at 1 until the queue is empty and
    // the adapter is read.
    fake.Inject(ecm, FakeHex("41 0D 22"));

    ObdiiMessage message;
    ASSERT_TRUE(fake.ReceiveObdiiMessage(message, 0));
    EXPECT_EQ(DataOf(message), FakeHex("41 0D 20"));
    EXPECT_EQ(fake.GetPendingCount(), 1u);  // the adapter was not read
    ASSERT_TRUE(fake.ReceiveObdiiMessage(message, 0));
    EXPECT_EQ(DataOf(message), FakeHex("41 0D 21"));
    ASSERT_TRUE(fake.ReceiveObdiiMessage(message, 0));
    EXPECT_EQ(DataOf(message), FakeHex("41 0D 22"));
    EXPECT_EQ(fake.GetPendingCount(), 0u);
}

// A positive answer repeats the request's service plus 0x40 and its identifier: 01 0C is answered
// by 41 0C, and 22 F1 90 by 62 F1 90. A negative answer is 7F followed by the requested service,
// and it ends the wait as well.
TEST_F(AdapterTest, ResponseWaitEndsAtAnswersAndNegativeAnswers)
{
    struct Case {
        const char* name;
        const char* request;
        std::vector<const char*> replies;
        int32_t timeoutMs;
        const char* expected;  // null: nothing accepted
    };
    // In the "other PID first" row 41 0D 20 is logged and skipped, then 41 0C 1A F8 is accepted.
    // In the "negative answer" row 7F 22 31 is returned at once, although a positive answer stands
    // behind it.
    const Case cases[] = {
        {"answer", "01 0C", {"41 0C 1A F8"}, -1, "41 0C 1A F8"},
        {"other PID first", "01 0C", {"41 0D 20", "41 0C 1A F8"}, -1, "41 0C 1A F8"},
        {"negative answer", "22 F1 90", {"7F 22 31", "62 F1 90 57"}, -1, "7F 22 31"},
        {"only others", "01 0C", {"41 0D 20"}, -1, nullptr},
        {"silence", "01 0C", {}, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row also checks that the line about a foreign message is absent, so lines left by
        // the row before would make it fail.
        g_Lines.clear();
        FakeObdiiInterface adapter;
        adapter.SetInstance(&instance);
        adapter.SetProtocol(OBDII_ISO15765_11BIT_500);
        const int engine = adapter.AddEcu(FakeEcu::Can11(0x7E8));
        std::vector<FakeReply> replies;
        for (const char* reply : c.replies)
            replies.emplace_back(FakeHex(reply));
        // The empty request pattern matches whatever is sent, so one rule serves both the 01 and
        // the 22 requests. With an empty reply list the ECU stays silent.
        adapter.AddRule(engine, {}, replies);

        const std::vector<uint8_t> bytes = FakeHex(c.request);
        ObdiiMessageFunctional request;
        request.SetData(static_cast<uint32_t>(bytes.size()), bytes.data());
        request.AddValidProtocols(ALL_OBDII);
        ASSERT_TRUE(adapter.SendObdiiMessage(request, true));
        ObdiiMessage reply;
        const bool got = adapter.ReceiveResponseMessage(request, reply, c.timeoutMs);
        EXPECT_EQ(got, c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(DataOf(reply), FakeHex(c.expected));
        }
        // Expected only where a foreign message was read. The names are wrapped in std::string
        // because == on two char pointers would compare addresses, not text.
        EXPECT_EQ(Logged(5, u"The message we received was not a response to our request message.\n"),
                  std::string(c.name) == "other PID first" || std::string(c.name) == "only others");
    }
}

TEST_F(AdapterTest, MinusOneMeansTheResponseTimeoutSetting)
{
    // Slow enough that a loaded machine running the test late cannot make
    // the reply look in time.
    FakeEcu slow = FakeEcu::Can11(0x7E8);
    // 25 times 30 gives 750 ms: too late for the 30 ms setting, in time for the 2000 ms passed
    // explicitly further down.
    slow.delayMs = 25 * kResponseTimeoutMs;
    // A second ECU with the same identifier as ecm. The rule belongs to this one, and ecm has
    // none, so only the slow reply exists.
    const int engine = fake.AddEcu(slow);
    fake.AddRule(engine, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});

    ObdiiMessageJ1979 request = Request(0x01, 0x0C);
    ObdiiMessage reply;
    ASSERT_TRUE(fake.SendObdiiMessage(request, true));
    EXPECT_FALSE(fake.ReceiveResponseMessage(request, reply, -1));
    // Sent again so that the longer wait belongs to a fresh request and not to the one that has
    // already timed out.
    ASSERT_TRUE(fake.SendObdiiMessage(request, true));
    EXPECT_TRUE(fake.ReceiveResponseMessage(request, reply, 2000));
    // Only -1 is shown to be replaced by the setting; a value such as 7 is used as it is.
    EXPECT_EQ(fake.ResolveTimeout(-1), kResponseTimeoutMs);
    EXPECT_EQ(fake.ResolveTimeout(7), 7u);
}

TEST_F(AdapterTest, PrimaryEcuAnswerIsPreferredAndFallsBackToTheFirst)
{
    struct Case {
        const char* name;
        uint32_t primary;
        uint32_t primaryDelayMs;  // 0: the primary ECU stays silent
        bool otherAnswers;
        uint32_t expectedEcu;     // 0: nothing returned
        uint32_t level;
        const char16_t* line;
    };
    // In the second row 0x7E9 answers first and is set aside, and the wait goes on until 0x7E8
    // follows after 10 ms, inside the 30 ms limit. In the third row the delays are the same, but
    // with no primary ECU set the first reply wins at once.
    const Case cases[] = {
        {"only 0x7E9 answers", 0x7E8, 0, true, 0x7E9, 5,
         u"We did not receive a message from the primary ECU. Returning the first message we did receive...\n"},
        {"0x7E8 answers after 0x7E9", 0x7E8, 10, true, 0x7E8, 5,
         u"The message we received had the wrong ECU address (not from the primary ECU).\n"},
        {"no primary set", 0, 10, true, 0x7E9, 7,
         u"The primary ECU address has not been set. Returning first reply we find...\n"},
        {"nobody answers", 0x7E8, 0, false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Lines.clear();
        // The line for a missing primary address is written at level 7, above the fixture's level
        // 5. TearDown sets the level back.
        ObdiiSetDebugLevel(7);
        // The environment belongs to the fixture's instance and is shared by the rows, so the
        // address is written each time, including the 0 that stands for none.
        instance.GetEnvironment()->SetNumber(kObdiiEnvPrimaryEcuAddress, c.primary);
        FakeObdiiInterface adapter;
        adapter.SetInstance(&instance);
        adapter.SetProtocol(OBDII_ISO15765_11BIT_500);
        FakeEcu engine = FakeEcu::Can11(0x7E8);
        engine.delayMs = c.primaryDelayMs;
        const int primary = adapter.AddEcu(engine);
        const int other = adapter.AddEcu(FakeEcu::Can11(0x7E9));
        // Without a rule the ECU exists but never replies, which is how a delay of 0 becomes a
        // silent primary.
        if (c.primaryDelayMs)
            adapter.AddRule(primary, FakeHex("01 00"), {FakeReply(FakeHex("41 00 BE 3E B8 11"))});
        if (c.otherAnswers)
            adapter.AddRule(other, FakeHex("01 00"), {FakeReply(FakeHex("41 00 80 00 00 00"))});

        ObdiiMessageJ1979 request = Request(0x01, 0x00);
        ASSERT_TRUE(adapter.SendObdiiMessage(request, true));
        ObdiiMessage reply;
        const bool got = adapter.ReceivePrimaryEcuResponse(request, reply, -1);
        EXPECT_EQ(got, c.expectedEcu != 0);
        if (got) {
            EXPECT_EQ(reply.GetEcuAddress(), c.expectedEcu);
        }
        if (c.line) {
            EXPECT_TRUE(Logged(c.level, c.line));
        }
    }
}

// Two ECUs answer each of two requests, so the list ends with 2 + 2 = 4 messages. Callers that
// want only the latest replies have to empty the list themselves.
TEST_F(AdapterTest, CollectAllResponsesAppendsEveryReply)
{
    const int tcm = fake.AddEcu(FakeEcu::Can11(0x7E9));
    fake.AddRule(ecm, FakeHex("01 00"), {FakeReply(FakeHex("41 00 BE 3E B8 11"))});
    fake.AddRule(tcm, FakeHex("01 00"), {FakeReply(FakeHex("41 00 80 00 00 00"), 5)});

    ObdiiMessageJ1979 request = Request(0x01, 0x00);
    ASSERT_TRUE(fake.SendObdiiMessage(request, true));
    EXPECT_TRUE(fake.CollectAllResponses(-1));
    ASSERT_TRUE(fake.SendObdiiMessage(request, true));
    EXPECT_TRUE(fake.CollectAllResponses(-1));
    // A reference to the adapter's own list, so the last check sees whatever the failed collection
    // might have added.
    ObdiiMessageList& buffered = fake.GetBufferedMessages();
    ASSERT_EQ(buffered.GetCount(), 4u);  // the list is not emptied between collections
    EXPECT_EQ(buffered.GetAt(0).GetEcuAddress(), 0x7E8u);
    EXPECT_EQ(buffered.GetAt(1).GetEcuAddress(), 0x7E9u);

    // No rule covers PID 0x40. A collection without replies returns false and leaves the four
    // earlier messages in place.
    ObdiiMessageJ1979 silent = Request(0x01, 0x40);
    ASSERT_TRUE(fake.SendObdiiMessage(silent, true));
    EXPECT_FALSE(fake.CollectAllResponses(-1));
    EXPECT_EQ(buffered.GetCount(), 4u);
}

TEST_F(AdapterTest, KeepAliveOnlyOnIsoAndKwpWhenDue)
{
    struct Case {
        const char* name;
        ObdiiProtocolCode protocol;
        const char16_t* forceKeepAlive;  // vehicle variable, null: none
        uint64_t gapMs;                  // after the first keep-alive
        int keepAlivesSent;              // in all
        bool forcedLine;
    };
    // Setting 1 is 2500 ms: the first keep-alive goes out because nothing
    // happened yet; the second one depends on the gap.
    const Case cases[] = {
        {"CAN", OBDII_ISO15765_11BIT_500, nullptr, 60000, 0, false},
        {"J1850", OBDII_J1850VPW, nullptr, 60000, 0, false},
        {"ISO 9141 busy", OBDII_ISO9141_SLOW_INIT, nullptr, 2000, 1, false},
        {"ISO 9141 at the interval", OBDII_ISO9141_SLOW_INIT, nullptr, 2500, 1, false},
        {"ISO 9141 past the interval", OBDII_ISO9141_SLOW_INIT, nullptr, 2501, 2, false},
        {"KWP busy", OBDII_ISO14230_FAST_INIT, nullptr, 1000, 1, false},
        {"KWP forced", OBDII_ISO14230_FAST_INIT, u"1000", 1000, 2, true},
        {"KWP forced too soon", OBDII_ISO14230_SLOW_INIT, u"1000", 999, 1, false},
        {"KWP forced, hex spacing", OBDII_ISO14230_SLOW_INIT, u"$3E8", 1000, 2, true},
    };
    // The rows pin down two different limits. The normal interval must be exceeded: nothing goes
    // out at 2500 ms, a keep-alive does at 2501. The forced spacing need only be reached: 999 ms
    // is too soon, 1000 is enough.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Lines.clear();
        // A new instance for each row, so that a FORCE_KEEPALIVE variable does not carry over into
        // the next one.
        ObdiiInstance session;
        session.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, kResponseTimeoutMs);
        // The spacing is text in milliseconds and may be decimal or hexadecimal with a leading $:
        // $3E8 is 1000.
        if (c.forceKeepAlive)
            session.GetVehicleSelection()->AddVehicleVariable(PString(u"FORCE_KEEPALIVE"), PString(c.forceKeepAlive));
        FakeObdiiInterface adapter;
        adapter.SetInstance(&session);
        adapter.SetClock(FakeObdiiClock::Now);
        adapter.SetProtocol(c.protocol);
        const int engine = adapter.AddEcu(FakeEcu::KLine(0x10));
        adapter.AddRule(engine, FakeHex("01 00"), {FakeReply(FakeHex("41 00 BE 3E B8 11"))});

        // Returns success on CAN and J1850 too, where nothing is sent; having nothing to do is not
        // an error.
        EXPECT_EQ(adapter.SendIsoKwpKeepAlive(), kObdiiStatusSuccess);
        // Drops the lines of the first call, so the check for the forced line judges only the call
        // after the gap.
        g_Lines.clear();
        FakeObdiiClock::Advance(c.gapMs);
        EXPECT_EQ(adapter.SendIsoKwpKeepAlive(), kObdiiStatusSuccess);
        ASSERT_EQ(adapter.GetSends().size(), static_cast<size_t>(c.keepAlivesSent));
        for (const FakeObdiiSend& send : adapter.GetSends())
            EXPECT_EQ(DataOf(send.message), FakeHex("01 00"));
        EXPECT_EQ(Logged(5, u"Forcing ISO/KWP keep alive message!"), c.forcedLine);
        EXPECT_EQ(adapter.GetKeepAliveFailCount(), 0);
    }
}

// A keep-alive that gets no answer and one that the adapter refuses give different status codes,
// yet both add to the same fail count.
TEST_F(AdapterTest, KeepAliveFailuresCountUntilAMessageArrives)
{
    fake.SetProtocol(OBDII_ISO9141_SLOW_INIT);
    // No ECU answers the keep-alive.
    EXPECT_EQ(fake.SendIsoKwpKeepAlive(), kObdiiStatusNoResponse);
    EXPECT_EQ(fake.GetKeepAliveFailCount(), 1);
    EXPECT_TRUE(Logged(5, u"ISO/KWP keep alive failed. Current fail count is: 1\n"));
    // 3000 ms is past the 2500 ms interval; without this step the second keep-alive would not be
    // due and could not fail.
    FakeObdiiClock::Advance(3000);
    fake.SetRefuseSends(true);
    EXPECT_EQ(fake.SendIsoKwpKeepAlive(), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(fake.GetKeepAliveFailCount(), 2);

    // Any message will do, not just an answer to the keep-alive: this one is for another PID and
    // has a CAN header.
    Hear("41 0D 00");
    EXPECT_EQ(fake.GetKeepAliveFailCount(), 0);
    EXPECT_TRUE(Logged(5, u"We just received a message from the vehicle.\n"));
    EXPECT_TRUE(Logged(5, u"Resetting the ISO/KWP keep alive fail count back to zero.\n"));
}

TEST_F(AdapterTest, KeepAliveForcedOnEverySendGoesOutOncePerRequest)
{
    // A spacing of 0 forces a keep-alive before every request; the
    // keep-alive's own send must not start another one.
    instance.GetVehicleSelection()->AddVehicleVariable(PString(u"FORCE_KEEPALIVE"), PString(u"0"));
    fake.SetProtocol(OBDII_ISO14230_FAST_INIT);
    const int engine = fake.AddEcu(FakeEcu::KLine(0x10));
    fake.AddRule(engine, FakeHex("01 00"), {FakeReply(FakeHex("41 00 BE 3E B8 11"))});
    fake.AddRule(engine, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});

    // The clock does not move between the two requests, so only the spacing of 0 can make the
    // second keep-alive due. The result is four sends: 01 00, 01 0C, 01 00, 01 0C.
    for (int i = 0; i < 2; ++i) {
        ObdiiMessageJ1979 request = Request(0x01, 0x0C);
        ASSERT_TRUE(fake.SendObdiiMessage(request, true));
    }
    ASSERT_EQ(fake.GetSends().size(), 4u);
    EXPECT_EQ(DataOf(fake.GetSends()[0].message), FakeHex("01 00"));
    EXPECT_EQ(DataOf(fake.GetSends()[1].message), FakeHex("01 0C"));
    EXPECT_EQ(DataOf(fake.GetSends()[2].message), FakeHex("01 00"));
    EXPECT_EQ(DataOf(fake.GetSends()[3].message), FakeHex("01 0C"));
}

// The idle time runs from the last receive, so time already passed is deducted: 40 required minus
// 15 elapsed leaves 25 to wait.
TEST_F(AdapterTest, BusIdleWaitCountsFromTheLastReceive)
{
    instance.GetEnvironment()->SetNumber(kObdiiEnvMinimumBusIdleTime, 40);
    Hear("41 0D 00");
    FakeObdiiClock::Advance(15);
    // The elapsed time comes from the fake clock but the wait itself takes real time, hence the
    // measurement with steady_clock.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fake.WaitForMinimumBusIdleTime(), kObdiiStatusSuccess);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    EXPECT_TRUE(Logged(5, u"(MinBusIdleTime = 40 TimeLeftToWait = 25) Waiting for minimum vehicle bus idle timeout..."));

    g_Lines.clear();
    // The real wait did not move the fake clock, which still stands 15 ms after the receive.
    // Adding 25 reaches exactly 40, where there is nothing left to wait for and nothing is logged.
    FakeObdiiClock::Advance(25);
    EXPECT_EQ(fake.WaitForMinimumBusIdleTime(), kObdiiStatusSuccess);
    EXPECT_TRUE(g_Lines.empty());
}

// Below five seconds of silence PingVehicle reports success without sending anything, so success
// alone does not show that the ECU answered. The limit is inclusive: 4999 ms gives no ping, 5000
// does.
TEST_F(AdapterTest, VehiclePingAfterFiveSecondsOfSilence)
{
    PingingSystem system(instance, &fake);
    instance.SetCurrentDiagnosticSystem(system.Get());
    fake.AddRule(ecm, FakeHex("01 00"), {FakeReply(FakeHex("41 00 BE 3E B8 11"))});

    Hear("41 0D 00");
    FakeObdiiClock::Advance(4999);
    EXPECT_EQ(fake.PingVehicle(), kObdiiStatusSuccess);
    EXPECT_EQ(system.Pings(), 0);
    FakeObdiiClock::Advance(1);
    EXPECT_EQ(fake.PingVehicle(), kObdiiStatusSuccess);
    EXPECT_EQ(system.Pings(), 1);
    EXPECT_TRUE(Logged(5, u"ObdiiInterface::PingVehicle() TimeSinceLastReceive = 5000"));
    EXPECT_TRUE(Logged(5, u"Vehicle ping successful!"));

    // The reply was a receive: the next ping is five seconds away again.
    FakeObdiiClock::Advance(4999);
    EXPECT_EQ(fake.PingVehicle(), kObdiiStatusSuccess);
    EXPECT_EQ(system.Pings(), 1);
}

// A driver that read a batch hands over the batch's receipt time: the
// silence counts from then, not from when the message was queued.
TEST_F(AdapterTest, ReceiptTimeGivenWithTheMessageIsTheLastReceive)
{
    PingingSystem system(instance, &fake);
    instance.SetCurrentDiagnosticSystem(system.Get());
    fake.AddRule(ecm, FakeHex("01 00"), {FakeReply(FakeHex("41 00 BE 3E B8 11"))});

    // The message is handed over 3000 ms after this moment and the ping follows 2000 ms later,
    // which makes 5000. Counted from the hand-over it would be 2000, and no ping would go out.
    const uint64_t readAt = FakeObdiiClock::Now();
    FakeObdiiClock::Advance(3000);
    ObdiiMessage message;
    // The temporary vector lives until the end of this statement, so its pointer is valid for the
    // duration of the call.
    message.SetData(1, FakeHex("41").data());
    fake.OnMessageReceived(message, readAt);
    ObdiiMessage queued;
    // Taking the message from the queue does not restart the silence either; the ping below still
    // reports 5000 ms.
    ASSERT_TRUE(fake.ReceiveObdiiMessage(queued, 0));
    EXPECT_EQ(queued.GetDataByte(0), 0x41);
    FakeObdiiClock::Advance(2000);
    EXPECT_EQ(fake.PingVehicle(), kObdiiStatusSuccess);
    EXPECT_EQ(system.Pings(), 1);
    EXPECT_TRUE(Logged(5, u"ObdiiInterface::PingVehicle() TimeSinceLastReceive = 5000"));
}

TEST_F(AdapterTest, FailedPingSendDoesNotPingAgain)
{
    // The ping's send fails, which pings the vehicle from inside the ping.
    PingingSystem system(instance, &fake);
    instance.SetCurrentDiagnosticSystem(system.Get());
    fake.SetRefuseSends(true);
    EXPECT_EQ(fake.PingVehicle(), kObdiiStatusCommError);
    EXPECT_EQ(system.Pings(), 1);
    // The inner call finishes first, so its recursive-call status is listed before the outer
    // result. It returns without asking the diagnostic system, which is why there is only one ping
    // line.
    EXPECT_EQ(fake.GetVehiclePings(), (std::vector<ObdiiStatusCode>{kObdiiStatusRecursiveCall, kObdiiStatusCommError}));
    EXPECT_TRUE(Logged(3, u"Vehicle ping failed!"));

    // Silence instead: 201, and the guard is free again afterwards.
    fake.SetRefuseSends(false);
    // No rule answers 01 00, so the send now succeeds and the wait ends in silence. A guard still
    // held would give the recursive-call status here and leave the count at 1.
    EXPECT_EQ(fake.PingVehicle(), kObdiiStatusNoResponse);
    EXPECT_EQ(system.Pings(), 2);
}

TEST_F(AdapterTest, PingRulesByAdapterType)
{
    struct Case {
        uint32_t type;
        bool withSystem;
        ObdiiStatusCode expected;
        int systemPings;
        int interfacePings;
    };
    // The dummy type succeeds without contacting anything. The Superchips type asks the adapter
    // itself and passes on its status, leaving the diagnostic system alone. The ELM row has no
    // system to ping with: that is logged at level 3 but still counts as success.
    const Case cases[] = {
        {kObdiiInterfaceTypeDummy, true, kObdiiStatusSuccess, 0, 0},
        {kObdiiInterfaceTypeSuperchips, true, kObdiiStatusInterfaceCommFailure, 0, 1},
        {kObdiiInterfaceTypeElm, false, kObdiiStatusSuccess, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        g_Lines.clear();
        FakeObdiiInterface adapter;
        adapter.SetInstance(&instance);
        adapter.SetProtocol(OBDII_ISO15765_11BIT_500);
        adapter.SetInterfaceType(c.type);
        // Made to fail so that the source of each result shows: a row that expects success cannot
        // have taken it from PingInterface.
        adapter.SetResult(FakeObdiiCall::PingInterface, kObdiiStatusInterfaceCommFailure);
        // Declared after the adapter so that its destructor removes the adapter from the instance
        // before the adapter is destroyed.
        PingingSystem system(instance, &adapter);
        instance.SetCurrentDiagnosticSystem(c.withSystem ? system.Get() : nullptr);
        EXPECT_EQ(adapter.PingVehicle(), c.expected);
        EXPECT_EQ(system.Pings(), c.systemPings);
        EXPECT_EQ(adapter.GetCallCount(FakeObdiiCall::PingInterface), c.interfacePings);
        EXPECT_EQ(Logged(3, u"No active diagnostic system!"), !c.withSystem);
    }
    instance.SetCurrentDiagnosticSystem(nullptr);
}

TEST_F(AdapterTest, BaseFiltersAcceptWhatAPlainAdapterDoes)
{
    enum Kind { kPass, kMixed, kFlow, kFlowExtended };
    struct Case {
        ObdiiProtocolCode protocol;
        Kind kind;
        // Wide enough for the extended address call, which is given the values unchanged. The
        // other three calls take them cast to 32 bits, which the largest value here, 0x18DAF110,
        // fits.
        uint64_t first;
        uint64_t second;
        ObdiiStatusCode expected;
    };
    // Flow control needs a CAN link and a matching pair: 0x7E8 goes with 0x7E0, while 0x7E9 with
    // 0x7E0 is refused. On 29-bit CAN the second value is the tester address F1. Plain pass
    // filters are the reverse, refused on CAN as a wrong protocol and accepted on ISO 9141 for
    // tester F1.
    const Case cases[] = {
        {OBDII_ISO15765_11BIT_500, kFlow, 0x7E8, 0x7E0, kObdiiStatusSuccess},
        {OBDII_ISO15765_11BIT_500, kFlow, 0x7E9, 0x7E0, kObdiiStatusInvalidMessageFilter},
        {OBDII_ISO15765_29BIT_500, kFlow, 0x18DAF110, 0xF1, kObdiiStatusSuccess},
        {OBDII_ISO15765_29BIT_500, kFlow, 0x18DAF110, 0x7E0, kObdiiStatusInvalidMessageFilter},
        {OBDII_ISO9141_SLOW_INIT, kFlow, 0x7E8, 0x7E0, kObdiiStatusInvalidProtocol},
        {OBDII_ISO15765_11BIT_500, kPass, 0x10, 0xF1, kObdiiStatusInvalidProtocol},
        {OBDII_ISO15765_29BIT_250, kPass, 0x10, 0xF1, kObdiiStatusInvalidProtocol},
        {OBDII_ISO9141_SLOW_INIT, kPass, 0x10, 0xF1, kObdiiStatusSuccess},
        {OBDII_ISO14230_FAST_INIT, kPass, 0x10, 0x33, kObdiiStatusInvalidMessageFilter},
        {OBDII_ISO15765_11BIT_500, kMixed, 0x10, 0xF1, kObdiiStatusInvalidMessageFilter},
        {OBDII_ISO15765_11BIT_500, kFlowExtended, 0x6F1, 0x612, kObdiiStatusInvalidMessageFilter},
    };
    for (const Case& c : cases) {
        // Printed in hex so that a failing row can be found in the table by its identifiers.
        SCOPED_TRACE(::testing::Message() << std::hex << c.protocol << " kind " << c.kind << " " << c.first << " " << c.second);
        fake.SetProtocol(c.protocol);
        ObdiiStatusCode result = 0;
        switch (c.kind) {
        case kPass: result = fake.AddPassFilter(uint32_t(c.first), uint32_t(c.second)); break;
        case kMixed: result = fake.AddMixedModePassFilter(uint32_t(c.first), uint32_t(c.second)); break;
        case kFlow: result = fake.AddFlowControlFilter(uint32_t(c.first), uint32_t(c.second)); break;
        case kFlowExtended: result = fake.AddFlowControlExtendedAddressFilter(c.first, c.second); break;
        }
        EXPECT_EQ(result, c.expected);
    }
}

// The identifier is widened to four header bytes, and the rest is split by the frame's PCI byte.
// PciByte is kept for first and consecutive frames and is 0 for single and flow control frames.
TEST(ObdiiCanFrameTest, FillFromReceivedFrames)
{
    struct Case {
        const char* name;
        const char* frame;
        uint32_t idBytes;
        bool ok;
        const char* header;
        uint8_t pci;
        uint16_t length;
        const char* data;
    };
    // The length of a first frame is the low half of the PCI byte followed by the next byte: 10 14
    // gives 0x014, or 20, and 11 02 gives 0x102, or 258. If the frame ends after 13, the missing
    // byte counts as 0, giving 0x300. A single frame with 04 has length 4, yet its padding stays
    // in the data, so readers must go by Length and not by the number of data bytes.
    const Case cases[] = {
        {"first frame", "07 E8 10 14 49 02 01 31 47 31", 2, true, "00 00 07 E8", 0x10, 0x14, "49 02 01 31 47 31"},
        {"single frame", "07 E8 04 41 0C 1A F8 AA AA AA", 2, true, "00 00 07 E8", 0x00, 4, "41 0C 1A F8 AA AA AA"},
        {"29-bit consecutive", "18 DA F1 10 21 46 41 42 43 44 45", 4, true, "18 DA F1 10", 0x21, 0, "46 41 42 43 44 45"},
        {"long first frame", "07 E8 11 02 49 02", 2, true, "00 00 07 E8", 0x11, 0x102, "49 02"},
        {"flow control", "07 E8 30 00 00", 2, true, "00 00 07 E8", 0x00, 0, "00 00"},
        {"first frame cut at its PCI byte", "07 E8 13", 2, true, "00 00 07 E8", 0x13, 0x300, ""},
        {"identifier only", "07 E8", 2, true, "00 00 07 E8", 0x00, 0, ""},
        {"shorter than its identifier", "07", 2, false, "", 0x00, 0, ""},
        {"identifier of five bytes", "00 00 00 07 E8 03", 5, false, "", 0x00, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = FakeHex(c.frame);
        OBDII_CAN_FRAME frame;
        frame.DataBytes.Add(0x99);  // whatever was there goes
        // The rows that return false also expect empty lists, so the 0x99 must be gone even when
        // the frame is refused.
        EXPECT_EQ(ObdiiFillCanFrame(bytes.data(), static_cast<uint32_t>(bytes.size()), c.idBytes, frame), c.ok);
        EXPECT_EQ(Bytes(frame.HeaderBytes), FakeHex(c.header));
        EXPECT_EQ(frame.PciByte, c.pci);
        EXPECT_EQ(frame.Length, c.length);
        EXPECT_EQ(Bytes(frame.DataBytes), FakeHex(c.data));
    }
}

// Covers creation of adapters by name. It traces at level 1 only, the level of the unknown-type
// error, and leaves out the fake adapter and clock of the other fixture.
class ObdiiInterfaceFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Lines.clear();
        ObdiiSetLogCallback(CaptureLog);
        ObdiiSetDebugLevel(1);
    }
    // The translate hook and the registered type outlive a single test. Left in place, they would
    // change error texts and known adapter names for the tests that follow.
    void TearDown() override
    {
        ObdiiSetLogCallback(nullptr);
        ObdiiSetDebugLevel(0);
        ObdiiSetTranslateHook(nullptr);
        FakeObdiiInterface::Unregister(PString(u"FAKE"));
    }
    // The caller passes the full text because an active translate hook changes it. Each comparison
    // adds 0 or 1.
    static int CountUnknownLines(const std::u16string& text)
    {
        int count = 0;
        for (const auto& line : g_Lines)
            count += line.first == 1 && line.second == text;
        return count;
    }

    ObdiiInstance instance;
};

// The prefix makes it visible in the log that a text went through the hook.
PString Translated(const PString& text)
{
    PString translated(u"[de] ");
    translated += text;
    return translated;
}

// Fixes the order inside the factory: the port is opened before the adapter name is looked up, so
// a wrong name still produces one connection.
TEST_F(ObdiiInterfaceFactoryTest, UnknownNameOpensThePortThenRefuses)
{
    TcpResponder peer([](const std::string&) { return std::string(">"); });
    // The responder reports its own port number, so no fixed port has to be free on the machine.
    const PString port = PString::FromFormat(u"tcp://127.0.0.1:%u", unsigned(peer.GetPort()));
    ObdiiSetTranslateHook(Translated);

    // A non-null marker that is never dereferenced. Finding nullptr afterwards proves that the
    // factory writes the output even when it fails.
    ObdiiInterface* adapter = reinterpret_cast<ObdiiInterface*>(1);
    EXPECT_EQ(CreateObdiiInterface(PString(u"NoSuchAdapter"), PString(u"Mine"), port, &instance, &adapter),
              kObdiiStatusInvalidInterfaceType);
    EXPECT_EQ(adapter, nullptr);
    EXPECT_EQ(CountUnknownLines(u"[de] ERROR: Unknown interface type!\n"), 1);
    // The peer may register the connection slightly after the factory returns, so this polls for
    // up to 200 times 5 ms, one second, and stops as soon as the connection is seen.
    for (int i = 0; i < 200 && peer.GetAcceptedCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(peer.GetAcceptedCount(), 1);

    // The search variant takes no port and has no status code; a null pointer is its only sign of
    // failure, besides the log line.
    EXPECT_EQ(CreateObdiiInterfaceForSearch(PString(u"NoSuchAdapter"), PString(u"Mine"), &instance), nullptr);
    EXPECT_EQ(CountUnknownLines(u"[de] ERROR: Unknown interface type!\n"), 2);
}

TEST_F(ObdiiInterfaceFactoryTest, PortThatDoesNotOpenGives100)
{
    const PString dead = PString::FromFormat(u"tcp://127.0.0.1:%u", unsigned(UnusedTcpPort()));
    // Three kinds of failure with the same result: a TCP port nobody listens on, a serial device
    // that does not exist, and a name that matches no kind of port.
    const PString names[] = {dead, PString(u"ttyDoesNotExist9"), PString(u"nonsense")};
    for (const PString& port : names) {
        ObdiiInterface* adapter = nullptr;
        EXPECT_EQ(CreateObdiiInterface(PString(u"ELM"), PString(u"Mine"), port, &instance, &adapter),
                  kObdiiStatusDataPortOpenFailed);
        EXPECT_EQ(adapter, nullptr);
    }
    // The adapter name was valid, so a failed port must not be reported as an unknown type as
    // well.
    EXPECT_EQ(CountUnknownLines(u"ERROR: Unknown interface type!\n"), 0);
    // The T21 port is made whether or not its device is present, so "USB"
    // gives the T16 driver on it.
    ObdiiInterface* adapter = nullptr;
    // The lower-case name shows that adapter names are matched without regard to case.
    ASSERT_EQ(CreateObdiiInterface(PString(u"t16"), PString(u"Mine"), PString(u"USB"), &instance, &adapter),
              kObdiiStatusSuccess);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->GetInterfaceType(), uint32_t(kObdiiInterfaceTypeT16));
    ASSERT_NE(adapter->GetDataPort(), nullptr);
    EXPECT_EQ(adapter->GetDataPort()->GetPortType(), uint32_t(PDATAPORT_TYPE_T21_USB_HID));
    // The factory hands ownership to the caller, so the adapter must be deleted here.
    delete adapter;
}

TEST_F(ObdiiInterfaceFactoryTest, RegisteredTestTypeIsCreatedByBothFactories)
{
    // The function given here configures each fake as it is created, before the factory returns
    // it; the name SCRIPTED read back below comes from it.
    FakeObdiiInterface::Register(PString(u"FAKE"), [](FakeObdiiInterface& fake) {
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        fake.SetName(PString(u"SCRIPTED"));
    });
    ObdiiInterface* adapter = nullptr;
    // A registered type is created without opening a port: "nonsense" fails for ELM, but here it
    // succeeds and the adapter has no data port.
    ASSERT_EQ(CreateObdiiInterface(PString(u"fake"), PString(u"Bench adapter"), PString(u"nonsense"), &instance, &adapter),
              kObdiiStatusSuccess);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter, FakeObdiiInterface::GetLastCreated());
    EXPECT_EQ(adapter->GetInstance(), &instance);
    EXPECT_EQ(adapter->GetAdapterName(), PString(u"Bench adapter"));
    EXPECT_EQ(adapter->GetDataPort(), nullptr);
    PString name;
    EXPECT_EQ(adapter->GetName(name), PString(u"SCRIPTED"));
    delete adapter;
    // Deleting the adapter also clears the last-created pointer, so it does not keep pointing at a
    // destroyed object.
    EXPECT_EQ(FakeObdiiInterface::GetLastCreated(), nullptr);

    ObdiiInterface* searching = CreateObdiiInterfaceForSearch(PString(u"FAKE"), PString(u"Bench adapter"), &instance);
    ASSERT_NE(searching, nullptr);
    EXPECT_EQ(searching->GetInstance(), &instance);
    delete searching;

    FakeObdiiInterface::Unregister(PString(u"FAKE"));
    EXPECT_EQ(CreateObdiiInterfaceForSearch(PString(u"FAKE"), PString(u"Bench adapter"), &instance), nullptr);
}

// The dummy reports success for connection and ping calls but false for sending and receiving
// messages. Code that needs real traffic therefore has to check the message calls, not the status
// of OpenConnection or PingVehicle.
TEST_F(AdapterTest, PlaceholderAdapterNeverTalksToTheVehicle)
{
    ObdiiInterfaceDummy dummy;
    dummy.SetInstance(&instance);
    PingingSystem system(instance, &dummy);
    instance.SetCurrentDiagnosticSystem(system.Get());

    PString text;
    EXPECT_EQ(dummy.GetName(text), PString(u"DUMMY"));
    EXPECT_EQ(dummy.GetDescription(text), PString(u"DUMMY"));
    EXPECT_EQ(dummy.GetInterfaceType(), kObdiiInterfaceTypeDummy);
    EXPECT_EQ(dummy.GetAdapterName(), PString());
    EXPECT_EQ(dummy.GetDataPort(), nullptr);
    EXPECT_EQ(dummy.OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(dummy.PingInterface(), kObdiiStatusSuccess);
    EXPECT_EQ(dummy.ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
    EXPECT_TRUE(dummy.IsObdiiMessageInterface());

    for (bool header : {true, false}) {
        ObdiiMessageJ1979 request = Request(0x01, 0x0C);
        EXPECT_FALSE(dummy.SendObdiiMessage(request, header));
    }
    ObdiiMessage message;
    EXPECT_FALSE(dummy.ReceiveObdiiMessage(message, -1));
    EXPECT_EQ(dummy.PingVehicle(), kObdiiStatusSuccess);
    EXPECT_EQ(dummy.SendIsoKwpKeepAlive(), kObdiiStatusSuccess);
    // A usable diagnostic system was current all along, so the zero comes from the dummy itself
    // and not from a missing system.
    EXPECT_EQ(system.Pings(), 0);
    EXPECT_EQ(dummy.CloseConnection(), kObdiiStatusSuccess);
    // The system is local to this test while the instance belongs to the fixture, so the pointer
    // is dropped before the system is destroyed.
    instance.SetCurrentDiagnosticSystem(nullptr);
}

TEST_F(AdapterTest, BaseAnswersOfTheSelfReadingSlots)
{
    // A message adapter keeps every answer of the base.
    double volts = 12.0;
    // The voltage starts at 12.0, so reading 0.0 afterwards shows that the base overwrites the
    // output even though it reports the call as not implemented.
    EXPECT_EQ(fake.GetBatteryVoltage(volts), kObdiiStatusNotImplemented);
    EXPECT_EQ(volts, 0.0);
    PString vin;
    ObdiiDtcList codes;
    PArrayString ids;
    EXPECT_EQ(fake.ReadVin(vin), kObdiiStatusNotImplemented);
    EXPECT_EQ(fake.RequestSupportedPids(), kObdiiStatusNotImplemented);
    EXPECT_EQ(fake.LoggingStart(ids), kObdiiStatusNotImplemented);
    EXPECT_EQ(fake.LoggingStop(), kObdiiStatusNotImplemented);
    EXPECT_EQ(fake.ReadTroubleCodes(codes), kObdiiStatusNotImplemented);
    EXPECT_EQ(fake.ValidatePids(), kObdiiStatusNotImplemented);
    // Callers can ask this first; the three calls of the extended open sequence below answer "not
    // implemented" to match.
    EXPECT_FALSE(fake.IsOpenConnectionExSupported());
    EXPECT_EQ(fake.OpenConnectionEx(ALL_OBDII), kObdiiStatusNotImplemented);
    EXPECT_EQ(fake.ContinueOpenConnectionEx(), kObdiiStatusNotImplemented);
    EXPECT_EQ(fake.GetOpenConnectionExStatus(), kObdiiStatusNotImplemented);
}

}  // namespace
