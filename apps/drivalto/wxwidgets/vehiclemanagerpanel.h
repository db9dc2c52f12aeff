#pragma once
// The vehicle manager view: the vehicles of the vehicle database.

#include <wx/panel.h>

class VehicleManagerPanel : public wxPanel {
public:
    VehicleManagerPanel() = default;
    VehicleManagerPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // Reloads the vehicle list.
    void RefreshList(bool selectCurrent);

    wxDECLARE_DYNAMIC_CLASS(VehicleManagerPanel);
};
