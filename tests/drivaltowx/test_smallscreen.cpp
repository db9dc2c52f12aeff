// The program on a car PC's 800 x 480 screen, a virtual display of its own:
// the main frame, the file chooser of the log-file manager and the
// connection-help box each fit the work area and lie inside it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>

#include "apptesthelpers.h"
#include "core/appcore.h"
#include "core/appwindowhooks.h"
#include "foundation/wx/pstringwx.h"
#include "wxwidgets/logfilemanagerdialog.h"
#include "wxwidgets/useralertdialog.h"

namespace {

std::string Text(const wxRect& r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
           std::to_string(r.y);
}

wxRect ShownRect(wxWindow* window)
{
    return GuiScreenRect(window);
}

// Ends the desktop's file chooser as its Cancel button does.
void CancelNativeFileDialog(wxFileDialog* files)
{
    typedef void (*Response)(void*, int);
    void* symbol = dlsym(RTLD_DEFAULT, "gtk_dialog_response");
    Response response = nullptr;
    std::memcpy(&response, &symbol, sizeof response);
    ASSERT_NE(response, nullptr);
    response(files->GetHandle(), -6);  // GTK_RESPONSE_CANCEL
}

// Looks at each dialog the first time it is about to show, lets it show,
// and runs the check once it is on the screen; then ends it.
class LookAtDialogs : public wxModalDialogHook {
public:
    explicit LookAtDialogs(std::function<void(wxDialog*)> look) : m_Look(std::move(look)) { Register(); }
    int seen = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        // A desktop file dialog passes the hook twice on its way to running.
        if (dialog == m_Running)
            return wxID_NONE;
        m_Running = dialog;
        ++seen;
        // 300 ms: sized and placed by the toolkit.
        GuiAnswerWhenReady(dialog, 300, [this](wxDialog* shown) {
            m_Look(shown);
            if (wxFileDialog* files = dynamic_cast<wxFileDialog*>(shown)) {
                ASSERT_NO_FATAL_FAILURE(CancelNativeFileDialog(files));
            }
            else
                shown->EndModal(wxID_OK);
        });
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override
    {
        if (dialog == m_Running)
            m_Running = nullptr;
    }

private:
    std::function<void(wxDialog*)> m_Look;
    wxDialog* m_Running = nullptr;
};

class SmallScreenTest : public DrivaltoAppTest {};

TEST_F(SmallScreenTest, TheFrameTheFileChooserAndTheHelpBoxFitAnd800x480Screen)
{
    if (!GuiRunOnScreen(800, 480))
        return;
    if (!Start())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(initialised);
    DrivaltoFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    const wxRect area = wxDisplay(0u).GetClientArea();
    ASSERT_EQ(area, wxRect(0, 0, 800, 480));

    // The main frame, not full screen: all of it on the screen.
    ASSERT_TRUE(GuiWaitFor([&] { return frame->IsShownOnScreen(); }, 5000));
    // On a busy display GTK can draw nothing of a frame just shown; the
    // main menu is never one colour, so the picture waits until it draws.
    EXPECT_TRUE(GuiWaitFor([&] { return GuiImageHasContent(GuiDrawWindow(frame)); }, 5000))
        << "the main frame draws nothing";
    EXPECT_TRUE(area.Contains(ShownRect(frame))) << Text(ShownRect(frame));
    EXPECT_FALSE(GuiSaveScreenshot(frame, "SmallScreen", "main_frame_800x480").empty());

    // The log-file manager, and its Load File and Export file chooser.
    LogFileManagerDialog* manager = new LogFileManagerDialog(frame, 10024, "Log File Manager", wxDefaultPosition,
                                                             wxSize(400, 300),
                                                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX |
                                                                 wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    manager->Show();
    ASSERT_TRUE(GuiWaitFor([&] { return manager->IsShownOnScreen(); }, 5000));
    GuiPump(200);
    EXPECT_TRUE(area.Contains(ShownRect(manager))) << Text(ShownRect(manager));
    EXPECT_FALSE(GuiSaveScreenshot(manager, "SmallScreen", "log_file_manager_800x480").empty());
    {
        LookAtDialogs look([&](wxDialog* dialog) {
            EXPECT_NE(dynamic_cast<wxFileDialog*>(dialog), nullptr);
            EXPECT_TRUE(area.Contains(ShownRect(dialog))) << Text(ShownRect(dialog));
            EXPECT_FALSE(GuiSaveScreenshot(dialog, "SmallScreen", "file_chooser_800x480").empty());
        });
        ASSERT_TRUE(GuiClick(manager->FindWindow(10040)));
        EXPECT_EQ(look.seen, 1);
    }
    manager->Destroy();

    // The connection-help box, the longest text the program shows: inside,
    // its OK button on the screen.
    {
        LookAtDialogs look([&](wxDialog* dialog) {
            UserAlertDialog* alert = dynamic_cast<UserAlertDialog*>(dialog);
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->GetMessage(), PStringToWx(app->GetController().GetCore().GetConnectionHelpText()));
            EXPECT_TRUE(area.Contains(ShownRect(dialog))) << Text(ShownRect(dialog));
            wxWindow* ok = dialog->FindWindow(wxID_OK);
            ASSERT_NE(ok, nullptr);
            const wxRect button(ok->GetScreenPosition(), ok->GetSize());
            EXPECT_TRUE(area.Contains(button)) << Text(button);
            EXPECT_FALSE(GuiSaveScreenshot(dialog, "SmallScreen", "connection_help_800x480").empty());
        });
        app->GetController().GetWindowHooks().ShowUserAlert(u"OBD-II Connection Help",
                                                             app->GetController().GetCore().GetConnectionHelpText(),
                                                             APP_ALERT_INFORMATION);
        EXPECT_EQ(look.seen, 1);
    }
    EXPECT_EQ(CloseAndExit(app), 0);
    app = nullptr;
}

}  // namespace
