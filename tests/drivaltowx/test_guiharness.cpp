#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appsettings.h"
#include "core/workerthread.h"
#include "foundation/prunloop.h"
#include "foundation/wx/pstringwx.h"
#include "gui/guiapplication.h"
#include "gui/guiharness.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"

namespace fs = std::filesystem;

namespace {

using GuiHarness = GuiAppTest;

// A top-level window with a coloured panel, an enabled and a disabled
// button and a list, whose clicks are counted by the frame's handlers.
class Playground : public wxFrame {
public:
    Playground() : wxFrame(nullptr, wxID_ANY, wxS("Playground"), wxPoint(50, 50), wxSize(320, 240))
    {
        panel = new wxPanel(this, wxID_ANY);
        panel->SetBackgroundColour(wxColour(200, 30, 60));
        wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
        enabled = new wxButton(panel, 501, wxS("Enabled"));
        disabled = new wxButton(panel, 502, wxS("Disabled"));
        disabled->Disable();
        check = new wxCheckBox(panel, 503, wxS("Check"));
        list = new wxListBox(panel, 504);
        list->Append(wxS("zero"));
        list->Append(wxS("one"));
        sizer->Add(enabled, 0, wxALL, 5);
        sizer->Add(disabled, 0, wxALL, 5);
        sizer->Add(check, 0, wxALL, 5);
        sizer->Add(list, 1, wxEXPAND | wxALL, 5);
        panel->SetSizer(sizer);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { clicks.push_back(e.GetId()); });
        Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { checked = e.GetInt(); });
        Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { selected = e.GetInt(); });
        // An update-UI handler that follows a flag, as a panel's would.
        Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(allowDisabled); }, 502);
        Show();
    }
    wxPanel* panel;
    wxButton* enabled;
    wxButton* disabled;
    wxCheckBox* check;
    wxListBox* list;
    std::vector<int> clicks;
    int checked = -1;
    int selected = -1;
    bool allowDisabled = false;
};

// The application is the program's, started as the program starts, over a
// home of its own and with the environment the tests expect.
TEST_F(GuiHarness, ApplicationRunsAsTheProgramStarts)
{
    ASSERT_NE(frame(), nullptr);
    EXPECT_TRUE(frame()->IsShownOnScreen());
    EXPECT_EQ(GetAppController(), &controller());
    EXPECT_TRUE(IsWorkerThreadRunning());
    EXPECT_NE(GetWorkerRunLoop(), nullptr);
    EXPECT_NE(GetUiRunLoop(), nullptr);
    EXPECT_TRUE(app()->IsStarted());
    EXPECT_STREQ(getenv("LC_ALL"), "C");
    EXPECT_STREQ(getenv("TZ"), "UTC");
    const std::string home = getenv("HOME");
    EXPECT_NE(home.find("drivalto-home-"), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(home) / ".config" / "drivalto" / "drivalto.cfg"));
    EXPECT_EQ(std::string(PStringToWx(settings().GetDataPort()).utf8_str()), sim().GetTcpName());
    EXPECT_FALSE(core().IsConnected());
}

// The connected state: the core talks to the simulator over loopback TCP,
// whose codes a read finds.
TEST_F(GuiHarness, ConnectsToTheSimulator)
{
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(core().IsConnected());
    EXPECT_GT(CountReceived("ATZ") + CountReceived("ATWS") + CountReceived("ATI"), 0);
    ASSERT_TRUE(Disconnect());
    EXPECT_FALSE(core().IsConnected());
}

// WaitFor runs the UI run loop's tasks as the idle pump does.
TEST_F(GuiHarness, WaitForRunsTheUiRunLoop)
{
    static int ran = 0;
    ran = 0;
    PRunLoop* ui = GetUiRunLoop();
    ASSERT_TRUE(ui->AddMessageHandler(
        u"Test_GuiHarnessTask", PRunLoopModeNormal,
        [](PRunLoop*, PRunLoopUserData, PVariantList*, PVariantList*) { ++ran; }, 0));
    PVariantList none;
    ASSERT_TRUE(ui->PostMessage(u"Test_GuiHarnessTask", none));
    EXPECT_TRUE(GuiWaitFor([] { return ran == 1; }, 2000));
    EXPECT_FALSE(GuiWaitFor([] { return ran == 2; }, 50));
    ui->RemoveSource(u"Test_GuiHarnessTask");
}

