/*
 * Fills a tree with the stored logs and acts on the selected one. Create builds the controls,
 * loads the pictures and calls PopulateTree, which adds a group per vehicle and lets
 * AddLogFileItems hang the logs below it. Each log item carries its database key, and the button
 * handlers get from the selection to the key and from there to the database or the application
 * core. After a successful rename or delete the matching items are changed in place, so the tree
 * keeps its expanded groups.
 */
#include "wxwidgets/logfilemanagerdialog.h"

#include <memory>

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textdlg.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/applog.h"
#include "fleetdb/fleetdb.h"
#include "foundation/pfile.h"
#include "foundation/platform/pfilereplacement.h"
#include "foundation/ptime.h"
#include "foundation/wx/pstringwx.h"
#include "wxwidgets/embeddedimages.h"
#include "wxwidgets/vehiclemanagerpanel.h"
#include "wxwidgets/viewcontrols.h"
#include "pwidgets/pwworkarea.h"

namespace {

// The -1 of the header as an unsigned value. As a result it means that no log is meant; as the
// vehicle argument of AddLogFileItems it asks for the logs of all vehicles.
const uint32_t kNoKey = 0xFFFFFFFFu;

// Asked for at each use and not kept. The result is null while there is no application core, so
// callers test it before use.
FleetDb* Database()
{
    AppCore* core = GetAppCore();
    return core ? &core->GetVehicleDatabase() : nullptr;
}

// What the labels show of a stored log. A log whose row cannot be read shows
// an empty name, no time and no size rather than whatever the outputs held.
struct LogFileInfo {
    uint32_t vehicleKey = 0;
    PString name;
    uint64_t time = 0;
    PString comment;
    uint64_t size = 0;
};

// The record is cleared again after a failed query, which may have filled some of the fields by
// then. AddLogFileItems ignores the result and still shows an item, so the log keeps its place in
// the tree; export and rename stop on false.
bool ReadLogFileInfo(FleetDb& db, uint32_t key, LogFileInfo& info)
{
    info = LogFileInfo();
    if (db.GetLogFileInfo(key, info.vehicleKey, info.name, info.time, info.comment, info.size) == FLEETDB_OK)
        return true;
    info = LogFileInfo();
    return false;
}

const wxString kLogFileWildcard()
{
    // Translated at each call; a constant set up at program start would be built before a locale
    // is chosen.
    return _("Log Files (*.lgf)|*.lgf|All Files (*.*)|*.*||");
}

// Writes the whole file to the path through a temporary file beside it that
// replaces the path only once the copy is complete and on disk, so a failed
// export neither leaves a truncated log nor spoils the file it was to
// replace.
bool ExportFile(PFile& source, const PString& path)
{
    PFileReplacement replacement(path);
    if (!replacement.Begin())
        return false;
    {
        // The inner scope ends the life of the file object before Commit, so the temporary file is
        // no longer open when it takes the place of the path.
        PFileStdio target;
        if (target.Open(replacement.GetTemporaryPath(), PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) != PFILE_OK)
            return false;
        // Flush and Close are checked as well as the copy, because a full disk may show itself
        // only when buffered data is written out. Any failure returns before Commit and leaves the
        // path as it was.
        if (source.CopyTo(&target) != PFILE_OK || target.Flush() != PFILE_OK || target.Close() != PFILE_OK)
            return false;
    }
    return replacement.Commit();
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(LogFileManagerDialog, wxDialog);

wxBEGIN_EVENT_TABLE(LogFileManagerDialog, wxDialog)
    EVT_BUTTON(wxID_OK, LogFileManagerDialog::OnLoadClick)
    EVT_UPDATE_UI(wxID_OK, LogFileManagerDialog::OnLogFileItemUpdate)
    EVT_BUTTON(LogFileManagerDialog::ID_LOAD_FILE, LogFileManagerDialog::OnLoadFileClick)
    EVT_BUTTON(LogFileManagerDialog::ID_EXPORT, LogFileManagerDialog::OnExportClick)
    EVT_UPDATE_UI(LogFileManagerDialog::ID_EXPORT, LogFileManagerDialog::OnLogFileItemUpdate)
    EVT_BUTTON(LogFileManagerDialog::ID_RENAME, LogFileManagerDialog::OnRenameClick)
    EVT_UPDATE_UI(LogFileManagerDialog::ID_RENAME, LogFileManagerDialog::OnLogFileItemUpdate)
    EVT_BUTTON(LogFileManagerDialog::ID_DELETE, LogFileManagerDialog::OnDeleteClick)
    EVT_UPDATE_UI(LogFileManagerDialog::ID_DELETE, LogFileManagerDialog::OnLogFileItemUpdate)
wxEND_EVENT_TABLE()

LogFileManagerDialog::LogFileManagerDialog()
{
    Init();
}

LogFileManagerDialog::LogFileManagerDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, title, pos, size, style);
}

