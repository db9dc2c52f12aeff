#include "wxwidgets/drivaltoapp.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include <wx/cursor.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include "core/appfolders.h"
#include "core/appidentity.h"
#include "core/runlooptasks.h"
#include "core/startupvideo.h"
#include "core/systeminfo.h"
#include "core/workerthread.h"
#include "foundation/ptime.h"
#include "foundation/wx/pstringwx.h"
#include "wxwidgets/consolepanel.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/diagnosticspanel.h"
#include "wxwidgets/drivaltoframe.h"
#include "wxwidgets/logfilemanagerdialog.h"
#include "wxwidgets/euladialog.h"
#include "wxwidgets/obdiihardwarelist.h"
#include "wxwidgets/splashscreenframe.h"
#include "wxwidgets/statusdialog.h"
#include "wxwidgets/useralertdialog.h"
#include "wxwidgets/vehiclemanagerpanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(DrivaltoApp, wxApp);

wxBEGIN_EVENT_TABLE(DrivaltoApp, wxApp)
    EVT_IDLE(DrivaltoApp::OnIdle)
wxEND_EVENT_TABLE()

DrivaltoApp& wxGetApp()
{
    return *static_cast<DrivaltoApp*>(wxApp::GetInstance());
}

wxAppConsole* CreateDrivaltoApp()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Drivalto");
    return new DrivaltoApp;
}

namespace {

// A post to the UI run loop also wakes the toolkit, whose idle processing
// pumps that loop. While the pump has asked for its next pass, or is in
// one, the post needs no wake: that pass sees it. Waking the toolkit on
// every post as well costs a lasting share of a core in its event sources.
void WakeToolkit(void* data)
{
    if (!static_cast<std::atomic<bool>*>(data)->load(std::memory_order_acquire))
        wxWakeUpIdle();
}

DrivaltoFrame* MainFrame()
{
    return wxGetApp().GetMainFrame();
}

// The usage record asks on the UI thread, while the toolkit runs.
bool PrimaryScreenSize(uint32_t& width, uint32_t& height)
{
    if (wxDisplay::GetCount() == 0)
        return false;
    wxRect geometry = wxDisplay(0u).GetGeometry();
    width = static_cast<uint32_t>(geometry.GetWidth());
    height = static_cast<uint32_t>(geometry.GetHeight());
    return true;
}

}  // namespace

DrivaltoApp::DrivaltoApp()
{
    m_Started = false;
    m_ShowRenderStats = false;
    m_PumpTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &DrivaltoApp::OnPumpTimer, this, m_PumpTimer.GetId());
}

DrivaltoApp::~DrivaltoApp()
{
    // A start-up that failed never reaches OnExit: the UI loop, which
    // outlives this object, must not wake a toolkit through it any more.
    RemoveWakeHook();
    if (GetAppController() == &m_Controller)
        SetAppController(nullptr);
    SetScreenSizeSource(nullptr);
}

void DrivaltoApp::RemoveWakeHook()
{
    // The loop of this (the UI) thread, set up in OnInit; only our own hook
    // goes.
    if (PRunLoop* uiLoop = PRunLoopGetCurrentIfAny())
        uiLoop->RemoveWakeHook(&m_Pumping);
}

void DrivaltoApp::ParseCommandLine()
{
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i)
        words.push_back(std::string(argv[i].utf8_str()));
    std::vector<const char*> pointers;
    for (const std::string& word : words)
        pointers.push_back(word.c_str());
    m_Controller.GetCommandLine().Parse(static_cast<int>(pointers.size()), pointers.data());
}

