// The skin set the program carries, loaded the way the program loads it
// (no file in the home folder) and driven by the demo drive.

#include <gtest/gtest.h>

#include <cairo.h>

#include <set>
#include <string>
#include <vector>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/skinsetobject.h"
#include "core/skinsetscreen.h"
#include "coretesthelpers.h"
#include "pgraphics/canvas.h"
#include "zephra/zephboard.h"
#include "zephra/zephlibrary.h"
#include "zephra/zephclock.h"

namespace {

uint64_t g_LocalMs = 0;
uint64_t g_MonotonicMs = 0;
uint64_t LocalClock() { return g_LocalMs; }
uint64_t MonotonicClock() { return g_MonotonicMs; }

// A wall-clock time whose demo phase is t (ms into the 11.6 s cycle).
uint64_t DemoTime(double t) { return 1000ull * 11600ull + static_cast<uint64_t>(t); }

class DefaultSkinSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAppController(&controller);
        controller.GetSettings().CreateDocument(u"global_config_settings");
        controller.GetCore().SetClocks(LocalClock, MonotonicClock);
        controller.GetCore().RegisterValueCallbacks();
        ZephSetLocalClock(LocalClock);
        ZephSetMonotonicClock(MonotonicClock);
        g_LocalMs = DemoTime(1400);
        g_MonotonicMs = 100000;
        ASSERT_NO_FATAL_FAILURE(Reload());
    }
    void TearDown() override
    {
        set().Unload();
        ZephSetLocalClock(nullptr);
        ZephSetMonotonicClock(nullptr);
        SetAppController(nullptr);
    }
    SkinSet& set() { return controller.GetSkinSet(); }

    void Reload()
    {
        set().Unload();
        ASSERT_TRUE(controller.LoadSkinSet());
    }
    std::string Current() { return set().GetCurrentScreen() ? Utf8(set().GetCurrentScreen()->GetScreenId()) : ""; }
    // One demo frame at phase t, the values refreshed long enough after the
    // last ones for the smoothing to have caught up, and a paint. A paint
    // before ends a switch's transition, during which values stand still.
    void ShowDemoAt(double t, pgtest::Canvas& canvas, int width, int height)
    {
        set().Render(canvas.cr(), width, height);
        g_LocalMs = DemoTime(t);
        controller.GetCore().GenerateDemoFrame();
        for (int i = 0; i < 3; ++i) {
            g_MonotonicMs += 2000;
            set().RefreshValues();
        }
        set().Render(canvas.cr(), width, height);
        cairo_surface_flush(canvas.surface());
    }
    // Whether the rows of the left half (the engine-speed dial or the gear
    // panel, away from the clock) are the same in both pictures.
    static bool SameLeftHalf(pgtest::Canvas& a, pgtest::Canvas& b, int width, int height)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width / 2; ++x)
                if (a.At(x, y) != b.At(x, y))
                    return false;
        return true;
    }

    TempHome home;
    AppController controller;
};

TEST_F(DefaultSkinSet, LoadsWithoutMessagesAndDrawsAtBothScreenShapes)
{
    EXPECT_TRUE(set().IsLoaded());
    EXPECT_FALSE(set().HasErrorMessages()) << Utf8(set().GetLastErrorMessage());
    ASSERT_EQ(set().GetScreenCount(), 2u);
    EXPECT_EQ(Utf8(set().GetScreen(0)->GetScreenId()), "Gauges");
    EXPECT_EQ(Utf8(set().GetScreen(1)->GetScreenId()), "Digital");
    EXPECT_EQ(Current(), "Gauges");
    EXPECT_TRUE(set().HasForeground());
    EXPECT_FALSE(set().HasBackground());
    EXPECT_FALSE(set().GetShortDescription().IsEmpty());
    // Every object of every screen names an object its dashboard has.
    std::vector<SkinSetScreen*> screens{set().GetForeground(), set().GetScreen(0), set().GetScreen(1)};
    for (SkinSetScreen* screen : screens)
        for (uint32_t i = 0; i < screen->GetObjectCount(); ++i)
            EXPECT_TRUE(ZephHasObject(screen->GetDashboard(), screen->GetObject(i)->GetObjectId()))
                << Utf8(screen->GetScreenId()) << " " << Utf8(screen->GetObject(i)->GetObjectId());
    // Drawing (with the prerendering of both screens) adds no message.
    for (auto [width, height] : {std::pair{800, 480}, std::pair{1920, 1080}}) {
        pgtest::Canvas canvas(width, height);
        ShowDemoAt(5000, canvas, width, height);
        EXPECT_FALSE(set().HasErrorMessages()) << Utf8(set().GetLastErrorMessage());
        EXPECT_EQ(set().GetRenderMode(), 1u);
    }
}

