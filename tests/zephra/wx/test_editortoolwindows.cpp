// The editor's tool windows: the property window reading changes back, the
// needle tester, the position window, point picking through the floating
// status window (real clicks and keys through the X server's test
// extension), and the close box that only hides.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/propgrid/propgrid.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "displayfocus.h"
#include "editortest.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/floatingstatusframe.h"
#include "zephra/editor/needletesterframe.h"
#include "zephra/editor/xyposframe.h"
#include "zephra/zephlayer.h"
#include "zephra/zephrectangle.h"

namespace {

using namespace zephtest;

class ToolWindowTest : public EditorTest {
protected:
    ::DashObjectView* Tree() { return Frame()->GetObjectTree(); }
    ::DashObjectProperties* Properties() { return Frame()->GetPropertiesFrame(); }
    ::NeedleTesterFrame* Tester() { return Frame()->GetNeedleTesterFrame(); }
    ::XYPosFrame* Position() { return Frame()->GetXYPosFrame(); }
    ::FloatingStatusFrame* Floating() { return Frame()->GetFloatingStatusFrame(); }

    void Select(ZephObject* object) { ASSERT_NO_FATAL_FAILURE(SelectObject(object)); }
    wxImage PaintImage()
    {
        wxBitmap bitmap(View()->GetClientSize());
        {
            wxMemoryDC dc(bitmap);
            View()->Paint(dc);
        }
        return bitmap.ConvertToImage();
    }
    // Ticks or clears the tester's check box and moves its slider as the
    // user does: each change sends its control's event.
    void SetTester(bool ticked, int value)
    {
        Tester()->GetSlider()->SetValue(value);
        wxCommandEvent slide(wxEVT_SLIDER, ZEPH_TESTER_ID_SLIDER);
        slide.SetInt(value);
        Tester()->GetSlider()->GetEventHandler()->ProcessEvent(slide);
        if (Tester()->GetCheckBox()->GetValue() != ticked) {
            Tester()->GetCheckBox()->SetValue(ticked);
            wxCommandEvent tick(wxEVT_CHECKBOX, ZEPH_TESTER_ID_CHECKBOX);
            tick.SetInt(ticked ? 1 : 0);
            Tester()->GetCheckBox()->GetEventHandler()->ProcessEvent(tick);
        }
    }
    // Whether two paints show the same dashboard (the render time in the
    // top rows left out).
    static bool SameDashboard(const wxImage& a, const wxImage& b)
    {
        const int skip = 24;
        if (a.GetSize() != b.GetSize() || a.GetHeight() <= skip)
            return false;
        const size_t row = static_cast<size_t>(a.GetWidth()) * 3;
        return std::memcmp(a.GetData() + skip * row, b.GetData() + skip * row, (a.GetHeight() - skip) * row) == 0;
    }
    // A pixel of the view on the screen.
    wxPoint OnScreen(const wxPoint& pixel) { return View()->ClientToScreen(pixel); }
};

// The suites are named after the windows they try.
class DashObjectProperties : public ToolWindowTest {};
class NeedleTesterFrame : public ToolWindowTest {};
class XYPosFrame : public ToolWindowTest {};
class EditorToolWindows : public ToolWindowTest {};

TEST_F(DashObjectProperties, PropertyChangeIsReadBackAndMarksTheEditor)
{
    ZephObject* layer = Board()->GetFirstChild();
    ASSERT_NO_FATAL_FAILURE(Select(layer));
    wxPropertyGrid* grid = Properties()->GetPropertyGrid();
    ASSERT_NE(grid->GetPropertyByName(wxS("Object_Description")), nullptr);
    ASSERT_FALSE(Frame()->IsModified());
    // A description does not change the drawing; the label follows at once.
    grid->ChangePropertyValue(wxS("Object_Description"), wxS("main"));
    EXPECT_EQ(Utf8(PStringToWx(layer->GetDescription())), "main");
    EXPECT_EQ(Utf8(Tree()->GetTreeCtrl()->GetItemText(Tree()->FindItem(layer))), "Layer (main)");
    EXPECT_TRUE(Frame()->IsModified());
    EXPECT_EQ(Utf8(Frame()->GetTitle()), "Zephra Editor - [New File *]");
    EXPECT_TRUE(layer->IsModified());

    // Without a selection the grid is read by nobody.
    Frame()->SetModified(false);
    Tree()->GetTreeCtrl()->Unselect();
    ASSERT_EQ(Tree()->GetSelectedObject(), nullptr);
    grid->ChangePropertyValue(wxS("Object_Description"), wxS("other"));
    EXPECT_EQ(Utf8(PStringToWx(layer->GetDescription())), "main");
    EXPECT_FALSE(Frame()->IsModified());
}

TEST_F(NeedleTesterFrame, DrivesTheNeedlesOnlyWhileTicked)
{
    LoadGauge();
    SetTester(false, 0);
    const wxImage atZero = PaintImage();
    // The slider alone changes nothing: the test is off.
    SetTester(false, 80);
    EXPECT_TRUE(SameDashboard(PaintImage(), atZero));
    // Ticking applies the slider's value at once: the needles move.
    SetTester(true, 80);
    const wxImage at80 = PaintImage();
    EXPECT_FALSE(SameDashboard(at80, atZero));
    Pump(300);
    SaveWindowScreenshot(Tester(), wxS("NeedleTesterFrame"));
    SetTester(true, 20);
    EXPECT_FALSE(SameDashboard(PaintImage(), at80));
    // Cleared, every object gets 0 whatever the slider shows.
    SetTester(false, 20);
    EXPECT_TRUE(SameDashboard(PaintImage(), atZero));
}

TEST_F(XYPosFrame, ShowsTheDesignPointUnderTheMouse)
{
    Position()->SetPosition(wxS("1.5"), wxS("2.25"));
    EXPECT_EQ(Utf8(Position()->GetXField()->GetValue()), "1.5");
    EXPECT_EQ(Utf8(Position()->GetYField()->GetValue()), "2.25");
    const wxSize size = View()->GetClientSize();
    View()->DrawCrosshair(wxPoint(size.x / 4, size.y / 2));
    const PGPoint design = Board()->WindowToDesign(size.x / 4, size.y / 2, 0, 0, size.x, size.y);
    EXPECT_EQ(Utf8(Position()->GetXField()->GetValue()), Utf8(wxString::Format(wxS("%.3f"), design.x)));
    EXPECT_EQ(Utf8(Position()->GetYField()->GetValue()), Utf8(wxString::Format(wxS("%.3f"), design.y)));
    SaveWindowScreenshot(Position(), wxS("XYPosFrame"));
}

TEST_F(EditorToolWindows, CloseBoxHidesAndTheToggleShowsAgain)
{
    struct Window {
        const char* name;
        wxWindow* window;
        int toggle;  // 0: the floating status window has none
    };
    const Window windows[] = {
        {"tree", Tree(), ZEPH_EDIT_ID_OBJECT_TREE},
        {"properties", Properties(), ZEPH_EDIT_ID_PROPERTIES},
        {"position", Position(), ZEPH_EDIT_ID_POSITION},
        {"tester", Tester(), ZEPH_EDIT_ID_NEEDLE_TESTER},
        {"floating", Floating(), 0},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(w.name);
        wxWeakRef<wxWindow> alive(w.window);
        w.window->Show();
        Pump(100);  // mapped: a late map would mark it shown again
        EXPECT_FALSE(w.window->Close(false));  // vetoed
        Pump(20);
        ASSERT_TRUE(alive);
        EXPECT_FALSE(w.window->IsShown());
        if (w.toggle == 0)
            continue;
        Frame()->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_FALSE(Frame()->GetMenuBar()->IsChecked(w.toggle));
        Command(w.toggle);
        EXPECT_TRUE(w.window->IsShown());
        Frame()->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_TRUE(Frame()->GetMenuBar()->IsChecked(w.toggle));
        Command(w.toggle);
        Command(w.toggle);  // twice: as it was
        EXPECT_TRUE(w.window->IsShown());
    }
}

TEST_F(EditorToolWindows, ForcedCloseStoresTheToolWindowsAndTheNextEditorRestoresThem)
{
    Properties()->SetSize(30, 40, 320, 360);
    Tester()->Hide();
    Pump(100);
    const wxRect properties = Properties()->GetRect();
    Frame()->Close(true);
    ASSERT_TRUE(PumpUntil([this] { return !m_Frame; }));
    std::vector<std::string> keys;
    std::ifstream in(m_Home.ConfigFile());
    for (std::string line; std::getline(in, line);)
        keys.push_back(line.substr(0, line.find('=')));
    const std::vector<std::string> expected = {
        "Zephra_Maximized",        "Zephra_X",
        "Zephra_Y",                "Zephra_Width",
        "Zephra_Height",           "DashObjectView_X",
        "DashObjectView_Y",        "DashObjectView_Width",
        "DashObjectView_Height",   "DashObjectView_Visible",
        "XYPosFrame_X",            "XYPosFrame_Y",
        "XYPosFrame_Visible",      "DashObjectProperties_X",
        "DashObjectProperties_Y",  "DashObjectProperties_Width",
        "DashObjectProperties_Height", "DashObjectProperties_Visible",
        "NeedleTesterFrame_X",     "NeedleTesterFrame_Y",
        "NeedleTesterFrame_Visible",
    };
    EXPECT_EQ(keys, expected);

    ASSERT_NO_FATAL_FAILURE(OpenEditor());
    EXPECT_EQ(Properties()->GetRect(), properties);
    EXPECT_TRUE(Properties()->IsShown());
    EXPECT_FALSE(Tester()->IsShown());  // hidden when the editor closed
    EXPECT_TRUE(Tree()->IsShown());
}

// ---- point picking ----

class FloatingStatusFrame : public ToolWindowTest {
protected:
    // Runs the action inside the pick's own event loop, once the pick has
    // shown its window and taken the mouse.
    void During(std::function<void()> action)
    {
        m_Action = std::move(action);
        m_Poll->Start(10);
    }
    void SetUp() override
    {
        ToolWindowTest::SetUp();
        m_Poll.reset(new wxTimer);
        m_Poll->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!Floating()->IsPicking() || !Floating()->HasCapture() || !m_Action)
                return;
            m_Poll->Stop();
            std::function<void()> action;
            action.swap(m_Action);
            action();
        });
    }
    void TearDown() override
    {
        m_Poll.reset();
        m_Safety.reset();
        ToolWindowTest::TearDown();
    }
    // A real click at a pixel of the view.
    void ClickView(const wxPoint& pixel)
    {
        wxUIActionSimulator mouse;
        mouse.MouseMove(OnScreen(pixel));
        Pump(30);
        mouse.MouseClick();
    }
    // The design point the view shows at a pixel, cut to three decimals.
    PGPoint Expected(const wxPoint& pixel)
    {
        const wxSize size = View()->GetClientSize();
        PGPoint design = Board()->WindowToDesign(pixel.x, pixel.y, 0, 0, size.x, size.y);
        return PGPoint(std::trunc(design.x * 1000) * 0.001, std::trunc(design.y * 1000) * 0.001);
    }
    std::unique_ptr<wxTimer> m_Poll;
    std::function<void()> m_Action;

    // Escape pressed as the user presses it: through the display, to
    // wherever the display server sends it. A key that never arrives fails
    // the test, and the pick is ended as a lost capture ends it.
    void Escape()
    {
        ASSERT_NO_FATAL_FAILURE(m_Keyboard.Key("Escape"));
        m_Safety.reset(new wxTimer);
        m_Safety->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (!Floating()->IsPicking())
                return;
            ADD_FAILURE() << "Escape did not reach the pick";
            wxMouseCaptureLostEvent lost(Floating()->GetId());
            lost.SetEventObject(Floating());
            Floating()->GetEventHandler()->ProcessEvent(lost);
        });
        m_Safety->StartOnce(5000);
    }
    std::unique_ptr<wxTimer> m_Safety;
    DisplayFocus m_Keyboard;
};

