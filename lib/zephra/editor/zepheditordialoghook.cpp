#include "zephra/editor/zepheditordialoghook.h"

#include <wx/dialog.h>

#include "zephra/editor/platform/zephwindowstacking.h"

int ZephEditorDialogHook::Enter(wxDialog* dialog)
{
    const int answer = WorkAreaDialogHook::Enter(dialog);
    // A message box of GTK's own is made only after this hook: it is kept
    // above once it is there.
    ZephKeepAbove(dialog);
    dialog->CallAfter([dialog] { ZephKeepAbove(dialog); });
    return answer;
}

void ZephRegisterEditorDialogHook()
{
    static ZephEditorDialogHook hook;
    static bool registered = false;
    if (registered)
        return;
    hook.Register();
    registered = true;
}
