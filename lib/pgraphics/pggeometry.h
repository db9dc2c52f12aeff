#pragma once
// Path builders and geometry shared by every drawing client: shapes cairo
// lacks, path transformation, the device-scale measure behind uniform pen
// widths, point arithmetic for gauges and the editor, a piecewise-linear
// lookup and the editor's moving selection outline.
//
// Coordinates are doubles, angles radians unless a name says degrees, y grows
// downwards (positive angles turn clockwise on screen). Path builders append
// to the current path and leave the context's state as they found it.
// Dashboards from downloaded skin sets feed file values into these helpers,
// so no argument, however hostile, leaves the context in cairo's error state
// (which would blank every later drawing) or makes cairo loop for ever.

#include <cairo.h>

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/ptime.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgpoint.h"

// Angles stored in degrees (files, rows) become radians for cairo by this.
constexpr double PG_RADIANS_PER_DEGREE = 0.017453292519943295;

// Corner flags of the rounded rectangles.
enum : int {
    PGCORNER_TOP_LEFT = 1,
    PGCORNER_TOP_RIGHT = 2,
    PGCORNER_BOTTOM_LEFT = 4,
    PGCORNER_BOTTOM_RIGHT = 8,
    PGCORNER_ALL = 15,
};

// A closed ellipse of four cubic quarters, starting and ending at
// (cx + rx, cy).
void PGAddEllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry);

// The SVG elliptical arc from the current point to (x, y), as at most four
// cubic segments per turn. As in SVG, an arc to its own start point adds
// nothing and a zero radius gives a straight line (so do non-finite radii
// or rotation); radii too small for the chord are scaled up.
void PGAddSvgArcPath(cairo_t* cr, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep,
                     double x, double y);

// cairo's circular arc (or negative arc) of the smaller radius, stretched
// along the other axis about the centre; angles are taken on the circle
// before stretching. A zero, negative or non-finite radius adds a line to
// the centre; a non-finite centre or angle adds nothing.
void PGAddEllipticalArcPath(cairo_t* cr, double cx, double cy, double rx, double ry, double angle1, double angle2,
                            bool negative);

// A closed rectangle whose corners named in corners (PGCORNER_*) are quarter
// arcs of radii (rx, ry), each cut to half the side. Clockwise on screen
// from the top edge, or counter-clockwise from the left edge when reversed.
void PGAddRoundRectPath(cairo_t* cr, double x, double y, double w, double h, double rx, double ry, bool reverse,
                        int corners);

// The same with one radius whose corners stay round in device space however
// the user space is stretched; the rectangle is laid out axis-aligned in
// device space.
void PGAddUniformRoundRectPath(cairo_t* cr, double x, double y, double w, double h, double r, bool reverse,
                               int corners);

// Transforms every point of a path in place (move, line, curve).
void PGTransformPath(cairo_path_t* path, const cairo_matrix_t* m);

// length x the mean of the largest and smallest stretch of cr's matrix.
double PGUserToDeviceScale(cairo_t* cr, double length);

// The singular values of the matrix's linear part; either output may be
// null.
void PGMatrixScaleFactors(const cairo_matrix_t* m, double* largest, double* smallest);

// One value: that value. Two: interpolated by x in percent (keys unused).
// More: piecewise linear over ascending keys; x beyond the keys continues
// the first or last segment.
double PGLinearLookup(const PArrayFloat64& values, const PArrayFloat64& keys, double x);

// The percentages at which a width profile of count widths applies: 0,
// 100/(count - 1), ... (each the previous plus the step), the last exactly
// 100; 0 and 100 for one or two widths.
PArrayFloat64 PGTaperedWidthKeys(uint32_t count);

// The closed outline of the stretch of the line start-end between the two
// percentages, whose width follows the profile (widths evenly spaced over
// 0-100 %). A stretch of no length adds nothing.
void PGAddTaperedSegmentPath(cairo_t* cr, const PGPoint& start, const PGPoint& end, double fromPercent,
                             double toPercent, const PArrayFloat64& widths);

// The tapered line cut into dashes and gaps (lengths in the line's units).
// Ends when a dash and gap make no progress, and after 10,000 dashes; a line
// of no length adds nothing.
void PGAddTaperedDashPath(cairo_t* cr, const PGPoint& start, const PGPoint& end, const PArrayFloat64& widths,
                          const PArrayFloat64& dashes, const PArrayFloat64& gaps);

// The point turned about the centre by degrees (clockwise on screen).
void PGRotatePoint(PGPoint* out, double degrees, const PGPoint& point, const PGPoint& centre);
// The direction from p2 to p1 in degrees, 0-360. Equal y values are taken
// 0.00001 apart, so a horizontal direction is never exactly 0 or 180.
double PGAngleBetweenPoints(const PGPoint& p1, const PGPoint& p2);
double PGPointDistance(const PGPoint& p1, const PGPoint& p2);
// p1 + percent % of the way to p2.
void PGPointAtPercent(PGPoint* out, const PGPoint& p1, const PGPoint& p2, double percent);
// p2 moved by distance at right angles to p1 -> p2: side 1 to the left of
// the direction of travel on screen, side 0 to the right.
void PGOffsetPoint(PGPoint* out, const PGPoint& p1, const PGPoint& p2, double distance, int side);

// Strokes the current path twice, one device pixel wide, as 10-pixel dashes
// of the two colours that advance 2 pixels every period; a period of 0
// stands still. The path is consumed.
void PGStrokeMarchingAnts(cairo_t* cr, const PGColor& colorA, const PGColor& colorB, uint32_t periodMs,
                          uint64_t nowMs = PTimeGetLocalMs());

// True when cairo accepts the matrix (finite, invertible).
bool PGMatrixIsUsable(const cairo_matrix_t* m);
// True when cairo_transform (cr, m) would leave cr usable.
bool PGTransformIsUsable(cairo_t* cr, const cairo_matrix_t* m);
