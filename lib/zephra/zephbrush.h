#pragma once
// How a dashboard object fills its shape: not at all, a solid colour, a
// linear or radial gradient through colour stops, a hatch pattern or a
// repeated image. Points, radii and sizes are in design units.

#include <cairo.h>

#include <cstdint>

#include "pgraphics/pgcolor.h"
#include "pgraphics/pgimage.h"
#include "pgraphics/pgpoint.h"
#include "zephra/zephcolorstop.h"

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

class ZephBrush {
public:
    ZephBrush();
    // Every member; the stops and the image are copied deeply.
    ZephBrush(const ZephBrush& other) = default;
    ZephBrush& operator=(const ZephBrush& other) = default;
    virtual ~ZephBrush();

    // Maps both gradient points through the matrix and scales the radii,
    // the hatch scale and the image scale by (sx + sy) / 2. A linear
    // gradient whose axis angle changed is then turned about its midpoint
    // by half the change back towards its old angle: stored dashboards were
    // laid out with that rule, so it stays.
    virtual void ApplyTransform(const cairo_matrix_t* matrix, double sx, double sy);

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
