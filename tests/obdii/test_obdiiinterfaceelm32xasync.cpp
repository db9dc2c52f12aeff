// The ELM driver's stepwise adapter search, stepped from a test loop as a
// run loop would step it, against the ELM simulator.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/pdataport.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiilog.h"
#include "sim/elmsimulator.h"

#include "elmdrivertestkit.h"

namespace {

// Steps while the search runs (116); the caller's loop pauses a little
// between steps, as a run loop does.
ObdiiStatusCode StepWhileRunning(ElmTestDriver& driver, std::chrono::seconds limit = std::chrono::seconds(20))
{
    // The limit turns a search that hangs into a failed comparison: at the deadline the last
    // result, still kObdiiStatusEstablishingConnection, is returned, and no caller expects that
    // value.
    auto deadline = std::chrono::steady_clock::now() + limit;
    ObdiiStatusCode result;
    do {
        result = driver.ContinueOpenConnectionEx();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    } while (result == kObdiiStatusEstablishingConnection && std::chrono::steady_clock::now() < deadline);
    return result;
}

// Steps until the driver reports the given state. The state is read before each step, so nothing
// is stepped when it is already there. Step results are dropped; the caller reads what it needs
// from the async context. False means that twenty seconds went by first.
bool StepUntilState(ElmTestDriver& driver, uint32_t state)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (driver.AsyncState() != state && std::chrono::steady_clock::now() < deadline) {
        driver.ContinueOpenConnectionEx();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return driver.AsyncState() == state;
}

// The print callback is a plain function without a context argument, so the lines it collects live
// in this function-local static. The list outlasts a single test, so a test that uses it empties
// it first.
std::vector<std::string>& ScriptLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void RecordScriptLine(const PChar* text)
{
    ScriptLines().push_back(WideToUtf8String(text).GetText());
}

using ElmStepwiseTest = ElmDriverLinkTest;
// Runs each TEST_P below once over a serial line and once over TCP. The two differ in rates tried,
// flush time and status events, so the tests branch on GetParam() for those.
INSTANTIATE_TEST_SUITE_P(Links, ElmStepwiseTest, ::testing::Values(ElmLink::kSerial, ElmLink::kTcp), ElmLinkName);

// Follows one run up to the point where the adapter is known and the worker waits at
// ELM_ASYNC_STATE_ESTABLISHELMCONNECTION. OpenConnectionEx only starts the run; the detection
// happens in the ContinueOpenConnectionEx steps.
TEST_P(ElmStepwiseTest, GivenPortIsDetectedAndIdentifiedUpToTheProtocolStep)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam(), ElmSimIdentity::ObdKey(1, 4)));
    EXPECT_TRUE(driver->IsOpenConnectionExSupported());
    EXPECT_EQ(driver->GetOpenConnectionExStatus(), kObdiiStatusInterfaceNotConnected);
    EXPECT_EQ(driver->OpenConnectionEx(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetOpenConnectionExStatus(), kObdiiStatusEstablishingConnection);
    EXPECT_EQ(driver->AsyncContext()->protocol, ALL_OBDII);

    // The first step leaves ELM_ASYNC_STATE_INITIALIZE. A port was handed to the driver, so it
    // goes straight to the baud rate, and the log must not show a port search.
    EXPECT_EQ(driver->ContinueOpenConnectionEx(), kObdiiStatusEstablishingConnection);
    EXPECT_EQ(driver->AsyncState(), ELM_ASYNC_STATE_DETECTBAUDRATE);
    EXPECT_TRUE(ElmLogged("Data port already provided, using it..."));
    EXPECT_FALSE(ElmLogged("Searching for"));

    // Two statuses are in play: the step returns kObdiiStatusMoreProcessingRequired, which ends
    // the stepping loop, while GetOpenConnectionExStatus() still says the connection is being
    // established. A caller that polls only the second would not see that the search has stopped
    // moving.
    EXPECT_EQ(StepWhileRunning(*driver), kObdiiStatusMoreProcessingRequired);
    EXPECT_EQ(driver->AsyncState(), ELM_ASYNC_STATE_ESTABLISHELMCONNECTION);
    EXPECT_EQ(driver->GetOpenConnectionExStatus(), kObdiiStatusEstablishingConnection);
    // It stays there: no vehicle protocol is selected.
    EXPECT_EQ(driver->ContinueOpenConnectionEx(), kObdiiStatusMoreProcessingRequired);
    EXPECT_EQ(driver->GetElmType(), kElmType327);
    EXPECT_EQ(driver->GetElmBrand(), kElmBrandObdKey);
    // The identification string checked below is "OBDKey 1.40": the minor version is read as 4,
    // not 40.
    EXPECT_EQ(driver->GetElmMajorVersion(), 1);
    EXPECT_EQ(driver->GetElmMinorVersion(), 4);
    EXPECT_FALSE(driver->IsReadyOrNotDevice());
    // Identified from ATI alone; the line settings are not checked for "OK".
    std::vector<std::string> t = sim.GetTranscript();
    // Must be fatal, since t.end() - 3 on a shorter transcript would point before its start.
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(t.end() - 3, t.end()), (std::vector<std::string>{"ATE1", "ATL0", "ATI"}));
    EXPECT_TRUE(ElmLogged("ELM returned identification string: OBDKey 1.40"));
    EXPECT_TRUE(ElmLogged("Pushing new worker state: ELM_ASYNC_STATE_DETECTINTERFACE (state to return to: "
                          "ELM_ASYNC_STATE_DETECTBAUDRATE_DETECTIONSTATUS)"));
    if (GetParam() == ElmLink::kSerial) {
        // 9600 (nothing), then the adapter's 38400.
        EXPECT_EQ(ElmStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {1, 1}}));
        EXPECT_TRUE(ElmLogged("Trying 38400 baud..."));
        EXPECT_EQ(ElmSleeps(), std::vector<uint32_t>{50});
        EXPECT_EQ(ElmUserLines(), std::vector<std::string>{"Found ELM327 interface on ttyELM0!"});
        // On serial the driver tries to read an answer from a possible ready-or-not device, and
        // silence counts as no. On TCP the port type alone settles it, as the other branch checks.
        EXPECT_TRUE(ElmLogged("Elm32xAsyncWorker_IsReadyOrNotDevice_ProcessResponse() Failed to read response!\n"));
    } else {
        EXPECT_EQ(ElmStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
        EXPECT_TRUE(ElmLogged("Trying TCP data port (doesn't use a specific baud rate)..."));
        EXPECT_EQ(ElmUserLines(), std::vector<std::string>{"Found ELM327 interface on " + sim.GetTcpName() + "!"});
        EXPECT_TRUE(ElmLogged("Data port type isn't RS232, can't be a RoN device!\n"));
    }
}

