#pragma once
// The window shown while the program starts.

#include <wx/frame.h>

class SplashScreenFrame : public wxFrame {
public:
    SplashScreenFrame() = default;
    SplashScreenFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                      long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);

    wxDECLARE_DYNAMIC_CLASS(SplashScreenFrame);
};
