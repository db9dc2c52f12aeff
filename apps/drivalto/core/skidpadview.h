#pragma once
// The skid-pad view drawn into the dashboard panel: lateral against forward
// acceleration on a circular g-scale, with a dot and a line from the centre
// for the newest value, a trail of translucent dots for every value seen,
// a circle at the largest total acceleration and boxes with the current
// values and the maxima in each direction. The controller feeds it every
// new frame, shown or not, and draws it while it is the current view.
//
// Three layers keep what does not move between repaints: the trail (new
// dots are added to it, old ones never redrawn), the scale, and the boxes
// with the maxima (rebuilt only when a maximum or the button's light
// changes). The reset button's pointer rules are ResetButtonView's. UI thread
// only.

#include <cairo.h>

#include <cstdint>

#include "core/viewlayer.h"
#include "core/viewresetbutton.h"
#include "foundation/parray.h"
#include "pgraphics/pgbrush.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgpen.h"
#include "pgraphics/pgpoint.h"
#include "pgraphics/pgtext.h"

class LogFileBase;

class SkidPadView : public ResetButtonView {
public:
    SkidPadView();
    ~SkidPadView();
    SkidPadView(const SkidPadView&) = delete;
    SkidPadView& operator=(const SkidPadView&) = delete;

    // Takes "ACCEL_FORWARD" and "ACCEL_LATERAL" of the current frame when
    // both are there, stamped with the frame time plus the lateral value's
    // stamp.
    void UpdateFromDataLog(LogFileBase* dataLog, uint64_t frameTime);
    // A new value in g, positive to the right and forwards. A value stamped
    // like the previous one, or one that is not a finite number, is left
    // out.
    void AddSample(double lateral, double forward, uint64_t time);
    // Forgets the maxima and the trail; every layer is rebuilt.
    void Reset() override;
    bool IsDirty() const { return m_Dirty; }

    // Draws the view over the whole width x height panel.
    void Render(cairo_t* cr, int width, int height);
    // The controller passes every paint of the panel, whatever it shows:
    // the panel's size, and the kind of surface it paints, for the trail
    // layer. Values that come while the view is not shown are then drawn
    // into the trail layer a batch at a time, as its next render would
    // draw them, instead of piling up for a render that may never come.
    void NotePanel(cairo_t* cr, int width, int height);

    // Where a value in g lies on a width x height panel, in pixels.
    PGPoint ValueToPoint(int width, int height, double lateral, double forward) const;
    // The reset button's rectangle on a width x height panel, in pixels.
    void GetResetButtonRect(int width, int height, double* x, double* y, double* w, double* h) const;

    double GetLateralG() const { return m_LateralG; }
    double GetForwardG() const { return m_ForwardG; }
    uint64_t GetSampleTime() const { return m_SampleTime; }
    double GetMaxLeft() const { return m_MaxLeft; }
    double GetMaxRight() const { return m_MaxRight; }
    double GetMaxBraking() const { return m_MaxBraking; }
    double GetMaxAccel() const { return m_MaxAccel; }
    double GetMaxTotal() const { return m_MaxTotal; }
    // Trail dots not yet drawn into the trail layer (a value that raised a
    // maximum counts twice).
    uint32_t GetUndrawnSampleCount() const { return m_TrailLateral.GetCount(); }
    const ViewLayer& GetTrailLayer() const { return m_TrailLayer; }
    const ViewLayer& GetScaleLayer() const { return m_ScaleLayer; }
    const ViewLayer& GetTextLayer() const { return m_TextLayer; }

private:
    void UpdateMaxima();
    double ScaleRadius(int width, int height) const;
    void DrawTrail(cairo_t* cr, int width, int height);
    // The trail layer at width x height, made similar to like (and filled
    // with the background) when it is missing or of another size; false
    // when it could not be made.
    bool PrepareTrailLayer(cairo_surface_t* like, int width, int height);
    // Draws the dots not yet drawn into the trail layer and forgets them.
    void DrawUndrawnDots(int width, int height);
    // Draws a full batch of undrawn dots into the trail layer at the panel's
    // size, once a paint has shown what kind of surface to make.
    void DrawBatchAhead();
    void DrawScale(cairo_t* cr, int width, int height);
    void DrawScaleText(cairo_t* cr, const PString& text, double x, double y, double radius);
    void DrawCurrentValue(cairo_t* cr, int width, int height);
    bool TextLayerIsCurrent(int width, int height) const;
    void DrawTextLayer(cairo_t* cr, int width, int height);
    void PaintTextLayer(cairo_t* cr, int width, int height);
    // A value box's cells: label column, value column, two rows.
    struct BoxCells {
        double w, h;
        double labelX, labelWidth;
        double valueX, valueWidth;
        double rowTop[2];
        double rowHeight;
    };
    BoxCells BoxCellsAt(int width, int height, double x, double y) const;
    // The value box rule: the frame with its two labels and value cells;
    // then the two values.
    void DrawBoxFrame(cairo_t* cr, int width, int height, double x, double y, const PChar* label1,
                      const PChar* label2);
    void DrawBoxValues(cairo_t* cr, int width, int height, double x, double y, double value1, double value2);
    void DrawResetButton(cairo_t* cr, int width, int height);
    bool IsOnResetButton(int width, int height, int x, int y) const override;

    // Style, set by the constructor.
    PGColor m_BackgroundColor;
    double m_FullScaleG;
    double m_RingStepG;
    PGPen m_RingPen;
    PGPen m_HalfGPen;
    PGPen m_OneGPen;
    PGText m_ScaleText;
    double m_ScaleFontHeight;
    double m_ScaleFontWidth;
    double m_ScaleOutlineWidth;
    double m_DotRadius;
    PGPen m_LinePen;
    PGPen m_DotPen;
    PGBrush m_DotBrush;
    PGPen m_TrailPen;
    PGBrush m_TrailBrush;
    PGPen m_MaxCirclePen;
    double m_BoxCornerRadius;
    double m_BoxWidth;
    double m_BoxHeight;
    PGPen m_BoxPen;
    PGBrush m_BoxBrush;
    PGPen m_CellPen;
    PGBrush m_CellBrush;
    PGText m_LabelText;
    PGText m_ValueText;

    // State.
    double m_MaxLeft = 0.0;
    double m_MaxRight = 0.0;
    double m_MaxBraking = 0.0;
    double m_MaxAccel = 0.0;
    double m_LateralG = 0.0;
    double m_ForwardG = 0.0;
    uint64_t m_SampleTime = 0;
    double m_MaxTotal = 0.0;
    ViewLayer m_TrailLayer{CAIRO_CONTENT_COLOR};
    ViewLayer m_ScaleLayer{CAIRO_CONTENT_COLOR_ALPHA};
    ViewLayer m_TextLayer{CAIRO_CONTENT_COLOR_ALPHA};
    // The maxima (left, right, braking, accel, total) and the light the
    // text layer shows.
    double m_DrawnMaxima[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    bool m_DrawnHighlight = false;
    PArrayFloat64 m_TrailLateral;
    PArrayFloat64 m_TrailForward;
    // The panel as its last paint found it: its size, and a one-pixel
    // surface of its target's kind.
    int m_PanelWidth = 0;
    int m_PanelHeight = 0;
    cairo_surface_t* m_PanelKind = nullptr;
};
