#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "foundation/pstring.h"
#include "pgraphics/canvas.h"
#include "pgraphics/fonttesthelpers.h"
#include "pwidgets/pwstatusbar.h"

namespace {

constexpr uint64_t kMinute = 60 * 1000;
constexpr uint64_t kHour = 60 * kMinute;
constexpr uint64_t kDay = 24 * kHour;

const PGColor kRed(255, 0, 0, 255);
const PGColor kGreen(0, 255, 0, 255);

std::string Utf8(const PString& text)
{
    return WideToUtf8String(text.GetText()).GetText();
}

// An item whose answers the test sets, counting what the bar asks of it and
// clearing a flag of the test's when it is destroyed.
class FakeItem : public PWStatusBarItem {
public:
    FakeItem(bool* alive, int width = 0) : m_Alive(alive), m_Width(width) { *m_Alive = true; }
    ~FakeItem() override { *m_Alive = false; }
    int GetWidth(PWStatusBar*, cairo_t*, int, int) override { return m_Width; }
    void Draw(PWStatusBar*, cairo_t*, int, int, double cx, double cy) override
    {
        drawnAt[drawn][0] = cx;
        drawnAt[drawn][1] = cy;
        drawn++;
    }
    bool IsDirty() override
    {
        asked++;
        return dirty;
    }

    bool dirty = false;
    int asked = 0;
    int drawn = 0;
    double drawnAt[4][2] = {};

private:
    bool* m_Alive;
    int m_Width;
};

// A bar on a clock the test moves.
class PWStatusBarTest : public pgtest::FakeFontList {
protected:
    void SetUp() override
    {
        FakeFontList::SetUp();
        bar.SetClock([this] { return now; });
    }
    // Leaves bar and items clean, drawn on a scratch surface.
    void DrawOnce()
    {
        pgtest::Canvas scratch(400, 60);
        bar.Draw(scratch.cr(), 400, 60);
    }
    PWStatusBarItemLed* AddLed(const PGColor& color, uint32_t a = 0, uint32_t b = 500, uint32_t c = 500)
    {
        auto* led = new PWStatusBarItemLed(color, a, b, c);
        led->SetClock([this] { return now; });
        bar.AddLed(led);
        return led;
    }

