#include "zephra/zephbrush.h"

#include <cmath>

#include "foundation/pnumber.h"
#include "zephra/zephgeometry.h"

namespace {

// The axis angle in degrees by the one-argument arc tangent (-90 to 90), a
// vertical axis taken as dx = 1e-8.
double AxisAngle(const PGPoint& p1, const PGPoint& p2)
{
    double dx = p2.x - p1.x;
    double dy = p2.y - p1.y;
    if (DoubleAlmostEqualUlps(dx, 0.0, 2))
        dx = 1e-8;
    return std::atan(dy / dx) * 180.0 / M_PI;
}

}  // namespace

ZephBrush::ZephBrush()
    : m_Color(255, 255, 255, 255), m_Style(ZEPH_BRUSH_SOLID), m_GradientStyle(ZEPH_GRADIENT_RADIAL),
      m_GradientPoint1(40, 40), m_GradientPoint2(40, 40), m_GradientRadius1(1), m_GradientRadius2(40),
      m_HatchColor(255, 0, 0, 255), m_HatchScale(1), m_HatchStyle(5), m_ImageOpacity(255), m_ImageScale(1),
      m_ImageRotation(0)
{
    m_GradientColorStops.AddCopy(ZephColorStop(50, PGColor(255, 0, 0, 128)));
    m_GradientColorStops.AddCopy(ZephColorStop(100, PGColor(0, 0, 0, 255)));
}

ZephBrush::~ZephBrush() = default;

void ZephBrush::ApplyTransform(const cairo_matrix_t* matrix, double sx, double sy)
{
    bool linear = m_GradientStyle == ZEPH_GRADIENT_LINEAR;
    double before = linear ? AxisAngle(m_GradientPoint1, m_GradientPoint2) : 0.0;

    if (matrix != nullptr) {
        cairo_matrix_transform_point(matrix, &m_GradientPoint1.x, &m_GradientPoint1.y);
        cairo_matrix_transform_point(matrix, &m_GradientPoint2.x, &m_GradientPoint2.y);
    }
    double m = (sx + sy) * 0.5;
    m_GradientRadius1 *= m;
    m_GradientRadius2 *= m;
    m_HatchScale *= m;
    m_ImageScale *= m;
    if (!linear)
        return;

    double after = AxisAngle(m_GradientPoint1, m_GradientPoint2);
    if (DoubleAlmostEqualUlps(after, before, 2))
        return;
    PGPoint middle = ZephPointAtPercent(m_GradientPoint1, m_GradientPoint2, 50);
    double turn = (before - after) * 0.5;
    m_GradientPoint1 = ZephRotatePoint(turn, m_GradientPoint1, middle);
    m_GradientPoint2 = ZephRotatePoint(turn, m_GradientPoint2, middle);
}
