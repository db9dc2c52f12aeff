/*
 * Moves or uncovers child objects to show a value on a scale. GetPositionFraction turns the test
 * value or the bound live value into a position, 0 at the start of the scale and 1 at its end.
 * From it a circular needle turns its children about a centre, while a linear one shifts them
 * along a line or, in Clip mode, leaves them in place and shows only a band of them. Drawing, hit
 * outlines and GetTransform each place the needle, so a change to the placement must reach all
 * three.
 */
#include "zephra/zephneedle.h"

#include <cmath>

#include <wx/intl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "foundation/pnumber.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephchoicelist.h"
#include "zephra/zephgrid.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephxml.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// Half the width of the visible band of a clipped needle, design units.
constexpr double kClipHalfWidth = 100;

// -1 stands for no test value; any other number, negative ones included, is used as a percentage.
bool IsNoTestValue(double testValue)
{
    return DoubleAlmostEqualUlps(testValue, -1, 2);
}

ZephChoiceList& TypeChoices()
{
    static ZephChoiceList list(
        {{wxTRANSLATE("Circular"), ZEPH_NEEDLE_CIRCULAR}, {wxTRANSLATE("Linear"), ZEPH_NEEDLE_LINEAR}},
        ZEPH_NEEDLE_CIRCULAR);
    return list;
}

ZephChoiceList& LinearTypeChoices()
{
    static ZephChoiceList list(
        {{wxTRANSLATE("Offset"), ZEPH_LINEAR_NEEDLE_OFFSET}, {wxTRANSLATE("Clip"), ZEPH_LINEAR_NEEDLE_CLIP}},
        ZEPH_LINEAR_NEEDLE_OFFSET);
    return list;
}

}  // namespace

ZephNeedle::ZephNeedle()
    : m_NeedleType(ZEPH_NEEDLE_CIRCULAR), m_RangeStart(0), m_RangeEnd(100), m_CircularCenterPoint(50, 50),
      m_CircularSweep(270), m_LinearType(ZEPH_LINEAR_NEEDLE_OFFSET), m_LinearStartPoint(20, 40),
      m_LinearEndPoint(80, 40), m_LinearClipPoint(50, 40), m_TestValue(-1)
{
}

// Written out because a copy starts without the source's test value. A new field must be added
// both here and in operator=, or copies and clones lose it.
ZephNeedle::ZephNeedle(const ZephNeedle& other)
    : ZephObject(other), m_NeedleType(other.m_NeedleType), m_RangeStart(other.m_RangeStart),
      m_RangeEnd(other.m_RangeEnd), m_CircularCenterPoint(other.m_CircularCenterPoint),
      m_CircularSweep(other.m_CircularSweep), m_LinearType(other.m_LinearType),
      m_LinearStartPoint(other.m_LinearStartPoint), m_LinearEndPoint(other.m_LinearEndPoint),
      m_LinearClipPoint(other.m_LinearClipPoint), m_TestValue(-1), m_Value(other.m_Value)
{
}

ZephNeedle& ZephNeedle::operator=(const ZephNeedle& other)
{
    // Self-assignment must leave early, or it would reset the needle's own test value below.
    if (this == &other)
        return *this;
    ZephObject::operator=(other);
    m_NeedleType = other.m_NeedleType;
    m_RangeStart = other.m_RangeStart;
    m_RangeEnd = other.m_RangeEnd;
    m_CircularCenterPoint = other.m_CircularCenterPoint;
    m_CircularSweep = other.m_CircularSweep;
    m_LinearType = other.m_LinearType;
    m_LinearStartPoint = other.m_LinearStartPoint;
    m_LinearEndPoint = other.m_LinearEndPoint;
    m_LinearClipPoint = other.m_LinearClipPoint;
    m_TestValue = -1;
    m_Value = other.m_Value;
    return *this;
}

ZephNeedle::~ZephNeedle() = default;

int32_t ZephNeedle::GetTypeId() const
{
    return ZEPH_TYPE_NEEDLE;
}

PString ZephNeedle::GetTypeName() const
{
    return ZephTranslatedTypeName(ZEPH_TYPE_NEEDLE);
}

ZephObject* ZephNeedle::Clone() const
{
    return new ZephNeedle(*this);
}

