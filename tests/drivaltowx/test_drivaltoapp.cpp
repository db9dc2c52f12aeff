#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <glib-object.h>
#include <wx/checkbox.h>
#include <wx/cursor.h>
#include <wx/dialog.h>
#include <wx/stc/stc.h>

#include "apptesthelpers.h"
#include "core/applog.h"
#include "core/runlooptasks.h"
#include "core/workerthread.h"
#include "foundation/ptime.h"
#include "wxwidgets/consolepanel.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/settingspanel/settingspanel.h"
#include "zephra/editor/dasheditframe.h"
#include "zephra/zephlibrary.h"
#include "wxwidgets/euladialog.h"

namespace {

// The kind of GDK cursor the window has (GDK_BLANK_CURSOR is -2).
bool CursorIsBlank(wxWindow* window)
{
    GdkCursor* cursor = window->GetCursor().GetCursor();
    if (!cursor)
        return false;
    int type = 0;
    g_object_get(G_OBJECT(cursor), "cursor-type", &type, nullptr);
    return type == -2;
}

// Start with the switches that skip the video and the splash, the frame
// shown, then an orderly exit through the frame's close box and the
// toolkit's main loop.
TEST_F(DrivaltoAppTest, ShowsTheFrameAndExitsCleanly)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Start())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(initialised);
    DrivaltoFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(wxTheApp->GetTopWindow(), frame);
    EXPECT_EQ(GetAppController(), &app->GetController());
    EXPECT_TRUE(IsUiThread());
    EXPECT_TRUE(IsWorkerThreadRunning());
    EXPECT_NE(GetWorkerRunLoop(), nullptr);
    EXPECT_TRUE(app->IsStarted());
    EXPECT_EQ(frame->GetCurrentView(), reinterpret_cast<wxWindow*>(frame->GetDashboardPanel()));
    EXPECT_TRUE(GuiWaitFor([frame] { return frame->IsShownOnScreen(); }, 5000));
    GuiPump(200);
    EXPECT_FALSE(GuiSaveScreenshot(frame, "DrivaltoAppTest", "main_frame").empty());

    // The post-start tasks reached the worker: the reconnect timer is armed.
    EXPECT_TRUE(GuiWaitFor([] { return GetWorkerRunLoop()->HasSource(kWorkerTimerAutoReconnect); }, 5000));

    // An open dashboard editor closes with the main frame, unasked.
    wxWeakRef<DashEditFrame> editor(new DashEditFrame(nullptr, wxID_ANY, wxS("editor")));
    editor->Show();
    ZephRegisterEditor(editor.get());

    app->CallAfter([frame] { frame->Close(false); });
    app->OnRun();
    EXPECT_EQ(ZephGetRegisteredEditor(), nullptr);
    EXPECT_TRUE(!editor || editor->IsBeingDeleted());
    EXPECT_EQ(app->OnExit(), 0);
    EXPECT_FALSE(IsWorkerThreadRunning());
    EXPECT_EQ(GetWorkerRunLoop(), nullptr);
    EXPECT_EQ(GetAppController(), nullptr);
    GuiStopToolkit();
    // The exit's saves wrote the usage record into the settings file.
    EXPECT_FALSE(ReadSettings()->GetAnalyticsString().IsEmpty());
}

// The frame's own view with the id: not a control inside another view, nor
// the busy dialog (a top-level child that shares an id with a view).
wxWindow* FrameChild(wxWindow* frame, int id)
{
    for (wxWindow* child : frame->GetChildren())
        if (child->GetId() == id && !child->IsTopLevel())
            return child;
    return nullptr;
}