// Shows the retry budget of a single command. Six garbled echoes are exactly two commands times
// three writes, so ATE1 and ATL0 both use up their writes; a seventh write would have met a
// correct echo.
TEST_P(ElmStepwiseTest, WrongEchoesFailACommandAfterThreeWrites)
{
    ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
    id.powerOnRate = 9600;
    ASSERT_NO_FATAL_FAILURE(Start(GetParam(), id));
    // Every echo of ATE1 and ATL0 comes back wrong.
    sim.InjectFault(ElmSimFault::kGarbleEcho, 6);
    ASSERT_EQ(driver->OpenConnectionEx(ALL_OBDII), kObdiiStatusSuccess);
    // Stopping as soon as the detection status is due keeps the attempts at the other rates out of
    // the transcript checked next.
    ASSERT_TRUE(StepUntilState(*driver, ELM_ASYNC_STATE_DETECTBAUDRATE_DETECTIONSTATUS));
    EXPECT_EQ(driver->AsyncContext()->lastResult, kObdiiStatusWriteError);
    std::vector<std::string> t = sim.GetTranscript();
    // A failed ATE1 does not end the detection: ATL0 is still sent. Once ATL0 has failed as well,
    // no ATI follows at this rate.
    EXPECT_EQ(t, (std::vector<std::string>{"ATE1", "ATE1", "ATE1", "ATL0", "ATL0", "ATL0"}));
    EXPECT_EQ(ElmCount(ElmLogLines(), "AsyncWorker_WriteString(): retry count exceeded"), 2);
    EXPECT_EQ(ElmCount(ElmLogLines(), "Elm32xAsyncWorker_WriteString() RetryNumber = 3"), 2);
    // The echo is compared with what was sent: ATE1 came back as @TE1, and one wrong character is
    // enough to refuse it.
    EXPECT_TRUE(ElmLogged("AsyncWorker_WriteString_ReadBackEcho(): invalid echo: @TE1\r"));
    EXPECT_TRUE(ElmLogged(GetParam() == ElmLink::kTcp ? "retrying (after 200ms of flushing...)"
                                                      : "retrying (after 50ms of flushing...)"));
    EXPECT_TRUE(ElmLogged("Failed to disable line feeds!"));
    // The other rates find nothing (on TCP there is none), and there is no
    // other port.
    EXPECT_EQ(StepWhileRunning(*driver), kObdiiStatusInterfaceNotFound);
    // One status event per attempt: a single one on TCP, and three on serial, where two more rates
    // follow the failed first one.
    EXPECT_EQ(ElmStatusEvents().size(), GetParam() == ElmLink::kTcp ? 1u : 3u);
}

