#include "zephra/zephroundrectangle.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/wx/pstringwx.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephgrid.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

ZephRoundRectangle::ZephRoundRectangle() : m_RoundRectRadius(5), m_RoundRectUniformRadius(false) {}

ZephRoundRectangle::~ZephRoundRectangle() = default;

int32_t ZephRoundRectangle::GetTypeId() const
{
    return ZEPH_TYPE_ROUND_RECTANGLE;
}

PString ZephRoundRectangle::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_ROUND_RECTANGLE);
}

ZephObject* ZephRoundRectangle::Clone() const
{
    return new ZephRoundRectangle(*this);
}

void ZephRoundRectangle::Render(ZephRenderInfo* info)
{
    if (ZephSetOutline(info->m_Context, GetHitPath(info))) {
        GetBrush().Fill(info);
        GetPen().Stroke(info);
    }
    RenderChildren(info, false);
    ZephObject::Render(info);
}

cairo_path_t* ZephRoundRectangle::GetHitPath(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    cairo_new_path(cr);
    PGPoint centre = GetCenterPoint();
    PGSize size = GetSize();
    double left = centre.x - size.x * 0.5, top = centre.y - size.y * 0.5;
    double radius = m_RoundRectRadius;
    if (ZephAllFinite({left, top, size.x, size.y, radius})) {
        if (m_RoundRectUniformRadius)
            PGAddUniformRoundRectPath(cr, left, top, size.x, size.y, radius, false, PGCORNER_ALL);
        else
            PGAddRoundRectPath(cr, left, top, size.x, size.y, radius, radius, false, PGCORNER_ALL);
    }
    return cairo_copy_path(cr);
}

void ZephRoundRectangle::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    m_RoundRectRadius *= (scaleX + scaleY) * 0.5;
    ZephRectangle::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephRoundRectangle::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephRectangle::FillPropertyGrid(grid);
    // Rows appended after a category go into the newest category, so the
    // two rows land in this one, shown between the rectangle's and the
    // pen's.
    wxPGProperty* penCategory = grid->GetPropertyByName(_("Pen"));
    wxPGProperty* category = new wxPropertyCategory(PStringToWx(GetTypeName()));
    if (penCategory != nullptr)
        grid->Insert(penCategory, category);
    else
        grid->Append(category);
    grid->Append(new wxFloatProperty(_("Radius"), wxS("RoundRectangle_Radius"), m_RoundRectRadius));
    grid->Append(
        new wxBoolProperty(_("Uniform Radius"), wxS("RoundRectangle_UniformRadius"), m_RoundRectUniformRadius));
}

void ZephRoundRectangle::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephRectangle::OnPropertyChanged(grid);
    m_RoundRectRadius = ZephGridGetReal(grid, wxS("RoundRectangle_Radius"));
    m_RoundRectUniformRadius = ZephGridGetBool(grid, wxS("RoundRectangle_UniformRadius"));
}

void ZephRoundRectangle::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephRectangle::WriteXmlAttributes(properties);
    ZephXmlWriteReal(properties, u"round_rect_radius", m_RoundRectRadius);
    ZephXmlWriteBool(properties, u"round_rect_uniform_radius", m_RoundRectUniformRadius);
}

void ZephRoundRectangle::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephRectangle::ReadXmlAttributes(doc, properties);
    m_RoundRectRadius = ZephXmlReadReal(doc, properties, u"round_rect_radius");
    m_RoundRectUniformRadius = ZephXmlReadBool(doc, properties, u"round_rect_uniform_radius");
}
