// Needles: the position fraction, circular and linear drawing (Offset and
// the Clip band by pixels), hit paths, transforms, the test value, copies,
// the value binding and the file elements of each type.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "boardtesthelpers.h"
#include "pgraphics/canvas.h"
#include "valuetesthelpers.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephneedle.h"

namespace {

using namespace zephtest;

// Used both as a live value and as a range end, neither of which may reach the fraction as NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// A closed rectangle's path: its four corners and the move back to the first
// that cairo adds after closing.
constexpr size_t kRectanglePoints = 5;

// A needle whose settings the test writes directly.
struct Needle : ZephNeedle {
    using ZephNeedle::m_CircularCenterPoint;
    using ZephNeedle::m_CircularSweep;
    using ZephNeedle::m_LinearClipPoint;
    using ZephNeedle::m_LinearEndPoint;
    using ZephNeedle::m_LinearStartPoint;
    using ZephNeedle::m_LinearType;
    using ZephNeedle::m_NeedleType;
    using ZephNeedle::m_RangeEnd;
    using ZephNeedle::m_RangeStart;

    // Puts the number straight into the binding, past RefreshValue and SetValueNumber, so no board
    // is needed.
    void Show(double value) { GetObdiiValue()->SetNumber(value, false); }
};

// An object that answers only its type, for CanAddChild.
struct Typed : ZephObject {
    explicit Typed(int32_t type) : type(type) {}
    int32_t GetTypeId() const override { return type; }
    int32_t type;
};

// The point is taken by value because cairo transforms the coordinates in place; the caller's
// point stays as it was.
PGPoint Map(const cairo_matrix_t& m, PGPoint p)
{
    cairo_matrix_transform_point(&m, &p.x, &p.y);
    return p;
}

// The rotation a drawing matrix applies, in degrees 0..360.
double AngleOf(const cairo_matrix_t& m)
{
    // In a pure rotation xx is the cosine and yx the sine, so atan2 gives the angle in -180..180.
    double degrees = std::atan2(m.yx, m.xx) * 180 / M_PI;
    // Negative angles move up a full turn, for example -135 to 225. The small tolerance keeps
    // rounding noise just below zero near 0 instead of sending it to almost 360.
    return degrees < -1e-9 ? degrees + 360 : degrees;
}

// Draws the needle on a 100 x 100 canvas (one pixel per design unit) and
// answers the matrix its child was drawn with.
cairo_matrix_t DrawnMatrix(ZephNeedle& needle, TestShape* child)
{
    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    needle.Render(&info);
    // Exactly one draw is expected for each call, and the counter is then reset so that a test can
    // call this again with the same child.
    EXPECT_EQ(child->m_Renders, 1);
    child->m_Renders = 0;
    return child->m_LastMatrix;
}

// The expected fraction is (value - start) / (end - start), held within 0..1. On the reversed
// range 100..0 the value 25 gives (25 - 100) / (0 - 100) = 0.75.
TEST(NeedleFraction, LiveValuesClampToTheRangeInEitherDirection)
{
    // A NaN value counts as the numerically lower end of the range: 0 on 0..100 but 1 on 100..0.
    // An empty range such as 50..50 and a range with a NaN end give 0, whatever the value.
    struct Case {
        double start, end, value, fraction;
    } cases[] = {
        {0, 100, 50, 0.5},   {0, 100, -20, 0},   {0, 100, 250, 1},    {0, 100, kNaN, 0},
        {100, 0, 100, 0},    {100, 0, 0, 1},     {100, 0, 130, 0},    {100, 0, -5, 1},
        {100, 0, 25, 0.75},  {100, 0, kNaN, 1},  {50, 50, 50, 0},     {50, 50, 80, 0},
        {-40, 40, 0, 0.5},   {0, kNaN, 5, 0},
    };
    for (const Case& c : cases) {
        Needle needle;
        needle.m_RangeStart = c.start;
        needle.m_RangeEnd = c.end;
        needle.Show(c.value);
        EXPECT_DOUBLE_EQ(needle.GetPositionFraction(), c.fraction)
            << c.start << ".." << c.end << " at " << c.value;
    }
}

// A value the host does not have leaves the needle at the start of its
// scale, not where zero lies on it; the value's return moves it again.
TEST(NeedleFraction, WithoutAValueTheNeedleRestsAtTheStartOfItsScale)
{
    // Static, so that the lambda can read it without a capture while the loop switches the value's
    // presence on and off.
    static bool s_Present;
    ZephSetGlobalValuePresenceCallback([](const PChar*, ZephValueType, ZephUnitSystem) { return s_Present; });
    // The scale runs once from -40 to 140 and once backwards. Zero lies inside it both times, at
    // 40 / 180 and 140 / 180, so a needle resting at the start can't be mistaken for one showing
    // 0.
    for (double start : {-40.0, 140.0}) {
        Needle needle;
        needle.m_RangeStart = start;
        needle.m_RangeEnd = start < 0 ? 140 : -40;
        Zephboard board;
        s_Present = false;
        needle.SetModified(false);
        needle.RefreshValue(&board);
        EXPECT_DOUBLE_EQ(needle.GetPositionFraction(), 0) << start;
        s_Present = true;
        needle.RefreshValue(&board);
        EXPECT_TRUE(needle.IsModified());
        EXPECT_DOUBLE_EQ(needle.GetPositionFraction(), start < 0 ? 40.0 / 180 : 140.0 / 180) << start;
        s_Present = false;
        // Cleared again so that the flag checked below can come only from the value's
        // disappearance.
        needle.SetModified(false);
        needle.RefreshValue(&board);
        EXPECT_TRUE(needle.IsModified()) << "the value went";
        EXPECT_DOUBLE_EQ(needle.GetPositionFraction(), 0) << start;
    }
    // The callback is global and s_Present is false by now, so leaving it installed would make
    // values look absent to later tests.
    ZephSetGlobalValuePresenceCallback(nullptr);
}

TEST(NeedleCircular, TurnsItsChildrenAboutTheCentre)
{
    // The angle is the clamped fraction times the default sweep of 270 degrees: 50 gives 0.5 * 270
    // = 135, and 250 is held at 1, which gives 270.
    struct Case {
        double value, degrees;
    } cases[] = {{50, 135}, {-20, 0}, {250, 270}, {100, 270}, {0, 0}};
    for (const Case& c : cases) {
        Needle needle;
        TestShape* child = AddShape(&needle, 48, 10, 4, 40, PGColor(255, 0, 0, 255));
        needle.Show(c.value);
        cairo_matrix_t m = DrawnMatrix(needle, child);
        EXPECT_NEAR(AngleOf(m) == 360 ? 0 : AngleOf(m), c.degrees, 1e-9) << c.value;
        // Only the centre of a rotation maps to itself, so this tells a turn about (50, 50) from
        // one about the origin with the same angle.
        PGPoint centre = Map(m, PGPoint(50, 50));
        EXPECT_NEAR(centre.x, 50, 1e-9);
        EXPECT_NEAR(centre.y, 50, 1e-9);
        EXPECT_FALSE(needle.IsModified()) << "drawing clears the flag";
    }
}

TEST(NeedleCircular, ATestValueTurnsUnclampedAndMinusOneReturnsToTheLiveValue)
{
    Needle needle;
    TestShape* child = AddShape(&needle, 48, 10, 4, 40, PGColor(255, 0, 0, 255));
    needle.Show(50);
    needle.SetModified(false);
    // A test value is a percentage of the scale and isn't clamped: 150 gives the fraction 1.5, or
    // 1.5 * 270 = 405 degrees, which the matrix shows as 45. A live value of 150 would stop at
    // 270.
    needle.SetTestValue(nullptr, 150);
    EXPECT_TRUE(needle.IsModified());
    EXPECT_DOUBLE_EQ(needle.GetPositionFraction() * 270, 405);
    EXPECT_NEAR(AngleOf(DrawnMatrix(needle, child)), 45, 1e-9);

    // The draw just above cleared the flag, so a set flag here would mean that this call marked
    // the needle.
    needle.SetTestValue(nullptr, 150 + 1e-14);
    EXPECT_FALSE(needle.IsModified()) << "the same test value within 2 units in the last place";
    // -1 ends the test mode instead of being shown as a position; the live 50 set at the start is
    // still there and gives 135 degrees again.
    needle.SetTestValue(nullptr, -1);
    EXPECT_TRUE(needle.IsModified());
    EXPECT_NEAR(AngleOf(DrawnMatrix(needle, child)), 135, 1e-9);
}

TEST(NeedleCircular, AnyTypeButLinearDrawsCircular)
{
    // 1 is missing from the list because it is the linear type; the others, negative or unknown,
    // all turn by 0.5 * 270 = 135 degrees.
    for (int32_t type : {0, 2, -1, 7}) {
        Needle needle;
        needle.m_NeedleType = type;
        TestShape* child = AddShape(&needle, 48, 10, 4, 40, PGColor(255, 0, 0, 255));
        needle.Show(50);
        EXPECT_NEAR(AngleOf(DrawnMatrix(needle, child)), 135, 1e-9) << type;
    }
}

TEST(NeedleDrawing, SettingsCairoCannotUseDrawNothingAndLeaveTheContextUsable)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Each row spoils one setting that its type really uses. The NaN clip point therefore comes
    // with linear type 2, the Clip mode, since Offset mode doesn't need that point.
    struct Case {
        int32_t type, linearType;
        double sweep, cx, endX, clipY;
    } cases[] = {
        {0, 1, kNaN, 50, 80, 40}, {0, 1, inf, 50, 80, 40},  {0, 1, 270, kNaN, 80, 40},
        {1, 1, 270, 50, kNaN, 40}, {1, 1, 270, 50, inf, 40}, {1, 2, 270, 50, 80, kNaN},
    };
    for (const Case& c : cases) {
        Needle needle;
        needle.m_NeedleType = c.type;
        needle.m_LinearType = c.linearType;
        needle.m_CircularSweep = c.sweep;
        needle.m_CircularCenterPoint.x = c.cx;
        needle.m_LinearEndPoint.x = c.endX;
        needle.m_LinearClipPoint.y = c.clipY;
        TestShape* child = AddShape(&needle, 0, 0, 100, 100, PGColor(255, 0, 0, 255));
        needle.Show(50);
        // The canvas is set up here and not through DrawnMatrix, which expects the child to be
        // drawn once.
        pgtest::Canvas canvas(100, 100);
        ZephRenderInfo info(canvas.cr(), 100, 100);
        needle.Render(&info);
        EXPECT_EQ(child->m_Renders, 0);
        // The flag is cleared even though nothing was drawn.
        EXPECT_FALSE(needle.IsModified());
        // A cairo context keeps its first error and ignores all drawing after it, so one unusable
        // matrix or clip would also blank whatever is drawn next on the same context.
        EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    }
}

