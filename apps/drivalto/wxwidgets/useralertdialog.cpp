#include "wxwidgets/useralertdialog.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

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
    m_Message = new wxStaticText(this, wxID_STATIC, _("Static text"));
    m_Message->SetFont(wxFont(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, face));
    row->AddSpacer(5);
    row->Add(m_Message, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->AddSpacer(5);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    wxButton* ok = new wxButton(this, wxID_OK, _("&OK"));
    ok->SetFont(wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, face));
    buttons->AddButton(ok);
    buttons->Realize();
    sizer->AddSpacer(5);
    sizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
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
    m_Message->SetLabel(message);
    // The placeholder's size became the control's minimum when it was made,
    // and the toolkit measures a new label only once the dialog shows; the
    // message's own extent lets the next fit show all of it.
    wxClientDC dc(m_Message);
    dc.SetFont(m_Message->GetFont());
    m_Message->SetMinSize(dc.GetMultiLineTextExtent(message));
}

wxString UserAlertDialog::GetMessage() const
{
    return m_Message->GetLabel();
}
