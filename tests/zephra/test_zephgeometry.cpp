// The plane geometry of the dashboard objects.
#include <gtest/gtest.h>

#include "zephra/zephgeometry.h"

namespace {

// Each coordinate is checked on its own, so a failure shows which axis is off.
void ExpectNear(const PGPoint& actual, double x, double y, double tolerance)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

TEST(ZephGeometry, DistancePercentAndRotation)
{
    // The offsets are 3 and 4, which gives the whole distance 5.
    EXPECT_DOUBLE_EQ(ZephPointDistance(PGPoint(1, 1), PGPoint(4, 5)), 5.0);
    ExpectNear(ZephPointAtPercent(PGPoint(0, 10), PGPoint(20, 30), 25), 5, 15, 1e-12);
    // Percentages past 100 are not clamped: 1.5 times the offset of 20 gives 30 and 40, beyond the
    // end point.
    ExpectNear(ZephPointAtPercent(PGPoint(0, 10), PGPoint(20, 30), 150), 30, 40, 1e-12);
    // 90 degrees clockwise on the screen about (50, 50).
    ExpectNear(ZephRotatePoint(90, PGPoint(60, 50), PGPoint(50, 50)), 50, 60, 1e-7);
    // Because y grows downwards, a negative angle turns anticlockwise on the screen and ends above
    // the centre.
    ExpectNear(ZephRotatePoint(-90, PGPoint(60, 50), PGPoint(50, 50)), 50, 40, 1e-7);
}

TEST(ZephGeometry, PerpendicularPoints)
{
    // The result is set off from b, not from a, and side true mirrors it across the line. When
    // both points coincide there is no direction, and the offset goes straight down or up, as for
    // a line running right.
    struct Case {
        PGPoint a, b;
        double distance;
        bool side;
        double x, y;
    } cases[] = {
        {{0, 0}, {10, 0}, 2, false, 10, 2},
        {{0, 0}, {10, 0}, 2, true, 10, -2},
        {{10, 0}, {0, 0}, 2, false, 0, -2},   // travelling left: +90 turns upwards
        {{0, 0}, {0, 10}, 3, false, -3, 10},  // travelling down: +90 turns left
        {{5, 5}, {5, 5}, 2, false, 5, 7},
        {{5, 5}, {5, 5}, 2, true, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.a.x << "," << c.a.y << ")->(" << c.b.x << "," << c.b.y
                                        << ") side " << c.side);
        ExpectNear(ZephPerpendicularPoint(c.a, c.b, c.distance, c.side), c.x, c.y, 1e-6);
    }
}

TEST(ZephGeometry, SlopeAndProjection)
{
    EXPECT_DOUBLE_EQ(ZephLineSlope(PGPoint(0, 0), PGPoint(4, 2)), 0.5);
    // A vertical line gives a large finite slope instead of a division by zero.
    EXPECT_NEAR(ZephLineSlope(PGPoint(3, 0), PGPoint(3, 1)), 10000000.0, 1e-6);

    // The expected value is the fraction along the segment at the foot of the perpendicular, and
    // it is not clamped. For (2,8) to (2,0) and the point (7,2), the foot is 6 of 8 units along,
    // so 0.75.
    struct Case {
        PGPoint start, end, point;
        double expected;
    } cases[] = {
        {{0, 0}, {10, 0}, {5, 7}, 0.5},   {{0, 0}, {10, 0}, {-5, 0}, -0.5}, {{0, 0}, {10, 0}, {15, 3}, 1.5},
        {{0, 0}, {10, 0}, {0, 4}, 0.0},   {{0, 0}, {10, 0}, {10, -4}, 1.0}, {{2, 8}, {2, 0}, {7, 2}, 0.75},
        {{3, 3}, {3, 3}, {9, 9}, 0.0},  // a segment of no length
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ZephProjectOnLine(c.start, c.end, c.point), c.expected, 1e-9)
            << "point (" << c.point.x << ", " << c.point.y << ")";
}

}  // namespace
