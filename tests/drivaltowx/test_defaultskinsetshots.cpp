// The skin set the program carries, shown by the dashboard panel in demo
// mode at the two screen shapes it is made for: each screen is drawn into a
// picture as the panel paints it and saved beside the window's screenshot
// under screenshots/DefaultSkinSet/, so that a person can look at them;
// then the skin set's error screen.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include "apptesthelpers.h"
#include "core/appcontroller.h"
#include "core/skinsetscreen.h"
#include "gui/guiharness.h"
#include "wxwidgets/dashboardpanel.h"
#include "zephra/zephclock.h"

namespace {

uint64_t g_LocalMs = 0;
uint64_t g_MonotonicMs = 0;
uint64_t LocalClock() { return g_LocalMs; }
uint64_t MonotonicClock() { return g_MonotonicMs; }

class DemoController : public AppController {
public:
    DemoController()
    {
        GetSettings().CreateDocument(u"global_config_settings");
        GetSettings().SetEnableDemoMode(true);
        GetCore().SetClocks(LocalClock, MonotonicClock);
        GetCore().RegisterValueCallbacks();
    }
    // The demo drive at t ms into its cycle, shown long enough for the
    // smoothing of the dashboards to have caught up.
    void DriveTo(double t)
    {
        g_LocalMs = 1000ull * 11600ull + static_cast<uint64_t>(t) + 9 * 3600000ull;
        GetCore().GenerateDemoFrame();
        for (int i = 0; i < 3; ++i) {
            g_MonotonicMs += 2000;
            GetSkinSet().RefreshValues();
        }
    }
};

TEST(DefaultSkinSetShots, DemoScreensAtBothScreenShapes)
{
    if (!GuiIsToolkitStarted() && !GuiStartToolkit(nullptr))
        GTEST_SKIP() << "no display";
    GuiTempHome home;
    ZephSetLocalClock(LocalClock);
    ZephSetMonotonicClock(MonotonicClock);
    g_MonotonicMs = 100000;
    for (auto [width, height] : {std::pair{800, 480}, std::pair{1920, 1080}}) {
        DemoController controller;
        SetAppController(&controller);
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxS("Default skin set"), wxPoint(0, 0));
        DashboardPanel* panel = new DashboardPanel(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
        wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(panel, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->SetClientSize(width, height);
        frame->Show();
        GuiWaitFor([&] { return panel->GetClientSize() == wxSize(width, height); }, 3000);

        controller.HandleCommand(APP_VIEW_DASHBOARDS);
        ASSERT_EQ(controller.GetCurrentView(), uint32_t(APP_VIEW_DASHBOARDS));
        SkinSet& set = controller.GetSkinSet();
        for (const char* id : {"Gauges", "Digital"}) {
            ASSERT_TRUE(set.SwitchToScreenById(Utf8ToWideString(id), u"None")) << id;
            PaintToImage(panel);  // ends the switch
            controller.DriveTo(9000);
            wxImage shot = PaintToImage(panel);
            ASSERT_TRUE(shot.IsOk());
            EXPECT_FALSE(set.HasErrorMessages()) << id;
            EXPECT_EQ(set.GetRenderMode(), 1u) << id;
            // Many colours: the dials, read-outs and bar, not a plain or an
            // error page.
            std::set<uint32_t> colours;
            for (int y = 0; y < height; y += 7)
                for (int x = 0; x < width; x += 7)
                    colours.insert((shot.GetRed(x, y) << 16) | (shot.GetGreen(x, y) << 8) | shot.GetBlue(x, y));
            EXPECT_GT(colours.size(), 200u) << id << " " << width;

            std::string name = std::string(id) + "_" + std::to_string(width) + "x" + std::to_string(height);
            panel->Refresh(false);
            GuiPump(100);
            std::string window = GuiSaveScreenshot(panel, "DefaultSkinSet", name + "_window");
            if (!window.empty()) {
                std::string path = window.substr(0, window.rfind('/') + 1) + name + ".png";
                EXPECT_TRUE(shot.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) << path;
            }
        }
        // The error screen over them, with a message of two lines.
        set.AddErrorMessage(u"Failed to switch to screen: Spin.\nScreen: Gauges Object: NextScreen");
        PaintToImage(panel);
        wxImage error = PaintToImage(panel);
        EXPECT_EQ(set.GetRenderMode(), 3u);
        std::string window = GuiSaveScreenshot(panel, "DefaultSkinSet", "ErrorScreen_" + std::to_string(width) + "_window");
        if (!window.empty())
            error.SaveFile(wxString::FromUTF8(window.substr(0, window.rfind('/') + 1) + "ErrorScreen_" +
                                              std::to_string(width) + "x" + std::to_string(height) + ".png"),
                           wxBITMAP_TYPE_PNG);
        frame->Destroy();
        GuiPump(50);
        SetAppController(nullptr);
    }
    ZephSetLocalClock(nullptr);
    ZephSetMonotonicClock(nullptr);
}

}  // namespace
