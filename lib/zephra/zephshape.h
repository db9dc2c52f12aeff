#pragma once
// What the filled shapes (rectangles, ellipses, arcs, wedges and the other
// outlines) share: one drawing order, and the care that keeps values from
// downloaded skin sets from spoiling the rest of a dashboard.

#include <cairo.h>

#include <initializer_list>

#include <wx/string.h>

#include "foundation/pxml.h"
#include "pgraphics/pgpoint.h"
#include "zephra/wxarraypgpoint.h"

class TiXmlElement;
class wxPropertyGrid;
class ZephObject;
class ZephRenderInfo;

// Draws a shape whose outline is the context's current path: the brush
// fills it (keeping it), the pen strokes it, then the visible children are
// drawn in order and the shape's modified flag is cleared.
void ZephFillAndStroke(ZephObject* shape, ZephRenderInfo* info);

// Makes outline the context's current path and frees it. Null leaves an
// empty path and gives false. An outline cairo could not make (its status
// an error) is not appended: that would pass the error on to the context.
bool ZephSetOutline(cairo_t* cr, cairo_path_t* outline);

// True when every value is a finite number. Geometry that is not draws no
// outline: cairo turns such coordinates into arbitrary points.
bool ZephAllFinite(std::initializer_list<double> values);

// The centre and two radii of the axis-aligned ellipse that ellipses, arcs
// and wedges are cut from. Rows "<category>_CenterPoint",
// "<category>_HorizontalRadius" and "<category>_VerticalRadius"; elements
// "center_point", "horz_radius" and "vert_radius"; a transform maps the
// centre and scales the radii by sx and sy, so no rotation turns the axes.
void ZephAppendCentreAndRadiiRows(wxPropertyGrid* grid, const wxString& category, const PGPoint& centre,
                                  double horzRadius, double vertRadius);
void ZephReadCentreAndRadiiRows(wxPropertyGrid* grid, const wxString& category, PGPoint& centre, double& horzRadius,
                                double& vertRadius);
void ZephWriteCentreAndRadii(TiXmlElement* properties, const PGPoint& centre, double horzRadius, double vertRadius);
void ZephReadCentreAndRadii(PXml* doc, PXmlElement properties, PGPoint& centre, double& horzRadius,
                            double& vertRadius);
void ZephTransformCentreAndRadii(const cairo_matrix_t* matrix, double sx, double sy, PGPoint& centre,
                                 double& horzRadius, double& vertRadius);

// Maps every point of the list by the matrix.
void ZephTransformPoints(const cairo_matrix_t* matrix, wxArrayPGPoint& points);

// Maps a rectangle's centre by the matrix and scales its width by sx and its
// height by sy (rectangles and pictures).
void ZephTransformCentreAndSize(const cairo_matrix_t* matrix, double sx, double sy, PGPoint& centre, PGSize& size);
