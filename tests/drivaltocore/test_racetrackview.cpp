// The race-track view: fixes from frames, distance, speed and course, the
// geodesy, the map window and its requests to a map server on the loopback
// (answers, failures, retries, silence), the drawing in the stretched
// percent space, the repaint policy, the waiting message, the reset button,
// and screenshots of a lap over a served map.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/applog.h"
#include "core/appcontroller.h"
#include "core/racetrackview.h"
#include "core/runlooptasks.h"
#include "core/trackpainter.h"
#include "drivaltocore/racetrackfixtures.h"
#include "foundation/prunloop.h"
#include "foundation/ptime.h"
#include "pgraphics/canvas.h"
#include "pgraphics/pggeometry.h"
#include "sim/httpresponder.h"
#include "viewtesthelpers.h"

namespace {

// The clocks the view reads, moved by hand.
uint64_t g_Monotonic = 0;
uint64_t g_Utc = 0;
uint64_t g_Local = 0;
uint64_t Monotonic()
{
    return g_Monotonic;
}
uint64_t Utc()
{
    return g_Utc;
}
uint64_t Local()
{
    return g_Local;
}

std::string U8(const PString& text)
{
    return WideToUtf8String(text.GetText()).GetText();
}

PString Wide(const std::string& text)
{
    return Utf8ToWideString(text.c_str());
}

constexpr double kKmPerDegree = 6378.4 * 0.017453292520882225;

// A valid fix d metres north and e metres east of the circuit's centre.
GpsFix FixAt(double north, double east, uint64_t time, double speed = -1.0, double course = -1.0,
             double accuracy = 3.0)
{
    GpsFix fix;
    fix.valid = accuracy >= 0;
    fix.latitude = racetrack::LatitudeOf(racetrack::Point{east, north});
    fix.longitude = racetrack::LongitudeOf(racetrack::Point{east, north});
    fix.horizontalAccuracy = accuracy;
    fix.time = time;
    fix.speed = speed;
    fix.course = course;
    return fix;
}

class RaceTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Monotonic = 1000000;
        g_Utc = 1700000000000ull;
        g_Local = 1700000000000ull;
        m_View.SetClocks(Monotonic, Utc, Local);
    }

    // Draws until the map request is no longer running (or 5 s of real
    // time passed); returns the map client's status.
    int DrawUntilAnswered(pgtest::Canvas& canvas, int width, int height)
    {
        const uint64_t end = PTimeGetMonotonicMs() + 5000;
        m_View.Render(canvas.cr(), width, height);
        while (m_View.GetMapClient().GetStatus() == PMAPSAPI_STATUS_LOADING && PTimeGetMonotonicMs() < end)
            m_View.Render(canvas.cr(), width, height);
        return m_View.GetMapClient().GetStatus();
    }

    void UseServer(const std::string& key = "Key-0123456789")
    {
        m_View.SetMapService(Wide(m_Server.Url("/")), Wide(key));
    }

    HttpResponder m_Server;
    RaceTrackView m_View;
};

TEST_F(RaceTrackTest, FixesFromFrames)
{
    struct Value {
        const PChar* dataId;
        double value;
        uint32_t stamp;
        const PChar* uniqueId;
    };
    struct Case {
        const char* name;
        bool tracking;  // a fix taken before (at frame 1000 + 0)
        std::vector<Value> values;
        bool added;     // the track grew
        bool current;   // it became the current position
        double speed;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"nothing", false, {}, false, false, -1},
        {"latitude only", false, {{u"GPS_LATITUDE", 47, 5, nullptr}}, false, false, -1},
        {"no accuracy before tracking", false, {{u"GPS_LATITUDE", 47, 5, nullptr}, {u"GPS_LONGITUDE", 8, 5, nullptr}},
         false, false, -1},
        {"first valid fix", false,
         {{u"GPS_LATITUDE", 47, 5, nullptr}, {u"GPS_LONGITUDE", 8, 5, nullptr}, {u"GPS_HORZ_ACCURACY", 4, 5, nullptr}},
         true, true, -1},
        {"no accuracy while tracking", true, {{u"GPS_LATITUDE", 47, 5, nullptr}, {u"GPS_LONGITUDE", 8, 5, nullptr}},
         true, false, -1},
        {"not later than the current fix", true,
         {{u"GPS_LATITUDE", 47, 0, nullptr}, {u"GPS_LONGITUDE", 8, 0, nullptr}, {u"GPS_HORZ_ACCURACY", 4, 0, nullptr}},
         false, false, -1},
        {"latitude beyond the pole", false,
         {{u"GPS_LATITUDE", 91, 5, nullptr}, {u"GPS_LONGITUDE", 8, 5, nullptr}, {u"GPS_HORZ_ACCURACY", 4, 5, nullptr}},
         false, false, -1},
        {"longitude not a number", false,
         {{u"GPS_LATITUDE", 47, 5, nullptr}, {u"GPS_LONGITUDE", nan, 5, nullptr}, {u"GPS_HORZ_ACCURACY", 4, 5, nullptr}},
         false, false, -1},
        {"accuracy not a number", false,
         {{u"GPS_LATITUDE", 47, 5, nullptr}, {u"GPS_LONGITUDE", 8, 5, nullptr}, {u"GPS_HORZ_ACCURACY", nan, 5, nullptr}},
         false, false, -1},
        {"speed of the vehicle speed sensor", false,
         {{u"GPS_LATITUDE", 47, 5, nullptr}, {u"GPS_LONGITUDE", 8, 5, nullptr}, {u"GPS_HORZ_ACCURACY", 4, 5, nullptr},
          {u"VSS", 90, 5, u"SAE.VSS"}, {u"SPEED_VEHICLE", 36, 5, u"X.SPEED"}},
         true, true, 25.000000020000001},
        {"speed by data id", false,
         {{u"GPS_LATITUDE", 47, 5, nullptr}, {u"GPS_LONGITUDE", 8, 5, nullptr}, {u"GPS_HORZ_ACCURACY", 4, 5, nullptr},
          {u"speed_vehicle", 36, 5, u"X.SPEED"}},
         true, true, 10.000000008},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceTrackView view;
        if (c.tracking) {
            GpsFix first = FixAt(0, 0, 1000);
            view.AddFix(first);
        }
        FrameLog frame;
        for (const Value& v : c.values)
            frame.Set(v.dataId, v.value, v.stamp, v.uniqueId);
        size_t before = view.GetTrackLength();
        uint64_t currentBefore = view.GetCurrentFix().time;
        view.UpdateFromDataLog(&frame.log, 1000);
        EXPECT_EQ(view.GetTrackLength() - before, c.added ? 1u : 0u);
        EXPECT_EQ(view.GetCurrentFix().time != currentBefore, c.current);
        EXPECT_EQ(view.IsTracking(), c.tracking || c.current);
        if (c.current) {
            EXPECT_EQ(view.GetCurrentFix().time, 1005u);
            EXPECT_EQ(view.GetCurrentFix().latitude, 47.0);
            EXPECT_DOUBLE_EQ(view.GetCurrentFix().speed, c.speed);
        }
    }
}

