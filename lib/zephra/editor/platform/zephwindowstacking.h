#pragma once
// Where the editor's top-level windows lie in the display's stacking order.
// The tool windows float over the editor frame; a modal dialog must float
// over them, or the user cannot reach it and the editor looks frozen.
//
// UI thread only.

class wxTopLevelWindow;

// The window (created, shown or about to show) is kept above every normal
// window, the tool windows included, while it is shown: a window manager
// puts it in its layer of windows kept above; without one it is raised.
void ZephKeepAbove(wxTopLevelWindow* window);

// When the window next appears it is moved to the point (its frame's
// top-left corner, as wxWindow::Move takes it) if it is elsewhere: a window
// manager may place a new window where it likes, over the editor frame and
// over the other tool windows. Later moves are the user's.
void ZephPlaceWhenShown(wxTopLevelWindow* window, int x, int y);

// Runs the toolkit's events until the window, just shown, is on the screen
// (a window manager shows a new window only after a round trip of its
// own), at most timeoutMs milliseconds; whether it is. Only a window on the
// screen can take the mouse.
bool ZephWaitUntilOnScreen(wxTopLevelWindow* window, int timeoutMs);