    uint64_t now = 0;
    PWStatusBar bar;
};

// ---------------------------------------------------------------------------
// Text and clock

using PWStatusBarText = PWStatusBarTest;

TEST_F(PWStatusBarText, ClockInTwelveHourForm)
{
    struct {
        uint64_t ms;
        const char* text;
    } cases[] = {
        {12 * kMinute, "12:12 AM"},
        {13 * kHour + 5 * kMinute + 59999, "1:05 PM"},
        {11 * kHour + 59 * kMinute, "11:59 AM"},
        {12 * kHour, "12:00 PM"},
        {23 * kHour + 9 * kMinute, "11:09 PM"},
        {19000 * kDay + 7 * kHour, "7:00 AM"},  // the date does not show
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        now = c.ms;
        EXPECT_EQ(Utf8(bar.ComposeText()), c.text);
        bar.IsDirty();
        EXPECT_EQ(Utf8(bar.GetDisplayedText()), c.text);
    }
}

TEST_F(PWStatusBarText, StatusTextReplacesClockUntilEmptied)
{
    now = 13 * kHour + 5 * kMinute;
    bar.SetText(u"Opening OBD-II Connection...");
    bar.IsDirty();
    EXPECT_EQ(Utf8(bar.GetDisplayedText()), "Opening OBD-II Connection...");
    EXPECT_EQ(Utf8(bar.GetText()), "Opening OBD-II Connection...");
    bar.SetText(u"");
    bar.IsDirty();
    EXPECT_EQ(Utf8(bar.GetDisplayedText()), "1:05 PM");
}

TEST_F(PWStatusBarText, OnlyRealChangesDirty)
{
    bar.SetText(u"Connected");
    DrawOnce();
    ASSERT_FALSE(bar.IsDirty());

    bar.SetText(u"Connected");
    EXPECT_FALSE(bar.IsDirty());
    bar.SetText(u"CONNECTED");  // case counts
    EXPECT_TRUE(bar.IsDirty());
    DrawOnce();

    bar.SetThickness(16);
    EXPECT_FALSE(bar.IsDirty());
    bar.SetThickness(38);
    EXPECT_TRUE(bar.IsDirty());
}

TEST_F(PWStatusBarText, ClockDirtiesOncePerMinute)
{
    now = 10 * kHour + 30 * kMinute;
    DrawOnce();
    now += 59 * 1000;
    EXPECT_FALSE(bar.IsDirty());
    now += 1000;
    EXPECT_TRUE(bar.IsDirty());
    EXPECT_EQ(Utf8(bar.GetDisplayedText()), "10:31 AM");
    // A status text hides the clock: the minute no longer matters.
    bar.SetText(u"Recording");
    DrawOnce();
    now += kMinute;
    EXPECT_FALSE(bar.IsDirty());
}

// ---------------------------------------------------------------------------
// Items and dirtiness

using PWStatusBarItems = PWStatusBarTest;

TEST_F(PWStatusBarItems, StartsEmptyAndDirty)
{
    PWStatusBar fresh;
    EXPECT_EQ(fresh.GetThickness(), 16u);
    EXPECT_TRUE(fresh.GetText().IsEmpty());
    EXPECT_EQ(fresh.GetLedCount(), 0u);
    EXPECT_EQ(fresh.GetIconCount(), 0u);
    EXPECT_EQ(fresh.GetCachedSurface(), nullptr);
    EXPECT_EQ(fresh.GetCachedWidth(), -1);
    EXPECT_EQ(fresh.GetCachedHeight(), -1);
    EXPECT_TRUE(fresh.IsDirty());
}

TEST_F(PWStatusBarItems, RowsOwnTheirItems)
{
    bool led0 = false, led1 = false, icon0 = false;
    EXPECT_EQ(bar.AddLed(new FakeItem(&led0)), 0);
    EXPECT_EQ(bar.AddLed(new FakeItem(&led1)), 1);
    EXPECT_EQ(bar.AddIcon(new FakeItem(&icon0)), 0);
    EXPECT_EQ(bar.AddLed(nullptr), -1);
    EXPECT_EQ(bar.GetLedCount(), 2u);
    EXPECT_EQ(bar.GetIconCount(), 1u);
    EXPECT_NE(bar.GetLed(1), nullptr);
    EXPECT_EQ(bar.GetLed(2), nullptr);
    EXPECT_EQ(bar.GetIcon(1), nullptr);
    EXPECT_EQ(bar.GetIcon(UINT32_MAX), nullptr);

    DrawOnce();
    bar.RemoveAllLeds();
    EXPECT_FALSE(led0);
    EXPECT_FALSE(led1);
    EXPECT_TRUE(icon0);
    EXPECT_EQ(bar.GetLedCount(), 0u);
    EXPECT_TRUE(bar.IsDirty());

    DrawOnce();
    bar.RemoveAllIcons();
    EXPECT_FALSE(icon0);
    EXPECT_TRUE(bar.IsDirty());

    bool owned = false;
    {
        PWStatusBar other;
        other.AddIcon(new FakeItem(&owned));
    }
    EXPECT_FALSE(owned);
}

TEST_F(PWStatusBarItems, AnyItemDirtiesTheBarFirstAnswerEnds)
{
    bool alive[3];
    auto* led0 = new FakeItem(&alive[0]);
    auto* led1 = new FakeItem(&alive[1]);
    auto* icon = new FakeItem(&alive[2]);
    bar.AddLed(led0);
    bar.AddLed(led1);
    bar.AddIcon(icon);
    DrawOnce();
    ASSERT_FALSE(bar.IsDirty());

    led0->asked = led1->asked = icon->asked = 0;
    led0->dirty = true;
    EXPECT_TRUE(bar.IsDirty());
    EXPECT_EQ(led0->asked, 1);
    EXPECT_EQ(led1->asked, 0);
    EXPECT_EQ(icon->asked, 0);

    led0->dirty = false;
    icon->dirty = true;
    EXPECT_TRUE(bar.IsDirty());
    EXPECT_EQ(led1->asked, 1);

    // The base item cannot tell, so it always asks for a render.
    icon->dirty = false;
    EXPECT_FALSE(bar.IsDirty());
    PWStatusBarItem plain;
    EXPECT_TRUE(plain.IsDirty());
    EXPECT_EQ(plain.GetWidth(&bar, nullptr, 0, 0), 0);
}

TEST_F(PWStatusBarItems, IconKindChangesDirtyOnlyWhenDifferent)
{
    auto* icon = new PWStatusBarItemIndicatorIcon(PWICON_STOP);
    bar.AddIcon(icon);
    DrawOnce();
    EXPECT_FALSE(icon->IsDirty());
    icon->SetKind(PWICON_STOP);
    EXPECT_FALSE(bar.IsDirty());
    icon->SetKind(PWICON_RECORD);
    EXPECT_EQ(icon->GetKind(), PWICON_RECORD);
    EXPECT_TRUE(icon->IsDirty());
    EXPECT_TRUE(bar.IsDirty());
    DrawOnce();
    EXPECT_FALSE(bar.IsDirty());
}

// ---------------------------------------------------------------------------
// LED colour cycle

using PWStatusBarLed = PWStatusBarTest;

TEST_F(PWStatusBarLed, SteadyWithoutTransition)
{
    PWStatusBarItemLed* led = AddLed(kRed);
    EXPECT_EQ(led->GetOffColor(), PGColor(76, 76, 76, 255));
    DrawOnce();
    for (uint64_t t : {0ull, 250ull, 499ull, 500ull, 750ull, 1000ull, 123456789ull}) {
        now = t;
        EXPECT_FALSE(led->IsDirty()) << t;
        EXPECT_EQ(led->GetCurrentColor(), kRed) << t;
    }
}

TEST_F(PWStatusBarLed, BlinkCycleRepeatsEvery1500Ms)
{
    PWStatusBarItemLed* led = AddLed(kRed, 250, 500, 500);
    // on = (255, 0, 0), off = its grey (76, 76, 76); the fades take 250 ms
    // each, starting after half the on time.
    struct {
        uint64_t t;
        PGColor color;
    } phases[] = {
        {0, kRed},
        {250, kRed},
        {312, PGColor(210, 18, 18, 255)},  // 62/250 of the way to grey
        {375, PGColor(165, 38, 38, 255)},  // half-way
        {500, PGColor(76, 76, 76, 255)},
        {1000, PGColor(76, 76, 76, 255)},
        {1125, PGColor(165, 38, 38, 255)},  // half-way back
        {1250, kRed},
        {1499, kRed},
    };
    for (uint64_t cycle : {0ull, 1ull, 7ull, 1000000ull}) {
        for (const auto& p : phases) {
            now = cycle * 1500 + p.t;
            led->UpdateColor();
            EXPECT_EQ(led->GetCurrentColor(), p.color) << "t = " << p.t << ", cycle " << cycle;
        }
    }
}

TEST_F(PWStatusBarLed, CycleChangeDirtiesBarOnlyWhenTheColourMoves)
{
    PWStatusBarItemLed* led = AddLed(kRed, 250, 500, 500);
    now = 100;
    DrawOnce();
    now = 200;  // still in the steady on part
    EXPECT_FALSE(bar.IsDirty());
    now = 400;
    EXPECT_TRUE(bar.IsDirty());
    DrawOnce();
    EXPECT_FALSE(led->IsDirty());
    now = 700;
    EXPECT_TRUE(led->IsDirty());
}

TEST_F(PWStatusBarLed, SetColor)
{
    PWStatusBarItemLed* led = AddLed(kRed);
    DrawOnce();
    led->SetColor(kRed);
    EXPECT_FALSE(led->IsDirty());
    led->SetColor(kGreen);
    EXPECT_EQ(led->GetColor(), kGreen);
    EXPECT_EQ(led->GetOffColor(), kGreen.ToGray());
    EXPECT_EQ(led->GetCurrentColor(), kGreen);
    EXPECT_TRUE(bar.IsDirty());
    // Alpha is part of the colour.
    DrawOnce();
    led->SetColor(PGColor(0, 255, 0, 254));
    EXPECT_TRUE(led->IsDirty());

    // In the grey part of a blink, setting the same colour brings it back.
    PWStatusBarItemLed* blinking = AddLed(kRed, 250, 500, 500);
    now = 750;
    DrawOnce();
    ASSERT_EQ(blinking->GetCurrentColor(), kRed.ToGray());
    blinking->SetColor(kRed);
    EXPECT_EQ(blinking->GetCurrentColor(), kRed);
}

// ---------------------------------------------------------------------------
// Measuring

using PWStatusBarMeasure = PWStatusBarTest;

TEST_F(PWStatusBarMeasure, ItemWidthsFollowTheThickness)
{
    struct {
        uint32_t thickness;
        int led, icon;
    } cases[] = {
        {16, 16, 15},   // icon: 16 x 0.45 + 8 = 15.2
        {20, 20, 17},   // 17.0
        {40, 40, 26},   // both forms give 26
        {100, 100, 65}, // 100 x 0.65 wins
    };
    PWStatusBarItemLed led(kRed, 0, 500, 500);
    PWStatusBarItemIndicatorIcon icon(PWICON_STOP);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thickness);
        bar.SetThickness(c.thickness);
        EXPECT_EQ(led.GetWidth(&bar, nullptr, 0, 0), c.led);
        EXPECT_EQ(icon.GetWidth(&bar, nullptr, 0, 0), c.icon);
    }
}

