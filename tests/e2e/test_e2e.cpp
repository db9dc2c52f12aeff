// The real program, started as a user starts it over a temporary home, with
// the ELM simulator as the car's adapter; driven through the X server like a
// user, and judged by what it draws and by the files it leaves.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/appidentity.h"
#include "core/appsettings.h"
#include "e2e/e2efixture.h"
#include "fleetdb/fleetdb.h"
#include "logfile/logfilebase.h"
#include "logfile/pidvaluerecord.h"
#include "foundation/ptime.h"
#include "sim/ptypair.h"

namespace {

struct Transport {
    const char* name;
    bool tcp;
};

void PrintTo(const Transport& transport, std::ostream* out)
{
    *out << transport.name;
}

class E2eTransportTest : public E2eTest, public ::testing::WithParamInterface<Transport> {
protected:
    // Serves the simulator on the transport; the data port the program is
    // told to use.
    std::string Serve()
    {
        if (GetParam().tcp) {
            EXPECT_TRUE(sim.ServeTcp());
            return sim.GetTcpName();
        }
        ptyFolder = home.GetPath() + "/ports";
        std::filesystem::create_directories(ptyFolder);
        pty.reset(new PtyPair("ttyELM0", ptyFolder));
        EXPECT_TRUE(pty->IsValid());
        EXPECT_TRUE(sim.ServePty(pty.get()));
        return pty->GetDirectory() + "/" + pty->GetPortName();
    }

    // The adapter is gone: the TCP connection closes and connecting is
    // refused; the pseudo-terminal's ends close.
    void Unplug()
    {
        tcpPort = sim.GetTcpPort();
        sim.Vanish();
        sim.Stop();
        pty.reset();
    }

    // The adapter is back: listening on its old port, or a new
    // pseudo-terminal behind the link the data port names.
    void PlugBackIn()
    {
        if (GetParam().tcp) {
            EXPECT_TRUE(sim.ServeTcp(tcpPort));
            return;
        }
        pty.reset(new PtyPair("ttyELM0", ptyFolder));
        EXPECT_TRUE(pty->IsValid());
        EXPECT_TRUE(sim.ServePty(pty.get()));
    }

    std::unique_ptr<PtyPair> pty;
    std::string ptyFolder;
    uint16_t tcpPort = 0;
};

// The adapter vanishes while recording and comes back: the LED turns red,
// then green by the auto-reconnect timer; the program is left while still
// recording, and the one stored log holds frames from before and after.
TEST_P(E2eTransportTest, ReconnectsWhileRecording)
{
    // The shortest reconnect interval the settings offer.
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser(Serve(), 30000));
    StartRamp();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    const std::string name = GetParam().name;
    ASSERT_NO_FATAL_FAILURE(RecordOnDashboards());
    // Frames with RPM before the gap.
    sim.ClearTranscript();
    ASSERT_TRUE(WaitForRpmRequests(8, 60000)) << "the car was not asked for RPM";

    Unplug();
    EXPECT_TRUE(WaitForLed(E2E_RED, 15000)) << "LED " << E2eColourName(Led());
    Screenshot("unplugged_" + name);
    PlugBackIn();
    // The timer looks every 10 s whether the interval has passed since the
    // disconnect.
    EXPECT_TRUE(WaitForLed(E2E_GREEN, 45000)) << "LED " << E2eColourName(Led());
    Screenshot("reconnected_" + name);
    EXPECT_EQ(Icon(), E2E_RED) << "recording ended with the connection";
    // And after it.
    sim.ClearTranscript();
    EXPECT_TRUE(WaitForRpmRequests(8, 60000)) << "the car was not asked for RPM again";

    // Out while still recording ("Main Menu", the third of four entries
    // while recording, then the close button): the log is stored all the
    // same.
    ASSERT_NO_FATAL_FAILURE(QuitFromDashboards(2, 4));
    FleetDb db;
    ASSERT_NO_FATAL_FAILURE(OpenVehicleDatabase(db));
    ASSERT_NO_FATAL_FAILURE(ExpectStoredLogs(db, 1, [](LogFileBase& log) {
        // The longest pause between frames with RPM is the time unplugged;
        // RPM frames lie on both sides of it.
        std::vector<uint64_t> stamps;
        for (uint32_t i = 0; i < log.GetFrameCount(); ++i) {
            PidValueRecord rpm;
            if (log.GetFrameValue(i, u"SAE.RPM", rpm))
                stamps.push_back(log.GetFrameTimeOffset(i));
        }
        ASSERT_GT(stamps.size(), 4u);
        size_t gapAt = 1;
        for (size_t i = 1; i < stamps.size(); ++i)
            if (stamps[i] - stamps[i - 1] > stamps[gapAt] - stamps[gapAt - 1])
                gapAt = i;
        EXPECT_GE(stamps[gapAt] - stamps[gapAt - 1], 1500u) << "no pause while unplugged";
        EXPECT_GE(gapAt, 2u) << "no frames before";
        EXPECT_LE(gapAt, stamps.size() - 2) << "no frames after";
    }));
}

