/*
 * Strokes and fills simple cairo paths with PGPen and PGBrush on a small canvas and checks pixels,
 * line coverage and the state left in the context. Much of it concerns scale: pen widths, dashes
 * and hatch tiles are given in user units, but their effect is measured in device pixels. The rest
 * covers rules callers rely on, such as when the path survives a call, and that neither the dash
 * pattern nor the matrix leaks into later drawing.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <vector>

#include "canvas.h"
#include "pgraphics/pgbrush.h"
#include "pgraphics/pgpen.h"

namespace {

using pgtest::Canvas;

const uint32_t kBlack = 0xFF000000u, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

PArrayFloat64 Values(std::initializer_list<double> values)
{
    PArrayFloat64 out;
    for (double v : values)
        out.Add(v);
    return out;
}

// cairo_copy_path returns an allocated copy that the caller must destroy. Its num_data is 0 for an
// empty path, but also for a context in an error state, so callers check cairo_status as well.
bool HasPath(cairo_t* cr)
{
    cairo_path_t* path = cairo_copy_path(cr);
    bool has = path->num_data > 0;
    cairo_path_destroy(path);
    return has;
}

// Only adds the segment to the current path. The stroke that follows must consume it, or the next
// line would be drawn together with this one.
void HorizontalLine(cairo_t* cr, double x1, double x2, double y)
{
    cairo_move_to(cr, x1, y);
    cairo_line_to(cr, x2, y);
}

// A line at y = 10 lies on the border of rows 9 and 10, so its width of 0.25 is split between them
// and no pixel is solid. That is why coverage is taken over the column, with a tolerance for 8-bit
// alpha.
TEST(PGPen, DefaultPenStrokesAThinSolidBlackLine)
{
    Canvas canvas(40, 20);
    HorizontalLine(canvas.cr(), 0, 40, 10);
    PGPen().Stroke(canvas.cr(), false);
    for (int x : {2, 17, 33}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(canvas.ColumnCoverage(x, 0, 20), 0.25, 0.02);
        EXPECT_EQ(canvas.At(x, 10) & 0x00FFFFFFu, 0u);  // black
    }
}

TEST(PGPen, DashPairsAndTheirScale)
{
    // Cairo treats a negative dash, or a pattern of nothing but zeros, as an error that stops
    // later drawing on the context, so unusable pairs must be dropped first. At scale 2, the pair
    // 10 and 4 becomes 20 and 8 device pixels: on from 0 to 19, off from 20 to 27, on again from
    // 28.
    struct {
        const char* name;
        PArrayFloat64 dashes, gaps;
        double scale;
        std::vector<int> on, off;  // device columns
    } cases[] = {
        // The pair 5 / missing is dropped: 10 on, 4 off, repeated.
        {"[10, 5] / [4]", Values({10, 5}), Values({4}), 1, {0, 9, 14, 23, 28, 37}, {10, 13, 24, 27, 38}},
        {"zero, negative and non-finite pairs dropped", Values({10, 0, -3, NAN, INFINITY}), Values({4, 5, 5, 5, 5}),
         1, {0, 9, 14, 23}, {10, 13, 24, 27}},
        {"uniform width scales the dashes", Values({10}), Values({4}), 2, {0, 19, 28, 47}, {20, 27, 48, 55}},
        {"no pair at all is solid", Values({0}), Values({0}), 1, {0, 10, 25, 40}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(100, 20);
        cairo_t* cr = canvas.cr();
        cairo_scale(cr, c.scale, c.scale);
        // Dividing by the scale keeps the line at device y = 5 and 100 pixels long. With a device
        // width of 2 it fills rows 4 and 5 completely, so row 4 can be compared with pure black.
        HorizontalLine(cr, 0, 100 / c.scale, 5 / c.scale);
        PGPen pen;
        pen.SetWidth(2 / c.scale);
        pen.SetDashes(c.dashes, c.gaps);
        pen.Stroke(cr, false);
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        // The dash pattern is part of the context and would otherwise apply to whatever is stroked
        // next.
        EXPECT_EQ(cairo_get_dash_count(cr), 0);  // later strokes are solid
        for (int x : c.on)
            EXPECT_EQ(canvas.At(x, 4), kBlack) << "column " << x;
        for (int x : c.off)
            EXPECT_EQ(canvas.At(x, 4), 0u) << "column " << x;
    }
}

TEST(PGPen, UniformWidthIsEqualInEveryDirection)
{
    // Under scale (2, 0.5) a pen 2 wide measures 2 x (2 + 0.5) / 2 = 2.5
    // device pixels across both lines when uniform; otherwise the user space
    // stretches it to 4 across a vertical line and 1 across a horizontal one.
    struct {
        bool uniform;
        double acrossHorizontal, acrossVertical;
    } cases[] = {{true, 2.5, 2.5}, {false, 1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uniform);
        Canvas canvas(200, 200);
        cairo_t* cr = canvas.cr();
        cairo_scale(cr, 2, 0.5);
        PGPen pen;
        pen.SetWidth(2);
        pen.SetUniformWidth(c.uniform);
        HorizontalLine(cr, 10, 90, 200);  // device y 100
        pen.Stroke(cr, false);
        cairo_move_to(cr, 50, 20);  // device x 100, y 10 to 90
        cairo_line_to(cr, 50, 180);
        pen.Stroke(cr, false);
        // Column 40 meets only the horizontal line, because the vertical one stands at device x
        // 100. Row 50 likewise meets only the vertical line, because the horizontal one is at y
        // 100.
        EXPECT_NEAR(canvas.ColumnCoverage(40, 90, 110), c.acrossHorizontal, 0.02);
        EXPECT_NEAR(canvas.RowCoverage(50, 90, 110), c.acrossVertical, 0.02);
        // The caller's matrix is back after a uniform stroke.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        EXPECT_EQ(m.xx, 2);
    }
}

// Covers the copy constructor and assignment with the same checks. The self-assignment in between
// must not clear the dash and gap arrays.
TEST(PGPen, CopiesKeepEverySetting)
{
    PGPen pen;
    pen.SetWidth(3);
    pen.SetUniformWidth(false);
    pen.SetColor(PGColor(1, 2, 3, 4));
    pen.SetDashes(Values({5, 6}), Values({7}));
    pen.SetCap(1);
    pen.SetStyle(PGPEN_STYLE_NONE);
    PGPen copy(pen);
    PGPen assigned;
    assigned = pen;
    assigned = assigned;
    for (const PGPen* p : {&copy, &assigned}) {
        EXPECT_EQ(p->GetWidth(), 3);
        EXPECT_FALSE(p->m_UniformWidth);
        EXPECT_EQ(p->m_Color, PGColor(1, 2, 3, 4));
        EXPECT_TRUE(p->m_Dashes.IsEqual(Values({5, 6})));
        EXPECT_TRUE(p->m_Gaps.IsEqual(Values({7})));
        EXPECT_EQ(p->m_Cap, 1);
        EXPECT_EQ(p->m_Style, PGPEN_STYLE_NONE);
    }
}

// A pen or brush that draws nothing must still consume the path when it isn't kept, or the old
// square would be part of the next shape. A penStyle of 0 marks a brush case, so this table needs
// pen styles that are not 0. The pen outlines the square at 10 and 30 and leaves pixel (20, 20)
// untouched.
TEST(PGPenAndBrush, KeepPathRules)
{
    struct {
        const char* name;
        int penStyle, brushStyle;
        bool keep;
        bool pathAfter;
        uint32_t centre;  // pixel inside the square
    } cases[] = {
        {"pen none, kept", PGPEN_STYLE_NONE, 0, true, true, 0u},
        {"pen none, consumed", PGPEN_STYLE_NONE, 0, false, false, 0u},
        {"pen solid, kept", PGPEN_STYLE_SOLID, 0, true, true, 0u},
        {"pen solid, consumed", PGPEN_STYLE_SOLID, 0, false, false, 0u},
        {"brush none, kept", 0, PGBRUSH_STYLE_NONE, true, true, 0u},
        {"brush none, consumed", 0, PGBRUSH_STYLE_NONE, false, false, 0u},
        {"brush solid, kept", 0, PGBRUSH_STYLE_SOLID, true, true, kBlue},
        {"unknown brush style fills solid", 0, 7, false, false, kBlue},
        {"brush hatch, kept", 0, PGBRUSH_STYLE_HATCH, true, true, kBlue},
        {"brush hatch, consumed", 0, PGBRUSH_STYLE_HATCH, false, false, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(40, 40);
        cairo_t* cr = canvas.cr();
        cairo_rectangle(cr, 10, 10, 20, 20);
        if (c.penStyle != 0) {
            PGPen pen;
            pen.SetStyle(c.penStyle);
            pen.Stroke(cr, c.keep);
        } else {
            PGBrush brush;
            brush.SetColor(PGColor(0, 0, 255, 255));
            brush.m_Style = c.brushStyle;
            // Column 20 lies between two hatch lines, so it shows the brush colour that fills the
            // space behind them.
            brush.m_HatchStyle = 1;  // vertical lines every 7 pixels, none in column 20
            brush.m_HatchScale = 5;
            brush.Fill(cr, c.keep);
        }
        EXPECT_EQ(HasPath(cr), c.pathAfter);
        EXPECT_EQ(canvas.At(20, 20), c.centre);
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    }
}

TEST(PGBrush, HatchIsLaidOutInDevicePixels)
{
    // Horizontal lines: at size factor 1 a 7-pixel tile with its line in row
    // 3; hatch scale 5 under the identity asks for exactly factor 1.
    struct {
        double userScale, hatchScale;
        std::vector<int> lineRows, backRows;
    } cases[] = {
        {1, 5, {3, 10, 17}, {2, 4, 9, 11}},
        {2, 5, {6, 7, 20, 21}, {5, 8, 19, 22}},       // factor 2: 14-pixel tile, line 2 wide
        {1, 10, {6, 7, 20, 21}, {5, 8}},
        {0.5, 20, {6, 7, 20, 21}, {5, 8}},            // the factor follows the mean device scale
    };
    for (const auto& c : cases) {
        // Merges both scales into one number for the failure message; 2 and 5 show as 2005.
        SCOPED_TRACE(c.userScale * 1000 + c.hatchScale);
        Canvas canvas(30, 30);
        cairo_t* cr = canvas.cr();
        cairo_scale(cr, c.userScale, c.userScale);
        cairo_rectangle(cr, 0, 0, 30 / c.userScale, 30 / c.userScale);
        PGBrush brush;
        brush.m_Style = PGBRUSH_STYLE_HATCH;
        brush.m_HatchStyle = 0;
        brush.m_HatchScale = c.hatchScale;
        brush.m_HatchColor = PGColor(255, 0, 0, 255);
        brush.Fill(cr, false);
        for (int y : c.lineRows)
            EXPECT_EQ(canvas.At(12, y), kRed) << "row " << y;
        for (int y : c.backRows)
            EXPECT_EQ(canvas.At(12, y), kWhite) << "row " << y;
    }
}

// Unlike an unknown brush style, which falls back to a solid fill, an unknown hatch kind paints
// nothing. The path is consumed all the same and the context stays free of errors.
TEST(PGBrush, HatchThatCannotBeBuiltFillsNothing)
{
    for (int kind : {-1, 61}) {
        SCOPED_TRACE(kind);
        Canvas canvas(10, 10);
        cairo_rectangle(canvas.cr(), 0, 0, 10, 10);
        PGBrush brush;
        brush.m_Style = PGBRUSH_STYLE_HATCH;
        brush.m_HatchStyle = kind;
        brush.Fill(canvas.cr(), false);
        EXPECT_EQ(canvas.At(5, 5), 0u);
        EXPECT_FALSE(HasPath(canvas.cr()));
        EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    }
}

}  // namespace
