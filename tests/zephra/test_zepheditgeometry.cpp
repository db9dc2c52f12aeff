// The editor view's geometry on a plain cairo context: the handles of a
// selection box, the move marker held inside the design area, the rotate
// marker, and which handle a pixel hits.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/pxmlpugixml.h"
#include "pgraphics/pggeometry.h"
#include "zephra/editor/zepheditgeometry.h"
#include "zephra/zephboard.h"

namespace {

// A 1000 x 500 pixel view without letter-box: a design unit is 10 pixels
// across and 5 down, so a 7-pixel handle is 0.7 x 1.4 design units.
constexpr int kWidth = 1000, kHeight = 500;
constexpr double kHx = 0.7, kHy = 1.4;
// cairo keeps paths on a grid of 1/256 device pixel.
constexpr double kTolerance = 1e-3;

class HandleGeometry : public ::testing::Test {
protected:
    HandleGeometry() : m_Scratch(nullptr, kWidth, kHeight) {}
    ~HandleGeometry() override { ZephFreeHandlePaths(m_Handles); }

    void Build(const ZephBox& box, bool cornerLocked, bool rotatable = false, double angle = 0)
    {
        ZephFreeHandlePaths(m_Handles);
        ZephBuildHandlePaths(m_Scratch.Get(), box, cornerLocked, rotatable, PGPoint(50, 50), angle, m_Handles);
    }
    ZephBox Extents(int index) { return ZephPathExtents(m_Scratch.Get(), m_Handles[index]); }
    // The centre of a handle's extents, in design units.
    PGPoint Centre(int index)
    {
        ZephBox box = Extents(index);
        return PGPoint(box.x + box.width / 2, box.y + box.height / 2);
    }

