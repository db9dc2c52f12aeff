/*
 * Paints the current cairo path as the brush's style selects, then keeps or drops the path so that
 * a pen can stroke the same outline. Hatches go through PGFillHatchPreserve, which confines its
 * matrix and source changes to a save and restore.
 */
#include "pgraphics/pgbrush.h"

#include <cairo.h>

#include "pgraphics/pggeometry.h"
#include "pgraphics/pghatch.h"

PGBrush::PGBrush()
    : m_Color(255, 255, 255, 255),
      m_Style(PGBRUSH_STYLE_SOLID),
      m_HatchColor(255, 0, 0, 255),
      m_HatchScale(1.0),
      m_HatchStyle(PGHATCH_DIAGONAL_CROSS)
{
}

PGBrush::~PGBrush() {}

void PGBrush::Fill(cairo_t* cr, bool keepPath)
{
    if (m_Style == PGBRUSH_STYLE_NONE) {
        // The path is dropped even though nothing is painted; otherwise it would join the next
        // shape.
        if (!keepPath)
            cairo_new_path(cr);
    } else if (m_Style == PGBRUSH_STYLE_HATCH) {
        FillHatch(cr, keepPath);
    } else {
        FillSolid(cr, keepPath);
    }
}

void PGBrush::FillSolid(cairo_t* cr, bool keepPath)
{
    m_Color.SetCairoSource(cr);
    if (keepPath)
        cairo_fill_preserve(cr);
    else
        cairo_fill(cr);
}

void PGBrush::FillHatch(cairo_t* cr, bool keepPath)
{
    PGFillHatchPreserve(cr, m_HatchStyle, m_HatchColor, m_Color, m_HatchScale);
    if (!keepPath)
        cairo_new_path(cr);
}

void PGFillHatchPreserve(cairo_t* cr, int kind, const PGColor& lines, const PGColor& background, double hatchScale)
{
    cairo_save(cr);
    // The mean stretch rather than the mean of the distance (1, 1), which
    // vanishes under a quarter turn or a mirrored axis and would hide the
    // hatch.
    double s = PGUserToDeviceScale(cr, 1.0) * hatchScale * 0.2;
    cairo_pattern_t* pattern = PGHatchPattern(cr, kind, lines, background, s);
    if (pattern != nullptr) {
        // Cairo already holds the path in device space, so the reset moves the pattern and not the
        // shape. It must precede cairo_set_source, which fixes the pattern to the current matrix.
        cairo_identity_matrix(cr);
        cairo_set_source(cr, pattern);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(pattern);
    }
    cairo_restore(cr);
}
