/*
 * Turns an anchored, aligned and rotated string into a cairo path, and paints or measures it. Path
 * building and measuring both enter the text's own space first, with the anchor at the origin, and
 * hand the font the resulting matrix. Each brackets that with cairo_save and cairo_restore; the
 * path survives the restore because cairo keeps it outside the saved state.
 */
#include "pgraphics/pgtext.h"

#include <cmath>

#include "pgraphics/pggeometry.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

}  // namespace

PGText::PGText()
    : m_X(30.0),
      m_Y(30.0),
      m_HorzAlignment(PGTEXT_ALIGN_CENTER),
      m_VertAlignment(PGTEXT_ALIGN_CENTER),
      m_Text(u"Text String"),
      m_Rotation(0.0)
{
    m_Pen.SetWidth(0.1);
    m_Pen.SetStyle(PGPEN_STYLE_NONE);
    m_Brush.SetColor(PGColor(0, 0, 0, 255));
}

PGText::PGText(const PGText& other) : PGText()
{
    *this = other;
}

PGText& PGText::operator=(const PGText& other)
{
    if (this == &other)
        return *this;
    m_X = other.m_X;
    m_Y = other.m_Y;
    m_HorzAlignment = other.m_HorzAlignment;
    m_VertAlignment = other.m_VertAlignment;
    m_Text = other.m_Text;
    m_Rotation = other.m_Rotation;
    m_Font = other.m_Font;
    m_Pen = other.m_Pen;
    m_Brush = other.m_Brush;
    return *this;
}

PGText::~PGText() {}

bool PGText::EnterTextSpace(cairo_t* cr)
{
    // A dashboard's text takes these from its file; a non-finite one would
    // put the caller's context into cairo's error state.
    double angle = m_Rotation * kDegreesToRadians;
    cairo_matrix_t m;
    // Translation precedes rotation so the text turns about its anchor: at 90 degrees an anchor of
    // (30, 0) stays put, while the reverse order would swing it to (0, 30).
    cairo_matrix_init_translate(&m, m_X, m_Y);
    cairo_matrix_rotate(&m, angle);
    if (!std::isfinite(angle) || !PGTransformIsUsable(cr, &m))
        return false;
    cairo_translate(cr, m_X, m_Y);
    cairo_rotate(cr, angle);
    return true;
}

void PGText::AddPath(cairo_t* cr)
{
    cairo_save(cr);
    if (EnterTextSpace(cr)) {
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        m_Font.AddTextPath(cr, &matrix, m_Text, m_HorzAlignment, m_VertAlignment);
    } else {
        // Drops the caller's old path, which Draw would otherwise paint as if it were text.
        cairo_new_path(cr);
    }
    cairo_restore(cr);
}

void PGText::Draw(cairo_t* cr)
{
    AddPath(cr);
    // AddPath has already restored the caller's matrix, so brush and pen work unrotated.
    m_Brush.Fill(cr, true);
    m_Pen.Stroke(cr, false);
}

void PGText::GetExtents(cairo_t* cr, double* width, double* height)
{
    *width = 0.0;
    *height = 0.0;
    cairo_save(cr);
    if (EnterTextSpace(cr)) {
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        m_Font.GetTextExtents(cr, &matrix, m_Text, width, height);
    }
    cairo_restore(cr);
}
