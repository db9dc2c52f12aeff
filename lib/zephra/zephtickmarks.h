#pragma once
// The scale of a gauge: evenly spaced ticks with a number beside each, around
// an elliptical arc (Circular) or along a straight line (Straight). The first
// visible line child is stamped once per tick and the first visible text
// child once per label with the label's number; other children are never
// drawn. Angles are degrees clockwise from +x.

#include <functional>

#include "foundation/parray.h"
#include "pgraphics/pgpoint.h"
#include "zephra/zephobject.h"

enum ZephTickMarksType : int32_t {
    ZEPH_TICK_MARKS_CIRCULAR = 1,  // every value but 2 draws as circular
    ZEPH_TICK_MARKS_STRAIGHT = 2,
};

enum ZephTickDirection : int32_t {
    ZEPH_TICK_FIRST_SIDE = 1,
    ZEPH_TICK_SECOND_SIDE = 2,  // straight ticks: every value but 1
    ZEPH_TICK_INSIDE = 3,       // circular ticks: every value but 4
    ZEPH_TICK_OUTSIDE = 4,
};

class ZephTickMarks : public ZephObject {
public:
    // Drawing and outlines visit at most this many tick positions, so a
    // hostile count read from a file cannot stall the UI thread.
    static constexpr int32_t kMaxVisitedTicks = 10000;

    ZephTickMarks();
    ZephTickMarks(const ZephTickMarks& other) = default;
    ZephTickMarks& operator=(const ZephTickMarks& other) = default;
    ~ZephTickMarks() override;

    int32_t GetTypeId() const override;
    PString GetTypeName() const override;
    ZephObject* Clone() const override;
    // Straight or circular ticks, then clears the modified flag.
    void Render(ZephRenderInfo* info) override;
    // The outlines of every tick and label as one new path; null when none
    // gave one.
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override;
    // Maps the centre, start and end points; radii scale per axis, lengths
    // and label distances (the circular percentages too) by the mean scale.
    void ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY) override;
    void FillPropertyGrid(wxPropertyGrid* grid) override;
    void OnPropertyChanged(wxPropertyGrid* grid) override;
    // After the base elements: the common settings ("skip_tick_list" only
    // when not empty), then the circular group for type 1 or the straight
    // group for type 2.
    void WriteXmlAttributes(TiXmlElement* properties) override;
    void ReadXmlAttributes(PXml* doc, PXmlElement properties) override;

    virtual void RenderCircularTicks(ZephRenderInfo* info);
    virtual void RenderStraightTicks(ZephRenderInfo* info);
    virtual cairo_path_t* GetCircularTicksPath(ZephRenderInfo* info);
    virtual cairo_path_t* GetStraightTicksPath(ZephRenderInfo* info);

    // The first line (type 100) and the first text (type 302) child, when
    // that child is visible; null otherwise (a later visible one does not
    // stand in).
    ZephObject* GetTickTemplate() const;
    ZephObject* GetLabelTemplate() const;

protected:
    // One drawn position: the tick from tickStart to tickEnd, the label at
    // labelPoint.
    struct TickStamp {
        PGPoint tickStart;
        PGPoint tickEnd;
        PGPoint labelPoint;
        double labelNumber;
        double labelRotation;
    };
    // Calls visit for each position that is not skipped, in order.
    void ForEachCircularTick(const std::function<void(const TickStamp&)>& visit) const;
    void ForEachStraightTick(const std::function<void(const TickStamp&)>& visit) const;
    // The position fractions f with their label number and rotation.
    void ForEachTickPosition(const std::function<void(double f, double number, double rotation)>& visit) const;
    cairo_path_t* CollectPaths(ZephRenderInfo* info, bool straight);

    int32_t m_TickMarksType;
    int32_t m_TickCount;
    PArrayUint32 m_SkipTickList;
    bool m_ShowTickLabels;
    double m_LabelStartRange;
    double m_LabelEndRange;
    double m_LabelStartRotation;
    double m_LabelEndRotation;
    int32_t m_CircularDirection;
    PGPoint m_CircularCenterPoint;
    double m_CircularHorzRadius;
    double m_CircularVertRadius;
    double m_CircularAngle;
    double m_CircularSweep;
    double m_CircularLength;         // percent of the radius
    double m_CircularLabelPosition;  // percent of the radius
    int32_t m_StraightDirection;
    PGPoint m_StraightStartPoint;
    PGPoint m_StraightEndPoint;
    double m_StraightLength;
    double m_StraightLabelPosition;
};
