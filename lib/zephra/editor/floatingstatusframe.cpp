#include "zephra/editor/floatingstatusframe.h"

#include <cmath>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/time.h>
#include <wx/utils.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/needletesterframe.h"
#include "zephra/editor/platform/zephinputgrab.h"
#include "zephra/editor/platform/zephwindowstacking.h"
#include "zephra/editor/zephboardview.h"

wxIMPLEMENT_CLASS(FloatingStatusFrame, wxFrame);

wxBEGIN_EVENT_TABLE(FloatingStatusFrame, wxFrame)
    EVT_CLOSE(FloatingStatusFrame::OnClose)
    EVT_LEFT_DOWN(FloatingStatusFrame::OnLeftDown)
    EVT_LEFT_UP(FloatingStatusFrame::OnLeftUp)
    EVT_MOTION(FloatingStatusFrame::OnMotion)
    EVT_CHAR(FloatingStatusFrame::OnChar)
    EVT_MOUSE_CAPTURE_LOST(FloatingStatusFrame::OnMouseCaptureLost)
wxEND_EVENT_TABLE()

namespace {

constexpr int kEscape = 27;
// What a window manager's title bar holds beside the title.
constexpr int kTitleBarAllowance = 110;
// How long a window manager may take to show the window or to let go of
// the pointer.
constexpr int kShowTimeoutMs = 2000;

// Cut towards zero to three decimals.
double Truncate3(double value)
{
    return std::trunc(value * 1000) * 0.001;
}

// Shows or hides a tool window that may not exist.
void ShowIf(wxWindow* window, bool show)
{
    if (window != nullptr)
        window->Show(show);
}

bool IsWindowShown(const wxWindow* window)
{
    return window != nullptr && window->IsShown();
}

}  // namespace

FloatingStatusFrame::FloatingStatusFrame() = default;

FloatingStatusFrame::FloatingStatusFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                         const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool FloatingStatusFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    if (!wxFrame::Create(parent, id, title, pos, size, style))
        return false;
    // The frame itself takes the mouse while it holds the capture. The keys
    // need a control that can have the focus: a label cannot, and a window
    // without a focused control drops every key it gets.
    m_Keys = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
    m_Status = new wxStaticText(m_Keys, wxID_ANY, wxEmptyString);
    wxBoxSizer* inner = new wxBoxSizer(wxVERTICAL);
    inner->Add(m_Status, 1, wxALL | wxEXPAND, 12);
    m_Keys->SetSizer(inner);
    // Key events stay with the control that has the focus.
    m_Keys->Bind(wxEVT_KEY_DOWN, &FloatingStatusFrame::OnChar, this);
    m_Keys->Bind(wxEVT_CHAR, &FloatingStatusFrame::OnChar, this);
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(m_Keys, 1, wxEXPAND);
    SetSizer(top);
    return true;
}

void FloatingStatusFrame::SetStatusText(const wxString& text)
{
    m_Status->SetLabel(text);
    Layout();
    Fit();
}

bool FloatingStatusFrame::PickPoint(PGPoint& point)
{
    DashEditFrame* frame = dynamic_cast<DashEditFrame*>(GetParent());
    if (frame == nullptr || frame->GetView() == nullptr || m_Loop != nullptr)
        return false;
    m_Cancelled = false;
    m_Picked = false;

    wxWindow* tree = frame->GetObjectTree();
    wxWindow* properties = frame->GetPropertiesFrame();
    wxWindow* tester = frame->GetNeedleTesterFrame();
    m_TreeWasShown = IsWindowShown(tree);
    m_PropertiesWereShown = IsWindowShown(properties);
    m_TesterWasShown = IsWindowShown(tester);
    ShowIf(tree, false);
    ShowIf(properties, false);
    ShowIf(tester, false);
    // A property editor's modal dialog has disabled every other window.
    const bool frameWasEnabled = frame->IsEnabled(), selfWasEnabled = IsEnabled();
    frame->Enable(true);
    Enable(true);
    frame->Raise();
    frame->SetFocus();
    SetFocus();

    SetTitle(_("Select Point"));
    // Wide enough that a window manager's title bar, which also holds the
    // window's icon and buttons, shows the whole title.
    SetMinClientSize(wxSize(GetTextExtent(GetTitle()).x + kTitleBarAllowance, -1));
    SetStatusText(_("Click to select point."));
    Centre(wxBOTH);
    Show(true);
    // A window manager shows a new window after a round trip of its own, at
    // a place and size of its choosing: once it is there it is fitted to its
    // text and centred again, and only then can it take the mouse.
    if (ZephWaitUntilOnScreen(this, kShowTimeoutMs)) {
        SetStatusText(_("Click to select point."));
        Centre(wxBOTH);
    }
    // What happened before the pick is dealt with before it: GTK reports a
    // grab ended by hiding this window after the last pick only now, and
    // would take it for the loss of the new capture.
    wxTheApp->Yield(true);
    CaptureMouse();
    // A window manager may still hold the pointer a moment after the click
    // that started the pick, and the display server then refuses the grab:
    // without it the click would go to the window under the pointer. The
    // capture is taken again until it is granted.
    const wxLongLong grabEnd = wxGetLocalTimeMillis() + kShowTimeoutMs;
    while (!ZephIsPointerGrabbed() && wxGetLocalTimeMillis() < grabEnd) {
        ReleaseMouse();
        if (!wxTheApp->Yield(true))
            wxMilliSleep(1);
        m_Cancelled = false;
        CaptureMouse();
    }
    m_Keys->SetFocus();

    // The clicks and keys arrive through the toolkit's events; the loop
    // waits for them and ends with the pick. The keyboard is this window's
    // while it waits: Escape ends the pick wherever the focus was.
    {
        ZephInputGrab grab(this);
        ZephKeyboardGrab keys(this);
        wxGUIEventLoop loop;
        m_Loop = &loop;
        if (!m_Picked && !m_Cancelled)
            loop.Run();
        m_Loop = nullptr;
    }

    if (HasCapture())
        ReleaseMouse();
    Show(false);
    ShowIf(tree, m_TreeWasShown);
    ShowIf(properties, m_PropertiesWereShown);
    ShowIf(tester, m_TesterWasShown);
    Enable(selfWasEnabled);
    frame->Enable(frameWasEnabled);
    if (!m_Picked)
        return false;
    point.x = Truncate3(m_PickedX);
    point.y = Truncate3(m_PickedY);
    return true;
}

