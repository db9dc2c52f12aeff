#pragma once
// Removes one parameter from the data-logging list of the settings: the
// list box shows the logged unique ids, and the Remove button takes the
// chosen one (with its unit entry) out of the settings before the dialog
// ends with wxID_OK. Modal, created on the caller's stack; UI thread only.

#include <wx/dialog.h>

class wxListBox;

class RemovePidDialog : public wxDialog {
public:
    enum { ID_LIST = 10025 };

    RemovePidDialog();
    RemovePidDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                    const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    wxListBox* GetListBox() const { return m_listBox; }

private:
    void Init();
    void CreateControls();
    void OnRemoveClick(wxCommandEvent& event);
    void OnRemoveUpdate(wxUpdateUIEvent& event);

    wxListBox* m_listBox;

    wxDECLARE_DYNAMIC_CLASS(RemovePidDialog);
    wxDECLARE_EVENT_TABLE();
};
