/*
 * Does the geometry behind the editor's selection: it builds and hit-tests the handles and turns a
 * pointer movement into a matrix. Paths and boxes are in design units, 100 across each side before
 * the aspect ratio is applied, while handle sizes and pointer positions are in pixels; the cairo
 * context passed in carries the conversion, set up by ZephPrepareEditContext. A drag goes from the
 * handle found by the hit test through its roles and the corner lock to scale factors and a shift.
 * The functions use the context's current path as scratch space, and the paths they return belong
 * to the caller.
 */
#include "zephra/editor/zepheditgeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pgraphics/pggeometry.h"
#include "zephra/zephboard.h"
#include "zephra/zephgeometry.h"

namespace {

// The handles' size and the smallest box side, in pixels.
constexpr double kHandlePixels = 7;
// Keeps scale factors above zero, so a box can neither collapse nor turn inside out when an edge
// is dragged past the opposite one.
constexpr double kMinimumPixels = 10;
// How far the rotate marker stands out from the rotation point, in pixels.
constexpr double kRotateReach = 200;
constexpr double kSnapDegrees = 15;

void DeviceToUserDistance(cairo_t* cr, double pixels, double* x, double* y)
{
    *x = pixels;
    *y = pixels;
    // Gives a length that stays the same on the screen at any window size: 7 pixels in a 700 pixel
    // wide window are 1 design unit, without an aspect correction.
    cairo_device_to_user_distance(cr, x, y);
}

// The path built on cr since its last new path, copied out, the path
// cleared. Points are kept as built (in user space).
cairo_path_t* TakePath(cairo_t* cr)
{
    // On failure cairo returns a path with an error status, not null, so the result can be
    // destroyed like any other.
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_new_path(cr);
    return path;
}

// A closed ellipse of radii (rx, ry) around the point, as its own sub-path.
void AddMarkerCircle(cairo_t* cr, const PGPoint& centre, double rx, double ry)
{
    // Keeps the current point of an earlier marker from being joined to this ellipse by a line.
    cairo_new_sub_path(cr);
    PGAddEllipsePath(cr, centre.x, centre.y, rx, ry);
}

// Appends the closed sub-paths of a handle (its squares and circles): cairo
// counts a point on an open line as inside it, and the markers' lines are
// meant to enclose nothing.
void AppendAreas(cairo_t* cr, const cairo_path_t* path)
{
    // Walks the path one sub-path at a time. The length in each header counts the header and its
    // points, so a rectangle takes 2 + 3 * 2 + 1 = 9 entries.
    int start = 0;
    while (start < path->num_data) {
        int end = start;
        bool closed = false;
        do {
            // The body runs once before the test for a move-to, since the sub-path's own first
            // element is one and would end the loop at once.
            closed = closed || path->data[end].header.type == CAIRO_PATH_CLOSE_PATH;
            end += path->data[end].header.length;
        } while (end < path->num_data && path->data[end].header.type != CAIRO_PATH_MOVE_TO);
        if (closed) {
            // Only a view into the caller's data; it must not be destroyed.
            cairo_path_t part = {CAIRO_STATUS_SUCCESS, path->data + start, end - start};
            cairo_append_path(cr, &part);
        }
        start = end;
    }
}

}  // namespace

void ZephPrepareEditContext(cairo_t* cr, const Zephboard* dashboard, int width, int height)
{
    // Multiplies onto the matrix already there: at 800 by 400 pixels one unit is 8 pixels wide and
    // 4 high. Painting and hit testing both come through here, so a handle is grabbed where it is
    // drawn.
    cairo_scale(cr, width / 100.0, height / 100.0);
    if (dashboard != nullptr)
        dashboard->ApplyAspectRatio(cr, width, height);
}

