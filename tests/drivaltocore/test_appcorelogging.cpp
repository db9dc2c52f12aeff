#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/runlooptasks.h"
#include "core/workerthread.h"
#include "coretesthelpers.h"
#include "fleetdb/fleetfixtures.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/ptime.h"
#include "logfile/logtesthelpers.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinternalapi.h"
#include "obdii/obdiipublicscriptobject.h"
#include "sim/elmsimulator.h"
#include "zephra/zephboard.h"

namespace {

using filetest::P;

// The clocks the core reads, set by the tests.
std::atomic<uint64_t> g_LocalMs{0};
std::atomic<uint64_t> g_MonotonicMs{0};
uint64_t LocalClock() { return g_LocalMs; }
uint64_t MonotonicClock() { return g_MonotonicMs; }

std::atomic<int> g_Refreshes{0};
void CountRefresh() { ++g_Refreshes; }

// A wall-clock time whose demo phase is t (ms into the 11.6 s cycle).
uint64_t DemoTime(double t) { return 1000ull * 11600ull + static_cast<uint64_t>(t); }

using logtest::Num;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The real core, with what a test does at the start of a recording's save
// and between the steps of storing it.
class StepCore : public AppCore {
public:
    std::function<void()> onSave;
    std::function<void(uint32_t)> onStoreStep;

    bool SaveLoggedData(const PString& name, int32_t vehicleKey) override
    {
        if (onSave)
            onSave();
        return AppCore::SaveLoggedData(name, vehicleKey);
    }

protected:
    void OnRecordingStoreStep(uint32_t step) override
    {
        if (onStoreStep)
            onStoreStep(step);
    }
};

class StepController : public AppController {
public:
    StepCore core;
    AppCore& GetCore() override { return core; }
};

// A controller with its real core, this thread its UI thread and (for the
// single-thread tests) also the thread the worker's operations run on: the
// state machine applies changes at once and the posts are delivered by
// pumping. Clocks are injected; lines, alerts and the UI's counters are
// collected.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAppController(&controller);
        controller.GetSettings().CreateDocument(u"global_config_settings");
        controller.GetSettings().SetDatabasePath(P(folder.Path("kvx_fleetdb.vdb")));
        ui = PRunLoopGetCurrent(true);
        SetUiRunLoop(ui);
        RegisterUiTaskHandlers();
        AppWindowHooks& hooks = controller.GetWindowHooks();
        hooks.AppendConsoleText = [this](const PString& line, uint32_t) { lines.push_back(Utf8(line)); };
        hooks.ShowUserAlert = [this](const PString& caption, const PString& message, uint32_t kind) {
            alerts.push_back({Utf8(caption), Utf8(message), kind});
        };
        hooks.CountNewFrame = [this] { ++newFrames; };
        hooks.CountPidReceived = [this] { ++pidsReceived; };
        controller.SetUiCallback(UI_CALLBACK_REFRESH_DATA_LOGGING, UiCallback(&CountRefresh));
        g_Refreshes = 0;
        g_LocalMs = 1700000000000ull;
        g_MonotonicMs = 5000;
        core().SetClocks(LocalClock, MonotonicClock);
        core().SetVehicleDatabaseRetryWaitMs(0);
    }
    void TearDown() override
    {
        core().DeleteObdii();
        controller.GetWindowHooks().Clear();
        SetAppController(nullptr);
        SetUiRunLoop(nullptr);
        SetWorkerRunLoop(nullptr);
        PRunLoopRemoveCurrent();
    }
    // This thread stands in for the worker too.
    void ActAsWorker() { SetWorkerRunLoop(ui); }

    AppCore& core() { return controller.GetCore(); }
    LogFileVersion4& log() { return core().GetDataLog(); }
    // The UI loop's tasks, then what its idle pass takes first: the scan's
    // values and frame ends.
    void Pump()
    {
        for (int i = 0; i < 20; ++i)
            ui->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
        DeliverLiveValueArrivals();
    }
    bool Logged(const std::string& part)
    {
        for (const std::string& line : lines)
            if (Contains(line, part))
                return true;
        return false;
    }
    // The logging lines and alert captions, in order.
    std::vector<std::string> Story()
    {
        static const char* const kKnown[] = {"Stopped data recording.", "Stopped data playback.",
                                             "Started data monitoring.", "Started data recording.",
                                             "Started data playback.", "Failed to save log file",
                                             "You have not selected a vehicle", "Log file saved."};
        std::vector<std::string> story;
        for (const std::string& line : lines)
            for (const char* known : kKnown)
                if (Contains(line, known))
                    story.push_back(known);
        return story;
    }
    std::string Text(const char16_t* name, ZephValueType type, ZephUnitSystem units)
    {
        return Utf8(PString(AppCoreValueTextCallback(name, type, units)));
    }

    struct SeenAlert {
        std::string caption, message;
        uint32_t kind;
    };
    filetest::ScratchFolder folder;
    StepController controller;
    PRunLoop* ui = nullptr;
    std::vector<std::string> lines;
    std::vector<SeenAlert> alerts;
    int newFrames = 0;
    int pidsReceived = 0;
};

// ---------------------------------------------------------------------------
// The state machine's lines, without a connection

TEST_F(LoggingTest, EachTransitionLogsItsLeavingAndEnteringSteps)
{
    ActAsWorker();
    struct Case {
        uint32_t from, to;
        std::vector<std::string> story;
    };
    const std::string save = "Failed to save log file";  // no vehicle selected
    const Case cases[] = {
        {0, 1, {"Started data monitoring."}},
        {1, 1, {}},
        {0, 0, {}},
        {1, 0, {}},
        {2, 2, {}},
        {1, 2, {"Started data recording.", "You have not selected a vehicle"}},
        {2, 1, {"Stopped data recording.", save, "Started data monitoring."}},
        {2, 3, {"Stopped data recording.", save, "Started data playback."}},
        {2, 0, {"Stopped data recording.", save}},
        {1, 3, {"Started data playback."}},
        {3, 3, {"Started data playback."}},
        {3, 1, {"Stopped data playback.", "Started data monitoring."}},
        {3, 2, {"Stopped data playback.", "Started data recording.", "You have not selected a vehicle"}},
        {3, 0, {"Stopped data playback."}},
    };
    for (const Case& c : cases) {
        core().ApplyLoggingState(c.from);
        Pump();
        lines.clear();
        OnScreenMenu& menu = controller.GetOnScreenMenu();
        menu.SetBuiltFor(1, 800, 480);
        core().ApplyLoggingState(c.to);
        Pump();
        EXPECT_EQ(Story(), c.story) << c.from << " -> " << c.to;
        // A change offers other menu entries; no change keeps them.
        EXPECT_EQ(menu.IsBuiltFor(1, 800, 480), c.from == c.to && c.to != 3) << c.from << " -> " << c.to;
        EXPECT_EQ(core().GetLoggingState(), c.to);
        // The built-in channels are always described.
        EXPECT_TRUE(log().HasPidInfo(u"AUX.GPS.COURSE")) << c.from << " -> " << c.to;
    }
    // The save failure does not stop the change; its alert names the cause.
    core().ApplyLoggingState(2);
    Pump();
    alerts.clear();
    core().ApplyLoggingState(1);
    Pump();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].caption, "Failed to save log file");
    EXPECT_EQ(alerts[0].message, "You must select a vehicle before you can save logged data.");
    EXPECT_EQ(alerts[0].kind, APP_ALERT_ERROR);
}

// Off the worker, state changes and scan restarts are only posted; the
// restart takes the current view's parameters first.
TEST_F(LoggingTest, OffTheWorkerRequestsArePosted)
{
    PRunLoop worker;
    SetWorkerRunLoop(&worker);
    static std::vector<std::string> posted;
    posted.clear();
    for (const PChar* task : {kWorkerTaskLoggingSetState, kWorkerTaskRestartDataLogging})
        worker.AddMessageHandler(task, PRunLoopModeNormal,
                                 [](PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*) {
                                     const PVariant* v = args->GetVariant(0);
                                     posted.push_back(v->GetType() == PVARIANT_TYPE_BOOL
                                                          ? (v->GetBool() ? "keep" : "new")
                                                          : std::to_string(v->GetUint64()));
                                 },
                                 0);
    EXPECT_TRUE(core().StartDataMonitoring());
    core().RestartDataLogging(true);
    EXPECT_EQ(core().GetLoggingState(), 0u);
    worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    worker.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    EXPECT_EQ(posted, (std::vector<std::string>{"1", "keep"}));
    const PArrayString list = core().GetLoggingPidList();
    const PArrayString wanted = controller.GetCurrentViewPidList();
    ASSERT_EQ(list.GetCount(), wanted.GetCount());
    EXPECT_GE(list.GetCount(), 2u);
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        EXPECT_EQ(Utf8(list.GetAt(i)), Utf8(wanted.GetAt(i)));
    SetWorkerRunLoop(nullptr);
}

// ---------------------------------------------------------------------------
// Values and frames

TEST_F(LoggingTest, RecordingAppendsAFramePerScanFrameThatBroughtAValue)
{
    ActAsWorker();
    // The bar was just updated; only a forced update shows the new icon.
    controller.SetStatusBarClock([] { return uint64_t(1000000); });
    controller.UpdateStatusBar(false);
    auto icon = [this] {
        return static_cast<PWStatusBarItemIndicatorIcon*>(controller.GetStatusBar().GetIcon(0))->GetKind();
    };
    EXPECT_EQ(icon(), PWICON_STOP);
    core().ApplyLoggingState(APP_LOGGING_RECORDING);
    Pump();
    EXPECT_EQ(icon(), PWICON_RECORD);
    const uint64_t start = PTimeLocalToUtc(g_LocalMs);
    EXPECT_EQ(core().GetLogStartTime(), g_LocalMs.load());
    EXPECT_EQ(core().GetLogStartTimeUtc(), start);
    EXPECT_EQ(log().GetStartTime(), start);
    EXPECT_TRUE(core().IsNewFramePending());
    Pump();
    newFrames = pidsReceived = 0;

    // A scan frame without values: nothing appended, the UI still told.
    core().OnScanFrameStart(0);
    core().OnScanFrameEnd(0);
    Pump();
    EXPECT_EQ(log().GetFrameCount(), 0u);
    EXPECT_EQ(newFrames, 1);

    // The first value stamps the frame; the second does not move it.
    core().OnScanFrameStart(0);
    core().StorePidValue(Num(u"SAE.RPM", 800, 800, 100));
    core().StorePidValue(Num(u"SAE.VSS", 10, 16.09, 250));
    core().OnScanFrameEnd(0);
    core().OnScanFrameStart(0);
    core().StorePidValue(Num(u"SAE.RPM", 900, 900, 400));
    core().OnScanFrameEnd(0);
    Pump();
    ASSERT_EQ(log().GetFrameCount(), 2u);
    EXPECT_EQ(log().GetFrameTimeStamp(0), start + 100);
    EXPECT_EQ(log().GetFrameTimeStamp(1), start + 400);
    EXPECT_EQ(pidsReceived, 3);
    EXPECT_EQ(newFrames, 3);
    // Each frame carries the newest value of every parameter seen.
    PidValueRecord value;
    ASSERT_TRUE(log().GetFrameValue(1, u"SAE.VSS", value));
    EXPECT_EQ(value.MetricValue, 16.09);
    ASSERT_TRUE(log().GetFrameValue(1, u"SAE.RPM", value));
    EXPECT_EQ(value.EnglishValue, 900.0);

    // Monitoring: every value begins the frame again with stamp 0, and no
    // frame is appended at frame ends; the recorded frames stay.
    core().ApplyLoggingState(APP_LOGGING_MONITORING);
    core().OnScanFrameStart(0);
    core().StorePidValue(Num(u"SAE.RPM", 950, 950, 700));
    core().OnScanFrameEnd(0);
    EXPECT_EQ(log().GetFrameCount(), 2u);
    log().AppendCurrentFrame();
    EXPECT_EQ(log().GetFrameTimeStamp(2), 0u);

    // Recording again starts from an empty log on a new time base.
    g_LocalMs += 60000;
    core().ApplyLoggingState(APP_LOGGING_RECORDING);
    EXPECT_EQ(log().GetFrameCount(), 0u);
    EXPECT_EQ(core().GetLogStartTime(), g_LocalMs.load());
    EXPECT_FALSE(log().GetCurrentFrameValue(u"SAE.RPM", value));
}