// A wait whose look at its condition takes longer than its poll, as on a
// busy machine, still lets work queued for the toolkit's idle time run: an
// alert's answer posted with CallAfter comes while the test waits for it.
TEST_F(GuiHarness, ASlowWaitStillLetsQueuedWorkRun)
{
    int looks = 0;
    auto answered = std::make_shared<bool>(false);
    EXPECT_TRUE(GuiWaitFor(
        [&] {
            if (++looks == 3)
                wxTheApp->CallAfter([answered] { *answered = true; });
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            return *answered;
        },
        3000));
    EXPECT_GE(looks, 3);
}

// A dialog that opens while another shows is answered first: the outer
// one's answer, due earlier, waits until the inner loop has ended, as a
// loop cannot end before the loops inside it.
TEST_F(GuiHarness, StackedDialogsAreAnsweredInnermostFirst)
{
    std::vector<std::string> order;
    wxDialog outer(frame(), wxID_ANY, wxS("Outer"));
    wxDialog inner(frame(), wxID_ANY, wxS("Inner"));
    auto answer = [&order](const std::string& name) {
        return [&order, name](wxDialog* dialog) {
            order.push_back(name);
            dialog->EndModal(wxID_OK);
        };
    };
    GuiAnswerWhenReady(&outer, 100, answer("outer"));
    outer.CallAfter([&] {
        GuiAnswerWhenReady(&inner, 400, answer("inner"));
        EXPECT_EQ(inner.ShowModal(), wxID_OK);
        order.push_back("inner ended");
    });
    EXPECT_EQ(outer.ShowModal(), wxID_OK);
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "inner ended", "outer"}));
}

// Dialogs answered by expectation: a message box (its texts kept), typed
// text, a choice, and a dialog of our own shown for real and clicked.
TEST_F(GuiHarness, ModalDialogsAreAnswered)
{
    GuiMessageSeen seen;
    int answer = 0;
    wxTEST_DIALOG(answer = wxMessageBox(wxS("Go on?"), wxS("Question"), wxYES_NO | wxICON_WARNING, frame()),
                  GuiExpectMessage(wxNO, &seen));
    EXPECT_EQ(answer, wxNO);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.caption, wxS("Question"));
    EXPECT_EQ(seen.message, wxS("Go on?"));
    EXPECT_TRUE(seen.style & wxICON_WARNING);

    wxString typed;
    wxTEST_DIALOG(typed = wxGetTextFromUser(wxS("Name?"), wxS("Entry"), wxS("old"), frame()),
                  wxExpectModal<wxTextEntryDialog>(wxS("Kim")));
    EXPECT_EQ(typed, wxS("Kim"));

    wxArrayString choices;
    choices.Add(wxS("a"));
    choices.Add(wxS("b"));
    choices.Add(wxS("c"));
    int chosen = -1;
    wxTEST_DIALOG(chosen = wxGetSingleChoiceIndex(wxS("Which?"), wxS("Choice"), choices, frame()),
                  wxExpectModal<wxSingleChoiceDialog>(2));
    EXPECT_EQ(chosen, 2);

    wxDialog dialog(frame(), wxID_ANY, wxS("Own"));
    wxButton* ok = new wxButton(&dialog, wxID_OK, wxS("OK"));
    new wxButton(&dialog, wxID_CANCEL, wxS("Cancel"), wxPoint(0, 40));
    bool shown = false;
    int result = 0;
    wxTEST_DIALOG(result = dialog.ShowModal(), GuiExpectShown<wxDialog>([&](wxDialog* d) {
                      shown = d->IsShownOnScreen();
                      EXPECT_FALSE(GuiSaveScreenshot(d, "own_dialog").empty());
                      EXPECT_TRUE(GuiClick(ok));
                  }));
    EXPECT_TRUE(shown);
    EXPECT_EQ(result, wxID_OK);
    wxTEST_DIALOG(result = dialog.ShowModal(), GuiExpectShown<wxDialog>([](wxDialog* d) { d->Close(); }));
    EXPECT_EQ(result, wxID_CANCEL);
}