TEST_F(RaceTrackTest, AFixIsTakenOnceHoweverManyFramesCarryIt)
{
    // Two hours of frames at 10 a second while the GPS gives a position a
    // second: without its accuracy (it stopped arriving), or with the
    // longitude stamped a little after the latitude. The track grows by a
    // fix a second, not a fix a frame.
    struct Case {
        const char* name;
        bool accuracy;
        uint32_t longitudeLagMs;
    } cases[] = {{"accuracy stopped", false, 0}, {"longitude after the latitude", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        view.AddFix(FixAt(0, 0, 1000));
        FrameLog frame;
        const uint32_t seconds = 2 * 3600;
        for (uint32_t second = 1; second <= seconds; ++second) {
            const uint32_t stamp = second * 1000;
            const GpsFix at = FixAt(second * 0.01, 0, 0);
            frame.Set(u"GPS_LATITUDE", at.latitude, stamp);
            frame.Set(u"GPS_LONGITUDE", at.longitude, stamp + c.longitudeLagMs);
            if (c.accuracy)
                frame.Set(u"GPS_HORZ_ACCURACY", 3, stamp);
            for (int f = 0; f < 10; ++f)
                view.UpdateFromDataLog(&frame.log, 1000);
        }
        EXPECT_EQ(view.GetTrackLength(), 1u + seconds);
        // The current position is the last valid one: the drive's end, or
        // the start where no fix carried an accuracy.
        EXPECT_EQ(view.GetCurrentFix().time, c.accuracy ? 1000u + seconds * 1000 : 1000u);
        if (c.accuracy) {
            EXPECT_NEAR(view.GetDistanceKm(), seconds * 0.01 / 1000, 1e-6);
        }
    }
}

TEST_F(RaceTrackTest, AccelerationsFollowEveryFrame)
{
    FrameLog frame;
    frame.Set(u"ACCEL_LATERAL", 0.3, 7);
    m_View.UpdateFromDataLog(&frame.log, 2000);
    EXPECT_EQ(m_View.GetLateralG(), 0.0);  // without the forward value: none
    frame.Set(u"ACCEL_FORWARD", -0.2, 9);
    m_View.UpdateFromDataLog(&frame.log, 2000);
    EXPECT_EQ(m_View.GetLateralG(), 0.3);
    EXPECT_EQ(m_View.GetForwardG(), -0.2);
    // With a fix, the fix carries them, timed by the lateral value.
    frame.Set(u"GPS_LATITUDE", 47, 10);
    frame.Set(u"GPS_LONGITUDE", 8, 10);
    frame.Set(u"GPS_HORZ_ACCURACY", 2, 10);
    m_View.UpdateFromDataLog(&frame.log, 2000);
    EXPECT_TRUE(m_View.GetCurrentFix().accelValid);
    EXPECT_EQ(m_View.GetCurrentFix().forwardG, -0.2);
    EXPECT_EQ(m_View.GetCurrentFix().accelTime, 2007u);
}

TEST_F(RaceTrackTest, DistanceSpeedAndCourse)
{
    // Northwards along a meridian: 30 m, then 60 m in a second each, then a
    // fix without accuracy, then 2 s for 100 m.
    m_View.AddFix(FixAt(0, 0, 10000));
    EXPECT_EQ(m_View.GetCurrentFix().speed, -1.0);  // nothing to measure yet
    m_View.AddFix(FixAt(30, 0, 11000));
    EXPECT_NEAR(m_View.GetCurrentFix().speed, 30.0, 0.01);  // no speed before: the measured one
    EXPECT_NEAR(m_View.GetCurrentFix().course, 0.0, 0.01);  // the bearing when none is given
    m_View.AddFix(FixAt(90, 0, 12000));
    EXPECT_NEAR(m_View.GetCurrentFix().speed, 0.5 * 30 + 0.5 * 60, 0.01);  // 1 s: w = 0.5
    GpsFix blind = FixAt(500, 500, 12500, -1, -1, -1);
    m_View.AddFix(blind);  // in the track, but adds nothing
    EXPECT_NEAR(m_View.GetDistanceKm(), 0.090, 0.0001);
    m_View.AddFix(FixAt(190, 0, 14000));
    EXPECT_NEAR(m_View.GetCurrentFix().speed, 50.0, 0.01);  // 2 s: w = 1
    EXPECT_NEAR(m_View.GetDistanceKm(), 0.190, 0.0001);
    EXPECT_EQ(m_View.GetTrackLength(), 5u);
    EXPECT_EQ(m_View.GetPendingFixCount(), 0u);  // never drawn: the first paint draws them all
    // The same time again keeps the speed; a given speed and course stay.
    m_View.AddFix(FixAt(200, 0, 14000));
    EXPECT_NEAR(m_View.GetCurrentFix().speed, 50.0, 0.01);
    m_View.AddFix(FixAt(210, 0, 15000, 12.0, 123.0));
    EXPECT_EQ(m_View.GetCurrentFix().speed, 12.0);
    EXPECT_EQ(m_View.GetCurrentFix().course, 123.0);

    struct Case {
        double previousCourse, bearing, accuracy;
        double course;
    };
    const Case cases[] = {
        {350, 10, 3, 5},      // the short way round
        {10, 30, 3, 25},      // a quarter of the old, three quarters of the new
        {200, 170, 3, 177.5},
        {-1, 80, 3, 80},      // no course before: the bearing
        {40, 80, 60, -1},     // too inaccurate for a bearing
    };
    for (const Case& c : cases) {
        RaceTrackView view;
        view.AddFix(FixAt(0, 0, 1000, 20.0, c.previousCourse));
        const double b = c.bearing * M_PI / 180;
        view.AddFix(FixAt(40 * std::cos(b), 40 * std::sin(b), 2000, 20.0, -1.0, c.accuracy));
        EXPECT_NEAR(view.GetCurrentFix().course, c.course, 0.05) << c.previousCourse << " then " << c.bearing;
    }
}

TEST(RaceTrackGeodesy, DistancesBearingsAndDegrees)
{
    EXPECT_NEAR(RaceTrackView::GreatCircleDistance(0, 0, 0, 1, RACETRACK_UNIT_KILOMETRES), kKmPerDegree, 1e-9);
    EXPECT_NEAR(RaceTrackView::GreatCircleDistance(0, 0, 1, 0, RACETRACK_UNIT_NAUTICAL_MILES),
                3437.74677 * 0.017453292520882225, 1e-9);
    EXPECT_NEAR(RaceTrackView::GreatCircleDistance(0, 0, 1, 0, RACETRACK_UNIT_MILES), 3963 * 0.017453292520882225,
                1e-9);
    // No distance between a point and itself, and a metre is a metre: a car
    // standing still at 10 Hz gathers no distance.
    EXPECT_EQ(RaceTrackView::GreatCircleDistance(47.1, 8.2, 47.1, 8.2, RACETRACK_UNIT_KILOMETRES), 0.0);
    EXPECT_NEAR(RaceTrackView::GreatCircleDistance(47.1, 8.2, 47.1 + 0.001 / kKmPerDegree, 8.2,
                                                   RACETRACK_UNIT_KILOMETRES),
                0.001, 1e-9);
    // Nearly opposite points stay a number (the cosine is kept within -1 to 1).
    EXPECT_TRUE(std::isfinite(RaceTrackView::GreatCircleDistance(10, 20, -10, -160, RACETRACK_UNIT_KILOMETRES)));

    const struct {
        double lat1, lon1, lat2, lon2, bearing;
    } bearings[] = {{0, 0, 1, 0, 0}, {0, 0, 0, 1, 90}, {0, 0, -1, 0, 180}, {0, 0, 0, -1, 270}, {5, 5, 5, 5, -1}};
    for (const auto& b : bearings)
        EXPECT_NEAR(RaceTrackView::InitialBearing(b.lat1, b.lon1, b.lat2, b.lon2), b.bearing, 1e-6);

    double lon, lat;
    RaceTrackView::MetresToDegrees(60, 8, 1000, &lon, &lat);
    EXPECT_DOUBLE_EQ(lat, 1000 * 0.000008982708286548395);
    EXPECT_NEAR(lon, 1.0 / (kKmPerDegree * 0.5), 1e-6);  // a degree of longitude is half as long at 60
}

TEST_F(RaceTrackTest, MapSizeFollowsThePanel)
{
    const struct {
        int width, height, mapWidth, mapHeight;
    } cases[] = {{1280, 400, 640, 200}, {800, 480, 640, 384},   {480, 800, 384, 640},
                 {1920, 1080, 640, 360}, {640, 640, 640, 640}, {300, 200, 300, 200}, {3000, 3000, 640, 640}};
    for (const auto& c : cases) {
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        view.AddFix(FixAt(0, 0, 1000));
        pgtest::Canvas canvas(c.width, c.height);
        view.Render(canvas.cr(), c.width, c.height);
        int w, h;
        view.GetMapSize(&w, &h);
        EXPECT_EQ(w, c.mapWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.mapHeight) << c.width << "x" << c.height;
        EXPECT_EQ(view.GetMapClient().GetWidth(), static_cast<uint32_t>(c.mapWidth));
    }
}

TEST_F(RaceTrackTest, MapRequestsFollowTheTrack)
{
    UseServer("Key-0123456789");
    m_Server.SetReply(HttpResponder::Response(racetrack::PlainPng(640, 200, 0, 0.5, 0)));
    m_View.AddFix(FixAt(0, 0, 1000));
    pgtest::Canvas canvas(1280, 400);
    EXPECT_EQ(DrawUntilAnswered(canvas, 1280, 400), PMAPSAPI_STATUS_READY);
    ASSERT_EQ(m_Server.GetRequests().size(), 1u);
    // A satellite map of 640 x 200 at zoom 18 centred on the fix, cut to
    // thousandths of a degree.
    const double lat = std::trunc(racetrack::kLatitude / 0.001) * 0.001;
    const double lon = std::trunc(racetrack::kLongitude / 0.001) * 0.001;
    char center[64];
    std::snprintf(center, sizeof center, "center=%g%%2C%g&", lat, lon);
    const std::string first = m_Server.GetRequests()[0].target;
    EXPECT_EQ(first.find("/maps/api/staticmap?"), 0u) << first;
    for (const std::string& part : {std::string(center), std::string("zoom=18&"), std::string("size=640x200&"),
                                    std::string("format=png&"), std::string("maptype=satellite&"),
                                    std::string("key=Key-0123456789")})
        EXPECT_NE(first.find(part), std::string::npos) << part << " in " << first;
    double latMin, latMax, lonMin, lonMax;
    m_View.GetMapBounds(&latMin, &latMax, &lonMin, &lonMax);
    EXPECT_NEAR(latMax - latMin, 200 / PMapsApi::GetPixelsPerDegreeLatitude(racetrack::kLatitude, -18), 1e-12);
    EXPECT_NEAR(lonMax - lonMin, 640 / PMapsApi::GetPixelsPerDegreeLongitude(-18), 1e-12);
    // The served picture, stretched over the panel.
    Rgba map = PixelAt(canvas.surface(), 1270, 10);
    EXPECT_TRUE(Near(map, 0, 128, 0, 2)) << Describe(map);

    // A fix 2 km away: the map zooms out until both fit and is asked for
    // again, centred between them.
    m_View.AddFix(FixAt(2000, 0, 2000));
    EXPECT_LT(m_View.GetMapClient().GetZoom(), 0);
    EXPECT_GT(m_View.GetMapClient().GetZoom(), -18);
    m_View.GetMapBounds(&latMin, &latMax, &lonMin, &lonMax);
    for (const GpsFix& fix : {FixAt(0, 0, 0), FixAt(2000, 0, 0)}) {
        EXPECT_GE(fix.latitude, latMin);
        EXPECT_LE(fix.latitude, latMax);
        EXPECT_GE(fix.longitude, lonMin);
        EXPECT_LE(fix.longitude, lonMax);
    }
    EXPECT_EQ(DrawUntilAnswered(canvas, 1280, 400), PMAPSAPI_STATUS_READY);
    const std::string last = m_Server.GetRequests().back().target;
    EXPECT_NE(last.find("zoom=" + std::to_string(-m_View.GetMapClient().GetZoom()) + "&"), std::string::npos) << last;
    EXPECT_EQ(last.find(center), std::string::npos) << last;
}

TEST_F(RaceTrackTest, FailedAndSilentRequestsAreRetried)
{
    UseServer();
    struct Case {
        const char* name;
        HttpResponder::Reply reply;
    };
    std::string png = racetrack::PlainPng(640, 384, 0, 0, 1);
    HttpResponder::Reply notFound, html, cut, silent;
    notFound.pieces = {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"};
    html.pieces = {HttpResponder::Response("<html><body>Over quota</body></html>", "Content-Type: text/html\r\n")};
    cut.pieces = {HttpResponder::Response(png).substr(0, 200)};
    silent.hold = true;
    const Case cases[] = {{"404", notFound}, {"HTML", html}, {"a cut PNG", cut}, {"silence", silent}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponder server;
        server.SetReply(c.reply);
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        view.SetMapService(Wide(server.Url("/")), u"k");
        view.AddFix(FixAt(0, 0, 1000));
        pgtest::Canvas canvas(800, 480);
        view.Render(canvas.cr(), 800, 480);
        const uint64_t end = PTimeGetMonotonicMs() + 5000;
        if (c.reply.hold) {
            // A server that never answers: the request keeps running, the
            // busy dot shows and the panel keeps repainting...
            while (server.GetConnectionCount() < 1 && PTimeGetMonotonicMs() < end)
                view.Render(canvas.cr(), 800, 480);
            for (int i = 0; i < 20; i++)
                view.Render(canvas.cr(), 800, 480);
            EXPECT_EQ(view.GetMapClient().GetStatus(), PMAPSAPI_STATUS_LOADING);
            EXPECT_TRUE(view.IsDirty());
            Rgba dot = PixelAt(canvas.surface(), 784, 9);
            EXPECT_EQ(dot.b, 255) << Describe(dot);
            // ...until it is given up after 30 s and asked for again.
            g_Monotonic += 30001;
            view.Render(canvas.cr(), 800, 480);
            while (server.GetConnectionCount() < 2 && PTimeGetMonotonicMs() < end)
                view.Render(canvas.cr(), 800, 480);
            EXPECT_EQ(server.GetConnectionCount(), 2);
            continue;
        }
        while (view.GetMapClient().GetStatus() == PMAPSAPI_STATUS_LOADING && PTimeGetMonotonicMs() < end)
            view.Render(canvas.cr(), 800, 480);
        EXPECT_EQ(view.GetMapClient().GetStatus(), PMAPSAPI_STATUS_FAILED);
        // The track on the background; no second request before 2000 ms.
        Rgba background = PixelAt(canvas.surface(), 700, 50);
        EXPECT_TRUE(Near(background, 0, 0, 0, 0)) << Describe(background);
        g_Monotonic += 2000;
        view.Render(canvas.cr(), 800, 480);
        EXPECT_EQ(server.GetRequests().size(), 1u);
        EXPECT_EQ(view.GetMapClient().GetStatus(), PMAPSAPI_STATUS_FAILED);
        g_Monotonic += 1;
        server.SetReply(HttpResponder::Response(png));
        view.Render(canvas.cr(), 800, 480);
        EXPECT_EQ(view.GetMapClient().GetStatus(), PMAPSAPI_STATUS_LOADING);
        while (view.GetMapClient().GetStatus() == PMAPSAPI_STATUS_LOADING && PTimeGetMonotonicMs() < end)
            view.Render(canvas.cr(), 800, 480);
        EXPECT_EQ(view.GetMapClient().GetStatus(), PMAPSAPI_STATUS_READY);
        EXPECT_EQ(server.GetRequests().size(), 2u);
        view.Render(canvas.cr(), 800, 480);
        Rgba map = PixelAt(canvas.surface(), 700, 50);
        EXPECT_TRUE(Near(map, 0, 0, 255, 2)) << Describe(map);
    }
}

TEST_F(RaceTrackTest, WithoutAServiceNothingIsSent)
{
    m_View.AddFix(FixAt(0, 0, 1000));
    pgtest::Canvas canvas(800, 480);
    m_View.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(m_View.GetMapClient().GetStatus(), PMAPSAPI_STATUS_FAILED);
    // The retry keeps the drawn track: the window has not moved.
    m_View.AddFix(FixAt(5, 5, 2000));
    m_View.Render(canvas.cr(), 800, 480);
    EXPECT_TRUE(m_View.GetTrackLayer().Fits(800, 480));
    g_Monotonic += 2001;
    m_View.Render(canvas.cr(), 800, 480);
    m_View.AddFix(FixAt(10, 10, 3000));
    EXPECT_EQ(m_View.GetPendingFixCount(), 1u);  // drawn at the next paint, not from the start
    EXPECT_EQ(m_Server.GetConnectionCount(), 0);
}

TEST_F(RaceTrackTest, TrackColoursFollowTheForwardAcceleration)
{
    const struct {
        double forwardG;
        int r, g, b;
    } cases[] = {{-0.375, 255, 0, 0}, {-1.0, 255, 0, 0}, {0.0, 255, 255, 0}, {0.25, 0, 255, 0}, {0.6, 0, 255, 0},
                 {-0.1875, 255, 128, 0}, {0.125, 128, 255, 0}};
    for (const auto& c : cases) {
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        // East along a straight, 20 m apart.
        for (int i = 0; i < 4; i++) {
            GpsFix fix = FixAt(0, 20.0 * i, 1000 + 1000 * i);
            fix.accelValid = true;
            fix.forwardG = c.forwardG;
            view.AddFix(fix);
        }
        pgtest::Canvas canvas(800, 480);
        view.Render(canvas.cr(), 800, 480);
        // Half way between the first two fixes, on the line.
        PGPoint a = view.ProjectToPercent(FixAt(0, 10, 0));
        Rgba p = PixelAt(canvas.surface(), static_cast<int>(a.x * 8), static_cast<int>(a.y * 4.8));
        EXPECT_TRUE(Near(p, c.r, c.g, c.b, 3)) << c.forwardG << " " << Describe(p);
    }
}

// A stretch of one colour is drawn as one shape; its corners are still the
// discs at the fixes: round, reaching the track's half width from the
// corner fix in every direction, and no further.
TEST_F(RaceTrackTest, OneColourStretchesKeepRoundCorners)
{
    m_View.SetShowResetButton(false);
    // East 100 m, then north 100 m: a corner at (0, 100) on a square panel.
    for (const auto& at : {std::make_pair(0.0, 0.0), std::make_pair(0.0, 50.0), std::make_pair(0.0, 100.0),
                           std::make_pair(50.0, 100.0), std::make_pair(100.0, 100.0)}) {
        GpsFix fix = FixAt(at.first, at.second, 1000);
        fix.accelValid = true;
        fix.forwardG = 0.5;  // green throughout
        m_View.AddFix(fix);
    }
    pgtest::Canvas canvas(600, 600);
    m_View.Render(canvas.cr(), 600, 600);
    const PGPoint corner = m_View.ProjectToPercent(FixAt(0, 100, 0));
    const double cx = corner.x * 6, cy = corner.y * 6;
    double latMin, latMax, lonMin, lonMax;
    m_View.GetMapBounds(&latMin, &latMax, &lonMin, &lonMax);
    // Half the track's width in pixels (at least half of one percent).
    const double half = 6 * std::max(1.0, 2.5 / 1000 /
                                               RaceTrackView::GreatCircleDistance(latMax, lonMax, latMin, lonMin,
                                                                                  RACETRACK_UNIT_KILOMETRES) * 100) /
                        2;
    auto green = [&](double dx, double dy) {
        Rgba p = PixelAt(canvas.surface(), static_cast<int>(cx + dx), static_cast<int>(cy + dy));
        return p.g > 200 && p.r < 60;
    };
    // Beyond the corner to the east and the south (outside both bands), on
    // the disc, 45 degrees out: green inside the disc, not at its square's
    // corner.
    const double in = (half - 1.5) / std::sqrt(2.0), out = (half + 1.5) / std::sqrt(2.0);
    EXPECT_TRUE(green(in, in));
    EXPECT_FALSE(green(out, out));
    EXPECT_TRUE(green(half - 1.5, 0));
    EXPECT_TRUE(green(0, half - 1.5));
}

// The segments a full redraw of these fixes draws at width x height, found
// the way the track's drawing is specified: points closer than 6 pixels to
// the last kept one skipped, colours from red at 0.375 g braking through
// yellow to green at 0.25 g.
std::vector<TrackSegment> SegmentsOf(const RaceTrackView& view, const std::vector<GpsFix>& fixes, int width,
                                     int height)
{
    auto color = [](double g) {
        return PGColorGradient3(g >= 0 ? 0.5 + g / 0.5 : 0.5 + g / 0.75, PGColor(255, 0, 0, 255),
                                PGColor(255, 255, 0, 255), PGColor(0, 255, 0, 255));
    };
    std::vector<TrackSegment> segments;
    PGPoint last = view.ProjectToPercent(fixes[0]);
    double lastG = fixes[0].forwardG;
    for (size_t i = 1; i < fixes.size(); i++) {
        const PGPoint p = view.ProjectToPercent(fixes[i]);
        if (std::fabs(p.x - last.x) * width / 100 < 6 && std::fabs(p.y - last.y) * height / 100 < 6)
            continue;
        segments.push_back(TrackSegment{last, p, color(lastG), color(fixes[i].forwardG), segments.empty()});
        last = p;
        lastG = fixes[i].forwardG;
    }
    return segments;
}

// Every segment drawn as specified, one after the other: the run's first
// disc, the end disc, then the band shaded from start to end colour.
void DrawEverySegment(cairo_t* cr, const std::vector<TrackSegment>& segments, double lineWidth)
{
    auto disc = [&](const PGPoint& p, const PGColor& c) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, p.x, p.y, lineWidth / 2, 0, 2 * M_PI);
        c.SetCairoSource(cr);
        cairo_fill(cr);
    };
    PArrayFloat64 widths;
    widths.Add(lineWidth);
    for (const TrackSegment& s : segments) {
        if (s.startDisc)
            disc(s.from, s.startColor);
        disc(s.to, s.endColor);
        PGAddTaperedDashPath(cr, s.from, s.to, widths, PArrayFloat64(), PArrayFloat64());
        cairo_pattern_t* shade = cairo_pattern_create_linear(s.from.x, s.from.y, s.to.x, s.to.y);
        for (const auto& stop : {std::make_pair(0.0, s.startColor), std::make_pair(1.0, s.endColor)})
            cairo_pattern_add_color_stop_rgb(shade, stop.first, stop.second.m_Red / 255.0,
                                             stop.second.m_Green / 255.0, stop.second.m_Blue / 255.0);
        cairo_pattern_set_extend(shade, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, shade);
        cairo_fill(cr);
        cairo_pattern_destroy(shade);
    }
}

