// The facade's data logging, the worker step, and the rule that script work
// stays on the thread that owns the engines.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internalapitestkit.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiiplugin.h"
#include "obdii/obdiiscanmode.h"
#include "sim/obdii/fakeobdiiauxinput.h"

namespace apitest {
namespace {

using Status = std::pair<int32_t, int32_t>;
using StatusList = std::vector<Status>;

// Builds the id list that LoggingStart takes, in the order and spelling given; duplicates are
// kept, since some tests rely on them.
PArrayString Ids(std::initializer_list<const char16_t*> ids)
{
    PArrayString list;
    for (const char16_t* id : ids)
        list.Add(id);
    return list;
}

// Reads the ids in scan order until GetPidAt answers null. A null scan gives an empty list, so a
// comparison fails cleanly instead of crashing.
std::vector<std::string> ScanIds(ObdiiScanMode* scan)
{
    std::vector<std::string> ids;
    for (uint32_t i = 0; scan && scan->GetPidAt(i); ++i)
        ids.push_back(Utf8(scan->GetPidAt(i)->GetUniqueId()));
    return ids;
}

// A calculated parameter that requires another (or nothing).
PidScriptListItem Requiring(const char16_t* id, const char* required, int32_t order)
{
    // The script has up to two parts. With a required id of CALC.C it starts with a
    // GetRequiredPids function that adds CALC.C; with null that function is left out. The body
    // sets its value just when ExecutionMode is 0.
    std::string source;
    if (required)
        source = std::string("function GetRequiredPids() { Obdii.AddRequiredPid('") + required + "'); }\n";
    source += "if (Obdii.ExecutionMode == 0) { Obdii.PidValue.English = 1; Obdii.PidValue.Metric = 1; }\n";
    PidScriptListItem item;
    item.UniqueId = id;
    item.Name = id;
    item.ExecutionOrder = order;
    item.Script = Utf8ToWideString(source.c_str());
    return item;
}

// Plug-in entry points answering what the test sets.
int32_t g_PluginStartAnswers[2] = {0, 0};
// The answers are globals because the entry points are plain function pointers and cannot capture
// anything. They keep their values between tests, so a test that depends on one sets it first.
int32_t g_PluginWorkerAnswer = 0;
// There are two start functions because the call does not say which plug-in it is for; each one
// has its own slot in the answers.
int32_t PluginStart0(uint32_t, char**) { return g_PluginStartAnswers[0]; }
int32_t PluginStart1(uint32_t, char**) { return g_PluginStartAnswers[1]; }
int32_t PluginOk() { return 0; }
int32_t PluginWorker() { return g_PluginWorkerAnswer; }
const char* PluginError() { return "busy"; }

// Each test starts with the parameters loaded and the connection open, and with no validation run.
// Tests that need the closed state close the connection themselves.
class InternalApiLoggingTest : public InternalApiTest {
protected:
    void SetUp() override
    {
        InternalApiTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so without this check the
        // code below would run on a fixture that is not set up.
        if (IsSkipped())
            return;
        // Parameters scan without a validation first.
        ASSERT_EQ(api->EnvironmentSetNumber(kObdiiEnvLoggingWithoutValidation, 1), kObdiiStatusSuccess);
        ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
        ASSERT_EQ(Connect(), kObdiiStatusSuccess);
    }

    // The raw pointer is handed to the instance and nothing here deletes it. The test uses the
    // returned pointer to change answers and count calls, which is valid while the instance keeps
    // the aux input.
    FakeObdiiAuxInput* AddAuxInput(ObdiiStatusCode startAnswer = kObdiiStatusSuccess)
    {
        auto* aux = new FakeObdiiAuxInput(&Instance(), kObdiiAuxInputAem);
        aux->SetResult(FakeAuxCall::LoggingStart, startAnswer);
        Instance().AddAuxInput(aux);
        return aux;
    }

