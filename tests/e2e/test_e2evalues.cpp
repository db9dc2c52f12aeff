// Every value on the screen is the car's: demo values go at the first
// connection, so a parameter the car does not answer reads as in a run that
// never had demo mode, in the data-logging grid and on the dashboards.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <memory>

#include "core/appsettings.h"
#include "e2e/e2eauxdevices.h"
#include "sim/aemuegosimulator.h"
#include "sim/ptypair.h"
#include "e2e/e2efixture.h"
#include "fleetdb/fleetdb.h"
#include "logfile/logfilebase.h"
#include "logfile/logfileversion4.h"
#include "foundation/pfile.h"
#include "logfile/pidvaluerecord.h"

namespace {

// The grid's rows: what the car answers (its values held still), what it
// answers NO DATA to, and last a parameter neither the car nor the demo
// gives, whose row shows what no value looks like.
const char16_t* const kGridPids[] = {u"SAE.RPM", u"SAE.VSS",      u"SAE.ECT", u"SAE.MAF",    u"SAE.IAT",
                                     u"SAE.MAP", u"SAE.SPARKADV", u"SAE.TP",  u"SAE.FRP_REL"};
const int kAnsweredRows[] = {0, 1, 2, 3};
const int kNoDataRows[] = {4, 5, 6, 7};
const int kControlRow = 8;
// The cells of a value: value, minimum, average, maximum.
const int kValueColumns[] = {2, 4, 5, 6};
// The Mode $01 PIDs of the answered rows.
const char* const kAnsweredPids[] = {"0C", "0D", "05", "10"};

// The default skin set's throttle and intake-air gauges (bar and number) as
// fractions of the view, and one of them is enough to see a demo value.
struct Region {
    const char* name;
    double left, top, right, bottom;
};
const Region kGauges[] = {{"THR", 0.444, 0.395, 0.557, 0.485}, {"IAT", 0.444, 0.655, 0.557, 0.75}};
// The engine-speed dial with its needle and readout.
const Region kRpmGauge{"RPM", 0.05, 0.14, 0.43, 0.81};
// The number of the throttle, coolant and intake-air rows, clear of their
// label, bar and unit.
const Region kThrReadout{"THR", 0.505, 0.395, 0.55, 0.45};
const Region kEctReadout{"ECT", 0.505, 0.525, 0.55, 0.58};
const Region kIatReadout{"IAT", 0.505, 0.655, 0.55, 0.71};

class E2eValuesTest : public E2eTest {
protected:
    void SeedGrid()
    {
        AppSettings settings;
        settings.Load();
        PArrayString pids;
        PArrayUint32 units;
        for (const char16_t* pid : kGridPids) {
            pids.Add(pid);
            units.Add(0);
        }
        settings.SetDataLoggingPidList(pids, units);
        ASSERT_TRUE(settings.Save());
    }

    // Each answered PID asked three times since the transcript was cleared:
    // its first answer is stored by then.
    bool CarValuesArrived(int timeoutMs)
    {
        return E2eWaitFor(
            [&] {
                std::map<std::string, int> count = PidRequests();
                for (const char* pid : kAnsweredPids)
                    if (count[pid] < 3)
                        return false;
                return true;
            },
            timeoutMs);
    }

    E2eImage GridCell(const E2eDataGrid& grid, int row, int column)
    {
        int x, y, width, height;
        if (!grid.CellRect(row, column, &x, &y, &width, &height))
            return E2eImage();
        return screen.Grab(x, y, width, height);
    }
    // The grid shows NO DATA (and no statistic) in the row exactly as in
    // the row of the parameter nobody gives.
    bool RowShowsNoValue(const E2eDataGrid& grid, int row)
    {
        for (int column : kValueColumns)
            if (GridCell(grid, row, column).pixels != GridCell(grid, kControlRow, column).pixels)
                return false;
        return true;
    }
    // A value the car holds still: its minimum, average and maximum read as
    // the value itself, and that is no placeholder.
    bool RowShowsOnlyTheCarsValue(const E2eDataGrid& grid, int row)
    {
        const E2eImage value = GridCell(grid, row, 2);
        if (value.pixels.empty() || value.pixels == GridCell(grid, kControlRow, 2).pixels)
            return false;
        for (int column : {4, 5, 6})
            if (GridCell(grid, row, column).pixels != value.pixels)
                return false;
        return true;
    }
    bool GridReadsAsTheCarSends(E2eDataGrid* grid)
    {
        *grid = E2eFindDataGrid(screen.GrabAll());
        if (!grid->found)
            return false;
        for (int row : kNoDataRows)
            if (!RowShowsNoValue(*grid, row))
                return false;
        for (int row : kAnsweredRows)
            if (!RowShowsOnlyTheCarsValue(*grid, row))
                return false;
        return true;
    }

