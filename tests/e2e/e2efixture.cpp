/*
 * Drives the real program as a user would, with taps and keys sent to the X screen, and judges it
 * by the pixels it draws, the requests the ELM simulator receives and the files it leaves in the
 * temporary home. A scenario seeds the settings, starts the program and then moves about with
 * helpers that mostly wait until a state is visible before acting on it. Menu positions come from
 * a MenuListView laid out here for the size of the view found. The ramp thread works on the same
 * simulator as the test body, so it is joined before the simulator stops. A failed ASSERT leaves
 * only the helper it stands in, so helpers built on others wrap those calls in
 * ASSERT_NO_FATAL_FAILURE.
 */
#include "e2e/e2efixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include "core/appidentity.h"
#include "core/appsettings.h"
#include "core/menulistview.h"
#include "fleetdb/fleetdb.h"
#include "foundation/pfile.h"
#include "foundation/psqldatabase.h"
#include "gui/guiapplication.h"
#include "logfile/logfileversion4.h"

// Passed to posix_spawn so that the settings tool inherits the test's environment.
extern char** environ;

PString E2eWide(const std::string& text)
{
    PString out;
    Utf8ToWideN(text.c_str(), out, -1);
    return out;
}

std::string E2eUtf8(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

std::string E2eScreenshotPath(const std::string& name)
{
    std::string folder = std::string(DRIVALTO_SCREENSHOT_DIR) + "/e2e";
    // With an error code the call does not throw; a folder that could not be made shows up later,
    // when the PNG cannot be saved. A folder that already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder + "/" + name + ".png";
}

// Standard output and standard error go into one pipe, which is read to its end before waitpid:
// waiting first could block for ever once the tool had filled the pipe. The result is -1 when the
// pipe or the spawn fails, and also when a signal ended the tool.
int E2eRunSettingsTool(const std::vector<std::string>& args, std::string* output)
{
    std::string program = DRIVALTO_SETTINGS_TOOL;
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer to the strings in words, so words must not change between here and the
    // spawn.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The reading loop ends only when no write end is open any more, so the parent's own copy has
    // to be closed first.
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (output)
        *output = text;
    // Checked only now so that a failed spawn also closes both ends of the pipe. The loop above
    // ends at once in that case, as no child holds the write end, and there is no process to wait
    // for.
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string E2eJoined(const std::vector<std::string>& lines)
{
    // Each line is followed by a space, the last one too: "a" and "b" become "a b ".
    std::string text;
    for (const std::string& line : lines)
        text += line + " ";
    return text;
}

E2eRampStep E2eRampAt(int step)
{
    // The values start over every 40 steps while the seconds run on: step 39 gives 4700 rpm and
    // 117 km/h, step 40 gives 800 rpm and 0 km/h at 4.0 s, step 45 gives 1300 rpm and 15 km/h at
    // 4.5 s. The factor 0.1 belongs to the 100 ms pause in StartRamp; change both together.
    const int phase = step % 40;
    return {800 + phase * 100, phase * 3, 0.1 * step};
}

void E2eTest::SetUp()
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(screen.IsUsable()) << "no X test extension";
    // One engine ECU with stored, pending and permanent codes that accepts
    // clearing; the test ramps its RPM and speed.
    sim.ConfigureVehicle([](ElmSimVehicle& v) { v = GuiSimulatedVehicle(); });
    // An adapter and a car that take their time, as real ones do.
    sim.SetPaced(true);
}

void E2eTest::ScreenshotIfFailed()
{
    if (!HasFailure() || !program.IsRunning())
        return;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("failed-") + info->test_suite_name() + "-" + info->name();
    // Parameterised tests have slashes in their names, which would be taken for folders: suite
    // "All/E2eTest" with test "Run/0" becomes "failed-All-E2eTest-Run-0".
    std::replace(name.begin(), name.end(), '/', '-');
    Screenshot(name);
}

// GoogleTest calls this after a skipped or failed SetUp as well, so each step must cope with
// nothing having been started. The order matters: the screenshot needs the program alive, and the
// ramp thread must be joined before the simulator it configures is stopped.
void E2eTest::TearDown()
{
    ScreenshotIfFailed();
    StopRamp();
    program.Kill();
    sim.Stop();
    if (!m_PortsRoot.empty()) {
        std::error_code error;
        // The mounts made below this folder exist only in the program's own mount namespace. Seen
        // from here it holds plain folders and empty files, so the removal does not reach the real
        // device nodes.
        std::filesystem::remove_all(m_PortsRoot, error);
    }
}

void E2eTest::SeedReturningUser(const std::string& dataPort, uint32_t autoReconnectMs, const char16_t* interfaceType)
{
    AppSettings settings;
    settings.Load();
    // Acceptance is stored as a build number, so the current one is written here.
    settings.SetLicenseAcceptedBuild(GetBuildNumber());
    if (interfaceType)
        settings.SetInterfaceType(interfaceType);
    settings.SetAutoReconnect(autoReconnectMs);
    settings.SetString(u"OBDII", u"DataPort", E2eWide(dataPort));
    FleetDb db;
    ASSERT_EQ(db.Open(settings.GetDatabasePath(), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
    // Fills vehicleKey, which is stored below as the selected vehicle and which ExpectStoredLogs
    // later uses to find the logs.
    ASSERT_EQ(db.AddVehicle(vehicleKey, u"", 1, u"2009", u"Test", u"Runabout", u"1.6L"), FLEETDB_OK);
    db.Close();
    settings.SetLastSelectedVehicleKey(static_cast<int32_t>(vehicleKey));
    ASSERT_TRUE(settings.Save());
}

namespace {

// Run by sh inside the new namespace: $1 the folder to work in, then
// name=terminal pairs up to "--", then the program and its arguments. /dev
// becomes a copy (the real nodes bound into a fresh tmpfs) so that nodes
// can be added to it.
const char kSerialPortsScript[] = R"(set -e
root=$1; shift
mkdir -p "$root/class" "$root/realdev"
mount --rbind /dev "$root/realdev"
mount -t tmpfs -o mode=755 devices /dev
for entry in "$root"/realdev/*; do
  name=${entry##*/}
  if [ -L "$entry" ]; then cp -P "$entry" "/dev/$name"
  elif [ -d "$entry" ]; then mkdir "/dev/$name"; mount --rbind "$entry" "/dev/$name"
  else touch "/dev/$name"; mount --bind "$entry" "/dev/$name"
  fi
done
while [ "$1" != "--" ]; do
  name=${1%%=*}; terminal=${1#*=}; shift
  mkdir -p "$root/class/$name"; touch "$root/class/$name/device"
  touch "/dev/$name"; mount --bind "$terminal" "/dev/$name"
done
shift
mount --bind "$root/class" /sys/class/tty
exec "$@"
)";

}  // namespace

// unshare makes the user root inside a new user namespace, which is what permits the mounts.
// unshare replaces itself with the shell, and the shell replaces itself with the program, so the
// process started here ends up being the program itself.
void E2eTest::StartProgramWithSerialPorts(const std::vector<std::pair<std::string, std::string>>& ports,
                                          const std::vector<std::string>& args)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "drivalto-e2e-ports-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    m_PortsRoot = pattern;
    // After "-c" and the script, the word "sh" becomes $0 of the script; the folder is therefore
    // $1 and the port pairs follow it.
    std::vector<std::string> words = {"/usr/bin/unshare", "--map-root-user", "--mount", "/bin/sh", "-c",
                                      kSerialPortsScript, "sh", m_PortsRoot};
    for (const auto& [name, terminal] : ports)
        words.push_back(name + "=" + std::filesystem::canonical(terminal).string());
    words.push_back("--");
    words.insert(words.end(), {DRIVALTO_PROGRAM, "-nolumivo", "-nosplash", "-fullscreen"});
    words.insert(words.end(), args.begin(), args.end());
    ASSERT_TRUE(program.StartCommand(words));
    ASSERT_NE(program.WaitForMainWindow(20000), 0u) << program.GetStderr();
    FillScreen();
}

void E2eTest::StartProgram(const std::vector<std::string>& args)
{
    ASSERT_TRUE(program.Start(args));
    ASSERT_NE(program.WaitForMainWindow(20000), 0u) << program.GetStderr();
    FillScreen();
}

void E2eTest::FillScreen()
{
    // It covers the screen (once the toolkit's own sizing has settled).
    int x = -1, y = -1, width = 0, height = 0;
    // The result of the wait is not used: the variables keep what the last poll read, and the
    // checks below report it. The starting values of -1 and 0 make the checks fail if no rectangle
    // was ever read.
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

bool E2eTest::FindView(int* x, int* y, int* width, int* height)
{
    return E2eFindView(screen, program.GetMainWindow(), x, y, width, height);
}

namespace {

// How long a tap's effect may take to show on a busy machine.
const int kE2eShowMs = 20000;

// Where the main menu lays out its item (0 to 5) or extra button (6
// connect, 7 close) on a view of the size.
MenuListRect MainMenuRect(int entry, int width, int height)
{
    // Only the rectangles are wanted, so empty images and texts do. The sizes and the layout
    // numbers decide the result and have to agree with those of the program's main menu, or the
    // taps miss.
    MenuListView menu;
    for (uint32_t i = 0; i < 6; ++i)
        menu.AddItem(PGImage(), PGImage(), u"", i);
    menu.AddExtraButton(PGImage(), PGImage(), 100);
    menu.AddExtraButton(PGImage(), PGImage(), 101);
    menu.SetExtraButtonSize(96, 32);
    menu.SetSpreadExtraButtons(false);
    menu.SetLayout(6, width, height, 96, 96, 50, 50, 20, 32, 32, 96, 32);
    // The two added buttons are asked for by index 2 and 3: entry 6 gives button 2 (command 100)
    // and entry 7 gives button 3 (command 101).
    return entry < 6 ? menu.ItemRect(width, height, static_cast<uint32_t>(entry))
                     : menu.ButtonRect(width, height, entry - 6 + 2);
}

// Where the on-screen menu lays out its entry of count (text buttons of
// 3 : 1, no labels, no page buttons).
MenuListRect OnScreenMenuRect(int entry, int count, int width, int height)
{
    // The count goes into the layout, so callers must pass the number of entries the menu really
    // has; with another number the rectangles may lie elsewhere.
    MenuListView menu;
    menu.HideLabels();
    for (int i = 0; i < count; ++i)
        menu.AddItem(PGImage(), PGImage(), u"", static_cast<uint32_t>(i));
    menu.SetLayout(static_cast<uint32_t>(count), width, height, 30, 10, 3, 3, 0, 0, 0, 0, 0);
    return menu.ItemRect(width, height, static_cast<uint32_t>(entry));
}

}  // namespace

bool E2eTest::BusyBoxShown()
{
    return screen.FindWindow(program.GetPid(), "StatusDialog") != 0;
}

void E2eTest::TapMainWindow(int x, int y)
{
    // If the box is still there after the time limit the tap is sent all the same, and it is the
    // caller's next check that fails.
    E2eWaitFor([&] { return !BusyBoxShown(); }, kE2eShowMs);
    screen.Tap(x, y);
}

bool E2eTest::MainMenuShown()
{
    int x, y, width, height;
    if (!FindView(&x, &y, &width, &height))
        return false;
    // The power sign's red bar stands in the upper half of the close
    // button's middle.
    const MenuListRect rect = MainMenuRect(7, width, height);
    if (rect.IsEmpty())
        return false;
    // A strip 7 pixels wide around the middle of the button: for a button 96 wide it covers
    // columns 45 to 51. A single red pixel in it is enough.
    const E2eImage button = screen.Grab(x + rect.x + rect.width / 2 - 3, y + rect.y, 7, rect.height / 2);
    if (button.pixels.empty())
        return false;
    for (uint32_t pixel : button.pixels)
        if (E2eClassify(pixel) == E2E_RED)
            return true;
    return false;
}

bool E2eTest::OnScreenMenuShows(int count)
{
    int x, y, width, height;
    if (!FindView(&x, &y, &width, &height))
        return false;
    // Each entry is a grey button, light at its top, above its text.
    for (int entry = 0; entry < count; ++entry) {
        const MenuListRect rect = OnScreenMenuRect(entry, count, width, height);
        if (rect.IsEmpty())
            return false;
        // One pixel in the middle of the button's width, just below its upper edge: for a button
        // 60 high it lies 7 pixels down.
        const E2eImage top = screen.Grab(x + rect.x + rect.width / 2, y + rect.y + rect.height / 12 + 2, 1, 1);
        if (top.pixels.empty())
            return false;
        const uint32_t p = top.pixels[0];
        // Grey means that red and green, and green and blue, differ by at most 4; the range 150 to
        // 240 rules out white and dark areas. (200, 202, 199) passes, (255, 255, 255) does not.
        if (std::abs(E2eRed(p) - E2eGreen(p)) > 4 || std::abs(E2eGreen(p) - E2eBlue(p)) > 4 || E2eRed(p) < 150 ||
            E2eRed(p) > 240)
            return false;
    }
    return true;
}

void E2eTest::TapMainMenu(int entry)
{
    ASSERT_TRUE(E2eWaitFor([&] { return MainMenuShown(); }, kE2eShowMs)) << "no main menu";
    int x, y, width, height;
    ASSERT_TRUE(FindView(&x, &y, &width, &height));
    const MenuListRect rect = MainMenuRect(entry, width, height);
    ASSERT_FALSE(rect.IsEmpty()) << entry;
    TapMainWindow(x + rect.x + rect.width / 2, y + rect.y + rect.height / 2);
    // An item opens its view in place of the menu.
    if (entry < 6) {
        // Only items 0 to 5 are waited for. After entry 6 or 7 the caller has to check the effect
        // itself, as QuitFromDashboards does by waiting for the exit.
        ASSERT_TRUE(E2eWaitFor([&] { return !MainMenuShown(); }, kE2eShowMs)) << "the main menu stays";
    }
}

// Scans the picture line by line and counts the bands between white lines. With the lines white,
// dark, white, blue, white, the first band ends as row 0 without blue and the second ends as row 1
// with blue, so the answer is 1. Only the upper half of the view is read, so a selection further
// down gives -1.
int E2eTest::SettingsTreeSelection()
{
    int x, y, width, height;
    if (!FindView(&x, &y, &width, &height))
        return -1;
    // The tree's left part, below the dark title strip: its rows are bands
    // of text (dark) or of the selection (blue) between white lines.
    const E2eImage tree = screen.Grab(x + 10, y, 110, height / 2);
    if (tree.pixels.empty())
        return -1;
    auto isWhite = [](uint32_t p) { return E2eRed(p) >= 250 && E2eGreen(p) >= 250 && E2eBlue(p) >= 250; };
    auto isBlue = [](uint32_t p) {
        // Each channel may be off by 12: red 41 to 65, green 120 to 144, blue 216 to 240.
        return std::abs(E2eRed(p) - 53) <= 12 && std::abs(E2eGreen(p) - 132) <= 12 && std::abs(E2eBlue(p) - 228) <= 12;
    };
    int row = 0;
    bool started = false, inBand = false, bandBlue = false;
    for (int line = tree.y; line < tree.y + tree.height; ++line) {
        bool white = true, blue = false;
        for (int column = tree.x; column < tree.x + tree.width; ++column) {
            const uint32_t p = tree.At(column, line);
            white = white && isWhite(p);
            blue = blue || isBlue(p);
        }
        // Nothing counts before the first line that is white all the way across; otherwise the
        // title strip would be taken for row 0.
        if (!started) {
            started = white;
            continue;
        }
        if (!white) {
            inBand = true;
            bandBlue = bandBlue || blue;
        } else if (inBand) {
            // A band is judged only at the white line after it, so one cut off by the lower edge
            // of the picture is not reported. bandBlue needs no reset, because the scan goes on
            // only while it is false.
            if (bandBlue)
                return row;
            ++row;
            inBand = false;
        }
    }
    return -1;
}

void E2eTest::OpenSettingsPage(int page)
{
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(5));
    int selected = -1;
    // The condition also stores the row it saw, which is the starting point for the key presses
    // below.
    ASSERT_TRUE(E2eWaitFor([&] { return (selected = SettingsTreeSelection()) >= 0; }, kE2eShowMs))
        << "no settings tree";
    int x, y, width, height;
    ASSERT_TRUE(FindView(&x, &y, &width, &height));
    // A tap in the tree's empty part below its pages gives it the keys.
    TapMainWindow(x + 30, y + height * 3 / 4);
    // At most one of the two loops runs: from row 0 to page 4 it sends Down four times, and on the
    // right page already neither sends a key. Nothing is checked between the keys, only the final
    // row.
    for (int i = selected; i < page; ++i)
        screen.Key("Down");
    for (int i = selected; i > page; --i)
        screen.Key("Up");
    ASSERT_TRUE(E2eWaitFor([&] { return SettingsTreeSelection() == page; }, kE2eShowMs))
        << "the settings tree shows page " << SettingsTreeSelection() << ", not " << page;
}

// Returns 0 when no such window appears in time, which callers must check. A window that was found
// is returned even if the wait for the focus ran out.
unsigned long E2eTest::WaitForDialog(const std::string& title, int timeoutMs)
{
    unsigned long window = 0;
    E2eWaitFor([&] { return (window = screen.FindWindow(program.GetPid(), title)) != 0; }, timeoutMs);
    int x, y, w, h;
    if (window && screen.GetWindowRect(window, &x, &y, &w, &h)) {
        screen.MovePointer(x + w / 2, y + 4);
        // Keys typed before it has the focus would go elsewhere. Without a
        // window manager the focus stays with the main window, whose toolkit
        // hands the keys to the modal dialog that holds its grab.
        E2eWaitFor([&] { return screen.HasKeyboardFocus(window) || screen.HasKeyboardFocus(program.GetMainWindow()); },
                   kE2eShowMs);
    }
    return window;
}

void E2eTest::DismissAlert(const std::string& title, const std::string& screenshot, int timeoutMs)
{
    const unsigned long box = WaitForDialog(title, timeoutMs);
    ASSERT_NE(box, 0u) << "no \"" << title << "\" box";
    // Finding the window does not mean that its contents are drawn; the pause gives it time before
    // the picture is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Screenshot(screenshot);
    int bx, by, bw, bh;
    ASSERT_TRUE(screen.GetWindowRect(box, &bx, &by, &bw, &bh));
    // Taps the middle of the width, 12 pixels above the lower edge: for a box at (100, 200) that
    // is 300 wide and 120 high, the point (250, 308).
    EXPECT_TRUE(TapUntilGone(bx + bw / 2, by + bh - 12, title));
}

// Up to three taps, each given 2 seconds to take effect. The dialog is looked up by its title, so
// another window of the program with the same title would count as still open.
bool E2eTest::TapUntilGone(int x, int y, const std::string& title)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        screen.Tap(x, y);
        if (E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), title); }, 2000))
            return true;
    }
    return false;
}

