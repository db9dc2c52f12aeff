/*
 * Drives the scan modes step by step against a simulated adapter and checks what they send, report
 * and trace. ScanTest installs callbacks that write scan events, terminal bytes and script lines
 * into globals, which the tests then compare with expected lists. A test normally adds reply rules
 * and parameters, calls StartScan, and steps Worker directly or through RunFrames until enough
 * frames have ended. Settings are written to the instance's environment, often before the scan
 * starts. Tests that loop over cases drop the scan mode before clearing the parameter list and
 * clear the events before each run, since frames are counted from them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pstopwatch.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidobdii.h"
#include "obdii/obdiiscanmode.h"
#include "pidtestkit.h"
#include "sim/obdii/fakeobdiiinterface.h"
#include "sim/obdii/fakeobdiipid.h"
#include "standardpidkit.h"

using pidtest::LogCapture;
using pidtest::SentData;
using pidtest::TestPid;
using pidtest::Utf8;

namespace {

// The callbacks are plain functions without a context pointer, so their records live in globals.
// SetUp empties them, which keeps one test's events out of the next.
std::vector<std::string> g_Events;
// When set, each value's event also says how many requests had gone out
// since the count stood at g_SendBase.
const FakeObdiiInterface* g_SendCounter = nullptr;
size_t g_SendBase = 0;
std::vector<std::vector<uint8_t>> g_TerminalOutput;
std::vector<std::string> g_ScriptLines;

// Turns each scan event into one line of text, so that a whole scan can be compared as a list. The
// event number decides what data points to: a value record for a scaled value, a 32-bit frame
// number otherwise.
int32_t RecordScanEvent(int32_t event, void* data)
{
    if (event == kObdiiScanEventValueScaled) {
        const PidValueRecord* value = static_cast<const PidValueRecord*>(data);
        char number[32];
        // The %g format keeps six significant digits and drops trailing zeros, so 1726.0 becomes
        // "1726". Expected values with more digits would be compared in rounded form.
        std::snprintf(number, sizeof number, "%g", value->EnglishValue);
        g_Events.push_back(Utf8(value->UniqueId) + " " + number);
        if (g_SendCounter)
            g_Events.back() += " after " + std::to_string(g_SendCounter->GetSends().size() - g_SendBase);
    } else {
        // Whatever is neither a scaled value nor a frame start is written down as an end. The
        // number after the word is the priority of the frame, not a running count.
        g_Events.push_back((event == kObdiiScanEventFrameStart ? "start " : "end ") +
                           std::to_string(*static_cast<const uint32_t*>(data)));
    }
    return 0;
}

int32_t RecordTerminalOutput(uint8_t count, const uint8_t* bytes)
{
    // Copies the bytes, so the record does not depend on the caller's buffer after the callback
    // returns.
    g_TerminalOutput.emplace_back(bytes, bytes + count);
    return 0;
}

void RecordScriptLine(const PChar* text)
{
    g_ScriptLines.push_back(Utf8(PString(text)));
}

// Looks for a whole line, not a part of one. Some traces end in a newline of their own, and the
// expected text must then include it.
bool Traced(const std::string& text)
{
    for (const std::string& line : g_ScriptLines) {
        if (line == text)
            return true;
    }
    return false;
}

// Counts exact matches, for tests where a trace must appear once and not again on later frames.
int CountTraced(const std::string& text)
{
    int count = 0;
    for (const std::string& line : g_ScriptLines)
        count += line == text ? 1 : 0;
    return count;
}

// Bytes 1A F8 read 6904, and a quarter of that is the 1726 seen in the expected events. The script
// must set ScriptStatus to success, or the value is not reported.
const PChar kQuarterScript[] =
    u"Obdii.PidValue.English = Obdii.PidValue.Metric = Obdii.RawValue.GetBytesAsFloat64() / 4;"
    u"Obdii.ScriptStatus = Obdii.Status.Success;";
// Passes the raw number through unchanged, so byte 3C gives 60.
const PChar kPlainScript[] =
    u"Obdii.PidValue.English = Obdii.PidValue.Metric = Obdii.RawValue.GetBytesAsFloat64();"
    u"Obdii.ScriptStatus = Obdii.Status.Success;";

// Fixture for a connected instance with a fake adapter and working scripts. It adds the recording
// callbacks and the helpers that build parameters and run scans.
class ScanTest : public pidtest::ConnectedInstanceT<pidtest::ScriptedInstance> {
protected:
    void SetUp() override
    {
        // The base sets up the instance used below, so it runs first. The clock is then set to a
        // known value, which is why message dumps can be compared down to their time stamp of
        // 1000000.
        ConnectedInstanceT::SetUp();
        FakeObdiiClock::Set(1000000);
        g_Events.clear();
        g_TerminalOutput.clear();
        g_ScriptLines.clear();
        ObdiiCallbacks* callbacks = instance.GetCallbacks();
        // The cast hides the real signature from the compiler. If the parameters of a recorder
        // change, this still compiles, and the call through the wrong type is undefined behaviour.
        callbacks->Set(kObdiiCallbackScanEvent, reinterpret_cast<ObdiiCallbackFunction>(&RecordScanEvent));
        callbacks->Set(kObdiiCallbackTerminalOutput, reinterpret_cast<ObdiiCallbackFunction>(&RecordTerminalOutput));
        ObdiiSetScriptPrintCallback(RecordScriptLine);
        ObdiiSetScriptPrintEnabled(true);
    }
    void TearDown() override
    {
        // The script print hook is set through free functions and not on the instance, so it is
        // taken out here before the fixture goes away.
        ObdiiSetScriptPrintEnabled(false);
        ObdiiSetScriptPrintCallback(nullptr);
        ConnectedInstanceT::TearDown();
    }

    void Set(uint32_t setting, double value) { instance.GetEnvironment()->SetNumber(setting, value); }

    // Adds a standard parameter that sends a real request to the fake adapter. Without a script
    // the raw number becomes the value, as with 6904 for bytes 1A F8.
    FakeObdiiPid* AddSae(const char16_t* id, uint8_t pid, uint32_t bitLength, const PChar* script = nullptr)
    {
        FakeObdiiPid* parameter = FakeObdiiPid::Sae(&instance, id, pid, bitLength, script);
        instance.GetPidList()->Add(parameter);
        return parameter;
    }
    // A parameter whose steps answer at once from these lists.
    TestPid* AddScripted(const char16_t* id, uint32_t parameterId, int32_t priority,
                         std::vector<ObdiiStatusCode> postScan = {kObdiiStatusSuccess})
    {
        // The answer lists are used front to back and the last entry repeats, so a single entry
        // answers every frame. The raw byte 01 makes each of these parameters report the value 1.
        TestPid* parameter = new TestPid(&instance, id);
        parameter->SetParameterId(parameterId);
        parameter->SetPriority(priority);
        parameter->SetDataType(kObdiiDataTypeUnm);
        parameter->preScanAnswers = {kObdiiStatusSuccess};
        parameter->postScanAnswers = postScan;
        parameter->postScanRaw = pidtest::Raw({0x01});
        instance.GetPidList()->Add(parameter);
        return parameter;
    }

    ObdiiStatusCode StartScan(uint32_t type, const std::vector<const char16_t*>& ids)
    {
        // Each call makes a new scan and puts it in the instance before starting it, so a scan
        // that fails to start can still be inspected through the member. The type must be one the
        // factory knows, because its result is used at once.
        scan = ObdiiCreateScanMode(&instance, type);
        instance.SetScanMode(scan);
        PArrayString list;
        for (const char16_t* id : ids)
            list.Add(id);
        return scan->Start(list);
    }
    // Steps until that many frames have ended (or a generous step count).
    // The step that ends a frame also starts the next; that start is left
    // out of the events.
    void RunFrames(size_t frames)
    {
        // The step limit turns a scan that never ends its frames into a failed assertion instead
        // of a hang.
        for (int step = 0; step < 100000 && EndedFrames() < frames; ++step)
            scan->Worker();
        // A fatal assertion leaves only this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(EndedFrames(), frames);
        if (!g_Events.empty() && g_Events.back().compare(0, 6, "start ") == 0)
            g_Events.pop_back();
    }
    // Counts over all recorded events, so the number given to RunFrames is a total since the
    // events were last cleared, not a number of further frames.
    static size_t EndedFrames()
    {
        size_t ended = 0;
        for (const std::string& event : g_Events)
            ended += event.compare(0, 4, "end ") == 0 ? 1 : 0;
        return ended;
    }

    // Points to the scan made by the latest StartScan. It says nothing useful once the instance's
    // scan mode has been set to null.
    ObdiiScanMode* scan = nullptr;
    LogCapture log;
};

TEST_F(ScanTest, StartAndStopAnswerForTheStateAndTheParameterList)
{
    // Only types between these two bounds exist; others give null instead of a scan.
    EXPECT_EQ(ObdiiCreateScanMode(&instance, 0), nullptr);
    EXPECT_EQ(ObdiiCreateScanMode(&instance, 3), nullptr);

    // An empty list and a list of unknown ids end in the same status. The log lines below tell
    // them apart.
    EXPECT_EQ(StartScan(kObdiiScanModeSinglePid, {}), kObdiiStatusPidListEmpty);
    EXPECT_EQ(StartScan(kObdiiScanModeSinglePid, {u"NOPE", u"ALSO.NOPE"}), kObdiiStatusPidListEmpty);
    // A parameter without valid ECUs counts as unsupported. The lower-case id still finds it, so
    // the lookup ignores case, and the warning repeats the id as it was asked for.
    AddSae(u"SAE.RPM", 0x0C, 16)->ClearValidEcus();
    EXPECT_EQ(StartScan(kObdiiScanModeSinglePid, {u"sae.rpm"}), kObdiiStatusPidListEmpty);
    // Takes the lines of all three failed starts together, so the checks below do not show which
    // start wrote which line.
    const auto lines = log.Take();
    auto logged = [&lines](uint32_t level, const std::string& text) {
        for (const auto& line : lines) {
            if (line.first == level && line.second == text)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(logged(kObdiiLogInfo, "Cannot start data logging, PID list is empty."));
    EXPECT_TRUE(logged(kObdiiLogError, "Invalid parameter: NOPE!"));
    EXPECT_TRUE(logged(kObdiiLogError, "Invalid parameter: ALSO.NOPE!"));
    EXPECT_TRUE(logged(kObdiiLogError, "Warning: Not scanning unsupported parameter: sae.rpm"));
    EXPECT_TRUE(logged(kObdiiLogInfo, "Cannot start data logging, PID list is empty (after sorting)."));
    EXPECT_TRUE(logged(kObdiiLogInfo, "Dumping PID list:"));

    // Without validation the unsupported parameter is scanned.
    Set(kObdiiEnvLoggingWithoutValidation, 1);
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.RPM"}), kObdiiStatusSuccess);
    EXPECT_EQ(scan->GetState(), ScanModeState_NextPidOrFrame);
    PArrayString again;
    again.Add(u"SAE.RPM");
    // Starting again while running is refused, and the scan is left running: the Stop that follows
    // still succeeds.
    EXPECT_EQ(scan->Start(again), kObdiiStatusLoggingNotStopped);
    EXPECT_EQ(scan->Stop(), kObdiiStatusSuccess);
    EXPECT_EQ(scan->GetState(), ScanModeState_Stopped);
    // Stop also empties the scan's own list of parameters, while the instance's list keeps SAE.RPM
    // for the next start.
    EXPECT_EQ(scan->GetPidAt(0), nullptr);
    EXPECT_EQ(scan->Stop(), kObdiiStatusLoggingAlreadyStopped);

    // Without an interface nothing moves.
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.RPM"}), kObdiiStatusSuccess);
    // The adapter is taken away after a good start, so the check in Worker is tested and not the
    // one in Start.
    instance.SetInterface(nullptr);
    EXPECT_EQ(scan->Worker(), kObdiiStatusInterfaceNotConnected);
    EXPECT_EQ(scan->GetState(), ScanModeState_NextPidOrFrame);
    EXPECT_TRUE(Traced("ObdiiScanMode::Worker() GetObdiiLink() returned NULL!!!"));

    // The terminal scans no parameters.
    EXPECT_EQ(StartScan(kObdiiScanModeObdiiTerminal, {}), kObdiiStatusInterfaceNotConnected);
    // The interface is still null here, so the terminal's Start fails on it and not on the empty
    // list. The new scan is in place all the same and knows its type.
    EXPECT_EQ(scan->GetScanModeType(), kObdiiScanModeObdiiTerminal);
}

// Covers the usual path from request through reply and script to value. The parameters are added
// and asked for in an order that differs from their ids on purpose.
TEST_F(ScanTest, StandardParametersOnCan11GiveFramesOfScaledValues)
{
    fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
    fake.AddRule(ecm, FakeHex("01 0D"), {FakeReply(FakeHex("41 0D 3C"))});
    fake.AddRule(ecm, FakeHex("01 0E"), {FakeReply(FakeHex("41 0E 80"))});
    AddSae(u"SAE.VSS", 0x0D, 8, kPlainScript);
    // A conversion that never reports success gives no value.
    AddSae(u"TEST.BROKEN", 0x0E, 8, u"var nothing = 0;");
    AddSae(u"SAE.RPM", 0x0C, 16, kQuarterScript);

    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.VSS", u"TEST.BROKEN", u"SAE.RPM"}), kObdiiStatusSuccess);
    ASSERT_NO_FATAL_FAILURE(RunFrames(2));
    // Parameters of one priority are scanned by rising id: 0C, 0D, 0E. The broken one still costs
    // a request in each frame but leaves no event, and the frame ends normally.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1", "SAE.RPM 1726", "SAE.VSS 60", "end 1", "start 1",
                                                  "SAE.RPM 1726", "SAE.VSS 60", "end 1"}));
    // The third frame's first request went out while the second ended.
    EXPECT_EQ(SentData(fake), (std::vector<std::vector<uint8_t>>{FakeHex("01 0C"), FakeHex("01 0D"), FakeHex("01 0E"),
                                                                 FakeHex("01 0C"), FakeHex("01 0D"), FakeHex("01 0E"),
                                                                 FakeHex("01 0C")}));
    // Each request tells the adapter how many ECUs answer it.
    EXPECT_EQ(fake.GetSends()[0].expectedResponses, 1);
    EXPECT_TRUE(Traced("TEST.BROKEN: Scaling failed."));
    EXPECT_TRUE(Traced("SAE.RPM EnglishValue: 1726"));
    EXPECT_TRUE(Traced("Scanning a frame with all parameters.\n"));
    EXPECT_TRUE(Traced("Scanning a priority 1 frame.\n"));
    // Value times count from the scan's start.
    const ObdiiPid* rpm = instance.GetPidList()->FindById(u"SAE.RPM");
    // The clock stands at 1000000, so a time below 60000 can only be relative to the start of the
    // scan.
    EXPECT_LT(rpm->GetScaledValue().TimeStamp, 60000u);
    EXPECT_EQ(rpm->GetScaledValue().UniqueId, PString(u"SAE.RPM"));
}

// Shows when a request may be sent ahead, by noting for each value how many requests had gone out
// when it was reported. A high count means that the next request was already on its way.
TEST_F(ScanTest, TheNextRequestGoesOutWhileTheLastReplyIsScaled)
{
    fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
    fake.AddRule(ecm, FakeHex("01 0D"), {FakeReply(FakeHex("41 0D 3C"))});
    Set(kObdiiEnvLoggingWithoutValidation, 1);
    struct Case {
        const char* name;
        // A parameter beside SAE.RPM and SAE.VSS: its id, whether it talks to
        // the adapter; and whether the RPM conversion may itself.
        uint32_t otherId;
        bool otherUsesAdapter;
        bool rpmScriptAsksAdapter;
        std::vector<std::string> expected;
    };
    // In the first case OTHER needs no request and reports after 0. The requests for RPM and VSS
    // are both out before RPM is reported, hence 2. The next frame's RPM request makes it 3 before
    // VSS, and nothing more goes out until OTHER has reported again.
    const Case cases[] = {
        // A computed value first in the frame: the frame's first request goes
        // out before the frame before it ends, and the value still sees the
        // values of that frame only.
        {"computing parameter",
         0x80000001,
         false,
         false,
         {"start 1", "TEST.OTHER 1 after 0", "SAE.RPM 1726 after 2", "SAE.VSS 60 after 3", "end 1", "start 1",
          "TEST.OTHER 1 after 3", "SAE.RPM 1726 after 4", "SAE.VSS 60 after 5", "end 1"}},
        // One that reads the adapter its own way does not run with a request
        // on its way.
        {"parameter using the adapter",
         0x0E,
         true,
         false,
         {"start 1", "SAE.RPM 1726 after 2", "SAE.VSS 60 after 2", "TEST.OTHER 1 after 2", "end 1", "start 1",
          "SAE.RPM 1726 after 4", "SAE.VSS 60 after 4", "TEST.OTHER 1 after 4", "end 1"}},
        // Nor does a conversion that may send.
        {"conversion that may send",
         0x80000001,
         false,
         true,
         {"start 1", "TEST.OTHER 1 after 0", "SAE.RPM 1726 after 1", "SAE.VSS 60 after 3", "end 1", "start 1",
          "TEST.OTHER 1 after 3", "SAE.RPM 1726 after 3", "SAE.VSS 60 after 5", "end 1"}},
    };
    // The branch never runs. That the script mentions a call which could reach the adapter is
    // enough to hold the next request back until the conversion is done.
    PString askingScript(u"if (false) Obdii.ThisPid.DefaultPostScan();");
    askingScript += kQuarterScript;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old scan goes before the list is cleared, so no scan is left working with parameters
        // of the previous case.
        instance.SetScanMode(nullptr);
        instance.GetPidList()->Clear();
        g_Events.clear();
        AddSae(u"SAE.RPM", 0x0C, 16, c.rpmScriptAsksAdapter ? askingScript.GetText() : kQuarterScript);
        AddSae(u"SAE.VSS", 0x0D, 8, kPlainScript);
        // The id places this parameter in the frame: 0x80000001 comes first and 0x0E comes last,
        // after RPM and VSS.
        AddScripted(u"TEST.OTHER", c.otherId, 1)->usesAdapter = c.otherUsesAdapter;
        // The fake keeps its sends across cases, so the base is taken before the scan starts and
        // may send.
        g_SendBase = fake.GetSends().size();
        g_SendCounter = &fake;
        ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.RPM", u"SAE.VSS", u"TEST.OTHER"}), kObdiiStatusSuccess);
        ASSERT_NO_FATAL_FAILURE(RunFrames(2));
        g_SendCounter = nullptr;
        // The answer to a request sent ahead goes with the scan.
        EXPECT_EQ(scan->Stop(), kObdiiStatusSuccess);
        EXPECT_FALSE(fake.IsReplyPending());
        EXPECT_EQ(g_Events, c.expected);
        // The same requests in the same order, whenever they went out.
        for (size_t i = g_SendBase; i < fake.GetSends().size(); ++i)
            EXPECT_EQ(fake.GetSends()[i].message.GetDataByte(1), (i - g_SendBase) % 2 ? 0x0D : 0x0C) << i;
    }
}

// The adapter goes away and comes back (a connection made again) between
// the request sent ahead and that parameter's turn, with worker steps
// while it is gone or replaced within one: the reply went with the old
// link, so the request goes out again then, and the parameter is not
// counted as failed for it.
TEST_F(ScanTest, ARequestSentAheadIsMadeAgainAfterTheAdapterCameBack)
{
    fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
    fake.AddRule(ecm, FakeHex("01 0D"), {FakeReply(FakeHex("41 0D 3C"))});
    Set(kObdiiEnvLoggingWithoutValidation, 1);
    AddSae(u"SAE.RPM", 0x0C, 16, kQuarterScript);
    AddSae(u"SAE.VSS", 0x0D, 8, kPlainScript);
    for (int stepsWhileGone : {1, 0}) {
        SCOPED_TRACE(stepsWhileGone);
        instance.SetScanMode(nullptr);
        g_Events.clear();
        g_ScriptLines.clear();
        // Sends pile up over both rounds, so each round counts from its own base.
        const size_t base = fake.GetSends().size();
        ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.RPM", u"SAE.VSS"}), kObdiiStatusSuccess);
        // Stops at the second send: the first was for RPM, the second for VSS while RPM still
        // waits to be scaled. The checks below pin down that moment, since the rest of the test
        // depends on it.
        for (int step = 0; step < 100 && fake.GetSends().size() - base < 2; ++step)
            scan->Worker();
        ASSERT_EQ(fake.GetSends().size() - base, 2u);
        ASSERT_EQ(scan->GetState(), ScanModeState_Scaling);
        ASSERT_EQ(Utf8(scan->GetCurrentPid()->GetUniqueId()), "SAE.RPM");

        instance.SetInterface(nullptr);
        for (int step = 0; step < stepsWhileGone; ++step)
            EXPECT_EQ(scan->Worker(), kObdiiStatusInterfaceNotConnected);
        // Drops the reply to VSS as a new connection would. Left in place, it could still arrive
        // and the repeated request would not be tested.
        fake.ClearPending();
        instance.SetInterface(&fake);
        ASSERT_NO_FATAL_FAILURE(RunFrames(1));
        EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1", "SAE.RPM 1726", "SAE.VSS 60", "end 1"}));
        // The order is RPM, VSS, then VSS again at index 2. More may follow, because the next
        // frame's first request can go out before this frame ends.
        ASSERT_GE(fake.GetSends().size() - base, 3u);
        EXPECT_EQ(fake.GetSends()[base + 2].message.GetDataByte(1), 0x0D);
        EXPECT_TRUE(Traced("SAE.VSS: The request sent ahead is lost with the link."));
        EXPECT_FALSE(Traced("SAE.VSS: PostScan has timed out."));
        // One success and no time-out show that the repeat took the place of the lost request,
        // without a failed attempt in between.
        EXPECT_EQ(CountTraced("SAE.VSS: PostScan successful."), 1);
        EXPECT_EQ(scan->Stop(), kObdiiStatusSuccess);
    }
}

// Uses parameters that answer at once, so the number of handlers run in a step depends on the
// budget alone and not on waiting for replies.
TEST_F(ScanTest, TheWorkerBudgetDecidesHowManyHandlersAStepRuns)
{
    Set(kObdiiEnvLoggingWithoutValidation, 1);
    AddScripted(u"TEST.A", 1, 1);
    AddScripted(u"TEST.B", 2, 1);

    // No budget: one state per step.
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"TEST.A", u"TEST.B"}), kObdiiStatusSuccess);
    EXPECT_EQ(scan->GetState(), ScanModeState_NextPidOrFrame);
    std::vector<ObdiiScanModeState> states;
    // The first four steps take A through pre-scan, post-scan and scaling and back to choosing.
    // The fifth moves on to B, whose value is not out yet, so only A appears in the events.
    for (int step = 0; step < 5; ++step) {
        scan->Worker();
        states.push_back(scan->GetState());
    }
    EXPECT_EQ(states, (std::vector<ObdiiScanModeState>{ScanModeState_PreScan, ScanModeState_PostScan,
                                                       ScanModeState_Scaling, ScanModeState_NextPidOrFrame,
                                                       ScanModeState_PreScan}));
    EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1", "TEST.A 1"}));

    // A budget: handlers run on until one asks for no more, here the start
    // of the next frame.
    Set(kObdiiEnvWorkerTimeout, 60000);
    g_Events.clear();
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"TEST.A", u"TEST.B"}), kObdiiStatusSuccess);
    // Start opens the first frame by itself, before any worker step.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1"}));
    scan->Worker();
    EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1", "TEST.A 1", "TEST.B 1", "end 1", "start 1"}));
}

// IsStepReady tells the caller's loop whether to call Worker again at once or sleep first. A wrong
// yes makes the loop spin, and a wrong no delays work that could be done now.
TEST_F(ScanTest, AStepIsReadyWhenItCanGoOnAtOnce)
{
    // Parameters answering at once: every state but a poll has work ready.
    Set(kObdiiEnvLoggingWithoutValidation, 1);
    // A single failure is enough for the black list, so B drops out within its first frame.
    Set(kObdiiEnvPidLoggingRetryCount, 1);
    AddScripted(u"TEST.A", 1, 1);
    AddScripted(u"TEST.B", 2, 1, {kObdiiStatusNoResponse});
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"TEST.A", u"TEST.B"}), kObdiiStatusSuccess);
    // Records the state right after Start as well, so eleven steps give twelve entries.
    std::vector<std::pair<ObdiiScanModeState, bool>> steps = {{scan->GetState(), scan->IsStepReady()}};
    for (int step = 0; step < 11; ++step) {
        scan->Worker();
        steps.emplace_back(scan->GetState(), scan->IsStepReady());
    }
    // B fails and is black-listed: its frame then holds nothing to ask, and
    // choosing again is not work ready.
    EXPECT_EQ(steps, (std::vector<std::pair<ObdiiScanModeState, bool>>{
                         {ScanModeState_NextPidOrFrame, true}, {ScanModeState_PreScan, true},
                         {ScanModeState_PostScan, false},      {ScanModeState_Scaling, true},
                         {ScanModeState_NextPidOrFrame, true}, {ScanModeState_PreScan, true},
                         {ScanModeState_PostScan, false},      {ScanModeState_NextPidOrFrame, true},
                         {ScanModeState_PreScan, true},        {ScanModeState_PostScan, false},
                         {ScanModeState_Scaling, true},        {ScanModeState_NextPidOrFrame, true}}));
    EXPECT_TRUE(Traced("TEST.B: PID has been black listed."));

    // A reply on its way: the step waits for it only with a budget; without
    // one it would only look again.
    instance.SetScanMode(nullptr);
    instance.GetPidList()->Clear();
    // The long delay keeps the reply on its way during all the checks that follow, until it is
    // removed by hand.
    fake.AddRule(ecm, FakeHex("01 0D"), {FakeReply(FakeHex("41 0D 3C"), 60000)});
    AddSae(u"SAE.VSS", 0x0D, 8);
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.VSS"}), kObdiiStatusSuccess);
    // Two steps, from choosing to pre-scan and on to post-scan; the request goes out in the
    // second.
    scan->Worker();
    scan->Worker();
    ASSERT_EQ(scan->GetState(), ScanModeState_PostScan);
    EXPECT_FALSE(scan->IsStepReady());
    Set(kObdiiEnvWorkerTimeout, 10);
    EXPECT_TRUE(scan->IsStepReady());
    // With the reply gone there is nothing to wait for, so the budget alone does not make the step
    // ready.
    fake.ClearPending();
    EXPECT_FALSE(scan->IsStepReady());

    // A handler that used up the budget (a pre-scan waiting for the reply to
    // a request sent ahead) leaves the next handler ready, though no reply
    // is on its way any more: the loop must not sleep before it.
    instance.SetScanMode(nullptr);
    instance.GetPidList()->Clear();
    // Without a budget each step runs one handler, so the pre-scan is
    // reached however slow the machine is; only its own step has a budget.
    Set(kObdiiEnvWorkerTimeout, 0);
    TestPid* slow = AddScripted(u"TEST.A", 1, 1);
    // Three milliseconds of work against the budget of one set below, so the budget is surely
    // spent when the pre-scan returns.
    slow->preScanWorkMs = 3;
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"TEST.A"}), kObdiiStatusSuccess);
    for (int step = 0; step < 4 && scan->GetState() != ScanModeState_PreScan; ++step)
        scan->Worker();
    ASSERT_EQ(scan->GetState(), ScanModeState_PreScan);
    Set(kObdiiEnvWorkerTimeout, 1);
    scan->Worker();
    ASSERT_EQ(scan->GetState(), ScanModeState_PostScan);
    // No post-scan call has been recorded, which proves that the step ended after the pre-scan and
    // left the next handler to do.
    EXPECT_TRUE(slow->postScanBudgets.empty());
    EXPECT_FALSE(fake.IsReplyPending());
    EXPECT_TRUE(scan->IsStepReady());
    // Without the adapter (a connection being made again) a step runs no
    // handler, and nothing is ready until it is back.
    instance.SetInterface(nullptr);
    scan->Worker();
    EXPECT_FALSE(scan->IsStepReady());
    instance.SetInterface(&fake);
    scan->Worker();
    // The handler that was left over runs in the first step after the adapter is back, and only
    // once.
    EXPECT_EQ(slow->postScanBudgets.size(), 1u);
}

// With nothing left to ask, a loop that trusted a ready answer would choose frames without end and
// never sleep.
TEST_F(ScanTest, AFrameOfBlackListedParametersOnlyIsNoWorkReady)
{
    Set(kObdiiEnvLoggingWithoutValidation, 1);
    Set(kObdiiEnvPidLoggingRetryCount, 1);
    AddScripted(u"TEST.A", 1, 1, {kObdiiStatusNoResponse});
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"TEST.A"}), kObdiiStatusSuccess);
    // Three steps bring A to its failure and onto the black list. The fourth already chooses again
    // and finds nothing.
    for (int step = 0; step < 4; ++step)
        scan->Worker();
    ASSERT_TRUE(Traced("TEST.A: PID has been black listed."));
    // Several rounds, so that the answer is shown to hold and not just to come up once. The state
    // stays at choosing throughout.
    for (int step = 0; step < 3; ++step) {
        scan->Worker();
        EXPECT_EQ(scan->GetState(), ScanModeState_NextPidOrFrame);
        EXPECT_FALSE(scan->IsStepReady());
    }
}

// Checks which parameters a frame holds when priorities 2 and 3 come around less often. Each event
// list is folded into one line per frame, and only the frames around a change are compared.
TEST_F(ScanTest, PriorityFramesFollowTheWaitCounts)
{
    struct Case {
        double priority2Wait;
        double priority3Wait;
        size_t frames;
        // frame index -> "kind: parameters"
        std::vector<std::pair<size_t, std::string>> expected;
    };
    // A wait of 10 gives ten frames, then one of priority 2, at 10, 21, 32, 43 and 54. The wait of
    // 5 counts those priority 2 frames, so priority 3 follows at 55. With a wait of 0 frames 0 to
    // 4 count as priority 2 and frame 5 is priority 3. Frame 0 holds every parameter in both
    // cases.
    const Case cases[] = {
        {10, 5, 57,
         {{0, "1: P1 P2 P3 P7"}, {1, "1: P1 P7"}, {9, "1: P1 P7"}, {10, "2: P2"}, {11, "1: P1 P7"}, {21, "2: P2"},
          {54, "2: P2"}, {55, "3: P3"}, {56, "1: P1 P7"}}},
        {0, 5, 7,
         {{0, "2: P1 P2 P3 P7"}, {1, "2: P2"}, {4, "2: P2"}, {5, "3: P3"}, {6, "2: P2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority2Wait);
        // RunFrames counts the ends in this list, so frames left from the case before would make
        // it stop too early.
        g_Events.clear();
        instance.SetScanMode(nullptr);
        instance.GetPidList()->Clear();
        Set(kObdiiEnvLoggingWithoutValidation, 1);
        Set(kObdiiEnvPriority2FrameWaitCount, c.priority2Wait);
        Set(kObdiiEnvPriority3FrameWaitCount, c.priority3Wait);
        AddScripted(u"P7", 4, 7);  // any other priority counts as 1
        AddScripted(u"P3", 3, 3);
        AddScripted(u"P2", 2, 2);
        AddScripted(u"P1", 1, 1);
        ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"P7", u"P3", u"P2", u"P1"}), kObdiiStatusSuccess);
        ASSERT_NO_FATAL_FAILURE(RunFrames(c.frames));

        std::vector<std::string> frames;
        // A start opens a new line with the priority, and each value adds its parameter's id up to
        // the first space. Ends are skipped. A value before the first start would have no line to
        // go to, so the list must begin with a start.
        for (const std::string& event : g_Events) {
            if (event.compare(0, 6, "start ") == 0)
                frames.push_back(event.substr(6) + ":");
            else if (event.compare(0, 4, "end ") != 0)
                frames.back() += " " + event.substr(0, event.find(' '));
        }
        for (const auto& expected : c.expected)
            EXPECT_EQ(frames[expected.first], expected.second) << "frame " << expected.first;
    }
}

// Without validation, parameters that the vehicle may not know are scanned too. The black list
// keeps them from costing a time-out in each frame.
TEST_F(ScanTest, ParametersThatNeverAnswerAreBlackListedWithoutValidation)
{
    Set(kObdiiEnvLoggingWithoutValidation, 1);
    Set(kObdiiEnvPidLoggingRetryCount, 3);
    const std::vector<ObdiiStatusCode> failing = {kObdiiStatusNoResponse};
    TestPid* a = AddScripted(u"TEST.A", 1, 1, failing);
    TestPid* c = AddScripted(u"TEST.C", 2, 1, failing);
    // Answers once and then fails for good, since the last entry repeats.
    TestPid* b = AddScripted(u"TEST.B", 3, 1, {kObdiiStatusSuccess, kObdiiStatusNoResponse});
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"TEST.A", u"TEST.C", u"TEST.B"}), kObdiiStatusSuccess);
    ASSERT_NO_FATAL_FAILURE(RunFrames(10));

    // A and C go on the list after their third failure; one answer made B
    // immune. Of two listed neighbours only the first is skipped.
    EXPECT_EQ(a->postScanBudgets.size(), 3u);
    EXPECT_EQ(c->postScanBudgets.size(), 10u);
    EXPECT_EQ(b->postScanBudgets.size(), 10u);
    EXPECT_EQ(CountTraced("TEST.A: PID has been black listed."), 1);
    EXPECT_EQ(CountTraced("TEST.C: PID has been black listed."), 1);
    EXPECT_EQ(CountTraced("TEST.B: PID has been black listed."), 0);
    // Ten frames make one success and nine failures, far beyond the limit of 3, and B is still
    // scanned.
    EXPECT_TRUE(Traced("TEST.B: Fail count is now 9. (Success count is 1)"));
    EXPECT_TRUE(Traced("TEST.A: PostScan failed."));
}

// No rule answers the RPM request, so the adapter stays silent for it while VSS replies normally.
TEST_F(ScanTest, ASilentParameterIsPolledUntilTheResponseTimeOutThenTheScanGoesOn)
{
    fake.AddRule(ecm, FakeHex("01 0D"), {FakeReply(FakeHex("41 0D 3C"))});
    AddSae(u"SAE.RPM", 0x0C, 16);
    AddSae(u"SAE.VSS", 0x0D, 8);
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.RPM", u"SAE.VSS"}), kObdiiStatusSuccess);

    PStopwatch stopwatch;
    stopwatch.Start();
    std::vector<ObdiiStatusCode> results;
    while (results.empty() || results.back() != kObdiiStatusTimeout) {
        // Bounds the wait, so a time-out that never comes fails the test instead of looping for
        // ever.
        ASSERT_LT(stopwatch.GetElapsedMs(), 5000u);
        results.push_back(scan->Worker());
    }
    EXPECT_GE(stopwatch.GetElapsedMs(), kResponseTimeoutMs);
    // The step before the time-out still asked for more, so the scan kept polling and did not give
    // up at the first empty look.
    EXPECT_EQ(results[results.size() - 2], kObdiiStatusMoreProcessingRequired);
    EXPECT_EQ(scan->GetState(), ScanModeState_NextPidOrFrame);
    EXPECT_TRUE(Traced("SAE.RPM: PostScan needs more processing."));
    EXPECT_TRUE(Traced("SAE.RPM: PostScan has timed out."));
    // A time-out is traced as such and not as a failed post-scan, but it counts as a failure all
    // the same.
    EXPECT_FALSE(Traced("SAE.RPM: PostScan failed."));
    EXPECT_TRUE(Traced("SAE.RPM: Fail count is now 1. (Success count is 0)"));

    ASSERT_NO_FATAL_FAILURE(RunFrames(1));
    // The frame that was under way goes on with VSS. It ends without a value for RPM.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1", "SAE.VSS 60", "end 1"}));
}

// Both parameters use the same request but take different parts of the reply: 8 bits give 1A, or
// 26, and 16 bits give 1AF8, or 6904.
TEST_F(ScanTest, ParametersSharingAReplySendOneRequestPerFrame)
{
    fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
    AddSae(u"TEST.RPM_HIGH", 0x0C, 8);
    AddSae(u"SAE.RPM", 0x0C, 16);
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"TEST.RPM_HIGH", u"SAE.RPM"}), kObdiiStatusSuccess);
    ASSERT_NO_FATAL_FAILURE(RunFrames(2));
    // Equal ids keep the order they were asked for in.
    EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1", "TEST.RPM_HIGH 26", "SAE.RPM 6904", "end 1", "start 1",
                                                  "TEST.RPM_HIGH 26", "SAE.RPM 6904", "end 1"}));
    // One per frame, and the third frame's, sent ahead while the second ended.
    EXPECT_EQ(fake.GetSends().size(), 3u);
    // Once in each of the two frames: the second parameter finds the reply that the first one
    // brought in.
    EXPECT_EQ(CountTraced("We already have data for this PID, don't need to send another request!"), 2);
}

// Two ECUs answer the same request with 10 and 20, that is 16 and 32, so the value shows whose
// reply was taken.
TEST_F(ScanTest, PrimaryEcuSettingPicksWhichReplyCounts)
{
    const int second = fake.AddEcu(FakeEcu::Can11(0x7E9));
    fake.AddRule(ecm, FakeHex("01 0D"), {FakeReply(FakeHex("41 0D 10"))});
    fake.AddRule(second, FakeHex("01 0D"), {FakeReply(FakeHex("41 0D 20"))});
    struct Case {
        double primary;
        std::vector<uint32_t> validEcus;
        const char* value;
    };
    // In the last row the primary address is 7E8, but the parameter accepts 7E9 only. The setting
    // then cannot pick a reply and the value comes from 7E9.
    const Case cases[] = {
        {0x7E8, {0x7E8, 0x7E9}, "SAE.VSS 16"},
        {0, {0x7E8, 0x7E9}, "SAE.VSS 32"},      // the newest
        {0x7E8, {0x7E9}, "SAE.VSS 32"},         // an ECU the parameter does not know
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        g_Events.clear();
        instance.SetScanMode(nullptr);
        instance.GetPidList()->Clear();
        Set(kObdiiEnvPrimaryEcuAddress, c.primary);
        FakeObdiiPid* vss = AddSae(u"SAE.VSS", 0x0D, 8);
        // Removes the ECUs set by the helper, so that only those of the case are valid.
        vss->ClearValidEcus();
        for (uint32_t ecu : c.validEcus)
            vss->AddValidEcu(ecu);
        ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.VSS"}), kObdiiStatusSuccess);
        ASSERT_NO_FATAL_FAILURE(RunFrames(1));
        EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1", c.value, "end 1"}));
    }
}

// A reply that matches no parameter must not stay in the buffer, where a later frame could take it
// for its own or the buffer would keep growing.
TEST_F(ScanTest, RepliesNoRequestOfTheFrameAnswersDoNotOutliveIt)
{
    const int second = fake.AddEcu(FakeEcu::Can11(0x7E9));
    fake.AddRule(ecm, FakeHex("01 0D"), {FakeReply(FakeHex("41 0D 3C"))});
    // The second ECU refuses the request. That message reaches the buffer along with the good
    // reply but gives no value.
    fake.AddNegativeRule(second, FakeHex("01 0D"), 0x12);
    AddSae(u"SAE.VSS", 0x0D, 8);
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.VSS"}), kObdiiStatusSuccess);
    ASSERT_NO_FATAL_FAILURE(RunFrames(1));
    EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1", "SAE.VSS 60", "end 1"}));
    EXPECT_TRUE(Traced("Dumping OBD-II message buffer:"));
    // The dump shows four address bytes first, then the refusal: 7F, the refused service and the
    // reason code from the rule.
    EXPECT_TRUE(Traced("Message 0: Timestamp: 1000000 Data: $00 $00 $07 $E9 $7F $01 $12\n"));
    EXPECT_TRUE(Traced("Removing message 0: Timestamp: 1000000 Data: $00 $00 $07 $E8 $41 $0D $3C\n"));
    EXPECT_EQ(fake.GetBufferedMessages().GetCount(), 0u);
}

TEST_F(ScanTest, GmlanParametersDoNotReuseRepliesTheyCannotTellApart)
{
    FakeEcu mixed = FakeEcu::Can11(0x7E8);
    mixed.mixedMode = true;
    const int gm = fake.AddEcu(mixed);
    // The reply carries the identifier 05 and then the data, so the first data byte 11 gives the
    // value 17.
    fake.AddRule(gm, FakeHex("AA 01 05"), {FakeReply(FakeHex("05 11 22"))});
    // The two parameters are alike except for their names. Even so each one sends its own request,
    // unlike the standard parameters that share a reply.
    for (const char16_t* id : {u"GM.FIRST", u"GM.SECOND"}) {
        FakeObdiiPid* pid = FakeObdiiPid::Sae(&instance, id, 0, 8);
        pid->Request(kObdiiRequestTypeGmlan, 0x05).Target(0x7E0);
        instance.GetPidList()->Add(pid);
    }
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"GM.FIRST", u"GM.SECOND"}), kObdiiStatusSuccess);
    ASSERT_NO_FATAL_FAILURE(RunFrames(1));
    EXPECT_EQ(g_Events, (std::vector<std::string>{"start 1", "GM.FIRST 17", "GM.SECOND 17", "end 1"}));
    // Two, and the next frame's first, sent ahead while this one ended.
    EXPECT_EQ(fake.GetSends().size(), 3u);
    // After the first parameter its tracking data is cleaned up, so the second does not find the
    // earlier reply and asks again.
    EXPECT_TRUE(Traced("ObdiiScanModeSinglePid::CleanUpTrackingInfoForPid() PID = GM.FIRST"));
}

// For an adapter that does not pass messages, the default pre-scan reports success without
// sending, and the start of the scan sends nothing either.
TEST_F(ScanTest, ASelfReadingAdapterNeedsNoRequests)
{
    fake.SetMessageInterface(false);
    FakeObdiiPid* rpm = AddSae(u"SAE.RPM", 0x0C, 16);
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"SAE.RPM"}), kObdiiStatusSuccess);
    EXPECT_EQ(scan->DefaultObdiiPidPreScan(rpm, 0), kObdiiStatusSuccess);
    EXPECT_TRUE(fake.GetSends().empty());
}

// The terminal mode has no parameters, frames or values. Each worker step collects messages for a
// while and hands them to the terminal callback.
TEST_F(ScanTest, TerminalPassesEveryMessageOnAsHeaderAndDataBytes)
{
    ASSERT_EQ(StartScan(kObdiiScanModeObdiiTerminal, {}), kObdiiStatusSuccess);
    EXPECT_EQ(scan->GetState(), ScanModeState_NextPidOrFrame);

    // Silence: one wait for the response time-out, nothing delivered.
    PStopwatch stopwatch;
    stopwatch.Start();
    EXPECT_EQ(scan->Worker(), kObdiiStatusSuccess);
    // Only the lower bound is checked, because a slow machine may take longer.
    EXPECT_GE(stopwatch.GetElapsedMs(), kResponseTimeoutMs);
    EXPECT_TRUE(g_TerminalOutput.empty());

    fake.Inject(ecm, FakeHex("41 0C 1A F8 00 00 00"));
    // The count is one byte: a longer message is cut, not wrapped round.
    fake.Inject(ecm, std::vector<uint8_t>(256, 0xAB));
    EXPECT_EQ(scan->Worker(), kObdiiStatusSuccess);
    ASSERT_EQ(g_TerminalOutput.size(), 2u);
    EXPECT_EQ(g_TerminalOutput[0], FakeHex("00 00 07 E8 41 0C 1A F8 00 00 00"));
    EXPECT_EQ(g_TerminalOutput[1].size(), 255u);
    // Index 4 is the first data byte after the four header bytes, so the cut took bytes from the
    // end and not from the front.
    EXPECT_EQ(g_TerminalOutput[1][4], 0xAB);
    EXPECT_EQ(scan->GetState(), ScanModeState_NextPidOrFrame);
    // Passing messages on raises no scan events.
    EXPECT_TRUE(g_Events.empty());
}

TEST_F(ScanTest, TheOtherStatesAndTheirNames)
{
    // The position in this list is the number of the state, so a new or moved state needs the same
    // change here and in the loop bound.
    const char* names[] = {"ScanModeState_Unknown",  "ScanModeState_Starting", "ScanModeState_Stopping",
                           "ScanModeState_Stopped",  "ScanModeState_Pausing",  "ScanModeState_Paused",
                           "ScanModeState_Resuming", "ScanModeState_PreScan",  "ScanModeState_PostScan",
                           "ScanModeState_Scaling",  "ScanModeState_NextPidOrFrame"};
    PString name;
    for (int32_t state = 0; state <= 10; ++state) {
        ObdiiScanMode::GetStateName(state, name);
        EXPECT_EQ(Utf8(name), names[state]);
    }
    // A number past the last state still gives a readable text, with the number in it.
    ObdiiScanMode::GetStateName(11, name);
    EXPECT_EQ(Utf8(name), "Unknown State: 11");

    Set(kObdiiEnvLoggingWithoutValidation, 1);
    AddScripted(u"TEST.A", 1, 1);
    ASSERT_EQ(StartScan(kObdiiScanModeSinglePid, {u"TEST.A"}), kObdiiStatusSuccess);
    // The pause is requested from outside by setting the state; the next worker step then carries
    // it out.
    scan->SetState(ScanModeState_Pausing);
    EXPECT_EQ(scan->GetPreviousState(), ScanModeState_NextPidOrFrame);
    EXPECT_EQ(scan->Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(scan->GetState(), ScanModeState_Paused);
    // A paused scan stays paused however often it is stepped, and each such step still succeeds.
    EXPECT_EQ(scan->Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(scan->GetState(), ScanModeState_Paused);
    scan->SetState(ScanModeState_Resuming);
    EXPECT_EQ(scan->Worker(), kObdiiStatusSuccess);
    // Resuming leads back to choosing the next parameter, which is also where the scan stood
    // before the pause.
    EXPECT_EQ(scan->GetState(), ScanModeState_NextPidOrFrame);
    // An unknown state is accepted when set and only reported when Worker finds no handler for it.
    scan->SetState(42);
    EXPECT_EQ(scan->Worker(), kObdiiStatusNotImplemented);
    EXPECT_TRUE(Traced("State set to ScanModeState_Paused."));
    EXPECT_TRUE(Traced("State set to Unknown State: 42."));
    EXPECT_TRUE(Traced("ObdiiScanMode::StatePaused()"));
    EXPECT_TRUE(Traced("ObdiiScanMode::StateUnknown()"));
}

}  // namespace