TEST_F(PWStatusBarMeasure, ShortTextGetsTheMinimumRegion)
{
    pgtest::Canvas canvas(400, 60);
    AddLed(kRed);
    AddLed(kGreen);
    bar.AddIcon(new PWStatusBarItemIndicatorIcon(PWICON_PLAY));
    bar.SetText(u"OK");
    bar.UpdateText();
    for (uint32_t t : {16u, 38u, 40u}) {
        SCOPED_TRACE(t);
        bar.SetThickness(t);
        PWStatusBarLayout layout = bar.Measure(canvas.cr(), 400, 60);
        EXPECT_EQ(layout.text, 70 + static_cast<int>(t / 3));
        EXPECT_EQ(layout.leds, 2 * static_cast<int>(t));
        PWStatusBarItemIndicatorIcon icon(PWICON_PLAY);
        EXPECT_EQ(layout.icons, icon.GetWidth(&bar, nullptr, 0, 0));
        EXPECT_EQ(layout.total, layout.text + layout.leds + layout.icons);
    }
    // A long text measures by its extents, and grows with the font.
    bar.SetText(u"Reading trouble codes from the engine control module");
    bar.UpdateText();
    bar.SetThickness(16);
    int at16 = bar.Measure(canvas.cr(), 400, 60).text;
    bar.SetThickness(38);
    int at38 = bar.Measure(canvas.cr(), 400, 60).text;
    EXPECT_GT(at16, 200);
    EXPECT_GT(at38, 2 * at16);
}

