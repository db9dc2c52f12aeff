#pragma once
// A block of text ready to draw: the text, its anchor, alignment, rotation,
// font, outline pen and fill brush. It becomes a path, so it is filled and
// stroked like any shape.

#include <cairo.h>

#include "foundation/pstring.h"
#include "pgraphics/pgbrush.h"
#include "pgraphics/pgfont.h"
#include "pgraphics/pgpen.h"

class PGText {
public:
    // "Text String" at (30, 30), centred both ways, not rotated, the default
    // font, no outline (pen 0.1 wide of style none), solid black fill.
    PGText();
    PGText(const PGText& other);
    PGText& operator=(const PGText& other);
    virtual ~PGText();

    PGFont& GetFont() { return m_Font; }
    PGPen& GetPen() { return m_Pen; }
    PGBrush& GetBrush() { return m_Brush; }

    void SetPosition(double x, double y)
    {
        m_X = x;
        m_Y = y;
    }
    void SetHorzAlignment(int code) { m_HorzAlignment = code; }
    void SetVertAlignment(int code) { m_VertAlignment = code; }
    // A line feed separates lines.
    void SetText(const PString& text) { m_Text = text; }
    // Degrees, clockwise on screen.
    void SetRotation(double degrees) { m_Rotation = degrees; }

    // Replaces cr's path by the text's outlines. A position or rotation that
    // is not a finite number adds nothing.
    void AddPath(cairo_t* cr);
    // Fills the outlines with the brush, then strokes them with the pen.
    void Draw(cairo_t* cr);
    // The block's width and height at the font's size.
    void GetExtents(cairo_t* cr, double* width, double* height);

private:
    // Moves cr's user space to the anchor and turns it; false (cr unchanged)
    // when that is not a usable transformation.
    bool EnterTextSpace(cairo_t* cr);

    double m_X;
    double m_Y;
    int m_HorzAlignment;
    int m_VertAlignment;
    PString m_Text;
    double m_Rotation;
    PGFont m_Font;
    PGPen m_Pen;
    PGBrush m_Brush;
};