    // The tree's highlighted row holds the green check of a supported
    // parameter and not the red cross of an unsupported one.
    static bool SelectedRowIsSupported(const E2eImage& tree)
    {
        auto highlight = [](uint32_t p) { return E2eBlue(p) > 180 && E2eRed(p) < 120; };
        const int probe = tree.x + tree.width / 2;
        int top = tree.y;
        while (top < tree.y + tree.height && !highlight(tree.At(probe, top)))
            ++top;
        int bottom = top;
        while (bottom < tree.y + tree.height && highlight(tree.At(probe, bottom)))
            ++bottom;
        if (bottom - top < 10)
            return false;
        int green = 0, red = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = tree.x; x < tree.x + 200; ++x) {
                const uint32_t p = tree.At(x, y);
                green += E2eGreen(p) > 150 && E2eRed(p) < 100 && E2eBlue(p) < 100;
                red += E2eRed(p) > 180 && E2eGreen(p) < 80 && E2eBlue(p) < 80;
            }
        return green > 20 && red == 0;
    }

    E2eImage GrabRegion(const Region& r)
    {
        int x, y, width, height;
        if (!FindView(&x, &y, &width, &height))
            return E2eImage();
        return screen.Grab(x + static_cast<int>(r.left * width), y + static_cast<int>(r.top * height),
                           static_cast<int>((r.right - r.left) * width), static_cast<int>((r.bottom - r.top) * height));
    }
    // Once drawn, nothing moves it: two looks alike are the drawing.
    E2eImage SettledRegion(const Region& r)
    {
        E2eImage shown;
        E2eWaitFor(
            [&] {
                const E2eImage first = GrabRegion(r);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                shown = GrabRegion(r);
                return DashboardsShown() && !shown.pixels.empty() && first.pixels == shown.pixels;
            },
            10000);
        return shown;
    }
    // The rows of a readout's light ink, top to bottom (0 without ink).
    static int InkHeight(const E2eImage& image)
    {
        int top = -1, bottom = -1;
        for (int y = image.y; y < image.y + image.height; ++y)
            for (int x = image.x; x < image.x + image.width; ++x) {
                const uint32_t p = image.At(x, y);
                if (E2eRed(p) > 150 && E2eGreen(p) > 150 && E2eBlue(p) > 150) {
                    if (top < 0)
                        top = y;
                    bottom = y;
                }
            }
        return top < 0 ? 0 : bottom - top + 1;
    }
    // A readout of dashes: a flat band of ink, where the coolant's digits
    // (which the car sends) stand tall.
    bool ShowsDashes(const Region& readout)
    {
        const int dashes = InkHeight(GrabRegion(readout));
        const int digits = InkHeight(GrabRegion(kEctReadout));
        return dashes > 0 && digits > 0 && dashes * 3 < digits;
    }
    // The value cell reads as the row of the parameter nobody gives, while
    // the minimum, average and maximum still show what the car sent.
    bool RowShowsOnlyFigures(const E2eDataGrid& grid, int row)
    {
        if (GridCell(grid, row, 2).pixels != GridCell(grid, kControlRow, 2).pixels)
            return false;
        for (int column : {4, 5, 6})
            if (GridCell(grid, row, column).pixels == GridCell(grid, kControlRow, column).pixels)
                return false;
        return true;
    }

