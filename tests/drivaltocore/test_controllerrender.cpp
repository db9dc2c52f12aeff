/*
 * Checks what the controller paints and when it asks for a paint, by rendering into canvases in
 * memory and reading pixels back. Small subclasses of the controller record layout requests or
 * supply the answers to redraw questions, and pictures are made on the spot as PNG bytes. A paint
 * is also a change of state: it notes the size, builds the menu texts and clears the need for a
 * redraw, so the order of SetView, Render and the checks matters throughout.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "core/appcontroller.h"
#include "coretesthelpers.h"
#include "pgraphics/canvas.h"
#include "viewtesthelpers.h"

namespace {

// PNG bytes of a picture of one colour.
std::vector<uint8_t> PngOf(int width, int height, double r, double g, double b, double a)
{
    // ARGB32 holds colours multiplied by their alpha, so white with alpha 0 is stored as plain
    // zeros and its colour is lost. The transparent case of the background test builds on this.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    // The surface has its own reference, so the context can go first; the surface must last until
    // the PNG is written.
    cairo_destroy(cr);
    std::vector<uint8_t> bytes;
    // cairo hands over the file in pieces, so each call appends to what is there. The lambda
    // captures nothing, as it has to convert to a C function pointer; the vector travels through
    // the closure argument.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<uint8_t>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

// Has a settings document from the start, for the tests that paint or store a background. Layout
// requests are written down as text and not passed to the base class.
class LayoutController : public AppController {
public:
    LayoutController() { GetSettings().CreateDocument(u"global_config_settings"); }
    std::vector<std::string> layouts;

protected:
    void SetMenuListLayout(uint32_t count, int width, int height, int itemWidth, int itemHeight, int hs, int vs,
                           int label, int pbw, int pbh, int ebw, int ebh) override
    {
        std::string text = std::to_string(count);
        // The numbers follow the order of the parameters, with the count in front: "6 800 480 96
        // 96 ...".
        for (int v : {width, height, itemWidth, itemHeight, hs, vs, label, pbw, pbh, ebw, ebh})
            text += " " + std::to_string(v);
        layouts.push_back(text);
    }
};

// Drops the alpha in the top byte, so a colour can be compared whatever its opacity.
uint32_t Rgb(uint32_t word)
{
    return word & 0xffffffu;
}

// Pixels in the rectangle whose colour passes the test.
template <typename Test>
int CountPixels(pgtest::Canvas& canvas, int x0, int y0, int x1, int y1, Test test)
{
    // The right and lower bounds are left out: 0, 460, 200, 480 covers 200 x 20 pixels. The result
    // of the test is added as 0 or 1.
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += test(canvas.At(x, y));
    return n;
}

TEST(ControllerRender, FirstPaintSetsTheSizeAndTheMenuTexts)
{
    LayoutController controller;
    // -1 matches no real size, so the first paint counts as a change of size and builds the texts.
    EXPECT_EQ(controller.GetLastRenderWidth(), -1);
    EXPECT_EQ(controller.GetLastRenderHeight(), -1);
    MenuListView& menu = controller.GetMenuListView();
    EXPECT_EQ(menu.GetTextCount(), 0u);
    pgtest::Canvas canvas(800, 480);
    controller.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(controller.GetLastRenderWidth(), 800);
    EXPECT_EQ(controller.GetLastRenderHeight(), 480);
    ASSERT_EQ(menu.GetTextCount(), 1u);
    EXPECT_EQ(menu.GetText(0)->GetFont().GetHeight(), 16.0);  // 800 / 50
    EXPECT_EQ(menu.GetText(0)->GetFont().GetWidth(), 16.0);
    // The same size again rebuilds nothing; a new one does.
    menu.RemoveAllTexts();
    // With the texts removed by hand, a rebuild would show as a count of 1; it stays 0 because the
    // size is the same.
    controller.Render(canvas.cr(), 800, 480);
    EXPECT_EQ(menu.GetTextCount(), 0u);
    // The canvas is still 800 x 480. The size passed to Render is what counts, and cairo clips
    // whatever falls outside.
    controller.Render(canvas.cr(), 1920, 1080);
    ASSERT_EQ(menu.GetTextCount(), 1u);
    // 1920 / 50 is 38.4, cut to 38.
    EXPECT_EQ(menu.GetText(0)->GetFont().GetHeight(), 38.0);
}

// The longer side must be above 480 and the shorter above 320, whichever way round: 481 x 321 and
// 321 x 481 are large, 481 x 320 is not, and 200 x 2000 fails on its short side.
TEST(ControllerRender, LargeMenuLayoutAbove320By480)
{
    struct Case {
        int w, h;
        bool large;
    };
    const Case cases[] = {
        {480, 320, false}, {481, 321, true}, {481, 320, false}, {480, 321, false}, {321, 481, true},
        {320, 481, false}, {800, 480, true}, {1920, 1080, true}, {200, 2000, false},
    };
    for (const Case& c : cases) {
        // The list of layouts grows with each request, so each size needs a controller of its own.
        LayoutController controller;
        pgtest::Canvas canvas(c.w, c.h);
        controller.Render(canvas.cr(), c.w, c.h);
        std::string expected =
            "6 " + std::to_string(c.w) + " " + std::to_string(c.h) + " 96 96 50 50 20 32 32 96 32";
        // For a small size the list must be empty: the layout is left alone, not set to other
        // values.
        EXPECT_EQ(controller.layouts, c.large ? std::vector<std::string>{expected} : std::vector<std::string>{})
            << c.w << "x" << c.h;
    }
}

TEST(ControllerRender, MainMenuAndTheInvalidScreen)
{
    LayoutController controller;
    // Without this the built-in picture would cover the colour that is checked at the centre.
    controller.SetDefaultMenuBackground(nullptr, 0);  // the plain menu colour
    pgtest::Canvas menu(800, 480);
    controller.Render(menu.cr(), 800, 480);
    // The menu's colour, with the product line in white at the bottom left
    // (the blue is dark) and the status bar across the top.
    EXPECT_EQ(menu.At(400, 240), 0xff0000c0u);
    // Counts pure white pixels and asks only for more than 20, so the check does not hang on the
    // exact shape of the letters or their smoothed edges.
    EXPECT_GT(CountPixels(menu, 0, 480 - 20, 200, 480, [](uint32_t p) { return Rgb(p) == 0xffffffu; }), 20);
    EXPECT_NE(menu.At(400, 2), 0xff0000c0u);
    EXPECT_FALSE(controller.NeedsRedraw());

    controller.SetView(APP_VIEW_DIAGNOSTICS);
    // The paint above left nothing to do; the change of view alone asks for a new one.
    EXPECT_TRUE(controller.NeedsRedraw());
    pgtest::Canvas invalid(800, 480);
    controller.Render(invalid.cr(), 800, 480);
    EXPECT_FALSE(controller.NeedsRedraw());
    // Both lower corners are grey, so the background reaches the edges of the area.
    EXPECT_EQ(invalid.At(2, 478), 0xffbfbfbfu);
    EXPECT_EQ(invalid.At(798, 478), 0xffbfbfbfu);
    // "Invalid screen." in red, fitted into a quarter of the area around the
    // centre.
    auto red = [](uint32_t p) { return Rgb(p) == 0xff0000u; };
    // A quarter of 800 x 480 each way is 200 x 120, which around the centre gives 300 to 500
    // across and 180 to 300 down. The two zero counts show that the text does not spill below or
    // far to the left.
    EXPECT_GT(CountPixels(invalid, 300, 180, 500, 300, red), 500);
    EXPECT_EQ(CountPixels(invalid, 0, 300, 800, 480, red), 0);
    EXPECT_EQ(CountPixels(invalid, 0, 100, 200, 480, red), 0);

    // Under the on-screen menu a window view draws nothing of its own.
    controller.ShowOnScreenMenu();
    pgtest::Canvas covered(800, 480);
    controller.Render(covered.cr(), 800, 480);
    // Half-transparent black with nothing under it. Had the view painted its opaque grey first,
    // the alpha here would be full.
    EXPECT_EQ(covered.At(2, 478), 0x80000000u);
    EXPECT_EQ(CountPixels(covered, 300, 180, 500, 300, red), 0);
}

TEST(ControllerRender, DrawnViewsAskForPaintsThemselves)
{
    LayoutController controller;
    pgtest::Canvas canvas(800, 480);
    for (uint32_t view : {0u, 1u, 4u, 8u}) {
        controller.SetView(view);
        // Each change of view asks for a redraw, so it has to be painted before the check can show
        // that the view itself wants nothing.
        controller.Render(canvas.cr(), 800, 480);
        EXPECT_FALSE(controller.NeedsRedraw()) << view;
    }
    // The drawn views stay clean after their paint until a value arrives.
    controller.SetView(APP_VIEW_SKID_PAD);
    controller.Render(canvas.cr(), 800, 480);
    EXPECT_FALSE(controller.NeedsRedraw());
    // The sample goes straight to the view; the controller learns of it only by asking when
    // NeedsRedraw() is called.
    controller.GetSkidPadView().AddSample(0.2, 0.1, 1);
    EXPECT_TRUE(controller.NeedsRedraw());
    // The skid pad still has a sample that was not painted. It no longer matters once another view
    // is shown, so the check after the next paint is false.
    controller.SetView(APP_VIEW_INCLINOMETER);
    controller.Render(canvas.cr(), 800, 480);
    EXPECT_FALSE(controller.NeedsRedraw());
    controller.GetInclinometerView().SetAttitude(3, 4);
    EXPECT_TRUE(controller.NeedsRedraw());
}

TEST(ControllerRender, DrawnViewsDrawThemselves)
{
    struct Case {
        uint32_t view;
        int x, y;
        Rgba colour;
    };
    // One point for each area of interest, given for an 800 x 480 paint; another size would move
    // the areas away from the points.
    const Case cases[] = {
        {APP_VIEW_SKID_PAD, 50, 240, {0, 0, 0, 255}},          // the trail's black beside the scale
        {APP_VIEW_INCLINOMETER, 50, 240, {32, 32, 32, 255}},   // the inclinometer's background
        {APP_VIEW_INCLINOMETER, 460, 170, {60, 192, 255, 255}},  // and its sky
        {APP_VIEW_RACE_TRACK, 50, 100, {0, 0, 0, 255}},          // waiting for a first fix
        {APP_VIEW_RACE_TRACK, 380, 240, {0, 0, 255, 255}},        // its message
    };
    for (const Case& c : cases) {
        LayoutController controller;
        controller.SetView(c.view);
        pgtest::Canvas canvas(800, 480);
        controller.Render(canvas.cr(), 800, 480);
        Rgba p = PixelAt(canvas.surface(), c.x, c.y);
        // Compares red, green and blue with a tolerance of 3; the alpha in the table takes no
        // part.
        EXPECT_TRUE(Near(p, c.colour.r, c.colour.g, c.colour.b, 3)) << c.view << " " << Describe(p);
    }
}

// Views that say whether they changed.
class ChangingViewsController : public LayoutController {
public:
    // The two flags are the answers the hooks below give in place of the real views and menu.
    bool viewChanged = false;
    bool menuChanged = false;
    // The view codes asked about, in order. It shows which view serves a code and whether one was
    // asked at all.
    std::vector<uint32_t> asked;

protected:
    bool ViewNeedsRedraw(uint32_t view) override
    {
        asked.push_back(view);
        return viewChanged;
    }
    bool OnScreenMenuNeedsRedraw() override { return menuChanged; }
};

// The shown view is asked first, and the on-screen menu can add a yes of its own while it is
// shown.
TEST(ControllerRender, NeedsRedrawAsksTheShownViewAndTheMenu)
{
    struct Case {
        uint32_t view;
        bool viewChanged, menuShown, menuChanged;
        bool redraw;
        std::vector<uint32_t> asked;
    };
    // Codes 4 and 12 are asked about as 0, since the menu list draws them. For 5 and 10 no view is
    // asked, so the result is false even with viewChanged set. In the row with both menu flags set
    // the view says no and the menu alone makes it true.
    const Case cases[] = {
        {0, false, false, false, false, {0}},
        {0, true, false, false, true, {0}},
        {4, true, false, false, true, {0}},   // the menu list serves 4
        {12, true, false, false, true, {0}},  // and codes above 10
        {1, true, false, false, true, {1}},
        {2, true, false, false, true, {2}},
        {3, false, false, false, false, {3}},
        {7, true, false, false, true, {7}},
        {5, true, false, false, false, {}},  // windows of their own: never
        {10, true, false, false, false, {}},
        {1, false, true, true, true, {1}},
        {1, false, true, false, false, {1}},
        {8, false, false, true, false, {}},  // the menu counts only when shown
    };
    for (const Case& c : cases) {
        ChangingViewsController controller;
        controller.SetView(c.view);
        if (c.menuShown)
            controller.ShowOnScreenMenu();
        pgtest::Canvas canvas(640, 400);
        // A new view needs a paint in any case. Painting first settles that, so the result below
        // comes from the two flags alone.
        controller.Render(canvas.cr(), 640, 400);
        controller.viewChanged = c.viewChanged;
        controller.menuChanged = c.menuChanged;
        // Forgets any question asked while setting up, so only those of the single NeedsRedraw()
        // below are compared.
        controller.asked.clear();
        EXPECT_EQ(controller.NeedsRedraw(), c.redraw) << c.view;
        EXPECT_EQ(controller.asked, c.asked) << c.view;
    }
}

TEST(ControllerRender, RaceTrackDistancesFollowTheUnitSetting)
{
    struct Case {
        const PChar* distance;
        bool metric;
    };
    // Only "km" in any case means metric; the full word "kilometres" does not. The last row
    // repeats "km" to show that the same view also switches back.
    const Case cases[] = {{u"km", true}, {u"KM", true}, {u"miles", false}, {u"kilometres", false}, {u"km", true}};
    LayoutController controller;
    controller.SetView(APP_VIEW_RACE_TRACK);
    pgtest::Canvas canvas(640, 400);
    for (const Case& c : cases) {
        controller.GetCore().GetUnitFormatSettings().SetValue(u"Distance", PString(c.distance));
        // The view is not told of the setting directly: the new value reaches it with the paint.
        controller.Render(canvas.cr(), 640, 400);
        EXPECT_EQ(controller.GetRaceTrackView().GetMetricUnits(), c.metric) << Utf8(PString(c.distance));
    }
}

// The user's stored picture comes before the built-in one, and the plain colour is left when
// neither can be used. The text is black on a light picture and white otherwise.
TEST(ControllerRender, MenuBackgroundAndTextColour)
{
    const std::vector<uint8_t> dark = PngOf(320, 480, 0.1, 0.1, 0.1, 1);
    // The user's pictures are 20 wide and the built-in one 320, so the width alone tells which was
    // chosen.
    const std::vector<uint8_t> white = PngOf(20, 10, 1, 1, 1, 1);
    const std::vector<uint8_t> clear = PngOf(20, 10, 1, 1, 1, 0);
    // UNREADABLE stores a picture into which nothing was loaded.
    enum Stored { NONE, UNREADABLE, WHITE, CLEAR_WHITE };
    struct Case {
        const char* name;
        Stored stored;
        bool builtIn;
        int width;  // of the menu's picture, 0 = none
        PGColor text;
    };
    const PGColor black(0, 0, 0, 255), whiteText(255, 255, 255, 255);
    const Case cases[] = {
        {"nothing: the blue", NONE, false, 0, whiteText},
        {"the built-in one", NONE, true, 320, whiteText},
        {"an unreadable picture leaves the built-in one", UNREADABLE, true, 320, whiteText},
        {"an unreadable picture and nothing built in", UNREADABLE, false, 0, whiteText},
        {"the user's light picture", WHITE, true, 20, black},
        // Transparent white samples as black.
        {"the user's transparent picture", CLEAR_WHITE, true, 20, whiteText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutController controller;
        // A null pointer with length 0 takes away the built-in picture, so that the fallback to
        // the plain colour can be seen.
        controller.SetDefaultMenuBackground(c.builtIn ? dark.data() : nullptr,
                                            c.builtIn ? static_cast<uint32_t>(dark.size()) : 0);
        if (c.stored != NONE) {
            PGImage picture;
            if (c.stored == WHITE)
                picture.LoadFromMemory(white.data(), static_cast<uint32_t>(white.size()), PGIMAGE_KIND_PNG);
            if (c.stored == CLEAR_WHITE)
                picture.LoadFromMemory(clear.data(), static_cast<uint32_t>(clear.size()), PGIMAGE_KIND_PNG);
            // An empty picture is stored as the holder without pixels.
            ASSERT_TRUE(controller.GetSettings().SetBackgroundImage(picture));
        }
        // The background has to be loaded before the texts are made, because their colour is
        // picked from it.
        controller.LoadMenuBackground();
        controller.DrawMenuBackgroundTexts();
        MenuListView& menu = controller.GetMenuListView();
        EXPECT_EQ(menu.GetBackgroundImage().GetWidth(), c.width);
        ASSERT_EQ(menu.GetTextCount(), 1u);
        EXPECT_EQ(menu.GetText(0)->GetBrush().m_Color, c.text);
    }
    // The picture the program carries: 320 x 480, dark where the text goes.
    LayoutController controller;
    // No default is set on this controller, so the picture it carries itself is used.
    controller.LoadMenuBackground();
    controller.DrawMenuBackgroundTexts();
    MenuListView& menu = controller.GetMenuListView();
    EXPECT_EQ(menu.GetBackgroundImage().GetWidth(), 320);
    EXPECT_EQ(menu.GetBackgroundImage().GetHeight(), 480);
    ASSERT_EQ(menu.GetTextCount(), 1u);
    EXPECT_EQ(menu.GetText(0)->GetBrush().m_Color, whiteText);
}

}  // namespace

namespace {

// The main menu shows the pictures the program gives it; one that does not
// decode draws the empty-picture mark (white inside) instead. Pictures
// decoded ahead on their own thread are the same, and pictures replaced
// after that start are the ones shown.
TEST(ControllerRender, MainMenuTakesTheProgramsPictures)
{
    const std::vector<uint8_t> green = PngOf(96, 96, 0, 1, 0, 1);
    // Starts like a PNG but breaks off after six bytes, so it cannot be decoded.
    const uint8_t broken[] = {0x89, 'P', 'N', 'G', 0, 0};
    enum Preparation { NONE, AFTER_SETTING, BEFORE_SETTING };
    // All three ways must end in the same pixels. In BEFORE_SETTING the decoding starts with the
    // old pictures, and its result must not replace those set afterwards.
    for (Preparation preparation : {NONE, AFTER_SETTING, BEFORE_SETTING}) {
        SCOPED_TRACE(preparation);
        TestController controller;
        controller.GetSettings().CreateDocument(u"global_config_settings");
        MainMenuPictures pictures;
        // The first entry is the item's normal picture and the second the one shown while it is
        // pressed. Each is a pointer and a length; the bytes are declared outside the loop and so
        // outlive each controller.
        pictures.items[0][0] = {green.data(), static_cast<uint32_t>(green.size())};
        pictures.items[0][1] = {broken, sizeof broken};
        if (preparation == BEFORE_SETTING)
            controller.PrepareMenuPictures();
        controller.SetMainMenuPictures(pictures);
        if (preparation == AFTER_SETTING)
            controller.PrepareMenuPictures();
        // Comes after the pictures are set and any decoding ahead has been started, so the menu is
        // built from the final choice.
        ASSERT_TRUE(controller.Init());
        MenuListView& menu = controller.GetMenuListView();
        MenuListRect item = menu.ItemRect(800, 480, 0);
        int x = item.x + item.width / 2, y = item.y + item.height / 2;
        pgtest::Canvas canvas(800, 480);
        menu.Render(canvas.cr(), 800, 480);
        EXPECT_EQ(Rgb(canvas.At(x, y)), 0x00ff00u);
        // The press is not released, so the next paint shows the pressed picture. That one is
        // broken, and the centre turns from green to the white of the mark.
        menu.OnPointerDown(800, 480, x, y);
        menu.Render(canvas.cr(), 800, 480);
        EXPECT_EQ(Rgb(canvas.At(x, y)), 0xffffffu);
        // Items without pictures draw the mark too.
        MenuListRect second = menu.ItemRect(800, 480, 1);
        // 48 is half of 96, the centre of an item of 96 x 96.
        EXPECT_EQ(Rgb(canvas.At(second.x + 48, second.y + 48)), 0xffffffu);
        // The carried background, decoded ahead or not.
        EXPECT_EQ(menu.GetBackgroundImage().GetWidth(), 320);
    }
}

}  // namespace
