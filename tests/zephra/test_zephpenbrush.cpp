// Pens and brushes: defaults, deep copies, the transform that bakes a
// container's placement into them, stroking and filling measured in pixels,
// and their file elements.
#include <gtest/gtest.h>

#include <cairo.h>
#include <tinyxml.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxmlpugixml.h"
#include "pgraphics/canvas.h"
#include "pgraphics/pgbrush.h"
#include "zephra/zephbrush.h"
#include "zephra/zephpen.h"
#include "zephra/zephrenderinfo.h"

namespace {

using pgtest::Canvas;

// Builds a dash or gap list from braces, so that the case tables below can be written in one line
// a case.
PArrayFloat64 Reals(std::initializer_list<double> values)
{
    PArrayFloat64 list;
    for (double v : values)
        list.Add(v);
    return list;
}

// Straight-alpha channels of a premultiplied pixel word.
struct Rgba {
    int r, g, b, a;
};
// Cairo stores colours multiplied by alpha, with alpha in the top byte, then red, green and blue.
// Dividing by alpha gives the straight value, rounded by adding half of it: red 64 at alpha 128
// gives (64 * 255 + 64) / 128 = 128. At alpha 0 the colour is lost, so the channels are returned
// as 0.
Rgba Unpremultiplied(uint32_t word)
{
    int a = static_cast<int>(word >> 24);
    auto channel = [&](int shift) {
        int c = static_cast<int>((word >> shift) & 0xFF);
        return a == 0 ? 0 : (c * 255 + a / 2) / a;
    };
    return {channel(16), channel(8), channel(0), a};
}
// Compares straight channels, so expected colours can be written as a brush holds them. The
// tolerance covers rounding and the distance between a pixel's centre and the exact spot meant.
void ExpectColour(uint32_t word, Rgba want, int tolerance, const std::string& where)
{
    Rgba got = Unpremultiplied(word);
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
    EXPECT_NEAR(got.a, want.a, tolerance) << where;
}

// The pen's and brush's elements are written with TinyXML, as the file
// writer does, and read back through pugixml, as dashboards load.
class Elements {
public:
    Elements() : m_Root(new TiXmlElement("properties")) {}
    // The root has no parent element that would delete it, so it is freed here together with what
    // the writers added below it.
    ~Elements() { delete m_Root; }
    TiXmlElement* Root() { return m_Root; }
    // The written text of the properties element.
    std::string Text() const
    {
        TiXmlPrinter printer;
        // Stream printing leaves out indents and line breaks, which lets the tests compare whole
        // texts and search for neighbouring tags.
        printer.SetStreamPrinting();
        m_Root->Accept(&printer);
        return printer.CStr();
    }
    // Loads the written text (or other text) for reading.
    PXml* Load(const std::string& text = std::string())
    {
        // A new reader replaces the previous one, so elements taken from an earlier load must not
        // be used after this. The returned pointer stays owned by this object.
        m_Xml.reset(new PXmlPugiXml(PXML_TEXT_UTF16));
        // An empty argument stands for the written text, so an empty document cannot be loaded
        // through here.
        EXPECT_TRUE(m_Xml->LoadFromUtf8(PByteString((text.empty() ? Text() : text).c_str())));
        return m_Xml.get();
    }
    // Load must have run before, because there is no reader until then. Callers do it in a
    // statement of its own, as the order in which arguments of one call are evaluated is not
    // fixed.
    PXmlElement LoadedRoot() { return m_Xml->GetRootElement(); }

private:
    TiXmlElement* m_Root;
    std::unique_ptr<PXmlPugiXml> m_Xml;
};

TEST(ZephPen, DefaultsCopiesAndScaling)
{
    ZephPen pen;
    EXPECT_EQ(pen.GetWidth(), 0.5);
    EXPECT_TRUE(pen.m_UniformWidth);
    // The default lists hold one dash and one gap instead of being empty. A dash of 0 does not
    // turn the line into a dashed one: the default pen is still expected to stroke solid in the
    // width test.
    ASSERT_EQ(pen.m_DashSizes.GetCount(), 1u);
    EXPECT_EQ(pen.m_DashSizes[0], 0.0);
    ASSERT_EQ(pen.m_GapSizes.GetCount(), 1u);
    EXPECT_EQ(pen.m_Color, PGColor(0, 0, 0, 255));
    EXPECT_EQ(pen.m_Cap, ZEPH_LINE_CAP_BUTT);
    EXPECT_EQ(pen.m_Join, ZEPH_LINE_JOIN_MITER);
    EXPECT_EQ(pen.GetStyle(), ZEPH_PEN_SOLID);

    PArrayFloat64 dashes, gaps;
    dashes.Add(3);
    dashes.Add(1);
    gaps.Add(2);
    pen.SetDashesAndGaps(dashes, gaps);
    pen.SetWidth(1);
    pen.m_UniformWidth = true;  // scaled whatever uniform width says
    ZephPen copy;
    // The copy is taken before the transform. Had it shared its lists with the pen, the dash
    // checked at the end would read 9 instead of 3.
    copy = pen;
    cairo_matrix_t shear;
    cairo_matrix_init(&shear, 1, 0.5, 0, 1, 7, 7);  // not used by the pen
    // The factors 2 and 4 are averaged to 3, and width, dashes and gaps are multiplied by it: 1
    // becomes 3, the dashes 3 and 1 become 9 and 3, and the gap 2 becomes 6.
    pen.ApplyTransform(&shear, 2, 4);
    EXPECT_EQ(pen.GetWidth(), 3.0);
    EXPECT_EQ(pen.m_DashSizes[0], 9.0);
    EXPECT_EQ(pen.m_DashSizes[1], 3.0);
    EXPECT_EQ(pen.m_GapSizes[0], 6.0);
    // The copy has its own lists.
    EXPECT_EQ(copy.GetWidth(), 1.0);
    EXPECT_EQ(copy.m_DashSizes[0], 3.0);
}

TEST(ZephBrush, DefaultsAndDeepCopies)
{
    ZephBrush brush;
    EXPECT_EQ(brush.m_Color, PGColor(255, 255, 255, 255));
    EXPECT_EQ(brush.GetStyle(), ZEPH_BRUSH_SOLID);
    EXPECT_EQ(brush.m_GradientStyle, ZEPH_GRADIENT_RADIAL);
    EXPECT_EQ(brush.m_GradientPoint1, PGPoint(40, 40));
    EXPECT_EQ(brush.m_GradientRadius2, 40.0);
    ASSERT_EQ(brush.m_GradientColorStops.GetCount(), 2u);
    // Offsets are percentages, so this stop lies half way along the gradient.
    EXPECT_EQ(brush.m_GradientColorStops.GetItem(0)->m_Offset, 50.0);
    EXPECT_EQ(brush.m_GradientColorStops.GetItem(0)->m_Color, PGColor(255, 0, 0, 128));
    EXPECT_EQ(brush.m_GradientColorStops.GetItem(1)->m_Color, PGColor(0, 0, 0, 255));
    EXPECT_EQ(brush.m_HatchColor, PGColor(255, 0, 0, 255));
    EXPECT_EQ(brush.m_HatchStyle, 5);
    EXPECT_EQ(brush.m_ImagePattern.GetWidth(), 0);
    EXPECT_EQ(brush.m_ImageOpacity, 255);

    // The default pattern is empty, so it gets pixels first. Otherwise the check on the copied
    // image could not tell a copy from nothing.
    ASSERT_TRUE(brush.m_ImagePattern.Create(2, 1, PGIMAGE_LAYOUT_ARGB));
    ZephBrush copy(brush);
    // The stop is changed before the list is cleared, to cover both ways of sharing: a copy that
    // pointed at the same stop would show 10, and one that shared the list would be empty.
    brush.m_GradientColorStops.GetItem(0)->m_Offset = 10;
    brush.m_GradientColorStops.Clear();
    brush.m_ImagePattern.Clear();
    ASSERT_EQ(copy.m_GradientColorStops.GetCount(), 2u);
    EXPECT_EQ(copy.m_GradientColorStops.GetItem(0)->m_Offset, 50.0);
    EXPECT_EQ(copy.m_ImagePattern.GetWidth(), 2);

    // Assignment to itself must keep the contents. An operator that cleared its own lists before
    // copying would leave nothing to copy.
    copy = copy;
    EXPECT_EQ(copy.m_GradientColorStops.GetCount(), 2u);
    EXPECT_EQ(copy.m_ImagePattern.GetWidth(), 2);
}

TEST(ZephBrush, LinearGradientAxisTurnsHalfWayBack)
{
    ZephBrush brush;
    brush.m_GradientStyle = ZEPH_GRADIENT_LINEAR;
    brush.m_GradientPoint1 = PGPoint(0, 0);
    brush.m_GradientPoint2 = PGPoint(10, 10);
    cairo_matrix_t doubleX;
    cairo_matrix_init_scale(&doubleX, 2, 1);
    // The matrix moves the ends to (0, 0) and (20, 10), which lowers the axis angle from 45 to
    // about 26.57 degrees. Half of the lost 18.43 degrees is given back by turning the axis about
    // its middle (10, 5), which brings the ends to the points below. The first radius 1 is scaled
    // by the mean (2 + 1) / 2.
    brush.ApplyTransform(&doubleX, 2, 1);
    EXPECT_NEAR(brush.m_GradientPoint1.x, 0.9300, 1e-4);
    EXPECT_NEAR(brush.m_GradientPoint1.y, -1.5373, 1e-4);
    EXPECT_NEAR(brush.m_GradientPoint2.x, 19.0700, 1e-4);
    EXPECT_NEAR(brush.m_GradientPoint2.y, 11.5373, 1e-4);
    EXPECT_DOUBLE_EQ(brush.m_GradientRadius1, 1.5);

    // An axis the matrix does not turn stays where the matrix puts it.
    ZephBrush moved;
    moved.m_GradientStyle = ZEPH_GRADIENT_LINEAR;
    moved.m_GradientPoint1 = PGPoint(0, 5);
    moved.m_GradientPoint2 = PGPoint(10, 5);
    cairo_matrix_t shift;
    cairo_matrix_init_translate(&shift, 3, 4);
    // A plain shift keeps the axis direction, so there is no angle to give back and the result is
    // exact: (0, 5) plus (3, 4) is (3, 9).
    moved.ApplyTransform(&shift, 1, 1);
    EXPECT_EQ(moved.m_GradientPoint1, PGPoint(3, 9));
    EXPECT_EQ(moved.m_GradientPoint2, PGPoint(13, 9));
}

TEST(ZephBrush, RadialGradientAndSizesScaleByTheMeanFactor)
{
    ZephBrush brush;
    cairo_matrix_t m;
    cairo_matrix_init(&m, 2, 0, 0, 4, 10, 0);
    // The points go through the matrix itself: (40, 40) becomes (2 * 40 + 10, 4 * 40). Radii and
    // the hatch and image scales have no direction, so they take the mean of 2 and 4 instead.
    brush.ApplyTransform(&m, 2, 4);
    EXPECT_EQ(brush.m_GradientPoint1, PGPoint(90, 160));  // no half turn for radial
    EXPECT_EQ(brush.m_GradientPoint2, PGPoint(90, 160));
    EXPECT_EQ(brush.m_GradientRadius1, 3.0);
    EXPECT_EQ(brush.m_GradientRadius2, 120.0);
    EXPECT_EQ(brush.m_HatchScale, 3.0);
    EXPECT_EQ(brush.m_ImageScale, 3.0);
}

// ---- stroking ----

// A horizontal and a vertical line stroked under a scale; their thickness
// in device pixels, measured across each.
struct Thickness {
    double horizontal, vertical;
};
// Draws both lines on one canvas and returns their thickness. The pen has to read the scale from
// the context, as it is set there and not passed on.
Thickness StrokedThickness(ZephPen& pen, double sx, double sy)
{
    Canvas canvas(100, 100);
    cairo_t* cr = canvas.cr();
    cairo_scale(cr, sx, sy);
    ZephRenderInfo info(cr, 100, 100);
    // Dividing by the scale places the lines in device pixels, so they lie at y = 30 and x = 60
    // whatever the case's scale is.
    cairo_move_to(cr, 10 / sx, 30 / sy);
    cairo_line_to(cr, 90 / sx, 30 / sy);
    pen.Stroke(&info);
    cairo_move_to(cr, 60 / sx, 50 / sy);
    cairo_line_to(cr, 60 / sx, 95 / sy);
    pen.Stroke(&info);
    // The samples are chosen so that they meet one line each: column 30 down to y = 50 crosses the
    // horizontal line, and row 70 from x = 40 to 80 crosses the vertical one.
    return {canvas.ColumnCoverage(30, 0, 50), canvas.RowCoverage(70, 40, 80)};
}

TEST(ZephPenStroke, WidthInDevicePixels)
{
    struct Case {
        const char* name;
        double width;
        bool uniform;
        double sx, sy;
        double horizontal, vertical;
    };
    // A uniform pen of width 1 under (4, 1) is (4 + 1) / 2 = 2.5 pixels thick in both directions.
    // Without the flag a horizontal line is scaled by the y factor to 1 pixel and a vertical one
    // by the x factor to 4.
    const Case cases[] = {
        {"default pen, 0.5 units at 10 px a unit", 0.5, true, 10, 10, 5, 5},
        {"uniform under (4, 1): the mean scale both ways", 1, true, 4, 1, 2.5, 2.5},
        {"not uniform: stretched with the user space", 1, false, 4, 1, 1, 4},
    };
    for (const Case& c : cases) {
        ZephPen pen;
        pen.SetWidth(c.width);
        pen.m_UniformWidth = c.uniform;
        Thickness t = StrokedThickness(pen, c.sx, c.sy);
        EXPECT_NEAR(t.horizontal, c.horizontal, 0.05) << c.name;
        EXPECT_NEAR(t.vertical, c.vertical, 0.05) << c.name;
    }
}

// Dashes and gaps are matched by index, and a pair is used if both numbers are there and can be
// drawn. If no pair is left the line is solid.
TEST(ZephPenStroke, DashPairs)
{
    struct Case {
        const char* name;
        PArrayFloat64 dashes, gaps;
        double scale;
        const char* pixels;  // '1' covered, '0' blank, from x = 0
    };
    // In the first case 3 pairs with 2, while 1 has no partner and counts as (1, 0), so the
    // pattern repeats every 5 pixels. At scale 2 the pair (3, 2) covers 6 pixels and leaves 4
    // blank. In the last case (2, 1) alone remains, which repeats every 3.
    const Case cases[] = {
        {"{3, 1} / {2}: (1, 0) is dropped", Reals({3, 1}), Reals({2}), 1, "11100111001110011100"},
        {"{4} / {}: no pair, solid", Reals({4}), Reals({}), 1, "11111111111111111111"},
        {"{4} / {0}: no pair, solid", Reals({4}), Reals({0}), 1, "11111111111111111111"},
        {"uniform dashes follow the mean scale", Reals({3}), Reals({2}), 2, "11111100001111110000"},
        {"negative and non-finite pairs dropped", Reals({-3, NAN, 2}), Reals({2, 2, 1}), 1, "11011011011011011011"},
    };
    for (const Case& c : cases) {
        Canvas canvas(40, 20);
        cairo_t* cr = canvas.cr();
        cairo_scale(cr, c.scale, c.scale);
        ZephRenderInfo info(cr, 40, 20);
        ZephPen pen;
        pen.SetWidth(4 / c.scale);
        pen.SetDashesAndGaps(c.dashes, c.gaps);
        cairo_move_to(cr, 0, 10 / c.scale);
        cairo_line_to(cr, 40 / c.scale, 10 / c.scale);
        pen.Stroke(&info);
        std::string got;
        for (int x = 0; x < 20; x++)
            got += canvas.Coverage(x, 10) > 0.5 ? '1' : '0';
        EXPECT_EQ(got, c.pixels) << c.name;
    }
}

TEST(ZephPenStroke, PathAndStateAfterwards)
{
    Canvas canvas(20, 20);
    cairo_t* cr = canvas.cr();
    ZephRenderInfo info(cr, 20, 20);
    cairo_scale(cr, 2, 3);
    // Cairo's own default width is 2, so 7 makes it visible whether the pen puts back the caller's
    // value or a default.
    cairo_set_line_width(cr, 7);

    // A transparent pen draws nothing and leaves the path for the caller.
    ZephPen pen;
    pen.SetWidth(2);
    pen.SetStyle(ZEPH_PEN_TRANSPARENT);
    // In pixels this rectangle runs from (2, 3) to (12, 15). Its path starts at the corner that is
    // sampled, so the first dash of the later stroke covers that pixel.
    cairo_rectangle(cr, 1, 1, 5, 4);
    pen.Stroke(&info);
    EXPECT_TRUE(cairo_has_current_point(cr));
    EXPECT_EQ(canvas.At(2, 3), 0u);

    // A stroke consumes the path and restores everything it set.
    pen.SetStyle(ZEPH_PEN_SOLID);
    pen.m_Cap = ZEPH_LINE_CAP_ROUND;
    pen.m_Join = ZEPH_LINE_JOIN_BEVEL;
    pen.SetDashesAndGaps(Reals({1}), Reals({1}));
    // The path is not built again: this strokes the rectangle that the transparent pen left
    // behind.
    pen.Stroke(&info);
    EXPECT_FALSE(cairo_has_current_point(cr));
    EXPECT_NE(canvas.At(2, 3), 0u);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    EXPECT_EQ(m.xx, 2.0);
    EXPECT_EQ(m.yy, 3.0);
    EXPECT_EQ(cairo_get_line_width(cr), 7.0);
    EXPECT_EQ(cairo_get_line_cap(cr), CAIRO_LINE_CAP_BUTT);
    EXPECT_EQ(cairo_get_line_join(cr), CAIRO_LINE_JOIN_MITER);
    // The pen set a dash list, and the context must be without one again, or later strokes by
    // other code would come out dashed.
    EXPECT_EQ(cairo_get_dash_count(cr), 0);

    // A width that is no number strokes nothing, whatever cairo would make of it.
    Canvas blank(20, 20);
    ZephRenderInfo blankInfo(blank.cr(), 20, 20);
    // 1e308 is itself a finite number but overflows to infinity once multiplied by the scale of
    // 10, so checking the width before scaling would not be enough.
    for (double width : {double(NAN), double(INFINITY), 1e308}) {
        pen.SetWidth(width);
        cairo_scale(blank.cr(), 10, 10);
        cairo_rectangle(blank.cr(), 0.2, 0.2, 1, 1);
        pen.Stroke(&blankInfo);
        // The scale is set again in each round, so it is reset here to keep the rounds from adding
        // up.
        cairo_identity_matrix(blank.cr());
        // Even when nothing is drawn the path is used up, as after a normal stroke. The status
        // matters because an error on a cairo context stays and stops later drawing on it.
        EXPECT_FALSE(cairo_has_current_point(blank.cr())) << width;
        EXPECT_EQ(cairo_status(blank.cr()), CAIRO_STATUS_SUCCESS) << width;
    }
    EXPECT_EQ(blank.At(2, 2), 0u);
}

// ---- pen elements ----

TEST(ZephPenXml, SolidPenRoundTrip)
{
    // Width, flag, lists, colour, cap and join are moved away from their defaults, so a value that
    // was not read shows up in the second half of the test.
    ZephPen pen;
    pen.SetWidth(1.25);
    pen.m_UniformWidth = false;
    pen.SetDashesAndGaps(Reals({3, 1}), Reals({2}));
    pen.SetColor(PGColor(10, 20, 30, 40));
    pen.m_Cap = ZEPH_LINE_CAP_SQUARE;
    pen.m_Join = ZEPH_LINE_JOIN_BEVEL;
    Elements elements;
    pen.WriteXml(elements.Root(), u"rect_pen");
    // Comparing the whole text fixes the order of the elements and the number format too. Alpha is
    // written twice, inside the colour and as the opacity.
    EXPECT_EQ(elements.Text(),
              "<properties><rect_pen><width>1.250000</width><uniform_width>no</uniform_width>"
              "<dash_sizes><item>3.000000</item><item>1.000000</item></dash_sizes>"
              "<gap_sizes><item>2.000000</item></gap_sizes>"
              "<color><red>10</red><green>20</green><blue>30</blue><alpha>40</alpha></color>"
              "<opacity>40</opacity><cap>square</cap><join>bevel</join><style>1</style></rect_pen></properties>");

    ZephPen read;
    PXml* xml = elements.Load();
    read.ReadXml(xml, elements.LoadedRoot(), u"rect_pen");
    EXPECT_EQ(read.GetWidth(), 1.25);
    EXPECT_FALSE(read.m_UniformWidth);
    ASSERT_EQ(read.m_DashSizes.GetCount(), 2u);
    EXPECT_EQ(read.m_DashSizes[1], 1.0);
    ASSERT_EQ(read.m_GapSizes.GetCount(), 1u);
    EXPECT_EQ(read.m_Color, PGColor(10, 20, 30, 40));
    EXPECT_EQ(read.m_Cap, ZEPH_LINE_CAP_SQUARE);
    EXPECT_EQ(read.m_Join, ZEPH_LINE_JOIN_BEVEL);
    EXPECT_EQ(read.GetStyle(), ZEPH_PEN_SOLID);
}

TEST(ZephPenXml, PenThatDrawsNothingIsStyleTwoAndKeepsTheReadersMembers)
{
    // Two pens that leave no mark: one with the transparent style, and a solid one whose alpha is
    // 0. Both are saved as style 2 alone, so the second comes back transparent and its width of 3
    // is not saved.
    for (bool transparent : {true, false}) {
        ZephPen pen;
        pen.SetWidth(3);
        if (transparent)
            pen.SetStyle(ZEPH_PEN_TRANSPARENT);
        else
            pen.SetColor(PGColor(255, 0, 0, 0));  // solid, opacity 0
        Elements elements;
        pen.WriteXml(elements.Root(), u"arc_pen");
        EXPECT_EQ(elements.Text(), "<properties><arc_pen><style>2</style></arc_pen></properties>");

        // The reader starts with values that are neither the defaults nor those of the written
        // pen, so a reset to defaults would be noticed as well as a wrong read.
        ZephPen read;  // as an object's constructor left it
        read.SetWidth(0.1);
        read.SetDashesAndGaps(Reals({5}), Reals({6}));
        read.SetColor(PGColor(1, 2, 3, 4));
        read.m_Cap = ZEPH_LINE_CAP_ROUND;
        read.m_Join = ZEPH_LINE_JOIN_ROUND;
        PXml* xml = elements.Load();
        read.ReadXml(xml, elements.LoadedRoot(), u"arc_pen");
        EXPECT_EQ(read.GetStyle(), ZEPH_PEN_TRANSPARENT);
        EXPECT_EQ(read.GetWidth(), 0.1);
        EXPECT_EQ(read.m_DashSizes[0], 5.0);
        EXPECT_EQ(read.m_GapSizes[0], 6.0);
        EXPECT_EQ(read.m_Color, PGColor(1, 2, 3, 4));
        EXPECT_EQ(read.m_Cap, ZEPH_LINE_CAP_ROUND);
        EXPECT_EQ(read.m_Join, ZEPH_LINE_JOIN_ROUND);
    }
}

TEST(ZephPenXml, ReadingTexts)
{
    struct Case {
        const char* element;
        int32_t cap, join, alpha;
    };
    // Opacity 300 is cut to its low byte: 300 - 256 = 44. Cap and join names must match in lower
    // case, and "ROUND" or "Bevel" read as code 0. A missing opacity gives alpha 0, even though a
    // new pen is opaque.
    const Case cases[] = {
        {"<p><pen><style>1</style><cap>round</cap><join>miter</join><opacity>300</opacity></pen></p>", 1, 0, 44},
        {"<p><pen><style>1</style><cap>ROUND</cap><join>Bevel</join></pen></p>", 0, 0, 0},
        {"<p><pen><style>1</style><cap>square</cap><join>bevel</join><opacity>255</opacity></pen></p>", 2, 2, 255},
        {"<p><pen><style>1</style><cap>round</cap><join>round</join></pen></p>", 1, 1, 0},
    };
    for (const Case& c : cases) {
        Elements elements;
        ZephPen pen;
        PXml* xml = elements.Load(c.element);
        pen.ReadXml(xml, elements.LoadedRoot(), u"pen");
        EXPECT_EQ(pen.m_Cap, c.cap) << c.element;
        EXPECT_EQ(pen.m_Join, c.join) << c.element;
        EXPECT_EQ(pen.m_Color.m_Alpha, c.alpha) << c.element;
    }

    // A missing element reads as zeros, not as the defaults: nothing shows.
    Elements elements;
    ZephPen pen;
    PXml* xml = elements.Load("<p/>");
    pen.ReadXml(xml, elements.LoadedRoot(), u"rect_pen");
    // 0 is neither the solid nor the transparent code. This is why the other members are read, and
    // overwritten with zeros and empty lists, whereas a pen read as transparent keeps them.
    EXPECT_EQ(pen.GetStyle(), 0);
    EXPECT_EQ(pen.GetWidth(), 0.0);
    EXPECT_FALSE(pen.m_UniformWidth);
    EXPECT_EQ(pen.m_DashSizes.GetCount(), 0u);
    EXPECT_EQ(pen.m_GapSizes.GetCount(), 0u);
    EXPECT_EQ(pen.m_Color, PGColor(0, 0, 0, 0));
    EXPECT_EQ(pen.m_Cap, ZEPH_LINE_CAP_BUTT);
    EXPECT_EQ(pen.m_Join, ZEPH_LINE_JOIN_MITER);
}

// Codes a file holds outside their lists are written back as the same
// signed numbers, not as their 32-bit patterns.
TEST(ZephPenXml, CodesOutsideTheirListsKeepTheirText)
{
    // The three codes are negative to show the sign: written as unsigned, -3 would become
    // 4294967293.
    ZephPen pen;
    pen.SetStyle(-3);
    ZephBrush hatch;
    hatch.m_Style = ZEPH_BRUSH_HATCH;
    hatch.m_HatchStyle = -2;
    ZephBrush image;
    image.m_Style = ZEPH_BRUSH_IMAGE_PATTERN;
    image.m_ImageOpacity = -4;
    Elements elements;
    pen.WriteXml(elements.Root(), u"p");
    hatch.WriteXml(elements.Root(), u"h");
    image.WriteXml(elements.Root(), u"i");
    std::string text = elements.Text();
    // The closing tag is part of the search, so this also checks that it is the pen's style that
    // was found and not a brush's.
    EXPECT_NE(text.find("<style>-3</style></p>"), std::string::npos) << text;
    EXPECT_NE(text.find("<hatch_style>-2</hatch_style>"), std::string::npos) << text;
    EXPECT_NE(text.find("<image_opacity>-4</image_opacity>"), std::string::npos) << text;

    // One load serves the three readers. They pick their elements from the same root by name.
    PXml* xml = elements.Load();
    ZephPen p;
    ZephBrush h, i;
    p.ReadXml(xml, elements.LoadedRoot(), u"p");
    h.ReadXml(xml, elements.LoadedRoot(), u"h");
    i.ReadXml(xml, elements.LoadedRoot(), u"i");
    EXPECT_EQ(p.GetStyle(), -3);
    EXPECT_EQ(h.m_HatchStyle, -2);
    EXPECT_EQ(i.m_ImageOpacity, -4);
}

// ---- filling ----

// Fills the whole canvas with the brush under the given matrix; the path is
// checked to be kept for the pen.
void FillCanvas(ZephBrush& brush, Canvas& canvas, const cairo_matrix_t* matrix = nullptr)
{
    cairo_t* cr = canvas.cr();
    // Without a matrix the context keeps its own, where a user unit is a pixel.
    if (matrix != nullptr)
        cairo_set_matrix(cr, matrix);
    ZephRenderInfo info(cr, 0, 0);
    double w = cairo_image_surface_get_width(canvas.surface());
    double h = cairo_image_surface_get_height(canvas.surface());
    double x = 0, y = 0;
    // The corner and size are turned into user space so that the rectangle covers the canvas under
    // scales and shifts. The size goes through the distance version, which leaves out the shift.
    // With 3 across and an offset of 2, the corner x is (0 - 2) / 3, while a width of 64 becomes
    // 64 / 3.
    cairo_device_to_user(cr, &x, &y);
    cairo_device_to_user_distance(cr, &w, &h);
    cairo_rectangle(cr, x, y, w, h);
    brush.Fill(&info);
    EXPECT_TRUE(cairo_has_current_point(cr)) << "the path is kept for the pen";
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    // The kept path is dropped here, or it would be added to whatever is drawn next on the same
    // canvas.
    cairo_new_path(cr);
}

TEST(ZephBrushFill, SolidTransparentAndOtherCodes)
{
    struct Case {
        int32_t style;
        uint32_t pixel;
    };
    // Codes 0 and 9 are not known styles and fill with the brush colour, the same as a solid
    // brush. The transparent code is the one here that leaves the canvas empty.
    const Case cases[] = {{ZEPH_BRUSH_SOLID, 0xFFFFFFFF}, {ZEPH_BRUSH_TRANSPARENT, 0}, {0, 0xFFFFFFFF}, {9, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        ZephBrush brush;  // white
        brush.m_Style = c.style;
        Canvas canvas(4, 4);
        FillCanvas(brush, canvas);
        EXPECT_EQ(canvas.At(1, 1), c.pixel) << c.style;
    }
}

TEST(ZephBrushFill, DefaultRadialGradient)
{
    ZephBrush brush;
    // The gradient itself is left at its defaults: circles of radius 1 and 40 around the same
    // point. The position on it is (radius - 1) / 39, with the brush colour at 0.
    brush.m_Style = ZEPH_BRUSH_GRADIENT;
    Canvas canvas(120, 80);
    FillCanvas(brush, canvas);
    // Pixel centres at about radius 1.6, 20.5, 39.5 and 59.5 from (40, 40):
    // white, red at half alpha at 50 %, nearly black, and reflected back to
    // 50 % beyond the outer circle.
    ExpectColour(canvas.At(41, 39), {255, 247, 247, 251}, 6, "near the inner circle");
    // (20.5 - 1) / 39 is 0.5, which is exactly where the half transparent red stop lies.
    ExpectColour(canvas.At(60, 39), {255, 0, 0, 128}, 4, "radius 20.5");
    ExpectColour(canvas.At(40, 0), {7, 0, 0, 252}, 6, "radius 39.5");
    // (59.5 - 1) / 39 is 1.5. Reflection folds this back to 0.5, so the colour matches the one at
    // radius 20.5.
    ExpectColour(canvas.At(99, 39), {255, 0, 0, 128}, 4, "radius 59.5, mirrored");
}

TEST(ZephBrushFill, LinearGradientWithoutStopsIsTheBrushColour)
{
    ZephBrush brush;
    brush.m_Style = ZEPH_BRUSH_GRADIENT;
    brush.m_GradientStyle = ZEPH_GRADIENT_LINEAR;
    brush.m_GradientPoint1 = PGPoint(10, 10);
    brush.m_GradientPoint2 = PGPoint(30, 10);
    brush.SetColor(PGColor(0, 128, 255, 255));
    brush.m_GradientColorStops.Clear();
    Canvas canvas(60, 10);
    FillCanvas(brush, canvas);
    // The axis runs from x = 10 to 30, so these columns lie before, on and beyond it. Without
    // stops the colour must be the same in each place.
    for (int x : {0, 20, 45, 59})
        EXPECT_EQ(canvas.At(x, 5), 0xFF0080FFu) << x;

    // With stops: the brush colour at 0, each stop at offset x 0.01.
    brush.m_GradientColorStops.AddCopy(ZephColorStop(100, PGColor(255, 0, 0, 255)));
    Canvas stops(60, 10);
    FillCanvas(brush, stops);
    // Pixel centres lie half a pixel off. Column 10 is at (10.5 - 10) / 20 = 0.025 of the way,
    // which shifts a channel by about 6 and explains the tolerance.
    ExpectColour(stops.At(10, 5), {0, 128, 255, 255}, 8, "start");
    ExpectColour(stops.At(29, 5), {255, 0, 0, 255}, 16, "end");
    // (49.5 - 10) / 20 is 1.975, which folds back to 0.025, close to the start again.
    ExpectColour(stops.At(49, 5), {0, 128, 255, 255}, 16, "reflected back to the start");
}

TEST(ZephBrushFill, GradientsThatCannotBeFillNothing)
{
    struct Case {
        const char* name;
        int32_t style;
        PGPoint p1, p2;
        double r1, r2, stopOffset;
    };
    const double nan = NAN, inf = INFINITY;
    // Each case has one bad value among usable ones, so a failure points at the check for that
    // value.
    const Case cases[] = {
        {"negative first radius", ZEPH_GRADIENT_RADIAL, {4, 4}, {4, 4}, -1, 40, 50},
        {"negative second radius", ZEPH_GRADIENT_RADIAL, {4, 4}, {4, 4}, 1, -40, 50},
        {"infinite radius", ZEPH_GRADIENT_RADIAL, {4, 4}, {4, 4}, 1, inf, 50},
        {"point at NaN", ZEPH_GRADIENT_RADIAL, {nan, 4}, {4, 4}, 1, 40, 50},
        {"linear to infinity", ZEPH_GRADIENT_LINEAR, {0, 0}, {inf, 0}, 1, 40, 50},
        {"stop at NaN", ZEPH_GRADIENT_LINEAR, {0, 0}, {8, 0}, 1, 40, nan},
    };
    for (const Case& c : cases) {
        ZephBrush brush;
        brush.m_Style = ZEPH_BRUSH_GRADIENT;
        brush.m_GradientStyle = c.style;
        brush.m_GradientPoint1 = c.p1;
        brush.m_GradientPoint2 = c.p2;
        brush.m_GradientRadius1 = c.r1;
        brush.m_GradientRadius2 = c.r2;
        // The default brush has two stops, and the first one takes the case's offset. In the cases
        // about points and radii it keeps its usual 50.
        brush.m_GradientColorStops.GetItem(0)->m_Offset = c.stopOffset;
        Canvas canvas(8, 8);
        FillCanvas(brush, canvas);
        // The brush colour is opaque white, so an empty pixel shows that a bad gradient does not
        // fall back to a solid fill. FillCanvas has also checked that cairo was not put into an
        // error state.
        EXPECT_EQ(canvas.At(4, 4), 0u) << c.name;
    }
}

TEST(ZephBrushFill, HatchIsTheGraphicsLayersAndAnUnknownKindFillsNothing)
{
    cairo_matrix_t stretch;
    // Unequal scales and an offset make sure that the brush passes the matrix on to the hatch in
    // the same way as the direct call below.
    cairo_matrix_init(&stretch, 3, 0, 0, 1.5, 2, 1);
    ZephBrush brush;
    brush.m_Style = ZEPH_BRUSH_HATCH;
    brush.m_HatchStyle = 20;
    brush.m_HatchScale = 4;
    brush.SetColor(PGColor(0, 0, 255, 255));
    Canvas zeph(64, 64);
    FillCanvas(brush, zeph, &stretch);

    Canvas plain(64, 64);
    cairo_set_matrix(plain.cr(), &stretch);
    // In pixels this reaches from (-1, -0.5) to (89, 74.5), which covers the whole 64 by 64
    // canvas. The hatch must not depend on the outline, as the brush filled a different rectangle.
    cairo_rectangle(plain.cr(), -1, -1, 30, 50);
    // The red is the brush's default hatch colour and the blue its own colour, so the call gets
    // the same values that the brush is expected to use.
    PGFillHatchPreserve(plain.cr(), 20, PGColor(255, 0, 0, 255), PGColor(0, 0, 255, 255), 4);
    int lines = 0;
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            // A fatal check, so that a wrong pattern stops at the first differing pixel instead of
            // reporting up to 4096 of them.
            ASSERT_EQ(zeph.At(x, y), plain.At(x, y)) << x << ", " << y;
            lines += zeph.At(x, y) == 0xFFFF0000u;
        }
    }
    // Two equal but blank canvases would pass the comparison above. These bounds require a real
    // pattern, with at least 200 pixels in the hatch colour and 200 that are not.
    EXPECT_GT(lines, 200);
    EXPECT_LT(lines, 64 * 64 - 200);

