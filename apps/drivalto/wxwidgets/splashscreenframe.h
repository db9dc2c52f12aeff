#pragma once
// The borderless window shown while the program starts: the logo, the
// product title with its version, the copyright notice and the technology
// line on white, with a thin black edge. It takes no input. Created, shown
// and destroyed on the UI thread during start-up.

#include <wx/frame.h>

class wxEraseEvent;
class wxStaticBitmap;
class wxStaticText;

class SplashScreenFrame : public wxFrame {
public:
    SplashScreenFrame() = default;
    SplashScreenFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                      long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);

    wxStaticBitmap* GetLogoControl() const { return m_Logo; }
    wxStaticText* GetTitleControl() const { return m_Title; }
    wxStaticText* GetCopyrightControl() const { return m_Copyright; }
    wxStaticText* GetTechnologyControl() const { return m_Technology; }

private:
    void CreateControls();
    void OnEraseBackground(wxEraseEvent& event);

    wxStaticBitmap* m_Logo = nullptr;
    wxStaticText* m_Title = nullptr;
    wxStaticText* m_Copyright = nullptr;
    wxStaticText* m_Technology = nullptr;

    wxDECLARE_DYNAMIC_CLASS(SplashScreenFrame);
    wxDECLARE_EVENT_TABLE();
};