// A frame opened by a reading older than the last frame's time (an aux
// device's sample taken before the scan's previous value) keeps the log in
// time order: playback and export walk it forwards.
TEST_F(LoggingTest, RecordedFramesNeverGoBackInTime)
{
    ActAsWorker();
    core().ApplyLoggingState(APP_LOGGING_RECORDING);
    Pump();
    const uint64_t start = core().GetLogStartTimeUtc();
    for (uint32_t stamp : {400u, 300u, 500u}) {
        core().OnScanFrameStart(0);
        core().StorePidValue(Num(u"SAE.RPM", 800, 800, stamp));
        core().OnScanFrameEnd(0);
    }
    Pump();
    ASSERT_EQ(log().GetFrameCount(), 3u);
    EXPECT_EQ(log().GetFrameTimeStamp(0), start + 400);
    EXPECT_EQ(log().GetFrameTimeStamp(1), start + 400);
    EXPECT_EQ(log().GetFrameTimeStamp(2), start + 500);
}

// A restart that keeps the time base keeps the stamps' origin; entering
// recording always takes a new one. Without a connection the stored base is
// what the scan would have had.
TEST_F(LoggingTest, RestartingKeepsTheTimeBaseUnlessANewOneIsNeeded)
{
    ActAsWorker();
    core().RestartScanning(true);  // none stored yet: a new one
    const uint64_t first = g_LocalMs;
    EXPECT_EQ(core().GetLogStartTime(), first);
    g_LocalMs += 5000;
    core().RestartScanning(true);
    EXPECT_EQ(core().GetLogStartTime(), first);
    core().RestartScanning(false);
    EXPECT_EQ(core().GetLogStartTime(), g_LocalMs.load());
    EXPECT_EQ(core().GetLogStartTimeUtc(), PTimeLocalToUtc(g_LocalMs));
}

TEST_F(LoggingTest, NotANumberIsStoredAndShownButLeftOutOfTheStatistics)
{
    ActAsWorker();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    core().StorePidValue(Num(u"SAE.MAF", 3.0, 3.0));
    core().StorePidValue(Num(u"SAE.MAF", nan, inf));
    PidValueRecord value;
    ASSERT_TRUE(log().GetCurrentFrameValue(u"SAE.MAF", value));
    EXPECT_TRUE(std::isnan(value.EnglishValue));
    EXPECT_EQ(Utf8(core().GetPidValueText(value, true)), "### NAN or INF ###");
    EXPECT_EQ(Utf8(core().GetPidValueText(value, false)), "### NAN or INF ###");
    ASSERT_TRUE(log().GetPidMaximum(u"SAE.MAF", value));
    EXPECT_EQ(value.EnglishValue, 3.0);
    EXPECT_EQ(AppCoreValueNumberCallback(u"SAE.MAF", ZEPH_VALUE_AVERAGE_NUMBER, ZEPH_UNITS_METRIC), 3.0);
}

// A recording with holes must not pass for a whole one: frames the disk
// refuses (the recording file's, or the temporary folder's when the
// recording file could not be made, which the user is told at the start)
// are logged once, counted on the status strip for as long as the recording
// runs, and when it ends an alert says how many are missing.
TEST_F(LoggingTest, FramesTheDataLogCannotKeepAreCountedAndReported)
{
    ActAsWorker();
    filetest::WriteRaw(folder.Path("not-a-folder"), "x");
    for (bool temporary : {false, true}) {
        SCOPED_TRACE(temporary ? "temporary file" : "recording file");
        if (temporary)
            core().SetRecordingFolder(P(folder.Path("not-a-folder/recordings")));
        // Each frame is 50 values of about 60 bytes; the limit holds about 20.
        const int rc = filetest::RunWithFileSizeLimit(64 * 1024, [&] {
            core().ApplyLoggingState(APP_LOGGING_RECORDING);
            if (log().GetRecordingFilePath().IsEmpty() != temporary)
                return 1;
            // A recording a power cut would lose is said so at its start.
            Pump();
            const auto unprotected = std::count_if(alerts.begin(), alerts.end(), [](const SeenAlert& alert) {
                return alert.caption == "Recording not protected" && alert.kind == APP_ALERT_WARNING &&
                       alert.message.find("could not be made") != std::string::npos;
            });
            if (unprotected != (temporary ? 1 : 0))
                return 7;
            PidValueRecord v = Num(u"", 1, 1);
            for (int frame = 0; frame < 100; ++frame) {
                core().OnScanFrameStart(0);
                for (int pid = 0; pid < 50; ++pid) {
                    v.UniqueId = PString::FromFormat(u"SAE.PID%02d", pid);
                    core().StorePidValue(v);
                }
                core().OnScanFrameEnd(0);
                Pump();
            }
            const uint32_t lost = log().GetLostFrameCount();
            if (lost == 0 || log().GetFrameCount() == 0 || lost + log().GetFrameCount() != 100)
                return 2;
            bool empty = true;
            const std::string status = Utf8(core().GetStatusText(&empty));
            if (empty || status != "Warning: " + std::to_string(lost) +
                                       " data log frames could not be stored; the recording is incomplete.")
                return 3;
            int reported = 0;
            for (const std::string& line : lines)
                reported += Contains(line, "could not be stored");
            if (reported != 1)
                return 4;
            alerts.clear();
            core().ApplyLoggingState(APP_LOGGING_MONITORING);
            Pump();
            core().GetStatusText(&empty);
            if (!empty)
                return 5;
            for (const SeenAlert& alert : alerts)
                if (alert.caption == "Recording incomplete" && alert.kind == APP_ALERT_WARNING &&
                    alert.message.rfind(std::to_string(lost) + " data log frames could not be stored", 0) == 0)
                    return 0;
            return 6;
        });
        EXPECT_EQ(rc, 0);
    }
}

// Where the recording file cannot be made, the alert at REC says why in the
// system's words and what will become of the recording: stored when it
// ends while the vehicle database is open; never, while it is closed too
// (a data folder that cannot be written), and then it says so.
TEST_F(LoggingTest, AnUnprotectedRecordingIsToldWhatBecomesOfIt)
{
    ActAsWorker();
    filetest::WriteRaw(folder.Path("not-a-folder"), "x");
    const std::string recordings = folder.Path("not-a-folder/recordings");
    core().SetRecordingFolder(P(recordings));
    struct Case {
        std::string database;
        const char* caption;
        const char* then;
    } cases[] = {
        {folder.Path("kvx_fleetdb.vdb"), "Recording not protected",
         "The recording goes on in a temporary file, which a power cut\nwould lose; it is stored when the recording "
         "ends."},
        {folder.Path("not-a-folder/kvx_fleetdb.vdb"), "Recording cannot be stored",
         "The vehicle database is not open either, so this recording\ncannot be stored. It runs in a temporary file; "
         "when it ends it\ncan still be replayed (on-screen menu, \"Replay Data Log\") until a\nnew recording or a "
         "loaded log takes its place, or Drivalto closes;\nthen it is gone."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        controller.GetSettings().SetDatabasePath(P(c.database));
        core().OpenVehicleDatabase();
        Pump();
        alerts.clear();
        core().ApplyLoggingState(APP_LOGGING_RECORDING);
        Pump();
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts[0].caption, c.caption);
        EXPECT_EQ(alerts[0].kind, APP_ALERT_WARNING);
        const std::string made = "The recording file could not be made (" + std::string(std::strerror(ENOTDIR)) +
                                 "):\n" + recordings + "/recording-";
        EXPECT_EQ(alerts[0].message.rfind(made, 0), 0u) << alerts[0].message;
        EXPECT_TRUE(Contains(alerts[0].message, ".drec\n" + std::string(c.then))) << alerts[0].message;
        for (int frame = 0; frame < 3; ++frame) {
            core().OnScanFrameStart(0);
            core().StorePidValue(Num(u"SAE.RPM", 800 + frame, 800 + frame));
            core().OnScanFrameEnd(0);
        }
        core().ApplyLoggingState(APP_LOGGING_MONITORING);
        Pump();
        // What the alert said: the frames stay to be replayed.
        EXPECT_EQ(log().GetFrameCount(), 3u);
        core().GetVehicleDatabase().Close();
    }
}

// ---------------------------------------------------------------------------
// Playback

class PlaybackTest : public LoggingTest {
protected:
    // A log of frames at the offsets, RPM counting up from 1.
    void Load(const std::vector<uint32_t>& offsets)
    {
        log().Clear();
        const uint64_t start = 1690000000000ull;
        log().SetStartTime(start);
        for (size_t i = 0; i < offsets.size(); ++i) {
            log().BeginFrame(start + offsets[i]);
            log().SetCurrentFrameValue(Num(u"SAE.RPM", 1.0 + i, 1.0 + i, offsets[i]));
            log().AppendCurrentFrame();
        }
    }
    void StepAt(uint64_t monotonic)
    {
        g_MonotonicMs = monotonic;
        core().PlaybackStep();
        Pump();
    }
};