// Checks the setting that ties the driver to one adapter maker. With 0 the maker is not asked for.
// With 1 the answer to AT@1 has to match enforcedMakerName, and an empty name is refused rather
// than taken as a wildcard. With 2 AT@1 is still sent, but the value is unknown, so the adapter is
// refused even though its maker would match.
TEST_F(ElmDriverTest, StepwiseEnforcementAsksForAt1OnlyWhenSet)
{
    struct Case {
        double setting;
        const char16_t* maker;
        bool at1;
        ObdiiStatusCode result;
        const char* log;
    } cases[] = {
        {0, u"OBD Solutions", false, kObdiiStatusMoreProcessingRequired, nullptr},
        {1, u"OBD Solutions", true, kObdiiStatusMoreProcessingRequired, "Enforcing ElmScan5 interface type!"},
        {1, u"Other Maker", true, kObdiiStatusInterfaceNotFound, "Not the correct ELM type!"},
        {1, u"", true, kObdiiStatusInterfaceNotFound, "Not the correct ELM type!"},
        {2, u"OBD Solutions", true, kObdiiStatusInterfaceNotFound, "Unknown ELM type to enforce!"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ObdiiElm32xSettings settings;
        settings.enforcedMakerName = c.maker;
        ObdiiElm32xSetSettings(settings);
        ElmSimIdentity id = ElmSimIdentity::ObdLink();
        id.powerOnRate = 9600;
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, id));
        SetSetting(kObdiiEnvEnforceElmInterfaceType, c.setting);
        ASSERT_EQ(driver->OpenConnectionEx(ALL_OBDII), kObdiiStatusSuccess);
        EXPECT_EQ(StepWhileRunning(*driver), c.result);
        std::vector<std::string> t = sim.GetTranscript();
        EXPECT_EQ(std::count(t.begin(), t.end(), "AT@1") > 0, c.at1);
        EXPECT_EQ(std::count(t.begin(), t.end(), "AT@2"), 0);
        if (c.log) {
            EXPECT_TRUE(ElmLogged(c.log));
        }
        EndCase();
    }
}

// The whole transcript is compared here, not just its end, because the adapter is found at the
// first rate tried. ATE1 and ATL0 appear twice: once for the detection and again after the "A",
// now followed by ATCAF1 and ATH1.
TEST_F(ElmDriverTest, StepwiseSetsUpAReadyOrNotDeviceAfterItsPause)
{
    ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
    id.powerOnRate = 9600;
    id.readyOrNot = true;
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, id));
    ASSERT_EQ(driver->OpenConnectionEx(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(StepWhileRunning(*driver), kObdiiStatusMoreProcessingRequired);
    EXPECT_TRUE(driver->IsReadyOrNotDevice());
    EXPECT_TRUE(ElmLogged("Successfully detected RoN device!!\n"));
    // The buffer-clearing "A", then the settings every connection needs.
    std::vector<std::string> t = sim.GetTranscript();
    EXPECT_EQ(t, (std::vector<std::string>{"ATE1", "ATL0", "ATI", "A", "ATE1", "ATL0", "ATCAF1", "ATH1"}));
}

// A reply longer than any command's is refused by the stepwise wait as by
// the blocking one, and nothing reads on into a port that keeps talking.
TEST_F(ElmDriverTest, StepwiseRepliesAreCappedAsBlockingOnesAre)
{
    ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
    id.powerOnRate = 9600;
    // The reply still begins with a valid identity and only its length is wrong. A driver that cut
    // the reply short instead of refusing it would identify the adapter and fail the checks below.
    id.ati += std::string(250, '=');
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, id));
    ASSERT_EQ(driver->OpenConnectionEx(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(StepWhileRunning(*driver), kObdiiStatusInterfaceNotFound);
    EXPECT_TRUE(ElmLogged("AsyncWorker_WaitForPrompt(): reply too long\n"));
    EXPECT_TRUE(ElmLogged("Failed to get ELM type!"));
    EXPECT_FALSE(ElmLogged("ELM returned identification string: ELM327 v1.5"));
    EndCase();

    // The blocking detection refuses the same adapter.
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, id));
    SetSetting(kObdiiEnvDesiredBaudRate, 0);
    EXPECT_NE(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetElmType(), 0u);
}

