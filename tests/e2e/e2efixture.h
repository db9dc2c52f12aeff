#pragma once
// What every end-to-end scenario shares: a temporary home, the real program
// started in it, the user's taps and keys on its main menu, on-screen menu,
// dialogs and dashboards, probes of what it draws, the vehicle's values
// swept on the simulator while it runs, and the checks of what it left
// behind after it ended.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2eprogram.h"
#include "e2e/e2escreen.h"
#include "foundation/pstring.h"
#include "gui/guiharness.h"
#include "sim/elmsimulator.h"

class FleetDb;
class LogFileBase;

PString E2eWide(const std::string& text);
std::string E2eUtf8(const PString& text);
// <build>/screenshots/e2e/<name>.png, its folder made.
std::string E2eScreenshotPath(const std::string& name);
// Runs the settings tool (drivalto-settings) with the arguments over the
// current home; its exit status, and what it printed in output.
int E2eRunSettingsTool(const std::vector<std::string>& args, std::string* output = nullptr);
std::string E2eJoined(const std::vector<std::string>& lines);

// The engine speed and road speed of the saw-tooth every simulated vehicle
// follows: 800 to 4700 rpm and 0 to 117 km/h in 40 steps.
struct E2eRampStep {
    int rpm;
    int speed;
    double seconds;  // since the ramp began
};
E2eRampStep E2eRampAt(int step);

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // What the screen shows, saved as failed-<test>.png when a check
    // failed and the program still runs; TearDown does it first.
    void ScreenshotIfFailed();

    // A returning user's settings: agreement accepted, the interface type
    // (none when null: the user is asked for it), the data port, and a selected vehicle without a VIN in the vehicle
    // database.
    void SeedReturningUser(const std::string& dataPort, uint32_t autoReconnectMs = 0,
                           const char16_t* interfaceType = u"ELM");
    void StartProgram(const std::vector<std::string>& args = {});
    // As StartProgram, in a mount namespace of its own in which the
    // machine's serial ports are the given ones (name, the terminal behind
    // it): each name listed where the kernel lists serial ports
    // (/sys/class/tty) and its node in /dev that terminal, as a USB serial
    // adapter shows itself. Nothing outside the program's process sees
    // them; the user's own namespace lets an unprivileged test do it.
    void StartProgramWithSerialPorts(const std::vector<std::pair<std::string, std::string>>& ports,
                                     const std::vector<std::string>& args = {});
    // The main window covers the screen.
    void FillScreen();
    bool FindView(int* x, int* y, int* width, int* height);

    // Once the main menu shows, taps its item (0 Dashboards, 1
    // Diagnostics, 2 Vehicle Manager, 3 Data Logging, 4 Console, 5
    // Settings) or extra button (6 connect, 7 close) where the menu lays
    // them out on the view; an item's view is waited for in its place.
    void TapMainMenu(int entry);
    // The busy-status box (a window of its own, on top) is up.
    bool BusyBoxShown();
    // A tap on the main window once no busy box stands over it (a tap on
    // the box would be the box's).
    void TapMainWindow(int x, int y);
    // The main menu is on the view: its close button, with the red bar of
    // its power sign, where the menu lays it out.
    bool MainMenuShown();
    // The on-screen menu shows count entries: each one's grey button where
    // the menu lays them out.
    bool OnScreenMenuShows(int count);
    // The main menu's Settings, then the page of the settings tree (0
    // General, 1 OBD-II, 2 Logging, 3 Zephra, 4 Aux Input, ...) by keys,
    // until the tree shows it chosen.
    void OpenSettingsPage(int page);
    // The row of the settings tree shown chosen (its blue band), -1 when
    // none is seen.
    int SettingsTreeSelection();
    // Waits for the program's window with the title, and moves the pointer
    // over it (keys go where the pointer is).
    unsigned long WaitForDialog(const std::string& title, int timeoutMs);
    // Waits for the alert box with the title, photographs it and taps its
    // OK button (the middle of its foot) until it is gone.
    void DismissAlert(const std::string& title, const std::string& screenshot, int timeoutMs);
    // Taps a dialog's button until the dialog is gone: under a bare X
    // server a dialog's first tap now and then only gives it the input
    // focus, as it does under some window managers; a user taps again.
    bool TapUntilGone(int x, int y, const std::string& title);
    // The ELM simulator's requests since its transcript was cleared.
    int CountReceived(const std::string& command);
    // Waits until the ELM simulator has been asked for RPM (Mode $01 PID
    // $0C, alone or among others) count times since its transcript was
    // cleared: frames holding it are being recorded.
    bool WaitForRpmRequests(int count, int timeoutMs);
    // How often the car was asked for each Mode $01 PID since the
    // transcript was cleared, single or several to a request.
    std::map<std::string, int> PidRequests();

    E2eStatusBar StatusBar();
    E2eColour Led();
    E2eColour Icon();
    bool WaitForLed(E2eColour colour, int timeoutMs);
    bool WaitForIcon(E2eColour colour, int timeoutMs);
    // The skin set's control bar (its REC button's red dot) is drawn and no
    // busy box stands over the dashboards.
    bool DashboardsShown();
    // Taps the skin set's point once the dashboards are shown.
    void TapSkinSet(E2eViewPoint point);
    // A tap on the dashboards where no object of the skin set takes it
    // (the empty band under the status bar) opens the on-screen menu; it
    // is waited for with its count entries.
    void OpenOnScreenMenu(int count);
    // Taps the on-screen menu's entry of the count laid out as the menu
    // lays them out (text buttons of 3 : 1, no labels, no page buttons),
    // and waits for the menu to close.
    void TapOnScreenMenu(int entry, int count);
    // The tap alone, where the entry of count lies.
    void TapOnScreenMenuEntry(int entry, int count);
    // Connected (the LED green), on to the dashboards and recording there
    // by the skin set's REC button (the icon red).
    void RecordOnDashboards();

    // Sweeps RPM and speed along E2eRampAt, a step every 100 ms, through
    // apply (the ELM simulator's engine ECU unless given).
    void StartRamp(std::function<void(const E2eRampStep&)> apply = nullptr);
    void StopRamp();

    // The part of the screen below the status bar changes over time.
    bool DashboardMoves(int timeoutMs);
    void Screenshot(const std::string& name);
    // A key by its keysym name, then a short pause for the program to act.
    void KeyAndWait(const char* keysymName, bool alt = false, int waitMs = 300);

    // The program ended by itself with status 0, saved its settings, left
    // a sound vehicle database and no temporary files, and said nothing bad.
    void ExpectCleanExit(int status);
    // The integrity check of the encrypted database, through the same SQL
    // layer and password the program uses.
    std::string IntegrityCheck(const PString& path);
    // From the dashboards back to the main menu by the on-screen menu's
    // "Main Menu" (entry of count), out by the main menu's close button
    // (command 101), and the exit checked.
    void QuitFromDashboards(int mainMenuEntry, int count);
    // The vehicle database the program left, opened read-only.
    void OpenVehicleDatabase(FleetDb& db);
    // The vehicle's stored logs: so many, each loaded and looked at.
    void ExpectStoredLogs(FleetDb& db, uint32_t count, const std::function<void(LogFileBase&)>& look);

    GuiTempHome home;
    E2eScreen screen;
    ElmSimulator sim;
    E2eProgram program{screen, home.GetPath()};
    uint32_t vehicleKey = 0;
    // Files the scenario put into the home beside the program's own (a
    // key store, a simulator's configuration); the exit check allows them.
    std::vector<std::string> ownFiles;

private:
    // Where the program's namespace keeps its port list and /dev's nodes.
    std::string m_PortsRoot;
    std::atomic<bool> m_Ramping{false};
    std::thread m_Ramp;
};