// One pixel of surface is enough, because the context serves only for conversions and path
// questions, which do not depend on the surface's size.
ZephEditContext::ZephEditContext(const Zephboard* dashboard, int width, int height)
    : m_Surface(cairo_image_surface_create(CAIRO_FORMAT_A1, 1, 1)), m_Context(cairo_create(m_Surface))
{
    // A window without area yet (hidden, not laid out) would give a matrix
    // that cannot be inverted; one pixel keeps every conversion defined.
    ZephPrepareEditContext(m_Context, dashboard, std::max(width, 1), std::max(height, 1));
}

ZephEditContext::~ZephEditContext()
{
    cairo_destroy(m_Context);
    cairo_surface_destroy(m_Surface);
}

cairo_path_t* ZephCopyPath(cairo_t* cr, const cairo_path_t* path)
{
    return ZephTransformedPathCopy(cr, path, nullptr);
}

cairo_path_t* ZephTransformedPathCopy(cairo_t* cr, const cairo_path_t* path, const cairo_matrix_t* matrix)
{
    // Copied element by element: a round trip through a context would round
    // every point to cairo's fixed-point grid of its device space.
    const bool usable = path != nullptr && path->status == CAIRO_STATUS_SUCCESS && path->num_data > 0;
    // A null, failed or empty path gives a new empty one, so the caller gets something to destroy
    // in every case.
    if (!usable) {
        cairo_new_path(cr);
        return TakePath(cr);
    }
    // cairo_path_destroy frees both blocks with free().
    cairo_path_t* copy = static_cast<cairo_path_t*>(std::malloc(sizeof(cairo_path_t)));
    cairo_path_data_t* data =
        static_cast<cairo_path_data_t*>(std::malloc(sizeof(cairo_path_data_t) * static_cast<size_t>(path->num_data)));
    // Either allocation may have failed alone; free accepts null, so both are handed back.
    if (copy == nullptr || data == nullptr) {
        std::free(copy);
        std::free(data);
        cairo_new_path(cr);
        return TakePath(cr);
    }
    std::memcpy(data, path->data, sizeof(cairo_path_data_t) * static_cast<size_t>(path->num_data));
    copy->status = CAIRO_STATUS_SUCCESS;
    copy->data = data;
    copy->num_data = path->num_data;
    // Changes the copy in place; the source stays as it was, which lets one snapshot serve many
    // drag steps.
    if (matrix != nullptr)
        PGTransformPath(copy, matrix);
    return copy;
}

ZephBox ZephPathExtents(cairo_t* cr, const cairo_path_t* path)
{
    ZephBox box;
    // The box stays as constructed when there is nothing to measure.
    if (path == nullptr || path->status != CAIRO_STATUS_SUCCESS || path->num_data == 0)
        return box;
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Measures the bare geometry without any line width: a path from (10, 20) to (50, 80) gives a
    // box at (10, 20), 40 wide and 60 high.
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_new_path(cr);
    box.x = x1;
    box.y = y1;
    box.width = x2 - x1;
    box.height = y2 - y1;
    return box;
}

cairo_path_t* ZephRectanglePath(cairo_t* cr, const ZephBox& box)
{
    cairo_new_path(cr);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    return TakePath(cr);
}

