#pragma once
// A list of path items (moves, lines, cubic curves, closes and SVG-style
// elliptical arcs) that may draw several figures. The outline starts at the
// origin of the design space, so a path whose first item is no move begins
// there.

#include "zephra/zephobject.h"
#include "zephra/zephpathstruct.h"

class ZephPath : public ZephObject {
public:
    // Two closed figures filled blue: a shape from (50, 30) with a curved
    // side, and a diamond around (37.5, 40).
    ZephPath();
    ZephPath(const ZephPath& other) = default;
    ZephPath& operator=(const ZephPath& other) = default;
    ~ZephPath() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    void Render(ZephRenderInfo* info) override;
    // Null, with the context untouched, when there are no items; otherwise
    // the outline, left as the context's current path. Items of unknown
    // kinds, items with fewer points than their kind carries and items with
    // a point that is not finite add nothing.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps every point of every item, but an arc keeps its rotation and
    // flags and maps its radii as a distance (without the translation); the
    // scale factors are not used.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // "Path_Path", then pen and brush.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "path" (one "path_item" per item with "path_type" and "path_points"),
    // "path_pen", "path_brush". Items of unknown kinds are kept and written
    // back.
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    ZephPathStructArray m_Path;

private:
    void AddItem(cairo_t* cr, const ZephPathStruct& item) const;
};
