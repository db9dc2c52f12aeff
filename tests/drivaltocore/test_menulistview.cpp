#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <string>

#include "core/menulistview.h"
#include "pgraphics/canvas.h"

namespace {

uint64_t g_Now = 0;

uint64_t TestClock()
{
    return g_Now;
}

// An opaque picture of one colour.
PGImage Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    PGImage image;
    image.Create(width, height, PGIMAGE_LAYOUT_ARGB);
    uint8_t* p = image.GetPixels();
    for (int i = 0; i < width * height; ++i, p += 4) {
        p[0] = 255;
        p[1] = r;
        p[2] = g;
        p[3] = b;
    }
    return image;
}

// The colour at (x, y) as 0xRRGGBB (the canvas starts transparent; the
// menu's background is opaque unless a test says otherwise).
uint32_t Rgb(pgtest::Canvas& canvas, int x, int y)
{
    return canvas.At(x, y) & 0xFFFFFF;
}

std::string Text(const MenuListRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

std::string Centre(const MenuListRect& r)
{
    return Text(MenuListRect{r.x + r.width / 2, r.y + r.height / 2, 0, 0});
}

// Cells by position for the two ways of stacking: square items on a wide
// page go in rows, wide items (and square ones on a tall page) in columns.
// A first line that would hold two cells more or fewer than the others gets
// the remainder instead.
TEST(MenuListView, CellsOfAPage)
{
    struct Case {
        int32_t w, h, itemWidth, itemHeight, spacing, labelHeight, pageButton;
        uint32_t n, position;
        const char* cell;
    } cases[] = {
        // One item fills the page above the button row (480 - 32 - 10).
        {800, 480, 96, 96, 10, 20, 32, 1, 0, "0,0,800x438"},
        // Six square items on a wide page: two rows of three.
        {800, 480, 96, 96, 10, 20, 32, 6, 0, "0,0,266x219"},
        {800, 480, 96, 96, 10, 20, 32, 6, 4, "266,219,266x219"},
        {800, 480, 96, 96, 10, 20, 32, 6, 5, "532,219,266x219"},
        {800, 480, 96, 96, 10, 20, 32, 6, 6, "0,0,0x0"},  // outside
        // Square items on a tall page stack in columns.
        {200, 400, 96, 96, 10, 20, 32, 2, 0, "0,0,200x179"},
        {200, 400, 96, 96, 10, 20, 32, 2, 1, "0,179,200x179"},
        // Four wide items with room for three columns: 2 x 2.
        {100, 130, 30, 10, 3, 0, 0, 4, 0, "0,0,50x60"},
        {100, 130, 30, 10, 3, 0, 0, 4, 1, "0,60,50x60"},
        {100, 130, 30, 10, 3, 0, 0, 4, 2, "50,0,50x60"},
        {100, 130, 30, 10, 3, 0, 0, 4, 3, "50,60,50x60"},
        {100, 130, 30, 10, 3, 0, 0, 4, 4, "0,0,0x0"},
        // Ten wide items in four columns: 4, 2, 2, 2 would be uneven by
        // two, so the first column holds one and the others three each.
        {231, 130, 30, 10, 3, 0, 0, 10, 0, "0,0,57x120"},
        {231, 130, 30, 10, 3, 0, 0, 10, 1, "57,0,57x40"},
        {231, 130, 30, 10, 3, 0, 0, 10, 3, "57,80,57x40"},
        {231, 130, 30, 10, 3, 0, 0, 10, 4, "114,0,57x40"},
        {231, 130, 30, 10, 3, 0, 0, 10, 9, "171,80,57x40"},
        // No room for a single row: no cells at all.
        {800, 40, 96, 96, 10, 20, 32, 1, 0, "0,0,0x0"},
    };
    for (const Case& c : cases) {
        MenuListView view;
        // One item: the sizes are taken as they are.
        view.SetLayout(1, c.w, c.h, c.itemWidth, c.itemHeight, c.spacing, c.spacing, c.labelHeight, c.pageButton,
                       c.pageButton, 32, 32);
        EXPECT_EQ(Text(view.CellRect(c.w, c.h, c.position, c.n)), c.cell)
            << c.w << "x" << c.h << " n=" << c.n << " position " << c.position;
    }
}

TEST(MenuListView, LayoutGrowsTheItemsWhileAllFitOnOnePage)
{
    MenuListView view;
    // One item is never scaled.
    EXPECT_EQ(view.SetLayout(1, 800, 480, 96, 96, 10, 10, 20, 32, 32, 96, 32), 1u);
    EXPECT_EQ(view.GetItemWidth(), 96);
    EXPECT_EQ(view.GetMaxItems(), 1u);

    // Two items on 100 x 100 (button margin 10 below): at 25 each they fit
    // side by side (2 columns of 50, one row of 50 in 90); at 26 only one
    // does.
    EXPECT_EQ(view.SetLayout(2, 100, 100, 10, 10, 10, 10, 0, 0, 0, 0, 0), 2u);
    EXPECT_EQ(view.GetItemWidth(), 25);
    EXPECT_EQ(view.GetHorizontalSpacing(), 25);
    EXPECT_EQ(view.GetItemsPerPage(100, 100), 2u);

    // The on-screen menu's text buttons keep their 3 : 1 shape and grow.
    uint32_t perPage = view.SetLayout(4, 800, 480, 30, 10, 3, 3, 0, 0, 0, 0, 0);
    EXPECT_EQ(perPage, 4u);
    EXPECT_GT(view.GetItemWidth(), 30);
    EXPECT_NEAR(view.GetItemWidth(), 3 * view.GetItemHeight(), 3);
    EXPECT_EQ(view.GetLabelHeight(), 0);

    // Too many to fit at the given size: the size stays.
    EXPECT_EQ(view.SetLayout(50, 400, 300, 96, 96, 10, 10, 20, 32, 32, 96, 32), 6u);  // 3 x 2
    EXPECT_EQ(view.GetItemWidth(), 96);

    // Sizes the page geometry divides by are refused and change nothing.
    const int32_t bad[][4] = {{0, 10, 3, 3}, {30, 0, 3, 3}, {30, 10, 0, 3}, {30, 10, 3, -1}, {-30, 10, 3, 3}};
    for (const auto& b : bad) {
        EXPECT_EQ(view.SetLayout(4, 800, 480, b[0], b[1], b[2], b[3], 0, 0, 0, 0, 0), 0u) << b[0] << " " << b[1];
        EXPECT_EQ(view.GetItemWidth(), 96);
        EXPECT_EQ(view.GetHorizontalSpacing(), 10);
    }
    // A vast page stops growing the items after a bounded number of steps.
    view.SetLayout(2, 1 << 30, 1 << 30, 1, 1, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_LE(view.GetItemWidth(), static_cast<int32_t>(MenuListView::kMaxScaleSteps / 100 + 1));
    EXPECT_GE(view.GetItemsPerPage(1 << 30, 1 << 30), 2u);
}

// The main menu's row at 800 x 480: page buttons at the ends, two 96 x 32
// buttons packed about the middle or spread over the gap.
TEST(MenuListView, ButtonRowAndWhichButtonsShow)
{
    MenuListView view;
    for (int i = 0; i < 8; ++i)
        view.AddItem(PGImage(), PGImage(), u"x", static_cast<uint32_t>(i));
    view.SetMaxItems(6);
    view.AddExtraButton(PGImage(), PGImage(), 100);
    view.AddExtraButton(PGImage(), PGImage(), 101);
    view.SetExtraButtonSize(96, 32);
    EXPECT_EQ(Text(view.ButtonRect(800, 480, 0)), "5,443,32x32");
    EXPECT_EQ(Text(view.ButtonRect(800, 480, 1)), "763,443,32x32");
    EXPECT_EQ(Text(view.ButtonRect(800, 480, 2)), "299,443,96x32");
    EXPECT_EQ(Text(view.ButtonRect(800, 480, 3)), "405,443,96x32");
    EXPECT_EQ(Text(view.ButtonRect(800, 480, 4)), "0,0,0x0");  // no such button
    view.SetSpreadExtraButtons(true);
    EXPECT_EQ(Text(view.ButtonRect(800, 480, 2)), "170,443,96x32");
    EXPECT_EQ(Text(view.ButtonRect(800, 480, 3)), "533,443,96x32");
    view.SetSpreadExtraButtons(false);
    view.AddExtraButton(PGImage(), PGImage(), 102);  // an odd count stays centred
    EXPECT_EQ(Text(view.ButtonRect(800, 480, 2)), "246,443,96x32");
    EXPECT_EQ(Text(view.ButtonRect(800, 480, 3)), "352,443,96x32");

    // First page of 8 items, 6 a page: forward only.
    EXPECT_FALSE(view.IsButtonShown(800, 480, 0));
    EXPECT_TRUE(view.IsButtonShown(800, 480, 1));
    EXPECT_TRUE(view.IsButtonShown(800, 480, 4));
    EXPECT_EQ(view.HitButton(800, 480, 20, 460), -1);  // the hidden page-back button
    EXPECT_EQ(view.HitButton(800, 480, 763, 443), 1);  // corner: edges count
    EXPECT_EQ(view.HitButton(800, 480, 795, 475), 1);
    EXPECT_EQ(view.HitButton(800, 480, 796, 475), -1);
    ASSERT_TRUE(view.PageForward(800, 480));
    EXPECT_EQ(view.GetFirstItem(), 6u);
    EXPECT_EQ(view.GetItemsOnPage(800, 480), 2u);
    EXPECT_TRUE(view.IsButtonShown(800, 480, 0));
    EXPECT_FALSE(view.IsButtonShown(800, 480, 1));
    EXPECT_EQ(view.HitButton(800, 480, 20, 460), 0);
}

// The item picture sits in the middle of its cell above its label; a touch
// hits the picture or the label below it, edges included.
TEST(MenuListView, ItemRectanglesAndHits)
{
    MenuListView view;
    for (int i = 0; i < 6; ++i)
        view.AddItem(PGImage(), PGImage(), u"x", static_cast<uint32_t>(10 + i));
    EXPECT_EQ(Text(view.ItemRect(800, 480, 0)), "85,51,96x96");  // 133 - 48, 99.5 - 48 cut
    EXPECT_EQ(Text(view.ItemHitRect(800, 480, 0)), "85,51,96x136");
    EXPECT_EQ(Text(view.ItemRect(800, 480, 6)), "0,0,0x0");
    struct Hit {
        int x, y, item;
    } hits[] = {{85, 51, 0}, {181, 187, 0}, {182, 187, -1}, {181, 188, -1}, {84, 100, -1}, {400, 100, 1}};
    for (const Hit& h : hits)
        EXPECT_EQ(view.HitItem(800, 480, h.x, h.y), h.item) << h.x << "," << h.y;
}

// Press on an item: it looks pressed only while the pointer is on it;
// moving off and back brings the look back; only a release on the pressed
// item chooses it.
TEST(MenuListView, PressedLookAndChoice)
{
    MenuListView view;
    view.AddItem(Solid(96, 96, 255, 0, 0), Solid(96, 96, 0, 255, 0), u"A", 7);
    view.AddItem(Solid(96, 96, 255, 0, 0), Solid(96, 96, 0, 255, 0), u"B", 8);
    pgtest::Canvas canvas(800, 480);
    MenuListRect a = view.ItemRect(800, 480, 0), b = view.ItemRect(800, 480, 1);
    int ax = a.x + 48, ay = a.y + 48, bx = b.x + 48, by = b.y + 48;
    auto look = [&](int x, int y) {
        view.Render(canvas.cr(), 800, 480);
        uint32_t pixel = Rgb(canvas, x, y);
        return pixel == 0xFF0000 ? "normal" : pixel == 0x00FF00 ? "pressed" : "other";
    };
    EXPECT_STREQ(look(ax, ay), "normal");
    EXPECT_FALSE(view.IsDirty());

    EXPECT_TRUE(view.OnPointerDown(800, 480, ax, ay));
    EXPECT_TRUE(view.IsDirty());
    EXPECT_STREQ(look(ax, ay), "pressed");
    // The pressed picture is shifted by the press offset (2, 2).
    EXPECT_EQ(Rgb(canvas, a.x, a.y), 0x0000C0u);
    EXPECT_EQ(Rgb(canvas, a.x + 2, a.y + 2), 0x00FF00u);
    EXPECT_TRUE(view.OnPointerMove(800, 480, 10, 10));  // off: the look changes
    EXPECT_STREQ(look(ax, ay), "normal");
    EXPECT_FALSE(view.OnPointerMove(800, 480, bx, by));  // onto another: nothing to show
    EXPECT_STREQ(look(bx, by), "normal");
    EXPECT_TRUE(view.OnPointerMove(800, 480, ax + 5, ay));  // back
    EXPECT_STREQ(look(ax, ay), "pressed");
    EXPECT_FALSE(view.OnPointerMove(800, 480, ax + 6, ay));  // still on it
    view.OnPointerUp(800, 480, bx, by);  // released on the other item
    EXPECT_FALSE(view.IsItemChosen());
    EXPECT_EQ(view.GetChosenCode(), -1);
    EXPECT_STREQ(look(ax, ay), "normal");

    EXPECT_FALSE(view.OnPointerDown(800, 480, 10, 10));  // nothing there
    view.OnPointerUp(800, 480, ax, ay);
    EXPECT_FALSE(view.IsItemChosen());

    view.OnPointerDown(800, 480, bx, by);
    view.OnPointerUp(800, 480, bx, by);
    EXPECT_TRUE(view.IsItemChosen());
    EXPECT_FALSE(view.IsButtonChosen());
    EXPECT_EQ(view.GetChosenCode(), 8);
    view.OnPointerDown(800, 480, ax, ay);  // a new press forgets the choice
    EXPECT_FALSE(view.IsItemChosen());
    view.CancelPointer();
    EXPECT_STREQ(look(ax, ay), "normal");
    view.OnPointerUp(800, 480, ax, ay);  // after a cancel the release is nobody's
    EXPECT_FALSE(view.IsItemChosen());

    // An extra button is chosen the same way, with its own flag.
    view.AddExtraButton(Solid(32, 32, 0, 0, 255), Solid(32, 32, 255, 255, 0), 101);
    MenuListRect button = view.ButtonRect(800, 480, MenuListView::kFirstExtraButton);
    view.OnPointerDown(800, 480, button.x + 16, button.y + 16);
    EXPECT_STREQ(look(button.x + 16, button.y + 16), "other");
    EXPECT_EQ(Rgb(canvas, button.x + 16, button.y + 16), 0xFFFF00u);
    view.OnPointerUp(800, 480, button.x + 16, button.y + 16);
    EXPECT_TRUE(view.IsButtonChosen());
    EXPECT_FALSE(view.IsItemChosen());
    EXPECT_EQ(view.GetChosenCode(), 101);
    view.ClearChoice();
    EXPECT_FALSE(view.IsButtonChosen());
    EXPECT_EQ(view.GetChosenCode(), -1);
}

// Eight items of their own colours, six to a page. Paging slides for 500 ms
// from the old page to the new; at either end nothing happens.
TEST(MenuListView, PagingSlidesAndStopsAtTheEnds)
{
    const uint8_t shades[8] = {10, 40, 70, 100, 130, 160, 190, 220};
    MenuListView view;
    view.SetTransitionClock(TestClock);
    for (int i = 0; i < 8; ++i)
        view.AddItem(Solid(96, 96, shades[i], 0, 0), Solid(96, 96, 0, 255, 0), u"x", static_cast<uint32_t>(i));
    view.SetMaxItems(6);
    view.SetPageForwardImages(Solid(32, 32, 0, 0, 255), Solid(32, 32, 0, 0, 255));
    pgtest::Canvas canvas(800, 480);
    g_Now = 1000;
    std::string first = Centre(view.ItemRect(800, 480, 0));
    int x = view.ItemRect(800, 480, 0).x + 48, y = view.ItemRect(800, 480, 0).y + 48;
    view.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(Rgb(canvas, x, y), static_cast<uint32_t>(shades[0]) << 16);

    EXPECT_FALSE(view.PageBack(800, 480));  // first page
    EXPECT_FALSE(view.IsPaging());

    // The page-forward button pages on release.
    MenuListRect forward = view.ButtonRect(800, 480, MenuListView::kPageForwardButton);
    view.OnPointerDown(800, 480, forward.x + 5, forward.y + 5);
    view.OnPointerUp(800, 480, forward.x + 5, forward.y + 5);
    EXPECT_FALSE(view.IsButtonChosen());
    EXPECT_EQ(view.GetFirstItem(), 6u);
    EXPECT_TRUE(view.IsPaging());
    EXPECT_TRUE(view.IsDirty());
    view.Render(canvas.cr(), 800, 480);  // the slide starts on the old page
    EXPECT_EQ(Rgb(canvas, x, y), static_cast<uint32_t>(shades[0]) << 16);
    EXPECT_TRUE(view.IsDirty());  // every frame of the slide asks for the next
    g_Now += 250;
    view.Render(canvas.cr(), 800, 480);
    // p = sin 45 degrees: the old page has moved 565 pixels left, so its
    // third item (at 617) is under the point now.
    EXPECT_EQ(Rgb(canvas, x, y), static_cast<uint32_t>(shades[2]) << 16);
    g_Now += 250;
    view.Render(canvas.cr(), 800, 480);
    EXPECT_FALSE(view.IsPaging());
    EXPECT_FALSE(view.IsDirty());
    // Two items on the last page: one row of two cells.
    MenuListRect last = view.ItemRect(800, 480, 0);
    EXPECT_EQ(Text(last), "152,51,96x96");
    EXPECT_EQ(Rgb(canvas, last.x + 48, last.y + 48), static_cast<uint32_t>(shades[6]) << 16);
    EXPECT_EQ(Rgb(canvas, x, y), 0x0000C0u);

    EXPECT_FALSE(view.PageForward(800, 480));  // last page
    EXPECT_FALSE(view.IsPaging());
    EXPECT_EQ(view.GetFirstItem(), 6u);

    ASSERT_TRUE(view.PageBack(800, 480));
    EXPECT_EQ(view.GetFirstItem(), 0u);
    view.Render(canvas.cr(), 800, 480);
    g_Now += 500;
    view.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(Rgb(canvas, x, y), static_cast<uint32_t>(shades[0]) << 16);
    EXPECT_EQ(Centre(view.ItemRect(800, 480, 0)), first);
}

// What is drawn besides the items: the background picture or colour (a
// change shows at the next paint), the buttons, the labels with their
// shadow; a menu without items draws its background and buttons only.
TEST(MenuListView, BackgroundButtonsAndLabels)
{
    MenuListView view;
    view.AddExtraButton(Solid(32, 32, 0, 255, 0), Solid(32, 32, 0, 0, 0), 100);
    pgtest::Canvas canvas(800, 480);
    MenuListRect button = view.ButtonRect(800, 480, MenuListView::kFirstExtraButton);
    view.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(canvas.At(400, 200), 0xFF0000C0u);
    EXPECT_EQ(Rgb(canvas, button.x + 16, button.y + 16), 0x00FF00u);
    EXPECT_EQ(Rgb(canvas, 20, 460), 0x0000C0u);  // no page buttons on a single page

    view.SetBackgroundColour(PGColor(200, 100, 0, 255));
    view.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(Rgb(canvas, 400, 200), 0xC86400u);
    view.SetBackgroundImage(Solid(4, 4, 50, 60, 70));
    view.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(Rgb(canvas, 400, 200), 0x323C46u);
    view.SetBackgroundImage(PGImage());
    view.SetBackgroundColour(PGColor(0, 0, 0, 128));  // see-through
    pgtest::Canvas clear(800, 480);
    view.Render(clear.cr(), 800, 480);
    EXPECT_EQ(clear.At(400, 200) >> 24, 128u);

    // A label: white letters over a black shadow below the picture.
    MenuListView labelled;
    labelled.AddItem(Solid(96, 96, 255, 0, 0), Solid(96, 96, 255, 0, 0), u"WWWW", 1);
    labelled.SetBackgroundColour(PGColor(128, 128, 128, 255));
    MenuListRect item = labelled.ItemRect(800, 480, 0);
    auto count = [&](uint32_t rgb) {
        pgtest::Canvas out(800, 480);
        labelled.Render(out.cr(), 800, 480);
        int n = 0;
        for (int y = item.y + item.height; y < item.y + item.height + 45; ++y)
            for (int x = item.x - 20; x < item.x + item.width + 20; ++x)
                n += Rgb(out, x, y) == rgb;
        return n;
    };
    EXPECT_GT(count(0xFFFFFF), 20);
    EXPECT_GT(count(0x000000), 5);
    labelled.HideLabels();
    EXPECT_EQ(count(0xFFFFFF), 0);
    EXPECT_EQ(count(0x000000), 0);
}

}  // namespace
