// The dashboard editor program:
//
//   zephedit [FILE]
//
// opens the editor's windows and, when given, the dashboard file FILE.
// The toolkit's assertion reports are off and its logging is limited to
// information, as in the main program.

#include <cstdlib>

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/log.h>

#include "zephedit/editorwindows.h"
#include "zephra/editor/dasheditframe.h"

namespace {

class ZephEditApp : public ZephApp {
public:
    bool OnInit() override
    {
        if (!wxApp::OnInit())
            return false;
        wxInitAllImageHandlers();
        DashEditFrame* frame = ZephOpenEditorWindows();
        if (frame == nullptr)
            return false;
        SetTopWindow(frame);
        if (!m_File.empty())
            frame->LoadFile(m_File);
        return true;
    }

    void OnInitCmdLine(wxCmdLineParser& parser) override
    {
        wxApp::OnInitCmdLine(parser);
        parser.AddParam(_("dashboard file"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    }

    bool OnCmdLineParsed(wxCmdLineParser& parser) override
    {
        if (parser.GetParamCount() > 0)
            m_File = parser.GetParam(0);
        return wxApp::OnCmdLineParsed(parser);
    }

private:
    wxString m_File;
};

wxAppConsole* CreateZephEditApp()
{
    return new ZephEditApp;
}

}  // namespace

int main(int argc, char** argv)
{
    // Placing the tool windows and picking points go by screen positions,
    // which only X11 gives a program (XWayland on a Wayland desktop).
    setenv("GDK_BACKEND", "x11", 1);
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    wxApp::SetInitializerFunction(CreateZephEditApp);
    return wxEntry(argc, argv);
}