// Start-up draws before it makes the views that are not shown: they come
// after the first paint, one at a time, and the console shows every line
// logged before it existed, in order, as it would have.
TEST_F(DrivaltoAppTest, TheHiddenViewsComeAfterTheFirstPaintWithEveryConsoleLine)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Start())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(initialised);
    DrivaltoFrame* frame = app->GetMainFrame();
    const int hiddenViews[] = {10001, 10004, 10005, 10006, 10007};
    for (int id : hiddenViews)
        EXPECT_EQ(FrameChild(frame, id), nullptr) << id;
    DashboardPanel* panel = frame->GetDashboardPanel();
    EXPECT_TRUE(GuiWaitFor(
        [&] {
            if (panel->GetPaintCount() == 0)
                return false;
            for (int id : hiddenViews)
                if (!FrameChild(frame, id) || FrameChild(frame, id)->IsShown())
                    return false;
            return true;
        },
        10000));
    EXPECT_EQ(frame->GetCurrentView(), reinterpret_cast<wxWindow*>(panel));
    LogInfo(u"%s", u"a line after the console was made");
    GuiPump(50);
    const std::string console(frame->GetConsolePanel()->GetTextControl()->GetText().utf8_str());
    const std::string logged = Utf8(app->GetController().GetLogText());
    EXPECT_NE(logged.find("a line after the console was made"), std::string::npos);
    EXPECT_EQ(console, logged);
    EXPECT_EQ(CloseAndExit(app), 0);
}

struct WindowCase {
    const char* label;
    std::vector<std::string> args;
    bool fullScreenSetting;
    bool hideCursorSetting;
    const char* title;  // null: the product title
    bool fullScreen;
    bool blankCursor;
};

void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.label;
}

class DrivaltoAppWindow : public DrivaltoAppTest, public ::testing::WithParamInterface<WindowCase> {};

// Title, full screen and cursor follow the command line and the settings.
TEST_P(DrivaltoAppWindow, FollowsSwitchesAndSettings)
{
    if (!GuiRunInOwnProcess())
        return;
    const WindowCase& c = GetParam();
    if (!Start(c.args, [&](AppSettings& s) {
            s.SetFullScreenMode(c.fullScreenSetting);
            s.SetHideMouseCursor(c.hideCursorSetting);
        }))
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(initialised);
    DrivaltoFrame* frame = app->GetMainFrame();
    std::string expected = c.title ? c.title : Utf8(GetProductTitle());
    EXPECT_EQ(std::string(frame->GetTitle().utf8_str()), expected);
    EXPECT_EQ(frame->IsFullScreen(), c.fullScreen);
    EXPECT_EQ(CursorIsBlank(frame), c.blankCursor);
    // The dashboard panel paints through the controller, with the statistics
    // only under "showrenderstats".
    DashboardPanel* panel = frame->GetDashboardPanel();
    bool stats = std::find(c.args.begin(), c.args.end(), std::string("-showrenderstats")) != c.args.end();
    EXPECT_EQ(panel->GetShowRenderStats(), stats);
    EXPECT_TRUE(GuiWaitFor(
        [&] {
            AppController& controller = app->GetController();
            return panel->GetPaintCount() > 0 && controller.GetLastRenderWidth() == panel->GetClientSize().GetWidth() &&
                   controller.GetLastRenderHeight() == panel->GetClientSize().GetHeight();
        },
        3000));
    EXPECT_EQ(panel->GetStatsLine1().IsEmpty(), !stats);
    // A busy status does not bring a hidden cursor back.
    app->GetController().GetCore().PushStatusText(u"Busy");
    GuiPump(50);
    EXPECT_EQ(CursorIsBlank(frame), c.blankCursor);
    // Hidden from the settings view while the program runs, it stays hidden
    // through the next busy spell as well.
    if (!c.blankCursor) {
        app->GetController().GetCore().PopStatusText(u"Busy");
        GuiPump(50);
        auto* hide = wxDynamicCast(frame->GetSettingsPanel()->FindWindow(SettingsPanel::ID_HIDE_CURSOR), wxCheckBox);
        ASSERT_NE(hide, nullptr);
        hide->SetValue(true);
        wxCommandEvent tick(wxEVT_CHECKBOX, SettingsPanel::ID_HIDE_CURSOR);
        tick.SetInt(1);
        tick.SetEventObject(hide);
        hide->GetEventHandler()->ProcessEvent(tick);
        EXPECT_TRUE(CursorIsBlank(frame));
        app->GetController().GetCore().PushStatusText(u"Busy again");
        GuiPump(50);
        EXPECT_TRUE(CursorIsBlank(frame));
    }
    EXPECT_EQ(CloseAndExit(app), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrivaltoAppWindow,
    ::testing::Values(
        WindowCase{"Plain", {}, false, false, nullptr, false, false},
        WindowCase{"Switches", {"-title", "Track Day", "-fullscreen", "-hidemousecursor", "-showrenderstats"}, false,
                   false, "Track Day",
                   true, true},
        WindowCase{"ForceFullScreen", {"--forcefullscreen"}, false, false, nullptr, true, false},
        WindowCase{"Settings", {}, true, true, nullptr, true, true}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.label); });

