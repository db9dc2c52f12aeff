/*
 * Checks the windows a user meets before the main frame, the splash and the license agreement, and
 * the identity texts they show. The texts are first compared with the authored files, and the
 * windows then with the same text getters, so a wrong text and a wrong window fail in different
 * tests. Two tests build their window directly on a toolkit shared within the process. The
 * start-up test runs the whole program instead and watches the splash through an event filter,
 * because the splash is already hidden again when StartApp() returns.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "apptesthelpers.h"
#include "core/appidentity.h"
#include "foundation/wx/pstringwx.h"
#include "wxwidgets/euladialog.h"
#include "wxwidgets/splashscreenframe.h"

namespace {

// Reuses a toolkit that is already running in this process and starts one only if there is none.
// False means the start failed, which the callers treat as a missing display and skip.
bool EnsureToolkit()
{
    return GuiIsToolkitStarted() || GuiStartToolkit(nullptr);
}

wxColour PixelAt(const wxImage& image, int x, int y)
{
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Reads in binary so that the bytes reach the comparison unchanged, then drops the line breaks at
// the end: "text\r\n" becomes "text". A file that cannot be opened gives an empty string.
std::string SourceText(const char* name)
{
    std::ifstream in(std::string(DRIVALTO_FIXTURES_DIR) + "/../../data/identity/" + name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The texts the windows show are the authored files, whole, without the
// final line break an editor leaves.
TEST(IdentityTexts, AreTheAuthoredFilesWhole)
{
    struct TextCase {
        const char* file;
        PString text;
    };
    for (const TextCase& c : {TextCase{"copyright.txt", GetCopyrightText()},
                              TextCase{"agreement.txt", GetEndUserAgreementText()}}) {
        const std::string expected = SourceText(c.file);
        // Without this check a missing file, read as empty, would match an empty text and pass.
        ASSERT_FALSE(expected.empty()) << c.file;
        EXPECT_EQ(Utf8(c.text), expected) << c.file;
    }
    EXPECT_EQ(Utf8(GetCopyrightText()).find('\n'), std::string::npos);
}

SplashScreenFrame* NewSplash()
{
    return new SplashScreenFrame(nullptr, 10012, wxS("SplashScreenFrame"), wxDefaultPosition, wxDefaultSize,
                                 wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR);
}

TEST(SplashScreen, ShowsTheIdentityTextsFittedToTheLongestLineWithABlackEdge)
{
    if (!EnsureToolkit())
        GTEST_SKIP() << "no display";
    SplashScreenFrame* splash = NewSplash();
    // The string handed to the constructor is the title; the window name stays the wxWidgets
    // default.
    EXPECT_EQ(splash->GetName(), wxS("frame"));
    EXPECT_EQ(splash->GetBackgroundColour(), wxColour(255, 255, 255));

    EXPECT_EQ(splash->GetTitleControl()->GetLabel(),
              wxString::FromUTF8("Drivalto\xE2\x84\xA2 v3.0.1 (Build 2770)"));
    EXPECT_EQ(splash->GetCopyrightControl()->GetLabel(), PStringToWx(GetCopyrightText()));
    EXPECT_EQ(splash->GetTechnologyControl()->GetLabel(),
              wxString::FromUTF8("Built with Zephra\xE2\x84\xA2 Technology"));
    const wxFont title = splash->GetTitleControl()->GetFont();
    EXPECT_EQ(title.GetPointSize(), 14);
    EXPECT_EQ(title.GetWeight(), wxFONTWEIGHT_BOLD);
    const wxBitmap logo = splash->GetLogoControl()->GetBitmap();
    ASSERT_TRUE(logo.IsOk());
    EXPECT_EQ(logo.GetSize(), wxSize(310, 65));
    EXPECT_TRUE(splash->GetIcon().IsOk());
    EXPECT_EQ(splash->GetIcon().GetWidth(), 32);

    // Every line has a border of 5 on both sides (the copyright has no top
    // one); the frame is exactly as wide as the widest of them needs, and
    // that is a text line, not the logo.
    struct Line {
        wxWindow* window;
        int vertical;
    };
    const Line lines[] = {{splash->GetLogoControl(), 10},
                          {splash->GetTitleControl(), 10},
                          {splash->GetCopyrightControl(), 5},
                          {splash->GetTechnologyControl(), 10}};
    int widest = 0, height = 0;
    for (const Line& line : lines) {
        widest = std::max(widest, line.window->GetBestSize().x + 10);
        height += line.window->GetBestSize().y + line.vertical;
    }
    EXPECT_GT(widest, 310 + 10);
    EXPECT_EQ(splash->GetClientSize(), wxSize(widest, height));
    // Right-aligned technology line, the title at the left border.
    EXPECT_EQ(splash->GetTechnologyControl()->GetRect().GetRight(), widest - 6);
    EXPECT_EQ(splash->GetTitleControl()->GetPosition().x, 5);

    // The edge comes from the erase handler; drawn into a bitmap here, as
    // windows of tests running beside this one may cover the screen.
    const wxSize client = splash->GetClientSize();
    wxBitmap bitmap(client);
    {
        wxMemoryDC dc(bitmap);
        // Red is neither the edge nor the inside colour, so a pixel the handler leaves out fails
        // the checks below.
        dc.SetBackground(*wxRED_BRUSH);
        dc.Clear();
        wxEraseEvent erase(splash->GetId(), &dc);
        erase.SetEventObject(splash);
        splash->GetEventHandler()->ProcessEvent(erase);
    }
    const wxImage drawn = bitmap.ConvertToImage();
    const int w = client.x, h = client.y;
    // The middle of each side, then two points close to corners, where a line drawn too short
    // would show.
    for (const wxPoint& edge : {wxPoint(0, h / 2), wxPoint(w - 1, h / 2), wxPoint(w / 2, 0), wxPoint(w / 2, h - 1),
                                wxPoint(3, 0), wxPoint(w - 1, h - 4)})
        EXPECT_EQ(PixelAt(drawn, edge.x, edge.y), *wxBLACK)
            << edge.x << "," << edge.y << " " << PixelAt(drawn, edge.x, edge.y).GetAsString().utf8_str();
    // The first and last points lie one pixel in from a corner: white there means the edge is one
    // pixel thick.
    for (const wxPoint& inside : {wxPoint(1, 1), wxPoint(w / 2, h / 2), wxPoint(w - 2, h - 2)})
        EXPECT_EQ(PixelAt(drawn, inside.x, inside.y), *wxWHITE) << inside.x << "," << inside.y;

    splash->Show();
    splash->Update();
    GuiPump(200);
    EXPECT_FALSE(GuiSaveScreenshot(splash, "StartWindows", "splash").empty());
    splash->Destroy();
}

// "I Accept" follows the check box at each interface update; a click that
// comes while it is unticked does not end the dialog.
TEST(AgreementDialog, AcceptIsEnabledOnlyWhileTheBoxIsTicked)
{
    if (!EnsureToolkit())
        GTEST_SKIP() << "no display";
    EulaDialog dialog(nullptr, 10011, wxS("End User License Agreement"), wxDefaultPosition, wxSize(400, 300),
                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
    EXPECT_EQ(dialog.GetName(), wxS("dialog"));
    EXPECT_TRUE(dialog.GetExtraStyle() & wxWS_EX_BLOCK_EVENTS);
    wxTextCtrl* text = dialog.GetAgreementText();
    EXPECT_EQ(text->GetId(), 10013);
    EXPECT_FALSE(text->IsEditable());
    EXPECT_TRUE(text->IsMultiLine());
    EXPECT_EQ(text->GetValue(), PStringToWx(GetEndUserAgreementText()));
    wxCheckBox* check = dialog.GetReadCheckBox();
    EXPECT_EQ(check->GetId(), 10014);
    EXPECT_EQ(check->GetLabel(), wxS("I have read the license agreement"));
    wxButton* accept = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
    wxButton* decline = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL));
    ASSERT_TRUE(accept && decline);
    EXPECT_EQ(accept->GetLabel(), wxS("I Accept"));
    EXPECT_EQ(decline->GetLabel(), wxS("I Decline"));

    int result = wxID_NONE;
    bool stillOpenAfterUntickedClick = false;
    {
        PressOnShow press(wxID_OK, [&](wxDialog*) {
            struct Step {
                bool ticked;
                bool enabled;
            };
            // Unticked again at the end, so that the button must also go back to disabled.
            for (const Step& step : {Step{false, false}, Step{true, true}, Step{false, false}}) {
                check->SetValue(step.ticked);
                // SetValue() sends no event and interface updates otherwise wait for idle time, so
                // the update is forced before the button is read.
                dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
                EXPECT_EQ(accept->IsEnabled(), step.enabled) << step.ticked;
            }
            // A disabled button takes no mouse click. The event is handed to its handler directly,
            // to show that the dialog itself refuses it.
            wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
            click.SetEventObject(accept);
            accept->GetEventHandler()->ProcessEvent(click);
            GuiPump(50);
            stillOpenAfterUntickedClick = dialog.IsModal();
            GuiSaveScreenshot(&dialog, "StartWindows", "agreement");
            // The box has to be ticked when the dialog is finally answered, or that OK would be
            // refused like the click above.
            check->SetValue(true);
            dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
        });
        result = dialog.ShowModal();
    }
    EXPECT_TRUE(stillOpenAfterUntickedClick);
    EXPECT_EQ(result, wxID_OK);
}

// The splash is shown and drawn while the program starts and gone once it
// runs.
class SplashWatch : public wxEventFilter {
public:
    // A filter sees events before their handlers do. Registration lasts as long as the object, so
    // the application keeps no pointer to a dead filter.
    SplashWatch() { wxEvtHandler::AddFilter(this); }
    ~SplashWatch() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& event) override
    {
        if (!dynamic_cast<SplashScreenFrame*>(event.GetEventObject()))
            return Event_Skip;
        // Hiding the splash sends the same event with IsShown() false; the "or" keeps the earlier
        // true.
        if (event.GetEventType() == wxEVT_SHOW)
            shown = shown || static_cast<wxShowEvent&>(event).IsShown();
        if (event.GetEventType() == wxEVT_ERASE_BACKGROUND)
            drawn = true;
        return Event_Skip;
    }
    bool shown = false;
    bool drawn = false;
};

// The list of top-level windows also holds hidden ones. Counting with true tells whether a splash
// is visible, with false whether the object still exists.
int CountSplashes(bool shownOnly)
{
    int count = 0;
    for (wxWindow* window : wxTopLevelWindows)
        if (dynamic_cast<SplashScreenFrame*>(window) && (!shownOnly || window->IsShown()))
            ++count;
    return count;
}

TEST(SplashScreen, IsShownDuringStartUpAndClosedBeforeTheProgramRuns)
{
    if (!GuiRunInOwnProcess())
        return;
    GuiTempHome home;
    ASSERT_NO_FATAL_FAILURE(SeedSettings());
    // Must be registered before StartApp(), since the splash comes and goes within that call.
    SplashWatch watch;
    bool initialised = false;
    DrivaltoApp* app = StartApp({"-nolumivo"}, &initialised);
    if (!app)
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(initialised);
    EXPECT_TRUE(watch.shown);
    // Drawn during start-up, not only once the program idles.
    EXPECT_TRUE(watch.drawn);
    EXPECT_EQ(CountSplashes(true), 0);
    // Destroyed at the next idle pass, as top-level windows are.
    EXPECT_TRUE(GuiWaitFor([] { return CountSplashes(false) == 0; }, 2000));
    EXPECT_EQ(CloseAndExit(app), 0);
}

}  // namespace
