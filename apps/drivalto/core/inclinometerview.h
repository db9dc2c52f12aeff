#pragma once
// The inclinometer view drawn into the dashboard panel: the vehicle's roll
// and pitch, read as the logged parameters "ROTATION_ROLL" and
// "ROTATION_PITCH". Mode 0 is an attitude display (a bezel and a roll scale
// around a horizon disc that turns with the roll, a pitch ladder and a
// pitch marker); mode 1 shows two dials side by side in which a picture of
// the vehicle turns by the angle. The controller feeds it each new frame
// while it is shown and switches the mode from the on-screen menu.
//
// What does not move is drawn once into layers (in mode 0 also the horizon
// disc with its ladder, which a repaint only turns); a repaint draws the
// layers, the values and the few moving strokes. UI thread only.

#include <cairo.h>

#include <cstdint>

#include "core/viewlayer.h"
#include "foundation/pstring.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgimage.h"
#include "pgraphics/pgpen.h"
#include "pgraphics/pgpoint.h"
#include "pgraphics/pgtext.h"

class LogFileBase;

class InclinometerView {
public:
    InclinometerView();
    ~InclinometerView();
    InclinometerView(const InclinometerView&) = delete;
    InclinometerView& operator=(const InclinometerView&) = delete;

    // Takes "ROTATION_ROLL" and "ROTATION_PITCH" of the current frame when
    // both are there; the frame time is not needed.
    void UpdateFromDataLog(LogFileBase* dataLog, uint64_t frameTime);
    // Degrees, positive clockwise on the screen. A change marks the view
    // for a repaint; values that are not finite numbers are left out.
    void SetAttitude(double roll, double pitch);
    double GetRoll() const { return m_Roll; }
    double GetPitch() const { return m_Pitch; }

    // 0 the attitude display, 1 the two dials. A change drops the layers.
    int32_t GetMode() const { return m_Mode; }
    void SetMode(int32_t mode);
    bool IsDirty() const { return m_Dirty; }

    // The view has no controls of its own.
    bool OnPointerUp(int width, int height, int x, int y);
    bool OnPointerMove(int width, int height, int x, int y);

    // Draws the current mode over the whole width x height panel.
    void Render(cairo_t* cr, int width, int height);

    // The angle as shown: whole degrees, "-0" shown as "0", and the degree
    // sign.
    static PString FormatAngle(double degrees);
    // Mode 1's dial radius and the two dial centres on a width x height
    // panel.
    static double DialLayout(int width, int height, PGPoint* first, PGPoint* second);
    // Mode 0: the pixels per degree of the pitch ladder and the marker's
    // offset above the centre for a pitch (its travel ends at 40 degrees).
    double PitchMarkerOffset(int width, int height, double pitch) const;

    const ViewLayer& GetStaticLayer() const { return m_StaticLayer; }
    const ViewLayer& GetMotionLayer() const { return m_MotionLayer; }
    const PGImage& GetRollImage() const { return m_RollImage; }
    const PGImage& GetPitchImage() const { return m_PitchImage; }

private:
    // The tick rule: marks of value v around the centre at radius r on the
    // upper and/or lower half, with their label.
    void DrawScaleMarks(cairo_t* cr, int width, int height, double r, const PGPoint& c, double v,
                        const PGColor& color, bool major, const PChar* label, bool upper, bool lower);
    PGPen TickPen(int width, int height, const PGColor& color, bool major) const;
    void DrawText(cairo_t* cr, PGText& text, const PString& value, double x, double y, int horz, int vert,
                  double size);

    void RenderAttitude(cairo_t* cr, int width, int height);
    void DrawAttitudeStatic(int width, int height);
    void DrawAttitudeMotion(int width, int height);
    void RenderDials(cairo_t* cr, int width, int height);
    void DrawDialsStatic(int width, int height);
    void DrawDial(cairo_t* cr, int width, int height, const PGPoint& c, double r, double value,
                  PGImage& image);
    void ReleaseLayers();

    int32_t m_Mode = 0;
    // Style, set by the constructor.
    PGColor m_BackgroundColor;
    double m_BezelPercent;
    double m_RingPercent;
    PGPen m_HorizonPen;
    double m_HorizonPenPercent;
    PGColor m_RingUpperColor;
    PGColor m_RingLowerColor;
    double m_RingInsetPercent;
    PGColor m_SkyColor;
    PGColor m_GroundColor;
    PGPen m_MastPen;
    double m_MarkerPercent;
    PGText m_ScaleText;
    double m_ScaleLabelPercent;
    double m_LadderLabelPercent;
    PGColor m_MajorTickColor;
    PGColor m_GreenTickColor;
    PGColor m_RedTickColor;
    PGColor m_DarkTickColor;
    PGColor m_GroundRungColor;
    PGColor m_MinorTickColor;
    double m_MajorTickWidthPercent;
    double m_MinorTickWidthPercent;
    double m_TickRingPercent;
    double m_MajorTickLengthPercent;
    double m_MinorTickLengthPercent;
    PGColor m_PitchMarkerColor;
    double m_DialInsetPercent;
    PGText m_CaptionText;
    double m_CaptionPercent;
    PGText m_ValueText;
    double m_ValuePercent;
    PGImage m_RollImage;
    PGImage m_PitchImage;
    // State.
    double m_Roll = 0.0;
    double m_Pitch = 0.0;
    ViewLayer m_StaticLayer{CAIRO_CONTENT_COLOR};
    ViewLayer m_MotionLayer{CAIRO_CONTENT_COLOR_ALPHA};
    bool m_Dirty = true;
};
