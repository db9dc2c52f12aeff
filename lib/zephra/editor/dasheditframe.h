#pragma once
// The dashboard editor's main window: owns one dashboard document (held in
// its view), its file path and modified flag, and the handles of the
// editor's tool windows (object tree, property window, position window,
// floating status window, needle tester). It carries the document commands
// (New, Load, Save, Save As, Close), the commands that show and hide the
// tool windows, and five check options that steer the view's selection
// display. On closing it asks to save changes and stores its own and the
// tool windows' geometry in the toolkit's configuration (application name
// "Zephra", a local file in the user's configuration folder).
//
// The code that opens the editor creates the frame and its view by class
// name, sets the view and the tool windows here, builds the menu bar (the
// option commands are its check items) and registers the frame with the
// dashboard library (ZephRegisterEditor), through which GetEditorFrame
// finds it and ZephCloseEditor closes it.
//
// External-file mode: the document lives in a file its owner has opened and
// hands over with its path; Save replaces that file as every save does (a
// new file moved over the old one), opens the owner's file again on it and
// sets the owner's saved flag.
//
// UI thread only.

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/string.h>

#include "foundation/pstring.h"

class DashObjectProperties;
class DashObjectView;
class FloatingStatusFrame;
class NeedleTesterFrame;
class PFile;
class XYPosFrame;
class ZephboardView;
class Zephboard;
class wxCloseEvent;
class wxConfigBase;

// The editor's command ids.
enum : int {
    ZEPH_EDIT_ID_NEW = 10025,
    ZEPH_EDIT_ID_LOAD = 10024,
    ZEPH_EDIT_ID_SAVE = 10023,
    ZEPH_EDIT_ID_SAVE_AS = 10005,
    ZEPH_EDIT_ID_CLOSE = 10002,
    // Show/hide toggles of the tool windows, checked while shown.
    ZEPH_EDIT_ID_OBJECT_TREE = 10006,
    ZEPH_EDIT_ID_POSITION = 10001,
    ZEPH_EDIT_ID_PROPERTIES = 10003,
    ZEPH_EDIT_ID_NEEDLE_TESTER = 10030,
    // Check options of the view.
    ZEPH_EDIT_ID_SHOW_OUTLINE = 10027,
    ZEPH_EDIT_ID_EXACT_OUTLINE = 10007,
    ZEPH_EDIT_ID_SHOW_HANDLES = 10035,
    ZEPH_EDIT_ID_LIVE_TRANSFORM = 10008,
    ZEPH_EDIT_ID_CORNER_LOCK = 10009,
};

// The configuration the editor keeps its window geometry in: application
// name "Zephra", stored in zephra.conf in the program's per-user
// configuration folder. The caller deletes it (which writes it out).
wxConfigBase* ZephOpenEditorConfig();

// The close box of an editor tool window: the window hides and the close is
// vetoed when it can be, so that the editor frame can show it again.
void ZephHideToolWindow(wxWindow* window, wxCloseEvent& event);

class DashEditFrame : public wxFrame {
public:
    DashEditFrame();
    DashEditFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
    ~DashEditFrame() override;
    // The window, its icons and its title.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

    ZephboardView* GetView() const { return m_View; }
    // The view's dashboard (the document); null without a view.
    Zephboard* GetDashboard() const;
    // A repaint of the view without erasing.
    void RefreshView();

    DashObjectView* GetObjectTree() const { return m_ObjectTree; }
    XYPosFrame* GetXYPosFrame() const { return m_XYPosFrame; }
    DashObjectProperties* GetPropertiesFrame() const { return m_PropertiesFrame; }
    FloatingStatusFrame* GetFloatingStatusFrame() const { return m_FloatingStatusFrame; }
    NeedleTesterFrame* GetNeedleTesterFrame() const { return m_NeedleTesterFrame; }
    // Set once by the code that opens the editor.
    void SetView(ZephboardView* view) { m_View = view; }
    void SetObjectTree(DashObjectView* tree) { m_ObjectTree = tree; }
    void SetXYPosFrame(XYPosFrame* frame) { m_XYPosFrame = frame; }
    void SetPropertiesFrame(DashObjectProperties* frame) { m_PropertiesFrame = frame; }
    void SetFloatingStatusFrame(FloatingStatusFrame* frame) { m_FloatingStatusFrame = frame; }
    void SetNeedleTesterFrame(NeedleTesterFrame* frame) { m_NeedleTesterFrame = frame; }