// UI tasks from the worker keep running while a modal dialog of the program
// is open: the idle pump runs inside the dialog's own loop.
TEST_F(DrivaltoAppTest, WorkerUiTaskRunsWhileAModalDialogIsOpen)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Start())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(initialised);
    AppController& controller = app->GetController();
    ASSERT_TRUE(GetWorkerRunLoop()->AddMessageHandler(
        u"Test_LogFromWorker", PRunLoopModeNormal,
        [](PRunLoop*, PRunLoopUserData, PVariantList*, PVariantList*) { LogInfo(u"%s", u"logged by the worker"); },
        0));

    auto logged = [&] { return Utf8(controller.GetLogText()).find("logged by the worker") != std::string::npos; };
    bool posted = false;
    GuiDialogAnswerer answerer;
    answerer.AnswerWhen(
        wxS("Modal test"),
        [&] {
            if (!posted) {
                // The dialog's loop runs now: only then does the worker log.
                PVariantList none;
                posted = PostRunLoopTask(GetWorkerRunLoop(), u"Test_LogFromWorker", none);
            }
            return logged();
        },
        wxID_OK, 10000);
    auto start = std::chrono::steady_clock::now();
    {
        wxDialog dialog(app->GetMainFrame(), wxID_ANY, wxS("Modal test"));
        EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    }
    EXPECT_TRUE(posted);
    EXPECT_TRUE(logged()) << "the line reached the UI thread only after the dialog";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(CloseAndExit(app), 0);
}

// A worker blocked in a question to the user when the exit begins: the exit
// answers it with -1 (no windows any more) and ends.
TEST_F(DrivaltoAppTest, ExitEndsWithTheWorkerBlockedInASentChoice)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Start())
        GTEST_SKIP() << "no display";
    ASSERT_TRUE(initialised);
    static std::atomic<int32_t> answer{100};
    ASSERT_TRUE(GetWorkerRunLoop()->AddMessageHandler(
        u"Test_Ask", PRunLoopModeNormal,
        [](PRunLoop*, PRunLoopUserData, PVariantList*, PVariantList*) {
            PArrayString choices;
            choices.Add(u"OK");
            choices.Add(u"Help");
            answer = GetAppController()->AskUserForChoice(u"Connection", u"It failed.", choices);
        },
        0));
    PVariantList none;
    ASSERT_TRUE(PostRunLoopTask(GetWorkerRunLoop(), u"Test_Ask", none));
    // The UI thread does not pump: the worker stays blocked in the send.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!GetUiRunLoop()->IsMessagePending(kUiTaskAskUserForChoice, PRUNLOOP_PENDING_QUEUED) &&
           std::chrono::steady_clock::now() < deadline)
        PSleep(1);
    ASSERT_TRUE(GetUiRunLoop()->IsMessagePending(kUiTaskAskUserForChoice, PRUNLOOP_PENDING_QUEUED));

    std::atomic<bool> exited{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 20000 && !exited; ++i)
            PSleep(1);
        if (!exited) {
            fprintf(stderr, "the exit did not end\n");
            _exit(3);
        }
    });
    app->GetMainFrame()->Destroy();
    int rc = app->OnExit();
    exited = true;
    watchdog.join();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(answer.load(), -1);
    EXPECT_FALSE(IsWorkerThreadRunning());
    GuiStopToolkit();
}