// Compares whole lines exactly: "010C" counts neither "01 0C" nor "010C0D". PidRequests is the one
// that evens out spaces and case and splits combined requests.
int E2eTest::CountReceived(const std::string& command)
{
    int count = 0;
    for (const std::string& line : sim.GetTranscript())
        count += line == command;
    return count;
}

bool E2eTest::WaitForRpmRequests(int count, int timeoutMs)
{
    // A PID not asked for yet is missing from the map, and the index operator then gives 0.
    return E2eWaitFor([&] { return PidRequests()["0C"] >= count; }, timeoutMs);
}

// Spaces are dropped and letters made upper case before the PIDs are read in pairs of digits: "01
// 0c 0D" becomes "010C0D" and counts 0C and 0D once each.
std::map<std::string, int> E2eTest::PidRequests()
{
    std::map<std::string, int> count;
    for (const std::string& line : sim.GetTranscript()) {
        std::string compact;
        for (char c : line)
            if (c != ' ')
                compact += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (compact.size() < 4 || compact.compare(0, 2, "01") != 0)
            continue;
        // A single digit left over at the end is ignored, so "010C1" counts only 0C.
        for (size_t i = 2; i + 1 < compact.size(); i += 2)
            ++count[compact.substr(i, 2)];
    }
    return count;
}