bool ZephNeedle::CanAddChild(const ZephObject* candidate) const
{
    if (candidate == nullptr)
        return false;
    int32_t type = candidate->GetTypeId();
    return type != ZEPH_TYPE_DASHBOARD && type != ZEPH_TYPE_LAYER && type != ZEPH_TYPE_STATE_ITEM;
}

void ZephNeedle::RefreshValue(Zephboard* dashboard)
{
    if (m_Value.UpdateValue(dashboard))
        SetModified(true);
}

void ZephNeedle::SetValueNumber(double value)
{
    if (m_Value.SetNumber(value, true))
        SetModified(true);
}

void ZephNeedle::SetValueText(const PString& text)
{
    if (m_Value.SetText(text))
        SetModified(true);
}

void ZephNeedle::SetDataSmoothing(bool enable, int32_t unused, bool interpolation, uint64_t maxIntervalMs)
{
    m_Value.SetDataSmoothing(enable, unused, interpolation, maxIntervalMs);
}

PArrayString ZephNeedle::GetValueNames() const
{
    PArrayString names;
    m_Value.AddValueNames(names);
    return names;
}

// The percentage overrides the live value until -1 is set. Setting the same number again does not
// mark the needle modified.
void ZephNeedle::SetTestValue(Zephboard*, double percent)
{
    if (DoubleAlmostEqualUlps(percent, m_TestValue, 2))
        return;
    m_TestValue = percent;
    SetModified(true);
}

ZephObdiiValue* ZephNeedle::GetObdiiValue()
{
    return &m_Value;
}

double ZephNeedle::GetPositionFraction() const
{
    // 150 gives 1.5 here, so a test value can place the needle beyond its scale; live values are
    // clamped below.
    if (!IsNoTestValue(m_TestValue))
        return m_TestValue * 0.01;
    // Without a value the needle rests at the start of its scale, where a
    // scale that begins below zero shows no figure that could pass for one.
    if (!m_Value.HasValue())
        return 0.0;
    double v = m_Value.GetNumericValue();
    // A falling scale is allowed: from 100 to 0 the value 25 gives (25 - 100) / (0 - 100) = 0.75,
    // and 130 is held at 100. Equal or NaN bounds also take the second branch. A NaN value becomes
    // the smaller bound, which is the start of a rising scale and the end of a falling one.
    if (m_RangeEnd > m_RangeStart) {
        if (v < m_RangeStart || std::isnan(v))
            v = m_RangeStart;
        else if (v > m_RangeEnd)
            v = m_RangeEnd;
    } else {
        if (v > m_RangeStart)
            v = m_RangeStart;
        else if (v < m_RangeEnd || std::isnan(v))
            v = m_RangeEnd;
    }
    double fraction = (v - m_RangeStart) / (m_RangeEnd - m_RangeStart);
    // An empty (or non-finite) range has no position: the needle rests.
    return std::isfinite(fraction) ? fraction : 0.0;
}

PGPoint ZephNeedle::GetLinearDisplacement() const
{
    // The result is an offset from the start point, not a position: from (20, 40) to (80, 40) at
    // fraction 0.5 it is (30, 0).
    double f = GetPositionFraction();
    return PGPoint(f * (m_LinearEndPoint.x - m_LinearStartPoint.x), f * (m_LinearEndPoint.y - m_LinearStartPoint.y));
}

void ZephNeedle::Render(ZephRenderInfo* info)
{
    // Any type other than Linear counts as circular, even an unknown number read from a file;
    // GetHitPath and GetTransform decide the same way.
    if (m_NeedleType == ZEPH_NEEDLE_LINEAR)
        RenderLinear(info);
    else
        RenderCircular(info);
}

void ZephNeedle::RenderCircular(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    cairo_matrix_t own;
    cairo_matrix_init_identity(&own);
    ApplyCircularTransform(&own);
    // The saved state keeps the rotation from reaching objects drawn later. The base Render runs
    // inside it even when the matrix is unusable and the children are skipped.
    cairo_save(cr);
    // A non-finite centre or sweep from a file would put the context into
    // its error state and blank everything drawn after the needle.
    if (PGTransformIsUsable(cr, &own)) {
        cairo_transform(cr, &own);
        RenderChildren(info, false);
    }
    ZephObject::Render(info);
    cairo_restore(cr);
}