void ZephBuildHandlePaths(cairo_t* cr, const ZephBox& box, bool cornerLocked, bool rotatable,
                          const PGPoint& rotationPoint, double rotationAngle, cairo_path_t* handles[ZEPH_HANDLE_COUNT])
{
    double hx = 0, hy = 0;
    // Taken separately for each axis, since a unit may cover more pixels across than down; the
    // handles stay square on the screen.
    DeviceToUserDistance(cr, kHandlePixels, &hx, &hy);
    const double x = box.x, y = box.y, w = box.width, h = box.height;
    // Top-left corners of the squares, by index; the edge squares (1, 3, 4,
    // 6) only without the corner lock.
    const double squares[8][2] = {
        {x - 2 * hx, y - 2 * hy},          {x + w / 2 - hx / 2, y - 2 * hy}, {x + w + hx, y - 2 * hy},
        {x - 2 * hx, y + h / 2 - hy / 2}, {x + w + hx, y + h / 2 - hy / 2}, {x - 2 * hx, y + h + hy},
        {x + w / 2 - hx / 2, y + h + hy}, {x + w + hx, y + h + hy},
    };
    // Entries that are not built are left alone and the others are overwritten, so the array must
    // come in with null pointers. With hx = 1, x = 20 and w = 40 the left squares span 18 to 19
    // and the right ones 61 to 62, one handle's width off the box.
    cairo_new_path(cr);
    for (int i = 0; i < 8; i++) {
        bool edge = i == ZEPH_HANDLE_TOP || i == ZEPH_HANDLE_LEFT || i == ZEPH_HANDLE_RIGHT || i == ZEPH_HANDLE_BOTTOM;
        if (edge && cornerLocked)
            continue;
        cairo_rectangle(cr, squares[i][0], squares[i][1], hx, hy);
        handles[i] = TakePath(cr);
    }

    // The move marker sits inside the box's top-left corner, held within
    // the design area so that it can always be grabbed.
    double mx = x + 2 * hx, my = y + 2 * hy;
    if (mx < hx)
        mx = hx;
    if (my < hy)
        my = hy;
    // With hx = 1 and a box at x = 98, mx starts as 100 and is set to 98: the centre is then 98.5
    // and the right arm ends at 99.5, still inside the area.
    if (mx + hx >= 100)
        mx = 100 - 2 * hx;
    if (my + hy >= 100)
        my = 100 - 2 * hy;
    const PGPoint c(mx + hx / 2, my + hy / 2);
    AddMarkerCircle(cr, c, hx / 2, hy / 2);
    const double ends[4][2] = {{c.x - hx, c.y}, {c.x + hx, c.y}, {c.x, c.y - hy}, {c.x, c.y + hy}};
    for (const auto& end : ends) {
        cairo_move_to(cr, c.x, c.y);
        cairo_line_to(cr, end[0], end[1]);
    }
    handles[ZEPH_HANDLE_MOVE] = TakePath(cr);

    if (rotatable) {
        PGPoint r = rotationPoint;
        // The arm is turned in pixels and converted back afterwards, so it keeps its length on the
        // screen at any angle even where the two axes scale differently. At angle 0 it points to
        // the right.
        cairo_user_to_device(cr, &r.x, &r.y);
        PGPoint arm = ZephRotatePoint(rotationAngle, PGPoint(r.x + kRotateReach, r.y), r);
        cairo_device_to_user(cr, &r.x, &r.y);
        cairo_device_to_user(cr, &arm.x, &arm.y);
        AddMarkerCircle(cr, r, hx / 2, hy / 2);
        AddMarkerCircle(cr, arm, hx / 2, hy / 2);
        cairo_move_to(cr, r.x, r.y);
        cairo_line_to(cr, arm.x, arm.y);
        handles[ZEPH_HANDLE_ROTATE] = TakePath(cr);
    }
}

void ZephFreeHandlePaths(cairo_path_t* handles[ZEPH_HANDLE_COUNT])
{
    for (int i = 0; i < ZEPH_HANDLE_COUNT; i++) {
        if (handles[i] != nullptr)
            cairo_path_destroy(handles[i]);
        // Nulling the entry makes a second call harmless and prepares the array for the next
        // build.
        handles[i] = nullptr;
    }
}

int ZephHitTestHandlePaths(cairo_t* cr, cairo_path_t* const handles[ZEPH_HANDLE_COUNT], double x, double y)
{
    cairo_device_to_user(cr, &x, &y);
    int found = ZEPH_HANDLE_NONE;
    // Stops at the first hit, so where the handles of a small box overlap, the lowest index wins.
    for (int i = 0; i < ZEPH_HANDLE_COUNT && found == ZEPH_HANDLE_NONE; i++) {
        if (handles[i] == nullptr)
            continue;
        cairo_new_path(cr);
        AppendAreas(cr, handles[i]);
        if (cairo_in_fill(cr, x, y))
            found = i;
    }
    cairo_new_path(cr);
    return found;
}

