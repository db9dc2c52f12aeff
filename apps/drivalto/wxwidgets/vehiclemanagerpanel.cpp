#include "wxwidgets/vehiclemanagerpanel.h"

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
    TitleStrip::StartPanelView(this, _("Vehicle Manager"));
    return true;
}

// Nothing to reload before the list exists.
void VehicleManagerPanel::RefreshList(bool) {}
