#include "wxwidgets/useralertdialog.h"

#include <algorithm>

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "pwidgets/pwworkarea.h"

wxIMPLEMENT_DYNAMIC_CLASS(UserAlertDialog, wxDialog);

// OK ends the dialog through the toolkit's own dialog handling.
wxBEGIN_EVENT_TABLE(UserAlertDialog, wxDialog)
wxEND_EVENT_TABLE()

UserAlertDialog::UserAlertDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool UserAlertDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, wxS("dialog")))
        return false;
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    const wxString face = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName();
    m_Scroll = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_NONE);
    m_Scroll->SetScrollRate(0, 10);
    // GTK's overlay scroll bars show only under a moving pointer, which a
    // touch screen has not: a text that goes on below shows its bar.
    GtkWidget* scrolled = m_Scroll->GetHandle();
    if (scrolled && GTK_IS_SCROLLED_WINDOW(scrolled))
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
    m_Message = new wxStaticText(m_Scroll, wxID_STATIC, _("Static text"));
    m_Message->SetFont(wxFont(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, face));
    wxBoxSizer* text = new wxBoxSizer(wxVERTICAL);
    text->Add(m_Message, 0, wxALL, 5);
    m_Scroll->SetSizer(text);
    row->AddSpacer(5);
    row->Add(m_Scroll, 1, wxEXPAND);
    row->AddSpacer(5);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    wxButton* ok = new wxButton(this, wxID_OK, _("&OK"));
    ok->SetFont(wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, face));
    buttons->AddButton(ok);
    buttons->Realize();
    sizer->AddSpacer(5);
    sizer->Add(row, 1, wxALL | wxEXPAND, 5);
    sizer->AddSpacer(5);
    sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    // Escape answers like OK.
    SetEscapeId(wxID_OK);
    Centre(wxBOTH);
    return true;
}

void UserAlertDialog::SetMessage(const wxString& message)
{
    m_Text = message;
    m_Message->SetLabel(message);
    // The room the work area leaves: its width less the dialog's margins,
    // its height less the caption, the button row and the margins.
    const wxRect area = GetWorkArea(this);
    const int widest = std::max(200, area.width - 60);
    const int tallest = std::max(100, area.height - 140);
    wxClientDC dc(m_Message);
    dc.SetFont(m_Message->GetFont());
    if (dc.GetMultiLineTextExtent(message).x > widest)
        m_Message->Wrap(widest);
    // The placeholder's size became the control's minimum when it was made,
    // and the toolkit measures a new label only once the dialog shows; the
    // text's own extent lets the next fit show all of it, or as much as the
    // screen holds with the rest a scroll away.
    const wxSize extent = dc.GetMultiLineTextExtent(m_Message->GetLabel());
    m_Message->SetMinSize(extent);
    const wxSize virtualSize(extent.x + 10, extent.y + 10);
    m_Scroll->SetVirtualSize(virtualSize);
    const int scrollBar = virtualSize.y > tallest ? wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, m_Scroll) : 0;
    m_Scroll->SetMinSize(wxSize(virtualSize.x + std::max(scrollBar, 0), std::min(virtualSize.y, tallest)));
    GetSizer()->SetSizeHints(this);
}

wxString UserAlertDialog::GetMessage() const
{
    return m_Text;
}