bool DrivaltoApp::OnInit()
{
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);

    SetAppController(&m_Controller);
    SetScreenSizeSource(PrimaryScreenSize);
    m_DialogHook.Register();
    ParseCommandLine();
    m_Controller.LoadSettings();
    // Decoded beside the making of the main frame, ready for the first paint.
    m_Controller.PrepareMenuPictures();
    const AppCommandLine& commandLine = m_Controller.GetCommandLine();
    AppSettings& settings = m_Controller.GetSettings();

    // While the video plays, the worker, the main frame and the controller
    // are made, hidden: once it ends only showing them is left.
    StartupVideo video;
    if (!commandLine.Found(u"nolumivo") && settings.GetShowStartupVideo())
        video.Start(GetProgramFolder(), GetProgramDataFolder());

    if (!commandLine.Found(u"nosplash")) {
        m_SplashFrame = new SplashScreenFrame(nullptr, 10012, _("SplashScreenFrame"), wxDefaultPosition,
                                              wxDefaultSize, wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR);
        if (!video.IsPlaying())
            ShowSplash();
    }

    PRunLoop* uiLoop = PRunLoopGetCurrent(true);
    uiLoop->SetWakeHook(WakeToolkit, &m_Pumping);
    SetUiRunLoop(uiLoop);
    RegisterUiTaskHandlers();
    StartWorkerThread();

    DrivaltoFrame* frame =
        new DrivaltoFrame(nullptr, 10000, _("Drivalto"), wxDefaultPosition, wxSize(800, 600), wxDEFAULT_FRAME_STYLE);
    m_MainFrame = frame;
    SetTopWindow(frame);
    DrivaltoFrame::RegisterUiCallbacks();
    InstallWindowHooks();

    const bool initialised = m_Controller.Init();
    if (video.IsPlaying()) {
        video.Wait();
        ShowSplash();
    }
    if (!initialised) {
        uiLoop->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        wxMessageBox(_("Error initializing application."), _("Fatal Error"), wxOK | wxICON_ERROR | wxCENTRE,
                     nullptr);
        StopWorkerAndWait();
        return false;
    }

    frame->UpdateTitle();
    if (commandLine.Found(u"maximize"))
        frame->Maximize(true);
    frame->Show(true);
    frame->Raise();

    if (settings.GetFullScreenMode() || commandLine.Found(u"fullscreen") || commandLine.Found(u"forcefullscreen"))
        frame->ShowFullScreen(true, wxFULLSCREEN_ALL);
    ApplyCursor();
    frame->Layout();
    frame->Refresh();
    frame->Update();

    if (m_SplashFrame) {
        m_SplashFrame->Destroy();
        m_SplashFrame = nullptr;
    }

    if (!ConfirmAgreement()) {
        frame->Destroy();
        StopWorkerAndWait();
        return false;
    }

    m_Started = true;
    frame->SetFocus();
    frame->Refresh(true);
    frame->Update();
    // The first start's choice of adapter comes before the post-init tasks
    // arm the reconnect timer: its first connection reads the type, and
    // would otherwise try the default type on the user's adapter (and, set
    // to reconnect at start-up only, never try the chosen one).
    PromptForInterfaceType();
    m_Controller.PostInit();
    if (commandLine.Found(u"startindashboards"))
        m_Controller.HandleCommand(APP_VIEW_DASHBOARDS);
    m_ShowRenderStats = commandLine.Found(u"showrenderstats");
    return true;
}

int DrivaltoApp::OnExit()
{
    m_PumpTimer.Stop();
    DrivaltoFrame::ClearUiCallbacks();
    m_Controller.GetWindowHooks().Clear();
    // A drive still being recorded is stored, not lost: its save is queued
    // on the worker ahead of the PID-state save waited for below.
    m_Controller.GetCore().EndRecordingForExit();
    m_Controller.SaveStateIfDue(true);
    // The vehicle's PID state is stored by the worker before it stops.
    PRunLoop* worker;
    while ((worker = GetWorkerRunLoop()) != nullptr &&
           worker->IsMessagePending(kWorkerTaskSavePidStateDataForCurrentVehicle,
                                    PRUNLOOP_PENDING_QUEUED | PRUNLOOP_PENDING_RUNNING)) {
        RunUiMessages();
        PSleep(1);
    }
    StopWorkerAndWait();
    m_Controller.Shutdown();
    if (!m_Controller.GetSettings().Save())
        wxMessageBox(_("Failed to save application configuration file!"), _("Error"),
                     wxOK | wxICON_ERROR | wxCENTRE, nullptr);
    RemoveWakeHook();
    SetAppController(nullptr);
    return wxApp::OnExit();
}