bool ZephHandlePathCentre(cairo_t* cr, const cairo_path_t* handle, int* x, int* y)
{
    *x = -1;
    *y = -1;
    if (handle == nullptr)
        return false;
    ZephBox box = ZephPathExtents(cr, handle);
    // The middle of the extents. For the rotate handle that is halfway along its line, not the
    // rotation point.
    double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
    cairo_user_to_device(cr, &cx, &cy);
    *x = static_cast<int>(cx);
    *y = static_cast<int>(cy);
    return true;
}

ZephDragRoles ZephDragRoles::ForHandle(int handle)
{
    ZephDragRoles roles;
    switch (handle) {
    case ZEPH_HANDLE_TOP_LEFT:
        roles.left = roles.top = true;
        break;
    case ZEPH_HANDLE_TOP:
        roles.top = true;
        break;
    case ZEPH_HANDLE_TOP_RIGHT:
        roles.right = roles.top = true;
        break;
    case ZEPH_HANDLE_LEFT:
        roles.left = true;
        break;
    case ZEPH_HANDLE_RIGHT:
        roles.right = true;
        break;
    case ZEPH_HANDLE_BOTTOM_LEFT:
        roles.left = roles.bottom = true;
        break;
    case ZEPH_HANDLE_BOTTOM:
        roles.bottom = true;
        break;
    case ZEPH_HANDLE_BOTTOM_RIGHT:
        roles.right = roles.bottom = true;
        break;
    case ZEPH_HANDLE_MOVE:
        roles.move = true;
        break;
    case ZEPH_HANDLE_ROTATE:
        roles.rotate = true;
        break;
    // No handle, or an unknown one, sets no role, and the drag matrix then neither scales nor
    // shifts.
    default:
        break;
    }
    return roles;
}

void ZephConstrainCornerDrag(int handle, bool cornerLocked, double* dx, double* dy)
{
    if (!cornerLocked)
        return;
    // Both sides change by the same design distance, led by the larger outward or inward wish as
    // the signs have it. For the bottom right corner (5, 2) becomes (5, 5), so a box of 40 by 20
    // grows to 45 by 25.
    switch (handle) {
    case ZEPH_HANDLE_BOTTOM_RIGHT:
    case ZEPH_HANDLE_TOP_LEFT:
        *dx = *dy = std::max(*dx, *dy);
        break;
    case ZEPH_HANDLE_TOP_RIGHT:
        // Outward is right and up here, so the signs are opposite: (5, -2) becomes (5, -5) and (2,
        // -5) becomes (5, -5). After one adjustment the second test no longer holds.
        if (*dx > -*dy)
            *dy = -*dx;
        if (*dx < -*dy)
            *dx = -*dy;
        break;
    case ZEPH_HANDLE_BOTTOM_LEFT:
        if (-*dx > *dy)
            *dy = -*dx;
        if (-*dx < *dy)
            *dx = -*dy;
        break;
    case ZEPH_HANDLE_LEFT:
    case ZEPH_HANDLE_RIGHT:
        *dy = *dx;
        break;
    case ZEPH_HANDLE_TOP:
    case ZEPH_HANDLE_BOTTOM:
        *dx = *dy;
        break;
    default:
        break;
    }
}

