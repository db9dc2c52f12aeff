/*
 * Takes GPS positions, speed and acceleration from a data log, builds a track from them and draws
 * it over a map picture fetched from a map service. UpdateFromDataLog turns the current frame into
 * a fix; AddFix stores it, derives missing speed and course, and has the map window refitted when
 * the track leaves it. Render adds new fixes to a cached track layer, while a change of window or
 * panel size has the whole track drawn again. The map request advances inside Render, so IsDirty
 * must go on asking for frames while one is loading.
 */
#include "core/racetrackview.h"

#include <algorithm>
#include <cmath>

#include "core/trackpainter.h"
#include "core/viewstyle.h"
#include "foundation/ptime.h"
#include "logfile/logfilebase.h"
#include "pgraphics/pggeometry.h"

namespace {

// The geodesy's own factor from degrees to radians (a little off pi / 180);
// distances and bearings are reckoned with it.
constexpr double kRadiansPerDegree = 0.017453292520882225;
// Speeds are kept in metres per second, accuracies in metres and the distance in kilometres; the
// factors below convert values on the way in and for display.
constexpr double kDegreesPerRadian = 57.29577951;
constexpr double kKmhToMetresPerSecond = 0.277777778;
constexpr double kMetresToFeet = 3.2808399;
constexpr double kKmToMiles = 0.621371192;
constexpr double kMetresPerSecondToKmh = 3.6;
constexpr double kMetresPerSecondToMph = 2.2369362912;
constexpr double kLatitudeDegreesPerMetre = 0.000008982708286548395;

// The data is stale when the last valid fix is older than this.
constexpr uint64_t kStaleMs = 5000;
// The waiting message's dots move on this often.
constexpr uint32_t kWaitingStepMs = 500;
// A failed or outdated map request is tried again after this long.
constexpr uint32_t kMapRetryMs = 2000;
// A request still running after this long is given up (the client has no
// time-out of its own): a silent server would keep the busy dot and the
// repaints going for ever.
constexpr uint32_t kMapGiveUpMs = 30000;
// Each step of the map client may spend this long.
constexpr uint32_t kMapStepBudgetMs = 5;
// The heading dart shows from this speed on.
constexpr double kHeadingMinSpeed = 2.0;

// The corner texts: layout by character size, bold, right-aligned and
// centred vertically.
PGText MakeInfoText(double height, int horz)
{
    PGText text = ViewText(PGColor(0, 0, 255, 255), true);
    text.GetFont().SetLayoutMethod(PGFONT_LAYOUT_PLAIN);
    text.GetFont().SetSize(height, 0.0);
    text.SetHorzAlignment(horz);
    text.SetVertAlignment(PGTEXT_ALIGN_CENTER);
    return text;
}

bool PositionIsUsable(double latitude, double longitude)
{
    return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90.0 && latitude <= 90.0 &&
           longitude >= -180.0 && longitude <= 180.0;
}

// The value of a data id in the current frame, when it is a finite number.
bool ReadValue(LogFileBase* dataLog, const PChar* dataId, double* value)
{
    // On failure the caller's variable keeps what it held, so a field of a fix that the frame
    // lacks stays at its initial value.
    PidValueRecord record;
    if (!dataLog->GetCurrentFrameValueByDataId(dataId, record) || !std::isfinite(record.MetricValue))
        return false;
    *value = record.MetricValue;
    return true;
}

}  // namespace

// Sets the default look. Positions and sizes are mostly percentages of the panel, so the view
// scales with it; the acceleration ball's dot radius and line widths are pixels, because that part
// is drawn without the percent scaling.
RaceTrackView::RaceTrackView()
    : m_BackgroundColor(0, 0, 0, 255),
      m_MessageText(ViewText(PGColor(0, 0, 255, 255), false)),
      m_ShowHeading(true),
      m_MarkerPen(ViewPen(0.25, PGColor(255, 255, 255, 255))),
      m_MarkerBrush(ViewBrush(PGColor(64, 64, 255, 192))),
      m_MarkerPercent(2.0),
      m_AccuracyPen(ViewPen(0.1, PGColor(255, 255, 255, 255))),
      m_AccuracyBrush(ViewBrush(PGColor(0, 0, 255, 64))),
      m_NorthBrush(ViewBrush(PGColor(0, 0, 255, 255))),
      m_InfoText(MakeInfoText(3.0, PGTEXT_ALIGN_RIGHT)),
      m_InfoLineSpacing(2.0),
      m_NorthText(MakeInfoText(5.0, PGTEXT_ALIGN_CENTER)),
      m_MetricUnits(true),
      m_ShowDistance(true),
      m_ShowSpeed(true),
      m_DistanceText(MakeInfoText(3.0, PGTEXT_ALIGN_RIGHT)),
      m_ShowGBall(true),
      m_GBallX(25.0),
      m_GBallY(97.0),
      m_GBallSize(10.0),
      m_GDotRadius(4.0),
      m_GBallPen(ViewPen(1.0, PGColor(255, 255, 255, 255))),
      m_GLinePen(ViewPen(3.0, PGColor(255, 0, 0, 255))),
      m_GDotBrush(ViewBrush(PGColor(255, 0, 0, 255))),
      m_BrakeColor(255, 0, 0, 255),
      m_CoastColor(255, 255, 0, 255),
      m_AccelColor(0, 255, 0, 255),
      m_BrakeFullScale(0.75),
      m_AccelFullScale(0.5),
      m_TrackWidthMetres(2.5),
      m_MinTrackWidth(1.0),
      m_MinSegmentPixels(6.0),
      m_CourseAccuracyLimit(50.0),
      m_MonotonicClock(PTimeGetMonotonicMs),
      m_UtcClock(PTimeGetUtcMs),
      m_LocalClock(PTimeGetLocalMs),
      m_MapRequestWatch(PTimeGetMonotonicMs),
      m_WaitWatch(PTimeGetMonotonicMs)
{
    m_MessageText.GetFont().SetLayoutMethod(PGFONT_LAYOUT_FIT);
    // The reset button, in the percent space.
    m_ResetCornerRadius = 1.5;
    m_ResetX = 0.0;
    m_ResetY = 90.0;
    m_ResetWidth = 20.0;
    m_ResetHeight = 10.0;
    m_ResetPen = ViewPen(0.5, PGColor(128, 128, 128, 255));
    m_ResetBrush = ViewBrush(PGColor(255, 255, 255, 192));
    m_ResetPressedBrush = ViewBrush(PGColor(0, 0, 255, 192));
    m_ResetText = ViewText(PGColor(0, 0, 0, 255), true);
    m_ResetPressedText = ViewText(PGColor(255, 255, 255, 255), true);
    m_AccuracyPen.SetDashes(ViewLengths(1.0), ViewLengths(0.5));
    Reset();
}

