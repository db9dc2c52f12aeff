#include "core/inclinometerview.h"

#include <algorithm>
#include <cmath>

#include "DrivaltoViewPitch.h"
#include "DrivaltoViewRoll.h"
#include "core/viewstyle.h"
#include "logfile/logfilebase.h"
#include "pgraphics/pggeometry.h"

namespace {

// The pitch marker's travel ends here, in degrees either way.
constexpr double kMarkerTravel = 40.0;

// A half disc (or half annulus with an inner radius above 0): the upper half
// runs from the left end over the top, the lower from the right end under
// the bottom.
void AddHalf(cairo_t* cr, const PGPoint& c, double outer, double inner, bool upper)
{
    double a1 = upper ? M_PI : 0.0, a2 = upper ? 2.0 * M_PI : M_PI;
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, outer, a1, a2);
    if (inner > 0.0)
        cairo_arc_negative(cr, c.x, c.y, inner, a2, a1);
    cairo_close_path(cr);
}

void AddSegment(cairo_t* cr, double x1, double y1, double x2, double y2)
{
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
}

// Mode 0's circles: the centre, the bezel's outer radius and width, the
// roll scale's radius and the horizon disc's.
struct AttitudeGeometry {
    PGPoint c;
    double r0, bezel, r, d;
};

AttitudeGeometry AttitudeAt(int width, int height, double bezelPercent, double ringPercent, double insetPercent)
{
    AttitudeGeometry g;
    g.c = PGPoint(width / 2.0, height / 2.0);
    g.r0 = std::min(width, height) / 2.0 - 1.0;
    g.bezel = bezelPercent / 100.0 * g.r0;
    g.r = g.r0 - g.bezel;
    g.d = g.r - ringPercent / 100.0 * g.r - insetPercent / 100.0 * g.r;
    return g;
}

}  // namespace

InclinometerView::InclinometerView()
    : m_BackgroundColor(32, 32, 32, 255),
      m_BezelPercent(5.0),
      m_RingPercent(30.0),
      m_HorizonPen(ViewPen(0.25, PGColor(255, 128, 0, 255))),
      m_HorizonPenPercent(4.0),
      m_RingUpperColor(32, 32, 32, 255),
      m_RingLowerColor(160, 160, 160, 255),
      m_RingInsetPercent(0.0),
      m_SkyColor(60, 192, 255, 255),
      m_GroundColor(32, 32, 32, 255),
      m_MastPen(ViewPen(0.25, PGColor(0, 0, 0, 255))),
      m_MarkerPercent(10.0),
      m_ScaleLabelPercent(15.0),
      m_LadderLabelPercent(12.0),
      m_MajorTickColor(255, 255, 255, 255),
      m_GreenTickColor(0, 196, 0, 255),
      m_RedTickColor(196, 0, 0, 255),
      m_DarkTickColor(0, 0, 0, 255),
      m_GroundRungColor(255, 128, 0, 255),
      m_MinorTickColor(255, 255, 255, 255),
      m_MajorTickWidthPercent(0.75),
      m_MinorTickWidthPercent(0.375),
      m_TickRingPercent(30.0),
      m_MajorTickLengthPercent(10.0),
      m_MinorTickLengthPercent(7.0),
      m_PitchMarkerColor(196, 0, 0, 255),
      m_DialInsetPercent(5.0),
      m_CaptionText(ViewText(PGColor(255, 255, 255, 255), false)),
      m_CaptionPercent(20.0),
      m_ValueText(ViewText(PGColor(255, 255, 255, 255), true)),
      m_ValuePercent(20.0),
      m_RollImage(DrivaltoViewRoll, DrivaltoViewRollSize, PGIMAGE_KIND_PNG),
      m_PitchImage(DrivaltoViewPitch, DrivaltoViewPitchSize, PGIMAGE_KIND_PNG)
{
    m_MastPen.SetCap(1);  // semicircular ends
}

InclinometerView::~InclinometerView()
{
    ReleaseLayers();
}

void InclinometerView::UpdateFromDataLog(LogFileBase* dataLog, uint64_t)
{
    PidValueRecord roll, pitch;
    if (dataLog && dataLog->GetCurrentFrameValueByDataId(u"ROTATION_ROLL", roll) &&
        dataLog->GetCurrentFrameValueByDataId(u"ROTATION_PITCH", pitch))
        SetAttitude(roll.MetricValue, pitch.MetricValue);
}

