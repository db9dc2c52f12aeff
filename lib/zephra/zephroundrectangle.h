#pragma once
// The rectangle with its four corners rounded by one radius, cut to half the
// width and half the height. With the uniform radius the corners stay
// circular in device pixels however the dashboard is stretched.

#include "zephra/zephrectangle.h"

class ZephRoundRectangle : public ZephRectangle {
public:
    ZephRoundRectangle();
    ZephRoundRectangle(const ZephRoundRectangle& other) = default;
    ZephRoundRectangle& operator=(const ZephRoundRectangle& other) = default;
    ~ZephRoundRectangle() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    void Render(ZephRenderInfo* info) override;
    // From the left end of the top edge clockwise on the screen. A radius
    // of 0 or below gives the plain rectangle; a side of 0 makes its corner
    // arcs straight.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // The radius scales by the mean factor, then as the rectangle.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // The rectangle's rows with the category "Rounded Rectangle" and its
    // two rows placed before the pen's.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // The rectangle's elements, then "round_rect_radius" and
    // "round_rect_uniform_radius".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    double m_RoundRectRadius;
    bool m_RoundRectUniformRadius;
};
