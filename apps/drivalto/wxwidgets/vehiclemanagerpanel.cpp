#include "wxwidgets/vehiclemanagerpanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(VehicleManagerPanel, wxPanel);

VehicleManagerPanel::VehicleManagerPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         long style)
{
    Create(parent, id, pos, size, style);
}

bool VehicleManagerPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                 long style)
{
    return wxPanel::Create(parent, id, pos, size, style, wxS("panel"));
}

// Nothing to reload before the list exists.
void VehicleManagerPanel::RefreshList(bool) {}
