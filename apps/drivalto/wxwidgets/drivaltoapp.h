#pragma once
// The toolkit application object of the program. It owns the one
// AppController and runs start-up (OnInit) and exit (OnExit) on the UI
// thread; its idle handler pumps the UI run loop, so every task that reaches
// the UI thread runs from there, also inside modal dialogs.
//
// Threads: the UI thread (the GTK main thread) owns this object, the frame,
// every window and the UI run loop; the worker thread (StartWorkerThread)
// owns the worker run loop.

#include <atomic>

#include <wx/app.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "core/appcontroller.h"
#include "pwidgets/pwworkarea.h"

class DrivaltoFrame;
class SplashScreenFrame;

class DrivaltoApp : public wxApp {
public:
    DrivaltoApp();
    ~DrivaltoApp() override;

    bool OnInit() override;
    int OnExit() override;
    void OnIdle(wxIdleEvent& event);

    void ParseCommandLine();
    // Stops the worker and waits for its end, running the UI run loop's
    // messages meanwhile so a worker blocked in a sent question is answered.
    void StopWorkerAndWait();
    // The first start's question which adapter is used.
    void PromptForInterfaceType();
    // True when this build's agreement was accepted, now or before.
    bool ConfirmAgreement();

    DrivaltoFrame* GetMainFrame() const { return m_MainFrame.get(); }
    AppController& GetController() { return m_Controller; }
    const AppCommandLine& GetCommandLine() { return m_Controller.GetCommandLine(); }
    bool IsStarted() const { return m_Started; }
    bool GetShowRenderStats() const { return m_ShowRenderStats; }

private:
    // Runs the UI run loop's due messages once (no timers or idle work).
    static void RunUiMessages();
    // Shows the splash frame, when there is one, and lets GTK map it.
    void ShowSplash();
    void InstallWindowHooks();
    // The Hide Mouse Cursor setting or the -hidemousecursor switch, as it stands now.
    bool IsCursorHidden();
    void ApplyCursor();
    // After a pass of the UI run loop: the next pass at once, or when the
    // loop next has work (a post wakes the toolkit before that).
    void SchedulePump(PRunLoop* uiLoop, bool passWanted);
    void OnPumpTimer(wxTimerEvent& event);
    // Takes WakeToolkit off the UI run loop (its data is m_Pumping), once
    // no other thread is still in it.
    void RemoveWakeHook();

    SplashScreenFrame* m_SplashFrame = nullptr;
    wxWeakRef<DrivaltoFrame> m_MainFrame;
    bool m_Started = false;
    AppController m_Controller;
    bool m_ShowRenderStats = false;
    // The idle pump runs (it has asked the toolkit for its next pass, or is
    // in one): a post needs no toolkit wake.
    std::atomic<bool> m_Pumping{false};
    // Ends the toolkit's sleep when the UI run loop's next work is due.
    wxTimer m_PumpTimer;
    // Every view of the frame exists.
    bool m_ViewsMade = false;
    // Keeps every modal dialog inside the work area (small screens).
    WorkAreaDialogHook m_DialogHook;

    wxDECLARE_DYNAMIC_CLASS(DrivaltoApp);
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(DrivaltoApp);

// The application factory the entry point hands the toolkit: checks that the
// toolkit library matches the one the program was built against, then
// creates the DrivaltoApp.
wxAppConsole* CreateDrivaltoApp();
