#pragma once
// The dashboard editor's floating status window, through which the property
// editors let the user pick a point on the dashboard with the mouse: while a
// pick runs it holds the mouse capture, shows "Click to select point.",
// draws the crosshair in the view and feeds the position window as the
// mouse moves, keeps out of the mouse's way, and ends at a click (the point
// under it) or at Escape. The object tree, the property window and the
// needle tester are hidden during the pick and come back as they were.
// Hidden outside picks; its close box only hides it.
//
// The pick waits in a nested event loop. The window holds the keyboard
// while it waits, so that Escape ends the pick wherever the focus was. A
// lost mouse capture ends it as Escape does. Under a modal dialog (a property editor's), the window and
// the editor's frame are enabled for the pick, so that the click reaches
// them.
//
// Registered by class name without a creation function. UI thread only.

#include <wx/frame.h>

#include "pgraphics/pgpoint.h"

class wxEventLoopBase;
class wxPanel;
class wxStaticText;

class FloatingStatusFrame : public wxFrame {
public:
    FloatingStatusFrame();
    FloatingStatusFrame(wxWindow* parent, wxWindowID id, const wxString& title,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxDEFAULT_FRAME_STYLE);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

    // Lets the user click a point of the editor view: true and the point in
    // design units, each coordinate cut towards zero to three decimals; false
    // with the point unchanged on Escape (or without an editor view).
    bool PickPoint(PGPoint& point);
    // The label; the window is laid out and fitted to it.
    void SetStatusText(const wxString& text);
    const wxStaticText* GetStatusControl() const { return m_Status; }
    bool IsPicking() const { return m_Loop != nullptr; }

    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    // Escape ends a pick; other keys are passed on. The window's own keys
    // and those of the control that has its focus during a pick.
    void OnChar(wxKeyEvent& event);
    void OnMouseCaptureLost(wxMouseCaptureLostEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    // The mouse position of the event in the editor view's pixels.
    wxPoint ToViewPixels(const wxMouseEvent& event) const;
    void EndPick();

    // The focus of the window during a pick, holding the label.
    wxPanel* m_Keys = nullptr;
    wxStaticText* m_Status = nullptr;
    bool m_Cancelled = false;
    // Where the crosshair was last drawn, in view pixels.
    wxPoint m_CrosshairPoint = wxPoint(-1, -1);
    bool m_Picked = false;
    wxPoint m_PickedPixel;
    double m_PickedX = 0;
    double m_PickedY = 0;
    bool m_TreeWasShown = false;
    bool m_PropertiesWereShown = false;
    bool m_TesterWasShown = false;
    wxEventLoopBase* m_Loop = nullptr;

    wxDECLARE_CLASS(FloatingStatusFrame);
    wxDECLARE_EVENT_TABLE();
};
