#pragma once
// The modal dialogs the editor opens (its file choosers and message boxes,
// the property rows' list dialogs): each is fitted to the screen's work
// area as the main program fits its own (WorkAreaDialogHook), and kept
// above the editor's tool windows, which float over the editor frame and
// would otherwise cover a dialog that opens before they appear or that
// comes back after a point pick. It never answers a dialog itself.
//
// ZephRegisterEditorDialogHook registers the one hook of the process (again
// does nothing); it lives until the toolkit ends. UI thread only.

#include "pwidgets/pwworkarea.h"

class ZephEditorDialogHook : public WorkAreaDialogHook {
protected:
    int Enter(wxDialog* dialog) override;
};

void ZephRegisterEditorDialogHook();
