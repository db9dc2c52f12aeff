/*
 * Shows the controller's drawing in a window and feeds it the user's input. A repaint request goes
 * through the pacer, which has the window refreshed at once, has a one-shot timer do it later, or
 * leaves it to a paint already pending. Each paint reports to the pacer, lends its cairo context
 * to the controller, times the drawing and wakes the UI loop, whose idle work may ask for the next
 * frame. Mouse events and key releases go to the controller, and the mouse is captured while a
 * button is held.
 */
#include "wxwidgets/dashboardpanel.h"

#include <cinttypes>

#include <cairo.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "core/appcontroller.h"
#include "core/hotkey.h"
#include "foundation/ptime.h"
#include "foundation/wx/pstringwx.h"

uint32_t HotKeyFromKeyEvent(const wxKeyEvent& event)
{
    return HotKeyFromKeyEvent(event.GetKeyCode(), event.ControlDown(), event.AltDown(), event.ShiftDown());
}

wxIMPLEMENT_DYNAMIC_CLASS(DashboardPanel, wxPanel);

wxBEGIN_EVENT_TABLE(DashboardPanel, wxPanel)
    EVT_PAINT(DashboardPanel::OnPaint)
    EVT_ERASE_BACKGROUND(DashboardPanel::OnEraseBackground)
    EVT_SIZE(DashboardPanel::OnSize)
    EVT_LEFT_DOWN(DashboardPanel::OnLeftDown)
    EVT_LEFT_UP(DashboardPanel::OnLeftUp)
    EVT_RIGHT_DOWN(DashboardPanel::OnRightDown)
    EVT_RIGHT_UP(DashboardPanel::OnRightUp)
    EVT_MOTION(DashboardPanel::OnMouseMove)
    EVT_MOUSE_CAPTURE_LOST(DashboardPanel::OnMouseCaptureLost)
    EVT_CHAR(DashboardPanel::OnChar)
    EVT_KEY_DOWN(DashboardPanel::OnKeyDown)
    EVT_KEY_UP(DashboardPanel::OnKeyUp)
wxEND_EVENT_TABLE()

DashboardPanel::DashboardPanel()
{
    Init();
}

DashboardPanel::DashboardPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    // The clocks must be set before the window can paint: Paint calls them, and calling an empty
    // std::function throws.
    Init();
    Create(parent, id, pos, size, style);
}

void DashboardPanel::Init()
{
    m_LocalClock = PTimeGetLocalMs;
    m_UtcClock = PTimeGetUtcMs;
    m_PacerTimer.SetOwner(this);
    // The id is read after SetOwner, which assigns the timer a new one.
    Bind(wxEVT_TIMER, &DashboardPanel::OnPacerTimer, this, m_PacerTimer.GetId());
}

bool DashboardPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    // The controller paints every pixel; erasing first would only flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
    Centre(wxBOTH);
    AppController* controller = GetAppController();
    // Read once, here: a panel created before the controller exists shows no statistics.
    m_ShowRenderStats = controller && controller->GetCommandLine().Found(u"showrenderstats");
    return true;
}

void DashboardPanel::SetClocks(std::function<uint64_t()> localMs, std::function<uint64_t()> utcMs)
{
    m_LocalClock = std::move(localMs);
    m_UtcClock = std::move(utcMs);
}

// Counts one event and, once more than 1000 ms have passed, turns the count into a rate and opens
// a new window. The division uses whole seconds, at least 1 after the early return: 90 events in
// 2400 ms give 90 / 2 = 45.
void DashboardPanel::UpdateRate(uint32_t* countInWindow, uint64_t* windowStart, double* rate)
{
    ++*countInWindow;
    // Unsigned: a clock that went back also counts as a finished window.
    uint64_t elapsed = m_LocalClock() - *windowStart;
    if (elapsed <= 1000)
        return;
    *windowStart = m_LocalClock();
    *rate = static_cast<double>(*countInWindow) / static_cast<double>(elapsed / 1000);
    *countInWindow = 0;
}

void DashboardPanel::CountNewFrame()
{
    ++m_FrameCount;
    m_PidCount = 0;
    UpdateRate(&m_FramesInWindow, &m_FrameWindowStart, &m_FramesPerSecond);
}

void DashboardPanel::CountRender()
{
    UpdateRate(&m_RendersInWindow, &m_RenderWindowStart, &m_RendersPerSecond);
}

void DashboardPanel::RequestRepaint()
{
    uint64_t waitUs = 0;
    switch (m_Pacer.Request(&waitUs)) {
    case RepaintPacer::REPAINT_NOW:
        Refresh(false);
        break;
    case RepaintPacer::REPAINT_LATER:
        // Microseconds are rounded up to whole milliseconds, so the timer is not set shorter than
        // the wait: 1000 gives 1, 1001 gives 2.
        m_PacerTimer.StartOnce(static_cast<int>((waitUs + 999) / 1000));
        break;
    // The paint already on its way will show this change too.
    case RepaintPacer::REPAINT_PENDING:
        break;
    }
}

// The UI idle work refreshes the shown values: woken just before a paced
// paint, and after every paint (which may want the next), it runs about
// once a frame while values move.
void DashboardPanel::WakeIdleWork()
{
    if (PRunLoop* ui = GetUiRunLoop())
        ui->WakeUp();
}

void DashboardPanel::OnPacerTimer(wxTimerEvent&)
{
    m_Pacer.Scheduled();
    WakeIdleWork();
    Refresh(false);
}

