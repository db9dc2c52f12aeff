#pragma once
// The dashboard editor's property window: a property grid in which the
// object selected in the object tree is edited. The tree fills the grid
// when the selection changes; a changed row is read back into the object at
// once. A top-level frame owned by the editor frame; its close box only
// hides it.
//
// Registered by class name without a creation function. UI thread only.

#include <wx/frame.h>

class wxPropertyGrid;
class wxPropertyGridEvent;

enum : int { ZEPH_PROPERTIES_ID_GRID = 10012 };

class DashObjectProperties : public wxFrame {
public:
    DashObjectProperties();
    DashObjectProperties(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxDEFAULT_FRAME_STYLE);
    // The window, its icons and the grid.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

    wxPropertyGrid* GetPropertyGrid() const { return m_Grid; }

    // The selected object reads the grid back and is marked modified; the
    // tree is relabelled, the editor marked modified and the view redrawn
    // with the selection taken again. Nothing without a selection.
    void OnPropertyChanged(wxPropertyGridEvent& event);
    void OnClose(wxCloseEvent& event);

private:
    wxPropertyGrid* m_Grid = nullptr;

    wxDECLARE_CLASS(DashObjectProperties);
    wxDECLARE_EVENT_TABLE();
};
