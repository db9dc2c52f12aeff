#pragma once
// What the property rows ask of the dashboard editor: a point picked on the
// open editor's dashboard, the object selected in its object tree, and the
// list dialogs behind the list rows' buttons. The editor is a library of its
// own above this one (lib/zephra/editor), which the main program does not
// link; it installs this set when the toolkit starts in a program that
// holds it. Without the set (a member left null) a pick is abandoned, no
// object is selected and a list row's button changes nothing.
//
// UI thread only.

#include "pgraphics/pgpoint.h"
#include "zephra/wxarraypgpoint.h"
#include "zephra/zephcolorstop.h"
#include "zephra/zephpathstruct.h"

class wxPGProperty;
class wxPropertyGrid;
class wxString;
class ZephObject;

struct ZephPropertyEditors {
    // True and the point in the dashboard's design units when the user
    // picked one; false with the point unchanged when the pick was
    // abandoned or no editor is open.
    bool (*pickPoint)(PGPoint& point);
    // The object selected in the open editor's object tree, or null.
    ZephObject* (*selectedObject)();
    // The row's list edited in the list's dialog (its caption given) for
    // the row of the grid: true, with list replaced by the dialog's, when
    // the dialog ended with OK and reports a change.
    bool (*editPoints)(wxPropertyGrid* grid, wxPGProperty* row, const wxString& caption, wxArrayPGPoint& list);
    bool (*editPathItems)(wxPropertyGrid* grid, wxPGProperty* row, const wxString& caption,
                          ZephPathStructArray& list);
    bool (*editColorStops)(wxPropertyGrid* grid, wxPGProperty* row, const wxString& caption,
                           ZephColorStopArray& list);
};

// Installs a set for the process (copied); null removes it.
void ZephSetPropertyEditors(const ZephPropertyEditors* editors);
const ZephPropertyEditors& ZephGetPropertyEditors();
