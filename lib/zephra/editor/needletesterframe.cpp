/*
 * Drives the objects below the edited dashboard with one test value. A click on the check box or a
 * move of the slider arrives at the same handler, which reads both controls afresh, hands the
 * value down the object tree and has the view repaint. The frame stores no value of its own and
 * looks up the view through its parent at each change.
 */
#include "zephra/editor/needletesterframe.h"

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>

#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/zephboardview.h"
#include "zephra/zephboard.h"

wxIMPLEMENT_CLASS(NeedleTesterFrame, wxFrame);

wxBEGIN_EVENT_TABLE(NeedleTesterFrame, wxFrame)
    EVT_CLOSE(NeedleTesterFrame::OnClose)
    EVT_CHECKBOX(ZEPH_TESTER_ID_CHECKBOX, NeedleTesterFrame::OnTestValue)
    EVT_SLIDER(ZEPH_TESTER_ID_SLIDER, NeedleTesterFrame::OnTestValue)
wxEND_EVENT_TABLE()

NeedleTesterFrame::NeedleTesterFrame() = default;

NeedleTesterFrame::NeedleTesterFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool NeedleTesterFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
{
    if (!wxFrame::Create(parent, id, title, pos, size, style))
        return false;
    wxPanel* panel = new wxPanel(this);
    m_CheckBox = new wxCheckBox(panel, ZEPH_TESTER_ID_CHECKBOX, _("Test needles"));
    m_Slider = new wxSlider(panel, ZEPH_TESTER_ID_SLIDER, 0, 0, 100, wxDefaultPosition, wxSize(260, -1),
                            wxSL_HORIZONTAL | wxSL_VALUE_LABEL);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(m_CheckBox, 0, wxALL, 5);
    column->Add(m_Slider, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    panel->SetSizer(column);
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(panel, 1, wxEXPAND);
    // Fitting has to wait until the controls are in their sizers. It sizes the frame to them, so
    // the size passed to Create does not last.
    SetSizerAndFit(top);
    return true;
}

void NeedleTesterFrame::ApplyTestValue()
{
    DashEditFrame* frame = dynamic_cast<DashEditFrame*>(GetParent());
    ZephboardView* view = frame != nullptr ? frame->GetView() : nullptr;
    if (view == nullptr)
        return;
    Zephboard* dashboard = view->GetDashboard();
    // Unticking leaves the slider where it is: at 40 the objects get 40.0 while the box is ticked,
    // 0.0 once it is not, and 40.0 again at the next tick.
    const double value = m_CheckBox->GetValue() ? static_cast<double>(m_Slider->GetValue()) : 0.0;
    // Starting from the dashboard's successor leaves the dashboard itself without a test value.
    for (ZephObject* object = ZephNextInPreOrder(dashboard, dashboard); object != nullptr;
         object = ZephNextInPreOrder(object, dashboard))
        object->SetTestValue(dashboard, value);
    view->Refresh(true);
    view->UpdateSelection();
}

void NeedleTesterFrame::OnTestValue(wxCommandEvent&)
{
    ApplyTestValue();
}

void NeedleTesterFrame::OnClose(wxCloseEvent& event)
{
    ZephHideToolWindow(this, event);
}
