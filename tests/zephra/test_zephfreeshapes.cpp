// Curves, polygons, paths and lines: their outlines as point lists, the
// line's bands by pixel coverage, transforms, and the items a path keeps
// without drawing them.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pgraphics/canvas.h"
#include "pgraphics/pggeometry.h"
#include "shapetesthelpers.h"
#include "zephra/zephcurve.h"
#include "zephra/zephline.h"
#include "zephra/zephpath.h"
#include "zephra/zephpolygon.h"
#include "zephra/zephrectangle.h"

namespace {

using pgtest::Canvas;
using zephtest::ObjectOutline;
using zephtest::OutlineEnds;
using zephtest::OutlineItem;
using zephtest::OutlineItems;
using zephtest::OutlineKinds;
using zephtest::ReadElements;
using zephtest::WrittenElements;

// Cairo stores path points in steps of 1/256 pixel. At the 256 pixels a unit used by SvgArc, one
// step is 1/65536 unit, about 1.5e-5, so this tolerance sits just above one step.
constexpr double kEps = 2e-5;
// Pixel words hold alpha, red, green and blue from the high byte down, so both colours are fully
// opaque and an untouched pixel reads 0.
constexpr uint32_t kBlue = 0xFF0000FF, kBlack = 0xFF000000;

// Compares where the outline items end, leaving out the control points of curves. The fatal size
// check returns from this helper alone, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
// stop the test as well.
void ExpectEnds(const std::vector<OutlineItem>& items, const std::vector<PGPoint>& want, double tolerance,
                const std::string& what)
{
    std::vector<PGPoint> ends = OutlineEnds(items);
    ASSERT_EQ(ends.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_NEAR(ends[i].x, want[i].x, tolerance) << what << " point " << i;
        EXPECT_NEAR(ends[i].y, want[i].y, tolerance) << what << " point " << i;
    }
}

// Takes the kind as a plain number so that tests can also build items of unknown kinds, such as 9
// or 0.
ZephPathStruct Item(uint32_t type, std::vector<PGPoint> points)
{
    ZephPathStruct item(type);
    for (const PGPoint& p : points)
        item.m_Points.AppendCopy(p);
    return item;
}

// Builds a path holding exactly the given items. The caller owns the result; the tests put it
// straight into a unique_ptr.
ZephPath* PathOf(std::vector<ZephPathStruct> items)
{
    ZephPath* path = new ZephPath;
    // A new path already carries its two default figures, which would otherwise come before the
    // items under test.
    path->m_Path.RemoveAll();
    for (const ZephPathStruct& item : items)
        path->m_Path.AppendCopy(item);
    return path;
}

// The outline PGAddSvgArcPath gives from start, at 256 pixels a unit.
std::vector<OutlineItem> SvgArc(const PGPoint& start, double rx, double ry, double rotation, bool large, bool sweep,
                                const PGPoint& end)
{
    // The small surface does not limit the outline: the path is copied and not drawn, so points
    // far outside 10 by 10 pixels are kept.
    Canvas canvas(10, 10);
    // Must come before the move and the arc, since cairo rounds points in device space as they are
    // added. cairo_copy_path then maps them back to user units, so callers compare in units and
    // not pixels.
    cairo_scale(canvas.cr(), 256, 256);
    cairo_move_to(canvas.cr(), start.x, start.y);
    PGAddSvgArcPath(canvas.cr(), rx, ry, rotation, large, sweep, end.x, end.y);
    cairo_path_t* path = cairo_copy_path(canvas.cr());
    std::vector<OutlineItem> items = OutlineItems(path);
    cairo_path_destroy(path);
    return items;
}

void ExpectSameOutline(const std::vector<OutlineItem>& got, const std::vector<OutlineItem>& want,
                       const std::string& what)
{
    // Equal kinds mean equal item counts and, letter by letter, equal point counts. The loops
    // below rely on this when they index want by the sizes of got.
    ASSERT_EQ(OutlineKinds(got), OutlineKinds(want)) << what;
    for (size_t i = 0; i < got.size(); i++) {
        for (size_t p = 0; p < got[i].points.size(); p++) {
            EXPECT_NEAR(got[i].points[p].x, want[i].points[p].x, kEps) << what << " item " << i;
            EXPECT_NEAR(got[i].points[p].y, want[i].points[p].y, kEps) << what << " item " << i;
        }
    }
}

// ---- curve, polygon, path outlines ----

TEST(ZephFreeShapeOutline, CurveIsOneOpenSegment)
{
    ZephCurve curve;
    std::vector<OutlineItem> items = ObjectOutline(&curve);
    EXPECT_EQ(OutlineKinds(items), "MC") << "no chord back to the start";
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NEAR(items[0].points[0].x, 30, kEps);
    EXPECT_NEAR(items[0].points[0].y, 50, kEps);
    // A curve item holds its two control points followed by its end point.
    ASSERT_EQ(items[1].points.size(), 3u);
    EXPECT_NEAR(items[1].points[0].y, 20, kEps);
    EXPECT_NEAR(items[1].points[1].x, 50, kEps);
    EXPECT_NEAR(items[1].points[2].x, 60, kEps);
    EXPECT_NEAR(items[1].points[2].y, 30, kEps);
}

TEST(ZephFreeShapeOutline, Polygons)
{
    ZephPolygon polygon;
    std::vector<OutlineItem> items = ObjectOutline(&polygon);
    // Only the first six kinds are compared because cairo adds a move of its own after a close.
    // The five items checked next are the ones before the close, which has no point.
    EXPECT_EQ(OutlineKinds(items).substr(0, 6), "MLLLLZ");
    ASSERT_NO_FATAL_FAILURE(ExpectEnds(std::vector<OutlineItem>(items.begin(), items.begin() + 5),
                                       {{10, 10}, {15, 5}, {20, 10}, {18, 20}, {12, 20}}, kEps, "default polygon"));

    // One point: a move and a close, nothing visible.
    polygon.m_PolygonPoints.RemoveAll();
    polygon.m_PolygonPoints.AppendCopy(PGPoint(20, 20));
    items = ObjectOutline(&polygon);
    EXPECT_EQ(OutlineKinds(items).substr(0, 2), "MZ");
    // Brush and pen are both set to be visible, so empty rows can't be explained by missing paint.
    // A dot from the 3-wide pen would reach 1.5 units around (20, 20), well inside the window
    // scanned below.
    polygon.GetBrush().SetColor(PGColor(0, 0, 255, 255));
    polygon.GetPen().SetWidth(3);
    Canvas canvas(40, 40);
    ZephRenderInfo info(canvas.cr(), 40, 40);
    polygon.Render(&info);
    for (int y = 15; y < 25; y++)
        EXPECT_EQ(canvas.RowCoverage(y, 15, 25), 0.0) << "row " << y;
}

TEST(ZephFreeShapeOutline, EmptyListsGiveNoOutlineAndLeaveThePathAlone)
{
    std::unique_ptr<ZephPolygon> polygon(new ZephPolygon);
    polygon->m_PolygonPoints.RemoveAll();
    std::unique_ptr<ZephPath> path(PathOf({}));
    // The casts give both pointers one type, which the braced list needs.
    for (ZephObject* object : {static_cast<ZephObject*>(polygon.get()), static_cast<ZephObject*>(path.get())}) {
        Canvas canvas(40, 40);
        ZephRenderInfo info(canvas.cr(), 40, 40);
        // Leaves a marker in the context: if GetHitPath cleared the path before finding its list
        // empty, the current point checked below would be gone.
        cairo_rectangle(canvas.cr(), 1, 1, 2, 2);
        EXPECT_EQ(object->GetHitPath(&info), nullptr) << object->GetTypeId();
        EXPECT_TRUE(cairo_has_current_point(canvas.cr())) << "the context's path is untouched";
        // Removes the marker rectangle so that Render starts from an empty path and can't paint
        // it.
        cairo_new_path(canvas.cr());
        // Drawn: nothing of its own, but its children.
        ZephRectangle* child = new ZephRectangle;
        child->GetBrush().SetColor(PGColor(0, 0, 255, 255));
        object->AppendChild(child);
        object->Render(&info);
        EXPECT_EQ(canvas.At(25, 15), kBlue) << object->GetTypeId();
        // Neither appending a child nor rendering counts as a modification of the object.
        EXPECT_FALSE(object->IsModified());
    }
}

TEST(ZephFreeShapeOutline, DefaultPathDrawsTwoBlueFigures)
{
    ZephPath path;
    std::vector<OutlineItem> items = ObjectOutline(&path);
    // cairo folds the start at the origin into the first move, and follows
    // each close with a move to the figure's start.
    std::string kinds = OutlineKinds(items);
    EXPECT_EQ(kinds.substr(0, 5), "MLLCZ");
    std::vector<PGPoint> ends = OutlineEnds(items);
    // Four ends belong to the first figure, so at least five must follow its close. This also
    // keeps the begin() + 4 below within the list.
    ASSERT_GE(ends.size(), 9u);
    ASSERT_NO_FATAL_FAILURE(
        ExpectEnds(std::vector<OutlineItem>(items.begin(), items.begin() + 4), {{50, 30}, {70, 70}, {50, 70}, {50, 50}},
                   kEps, "first figure"));
    std::vector<OutlineItem> diamond;
    // Starts after the five items \"MLLCZ\" of the first figure. Closes are dropped because they
    // carry no point to compare.
    for (size_t i = 5; i < items.size(); i++) {
        if (items[i].kind != 'Z')
            diamond.push_back(items[i]);
    }
    ASSERT_GE(diamond.size(), 4u);
    ASSERT_NO_FATAL_FAILURE(ExpectEnds(std::vector<OutlineItem>(diamond.begin(), diamond.begin() + 4),
                                       {{37.5, 30}, {47.5, 40}, {37.5, 50}, {27.5, 40}}, kEps, "diamond"));

    Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    // Without the pen, the pixels show the fill alone, and a stroke can't colour places near an
    // edge.
    path.GetPen().SetStyle(ZEPH_PEN_TRANSPARENT);
    path.Render(&info);
    EXPECT_EQ(canvas.At(55, 60), kBlue);
    EXPECT_EQ(canvas.At(42, 60), kBlue) << "inside the curved side";
    EXPECT_EQ(canvas.At(37, 40), kBlue) << "the diamond";
    // The side from (50, 30) to (70, 70) is at x = 52.75 in the middle of this row (y = 35.5), so
    // x = 62 lies clearly outside the fill.
    EXPECT_EQ(canvas.At(62, 35), 0u) << "right of the slanted side";
    EXPECT_EQ(canvas.At(30, 60), 0u);
}

TEST(ZephFreeShapeOutline, PathItemsBeyondTheFiveKindsAndShortItems)
{
    // A first line starts at the origin; unknown kinds and items with too few
    // points add nothing.
    std::unique_ptr<ZephPath> path(PathOf({Item(ZEPH_PATH_LINE_TO, {{10, 10}}),
                                           Item(9, {{70, 70}, {80, 80}}),
                                           Item(0, {}),
                                           Item(ZEPH_PATH_LINE_TO, {}),
                                           Item(ZEPH_PATH_CURVE_TO, {{1, 1}, {2, 2}}),
                                           Item(ZEPH_PATH_ARC_TO, {{5, 5}, {0, 0}, {1, 0}}),
                                           Item(ZEPH_PATH_LINE_TO, {{20, 10}})}));
    // Seven items leave three outline entries. The curve has two points where three are needed,
    // the arc three where five are needed. The last line still runs on from (10, 10), so the
    // skipped items do not move the current point either.
    std::vector<OutlineItem> items = ObjectOutline(path.get());
    EXPECT_EQ(OutlineKinds(items), "MLL");
    ASSERT_NO_FATAL_FAILURE(ExpectEnds(items, {{0, 0}, {10, 10}, {20, 10}}, kEps, "line from the origin"));

    // Every item, known or not, is written back and read again as it was.
    std::string written = WrittenElements(path.get());
    EXPECT_NE(written.find("<path_type>9</path_type>"), std::string::npos);
    EXPECT_NE(written.find("<path_type>0</path_type>"), std::string::npos);
    // Starts with the default figures, so the equality below also needs reading to replace the
    // list and not append to it.
    ZephPath read;
    // Cuts off the enclosing element, 12 characters of opening tag and 13 of closing tag, because
    // ReadElements is given just the inner elements.
    ASSERT_NO_FATAL_FAILURE(ReadElements(&read, written.substr(12, written.size() - 25)));
    EXPECT_TRUE(read.m_Path.IsEqual(path->m_Path));
    EXPECT_EQ(read.m_Path.GetItem(1)->m_Points.GetCount(), 2u);
}

TEST(ZephFreeShapeOutline, ArcItemsFollowTheSvgArc)
{
    // An arc item has five points: the radii, the rotation in x, the large flag in x, the sweep
    // flag in x, and the end. The y values 7, 5 and 9 are filler that must not affect the outline.
    struct Case {
        const char* name;
        double flag;
        bool large;
    };
    const Case cases[] = {{"0.99 is no large arc", 0.99, false}, {"1.0 is a large arc", 1.0, true}};
    for (const Case& c : cases) {
        std::unique_ptr<ZephPath> path(PathOf({Item(ZEPH_PATH_MOVE_TO, {{40, 40}}),
                                               Item(ZEPH_PATH_ARC_TO, {{20, 10}, {30, 7}, {c.flag, 5}, {0, 9}, {60, 40}})}));
        ASSERT_NO_FATAL_FAILURE(
            ExpectSameOutline(ObjectOutline(path.get()), SvgArc({40, 40}, 20, 10, 30, c.large, false, {60, 40}), c.name));
    }

    // A mirror turns the horizontal radius negative; the arc uses its size.
    std::unique_ptr<ZephPath> path(PathOf({Item(ZEPH_PATH_MOVE_TO, {{40, 40}}),
                                           Item(ZEPH_PATH_ARC_TO, {{20, 10}, {0, 0}, {1, 0}, {1, 0}, {60, 40}})}));
    cairo_matrix_t mirror;
    // Maps x to 100 - x and y to y + 5, so the start (40, 40) becomes (60, 45) and the end (60,
    // 40) becomes (40, 45). The radii take no offset: (20, 10) becomes (-20, 10).
    cairo_matrix_init(&mirror, -1, 0, 0, 1, 100, 5);
    path->ApplyTransform(&mirror, 1, 1);
    const wxArrayPGPoint& arc = path->m_Path.GetItem(1)->m_Points;
    EXPECT_EQ(*arc.GetItem(0), PGPoint(-20, 10)) << "radii mapped as a distance";
    EXPECT_EQ(*arc.GetItem(2), PGPoint(1, 0)) << "flags unchanged";
    EXPECT_EQ(*arc.GetItem(4), PGPoint(40, 45)) << "end mapped as a point";
    EXPECT_EQ(*path->m_Path.GetItem(0)->m_Points.GetItem(0), PGPoint(60, 45));
    ASSERT_NO_FATAL_FAILURE(
        ExpectSameOutline(ObjectOutline(path.get()), SvgArc({60, 45}, 20, 10, 0, true, true, {40, 45}), "mirrored"));
}

TEST(ZephFreeShapeTransform, PointsMapAndClonesOwnTheirLists)
{
    cairo_matrix_t m;
    // Maps x to 2x + 1 and y to 3y - 1: the curve's start (30, 50) becomes (61, 149). The scale
    // arguments 5, 5 passed along with it leave the points alone.
    cairo_matrix_init(&m, 2, 0, 0, 3, 1, -1);
    ZephCurve curve;
    curve.ApplyTransform(&m, 5, 5);
    EXPECT_EQ(curve.m_StartPoint, PGPoint(61, 149));
    EXPECT_EQ(curve.m_EndPoint, PGPoint(121, 89));
    EXPECT_TRUE(curve.IsModified());

    ZephPolygon polygon;
    // Cloned before the transform, so a point list shared between the two would show the moved
    // points in the clone.
    std::unique_ptr<ZephObject> clone(polygon.Clone());
    polygon.ApplyTransform(&m, 5, 5);
    EXPECT_EQ(*polygon.m_PolygonPoints.GetItem(1), PGPoint(31, 14));
    auto* copy = dynamic_cast<ZephPolygon*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy->m_PolygonPoints.GetItem(1), PGPoint(15, 5)) << "the clone keeps its own points";

