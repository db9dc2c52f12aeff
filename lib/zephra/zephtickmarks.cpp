/*
 * Lays out a scale's ticks and labels round an ellipse or along a straight line, and draws them by
 * stamping two children: the first line child as the tick, the first text child as the label.
 * ForEachTickPosition turns the count, skip list and label ranges into fractions, numbers and
 * rotations, and the circular and straight walkers turn those into points. Drawing and hit
 * outlines share the walkers, so they agree on every position. The grid and XML methods edit and
 * store the same fields, and each reader depends on the names its writer used.
 */
#include "zephra/zephtickmarks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "zephra/zephchoicelist.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/parrayproperty.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephproperties/variantvalue.h"
#include "zephra/zephxml.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// The first straight tick stands just past the start point, so that the
// direction of the line from the start point to it is defined.
constexpr double kFirstStraightFraction = 0.001;

// Built on first use and then shared by all tick marks. wxTRANSLATE only marks the labels for the
// message catalogue; it does not translate them here.
ZephChoiceList& TypeChoices()
{
    static ZephChoiceList list({{wxTRANSLATE("Circular"), ZEPH_TICK_MARKS_CIRCULAR},
                                {wxTRANSLATE("Straight"), ZEPH_TICK_MARKS_STRAIGHT}},
                               ZEPH_TICK_MARKS_CIRCULAR);
    return list;
}

// Used to show the row only; OnPropertyChanged reads it back through DirectionCodes, so a label
// added or reworded here must be changed there too.
ZephChoiceList& CircularDirectionChoices()
{
    static ZephChoiceList list(
        {{wxTRANSLATE("Inside"), ZEPH_TICK_INSIDE}, {wxTRANSLATE("Outside"), ZEPH_TICK_OUTSIDE}}, ZEPH_TICK_INSIDE);
    return list;
}

// As with the circular row, the labels must also stand in DirectionCodes, which does the reading.
ZephChoiceList& StraightDirectionChoices()
{
    static ZephChoiceList list({{wxTRANSLATE("First Side"), ZEPH_TICK_FIRST_SIDE},
                                {wxTRANSLATE("Second Side"), ZEPH_TICK_SECOND_SIDE}},
                               ZEPH_TICK_FIRST_SIDE);
    return list;
}

// Both direction rows read back through one table, so a text that matches
// neither of a row's own labels reads as Inside on the straight row too.
ZephChoiceList& DirectionCodes()
{
    static ZephChoiceList list({{wxTRANSLATE("Inside"), ZEPH_TICK_INSIDE},
                                {wxTRANSLATE("Outside"), ZEPH_TICK_OUTSIDE},
                                {wxTRANSLATE("First Side"), ZEPH_TICK_FIRST_SIDE},
                                {wxTRANSLATE("Second Side"), ZEPH_TICK_SECOND_SIDE}},
                               ZEPH_TICK_INSIDE);
    return list;
}

}  // namespace

// The defaults make a usable scale at once: 21 ticks have 20 gaps, so the labels run 0, 5, 10 up
// to 100 and neighbouring circular ticks lie 270 / 20 = 13.5 degrees apart. The circular length
// and label position are percentages of the radius, while the straight ones are distances in
// drawing units.
ZephTickMarks::ZephTickMarks()
    : m_TickMarksType(ZEPH_TICK_MARKS_CIRCULAR), m_TickCount(21), m_ShowTickLabels(true), m_LabelStartRange(0),
      m_LabelEndRange(100), m_LabelStartRotation(0), m_LabelEndRotation(0), m_CircularDirection(ZEPH_TICK_INSIDE),
      m_CircularCenterPoint(40, 40), m_CircularHorzRadius(20), m_CircularVertRadius(20), m_CircularAngle(135),
      m_CircularSweep(270), m_CircularLength(20), m_CircularLabelPosition(30),
      m_StraightDirection(ZEPH_TICK_FIRST_SIDE), m_StraightStartPoint(20, 40), m_StraightEndPoint(80, 40),
      m_StraightLength(5), m_StraightLabelPosition(7)
{
}