// The pixels of an image surface, premultiplied 0xAARRGGBB words row by row.
std::vector<uint32_t> WordsOf(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint32_t> words(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; y++)
        std::memcpy(&words[static_cast<size_t>(y) * width], cairo_image_surface_get_data(surface) + y * stride,
                    width * 4);
    return words;
}

// A full redraw of many laps leaves out what later laps hide, and the
// picture is the one drawing every segment gives but for antialiasing: each
// pixel within the colours of the straightforward picture's pixels around
// it, and the track as wide. Laps over one another exactly, with an
// accelerometer's jitter (so each lap has colours of its own: an edge pixel
// may take the last lap's rather than the mean of all) and without; and laps
// wandering sideways by up to a metre, so earlier ones show beside later
// ones.
TEST_F(RaceTrackTest, FullRedrawLeavesOutWhatLaterLapsHide)
{
    const struct {
        int width, height;
        double noiseG;
        double wanderMetres;
        double shownShare;  // of the segments, at most
    } cases[] = {{1920, 1080, 0.05, 0.0, 0.1}, {800, 480, 0.0, 0.0, 0.1}, {1280, 720, 0.05, 1.0, 0.3}};
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        std::vector<GpsFix> fixes = racetrack::DriveLaps(15000, g_Utc - 1500000, 100, c.noiseG);
        // Each lap (about 700 fixes) moved north or south.
        uint32_t seed = 7;
        double offset = 0.0;
        for (size_t i = 0; i < fixes.size(); i++) {
            if (i % 700 == 0) {
                seed = seed * 1664525u + 1013904223u;
                offset = c.wanderMetres * ((seed >> 8) / 8388608.0 - 1.0);
            }
            fixes[i].latitude += offset / racetrack::kMetresPerDegree;
        }
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        for (const GpsFix& fix : fixes)
            view.AddFix(fix);
        pgtest::Canvas canvas(c.width, c.height);
        view.Render(canvas.cr(), c.width, c.height);
        ASSERT_NE(view.GetTrackLayer().GetSurface(), nullptr);

        double latMin, latMax, lonMin, lonMax;
        view.GetMapBounds(&latMin, &latMax, &lonMin, &lonMax);
        const double diagonalKm =
            RaceTrackView::GreatCircleDistance(latMax, lonMax, latMin, lonMin, RACETRACK_UNIT_KILOMETRES);
        const double lineWidth = std::max(1.0, 2.5 / 1000 / diagonalKm * 100);
        const std::vector<TrackSegment> segments = SegmentsOf(view, fixes, c.width, c.height);
        pgtest::Canvas every(c.width, c.height), whole(c.width, c.height);
        cairo_scale(every.cr(), c.width / 100.0, c.height / 100.0);
        cairo_scale(whole.cr(), c.width / 100.0, c.height / 100.0);
        DrawEverySegment(every.cr(), segments, lineWidth);
        const size_t shown = DrawWholeTrack(whole.cr(), c.width, c.height, lineWidth, segments);
        EXPECT_LT(shown, segments.size() * c.shownShare) << shown << " of " << segments.size();
        // More than the last lap shows where the laps wander.
        if (c.wanderMetres > 0) {
            EXPECT_GT(shown, segments.size() / 20) << shown << " of " << segments.size();
        }

        const std::vector<uint32_t> drawn = WordsOf(view.GetTrackLayer().GetSurface()),
                                    expected = WordsOf(every.surface()), redrawn = WordsOf(whole.surface());
        // The view draws what was checked here.
        EXPECT_TRUE(drawn == redrawn);
        auto at = [&c](const std::vector<uint32_t>& words, int x, int y) {
            return static_cast<int>(words[static_cast<size_t>(y) * c.width + x]);
        };
        // The colours the jitter gives a lap's pixels, beside rounding.
        const int tolerance = 4 + static_cast<int>(c.noiseG * 1020);
        int worst = 0, worstX = 0, worstY = 0;
        double coverageExpected = 0, coverageRedrawn = 0;
        for (int y = 0; y < c.height; y++) {
            for (int x = 0; x < c.width; x++) {
                coverageExpected += (at(expected, x, y) >> 24 & 0xff) / 255.0;
                coverageRedrawn += (at(redrawn, x, y) >> 24 & 0xff) / 255.0;
                if (at(redrawn, x, y) == at(expected, x, y))
                    continue;
                for (int shift = 0; shift < 32; shift += 8) {
                    int lo = 255, hi = 0;
                    for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, c.height - 1); ny++) {
                        for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, c.width - 1); nx++) {
                            lo = std::min(lo, at(expected, nx, ny) >> shift & 0xff);
                            hi = std::max(hi, at(expected, nx, ny) >> shift & 0xff);
                        }
                    }
                    const int v = at(redrawn, x, y) >> shift & 0xff;
                    const int off = std::max({0, lo - v, v - hi});
                    if (off > worst) {
                        worst = off;
                        worstX = x;
                        worstY = y;
                    }
                }
            }
        }
        EXPECT_LE(worst, tolerance) << "at " << worstX << ", " << worstY;
        EXPECT_NEAR(coverageRedrawn, coverageExpected, coverageExpected * 0.02);
        if (c.width == 1920) {
            EXPECT_TRUE(SaveViewScreenshot(every.surface(), "racetrack-laps-every-segment"));
            EXPECT_TRUE(SaveViewScreenshot(whole.surface(), "racetrack-laps-redrawn"));
        }
    }
}