    const wxString& GetFilePath() const { return m_FilePath; }
    bool IsModified() const { return m_Modified; }
    // Stores the flag and updates the title.
    void SetModified(bool modified);
    // "Zephra Editor - [<path>]" or "[New File", " *" while modified.
    void UpdateTitle();
    // False when the user cancelled; a Yes saves first.
    bool AskSaveChanges();

    // Enters external-file mode: the document is stored in the disk file at
    // path, which the owner holds open as file (not owned); after each save
    // file is open again (reading and writing where it may, else reading)
    // on the new file at its start, and saved is set to true (false after
    // a failed save, which leaves the file as it was).
    void SetExternalFile(PFile* file, const wxString& path, bool* saved);
    bool IsExternalFileMode() const { return m_ExternalMode; }

    // Reads a dashboard file into the document, asking for its edit
    // password: the Load command after its file dialog, and the program's
    // command line. A file refused before its objects leaves document, path
    // and flag as they were; one broken inside leaves what was read,
    // modified and without a path. Either way the reader's code is shown
    // (a refused password only by the reader's own message). False on any
    // failure.
    bool LoadFile(const wxString& path);
    // Writes the document to the path as a new file that replaces the old
    // one only once it is complete and on the disk; on failure the error is
    // shown (a refused write with the system's reason) and false returned,
    // the old file is as it was and nothing is adopted.
    bool SaveFile(const wxString& path);

    // Whether the menu bar's check item is ticked; false without a menu bar
    // or item.
    bool IsOptionChecked(int id) const;

    void OnNew(wxCommandEvent& event);
    void OnLoad(wxCommandEvent& event);
    void OnSave(wxCommandEvent& event);
    void OnSaveAs(wxCommandEvent& event);
    void OnCloseCommand(wxCommandEvent& event);
    void OnToggleToolWindow(wxCommandEvent& event);
    void OnUpdateToolWindow(wxUpdateUIEvent& event);
    void OnViewOption(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    void Init();
    // The tool window a toggle id shows and hides, or null.
    wxWindow* ToolWindowFor(int id) const;
    // After New and Load: the tree rebuilt and relabelled, the view redrawn.
    void RebuildAfterDocumentChange();
    void WriteGeometry();
    void ShowError(const wxString& message);
    // After an external save: the owner's file opened on the new file.
    void ReopenExternalFile();

    ZephboardView* m_View;
    DashObjectView* m_ObjectTree;
    XYPosFrame* m_XYPosFrame;
    DashObjectProperties* m_PropertiesFrame;
    FloatingStatusFrame* m_FloatingStatusFrame;
    NeedleTesterFrame* m_NeedleTesterFrame;
    wxString m_FilePath;
    bool m_Modified;
    bool m_ExternalMode;
    PFile* m_ExternalFile;
    wxString m_ExternalPath;
    bool* m_ExternalSaved;

    wxDECLARE_DYNAMIC_CLASS(DashEditFrame);
    wxDECLARE_EVENT_TABLE();
};

// The editor's application class: registered with the toolkit, created by
// no name; the editor program derives its application from it.
class ZephApp : public wxApp {
    wxDECLARE_ABSTRACT_CLASS(ZephApp);
    wxDECLARE_EVENT_TABLE();
};

// The open editor frame (the one registered with the dashboard library),
// or null.
DashEditFrame* GetEditorFrame();