RaceTrackView::~RaceTrackView()
{
    Reset();
}

void RaceTrackView::SetClocks(Clock monotonicMs, Clock utcMs, Clock localMs)
{
    m_MonotonicClock = monotonicMs;
    m_UtcClock = utcMs;
    m_LocalClock = localMs;
    // The stopwatches are made anew to run on the new clock. The wait watch is started again
    // because IsDirty reads its elapsed time.
    m_MapRequestWatch = PStopwatch(monotonicMs);
    m_WaitWatch = PStopwatch(monotonicMs);
    m_WaitWatch.Start();
}

void RaceTrackView::SetMapService(const PString& url, const PString& apiKey)
{
    // Kept besides being passed on, since Reset hands both to the client again.
    m_MapServiceUrl = url;
    m_MapApiKey = apiKey;
    m_MapClient.SetServiceUrl(url);
    m_MapClient.SetApiKey(apiKey);
}

void RaceTrackView::ClearTracks()
{
    m_Tracks.clear();
    m_Tracks.shrink_to_fit();
    m_PendingFixes.clear();
    m_PendingFixes.shrink_to_fit();
}

void RaceTrackView::Reset()
{
    // An empty window makes MapWindowIsUsable false, so nothing is projected until a fix has been
    // fitted.
    m_Map = Bounds{0, 0, 0, 0};
    m_Track = Bounds{0, 0, 0, 0};
    m_MapCenterLat = m_MapCenterLon = 0.0;
    m_MapRefreshNeeded = true;
    m_MapClient.SetServiceUrl(m_MapServiceUrl);
    m_MapClient.SetApiKey(m_MapApiKey);
    // FitMap only zooms out from the client's level, so a new track needs the level set back near
    // kMinZoom here.
    m_MapClient.SetZoom(IncrementIfNegative(PMapsApi::kMinZoom));
    m_MapClient.SetCenter(0.0, 0.0);
    m_MapClient.SetSize(0, 0);
    m_MapClient.SetMapType(2);
    m_MapClient.SetTimeBudget(kMapStepBudgetMs);
    m_Tracking = false;
    m_WaitWatch.Start();
    m_PreviousFix = m_CurrentFix = m_LastDrawnFix = GpsFix();
    m_LastTakenFixTime = 0;
    m_DistanceKm = 0.0;
    m_LateralG = m_ForwardG = 0.0;
    m_LastFixClock = 0;
    ClearTracks();
    m_TrackLayer.Release();
    // Zero sizes mark the layer as outdated: the next DrawMapAndTrack sees a mismatch and draws in
    // full.
    m_LayerWidth = m_LayerHeight = m_MapWidth = m_MapHeight = 0;
    m_Dirty = true;
    m_PreviousRequestState = PMAPSAPI_STATUS_NOTHING_REQUESTED;
}

// ---- fixes ----

void RaceTrackView::UpdateFromDataLog(LogFileBase* dataLog, uint64_t frameTime)
{
    if (!dataLog)
        return;
    bool accelerations = false;
    double lateral = 0.0, forward = 0.0;
    uint64_t accelTime = 0;
    PidValueRecord record;
    if (dataLog->GetCurrentFrameValueByDataId(u"ACCEL_LATERAL", record)) {
        accelTime = frameTime + record.TimeStamp;
        lateral = record.MetricValue;
        accelerations = ReadValue(dataLog, u"ACCEL_FORWARD", &forward) && std::isfinite(lateral);
    }

    // A position is new when it is later than the current one and than the
    // last one taken: a fix without accuracy never becomes current, and one
    // whose longitude is stamped after its latitude would otherwise pass
    // again with every frame that still carries it.
    PidValueRecord latitude, longitude;
    const bool position = dataLog->GetCurrentFrameValueByDataId(u"GPS_LATITUDE", latitude) &&
                          dataLog->GetCurrentFrameValueByDataId(u"GPS_LONGITUDE", longitude);
    const uint64_t positionTime = frameTime + longitude.TimeStamp;
    // A frame starting at 1000 with latitude stamped 10 and longitude 20 gives a fix time of 1010
    // and a position time of 1020. Read again, 1020 is later than 1010 but not later than the last
    // time taken, so the fix is not added twice. Until tracking begins these tests are skipped, as
    // there is no fix to compare with.
    if (position && (!m_Tracking || (positionTime > m_CurrentFix.time && positionTime > m_LastTakenFixTime))) {
        GpsFix fix;
        fix.latitude = latitude.MetricValue;
        fix.time = frameTime + latitude.TimeStamp;
        fix.longitude = longitude.MetricValue;
        ReadValue(dataLog, u"GPS_ALTITUDE", &fix.altitude);
        ReadValue(dataLog, u"GPS_HORZ_ACCURACY", &fix.horizontalAccuracy);
        ReadValue(dataLog, u"GPS_VERT_ACCURACY", &fix.verticalAccuracy);
        ReadValue(dataLog, u"GPS_COURSE", &fix.course);
        PidValueRecord speed;
        // Two sources are tried in turn, both converted from km/h: 90 becomes 25 m/s. If neither
        // gives a number the speed stays at its initial value, and AddFix derives one when that is
        // negative.
        if (dataLog->GetCurrentFrameValue(u"SAE.VSS", speed) && std::isfinite(speed.MetricValue))
            fix.speed = speed.MetricValue * kKmhToMetresPerSecond;
        else if (ReadValue(dataLog, u"SPEED_VEHICLE", &fix.speed))
            fix.speed *= kKmhToMetresPerSecond;
        // A negative accuracy stands for unknown; AddFix lets such a fix join a running track but
        // not start one.
        fix.valid = fix.horizontalAccuracy >= 0.0;
        if (accelerations) {
            fix.accelValid = true;
            fix.lateralG = lateral;
            fix.forwardG = forward;
            fix.accelTime = accelTime;
        }
        AddFix(fix);
        if (m_Tracking)
            m_LastTakenFixTime = positionTime;
    }
    // When AddFix has just taken over the same values they are equal and nothing is done; without
    // a new fix, this is where they reach the ball.
    if (accelerations && (lateral != m_LateralG || forward != m_ForwardG)) {
        m_LateralG = lateral;
        m_ForwardG = forward;
        // The acceleration ball follows between fixes too.
        if (m_Tracking)
            m_Dirty = true;
    }
}

