/*
 * Plots lateral against forward acceleration as a dot on a ringed scale, over a trail of earlier
 * samples and beside boxes of live and maximum values. A new sample updates the maxima and is
 * queued for the trail; a render draws the queue into the trail layer, then stacks the scale, the
 * current dot, the cached text layer and the live numbers over it. The trail lives on only as
 * pixels in its layer, so the queue is emptied once drawn. The two queue arrays are paired by
 * index and must grow and empty together. NotePanel has to have recorded a panel before queued
 * dots can be drawn without a render.
 */
#include "core/skidpadview.h"

#include <algorithm>
#include <cmath>

#include "core/viewstyle.h"
#include "foundation/pnumber.h"
#include "logfile/logfilebase.h"
#include "pgraphics/pggeometry.h"


namespace {

// Adds the rectangle from (x0, y0) to (x1, y1), grown to whole pixels.
void AddPixelRect(cairo_t* cr, double x0, double y0, double x1, double y1)
{
    // Rounding outward keeps partly covered pixels: edges at 1.3 and 4.2 become 1 and 5, a width
    // of 4.
    const double left = std::floor(x0), top = std::floor(y0);
    cairo_rectangle(cr, left, top, std::ceil(x1) - left, std::ceil(y1) - top);
}

// Undrawn trail dots drawn ahead at one go while the view is not shown:
// a few milliseconds of drawing, once every few seconds of values.
const uint32_t kTrailBatch = 250;

}  // namespace

// Sizes are kept as fractions so the view follows its panel. Dot and scale text sizes multiply the
// scale's radius, box and button sizes the panel's width and height, and corner radii the mean of
// the two sides. A full scale of 1.25 in steps of 0.25 gives five rings.
SkidPadView::SkidPadView()
    : m_BackgroundColor(0, 0, 0, 255),
      m_FullScaleG(1.25),
      m_RingStepG(0.25),
      m_RingPen(ViewPen(1.5, PGColor(192, 192, 192, 255))),
      m_HalfGPen(ViewPen(1.5, PGColor(192, 192, 192, 255))),
      m_OneGPen(ViewPen(2.0, PGColor(255, 255, 255, 255))),
      m_ScaleText(ViewText(PGColor(255, 255, 255, 255), true)),
      m_ScaleFontHeight(0.09),
      m_ScaleFontWidth(0.07),
      m_ScaleOutlineWidth(0.002),
      m_DotRadius(0.03),
      m_LinePen(ViewPen(3.0, PGColor(255, 0, 0, 255))),
      m_DotPen(ViewPen(1.5, PGColor(255, 0, 0, 255))),
      m_DotBrush(ViewBrush(PGColor(255, 0, 0, 128))),
      m_TrailBrush(ViewBrush(PGColor(0, 0, 255, 128))),
      m_MaxCirclePen(ViewPen(1.5, PGColor(0, 255, 0, 255))),
      m_BoxCornerRadius(0.015),
      m_BoxWidth(0.3),
      m_BoxHeight(0.15),
      m_BoxPen(ViewPen(2.0, PGColor(192, 192, 192, 255))),
      m_BoxBrush(ViewBrush(PGColor(64, 64, 64, 255))),
      m_CellPen(ViewPen(1.0, PGColor(160, 160, 160, 255))),
      m_CellBrush(ViewBrush(PGColor(0, 0, 0, 255))),
      m_LabelText(ViewText(PGColor(192, 192, 192, 255), true)),
      m_ValueText(ViewText(PGColor(0, 255, 0, 255), true))
{
    // Colour and width equal those of the plain ring pen, so the dashes alone set the 0.5 G ring
    // apart.
    m_HalfGPen.SetDashes(ViewLengths(6.0), ViewLengths(3.0));
    m_ScaleText.SetHorzAlignment(PGTEXT_ALIGN_CENTER);
    m_ScaleText.SetVertAlignment(PGTEXT_ALIGN_CENTER);
    // DrawScaleText replaces this size and the outline width below before it draws; the colour,
    // style and alignment set here stay in force.
    m_ScaleText.GetFont().SetSize(20.0, 12.0);
    m_ScaleText.GetFont().SetLayoutMethod(PGFONT_LAYOUT_PLAIN);
    m_ScaleText.GetPen().SetStyle(PGPEN_STYLE_SOLID);
    m_ScaleText.GetPen().SetWidth(1.0);
    m_ScaleText.GetPen().SetColor(PGColor(128, 128, 128, 255));
    m_TrailPen.SetStyle(PGPEN_STYLE_NONE);
    m_TrailLateral.SetGrowBy(1000);
    m_TrailForward.SetGrowBy(1000);
    // The reset button, in fractions of the panel.
    m_ResetCornerRadius = 0.015;
    m_ResetX = 0.0;
    m_ResetY = 0.9;
    m_ResetWidth = 0.25;
    m_ResetHeight = 0.1;
    m_ResetPen = ViewPen(2.0, PGColor(128, 128, 128, 255));
    m_ResetBrush = ViewBrush(PGColor(255, 255, 255, 255));
    m_ResetPressedBrush = ViewBrush(PGColor(0, 0, 255, 255));
    m_ResetText = ViewText(PGColor(0, 0, 0, 255), true);
    m_ResetPressedText = ViewText(PGColor(255, 255, 255, 255), true);
}

