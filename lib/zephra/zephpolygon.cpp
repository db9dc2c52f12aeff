/*
 * Draws a closed outline through a list of corners, filled and stroked with the object's brush and
 * pen. GetHitPath is the one place that builds the outline, and Render draws from its result, so
 * the area that can be hit and the shape on screen agree. The grid and XML methods call the base
 * class first, then handle the corners as one list and leave pen and brush to their own methods.
 */
#include "zephra/zephpolygon.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>

#include "foundation/wx/pstringwx.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/variantvalue.h"
#include "zephra/zephproperties/wxarraypgpointproperty.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

ZephPolygon::ZephPolygon()
{
    for (PGPoint p : {PGPoint(10, 10), PGPoint(15, 5), PGPoint(20, 10), PGPoint(18, 20), PGPoint(12, 20)})
        m_PolygonPoints.AppendCopy(p);
}

ZephPolygon::~ZephPolygon() = default;

int32_t ZephPolygon::GetTypeId() const
{
    return ZEPH_TYPE_POLYGON;
}

PString ZephPolygon::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_POLYGON);
}

ZephObject* ZephPolygon::Clone() const
{
    return new ZephPolygon(*this);
}

void ZephPolygon::Render(ZephRenderInfo* info)
{
    // The result is passed on unchecked, so ZephSetOutline gets null for a polygon without corners
    // and an empty path for one with a corner that is not finite.
    ZephSetOutline(info->m_Context, GetHitPath(info));
    ZephFillAndStroke(this, info);
}

cairo_path_t* ZephPolygon::GetHitPath(ZephRenderInfo* info)
{
    uint32_t count = m_PolygonPoints.GetCount();
    if (count == 0)
        return nullptr;
    cairo_t* cr = info->m_Context;
    cairo_new_path(cr);
    for (uint32_t i = 0; i < count; i++) {
        const PGPoint* p = m_PolygonPoints.GetItem(i);
        if (!ZephAllFinite({p->x, p->y})) {
            // One bad corner drops the whole outline: if the third is not finite, the two already
            // added are thrown away, and the copy is an empty path, not null.
            cairo_new_path(cr);
            return cairo_copy_path(cr);
        }
        if (i == 0)
            cairo_move_to(cr, p->x, p->y);
        else
            cairo_line_to(cr, p->x, p->y);
    }
    // Joins the last corner back to the first, so the list need not repeat it; the five default
    // corners give five sides.
    cairo_close_path(cr);
    return cairo_copy_path(cr);
}

void ZephPolygon::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    ZephTransformPoints(matrix, m_PolygonPoints);
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephPolygon::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    grid->Append(new wxArrayPGPointProperty(_("Points"), wxS("Polygon_Points"), m_PolygonPoints));
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephPolygon::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_PolygonPoints =
        VariantValueOr<wxArrayPGPoint>(ZephGridGetValue(grid, wxS("Polygon_Points")), wxArrayPGPoint_VariantType);
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

void ZephPolygon::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWritePointList(properties, u"polygon_points", m_PolygonPoints);
    GetPen().WriteXml(properties, u"polygon_pen");
    GetBrush().WriteXml(properties, u"polygon_brush");
}

void ZephPolygon::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_PolygonPoints = ZephXmlReadPointList(doc, properties, u"polygon_points");
    GetPen().ReadXml(doc, properties, u"polygon_pen");
    GetBrush().ReadXml(doc, properties, u"polygon_brush");
}