void InclinometerView::SetAttitude(double roll, double pitch)
{
    // The data log keeps NaN and infinities as a parameter produced them; a
    // rotation by such an angle would put the panel's context into cairo's
    // error state.
    if (!std::isfinite(roll) || !std::isfinite(pitch))
        return;
    if (roll == m_Roll && pitch == m_Pitch)
        return;
    m_Roll = roll;
    m_Pitch = pitch;
    m_Dirty = true;
}

void InclinometerView::SetMode(int32_t mode)
{
    if (mode == m_Mode)
        return;
    m_Mode = mode;
    ReleaseLayers();
    m_Dirty = true;
}

void InclinometerView::ReleaseLayers()
{
    m_StaticLayer.Release();
    m_MotionLayer.Release();
}

bool InclinometerView::OnPointerUp(int, int, int, int)
{
    return false;
}

bool InclinometerView::OnPointerMove(int, int, int, int)
{
    return false;
}

PString InclinometerView::FormatAngle(double degrees)
{
    PString text = PString::FromFormat(u"%.0f", degrees);
    if (text == u"-0")
        text = u"0";
    text += u'\u00B0';
    return text;
}

double InclinometerView::DialLayout(int width, int height, PGPoint* first, PGPoint* second)
{
    const double w = width, h = height;
    if (w >= h) {
        *first = PGPoint(w / 4.0, h / 2.0);
        *second = PGPoint(3.0 * w / 4.0, h / 2.0);
        return (w >= 2.0 * h ? h / 2.0 : w / 4.0) - 2.0;
    }
    *first = PGPoint(w / 2.0, h / 4.0);
    *second = PGPoint(w / 2.0, 3.0 * h / 4.0);
    return (h >= 2.0 * w ? w / 2.0 : h / 4.0) - 2.0;
}

void InclinometerView::Render(cairo_t* cr, int width, int height)
{
    m_Dirty = false;
    if (width <= 0 || height <= 0)
        return;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    if (m_Mode == 1)
        RenderDials(cr, width, height);
    else
        RenderAttitude(cr, width, height);
    cairo_restore(cr);
}

PGPen InclinometerView::TickPen(int width, int height, const PGColor& color, bool major) const
{
    PGPen pen = ViewPen(0.25, color);
    pen.SetWidth((width + height) / 2.0 * (major ? m_MajorTickWidthPercent : m_MinorTickWidthPercent) / 100.0);
    return pen;
}

void InclinometerView::DrawText(cairo_t* cr, PGText& text, const PString& value, double x, double y, int horz,
                                int vert, double size)
{
    text.SetText(value);
    text.SetPosition(x, y);
    text.SetHorzAlignment(horz);
    text.SetVertAlignment(vert);
    text.GetFont().SetSize(size, size);
    text.Draw(cr);
}

void InclinometerView::DrawScaleMarks(cairo_t* cr, int width, int height, double r, const PGPoint& c, double v,
                                      const PGColor& color, bool major, const PChar* label, bool upper, bool lower)
{
    const double t = m_TickRingPercent / 100.0 * r;
    const double l = (major ? m_MajorTickLengthPercent : m_MinorTickLengthPercent) / 100.0 * r;
    struct Mark {
        double angle;
        double side;  // +1 the right-hand mark, -1 the left-hand one
    };
    Mark marks[4];
    int count = 0;
    if (lower)
        marks[count++] = {v, 1.0};
    if (upper && v != 0.0)
        marks[count++] = {-v, 1.0};
    if (upper)
        marks[count++] = {v, -1.0};
    if (lower && v != 0.0)
        marks[count++] = {-v, -1.0};

    cairo_new_path(cr);
    for (int i = 0; i < count; i++) {
        PGPoint inner, outer;
        PGRotatePoint(&inner, marks[i].angle, PGPoint(c.x + marks[i].side * (r - t), c.y), c);
        PGRotatePoint(&outer, marks[i].angle, PGPoint(c.x + marks[i].side * (r - t + l), c.y), c);
        AddSegment(cr, inner.x, inner.y, outer.x, outer.y);
    }
    TickPen(width, height, color, major).Stroke(cr, false);

    if (label == nullptr || label[0] == 0)
        return;
    m_ScaleText.GetBrush().SetColor(color);
    for (int i = 0; i < count; i++) {
        PGPoint at;
        PGRotatePoint(&at, marks[i].angle, PGPoint(c.x + marks[i].side * (r - (t - l) / 2.0), c.y), c);
        m_ScaleText.SetRotation(marks[i].angle);
        DrawText(cr, m_ScaleText, label, at.x, at.y, PGTEXT_ALIGN_CENTER, PGTEXT_ALIGN_CENTER,
                 m_ScaleLabelPercent / 100.0 * r);
    }
    m_ScaleText.SetRotation(0.0);
}