// The panel surface is a raw cairo reference owned by the view since NotePanel made it, so it is
// released by hand.
SkidPadView::~SkidPadView()
{
    if (m_PanelKind)
        cairo_surface_destroy(m_PanelKind);
}

// A sample needs both values in the current frame, otherwise nothing is added. Its time is the
// frame's time plus the lateral value's offset, so asking again about the same frame yields the
// same time and AddSample drops the repeat.
void SkidPadView::UpdateFromDataLog(LogFileBase* dataLog, uint64_t frameTime)
{
    PidValueRecord forward, lateral;
    if (dataLog && dataLog->GetCurrentFrameValueByDataId(u"ACCEL_FORWARD", forward) &&
        dataLog->GetCurrentFrameValueByDataId(u"ACCEL_LATERAL", lateral))
        AddSample(lateral.MetricValue, forward.MetricValue, frameTime + lateral.TimeStamp);
}

void SkidPadView::AddSample(double lateral, double forward, uint64_t time)
{
    // The data log keeps what a parameter produced, NaN included; such a
    // value has no place on the scale and would poison the maxima.
    if (time == m_SampleTime || !std::isfinite(lateral) || !std::isfinite(forward))
        return;
    // The members are set before UpdateMaxima runs, because it reads the sample from them and not
    // from arguments.
    m_LateralG = lateral;
    m_ForwardG = forward;
    m_SampleTime = time;
    m_TrailLateral.Add(lateral);
    m_TrailForward.Add(forward);
    UpdateMaxima();
    m_Dirty = true;
    // The test is not for equality because a record adds two entries, which can take the count
    // from 249 to 251. If the batch cannot be drawn the queue is kept, and the next sample tries
    // again.
    if (m_TrailLateral.GetCount() >= kTrailBatch)
        DrawBatchAhead();
}

// Each maximum is a positive magnitude, whatever the direction. A lateral value of -0.6 with a
// forward value of 0.8 offers 0.6 to the left maximum, 0.8 to the acceleration maximum and 1.0 to
// the total. The comparison is strict, so equalling a record does not count as setting one.
void SkidPadView::UpdateMaxima()
{
    bool rose = false;
    auto raise = [&rose](double& maximum, double value) {
        if (value > maximum) {
            maximum = value;
            rose = true;
        }
    };
    if (m_LateralG >= 0.0)
        raise(m_MaxRight, m_LateralG);
    else
        raise(m_MaxLeft, -m_LateralG);
    if (m_ForwardG >= 0.0)
        raise(m_MaxAccel, m_ForwardG);
    else
        raise(m_MaxBraking, -m_ForwardG);
    raise(m_MaxTotal, std::sqrt(m_ForwardG * m_ForwardG + m_LateralG * m_LateralG));
    // A value that set a record is drawn twice, so it stands out in the
    // trail.
    if (rose) {
        // One extra entry is added however many maxima rose. The trail brush is about half opaque,
        // so a second dot on the same spot raises the coverage to roughly three quarters.
        m_TrailLateral.Add(m_LateralG);
        m_TrailForward.Add(m_ForwardG);
    }
}