TEST(NeedleLinear, OffsetShiftsTheChildrenByTheFractionOfTheRun)
{
    Needle needle;
    needle.m_NeedleType = ZEPH_NEEDLE_LINEAR;
    TestShape* child = AddShape(&needle, 18, 35, 4, 10, PGColor(255, 0, 0, 255));
    needle.Show(50);
    cairo_matrix_t m = DrawnMatrix(needle, child);
    // The default run goes from (20, 40) to (80, 40), 60 units, and half of it is 30. The shift is
    // relative to where the child was placed, not a move to the value point itself.
    EXPECT_NEAR(m.x0, 30, 1e-9);
    EXPECT_NEAR(m.y0, 0, 1e-9);
    EXPECT_EQ(m.xx, 1);

    needle.m_LinearEndPoint = PGPoint(20, 90);  // vertical run of 50
    // Only the direction of the run matters: a tenth of (0, 50) moves the child by (0, 5).
    needle.Show(10);
    m = DrawnMatrix(needle, child);
    EXPECT_NEAR(m.x0, 0, 1e-9);
    EXPECT_NEAR(m.y0, 5, 1e-9);
}

TEST(NeedleLinear, ClipShowsOnlyTheBandFromTheValuePointToTheClipPoint)
{
    Needle needle;
    needle.m_NeedleType = ZEPH_NEEDLE_LINEAR;
    needle.m_LinearType = ZEPH_LINEAR_NEEDLE_CLIP;
    needle.m_LinearClipPoint = needle.m_LinearStartPoint;  // a bar growing from (20, 40)
    AddShape(&needle, 0, 10, 100, 60, PGColor(255, 0, 0, 255));
    // A quarter of the 60 unit run from x = 20 is 15, hence 35; the visible band is x 20 to 35.
    needle.Show(25);  // the value point is (35, 40)

    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    needle.Render(&info);
    // The samples lie just inside both ends of the band and just inside the child's top and
    // bottom, 10 and 70. The clip cuts along the run only and leaves the full height across it.
    for (int x : {21, 28, 34})
        for (int y : {11, 40, 69})
            EXPECT_TRUE(PixelIs(canvas.At(x, y), 255, 0, 0)) << x << ", " << y;
    // 18 and 36 lie just outside the band. The top byte of a pixel is its alpha, and 0 means that
    // nothing was painted there.
    for (int x : {5, 18, 36, 60, 95})
        EXPECT_EQ(canvas.At(x, 40) >> 24, 0u) << x;

    // Its hit path is still the children's whole outline.
    cairo_path_t* path = needle.GetHitPath(&info);
    std::vector<PGPoint> points = PathPoints(path);
    // The caller owns the path; the points were copied out of it first, so they stay usable.
    cairo_path_destroy(path);
    ASSERT_EQ(points.size(), kRectanglePoints);
    EXPECT_EQ(points[0], PGPoint(0, 10));
    EXPECT_EQ(points[2], PGPoint(100, 70));
}