void RaceTrackView::AddFix(const GpsFix& fix)
{
    // A position that is no place on earth has no place on the map (and
    // would never let the map window fit).
    if (!PositionIsUsable(fix.latitude, fix.longitude))
        return;
    // A full redraw is due while the layer is missing or its size was
    // forgotten: it draws every track, so the pending list is not kept.
    const bool keepPending = m_TrackLayer.Exists() && m_LayerWidth > 0 && m_LayerHeight > 0;
    bool first = false;
    if (m_Tracking) {
        // A fix without accuracy goes into the stored track too, but only valid ones move previous
        // and current on, so the distance runs between fixes of known accuracy.
        m_Tracks.back().push_back(fix);
        if (fix.valid) {
            m_PreviousFix = m_CurrentFix;
            m_CurrentFix = fix;
        }
    } else if (fix.valid) {
        m_Tracks.emplace_back(1, fix);
        // With previous and current the same, the code below adds a distance of 0 and finds no
        // elapsed time, so no speed or course is made up for the first fix.
        m_PreviousFix = m_CurrentFix = m_LastDrawnFix = fix;
        m_Tracking = true;
        first = true;
    } else {
        return;
    }
    if (keepPending)
        m_PendingFixes.push_back(fix);
    m_Dirty = true;

    // Only a fix that became the current position moves the window and
    // adds to the distance; an invalid one would count the last stretch
    // again.
    if (fix.valid) {
        UpdateMapWindow(m_CurrentFix, first, false, false);
        if (m_PreviousFix.valid) {
            // A reference, so that a derived speed and course are kept in m_CurrentFix, where the
            // next fix finds them as the previous ones; the copy in the track stays as received.
            GpsFix& current = m_CurrentFix;
            const GpsFix& previous = m_PreviousFix;
            const double d = GreatCircleDistance(previous.latitude, previous.longitude, current.latitude,
                                                 current.longitude, RACETRACK_UNIT_KILOMETRES);
            m_DistanceKm += d;
            if (current.speed < 0.0) {
                // The times are unsigned; the signed cast turns a step back in time into a
                // negative value instead of a huge one, and the previous speed is then kept.
                const double dt = static_cast<double>(static_cast<int64_t>(current.time - previous.time)) / 1000.0;
                if (dt <= 0.0) {
                    current.speed = previous.speed;
                } else {
                    // d is in kilometres, v in metres per second. The longer the gap, the more the
                    // new speed counts: 0.02 km in 1 s gives v = 20 and w = 0.5, so after 10 m/s
                    // the result is 15. From 2 s on w is 1 and the old speed drops out.
                    const double v = d / dt * 1000.0;
                    const double w = dt >= 2.0 ? 1.0 : dt / 2.0;
                    // Without a speed before, the measured one stands alone.
                    current.speed = previous.speed < 0.0 ? v : (1.0 - w) * previous.speed + w * v;
                }
            }
            // A bearing between two inaccurate positions would mostly show their error, so one is
            // derived only when the accuracy is better than the limit, 50 m by default.
            if (current.course < 0.0 && current.horizontalAccuracy < m_CourseAccuracyLimit) {
                double b = InitialBearing(previous.latitude, previous.longitude, current.latitude,
                                          current.longitude);
                if (b >= 0.0 && previous.course >= 0.0 && current.speed >= 0.0) {
                    // A quarter of the old course, three quarters of the new
                    // bearing, the short way round: 350 then 10 gives 5.
                    const double turn = std::fmod(b - previous.course + 540.0, 360.0) - 180.0;
                    // From 10 to 350 it works as well: 880 modulo 360 less 180 is a turn of -20,
                    // and 10 - 15 + 360 gives 355. The added 540 and 360 keep the dividend
                    // positive, as the result of fmod takes its sign.
                    b = std::fmod(previous.course + 0.75 * turn + 360.0, 360.0);
                }
                // Two fixes at the same place give no bearing; the last course is then kept.
                current.course = b >= 0.0 ? b : previous.course;
            }
        }
        // The time of arrival is noted, not the fix's own time, so IsStale also works for a log
        // whose times lie in the past.
        m_LastFixClock = m_UtcClock();
    }
    if (fix.accelValid) {
        m_LateralG = fix.lateralG;
        m_ForwardG = fix.forwardG;
    }
}

bool RaceTrackView::IsStale()
{
    // With a last fix taken at 10000 the data is still fresh at 15000 and stale from 15001 on;
    // before tracking starts it counts as stale in any case.
    return !m_Tracking || m_UtcClock() > m_LastFixClock + kStaleMs;
}

bool RaceTrackView::IsDirty()
{
    if (m_Dirty)
        return true;
    if (IsStale() && m_WaitWatch.GetElapsedMs() >= kWaitingStepMs)
        return true;
    // The extra true after loading has ended brings one more frame, which can show the map or drop
    // the busy dot. The early returns above leave the remembered state alone, so the end of a
    // request is not missed.
    const int previous = m_PreviousRequestState;
    m_PreviousRequestState = m_MapClient.GetStatus();
    return m_PreviousRequestState == PMAPSAPI_STATUS_LOADING || previous == PMAPSAPI_STATUS_LOADING;
}