void SkidPadView::Reset()
{
    // Dots already drawn exist only in this layer, so letting it go is what erases the trail; the
    // next one made starts from the background colour.
    m_TrailLayer.Release();
    m_ScaleLayer.Release();
    m_TextLayer.Release();
    m_MaxLeft = m_MaxRight = m_MaxBraking = m_MaxAccel = 0.0;
    m_LateralG = m_ForwardG = 0.0;
    m_SampleTime = 0;
    m_MaxTotal = 0.0;
    std::fill(std::begin(m_DrawnMaxima), std::end(m_DrawnMaxima), 0.0);
    // Samples still waiting belong to the time before the reset and would otherwise appear on the
    // new trail.
    m_TrailLateral.RemoveAll();
    m_TrailForward.RemoveAll();
    m_Dirty = true;
}

// The hit test, the drawing and the clip in PaintTextLayer share this rectangle, so they stay in
// step. With a 400 by 300 panel and a pen 2 wide it starts at (2, 268) and measures 100 by 30,
// ending 2 pixels above the bottom edge.
void SkidPadView::GetResetButtonRect(int width, int height, double* x, double* y, double* w, double* h) const
{
    double pen = m_ResetPen.GetWidth();
    *x = pen + m_ResetX * width;
    *y = m_ResetY * height - pen;
    *w = m_ResetWidth * width;
    *h = m_ResetHeight * height;
}

// Takes panel pixels, measured against the same width and height as the drawing; the edges
// themselves count as inside.
bool SkidPadView::IsOnResetButton(int width, int height, int x, int y) const
{
    double bx, by, bw, bh;
    GetResetButtonRect(width, height, &bx, &by, &bw, &bh);
    return x >= bx && x <= bx + bw && y >= by && y <= by + bh;
}


// Half the shorter side, less one pixel of margin: 149 for a panel of 400 by 300.
double SkidPadView::ScaleRadius(int width, int height) const
{
    return std::min(width, height) / 2.0 - 1.0;
}

// Forward is subtracted because cairo's y axis points down. On a 400 by 300 panel, 0.625 lateral
// and 1.25 forward land at (274.5, 1). Values beyond the full scale are not clamped and fall
// outside the outer ring.
PGPoint SkidPadView::ValueToPoint(int width, int height, double lateral, double forward) const
{
    double r = ScaleRadius(width, height);
    return PGPoint(width / 2.0 + lateral / m_FullScaleG * r, height / 2.0 - forward / m_FullScaleG * r);
}

// The order matters: the trail layer is opaque and covers what was there before, and the text
// layer's box frames fill the value cells, so the live numbers must come last.
void SkidPadView::Render(cairo_t* cr, int width, int height)
{
    m_Dirty = false;
    if (width <= 0 || height <= 0)
        return;
    cairo_save(cr);
    // Positions are worked out in pixels from the width and height, so a transform left by the
    // caller would shift or scale them; the restore at the end gives it back.
    cairo_identity_matrix(cr);
    DrawTrail(cr, width, height);
    DrawScale(cr, width, height);
    DrawCurrentValue(cr, width, height);
    if (!TextLayerIsCurrent(width, height))
        DrawTextLayer(cr, width, height);
    PaintTextLayer(cr, width, height);
    // The live values change with each sample, so they are drawn straight to the panel and spare
    // the text layer a redraw. The position must match that of the Lateral and Forward frame in
    // DrawTextLayer.
    DrawBoxValues(cr, width, height, m_BoxPen.GetWidth(), m_BoxPen.GetWidth(), m_LateralG, m_ForwardG);
    cairo_restore(cr);
}

// When no layer can be made the queue is left alone, so its dots are still there for a later
// render.
void SkidPadView::DrawTrail(cairo_t* cr, int width, int height)
{
    if (!PrepareTrailLayer(cairo_get_target(cr), width, height))
        return;
    DrawUndrawnDots(width, height);
    m_TrailLayer.Paint(cr);
}

