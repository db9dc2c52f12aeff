#pragma once
// The dashboard editor's position window: two fields with the design
// coordinates under the mouse, fed by the editor view. A top-level frame
// owned by the editor frame; its close box only hides it.
//
// Registered by class name without a creation function. UI thread only.

#include <wx/frame.h>

class wxTextCtrl;

class XYPosFrame : public wxFrame {
public:
    XYPosFrame();
    XYPosFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
    // The window and its two fields.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

    // The window's own placement stays reachable beside the fields' setter.
    using wxFrame::SetPosition;
    // Sets the X field to x and the Y field to y.
    void SetPosition(const wxString& x, const wxString& y);
    wxTextCtrl* GetXField() const { return m_X; }
    wxTextCtrl* GetYField() const { return m_Y; }

    void OnClose(wxCloseEvent& event);

private:
    wxTextCtrl* m_X = nullptr;
    wxTextCtrl* m_Y = nullptr;

    wxDECLARE_CLASS(XYPosFrame);
    wxDECLARE_EVENT_TABLE();
};