// ---- mode 0: the attitude display ----

double InclinometerView::PitchMarkerOffset(int width, int height, double pitch) const
{
    AttitudeGeometry g = AttitudeAt(width, height, m_BezelPercent, m_RingPercent, m_RingInsetPercent);
    const double l = m_MarkerPercent / 100.0 * g.r;
    const double k = (g.d - 2.0 * l) / kMarkerTravel;
    return std::clamp(pitch, -kMarkerTravel, kMarkerTravel) * k;
}

void InclinometerView::RenderAttitude(cairo_t* cr, int width, int height)
{
    if (!m_StaticLayer.Fits(width, height)) {
        ReleaseLayers();
        if (!m_StaticLayer.Create(cr, width, height) || !m_MotionLayer.Create(cr, width, height)) {
            ReleaseLayers();
            return;
        }
        DrawAttitudeStatic(width, height);
        DrawAttitudeMotion(width, height);
    }
    const AttitudeGeometry g = AttitudeAt(width, height, m_BezelPercent, m_RingPercent, m_RingInsetPercent);
    m_StaticLayer.Paint(cr);

    const double s = m_ValuePercent / 100.0 * g.r;
    DrawText(cr, m_ValueText, FormatAngle(m_Roll), 0.0, s, PGTEXT_ALIGN_LEFT, PGTEXT_ALIGN_TOP, s);
    DrawText(cr, m_ValueText, FormatAngle(m_Pitch), 0.99 * width, s, PGTEXT_ALIGN_RIGHT, PGTEXT_ALIGN_TOP, s);

    cairo_save(cr);
    // Everything on the motion layer lies within the horizon disc, which
    // turns about its own centre: the square around it is all that can
    // change, and painting only that keeps the rotated paint small.
    // Whole pixels, so the clip needs no mask.
    const double left = std::floor(g.c.x - g.d - 1.0), top = std::floor(g.c.y - g.d - 1.0);
    cairo_rectangle(cr, left, top, std::ceil(g.c.x + g.d + 1.0) - left, std::ceil(g.c.y + g.d + 1.0) - top);
    cairo_clip(cr);
    cairo_translate(cr, g.c.x, g.c.y);
    cairo_rotate(cr, -m_Roll * PG_RADIANS_PER_DEGREE);
    cairo_translate(cr, -g.c.x, -g.c.y);
    m_MotionLayer.Paint(cr);
    const double l = m_MarkerPercent / 100.0 * g.r;
    const double y = g.c.y - PitchMarkerOffset(width, height, m_Pitch);
    AddSegment(cr, g.c.x - l / 2.0, y, g.c.x + l / 2.0, y);
    PGPen marker = ViewPen(0.25, m_PitchMarkerColor);
    marker.SetWidth(m_HorizonPenPercent / 100.0 * g.r);
    marker.Stroke(cr, false);
    cairo_restore(cr);
}

void InclinometerView::DrawAttitudeStatic(int width, int height)
{
    const AttitudeGeometry g = AttitudeAt(width, height, m_BezelPercent, m_RingPercent, m_RingInsetPercent);
    cairo_t* cr = m_StaticLayer.Begin(false);
    m_BackgroundColor.SetCairoSource(cr);
    cairo_paint(cr);

    // The bezel, lit from the upper left.
    PGPoint top(g.c.x, g.c.y - g.r0), from, to;
    PGRotatePoint(&from, -45.0, top, g.c);
    PGRotatePoint(&to, 135.0, top, g.c);
    cairo_pattern_t* light = cairo_pattern_create_linear(from.x, from.y, to.x, to.y);
    cairo_pattern_add_color_stop_rgb(light, 0.0, 0.0, 0.0, 0.0);
    cairo_pattern_add_color_stop_rgb(light, 1.0, 96 / 255.0, 96 / 255.0, 96 / 255.0);
    cairo_new_sub_path(cr);
    cairo_arc(cr, g.c.x, g.c.y, g.r0, 0.0, 2.0 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, g.c.x, g.c.y, g.r0 - g.bezel, 2.0 * M_PI, 0.0);
    cairo_set_source(cr, light);
    cairo_fill(cr);
    cairo_pattern_destroy(light);

    AddHalf(cr, g.c, g.r, g.d, true);
    m_RingUpperColor.SetCairoSource(cr);
    cairo_fill(cr);
    AddHalf(cr, g.c, g.r, g.d, false);
    m_RingLowerColor.SetCairoSource(cr);
    cairo_fill(cr);

    AddSegment(cr, g.c.x - g.r, g.c.y, g.c.x - g.d, g.c.y);
    AddSegment(cr, g.c.x + g.d, g.c.y, g.c.x + g.r, g.c.y);
    m_HorizonPen.SetWidth(m_HorizonPenPercent / 100.0 * g.r);
    m_HorizonPen.Stroke(cr, false);

    for (int v = 5; v <= 25; v += 5) {
        const bool major = v % 10 == 0;
        const PChar* label = v == 10 ? u"10" : v == 20 ? u"20" : nullptr;
        DrawScaleMarks(cr, width, height, g.r, g.c, v, major ? m_MajorTickColor : m_MinorTickColor, major, label,
                       true, false);
        DrawScaleMarks(cr, width, height, g.r, g.c, v, m_DarkTickColor, major, label, false, true);
    }
    DrawScaleMarks(cr, width, height, g.r, g.c, 30, m_RedTickColor, true, u"30", true, true);
    DrawScaleMarks(cr, width, height, g.r, g.c, 35, m_RedTickColor, false, nullptr, true, true);

    const double caption = m_CaptionPercent / 100.0 * g.r;
    DrawText(cr, m_CaptionText, u"ROLL", 0.0, 0.0, PGTEXT_ALIGN_LEFT, PGTEXT_ALIGN_TOP, caption);
    DrawText(cr, m_CaptionText, u"PITCH", 0.99 * width, 0.0, PGTEXT_ALIGN_RIGHT, PGTEXT_ALIGN_TOP, caption);
    cairo_destroy(cr);
}

