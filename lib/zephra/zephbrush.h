#pragma once
// How a dashboard object fills its shape: not at all, a solid colour, a
// linear or radial gradient through colour stops, a hatch pattern or a
// repeated image. Points, radii and sizes are in design units.

#include <cairo.h>

#include <cstdint>

#include "foundation/pxml.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgimage.h"
#include "pgraphics/pgpoint.h"
#include "zephra/zephcolorstop.h"

class TiXmlElement;
class wxPropertyGrid;
class ZephRenderInfo;

// Brush styles; any other code fills solid.
enum : int32_t {
    ZEPH_BRUSH_TRANSPARENT = 1,
    ZEPH_BRUSH_SOLID = 2,
    ZEPH_BRUSH_GRADIENT = 3,
    ZEPH_BRUSH_HATCH = 4,
    ZEPH_BRUSH_IMAGE_PATTERN = 5,
};
// Gradient styles; any code but 2 is radial.
enum : int32_t {
    ZEPH_GRADIENT_RADIAL = 1,
    ZEPH_GRADIENT_LINEAR = 2,
};

// The pattern matrix (user units to image pixels) of an image of width x
// height pixels placed by imageToUser under the context's matrix. With
// repeat, whole tiles are taken out of its offset: the repeat does not show
// them, and cairo's rasteriser fails on offsets of 32768 pixels and more (a
// dashboard moved far away, a rotation about a distant point). False when
// cairo cannot use the placement (a matrix it refuses, or finer than 32767
// image pixels per device pixel, which fails at the fill).
bool ZephPlaceImagePattern(cairo_t* cr, const cairo_matrix_t* imageToUser, int width, int height, bool repeat,
                           cairo_matrix_t* userToImage);

class ZephBrush {
public:
    ZephBrush();
    // Every member; the stops and the image are copied deeply.
    ZephBrush(const ZephBrush& other) = default;
    ZephBrush& operator=(const ZephBrush& other) = default;
    virtual ~ZephBrush();

    // Fills the context's current path by style and keeps the path for the
    // pen: transparent fills nothing, gradient, hatch and image pattern
    // their own way, every other code solid.
    virtual void Fill(ZephRenderInfo* info);
    virtual void FillSolid(ZephRenderInfo* info);
    // A linear (gradient style 2) or radial gradient, reflected beyond its
    // ends: the brush colour at offset 0, then each stop at its offset x
    // 0.01, as listed. A gradient cairo would refuse (a negative radius, a
    // point, radius or offset that is not a finite number) fills nothing,
    // so a damaged file never stops the rest of the dashboard drawing.
    virtual void FillGradient(ZephRenderInfo* info);
    // The hatch lines in the hatch colour on the brush colour, in device
    // pixels; a kind outside 0-60 fills nothing.
    virtual void FillHatch(ZephRenderInfo* info);
    // The image repeated from the user space's origin, one pixel 0.1 units x
    // the image scale, turned by the image rotation about the pixel point
    // (-w, -h), painted with the image opacity / 255 (0 or less nothing,
    // 255 or more fully). An empty image fills solid; a placement cairo
    // cannot use (a scale of 0, values that are no finite number, a pattern
    // too fine for the rasteriser) fills nothing.
    virtual void FillImagePattern(ZephRenderInfo* info);
    // Maps both gradient points through the matrix and scales the radii,
    // the hatch scale and the image scale by (sx + sy) / 2. A linear
    // gradient whose axis angle changed is then turned about its midpoint
    // by half the change back towards its old angle: stored dashboards were
    // laid out with that rule, so it stays.
    virtual void ApplyTransform(const cairo_matrix_t* matrix, double sx, double sy);
    // The category "Brush" and its seventeen "Brush_*" rows, whatever the
    // style.
    virtual void FillPropertyGrid(wxPropertyGrid* grid);
    // Reads the seventeen rows back by name. Opacities of the colours keep
    // their low eight bits, the image opacity the whole number; unmatched
    // choices read as solid, radial and diagonal cross.
    virtual void ReadPropertyGrid(wxPropertyGrid* grid);

    // The brush as the element name under parent: "style", then "color" and
    // "opacity" unless transparent, and the section of its style (gradient,
    // hatch, or "image_scale" and "image_rotation"). An image-pattern brush
    // writes "image_pattern" and "image_opacity" into parent itself, before
    // the brush element. The brush element.
    TiXmlElement* WriteXml(TiXmlElement* parent, const PChar* name);
    // Reads the element name under parent (and the image from parent). A
    // transparent brush stops after "style"; members of sections the style
    // does not write keep their values. A missing element reads as style 0
    // with colour 0, 0, 0, 0.
    void ReadXml(PXml* doc, PXmlNode parent, const PChar* name);

    // Alpha included: it is the brush's opacity.
    void SetColor(const PGColor& color) { m_Color = color; }
    int32_t GetStyle() const { return m_Style; }

    PGColor m_Color;  // also the first gradient stop and the hatch background
    int32_t m_Style;
    int32_t m_GradientStyle;
    PGPoint m_GradientPoint1;  // start of a linear gradient, centre of the first circle
    PGPoint m_GradientPoint2;
    double m_GradientRadius1;
    double m_GradientRadius2;
    ZephColorStopArray m_GradientColorStops;
    PGColor m_HatchColor;  // its alpha is the hatch opacity
    double m_HatchScale;
    int32_t m_HatchStyle;
    PGImage m_ImagePattern;
    int32_t m_ImageOpacity;  // 0 to 255
    double m_ImageScale;
    double m_ImageRotation;  // degrees
};
