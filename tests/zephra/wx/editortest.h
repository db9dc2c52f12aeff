#pragma once
// The dashboard editor opened as its program opens it, over a configuration
// folder of its own, for the editor's window tests. Modal dialogs are
// answered with the toolkit's wxTEST_DIALOG (GuiExpectMessage keeps a
// message box's texts).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/testing.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "gui/guiexpectations.h"
#include "foundation/wx/pstringwx.h"
#include "wxtestapp.h"
#include "zephedit/editorwindows.h"
#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/zephboardview.h"

namespace zephtest {

inline std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A dashboard built from data/dashboards.
inline wxString BuiltDashboard(const char* name)
{
    return wxString::FromUTF8(DRIVALTO_DASHBOARDS_DIR) + wxS("/") + wxString::FromUTF8(name);
}

// Runs the toolkit's pending events for a while.
inline void Pump(int ms = 50)
{
    wxEventLoopBase* running = wxEventLoopBase::GetActive();
    wxEventLoop loop;
    wxEventLoopActivator activate(running != nullptr ? running : &loop);
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    do {
        while (active->Pending())
            active->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(2);
    } while (wxGetLocalTimeMillis() < end);
}

// Runs events until the condition holds; false when it did not in time.
template <class Condition>
bool PumpUntil(Condition condition, int timeoutMs = 3000)
{
    const wxLongLong end = wxGetLocalTimeMillis() + timeoutMs;
    while (!condition()) {
        if (wxGetLocalTimeMillis() >= end)
            return false;
        Pump(10);
    }
    return true;
}

// A file dialog answered with a path. GTK's file chooser takes a path only
// once it has read the folder, which it does in the background: the events
// run until the dialog gives the path back.
class ExpectFile : public wxExpectModalBase<wxFileDialog, ExpectFile> {
public:
    explicit ExpectFile(const wxString& path, int id = wxID_OK) : m_Path(path), m_Id(id) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override
    {
        if (m_Id == wxID_OK) {
            dialog->SetPath(m_Path);
            const wxLongLong end = wxGetLocalTimeMillis() + 3000;
            while (dialog->GetPath() != m_Path && wxGetLocalTimeMillis() < end)
                Pump(10);
            EXPECT_EQ(Utf8(dialog->GetPath()), Utf8(m_Path));
        }
        return m_Id;
    }

private:
    wxString m_Path;
    int m_Id;
};

// HOME and XDG_CONFIG_HOME in a folder of the test's own, removed after it.
class TempConfigHome {
public:
    TempConfigHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zephedit-XXXXXX").string();
        m_Path = mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* old = getenv(name);
            m_Saved.push_back({name, old != nullptr ? old : "", old != nullptr});
        }
        setenv("HOME", m_Path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_Path + "/config").c_str(), 1);
    }
    ~TempConfigHome()
    {
        for (const Saved& saved : m_Saved) {
            if (saved.set)
                setenv(saved.name.c_str(), saved.value.c_str(), 1);
            else
                unsetenv(saved.name.c_str());
        }
        std::error_code error;
        std::filesystem::remove_all(m_Path, error);
    }
    const std::string& GetPath() const { return m_Path; }
    // The editor's configuration file.
    std::string ConfigFile() const { return m_Path + "/config/drivalto/zephra.conf"; }

private:
    struct Saved {
        std::string name;
        std::string value;
        bool set;
    };
    std::string m_Path;
    std::vector<Saved> m_Saved;
};

// Takes every modal dialog that no wxTEST_DIALOG expectation took: the test
// fails and the dialog is cancelled, so nothing waits for a user.
class UnexpectedDialogs : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override
    {
        ADD_FAILURE() << "unexpected dialog \"" << Utf8(dialog->GetTitle()) << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartToolkit()) << "the toolkit needs a display: run under xvfb-run";
        m_Unexpected.Register();
        if (m_OpenAtSetUp) {
            ASSERT_NO_FATAL_FAILURE(OpenEditor());
        }
    }
    void TearDown() override
    {
        if (m_Frame) {
            // Closed without questions, as at the end of the program.
            m_Frame->SetModified(false);
            m_Frame->Close(true);
        }
        Pump(20);
        m_Unexpected.Unregister();
    }

    void OpenEditor()
    {
        m_Frame = ZephOpenEditorWindows();
        ASSERT_NE(m_Frame.get(), nullptr);
        ASSERT_TRUE(PumpUntil([this] { return m_Frame->GetView()->IsShownOnScreen(); }));
        Pump(50);
    }

    DashEditFrame* Frame() { return m_Frame.get(); }
    ZephboardView* View() { return m_Frame->GetView(); }
    Zephboard* Board() { return m_Frame->GetDashboard(); }
    std::string Temp(const char* name) const { return m_Home.GetPath() + "/" + name; }

    // Runs a menu command of the frame as the menu does.
    void Command(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(m_Frame.get());
        m_Frame->GetEventHandler()->ProcessEvent(event);
    }
    // Runs a command of the object tree's context menu as the menu does.
    void TreeCommand(int id)
    {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(m_Frame->GetObjectTree());
        m_Frame->GetObjectTree()->GetEventHandler()->ProcessEvent(event);
    }
    // Selects the object's item in the object tree, as a click does.
    void SelectObject(ZephObject* object)
    {
        DashObjectView* tree = m_Frame->GetObjectTree();
        tree->GetTreeCtrl()->SelectItem(tree->FindItem(object));
        ASSERT_EQ(tree->GetSelectedObject(), object);
    }
    // Ticks or clears a check option of the menu bar.
    void SetOption(int id, bool on) { m_Frame->GetMenuBar()->Check(id, on); }

    // Mouse and key events as the toolkit delivers them to the view.
    void Mouse(wxEventType type, const wxPoint& point, bool leftDown)
    {
        wxMouseEvent event(type);
        event.m_x = point.x;
        event.m_y = point.y;
        event.m_leftDown = leftDown;
        event.SetEventObject(View());
        View()->GetEventHandler()->ProcessEvent(event);
    }
    void Press(const wxPoint& p) { Mouse(wxEVT_LEFT_DOWN, p, true); }
    void MoveTo(const wxPoint& p) { Mouse(wxEVT_MOTION, p, true); }
    void Release(const wxPoint& p) { Mouse(wxEVT_LEFT_UP, p, false); }
    // A press on the handle, moves there by the offset in steps, the release.
    void DragHandle(int handle, const wxPoint& offset, int steps = 3)
    {
        const wxPoint start = View()->GetHandleCentre(handle);
        ASSERT_NE(start, wxPoint(-1, -1)) << "no handle " << handle;
        Press(start);
        for (int i = 1; i <= steps; i++)
            MoveTo(start + wxPoint(offset.x * i / steps, offset.y * i / steps));
        Release(start + offset);
    }

    // Loads the gauge dashboard of data/dashboards (letter-boxed, so the
    // load ends with the "Info" box).
    void LoadGauge()
    {
        wxTEST_DIALOG(EXPECT_TRUE(m_Frame->LoadFile(BuiltDashboard("gauge.zph"))), GuiExpectMessage(wxOK));
    }

    TempConfigHome m_Home;
    UnexpectedDialogs m_Unexpected;
    wxWeakRef<DashEditFrame> m_Frame;
    // A test that opens the editor itself clears it in its constructor.
    bool m_OpenAtSetUp = true;
};

}  // namespace zephtest
