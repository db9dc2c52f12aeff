#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include "apptesthelpers.h"
#include "core/appcontroller.h"
#include "wxwidgets/dashboardpanel.h"

namespace {

bool EnsureToolkit()
{
    return GuiIsToolkitStarted() || GuiStartToolkit(nullptr);
}

// A controller whose views record the input that reaches them; it draws the
// real main menu.
class RecordingController : public AppController {
public:
    RecordingController() { GetSettings().CreateDocument(u"global_config_settings"); }
    std::vector<std::string> calls;

protected:
    bool PointerToView(uint32_t view, uint32_t kind, int w, int h, int x, int y) override
    {
        calls.push_back("view" + std::to_string(view) + ":" + std::to_string(kind) + " " + std::to_string(w) + "x" +
                        std::to_string(h) + " " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    bool HotKeyToSkinSet(uint32_t code) override
    {
        calls.push_back("key" + std::to_string(code));
        return true;
    }
};

// The panel alone in a frame whose client area is 800 x 480.
class DashboardPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!EnsureToolkit())
            GTEST_SKIP() << "no display";
        SetAppController(&controller);
        // The plain menu colour, against which a stray statistics line shows.
        controller.SetDefaultMenuBackground(nullptr, 0);
        // Away from the program's frames, which other tests show on the
        // same display at the same time.
        frame = new wxFrame(nullptr, wxID_ANY, wxS("Dashboard panel"), wxPoint(1100, 580));
        panel = new DashboardPanel(frame, 10003, wxDefaultPosition, wxDefaultSize, 0);
        wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(panel, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->SetClientSize(800, 480);
        frame->Show();
        GuiWaitFor([this] { return panel->GetPaintCount() > 0 && panel->GetClientSize() == wxSize(800, 480); }, 3000);
        GuiPump(100);
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        GuiPump(50);
        SetAppController(nullptr);
    }
    // One frame drawn into a bitmap, as the paint handler draws it; the
    // screenshot is for looking at (other tests' windows may cover it).
    wxImage Shot(const std::string& name)
    {
        GuiSaveScreenshot(panel, "DashboardPanel", name);
        return PaintToImage(panel);
    }
    void Send(wxEventType type, int x, int y)
    {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.SetEventObject(panel);
        panel->GetEventHandler()->ProcessEvent(event);
    }
    void KeyUp(int keyCode, bool ctrl = false)
    {
        wxKeyEvent event(wxEVT_KEY_UP);
        event.m_keyCode = keyCode;
        event.m_controlDown = ctrl;
        event.SetEventObject(panel);
        panel->GetEventHandler()->ProcessEvent(event);
    }
    void Repaint()
    {
        uint32_t before = panel->GetPaintCount();
        panel->Refresh(false);
        GuiWaitFor([&] { return panel->GetPaintCount() > before; }, 2000);
    }

