#pragma once
// How a path built on a cairo context is stroked. By default the width and
// dash lengths follow the mean scale of the user space and the stroke is
// made in device space, so a line keeps one thickness in every direction
// even where a dashboard is stretched unequally, while still growing with
// the average zoom.

#include <vector>

#include "foundation/parray.h"
#include "pgraphics/pgcolor.h"

typedef struct _cairo cairo_t;

// The dash array handed to cairo for dash lengths and gap lengths: one
// (dash, gap) pair per index of the longer list, each length multiplied by
// scale; a pair with a missing, zero, negative or non-finite length is left
// out. Empty means solid. Every outline of the program dashes by this rule.
std::vector<double> PGDashPattern(const PArrayFloat64& dashes, const PArrayFloat64& gaps, double scale);

// Pen styles.
enum : int {
    PGPEN_STYLE_SOLID = 1,
    PGPEN_STYLE_NONE = 2,
};

class PGPen {
public:
    PGPen();
    // Copies every field, the dash and gap lists element by element.
    PGPen(const PGPen& other) = default;
    PGPen& operator=(const PGPen& other) = default;
    virtual ~PGPen();

    void SetWidth(double width) { m_Width = width; }
    double GetWidth() const { return m_Width; }
    void SetUniformWidth(bool uniform) { m_UniformWidth = uniform; }
    void SetColor(const PGColor& color) { m_Color = color; }
    // Dash i is drawn, gap i left blank; a pair with a zero, negative or
    // non-finite length (or a missing partner) is left out, and no pair at
    // all strokes solid.
    void SetDashes(const PArrayFloat64& dashes, const PArrayFloat64& gaps);
    // cairo's line cap: 0 butt, 1 round, 2 square.
    void SetCap(int cap) { m_Cap = cap; }
    void SetStyle(int style) { m_Style = style; }

    // Strokes the current path; keepPath leaves it for a following
    // operation. Sets the context's line width, cap and source; the dash
    // pattern is reset afterwards so later strokes are solid.
    void Stroke(cairo_t* cr, bool keepPath);

    double m_Width;
    bool m_UniformWidth;
    PArrayFloat64 m_Dashes;
    PArrayFloat64 m_Gaps;
    PGColor m_Color;
    int m_Cap;
    int m_Style;
};
