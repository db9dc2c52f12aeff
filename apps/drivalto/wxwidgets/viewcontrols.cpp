#include "wxwidgets/viewcontrols.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "core/appcontroller.h"

wxFont MakeViewFont(int points)
{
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