TEST_F(RaceTrackTest, InfoTextsInEitherUnits)
{
    // 10 km north in 400 s, with an accuracy of 5 m.
    m_View.AddFix(FixAt(0, 0, 1000, -1, -1, 5));
    m_View.AddFix(FixAt(10000 / (kKmPerDegree * 1000) * racetrack::kMetresPerDegree, 0, 401000, 25.0, 0, 5));
    EXPECT_NEAR(m_View.GetDistanceKm(), 10.0, 1e-6);
    pgtest::Canvas canvas(800, 480);
    m_View.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(U8(m_View.GetDistanceLine()), "Distance: 10.00 km Speed: 90 kmh");
    EXPECT_EQ(U8(m_View.GetInfoText()).find("Size: "), 0u);
    EXPECT_NE(U8(m_View.GetInfoText()).find(" km Accuracy: 5 m"), std::string::npos) << U8(m_View.GetInfoText());
    m_View.SetMetricUnits(false);
    m_View.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(U8(m_View.GetDistanceLine()), "Distance: 6.21 mi Speed: 56 mph");
    EXPECT_NE(U8(m_View.GetInfoText()).find(" mi Accuracy: 16 ft"), std::string::npos) << U8(m_View.GetInfoText());
}

TEST_F(RaceTrackTest, StretchedPanelKeepsTheMarkerRound)
{
    // Standing still: the marker is a disc; on a panel four times as wide
    // as high it keeps its shape while the percent space stretches.
    m_View.AddFix(FixAt(0, 0, 1000, 0.0, -1, 0));
    m_View.SetShowResetButton(false);
    pgtest::Canvas canvas(1200, 300);
    m_View.Render(canvas.cr(), 1200, 300);
    PGPoint centre = m_View.ProjectToPercent(m_View.GetCurrentFix());
    const int cx = static_cast<int>(centre.x * 12), cy = static_cast<int>(centre.y * 3);
    auto markerAt = [&](int x, int y) {
        Rgba p = PixelAt(canvas.surface(), x, y);
        return p.b > 120 && p.r < 140;
    };
    ASSERT_TRUE(markerAt(cx, cy));
    int right = 0, down = 0;
    while (markerAt(cx + right + 1, cy))
        right++;
    while (markerAt(cx, cy + down + 1))
        down++;
    // r = 2 percent units at the mean scale of 12 and 3: 15 pixels.
    EXPECT_NEAR(right, 15, 2);
    EXPECT_NEAR(down, 15, 2);
}

