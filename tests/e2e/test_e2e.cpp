// The real program, started as a user starts it over a temporary home, with
// the ELM simulator as the car's adapter; driven through the X server like a
// user, and judged by what it draws and by the files it leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/appidentity.h"
#include "core/appsettings.h"
#include "core/menulistview.h"
#include "e2e/e2eprogram.h"
#include "e2e/e2escreen.h"
#include "fleetdb/fleetdb.h"
#include "logfile/logfileversion4.h"
#include "logfile/pidvaluerecord.h"
#include <sqlite3.h>

#include "foundation/pfile.h"
#include "foundation/psqldatabase.h"
#include "foundation/pstring.h"
#include "foundation/ptime.h"
#include "gui/guiapplication.h"
#include "gui/guiharness.h"
#include "sim/elmsimulator.h"
#include "sim/ptypair.h"

namespace {

PString P(const std::string& text)
{
    PString out;
    Utf8ToWideN(text.c_str(), out, -1);
    return out;
}

std::string U(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

std::string ScreenshotPath(const std::string& name)
{
    std::string folder = std::string(DRIVALTO_SCREENSHOT_DIR) + "/e2e";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder + "/" + name + ".png";
}

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(screen.IsUsable()) << "no X test extension";
        // One engine ECU with stored, pending and permanent codes that accepts
        // clearing; its RPM and speed slowly move by themselves.
        sim.ConfigureVehicle([](ElmSimVehicle& v) { v = GuiSimulatedVehicle(); });
        // An adapter and a car that take their time, as real ones do.
        sim.SetPaced(true);
    }

    void TearDown() override
    {
        program.Kill();
        sim.Stop();
    }

