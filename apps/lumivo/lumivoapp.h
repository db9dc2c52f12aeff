#pragma once
// Lumivo, the start-up video program: "lumivo <video> [<seconds>]" plays
// the video (a file path, or a URI with a scheme and a server) full screen
// and ends when it has played, when the optional time limit has passed, or
// at once when there is nothing to play. The main program waits for it.

#include <wx/app.h>
#include <wx/weakref.h>

#include "pwidgets/media/pwvideosplashscreen.h"

class LumivoApp : public wxApp {
public:
    // Builds the full-screen splash frame and loads the video; false (the
    // program ends) without a video argument.
    bool OnInit() override;
    // Takes the player down before the toolkit cleans up.
    int OnExit() override;

private:
    // The frame while it exists (the toolkit clears it when the frame goes).
    wxWeakRef<PWidgetsVideoSplashScreen> m_frame;

    wxDECLARE_DYNAMIC_CLASS(LumivoApp);
    wxDECLARE_EVENT_TABLE();
};

// The close timer's interval for the time-limit argument, in milliseconds:
// its leading base-10 number of seconds (other characters may follow);
// 0, meaning no limit, for a text without a leading number, for 0, for a
// negative number and for one whose milliseconds do not fit 32 bits.
int LumivoTimeLimitMs(const wxString& text);

// The application factory the entry point hands the toolkit: checks that
// the toolkit library matches the one the program was built against, then
// creates the LumivoApp.
wxAppConsole* CreateLumivoApp();
