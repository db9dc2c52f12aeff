#pragma once
// The race-track view drawn into the dashboard panel: the vehicle's GPS
// positions from the data log drawn as a track over a static map fetched
// from a map service, each stretch coloured by the longitudinal
// acceleration (red braking, yellow coasting, green accelerating); the
// current position with its accuracy and heading, a small acceleration
// ball, the map's size, the driven distance and the speed. The controller
// feeds it every new frame, shown or not, resets it for each new log run and
// from the on-screen menu, and draws it while it is the current view.
//
// Drawing happens in a percent space of 100 x 100 units stretched over the
// panel; the marker and the acceleration ball keep their round shape in
// pixels. The track is drawn into a layer kept between repaints: each paint
// adds only the fixes that arrived since the one before, and the layer is
// drawn again in full only when the panel's size changes or the map window
// moves. The map client is polled from the paint, never waited for. UI
// thread only. The reset button's pointer rules are ResetButtonView's.

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "comm/pmapsapi.h"
#include "core/trackpainter.h"
#include "core/viewlayer.h"
#include "core/viewresetbutton.h"
#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"
#include "pgraphics/pgbrush.h"
#include "pgraphics/pgcolor.h"
#include "pgraphics/pgpen.h"
#include "pgraphics/pgpoint.h"
#include "pgraphics/pgtext.h"

class LogFileBase;

// One GPS sample; the values say "absent" as below.
struct GpsFix {
    bool valid = false;  // carries a horizontal accuracy of 0 or more
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    double horizontalAccuracy = -1.0;  // metres
    double verticalAccuracy = -1.0;
    double course = -1.0;  // degrees clockwise from north, 0 to 360
    double speed = -1.0;   // metres per second
    uint64_t time = 0;     // ms: the frame time plus the latitude's stamp
    bool accelValid = false;
    double lateralG = 0.0;
    double forwardG = 0.0;
    uint64_t accelTime = 0;  // ms: the frame time plus the lateral value's stamp
};

// Units of RaceTrackView::GreatCircleDistance.
enum : int {
    RACETRACK_UNIT_NAUTICAL_MILES = 0,
    RACETRACK_UNIT_MILES = 1,
    RACETRACK_UNIT_KILOMETRES = 2,
};

class RaceTrackView : public ResetButtonView {
public:
    // Milliseconds; the view reads a monotonic clock for its stopwatches, UTC
    // for the age of the last fix and local time for the pulsing dots.
    typedef uint64_t (*Clock)();

    RaceTrackView();
    ~RaceTrackView();
    RaceTrackView(const RaceTrackView&) = delete;
    RaceTrackView& operator=(const RaceTrackView&) = delete;

    // For tests: the three clocks (restarts the stopwatches on the first).
    void SetClocks(Clock monotonicMs, Clock utcMs, Clock localMs);
    // The map service ("http://host[:port]") and its access key, handed to
    // the map client now and at every Reset. Empty sends nothing. The key
    // travels only in the map requests.
    void SetMapService(const PString& url, const PString& apiKey);

    // A new track: nothing followed, the map forgotten, repaint.
    void Reset() override;
    bool IsTracking() const { return m_Tracking; }
    // Distances in kilometres (else miles); the controller sets it before
    // every draw from the unit settings.
    void SetMetricUnits(bool metric) { m_MetricUnits = metric; }
    bool GetMetricUnits() const { return m_MetricUnits; }

    // Takes the GPS position, accuracy, course, speed and the accelerations
    // of the data log's current frame; frameTime plus each value's stamp
    // times them.
    void UpdateFromDataLog(LogFileBase* dataLog, uint64_t frameTime);
    // Adds a fix to the track; a valid one becomes the current position. A
    // latitude or longitude out of range or not a number drops it.
    void AddFix(const GpsFix& fix);
    // Whether the panel needs a repaint: a change, the waiting message's
    // dots, or a map request in progress.
    bool IsDirty();
    // No valid fix yet, or none for 5 s.
    bool IsStale();

    // Draws the view over the whole width x height panel.
    void Render(cairo_t* cr, int width, int height);

    // Fits the map window around the track (with first: around this fix
    // alone) when the track left it, or always with force, and asks for its
    // map. keepLayer keeps the drawn track (the caller redraws nothing).
    void UpdateMapWindow(const GpsFix& fix, bool first, bool force, bool keepLayer);
    // Shrinks the requested map to what the service serves, keeping its
    // shape.
    void LimitMapImageSize();
    // A fix's place on the map in the percent space.
    PGPoint ProjectToPercent(const GpsFix& fix) const;

    // Geodesy in degrees.
    static double GreatCircleDistance(double lat1, double lon1, double lat2, double lon2, int unit);
    // Degrees clockwise from north, 0 to 360; -1 for two equal points.
    static double InitialBearing(double lat1, double lon1, double lat2, double lon2);
    static void MetresToDegrees(double lat, double lon, double metres, double* lonDegrees, double* latDegrees);