    ZephEditContext m_Scratch;
    cairo_path_t* m_Handles[ZEPH_HANDLE_COUNT] = {};
};

TEST_F(HandleGeometry, SquaresSitAroundTheBox)
{
    const ZephBox box{20, 30, 40, 20};
    struct Square {
        int index;
        double x, y;  // top-left corner
    };
    const Square squares[] = {
        {0, 20 - 2 * kHx, 30 - 2 * kHy},       {1, 40 - kHx / 2, 30 - 2 * kHy}, {2, 60 + kHx, 30 - 2 * kHy},
        {3, 20 - 2 * kHx, 40 - kHy / 2},       {4, 60 + kHx, 40 - kHy / 2},     {5, 20 - 2 * kHx, 50 + kHy},
        {6, 40 - kHx / 2, 50 + kHy},           {7, 60 + kHx, 50 + kHy},
    };
    Build(box, false);
    for (const Square& s : squares) {
        SCOPED_TRACE(s.index);
        ASSERT_NE(m_Handles[s.index], nullptr);
        ZephBox e = Extents(s.index);
        EXPECT_NEAR(e.x, s.x, kTolerance);
        EXPECT_NEAR(e.y, s.y, kTolerance);
        EXPECT_NEAR(e.width, kHx, kTolerance);
        EXPECT_NEAR(e.height, kHy, kTolerance);
    }
    EXPECT_NE(m_Handles[ZEPH_HANDLE_MOVE], nullptr);
    EXPECT_EQ(m_Handles[ZEPH_HANDLE_ROTATE], nullptr);  // not a layer or container

    // The corner lock leaves the corners, the move and the rotate handles.
    Build(box, true, true);
    for (int i = 0; i < ZEPH_HANDLE_COUNT; i++) {
        bool edge = i == 1 || i == 3 || i == 4 || i == 6;
        EXPECT_EQ(m_Handles[i] == nullptr, edge) << i;
    }
}

TEST_F(HandleGeometry, MoveMarkerStaysInsideTheDesignArea)
{
    // x, y of the box; where the marker's centre ends up.
    struct Case {
        double x, y;
        double cx, cy;
    };
    const Case cases[] = {
        {20, 30, 20 + 2.5 * kHx, 30 + 2.5 * kHy},  // 2hx, 2hy inside the corner
        {-5, -10, 1.5 * kHx, 1.5 * kHy},           // held hx, hy from the left and top
        {0, 0, 2.5 * kHx, 2.5 * kHy},              // just inside: not held
        {97.9, 96.2, 100 - 1.5 * kHx, 100 - 1.5 * kHy},  // mx + hx reaches 100: held at 100 - 2hx
        {97.8, 95.7, 97.8 + 2.5 * kHx, 95.7 + 2.5 * kHy},  // just short of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        Build(ZephBox{c.x, c.y, 1, 1}, false);
        PGPoint centre = Centre(ZEPH_HANDLE_MOVE);
        EXPECT_NEAR(centre.x, c.cx, kTolerance);
        EXPECT_NEAR(centre.y, c.cy, kTolerance);
    }
}

TEST_F(HandleGeometry, RotateMarkerStands200PixelsOutAtTheAngle)
{
    // The rotation point (50, 50) is pixel (500, 250); 200 pixels out is 20
    // design units across or 40 down.
    Build(ZephBox{20, 30, 40, 20}, false, true, 0);
    ZephBox e = Extents(ZEPH_HANDLE_ROTATE);
    EXPECT_NEAR(e.x, 50 - kHx / 2, kTolerance);
    EXPECT_NEAR(e.x + e.width, 70 + kHx / 2, kTolerance);
    EXPECT_NEAR(e.y + e.height / 2, 50, kTolerance);
    Build(ZephBox{20, 30, 40, 20}, false, true, 90);
    e = Extents(ZEPH_HANDLE_ROTATE);
    EXPECT_NEAR(e.x + e.width / 2, 50, kTolerance);
    EXPECT_NEAR(e.y, 50 - kHy / 2, kTolerance);
    EXPECT_NEAR(e.y + e.height, 90 + kHy / 2, kTolerance);
}

TEST_F(HandleGeometry, HitTestFindsTheHandleUnderAPixel)
{
    Build(ZephBox{20, 30, 40, 20}, false, true);
    cairo_t* cr = m_Scratch.Get();
    for (int i = 0; i < ZEPH_HANDLE_COUNT; i++) {
        int x = 0, y = 0;
        ASSERT_TRUE(ZephHandlePathCentre(cr, m_Handles[i], &x, &y));
        // The rotate handle's extents centre lies on its arm, between its
        // circles: the arm encloses nothing.
        EXPECT_EQ(ZephHitTestHandlePaths(cr, m_Handles, x, y), i == ZEPH_HANDLE_ROTATE ? -1 : i) << i;
    }
    // The move marker's cross arms enclose nothing either; inside the box
    // there is no handle.
    PGPoint c = Centre(ZEPH_HANDLE_MOVE);
    EXPECT_EQ(ZephHitTestHandlePaths(cr, m_Handles, (c.x + 0.9 * kHx) * 10, c.y * 5), -1);
    EXPECT_EQ(ZephHitTestHandlePaths(cr, m_Handles, 400, 200), -1);
    // The rotate marker's circle at the rotation point.
    EXPECT_EQ(ZephHitTestHandlePaths(cr, m_Handles, 500, 250), ZEPH_HANDLE_ROTATE);

    int x = 0, y = 0;
    EXPECT_FALSE(ZephHandlePathCentre(cr, nullptr, &x, &y));
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
}

TEST(ZephEditContext, LetterBoxMapsTheDesignArea)
{
    // A 4:3 dashboard on a 1600 x 600 view: the design area is 800 pixels
    // wide, centred.
    Zephboard board;
    PXmlPugiXml xml(PXML_TEXT_UTF16);
    xml.LoadFromUtf8(PByteString("<p><visible>yes</visible><maintain_aspect_ratio>yes</maintain_aspect_ratio>"
                                 "<aspect_ratio_x>4</aspect_ratio_x><aspect_ratio_y>3</aspect_ratio_y></p>"));
    board.ReadXmlAttributes(&xml, xml.GetRootElement());
    ZephEditContext scratch(&board, 1600, 600);
    double x = 0, y = 0;
    cairo_user_to_device(scratch.Get(), &x, &y);
    EXPECT_NEAR(x, 400, kTolerance);
    EXPECT_NEAR(y, 0, kTolerance);
    x = 100;
    y = 100;
    cairo_user_to_device(scratch.Get(), &x, &y);
    EXPECT_NEAR(x, 1200, kTolerance);
    EXPECT_NEAR(y, 600, kTolerance);
}

}  // namespace