    // The plug-ins differ in their start function alone. All of them share one worker answer, and
    // the other calls succeed.
    void AddPlugin(int32_t (*start)(uint32_t, char**))
    {
        auto* plugin = new ObdiiPlugin();
        ObdiiPluginEntryPoints entry;
        entry.Plugin_GetLastError = PluginError;
        entry.Plugin_OpenConnection = PluginOk;
        entry.Plugin_CloseConnection = PluginOk;
        entry.Plugin_Worker = PluginWorker;
        entry.Plugin_LoggingStart = start;
        entry.Plugin_LoggingStop = PluginOk;
        plugin->SetEntryPoints(entry);
        // The tests that start logging with plug-ins request this same id.
        plugin->GetPidIds().Add(u"SAE.RPM");
        Instance().GetPluginList().Add(plugin);
    }
};

TEST_F(InternalApiLoggingTest, RequiredParametersArePulledInTransitively)
{
    ASSERT_EQ(api->ParameterAddPidScript(Requiring(u"CALC.C", nullptr, 1)), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterAddPidScript(Requiring(u"CALC.B", "CALC.C", 2)), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterAddPidScript(Requiring(u"CALC.A", "CALC.B", 3)), kObdiiStatusSuccess);
    // The two values differ in their third argument: "run" has 0 and "trip" has 1. That argument
    // decides which of them survives the reset further down.
    ObdiiPid* a = Instance().GetPidList()->FindById(u"CALC.A");
    a->SetDataValueInt(u"run", 1, 0, u"");
    a->SetDataValueInt(u"trip", 1, 1, u"");
    trace.Clear();

    // Just CALC.A is requested. It brings in CALC.B, and CALC.B, itself added automatically,
    // brings in CALC.C, so added parameters are searched for requirements as well.
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"CALC.A"}), true), kObdiiStatusSuccess);
    EXPECT_EQ(CountLogged("Automatically data logging PID CALC.B which is required by PID CALC.A."), 1u);
    EXPECT_EQ(CountLogged("Automatically data logging PID CALC.C which is required by PID CALC.B."), 1u);
    // The added ids follow in the order they were found. The execution orders 3, 2 and 1 do not
    // rearrange this list.
    EXPECT_EQ(ScanIds(Instance().GetScanMode()), (std::vector<std::string>{"CALC.A", "CALC.B", "CALC.C"}));
    // The reset flag clears the per-run values only.
    EXPECT_FALSE(a->IsDataValueSet(u"run"));
    EXPECT_TRUE(a->IsDataValueSet(u"trip"));
    ASSERT_EQ(api->LoggingStop(), kObdiiStatusSuccess);

    // What the request holds already, in whatever case, is not added again.
    trace.Clear();
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"CALC.A", u"CALC.B", u"calc.c"}), false),
              kObdiiStatusSuccess);
    // The requested "calc.c" satisfies the requirement for CALC.C, so the comparison ignores case
    // here too.
    EXPECT_EQ(CountLogged("Automatically data logging PID CALC.B which is required by PID CALC.A."), 0u);
    EXPECT_EQ(CountLogged("Automatically data logging PID CALC.C which is required by PID CALC.B."), 0u);
    EXPECT_TRUE(a->IsDataValueSet(u"trip"));
}

