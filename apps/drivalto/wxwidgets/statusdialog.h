#pragma once
// The busy-status window: shown without blocking while the UI thread works,
// hidden at the next idle pass. One instance, a child of the main frame.

#include <wx/dialog.h>

class wxBoxSizer;
class wxStaticText;

class StatusDialog : public wxDialog {
public:
    StatusDialog() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    // Shows the dialog with the text; an empty text shows no text row.
    void SetStatus(const wxString& text);
    wxString GetStatus() const;

private:
    wxBoxSizer* m_Sizer = nullptr;
    wxBoxSizer* m_TextSizer = nullptr;
    wxStaticText* m_Text = nullptr;

    wxDECLARE_DYNAMIC_CLASS(StatusDialog);
};
