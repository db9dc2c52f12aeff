#pragma once
// The end-user agreement, asked once per build: "I Accept" ends the dialog
// with wxID_OK, "I Decline" and the close box with wxID_CANCEL.

#include <wx/dialog.h>

class EulaDialog : public wxDialog {
public:
    EulaDialog() = default;
    EulaDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
               long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    wxDECLARE_DYNAMIC_CLASS(EulaDialog);
};