TEST(NeedleLinear, ClipAtTheClipPointShowsNothing)
{
    Needle needle;
    needle.m_NeedleType = ZEPH_NEEDLE_LINEAR;
    needle.m_LinearType = ZEPH_LINEAR_NEEDLE_CLIP;
    needle.m_LinearClipPoint = needle.m_LinearStartPoint;
    AddShape(&needle, 0, 0, 100, 100, PGColor(255, 0, 0, 255));
    // At 0 the value point falls on the clip point and the band has no width. The child covers the
    // whole canvas, so a clip that was skipped instead of being empty would show at once.
    needle.Show(0);
    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    needle.Render(&info);
    for (int x = 0; x < 100; x += 7)
        EXPECT_EQ(canvas.At(x, 40) >> 24, 0u) << x;
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

TEST(NeedleHitPath, VisibleChildrenPlacedAsDrawn)
{
    Needle needle;
    AddShape(&needle, 50, 10, 10, 10, PGColor(255, 0, 0, 255));
    AddShape(&needle, 0, 0, 5, 5, PGColor(255, 0, 0, 255))->SetVisible(false);
    // 33.3 percent of the 270 degree sweep is 90 degrees.
    needle.SetTestValue(nullptr, 100.0 / 3);  // a quarter turn
    pgtest::Canvas canvas(10, 10);
    ZephRenderInfo info(canvas.cr(), 10, 10);
    cairo_path_t* path = needle.GetHitPath(&info);
    std::vector<PGPoint> points = PathPoints(path);
    cairo_path_destroy(path);
    ASSERT_EQ(points.size(), kRectanglePoints) << "the hidden child gives no outline";
    EXPECT_NEAR(points[0].x, 90, 1e-9);  // (50, 10) turned by 90 about (50, 50)
    EXPECT_NEAR(points[0].y, 50, 1e-9);

    needle.m_NeedleType = ZEPH_NEEDLE_LINEAR;
    // In Offset mode 50 percent of the 60 unit run moves the outline by 30, so its first corner
    // goes from x = 50 to 80.
    needle.SetTestValue(nullptr, 50);
    path = needle.GetHitPath(&info);
    points = PathPoints(path);
    cairo_path_destroy(path);
    ASSERT_EQ(points.size(), kRectanglePoints);
    EXPECT_NEAR(points[0].x, 80, 1e-9);
    EXPECT_NEAR(points[0].y, 10, 1e-9);

    Needle empty;
    // Without children the answer is still a path, with no elements in it, and it has to be
    // destroyed like the others.
    path = empty.GetHitPath(&info);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->num_data, 0);
    cairo_path_destroy(path);
}

