#include "zephra/zephrectangle.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>

#include "foundation/wx/pstringwx.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

ZephRectangle::ZephRectangle() : m_CenterPoint(25, 15), m_WidthAndHeight(30, 20) {}

ZephRectangle::~ZephRectangle() = default;

int32_t ZephRectangle::GetTypeId() const
{
    return ZEPH_TYPE_RECTANGLE;
}

PString ZephRectangle::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_RECTANGLE);
}

ZephObject* ZephRectangle::Clone() const
{
    return new ZephRectangle(*this);
}

void ZephRectangle::Render(ZephRenderInfo* info)
{
    cairo_new_path(info->m_Context);
    AddOutline(info->m_Context);
    ZephFillAndStroke(this, info);
}

cairo_path_t* ZephRectangle::GetHitPath(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    cairo_new_path(cr);
    AddOutline(cr);
    return cairo_copy_path(cr);
}

void ZephRectangle::AddOutline(cairo_t* cr) const
{
    double halfWidth = m_WidthAndHeight.x * 0.5, halfHeight = m_WidthAndHeight.y * 0.5;
    double left = m_CenterPoint.x - halfWidth, right = m_CenterPoint.x + halfWidth;
    double top = m_CenterPoint.y - halfHeight, bottom = m_CenterPoint.y + halfHeight;
    if (ZephAllFinite({left, right, top, bottom})) {
        cairo_move_to(cr, left, top);
        cairo_line_to(cr, right, top);
        cairo_line_to(cr, right, bottom);
        cairo_line_to(cr, left, bottom);
        cairo_close_path(cr);
    }
}

void ZephRectangle::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    ZephTransformCentreAndSize(matrix, scaleX, scaleY, m_CenterPoint, m_WidthAndHeight);
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephRectangle::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    // The rectangle's own name, also under a rounded rectangle.
    grid->Append(new wxPropertyCategory(PStringToWx(ZephTranslatedTypeName(ZEPH_TYPE_RECTANGLE))));
    grid->Append(new PGPointProperty(_("Center Point"), wxS("Rectangle_CenterPoint"), m_CenterPoint));
    grid->Append(new PGSizeProperty(_("Size"), wxS("Rectangle_Size"), m_WidthAndHeight));
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephRectangle::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_CenterPoint = ZephGridGetPoint(grid, wxS("Rectangle_CenterPoint"));
    m_WidthAndHeight = ZephGridGetSize(grid, wxS("Rectangle_Size"));
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

void ZephRectangle::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWritePoint(properties, u"center_point", m_CenterPoint);
    ZephXmlWriteSize(properties, u"width_and_height", m_WidthAndHeight);
    GetPen().WriteXml(properties, u"rect_pen");
    GetBrush().WriteXml(properties, u"rect_brush");
}

void ZephRectangle::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_CenterPoint = ZephXmlReadPoint(doc, properties, u"center_point");
    m_WidthAndHeight = ZephXmlReadSize(doc, properties, u"width_and_height");
    GetPen().ReadXml(doc, properties, u"rect_pen");
    GetBrush().ReadXml(doc, properties, u"rect_brush");
}
