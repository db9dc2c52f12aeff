#pragma once
// The dark bar at the top of the five panel views: the view's title, a
// "&Back" button to the main menu, and the application's drawn status bar
// painted into its background, refreshed twice a second so the LED and the
// texts stay current. UI thread only.

#include <wx/panel.h>
#include <wx/timer.h>

class wxBoxSizer;
class wxStaticText;

class TitleStrip : public wxPanel {
public:
    enum { ID_BACK = 10018 };

    TitleStrip();
    TitleStrip(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    wxStaticText* GetTitleText() const { return m_Title; }
    const wxTimer& GetTimer() const { return m_Timer; }

    // Lays out a panel view the way all five begin: the dark background and
    // a vertical sizer with this strip on top showing the caption. The
    // panel adds its own controls to the returned sizer.
    static wxBoxSizer* StartPanelView(wxWindow* panel, const wxString& caption);

private:
    void CreateControls();
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    wxStaticText* m_Title = nullptr;
    wxTimer m_Timer;

    wxDECLARE_DYNAMIC_CLASS(TitleStrip);
    wxDECLARE_EVENT_TABLE();
};