TEST_F(InternalApiLoggingTest, StartRefusals)
{
    TestApi bare;
    EXPECT_EQ(bare.LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.RPM"}), false), kObdiiStatusNoVehicleSelected);
    // No scan mode has this number. The refusal leaves logging off and the logging time at 0.
    EXPECT_EQ(api->LoggingStart(7, Ids({u"SAE.RPM"}), false), kObdiiStatusUnsupportedScanMode);
    EXPECT_FALSE(api->LoggingIsStarted());
    EXPECT_EQ(api->LoggingGetCurrentTime(), 0u);

    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.RPM"}), false), kObdiiStatusSuccess);
    ObdiiScanMode* running = Instance().GetScanMode();
    // A time that is easy to recognise: a refused start that reset the clock before noticing the
    // running scan would lose it.
    api->LoggingSetCurrentTime(123456);
    EXPECT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.VSS"}), false),
              kObdiiStatusLoggingAlreadyStarted);
    // The same scan object with the same list is still there, so the refused start neither
    // replaced it nor added SAE.VSS to it.
    EXPECT_EQ(Instance().GetScanMode(), running);
    EXPECT_EQ(ScanIds(running), (std::vector<std::string>{"SAE.RPM"}));
    EXPECT_EQ(api->LoggingGetCurrentTime(), 123456u);

    // The running scan has to be stopped first; otherwise the last start would be refused for that
    // reason and not for the missing adapter.
    EXPECT_EQ(api->LoggingStop(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    EXPECT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.RPM"}), false),
              kObdiiStatusInterfaceNotConnected);
}

TEST_F(InternalApiLoggingTest, FailedStartUndoesOnlyTheScan)
{
    // Nothing to scan.
    EXPECT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.NONE"}), false), kObdiiStatusPidListEmpty);
    EXPECT_FALSE(api->LoggingIsStarted());

    // The second aux input refuses: the first stays started.
    FakeObdiiAuxInput* first = AddAuxInput();
    FakeObdiiAuxInput* second = AddAuxInput(kObdiiStatusAuxInputNotConnected);
    EXPECT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.RPM"}), false),
              kObdiiStatusAuxInputNotConnected);
    EXPECT_FALSE(api->LoggingIsStarted());
    EXPECT_EQ(first->GetCallCount(FakeAuxCall::LoggingStart), 1);
    // A failed start does not roll back the aux inputs it has already started. Code that relies on
    // them being idle afterwards has to stop them itself.
    EXPECT_EQ(first->GetCallCount(FakeAuxCall::LoggingStop), 0);
    // The second aux input accepts from now on, so that the next start gets as far as the adapter.
    second->SetResult(FakeAuxCall::LoggingStart, kObdiiStatusSuccess);

    // An adapter that logs by itself refuses.
    Fake().SetMessageInterface(false);
    Fake().SetResult(FakeObdiiCall::LoggingStart, kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.RPM"}), false),
              kObdiiStatusInterfaceCommFailure);
    EXPECT_FALSE(api->LoggingIsStarted());

    Fake().SetResult(FakeObdiiCall::LoggingStart, kObdiiStatusSuccess);
    Fake().SetResult(FakeObdiiCall::LoggingStop, kObdiiStatusNoResponse);
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.RPM", u"sae.rpm"}), false), kObdiiStatusSuccess);
    // Two spellings of one id reach the adapter as a single parameter.
    EXPECT_EQ(Fake().GetLoggedPidIds().GetCount(), 1u);
    // The stop answers with the last of its parts: here the adapter.
    EXPECT_EQ(api->LoggingStop(), kObdiiStatusNoResponse);
    // The count covers the whole test. The start refused by the adapter left this aux input
    // running, and the one stop comes from LoggingStop.
    EXPECT_EQ(second->GetCallCount(FakeAuxCall::LoggingStop), 1);
}

TEST_F(InternalApiLoggingTest, LastPluginAnswersAndNeverStopsLogging)
{
    // The first plug-in fails and the second succeeds: the start returns success, so an earlier
    // failure is covered by a later good answer.
    g_PluginStartAnswers[0] = 5;
    g_PluginStartAnswers[1] = 0;
    AddPlugin(PluginStart0);
    AddPlugin(PluginStart1);
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.RPM"}), false), kObdiiStatusSuccess);
    ASSERT_EQ(api->LoggingStop(), kObdiiStatusSuccess);

    g_PluginStartAnswers[0] = 0;
    // The other way round the failure is returned, yet logging runs. A caller must not take this
    // status to mean that nothing was started.
    g_PluginStartAnswers[1] = 5;
    EXPECT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.RPM"}), false), kObdiiStatusPluginCallFailed);
    EXPECT_TRUE(api->LoggingIsStarted());
}

TEST_F(InternalApiLoggingTest, WorkerWithoutAnAdapterAnswersForItsOtherParts)
{
    ASSERT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    // With no adapter, aux input or plug-in there is nothing to do, and that counts as success.
    EXPECT_EQ(api->ObdiiWorker(), kObdiiStatusSuccess);

    FakeObdiiAuxInput* aux = AddAuxInput();
    EXPECT_EQ(api->ObdiiWorker(), kObdiiStatusSuccess);
    // Any answer from an aux input other than success comes out of the worker as the general
    // kObdiiStatusError; the particular status is not passed on.
    aux->SetResult(FakeAuxCall::Worker, kObdiiStatusMoreProcessingRequired);
    EXPECT_EQ(api->ObdiiWorker(), kObdiiStatusError);
    // Two calls, because the first worker step ran before the aux input was added.
    EXPECT_EQ(aux->GetCallCount(FakeAuxCall::Worker), 2);
    // Set back to success so that the next error can come from the plug-in alone.
    aux->SetResult(FakeAuxCall::Worker, kObdiiStatusSuccess);

    AddPlugin(PluginStart0);
    g_PluginWorkerAnswer = 3;
    EXPECT_EQ(api->ObdiiWorker(), kObdiiStatusError);
    // With the plug-in content again the worker succeeds, so an error is not carried into the next
    // step. It also puts the shared global back.
    g_PluginWorkerAnswer = 0;
    EXPECT_EQ(api->ObdiiWorker(), kObdiiStatusSuccess);
}

