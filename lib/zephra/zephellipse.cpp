/*
 * Keeps, draws and stores an ellipse as a centre and two radii. Render and GetHitPath both take
 * their shape from AddOutline, so drawing and touch testing cannot drift apart. Transforming,
 * editing and storing the geometry is left to shared centre-and-radii helpers, while pen and brush
 * handle their own rows and elements.
 */
#include "zephra/zephellipse.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/wx/pstringwx.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

// The default is a circle in design units, reaching from 20 to 60 on both axes.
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
    // AddOutline only appends, so the old path must be cleared first or it would be filled and
    // stroked along with the ellipse.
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
    // With scaleX 2 and scaleY 1 the default radii of 20 and 20 become 40 and 20.
    ZephTransformCentreAndRadii(matrix, scaleX, scaleY, m_CenterPoint, m_HorzRadius, m_VertRadius);
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephEllipse::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    // The "Ellipse" prefix becomes part of the row names, so OnPropertyChanged must pass the same
    // one to find them again.
    ZephAppendCentreAndRadiiRows(grid, wxS("Ellipse"), m_CenterPoint, m_HorzRadius, m_VertRadius);
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephEllipse::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    ZephReadCentreAndRadiiRows(grid, wxS("Ellipse"), m_CenterPoint, m_HorzRadius, m_VertRadius);
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

void ZephEllipse::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    // The geometry is written without a class prefix, unlike the pen and brush names below;
    // ReadXmlAttributes mirrors both forms.
    ZephWriteCentreAndRadii(properties, m_CenterPoint, m_HorzRadius, m_VertRadius);
    GetPen().WriteXml(properties, u"ellipse_pen");
    GetBrush().WriteXml(properties, u"ellipse_brush");
}

void ZephEllipse::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    ZephReadCentreAndRadii(doc, properties, m_CenterPoint, m_HorzRadius, m_VertRadius);
    GetPen().ReadXml(doc, properties, u"ellipse_pen");
    GetBrush().ReadXml(doc, properties, u"ellipse_brush");
}