LogFileManagerDialog::~LogFileManagerDialog() = default;

// The pointers have no initialisers in the class, so both constructors call this before anything
// can read them. OnLogFileItemUpdate relies on the null tree pointer.
void LogFileManagerDialog::Init()
{
    m_treeCtrl = nullptr;
    m_databaseNote = nullptr;
}

bool LogFileManagerDialog::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                  const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, title, pos, size, style, wxS("dialog")))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // The order of the two Add calls fixes the picture indexes used when items are appended: 0 is
    // a log, 1 is a group.
    m_imageList.Create(32, 32, true, 1);
    m_imageList.Add(LoadEmbeddedBitmap(wxS("images/document.png")));
    m_imageList.Add(LoadEmbeddedBitmap(wxS("images/folder_document.png")));
    // SetImageList leaves the list owned by this dialog; AssignImageList would hand it to the
    // tree.
    m_treeCtrl->SetImageList(&m_imageList);
    PopulateTree();
    // The fitted size set by SetSizeHints stays as the minimum. The window now gets its real size
    // from the work area and has to be centred a second time, because the first centring was for
    // the smaller size.
    SetSize(GetWorkAreaSizeLess(this, 50));
    Centre(wxBOTH | wxCENTRE_ON_SCREEN);
    FitToWorkArea(this);
    return true;
}

void LogFileManagerDialog::CreateControls()
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    // The root is hidden, so the groups below it form the visible top level. It still exists as an
    // item, and IsLogFileItem has to rule it out.
    m_treeCtrl = new wxTreeCtrl(this, ID_TREE, wxDefaultPosition, wxSize(450, 250),
                                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_ROW_LINES | wxTR_HIDE_ROOT |
                                    wxTR_FULL_ROW_HIGHLIGHT,
                                wxDefaultValidator, wxS("treeCtrl"));
    m_treeCtrl->SetFont(MakeViewFont(16));
    top->Add(m_treeCtrl, 1, wxEXPAND | wxALL, 5);
    m_databaseNote = AddVehicleDatabaseNote(this, top);

    // Load carries wxID_OK, so the toolkit closes the dialog after OnLoadClick. Load File and
    // Cancel have no update handler and therefore stay enabled without a selection or a database.
    AddViewButtonRow(this, top,
                     {{wxID_OK, _("&Load")},
                      {ID_LOAD_FILE, _("Load &File")},
                      {ID_EXPORT, _("&Export")},
                      {ID_RENAME, _("&Rename")},
                      {ID_DELETE, _("&Delete")},
                      {wxID_CANCEL, _("&Cancel")}});
}

void LogFileManagerDialog::PopulateTree()
{
    ShowVehicleDatabaseNote(m_databaseNote, m_treeCtrl);
    m_treeCtrl->Freeze();
    // Deleting the items also frees the key objects attached to them. Freeze and Thaw around the
    // rebuild keep the tree from repainting for each item.
    m_treeCtrl->DeleteAllItems();
    const wxTreeItemId root = m_treeCtrl->AddRoot(_("Vehicle Log Files"));
    const wxTreeItemId all = m_treeCtrl->AppendItem(root, _("All Vehicles"), 1);
    AddLogFileItems(all, kNoKey);

    PArrayUint32 keys;
    FleetDb* db = Database();
    // Without a database the key list stays empty, so the loop below does not run and never
    // dereferences the null pointer.
    if (db)
        db->GetVehicleKeys(keys);
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        const uint32_t key = keys[i];
        const wxTreeItemId node = m_treeCtrl->AppendItem(root, FormatVehicleLabel(*db, key), 1);
        AddLogFileItems(node, key);
    }
    m_treeCtrl->Thaw();
    m_treeCtrl->Refresh();
}