TEST_F(PlaybackTest, PlaybackFollowsTheMonotonicClockAndEndsOrLoops)
{
    ActAsWorker();
    Load({0, 100, 200});
    core().ApplyLoggingState(APP_LOGGING_PLAYBACK);
    EXPECT_EQ(core().GetPlaybackStartTime(), g_LocalMs.load());
    EXPECT_EQ(core().GetPlaybackStartTimeUtc(), PTimeLocalToUtc(g_LocalMs));
    Pump();
    g_Refreshes = 0;

    struct Step {
        uint64_t monotonic;
        int64_t wallJump;  // a step of the wall clock: no effect
        uint32_t index;
        int refreshes;     // views updated so far
    };
    const Step steps[] = {
        {5000, 0, 0, 0},
        {5050, -3600000, 0, 0},
        {5100, 0, 1, 1},
        {5150, 7200000, 1, 1},
    };
    for (const Step& s : steps) {
        g_LocalMs += s.wallJump;
        StepAt(s.monotonic);
        EXPECT_EQ(log().GetCurrentFrameIndex(), s.index) << s.monotonic;
        EXPECT_EQ(g_Refreshes, s.refreshes) << s.monotonic;
        EXPECT_EQ(core().GetLoggingState(), APP_LOGGING_PLAYBACK);
    }

    // Setting playback again starts over from frame 0.
    core().ApplyLoggingState(APP_LOGGING_PLAYBACK);
    EXPECT_EQ(log().GetCurrentFrameIndex(), 0u);

    // Loop on: reaching the last frame starts again at once.
    controller.GetSettings().SetLoopPlayback(true);
    g_LocalMs += 1000;
    StepAt(5150 + 250);
    EXPECT_EQ(core().GetLoggingState(), APP_LOGGING_PLAYBACK);
    EXPECT_EQ(log().GetCurrentFrameIndex(), 0u);
    EXPECT_EQ(core().GetPlaybackStartTime(), g_LocalMs.load());
    EXPECT_TRUE(alerts.empty());

    // Loop off: monitoring and the notice.
    controller.GetSettings().SetLoopPlayback(false);
    StepAt(5400 + 200);
    EXPECT_EQ(core().GetLoggingState(), APP_LOGGING_MONITORING);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].caption, "Playback finished");
    EXPECT_EQ(alerts[0].message, "Resuming normal data monitoring.");
    EXPECT_EQ(alerts[0].kind, APP_ALERT_INFORMATION);

    // Outside playback a step does nothing.
    StepAt(9000);
    EXPECT_EQ(core().GetLoggingState(), APP_LOGGING_MONITORING);
}

TEST_F(PlaybackTest, ALogOfOneFrameOrNoneEndsAtTheFirstStep)
{
    ActAsWorker();
    for (const std::vector<uint32_t>& offsets : {std::vector<uint32_t>{0}, std::vector<uint32_t>{}}) {
        Load(offsets);
        core().ApplyLoggingState(APP_LOGGING_PLAYBACK);
        alerts.clear();
        StepAt(g_MonotonicMs);
        EXPECT_EQ(core().GetLoggingState(), APP_LOGGING_MONITORING) << offsets.size();
        EXPECT_EQ(alerts.size(), 1u) << offsets.size();
    }
}

TEST_F(PlaybackTest, LiveValuesAreDroppedDuringPlaybackButFrameEndsStillReachTheUi)
{
    ActAsWorker();
    Load({0, 100});
    core().ApplyLoggingState(APP_LOGGING_PLAYBACK);
    Pump();
    newFrames = pidsReceived = 0;
    core().OnScanFrameStart(0);
    core().StorePidValue(Num(u"SAE.RPM", 5555, 5555));
    core().StorePidValue(Num(u"SAE.VSS", 1, 1));
    core().OnScanFrameEnd(0);
    Pump();
    PidValueRecord value;
    ASSERT_TRUE(log().GetCurrentFrameValue(u"SAE.RPM", value));
    EXPECT_EQ(value.EnglishValue, 1.0);
    EXPECT_FALSE(log().GetCurrentFrameValue(u"SAE.VSS", value));
    EXPECT_EQ(log().GetFrameCount(), 2u);
    EXPECT_EQ(pidsReceived, 0);
    EXPECT_EQ(newFrames, 1);
}

// The scan's values and frame ends reach the UI without a task each: the UI
// takes them once a pass, and the worker wakes it only for the first after
// a quiet spell, as while they flow the UI looks again within a frame.
TEST_F(LoggingTest, ValuesReachTheUiWithoutATaskAndWakeItOnlyAfterAQuietSpell)
{
    ActAsWorker();
    core().ApplyLoggingState(APP_LOGGING_MONITORING);
    Pump();
    int wakes = 0;
    ui->SetWakeHook([](void* data) { ++*static_cast<int*>(data); }, &wakes);
    newFrames = pidsReceived = 0;
    g_Refreshes = 0;

    core().StorePidValue(Num(u"SAE.RPM", 800, 800, 100));
    core().StorePidValue(Num(u"SAE.VSS", 10, 16.09, 110));
    core().OnScanFrameEnd(0);
    core().StorePidValue(Num(u"SAE.RPM", 900, 900, 120));
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(ui->IsMessagePending(kUiTaskPidDataReceived, PRUNLOOP_PENDING_QUEUED));
    EXPECT_FALSE(ui->IsMessagePending(kUiTaskNewDataLoggingFrame, PRUNLOOP_PENDING_QUEUED));
    EXPECT_FALSE(core().AreLiveValuesFlowing());
    DeliverLiveValueArrivals();
    EXPECT_EQ(pidsReceived, 3);
    EXPECT_EQ(newFrames, 1);
    EXPECT_EQ(g_Refreshes.load(), 1);  // the views fed once
    EXPECT_TRUE(core().AreLiveValuesFlowing());

    // Within a frame of that take the UI looks again unwoken.
    g_MonotonicMs += LiveValueArrivals::kFlowMs - 1;
    core().StorePidValue(Num(u"SAE.RPM", 950, 950, 130));
    core().OnScanFrameEnd(0);
    EXPECT_EQ(wakes, 1);
    DeliverLiveValueArrivals();
    EXPECT_EQ(pidsReceived, 4);
    EXPECT_EQ(newFrames, 2);

    // After a quiet spell the first value wakes it at once.
    g_MonotonicMs += LiveValueArrivals::kFlowMs;
    EXPECT_FALSE(core().AreLiveValuesFlowing());
    core().StorePidValue(Num(u"SAE.RPM", 990, 990, 140));
    EXPECT_EQ(wakes, 2);
    Pump();
    EXPECT_EQ(pidsReceived, 5);
    ui->SetWakeHook(nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// The state machine driven by a real scan through the ELM simulator: the
// worker thread runs the facade's scan in its idle pass, whose events store
// the values.

class LoggingScanTest : public LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
#ifdef DRIVALTO_POBDII_FILE
        std::string pobdii = DRIVALTO_POBDII_FILE;
        core().SetObdiiDatabaseFolder(P(pobdii.substr(0, pobdii.rfind('/'))));
#endif
        // The recorded frames are checked against the car's fixed values.
        sim.ConfigureVehicle([](ElmSimVehicle& car) { car.StopRamps(); });
        ASSERT_TRUE(sim.ServeTcp());
        controller.GetSettings().SetInterfaceType(u"ELM");
        controller.GetSettings().SetString(u"OBDII", u"DataPort", P(sim.GetTcpName()));
        ASSERT_TRUE(core().OpenVehicleDatabase());
        StartWorkerThread();
        ASSERT_NE(GetWorkerRunLoop(), nullptr);
        PVariantList none;
        PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskLoadObdiiDatabases, none);
        ASSERT_NO_FATAL_FAILURE(OnWorker([] {}));
        ASSERT_NE(core().GetObdii(), nullptr);
    }
    void TearDown() override
    {
        StopWorkerThread();
        for (int i = 0; i < 5000 && IsWorkerThreadRunning(); ++i)
            ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        ReapWorkerThread();
        core().Shutdown();
        Pump();
        sim.Stop();
        LoggingTest::TearDown();
    }
    // Runs the work on the worker while this thread serves the UI loop.
    void OnWorker(const std::function<void()>& work)
    {
        ASSERT_NE(GetWorkerRunLoop(), nullptr);
        RunOnWorker(ui, work);
        Pump();
        // A failed assertion inside the work ended only the work, on the
        // worker thread; the case ends here.
        ASSERT_FALSE(HasFatalFailure()) << "the work on the worker thread failed";
    }
    // Serves the UI loop until the condition holds (false after 10 s).
    bool WaitFor(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 10000; ++i) {
            if (condition())
                return true;
            ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        }
        return condition();
    }
    void SetState(uint32_t state)
    {
        ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().LoggingSetState(state); }));
    }
    bool ScanRunning()
    {
        bool running = false;
        OnWorker([&] { running = core().GetObdii()->LoggingIsStarted(); });
        return running;
    }
    PArrayUint32 StoredLogs(uint32_t vehicle)
    {
        PArrayUint32 keys;
        EXPECT_EQ(core().GetVehicleDatabase().GetVehicleLogFileKeys(vehicle, keys), FLEETDB_OK);
        return keys;
    }

    ElmSimulator sim;
};