    // State, for the controller's tests and the benchmark.
    const GpsFix& GetCurrentFix() const { return m_CurrentFix; }
    const GpsFix& GetPreviousFix() const { return m_PreviousFix; }
    double GetDistanceKm() const { return m_DistanceKm; }
    double GetLateralG() const { return m_LateralG; }
    double GetForwardG() const { return m_ForwardG; }
    size_t GetTrackCount() const { return m_Tracks.size(); }
    size_t GetTrackLength() const { return m_Tracks.empty() ? 0 : m_Tracks.back().size(); }
    size_t GetPendingFixCount() const { return m_PendingFixes.size(); }
    void GetMapBounds(double* latMin, double* latMax, double* lonMin, double* lonMax) const;
    void GetMapSize(int* width, int* height) const;
    PMapsApi& GetMapClient() { return m_MapClient; }
    const ViewLayer& GetTrackLayer() const { return m_TrackLayer; }
    // The texts as drawn at the last paint: the info line and the distance.
    const PString& GetInfoText() const { return m_InfoLine; }
    const PString& GetDistanceLine() const { return m_DistanceLine; }
    // The waiting message as drawn at the last paint (empty when none).
    const PString& GetWaitingText() const { return m_WaitingLine; }

private:
    struct Bounds {
        double latMax, latMin, lonMax, lonMin;
    };
    bool TrackOutsideMap() const;
    void FitMap();
    void RequestMap(bool keepLayer);
    bool MapWindowIsUsable() const;
    void ClearTracks();

    void DrawMapAndTrack(cairo_t* cr, int width, int height);
    // The segments of a run of fixes, from its start (a run's first fix
    // begins it; fixes too close to show are skipped) or continuing from the
    // last drawn fix.
    void AddTrackSegments(int width, int height, const std::vector<GpsFix>& fixes, bool fromStart,
                          std::vector<TrackSegment>* segments);
    PGColor AccelColor(double forwardG) const;
    double TrackLineWidth() const;
    void DrawBusyDot(cairo_t* cr, int width, int height);
    void DrawMarker(cairo_t* cr, int width, int height);
    void DrawAccelerationBall(cairo_t* cr, int width, int height);
    void DrawInfoTexts(cairo_t* cr);
    void DrawResetButton(cairo_t* cr);
    void DrawWaitingMessage(cairo_t* cr);
    void GetResetButtonRect(double* x, double* y, double* w, double* h) const;
    bool IsOnResetButton(int width, int height, int x, int y) const override;

    // Style, set by the constructor.
    PGColor m_BackgroundColor;
    PGText m_MessageText;
    bool m_ShowHeading;
    PGPen m_MarkerPen;
    PGBrush m_MarkerBrush;
    double m_MarkerPercent;
    PGPen m_AccuracyPen;
    PGBrush m_AccuracyBrush;
    PGBrush m_NorthBrush;
    PGText m_InfoText;
    double m_InfoLineSpacing;
    PGText m_NorthText;
    bool m_MetricUnits;
    bool m_ShowDistance;
    bool m_ShowSpeed;
    PGText m_DistanceText;
    bool m_ShowGBall;
    double m_GBallX;
    double m_GBallY;
    double m_GBallSize;
    double m_GDotRadius;
    PGPen m_GBallPen;
    PGPen m_GLinePen;
    PGBrush m_GDotBrush;
    PGColor m_BrakeColor;
    PGColor m_CoastColor;
    PGColor m_AccelColor;
    double m_BrakeFullScale;
    double m_AccelFullScale;
    double m_TrackWidthMetres;
    double m_MinTrackWidth;
    double m_MinSegmentPixels;
    double m_CourseAccuracyLimit;

    // State.
    Bounds m_Map = {0, 0, 0, 0};
    Bounds m_Track = {0, 0, 0, 0};
    double m_MapCenterLat = 0.0;
    double m_MapCenterLon = 0.0;
    bool m_MapRefreshNeeded = true;
    Clock m_MonotonicClock;
    Clock m_UtcClock;
    Clock m_LocalClock;
    PStopwatch m_MapRequestWatch;
    PMapsApi m_MapClient;
    PString m_MapServiceUrl;
    PString m_MapApiKey;
    bool m_Tracking = false;
    PStopwatch m_WaitWatch;
    GpsFix m_PreviousFix;
    GpsFix m_CurrentFix;
    GpsFix m_LastDrawnFix;
    double m_DistanceKm = 0.0;
    double m_LateralG = 0.0;
    double m_ForwardG = 0.0;
    uint64_t m_LastFixClock = 0;
    // Frame time plus the longitude's stamp of the last position taken from
    // a frame, valid or not.
    uint64_t m_LastTakenFixTime = 0;
    // One track per reset, each holding every fix since; and the fixes not
    // yet drawn into the track layer.
    std::vector<std::vector<GpsFix>> m_Tracks;
    std::vector<GpsFix> m_PendingFixes;
    ViewLayer m_TrackLayer{CAIRO_CONTENT_COLOR_ALPHA};
    int m_LayerWidth = 0;
    int m_LayerHeight = 0;
    int m_MapWidth = 0;
    int m_MapHeight = 0;
    int m_PreviousRequestState = PMAPSAPI_STATUS_NOTHING_REQUESTED;
    PString m_InfoLine;
    PString m_DistanceLine;
    PString m_WaitingLine;
};