void LogFileManagerDialog::AddLogFileItems(const wxTreeItemId& parent, uint32_t vehicleKey)
{
    FleetDb* db = Database();
    if (!db)
        return;
    PArrayUint32 keys;
    if (vehicleKey == kNoKey)
        db->GetLogFileKeys(keys);
    else
        db->GetVehicleLogFileKeys(vehicleKey, keys);
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        LogFileInfo info;
        ReadLogFileInfo(*db, keys[i], info);
        // The tree takes ownership of the data object and deletes it together with the item. The
        // -1 means there is no separate picture for the selected state.
        m_treeCtrl->AppendItem(parent, MakeLogFileLabel(PStringToWx(info.name), info.time, info.size), 0, -1,
                               new LogFileManagerTreeItemData(keys[i]));
    }
}

wxString LogFileManagerDialog::MakeLogFileLabel(const wxString& name, uint64_t time, uint64_t dataSize)
{
    // The unit is 1024 * 1024 bytes: 1572864 bytes give "1.500 MB", and a log named "Trip" with
    // time 0 is labelled "[1.500 MB - Never]    Trip".
    const wxString size = wxString::Format(wxS("%.3f MB"), static_cast<double>(dataSize) / 1048576.0);
    const wxString never = _("Never");
    // The temporary PString lives until the end of the whole statement, so the text pointer stays
    // valid during the call.
    const PString when = PTimeFormat(PTimeUtcToLocal(time), PTIME_FORMAT_DEFAULT, PString(never).GetText());
    return wxString::Format(wxS("[%s - %s]    %s"), size, PStringToWx(when), name);
}

// Recognises a log by its depth: the parent of a group is the root, the parent of a log is a
// group. The root is excluded first, because its own parent is an invalid item, which differs from
// the root and would make it pass as a log.
bool LogFileManagerDialog::IsLogFileItem(const wxTreeItemId& item)
{
    if (!item.IsOk())
        return false;
    const wxTreeItemId root = m_treeCtrl->GetRootItem();
    return item != root && m_treeCtrl->GetItemParent(item) != root;
}

uint32_t LogFileManagerDialog::GetSelectedLogFileKey()
{
    const wxTreeItemId item = m_treeCtrl->GetSelection();
    return IsLogFileItem(item) ? GetItemLogFileKey(item) : kNoKey;
}

uint32_t LogFileManagerDialog::GetItemLogFileKey(const wxTreeItemId& item)
{
    if (!item.IsOk())
        return kNoKey;
    // Group items have no data attached; the cast of a null pointer gives null, and the result is
    // kNoKey.
    auto* data = dynamic_cast<LogFileManagerTreeItemData*>(m_treeCtrl->GetItemData(item));
    return data ? data->GetLogFileKey() : kNoKey;
}

// Searches the whole tree instead of stopping at the first match, since the same log can appear in
// two groups. Groups yield kNoKey, so a real key does not match them.
void LogFileManagerDialog::RelabelLogFileItems(const wxTreeItemId& parent, uint32_t key, const wxString& label)
{
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_treeCtrl->GetFirstChild(parent, cookie); child.IsOk();
         child = m_treeCtrl->GetNextChild(parent, cookie)) {
        if (m_treeCtrl->ItemHasChildren(child))
            RelabelLogFileItems(child, key, label);
        if (GetItemLogFileKey(child) == key)
            m_treeCtrl->SetItemText(child, label);
    }
}

void LogFileManagerDialog::DeleteLogFileItems(const wxTreeItemId& parent, uint32_t key)
{
    // The cookie is used for the first child only. Going on by sibling does not depend on an
    // enumeration that deleting items could upset. A group that loses its last log stays in the
    // tree.
    wxTreeItemIdValue cookie;
    wxTreeItemId child = m_treeCtrl->GetFirstChild(parent, cookie);
    while (child.IsOk()) {
        if (m_treeCtrl->ItemHasChildren(child))
            DeleteLogFileItems(child, key);
        // The walk goes on from the next sibling, taken while the child
        // still lives.
        const wxTreeItemId next = m_treeCtrl->GetNextSibling(child);
        if (GetItemLogFileKey(child) == key)
            m_treeCtrl->Delete(child);
        child = next;
    }
}

void LogFileManagerDialog::OnLogFileItemUpdate(wxUpdateUIEvent& event)
{
    // One handler serves Load, Export, Rename and Delete. The pointer test covers an update that
    // arrives before the tree has been created.
    event.Enable(m_treeCtrl && IsLogFileItem(m_treeCtrl->GetSelection()));
}

