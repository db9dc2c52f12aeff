/*
 * Runs the main window of a dashboard editor: the commands change the dashboard held by the view,
 * while m_FilePath, m_Modified and the external-file members record where it belongs and whether
 * it needs saving. New, Load and closing first go through AskSaveChanges, which may call OnSave
 * and then judges by m_Modified whether to go on. Both save commands end in SaveFile, which writes
 * but leaves path and flag to its callers. The view and the tool windows are handed in from
 * outside and may be null, so they are tested before use.
 */
#include "zephra/editor/dasheditframe.h"

#include <cerrno>
#include <memory>

#include <wx/filedlg.h>
#include <wx/fileconf.h>
#include <wx/link.h>
#include <wx/menu.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "foundation/pfilememorybuffer.h"
#include "foundation/platform/pfilereplacement.h"
#include "foundation/ppath.h"
#include "foundation/wx/pstringwx.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/floatingstatusframe.h"
#include "zephra/editor/needletesterframe.h"
#include "zephra/editor/xyposframe.h"
#include "zephra/editor/zephboardview.h"
#include "zephra/editor/zepheditorimages.h"
#include "zephra/zephlibrary.h"
#include "zephra/zephxmlfile.h"

wxIMPLEMENT_DYNAMIC_CLASS(DashEditFrame, wxFrame);

// The property rows' picks and list dialogs (zephpropertyeditorsmodule)
// come with the frame into every program that holds it.
wxFORCE_LINK_MODULE(zephpropertyeditorsmodule)

wxBEGIN_EVENT_TABLE(DashEditFrame, wxFrame)
    EVT_CLOSE(DashEditFrame::OnClose)
    EVT_MENU(ZEPH_EDIT_ID_NEW, DashEditFrame::OnNew)
    EVT_MENU(ZEPH_EDIT_ID_LOAD, DashEditFrame::OnLoad)
    EVT_MENU(ZEPH_EDIT_ID_SAVE, DashEditFrame::OnSave)
    EVT_MENU(ZEPH_EDIT_ID_SAVE_AS, DashEditFrame::OnSaveAs)
    EVT_MENU(ZEPH_EDIT_ID_CLOSE, DashEditFrame::OnCloseCommand)
    EVT_MENU(ZEPH_EDIT_ID_OBJECT_TREE, DashEditFrame::OnToggleToolWindow)
    EVT_UPDATE_UI(ZEPH_EDIT_ID_OBJECT_TREE, DashEditFrame::OnUpdateToolWindow)
    EVT_MENU(ZEPH_EDIT_ID_POSITION, DashEditFrame::OnToggleToolWindow)
    EVT_UPDATE_UI(ZEPH_EDIT_ID_POSITION, DashEditFrame::OnUpdateToolWindow)
    EVT_MENU(ZEPH_EDIT_ID_PROPERTIES, DashEditFrame::OnToggleToolWindow)
    EVT_UPDATE_UI(ZEPH_EDIT_ID_PROPERTIES, DashEditFrame::OnUpdateToolWindow)
    EVT_MENU(ZEPH_EDIT_ID_NEEDLE_TESTER, DashEditFrame::OnToggleToolWindow)
    EVT_UPDATE_UI(ZEPH_EDIT_ID_NEEDLE_TESTER, DashEditFrame::OnUpdateToolWindow)
    EVT_MENU(ZEPH_EDIT_ID_SHOW_OUTLINE, DashEditFrame::OnViewOption)
    EVT_MENU(ZEPH_EDIT_ID_EXACT_OUTLINE, DashEditFrame::OnViewOption)
    EVT_MENU(ZEPH_EDIT_ID_SHOW_HANDLES, DashEditFrame::OnViewOption)
    EVT_MENU(ZEPH_EDIT_ID_LIVE_TRANSFORM, DashEditFrame::OnViewOption)
    EVT_MENU(ZEPH_EDIT_ID_CORNER_LOCK, DashEditFrame::OnViewOption)
wxEND_EVENT_TABLE()

wxIMPLEMENT_ABSTRACT_CLASS(ZephApp, wxApp);

// The table is empty, but the class declares one, so it has to be defined for the program to link.
wxBEGIN_EVENT_TABLE(ZephApp, wxApp)
wxEND_EVENT_TABLE()

namespace {

// The toolkit would make a third, empty filter of a closing "||".
const wxChar kWildcard[] = wxS("Zephra Files (*.zph)|*.zph|All Files (*.*)|*.*");

}  // namespace

