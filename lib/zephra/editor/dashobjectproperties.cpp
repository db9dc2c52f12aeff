/*
 * Shows the selected object's values in a property grid and writes an edit straight back into that
 * object. Create builds the grid, which stays empty until the object tree fills it through
 * GetPropertyGrid. A changed row raises the grid's event, and the handler asks the parent frame's
 * tree which object is selected, so the window keeps no object pointer that could go stale.
 */
#include "zephra/editor/dashobjectproperties.h"

#include <wx/propgrid/propgrid.h>
#include <wx/sizer.h>

#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/zephboardview.h"
#include "zephra/editor/zepheditorimages.h"
#include "zephra/zephobject.h"

wxIMPLEMENT_CLASS(DashObjectProperties, wxFrame);

wxBEGIN_EVENT_TABLE(DashObjectProperties, wxFrame)
    EVT_CLOSE(DashObjectProperties::OnClose)
    EVT_PG_CHANGED(ZEPH_PROPERTIES_ID_GRID, DashObjectProperties::OnPropertyChanged)
wxEND_EVENT_TABLE()

DashObjectProperties::DashObjectProperties() = default;

DashObjectProperties::DashObjectProperties(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool DashObjectProperties::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                  const wxSize& size, long style)
{
    if (!wxFrame::Create(parent, id, title, pos, size, style))
        return false;
    SetIcons(ZephLoadEditorIcons(wxS("images/paint_tray_16x16.png"), wxS("images/paint_tray_32x32.png")));
    m_Grid = new wxPropertyGrid(this, ZEPH_PROPERTIES_ID_GRID, wxDefaultPosition, wxDefaultSize,
                                wxPG_DEFAULT_STYLE);
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(m_Grid, 1, wxEXPAND);
    SetSizer(top);
    return true;
}

void DashObjectProperties::OnPropertyChanged(wxPropertyGridEvent&)
{
    // A parent that is no DashEditFrame, a frame without a tree and an empty selection each end up
    // as a null object, and the edit is then ignored.
    DashEditFrame* frame = dynamic_cast<DashEditFrame*>(GetParent());
    DashObjectView* tree = frame != nullptr ? frame->GetObjectTree() : nullptr;
    ZephObject* object = tree != nullptr ? tree->GetSelectedObject() : nullptr;
    if (object == nullptr)
        return;
    // The object takes its values first: the labels and the repaint that follow are made from
    // them.
    object->OnPropertyChanged(m_Grid);
    object->SetModified(true);
    tree->RefreshItemLabels();
    frame->SetModified(true);
    frame->RefreshView();
    // The outline and handles follow the object's new values.
    if (frame->GetView() != nullptr)
        frame->GetView()->UpdateSelection();
}

void DashObjectProperties::OnClose(wxCloseEvent& event)
{
    ZephHideToolWindow(this, event);
}
