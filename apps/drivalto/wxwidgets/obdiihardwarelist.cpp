/*
 * Shows the adapter kinds as a list of formatted entries and keeps the identifier of the selected
 * one. Create must succeed before SetHardwareLink or FillList is called, because both use the
 * controls it makes. The three lists may be set earlier, but they appear only once FillList runs.
 * While the dialog is open, OnOkUpdate turns the selected row into an identifier, which the caller
 * fetches after the dialog has ended.
 */
#include "wxwidgets/obdiihardwarelist.h"

#include <wx/button.h>
#include <wx/htmllbox.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "foundation/wx/pstringwx.h"

wxIMPLEMENT_DYNAMIC_CLASS(ObdiiHardwareList, wxDialog);

wxBEGIN_EVENT_TABLE(ObdiiHardwareList, wxDialog)
    EVT_BUTTON(wxID_OK, ObdiiHardwareList::OnOkClick)
    EVT_UPDATE_UI(wxID_OK, ObdiiHardwareList::OnOkUpdate)
    EVT_BUTTON(wxID_CANCEL, ObdiiHardwareList::OnCancelClick)
wxEND_EVENT_TABLE()

ObdiiHardwareList::ObdiiHardwareList()
{
    Init();
}

ObdiiHardwareList::ObdiiHardwareList(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                     const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, pos, size, style);
}

bool ObdiiHardwareList::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                               const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style))
        return false;
    CreateControls();
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

// Both constructors run this first, as the two control pointers have no initialisers in the class.
void ObdiiHardwareList::Init()
{
    m_list = nullptr;
    m_hyperlink = nullptr;
}

void ObdiiHardwareList::CreateControls()
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    wxBoxSizer* listSizer = new wxBoxSizer(wxVERTICAL);
    top->Add(listSizer, 1, wxGROW | wxALL, 5);
    listSizer->Add(new wxStaticText(this, wxID_STATIC, _("Select your OBD-II hardware interface type:"),
                                    wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE),
                   0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_list = new wxSimpleHtmlListBox(this, 10065, wxDefaultPosition, wxSize(300, 150), 0, nullptr,
                                     wxHLB_DEFAULT_STYLE);
    listSizer->Add(m_list, 1, wxGROW | wxALL, 5);
    wxBoxSizer* linkSizer = new wxBoxSizer(wxHORIZONTAL);
    top->Add(linkSizer, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // A hyperlink control refuses an empty address; the real one comes with
    // SetHardwareLink.
    m_hyperlink = new wxHyperlinkCtrl(this, 10064, _("See compatible hardware online"), wxS("about:blank"),
                                      wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE);
    linkSizer->Add(m_hyperlink, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxStdDialogButtonSizer* buttons = new wxStdDialogButtonSizer;
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    wxButton* ok = new wxButton(this, wxID_OK, _("&OK"));
    // Starts disabled, as nothing is selected yet; from then on OnOkUpdate decides.
    ok->Disable();
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    buttons->Realize();
}

void ObdiiHardwareList::SetHardwareLink(const PString& label, const PString& url)
{
    m_hyperlink->SetLabel(PStringToWx(label));
    m_hyperlink->SetURL(PStringToWx(url));
    // Nothing to offer while no address is configured.
    m_hyperlink->Show(!url.IsEmpty());
}

// The identifiers decide the number of rows, so row i always stands for m_values[i]. Shorter name
// or description lists give empty text: with three identifiers and two names, the third row has no
// name. Clearing first allows the list to be filled again.
void ObdiiHardwareList::FillList()
{
    m_list->Clear();
    for (uint32_t i = 0; i < m_values.GetCount(); ++i) {
        PString name = i < m_names.GetCount() ? m_names.GetAt(i) : PString();
        PString description = i < m_descriptions.GetCount() ? m_descriptions.GetAt(i) : PString();
        m_list->Append(wxString::Format(wxS("<b>%s</b><br><font size=-1 color=#808080>%s</font>"),
                                        PStringToWx(name), PStringToWx(description)));
    }
}

void ObdiiHardwareList::OnOkClick(wxCommandEvent& event)
{
    // The choice is not read here; OnOkUpdate has stored it. Skipping lets the toolkit end the
    // dialog.
    event.Skip();
}

void ObdiiHardwareList::OnCancelClick(wxCommandEvent& event)
{
    event.Skip();
}

void ObdiiHardwareList::OnOkUpdate(wxUpdateUIEvent& event)
{
    int selection = m_list->GetSelection();
    // The upper bound covers identifiers replaced by a shorter list without a new FillList, where
    // a row may no longer have a value. The stored value is left alone on this path, so it counts
    // only after wxID_OK.
    if (selection == wxNOT_FOUND || static_cast<uint32_t>(selection) >= m_values.GetCount()) {
        event.Enable(false);
        return;
    }
    event.Enable(true);
    m_selectedValue = m_values.GetAt(static_cast<uint32_t>(selection));
}
