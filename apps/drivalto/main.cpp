// The program's entry point: the toolkit's assertion reports off, its own
// logging limited to information, then the toolkit's main loop, which
// creates the application object through its factory.

#include <cstdlib>

#include <wx/app.h>
#include <wx/log.h>

#include "wxwidgets/drivaltoapp.h"

int main(int argc, char** argv)
{
    // Nothing here draws with OpenGL, but GTK probes it when it opens the
    // display, loading the whole GL stack: on a car PC without a GPU driver
    // that is the software renderer and its compiler, most of the time to
    // the first paint. A setting the user made stays.
    setenv("GDK_GL", "disable", 0);
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    wxApp::SetInitializerFunction(CreateDrivaltoApp);
    return wxEntry(argc, argv);
}
