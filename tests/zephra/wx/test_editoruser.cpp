// The editor as a user meets it on the screens it is used on (a car PC's
// 1024 x 600 and a desktop's 1920 x 1080), each on a virtual screen of its
// own, without a window manager and under openbox: the user's clicks and
// keys go through the X server from a thread of their own while the
// editor's dialogs run, and what is on top is the display's own stacking
// order. A list dialog is on top and takes clicks after a point pick; the
// choosers and message boxes lie within a small screen; on a first start
// the tool windows cover neither each other nor the view, and the message
// that a dashboard opens with is above them.
#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/propgrid/propgrid.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "displayfocus.h"
#include "editortest.h"
#include "gui/screen/guiscreen.h"
#include "propertytest.h"
#include "screenuser.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/floatingstatusframe.h"
#include "zephra/editor/needletesterframe.h"
#include "zephra/editor/patheditordialog.h"
#include "zephra/editor/wxarraypointdoubleeditordialog.h"
#include "zephra/editor/xyposframe.h"
#include "zephra/zephboard.h"

namespace {

using namespace zephtest;

struct ScreenCase {
    int width, height;
    bool windowManager;
};

std::string CaseName(const ::testing::TestParamInfo<ScreenCase>& info)
{
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
           (info.param.windowManager ? "_openbox" : "");
}

// The modal dialog that is showing, as the toolkit's thread knows it.
class ShowingDialog : public wxModalDialogHook {
public:
    wxDialog* Get() const { return m_Dialog; }

protected:
    int Enter(wxDialog* dialog) override
    {
        m_Dialog = dialog;
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { m_Dialog = nullptr; }

private:
    wxDialog* m_Dialog = nullptr;
};

class EditorAsUser : public EditorTest, public ::testing::WithParamInterface<ScreenCase> {
protected:
    void SetUp() override
    {
        m_Here = GuiRunOnScreen(GetParam().width, GetParam().height, GetParam().windowManager);
        if (m_Here)
            EditorTest::SetUp();
    }
    void TearDown() override
    {
        if (!m_Here)
            return;
        if (m_DialogsRun) {
            m_Showing.Unregister();
            m_Unexpected.Register();
        }
        EditorTest::TearDown();
    }
    std::string Name(const std::string& what) const
    {
        return "EditorAsUser_" + std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) +
               (GetParam().windowManager ? "_openbox_" : "_") + what;
    }
    // The first object of the type in the document.
    ZephObject* FirstOfType(int32_t type)
    {
        for (ZephObject* o = Board(); o != nullptr; o = ZephNextInPreOrder(o, Board()))
            if (o->GetTypeId() == type)
                return o;
        return nullptr;
    }
    wxPGProperty* Row(const char* name)
    {
        wxPropertyGrid* grid = Frame()->GetPropertiesFrame()->GetPropertyGrid();
        wxPGProperty* row = grid->GetPropertyByName(wxString::FromUTF8(name));
        if (row != nullptr)
            grid->EnsureVisible(row);
        return row;
    }
    // Real modal dialogs from here on, answered by the user.
    void LetDialogsRun()
    {
        m_Unexpected.Unregister();
        m_Showing.Register();
        m_DialogsRun = true;
    }

