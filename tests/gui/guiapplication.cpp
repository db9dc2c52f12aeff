/*
 * Brings up one real application per test process and gives the GuiAppTest fixture its hold on it.
 * GuiApplication starts the simulator, a temporary home, the saved settings and then the toolkit,
 * in that order, since each step uses the one before. The result is kept in the shared State,
 * which CloseApplication takes down in reverse. SetUp brings that shared application back to a
 * known state before a test body runs.
 */
#include "gui/guiapplication.h"

#include <chrono>
#include <memory>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "core/runlooptasks.h"
#include "foundation/ptime.h"
#include "gui/guiharness.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/drivaltoframe.h"

namespace {

// Everything the process's application lives on, made at the first call and
// ended by the test program's end (a test environment's tear-down, while the
// test framework still reports).
struct Application {
    std::unique_ptr<GuiTempHome> home;
    ElmSimulator sim;
    DrivaltoApp* app = nullptr;
    // Set at the first start attempt, whether or not it succeeds; with app still null it means the
    // start failed.
    bool tried = false;
};

Application& State()
{
    // Never deleted, so static destruction after main does not touch the simulator or the home;
    // CloseApplication ends them.
    static Application* state = new Application;
    return *state;
}

void CloseApplication()
{
    Application& state = State();
    if (!state.app)
        return;
    DrivaltoApp* app = state.app;
    // Cleared first, so a second call returns at the check above.
    state.app = nullptr;
    if (DrivaltoFrame* frame = app->GetMainFrame()) {
        frame->Close(false);
        // The frame goes away through event handling, so the loop has to run until it is gone, for
        // at most 10 seconds.
        GuiWaitFor([app] { return app->GetMainFrame() == nullptr; }, 10000);
    }
    // No wxEntry runs here to call OnExit. The simulator and the home outlast the application,
    // which may use both until it has ended.
    app->OnExit();
    GuiStopToolkit();
    state.sim.Stop();
    state.home.reset();
}

class ApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { CloseApplication(); }
};

// Writes the settings the application starts with into the temporary home.
bool SeedSettings(const std::string& dataPort)
{
    AppSettings settings;
    settings.Load();
    settings.SetLicenseAcceptedBuild(GetBuildNumber());
    settings.SetInterfaceType(u"ELM");
    settings.SetAutoReconnect(0);
    settings.SetShowStartupVideo(false);
    // Widens byte by byte, which is right for ASCII names only.
    std::u16string port(dataPort.begin(), dataPort.end());
    settings.SetString(u"OBDII", u"DataPort", PString(port.c_str()));
    return settings.Save();
}

}  // namespace

ElmSimVehicle GuiSimulatedVehicle()
{
    ElmSimVehicle vehicle = ElmSimVehicle::Typical();
    ElmSimEcu& engine = vehicle.ecus.at(0);
    // Keyed by the OBD-II service that reads the codes: 0x03 stored, 0x07 pending, 0x0A permanent.
    // The value 0x0420 is P0420.
    engine.dtcs[0x03] = {0x0420, 0x0301};
    engine.dtcs[0x07] = {0x0171};
    engine.dtcs[0x0A] = {0x0420};
    return vehicle;
}

ElmSimulator& GuiSimulator()
{
    return State().sim;
}

DrivaltoApp* GuiApplication()
{
    Application& state = State();
    if (state.tried)
        return state.app;
    // Set before anything can fail, so a failed start is not repeated: later calls get null at
    // once.
    state.tried = true;
    if (GuiIsToolkitStarted())
        return nullptr;
    state.sim.ConfigureVehicle([](ElmSimVehicle& v) { v = GuiSimulatedVehicle(); });
    if (!state.sim.ServeTcp())
        return nullptr;
    // GuiTempHome redirects HOME and the XDG folders, so it must exist before settings are saved
    // or the toolkit starts.
    state.home.reset(new GuiTempHome);
    if (!SeedSettings(state.sim.GetTcpName()))
        return nullptr;
    DrivaltoApp* app = new DrivaltoApp;
    if (!GuiStartToolkit(app, {"-nolumivo", "-nosplash"}))
        return nullptr;
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
    if (!app->CallOnInit()) {
        GuiStopToolkit();
        return nullptr;
    }
    // Stored only after a successful start; otherwise CloseApplication finds null and does
    // nothing.
    state.app = app;
    DrivaltoFrame* frame = app->GetMainFrame();
    GuiWaitFor([frame] { return frame->IsShownOnScreen(); }, 5000);
    return app;
}