    std::vector<E2eImage> GrabGauges()
    {
        std::vector<E2eImage> images;
        int x, y, width, height;
        if (!FindView(&x, &y, &width, &height))
            return images;
        for (const Region& r : kGauges)
            images.push_back(screen.Grab(x + static_cast<int>(r.left * width), y + static_cast<int>(r.top * height),
                                         static_cast<int>((r.right - r.left) * width),
                                         static_cast<int>((r.bottom - r.top) * height)));
        return images;
    }
    static bool Same(const std::vector<E2eImage>& a, const std::vector<E2eImage>& b)
    {
        if (a.size() != b.size() || a.empty())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].pixels != b[i].pixels)
                return false;
        return true;
    }

    // Connected by the main menu's button.
    void Connect()
    {
        ASSERT_NO_FATAL_FAILURE(TapMainMenu(6));
        ASSERT_TRUE(WaitForLed(E2E_GREEN, 30000)) << "LED " << E2eColourName(Led()) << "\n" << program.GetStderr();
    }
    // The data-logging view (by the main menu), whose parameters the car is
    // then asked for when connected.
    void ToGrid(bool connected)
    {
        sim.ClearTranscript();
        ASSERT_NO_FATAL_FAILURE(TapMainMenu(3));
        ASSERT_TRUE(E2eWaitFor([&] { return E2eFindDataGrid(screen.GrabAll()).found; }, 10000)) << "no grid";
        if (connected) {
            ASSERT_TRUE(CarValuesArrived(20000)) << "the car was not asked for the grid's values";
        }
    }
    // The grid's Options button (Alt+O): the on-screen menu over the
    // dashboards takes the grid's place.
    void GridOptions()
    {
        ASSERT_TRUE(E2eWaitFor([&] { return E2eFindDataGrid(screen.GrabAll()).found; }, 5000)) << "no grid";
        screen.Key("o", true);
        ASSERT_TRUE(E2eWaitFor([&] { return !E2eFindDataGrid(screen.GrabAll()).found; }, 5000)) << "no menu";
    }
    // A view's Back button (Alt+B): everything under the status bar changes.
    void BackToMainMenu()
    {
        const int top = 80;
        const E2eImage view = screen.Grab(0, top, screen.GetWidth(), screen.GetHeight() - top);
        screen.Key("b", true);
        ASSERT_TRUE(E2eWaitFor(
            [&] { return screen.Grab(0, top, screen.GetWidth(), screen.GetHeight() - top).pixels != view.pixels; },
            5000))
            << "the view stays";
    }
    void GridToMainMenu()
    {
        screen.Key("b", true);
        ASSERT_TRUE(E2eWaitFor([&] { return !E2eFindDataGrid(screen.GrabAll()).found; }, 5000)) << "still the grid";
    }
    void ToDashboards()
    {
        ASSERT_NO_FATAL_FAILURE(TapMainMenu(0));
        const bool shown = E2eWaitFor([&] { return DashboardsShown(); }, 10000);
        if (!shown)
            Screenshot("values-no-dashboards");
        ASSERT_TRUE(shown) << "no dashboards";
    }
    // By the on-screen menu's "Main Menu" (third of four entries while not
    // recording).
    void DashboardsToMainMenu()
    {
        ASSERT_NO_FATAL_FAILURE(OpenOnScreenMenu(4));
        ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(2, 4));
        ASSERT_TRUE(E2eWaitFor([&] { return !DashboardsShown(); }, 5000)) << "still the dashboards";
    }
    void Quit()
    {
        ASSERT_NO_FATAL_FAILURE(TapMainMenu(7));
        ASSERT_NO_FATAL_FAILURE(ExpectCleanExit(program.WaitForExit(30000)));
    }
};

// The throttle, intake-air temperature, manifold pressure and timing advance
// go unanswered by the car (NO DATA); the coolant, speed, RPM and air flow
// hold still. A run without demo mode shows the gauges as for no value; a
// run started in demo mode shows demo values first and then, once
// connected, the same grid and gauges as the run that never had them.
TEST_F(E2eValuesTest, DemoValuesGoAtTheFirstConnection)
{
    sim.ConfigureVehicle([](ElmSimVehicle& v) { v.StopRamps(); });
    ASSERT_TRUE(sim.ServeTcp());
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser(sim.GetTcpName(), 0));
    ASSERT_NO_FATAL_FAILURE(SeedGrid());

    // Without demo mode: the grid, and the gauges of values the car never
    // sends.
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(ToGrid(true));
    E2eDataGrid grid;
    EXPECT_TRUE(E2eWaitFor([&] { return GridReadsAsTheCarSends(&grid); }, 10000)) << "without demo mode";
    Screenshot("values-no-demo-data-logging");
    ASSERT_NO_FATAL_FAILURE(GridToMainMenu());
    ASSERT_NO_FATAL_FAILURE(ToDashboards());
    // Nothing moves them once drawn: two looks alike are the drawing.
    std::vector<E2eImage> noDemo;
    ASSERT_TRUE(E2eWaitFor(
        [&] {
            std::vector<E2eImage> first = GrabGauges();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            noDemo = GrabGauges();
            return DashboardsShown() && Same(first, noDemo);
        },
        10000));
    Screenshot("values-no-demo-dashboards");
    ASSERT_NO_FATAL_FAILURE(DashboardsToMainMenu());
    ASSERT_NO_FATAL_FAILURE(Quit());

    // Demo mode: its values show in the grid and on the gauges.
    ASSERT_NO_FATAL_FAILURE(StartProgram({"-demomode"}));
    ASSERT_NO_FATAL_FAILURE(ToGrid(false));
    EXPECT_TRUE(E2eWaitFor(
        [&] {
            grid = E2eFindDataGrid(screen.GrabAll());
            return grid.found && !RowShowsNoValue(grid, kNoDataRows[0]);
        },
        10000))
        << "no demo value in the grid";
    Screenshot("values-demo-data-logging");
    ASSERT_NO_FATAL_FAILURE(GridToMainMenu());
    ASSERT_NO_FATAL_FAILURE(ToDashboards());
    EXPECT_TRUE(E2eWaitFor([&] { return DashboardsShown() && !Same(GrabGauges(), noDemo); }, 10000))
        << "no demo value on the gauges";
    Screenshot("values-demo-dashboards");
    ASSERT_NO_FATAL_FAILURE(DashboardsToMainMenu());

    // The car answers: what it does not send reads as above.
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(ToGrid(true));
    EXPECT_TRUE(E2eWaitFor([&] { return GridReadsAsTheCarSends(&grid); }, 10000))
        << "a demo value or statistic stayed in the grid";
    Screenshot("values-demo-connected-data-logging");
    ASSERT_NO_FATAL_FAILURE(GridToMainMenu());
    ASSERT_NO_FATAL_FAILURE(ToDashboards());
    EXPECT_TRUE(E2eWaitFor([&] { return DashboardsShown() && Same(GrabGauges(), noDemo); }, 10000))
        << "the THR and IAT gauges do not draw as without demo mode";
    Screenshot("values-demo-connected-dashboards");
    ASSERT_NO_FATAL_FAILURE(DashboardsToMainMenu());
    ASSERT_NO_FATAL_FAILURE(Quit());
}