// Killed while recording, as a power cut stops a car PC: the next start
// stores the recording, up to the last second before the kill, as a log of
// the vehicle, and says so once.
TEST_F(E2eTest, KilledWhileRecordingTheNextStartStoresTheRecording)
{
    ASSERT_TRUE(sim.ServeTcp());
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser(sim.GetTcpName(), 30000));
    StartRamp();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(RecordOnDashboards());
    sim.ClearTranscript();
    ASSERT_TRUE(WaitForRpmRequests(30, 120000)) << "the car was not asked for RPM";
    const uint64_t killedAt = PTimeGetUtcMs();
    program.Kill();

    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(DismissAlert("Recording recovered", "recording_recovered", 20000));
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(7));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanExit(program.WaitForExit(30000)));
    FleetDb db;
    ASSERT_NO_FATAL_FAILURE(OpenVehicleDatabase(db));
    ASSERT_NO_FATAL_FAILURE(ExpectStoredLogs(db, 1, [&](LogFileBase& log) {
        ASSERT_GT(log.GetFrameCount(), 3u);
        EXPECT_GE(log.GetFrameTimeStamp(log.GetFrameCount() - 1) + 1000, killedAt);
        PidValueRecord rpm;
        EXPECT_TRUE(log.GetFrameValue(log.GetFrameCount() - 1, u"SAE.RPM", rpm));
    }));
}

// The program's own dialogs, found as its other top-level window with the
// title; taps go to points inside them, measured from their corners as the
// dialogs lay themselves out.
struct DialogRect {
    unsigned long window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

TEST_F(E2eTest, FirstStartAsksForTheAgreementAndTheInterface)
{
    // An empty home: nothing but where the adapter is, so the chosen
    // interface finds nobody at once instead of searching the machine.
    {
        AppSettings settings;
        settings.Load();
        settings.SetString(u"OBDII", u"DataPort", u"tcp://127.0.0.1:9");
        ASSERT_TRUE(settings.Save());
    }
    ASSERT_TRUE(program.Start({}));
    auto dialog = [&](const char* title) {
        DialogRect rect;
        E2eWaitFor(
            [&] {
                rect.window = screen.FindWindow(program.GetPid(), title);
                return rect.window && screen.GetWindowRect(rect.window, &rect.x, &rect.y, &rect.width, &rect.height);
            },
            20000);
        return rect;
    };

    DialogRect agreement = dialog("End User License Agreement");
    ASSERT_NE(agreement.window, 0u) << program.GetStderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Screenshot("first_start_agreement");
    // The check box under the text, then "I Accept" right of the middle of
    // the button row.
    // "I Accept" stays disabled while the box is not ticked, so when no tap
    // on it takes, the tick was the tap that was lost: tick again.
    bool accepted = false;
    for (int attempt = 0; attempt < 2 && !accepted; ++attempt) {
        agreement = dialog("End User License Agreement");
        ASSERT_NE(agreement.window, 0u);
        screen.Tap(agreement.x + agreement.width / 2 - 110, agreement.y + agreement.height - 88);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        accepted = TapUntilGone(agreement.x + agreement.width / 2 + 48, agreement.y + agreement.height - 24,
                                "End User License Agreement");
    }
    EXPECT_TRUE(accepted) << "the agreement is still open";

    DialogRect chooser = dialog("OBDII Hardware");
    ASSERT_NE(chooser.window, 0u) << program.GetStderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // "ELM", the first entry of the list, then OK (enabled once an entry is
    // chosen). A first tap on a bare X server is sometimes lost; choosing
    // the entry again changes nothing, so the pair is tried again.
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
        // Where it is now: a dialog may still be placed after it first shows.
        chooser = dialog("OBDII Hardware");
        ASSERT_NE(chooser.window, 0u);
        screen.Tap(chooser.x + 25, chooser.y + 48);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (attempt == 0)
            Screenshot("first_start_interface");
        chosen = TapUntilGone(chooser.x + chooser.width - 115, chooser.y + chooser.height - 23, "OBDII Hardware");
    }
    EXPECT_TRUE(chosen) << "the chooser is still open";
    ASSERT_NE(program.WaitForMainWindow(5000), 0u);
    Screenshot("main_menu");