E2eStatusBar E2eTest::StatusBar()
{
    // Reads the top 80 rows of the screen, not of the window, so it relies on the main window
    // covering the screen.
    return E2eFindStatusBar(screen.Grab(0, 0, screen.GetWidth(), 80));
}

E2eColour E2eTest::Led()
{
    E2eStatusBar bar = StatusBar();
    // Without a status bar in sight the answer is E2E_OTHER, so a wait for red or green simply
    // goes on polling. Waiting for E2E_OTHER itself would also succeed with no bar there.
    return bar.found ? E2eClassify(bar.led) : E2E_OTHER;
}

E2eColour E2eTest::Icon()
{
    E2eStatusBar bar = StatusBar();
    return bar.found ? E2eClassify(bar.icon) : E2E_OTHER;
}

bool E2eTest::WaitForLed(E2eColour colour, int timeoutMs)
{
    return E2eWaitFor([&] { return Led() == colour; }, timeoutMs);
}

bool E2eTest::WaitForIcon(E2eColour colour, int timeoutMs)
{
    return E2eWaitFor([&] { return Icon() == colour; }, timeoutMs);
}

bool E2eTest::DashboardsShown()
{
    int x, y, width, height;
    if (!FindView(&x, &y, &width, &height) || screen.FindOtherWindow(program.GetPid(), program.GetMainWindow()))
        return false;
    // The point is a fraction of the view so that it moves with its size: in a view of 1280 by 720
    // it is column 61, row 667.
    const E2eImage dot = screen.Grab(x + static_cast<int>(0.048 * width), y + static_cast<int>(0.927 * height), 1, 1);
    return !dot.pixels.empty() && E2eClassify(dot.pixels[0]) == E2E_RED;
}

