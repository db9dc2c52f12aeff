#pragma once
// The diagnostics view: reads and clears trouble codes.

#include <cstdint>

#include <wx/panel.h>

#include "core/appwindowhooks.h"

class DiagnosticsPanel : public wxPanel {
public:
    DiagnosticsPanel() = default;
    DiagnosticsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // The three sections (stored, pending, permanent) of a code read.
    void ShowTroubleCodeResults(const TroubleCodeResults* sections);
    void ShowClearResult(uint32_t result);

    wxDECLARE_DYNAMIC_CLASS(DiagnosticsPanel);
};
