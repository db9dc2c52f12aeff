/*
 * Checks how PGText and PGFont lay out, scale and draw text, by reading back the path, the font
 * matrix or the pixels that cairo ends up with. The tests build a text with MakeText, run AddPath,
 * GetExtents or Draw on a Canvas, and compare the result with fixed numbers or with metrics of the
 * font's own cairo scaled font. That scaled font comes into being at the first use, so a test has
 * to lay out or draw before it asks for it. Later tests cover when it is kept or remade and what
 * extreme numbers do to the context.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "canvas.h"
#include "fonttesthelpers.h"
#include "pgraphics/pgfontcache.h"
#include "pgraphics/pgtext.h"

namespace {

using pgtest::Canvas;

// cairo keeps paths in 24.8 fixed point.
constexpr double kTolerance = 1.0 / 64;

// The limits start inverted and stay so for a path without drawn points, so check empty before
// using them.
struct Box {
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    std::vector<double> ys;  // every point's y
    bool empty = true;
};

// The extents of cr's current path in user space (cairo leaves the current
// point after the text's advance; a lone move does not count), and the y of
// every point drawn to.
Box PathBox(cairo_t* cr)
{
    Box box;
    cairo_path_t* path = cairo_copy_path(cr);
    // header.length counts the header as well as its points, so it is the step to the next
    // element, and the points are at i + 1 to i + length - 1. A close-path element has length 1
    // and adds nothing; for a curve the control points are collected too.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        if (path->data[i].header.type == CAIRO_PATH_MOVE_TO)
            continue;
        for (int p = 1; p < path->data[i].header.length; p++)
            box.ys.push_back(path->data[i + p].point.y);
    }
    cairo_path_destroy(path);
    box.empty = box.ys.empty();
    if (!box.empty)
        cairo_path_extents(cr, &box.minX, &box.minY, &box.maxX, &box.maxY);
    return box;
}

bool HasPointAtY(const Box& box, double y)
{
    return std::any_of(box.ys.begin(), box.ys.end(), [y](double v) { return std::fabs(v - y) < kTolerance; });
}

// The anchor is (50, 50), and a width of 0 lets the font take 0.9 times its height. The alignment
// keeps its default, centred both ways, which TwoCentredLines and the stem position in the drawing
// test rely on.
PGText MakeText(const char16_t* text, const char16_t* face = u"Bitstream Vera Sans")
{
    PGText t;
    t.SetText(text);
    t.SetPosition(50, 50);
    t.GetFont().SetFaceName(face);
    t.GetFont().SetSize(10, 0);
    return t;
}

// Gives the identity when no scaled font was made, so that a test fails on its numbers instead of
// handing cairo a null font.
cairo_matrix_t FontMatrixOf(const PGFont& font)
{
    cairo_matrix_t m;
    cairo_matrix_init_identity(&m);
    if (font.GetScaledFont() != nullptr)
        cairo_scaled_font_get_font_matrix(font.GetScaledFont(), &m);
    return m;
}

void ExpectMatrix(const cairo_matrix_t& m, double xx, double yx, double xy, double yy)
{
    EXPECT_NEAR(m.xx, xx, 1e-9);
    EXPECT_NEAR(m.yx, yx, 1e-9);
    EXPECT_NEAR(m.xy, xy, 1e-9);
    EXPECT_NEAR(m.yy, yy, 1e-9);
}

class PGFontLayout : public pgtest::FakeFontList {};

TEST_F(PGFontLayout, TwoCentredLines)
{
    Canvas canvas(100, 100);
    PGText text = MakeText(u"H\nH");
    text.AddPath(canvas.cr());
    Box box = PathBox(canvas.cr());
    ASSERT_FALSE(box.empty);

    cairo_font_extents_t font;
    cairo_scaled_font_extents(text.GetFont().GetScaledFont(), &font);
    cairo_text_extents_t h;
    cairo_scaled_font_text_extents(text.GetFont().GetScaledFont(), "H", &h);
    // The block is two line heights; its middle is on the anchor, so the
    // first baseline (the foot of the first H) lies at ascent - H/2 below it.
    double firstBaseline = 50 + font.ascent - font.height;
    EXPECT_TRUE(HasPointAtY(box, firstBaseline));
    // H has no descender, so the lowest point of the path is the baseline of the second line.
    EXPECT_NEAR(box.maxY, firstBaseline + font.height, kTolerance);
    EXPECT_NEAR(box.minY, firstBaseline - h.height, kTolerance);
    // Each line starts half its ink width left of the anchor.
    EXPECT_NEAR(box.minX, 50 - h.width / 2 + h.x_bearing, kTolerance);
    EXPECT_NEAR(box.maxX, 50 + h.width / 2 + h.x_bearing, kTolerance);
}

TEST_F(PGFontLayout, AlignmentCodes)
{
    struct {
        int horz, vert;
        double startX;   // where the line starts, in ink widths from the anchor
        double topY;     // where the block's top is, in block heights from the anchor
    } cases[] = {
        {PGTEXT_ALIGN_LEFT, PGTEXT_ALIGN_TOP, 0, 0},
        {PGTEXT_ALIGN_RIGHT, PGTEXT_ALIGN_BOTTOM, -1, -1},
        {PGTEXT_ALIGN_CENTER, PGTEXT_ALIGN_CENTER, -0.5, -0.5},
        {7, 1, 0, 0},  // anything else is left and top
        {PGTEXT_ALIGN_TOP, PGTEXT_ALIGN_RIGHT, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horz << "," << c.vert);
        Canvas canvas(100, 100);
        PGText text = MakeText(u"E");
        text.SetHorzAlignment(c.horz);
        text.SetVertAlignment(c.vert);
        text.AddPath(canvas.cr());
        Box box = PathBox(canvas.cr());
        cairo_font_extents_t font;
        cairo_scaled_font_extents(text.GetFont().GetScaledFont(), &font);
        cairo_text_extents_t e;
        cairo_scaled_font_text_extents(text.GetFont().GetScaledFont(), "E", &e);
        // For right and bottom the line starts one ink width left of the anchor and the block one
        // line height above it, which puts the baseline at 50 - height + ascent. E stands flat on
        // the baseline, so maxY shows it.
        EXPECT_NEAR(box.minX, 50 + c.startX * e.width + e.x_bearing, kTolerance);
        EXPECT_NEAR(box.maxY, 50 + c.topY * font.height + font.ascent, kTolerance);  // the baseline
    }
}

TEST_F(PGFontLayout, LineFeedsMakeLines)
{
    Canvas canvas(10, 10);
    // A line feed ends a line and does not open another: "abc\n" is one line, but "\nabc" is two,
    // the first of them empty. The width is that of the widest line, so empty lines change only
    // the height.
    struct {
        const char16_t* text;
        int lines;
    } cases[] = {{u"abc", 1}, {u"abc\n", 1}, {u"\nabc", 2}, {u"abc\n\nabc", 3}, {u"", 0}, {u"\n", 1}};
    double abcWidth = 0, lineHeight = 0;
    MakeText(u"abc").GetExtents(canvas.cr(), &abcWidth, &lineHeight);
    ASSERT_GT(abcWidth, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        PGText text = MakeText(c.text);
        double w = -1, h = -1;
        text.GetExtents(canvas.cr(), &w, &h);
        EXPECT_NEAR(h, c.lines * lineHeight, 1e-9);
        bool noInk = c.text[0] == 0 || (c.text[0] == u'\n' && c.text[1] == 0);
        EXPECT_NEAR(w, noInk ? 0 : abcWidth, 1e-9);
    }
    // An empty text adds nothing.
    PGText empty = MakeText(u"");
    // The rectangle puts points into the path first. The check below then holds only if AddPath
    // drops the path it finds, even for a text without lines.
    cairo_rectangle(canvas.cr(), 0, 0, 1, 1);
    empty.AddPath(canvas.cr());
    EXPECT_TRUE(PathBox(canvas.cr()).empty);
}

TEST_F(PGFontLayout, FontMatrixFromSizeAndSyntheticStyles)
{
    // A width of 0 becomes 0.9 times the height, and a height of 0 becomes 0.5, which gives 0.45
    // by 0.5. Synthetic bold multiplies both scales by 1.2 (9 to 10.8, 10 to 12). Synthetic italic
    // adds a slant of -0.266666 times the final height, so it grows with synthetic bold.
    struct {
        const char16_t* face;
        bool bold, italic;
        double height, width;
        int layout;
        double xx, xy, yy;
    } cases[] = {
        {u"Default Internal", false, false, 10, 0, PGFONT_LAYOUT_PLAIN, 9, 0, 10},
        {u"Default Internal", false, false, 0, 0, PGFONT_LAYOUT_PLAIN, 0.45, 0, 0.5},
        {u"Default Internal", false, false, 10, 4, PGFONT_LAYOUT_PLAIN, 4, 0, 10},
        {u"Default Internal", false, false, 10, 4, PGFONT_LAYOUT_FIT, 9, 0, 10},  // the width is the box's
        {u"LCD", true, false, 10, 0, PGFONT_LAYOUT_PLAIN, 10.8, 0, 12},           // no bold file: 1.2 x
        {u"Default Internal", true, false, 10, 0, PGFONT_LAYOUT_PLAIN, 9, 0, 10},  // a real bold file
        {u"Default Internal", false, true, 10, 0, PGFONT_LAYOUT_PLAIN, 9, -2.66666, 10},
        {u"LCD", true, true, 10, 0, PGFONT_LAYOUT_PLAIN, 10.8, -0.266666 * 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.bold ? "bold " : "") << (c.italic ? "italic " : "") << c.height
                                        << " x " << c.width);
        Canvas canvas(10, 10);
        PGText text = MakeText(u"8", c.face);
        text.GetFont().SetBold(c.bold);
        text.GetFont().SetItalic(c.italic);
        text.GetFont().SetSize(c.height, c.width);
        text.GetFont().SetLayoutMethod(c.layout);
        text.AddPath(canvas.cr());
        ExpectMatrix(FontMatrixOf(text.GetFont()), c.xx, 0, c.xy, c.yy);
    }
}

TEST_F(PGFontLayout, FittingScalesTheBlockByTheSmallerRatio)
{
    struct {
        double boxWidth, boxHeight;
    } boxes[] = {{100, 20}, {15, 20}, {5, 40}};
    for (const auto& b : boxes) {
        SCOPED_TRACE(testing::Message() << b.boxWidth << " x " << b.boxHeight);
        // The same font unfitted: height as the box, width 0 (0.9 x height),
        // which is what the fitted font is made with. (cairo leaves glyphs
        // that lie outside the target out of a text path, so the canvases
        // hold the whole text.)
        Canvas plainCanvas(100, 100), fitCanvas(100, 100);
        PGText plain = MakeText(u"Ag\nW");
        plain.GetFont().SetSize(b.boxHeight, 0);
        double blockWidth = 0, blockHeight = 0;
        plain.GetExtents(plainCanvas.cr(), &blockWidth, &blockHeight);
        plain.AddPath(plainCanvas.cr());
        Box unfitted = PathBox(plainCanvas.cr());

        PGText fit = MakeText(u"Ag\nW");
        fit.GetFont().SetLayoutMethod(PGFONT_LAYOUT_FIT);
        fit.GetFont().SetSize(b.boxHeight, b.boxWidth);
        fit.AddPath(fitCanvas.cr());
        Box fitted = PathBox(fitCanvas.cr());

        // One factor serves both directions, so the letters keep their proportions, and the
        // smaller ratio keeps the block inside the box. A block of 40 x 50 in the box 15 x 20
        // would give min(0.375, 0.4) = 0.375, so 15 x 18.75.
        double f = std::min(b.boxWidth / blockWidth, b.boxHeight / blockHeight);
        // The scaling is about the anchor, so distances from 50 shrink by f. Both paths carry
        // cairo's rounding, hence the doubled tolerance.
        EXPECT_NEAR(fitted.minX - 50, (unfitted.minX - 50) * f, 2 * kTolerance);
        EXPECT_NEAR(fitted.maxX - 50, (unfitted.maxX - 50) * f, 2 * kTolerance);
        EXPECT_NEAR(fitted.minY - 50, (unfitted.minY - 50) * f, 2 * kTolerance);
        EXPECT_NEAR(fitted.maxY - 50, (unfitted.maxY - 50) * f, 2 * kTolerance);
        EXPECT_LE(fitted.maxX - fitted.minX, b.boxWidth + kTolerance);
    }
}

TEST_F(PGFontLayout, MovingKeepsTheScaledFontTurningRemakesIt)
{
    Canvas canvas(200, 200);
    PGText text = MakeText(u"123");
    text.SetPosition(10, 20);
    text.Draw(canvas.cr());
    cairo_scaled_font_t* first = text.GetFont().GetScaledFont();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text.GetFont().GetTransformation().x0, 10);

    text.SetPosition(120, 150);
    text.Draw(canvas.cr());
    EXPECT_EQ(text.GetFont().GetScaledFont(), first);
    EXPECT_EQ(text.GetFont().GetTransformation().x0, 10);  // made for the first place, still in use

    text.SetRotation(30);
    text.Draw(canvas.cr());
    EXPECT_NE(text.GetFont().GetScaledFont(), first);
    EXPECT_NEAR(text.GetFont().GetTransformation().xx, std::cos(30 * M_PI / 180), 1e-12);

    // A description that does not change keeps it; a change remakes it.
    cairo_matrix_t m = text.GetFont().GetTransformation();
    // x0 is the mark of a remake, as it holds the position at which the font was made. It stays at
    // m.x0 although the text moves to (0, 0), and changes once bold forces a new font there.
    text.GetFont().SetFaceName(u"Bitstream Vera Sans");
    text.GetFont().SetSize(10, std::nextafter(0.0, 1.0));  // within 2 units in the last place
    text.SetPosition(0, 0);
    text.Draw(canvas.cr());
    EXPECT_EQ(text.GetFont().GetTransformation().x0, m.x0);
    text.GetFont().SetBold(true);
    text.Draw(canvas.cr());
    EXPECT_NE(text.GetFont().GetTransformation().x0, m.x0);
}

TEST_F(PGFontLayout, CopiesShareTheDescriptionOnly)
{
    Canvas canvas(100, 100);
    PGText text = MakeText(u"x");
    text.GetFont().SetBold(true);
    text.GetPen().SetWidth(3);
    text.Draw(canvas.cr());
    PGText copy(text);
    EXPECT_TRUE(copy.GetFont().IsBold());
    EXPECT_EQ(copy.GetFont().GetFaceName(), PString(u"Bitstream Vera Sans"));
    EXPECT_EQ(copy.GetFont().GetScaledFont(), nullptr);  // made at its own first use
    EXPECT_EQ(copy.GetPen().GetWidth(), 3);
    PGFont assigned;
    assigned = text.GetFont();
    EXPECT_EQ(assigned.GetHeight(), 10);
    EXPECT_EQ(assigned.GetWidth(), 0);
    assigned = assigned;
    EXPECT_TRUE(assigned.IsBold());
}

TEST_F(PGFontLayout, DrawFillsWithTheBrushAndStrokesWithThePen)
{
    Canvas canvas(100, 100);
    PGText text = MakeText(u"I");
    text.GetFont().SetBold(true);
    text.GetFont().SetSize(60, 60);
    text.GetBrush().SetColor(PGColor(0, 0, 255, 255));
    text.Draw(canvas.cr());
    cairo_text_extents_t stem;
    cairo_scaled_font_text_extents(text.GetFont().GetScaledFont(), "I", &stem);
    // The outline set further down is 3 wide and lies half inside the stem, taking 1.5 from each
    // side. A stem wider than 8 keeps more than 5 of plain fill, so its middle stays blue.
    ASSERT_GT(stem.width, 8);
    // The line starts half the ink width left of 50 and the ink x_bearing after that, so the
    // centre of the ink is at 50 + x_bearing.
    int x = static_cast<int>(50 + stem.x_bearing);  // the middle of the stem
    EXPECT_EQ(canvas.At(x, 50), 0xFF0000FFu);
    EXPECT_EQ(canvas.At(2, 2), 0u);

    text.GetPen().SetStyle(PGPEN_STYLE_SOLID);
    text.GetPen().SetWidth(3);
    text.GetPen().SetColor(PGColor(255, 0, 0, 255));
    Canvas outlined(100, 100);
    text.Draw(outlined.cr());
    EXPECT_EQ(outlined.At(x, 50), 0xFF0000FFu);
    int red = 0;
    for (int i = 0; i < 100; i++)
        red += outlined.At(i, 50) == 0xFFFF0000u;
    EXPECT_GE(red, 2);  // both sides of the stem
    // Draw must use up its path, or the next drawing on the context would take it in.
    EXPECT_FALSE(cairo_has_current_point(outlined.cr()));
}

TEST_F(PGFontLayout, HostileValuesLeaveTheContextUsable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    Canvas canvas(60, 60);
    cairo_t* cr = canvas.cr();
    // A cairo context that meets an error keeps it and ignores later drawing, so one bad matrix
    // would silence everything after it. Each value goes through position, rotation, size, extents
    // and the fitted layout before the status is checked.
    for (double v : {nan, inf, -inf, 0.0, -3.0, 1e-300, 1e300}) {
        SCOPED_TRACE(v);
        PGText text = MakeText(u"8.8");
        text.SetPosition(v, 10);
        text.Draw(cr);
        text.SetPosition(10, 10);
        text.SetRotation(v);
        text.Draw(cr);
        text.SetRotation(0);
        text.GetFont().SetSize(v, v);
        text.Draw(cr);
        double w, h;
        text.GetExtents(cr, &w, &h);
        text.GetFont().SetLayoutMethod(PGFONT_LAYOUT_FIT);
        text.Draw(cr);
        text.GetFont().SetSize(10, v);  // a box of no or no finite width
        text.Draw(cr);
        ASSERT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    }
    // Also shows that the transformation was put back: a leftover move to the text's place (10,
    // 10) would shift this square to 50..60 and leave (45, 45) unpainted.
    cairo_rectangle(cr, 40, 40, 10, 10);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_fill(cr);
    EXPECT_EQ(canvas.At(45, 45), 0xFF00FF00u);
}

}  // namespace
