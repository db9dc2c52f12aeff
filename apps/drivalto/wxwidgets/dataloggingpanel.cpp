#include "wxwidgets/dataloggingpanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(DataLoggingPanel, wxPanel);

DataLoggingPanel::DataLoggingPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   long style)
{
    Create(parent, id, pos, size, style);
}

bool DataLoggingPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    return wxPanel::Create(parent, id, pos, size, style, wxS("panel"));
}

// Nothing to refill before the grid exists.
void DataLoggingPanel::RefreshGrid() {}
