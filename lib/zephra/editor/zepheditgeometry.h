#pragma once
// The design-space geometry of the dashboard editor's view, apart from its
// window so that it can be computed (and tested) on any cairo context: the
// context preparation every view context shares, the selection's ten drag
// handles, and the matrix a handle drag applies.
//
// A prepared context maps the design area (0 to 100 on both axes) onto a
// target of the view's client size: scaled by (width / 100, height / 100),
// then letter-boxed when the dashboard keeps its aspect ratio. Design units
// are its user space, pixels its device space.
//
// UI thread only, like the view.

#include <cairo.h>

#include "pgraphics/pgpoint.h"

class Zephboard;

// The handles, by index.
enum ZephHandle : int {
    ZEPH_HANDLE_NONE = -1,
    ZEPH_HANDLE_TOP_LEFT = 0,
    ZEPH_HANDLE_TOP = 1,
    ZEPH_HANDLE_TOP_RIGHT = 2,
    ZEPH_HANDLE_LEFT = 3,
    ZEPH_HANDLE_RIGHT = 4,
    ZEPH_HANDLE_BOTTOM_LEFT = 5,
    ZEPH_HANDLE_BOTTOM = 6,
    ZEPH_HANDLE_BOTTOM_RIGHT = 7,
    ZEPH_HANDLE_MOVE = 8,
    ZEPH_HANDLE_ROTATE = 9,
    ZEPH_HANDLE_COUNT = 10,
};

// A rectangle in design units.
struct ZephBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Maps the design area of the dashboard onto a target of width x height
// pixels, as described above.
void ZephPrepareEditContext(cairo_t* cr, const Zephboard* dashboard, int width, int height);

// A scratch context prepared for a target of the given size. It draws
// nothing, so its surface is a single pixel: paths, extents, fill tests and
// conversions depend on the matrix alone.
class ZephEditContext {
public:
    ZephEditContext(const Zephboard* dashboard, int width, int height);
    ~ZephEditContext();
    ZephEditContext(const ZephEditContext&) = delete;
    ZephEditContext& operator=(const ZephEditContext&) = delete;

    cairo_t* Get() const { return m_Context; }

private:
    cairo_surface_t* m_Surface;
    cairo_t* m_Context;
};

// Paths are in design units; cr is a prepared context (its current path is
// left empty).
// An exact copy of the path; an empty path for null or a path in error.
cairo_path_t* ZephCopyPath(cairo_t* cr, const cairo_path_t* path);
// The same with every point mapped through the matrix.
cairo_path_t* ZephTransformedPathCopy(cairo_t* cr, const cairo_path_t* path, const cairo_matrix_t* matrix);
// The path's extents; all 0 for null or an empty path.
ZephBox ZephPathExtents(cairo_t* cr, const cairo_path_t* path);
// A closed rectangle as a new path.
cairo_path_t* ZephRectanglePath(cairo_t* cr, const ZephBox& box);

// The handle paths of a box on a prepared context: the four corner squares
// always, the four edge squares unless cornerLocked, the move marker, and
// with rotatable the rotate marker 200 pixels out from the rotation point
// at the rotation angle (degrees). Each is 7 pixels across; handles that do
// not exist stay null. The entries must be empty (null) on entry.
void ZephBuildHandlePaths(cairo_t* cr, const ZephBox& box, bool cornerLocked, bool rotatable,
                          const PGPoint& rotationPoint, double rotationAngle, cairo_path_t* handles[ZEPH_HANDLE_COUNT]);
// Destroys every handle path and empties its entry.
void ZephFreeHandlePaths(cairo_path_t* handles[ZEPH_HANDLE_COUNT]);
// The first handle, in index order, whose area contains the pixel point
// (the markers' lines enclose none); ZEPH_HANDLE_NONE when none does.
int ZephHitTestHandlePaths(cairo_t* cr, cairo_path_t* const handles[ZEPH_HANDLE_COUNT], double x, double y);
// The pixel centre of the handle's extents, cut to whole numbers; false
// (and (-1, -1)) when the handle does not exist.
bool ZephHandlePathCentre(cairo_t* cr, const cairo_path_t* handle, int* x, int* y);

// Which edges a handle drags, and whether it moves or rotates.
struct ZephDragRoles {
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool move = false;
    bool rotate = false;

    static ZephDragRoles ForHandle(int handle);
};

// With cornerLocked, makes a drag of the handle (design units) move equally
// along both axes: the bottom-right and top-left corners take the larger of
// the two, the other two corners follow the diagonal, an edge takes its own
// axis for both. Nothing otherwise, or for the move and rotate handles.
void ZephConstrainCornerDrag(int handle, bool cornerLocked, double* dx, double* dy);

// What a handle drag starts from.
struct ZephDragStart {
    int handle = ZEPH_HANDLE_NONE;
    ZephBox box;
    // The rotation of a selected layer or container (0 for other objects).
    double angle = 0;
    PGPoint rotationPoint;
};

// The matrix a drag by (dx, dy) pixels to the pixel point applies, on a
// prepared context. For the design space (objectTransform null) it maps the
// start box onto the dragged one; for the object, objectTransform is the
// object's transform with its ancestors: the translation is taken into the
// object's own coordinates and a rotated layer or container scales along its
// own axes. An edge never comes nearer than 10 pixels to the opposite one.
// angle receives the rotate handle's angle (degrees, snapped down to 15
// degree steps with snap), else the start angle.
void ZephComputeDragMatrix(cairo_t* cr, const ZephDragStart& start, bool cornerLocked, bool snap, double dx,
                           double dy, double x, double y, const cairo_matrix_t* objectTransform,
                           cairo_matrix_t* matrix, double* angle);