// ---- geodesy ----

double RaceTrackView::GreatCircleDistance(double lat1, double lon1, double lat2, double lon2, int unit)
{
    // The central angle by the haversine form: in exact numbers the same as
    // acos(cos(dLon) cos(lat1) cos(lat2) + sin(lat1) sin(lat2)), but that
    // cosine rounds to a little under 1 for one point twice, which gave
    // about 10 cm per fix to a car standing still.
    const double a1 = lat1 * kRadiansPerDegree, a2 = lat2 * kRadiansPerDegree;
    const double halfLat = std::sin((a2 - a1) / 2.0);
    const double halfLon = std::sin((lon2 - lon1) * kRadiansPerDegree / 2.0);
    // Rounding may carry h just past 0 or 1, where sqrt or asin would give NaN; hence the clamp.
    const double h = std::clamp(halfLat * halfLat + std::cos(a1) * std::cos(a2) * halfLon * halfLon, 0.0, 1.0);
    // The radius picks the unit of the result, and a unit other than the two named gives statute
    // miles. One degree of longitude on the equator comes to 6378.4 x 0.0174533, about 111.3 km.
    const double radius = unit == RACETRACK_UNIT_NAUTICAL_MILES ? 3437.74677
                          : unit == RACETRACK_UNIT_KILOMETRES   ? 6378.4
                                                                : 3963.0;
    return 2.0 * std::asin(std::sqrt(h)) * radius;
}

double RaceTrackView::InitialBearing(double lat1, double lon1, double lat2, double lon2)
{
    const double a1 = lat1 * kRadiansPerDegree, a2 = lat2 * kRadiansPerDegree;
    const double dLon = (lon2 - lon1) * kRadiansPerDegree;
    // y is the eastward and x the northward part, so atan2(y, x) counts clockwise from north. Due
    // west gives -90, which becomes 270. Two equal points have no direction and give -1, which
    // AddFix reads as no bearing.
    const double y = std::cos(a2) * std::sin(dLon);
    const double x = std::sin(a2) * std::cos(a1) - std::cos(a2) * std::cos(dLon) * std::sin(a1);
    if (x == 0.0 && y == 0.0)
        return -1.0;
    return std::fmod(std::atan2(y, x) * kDegreesPerRadian + 360.0, 360.0);
}

void RaceTrackView::MetresToDegrees(double lat, double lon, double metres, double* lonDegrees, double* latDegrees)
{
    *lonDegrees = metres / (1000.0 * GreatCircleDistance(lat, lon, lat, lon + 1.0, RACETRACK_UNIT_KILOMETRES));
    *latDegrees = metres * kLatitudeDegreesPerMetre;
}

// ---- the map window ----

bool RaceTrackView::TrackOutsideMap() const
{
    return m_Track.latMax > m_Map.latMax || m_Track.latMin < m_Map.latMin || m_Track.lonMax > m_Map.lonMax ||
           m_Track.lonMin < m_Map.lonMin;
}

// Takes a fix into the track's bounds and, if the track has left the map or force is set, fits a
// new window and requests its picture. While the map has no size, m_MapRefreshNeeded stays set, so
// the fit is made up for once DrawMapAndTrack has set one.
void RaceTrackView::UpdateMapWindow(const GpsFix& fix, bool first, bool force, bool keepLayer)
{
    if (first) {
        m_Track = Bounds{fix.latitude, fix.latitude, fix.longitude, fix.longitude};
        m_MapRefreshNeeded = true;
    } else {
        m_Track.latMax = std::max(m_Track.latMax, fix.latitude);
        m_Track.latMin = std::min(m_Track.latMin, fix.latitude);
        m_Track.lonMax = std::max(m_Track.lonMax, fix.longitude);
        m_Track.lonMin = std::min(m_Track.lonMin, fix.longitude);
        if (TrackOutsideMap())
            m_MapRefreshNeeded = true;
    }
    // A map of no pixels fits nothing (the fit would never end).
    if (!(m_MapRefreshNeeded || force) || m_MapWidth <= 0 || m_MapHeight <= 0)
        return;
    const double centerLat = m_MapCenterLat, centerLon = m_MapCenterLon;
    const int zoom = m_MapClient.GetZoom();
    FitMap();
    // A request for the map already shown (a retry: same centre and zoom)
    // keeps the drawn track: it would only be drawn again the same.
    const bool moved =
        m_MapCenterLat != centerLat || m_MapCenterLon != centerLon || m_MapClient.GetZoom() != zoom;
    RequestMap(keepLayer || !moved);
    m_MapRefreshNeeded = false;
}

// Starts with the zoom in use and raises it pass by pass until the window holds the track, ending
// at level 0 whether it does or not. Higher levels show more of the earth, and the map does not
// zoom in again before Reset.
void RaceTrackView::FitMap()
{
    int zoom = m_MapClient.GetZoom();
    const double middleLat = (m_Track.latMax + m_Track.latMin) / 2.0;
    const double middleLon = (m_Track.lonMax + m_Track.lonMin) / 2.0;
    for (int pass = 0;; pass++) {
        if (pass > 0) {
            // Level 0 shows the whole earth: the service goes no further.
            if (zoom >= 0)
                break;
            const double p = PMapsApi::GetPixelsPerDegreeLongitude(zoom);
            const double q = PMapsApi::GetPixelsPerDegreeLatitude(middleLat, zoom);
            // The centre is cut to a grid, so the track can stick out although its extent would
            // fit; TrackOutsideMap covers that case.
            if (m_MapHeight / q < m_Track.latMax - m_Track.latMin ||
                m_MapWidth / p < m_Track.lonMax - m_Track.lonMin || TrackOutsideMap())
                zoom = IncrementIfNegative(zoom);
        }
        // Cutting the centre to thousandths of a degree (47.12345 becomes 47.123) means that a
        // tiny shift of the track's middle often leaves it unchanged.
        m_MapCenterLat = std::trunc(middleLat / 0.001) * 0.001;
        m_MapCenterLon = std::trunc(middleLon / 0.001) * 0.001;
        // Half the picture's extent in degrees: 640 pixels at 100 pixels per degree cover 6.4
        // degrees, 3.2 to either side.
        const double halfLat = m_MapHeight / PMapsApi::GetPixelsPerDegreeLatitude(middleLat, zoom) / 2.0;
        const double halfLon = m_MapWidth / PMapsApi::GetPixelsPerDegreeLongitude(zoom) / 2.0;
        m_Map = Bounds{m_MapCenterLat + halfLat, m_MapCenterLat - halfLat, m_MapCenterLon + halfLon,
                       m_MapCenterLon - halfLon};
        if (!TrackOutsideMap())
            break;
    }
    m_MapClient.SetZoom(zoom);
}

