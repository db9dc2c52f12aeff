/*
 * Passes byte colours to cairo and derives grays and blends from them. The three-colour gradient
 * is two plain blends joined at the middle colour.
 */
#include "pgraphics/pgcolor.h"

#include <cairo.h>

namespace {

// 1/255, so byte 255 becomes 1.0.
constexpr double kByteToUnit = 0.00392156862745098;

uint8_t Blend(double t, uint8_t a, uint8_t b)
{
    double v = (1.0 - t) * a + t * b;
    // Clamped before the cast, because converting an out-of-range double to a byte is undefined.
    // Halfway from 0 to 255 is 127.5, cut to 127.
    if (v > 255.0)
        v = 255.0;
    else if (!(v >= 0.0))  // below 0, or not a number
        v = 0.0;
    return static_cast<uint8_t>(v);
}

}  // namespace

void PGColor::SetCairoSource(cairo_t* cr) const
{
    double r = m_Red * kByteToUnit;
    double g = m_Green * kByteToUnit;
    double b = m_Blue * kByteToUnit;
    if (m_Alpha == 255)
        cairo_set_source_rgb(cr, r, g, b);
    else
        cairo_set_source_rgba(cr, r, g, b, m_Alpha * kByteToUnit);
}

PGColor PGColor::ToGray() const
{
    uint8_t gray = static_cast<uint8_t>(0.11 * m_Blue + 0.59 * m_Green + 0.30 * m_Red);
    return PGColor(gray, gray, gray, m_Alpha);
}

PGColor PGColorInterpolate(double t, const PGColor& a, const PGColor& b)
{
    return PGColor(Blend(t, a.m_Red, b.m_Red), Blend(t, a.m_Green, b.m_Green), Blend(t, a.m_Blue, b.m_Blue),
                   Blend(t, a.m_Alpha, b.m_Alpha));
}

PGColor PGColorGradient3(double t, const PGColor& c0, const PGColor& c1, const PGColor& c2)
{
    // Each half is stretched to 0-1: t = 0.75 blends c1 and c2 equally.
    if (t > 0.5)
        return PGColorInterpolate(2.0 * (t - 0.5), c1, c2);
    return PGColorInterpolate(2.0 * t, c0, c1);
}