    for (int32_t kind : {-1, 61}) {
        brush.m_HatchStyle = kind;
        Canvas canvas(8, 8);
        FillCanvas(brush, canvas);
        // With an unknown kind even the background colour is left out.
        EXPECT_EQ(canvas.At(4, 4), 0u) << kind;
    }
}

// An image whose left half is red and right half blue.
PGImage HalvesImage(int width, int height)
{
    // Pixels are four bytes in the order alpha, red, green, blue. The pointer runs on from one row
    // to the next, which relies on rows lying next to each other without padding.
    PGImage image;
    EXPECT_TRUE(image.Create(width, height, PGIMAGE_LAYOUT_ARGB));
    uint8_t* p = image.GetPixels();
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++, p += 4) {
            bool left = x < width / 2;
            p[0] = 255;
            p[1] = left ? 255 : 0;
            p[2] = 0;
            p[3] = left ? 0 : 255;
        }
    }
    return image;
}

TEST(ZephBrushFill, ImagePattern)
{
    constexpr uint32_t kRedPixel = 0xFFFF0000, kBluePixel = 0xFF0000FF;
    ZephBrush brush;
    brush.m_Style = ZEPH_BRUSH_IMAGE_PATTERN;
    brush.SetColor(PGColor(0, 255, 0, 255));

    // No image: the brush colour.
    Canvas empty(4, 4);
    // The style asks for an image but there is none, so the fill falls back to the brush colour,
    // here green.
    FillCanvas(brush, empty);
    EXPECT_EQ(empty.At(2, 2), 0xFF00FF00u);

    // 200 x 100 pixels at scale 1 repeat every 20 x 10 units; at 4 device
    // pixels a unit a tile is 80 x 40 and each half 40 wide.
    brush.m_ImagePattern = HalvesImage(200, 100);
    cairo_matrix_t four;
    cairo_matrix_init_scale(&four, 4, 4);
    Canvas tiles(200, 100);
    FillCanvas(brush, tiles, &four);
    EXPECT_EQ(tiles.At(20, 20), kRedPixel);
    EXPECT_EQ(tiles.At(60, 20), kBluePixel);
    EXPECT_EQ(tiles.At(100, 20), kRedPixel);
    EXPECT_EQ(tiles.At(140, 60), kBluePixel);
    EXPECT_EQ(tiles.At(179, 99), kRedPixel);

    // A quarter turn about the pixel point (-w, -h): the image's x runs down
    // the user y axis, and its origin lands at 0.1 (R(w, h) - (w, h)) = (-3, 1)
    // for a 20 x 10 image, so user y 1 to 2 is red and 2 to 3 blue.
    brush.m_ImagePattern = HalvesImage(20, 10);
    brush.m_ImageRotation = 90;
    cairo_matrix_t ten;
    cairo_matrix_init_scale(&ten, 10, 10);
    Canvas turned(40, 40);
    FillCanvas(brush, turned, &ten);
    EXPECT_EQ(turned.At(5, 5), kBluePixel);
    EXPECT_EQ(turned.At(5, 15), kRedPixel);
    EXPECT_EQ(turned.At(35, 25), kBluePixel);

    // Opacity: 0 paints nothing, 128 half, 300 fully.
    brush.m_ImageRotation = 0;
    struct OpacityCase {
        int32_t opacity;
        int alpha;
    };
    // Values outside 0 to 255 are limited when painting and not wrapped: -4 acts like 0, and 300
    // like 255. Wrapped to a byte, 300 would give 44.
    for (OpacityCase c : {OpacityCase{0, 0}, OpacityCase{-4, 0}, OpacityCase{128, 128}, OpacityCase{300, 255}}) {
        brush.m_ImageOpacity = c.opacity;
        Canvas canvas(20, 20);
        FillCanvas(brush, canvas, &ten);
        EXPECT_NEAR(static_cast<int>(canvas.At(2, 2) >> 24), c.alpha, 1) << c.opacity;
    }
}

