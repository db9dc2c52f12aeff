/*
 * Checks PGColor: its byte layout, the conversion to grey, the two blending functions and the
 * handover to cairo. The expected bytes are exact, because the conversions cut fractions off and a
 * switch to rounding would shift some of them by one. ExpectColor compares the four channels
 * separately, so a failure names the one that is off; the last test reads back a cairo source and
 * a painted pixel.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include "pgraphics/pgcolor.h"

namespace {

void ExpectColor(const PGColor& c, int r, int g, int b, int a)
{
    EXPECT_EQ(c.m_Red, r);
    EXPECT_EQ(c.m_Green, g);
    EXPECT_EQ(c.m_Blue, b);
    EXPECT_EQ(c.m_Alpha, a);
}

TEST(PGColor, DefaultIsOpaqueBlackAndBytesLieInOrder)
{
    ExpectColor(PGColor(), 0, 0, 0, 255);
    PGColor c(1, 2, 3, 4);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&c);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(bytes[3], 4);
}

TEST(PGColor, ToGrayWeighsAndTruncates)
{
    ExpectColor(PGColor(255, 0, 0, 77).ToGray(), 76, 76, 76, 77);
    ExpectColor(PGColor(0, 255, 0, 1).ToGray(), 150, 150, 150, 1);
    ExpectColor(PGColor(0, 0, 255, 255).ToGray(), 28, 28, 28, 255);
    // White gives 255 although the single channels above give 76 + 150 + 28 = 254, so the cut
    // comes after the weighted sum.
    ExpectColor(PGColor(255, 255, 255, 0).ToGray(), 255, 255, 255, 0);
}

TEST(PGColor, InterpolateClampsAndTruncatesEachByte)
{
    PGColor black(0, 0, 0, 0), white(255, 255, 255, 255);
    ExpectColor(PGColorInterpolate(1.5, black, white), 255, 255, 255, 255);
    ExpectColor(PGColorInterpolate(-0.5, black, white), 0, 0, 0, 0);
    ExpectColor(PGColorInterpolate(0.5, black, white), 127, 127, 127, 127);
    ExpectColor(PGColorInterpolate(0.25, PGColor(100, 0, 200, 255), PGColor(0, 100, 0, 55)), 75, 25, 150, 205);
}

TEST(PGColor, Gradient3PassesThroughTheMiddleColour)
{
    PGColor c0(0, 0, 0, 255), c1(10, 200, 30, 40), c2(255, 255, 255, 255);
    ExpectColor(PGColorGradient3(0.5, c0, c1, c2), 10, 200, 30, 40);
    ExpectColor(PGColorGradient3(0.0, c0, c1, c2), 0, 0, 0, 255);
    ExpectColor(PGColorGradient3(1.0, c0, c1, c2), 255, 255, 255, 255);
    // 0.75 is halfway from c1 to c2: red (10 + 255) / 2 = 132.5, cut to 132.
    ExpectColor(PGColorGradient3(0.75, c0, c1, c2), 132, 227, 142, 147);
}

TEST(PGColor, CairoSourceIsRgbWhenOpaqueAndRgbaOtherwise)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    double r, g, b, a;

    PGColor(255, 51, 0, 255).SetCairoSource(cr);
    ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
    EXPECT_DOUBLE_EQ(r, 255 * 0.00392156862745098);
    EXPECT_DOUBLE_EQ(g, 0.2);
    EXPECT_DOUBLE_EQ(b, 0.0);
    EXPECT_DOUBLE_EQ(a, 1.0);

    PGColor(0, 0, 255, 51).SetCairoSource(cr);
    cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a);
    EXPECT_DOUBLE_EQ(a, 51 * 0.00392156862745098);

    // The new surface starts out transparent, so the pixel ends up as the source itself: blue 255
    // * 51 / 255 = 51 = 0x33.
    cairo_paint(cr);
    cairo_surface_flush(surface);
    uint32_t word = *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
    EXPECT_EQ(word, 0x33000033u);  // premultiplied blue at alpha 51

    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

}  // namespace