    // A returning user's settings: agreement accepted, "ELM", the data port,
    // and a selected vehicle without a VIN in the vehicle database.
    void SeedReturningUser(const std::string& dataPort, uint32_t autoReconnectMs = 0)
    {
        AppSettings settings;
        settings.Load();
        settings.SetLicenseAcceptedBuild(GetBuildNumber());
        settings.SetInterfaceType(u"ELM");
        settings.SetAutoReconnect(autoReconnectMs);
        settings.SetString(u"OBDII", u"DataPort", P(dataPort));
        FleetDb db;
        ASSERT_EQ(db.Open(settings.GetDatabasePath(), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
        ASSERT_EQ(db.AddVehicle(vehicleKey, u"", 1, u"2009", u"Test", u"Runabout", u"1.6L"), FLEETDB_OK);
        db.Close();
        settings.SetLastSelectedVehicleKey(static_cast<int32_t>(vehicleKey));
        ASSERT_TRUE(settings.Save());
    }

    void StartProgram(const std::vector<std::string>& args = {})
    {
        ASSERT_TRUE(program.Start(args));
        ASSERT_NE(program.WaitForMainWindow(20000), 0u) << program.GetStderr();
        // It covers the screen (once the toolkit's own sizing has settled).
        int x = -1, y = -1, width = 0, height = 0;
        E2eWaitFor(
            [&] {
                return screen.GetWindowRect(program.GetMainWindow(), &x, &y, &width, &height) && x == 0 && y == 0 &&
                       width == screen.GetWidth() && height == screen.GetHeight();
            },
            5000);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(width, screen.GetWidth());
        EXPECT_EQ(height, screen.GetHeight());
    }

    bool FindView(int* x, int* y, int* width, int* height)
    {
        return E2eFindView(screen, program.GetMainWindow(), x, y, width, height);
    }

    // Taps the main menu's item (0 Dashboards, 1 Diagnostics, 2 Vehicle
    // Manager, 3 Data Logging, 4 Console, 5 Settings) or extra button (6
    // connect, 7 close) where the menu lays them out on the view.
    void TapMainMenu(int entry)
    {
        int x, y, width, height;
        ASSERT_TRUE(E2eWaitFor([&] { return FindView(&x, &y, &width, &height); }, 5000)) << "no main menu view";
        MenuListView menu;
        for (uint32_t i = 0; i < 6; ++i)
            menu.AddItem(PGImage(), PGImage(), u"", i);
        menu.AddExtraButton(PGImage(), PGImage(), 100);
        menu.AddExtraButton(PGImage(), PGImage(), 101);
        menu.SetExtraButtonSize(96, 32);
        menu.SetSpreadExtraButtons(false);
        menu.SetLayout(6, width, height, 96, 96, 50, 50, 20, 32, 32, 96, 32);
        MenuListRect rect = entry < 6 ? menu.ItemRect(width, height, static_cast<uint32_t>(entry))
                                      : menu.ButtonRect(width, height, entry - 6 + 2);
        ASSERT_FALSE(rect.IsEmpty()) << entry;
        screen.Tap(x + rect.x + rect.width / 2, y + rect.y + rect.height / 2);
    }

    // Waits for the program's window with the title, and moves the pointer
    // over it (keys go where the pointer is).
    unsigned long WaitForDialog(const std::string& title, int timeoutMs)
    {
        unsigned long window = 0;
        E2eWaitFor([&] { return (window = screen.FindWindow(program.GetPid(), title)) != 0; }, timeoutMs);
        int x, y, w, h;
        if (window && screen.GetWindowRect(window, &x, &y, &w, &h))
            screen.MovePointer(x + w / 2, y + 4);
        return window;
    }

    // Waits for the alert box with the title, photographs it and taps its
    // OK button (the middle of its foot) until it is gone.
    void DismissAlert(const std::string& title, const std::string& screenshot, int timeoutMs)
    {
        const unsigned long box = WaitForDialog(title, timeoutMs);
        ASSERT_NE(box, 0u) << "no \"" << title << "\" box";
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Screenshot(screenshot);
        int bx, by, bw, bh;
        ASSERT_TRUE(screen.GetWindowRect(box, &bx, &by, &bw, &bh));
        EXPECT_TRUE(TapUntilGone(bx + bw / 2, by + bh - 12, title));
    }

    // Taps a dialog's button until the dialog is gone: under a bare X
    // server a dialog's first tap now and then only gives it the input
    // focus, as it does under some window managers; a user taps again.
    bool TapUntilGone(int x, int y, const std::string& title)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            screen.Tap(x, y);
            if (E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), title); }, 2000))
                return true;
        }
        return false;
    }

    // The requests the simulator received since the transcript was cleared.
    int CountReceived(const std::string& command)
    {
        int count = 0;
        for (const std::string& line : sim.GetTranscript())
            count += line == command;
        return count;
    }

    E2eStatusBar StatusBar()
    {
        return E2eFindStatusBar(screen.Grab(0, 0, screen.GetWidth(), 80));
    }

    E2eColour Led()
    {
        E2eStatusBar bar = StatusBar();
        return bar.found ? E2eClassify(bar.led) : E2E_OTHER;
    }

    E2eColour Icon()
    {
        E2eStatusBar bar = StatusBar();
        return bar.found ? E2eClassify(bar.icon) : E2E_OTHER;
    }

    bool WaitForIcon(E2eColour colour, int timeoutMs)
    {
        return E2eWaitFor([&] { return Icon() == colour; }, timeoutMs);
    }

    void TapSkinSet(E2eViewPoint point)
    {
        ASSERT_TRUE(E2eTapView(screen, program.GetMainWindow(), point));
    }

    // A tap on the dashboards where no object of the skin set takes it
    // (the empty band under the status bar) opens the on-screen menu.
    void OpenOnScreenMenu()
    {
        int x, y, width, height;
        ASSERT_TRUE(FindView(&x, &y, &width, &height));
        screen.Tap(x + width / 4, y + height / 12);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Taps the on-screen menu's entry of the count laid out as the menu
    // lays them out (text buttons of 3 : 1, no labels, no page buttons).
    void TapOnScreenMenu(int entry, int count)
    {
        int x, y, width, height;
        ASSERT_TRUE(FindView(&x, &y, &width, &height));
        MenuListView menu;
        menu.HideLabels();
        for (int i = 0; i < count; ++i)
            menu.AddItem(PGImage(), PGImage(), u"", static_cast<uint32_t>(i));
        menu.SetLayout(static_cast<uint32_t>(count), width, height, 30, 10, 3, 3, 0, 0, 0, 0, 0);
        MenuListRect rect = menu.ItemRect(width, height, static_cast<uint32_t>(entry));
        ASSERT_FALSE(rect.IsEmpty()) << entry;
        screen.Tap(x + rect.x + rect.width / 2, y + rect.y + rect.height / 2);
    }

    bool WaitForLed(E2eColour colour, int timeoutMs)
    {
        return E2eWaitFor([&] { return Led() == colour; }, timeoutMs);
    }

    // Connected (the LED green), on to the dashboards and recording there
    // by the skin set's REC button (the icon red).
    void RecordOnDashboards()
    {
        ASSERT_TRUE(WaitForLed(E2E_GREEN, 30000)) << "LED " << E2eColourName(Led());
        TapMainMenu(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        TapSkinSet(kE2eRecButton);
        ASSERT_TRUE(WaitForIcon(E2E_RED, 5000)) << "icon " << E2eColourName(Icon());
    }

    // The part of the screen below the status bar changes over time.
    bool DashboardMoves(int timeoutMs)
    {
        int top = 80, height = screen.GetHeight() - top;
        E2eImage first = screen.Grab(0, top, screen.GetWidth(), height);
        return E2eWaitFor([&] { return screen.Grab(0, top, screen.GetWidth(), height).pixels != first.pixels; },
                          timeoutMs);
    }

    void Screenshot(const std::string& name)
    {
        EXPECT_TRUE(screen.GrabAll().SavePng(ScreenshotPath(name)));
    }

    // The program ended by itself with status 0, saved its settings, left
    // a sound vehicle database and no temporary files, and said nothing bad.
    void ExpectCleanExit(int status)
    {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::string errors = program.GetStderr();
        for (const char* bad : {"rror", "ERROR", "anitizer", "runtime error", "Gtk-CRITICAL", "GLib-CRITICAL"})
            EXPECT_EQ(errors.find(bad), std::string::npos) << bad << " in:\n" << errors;
        AppSettings settings;
        ASSERT_TRUE(settings.Load());
        EXPECT_FALSE(settings.GetAnalyticsString().IsEmpty()) << "the exit's save did not happen";
        FleetDb db;
        ASSERT_EQ(db.Open(settings.GetDatabasePath(), FLEETDB_OPEN_READ_ONLY), FLEETDB_OK);
        db.Close();
        EXPECT_EQ(IntegrityCheck(settings.GetDatabasePath()), "ok;");
        // Its files are where the XDG folders put them, and nothing else is
        // left in the home (the test's own: the toolkit settings and the
        // program's output).
        std::string config = home.GetPath() + "/.config/", data = home.GetPath() + "/.local/share/";
        EXPECT_EQ(U(settings.GetDatabasePath()), data + "drivalto/kvx_fleetdb.vdb");
        EXPECT_TRUE(std::filesystem::exists(config + "drivalto/drivalto.cfg"));
        const std::vector<std::string> allowed = {config + "drivalto/drivalto.cfg", data + "drivalto/kvx_fleetdb.vdb",
                                                  data + "drivalto/drivalto.zphs",
                                                  config + "gtk-3.0/settings.ini", home.GetPath() + "/stdout.txt",
                                                  home.GetPath() + "/stderr.txt"};
        for (auto& entry : std::filesystem::recursive_directory_iterator(home.GetPath())) {
            if (!entry.is_regular_file())
                continue;
            std::string path = entry.path().string();
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), path), allowed.end()) << "left behind: " << path;
        }
    }

    std::string IntegrityCheck(const PString& path);

    // From the dashboards back to the main menu by the on-screen menu's
    // "Main Menu" (entry of count), out by the main menu's close button
    // (command 101), and the exit checked.
    void QuitFromDashboards(int mainMenuEntry, int count)
    {
        OpenOnScreenMenu();
        TapOnScreenMenu(mainMenuEntry, count);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        TapMainMenu(7);
        ExpectCleanExit(program.WaitForExit(30000));
    }

    // The vehicle database the program left, opened read-only.
    void OpenVehicleDatabase(FleetDb& db)
    {
        AppSettings settings;
        settings.Load();
        ASSERT_EQ(db.Open(settings.GetDatabasePath(), FLEETDB_OPEN_READ_ONLY), FLEETDB_OK);
    }

    // The vehicle's stored logs: so many, each loaded and looked at.
    void ExpectStoredLogs(FleetDb& db, uint32_t count, const std::function<void(LogFileBase&)>& look)
    {
        PArrayUint32 keys;
        ASSERT_EQ(db.GetVehicleLogFileKeys(vehicleKey, keys), FLEETDB_OK);
        ASSERT_EQ(keys.GetCount(), count);
        for (uint32_t i = 0; i < keys.GetCount(); ++i) {
            PFile* file = nullptr;
            ASSERT_EQ(db.GetLogFileData(keys[i], file), FLEETDB_OK);
            std::unique_ptr<PFile> owned(file);
            LogFileVersion4 log;
            ASSERT_EQ(log.Load(file, nullptr, nullptr, nullptr), 0u);
            look(log);
        }
    }

    GuiTempHome home;
    E2eScreen screen;
    ElmSimulator sim;
    E2eProgram program{screen, home.GetPath()};
    uint32_t vehicleKey = 0;

