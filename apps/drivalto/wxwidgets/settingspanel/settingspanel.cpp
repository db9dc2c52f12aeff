#include "wxwidgets/settingspanel/settingspanel.h"

#include "wxwidgets/titlestrip.h"

wxIMPLEMENT_DYNAMIC_CLASS(SettingsPanel, wxPanel);

SettingsPanel::SettingsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

bool SettingsPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    TitleStrip::StartPanelView(this, _("Settings"));
    return true;
}

// Nothing to refill before the pages exist.
void SettingsPanel::ReloadFromSettings() {}