TEST_F(FloatingStatusFrame, ClickPicksTheDesignPointCutToThreeDecimals)
{
    // Letter-boxed 4:3 in a wider view: a click in the left bar lies left
    // of the design area, at a negative x.
    LoadGauge();
    const wxSize size = View()->GetClientSize();
    const double left = (size.x - size.y) / 2.0;  // the gauge is square
    struct Case {
        wxPoint pixel;
    };
    const Case cases[] = {{wxPoint(static_cast<int>(left) + 37, size.y / 3)},
                          {wxPoint(static_cast<int>(left) - 1, size.y - 7)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixel.x << ", " << c.pixel.y);
        PGPoint point(-99, -99);
        During([this, &c] { ClickView(c.pixel); });
        ASSERT_TRUE(Floating()->PickPoint(point));
        const PGPoint expected = Expected(c.pixel);
        EXPECT_DOUBLE_EQ(point.x, expected.x);
        EXPECT_DOUBLE_EQ(point.y, expected.y);
    }
    EXPECT_LT(Expected(cases[1].pixel).x, 0);
    // Cut towards zero, never rounded.
    const wxSize sz = View()->GetClientSize();
    PGPoint raw = Board()->WindowToDesign(cases[1].pixel.x, cases[1].pixel.y, 0, 0, sz.x, sz.y);
    EXPECT_GE(Expected(cases[1].pixel).x, raw.x);
    EXPECT_FALSE(Floating()->IsShown());
    EXPECT_FALSE(Floating()->HasCapture());
}