    ZephPath path;
    std::unique_ptr<ZephObject> pathClone(path.Clone());
    // Changes a point inside an item, not the item list itself, so the check fails if the clone
    // copied the items but shared their inner point lists.
    path.m_Path.GetItem(0)->m_Points.GetItem(0)->x = 1;
    EXPECT_EQ(dynamic_cast<ZephPath*>(pathClone.get())->m_Path.GetItem(0)->m_Points.GetItem(0)->x, 50);
    EXPECT_EQ(dynamic_cast<ZephPath*>(pathClone.get())->GetBrush().m_Color, PGColor(0, 0, 255, 255));
}

// ---- line ----

TEST(ZephLineOutline, Bands)
{
    ZephLine line;
    std::vector<OutlineItem> items = ObjectOutline(&line);
    EXPECT_EQ(OutlineKinds(items).substr(0, 5), "MLLLZ");
    // Near (10, 10) (a thousandth in) and at (90, 90), 0.25 to each side.
    double h = 0.25 / std::sqrt(2.0), in = 0.08;
    ASSERT_NO_FATAL_FAILURE(
        ExpectEnds(std::vector<OutlineItem>(items.begin(), items.begin() + 4),
                   {{10 + in + h, 10 + in - h}, {90 + h, 90 - h}, {90 - h, 90 + h}, {10 + in - h, 10 + in + h}}, 1e-3,
                   "default band"));

    struct Case {
        const char* name;
        std::vector<double> widths;
        std::vector<PGPoint> upper;  // the outbound side
    };
    // The upper side lies half the local width above y = 50: width 1 gives 49.5 and width 3 gives
    // 48.5. The widths are spread evenly along the line, and x starts a thousandth of the length
    // in, at 0.1.
    const Case cases[] = {
        {"{1, 3}: a trapezoid", {1, 3}, {{0.1, 49.5}, {100, 48.5}}},
        {"{1, 3, 1}: widest in the middle", {1, 3, 1}, {{0.1, 49.5}, {50, 48.5}, {100, 49.5}}},
    };
    for (const Case& c : cases) {
        line.m_StartPoint = PGPoint(0, 50);
        line.m_EndPoint = PGPoint(100, 50);
        // The line is reused between cases, so the widths of the one before must go first.
        line.m_Width.RemoveAll();
        for (double w : c.widths)
            line.m_Width.Add(w);
        items = ObjectOutline(&line);
        // Each width gives one vertex on either side: two widths make \"MLLLZ\", three make two
        // more lines before the close.
        size_t vertices = c.upper.size() * 2;
        ASSERT_EQ(OutlineKinds(items).substr(0, vertices + 1), std::string("M") + std::string(vertices - 1, 'L') + "Z")
            << c.name;
        ASSERT_NO_FATAL_FAILURE(
            ExpectEnds(std::vector<OutlineItem>(items.begin(), items.begin() + c.upper.size()), c.upper, 2e-3, c.name));
        // Between two widths the value is interpolated: halfway from 1 to 3 it is 2, while {1, 3,
        // 1} has its middle width exactly there.
        EXPECT_NEAR(line.GetWidthAt(50), c.widths.size() == 2 ? 2 : 3, 1e-9) << c.name;
        EXPECT_NEAR(line.GetWidthAt(100), c.widths.back(), 1e-9) << c.name;
    }
}