void RaceTrackView::RequestMap(bool keepLayer)
{
    m_MapClient.SetCenter(m_MapCenterLat, m_MapCenterLon);
    m_MapClient.SetSize(static_cast<uint32_t>(m_MapWidth), static_cast<uint32_t>(m_MapHeight));
    m_MapClient.StartRequest();
    m_MapRequestWatch.Start();
    // Zeroing the sizes makes the next DrawMapAndTrack redraw the track for the new window and
    // take the map size afresh. It comes after SetSize, which still needs the old values.
    if (!keepLayer)
        m_LayerWidth = m_LayerHeight = m_MapWidth = m_MapHeight = 0;
}

void RaceTrackView::LimitMapImageSize()
{
    // In whole numbers: a width of 1920 becomes 640, not 639.
    const int64_t maxWidth = PMapsApi::GetMaxWidth(), maxHeight = PMapsApi::GetMaxHeight();
    // The height is worked out before the width is overwritten, to keep the panel's proportions:
    // with a limit of 640 a map of 1920 x 1080 becomes 640 x 360. The height is then checked on
    // the reduced size.
    if (m_MapWidth > maxWidth) {
        m_MapHeight = static_cast<int>(m_MapHeight * maxWidth / m_MapWidth);
        m_MapWidth = static_cast<int>(maxWidth);
        m_MapRefreshNeeded = true;
    }
    if (m_MapHeight > maxHeight) {
        m_MapWidth = static_cast<int>(m_MapWidth * maxHeight / m_MapHeight);
        m_MapHeight = static_cast<int>(maxHeight);
        m_MapRefreshNeeded = true;
    }
}

// Linear between the window's edges, with y turned over because the panel counts downwards: in a
// window from 47 to 48 degrees a latitude of 47.75 lands at y = 25. Callers check
// MapWindowIsUsable first, as an empty window would mean a division by zero.
PGPoint RaceTrackView::ProjectToPercent(const GpsFix& fix) const
{
    return PGPoint((fix.longitude - m_Map.lonMin) / (m_Map.lonMax - m_Map.lonMin) * 100.0,
                   (1.0 - (fix.latitude - m_Map.latMin) / (m_Map.latMax - m_Map.latMin)) * 100.0);
}

bool RaceTrackView::MapWindowIsUsable() const
{
    const double lonExtent = m_Map.lonMax - m_Map.lonMin, latExtent = m_Map.latMax - m_Map.latMin;
    return lonExtent > 0.0 && latExtent > 0.0 && std::isfinite(lonExtent) && std::isfinite(latExtent);
}

void RaceTrackView::GetMapBounds(double* latMin, double* latMax, double* lonMin, double* lonMax) const
{
    *latMin = m_Map.latMin;
    *latMax = m_Map.latMax;
    *lonMin = m_Map.lonMin;
    *lonMax = m_Map.lonMax;
}

void RaceTrackView::GetMapSize(int* width, int* height) const
{
    *width = m_MapWidth;
    *height = m_MapHeight;
}

// ---- the reset button ----

void RaceTrackView::GetResetButtonRect(double* x, double* y, double* w, double* h) const
{
    // The button is moved inwards by the pen's width so that its outline is not cut off at the
    // panel's left and lower edges. With a width of 0.5 the default button reaches from 0.5 to
    // 20.5 across and from 89.5 to 99.5 down.
    const double pen = m_ResetPen.GetWidth();
    *x = m_ResetX + pen;
    *y = m_ResetY - pen;
    *w = m_ResetWidth;
    *h = m_ResetHeight;
}

bool RaceTrackView::IsOnResetButton(int width, int height, int x, int y) const
{
    if (width <= 0 || height <= 0)
        return false;
    double bx, by, bw, bh;
    GetResetButtonRect(&bx, &by, &bw, &bh);
    // Pixels become percent, the space the button is laid out in: x = 80 on an 800 pixel panel is
    // 10. The edges count as hits, and whether the button is shown is not asked here.
    const double px = x * 100.0 / width, py = y * 100.0 / height;
    return px >= bx && px <= bx + bw && py >= by && py <= by + bh;
}


// ---- drawing ----

