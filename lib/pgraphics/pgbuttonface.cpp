/*
 * Draws a button picture in layers: cleared pixels, a filled and outlined round frame, then the
 * fitted text on top. The flags skip or vary single layers, and frame and text take their geometry
 * from the same inset.
 */
#include "pgraphics/pgbuttonface.h"

#include <cairo.h>

#include "pgraphics/pggeometry.h"
#include "pgraphics/pgimage.h"
#include "pgraphics/pgtext.h"

namespace {

// A 200 x 100 button leaves an inner area of 188 x 88.
constexpr double kInset = 6.0;
constexpr double kCornerRadius = 20.0;

double Grey(int level)
{
    return level / 255.0;
}

// The caller owns the returned pattern; SetSource takes it over.
cairo_pattern_t* GreyGradient(double x0, double y0, double x1, double y1, int from, int to)
{
    cairo_pattern_t* gradient = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgb(gradient, 0.0, Grey(from), Grey(from), Grey(from));
    cairo_pattern_add_color_stop_rgb(gradient, 1.0, Grey(to), Grey(to), Grey(to));
    return gradient;
}

void SetSource(cairo_t* cr, cairo_pattern_t* pattern)
{
    cairo_set_source(cr, pattern);
    // The context holds its own reference, so the pattern lives on until another source replaces
    // it.
    cairo_pattern_destroy(pattern);
}

void DrawFrame(cairo_t* cr, double w, double h, bool highlighted, bool flat)
{
    PGAddUniformRoundRectPath(cr, kInset, kInset, w, h, kCornerRadius, false, PGCORNER_ALL);
    if (flat) {
        int level = highlighted ? 55 : 210;
        cairo_set_source_rgb(cr, Grey(level), Grey(level), Grey(level));
    } else {
        // Both ends share one x, so the shade runs straight down: 210 at the top to 106 at the
        // bottom, or the reverse when highlighted.
        SetSource(cr, highlighted ? GreyGradient(kInset, kInset, kInset, h + kInset, 106, 210)
                                  : GreyGradient(kInset, kInset, kInset, h + kInset, 210, 106));
    }
    // Keeps the path for the stroke below.
    cairo_fill_preserve(cr);
    if (flat) {
        int level = highlighted ? 55 : 245;
        cairo_set_source_rgb(cr, Grey(level), Grey(level), Grey(level));
    } else {
        // The outline's shading is slightly slanted: for w = 188 its axis runs from x = 68.7 at
        // the top to 81.2 at the bottom.
        SetSource(cr, GreyGradient(w / 3 + kInset, kInset, w * 0.4 + kInset, h + kInset, highlighted ? 226 : 245, 55));
    }
    cairo_set_line_width(cr, 3.0);
    cairo_stroke(cr);
}

}  // namespace

void PGRenderButtonFace(int width, int height, const PString& text, PGImage& image, int flags)
{
    image.SetSize(width, height);
    cairo_surface_t* surface = image.CreateCairoSurface();
    if (surface == nullptr)
        return;
    cairo_t* cr = cairo_create(surface);
    double w = width - 2 * kInset, h = height - 2 * kInset;
    bool highlighted = (flags & PGBUTTON_HIGHLIGHTED) != 0;

    if (!(flags & PGBUTTON_KEEP_PIXELS)) {
        // Painting transparency with OVER would change nothing, so CLEAR wipes the pixels; OVER
        // must return before the frame and text are drawn.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    if (!(flags & PGBUTTON_NO_FRAME))
        DrawFrame(cr, w, h, highlighted, (flags & PGBUTTON_FLAT) != 0);

    PGText label;
    // Inset plus half the inner size is the middle of the button: 6 + 94 = 100 for a width of 200.
    label.SetPosition(w * 0.5 + kInset, h * 0.5 + kInset);
    label.SetHorzAlignment(PGTEXT_ALIGN_CENTER);
    label.SetVertAlignment(PGTEXT_ALIGN_CENTER);
    label.SetText(text);
    PGFont& font = label.GetFont();
    font.SetBold(true);
    font.SetLayoutMethod(PGFONT_LAYOUT_FIT);
    // Height comes first. With the fit layout this is a box, 74.8 high and 159.8 wide for a 200 x
    // 100 button.
    font.SetSize(h * 0.85, w * 0.85);
    PGPen& pen = label.GetPen();
    pen.SetWidth(1.0);
    pen.SetStyle((flags & PGBUTTON_TEXT_OUTLINE) ? PGPEN_STYLE_SOLID : PGPEN_STYLE_NONE);
    PGColor grey(110, 110, 110, 255), white(255, 255, 255, 255);
    pen.SetColor(highlighted ? white : grey);
    label.GetBrush().SetColor(highlighted ? grey : white);
    label.Draw(cr);

    cairo_destroy(cr);
    // Finishes pending drawing into the surface before it is released.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}