// A layer that has to be made for another size starts as plain background: the dots drawn at the
// old size are not carried over, and only queued ones will appear on it.
bool SkidPadView::PrepareTrailLayer(cairo_surface_t* like, int width, int height)
{
    if (m_TrailLayer.Fits(width, height))
        return true;
    if (!m_TrailLayer.Create(like, width, height))
        return false;
    cairo_t* layer = m_TrailLayer.Begin(false);
    m_BackgroundColor.SetCairoSource(layer);
    cairo_paint(layer);
    cairo_destroy(layer);
    return true;
}

// Needs PrepareTrailLayer to have succeeded for the same size. The cost depends on the dots added
// since the last call, not on the length of the whole trail.
void SkidPadView::DrawUndrawnDots(int width, int height)
{
    cairo_t* layer = m_TrailLayer.Begin(false);
    double radius = m_DotRadius * ScaleRadius(width, height);
    for (uint32_t i = 0; i < m_TrailLateral.GetCount(); i++) {
        const PGPoint p = ValueToPoint(width, height, m_TrailLateral[i], m_TrailForward[i]);
        AddViewCircle(layer, p.x, p.y, radius);
        m_TrailBrush.Fill(layer, true);
        m_TrailPen.Stroke(layer, false);
    }
    m_TrailLateral.RemoveAll();
    m_TrailForward.RemoveAll();
    cairo_destroy(layer);
}

// Records what drawing ahead needs once no cairo context is at hand: the panel's size, and a
// one-pixel surface of its kind to model new layers on.
void SkidPadView::NotePanel(cairo_t* cr, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    m_PanelWidth = width;
    m_PanelHeight = height;
    if (!m_PanelKind) {
        cairo_surface_t* kind = cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR, 1, 1);
        // Cairo reports failure through the status of the surface it returns, and that surface
        // must still be destroyed. The member then stays null, so the next call tries again.
        if (cairo_surface_status(kind) == CAIRO_STATUS_SUCCESS)
            m_PanelKind = kind;
        else
            cairo_surface_destroy(kind);
    }
    // Samples that came before the panel was known have been waiting in the queue and can be drawn
    // now.
    if (m_TrailLateral.GetCount() >= kTrailBatch)
        DrawBatchAhead();
}

void SkidPadView::DrawBatchAhead()
{
    // The layer a render at the panel's size would draw into: the dots land
    // where, and as, that render would put them. A layer of another size
    // is made anew, as that render would make it.
    if (!m_PanelKind || !PrepareTrailLayer(m_PanelKind, m_PanelWidth, m_PanelHeight))
        return;
    DrawUndrawnDots(m_PanelWidth, m_PanelHeight);
}

void SkidPadView::DrawScaleText(cairo_t* cr, const PString& text, double x, double y, double radius)
{
    m_ScaleText.SetText(text);
    m_ScaleText.SetPosition(x, y);
    m_ScaleText.GetFont().SetSize(m_ScaleFontHeight * radius, m_ScaleFontWidth * radius);
    m_ScaleText.GetPen().SetWidth(m_ScaleOutlineWidth * radius);
    m_ScaleText.Draw(cr);
}