// Looks into the worker's stack of states. Index 0 is the current state and the entries behind it
// are the states to return to, so the test can force a state by writing to the array.
TEST_F(ElmDriverTest, StepwiseStateStackRules)
{
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial));
    // Nothing to continue before the first OpenConnectionEx.
    EXPECT_EQ(driver->ContinueOpenConnectionEx(), kObdiiStatusInterfaceNotConnected);

    ScriptLines().clear();
    ObdiiSetScriptPrintCallback(RecordScriptLine);
    ObdiiSetScriptPrintEnabled(true);
    ASSERT_EQ(driver->OpenConnectionEx(ALL_OBDII), kObdiiStatusSuccess);
    driver->ContinueOpenConnectionEx();
    driver->ContinueOpenConnectionEx();  // DETECTBAUDRATE
    driver->ContinueOpenConnectionEx();  // TRYNEXTBAUDRATE pushes DETECTINTERFACE
    driver->ContinueOpenConnectionEx();
    ObdiiSetScriptPrintEnabled(false);
    ObdiiSetScriptPrintCallback(nullptr);
    // Guards the iterator arithmetic below, which takes two lines from the front and three from
    // the back.
    ASSERT_GE(ScriptLines().size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ScriptLines().begin(), ScriptLines().begin() + 2),
              (std::vector<std::string>{"ELM Async Connection Worker State Call Stack:", "0: ELM_ASYNC_STATE_INITIALIZE"}));
    // The last dump shows a push: DETECTINTERFACE is on top, and under it lies
    // DETECTBAUDRATE_DETECTIONSTATUS, to which the worker returns when the detection is over.
    // TRYNEXTBAUDRATE itself is no longer on the stack.
    EXPECT_EQ(std::vector<std::string>(ScriptLines().end() - 3, ScriptLines().end()),
              (std::vector<std::string>{"ELM Async Connection Worker State Call Stack:",
                                        "0: ELM_ASYNC_STATE_DETECTINTERFACE",
                                        "1: ELM_ASYNC_STATE_DETECTBAUDRATE_DETECTIONSTATUS"}));

    // Popping the last state leaves state 0, which is invalid; so is any
    // number past the table.
    PArrayUint32& stack = driver->AsyncContext()->stateStack;
    // The reference is to the driver's own array, so the test itself sets up the situation here: a
    // finished command with no state to go back to.
    stack.RemoveAll();
    stack.Add(ELM_ASYNC_STATE_ELMCOMMAND_RECEIVED);
    EXPECT_EQ(driver->ContinueOpenConnectionEx(), kObdiiStatusEstablishingConnection);
    EXPECT_TRUE(ElmLogged("Popping back to an invalid state!!!"));
    EXPECT_TRUE(ElmLogged("CurrentState: ELM_ASYNC_STATE_ELMCOMMAND_RECEIVED RestoredState: ELM_ASYNC_STATE_NONE"));
    // The bad pop shows in two parts: the step that pops only logs it and still reports progress,
    // and the next step, which finds state 0, returns kObdiiStatusInvalidState.
    EXPECT_EQ(driver->ContinueOpenConnectionEx(), kObdiiStatusInvalidState);
    EXPECT_EQ(driver->GetOpenConnectionExStatus(), kObdiiStatusInvalidState);
    *stack.GetAt(0) = 99;
    EXPECT_EQ(driver->ContinueOpenConnectionEx(), kObdiiStatusInvalidState);
    EXPECT_EQ(PString(ObdiiInterfaceElm32x::Elm32xGetAsyncStateName(99)), u"UNKNOWN ELM CONNECTION STATE!!!");
    EXPECT_EQ(PString(ObdiiInterfaceElm32x::Elm32xGetAsyncStateName(ELM_ASYNC_STATE_WAITFORPROMPT)),
              u"ELM_ASYNC_STATE_WAITFORPROMPT");

    // A new start discards the old run.
    ASSERT_EQ(driver->OpenConnectionEx(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetOpenConnectionExStatus(), kObdiiStatusEstablishingConnection);
    // No step has been taken yet, so this is exactly what OpenConnectionEx leaves: one entry,
    // INITIALIZE, with the 99 from before gone.
    EXPECT_EQ(driver->AsyncState(), ELM_ASYNC_STATE_INITIALIZE);
    EXPECT_EQ(driver->AsyncContext()->stateStack.GetCount(), 1u);
}