// The end-user agreement is asked once per build: answered through the
// dialog, accepting stores this build and starts the program; declining,
// the close box and Escape end the start-up with the worker gone and the
// stored build left as it was.
struct AgreementCase {
    const char* label;
    uint32_t storedBuild;  // LicenseV2/AcceptedBuild before the start; 0 none
    int answer;            // button, wxID_CLOSE or kPressEscape; 0 when not asked
    bool started;
};

void PrintTo(const AgreementCase& c, std::ostream* out)
{
    *out << c.label;
}

class DrivaltoAppAgreement : public DrivaltoAppTest, public ::testing::WithParamInterface<AgreementCase> {};

TEST_P(DrivaltoAppAgreement, IsAskedOncePerBuild)
{
    if (!GuiRunInOwnProcess())
        return;
    const AgreementCase& c = GetParam();
    bool acceptWasEnabledUnticked = true;
    PressOnShow press(c.answer, [&](wxDialog* dialog) {
        EulaDialog* agreement = dynamic_cast<EulaDialog*>(dialog);
        ASSERT_NE(agreement, nullptr);
        dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        acceptWasEnabledUnticked = dialog->FindWindow(wxID_OK)->IsEnabled();
        if (c.answer == wxID_OK) {
            agreement->GetReadCheckBox()->SetValue(true);
            dialog->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        }
    });
    if (!Start(
            {},
            [&](AppSettings& s) {
                s.SetInterfaceType(u"ELM");
                if (c.storedBuild)
                    s.SetLicenseAcceptedBuild(c.storedBuild);
            },
            false))
        GTEST_SKIP() << "no display";
    if (c.answer) {
        EXPECT_EQ(std::string(press.m_Title.utf8_str()), "End User License Agreement");
        EXPECT_FALSE(acceptWasEnabledUnticked);
    } else {
        EXPECT_TRUE(press.m_Title.empty());
    }
    EXPECT_EQ(initialised, c.started);
    // The UI loop outlives the application object: its wake hook, which
    // points into that object, goes with the object, whether or not the
    // exit ran.
    auto hooked = [] {
        PRunLoop* ui = PRunLoopGetCurrentIfAny();
        return ui && ui->HasWakeHook();
    };
    if (!c.started) {
        EXPECT_FALSE(IsWorkerThreadRunning());
        GuiStopToolkit();
        EXPECT_FALSE(hooked());
        EXPECT_EQ(ReadSettings()->GetLicenseAcceptedBuild(), c.storedBuild);
        return;
    }
    EXPECT_TRUE(hooked());
    EXPECT_EQ(CloseAndExit(app), 0);
    EXPECT_FALSE(hooked());
    EXPECT_EQ(ReadSettings()->GetLicenseAcceptedBuild(), GetBuildNumber());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrivaltoAppAgreement,
    ::testing::Values(AgreementCase{"FirstStartAccepted", 0, wxID_OK, true},
                      AgreementCase{"OtherBuildAccepted", 2769, wxID_OK, true},
                      AgreementCase{"SameBuildNotAsked", 2770, 0, true},
                      AgreementCase{"Declined", 2769, wxID_CANCEL, false},
                      AgreementCase{"CloseBox", 0, wxID_CLOSE, false},
                      AgreementCase{"Escape", 0, kPressEscape, false}),
    [](const ::testing::TestParamInfo<AgreementCase>& info) { return std::string(info.param.label); });

}  // namespace
