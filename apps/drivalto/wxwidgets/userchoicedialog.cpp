/*
 * Asks a question with a row of buttons made from an array of answers. The constructor does the
 * whole layout, and OnChoice ends the modal loop with the pressed button's id, which is the
 * answer's index.
 */
#include "wxwidgets/userchoicedialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "foundation/wx/pstringwx.h"

UserChoiceDialog::UserChoiceDialog(wxWindow* parent, const wxString& title, const wxString& message,
                                   const PArrayString& choices)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(250, 75), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX,
               wxS("dialog"))
{
    const wxSize box(240, 50);
    m_Message = new wxStaticText(this, wxID_ANY, message, wxPoint(10, 30), box,
                                 wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, wxS("staticText"));
    // A message the box cannot hold (a library's path and why it was
    // refused) would be cut off: it is wrapped wider and the text grows.
    const wxSize text = m_Message->GetBestSize();
    // Either direction counts: a text of 700 by 20 is too wide for the 240 by 50 box, one of 200
    // by 60 too tall.
    const bool wide = text.x > box.x || text.y > box.y;
    if (wide) {
        m_Message->Wrap(kWideMessageWidth);
        // Drops the cached size, so that the next call measures the wrapped text.
        m_Message->InvalidateBestSize();
        const wxSize wrapped = m_Message->GetBestSize();
        // The box stays the lower limit: a wrapped text of 550 by 40 gets 550 by 50.
        m_Message->SetMinSize(wxSize(std::max(wrapped.x, box.x), std::max(wrapped.y, box.y)));
    }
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
    sizer->Add(m_Message, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, wide ? 10 : 0);
    sizer->AddSpacer(20);
    sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    sizer->AddSpacer(20);
    // Fitting comes last, once all buttons are in, and replaces the size given to wxDialog.
    SetSizerAndFit(sizer);
    Centre(wxBOTH);
}

void UserChoiceDialog::OnChoice(wxCommandEvent& event)
{
    EndModal(event.GetId());
}
