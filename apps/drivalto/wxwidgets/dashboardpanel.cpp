#include "wxwidgets/dashboardpanel.h"

#include <cairo.h>
#include <wx/dcclient.h>

#include "core/appcontroller.h"

wxIMPLEMENT_DYNAMIC_CLASS(DashboardPanel, wxPanel);

wxBEGIN_EVENT_TABLE(DashboardPanel, wxPanel)
    EVT_PAINT(DashboardPanel::OnPaint)
wxEND_EVENT_TABLE()

DashboardPanel::DashboardPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

bool DashboardPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    // The controller paints every pixel; erasing first would only flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return wxPanel::Create(parent, id, pos, size, style, wxS("DashboardPanel"));
}

void DashboardPanel::CountNewFrame()
{
    ++m_FrameCount;
    m_PidCount = 0;
}

void DashboardPanel::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // GTK 3 paints through cairo: the controller draws straight into it.
    cairo_t* context = static_cast<cairo_t*>(dc.GetHandle());
    AppController* controller = GetAppController();
    if (context && controller) {
        wxSize size = GetClientSize();
        controller->Render(context, size.GetWidth(), size.GetHeight());
    }
}
