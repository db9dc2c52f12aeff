// Rectangles, rounded rectangles, ellipses, arcs and wedges: their outlines
// as point lists, drawing order and pixels, transforms, copies, file
// elements, and hostile values that must not spoil the objects drawn after
// them.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/wx/pstringwx.h"
#include "pgraphics/canvas.h"
#include "shapetesthelpers.h"
#include "zephra/zepharc.h"
#include "zephra/zephellipse.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephroundrectangle.h"
#include "zephra/zephwedge.h"

namespace {

using pgtest::Canvas;
using zephtest::ObjectOutline;
using zephtest::OutlineEnds;
using zephtest::OutlineItem;
using zephtest::OutlineKinds;
using zephtest::ReadElements;
using zephtest::WrittenElements;

// Outlines are taken to 1/65536 unit (cairo's fixed point at 256 pixels a
// unit).
constexpr double kEps = 2e-5;

void ExpectPoint(const PGPoint& got, double x, double y, double tolerance, const std::string& what)
{
    EXPECT_NEAR(got.x, x, tolerance) << what;
    EXPECT_NEAR(got.y, y, tolerance) << what;
}

// Compares the end points of an outline with a list, one by one. It stops at a wrong count, so
// callers wrap it in ASSERT_NO_FATAL_FAILURE to end their own test too.
void ExpectEnds(const std::vector<OutlineItem>& items, const std::vector<PGPoint>& want, double tolerance,
                const std::string& what)
{
    std::vector<PGPoint> ends = OutlineEnds(items);
    // Checked before the loop, which would otherwise read past the shorter list; the message shows
    // the segment kinds to make a wrong count understandable.
    ASSERT_EQ(ends.size(), want.size()) << what << ": " << OutlineKinds(items);
    for (size_t i = 0; i < want.size(); i++)
        ExpectPoint(ends[i], want[i].x, want[i].y, tolerance, what + ", point " + std::to_string(i));
}

double Distance(const PGPoint& p, double cx, double cy)
{
    return std::hypot(p.x - cx, p.y - cy);
}

// The point at t on a cubic segment starting at p0.
PGPoint Bezier(const PGPoint& p0, const OutlineItem& curve, double t)
{
    // A curve item holds two control points and its end, but not its start. The caller has to pass
    // the last point of the item before it as p0.
    const PGPoint& p1 = curve.points[0];
    const PGPoint& p2 = curve.points[1];
    const PGPoint& p3 = curve.points[2];
    double u = 1 - t;
    // The four weights add up to 1 for t from 0 to 1. At t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
    return PGPoint(u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                   u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y);
}

// ---- outlines ----

TEST(ZephShapeOutline, RectangleAndEllipse)
{
    ZephRectangle rectangle;  // centre (25, 15), size (30, 20)
    std::vector<OutlineItem> items = ObjectOutline(&rectangle);
    // One letter per path item: move, line, curve, close. The M at the end is not drawn by the
    // shape; cairo adds a move to the starting point after closing a path, which is why the
    // expected lists below repeat their first point.
    EXPECT_EQ(OutlineKinds(items), "MLLLZM");
    ASSERT_NO_FATAL_FAILURE(
        ExpectEnds(items, {{10, 5}, {40, 5}, {40, 25}, {10, 25}, {10, 5}}, kEps, "rectangle from its top-left corner"));

    // A negative width swaps the sides: the outline runs the other way round.
    ASSERT_NO_FATAL_FAILURE(ReadElements(&rectangle, "<center_point><x>25</x><y>15</y></center_point>"
                                                     "<width_and_height><x>-30</x><y>20</y></width_and_height>"));
    // The left side is computed as 25 - (-30) / 2 = 40, so the first corner is (40, 5) and the
    // next one lies to its left.
    ASSERT_NO_FATAL_FAILURE(
        ExpectEnds(ObjectOutline(&rectangle), {{40, 5}, {10, 5}, {10, 25}, {40, 25}, {40, 5}}, kEps, "negative width"));

    ZephEllipse ellipse;
    ellipse.m_VertRadius = 10;
    items = ObjectOutline(&ellipse);
    EXPECT_EQ(OutlineKinds(items), "MCCCCZM");
    // The centre is (40, 40) and the default horizontal radius 20. The quarters start at the
    // rightmost point and go on to larger y. The starting point appears three times: as start, as
    // end of the last quarter and as cairo's move after the close.
    ASSERT_NO_FATAL_FAILURE(
        ExpectEnds(items, {{60, 40}, {40, 50}, {20, 40}, {40, 30}, {60, 40}, {60, 40}}, kEps, "ellipse quarters"));
    // 0.5522847498 is 4/3 * (sqrt(2) - 1), the usual control length for a quarter circle in one
    // cubic. It is applied to each radius on its own, giving (60, 45.52) and (51.05, 50).
    ExpectPoint(items[1].points[0], 60, 40 + 0.5522847498 * 10, kEps, "first control");
    ExpectPoint(items[1].points[1], 40 + 0.5522847498 * 20, 50, kEps, "second control");
}

// Covers the limits of the corner radius: cut to half the height, zero or negative, absent from
// the file, and a rectangle with no width.
TEST(ZephShapeOutline, RoundedRectangle)
{
    // (30, 4) with radius 5: the corners are 5 along x and 2 along y.
    ZephRoundRectangle rounded;
    // Around the centre (25, 15) this spans x from 10 to 40 and y from 13 to 17. The default
    // radius of 5 fits along x, but along y it is cut to half the height.
    rounded.m_WidthAndHeight = PGSize(30, 4);
    std::vector<OutlineItem> items = ObjectOutline(&rounded);
    // The side lines of no length (4 high, two radii of 2) are left out by
    // cairo.
    EXPECT_EQ(OutlineKinds(items), "MLCCLCCZM");
    ASSERT_NO_FATAL_FAILURE(
        ExpectEnds(items, {{15, 13}, {35, 13}, {40, 15}, {35, 17}, {15, 17}, {10, 15}, {15, 13}, {15, 13}}, kEps,
                   "from the left end of the top edge, clockwise"));
    // The quarter from (35, 13) to (40, 15) bulges outwards through the
    // ellipse's 45-degree point.
    PGPoint middle = Bezier(items[1].points.back(), items[2], 0.5);
    // The 45-degree point of the corner's ellipse about (35, 15) is (38.54, 13.59). A corner
    // curved inwards would pass on the other side of the straight line between its ends.
    ExpectPoint(middle, 35 + 5 * std::sqrt(0.5), 15 - 2 * std::sqrt(0.5), 1e-3, "corner midpoint");
    PGPoint before = Bezier(items[1].points.back(), items[2], 0.01);
    // At t = 0.01 a curve leaving along the edge has sunk by less than 0.001, while one leaving
    // straight down would already be about 0.03 lower. The limit of 0.01 tells them apart.
    EXPECT_LT(before.y, 13.01) << "the corner leaves the top edge along it";

    struct PlainCase {
        const char* name;
        double radius;
        bool uniform;
    };
    // With no positive radius the outline must be exactly the rectangle's, without curves of no
    // size, whether the radius is uniform or not.
    for (PlainCase c : {PlainCase{"radius 0", 0, false}, PlainCase{"radius -3", -3, false},
                        PlainCase{"uniform radius 0", 0, true}, PlainCase{"uniform radius -3", -3, true}}) {
        ZephRoundRectangle plain;
        plain.m_RoundRectRadius = c.radius;
        plain.m_RoundRectUniformRadius = c.uniform;
        EXPECT_EQ(OutlineKinds(ObjectOutline(&plain)), "MLLLZM") << c.name;
    }

    // Read from a file without "round_rect_radius": radius 0, a plain outline.
    ZephRoundRectangle read;
    ASSERT_NO_FATAL_FAILURE(ReadElements(&read, "<center_point><x>25</x><y>15</y></center_point>"
                                                "<width_and_height><x>30</x><y>20</y></width_and_height>"));
    // The constructor's radius is 5, so a 0 here shows that reading overwrites the default instead
    // of keeping it.
    EXPECT_EQ(read.m_RoundRectRadius, 0.0);
    EXPECT_FALSE(read.m_RoundRectUniformRadius);
    EXPECT_EQ(OutlineKinds(ObjectOutline(&read)), "MLLLZM");

    // A width of 0: the corners' arcs have radius 0 along x and go straight.
    ZephRoundRectangle thin;
    thin.m_WidthAndHeight = PGSize(0, 20);
    // Only the end points are checked, not the kinds: all must lie on the line x = 25 and within
    // the height from 5 to 25.
    for (const PGPoint& p : OutlineEnds(ObjectOutline(&thin))) {
        EXPECT_NEAR(p.x, 25, kEps);
        EXPECT_GE(p.y, 5 - kEps);
        EXPECT_LE(p.y, 25 + kEps);
    }
}

TEST(ZephShapeOutline, UniformCornersStayRoundOnAStretchedTarget)
{
    // Drawn at 4 x 1 device pixels a unit; radius 2 is 8 by 2 pixels in
    // design units, 5 by 5 (the mean) with the uniform radius.
    cairo_matrix_t stretch;
    // The outline is built under this matrix but returned in design units, so the x values have to
    // be multiplied by 4 before they can be compared with pixels.
    cairo_matrix_init_scale(&stretch, 4, 1);
    struct Case {
        bool uniform;
        double rx, ry;  // device pixels
    };
    // Without the uniform setting the radius 2 becomes 2 * 4 = 8 by 2 * 1 = 2 pixels. With it the
    // mean scale (4 + 1) / 2 = 2.5 applies to both directions, giving 5 by 5.
    for (Case c : {Case{false, 8, 2}, Case{true, 5, 5}}) {
        ZephRoundRectangle rounded;  // left 10, top 5, right 40
        rounded.m_RoundRectRadius = 2;
        rounded.m_RoundRectUniformRadius = c.uniform;
        std::vector<OutlineItem> items = ObjectOutline(&rounded, &stretch);
        // All four sides have a length here, so lines and corners alternate. The fixed pattern is
        // what makes the indexes below valid: 0 is the start of the top edge, 1 its end, 2 the end
        // of the first corner.
        ASSERT_EQ(OutlineKinds(items), "MLCLCLCLCZM");
        std::vector<PGPoint> ends = OutlineEnds(items);
        // Back to device pixels.
        auto device = [](PGPoint p) { return PGPoint(p.x * 4, p.y); };
        ExpectPoint(device(ends[0]), 40 + c.rx, 5, 0.005, "start of the top edge");
        // The right side at 40 units is pixel 160, and the corner ends one vertical radius below
        // the top at 5.
        ExpectPoint(device(ends[2]), 160, 5 + c.ry, 0.005, "end of the top-right corner");
    }

    // The device radius is cut to half the device height.
    ZephRoundRectangle tall;
    tall.m_RoundRectRadius = 12;  // 30 pixels mean, the device height is 20
    tall.m_RoundRectUniformRadius = true;
    std::vector<PGPoint> ends = OutlineEnds(ObjectOutline(&tall, &stretch));
    // The mean radius 12 * 2.5 = 30 is more than half of the height of 20 pixels, so 10 remains.
    // The top edge starts at 10 * 4 + 10 = 50.
    ExpectPoint(PGPoint(ends[0].x * 4, ends[0].y), 50, 5, 0.005, "radius 10 pixels");
}

// An arc is a closed band: along the outer edge, across by a line to the inner edge, and back
// along it. The radii of the edges are the arc's radius plus and minus half its width.
TEST(ZephShapeOutline, Arcs)
{
    struct Case {
        const char* name;
        double rx, ry, width;
        PGPoint outerStart, outerEnd, innerStart, innerEnd;
    };
    // In the second row the half width of 1 is applied to each radius separately: 20 gives 21 and
    // 19, 10 gives 11 and 9. The inner points are listed in drawing order, so they run back from
    // the top to the left.
    const Case cases[] = {
        {"default: radius 21 out, 19 in", 20, 20, 2, {19, 40}, {40, 19}, {40, 21}, {21, 40}},
        {"radii (20, 10): (21, 11) out, (19, 9) in", 20, 10, 2, {19, 40}, {40, 29}, {40, 31}, {21, 40}},
    };
    for (const Case& c : cases) {
        ZephArc arc;
        arc.m_HorzRadius = c.rx;
        arc.m_VertRadius = c.ry;
        arc.m_Width = c.width;
        std::vector<OutlineItem> items = ObjectOutline(&arc);
        std::string kinds = OutlineKinds(items);
        ASSERT_EQ(kinds.front(), 'M') << c.name;
        // The number of curves in each edge is left open. The one line is used as the divider, and
        // since there is one letter per item its position is also an index into the items.
        size_t line = kinds.find('L');
        ASSERT_NE(line, std::string::npos) << c.name << ": " << kinds;
        EXPECT_EQ(kinds.substr(kinds.size() - 2), "ZM") << c.name;
        ExpectPoint(items.front().points[0], c.outerStart.x, c.outerStart.y, kEps, std::string(c.name) + " outer start");
        ExpectPoint(items[line - 1].points.back(), c.outerEnd.x, c.outerEnd.y, kEps, std::string(c.name) + " outer end");
        ExpectPoint(items[line].points[0], c.innerStart.x, c.innerStart.y, kEps, std::string(c.name) + " inner start");
        // The last two items are the close and cairo's move, so the third from the end is the last
        // curve of the inner edge.
        ExpectPoint(items[items.size() - 3].points.back(), c.innerEnd.x, c.innerEnd.y, kEps,
                    std::string(c.name) + " inner end");
    }

    // The outer edge lies on radius 21 everywhere, the inner on 19, and the
    // band covers the upper-left quarter only.
    ZephArc arc;
    std::vector<OutlineItem> items = ObjectOutline(&arc);
    size_t line = OutlineKinds(items).find('L');
    PGPoint previous = items[0].points[0];
    // Starts at 1 because every curve needs the point before it, which the move at index 0
    // provides.
    for (size_t i = 1; i < items.size(); i++) {
        if (items[i].kind == 'C') {
            double radius = i < line ? 21 : 19;
            for (double t : {0.25, 0.5, 0.75}) {
                PGPoint p = Bezier(previous, items[i], t);
                // The cubic only approximates the circle, so the tolerance is wider than kEps, yet
                // far below the 2 units between the two edges.
                EXPECT_NEAR(Distance(p, 40, 40), radius, 0.01);
                EXPECT_LE(p.x, 40 + 1e-9);
                EXPECT_LE(p.y, 40 + 1e-9);
            }
        }
        // The close item has no points; skipping it keeps the last real point.
        if (!items[i].points.empty())
            previous = items[i].points.back();
    }

    // A width of twice the radius and more: the inner edge closes through
    // the centre.
    arc.m_Width = 50;
    items = ObjectOutline(&arc);
    std::vector<PGPoint> ends = OutlineEnds(items);
    bool throughCentre = false;
    for (const PGPoint& p : ends)
        throughCentre = throughCentre || (std::fabs(p.x - 40) < kEps && std::fabs(p.y - 40) < kEps);
    EXPECT_TRUE(throughCentre) << OutlineKinds(items);
}

TEST(ZephShapeOutline, WedgeSweeps)
{
    // By default the centre is (40, 40), the radius 20, the angle 180 and the sweep 90. The arc
    // starts at the leftmost point, goes over the top, and the line leads to the centre before
    // closing.
    ZephWedge wedge;
    std::vector<OutlineItem> items = ObjectOutline(&wedge);
    EXPECT_EQ(OutlineKinds(items), "MCLZM");
    ASSERT_NO_FATAL_FAILURE(ExpectEnds(items, {{20, 40}, {40, 20}, {40, 40}, {20, 40}}, kEps, "default wedge"));

    // 359.99 degrees from the leftmost point ends just below it.
    double gapAngle = (180 + 359.99) * M_PI / 180;
    PGPoint gap(40 + 20 * std::cos(gapAngle), 40 + 20 * std::sin(gapAngle));
    ASSERT_GT(gap.y, 40.003);
    struct Case {
        const char* name;
        double sweep;
        const char* kinds;
        std::vector<PGPoint> ends;
        double tolerance;
    };
    // For the sweep of 360 the round quarter points stand in the list although each segment falls
    // 0.0025 degrees short. After three segments that is about 0.0026 units on radius 20, hence
    // the wider tolerance of 0.005.
    const Case cases[] = {
        // Four segments of 89.9975 degrees each.
        {"360 is 359.99: the large arc, a hairline gap", 360, "MCCCCLZM",
         {{20, 40}, {40, 20}, {60, 40}, {40, 60}, gap, {40, 40}, {20, 40}}, 0.005},
        {"270: the large arc", 270, "MCCCLZM", {{20, 40}, {40, 20}, {60, 40}, {40, 60}, {40, 40}, {20, 40}}, kEps},
        // The edge to the centre runs on along the closing edge, so cairo
        // keeps one straight segment from (60, 40) back to (20, 40).
        {"180: through the top", 180, "MCCZM", {{20, 40}, {40, 20}, {60, 40}, {20, 40}}, kEps},
    };
    for (const Case& c : cases) {
        // The same wedge is used for all the rows; nothing but the sweep changes between them.
        wedge.m_Sweep = c.sweep;
        items = ObjectOutline(&wedge);
        EXPECT_EQ(OutlineKinds(items), c.kinds) << c.name;
        ASSERT_NO_FATAL_FAILURE(ExpectEnds(items, c.ends, c.tolerance, c.name));
    }

    // -90: the short arc about (20, 60) from (20, 40) to (40, 60).
    wedge.m_Sweep = -90;
    items = ObjectOutline(&wedge);
    ASSERT_EQ(OutlineKinds(items), "MCLZM");
    // The end angle is 180 - 90 = 90 degrees, which is (40, 60) with y pointing down.
    ExpectPoint(items[1].points[2], 40, 60, kEps, "end");
    PGPoint middle = Bezier(items[0].points[0], items[1], 0.5);
    // Both circles of radius 20 through the two ends would pass the check on the end point. The
    // midpoint decides: (34.14, 45.86) belongs to the circle about (20, 60), while the one about
    // (40, 40) would give (25.86, 54.14).
    ExpectPoint(middle, 20 + 20 * std::sqrt(0.5), 60 - 20 * std::sqrt(0.5), 1e-3, "arc midpoint about (20, 60)");
}

// ---- drawing ----

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

// Two pixels show the order of drawing: one well inside the rectangle and one on its top edge,
// with a third on the right edge where the child covers both fill and outline.
TEST(ZephShapeRender, FillThenStrokeThenChildren)
{
    // At one pixel a unit: the rectangle spans (10, 5) to (40, 25).
    ZephRectangle* rectangle = new ZephRectangle;
    rectangle->GetBrush().SetColor(PGColor(255, 0, 0, 255));
    rectangle->GetPen().SetColor(PGColor(0, 0, 255, 255));
    // The pen is centred on the edge, so the width of 4 covers y from 3 to 7 at the top and the
    // pixel at (20, 5) is fully blue.
    rectangle->GetPen().SetWidth(4);
    ZephEllipse* child = new ZephEllipse;  // over the right edge
    child->m_CenterPoint = PGPoint(40, 15);
    child->m_HorzRadius = child->m_VertRadius = 3;
    child->GetBrush().SetColor(PGColor(0, 255, 0, 255));
    child->GetPen().SetStyle(ZEPH_PEN_TRANSPARENT);
    // Takes charge of the rectangle, while the raw pointer stays in use below. The child is only
    // handed to AppendChild and not deleted here.
    std::unique_ptr<ZephRectangle> owner(rectangle);
    rectangle->AppendChild(child);

    struct Case {
        const char* name;
        int32_t penStyle, brushStyle;
        uint32_t inside, edge;
    };
    // Without a pen the pixel (20, 5) shows the fill, since it covers y from 5 to 6 and so lies
    // inside the rectangle. Without a brush the inside stays 0, the untouched canvas.
    const Case cases[] = {
        {"filled and outlined", ZEPH_PEN_SOLID, ZEPH_BRUSH_SOLID, kRed, kBlue},
        {"a transparent pen: filled only", ZEPH_PEN_TRANSPARENT, ZEPH_BRUSH_SOLID, kRed, kRed},
        {"a transparent brush: outlined only", ZEPH_PEN_SOLID, ZEPH_BRUSH_TRANSPARENT, 0, kBlue},
    };
    for (const Case& c : cases) {
        rectangle->GetPen().SetStyle(c.penStyle);
        rectangle->GetBrush().m_Style = c.brushStyle;
        // A new canvas for each row, so that no colour from the row before can pass a check.
        Canvas canvas(60, 40);
        ZephRenderInfo info(canvas.cr(), 60, 40);
        // Set so that the check below shows Render clearing the flag itself.
        rectangle->SetModified(true);
        rectangle->Render(&info);
        EXPECT_EQ(canvas.At(20, 15), c.inside) << c.name;
        EXPECT_EQ(canvas.At(20, 5), c.edge) << c.name;
        EXPECT_EQ(canvas.At(40, 15), kGreen) << c.name << ": the child is drawn last";
        EXPECT_FALSE(rectangle->IsModified()) << c.name;
        // A cairo context keeps its first error and ignores later drawing, so one look at the end
        // covers everything drawn before it.
        EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    }
}

TEST(ZephShapeRender, EachShapeCoversItsOwnArea)
{
    // The defaults, each solid red at 4 pixels a unit: a point inside and
    // one outside, in units.
    struct Case {
        const char* name;
        std::function<ZephObject*()> make;
        double inX, inY, outX, outY;
    };
    // The outside points are near misses. (24, 24) is in the ellipse's bounding box but 22.6 from
    // its centre, with a radius of 20. (30, 30) is 14.1 from the arc's centre, inside the inner
    // edge of 19. (45, 30) is close enough to the wedge's centre but in the wrong quarter.
    const Case cases[] = {
        {"rectangle", [] { return new ZephRectangle; }, 12, 7, 8, 7},
        {"rounded rectangle's corner is cut", [] { return new ZephRoundRectangle; }, 12, 12, 10.2, 5.2},
        {"ellipse", [] { return new ZephEllipse; }, 40, 22, 24, 24},
        {"arc band on radius 20", [] { return new ZephArc; }, 25.86, 25.86, 30, 30},
        {"wedge's upper-left quarter", [] { return new ZephWedge; }, 30, 30, 45, 30},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ZephObject> shape(c.make());
        shape->GetBrush().SetColor(PGColor(255, 0, 0, 255));
        // Only the fill may colour the pixels; an outline would widen the shapes and blur the
        // difference between inside and outside.
        shape->GetPen().SetStyle(ZEPH_PEN_TRANSPARENT);
        Canvas canvas(320, 320);
        // Four pixels a unit make the band of the arc, 2 units wide, 8 pixels wide, so the tested
        // pixel is covered completely and has the pure colour.
        cairo_scale(canvas.cr(), 4, 4);
        ZephRenderInfo info(canvas.cr(), 320, 320);
        shape->Render(&info);
        EXPECT_EQ(canvas.At(static_cast<int>(c.inX * 4), static_cast<int>(c.inY * 4)), kRed) << c.name;
        EXPECT_EQ(canvas.At(static_cast<int>(c.outX * 4), static_cast<int>(c.outY * 4)), 0u) << c.name;
    }
}

// ---- transforms ----

TEST(ZephShapeTransform, GeometryScalesAndPointsMap)
{
    cairo_matrix_t m;
    // Maps x to 2x + 5 and y to 3y + 7. ApplyTransform gets the scale factors 2 and 3 separately
    // from the matrix: points go through the matrix, lengths are multiplied by the factors.
    cairo_matrix_init(&m, 2, 0, 0, 3, 5, 7);

    ZephRoundRectangle rounded;
    rounded.ApplyTransform(&m, 2, 3);
    // The centre (25, 15) maps to (2 * 25 + 5, 3 * 15 + 7) = (55, 52), and the size (30, 20)
    // becomes (60, 60) without the offset.
    EXPECT_EQ(rounded.GetCenterPoint(), PGPoint(55, 52));
    EXPECT_EQ(rounded.GetSize(), PGSize(60, 60));
    // A corner has one radius for both directions, so it takes the mean factor 2.5: 5 becomes
    // 12.5. The width of the arc below is treated the same way, from 2 to 5.
    EXPECT_EQ(rounded.m_RoundRectRadius, 12.5);
    EXPECT_EQ(rounded.GetPen().GetWidth(), 1.25) << "the base scales the pen";

    ZephArc arc;
    arc.ApplyTransform(&m, 2, 3);
    EXPECT_EQ(arc.m_CenterPoint, PGPoint(85, 127));
    EXPECT_EQ(arc.m_HorzRadius, 40.0);
    EXPECT_EQ(arc.m_VertRadius, 60.0);
    EXPECT_EQ(arc.m_Width, 5.0);
    // Angles are in degrees and stay as they are, even though the two factors differ.
    EXPECT_EQ(arc.m_Angle, 180.0);
    EXPECT_EQ(arc.m_Sweep, 90.0);

    ZephWedge wedge;
    wedge.ApplyTransform(&m, 2, 3);
    EXPECT_EQ(wedge.m_CenterPoint, PGPoint(85, 127));
    EXPECT_EQ(wedge.m_HorzRadius, 40.0);
    EXPECT_EQ(wedge.m_VertRadius, 60.0);

    // A rotation moves an ellipse's centre and leaves it axis-aligned, with
    // its children moved along.
    ZephEllipse ellipse;
    ellipse.m_HorzRadius = 20;
    ellipse.m_VertRadius = 10;
    ZephRectangle* child = new ZephRectangle;
    ellipse.AppendChild(child);
    cairo_matrix_t turn;
    cairo_matrix_init_rotate(&turn, M_PI / 2);
    ellipse.SetModified(false);
    ellipse.ApplyTransform(&turn, 1, 1);
    // A turn of 90 degrees maps (x, y) to (-y, x), so (40, 40) goes to (-40, 40) and the child's
    // centre (25, 15) to (-15, 25).
    ExpectPoint(ellipse.m_CenterPoint, -40, 40, 1e-9, "centre turned about the origin");
    EXPECT_EQ(ellipse.m_HorzRadius, 20.0);
    EXPECT_EQ(ellipse.m_VertRadius, 10.0);
    ExpectPoint(child->GetCenterPoint(), -15, 25, 1e-9, "child");
    EXPECT_TRUE(ellipse.IsModified());
    std::vector<PGPoint> ends = OutlineEnds(ObjectOutline(&ellipse));
    // The outline starts at the rightmost point, -40 + 20 = -20. Had the radii been turned with
    // the centre, it would be -30.
    ExpectPoint(ends[0], -20, 40, kEps, "still wide along x");
}

// ---- copies, names and elements ----

TEST(ZephShapeObject, TypesAndClones)
{
    struct Case {
        std::function<ZephObject*()> make;
        int32_t id;
        const char* name;
    };
    const Case cases[] = {
        {[] { return new ZephEllipse; }, 101, "Ellipse"},
        {[] { return new ZephRectangle; }, 102, "Rectangle"},
        {[] { return new ZephRoundRectangle; }, 103, "Rounded Rectangle"},
        {[] { return new ZephArc; }, 104, "Arc"},
        {[] { return new ZephWedge; }, 107, "Wedge"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ZephObject> shape(c.make());
        EXPECT_EQ(shape->GetTypeId(), c.id);
        EXPECT_EQ(std::string(PStringToWx(shape->GetTypeName()).utf8_str().data()), c.name);
        PArrayFloat64 dashes;
        dashes.Add(2);
        // Lists are the part of a pen where a copy could share memory with its source, so they are
        // filled before cloning and changed in the copy afterwards.
        shape->GetPen().SetDashesAndGaps(dashes, dashes);
        shape->AppendChild(new ZephEllipse);
        std::unique_ptr<ZephObject> copy(shape->Clone());
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_EQ(copy->GetTypeId(), c.id);
        EXPECT_EQ(WrittenElements(copy.get()), WrittenElements(shape.get())) << c.name;
        EXPECT_EQ(copy->GetChildCount(), 1u);
        // The child must be cloned too; two parents holding the same child would both count it as
        // theirs.
        EXPECT_NE(copy->GetFirstChild(), shape->GetFirstChild());
        // The copy's lists are its own.
        copy->GetPen().m_DashSizes[0] = 9;
        copy->GetBrush().m_GradientColorStops.Clear();
        EXPECT_EQ(shape->GetPen().m_DashSizes[0], 2.0) << c.name;
        // The copy's stops were cleared, while the source still has the two it was constructed
        // with.
        EXPECT_EQ(shape->GetBrush().m_GradientColorStops.GetCount(), 2u) << c.name;
    }
}

TEST(ZephShapeObject, ElementsInOrder)
{
    ZephRoundRectangle rounded;
    // A transparent pen or brush writes nothing but its style, which keeps the expected text short
    // and leaves the shape's own elements in view.
    rounded.GetPen().SetStyle(ZEPH_PEN_TRANSPARENT);
    rounded.GetBrush().m_Style = ZEPH_BRUSH_TRANSPARENT;
    rounded.m_RoundRectUniformRadius = true;
    // Fixes the file format itself: names, order and six decimals. The base element comes first,
    // then the rectangle's geometry, pen and brush, and the rounded corners last.
    EXPECT_EQ(WrittenElements(&rounded),
              "<properties><visible>yes</visible>"
              "<center_point><x>25.000000</x><y>15.000000</y></center_point>"
              "<width_and_height><x>30.000000</x><y>20.000000</y></width_and_height>"
              "<rect_pen><style>2</style></rect_pen><rect_brush><style>1</style></rect_brush>"
              "<round_rect_radius>5.000000</round_rect_radius>"
              "<round_rect_uniform_radius>yes</round_rect_uniform_radius></properties>");

    ZephArc arc;
    arc.GetPen().SetStyle(ZEPH_PEN_TRANSPARENT);
    arc.GetBrush().m_Style = ZEPH_BRUSH_TRANSPARENT;
    EXPECT_EQ(WrittenElements(&arc),
              "<properties><visible>yes</visible>"
              "<center_point><x>40.000000</x><y>40.000000</y></center_point>"
              "<horz_radius>20.000000</horz_radius><vert_radius>20.000000</vert_radius>"
              "<angle>180.000000</angle><sweep>90.000000</sweep><width>2.000000</width>"
              "<arc_pen><style>2</style></arc_pen><arc_brush><style>1</style></arc_brush></properties>");

    // Every class reads back what it wrote, pen and brush under its names.
    struct Case {
        std::function<ZephObject*()> make;
        const char* pen;
    };
    const Case cases[] = {
        {[] { return new ZephEllipse; }, "<ellipse_pen>"},    {[] { return new ZephRectangle; }, "<rect_pen>"},
        {[] { return new ZephRoundRectangle; }, "<rect_pen>"}, {[] { return new ZephArc; }, "<arc_pen>"},
        {[] { return new ZephWedge; }, "<wedge_pen>"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ZephObject> shape(c.make());
        // The temporary matrix lives until the end of the whole statement, so the pointer is valid
        // during the call. It moves by (3, 4), and the different factors 1.5 and 0.5 make width
        // and height settings distinguishable.
        shape->ApplyTransform(std::unique_ptr<cairo_matrix_t>(new cairo_matrix_t{1, 0, 0, 1, 3, 4}).get(), 1.5, 0.5);
        // Each channel has its own value in both colours, so swapped channels or a pen mistaken
        // for the brush change the text.
        shape->GetPen().SetColor(PGColor(1, 2, 3, 4));
        shape->GetBrush().SetColor(PGColor(5, 6, 7, 8));
        std::string written = WrittenElements(shape.get());
        EXPECT_NE(written.find(c.pen), std::string::npos) << written;
        std::unique_ptr<ZephObject> read(c.make());
        // ReadElements takes the inner elements only. The opening tag has 12 characters and the
        // closing one 13, so the text starts at 12 and is 25 shorter than the whole.
        ASSERT_NO_FATAL_FAILURE(ReadElements(read.get(), written.substr(12, written.size() - 25)));
        EXPECT_EQ(WrittenElements(read.get()), written);
    }
}

// Reading a shape replaces all its settings: what the file leaves out becomes zero and does not
// keep the constructor's value, such as the rectangle's centre (25, 15).
TEST(ZephShapeObject, MissingElementsReadAsZero)
{
    struct Case {
        std::function<ZephObject*()> make;
        const char* written;
    };
    const Case cases[] = {
        {[] { return new ZephRectangle; },
         "<center_point><x>0.000000</x><y>0.000000</y></center_point>"
         "<width_and_height><x>0.000000</x><y>0.000000</y></width_and_height>"},
        {[] { return new ZephEllipse; },
         "<center_point><x>0.000000</x><y>0.000000</y></center_point>"
         "<horz_radius>0.000000</horz_radius><vert_radius>0.000000</vert_radius>"},
        {[] { return new ZephWedge; }, "<horz_radius>0.000000</horz_radius><vert_radius>0.000000</vert_radius>"
                                       "<angle>0.000000</angle><sweep>0.000000</sweep>"},
        {[] { return new ZephArc; }, "<sweep>0.000000</sweep><width>0.000000</width>"},
        {[] { return new ZephRoundRectangle; },
         "<round_rect_radius>0.000000</round_rect_radius><round_rect_uniform_radius>no</round_rect_uniform_radius>"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ZephObject> shape(c.make());
        // Only the visibility is given, so every other value in the expected text comes from a
        // missing element.
        ASSERT_NO_FATAL_FAILURE(ReadElements(shape.get(), "<visible>yes</visible>"));
        std::string written = WrittenElements(shape.get());
        EXPECT_NE(written.find(c.written), std::string::npos) << written;
        // The pen reads as style 0, width 0, no colour; the brush as style 0
        // with no colour: nothing shows.
        EXPECT_EQ(shape->GetPen().GetStyle(), 0);
        EXPECT_EQ(shape->GetPen().GetWidth(), 0.0);
        EXPECT_EQ(shape->GetBrush().GetStyle(), 0);
        EXPECT_EQ(shape->GetBrush().m_Color, PGColor(0, 0, 0, 0));
        // Reading counts as a change, even when it found almost nothing to read.
        EXPECT_TRUE(shape->IsModified());
    }

    ZephRoundRectangle rounded;
    ASSERT_NO_FATAL_FAILURE(ReadElements(&rounded, "<round_rect_uniform_radius>YES</round_rect_uniform_radius>"));
    EXPECT_FALSE(rounded.m_RoundRectUniformRadius) << "only \"yes\" is true";
}

// ---- hostile values ----

TEST(ZephShapeHostile, NothingSpoilsTheNextObject)
{
    // An error raised while drawing stays on the cairo context and silences everything drawn after
    // it. Every entry below is therefore drawn and hit-tested first, and then the next object has
    // to appear.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::function<ZephObject*()> make;
    };
    auto rectangleWith = [](const std::function<void(ZephRectangle&)>& change) {
        // The inner lambda must copy the change. The argument may be a temporary that is gone by
        // the time the maker is called from the loop at the end.
        return [change]() -> ZephObject* {
            ZephRectangle* r = new ZephRectangle;
            change(*r);
            return r;
        };
    };
    const Case cases[] = {
        {"rectangle at NaN", rectangleWith([&](ZephRectangle& r) { r.m_CenterPoint.x = nan; })},
        {"rectangle of infinite size", rectangleWith([&](ZephRectangle& r) { r.m_WidthAndHeight = PGSize(inf, 5); })},
        {"rectangle of huge size", rectangleWith([&](ZephRectangle& r) { r.m_WidthAndHeight = PGSize(1e300, 1e300); })},
        {"rounded rectangle, NaN radius",
         [&]() -> ZephObject* {
             ZephRoundRectangle* r = new ZephRoundRectangle;
             // NaN fails every ordered comparison, so limits written as "greater than" or "less
             // than" can let it through; it needs a test of its own.
             r->m_RoundRectRadius = nan;
             return r;
         }},
        {"uniform rounded rectangle, huge radius",
         [&]() -> ZephObject* {
             ZephRoundRectangle* r = new ZephRoundRectangle;
             r->m_RoundRectRadius = 1e300;
             // The uniform setting takes the path through device pixels, where the huge radius is
             // multiplied by the scale before it is limited.
             r->m_RoundRectUniformRadius = true;
             return r;
         }},
        {"ellipse of infinite radius",
         [&]() -> ZephObject* {
             ZephEllipse* e = new ZephEllipse;
             e->m_HorzRadius = inf;
             return e;
         }},
        {"arc with NaN sweep",
         [&]() -> ZephObject* {
             ZephArc* a = new ZephArc;
             a->m_Sweep = nan;
             return a;
         }},
        {"arc of radius 0 and huge sweep",
         [&]() -> ZephObject* {
             ZephArc* a = new ZephArc;
             a->m_HorzRadius = 0;
             // Combines no width with a sweep far beyond a full turn, which must neither raise an
             // error nor take endless steps to draw.
             a->m_Sweep = 1e300;
             return a;
         }},
        {"wedge of radius 0",
         [&]() -> ZephObject* {
             ZephWedge* w = new ZephWedge;
             // All points of the arc fall together on the centre, leaving an outline without any
             // area.
             w->m_HorzRadius = w->m_VertRadius = 0;
             return w;
         }},
        {"wedge at an infinite angle",
         [&]() -> ZephObject* {
             ZephWedge* w = new ZephWedge;
             w->m_Angle = -inf;
             return w;
         }},
        {"pen of NaN width", rectangleWith([&](ZephRectangle& r) { r.GetPen().SetWidth(nan); })},
        {"pen of NaN dashes",
         rectangleWith([&](ZephRectangle& r) {
             PArrayFloat64 odd;
             odd.Add(nan);
             // Cairo refuses a negative dash length with an error status that stays on the
             // context, so such a list must not reach it as it is.
             odd.Add(-1);
             r.GetPen().SetDashesAndGaps(odd, odd);
         })},
        {"radial gradient of negative radius",
         rectangleWith([&](ZephRectangle& r) {
             r.GetBrush().m_Style = ZEPH_BRUSH_GRADIENT;
             r.GetBrush().m_GradientRadius1 = -5;
         })},
        {"linear gradient to an infinite point",
         rectangleWith([&](ZephRectangle& r) {
             r.GetBrush().m_Style = ZEPH_BRUSH_GRADIENT;
             r.GetBrush().m_GradientStyle = ZEPH_GRADIENT_LINEAR;
             r.GetBrush().m_GradientPoint2 = PGPoint(inf, 0);
         })},
        {"gradient stop at NaN",
         rectangleWith([&](ZephRectangle& r) {
             r.GetBrush().m_Style = ZEPH_BRUSH_GRADIENT;
             r.GetBrush().m_GradientColorStops.AddCopy(ZephColorStop(nan, PGColor()));
         })},
        {"gradient of huge points",
         rectangleWith([&](ZephRectangle& r) {
             r.GetBrush().m_Style = ZEPH_BRUSH_GRADIENT;
             r.GetBrush().m_GradientPoint1 = PGPoint(1e300, -1e300);
             r.GetBrush().m_GradientRadius2 = 1e300;
         })},
        {"hatch of NaN scale",
         rectangleWith([&](ZephRectangle& r) {
             r.GetBrush().m_Style = ZEPH_BRUSH_HATCH;
             r.GetBrush().m_HatchScale = nan;
         })},
    };

    // Image placements: scale 0 (no inverse), too fine or too coarse for
    // the rasteriser, turned by a NaN or huge angle, and offset far away.
    std::vector<std::pair<std::string, std::function<ZephObject*()>>> images;
    // Scale and rotation go to the brush; the offset moves the rectangle that carries it.
    struct Placement {
        double scale, rotation, offset;
    };
    for (Placement p : {Placement{0, 0, 0}, Placement{1e-6, 0, 0}, Placement{1e-9, 30, 0}, Placement{1e9, 0, 0},
                        Placement{1, nan, 0}, Placement{1, 1e300, 0}, Placement{3, 17, 1e7},
                        Placement{1e-3, 45, -3e6}, Placement{inf, 0, 0}}) {
        // The name prints numbers with six decimals, so a scale of 1e-9 appears as 0.000000. The
        // rotation of 30 is what tells that entry from the one with scale 0.
        images.emplace_back("image pattern scale " + std::to_string(p.scale) + " rotation " +
                                std::to_string(p.rotation) + " offset " + std::to_string(p.offset),
                            [p]() -> ZephObject* {
                                ZephRectangle* r = new ZephRectangle;
                                r->m_CenterPoint = PGPoint(p.offset, p.offset);
                                // The rectangle is far larger than the 37 by 23 pixel image, so
                                // the pattern has to repeat a great many times across it.
                                r->m_WidthAndHeight = PGSize(1e7, 1e7);
                                ZephBrush& brush = r->GetBrush();
                                brush.m_Style = ZEPH_BRUSH_IMAGE_PATTERN;
                                brush.m_ImagePattern.Create(37, 23, PGIMAGE_LAYOUT_ARGB);
                                // Fills all 37 * 23 * 4 = 3404 bytes with the same value, which
                                // also makes every pixel partly transparent.
                                std::fill(brush.m_ImagePattern.GetPixels(),
                                          brush.m_ImagePattern.GetPixels() + 37 * 23 * 4, 200);
                                brush.m_ImageScale = p.scale;
                                brush.m_ImageRotation = p.rotation;
                                return r;
                            });
    }
    // Joins both tables under one element type, so that a single loop treats them alike.
    std::vector<std::pair<std::string, std::function<ZephObject*()>>> all;
    for (const Case& c : cases)
        all.emplace_back(c.name, c.make);
    all.insert(all.end(), images.begin(), images.end());

    for (const auto& entry : all) {
        ASSERT_NO_FATAL_FAILURE(zephtest::ExpectNextObjectDraws(
            entry.first, entry.second, [](ZephObject* hostile, ZephRenderInfo* info) {
                hostile->Render(info);
                // The hit path has to exist even for a shape that cannot be drawn. The caller owns
                // it and releases it with cairo_path_destroy.
                cairo_path_t* outline = hostile->GetHitPath(info);
                ASSERT_NE(outline, nullptr);
                cairo_path_destroy(outline);
            }));
    }
}

}  // namespace