// ---- brush elements ----

TEST(ZephBrushXml, SolidBrushWritesItsColourOnly)
{
    // The gradient, hatch and image members are changed although a solid brush does not use them.
    // The exact text below shows that they are not written, so these settings are lost when a
    // solid brush is saved.
    ZephBrush brush;
    brush.SetColor(PGColor(1, 2, 3, 4));
    brush.m_GradientStyle = ZEPH_GRADIENT_LINEAR;
    brush.m_HatchStyle = 7;
    brush.m_ImageScale = 9;
    Elements elements;
    brush.WriteXml(elements.Root(), u"rect_brush");
    EXPECT_EQ(elements.Text(), "<properties><rect_brush><style>2</style>"
                               "<color><red>1</red><green>2</green><blue>3</blue><alpha>4</alpha></color>"
                               "<opacity>4</opacity></rect_brush></properties>");
    ZephBrush read;
    // The stops are removed so that the reader differs from a new brush. A count of 0 afterwards
    // shows that reading a solid brush neither reads stops nor restores the default ones.
    read.m_GradientColorStops.Clear();
    PXml* xml = elements.Load();
    read.ReadXml(xml, elements.LoadedRoot(), u"rect_brush");
    EXPECT_EQ(read.m_Color, PGColor(1, 2, 3, 4));
    EXPECT_EQ(read.m_GradientStyle, ZEPH_GRADIENT_RADIAL);
    EXPECT_EQ(read.m_GradientColorStops.GetCount(), 0u);
    EXPECT_EQ(read.m_HatchStyle, 5);
    EXPECT_EQ(read.m_ImageScale, 1.0);
}

