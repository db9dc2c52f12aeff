#pragma once
// Picking a point of the open editor's dashboard with the mouse, for the
// property rows and editor dialogs that take a point: the editor's floating
// status window runs the pick (see FloatingStatusFrame::PickPoint).
//
// UI thread only.

#include "pgraphics/pgpoint.h"

// True and the point in the dashboard's design units when the user clicked
// one; false with the point unchanged when the pick was abandoned or no
// editor (or no floating status window) is open.
bool ZephPickEditorPoint(PGPoint& point);