namespace {

// The drag matrix on the same 1000 x 500 view: a design unit is 10 pixels
// across and 5 down; the 10-pixel minimum is 1 x 2 design units.
class DragMatrix : public ::testing::Test {
protected:
    DragMatrix() : m_Scratch(nullptr, kWidth, kHeight) {}

    // The box the matrix makes of the start box.
    ZephBox Dragged(const cairo_matrix_t& m) const
    {
        ZephBox box = m_Start.box;
        cairo_matrix_transform_point(&m, &box.x, &box.y);
        cairo_matrix_transform_distance(&m, &box.width, &box.height);
        return box;
    }
    // A drag of the handle by (dx, dy) design units.
    cairo_matrix_t Drag(int handle, double dx, double dy, bool cornerLocked = false,
                        const cairo_matrix_t* objectTransform = nullptr)
    {
        m_Start.handle = handle;
        cairo_matrix_t m;
        double angle = 0;
        ZephComputeDragMatrix(m_Scratch.Get(), m_Start, cornerLocked, false, dx * 10, dy * 5, 0, 0, objectTransform,
                              &m, &angle);
        return m;
    }

    ZephEditContext m_Scratch;
    ZephDragStart m_Start{ZEPH_HANDLE_NONE, ZephBox{20, 30, 40, 20}, 0, PGPoint(50, 50)};
};

void ExpectBox(const ZephBox& box, double x, double y, double w, double h)
{
    EXPECT_NEAR(box.x, x, 1e-9);
    EXPECT_NEAR(box.y, y, 1e-9);
    EXPECT_NEAR(box.width, w, 1e-9);
    EXPECT_NEAR(box.height, h, 1e-9);
}

TEST_F(DragMatrix, HandlesMoveTheirEdges)
{
    struct Case {
        const char* name;
        int handle;
        double dx, dy;
        bool cornerLocked;
        ZephBox expected;
    };
    const Case cases[] = {
        {"bottom-right", ZEPH_HANDLE_BOTTOM_RIGHT, 5, 2, false, {20, 30, 45, 22}},
        {"bottom-right locked: (+5, +2) moves (+5, +5)", ZEPH_HANDLE_BOTTOM_RIGHT, 5, 2, true, {20, 30, 45, 25}},
        {"top-left locked takes the larger", ZEPH_HANDLE_TOP_LEFT, -3, -1, true, {19, 29, 41, 21}},
        {"top-right locked along the diagonal", ZEPH_HANDLE_TOP_RIGHT, 4, -1, true, {20, 26, 44, 24}},
        {"bottom-left locked along the diagonal", ZEPH_HANDLE_BOTTOM_LEFT, -2, 1, true, {18, 30, 42, 22}},
        {"left edge", ZEPH_HANDLE_LEFT, 10, 7, false, {30, 30, 30, 20}},
        {"left edge stops at 10 pixels, the right edge stays", ZEPH_HANDLE_LEFT, 50, 0, false, {59, 30, 1, 20}},
        {"top edge stops at 10 pixels", ZEPH_HANDLE_TOP, 0, 30, false, {20, 48, 40, 2}},
        {"right edge stops at 10 pixels", ZEPH_HANDLE_RIGHT, -60, 0, false, {20, 30, 1, 20}},
        {"bottom edge", ZEPH_HANDLE_BOTTOM, 3, -5, false, {20, 30, 40, 15}},
        {"move", ZEPH_HANDLE_MOVE, -7, 4, false, {13, 34, 40, 20}},
        {"rotate changes no geometry", ZEPH_HANDLE_ROTATE, 9, 9, false, {20, 30, 40, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBox(Dragged(Drag(c.handle, c.dx, c.dy, c.cornerLocked)), c.expected.x, c.expected.y,
                  c.expected.width, c.expected.height);
    }
}

TEST_F(DragMatrix, ShiftSnapsTheAngleDownTo15Degrees)
{
    m_Start.handle = ZEPH_HANDLE_ROTATE;
    cairo_matrix_t m;
    for (int step = 0; step < 72; step++) {
        // A point 200 pixels out from the rotation point (500, 250).
        const double turn = step * 5.3 * PG_RADIANS_PER_DEGREE;
        const double x = 500 + 200 * std::cos(turn), y = 250 + 200 * std::sin(turn);
        double free = 0, snapped = 0;
        ZephComputeDragMatrix(m_Scratch.Get(), m_Start, false, false, 0, 0, x, y, nullptr, &m, &free);
        ZephComputeDragMatrix(m_Scratch.Get(), m_Start, false, true, 0, 0, x, y, nullptr, &m, &snapped);
        SCOPED_TRACE(free);
        EXPECT_GE(free, 0);
        EXPECT_LT(free, 360);
        EXPECT_NEAR(std::fmod(snapped, 15), 0, 1e-9);
        EXPECT_LE(snapped, free);
        EXPECT_GT(snapped, free - 15);
    }
}

TEST_F(DragMatrix, RotatedContainerScalesAlongItsOwnAxes)
{
    // Turned 90 degrees about (50, 50): its x axis runs down the screen.
    m_Start.angle = 90;
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    const cairo_matrix_t m = Drag(ZEPH_HANDLE_RIGHT, 20, 0, false, &identity);  // sx = 1.5
    double ax = 50, ay = 50, bx = 50, by = 60, cx = 60, cy = 50;
    cairo_matrix_transform_point(&m, &ax, &ay);
    cairo_matrix_transform_point(&m, &bx, &by);
    cairo_matrix_transform_point(&m, &cx, &cy);
    EXPECT_NEAR(bx - ax, 0, 1e-9);
    EXPECT_NEAR(by - ay, 15, 1e-9);  // along its own x axis: stretched
    EXPECT_NEAR(cx - ax, 10, 1e-9);  // across it: as it was
    EXPECT_NEAR(cy - ay, 0, 1e-9);
    // In design space (the shown box) no turn takes part.
    const ZephBox box = Dragged(Drag(ZEPH_HANDLE_RIGHT, 20, 0));
    EXPECT_NEAR(box.width, 60, 1e-9);
}

TEST_F(DragMatrix, MoveInsideAScaledParentIsInItsOwnUnits)
{
    cairo_matrix_t parent;
    cairo_matrix_init_scale(&parent, 2, 4);
    const cairo_matrix_t m = Drag(ZEPH_HANDLE_MOVE, 8, 6, false, &parent);
    EXPECT_NEAR(m.x0, 4, 1e-9);
    EXPECT_NEAR(m.y0, 1.5, 1e-9);
    EXPECT_NEAR(m.xx, 1, 1e-9);
    EXPECT_NEAR(m.yy, 1, 1e-9);
    // A placement that cannot be inverted leaves the move in design units.
    cairo_matrix_t flat;
    cairo_matrix_init_scale(&flat, 0, 0);
    const cairo_matrix_t n = Drag(ZEPH_HANDLE_MOVE, 8, 6, false, &flat);
    EXPECT_NEAR(n.x0, 8, 1e-9);
    EXPECT_NEAR(n.y0, 6, 1e-9);
}

}  // namespace
