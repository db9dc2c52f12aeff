#include "wxwidgets/userchoicedialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "foundation/wx/pstringwx.h"

UserChoiceDialog::UserChoiceDialog(wxWindow* parent, const wxString& title, const wxString& message,
                                   const PArrayString& choices)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(250, 75), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               wxS("dialog"))
{
    m_Message = new wxStaticText(this, wxID_ANY, message, wxPoint(10, 30), wxSize(240, 50),
                                 wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, wxS("staticText"));
    m_ChoiceCount = choices.GetCount();
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddSpacer(10);
    for (uint32_t i = 0; i < m_ChoiceCount; ++i) {
        // The button's id is the answer's index.
        wxButton* button = new wxButton(this, static_cast<wxWindowID>(i), PStringToWx(choices.GetAt(i)),
                                        wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, wxS("button"));
        button->Bind(wxEVT_BUTTON, &UserChoiceDialog::OnChoice, this);
        buttons->Add(button);
        buttons->AddSpacer(10);
    }
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->AddSpacer(20);
    sizer->Add(m_Message, 0, wxALIGN_CENTER_HORIZONTAL);
    sizer->AddSpacer(20);
    sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    sizer->AddSpacer(20);
    SetSizerAndFit(sizer);
    Centre(wxBOTH);
}

void UserChoiceDialog::OnChoice(wxCommandEvent& event)
{
    EndModal(event.GetId());
}
