// What the object base needs of pens and brushes: defaults, deep copies and
// the transform that bakes a container's placement into them.
#include <gtest/gtest.h>

#include <cairo.h>

#include "zephra/zephbrush.h"
#include "zephra/zephpen.h"

namespace {

TEST(ZephPen, DefaultsCopiesAndScaling)
{
    ZephPen pen;
    EXPECT_EQ(pen.GetWidth(), 0.5);
    EXPECT_TRUE(pen.m_UniformWidth);
    ASSERT_EQ(pen.m_DashSizes.GetCount(), 1u);
    EXPECT_EQ(pen.m_DashSizes[0], 0.0);
    ASSERT_EQ(pen.m_GapSizes.GetCount(), 1u);
    EXPECT_EQ(pen.m_Color, PGColor(0, 0, 0, 255));
    EXPECT_EQ(pen.m_Cap, ZEPH_LINE_CAP_BUTT);
    EXPECT_EQ(pen.m_Join, ZEPH_LINE_JOIN_MITER);
    EXPECT_EQ(pen.GetStyle(), ZEPH_PEN_SOLID);

    PArrayFloat64 dashes, gaps;
    dashes.Add(3);
    dashes.Add(1);
    gaps.Add(2);
    pen.SetDashesAndGaps(dashes, gaps);
    pen.SetWidth(1);
    pen.m_UniformWidth = true;  // scaled whatever uniform width says
    ZephPen copy;
    copy = pen;
    cairo_matrix_t shear;
    cairo_matrix_init(&shear, 1, 0.5, 0, 1, 7, 7);  // not used by the pen
    pen.ApplyTransform(&shear, 2, 4);
    EXPECT_EQ(pen.GetWidth(), 3.0);
    EXPECT_EQ(pen.m_DashSizes[0], 9.0);
    EXPECT_EQ(pen.m_DashSizes[1], 3.0);
    EXPECT_EQ(pen.m_GapSizes[0], 6.0);
    // The copy has its own lists.
    EXPECT_EQ(copy.GetWidth(), 1.0);
    EXPECT_EQ(copy.m_DashSizes[0], 3.0);
}

TEST(ZephBrush, DefaultsAndDeepCopies)
{
    ZephBrush brush;
    EXPECT_EQ(brush.m_Color, PGColor(255, 255, 255, 255));
    EXPECT_EQ(brush.GetStyle(), ZEPH_BRUSH_SOLID);
    EXPECT_EQ(brush.m_GradientStyle, ZEPH_GRADIENT_RADIAL);
    EXPECT_EQ(brush.m_GradientPoint1, PGPoint(40, 40));
    EXPECT_EQ(brush.m_GradientRadius2, 40.0);
    ASSERT_EQ(brush.m_GradientColorStops.GetCount(), 2u);
    EXPECT_EQ(brush.m_GradientColorStops.GetItem(0)->m_Offset, 50.0);
    EXPECT_EQ(brush.m_GradientColorStops.GetItem(0)->m_Color, PGColor(255, 0, 0, 128));
    EXPECT_EQ(brush.m_GradientColorStops.GetItem(1)->m_Color, PGColor(0, 0, 0, 255));
    EXPECT_EQ(brush.m_HatchColor, PGColor(255, 0, 0, 255));
    EXPECT_EQ(brush.m_HatchStyle, 5);
    EXPECT_EQ(brush.m_ImagePattern.GetWidth(), 0);
    EXPECT_EQ(brush.m_ImageOpacity, 255);

    ASSERT_TRUE(brush.m_ImagePattern.Create(2, 1, PGIMAGE_LAYOUT_ARGB));
    ZephBrush copy(brush);
    brush.m_GradientColorStops.GetItem(0)->m_Offset = 10;
    brush.m_GradientColorStops.Clear();
    brush.m_ImagePattern.Clear();
    ASSERT_EQ(copy.m_GradientColorStops.GetCount(), 2u);
    EXPECT_EQ(copy.m_GradientColorStops.GetItem(0)->m_Offset, 50.0);
    EXPECT_EQ(copy.m_ImagePattern.GetWidth(), 2);

    copy = copy;
    EXPECT_EQ(copy.m_GradientColorStops.GetCount(), 2u);
    EXPECT_EQ(copy.m_ImagePattern.GetWidth(), 2);
}

TEST(ZephBrush, LinearGradientAxisTurnsHalfWayBack)
{
    ZephBrush brush;
    brush.m_GradientStyle = ZEPH_GRADIENT_LINEAR;
    brush.m_GradientPoint1 = PGPoint(0, 0);
    brush.m_GradientPoint2 = PGPoint(10, 10);
    cairo_matrix_t doubleX;
    cairo_matrix_init_scale(&doubleX, 2, 1);
    brush.ApplyTransform(&doubleX, 2, 1);
    EXPECT_NEAR(brush.m_GradientPoint1.x, 0.9300, 1e-4);
    EXPECT_NEAR(brush.m_GradientPoint1.y, -1.5373, 1e-4);
    EXPECT_NEAR(brush.m_GradientPoint2.x, 19.0700, 1e-4);
    EXPECT_NEAR(brush.m_GradientPoint2.y, 11.5373, 1e-4);
    EXPECT_DOUBLE_EQ(brush.m_GradientRadius1, 1.5);

    // An axis the matrix does not turn stays where the matrix puts it.
    ZephBrush moved;
    moved.m_GradientStyle = ZEPH_GRADIENT_LINEAR;
    moved.m_GradientPoint1 = PGPoint(0, 5);
    moved.m_GradientPoint2 = PGPoint(10, 5);
    cairo_matrix_t shift;
    cairo_matrix_init_translate(&shift, 3, 4);
    moved.ApplyTransform(&shift, 1, 1);
    EXPECT_EQ(moved.m_GradientPoint1, PGPoint(3, 9));
    EXPECT_EQ(moved.m_GradientPoint2, PGPoint(13, 9));
}

TEST(ZephBrush, RadialGradientAndSizesScaleByTheMeanFactor)
{
    ZephBrush brush;
    cairo_matrix_t m;
    cairo_matrix_init(&m, 2, 0, 0, 4, 10, 0);
    brush.ApplyTransform(&m, 2, 4);
    EXPECT_EQ(brush.m_GradientPoint1, PGPoint(90, 160));  // no half turn for radial
    EXPECT_EQ(brush.m_GradientPoint2, PGPoint(90, 160));
    EXPECT_EQ(brush.m_GradientRadius1, 3.0);
    EXPECT_EQ(brush.m_GradientRadius2, 120.0);
    EXPECT_EQ(brush.m_HatchScale, 3.0);
    EXPECT_EQ(brush.m_ImageScale, 3.0);
}

}  // namespace
