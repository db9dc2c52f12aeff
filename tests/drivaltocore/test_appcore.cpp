/*
 * Exercises the application core against real collaborators: a controller, a vehicle database in a
 * scratch folder, the OBD-II facade on a worker thread, and simulated adapters on TCP or
 * pseudo-terminal ports. The test thread plays the UI thread, so console lines and alerts reach
 * the collecting vectors once its run loop has been served. Work on the facade goes to the worker
 * through one fixture helper that keeps the UI loop running while it waits. A core subclass
 * records load, validate and restart requests and can replace the first two by stubs. Tests that
 * need the OBD-II database are built only when its path is defined.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appidentity.h"
#include "core/runlooptasks.h"
#include "core/workerthread.h"
#include "coretesthelpers.h"
#include "fleetdb/fleetfixtures.h"
#include "foundation/filetesthelpers.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/platform/psystemfolders.h"
#include "foundation/ptime.h"
#include "logfile/logtesthelpers.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinternalapi.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiscanmode.h"
#include "obdii/obdiivehicleselection.h"
#include "sim/aemuegosimulator.h"
#include "sim/elmsimulator.h"
#include "sim/obdii/fakepassthru.h"
#include "sim/ptypair.h"

namespace {

using filetest::P;

// One alert as the window hook received it, already converted to UTF-8 so that tests compare
// ordinary strings. The kind carries one of the APP_ALERT_ values.
struct SeenAlert {
    std::string caption;
    std::string message;
    uint32_t kind;
};

// The facade with its session in view.
class ViewedObdii : public ObdiiInternalAPI {
public:
    using ObdiiInternalAPI::GetInstance;
};

// The real core; what later pieces build (parameter set, validation, the
// scan's restart) is recorded instead.
class ProbeCore : public AppCore {
public:
    // The call is recorded before the choice, so stubbed and real runs leave the same entry. With
    // the stub the returned code is loadResult, which lets a test feed in a failure such as 311
    // and watch whether the selection still goes on to validation.
    uint32_t LoadPidSet() override
    {
        Record("LoadPidSet");
        return realPidSet ? AppCore::LoadPidSet() : loadResult.load();
    }
    // The stub answers 0 without running the real validation, so it marks no system as validated.
    // A vehicle that was not validated therefore stays that way, and its next selection on an open
    // connection asks for validation again.
    uint32_t ValidatePids() override
    {
        Record("ValidatePids");
        return realPidSet ? AppCore::ValidatePids() : 0;
    }
    // Answer of the stubbed LoadPidSet, without effect while realPidSet is on. Atomic because the
    // test thread sets it and the worker thread reads it.
    std::atomic<uint32_t> loadResult{0};
    // The parameter set's own operations instead of the records.
    std::atomic<bool> realPidSet{false};
    // Logging-state requests recorded only, so a scan the test started stays.
    std::atomic<bool> holdLoggingState{false};
    // Requests that pass through to the real core leave no record, so the exact call lists
    // compared elsewhere contain no logging entries. Only a held request is noted, and it then has
    // no other effect.
    void LoggingSetState(uint32_t state) override
    {
        if (holdLoggingState) {
            Record("LoggingSetState(" + std::to_string(state) + ")");
            return;
        }
        AppCore::LoggingSetState(state);
    }
    // Recorded in every case, even with realPidSet on, and never handed to the real core. The flag
    // is kept in the text, so "RestartScanning(keep)" in a call list proves that true was passed.
    void RestartScanning(bool keep) override { Record(keep ? "RestartScanning(keep)" : "RestartScanning"); }

    // Hands out a copy taken under the lock, since the worker thread may append an entry while the
    // test thread is still comparing.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_CallMutex);
        return m_Calls;
    }
    // Needs a live facade, and the cast relies on CreateObdii below having supplied a ViewedObdii.
    // The selection belongs to the stack, so the tests call this from work running on the worker
    // thread.
    ObdiiVehicleSelection* Selection()
    {
        return static_cast<ViewedObdii*>(GetObdii())->GetInstance().GetVehicleSelection();
    }

protected:
    // The core gets its facade here. Returning another type would break the static casts in
    // Selection and in the tests that reach into the instance for its environment, parameter list
    // or aux inputs.
    ObdiiInternalAPI* CreateObdii() override { return new ViewedObdii; }

private:
    // Called from whichever thread runs the core, mostly the worker, hence the lock shared with
    // Calls.
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_CallMutex);
        m_Calls.push_back(call);
    }
    std::mutex m_CallMutex;
    std::vector<std::string> m_Calls;
};

// Code that goes through the published controller meets the probing core, because GetCore is
// overridden. The core is a plain member, so it lives exactly as long as the controller, and tests
// can read its records without a cast.
class CoreController : public AppController {
public:
    ProbeCore core;
    AppCore& GetCore() override { return core; }
};

// The stubbed answer to the failure question, and what was asked.
std::atomic<int32_t> g_ChoiceAnswer{-1};
// One entry for each question, with title, message and choices joined by "|", so a failed
// connection gives "OBD-II Error|...|OK|Help". Tests clear it before the step they want to look
// at.
std::vector<std::string> g_Questions;

// A free function, so what it answers and what it was asked live in the globals above. The answer
// is the index of a choice: with OK and Help offered, 0 stands for OK and 1 for Help, while the
// default -1 picks neither.
int32_t AnswerChoice(const PString& title, const PString& message, const PArrayString& choices)
{
    std::string asked = Utf8(title) + "|" + Utf8(message);
    for (uint32_t i = 0; i < choices.GetCount(); ++i)
        asked += "|" + Utf8(choices.GetAt(i));
    g_Questions.push_back(asked);
    return g_ChoiceAnswer;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A real controller and core on this thread as the UI thread (its loop with
// the UI tasks, the console and alerts collected), the vehicle database in a
// scratch folder, and the worker thread on demand.
class AppCoreTest : public ::testing::Test {
protected:
    // Neither opens the vehicle database nor starts the worker thread; a test does either when it
    // needs it. The database path points into the scratch folder, so nothing outside it is opened
    // unless a test sets another path.
    void SetUp() override
    {
        SetAppController(&controller);
        AppSettings& settings = controller.GetSettings();
        settings.CreateDocument(u"global_config_settings");
        settings.SetDatabasePath(P(folder.Path("kvx_fleetdb.vdb")));
        // The run loop of the current thread becomes the UI loop. Tasks posted to it wait until
        // the test serves the loop, through Pump or while waiting for the worker.
        ui = PRunLoopGetCurrent(true);
        SetUiRunLoop(ui);
        RegisterUiTaskHandlers();
        AppWindowHooks& hooks = controller.GetWindowHooks();
        hooks.AppendConsoleText = [this](const PString& line, uint32_t) { lines.push_back(Utf8(line)); };
        hooks.ShowUserAlert = [this](const PString& caption, const PString& message, uint32_t kind) {
            alerts.push_back({Utf8(caption), Utf8(message), kind});
        };
        // The busy-cursor hook doubles as a counter of status updates. The status stack test reads
        // it to tell a change the UI heard of from one it did not.
        hooks.SetBusyCursor = [this](bool) { ++statusUpdates; };
        controller.SetUiCallback(UI_CALLBACK_ASK_USER_FOR_CHOICE, UiCallback(&AnswerChoice));
        // Answer and question list are globals that outlive a single test, so they are put back
        // here to keep one test's choices out of the next.
        g_ChoiceAnswer = -1;
        g_Questions.clear();
        // No pause between attempts to open the vehicle database. The case that tries three times
        // would otherwise spend real time waiting.
        core().SetVehicleDatabaseRetryWaitMs(0);
#ifdef DRIVALTO_POBDII_FILE
        std::string pobdii = DRIVALTO_POBDII_FILE;
        // The core wants the folder while the macro gives the file, so everything from the last
        // slash on is cut: "/data/pobdii.001" becomes "/data".
        core().SetObdiiDatabaseFolder(P(pobdii.substr(0, pobdii.rfind('/'))));
#endif
        // The debug level belongs to the stack as a whole and not to this controller, so the old
        // one is remembered and put back in TearDown. Otherwise the level set here would carry
        // over into later tests.
        debugLevel = ObdiiGetDebugLevel();
        ObdiiSetDebugLevel(3);
    }

    // Takes things down in the order of their dependence. Stopping the worker is only a request,
    // so the UI loop is served for up to 5000 rounds until the thread has ended, and only then is
    // it reaped and the core shut down. The hooks capture this fixture, so the last queued tasks
    // are delivered first and the hooks cleared afterwards, before the loop goes away.
    void TearDown() override
    {
        StopWorkerThread();
        for (int i = 0; i < 5000 && IsWorkerThreadRunning(); ++i)
            ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        ReapWorkerThread();
        core().Shutdown();
        Pump();
        controller.GetWindowHooks().Clear();
        SetAppController(nullptr);
        SetUiRunLoop(nullptr);
        PRunLoopRemoveCurrent();
        ObdiiSetDebugLevel(debugLevel);
    }

    ProbeCore& core() { return controller.core; }
    AppSettings& settings() { return controller.GetSettings(); }

    // The UI loop's posted tasks delivered.
    void Pump()
    {
        // More than one round, because a delivered task may post another one. Only message sources
        // are served here, unlike the loops that wait for the worker's end and serve all sources.
        for (int i = 0; i < 20; ++i)
            ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    }

    // The worker with the facade set up as start-up leaves it.
    void StartWorkerWithObdii()
    {
        StartWorkerThread();
        ASSERT_NE(GetWorkerRunLoop(), nullptr);
        PVariantList none;
        PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskLoadObdiiDatabases, none);
        // The empty work is queued behind the load task, and the helper returns once it has run.
        // By then the load task is finished too, so the facade can be checked from this thread.
        ASSERT_NO_FATAL_FAILURE(OnWorker([] {}));
        ASSERT_NE(core().GetObdii(), nullptr);
    }

    // Runs the work on the worker thread while this thread serves the UI
    // loop (choices answered, lines and alerts collected) until it is done.
    void OnWorker(const std::function<void()>& work)
    {
        // With no worker loop there is nobody to run the work, so the helper ends here instead of
        // waiting for something that cannot finish.
        ASSERT_NE(GetWorkerRunLoop(), nullptr);
        // Returns only after the work has ended, which is why the tests capture locals by
        // reference, write them inside the work and read them afterwards without a lock.
        RunOnWorker(ui, work);
        // Lines and alerts posted near the end of the work may still be queued. Without this round
        // a test could look at the vectors before they are complete.
        Pump();
        // A failed assertion inside the work ended only the work, on the
        // worker thread; the case ends here.
        ASSERT_FALSE(HasFatalFailure()) << "the work on the worker thread failed";
    }

    // Needs an open vehicle database. The VIN is written by a second call and only when one was
    // given, so by default the new vehicle has none, and the connection tests rely on that.
    uint32_t AddVehicle(const char* obdiiKey, const char* year, const char* make, const char* model,
                        const char* type, const char* vin = "")
    {
        uint32_t key = 0;
        FleetDb& db = core().GetVehicleDatabase();
        EXPECT_EQ(db.AddVehicle(key, P(obdiiKey), 1, P(year), P(make), P(model), P(type)), FLEETDB_OK);
        if (*vin) {
            EXPECT_EQ(db.SetVehicleVin(key, P(vin)), FLEETDB_OK);
        }
        return key;
    }

    // Searches all lines collected since the vector was last cleared, so a test that asks about
    // one step clears it before that step. Lines still queued in the UI loop are not seen.
    bool Logged(const std::string& part)
    {
        for (const std::string& line : lines)
            if (Contains(line, part))
                return true;
        return false;
    }
    size_t CountAlerts(const std::string& caption)
    {
        size_t n = 0;
        for (const SeenAlert& alert : alerts)
            n += alert.caption == caption;
        return n;
    }

    // Declared before the controller and therefore destroyed after it, so the scratch folder is
    // still there while the core and its vehicle database are taken apart.
    filetest::ScratchFolder folder;
    // Owns the core and the settings. SetUp publishes its address globally and TearDown withdraws
    // it, so the global pointer is gone before this member is destroyed.
    CoreController controller;
    PRunLoop* ui = nullptr;
    std::vector<std::string> lines;
    std::vector<SeenAlert> alerts;
    int statusUpdates = 0;
    uint8_t debugLevel = 0;
};

// ---------------------------------------------------------------------------
// Status texts and small state

TEST_F(AppCoreTest, StatusStackShowsTheNewestTextAndReadyOnlyAfterAPop)
{
    AppCore& c = core();
    bool empty = false;
    // Before the first push the text is empty and not yet "Ready". That word appears only once a
    // pop has emptied the stack, as the steps further down show.
    EXPECT_EQ(Utf8(c.GetStatusText(&empty)), "");
    EXPECT_TRUE(empty);

    // A, then B; removing A leaves B showing and tells the UI nothing.
    c.PushStatusText(u"A");
    c.PushStatusText(u"B");
    Pump();
    EXPECT_EQ(statusUpdates, 2);
    // The lower-case "a" removes "A", so texts are matched without regard to case. The UI hears
    // nothing, because the visible text is still "B".
    c.PopStatusText(u"a");
    Pump();
    EXPECT_EQ(Utf8(c.GetStatusText(&empty)), "B");
    EXPECT_FALSE(empty);
    EXPECT_EQ(statusUpdates, 2);
    c.PopStatusText(u"B");
    Pump();
    EXPECT_EQ(Utf8(c.GetStatusText(&empty)), "Ready");
    EXPECT_TRUE(empty);
    // Emptying the stack does change the visible text, so this pop is the third update after the
    // two from the pushes.
    EXPECT_EQ(statusUpdates, 3);

    // Nested operations show the inner text, then the outer again.
    {
        // StatusMessage pushes its text when it is built and pops it when it leaves its scope, so
        // the closing braces are the pops. It takes no core as an argument and works on the one of
        // the published controller.
        StatusMessage outer(u"Outer");
        {
            StatusMessage inner(u"Inner");
            EXPECT_EQ(Utf8(c.GetStatusText()), "Inner");
        }
        EXPECT_EQ(Utf8(c.GetStatusText()), "Outer");
    }
    EXPECT_EQ(Utf8(c.GetStatusText()), "Ready");

    // The same text twice: one pop removes the older copy, the text stays.
    c.PushStatusText(u"Same");
    c.PushStatusText(u"Same");
    Pump();
    int before = statusUpdates;
    c.PopStatusText(u"Same");
    Pump();
    EXPECT_EQ(Utf8(c.GetStatusText(&empty)), "Same");
    EXPECT_FALSE(empty);
    EXPECT_EQ(statusUpdates, before);

    // A text not on the stack changes nothing.
    c.PopStatusText(u"Never pushed");
    EXPECT_EQ(Utf8(c.GetStatusText()), "Same");
    EXPECT_TRUE(Logged("Same"));
}

TEST_F(AppCoreTest, SetConnectedStampsOnlyTheFallToDisconnected)
{
    AppCore& c = core();
    // Already disconnected, so this is no fall and the time stays 0. Going up to connected does
    // not touch it either.
    c.SetConnected(false);
    EXPECT_EQ(c.GetLastDisconnectTime(), 0u);
    c.SetConnected(true);
    EXPECT_EQ(c.GetLastDisconnectTime(), 0u);
    const uint64_t before = PTimeGetUtcMs();
    c.SetConnected(false);
    const uint64_t stamped = c.GetLastDisconnectTime();
    // The stamp is checked between two readings of the same clock, since its exact value cannot be
    // known.
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, PTimeGetUtcMs());
    // An easily recognised old value. If the repeated false stamped again, the 5 would give way to
    // the current time.
    c.SetLastDisconnectTime(5);
    c.SetConnected(false);
    EXPECT_EQ(c.GetLastDisconnectTime(), 5u);
    EXPECT_FALSE(c.IsConnected());
}

TEST_F(AppCoreTest, DemoModeFollowsTheSettingAndTheSwitch)
{
    EXPECT_FALSE(core().IsDemoMode());
    settings().SetEnableDemoMode(true);
    EXPECT_TRUE(core().IsDemoMode());
    settings().SetEnableDemoMode(false);
    EXPECT_FALSE(core().IsDemoMode());
    // The setting is off again at this point, so the switch alone must turn demo mode on. Either
    // of the two is enough.
    const char* argv[] = {"drivalto", "-demomode"};
    controller.GetCommandLine().Parse(2, argv, nullptr);
    EXPECT_TRUE(core().IsDemoMode());
}

TEST_F(AppCoreTest, DebugLevelReachesTheStackAndIsLogged)
{
    core().SetDebugLevel(9);
    EXPECT_EQ(core().GetDebugLevel(), 9);
    // The core passes the level on to the stack's own global, so both are read. The console line
    // arrives only through the UI loop, hence the pump before it is looked for.
    EXPECT_EQ(ObdiiGetDebugLevel(), 9);
    Pump();
    EXPECT_TRUE(Logged("\tDEBUG: Setting debug level to: 9."));
}

TEST_F(AppCoreTest, UnitFormatsComeFromAndGoBackToTheSettings)
{
    PUnitFormatSettings chosen;
    chosen.SetValue(u"Distance", u"km");
    settings().SetUnitFormatString(chosen.ToXmlString());
    EXPECT_TRUE(core().LoadUnitFormatSettings());
    PString value;
    EXPECT_TRUE(core().GetUnitFormatSettings().GetValue(u"Distance", value));
    EXPECT_EQ(Utf8(value), "km");
    EXPECT_TRUE(core().GetUnitFormatSettings().SetValue(u"Time format", u"24h"));
    // Blanking the stored text makes sure that what is read back below can come only from the
    // save. The value loaded earlier and the one set in the core must then both be in it.
    settings().SetUnitFormatString(u"");
    core().SaveUnitFormatSettings();
    PUnitFormatSettings saved;
    saved.FromXmlString(settings().GetUnitFormatString());
    EXPECT_TRUE(saved.GetValue(u"Distance", value));
    EXPECT_EQ(Utf8(value), "km");
    EXPECT_TRUE(saved.GetValue(u"Time format", value));
    EXPECT_EQ(Utf8(value), "24h");
}

TEST_F(AppCoreTest, ProtocolNamesByCode)
{
    // Pairs of protocol code and name. Several codes may share a name, as 18 and 32 do, and codes
    // outside the known ones give "N/A", also where they lie between two known ones, such as 22
    // and 37.
    const std::pair<uint32_t, const char*> cases[] = {
        {16, "J1850-VPW"},      {17, "J1850-PWM"},    {18, "ISO-9141"},       {32, "ISO-9141"},
        {19, "ISO-14230"},      {20, "CAN (11-bit)"}, {21, "CAN (29-bit)"},   {35, "SWCAN (11-bit)"},
        {38, "SWCAN (11-bit)"}, {36, "SSM"},          {0, "N/A"},             {22, "N/A"},
        {37, "N/A"},            {255, "N/A"},
    };
    for (const auto& c : cases) {
        core().SetProtocol(static_cast<uint8_t>(c.first));
        EXPECT_EQ(Utf8(core().GetProtocolName()), c.second) << c.first;
        EXPECT_EQ(core().GetProtocol(), c.first);
    }
}

TEST_F(AppCoreTest, HelpTextRunsFromTipOneToTheLastQuestionMark)
{
    const std::string help = Utf8(core().GetConnectionHelpText());
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with the given part. The other tests use the same form for prefixes.
    EXPECT_EQ(help.rfind("1. Check Drivalto settings - is the OBD-II interface type set properly?\n\n", 0), 0u);
    EXPECT_TRUE(Contains(help, "\n\n10. Is your OBD-II hardware interface defective?\n\n11. "));
    const std::string last = "11. Did you install the correct device drivers for your OBD-II hardware interface?";
    ASSERT_GE(help.size(), last.size());
    // Comparing the tail shows that the last tip ends the text, with no blank lines after it as
    // there are between the tips.
    EXPECT_EQ(help.substr(help.size() - last.size()), last);
}

TEST_F(AppCoreTest, ConnectionStatusReportsPostAndClear)
{
    // The first number holds the bits that changed and the second their new values, so a bit set
    // in the first and missing from the second has fallen. With lost and vehicle changed and only
    // lost still set, the vehicle bit has fallen and the lost bit has risen: the closed task is
    // posted, the line is logged and the answer is 0.
    struct Case {
        int32_t changed, state;
        int32_t answer;
        const char* posted;  // the UI task, or null
        bool stillConnected;
        bool lostLine;
    };
    const Case cases[] = {
        {kObdiiConnectionVehicle, kObdiiConnectionVehicle, 1, "UIRunLoop_Task_ConnectionOpened", true, false},
        {kObdiiConnectionVehicle, 0, 1, "UIRunLoop_Task_ConnectionClosed", false, false},
        {7, 0, 1, "UIRunLoop_Task_ConnectionClosed", false, false},
        {kObdiiConnectionLost, kObdiiConnectionLost, 0, nullptr, true, true},
        {kObdiiConnectionLost | kObdiiConnectionVehicle, kObdiiConnectionLost, 0, "UIRunLoop_Task_ConnectionClosed",
         false, true},
        {kObdiiConnectionLost, 0, 1, nullptr, true, false},
        {kObdiiConnectionAdapter, 0, 1, nullptr, true, false},
        // Only the low eight bits count.
        {0x100 | kObdiiConnectionVehicle, 0x100, 1, "UIRunLoop_Task_ConnectionClosed", false, false},
        {0x100, 0x100, 1, nullptr, true, false},
    };
    // This thread's loop stands in; the tasks are looked at, not run.
    PRunLoop* inbox = new PRunLoop;
    SetUiRunLoop(inbox);
    for (const Case& c : cases) {
        // Handlers that do nothing are registered for the three tasks and this loop is never run,
        // so a posted task stays queued and can be asked for by name.
        for (const PChar* name : {kUiTaskConnectionOpened, kUiTaskConnectionClosed, kUiTaskLogInfoString}) {
            inbox->RemoveSource(name);
            inbox->AddMessageHandler(name, PRunLoopModeNormal, [](PRunLoop*, PRunLoopUserData, PVariantList*,
                                                                   PVariantList*) {}, 0);
        }
        // Both flags are raised before each row, so afterwards they show whether the callback
        // itself cleared them. A row that posts the closed task must lower both, the others
        // neither.
        core().SetConnected(true);
        core().SetAuxInputOnly(true);
        EXPECT_EQ(OnConnectionStatus(c.changed, c.state), c.answer) << c.changed << "/" << c.state;
        for (const PChar* name : {kUiTaskConnectionOpened, kUiTaskConnectionClosed})
            EXPECT_EQ(inbox->IsMessagePending(name, PRUNLOOP_PENDING_QUEUED),
                      c.posted && Utf8(name) == c.posted)
                << c.changed << "/" << c.state << " " << Utf8(name);
        EXPECT_EQ(core().IsConnected(), c.stillConnected) << c.changed << "/" << c.state;
        EXPECT_EQ(core().IsAuxInputOnly(), c.stillConnected) << c.changed << "/" << c.state;
        EXPECT_EQ(inbox->IsMessagePending(kUiTaskLogInfoString, PRUNLOOP_PENDING_QUEUED), c.lostLine);
        inbox->RemoveAllSources();
    }
    SetUiRunLoop(ui);
    delete inbox;
}

TEST_F(AppCoreTest, StackLinesBecomeLogLinesByLevel)
{
    ObdiiLogSink(0, u"alert");
    ObdiiLogSink(1, u"error");
    ObdiiLogSink(3, u"progress");
    ObdiiLogSink(9, u"bytes");
    ObdiiLogSink(240, u"confirm");
    ObdiiScriptPrintSink(u"from a script");
    FleetDbLogSink(u"sql went wrong");
    Pump();
    ASSERT_EQ(lines.size(), 7u);
    // Levels 0 and 1 go out unmarked, 3 and 9 as debug lines, 240 and script prints as trace
    // lines, and the vehicle database adds its own prefix to a debug line. Matching from the
    // closing bracket of the line's opening part also proves that the unmarked lines carry no
    // mark.
    const char* expected[] = {"] alert", "] error", "] \tDEBUG: progress", "] \tDEBUG: bytes", "] TRACE: confirm",
                              "] TRACE: from a script", "] \tDEBUG: FLEETDB: sql went wrong"};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_TRUE(Contains(lines[i], expected[i])) << lines[i];
}

// Several events in one call are handled start, end, value.
TEST(AppCoreCallbacks, ScanEventsReachTheCoreInOrder)
{
    TestController controller;
    PublishedController published(&controller);
    // For the frame events the data points to the scan kind, for a value event to the record, as
    // the rows of the table show. Without data, or with an event bit that is none of the three,
    // the core must not be called.
    uint32_t kind = 5;
    PidValueRecord record;
    record.UniqueId = u"SAE.RPM";
    struct Case {
        int32_t event;
        void* data;
        const char* calls;
    };
    const Case cases[] = {
        {kObdiiScanEventFrameStart, &kind, "OnScanFrameStart(5)"},
        {kObdiiScanEventFrameEnd, &kind, "OnScanFrameEnd(5)"},
        {kObdiiScanEventFrameStart | kObdiiScanEventFrameEnd, &kind, "OnScanFrameStart(5);OnScanFrameEnd(5)"},
        {kObdiiScanEventValueScaled, &record, "StorePidValue(SAE.RPM,"},
        {kObdiiScanEventFrameEnd, nullptr, ""},
        {8, &kind, ""},
    };
    for (const Case& c : cases) {
        controller.core.ClearCalls();
        EXPECT_EQ(OnObdiiScanEvent(c.event, c.data), 0);
        std::string calls;
        for (const std::string& call : controller.core.Calls())
            calls += (calls.empty() ? "" : ";") + call;
        // Compared as a prefix, because the value row fixes only the start of the recorded call.
        // An empty expectation is a prefix of everything, so the next check is needed to catch a
        // call where none should come.
        EXPECT_EQ(calls.rfind(c.calls, 0), 0u) << c.event << ": " << calls;
        EXPECT_EQ(calls.empty(), *c.calls == 0) << c.event;
    }
    EXPECT_EQ(OnValidationProgress(u"SAE.RPM", 50.0, 0), 1);
}

// ---------------------------------------------------------------------------
// Start-up, shutdown and the vehicle database

TEST_F(AppCoreTest, TheFacadeLivesOnTheWorkerFromStartUpToTheLoopsEnd)
{
    core().RunObdiiWorker();  // nothing to step yet
    EXPECT_EQ(core().GetObdii(), nullptr);
    // Unit formats are placed in the settings before start-up, so that finding them in the core
    // afterwards shows that start-up loads them.
    PUnitFormatSettings chosen;
    chosen.SetValue(u"Speed", u"km/h");
    settings().SetUnitFormatString(chosen.ToXmlString());
    StartWorkerThread();
    EXPECT_TRUE(core().Initialize());
    // The empty work comes behind whatever start-up posted to the worker, so when this returns the
    // facade has been built there and can be checked.
    ASSERT_NO_FATAL_FAILURE(OnWorker([] {}));
    ASSERT_NE(core().GetObdii(), nullptr);
    EXPECT_EQ(core().GetLoggingState(), APP_LOGGING_MONITORING);
    PString speed;
    EXPECT_TRUE(core().GetUnitFormatSettings().GetValue(u"Speed", speed));
    EXPECT_EQ(Utf8(speed), "km/h");
    EXPECT_TRUE(std::filesystem::exists(folder.Path("kvx_fleetdb.vdb")));  // a missing one is created
    EXPECT_TRUE(Logged("Loading OBD-II databases..."));
#ifdef DRIVALTO_POBDII_FILE
    EXPECT_FALSE(Logged("ERROR: Failed to load OBD-II database!"));
#endif
    EXPECT_TRUE(alerts.empty());

    StopWorkerThread();
    // The worker has only been asked to stop. The UI loop is served meanwhile, because the thread
    // may still have tasks for it on its way out.
    for (int i = 0; i < 5000 && IsWorkerThreadRunning(); ++i)
        ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
    // The facade is gone as soon as the worker's loop has ended, before Shutdown is called. The
    // step and the shutdown that follow must therefore cope with its absence.
    EXPECT_EQ(core().GetObdii(), nullptr);
    core().RunObdiiWorker();
    core().Shutdown();
    EXPECT_EQ(core().GetObdii(), nullptr);
}

TEST_F(AppCoreTest, AMissingOrForeignObdiiDatabaseIsLoggedAndStartUpGoesOn)
{
    // A file under the database's usual name but with foreign content. It matters only in the
    // second round, when the folder is the scratch folder itself.
    filetest::WriteRaw(folder.Path("pobdii.001"), "not a database at all");
    for (const char* dir : {"missing", ""}) {
        // An empty name stands for the scratch folder, where the foreign file lies, while
        // "missing" names a folder that does not exist. Both must lead to the same three lines and
        // still leave a facade.
        core().SetObdiiDatabaseFolder(P(*dir ? folder.Path(dir) : folder.Root()));
        lines.clear();
        StartWorkerThread();
        EXPECT_TRUE(core().Initialize());
        ASSERT_NO_FATAL_FAILURE(OnWorker([] {}));
        EXPECT_NE(core().GetObdii(), nullptr);
        EXPECT_TRUE(Logged("ERROR: Failed to load OBD-II database!")) << dir;
        EXPECT_TRUE(Logged("ERROR: OBD-II and PID functionality will probably not work right!"));
        EXPECT_TRUE(Logged("ERROR: This is probably an installation problem. Please re-install the program!"));
        StopWorkerThread();
        for (int i = 0; i < 5000 && IsWorkerThreadRunning(); ++i)
            ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        // The thread is reaped and the vehicle database closed so that the second round goes
        // through a complete start-up of its own.
        ReapWorkerThread();
        core().GetVehicleDatabase().Close();
    }
}

// A car PC must reach its dashboards whatever became of the vehicle
// database: start-up goes on without it, one alert names the file, the
// cause and what to do, the file stays as it was, and what needs the
// database says why. Causes no wait can change are not tried again.
TEST_F(AppCoreTest, AnUnopenableVehicleDatabaseLeavesStartUpGoingAndSaysWhy)
{
    const std::string good = folder.Path("good.vdb");
    {
        FleetDb db;
        ASSERT_EQ(db.Open(P(good), FLEETDB_OPEN_CREATE), FLEETDB_OK);
    }
    // The bytes of a well-formed database, taken once the object that created it has gone out of
    // scope. The truncated and the newer file are both made from them.
    const std::string valid = *filetest::ReadRaw(good);
    std::string noise(8192, '\0');
    // Filler computed from the index, so each run sees the same bytes. The first is 0; the second
    // is the low byte of 2654435761 shifted right by 13, which is 324027, and that gives the byte
    // value 187.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    std::string newer;
    {
        const std::string path = folder.Path("newer.vdb");
        filetest::WriteRaw(path, valid);
        PSqlDatabase raw;
        fleettest::OpenRaw(raw, path);
        fleettest::Exec(raw, "UPDATE _FLEET_MASTER_LIST_ SET COMPATIBILITY_LEVEL = 3;");
    }
    // Read only after the raw connection has left its scope, so that the bytes contain the raised
    // level. They are both the content written for that case and the reference it is compared with
    // afterwards.
    newer = *filetest::ReadRaw(folder.Path("newer.vdb"));
    struct Case {
        const char* name;
        std::string path;
        std::string content;  // empty: no file
        const char* cause;
        const char* remedy;
        size_t attempts;
    } cases[] = {
        {"random bytes", folder.Path("random.vdb"), noise, "The file is damaged or is not a vehicle database.",
         "Restore the file from a backup", 1},
        {"truncated", folder.Path("truncated.vdb"), valid.substr(0, valid.size() / 2),
         "The file is damaged or is not a vehicle database.", "Restore the file from a backup", 1},
        {"newer compatibility level", folder.Path("newer.vdb"), newer,
         "The vehicle manager database is not compatible with this version of the software.",
         "Please update to the latest software version.", 1},
        {"folder that cannot be written", "/proc/drivalto/kvx_fleetdb.vdb", "",
         "The file, or the folder that should hold it, cannot be opened or created.",
         "Make sure the folder exists and that your user may write", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.empty())
            filetest::WriteRaw(c.path, c.content);
        settings().SetDatabasePath(P(c.path));
        // Stands for a choice remembered from an earlier run. The checks further down want it to
        // survive a start at which the database could not be opened.
        settings().SetLastSelectedVehicleKey(7);
        alerts.clear();
        lines.clear();
        StartWorkerThread();
        EXPECT_TRUE(core().Initialize());
        ASSERT_NO_FATAL_FAILURE(OnWorker([] {}));
        EXPECT_NE(core().GetObdii(), nullptr);
        EXPECT_EQ(core().GetLoggingState(), APP_LOGGING_MONITORING);
        Pump();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].caption, "Error");
        EXPECT_EQ(alerts[0].kind, APP_ALERT_ERROR);
        const std::string& message = alerts[0].message;
        EXPECT_EQ(message.rfind("Failed to open vehicle manager database! Error: ", 0), 0u) << message;
        EXPECT_TRUE(Contains(message, ("File: " + c.path).c_str())) << message;
        EXPECT_TRUE(Contains(message, c.cause)) << message;
        EXPECT_TRUE(Contains(message, c.remedy)) << message;
        EXPECT_TRUE(Contains(message, "Drivalto has started without it")) << message;
        // The promise that the file is unchanged may appear only where there was a file, so the
        // last case, which has none, must not contain it.
        EXPECT_EQ(Contains(message, "The file has not been changed."), !c.content.empty()) << message;
        if (!c.content.empty()) {
            // Beyond comparing the bytes, the check for a journal beside the file makes sure that
            // no attempt to write was begun.
            EXPECT_EQ(*filetest::ReadRaw(c.path), c.content);
            EXPECT_FALSE(std::filesystem::exists(c.path + "-journal"));
        }
        EXPECT_EQ(Utf8(core().GetVehicleDatabaseProblem()), message);
        EXPECT_FALSE(core().IsVehicleDatabaseOpen());
        EXPECT_TRUE(Contains(Utf8(core().NoVehicleForLogsText()), c.cause));
        // The last chosen vehicle is only out of reach: it stays chosen for
        // the start at which the database opens again.
        ASSERT_NO_FATAL_FAILURE(OnWorker([&] { EXPECT_TRUE(core().SelectVehicle(7)); }));
        EXPECT_EQ(core().GetSelectedVehicleKey(), -1);
        EXPECT_EQ(settings().GetLastSelectedVehicleKey(), 7);
        EXPECT_FALSE(Logged("Error: tried to select invalid vehicle!"));

        // Each case starts the worker anew, so the old thread must have ended and been reaped
        // before the next round.
        StopWorkerThread();
        for (int i = 0; i < 5000 && IsWorkerThreadRunning(); ++i)
            ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        ReapWorkerThread();
    }
    // Three attempts where waiting might help, one where it cannot.
    size_t refusals = 0;
    // The lines were last cleared at the start of the final case, so the refusals counted here are
    // those for the folder that cannot be written, where three attempts are expected.
    for (const std::string& line : lines)
        refusals += Contains(line, "FLEETDB: ");
    EXPECT_EQ(refusals, 3u);
}

TEST_F(AppCoreTest, ANewerRevisionOpensWithAWarning)
{
    const std::string path = folder.Path("kvx_fleetdb.vdb");
    {
        FleetDb db;
        ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_CREATE), FLEETDB_OK);
    }
    {
        PSqlDatabase raw;
        fleettest::OpenRaw(raw, path);
        // Only the revision is raised. Unlike a raised compatibility level, which makes the open
        // fail, this lets the database open and merely warns about features the program does not
        // support.
        fleettest::Exec(raw, "UPDATE _FLEET_MASTER_LIST_ SET DATABASE_REVISION = 7;");
    }
    EXPECT_TRUE(core().OpenVehicleDatabase());
    Pump();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].caption, "Warning");
    EXPECT_EQ(alerts[0].kind, APP_ALERT_WARNING);
    EXPECT_EQ(alerts[0].message,
              "Warning: Your vehicle database contains features which are unsupported by this version of the "
              "software.\n\nFor best compatibility, please make sure you update to the latest version of this "
              "software.");
    EXPECT_TRUE(core().IsVehicleDatabaseOpen());
}

// A file of no bytes opens as a new, empty vehicle database: the user is
// told so, once; a missing file (the first start) is made without a word.
TEST_F(AppCoreTest, AnEmptyVehicleDatabaseFileIsReplacedAndTheUserToldOnce)
{
    const std::string empty = folder.Path("empty.vdb");
    const std::string missing = folder.Path("missing.vdb");
    filetest::WriteRaw(empty, "");
    // The rows build on one another. The first open finds zero bytes, replaces the file and tells
    // the user; the second opens the same path, which now holds a database, and stays silent; the
    // third creates a file where none was.
    struct Case {
        std::string path;
        size_t alerts;
    } cases[] = {{empty, 1}, {empty, 0}, {missing, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        settings().SetDatabasePath(P(c.path));
        alerts.clear();
        ASSERT_TRUE(core().OpenVehicleDatabase());
        Pump();
        ASSERT_EQ(alerts.size(), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(alerts[0].caption, "Vehicle database replaced");
            EXPECT_EQ(alerts[0].kind, APP_ALERT_WARNING);
            EXPECT_EQ(alerts[0].message.rfind("The vehicle database file was empty (0 bytes):\n" + c.path + "\n", 0),
                      0u)
                << alerts[0].message;
            EXPECT_TRUE(Contains(alerts[0].message, "put the\nbackup in its place.")) << alerts[0].message;
        }
        // Holds in each round: whatever was there before, a file with content is left behind. In
        // the first round that shows the empty file was really filled.
        EXPECT_GT(filetest::ReadRaw(c.path)->size(), 0u);
        // Closed so that the next round performs a real open, also when it uses the same path.
        core().GetVehicleDatabase().Close();
    }
}

TEST_F(AppCoreTest, DisplayNamesOfVehicles)
{
    ASSERT_TRUE(core().OpenVehicleDatabase());
    const uint32_t withOwner = AddVehicle("", "2007", "O'Hare", "Falcon", "2.4L");
    const uint32_t without = AddVehicle("", "2009", "Brightwater", "Heron", "1.6L");
    ASSERT_EQ(core().GetVehicleDatabase().SetOwnerName(withOwner, u"Ann Smith"), FLEETDB_OK);
    EXPECT_EQ(Utf8(core().GetVehicleDisplayName(withOwner, true)), "2007 O'Hare Falcon 2.4L (Ann Smith)");
    EXPECT_EQ(Utf8(core().GetVehicleDisplayName(withOwner, false)), "2007 O'Hare Falcon 2.4L");
    EXPECT_EQ(Utf8(core().GetVehicleDisplayName(without, true)), "2009 Brightwater Heron 1.6L");
    // An unknown key and -1, which elsewhere selects the default vehicle, both give this text, so
    // a caller can pass a key without checking it first.
    EXPECT_EQ(Utf8(core().GetVehicleDisplayName(99, true)), "Invalid Vehicle");
    EXPECT_EQ(Utf8(core().GetVehicleDisplayName(-1, false)), "Invalid Vehicle");
}

// ---------------------------------------------------------------------------
// Vehicle selection (the facade on the worker)

#ifdef DRIVALTO_POBDII_FILE

TEST_F(AppCoreTest, SelectingNoneOrADeletedVehicleSelectsTheDefaultVehicle)
{
    ASSERT_TRUE(core().OpenVehicleDatabase());
    ASSERT_NO_FATAL_FAILURE(StartWorkerWithObdii());
    const uint32_t gone = AddVehicle("OBDII_GENERIC", "2001", "Gone", "Car", "Base");
    // Deleting leaves a key that was once valid but no longer has a vehicle behind it, as happens
    // when the settings remember a vehicle that was removed later.
    ASSERT_EQ(core().GetVehicleDatabase().DeleteVehicle(gone, false), FLEETDB_OK);

    for (int32_t key : {-1, static_cast<int32_t>(gone)}) {
        lines.clear();
        // An arbitrary remembered key, put there so that the -1 found afterwards must have been
        // written by the selection.
        settings().SetLastSelectedVehicleKey(12);
        ASSERT_NO_FATAL_FAILURE(OnWorker([&] { EXPECT_TRUE(core().SelectVehicle(key)); }));
        EXPECT_EQ(core().GetSelectedVehicleKey(), -1);
        EXPECT_EQ(settings().GetLastSelectedVehicleKey(), -1);
        // Asking for -1 is a normal request for the default vehicle, so the error line belongs to
        // the deleted key alone. Both ways end with the same selection and no alert.
        EXPECT_EQ(Logged("Error: tried to select invalid vehicle!"), key != -1) << key;
        EXPECT_TRUE(Logged("Selecting Default Vehicle..."));
        // The key is logged as 32 bits in hexadecimal, so -1 reads as ffffffff.
        EXPECT_TRUE(Logged("\tDEBUG: Selected vehicle key is 0xffffffff."));
        EXPECT_TRUE(Logged("\tDEBUG: Successfully selected vehicle!"));
        ASSERT_NO_FATAL_FAILURE(OnWorker([&] {
            ObdiiVehicleSelection* s = core().Selection();
            EXPECT_EQ(Utf8(s->GetYear() + u"/" + s->GetMake() + u"/" + s->GetModel() + u"/" + s->GetType() + u"/" +
                           s->GetObdiiKey()),
                      "NO_YEAR/NO_MAKE/NO_MODEL/NO_TYPE/NO_OBDII_KEY");
            EXPECT_EQ(s->GetVehicleFlags(), 1u);
        }));
        EXPECT_EQ(Utf8(core().GetStatusText()), "Ready");
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(AppCoreTest, SelectingAVehicleLoadsItsStateAndFindsAMissingObdiiKey)
{
    ASSERT_TRUE(core().OpenVehicleDatabase());
    ASSERT_NO_FATAL_FAILURE(StartWorkerWithObdii());
    FleetDb& db = core().GetVehicleDatabase();
    // Added without an OBD-II key. Its year, make, model and type match the generic entry of the
    // OBD-II database, from which the selection is expected to fill in OBDII_GENERIC.
    const uint32_t key = AddVehicle("", "ALL", "GENERIC", "OBD-II", "ALL");
    ASSERT_EQ(db.SetVehiclePidInfo(key, u"<root_element><pid_info_v1><validated_systems><system>OBDII_GENERIC"
                                        u"</system></validated_systems></pid_info_v1></root_element>"),
              FLEETDB_OK);
    ASSERT_EQ(db.SetPidStateData(key, u"<state/>"), FLEETDB_OK);
    ASSERT_EQ(db.SetSetting(key, u"Tank", u"l", u"60", FLEETDB_SETTING_MEASUREMENT, false), FLEETDB_OK);

    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().SelectVehicle(static_cast<int32_t>(key)); }));
    EXPECT_EQ(core().GetSelectedVehicleKey(), static_cast<int32_t>(key));
    EXPECT_EQ(settings().GetLastSelectedVehicleKey(), static_cast<int32_t>(key));
    EXPECT_TRUE(Logged("Selecting Vehicle: ALL GENERIC OBD-II ALL"));
    // The key is logged with eight hexadecimal digits. Seven zeros followed by the key's own digit
    // is right as long as the key is below 10, as it is in this newly made database.
    EXPECT_TRUE(Logged(std::string("Selected vehicle key is 0x0000000") + std::to_string(key) + "."));
    // Asked in lower case although the document holds it in upper case, and the setting "Tank" is
    // asked for as "tank" below. Both lookups ignore case.
    EXPECT_TRUE(core().GetPidStateDocument().IsSystemValidated(u"obdii_generic"));
    EXPECT_EQ(Utf8(core().GetPidStateDataText()), "<state/>");
    PString tank;
    EXPECT_TRUE(core().GetVehicleSettingsCache().GetValue(u"tank", tank));
    EXPECT_EQ(Utf8(tank), "60");
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { EXPECT_EQ(Utf8(core().Selection()->GetObdiiKey()), "OBDII_GENERIC"); }));
    // Not connected: the parameter set is loaded, nothing validated or restarted.
    EXPECT_EQ(core().Calls(), std::vector<std::string>{"LoadPidSet"});
    EXPECT_TRUE(alerts.empty());

    // Selecting another vehicle first stores the current one's state, and
    // a vehicle the OBD-II database does not know keeps its key.
    const uint32_t unknown = AddVehicle("", "1999", "Nowhere", "Ghost", "Base");
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().SelectVehicle(static_cast<int32_t>(unknown)); }));
    PString stored;
    // Read under the first vehicle's key while the second is already selected, so the state must
    // have been stored under the key it belonged to and not under the new one.
    ASSERT_EQ(db.GetPidStateData(key, stored), FLEETDB_OK);
    EXPECT_TRUE(Contains(Utf8(stored), "<")) << Utf8(stored);
    EXPECT_EQ(core().GetSelectedVehicleKey(), static_cast<int32_t>(unknown));
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { EXPECT_EQ(Utf8(core().Selection()->GetObdiiKey()), ""); }));
    // Nothing of the first vehicle may shine through after the change: neither its validated
    // system nor its setting is found any more.
    EXPECT_FALSE(core().GetPidStateDocument().IsSystemValidated(u"OBDII_GENERIC"));
    EXPECT_FALSE(core().GetVehicleSettingsCache().GetValue(u"tank", tank));
}

// ---------------------------------------------------------------------------
// Descriptors the user interface reads, stored log files

TEST_F(AppCoreTest, PidInfoFallsBackToThePlayedBackLogByExactId)
{
    ObdiiPidInfo info;
    EXPECT_FALSE(core().GetPidInfo(u"LOG.ONLY", info));  // no facade yet
    ASSERT_NO_FATAL_FAILURE(StartWorkerWithObdii());
    LogFilePidInfoEntry entry;
    entry.unique_id = u"LOG.ONLY";
    entry.data_id = u"ONLY";
    entry.name = u"Only In The Log";
    entry.english_units = u"psi";
    entry.metric_units = u"kPa";
    entry.english_precision = 1;
    entry.metric_precision = 2;
    // Puts a descriptor into the data log only. The stack and the table filled from it know
    // nothing of this id, so an answer must come from the log.
    core().GetDataLog().SetPidInfo(entry.unique_id, entry);

    // The structure is filled with a pattern first, so a field that the lookup forgets to write
    // shows up as rubbish and not as a zero that happens to be right.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_TRUE(core().GetPidInfo(u"LOG.ONLY", info));
    EXPECT_EQ(info.Supported, 0);
    EXPECT_EQ(info.Priority, 0);
    EXPECT_EQ(info.EnglishPrecision, 1);
    EXPECT_EQ(info.MetricPrecision, 2);
    EXPECT_EQ(Utf8(PString(info.UniqueId)), "LOG.ONLY");
    EXPECT_EQ(Utf8(PString(info.Name)), "Only In The Log");
    EXPECT_EQ(Utf8(PString(info.EnglishUnits)), "psi");
    EXPECT_EQ(Utf8(PString(info.MetricUnits)), "kPa");
    // Only part of the log's entry is carried over. Its data id was set to "ONLY" above, yet the
    // field must come back empty, and it must be empty rather than hold the pattern.
    EXPECT_EQ(Utf8(PString(info.DataId)), "");
    EXPECT_EQ(Utf8(PString(info.Category)), "");
    // Another letter case does not match here, unlike the case-blind lookups of systems and
    // settings.
    EXPECT_FALSE(core().GetPidInfo(u"log.only", info));

    // A table entry is answered whole; another letter case misses it and
    // goes on to the log.
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] {
        core().SelectVehicle(-1);
        ASSERT_EQ(core().GetObdii()->ParameterLoadBuiltInPids(), kObdiiStatusSuccess);
        // GetPidInfo answers from a table kept in the core and not from the stack itself, so
        // parameters just loaded into the stack are brought into it by this refresh.
        core().RefreshPidInfoCache();
    }));
    ASSERT_TRUE(core().GetPidInfo(u"VEHICLE.VOLTAGE", info));
    EXPECT_NE(Utf8(PString(info.Name)), "");
    EXPECT_FALSE(core().GetPidInfo(u"vehicle.voltage", info));
    entry.unique_id = u"vehicle.voltage";
    entry.name = u"From The Log";
    core().GetDataLog().SetPidInfo(entry.unique_id, entry);
    ASSERT_TRUE(core().GetPidInfo(u"vehicle.voltage", info));
    EXPECT_EQ(Utf8(PString(info.Name)), "From The Log");
    EXPECT_EQ(info.Supported, 0);

    // A long log name is cut to its field.
    entry.unique_id = u"LOG.LONG";
    entry.name = PString(std::u16string(300, u'n').c_str());
    core().GetDataLog().SetPidInfo(entry.unique_id, entry);
    ASSERT_TRUE(core().GetPidInfo(u"LOG.LONG", info));
    // The name has 300 characters, and the field keeps one fewer than its size so that the closing
    // null still fits.
    EXPECT_EQ(PString(info.Name).GetLength(), kObdiiPidInfoNameSize - 1);

    core().ClearPidInfoCache();
    // The log still holds "vehicle.voltage", but ids are compared exactly, so after the table is
    // cleared nothing answers for the upper-case id.
    EXPECT_FALSE(core().GetPidInfo(u"VEHICLE.VOLTAGE", info));
}

TEST_F(AppCoreTest, SensorListHoldsExactlyTheTenBuiltInChannels)
{
    PidInfoList list;
    // Two stale entries are put in first to show that the list is replaced and not extended:
    // afterwards it must hold 10 entries, not 12.
    ObdiiPidInfo old{};
    old.Supported = 7;
    list.Add(old);
    list.Add(old);
    core().GetSensorPidInfoList(list);
    struct Expected {
        const char* id;
        const char* dataId;
        const char* category;
        const char* english;
        const char* metric;
        int32_t precision;
    };
    const Expected expected[] = {
        {"AUX.ACCEL.FORWARD", "ACCEL_FORWARD", "Accelerometer", "Gs", "Gs", 2},
        {"AUX.ACCEL.LATERAL", "ACCEL_LATERAL", "Accelerometer", "Gs", "Gs", 2},
        {"AUX.ROTATION.ROLL", "ROTATION_ROLL", "Accelerometer", "\u00B0", "\u00B0", 0},
        {"AUX.ROTATION.PITCH", "ROTATION_PITCH", "Accelerometer", "\u00B0", "\u00B0", 0},
        {"AUX.GPS.LATITUDE", "GPS_LATITUDE", "GPS", "\u00B0", "\u00B0", 5},
        {"AUX.GPS.LONGITUDE", "GPS_LONGITUDE", "GPS", "\u00B0", "\u00B0", 5},
        {"AUX.GPS.ALTITUDE", "GPS_ALTITUDE", "GPS", "ft", "m", 0},
        {"AUX.GPS.HORZ_ACCURACY", "GPS_HORZ_ACCURACY", "GPS", "ft", "m", 0},
        {"AUX.GPS.VERT_ACCURACY", "GPS_VERT_ACCURACY", "GPS", "ft", "m", 0},
        {"AUX.GPS.COURSE", "GPS_COURSE", "GPS", "\u00B0", "\u00B0", 0},
    };
    ASSERT_EQ(list.GetCount(), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        const ObdiiPidInfo& info = list.GetAt(i);
        const Expected& e = expected[i];
        EXPECT_EQ(Utf8(PString(info.UniqueId)), e.id);
        EXPECT_EQ(Utf8(PString(info.DataId)), e.dataId);
        EXPECT_EQ(Utf8(PString(info.Category)), e.category);
        // These channels have no maker, so the category's text is expected in the manufacturer
        // field as well.
        EXPECT_EQ(Utf8(PString(info.Manufacturer)), e.category);
        EXPECT_EQ(Utf8(PString(info.EnglishUnits)), e.english) << e.id;
        EXPECT_EQ(Utf8(PString(info.MetricUnits)), e.metric) << e.id;
        EXPECT_EQ(info.EnglishPrecision, e.precision) << e.id;
        EXPECT_EQ(info.MetricPrecision, e.precision) << e.id;
        EXPECT_EQ(info.Supported, 1);
        EXPECT_EQ(info.Priority, 1);
    }
    EXPECT_EQ(Utf8(PString(list.GetAt(9).Name)), "GPS Course (Direction of Travel)");
    // The degree sign is one character.
    EXPECT_EQ(PString(list.GetAt(2).EnglishUnits).GetLength(), 1u);
}

// Adds an open vehicle database with one vehicle to which the stored logs belong. No worker thread
// is started, because these operations are called directly on the test thread and do not need the
// facade.
class AppCoreLogFileTest : public AppCoreTest {
protected:
    void SetUp() override
    {
        // The base comes first, since it publishes the controller and sets the database path that
        // the open on the next line uses.
        AppCoreTest::SetUp();
        ASSERT_TRUE(core().OpenVehicleDatabase());
        vehicle = AddVehicle("OBDII_GENERIC", "2015", "Test", "Car", "Base");
    }
    // A recording of the frames, as version-4 bytes.
    static std::string Recording(uint32_t frames, const char* comment)
    {
        return logtest::RpmRecordingBytes(frames, P(comment));
    }
    // The database takes the bytes as they are, half a recording as readily as a whole one. Damage
    // shows only when the log is loaded, which the failure test makes use of.
    uint32_t Store(const std::string& bytes, const char* name)
    {
        uint32_t key = 0;
        EXPECT_EQ(core().GetVehicleDatabase().AddLogFile(key, vehicle, P(name), 1700000000000ull, u"", bytes.size(),
                                                         bytes.data()),
                  FLEETDB_OK);
        return key;
    }
    std::string WriteFile(const std::string& bytes)
    {
        // The name is always the same and the file is opened for overwriting, so a second call
        // within one test replaces the first file.
        const std::string path = folder.Path("opened.dlg");
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    uint32_t vehicle = 0;
};

TEST_F(AppCoreLogFileTest, AStoredLogLoadsIntoTheDataLog)
{
    const uint32_t key = Store(Recording(5, "drive home"), "Evening");
    ASSERT_TRUE(core().LoadLogFileFromDatabase(key));
    Pump();
    LogFileVersion4& log = core().GetDataLog();
    EXPECT_EQ(log.GetFrameCount(), 5u);
    EXPECT_EQ(Utf8(log.GetComment()), "drive home");
    PidValueRecord value;
    ASSERT_TRUE(log.GetFrameValue(4, u"SAE.RPM", value));
    // Frames count from 0 and the recorded engine speed rises by one with each, starting at 800.
    // The last of the five frames has index 4 and so holds 804, and seeking to frame 2 gives 802
    // below.
    EXPECT_EQ(value.MetricValue, 804.0);
    EXPECT_TRUE(Logged("Loading Log File: Evening"));
    EXPECT_TRUE(Logged("Log file loaded."));
    EXPECT_EQ(Utf8(core().GetStatusText()), "Ready");
    EXPECT_TRUE(alerts.empty());

    // Played back frame by frame as recorded.
    log.SeekFrame(2);
    ASSERT_TRUE(log.GetCurrentFrameValue(u"SAE.RPM", value));
    EXPECT_EQ(value.MetricValue, 802.0);
}

// Each failure: one alert with the reader's or the database's code, the
// status text gone before it.
TEST_F(AppCoreLogFileTest, FailuresAreReportedWithTheirCodes)
{
    const std::string good = Recording(3, "");
    struct Case {
        const char* what;
        std::function<bool()> run;
        const char* caption;
        std::string message;
    };
    // Cut in the middle, the bytes can still be stored but no longer read as a log. The file
    // written next keeps only the first ten bytes.
    const uint32_t damaged = Store(good.substr(0, good.size() / 2), "Half");
    const std::string path = WriteFile(good.substr(0, 10));
    // A key without a log fails in the database and is reported as failing to load, while bytes
    // the reader refuses are reported as failing to open. Where only "Error " is expected, the
    // code itself is left open and the message is compared as a prefix.
    const Case cases[] = {
        {"missing key", [&] { return core().LoadLogFileFromDatabase(9999); }, "Failed to load log file",
         "Error 105 loading log file data."},
        {"damaged blob", [&] { return core().LoadLogFileFromDatabase(damaged); }, "Failed to open log file",
         "Error "},
        {"missing path", [&] { return core().OpenLogFile(P(folder.Path("none.dlg"))); }, "Failed to open log file",
         "Error 12 opening log file data."},
        {"damaged file", [&] { return core().OpenLogFile(P(path)); }, "Failed to open log file", "Error "},
        {"delete, database closed",
         [&] {
             // Closing the database makes the deletion fail, and the rename in the row after it
             // relies on the database still being closed. These two therefore have to stay last
             // and in this order.
             core().GetVehicleDatabase().Close();
             return core().DeleteLogFile(damaged);
         },
         "Failed to delete log file", "Error "},
        {"rename, database closed", [&] { return core().RenameLogFile(damaged, u"x"); }, "Failed to rename log file",
         "Error "},
    };
    for (const Case& c : cases) {
        alerts.clear();
        EXPECT_FALSE(c.run()) << c.what;
        Pump();
        ASSERT_EQ(alerts.size(), 1u) << c.what;
        EXPECT_EQ(alerts[0].caption, c.caption) << c.what;
        EXPECT_EQ(alerts[0].message.rfind(c.message, 0), 0u) << c.what << ": " << alerts[0].message;
        EXPECT_EQ(alerts[0].kind, APP_ALERT_ERROR);
        EXPECT_EQ(Utf8(core().GetStatusText()), "Ready") << c.what;
    }
    EXPECT_FALSE(Logged("Log file loaded."));
}

// A log is unpacked into a file in the temporary folder; when that folder
// refuses it, the alert names the folder and the system's reason besides
// the code. (A file size limit stands in for a full disk: the system
// refuses the write the same way, in its own words.)
TEST_F(AppCoreLogFileTest, AFullTemporaryFolderIsNamedWithItsReason)
{
    const uint32_t key = Store(Recording(3000, ""), "Long drive");
    // Both copies are made before the limit applies, so the only write that can run into it is the
    // unpacking. With 3000 frames the unpacked log is large enough to go beyond 16 KB.
    const std::string path = WriteFile(Recording(3000, ""));
    const std::string folderText = Utf8(PSystemTempFolder());
    const std::string reason = std::strerror(EFBIG);
    // The outcome comes back as one number, so failures are packed into bits, four for each run.
    // The first run sets 1 for a wrong outcome or 2 for a wrong message, the second 16 or 32. A
    // result of 33 would mean a wrong outcome in the first run and a wrong message in the second.
    const int rc = filetest::RunWithFileSizeLimit(16 * 1024, [&] {
        int failed = 0;
        for (int run = 0; run < 2; ++run) {
            alerts.clear();
            const bool loaded = run == 0 ? core().LoadLogFileFromDatabase(key) : core().OpenLogFile(P(path));
            Pump();
            if (loaded || alerts.size() != 1 || alerts[0].caption != "Failed to open log file")
                failed |= 1 << (run * 4);
            else if (alerts[0].message != "Error 7 opening log file data.\n\nThe log could not be unpacked into the "
                                          "temporary folder " + folderText + ": " + reason + ".\nMake room in that "
                                          "folder (or let it be written) and load the log again.")
                failed |= 2 << (run * 4);
        }
        return failed;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(AppCoreLogFileTest, OpeningAFileAndManagingStoredLogsLeaveTheLoadedLogAlone)
{
    ASSERT_TRUE(core().OpenLogFile(P(WriteFile(Recording(4, "from disk")))));
    Pump();
    EXPECT_TRUE(Logged("Loading Log File: " + folder.Path("opened.dlg")));
    EXPECT_EQ(core().GetDataLog().GetFrameCount(), 4u);

    const uint32_t key = Store(Recording(2, ""), "Old name");
    lines.clear();
    EXPECT_TRUE(core().RenameLogFile(key, u"New name"));
    Pump();
    // Renaming leaves no line on the console, whereas deleting writes two. The lines were cleared
    // just before so that the silence can be seen.
    EXPECT_TRUE(lines.empty());
    PString name, comment;
    uint32_t owner = 0;
    uint64_t time = 0, size = 0;
    ASSERT_EQ(core().GetVehicleDatabase().GetLogFileInfo(key, owner, name, time, comment, size), FLEETDB_OK);
    EXPECT_EQ(Utf8(name), "New name");

    EXPECT_TRUE(core().DeleteLogFile(key));
    Pump();
    EXPECT_TRUE(Logged("Deleting log File: New name"));
    EXPECT_TRUE(Logged("Log file deleted."));
    EXPECT_NE(core().GetVehicleDatabase().GetLogFileInfo(key, owner, name, time, comment, size), FLEETDB_OK);
    // The log loaded from disk has four frames while the deleted one had two, so a mix-up of the
    // two would show in the count as well as in the comment.
    EXPECT_EQ(core().GetDataLog().GetFrameCount(), 4u);
    EXPECT_EQ(Utf8(core().GetDataLog().GetComment()), "from disk");
    EXPECT_TRUE(alerts.empty());
}

// ---------------------------------------------------------------------------
// Connections

class AppCoreConnectionTest : public AppCoreTest {
protected:
    // The simulator must be serving before its address can go into the settings, and the settings
    // must be in place before a connection is tried. The worker comes last, so each test starts
    // with a ready facade, an open vehicle database and no connection.
    void SetUp() override
    {
        AppCoreTest::SetUp();
        sim.ConfigureVehicle([](ElmSimVehicle& v) { v.ecus.at(0).vin = "1DRVLT0TEST000042"; });
        ASSERT_TRUE(sim.ServeTcp());
        settings().SetInterfaceType(u"ELM");
        settings().SetString(u"OBDII", u"DataPort", P(sim.GetTcpName()));
        ASSERT_TRUE(core().OpenVehicleDatabase());
        ASSERT_NO_FATAL_FAILURE(StartWorkerWithObdii());
    }
    // The worker ends first and with it the facade; the simulator stops afterwards. The other way
    // round the adapter would vanish under a connection that may still be open.
    void TearDown() override
    {
        AppCoreTest::TearDown();
        sim.Stop();
    }
    // Opens with the generic key and returns the core's answer, or false if the work could not
    // run. With interactive set, a failure is put to the user as a question or an alert, otherwise
    // it goes to the console only.
    bool Open(bool auxOnly, bool interactive)
    {
        bool open = false;
        OnWorker([&] { open = core().OpenObdiiConnection(u"OBDII_GENERIC", auxOnly, interactive); });
        return open;
    }
    // Selection touches the stack, so it runs on the worker thread. While connected it also brings
    // the validation and restart requests that the tests count.
    void Select(int32_t key)
    {
        ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().SelectVehicle(key); }));
    }
    std::string StoredVin(uint32_t key)
    {
        PString vin;
        core().GetVehicleDatabase().GetVehicleVin(key, vin);
        return Utf8(vin);
    }

    ElmSimulator sim;
};

TEST_F(AppCoreConnectionTest, ConnectsThroughTheElmSimulatorAndStoresAnEmptyVin)
{
    const uint32_t key = AddVehicle("OBDII_GENERIC", "2015", "Test", "Car", "Base");
    ASSERT_NO_FATAL_FAILURE(Select(static_cast<int32_t>(key)));
    // The selection has written lines of its own. Clearing them leaves only what the connection
    // says.
    lines.clear();

    ASSERT_TRUE(Open(false, true));
    EXPECT_TRUE(core().IsConnected());
    EXPECT_FALSE(core().IsAuxInputOnly());
    EXPECT_EQ(core().GetProtocol(), 20u);
    EXPECT_EQ(Utf8(core().GetProtocolName()), "CAN (11-bit)");
    EXPECT_TRUE(Logged("\tDEBUG: Vehicle protocol type is CAN (11-bit)."));
    EXPECT_TRUE(Logged("VIN is 1DRVLT0TEST000042"));
    // The vehicle was added without a VIN, so the one read from the simulated engine is stored. A
    // vehicle that already has one keeps it, as the mismatch test shows.
    EXPECT_EQ(StoredVin(key), "1DRVLT0TEST000042");
    EXPECT_TRUE(Logged("Opening OBD-II Connection..."));
    EXPECT_TRUE(Logged("Reading VIN..."));
    EXPECT_EQ(Utf8(core().GetStatusText()), "Ready");
    // The settings the stack was given, in their order.
    for (const char* line : {"Applying OBD-II settings...", "ISO/KWP Keep Alive Interval: 3000",
                             "OBD-II Response Timeout: 200", "Disable OBD-II Mode $09 Support: FALSE",
                             "Minimum Vehicle Bus Idle Time: 0", "OBD-II Interface Type: ELM",
                             "OBD-II Interface Port: tcp://127.0.0.1:", "Aux Input 1 Type: None",
                             "Aux Input 2 Port: None"})
        EXPECT_TRUE(Logged(line)) << line;
    // The load belongs to the selection made before. Opening the connection does not load the set
    // again but validates it and then asks for the scan to restart.
    EXPECT_EQ(core().Calls(), (std::vector<std::string>{"LoadPidSet", "ValidatePids", "RestartScanning(keep)"}));
    EXPECT_EQ(controller.GetAnalytics().FindOrCreateEntry(u"ObdiiConnects", false, PANALYTICS_COUNTER)->m_Number, 1u);
    EXPECT_EQ(Utf8(controller.GetAnalytics().FindOrCreateEntry(u"ObdiiInterfaceType", false, 0)->m_Text), "ELM");
    EXPECT_TRUE(alerts.empty());

    // Taken just before closing, so the disconnect time must be at least this late.
    const uint64_t before = PTimeGetUtcMs();
    bool closed = false;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { closed = core().CloseObdiiConnection(); }));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(core().IsConnected());
    EXPECT_GE(core().GetLastDisconnectTime(), before);
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { EXPECT_FALSE(core().GetObdii()->ConnectionIsOpen()); }));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].caption, "OBD-II Disconnected");
    EXPECT_EQ(alerts[0].message, "The connection to the vehicle has been closed.");
    EXPECT_EQ(alerts[0].kind, APP_ALERT_INFORMATION);
}

// The selected vehicle's communication settings and the program's go into
// the stack's environment before the connection opens.
TEST_F(AppCoreConnectionTest, TheVehiclesSettingsReachTheEnvironment)
{
    FleetDb& db = core().GetVehicleDatabase();
    const uint32_t key = AddVehicle("OBDII_GENERIC", "2015", "Test", "Car", "Base");
    ASSERT_EQ(db.SetVehicleInt(key, u"ISO_KWP_KEEPALIVE_INTERVAL", 2500), FLEETDB_OK);
    ASSERT_EQ(db.SetVehicleInt(key, u"OBDII_RESPONSE_TIMEOUT", 150), FLEETDB_OK);
    ASSERT_EQ(db.SetVehicleInt(key, u"DISABLE_MODE_09_SUPPORT", 1), FLEETDB_OK);
    ASSERT_EQ(db.SetVehicleInt(key, u"MINIMUM_BUS_IDLE_TIME", 40), FLEETDB_OK);
    settings().SetJ2534Driver(u"/opt/passthru/libj2534.so");
    ASSERT_NO_FATAL_FAILURE(Select(static_cast<int32_t>(key)));
    lines.clear();
    ASSERT_TRUE(Open(false, false));
    for (const char* line : {"ISO/KWP Keep Alive Interval: 2500", "OBD-II Response Timeout: 150",
                             "Disable OBD-II Mode $09 Support: TRUE", "Minimum Vehicle Bus Idle Time: 40"})
        EXPECT_TRUE(Logged(line)) << line;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] {
        ObdiiEnvironment* env = static_cast<ViewedObdii*>(core().GetObdii())->GetInstance().GetEnvironment();
        // Pairs of environment number and expected value. Numbers 1, 6, 12 and 16 carry the four
        // settings stored for the vehicle above, with the switch turned into 1; number 7 is not
        // set by this test.
        const std::pair<uint32_t, double> numbers[] = {{1, 2500}, {6, 150}, {12, 1}, {16, 40}, {7, 10}};
        for (const auto& n : numbers) {
            // Not one of the expected values, so a number that was not written cannot pass by
            // accident.
            double value = -1;
            EXPECT_EQ(env->GetNumber(n.first, value), kObdiiStatusSuccess);
            EXPECT_EQ(value, n.second) << n.first;
        }
        PString driver;
        EXPECT_EQ(env->GetString(15, driver), kObdiiStatusSuccess);
        EXPECT_EQ(Utf8(driver), "/opt/passthru/libj2534.so");
    }));
}

// While connected a selection validates what is not validated yet (only
// after the parameter set loaded) and restarts the scan.
TEST_F(AppCoreConnectionTest, SelectingWhileConnectedValidatesAndRestarts)
{
    FleetDb& db = core().GetVehicleDatabase();
    const uint32_t validated = AddVehicle("OBDII_GENERIC", "2015", "Test", "Car", "Base");
    ASSERT_EQ(db.SetVehiclePidInfo(validated, u"<root_element><pid_info_v1><validated_systems><system>OBDII_GENERIC"
                                              u"</system></validated_systems></pid_info_v1></root_element>"),
              FLEETDB_OK);
    ASSERT_NO_FATAL_FAILURE(Select(-1));
    ASSERT_TRUE(Open(false, false));
    // In the first row the default vehicle has no validated system, so validation is requested.
    // The second vehicle's stored document already lists its system, so that step is left out. In
    // the third the load answers 311, which suppresses validation although the vehicle would need
    // it, but the scan is restarted all the same.
    struct Case {
        int32_t key;
        uint32_t loadResult;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {-1, 0, {"LoadPidSet", "ValidatePids", "RestartScanning(keep)"}},
        {static_cast<int32_t>(validated), 0, {"LoadPidSet", "RestartScanning(keep)"}},
        {-1, 311, {"LoadPidSet", "RestartScanning(keep)"}},
    };
    for (const Case& c : cases) {
        core().loadResult = c.loadResult;
        // The call list grows over the whole test, so only the entries added after this point
        // belong to the current row.
        const size_t before = core().Calls().size();
        ASSERT_NO_FATAL_FAILURE(Select(c.key));
        const std::vector<std::string> all = core().Calls();
        EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()), c.calls) << c.key << "/" << c.loadResult;
        EXPECT_TRUE(core().IsConnected());
    }
    EXPECT_TRUE(alerts.empty());

    // Without the stack nothing can be selected: the user sees why, and the
    // application's own selection stands.
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().DeleteObdii(); }));
    ASSERT_NO_FATAL_FAILURE(Select(static_cast<int32_t>(validated)));
    EXPECT_EQ(core().GetSelectedVehicleKey(), static_cast<int32_t>(validated));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].caption, "Error");
    EXPECT_EQ(alerts[0].message.rfind("Failed to select vehicle: ", 0), 0u);
    // The cause after the prefix is not fixed here, only that there is one.
    EXPECT_GT(alerts[0].message.size(), std::string("Failed to select vehicle: ").size());
}

TEST_F(AppCoreConnectionTest, AVinMismatchWarnsAndTheConnectionStays)
{
    struct Case {
        bool otherHasVin;
        const char* advice;
    };
    const Case cases[] = {
        {false, "Please create a new vehicle and select it in the vehicle manager."},
        {true, "Another vehicle matches this VIN. Please select that vehicle and reconnect."},
    };
    // The order of the rows counts. The vehicle added in the second round stays in the database,
    // so the round that expects no match has to run before it.
    for (const Case& c : cases) {
        const uint32_t key = AddVehicle("OBDII_GENERIC", "2015", "Test", "Car", "Base", "1DRVLT0TEST000999");
        // Stored in lower case while the simulator sends capitals, so finding this vehicle shows
        // that the comparison ignores case.
        if (c.otherHasVin)
            AddVehicle("OBDII_GENERIC", "2016", "Other", "Car", "Base", "1drvlt0test000042");
        ASSERT_NO_FATAL_FAILURE(Select(static_cast<int32_t>(key)));
        alerts.clear();
        ASSERT_TRUE(Open(false, false));
        EXPECT_TRUE(core().IsConnected());
        // A VIN that differs from the one read is kept. Only an empty one is filled in on
        // connecting.
        EXPECT_EQ(StoredVin(key), "1DRVLT0TEST000999");
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].caption, "Warning");
        EXPECT_EQ(alerts[0].kind, APP_ALERT_WARNING);
        EXPECT_EQ(alerts[0].message,
                  std::string("The VIN from the vehicle just connected does not match the VIN for the vehicle "
                              "selected in the vehicle manager.\n\nThis can cause PID validation and data logging "
                              "problems for the selected vehicle.\n\n") +
                      c.advice);
        ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().CloseObdiiConnection(); }));
    }
}

TEST_F(AppCoreConnectionTest, AuxOnlyNeedsAUsableAuxInputAndOpensTheDemonstrationAdapter)
{
    ASSERT_NO_FATAL_FAILURE(Select(-1));
    settings().SetAuxInput1Device(u"PLX");
    // A device type together with the port "none" does not count as a usable input, so both
    // attempts below must be refused.
    settings().SetAuxInput1Port(u"none");
    // Refused: nothing opened, an alert when interactive, else a line.
    for (bool interactive : {true, false}) {
        alerts.clear();
        lines.clear();
        EXPECT_FALSE(Open(true, interactive));
        EXPECT_FALSE(core().IsConnected());
        ASSERT_NO_FATAL_FAILURE(OnWorker([&] { EXPECT_FALSE(core().GetObdii()->ConnectionIsOpen()); }));
        EXPECT_TRUE(Logged("Connecting only to aux input devices."));
        if (interactive) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].caption, "Connection Error");
            EXPECT_EQ(alerts[0].message, "You must select both an aux input port and type!");
        } else {
            EXPECT_TRUE(alerts.empty());
            EXPECT_TRUE(Logged("Connection Error: You must select both an aux input port and type!"));
        }
    }
    // The refusals must come before anything is sent: the simulated adapter has not received a
    // single byte.
    EXPECT_EQ(sim.GetCounters().commandBytes, 0u);

    settings().SetAuxInput2Device(u"Zeitronix");
    // A type and a port are enough to go ahead, even though this port cannot be opened. The
    // connection then counts as open, and the failed input is reported only as a console line.
    settings().SetAuxInput2Port(u"ttyNOSUCH74");
    alerts.clear();
    lines.clear();
    EXPECT_TRUE(Open(true, true));
    EXPECT_TRUE(core().IsConnected());
    EXPECT_TRUE(core().IsAuxInputOnly());
    PString name;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().GetObdii()->ConnectionGetInterfaceName(name); }));
    EXPECT_EQ(Utf8(name), "DUMMY");
    EXPECT_TRUE(Logged("Failed to connect aux input 2 to Zeitronix on ttyNOSUCH74. Error 100: "));
    // The first input still has no port, so it must not even be tried.
    EXPECT_FALSE(Logged("aux input 1 to"));
    // No validation of the stand-in adapter's vehicle.
    EXPECT_EQ(core().Calls(), (std::vector<std::string>{"LoadPidSet", "RestartScanning(keep)"}));
    EXPECT_TRUE(alerts.empty());
}

TEST_F(AppCoreConnectionTest, AFailedConnectionAsksAndHelpsOnRequest)
{
    ASSERT_NO_FATAL_FAILURE(Select(-1));
    sim.Vanish();
    struct Case {
        bool interactive;
        int32_t answer;
        bool help;
    };
    // In the last row the answer would be Help, but without interaction no question is asked, so
    // no help may appear.
    const Case cases[] = {{true, 1, true}, {true, 0, false}, {false, 1, false}};
    // Counts across all rounds, because the analytics counter it is compared with is not reset
    // between them.
    uint32_t failures = 0;
    for (const Case& c : cases) {
        alerts.clear();
        g_Questions.clear();
        g_ChoiceAnswer = c.answer;
        const uint64_t before = PTimeGetUtcMs();
        EXPECT_FALSE(Open(false, c.interactive));
        ++failures;
        EXPECT_FALSE(core().IsConnected());
        EXPECT_GE(core().GetLastDisconnectTime(), before);
        // What was tried, by name: the type and the port.
        EXPECT_TRUE(Logged("OBD-II Error: "));
        EXPECT_TRUE(Logged(". (interface type \"ELM\", data port \"" + sim.GetTcpName() + "\")"));
        EXPECT_EQ(
            controller.GetAnalytics().FindOrCreateEntry(u"FailedObdiiConnects", false, PANALYTICS_COUNTER)->m_Number,
            failures);
        if (c.interactive) {
            ASSERT_EQ(g_Questions.size(), 1u);
            EXPECT_EQ(g_Questions[0].rfind("OBD-II Error|", 0), 0u);
            // The two choices with their separators, "|OK|Help", are exactly eight characters
            // long, so the end of the question can be compared without knowing the message.
            EXPECT_EQ(g_Questions[0].substr(g_Questions[0].size() - 8), "|OK|Help");
        } else {
            EXPECT_TRUE(g_Questions.empty());
        }
        if (c.help) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].caption, "OBD-II Connection Help");
            EXPECT_EQ(alerts[0].message, Utf8(core().GetConnectionHelpText()));
            EXPECT_EQ(alerts[0].kind, APP_ALERT_INFORMATION);
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
    // The set was loaded once, by the selection. Each of the three failed attempts then asks for
    // the scan to restart, and none requests a validation.
    EXPECT_EQ(core().Calls(), (std::vector<std::string>{"LoadPidSet", "RestartScanning(keep)",
                                                        "RestartScanning(keep)", "RestartScanning(keep)"}));
}

// A J2534 device chosen with its button while the type still reads "ELM":
// the line says an ELM adapter was looked for on the port. With the type
// "J2534" it names the library that was tried.
TEST_F(AppCoreConnectionTest, AFailedConnectionNamesWhatWasTried)
{
    ASSERT_NO_FATAL_FAILURE(Select(-1));
    settings().SetJ2534Driver(u"/opt/passthru/libnone.so");
    struct Case {
        const char16_t* type;
        const char16_t* port;
        std::string tried;
    } cases[] = {
        {u"ELM", u"ttyNOSUCH0", "(interface type \"ELM\", data port \"ttyNOSUCH0\")"},
        {u"J2534", u"AUTO",
         "(interface type \"J2534\", data port \"AUTO\", J2534 library \"/opt/passthru/libnone.so\")"},
    };
    for (const Case& c : cases) {
        settings().SetInterfaceType(c.type);
        settings().SetString(u"OBDII", u"DataPort", c.port);
        lines.clear();
        EXPECT_FALSE(Open(false, false));
        bool found = false;
        // Both parts have to stand in the same line, so each line is checked for the two together;
        // two separate searches could be satisfied by different lines.
        for (const std::string& line : lines)
            found = found || (Contains(line, "OBD-II Error: ") && Contains(line, c.tried));
        EXPECT_TRUE(found) << c.tried;
    }
}

// A pass-thru library that cannot be loaded: the question names the library
// and the reason below the status text, and the console keeps the driver's
// own lines.
TEST_F(AppCoreConnectionTest, AJ2534LibraryThatCannotBeLoadedIsNamedWithTheReason)
{
    ASSERT_NO_FATAL_FAILURE(Select(-1));
    settings().SetInterfaceType(u"J2534");
    const std::string own = folder.Path("vci");
    std::filesystem::create_directories(own);
    // Modes are set explicitly here and below, so that the umask does not decide them. The folder
    // and the text file are not writable by others, which leaves the file's content as the only
    // reason to refuse it.
    chmod(own.c_str(), 0755);
    const std::string text = own + "/libtext.so";
    filetest::WriteRaw(text, "not a library\n");
    chmod(text.c_str(), 0644);
    const std::string open = own + "/libopen.so";
    // A copy is used because its mode is changed next, and the library shared with other tests
    // must stay as it is. Mode 0757 lets others write, which is the one thing wrong with this
    // copy.
    std::filesystem::copy_file(FakePassThru::LibraryPath(FakePassThruBuild::k0404), open);
    chmod(open.c_str(), 0757);
    const std::string partial = FakePassThru::LibraryPath(FakePassThruBuild::k0404NoPeriodic);
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", own + "/libnone.so", "No such file or directory"},
        {"not a library", text, "The file is not an ELF file."},
        {"lacking a function", partial, "It lacks the function PassThruStartPeriodicMsg."},
        {"writable by others", open, "The file is writable by others."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings().SetJ2534Driver(P(c.path));
        g_Questions.clear();
        lines.clear();
        // Answers OK, so the question closes without the help alert.
        g_ChoiceAnswer = 0;
        EXPECT_FALSE(Open(false, true));
        ASSERT_EQ(g_Questions.size(), 1u);
        // The whole text is compared: the status first, then what was tried, then the driver's
        // sentence with the reason on a line of its own. The data port is named even though the
        // library is what failed.
        EXPECT_EQ(g_Questions[0], "OBD-II Error|Interface communication failure.\n\nTried interface type \"J2534\", "
                                  "data port \"" + sim.GetTcpName() + "\", J2534 library \"" + c.path +
                                      "\".\nThe J2534 library \"" + c.path + "\" cannot be loaded.\n" + c.reason +
                                      "|OK|Help");
        EXPECT_TRUE(Logged("OBD-II Error: Interface communication failure."));
        EXPECT_TRUE(Logged(c.path));
    }
    // A failure the driver says nothing more about asks as before.
    settings().SetInterfaceType(u"ELM");
    sim.Vanish();
    g_Questions.clear();
    EXPECT_FALSE(Open(false, true));
    ASSERT_EQ(g_Questions.size(), 1u);
    // The library path from the last case is still in the settings, but it must not be mentioned
    // once the type is ELM again.
    EXPECT_EQ(g_Questions[0].find("J2534"), std::string::npos) << g_Questions[0];
}

// A wrong port and a wrong type fail with the same status text: the
// question and the console say what was tried and what the stack saw.
TEST_F(AppCoreConnectionTest, AFailedConnectionSaysWhyWhereTheStackCanTell)
{
    ASSERT_NO_FATAL_FAILURE(Select(-1));
    // Nothing is attached to this line, so it can be opened but never answers. That sets it apart
    // from a port that does not exist.
    PtyPair silent("ttySILENT0");
    ASSERT_TRUE(silent.IsValid());
    const std::string silentPort = silent.GetDirectory() + "/" + silent.GetPortName();
    PtyPair elm("ttyELMSIM0");
    ASSERT_TRUE(elm.IsValid());
    // An ELM adapter behind a serial line, used with the wrong type: asked in the Ozen driver's
    // way it gives no answer that driver would count, so the reason says that nothing answered.
    ElmSimulator onPty;
    ASSERT_TRUE(onPty.ServePty(&elm));
    const std::string elmPort = elm.GetDirectory() + "/" + elm.GetPortName();
    // A wide-band controller streaming on the port the adapter was meant
    // to have.
    PtyPair aemLine("ttyAEMSIM0");
    AemUegoSimulator aem;
    ASSERT_TRUE(aemLine.IsValid() && aem.Serve(&aemLine));
    aem.Stream(20);
    const std::string aemPort = aemLine.GetDirectory() + "/" + aemLine.GetPortName();
    const std::string tcpPort = sim.GetTcpName();
    // The status is the stack's own short text, and the reason is the sentence that tells the
    // cases apart. The first three rows share one status and differ only in the reason.
    struct Case {
        const char* type;
        std::string port;
        const char* status;
        std::string reason;
    };
    const Case cases[] = {
        {"ELM", silentPort, "Interface communication failure.", "Nothing answered the ELM driver on " + silentPort + "."},
        {"Ozen", elmPort, "Interface communication failure.", "Nothing answered the Ozen driver on " + elmPort + "."},
        {"ELM", aemPort, "Interface communication failure.",
         "A device answered on " + aemPort + ", but not as the ELM driver expects."},
        {"Ozen", tcpPort, "Error configuring COMM port.",
         "The Ozen driver needs a serial port; " + tcpPort + " is not one."},
        {"ELM", "ttyNOSUCH0", "Failed to open data port.",
         std::string("ttyNOSUCH0 could not be opened: ") + std::strerror(ENOENT) + "."},
        {"elm327", tcpPort, "Invalid OBD-II interface type.",
         "\"elm327\" is no interface type this program knows (ELM, J2534, T16, GoPoint, goLINK, Innovate, AVT838, "
         "AVT841, Ozen, Autotap, Superchips)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " on " + c.port);
        settings().SetInterfaceType(P(c.type));
        settings().SetString(u"OBDII", u"DataPort", P(c.port));
        g_Questions.clear();
        lines.clear();
        g_ChoiceAnswer = 0;
        EXPECT_FALSE(Open(false, true));
        // The same description goes into the question after "Tried" and into the console line
        // between brackets, so it is built once for both.
        const std::string tried = "interface type \"" + std::string(c.type) + "\", data port \"" + c.port + "\"";
        ASSERT_EQ(g_Questions.size(), 1u);
        EXPECT_EQ(g_Questions[0], "OBD-II Error|" + std::string(c.status) + "\n\nTried " + tried + ".\n" + c.reason +
                                      "|OK|Help");
        EXPECT_TRUE(Logged("OBD-II Error: " + std::string(c.status) + " (" + tried + ") " + c.reason));
    }
    // The simulated controller stops sending before it and its line go out of scope at the end of
    // the test.
    aem.StopStreaming();
}

TEST_F(AppCoreConnectionTest, WithoutAFacadeTheConnectionFailsToInitialize)
{
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().DeleteObdii(); }));
    EXPECT_FALSE(Open(false, true));
    // Even an interactive attempt ends in an alert with a fixed text here.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].caption, "OBD-II Error");
    EXPECT_EQ(alerts[0].message, "Failed to initialize!");
    EXPECT_EQ(alerts[0].kind, APP_ALERT_ERROR);
}


// ---------------------------------------------------------------------------
// Parameter set, validation, trouble codes

// Loading the parameter set as a vehicle is selected, with the connection's
// fixture (the facade on the worker, the generic database).
class AppCorePidSetTest : public AppCoreConnectionTest {
protected:
    void SetUp() override
    {
        AppCoreConnectionTest::SetUp();
        // From now on loading and validating are the core's own work, still recorded. The restart
        // of the scan remains a record only, so no scan gets in the way.
        core().realPidSet = true;
    }
    // The stack's list in its order.
    std::vector<std::string> StackIds()
    {
        std::vector<std::string> ids;
        // The list belongs to the stack and is walked on the worker thread. An entry whose
        // descriptor cannot be read is left out, so a count taken from here covers readable
        // entries only.
        OnWorker([&] {
            ObdiiInternalAPI* obdii = core().GetObdii();
            for (uint32_t i = 0; i < obdii->ParameterGetCount(); ++i) {
                ObdiiPidInfo info;
                if (obdii->ParameterGetInfoByIndex(i, info) == kObdiiStatusSuccess)
                    ids.push_back(Utf8(PString(info.UniqueId)));
            }
        });
        return ids;
    }
    // The core's copy of the list, as the user interface sees it. Unlike StackIds this needs no
    // worker and may be called directly from the test thread.
    std::vector<ObdiiPidInfo> Table()
    {
        PidInfoList list;
        core().CopyPidInfoList(list);
        std::vector<ObdiiPidInfo> out;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            out.push_back(list.GetAt(i));
        return out;
    }
    // Tells one report from a repeated one, which Logged cannot do. A line counts once, however
    // often the text stands in it.
    size_t CountLines(const std::string& part)
    {
        size_t n = 0;
        for (const std::string& line : lines)
            n += Contains(line, part);
        return n;
    }
    // The id serves as the name too, and all scripts get the same execution order, so they differ
    // only in id and source.
    static PidScriptListItem Script(const char16_t* id, const char* source)
    {
        PidScriptListItem item;
        item.UniqueId = id;
        item.Name = id;
        item.Category = u"Mine";
        item.ExecutionOrder = 1;
        item.Script = Utf8ToWideString(source);
        return item;
    }
    // Adds a new vehicle on each call and selects it. With the real parameter set switched on, the
    // selection also loads the whole set.
    uint32_t SelectGeneric()
    {
        const uint32_t key = AddVehicle("OBDII_GENERIC", "2015", "Test", "Car", "Base");
        Select(static_cast<int32_t>(key));
        return key;
    }
};

TEST_F(AppCorePidSetTest, TheSetLoadsInItsOrderAndTheFirstFailureEndsIt)
{
    // Nothing selected in the stack yet: the first step fails and nothing
    // after it runs.
    uint32_t result = 0;
    // The facade exists but no vehicle has been selected in the stack. The load must stop at its
    // first step with that code, without reaching the scripts and without filling the table.
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { result = core().LoadPidSet(); }));
    EXPECT_EQ(result, static_cast<uint32_t>(kObdiiStatusNoVehicleSelected));
    EXPECT_EQ(CountLines("ERROR: Failed to load PID set!"), 1u);
    EXPECT_FALSE(Logged("Loading PID scripts..."));
    EXPECT_TRUE(Table().empty());
    EXPECT_EQ(core().Calls(), std::vector<std::string>{"LoadPidSet"});
    EXPECT_EQ(Utf8(core().GetStatusText()), "Ready");

    lines.clear();
    ASSERT_NO_FATAL_FAILURE(SelectGeneric());
    EXPECT_FALSE(Logged("ERROR:"));
    EXPECT_TRUE(Logged("Loading OBD-II Parameter Set..."));
    const std::vector<std::string> ids = StackIds();
    // Gives the position of the first id with the prefix, or -1 if there is none. As "SAE." is
    // asserted to be present, each larger side in the comparisons below is above 0, so an absent
    // group fails its check and cannot slip through as -1.
    auto first = [&](const std::string& prefix) {
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i].rfind(prefix, 0) == 0)
                return static_cast<long>(i);
        return -1L;
    };
    // The vehicle's own, the aux devices', the built-in, the calculated ones.
    ASSERT_GE(first("SAE."), 0);
    EXPECT_LT(first("SAE."), first("AUX.AEM."));
    // Every device's channels: the aux inputs', the Proceiver's and the
    // J2534 data-acquisition inputs'.
    for (const char* device : {"AUX.MTS.", "AUX.TECHEDGE.", "AUX.PLX.", "AUX.ZTX.", "AUX.TEMPDAQ.", "AUX.EEPOD.",
                               "AUX.PROCEIVER."}) {
        EXPECT_GT(first(device), first("SAE.")) << device;
        EXPECT_LT(first(device), first("SAE.STORED_DTC")) << device;
    }
    EXPECT_LT(first("AUX.AEM."), first("SAE.STORED_DTC"));
    EXPECT_LT(first("SAE.STORED_DTC"), first("VEHICLE.VOLTAGE"));
    EXPECT_LT(first("VEHICLE.VOLTAGE"), first("CALC."));
    // The table mirrors the stack's list; calculated parameters carry the
    // maker's name.
    const std::vector<ObdiiPidInfo> table = Table();
    // Same number of entries on both sides. A refresh missed at the end of the load would leave
    // the table short or stale.
    EXPECT_EQ(table.size(), ids.size());
    ObdiiPidInfo trip;
    ASSERT_TRUE(core().GetPidInfo(u"CALC.TRIP", trip));
    EXPECT_EQ(PString(trip.Manufacturer), GetCompanyName());
    const std::vector<std::string> calls = core().Calls();
    // With the real load the restart request comes even though there is no connection. With the
    // stubbed load the same selection records the load alone.
    EXPECT_EQ(calls.back(), "RestartScanning(keep)");
}

// Level 2 of the scripts' state is the vehicle's: saved when another is
// selected and loaded into the new parameter set when it comes back.
TEST_F(AppCorePidSetTest, PersistentScriptStateFollowsTheVehicle)
{
    const uint32_t first = SelectGeneric();
    const uint32_t second = AddVehicle("OBDII_GENERIC", "2010", "Other", "Car", "Base");
    // Looked up anew at each use. Selecting a vehicle loads a new parameter set, so a pointer kept
    // across a selection could belong to the old one.
    auto trip = [&] {
        return static_cast<ViewedObdii*>(core().GetObdii())->GetInstance().GetPidList()->FindById(u"CALC.TRIP");
    };
    bool loaded = false;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { loaded = trip() != nullptr; }));
    ASSERT_TRUE(loaded);
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] {
        // The 2 is the level that is stored with the vehicle, and the last argument is the tag by
        // which the reset actions find the value. The two values differ in tag, so that a reset of
        // one can be told from a reset of both.
        trip()->SetDataValueInt(u"kept", 7, 2, u"Trip");
        trip()->SetDataValueInt(u"other", 5, 2, u"AFC");
    }));
    ASSERT_NO_FATAL_FAILURE(Select(static_cast<int32_t>(second)));
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { EXPECT_FALSE(trip()->IsDataValueSet(u"kept")); }));
    ASSERT_NO_FATAL_FAILURE(Select(static_cast<int32_t>(first)));
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] {
        uint32_t value = 0;
        ASSERT_EQ(trip()->GetDataValueInt(u"kept", value), kObdiiStatusSuccess);
        EXPECT_EQ(value, 7u);
        // The reset actions reach the values by their tags.
        core().SetPidStateDataValue(u"Trip", u"+3");
        double sum = 0;
        ASSERT_EQ(trip()->GetDataValueFloat(u"kept", sum), kObdiiStatusSuccess);
        EXPECT_EQ(sum, 10.0);
        // The tag is found in spite of the blanks around it, and the value tagged AFC stays.
        core().ClearPidStateDataValues(u" Trip ", u"CALC.TRIP");
        EXPECT_FALSE(trip()->IsDataValueSet(u"kept"));
        EXPECT_TRUE(trip()->IsDataValueSet(u"other"));
    }));
}

TEST_F(AppCorePidSetTest, NoCalcPidsLeavesTheCalculatedParametersOut)
{
    const char* argv[] = {"drivalto", "-nocalcpids"};
    // Given before the vehicle is selected, since the selection is what loads the set and so looks
    // at the switch.
    controller.GetCommandLine().Parse(2, argv, nullptr);
    ASSERT_NO_FATAL_FAILURE(SelectGeneric());
    EXPECT_FALSE(Logged("ERROR:"));
    for (const std::string& id : StackIds())
        EXPECT_NE(id.rfind("CALC.", 0), 0u) << id;
    ObdiiPidInfo info;
    EXPECT_FALSE(core().GetPidInfo(u"CALC.TRIP", info));
    // Only the calculated parameters are left out; the built-in ones are still in the table.
    EXPECT_TRUE(core().GetPidInfo(u"VEHICLE.VOLTAGE", info));
}

TEST_F(AppCorePidSetTest, AScriptThatDoesNotCompileIsLoggedAndSkipped)
{
    const char* good = "if (Obdii.ExecutionMode == 0) { Obdii.PidValue.English = 1; Obdii.PidValue.Metric = 1; }\n";
    settings().AddPidScript(Script(u"USER.ONE", good));
    // A syntax error placed between two good scripts, so that finding USER.TWO proves that loading
    // went on past it.
    settings().AddPidScript(Script(u"USER.BROKEN", "function ( {\n"));
    settings().AddPidScript(Script(u"USER.TWO", good));
    ASSERT_NO_FATAL_FAILURE(SelectGeneric());
    EXPECT_EQ(CountLines("Failed to load PID script"), 1u);
    EXPECT_TRUE(Logged("Failed to load PID script USER.BROKEN! Error "));
    EXPECT_TRUE(Logged("Loaded 2 PID scripts."));
    ObdiiPidInfo info;
    EXPECT_TRUE(core().GetPidInfo(u"USER.ONE", info));
    EXPECT_TRUE(core().GetPidInfo(u"USER.TWO", info));
    EXPECT_FALSE(core().GetPidInfo(u"USER.BROKEN", info));
    // A broken script is reported with its own line and does not count as a failure of the set, so
    // the general error line must be absent.
    EXPECT_FALSE(Logged("ERROR:"));

    // Loading again replaces the scripts rather than adding them twice.
    const size_t before = StackIds().size();
    // The load answers 0 although one script was skipped again, and the unchanged number of
    // entries shows that the earlier scripts were removed first.
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { EXPECT_EQ(core().LoadPidSet(), 0u); }));
    EXPECT_EQ(StackIds().size(), before);
}

TEST_F(AppCorePidSetTest, ValidationListsTheSystemOnceAndStoresTheDocument)
{
    const uint32_t key = SelectGeneric();
    ASSERT_TRUE(Open(false, false));  // validates the system on connect
    uint32_t result = 1;
    // Second validation of the same system, after the one made on connecting. The document must
    // still list it once and not twice.
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { result = core().ValidatePids(); }));
    EXPECT_EQ(result, 0u);
    PArrayString systems;
    // The list is read from the document in memory, and the text below from the vehicle's row in
    // the database, so both places are covered.
    core().GetPidStateDocument().GetValidatedSystems(systems);
    ASSERT_EQ(systems.GetCount(), 1u);
    EXPECT_EQ(Utf8(systems.GetAt(0)), "OBDII_GENERIC");
    PString stored;
    ASSERT_EQ(core().GetVehicleDatabase().GetVehiclePidInfo(key, stored), FLEETDB_OK);
    EXPECT_NE(Utf8(stored).find("OBDII_GENERIC"), std::string::npos);
    EXPECT_TRUE(Logged("Supported PID detection is finished."));
    ObdiiPidInfo rpm;
    ASSERT_TRUE(core().GetPidInfo(u"SAE.RPM", rpm));
    EXPECT_EQ(rpm.Supported, 1);
    EXPECT_TRUE(alerts.empty());
}

// An aux channel is supported in the pickers' table while its input is
// connected, also on a connection that validates nothing (the system was
// validated before), and no longer once the connection is closed.
TEST_F(AppCorePidSetTest, AnAuxChannelIsSupportedWhileItsInputIsConnected)
{
    PtyPair line("ttyAEM");
    AemUegoSimulator aem;
    ASSERT_TRUE(line.IsValid() && aem.Serve(&line));
    aem.Stream(20);
    settings().SetAuxInput1Device(u"AEM");
    settings().SetAuxInput1Port(P(line.GetDirectory() + "/" + line.GetPortName()));
    ASSERT_NO_FATAL_FAILURE(SelectGeneric());
    auto supported = [this] {
        ObdiiPidInfo info;
        EXPECT_TRUE(core().GetPidInfo(u"AUX.AEM.AFR", info));
        return info.Supported != 0;
    };
    // The channel is already listed before any connection, but marked as not supported.
    EXPECT_FALSE(supported());
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        ASSERT_TRUE(Open(false, false));
        EXPECT_TRUE(Logged("Successfully connected aux input 1 to AEM"));
        EXPECT_TRUE(supported());
        ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().CloseObdiiConnection(); }));
        // Read from the table right after closing, without a new load or selection, so closing
        // itself must have updated the entry.
        EXPECT_FALSE(supported());
    }
    const std::vector<std::string> calls = core().Calls();
    // The system is validated in the first round and stored as such, so the second connection
    // skips the step. The channel still had to become supported in that round.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ValidatePids"), 1) << "the second connection validates nothing";
    aem.StopStreaming();
}

// The clock the aux drivers read in the test below, moved by hand; each
// read moves it a millisecond on, so that a worker pass's read window ends.
std::atomic<uint64_t> g_AuxMs{0};
// Handed to the aux drivers in place of real time. The value is atomic because the worker thread
// reads it while the test thread moves it on.
uint64_t AuxClock()
{
    return g_AuxMs++;
}

// An aux input silent for longer than its reply time-out: the Console says
// once that it stopped delivering, its channels lose their current values
// (their figures stay), and once it delivers again the Console says so. One
// that never delivered is told apart.
TEST_F(AppCorePidSetTest, AnAuxInputThatStopsDeliveringIsToldOnceEachWay)
{
    PtyPair line("ttyAEM"), quiet("ttyZTX");
    AemUegoSimulator aem;
    ASSERT_TRUE(line.IsValid() && aem.Serve(&line));
    ASSERT_TRUE(quiet.IsValid());
    const std::string aemPort = line.GetDirectory() + "/" + line.GetPortName();
    const std::string quietPort = quiet.GetDirectory() + "/" + quiet.GetPortName();
    settings().SetAuxInput1Device(u"AEM");
    settings().SetAuxInput1Port(P(aemPort));
    settings().SetAuxInput2Device(u"Zeitronix");
    settings().SetAuxInput2Port(P(quietPort));
    ASSERT_NO_FATAL_FAILURE(SelectGeneric());
    ASSERT_TRUE(Open(false, false));
    g_AuxMs = 1000000;
    // The clock is exchanged only after connecting, so opening the two inputs ran on real time.
    // The count is asserted first, because the loop reaches for both inputs by their index.
    OnWorker([&] {
        ObdiiInstance& instance = static_cast<ViewedObdii*>(core().GetObdii())->GetInstance();
        ASSERT_EQ(instance.GetAuxInputCount(), 2u);
        for (uint32_t i = 0; i < 2; ++i)
            static_cast<ObdiiAuxStreamInput*>(instance.GetAuxInputAt(i))->SetClock(AuxClock);
    });
    auto count = [this](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return Contains(l, part); });
    };
    // Worker passes (the looks come every 100 ms, also from the worker's own
    // idle passes) until the line is there, the drivers' clock moved on by
    // the step at each.
    auto runUntil = [&](const std::string& part, uint64_t stepMs) {
        // Ends as soon as the line has arrived, or after 400 passes, so a report that never comes
        // fails the test and does not hang it. With a step of 200 ms, five passes already move the
        // drivers' clock by the 1000 ms the report names.
        for (int pass = 0; pass < 400 && count(part) == 0; ++pass) {
            g_AuxMs += stepMs;
            OnWorker([&] { core().RunObdiiWorker(); });
            PSleep(5);
        }
        // True only for exactly one such line, so a report made twice fails as well as one that is
        // missing.
        return count(part) == 1;
    };
    const std::string stopped = "Aux input 1 (AEM on " + aemPort + ") stopped delivering: nothing came for 1000 ms.";
    const std::string again = "Aux input 1 (AEM on " + aemPort + ") is delivering again.";
    const std::string never = "Aux input 2 (Zeitronix on " + quietPort + ") has delivered nothing since it was connected.";

    aem.SetAfr(14.7);
    ASSERT_TRUE(aem.SendMessage());
    OnWorker([&] {
        core().RunObdiiWorker();
        // A value is put into the data log by hand, so that there is a current value for the
        // silence to take away and a maximum for it to leave alone.
        core().StorePidValue(logtest::Num(u"AUX.AEM.AFR", 14.7, 14.7));
    });
    EXPECT_TRUE(runUntil(never, 200));
    EXPECT_TRUE(runUntil(stopped, 200));
    PidValueRecord r;
    // The current value is withdrawn once the input has fallen silent, while the maximum gathered
    // earlier stays.
    EXPECT_FALSE(core().GetDataLog().GetCurrentFrameValue(u"AUX.AEM.AFR", r));
    EXPECT_TRUE(core().GetDataLog().GetPidMaximum(u"AUX.AEM.AFR", r));
    // Five passes with 30 ms between them last about 150 ms, longer than the 100 ms between two
    // looks, so a report repeated at each look would show up in the counts below.
    for (int pass = 0; pass < 5; ++pass) {
        ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().RunObdiiWorker(); }));
        PSleep(30);
    }
    EXPECT_EQ(count(stopped), 1);
    EXPECT_EQ(count(never), 1);
    EXPECT_EQ(count(again), 0);

    ASSERT_TRUE(aem.SendMessage());
    // With a step of 0 the clock moves only by the drivers' own reads, so the waiting itself adds
    // no new silence that could be reported.
    EXPECT_TRUE(runUntil(again, 0));
    EXPECT_EQ(count(stopped), 1);
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().CloseObdiiConnection(); }));
}

// The pickers group the parameters by category: one category for each kind
// of parameter, whichever part of the set it comes from (the OBD-II
// database, the aux devices, the built-in and the calculated parameters).
TEST_F(AppCorePidSetTest, EachKindOfParameterHasOneCategory)
{
    ASSERT_NO_FATAL_FAILURE(SelectGeneric());
    std::set<std::string> categories;
    // Keeps the first id met in each category, because emplace does not overwrite. The failure
    // message can then name a parameter that carries an unexpected category.
    std::map<std::string, std::string> example;
    for (const ObdiiPidInfo& info : Table()) {
        const std::string category = Utf8(PString(info.Category));
        categories.insert(category);
        example.emplace(category, Utf8(PString(info.UniqueId)));
    }
    const std::set<std::string> expected = {"Airflow", "Diesel",    "Distance", "DTCs",      "Emissions",
                                            "Engine",  "Fuel",      "General",  "Hybrid",    "Limits",
                                            "O2",      "Spark",     "Speed",    "Status",    "Temperature",
                                            "Time",    "Transmission", "Vehicle", "Voltage"};
    // Compared in both directions: an additional category fails, and so does one that no parameter
    // uses any more. The loop after it only names the additional ones.
    EXPECT_EQ(categories, expected);
    for (const std::string& category : categories)
        EXPECT_TRUE(expected.count(category)) << category << ", e.g. " << example[category];
    // The database's parameters stand beside the others of their kind.
    const std::pair<const char16_t*, const char*> placed[] = {
        {u"SAE.O2S11", "O2"},          {u"AUX.AEM.AFR", "O2"},        {u"SAE.MAF", "Airflow"},
        {u"CALC.MAF", "Airflow"},      {u"SAE.ECT", "Temperature"},   {u"SAE.VSS", "Speed"},
        {u"CALC.VSS_C", "Speed"},      {u"SAE.ODO", "Distance"},      {u"SAE.SPARKADV", "Spark"},
    };
    // The pairs take parameters from different parts of the set, such as SAE.MAF from the
    // vehicle's own and CALC.MAF from the calculated ones, which must meet under Airflow.
    for (const auto& [id, category] : placed) {
        ObdiiPidInfo info;
        ASSERT_TRUE(core().GetPidInfo(id, info)) << Utf8(PString(id));
        EXPECT_EQ(Utf8(PString(info.Category)), category) << Utf8(PString(id));
    }
}

TEST_F(AppCorePidSetTest, AnAbortedValidationStoresNothing)
{
    const uint32_t key = SelectGeneric();
    core().realPidSet = false;  // the connect's own validation left out
    ASSERT_TRUE(Open(false, false));
    core().realPidSet = true;
    // The stack refuses to validate while it scans (705).
    core().holdLoggingState = true;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] {
        PArrayString ids;
        ids.Add(u"VEHICLE.VOLTAGE");
        ASSERT_EQ(core().GetObdii()->LoggingStart(kObdiiScanModeSinglePid, ids, true), kObdiiStatusSuccess);
        // The answer is 0 even though the stack refused, so the result alone does not show the
        // abort. The document and the stored text are therefore checked for the system's name.
        EXPECT_EQ(core().ValidatePids(), 0u);
        core().GetObdii()->LoggingStop();
    }));
    EXPECT_FALSE(core().GetPidStateDocument().IsSystemValidated(u"OBDII_GENERIC"));
    PString stored;
    core().GetVehicleDatabase().GetVehiclePidInfo(key, stored);
    EXPECT_EQ(Utf8(stored).find("OBDII_GENERIC"), std::string::npos);
}

TEST_F(AppCorePidSetTest, ValidationWithoutAConnectionIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(SelectGeneric());
    uint32_t result = 0;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { result = core().ValidatePids(); }));
    // Refused with a code, a console line and one alert. No system can have been examined at this
    // point, since nothing was connected.
    EXPECT_EQ(result, 107u);
    EXPECT_TRUE(Logged("Unable to validate pids because we are not connected."));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].caption, "Error");
    EXPECT_EQ(alerts[0].message, "The OBD-II interface must be connected to validate PIDs.");
    EXPECT_EQ(alerts[0].kind, APP_ALERT_ERROR);
}

// Codes of the three kinds as a worker task reads them; a code the database
// does not describe still comes with a description.
TEST_F(AppCorePidSetTest, TroubleCodesThroughTheAdapter)
{
    sim.ConfigureVehicle([](ElmSimVehicle& v) {
        // The simulated engine keeps codes by the service that reads them: 0x03 for stored and
        // 0x07 for pending codes. The number's hexadecimal digits follow the letter, so 0x0420
        // must come back as P0420 and 0x3FFF as P3FFF. No permanent codes are set up.
        v.ecus.at(0).dtcs[0x03] = {0x0420, 0x3FFF};
        v.ecus.at(0).dtcs[0x07] = {0x0171};
        // Parameter 0x01 is where OBD-II keeps the monitor status, which is read at the end of
        // this test.
        v.ecus.at(0).SetPid(0x01, {0x00, 0x07, 0xE5, 0x00});
    });
    core().realPidSet = false;  // no parameter set or validation needed here
    ASSERT_NO_FATAL_FAILURE(SelectGeneric());
    ASSERT_TRUE(Open(false, false));
    struct Section {
        uint32_t result;
        PArrayString codes, descriptions;
        PArrayUint32 ecus;
    } stored, pending, permanent;
    permanent.codes.Add(u"old");  // replaced by the read
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] {
        stored.result = core().ReadStoredCodes(stored.codes, stored.descriptions, stored.ecus);
        pending.result = core().ReadPendingCodes(pending.codes, pending.descriptions, pending.ecus);
        permanent.result = core().ReadPermanentCodes(permanent.codes, permanent.descriptions, permanent.ecus);
    }));
    EXPECT_EQ(stored.result, 0u);
    EXPECT_EQ(pending.result, 0u);
    EXPECT_EQ(permanent.result, 0u);
    ASSERT_EQ(stored.codes.GetCount(), 2u);
    EXPECT_EQ(Utf8(stored.codes.GetAt(0)), "P0420");
    EXPECT_EQ(Utf8(stored.codes.GetAt(1)), "P3FFF");
    EXPECT_NE(Utf8(stored.descriptions.GetAt(0)), "Unknown Diagnostic Trouble Code");
    EXPECT_EQ(Utf8(stored.descriptions.GetAt(1)), "Unknown Diagnostic Trouble Code");
    // Codes, descriptions and control units are parallel arrays, so two codes must bring two
    // entries in each.
    ASSERT_EQ(stored.ecus.GetCount(), 2u);
    ASSERT_EQ(pending.codes.GetCount(), 1u);
    EXPECT_EQ(Utf8(pending.codes.GetAt(0)), "P0171");
    // No permanent code is a success with empty arrays. The "old" entry put in before has to be
    // gone.
    EXPECT_EQ(permanent.codes.GetCount(), 0u);
    EXPECT_EQ(permanent.descriptions.GetCount(), 0u);
    for (const char* text : {"Reading Trouble Codes...", "Reading Pending Codes...", "Reading Permanent Codes..."})
        EXPECT_TRUE(Logged(text)) << text;
    EXPECT_TRUE(alerts.empty());
    auto counter = [&](const PChar* name) {
        return controller.GetAnalytics().FindOrCreateEntry(name, false, PANALYTICS_COUNTER)->m_Number;
    };
    // Stored, pending and permanent codes were all read, yet the counter goes up by one and not by
    // three.
    EXPECT_EQ(counter(u"TimesCodesRead"), 1u);

    // The engine refuses the first clear: no count.
    sim.OverrideReply("04", "7F 04 22");
    uint32_t cleared = 0;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { cleared = core().ClearTroubleCodes(); }));
    EXPECT_NE(cleared, 0u);
    // With false the lookup creates nothing, so a null pointer proves that the counter was never
    // touched by the refused clear.
    EXPECT_EQ(controller.GetAnalytics().FindOrCreateEntry(u"TimesCodesCleared", false, PANALYTICS_COUNTER), nullptr);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Failed to clear trouble codes. " +
                                     Utf8(ObdiiGetStatusText(static_cast<ObdiiStatusCode>(cleared))));
    alerts.clear();
    // A positive answer repeats the service number plus 0x40, so 0x04 is answered by 0x44.
    sim.ConfigureVehicle([](ElmSimVehicle& v) { v.ecus.at(0).SetAnswer({0x04}, {{0x44}}); });
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { cleared = core().ClearTroubleCodes(); }));
    EXPECT_EQ(cleared, 0u);
    EXPECT_EQ(counter(u"TimesCodesCleared"), 1u);

    ObdiiMonitorStatus monitors;
    uint32_t read = 1;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { read = core().ReadMonitorStatus(monitors); }));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(Logged("Reading Monitor Status..."));
    EXPECT_TRUE(alerts.empty());
}

// Without a connection every operation fails once, as an alert with the
// stack's text, and nothing is counted.
TEST_F(AppCorePidSetTest, TroubleCodeOperationsWithoutAConnection)
{
    PArrayString codes, descriptions;
    PArrayUint32 ecus;
    // A failed read must leave the caller's arrays as they are. This entry is expected to be still
    // there after three failures, whereas a successful read replaces the content.
    codes.Add(u"kept");
    std::vector<uint32_t> results;
    ObdiiMonitorStatus monitors;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] {
        results.push_back(core().ReadStoredCodes(codes, descriptions, ecus));
        results.push_back(core().ReadPendingCodes(codes, descriptions, ecus));
        results.push_back(core().ReadPermanentCodes(codes, descriptions, ecus));
        results.push_back(core().ClearTroubleCodes());
        results.push_back(core().ReadMonitorStatus(monitors));
    }));
    const char* formats[] = {"Failed to read stored codes. ", "Failed to read pending codes. ",
                             "Failed to read permanent codes. ", "Failed to clear trouble codes. ",
                             "Failed to read emissions monitor status. "};
    ASSERT_EQ(alerts.size(), 5u);
    // Alerts arrive in the order of the calls, so result, text and alert can be matched by their
    // index.
    for (size_t i = 0; i < 5; ++i) {
        ASSERT_NE(results[i], 0u) << formats[i];
        const std::string text = Utf8(ObdiiGetStatusText(static_cast<ObdiiStatusCode>(results[i])));
        EXPECT_EQ(alerts[i].caption, "Error");
        EXPECT_EQ(alerts[i].message, formats[i] + text);
        EXPECT_EQ(alerts[i].kind, APP_ALERT_ERROR);
    }
    EXPECT_EQ(codes.GetCount(), 1u);
    for (const PChar* name : {u"TimesCodesRead", u"TimesCodesCleared"}) {
        const PAnalyticsEntry* entry = controller.GetAnalytics().FindOrCreateEntry(name, false, PANALYTICS_COUNTER);
        // An entry that was never created and one that stands at 0 both mean that nothing was
        // counted.
        EXPECT_TRUE(!entry || entry->m_Number == 0u);
    }
}

#endif  // DRIVALTO_POBDII_FILE

}  // namespace
