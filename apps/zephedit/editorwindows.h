#pragma once
// Opening the dashboard editor: the editor frame and its view are created
// by their class names, the frame gets its menu bar (the command ids and
// kinds the frame and view expect) and is registered with the dashboard
// library as the open editor; the windows are placed on the display and
// moved to the geometry stored when the editor last closed.
//
// UI thread only; the toolkit must be running.

class DashEditFrame;
class wxMenuBar;

// The menu bar: File (New, Open, Save, Save As, Close), View (the tool
// windows' show/hide toggles, the view's check options with the outline,
// the box and handles and the live transform ticked).
wxMenuBar* ZephCreateEditorMenuBar();

// The editor, shown and registered; null when its classes cannot be made.
DashEditFrame* ZephOpenEditorWindows();

// Moves the frame and its tool windows to the geometry of the editor's
// configuration and shows the tool windows (those hidden when the editor
// last closed stay hidden); windows without stored keys keep their place,
// and nothing is left outside the display.
void ZephRestoreEditorGeometry(DashEditFrame* frame);
