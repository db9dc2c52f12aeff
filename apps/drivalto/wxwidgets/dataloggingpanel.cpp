#include "wxwidgets/dataloggingpanel.h"

#include <wx/sizer.h>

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
    SetBackgroundColour(wxColour(64, 64, 64));
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    TitleStrip::AddToPanel(this, sizer, _("Data Logging"));
    return true;
}

// Nothing to refill before the grid exists.
void DataLoggingPanel::RefreshGrid() {}