ZephTickMarks::~ZephTickMarks() = default;

int32_t ZephTickMarks::GetTypeId() const
{
    return ZEPH_TYPE_TICK_MARKS;
}

PString ZephTickMarks::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_TICK_MARKS);
}

ZephObject* ZephTickMarks::Clone() const
{
    return new ZephTickMarks(*this);
}

namespace {

// The first child of the type, when it is shown.
ZephObject* FirstVisibleOfType(const ZephObject* parent, int32_t type)
{
    for (ZephObject* child = parent->GetFirstChild(); child != nullptr; child = child->GetNext()) {
        // The search ends at the first child of the type even when it is hidden. A second, visible
        // line or text does not step in, so hiding the first one removes the ticks or the labels.
        if (child->GetTypeId() == type)
            return child->IsVisible(false) ? child : nullptr;
    }
    return nullptr;
}

}  // namespace

// Null when there is no line child or the first one is hidden; callers then leave out the tick
// lines but still place the labels.
ZephObject* ZephTickMarks::GetTickTemplate() const
{
    return FirstVisibleOfType(this, ZEPH_TYPE_LINE);
}

ZephObject* ZephTickMarks::GetLabelTemplate() const
{
    return FirstVisibleOfType(this, ZEPH_TYPE_TEXT);
}

// The common source of positions for both layouts. It calls visit in rising order with f from 0 to
// 1 along the scale, the label's number and its rotation in degrees. Skipped ticks leave a gap:
// the others keep their places and numbers.
void ZephTickMarks::ForEachTickPosition(
    const std::function<void(double f, double number, double rotation)>& visit) const
{
    // Also catches negative counts, which the reader can produce when it casts a large unsigned
    // value. Past this point limit is positive, so the casts to size_t and uint32_t below are
    // sound.
    if (m_TickCount <= 0)
        return;
    // Caps the work for a huge count. The fractions below still divide by the full count, so a
    // capped scale stops part way along instead of being squeezed to fit.
    int32_t limit = std::min(m_TickCount, kMaxVisitedTicks);
    // One pass over the list, however long a file made it; indexes past the
    // visited positions have no effect.
    std::vector<bool> skipped(static_cast<size_t>(limit), false);
    for (uint32_t n = 0; n < m_SkipTickList.GetCount(); n++) {
        // Compared as unsigned, so an index of any size is tested before it is used. Duplicates
        // just set the same flag again.
        if (m_SkipTickList[n] < static_cast<uint32_t>(limit))
            skipped[m_SkipTickList[n]] = true;
    }
    for (int32_t i = 0; i < limit; i++) {
        if (skipped[static_cast<size_t>(i)])
            continue;
        // A single tick sits at the start, which avoids 0 / 0. Otherwise the last index gives
        // exactly 1: with 21 ticks, index 5 gives 5 / 20 = 0.25, and a range of 0 to 100 then
        // labels it 25.
        double f = m_TickCount == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(m_TickCount - 1);
        visit(f, m_LabelStartRange + f * (m_LabelEndRange - m_LabelStartRange),
              m_LabelStartRotation + f * (m_LabelEndRotation - m_LabelStartRotation));
    }
}

