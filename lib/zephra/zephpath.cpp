/*
 * Implements a shape drawn from a list of typed path items: moves, lines, curves, arcs and closes,
 * each with its own points. GetHitPath replays the list on the cairo context and copies the
 * result, and Render fills and strokes that same outline, so the two cannot drift apart. The
 * property grid and the XML routines replace the list as a whole, while ApplyTransform rewrites
 * its points in place. The base class handles the common settings, and the overrides here that
 * extend it call it as well.
 */
#include "zephra/zephpath.h"

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>

#include "foundation/wx/pstringwx.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/variantvalue.h"
#include "zephra/zephproperties/zephpathstructarrayproperty.h"
#include "zephra/zephshape.h"
#include "zephra/zephxml.h"

namespace {

// The path stores a copy of the item, so all points have to be added before the item is appended.
void AppendItem(ZephPathStructArray& path, uint32_t type, std::initializer_list<PGPoint> points)
{
    ZephPathStruct item(type);
    for (const PGPoint& p : points)
        item.m_Points.AppendCopy(p);
    path.AppendCopy(item);
}

}  // namespace

// A new path starts with a sample of two closed figures. The first runs from (50, 30) over two
// lines and a curve to (50, 50) and closes back to its start; the second is a diamond reaching 10
// units each way from (37.5, 40).
ZephPath::ZephPath()
{
    AppendItem(m_Path, ZEPH_PATH_MOVE_TO, {PGPoint(50, 30)});
    AppendItem(m_Path, ZEPH_PATH_LINE_TO, {PGPoint(70, 70)});
    AppendItem(m_Path, ZEPH_PATH_LINE_TO, {PGPoint(50, 70)});
    AppendItem(m_Path, ZEPH_PATH_CURVE_TO, {PGPoint(35, 70), PGPoint(35, 50), PGPoint(50, 50)});
    AppendItem(m_Path, ZEPH_PATH_CLOSE_PATH, {});
    AppendItem(m_Path, ZEPH_PATH_MOVE_TO, {PGPoint(37.5, 30)});
    AppendItem(m_Path, ZEPH_PATH_LINE_TO, {PGPoint(47.5, 40)});
    AppendItem(m_Path, ZEPH_PATH_LINE_TO, {PGPoint(37.5, 50)});
    AppendItem(m_Path, ZEPH_PATH_LINE_TO, {PGPoint(27.5, 40)});
    AppendItem(m_Path, ZEPH_PATH_CLOSE_PATH, {});
    GetBrush().SetColor(PGColor(0, 0, 255, 255));
}

ZephPath::~ZephPath() = default;

int32_t ZephPath::GetTypeId() const
{
    return ZEPH_TYPE_PATH;
}

PString ZephPath::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_PATH);
}

ZephObject* ZephPath::Clone() const
{
    return new ZephPath(*this);
}

void ZephPath::Render(ZephRenderInfo* info)
{
    ZephSetOutline(info->m_Context, GetHitPath(info));
    ZephFillAndStroke(this, info);
}

cairo_path_t* ZephPath::GetHitPath(ZephRenderInfo* info)
{
    if (m_Path.GetCount() == 0)
        return nullptr;
    cairo_t* cr = info->m_Context;
    cairo_new_path(cr);
    // Gives the list a defined starting point: a list that begins with a line to (70, 70) draws it
    // from the origin. A leading move simply starts over at its own point.
    cairo_move_to(cr, 0, 0);
    for (uint32_t i = 0; i < m_Path.GetCount(); i++)
        AddItem(cr, *m_Path.GetItem(i));
    return cairo_copy_path(cr);
}

