#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/pscreentransition.h"

namespace {

uint64_t g_Now = 1000;

uint64_t TestClock()
{
    return g_Now;
}

cairo_surface_t* Filled(double r, double g, double b)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    return surface;
}

// The pixel at (x, y) of one frame over a green background, as 0xRRGGBB.
uint32_t PixelAt(PScreenTransition& transition, int x, int y)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_paint(cr);
    transition.Render(cr, 10, 10);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    uint32_t word = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target) +
                                                      y * cairo_image_surface_get_stride(target))[x];
    cairo_surface_destroy(target);
    return word & 0xFFFFFF;
}

// A pixel as 'r', 'b', 'k' (black) or '?'.
char Letter(uint32_t pixel)
{
    return pixel == 0xFF0000 ? 'r' : pixel == 0x0000FF ? 'b' : pixel == 0 ? 'k' : '?';
}

// Row y (or column x) of one frame, in letters.
std::string Row(PScreenTransition& transition, int y)
{
    std::string out;
    for (int x = 0; x < 10; ++x)
        out += Letter(PixelAt(transition, x, y));
    return out;
}

std::string Column(PScreenTransition& transition, int x)
{
    std::string out;
    for (int y = 0; y < 10; ++y)
        out += Letter(PixelAt(transition, x, y));
    return out;
}

TEST(PScreenTransition, FramesByKindAndTime)
{
    cairo_surface_t* red = Filled(1, 0, 0);
    cairo_surface_t* blue = Filled(0, 0, 1);
    struct Case {
        int32_t kind;
        uint64_t elapsed;  // of 300 ms
        const char* row;   // row 5
    } cases[] = {
        {PSCREEN_TRANSITION_SLIDE_LEFT, 0, "rrrrrrrrrr"},
        {PSCREEN_TRANSITION_SLIDE_LEFT, 150, "rrbbbbbbbb"},  // p = 0.707: 7 px moved
        {PSCREEN_TRANSITION_SLIDE_LEFT, 300, "bbbbbbbbbb"},
        {PSCREEN_TRANSITION_SLIDE_RIGHT, 150, "bbbbbbbrrr"},
        {PSCREEN_TRANSITION_SLIDE_UP, 300, "bbbbbbbbbb"},
        {PSCREEN_TRANSITION_CROSS_FADE, 0, "rrrrrrrrrr"},
        {PSCREEN_TRANSITION_CROSS_FADE, 300, "bbbbbbbbbb"},
        {PSCREEN_TRANSITION_FADE_OUT, 300, "kkkkkkkkkk"},
        {PSCREEN_TRANSITION_FADE_IN, 300, "bbbbbbbbbb"},
        {PSCREEN_TRANSITION_SWAP_FADE, 0, "rrrrrrrrrr"},
        {PSCREEN_TRANSITION_SQUARE_SHUTTER, 100, "kkkkkkkkkk"},  // p = 0.5: closed
        {PSCREEN_TRANSITION_SQUARE_SHUTTER, 150, "kk?bbbb?kk"},  // hole from 2.93 to 7.07
        {PSCREEN_TRANSITION_ROUND_SHUTTER, 100, "kkkkkkkkkk"},
        {PSCREEN_TRANSITION_UNKNOWN, 150, "??????????"},  // draws nothing
    };
    for (const Case& c : cases) {
        PScreenTransition transition(TestClock);
        g_Now = 1000;
        transition.Start(c.kind, 300, red, blue);
        g_Now += c.elapsed;
        EXPECT_EQ(Row(transition, 5), c.row) << c.kind << " at " << c.elapsed;
    }
    // The round shutter's first frame darkens the corners, not the middle.
    PScreenTransition round(TestClock);
    g_Now = 0;
    round.Start(PSCREEN_TRANSITION_ROUND_SHUTTER, 300, red, blue);
    EXPECT_NE(Row(round, 0)[0], 'r');
    EXPECT_EQ(Row(round, 5)[5], 'r');
    cairo_surface_destroy(red);
    cairo_surface_destroy(blue);
}