void ZephTickMarks::ForEachCircularTick(const std::function<void(const TickStamp&)>& visit) const
{
    const PGPoint& c = m_CircularCenterPoint;
    // Any code other than ZEPH_TICK_OUTSIDE counts as inside.
    bool outside = m_CircularDirection == ZEPH_TICK_OUTSIDE;
    // Percent to fraction of the radius. A length of 20 makes the tick's far end lie on an ellipse
    // 0.8 times the size inside, or 1.2 times outside. An inside length above 100 passes through
    // the centre to the other side.
    double t = m_CircularLength * 0.01;
    double s = m_CircularLabelPosition * 0.01;
    double tickScale = outside ? 1 + t : 1 - t;
    double labelScale = outside ? 1 + s : 1 - s;
    ForEachTickPosition([&](double f, double number, double rotation) {
        // With y pointing down, as in cairo's default space, angles grow clockwise. The default
        // 135 degrees is the lower left, and the sweep of 270 ends at 405, the same as 45, the
        // lower right. A sweep of 360 puts the first and last ticks on one spot, where the skip
        // list can drop one.
        double a = (m_CircularAngle + f * m_CircularSweep) * kRadiansPerDegree;
        double ex = m_CircularHorzRadius * std::cos(a);
        double ey = m_CircularVertRadius * std::sin(a);
        TickStamp stamp;
        // With the default centre (40, 40) and radius 20, the first tick starts at about (25.86,
        // 54.14), ends at (28.69, 51.31) and has its label at (30.10, 49.90).
        stamp.tickStart = PGPoint(c.x + ex, c.y + ey);
        stamp.tickEnd = PGPoint(c.x + tickScale * ex, c.y + tickScale * ey);
        stamp.labelPoint = PGPoint(c.x + labelScale * ex, c.y + labelScale * ey);
        stamp.labelNumber = number;
        stamp.labelRotation = rotation;
        visit(stamp);
    });
}

// Ticks stand square to the line from start to end. Halfway along the default line from (20, 40)
// to (80, 40), the tick runs from (50, 40) to (50, 35) and its label sits at (50, 33).
void ZephTickMarks::ForEachStraightTick(const std::function<void(const TickStamp&)>& visit) const
{
    const PGPoint& start = m_StraightStartPoint;
    double dx = m_StraightEndPoint.x - start.x;
    double dy = m_StraightEndPoint.y - start.y;
    ForEachTickPosition([&](double f, double number, double rotation) {
        // Only the place is nudged. The number and rotation were worked out from f, so the first
        // label still shows the exact start of the range. On the default line the tick stands at x
        // = 20.06 instead of 20.
        double place = f == 0 ? kFirstStraightFraction : f;
        PGPoint p(start.x + place * dx, start.y + place * dy);
        double ux = p.x - start.x, uy = p.y - start.y;
        double length = std::hypot(ux, uy);
        // When start and end coincide, or a coordinate is not finite, there is no direction to
        // normalise. The line is then taken to run along +x, which avoids a division by zero.
        if (length > 0 && std::isfinite(length)) {
            ux /= length;
            uy /= length;
        } else {
            ux = 1;
            uy = 0;
        }
        // The direction turned a quarter circle gives the second side, and its opposite the first.
        // For a line running right with y down, the first side is above it and the second below.
        // Any code other than ZEPH_TICK_FIRST_SIDE takes the second side.
        double ox = -uy, oy = ux;
        if (m_StraightDirection == ZEPH_TICK_FIRST_SIDE) {
            ox = uy;
            oy = -ux;
        }
        TickStamp stamp;
        stamp.tickStart = p;
        stamp.tickEnd = PGPoint(p.x + m_StraightLength * ox, p.y + m_StraightLength * oy);
        stamp.labelPoint = PGPoint(p.x + m_StraightLabelPosition * ox, p.y + m_StraightLabelPosition * oy);
        stamp.labelNumber = number;
        stamp.labelRotation = rotation;
        visit(stamp);
    });
}

void ZephTickMarks::Render(ZephRenderInfo* info)
{
    // Any type code other than straight is drawn as circular, and GetHitPath makes the same choice
    // so that the outline matches the drawing.
    if (m_TickMarksType == ZEPH_TICK_MARKS_STRAIGHT)
        RenderStraightTicks(info);
    else
        RenderCircularTicks(info);
    // Runs after the stamps, so whatever the base draws comes later than the ticks and labels.
    ZephObject::Render(info);
}

namespace {

// Draws one position. Either template may be null, and its part is then left out. The tick goes
// first, so a label that overlaps it is drawn over it.
void Stamp(ZephRenderInfo* info, ZephObject* tick, ZephObject* label, const PGPoint& start, const PGPoint& end,
           const PGPoint& labelPoint, double number, double rotation)
{
    if (tick != nullptr)
        tick->RenderLineAt(info, start, end);
    if (label != nullptr)
        label->RenderNumberAt(info, labelPoint, number, rotation);
}

}  // namespace