void ZephComputeDragMatrix(cairo_t* cr, const ZephDragStart& start, bool cornerLocked, bool snap, double dx,
                           double dy, double x, double y, const cairo_matrix_t* objectTransform,
                           cairo_matrix_t* matrix, double* angle)
{
    // The movement is converted as a distance, without the context's offset; the pointer position,
    // used for rotating, as a point.
    cairo_device_to_user_distance(cr, &dx, &dy);
    cairo_device_to_user(cr, &x, &y);
    ZephConstrainCornerDrag(start.handle, cornerLocked, &dx, &dy);
    double minX = 0, minY = 0;
    DeviceToUserDistance(cr, kMinimumPixels, &minX, &minY);

    ZephDragRoles roles = ZephDragRoles::ForHandle(start.handle);
    if (cornerLocked) {
        // An edge alone drags its neighbour along, as a corner would.
        const bool left = roles.left, right = roles.right, top = roles.top, bottom = roles.bottom;
        // A corner has two roles set and passes by unchanged. Left alone brings in top, right
        // alone brings in bottom, and the reverse.
        const bool edgeOnly = (left + right + top + bottom) == 1;
        if (edgeOnly) {
            roles.top = top || left;
            roles.left = left || top;
            roles.bottom = bottom || right;
            roles.right = right || bottom;
        }
    }

    // Scaling divides by width and height, so a drag on an edge or corner needs a box with area.
    const double x0 = start.box.x, y0 = start.box.y, w0 = start.box.width, h0 = start.box.height;
    double sx = 1, sy = 1, tx = 0, ty = 0;
    if (roles.left) {
        // The right edge stays put. With x0 = 20, w0 = 40 and dx = 10, sx is 0.75 and tx is 15:
        // the left edge goes to 30 and the right one stays at 60.
        sx = (w0 - dx) / w0;
        if (sx * w0 < minX) {
            sx = minX / w0;
            // The movement is cut to match the limited scale; with the full dx the box would be
            // pushed along instead of stopping at its least width.
            dx = w0 - minX;
        }
        tx = (1 - sx) * x0 + dx;
    }
    if (roles.top) {
        sy = (h0 - dy) / h0;
        if (sy * h0 < minY) {
            sy = minY / h0;
            dy = h0 - minY;
        }
        ty = (1 - sy) * y0 + dy;
    }
    if (roles.right) {
        // The left edge stays put: with x0 = 20, w0 = 40 and dx = 10, sx is 1.25 and tx is -5, so
        // 20 stays 20 and 60 becomes 70.
        sx = dx / w0 + 1;
        if (sx * w0 < minX)
            sx = minX / w0;
        tx = x0 - sx * x0;
    }
    if (roles.bottom) {
        sy = dy / h0 + 1;
        if (sy * h0 < minY)
            sy = minY / h0;
        ty = y0 - sy * y0;
    }
    if (roles.move) {
        tx = dx;
        ty = dy;
    }

    const bool forObject = objectTransform != nullptr;
    if (forObject) {
        // Only the shift is converted, as the scale factors have no unit: where the object's
        // transform doubles sizes, 10 design units become 5.
        cairo_matrix_t inverse = *objectTransform;
        // A transform that cannot be inverted leaves the translation in
        // design units.
        if (cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS)
            cairo_matrix_transform_distance(&inverse, &tx, &ty);
    }

    const double a = start.angle;
    const double px = start.rotationPoint.x, py = start.rotationPoint.y;
    const bool sandwich = forObject && a != 0;
    // Each cairo call puts its operation before those already in the matrix, so a point meets them
    // from the bottom up: turned by the angle around the rotation point, scaled, turned back, then
    // shifted. The scale thus acts along the design axes although the object is turned.
    cairo_matrix_init_identity(matrix);
    cairo_matrix_translate(matrix, tx, ty);
    if (sandwich) {
        cairo_matrix_translate(matrix, px, py);
        cairo_matrix_rotate(matrix, -a * PG_RADIANS_PER_DEGREE);
        cairo_matrix_translate(matrix, -px, -py);
    }
    cairo_matrix_scale(matrix, sx, sy);
    if (sandwich) {
        cairo_matrix_translate(matrix, px, py);
        cairo_matrix_rotate(matrix, a * PG_RADIANS_PER_DEGREE);
        cairo_matrix_translate(matrix, -px, -py);
    }

    *angle = a;
    // The angle is that of the pointer seen from the rotation point, not an addition to the start
    // angle. No scale or shift is set for this role.
    if (roles.rotate) {
        *angle = PGAngleBetweenPoints(PGPoint(x, y), start.rotationPoint);
        // Snaps towards zero, not to the nearest step: 37 becomes 30 and -37 becomes -30.
        if (snap)
            *angle -= std::fmod(*angle, kSnapDegrees);
    }
}
