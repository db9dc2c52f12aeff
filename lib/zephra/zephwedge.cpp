/*
 * Draws, edits and stores a pie slice whose outline is worked out anew from the centre, radii,
 * angle and sweep each time it is asked for. Render uses the same outline that GetHitPath returns,
 * so the drawn and the reported shape cannot drift apart. The property grid and XML methods carry
 * those values plus the pen and the brush, and each of these four methods runs its base class
 * version first.
 */
#include "zephra/zephwedge.h"

#include <cmath>

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/wx/pstringwx.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephgrid.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

ZephWedge::ZephWedge() : m_CenterPoint(40, 40), m_HorzRadius(20), m_VertRadius(20), m_Angle(180), m_Sweep(90) {}

ZephWedge::~ZephWedge() = default;

int32_t ZephWedge::GetTypeId() const
{
    return ZEPH_TYPE_WEDGE;
}

PString ZephWedge::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_WEDGE);
}

ZephObject* ZephWedge::Clone() const
{
    return new ZephWedge(*this);
}

void ZephWedge::Render(ZephRenderInfo* info)
{
    ZephSetOutline(info->m_Context, GetHitPath(info));
    ZephFillAndStroke(this, info);
}

cairo_path_t* ZephWedge::GetHitPath(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    cairo_new_path(cr);
    double cx = m_CenterPoint.x, cy = m_CenterPoint.y;
    double rx = m_HorzRadius, ry = m_VertRadius;
    double start = m_Angle * PG_RADIANS_PER_DEGREE;
    // With the constructor's values the arc runs from 180 to 270 degrees, that is from (20, 40) to
    // (40, 20) around (40, 40).
    double end = (m_Angle + (m_Sweep > 359 ? 359.99 : m_Sweep)) * PG_RADIANS_PER_DEGREE;
    double startX = cx + rx * std::cos(start), startY = cy + ry * std::sin(start);
    double endX = cx + rx * std::cos(end), endY = cy + ry * std::sin(end);
    // A NaN or infinite angle turns up as a NaN start point, so testing the computed points covers
    // the angles too. When the test fails, the path cleared above stays empty and so does the
    // copy.
    if (ZephAllFinite({cx, cy, rx, ry, startX, startY, endX, endY})) {
        cairo_move_to(cr, startX, startY);
        // The large-arc flag looks at the stored sweep, not the capped one; where the cap applies,
        // both are above 180.
        PGAddSvgArcPath(cr, rx, ry, 0.0, m_Sweep > 180, true, endX, endY);
        cairo_line_to(cr, cx, cy);
        cairo_close_path(cr);
    }
    return cairo_copy_path(cr);
}

void ZephWedge::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    ZephTransformCentreAndRadii(matrix, scaleX, scaleY, m_CenterPoint, m_HorzRadius, m_VertRadius);
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephWedge::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    ZephAppendCentreAndRadiiRows(grid, wxS("Wedge"), m_CenterPoint, m_HorzRadius, m_VertRadius);
    grid->Append(new wxFloatProperty(_("Wedge Angle"), wxS("Wedge_Angle"), m_Angle));
    grid->Append(new wxFloatProperty(_("Wedge Sweep"), wxS("Wedge_Sweep"), m_Sweep));
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephWedge::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    // The rows are found by the untranslated names FillPropertyGrid gave them, so prefix and names
    // must change in both methods together.
    ZephReadCentreAndRadiiRows(grid, wxS("Wedge"), m_CenterPoint, m_HorzRadius, m_VertRadius);
    m_Angle = ZephGridGetReal(grid, wxS("Wedge_Angle"));
    m_Sweep = ZephGridGetReal(grid, wxS("Wedge_Sweep"));
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

void ZephWedge::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephWriteCentreAndRadii(properties, m_CenterPoint, m_HorzRadius, m_VertRadius);
    ZephXmlWriteReal(properties, u"angle", m_Angle);
    ZephXmlWriteReal(properties, u"sweep", m_Sweep);
    GetPen().WriteXml(properties, u"wedge_pen");
    GetBrush().WriteXml(properties, u"wedge_brush");
}

void ZephWedge::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    ZephReadCentreAndRadii(doc, properties, m_CenterPoint, m_HorzRadius, m_VertRadius);
    // A missing element overwrites the member with 0 instead of leaving the constructor's value:
    // without "sweep" the slice gets 0, not 90, and its arc ends where it starts.
    m_Angle = ZephXmlReadReal(doc, properties, u"angle");
    m_Sweep = ZephXmlReadReal(doc, properties, u"sweep");
    GetPen().ReadXml(doc, properties, u"wedge_pen");
    GetBrush().ReadXml(doc, properties, u"wedge_brush");
}