bool Near(uint32_t pixel, uint32_t expected)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int a = (pixel >> shift) & 0xFF, b = (expected >> shift) & 0xFF;
        if (std::abs(a - b) > 2)
            return false;
    }
    return true;
}

// Every animated kind at its start, at half progress (sin 30 degrees, a
// third of the time) and at its end: the line through the middle (row 5,
// column 5 for the vertical slides) and the centre pixel. Red is the old
// picture, blue the new one, green what was drawn before.
TEST(PScreenTransition, StartHalfAndEndOfEveryKind)
{
    cairo_surface_t* red = Filled(1, 0, 0);
    cairo_surface_t* blue = Filled(0, 0, 1);
    struct Case {
        int32_t kind;
        uint64_t elapsed;   // of 300 ms
        const char* line;   // null: a uniform blend, see centre
        uint32_t centre;
    } cases[] = {
        {PSCREEN_TRANSITION_SLIDE_LEFT, 0, "rrrrrrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_SLIDE_LEFT, 100, "rrrrbbbbbb", 0x0000FF},  // old at -5, new at (int)(10 - 5.0000001)
        {PSCREEN_TRANSITION_SLIDE_LEFT, 300, "bbbbbbbbbb", 0x0000FF},
        {PSCREEN_TRANSITION_SLIDE_RIGHT, 0, "rrrrrrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_SLIDE_RIGHT, 100, "bbbbbrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_SLIDE_RIGHT, 300, "bbbbbbbbbb", 0x0000FF},
        {PSCREEN_TRANSITION_SLIDE_UP, 0, "rrrrrrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_SLIDE_UP, 100, "rrrrbbbbbb", 0x0000FF},
        {PSCREEN_TRANSITION_SLIDE_UP, 300, "bbbbbbbbbb", 0x0000FF},
        {PSCREEN_TRANSITION_SLIDE_DOWN, 0, "rrrrrrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_SLIDE_DOWN, 100, "bbbbbrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_SLIDE_DOWN, 300, "bbbbbbbbbb", 0x0000FF},
        {PSCREEN_TRANSITION_CROSS_FADE, 0, "rrrrrrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_CROSS_FADE, 100, nullptr, 0x404080},  // half red over green, half blue over that
        {PSCREEN_TRANSITION_CROSS_FADE, 300, "bbbbbbbbbb", 0x0000FF},
        {PSCREEN_TRANSITION_SWAP_FADE, 0, "rrrrrrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_SWAP_FADE, 100, "kkkkkkkkkk", 0x000000},
        {PSCREEN_TRANSITION_SWAP_FADE, 300, "bbbbbbbbbb", 0x0000FF},
        {PSCREEN_TRANSITION_FADE_OUT, 0, "rrrrrrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_FADE_OUT, 100, nullptr, 0x800000},
        {PSCREEN_TRANSITION_FADE_OUT, 300, "kkkkkkkkkk", 0x000000},
        {PSCREEN_TRANSITION_FADE_IN, 0, "kkkkkkkkkk", 0x000000},
        {PSCREEN_TRANSITION_FADE_IN, 100, nullptr, 0x000080},
        {PSCREEN_TRANSITION_FADE_IN, 300, "bbbbbbbbbb", 0x0000FF},
        {PSCREEN_TRANSITION_SQUARE_SHUTTER, 0, "rrrrrrrrrr", 0xFF0000},  // the hole is the whole picture
        {PSCREEN_TRANSITION_SQUARE_SHUTTER, 100, "kkkkkkkkkk", 0x000000},
        {PSCREEN_TRANSITION_SQUARE_SHUTTER, 300, "bbbbbbbbbb", 0x0000FF},
        {PSCREEN_TRANSITION_ROUND_SHUTTER, 0, "rrrrrrrrrr", 0xFF0000},
        {PSCREEN_TRANSITION_ROUND_SHUTTER, 100, "kkkkkkkkkk", 0x000000},
        {PSCREEN_TRANSITION_ROUND_SHUTTER, 300, "bbbbbbbbbb", 0x0000FF},
    };
    for (const Case& c : cases) {
        PScreenTransition transition(TestClock);
        g_Now = 1000;
        transition.Start(c.kind, 300, red, blue);
        g_Now += c.elapsed;
        bool vertical = c.kind == PSCREEN_TRANSITION_SLIDE_UP || c.kind == PSCREEN_TRANSITION_SLIDE_DOWN;
        if (c.line) {
            EXPECT_EQ(vertical ? Column(transition, 5) : Row(transition, 5), c.line) << c.kind << " at " << c.elapsed;
        }
        uint32_t centre = PixelAt(transition, 5, 5);
        EXPECT_TRUE(Near(centre, c.centre)) << c.kind << " at " << c.elapsed << ": " << std::hex << centre;
    }
    // The round shutter's last frame leaves the corners black too.
    PScreenTransition round(TestClock);
    g_Now = 0;
    round.Start(PSCREEN_TRANSITION_ROUND_SHUTTER, 300, red, blue);
    g_Now = 300;
    EXPECT_NE(PixelAt(round, 0, 0), 0x0000FFu);
    EXPECT_EQ(PixelAt(round, 5, 0), 0x0000FFu);
    cairo_surface_destroy(red);
    cairo_surface_destroy(blue);
}

// A clock behind the start (which the monotonic clock never is, but a
// caller's may be) holds the slide at its first frame instead of running it
// backwards; a clock far past the end holds the last.
TEST(PScreenTransition, ProgressStaysBetweenStartAndEnd)
{
    cairo_surface_t* red = Filled(1, 0, 0);
    cairo_surface_t* blue = Filled(0, 0, 1);
    PScreenTransition transition(TestClock);
    g_Now = 10000;
    transition.Start(PSCREEN_TRANSITION_SLIDE_LEFT, 400, red, blue);
    g_Now = 9000;
    EXPECT_NEAR(transition.GetProgress(), 0.0, 1e-12);
    EXPECT_EQ(Row(transition, 5), "rrrrrrrrrr");
    EXPECT_FALSE(transition.IsFinished());
    g_Now = 10200;
    EXPECT_NEAR(transition.GetProgress(), std::sqrt(0.5), 1e-12);
    g_Now = 99999;
    EXPECT_EQ(transition.GetProgress(), 1.0);
    EXPECT_EQ(Row(transition, 5), "bbbbbbbbbb");
    cairo_surface_destroy(red);
    cairo_surface_destroy(blue);
}

TEST(PScreenTransition, StartFinishAndSurfaces)
{
    cairo_surface_t* red = Filled(1, 0, 0);
    cairo_surface_t* blue = Filled(0, 0, 1);
    PScreenTransition transition(TestClock);
    g_Now = 5000;
    EXPECT_EQ(transition.Start(PSCREEN_TRANSITION_SLIDE_DOWN, 6000, red, blue), 0u);
    EXPECT_EQ(transition.GetDuration(), 5000u);
    g_Now += 4999;
    EXPECT_FALSE(transition.IsFinished());
    g_Now += 1;
    EXPECT_TRUE(transition.IsFinished());
    EXPECT_EQ(Row(transition, 0), "kkkkkkkkkk");  // surfaces dropped

    transition.Start(PSCREEN_TRANSITION_NONE, 500, red, nullptr);
    EXPECT_EQ(transition.GetDuration(), 0u);
    EXPECT_EQ(transition.GetProgress(), 1.0);
    EXPECT_EQ(Row(transition, 0), "rrrrrrrrrr");  // only one picture
    EXPECT_TRUE(transition.IsFinished());
    // The transition holds its own references.
    EXPECT_EQ(cairo_surface_get_reference_count(red), 1u);
    cairo_surface_destroy(red);
    cairo_surface_destroy(blue);

    struct Name {
        const PChar* name;
        int32_t kind;
    } names[] = {{u"crossfade", 6}, {u"SQUARESHUTTER", 11}, {u"None", 1}, {u"Unknown", 0}, {u"", 0}, {u"Spin", 0}};
    for (const Name& n : names)
        EXPECT_EQ(LookupTransitionKind(n.name), n.kind);
}

}  // namespace
