// Every adapter driver through the real program: the adapter's simulator on
// its port, the interface type chosen the way the README tells a user to,
// and one run that connects, reads and clears the codes, follows the car's
// values on the dashboards, records, plays the recording back and quits,
// judged by what the program draws, what the car was asked and the files
// left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/appsettings.h"
#include "e2e/e2eadapters.h"
#include "e2e/e2efixture.h"
#include "fleetdb/fleetdb.h"
#include "logfile/logfilebase.h"
#include "logfile/pidvaluerecord.h"

namespace {

// How the user names the adapter's type: issue-60's seeded settings for
// ELM, the first start's chooser for the types it lists, the settings tool
// for the rest.
enum class Choice { kSeeded, kChooser, kSettingsTool };

struct Driver {
    const char* adapter;  // E2eMakeAdapter's name
    Choice choice;
    // The chooser's entry (from 0) for kChooser.
    int chooserEntry;
    // A J2534 device: chosen with the settings' J2534 button and connected
    // by the main menu's connect button; its input channels are shown in
    // the data-logging grid and recorded.
    bool j2534 = false;
    // Visits the settings' OBD-II page (see ToggleAuxInputOnly).
    bool visitsSettings = false;
};

void PrintTo(const Driver& driver, std::ostream* out)
{
    *out << driver.adapter;
}

class E2eDriverTest : public E2eTest, public ::testing::WithParamInterface<Driver> {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (IsSkipped())
            return;
        adapter = E2eMakeAdapter(GetParam().adapter);
        ASSERT_TRUE(adapter) << GetParam().adapter;
        name = std::string("driver-") + GetParam().adapter;
    }

    void TearDown() override
    {
        ScreenshotIfFailed();
        StopRamp();
        program.Kill();
        if (adapter)
            adapter->Stop();
        E2eTest::TearDown();
    }

