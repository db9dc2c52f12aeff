#pragma once
// The data-logging view: the grid of logged parameters.

#include <wx/panel.h>

class DataLoggingPanel : public wxPanel {
public:
    DataLoggingPanel() = default;
    DataLoggingPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // Reloads the grid's parameter list from the settings and refills it.
    void RefreshGrid();

    wxDECLARE_DYNAMIC_CLASS(DataLoggingPanel);
};
