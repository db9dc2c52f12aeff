#pragma once
// What the views and the dialogs they open build their controls from: the
// large Swiss font in the face of the normal GUI font, the bottom row of
// buttons sharing the width, and the application core they work on. UI
// thread only.

#include <vector>

#include <wx/font.h>
#include <wx/string.h>

class AppCore;
class wxSizer;
class wxWindow;

struct ViewButtonSpec {
    int id;
    wxString label;
};

wxFont MakeViewFont(int points);
// A horizontal row of the buttons (window name "button", 14-point view
// font, equal shares, border 5), added to the sizer below what it holds.
void AddViewButtonRow(wxWindow* parent, wxSizer* sizer, const std::vector<ViewButtonSpec>& buttons);
// The application's core, or null while no controller is set.
AppCore* GetAppCore();