private:
};

// The integrity check of the encrypted database, through the same SQL layer
// and password the program uses.
std::string E2eTest::IntegrityCheck(const PString& path)
{
    try {
        PSqlDatabase db;
        db.Open(path, SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AUTO, FleetDb::GetPassword());
        PSqlResultSet rows = db.ExecQuery(u"PRAGMA integrity_check");
        std::string answer;
        while (rows.NextRow())
            answer += U(rows.GetFieldValue(0)) + ";";
        return answer;
    } catch (const PSqlException& e) {
        return "failed: " + U(e.GetText());
    }
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + " ";
    return text;
}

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

TEST_P(E2eTransportTest, ConnectsReadsCodesRecordsPlaysBackAndQuits)
{
    SeedReturningUser(Serve(), 30000);
    StartProgram();
    const std::string name = GetParam().name;
    // It connects by itself: the LED turns green.
    EXPECT_TRUE(WaitForLed(E2E_GREEN, 30000)) << "LED " << E2eColourName(Led());
    Screenshot("main_menu_connected_" + name);

    // Diagnostics: Read Codes asks for stored, pending and permanent codes.
    sim.ClearTranscript();
    TapMainMenu(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen.Key("r", true);
    EXPECT_TRUE(sim.WaitForCommand("0A", 10000)) << "no read";
    EXPECT_EQ(CountReceived("03"), 1);
    EXPECT_EQ(CountReceived("07"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot("diagnostics_codes_" + name);

    // Clear Codes asks first; confirmed, the store is cleared and read again.
    sim.ClearTranscript();
    screen.Key("c", true);
    unsigned long confirm = WaitForDialog("Are you sure you want to clear the codes?", 5000);
    EXPECT_NE(confirm, 0u) << "no confirmation";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // drawn and taking input
    Screenshot("diagnostics_clear_confirmation_" + name);
    // "Yes", the right half of the box's button row at its foot.
    int bx, by, bw, bh;
    ASSERT_TRUE(screen.GetWindowRect(confirm, &bx, &by, &bw, &bh));
    screen.Tap(bx + bw * 3 / 4, by + bh - 12);
    EXPECT_TRUE(sim.WaitForCommand("04", 10000)) << "not cleared; the adapter got: " << Joined(sim.GetTranscript());
    EXPECT_TRUE(E2eWaitFor([&] { return CountReceived("0A") == 1; }, 10000)) << "no read after the clear";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot("diagnostics_cleared_" + name);

    // Back to the main menu, on to the dashboards: the values move as the
    // simulator ramps RPM and speed.
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TapMainMenu(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(DashboardMoves(5000)) << "the dashboard stands still";
    Screenshot("dashboards_gauges_" + name);

    // Record (the skin set's REC button: red circle) for a while, then stop
    // (its LIVE button: grey square).
    TapSkinSet(kE2eRecButton);
    EXPECT_TRUE(WaitForIcon(E2E_RED, 5000)) << "icon " << E2eColourName(Icon());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Screenshot("dashboards_recording_" + name);
    TapSkinSet(kE2eLiveButton);
    EXPECT_TRUE(WaitForIcon(E2E_GREY, 5000)) << "icon " << E2eColourName(Icon());

    // The stored log, loaded in the log-file manager ("Log File Management",
    // the third of five entries; the log under "All Vehicles", Load), plays
    // back (green triangle, "Replay Data Log") with the simulator still there.
    OpenOnScreenMenu();
    Screenshot("on_screen_menu_" + name);
    TapOnScreenMenu(2, 5);
    unsigned long manager = WaitForDialog("Log File Manager", 5000);
    ASSERT_NE(manager, 0u) << "no log-file manager";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (const char* key : {"Down", "Right", "Down"}) {
        screen.Key(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    Screenshot("log_file_manager_" + name);
    screen.Key("l", true);
    EXPECT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "Log File Manager"); }, 5000))
        << "the log-file manager is still open";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    OpenOnScreenMenu();
    TapOnScreenMenu(1, 5);
    EXPECT_TRUE(WaitForIcon(E2E_GREEN, 5000)) << "icon " << E2eColourName(Icon());
    EXPECT_TRUE(DashboardMoves(3000)) << "the playback stands still";
    Screenshot("dashboards_playback_" + name);
    // "Stop Data Playback", the first of four.
    OpenOnScreenMenu();
    TapOnScreenMenu(0, 4);
    EXPECT_TRUE(WaitForIcon(E2E_GREY, 5000)) << "icon " << E2eColourName(Icon());

    // Out ("Main Menu" is the fourth of five entries).
    QuitFromDashboards(3, 5);
    // The VIN the simulator gave is stored with the selected vehicle.
    FleetDb db;
    OpenVehicleDatabase(db);
    PString vin;
    EXPECT_EQ(db.GetVehicleVin(vehicleKey, vin), FLEETDB_OK);
    EXPECT_EQ(U(vin), "1G1JC5444R7252367");
    // One stored log of the vehicle, holding RPM and speed as the simulator
    // sent them (its ramp: 800 to 3000 rpm, 0 to 100 km/h).
    ExpectStoredLogs(db, 1, [](LogFileBase& log) {
        ASSERT_GT(log.GetFrameCount(), 3u);
        int rpmSeen = 0;
        for (uint32_t i = 0; i < log.GetFrameCount(); ++i) {
            PidValueRecord rpm, speed;
            if (log.GetFrameValue(i, u"SAE.RPM", rpm) && log.GetFrameValue(i, u"SAE.VSS", speed)) {
                ++rpmSeen;
                EXPECT_GE(rpm.MetricValue, 800.0);
                EXPECT_LE(rpm.MetricValue, 3000.0);
                EXPECT_LE(speed.MetricValue, 100.0);
            }
        }
        EXPECT_GT(rpmSeen, 3);
    });
}

// The adapter vanishes while recording and comes back: the LED turns red,
// then green by the auto-reconnect timer; the program is left while still
// recording, and the one stored log holds frames from before and after.
TEST_P(E2eTransportTest, ReconnectsWhileRecording)
{
    // The shortest reconnect interval the settings offer.
    SeedReturningUser(Serve(), 30000);
    StartProgram();
    const std::string name = GetParam().name;
    ASSERT_NO_FATAL_FAILURE(RecordOnDashboards());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    Unplug();
    EXPECT_TRUE(WaitForLed(E2E_RED, 15000)) << "LED " << E2eColourName(Led());
    Screenshot("unplugged_" + name);
    PlugBackIn();
    // The timer looks every 10 s whether the interval has passed since the
    // disconnect.
    EXPECT_TRUE(WaitForLed(E2E_GREEN, 45000)) << "LED " << E2eColourName(Led());
    Screenshot("reconnected_" + name);
    EXPECT_EQ(Icon(), E2E_RED) << "recording ended with the connection";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    // Out while still recording ("Main Menu", the third of four entries
    // while recording, then the close button): the log is stored all the
    // same.
    QuitFromDashboards(2, 4);
    FleetDb db;
    OpenVehicleDatabase(db);
    ExpectStoredLogs(db, 1, [](LogFileBase& log) {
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
    });
}

// Killed while recording, as a power cut stops a car PC: the next start
// stores the recording, up to the last second before the kill, as a log of
// the vehicle, and says so once.
TEST_F(E2eTest, KilledWhileRecordingTheNextStartStoresTheRecording)
{
    ASSERT_TRUE(sim.ServeTcp());
    SeedReturningUser(sim.GetTcpName(), 30000);
    StartProgram();
    ASSERT_NO_FATAL_FAILURE(RecordOnDashboards());
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const uint64_t killedAt = PTimeGetUtcMs();
    program.Kill();

    StartProgram();
    ASSERT_NO_FATAL_FAILURE(DismissAlert("Recording recovered", "recording_recovered", 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TapMainMenu(7);
    ExpectCleanExit(program.WaitForExit(30000));
    FleetDb db;
    OpenVehicleDatabase(db);
    ExpectStoredLogs(db, 1, [&](LogFileBase& log) {
        ASSERT_GT(log.GetFrameCount(), 3u);
        EXPECT_GE(log.GetFrameTimeStamp(log.GetFrameCount() - 1) + 1000, killedAt);
        PidValueRecord rpm;
        EXPECT_TRUE(log.GetFrameValue(log.GetFrameCount() - 1, u"SAE.RPM", rpm));
    });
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
    ExpectCleanExit(program.WaitForExit(30000));
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.GetLicenseAcceptedBuild(), GetBuildNumber());
    EXPECT_EQ(U(settings.GetInterfaceType()), "ELM");
}

// Demo mode without an adapter: the LED stays red while the dashboards and
// the data-logging grid move; Read Codes says it needs a connection; a
// recording keeps no demo frame; the program ends cleanly.
TEST_F(E2eTest, DemoModeWithoutAnAdapter)
{
    SeedReturningUser("tcp://127.0.0.1:9");
    StartProgram({"-demomode"});
    EXPECT_TRUE(WaitForLed(E2E_RED, 10000)) << "LED " << E2eColourName(Led());
    Screenshot("demo_main_menu");

    TapMainMenu(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(DashboardMoves(5000)) << "the demo dashboard stands still";
    Screenshot("demo_dashboards");
    // The skin set's second screen (SCREEN's right arrow), then back.
    TapSkinSet(kE2eNextScreenButton);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past the transition
    EXPECT_TRUE(DashboardMoves(3000)) << "the digital screen stands still";
    Screenshot("demo_dashboards_digital");
    TapSkinSet(kE2eNextScreenButton);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Record and stop by the skin set's buttons.
    TapSkinSet(kE2eRecButton);
    EXPECT_TRUE(WaitForIcon(E2E_RED, 5000)) << "icon " << E2eColourName(Icon());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    TapSkinSet(kE2eLiveButton);
    EXPECT_TRUE(WaitForIcon(E2E_GREY, 5000)) << "icon " << E2eColourName(Icon());
    // No frame was kept: the program says the log is empty (its own alert,
    // OK at the foot of the box).
    unsigned long alert = 0;
    EXPECT_TRUE(E2eWaitFor(
        [&] { return (alert = screen.FindOtherWindow(program.GetPid(), program.GetMainWindow())) != 0; }, 5000))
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
    OpenOnScreenMenu();
    Screenshot("demo_on_screen_menu");
    TapOnScreenMenu(2, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The data-logging grid moves with the demo values.
    TapMainMenu(3);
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
    TapMainMenu(2);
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
        OpenVehicleDatabase(db);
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

    TapMainMenu(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Screenshot("demo_console");
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Settings, page by page down its tree.
    TapMainMenu(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    Screenshot("demo_settings");
    const char* pages[] = {"obdii", "logging", "zephra", "aux_input", "scripts", "units", "vehicle"};
    {
        // A tap in the tree's empty part below its pages gives it the keys
        // (they would otherwise go to the page's first control).
        int x, y, width, height;
        ASSERT_TRUE(FindView(&x, &y, &width, &height));
        screen.Tap(x + 30, y + height * 3 / 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    E2eImage last = screen.GrabAll();
    for (const char* page : pages) {
        screen.Key("Down");
        EXPECT_TRUE(E2eWaitFor([&] { return screen.GrabAll().pixels != last.pixels; }, 3000)) << page;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        last = screen.GrabAll();
        Screenshot(std::string("demo_settings_") + page);
    }
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Read Codes without a connection.
    TapMainMenu(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen.Key("r", true);
    ASSERT_NO_FATAL_FAILURE(DismissAlert("Error", "demo_read_codes_not_connected", 5000));
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    TapMainMenu(7);
    ExpectCleanExit(program.WaitForExit(30000));
    FleetDb db;
    OpenVehicleDatabase(db);
    PArrayUint32 keys;
    ASSERT_EQ(db.GetVehicleKeys(keys), FLEETDB_OK);
    ASSERT_EQ(keys.GetCount(), 1u) << "the new vehicle was not deleted";
    EXPECT_EQ(keys[0], vehicleKey);
    ASSERT_EQ(db.GetVehicleLogFileKeys(vehicleKey, keys), FLEETDB_OK);
    ExpectStoredLogs(db, keys.GetCount(), [](LogFileBase& log) { EXPECT_EQ(log.GetFrameCount(), 0u); });
}

INSTANTIATE_TEST_SUITE_P(Transports, E2eTransportTest,
                         ::testing::Values(Transport{"tcp", true}, Transport{"pty", false}),
                         [](const ::testing::TestParamInfo<Transport>& info) { return std::string(info.param.name); });

}  // namespace
