#pragma once
// The view the controller draws into (main menu, dashboards and the drawn
// views). The panel only wraps its paint in a cairo context for the
// controller, forwards pointer and key input to it, and keeps the render
// statistics (frames, values per frame, frame and paint rates, render time),
// drawn over the picture with the switch "showrenderstats". UI thread only.

#include <cstdint>
#include <functional>

#include <wx/panel.h>
#include <wx/timer.h>

#include "core/repaintpacer.h"
#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"

class AppController;
class wxDC;
class wxKeyEvent;

// The hot-key code of a key event (0 for a key without one).
uint32_t HotKeyFromKeyEvent(const wxKeyEvent& event);

class DashboardPanel : public wxPanel {
public:
    DashboardPanel();
    DashboardPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // A new data frame arrived: counts it, restarts the parameter count and
    // updates the frame rate.
    void CountNewFrame();
    // One parameter value arrived since the last frame.
    void CountPid() { ++m_PidCount; }
    // One paint: updates the paint rate.
    void CountRender();
    // A repaint the data asks for, paced to the screen's refresh.
    void RequestRepaint();
    // One frame into the device context over the client area: the paint
    // handler's work (tests draw into a bitmap).
    void Paint(wxDC& dc);

    uint32_t GetFrameCount() const { return m_FrameCount; }
    uint32_t GetPidCount() const { return m_PidCount; }
    double GetFramesPerSecond() const { return m_FramesPerSecond; }
    double GetRendersPerSecond() const { return m_RendersPerSecond; }
    uint32_t GetCaptureCount() const { return m_CaptureCount; }
    uint32_t GetPaintCount() const { return m_PaintCount; }
    bool GetShowRenderStats() const { return m_ShowRenderStats; }
    void SetShowRenderStats(bool show) { m_ShowRenderStats = show; }
    // The two statistics lines of the last paint (empty without the switch).
    const PString& GetStatsLine1() const { return m_StatsLine1; }
    const PString& GetStatsLine2() const { return m_StatsLine2; }

    // Tests set their own clocks: local and UTC wall-clock milliseconds, the
    // render stopwatch's milliseconds and the pacer's microseconds.
    void SetClocks(std::function<uint64_t()> localMs, std::function<uint64_t()> utcMs);
    void SetRenderClock(PStopwatch::Clock clock) { m_RenderStopwatch = PStopwatch(clock); }
    void SetPacerClock(std::function<uint64_t()> clockUs) { m_Pacer = RepaintPacer(std::move(clockUs)); }
    bool IsRepaintScheduled() const { return m_PacerTimer.IsRunning(); }

private:
    void Init();
    // Adds one to the count in the window; when more than a second has
    // passed, the rate over the whole seconds and a new window.
    void UpdateRate(uint32_t* countInWindow, uint64_t* windowStart, double* rate);

    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnMouseMove(wxMouseEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnPacerTimer(wxTimerEvent& event);
    void WakeIdleWork();
    typedef void (AppController::*PointerHandler)(int width, int height, int x, int y);
    void ForwardPointer(PointerHandler handler, const wxMouseEvent& event);
    void TakeCapture();
    void ReleaseOneCapture();

    uint32_t m_CaptureCount = 0;
    uint32_t m_FrameCount = 0;
    uint32_t m_PidCount = 0;
    uint32_t m_FramesInWindow = 0;
    uint64_t m_FrameWindowStart = 0;
    double m_FramesPerSecond = 0.0;
    uint32_t m_RendersInWindow = 0;
    uint64_t m_RenderWindowStart = 0;
    double m_RendersPerSecond = 0.0;
    uint64_t m_LastPaintTime = 0;

    uint32_t m_PaintCount = 0;
    bool m_ShowRenderStats = false;
    PString m_StatsLine1;
    PString m_StatsLine2;
    std::function<uint64_t()> m_LocalClock;
    std::function<uint64_t()> m_UtcClock;
    PStopwatch m_RenderStopwatch;
    RepaintPacer m_Pacer;
    wxTimer m_PacerTimer;

    wxDECLARE_DYNAMIC_CLASS(DashboardPanel);
    wxDECLARE_EVENT_TABLE();
};
