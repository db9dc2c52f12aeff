#pragma once
// The console view: every application-log line as it reaches the UI thread.

#include <cstdint>

#include <wx/panel.h>

#include "foundation/pstring.h"

class wxTextCtrl;

class ConsolePanel : public wxPanel {
public:
    ConsolePanel() = default;
    ConsolePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // One line of the kind APP_LOG_LINE_INFO, _DEBUG or _TRACE.
    void AppendText(const PString& text, uint32_t kind);

private:
    wxTextCtrl* m_Text = nullptr;

    wxDECLARE_DYNAMIC_CLASS(ConsolePanel);
};