void ZephNeedle::RenderLinear(ZephRenderInfo* info)
{
    cairo_t* cr = info->m_Context;
    PGPoint d = GetLinearDisplacement();
    cairo_save(cr);
    bool draw = true;
    if (m_LinearType != ZEPH_LINEAR_NEEDLE_CLIP) {
        cairo_matrix_t shift;
        cairo_matrix_init_translate(&shift, d.x, d.y);
        draw = PGTransformIsUsable(cr, &shift);
        if (draw)
            cairo_transform(cr, &shift);
    } else {
        // p is the moving edge of the band and c its fixed edge. With start (20, 40), end (80,
        // 40), clip point (50, 40) and fraction 0.75, p is (65, 40) and the clip rectangle runs
        // from x 50 to 65 and from y -60 to 140.
        PGPoint p(m_LinearStartPoint.x + d.x, m_LinearStartPoint.y + d.y);
        const PGPoint& c = m_LinearClipPoint;
        double ux = c.x - p.x, uy = c.y - p.y;
        double length = std::hypot(ux, uy);
        // When p lies on the clip point there is no direction to normalise. The substitute avoids
        // dividing by zero, and since both edges then coincide the band has no area and the
        // children stay hidden.
        if (length > 0 && std::isfinite(length)) {
            ux /= length;
            uy /= length;
        } else {
            ux = 1;
            uy = 0;
        }
        // The direction turned by 90 degrees and stretched to the half width, so the band reaches
        // equally far to both sides of the line.
        double nx = -uy * kClipHalfWidth, ny = ux * kClipHalfWidth;
        draw = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(c.x) && std::isfinite(c.y);
        if (draw) {
            // A leftover path would become part of the clip. cairo_clip can only narrow the
            // current clip, so the cairo_restore at the end is what lifts the band again.
            cairo_new_path(cr);
            cairo_move_to(cr, c.x - nx, c.y - ny);
            cairo_line_to(cr, p.x - nx, p.y - ny);
            cairo_line_to(cr, p.x + nx, p.y + ny);
            cairo_line_to(cr, c.x + nx, c.y + ny);
            cairo_close_path(cr);
            cairo_clip(cr);
        }
    }
    if (draw)
        RenderChildren(info, false);
    ZephObject::Render(info);
    cairo_restore(cr);
}

cairo_path_t* ZephNeedle::GetHitPath(ZephRenderInfo* info)
{
    if (m_NeedleType == ZEPH_NEEDLE_LINEAR)
        return GetLinearHitPath(info);
    return GetCircularHitPath(info);
}

cairo_path_t* ZephNeedle::GetCircularHitPath(ZephRenderInfo* info)
{
    return ChildOutlinesPlaced(info, &ZephNeedle::ApplyCircularTransform);
}

cairo_path_t* ZephNeedle::GetLinearHitPath(ZephRenderInfo* info)
{
    // In Clip mode the matrix stays the identity: the whole outline counts,
    // not only the visible band.
    return ChildOutlinesPlaced(info, &ZephNeedle::ApplyLinearTransform);
}

// Copies the children's outlines, then moves the copied points by the needle's own placement; that
// step adds no ancestor's placement. The caller frees the returned path with cairo_path_destroy.
cairo_path_t* ZephNeedle::ChildOutlinesPlaced(ZephRenderInfo* info,
                                              void (ZephNeedle::*placement)(cairo_matrix_t*) const)
{
    cairo_path_t* result = CopyChildOutlines(info);
    cairo_matrix_t own;
    cairo_matrix_init_identity(&own);
    (this->*placement)(&own);
    PGTransformPath(result, &own);
    return result;
}

void ZephNeedle::ApplyCircularTransform(cairo_matrix_t* matrix) const
{
    double angle = GetPositionFraction() * m_CircularSweep;
    // cairo applies the last of these calls to a point first: the centre moves to the origin, the
    // point is rotated, then moved back. Fraction 0.5 of a 270 degree sweep turns by 135 degrees,
    // clockwise where y runs down; a negative sweep turns the other way.
    cairo_matrix_translate(matrix, m_CircularCenterPoint.x, m_CircularCenterPoint.y);
    cairo_matrix_rotate(matrix, angle * kRadiansPerDegree);
    cairo_matrix_translate(matrix, -m_CircularCenterPoint.x, -m_CircularCenterPoint.y);
}

