#include "wxwidgets/statusdialog.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(StatusDialog, wxDialog);

bool StatusDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                          const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, wxS("dialog")))
        return false;
    SetBackgroundColour(wxColour(64, 64, 64));
    m_Sizer = new wxBoxSizer(wxVERTICAL);
    m_TextSizer = new wxBoxSizer(wxVERTICAL);
    m_Text = new wxStaticText(this, wxID_STATIC, _("Opening OBD-II Connection..."), wxDefaultPosition,
                              wxDefaultSize, 0, wxS("staticText"));
    m_Text->SetForegroundColour(wxColour(224, 224, 224));
    m_TextSizer->Add(m_Text, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_Sizer->Add(m_TextSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizer(m_Sizer);
    m_Sizer->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void StatusDialog::SetStatus(const wxString& text)
{
    wxWindow* parent = GetParent();
    if (parent)
        parent->Freeze();
    Freeze();
    m_Text->SetLabel(text);
    m_Sizer->Show(m_TextSizer, !text.empty(), false);
    Layout();
    Fit();
    Centre(wxBOTH);
    Show();
    Thaw();
    if (parent)
        parent->Thaw();
    Refresh();
    Update();
    if (parent) {
        parent->Refresh();
        parent->Update();
    }
}

wxString StatusDialog::GetStatus() const
{
    return m_Text->GetLabel();
}
