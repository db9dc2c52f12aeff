#include "wxwidgets/euladialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/appidentity.h"
#include "foundation/wx/pstringwx.h"

wxIMPLEMENT_DYNAMIC_CLASS(EulaDialog, wxDialog);

EulaDialog::EulaDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool EulaDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                        const wxSize& size, long style)
{
    if (!wxDialog::Create(parent, id, caption, pos, size, style))
        return false;
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    wxString question = wxString::Format(_("Do you accept the end user license agreement of %s?"),
                                         PStringToWx(GetProductName()));
    sizer->Add(new wxStaticText(this, wxID_STATIC, question), 1, wxALL | wxEXPAND, 10);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("I Accept")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("I Decline")));
    buttons->Realize();
    sizer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizerAndFit(sizer);
    Centre(wxBOTH);
    return true;
}