void ZephNeedle::ApplyLinearTransform(cairo_matrix_t* matrix) const
{
    if (m_LinearType == ZEPH_LINEAR_NEEDLE_CLIP)
        return;
    PGPoint d = GetLinearDisplacement();
    cairo_matrix_translate(matrix, d.x, d.y);
}

cairo_matrix_t* ZephNeedle::GetTransform(cairo_matrix_t* matrix, bool withParents) const
{
    // The base class goes first: translating or rotating a cairo matrix takes effect before what
    // it already holds, so the needle moves within its own coordinates and any parent placement
    // follows.
    ZephObject::GetTransform(matrix, withParents);
    if (m_NeedleType == ZEPH_NEEDLE_LINEAR)
        ApplyLinearTransform(matrix);
    else
        ApplyCircularTransform(matrix);
    return matrix;
}

void ZephNeedle::ApplyTransform(const cairo_matrix_t* matrix, double scaleX, double scaleY)
{
    // All four points are mapped whatever the type, so the other kind's settings stay in place if
    // the type is switched later. Sweep and range are not lengths and remain unchanged.
    cairo_matrix_transform_point(matrix, &m_CircularCenterPoint.x, &m_CircularCenterPoint.y);
    cairo_matrix_transform_point(matrix, &m_LinearStartPoint.x, &m_LinearStartPoint.y);
    cairo_matrix_transform_point(matrix, &m_LinearEndPoint.x, &m_LinearEndPoint.y);
    cairo_matrix_transform_point(matrix, &m_LinearClipPoint.x, &m_LinearClipPoint.y);
    ZephObject::ApplyTransform(matrix, scaleX, scaleY);
}

void ZephNeedle::FillPropertyGrid(wxPropertyGrid* grid)
{
    ZephObject::FillPropertyGrid(grid);
    // Rows for both kinds are added whatever the current type. The two rows labelled Type are told
    // apart by name, which OnPropertyChanged uses to read them.
    wxPGProperty* needle = grid->Append(new wxPropertyCategory(_("Needle")));
    TypeChoices().AppendRow(grid, _("Type"), wxS("Needle_Type"), m_NeedleType, needle);
    grid->AppendIn(needle, new wxFloatProperty(_("Range Start"), wxS("Needle_RangeStart"), m_RangeStart));
    grid->AppendIn(needle, new wxFloatProperty(_("Range End"), wxS("Needle_RangeEnd"), m_RangeEnd));

    wxPGProperty* circular = grid->AppendIn(needle, new wxPropertyCategory(_("Circular Needle")));
    grid->AppendIn(circular,
                   new PGPointProperty(_("Center Point"), wxS("Needle_CircularCenterPoint"), m_CircularCenterPoint));
    grid->AppendIn(circular, new wxFloatProperty(_("Sweep"), wxS("Needle_CircularSweep"), m_CircularSweep));

    wxPGProperty* linear = grid->AppendIn(needle, new wxPropertyCategory(_("Linear Needle")));
    LinearTypeChoices().AppendRow(grid, _("Type"), wxS("Needle_LinearType"), m_LinearType, linear);
    grid->AppendIn(linear, new PGPointProperty(_("Start Point"), wxS("Needle_LinearStartPoint"), m_LinearStartPoint));
    grid->AppendIn(linear, new PGPointProperty(_("End Point"), wxS("Needle_LinearEndPoint"), m_LinearEndPoint));
    grid->AppendIn(linear, new PGPointProperty(_("Clip Point"), wxS("Needle_LinearClipPoint"), m_LinearClipPoint));

    m_Value.FillPropertyGrid(grid);
}

