// The inclinometer view: which frames change the attitude, how angles are
// shown, the pitch marker's travel, the two dials' layout, the layers, the
// vehicle pictures, pixel probes of both modes, and screenshots.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <string>

#include "core/inclinometerview.h"
#include "pgraphics/canvas.h"
#include "viewtesthelpers.h"

namespace {

// Drives an InclinometerView through its public calls, then checks its state, its computed
// geometry or single pixels read back from an in-memory canvas. Mode 0, the one a new view starts
// in, draws one horizon display from a static and a motion layer; mode 1 draws two dials, the
// first for roll and the second for pitch. The usual order is SetMode, SetAttitude, Render, then
// the probes, since Render builds the layers and clears the dirty flag. Expected positions are
// worked out from the width and height passed to Render, so a change to the view's proportions
// means reworking the numbers here.
std::string Utf8Of(const PString& text)
{
    return WideToUtf8String(text.GetText()).GetText();
}

TEST(InclinometerView, FramesNeedRollAndPitch)
{
    // roll and pitch say whether the frame carries that value at all, so the 0 beside a false flag
    // is never put into the frame. changed covers both the dirty flag and the two angles.
    struct Case {
        const char* name;
        bool roll, pitch;
        double rollValue, pitchValue;
        bool changed;
    };
    const Case cases[] = {
        {"roll only", true, false, 5, 0, false},
        {"pitch only", false, true, 0, 5, false},
        {"neither", false, false, 0, 0, false},
        {"both", true, true, 5, -3, true},
        {"both as shown", true, true, 2, 1, false},
        {"pitch not a number", true, true, 5, std::nan(""), false},
        {"roll infinite", true, true, -INFINITY, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InclinometerView view;
        // Start from a known attitude and paint it. The paint clears the dirty flag, so a flag
        // seen later can only come from UpdateFromDataLog, and "both as shown" repeats exactly
        // this 2 and 1.
        view.SetAttitude(2, 1);
        pgtest::Canvas canvas(50, 50);
        view.Render(canvas.cr(), 50, 50);
        ASSERT_FALSE(view.IsDirty());
        FrameLog frame;
        if (c.roll)
            frame.Set(u"rotation_roll", c.rollValue, 1);
        // The two names are written in different letter case on purpose: the "both" case passes
        // only if the lookup ignores case.
        if (c.pitch)
            frame.Set(u"ROTATION_PITCH", c.pitchValue, 2);
        view.UpdateFromDataLog(&frame.log, 777);
        EXPECT_EQ(view.IsDirty(), c.changed);
        // A refused frame must leave both angles alone. With a roll of 5 and a pitch that is not a
        // number, the roll stays 2 rather than being taken by itself.
        EXPECT_EQ(view.GetRoll(), c.changed ? c.rollValue : 2.0);
        EXPECT_EQ(view.GetPitch(), c.changed ? c.pitchValue : 1.0);
    }
}

TEST(InclinometerView, AnglesShowInWholeDegrees)
{
    // The edge cases are the sign and the full turn: -0.4 and -0.0 round to zero and must lose
    // their minus, while 359.6 becomes 360 and is not wrapped to 0.
    const struct {
        double degrees;
        const char* shown;
    } cases[] = {{-0.4, "0\u00B0"}, {-0.6, "-1\u00B0"}, {0.4, "0\u00B0"}, {-0.0, "0\u00B0"},
                 {12.7, "13\u00B0"}, {-35.2, "-35\u00B0"}, {359.6, "360\u00B0"}};
    for (const auto& c : cases)
        EXPECT_EQ(Utf8Of(InclinometerView::FormatAngle(c.degrees)), c.shown) << c.degrees;
}

TEST(InclinometerView, PitchMarkerTravelEndsAt40Degrees)
{
    InclinometerView view;
    // 800 x 600: R0 = 299, R = 284.05, D = 0.7 R, L = 0.1 R, k = (D - 2L) / 40.
    const double r = 299 * 0.95, k = (0.7 * r - 0.2 * r) / 40;
    const struct {
        double pitch, offset;
    } cases[] = {{0, 0}, {10, 10 * k}, {-25, -25 * k}, {40, 40 * k}, {55, 40 * k}, {-70, -40 * k}};
    for (const auto& c : cases)
        EXPECT_NEAR(view.PitchMarkerOffset(800, 600, c.pitch), c.offset, 1e-9) << c.pitch;

    // Drawn: the red marker at the end of its travel, the number still the
    // real one.
    for (double pitch : {55.0, -70.0}) {
        view.SetAttitude(0, pitch);
        pgtest::Canvas canvas(800, 600);
        view.Render(canvas.cr(), 800, 600);
        // Screen y grows downwards, so a positive offset is subtracted: pitch 55 gives 300 -
        // 142.025, row 157, and -70 gives row 442. The column is 400 + 14 - 3 = 411, just inside
        // the marker's outer end.
        int y = static_cast<int>(300 - view.PitchMarkerOffset(800, 600, pitch));
        Rgba p = PixelAt(canvas.surface(), 400 + static_cast<int>(0.1 * r / 2) - 3, y);
        EXPECT_TRUE(Near(p, 196, 0, 0, 10)) << pitch << " " << Describe(p);
    }
}

TEST(InclinometerView, DialLayoutByAspect)
{
    // The radius is the tighter of two limits less 2. In a row it is min(W/4, H/2) - 2, so 1000 x
    // 400 gives min(250, 200) - 2 = 198; in a column the roles of W and H swap. The centres lie at
    // one and three quarters of the long side, and a square page counts as a row.
    const struct {
        int w, h;
        double r;
        PGPoint first, second;
    } cases[] = {
        {800, 400, 198, {200, 200}, {600, 200}},   // 2:1, one row, H/2 - 2
        {1000, 400, 198, {250, 200}, {750, 200}},  // wider still
        {600, 600, 148, {150, 300}, {450, 300}},   // square, W/4 - 2
        {800, 480, 198, {200, 240}, {600, 240}},
        {400, 800, 198, {200, 200}, {200, 600}},   // 1:2, one column, W/2 - 2
        {480, 800, 198, {240, 200}, {240, 600}},   // taller than wide, H/4 - 2
    };
    for (const auto& c : cases) {
        PGPoint first, second;
        EXPECT_DOUBLE_EQ(InclinometerView::DialLayout(c.w, c.h, &first, &second), c.r) << c.w << "x" << c.h;
        EXPECT_EQ(first, c.first) << c.w << "x" << c.h;
        EXPECT_EQ(second, c.second) << c.w << "x" << c.h;
    }
}

TEST(InclinometerView, LayersFollowSizeAndMode)
{
    InclinometerView view;
    pgtest::Canvas canvas(800, 600);
    view.Render(canvas.cr(), 800, 600);
    EXPECT_TRUE(view.GetStaticLayer().Fits(800, 600));
    EXPECT_TRUE(view.GetMotionLayer().Fits(800, 600));
    // The canvas is still 800 x 600. The layers must follow the size passed to Render, not that of
    // the surface.
    view.Render(canvas.cr(), 640, 480);
    EXPECT_TRUE(view.GetStaticLayer().Fits(640, 480));
    EXPECT_TRUE(view.GetMotionLayer().Fits(640, 480));

    view.SetMode(0);  // the same mode: nothing happens
    EXPECT_FALSE(view.IsDirty());
    EXPECT_TRUE(view.GetStaticLayer().Exists());
    // A real change of mode drops both layers at once; the next Render builds what the new mode
    // needs.
    view.SetMode(1);
    EXPECT_TRUE(view.IsDirty());
    EXPECT_FALSE(view.GetStaticLayer().Exists());
    EXPECT_FALSE(view.GetMotionLayer().Exists());
    view.Render(canvas.cr(), 640, 480);
    EXPECT_TRUE(view.GetStaticLayer().Fits(640, 480));
    EXPECT_FALSE(view.GetMotionLayer().Exists());  // the dials turn pictures, not a layer
}

TEST(InclinometerView, VehiclePicturesAreCarried)
{
    InclinometerView view;
    // The pointers refer to images the view owns, so the view has to outlive the loop.
    for (const PGImage* image : {&view.GetRollImage(), &view.GetPitchImage()}) {
        ASSERT_TRUE(image->IsOk());
        EXPECT_EQ(image->GetWidth(), 96);
        EXPECT_EQ(image->GetHeight(), 96);
        EXPECT_EQ(image->GetPixel(0, 0).m_Alpha, 0);  // transparent around the drawing
        EXPECT_EQ(image->GetPixel(95, 0).m_Alpha, 0);
        // A red body over a strip of ground along the bottom.
        int red = 0;
        for (int y = 0; y < 96; y++)
            for (int x = 0; x < 96; x++) {
                PGColor p = image->GetPixel(x, y);
                // Adds 1 for each fully opaque, clearly red pixel; half-transparent edge pixels do
                // not count. The limit of 500 below is about 5 percent of the 96 x 96 pixels.
                red += p.m_Alpha == 255 && p.m_Red > 150 && p.m_Green < 80 && p.m_Blue < 80;
            }
        EXPECT_GT(red, 500);
        EXPECT_EQ(image->GetPixel(48, 86).m_Alpha, 255);
    }
}

TEST(InclinometerView, AttitudeDisplayTurnsTheHorizon)
{
    // 800 x 600: C (400, 300), R = 284.05, the horizon disc's radius D =
    // 198.8; the ring from D to R.
    const struct {
        // The probe points lie 80 pixels from the centre, sky and ground on opposite sides.
        double roll;
        int skyX, skyY, groundX, groundY;
    } cases[] = {
        {0, 400, 220, 400, 380},
        {90, 320, 300, 480, 300},   // turned by -roll: the sky to the left
        {-90, 480, 300, 320, 300},
        {180, 400, 380, 400, 220},
    };
    for (const auto& c : cases) {
        InclinometerView view;
        view.SetAttitude(c.roll, 0);
        pgtest::Canvas canvas(800, 600);
        view.Render(canvas.cr(), 800, 600);
        // Clear of the ladder's mast and rungs, inside the vignette's clear
        // middle.
        Rgba sky = PixelAt(canvas.surface(), c.skyX + (c.skyX == 400 ? 60 : 0), c.skyY + (c.skyY == 300 ? 60 : 0));
        Rgba ground =
            PixelAt(canvas.surface(), c.groundX + (c.groundX == 400 ? 60 : 0), c.groundY + (c.groundY == 300 ? 60 : 0));
        EXPECT_TRUE(Near(sky, 60, 192, 255, 4)) << c.roll << " sky " << Describe(sky);
        EXPECT_TRUE(Near(ground, 32, 32, 32, 4)) << c.roll << " ground " << Describe(ground);
        // The ring does not turn: dark above, light grey below, between its
        // ticks.
        Rgba upper = PixelAt(canvas.surface(), 400 - 100, 300 - static_cast<int>(std::sqrt(240.0 * 240 - 100 * 100)));
        Rgba lower = PixelAt(canvas.surface(), 400 + 60, 300 + static_cast<int>(std::sqrt(210.0 * 210 - 60 * 60)));
        EXPECT_TRUE(Near(upper, 32, 32, 32, 4)) << Describe(upper);
        EXPECT_TRUE(Near(lower, 160, 160, 160, 4)) << Describe(lower);
    }
}

TEST(InclinometerView, DialsTurnTheirMarksAndPictures)
{
    // 800 x 400: dials of radius 198 at (200, 200) and (600, 200); the
    // level marks from 0.6 a to a with a = 0.65 r.
    const double a = 0.65 * 198;
    // Each case has one dial level and the other at a quarter turn, so over the two cases each
    // dial is seen in both positions.
    const struct {
        double roll, pitch;
    } cases[] = {{0, 90}, {90, 0}};
    for (const auto& c : cases) {
        InclinometerView view;
        view.SetMode(1);
        view.SetAttitude(c.roll, c.pitch);
        pgtest::Canvas canvas(800, 400);
        view.Render(canvas.cr(), 800, 400);
        const int cx[2] = {200, 600};
        const double value[2] = {c.roll, c.pitch};
        for (int dial = 0; dial < 2; dial++) {
            const bool level = value[dial] == 0;
            // 0.8 a lies in the middle of the mark's 0.6 a to a: 102 pixels out, sideways on a
            // level dial and downwards on one turned by 90 degrees. For roll 0 the first dial is
            // read at (302, 200).
            int x = cx[dial] + (level ? static_cast<int>(0.8 * a) : 0);
            int y = 200 + (level ? 0 : static_cast<int>(0.8 * a));
            Rgba mark = PixelAt(canvas.surface(), x, y);
            EXPECT_TRUE(Near(mark, 196, 0, 0, 10)) << dial << " " << Describe(mark);
            // The other axis has no mark at that distance.
            Rgba off = PixelAt(canvas.surface(), cx[dial] + (level ? 0 : static_cast<int>(0.8 * a)),
                               200 + (level ? static_cast<int>(-0.8 * a) : 0));
            // The tolerance is wider than for the mark itself, so even a roughly red pixel here
            // fails.
            EXPECT_FALSE(Near(off, 196, 0, 0, 30)) << dial << " " << Describe(off);
        }
    }
}

TEST(InclinometerView, DegenerateSizesLeaveTheContextUsable)
{
    const int sizes[][2] = {{0, 0}, {0, 40}, {40, 0}, {1, 1}, {3, 2}};
    for (int mode : {0, 1}) {
        for (const auto& size : sizes) {
            InclinometerView view;
            view.SetMode(mode);
            view.SetAttitude(12, -8);
            // The canvas keeps a valid size of its own, so an error in the context can only come
            // from what Render does with the odd sizes.
            pgtest::Canvas canvas(4, 4);
            view.Render(canvas.cr(), size[0], size[1]);
            // A cairo context keeps its first error and ignores all later drawing, so one bad
            // matrix from a zero size would also spoil whatever the caller paints next.
            EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS) << mode << " " << size[0] << "x" << size[1];
            // Even a paint with no area counts as done and clears the flag.
            EXPECT_FALSE(view.IsDirty());
        }
    }
}

TEST(InclinometerView, Screenshots)
{
    for (const auto& size : {std::make_pair(800, 480), std::make_pair(1920, 1080)}) {
        for (int mode : {0, 1}) {
            InclinometerView view;
            view.SetMode(mode);
            // The angles are fractional and differ in sign between the modes, so the pictures show
            // rounded numbers and turns to either side.
            view.SetAttitude(mode == 0 ? 12.4 : -17.6, mode == 0 ? 8.3 : 23.2);
            pgtest::Canvas canvas(size.first, size.second);
            view.Render(canvas.cr(), size.first, size.second);
            // Only the saving is checked, not the picture. The name carries mode and size, as in
            // inclinometer-mode0-800x480, which keeps the four files apart.
            EXPECT_TRUE(SaveViewScreenshot(canvas.surface(), "inclinometer-mode" + std::to_string(mode) + "-" +
                                                                 std::to_string(size.first) + "x" +
                                                                 std::to_string(size.second)));
        }
    }
}

}  // namespace