TEST_F(DefaultSkinSet, NeedsOnlyDemoParametersAndInternalNames)
{
    g_LocalMs = DemoTime(5000);
    controller.GetCore().GenerateDemoFrame();
    std::set<std::string> all;
    for (uint32_t i = 0; i < set().GetScreenCount(); ++i) {
        set().SwitchToScreen(set().GetScreen(i), u"None");
        PArrayString names;
        set().GetNeededValueNames(names);
        for (uint32_t k = 0; k < names.GetCount(); ++k)
            all.insert(Utf8(names[k]));
    }
    for (const std::string& name : all) {
        PidValueRecord record;
        bool internal = name.rfind("INTERNAL.", 0) == 0;
        EXPECT_TRUE(internal || controller.GetCore().GetDataLog().GetCurrentFrameValue(Utf8ToWideString(name.c_str()), record))
            << name << " is not written by the demo drive";
    }
    for (const char* shown : {"SAE.RPM", "SAE.VSS", "SAE.ECT", "SAE.IAT", "SAE.TP", "CALC.GEAR.CURRENT",
                              "CALC.BOOST_PRESSURE", "CALC.FC.IFC", "INTERNAL.BRIGHTNESS"})
        EXPECT_EQ(all.count(shown), 1u) << shown;
}

TEST_F(DefaultSkinSet, TwoDemoTimesGiveDifferentPictures)
{
    // Each screen at idle and at full throttle in fourth gear; the same time
    // twice gives the same picture, and the left half holds no clock, so the
    // difference is the values'.
    const int width = 800, height = 480;
    for (uint32_t i = 0; i < set().GetScreenCount(); ++i) {
        set().SwitchToScreen(set().GetScreen(i), u"None");
        pgtest::Canvas idle(width, height), again(width, height), fast(width, height);
        ShowDemoAt(1500, idle, width, height);
        ShowDemoAt(1500, again, width, height);
        ShowDemoAt(11000, fast, width, height);
        EXPECT_TRUE(SameLeftHalf(idle, again, width, height)) << i;
        EXPECT_FALSE(SameLeftHalf(idle, fast, width, height)) << i;
    }
}