TEST_F(InternalApiLoggingTest, LostConnectionIsReestablishedWithConsent)
{
    // The adapter itself is silent too; the vehicle comes back while the
    // client is asked.
    FakeObdiiInterface& fake = Fake();
    // Because the adapter does not answer its own ping either, the loss is reported as {7, 4} and
    // not as the {7, 5} of the session test.
    fake.SetResult(FakeObdiiCall::PingInterface, kObdiiStatusNoResponse);
    recorder.reconnect = 1;
    recorder.connection.clear();
    // Runs while the client is being asked, so requests go through again by the time the link is
    // set up anew.
    recorder.onLost = [&fake] { fake.SetRefuseSends(false); };

    // One missed ping: requests are refused, the clock moves on until a ping is due, and the
    // worker runs. The refusal is set each time because onLost lifts it.
    auto missPing = [&] {
        fake.SetRefuseSends(true);
        FakeObdiiClock::Advance(5000);
        return api->ObdiiWorker();
    };
    EXPECT_EQ(missPing(), kObdiiStatusError);
    EXPECT_EQ(missPing(), kObdiiStatusError);
    EXPECT_TRUE(recorder.connection.empty());
    // The third step reconnects and still returns an error, since its ping did fail.
    EXPECT_EQ(missPing(), kObdiiStatusError);
    EXPECT_TRUE(Logged("ObdiiInternalAPI::ObdiiWorker() VEHICLE CONNECTION HAS BEEN LOST! RECONNECTING..."));
    EXPECT_EQ(recorder.connection, (StatusList{{7, 4}, {7, 3}}));
    // The link was set up anew on the same driver object, which is why the reference taken at the
    // start can still be used.
    EXPECT_EQ(fake.GetCallCount(FakeObdiiCall::ReEstablish), 1);
    EXPECT_TRUE(api->ConnectionIsOpen());

    // The count stays: one more miss asks again at once.
    EXPECT_EQ(missPing(), kObdiiStatusError);
    // The fourth miss added a second pair of loss and reconnect to the first two entries.
    EXPECT_EQ(recorder.connection.size(), 4u);
    EXPECT_TRUE(Logged("ObdiiInternalAPI::ObdiiWorker() Ping failed! Ping fail count = 4"));

    // A good ping clears it.
    EXPECT_EQ(api->ObdiiWorker(), kObdiiStatusSuccess);
    EXPECT_EQ(missPing(), kObdiiStatusError);
    EXPECT_TRUE(Logged("ObdiiInternalAPI::ObdiiWorker() Ping failed! Ping fail count = 1"));
    // The count is back at 1, below the three that ask the client, so no status was added.
    EXPECT_EQ(recorder.connection.size(), 4u);
}

// Global because the print callback is a plain function with no user data to carry a destination.
std::vector<std::string> g_ScanTrace;

void RecordScanTrace(const PChar* text)
{
    g_ScanTrace.push_back(Utf8(PString(text)));
}

