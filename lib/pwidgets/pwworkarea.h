#pragma once
// Windows on small screens. Car PCs have displays as small as 800 x 480: a
// window larger than the work area (the screen less the desktop's panels)
// or partly outside it hides its title, its status bar or its buttons.
// Every window and dialog the programs open (the main program's and the
// dashboard editor's) is kept inside the work area of its display: the
// windows and dialogs that size themselves by the screen fit themselves,
// and a modal-dialog hook fits every other modal dialog (the desktop's file
// chooser and message boxes included) as it shows. UI thread only.

#include <wx/gdicmn.h>
#include <wx/modalhook.h>

class wxTopLevelWindow;
class wxWindow;

// The work area of the display the window is on; the primary display's
// when it is on none or window is null.
wxRect GetWorkArea(const wxWindow* window);
// The work area less margin pixels on each side (never less than half of
// it), for dialogs that fill most of the screen.
wxSize GetWorkAreaSizeLess(const wxWindow* window, int margin);
// The rectangle shrunk to the work area of the display at its top-left
// corner (the primary display's when none is there) and moved inside it.
wxRect FitRectToWorkArea(const wxRect& rect);
// Shrinks the window to the work area when it is larger (its minimum size
// too, which the toolkit would enforce), and moves it into the work area
// where it sticks out; a window that fits stays where it is. True when it
// changed the window.
bool FitToWorkArea(wxTopLevelWindow* window);

// Fits each modal dialog to the work area as it is about to show, and GTK's
// own file chooser and message box once they have taken their size; it
// never answers a dialog itself. One lives as long as the program's windows.
class WorkAreaDialogHook : public wxModalDialogHook {
public:
    WorkAreaDialogHook() = default;
    ~WorkAreaDialogHook() override = default;

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;
};