// The aux channels by the user's own path: an AEM wide-band controller on a
// USB serial port of the machine is chosen in Settings, Aux Input (device
// and port); once connected again (the car's parameters validated on an
// earlier connection), Add PID lists its channel among the supported
// ones (with "Only Show Supported PIDs" ticked, typing "aux" finds it); the
// grid shows its moving value; a recording started from the data-logging
// view's Options holds it.
TEST_F(E2eValuesTest, AnAuxChannelReachesTheGridAndARecordingByTheUsersPath)
{
    // A controller whose lines give the air/fuel ratio and lambda by turns,
    // so that both its channels move, whichever the chooser lists first.
    auto aem = std::make_unique<E2eAuxDevice>(
        "AEM", u"AUX.AEM.AFR", std::make_unique<AemUegoSimulator>(), [](AuxStreamSimulator& sim, double seconds) {
            auto& controller = static_cast<AemUegoSimulator&>(sim);
            const double lambda = 1.0 + 0.2 * std::sin(seconds * 2 * M_PI / 10);
            if (std::lround(seconds * 10) % 2)
                controller.SetLambda(lambda);
            else
                controller.SetAfr(14.7 * lambda);
        });
    const std::string lines = home.GetPath() + "/lines";
    std::filesystem::create_directories(lines);
    const std::string line = aem->Serve(lines);
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(sim.ServeTcp());
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser(sim.GetTcpName(), 0));
    StartRamp([&](const E2eRampStep& step) { aem->Sweep(step.seconds); });
    ASSERT_NO_FATAL_FAILURE(StartProgramWithSerialPorts({{"ttyUSB0", line}}));
    // The car was connected before (its parameters were validated then),
    // and disconnected to plug the controller in.
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(6));
    ASSERT_NO_FATAL_FAILURE(DismissAlert("OBD-II Disconnected", "values-aux-disconnected", 10000));
    ASSERT_TRUE(WaitForLed(E2E_RED, 10000)) << "LED " << E2eColourName(Led());

    // Settings, Aux Input: the device list, then the port list, by keys
    // (None, Innovate MTS, AEM; None, then the machine's ports).
    ASSERT_NO_FATAL_FAILURE(OpenSettingsPage(4));
    KeyAndWait("Tab", false, 200);
    KeyAndWait("Down", false, 150);
    KeyAndWait("Down", false, 150);
    KeyAndWait("Tab", false, 200);
    KeyAndWait("Down", false, 300);
    Screenshot("values-aux-settings");
    ASSERT_NO_FATAL_FAILURE(BackToMainMenu());
    ASSERT_NO_FATAL_FAILURE(Connect());

    ASSERT_NO_FATAL_FAILURE(ToGrid(true));
    const E2eDataGrid before = E2eFindDataGrid(screen.GrabAll());
    ASSERT_TRUE(before.found);
    screen.Key("a", true);
    const unsigned long chooser = WaitForDialog("Select PID...", 5000);
    ASSERT_NE(chooser, 0u) << "no PID chooser";
    int dx, dy, dw, dh;
    ASSERT_TRUE(screen.GetWindowRect(chooser, &dx, &dy, &dw, &dh));
    // "Only Show Supported PIDs" under the tree: fewer categories are left.
    auto tree = [&] { return screen.Grab(dx + 5, dy + 5, dw - 10, dh - 120); };
    const E2eImage everything = tree();
    screen.Tap(dx + 16, dy + dh - 61);
    ASSERT_TRUE(E2eWaitFor([&] { return tree().pixels != everything.pixels; }, 5000)) << "the box was not ticked";
    Screenshot("values-aux-select-pid-supported");
    // The tree's first row takes the keys; the channel by its first letters.
    screen.Tap(dx + 100, dy + 22);
    screen.Type("aux");
    EXPECT_TRUE(E2eWaitFor([&] { return SelectedRowIsSupported(tree()); }, 5000))
        << "no aux channel with the supported mark";
    Screenshot("values-aux-select-pid-channel");
    screen.Key("s", true);
    ASSERT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "Select PID..."); }, 5000))
        << "no channel was selected";

    // One row more, at the end, and its value moves with the controller.
    E2eDataGrid grid;
    const int row = 7;  // after the seven default parameters
    E2eImage first;
    ASSERT_TRUE(E2eWaitFor(
        [&] {
            grid = E2eFindDataGrid(screen.GrabAll());
            first = GridCell(grid, row, 2);
            return grid.found && !first.pixels.empty() && first.pixels != GridCell(grid, row + 1, 2).pixels;
        },
        10000))
        << "no row for the channel";
    EXPECT_TRUE(E2eWaitFor([&] { return GridCell(grid, row, 2).pixels != first.pixels; }, 10000))
        << "the channel's value stands still";
    Screenshot("values-aux-data-logging");

    // Recorded from the data-logging view: Options, "Start Data Logging"
    // (the first of the on-screen menu's four entries), and stopped there
    // in the same way.
    ASSERT_NO_FATAL_FAILURE(GridOptions());
    ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(0, 4));
    ASSERT_TRUE(WaitForIcon(E2E_RED, 5000)) << "icon " << E2eColourName(Icon());
    // Driven until the channel's cell has shown a few new values, each
    // from a frame that is recorded.
    ASSERT_TRUE(E2eWaitFor([&] { return E2eFindDataGrid(screen.GrabAll()).found; }, 20000)) << "no grid";
    int changes = 0;
    E2eImage shown = GridCell(grid, row, 2);
    EXPECT_TRUE(E2eWaitFor(
        [&] {
            const E2eImage now = GridCell(grid, row, 2);
            if (!now.pixels.empty() && now.pixels != shown.pixels) {
                shown = now;
                ++changes;
            }
            return changes >= 5;
        },
        60000))
        << "the channel moved " << changes << " times while recording";
    Screenshot("values-aux-recording");
    ASSERT_NO_FATAL_FAILURE(GridOptions());
    ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(0, 4));
    EXPECT_TRUE(WaitForIcon(E2E_GREY, 5000)) << "icon " << E2eColourName(Icon());
    ASSERT_NO_FATAL_FAILURE(GridToMainMenu());
    ASSERT_NO_FATAL_FAILURE(Quit());

    AppSettings settings;
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(E2eUtf8(settings.GetAuxInput1Device()), "AEM");
    EXPECT_EQ(E2eUtf8(settings.GetAuxInput1Port()), "ttyUSB0");
    PArrayString pids;
    PArrayUint32 units;
    settings.GetDataLoggingPidList(pids, units);
    ASSERT_EQ(pids.GetCount(), 8u);
    const PString channel = pids.GetAt(7);
    EXPECT_TRUE(E2eUtf8(channel) == "AUX.AEM.AFR" || E2eUtf8(channel) == "AUX.AEM.LAMBDA") << E2eUtf8(channel);
    FleetDb db;
    ASSERT_NO_FATAL_FAILURE(OpenVehicleDatabase(db));
    ASSERT_NO_FATAL_FAILURE(ExpectStoredLogs(db, 1, [&](LogFileBase& log) {
        double lowest = 1e9, highest = -1e9;
        uint32_t frames = 0;
        for (uint32_t i = 0; i < log.GetFrameCount(); ++i) {
            PidValueRecord value;
            if (!log.GetFrameValue(i, channel, value))
                continue;
            ++frames;
            lowest = std::min(lowest, value.MetricValue);
            highest = std::max(highest, value.MetricValue);
        }
        EXPECT_GT(frames, 3u) << "the channel was not recorded";
        EXPECT_GT(highest, lowest) << "the recorded channel stood still";
    }));
}


