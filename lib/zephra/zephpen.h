#pragma once
// How a dashboard object outlines its shape. Widths and dash lengths are in
// design units; with uniform width they are converted by the mean scale of
// the current matrix and stroked in device space, so an outline keeps one
// thickness however the dashboard is stretched.

#include <cairo.h>

#include <cstdint>

#include "foundation/parray.h"
#include "pgraphics/pgcolor.h"

// Line caps and joins: cairo's own codes, handed to it unchanged.
enum : int32_t {
    ZEPH_LINE_CAP_BUTT = 0,
    ZEPH_LINE_CAP_ROUND = 1,
    ZEPH_LINE_CAP_SQUARE = 2,
};
enum : int32_t {
    ZEPH_LINE_JOIN_MITER = 0,
    ZEPH_LINE_JOIN_ROUND = 1,
    ZEPH_LINE_JOIN_BEVEL = 2,
};
// Pen styles; any code but 2 strokes.
enum : int32_t {
    ZEPH_PEN_SOLID = 1,
    ZEPH_PEN_TRANSPARENT = 2,
};

class ZephPen {
public:
    ZephPen();
    // Every member, the lists element by element.
    ZephPen(const ZephPen& other) = default;
    ZephPen& operator=(const ZephPen& other) = default;
    virtual ~ZephPen();

    // Scales the width and every dash and gap by (sx + sy) / 2, whatever
    // uniform width says; the matrix is not used.
    virtual void ApplyTransform(const cairo_matrix_t* matrix, double sx, double sy);

    void SetWidth(double width) { m_Width = width; }
    double GetWidth() const { return m_Width; }
    // Alpha included: it is the pen's opacity.
    void SetColor(const PGColor& color) { m_Color = color; }
    void SetDashesAndGaps(const PArrayFloat64& dashes, const PArrayFloat64& gaps)
    {
        m_DashSizes = dashes;
        m_GapSizes = gaps;
    }
    void SetStyle(int32_t style) { m_Style = style; }
    int32_t GetStyle() const { return m_Style; }

    double m_Width;
    bool m_UniformWidth;
    // "On" and "off" lengths; a pair with a zero in it is left out, so the
    // default one-zero lists stroke solid.
    PArrayFloat64 m_DashSizes;
    PArrayFloat64 m_GapSizes;
    PGColor m_Color;
    int32_t m_Cap;
    int32_t m_Join;
    int32_t m_Style;
};