TEST(NeedleTransform, FollowsTheParentsAndBakesItsPoints)
{
    ZephContainer parent;
    Needle* needle = new Needle;
    parent.AppendChild(needle);
    needle->Show(50);
    // Rotations about different centres still add their angles: 135 for the needle and 90 for the
    // parent make 225. Only the call that includes the parents shows the sum.
    parent.SetRotationAngle(90);
    cairo_matrix_t own, withParents;
    needle->GetTransform(&own, false);
    EXPECT_NEAR(AngleOf(own), 135, 1e-9);
    needle->GetTransform(&withParents, true);
    EXPECT_NEAR(AngleOf(withParents), 225, 1e-9);

    needle->m_NeedleType = ZEPH_NEEDLE_LINEAR;
    needle->GetTransform(&own, false);
    EXPECT_NEAR(own.x0, 30, 1e-9);
    needle->m_LinearType = ZEPH_LINEAR_NEEDLE_CLIP;
    needle->GetTransform(&own, false);
    EXPECT_EQ(own.x0, 0) << "a clipped needle does not move its children";

    cairo_matrix_t twice;
    cairo_matrix_init_scale(&twice, 2, 2);
    // Cairo applies the later call first, so a point is moved by 1 and then doubled: (x, y)
    // becomes (2 * (x + 1), 2 * y), and the centre (50, 50) becomes (102, 100).
    cairo_matrix_translate(&twice, 1, 0);
    needle->ApplyTransform(&twice, 2, 2);
    EXPECT_EQ(needle->m_CircularCenterPoint, PGPoint(102, 100));
    EXPECT_EQ(needle->m_LinearStartPoint, PGPoint(42, 80));
    EXPECT_EQ(needle->m_LinearEndPoint, PGPoint(162, 80));
    EXPECT_EQ(needle->m_LinearClipPoint, PGPoint(102, 80));
    // Sweep and range are not positions, so baking the matrix into the points leaves them alone.
    EXPECT_EQ(needle->m_CircularSweep, 270);
    EXPECT_EQ(needle->m_RangeEnd, 100);
}

