/*
 * Keeps, draws and stores a cubic Bezier segment as four points. Drawing and hit testing share the
 * outline built by GetHitPath, so a touch is tested against the shape that is drawn. The editor
 * and XML methods form two pairs of writer and reader that must agree on their names. In each pair
 * the base class goes first and the pen and brush last.
 */
#include "zephra/zephcurve.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>

#include "foundation/wx/pstringwx.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

// A new curve is an arch: both control points sit at y = 20, above the ends at y = 50 and y = 30,
// because y points down. Layers scale 100 units to the target's width, so x = 30 lands at pixel 60
// of 200 before any letter-box.
ZephCurve::ZephCurve()
    : m_StartPoint(30, 50), m_FirstControlPoint(40, 20), m_SecondControlPoint(50, 20), m_EndPoint(60, 30)
{
}

ZephCurve::~ZephCurve() = default;

int32_t ZephCurve::GetTypeId() const
{
    return ZEPH_TYPE_CURVE;
}

PString ZephCurve::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_CURVE);
}

ZephObject* ZephCurve::Clone() const
{
    return new ZephCurve(*this);
}

void ZephCurve::Render(ZephRenderInfo* info)
{
    ZephSetOutline(info->m_Context, GetHitPath(info));
    ZephFillAndStroke(this, info);
}

cairo_path_t* ZephCurve::GetHitPath(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    cairo_new_path(cr);
    // The test covers all eight coordinates before the first cairo call, so one bad value drops
    // the whole segment and not just a part of it.
    if (ZephAllFinite({m_StartPoint.x, m_StartPoint.y, m_FirstControlPoint.x, m_FirstControlPoint.y,
                       m_SecondControlPoint.x, m_SecondControlPoint.y, m_EndPoint.x, m_EndPoint.y})) {
        cairo_move_to(cr, m_StartPoint.x, m_StartPoint.y);
        cairo_curve_to(cr, m_FirstControlPoint.x, m_FirstControlPoint.y, m_SecondControlPoint.x,
                       m_SecondControlPoint.y, m_EndPoint.x, m_EndPoint.y);
    }
    // The copy belongs to the caller, who frees it with cairo_path_destroy. It stays valid when
    // the context's path is replaced, which TouchQuery::Hits relies on.
    return cairo_copy_path(cr);
}

void ZephCurve::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    // An affine map of a Bezier curve equals the curve of its mapped points, so moving these four
    // is exact. A shift by (5, 0) takes the default start from (30, 50) to (35, 50).
    for (PGPoint* p : {&m_StartPoint, &m_FirstControlPoint, &m_SecondControlPoint, &m_EndPoint})
        cairo_matrix_transform_point(matrix, &p->x, &p->y);
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephCurve::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    // The label is translated but the row name is not: OnPropertyChanged finds the row by that
    // name, so both places must change together.
    grid->Append(new PGPointProperty(_("Start Point"), wxS("Curve_StartPoint"), m_StartPoint));
    grid->Append(new PGPointProperty(_("First Control Point"), wxS("Curve_FirstControlPoint"), m_FirstControlPoint));
    grid->Append(
        new PGPointProperty(_("Second Control Point"), wxS("Curve_SecondControlPoint"), m_SecondControlPoint));
    grid->Append(new PGPointProperty(_("End Point"), wxS("Curve_EndPoint"), m_EndPoint));
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephCurve::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    // A missing row reads as (0, 0) and not as the old point, so the grid must already hold the
    // rows appended by FillPropertyGrid.
    m_StartPoint = ZephGridGetPoint(grid, wxS("Curve_StartPoint"));
    m_FirstControlPoint = ZephGridGetPoint(grid, wxS("Curve_FirstControlPoint"));
    m_SecondControlPoint = ZephGridGetPoint(grid, wxS("Curve_SecondControlPoint"));
    m_EndPoint = ZephGridGetPoint(grid, wxS("Curve_EndPoint"));
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

void ZephCurve::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    // These names are the stored format. ReadXmlAttributes looks for the same strings, so renaming
    // one here cuts off files already saved.
    ZephXmlWritePoint(properties, u"start_point", m_StartPoint);
    ZephXmlWritePoint(properties, u"first_control_point", m_FirstControlPoint);
    ZephXmlWritePoint(properties, u"second_control_point", m_SecondControlPoint);
    ZephXmlWritePoint(properties, u"end_point", m_EndPoint);
    GetPen().WriteXml(properties, u"curve_pen");
    GetBrush().WriteXml(properties, u"curve_brush");
}

void ZephCurve::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_StartPoint = ZephXmlReadPoint(doc, properties, u"start_point");
    m_FirstControlPoint = ZephXmlReadPoint(doc, properties, u"first_control_point");
    m_SecondControlPoint = ZephXmlReadPoint(doc, properties, u"second_control_point");
    m_EndPoint = ZephXmlReadPoint(doc, properties, u"end_point");
    GetPen().ReadXml(doc, properties, u"curve_pen");
    GetBrush().ReadXml(doc, properties, u"curve_brush");
}
