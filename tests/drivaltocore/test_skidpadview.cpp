// The skid-pad view: which frames make samples, the maxima, the trail, the
// scale's geometry and pens, the reset button's pointer rules, the layers,
// and screenshots to look at.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/skidpadview.h"
#include "foundation/pstring.h"
#include "pgraphics/canvas.h"
#include "pgraphics/pgtext.h"
#include "viewtesthelpers.h"

namespace {

TEST(SkidPadView, FramesNeedBothAccelerationsAndANewStamp)
{
    struct Case {
        const char* name;
        bool forward, lateral;
        double lateralValue;
        uint32_t lateralStamp;
        bool sample;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"forward only", true, false, 0.2, 10, false},
        {"lateral only", false, true, 0.2, 10, false},
        {"both", true, true, 0.2, 10, true},
        {"both, the stamp already taken", true, true, 0.3, 0, false},
        {"lateral not a number", true, true, nan, 20, false},
        {"lateral infinite", true, true, INFINITY, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkidPadView view;
        view.AddSample(0.1, 0.1, 5000);  // the frame time below plus 0
        pgtest::Canvas canvas(100, 100);
        view.Render(canvas.cr(), 100, 100);
        ASSERT_FALSE(view.IsDirty());
        FrameLog frame;
        if (c.forward)
            frame.Set(u"ACCEL_FORWARD", -0.1, 3);
        if (c.lateral)
            frame.Set(u"accel_lateral", c.lateralValue, c.lateralStamp);
        view.UpdateFromDataLog(&frame.log, 5000);
        EXPECT_EQ(view.IsDirty(), c.sample);
        EXPECT_EQ(view.GetUndrawnSampleCount(), c.sample ? 2u : 0u);  // a new record is drawn twice
        if (c.sample) {
            EXPECT_EQ(view.GetSampleTime(), 5000u + c.lateralStamp);
            EXPECT_EQ(view.GetLateralG(), c.lateralValue);
            EXPECT_EQ(view.GetForwardG(), -0.1);
        } else {
            EXPECT_EQ(view.GetSampleTime(), 5000u);
            EXPECT_EQ(view.GetLateralG(), 0.1);
        }
    }
}

TEST(SkidPadView, MaximaRiseByDirectionAndARecordCountsTwice)
{
    struct Step {
        double lateral, forward;
        double left, right, braking, accel, total;
        uint32_t dots;
    };
    const Step steps[] = {
        {-0.4, 0.0, 0.4, 0, 0, 0, 0.4, 2},
        {-0.2, 0.1, 0.4, 0, 0, 0.1, 0.4, 2},  // a new forward maximum
        {-0.3, 0.05, 0.4, 0, 0, 0.1, 0.4, 1},
        {0.3, -0.3, 0.4, 0.3, 0.3, 0.1, std::sqrt(0.18), 2},
        {0.0, 0.0, 0.4, 0.3, 0.3, 0.1, std::sqrt(0.18), 1},
    };
    SkidPadView view;
    uint64_t time = 1;
    for (const Step& s : steps) {
        uint32_t before = view.GetUndrawnSampleCount();
        view.AddSample(s.lateral, s.forward, time++);
        EXPECT_DOUBLE_EQ(view.GetMaxLeft(), s.left);
        EXPECT_DOUBLE_EQ(view.GetMaxRight(), s.right);
        EXPECT_DOUBLE_EQ(view.GetMaxBraking(), s.braking);
        EXPECT_DOUBLE_EQ(view.GetMaxAccel(), s.accel);
        EXPECT_DOUBLE_EQ(view.GetMaxTotal(), s.total);
        EXPECT_EQ(view.GetUndrawnSampleCount() - before, s.dots) << s.lateral << "," << s.forward;
    }
    // A render draws the trail and empties the lists; Reset forgets all.
    pgtest::Canvas canvas(200, 200);
    view.Render(canvas.cr(), 200, 200);
    EXPECT_EQ(view.GetUndrawnSampleCount(), 0u);
    view.AddSample(0.5, 0.5, time++);
    view.Reset();
    EXPECT_EQ(view.GetUndrawnSampleCount(), 0u);
    EXPECT_EQ(view.GetMaxTotal(), 0.0);
    EXPECT_EQ(view.GetMaxRight(), 0.0);
    EXPECT_EQ(view.GetSampleTime(), 0u);
    EXPECT_TRUE(view.IsDirty());
    EXPECT_FALSE(view.GetTrailLayer().Exists());
}

// A column of pixels crossing a ring: the ring's colour at its brightest
// and its width measured along the ring's normal.
struct RingCrossing {
    int peak;
    double width;
};

RingCrossing CrossRing(cairo_surface_t* surface, int x, double cx, double cy, double r)
{
    const double dx = x + 0.5 - cx;
    const double crossing = cy + std::sqrt(r * r - dx * dx);
    const double slant = std::sqrt(r * r - dx * dx) / r;
    RingCrossing result{0, 0.0};
    for (int y = static_cast<int>(crossing) - 8; y <= static_cast<int>(crossing) + 8; y++) {
        Rgba p = PixelAt(surface, x, y);
        result.peak = std::max(result.peak, p.r);
        result.width += p.r / 255.0;
    }
    result.width *= slant;
    return result;
}

TEST(SkidPadView, ScaleRingsEveryQuarterGWithTheirPens)
{
    SkidPadView view;
    pgtest::Canvas canvas(800, 600);
    view.Render(canvas.cr(), 800, 600);
    // R = min(800, 600) / 2 - 1 = 299; a ring every 0.25 / 1.25 x 299.
    EXPECT_DOUBLE_EQ(view.ValueToPoint(800, 600, 1.25, 0).x - 400, 299.0);
    EXPECT_NEAR(view.ValueToPoint(800, 600, 0.25, 0).x - 400, 59.8, 1e-9);
    struct Case {
        double g;
        int peak;        // the ring pen's colour (grey 192, white 255)
        double width;    // its width in white-equivalent pixels
    };
    const Case cases[] = {{1.25, 192, 1.5 * 192 / 255}, {1.0, 255, 2.0}, {0.75, 192, 1.5 * 192 / 255}};
    for (const Case& c : cases) {
        RingCrossing ring = CrossRing(canvas.surface(), 500, 400, 300, c.g / 1.25 * 299);
        EXPECT_NEAR(ring.peak, c.peak, 30) << c.g;
        EXPECT_NEAR(ring.width, c.width, 0.25) << c.g;
    }
    // The half-g ring is dashed: along its lower right quarter some points
    // are lit and some dark, about two parts in three lit (6 on, 3 off).
    int lit = 0, dark = 0;
    for (int degrees = 5; degrees <= 85; degrees++) {
        double a = degrees * M_PI / 180;
        Rgba p = PixelAt(canvas.surface(), static_cast<int>(400 + 119.6 * std::cos(a)),
                         static_cast<int>(300 + 119.6 * std::sin(a)));
        (p.r > 60 ? lit : dark)++;
    }
    EXPECT_GT(lit, 30);
    EXPECT_GT(dark, 10);
}

TEST(SkidPadView, TrailDotsCurrentValueAndMaximumCircle)
{
    SkidPadView view;
    view.AddSample(-0.35, -0.3, 1);  // a record: two dots
    view.AddSample(-0.25, -0.15, 2);  // no record: one dot
    view.AddSample(0.6, 0.6, 3);     // the current value
    pgtest::Canvas canvas(800, 600);
    view.Render(canvas.cr(), 800, 600);
    cairo_surface_t* s = canvas.surface();
    PGPoint twice = view.ValueToPoint(800, 600, -0.35, -0.3);
    PGPoint once = view.ValueToPoint(800, 600, -0.25, -0.15);
    // Blue of alpha 128 over black, once and twice.
    Rgba p = PixelAt(s, static_cast<int>(twice.x), static_cast<int>(twice.y));
    EXPECT_TRUE(Near(p, 0, 0, 191, 3)) << Describe(p);
    p = PixelAt(s, static_cast<int>(once.x), static_cast<int>(once.y));
    EXPECT_TRUE(Near(p, 0, 0, 128, 3)) << Describe(p);
    // The current dot is red of alpha 128 over its own trail dot (probed
    // beside the maximum circle, which runs through it), with the red line
    // from the centre to its rim.
    PGPoint current = view.ValueToPoint(800, 600, 0.6, 0.6);
    p = PixelAt(s, static_cast<int>(current.x + 4), static_cast<int>(current.y - 4));
    EXPECT_TRUE(Near(p, 128, 0, 95, 4)) << Describe(p);
    PGPoint mid((400 + current.x) / 2, (300 + current.y) / 2);
    p = PixelAt(s, static_cast<int>(mid.x), static_cast<int>(mid.y));
    EXPECT_GT(p.r, 200);
    EXPECT_LT(p.g, 60);
    // The maximum circle, green, through the largest total so far.
    auto greenAt = [&](double total) {
        double r = total / 1.25 * 299;
        int best = 0;
        for (int d = -2; d <= 2; d++) {
            Rgba q = PixelAt(s, static_cast<int>(400 - (r + d) * std::cos(M_PI / 3)),
                             static_cast<int>(300 + (r + d) * std::sin(M_PI / 3)));
            if (q.r < 100)
                best = std::max(best, q.g);
        }
        return best;
    };
    EXPECT_GT(greenAt(std::sqrt(0.72)), 200);
    EXPECT_LT(greenAt(1.0), 50);
    // A new record moves the circle at the next render.
    view.AddSample(0.0, -1.0, 4);
    view.Render(canvas.cr(), 800, 600);
    EXPECT_GT(greenAt(1.0), 200);
    EXPECT_LT(greenAt(std::sqrt(0.72)), 50);
}

TEST(SkidPadView, ValuesBeyondFullScaleAreStillDrawn)
{
    SkidPadView view;
    view.AddSample(1.5, 0.0, 1);
    pgtest::Canvas canvas(800, 600);
    view.Render(canvas.cr(), 800, 600);
    PGPoint p = view.ValueToPoint(800, 600, 1.5, 0.0);
    EXPECT_NEAR(p.x, 400 + 1.2 * 299, 1e-9);  // beyond the outer ring at 699
    Rgba dot = PixelAt(canvas.surface(), static_cast<int>(p.x) + 4, static_cast<int>(p.y));
    EXPECT_GT(dot.r, 100) << Describe(dot);
    EXPECT_EQ(view.GetMaxRight(), 1.5);
}

// The value boxes show each value in its own cell: the current lateral and
// forward values top left, the maxima left and right top right, under
// braking and under acceleration bottom right. Each cell is compared with
// the value drawn alone where the box layout puts it (boxes of 0.3 x 0.15 of
// the panel inside the pen's width from the edges; label and value columns
// of 60 and 40 percent of 0.85 of the box, rows of half of 0.85 of it, gaps
// of 0.05), in the value text's green, right-aligned 5 pixels inside the
// cell and fitted into it.
TEST(SkidPadView, BoxesShowEachValueInItsCell)
{
    const int width = 800, height = 600;
    SkidPadView view;
    view.SetShowResetButton(false);
    view.AddSample(-0.4, 0.0, 1);
    view.AddSample(0.3, 0.1, 2);
    view.AddSample(0.0, -0.8, 3);
    view.AddSample(0.2, -0.05, 4);
    pgtest::Canvas canvas(width, height);
    view.Render(canvas.cr(), width, height);

    const double pen = 2.0, w = 0.3 * width, h = 0.15 * height;
    const double left = pen, right = width - w - pen, top = pen, bottom = height - h - pen;
    const double rowHeight = 0.85 * h * 0.5, valueWidth = 0.85 * w * 0.4;
    // The value text drawn alone in a black cell; how many pixels of the
    // cell differ from the view's by more than a quarter of full green.
    auto differing = [&](double boxX, double boxY, int row, const char* text) {
        const double cellX = boxX + 0.05 * w + 0.85 * w * 0.6 + 0.05 * w;
        const double cellY = boxY + 0.05 * h + row * (rowHeight + 0.05 * h);
        pgtest::Canvas alone(width, height);
        cairo_set_source_rgb(alone.cr(), 0, 0, 0);
        cairo_paint(alone.cr());
        PGText value;
        value.GetBrush().SetColor(PGColor(0, 255, 0, 255));
        value.GetFont().SetBold(true);
        value.SetHorzAlignment(PGTEXT_ALIGN_RIGHT);
        value.SetVertAlignment(PGTEXT_ALIGN_CENTER);
        value.GetFont().SetLayoutMethod(PGFONT_LAYOUT_FIT);
        value.GetFont().SetSize(rowHeight, valueWidth - 5);
        value.SetPosition(cellX + valueWidth - 5, cellY + rowHeight / 2);
        value.SetText(Utf8ToWideString(text));
        value.Draw(alone.cr());
        int count = 0;
        // Inside the cell's one-pixel outline.
        for (int y = static_cast<int>(cellY) + 2; y < static_cast<int>(cellY + rowHeight) - 1; y++)
            for (int x = static_cast<int>(cellX) + 2; x < static_cast<int>(cellX + valueWidth) - 1; x++)
                count += std::abs(PixelAt(canvas.surface(), x, y).g - PixelAt(alone.surface(), x, y).g) > 64;
        return count;
    };
    const struct {
        const char* name;
        double x, y;
        int row;
        const char* text;
        const char* other;  // another cell's text, which must not match
    } cells[] = {
        {"Lateral", left, top, 0, "+0.20", "-0.05"},       {"Forward", left, top, 1, "-0.05", "+0.20"},
        {"Max Left", right, top, 0, "+0.40", "+0.30"},     {"Max Right", right, top, 1, "+0.30", "+0.40"},
        {"Max Braking", right, bottom, 0, "+0.80", "+0.10"}, {"Max Accel", right, bottom, 1, "+0.10", "+0.80"},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(differing(c.x, c.y, c.row, c.text), 2);
        EXPECT_GT(differing(c.x, c.y, c.row, c.other), 20);
    }
}

TEST(SkidPadView, ResetButtonPointerRules)
{
    // The button's rectangle on 800 x 600: x 2 to 202, y 538 to 598.
    SkidPadView probe;
    double bx, by, bw, bh;
    probe.GetResetButtonRect(800, 600, &bx, &by, &bw, &bh);
    EXPECT_EQ(bx, 2.0);
    EXPECT_EQ(by, 538.0);
    EXPECT_EQ(bw, 200.0);
    EXPECT_EQ(bh, 60.0);

    enum Kind { DOWN, MOVE, UP, CANCEL };
    struct Event {
        Kind kind;
        int x, y;
        bool result, highlighted, reset;
    };
    struct Case {
        const char* name;
        bool shown;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"press and release on the button", true, {{DOWN, 50, 560, true, true, false}, {UP, 60, 570, true, false, true}}},
        {"off and back on", true,
         {{DOWN, 50, 560, true, true, false},
          {MOVE, 400, 300, true, false, false},
          {MOVE, 410, 300, false, false, false},
          {MOVE, 100, 590, true, true, false},
          {UP, 100, 590, true, false, true}}},
        {"released off the button", true, {{DOWN, 50, 560, true, true, false}, {UP, 400, 300, true, false, false}}},
        {"pressed off the button", true,
         {{DOWN, 400, 300, false, false, false}, {MOVE, 50, 560, false, false, false}, {UP, 50, 560, false, false, false}}},
        {"cancelled", true, {{DOWN, 50, 560, true, true, false}, {CANCEL, 0, 0, true, false, false}, {UP, 50, 560, false, false, false}}},
        {"hidden", false,
         {{DOWN, 50, 560, false, false, false}, {MOVE, 60, 560, false, false, false}, {UP, 50, 560, false, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkidPadView view;
        view.SetShowResetButton(c.shown);
        view.AddSample(0.3, 0.2, 7);
        for (const Event& e : c.events) {
            pgtest::Canvas canvas(800, 600);
            view.Render(canvas.cr(), 800, 600);
            bool result = false;
            switch (e.kind) {
            case DOWN: result = view.OnPointerDown(800, 600, e.x, e.y); break;
            case MOVE: result = view.OnPointerMove(800, 600, e.x, e.y); break;
            case UP: result = view.OnPointerUp(800, 600, e.x, e.y); break;
            case CANCEL: view.CancelPointer(); result = view.IsDirty(); break;
            }
            EXPECT_EQ(result, e.result) << e.kind;
            EXPECT_EQ(view.IsDirty(), e.result) << e.kind;
            EXPECT_EQ(view.IsResetHighlighted(), e.highlighted) << e.kind;
            EXPECT_EQ(view.GetSampleTime() == 0, e.reset) << e.kind;
        }
    }
}

TEST(SkidPadView, ButtonLightAndLayersFollowTheDrawnState)
{
    SkidPadView view;
    pgtest::Canvas canvas(800, 600);
    view.Render(canvas.cr(), 800, 600);
    EXPECT_TRUE(view.GetTrailLayer().Fits(800, 600));
    EXPECT_TRUE(view.GetScaleLayer().Fits(800, 600));
    EXPECT_TRUE(view.GetTextLayer().Fits(800, 600));
    // The button: white, blue while pressed on it.
    Rgba p = PixelAt(canvas.surface(), 20, 590);
    EXPECT_TRUE(Near(p, 255, 255, 255, 2)) << Describe(p);
    view.OnPointerDown(800, 600, 20, 590);
    view.Render(canvas.cr(), 800, 600);
    p = PixelAt(canvas.surface(), 20, 590);
    EXPECT_TRUE(Near(p, 0, 0, 255, 2)) << Describe(p);
    // A hidden button leaves the trail's black there.
    view.CancelPointer();
    view.SetShowResetButton(false);
    EXPECT_TRUE(view.IsDirty());
    view.Render(canvas.cr(), 800, 600);
    p = PixelAt(canvas.surface(), 20, 590);
    EXPECT_TRUE(Near(p, 0, 0, 0, 2)) << Describe(p);

    view.Render(canvas.cr(), 640, 480);  // a resize rebuilds them
    EXPECT_TRUE(view.GetTrailLayer().Fits(640, 480));
    EXPECT_TRUE(view.GetScaleLayer().Fits(640, 480));
    EXPECT_TRUE(view.GetTextLayer().Fits(640, 480));
}

TEST(SkidPadView, ValuesWhileItIsNotShownAreDrawnAheadAndLookTheSame)
{
    // An hour of an accelerometer at 5 values a second while another view
    // is shown: the panel's paints pass by the view, which keeps a batch at
    // most. Its first render then shows what a view that kept every value
    // for that render shows, pixel for pixel.
    const int width = 800, height = 480;
    SkidPadView ahead, kept;
    pgtest::Canvas panel(width, height);
    ahead.NotePanel(panel.cr(), width, height);
    uint32_t largest = 0;
    for (uint64_t i = 1; i <= 18000; ++i) {
        const double t = i * 0.2;
        const double lateral = 0.9 * std::sin(t * 0.37) * std::cos(t * 0.05);
        const double forward = 0.5 * std::sin(t * 0.83 + 0.5) - 0.2 * std::cos(t * 0.011);
        ahead.AddSample(lateral, forward, i);
        kept.AddSample(lateral, forward, i);
        largest = std::max(largest, ahead.GetUndrawnSampleCount());
    }
    EXPECT_LE(largest, 250u);
    EXPECT_GT(kept.GetUndrawnSampleCount(), 18000u);  // records count twice
    EXPECT_EQ(ahead.GetMaxTotal(), kept.GetMaxTotal());

    pgtest::Canvas a(width, height), b(width, height);
    ahead.Render(a.cr(), width, height);
    kept.Render(b.cr(), width, height);
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const size_t bytes = size_t(cairo_image_surface_get_stride(a.surface())) * height;
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(a.surface()), cairo_image_surface_get_data(b.surface()), bytes),
              0);
    EXPECT_EQ(ahead.GetUndrawnSampleCount(), 0u);
}

TEST(SkidPadView, DegenerateSizesLeaveTheContextUsable)
{
    const int sizes[][2] = {{0, 0}, {0, 50}, {50, 0}, {1, 1}, {2, 3}, {-5, 10}};
    for (const auto& size : sizes) {
        SkidPadView view;
        view.AddSample(0.4, -0.2, 1);
        pgtest::Canvas canvas(4, 4);
        view.Render(canvas.cr(), size[0], size[1]);
        EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS) << size[0] << "x" << size[1];
        EXPECT_FALSE(view.IsDirty());
    }
}

// A few laps of a handling circuit: braking into corners, turning both
// ways, accelerating out; the trail and the boxes fill as they would. The
// small panel shows the reset button, the large one hides it as the program
// does.
TEST(SkidPadView, Screenshots)
{
    for (const auto& size : {std::make_pair(800, 480), std::make_pair(1920, 1080)}) {
        SkidPadView view;
        view.SetShowResetButton(size.first == 800);
        uint64_t time = 1;
        for (int i = 0; i < 900; i++) {
            double t = i * 0.05;
            double lateral = 0.85 * std::sin(t * 0.9) * std::cos(t * 0.21);
            double forward = 0.45 * std::sin(t * 1.7 + 0.5) - 0.2 * std::cos(t * 0.33);
            view.AddSample(lateral, forward, time++);
            if (i % 150 == 0) {
                pgtest::Canvas scratch(size.first, size.second);
                view.Render(scratch.cr(), size.first, size.second);
            }
        }
        pgtest::Canvas canvas(size.first, size.second);
        view.Render(canvas.cr(), size.first, size.second);
        EXPECT_TRUE(SaveViewScreenshot(canvas.surface(), "skidpad-" + std::to_string(size.first) + "x" +
                                                             std::to_string(size.second)));
    }
}

}  // namespace
