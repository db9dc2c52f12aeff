#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "fonttesthelpers.h"
#include "pgraphics/pgbuttonface.h"
#include "pgraphics/pgimage.h"

namespace {

const int kWidth = 200, kHeight = 80;

// Grey level of an opaque grey pixel, -1 for anything else.
int GreyAt(const PGImage& image, int x, int y)
{
    PGColor c = image.GetPixel(x, y);
    if (c.m_Alpha != 255 || std::abs(c.m_Red - c.m_Green) > 1 || std::abs(c.m_Red - c.m_Blue) > 1)
        return -1;
    return c.m_Red;
}

class PGButtonFace : public pgtest::FakeFontList {};

TEST_F(PGButtonFace, FramesByFlags)
{
    // Inner area 188 x 68 from (6, 6). The fill runs from its top (t = 0) to
    // its bottom (t = 1): y = 12.8 lies at t = 0.1, y = 40 at t = 0.5.
    struct {
        int flags;
        int fillNearTop, fillMiddle;
        int outlineTop;  // the outline is 3 wide on the top edge at y = 6
    } cases[] = {
        {0, 200, 158, 245},
        {PGBUTTON_HIGHLIGHTED, 116, 158, 226},
        {PGBUTTON_FLAT, 210, 210, 245},
        {PGBUTTON_FLAT | PGBUTTON_HIGHLIGHTED, 55, 55, 55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        PGImage image;
        PGRenderButtonFace(kWidth, kHeight, u"", image, c.flags);
        ASSERT_EQ(image.GetWidth(), kWidth);
        EXPECT_EQ(image.GetLayout(), PGIMAGE_LAYOUT_BGRA_PREMUL);
        EXPECT_EQ(image.GetPixel(1, 1).m_Alpha, 0);  // outside the frame: cleared
        EXPECT_EQ(image.GetPixel(8, 8).m_Alpha, 0);  // the round corner
        EXPECT_NEAR(GreyAt(image, 100, 12), c.fillNearTop, 3);
        EXPECT_NEAR(GreyAt(image, 100, 40), c.fillMiddle, 3);
        EXPECT_NEAR(GreyAt(image, 30, 6), c.outlineTop, 3);
    }
    // The gradient outline darkens towards the bottom: 55 at its end.
    PGImage image;
    PGRenderButtonFace(kWidth, kHeight, u"", image, 0);
    EXPECT_LT(GreyAt(image, 100, 74), GreyAt(image, 100, 6));
}

TEST_F(PGButtonFace, TextOnACopyOfAFrame)
{
    PGImage frame;
    PGRenderButtonFace(kWidth, kHeight, u"", frame, 0);
    PGImage face = frame;
    PGRenderButtonFace(kWidth, kHeight, u"MENU", face, PGBUTTON_KEEP_PIXELS | PGBUTTON_NO_FRAME);

    // Only the middle, where the fitted text lies, changes; what changes
    // turns white (the normal text fill, no outline).
    int changed = 0, white = 0;
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            PGColor before = frame.GetPixel(x, y), after = face.GetPixel(x, y);
            if (before == after)
                continue;
            changed++;
            EXPECT_TRUE(x >= 6 + 14 && x < kWidth - 6 - 14 && y >= 6 + 5 && y < kHeight - 6 - 5) << x << "," << y;
            EXPECT_GE(after.m_Red, before.m_Red);
            white += after == PGColor(255, 255, 255, 255);
        }
    }
    EXPECT_GT(white, 200);
    EXPECT_GT(changed, white);  // antialiased edges blend

    // An empty text changes nothing.
    PGImage unchanged = frame;
    PGRenderButtonFace(kWidth, kHeight, u"", unchanged, PGBUTTON_KEEP_PIXELS | PGBUTTON_NO_FRAME);
    EXPECT_EQ(std::memcmp(unchanged.GetPixels(), frame.GetPixels(), kWidth * kHeight * 4), 0);

    // Highlighted text with its outline: grey fill, white outline.
    PGImage highlighted = frame;
    PGRenderButtonFace(kWidth, kHeight, u"MENU", highlighted,
                       PGBUTTON_KEEP_PIXELS | PGBUTTON_NO_FRAME | PGBUTTON_HIGHLIGHTED | PGBUTTON_TEXT_OUTLINE);
    int grey = 0, outline = 0;
    for (int y = 11; y < kHeight - 11; y++) {  // inside the frame's fill (at most 210)
        for (int x = 20; x < kWidth - 20; x++) {
            PGColor c = highlighted.GetPixel(x, y);
            grey += c == PGColor(110, 110, 110, 255);
            outline += c.m_Red > 225;
        }
    }
    EXPECT_GT(grey, 50);
    EXPECT_GT(outline, 50);
}

TEST_F(PGButtonFace, RenderingTwiceGivesTheSamePixels)
{
    PGImage image;
    PGRenderButtonFace(kWidth, kHeight, u"Dashboards", image, PGBUTTON_TEXT_OUTLINE);
    PGImage first = image;
    PGRenderButtonFace(kWidth, kHeight, u"Dashboards", image, PGBUTTON_TEXT_OUTLINE);
    EXPECT_EQ(std::memcmp(image.GetPixels(), first.GetPixels(), kWidth * kHeight * 4), 0);

    // An image with one side of the size already keeps its own size (both
    // must differ for a new buffer).
    PGImage other;
    other.Create(kWidth, 30, PGIMAGE_LAYOUT_BGRA_PREMUL);
    PGRenderButtonFace(kWidth, kHeight, u"x", other, 0);
    EXPECT_EQ(other.GetHeight(), 30);
}

}  // namespace