// The rings and labels depend on the panel's size alone, so they are drawn once for each size and
// afterwards only painted.
void SkidPadView::DrawScale(cairo_t* cr, int width, int height)
{
    if (!m_ScaleLayer.Fits(width, height)) {
        if (!m_ScaleLayer.Create(cr, width, height))
            return;
        cairo_t* layer = m_ScaleLayer.Begin(false);
        const PGPoint c(width / 2.0, height / 2.0);
        const double r0 = ScaleRadius(width, height);
        cairo_move_to(layer, c.x - r0, c.y);
        cairo_line_to(layer, c.x + r0, c.y);
        cairo_move_to(layer, c.x, c.y - r0);
        cairo_line_to(layer, c.x, c.y + r0);
        m_RingPen.Stroke(layer, false);
        const double step = m_RingStepG / m_FullScaleG * r0;
        double g = m_FullScaleG;
        // Radius and label value step down together. With a radius of 149 the step is 29.8, giving
        // rings at 149, 119.2, 89.4, 59.6 and 29.8; the small lower bound stops rounding from
        // leaving a sixth ring at the centre.
        for (double r = r0; r > 0.0001; r -= step, g -= m_RingStepG) {
            cairo_new_path(layer);
            AddViewCircle(layer, c.x, c.y, r);
            // The value comes from repeated subtraction, so it is compared with a tolerance; a
            // step that binary cannot hold exactly would miss an exact test.
            if (DoubleAlmostEqualUlps(g, 1.0, 2))
                m_OneGPen.Stroke(layer, false);
            else if (DoubleAlmostEqualUlps(g, 0.5, 2))
                m_HalfGPen.Stroke(layer, false);
            else
                m_RingPen.Stroke(layer, false);
            PGPoint label;
            // The leftmost point of each ring is turned 45 degrees about the centre, which lines
            // the labels up on one diagonal, clear of the axes.
            PGRotatePoint(&label, 45.0, PGPoint(c.x - r, c.y), c);
            DrawScaleText(layer, PString::FromFormat(u"%.2fG", g), label.x, label.y, r0);
        }
        DrawScaleText(layer, u"L", c.x - r0 + 0.07 * r0 + 5, c.y, r0);
        DrawScaleText(layer, u"R", c.x + r0 - 0.07 * r0 - 5, c.y, r0);
        DrawScaleText(layer, u"ACCEL", c.x, c.y - r0 + 0.09 * r0, r0);
        DrawScaleText(layer, u"BRAKING", c.x, c.y + r0 - 0.09 * r0, r0);
        cairo_destroy(layer);
    }
    // Only the square round the scale holds anything: a clip of whole
    // pixels spares compositing the empty rest of the panel.
    const double reach = ScaleRadius(width, height) + 4.0;
    cairo_save(cr);
    AddPixelRect(cr, width / 2.0 - reach, height / 2.0 - reach, width / 2.0 + reach, height / 2.0 + reach);
    cairo_clip(cr);
    m_ScaleLayer.Paint(cr);
    cairo_restore(cr);
}

void SkidPadView::PaintTextLayer(cairo_t* cr, int width, int height)
{
    // The boxes, the button and the square round the maximum circle hold
    // everything the layer has; the rest of it is empty.
    const double p = m_BoxPen.GetWidth() + 1.0;
    const double w = m_BoxWidth * width, h = m_BoxHeight * height;
    // These positions repeat those in DrawTextLayer. A box moved there but not here would be cut
    // off by the clip.
    const double right = width - w - m_BoxPen.GetWidth(), bottom = height - h - m_BoxPen.GetWidth();
    const double top = m_BoxPen.GetWidth();
    cairo_save(cr);
    // The rectangles may overlap. All run in the same direction, so under cairo's default winding
    // rule their union is kept and no overlap becomes a hole.
    AddPixelRect(cr, top - p, top - p, top + w + p, top + h + p);
    AddPixelRect(cr, right - p, top - p, right + w + p, top + h + p);
    AddPixelRect(cr, right - p, bottom - p, right + w + p, bottom + h + p);
    if (m_ResetButton.IsShown()) {
        double bx, by, bw, bh;
        GetResetButtonRect(width, height, &bx, &by, &bw, &bh);
        const double q = m_ResetPen.GetWidth() + 1.0;
        AddPixelRect(cr, bx - q, by - q, bx + bw + q, by + bh + q);
    }
    // Follows the maximum circle's radius: a total of 1.0 on a scale radius of 149 gives 119.2,
    // plus the pen's width and a pixel for soft edges.
    const double reach = m_MaxTotal / m_FullScaleG * ScaleRadius(width, height) + m_MaxCirclePen.GetWidth() + 1.0;
    AddPixelRect(cr, width / 2.0 - reach, height / 2.0 - reach, width / 2.0 + reach, height / 2.0 + reach);
    cairo_clip(cr);
    m_TextLayer.Paint(cr);
    cairo_restore(cr);
}