// The wide-band controller is unplugged while the car goes on: its row
// reads NO DATA with the figures it sent, the car's rows move on, and its
// values come back once it is plugged in again (the Console says both;
// looked at in its screenshot).
TEST_F(E2eValuesTest, AnUnpluggedWidebandReadsNoDataUntilItIsBack)
{
    auto aem = E2eMakeAuxDevice("AEM");
    ASSERT_TRUE(aem);
    const std::string lines = home.GetPath() + "/lines";
    std::filesystem::create_directories(lines);
    const std::string line = aem->Serve(lines);
    ASSERT_FALSE(line.empty());
    ASSERT_TRUE(sim.ServeTcp());
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser(sim.GetTcpName(), 0));
    {
        AppSettings settings;
        ASSERT_TRUE(settings.Load());
        settings.SetAuxInput1Device(u"AEM");
        settings.SetAuxInput1Port(E2eWide(line));
        PArrayString pids;
        PArrayUint32 units;
        for (const char16_t* pid : kGridPids) {
            pids.Add(pid);
            units.Add(0);
        }
        pids.Add(aem->GetChannel().c_str());
        units.Add(0);
        settings.SetDataLoggingPidList(pids, units);
        ASSERT_TRUE(settings.Save());
    }
    const int afr = kControlRow + 1;
    StartRamp([&](const E2eRampStep& step) {
        aem->Sweep(step.seconds);
        sim.ConfigureVehicle([&](ElmSimVehicle& v) {
            v.ecus.at(0).SetPid(0x0C, {static_cast<uint8_t>((step.rpm * 4) >> 8), static_cast<uint8_t>(step.rpm * 4)});
        });
    });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(ToGrid(true));
    E2eDataGrid grid;
    ASSERT_TRUE(E2eWaitFor(
        [&] {
            grid = E2eFindDataGrid(screen.GrabAll());
            return grid.found && GridCell(grid, afr, 2).pixels != GridCell(grid, kControlRow, 2).pixels;
        },
        10000))
        << "no wide-band value";

    aem->Vanish();
    EXPECT_TRUE(E2eWaitFor([&] { return RowShowsOnlyFigures(grid, afr); }, 5000))
        << "the wide-band's last value stays";
    const E2eImage rpm = GridCell(grid, 0, 2);
    EXPECT_TRUE(E2eWaitFor([&] { return GridCell(grid, 0, 2).pixels != rpm.pixels; }, 10000))
        << "the car's rows stand still";
    EXPECT_TRUE(RowShowsOnlyFigures(grid, afr)) << "the wide-band's value came back by itself";
    Screenshot("wideband-unplugged-data-logging");

    ASSERT_TRUE(aem->Return());
    EXPECT_TRUE(E2eWaitFor([&] { return GridCell(grid, afr, 2).pixels != GridCell(grid, kControlRow, 2).pixels; },
                           10000))
        << "the wide-band's values do not return";
    Screenshot("wideband-back-data-logging");
    ASSERT_NO_FATAL_FAILURE(GridToMainMenu());
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Screenshot("wideband-console");
    ASSERT_NO_FATAL_FAILURE(BackToMainMenu());
    StopRamp();
    ASSERT_NO_FATAL_FAILURE(Quit());
}

