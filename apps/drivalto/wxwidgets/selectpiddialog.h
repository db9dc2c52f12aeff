#pragma once
// The parameter picker: every parameter the core knows, under its category
// in a tree, marked supported (green check) or not (red cross), optionally
// only the supported ones. After wxID_OK the caller reads the chosen unique
// id. Modal, created on the caller's stack; UI thread only.

#include <wx/dialog.h>
#include <wx/imaglist.h>
#include <wx/treectrl.h>

class wxCheckBox;
class PidInfoList;

class SelectPidDialog : public wxDialog {
public:
    enum { ID_TREE = 10026, ID_SUPPORTED_ONLY = 10036 };

    SelectPidDialog();
    SelectPidDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                    const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    // Rebuilds the whole tree from copies of the core's descriptors.
    void PopulateTree();
    // The same from descriptors already copied; the unsupported ones are
    // dropped from the list when the filter is on.
    void PopulateTree(PidInfoList& descriptors);
    // Adds the category items, sorted, then each parameter under its
    // category in list order.
    void FillTree(const PidInfoList& list);
    // The category item under the root whose text equals the category in
    // any letter case; appended when there is none.
    wxTreeItemId FindOrAddCategory(const wxString& category);

    // The unique id chosen with the Select button; empty until then.
    const wxString& GetSelectedPid() const { return m_selectedPid; }
    wxTreeCtrl* GetTreeCtrl() const { return m_treeCtrl; }
    wxCheckBox* GetSupportedOnlyCheckBox() const { return m_supportedOnlyCheckBox; }
    wxImageList& GetImageList() { return m_imageList; }

private:
    void Init();
    void CreateControls();
    void OnSupportedOnlyClick(wxCommandEvent& event);
    void OnSelectClick(wxCommandEvent& event);
    void OnSelectUpdate(wxUpdateUIEvent& event);

    wxTreeCtrl* m_treeCtrl;
    wxCheckBox* m_supportedOnlyCheckBox;
    wxString m_selectedPid;
    wxImageList m_imageList;

    wxDECLARE_DYNAMIC_CLASS(SelectPidDialog);
    wxDECLARE_EVENT_TABLE();
};
