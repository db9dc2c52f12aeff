#include "zephra/zephgeometry.h"

#include "foundation/pnumber.h"
#include "pgraphics/pggeometry.h"

double ZephPointDistance(const PGPoint& a, const PGPoint& b)
{
    return PGPointDistance(a, b);
}

PGPoint ZephPointAtPercent(const PGPoint& a, const PGPoint& b, double percent)
{
    PGPoint out;
    PGPointAtPercent(&out, a, b, percent);
    return out;
}

PGPoint ZephRotatePoint(double angle, const PGPoint& point, const PGPoint& centre)
{
    PGPoint out;
    PGRotatePoint(&out, angle, point, centre);
    return out;
}

PGPoint ZephPerpendicularPoint(const PGPoint& a, const PGPoint& b, double distance, bool side)
{
    // The graphics layer's offset point is the same construction: side 1 is
    // the -90 degree turn.
    PGPoint out;
    PGOffsetPoint(&out, a, b, distance, side ? 1 : 0);
    return out;
}

double ZephLineSlope(const PGPoint& a, const PGPoint& b)
{
    double dx = b.x - a.x;
    if (DoubleAlmostEqualUlps(dx, 0.0, 2))
        dx = 0.0000001;
    return (b.y - a.y) / dx;
}

double ZephProjectOnLine(const PGPoint& start, const PGPoint& end, const PGPoint& point)
{
    // The distances from the perpendiculars through both ends, signed by
    // which side of the band the point lies on, come to the projection
    // parameter; taken directly it stays exact for vertical segments, where
    // slopes would be approximated.
    double dx = end.x - start.x, dy = end.y - start.y;
    double lengthSquared = dx * dx + dy * dy;
    if (!(lengthSquared > 0.0))
        return 0.0;
    return ((point.x - start.x) * dx + (point.y - start.y) * dy) / lengthSquared;
}