TEST_F(LoggingScanTest, TheTransitionTableThroughAScanOfTheSimulatedCar)
{
    uint32_t vehicle = 0;
    ASSERT_EQ(core().GetVehicleDatabase().AddVehicle(vehicle, u"OBDII_GENERIC", 1, u"2015", u"Test", u"Car", u"Base"),
              FLEETDB_OK);
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().SelectVehicle(static_cast<int32_t>(vehicle)); }));
    PArrayString pids;
    pids.Add(u"SAE.RPM");
    pids.Add(u"SAE.VSS");
    core().SetLoggingPidList(pids);
    // Playback stands still unless the test moves this clock.
    core().SetClocks(nullptr, MonotonicClock);

    // 0 -> 1: the connection's validation stops and then monitors, and the
    // scan's values reach the current frame.
    bool open = false;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { open = core().OpenObdiiConnection(u"OBDII_GENERIC", false, false); }));
    ASSERT_TRUE(open);
    EXPECT_EQ(core().GetLoggingState(), APP_LOGGING_MONITORING);
    EXPECT_TRUE(Logged("Started data monitoring."));
    EXPECT_TRUE(ScanRunning());
    PidValueRecord value;
    ASSERT_TRUE(WaitFor([&] { return log().GetCurrentFrameValue(u"SAE.RPM", value); }));
    EXPECT_EQ(value.EnglishValue, 1726.0);  // 0x1AF8 / 4
    EXPECT_EQ(log().GetFrameCount(), 0u);
    lines.clear();
    ASSERT_NO_FATAL_FAILURE(SetState(APP_LOGGING_MONITORING));
    EXPECT_FALSE(Logged("Started data monitoring."));

    // 1 -> 2: a new time base, the log cleared and stamped, frames recorded.
    const uint64_t before = PTimeGetUtcMs();
    ASSERT_NO_FATAL_FAILURE(SetState(APP_LOGGING_RECORDING));
    const uint64_t start = core().GetLogStartTimeUtc();
    EXPECT_GE(start + 1000, before);
    EXPECT_EQ(log().GetStartTime(), start);
    // Enough frames that one is stamped strictly between the first and the
    // last (a fast scan records several within one millisecond): playback
    // below steps to it.
    auto hasMiddleStamp = [&] {
        const uint32_t n = log().GetFrameCount();
        for (uint32_t k = 1; k + 1 < n; ++k)
            if (log().GetFrameTimeOffset(k) > log().GetFrameTimeOffset(0) &&
                log().GetFrameTimeOffset(k) < log().GetFrameTimeOffset(n - 1))
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return log().GetFrameCount() >= 3 && hasMiddleStamp(); }));
    uint64_t previous = start;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_GE(log().GetFrameTimeStamp(i), previous) << i;
        previous = log().GetFrameTimeStamp(i);
        ASSERT_TRUE(log().GetFrameValue(i, u"SAE.VSS", value)) << i;
        EXPECT_EQ(value.MetricValue, 50.0);
    }
    // Restarting while recording keeps the time base the stamps count from.
    const uint64_t base = core().GetLogStartTime();
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { core().RestartScanning(true); }));
    EXPECT_EQ(core().GetLogStartTime(), base);
    uint64_t scanBase = 0;
    ASSERT_NO_FATAL_FAILURE(OnWorker([&] { scanBase = core().GetObdii()->LoggingGetCurrentTime(); }));
    EXPECT_EQ(scanBase, base);

    // 2 -> 1: the recording is stored for the vehicle, described.
    EXPECT_EQ(StoredLogs(vehicle).GetCount(), 0u);
    PString expectedName;
    core().FormatLogStartTime(expectedName);
    ASSERT_NO_FATAL_FAILURE(SetState(APP_LOGGING_MONITORING));
    EXPECT_TRUE(Logged("Stopped data recording."));
    EXPECT_TRUE(Logged("Log file saved."));
    PArrayUint32 stored = StoredLogs(vehicle);
    ASSERT_EQ(stored.GetCount(), 1u);
    uint32_t owner = 0;
    uint64_t time = 0, size = 0;
    PString name, comment;
    ASSERT_EQ(core().GetVehicleDatabase().GetLogFileInfo(*stored.GetAt(0), owner, name, time, comment, size),
              FLEETDB_OK);
    EXPECT_EQ(Utf8(name), "Data Log " + Utf8(expectedName));
    EXPECT_NE(Utf8(expectedName), "Never");
    EXPECT_EQ(time, start);
    PFile* raw = nullptr;
    ASSERT_EQ(core().GetVehicleDatabase().GetLogFileData(*stored.GetAt(0), raw), FLEETDB_OK);
    std::unique_ptr<PFile> file(raw);
    LogFileVersion4 saved;
    ASSERT_EQ(saved.Load(file.get(), nullptr, nullptr, nullptr), 0u);
    EXPECT_GE(saved.GetFrameCount(), 3u);
    LogFilePidInfoEntry entry;
    ASSERT_TRUE(saved.GetPidInfo(u"SAE.RPM", entry));
    EXPECT_FALSE(entry.name.IsEmpty());
    EXPECT_TRUE(saved.HasPidInfo(u"AUX.GPS.LATITUDE"));
    EXPECT_TRUE(alerts.empty());

    // 1 -> 3 with a stored recording: the scan goes on, its values do not
    // reach the played-back log; 3 -> 3 starts over at frame 0.
    ASSERT_TRUE(core().LoadLogFileFromDatabase(*stored.GetAt(0)));
    const uint32_t frames = log().GetFrameCount();
    ASSERT_NO_FATAL_FAILURE(SetState(APP_LOGGING_PLAYBACK));
    EXPECT_TRUE(ScanRunning());
    // A fast scan records several frames within one millisecond: play to
    // the first later stamp that is still short of the last frame's, so
    // the step lands past frame 0 without ending (and looping) the log.
    uint64_t target = 0;
    for (uint32_t k = 1; k + 1 < frames && !target; ++k)
        if (log().GetFrameTimeOffset(k) > log().GetFrameTimeOffset(0) &&
            log().GetFrameTimeOffset(k) < log().GetFrameTimeOffset(frames - 1))
            target = log().GetFrameTimeOffset(k);
    ASSERT_NE(target, 0u) << "the recording has no stamp between its first and last frame";
    g_MonotonicMs += target;
    ASSERT_TRUE(WaitFor([&] { return log().GetCurrentFrameIndex() >= 1; }));
    ASSERT_NO_FATAL_FAILURE(SetState(APP_LOGGING_PLAYBACK));
    EXPECT_EQ(log().GetCurrentFrameIndex(), 0u);
    const int received = pidsReceived;
    const int ends = newFrames;
    EXPECT_TRUE(WaitFor([&] { return newFrames > ends + 2; }));
    EXPECT_EQ(pidsReceived, received);
    EXPECT_EQ(log().GetFrameCount(), frames);

    // 3 -> 0: the scan stops.
    lines.clear();
    ASSERT_NO_FATAL_FAILURE(SetState(APP_LOGGING_STOPPED));
    EXPECT_TRUE(Logged("Stopped data playback."));
    EXPECT_FALSE(ScanRunning());

    // A recording still running at exit is ended on the worker and stored.
    ASSERT_NO_FATAL_FAILURE(SetState(APP_LOGGING_RECORDING));
    EXPECT_TRUE(WaitFor([&] { return log().GetFrameCount() >= 1; }));
    core().EndRecordingForExit();
    EXPECT_TRUE(WaitFor([&] { return core().GetLoggingState() == APP_LOGGING_STOPPED; }));
    ASSERT_NO_FATAL_FAILURE(OnWorker([] {}));
    EXPECT_EQ(StoredLogs(vehicle).GetCount(), 2u);
}

// ---------------------------------------------------------------------------
// Value callbacks and script requests

class ValueCallbackTest : public LoggingTest {
protected:
    void SetUp() override
    {
        LoggingTest::SetUp();
        ActAsWorker();
        // Descriptors are read through the facade, which this thread owns
        // here; the log-only parameter is described by the log alone.
        core().LoadObdiiDatabases();
        ASSERT_NE(core().GetObdii(), nullptr);
        LogFilePidInfoEntry entry;
        entry.unique_id = u"LOG.ONLY";
        entry.name = u"Logged Only";
        entry.english_units = u"psi";
        entry.metric_units = u"kPa";
        entry.english_precision = 2;
        entry.metric_precision = 40;
        log().SetPidInfo(u"LOG.ONLY", entry);
        core().StorePidValue(Num(u"SAE.VSS", 10, 16.09));
        core().StorePidValue(Num(u"SAE.VSS", 20, 32.19));
        core().StorePidValue(Num(u"LOG.ONLY", 12.3456, 85.12));
        PidValueRecord text;
        text.UniqueId = u"SAE.FUELSYS";
        text.PidValueType = 2;
        text.EnglishValueString = u"Closed loop";
        text.MetricValueString = u"Boucle fermee";
        core().StorePidValue(text);
    }
};

