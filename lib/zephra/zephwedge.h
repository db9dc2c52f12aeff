#pragma once
// A pie slice of an axis-aligned ellipse: the arc from the start angle over
// the sweep and the two edges to the centre. Angles as for arcs.

#include "zephra/zephobject.h"

class ZephWedge : public ZephObject {
public:
    ZephWedge();
    ZephWedge(const ZephWedge& other) = default;
    ZephWedge& operator=(const ZephWedge& other) = default;
    ~ZephWedge() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    void Render(ZephRenderInfo* info) override;
    // From the start point along the SVG arc to the end point, to the
    // centre and closed. A sweep above 359 is drawn as 359.99, so a full
    // turn leaves a hairline gap instead of an arc of no length; above 180
    // the large arc is taken. A negative sweep keeps the increasing
    // direction, so it draws the short arc of the other ellipse through the
    // two points. Leaves the outline as the context's current path;
    // geometry that is not finite gives an empty outline.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps the centre; the radii scale by scaleX and scaleY; the angles
    // stay.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // The five "Wedge_*" rows, then the pen's and the brush's.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "center_point", "horz_radius", "vert_radius", "angle", "sweep",
    // "wedge_pen", "wedge_brush".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    PGPoint m_CenterPoint;  // also the tip of the slice
    double m_HorzRadius;
    double m_VertRadius;
    double m_Angle;  // start, degrees
    double m_Sweep;  // degrees
};