void DashboardPanel::OnPaint(wxPaintEvent&)
{
    // GTK 3 windows are double-buffered and paint through cairo: the
    // controller draws straight into the buffer.
    wxAutoBufferedPaintDC dc(this);
    Paint(dc);
}

void DashboardPanel::Paint(wxDC& dc)
{
    wxSize size = GetClientSize();
    int w = size.GetWidth();
    int h = size.GetHeight();
    uint64_t now = m_UtcClock();
    // Taken before the stored time is overwritten; the second statistics line shows it.
    uint64_t sinceLastPaint = now - m_LastPaintTime;
    m_LastPaintTime = now;
    // Reported for every paint, including those the window system asks for without a
    // RequestRepaint.
    m_Pacer.Painted();
    ++m_PaintCount;
    m_RenderStopwatch.Reset();
    m_RenderStopwatch.Start();
    cairo_t* context = static_cast<cairo_t*>(dc.GetHandle());
    AppController* controller = GetAppController();
    if (context && controller) {
        // Transforms, clips and sources the controller sets must not leak into the statistics
        // drawn afterwards.
        cairo_save(context);
        controller->Render(context, w, h);
        cairo_restore(context);
    }
    // Read before the statistics are drawn, so their own cost is left out.
    uint32_t renderTime = m_RenderStopwatch.GetElapsedMs();
    CountRender();
    WakeIdleWork();
    if (!m_ShowRenderStats || !context)
        return;
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    dc.SetTextForeground(wxColour(255, 255, 255, 255));
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    m_StatsLine1 = PString::FromFormat(u"Frame Count: %u PID Count: %02u Render Time: %03u FPS: %.2f RPS: %.2f",
                                       m_FrameCount, m_PidCount, renderTime, m_FramesPerSecond, m_RendersPerSecond);
    wxString line1 = PStringToWx(m_StatsLine1);
    wxCoord tw = 0, th = 0;
    dc.GetTextExtent(line1, &tw, &th);
    cairo_save(context);
    cairo_new_path(context);
    cairo_translate(context, 0.5, 0.5);
    // A backdrop for two lines, as wide as the first: a text 400 x 15 gives 401 x 30, with the
    // second line starting at y = 15.
    cairo_rectangle(context, 0, 0, tw + 1, 2 * th);
    cairo_set_source_rgba(context, 0, 0, 0, 0.25);
    cairo_fill(context);
    cairo_restore(context);
    dc.DrawText(line1, 1, 0);
    m_StatsLine2 = PString::FromFormat(u"TimeSinceLastRender: %" PRIu64, sinceLastPaint);
    dc.DrawText(PStringToWx(m_StatsLine2), 1, th);
}

// Handled but left empty, so no default erase runs before the paint.
void DashboardPanel::OnEraseBackground(wxEraseEvent&) {}

void DashboardPanel::OnSize(wxSizeEvent& event)
{
    Refresh(true);
    event.Skip();
}

// Captures nest in wxWidgets, so each button press adds one and the count remembers how many are
// to be given back: with left and right both down it is 2, and each release takes one off.
void DashboardPanel::TakeCapture()
{
    CaptureMouse();
    ++m_CaptureCount;
}

void DashboardPanel::ReleaseOneCapture()
{
    // A release whose press was not counted, or whose capture was lost meanwhile, has nothing to
    // give back.
    if (m_CaptureCount == 0)
        return;
    // ReleaseMouse may only be called by the window holding the capture; the count drops either
    // way.
    if (HasCapture())
        ReleaseMouse();
    --m_CaptureCount;
}

void DashboardPanel::ForwardPointer(PointerHandler handler, const wxMouseEvent& event)
{
    // The client size is read anew for every event: the controller's views
    // lay themselves out by it.
    wxSize size = GetClientSize();
    if (AppController* controller = GetAppController())
        (controller->*handler)(size.GetWidth(), size.GetHeight(), event.GetX(), event.GetY());
}

void DashboardPanel::OnLeftDown(wxMouseEvent& event)
{
    ForwardPointer(&AppController::OnPointerDown, event);
    TakeCapture();
}

void DashboardPanel::OnLeftUp(wxMouseEvent& event)
{
    // This press's capture is given back before the controller acts on the release, so it is not
    // still held while the handler runs.
    ReleaseOneCapture();
    ForwardPointer(&AppController::OnPointerUp, event);
}

void DashboardPanel::OnRightDown(wxMouseEvent& event)
{
    ForwardPointer(&AppController::OnSecondaryDown, event);
    TakeCapture();
}

void DashboardPanel::OnRightUp(wxMouseEvent& event)
{
    ReleaseOneCapture();
    ForwardPointer(&AppController::OnSecondaryUp, event);
}

void DashboardPanel::OnMouseMove(wxMouseEvent& event)
{
    ForwardPointer(&AppController::OnPointerMove, event);
}

void DashboardPanel::OnMouseCaptureLost(wxMouseCaptureLostEvent&)
{
    // The captures are already gone, so only the count is reset; calling ReleaseMouse here would
    // be an error.
    m_CaptureCount = 0;
}

void DashboardPanel::OnChar(wxKeyEvent& event)
{
    event.Skip();
}

void DashboardPanel::OnKeyDown(wxKeyEvent& event)
{
    // wxWidgets produces the character event only when the key-down is skipped.
    event.Skip();
}

void DashboardPanel::OnKeyUp(wxKeyEvent& event)
{
    // Hot keys act on release, so a held key that auto-repeats does not fire on each repeated
    // key-down.
    if (AppController* controller = GetAppController())
        controller->OnHotKey(HotKeyFromKeyEvent(event));
    Refresh(true);
}