// A stored log loaded while the car is connected (Data Logging, Options,
// "Log File Management", Load) shows when it is played back, not beside the
// live values: until then the wide-band, which is not plugged in, reads NO
// DATA with no figures, as the parameter nobody gives; played back, it shows
// the recording's air/fuel ratio.
TEST_F(E2eValuesTest, ALogLoadedWhileConnectedShowsOnlyWhenPlayedBack)
{
    ASSERT_TRUE(sim.ServeTcp());
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser(sim.GetTcpName(), 0));
    {
        AppSettings settings;
        ASSERT_TRUE(settings.Load());
        // The wide-band is chosen but not there.
        settings.SetAuxInput1Device(u"AEM");
        settings.SetAuxInput1Port(E2eWide(home.GetPath() + "/ttyNOTHERE"));
        PArrayString pids;
        PArrayUint32 units;
        for (const char16_t* pid : kGridPids) {
            pids.Add(pid);
            units.Add(0);
        }
        pids.Add(u"AUX.AEM.AFR");
        units.Add(0);
        settings.SetDataLoggingPidList(pids, units);
        ASSERT_TRUE(settings.Save());
        // A drive recorded earlier: three frames of 17.6 over two seconds.
        LogFileVersion4 recorded;
        const uint64_t start = 1700000000000ull;
        recorded.SetStartTime(start);
        for (int i = 0; i < 3; ++i) {
            recorded.BeginFrame(start + 1000ull * i);
            PidValueRecord afr;
            afr.UniqueId = u"AUX.AEM.AFR";
            afr.PidValueType = 1;
            afr.EnglishValue = afr.MetricValue = 17.6;
            recorded.SetCurrentFrameValue(afr);
            recorded.AppendCurrentFrame();
        }
        const std::string path = home.GetPath() + "/earlier.lgf";
        {
            std::unique_ptr<PFileStdio> file(PFileOpenByPath(E2eWide(path), PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS));
            ASSERT_TRUE(file);
            ASSERT_EQ(recorded.Save(file.get(), nullptr, nullptr, nullptr), 0u);
            file->Close();
        }
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        std::filesystem::remove(path);
        ASSERT_FALSE(bytes.empty());
        FleetDb db;
        ASSERT_EQ(db.Open(settings.GetDatabasePath(), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
        uint32_t key = 0;
        ASSERT_EQ(db.AddLogFile(key, vehicleKey, u"Earlier drive", start, u"", bytes.size(), bytes.data()),
                  FLEETDB_OK);
        db.Close();
    }
    const int afr = kControlRow + 1;
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(ToGrid(true));
    E2eDataGrid grid;
    ASSERT_TRUE(E2eWaitFor([&] { return (grid = E2eFindDataGrid(screen.GrabAll())).found; }, 5000));
    EXPECT_TRUE(RowShowsNoValue(grid, afr)) << "the absent wide-band has a value";

    // Options (four entries: nothing recorded), "Log File Management", the
    // log under "All Vehicles", Load.
    ASSERT_NO_FATAL_FAILURE(GridOptions());
    ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(1, 4));
    const unsigned long manager = WaitForDialog("Log File Manager", 20000);
    ASSERT_NE(manager, 0u) << "no log-file manager";
    for (const char* key : {"Down", "Right", "Down"})
        screen.Key(key);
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
    screen.Key("l", true);
    ASSERT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "Log File Manager"); }, 5000))
        << "the log-file manager is still open";

    // Monitoring live: the car's rows move on, the wide-band stays empty.
    ASSERT_TRUE(E2eWaitFor([&] { return (grid = E2eFindDataGrid(screen.GrabAll())).found; }, 5000));
    sim.ClearTranscript();
    ASSERT_TRUE(CarValuesArrived(20000));
    EXPECT_TRUE(RowShowsNoValue(grid, afr)) << "the recording's value in the live grid";
    EXPECT_NE(GridCell(grid, 0, 2).pixels, GridCell(grid, kControlRow, 2).pixels) << "no live engine speed";
    Screenshot("loaded-log-live-data-logging");

    // Played back ("Replay Data Log", the second of five entries now).
    ASSERT_NO_FATAL_FAILURE(GridOptions());
    ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(1, 5));
    EXPECT_TRUE(E2eWaitFor(
        [&] {
            grid = E2eFindDataGrid(screen.GrabAll());
            return grid.found && GridCell(grid, afr, 2).pixels != GridCell(grid, kControlRow, 2).pixels;
        },
        10000))
        << "the recording does not show when played back";
    EXPECT_TRUE(RowShowsNoValue(grid, 0)) << "the live engine speed or its figures during the playback";
    Screenshot("loaded-log-playback-data-logging");
    ASSERT_NO_FATAL_FAILURE(DismissAlert("Playback finished", "loaded-log-playback-finished", 30000));
    ASSERT_NO_FATAL_FAILURE(GridToMainMenu());
    ASSERT_NO_FATAL_FAILURE(Quit());
}