TEST_F(RaceTrackTest, RepaintPolicy)
{
    pgtest::Canvas canvas(640, 400);
    EXPECT_TRUE(m_View.IsDirty());
    m_View.Render(canvas.cr(), 640, 400);
    EXPECT_FALSE(m_View.IsDirty());
    // Waiting for data: a repaint every 500 ms for the dots.
    g_Monotonic += 499;
    EXPECT_FALSE(m_View.IsDirty());
    g_Monotonic += 1;
    EXPECT_TRUE(m_View.IsDirty());
    m_View.Render(canvas.cr(), 640, 400);
    EXPECT_FALSE(m_View.IsDirty());
    // A new fix.
    m_View.AddFix(FixAt(0, 0, 1000));
    EXPECT_TRUE(m_View.IsDirty());
    m_View.Render(canvas.cr(), 640, 400);  // no service: the request fails at once
    EXPECT_FALSE(m_View.IsDirty());
    g_Monotonic += 600;
    EXPECT_FALSE(m_View.IsDirty());  // fresh data: no dots to move
    // 5 s without a fix: the message comes back.
    g_Utc += 5001;
    EXPECT_TRUE(m_View.IsStale());
    EXPECT_TRUE(m_View.IsDirty());
    m_View.Render(canvas.cr(), 640, 400);
    EXPECT_EQ(U8(m_View.GetWaitingText()).find("Waiting for track data"), 0u);

    // While a request runs, and once more after it ended.
    HttpResponder server;
    HttpResponder::Reply silent;
    silent.hold = true;
    server.SetReply(silent);
    m_View.SetMapService(Wide(server.Url("/")), u"k");
    m_View.AddFix(FixAt(100, 0, 9000));
    m_View.Render(canvas.cr(), 640, 400);
    m_View.Render(canvas.cr(), 640, 400);
    EXPECT_EQ(m_View.GetMapClient().GetStatus(), PMAPSAPI_STATUS_LOADING);
    EXPECT_TRUE(m_View.IsDirty());
    m_View.GetMapClient().Cancel();
    EXPECT_TRUE(m_View.IsDirty());
    EXPECT_FALSE(m_View.IsDirty());
}