// The link to the vehicle set up anew while the request for the next
// parameter was on its way: its reply is lost with the old link, so the
// request goes out again at that parameter's turn instead of timing out.
TEST_F(InternalApiLoggingTest, ARequestSentAheadGoesOutAgainAfterTheLinkWasReestablished)
{
    FakeObdiiInterface& fake = Fake();
    fake.SetResult(FakeObdiiCall::PingInterface, kObdiiStatusNoResponse);
    // Lines from an earlier run in the same process would otherwise satisfy or spoil the checks at
    // the end.
    g_ScanTrace.clear();
    ObdiiSetScriptPrintCallback(RecordScanTrace);
    ObdiiSetScriptPrintEnabled(true);
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"SAE.RPM", u"SAE.VSS"}), false), kObdiiStatusSuccess);
    ObdiiScanMode* scan = Instance().GetScanMode();
    ASSERT_TRUE(scan);
    // Up to the moment SAE.RPM's reply is in and SAE.VSS's request went out
    // ahead of its turn.
    auto vssSent = [&] {
        // Counts the requests sent so far whose first two bytes are 01 0D, the mode and number of
        // SAE.VSS. The total covers the whole test and is not reset by the lost link.
        size_t sent = 0;
        for (const auto& send : fake.GetSends())
            sent += send.message.GetDataByte(0) == 0x01 && send.message.GetDataByte(1) == 0x0D ? 1 : 0;
        return sent;
    };
    // Drives the scan alone, without the facade's worker, so no ping comes in between. The limit
    // of 100 steps turns a request that never goes out into a failed check instead of an endless
    // loop.
    for (int step = 0; step < 100 && vssSent() == 0; ++step)
        scan->Worker();
    ASSERT_EQ(vssSent(), 1u);
    // Together with the single request above this fixes the starting point: SAE.RPM is being
    // scaled while the reply to SAE.VSS is still outstanding.
    ASSERT_EQ(scan->GetState(), ScanModeState_Scaling);

    // The vehicle stops answering; asked, the client wants the link back,
    // and setting it up anew drops what was on its way.
    recorder.reconnect = 1;
    bool lost = false;
    recorder.onLost = [&] {
        lost = true;
        // Throws away the reply that was waiting. If it stayed, the scan could read it after the
        // reconnect and the request would not have to be repeated.
        fake.ClearPending();
        fake.SetRefuseSends(false);
    };
    // Ends as soon as the client has been asked. One more round would refuse requests again after
    // onLost had allowed them.
    for (int miss = 0; miss < 3 && !lost; ++miss) {
        fake.SetRefuseSends(true);
        FakeObdiiClock::Advance(5000);
        api->ObdiiWorker();
    }
    ASSERT_TRUE(lost);
    EXPECT_EQ(fake.GetCallCount(FakeObdiiCall::ReEstablish), 1);
    // Drops the events from before the loss, so the first value counted below is one that arrived
    // over the new link.
    recorder.scan.clear();
    ASSERT_TRUE(RunUntilValues(1));
    const std::vector<ScanEvent> values = TakeValues();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].id, "SAE.VSS");
    // One request before the loss and one after it.
    EXPECT_EQ(vssSent(), 2u);
    // The printing is global, so it is switched off before the callback is taken away and before
    // other tests run.
    ObdiiSetScriptPrintEnabled(false);
    ObdiiSetScriptPrintCallback(nullptr);
    auto traced = [](const std::string& line) {
        return std::find(g_ScanTrace.begin(), g_ScanTrace.end(), line) != g_ScanTrace.end();
    };
    EXPECT_TRUE(traced("SAE.VSS: The request sent ahead is lost with the link."));
    // A timeout would also have led to a later request in the end, so its absence is what shows
    // that the loss was recognised at once.
    EXPECT_FALSE(traced("SAE.VSS: PostScan has timed out."));
}

// A client may close the connection, or open a new one, from inside the
// lost-connection callback and still answer "reconnect": the worker must
// not touch the adapter it asked about, which is gone by then.
TEST_F(InternalApiLoggingTest, AClientClosingOrReopeningInTheLostCallbackLeavesNoDanglingAdapter)
{
    for (bool reopen : {false, true}) {
        SCOPED_TRACE(reopen ? "reopened" : "closed");
        // SetUp left a connection open for the first round. That round closes it, so the second
        // one needs a new one.
        if (!api->ConnectionIsOpen()) {
            ASSERT_EQ(Connect(), kObdiiStatusSuccess);
        }
        Fake().SetResult(FakeObdiiCall::PingInterface, kObdiiStatusNoResponse);
        recorder.reconnect = 1;
        bool asked = false;
        recorder.onLost = [&] {
            // Lets the callback act once. Being asked again must not close or reopen a second
            // time.
            if (asked)
                return;
            asked = true;
            if (reopen) {
                EXPECT_EQ(Connect(), kObdiiStatusSuccess);
            } else {
                api->ConnectionClose();
            }
        };
        // Stops once the client was asked. In the closing round there is no adapter left after
        // that for Fake() to return.
        for (int miss = 0; miss < 3 && !asked; ++miss) {
            // Fetched anew on each round instead of kept in a reference, since the adapter can be
            // replaced while the worker runs.
            Fake().SetRefuseSends(true);
            FakeObdiiClock::Advance(5000);
            api->ObdiiWorker();
        }
        EXPECT_TRUE(asked);
        // The callback refers to variables of this loop round, so it must not outlive them.
        recorder.onLost = nullptr;
        EXPECT_EQ(api->ConnectionIsOpen(), reopen);
        // The new adapter (a fresh fake) is the one asked to re-establish.
        if (reopen) {
            EXPECT_EQ(Fake().GetCallCount(FakeObdiiCall::ReEstablish), 1);
        }
    }
}

//------------------------------------------------------------------------------
// Threads