void DrivaltoApp::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    PRunLoop* uiLoop = GetUiRunLoop();
    if (!uiLoop) {
        m_Pumping = false;
        return;
    }
    m_Pumping.store(true, std::memory_order_release);
    // No sleep in here: the toolkit sleeps between passes, so its own
    // events are not held up (see SchedulePump).
    uiLoop->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
    bool passWanted = false;
    if (m_Started) {
        DrivaltoFrame* frame = GetMainFrame();
        if (frame && !frame->IsClosing()) {
            StatusDialog* status = frame->GetStatusDialog();
            if (status && status->IsShown())
                status->Hide();
            // The hidden views once the first picture is on the screen, one a
            // pass, so nothing waits long for any of them.
            if (!m_ViewsMade && frame->GetDashboardPanel()->GetPaintCount() > 0) {
                m_ViewsMade = !frame->CreateNextView();
                passWanted = !m_ViewsMade;
            }
        }
    }
    SchedulePump(uiLoop, passWanted);
}

void DrivaltoApp::SchedulePump(PRunLoop* uiLoop, bool passWanted)
{
    // Told first that the pump rests, a post after the look below wakes the
    // toolkit itself; one before it is seen by the look.
    m_Pumping.store(false, std::memory_order_seq_cst);
    uint32_t ms = passWanted ? 0 : uiLoop->GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
    if (ms == 0) {
        // A fresh idle pass, not RequestMore(): the toolkit answers
        // RequestMore() by asking GTK for pending events from inside its
        // idle callback, which leaves GLib sources (timers, paint requests)
        // referenced for ever: over hours of dashboards they pile up by the
        // hundred thousand, and every main-loop pass walks them all.
        m_Pumping.store(true, std::memory_order_release);
        m_PumpTimer.Stop();
        wxWakeUpIdle();
        return;
    }
    if (ms == PRUNLOOP_WAIT_FOREVER)
        m_PumpTimer.Stop();
    else
        m_PumpTimer.StartOnce(static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)));
}

void DrivaltoApp::OnPumpTimer(wxTimerEvent&)
{
    wxWakeUpIdle();
}

void DrivaltoApp::ShowSplash()
{
    if (!m_SplashFrame)
        return;
    m_SplashFrame->Show();
    m_SplashFrame->Update();
    // GTK maps a window asynchronously: without one pass of the toolkit
    // the splash would appear only once start-up is over.
    wxYield();
}

void DrivaltoApp::RunUiMessages()
{
    if (PRunLoop* uiLoop = GetUiRunLoop())
        uiLoop->RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
}

void DrivaltoApp::StopWorkerAndWait()
{
    StopWorkerThread();
    while (IsWorkerThreadRunning()) {
        RunUiMessages();
        PSleep(1);
    }
    ReapWorkerThread();
}

