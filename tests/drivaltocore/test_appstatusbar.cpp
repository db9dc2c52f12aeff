#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>

#include "core/appcontroller.h"
#include "coretesthelpers.h"
#include "pgraphics/canvas.h"

namespace {

// A core whose connection and logging state the test sets; the status
// stack is the real one.
class StatusCore : public AppCore {
public:
    uint32_t loggingState = APP_LOGGING_STOPPED;
    uint32_t GetLoggingState() override { return loggingState; }
};

class StatusController : public AppController {
public:
    StatusCore core;
    AppCore& GetCore() override { return core; }
};

class AppStatusBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.GetSettings().CreateDocument(u"global_config_settings");
        controller.SetStatusBarClock([this] { return now; });
        // The bar's clock text follows the same time, so no minute turns
        // over unless the test moves it.
        controller.GetStatusBar().SetClock([this] { return now; });
        now = 1000000;
    }
    PWStatusBarItemLed* Led() { return static_cast<PWStatusBarItemLed*>(controller.GetStatusBar().GetLed(0)); }
    PWStatusBarItemIndicatorIcon* Icon()
    {
        return static_cast<PWStatusBarItemIndicatorIcon*>(controller.GetStatusBar().GetIcon(0));
    }

    uint64_t now = 0;
    StatusController controller;
};

TEST_F(AppStatusBar, OneSteadyRedLedAndTheStopIcon)
{
    PWStatusBar& bar = controller.GetStatusBar();
    ASSERT_EQ(bar.GetLedCount(), 1u);
    ASSERT_EQ(bar.GetIconCount(), 1u);
    EXPECT_EQ(Led()->GetColor(), PGColor(255, 0, 0, 255));
    EXPECT_EQ(Icon()->GetKind(), PWICON_STOP);
    // A transition of 0: the colour holds at every moment of any cycle.
    for (uint64_t t : {0ull, 400ull, 750ull, 1250ull}) {
        Led()->SetClock([t] { return t; });
        Led()->UpdateColor();
        EXPECT_EQ(Led()->GetCurrentColor(), PGColor(255, 0, 0, 255)) << t;
    }
}

