// The video program's own rules, without a display: how the video is sized
// to the display, how the time-limit argument reads, and where the size of
// an MPEG video is found when the player does not report it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumivoapp.h"
#include "pwidgets/media/pwvideosplashscreen.h"

namespace {

struct FitCase {
    const char* what;
    wxSize video, display, expected;
};

TEST(LumivoSizing, VideoIsScaledToTheDisplayKeepingItsShape)
{
    // Two of the rows need both steps. 1000 x 200 grown to the height 1080 would be 5400 wide, so
    // the width 1920 decides and gives 1920 * 200 / 1000 = 384. 1000 x 900 reduced to the width
    // 800 is still 720 tall, so the height 480 decides and gives 800 * 480 / 720 = 533.3, expected
    // as 533: the fraction is dropped.
    const FitCase cases[] = {
        {"16:9 grown to a 16:9 display", {1280, 720}, {1920, 1080}, {1920, 1080}},
        {"4:3 grown until it is as tall as a wide display", {640, 480}, {1920, 1080}, {1440, 1080}},
        {"16:9 grown until it is as wide as a 4:3 display", {640, 360}, {1024, 768}, {1024, 576}},
        {"grown past the width, then back to it", {1000, 200}, {1920, 1080}, {1920, 384}},
        {"larger both ways: to the width, then the height", {3840, 2160}, {800, 480}, {800, 450}},
        {"wider only: reduced to the width", {1600, 400}, {800, 480}, {800, 200}},
        {"taller only: reduced to the height", {400, 1000}, {800, 480}, {192, 480}},
        {"to the width and still too tall: then the height", {1000, 900}, {800, 480}, {533, 480}},
        {"exactly as wide, less tall: left alone", {1920, 800}, {1920, 1080}, {1920, 800}},
        {"exactly as tall, less wide: left alone", {1000, 1080}, {1920, 1080}, {1000, 1080}},
        {"exactly the display", {800, 480}, {800, 480}, {800, 480}},
        {"no size: the display", {0, 0}, {1920, 1080}, {1920, 1080}},
        {"no height: the display", {640, 0}, {800, 480}, {800, 480}},
        {"no width: the display", {0, 480}, {800, 480}, {800, 480}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        wxSize fitted = PWidgetsFitVideoSize(c.video, c.display);
        EXPECT_EQ(fitted.x, c.expected.x);
        EXPECT_EQ(fitted.y, c.expected.y);
    }
}

// Odd shapes on odd displays: never beyond the display, one side meets it
// to within a pixel, and the shape holds to within a pixel.
TEST(LumivoSizing, AnyVideoMeetsTheDisplayOnOneSide)
{
    const wxSize displays[] = {{800, 480}, {1024, 600}, {1920, 1080}, {1366, 768}};
    for (const wxSize& display : displays) {
        // The steps give 12 widths (97 to 3738) and 12 heights (61 to 2888), from very tall to
        // very wide, on each of the four displays.
        for (int vw = 97; vw < 4000; vw += 331) {
            for (int vh = 61; vh < 3000; vh += 257) {
                SCOPED_TRACE(testing::Message() << vw << "x" << vh << " on " << display.x << "x" << display.y);
                wxSize fitted = PWidgetsFitVideoSize(wxSize(vw, vh), display);
                // ASSERT ends the test at the first bad size, so one broken rule does not report
                // hundreds of failures.
                ASSERT_LE(fitted.x, display.x);
                ASSERT_LE(fitted.y, display.y);
                ASSERT_TRUE(fitted.x >= display.x - 1 || fitted.y >= display.y - 1);
                // The shape holds to within a pixel on the side the other
                // one gives.
                double widthFromHeight = static_cast<double>(fitted.y) * vw / vh;
                double heightFromWidth = static_cast<double>(fitted.x) * vh / vw;
                // One side within a pixel is enough, because a fraction dropped from the short
                // side grows when scaled back to the long one. 97 x 2888 on 800 x 480 fits as 16 x
                // 480: the height gives a width of 16.1, which holds, but the width 16 gives a
                // height of only 476.4.
                ASSERT_TRUE(std::abs(fitted.x - widthFromHeight) <= 1.0 || std::abs(fitted.y - heightFromWidth) <= 1.0);
            }
        }
    }
}

TEST(LumivoTimeLimit, TheLeadingNumberOfSecondsCounts)
{
    // 2147483 is the last whole second whose milliseconds fit a 32-bit int (at most 2147483647);
    // 2147484 would overflow and must read as 0, as must negative numbers and text without a
    // leading number. 0x10 is read as decimal, so its number ends at the x and is 0.
    const struct {
        const char* text;
        int milliseconds;
    } cases[] = {
        {"15", 15000},
        {"2", 2000},
        {"3abc", 3000},
        {" 4", 4000},
        {"+5", 5000},
        {"007", 7000},
        {"2147483", 2147483000},
        {"2.9", 2000},
        {"0", 0},
        {"abc", 0},
        {"", 0},
        {"-5", 0},
        {"2147484", 0},
        {"99999999999999999999", 0},
        {"0x10", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LumivoTimeLimitMs(c.text), c.milliseconds);
    }
}

class LumivoMpegSize : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("lumivo-size-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    wxString Write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::string path = (folder / name).string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the reader gets its path. Writing to a name again replaces the old
        // content.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return wxString::FromUTF8(path.c_str());
    }

    std::filesystem::path folder;
};

TEST_F(LumivoMpegSize, TheFirstSequenceHeaderGivesTheSize)
{
    // A pack header, then a sequence header of 720 x 576 (0x2D0, 0x240),
    // then one of another size that must not count.
    std::vector<unsigned char> bytes = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01,
                                        0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x13, 0xFF, 0xFF,
                                        0x00, 0x00, 0x01, 0xB3, 0x14, 0x00, 0xF0, 0x13};
    // The three bytes after the start code hold two 12-bit numbers: 2D 02 40 splits into 2D0 and
    // 240. Taking the later header instead would give 320 x 240 from 14 00 F0.
    wxSize size = PWidgetsReadMpegVideoSize(Write("pal.mpg", bytes));
    EXPECT_EQ(size, wxSize(720, 576));

    // A header past the first 64 KiB is not looked for.
    std::vector<unsigned char> late(70000, 0xFF);
    // This header is complete and the 0xFF filler holds no start code, so only its place after
    // byte 65536 keeps it from being found.
    late.insert(late.end(), {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x13});
    EXPECT_EQ(PWidgetsReadMpegVideoSize(Write("late.mpg", late)), wxSize(0, 0));
}

TEST_F(LumivoMpegSize, NoHeaderNoSize)
{
    // The cut header has two of its three size bytes, so the width could be read but not the whole
    // height; no half-read size may come out.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'n', 'o', 't', ' ', 'v', 'i', 'd', 'e', 'o'}},
        {"cut short after the start code", {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02}},
        {"a zero size", {0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x00, 0x13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PWidgetsReadMpegVideoSize(Write("file", c.bytes)), wxSize(0, 0));
    }
    EXPECT_EQ(PWidgetsReadMpegVideoSize(wxString::FromUTF8((folder / "missing.mpg").string().c_str())),
              wxSize(0, 0));
    // On Linux a folder can be opened for reading and fails only when it is read, so this is a
    // different path from the missing file.
    EXPECT_EQ(PWidgetsReadMpegVideoSize(wxString::FromUTF8(folder.string().c_str())), wxSize(0, 0));
}

}  // namespace
