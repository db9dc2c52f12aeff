// Diagnostic sessions: the init and keep-alive requests against the fake
// adapter, and a diagnostic system starting its session and keeping it
// alive on the hand-moved clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obdii/obdiidiagnosticsession.h"
#include "systemtestkit.h"

namespace {

using systemtest::SentTexts;

// Drives the session code against a fake adapter that answers by rule and records what it is sent.
// The first tests call ObdiiDiagnosticSession directly and compare its status codes, requests and
// log lines. The later ones go through ObdiiDiagnosticSystem, which takes the init command,
// keep-alive command and interval from one text and decides when a keep-alive is due. Records and
// rules belong to the adapter and persist between calls, so the loops clear the records or use a
// new adapter for each case.
class DiagnosticSessionTest : public systemtest::ConnectedSystemTest {
protected:
    void SetUp() override
    {
        ConnectedSystemTest::SetUp();
        // The ECU answers from 0x7E8, the counterpart of the 0x7E0 to which the tests expect
        // physical requests to go.
        ecm = fake.AddEcu(FakeEcu::Can11(0x7E8));
    }
    // One answer per call: the rules the test adds come first.
    void Answer(const char* request, const char* reply)
    {
        // The final 1 lets the rule answer once. A rule without that limit would still reply in
        // the later cases that expect silence for the same request.
        fake.AddRule(ecm, FakeHex(request), {FakeReply(FakeHex(reply))}, 1);
    }