void DrivaltoApp::PromptForInterfaceType()
{
    AppSettings& settings = m_Controller.GetSettings();
    if (settings.HasInterfaceType() || settings.GetHasPromptedForInterfaceType())
        return;
    PArrayString ids, names, descriptions;
    GetInterfaceTypeChoices(ids, names, descriptions);
    ObdiiHardwareList chooser(GetMainFrame(), 10019, _("OBDII Hardware"), wxDefaultPosition, wxSize(400, 300),
                              wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    chooser.SetInterfaceTypes(ids);
    chooser.SetInterfaceNames(names);
    chooser.SetInterfaceDescriptions(descriptions);
    chooser.SetHardwareLink(GetCompatibleHardwareLinkText(), GetCompatibleHardwareUrl(settings));
    chooser.FillList();
    if (chooser.ShowModal() == wxID_OK) {
        settings.SetInterfaceType(chooser.GetSelectedInterfaceType());
        settings.SetHasPromptedForInterfaceType(true);
        return;
    }
    wxString question = wxString::Format(_("Would you like to be asked again, the next time you start %s?"),
                                         PStringToWx(GetProductName()));
    if (wxMessageBox(question, _("OBD-II Interface Type"), wxYES_NO | wxICON_INFORMATION, GetMainFrame()) == wxNO)
        settings.SetHasPromptedForInterfaceType(true);
}

bool DrivaltoApp::ConfirmAgreement()
{
    AppSettings& settings = m_Controller.GetSettings();
    if (settings.GetLicenseAcceptedBuild() == GetBuildNumber())
        return true;
    EulaDialog agreement(GetMainFrame(), 10011, _("End User License Agreement"), wxDefaultPosition, wxSize(400, 300),
                         wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    if (agreement.ShowModal() != wxID_OK)
        return false;
    settings.SetLicenseAcceptedBuild(GetBuildNumber());
    return true;
}

bool DrivaltoApp::IsCursorHidden()
{
    // Read each time: the settings view switches the cursor while the program runs.
    return m_Controller.GetSettings().GetHideMouseCursor() || m_Controller.GetCommandLine().Found(u"hidemousecursor");
}

void DrivaltoApp::ApplyCursor()
{
    if (DrivaltoFrame* frame = GetMainFrame())
        frame->SetCursor(wxCursor(IsCursorHidden() ? wxCURSOR_BLANK : wxCURSOR_DEFAULT));
}

void DrivaltoApp::InstallWindowHooks()
{
    AppWindowHooks& hooks = m_Controller.GetWindowHooks();
    hooks.AppendConsoleText = [](const PString& line, uint32_t kind) {
        if (DrivaltoFrame* frame = MainFrame())
            frame->AppendConsoleText(line, kind);
    };
    hooks.SetBusyCursor = [this](bool busy) {
        DrivaltoFrame* frame = MainFrame();
        // A hidden cursor stays hidden while the worker is busy.
        if (!frame || IsCursorHidden())
            return;
        frame->SetCursor(wxCursor(busy ? wxCURSOR_ARROWWAIT : wxCURSOR_ARROW));
    };
    hooks.ShowUserAlert = [](const PString& title, const PString& message, uint32_t) {
        if (!MainFrame())
            return;
        UserAlertDialog alert(nullptr, 10005, _("UserAlertDialog"), wxDefaultPosition, wxSize(400, 300),
                              wxCAPTION | wxTAB_TRAVERSAL | wxSTAY_ON_TOP);
        alert.SetTitle(PStringToWx(title));
        alert.SetMessage(PStringToWx(message));
        alert.Layout();
        alert.Fit();
        alert.Centre(wxBOTH);
        FitToWorkArea(&alert);
        alert.ShowModal();
    };
    hooks.ShowTroubleCodeResults = [](const TroubleCodeResults* s) {
        if (DrivaltoFrame* frame = MainFrame())
            frame->GetDiagnosticsPanel()->ShowTroubleCodes(
                s[0].codes, s[0].descriptions, s[0].ecuAddresses, s[0].result, s[1].codes, s[1].descriptions,
                s[1].ecuAddresses, s[1].result, s[2].codes, s[2].descriptions, s[2].ecuAddresses, s[2].result);
    };
    hooks.ShowClearCodesResult = [](uint32_t result) {
        if (DrivaltoFrame* frame = MainFrame())
            frame->GetDiagnosticsPanel()->OnClearCodesResult(result);
    };
    hooks.CountNewFrame = [] {
        if (DrivaltoFrame* frame = MainFrame())
            frame->GetDashboardPanel()->CountNewFrame();
    };
    hooks.CountPidReceived = [] {
        if (DrivaltoFrame* frame = MainFrame())
            frame->GetDashboardPanel()->CountPid();
    };
    hooks.RefreshDashboardPanel = [] {
        DrivaltoFrame* frame = MainFrame();
        if (frame && frame->GetCurrentView() == frame->GetDashboardPanel())
            frame->GetDashboardPanel()->RequestRepaint();
    };
    hooks.CloseMainFrame = [] {
        if (DrivaltoFrame* frame = MainFrame())
            frame->Close(false);
    };
    hooks.VehicleSelected = [](int32_t) {
        // A vehicle manager not made yet shows the selection when it is made.
        DrivaltoFrame* frame = MainFrame();
        if (frame && frame->HasVehicleManagerPanel())
            frame->GetVehicleManagerPanel()->RefreshList();
    };
    hooks.ShowLogFileManager = [] {
        DrivaltoFrame* frame = MainFrame();
        if (!frame)
            return;
        LogFileManagerDialog dialog(frame, 10024, _("Log File Manager"), wxDefaultPosition, wxSize(400, 300),
                                    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
        dialog.ShowModal();
    };
}