TEST_F(PWStatusBarMeasure, NoTextNoTextRegion)
{
    pgtest::Canvas canvas(100, 40);
    AddLed(kRed);
    // Before the first update the displayed text is still empty.
    PWStatusBarLayout layout = bar.Measure(canvas.cr(), 100, 40);
    EXPECT_EQ(layout.text, 0);
    EXPECT_EQ(layout.total, 16);
}

// ---------------------------------------------------------------------------
// Drawing, checked by pixels

// Opaque pixel of either surface kind (the bar's own image has no alpha).
struct Rgb {
    int r, g, b;
};

Rgb RgbAt(cairo_surface_t* surface, int x, int y)
{
    uint32_t word = pgtest::Canvas::WordAt(surface, x, y);
    return {static_cast<int>((word >> 16) & 0xff), static_cast<int>((word >> 8) & 0xff),
            static_cast<int>(word & 0xff)};
}

void ExpectRgb(const Rgb& got, int r, int g, int b, int tolerance, const char* what)
{
    EXPECT_NEAR(got.r, r, tolerance) << what;
    EXPECT_NEAR(got.g, g, tolerance) << what;
    EXPECT_NEAR(got.b, b, tolerance) << what;
}

class PWStatusBarDraw : public PWStatusBarTest {
protected:
    // One LED and the four glyph kinds as icons, at thickness 38: LED cell
    // 0-37, icons 25 wide each (38 x 0.45 + 8 = 25.1) from the right end.
    void Populate()
    {
        led = AddLed(kRed);
        for (uint32_t kind : {PWICON_STOP, PWICON_PAUSE, PWICON_PLAY, PWICON_RECORD})
            bar.AddIcon(new PWStatusBarItemIndicatorIcon(kind));
        bar.SetThickness(38);
        bar.SetText(u"Monitoring");
    }
    // The x of the bar's first column on a w-wide area.
    int Left(int w) const { return w / 2 - bar.GetCachedWidth() / 2; }