void ZephTickMarks::RenderCircularTicks(ZephRenderInfo* info)
{
    ZephObject* tick = GetTickTemplate();
    // Both templates are looked up once, before the walk, so the child list is not searched again
    // for each tick. Turning labels off gives the same null as having no text child.
    ZephObject* label = m_ShowTickLabels ? GetLabelTemplate() : nullptr;
    ForEachCircularTick([&](const TickStamp& s) {
        Stamp(info, tick, label, s.tickStart, s.tickEnd, s.labelPoint, s.labelNumber, s.labelRotation);
    });
}

void ZephTickMarks::RenderStraightTicks(ZephRenderInfo* info)
{
    ZephObject* tick = GetTickTemplate();
    ZephObject* label = m_ShowTickLabels ? GetLabelTemplate() : nullptr;
    ForEachStraightTick([&](const TickStamp& s) {
        Stamp(info, tick, label, s.tickStart, s.tickEnd, s.labelPoint, s.labelNumber, s.labelRotation);
    });
}

cairo_path_t* ZephTickMarks::GetHitPath(ZephRenderInfo* info)
{
    if (m_TickMarksType == ZEPH_TICK_MARKS_STRAIGHT)
        return GetStraightTicksPath(info);
    return GetCircularTicksPath(info);
}

cairo_path_t* ZephTickMarks::GetCircularTicksPath(ZephRenderInfo* info)
{
    return CollectPaths(info, false);
}

cairo_path_t* ZephTickMarks::GetStraightTicksPath(ZephRenderInfo* info)
{
    return CollectPaths(info, true);
}

// The outline counterpart of Stamp, with the same templates and walkers. Returns null when there
// is nothing to outline: no ticks, no shown template, all ticks skipped, or no path from any
// child.
cairo_path_t* ZephTickMarks::CollectPaths(ZephRenderInfo* info, bool straight)
{
    if (m_TickCount <= 0)
        return nullptr;
    ZephObject* tick = GetTickTemplate();
    ZephObject* label = m_ShowTickLabels ? GetLabelTemplate() : nullptr;
    std::vector<cairo_path_t*> outlines;
    auto collect = [&](const TickStamp& s) {
        if (tick != nullptr) {
            cairo_path_t* path = tick->GetLinePathAt(info, s.tickStart, s.tickEnd);
            // A child may have no outline for a position; leaving null out keeps the array handed
            // to ZephJoinOutlines free of gaps.
            if (path != nullptr)
                outlines.push_back(path);
        }
        if (label != nullptr) {
            cairo_path_t* path = label->GetNumberPathAt(info, s.labelPoint, s.labelNumber, s.labelRotation);
            if (path != nullptr)
                outlines.push_back(path);
        }
    };
    if (straight)
        ForEachStraightTick(collect);
    else
        ForEachCircularTick(collect);
    if (outlines.empty())
        return nullptr;
    return ZephJoinOutlines(info->m_Context, outlines.data(), outlines.size());
}

void ZephTickMarks::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    // Both layouts are mapped whichever type is in use, so switching the type after moving or
    // scaling the object finds the other layout in the matching place.
    cairo_matrix_transform_point(matrix, &m_CircularCenterPoint.x, &m_CircularCenterPoint.y);
    cairo_matrix_transform_point(matrix, &m_StraightStartPoint.x, &m_StraightStartPoint.y);
    cairo_matrix_transform_point(matrix, &m_StraightEndPoint.x, &m_StraightEndPoint.y);
    // Each radius follows its own axis, so unequal factors turn a circle into an ellipse: 20 and
    // 20 scaled by 2 and 1 become 40 and 20. The start angle and sweep are left as they are.
    m_CircularHorzRadius *= scaleX;
    m_CircularVertRadius *= scaleY;
    double mean = (scaleX + scaleY) / 2;
    m_CircularLength *= mean;
    m_CircularLabelPosition *= mean;
    // The offset can point in any direction, so it takes the average of the two factors: 5 scaled
    // by 2 and 1 becomes 7.5.
    m_StraightLength *= mean;
    m_StraightLabelPosition *= mean;
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

