// Lumivo's entry point: the toolkit's assertion reports off, its own
// logging limited to information, then the toolkit's main loop, which
// creates the application object through its factory; then the end of the
// process, without the libraries' exit handlers.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/log.h>

#include "lumivoapp.h"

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
    // The toolkit's stop is asynchronous and its player control does not
    // wait for it: the player's own thread may still be taking the pipeline
    // down (closing its display connection) when the main loop has ended.
    // The libraries' exit handlers, run under it, crash the process; with
    // nothing left to save, it ends here once what it wrote is out.
    std::fflush(nullptr);
    _exit(status);
}
