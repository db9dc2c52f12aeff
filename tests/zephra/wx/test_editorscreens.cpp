// The editor's windows on the screens it is used on (a car PC's 1024 x 600,
// a desktop's 1920 x 1080), each test on a virtual screen of its own
// without a window manager: every window lies inside the screen's work
// area, and the three list dialogs and the property window keep every
// button on the screen, wherever the property grid opens them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/display.h>

#include "editortest.h"
#include "gui/screen/guiscreen.h"
#include "propertytest.h"
#include "zephra/editor/colorstopeditordialog.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/needletesterframe.h"
#include "zephra/editor/patheditordialog.h"
#include "zephra/editor/wxarraypointdoubleeditordialog.h"
#include "zephra/editor/xyposframe.h"
#include "zephra/zephlayer.h"
#include "zephra/zephpath.h"
#include "zephra/zephpolygon.h"
#include "zephra/zephrectangle.h"

namespace {

using namespace zephtest;

class EditorOnScreen : public EditorTest, public ::testing::WithParamInterface<wxSize> {
protected:
    void SetUp() override
    {
        m_Here = GuiRunOnScreen(GetParam().x, GetParam().y);
        if (m_Here)
            EditorTest::SetUp();
    }
    void TearDown() override
    {
        if (m_Here)
            EditorTest::TearDown();
    }
    std::string Name(const std::string& what) const
    {
        return "EditorOnScreen_" + std::to_string(GetParam().x) + "x" + std::to_string(GetParam().y) + "_" + what;
    }
    wxRect WorkArea(wxWindow* window) const { return wxDisplay(window).GetClientArea(); }
    // Every button of the window, at any depth.
    static void Buttons(wxWindow* window, std::vector<wxButton*>* found)
    {
        for (wxWindow* child : window->GetChildren()) {
            if (wxButton* button = dynamic_cast<wxButton*>(child))
                found->push_back(button);
            Buttons(child, found);
        }
    }
    void ExpectButtonsOnScreen(wxWindow* window)
    {
        std::vector<wxButton*> buttons;
        Buttons(window, &buttons);
        EXPECT_FALSE(buttons.empty());
        const wxRect area = WorkArea(window);
        for (wxButton* button : buttons) {
            const wxRect rect = button->GetScreenRect();
            EXPECT_TRUE(button->IsShownOnScreen()) << Utf8(button->GetLabel());
            EXPECT_TRUE(area.Contains(rect)) << Utf8(button->GetLabel()) << " at " << rect.x << ", " << rect.y << " "
                                             << rect.width << " x " << rect.height << " outside " << area.x << ", "
                                             << area.y << " " << area.width << " x " << area.height;
        }
    }
    // The list dialog the row's button opens, shown where the grid put it:
    // its buttons looked at, its picture saved, then cancelled.
    template <class Dialog>
    void OpenRowDialog(const wxString& row, const std::string& name)
    {
        wxPropertyGrid* grid = Frame()->GetPropertiesFrame()->GetPropertyGrid();
        wxPGProperty* property = grid->GetPropertyByName(row);
        ASSERT_NE(property, nullptr) << Utf8(row);
        grid->EnsureVisible(property);
        bool opened = false;
        wxTEST_DIALOG(PressRowButton(grid, property), ExpectDialog<Dialog>([&](Dialog* dialog) {
                          opened = true;
                          dialog->Show();
                          EXPECT_TRUE(PumpUntil([dialog] { return dialog->IsShownOnScreen(); }));
                          Pump(100);
                          EXPECT_TRUE(WorkArea(dialog).Contains(dialog->GetScreenRect())) << name;
                          ExpectButtonsOnScreen(dialog);
                          SaveWindowScreenshot(dialog, wxString::FromUTF8(Name(name)));
                          dialog->Hide();
                          return static_cast<int>(wxID_CANCEL);
                      }));
        EXPECT_TRUE(opened) << name;
    }
    void SaveDisplay(const std::string& name)
    {
        Pump(200);
        SaveDisplayScreenshot(wxString::FromUTF8(Name(name)));
    }

    bool m_Here = false;
};

TEST_P(EditorOnScreen, EveryWindowAndEveryDialogButtonIsOnTheScreen)
{
    if (!m_Here)
        return;
    LoadGauge();
    ZephObject* layer = Board()->GetFirstChild();
    DashObjectView* tree = Frame()->GetObjectTree();
    ZephPolygon* polygon = new ZephPolygon;
    ZephPath* path = new ZephPath;
    ZephRectangle* rectangle = new ZephRectangle;
    for (ZephObject* object : std::vector<ZephObject*>{polygon, path, rectangle})
        tree->AddObject(tree->FindItem(layer), object);
    ASSERT_NO_FATAL_FAILURE(SelectObject(path));
    SaveDisplay("editor");

    // The windows the editor opens, inside the work area.
    const struct {
        const char* name;
        wxWindow* window;
    } windows[] = {{"frame", Frame()},
                   {"object tree", tree},
                   {"property window", Frame()->GetPropertiesFrame()},
                   {"position window", Frame()->GetXYPosFrame()},
                   {"needle tester", Frame()->GetNeedleTesterFrame()}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(w.window->IsShownOnScreen());
        EXPECT_TRUE(WorkArea(w.window).Contains(w.window->GetScreenRect()));
    }

    // The list dialogs, from rows high and low in the property window.
    OpenRowDialog<::PathEditorDialog>(wxS("Path_Path"), "path_editor");
    ASSERT_NO_FATAL_FAILURE(SelectObject(polygon));
    OpenRowDialog<::wxArrayPointDoubleEditorDialog>(wxS("Polygon_Points"), "point_editor");
    ASSERT_NO_FATAL_FAILURE(SelectObject(rectangle));
    OpenRowDialog<::ColorStopEditorDialog>(wxS("Brush_GradientColorStops"), "color_stop_editor");
    // The property window, stretched to the bottom of the screen: the last
    // row's dialog still fits.
    DashObjectProperties* properties = Frame()->GetPropertiesFrame();
    const wxRect area = WorkArea(properties);
    properties->SetSize(properties->GetPosition().x, area.y + area.height / 2, -1, area.height / 2);
    ASSERT_NO_FATAL_FAILURE(SelectObject(path));
    Pump(100);
    OpenRowDialog<::PathEditorDialog>(wxS("Path_Path"), "path_editor_low");
    ASSERT_NO_FATAL_FAILURE(SelectObject(rectangle));
    OpenRowDialog<::ColorStopEditorDialog>(wxS("Brush_GradientColorStops"), "color_stop_editor_low");
}

INSTANTIATE_TEST_SUITE_P(Screens, EditorOnScreen, ::testing::Values(wxSize(1024, 600), wxSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<wxSize>& info) {
                             return std::to_string(info.param.x) + "x" + std::to_string(info.param.y);
                         });

}  // namespace