TEST_F(ValueCallbackTest, NumbersComeFromTheFrameTheStatisticsAndTheState)
{
    struct Case {
        const char16_t* name;
        ZephValueType type;
        ZephUnitSystem units;
        double expected;
    };
    const Case cases[] = {
        {u"SAE.VSS", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_ENGLISH, 20},
        {u"SAE.VSS", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC, 32.19},
        {u"SAE.VSS", ZEPH_VALUE_MIN_NUMBER, ZEPH_UNITS_ENGLISH, 10},
        {u"SAE.VSS", ZEPH_VALUE_MIN_NUMBER, ZEPH_UNITS_METRIC, 16.09},
        {u"SAE.VSS", ZEPH_VALUE_MAX_NUMBER, ZEPH_UNITS_METRIC, 32.19},
        {u"SAE.VSS", ZEPH_VALUE_AVERAGE_NUMBER, ZEPH_UNITS_ENGLISH, 15},
        {u"SAE.VSS", ZEPH_VALUE_AVERAGE_NUMBER, static_cast<ZephUnitSystem>(7), 15},
        {u"LOG.ONLY", ZEPH_VALUE_SUPPORT_STATUS_NUMBER, ZEPH_UNITS_ENGLISH, 0},
        {u"NOT.THERE", ZEPH_VALUE_SUPPORT_STATUS_NUMBER, ZEPH_UNITS_ENGLISH, 0},
        // Not in the frame: the state names, then the internal variables.
        {u"NOT.THERE", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_ENGLISH, 0},
        {u"INTERNAL.IS_STOPPED", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_ENGLISH, 1},
        {u"internal.is_stopped", ZEPH_VALUE_NAME_STRING, ZEPH_UNITS_ENGLISH, 1},
        {u"INTERNAL.IS_MONITORING", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_ENGLISH, 0},
        {u"INTERNAL.IS_CONNECTED", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_ENGLISH, 0},
        {u"INTERNAL.BRIGHTNESS", ZEPH_VALUE_MIN_NUMBER, ZEPH_UNITS_ENGLISH, 100},
        {u"INTERNAL.BRIGHTNESS", ZEPH_VALUE_SUPPORT_STATUS_NUMBER, ZEPH_UNITS_ENGLISH, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AppCoreValueNumberCallback(c.name, c.type, c.units), c.expected, 1e-9)
            << Utf8(PString(c.name)) << " " << c.type << " " << c.units;

    // The dashboards' fallback is these callbacks.
    ASSERT_TRUE(core().RegisterValueCallbacks());
    EXPECT_EQ(ZephGlobalValueNumber(u"SAE.VSS", ZEPH_VALUE_MAX_NUMBER, ZEPH_UNITS_ENGLISH), 20.0);
    EXPECT_EQ(Utf8(ZephGlobalValueText(u"SAE.FUELSYS", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_ENGLISH)), "Closed loop");

    // The state names by state, in any case.
    struct State {
        uint32_t state;
        double monitoring, recording, playing, stopped;
    };
    const State states[] = {{1, 1, 0, 0, 0}, {2, 0, 1, 0, 0}, {3, 0, 0, 1, 0}, {0, 0, 0, 0, 1}, {9, 0, 0, 0, 1}};
    for (const State& s : states) {
        core().ApplyLoggingState(s.state);
        const ZephValueType v = ZEPH_VALUE_VALUE_NUMBER;
        EXPECT_EQ(AppCoreValueNumberCallback(u"Internal.Is_Monitoring", v, ZEPH_UNITS_METRIC), s.monitoring);
        EXPECT_EQ(AppCoreValueNumberCallback(u"internal.is_recording", v, ZEPH_UNITS_METRIC), s.recording);
        EXPECT_EQ(AppCoreValueNumberCallback(u"INTERNAL.IS_PLAYING", v, ZEPH_UNITS_METRIC), s.playing);
        EXPECT_EQ(AppCoreValueNumberCallback(u"INTERNAL.IS_STOPPED", v, ZEPH_UNITS_METRIC), s.stopped);
    }
    core().SetConnected(true);
    EXPECT_EQ(AppCoreValueNumberCallback(u"INTERNAL.IS_CONNECTED", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC), 1.0);
    core().SetConnected(false);

    // A control on the brightness is kept to 40-100.
    SkinSetInternalVariables& internal = controller.GetSkinSet().GetInternalVariables();
    for (const std::pair<double, double>& set : {std::pair<double, double>{20, 40}, {70, 70}, {300, 100},
                                                {std::nan(""), 40}}) {
        internal.SetNumber(u"internal.brightness", set.first);
        EXPECT_EQ(AppCoreValueNumberCallback(u"INTERNAL.BRIGHTNESS", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC),
                  set.second);
    }
    internal.SetNumber(u"INTERNAL.OTHER", 55);
    EXPECT_EQ(AppCoreValueNumberCallback(u"INTERNAL.OTHER", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC), 0.0);
    controller.GetSkinSet().Unload();
    EXPECT_EQ(internal.GetBrightness(), 100.0);

}

TEST_F(ValueCallbackTest, TextsComeFromDescriptorsFrameAndUnitFormats)
{
    struct Case {
        const char16_t* name;
        ZephValueType type;
        ZephUnitSystem units;
        const char* expected;
    };
    const Case cases[] = {
        {u"LOG.ONLY", ZEPH_VALUE_NAME_STRING, ZEPH_UNITS_METRIC, "Logged Only"},
        {u"LOG.ONLY", ZEPH_VALUE_UNIT_STRING, ZEPH_UNITS_METRIC, "kPa"},
        {u"LOG.ONLY", ZEPH_VALUE_UNIT_STRING, ZEPH_UNITS_ENGLISH, "psi"},
        {u"SAE.FUELSYS", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_METRIC, "Boucle fermee"},
        {u"SAE.FUELSYS", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_ENGLISH, "Closed loop"},
        // A numeric record carries no text.
        {u"SAE.VSS", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_ENGLISH, ""},
        {u"distance", ZEPH_VALUE_UNIT_FORMAT_STRING, ZEPH_UNITS_ENGLISH, "miles"},
        {u"No such setting", ZEPH_VALUE_UNIT_FORMAT_STRING, ZEPH_UNITS_ENGLISH, ""},
        {u"NOT.THERE", ZEPH_VALUE_NAME_STRING, ZEPH_UNITS_ENGLISH, ""},
        {u"INTERNAL.BRIGHTNESS", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_ENGLISH, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(c.name, c.type, c.units), c.expected) << Utf8(PString(c.name)) << " " << c.type;
}

TEST_F(ValueCallbackTest, ValueTextsByPrecisionOrShortestForm)
{
    struct Case {
        PidValueRecord record;
        bool english;
        const char* expected;
    };
    PidValueRecord text;
    text.UniqueId = u"SAE.FUELSYS";
    text.PidValueType = 0;
    text.EnglishValueString = u"OL";
    text.MetricValueString = u"BO";
    const Case cases[] = {
        {Num(u"LOG.ONLY", 12.3456, 0), true, "12.35"},
        // A precision beyond what a double shows is kept to 15 decimals.
        {Num(u"LOG.ONLY", 0, 0.5), false, "0.500000000000000"},
        {Num(u"NO.DESCRIPTOR", 12.3456, 0), true, "12.3456"},
        {Num(u"NO.DESCRIPTOR", 1e21, 0), true, "1e+21"},
        {Num(u"LOG.ONLY", std::numeric_limits<double>::infinity(), 0), true, "### NAN or INF ###"},
        {Num(u"NO.DESCRIPTOR", 0, -std::numeric_limits<double>::infinity()), false, "### NAN or INF ###"},
        {text, true, "OL"},
        {text, false, "BO"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(core().GetPidValueText(c.record, c.english)), c.expected) << c.expected;
}

TEST_F(ValueCallbackTest, ScriptRequestsByCodeWithTheFrameIndexRule)
{
    // Two stored frames (VSS 1 and 2) and the current one (VSS 20).
    for (double v : {1.0, 2.0}) {
        log().BeginFrame(1000 + static_cast<uint64_t>(v));
        log().SetCurrentFrameValue(Num(u"SAE.VSS", v, v * 1.6, static_cast<uint32_t>(v) * 10));
        log().AppendCurrentFrame();
    }
    log().SetCurrentFrameValue(Num(u"SAE.VSS", 20, 32.19, 99));
    core().GetVehicleSettingsCache().Add(u"Tank size", u"15", u"gal");
    core().GetVehicleSettingsCache().Add(u"Tank size", u"57", u"l");

    struct Case {
        uint32_t code;
        const char16_t* name;
        int32_t index;
        const char16_t* second;
        int32_t answered;
        uint32_t kind;
        double number;  // integer answers too
        const char* text;
    };
    const uint32_t I = kObdiiHostValueInteger, N = kObdiiHostValueNumber, T = kObdiiHostValueText;
    const Case cases[] = {
        {1, u"", 0, nullptr, 1, I, 1, ""},
        {2, u"SAE.VSS", 0, nullptr, 1, N, 1, ""},
        {3, u"SAE.VSS", 1, nullptr, 1, N, 3.2, ""},
        {2, u"SAE.VSS", -1, nullptr, 1, N, 20, ""},
        {3, u"SAE.VSS", 2, nullptr, 1, N, 32.19, ""},
        {2, u"SAE.VSS", 99, nullptr, 1, N, 20, ""},
        {2, u"SAE.FUELSYS", -1, nullptr, 1, T, 0, "Closed loop"},
        {3, u"SAE.FUELSYS", -1, nullptr, 1, T, 0, "Boucle fermee"},
        {2, u"NOT.THERE", -1, nullptr, 0, 0, 0, ""},
        {4, u"SAE.VSS", 0, nullptr, 1, N, 1, ""},
        {5, u"SAE.VSS", 0, nullptr, 1, N, 1.6, ""},
        {6, u"SAE.VSS", 0, nullptr, 1, N, 20, ""},
        {7, u"SAE.VSS", 0, nullptr, 1, N, 32.19, ""},
        {8, u"LOG.ONLY", 0, nullptr, 1, N, 12.3456, ""},
        {9, u"LOG.ONLY", 0, nullptr, 1, N, 85.12, ""},
        {9, u"NOT.THERE", 0, nullptr, 0, 0, 0, ""},
        {10, u"SAE.VSS", 1, nullptr, 1, I, 20, ""},
        {10, u"SAE.VSS", -5, nullptr, 1, I, 99, ""},
        {11, u"DISTANCE", 0, nullptr, 1, T, 0, "miles"},
        {11, u"Nothing", 0, nullptr, 0, T, 0, ""},
        {12, u"tank size", 0, u"l", 1, T, 0, "57"},
        {12, u"Tank size", 0, u"bbl", 0, T, 0, ""},
        {13, u"Tank size", 0, nullptr, 1, T, 0, "15"},
        {14, u"Tank size", 0, nullptr, 1, T, 0, "gal"},
        {14, u"Colour", 0, nullptr, 0, T, 0, ""},
        {15, u"SAE.VSS", 0, nullptr, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        uint32_t kind = 0;
        int64_t integer = 0;
        double number = 0;
        PString text;
        const PString second(c.second ? c.second : u"");
        const void* extra = nullptr;
        if (c.code == 2 || c.code == 3 || c.code == 10)
            extra = &c.index;
        else if (c.second)
            extra = &second;
        const std::string what = std::to_string(c.code) + " " + Utf8(PString(c.name)) + " " + std::to_string(c.index);
        EXPECT_EQ(OnScriptHostRequest(c.code, c.name, extra, &kind, &integer, &number, &text), c.answered) << what;
        EXPECT_EQ(kind, c.kind) << what;
        if (c.kind == I) {
            EXPECT_EQ(static_cast<double>(integer), c.number) << what;
        } else if (c.kind == N) {
            EXPECT_NEAR(number, c.number, 1e-9) << what;
        } else if (c.kind == T) {
            EXPECT_EQ(Utf8(text), c.text) << what;
        }
    }

    // The record at a frame, by the same rule.
    PidValueRecord record;
    EXPECT_EQ(OnGetPidValueRecord(u"SAE.VSS", 0, &record), 1);
    EXPECT_EQ(record.EnglishValue, 1.0);
    EXPECT_EQ(OnGetPidValueRecord(u"SAE.VSS", -1, &record), 1);
    EXPECT_EQ(record.EnglishValue, 20.0);
    EXPECT_EQ(OnGetPidValueRecord(u"SAE.VSS", 3, &record), 1);
    EXPECT_EQ(record.TimeStamp, 99u);
    EXPECT_EQ(OnGetPidValueRecord(u"NOT.THERE", 0, &record), 0);
}

// ---------------------------------------------------------------------------
// Demo mode

TEST_F(LoggingTest, TheDemoDriveFollowsItsKeyframes)
{
    auto value = [this](const char16_t* id, bool english) {
        PidValueRecord r;
        EXPECT_TRUE(log().GetCurrentFrameValue(id, r)) << Utf8(PString(id));
        return english ? r.EnglishValue : r.MetricValue;
    };
    struct Case {
        double t;
        const char16_t* id;
        double english, metric, tolerance;
    };
    const Case cases[] = {
        {500, u"SAE.RPM", 0, 0, 0},
        {500, u"AUX.ZTX.AFR", 0, 0, 0},
        {1000, u"SAE.RPM", 0, 0, 0},
        {1001, u"SAE.RPM", 800 + 5700.0 / 800, 800 + 5700.0 / 800, 1e-6},
        {1001, u"SAE.IAT", 110 + 20.0 / 800, 43.33 + 11.11 / 800, 1e-6},
        {1400, u"SAE.RPM", 3650, 3650, 1e-9},
        {1400, u"SAE.VSS", 24.485, 39.4, 1e-9},
        {1400, u"CALC.GEAR.CURRENT", 1, 1, 0},
        {1900, u"CALC.ACCELERATION_G", (2.79 - 0.44) / 2, (2.79 - 0.44) / 2, 1e-9},
        {5100, u"CALC.FC.AFC.11", 43.5, 0, 1e-9},
        {11599, u"CALC.GEAR.CURRENT", 4, 4, 0},
        {11599, u"SAE.RPM", 6500 - 1693.0 / 4800, 6500 - 1693.0 / 4800, 1e-6},
        {11599, u"SAE.VSS", 130 - 31.0 / 4800, 209.21 - 49.89 / 4800, 1e-6},
    };
    for (const Case& c : cases) {
        g_LocalMs = DemoTime(c.t);
        core().GenerateDemoFrame();
        EXPECT_NEAR(value(c.id, true), c.english, c.tolerance) << c.t << " " << Utf8(PString(c.id));
        EXPECT_NEAR(value(c.id, false), c.metric, c.tolerance) << c.t << " " << Utf8(PString(c.id));
    }
    // Numeric, without texts or data ids.
    PidValueRecord r;
    ASSERT_TRUE(log().GetCurrentFrameValue(u"CHRYSLER.ENGINE.ACT_TORQ", r));
    EXPECT_EQ(r.PidValueType, 1u);
    EXPECT_TRUE(r.DataId.IsEmpty());
    EXPECT_TRUE(r.EnglishValueString.IsEmpty());
    EXPECT_EQ(Text(u"SAE.RPM", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_ENGLISH), "");
}

TEST_F(LoggingTest, OneDemoCycleGrowsTheStatisticsAsLiveValuesWould)
{
    for (double t = 0; t < 11600; t += 50) {
        g_LocalMs = DemoTime(t);
        core().GenerateDemoFrame();
    }
    PidValueRecord r;
    ASSERT_TRUE(log().GetPidMinimum(u"SAE.RPM", r));
    EXPECT_EQ(r.EnglishValue, 0.0);
    ASSERT_TRUE(log().GetPidMaximum(u"SAE.VSS", r));
    EXPECT_NEAR(r.MetricValue, 209.21 - 49.89 * 50 / 4800, 1e-6);
    ASSERT_TRUE(log().GetPidAverage(u"CALC.GEAR.CURRENT", r));
    EXPECT_GT(r.EnglishValue, 1.0);
    EXPECT_LT(r.EnglishValue, 4.0);
    EXPECT_EQ(AppCoreValueNumberCallback(u"SAE.RPM", ZEPH_VALUE_MIN_NUMBER, ZEPH_UNITS_METRIC), 0.0);
    // Recording without a connection appends nothing.
    EXPECT_EQ(log().GetFrameCount(), 0u);
}

TEST_F(LoggingTest, TheDemoRunsOnlyInDemoModeWithoutConnectionOrPlayback)
{
    ActAsWorker();
    g_LocalMs = DemoTime(1400);
    struct Case {
        bool demo, connected;
        uint32_t state;
        bool runs;
        int refreshes;
    };
    // Connected comes last: once connected, demo values never come back; the
    // one refresh then is the grid forgetting the demo's values. Entering
    // and leaving playback, the grid forgets what it showed (one refresh
    // more).
    const Case cases[] = {
        {false, false, 1, false, 0}, {true, false, 3, false, 1}, {true, false, 1, true, 2},
        {true, false, 2, true, 1},   {true, false, 0, true, 1},  {true, true, 1, false, 1},
    };
    for (const Case& c : cases) {
        log().Clear();
        g_Refreshes = 0;
        controller.GetSettings().SetEnableDemoMode(c.demo);
        core().SetConnected(c.connected);
        core().ApplyLoggingState(c.state);
        core().DemoIdleStep();
        PidValueRecord r;
        EXPECT_EQ(log().GetCurrentFrameValue(u"SAE.RPM", r), c.runs) << c.demo << c.connected << c.state;
        EXPECT_EQ(g_Refreshes, c.refreshes) << c.demo << c.connected << c.state;
        EXPECT_EQ(log().GetFrameCount(), 0u);
    }
    // The connection is lost: its values go (the views forget them once),
    // and no made-up ones come.
    core().SetConnected(false);
    log().Clear();
    g_Refreshes = 0;
    core().DemoIdleStep();
    PidValueRecord r;
    EXPECT_FALSE(log().GetCurrentFrameValue(u"SAE.RPM", r));
    EXPECT_EQ(g_Refreshes, 1);
    core().DemoIdleStep();
    EXPECT_EQ(g_Refreshes, 1);
    EXPECT_FALSE(log().GetCurrentFrameValue(u"SAE.RPM", r));
}

// The first connection takes back everything the demo stored: no current
// value, no statistic, nothing a PID script or a dashboard could read; the
// car's values start their statistics afresh, the views forget what they
// drew once, and the demo never writes again.
TEST_F(LoggingTest, TheFirstConnectionTakesTheDemoValuesBack)
{
    ActAsWorker();
    controller.GetSettings().SetEnableDemoMode(true);
    for (double t = 0; t < 11600; t += 100) {
        g_LocalMs = DemoTime(t);
        core().DemoIdleStep();
    }
    PidValueRecord r;
    ASSERT_TRUE(log().GetCurrentFrameValue(u"SAE.IAT", r));
    ASSERT_TRUE(log().GetPidMaximum(u"SAE.ECT", r));

    core().SetConnected(true);
    for (const char16_t* id : {u"SAE.IAT", u"SAE.MAP", u"SAE.SPARKADV", u"SAE.TP", u"SAE.ECT", u"CALC.FC.AVERAGE"}) {
        const std::string name = Utf8(PString(id));
        EXPECT_FALSE(log().GetCurrentFrameValue(id, r)) << name;
        EXPECT_FALSE(log().GetPidMinimum(id, r)) << name;
        EXPECT_FALSE(log().GetPidAverage(id, r)) << name;
        EXPECT_FALSE(log().GetPidMaximum(id, r)) << name;
        uint32_t kind = 0;
        int64_t integer = 0;
        double number = 0;
        PString text;
        const int32_t current = -1;
        EXPECT_EQ(OnScriptHostRequest(kObdiiHostRequestValueMetric, id, &current, &kind, &integer, &number, &text), 0)
            << name;
        EXPECT_EQ(AppCoreValueNumberCallback(id, ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC), 0.0) << name;
    }
    // The car's coolant alone makes its statistics.
    core().StorePidValue(Num(u"SAE.ECT", 181.4, 83));
    ASSERT_TRUE(log().GetPidMaximum(u"SAE.ECT", r));
    EXPECT_EQ(r.MetricValue, 83);

    g_Refreshes = 0;
    core().DemoIdleStep();
    EXPECT_EQ(g_Refreshes, 1) << "the grid is drawn afresh once";
    core().DemoIdleStep();
    EXPECT_EQ(g_Refreshes, 1);
    EXPECT_FALSE(log().GetCurrentFrameValue(u"SAE.IAT", r));
}

// Switched off, the demo takes its values back as at a connection; a log
// loaded over the demo's values is no demo's, and a connection leaves it.
TEST_F(LoggingTest, TheDemoSwitchedOffTakesItsValuesBackButALoadedLogKeepsItsOwn)
{
    ActAsWorker();
    controller.GetSettings().SetEnableDemoMode(true);
    g_LocalMs = DemoTime(1400);
    core().DemoIdleStep();
    controller.GetSettings().SetEnableDemoMode(false);
    g_Refreshes = 0;
    core().DemoIdleStep();
    PidValueRecord r;
    EXPECT_FALSE(log().GetCurrentFrameValue(u"SAE.RPM", r));
    EXPECT_FALSE(log().GetPidAverage(u"SAE.RPM", r));
    EXPECT_EQ(g_Refreshes, 1);

    controller.GetSettings().SetEnableDemoMode(true);
    core().DemoIdleStep();
    LogFileVersion4 recorded;
    recorded.SetStartTime(1700000000000ull);
    recorded.BeginFrame(1700000000000ull);
    recorded.SetCurrentFrameValue(Num(u"SAE.RPM", 2100, 2100));
    recorded.AppendCurrentFrame();
    uint32_t saved = 1;
    const std::string bytes = logtest::SaveToBytes(recorded, nullptr, &saved);
    ASSERT_EQ(saved, 0u);
    const std::string path = folder.Path("drive.dlg");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    ASSERT_TRUE(core().OpenLogFile(P(path)));
    log().SeekFrame(0);
    core().SetConnected(true);
    ASSERT_TRUE(log().GetCurrentFrameValue(u"SAE.RPM", r));
    EXPECT_EQ(r.MetricValue, 2100);
}

// A connection that closes, lost or by the user, takes the current values
// out as the first connection takes the demo's: the grid reads NO DATA, the
// gauges draw as for no value, and what the car sent stays in the minimum,
// average and maximum. The views forget what they drew once; the values come
// back with the next connection. A played-back log is not the car's and
// plays on.
TEST_F(LoggingTest, AClosedConnectionTakesTheCurrentValuesButKeepsTheirFigures)
{
    ActAsWorker();
    core().ApplyLoggingState(APP_LOGGING_MONITORING);
    core().SetConnected(true);
    core().StorePidValue(Num(u"SAE.RPM", 1448, 1448));
    core().StorePidValue(Num(u"SAE.VSS", 8.7, 14));
    core().DemoIdleStep();
    g_Refreshes = 0;

    core().SetConnected(false);
    PidValueRecord r;
    for (const char16_t* id : {u"SAE.RPM", u"SAE.VSS"}) {
        const std::string name = Utf8(PString(id));
        EXPECT_FALSE(log().GetCurrentFrameValue(id, r)) << name;
        EXPECT_EQ(Text(id, ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_METRIC), "") << name;
        EXPECT_FALSE(AppCoreValuePresenceCallback(id, ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC)) << name;
        for (ZephValueType figure : {ZEPH_VALUE_MIN_NUMBER, ZEPH_VALUE_AVERAGE_NUMBER, ZEPH_VALUE_MAX_NUMBER})
            EXPECT_TRUE(AppCoreValuePresenceCallback(id, figure, ZEPH_UNITS_METRIC)) << name;
    }
    ASSERT_TRUE(log().GetPidMaximum(u"SAE.RPM", r));
    EXPECT_EQ(r.MetricValue, 1448);
    // The application's states and unknown names of the skin set are there.
    EXPECT_TRUE(AppCoreValuePresenceCallback(u"INTERNAL.IS_CONNECTED", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC));
    EXPECT_TRUE(AppCoreValuePresenceCallback(u"SAE.RPM", ZEPH_VALUE_SUPPORT_STATUS_NUMBER, ZEPH_UNITS_METRIC));
    core().DemoIdleStep();
    core().DemoIdleStep();
    EXPECT_EQ(g_Refreshes, 1) << "the views forget the values once";

    core().SetConnected(true);
    core().StorePidValue(Num(u"SAE.RPM", 900, 900));
    ASSERT_TRUE(log().GetCurrentFrameValue(u"SAE.RPM", r));
    EXPECT_EQ(r.MetricValue, 900);
    ASSERT_TRUE(log().GetPidMaximum(u"SAE.RPM", r));
    EXPECT_EQ(r.MetricValue, 1448);

    // Playing back: the played frame stays.
    core().ApplyLoggingState(APP_LOGGING_PLAYBACK);
    log().SetCurrentFrameValue(Num(u"SAE.RPM", 3100, 3100));
    core().SetConnected(false);
    ASSERT_TRUE(log().GetCurrentFrameValue(u"SAE.RPM", r));
    EXPECT_EQ(r.MetricValue, 3100);
}

// A recording that goes on through a lost connection gets no frame the car
// did not send: the first frame after the reconnection holds only what came
// after it.
TEST_F(LoggingTest, ARecordingGetsNoValueFromBeforeALostConnection)
{
    ActAsWorker();
    core().SetConnected(true);
    core().ApplyLoggingState(APP_LOGGING_RECORDING);
    core().OnScanFrameStart(0);
    core().StorePidValue(Num(u"SAE.RPM", 1448, 1448, 100));
    core().StorePidValue(Num(u"SAE.VSS", 8.7, 14, 150));
    core().OnScanFrameEnd(0);
    core().SetConnectionLost();
    core().SetConnected(false);
    // Nothing comes while the car is away.
    core().OnScanFrameStart(0);
    core().OnScanFrameEnd(0);
    core().SetConnected(true);
    core().OnScanFrameStart(0);
    core().StorePidValue(Num(u"SAE.VSS", 12.4, 20, 40000));
    core().OnScanFrameEnd(0);
    ASSERT_EQ(log().GetFrameCount(), 2u);
    PidValueRecord r;
    EXPECT_TRUE(log().GetFrameValue(0, u"SAE.RPM", r));
    EXPECT_FALSE(log().GetFrameValue(1, u"SAE.RPM", r)) << "the engine speed from before the loss";
    ASSERT_TRUE(log().GetFrameValue(1, u"SAE.VSS", r));
    EXPECT_EQ(r.MetricValue, 20);
    core().ApplyLoggingState(APP_LOGGING_MONITORING);
}

// A log loaded while the car is connected shows when it is played back, not
// beside the live values: until then a parameter the car does not send
// reads NO DATA, without the recording's figures. Leaving playback leaves
// none of the recording's values among the live ones.
TEST_F(LoggingTest, ALoadedLogShowsOnlyWhenItPlaysBack)
{
    ActAsWorker();
    core().ApplyLoggingState(APP_LOGGING_MONITORING);
    core().SetConnected(true);
    core().StorePidValue(Num(u"SAE.RPM", 1448, 1448));
    LogFileVersion4 recorded;
    recorded.SetStartTime(1700000000000ull);
    recorded.BeginFrame(1700000000000ull);
    recorded.SetCurrentFrameValue(Num(u"AUX.AEM.AFR", 17.6, 17.6));
    recorded.AppendCurrentFrame();
    uint32_t saved = 1;
    const std::string bytes = logtest::SaveToBytes(recorded, nullptr, &saved);
    ASSERT_EQ(saved, 0u);
    const std::string path = folder.Path("drive.dlg");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    g_Refreshes = 0;
    ASSERT_TRUE(core().OpenLogFile(P(path)));
    PidValueRecord r;
    EXPECT_FALSE(log().GetCurrentFrameValue(u"AUX.AEM.AFR", r));
    EXPECT_FALSE(log().GetPidMaximum(u"AUX.AEM.AFR", r));
    EXPECT_EQ(Text(u"AUX.AEM.AFR", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_METRIC), "");
    core().DemoIdleStep();
    EXPECT_EQ(g_Refreshes, 1) << "the grid is drawn afresh";
    core().StorePidValue(Num(u"SAE.RPM", 1500, 1500));
    EXPECT_FALSE(log().GetCurrentFrameValue(u"AUX.AEM.AFR", r)) << "beside a live value";

    core().ApplyLoggingState(APP_LOGGING_PLAYBACK);
    ASSERT_TRUE(log().GetCurrentFrameValue(u"AUX.AEM.AFR", r));
    EXPECT_DOUBLE_EQ(r.MetricValue, 17.6);
    core().ApplyLoggingState(APP_LOGGING_MONITORING);
    EXPECT_FALSE(log().GetCurrentFrameValue(u"AUX.AEM.AFR", r)) << "after playback";
    EXPECT_FALSE(log().GetPidMaximum(u"AUX.AEM.AFR", r));
}

// After the program closed a connection that stopped answering, the status
// bar says so and when the auto-reconnect timer opens it again (its first
// run at or after the interval's end, the timer running every 10 s), or
// that the user connects again; a connection that opens ends it.
TEST_F(LoggingTest, ALostConnectionIsToldWithTheTimeOfTheNextTry)
{
    ActAsWorker();
    const uint64_t run = 1700000000000ull;
    struct Case {
        uint32_t interval;
        uint64_t disconnected, now;
        const char* text;
    } cases[] = {
        {30000, run + 3000, run + 5000, "Connection lost - trying again in 35 s"},
        {30000, run + 3000, run + 39001, "Connection lost - trying again in 1 s"},
        {30000, run + 3000, run + 40000, "Connection lost - trying again now"},
        {60000, run, run + 1000, "Connection lost - trying again in 59 s"},
        {0, run, run + 1000, "Connection lost - connect again from the main menu"},
        {5000, run, run + 1000, "Connection lost - connect again from the main menu"},
    };
    core().NoteReconnectTimerRun(run);
    for (const Case& c : cases) {
        core().SetLastDisconnectTime(c.disconnected);
        EXPECT_EQ(Utf8(core().GetConnectionLostText(c.now, c.interval)), c.text) << c.interval << " " << c.now;
    }

    // On the bar, only after a loss and while the status stack is empty.
    controller.GetSettings().SetAutoReconnect(30000);
    uint64_t now = run;
    controller.SetStatusBarClock([&] { return now; });
    core().SetConnected(true);
    core().SetConnected(false);
    controller.UpdateStatusBar(true);
    EXPECT_EQ(Utf8(controller.GetStatusBar().GetText()), "") << "closed by the user: the clock";
    core().SetConnected(true);
    core().SetConnectionLost();
    core().SetConnected(false);
    core().NoteReconnectTimerRun(core().GetLastDisconnectTime());
    now = core().GetLastDisconnectTime() + 1000;
    controller.UpdateStatusBar(false);
    EXPECT_EQ(Utf8(controller.GetStatusBar().GetText()), "Connection lost - trying again in 29 s");
    core().PushStatusText(u"Opening OBD-II Connection...");
    Pump();
    controller.UpdateStatusBar(true);
    EXPECT_EQ(Utf8(controller.GetStatusBar().GetText()), "Opening OBD-II Connection...");
    core().PopStatusText(u"Opening OBD-II Connection...");
    core().SetConnected(true);
    Pump();
    controller.UpdateStatusBar(true);
    EXPECT_EQ(Utf8(controller.GetStatusBar().GetText()), "");
}

}  // namespace

// ---------------------------------------------------------------------------
// Recordings that outlive the program: a recording file in the data folder,
// stored at the next start when the program was killed, and kept while the
// disk is full or no vehicle is selected.

class RecordingsTest : public LoggingTest {
protected:
    // The vehicle database opened, with one vehicle (key 0 in a new file).
    uint32_t OpenWithVehicle()
    {
        EXPECT_TRUE(core().OpenVehicleDatabase());
        PArrayUint32 keys;
        core().GetVehicleDatabase().GetVehicleKeys(keys);
        if (keys.GetCount())
            return *keys.GetAt(0);
        uint32_t key = 0;
        EXPECT_EQ(core().GetVehicleDatabase().AddVehicle(key, u"OBDII_GENERIC", 1, u"2015", u"Test", u"Car", u"Base"),
                  FLEETDB_OK);
        return key;
    }
    // One scan frame: RPM 1000 + f at f * 50 ms, and the speed.
    void RecordFrame(int f)
    {
        core().OnScanFrameStart(0);
        core().StorePidValue(Num(u"SAE.RPM", 1000 + f, 1000 + f, uint32_t(f * 50)));
        core().StorePidValue(Num(u"SAE.VSS", std::sin(f) * 100, std::cos(f) * 160, uint32_t(f * 50 + 5)));
        core().OnScanFrameEnd(0);
    }
    std::vector<std::string> RecordingFiles()
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Utf8(core().GetRecordingFolder()), error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The RPM of every frame of each stored log of the vehicle, by key.
    std::vector<std::vector<int>> StoredRpms(uint32_t vehicle)
    {
        std::vector<std::vector<int>> logs;
        PArrayUint32 keys;
        core().GetVehicleDatabase().GetVehicleLogFileKeys(vehicle, keys);
        for (uint32_t i = 0; i < keys.GetCount(); ++i) {
            PFile* raw = nullptr;
            if (core().GetVehicleDatabase().GetLogFileData(*keys.GetAt(i), raw) != FLEETDB_OK)
                continue;
            std::unique_ptr<PFile> file(raw);
            LogFileVersion4 log;
            std::vector<int> rpms;
            if (log.Load(file.get(), nullptr, nullptr, nullptr) == 0)
                for (uint32_t f = 0; f < log.GetFrameCount(); ++f) {
                    PidValueRecord v;
                    rpms.push_back(log.GetFrameValue(f, u"SAE.RPM", v) ? int(v.EnglishValue) : -1);
                }
            logs.push_back(rpms);
        }
        return logs;
    }
    static std::vector<int> Rpms(int frames)
    {
        std::vector<int> rpms;
        for (int f = 0; f < frames; ++f)
            rpms.push_back(1000 + f);
        return rpms;
    }
    const SeenAlert* FindAlert(const std::string& caption, const std::string& part = "")
    {
        for (const SeenAlert& alert : alerts)
            if (alert.caption == caption && Contains(alert.message, part))
                return &alert;
        return nullptr;
    }
    int CountAlerts(const std::string& caption)
    {
        return int(std::count_if(alerts.begin(), alerts.end(), [&](const SeenAlert& a) { return a.caption == caption; }));
    }
    // The program runs in a child process that writes a byte to the pipe
    // at each point worth noting; it is killed (SIGKILL, as a power cut
    // stops it) once the given number of them arrived. The number that did.
    int RunAndKill(const std::function<void(int)>& program, int points)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            program(fds[1]);
            _exit(0);
        }
        close(fds[1]);
        int seen = 0;
        char byte;
        while (seen < points && read(fds[0], &byte, 1) == 1)
            ++seen;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(fds[0]);
        return seen;
    }
    static void Note(int fd)
    {
        const char byte = 'x';
        if (write(fd, &byte, 1) != 1)
            _exit(2);
    }
};

// Killed at any moment of a recording (as by a power cut), the program
// leaves every frame it had recorded; the next start stores them as a log
// of their own (vehicle, start time, name) and says so once.
TEST_F(RecordingsTest, AKilledRecordingIsStoredAtTheNextStartUpToItsLastFrame)
{
    ActAsWorker();
    const int reported = RunAndKill(
        [this](int fd) {
            core().SelectVehicle(int32_t(OpenWithVehicle()));
            core().ApplyLoggingState(APP_LOGGING_RECORDING);
            for (int f = 0;; ++f) {
                RecordFrame(f);
                Note(fd);
            }
        },
        40);
    ASSERT_EQ(reported, 40);

    // The next start: the recording is found and stored after start-up.
    const uint32_t vehicle = OpenWithVehicle();
    ASSERT_EQ(RecordingFiles().size(), 1u);
    core().StoreRecordingsLeftBehind();
    Pump();
    std::vector<std::vector<int>> logs = StoredRpms(vehicle);
    ASSERT_EQ(logs.size(), 1u);
    ASSERT_GE(logs[0].size(), 40u);
    EXPECT_EQ(logs[0], Rpms(int(logs[0].size())));
    PArrayUint32 keys;
    core().GetVehicleDatabase().GetVehicleLogFileKeys(vehicle, keys);
    uint32_t owner = 0;
    uint64_t time = 0, size = 0;
    PString name, comment;
    ASSERT_EQ(core().GetVehicleDatabase().GetLogFileInfo(*keys.GetAt(0), owner, name, time, comment, size), FLEETDB_OK);
    EXPECT_EQ(time, PTimeLocalToUtc(g_LocalMs));
    EXPECT_EQ(Utf8(name).rfind("Data Log ", 0), 0u);
    EXPECT_EQ(CountAlerts("Recording recovered"), 1);
    EXPECT_TRUE(RecordingFiles().empty());

    // Told once: nothing is left for the next pass.
    core().StoreRecordingsLeftBehind();
    Pump();
    EXPECT_EQ(StoredRpms(vehicle).size(), 1u);
    EXPECT_EQ(CountAlerts("Recording recovered"), 1);
}

// Killed while storing the recording that just ended: before it reached the
// vehicle database the next start stores it; after, the next start finds it
// stored and only removes its file. Either way it is stored exactly once.
TEST_F(RecordingsTest, AProgramKilledWhileStoringStoresTheRecordingOnce)
{
    ActAsWorker();
    for (uint32_t step : {0u, 1u}) {
        SCOPED_TRACE(step);
        const std::string sub = folder.Path("run" + std::to_string(step));
        std::filesystem::create_directory(sub);
        controller.GetSettings().SetDatabasePath(P(sub + "/kvx_fleetdb.vdb"));
        alerts.clear();
        lines.clear();
        const int reported = RunAndKill(
            [&](int fd) {
                core().SelectVehicle(int32_t(OpenWithVehicle()));
                core().ApplyLoggingState(APP_LOGGING_RECORDING);
                for (int f = 0; f < 10; ++f)
                    RecordFrame(f);
                controller.core.onStoreStep = [&](uint32_t at) {
                    if (at != step)
                        return;
                    Note(fd);
                    pause();
                };
                core().ApplyLoggingState(APP_LOGGING_MONITORING);
            },
            1);
        ASSERT_EQ(reported, 1);
        const uint32_t vehicle = OpenWithVehicle();
        EXPECT_EQ(StoredRpms(vehicle).size(), step);
        core().StoreRecordingsLeftBehind();
        Pump();
        EXPECT_EQ(StoredRpms(vehicle), std::vector<std::vector<int>>{Rpms(10)});
        EXPECT_TRUE(RecordingFiles().empty());
        EXPECT_EQ(CountAlerts("Recording stored"), step == 0 ? 1 : 0);
        EXPECT_EQ(Logged("was stored already"), step == 1);
        core().GetVehicleDatabase().Close();
    }
}

// A full disk when the recording ends: the alert says so and that the
// recording is kept; the next start, with room again, stores it.
TEST_F(RecordingsTest, ARecordingTheFullDiskRefusesIsKeptAndStoredLater)
{
    ActAsWorker();
    const int rc = filetest::RunInChild([] { return signal(SIGXFSZ, SIG_IGN) != SIG_ERR; },
                                        [this] {
                                            core().SelectVehicle(int32_t(OpenWithVehicle()));
                                            core().ApplyLoggingState(APP_LOGGING_RECORDING);
                                            for (int f = 0; f < 600; ++f)
                                                RecordFrame(f);
                                            // The vehicle database's disk fills up.
                                            const std::string database = Utf8(controller.GetSettings().GetDatabasePath());
                                            const rlim_t room = std::filesystem::file_size(database) + 4096;
                                            const struct rlimit limit = {room, room};
                                            setrlimit(RLIMIT_FSIZE, &limit);
                                            alerts.clear();
                                            core().ApplyLoggingState(APP_LOGGING_MONITORING);
                                            Pump();
                                            if (!FindAlert("Failed to save log file", "The disk is full") ||
                                                !FindAlert("Failed to save log file", "The recording is kept"))
                                                return 1;
                                            if (RecordingFiles().size() != 1 || !StoredRpms(0).empty())
                                                return 2;
                                            return 0;
                                        });
    ASSERT_EQ(rc, 0);
    const uint32_t vehicle = OpenWithVehicle();
    core().StoreRecordingsLeftBehind();
    Pump();
    EXPECT_EQ(StoredRpms(vehicle), std::vector<std::vector<int>>{Rpms(600)});
    EXPECT_NE(FindAlert("Recording stored", "was not stored when it ended"), nullptr);
    EXPECT_TRUE(RecordingFiles().empty());
}

// A recording made without a vehicle is kept, and stored for the vehicle
// selected next.
TEST_F(RecordingsTest, ARecordingWithoutAVehicleIsStoredOnceOneIsSelected)
{
    ActAsWorker();
    ASSERT_TRUE(core().OpenVehicleDatabase());
    core().ApplyLoggingState(APP_LOGGING_RECORDING);
    for (int f = 0; f < 5; ++f)
        RecordFrame(f);
    core().ApplyLoggingState(APP_LOGGING_MONITORING);
    Pump();
    EXPECT_NE(FindAlert("Failed to save log file", "will be stored once a vehicle is selected"), nullptr);
    EXPECT_EQ(RecordingFiles().size(), 1u);
    // Still playable meanwhile.
    EXPECT_EQ(log().GetFrameCount(), 5u);

    const uint32_t vehicle = OpenWithVehicle();
    core().SelectVehicle(int32_t(vehicle));
    Pump();
    EXPECT_EQ(StoredRpms(vehicle), std::vector<std::vector<int>>{Rpms(5)});
    EXPECT_NE(FindAlert("Recording stored"), nullptr);
    EXPECT_TRUE(RecordingFiles().empty());
    EXPECT_EQ(log().GetFrameCount(), 5u);
}

// What start-up finds in the recordings folder besides whole recordings:
// a cut one gives its whole frames, a damaged one those before the damage
// and is set aside, a foreign file is set aside, an empty one removed; each
// with a line in the application log.
TEST_F(RecordingsTest, CutDamagedForeignAndEmptyFilesAtStartUp)
{
    ActAsWorker();
    const uint32_t vehicle = OpenWithVehicle();
    core().SelectVehicle(int32_t(vehicle));
    const std::string recordings = Utf8(core().GetRecordingFolder());
    std::filesystem::create_directories(recordings);
    // Recordings of six frames of one value each (82 bytes a frame: a
    // 16-byte head, 20 bytes of fields, "SAE.RPM" in a 46-byte value).
    auto recording = [&](const std::string& name, uint64_t start) {
        LogFileVersion4 made;
        EXPECT_EQ(made.BeginRecordingFile(P(recordings + "/" + name), start, int32_t(vehicle),
                                          PString::FromFormat(u"Data Log %llu", (unsigned long long)start),
                                          MonotonicClock),
                  0u);
        for (int f = 0; f < 6; ++f)
            logtest::Record(made, uint64_t(f) * 50, Num(u"SAE.RPM", 1000 + f, 1000 + f));
        made.EndRecordingFile();
        made.Clear();
        return *filetest::ReadRaw(recordings + "/" + name);
    };
    const std::string cut = recording("a-cut.drec", 1000);
    filetest::WriteRaw(recordings + "/a-cut.drec", cut.substr(0, cut.size() - 5));
    std::string damaged = recording("b-damaged.drec", 2000);
    damaged[damaged.size() - 3 * 82 + 40] ^= 0x20;
    filetest::WriteRaw(recordings + "/b-damaged.drec", damaged);
    filetest::WriteRaw(recordings + "/c-foreign.drec", "not a recording, whatever it is");
    filetest::WriteRaw(recordings + "/d-empty.drec", "");

    core().StoreRecordingsLeftBehind();
    Pump();
    EXPECT_EQ(StoredRpms(vehicle), (std::vector<std::vector<int>>{Rpms(5), Rpms(3)}));
    EXPECT_EQ(RecordingFiles(), (std::vector<std::string>{"b-damaged.drec.unreadable", "c-foreign.drec.unreadable"}));
    EXPECT_TRUE(Logged("b-damaged.drec holds bytes after its last whole frame"));
    EXPECT_TRUE(Logged("c-foreign.drec is not a recording this program can read"));
    EXPECT_TRUE(Logged("d-empty.drec holds no frame and was removed"));
    EXPECT_EQ(CountAlerts("Recording stored"), 2);
    // Nothing is set aside without telling the user where it is kept.
    EXPECT_EQ(CountAlerts("Recording file set aside"), 2);
    const SeenAlert* foreign = FindAlert("Recording file set aside", "/c-foreign.drec\n");
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->kind, APP_ALERT_WARNING);
    EXPECT_EQ(foreign->message, "This file in the recordings folder cannot be read as a recording\n(its header is "
                                "damaged, or it is no recording):\n" + recordings + "/c-foreign.drec\nNothing could "
                                "be stored from it.\nIt is kept, renamed, as\n" + recordings +
                                "/c-foreign.drec.unreadable\nDelete it once you no longer need it.");
    const SeenAlert* damagedTail = FindAlert("Recording file set aside", "/b-damaged.drec\n");
    ASSERT_NE(damagedTail, nullptr);
    EXPECT_TRUE(Contains(damagedTail->message, "Its whole frames are stored in the vehicle database as \"Data Log 2000\"."))
        << damagedTail->message;
    EXPECT_TRUE(Contains(damagedTail->message, "holds bytes after its last whole frame")) << damagedTail->message;
    EXPECT_TRUE(Contains(damagedTail->message, "renamed, as\n" + recordings + "/b-damaged.drec.unreadable\n"))
        << damagedTail->message;
}