void LogFileManagerDialog::OnLoadClick(wxCommandEvent& event)
{
    if (AppCore* core = GetAppCore())
        core->LoadLogFileFromDatabase(GetSelectedLogFileKey());
    // The toolkit's own handling of the OK button ends the dialog.
    event.Skip();
}

void LogFileManagerDialog::OnLoadFileClick(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Open Log File"), wxEmptyString, wxEmptyString, kLogFileWildcard(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
    if (dialog.ShowModal() != wxID_OK)
        return;
    if (AppCore* core = GetAppCore())
        core->OpenLogFile(PString(dialog.GetPath()));
    // The toolkit does not close a dialog for this button id, so it is done here, with the same
    // result the caller gets from Load.
    EndModal(wxID_OK);
}

void LogFileManagerDialog::OnExportClick(wxCommandEvent&)
{
    const uint32_t key = GetSelectedLogFileKey();
    FleetDb* db = Database();
    if (!db)
        return;
    LogFileInfo info;
    if (!ReadLogFileInfo(*db, key, info))
        return;
    PFile* raw = nullptr;
    // The file object handed out belongs to this method. It is deleted here if the call fails
    // after setting it, and otherwise by the unique_ptr on every later return, including a
    // cancelled file dialog.
    if (db->GetLogFileData(key, raw) != FLEETDB_OK || !raw) {
        delete raw;
        return;
    }
    std::unique_ptr<PFile> data(raw);

    // A log name may hold characters that separate parts of a path. They are dropped from the
    // suggestion: "Trip 10:30 a/b" becomes "Trip 1030 ab".
    wxString suggested = PStringToWx(info.name);
    suggested.Replace(wxS("\\"), wxEmptyString);
    suggested.Replace(wxS(":"), wxEmptyString);
    suggested.Replace(wxS("/"), wxEmptyString);
    wxFileDialog dialog(this, _("Save Log File"), wxEmptyString, suggested, kLogFileWildcard(),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
    dialog.SetFilterIndex(0);
    if (dialog.ShowModal() != wxID_OK)
        return;
    wxString path = dialog.GetPath();
    // The comparison ignores case: "RUN.LGF" stays as it is, "run" becomes "run.lgf" and "run.txt"
    // becomes "run.txt.lgf".
    if (!path.Lower().EndsWith(wxS(".lgf")))
        path += wxS(".lgf");
    LogInfo(PString::FromFormat(PString(_("Exporting log file: %s")).GetText(), PString(path).GetText()));
    if (ExportFile(*data, PString(path)))
        LogInfo(PString(_("Log file export completed.")));
    else
        LogError(PString(_("Log file export failed!")));
}

void LogFileManagerDialog::OnRenameClick(wxCommandEvent&)
{
    const uint32_t key = GetSelectedLogFileKey();
    FleetDb* db = Database();
    AppCore* core = GetAppCore();
    if (!db || !core)
        return;
    LogFileInfo info;
    if (!ReadLogFileInfo(*db, key, info))
        return;
    const wxString name = wxGetTextFromUser(_("Enter new log file name:"), _("Rename Log File"),
                                            PStringToWx(info.name), this, -1, -1, true);
    // Cancel and an empty entry both come back as an empty string, so neither changes the name.
    if (name.empty())
        return;
    // The items are relabelled only after the core reports success. Time and size come from the
    // record read above, since a rename changes only the name part of the label.
    if (core->RenameLogFile(key, PString(name)))
        RelabelLogFileItems(m_treeCtrl->GetRootItem(), key, MakeLogFileLabel(name, info.time, info.size));
}

void LogFileManagerDialog::OnDeleteClick(wxCommandEvent&)
{
    // The key is taken before the question is shown, so the log deleted is the one that was
    // selected at the click.
    const uint32_t key = GetSelectedLogFileKey();
    if (wxMessageBox(_("Are you sure you want to delete this log file?"), _("Confirm"),
                     wxYES_NO | wxICON_WARNING | wxCENTRE, this) != wxYES)
        return;
    AppCore* core = GetAppCore();
    if (core && core->DeleteLogFile(key))
        DeleteLogFileItems(m_treeCtrl->GetRootItem(), key);
}
