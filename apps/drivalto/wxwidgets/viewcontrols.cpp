/*
 * Builds the shared controls of the views and switches a view between its list and the database
 * note, asking the core anew for the problem text at each switch.
 */
#include "wxwidgets/viewcontrols.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "foundation/wx/pstringwx.h"

wxFont MakeViewFont(int points)
{
    // The face name picks the font; the Swiss family only matters as a fallback when that face is
    // not available.
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                  wxNORMAL_FONT->GetFaceName());
}

void AddViewButtonRow(wxWindow* parent, wxSizer* sizer, const std::vector<ViewButtonSpec>& buttons)
{
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(row, 0, wxEXPAND, 5);
    const wxFont font = MakeViewFont(14);
    for (const ViewButtonSpec& spec : buttons) {
        wxButton* button = new wxButton(parent, spec.id, spec.label, wxDefaultPosition, wxDefaultSize, 0,
                                        wxDefaultValidator, wxS("button"));
        button->SetFont(font);
        row->Add(button, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    }
}

AppCore* GetAppCore()
{
    AppController* controller = GetAppController();
    return controller ? &controller->GetCore() : nullptr;
}

wxTextCtrl* AddVehicleDatabaseNote(wxWindow* parent, wxSizer* sizer)
{
    wxTextCtrl* note = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                      wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP | wxBORDER_NONE,
                                      wxDefaultValidator, wxS("databaseNote"));
    note->SetFont(MakeViewFont(12));
    note->SetBackgroundColour(wxColour(64, 64, 64));
    note->SetForegroundColour(wxColour(224, 224, 224));
    sizer->Add(note, 1, wxEXPAND | wxALL, 5);
    // Sizers skip hidden windows, so the list has the whole space until ShowVehicleDatabaseNote
    // swaps the two.
    note->Hide();
    return note;
}

bool ShowVehicleDatabaseNote(wxTextCtrl* note, wxWindow* list)
{
    AppCore* core = GetAppCore();
    // An empty text means open, so without a core the list is shown and the result is true.
    const PString problem = core ? core->GetVehicleDatabaseProblem() : PString();
    const bool open = problem.IsEmpty();
    // Rewriting only a different text keeps the reader's scroll position and selection;
    // ChangeValue, unlike SetValue, sends no text event.
    if (!open && note->GetValue() != PStringToWx(problem))
        note->ChangeValue(PStringToWx(problem));
    // Must be read before the Show calls below: with the database open and the note still shown,
    // true == true marks a change.
    const bool changed = note->IsShown() == open || list->IsShown() != open;
    note->Show(!open);
    list->Show(open);
    if (changed)
        note->GetParent()->Layout();
    return open;
}