void GuiAppTest::SetUp()
{
    Application& state = State();
    if (!state.tried && GuiIsToolkitStarted()) {
        // Another kind of window test started the toolkit in this process.
        if (GuiRunInOwnProcess())
            FAIL() << "the toolkit runs although this test is the only one";
        GTEST_SKIP() << "ran in a process of its own";
    }
    // Skipping before GuiApplication leaves tried false, so later tests skip too instead of
    // failing on a null application.
    if (!state.tried && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "no display";
    m_App = GuiApplication();
    ASSERT_NE(m_App, nullptr) << "the application did not start";
    ASSERT_TRUE(Disconnect());
    sim().ConfigureVehicle([](ElmSimVehicle& v) { v = GuiSimulatedVehicle(); });
    // Cleared last, so traffic from disconnecting is not counted by CountReceived.
    sim().ClearTranscript();
}

void GuiAppTest::TearDown()
{
    // What a test left open does not reach the next one.
    if (m_App && frame())
        frame()->ShowView(frame()->GetDashboardPanel(), true);
}

DrivaltoFrame* GuiAppTest::frame() const
{
    return m_App->GetMainFrame();
}

AppController& GuiAppTest::controller() const
{
    return m_App->GetController();
}

AppCore& GuiAppTest::core() const
{
    return controller().GetCore();
}

AppSettings& GuiAppTest::settings() const
{
    return controller().GetSettings();
}

bool GuiAppTest::Connect(int timeoutMs)
{
    if (core().IsConnected())
        return true;
    // The same command opens and closes the connection, hence the check above. The two waits below
    // each get the full timeout, so the default 30000 can take 60 seconds.
    controller().HandleCommand(APP_COMMAND_CONNECT);
    return GuiWaitFor([this] { return core().IsConnected(); }, timeoutMs) &&
           WaitForWorkerIdle(kWorkerTaskOpenObdiiConnection, timeoutMs);
}

bool GuiAppTest::Disconnect(int timeoutMs)
{
    // An open still queued or running could connect just after the check below.
    if (!WaitForWorkerIdle(kWorkerTaskOpenObdiiConnection, timeoutMs))
        return false;
    if (!core().IsConnected())
        return true;
    // Closing tells the user so in an alert.
    GuiDialogAnswerer answerer;
    answerer.Answer(wxS("UserAlertDialog"), wxID_OK);
    controller().HandleCommand(APP_COMMAND_CONNECT);
    // Also waits for the alert, because the answerer must still exist when it appears, and for the
    // closing task to leave the worker.
    return GuiWaitFor(
        [this, &answerer] {
            PRunLoop* worker = GetWorkerRunLoop();
            return !core().IsConnected() && !answerer.GetSeen().empty() &&
                   !worker->IsMessagePending(kWorkerTaskCloseObdiiConnection,
                                             PRUNLOOP_PENDING_QUEUED | PRUNLOOP_PENDING_RUNNING);
        },
        timeoutMs);
}

bool GuiAppTest::WaitForWorkerIdle(const char16_t* task, int timeoutMs)
{
    return GuiWaitFor(
        [task] {
            PRunLoop* worker = GetWorkerRunLoop();
            // No worker counts as idle.
            return !worker || !worker->IsMessagePending(task, PRUNLOOP_PENDING_QUEUED | PRUNLOOP_PENDING_RUNNING);
        },
        timeoutMs);
}

int GuiAppTest::CountReceived(const std::string& command)
{
    int count = 0;
    for (const std::string& line : sim().GetTranscript()) {
        std::string plain;
        // Spaces and line ends are dropped before an exact comparison: "01 0C\r" counts for "010C"
        // but not for "01". The command must be given without spaces.
        for (char c : line)
            if (c != ' ' && c != '\r' && c != '\n')
                plain += c;
        if (plain == command)
            ++count;
    }
    return count;
}
