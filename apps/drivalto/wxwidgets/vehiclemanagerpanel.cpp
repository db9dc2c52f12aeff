#include "wxwidgets/vehiclemanagerpanel.h"

#include <wx/sizer.h>

#include "wxwidgets/titlestrip.h"

wxIMPLEMENT_DYNAMIC_CLASS(VehicleManagerPanel, wxPanel);

VehicleManagerPanel::VehicleManagerPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         long style)
{
    Create(parent, id, pos, size, style);
}

bool VehicleManagerPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                 long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    SetBackgroundColour(wxColour(64, 64, 64));
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    TitleStrip::AddToPanel(this, sizer, _("Vehicle Manager"));
    return true;
}

// Nothing to reload before the list exists.
void VehicleManagerPanel::RefreshList(bool) {}
