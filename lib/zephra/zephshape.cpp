/*
 * Holds stateless helpers that shapes share for drawing and for moving their geometry between
 * memory, the editor's grid, XML and a transform. A caller hands an outline to ZephSetOutline,
 * which makes it the current path, and ZephFillAndStroke then paints that path, so the two belong
 * in that order. The centre and radii helpers come in pairs, and a reader must use the same row or
 * element names as its writer.
 */
#include "zephra/zephshape.h"

#include <cmath>

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "zephra/zephgrid.h"
#include "zephra/zephobject.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephxml.h"

void ZephFillAndStroke(ZephObject* shape, ZephRenderInfo* info)
{
    shape->GetBrush().Fill(info);
    // The stroke needs the path the fill used, so the fill must leave it in place. It also has to
    // come second, or the fill would cover the inner half of the line.
    shape->GetPen().Stroke(info);
    shape->RenderChildren(info, false);
    // The qualified name runs the base version alone; a virtual call here would enter the shape's
    // own Render.
    shape->ZephObject::Render(info);
}

bool ZephSetOutline(cairo_t* cr, cairo_path_t* outline)
{
    cairo_new_path(cr);
    if (outline == nullptr)
        return false;
    if (outline->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(cr, outline);
    // Freed whatever its status, so the caller must not use or free the outline again. A failed
    // outline still returns true, with an empty path.
    cairo_path_destroy(outline);
    return true;
}

bool ZephAllFinite(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

void ZephAppendCentreAndRadiiRows(wxPropertyGrid* grid, const wxString& category, const PGPoint& centre,
                                  double horzRadius, double vertRadius)
{
    grid->Append(new PGPointProperty(_("Center Point"), category + wxS("_CenterPoint"), centre));
    grid->Append(new wxFloatProperty(_("Horizontal Radius"), category + wxS("_HorizontalRadius"), horzRadius));
    grid->Append(new wxFloatProperty(_("Vertical Radius"), category + wxS("_VerticalRadius"), vertRadius));
}

void ZephReadCentreAndRadiiRows(wxPropertyGrid* grid, const wxString& category, PGPoint& centre, double& horzRadius,
                                double& vertRadius)
{
    centre = ZephGridGetPoint(grid, category + wxS("_CenterPoint"));
    horzRadius = ZephGridGetReal(grid, category + wxS("_HorizontalRadius"));
    vertRadius = ZephGridGetReal(grid, category + wxS("_VerticalRadius"));
}

void ZephWriteCentreAndRadii(TiXmlElement* properties, const PGPoint& centre, double horzRadius, double vertRadius)
{
    ZephXmlWritePoint(properties, u"center_point", centre);
    ZephXmlWriteReal(properties, u"horz_radius", horzRadius);
    ZephXmlWriteReal(properties, u"vert_radius", vertRadius);
}

void ZephReadCentreAndRadii(PXml* doc, PXmlElement properties, PGPoint& centre, double& horzRadius,
                            double& vertRadius)
{
    centre = ZephXmlReadPoint(doc, properties, u"center_point");
    horzRadius = ZephXmlReadReal(doc, properties, u"horz_radius");
    vertRadius = ZephXmlReadReal(doc, properties, u"vert_radius");
}

void ZephTransformCentreAndRadii(const cairo_matrix_t* matrix, double sx, double sy, PGPoint& centre,
                                 double& horzRadius, double& vertRadius)
{
    cairo_matrix_transform_point(matrix, &centre.x, &centre.y);
    horzRadius *= sx;
    vertRadius *= sy;
}

void ZephTransformPoints(const cairo_matrix_t* matrix, wxArrayPGPoint& points)
{
    for (uint32_t i = 0; i < points.GetCount(); i++) {
        // The pointer leads into the list itself, so the points change in place.
        PGPoint* p = points.GetItem(i);
        cairo_matrix_transform_point(matrix, &p->x, &p->y);
    }
}

void ZephTransformCentreAndSize(const cairo_matrix_t* matrix, double sx, double sy, PGPoint& centre, PGSize& size)
{
    cairo_matrix_transform_point(matrix, &centre.x, &centre.y);
    size.x *= sx;
    size.y *= sy;
}