    RecordingController controller;
    wxFrame* frame = nullptr;
    DashboardPanel* panel = nullptr;
};

TEST_F(DashboardPanelTest, PaintsThroughTheControllerWithoutStatistics)
{
    EXPECT_EQ(panel->GetId(), 10003);
    EXPECT_STREQ(panel->GetClassInfo()->GetClassName(), L"DashboardPanel");
    EXPECT_EQ(panel->GetBackgroundStyle(), wxBG_STYLE_PAINT);
    EXPECT_FALSE(panel->GetShowRenderStats());
    EXPECT_EQ(controller.GetLastRenderWidth(), 800);
    EXPECT_EQ(controller.GetLastRenderHeight(), 480);
    wxImage shot = Shot("main_menu_800x480");
    ASSERT_TRUE(shot.IsOk());
    // The menu's blue right below the status bar, where the statistics
    // would be.
    for (int x : {2, 40, 150})
        EXPECT_EQ(wxColour(shot.GetRed(x, 24), shot.GetGreen(x, 24), shot.GetBlue(x, 24)), wxColour(0, 0, 192)) << x;
    EXPECT_TRUE(panel->GetStatsLine1().IsEmpty());
    // The paint rate is counted all the same.
    uint32_t paints = panel->GetPaintCount();
    Repaint();
    EXPECT_GT(panel->GetPaintCount(), paints);
    // A view that is a window of its own shows the invalid page here.
    controller.SetView(APP_VIEW_DIAGNOSTICS);
    Repaint();
    wxImage invalid = Shot("invalid_screen");
    EXPECT_EQ(wxColour(invalid.GetRed(2, 470), invalid.GetGreen(2, 470), invalid.GetBlue(2, 470)),
              wxColour(191, 191, 191));
    int red = 0;
    for (int y = 200; y < 280; ++y)
        for (int x = 280; x < 520; ++x)
            red += invalid.GetRed(x, y) == 255 && invalid.GetGreen(x, y) == 0 && invalid.GetBlue(x, y) == 0;
    EXPECT_GT(red, 300);
}

// The on-screen menu over the main menu: the view dimmed to half beneath a
// column of text buttons; a tap on "Cancel" closes it.
TEST_F(DashboardPanelTest, OnScreenMenuOverTheView)
{
    controller.ShowOnScreenMenu();
    Repaint();
    wxImage shot = Shot("on_screen_menu");
    ASSERT_TRUE(shot.IsOk());
    EXPECT_NEAR(shot.GetBlue(790, 240), 96, 1);
    EXPECT_EQ(shot.GetRed(790, 240), 0);
    MenuListView& list = controller.GetOnScreenMenu().GetList();
    ASSERT_EQ(list.GetItemCount(), 2u);  // stopped: "Main Menu", "Cancel"
    MenuListRect cancel = list.ItemRect(800, 480, 1);
    int x = cancel.x + cancel.width / 2, y = cancel.y + cancel.height / 2;
    // The button's face, not the dimmed blue, at the middle of its frame.
    int faces = 0;
    for (int dx = -cancel.width / 3; dx < cancel.width / 3; dx += 4)
        faces += !(shot.GetRed(x + dx, y - cancel.height / 4) == 0 && shot.GetGreen(x + dx, y - cancel.height / 4) == 0);
    EXPECT_GT(faces, 0);
    Send(wxEVT_LEFT_DOWN, x, y);
    Send(wxEVT_LEFT_UP, x, y);
    EXPECT_FALSE(controller.IsOnScreenMenuShown());
    EXPECT_EQ(controller.GetCurrentView(), APP_VIEW_MAIN_MENU);
}

TEST_F(DashboardPanelTest, StatisticsWithTheSwitch)
{
    uint64_t local = 100000, utc = 5000000;
    panel->SetClocks([&] { return local; }, [&] { return utc; });
    panel->SetRenderClock([] { return uint64_t(42); });
    panel->SetShowRenderStats(true);
    panel->CountNewFrame();  // closes the window that began at 0
    // Ten frames, the last 2500 ms later: 10 / 2 whole seconds.
    for (int i = 0; i < 9; ++i)
        panel->CountNewFrame();
    local += 2500;
    panel->CountNewFrame();
    for (int i = 0; i < 7; ++i)
        panel->CountPid();
    Repaint();
    utc += 40;
    Repaint();
    // The paint rate depends on the paints before the clocks were set.
    std::string line1 = Utf8(panel->GetStatsLine1());
    const std::string start = "Frame Count: 11 PID Count: 07 Render Time: 000 FPS: 5.00 RPS: ";
    EXPECT_EQ(line1.substr(0, start.size()), start);
    EXPECT_EQ(line1.size() - line1.find('.', start.size()), 3u) << line1;
    EXPECT_EQ(Utf8(panel->GetStatsLine2()), "TimeSinceLastRender: 40");
    wxImage shot = Shot("main_menu_with_stats");
    ASSERT_TRUE(shot.IsOk());
    // The box darkens the blue under the first line.
    wxColour under(shot.GetRed(2, 24), shot.GetGreen(2, 24), shot.GetBlue(2, 24));
    EXPECT_LT(under.Blue(), 192);
    int white = 0;
    for (int y = 17; y < 40; ++y)
        for (int x = 0; x < 300; ++x)
            white += shot.GetRed(x, y) > 200 && shot.GetGreen(x, y) > 200 && shot.GetBlue(x, y) > 200;
    EXPECT_GT(white, 30);
}

TEST_F(DashboardPanelTest, FrameAndRenderRatesOverWholeSeconds)
{
    uint64_t local = 100000;
    panel->SetClocks([&] { return local; }, [] { return uint64_t(0); });
    // The first count closes the window that began at 0.
    panel->CountNewFrame();
    EXPECT_DOUBLE_EQ(panel->GetFramesPerSecond(), 1.0 / 100.0);
    for (int i = 0; i < 9; ++i)
        panel->CountNewFrame();
    EXPECT_DOUBLE_EQ(panel->GetFramesPerSecond(), 0.01);  // within the window: kept
    local += 2500;
    panel->CountNewFrame();
    EXPECT_DOUBLE_EQ(panel->GetFramesPerSecond(), 5.0);  // 10 frames / 2 whole seconds
    EXPECT_EQ(panel->GetFrameCount(), 11u);
    // Exactly 1000 ms is still the same window.
    for (int i = 0; i < 2; ++i)
        panel->CountNewFrame();
    local += 1000;
    panel->CountNewFrame();
    EXPECT_DOUBLE_EQ(panel->GetFramesPerSecond(), 5.0);
    local += 1;
    panel->CountNewFrame();
    EXPECT_DOUBLE_EQ(panel->GetFramesPerSecond(), 4.0);
    // A clock that goes back closes the window too (unsigned difference).
    local -= 5000;
    panel->CountNewFrame();
    EXPECT_GT(panel->GetFramesPerSecond(), 0.0);
    EXPECT_LT(panel->GetFramesPerSecond(), 1e-9);
    // The same rule for paints (the first closes the real clock's window).
    for (int i = 0; i < 6; ++i)
        panel->CountRender();
    local += 3000;
    panel->CountRender();
    EXPECT_DOUBLE_EQ(panel->GetRendersPerSecond(), 2.0);
    // A new frame restarts the value count.
    panel->CountPid();
    panel->CountPid();
    EXPECT_EQ(panel->GetPidCount(), 2u);
    panel->CountNewFrame();
    EXPECT_EQ(panel->GetPidCount(), 0u);
}

TEST_F(DashboardPanelTest, PointerCaptureAndRouting)
{
    // An up without a down releases nothing and still reaches the controller.
    Send(wxEVT_LEFT_UP, 10, 20);
    EXPECT_EQ(panel->GetCaptureCount(), 0u);
    EXPECT_FALSE(panel->HasCapture());
    Send(wxEVT_LEFT_DOWN, 11, 21);
    EXPECT_EQ(panel->GetCaptureCount(), 1u);
    EXPECT_TRUE(panel->HasCapture());
    Send(wxEVT_MOTION, 12, 22);
    Send(wxEVT_LEFT_UP, 13, 23);
    EXPECT_EQ(panel->GetCaptureCount(), 0u);
    EXPECT_FALSE(panel->HasCapture());
    // A lost capture clears the count without a release; the up still
    // reaches the controller.
    Send(wxEVT_LEFT_DOWN, 14, 24);
    wxMouseCaptureLostEvent lost(panel->GetId());
    panel->GetEventHandler()->ProcessEvent(lost);
    EXPECT_EQ(panel->GetCaptureCount(), 0u);
    EXPECT_TRUE(panel->HasCapture());
    Send(wxEVT_LEFT_UP, 15, 25);
    EXPECT_TRUE(panel->HasCapture());
    panel->ReleaseMouse();
    // The right button captures too and returns to the main menu.
    controller.SetView(APP_VIEW_INCLINOMETER);
    Send(wxEVT_RIGHT_DOWN, 16, 26);
    EXPECT_EQ(panel->GetCaptureCount(), 1u);
    Send(wxEVT_RIGHT_UP, 16, 26);
    EXPECT_EQ(panel->GetCaptureCount(), 0u);
    EXPECT_FALSE(panel->HasCapture());
    EXPECT_EQ(controller.GetCurrentView(), APP_VIEW_MAIN_MENU);
    const std::vector<std::string> expected = {
        "view0:2 800x480 10,20", "view0:1 800x480 11,21", "view0:7 800x480 12,22", "view0:2 800x480 13,23",
        "view0:1 800x480 14,24", "view0:2 800x480 15,25",
    };
    EXPECT_EQ(controller.calls, expected);
}

TEST_F(DashboardPanelTest, KeyReleaseReachesTheControllerAndRepaints)
{
    controller.SetView(APP_VIEW_DASHBOARDS);
    struct Case {
        int key;
        bool ctrl;
        const char* reached;
    };
    const Case cases[] = {
        {WXK_RETURN, false, "key63"},
        {WXK_NUMPAD_ENTER, false, "key63"},
        {'A', true, "key16777217"},
        {WXK_NUMPAD5, false, "key0"},  // no hot key: 0, and still a repaint
    };
    for (const Case& c : cases) {
        controller.calls.clear();
        GuiPump(30);
        uint32_t before = panel->GetPaintCount();
        KeyUp(c.key, c.ctrl);
        EXPECT_EQ(controller.calls, std::vector<std::string>{c.reached}) << c.key;
        EXPECT_TRUE(GuiWaitFor([&] { return panel->GetPaintCount() > before; }, 2000)) << c.key;
    }
}

TEST_F(DashboardPanelTest, DataRepaintsArePaced)
{
    uint64_t now = 50000000;
    panel->SetPacerClock([&] { return now; });
    wxBitmap bitmap(800, 480, 24);
    wxMemoryDC dc(bitmap);
    // Right after a paint: one scheduled repaint for any number of requests.
    panel->Paint(dc);
    for (int i = 0; i < 50; ++i)
        panel->RequestRepaint();
    EXPECT_TRUE(panel->IsRepaintScheduled());
    uint32_t before = panel->GetPaintCount();
    now += RepaintPacer::kPeriodUs;
    EXPECT_TRUE(GuiWaitFor([&] { return !panel->IsRepaintScheduled() && panel->GetPaintCount() > before; }, 2000));
    // A whole period after the last paint: asked for at once.
    panel->Paint(dc);
    now += RepaintPacer::kPeriodUs;
    panel->RequestRepaint();
    EXPECT_FALSE(panel->IsRepaintScheduled());
    before = panel->GetPaintCount();
    EXPECT_TRUE(GuiWaitFor([&] { return panel->GetPaintCount() > before; }, 2000));
}

}  // namespace

