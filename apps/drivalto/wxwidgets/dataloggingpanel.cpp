#include "wxwidgets/dataloggingpanel.h"

#include "wxwidgets/titlestrip.h"

wxIMPLEMENT_DYNAMIC_CLASS(DataLoggingPanel, wxPanel);

DataLoggingPanel::DataLoggingPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   long style)
{
    Create(parent, id, pos, size, style);
}

bool DataLoggingPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    TitleStrip::StartPanelView(this, _("Data Logging"));
    return true;
}

// Nothing to refill before the grid exists.
void DataLoggingPanel::RefreshGrid() {}
