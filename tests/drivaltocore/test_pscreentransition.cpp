#include <gtest/gtest.h>

#include <cairo.h>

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

// The pixels of row y after one frame, as 'r', 'b', 'k' (black) or '?'.
std::string Row(PScreenTransition& transition, int y)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 10, 10);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_paint(cr);
    transition.Render(cr, 10, 10);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    const uint32_t* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(target) +
                                                            y * cairo_image_surface_get_stride(target));
    std::string out;
    for (int x = 0; x < 10; ++x) {
        uint32_t p = row[x] & 0xFFFFFF;
        out += p == 0xFF0000 ? 'r' : p == 0x0000FF ? 'b' : p == 0 ? 'k' : '?';
    }
    cairo_surface_destroy(target);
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
