#include "zephra/zephellipse.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/wx/pstringwx.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

ZephEllipse::ZephEllipse() : m_CenterPoint(40, 40), m_HorzRadius(20), m_VertRadius(20) {}

ZephEllipse::~ZephEllipse() = default;

int32_t ZephEllipse::GetTypeId() const
{
    return ZEPH_TYPE_ELLIPSE;
}

PString ZephEllipse::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_ELLIPSE);
}

ZephObject* ZephEllipse::Clone() const
{
    return new ZephEllipse(*this);
}

void ZephEllipse::Render(ZephRenderInfo* info)
{
    cairo_new_path(info->m_Context);
    AddOutline(info->m_Context);
    ZephFillAndStroke(this, info);
}

cairo_path_t* ZephEllipse::GetHitPath(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    cairo_new_path(cr);
    AddOutline(cr);
    return cairo_copy_path(cr);
}

void ZephEllipse::AddOutline(cairo_t* cr) const
{
    if (ZephAllFinite({m_CenterPoint.x, m_CenterPoint.y, m_HorzRadius, m_VertRadius}))
        PGAddEllipsePath(cr, m_CenterPoint.x, m_CenterPoint.y, m_HorzRadius, m_VertRadius);
}

void ZephEllipse::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    cairo_matrix_transform_point(matrix, &m_CenterPoint.x, &m_CenterPoint.y);
    m_HorzRadius *= scaleX;
    m_VertRadius *= scaleY;
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephEllipse::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    grid->Append(new PGPointProperty(_("Center Point"), wxS("Ellipse_CenterPoint"), m_CenterPoint));
    grid->Append(new wxFloatProperty(_("Horizontal Radius"), wxS("Ellipse_HorizontalRadius"), m_HorzRadius));
    grid->Append(new wxFloatProperty(_("Vertical Radius"), wxS("Ellipse_VerticalRadius"), m_VertRadius));
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephEllipse::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_CenterPoint = ZephGridGetPoint(grid, wxS("Ellipse_CenterPoint"));
    m_HorzRadius = ZephGridGetReal(grid, wxS("Ellipse_HorizontalRadius"));
    m_VertRadius = ZephGridGetReal(grid, wxS("Ellipse_VerticalRadius"));
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

void ZephEllipse::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWritePoint(properties, u"center_point", m_CenterPoint);
    ZephXmlWriteReal(properties, u"horz_radius", m_HorzRadius);
    ZephXmlWriteReal(properties, u"vert_radius", m_VertRadius);
    GetPen().WriteXml(properties, u"ellipse_pen");
    GetBrush().WriteXml(properties, u"ellipse_brush");
}

void ZephEllipse::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_CenterPoint = ZephXmlReadPoint(doc, properties, u"center_point");
    m_HorzRadius = ZephXmlReadReal(doc, properties, u"horz_radius");
    m_VertRadius = ZephXmlReadReal(doc, properties, u"vert_radius");
    GetPen().ReadXml(doc, properties, u"ellipse_pen");
    GetBrush().ReadXml(doc, properties, u"ellipse_brush");
}