void FloatingStatusFrame::EndPick()
{
    if (m_Loop != nullptr && m_Loop->IsRunning())
        m_Loop->Exit();
}

wxPoint FloatingStatusFrame::ToViewPixels(const wxMouseEvent& event) const
{
    DashEditFrame* frame = dynamic_cast<DashEditFrame*>(GetParent());
    const wxPoint screen = ClientToScreen(event.GetPosition());
    return frame != nullptr && frame->GetView() != nullptr ? frame->GetView()->ScreenToClient(screen) : screen;
}

void FloatingStatusFrame::OnLeftDown(wxMouseEvent& event)
{

    // While picking the press belongs to the pick; its release decides.
    if (!HasCapture())
        event.Skip();
}

void FloatingStatusFrame::OnLeftUp(wxMouseEvent& event)
{


    DashEditFrame* frame = dynamic_cast<DashEditFrame*>(GetParent());
    if (!HasCapture() || frame == nullptr || frame->GetView() == nullptr) {
        event.Skip();
        return;
    }
    ZephboardView* view = frame->GetView();

    m_PickedPixel = ToViewPixels(event);
    m_Picked = true;
    const wxSize size = view->GetClientSize();
    const PGPoint design = view->GetDashboard()->WindowToDesign(m_PickedPixel.x, m_PickedPixel.y, 0, 0, size.x, size.y);
    m_PickedX = design.x;
    m_PickedY = design.y;
    EndPick();
}

void FloatingStatusFrame::OnMotion(wxMouseEvent& event)
{

    DashEditFrame* frame = dynamic_cast<DashEditFrame*>(GetParent());
    if (!HasCapture() || frame == nullptr || frame->GetView() == nullptr) {
        event.Skip();
        return;
    }
    ZephboardView* view = frame->GetView();
    const wxPoint pixel = ToViewPixels(event);
    view->DrawCrosshair(m_CrosshairPoint);
    view->DrawCrosshair(pixel);
    m_CrosshairPoint = pixel;

    // Out of the mouse's way: to the quarter of the screen opposite the
    // mouse. A top-level window is placed in screen coordinates.
    const wxSize display = wxGetDisplaySize();
    const wxSize own = GetSize();
    const wxPoint mouse = ClientToScreen(event.GetPosition());
    const int cx = mouse.x < display.x / 2 ? display.x * 75 / 100 : display.x * 25 / 100;
    const int cy = mouse.y < display.y / 2 ? display.y * 25 / 100 : display.y * 75 / 100;
    Move(cx - own.x / 2, cy - own.y / 2);
}

void FloatingStatusFrame::OnChar(wxKeyEvent& event)
{
    if (event.GetKeyCode() != kEscape || m_Picked) {
        event.Skip();
        return;
    }
    m_Cancelled = true;
    EndPick();
}


void FloatingStatusFrame::OnMouseCaptureLost(wxMouseCaptureLostEvent&)
{

    // Another window took the mouse: the pick cannot get its click. (GTK
    // also reports the end of the button's own grab after the click.)
    if (m_Picked)
        return;
    m_Cancelled = true;
    EndPick();
}

void FloatingStatusFrame::OnClose(wxCloseEvent& event)
{
    ZephHideToolWindow(this, event);
}