void E2eTest::TapSkinSet(E2eViewPoint point)
{
    // A tap before the dashboards are drawn (the view still changing, a
    // busy box over it) would be lost.
    ASSERT_TRUE(E2eWaitFor([&] { return DashboardsShown(); }, kE2eShowMs)) << "no dashboards";
    ASSERT_TRUE(E2eTapView(screen, program.GetMainWindow(), point));
}

// TapMainWindow waits for a busy box to go, but nothing here waits for the dashboards, so the
// caller must already be on them.
void E2eTest::OpenOnScreenMenu(int count)
{
    int x, y, width, height;
    ASSERT_TRUE(FindView(&x, &y, &width, &height));
    TapMainWindow(x + width / 4, y + height / 12);
    ASSERT_TRUE(E2eWaitFor([&] { return OnScreenMenuShows(count); }, kE2eShowMs))
        << "no on-screen menu of " << count << " entries";
}

void E2eTest::TapOnScreenMenuEntry(int entry, int count)
{
    int x, y, width, height;
    ASSERT_TRUE(FindView(&x, &y, &width, &height));
    const MenuListRect rect = OnScreenMenuRect(entry, count, width, height);
    ASSERT_FALSE(rect.IsEmpty()) << entry;
    TapMainWindow(x + rect.x + rect.width / 2, y + rect.y + rect.height / 2);
}

