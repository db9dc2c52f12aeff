#include <gtest/gtest.h>

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "core/appcontroller.h"
#include "core/onscreenmenu.h"
#include "coretesthelpers.h"
#include "logfile/logfilebase.h"
#include "pgraphics/canvas.h"

namespace {

// A core in the logging state of the test's choosing that records the state
// changes asked of it and keeps the data logging where it is.
class MenuCore : public AppCore {
public:
    uint32_t state = APP_LOGGING_MONITORING;
    std::vector<std::string> calls;
    std::function<void()> onStateRead;
    // Runs after the state has been read.
    uint32_t GetLoggingState() override
    {
        uint32_t read = state;
        if (onStateRead)
            onStateRead();
        return read;
    }
    void LoggingSetState(uint32_t to) override { calls.push_back("state " + std::to_string(to)); }
    void RestartDataLogging(bool) override {}
    void AddRecordedFrame()
    {
        GetDataLog().BeginFrame(1000);
        GetDataLog().AppendCurrentFrame();
    }
};

class MenuController : public AppController {
public:
    MenuCore core;
    AppCore& GetCore() override { return core; }
};

std::string Texts(const std::vector<OnScreenMenuEntry>& entries)
{
    std::string out;
    for (const OnScreenMenuEntry& entry : entries)
        out += (out.empty() ? "" : "|") + Utf8(entry.text) + "=" + std::to_string(entry.code);
    return out;
}

TEST(OnScreenMenu, EntriesByLoggingStateAndView)
{
    struct Case {
        uint32_t state;
        bool frames;
        uint32_t view;
        const char* entries;
    } cases[] = {
        {APP_LOGGING_MONITORING, false, APP_VIEW_DASHBOARDS,
         "Start Data Logging=1|Log File Management=5|Main Menu=6|Cancel=8"},
        {APP_LOGGING_MONITORING, true, APP_VIEW_DASHBOARDS,
         "Start Data Logging=1|Replay Data Log=3|Log File Management=5|Main Menu=6|Cancel=8"},
        {APP_LOGGING_STOPPED, true, APP_VIEW_SKID_PAD, "Reset Skid Pad=9|Main Menu=6|Cancel=8"},
        {APP_LOGGING_RECORDING, true, APP_VIEW_RACE_TRACK,
         "Stop Data Logging=2|Log File Management=5|Reset Race Track=10|Main Menu=6|Cancel=8"},
        {APP_LOGGING_PLAYBACK, true, APP_VIEW_INCLINOMETER,
         "Stop Data Playback=4|Log File Management=5|Toggle View=7|Main Menu=6|Cancel=8"},
        {APP_LOGGING_MONITORING, false, APP_VIEW_DATA_LOGGING,
         "Start Data Logging=1|Log File Management=5|Main Menu=6|Cancel=8"},
        {APP_LOGGING_STOPPED, false, APP_VIEW_CONSOLE, "Main Menu=6|Cancel=8"},
        {7, false, APP_VIEW_DASHBOARDS, "Main Menu=6|Cancel=8"},  // an unknown state offers no logging
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(OnScreenMenu::CollectEntries(c.state, c.frames, c.view)), c.entries)
            << c.state << " " << c.frames << " " << c.view;
}

// Drawn over the view: a see-through black page with one text button per
// entry (pressed buttons look different), built once per view and size and
// again after Reset.
TEST(OnScreenMenu, BuildsItsButtonsOverTheView)
{
    MenuController controller;
    controller.SetView(APP_VIEW_DASHBOARDS);
    controller.core.AddRecordedFrame();
    OnScreenMenu& menu = controller.GetOnScreenMenu();
    EXPECT_TRUE(menu.NeedsRedraw());  // nothing built yet
    pgtest::Canvas canvas(800, 480);
    cairo_set_source_rgb(canvas.cr(), 1, 1, 1);
    cairo_paint(canvas.cr());
    menu.Render(canvas.cr(), 800, 480);
    MenuListView& list = menu.GetList();
    ASSERT_EQ(list.GetItemCount(), 5u);
    EXPECT_EQ(Utf8(list.GetItemLabel(1)), "Replay Data Log");
    EXPECT_FALSE(list.GetShowLabels());
    EXPECT_TRUE(menu.IsBuiltFor(APP_VIEW_DASHBOARDS, 800, 480));
    EXPECT_FALSE(menu.NeedsRedraw());
    // The view shows through half dimmed where there is no button.
    EXPECT_EQ(canvas.At(0, 479), 0xFF7F7F7Fu);
    // A button is drawn where its item is, and differs when pressed.
    MenuListRect cancel = list.ItemRect(800, 480, 4);
    ASSERT_FALSE(cancel.IsEmpty());
    EXPECT_GT(cancel.width, 30);
    int x = cancel.x + cancel.width / 4, y = cancel.y + cancel.height / 2;
    uint32_t normal = canvas.At(x, y);
    EXPECT_NE(normal, 0xFF7F7F7Fu);
    menu.OnPointerDown(800, 480, x, y);
    EXPECT_TRUE(menu.NeedsRedraw());
    pgtest::Canvas pressed(800, 480);
    menu.Render(pressed.cr(), 800, 480);
    EXPECT_NE(pressed.At(x, y), normal);
    menu.CancelPointer();

    // Same view and size: kept; another size, another view or a reset
    // builds again.
    list.AddItem(PGImage(), PGImage(), u"marker", 99);
    menu.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(list.GetItemCount(), 6u);
    menu.Render(canvas.cr(), 1920, 1080);
    EXPECT_EQ(list.GetItemCount(), 5u);
    EXPECT_TRUE(menu.IsBuiltFor(APP_VIEW_DASHBOARDS, 1920, 1080));
    controller.core.state = APP_LOGGING_RECORDING;
    menu.Reset();
    EXPECT_TRUE(menu.NeedsRedraw());
    menu.Render(canvas.cr(), 1920, 1080);
    EXPECT_EQ(Utf8(list.GetItemLabel(0)), "Stop Data Logging");
    controller.SetView(APP_VIEW_SKID_PAD);
    menu.Render(canvas.cr(), 1920, 1080);
    EXPECT_EQ(Utf8(list.GetItemLabel(2)), "Reset Skid Pad");
}

// The core resets the menu from its own thread when the logging state
// changes; a reset that lands while the entries are being built (here: as
// the build reads the state) must not be lost.
TEST(OnScreenMenu, AResetDuringTheBuildBuildsAgain)
{
    MenuController controller;
    OnScreenMenu& menu = controller.GetOnScreenMenu();
    controller.core.onStateRead = [&] {
        controller.core.onStateRead = nullptr;
        controller.core.state = APP_LOGGING_RECORDING;
        menu.Reset();
    };
    pgtest::Canvas canvas(800, 480);
    menu.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(Utf8(menu.GetList().GetItemLabel(0)), "Start Data Logging");  // built from the old state
    EXPECT_TRUE(menu.NeedsRedraw());
    EXPECT_FALSE(menu.IsBuiltFor(APP_VIEW_MAIN_MENU, 800, 480));
    menu.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(Utf8(menu.GetList().GetItemLabel(0)), "Stop Data Logging");
    EXPECT_TRUE(menu.IsBuiltFor(APP_VIEW_MAIN_MENU, 800, 480));
}

// Taps through the controller while the menu is shown: what each entry does
// and that the menu closes; a release off every entry, or on another entry
// than the pressed one, chooses nothing and leaves the menu open.
TEST(OnScreenMenu, ChoosingAnEntry)
{
    struct Case {
        uint32_t view;
        uint32_t state;
        const char* entry;
        const char* effect;
        uint32_t viewAfter;
    } cases[] = {
        {APP_VIEW_DASHBOARDS, APP_LOGGING_MONITORING, "Start Data Logging", "state 2", APP_VIEW_DASHBOARDS},
        {APP_VIEW_DASHBOARDS, APP_LOGGING_RECORDING, "Stop Data Logging", "state 1", APP_VIEW_DASHBOARDS},
        {APP_VIEW_DASHBOARDS, APP_LOGGING_PLAYBACK, "Stop Data Playback", "state 1", APP_VIEW_DASHBOARDS},
        {APP_VIEW_DATA_LOGGING, APP_LOGGING_MONITORING, "Replay Data Log", "state 3", APP_VIEW_DATA_LOGGING},
        {APP_VIEW_DASHBOARDS, APP_LOGGING_MONITORING, "Log File Management", "log files", APP_VIEW_DASHBOARDS},
        {APP_VIEW_DASHBOARDS, APP_LOGGING_MONITORING, "Main Menu", "", APP_VIEW_MAIN_MENU},
        {APP_VIEW_DASHBOARDS, APP_LOGGING_MONITORING, "Cancel", "", APP_VIEW_DASHBOARDS},
        {APP_VIEW_INCLINOMETER, APP_LOGGING_STOPPED, "Toggle View", "mode 1", APP_VIEW_INCLINOMETER},
        {APP_VIEW_RACE_TRACK, APP_LOGGING_STOPPED, "Reset Race Track", "race track reset", APP_VIEW_RACE_TRACK},
        {APP_VIEW_SKID_PAD, APP_LOGGING_STOPPED, "Reset Skid Pad", "skid pad reset", APP_VIEW_SKID_PAD},
    };
    for (const Case& c : cases) {
        MenuController controller;
        controller.core.AddRecordedFrame();
        controller.core.state = c.state;
        std::vector<std::string> effects;
        controller.GetWindowHooks().ShowLogFileManager = [&effects] { effects.push_back("log files"); };
        controller.GetSkidPadView().AddSample(0.5, 0.5, 1);
        GpsFix fix;
        fix.valid = true;
        fix.horizontalAccuracy = 3;
        controller.GetRaceTrackView().AddFix(fix);
        controller.SetView(c.view);
        controller.ShowOnScreenMenu();
        pgtest::Canvas canvas(800, 480);
        controller.Render(canvas.cr(), 800, 480);
        MenuListView& list = controller.GetOnScreenMenu().GetList();
        int32_t index = -1;
        for (uint32_t i = 0; i < list.GetItemCount(); ++i)
            if (Utf8(list.GetItemLabel(i)) == c.entry)
                index = static_cast<int32_t>(i);
        ASSERT_GE(index, 0) << c.entry;
        MenuListRect item = list.ItemRect(800, 480, static_cast<uint32_t>(index));
        MenuListRect other = list.ItemRect(800, 480, index == 0 ? 1 : 0);
        int x = item.x + item.width / 2, y = item.y + item.height / 2;

        controller.OnPointerDown(800, 480, 1, 479);  // off every entry
        controller.OnPointerUp(800, 480, 1, 479);
        controller.OnPointerDown(800, 480, x, y);  // pressed here, released on another
        controller.OnPointerUp(800, 480, other.x + 2, other.y + 2);
        EXPECT_TRUE(controller.IsOnScreenMenuShown()) << c.entry;
        EXPECT_TRUE(controller.core.calls.empty()) << c.entry;

        controller.OnPointerDown(800, 480, x, y);
        controller.OnPointerUp(800, 480, x, y);
        for (const std::string& call : controller.core.calls)
            effects.push_back(call);
        if (controller.GetInclinometerView().GetMode() != 0)
            effects.push_back("mode " + std::to_string(controller.GetInclinometerView().GetMode()));
        if (!controller.GetRaceTrackView().IsTracking())
            effects.push_back("race track reset");
        if (controller.GetSkidPadView().GetSampleTime() == 0)
            effects.push_back("skid pad reset");
        std::string effect;
        for (const std::string& e : effects)
            effect += (effect.empty() ? "" : ";") + e;
        EXPECT_EQ(effect, c.effect) << c.entry;
        EXPECT_FALSE(controller.IsOnScreenMenuShown()) << c.entry;
        EXPECT_EQ(controller.GetCurrentView(), c.viewAfter) << c.entry;
        EXPECT_FALSE(list.IsItemChosen()) << c.entry;
    }
}

// Without the log-file manager's hook the entry does nothing but close the
// menu; the orientation reset no page offers still runs as a command.
TEST(OnScreenMenu, CommandsWithoutAPage)
{
    MenuController controller;
    controller.SetView(APP_VIEW_DASHBOARDS);
    controller.ShowOnScreenMenu();
    controller.GetOnScreenMenu().ExecuteCommand(ONSCREENMENU_LOG_FILE_MANAGEMENT);
    EXPECT_FALSE(controller.IsOnScreenMenuShown());
    EXPECT_EQ(controller.GetCurrentView(), APP_VIEW_DASHBOARDS);

    controller.GetOrientation().stamp = 5;
    controller.ShowOnScreenMenu();
    controller.GetOnScreenMenu().ExecuteCommand(ONSCREENMENU_RESET_ORIENTATION);
    EXPECT_EQ(controller.GetOrientation().stamp, 0u);
    EXPECT_FALSE(controller.IsOnScreenMenuShown());
    // A press and release with nothing chosen is not a command.
    controller.ShowOnScreenMenu();
    controller.GetOnScreenMenu().ExecuteChoice();
    EXPECT_TRUE(controller.IsOnScreenMenuShown());
}

}  // namespace