TEST_F(FloatingStatusFrame, EscapeRestoresTheToolWindowsAsTheyWere)
{
    Properties()->Hide();
    bool hiddenDuring = false;
    wxString status;
    During([&] {
        hiddenDuring = !Tree()->IsShown() && !Properties()->IsShown() && !Tester()->IsShown() &&
                       Position()->IsShown() && Floating()->IsShown();
        status = Floating()->GetStatusControl()->GetLabel();
        SaveWindowScreenshot(Floating(), wxS("FloatingStatusFrame"));
        Escape();
    });
    PGPoint point(1.5, 2.5);
    EXPECT_FALSE(Floating()->PickPoint(point));
    EXPECT_TRUE(hiddenDuring);
    EXPECT_EQ(Utf8(status), "Click to select point.");
    EXPECT_EQ(Utf8(Floating()->GetTitle()), "Select Point");
    EXPECT_EQ(point.x, 1.5);
    EXPECT_EQ(point.y, 2.5);
    EXPECT_TRUE(Tree()->IsShown());
    EXPECT_FALSE(Properties()->IsShown());  // hidden before: stays hidden
    EXPECT_TRUE(Tester()->IsShown());
    EXPECT_FALSE(Floating()->IsShown());
}

// However the keyboard focus was left (by a window manager, a dialog, or
// another program), a real Escape ends the pick and nothing is picked.
TEST_F(FloatingStatusFrame, RealEscapeEndsThePickWhereverTheFocusIs)
{
    enum Where { EDITOR_FRAME, OTHER_PROGRAM, NOTHING };
    const struct {
        const char* name;
        Where where;
    } cases[] = {{"the editor frame", EDITOR_FRAME}, {"another program", OTHER_PROGRAM}, {"no window", NOTHING}};
    DisplayFocus focus;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        During([&] {
            if (c.where == EDITOR_FRAME)
                focus.ToWindow(Frame());
            else if (c.where == OTHER_PROGRAM)
                focus.ToOtherProgram();
            else
                focus.ToNothing();
            Escape();
        });
        PGPoint point(7, 8);
        EXPECT_FALSE(Floating()->PickPoint(point));
        EXPECT_EQ(point.x, 7);
        EXPECT_EQ(point.y, 8);
        EXPECT_FALSE(Floating()->IsShown());
        EXPECT_FALSE(Floating()->HasCapture());
        EXPECT_TRUE(Tree()->IsShown());
    }
}

