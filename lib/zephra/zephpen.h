#pragma once
// How a dashboard object outlines its shape. Widths and dash lengths are in
// design units; with uniform width they are converted by the mean scale of
// the current matrix and stroked in device space, so an outline keeps one
// thickness however the dashboard is stretched.

#include <cairo.h>

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pxml.h"
#include "pgraphics/pgcolor.h"

class TiXmlElement;
class wxPropertyGrid;
class ZephRenderInfo;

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

    // Strokes the context's current path, consuming it, and leaves the
    // context's state as it found it. A transparent pen strokes nothing and
    // leaves the path. With uniform width the width and the dashes
    // are converted by the mean scale of the current matrix and stroked
    // under the identity.
    virtual void Stroke(ZephRenderInfo* info);
    // Scales the width and every dash and gap by (sx + sy) / 2, whatever
    // uniform width says; the matrix is not used.
    virtual void ApplyTransform(const cairo_matrix_t* matrix, double sx, double sy);
    // The category "Pen" and its nine "Pen_*" rows.
    virtual void FillPropertyGrid(wxPropertyGrid* grid);
    // Reads the nine rows back by name; a missing row reads as 0, false or
    // an empty list, an unmatched choice as butt, miter and solid. Only the
    // low eight bits of the opacity are kept.
    virtual void ReadPropertyGrid(wxPropertyGrid* grid);

    // The pen as the element name under parent: "width", "uniform_width",
    // "dash_sizes", "gap_sizes", "color", "opacity", "cap", "join", "style";
    // a pen that draws nothing (transparent, or opacity 0) as "style" 2
    // alone. The new element.
    TiXmlElement* WriteXml(TiXmlElement* parent, const PChar* name);
    // Reads the element name under parent. At "style" 2 it stops, so the
    // other members keep their values; a missing element reads as style 0,
    // width 0 and every other member 0 or empty. Cap and join texts are
    // compared case-sensitively; others read as butt and miter.
    void ReadXml(PXml* doc, PXmlNode parent, const PChar* name);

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