// An item with too few points or a non-finite coordinate is skipped whole, and the next one
// continues from the current point. If the middle of three items, a move to (50, 30) and two
// lines, is bad, the last line starts at (50, 30). Surplus points are ignored.
void ZephPath::AddItem(cairo_t* cr, const ZephPathStruct& item) const
{
    const wxArrayPGPoint& pts = item.m_Points;
    uint32_t needed = ZephPathPointsNeeded(item.m_Type);
    if (pts.GetCount() < needed)
        return;
    for (uint32_t i = 0; i < needed; i++) {
        // Unused y values of an arc's rotation and flags may hold anything.
        bool usesY = item.m_Type != ZEPH_PATH_ARC_TO || i == 0 || i == 4;
        if (!ZephAllFinite({pts.GetItem(i)->x, usesY ? pts.GetItem(i)->y : 0.0}))
            return;
    }
    auto p = [&](uint32_t i) { return *pts.GetItem(i); };
    switch (item.m_Type) {
    case ZEPH_PATH_MOVE_TO:
        cairo_move_to(cr, p(0).x, p(0).y);
        break;
    case ZEPH_PATH_LINE_TO:
        cairo_line_to(cr, p(0).x, p(0).y);
        break;
    case ZEPH_PATH_CURVE_TO:
        cairo_curve_to(cr, p(0).x, p(0).y, p(1).x, p(1).y, p(2).x, p(2).y);
        break;
    case ZEPH_PATH_CLOSE_PATH:
        cairo_close_path(cr);
        break;
    case ZEPH_PATH_ARC_TO:
        // An arc packs its data into five points: the radii, the rotation in x, two flags in x,
        // and the end point. A flag counts as set from 1.0 upwards, so 0.5 is off.
        PGAddSvgArcPath(cr, p(0).x, p(0).y, p(1).x, p(2).x >= 1.0, p(3).x >= 1.0, p(4).x, p(4).y);
        break;
    default:
        break;
    }
}

void ZephPath::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    for (uint32_t i = 0; i < m_Path.GetCount(); i++) {
        ZephPathStruct* item = m_Path.GetItem(i);
        if (item->m_Type != ZEPH_PATH_ARC_TO) {
            ZephTransformPoints(matrix, item->m_Points);
            continue;
        }
        wxArrayPGPoint& pts = item->m_Points;
        // Radii are lengths, so they go through the distance transform, which leaves out the
        // translation, while the end point takes the full one. With a scale of 2 and a shift of
        // (10, 0), radii (5, 5) become (10, 10) and an end point (20, 30) becomes (50, 60). The
        // count checks allow for arcs with missing points.
        if (pts.GetCount() > 0)
            cairo_matrix_transform_distance(matrix, &pts.GetItem(0)->x, &pts.GetItem(0)->y);
        if (pts.GetCount() > 4)
            cairo_matrix_transform_point(matrix, &pts.GetItem(4)->x, &pts.GetItem(4)->y);
    }
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephPath::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    grid->Append(new wxPropertyCategory(PStringToWx(GetTypeName())));
    grid->Append(new ZephPathStructArrayProperty(_("Path"), wxS("Path_Path"), m_Path));
    GetPen().FillPropertyGrid(grid);
    GetBrush().FillPropertyGrid(grid);
}

void ZephPath::OnPropertyChanged(wxPropertyGrid* grid)
{
    // The base call marks the object modified before the path, pen and brush are read; the mark
    // covers them too, as nothing is drawn in between.
    ZephObject::OnPropertyChanged(grid);
    m_Path = VariantValueOr<ZephPathStructArray>(ZephGridGetValue(grid, wxS("Path_Path")),
                                                 ZephPathStructArray_VariantType);
    GetPen().ReadPropertyGrid(grid);
    GetBrush().ReadPropertyGrid(grid);
}

// The element names here must match those in ReadXmlAttributes, or saved dashboards lose that part
// when loaded.
void ZephPath::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWritePathItems(properties, u"path", m_Path);
    GetPen().WriteXml(properties, u"path_pen");
    GetBrush().WriteXml(properties, u"path_brush");
}

void ZephPath::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    // Replaces the whole list, so none of the constructor's sample items remain in a loaded path.
    m_Path = ZephXmlReadPathItems(doc, properties, u"path");
    GetPen().ReadXml(doc, properties, u"path_pen");
    GetBrush().ReadXml(doc, properties, u"path_brush");
}