// What nobody answers, and the toolkit's own assertion failures, fail the
// test instead of waiting for a user.
TEST_F(GuiHarness, UnansweredDialogsAndAssertionsFail)
{
    // The failures the statement reports, kept from the test's own result.
    auto failures = [](const std::function<void()>& statement) {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            statement();
        }
        std::string all;
        for (int i = 0; i < results.size(); ++i)
            all += std::string(results.GetTestPartResult(i).message()) + "\n";
        return all;
    };
    const int timeout = GuiSetDialogTimeout(300);
    int answer = 0;
    std::string reported =
        failures([&] { answer = wxMessageBox(wxS("Nobody answers"), wxS("Lonely"), wxOK, frame()); });
    EXPECT_NE(reported.find("modal dialog \"Lonely\" (wxMessageDialog) was not answered"), std::string::npos) << reported;
    EXPECT_EQ(answer, wxCANCEL);
    reported = failures([] { wxFAIL_MSG("broken"); });
    EXPECT_NE(reported.find("broken"), std::string::npos) << reported;
    // An expectation that does not match its dialog fails as well.
    reported = failures([&] {
        wxTEST_DIALOG(wxMessageBox(wxS("x"), wxS("Other"), wxOK, frame()), wxExpectModal<wxTextEntryDialog>(wxS("y")));
    });
    EXPECT_NE(reported.find("was shown unexpectedly"), std::string::npos) << reported;
    // And one that no dialog met.
    reported = failures([] { wxTEST_DIALOG((void)0, wxExpectModal<wxMessageDialog>(wxOK)); });
    EXPECT_NE(reported.find("was not shown"), std::string::npos) << reported;
    GuiSetDialogTimeout(timeout);
}

// Clicks reach the handlers by the event tables as real ones do, never
// through a disabled control; update-UI handlers run on request.
TEST_F(GuiHarness, ClicksSelectionsAndUpdateUi)
{
    Playground* window = new Playground;
    ASSERT_TRUE(GuiWaitFor([window] { return window->IsShownOnScreen(); }, 5000));
    EXPECT_TRUE(GuiClick(window->enabled));
    EXPECT_FALSE(GuiClick(window->disabled));
    EXPECT_EQ(window->clicks, std::vector<int>({501}));
    EXPECT_TRUE(GuiClick(window->check));
    EXPECT_EQ(window->checked, 1);
    EXPECT_TRUE(window->check->GetValue());
    EXPECT_TRUE(GuiSelect(window->list, 1));
    EXPECT_FALSE(GuiSelect(window->list, 2));
    EXPECT_EQ(window->selected, 1);
    EXPECT_EQ(window->list->GetSelection(), 1);

    window->allowDisabled = true;
    GuiUpdateUI(window);
    EXPECT_TRUE(window->disabled->IsEnabled());
    EXPECT_TRUE(GuiClick(window->disabled));
    EXPECT_EQ(window->clicks, std::vector<int>({501, 502}));

    window->Destroy();
    GuiPump(20);
}

// A screenshot is a PNG of the window's size showing what is on screen.
TEST_F(GuiHarness, ScreenshotIsThePngOfTheWindow)
{
    Playground* window = new Playground;
    ASSERT_TRUE(GuiWaitFor([window] { return window->IsShownOnScreen(); }, 5000));
    GuiPump(100);
    const std::string path = GuiSaveScreenshot(window, "playground");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path().filename().string(), "GuiHarness");
    EXPECT_EQ(fs::path(path).filename().string(), "playground.png");
    wxImage image;
    ASSERT_TRUE(image.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(image.GetSize(), window->GetScreenRect().GetSize());
    // The panel's colour, at a point of the panel below the controls.
    const wxPoint inPanel = window->panel->GetScreenPosition() - window->GetScreenPosition() +
                            wxPoint(window->panel->GetSize().x - 3, window->panel->GetSize().y - 3);
    EXPECT_EQ(wxColour(image.GetRed(inPanel.x, inPanel.y), image.GetGreen(inPanel.x, inPanel.y),
                       image.GetBlue(inPanel.x, inPanel.y)),
              wxColour(200, 30, 60));
    window->Destroy();
    GuiPump(20);
}

}  // namespace
