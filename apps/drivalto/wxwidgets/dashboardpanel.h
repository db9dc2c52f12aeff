#pragma once
// The view the controller draws into (main menu, dashboards and the drawn
// views), with its frame and parameter counters. UI thread only.

#include <cstdint>

#include <wx/panel.h>

class DashboardPanel : public wxPanel {
public:
    DashboardPanel() = default;
    DashboardPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // A new data frame arrived: counts it and restarts the parameter count.
    void CountNewFrame();
    // One parameter value arrived since the last frame.
    void CountPid() { ++m_PidCount; }
    uint32_t GetFrameCount() const { return m_FrameCount; }
    uint32_t GetPidCount() const { return m_PidCount; }

private:
    void OnPaint(wxPaintEvent& event);

    uint32_t m_FrameCount = 0;
    uint32_t m_PidCount = 0;

    wxDECLARE_DYNAMIC_CLASS(DashboardPanel);
    wxDECLARE_EVENT_TABLE();
};
