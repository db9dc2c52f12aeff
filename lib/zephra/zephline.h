#pragma once
// A straight line drawn as a filled band between two points. The band's
// width follows a profile of widths spread evenly from the start (0 %) to
// the end (100 %) and may be cut into dashes; the brush fills it and the
// pen (by default none) outlines it. Tick marks stamp the same band between
// the ends of each tick.

#include "foundation/parray.h"
#include "zephra/zephobject.h"

class ZephLine : public ZephObject {
public:
    // A black band 0.5 wide from (10, 10) to (90, 90), without outline.
    ZephLine();
    ZephLine(const ZephLine& other) = default;
    ZephLine& operator=(const ZephLine& other) = default;
    ~ZephLine() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // The band between the line's own points.
    void Render(ZephRenderInfo* info) override;
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps both points, then scales widths, dashes and gaps by one factor
    // weighted by the mapped line's direction: a horizontal band's width
    // runs vertically and takes scaleY, a vertical one takes scaleX.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    // The band from start to end (the line's own points are not used), then
    // the children; clears the modified flag. No widths, a line of no
    // length or dashes of no length draw nothing.
    void RenderLineAt(ZephRenderInfo* info, const PGPoint& start, const PGPoint& end) override;
    // The band's outline from start to end, left as the current path.
    cairo_path_t* GetLinePathAt(ZephRenderInfo* info, const PGPoint& start, const PGPoint& end) override;
    // "Line_StartPoint", "Line_EndPoint", "Line_Width", "Line_DashList",
    // "Line_GapList", then pen and brush.
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // "start_point", "end_point", "width" (also when empty), "dash_list" and
    // "gap_list" (when not empty), "line_pen", "line_brush".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    // The width at x percent of the line: the profile interpolated over its
    // evenly spaced stops.
    double GetWidthAt(double percent) const;

    PGPoint m_StartPoint;
    PGPoint m_EndPoint;
    PArrayFloat64 m_Width;
    PArrayFloat64 m_DashList;
    PArrayFloat64 m_GapList;

private:
    void AddLinePath(cairo_t* cr, const PGPoint& start, const PGPoint& end) const;
};
