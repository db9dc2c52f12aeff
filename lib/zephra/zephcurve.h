#pragma once
// One open cubic Bezier segment. The stroke leaves the chord back to the
// start undrawn; the fill closes it.

#include "zephra/zephobject.h"

class ZephCurve : public ZephObject {
public:
    ZephCurve();
    ZephCurve(const ZephCurve& other) = default;
    ZephCurve& operator=(const ZephCurve& other) = default;
    ~ZephCurve() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    void Render(ZephRenderInfo* info) override;
    // Leaves the outline as the context's current path; a point that is not
    // finite gives an empty outline.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps the four points; the scale factors are not used.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // "Curve_StartPoint", "Curve_FirstControlPoint",
    // "Curve_SecondControlPoint", "Curve_EndPoint", then pen and brush.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "start_point", "first_control_point", "second_control_point",
    // "end_point", "curve_pen", "curve_brush".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    PGPoint m_StartPoint;
    PGPoint m_FirstControlPoint;
    PGPoint m_SecondControlPoint;
    PGPoint m_EndPoint;
};