    bool m_Here = false;
    bool m_DialogsRun = false;
    ShowingDialog m_Showing;
};

// After a pick, ended by Escape or by a click into the view, the list
// dialog is the topmost of the editor's windows, and a click on its X field
// reaches the field.
class PickOnScreen : public EditorAsUser {};

TEST_P(PickOnScreen, TheDialogIsOnTopAfterAPickAndTakesClicks)
{
    if (!m_Here)
        return;
    LoadGauge();
    const struct {
        const char* caption;
        int32_t type;
        const char* row;
        int pick, field;
    } dialogs[] = {{"Point Editor", ZEPH_TYPE_POLYGON, "Polygon_Points", ZEPH_POINTDLG_ID_PICK, ZEPH_POINTDLG_ID_X},
                   {"Path Editor", ZEPH_TYPE_PATH, "Path_Path", ZEPH_PATHDLG_ID_PICK2, ZEPH_PATHDLG_ID_X2}};
    LetDialogsRun();
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.caption);
        ZephObject* object = FirstOfType(d.type);
        ASSERT_NE(object, nullptr);
        ASSERT_NO_FATAL_FAILURE(SelectObject(object));
        wxPGProperty* row = Row(d.row);
        ASSERT_NE(row, nullptr);
        wxPropertyGrid* grid = Frame()->GetPropertiesFrame()->GetPropertyGrid();
        auto control = [this](int id) {
            return [this, id] {
                wxWindow* window = m_Showing.Get() != nullptr ? m_Showing.Get()->FindWindow(id) : nullptr;
                return window != nullptr ? window->GetScreenRect() : wxRect();
            };
        };
        const std::string shot = std::string(d.type == ZEPH_TYPE_POLYGON ? "point" : "path") + "_editor";
        ScreenUser::Run(
            [&](ScreenUser& user) {
                const unsigned long dialog = user.WaitForWindow(d.caption);
                ASSERT_NE(dialog, 0u) << "the dialog did not open";
                for (bool byEscape : {true, false}) {
                    SCOPED_TRACE(byEscape ? "ended by Escape" : "ended by a click");
                    user.ClickAt(control(d.pick));
                    const unsigned long prompt = user.WaitForWindow("Select Point");
                    ASSERT_NE(prompt, 0u) << "no pick";
                    FloatingStatusFrame* status = nullptr;
                    ASSERT_TRUE(user.OnUi([this, &status] { status = Frame()->GetFloatingStatusFrame(); }));
                    ASSERT_TRUE(user.WaitUntil([status] { return status->IsPicking(); }));
                    // The prompt shows its whole text from the start.
                    bool whole = false;
                    ASSERT_TRUE(user.OnUi([status, &whole] {
                        const wxSize need = status->GetStatusControl()->GetBestSize();
                        const wxSize has = status->GetStatusControl()->GetSize();
                        whole = has.x >= need.x && has.y >= need.y && status->GetTitle() == _("Select Point");
                    }));
                    EXPECT_TRUE(whole) << "the prompt is cut";
                    if (byEscape) {
                        user.Screenshot(Name(shot + "_picking"));
                        user.Screen().Key("Escape");
                    } else {
                        // The pointer into the view's top-left part: the
                        // prompt makes way to the quarter of the screen
                        // opposite, which shows that the pick follows the
                        // pointer; then the click.
                        wxRect view;
                        ASSERT_TRUE(user.OnUi([this, &view] { view = View()->GetScreenRect(); }));
                        const wxPoint point = view.GetTopLeft() + wxPoint(view.width / 3, view.height / 3);
                        E2eScreen& screen = user.Screen();
                        // A hand on the mouse keeps moving it a little.
                        int nudge = 0;
                        EXPECT_TRUE(user.WaitUntilSeen([&] {
                            screen.MovePointer(point.x + (nudge++ % 2), point.y);
                            int x, y, w, h;
                            return screen.GetFrameRect(prompt, &x, &y, &w, &h) &&
                                   (x + w / 2 > screen.GetWidth() / 2) == (point.x < screen.GetWidth() / 2) &&
                                   (y + h / 2 > screen.GetHeight() / 2) == (point.y >= screen.GetHeight() / 2);
                        })) << "the prompt does not make way for the pointer";
                        if (::testing::Test::HasFailure())
                            user.Screenshot(Name(shot + "_stuck"));
                        screen.Tap(point.x, point.y);
                    }
                    ASSERT_TRUE(user.WaitForNoWindow("Select Point")) << "the pick did not end";
                    EXPECT_TRUE(user.WaitUntilTopmost(dialog)) << "the dialog is under other windows";
                    EXPECT_TRUE(user.WaitUntilDrawn(dialog));
                    user.Screenshot(Name(shot + (byEscape ? "_after_escape" : "_after_click")));
                    user.ClickAt(control(d.field));
                    EXPECT_TRUE(user.WaitUntil([this, &d] {
                        return m_Showing.Get() != nullptr && wxWindow::FindFocus() == m_Showing.Get()->FindWindow(d.field);
                    })) << "the click did not reach the X field";
                    user.Screen().KeyWith("Control_L", "a");
                    user.Screen().Type("12.5");
                    EXPECT_TRUE(user.WaitUntil([this, &d] {
                        wxTextCtrl* x = m_Showing.Get() != nullptr
                                            ? dynamic_cast<wxTextCtrl*>(m_Showing.Get()->FindWindow(d.field))
                                            : nullptr;
                        return x != nullptr && x->GetValue() == wxS("12.5");
                    })) << "the keys did not reach the X field";
                }
                user.ClickAt(control(wxID_CANCEL));
                EXPECT_TRUE(user.WaitForNoWindow(d.caption)) << "Cancel did not close the dialog";
            },
            [grid, row] { PressRowButton(grid, row); });
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PickOnScreen,
                         ::testing::Values(ScreenCase{1024, 600, false}, ScreenCase{1024, 600, true},
                                           ScreenCase{1920, 1080, false}, ScreenCase{1920, 1080, true}),
                         CaseName);

