#pragma once
// A closed polygon through a list of corner points.

#include "zephra/wxarraypgpoint.h"
#include "zephra/zephobject.h"

class ZephPolygon : public ZephObject {
public:
    ZephPolygon();
    ZephPolygon(const ZephPolygon& other) = default;
    ZephPolygon& operator=(const ZephPolygon& other) = default;
    ~ZephPolygon() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    void Render(ZephRenderInfo* info) override;
    // Null, with the context untouched, when there are no points; otherwise
    // the closed outline, left as the context's current path (empty when a
    // point is not finite).
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps every point; the scale factors are not used.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // "Polygon_Points", then pen and brush.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "polygon_points", "polygon_pen", "polygon_brush".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    wxArrayPGPoint m_PolygonPoints;
};
