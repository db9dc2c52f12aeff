// Values from downloaded skin sets that must not spoil what is drawn after
// them: the new objects with values that are no number, huge, zero or
// negative, pictures placed where cairo's rasteriser cannot follow, under a
// dashboard's scale and under a far-placed sheared container.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "shapetesthelpers.h"
#include "zephra/zephcurve.h"
#include "zephra/zephline.h"
#include "zephra/zephpath.h"
#include "zephra/zephpicture.h"
#include "zephra/zephpolygon.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephtext.h"

namespace {

using Maker = std::function<ZephObject*()>;

// Turns a change to a default-built object into a factory, so each case names only the value it
// spoils. T has to be written out at the call, because it cannot be deduced from a lambda.
template <class T>
Maker With(std::function<void(T&)> change)
{
    return [change]() -> ZephObject* {
        T* object = new T;
        change(*object);
        return object;
    };
}

ZephPathStruct Item(uint32_t type, std::initializer_list<PGPoint> points)
{
    ZephPathStruct item(type);
    for (const PGPoint& p : points)
        item.m_Points.AppendCopy(p);
    return item;
}

// Each hostile object is drawn through a shared helper that then checks the next object. A cairo
// context that has gone into an error state ignores all later drawing, so one bad value could
// blank everything after it.
TEST(ZephFreeShapeHostile, NothingSpoilsTheNextObject)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::pair<std::string, Maker>> cases = {
        {"curve through NaN", With<ZephCurve>([&](ZephCurve& c) { c.m_FirstControlPoint.y = nan; })},
        {"curve to 1e300", With<ZephCurve>([&](ZephCurve& c) { c.m_EndPoint = PGPoint(1e300, -1e300); })},
        {"polygon with an infinite corner",
         With<ZephPolygon>([&](ZephPolygon& p) { p.m_PolygonPoints.GetItem(2)->x = inf; })},
        {"polygon of huge corners",
         With<ZephPolygon>([&](ZephPolygon& p) { p.m_PolygonPoints.GetItem(0)->y = -1e300; })},
        {"path items of NaN and huge points",
         With<ZephPath>([&](ZephPath& p) {
             p.m_Path.AppendCopy(Item(ZEPH_PATH_LINE_TO, {{nan, 1}}));
             // Only the middle point is infinite, so checking the end point alone would not catch
             // it.
             p.m_Path.AppendCopy(Item(ZEPH_PATH_CURVE_TO, {{1, 1}, {inf, 2}, {3, 3}}));
             p.m_Path.AppendCopy(Item(ZEPH_PATH_MOVE_TO, {{1e300, 1e300}}));
         })},
        {"arcs of NaN, infinite and huge radii",
         With<ZephPath>([&](ZephPath& p) {
             p.m_Path.AppendCopy(Item(ZEPH_PATH_ARC_TO, {{nan, 5}, {0, 0}, {1, 0}, {1, 0}, {60, 40}}));
             p.m_Path.AppendCopy(Item(ZEPH_PATH_ARC_TO, {{inf, inf}, {nan, 0}, {1, 0}, {1, 0}, {10, 40}}));
             // All values here are finite, but squaring them is not harmless: 1e300 squared
             // overflows to infinity and 1e-300 squared becomes 0.
             p.m_Path.AppendCopy(Item(ZEPH_PATH_ARC_TO, {{1e300, 1e-300}, {1e300, 0}, {1, 0}, {0, 0}, {20, 1}}));
             p.m_Path.AppendCopy(Item(ZEPH_PATH_ARC_TO, {{5, 5}, {0, nan}, {nan, nan}, {0, inf}, {inf, 40}}));
         })},
        {"line of NaN width", With<ZephLine>([&](ZephLine& l) { l.m_Width[0] = nan; })},
        {"line of huge widths", With<ZephLine>([&](ZephLine& l) { l.m_Width.Add(1e300); })},
        {"line to infinity", With<ZephLine>([&](ZephLine& l) { l.m_EndPoint.x = inf; })},
        {"line of tiny dashes",
         With<ZephLine>([&](ZephLine& l) {
             l.m_DashList.Add(1e-12);
             l.m_GapList.Add(1e-12);
         })},
        {"line of negative and NaN dashes",
         With<ZephLine>([&](ZephLine& l) {
             // cairo_set_dash puts the context into an error state on a negative length. NaN is
             // added too, because it slips through a plain "less than zero" test.
             l.m_DashList.Add(-3);
             l.m_GapList.Add(-1);
             l.m_DashList.Add(nan);
             l.m_GapList.Add(nan);
         })},
        {"picture placeholder at NaN", With<ZephPicture>([&](ZephPicture& p) { p.m_CenterPoint.x = nan; })},
        {"text of NaN position and font",
         With<ZephText>([&](ZephText& t) {
             t.m_TextPosition = PGPoint(nan, 1e300);
             t.m_TextFont.SetSize(inf, -1);
         })},
        {"text turned by a huge angle", With<ZephText>([&](ZephText& t) { t.m_RotationAngle = 1e300; })},
        {"text of a hostile format", With<ZephText>([&](ZephText& t) {
             // Passed to a printf-style formatter as it stands, this would write through %n, read
             // arguments nobody gave and pad to a million characters.
             t.m_TextString = u"%n%s%1000000f%*f%p";
         })},
    };
    // Pictures whose placement cairo cannot draw: no size, no number, far
    // finer than the target, placed far away, a filter code cairo lacks.
    struct Placement {
        // The single x serves as both coordinates of the centre.
        double w, h, x;
        int32_t filter;
    };
    // 4e7 lies outside cairo's 24.8 fixed-point range, which ends near 8.4 million. The filters 99
    // and -5 are outside cairo's enumeration.
    for (Placement p : {Placement{0, 20, 30, 1}, Placement{20, nan, 30, 1}, Placement{1e-9, 1e-9, 30, 2},
                        Placement{inf, 20, 30, 1}, Placement{20, 20, 4e7, 0}, Placement{1e9, 1e9, -3e6, 3},
                        Placement{20, 20, 30, 99}, Placement{20, 20, 30, -5}}) {
        cases.emplace_back("picture " + std::to_string(p.w) + " x " + std::to_string(p.h) + " at " +
                               std::to_string(p.x) + ", filter " + std::to_string(p.filter),
                           With<ZephPicture>([p](ZephPicture& picture) {
                               // The placement is captured by value, as the factory runs in a
                               // later loop when p is gone.
                               picture.m_WidthAndHeight = PGSize(p.w, p.h);
                               picture.m_CenterPoint = PGPoint(p.x, p.x);
                               picture.m_Filter = p.filter;
                               picture.m_PictureImage.Create(300, 200, PGIMAGE_LAYOUT_ARGB);
                               // Four bytes a pixel, 240000 in all. The alpha is 200 too, so the
                               // picture is translucent.
                               std::fill(picture.m_PictureImage.GetPixels(),
                                         picture.m_PictureImage.GetPixels() + 300 * 200 * 4, 200);
                           }));
    }

    for (const auto& entry : cases) {
        // A fatal failure inside the helper only leaves the helper; the macro makes it end the
        // test.
        ASSERT_NO_FATAL_FAILURE(zephtest::ExpectNextObjectDraws(
            entry.first, entry.second, [nan, inf](ZephObject* hostile, ZephRenderInfo* info) {
                hostile->Render(info);
                // The caller owns the returned path and must destroy it; null is allowed.
                cairo_path_t* outline = hostile->GetHitPath(info);
                if (outline != nullptr)
                    cairo_path_destroy(outline);
                cairo_matrix_t wild;
                // The determinant is about -1, so the matrix looks invertible although its scales
                // are extreme and its offset is NaN.
                cairo_matrix_init(&wild, -1e300, 0, 0, 1e-300, nan, 0);
                hostile->ApplyTransform(&wild, nan, inf);
                // Drawn again, now with the transform applied to an object that was already
                // spoilt.
                hostile->Render(info);
            }));
    }
}

}  // namespace
