#include "pgraphics/pgpen.h"

#include <cairo.h>

#include <cmath>
#include <vector>

#include "pgraphics/pggeometry.h"

std::vector<double> PGDashPattern(const PArrayFloat64& dashes, const PArrayFloat64& gaps, double scale)
{
    // cairo refuses a negative length and puts the whole context into its
    // error state, which would blank every later drawing; such pairs are
    // dropped like zero ones (also after scaling, which can overflow).
    uint32_t dashCount = dashes.GetCount(), gapCount = gaps.GetCount();
    uint32_t n = dashCount > gapCount ? dashCount : gapCount;
    std::vector<double> pattern;
    pattern.reserve(2 * static_cast<size_t>(n));
    for (uint32_t i = 0; i < n; i++) {
        double dash = i < dashCount ? dashes[i] * scale : 0.0;
        double gap = i < gapCount ? gaps[i] * scale : 0.0;
        if (dash > 0.0 && gap > 0.0 && std::isfinite(dash) && std::isfinite(gap)) {
            pattern.push_back(dash);
            pattern.push_back(gap);
        }
    }
    return pattern;
}

PGPen::PGPen() : m_Width(0.25), m_UniformWidth(true), m_Color(0, 0, 0, 255), m_Cap(0), m_Style(PGPEN_STYLE_SOLID)
{
    m_Dashes.Add(0.0);
    m_Gaps.Add(0.0);
}

PGPen::~PGPen() {}

void PGPen::SetDashes(const PArrayFloat64& dashes, const PArrayFloat64& gaps)
{
    m_Dashes = dashes;
    m_Gaps = gaps;
}

void PGPen::Stroke(cairo_t* cr, bool keepPath)
{
    if (m_Style == PGPEN_STYLE_NONE) {
        if (!keepPath)
            cairo_new_path(cr);
        return;
    }

    double scale = m_UniformWidth ? PGUserToDeviceScale(cr, 1.0) : 1.0;
    std::vector<double> pattern = PGDashPattern(m_Dashes, m_Gaps, scale);

    cairo_set_line_width(cr, m_Width);
    cairo_set_line_cap(cr, static_cast<cairo_line_cap_t>(m_Cap));
    cairo_set_dash(cr, pattern.data(), static_cast<int>(pattern.size()), 0.0);
    m_Color.SetCairoSource(cr);
    if (m_UniformWidth) {
        // The path is already stored in device space, so only the width and
        // the dashes change meaning under the identity matrix.
        double width = PGUserToDeviceScale(cr, m_Width);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, width);
    }
    if (keepPath)
        cairo_stroke_preserve(cr);
    else
        cairo_stroke(cr);
    if (m_UniformWidth)
        cairo_restore(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
}