// Adds the rows of both layouts whatever the type, as OnPropertyChanged reads them all. The wxS
// names are the keys it uses; a row renamed here must be renamed there. The shown labels may
// repeat, such as "Length", since the names tell the two layouts apart.
void ZephTickMarks::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    wxPGProperty* top = grid->Append(new wxPropertyCategory(_("Tick Marks")));
    TypeChoices().AppendRow(grid, _("Type"), wxS("TickMarks_Type"), m_TickMarksType, top);
    grid->AppendIn(top, new wxIntProperty(_("Tick Count"), wxS("TickMarks_TickCount"), m_TickCount));
    grid->AppendIn(top, new PArrayUint32Property(_("Skip Tick List"), wxS("TickMarks_SkipTickList"), m_SkipTickList));
    grid->AppendIn(top, new wxBoolProperty(_("Show Tick Labels"), wxS("TickMarks_ShowTickLabels"), m_ShowTickLabels));
    grid->AppendIn(top,
                   new wxFloatProperty(_("Label Start Range"), wxS("TickMarks_LabelStartRange"), m_LabelStartRange));
    grid->AppendIn(top, new wxFloatProperty(_("Label End Range"), wxS("TickMarks_LabelEndRange"), m_LabelEndRange));
    grid->AppendIn(top, new wxFloatProperty(_("Label Start Rotation"), wxS("TickMarks_LabelStartRotation"),
                                            m_LabelStartRotation));
    grid->AppendIn(top, new wxFloatProperty(_("Label End Rotation"), wxS("TickMarks_LabelEndRotation"),
                                            m_LabelEndRotation));

    wxPGProperty* circular = grid->AppendIn(top, new wxPropertyCategory(_("Circular Ticks")));
    CircularDirectionChoices().AppendRow(grid, _("Direction"), wxS("TickMarks_Circular_Direction"),
                                         m_CircularDirection, circular);
    grid->AppendIn(circular, new PGPointProperty(_("Center Point"), wxS("TickMarks_Circular_CenterPoint"),
                                                 m_CircularCenterPoint));
    grid->AppendIn(circular, new wxFloatProperty(_("Horizontal Radius"), wxS("TickMarks_Circular_HorizontalRadius"),
                                                 m_CircularHorzRadius));
    grid->AppendIn(circular, new wxFloatProperty(_("Vertical Radius"), wxS("TickMarks_Circular_VerticalRadius"),
                                                 m_CircularVertRadius));
    grid->AppendIn(circular, new wxFloatProperty(_("Angle"), wxS("TickMarks_Circular_Angle"), m_CircularAngle));
    grid->AppendIn(circular, new wxFloatProperty(_("Sweep"), wxS("TickMarks_Circular_Sweep"), m_CircularSweep));
    grid->AppendIn(circular, new wxFloatProperty(_("Length"), wxS("TickMarks_Circular_Length"), m_CircularLength));
    grid->AppendIn(circular, new wxFloatProperty(_("Label Position"), wxS("TickMarks_Circular_LabelPosition"),
                                                 m_CircularLabelPosition));

    wxPGProperty* straight = grid->AppendIn(top, new wxPropertyCategory(_("Straight Ticks")));
    StraightDirectionChoices().AppendRow(grid, _("Direction"), wxS("TickMarks_Straight_Direction"),
                                         m_StraightDirection, straight);
    grid->AppendIn(straight, new PGPointProperty(_("Start Point"), wxS("TickMarks_Straight_StartPoint"),
                                                 m_StraightStartPoint));
    grid->AppendIn(straight,
                   new PGPointProperty(_("End Point"), wxS("TickMarks_Straight_EndPoint"), m_StraightEndPoint));
    grid->AppendIn(straight, new wxFloatProperty(_("Length"), wxS("TickMarks_Straight_Length"), m_StraightLength));
    grid->AppendIn(straight, new wxFloatProperty(_("Label Position"), wxS("TickMarks_Straight_LabelPosition"),
                                                 m_StraightLabelPosition));
}