// The adapter goes away while the dashboards show (its port hangs up: the
// TCP connection closes, the pseudo-terminal's ends close). Within 2 s the
// engine-speed dial draws as in the run before the car was ever connected,
// the status bar says the connection is lost and when it is tried again,
// and the grid reads NO DATA with the figures the car sent; the values come
// back with the timer's reconnection. Parameters the car never answers read
// as dashes on the dashboards all along.
class E2eLostAdapterTest : public E2eValuesTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Tcp() const { return GetParam(); }
    std::string Serve()
    {
        if (Tcp()) {
            EXPECT_TRUE(sim.ServeTcp(tcpPort));
            tcpPort = sim.GetTcpPort();
            return sim.GetTcpName();
        }
        ptyFolder = home.GetPath() + "/ports";
        std::filesystem::create_directories(ptyFolder);
        pty = std::make_unique<PtyPair>("ttyELM0", ptyFolder);
        EXPECT_TRUE(pty->IsValid());
        EXPECT_TRUE(sim.ServePty(pty.get()));
        return pty->GetDirectory() + "/" + pty->GetPortName();
    }
    void Unplug()
    {
        sim.Vanish();
        sim.Stop();
        pty.reset();
    }

    std::unique_ptr<PtyPair> pty;
    std::string ptyFolder;
    uint16_t tcpPort = 0;
};

