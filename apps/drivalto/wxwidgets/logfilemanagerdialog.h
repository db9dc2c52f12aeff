#pragma once
// The log-file manager: the data logs stored in the vehicle database as a
// tree, each log once under "All Vehicles" and once under its vehicle, with
// buttons to load one for playback, load a file from disk instead, export,
// rename and delete. Shown modally on the UI thread, which creates, uses and
// destroys it; the vehicle database is read directly, loading, renaming and
// deleting go through the application core.

#include <cstdint>

#include <wx/dialog.h>
#include <wx/imaglist.h>
#include <wx/treectrl.h>

class wxTextCtrl;

class LogFileManagerTreeItemData : public wxTreeItemData {
public:
    explicit LogFileManagerTreeItemData(uint32_t logFileKey = 0xFFFFFFFFu) : m_logFileKey(logFileKey) {}
    uint32_t GetLogFileKey() const { return m_logFileKey; }

private:
    uint32_t m_logFileKey;
};

class LogFileManagerDialog : public wxDialog {
public:
    enum {
        ID_DELETE = 10000,
        ID_EXPORT = 10001,
        ID_TREE = 10026,
        ID_RENAME = 10039,
        ID_LOAD_FILE = 10040,
    };

    LogFileManagerDialog();
    LogFileManagerDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style);
    ~LogFileManagerDialog() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);

    void Init();
    void CreateControls();

    // Rebuilds the whole tree from the database; nothing is expanded.
    void PopulateTree();
    // One item per stored log of the vehicle, or of every vehicle for -1.
    void AddLogFileItems(const wxTreeItemId& parent, uint32_t vehicleKey);
    // "[size MB - time]    name"; the time is "Never" for 0.
    static wxString MakeLogFileLabel(const wxString& name, uint64_t time, uint64_t dataSize);
    // The key of the selected log-file item, or -1.
    uint32_t GetSelectedLogFileKey();
    // The key the item carries, or -1 when it is invalid or carries none.
    uint32_t GetItemLogFileKey(const wxTreeItemId& item);
    // Every item under the parent, at any depth, with the key.
    void RelabelLogFileItems(const wxTreeItemId& parent, uint32_t key, const wxString& label);
    void DeleteLogFileItems(const wxTreeItemId& parent, uint32_t key);

    wxTreeCtrl* GetTreeCtrl() const { return m_treeCtrl; }
    wxTextCtrl* GetDatabaseNote() const { return m_databaseNote; }

    void OnLogFileItemUpdate(wxUpdateUIEvent& event);
    void OnLoadClick(wxCommandEvent& event);
    void OnLoadFileClick(wxCommandEvent& event);
    void OnExportClick(wxCommandEvent& event);
    void OnRenameClick(wxCommandEvent& event);
    void OnDeleteClick(wxCommandEvent& event);

private:
    bool IsLogFileItem(const wxTreeItemId& item);

    wxTreeCtrl* m_treeCtrl;
    // Why the stored logs cannot be listed, in the tree's place while the
    // vehicle database is not open (a log file on disk still loads).
    wxTextCtrl* m_databaseNote;
    wxImageList m_imageList;

    wxDECLARE_DYNAMIC_CLASS(LogFileManagerDialog);
    wxDECLARE_EVENT_TABLE();
};