    // The number AddEcu returned, which ties a rule to this ECU.
    int ecm = 0;
};

TEST_F(DiagnosticSessionTest, InitRequests)
{
    struct Case {
        const char16_t* command;
        const char* reply;  // null: silence
        ObdiiStatusCode result;
        const char* request;  // null: nothing sent
        uint32_t addressing;
    };
    const uint32_t physical = ObdiiMessage::kAddressingPhysical;
    const uint32_t functional = ObdiiMessage::kAddressingFunctional;
    // Mode 10 requests go to the one ECU, mode 09 requests to the functional address. A positive
    // reply repeats the service plus 0x40 and then the requested type, so "50 92" answers "10 92".
    // A reply starting with 7F is a refusal and gives a failed init, whereas silence gives no
    // response. Type 93 and the empty command are turned down before anything is sent.
    const Case cases[] = {
        {u"10_92", "50 92", kObdiiStatusSuccess, "10 92", physical},
        {u"10_92", "7F 10 12", kObdiiStatusSessionInitFailed, "10 92", physical},
        // Another session type is no answer to this request.
        {u"10_92", "50 81", kObdiiStatusNoResponse, "10 92", physical},
        {u"10_92", nullptr, kObdiiStatusNoResponse, "10 92", physical},
        {u"10_01", "50 01", kObdiiStatusSuccess, "10 01", physical},
        {u"09_02", "49 02 01 31 47 31", kObdiiStatusSuccess, "09 02", functional},
        {u"09_02", "7F 09 11", kObdiiStatusSessionInitFailed, "09 02", functional},
        {u"10_93", nullptr, kObdiiStatusInvalidSessionType, nullptr, 0},
        {u"", nullptr, kObdiiStatusInvalidSessionType, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pidtest::Utf8(c.command) + " " + (c.reply ? c.reply : "silence"));
        // Drops the sends of earlier cases, so that the first record below belongs to this one.
        fake.ClearRecords();
        if (c.reply && c.request)
            Answer(c.request, c.reply);
        // A new session per case, so no state carries over from the one before.
        ObdiiDiagnosticSession session(&instance, &system);
        EXPECT_EQ(session.InitializeDiagnosticSession(c.command), c.result);
        if (!c.request) {
            EXPECT_TRUE(fake.GetSends().empty());
            // Nothing was recorded, so the checks on the first send below must not run.
            continue;
        }
        // Fatal on a mismatch, because the next line reads the first record without checking that
        // there is one.
        ASSERT_EQ(SentTexts(fake), std::vector<std::string>{c.request});
        const ObdiiMessage& sent = fake.GetSends()[0].message;
        EXPECT_EQ(sent.GetAddressingType(), c.addressing);
        if (c.addressing == physical) {
            EXPECT_EQ(sent.GetEcuAddress(), 0x7E0u);
        }
    }
    // The log is not cleared between cases, so these lines may come from different passes of the
    // loop.
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::InitializeDiagnosticSession() strInitCmd = 10_92\n"));
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::InitMode10() SessionType = 0x92\n"));
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::InitMode10() Success!\n"));
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::InitMode10() Failed!\n"));
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::InitMode09() InfoType = 0x02\n"));
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::InitMode09() Failed!\n"));
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::InitializeDiagnosticSession() Unknown diagnostic session type!\n"));
}

TEST_F(DiagnosticSessionTest, KeepAliveRequests)
{
    struct Case {
        const char16_t* command;
        const char* reply;
        ObdiiStatusCode result;
        const char* request;
    };
    // '$3E' sends sub-function 01 and 'iso14229_3e' sends 00, the latter being accepted in lower
    // case. NONE succeeds without sending, but an empty command or '3E' without the dollar sign is
    // an unknown command. A refusal gives the general response status here, not the failed init
    // status of the start requests.
    const Case cases[] = {
        {u"$3E", "7E 01", kObdiiStatusSuccess, "3E 01"},
        {u"$3E", "7F 3E 11", kObdiiStatusGeneralResponse, "3E 01"},
        {u"$3E", nullptr, kObdiiStatusNoResponse, "3E 01"},
        {u"iso14229_3e", "7E 00", kObdiiStatusSuccess, "3E 00"},
        {u"NONE", nullptr, kObdiiStatusSuccess, nullptr},
        {u"", nullptr, kObdiiStatusInvalidSessionType, nullptr},
        {u"3E", nullptr, kObdiiStatusInvalidSessionType, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pidtest::Utf8(c.command) + " " + (c.reply ? c.reply : "silence"));
        fake.ClearRecords();
        // Cases with a reply also have a request, so the null request of the others never reaches
        // Answer.
        if (c.reply)
            Answer(c.request, c.reply);
        ObdiiDiagnosticSession session(&instance, &system);
        EXPECT_EQ(session.KeepAliveDiagnosticSession(c.command), c.result);
        if (!c.request) {
            EXPECT_TRUE(fake.GetSends().empty());
            continue;
        }
        ASSERT_EQ(SentTexts(fake), std::vector<std::string>{c.request});
        // One ECU is addressed, so the adapter is told to expect a single answer.
        EXPECT_EQ(fake.GetSends()[0].expectedResponses, 1);
        EXPECT_EQ(fake.GetSends()[0].message.GetEcuAddress(), 0x7E0u);
    }
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::KeepAliveMode3E() SubFunctionByte = $01\n"));
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::KeepAliveMode3E() Failed!\n"));
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::KeepAliveMode3E() Success!\n"));
    EXPECT_TRUE(Logged("ObdiiDiagnosticSession::KeepAliveDiagnosticSession() Unknown keep alive command!\n"));
}

TEST_F(DiagnosticSessionTest, ExtendedTargetsAndNoAdapter)
{
    // The text yields two addresses: 0x6F1 as the ECU address and 0x12 as the extended address.
    system.SetTargetAddressText(u"EXTENDED($6F1,$12)");
    ObdiiDiagnosticSession session(&instance, &system);
    // No rule answers these two requests and their status is ignored; only the addresses they were
    // sent to matter.
    session.InitMode10(0x92);
    session.KeepAliveMode3E(0x01);
    // Makes sure the loop below checks both requests and not an empty list.
    ASSERT_EQ(fake.GetSends().size(), 2u);
    for (const FakeObdiiSend& send : fake.GetSends()) {
        EXPECT_EQ(send.message.GetEcuAddress(), 0x6F1u);
        EXPECT_EQ(send.message.GetExtendedAddress(), 0x12);
    }

    // The same session object is used again, so this shows that each call looks for the adapter
    // anew.
    instance.SetInterface(nullptr);
    EXPECT_EQ(session.InitMode10(0x92), kObdiiStatusInterfaceNotConnected);
    EXPECT_EQ(session.InitMode09(0x02), kObdiiStatusInterfaceNotConnected);
    EXPECT_EQ(session.KeepAliveMode3E(0x01), kObdiiStatusInterfaceNotConnected);
}

TEST_F(DiagnosticSessionTest, SystemStartsAndKeepsItsSessionAlive)
{
    fake.AddRule(ecm, FakeHex("10 92"), {FakeReply(FakeHex("50 92"))});
    // The parts are the init command, the keep-alive command and the interval in milliseconds.
    system.SetDiagnosticSession(u"(10_92, $3E, 2000)");
    EXPECT_EQ(system.StartDiagnosticSession(), kObdiiStatusSuccess);
    EXPECT_EQ(SentTexts(fake), std::vector<std::string>{"10 92"});

    // The first step after the start sends at once, then every 2000 ms
    // after the last success.
    fake.AddRule(ecm, FakeHex("3E 01"), {FakeReply(FakeHex("7E 01"))});
    struct Step {
        uint64_t advanceMs;
        bool sends;
    };
    // The clock stands still after the first send, so an immediate second call stays quiet. 1999
    // ms is still too early and 1 ms more makes 2000, which sends and restarts the interval; the
    // two steps of 1000 ms then add up to the next send.
    const Step steps[] = {{0, true}, {0, false}, {1999, false}, {1, true}, {1000, false}, {1000, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.advanceMs);
        fake.ClearRecords();
        FakeObdiiClock::Advance(step.advanceMs);
        // A step that is not yet due also returns success, so only the recorded sends tell the two
        // apart.
        EXPECT_EQ(system.KeepDiagnosticSessionAlive(), kObdiiStatusSuccess);
        EXPECT_EQ(fake.GetSends().size(), step.sends ? 1u : 0u);
    }

    // A refused keep-alive warns and is tried again at the next step; the
    // session stays active. This ECU refuses once, then answers.
    FakeObdiiInterface refusing;
    Connect(refusing, OBDII_ISO15765_11BIT_500);
    const int refusingEcm = refusing.AddEcu(FakeEcu::Can11(0x7E8));
    // Added ahead of the positive rule and limited to one use, so the first request is refused and
    // the later ones are answered.
    refusing.AddNegativeRule(refusingEcm, FakeHex("3E 01"), 0x11, 1);
    refusing.AddRule(refusingEcm, FakeHex("3E 01"), {FakeReply(FakeHex("7E 01"))});
    // A full interval has to pass first, otherwise the next call would send nothing and never meet
    // the refusal.
    FakeObdiiClock::Advance(2000);
    ClearLog();
    EXPECT_EQ(system.KeepDiagnosticSessionAlive(), kObdiiStatusGeneralResponse);
    EXPECT_TRUE(Logged("WARNING: Failed to send session keep-alive for diagnostic system \"Test System\"! Error: 203"));
    EXPECT_TRUE(Logged("WARNING: Diagnostics for this system may be unavailable!"));
    // The clock has not moved since the refusal. This call sends because a failure does not
    // restart the interval; the next one is quiet because this one succeeded, which makes two
    // sends in total.
    EXPECT_EQ(system.KeepDiagnosticSessionAlive(), kObdiiStatusSuccess);
    EXPECT_EQ(system.KeepDiagnosticSessionAlive(), kObdiiStatusSuccess);
    EXPECT_EQ(refusing.GetSends().size(), 2u);

    // A wall clock set back does not hold the keep-alives off until it has
    // caught up again.
    refusing.ClearRecords();
    // One hour back puts the last success in the future; the next call is expected to send at once
    // and not wait for the clock to pass that point.
    FakeObdiiClock::Set(FakeObdiiClock::Now() - 3600000);
    EXPECT_EQ(system.KeepDiagnosticSessionAlive(), kObdiiStatusSuccess);
    EXPECT_EQ(refusing.GetSends().size(), 1u);
}

TEST_F(DiagnosticSessionTest, SystemsWithoutAWorkingSession)
{
    struct Case {
        const char16_t* text;
        const char* reply;  // to 10 92
        ObdiiStatusCode start;
        ObdiiStatusCode keepAlive;
        std::vector<std::string> sent;
    };
    // When the start fails, the keep-alive reports a failed init whatever the cause was: type 99
    // starts with an invalid session type and still gives a failed init afterwards.
    const Case cases[] = {
        // Without the parentheses the text is no session at all.
        {u"10_92,$3E,2000", "50 92", kObdiiStatusSuccess, kObdiiStatusSuccess, {}},
        {u"", "50 92", kObdiiStatusSuccess, kObdiiStatusSuccess, {}},
        // Started, never kept alive.
        {u"(10_92)", "50 92", kObdiiStatusSuccess, kObdiiStatusSuccess, {"10 92"}},
        {u"(10_92,NONE,0)", "50 92", kObdiiStatusSuccess, kObdiiStatusSuccess, {"10 92"}},
        // A refused start leaves the session inactive: nothing is kept alive.
        {u"(10_92,$3E,2000)", "7F 10 12", kObdiiStatusSessionInitFailed, kObdiiStatusSessionInitFailed, {"10 92"}},
        {u"(10_99,$3E,2000)", "50 92", kObdiiStatusInvalidSessionType, kObdiiStatusSessionInitFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pidtest::Utf8(c.text));
        // Each case gets its own adapter and system, so neither an active session nor a recorded
        // send reaches the next one.
        FakeObdiiInterface adapter;
        Connect(adapter, OBDII_ISO15765_11BIT_500);
        adapter.AddRule(adapter.AddEcu(FakeEcu::Can11(0x7E8)), FakeHex("10 92"), {FakeReply(FakeHex(c.reply))});
        ObdiiDiagnosticSystem fresh(&database);
        fresh.SetName(u"FRESH");
        // The warnings quote this display name and not the name set above, so the text checked
        // below depends on it.
        fresh.SetDisplayName(u"Fresh System");
        fresh.SetProtocolName(u"ALL_OBDII");
        fresh.SetTargetAddressText(u"$7E0");
        fresh.SetDiagnosticSession(c.text);
        ClearLog();
        EXPECT_EQ(fresh.StartDiagnosticSession(), c.start);
        // Called straight after the start, when a working keep-alive would be due at once; the
        // expected sends therefore show that none went out.
        EXPECT_EQ(fresh.KeepDiagnosticSessionAlive(), c.keepAlive);
        EXPECT_EQ(SentTexts(adapter), c.sent);
        const bool warned = Logged("WARNING: Failed to initialize diagnostic session for diagnostic system \"Fresh "
                                   "System\"! Error: " +
                                   std::to_string(c.start));
        // Both warnings must appear when the start failed and must be absent when it succeeded,
        // including for systems with no session at all.
        EXPECT_EQ(warned, c.start != kObdiiStatusSuccess);
        EXPECT_EQ(Logged("WARNING: Diagnostics for this system may be unavailable!"), c.start != kObdiiStatusSuccess);
    }
}

}  // namespace
