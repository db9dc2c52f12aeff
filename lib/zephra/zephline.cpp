/*
 * Builds one tapered, optionally dashed outline between two points and uses it for both painting
 * and hit testing, so a touch meets the shape that is drawn. Render and GetHitPath pass the line's
 * own points to RenderLineAt and GetLinePathAt, which accept any two ends and share AddLinePath.
 * The property grid and XML methods carry the same fields out and back in, paired by row name or
 * key.
 */
#include "zephra/zephline.h"

#include <cmath>

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>

#include "foundation/pnumber.h"
#include "foundation/wx/pstringwx.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/parrayproperty.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

ZephLine::ZephLine() : m_StartPoint(10, 10), m_EndPoint(90, 90)
{
    m_Width.Add(0.5);
    GetPen().SetWidth(0.1);
    GetPen().SetColor(PGColor(255, 255, 255, 255));
    GetPen().SetStyle(ZEPH_PEN_TRANSPARENT);
    GetBrush().SetColor(PGColor(0, 0, 0, 255));
}

ZephLine::~ZephLine() = default;

int32_t ZephLine::GetTypeId() const
{
    return ZEPH_TYPE_LINE;
}

PString ZephLine::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_LINE);
}

ZephObject* ZephLine::Clone() const
{
    return new ZephLine(*this);
}

void ZephLine::Render(ZephRenderInfo* info)
{
    RenderLineAt(info, m_StartPoint, m_EndPoint);
}

cairo_path_t* ZephLine::GetHitPath(ZephRenderInfo* info)
{
    return GetLinePathAt(info, m_StartPoint, m_EndPoint);
}

void ZephLine::RenderLineAt(ZephRenderInfo* info, const PGPoint& start, const PGPoint& end)
{
    // Drops whatever path the context still holds, which would otherwise be painted along with the
    // band.
    cairo_new_path(info->m_Context);
    AddLinePath(info->m_Context, start, end);
    ZephFillAndStroke(this, info);
}

// The returned copy belongs to the caller, who frees it with cairo_path_destroy.
cairo_path_t* ZephLine::GetLinePathAt(ZephRenderInfo* info, const PGPoint& start, const PGPoint& end)
{
    cairo_new_path(info->m_Context);
    AddLinePath(info->m_Context, start, end);
    return cairo_copy_path(info->m_Context);
}

void ZephLine::AddLinePath(cairo_t* cr, const PGPoint& start, const PGPoint& end) const
{
    // With an infinite or NaN coordinate nothing is added, so the path stays empty after the
    // callers' cairo_new_path.
    if (!ZephAllFinite({start.x, start.y, end.x, end.y}))
        return;
    PGAddTaperedDashPath(cr, start, end, m_Width, m_DashList, m_GapList);
}

// With widths 1 and 3 the stops lie at 0 and 100, so 25 percent gives 1.5.
double ZephLine::GetWidthAt(double percent) const
{
    return PGLinearLookup(m_Width, PGTaperedWidthKeys(m_Width.GetCount()), percent);
}

void ZephLine::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    // The points are mapped first because the weight below depends on the line's direction after
    // mapping.
    cairo_matrix_transform_point(matrix, &m_StartPoint.x, &m_StartPoint.y);
    cairo_matrix_transform_point(matrix, &m_EndPoint.x, &m_EndPoint.y);
    double dx = m_EndPoint.x - m_StartPoint.x;
    double dy = m_EndPoint.y - m_StartPoint.y;
    // Keeps the division finite for a vertical line: with dy 80 the quotient is 8e9, whose
    // arctangent is practically 90 degrees. A line of no length counts as horizontal and takes
    // scaleY.
    if (DoubleAlmostEqualUlps(dx, 0.0, 2))
        dx = 1e-8;
    // The angle to the x axis as a share of a right angle, 0 when horizontal and 1 when vertical.
    // At 30 degrees e is 1/3, so scaleX 2 and scaleY 5 give f = 2/3 + 10/3 = 4.
    double e = std::fabs(std::atan(dy / dx)) * (180.0 / M_PI) / 90.0;
    double f = scaleX * e + scaleY * (1.0 - e);
    for (PArrayFloat64* list : {&m_Width, &m_DashList, &m_GapList}) {
        for (uint32_t i = 0; i < list->GetCount(); i++)
            (*list)[i] *= f;
    }
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephLine::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    grid->Append(new PGPointProperty(_("Start Point"), wxS("Line_StartPoint"), m_StartPoint));
    grid->Append(new PGPointProperty(_("End Point"), wxS("Line_EndPoint"), m_EndPoint));
    grid->Append(new PArrayFloat64Property(_("Width"), wxS("Line_Width"), m_Width));
    grid->Append(new PArrayFloat64Property(_("Dash Sizes"), wxS("Line_DashList"), m_DashList));
    grid->Append(new PArrayFloat64Property(_("Gap Sizes"), wxS("Line_GapList"), m_GapList));
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephLine::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    // Every row is read back, not just the edited one, so the names must match those given in
    // FillPropertyGrid.
    m_StartPoint = ZephGridGetPoint(grid, wxS("Line_StartPoint"));
    m_EndPoint = ZephGridGetPoint(grid, wxS("Line_EndPoint"));
    m_Width = ZephGridGetRealList(grid, wxS("Line_Width"));
    m_DashList = ZephGridGetRealList(grid, wxS("Line_DashList"));
    m_GapList = ZephGridGetRealList(grid, wxS("Line_GapList"));
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

void ZephLine::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWritePoint(properties, u"start_point", m_StartPoint);
    ZephXmlWritePoint(properties, u"end_point", m_EndPoint);
    ZephXmlWriteFloatList(properties, u"width", m_Width);
    if (m_DashList.GetCount() > 0)
        ZephXmlWriteFloatList(properties, u"dash_list", m_DashList);
    if (m_GapList.GetCount() > 0)
        ZephXmlWriteFloatList(properties, u"gap_list", m_GapList);
    GetPen().WriteXml(properties, u"line_pen");
    GetBrush().WriteXml(properties, u"line_brush");
}

void ZephLine::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    m_StartPoint = ZephXmlReadPoint(doc, properties, u"start_point");
    m_EndPoint = ZephXmlReadPoint(doc, properties, u"end_point");
    // The list is assigned, not appended to, so the constructor's 0.5 does not remain as an extra
    // stop.
    m_Width = ZephXmlReadFloatList(doc, properties, u"width");
    m_DashList = ZephXmlReadFloatList(doc, properties, u"dash_list");
    m_GapList = ZephXmlReadFloatList(doc, properties, u"gap_list");
    GetPen().ReadXml(doc, properties, u"line_pen");
    GetBrush().ReadXml(doc, properties, u"line_brush");
}