void SkidPadView::DrawCurrentValue(cairo_t* cr, int width, int height)
{
    const PGPoint c(width / 2.0, height / 2.0);
    const double r0 = ScaleRadius(width, height);
    const PGPoint p = ValueToPoint(width, height, m_LateralG, m_ForwardG);
    const double d = m_DotRadius * r0;
    // The line runs from the centre to the dot's rim, not through it, and
    // no further than twice the scale's radius: the disc of 2R less the dot,
    // worked out on the line itself (a clip to those circles would make
    // cairo mask the whole panel on every frame; across the 3-pixel line the
    // arcs are straight).
    const double length = std::hypot(p.x - c.x, p.y - c.y);
    // With a radius of 149, a value of 1.0 G lies 119.2 from the centre and the dot's radius is
    // 4.47, so the line ends at 114.73. When the centre lies within the dot this is not positive
    // and no line is drawn, which also keeps a zero length out of the division below.
    const double shown = std::min(length - d, 2.0 * r0);
    if (shown > 0.0) {
        cairo_new_path(cr);
        cairo_move_to(cr, c.x, c.y);
        cairo_line_to(cr, c.x + (p.x - c.x) * shown / length, c.y + (p.y - c.y) * shown / length);
        m_LinePen.Stroke(cr, false);
    }
    cairo_new_path(cr);
    AddViewCircle(cr, p.x, p.y, d);
    m_DotBrush.Fill(cr, true);
    m_DotPen.Stroke(cr, false);
}

// Exact comparison is enough, since the drawn values are plain copies of the maxima. The order
// here must be the one DrawTextLayer stores them in.
bool SkidPadView::TextLayerIsCurrent(int width, int height) const
{
    const double maxima[5] = {m_MaxLeft, m_MaxRight, m_MaxBraking, m_MaxAccel, m_MaxTotal};
    return m_TextLayer.Fits(width, height) && std::equal(std::begin(maxima), std::end(maxima), m_DrawnMaxima) &&
           m_DrawnHighlight == m_ResetButton.IsHighlighted();
}

void SkidPadView::DrawTextLayer(cairo_t* cr, int width, int height)
{
    bool fresh = !m_TextLayer.Fits(width, height);
    if (fresh && !m_TextLayer.Create(cr, width, height))
        return;
    // A layer being reused still holds the former circle and numbers, while one just made holds no
    // earlier drawing, hence the differing argument.
    cairo_t* layer = m_TextLayer.Begin(!fresh);
    const double r0 = ScaleRadius(width, height);
    AddViewCircle(layer, width / 2.0, height / 2.0, m_MaxTotal / m_FullScaleG * r0);
    m_MaxCirclePen.Stroke(layer, false);

    const double p = m_BoxPen.GetWidth();
    const double right = width - m_BoxWidth * width - p;
    const double bottom = height - m_BoxHeight * height - p;
    DrawBoxFrame(layer, width, height, p, p, u"Lateral:", u"Forward:");
    DrawBoxFrame(layer, width, height, right, p, u"Max Left:", u"Max Right:");
    DrawBoxFrame(layer, width, height, right, bottom, u"Max Braking:", u"Max Accel:");
    DrawBoxValues(layer, width, height, right, p, m_MaxLeft, m_MaxRight);
    DrawBoxValues(layer, width, height, right, bottom, m_MaxBraking, m_MaxAccel);
    if (m_ResetButton.IsShown())
        DrawResetButton(layer, width, height);
    cairo_destroy(layer);

    // Noted only after the drawing is done: the early return on failure leaves the old state.
    m_DrawnMaxima[0] = m_MaxLeft;
    m_DrawnMaxima[1] = m_MaxRight;
    m_DrawnMaxima[2] = m_MaxBraking;
    m_DrawnMaxima[3] = m_MaxAccel;
    m_DrawnMaxima[4] = m_MaxTotal;
    m_DrawnHighlight = m_ResetButton.IsHighlighted();
}

