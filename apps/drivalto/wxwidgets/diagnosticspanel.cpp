#include "wxwidgets/diagnosticspanel.h"

#include "wxwidgets/titlestrip.h"

wxIMPLEMENT_DYNAMIC_CLASS(DiagnosticsPanel, wxPanel);

DiagnosticsPanel::DiagnosticsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   long style)
{
    Create(parent, id, pos, size, style);
}

bool DiagnosticsPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    TitleStrip::StartPanelView(this, _("Diagnostics"));
    return true;
}

// The report page and the read and clear buttons come with the panel's own
// controls; until then a result has nowhere to show.
void DiagnosticsPanel::ShowTroubleCodeResults(const TroubleCodeResults*) {}

void DiagnosticsPanel::ShowClearResult(uint32_t) {}