// A property editor's pick: the focus is in the dialog's field, whose
// window has the display's focus.
TEST_F(FloatingStatusFrame, RealEscapeFromADialogFieldEndsThePick)
{
    m_Unexpected.Unregister();  // the dialog is shown for real
    wxDialog dialog(Frame(), wxID_ANY, wxS("Point"), wxDefaultPosition, wxSize(240, 100));
    wxTextCtrl* field = new wxTextCtrl(&dialog, wxID_ANY, wxS("12"));
    DisplayFocus focus;
    PGPoint point(5, 6);
    bool picked = true;
    wxString typed;
    wxTheApp->CallAfter([&] {
        PumpUntil([&dialog] { return dialog.IsShownOnScreen(); });
        field->SetFocus();
        During([&] {
            focus.ToWindow(&dialog);
            Escape();
        });
        picked = Floating()->PickPoint(point);
        typed = field->GetValue();
        dialog.EndModal(wxID_OK);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    m_Unexpected.Register();
    EXPECT_FALSE(picked);
    EXPECT_EQ(point.x, 5);
    EXPECT_EQ(Utf8(typed), "12");  // the key was the pick's, not the field's
}

TEST_F(FloatingStatusFrame, LostCaptureEndsThePick)
{
    During([this] {
        wxMouseCaptureLostEvent lost(Floating()->GetId());
        lost.SetEventObject(Floating());
        Floating()->GetEventHandler()->ProcessEvent(lost);
    });
    PGPoint point(3, 4);
    EXPECT_FALSE(Floating()->PickPoint(point));
    EXPECT_EQ(point.x, 3);
    EXPECT_TRUE(Tree()->IsShown());
    EXPECT_FALSE(Floating()->HasCapture());
}

TEST_F(FloatingStatusFrame, KeepsToTheQuarterOppositeTheMouse)
{
    const wxSize display = wxGetDisplaySize();
    wxPoint topLeftQuarter, bottomRightQuarter;
    wxString position;
    During([&] {
        wxUIActionSimulator mouse;
        mouse.MouseMove(display.x / 8, display.y / 8);
        PumpUntil([&] { return Floating()->GetScreenRect().GetLeft() > display.x / 2; }, 2000);
        topLeftQuarter = Floating()->GetScreenRect().GetTopLeft() + Floating()->GetSize() / 2;
        position = Position()->GetXField()->GetValue();
        mouse.MouseMove(display.x * 7 / 8, display.y * 7 / 8);
        PumpUntil([&] { return Floating()->GetScreenRect().GetLeft() < display.x / 2; }, 2000);
        bottomRightQuarter = Floating()->GetScreenRect().GetTopLeft() + Floating()->GetSize() / 2;
        Escape();
    });
    PGPoint point;
    EXPECT_FALSE(Floating()->PickPoint(point));
    // The window's centre: three quarters across and a quarter down, then
    // the other way round (within the frame decorations).
    EXPECT_NEAR(topLeftQuarter.x, display.x * 75 / 100, 40);
    EXPECT_NEAR(topLeftQuarter.y, display.y * 25 / 100, 40);
    EXPECT_NEAR(bottomRightQuarter.x, display.x * 25 / 100, 40);
    EXPECT_NEAR(bottomRightQuarter.y, display.y * 75 / 100, 40);
    // The crosshair fed the position window on the way.
    EXPECT_FALSE(position.empty());
}

// A property editor's pick runs under its modal dialog: the click must
// reach the pick through the dialog's grab.
TEST_F(FloatingStatusFrame, PickFromAModalDialogGetsItsClick)
{
    m_Unexpected.Unregister();  // the dialog is shown for real
    wxDialog dialog(Frame(), wxID_ANY, wxS("Point"), wxDefaultPosition, wxSize(200, 100));
    wxTimer safety;
    safety.Bind(wxEVT_TIMER, [this, &dialog](wxTimerEvent&) {
        ADD_FAILURE() << "the pick under the dialog got no click";
        if (Floating()->IsPicking()) {
            ASSERT_NO_FATAL_FAILURE(Escape());
        }
        else if (dialog.IsModal())
            dialog.EndModal(wxID_CANCEL);
    });
    safety.StartOnce(8000);
    const wxPoint pixel(View()->GetClientSize().x / 2 + 11, View()->GetClientSize().y / 2 - 13);
    PGPoint point(-1, -1);
    bool picked = false;
    wxTheApp->CallAfter([&] {
        PumpUntil([&dialog] { return dialog.IsShownOnScreen(); });
        During([this, pixel] { ClickView(pixel); });
        picked = Floating()->PickPoint(point);
        dialog.EndModal(wxID_OK);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    m_Unexpected.Register();
    ASSERT_TRUE(picked);
    EXPECT_DOUBLE_EQ(point.x, Expected(pixel).x);
    EXPECT_DOUBLE_EQ(point.y, Expected(pixel).y);
}

TEST_F(EditorToolWindows, FourWindowsOnScreen)
{
    LoadGauge();
    ASSERT_NO_FATAL_FAILURE(Select(Board()->GetFirstChild()->GetNext()));
    Pump(100);
    SaveWindowScreenshot(Properties(), wxS("DashObjectProperties"));
    SaveWindowScreenshot(Tree(), wxS("DashObjectView_gauge"));
    SaveWindowScreenshot(Position(), wxS("XYPosFrame_with_editor"));
    SaveWindowScreenshot(Tester(), wxS("NeedleTesterFrame_with_editor"));

    // The whole editor as the program places it on the display.
    Frame()->Raise();
    Pump(200);
    SaveDisplayScreenshot(wxS("EditorToolWindows_display"));
}

}  // namespace
