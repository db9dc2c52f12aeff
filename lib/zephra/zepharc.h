#pragma once
// A curved band along an elliptical arc (a gauge scale, a coloured zone):
// half its width on each side of the arc from the start angle over the
// sweep. Angles are degrees from +x towards +y, clockwise on the screen; the
// point at angle t is (cx + rx cos t, cy + ry sin t).

#include "zephra/zephobject.h"

class ZephArc : public ZephObject {
public:
    ZephArc();
    ZephArc(const ZephArc& other) = default;
    ZephArc& operator=(const ZephArc& other) = default;
    ~ZephArc() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    void Render(ZephRenderInfo* info) override;
    // The outer edge forward, the inner edge back, closed; a sweep against
    // the direction draws the complementary band (cairo's arc rule). An
    // inner radius of 0 or less closes through the centre. Leaves the
    // outline as the context's current path; geometry that is not finite
    // gives an empty outline.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps the centre; the radii scale by scaleX and scaleY, the width by
    // their mean; the angles stay.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // The six "Arc_*" rows, then the pen's and the brush's.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "center_point", "horz_radius", "vert_radius", "angle", "sweep",
    // "width", "arc_pen", "arc_brush".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    PGPoint m_CenterPoint;
    double m_HorzRadius;  // of the band's middle line
    double m_VertRadius;
    double m_Angle;  // start, degrees
    double m_Sweep;  // degrees
    double m_Width;
};