// Shared by the frames and the values so that numbers fall inside their cells. Across, margins of
// 5% surround a label of 51% and a value of 34%; down, they surround two rows of 42.5%. A box of
// 120 by 45 gets a label 61.2 wide, a value cell 40.8 wide and rows 19.125 high.
SkidPadView::BoxCells SkidPadView::BoxCellsAt(int width, int height, double x, double y) const
{
    BoxCells cells;
    cells.w = m_BoxWidth * width;
    cells.h = m_BoxHeight * height;
    cells.labelX = x + 0.05 * cells.w;
    cells.labelWidth = 0.85 * cells.w * 0.6;
    cells.rowHeight = 0.85 * cells.h * 0.5;
    cells.rowTop[0] = y + 0.05 * cells.h;
    cells.rowTop[1] = cells.rowTop[0] + cells.rowHeight + 0.05 * cells.h;
    cells.valueX = cells.labelX + cells.labelWidth + 0.05 * cells.w;
    cells.valueWidth = 0.85 * cells.w * 0.4;
    return cells;
}

void SkidPadView::DrawBoxFrame(cairo_t* cr, int width, int height, double x, double y, const PChar* label1,
                               const PChar* label2)
{
    const BoxCells cells = BoxCellsAt(width, height, x, y);
    // The mean of both sides serves both axes, so corners stay circular on a wide panel: 400 by
    // 300 gives 5.25.
    const double corner = (width + height) / 2.0 * m_BoxCornerRadius;
    PGAddRoundRectPath(cr, x, y, cells.w, cells.h, corner, corner, false, PGCORNER_ALL);
    m_BoxBrush.Fill(cr, true);
    m_BoxPen.Stroke(cr, false);
    const PChar* labels[2] = {label1, label2};
    for (int i = 0; i < 2; i++) {
        cairo_rectangle(cr, cells.valueX, cells.rowTop[i], cells.valueWidth, cells.rowHeight);
        m_CellBrush.Fill(cr, true);
        m_CellPen.Stroke(cr, false);
        m_LabelText.SetText(labels[i]);
        m_LabelText.SetHorzAlignment(PGTEXT_ALIGN_LEFT);
        m_LabelText.SetVertAlignment(PGTEXT_ALIGN_CENTER);
        m_LabelText.SetPosition(cells.labelX, cells.rowTop[i] + cells.rowHeight / 2.0);
        m_LabelText.GetFont().SetLayoutMethod(PGFONT_LAYOUT_FIT);
        m_LabelText.GetFont().SetSize(cells.rowHeight, cells.labelWidth);
        m_LabelText.Draw(cr);
    }
}

void SkidPadView::DrawBoxValues(cairo_t* cr, int width, int height, double x, double y, double value1,
                                double value2)
{
    const BoxCells cells = BoxCellsAt(width, height, x, y);
    const double values[2] = {value1, value2};
    for (int i = 0; i < 2; i++) {
        // The sign is always shown. A live lateral value of -0.6 reads -0.60, while the left
        // maximum, kept as a magnitude, reads +0.60.
        m_ValueText.SetText(PString::FromFormat(u"%+.2f", values[i]));
        m_ValueText.SetHorzAlignment(PGTEXT_ALIGN_RIGHT);
        m_ValueText.SetVertAlignment(PGTEXT_ALIGN_CENTER);
        // The text ends 5 pixels short of the cell's right edge, and the width it is fitted to
        // below is reduced by the same amount so it cannot run out on the left.
        m_ValueText.SetPosition(cells.valueX + cells.valueWidth - 5.0, cells.rowTop[i] + cells.rowHeight / 2.0);
        m_ValueText.GetFont().SetLayoutMethod(PGFONT_LAYOUT_FIT);
        m_ValueText.GetFont().SetSize(cells.rowHeight, cells.valueWidth - 5.0);
        m_ValueText.Draw(cr);
    }
}

void SkidPadView::DrawResetButton(cairo_t* cr, int width, int height)
{
    double x, y, w, h;
    GetResetButtonRect(width, height, &x, &y, &w, &h);
    DrawResetButtonIn(cr, x, y, w, h, (width + height) / 2.0 * m_ResetCornerRadius, 5.0);
}
