#pragma once
// The busy-status window: borderless, dark and on top, with the busy picture
// and one line of text; shown without blocking while the UI thread works and
// hidden at the next idle pass. One instance, a child of the main frame.

#include <wx/dialog.h>

class wxBoxSizer;
class wxStaticBitmap;
class wxStaticText;

class StatusDialog : public wxDialog {
public:
    StatusDialog() = default;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    // Shows the dialog with the text; an empty text shows the picture only.
    void SetStatus(const wxString& text);
    wxString GetStatus() const;
    bool IsTextShown() const;
    wxStaticBitmap* GetBusyImage() const { return m_Image; }

private:
    void CreateControls();
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);

    wxBoxSizer* m_Sizer = nullptr;      // picture and text
    wxBoxSizer* m_TextSizer = nullptr;  // the text row
    wxStaticText* m_Text = nullptr;
    wxStaticBitmap* m_Image = nullptr;

    wxDECLARE_DYNAMIC_CLASS(StatusDialog);
    wxDECLARE_EVENT_TABLE();
};
