// The real program, started as a user starts it over a temporary home, with
// the ELM simulator as the car's adapter; driven through the X server like a
// user, and judged by what it draws and by the files it leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/appidentity.h"
#include "core/appsettings.h"
#include "e2e/e2eprogram.h"
#include "e2e/e2escreen.h"
#include "fleetdb/fleetdb.h"
#include <sqlite3.h>

#include "foundation/psqldatabase.h"
#include "foundation/pstring.h"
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

// The simulated car: one engine ECU with stored, pending and permanent codes
// that accepts clearing, its RPM and speed ramped while the test runs.
ElmSimVehicle TestVehicle()
{
    ElmSimVehicle vehicle = ElmSimVehicle::Typical();
    ElmSimEcu& engine = vehicle.ecus.at(0);
    engine.dtcs[0x03] = {0x0420, 0x0301};
    engine.dtcs[0x07] = {0x0171};
    engine.dtcs[0x0A] = {0x0420};
    engine.SetAnswer({0x04}, {{0x44}});
    return vehicle;
}

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(screen.IsUsable()) << "no X test extension";
        sim.ConfigureVehicle([](ElmSimVehicle& v) { v = TestVehicle(); });
    }

    void TearDown() override
    {
        StopRamp();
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

    E2eStatusBar StatusBar()
    {
        return E2eFindStatusBar(screen.Grab(0, 0, screen.GetWidth(), 80));
    }

    E2eColour Led()
    {
        E2eStatusBar bar = StatusBar();
        return bar.found ? E2eClassify(bar.led) : E2E_OTHER;
    }

    bool WaitForLed(E2eColour colour, int timeoutMs)
    {
        return E2eWaitFor([&] { return Led() == colour; }, timeoutMs);
    }

    // RPM and speed climb and fall in a saw-tooth while the program scans.
    void StartRamp()
    {
        m_Ramping = true;
        m_Ramp = std::thread([this] {
            for (int step = 0; m_Ramping; ++step) {
                int rpm = 800 + (step % 40) * 100, speed = (step % 40) * 3;
                sim.ConfigureVehicle([&](ElmSimVehicle& v) {
                    v.ecus.at(0).SetPid(0x0C, {static_cast<uint8_t>((rpm * 4) >> 8), static_cast<uint8_t>(rpm * 4)});
                    v.ecus.at(0).SetPid(0x0D, {static_cast<uint8_t>(speed)});
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    void StopRamp()
    {
        m_Ramping = false;
        if (m_Ramp.joinable())
            m_Ramp.join();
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

    GuiTempHome home;
    E2eScreen screen;
    ElmSimulator sim;
    E2eProgram program{screen, home.GetPath()};
    uint32_t vehicleKey = 0;

private:
    std::atomic<bool> m_Ramping{false};
    std::thread m_Ramp;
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
        pty.reset(new PtyPair("ttyELM0"));
        EXPECT_TRUE(pty->IsValid());
        EXPECT_TRUE(sim.ServePty(pty.get()));
        return pty->GetDirectory() + "/" + pty->GetPortName();
    }

    std::unique_ptr<PtyPair> pty;
};

TEST_P(E2eTransportTest, ConnectsShowsLiveValuesAndQuits)
{
    SeedReturningUser(Serve(), 1000);
    StartRamp();
    StartProgram();
    Screenshot(std::string("started_") + GetParam().name);
    EXPECT_TRUE(WaitForLed(E2E_GREEN, 30000)) << "LED " << E2eColourName(Led());
    EXPECT_TRUE(DashboardMoves(10000));
    Screenshot(std::string("connected_") + GetParam().name);

    screen.RequestClose(program.GetMainWindow());
    int status = program.WaitForExit(30000);
    ExpectCleanExit(status);
    std::string vin;
    {
        AppSettings settings;
        settings.Load();
        FleetDb db;
        ASSERT_EQ(db.Open(settings.GetDatabasePath(), FLEETDB_OPEN_READ_ONLY), FLEETDB_OK);
        PString stored;
        EXPECT_EQ(db.GetVehicleVin(vehicleKey, stored), FLEETDB_OK);
        vin = U(stored);
    }
    EXPECT_EQ(vin, "1G1JC5444R7252367");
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
    screen.Tap(agreement.x + agreement.width / 2 - 110, agreement.y + agreement.height - 88);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screen.Tap(agreement.x + agreement.width / 2 + 48, agreement.y + agreement.height - 24);
    EXPECT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "End User License Agreement"); }, 5000))
        << "the agreement is still open";

    DialogRect chooser = dialog("OBDII Hardware");
    ASSERT_NE(chooser.window, 0u) << program.GetStderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // "ELM", the first entry of the list, then OK.
    screen.Tap(chooser.x + 25, chooser.y + 48);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Screenshot("first_start_interface");
    screen.Tap(chooser.x + chooser.width - 115, chooser.y + chooser.height - 23);
    EXPECT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "OBDII Hardware"); }, 5000))
        << "the chooser is still open";
    ASSERT_NE(program.WaitForMainWindow(5000), 0u);
    Screenshot("main_menu");

    screen.RequestClose(program.GetMainWindow());
    ExpectCleanExit(program.WaitForExit(30000));
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.GetLicenseAcceptedBuild(), GetBuildNumber());
    EXPECT_EQ(U(settings.GetInterfaceType()), "ELM");
}

// Demo mode without an adapter: the LED stays red, and the program ends
// cleanly.
TEST_F(E2eTest, DemoModeWithoutAnAdapter)
{
    SeedReturningUser("tcp://127.0.0.1:9");
    StartProgram({"-demomode"});
    EXPECT_TRUE(WaitForLed(E2E_RED, 10000)) << "LED " << E2eColourName(Led());
    Screenshot("demo_main_menu");
    screen.RequestClose(program.GetMainWindow());
    ExpectCleanExit(program.WaitForExit(30000));
}

INSTANTIATE_TEST_SUITE_P(Transports, E2eTransportTest,
                         ::testing::Values(Transport{"tcp", true}, Transport{"pty", false}),
                         [](const ::testing::TestParamInfo<Transport>& info) { return std::string(info.param.name); });

}  // namespace