TEST_F(RaceTrackTest, WaitingMessageDotsCycle)
{
    const struct {
        uint64_t ms;
        const char* dots;
    } cases[] = {{0, ""}, {499, ""}, {500, "."}, {1000, ".."}, {1500, "..."}, {1999, "..."}, {2000, ""}};
    pgtest::Canvas canvas(800, 480);
    for (const auto& c : cases) {
        g_Local = 1700000000000ull + c.ms;  // a multiple of 2000 plus ms
        m_View.Render(canvas.cr(), 800, 480);
        EXPECT_EQ(U8(m_View.GetWaitingText()), std::string("Waiting for track data") + c.dots) << c.ms;
    }
    // Only the background and the message: blue text in the middle, black
    // round it.
    int blue = 0;
    for (int x = 0; x < 800; x++)
        blue += PixelAt(canvas.surface(), x, 240).b > 128;
    EXPECT_GT(blue, 20);
    EXPECT_TRUE(Near(PixelAt(canvas.surface(), 10, 10), 0, 0, 0, 0));
    EXPECT_TRUE(SaveViewScreenshot(canvas.surface(), "racetrack-waiting-800x480"));
    m_View.AddFix(FixAt(0, 0, 1000));
    m_View.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(U8(m_View.GetWaitingText()), "");
}

