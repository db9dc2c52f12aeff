#pragma once
// A gauge pointer: moves its own children by one live value and draws
// nothing of its own. Circular: the children turn about the centre point by
// an angle growing from 0 at the range start to the sweep at the range end.
// Linear: the value moves a point from the start point towards the end
// point; the children either shift with it (Offset) or stay and only the band
// between that point and the clip point shows (Clip, a growing bar).
//
// The editor's test value (percent, -1 for none) replaces the live value
// while set; it is never stored and a copy starts without it.

#include "pgraphics/pgpoint.h"
#include "zephra/zephobdiivalue.h"
#include "zephra/zephobject.h"

enum ZephNeedleType : int32_t {
    ZEPH_NEEDLE_CIRCULAR = 0,
    ZEPH_NEEDLE_LINEAR = 1,  // every other value draws as circular
};

enum ZephLinearNeedleType : int32_t {
    ZEPH_LINEAR_NEEDLE_OFFSET = 1,  // every value but 2 behaves as Offset
    ZEPH_LINEAR_NEEDLE_CLIP = 2,
};

class ZephNeedle : public ZephObject {
public:
    ZephNeedle();
    // Every field and the binding; the test value starts at -1.
    ZephNeedle(const ZephNeedle& other);
    ZephNeedle& operator=(const ZephNeedle& other);
    ~ZephNeedle() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // Everything but a dashboard, a layer or a state item.
    bool CanAddChild(const ZephObject* candidate) const override;
    void RefreshValue(Zephboard* dashboard) override;
    void SetValueNumber(double value) override;
    void SetValueText(const PString& text) override;
    void SetDataSmoothing(bool enable, int32_t unused, bool interpolation, uint64_t maxIntervalMs) override;
    PArrayString GetValueNames() const override;
    void SetTestValue(Zephboard* dashboard, double percent) override;
    ZephObdiiValue* GetObdiiValue() override;
    void Render(ZephRenderInfo* info) override;
    // The visible children's outlines, placed as drawn (a new path, possibly
    // empty). In Clip mode the whole outline counts, not only the band.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    cairo_matrix_t* GetTransform(cairo_matrix_t* matrix, bool withParents) const override;
    // Maps the centre, start, end and clip points, then the base.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // After the base elements: "needle_type", the group of the active type
    // (circular: centre, sweep, range; linear: type, start, end, range and
    // in Clip mode the clip point), then "needle_obdii_value".
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    virtual void RenderCircular(ZephRenderInfo* info);
    virtual void RenderLinear(ZephRenderInfo* info);
    virtual cairo_path_t* GetCircularHitPath(ZephRenderInfo* info);
    virtual cairo_path_t* GetLinearHitPath(ZephRenderInfo* info);
    // Appends translate(centre), rotate(angle), translate(-centre).
    virtual void ApplyCircularTransform(cairo_matrix_t* matrix) const;
    // Appends the displacement in Offset mode, nothing in Clip mode.
    virtual void ApplyLinearTransform(cairo_matrix_t* matrix) const;

    // 0 at the range start and 1 at its end for the live value (clamped to
    // the range, in either direction; an empty range gives 0); the test
    // value / 100 unclamped while one is set.
    double GetPositionFraction() const;

    int32_t GetNeedleType() const { return m_NeedleType; }
    double GetRangeStart() const { return m_RangeStart; }
    double GetRangeEnd() const { return m_RangeEnd; }
    PGPoint GetLinearStartPoint() const { return m_LinearStartPoint; }
    PGPoint GetLinearEndPoint() const { return m_LinearEndPoint; }

protected:
    // fraction x (end point - start point).
    PGPoint GetLinearDisplacement() const;
    // The children's outlines mapped through the matrix placement builds.
    cairo_path_t* ChildOutlinesPlaced(ZephRenderInfo* info, void (ZephNeedle::*placement)(cairo_matrix_t*) const);

    int32_t m_NeedleType;
    double m_RangeStart;
    double m_RangeEnd;
    PGPoint m_CircularCenterPoint;
    double m_CircularSweep;  // degrees at the range end
    int32_t m_LinearType;
    PGPoint m_LinearStartPoint;
    PGPoint m_LinearEndPoint;
    PGPoint m_LinearClipPoint;
    double m_TestValue;  // percent; -1 for none
    ZephObdiiValue m_Value;
};
