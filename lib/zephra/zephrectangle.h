#pragma once
// An axis-aligned rectangle given by its centre and full size. Sizes are not
// normalised: a negative width or height swaps the sides, and the outline
// then runs the other way round.

#include "zephra/zephobject.h"

class ZephRectangle : public ZephObject {
public:
    ZephRectangle();
    ZephRectangle(const ZephRectangle& other) = default;
    ZephRectangle& operator=(const ZephRectangle& other) = default;
    ~ZephRectangle() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // Fills with the brush, strokes with the pen, then the children.
    void Render(ZephRenderInfo* info) override;
    // From the top-left corner clockwise on the screen, closed. Leaves the
    // outline as the context's current path. Geometry that is not finite
    // gives an empty outline.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps the centre; the width scales by scaleX, the height by scaleY.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // "Rectangle_CenterPoint" and "Rectangle_Size", then the pen's and the
    // brush's rows.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "center_point", "width_and_height", "rect_pen", "rect_brush".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    PGPoint GetCenterPoint() const { return m_CenterPoint; }
    PGSize GetSize() const { return m_WidthAndHeight; }

    PGPoint m_CenterPoint;
    PGSize m_WidthAndHeight;

private:
    void AddOutline(cairo_t* cr) const;
};
