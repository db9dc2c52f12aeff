#pragma once
// How a path built on a cairo context is filled: not at all, with a solid
// colour, or with a hatch pattern laid out in device pixels.

#include "pgraphics/pgcolor.h"

typedef struct _cairo cairo_t;

// Fills the current path, keeping it, with the hatch kind's lines in the
// line colour on the background colour, laid out in device pixels from the
// device origin so the pattern neither moves nor stretches with the user
// space. The tile's size factor is the mean device scale x hatchScale x 0.2.
// A hatch that cannot be built (a kind outside 0-60, a factor that is not a
// usable positive number) fills nothing. Every hatched fill of the program
// goes through here.
void PGFillHatchPreserve(cairo_t* cr, int kind, const PGColor& lines, const PGColor& background, double hatchScale);

// Brush styles; any other value fills solid.
enum : int {
    PGBRUSH_STYLE_NONE = 1,
    PGBRUSH_STYLE_SOLID = 2,
    PGBRUSH_STYLE_HATCH = 3,
};

class PGBrush {
public:
    PGBrush();
    PGBrush(const PGBrush& other) = default;
    PGBrush& operator=(const PGBrush& other) = default;
    virtual ~PGBrush();

    void SetColor(const PGColor& color) { m_Color = color; }

    // Fills the current path by style; keepPath leaves it for the pen.
    void Fill(cairo_t* cr, bool keepPath);
    void FillSolid(cairo_t* cr, bool keepPath);
    // Hatch lines in the hatch colour on the brush colour. The tile's size
    // factor is the mean device scale x hatch scale x 0.2; a hatch that
    // cannot be built (an unknown kind, a factor of 0) fills nothing.
    void FillHatch(cairo_t* cr, bool keepPath);

    PGColor m_Color;        // fill colour, background of a hatch
    int m_Style;            // PGBRUSH_STYLE_*
    PGColor m_HatchColor;   // lines of a hatch
    double m_HatchScale;
    int m_HatchStyle;       // hatch kind 0-60
};