TEST_F(RaceTrackTest, ResetButtonPointerRules)
{
    // The button in percent: x 0.5 to 20.5, y 89.5 to 99.5; on 800 x 480
    // pixels x 4 to 164, y 429.6 to 477.6.
    enum Kind { DOWN, MOVE, UP };
    struct Event {
        Kind kind;
        int x, y;
        bool result, highlighted, tracking;
    };
    struct Case {
        const char* name;
        bool shown;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"press and release on it", true, {{DOWN, 50, 450, true, true, true}, {UP, 60, 460, true, false, false}}},
        {"off and back on", true,
         {{DOWN, 50, 450, true, true, true},
          {MOVE, 400, 200, true, false, true},
          {MOVE, 160, 475, true, true, true},
          {UP, 160, 475, true, false, false}}},
        {"released off it", true, {{DOWN, 50, 450, true, true, true}, {UP, 170, 450, true, false, true}}},
        {"hidden", false, {{DOWN, 50, 450, false, false, true}, {UP, 50, 450, false, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceTrackView view;
        view.SetShowResetButton(c.shown);
        view.AddFix(FixAt(0, 0, 1000));
        for (const Event& e : c.events) {
            pgtest::Canvas canvas(800, 480);
            view.Render(canvas.cr(), 800, 480);
            bool result = e.kind == DOWN   ? view.OnPointerDown(800, 480, e.x, e.y)
                          : e.kind == MOVE ? view.OnPointerMove(800, 480, e.x, e.y)
                                           : view.OnPointerUp(800, 480, e.x, e.y);
            EXPECT_EQ(result, e.result) << e.kind;
            EXPECT_EQ(view.IsDirty(), e.result) << e.kind;
            EXPECT_EQ(view.IsResetHighlighted(), e.highlighted) << e.kind;
            EXPECT_EQ(view.IsTracking(), e.tracking) << e.kind;
        }
    }
}

TEST_F(RaceTrackTest, DegenerateSizesAndWindowsLeaveTheContextUsable)
{
    const int sizes[][2] = {{0, 0}, {0, 40}, {40, 0}, {1, 1}, {2000, 1}, {1, 2000}};
    for (const auto& size : sizes) {
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        GpsFix fix = FixAt(0, 0, 1000, 30.0, 45.0);
        fix.accelValid = true;
        fix.lateralG = 0.4;
        view.AddFix(fix);
        view.AddFix(FixAt(10, 10, 2000));
        pgtest::Canvas canvas(4, 4);
        view.Render(canvas.cr(), size[0], size[1]);
        view.Render(canvas.cr(), size[0], size[1]);
        EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS) << size[0] << "x" << size[1];
    }
    // At the pole the window has no width worth a number: still no error.
    RaceTrackView pole;
    GpsFix fix;
    fix.valid = true;
    fix.latitude = 90;
    fix.horizontalAccuracy = 1;
    pole.AddFix(fix);
    pgtest::Canvas canvas(100, 100);
    pole.Render(canvas.cr(), 100, 100);
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

// The access key goes into the map requests and nowhere else: not into the
// application log, which the console saves as a technical report.
TEST_F(RaceTrackTest, TheKeyIsNeverLogged)
{
    PRunLoop loop;
    std::vector<std::string> lines;
    auto record = [](PRunLoop*, PRunLoopUserData data, PVariantList* args, PVariantList*) {
        for (uint32_t i = 0; i < args->GetCount(); ++i)
            reinterpret_cast<std::vector<std::string>*>(data)->push_back(U8(args->GetVariant(i)->GetString()));
    };
    for (const PChar* name : {kUiTaskLogInfoString, kUiTaskLogDebugString, kUiTaskLogTraceString})
        loop.AddMessageHandler(name, u"", record, reinterpret_cast<PRunLoopUserData>(&lines));
    SetUiRunLoop(&loop);
    const std::string key = "SecretMapKey-5f2b9c";
    UseServer(key);
    m_Server.SetReply(std::string("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n"));
    m_View.AddFix(FixAt(0, 0, 1000));
    pgtest::Canvas canvas(640, 400);
    DrawUntilAnswered(canvas, 640, 400);
    m_Server.SetReply(HttpResponder::Response(racetrack::PlainPng(640, 400, 0, 1, 0)));
    g_Monotonic += 2001;
    DrawUntilAnswered(canvas, 640, 400);
    LogDebug(u"a line, to show the log is collected");
    loop.RunPending(100, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
    SetUiRunLoop(nullptr);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find(key), std::string::npos) << line;
    ASSERT_EQ(m_Server.GetRequests().size(), 2u);
    EXPECT_NE(m_Server.GetRequests()[1].target.find("key=" + key), std::string::npos);
}

// ---- the drawing where the geometry puts it ----
//
// The positions below are worked out here from the map window's rules (zoom
// 18 and out while the track does not fit, the centre cut to thousandths of
// a degree, the image at most 640 pixels a side, north up) and the sizes of
// the marker, the accuracy circle and the acceleration ball, never from the
// view's own projection, so a mistake there moves the drawing away from the
// probes.

// The map window the view fits round these fixes on a width x height panel.
struct MapWindow {
    double latMin, latMax, lonMin, lonMax;
    int width, height;
    double X(double longitude) const { return (longitude - lonMin) / (lonMax - lonMin) * width; }
    double Y(double latitude) const { return (1.0 - (latitude - latMin) / (latMax - latMin)) * height; }
    // Pixels per percent unit, the mean of the two axes: the round shapes'
    // scale.
    double Scale() const { return (width + height) / 200.0; }
};

MapWindow FitWindow(const std::vector<GpsFix>& fixes, int width, int height)
{
    double mapWidth = width, mapHeight = height;
    if (mapWidth > 640) {
        mapHeight = std::trunc(mapHeight * 640 / mapWidth);
        mapWidth = 640;
    }
    if (mapHeight > 640) {
        mapWidth = std::trunc(mapWidth * 640 / mapHeight);
        mapHeight = 640;
    }
    double north = -90, south = 90, east = -180, west = 180;
    for (const GpsFix& fix : fixes) {
        north = std::max(north, fix.latitude);
        south = std::min(south, fix.latitude);
        east = std::max(east, fix.longitude);
        west = std::min(west, fix.longitude);
    }
    const double middleLat = (north + south) / 2, middleLon = (east + west) / 2;
    MapWindow w{0, 0, 0, 0, width, height};
    for (int zoom = 18; zoom >= 0; zoom--) {
        const double lonPixels = std::ldexp(256.0, zoom) / 360.0;
        const double latPixels = lonPixels / std::fabs(std::cos(middleLat * M_PI / 180));
        const double lat = std::trunc(middleLat / 0.001) * 0.001, lon = std::trunc(middleLon / 0.001) * 0.001;
        w.latMin = lat - mapHeight / latPixels / 2;
        w.latMax = lat + mapHeight / latPixels / 2;
        w.lonMin = lon - mapWidth / lonPixels / 2;
        w.lonMax = lon + mapWidth / lonPixels / 2;
        if (north <= w.latMax && south >= w.latMin && east <= w.lonMax && west >= w.lonMin)
            break;
    }
    return w;
}

void ExpectWindow(const RaceTrackView& view, const MapWindow& expected)
{
    double latMin, latMax, lonMin, lonMax;
    view.GetMapBounds(&latMin, &latMax, &lonMin, &lonMax);
    EXPECT_NEAR(latMin, expected.latMin, 1e-9);
    EXPECT_NEAR(latMax, expected.latMax, 1e-9);
    EXPECT_NEAR(lonMin, expected.lonMin, 1e-9);
    EXPECT_NEAR(lonMax, expected.lonMax, 1e-9);
}

Rgba ProbeAt(pgtest::Canvas& canvas, double x, double y)
{
    return PixelAt(canvas.surface(), static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

bool IsTrackGreen(const Rgba& p)
{
    return p.g > 200 && p.r < 60 && p.b < 60;
}

// The marker's blue (alpha 192) over black or over the track.
bool IsMarker(const Rgba& p)
{
    return p.b > 150 && p.r < 100;
}

// A straight run of 50 m from the circuit's centre in each direction,
// accelerating (green): the track's start, middle and end, and the marker at
// its end, lie where the map window puts them, north up; the north arrow
// stands at the top right.
TEST_F(RaceTrackTest, TrackAndMarkerLieWhereTheMapWindowPutsThem)
{
    const int width = 1200, height = 800;
    const struct {
        const char* name;
        double north, east;  // metres from the start to the end
    } cases[] = {{"north", 50, 0}, {"south", -50, 0}, {"east", 0, 50}, {"west", 0, -50}, {"north-west", 40, -30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        view.SetShowResetButton(false);
        std::vector<GpsFix> fixes;
        for (int i = 0; i <= 5; i++) {
            GpsFix fix = FixAt(c.north * i / 5, c.east * i / 5, 1000 + 1000 * i, 0.0, -1, 0);
            fix.accelValid = true;
            fix.forwardG = 0.5;
            fixes.push_back(fix);
            view.AddFix(fix);
        }
        pgtest::Canvas canvas(width, height);
        view.Render(canvas.cr(), width, height);
        const MapWindow w = FitWindow(fixes, width, height);
        ExpectWindow(view, w);
        const GpsFix &start = fixes.front(), &end = fixes.back();
        const GpsFix middle = FixAt(c.north / 2, c.east / 2, 0);
        for (const GpsFix* at : {&start, &middle}) {
            Rgba p = ProbeAt(canvas, w.X(at->longitude), w.Y(at->latitude));
            EXPECT_TRUE(IsTrackGreen(p)) << Describe(p) << " at " << w.X(at->longitude) << ", " << w.Y(at->latitude);
        }
        Rgba marker = ProbeAt(canvas, w.X(end.longitude), w.Y(end.latitude));
        EXPECT_TRUE(IsMarker(marker)) << Describe(marker);
        // North is up: the end of a run north lies above its start.
        if (c.north != 0) {
            EXPECT_EQ(w.Y(end.latitude) < w.Y(start.latitude), c.north > 0);
        }
        Rgba arrow = ProbeAt(canvas, 0.95 * width, 0.10 * height);
        EXPECT_TRUE(Near(arrow, 0, 0, 255, 2)) << Describe(arrow);
    }
}

// The heading dart points along the course (degrees clockwise from north):
// beyond its tip (half the marker's radius ahead) lies the background,
// behind it its rounded back (the marker's radius).
TEST_F(RaceTrackTest, HeadingDartPointsAlongTheCourse)
{
    const int width = 1200, height = 800;
    const double courses[] = {0, 45, 90, 135, 200, 270, 315};
    for (double course : courses) {
        SCOPED_TRACE(course);
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        view.SetShowResetButton(false);
        const GpsFix fix = FixAt(0, 0, 1000, 10.0, course, 0);
        view.AddFix(fix);
        pgtest::Canvas canvas(width, height);
        view.Render(canvas.cr(), width, height);
        const MapWindow w = FitWindow({fix}, width, height);
        ExpectWindow(view, w);
        const double x = w.X(fix.longitude), y = w.Y(fix.latitude);
        const double r = 2.0 * w.Scale();
        const double ax = std::sin(course * M_PI / 180), ay = -std::cos(course * M_PI / 180);
        Rgba ahead = ProbeAt(canvas, x + 0.75 * r * ax, y + 0.75 * r * ay);
        Rgba behind = ProbeAt(canvas, x - 0.75 * r * ax, y - 0.75 * r * ay);
        Rgba centre = ProbeAt(canvas, x, y);
        EXPECT_TRUE(Near(ahead, 0, 0, 0, 10)) << Describe(ahead);
        EXPECT_TRUE(IsMarker(behind)) << Describe(behind);
        EXPECT_TRUE(IsMarker(centre)) << Describe(centre);
    }
}

// The acceleration ball: a circle of a tenth of the panel's shorter side
// standing on the point (25 %, 97 %); the red dot lies right of its centre
// by the lateral and above it by the forward acceleration, one radius per g.
TEST_F(RaceTrackTest, AccelerationBallDotFollowsTheAccelerations)
{
    const struct {
        int width, height;
        double lateral, forward;
    } cases[] = {{1200, 800, 0.5, 0.6},   {1200, 800, -0.4, -0.7}, {1200, 800, 0.0, 0.8},
                 {1200, 800, 0.7, -0.3},  {800, 1200, -0.6, 0.5},  {1920, 1080, 0.3, -0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.lateral) +
                     ", " + std::to_string(c.forward));
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        view.SetShowResetButton(false);
        GpsFix fix = FixAt(0, 0, 1000);
        fix.accelValid = true;
        fix.lateralG = c.lateral;
        fix.forwardG = c.forward;
        view.AddFix(fix);
        pgtest::Canvas canvas(c.width, c.height);
        view.Render(canvas.cr(), c.width, c.height);
        const double radius = std::min(c.width, c.height) * 0.10;
        const double cx = 0.25 * c.width + radius, cy = 0.97 * c.height - radius;
        auto red = [](const Rgba& p) { return p.r > 200 && p.g < 80 && p.b < 80; };
        Rgba dot = ProbeAt(canvas, cx + radius * c.lateral, cy - radius * c.forward);
        EXPECT_TRUE(red(dot)) << Describe(dot);
        if (c.forward != 0) {
            Rgba mirrored = ProbeAt(canvas, cx + radius * c.lateral, cy + radius * c.forward);
            EXPECT_FALSE(red(mirrored)) << Describe(mirrored);
        }
    }
}

// The accuracy circle's radius is the accuracy in metres as a share of the
// map window, the mean of its share across and along, in percent units at
// the panel's mean scale: filled a little inside its edge, not a little
// outside.
TEST_F(RaceTrackTest, AccuracyCircleReachesTheAccuracy)
{
    const int width = 1200, height = 800;
    const double accuracies[] = {6, 10, 15};
    for (double accuracy : accuracies) {
        SCOPED_TRACE(accuracy);
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        view.SetShowResetButton(false);
        const GpsFix fix = FixAt(0, 0, 1000, 0.0, -1, accuracy);
        view.AddFix(fix);
        pgtest::Canvas canvas(width, height);
        view.Render(canvas.cr(), width, height);
        const MapWindow w = FitWindow({fix}, width, height);
        // Metres in degrees along the parallel and the meridian (the view's
        // earth: 6378.4 km, its own factor to radians).
        const double rad = 0.017453292520882225;
        const double lat = fix.latitude * rad;
        const double kmPerLonDegree =
            6378.4 * std::acos(std::min(1.0, std::cos(rad) * std::cos(lat) * std::cos(lat) +
                                                 std::sin(lat) * std::sin(lat)));
        const double lonDegrees = accuracy / (1000 * kmPerLonDegree);
        const double latDegrees = accuracy * 0.000008982708286548395;
        const double percent = (lonDegrees / (w.lonMax - w.lonMin) + latDegrees / (w.latMax - w.latMin)) / 2 * 100;
        const double radius = percent * w.Scale();
        ASSERT_GT(radius, 2.0 * w.Scale() + 8);  // beyond the marker
        const double x = w.X(fix.longitude), y = w.Y(fix.latitude);
        // Left, down and diagonally up-right of the marker.
        for (double degrees : {180.0, 90.0, -45.0}) {
            const double dx = std::cos(degrees * M_PI / 180), dy = std::sin(degrees * M_PI / 180);
            Rgba inside = ProbeAt(canvas, x + (radius - 3) * dx, y + (radius - 3) * dy);
            Rgba outside = ProbeAt(canvas, x + (radius + 3) * dx, y + (radius + 3) * dy);
            // Blue of alpha 64 over black.
            EXPECT_TRUE(Near(inside, 0, 0, 64, 3)) << degrees << " " << Describe(inside);
            EXPECT_TRUE(Near(outside, 0, 0, 0, 0)) << degrees << " " << Describe(outside);
        }
    }
}

// The data turns stale 5 s after the last valid fix: the waiting message
// comes back over the track.
TEST_F(RaceTrackTest, DataTurnsStaleFiveSecondsAfterTheLastFix)
{
    const struct {
        uint64_t afterMs;
        bool stale;
    } cases[] = {{0, false}, {4900, false}, {5000, false}, {5100, true}, {60000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.afterMs);
        RaceTrackView view;
        view.SetClocks(Monotonic, Utc, Local);
        view.AddFix(FixAt(0, 0, 1000));
        g_Utc += c.afterMs;
        pgtest::Canvas canvas(800, 480);
        view.Render(canvas.cr(), 800, 480);
        g_Utc -= c.afterMs;
        EXPECT_EQ(U8(view.GetWaitingText()).empty(), !c.stale);
        // The message's blue letters across the middle of the panel.
        int blue = 0;
        for (int x = 0; x < 800; x++)
            blue += PixelAt(canvas.surface(), x, 240).b > 128;
        EXPECT_EQ(blue > 20, c.stale) << blue;
    }
}

// While a map request runs, the busy dot at the top right pulses between
// white and blue: with t the milliseconds of the local clock (its low 32
// bits), it fades from white to blue over the first 500 ms of each second and
// back over the second.
TEST_F(RaceTrackTest, BusyDotPulsesWhileTheMapLoads)
{
    HttpResponder::Reply silent;
    silent.hold = true;
    m_Server.SetReply(silent);
    UseServer();
    m_View.SetShowResetButton(false);
    m_View.AddFix(FixAt(0, 0, 1000));
    const int width = 1200, height = 800;
    pgtest::Canvas canvas(width, height);
    const struct {
        uint32_t t;
        int v;  // the red and green of the dot's colour (its blue is full)
    } cases[] = {{0, 255}, {100, 204}, {400, 51}, {600, 51}, {900, 204}, {1100, 204}, {1600, 51}, {2250, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        g_Local = (uint64_t{396} << 32) + c.t;
        m_View.Render(canvas.cr(), width, height);
        ASSERT_EQ(m_View.GetMapClient().GetStatus(), PMAPSAPI_STATUS_LOADING);
        Rgba dot = ProbeAt(canvas, 0.98 * width, 0.02 * height);
        EXPECT_TRUE(Near(dot, c.v, c.v, 255, 2)) << Describe(dot);
    }
}

TEST_F(RaceTrackTest, Screenshots)
{
    UseServer();
    const std::vector<GpsFix> lap = racetrack::DriveLaps(1250, g_Utc - 125000);
    for (const auto& size : {std::make_pair(800, 480), std::make_pair(1920, 1080)}) {
        m_View.Reset();
        m_View.SetShowResetButton(size.first == 800);
        m_Server.SetReply(std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
        pgtest::Canvas canvas(size.first, size.second);
        for (size_t i = 0; i < lap.size(); i++) {
            m_View.AddFix(lap[i]);
            if (i % 100 == 0)
                DrawUntilAnswered(canvas, size.first, size.second);
        }
        DrawUntilAnswered(canvas, size.first, size.second);
        // The server answers with the picture of the window the view asked
        // for; the retry fetches it.
        double latMin, latMax, lonMin, lonMax;
        m_View.GetMapBounds(&latMin, &latMax, &lonMin, &lonMax);
        int mapWidth, mapHeight;
        m_View.GetMapSize(&mapWidth, &mapHeight);
        m_Server.SetReply(HttpResponder::Response(racetrack::AerialPng(mapWidth, mapHeight, latMin, latMax, lonMin, lonMax),
                                                  "Content-Type: image/png\r\n"));
        g_Monotonic += 2001;
        EXPECT_EQ(DrawUntilAnswered(canvas, size.first, size.second), PMAPSAPI_STATUS_READY);
        m_View.Render(canvas.cr(), size.first, size.second);
        EXPECT_TRUE(SaveViewScreenshot(canvas.surface(), "racetrack-" + std::to_string(size.first) + "x" +
                                                             std::to_string(size.second)));
    }
}

}  // namespace