// The stretches of the row at y = 50 units that the band covers, in units,
// at 4 pixels a unit.
std::vector<std::pair<double, double>> Covered(ZephLine& line)
{
    Canvas canvas(400, 400);
    cairo_scale(canvas.cr(), 4, 4);
    ZephRenderInfo info(canvas.cr(), 400, 400);
    line.Render(&info);
    std::vector<std::pair<double, double>> runs;
    bool in = false;
    // Runs one step past the last column, where on is forced to false, so a band reaching the
    // right edge is closed at 400 / 4 = 100.
    for (int x = 0; x <= 400; x++) {
        // Pixel row 199 spans y = 49.75 to 50 units, just above the centre line, so it lies within
        // the 2-wide bands of the cases below.
        bool on = x < 400 && canvas.Coverage(x, 199) > 0.5;
        if (on && !in)
            runs.emplace_back(x / 4.0, 0);
        if (!on && in)
            runs.back().second = x / 4.0;
        in = on;
    }
    return runs;
}

TEST(ZephLineRender, DashCoverage)
{
    using Runs = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        std::vector<double> widths, dashes, gaps;
        Runs want;
    };
    // Dashes and gaps pair up, and the shorter list sets the number of pairs. With {5, 2} and {1}
    // the 2 has no gap and is dropped, so the pattern repeats every 6 units: band 16 starts at 96
    // and is cut at the line's end, 100.
    const Case cases[] = {
        {"solid", {2}, {}, {}, {{0, 100}}},
        {"dashes 10, gaps 5",
         {2},
         {10},
         {5},
         {{0, 10}, {15, 25}, {30, 40}, {45, 55}, {60, 70}, {75, 85}, {90, 100}}},
        {"dashes 10, gaps 10", {2}, {10}, {10}, {{0, 10}, {20, 30}, {40, 50}, {60, 70}, {80, 90}}},
        {"dashes {5, 2} with gaps {1}: the pair (5, 1) only",
         {2},
         {5, 2},
         {1},
         {{0, 5}, {6, 11}, {12, 17}, {18, 23}, {24, 29}, {30, 35}, {36, 41}, {42, 47}, {48, 53}, {54, 59},
          {60, 65}, {66, 71}, {72, 77}, {78, 83}, {84, 89}, {90, 95}, {96, 100}}},
        {"no widths", {}, {}, {}, {}},
        {"dashes of no length", {2}, {0}, {5}, {}},
    };
    for (const Case& c : cases) {
        ZephLine line;
        line.m_StartPoint = PGPoint(0, 50);
        line.m_EndPoint = PGPoint(100, 50);
        // A new line has a default width but empty dash and gap lists, so the widths alone need
        // clearing.
        line.m_Width.RemoveAll();
        for (double w : c.widths)
            line.m_Width.Add(w);
        for (double d : c.dashes)
            line.m_DashList.Add(d);
        for (double g : c.gaps)
            line.m_GapList.Add(g);
        Runs got = Covered(line);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); i++) {
            // One pixel is 0.25 units, so the tolerance allows an edge to fall one pixel to either
            // side.
            EXPECT_NEAR(got[i].first, c.want[i].first, 0.3) << c.name << " band " << i;
            EXPECT_NEAR(got[i].second, c.want[i].second, 0.3) << c.name << " band " << i;
        }
    }

    // A zero-length line draws nothing; a file without "width" neither, and
    // gives an empty outline.
    ZephLine point;
    // Keeps its default width, so the empty result comes from the missing length.
    point.m_StartPoint = point.m_EndPoint = PGPoint(50, 50);
    EXPECT_TRUE(Covered(point).empty());
    ZephLine read;
    ASSERT_NO_FATAL_FAILURE(
        ReadElements(&read, "<start_point><x>0</x><y>50</y></start_point><end_point><x>100</x><y>50</y></end_point>"));
    // A new line has one width, so reading elements without \"width\" must have removed the
    // default.
    EXPECT_EQ(read.m_Width.GetCount(), 0u);
    EXPECT_TRUE(Covered(read).empty());
    EXPECT_TRUE(ObjectOutline(&read).empty());
}