    PWStatusBarItemLed* led = nullptr;
};

TEST_F(PWStatusBarDraw, BackgroundBorderAndItems)
{
    Populate();
    pgtest::Canvas canvas(600, 100);
    bar.Draw(canvas.cr(), 600, 100);
    const int w = bar.GetCachedWidth(), h = bar.GetCachedHeight();
    ASSERT_EQ(h, 38);
    ASSERT_GT(w, 70 + 38 + 4 * 25);
    cairo_surface_t* s = canvas.surface();
    const int x0 = Left(600);
    const int mid = x0 + w / 2;

    ExpectRgb(RgbAt(s, mid, 0), 128, 128, 128, 0, "top border");
    ExpectRgb(RgbAt(s, mid, h - 1), 128, 128, 128, 0, "bottom border");
    ExpectRgb(RgbAt(s, x0, h / 2), 128, 128, 128, 0, "left border");
    ExpectRgb(RgbAt(s, x0 + w - 1, h / 2), 128, 128, 128, 0, "right border");
    // The gradient runs from y = 0.5 to h - 1: grey 200 at its top, white at
    // its end; one pixel in from the border is within a step of each.
    ExpectRgb(RgbAt(s, x0 + 40, 1), 200, 200, 200, 2, "first gradient row");
    ExpectRgb(RgbAt(s, x0 + 40, h - 2), 255, 255, 255, 2, "last gradient row");
    // Nothing outside the bar: the area below it and beside it is untouched.
    EXPECT_EQ(canvas.At(mid, h), 0u);
    EXPECT_EQ(canvas.At(x0 - 1, h / 2), 0u);

    // LED centre (19, 19) lies inside the gradient's flat inner part.
    ExpectRgb(RgbAt(s, x0 + 19, 19), 255, 0, 0, 2, "LED centre");
    // Icons from the right end in list order: stop (rightmost), pause,
    // play, record; centres 12.5, 37.5, 62.5 and 87.5 from the end, so the
    // pixel 13 (38, 63, 88) from the end holds each centre.
    const int right = x0 + w;
    ExpectRgb(RgbAt(s, right - 13, 19), 128, 128, 128, 2, "stop square");
    ExpectRgb(RgbAt(s, right - 13, 19 - 9), 0, 0, 0, 40, "stop outline");
    // Pause: two bars about the centre with a gap of background between.
    EXPECT_GT(RgbAt(s, right - 38, 19).r, 200) << "pause gap";
    ExpectRgb(RgbAt(s, right - 44, 19), 128, 128, 128, 2, "pause left bar");
    ExpectRgb(RgbAt(s, right - 32, 19), 128, 128, 128, 2, "pause right bar");
    ExpectRgb(RgbAt(s, right - 65, 19), 0, 255, 0, 2, "play triangle");
    EXPECT_GT(RgbAt(s, right - 61, 13).r, 200) << "above the triangle's slope";
    ExpectRgb(RgbAt(s, right - 88, 19), 255, 0, 0, 2, "record circle");

    // Black text somewhere in the text region, nothing dark in the margins
    // beside it.
    int dark = 0;
    for (int x = x0 + 38 + 2; x < right - 4 * 25 - 2; x++)
        for (int y = 2; y < h - 2; y++)
            if (RgbAt(s, x, y).r < 60)
                dark++;
    EXPECT_GT(dark, 50);
}