// ---------------------------------------------------------------------------
// Searches

using ElmStepwiseSearchTest = ElmSearchTest;

// With no port given, the search goes through the listed serial ports first and then three Wi-Fi
// entries, each shown under a name of its own. The blocking search shows its Wi-Fi step under the
// single name WiFi/WLAN instead.
TEST_F(ElmStepwiseSearchTest, SpecialPortsFollowTheSerialPortsUnderTheirShownNames)
{
    Folders().AddDanglingPort("COM3");
    StartWithoutPort();
    ASSERT_EQ(driver->OpenConnectionEx(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(StepWhileRunning(*driver), kObdiiStatusInterfaceNotFound);
    EXPECT_EQ(driver->GetOpenConnectionExStatus(), kObdiiStatusInterfaceNotFound);
    EXPECT_EQ(driver->AsyncState(), ELM_ASYNC_STATE_DONE);
    EXPECT_EQ(driver->ContinueOpenConnectionEx(), kObdiiStatusInterfaceNotFound);  // DONE stays
    EXPECT_EQ(ElmUserLines(), (std::vector<std::string>{
                                  "Searching for ELM327 interface...",
                                  "Checking COM3...",
                                  "ELM327 interface not found on COM3!",
                                  "Checking WiFi...",
                                  "ELM327 interface not found on WiFi!",
                                  "Checking W-LAN...",
                                  "ELM327 interface not found on W-LAN!",
                                  "Checking WLAN...",
                                  "ELM327 interface not found on WLAN!",
                              }));
    EXPECT_TRUE(ElmLogged("No more data ports left to try!"));
    EXPECT_EQ(driver->GetDataPort(), nullptr);
}

TEST_F(ElmStepwiseSearchTest, FindsTheAdapterOnASilentPortsNeighbourAndOnASpecialPort)
{
    // The silent port comes first in the search order, so the live one is reached only after the
    // driver has given up on ttyS0 and moved on.
    AddSerialPort("ttyS0");  // nobody answers
    PtyPair& live = AddSerialPort("ttyS1");
    ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
    id.powerOnRate = 115200;
    sim.SetIdentity(id);
    ASSERT_TRUE(sim.ServePty(&live));
    StartWithoutPort();
    ASSERT_EQ(driver->OpenConnectionEx(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(StepWhileRunning(*driver), kObdiiStatusMoreProcessingRequired);
    EXPECT_EQ(PString(driver->GetDataPort()->GetName()), u"ttyS1");
    EXPECT_EQ(ElmUserLines(), (std::vector<std::string>{"Searching for ELM327 interface...", "Checking ttyS0...",
                                                        "ELM327 interface not found on ttyS0!", "Checking ttyS1...",
                                                        "Found ELM327 interface on ttyS1!"}));
    EXPECT_TRUE(ElmLogged("Failed to detect ELM interface on ttyS0!"));
    driver.reset();
    sim.Stop();

    // The Wi-Fi adapter of the ElmCanIIWLAN endpoint, reached by a connect
    // polled step by step.
    search->RemoveSerialPorts();
    ASSERT_TRUE(sim.ServeTcp());
    PointWifiEndpoint(kElmWifiElmCanIIWlan, sim.GetTcpPort());
    StartWithoutPort();
    // Drops the user lines of the serial part, so that the checks below see this search alone.
    ElmUserLines().clear();
    ASSERT_EQ(driver->OpenConnectionEx(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(StepWhileRunning(*driver), kObdiiStatusMoreProcessingRequired);
    EXPECT_EQ(driver->GetDataPort()->GetPortType(), PDATAPORT_TYPE_TCP);
    EXPECT_FALSE(driver->IsConnectedThroughPlxKiwiWifi());
    std::vector<std::string> user = ElmUserLines();
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(user.back(), "Found ELM327 interface on W-LAN!");
    // W-LAN comes after WiFi in the search, so finding the adapter there implies one failed WiFi
    // attempt before it.
    EXPECT_EQ(ElmCount(user, "ELM327 interface not found on WiFi!"), 1);
}

}  // namespace