    screen.RequestClose(program.GetMainWindow());
    ASSERT_NO_FATAL_FAILURE(ExpectCleanExit(program.WaitForExit(30000)));
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.GetLicenseAcceptedBuild(), GetBuildNumber());
    EXPECT_EQ(E2eUtf8(settings.GetInterfaceType()), "ELM");
}

// Demo mode without an adapter: the LED stays red while the dashboards and
// the data-logging grid move; Read Codes says it needs a connection; a
// recording keeps no demo frame; the program ends cleanly.
TEST_F(E2eTest, DemoModeWithoutAnAdapter)
{
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser("tcp://127.0.0.1:9"));
    ASSERT_NO_FATAL_FAILURE(StartProgram({"-demomode"}));
    EXPECT_TRUE(WaitForLed(E2E_RED, 10000)) << "LED " << E2eColourName(Led());
    Screenshot("demo_main_menu");

    ASSERT_NO_FATAL_FAILURE(TapMainMenu(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(DashboardMoves(5000)) << "the demo dashboard stands still";
    Screenshot("demo_dashboards");
    // The skin set's second screen (SCREEN's right arrow), then back.
    ASSERT_NO_FATAL_FAILURE(TapSkinSet(kE2eNextScreenButton));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the transition
    EXPECT_TRUE(DashboardMoves(3000)) << "the digital screen stands still";
    Screenshot("demo_dashboards_digital");
    ASSERT_NO_FATAL_FAILURE(TapSkinSet(kE2eNextScreenButton));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Record and stop by the skin set's buttons.
    ASSERT_NO_FATAL_FAILURE(TapSkinSet(kE2eRecButton));
    EXPECT_TRUE(WaitForIcon(E2E_RED, 5000)) << "icon " << E2eColourName(Icon());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_NO_FATAL_FAILURE(TapSkinSet(kE2eLiveButton));
    EXPECT_TRUE(WaitForIcon(E2E_GREY, 5000)) << "icon " << E2eColourName(Icon());
    // No frame was kept: the program says the log is empty (its own alert,
    // OK at the foot of the box).
    unsigned long alert = 0;
    EXPECT_TRUE(E2eWaitFor(
        [&] {
            alert = screen.FindOtherWindow(program.GetPid(), program.GetMainWindow());
            return alert != 0 && screen.GetWindowTitle(alert) != "StatusDialog";
        },
        5000))
        << "no alert";
    if (alert) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Screenshot("demo_log_file_empty");
        int ax, ay, aw, ah;
        ASSERT_TRUE(screen.GetWindowRect(alert, &ax, &ay, &aw, &ah));
        EXPECT_TRUE(TapUntilGone(ax + aw / 2, ay + ah - 22, screen.GetWindowTitle(alert)));
    }
    // Nothing offers a replay: "Start Data Logging",
    // "Log File Management", "Main Menu", "Cancel".
    ASSERT_NO_FATAL_FAILURE(OpenOnScreenMenu(4));
    Screenshot("demo_on_screen_menu");
    ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(2, 4));

    // The data-logging grid moves with the demo values.
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(DashboardMoves(5000)) << "the data-logging grid stands still";
    Screenshot("demo_data_logging");
    // Its PID chooser, then closed again.
    screen.Key("a", true);
    EXPECT_NE(WaitForDialog("Select PID...", 5000), 0u) << "no PID chooser";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Screenshot("demo_select_pid");
    screen.Key("Escape");
    EXPECT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "Select PID..."); }, 5000));
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The vehicle manager: a new vehicle by its five questions, then
    // deleted again (confirmed; its data kept), the selected one untouched.
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Screenshot("demo_vehicle_manager");
    screen.Key("n", true);
    const char* questions[][2] = {{"Enter Year", "2015"},
                                  {"Enter Make", "demo"},
                                  {"Enter Model", "wagon"},
                                  {"Enter Type", "estate"},
                                  {"Enter Weight", "3100"}};
    for (const auto& question : questions) {
        ASSERT_NE(WaitForDialog(question[0], 5000), 0u) << "no \"" << question[0] << "\"";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const char* c = question[1]; *c; ++c)  // keysym names of digits and small letters
            screen.Key(std::string(1, *c).c_str());
        if (&question == &questions[0])
            Screenshot("demo_vehicle_new_year");
        screen.Key("Return");
        EXPECT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), question[0]); }, 5000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot("demo_vehicle_manager_two");
    {
        FleetDb db;
        ASSERT_NO_FATAL_FAILURE(OpenVehicleDatabase(db));
        PArrayUint32 keys;
        ASSERT_EQ(db.GetVehicleKeys(keys), FLEETDB_OK);
        EXPECT_EQ(keys.GetCount(), 2u) << "the new vehicle is not stored";
    }
    // The new vehicle, last in the list: selected (a tap in the list's empty
    // part gives it the keys) and deleted.
    {
        int x, y, width, height;
        ASSERT_TRUE(FindView(&x, &y, &width, &height));
        screen.Tap(x + width / 2, y + height / 2);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screen.Key("End");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screen.Key("d", true);
    unsigned long confirm = WaitForDialog("Confirm Delete", 5000);
    ASSERT_NE(confirm, 0u) << "no delete confirmation";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Screenshot("demo_vehicle_delete_confirmation");
    screen.Key("Return");
    ASSERT_TRUE(E2eWaitFor(
        [&] {
            unsigned long second = screen.FindWindow(program.GetPid(), "Confirm Delete");
            return second != 0 && second != confirm;
        },
        5000))
        << "no second question";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    screen.Key("Escape");
    EXPECT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "Confirm Delete"); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot("demo_vehicle_manager_deleted");
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ASSERT_NO_FATAL_FAILURE(TapMainMenu(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Screenshot("demo_console");
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Settings, page by page down its tree.
    ASSERT_NO_FATAL_FAILURE(OpenSettingsPage(0));
    Screenshot("demo_settings");
    const char* pages[] = {"obdii", "logging", "zephra", "aux_input", "scripts", "units", "vehicle"};
    int row = 0;
    for (const char* page : pages) {
        screen.Key("Down");
        ++row;
        EXPECT_TRUE(E2eWaitFor([&] { return SettingsTreeSelection() == row; }, 20000)) << page;
        Screenshot(std::string("demo_settings_") + page);
    }
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Read Codes without a connection.
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen.Key("r", true);
    ASSERT_NO_FATAL_FAILURE(DismissAlert("Error", "demo_read_codes_not_connected", 5000));
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ASSERT_NO_FATAL_FAILURE(TapMainMenu(7));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanExit(program.WaitForExit(30000)));
    FleetDb db;
    ASSERT_NO_FATAL_FAILURE(OpenVehicleDatabase(db));
    PArrayUint32 keys;
    ASSERT_EQ(db.GetVehicleKeys(keys), FLEETDB_OK);
    ASSERT_EQ(keys.GetCount(), 1u) << "the new vehicle was not deleted";
    EXPECT_EQ(keys[0], vehicleKey);
    ASSERT_EQ(db.GetVehicleLogFileKeys(vehicleKey, keys), FLEETDB_OK);
    ASSERT_NO_FATAL_FAILURE(
        ExpectStoredLogs(db, keys.GetCount(), [](LogFileBase& log) { EXPECT_EQ(log.GetFrameCount(), 0u); }));
}

