#pragma once
// The settings view: the pages of every setting.

#include <wx/panel.h>

class SettingsPanel : public wxPanel {
public:
    SettingsPanel() = default;
    SettingsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // Refills every page from the settings.
    void ReloadFromSettings();

    wxDECLARE_DYNAMIC_CLASS(SettingsPanel);
};
