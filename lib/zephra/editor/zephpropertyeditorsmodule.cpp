/*
 * Connects property rows to the editor through one table of functions, which is in force from
 * OnInit until OnExit. A row that needs a point, the selected object or an edited list calls
 * through the table. The three list entries are instances of one template, so they share the
 * dialog's size, its placing and the rule for when the list is replaced.
 */
#include "zephra/editor/zephpropertyeditorsmodule.h"

#include <wx/link.h>
#include <wx/propgrid/propgrid.h>

#include "zephra/editor/colorstopeditordialog.h"
#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/patheditordialog.h"
#include "zephra/editor/wxarraypointdoubleeditordialog.h"
#include "zephra/editor/zepheditorpick.h"
#include "zephra/zephproperties/zephlistproperty.h"
#include "zephra/zephproperties/zephpropertyeditors.h"

// Defines the symbol that wxFORCE_LINK_MODULE refers to elsewhere. Without it a linker may drop
// this object file from a static library, since the module is reached only through its class
// registration.
wxFORCE_LINK_THIS_MODULE(zephpropertyeditorsmodule)

namespace {

// Null when there is no editor frame, no object tree in it or no selection, so callers must test
// the result.
ZephObject* SelectedObject()
{
    DashEditFrame* frame = GetEditorFrame();
    DashObjectView* tree = frame != nullptr ? frame->GetObjectTree() : nullptr;
    return tree != nullptr ? tree->GetSelectedObject() : nullptr;
}

// A list row's dialog (id ZEPH_LIST_EDITOR_DIALOG_ID, the caption, 400 x
// 300, resizable) placed where the grid puts editor dialogs, kept inside the
// screen; the list becomes the dialog's when it ended with OK and reports a
// change.
template <class Dialog, class List, List& (Dialog::*Edited)()>
bool EditList(wxPropertyGrid* grid, wxPGProperty* row, const wxString& caption, List& list)
{
    Dialog dialog(list, grid, ZEPH_LIST_EDITOR_DIALOG_ID, caption, wxDefaultPosition, wxSize(400, 300),
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    dialog.MoveOnScreen(grid->GetGoodEditorDialogPosition(row, dialog.GetSize()));
    // OK without an edit also counts as no change, and the list is then left unassigned.
    if (dialog.ShowModal() != wxID_OK || !dialog.IsModified())
        return false;
    list = (dialog.*Edited)();
    return true;
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(ZephPropertyEditorsModule, wxModule);

bool ZephPropertyEditorsModule::OnInit()
{
    const ZephPropertyEditors editors = {
        ZephPickEditorPoint, SelectedObject,
        EditList<wxArrayPointDoubleEditorDialog, wxArrayPGPoint, &wxArrayPointDoubleEditorDialog::GetPoints>,
        EditList<PathEditorDialog, ZephPathStructArray, &PathEditorDialog::GetPathItems>,
        EditList<ColorStopEditorDialog, ZephColorStopArray, &ColorStopEditorDialog::GetColorStops>};
    ZephSetPropertyEditors(&editors);
    return true;
}

void ZephPropertyEditorsModule::OnExit()
{
    ZephSetPropertyEditors(nullptr);
}