TEST_P(E2eLostAdapterTest, ALostAdapterTakesItsValuesOffTheScreen)
{
    const std::string name = Tcp() ? "tcp" : "pty";
    sim.ConfigureVehicle([](ElmSimVehicle& v) { v.StopRamps(); });
    // Known to the settings, but not plugged in yet.
    const std::string port = Serve();
    Unplug();
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser(port, 30000));
    ASSERT_NO_FATAL_FAILURE(SeedGrid());
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ToDashboards());
    const E2eImage never = SettledRegion(kRpmGauge);
    ASSERT_FALSE(never.pixels.empty());
    ASSERT_NO_FATAL_FAILURE(DashboardsToMainMenu());

    Serve();
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(ToGrid(true));
    ASSERT_NO_FATAL_FAILURE(GridToMainMenu());
    ASSERT_NO_FATAL_FAILURE(ToDashboards());
    EXPECT_TRUE(E2eWaitFor([&] { return GrabRegion(kRpmGauge).pixels != never.pixels; }, 10000))
        << "the engine speed does not show";
    // The car does not answer the throttle and the intake-air temperature.
    EXPECT_TRUE(E2eWaitFor([&] { return ShowsDashes(kThrReadout) && ShowsDashes(kIatReadout); }, 10000))
        << "no dashes for THR and IAT";
    Screenshot("lost-adapter-connected-" + name);
    GrabRegion(kThrReadout).SavePng(E2eScreenshotPath("lost-adapter-thr-readout-" + name));
    GrabRegion(kEctReadout).SavePng(E2eScreenshotPath("lost-adapter-ect-readout-" + name));
    const E2eStatusBar clockBar = StatusBar();
    ASSERT_TRUE(clockBar.found);

    Unplug();
    const auto unplugged = std::chrono::steady_clock::now();
    const bool atRest = E2eWaitFor([&] { return GrabRegion(kRpmGauge).pixels == never.pixels; }, 2000);
    if (!atRest) {
        never.SavePng(E2eScreenshotPath("lost-adapter-never-connected-dial-" + name));
        GrabRegion(kRpmGauge).SavePng(E2eScreenshotPath("lost-adapter-dial-after-2-s-" + name));
    }
    EXPECT_TRUE(atRest) << "the engine speed still shows after 2 s";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - unplugged);
    std::cout << "the dial went to rest " << took.count() << " ms after the adapter went\n";
    EXPECT_TRUE(WaitForLed(E2E_RED, 5000)) << "LED " << E2eColourName(Led());
    // The bar's text, wider than its clock, says so.
    EXPECT_TRUE(E2eWaitFor(
        [&] {
            const E2eStatusBar bar = StatusBar();
            return bar.found && bar.right - bar.left > 2 * (clockBar.right - clockBar.left);
        },
        5000))
        << "the status bar shows no more than its clock";
    Screenshot("lost-adapter-unplugged-" + name);
    ASSERT_NO_FATAL_FAILURE(DashboardsToMainMenu());
    ASSERT_NO_FATAL_FAILURE(ToGrid(false));
    E2eDataGrid grid;
    EXPECT_TRUE(E2eWaitFor(
        [&] {
            grid = E2eFindDataGrid(screen.GrabAll());
            if (!grid.found)
                return false;
            for (int row : kAnsweredRows)
                if (!RowShowsOnlyFigures(grid, row))
                    return false;
            return true;
        },
        5000))
        << "the grid still shows the car's values";
    Screenshot("lost-adapter-unplugged-data-logging-" + name);

    // Back: the timer runs every 10 s and reconnects once 30 s have passed.
    Serve();
    EXPECT_TRUE(WaitForLed(E2E_GREEN, 45000)) << "LED " << E2eColourName(Led());
    EXPECT_TRUE(E2eWaitFor([&] { return GridReadsAsTheCarSends(&grid); }, 20000)) << "the values did not return";
    Screenshot("lost-adapter-reconnected-data-logging-" + name);
    ASSERT_NO_FATAL_FAILURE(GridToMainMenu());
    ASSERT_NO_FATAL_FAILURE(Quit());
}

INSTANTIATE_TEST_SUITE_P(Transports, E2eLostAdapterTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "tcp" : "pty"); });

}  // namespace
