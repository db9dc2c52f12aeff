#pragma once
// The end-user agreement, asked once per build: the agreement text, a check
// box that must be ticked before "I Accept" (wxID_OK) is enabled, and
// "I Decline" (wxID_CANCEL). The close box and Escape decline too. UI
// thread only.

#include <wx/dialog.h>

class wxCheckBox;
class wxTextCtrl;
class wxUpdateUIEvent;

class EulaDialog : public wxDialog {
public:
    EulaDialog() = default;
    EulaDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
               long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    wxTextCtrl* GetAgreementText() const { return m_Text; }
    wxCheckBox* GetReadCheckBox() const { return m_Check; }

private:
    void CreateControls();
    void OnAccept(wxCommandEvent& event);
    void OnAcceptUpdate(wxUpdateUIEvent& event);
    void OnDecline(wxCommandEvent& event);

    wxTextCtrl* m_Text = nullptr;
    wxCheckBox* m_Check = nullptr;

    wxDECLARE_DYNAMIC_CLASS(EulaDialog);
    wxDECLARE_EVENT_TABLE();
};