TEST(ZephLineRender, BandIsBlackWithoutOutlineAndStampsElsewhere)
{
    ZephLine line;
    line.m_Width.RemoveAll();
    line.m_Width.Add(4);
    Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    // The 4-wide band covers y = 78 to 82, so row 79 is fully inside it. The line's own diagonal
    // passes through (50, 50), which would be black if its stored points were drawn.
    line.RenderLineAt(&info, PGPoint(10, 80), PGPoint(90, 80));
    EXPECT_EQ(canvas.At(50, 79), kBlack);
    EXPECT_EQ(canvas.At(50, 50), 0u) << "its own points are not used";
    EXPECT_EQ(line.m_StartPoint, PGPoint(10, 10));
    EXPECT_EQ(line.m_EndPoint, PGPoint(90, 90));
}

TEST(ZephLineTransform, WidthsFollowTheDirection)
{
    struct Case {
        const char* name;
        PGPoint end;
        double factor;
    };
    // With sx = 2 and sy = 1, the factor depends on the line's direction, because a width is
    // measured across it: a horizontal line is thick in y. Dashes and gaps take the same factor,
    // so on the diagonal 0.5, 2 and 4 become 0.75, 3 and 6.
    const Case cases[] = {
        {"horizontal takes sy", {100, 0}, 1.0},
        {"vertical takes nearly sx", {0, 100}, 2.0},
        {"diagonal takes the mean", {100, 100}, 1.5},
    };
    for (const Case& c : cases) {
        ZephLine line;
        line.m_StartPoint = PGPoint(0, 0);
        line.m_EndPoint = c.end;
        line.m_DashList.Add(2);
        line.m_GapList.Add(4);
        cairo_matrix_t identity;
        // The identity keeps the points and so the direction fixed, leaving the two scale
        // arguments as the sole cause of a change.
        cairo_matrix_init_identity(&identity);
        line.ApplyTransform(&identity, 2, 1);
        EXPECT_NEAR(line.m_Width[0], 0.5 * c.factor, 1e-6) << c.name;
        EXPECT_NEAR(line.m_DashList[0], 2 * c.factor, 1e-6) << c.name;
        EXPECT_NEAR(line.m_GapList[0], 4 * c.factor, 1e-6) << c.name;
    }
}

TEST(ZephLineObject, ElementsAndCopies)
{
    ZephLine line;
    std::string written = WrittenElements(&line);
    EXPECT_NE(written.find("<width><item>0.500000</item></width>"), std::string::npos);
    EXPECT_EQ(written.find("dash_list"), std::string::npos) << "empty lists other than width are left out";
    EXPECT_LT(written.find("<end_point>"), written.find("<width>"));
    EXPECT_LT(written.find("<width>"), written.find("<line_pen>"));
    line.m_Width.RemoveAll();
    written = WrittenElements(&line);
    // Searches without the closing bracket so that a self-closed empty element would match too.
    EXPECT_NE(written.find("<width"), std::string::npos) << "width is written also when empty";

    line.m_DashList.Add(3);
    line.m_GapList.Add(1);
    std::unique_ptr<ZephObject> clone(line.Clone());
    // Written after cloning, so the clone still holding 3 shows that it has its own dash list.
    line.m_DashList[0] = 9;
    EXPECT_EQ(dynamic_cast<ZephLine*>(clone.get())->m_DashList[0], 3);
    EXPECT_EQ(WrittenElements(clone.get()).find("<dash_list><item>3.000000</item></dash_list>") != std::string::npos,
              true);
}

}  // namespace