TEST_F(PWStatusBarDraw, LedTurnsGreen)
{
    Populate();
    pgtest::Canvas canvas(600, 100);
    bar.Draw(canvas.cr(), 600, 100);
    led->SetColor(kGreen);
    ASSERT_TRUE(bar.IsDirty());
    bar.Draw(canvas.cr(), 600, 100);
    ExpectRgb(RgbAt(canvas.surface(), Left(600) + 19, 19), 0, 255, 0, 2, "LED centre");
    // The lamp's rim is darker than its centre.
    EXPECT_LT(RgbAt(canvas.surface(), Left(600) + 19 + 15, 19).g, 160);
}

TEST_F(PWStatusBarDraw, RendersOnlyWhenDirty)
{
    Populate();
    pgtest::Canvas canvas(600, 100);
    bar.Draw(canvas.cr(), 600, 100);
    cairo_surface_t* cached = bar.GetCachedSurface();
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cairo_surface_get_content(cached), CAIRO_CONTENT_COLOR);

    // Mark the cached image: a clean bar paints it as it is.
    cairo_t* mark = cairo_create(cached);
    cairo_set_source_rgb(mark, 0, 0, 1);
    cairo_paint(mark);
    cairo_destroy(mark);
    cairo_surface_mark_dirty(cached);
    bar.Draw(canvas.cr(), 600, 100);
    ExpectRgb(RgbAt(canvas.surface(), Left(600) + 40, 10), 0, 0, 255, 0, "cached image painted");

    // A change renders again, into the same image while the size holds.
    bar.SetText(u"Monitorin9");
    bar.Draw(canvas.cr(), 600, 100);
    EXPECT_EQ(bar.GetCachedSurface(), cached);
    ExpectRgb(RgbAt(canvas.surface(), Left(600) + 40, 1), 200, 200, 200, 2, "rendered again");

    // Another thickness needs another image.
    bar.SetThickness(16);
    bar.Draw(canvas.cr(), 600, 100);
    EXPECT_EQ(bar.GetCachedHeight(), 16);
    // The lamp's flat inner part lies up and left of its centre (8, 8).
    ExpectRgb(RgbAt(canvas.surface(), Left(600) + 7, 7), 255, 0, 0, 2, "LED at thickness 16");
    // Radius (16 - 6) / 2 = 5 around x = 8: lamp at x 11, background at 14.
    EXPECT_LT(RgbAt(canvas.surface(), Left(600) + 11, 8).g, 30);
    EXPECT_GT(RgbAt(canvas.surface(), Left(600) + 14, 8).g, 150);
}

// A draw whose target cannot give the bar an image (not yet, or no longer
// usable) leaves it due: the next draw renders it instead of painting
// nothing until the bar next changes.
TEST_F(PWStatusBarDraw, ABarThatFoundNoImageIsRenderedAtTheNextDraw)
{
    Populate();
    pgtest::Canvas canvas(600, 100);
    bar.Draw(canvas.cr(), 600, 100);
    const int before = bar.GetCachedWidth();
    ASSERT_FALSE(bar.IsDirty());

    // A new text, drawn first where no image can be made.
    bar.SetText(u"Monitoring and recording the engine");
    cairo_surface_t* broken = cairo_image_surface_create(CAIRO_FORMAT_INVALID, 600, 100);
    cairo_t* cr = cairo_create(broken);
    bar.Draw(cr, 600, 100);
    cairo_destroy(cr);
    cairo_surface_destroy(broken);
    EXPECT_TRUE(bar.IsDirty());

    bar.Draw(canvas.cr(), 600, 100);
    EXPECT_GT(bar.GetCachedWidth(), before);
    EXPECT_FALSE(bar.IsDirty());
}