TEST(NeedleObject, AcceptsEveryChildButARootALayerOrAStateItem)
{
    ZephNeedle needle;
    // The temporary object lives until the end of the statement, long enough for CanAddChild to
    // ask its type; nothing is added to the needle.
    for (int32_t type : {1, 2, 306})
        EXPECT_FALSE(needle.CanAddChild(std::make_unique<Typed>(type).get())) << type;
    for (int32_t type : {3, 100, 102, 108, 300, 301, 302, 303, 304, 305})
        EXPECT_TRUE(needle.CanAddChild(std::make_unique<Typed>(type).get())) << type;
    EXPECT_FALSE(needle.CanAddChild(nullptr));
    EXPECT_EQ(needle.GetTypeId(), 303);
    EXPECT_EQ(Utf8(needle.GetTypeName()), "Needle");
}

TEST(NeedleObject, ACopyFollowsTheLiveValueAndKeepsEverythingElse)
{
    Needle needle;
    needle.m_RangeEnd = 200;
    needle.SetValueName(u"SAE.VSS");
    needle.Show(50);
    AddShape(&needle, 0, 0, 1, 1, PGColor(255, 0, 0, 255));
    // With the range end at 200 the two modes give different fractions: the live 50 is 50 / 200 =
    // 0.25, while the test value stays a percentage, 150 / 100 = 1.5.
    needle.SetTestValue(nullptr, 150);

    std::unique_ptr<ZephObject> clone(needle.Clone());
    ZephNeedle* copy = dynamic_cast<ZephNeedle*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_DOUBLE_EQ(copy->GetPositionFraction(), 0.25);
    EXPECT_EQ(copy->GetRangeEnd(), 200);
    EXPECT_EQ(Utf8(copy->GetObdiiValue()->GetValueName()), "SAE.VSS");
    EXPECT_EQ(copy->GetChildCount(), 1u);
    // The copy has a binding of its own: 100 / 200 moves it to 0.5. That the source's live value
    // is still 50 shows in the assignment below, which yields 0.25.
    copy->SetValueNumber(100);
    EXPECT_DOUBLE_EQ(copy->GetPositionFraction(), 0.5);
    EXPECT_DOUBLE_EQ(needle.GetPositionFraction(), 1.5);

    Needle assigned;
    // Gives the target a test value of its own, 0.1 as a fraction, which the assignment has to
    // drop along with the source's.
    assigned.SetTestValue(nullptr, 10);
    assigned = needle;
    EXPECT_DOUBLE_EQ(assigned.GetPositionFraction(), 0.25);
}