    // The first start's interface chooser: the entry, then OK. A first tap
    // on a bare X server is sometimes lost; choosing the entry again
    // changes nothing, so the pair is tried again.
    void ChooseInChooser(int entry)
    {
        bool chosen = false;
        for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
            const unsigned long chooser = WaitForDialog("OBDII Hardware", 20000);
            ASSERT_NE(chooser, 0u) << program.GetStderr();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int x, y, width, height;
            ASSERT_TRUE(screen.GetWindowRect(chooser, &x, &y, &width, &height));
            // The first entry, then down the list by keys.
            screen.Tap(x + 25, y + 48);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (int i = 0; i < entry; ++i)
                KeyAndWait("Down", false, 150);
            if (attempt == 0)
                Screenshot(name + "-chooser");
            chosen = TapUntilGone(x + width - 115, y + height - 23, "OBDII Hardware");
        }
        EXPECT_TRUE(chosen) << "the chooser is still open";
    }

    // The settings' OBD-II page, from the main menu: its grid's rows are
    // Interface Type, J2534 Driver and Aux Input Only.
    void OpenObdiiPage(E2ePropertyGrid& grid)
    {
        ASSERT_NO_FATAL_FAILURE(OpenSettingsPage(1));
        int x, y, width, height;
        ASSERT_TRUE(FindView(&x, &y, &width, &height));
        grid = E2eFindPropertyGrid(screen.Grab(x, y, width, height));
        ASSERT_TRUE(grid.found && grid.rows.size() == 3) << "no OBD-II page";
    }

    // A type the page does not list is shown as it stands, and ticking and
    // clearing "Aux Input Only" leaves it alone (checked after the exit).
    void ToggleAuxInputOnly()
    {
        E2ePropertyGrid grid;
        ASSERT_NO_FATAL_FAILURE(OpenObdiiPage(grid));
        Screenshot(name + "-settings");
        // A ticked box is filled with the theme's blue.
        auto ticked = [&] {
            E2eImage box = screen.Grab(grid.splitter + 8, grid.rows[2] - 6, 12, 12);
            return std::any_of(box.pixels.begin(), box.pixels.end(),
                               [](uint32_t p) { return E2eBlue(p) > 150 && E2eRed(p) < 120; });
        };
        for (bool tick : {true, false}) {
            screen.Tap(grid.splitter + 14, grid.rows[2]);
            EXPECT_TRUE(E2eWaitFor([&] { return ticked() == tick; }, 3000)) << "the box did not follow the tap";
        }
        // The grid's check box keeps the keys; the tree gives them back to
        // the view.
        int x, y, width, height;
        ASSERT_TRUE(FindView(&x, &y, &width, &height));
        screen.Tap(x + 30, y + height * 3 / 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        screen.Key("b", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // The settings' OBD-II page: the J2534 Driver row's button, the only
    // device registered (the first entry), OK.
    void ChooseJ2534Device()
    {
        E2ePropertyGrid grid;
        ASSERT_NO_FATAL_FAILURE(OpenObdiiPage(grid));
        // The row's label selects it, which shows its button at the right.
        screen.Tap(grid.left + 40, grid.rows[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        screen.Tap(grid.right - 10, grid.rows[1]);
        ASSERT_NE(WaitForDialog("Select J2534 Device", 5000), 0u) << "no device choice";
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Screenshot(name + "-device-choice");
        screen.Key("Return");
        EXPECT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "Select J2534 Device"); }, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Screenshot(name + "-settings");
        screen.Key("b", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    std::unique_ptr<E2eAdapter> adapter;
    std::string name;
};

TEST_P(E2eDriverTest, ConnectsReadsCodesRecordsPlaysBackAndQuits)
{
    const Driver& driver = GetParam();
    const std::string folder = home.GetPath() + "/ports";
    std::filesystem::create_directories(folder);
    const std::string port = adapter->Serve(folder);
    ASSERT_FALSE(port.empty()) << "the simulator did not start";
    const std::string type = adapter->GetInterfaceType();
    // The dialogs every driver meets alike are photographed with ELM's.
    const bool detailed = type == "ELM";
    if (driver.choice == Choice::kSeeded) {
        ASSERT_NO_FATAL_FAILURE(SeedReturningUser(port, 30000, E2eWide(type).GetText()));
    } else {
        ASSERT_NO_FATAL_FAILURE(SeedReturningUser(port, 30000, nullptr));
        if (driver.choice == Choice::kSettingsTool) {
            std::string said;
            ASSERT_EQ(E2eRunSettingsTool({"set", "OBDII/InterfaceType", type}, &said), 0) << said;
        }
    }
    ownFiles = adapter->GetFiles();
    if (driver.j2534) {
        // The user connects when the device is chosen; the channels are on
        // the grid and among the parameters always recorded.
        AppSettings settings;
        settings.Load();
        settings.SetAutoReconnect(0);
        PArrayString pids, always;
        PArrayUint32 units;
        for (const char16_t* pid : {u"SAE.RPM", u"SAE.VSS", u"AUX.TEMPDAQ.CH1_V", u"AUX.TEMPDAQ.CH1_TEMP",
                                    u"AUX.EEPOD.CH1_V"}) {
            pids.Add(pid);
            units.Add(0);
        }
        settings.SetDataLoggingPidList(pids, units);
        for (const char16_t* pid : {u"SAE.RPM", u"SAE.VSS", u"AUX.TEMPDAQ.CH1_TEMP", u"AUX.EEPOD.CH1_V"})
            always.Add(pid);
        settings.SetMandatoryPidList(always);
        ASSERT_TRUE(settings.Save());
    }
    StartRamp([this](const E2eRampStep& step) { adapter->SetEngine(step); });
    if (driver.choice == Choice::kChooser) {
        ASSERT_TRUE(program.Start({}));
        ASSERT_NO_FATAL_FAILURE(ChooseInChooser(driver.chooserEntry));
        ASSERT_NE(program.WaitForMainWindow(5000), 0u);
    } else {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
    }

    if (driver.j2534) {
        ASSERT_NO_FATAL_FAILURE(ChooseJ2534Device());
        ASSERT_NO_FATAL_FAILURE(TapMainMenu(6));
    }
    // It connects (by itself, or as told): the LED turns green.
    ASSERT_TRUE(WaitForLed(E2E_GREEN, 30000))
        << "LED " << E2eColourName(Led()) << "\n" << program.GetStdout() << program.GetStderr();
    Screenshot(name + "-connected");

    // Diagnostics: Read Codes asks for stored, pending and (on CAN, where
    // they exist) permanent codes, each once.
    const std::vector<std::string> reads = adapter->GetCodeReads();
    adapter->ClearRequests();
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen.Key("r", true);
    EXPECT_TRUE(adapter->WaitForRequest(reads.back(), 10000)) << "no read: " << E2eJoined(adapter->GetRequests());
    for (const std::string& read : reads)
        EXPECT_EQ(adapter->CountRequests(read), 1) << read;
    if (std::find(reads.begin(), reads.end(), "0A") == reads.end()) {
        EXPECT_EQ(adapter->CountRequests("0A"), 0) << "permanent codes off CAN";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot(name + "-codes");

    // Clear Codes asks first; confirmed, the store is cleared and read again.
    if (!adapter->GetCodeClear().empty()) {
        adapter->ClearRequests();
        screen.Key("c", true);
        unsigned long confirm = WaitForDialog("Are you sure you want to clear the codes?", 5000);
        EXPECT_NE(confirm, 0u) << "no confirmation";
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // drawn and taking input
        if (detailed)
            Screenshot(name + "-clear-confirmation");
        // "Yes", the right half of the box's button row at its foot.
        int bx, by, bw, bh;
        ASSERT_TRUE(screen.GetWindowRect(confirm, &bx, &by, &bw, &bh));
        screen.Tap(bx + bw * 3 / 4, by + bh - 12);
        EXPECT_TRUE(adapter->WaitForRequest(adapter->GetCodeClear(), 10000))
            << "not cleared: " << E2eJoined(adapter->GetRequests());
        EXPECT_TRUE(E2eWaitFor([&] { return adapter->CountRequests(reads.back()) == 1; }, 10000))
            << "no read after the clear: " << E2eJoined(adapter->GetRequests());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Screenshot(name + "-cleared");
    }

    // Back to the main menu, on to the dashboards: the values move as the
    // simulator ramps RPM and speed.
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (driver.visitsSettings) {
        ASSERT_NO_FATAL_FAILURE(ToggleAuxInputOnly());
    }
    if (driver.j2534) {
        // The device's input channels in the data-logging grid.
        ASSERT_NO_FATAL_FAILURE(TapMainMenu(3));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        EXPECT_TRUE(DashboardMoves(5000)) << "the data-logging grid stands still";
        Screenshot(name + "-data-logging");
        screen.Key("b", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(DashboardMoves(5000)) << "the dashboard stands still";
    Screenshot(name + "-dashboards");

    // Record (the skin set's REC button: red circle) for a while, then stop
    // (its LIVE button: grey square).
    ASSERT_NO_FATAL_FAILURE(TapSkinSet(kE2eRecButton));
    EXPECT_TRUE(WaitForIcon(E2E_RED, 5000)) << "icon " << E2eColourName(Icon());
    // Long enough that its playback is still running when the stop below is
    // tapped, also on a loaded machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    Screenshot(name + "-recording");
    ASSERT_NO_FATAL_FAILURE(TapSkinSet(kE2eLiveButton));
    EXPECT_TRUE(WaitForIcon(E2E_GREY, 5000)) << "icon " << E2eColourName(Icon());

    // The stored log, loaded in the log-file manager ("Log File Management",
    // the third of five entries; the log under "All Vehicles", Load), plays
    // back (green triangle, "Replay Data Log") with the adapter still there.
    ASSERT_NO_FATAL_FAILURE(OpenOnScreenMenu(5));
    ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(2, 5));
    unsigned long manager = WaitForDialog("Log File Manager", 20000);
    ASSERT_NE(manager, 0u) << "no log-file manager";
    for (const char* key : {"Down", "Right", "Down"})
        screen.Key(key);
    // Load (the first of the buttons at its foot) is enabled, its label
    // dark rather than greyed, once the log is chosen: only then does its
    // key take.
    auto loadEnabled = [&] {
        int mx, my, mw, mh;
        if (!screen.GetWindowRect(manager, &mx, &my, &mw, &mh))
            return false;
        const E2eImage button = screen.Grab(mx + 8, my + mh - 45, mw / 6 - 16, 40);
        return std::count_if(button.pixels.begin(), button.pixels.end(), [](uint32_t p) {
                   return E2eRed(p) < 110 && E2eGreen(p) < 110 && E2eBlue(p) < 110;
               }) > 30;
    };
    ASSERT_TRUE(E2eWaitFor(loadEnabled, 20000)) << "no log chosen in the log-file manager";
    if (detailed)
        Screenshot(name + "-log-file-manager");
    screen.Key("l", true);
    EXPECT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "Log File Manager"); }, 5000))
        << "the log-file manager is still open";
    ASSERT_NO_FATAL_FAILURE(OpenOnScreenMenu(5));
    ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(1, 5));
    EXPECT_TRUE(WaitForIcon(E2E_GREEN, 5000)) << "icon " << E2eColourName(Icon());
    EXPECT_TRUE(DashboardMoves(3000)) << "the playback stands still";
    Screenshot(name + "-playback");
    // "Stop Data Playback", the first of four while the playback runs. A
    // playback that ends by itself shows its "Playback finished" box, which
    // takes the taps, and its menu offers the five entries of a stopped log
    // again: that menu is cancelled once the box is dismissed.
    const char* const finished = "Playback finished";
    auto finishedShown = [&] { return screen.FindWindow(program.GetPid(), finished) != 0; };
    if (!finishedShown()) {
        int x, y, width, height;
        ASSERT_TRUE(FindView(&x, &y, &width, &height));
        TapMainWindow(x + width / 4, y + height / 12);
        EXPECT_TRUE(E2eWaitFor([&] { return OnScreenMenuShows(4) || OnScreenMenuShows(5) || finishedShown(); },
                               20000))
            << "no on-screen menu";
        if (!finishedShown() && OnScreenMenuShows(4)) {
            ASSERT_NO_FATAL_FAILURE(TapOnScreenMenuEntry(0, 4));
        }
    }
    EXPECT_TRUE(E2eWaitFor(
        [&] {
            return finishedShown() || (Icon() == E2E_GREY && !OnScreenMenuShows(4) && !OnScreenMenuShows(5));
        },
        20000))
        << "the playback did not stop";
    if (finishedShown()) {
        ASSERT_NO_FATAL_FAILURE(DismissAlert(finished, name + "-playback-finished", 2000));
    }
    if (OnScreenMenuShows(5)) {
        ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(4, 5));
    }
    EXPECT_TRUE(WaitForIcon(E2E_GREY, 5000)) << "icon " << E2eColourName(Icon());

    // Out ("Main Menu" is the fourth of five entries).
    ASSERT_NO_FATAL_FAILURE(QuitFromDashboards(3, 5));
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(E2eUtf8(settings.GetInterfaceType()), type) << "the interface type changed";
    EXPECT_FALSE(settings.GetAuxInputOnly());
    // The VIN the car gave is stored with the selected vehicle.
    FleetDb db;
    ASSERT_NO_FATAL_FAILURE(OpenVehicleDatabase(db));
    PString vin;
    EXPECT_EQ(db.GetVehicleVin(vehicleKey, vin), FLEETDB_OK);
    EXPECT_EQ(E2eUtf8(vin), kE2eVin);
    // One stored log of the vehicle, holding RPM and speed as the car sent
    // them: inside the ramp, and moving.
    ASSERT_NO_FATAL_FAILURE(ExpectStoredLogs(db, 1, [&driver](LogFileBase& log) {
        ASSERT_GT(log.GetFrameCount(), 3u);
        if (driver.j2534) {
            // The device's channels as its Ioctl gave them.
            PidValueRecord temperature, volts;
            const uint32_t last = log.GetFrameCount() - 1;
            ASSERT_TRUE(log.GetFrameValue(last, u"AUX.TEMPDAQ.CH1_TEMP", temperature));
            ASSERT_TRUE(log.GetFrameValue(last, u"AUX.EEPOD.CH1_V", volts));
            EXPECT_NEAR(temperature.MetricValue, kE2eTempDaqCelsius, 0.05);
            EXPECT_NEAR(volts.MetricValue, kE2eEepodVolts, 1e-9);
        }
        int seen = 0;
        double lowest = 1e9, highest = -1e9;
        for (uint32_t i = 0; i < log.GetFrameCount(); ++i) {
            PidValueRecord rpm, speed;
            if (log.GetFrameValue(i, u"SAE.RPM", rpm) && log.GetFrameValue(i, u"SAE.VSS", speed)) {
                ++seen;
                EXPECT_GE(rpm.MetricValue, 800.0);
                EXPECT_LE(rpm.MetricValue, 4700.0);
                EXPECT_LE(speed.MetricValue, 117.0);
                lowest = std::min(lowest, rpm.MetricValue);
                highest = std::max(highest, rpm.MetricValue);
            }
        }
        EXPECT_GT(seen, 3);
        EXPECT_GT(highest, lowest) << "RPM stood still";
    }));
}

INSTANTIATE_TEST_SUITE_P(Drivers, E2eDriverTest,
                         ::testing::Values(Driver{"elm-tcp", Choice::kSeeded, 0},
                                           Driver{"elm-pty", Choice::kSeeded, 0},
                                           Driver{"elm-stn-clone", Choice::kSeeded, 0},
                                           Driver{"innovate", Choice::kChooser, 1},
                                           Driver{"t16", Choice::kSettingsTool, 0, false, true},
                                           Driver{"gopoint", Choice::kSettingsTool, 0},
                                           Driver{"golink", Choice::kSettingsTool, 0},
                                           Driver{"superchips", Choice::kSettingsTool, 0},
                                           Driver{"avt838", Choice::kSettingsTool, 0},
                                           Driver{"avt841", Choice::kSettingsTool, 0},
                                           Driver{"ozen", Choice::kSettingsTool, 0},
                                           Driver{"autotap", Choice::kSettingsTool, 0},
                                           Driver{"j2534", Choice::kChooser, 2, true}),
                         [](const ::testing::TestParamInfo<Driver>& info) {
                             std::string name = info.param.adapter;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
