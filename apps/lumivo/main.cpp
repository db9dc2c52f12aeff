// Lumivo's entry point: the toolkit's assertion reports off, its own
// logging limited to information, then the toolkit's main loop, which
// creates the application object through its factory; then the end of the
// process.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/log.h>

#include "lumivoapp.h"
#include "pwidgets/media/pwvideosplashscreen.h"

int main(int argc, char** argv)
{
    // The player draws the video into the control's X window, which a
    // Wayland session would not give us.
    setenv("GDK_BACKEND", "x11", 1);
    // The player picks its video sink by rank: the KMS sink, tried before
    // the X image sink, cannot draw into a window and takes over a second
    // to give up where there is no free DRM device. Ranks the user set
    // come after ours and win.
    const char* ranks = getenv("GST_PLUGIN_FEATURE_RANK");
    std::string ourRanks = "kmssink:NONE";
    if (ranks && *ranks)
        ourRanks += std::string(",") + ranks;
    setenv("GST_PLUGIN_FEATURE_RANK", ourRanks.c_str(), 1);
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    wxApp::SetInitializerFunction(CreateLumivoApp);
    const int status = wxEntry(argc, argv);
    // The frame has stopped the player and waited for the player's thread
    // to end before the toolkit cleaned up. Now and then the media library
    // does not release its player, and that thread stays (idle) for good:
    // exit handlers must not run beside a library thread that could still
    // take a pipeline down (its display connection's closing met libXext's
    // state gone and crashed the process). Lumivo writes no files, so
    // nothing is lost by ending without them once what it wrote is out.
    if (PWidgetsCountPlayerThreads() != 0) {
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}
