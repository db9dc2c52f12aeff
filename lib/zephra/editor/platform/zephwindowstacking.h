#pragma once
// Where the editor's top-level windows lie in the display's stacking order.
// The tool windows float over the editor frame; a modal dialog must float
// over them, or the user cannot reach it and the editor looks frozen.
//
// UI thread only.

#include <wx/gdicmn.h>

class wxTopLevelWindow;

// The window (created, shown or about to show) is kept above every normal
// window, the tool windows included, while it is shown: a window manager
// puts it in its layer of windows kept above; without one it is raised.
void ZephKeepAbove(wxTopLevelWindow* window);

// When the window next appears it is given the rectangle (its frame's, as
// wxWindow::SetSize takes it; the size only when withSize) where it is
// elsewhere: a window manager may place a new window where it likes, over
// the editor frame and the other tool windows, and the size of the frame it
// puts around the window is known only then. Later moves are the user's.
void ZephPlaceWhenShown(wxTopLevelWindow* window, const wxRect& rect, bool withSize);
// Whether the window is on the screen (shown, and placed as asked by
// ZephPlaceWhenShown where it was).
bool ZephIsOnScreen(wxTopLevelWindow* window);

// Runs the toolkit's events until the window, just shown, is on the screen
// (a window manager shows a new window only after a round trip of its
// own), at most timeoutMs milliseconds; whether it is. Only a window on the
// screen can take the mouse.
bool ZephWaitUntilOnScreen(wxTopLevelWindow* window, int timeoutMs);