TEST(ZephBrushXml, SectionsByStyle)
{
    ZephBrush gradient;
    gradient.m_Style = ZEPH_BRUSH_GRADIENT;
    gradient.m_GradientStyle = ZEPH_GRADIENT_LINEAR;
    gradient.m_GradientPoint1 = PGPoint(1, 2);
    gradient.m_GradientRadius2 = 7.5;
    // This leaves the second default stop, opaque black at 100. A single stop can later be told
    // apart from the two that a new brush starts with.
    gradient.m_GradientColorStops.RemoveAt(0);
    ZephBrush hatch;
    hatch.m_Style = ZEPH_BRUSH_HATCH;
    hatch.m_HatchStyle = 60;
    hatch.m_HatchColor = PGColor(9, 8, 7, 6);
    hatch.m_HatchScale = 2.5;
    ZephBrush transparent;
    transparent.m_Style = ZEPH_BRUSH_TRANSPARENT;

    Elements elements;
    gradient.WriteXml(elements.Root(), u"g");
    hatch.WriteXml(elements.Root(), u"h");
    transparent.WriteXml(elements.Root(), u"t");
    std::string text = elements.Text();
    EXPECT_NE(text.find("<g><style>3</style><color>"), std::string::npos) << text;
    EXPECT_NE(text.find("<opacity>255</opacity><gradient_style>2</gradient_style><gradient_point_1>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<gradient_color_stops><color_stop><offset>100.000000</offset>"), std::string::npos) << text;
    // 5 is the default hatch style that the gradient brush still holds. The hatch brush in the
    // same text uses 60, so a match could only come from a section written for the wrong style.
    EXPECT_EQ(text.find("hatch_style>5<"), std::string::npos) << "no hatch section in a gradient brush";
    EXPECT_NE(text.find("<hatch_style>60</hatch_style><hatch_color>"), std::string::npos) << text;
    EXPECT_NE(text.find("<hatch_opacity>6</hatch_opacity><hatch_scale>2.500000</hatch_scale></h>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<t><style>1</style></t>"), std::string::npos) << text;

    PXml* xml = elements.Load();
    ZephBrush g, h, t;
    g.ReadXml(xml, elements.LoadedRoot(), u"g");
    h.ReadXml(xml, elements.LoadedRoot(), u"h");
    // A colour set beforehand shows whether reading the transparent brush touches it. If the
    // colour were read from the absent element, it would become zeros.
    t.SetColor(PGColor(5, 5, 5, 5));
    t.ReadXml(xml, elements.LoadedRoot(), u"t");
    EXPECT_EQ(g.m_GradientStyle, ZEPH_GRADIENT_LINEAR);
    EXPECT_EQ(g.m_GradientPoint1, PGPoint(1, 2));
    EXPECT_EQ(g.m_GradientRadius2, 7.5);
    ASSERT_EQ(g.m_GradientColorStops.GetCount(), 1u) << "the stops read replace the brush's";
    EXPECT_EQ(g.m_GradientColorStops.GetItem(0)->m_Color, PGColor(0, 0, 0, 255));
    EXPECT_EQ(h.m_HatchStyle, 60);
    EXPECT_EQ(h.m_HatchColor, PGColor(9, 8, 7, 6));
    EXPECT_EQ(h.m_HatchScale, 2.5);
    EXPECT_EQ(t.GetStyle(), ZEPH_BRUSH_TRANSPARENT);
    EXPECT_EQ(t.m_Color, PGColor(5, 5, 5, 5)) << "a transparent brush reads nothing after its style";

    // A missing element: style 0 with a colour of all zeros.
    ZephBrush missing;
    // The loaded text has elements g, h and t but none with this name.
    missing.ReadXml(xml, elements.LoadedRoot(), u"rect_brush");
    EXPECT_EQ(missing.GetStyle(), 0);
    EXPECT_EQ(missing.m_Color, PGColor(0, 0, 0, 0));
}

