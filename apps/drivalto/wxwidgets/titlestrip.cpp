/*
 * Draws the application's status bar behind a title label and a Back button. Create builds the
 * controls and starts a timer; ticks and size changes mark the strip stale, and OnPaint then asks
 * the controller to draw the bar at the current size. The controller is looked up again at each
 * use and may be null, in which case the strip keeps its plain background and Back does nothing.
 */
#include "wxwidgets/titlestrip.h"

#include <cairo.h>

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/appcontroller.h"

wxIMPLEMENT_DYNAMIC_CLASS(TitleStrip, wxPanel);

wxBEGIN_EVENT_TABLE(TitleStrip, wxPanel)
    EVT_SIZE(TitleStrip::OnSize)
    EVT_PAINT(TitleStrip::OnPaint)
    EVT_ERASE_BACKGROUND(TitleStrip::OnEraseBackground)
    EVT_BUTTON(TitleStrip::ID_BACK, TitleStrip::OnBack)
    EVT_TIMER(wxID_ANY, TitleStrip::OnTimer)
wxEND_EVENT_TABLE()

TitleStrip::TitleStrip() = default;

TitleStrip::TitleStrip(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

bool TitleStrip::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // The owner must be set before the start for the ticks to reach OnTimer. No id is given here,
    // so the event table accepts any timer id.
    m_Timer.SetOwner(this);
    m_Timer.Start(500);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return true;
}

void TitleStrip::CreateControls()
{
    SetBackgroundColour(wxColour(64, 64, 64, 255));
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(row, 0, wxEXPAND | wxALL, 5);
    const wxFont font(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                      wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName());
    m_Title = new wxStaticText(this, wxID_STATIC, _("Title"), wxDefaultPosition, wxDefaultSize, 0,
                               wxS("staticText"));
    m_Title->SetForegroundColour(wxColour(224, 224, 224, 255));
    m_Title->SetFont(font);
    row->Add(m_Title, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // The stretching spacer takes the spare width and pushes the Back button to the right end; the
    // row has spare width because it is added with wxEXPAND.
    row->Add(5, 5, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    wxButton* back = new wxButton(this, ID_BACK, _("&Back"), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, wxS("button"));
    back->SetFont(font);
    row->Add(back, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

// The panel takes over both the sizer and the strip, so the caller may add to the returned sizer
// but must not delete it. Call it once, before the panel has controls in a sizer of its own:
// SetSizer would replace that one.
wxBoxSizer* TitleStrip::StartPanelView(wxWindow* panel, const wxString& caption)
{
    panel->SetBackgroundColour(wxColour(64, 64, 64));
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    panel->SetSizer(sizer);
    TitleStrip* strip = new TitleStrip(panel, 10001, wxDefaultPosition, wxSize(100, 100),
                                       wxBORDER_NONE | wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE);
    sizer->Add(strip, 0, wxEXPAND | wxALL, 5);
    strip->GetTitleText()->SetLabel(caption);
    return sizer;
}

void TitleStrip::OnSize(wxSizeEvent& event)
{
    Refresh(true);
    event.Skip();
}

void TitleStrip::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    // The plain fill comes first, so the early returns below still leave a fully painted strip.
    dc.Clear();
    dc.SetBrush(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, size.x, size.y);
    AppController* controller = GetAppController();
    if (!controller)
        return;
    // GTK 3 paints (buffered by the toolkit) through cairo: the bar draws
    // straight into the paint context.
    cairo_t* context = static_cast<cairo_t*>(dc.GetHandle());
    if (!context)
        return;
    // Save and restore bracket the controller's drawing, so a clip, transform or colour it sets
    // does not stay in the context that the toolkit goes on using.
    cairo_save(context);
    controller->RenderStatusBar(context, size.x, size.y);
    cairo_restore(context);
}

// Erasing does nothing because OnPaint covers the whole client area; a separate erase would add
// flicker.
void TitleStrip::OnEraseBackground(wxEraseEvent&) {}

void TitleStrip::OnBack(wxCommandEvent&)
{
    if (AppController* controller = GetAppController())
        controller->SetView(APP_VIEW_MAIN_MENU);
}

void TitleStrip::OnTimer(wxTimerEvent&)
{
    Refresh(true);
}
