#pragma once
// Plane geometry on points in design units for lines, brushes, needles, tick
// marks, the editor and touch-to-value. Angles are degrees; with y pointing
// down a positive angle turns clockwise on the screen.

#include "pgraphics/pgpoint.h"

double ZephPointDistance(const PGPoint& a, const PGPoint& b);
// a + percent % of the way to b.
PGPoint ZephPointAtPercent(const PGPoint& a, const PGPoint& b, double percent);
// The point turned about the centre (factor 0.0174532925 per degree, as
// stored dashboards were drawn with).
PGPoint ZephRotatePoint(double angle, const PGPoint& point, const PGPoint& centre);
// The point at the distance from b, at right angles to a -> b: turned +90
// degrees from the direction (clockwise on screen) when side is false, -90
// when true. Coincident points count as 1e-8 apart, so the result lies
// straight below (side false) or above b.
PGPoint ZephPerpendicularPoint(const PGPoint& a, const PGPoint& b, double distance, bool side);
// dy / dx; a dx within 2 units in the last place of 0 counts as 0.0000001.
double ZephLineSlope(const PGPoint& a, const PGPoint& b);
// Where the point's projection falls along start -> end: 0 at the start, 1
// at the end, negative before the start, above 1 beyond the end. A segment
// of no length gives 0.
double ZephProjectOnLine(const PGPoint& start, const PGPoint& end, const PGPoint& point);