void E2eTest::TapOnScreenMenu(int entry, int count)
{
    ASSERT_TRUE(E2eWaitFor([&] { return OnScreenMenuShows(count); }, kE2eShowMs))
        << "no on-screen menu of " << count << " entries";
    ASSERT_NO_FATAL_FAILURE(TapOnScreenMenuEntry(entry, count));
    // Every entry closes the menu.
    ASSERT_TRUE(E2eWaitFor([&] { return !OnScreenMenuShows(count); }, kE2eShowMs)) << "the on-screen menu stays";
}

void E2eTest::RecordOnDashboards()
{
    // The message reads the LED afresh after the wait has failed, so it may name a later colour
    // than the last one polled.
    ASSERT_TRUE(WaitForLed(E2E_GREEN, 30000)) << "LED " << E2eColourName(Led());
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(0));
    ASSERT_NO_FATAL_FAILURE(TapSkinSet(kE2eRecButton));
    ASSERT_TRUE(WaitForIcon(E2E_RED, 5000)) << "icon " << E2eColourName(Icon());
}

// apply runs on the ramp's own thread, so whatever it refers to must live until StopRamp returns.
// A running ramp has to be stopped before another is started, since assigning to a std::thread
// that is still joinable terminates the process.
void E2eTest::StartRamp(std::function<void(const E2eRampStep&)> apply)
{
    if (!apply)
        apply = [this](const E2eRampStep& at) {
            sim.ConfigureVehicle([&](ElmSimVehicle& v) {
                // PID $0C carries quarter revolutions in two bytes, the high one first: 800 rpm is
                // 3200, or 0x0C80, sent as 0C 80; 4700 rpm is 18800, or 0x4970, sent as 49 70.
                v.ecus.at(0).SetPid(0x0C, {static_cast<uint8_t>((at.rpm * 4) >> 8), static_cast<uint8_t>(at.rpm * 4)});
                // One byte holding km/h; the ramp's highest value, 117, fits.
                v.ecus.at(0).SetPid(0x0D, {static_cast<uint8_t>(at.speed)});
            });
        };
    // Set before the thread starts, or its loop could see false and end without a single step.
    m_Ramping = true;
    m_Ramp = std::thread([this, apply] {
        for (int step = 0; m_Ramping; ++step) {
            apply(E2eRampAt(step));
            // The pause comes on top of the time apply takes, so the seconds handed to apply are
            // nominal and can lag behind the clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

// After the join apply no longer runs, so the test may change the simulator undisturbed. Calling
// it without a ramp, or twice, does nothing more.
void E2eTest::StopRamp()
{
    m_Ramping = false;
    if (m_Ramp.joinable())
        m_Ramp.join();
}

bool E2eTest::DashboardMoves(int timeoutMs)
{
    // Starts just below the 80 rows that StatusBar reads, so a changing LED or icon does not count
    // as movement. Later pictures are each compared with the first, and one differing pixel is
    // enough.
    int top = 80, height = screen.GetHeight() - top;
    E2eImage first = screen.Grab(0, top, screen.GetWidth(), height);
    return E2eWaitFor([&] { return screen.Grab(0, top, screen.GetWidth(), height).pixels != first.pixels; },
                      timeoutMs);
}

void E2eTest::Screenshot(const std::string& name)
{
    EXPECT_TRUE(screen.GrabAll().SavePng(E2eScreenshotPath(name)));
}

void E2eTest::KeyAndWait(const char* keysymName, bool alt, int waitMs)
{
    screen.Key(keysymName, alt);
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
}

// status is a wait status as waitpid gives it, not an exit code; an end by signal fails the first
// check.
void E2eTest::ExpectCleanExit(int status)
{
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string errors = program.GetStderr();
    // The first letters are left off so that both "Error" and "error", and both "Sanitizer" and
    // "sanitizer", are found.
    for (const char* bad : {"rror", "ERROR", "anitizer", "runtime error", "Gtk-CRITICAL", "GLib-CRITICAL"})
        EXPECT_EQ(errors.find(bad), std::string::npos) << bad << " in:\n" << errors;
    AppSettings settings;
    ASSERT_TRUE(settings.Load());
    EXPECT_FALSE(settings.GetAnalyticsString().IsEmpty()) << "the exit's save did not happen";
    FleetDb db;
    ASSERT_EQ(db.Open(settings.GetDatabasePath(), FLEETDB_OPEN_READ_ONLY), FLEETDB_OK);
    db.Close();
    // SQLite answers a sound database with the single row "ok", to which IntegrityCheck adds its
    // semicolon.
    EXPECT_EQ(IntegrityCheck(settings.GetDatabasePath()), "ok;");
    // Its files are where the XDG folders put them, and nothing else is
    // left in the home (the test's own: the toolkit settings, the program's
    // output and what the scenario put there).
    std::string config = home.GetPath() + "/.config/", data = home.GetPath() + "/.local/share/";
    EXPECT_EQ(E2eUtf8(settings.GetDatabasePath()), data + "drivalto/kvx_fleetdb.vdb");
    EXPECT_TRUE(std::filesystem::exists(config + "drivalto/drivalto.cfg"));
    std::vector<std::string> allowed = {config + "drivalto/drivalto.cfg",     config + "drivalto/drivalto.cfg.lock",
                                        data + "drivalto/kvx_fleetdb.vdb",    data + "drivalto/drivalto.zphs",
                                        config + "gtk-3.0/settings.ini",      home.GetPath() + "/stdout.txt",
                                        home.GetPath() + "/stderr.txt"};
    allowed.insert(allowed.end(), ownFiles.begin(), ownFiles.end());
    // The media framework's plug-in registry, which Lumivo's player caches
    // where the XDG folders say.
    const std::string mediaCache = home.GetPath() + "/.cache/gstreamer-1.0/";
    for (auto& entry : std::filesystem::recursive_directory_iterator(home.GetPath())) {
        // Folders are passed over, and so are links to terminals, because the test follows a link
        // to what it points to.
        if (!entry.is_regular_file())
            continue;
        std::string path = entry.path().string();
        if (path.rfind(mediaCache, 0) == 0)
            continue;
        // The list names whole paths, so an SQLite journal left beside the database, for instance,
        // is reported.
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), path), allowed.end()) << "left behind: " << path;
    }
}

std::string E2eTest::IntegrityCheck(const PString& path)
{
    // An exception becomes the returned text, so the caller's comparison fails and shows the
    // reason instead of the test being aborted.
    try {
        PSqlDatabase db;
        db.Open(path, SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AUTO, FleetDb::GetPassword());
        PSqlResultSet rows = db.ExecQuery(u"PRAGMA integrity_check");
        std::string answer;
        // A damaged database can give several rows, one for each problem; all of them end up in
        // the answer.
        while (rows.NextRow())
            answer += E2eUtf8(rows.GetFieldValue(0)) + ";";
        return answer;
    } catch (const PSqlException& e) {
        return "failed: " + E2eUtf8(e.GetText());
    }
}

void E2eTest::QuitFromDashboards(int mainMenuEntry, int count)
{
    ASSERT_NO_FATAL_FAILURE(OpenOnScreenMenu(count));
    ASSERT_NO_FATAL_FAILURE(TapOnScreenMenu(mainMenuEntry, count));
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(7));
    ASSERT_NO_FATAL_FAILURE(ExpectCleanExit(program.WaitForExit(30000)));
}

void E2eTest::OpenVehicleDatabase(FleetDb& db)
{
    AppSettings settings;
    settings.Load();
    ASSERT_EQ(db.Open(settings.GetDatabasePath(), FLEETDB_OPEN_READ_ONLY), FLEETDB_OK);
}

void E2eTest::ExpectStoredLogs(FleetDb& db, uint32_t count, const std::function<void(LogFileBase&)>& look)
{
    PArrayUint32 keys;
    ASSERT_EQ(db.GetVehicleLogFileKeys(vehicleKey, keys), FLEETDB_OK);
    ASSERT_EQ(keys.GetCount(), count);
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        PFile* file = nullptr;
        ASSERT_EQ(db.GetLogFileData(keys[i], file), FLEETDB_OK);
        // The PFile that GetLogFileData hands out is owned from here on. It is declared before log
        // and so outlives it.
        std::unique_ptr<PFile> owned(file);
        LogFileVersion4 log;
        ASSERT_EQ(log.Load(file, nullptr, nullptr, nullptr), 0u);
        // The log exists only for this pass of the loop, so look must not keep a reference to it.
        ASSERT_NO_FATAL_FAILURE(look(log));
    }
}
