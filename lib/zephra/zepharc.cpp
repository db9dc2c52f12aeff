/*
 * Builds the band as one closed outline in GetHitPath, and Render fills and strokes that same
 * outline, so the hit shape and the drawn shape cannot drift apart. The centre, radii, angle,
 * sweep and width also travel to and from the property rows and the XML, with the base class
 * handled first and the pen and brush last. Row and element names are the only tie between each
 * writer and its reader, so they must change together.
 */
#include "zephra/zepharc.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/wx/pstringwx.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephgrid.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

// The default is a quarter band: it starts at 180 degrees, the point (20, 40), and runs to 270
// degrees, the point (40, 20). With width 2 its edges have radii 21 and 19.
ZephArc::ZephArc()
    : m_CenterPoint(40, 40), m_HorzRadius(20), m_VertRadius(20), m_Angle(180), m_Sweep(90), m_Width(2)
{
}

ZephArc::~ZephArc() = default;

int32_t ZephArc::GetTypeId() const
{
    return ZEPH_TYPE_ARC;
}

PString ZephArc::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_ARC);
}

ZephObject* ZephArc::Clone() const
{
    return new ZephArc(*this);
}

void ZephArc::Render(ZephRenderInfo* info)
{
    ZephSetOutline(info->m_Context, GetHitPath(info));
    ZephFillAndStroke(this, info);
}

cairo_path_t* ZephArc::GetHitPath(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    cairo_new_path(cr);
    double cx = m_CenterPoint.x, cy = m_CenterPoint.y;
    double half = m_Width * 0.5;
    double start = m_Angle * PG_RADIANS_PER_DEGREE;
    double end = (m_Angle + m_Sweep) * PG_RADIANS_PER_DEGREE;
    // Start and end are tested after the conversion to radians, which covers the angle, the sweep
    // and their sum; half covers the width.
    if (ZephAllFinite({cx, cy, m_HorzRadius, m_VertRadius, half, start, end})) {
        // The path is empty, so the outer edge begins with a move to its
        // start; the inner edge begins with a line from the outer end.
        PGAddEllipticalArcPath(cr, cx, cy, m_HorzRadius + half, m_VertRadius + half, start, end, false);
        // Runs from end to start, because the outer edge has just stopped at end. In the other
        // order the joining lines would cross the band.
        PGAddEllipticalArcPath(cr, cx, cy, m_HorzRadius - half, m_VertRadius - half, end, start, true);
        cairo_close_path(cr);
    }
    // The copy belongs to the caller and is freed with cairo_path_destroy.
    return cairo_copy_path(cr);
}

void ZephArc::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    ZephTransformCentreAndRadii(matrix, scaleX, scaleY, m_CenterPoint, m_HorzRadius, m_VertRadius);
    // There is one width for both directions, hence the mean: scales of 2 and 1 turn a width of 2
    // into 3.
    m_Width *= (scaleX + scaleY) * 0.5;
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephArc::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    ZephAppendCentreAndRadiiRows(grid, wxS("Arc"), m_CenterPoint, m_HorzRadius, m_VertRadius);
    grid->Append(new wxFloatProperty(_("Arc Angle"), wxS("Arc_Angle"), m_Angle));
    grid->Append(new wxFloatProperty(_("Arc Sweep"), wxS("Arc_Sweep"), m_Sweep));
    grid->Append(new wxFloatProperty(_("Arc Width"), wxS("Arc_Width"), m_Width));
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephArc::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    ZephReadCentreAndRadiiRows(grid, wxS("Arc"), m_CenterPoint, m_HorzRadius, m_VertRadius);
    // Rows are looked up by the names FillPropertyGrid gave them, not by their translated labels.
    m_Angle = ZephGridGetReal(grid, wxS("Arc_Angle"));
    m_Sweep = ZephGridGetReal(grid, wxS("Arc_Sweep"));
    m_Width = ZephGridGetReal(grid, wxS("Arc_Width"));
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

void ZephArc::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephWriteCentreAndRadii(properties, m_CenterPoint, m_HorzRadius, m_VertRadius);
    ZephXmlWriteReal(properties, u"angle", m_Angle);
    ZephXmlWriteReal(properties, u"sweep", m_Sweep);
    ZephXmlWriteReal(properties, u"width", m_Width);
    GetPen().WriteXml(properties, u"arc_pen");
    GetBrush().WriteXml(properties, u"arc_brush");
}

void ZephArc::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    ZephReadCentreAndRadii(doc, properties, m_CenterPoint, m_HorzRadius, m_VertRadius);
    m_Angle = ZephXmlReadReal(doc, properties, u"angle");
    m_Sweep = ZephXmlReadReal(doc, properties, u"sweep");
    m_Width = ZephXmlReadReal(doc, properties, u"width");
    GetPen().ReadXml(doc, properties, u"arc_pen");
    GetBrush().ReadXml(doc, properties, u"arc_brush");
}