void RaceTrackView::Render(cairo_t* cr, int width, int height)
{
    if (width <= 0 || height <= 0) {
        // Nothing can be drawn, but the flag is cleared all the same, or IsDirty would go on
        // reporting this change for a panel without area.
        m_Dirty = false;
        return;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_scale(cr, width / 100.0, height / 100.0);
    if (m_Tracking) {
        // The order is the stacking: map and track first, then marker, ball, texts and button over
        // them.
        DrawMapAndTrack(cr, width, height);
        DrawMarker(cr, width, height);
        if (m_ShowGBall)
            DrawAccelerationBall(cr, width, height);
        DrawInfoTexts(cr);
        if (m_ResetButton.IsShown())
            DrawResetButton(cr);
    } else {
        m_BackgroundColor.SetCairoSource(cr);
        cairo_paint(cr);
    }
    if (IsStale())
        DrawWaitingMessage(cr);
    else
        m_WaitingLine.Clear();
    cairo_restore(cr);
    m_Dirty = false;
}

PGColor RaceTrackView::AccelColor(double forwardG) const
{
    // 0.5 is coasting, lower values are braking and higher ones accelerating: 0.1 g forward gives
    // 0.5 + 0.1 / 0.5 = 0.7, 0.15 g of braking 0.5 - 0.15 / 0.75 = 0.3.
    const double t = forwardG >= 0.0 ? 0.5 + forwardG / m_AccelFullScale : 0.5 - (-forwardG) / m_BrakeFullScale;
    return PGColorGradient3(t, m_BrakeColor, m_CoastColor, m_AccelColor);
}

double RaceTrackView::TrackLineWidth() const
{
    const double diagonalKm =
        GreatCircleDistance(m_Map.latMax, m_Map.lonMax, m_Map.latMin, m_Map.lonMin, RACETRACK_UNIT_KILOMETRES);
    // The track's real width as a percentage of the window's diagonal: 2.5 m on 0.1 km is 2.5, on
    // 1 km 0.25, which is raised to the default minimum of 1. A diagonal of 0 gives infinity and
    // so the minimum too.
    const double width = m_TrackWidthMetres / 1000.0 / diagonalKm * 100.0;
    return std::isfinite(width) ? std::max(width, m_MinTrackWidth) : m_MinTrackWidth;
}

// Works in two ways. With fromStart it goes through a whole track and thins it; without, it
// carries on from m_LastDrawnFix through the pending fixes, leaves none out and moves
// m_LastDrawnFix along.
void RaceTrackView::AddTrackSegments(int width, int height, const std::vector<GpsFix>& fixes, bool fromStart,
                                     std::vector<TrackSegment>* segments)
{
    bool havePrevious = !fromStart;
    PGPoint previous;
    double previousAccel = 0.0;
    if (!fromStart) {
        previous = ProjectToPercent(m_LastDrawnFix);
        previousAccel = m_LastDrawnFix.forwardG;
    }
    bool firstSegment = fromStart;
    for (const GpsFix& fix : fixes) {
        const PGPoint p = ProjectToPercent(fix);
        if (!havePrevious) {
            previous = p;
            previousAccel = fix.forwardG;
            havePrevious = true;
        } else if (fromStart && std::fabs(p.x - previous.x) * width / 100.0 < m_MinSegmentPixels &&
                   std::fabs(p.y - previous.y) * height / 100.0 < m_MinSegmentPixels) {
            // Too close to the last point drawn to show: skipped.
        } else {
            // The gap is taken from the last point kept, not from the last fix, so slow movement
            // adds up until it passes the pixel limit.
            segments->push_back(
                TrackSegment{previous, p, AccelColor(previousAccel), AccelColor(fix.forwardG), firstSegment});
            firstSegment = false;
            previous = p;
            previousAccel = fix.forwardG;
        }
        if (!fromStart)
            m_LastDrawnFix = fix;
    }
}

void RaceTrackView::DrawMapAndTrack(cairo_t* cr, int width, int height)
{
    bool full = false;
    // Also true after RequestMap has zeroed the layer size, not just when the panel changes.
    if (!m_TrackLayer.Fits(width, height) || m_LayerWidth != width || m_LayerHeight != height) {
        if (!m_TrackLayer.Create(cr, width, height))
            m_TrackLayer.Release();
        m_LayerWidth = width;
        m_LayerHeight = height;
        m_MapWidth = width;
        m_MapHeight = height;
        LimitMapImageSize();
        // keepLayer must be true: otherwise RequestMap could zero the sizes just set, and the next
        // frame would start all over again.
        UpdateMapWindow(m_CurrentFix, false, true, true);
        full = true;
    }
    if (m_TrackLayer.Exists() && MapWindowIsUsable()) {
        cairo_t* layer = m_TrackLayer.Begin(false);
        cairo_scale(layer, width / 100.0, height / 100.0);
        std::vector<TrackSegment> segments;
        if (full) {
            for (const std::vector<GpsFix>& track : m_Tracks)
                AddTrackSegments(width, height, track, true, &segments);
            m_LastDrawnFix = m_CurrentFix;
            DrawWholeTrack(layer, width, height, TrackLineWidth(), segments);
        } else {
            // The usual frame: the cached layer gets just the new stretches, so the cost does not
            // grow with the length of the track.
            AddTrackSegments(width, height, m_PendingFixes, false, &segments);
            TrackPainter painter(layer, TrackLineWidth());
            for (const TrackSegment& segment : segments)
                painter.Segment(segment);
        }
        cairo_destroy(layer);
    }

    int status = m_MapClient.GetStatus();
    if (status == PMAPSAPI_STATUS_LOADING) {
        // Loading advances by a step per frame, within the time budget set in Reset. A request
        // given up can be tried again below in the same frame, as its watch is long past
        // kMapRetryMs.
        status = m_MapClient.Poll();
        if (status == PMAPSAPI_STATUS_LOADING && m_MapRequestWatch.GetElapsedMs() > kMapGiveUpMs) {
            m_MapClient.Cancel();
            status = m_MapClient.GetStatus();
        }
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    // A picture made for another size does not belong to the present window and is not shown; the
    // background stands in until a matching one is there.
    if (status == PMAPSAPI_STATUS_READY && m_MapClient.GetWidth() == static_cast<uint32_t>(m_MapWidth) &&
        m_MapClient.GetHeight() == static_cast<uint32_t>(m_MapHeight)) {
        PGImage& map = m_MapClient.GetImage();
        map.Resize(width, height, 0);
        map.Draw(cr, 0, 0, width, height, 255);
    } else {
        m_BackgroundColor.SetCairoSource(cr);
        cairo_paint(cr);
        // Forcing a refit starts the request again. The watch spaces the tries by kMapRetryMs, so
        // a failing service is not called with every frame.
        if (status != PMAPSAPI_STATUS_LOADING &&
            (!m_MapRequestWatch.IsRunning() || m_MapRequestWatch.GetElapsedMs() > kMapRetryMs))
            UpdateMapWindow(m_CurrentFix, false, true, false);
    }
    m_TrackLayer.Paint(cr);
    // Asked again, as the retry above may have begun a request.
    if (m_MapClient.GetStatus() == PMAPSAPI_STATUS_LOADING)
        DrawBusyDot(cr, width, height);
    cairo_restore(cr);
    m_PendingFixes.clear();
}

void RaceTrackView::DrawBusyDot(cairo_t* cr, int width, int height)
{
    // Pulses between white and blue once a second.
    const uint32_t t = static_cast<uint32_t>(m_LocalClock());
    // u climbs from 0 to nearly 255 in each half second, and v follows it falling first, then
    // rising: white at 0 ms, blue at 500, white again at 1000.
    const double u = (t % 500) * 0.002 * 255.0;
    const double v = (t / 500) % 2 == 1 ? u : 255.0 - u;
    AddViewCircle(cr, 0.98 * width, 0.02 * height, (width / 100.0 + height / 100.0) / 2.0);
    cairo_set_source_rgb(cr, v / 255.0, v / 255.0, 1.0);
    cairo_fill(cr);
}

void RaceTrackView::DrawMarker(cairo_t* cr, int width, int height)
{
    if (!MapWindowIsUsable())
        return;
    // The shapes are laid out in pixels, so they stay round on a stretched
    // panel; filled and stroked in the percent space, whose mean scale
    // gives the pens their width.
    const PGPoint percent = ProjectToPercent(m_CurrentFix);
    const double px = percent.x * width / 100.0, py = percent.y * height / 100.0;
    if (m_CurrentFix.horizontalAccuracy >= 0.0) {
        double dLon, dLat;
        MetresToDegrees(m_CurrentFix.latitude, m_CurrentFix.longitude, m_CurrentFix.horizontalAccuracy, &dLon, &dLat);
        const double radius = PGUserToDeviceScale(
            cr, (dLon / (m_Map.lonMax - m_Map.lonMin) + dLat / (m_Map.latMax - m_Map.latMin)) / 2.0 * 100.0);
        if (std::isfinite(radius)) {
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_new_path(cr);
            AddViewCircle(cr, px, py, radius);
            // cairo_restore brings the percent scaling back but leaves the path as it is, so the
            // fill and stroke below draw the round shape laid out in pixels.
            cairo_restore(cr);
            m_AccuracyBrush.Fill(cr, true);
            m_AccuracyPen.Stroke(cr, false);
        }
    }
    const double r = PGUserToDeviceScale(cr, m_MarkerPercent);
    const double course = m_CurrentFix.course;
    // Without a known course, or below 2 m/s (7.2 km/h), a plain disc is drawn, since a direction
    // worked out from such slow movement means little.
    if (!m_ShowHeading || course < 0.0 || m_CurrentFix.speed < kHeadingMinSpeed) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        AddViewCircle(cr, px, py, r);
        cairo_restore(cr);
        m_MarkerBrush.Fill(cr, true);
        m_MarkerPen.Stroke(cr, false);
        return;
    }
    // A dart pointing along the course, its back rounded, and a dotted ring
    // open behind it.
    PGPoint left, right;
    // The dart is laid out pointing up, its tip at half the radius and its rear corners on the
    // circle, 45 degrees to either side of straight down. cairo_rotate then turns it clockwise, so
    // a course of 90 points right, to the east.
    PGRotatePoint(&left, 45.0, PGPoint(0.0, r), PGPoint(0.0, 0.0));
    PGRotatePoint(&right, -45.0, PGPoint(0.0, r), PGPoint(0.0, 0.0));
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, px, py);
    cairo_rotate(cr, course * PG_RADIANS_PER_DEGREE);
    cairo_new_path(cr);
    cairo_move_to(cr, left.x, left.y);
    cairo_line_to(cr, 0.0, -0.5 * r);
    cairo_line_to(cr, right.x, right.y);
    cairo_arc(cr, 0.0, 0.0, r, 45.0 * PG_RADIANS_PER_DEGREE, 135.0 * PG_RADIANS_PER_DEGREE);
    cairo_close_path(cr);
    cairo_restore(cr);
    m_MarkerBrush.Fill(cr, true);
    m_MarkerPen.Stroke(cr, false);

    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, px, py);
    cairo_rotate(cr, course * PG_RADIANS_PER_DEGREE);
    cairo_new_path(cr);
    // 395 is 35 degrees past a full turn, so the ring covers 250 degrees and leaves 110 free,
    // centred on the dart's back.
    cairo_arc(cr, 0.0, 0.0, r, 145.0 * PG_RADIANS_PER_DEGREE, 395.0 * PG_RADIANS_PER_DEGREE);
    cairo_restore(cr);
    // A copy, so the dashes do not stay on the marker's own pen.
    PGPen dotted = m_MarkerPen;
    dotted.SetDashes(ViewLengths(0.1), ViewLengths(0.5));
    dotted.SetCap(1);
    dotted.Stroke(cr, false);
}