// Copies every row back into its field, not just the edited one, so all rows from FillPropertyGrid
// must be in the grid. The base reads its own rows first.
void ZephTickMarks::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_TickMarksType = TypeChoices().ReadRow(grid, wxS("TickMarks_Type"));
    m_TickCount = static_cast<int32_t>(ZephGridGetInt(grid, wxS("TickMarks_TickCount")));
    m_SkipTickList =
        VariantValueOr<PArrayUint32>(ZephGridGetValue(grid, wxS("TickMarks_SkipTickList")), PArrayUint32_VariantType);
    m_ShowTickLabels = ZephGridGetBool(grid, wxS("TickMarks_ShowTickLabels"));
    m_LabelStartRange = ZephGridGetReal(grid, wxS("TickMarks_LabelStartRange"));
    m_LabelEndRange = ZephGridGetReal(grid, wxS("TickMarks_LabelEndRange"));
    m_LabelStartRotation = ZephGridGetReal(grid, wxS("TickMarks_LabelStartRotation"));
    m_LabelEndRotation = ZephGridGetReal(grid, wxS("TickMarks_LabelEndRotation"));
    // Read through the shared table of four labels, not through the list that filled the row.
    m_CircularDirection = DirectionCodes().ReadRow(grid, wxS("TickMarks_Circular_Direction"));
    m_CircularCenterPoint = ZephGridGetPoint(grid, wxS("TickMarks_Circular_CenterPoint"));
    m_CircularHorzRadius = ZephGridGetReal(grid, wxS("TickMarks_Circular_HorizontalRadius"));
    m_CircularVertRadius = ZephGridGetReal(grid, wxS("TickMarks_Circular_VerticalRadius"));
    m_CircularAngle = ZephGridGetReal(grid, wxS("TickMarks_Circular_Angle"));
    m_CircularSweep = ZephGridGetReal(grid, wxS("TickMarks_Circular_Sweep"));
    m_CircularLength = ZephGridGetReal(grid, wxS("TickMarks_Circular_Length"));
    m_CircularLabelPosition = ZephGridGetReal(grid, wxS("TickMarks_Circular_LabelPosition"));
    m_StraightDirection = DirectionCodes().ReadRow(grid, wxS("TickMarks_Straight_Direction"));
    m_StraightStartPoint = ZephGridGetPoint(grid, wxS("TickMarks_Straight_StartPoint"));
    m_StraightEndPoint = ZephGridGetPoint(grid, wxS("TickMarks_Straight_EndPoint"));
    m_StraightLength = ZephGridGetReal(grid, wxS("TickMarks_Straight_Length"));
    m_StraightLabelPosition = ZephGridGetReal(grid, wxS("TickMarks_Straight_LabelPosition"));
}