TEST_F(DefaultSkinSet, ControlBarAndHotKeys)
{
    struct Case {
        const char* key;
        std::string screen;
        std::vector<std::pair<uint32_t, std::string>> notices;
    };
    // Every switch restarts logging (code 1); the logging buttons ask for a
    // state (2), the trip reset clears the "Trip" values (7).
    const Case cases[] = {
        {"Right", "Digital", {{1, "0"}}},
        {"Left", "Digital", {{1, "0"}}},
        {"2", "Digital", {{1, "0"}}},
        {"1", "Gauges", {}},  // the digital screen's key
        {"R", "Gauges", {{2, "2"}}},
        {"M", "Gauges", {{2, "1"}}},
        {"Ctrl+T", "Gauges", {{7, "Trip"}}},
        {"T", "Gauges", {}},
    };
    for (const Case& c : cases) {
        // A controller of its own for each key: a switch leaves a transition
        // that only paints would finish.
        AppController own;
        own.GetSettings().CreateDocument(u"global_config_settings");
        SetAppController(&own);
        ASSERT_TRUE(own.LoadSkinSet());
        SkinSet& fresh = own.GetSkinSet();
        std::vector<std::pair<uint32_t, std::string>> got;
        fresh.SetNotifyCallback([&got](uint32_t code, const PVariant& target, const PVariant&) {
            got.push_back({code, target.GetType() == PVARIANT_TYPE_STRING ? Utf8(target.GetString())
                                                                          : std::to_string(target.GetUint64())});
        });
        EXPECT_EQ(fresh.HandleHotKey(ParseHotKey(Utf8ToWideString(c.key))), !c.notices.empty()) << c.key;
        EXPECT_EQ(Utf8(fresh.GetCurrentScreen()->GetScreenId()), c.screen) << c.key;
        EXPECT_EQ(got, c.notices) << c.key;
        EXPECT_FALSE(fresh.HasErrorMessages()) << c.key << ": " << Utf8(fresh.GetLastErrorMessage());
        fresh.Unload();
        SetAppController(&controller);
    }

    // Touches at 1920 x 1080, where the bar's grid maps 1.2 pixels to a
    // unit: the next-screen, record and gear box buttons, then the brightness
    // slider dragged past both ends of its track (it holds 40 to 100).
    const int width = 1920, height = 1080, barY = 1005;
    ASSERT_NO_FATAL_FAILURE(Reload());
    pgtest::Canvas canvas(width, height);
    set().Render(canvas.cr(), width, height);
    EXPECT_TRUE(set().HandleTouch(1, width, height, 1080, barY));
    EXPECT_TRUE(set().HandleTouch(2, width, height, 1080, barY));
    EXPECT_EQ(Current(), "Digital");
    // The record button, under which the lit ring of the running state is
    // drawn: the ring covers nothing.
    ASSERT_NO_FATAL_FAILURE(Reload());
    set().Render(canvas.cr(), width, height);
    std::vector<uint32_t> codes;
    set().SetNotifyCallback([&codes](uint32_t code, const PVariant&, const PVariant&) { codes.push_back(code); });
    EXPECT_TRUE(set().HandleTouch(1, width, height, 60, barY));
    EXPECT_TRUE(set().HandleTouch(2, width, height, 60, barY));
    EXPECT_EQ(codes, std::vector<uint32_t>{2});
    // The gear box, right on its digit: the digit does not cover the box.
    ASSERT_NO_FATAL_FAILURE(Reload());
    set().Render(canvas.cr(), width, height);
    EXPECT_TRUE(set().HandleTouch(1, width, height, 960, 280));
    EXPECT_TRUE(set().HandleTouch(2, width, height, 960, 280));
    EXPECT_EQ(Current(), "Digital");
    ASSERT_NO_FATAL_FAILURE(Reload());
    set().Render(canvas.cr(), width, height);
    ASSERT_TRUE(set().HandleTouch(1, width, height, 1600, barY));
    EXPECT_TRUE(set().HandleTouch(7, width, height, 1200, barY));
    EXPECT_DOUBLE_EQ(set().GetInternalVariables().GetBrightness(), 40.0);
    EXPECT_TRUE(set().HandleTouch(7, width, height, 1608, barY));
    EXPECT_NEAR(set().GetInternalVariables().GetBrightness(), 70.0, 1.0);
    EXPECT_TRUE(set().HandleTouch(7, width, height, 1919, barY));
    EXPECT_DOUBLE_EQ(set().GetInternalVariables().GetBrightness(), 100.0);
    EXPECT_TRUE(set().HandleTouch(2, width, height, 1919, barY));
    EXPECT_FALSE(set().HasErrorMessages()) << Utf8(set().GetLastErrorMessage());
}

}  // namespace