INSTANTIATE_TEST_SUITE_P(Transports, E2eTransportTest,
                         ::testing::Values(Transport{"tcp", true}, Transport{"pty", false}),
                         [](const ::testing::TestParamInfo<Transport>& info) { return std::string(info.param.name); });

// A J2534 library the program will not load (a copy others may write):
// the failure question names the library and the reason below the status
// text, and the console keeps the driver's own lines.
TEST_F(E2eTest, AJ2534LibraryThatCannotBeLoadedIsNamedInTheQuestion)
{
    const std::string folder = home.GetPath() + "/vci";
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0755);
    const std::string library = folder + "/libvci.so";
    std::filesystem::copy_file(DRIVALTO_FAKE_PASSTHRU_LIBRARY, library);
    chmod(library.c_str(), 0757);
    ownFiles.push_back(library);
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser("AUTO", 0, u"J2534"));
    {
        AppSettings settings;
        settings.Load();
        settings.SetJ2534Driver(E2eWide(library));
        ASSERT_TRUE(settings.Save());
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(6));
    const unsigned long question = WaitForDialog("OBD-II Error", 20000);
    ASSERT_NE(question, 0u) << program.GetStdout() << program.GetStderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Screenshot("j2534_library_refused");
    int x, y, width, height;
    ASSERT_TRUE(screen.GetWindowRect(question, &x, &y, &width, &height));
    // The text is wider than the question's usual box.
    EXPECT_GT(width, 400);
    // "OK", the first of the two buttons at the foot.
    EXPECT_TRUE(TapUntilGone(x + width / 2 - 45, y + height - 25, "OBD-II Error"));

    // The console: the driver's lines name the library and the reason.
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Screenshot("j2534_library_refused_console");
    screen.Key("b", true);
    ASSERT_TRUE(E2eWaitFor([&] { return MainMenuShown(); }, 20000)) << "no main menu after the console";
    screen.RequestClose(program.GetMainWindow());
    const int status = program.WaitForExit(30000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
