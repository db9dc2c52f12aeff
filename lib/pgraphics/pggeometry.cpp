/*
 * Adds shapes to a cairo context's path and supplies the matrix and point arithmetic they rest on.
 * Curved shapes end as Bézier segments or as cairo arcs under a temporary matrix, and input that
 * has no drawable curve mostly becomes a straight line or nothing. Rounded rectangles are built on
 * the SVG arc, which continues from the current point, so the order of calls decides the outline.
 * Tapered dashes are cut into tapered segments, whose widths come from an interpolating lookup and
 * whose edges come from the point helpers. No state is kept between calls apart from what the
 * cairo context holds.
 */
#include "pgraphics/pggeometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Control point distance, as a fraction of the radius, that makes one cubic curve follow a quarter
// circle closely.
constexpr double kEllipseKappa = 0.5522847498;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSegmentsPerRadian = 0.6362147454811363;  // 1 / (pi/2 + 0.001)
constexpr double kBezierFactor = 2.6666666666666665;        // 8/3

// cairo's arc splits by the device radius; beyond this it computes a segment
// count so large that it never returns. Nothing so large fits cairo's fixed
// point coordinates (about 8.4 million pixels) anyway.
constexpr double kLargestArcDeviceRadius = 1e12;
// More than two full turns only repeat themselves; cairo draws up to 65,536
// turns, which takes seconds to stroke.
constexpr double kLargestArcSpan = 2 * kTwoPi;

// Bounds the dash loop, because very short dashes on a long line would otherwise add an enormous
// number of outlines.
constexpr int kMaxTaperedDashes = 10000;

bool IsFinite(double v)
{
    return std::isfinite(v);
}

// One cubic segment of the unit-circle arc from ta to tb around uc, mapped
// back onto the ellipse by b.
void AddSvgArcSegment(cairo_t* cr, double ucx, double ucy, double ta, double tb, const double b[4])
{
    // The factor t equals 4/3 * tan(a quarter of the segment's angle); a 90 degree segment gives
    // about 0.5523. An empty segment would divide by zero, but the caller's count is 0 for an arc
    // of zero length.
    double h = (tb - ta) * 0.5;
    double sh = std::sin(h * 0.5);
    double t = kBezierFactor * sh * sh / std::sin(h);
    double p1x = ucx + std::cos(ta) - t * std::sin(ta);
    double p1y = ucy + std::sin(ta) + t * std::cos(ta);
    double p3x = ucx + std::cos(tb);
    double p3y = ucy + std::sin(tb);
    double p2x = p3x + t * std::sin(tb);
    double p2y = p3y - t * std::cos(tb);
    // Only the control points and the end are passed on: the curve starts at the current point, so
    // segments have to be added in order.
    cairo_curve_to(cr, b[0] * p1x + b[1] * p1y, b[2] * p1x + b[3] * p1y, b[0] * p2x + b[1] * p2y,
                   b[2] * p2x + b[3] * p2y, b[0] * p3x + b[1] * p3y, b[2] * p3x + b[3] * p3y);
}

// Where the lookup's segment lies: lower index, and the position where the
// search for the upper index starts (count when x lies beyond every key).
void FindKeySegment(const PArrayFloat64& keys, uint32_t count, double x, uint32_t* lower, uint32_t* next)
{
    // A key equal to x is stepped over. With keys 0, 50, 100, x = 50 gives lower 1 and next 2,
    // while x = 100 gives lower 0 and next 3, which callers must treat as past the end.
    uint32_t i = 1;
    while (i < count && !(x < keys[i]))
        i++;
    *lower = i < count ? i - 1 : 0;
    *next = i;
}

}  // namespace