TEST_F(PWStatusBarDraw, CentredAndCutWhenWiderThanTheArea)
{
    Populate();
    // The left edge is w / 2 - cached width / 2, each halved in whole
    // pixels, negative when the bar is wider; odd and even widths of both
    // (an extra one-pixel cell flips the bar's).
    bool alive;
    for (int w : {601, 600, 101, 100, -1, 601, 600, 101, 100}) {
        if (w < 0) {
            bar.AddLed(new FakeItem(&alive, 1));
            continue;
        }
        SCOPED_TRACE(w);
        pgtest::Canvas canvas(w, 50);
        bar.Draw(canvas.cr(), w, 50);
        const int cw = bar.GetCachedWidth();
        const int x0 = w / 2 - cw / 2;
        if (w < cw) {
            EXPECT_LT(x0, 0);
        }
        cairo_surface_t* cached = bar.GetCachedSurface();
        int mismatches = 0;
        for (int x = 0; x < w; x++) {
            int cx = x - x0;
            for (int y = 0; y < 38; y += 5) {
                uint32_t got = canvas.At(x, y);
                if (cx < 0 || cx >= cw) {
                    mismatches += got != 0u;
                } else {
                    uint32_t want = pgtest::Canvas::WordAt(cached, cx, y) | 0xff000000u;
                    mismatches += got != want;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(PWStatusBarDraw, DevicePixelsFromTheCallersOrigin)
{
    // The caller's scale is dropped, its origin (here device (60, 20), as a
    // GTK paint context places a child widget) is kept, and its matrix is
    // left as it was.
    Populate();
    pgtest::Canvas canvas(800, 100);
    cairo_scale(canvas.cr(), 6.0, 1.0);
    cairo_translate(canvas.cr(), 10, 20);
    cairo_matrix_t before, after;
    cairo_get_matrix(canvas.cr(), &before);
    bar.Draw(canvas.cr(), 600, 60);
    cairo_get_matrix(canvas.cr(), &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    const int x0 = 60 + Left(600);
    ExpectRgb(RgbAt(canvas.surface(), x0 + 19, 20 + 19), 255, 0, 0, 2, "LED in device pixels");
    ExpectRgb(RgbAt(canvas.surface(), x0 + 40, 20), 128, 128, 128, 0, "border at the origin's row");
    ExpectRgb(RgbAt(canvas.surface(), x0, 20 + 19), 128, 128, 128, 0, "border at the origin's column");
    EXPECT_EQ(canvas.At(x0 + 40, 19), 0u);
}

TEST_F(PWStatusBarDraw, ThinBarWithoutRoomForTheLamp)
{
    AddLed(kRed);
    bar.SetThickness(4);
    pgtest::Canvas canvas(200, 20);
    bar.Draw(canvas.cr(), 200, 20);
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(bar.GetCachedHeight(), 4);
    EXPECT_FALSE(bar.IsDirty());
}

// ---------------------------------------------------------------------------
// Screenshots for the eye: both thicknesses, each LED colour, each icon kind.

TEST_F(PWStatusBarDraw, Screenshots)
{
    std::string dir = DRIVALTO_SCREENSHOT_DIR;
    mkdir(dir.c_str(), 0755);
    dir += "/pwidgets";
    mkdir(dir.c_str(), 0755);

    now = 13 * kHour + 5 * kMinute;
    for (uint32_t thickness : {16u, 38u}) {
        for (const PGColor& color : {kRed, kGreen}) {
            for (uint32_t kind = PWICON_NONE; kind <= PWICON_RECORD; kind++) {
                PWStatusBar shot;
                shot.SetClock([this] { return now; });
                shot.AddLed(new PWStatusBarItemLed(color, 0, 500, 500));
                shot.AddIcon(new PWStatusBarItemIndicatorIcon(kind));
                shot.SetThickness(thickness);
                // Text on the green shots, the clock on the red ones.
                if (color == kGreen)
                    shot.SetText(u"Connected: 2004 Generic Sedan");
                int w = thickness == 16 ? 480 : 1000;
                pgtest::Canvas canvas(w, thickness + 8);
                cairo_set_source_rgb(canvas.cr(), 0.25, 0.25, 0.25);
                cairo_paint(canvas.cr());
                shot.Draw(canvas.cr(), w, thickness + 8);
                std::string path = dir + "/statusbar_t" + std::to_string(thickness) + "_" +
                                   (color == kGreen ? "green" : "red") + "_icon" + std::to_string(kind) + ".png";
                ASSERT_EQ(cairo_surface_write_to_png(canvas.surface(), path.c_str()), CAIRO_STATUS_SUCCESS) << path;
            }
        }
    }
}

}  // namespace
