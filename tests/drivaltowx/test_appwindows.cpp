/*
 * Checks the embedded pictures, the small dialogs and the main frame by running them for real,
 * with screenshots taken along the way. The picture tests write the linked-in archive to disk for
 * the unzip tool to inspect, then load the same entries through the toolkit, one table giving the
 * expected values. The dialog tests share one plain toolkit per process and are skipped where
 * there is no display. The last test needs the whole application: it walks the controller through
 * the view codes, then follows settings, title strip, choice and alert, and must finish by closing
 * the application itself. Modal dialogs block their caller, so a PressOnShow object has to exist
 * before each one opens.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/modalhook.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "apptesthelpers.h"
#include "core/appcontroller.h"
#include "wxwidgets/consolepanel.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/dataloggingpanel.h"
#include "wxwidgets/diagnosticspanel.h"
#include "wxwidgets/embeddedimages.h"
#include "wxwidgets/settingspanel/settingspanel.h"
#include "wxwidgets/statusdialog.h"
#include "wxwidgets/titlestrip.h"
#include "wxwidgets/useralertdialog.h"
#include "wxwidgets/userchoicedialog.h"
#include "wxwidgets/vehiclemanagerpanel.h"

// These stay outside the unnamed namespace below: declared inside it, the names would have
// internal linkage and no longer refer to the archive linked into the program.
extern const uint8_t DrivaltoUiArchive[];
extern const uint32_t DrivaltoUiArchiveSize;

namespace fs = std::filesystem;

namespace {

// The toolkit with a plain application object, for windows that need no
// program around them.
bool EnsureToolkit()
{
    // A second start is never tried while a toolkit runs, so these tests can follow each other in
    // one process. False means the caller has to skip.
    return GuiIsToolkitStarted() || GuiStartToolkit(nullptr);
}

// Returns what the command writes to standard output; callers add 2>&1 to get its errors too. A
// pipe that cannot be opened gives an empty string and the exit status is dropped, so callers have
// to judge by the text.
std::string RunShell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        // The buffer has no terminating zero, so exactly the n bytes read are appended; a count of
        // 0 ends the loop.
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The name serves both as the path inside the zip and as the argument of LoadEmbeddedBitmap. Sizes
// and alpha are those of the decoded picture; stored tells whether the zip keeps the entry
// uncompressed (true) or deflated (false).
struct ArchiveEntry {
    const char* name;
    int width;
    int height;
    bool alpha;
    bool stored;
};

// The number of rows is compared with the zip's own total, so a picture added to the archive needs
// a row here as well. Sizes come from the pictures, not from their names: kvx_logo_300x50.png is
// 301 wide.
const ArchiveEntry kArchive[] = {
    {"images/gauge16x16.png", 16, 16, true, true},
    {"images/gauge32x32.png", 32, 32, true, true},
    {"images/privatelabel/kvx_logo_300x50.png", 301, 50, true, false},
    {"images/privatelabel/kvx_logo_412x65.png", 412, 65, true, false},
    {"images/gear_connection16x16.png", 16, 16, true, true},
    {"images/gear_connection32x32.png", 32, 32, true, true},
    {"images/privatelabel/drivalto_logo_310x65.png", 310, 65, false, false},
    {"images/privatelabel/dv_busy.png", 85, 85, false, false},
    {"images/privatelabel/dv_busy_transparent.png", 85, 85, true, false},
    {"images/greencheck.png", 16, 15, true, false},
    {"images/redx.png", 16, 15, true, true},
    {"images/greencheck_32x30.png", 32, 30, true, false},
    {"images/redx_32x30.png", 32, 30, true, false},
    {"images/folder_gear.png", 32, 32, true, true},
    {"images/gears_16x16.png", 16, 16, true, true},
    {"images/gears_24x24.png", 24, 24, true, false},
    {"images/gears_32x32.png", 32, 32, true, false},
    {"images/gears_48x48.png", 48, 48, true, false},
    {"images/document.png", 32, 32, true, true},
    {"images/folder_document.png", 32, 32, true, true},
};

TEST(EmbeddedImages, ArchiveHoldsEveryPictureWithItsSizeAlphaAndMethod)
{
    // mkdtemp overwrites the six X characters in place, which is why it is handed the string's own
    // writable buffer.
    std::string folder = (fs::temp_directory_path() / "drivalto-ui-XXXXXX").string();
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    std::string zip = folder + "/ui.zip";
    // The unnamed stream closes at the end of this statement, so the whole archive is on disk
    // before unzip opens it.
    std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(DrivaltoUiArchive), DrivaltoUiArchiveSize);
    EXPECT_NE(RunShell("unzip -t " + zip + " 2>&1").find("No errors detected"), std::string::npos);
    std::string listing = RunShell("unzip -v " + zip + " 2>&1");
    size_t lines = 0;
    for (const ArchiveEntry& e : kArchive) {
        // The name is the last column of the listing. The space before it and the newline after it
        // keep a name from matching inside a longer path.
        size_t at = listing.find(std::string(" ") + e.name + "\n");
        ASSERT_NE(at, std::string::npos) << e.name;
        // Takes the row from its start through the space before the name. With the previous
        // newline at 100 and the match at 160, it takes 60 characters, 101 to 160. The name is
        // left out, so it cannot supply the method word looked for next.
        std::string line = listing.substr(listing.rfind('\n', at) + 1, at - listing.rfind('\n', at));
        EXPECT_NE(line.find(e.stored ? "Stored" : "Defl"), std::string::npos) << line;
        ++lines;
    }
    // The loop has counted 20 rows, so the listing has to end in "20 files"; an entry the table
    // does not know would make it 21.
    EXPECT_NE(listing.find(std::to_string(lines) + " files"), std::string::npos) << listing;
    // The folder goes before the display check, because a skip returns from the test at once.
    fs::remove_all(folder);

    if (!EnsureToolkit())
        GTEST_SKIP() << "no display";
    for (const ArchiveEntry& e : kArchive) {
        wxBitmap bitmap = LoadEmbeddedBitmap(wxString::FromUTF8(e.name));
        ASSERT_TRUE(bitmap.IsOk()) << e.name;
        EXPECT_EQ(bitmap.GetWidth(), e.width) << e.name;
        EXPECT_EQ(bitmap.GetHeight(), e.height) << e.name;
        EXPECT_EQ(bitmap.ConvertToImage().HasAlpha(), e.alpha) << e.name;
    }
}

// A lookup has to match a whole entry name, with backslashes taken as slashes. A miss gives a
// bitmap or icon that is not IsOk, so callers can test the result.
TEST(EmbeddedImages, EitherSlashFindsAnEntryAndAMissingOneGivesNull)
{
    if (!EnsureToolkit())
        GTEST_SKIP() << "no display";
    wxBitmap forward = LoadEmbeddedBitmap(wxS("images/privatelabel/dv_busy.png"));
    wxBitmap backward = LoadEmbeddedBitmap(wxS("images\\privatelabel\\dv_busy.png"));
    ASSERT_TRUE(forward.IsOk());
    ASSERT_TRUE(backward.IsOk());
    EXPECT_EQ(backward.GetSize(), forward.GetSize());
    EXPECT_FALSE(LoadEmbeddedBitmap(wxS("images/nothing.png")).IsOk());
    EXPECT_FALSE(LoadEmbeddedBitmap(wxS("")).IsOk());
    EXPECT_FALSE(LoadEmbeddedBitmap(wxS("images")).IsOk());  // a prefix is no entry
    EXPECT_FALSE(LoadEmbeddedIcon(wxS("images/nothing.png")).IsOk());
    wxIcon icon = LoadEmbeddedIcon(wxS("images/gears_48x48.png"));
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 48);
}

TEST(UserDialogs, ChoiceAnswersTheButtonIndexAndTheCloseBoxCancels)
{
    if (!EnsureToolkit())
        GTEST_SKIP() << "no display";
    PArrayString choices;
    choices.Add(u"Retry");
    choices.Add(u"Help");
    choices.Add(u"Cancel connection");
    // The buttons' ids are their indexes, which is how PressOnShow finds them; wxID_CLOSE stands
    // for the close box instead.
    for (int pressed : {0, 1, 2, static_cast<int>(wxID_CLOSE)}) {
        PressOnShow press(pressed, [pressed](wxDialog* dialog) {
            if (pressed == 1)
                GuiSaveScreenshot(dialog, "UserDialogs", "choice_dialog");
        });
        UserChoiceDialog dialog(nullptr, wxS("Connection failed"), wxS("The adapter did not answer."), choices);
        EXPECT_EQ(dialog.GetChoiceCount(), 3u);
        // Pressing button 2 has to return 2, while the close box returns wxID_CANCEL.
        int expected = pressed == wxID_CLOSE ? wxID_CANCEL : pressed;
        EXPECT_EQ(dialog.ShowModal(), expected) << pressed;
    }
    // Pins the number itself: 5101 lies far from the indexes 0 to 2, so a cancel cannot be
    // mistaken for a choice.
    EXPECT_EQ(wxID_CANCEL, 5101);

    // A message longer than the box is shown whole, wrapped wider.
    const wxString longMessage = wxS("Interface communication failure.\n\nThe J2534 library "
                                     "\"/opt/vendor/passthru/lib/libvendorpassthru0404.so\" cannot be loaded.\n"
                                     "The file is owned by another user or writable by others.");
    PressOnShow press(0, [](wxDialog* dialog) { GuiSaveScreenshot(dialog, "UserDialogs", "choice_dialog_long"); });
    UserChoiceDialog dialog(nullptr, wxS("OBD-II Error"), longMessage, choices);
    // Measured before ShowModal, so the constructor has to have laid the message out already.
    const wxSize shown = dialog.GetMessageControl()->GetSize();
    wxClientDC dc(dialog.GetMessageControl());
    // Without the control's own font the text would be measured in another one and the comparison
    // with the control's size would mean nothing.
    dc.SetFont(dialog.GetMessageControl()->GetFont());
    wxCoord width = 0, height = 0;
    dc.GetMultiLineTextExtent(dialog.GetMessageControl()->GetLabel(), &width, &height);
    EXPECT_GE(shown.x, width);
    EXPECT_GE(shown.y, height);
    EXPECT_LE(width, int(UserChoiceDialog::kWideMessageWidth));
    EXPECT_EQ(dialog.ShowModal(), 0);
}

TEST(UserDialogs, StatusShowsTheBusyPictureAndTheTextOnlyWhenGiven)
{
    if (!EnsureToolkit())
        GTEST_SKIP() << "no display";
    wxFrame* parent = new wxFrame(nullptr, wxID_ANY, wxS("Parent"), wxDefaultPosition, wxSize(640, 400));
    parent->SetBackgroundColour(wxColour(30, 90, 140));
    parent->Show();
    // Construction and Create are separate steps, and the dialog goes on the heap because its
    // parent window deletes it.
    StatusDialog* status = new StatusDialog;
    ASSERT_TRUE(status->Create(parent, 10004, wxS("StatusDialog"), wxDefaultPosition, wxSize(400, 300),
                               wxBORDER_NONE | wxSTAY_ON_TOP | wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE));
    // Create leaves the dialog hidden; it is SetStatus that shows it, with an empty text too.
    EXPECT_FALSE(status->IsShown());
    EXPECT_TRUE(status->GetBusyImage()->GetBitmap().IsOk());
    status->SetStatus(wxS("Opening OBD-II Connection..."));
    GuiPump(200);
    EXPECT_TRUE(status->IsShown());
    EXPECT_TRUE(status->IsTextShown());
    EXPECT_EQ(status->GetStatus(), wxS("Opening OBD-II Connection..."));
    GuiSaveScreenshot(status, "UserDialogs", "status_dialog");
    status->SetStatus(wxString());
    GuiPump(200);
    EXPECT_FALSE(status->IsTextShown());
    EXPECT_TRUE(status->IsShown());
    GuiSaveScreenshot(status, "UserDialogs", "status_dialog_busy_only");
    parent->Destroy();
    // Destroy only schedules a top-level window for deletion; pumping events lets it happen within
    // this test.
    GuiPump(50);
}

// The program with its frame: every view code shows its window, the busy
// dialog of a switch goes at the next idle, leaving the settings saves,
// "&Back" returns to the main menu, a choice on the UI thread and an alert
// reach their dialogs.
TEST_F(DrivaltoAppTest, FrameFollowsTheControllerAndTheDialogsAnswer)
{
    // The body runs only where this answers true, so the application is started and shut down
    // apart from the toolkit the tests above share.
    if (!GuiRunInOwnProcess())
        return;
    if (!Start())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(initialised);
    DrivaltoFrame* frame = app->GetMainFrame();
    AppController& controller = app->GetController();
    GuiPump(200);
    EXPECT_TRUE(frame->GetIcons().GetIconCount() >= 4u);

    struct ViewCase {
        uint32_t code;
        wxWindow* window;
    };
    // Code 42 checks that an unknown view falls back to the dashboard, and the repeated 10 that
    // switching to the current view still shows its window and the busy dialog.
    const ViewCase cases[] = {
        {0, frame->GetDashboardPanel()},        {1, frame->GetDashboardPanel()},
        {2, frame->GetDashboardPanel()},
        {3, frame->GetDashboardPanel()},        {4, frame->GetDashboardPanel()},
        {5, frame->GetDiagnosticsPanel()},      {6, frame->GetSettingsPanel()},
        {7, frame->GetDashboardPanel()},        {8, frame->GetConsolePanel()},
        {9, frame->GetDataLoggingPanel()},      {10, frame->GetVehicleManagerPanel()},
        {10, frame->GetVehicleManagerPanel()},  {42, frame->GetDashboardPanel()},
        {0, frame->GetDashboardPanel()},
    };
    for (const ViewCase& c : cases) {
        controller.SetView(c.code);
        EXPECT_EQ(frame->GetCurrentView(), c.window) << c.code;
        EXPECT_TRUE(c.window->IsShown()) << c.code;
        // Adds up the six panels' visibility; a sum of 1, with the expected window shown, proves
        // the other five hidden.
        int shown = 0;
        for (wxWindow* view : {static_cast<wxWindow*>(frame->GetDashboardPanel()),
                               static_cast<wxWindow*>(frame->GetConsolePanel()),
                               static_cast<wxWindow*>(frame->GetDiagnosticsPanel()),
                               static_cast<wxWindow*>(frame->GetDataLoggingPanel()),
                               static_cast<wxWindow*>(frame->GetSettingsPanel()),
                               static_cast<wxWindow*>(frame->GetVehicleManagerPanel())})
            shown += view->IsShown();
        EXPECT_EQ(shown, 1) << c.code;
        // The switch shows the busy dialog; the next idle pass hides it.
        EXPECT_TRUE(frame->GetStatusDialog()->IsShown()) << c.code;
        // Waiting here also starts the next round with the dialog hidden, so its IsShown check
        // proves a new showing.
        EXPECT_TRUE(GuiWaitFor([&] { return !frame->GetStatusDialog()->IsShown(); }, 3000)) << c.code;
    }

    // Leaving the settings writes the file even without a change.
    controller.SetView(APP_VIEW_SETTINGS);
    fs::path settingsFile;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home.GetPath()))
        if (entry.path().filename() == Utf8(GetSettingsFileName()))
            settingsFile = entry.path();
    ASSERT_FALSE(settingsFile.empty());
    // With the old file gone, finding one after the switch proves a new save. Nothing is pumped in
    // between, so the save has to happen inside SetView.
    fs::remove(settingsFile);
    controller.SetView(APP_VIEW_CONSOLE);
    EXPECT_TRUE(fs::exists(settingsFile));

    // The console's strip: its title, and "&Back" returns to the main menu.
    TitleStrip* strip = nullptr;
    for (wxWindow* child : frame->GetConsolePanel()->GetChildren())
        if (TitleStrip* s = dynamic_cast<TitleStrip*>(child))
            strip = s;
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetTitleText()->GetLabel(), wxS("Console"));
    EXPECT_TRUE(strip->GetTimer().IsRunning());
    EXPECT_EQ(strip->GetTimer().GetInterval(), 500);
    // Longer than the 500 ms interval, so at least one tick falls due before the picture.
    GuiPump(600);
    GuiSaveScreenshot(frame, "DrivaltoFrame", "console_view");
    // The status bar is drawn across the top middle of the strip; switched
    // off and without a status text the strip shows only its background.
    auto topMiddle = [&](const char* name) {
        wxImage shot(wxString::FromUTF8(GuiSaveScreenshot(strip, "DrivaltoFrame", name)), wxBITMAP_TYPE_PNG);
        EXPECT_TRUE(shot.IsOk());
        // A picture that does not load has already failed the case, so the colour returned then
        // does not matter.
        if (!shot.IsOk())
            return wxColour();
        int x = shot.GetWidth() / 2, y = 4;
        return wxColour(shot.GetRed(x, y), shot.GetGreen(x, y), shot.GetBlue(x, y));
    };
    // The strip draws on its timer's ticks, which a loaded machine may run
    // late.
    wxColour seen;
    EXPECT_TRUE(GuiWaitFor(
        [&] {
            // Kept outside the lambda so that a failure can print the last colour seen; (64, 64,
            // 64) is the strip's bare background.
            seen = topMiddle("title_strip");
            return seen != wxColour(64, 64, 64);
        },
        5000))
        << seen.GetAsString(wxC2S_HTML_SYNTAX) << " strip " << strip->GetClientSize().x << "x"
        << strip->GetClientSize().y << " shown " << strip->IsShownOnScreen() << " status bar "
        << controller.GetSettings().GetShowStatusBar() << " text '" << Utf8(controller.GetCore().GetStatusText())
        << "'";
    controller.GetSettings().SetShowStatusBar(false);
    strip->Refresh();
    GuiPump(700);
    EXPECT_TRUE(GuiWaitFor([&] { return topMiddle("title_strip_no_status_bar") == wxColour(64, 64, 64); }, 5000));
    controller.GetSettings().SetShowStatusBar(true);
    wxWindow* back = strip->FindWindow(TitleStrip::ID_BACK);
    ASSERT_NE(back, nullptr);
    // A command event travels from the button up through its parents, so the click reaches
    // whichever of them handles ID_BACK.
    wxCommandEvent click(wxEVT_BUTTON, TitleStrip::ID_BACK);
    click.SetEventObject(back);
    back->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(controller.GetCurrentView(), 0u);
    EXPECT_EQ(frame->GetCurrentView(), frame->GetDashboardPanel());
    // Otherwise the busy dialog of this switch could still be up when the main menu is
    // photographed.
    GuiWaitFor([&] { return !frame->GetStatusDialog()->IsShown(); }, 3000);
    GuiSaveScreenshot(frame, "DrivaltoFrame", "main_menu_view");

    // A choice on the UI thread goes through the frame's dialog.
    PArrayString choices;
    choices.Add(u"OK");
    choices.Add(u"Help");
    {
        // Id 1 is the second button, "Help", so the answer has to be index 1.
        PressOnShow press(1);
        EXPECT_EQ(controller.AskUserForChoice(u"Question", u"Connect now?", choices), 1);
        EXPECT_EQ(press.m_Title, wxS("Question"));
    }
    // With no choices the answer is -1 at once. No PressOnShow is alive here, so a dialog that
    // opened would find nobody to answer it.
    EXPECT_EQ(controller.AskUserForChoice(u"Question", u"Nothing to choose", PArrayString()), -1);

    // An alert posted from the UI thread opens its dialog on the next pass.
    {
        // Declared before press, whose callback writes to it by reference, so it outlives the
        // hook.
        wxString message;
        PressOnShow press(wxID_OK, [&](wxDialog* dialog) {
            if (UserAlertDialog* alert = dynamic_cast<UserAlertDialog*>(dialog)) {
                message = alert->GetMessage();
                // The whole message fits.
                wxWindow* text = alert->FindWindow(wxID_STATIC);
                // One pixel of difference in width is tolerated.
                EXPECT_GE(text->GetSize().x, text->GetBestSize().x - 1);
            }
            GuiSaveScreenshot(dialog, "UserDialogs", "alert_dialog");
        });
        controller.ShowUserAlertMessage(u"Warning", u"The battery voltage is low.", APP_ALERT_WARNING);
        // The hook fills m_Title as soon as a dialog opens, so an empty title shows that the alert
        // was only queued.
        EXPECT_TRUE(press.m_Title.empty());  // not from inside the call
        EXPECT_TRUE(GuiWaitFor([&] { return !message.empty(); }, 5000));
        EXPECT_EQ(press.m_Title, wxS("Warning"));
        EXPECT_EQ(message, wxS("The battery voltage is low."));
    }
    // The fixture has no TearDown that closes the application, so the case does it here; a clean
    // run gives exit code 0.
    EXPECT_EQ(CloseAndExit(app), 0);
}

}  // namespace
