#pragma once
// A modal message with a title, a text and an OK button.

#include <wx/dialog.h>

class wxStaticText;

class UserAlertDialog : public wxDialog {
public:
    UserAlertDialog() = default;
    UserAlertDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                    long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    void SetMessage(const wxString& message);
    wxString GetMessage() const;

private:
    wxStaticText* m_Message = nullptr;

    wxDECLARE_DYNAMIC_CLASS(UserAlertDialog);
    wxDECLARE_EVENT_TABLE();
};