wxConfigBase* ZephOpenEditorConfig()
{
    // The registry of the original home of this configuration has no
    // counterpart here, and the toolkit's global-file style writes nothing:
    // the geometry goes to a file of the user's own.
    PString path = PPathGetConfigFolder(true);
    // Nothing is put between folder and name, so the folder text has to end in a separator.
    path += u"zephra.conf";
    return new wxFileConfig(wxS("Zephra"), wxEmptyString, PStringToWx(path), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
}

void ZephHideToolWindow(wxWindow* window, wxCloseEvent& event)
{
    // The window is hidden even when the close cannot be vetoed. Nothing is destroyed here, so the
    // pointer the editor frame holds is not invalidated by this call.
    window->Show(false);
    if (event.CanVeto())
        event.Veto();
}

DashEditFrame* GetEditorFrame()
{
    // The cast gives null both when no editor is registered and when the registered one is of
    // another class.
    return dynamic_cast<DashEditFrame*>(ZephGetRegisteredEditor());
}

DashEditFrame::DashEditFrame()
{
    Init();
}

DashEditFrame::DashEditFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

DashEditFrame::~DashEditFrame()
{
    // A frame destroyed without closing (a test, the end of the program)
    // is no longer the open editor.
    ZephUnregisterEditor(this);
}

void DashEditFrame::Init()
{
    // Null means "not set yet" to the methods below. m_FilePath starts empty by itself, which the
    // title shows as a new file.
    m_View = nullptr;
    m_ObjectTree = nullptr;
    m_XYPosFrame = nullptr;
    m_PropertiesFrame = nullptr;
    m_FloatingStatusFrame = nullptr;
    m_NeedleTesterFrame = nullptr;
    m_Modified = false;
    m_ExternalMode = false;
    m_ExternalFile = nullptr;
    m_ExternalSaved = nullptr;
}

bool DashEditFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
{
    if (!wxFrame::Create(parent, id, title, pos, size, style))
        return false;
    SetIcons(ZephLoadEditorIcons(wxS("images/gauge16x16.png"), wxS("images/gauge32x32.png")));
    // This replaces the title passed in by the caller, so that argument is not what the user sees
    // once the frame is made.
    UpdateTitle();
    return true;
}

Zephboard* DashEditFrame::GetDashboard() const
{
    return m_View != nullptr ? m_View->GetDashboard() : nullptr;
}

void DashEditFrame::RefreshView()
{
    if (m_View != nullptr)
        m_View->Refresh(false);
}

void DashEditFrame::SetModified(bool modified)
{
    m_Modified = modified;
    UpdateTitle();
}

void DashEditFrame::UpdateTitle()
{
    wxString title = _("Zephra Editor - ");
    title += wxS("[");
    // Only m_FilePath is looked at, so the path given to SetExternalFile does not appear in the
    // title.
    title += m_FilePath.empty() ? _("New File") : m_FilePath;
    if (m_Modified)
        title += wxS(" *");
    title += wxS("]");
    SetTitle(title);
}

bool DashEditFrame::AskSaveChanges()
{
    if (!m_Modified)
        return true;
    int answer = wxMessageBox(_("Your dashboard has been modified. Do you want to save your changes?"),
                              _("Save Changes?"), wxYES_NO | wxCANCEL | wxICON_QUESTION, this);
    if (answer == wxCANCEL)
        return false;
    if (answer == wxYES) {
        // The event serves only to call the handler: OnSave passes it on to OnSaveAs, which does
        // not read it.
        wxCommandEvent save(wxEVT_MENU, ZEPH_EDIT_ID_SAVE);
        OnSave(save);
        // A save that failed or whose file dialog was cancelled keeps the
        // changes: going on would throw them away.
        return !m_Modified;
    }
    // After a No the flag stays set. If the user then cancels the file dialog of Load, the
    // document is still there and still counts as modified.
    return true;
}

void DashEditFrame::SetExternalFile(PFile* file, const wxString& path, bool* saved)
{
    // A null file switches the mode off. The file and saved pointers are kept, not owned, and
    // later saves write through them, so both must stay valid as long as the frame can save.
    m_ExternalMode = file != nullptr;
    m_ExternalFile = file;
    m_ExternalPath = path;
    m_ExternalSaved = saved;
}

bool DashEditFrame::IsOptionChecked(int id) const
{
    wxMenuBar* bar = GetMenuBar();
    wxMenuItem* item = bar != nullptr ? bar->FindItem(id) : nullptr;
    // Being ticked has a meaning for checkable items only, so IsCheckable is asked before
    // IsChecked.
    return item != nullptr && item->IsCheckable() && item->IsChecked();
}

void DashEditFrame::ShowError(const wxString& message)
{
    wxMessageBox(message, _("Error"), wxOK | wxICON_ERROR, this);
}

void DashEditFrame::RebuildAfterDocumentChange()
{
    if (m_ObjectTree != nullptr) {
        // The tree gets its items for the new objects first; refreshing labels before that would
        // work on the items of the old document.
        m_ObjectTree->RebuildTree();
        m_ObjectTree->RefreshItemLabels();
    }
    RefreshView();
}

// ---- document commands ----

void DashEditFrame::OnNew(wxCommandEvent&)
{
    // The new content is assigned into this object, so the view keeps the same Zephboard and
    // pointers to the board itself stay valid. Pointers to its former children do not.
    Zephboard* dashboard = GetDashboard();
    if (dashboard == nullptr || !AskSaveChanges())
        return;
    // A new document holds no objects at all, not even layers: the user adds
    // them through the object tree.
    Zephboard fresh;
    fresh.DeleteAllChildren();
    *dashboard = fresh;
    if (m_ExternalMode) {
        // The external file still holds the old document.
        m_Modified = true;
    } else {
        // With an empty path the next Save asks for a file name instead of writing the empty
        // document over the file that was open.
        m_FilePath.clear();
        m_Modified = false;
    }
    UpdateTitle();
    RebuildAfterDocumentChange();
}

void DashEditFrame::OnLoad(wxCommandEvent&)
{
    if (GetDashboard() == nullptr || !AskSaveChanges())
        return;
    wxFileDialog dialog(this, _("Load Dashboard Layout"), wxEmptyString, wxEmptyString, wxGetTranslation(kWildcard),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
    if (dialog.ShowModal() != wxID_OK)
        return;
    // The result can be ignored because LoadFile has already reported a failure and set path and
    // flag.
    LoadFile(dialog.GetPath());
}

bool DashEditFrame::LoadFile(const wxString& path)
{
    Zephboard* dashboard = GetDashboard();
    if (dashboard == nullptr)
        return false;
    // The reader is kept after the load because it is asked below whether it had begun to replace
    // the content and where it stopped.
    ZephXmlFile reader;
    const uint32_t result = reader.LoadFromFile(PString(path), dashboard, false, true);
    // The reader has already told the user about a refused password.
    const bool passwordRefused = result == ZEPH_FILE_ERR_OPEN_PASSWORD || result == ZEPH_FILE_ERR_EDIT_PASSWORD;
    // Stays empty for a refused password, and the early return below then shows no second message.
    wxString error;
    if (result != ZEPH_FILE_OK && !passwordRefused) {
        error = wxString::Format(_("The dashboard \"%s\" could not be loaded:\n%s (error %u)."), path,
                                 wxGetTranslation(wxString::FromUTF8(ZephXmlFileResultText(result))), result);
        if (!reader.GetErrorPath().IsEmpty())
            error += wxS("\n\n") + wxString::Format(_("It stopped at %s."), PStringToWx(reader.GetErrorPath()));
    }
    if (result != ZEPH_FILE_OK && !reader.HasReplacedContent()) {
        // Refused before its objects: the document is as it was.
        if (!error.empty())
            ShowError(error);
        return false;
    }
    // The owner's file does not hold what was just read, so even a complete load counts as a
    // change. The loaded path is not adopted, since Save in this mode writes to m_ExternalPath.
    if (m_ExternalMode) {
        m_Modified = true;
    } else if (result == ZEPH_FILE_OK) {
        m_FilePath = path;
        m_Modified = false;
    } else {
        // What was read is kept, but it is not the file: saving it over the
        // broken file must be the user's choice of a path.
        m_FilePath.clear();
        m_Modified = true;
    }
    UpdateTitle();
    // Done before the message boxes below: they run a modal loop in which windows repaint, and the
    // tree should by then show the objects that were read.
    RebuildAfterDocumentChange();
    if (result != ZEPH_FILE_OK) {
        ShowError(error);
        return false;
    }
    // Reached only after a complete load. The notice changes nothing, and the load still counts as
    // successful.
    if (dashboard->IsMaintainAspectRatio()) {
        wxString message = _("You have just opened a dashboard that has the \"maintain aspect ratio\" flag turned on.\n");
        message += _("\n");
        // One sentence, on one line: the message box wraps it to its width.
        message += _("In this mode, you have to be careful when positioning objects to make sure they don't");
        message += wxS(" ");
        message += _("unintentionally get placed outside the visible region of the screen.\n");
        message += _("\n");
        message += _("As long as all your objects are within (0,0) - (100,100) they will always be visible.\n");
        wxMessageBox(message, _("Info"), wxOK | wxICON_INFORMATION | wxCENTRE, this);
    }
    return true;
}

void DashEditFrame::OnSave(wxCommandEvent& event)
{
    if (GetDashboard() == nullptr)
        return;
    // OnSaveAs sets path and flag itself, or leaves both alone on cancel or failure, so nothing
    // remains to be done here. An external document has its own path and does not need to ask.
    if (m_FilePath.empty() && !m_ExternalMode) {
        OnSaveAs(event);
        return;
    }
    if (m_ExternalMode) {
        // Written as every save is: a whole new file moved over the old one.
        // The owner's open file then refers to the old one, so it is opened
        // again on the new one.
        const bool saved = SaveFile(m_ExternalPath);
        // Skipped after a failed save: the old file is still in place and the owner's open file
        // still refers to it.
        if (saved)
            ReopenExternalFile();
        // Written on failure too, so a good save followed by a failed one leaves false. Trouble
        // with reopening the file is reported to the user but does not change this value.
        if (m_ExternalSaved != nullptr)
            *m_ExternalSaved = saved;
        // Returning early leaves m_Modified set, which tells AskSaveChanges not to go on.
        if (!saved)
            return;
    } else if (!SaveFile(m_FilePath)) {
        return;
    }
    SetModified(false);
}

void DashEditFrame::OnSaveAs(wxCommandEvent&)
{
    if (GetDashboard() == nullptr)
        return;
    wxFileDialog dialog(this, _("Save Dashboard Layout"), wxEmptyString, wxEmptyString, wxGetTranslation(kWildcard),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
    if (dialog.ShowModal() != wxID_OK)
        return;
    const wxString path = dialog.GetPath();
    // In external-file mode this writes a copy elsewhere. The document still belongs to the
    // owner's file, so its path and flag stay as they are.
    if (!SaveFile(path) || m_ExternalMode)
        return;
    // The path is stored before SetModified, because that call builds the title from it.
    m_FilePath = path;
    SetModified(false);
}

bool DashEditFrame::SaveFile(const wxString& path)
{
    // The document is made in memory, then written as a new file beside the
    // old one, flushed to the disk and moved over it: a crash or a full disk
    // on the way leaves the old file whole. A write the system refuses is
    // told in the system's own words (a full disk says so).
    PFileMemoryBuffer memory;
    int64_t size = 0;
    // Open returns 0 on success. A failure to open is turned into a file error code, so it shares
    // the message below with the errors of SaveToStream. The callers here have already checked
    // that there is a dashboard.
    uint32_t result = memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) == 0
                          ? ZephXmlFile().SaveToStream(&memory, GetDashboard())
                          : static_cast<uint32_t>(ZEPH_FILE_ERR_FILE);
    if (result == ZEPH_FILE_OK && memory.GetDataSize(&size) != 0)
        result = ZEPH_FILE_ERR_FILE;
    if (result != ZEPH_FILE_OK) {
        ShowError(wxString::Format(_("The dashboard could not be saved to \"%s\":\n%s (error %u)."), path,
                                   wxGetTranslation(wxString::FromUTF8(ZephXmlFileResultText(result))), result));
        return false;
    }
    // The braces matter: with round brackets this line would declare a function taking a PString
    // named path, not create an object.
    PFileReplacement replacement{PString(path)};
    // The chain stops at the first step that fails, so Commit is not reached after an incomplete
    // write. The error number read below then belongs to that step.
    if (replacement.Begin() && replacement.Write(memory.GetData(), static_cast<size_t>(size)) && replacement.Commit())
        return true;
    ShowError(wxString::Format(_("The dashboard could not be saved to \"%s\":\n%s."), path,
                               wxSysErrorMsgStr(static_cast<unsigned long>(replacement.GetErrorNumber()))));
    return false;
}

void DashEditFrame::ReopenExternalFile()
{
    const PString path(m_ExternalPath);
    // The same PFile object is closed and opened again, so the owner's pointer to it stays good.
    // Reading and writing is tried first; a file that may not be written is opened for reading.
    m_ExternalFile->Close();
    if (m_ExternalFile->Open(path, PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_OPEN_EXISTING) == 0 ||
        m_ExternalFile->Open(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) == 0)
        return;
    ShowError(wxString::Format(_("The dashboard was saved to \"%s\", but the file could not be opened again:\n%s."),
                               m_ExternalPath, wxSysErrorMsgStr(static_cast<unsigned long>(errno))));
}

void DashEditFrame::OnCloseCommand(wxCommandEvent&)
{
    // Passing false allows a veto, so the user can still cancel in OnClose, where the question and
    // the storing of the geometry take place.
    Close(false);
}

// ---- tool windows and options ----

wxWindow* DashEditFrame::ToolWindowFor(int id) const
{
    switch (id) {
    case ZEPH_EDIT_ID_OBJECT_TREE:
        return m_ObjectTree;
    case ZEPH_EDIT_ID_POSITION:
        return m_XYPosFrame;
    case ZEPH_EDIT_ID_PROPERTIES:
        return m_PropertiesFrame;
    case ZEPH_EDIT_ID_NEEDLE_TESTER:
        return m_NeedleTesterFrame;
    default:
        return nullptr;
    }
}

void DashEditFrame::OnToggleToolWindow(wxCommandEvent& event)
{
    wxWindow* window = ToolWindowFor(event.GetId());
    // The present state decides, not a stored one, so the command also brings back a window that
    // was hidden by its own close box.
    if (window != nullptr)
        window->Show(!window->IsShown());
}

void DashEditFrame::OnUpdateToolWindow(wxUpdateUIEvent& event)
{
    wxWindow* window = ToolWindowFor(event.GetId());
    // The tick follows the window itself; a tool window that was not set shows as unticked.
    event.Check(window != nullptr && window->IsShown());
}

void DashEditFrame::OnViewOption(wxCommandEvent&)
{
    if (m_View == nullptr)
        return;
    // No option is stored here: the ticks of the menu items are the state, and IsOptionChecked
    // reads them. One handler therefore serves all five options.
    m_View->UpdateSelection();
    RefreshView();
}

// ---- closing ----

void DashEditFrame::WriteGeometry()
{
    std::unique_ptr<wxConfigBase> config(ZephOpenEditorConfig());
    // Writes the position and, if asked, the size under keys made from the prefix: DashObjectView
    // gives DashObjectView_X, DashObjectView_Y, DashObjectView_Width and DashObjectView_Height.
    auto place = [&config](const wxString& prefix, wxWindow* window, bool withSize) {
        const wxPoint position = window->GetPosition();
        config->Write(prefix + wxS("_X"), position.x);
        config->Write(prefix + wxS("_Y"), position.y);
        if (withSize) {
            const wxSize size = window->GetSize();
            config->Write(prefix + wxS("_Width"), size.x);
            config->Write(prefix + wxS("_Height"), size.y);
        }
    };
    config->Write(wxS("Zephra_Maximized"), IsMaximized());
    place(wxS("Zephra"), this, true);
    // The floating status window has no row here, so nothing is stored for it. A row without the
    // size flag gets position and visibility only.
    const struct {
        const wxChar* prefix;
        wxWindow* window;
        bool withSize;
    } tools[] = {
        {wxS("DashObjectView"), m_ObjectTree, true},
        {wxS("XYPosFrame"), m_XYPosFrame, false},
        {wxS("DashObjectProperties"), m_PropertiesFrame, true},
        {wxS("NeedleTesterFrame"), m_NeedleTesterFrame, false},
    };
    for (const auto& tool : tools) {
        // A window that was not set writes nothing, and the values stored for it earlier stay in
        // the file.
        if (tool.window == nullptr)
            continue;
        place(tool.prefix, tool.window, tool.withSize);
        // The prefix is made a wxString first, because two plain character pointers cannot be
        // added.
        config->Write(wxString(tool.prefix) + wxS("_Visible"), tool.window->IsShown());
    }
}

void DashEditFrame::OnClose(wxCloseEvent& event)
{
    // The question is asked even when the close cannot be vetoed, so a Yes still saves; a Cancel
    // then has no effect and closing goes on.
    if (!AskSaveChanges() && event.CanVeto()) {
        event.Veto();
        return;
    }
    // This must come before the loop below hides the tool windows, or each of them would be stored
    // as not visible.
    WriteGeometry();
    // From here on GetEditorFrame no longer finds this frame, although the object still exists.
    ZephUnregisterEditor(this);
    // The casts give the pointers one common type, which the braced list needs for the loop to
    // compile.
    for (wxWindow* window : {static_cast<wxWindow*>(m_ObjectTree), static_cast<wxWindow*>(m_XYPosFrame),
                             static_cast<wxWindow*>(m_PropertiesFrame), static_cast<wxWindow*>(m_FloatingStatusFrame),
                             static_cast<wxWindow*>(m_NeedleTesterFrame)}) {
        if (window != nullptr)
            window->Show(false);
    }
    // Skipping hands the event on to the toolkit's default handling, which destroys the frame;
    // without it the window would stay open.
    event.Skip();
}
