// The program's entry point: the toolkit's assertion reports off, its own
// logging limited to information, then the toolkit's main loop, which
// creates the application object through its factory.

#include <wx/app.h>
#include <wx/log.h>

#include "wxwidgets/drivaltoapp.h"

int main(int argc, char** argv)
{
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    wxApp::SetInitializerFunction(CreateDrivaltoApp);
    return wxEntry(argc, argv);
}
