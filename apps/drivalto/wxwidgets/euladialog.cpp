/*
 * Builds the agreement dialog and ties its accept button to the check box. The constructor hands
 * over to Create, which makes the window, adds the controls and fills in the text last. The check
 * box holds the only state: the update handler reads it to enable the button, and the click
 * handler reads it again before letting a click through to the toolkit.
 */
#include "wxwidgets/euladialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/appidentity.h"
#include "foundation/wx/pstringwx.h"

wxIMPLEMENT_DYNAMIC_CLASS(EulaDialog, wxDialog);

wxBEGIN_EVENT_TABLE(EulaDialog, wxDialog)
    EVT_BUTTON(wxID_OK, EulaDialog::OnAccept)
    EVT_UPDATE_UI(wxID_OK, EulaDialog::OnAcceptUpdate)
    EVT_BUTTON(wxID_CANCEL, EulaDialog::OnDecline)
wxEND_EVENT_TABLE()

EulaDialog::EulaDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool EulaDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                        const wxSize& size, long style)
{
    // Command events from the controls stop at this dialog instead of climbing to the parent
    // window's handlers.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style, wxS("dialog")))
        return false;
    CreateControls();
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // Filled only after the window has been sized, so the length of the agreement plays no part in
    // the fit; a longer text scrolls.
    m_Text->SetValue(PStringToWx(GetEndUserAgreementText()));
    return true;
}

void EulaDialog::CreateControls()
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);

    m_Text = new wxTextCtrl(this, 10013, wxEmptyString, wxDefaultPosition, wxSize(-1, 150),
                            wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, wxS("text"));
    // The text is the one item with a proportion, so it takes all the extra height when the dialog
    // grows.
    sizer->Add(m_Text, 1, wxEXPAND | wxALL, 5);

    m_Check = new wxCheckBox(this, 10014, _("I have read the license agreement"), wxDefaultPosition, wxDefaultSize,
                             0, wxDefaultValidator, wxS("check"));
    m_Check->SetValue(false);
    sizer->Add(m_Check, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    wxStaticText* question =
        new wxStaticText(this, wxID_STATIC,
                         _("Do you agree to the terms and conditions set forth in the license agreement?"));
    sizer->Add(question, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("I Accept")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("I Decline")));
    buttons->Realize();
    sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void EulaDialog::OnAccept(wxCommandEvent& event)
{
    // The button is enabled by the next interface update only, so a click
    // that arrives before it (or a synthesised one) must not accept an
    // agreement nobody ticked. Otherwise the dialog's own handling ends the
    // modal loop with wxID_OK.
    if (m_Check->GetValue())
        event.Skip();
}

void EulaDialog::OnAcceptUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_Check->GetValue());
}

void EulaDialog::OnDecline(wxCommandEvent& event)
{
    // Skipping passes the click on to wxDialog, which ends the modal loop with wxID_CANCEL. The
    // check box plays no part in declining.
    event.Skip();
}