void RaceTrackView::DrawAccelerationBall(cairo_t* cr, int width, int height)
{
    const double unitX = width / 100.0, unitY = height / 100.0;
    // The smaller scale keeps the ball round: on 800 x 400 with size 10, r = min(80, 40) = 40.
    // m_GBallX is its left and m_GBallY its lower edge, so 25 and 97 put the centre at 240.5,
    // 348.5.
    const double r = std::floor(std::min(m_GBallSize * unitX, m_GBallSize * unitY));
    // Whole pixels plus a half, so the one-pixel lines fall on pixels.
    const double cx = std::floor(m_GBallX * unitX + r) + 0.5, cy = std::floor(m_GBallY * unitY - r) + 0.5;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, cx, cy - r);
    cairo_line_to(cr, cx, cy + r);
    cairo_move_to(cr, cx - r, cy);
    cairo_line_to(cr, cx + r, cy);
    AddViewCircle(cr, cx, cy, r);
    AddViewCircle(cr, cx, cy, r / 2.0);
    m_GBallPen.Stroke(cr, false);
    // 1 g reaches the outer ring and 0.5 g the inner one; forward acceleration goes up, so it is
    // subtracted. Stronger values run past the ring, as nothing limits them here.
    const double dx = cx + r * m_LateralG, dy = cy - r * m_ForwardG;
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, dx, dy);
    m_GLinePen.Stroke(cr, false);
    AddViewCircle(cr, dx, dy, m_GDotRadius);
    m_GDotBrush.Fill(cr, false);
    cairo_restore(cr);
}