void ZephTickMarks::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWriteUint(properties, u"tick_marks_type", static_cast<uint32_t>(m_TickMarksType));
    // The count is stored as unsigned. A negative one is written as a large number, and the
    // reader's cast back to int32_t turns it into the same negative value.
    ZephXmlWriteUint(properties, u"tick_count", static_cast<uint32_t>(m_TickCount));
    // Left out when empty, so the attribute's absence stands for a scale with no skipped ticks.
    if (!m_SkipTickList.IsEmpty())
        ZephXmlWriteUintList(properties, u"skip_tick_list", m_SkipTickList);
    ZephXmlWriteBool(properties, u"show_tick_labels", m_ShowTickLabels);
    ZephXmlWriteReal(properties, u"label_start_range", m_LabelStartRange);
    ZephXmlWriteReal(properties, u"label_end_range", m_LabelEndRange);
    ZephXmlWriteReal(properties, u"label_start_rotation", m_LabelStartRotation);
    ZephXmlWriteReal(properties, u"label_end_rotation", m_LabelEndRotation);
    // Only the layout in use is saved; edits to the other one do not survive a save and load. A
    // type code that is neither of the two writes no layout at all.
    if (m_TickMarksType == ZEPH_TICK_MARKS_CIRCULAR) {
        ZephXmlWriteUint(properties, u"circular_direction", static_cast<uint32_t>(m_CircularDirection));
        ZephXmlWritePoint(properties, u"circular_center_point", m_CircularCenterPoint);
        ZephXmlWriteReal(properties, u"circular_horz_radius", m_CircularHorzRadius);
        ZephXmlWriteReal(properties, u"circular_vert_radius", m_CircularVertRadius);
        ZephXmlWriteReal(properties, u"circular_angle", m_CircularAngle);
        ZephXmlWriteReal(properties, u"circular_sweep", m_CircularSweep);
        ZephXmlWriteReal(properties, u"circular_length", m_CircularLength);
        ZephXmlWriteReal(properties, u"circular_label_position", m_CircularLabelPosition);
    } else if (m_TickMarksType == ZEPH_TICK_MARKS_STRAIGHT) {
        ZephXmlWriteUint(properties, u"straight_direction", static_cast<uint32_t>(m_StraightDirection));
        ZephXmlWritePoint(properties, u"straight_start_point", m_StraightStartPoint);
        ZephXmlWritePoint(properties, u"straight_end_point", m_StraightEndPoint);
        ZephXmlWriteReal(properties, u"straight_length", m_StraightLength);
        ZephXmlWriteReal(properties, u"straight_label_position", m_StraightLabelPosition);
    }
}

void ZephTickMarks::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    // Must be read before the layout attributes, since it decides which group is looked for below.
    m_TickMarksType = static_cast<int32_t>(ZephXmlReadUint(doc, properties, u"tick_marks_type"));
    m_TickCount = static_cast<int32_t>(ZephXmlReadUint(doc, properties, u"tick_count"));
    m_SkipTickList = ZephXmlReadUintList(doc, properties, u"skip_tick_list");
    m_ShowTickLabels = ZephXmlReadBool(doc, properties, u"show_tick_labels");
    m_LabelStartRange = ZephXmlReadReal(doc, properties, u"label_start_range");
    m_LabelEndRange = ZephXmlReadReal(doc, properties, u"label_end_range");
    m_LabelStartRotation = ZephXmlReadReal(doc, properties, u"label_start_rotation");
    m_LabelEndRotation = ZephXmlReadReal(doc, properties, u"label_end_rotation");
    // Mirrors the writer's branches. The layout not read keeps the values it already had, so a new
    // object loaded as circular still has the default straight line from (20, 40) to (80, 40).
    if (m_TickMarksType == ZEPH_TICK_MARKS_CIRCULAR) {
        m_CircularDirection = static_cast<int32_t>(ZephXmlReadUint(doc, properties, u"circular_direction"));
        m_CircularCenterPoint = ZephXmlReadPoint(doc, properties, u"circular_center_point");
        m_CircularHorzRadius = ZephXmlReadReal(doc, properties, u"circular_horz_radius");
        m_CircularVertRadius = ZephXmlReadReal(doc, properties, u"circular_vert_radius");
        m_CircularAngle = ZephXmlReadReal(doc, properties, u"circular_angle");
        m_CircularSweep = ZephXmlReadReal(doc, properties, u"circular_sweep");
        m_CircularLength = ZephXmlReadReal(doc, properties, u"circular_length");
        m_CircularLabelPosition = ZephXmlReadReal(doc, properties, u"circular_label_position");
    } else if (m_TickMarksType == ZEPH_TICK_MARKS_STRAIGHT) {
        m_StraightDirection = static_cast<int32_t>(ZephXmlReadUint(doc, properties, u"straight_direction"));
        m_StraightStartPoint = ZephXmlReadPoint(doc, properties, u"straight_start_point");
        m_StraightEndPoint = ZephXmlReadPoint(doc, properties, u"straight_end_point");
        m_StraightLength = ZephXmlReadReal(doc, properties, u"straight_length");
        m_StraightLabelPosition = ZephXmlReadReal(doc, properties, u"straight_label_position");
    }
}
