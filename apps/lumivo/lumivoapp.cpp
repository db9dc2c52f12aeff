#include "lumivoapp.h"

#include <cstdint>

#include <wx/cursor.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "pwidgets/media/pwvideosplashscreen.h"

wxIMPLEMENT_DYNAMIC_CLASS(LumivoApp, wxApp);

wxBEGIN_EVENT_TABLE(LumivoApp, wxApp)
wxEND_EVENT_TABLE()

wxAppConsole* CreateLumivoApp()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "Lumivo");
    return new LumivoApp;
}

int LumivoTimeLimitMs(const wxString& text)
{
    long seconds = 0;
    // The leading number counts even when the whole text is not one.
    text.ToLong(&seconds, 10);
    if (seconds <= 0 || seconds > INT32_MAX / 1000)
        return 0;
    return static_cast<int>(seconds * 1000);
}

bool LumivoApp::OnInit()
{
    // The main program waits for us: no log message may stop us in a
    // message box nobody answers.
    delete wxLog::SetActiveTarget(new wxLogStderr);

    PWidgetsVideoSplashScreen* frame =
        new PWidgetsVideoSplashScreen(nullptr, 10000, _("PWidgetsVideoSplashScreen"), wxDefaultPosition,
                                      wxSize(400, 300), wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR);
    m_frame = frame;
    frame->SetTitle(wxEmptyString);
    SetTopWindow(frame);
    frame->SetBackgroundColour(wxColour(245, 245, 245, 255));
    frame->SetCursor(wxCursor(wxCURSOR_BLANK));
    frame->ShowFullScreen(true, wxFULLSCREEN_ALL);

    if (argc < 2)
        return false;
    frame->LoadMedia(argv[1], true);
    if (argc > 2) {
        int milliseconds = LumivoTimeLimitMs(argv[2]);
        if (milliseconds > 0)
            frame->StartCloseTimer(milliseconds);
    }
    return true;
}

int LumivoApp::OnExit()
{
    // A frame closed at the end of the loop is deleted only in the
    // toolkit's cleanup: its player must not still be running then.
    if (m_frame && m_frame->GetMediaControl()) {
        m_frame->DestroyMediaControl();
        PWidgetsWaitForPlayerThreads(PWidgetsVideoSplashScreen::kPlayerTeardownMs);
    }
    return wxApp::OnExit();
}
