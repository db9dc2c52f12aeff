// The main menu's pictures linked into the program: each decodes at its
// size, a pressed picture differs from its normal one, the item tiles keep
// their corners clear, and the background is opaque and dark where the
// product line is written.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DrivaltoMenuBackground.h"
#include "DrivaltoMenuClose.h"
#include "DrivaltoMenuClosePressed.h"
#include "DrivaltoMenuConnect.h"
#include "DrivaltoMenuConnectPressed.h"
#include "DrivaltoMenuConsole.h"
#include "DrivaltoMenuConsolePressed.h"
#include "DrivaltoMenuDashboards.h"
#include "DrivaltoMenuDashboardsPressed.h"
#include "DrivaltoMenuDatalogging.h"
#include "DrivaltoMenuDataloggingPressed.h"
#include "DrivaltoMenuDiagnostics.h"
#include "DrivaltoMenuDiagnosticsPressed.h"
#include "DrivaltoMenuPageBack.h"
#include "DrivaltoMenuPageBackPressed.h"
#include "DrivaltoMenuPageForward.h"
#include "DrivaltoMenuPageForwardPressed.h"
#include "DrivaltoMenuSettings.h"
#include "DrivaltoMenuSettingsPressed.h"
#include "DrivaltoMenuVehicles.h"
#include "DrivaltoMenuVehiclesPressed.h"
#include "pgraphics/pgimage.h"

namespace {

// Turns PNG byte arrays compiled into the program into PGImage objects and judges them by size and
// pixels, with no file or window involved. The PNG macro pairs an array with its length in a Png,
// Decode makes an image of that, and SamePixels compares two such images. The tests share no
// state: each decodes what it needs afresh.
struct Png {
    const uint8_t* bytes;
    uint32_t size;
};
// Token pasting needs both symbols from the picture's header: PNG(DrivaltoMenuClose) becomes
// Png{DrivaltoMenuClose, DrivaltoMenuCloseSize}.
#define PNG(name) Png{name, name##Size}

PGImage Decode(const Png& png)
{
    PGImage image;
    // The outcome of loading is not reported here, so callers check IsOk before they read pixels.
    image.LoadFromMemory(png.bytes, png.size, PGIMAGE_KIND_PNG);
    return image;
}

bool SamePixels(const PGImage& a, const PGImage& b)
{
    // The sizes must match before memcmp runs, since one byte count serves both buffers: 96 x 96
    // pixels at 4 bytes each is 36864 bytes. Images of different sizes simply count as different.
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           std::memcmp(a.GetPixels(), b.GetPixels(), static_cast<size_t>(a.GetWidth()) * a.GetHeight() * 4) == 0;
}

TEST(MenuPictures, PairsDecodeAtTheirSizesAndThePressedLookDiffers)
{
    struct Pair {
        const char* name;
        Png normal, pressed;
        int width, height;
        // Selects the extra opacity check near the top edge.
        bool tile;
    };
    const Pair pairs[] = {
        {"dashboards", PNG(DrivaltoMenuDashboards), PNG(DrivaltoMenuDashboardsPressed), 96, 96, true},
        {"diagnostics", PNG(DrivaltoMenuDiagnostics), PNG(DrivaltoMenuDiagnosticsPressed), 96, 96, true},
        {"vehicles", PNG(DrivaltoMenuVehicles), PNG(DrivaltoMenuVehiclesPressed), 96, 96, true},
        {"data logging", PNG(DrivaltoMenuDatalogging), PNG(DrivaltoMenuDataloggingPressed), 96, 96, true},
        {"console", PNG(DrivaltoMenuConsole), PNG(DrivaltoMenuConsolePressed), 96, 96, true},
        {"settings", PNG(DrivaltoMenuSettings), PNG(DrivaltoMenuSettingsPressed), 96, 96, true},
        {"page back", PNG(DrivaltoMenuPageBack), PNG(DrivaltoMenuPageBackPressed), 32, 32, false},
        {"page forward", PNG(DrivaltoMenuPageForward), PNG(DrivaltoMenuPageForwardPressed), 32, 32, false},
        {"connect", PNG(DrivaltoMenuConnect), PNG(DrivaltoMenuConnectPressed), 96, 32, false},
        {"close", PNG(DrivaltoMenuClose), PNG(DrivaltoMenuClosePressed), 96, 32, false},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        PGImage normal = Decode(pair.normal), pressed = Decode(pair.pressed);
        // ASSERT leaves the whole test on failure, so neither the pixel reads below nor the
        // comparisons after the loop meet a picture that failed to decode.
        ASSERT_TRUE(normal.IsOk());
        ASSERT_TRUE(pressed.IsOk());
        EXPECT_EQ(normal.GetWidth(), pair.width);
        EXPECT_EQ(normal.GetHeight(), pair.height);
        EXPECT_EQ(pressed.GetWidth(), pair.width);
        EXPECT_EQ(pressed.GetHeight(), pair.height);
        EXPECT_FALSE(SamePixels(normal, pressed));
        // Clear corners, a (nearly) solid middle: the shape shows on any
        // background.
        EXPECT_EQ(normal.GetPixel(0, 0).m_Alpha, 0);
        EXPECT_EQ(normal.GetPixel(pair.width - 1, pair.height - 1).m_Alpha, 0);
        EXPECT_GT(normal.GetPixel(pair.width / 2, pair.height / 2).m_Alpha, 200);
        if (pair.tile) {
            // For a 96 x 96 tile this is the pixel (48, 8), which must be fully opaque, while the
            // centre may be slightly translucent.
            EXPECT_EQ(normal.GetPixel(pair.width / 2, 8).m_Alpha, 255);
        }
    }
    // The pictures of different items are different drawings.
    EXPECT_FALSE(SamePixels(Decode(PNG(DrivaltoMenuPageBack)), Decode(PNG(DrivaltoMenuPageForward))));
    // Both are 96 x 32, so the pixels decide the result and not the size.
    EXPECT_FALSE(SamePixels(Decode(PNG(DrivaltoMenuConnect)), Decode(PNG(DrivaltoMenuClose))));
    EXPECT_FALSE(SamePixels(Decode(PNG(DrivaltoMenuDashboards)), Decode(PNG(DrivaltoMenuSettings))));
}

TEST(MenuPictures, BackgroundIsOpaqueAndDarkUnderTheProductLine)
{
    PGImage background = Decode(PNG(DrivaltoMenuBackground));
    ASSERT_TRUE(background.IsOk());
    // The loop steps below are this size minus one, so they visit just the four corners, from (0,
    // 0) to (319, 479). A new size means changing them too.
    EXPECT_EQ(background.GetWidth(), 320);
    EXPECT_EQ(background.GetHeight(), 480);
    for (int y = 0; y < 480; y += 479)
        for (int x = 0; x < 320; x += 319)
            EXPECT_EQ(background.GetPixel(x, y).m_Alpha, 255) << x << "," << y;
    // After the conversion to gray one channel stands for the brightness. The sample lies near the
    // bottom left corner and must be in the darkest quarter of the range.
    EXPECT_LT(background.GetPixel(5, 475).ToGray().m_Red, 64);
}

}  // namespace
