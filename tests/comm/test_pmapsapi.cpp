/*
 * Checks a static-map client against an HTTP server that each fixture test owns, so the request
 * text, the status changes and the decoded picture can be compared with known values. A test sets
 * the server's reply and the map settings, starts a request and polls until the status leaves
 * LOADING. Replies carry PNG data drawn on the spot with cairo, which makes sizes and colours
 * predictable. The last test needs no server and checks the scale and zoom arithmetic.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <limits>
#include <string>

#include "comm/pmapsapi.h"
#include "foundation/ptime.h"
#include "sim/httpresponder.h"

namespace {

PString Wide(const std::string& s)
{
    return Utf8ToWideString(s.c_str());
}

cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A PNG file of width x height: left half opaque red, right half blue at
// half opacity.
std::string MakePng(int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
    // The integer division gives an odd column to the right half: width 3 makes 1 red and 2 blue
    // columns, and width 1 makes a single blue one.
    cairo_rectangle(cr, 0, 0, width / 2, height);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
    cairo_rectangle(cr, width / 2, 0, width - width / 2, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(surface, AppendPng, &png);
    cairo_surface_destroy(surface);
    return png;
}

class MapsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Maps.SetServiceUrl(Wide(m_Server.Url("/")));
        // Slash and plus have meanings of their own in a query, so this key shows whether it gets
        // escaped: k3y/+ must leave as k3y%2F%2B.
        m_Maps.SetApiKey(u"k3y/+");
    }

    // Starts from the stored status, so a request that already failed returns without a poll.
    // After 5000 ms it gives up and returns LOADING, which makes the caller's comparison fail
    // instead of looping on.
    int PollToEnd()
    {
        uint64_t end = PTimeGetMonotonicMs() + 5000;
        int status = m_Maps.GetStatus();
        while (status == PMAPSAPI_STATUS_LOADING && PTimeGetMonotonicMs() < end)
            status = m_Maps.Poll();
        return status;
    }

    // The request target of a fetch with the current settings.
    std::string FetchTarget()
    {
        // The count taken first tells a new request from an old one: if it stays at 2, nothing
        // reached the server and the result is empty, not the target of the earlier fetch.
        size_t before = m_Server.GetRequests().size();
        EXPECT_EQ(m_Maps.StartRequest(), PMAPSAPI_STATUS_LOADING);
        PollToEnd();
        std::vector<HttpResponder::Request> requests = m_Server.GetRequests();
        return requests.size() > before ? requests.back().target : std::string();
    }

    HttpResponder m_Server;
    PMapsApi m_Maps;
};

TEST_F(MapsTest, DefaultsBeforeAnyRequest)
{
    PMapsApi fresh;
    EXPECT_EQ(fresh.GetStatus(), PMAPSAPI_STATUS_NOTHING_REQUESTED);
    EXPECT_EQ(fresh.GetZoom(), -17);
    EXPECT_EQ(fresh.GetWidth(), 500u);
    EXPECT_EQ(fresh.GetHeight(), 500u);
    EXPECT_FALSE(fresh.GetImage().IsOk());
    EXPECT_EQ(fresh.Poll(), PMAPSAPI_STATUS_NOTHING_REQUESTED);
    // No service configured: nothing leaves the machine.
    EXPECT_EQ(fresh.StartRequest(), PMAPSAPI_STATUS_FAILED);
}

TEST_F(MapsTest, RequestCarriesTheQueryKeysInOrder)
{
    m_Server.SetReply(HttpResponder::Response(MakePng(2, 2)));
    m_Maps.SetCenter(52.5163, 13.3777);
    // Zoom is set as zero or a negative number and sent as its magnitude, so -15 goes out as
    // zoom=15.
    m_Maps.SetZoom(-15);
    m_Maps.SetSize(640, 480);
    EXPECT_EQ(FetchTarget(),
              "/maps/api/staticmap?center=52.5163%2C13.3777&zoom=15&size=640x480&format=png&maptype=roadmap"
              "&mobile=true&sensor=true&key=k3y%2F%2B");
    EXPECT_EQ(m_Server.GetRequests().back().method, "GET");

    // Types 0 and 1 both go out as roadmap. The search text ends in an ampersand, so the whole
    // value must match and not just its beginning.
    struct {
        int type;
        const char* name;
    } types[] = {{0, "roadmap"}, {1, "roadmap"}, {2, "satellite"}, {3, "terrain"}, {4, "hybrid"}};
    for (const auto& t : types) {
        m_Maps.SetMapType(t.type);
        std::string target = FetchTarget();
        EXPECT_NE(target.find(std::string("&maptype=") + t.name + "&"), std::string::npos) << target;
    }

    m_Maps.SetZoom(0);
    m_Maps.SetCenter(-90, 180);
    std::string target = FetchTarget();
    EXPECT_NE(target.find("center=-90%2C180&zoom=0&"), std::string::npos) << target;
}

TEST_F(MapsTest, SettingsOutOfRangeFailBeforeAnyTraffic)
{
    struct Case {
        const char* name;
        double latitude, longitude;
        int zoom;
        uint32_t width, height;
        int type;
        int status;
    };
    // Ordered comparisons with NaN are false, so a check for below the minimum or above the
    // maximum would let it pass; its two rows make sure it is refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // All but the last two rows break a single setting. Those two fix the order of the checks:
    // latitude 91 with zoom 3 reports the centre, and zoom 3 with size 700 and type 9 reports the
    // zoom.
    Case cases[] = {
        {"latitude 90.5", 90.5, 0, -17, 500, 500, 0, PMAPSAPI_STATUS_BAD_CENTER},
        {"latitude -90.5", -90.5, 0, -17, 500, 500, 0, PMAPSAPI_STATUS_BAD_CENTER},
        {"longitude 180.5", 0, 180.5, -17, 500, 500, 0, PMAPSAPI_STATUS_BAD_CENTER},
        {"latitude not a number", nan, 0, -17, 500, 500, 0, PMAPSAPI_STATUS_BAD_CENTER},
        {"longitude not a number", 0, nan, -17, 500, 500, 0, PMAPSAPI_STATUS_BAD_CENTER},
        {"zoom 1", 0, 0, 1, 500, 500, 0, PMAPSAPI_STATUS_BAD_ZOOM},
        {"zoom -20", 0, 0, -20, 500, 500, 0, PMAPSAPI_STATUS_BAD_ZOOM},
        {"width 641", 0, 0, -17, 641, 100, 0, PMAPSAPI_STATUS_BAD_SIZE},
        {"height 641", 0, 0, -17, 100, 641, 0, PMAPSAPI_STATUS_BAD_SIZE},
        {"map type 5", 0, 0, -17, 500, 500, 5, PMAPSAPI_STATUS_BAD_MAP_TYPE},
        {"map type -1", 0, 0, -17, 500, 500, -1, PMAPSAPI_STATUS_BAD_MAP_TYPE},
        {"centre checked first", 91, 0, 3, 700, 700, 9, PMAPSAPI_STATUS_BAD_CENTER},
        {"zoom before size", 0, 0, 3, 700, 700, 9, PMAPSAPI_STATUS_BAD_ZOOM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Maps.SetCenter(c.latitude, c.longitude);
        m_Maps.SetZoom(c.zoom);
        m_Maps.SetSize(c.width, c.height);
        m_Maps.SetMapType(c.type);
        EXPECT_EQ(m_Maps.StartRequest(), c.status);
        EXPECT_EQ(m_Maps.GetStatus(), c.status);
        EXPECT_EQ(m_Maps.Poll(), c.status);
    }
    // This must stay ahead of the fetch below, which does connect. Zero connections shows that the
    // refusals came from the checks, not from a server answer.
    EXPECT_EQ(m_Server.GetConnectionCount(), 0);

    // The limits themselves are accepted.
    m_Server.SetReply(HttpResponder::Response(MakePng(1, 1)));
    m_Maps.SetCenter(90.0, -180.0);
    m_Maps.SetZoom(-19);
    m_Maps.SetSize(640, 640);
    m_Maps.SetMapType(4);
    EXPECT_NE(FetchTarget(), "");
}

TEST_F(MapsTest, PngAnswerBecomesTheImage)
{
    m_Server.SetReply(HttpResponder::Response(MakePng(40, 30), "Content-Type: image/png\r\n"));
    m_Maps.SetSize(40, 30);
    ASSERT_EQ(m_Maps.StartRequest(), PMAPSAPI_STATUS_LOADING);
    EXPECT_EQ(PollToEnd(), PMAPSAPI_STATUS_READY);
    EXPECT_EQ(m_Maps.Poll(), PMAPSAPI_STATUS_READY);

    PGImage& image = m_Maps.GetImage();
    ASSERT_TRUE(image.IsOk());
    EXPECT_EQ(image.GetWidth(), 40);
    EXPECT_EQ(image.GetHeight(), 30);
    EXPECT_EQ(image.GetLayout(), PGIMAGE_LAYOUT_BGRA_PREMUL);
    PGColor left = image.GetPixel(3, 29), right = image.GetPixel(39, 0);
    EXPECT_EQ(left, PGColor(255, 0, 0, 255));
    // The stored layout is premultiplied, where blue at half opacity is about 128, yet GetPixel
    // must give 255: it returns the colour with the alpha divided out again.
    EXPECT_EQ(right.m_Blue, 255);
    EXPECT_EQ(right.m_Red, 0);
    EXPECT_NEAR(right.m_Alpha, 128, 1);
}

TEST_F(MapsTest, NonPngOr404AnswersFailAndKeepTheEarlierImage)
{
    m_Server.SetReply(HttpResponder::Response(MakePng(8, 4)));
    m_Maps.StartRequest();
    ASSERT_EQ(PollToEnd(), PMAPSAPI_STATUS_READY);

    std::string png = MakePng(6, 6);
    // Two of the replies hold a complete PNG: the 404 must fail by its status code alone, and the
    // last one because the body ends before the declared 9999 bytes.
    struct {
        const char* name;
        std::string reply;
    } failures[] = {
        {"html page", HttpResponder::Response("<html><body>quota exceeded</body></html>",
                                              "Content-Type: text/html\r\n")},
        {"404 with a png body", "HTTP/1.1 404 Not Found\r\nContent-Length: " + std::to_string(png.size()) +
                                    "\r\n\r\n" + png},
        {"truncated png", HttpResponder::Response(png.substr(0, png.size() / 2))},
        {"empty body", HttpResponder::Response("")},
        {"connection closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 9999\r\n\r\n" + png},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        m_Server.SetReply(f.reply);
        ASSERT_EQ(m_Maps.StartRequest(), PMAPSAPI_STATUS_LOADING);
        EXPECT_EQ(PollToEnd(), PMAPSAPI_STATUS_FAILED);
        EXPECT_EQ(m_Maps.GetImage().GetWidth(), 8);
        EXPECT_EQ(m_Maps.GetImage().GetHeight(), 4);
    }

    // An unreachable port is found out while polling, so the start still reports LOADING. An https
    // address is turned down by StartRequest itself.
    m_Maps.SetServiceUrl(u"http://127.0.0.1:1");
    ASSERT_EQ(m_Maps.StartRequest(), PMAPSAPI_STATUS_LOADING);
    EXPECT_EQ(PollToEnd(), PMAPSAPI_STATUS_FAILED);
    m_Maps.SetServiceUrl(u"https://127.0.0.1");
    EXPECT_EQ(m_Maps.StartRequest(), PMAPSAPI_STATUS_FAILED);
    EXPECT_EQ(m_Maps.GetImage().GetWidth(), 8);
}

TEST_F(MapsTest, ASettingChangeCancelsTheRunningRequest)
{
    // A held reply keeps the request in LOADING, so the setting change is certain to meet a
    // running request.
    HttpResponder::Reply silent;
    silent.hold = true;
    m_Server.SetReply(silent);
    ASSERT_EQ(m_Maps.StartRequest(), PMAPSAPI_STATUS_LOADING);
    EXPECT_EQ(m_Maps.Poll(), PMAPSAPI_STATUS_LOADING);
    m_Maps.SetCenter(48.1, 11.6);
    EXPECT_EQ(m_Maps.GetStatus(), PMAPSAPI_STATUS_IDLE);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m_Maps.Poll(), PMAPSAPI_STATUS_IDLE);

    m_Maps.StartRequest();
    m_Maps.Cancel();
    EXPECT_EQ(m_Maps.Poll(), PMAPSAPI_STATUS_IDLE);

    m_Server.SetReply(HttpResponder::Response(MakePng(3, 3)));
    m_Maps.SetTimeBudget(5);  // no cancel
    ASSERT_EQ(m_Maps.StartRequest(), PMAPSAPI_STATUS_LOADING);
    EXPECT_EQ(PollToEnd(), PMAPSAPI_STATUS_READY);
}

TEST(MapsGeometry, MercatorScaleAndZoomHelpers)
{
    // The world is 256 pixels wide at zoom 0 and doubles per level: 256 * 2^17 / 360 = 93206.7556
    // pixels per degree. The sign of the zoom does not matter.
    EXPECT_NEAR(PMapsApi::GetPixelsPerDegreeLongitude(-17), 93206.7556, 1e-4);
    EXPECT_DOUBLE_EQ(PMapsApi::GetPixelsPerDegreeLongitude(17), PMapsApi::GetPixelsPerDegreeLongitude(-17));
    EXPECT_DOUBLE_EQ(PMapsApi::GetPixelsPerDegreeLongitude(0), 256.0 / 360.0);
    // Mercator stretches latitude by 1 / cos(latitude). At 60 degrees the cosine is 0.5, which
    // doubles the scale; at 0 it equals the longitude scale, and south mirrors north.
    EXPECT_NEAR(PMapsApi::GetPixelsPerDegreeLatitude(60, -17), 2 * 93206.7556, 1e-3);
    EXPECT_DOUBLE_EQ(PMapsApi::GetPixelsPerDegreeLatitude(0, -17), PMapsApi::GetPixelsPerDegreeLongitude(-17));
    EXPECT_NEAR(PMapsApi::GetPixelsPerDegreeLatitude(-60, -17), 2 * 93206.7556, 1e-3);
    EXPECT_EQ(PMapsApi::GetMaxWidth(), 640u);
    EXPECT_EQ(PMapsApi::GetMaxHeight(), 640u);
    EXPECT_EQ(PMapsApi::GetMinLongitude(), -180.0);
    EXPECT_EQ(PMapsApi::GetMaxLongitude(), 180.0);

    EXPECT_EQ(IncrementIfNegative(-19), -18);
    EXPECT_EQ(IncrementIfNegative(-1), 0);
    EXPECT_EQ(IncrementIfNegative(0), 0);
    EXPECT_EQ(IncrementIfNegative(4), 4);
    EXPECT_EQ(AbsoluteInt(-17), 17);
    EXPECT_EQ(AbsoluteInt(5), 5);
    // The magnitude of the smallest int, 2147483648, does not fit in an int, so the result is held
    // at 2147483647.
    EXPECT_EQ(AbsoluteInt(std::numeric_limits<int>::min()), std::numeric_limits<int>::max());
}

}  // namespace
