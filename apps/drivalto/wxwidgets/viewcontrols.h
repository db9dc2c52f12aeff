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
class wxTextCtrl;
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
// The text a view shows in place of its list while the vehicle database is
// not open (why, and what to do): a read-only, word-wrapped text in the
// view's colours, added to the sizer with the list's share and hidden.
wxTextCtrl* AddVehicleDatabaseNote(wxWindow* parent, wxSizer* sizer);
// Shows the note with the database's problem in place of list, or the list
// alone while the database is open; true when it is open.
bool ShowVehicleDatabaseNote(wxTextCtrl* note, wxWindow* list);