TEST_F(InternalApiLoggingTest, ScriptWorkElsewhereIsRefused)
{
    // Gives the refused removal something it could have removed; the count taken next would show
    // it.
    ASSERT_EQ(api->ParameterAddPidScript(Requiring(u"CALC.A", nullptr, 1)), kObdiiStatusSuccess);
    const uint32_t count = api->ParameterGetCount();
    trace.Clear();
    // The other thread fills the list and this one reads it after the join, so no lock is needed.
    std::vector<ObdiiStatusCode> answers;
    std::thread other([&] {
        answers.push_back(api->Initialize(u"EN"));
        answers.push_back(api->ParameterLoadSet());
        answers.push_back(api->ParameterLoadAuxDevicePids(u"AEM"));
        answers.push_back(api->ParameterLoadCalcPids(u"Drivalto"));
        answers.push_back(api->ParameterLoadBuiltInPids());
        answers.push_back(api->ParameterAddPidScript(Requiring(u"CALC.B", nullptr, 2)));
        answers.push_back(api->ParameterRemovePidScripts());
        answers.push_back(api->ParameterValidate(kObdiiValidationNormal, 0));
        answers.push_back(api->LoggingStart(kObdiiScanModeSinglePid, Ids({u"CALC.A"}), false));
        answers.push_back(api->ObdiiWorker());
        // What touches no script works anywhere.
        answers.push_back(api->DtcClear() == kObdiiStatusNoResponse ? kObdiiStatusSuccess : kObdiiStatusError);
    });
    other.join();
    ASSERT_EQ(answers.size(), 11u);
    // The first ten answers are the calls that involve scripts; the index is printed to tell which
    // one was let through.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(answers[i], kObdiiStatusInvalidState) << i;
    EXPECT_EQ(answers[10], kObdiiStatusSuccess);
    // An unchanged count shows that the refused loads, the addition and the removal had no effect,
    // beyond returning an error.
    EXPECT_EQ(api->ParameterGetCount(), count);
    EXPECT_FALSE(api->LoggingIsStarted());
    EXPECT_TRUE(Logged("ERROR: ObdiiInternalAPI::ParameterLoadSet() must run on the thread that initialized the "
                       "OBD-II stack!\n"));
    EXPECT_TRUE(Logged("ERROR: ObdiiInternalAPI::ObdiiWorker() must run on the thread that initialized the "
                       "OBD-II stack!\n"));
}

TEST_F(InternalApiLoggingTest, DestroyedElsewhereLeavesTheEngines)
{
    // A facade with its own engines on another thread, parameters with
    // compiled scripts included, destroyed here. What it leaves stays until
    // the process exits, so the check runs in a process of its own that ends
    // without the leak check counting it.
    auto destroyElsewhere = [this] {
        // Declared outside the thread, so the facade outlives the thread that creates and
        // initializes it.
        std::unique_ptr<TestApi> elsewhere;
        std::thread owner([&] {
            elsewhere.reset(new TestApi());
            // A failure here is not reported at once; it shows as a missing parameter in the
            // "compiled" check below.
            if (elsewhere->Initialize(u"EN") != kObdiiStatusSuccess)
                return;
            elsewhere->VehicleSelect(u"Y", u"M", u"M", u"T", u"KEY", 0);
            elsewhere->ParameterAddPidScript(Requiring(u"CALC.A", nullptr, 1));
        });
        owner.join();
        // Exactly one parameter proves that the owner thread got through all its steps, so the
        // destruction has script work to leave behind.
        const bool compiled = elsewhere && elsewhere->ParameterGetCount() == 1;
        trace.Clear();
        // This runs on the test's thread and not on the one that initialized the facade, which is
        // the case under test.
        elsewhere.reset();
        const bool left = Logged("WARNING: ObdiiInternalAPI destroyed away from the thread that initialized it; its "
                                 "script engines are left until the program exits.\n");
        // This thread's engines are untouched.
        const bool here = api->ParameterAddPidScript(Requiring(u"CALC.HERE", nullptr, 1)) == kObdiiStatusSuccess;
        // The parent process sees just an exit code, so the three results are printed to show
        // which one failed.
        if (!(compiled && left && here))
            std::fprintf(stderr, "compiled %d, left %d, here %d\n", compiled, left, here);
        // _exit ends the process without running exit handlers or destructors of static objects.
        _exit(compiled && left && here ? 0 : 1);
    };
    // In this style the child process starts the test binary afresh and runs up to this statement,
    // instead of going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(destroyElsewhere(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace apitest