TEST(ZephBrushXml, ImagePatternLivesInTheParent)
{
    ZephBrush brush;
    brush.m_Style = ZEPH_BRUSH_IMAGE_PATTERN;
    brush.m_ImagePattern = HalvesImage(4, 2);
    brush.m_ImageOpacity = 300;
    brush.m_ImageScale = 2;
    brush.m_ImageRotation = 45;
    Elements elements;
    // An element is placed in the parent first, to show that the image goes after what is already
    // there and not to the front.
    TinyXmlSetChildElementText(elements.Root(), u"visible", u"yes");
    TiXmlElement* element = brush.WriteXml(elements.Root(), u"ellipse_brush");
    ASSERT_NE(element, nullptr);
    std::string text = elements.Text();
    // The three positions are found first and compared below: the image and its opacity come
    // before the brush's own element and lie outside it, while scale and rotation are written
    // inside it.
    size_t image = text.find("<image_pattern width=\"4\" height=\"2\">");
    size_t opacity = text.find("<image_opacity>300</image_opacity>");
    size_t own = text.find("<ellipse_brush><style>5</style>");
    ASSERT_NE(image, std::string::npos) << text;
    ASSERT_NE(opacity, std::string::npos) << text;
    ASSERT_NE(own, std::string::npos) << text;
    EXPECT_LT(text.find("<visible>"), image);
    EXPECT_LT(image, opacity);
    EXPECT_LT(opacity, own);
    EXPECT_NE(text.find("<image_scale>2.000000</image_scale><image_rotation>45.000000</image_rotation></ellipse_brush>"),
              std::string::npos)
        << text;

    ZephBrush read;
    PXml* xml = elements.Load();
    // The reader gets the parent and a name, not the brush's element, and so it can reach the
    // image stored beside that element.
    read.ReadXml(xml, elements.LoadedRoot(), u"ellipse_brush");
    EXPECT_EQ(read.GetStyle(), ZEPH_BRUSH_IMAGE_PATTERN);
    ASSERT_EQ(read.m_ImagePattern.GetWidth(), 4);
    EXPECT_EQ(read.m_ImagePattern.GetPixel(0, 0), PGColor(255, 0, 0, 255));
    EXPECT_EQ(read.m_ImagePattern.GetPixel(3, 1), PGColor(0, 0, 255, 255));
    // The opacity is kept as 300 in the file and in the member. It is limited at painting time,
    // unlike a pen's opacity, which is cut to a byte when read.
    EXPECT_EQ(read.m_ImageOpacity, 300);
    EXPECT_EQ(read.m_ImageScale, 2.0);
    EXPECT_EQ(read.m_ImageRotation, 45.0);
}

}  // namespace