void InclinometerView::DrawAttitudeMotion(int width, int height)
{
    const AttitudeGeometry g = AttitudeAt(width, height, m_BezelPercent, m_RingPercent, m_RingInsetPercent);
    const double l = m_MarkerPercent / 100.0 * g.r;
    const double m = g.d - 2.0 * l;
    const double k = m / kMarkerTravel;
    cairo_t* cr = m_MotionLayer.Begin(false);

    AddHalf(cr, g.c, g.d, 0.0, true);
    m_SkyColor.SetCairoSource(cr);
    cairo_fill(cr);
    AddHalf(cr, g.c, g.d, 0.0, false);
    m_GroundColor.SetCairoSource(cr);
    cairo_fill(cr);

    AddSegment(cr, g.c.x - g.d, g.c.y, g.c.x + g.d, g.c.y);
    m_HorizonPen.SetWidth(m_HorizonPenPercent / 100.0 * g.r);
    m_HorizonPen.Stroke(cr, false);

    if (g.d > 0.0) {
        cairo_pattern_t* vignette = cairo_pattern_create_radial(g.c.x, g.c.y, 0.0, g.c.x, g.c.y, g.d);
        cairo_pattern_add_color_stop_rgba(vignette, 0.0, 0.0, 0.0, 0.0, 0.0);
        cairo_pattern_add_color_stop_rgba(vignette, 0.85, 0.0, 0.0, 0.0, 0.0);
        cairo_pattern_add_color_stop_rgba(vignette, 1.0, 0.0, 0.0, 0.0, 0.65);
        cairo_new_sub_path(cr);
        cairo_arc(cr, g.c.x, g.c.y, g.d, 0.0, 2.0 * M_PI);
        cairo_set_source(cr, vignette);
        cairo_fill(cr);
        cairo_pattern_destroy(vignette);
    }

    AddSegment(cr, g.c.x, g.c.y - m, g.c.x, g.c.y + m);
    m_MastPen.SetWidth(l);
    m_MastPen.Stroke(cr, false);
    static const PChar* const kRungLabels[] = {u"10", u"20", u"30"};
    for (int n = 1; n <= 6; n++) {
        const bool major = n % 2 == 0;
        const double length = (major ? m_MajorTickLengthPercent : m_MinorTickLengthPercent) / 100.0 * g.r;
        const double above = g.c.y - 5.0 * n * k, below = g.c.y + 5.0 * n * k;
        const double inner = 2.0 * l / 3.0;
        AddSegment(cr, g.c.x - inner, above, g.c.x - inner - length, above);
        TickPen(width, height, m_DarkTickColor, major).Stroke(cr, false);
        AddSegment(cr, g.c.x + inner, below, g.c.x + inner + length, below);
        TickPen(width, height, m_GroundRungColor, major).Stroke(cr, false);
        if (!major)
            continue;
        const double size = m_LadderLabelPercent / 100.0 * g.r;
        m_ScaleText.SetRotation(0.0);
        m_ScaleText.GetBrush().SetColor(m_DarkTickColor);
        DrawText(cr, m_ScaleText, kRungLabels[n / 2 - 1], g.c.x + inner, above, PGTEXT_ALIGN_LEFT,
                 PGTEXT_ALIGN_CENTER, size);
        m_ScaleText.GetBrush().SetColor(m_GroundRungColor);
        DrawText(cr, m_ScaleText, kRungLabels[n / 2 - 1], g.c.x - inner, below, PGTEXT_ALIGN_RIGHT,
                 PGTEXT_ALIGN_CENTER, size);
    }
    cairo_destroy(cr);
}