// Loading a log while recording: the load waits until the recording's save
// has ended, however long it takes, so the recording is stored with its own
// frames and the loaded log is not stored again.
TEST_F(RecordingsTest, ALoadWhileRecordingWaitsUntilTheRecordingIsStored)
{
    const uint32_t vehicle = OpenWithVehicle();
    LogFileVersion4 other;
    other.SetStartTime(1600000000000ull);
    for (int f = 0; f < 3; ++f)
        logtest::Record(other, uint64_t(f) * 50, Num(u"OTHER", f, f));
    PFileMemoryBuffer bytes;
    bytes.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    ASSERT_EQ(other.Save(&bytes, nullptr, nullptr, nullptr), 0u);
    int64_t size = 0;
    bytes.GetDataSize(&size);
    uint32_t loadedKey = 0;
    ASSERT_EQ(core().GetVehicleDatabase().AddLogFile(loadedKey, vehicle, u"Other", other.GetStartTime(), u"",
                                                     uint64_t(size), bytes.GetData()),
              FLEETDB_OK);

    StartWorkerThread();
    ASSERT_NE(GetWorkerRunLoop(), nullptr);
    RunOnWorker(ui, [&] {
        core().SelectVehicle(int32_t(vehicle));
        core().ApplyLoggingState(APP_LOGGING_RECORDING);
        for (int f = 0; f < 5; ++f)
            RecordFrame(f);
    });
    // The save takes its time (a slow card): it is held until released.
    std::mutex mutex;
    std::condition_variable changed;
    bool saving = false, released = false;
    controller.core.onSave = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        saving = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    std::thread releaser([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return saving; });
        // Time for a load that did not wait to replace the data log.
        changed.wait_for(lock, std::chrono::milliseconds(100));
        released = true;
        changed.notify_all();
    });
    EXPECT_TRUE(core().LoadLogFileFromDatabase(loadedKey));
    releaser.join();
    controller.core.onSave = nullptr;

    PidValueRecord v;
    EXPECT_EQ(log().GetFrameCount(), 3u);
    EXPECT_TRUE(log().GetFrameValue(2, u"OTHER", v));
    std::vector<std::vector<int>> logs = StoredRpms(vehicle);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], std::vector<int>(3, -1));  // the loaded log, once
    EXPECT_EQ(logs[1], Rpms(5));

    StopWorkerThread();
    for (int i = 0; i < 5000 && IsWorkerThreadRunning(); ++i)
        ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
    ReapWorkerThread();
}
