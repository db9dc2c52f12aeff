#pragma once
// Small builders shared by the drawn views for the pens, brushes and texts
// their constructors set up, and the circles they draw.

#include <cairo.h>

#include <cmath>

#include "foundation/parray.h"
#include "pgraphics/pgbrush.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgpen.h"
#include "pgraphics/pgtext.h"

// A pen of that width and colour, otherwise the graphics layer's default
// (uniform width, butt cap, solid).
inline PGPen ViewPen(double width, const PGColor& color)
{
    PGPen pen;
    pen.SetWidth(width);
    pen.SetColor(color);
    return pen;
}

inline PGBrush ViewBrush(const PGColor& color)
{
    PGBrush brush;
    brush.SetColor(color);
    return brush;
}

// A text filled in that colour, otherwise the graphics layer's default.
inline PGText ViewText(const PGColor& color, bool bold)
{
    PGText text;
    text.GetBrush().SetColor(color);
    text.GetFont().SetBold(bold);
    return text;
}

// A list of one length, for dash and gap lists.
inline PArrayFloat64 ViewLengths(double value)
{
    PArrayFloat64 lengths;
    lengths.Add(value);
    return lengths;
}

// Adds a full circle as a sub-path of its own.
inline void AddViewCircle(cairo_t* cr, double cx, double cy, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, radius, 0.0, 2.0 * M_PI);
}