TEST(NeedleObject, RefreshesFromItsBindingAndMarksOnlyChanges)
{
    RecordingBoard host;
    ZephNeedle needle;
    host.number = 42;
    needle.SetModified(false);
    needle.RefreshValue(&host.board);
    EXPECT_TRUE(needle.IsModified());
    EXPECT_EQ(needle.GetObdiiValue()->GetNumericValue(), 42);
    needle.SetModified(false);
    // The host still answers 42, and a refresh that brings the same number must not cause a
    // redraw.
    needle.RefreshValue(&host.board);
    EXPECT_FALSE(needle.IsModified());

    // The pushed number is compared with the one the refresh stored, so 42 changes nothing and 43
    // does.
    needle.SetValueNumber(42);
    EXPECT_FALSE(needle.IsModified());
    needle.SetValueNumber(43);
    EXPECT_TRUE(needle.IsModified());
    needle.SetModified(false);
    needle.SetValueText(u"x");
    EXPECT_FALSE(needle.IsModified()) << "a number binding refuses a text";

    PArrayString names = needle.GetValueNames();
    ASSERT_EQ(names.GetCount(), 1u);
    EXPECT_EQ(Utf8(names[0]), "SAE.RPM");
    // The names depend on the type of the binding as well as on its name: with this type the list
    // is empty although the binding remains.
    needle.SetValueType(ZEPH_VALUE_SUPPORT_STATUS_NUMBER);
    EXPECT_EQ(needle.GetValueNames().GetCount(), 0u) << "bound, but not polled";
}

// Time comes from SetNow, so the glide is checked at exact moments without waiting.
class NeedleSmoothing : public ManualClock {};

TEST_F(NeedleSmoothing, PushedNumbersGlideOnceTheHostEnablesSmoothing)
{
    ZephNeedle needle;
    needle.SetDataSmoothing(true, 0, true, 500);
    needle.SetValueNumber(0);
    SetNow(100);
    needle.SetValueNumber(100);
    SetNow(150);
    // The number pushed at 100 is the target, not yet the position. Pushing it again at 150 finds
    // the needle at 50 on its 0..100 scale, half way from 0, and must not make it jump to the end.
    needle.SetValueNumber(100);
    EXPECT_DOUBLE_EQ(needle.GetPositionFraction(), 0.5);
}

// ---- file ----

