/*
 * Lists the logged parameter ids and removes the selected one from the settings. Create builds the
 * controls and fills the list box from the settings. The Remove handler reads the settings afresh,
 * looks the selected text up in them, takes out the id with its unit and writes both lists back.
 * The list box is not updated, because the dialog ends right after the click.
 */
#include "wxwidgets/removepiddialog.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "core/appcontroller.h"
#include "core/appsettings.h"
#include "foundation/wx/pstringwx.h"

namespace {

wxFont ButtonFont()
{
    // Uses the face of the system's default interface font, at a fixed 14 points.
    return wxFont(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                  wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName());
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(RemovePidDialog, wxDialog);

wxBEGIN_EVENT_TABLE(RemovePidDialog, wxDialog)
    EVT_BUTTON(wxID_OK, RemovePidDialog::OnRemoveClick)
    EVT_UPDATE_UI(wxID_OK, RemovePidDialog::OnRemoveUpdate)
wxEND_EVENT_TABLE()

RemovePidDialog::RemovePidDialog()
{
    Init();
}

RemovePidDialog::RemovePidDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, pos, size, style);
}

void RemovePidDialog::Init()
{
    // The pointer has no initialiser in the class, so both constructors set it here before calling
    // anything else.
    m_listBox = nullptr;
}

bool RemovePidDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);

    // The placeholders go even when there is no controller. The list is then empty, nothing can be
    // selected and Remove stays disabled.
    m_listBox->Clear();
    if (AppController* controller = GetAppController()) {
        PArrayString pids;
        // Needed for the call only; the units are not shown.
        PArrayUint32 units;
        controller->GetSettings().GetDataLoggingPidList(pids, units);
        for (uint32_t i = 0; i < pids.GetCount(); ++i)
            m_listBox->Append(PStringToWx(pids[i]));
    }
    return true;
}

void RemovePidDialog::CreateControls()
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    // Placeholders until Create fills the list from the settings.
    const wxString placeholders[] = {_("SAE.RPM"), _("SAE.VSS")};
    m_listBox = new wxListBox(this, ID_LIST, wxDefaultPosition, wxSize(300, 200), 2, placeholders, wxLB_SINGLE);
    m_listBox->SetFont(ButtonFont());
    top->Add(m_listBox, 1, wxEXPAND | wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxEXPAND, 5);
    wxButton* remove = new wxButton(this, wxID_OK, _("&Remove PID"), wxDefaultPosition, wxDefaultSize, 0);
    remove->SetFont(ButtonFont());
    buttons->Add(remove, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    wxButton* cancel = new wxButton(this, wxID_CANCEL, _("&Cancel"), wxDefaultPosition, wxDefaultSize, 0);
    cancel->SetFont(ButtonFont());
    buttons->Add(cancel, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
}

void RemovePidDialog::OnRemoveClick(wxCommandEvent& event)
{
    if (AppController* controller = GetAppController()) {
        AppSettings& settings = controller->GetSettings();
        PArrayString pids;
        PArrayUint32 units;
        settings.GetDataLoggingPidList(pids, units);
        int index = -1;
        // The entry is found by its text in the list just read, not by its row number, so the
        // right id goes even if the settings have changed since the list box was filled. When it
        // is not found, the settings are not written.
        if (m_listBox->GetSelection() != wxNOT_FOUND &&
            pids.Find(PString(m_listBox->GetStringSelection()), &index, false) && index >= 0) {
            // Ids and units belong together by position, so both lose the same index. Removing the
            // first of "SAE.RPM" and "SAE.VSS" drops unit 0, and the unit of "SAE.VSS" moves to 0
            // along with its id.
            pids.RemoveAt(static_cast<uint32_t>(index));
            // The settings pad the unit list to the id list, never beyond.
            if (static_cast<uint32_t>(index) < units.GetCount())
                units.RemoveAt(static_cast<uint32_t>(index));
            settings.SetDataLoggingPidList(pids, units);
        }
    }
    // The caller refreshes and restarts logging whatever was removed.
    event.Skip();
}

void RemovePidDialog::OnRemoveUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_listBox->GetSelection() != wxNOT_FOUND);
}
