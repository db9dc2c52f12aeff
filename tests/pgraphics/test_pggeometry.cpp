/*
 * Draws with the path helpers on small cairo canvases, then compares the outcome with coordinates
 * worked out by hand. PathOf reads the context's current path back in device pixels as a list of
 * elements, and CountOf, LastPoint and ExpectNear query that list. Where the path alone does not
 * settle the matter, a test fills or strokes and reads pixels or column coverage from the canvas
 * instead. The point, matrix and lookup helpers are checked on their results directly. Several
 * tests reuse one context, so they clear the path between steps; otherwise elements of an earlier
 * shape would be counted again.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <vector>

#include "canvas.h"
#include "pgraphics/pggeometry.h"

namespace {

using pgtest::Canvas;

// The length of points depends on the type: one for a move or a line, three for a curve (two
// control points, then the end), none for a close. An index into points is therefore valid only
// once the type is known.
struct Element {
    cairo_path_data_type_t type;
    std::vector<PGPoint> points;
};

// The current path in device coordinates, element by element.
std::vector<Element> PathOf(cairo_t* cr)
{
    // cairo_copy_path converts to user space through the current matrix, so an identity matrix
    // makes it hand out device coordinates. The save and restore put the caller's matrix back; the
    // path is not part of the saved state and stays as it was.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_restore(cr);
    std::vector<Element> out;
    // header.length counts the header itself as well as the points: 2 for a move or a line, 4 for
    // a curve, 1 for a close. Stepping by it lands on the next header, and the points lie at
    // offsets 1 to length - 1.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        Element e;
        e.type = path->data[i].header.type;
        for (int p = 1; p < path->data[i].header.length; p++)
            e.points.push_back(PGPoint(path->data[i + p].point.x, path->data[i + p].point.y));
        out.push_back(e);
    }
    // The copy belongs to the caller, so it is released here after its points have been copied
    // out.
    cairo_path_destroy(path);
    return out;
}

// Adds the result of each comparison as 0 or 1. For outlines built from closed pieces, counting
// CAIRO_PATH_CLOSE_PATH gives the number of pieces.
int CountOf(const std::vector<Element>& path, cairo_path_data_type_t type)
{
    int n = 0;
    for (const Element& e : path)
        n += e.type == type;
    return n;
}

// Walks backwards and skips elements without points, such as a close. After a close, cairo itself
// records a move back to the start of the subpath, so for a closed shape this returns that start.
// A path with no points gives a default PGPoint.
PGPoint LastPoint(const std::vector<Element>& path)
{
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (!it->points.empty())
            return it->points.back();
    return PGPoint();
}

// cairo keeps paths in 24.8 fixed point.
constexpr double kPathTolerance = 1.0 / 256;

// The default tolerance allows one step of cairo's fixed point, for values that went through a
// path. Results computed purely in doubles can be held to a tighter limit, such as the 1e-6 used
// for rotated and offset points.
void ExpectNear(const PGPoint& actual, double x, double y, double tolerance = kPathTolerance)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

PArrayFloat64 Values(std::initializer_list<double> values)
{
    PArrayFloat64 out;
    for (double v : values)
        out.Add(v);
    return out;
}

// With centre (5, 5) and radius 1 the path starts at the rightmost point (6, 5) and goes first to
// (5, 6). As y grows downwards, that is clockwise on screen.
TEST(PGGeometry, EllipseIsFourQuartersBackToItsStart)
{
    Canvas canvas(20, 20);
    PGAddEllipsePath(canvas.cr(), 5, 5, 1, 1);
    std::vector<Element> path = PathOf(canvas.cr());
    // One move, four curves and a close make six elements. The check is a lower bound because
    // cairo adds a move after a close, and it is an ASSERT because the lines below index up to
    // path[5].
    ASSERT_GE(path.size(), 6u);
    EXPECT_EQ(path[0].type, CAIRO_PATH_MOVE_TO);
    ExpectNear(path[0].points[0], 6, 5);
    const double ends[4][2] = {{5, 6}, {4, 5}, {5, 4}, {6, 5}};
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(path[1 + i].type, CAIRO_PATH_CURVE_TO);
        ExpectNear(path[1 + i].points[2], ends[i][0], ends[i][1]);
    }
    // A quarter circle drawn as one Bezier curve has its first control point 4/3 * (sqrt(2) - 1) =
    // 0.5523 radii along the tangent. At the rightmost point the tangent is vertical, so only y
    // changes.
    ExpectNear(path[1].points[0], 6, 5 + 0.5522847498);
    EXPECT_EQ(path[5].type, CAIRO_PATH_CLOSE_PATH);
}

// The arc is split into one curve per quarter turn, so the curve count tells how far it sweeps: 2
// for a half, 1 for a quarter, 3 for three quarters. The two half circles differ only in the sweep
// flag and bulge to opposite sides of the chord. Radii of 1 cannot span a chord of 10, so they
// grow to 5 and give the same arc as the first case.
TEST(PGGeometry, SvgArcSegmentsEndsAndDirection)
{
    struct {
        const char* name;
        double x1, y1, rx, ry;
        bool large, sweep;
        double x2, y2;
        int curves;
        double midX, midY;  // end of the first segment, when it is the midpoint
    } cases[] = {
        {"half circle", 0, 0, 5, 5, false, true, 10, 0, 2, 5, -5},
        {"half circle other way", 0, 0, 5, 5, false, false, 10, 0, 2, 5, 5},
        {"radii too small are scaled up", 0, 0, 1, 1, false, true, 10, 0, 2, 5, -5},
        {"quarter", 5, 0, 5, 5, false, true, 0, 5, 1, NAN, NAN},
        {"three quarters", 5, 0, 5, 5, true, false, 0, 5, 3, NAN, NAN},
        {"ellipse half", 0, 0, 10, 4, false, true, 20, 0, 2, 10, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(10, 10);
        cairo_move_to(canvas.cr(), c.x1, c.y1);
        PGAddSvgArcPath(canvas.cr(), c.rx, c.ry, 0, c.large, c.sweep, c.x2, c.y2);
        std::vector<Element> path = PathOf(canvas.cr());
        EXPECT_EQ(CountOf(path, CAIRO_PATH_CURVE_TO), c.curves);
        ExpectNear(LastPoint(path), c.x2, c.y2);
        // NAN in the table marks the arcs of one or three curves, where no curve ends at the
        // midpoint of the arc.
        if (!std::isnan(c.midX))
            ExpectNear(path[1].points[2], c.midX, c.midY);
    }

    // A rotated x axis: the half ellipse around a tilted chord bulges along
    // the rotated minor axis.
    Canvas rotated(10, 10);
    // Turned by 90 degrees, the radius of 10 lies along y and the radius of 4 along x. The chord
    // from (0, 0) to (0, 20) is then the full long axis with its centre at (0, 10), and the first
    // quarter ends 4 to the right of it.
    cairo_move_to(rotated.cr(), 0, 0);
    PGAddSvgArcPath(rotated.cr(), 10, 4, 90, false, true, 0, 20);
    std::vector<Element> path = PathOf(rotated.cr());
    ExpectNear(path[1].points[2], 4, 10);
    ExpectNear(LastPoint(path), 0, 20);
}

// The three calls build on one path, each starting where the previous one ended, so the element
// counts include what is already there.
TEST(PGGeometry, SvgArcDegenerateCases)
{
    Canvas canvas(10, 10);
    cairo_t* cr = canvas.cr();
    cairo_move_to(cr, 3, 4);
    PGAddSvgArcPath(cr, 5, 5, 0, false, true, 3, 4);  // to its own start
    // Only the move remains: an arc whose end equals the current point adds no element.
    EXPECT_EQ(PathOf(cr).size(), 1u);
    PGAddSvgArcPath(cr, 0, 5, 0, false, true, 8, 4);  // a zero radius
    std::vector<Element> path = PathOf(cr);
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[1].type, CAIRO_PATH_LINE_TO);
    ExpectNear(path[1].points[0], 8, 4);
    PGAddSvgArcPath(cr, -5, -5, 0, false, true, 18, 4);  // radii are taken absolute
    // The arc runs from (8, 4), where the line ended, to (18, 4). That chord of 10 with radius 5
    // is a half circle, hence two curves; none were in the path before.
    EXPECT_EQ(CountOf(PathOf(cr), CAIRO_PATH_CURVE_TO), 2);
}

// The table gives user coordinates around the centre (50, 50). In the last case the end angle 0
// lies before the start pi/2, so a turn is added and the arc runs three quarters round, from (50,
// 60) to (70, 50).
TEST(PGGeometry, EllipticalArcStretchesTheSmallerCircle)
{
    struct {
        const char* name;
        double rx, ry, a1, a2;
        bool negative;
        double startX, startY, endX, endY;
    } cases[] = {
        {"wide", 20, 10, 0, M_PI / 2, false, 70, 50, 50, 60},
        {"tall", 10, 20, 0, M_PI / 2, false, 60, 50, 50, 70},
        {"negative", 20, 10, 0, -M_PI / 2, true, 70, 50, 50, 40},
        {"end moved by a turn", 20, 10, M_PI / 2, 0, false, 50, 60, 70, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(100, 100);
        // Unequal factors reveal a helper that leaves its own scaling in the matrix, and they make
        // device points differ from user points: the start (70, 50) is expected at (140, 150).
        cairo_scale(canvas.cr(), 2, 3);  // the caller's matrix comes back unchanged
        PGAddEllipticalArcPath(canvas.cr(), 50, 50, c.rx, c.ry, c.a1, c.a2, c.negative);
        cairo_matrix_t m;
        cairo_get_matrix(canvas.cr(), &m);
        EXPECT_EQ(m.xx, 2);
        EXPECT_EQ(m.yy, 3);
        std::vector<Element> path = PathOf(canvas.cr());
        // An ASSERT, because path[0] is read next and an empty vector has no such element.
        ASSERT_FALSE(path.empty());
        ExpectNear(path[0].points[0], c.startX * 2, c.startY * 3);
        ExpectNear(LastPoint(path), c.endX * 2, c.endY * 3);
    }

    // A radius that is not a positive number: a line to the centre.
    for (double r : {0.0, -5.0, double(NAN), double(INFINITY)}) {
        SCOPED_TRACE(r);
        Canvas canvas(100, 100);
        cairo_move_to(canvas.cr(), 10, 10);
        PGAddEllipticalArcPath(canvas.cr(), 50, 40, r, 10, 0, 1, false);
        std::vector<Element> path = PathOf(canvas.cr());
        // Two elements are the caller's move to (10, 10) and one line. The second radius is a
        // valid 10 throughout, so one unusable radius is enough to replace the arc.
        ASSERT_EQ(path.size(), 2u);
        ExpectNear(path[1].points[0], 50, 40);
    }
}

TEST(PGGeometry, RoundRectCornersClampingAndDirection)
{
    Canvas canvas(60, 60);
    cairo_t* cr = canvas.cr();

    // A radius larger than half the side is cut to it.
    PGAddRoundRectPath(cr, 10, 10, 40, 20, 100, 100, false, PGCORNER_ALL);
    std::vector<Element> path = PathOf(cr);
    // The horizontal radius is cut to half the width, 40 / 2 = 20, so the top edge starts at 10 +
    // 20 = 30. It is not limited by the shorter side, which would give 20 here.
    ExpectNear(path[0].points[0], 30, 10);
    EXPECT_EQ(CountOf(path, CAIRO_PATH_CURVE_TO), 4);
    cairo_new_path(cr);

    // Flags 0 draw the plain rectangle, from the same start in the same
    // direction, both ways round.
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        // Radius 5 with no corner selected is compared with radius 0 and all corners selected.
        // These are two ways to ask for sharp corners, and they must agree point by point.
        PGAddRoundRectPath(cr, 10, 10, 40, 20, 5, 5, reverse, 0);
        std::vector<Element> sharp = PathOf(cr);
        cairo_new_path(cr);
        PGAddRoundRectPath(cr, 10, 10, 40, 20, 0, 0, reverse, PGCORNER_ALL);
        std::vector<Element> plain = PathOf(cr);
        cairo_new_path(cr);
        EXPECT_EQ(CountOf(sharp, CAIRO_PATH_CURVE_TO), 0);
        for (int i = 0; i < 4; i++)
            ExpectNear(sharp[i].points[0], plain[i].points[0].x, plain[i].points[0].y);
        // The second point shows the direction: forwards the path goes right along the top to (50,
        // 10), in reverse it goes down the left side to (10, 30).
        ExpectNear(plain[1].points[0], reverse ? 10 : 50, reverse ? 30 : 10);
    }

    // Only the named corner is round: compare the pixels at the corners.
    struct {
        int corners;
        bool reverse;
        // True means that the corner pixel is completely covered, as with a sharp corner. Any
        // partial coverage counts as round.
        bool topLeftFilled, topRightFilled, bottomRightFilled;
    } fills[] = {
        {PGCORNER_ALL, false, false, false, false},
        {PGCORNER_TOP_RIGHT, false, true, false, true},
        {PGCORNER_BOTTOM_RIGHT, true, true, true, false},
        {PGCORNER_TOP_LEFT | PGCORNER_BOTTOM_LEFT, true, false, true, true},
    };
    for (const auto& f : fills) {
        SCOPED_TRACE(f.corners);
        Canvas shape(60, 60);
        // The square spans pixels 10 to 49 both ways, so (10, 10), (49, 10) and (49, 49) are its
        // corner pixels. An arc of radius 12 passes well inside them.
        PGAddRoundRectPath(shape.cr(), 10, 10, 40, 40, 12, 12, f.reverse, f.corners);
        cairo_fill(shape.cr());
        EXPECT_EQ(shape.Coverage(10, 10) == 1.0, f.topLeftFilled);
        EXPECT_EQ(shape.Coverage(49, 10) == 1.0, f.topRightFilled);
        EXPECT_EQ(shape.Coverage(49, 49) == 1.0, f.bottomRightFilled);
        // The centre has to be filled in each case, which rules out a shape that leaves the
        // corners empty because it drew nothing.
        EXPECT_EQ(shape.Coverage(30, 30), 1.0);
    }
}

TEST(PGGeometry, UniformRoundRectKeepsDeviceCornersRound)
{
    Canvas canvas(200, 200);
    cairo_t* cr = canvas.cr();
    cairo_scale(cr, 2, 0.5);
    PGAddUniformRoundRectPath(cr, 10, 40, 40, 200, 4, false, PGCORNER_ALL);
    // Device rectangle (20, 20, 80, 100); radius (8 + 2) / 2 = 5 both ways.
    std::vector<Element> path = PathOf(cr);
    // Along the top edge the radius of 5 is taken off both ends: 20 + 5 = 25 and 100 - 5 = 95. The
    // first corner then ends 5 below the top, at (100, 25).
    ExpectNear(path[0].points[0], 25, 20);
    ExpectNear(path[1].points[0], 95, 20);
    ExpectNear(path[2].points[2], 100, 25);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The rounding is worked out in device space, yet the caller's scale has to be in place again
    // afterwards.
    EXPECT_EQ(m.xx, 2);
    cairo_new_path(cr);

    // A radius of half the short side and beyond is cut; 0 is sharp.
    PGAddUniformRoundRectPath(cr, 10, 40, 40, 200, 0, false, PGCORNER_ALL);
    EXPECT_EQ(CountOf(PathOf(cr), CAIRO_PATH_CURVE_TO), 0);
    cairo_new_path(cr);
    cairo_identity_matrix(cr);
    PGAddUniformRoundRectPath(cr, 0, 0, 40, 10, 50, false, PGCORNER_ALL);
    // Here the shorter side limits the radius in both directions: for 40 by 10 it becomes 5,
    // although half the width would allow 20.
    ExpectNear(PathOf(cr)[0].points[0], 5, 0);
}

// The two factors are the longest and shortest lengths a unit vector can take under the matrix, so
// rotation and mirroring do not affect them and translation is ignored. For the shear they are the
// golden ratio and its inverse, whose product 1 is the determinant.
TEST(PGGeometry, ScaleFactorsAndDeviceLengths)
{
    struct {
        const char* name;
        // cairo_matrix_t is filled in the order xx, yx, xy, yy, x0, y0.
        cairo_matrix_t m;
        // The device length of 3 user units, taken with the mean of the two factors: for scale 2
        // and 0.5 that is 3 * (2 + 0.5) / 2 = 3.75.
        double largest, smallest, threeUnits;
    } cases[] = {
        {"identity", {1, 0, 0, 1, 5, 7}, 1, 1, 3},
        {"scale 2, 0.5", {2, 0, 0, 0.5, 0, 0}, 2, 0.5, 3.75},
        {"rotation", {std::cos(0.7), std::sin(0.7), -std::sin(0.7), std::cos(0.7), 0, 0}, 1, 1, 3},
        {"mirror", {-2, 0, 0, 2, 0, 0}, 2, 2, 6},
        {"shear", {1, 0, 1, 1, 0, 0}, 1.6180339887498949, 0.6180339887498949, 3 * 1.118033988749895},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double largest = 0, smallest = 0;
        PGMatrixScaleFactors(&c.m, &largest, &smallest);
        EXPECT_NEAR(largest, c.largest, 1e-12);
        EXPECT_NEAR(smallest, c.smallest, 1e-12);
        // Either output may be null when the caller needs only the other factor.
        PGMatrixScaleFactors(&c.m, nullptr, &smallest);
        PGMatrixScaleFactors(&c.m, &largest, nullptr);
        Canvas canvas(1, 1);
        cairo_set_matrix(canvas.cr(), &c.m);
        EXPECT_NEAR(PGUserToDeviceScale(canvas.cr(), 3), c.threeUnits, 1e-12);
    }
}

TEST(PGGeometry, TransformPathMovesEveryPoint)
{
    Canvas canvas(10, 10);
    cairo_t* cr = canvas.cr();
    cairo_move_to(cr, 1, 2);
    cairo_line_to(cr, 3, 4);
    cairo_curve_to(cr, 5, 6, 7, 8, 9, 10);
    cairo_close_path(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, 10, 20);
    // cairo_matrix_scale puts the scaling before the existing translation, so points are doubled
    // first and then moved: (1, 2) becomes (2, 4) and then (12, 24). The opposite order would give
    // (22, 44).
    cairo_matrix_scale(&m, 2, 2);
    PGTransformPath(path, &m);
    // The original has to be cleared before the transformed copy is appended, or moved[0] would
    // still be the untransformed start.
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_path_destroy(path);
    std::vector<Element> moved = PathOf(cr);
    ExpectNear(moved[0].points[0], 12, 24);
    ExpectNear(moved[1].points[0], 16, 28);
    ExpectNear(moved[2].points[0], 20, 32);
    ExpectNear(moved[2].points[1], 24, 36);
    ExpectNear(moved[2].points[2], 28, 40);
    EXPECT_EQ(moved[3].type, CAIRO_PATH_CLOSE_PATH);
    // A null path has to be accepted without a crash; there is no result to compare.
    PGTransformPath(nullptr, &m);
}

// Three values are interpolated between their keys: x = 75 lies halfway from key 50 to key 100 and
// gives 10 + 0.5 * 30 = 25. A single value holds for any x, and an empty list gives 0. With two
// values the result for 30 is 3; using the first two keys would have given 6.
TEST(PGGeometry, LinearLookup)
{
    PArrayFloat64 three = Values({0, 10, 40}), keys = Values({0, 50, 100});
    struct {
        PArrayFloat64 values;
        double x, expected;
    } cases[] = {
        {Values({7}), 55, 7},
        {Values({0, 10}), 30, 3},        // two values: x is a percentage, keys unused
        {three, 75, 25},
        {three, 25, 5},
        {three, 50, 10},
        {three, 0, 0},
        {three, 100, 40},                // the last key
        {Values({}), 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_DOUBLE_EQ(PGLinearLookup(c.values, keys, c.x), c.expected);
    }
    // Repeated keys do not divide by zero.
    EXPECT_DOUBLE_EQ(PGLinearLookup(three, Values({0, 100, 100}), 150), 10);
}

// Widths are spread over the whole line, and each side lies half a width away from it. The outline
// begins a thousandth of the stretch in: at 0.1 of 100 the width is 4 * 0.999 = 3.996, so the
// sides are at 1.998. The translation adds 10 to both coordinates.
TEST(PGGeometry, TaperedSegmentOutline)
{
    Canvas canvas(120, 20);
    cairo_t* cr = canvas.cr();
    cairo_translate(cr, 10, 10);
    PGAddTaperedSegmentPath(cr, PGPoint(0, 0), PGPoint(100, 0), 0, 100, Values({4, 0}));
    std::vector<Element> path = PathOf(cr);
    // Side 1 (above, on screen), the point (both sides meet there, and
    // cairo drops the repeated point), side 0 (below), closed.
    ASSERT_EQ(path.size(), 5u);
    ExpectNear(path[0].points[0], 10.1, 10 - 1.998);
    ExpectNear(path[1].points[0], 110, 10);
    ExpectNear(path[2].points[0], 10.1, 10 + 1.998);
    EXPECT_EQ(path[3].type, CAIRO_PATH_CLOSE_PATH);
    cairo_fill(cr);
    // Column 15 has its centre 5.5 along the line, where the width is 4 * 0.945 = 3.78. Column 60
    // is at 50.5 with 1.98, and column 108 at 98.5 with only 0.06.
    EXPECT_NEAR(canvas.ColumnCoverage(15, 0, 20), 3.8, 0.05);
    EXPECT_NEAR(canvas.ColumnCoverage(60, 0, 20), 2.0, 0.05);
    EXPECT_LT(canvas.ColumnCoverage(108, 0, 20), 0.2);

    // Inner widths add a vertex per side; part of the line takes the widths
    // of its own stretch.
    Canvas inner(10, 10);
    PGAddTaperedSegmentPath(inner.cr(), PGPoint(0, 0), PGPoint(100, 0), 25, 100, Values({2, 6, 2}));
    path = PathOf(inner.cr());
    // Three vertices on each side, the close, and the move cairo adds after it.
    ASSERT_EQ(path.size(), 8u);
    // The stretch from 25 to 100 is 75 long, so it begins at 25 + 0.075. The width there is 2 + 4
    // * 25.075 / 50 = 4.006, half of which is 2.003.
    ExpectNear(path[0].points[0], 25.075, -2.003);
    ExpectNear(path[1].points[0], 50, -3);
    ExpectNear(path[2].points[0], 100, -1);
    ExpectNear(path[4].points[0], 50, 3);

    // Percentages are clamped; no widths or no length adds nothing.
    cairo_new_path(inner.cr());
    PGAddTaperedSegmentPath(inner.cr(), PGPoint(0, 0), PGPoint(100, 0), -50, 150, Values({2}));
    path = PathOf(inner.cr());
    // -50 and 150 become 0 and 100, and the single width of 2 puts the side 1 away along the full
    // length.
    ExpectNear(path[0].points[0], 0.1, -1);
    ExpectNear(path[1].points[0], 100, -1);
    cairo_new_path(inner.cr());
    PGAddTaperedSegmentPath(inner.cr(), PGPoint(0, 0), PGPoint(100, 0), 0, 100, Values({}));
    PGAddTaperedSegmentPath(inner.cr(), PGPoint(0, 0), PGPoint(100, 0), 40, 40, Values({2}));
    EXPECT_TRUE(PathOf(inner.cr()).empty());
}

// Each dash is a closed outline of its own, so the number of closes is the number of dashes.
// Dashes and gaps are used in pairs: 10, 20, 30, 40 fill 100 units with two dashes, which makes
// four on a line of 200.
TEST(PGGeometry, TaperedDashes)
{
    struct {
        const char* name;
        PGPoint end;
        PArrayFloat64 dashes, gaps;
        // In the fifth case the first dash ends at 10 and the gap of -20 leads to -10, behind its
        // start, so drawing stops after one. In the last case the line would hold 100 / 0.002 =
        // 50,000 dashes and the limit cuts them to 10,000.
        int segments;
    } cases[] = {
        {"five dashes", PGPoint(100, 0), Values({10}), Values({10}), 5},
        {"pairs alternate", PGPoint(0, 200), Values({10, 30}), Values({20, 40}), 4},
        {"no pairs: one stretch", PGPoint(100, 0), Values({10}), Values({}), 1},
        {"no length", PGPoint(0, 0), Values({10}), Values({10}), 0},
        {"a gap going back ends it", PGPoint(100, 0), Values({10}), Values({-20}), 1},
        {"no progress", PGPoint(100, 0), Values({0}), Values({0}), 0},
        {"not a number", PGPoint(100, 0), Values({NAN}), Values({1}), 0},
        {"at most 10,000", PGPoint(100, 0), Values({0.001}), Values({0.001}), 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(10, 10);
        PGAddTaperedDashPath(canvas.cr(), PGPoint(0, 0), c.end, Values({2}), c.dashes, c.gaps);
        EXPECT_EQ(CountOf(PathOf(canvas.cr()), CAIRO_PATH_CLOSE_PATH), c.segments);
    }
    // The dashes lie where they should: 0-10, 20-30 ... of a 100-long line.
    Canvas canvas(110, 10);
    PGAddTaperedDashPath(canvas.cr(), PGPoint(0, 5), PGPoint(100, 5), Values({4}), Values({10}), Values({10}));
    cairo_fill(canvas.cr());
    for (int x : {1, 8, 21, 28, 81, 88})
        EXPECT_NEAR(canvas.ColumnCoverage(x, 0, 10), 4, 0.01) << x;
    // These columns lie in the gaps 10-20, 30-40 and 90-100, where not even a trace of coverage is
    // accepted.
    for (int x : {12, 18, 32, 95})
        EXPECT_EQ(canvas.ColumnCoverage(x, 0, 10), 0) << x;
}

TEST(PGGeometry, PointHelpers)
{
    PGPoint out;
    // The arguments after the angle are the point to turn and then the centre. In the second call
    // the point is 10 to the right of (2, 5), so a turn of -90 puts it 10 above, at (2, -5).
    PGRotatePoint(&out, 90, PGPoint(10, 0), PGPoint(0, 0));
    ExpectNear(out, 0, 10, 1e-6);  // clockwise on screen
    PGRotatePoint(&out, -90, PGPoint(12, 5), PGPoint(2, 5));
    ExpectNear(out, 2, -5, 1e-6);

    struct {
        PGPoint p1, p2;
        // The direction from p1 to p2, counted clockwise on screen from the left: left is 0, up
        // 90, right 180, down 270. Horizontal directions come out about 0.00057 degrees off 180
        // and 0, and the tolerance of 5e-6 is tight enough to hold that offset in place.
        double degrees;
    } angles[] = {
        {PGPoint(0, 0), PGPoint(0, -1), 90},
        {PGPoint(0, 0), PGPoint(1, 1), 225},
        {PGPoint(0, 0), PGPoint(1, 0), 179.99943},
        {PGPoint(0, 0), PGPoint(-1, 0), 0.00057},
        {PGPoint(0, 5), PGPoint(0, 0), 90},
        {PGPoint(3, 0), PGPoint(0, 3), 315},
    };
    for (const auto& a : angles) {
        SCOPED_TRACE(a.degrees);
        EXPECT_NEAR(PGAngleBetweenPoints(a.p1, a.p2), a.degrees, 5e-6);
    }

    EXPECT_DOUBLE_EQ(PGPointDistance(PGPoint(1, 1), PGPoint(4, 5)), 5);
    PGPointAtPercent(&out, PGPoint(10, 20), PGPoint(20, 0), 25);
    ExpectNear(out, 12.5, 15);
    // Percentages are not clamped here: 150 continues past the second point by half the distance,
    // to (25, -10).
    PGPointAtPercent(&out, PGPoint(10, 20), PGPoint(20, 0), 150);
    ExpectNear(out, 25, -10);

    struct {
        PGPoint p1, p2;
        double distance;
        // Side 1 is to the left of the direction of travel and side 0 to the right, so the same
        // side changes its place on screen when the line turns round. The offset starts from p2,
        // and a negative distance moves to the opposite side.
        int side;
        double x, y;
    } offsets[] = {
        {PGPoint(0, 0), PGPoint(1, 0), 2, 1, 1, -2},
        {PGPoint(0, 0), PGPoint(1, 0), 2, 0, 1, 2},
        {PGPoint(1, 0), PGPoint(0, 0), 2, 1, 0, 2},     // travelling left
        {PGPoint(0, 0), PGPoint(0, 3), 1, 1, 1, 3},     // travelling down the screen
        {PGPoint(0, 0), PGPoint(3, 3), -2, 1, 3 - std::sqrt(2.0), 3 + std::sqrt(2.0)},
        {PGPoint(4, 4), PGPoint(4, 4), 2, 1, 4, 2},     // no direction: straight up
    };
    for (const auto& o : offsets) {
        SCOPED_TRACE(testing::Message() << o.p1.x << "," << o.p1.y << " -> " << o.p2.x << "," << o.p2.y);
        PGOffsetPoint(&out, o.p1, o.p2, o.distance, o.side);
        ExpectNear(out, o.x, o.y, 1e-6);
    }
}

// Both colours run for 10 device pixels, a pattern of 20 that moves 2 pixels towards the start of
// the line per elapsed period. At 299 with a period of 100 two whole periods have passed, so the
// first B pixel moves from 10 to 6.
TEST(PGGeometry, MarchingAntsAdvanceWithTheClock)
{
    const uint32_t kA = 0xFFFF0000u, kB = 0xFF0000FFu;
    struct {
        uint64_t now;
        uint32_t period;
        int firstB;  // first device pixel of colour B
    } cases[] = {
        {0, 100, 10},
        {299, 100, 6},    // two steps of 2 pixels
        {1000, 100, 10},  // ten steps: a whole period of 20 pixels later
        {12345, 0, 10},   // a period of 0 stands still
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        Canvas canvas(40, 12);
        cairo_t* cr = canvas.cr();
        cairo_scale(cr, 2, 2);
        // Under the scale of 2, y = 5.25 lands on 10.5, the middle of pixel row 10. A line one
        // device pixel wide then fills that row exactly and leaves rows 9 and 11 empty.
        cairo_move_to(cr, 0, 5.25);
        cairo_line_to(cr, 20, 5.25);
        PGStrokeMarchingAnts(cr, PGColor(255, 0, 0, 255), PGColor(0, 0, 255, 255), c.period, c.now);
        // The four samples pin both ends of the B run: the pixel before it and the pixel after its
        // tenth are already colour A.
        EXPECT_EQ(canvas.At(c.firstB - 1, 10), kA);
        EXPECT_EQ(canvas.At(c.firstB, 10), kB);
        EXPECT_EQ(canvas.At(c.firstB + 9, 10), kB);
        EXPECT_EQ(canvas.At(c.firstB + 10, 10), kA);
        EXPECT_EQ(canvas.At(c.firstB, 9), 0u);  // one device pixel wide
        EXPECT_EQ(canvas.At(c.firstB, 11), 0u);
        // The stroke uses up the path, and neither the dash pattern nor a changed matrix may
        // remain for the caller's next drawing.
        EXPECT_FALSE(cairo_has_current_point(cr));
        EXPECT_EQ(cairo_get_dash_count(cr), 0);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        EXPECT_EQ(m.xx, 2);
    }
}

}  // namespace
