#pragma once
// The flat functions through which the application drives dashboards: the
// skin-set screens load a dashboard, register their callbacks, refresh and
// draw it, ask which parameters to poll, run screen actions on objects found
// by id and hit-test touches; the main window closes the dashboard editor on
// exit. The process-wide value fallbacks (ZephSetGlobalValueCallback) are
// declared with the dashboard root in zephboard.h.
//
// Objects are found by id with ZephFindObject (the first object registered
// under it, ids indexed at load) unless a function says otherwise. A null
// dashboard finds nothing: the functions then answer 0, false or null.
//
// Touch points are pixels from the target's top-left corner on a target of
// width x height pixels, the size the dashboard is drawn at. The hit tests
// map each outline through its ancestors' placement and then the letter-box,
// the order drawing uses, so a touch hits what is drawn.
//
// UI thread only, like the dashboards themselves; the editor registration
// is the only state kept here.

#include <cairo.h>

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "zephra/zephboard.h"

class PFile;
class wxTopLevelWindow;

// ---- the dashboard editor's window ----

// The editor registers its main window while it is open and unregisters it
// when it closes; unregistering another window changes nothing. A window
// destroyed without unregistering is forgotten with it.
void ZephRegisterEditor(wxTopLevelWindow* frame);
void ZephUnregisterEditor(wxTopLevelWindow* frame);
// The registered editor window, or null.
wxTopLevelWindow* ZephGetRegisteredEditor();
// Closes the registered editor window without asking (a close it cannot
// veto) and forgets it; nothing when none is registered.
void ZephCloseEditor();

// ---- dashboards ----

uint32_t ZephSetValueCallback(Zephboard* dashboard, uint32_t index, ZephValueCallback function, void* userData);
// Deletes the dashboard with its tree; null is ignored.
void ZephDeleteDashboard(Zephboard* dashboard);
// A new dashboard read from the open file (the open password asked for when
// the file has one); null when it cannot be read, the password is wrong or
// the question was cancelled. The file stays open and the caller's.
Zephboard* ZephLoadDashboard(PFile* file);
// Every object fetches its live values, each before its children.
void ZephRefreshValues(Zephboard* dashboard);
// Every value binding goes back to no value fetched yet (glides and held
// numbers dropped), its object marked for drawing: the next refresh shows
// what the host has now as on a dashboard just loaded.
void ZephForgetValues(Zephboard* dashboard);
bool ZephIsModified(Zephboard* dashboard);
void ZephRender(Zephboard* dashboard, cairo_t* context, int32_t width, int32_t height);
void ZephSetRenderFlags(Zephboard* dashboard, ZephRenderFlags flags);
// The object and everything below it; unused is not read.
void ZephSetDataSmoothing(ZephObject* object, bool enable, int32_t unused, bool interpolation,
                          uint64_t maxIntervalMs);

// ---- the polling list ----

// Appends the value names the visible part of object's subtree binds, in
// tree order, each name once (names compared without regard to case). A
// hidden object, or one in a condition's unselected branch, adds nothing
// for itself or below it.
void ZephCollectValueNames(ZephObject* object, PArrayString& names);
// The names the dashboard needs polled; without includeInternal the five
// "INTERNAL.IS_" application states are left out (the host answers them
// from its own state).
PArrayString ZephGetValueNames(Zephboard* dashboard, bool includeInternal);

// ---- objects by id ----

ZephObject* ZephFindObject(Zephboard* dashboard, const PString& id);
// Fills objects with every object registered under the id; with
// visibleOnly, only those whose effective visibility is true.
void ZephFindObjects(Zephboard* dashboard, PArrayPointer& objects, const PString& id, bool visibleOnly);
bool ZephHasObject(Zephboard* dashboard, const PString& id);
// False when no object has the id; a shared id acts on the first object.
bool ZephHideObject(Zephboard* dashboard, const PString& id);
bool ZephShowObject(Zephboard* dashboard, const PString& id);
bool ZephToggleObject(Zephboard* dashboard, const PString& id);
// False when absent; else the object's own answer.
bool ZephSetObjectValueName(Zephboard* dashboard, const PString& id, const PString& name);
bool ZephApplyObjectValueExpression(Zephboard* dashboard, const PString& id, const PString& expression);
bool ZephSetObjectUnitSystem(Zephboard* dashboard, const PString& id, ZephUnitSystem unitSystem);
bool ZephSetObjectValueType(Zephboard* dashboard, const PString& id, ZephValueType valueType);
// False unless the object is a text object.
bool ZephSetObjectText(Zephboard* dashboard, const PString& id, const PString& text);
bool ZephIsStateTracker(Zephboard* dashboard, const PString& id);
// 0 unless the object is a state tracker; else its own answer (1 when an
// item has the state).
int32_t ZephSetObjectState(Zephboard* dashboard, const PString& id, const PString& state);
int32_t ZephNextObjectState(Zephboard* dashboard, const PString& id);

// ---- touches ----

// Whether the point lies on the object's outline: inside its fill, or
// within its stroke (width 2 design units for an object with children, else
// the pen's width; an unfilled brush drops the fill test and an invisible
// pen the stroke test, though never both). An object without an outline,
// and any object on a target without area, is never hit.
bool ZephHitTestObject(Zephboard* dashboard, int32_t width, int32_t height, double x, double y, ZephObject* object);
// Whether anything drawn after the object covers the point: a visible later
// sibling of it or of any of its ancestors, whole later layers included.
bool ZephIsObscured(Zephboard* dashboard, int32_t width, int32_t height, double x, double y, ZephObject* object);
// Whether a visible object with the id is hit and not covered there.
bool ZephHitTestById(Zephboard* dashboard, int32_t width, int32_t height, double x, double y, const PString& id);
// The value a linear needle with the id would show at the point, for
// setting a value by dragging along it: the point projected onto the
// needle's start-to-end line as placed on the target (0 at the start, 1 at
// the end; with clamp kept within them), taken along the needle's range. 0
// when no visible object has the id, when none of them is a needle or when
// the first needle is circular.
double ZephNeedleValueAtPoint(Zephboard* dashboard, int32_t width, int32_t height, double x, double y,
                              const PString& id, bool clamp);