// ---- mode 1: two dials ----

void InclinometerView::RenderDials(cairo_t* cr, int width, int height)
{
    if (!m_StaticLayer.Fits(width, height)) {
        ReleaseLayers();
        if (!m_StaticLayer.Create(cr, width, height))
            return;
        DrawDialsStatic(width, height);
    }
    m_StaticLayer.Paint(cr);
    PGPoint first, second;
    const double r = DialLayout(width, height, &first, &second);
    DrawDial(cr, width, height, first, r, m_Roll, m_RollImage);
    DrawDial(cr, width, height, second, r, m_Pitch, m_PitchImage);
}

void InclinometerView::DrawDialsStatic(int width, int height)
{
    PGPoint centres[2];
    const double r = DialLayout(width, height, &centres[0], &centres[1]);
    cairo_t* cr = m_StaticLayer.Begin(false);
    m_BackgroundColor.SetCairoSource(cr);
    cairo_paint(cr);
    struct Tick {
        double value;
        bool major;
        const PGColor* color;
        const PChar* label;
    };
    const Tick ticks[] = {
        {0, true, &m_MajorTickColor, u"0"},    {5, false, &m_MinorTickColor, nullptr},
        {10, true, &m_GreenTickColor, u"10"},  {15, false, &m_MinorTickColor, nullptr},
        {20, true, &m_GreenTickColor, u"20"},  {25, false, &m_MinorTickColor, nullptr},
        {30, true, &m_RedTickColor, u"30"},    {35, false, &m_RedTickColor, nullptr},
    };
    const PChar* captions[2] = {u"ROLLING", u"PITCHING"};
    for (int dial = 0; dial < 2; dial++) {
        for (const Tick& tick : ticks)
            DrawScaleMarks(cr, width, height, r, centres[dial], tick.value, *tick.color, tick.major, tick.label,
                           true, true);
        DrawText(cr, m_CaptionText, captions[dial], centres[dial].x, centres[dial].y + 0.8 * r,
                 PGTEXT_ALIGN_CENTER, PGTEXT_ALIGN_CENTER, m_CaptionPercent / 100.0 * r);
    }
    cairo_destroy(cr);
}

void InclinometerView::DrawDial(cairo_t* cr, int width, int height, const PGPoint& c, double r, double value,
                                PGImage& image)
{
    const double a = r - (m_TickRingPercent + m_DialInsetPercent) / 100.0 * r;
    PGPen pen = ViewPen(0.25, m_PitchMarkerColor);
    const double e = (width + height) / 2.0 * m_MajorTickWidthPercent / 100.0;
    pen.SetWidth(e);
    cairo_save(cr);
    cairo_translate(cr, c.x, c.y);
    cairo_rotate(cr, value * PG_RADIANS_PER_DEGREE);
    cairo_translate(cr, -c.x, -c.y);
    // The picture first: the level marks and arcs lie over it.
    image.Draw(cr, c.x - 0.6 * a, c.y - 0.6 * a, 1.2 * a, 1.2 * a, 255);
    cairo_new_path(cr);
    AddSegment(cr, c.x - (0.6 * a + e / 2.0), c.y, c.x - (a + e / 2.0), c.y);
    AddSegment(cr, c.x + 0.6 * a + e / 2.0, c.y, c.x + a + e / 2.0, c.y);
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, a, 3.0 * PG_RADIANS_PER_DEGREE, 177.0 * PG_RADIANS_PER_DEGREE);
    cairo_new_sub_path(cr);
    cairo_arc(cr, c.x, c.y, a, 183.0 * PG_RADIANS_PER_DEGREE, 357.0 * PG_RADIANS_PER_DEGREE);
    pen.Stroke(cr, false);
    cairo_restore(cr);
    DrawText(cr, m_ValueText, FormatAngle(value), c.x, c.y - 0.8 * r, PGTEXT_ALIGN_CENTER, PGTEXT_ALIGN_CENTER,
             m_ValuePercent / 100.0 * r);
}