void ZephNeedle::OnPropertyChanged(wxPropertyGrid* grid)
{
    ZephObject::OnPropertyChanged(grid);
    m_NeedleType = TypeChoices().ReadRow(grid, wxS("Needle_Type"));
    m_RangeStart = ZephGridGetReal(grid, wxS("Needle_RangeStart"));
    m_RangeEnd = ZephGridGetReal(grid, wxS("Needle_RangeEnd"));
    m_CircularCenterPoint = ZephGridGetPoint(grid, wxS("Needle_CircularCenterPoint"));
    m_CircularSweep = ZephGridGetReal(grid, wxS("Needle_CircularSweep"));
    m_LinearType = LinearTypeChoices().ReadRow(grid, wxS("Needle_LinearType"));
    m_LinearStartPoint = ZephGridGetPoint(grid, wxS("Needle_LinearStartPoint"));
    m_LinearEndPoint = ZephGridGetPoint(grid, wxS("Needle_LinearEndPoint"));
    m_LinearClipPoint = ZephGridGetPoint(grid, wxS("Needle_LinearClipPoint"));
    m_Value.OnPropertyChanged(grid);
    SetModified(true);
}

void ZephNeedle::WriteXmlAttributes(TiXmlElement* properties)
{
    ZephObject::WriteXmlAttributes(properties);
    ZephXmlWriteUint(properties, u"needle_type", static_cast<uint32_t>(m_NeedleType));
    // Only the fields of the current kind are stored, so the other kind's settings do not survive
    // saving and loading. Both kinds keep the range in the same two members but under separate
    // keys. An unknown type stores just its number besides the base attributes and the value.
    if (m_NeedleType == ZEPH_NEEDLE_CIRCULAR) {
        ZephXmlWritePoint(properties, u"circular_center_point", m_CircularCenterPoint);
        ZephXmlWriteReal(properties, u"circular_sweep", m_CircularSweep);
        ZephXmlWriteReal(properties, u"circular_range_start", m_RangeStart);
        ZephXmlWriteReal(properties, u"circular_range_end", m_RangeEnd);
    } else if (m_NeedleType == ZEPH_NEEDLE_LINEAR) {
        ZephXmlWriteUint(properties, u"linear_type", static_cast<uint32_t>(m_LinearType));
        ZephXmlWritePoint(properties, u"linear_start_point", m_LinearStartPoint);
        ZephXmlWritePoint(properties, u"linear_end_point", m_LinearEndPoint);
        ZephXmlWriteReal(properties, u"linear_range_start", m_RangeStart);
        ZephXmlWriteReal(properties, u"linear_range_end", m_RangeEnd);
        if (m_LinearType == ZEPH_LINEAR_NEEDLE_CLIP)
            ZephXmlWritePoint(properties, u"linear_clip_point", m_LinearClipPoint);
    }
    m_Value.WriteXml(properties, u"needle_obdii_value");
}

void ZephNeedle::ReadXmlAttributes(PXml* doc, PXmlElement properties)
{
    ZephObject::ReadXmlAttributes(doc, properties);
    // Read first because it selects the keys below. Fields of the other kind are not touched and
    // keep what the object already had, such as the constructor's defaults in a new needle.
    m_NeedleType = static_cast<int32_t>(ZephXmlReadUint(doc, properties, u"needle_type"));
    if (m_NeedleType == ZEPH_NEEDLE_CIRCULAR) {
        m_CircularCenterPoint = ZephXmlReadPoint(doc, properties, u"circular_center_point");
        m_CircularSweep = ZephXmlReadReal(doc, properties, u"circular_sweep");
        m_RangeStart = ZephXmlReadReal(doc, properties, u"circular_range_start");
        m_RangeEnd = ZephXmlReadReal(doc, properties, u"circular_range_end");
    } else if (m_NeedleType == ZEPH_NEEDLE_LINEAR) {
        m_LinearType = static_cast<int32_t>(ZephXmlReadUint(doc, properties, u"linear_type"));
        m_LinearStartPoint = ZephXmlReadPoint(doc, properties, u"linear_start_point");
        m_LinearEndPoint = ZephXmlReadPoint(doc, properties, u"linear_end_point");
        m_RangeStart = ZephXmlReadReal(doc, properties, u"linear_range_start");
        m_RangeEnd = ZephXmlReadReal(doc, properties, u"linear_range_end");
        if (m_LinearType == ZEPH_LINEAR_NEEDLE_CLIP)
            m_LinearClipPoint = ZephXmlReadPoint(doc, properties, u"linear_clip_point");
    }
    m_Value.ReadXml(doc, properties, u"needle_obdii_value");
}