TEST(NeedleFile, WritesTheGroupOfItsType)
{
    // The names are compared in writing order, each followed by a space. Type 2 writes neither
    // group, although such a needle is drawn as circular.
    struct Case {
        int32_t type, linearType;
        const char* names;
    } cases[] = {
        {0, 1,
         "visible needle_type circular_center_point circular_sweep circular_range_start circular_range_end "
         "needle_obdii_value "},
        {1, 1,
         "visible needle_type linear_type linear_start_point linear_end_point linear_range_start "
         "linear_range_end needle_obdii_value "},
        {1, 2,
         "visible needle_type linear_type linear_start_point linear_end_point linear_range_start "
         "linear_range_end linear_clip_point needle_obdii_value "},
        {2, 2, "visible needle_type needle_obdii_value "},
    };
    for (const Case& c : cases) {
        Needle needle;
        needle.m_NeedleType = c.type;
        needle.m_LinearType = c.linearType;
        EXPECT_EQ(WrittenNames(needle), c.names) << c.type << "/" << c.linearType;
    }
    Needle needle;
    needle.m_RangeStart = 10;
    // Both groups keep their range in the same two fields; the needle type only decides whether
    // the elements are called circular_range or linear_range. Numbers are written with six
    // decimals.
    EXPECT_EQ(WrittenText(needle, u"circular_range_start"), "10.000000");
}

TEST(NeedleFile, ReadsOnlyTheGroupOfItsType)
{
    Needle linear;
    // A fatal failure inside a helper only returns from that helper, so without this wrapper the
    // test would go on with a needle that was read halfway.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&linear,
                       "<p><visible>yes</visible><needle_type>1</needle_type>"
                       "<circular_center_point><x>1</x><y>2</y></circular_center_point><circular_sweep>90</circular_sweep>"
                       "<linear_type>1</linear_type><linear_start_point><x>0</x><y>10</y></linear_start_point>"
                       "<linear_end_point><x>100</x><y>10</y></linear_end_point><linear_range_start>-5</linear_range_start>"
                       "<linear_range_end>5</linear_range_end><linear_clip_point><x>7</x><y>7</y></linear_clip_point>"
                       "<needle_obdii_value><pid>SAE.MAF</pid><value_type>4</value_type></needle_obdii_value></p>"));
    EXPECT_EQ(linear.GetNeedleType(), 1);
    EXPECT_EQ(linear.GetLinearStartPoint(), PGPoint(0, 10));
    EXPECT_EQ(linear.GetLinearEndPoint(), PGPoint(100, 10));
    EXPECT_EQ(linear.GetRangeStart(), -5);
    EXPECT_EQ(linear.GetRangeEnd(), 5);
    // The input carries the circular group and the clip point with values unlike the defaults, so
    // a setting read by mistake would show here.
    EXPECT_EQ(linear.m_CircularCenterPoint, PGPoint(50, 50)) << "circular group not read";
    EXPECT_EQ(linear.m_CircularSweep, 270);
    EXPECT_EQ(linear.m_LinearClipPoint, PGPoint(50, 40)) << "clip point only in Clip mode";
    EXPECT_EQ(Utf8(linear.GetObdiiValue()->GetValueName()), "SAE.MAF");

    Needle clip;
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(&clip, "<p><needle_type>1</needle_type><linear_type>2</linear_type>"
                                                  "<linear_clip_point><x>7</x><y>8</y></linear_clip_point></p>"));
    EXPECT_EQ(clip.m_LinearClipPoint, PGPoint(7, 8));
    // An element missing from a group that is read sets 0 and replaces the default (80, 40),
    // whereas a group that isn't read keeps its defaults.
    EXPECT_EQ(clip.GetLinearEndPoint(), PGPoint(0, 0)) << "a missing element reads as 0";

    Needle other;
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(&other, "<p><needle_type>2</needle_type><circular_sweep>90</circular_sweep>"
                                                   "<linear_range_end>5</linear_range_end></p>"));
    EXPECT_EQ(other.GetNeedleType(), 2);
    EXPECT_EQ(other.m_CircularSweep, 270);
    // Type 2 reads neither group, so the 5 in the input is ignored and the default 100 stays.
    EXPECT_EQ(other.GetRangeEnd(), 100);
    EXPECT_EQ(other.GetObdiiValue()->GetValueType(), 0) << "a missing binding element reads empty";
}

}  // namespace
