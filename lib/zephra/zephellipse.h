#pragma once
// An axis-aligned ellipse given by its centre and two radii, drawn as four
// cubic quarters from its rightmost point through its lowest (clockwise on
// the screen).

#include "zephra/zephobject.h"

class ZephEllipse : public ZephObject {
public:
    ZephEllipse();
    ZephEllipse(const ZephEllipse& other) = default;
    ZephEllipse& operator=(const ZephEllipse& other) = default;
    ~ZephEllipse() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    void Render(ZephRenderInfo* info) override;
    // Leaves the outline as the context's current path; geometry that is
    // not finite gives an empty outline.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps the centre; the horizontal radius scales by scaleX, the vertical
    // by scaleY. A rotation moves the centre but never turns the ellipse.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // "Ellipse_CenterPoint", "Ellipse_HorizontalRadius",
    // "Ellipse_VerticalRadius", then the pen's and the brush's rows.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "center_point", "horz_radius", "vert_radius", "ellipse_pen",
    // "ellipse_brush".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    PGPoint m_CenterPoint;
    double m_HorzRadius;
    double m_VertRadius;

private:
    void AddOutline(cairo_t* cr) const;
};