TEST_F(AppStatusBar, LedAndIconFollowTheCore)
{
    struct {
        bool connected;
        uint32_t state;
        PGColor led;
        uint32_t icon;
    } cases[] = {
        {false, APP_LOGGING_STOPPED, PGColor(255, 0, 0, 255), PWICON_STOP},
        {true, APP_LOGGING_MONITORING, PGColor(0, 255, 0, 255), PWICON_STOP},
        {true, APP_LOGGING_RECORDING, PGColor(0, 255, 0, 255), PWICON_RECORD},
        {false, APP_LOGGING_PLAYBACK, PGColor(255, 0, 0, 255), PWICON_PLAY},
        {true, 7, PGColor(0, 255, 0, 255), PWICON_STOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        controller.core.SetConnected(c.connected);
        controller.core.loggingState = c.state;
        controller.UpdateStatusBar(true);
        EXPECT_EQ(Led()->GetColor(), c.led);
        EXPECT_EQ(Icon()->GetKind(), c.icon);
    }
}

TEST_F(AppStatusBar, TextAtOnceOtherwiseEveryTwoSeconds)
{
    controller.UpdateStatusBar(true);
    EXPECT_TRUE(controller.GetStatusBar().GetText().IsEmpty());  // "Ready" with an empty stack

    // A new text goes to the bar at once.
    controller.core.PushStatusText(u"Opening OBD-II Connection...");
    now += 10;
    controller.UpdateStatusBar(false);
    EXPECT_EQ(Utf8(controller.GetStatusBar().GetText()), "Opening OBD-II Connection...");

    // With the text unchanged nothing else is looked at before 2001 ms.
    controller.core.SetConnected(true);
    controller.core.loggingState = APP_LOGGING_RECORDING;
    now += 2000;
    controller.UpdateStatusBar(false);
    EXPECT_EQ(Led()->GetColor(), PGColor(255, 0, 0, 255));
    EXPECT_EQ(Icon()->GetKind(), PWICON_STOP);
    now += 1;
    controller.UpdateStatusBar(false);
    EXPECT_EQ(Led()->GetColor(), PGColor(0, 255, 0, 255));
    EXPECT_EQ(Icon()->GetKind(), PWICON_RECORD);

    // Forced: at once.
    controller.core.loggingState = APP_LOGGING_PLAYBACK;
    controller.UpdateStatusBar(true);
    EXPECT_EQ(Icon()->GetKind(), PWICON_PLAY);

    // The stack emptied: the bar goes back to its clock at once.
    controller.core.PopStatusText(u"Opening OBD-II Connection...");
    controller.UpdateStatusBar(false);
    EXPECT_TRUE(controller.GetStatusBar().GetText().IsEmpty());
}

TEST_F(AppStatusBar, ThicknessFollowsTheArea)
{
    struct {
        int w, h;
        uint32_t thickness;
    } cases[] = {
        {1920, 1080, 38}, {1080, 1920, 38}, {800, 480, 16}, {849, 100, 16}, {850, 100, 17}, {100, 40, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        pgtest::Canvas canvas(c.w, c.h);
        controller.RenderStatusBar(canvas.cr(), c.w, c.h);
        EXPECT_EQ(controller.GetStatusBar().GetThickness(), c.thickness);
        EXPECT_EQ(controller.GetStatusBar().GetCachedHeight(), static_cast<int>(c.thickness));
    }
}

TEST_F(AppStatusBar, SwitchedOffBarShowsOnlyWithAText)
{
    controller.GetSettings().SetShowStatusBar(false);
    pgtest::Canvas canvas(800, 480);
    controller.RenderStatusBar(canvas.cr(), 800, 480);
    EXPECT_EQ(canvas.At(400, 0), 0u);  // nothing drawn

    controller.core.PushStatusText(u"Reading trouble codes...");
    controller.UpdateStatusBar(false);
    controller.RenderStatusBar(canvas.cr(), 800, 480);
    EXPECT_EQ(canvas.At(400, 0), 0xff808080u);  // the bar's border

    controller.GetSettings().SetShowStatusBar(true);
    controller.core.PopStatusText(u"Reading trouble codes...");
    controller.UpdateStatusBar(false);
    pgtest::Canvas clock(800, 480);
    controller.RenderStatusBar(clock.cr(), 800, 480);
    EXPECT_EQ(clock.At(400, 0), 0xff808080u);
}

TEST_F(AppStatusBar, RepaintOnlyWhenTheBarChanged)
{
    pgtest::Canvas canvas(800, 480);
    controller.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(canvas.At(400, 0), 0xff808080u);  // drawn over the view
    EXPECT_FALSE(controller.NeedsRedraw());

    controller.core.PushStatusText(u"Connecting...");
    controller.OnUiIdle();
    EXPECT_TRUE(controller.NeedsRedraw());
    controller.Render(canvas.cr(), 800, 480);
    EXPECT_FALSE(controller.NeedsRedraw());

    controller.core.SetConnected(true);
    now += 2001;
    controller.OnUiIdle();
    EXPECT_TRUE(controller.NeedsRedraw());  // the LED turned green
    controller.Render(canvas.cr(), 800, 480);

    // Switched off: a text still repaints, and its going away repaints once
    // more to wipe the bar; after that the hidden bar asks for nothing.
    controller.GetSettings().SetShowStatusBar(false);
    controller.core.PushStatusText(u"Reading...");
    controller.OnUiIdle();
    EXPECT_TRUE(controller.NeedsRedraw());
    controller.Render(canvas.cr(), 800, 480);
    EXPECT_FALSE(controller.NeedsRedraw());
    controller.core.PopStatusText(u"Reading...");
    controller.core.PopStatusText(u"Connecting...");
    controller.OnUiIdle();
    EXPECT_TRUE(controller.NeedsRedraw());
    pgtest::Canvas fresh(800, 480);
    controller.Render(fresh.cr(), 800, 480);
    EXPECT_NE(fresh.At(400, 0), 0xff808080u);
    EXPECT_FALSE(controller.NeedsRedraw());
    now += 60000;  // a new minute dirties the hidden bar's clock
    controller.OnUiIdle();
    EXPECT_TRUE(controller.GetStatusBar().IsDirty());
    EXPECT_FALSE(controller.NeedsRedraw());
}

}  // namespace