void RaceTrackView::DrawInfoTexts(cairo_t* cr)
{
    const int unit = m_MetricUnits ? RACETRACK_UNIT_KILOMETRES : RACETRACK_UNIT_MILES;
    // The width is measured along the southern edge and the height along the western one; on a
    // large window the northern edge can differ in length.
    const double mapWidth = GreatCircleDistance(m_Map.latMin, m_Map.lonMin, m_Map.latMin, m_Map.lonMax, unit);
    const double mapHeight = GreatCircleDistance(m_Map.latMin, m_Map.lonMin, m_Map.latMax, m_Map.lonMin, unit);
    PString accuracy;
    if (m_CurrentFix.horizontalAccuracy >= 0.0)
        accuracy = m_MetricUnits
                       ? PString::FromFormat(u"Accuracy: %.0f m", m_CurrentFix.horizontalAccuracy)
                       : PString::FromFormat(u"Accuracy: %.0f ft", m_CurrentFix.horizontalAccuracy * kMetresToFeet);
    m_InfoLine = PString::FromFormat(m_MetricUnits ? u"Size: %.1f x %.1f km" : u"Size: %.1f x %.1f mi", mapWidth,
                                     mapHeight);
    m_InfoLine += u" ";
    m_InfoLine += accuracy;
    m_InfoText.SetText(m_InfoLine);
    m_InfoText.SetPosition(96.0, 94.0 + m_InfoLineSpacing / 2.0);
    m_InfoText.Draw(cr);

    m_DistanceLine.Clear();
    if (m_ShowDistance) {
        m_DistanceLine = m_MetricUnits ? PString::FromFormat(u"Distance: %.2f km", m_DistanceKm)
                                       : PString::FromFormat(u"Distance: %.2f mi", m_DistanceKm * kKmToMiles);
        // The speed shares the line of the distance, so it is hidden with it.
        if (m_ShowSpeed && m_CurrentFix.speed >= 0.0)
            m_DistanceLine += m_MetricUnits
                                  ? PString::FromFormat(u" Speed: %.0f kmh", m_CurrentFix.speed * kMetresPerSecondToKmh)
                                  : PString::FromFormat(u" Speed: %.0f mph", m_CurrentFix.speed * kMetresPerSecondToMph);
        m_DistanceText.SetText(m_DistanceLine);
        m_DistanceText.SetPosition(96.0, 94.0 - m_InfoLineSpacing);
        m_DistanceText.Draw(cr);
    }

    // The map is always north up.
    m_NorthText.SetText(u"N");
    m_NorthText.SetPosition(94.5, 5.0);
    m_NorthText.Draw(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, 93.0, 12.0);
    PGAddSvgArcPath(cr, 2.5, 2.5, 0.0, false, true, 97.0, 12.0);
    cairo_line_to(cr, 95.0, 8.0);
    cairo_close_path(cr);
    m_NorthBrush.Fill(cr, false);
}

void RaceTrackView::DrawResetButton(cairo_t* cr)
{
    double x, y, w, h;
    GetResetButtonRect(&x, &y, &w, &h);
    DrawResetButtonIn(cr, x, y, w, h, m_ResetCornerRadius, 1.0);
}

void RaceTrackView::DrawWaitingMessage(cairo_t* cr)
{
    static const PChar kMessage[] = u"Waiting for track data";
    const double boxWidth = 80.0, boxHeight = 8.0;
    // Left alignment keeps the words in place while the dots are added at the end; the start
    // position set below does the centring.
    m_MessageText.SetHorzAlignment(PGTEXT_ALIGN_LEFT);
    m_MessageText.SetVertAlignment(PGTEXT_ALIGN_CENTER);
    m_MessageText.GetFont().SetSize(boxHeight, boxWidth);
    m_MessageText.SetText(kMessage);
    double naturalWidth = 0.0, naturalHeight = 0.0;
    m_MessageText.GetExtents(cr, &naturalWidth, &naturalHeight);
    // The message fitted into its box, centred on the panel.
    double fit = 1.0, shown = 0.0;
    if (naturalWidth > 0.0 && naturalHeight > 0.0) {
        // The tighter side decides: 160 x 10 in the box of 80 x 8 gives min(0.5, 0.8) = 0.5, so
        // the text is 80 wide and starts at 10.
        fit = std::min(boxWidth / naturalWidth, boxHeight / naturalHeight);
        shown = naturalWidth * fit;
    }
    m_MessageText.SetPosition(50.0 - shown / 2.0, 50.0);

    // Four states of 500 ms make a cycle of two seconds: no dot, then one, two and three.
    const uint32_t t = static_cast<uint32_t>(m_LocalClock() % 2000);
    m_WaitingLine = kMessage;
    m_WaitingLine += t >= 1500 ? u"..." : t >= 1000 ? u".." : t >= 500 ? u"." : u"";
    m_MessageText.SetText(m_WaitingLine);
    // The box grows by the dots' share, so the message keeps its size as
    // they come and go.
    double dottedWidth = naturalWidth, dottedHeight = naturalHeight;
    m_MessageText.GetExtents(cr, &dottedWidth, &dottedHeight);
    // If the dots widen the text from 100 to 105, the box becomes 80 x 105 / 100 = 84, which
    // leaves the scale as before.
    if (naturalWidth > 0.0)
        m_MessageText.GetFont().SetSize(boxHeight, boxWidth * dottedWidth / naturalWidth);
    m_MessageText.Draw(cr);
    // Restarted with each drawing, so IsDirty asks for the next frame kWaitingStepMs later.
    m_WaitWatch.Start();
}