bool PGMatrixIsUsable(const cairo_matrix_t* m)
{
    if (!IsFinite(m->xx) || !IsFinite(m->yx) || !IsFinite(m->xy) || !IsFinite(m->yy) || !IsFinite(m->x0) ||
        !IsFinite(m->y0))
        return false;
    double det = m->xx * m->yy - m->yx * m->xy;
    // cairo inverts by dividing by the determinant; an inverse that
    // overflows is as unusable as none.
    return det != 0.0 && IsFinite(det) && IsFinite(1.0 / det) && IsFinite(m->yy / det) && IsFinite(m->xx / det) &&
           IsFinite(m->xy / det) && IsFinite(m->yx / det);
}

bool PGTransformIsUsable(cairo_t* cr, const cairo_matrix_t* m)
{
    if (!PGMatrixIsUsable(m))
        return false;
    // Two matrices can be usable alone and not together: scales of 1e-100 each combine to 1e-200,
    // whose determinant underflows to 0. The product is formed in the order cairo_transform uses.
    cairo_matrix_t ctm, product;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_multiply(&product, m, &ctm);
    return PGMatrixIsUsable(&product);
}

void PGAddEllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry)
{
    // Four quarter curves run from the rightmost point towards larger y first, which is clockwise
    // when y points down.
    double kx = kEllipseKappa * rx, ky = kEllipseKappa * ry;
    cairo_move_to(cr, cx + rx, cy);
    cairo_curve_to(cr, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    cairo_curve_to(cr, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    cairo_curve_to(cr, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    cairo_curve_to(cr, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    cairo_close_path(cr);
}

void PGAddSvgArcPath(cairo_t* cr, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, double x2,
                     double y2)
{
    double x1 = 0.0, y1 = 0.0;
    // The arc's start is the current point, so the caller must have begun the path. Equal end
    // points add nothing, because they don't define an ellipse.
    cairo_get_current_point(cr, &x1, &y1);
    if (!IsFinite(x2) || !IsFinite(y2) || (x1 == x2 && y1 == y2))
        return;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    if (!(rx > 0.0) || !(ry > 0.0) || !IsFinite(rx) || !IsFinite(ry) || !IsFinite(rotationDegrees)) {
        cairo_line_to(cr, x2, y2);
        return;
    }
    double phi = rotationDegrees * PG_RADIANS_PER_DEGREE;
    double s = std::sin(phi), c = std::cos(phi);

    double dx = (x1 - x2) * 0.5, dy = (y1 - y2) * 0.5;
    double x1p = c * dx + s * dy;
    double y1p = -s * dx + c * dy;
    // A value above 1 means the radii are too short to reach both ends. They grow by its root
    // until the chord is a diameter: a chord of 10 with both radii 2 gives 6.25, so they grow 2.5
    // times to 5.
    double l = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    if (l > 1.0) {
        double grow = std::sqrt(l);
        rx *= grow;
        ry *= grow;
    }

    // Turns and scales the plane so that the ellipse becomes a unit circle, where finding the
    // centre needs only the two end points.
    double a00 = c / rx, a01 = s / rx, a10 = -s / ry, a11 = c / ry;
    double u0x = a00 * x1 + a01 * y1, u0y = a10 * x1 + a11 * y1;
    double u1x = a00 * x2 + a01 * y2, u1y = a10 * x2 + a11 * y2;
    double d = (u1x - u0x) * (u1x - u0x) + (u1y - u0y) * (u1y - u0y);
    // The centre lies on the chord's perpendicular bisector, at the root of this value times the
    // chord length. Rounding can take it just below 0 when the chord is a diameter, hence the
    // clamp before the root.
    double f = 1.0 / d - 0.25;
    if (f < 0.0)
        f = 0.0;
    f = std::sqrt(f);
    // Two circles pass through both points. From (1,0) to (0,1) with sweep, the small arc takes
    // centre (0,0) and turns 90 degrees; the large one takes (1,1) and turns 270.
    if (sweep == largeArc)
        f = -f;
    double ucx = (u0x + u1x) * 0.5 - f * (u1y - u0y);
    double ucy = (u0y + u1y) * 0.5 + f * (u1x - u0x);

    double t0 = std::atan2(u0y - ucy, u0x - ucx);
    double t1 = std::atan2(u1y - ucy, u1x - ucx);
    double arc = t1 - t0;
    if (!IsFinite(arc)) {
        // Radii at the edge of the double range leave no centre to draw
        // around; the chord is the nearest shape.
        cairo_line_to(cr, x2, y2);
        return;
    }
    // atan2 jumps at 180 degrees, so the difference may run the wrong way round. From 170 to -170
    // degrees it is -340, which sweep turns into 20.
    if (arc < 0.0 && sweep)
        arc += kTwoPi;
    else if (arc > 0.0 && !sweep)
        arc -= kTwoPi;

    // The inverse of the mapping above: scale by the radii, then rotate.
    double b[4] = {c * rx, -s * ry, s * rx, c * ry};
    // The slight excess over pi/2 in the constant keeps a quarter turn at one segment despite
    // rounding; 270 degrees gives three.
    int n = static_cast<int>(std::ceil(std::fabs(arc * kSegmentsPerRadian)));
    for (int i = 0; i < n; i++)
        AddSvgArcSegment(cr, ucx, ucy, t0 + i * arc / n, t0 + (i + 1) * arc / n, b);
}

void PGAddEllipticalArcPath(cairo_t* cr, double cx, double cy, double rx, double ry, double angle1, double angle2,
                            bool negative)
{
    if (!IsFinite(cx) || !IsFinite(cy) || !IsFinite(angle1) || !IsFinite(angle2))
        return;
    if (!(rx > 0.0) || !(ry > 0.0) || !IsFinite(rx) || !IsFinite(ry)) {
        cairo_line_to(cr, cx, cy);
        return;
    }
    cairo_matrix_t m;
    double radius;
    // Draws a circle of the smaller radius, stretched along the longer axis with the centre held
    // fixed. For cx 100, rx 20, ry 10, k is 2 and the offset -100, so x = 110 lands on 120.
    if (rx >= ry) {
        double k = rx / ry;
        cairo_matrix_init(&m, k, 0.0, 0.0, 1.0, cx - k * cx, 0.0);
        radius = ry;
    } else {
        double k = ry / rx;
        cairo_matrix_init(&m, 1.0, 0.0, 0.0, k, 0.0, cy - k * cy);
        radius = rx;
    }
    // Stays 0 when the matrix is unusable, so the test below falls back to a line. Its negated
    // comparisons also catch NaN.
    double largest = 0.0;
    if (PGTransformIsUsable(cr, &m)) {
        cairo_matrix_t ctm, product;
        cairo_get_matrix(cr, &ctm);
        cairo_matrix_multiply(&product, &m, &ctm);
        PGMatrixScaleFactors(&product, &largest, nullptr);
    }
    if (!(largest > 0.0) || !(radius * largest <= kLargestArcDeviceRadius)) {
        cairo_line_to(cr, cx, cy);
        return;
    }
    double span = angle2 - angle1;
    // Keeps the end angle and direction but drops surplus turns: 1890 degrees becomes 450, one
    // full turn plus the remaining 90.
    if (std::fabs(span) > kLargestArcSpan)
        angle2 = angle1 + std::copysign(std::fmod(std::fabs(span), kTwoPi) + kTwoPi, span);

    cairo_save(cr);
    cairo_transform(cr, &m);
    if (negative)
        cairo_arc_negative(cr, cx, cy, radius, angle1, angle2);
    else
        cairo_arc(cr, cx, cy, radius, angle1, angle2);
    // The path isn't part of cairo's saved state and its points are already transformed, so the
    // ellipse stays while a later stroke gets an undistorted pen.
    cairo_restore(cr);
}

void PGAddRoundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry, bool reverse,
                        int corners)
{
    rx = std::min(rx, w * 0.5);
    ry = std::min(ry, h * 0.5);
    double right = x + w, bottom = y + h;

    // Only when neither radius is positive is the plain rectangle used. With one positive and the
    // other zero, the arc call below draws straight lines across the corners.
    if (!(rx > 0.0) && !(ry > 0.0)) {
        cairo_move_to(cr, x, y);
        if (reverse) {
            cairo_line_to(cr, x, bottom);
            cairo_line_to(cr, right, bottom);
            cairo_line_to(cr, right, y);
        } else {
            cairo_line_to(cr, right, y);
            cairo_line_to(cr, right, bottom);
            cairo_line_to(cr, x, bottom);
        }
        cairo_close_path(cr);
        return;
    }

    bool sweep = !reverse;
    // A rounded corner: a line to where its arc starts, then the arc.
    auto corner = [&](int flag, double cornerX, double cornerY, double lineX, double lineY, double arcX,
                      double arcY) {
        if (corners & flag) {
            cairo_line_to(cr, lineX, lineY);
            PGAddSvgArcPath(cr, rx, ry, 0.0, false, sweep, arcX, arcY);
        } else {
            cairo_line_to(cr, cornerX, cornerY);
        }
    };
    if (!reverse) {
        // The outline starts where the top-left arc will end, because that corner is added last.
        // Starting at the square corner would leave a spike there.
        if (corners & PGCORNER_TOP_LEFT)
            cairo_move_to(cr, x + rx, y);
        else
            cairo_move_to(cr, x, y);
        corner(PGCORNER_TOP_RIGHT, right, y, right - rx, y, right, y + ry);
        corner(PGCORNER_BOTTOM_RIGHT, right, bottom, right, bottom - ry, right - rx, bottom);
        corner(PGCORNER_BOTTOM_LEFT, x, bottom, x + rx, bottom, x, bottom - ry);
        corner(PGCORNER_TOP_LEFT, x, y, x, y + ry, x + rx, y);
    } else {
        if (corners & PGCORNER_TOP_LEFT)
            cairo_move_to(cr, x, y + ry);
        else
            cairo_move_to(cr, x, y);
        corner(PGCORNER_BOTTOM_LEFT, x, bottom, x, bottom - ry, x + rx, bottom);
        corner(PGCORNER_BOTTOM_RIGHT, right, bottom, right - rx, bottom, right, bottom - ry);
        corner(PGCORNER_TOP_RIGHT, right, y, right, y + ry, right - rx, y);
        corner(PGCORNER_TOP_LEFT, x, y, x + rx, y, x, y + ry);
    }
    cairo_close_path(cr);
}

void PGAddUniformRoundRectPath(cairo_t* cr, double x, double y, double w, double h, double r, bool reverse,
                               int corners)
{
    r = std::min(r, w * 0.5);
    r = std::min(r, h * 0.5);
    if (r <= 0.0) {
        PGAddRoundRectPath(cr, x, y, w, h, 0.0, 0.0, reverse, corners);
        return;
    }
    // Works in device pixels so that corners stay circular under unequal scaling. With scales 2
    // and 1, a radius of 10 becomes 20 and 10, averaged to 15. The conversions must precede the
    // identity matrix.
    cairo_save(cr);
    cairo_user_to_device(cr, &x, &y);
    cairo_user_to_device_distance(cr, &w, &h);
    double rdx = r, rdy = r;
    cairo_user_to_device_distance(cr, &rdx, &rdy);
    double rd = (rdx + rdy) * 0.5;
    rd = std::min(rd, w * 0.5);
    rd = std::min(rd, h * 0.5);
    cairo_identity_matrix(cr);
    PGAddRoundRectPath(cr, x, y, w, h, rd, rd, reverse, corners);
    cairo_restore(cr);
}

void PGTransformPath(cairo_path_t* path, const cairo_matrix_t* m)
{
    if (path == nullptr || path->data == nullptr)
        return;
    // The length counts the header as well as its points, so points start at index 1 and the step
    // reaches the next header. A close element has no points to move.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        cairo_path_data_t* data = &path->data[i];
        int points = 0;
        switch (data->header.type) {
        case CAIRO_PATH_MOVE_TO:
        case CAIRO_PATH_LINE_TO:
            points = 1;
            break;
        case CAIRO_PATH_CURVE_TO:
            points = 3;
            break;
        default:
            break;
        }
        for (int p = 1; p <= points && p < data->header.length; p++)
            cairo_matrix_transform_point(m, &data[p].point.x, &data[p].point.y);
        if (data->header.length <= 0)
            break;  // a damaged path would never advance
    }
}

void PGMatrixScaleFactors(const cairo_matrix_t* m, double* largest, double* smallest)
{
    // p and q are the squared lengths of the transformed axes and k their dot product; the results
    // are the matrix's singular values. Scales 3 and 2 give g = 6.5 and r = 2.5, hence 3 and 2.
    double p = m->xx * m->xx + m->yx * m->yx;
    double q = m->xy * m->xy + m->yy * m->yy;
    double g = (p + q) * 0.5, e = (p - q) * 0.5;
    double k = m->xx * m->xy + m->yx * m->yy;
    double r = std::sqrt(e * e + k * k);
    if (largest != nullptr)
        *largest = std::sqrt(g + r);
    if (smallest != nullptr) {
        // Rounding can take g - r a hair below 0 for a (nearly) singular
        // matrix; its root would be NaN.
        double v = g - r;
        *smallest = v > 0.0 ? std::sqrt(v) : 0.0;
    }
}

double PGUserToDeviceScale(cairo_t* cr, double length)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double largest = 0.0, smallest = 0.0;
    PGMatrixScaleFactors(&m, &largest, &smallest);
    // Averages the two extremes: under scales 3 and 2, a length of 10 becomes 25.
    return length * (largest + smallest) * 0.5;
}

double PGLinearLookup(const PArrayFloat64& values, const PArrayFloat64& keys, double x)
{
    uint32_t count = values.GetCount();
    if (count == 0)
        return 0.0;
    if (count == 1)
        return values[0];
    // With two values the keys are ignored and x is read as a percentage: values 2 and 6 at x = 25
    // give 3.
    if (count == 2)
        return values[0] + (values[1] - values[0]) * x * 0.01;
    count = std::min(count, keys.GetCount());
    if (count < 2)
        return values[0];
    uint32_t lo = 0, next = 0;
    FindKeySegment(keys, count, x, &lo, &next);
    uint32_t hi = count - 1;
    if (next >= count) {
        lo = count - 2;  // at or past the last key: the last segment
    } else {
        for (uint32_t i = next; i < count; i++) {
            if (x <= keys[i]) {
                hi = i;
                break;
            }
        }
    }
    // Equal neighbouring keys would divide by zero. Otherwise the line through both points is
    // used, also beyond the first and last key, so results there are extrapolated.
    double span = keys[hi] - keys[lo];
    if (span == 0.0)
        return values[lo];
    return values[lo] + (x - keys[lo]) / span * (values[hi] - values[lo]);
}

PArrayFloat64 PGTaperedWidthKeys(uint32_t count)
{
    PArrayFloat64 keys;
    keys.Add(0.0);
    // Five widths give keys 0, 25, 50, 75, 100. The last is added as a literal, so summing errors
    // can't move it, and fewer than two widths still yield two keys.
    double step = 100.0 / (count > 1 ? count - 1 : 1);
    double key = 0.0;
    for (uint32_t i = 2; i < count; i++) {
        key += step;
        keys.Add(key);
    }
    keys.Add(100.0);
    return keys;
}

void PGAddTaperedSegmentPath(cairo_t* cr, const PGPoint& start, const PGPoint& end, double fromPercent,
                             double toPercent, const PArrayFloat64& widths)
{
    double a = std::clamp(fromPercent, 0.0, 100.0);
    double b = std::clamp(toPercent, 0.0, 100.0);
    uint32_t n = widths.GetCount();
    if (n == 0 || a == b || std::isnan(a) || std::isnan(b))
        return;
    PGPoint pa, pb;
    PGPointAtPercent(&pa, start, end, a);
    PGPointAtPercent(&pb, start, end, b);

    PArrayFloat64 keys = PGTaperedWidthKeys(n);
    uint32_t keyCount = keys.GetCount();

    // Finds the keys enclosing the piece, so that its edges bend wherever the width profile does.
    // With keys 0, 50, 100 and a piece from 25 to 75, three vertices per side lie at fractions 0,
    // 0.5 and 1.
    uint32_t lo = 0, next = 0;
    FindKeySegment(keys, keyCount, a, &lo, &next);
    uint32_t hi = keyCount - 1;
    for (uint32_t i = next; i < keyCount; i++) {
        if (keys[i] >= b) {
            hi = i;
            break;
        }
    }
    int m = static_cast<int>(hi) - static_cast<int>(lo) + 1;
    if (m < 2)
        m = 2;

    auto fraction = [&](int j) {
        double v;
        if (j == 0)
            v = 0.0;
        else if (j == m - 1)
            v = 1.0;
        else
            v = ((lo + j) * 100.0 / (keyCount - 1) - a) / (b - a);
        return v == 0.0 ? 0.001 : v;  // the first offset needs a direction
    };
    auto vertex = [&](int j, int side) {
        double t = fraction(j);
        PGPoint e(pa.x + t * (pb.x - pa.x), pa.y + t * (pb.y - pa.y));
        double half = PGLinearLookup(widths, keys, a + t * (b - a)) * 0.5;
        PGPoint v;
        PGOffsetPoint(&v, pa, e, half, side);
        return v;
    };
    // One edge runs forwards and the other backwards, so closing the path gives a single outline
    // without crossing itself at the ends.
    for (int j = 0; j < m; j++) {
        PGPoint v = vertex(j, 1);
        if (j == 0)
            cairo_move_to(cr, v.x, v.y);
        else
            cairo_line_to(cr, v.x, v.y);
    }
    for (int j = m - 1; j >= 0; j--) {
        PGPoint v = vertex(j, 0);
        cairo_line_to(cr, v.x, v.y);
    }
    cairo_close_path(cr);
}

void PGAddTaperedDashPath(cairo_t* cr, const PGPoint& start, const PGPoint& end, const PArrayFloat64& widths,
                          const PArrayFloat64& dashes, const PArrayFloat64& gaps)
{
    double length = PGPointDistance(start, end);
    if (!(length > 0.0) || !IsFinite(length))
        return;
    uint32_t k = std::min(dashes.GetCount(), gaps.GetCount());
    if (k == 0) {
        PGAddTaperedSegmentPath(cr, start, end, 0.0, 100.0, widths);
        return;
    }
    double position = 0.0;
    uint32_t i = 0;
    for (int added = 0; position < 100.0 && added < kMaxTaperedDashes; added++) {
        // Lengths become percentages of the line: on a line of 200, a dash of 20 and gap of 10
        // cover 0 to 10, and the next dash starts at 15. A dash past 100 is clamped by the segment
        // function.
        double dashEnd = position + dashes[i] / length * 100.0;
        if (dashEnd > position)
            PGAddTaperedSegmentPath(cr, start, end, position, dashEnd, widths);
        double nextPosition = dashEnd + gaps[i] / length * 100.0;
        if (!(nextPosition > position))
            break;  // negative, zero or non-finite lengths would never finish
        position = nextPosition;
        if (++i == k)
            i = 0;
    }
}

void PGRotatePoint(PGPoint* out, double degrees, const PGPoint& point, const PGPoint& centre)
{
    double angle = degrees * 0.0174532925;
    double c = std::cos(angle), s = std::sin(angle);
    // The differences are taken before out is written, so out may be the same object as point or
    // centre.
    double dx = point.x - centre.x, dy = point.y - centre.y;
    out->x = centre.x + c * dx - s * dy;
    out->y = centre.y + s * dx + c * dy;
}

double PGAngleBetweenPoints(const PGPoint& p1, const PGPoint& p2)
{
    double a = p1.y, b = p2.y;
    // Avoids dividing by zero and sends horizontal lines to the second branch. Seen with y down, a
    // p2 to the left of p1 gives about 0, above 90, to the right about 180 and below 270;
    // coincident points give 90.
    if (b == a)
        b = a - 0.00001;
    double k = std::atan((p2.x - p1.x) / (b - a)) * 57.29577951308232;
    double angle = a <= b ? -(k + 90.0) : -(k - 90.0);
    if (angle < 0.0)
        angle += 360.0;
    return angle;
}

double PGPointDistance(const PGPoint& p1, const PGPoint& p2)
{
    double dx = p2.x - p1.x, dy = p2.y - p1.y;
    return std::sqrt(dx * dx + dy * dy);
}

void PGPointAtPercent(PGPoint* out, const PGPoint& p1, const PGPoint& p2, double percent)
{
    double t = percent * 0.01;
    out->x = p1.x + t * (p2.x - p1.x);
    out->y = p1.y + t * (p2.y - p1.y);
}

void PGOffsetPoint(PGPoint* out, const PGPoint& p1, const PGPoint& p2, double distance, int side)
{
    // Shifts p2 sideways by distance, by turning the line about p1 and lengthening it to the
    // hypotenuse. From (0,0) to (10,0) with distance 5, side 1 gives (10,-5) and any other side
    // (10,5).
    double dx = p2.x - p1.x, dy = p2.y - p1.y;
    double a = std::sqrt(dx * dx + dy * dy);
    if (a == 0.0)
        a = 1e-8;
    // Rounding can put |dy| a hair above a.
    double angle = std::asin(std::clamp(dy / a, -1.0, 1.0));
    // asin covers only directions with x not decreasing, so lines running left are mirrored.
    if (p1.x > p2.x)
        angle = 3.14159265 - angle;
    double turn = std::atan(distance / a);
    angle += side == 1 ? -turn : turn;
    double radius = std::sqrt(a * a + distance * distance);
    out->x = p1.x + radius * std::cos(angle);
    out->y = p1.y + radius * std::sin(angle);
}

void PGStrokeMarchingAnts(cairo_t* cr, const PGColor& colorA, const PGColor& colorB, uint32_t periodMs,
                          uint64_t nowMs)
{
    cairo_save(cr);
    // Measures one device pixel in user units and scales it back, giving a line about one pixel
    // wide. This needs the caller's matrix, so it comes before the identity matrix.
    double ux = 1.0, uy = 1.0;
    cairo_device_to_user_distance(cr, &ux, &uy);
    double width = PGUserToDeviceScale(cr, (std::fabs(ux) + std::fabs(uy)) * 0.5);
    cairo_identity_matrix(cr);
    static const double kDashes[2] = {10.0, 10.0};
    uint64_t steps = periodMs != 0 ? nowMs / periodMs : 0;
    // Moves the pattern two pixels per period and wraps at its 20 pixel length: period 100 at time
    // 1250 is 12 steps, offset 4. A zero period stands still.
    double offset = std::fmod(static_cast<double>(steps) * 2.0, 20.0);
    cairo_set_line_width(cr, width);
    cairo_set_dash(cr, kDashes, 2, offset);
    colorA.SetCairoSource(cr);
    cairo_stroke_preserve(cr);
    // Half a pattern further on, the second colour fills the first one's gaps. The first stroke
    // must preserve the path for this one, which then consumes it.
    cairo_set_dash(cr, kDashes, 2, 10.0 + offset);
    colorB.SetCairoSource(cr);
    cairo_stroke(cr);
    cairo_restore(cr);
}
