#pragma once
// A modal message with a title, a text and an OK button. A long text is
// wrapped to the width of the screen's work area and scrolls when it is
// taller than the work area leaves room for, so the OK button always shows
// on a small screen.

#include <wx/dialog.h>

class wxScrolledWindow;
class wxStaticText;

class UserAlertDialog : public wxDialog {
public:
    UserAlertDialog() = default;
    UserAlertDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                    long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    void SetMessage(const wxString& message);
    // As set, without the line breaks the wrapping added.
    wxString GetMessage() const;

private:
    wxScrolledWindow* m_Scroll = nullptr;
    wxStaticText* m_Message = nullptr;
    wxString m_Text;

    wxDECLARE_DYNAMIC_CLASS(UserAlertDialog);
    wxDECLARE_EVENT_TABLE();
};