// File › Open, File › Save As, the picture row's "Load Image File" and the
// message a dashboard opens with, each as it shows on a small screen: the
// whole window, title bar and buttons, lies within the screen.
class ChoosersOnSmallScreen : public EditorAsUser {};

TEST_P(ChoosersOnSmallScreen, EveryChooserAndMessageLiesWithinTheScreen)
{
    if (!m_Here)
        return;
    LoadGauge();
    ZephObject* picture = FirstOfType(ZEPH_TYPE_PICTURE);
    ASSERT_NE(picture, nullptr);
    ASSERT_NO_FATAL_FAILURE(SelectObject(picture));
    wxPGProperty* pictureRow = Row("Picture_Picture");
    ASSERT_NE(pictureRow, nullptr);
    wxPropertyGrid* grid = Frame()->GetPropertiesFrame()->GetPropertyGrid();
    const wxString gauge = BuiltDashboard("gauge.zph");
    const struct {
        const char* title;
        const char* shot;
        std::function<void()> open;
    } windows[] = {
        {"Load Dashboard Layout", "open", [this] { Command(ZEPH_EDIT_ID_LOAD); }},
        {"Save Dashboard Layout", "save_as", [this] { Command(ZEPH_EDIT_ID_SAVE_AS); }},
        {"Load Image File", "load_image", [grid, pictureRow] { PressRowButton(grid, pictureRow); }},
        {"Info", "info", [this, gauge] { Frame()->LoadFile(gauge); }},
    };
    LetDialogsRun();
    for (const auto& w : windows) {
        SCOPED_TRACE(w.title);
        ScreenUser::Run(
            [&](ScreenUser& user) {
                const unsigned long window = user.WaitForWindow(w.title);
                ASSERT_NE(window, 0u) << "it did not open";
                E2eScreen& screen = user.Screen();
                int x = 0, y = 0, width = 0, height = 0;
                // It is fitted once it has taken its size.
                const bool within = user.WaitUntilSeen([&] {
                    return screen.GetFrameRect(window, &x, &y, &width, &height) && x >= 0 && y >= 0 &&
                           x + width <= screen.GetWidth() && y + height <= screen.GetHeight();
                });
                EXPECT_TRUE(within) << "at " << x << ", " << y << " " << width << " x " << height;
                EXPECT_TRUE(user.WaitUntilDrawn(window));
                user.Screenshot(Name(w.shot));
                screen.Key("Escape");
                EXPECT_TRUE(user.WaitForNoWindow(w.title)) << "Escape did not close it";
            },
            w.open);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ChoosersOnSmallScreen,
                         ::testing::Values(ScreenCase{1024, 600, false}, ScreenCase{1024, 600, true}), CaseName);

// A first start with a dashboard that opens with the "Info" message, as
// the editor program does it: the tool windows come up beside the frame,
// none over another or over the view, and the message is above them all.
class FirstStartOnScreen : public EditorAsUser {
protected:
    FirstStartOnScreen() { m_OpenAtSetUp = false; }
};

// GTK's complaints (criticals and warnings) counted, and written as usual.
int g_GtkComplaints = 0;
GLogWriterOutput CountGtkComplaints(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data)
{
    for (gsize i = 0; i < count; i++)
        if (std::string(fields[i].key) == "GLIB_DOMAIN" && fields[i].length < 0 &&
            std::string(static_cast<const char*>(fields[i].value)) == "Gtk" &&
            (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0)
            g_GtkComplaints++;
    return g_log_writer_default(level, fields, count, data);
}

TEST_P(FirstStartOnScreen, TheToolWindowsLeaveTheViewAndTheMessageClear)
{
    if (!m_Here)
        return;
    LetDialogsRun();
    const wxString gauge = BuiltDashboard("gauge.zph");
    // The editor starts without a word from GTK: a window shown before the
    // window manager has told the size of its frames is laid out at a few
    // pixels first, which GTK complains about.
    g_log_set_writer_func(CountGtkComplaints, nullptr, nullptr);
    ScreenUser::Run(
        [&](ScreenUser& user) {
            const unsigned long info = user.WaitForWindow("Info");
            ASSERT_NE(info, 0u) << "no message";
            E2eScreen& screen = user.Screen();
            const char* const titles[] = {"Objects", "Properties", "Position", "Needle Tester"};
            std::vector<unsigned long> tools;
            for (const char* title : titles) {
                tools.push_back(user.WaitForWindow(title));
                ASSERT_NE(tools.back(), 0u) << title;
            }
            // The windows as the window manager placed them (their frames).
            struct Placed {
                std::string name;
                wxRect rect;
            };
            auto placed = [&] {
                std::vector<Placed> all;
                const std::vector<unsigned long> stack = screen.GetWindowStack(getpid());
                for (unsigned long window : stack) {
                    const std::string title = screen.GetWindowTitle(window);
                    if (title == "Info")
                        continue;
                    int x, y, w, h;
                    if (screen.GetFrameRect(window, &x, &y, &w, &h))
                        all.push_back({title, wxRect(x, y, w, h)});
                }
                return all;
            };
            auto overlap = [&](std::string* which) {
                const std::vector<Placed> all = placed();
                for (size_t i = 0; i < all.size(); i++)
                    for (size_t j = i + 1; j < all.size(); j++)
                        if (all[i].rect.Intersects(all[j].rect)) {
                            *which = all[i].name + " and " + all[j].name;
                            return true;
                        }
                return all.size() < 5;
            };
            std::string which;
            EXPECT_TRUE(user.WaitUntilSeen([&] { return !overlap(&which); })) << which << " overlap";
            EXPECT_TRUE(user.WaitUntilTopmost(info)) << "the message is under other windows";
            EXPECT_TRUE(user.WaitUntilDrawn(info));
            user.Screenshot(Name("first_start"));
            screen.Key("Return");
            EXPECT_TRUE(user.WaitForNoWindow("Info"));
            bool quiet = false;
            EXPECT_TRUE(user.OnUi([&quiet] { quiet = g_GtkComplaints == 0; }));
            EXPECT_TRUE(quiet) << "GTK complained while the editor started";
        },
        [this, gauge] {
            m_Frame = ZephOpenEditorWindows();
            ASSERT_NE(m_Frame.get(), nullptr);
            m_Frame->LoadFile(gauge);
        });
}

INSTANTIATE_TEST_SUITE_P(Screens, FirstStartOnScreen,
                         ::testing::Values(ScreenCase{1024, 600, false}, ScreenCase{1024, 600, true},
                                           ScreenCase{1920, 1080, false}, ScreenCase{1920, 1080, true}),
                         CaseName);

// The menu's shortcuts pressed on the keyboard while a tool window has the
// display's focus: Ctrl+S saves, Ctrl+O opens the file chooser (the object
// tree's type-to-search does not take it). On a screen of its own, where no
// other program takes the focus.
class KeysOnScreen : public EditorAsUser {};

TEST_P(KeysOnScreen, MenuKeysWorkFromEveryToolWindow)
{
    if (!m_Here)
        return;
    const std::string path = Temp("keys.zph");
    wxTEST_DIALOG(Command(ZEPH_EDIT_ID_SAVE_AS), ExpectFile(wxString::FromUTF8(path)));
    ASSERT_FALSE(Frame()->IsModified());
    DisplayFocus keyboard;
    const struct {
        const char* name;
        wxWindow* window;
    } tools[] = {{"object tree", Frame()->GetObjectTree()},
                 {"property window", Frame()->GetPropertiesFrame()},
                 {"position window", Frame()->GetXYPosFrame()},
                 {"needle tester", Frame()->GetNeedleTesterFrame()}};
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.name);
        ASSERT_NO_FATAL_FAILURE(keyboard.ToWindow(tool.window));
        ASSERT_TRUE(PumpUntil([&tool] {
            wxWindow* focus = wxWindow::FindFocus();
            return focus != nullptr && wxGetTopLevelParent(focus) == tool.window;
        })) << "the window did not get the keys";
        Frame()->SetModified(true);
        std::filesystem::remove(path);
        keyboard.KeyWith("Control_L", "s");
        EXPECT_TRUE(PumpUntil([this] { return !Frame()->IsModified(); })) << "Ctrl+S did not save";
        EXPECT_TRUE(std::filesystem::exists(path));

        bool opened = false;
        wxTEST_DIALOG(
            {
                keyboard.KeyWith("Control_L", "o");
                EXPECT_TRUE(PumpUntil([&opened] { return opened; })) << "Ctrl+O did not open the chooser";
            },
            ExpectDialog<wxFileDialog>([&opened](wxFileDialog* dialog) {
                opened = true;
                EXPECT_EQ(Utf8(dialog->GetMessage()), "Load Dashboard Layout");
                return static_cast<int>(wxID_CANCEL);
            }));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, KeysOnScreen,
                         ::testing::Values(ScreenCase{1024, 600, false}, ScreenCase{1024, 600, true}), CaseName);

}  // namespace
