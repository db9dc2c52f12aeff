// The editor rows of pens, brushes and the shapes in a real grid: names and
// order, shown choices, reading back (opacity bytes, unmatched texts,
// missing rows), and the colour-stop list row.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/any.h>
#include <wx/propgrid/props.h>

#include "gridfixture.h"
#include "zephra/zepharc.h"
#include "zephra/zephellipse.h"
#include "zephra/zephproperties/parrayproperty.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephproperties/wximageproperty.h"
#include "zephra/zephproperties/zephcolorstoparrayproperty.h"
#include "zephra/zephproperties/zephracolourproperty.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephroundrectangle.h"
#include "zephra/zephwedge.h"

namespace {

using zephtest::GridTest;

using zephtest::Rows;
using zephtest::S;
using zephtest::Shown;

// The category a row sits in.
std::string CategoryOf(wxPropertyGrid* grid, const char* name)
{
    // A name the grid does not know gives "(missing)", while a row that stands outside any
    // category gives "(none)", so a failed comparison tells the two apart.
    wxPGProperty* row = grid->GetPropertyByName(wxString::FromUTF8(name));
    if (row == nullptr)
        return "(missing)";
    // GetMainParent climbs from a nested sub-row to its outermost row, whose parent is then the
    // category. For a row in no category the climb ends at the grid's root, which has no parent,
    // hence the null test.
    wxPGProperty* category = row->GetMainParent()->GetParent();
    return category != nullptr && category->IsCategory() ? S(category->GetLabel()) : "(none)";
}

// The colour a colour row holds.
wxColour ColourOf(wxPropertyGrid* grid, const char* name)
{
    wxColour colour;
    // The row's value comes as a variant, and wxWidgets' << operator unpacks the colour from it.
    colour << grid->GetPropertyValue(wxString::FromUTF8(name));
    return colour;
}

PArrayFloat64 Reals(std::initializer_list<double> values)
{
    PArrayFloat64 list;
    for (double v : values)
        list.Add(v);
    return list;
}

// Category captions stand in brackets and other rows by name, in grid order. The lists are
// compared whole, so a row added, dropped, renamed or moved must be changed here too. The shape
// test appends the same two lists to each shape's own rows.
const std::vector<std::string> kPenRows = {"[Pen]",     "Pen_Width",   "Pen_UniformWidth", "Pen_DashSize",
                                           "Pen_GapSizes", "Pen_Color", "Pen_Opacity",      "Pen_Cap",
                                           "Pen_Join",  "Pen_Style"};
const std::vector<std::string> kBrushRows = {
    "[Brush]",
    "Brush_Color",
    "Brush_Opacity",
    "Brush_Style",
    "Brush_GradientStyle",
    "Brush_GradientPoint1",
    "Brush_GradientPoint2",
    "Brush_GradientRadius1",
    "Brush_GradientRadius2",
    "Brush_GradientColorStops",
    "Brush_HatchStyle",
    "Brush_HatchColor",
    "Brush_HatchOpacity",
    "Brush_HatchScale",
    "Brush_ImagePattern",
    "Brush_ImageOpacity",
    "Brush_ImageScale",
    "Brush_ImageRotation",
};

// Fills the grid from one pen, checks what the rows show, edits some rows and reads the grid into
// a second pen. Rows left unedited must carry the first pen's values across.
TEST_F(GridTest, PenRowsShowAndReadBack)
{
    ZephPen pen;
    pen.SetWidth(0.75);
    // Two dash sizes against one gap size: the lists need not be equally long, and each has a row
    // of its own.
    pen.SetDashesAndGaps(Reals({3, 1}), Reals({2}));
    pen.SetColor(PGColor(10, 20, 30, 40));
    pen.m_Cap = 7;  // no such cap: shown as butt
    pen.m_Join = ZEPH_LINE_JOIN_BEVEL;
    pen.SetStyle(0);
    pen.FillPropertyGrid(m_Grid);
    EXPECT_EQ(Rows(m_Grid), kPenRows);
    // The row's name is singular but its label is plural. Lookups go by the name, so the label can
    // change without breaking the reading back.
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Pen_DashSize"))->GetLabel()), "Dash Sizes");
    EXPECT_EQ(Shown(m_Grid, "Pen_DashSize"), "3,1");
    // The pen's alpha of 40 does not reach the colour row, which holds the colour as opaque (255).
    // The opacity row carries the 40, and reading back joins the two again.
    EXPECT_EQ(ColourOf(m_Grid, "Pen_Color"), wxColour(10, 20, 30, 255));
    EXPECT_EQ(Shown(m_Grid, "Pen_Opacity"), "40");
    EXPECT_EQ(Shown(m_Grid, "Pen_Cap"), "Butt");
    EXPECT_EQ(Shown(m_Grid, "Pen_Join"), "Bevel");
    EXPECT_EQ(Shown(m_Grid, "Pen_Style"), "Solid");
    // Choices offered in the row's own order, whatever the codes.
    const wxPGChoices& caps = m_Grid->GetPropertyByName(wxS("Pen_Cap"))->GetChoices();
    // Asserted rather than expected, because the labels at index 0 and 2 are read next and need
    // all three choices to be there.
    ASSERT_EQ(caps.GetCount(), 3u);
    EXPECT_EQ(S(caps.GetLabel(0)), "Round");
    EXPECT_EQ(S(caps.GetLabel(2)), "Butt");

    // Pen_DashSize and Pen_Join are left alone on purpose, so their values in the second pen can
    // only come from what FillPropertyGrid wrote.
    m_Grid->SetPropertyValue(wxS("Pen_Width"), 2.5);
    m_Grid->SetPropertyValue(wxS("Pen_UniformWidth"), false);
    m_Grid->SetPropertyValue(wxS("Pen_GapSizes"), WXVARIANT(Reals({4, 5})));
    m_Grid->SetPropertyValue(wxS("Pen_Color"), WXVARIANT(wxColour(200, 100, 50)));
    // The opacity row takes a plain long and does not clamp it: 300 stays in the grid and is cut
    // to a byte on reading, 300 - 256 = 44.
    m_Grid->SetPropertyValue(wxS("Pen_Opacity"), 300L);
    // Choice rows are set by label here, and the reading back turns the label into the code.
    m_Grid->SetPropertyValue(wxS("Pen_Cap"), wxS("Square"));
    m_Grid->SetPropertyValue(wxS("Pen_Style"), wxS("Transparent"));
    // A new pen, so nothing checked below can be left over from the one that filled the grid.
    ZephPen read;
    read.ReadPropertyGrid(m_Grid);
    EXPECT_EQ(read.GetWidth(), 2.5);
    EXPECT_FALSE(read.m_UniformWidth);
    EXPECT_EQ(read.m_DashSizes[1], 1.0);
    ASSERT_EQ(read.m_GapSizes.GetCount(), 2u);
    EXPECT_EQ(read.m_GapSizes[1], 5.0);
    EXPECT_EQ(read.m_Color, PGColor(200, 100, 50, 44)) << "300 keeps its low eight bits";
    EXPECT_EQ(read.m_Cap, ZEPH_LINE_CAP_SQUARE);
    EXPECT_EQ(read.m_Join, ZEPH_LINE_JOIN_BEVEL);
    EXPECT_EQ(read.GetStyle(), ZEPH_PEN_TRANSPARENT);
}

// Plain string rows take the names of the choice rows, so they can hold texts that a real choice
// row would not offer. Reading must settle on a fixed fallback for each, and on zero values where
// there is no row at all.
TEST_F(GridTest, UnmatchedAndMissingRowsFallBack)
{
    // Rows whose texts match no label, as a damaged or foreign grid gives.
    m_Grid->Append(new wxStringProperty(wxS("Cap"), wxS("Pen_Cap"), wxS("round")));
    m_Grid->Append(new wxStringProperty(wxS("Join"), wxS("Pen_Join"), wxS("Mitre")));
    m_Grid->Append(new wxStringProperty(wxS("Style"), wxS("Pen_Style"), wxS("")));
    m_Grid->Append(new wxStringProperty(wxS("Style"), wxS("Brush_Style"), wxS("Hatched")));
    // Labels match by exact case: "linear" is not "Linear", so the style falls back to radial
    // instead of becoming linear. In the same way "round" above gives a butt cap, not a round one.
    m_Grid->Append(new wxStringProperty(wxS("Gradient"), wxS("Brush_GradientStyle"), wxS("linear")));
    // The trailing space alone is enough to miss a label. The fallback is hatch style 5, not 0.
    m_Grid->Append(new wxStringProperty(wxS("Hatch"), wxS("Brush_HatchStyle"), wxS("Plaid ")));
    ZephPen pen;
    pen.ReadPropertyGrid(m_Grid);
    EXPECT_EQ(pen.m_Cap, ZEPH_LINE_CAP_BUTT);
    EXPECT_EQ(pen.m_Join, ZEPH_LINE_JOIN_MITER);
    EXPECT_EQ(pen.GetStyle(), ZEPH_PEN_SOLID);
    ZephBrush brush;
    brush.ReadPropertyGrid(m_Grid);
    EXPECT_EQ(brush.GetStyle(), ZEPH_BRUSH_SOLID);
    EXPECT_EQ(brush.m_GradientStyle, ZEPH_GRADIENT_RADIAL);
    EXPECT_EQ(brush.m_HatchStyle, 5);

    // Every other row is missing: 0, false, empty.
    EXPECT_EQ(pen.GetWidth(), 0.0);
    EXPECT_FALSE(pen.m_UniformWidth);
    EXPECT_EQ(pen.m_DashSizes.GetCount(), 0u);
    EXPECT_EQ(pen.m_Color, PGColor(0, 0, 0, 0));
    // A new brush is opaque white, has two colour stops and has its first gradient point at (40,
    // 40), as the next test shows. The zeros here therefore mean that a missing row overwrites the
    // member instead of leaving it, so reading from a partly filled grid loses values.
    EXPECT_EQ(brush.m_Color, PGColor(0, 0, 0, 0));
    EXPECT_EQ(brush.m_GradientPoint1, PGPoint(0, 0));
    EXPECT_EQ(brush.m_GradientColorStops.GetCount(), 0u);
    EXPECT_EQ(brush.m_HatchScale, 0.0);
    EXPECT_EQ(brush.m_ImageOpacity, 0);
}

// A 2 x 2 toolkit image, red with a blue bottom row.
wxImage SmallImage()
{
    // The two rows differ in colour so that a picture turned upside down on its way through the
    // grid would show. No alpha channel is set, and the pixel read back later is expected to be
    // opaque.
    wxImage image(2, 2);
    image.SetRGB(wxRect(0, 0, 2, 1), 255, 0, 0);
    image.SetRGB(wxRect(0, 1, 2, 1), 0, 0, 255);
    return image;
}

// Does for the brush what the pen test does, with the picture, the gradient stops and the two
// other opacities added. The rows not edited, such as the first gradient point, check that the
// brush's initial values survive the trip.
TEST_F(GridTest, BrushRowsShowAndReadBack)
{
    ZephBrush brush;
    brush.m_Style = ZEPH_BRUSH_HATCH;
    // The grid offers 61 labels, at index 0 to 60, and a code without a label must still show one
    // of them.
    brush.m_HatchStyle = 61;  // none such: shown as "Diagonal Cross"
    brush.m_ImagePattern.AssignFromWxImage(SmallImage());
    brush.FillPropertyGrid(m_Grid);
    EXPECT_EQ(Rows(m_Grid), kBrushRows);
    EXPECT_EQ(ColourOf(m_Grid, "Brush_Color"), wxColour(255, 255, 255, 255));
    EXPECT_EQ(Shown(m_Grid, "Brush_Style"), "Hatch");
    EXPECT_EQ(Shown(m_Grid, "Brush_GradientStyle"), "Radial");
    // These are the stops a new brush starts with. Each reads as offset, colour in parentheses,
    // then alpha, and the offset drops its trailing zeros.
    EXPECT_EQ(Shown(m_Grid, "Brush_GradientColorStops"), "[50, (255, 0, 0), 128]  [100, (0, 0, 0), 255]");
    EXPECT_EQ(Shown(m_Grid, "Brush_HatchStyle"), "Diagonal Cross");
    EXPECT_EQ(m_Grid->GetPropertyByName(wxS("Brush_HatchStyle"))->GetChoices().GetCount(), 61u);
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Brush_HatchStyle"))->GetChoices().GetLabel(60)), "Carbon Fiber 6");
    EXPECT_EQ(ColourOf(m_Grid, "Brush_HatchColor"), wxColour(255, 0, 0, 255));

    m_Grid->SetPropertyValue(wxS("Brush_Opacity"), 128L);
    m_Grid->SetPropertyValue(wxS("Brush_Style"), wxS("Image Pattern"));
    m_Grid->SetPropertyValue(wxS("Brush_GradientStyle"), wxS("Linear"));
    m_Grid->SetPropertyValue(wxS("Brush_GradientPoint2"), WXVARIANT(PGPoint(7, 8)));
    m_Grid->SetPropertyValue(wxS("Brush_GradientRadius1"), 3.5);
    m_Grid->SetPropertyValue(wxS("Brush_HatchStyle"), wxS("Small Confetti"));
    m_Grid->SetPropertyValue(wxS("Brush_HatchColor"), WXVARIANT(wxColour(1, 2, 3)));
    // Just past the byte range: 256 - 256 leaves 0, so the hatch colour comes back fully
    // transparent.
    m_Grid->SetPropertyValue(wxS("Brush_HatchOpacity"), 256L);
    m_Grid->SetPropertyValue(wxS("Brush_HatchScale"), 2.0);
    // The same 300 that the pen's opacity row cuts to 44 must come back whole here, as the image
    // opacity is not stored as a byte of a colour.
    m_Grid->SetPropertyValue(wxS("Brush_ImageOpacity"), 300L);
    m_Grid->SetPropertyValue(wxS("Brush_ImageScale"), 0.5);
    m_Grid->SetPropertyValue(wxS("Brush_ImageRotation"), -30.0);
    wxPGProperty* stopsRow = m_Grid->GetPropertyByName(wxS("Brush_GradientColorStops"));
    wxVariant typed;
    // The text is parsed by the row itself, as typed input would be, and the resulting variant is
    // set in a second step. The assertion guards that step, since a refused text leaves no list to
    // set.
    ASSERT_TRUE(stopsRow->StringToValue(typed, wxS("[25, (1, 2, 3), 4]")));
    m_Grid->SetPropertyValue(stopsRow, typed);

    ZephBrush read;
    read.ReadPropertyGrid(m_Grid);
    // White comes from the untouched colour row and 128 from the edited opacity row.
    EXPECT_EQ(read.m_Color, PGColor(255, 255, 255, 128));
    EXPECT_EQ(read.GetStyle(), ZEPH_BRUSH_IMAGE_PATTERN);
    EXPECT_EQ(read.m_GradientStyle, ZEPH_GRADIENT_LINEAR);
    EXPECT_EQ(read.m_GradientPoint1, PGPoint(40, 40));
    EXPECT_EQ(read.m_GradientPoint2, PGPoint(7, 8));
    EXPECT_EQ(read.m_GradientRadius1, 3.5);
    EXPECT_EQ(read.m_GradientRadius2, 40.0);
    // The typed text replaces the whole list: one stop remains of the two the brush began with.
    // The count must hold before item 0 is read.
    ASSERT_EQ(read.m_GradientColorStops.GetCount(), 1u);
    EXPECT_EQ(read.m_GradientColorStops.GetItem(0)->m_Offset, 25.0);
    EXPECT_EQ(read.m_GradientColorStops.GetItem(0)->m_Color, PGColor(1, 2, 3, 4));
    EXPECT_EQ(read.m_HatchStyle, 34);
    EXPECT_EQ(read.m_HatchColor, PGColor(1, 2, 3, 0)) << "256 keeps its low eight bits";
    EXPECT_EQ(read.m_HatchScale, 2.0);
    // Checked with an assertion first, since the pixel read below needs a picture of that size.
    // Pixel (1, 1) lies in the blue bottom row.
    ASSERT_EQ(read.m_ImagePattern.GetWidth(), 2);
    EXPECT_EQ(read.m_ImagePattern.GetPixel(1, 1), PGColor(0, 0, 255, 255));
    EXPECT_EQ(read.m_ImageOpacity, 300) << "the image opacity is kept whole";
    EXPECT_EQ(read.m_ImageScale, 0.5);
    EXPECT_EQ(read.m_ImageRotation, -30.0);

    // An image row without a picture empties the brush's image.
    wxVariant noImage;
    // An image row always holds a wxImage, so "no picture" is an empty wxImage in the variant. The
    // brush read before is used again because it already has the 2 x 2 picture, and a width of 0
    // then proves that reading dropped it.
    noImage << wxImage();
    m_Grid->SetPropertyValue(wxS("Brush_ImagePattern"), noImage);
    read.ReadPropertyGrid(m_Grid);
    EXPECT_EQ(read.m_ImagePattern.GetWidth(), 0);
    SaveScreenshot(wxS("zephra_brush_rows"));
}

// Three parts: the row order of each shape, a full edit of the rounded rectangle, and a table of
// single edits that must leave the other rows as they were.
TEST_F(GridTest, ShapeRowsInOrderAndReadBack)
{
    // Clearing first keeps the rows of the previous shape out of the list. The grid stays filled
    // afterwards, and the label and category checks below look at the shape passed last.
    auto rowsOf = [this](ZephObject* shape) {
        m_Grid->Clear();
        shape->FillPropertyGrid(m_Grid);
        return Rows(m_Grid);
    };
    // Builds the expected list: the object's rows, the shape's own, then the pen's and the
    // brush's. Only the middle part differs from shape to shape.
    auto with = [](std::vector<std::string> own) {
        std::vector<std::string> rows = {"[Object]", "Object_Visible", "Object_Id", "Object_Description"};
        rows.insert(rows.end(), own.begin(), own.end());
        rows.insert(rows.end(), kPenRows.begin(), kPenRows.end());
        rows.insert(rows.end(), kBrushRows.begin(), kBrushRows.end());
        return rows;
    };

    ZephRectangle rectangle;
    EXPECT_EQ(rowsOf(&rectangle), with({"[Rectangle]", "Rectangle_CenterPoint", "Rectangle_Size"}));
    ZephEllipse ellipse;
    EXPECT_EQ(rowsOf(&ellipse), with({"[Ellipse]", "Ellipse_CenterPoint", "Ellipse_HorizontalRadius",
                                      "Ellipse_VerticalRadius"}));
    ZephArc arc;
    EXPECT_EQ(rowsOf(&arc), with({"[Arc]", "Arc_CenterPoint", "Arc_HorizontalRadius", "Arc_VerticalRadius",
                                  "Arc_Angle", "Arc_Sweep", "Arc_Width"}));
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Arc_Sweep"))->GetLabel()), "Arc Sweep");
    ZephWedge wedge;
    EXPECT_EQ(rowsOf(&wedge), with({"[Wedge]", "Wedge_CenterPoint", "Wedge_HorizontalRadius", "Wedge_VerticalRadius",
                                    "Wedge_Angle", "Wedge_Sweep"}));

    // The rounded rectangle's category goes in front of the pen's, and its
    // two rows into it.
    ZephRoundRectangle rounded;
    EXPECT_EQ(rowsOf(&rounded), with({"[Rectangle]", "Rectangle_CenterPoint", "Rectangle_Size", "[Rounded Rectangle]",
                                      "RoundRectangle_Radius", "RoundRectangle_UniformRadius"}));
    // The order of the rows does not by itself prove which category a row belongs to, so the
    // parent is checked as well.
    EXPECT_EQ(CategoryOf(m_Grid, "RoundRectangle_UniformRadius"), "Rounded Rectangle");
    EXPECT_EQ(CategoryOf(m_Grid, "Pen_Width"), "Pen");
    SaveScreenshot(wxS("zephra_round_rectangle_rows"));

    m_Grid->SetPropertyValue(wxS("Rectangle_Size"), WXVARIANT(PGSize(6, 7)));
    m_Grid->SetPropertyValue(wxS("RoundRectangle_Radius"), 1.5);
    m_Grid->SetPropertyValue(wxS("RoundRectangle_UniformRadius"), true);
    m_Grid->SetPropertyValue(wxS("Pen_Width"), 0.25);
    m_Grid->SetPropertyValue(wxS("Brush_Style"), wxS("Transparent"));
    // Without this reset the check after OnPropertyChanged could pass on a flag set earlier.
    rounded.SetModified(false);
    rounded.OnPropertyChanged(m_Grid);
    EXPECT_TRUE(rounded.IsModified());
    // The centre row was not edited, so this is the rectangle's initial centre coming back through
    // the grid.
    EXPECT_EQ(rounded.GetCenterPoint(), PGPoint(25, 15));
    EXPECT_EQ(rounded.GetSize(), PGSize(6, 7));
    EXPECT_EQ(rounded.m_RoundRectRadius, 1.5);
    EXPECT_TRUE(rounded.m_RoundRectUniformRadius);
    // One call on the shape also reads the pen's and the brush's rows, though neither belongs to
    // the shape's own category.
    EXPECT_EQ(rounded.GetPen().GetWidth(), 0.25);
    EXPECT_EQ(rounded.GetBrush().GetStyle(), ZEPH_BRUSH_TRANSPARENT);

    // Every shape reads all of its rows, whichever changed; unchanged rows
    // read back as they were, and the object is marked modified.
    struct Case {
        // A factory instead of an object, so that each case starts from a new shape. The member
        // function reads the field behind the row as a double, for both the edited shape and its
        // untouched copy.
        std::function<ZephObject*()> make;
        const char* row;
        double value;
        std::function<double(ZephObject*)> member;
    };
    const Case cases[] = {
        {[] { return new ZephEllipse; }, "Ellipse_VerticalRadius", 4,
         [](ZephObject* o) { return static_cast<ZephEllipse*>(o)->m_VertRadius; }},
        {[] { return new ZephArc; }, "Arc_Width", 3,
         [](ZephObject* o) { return static_cast<ZephArc*>(o)->m_Width; }},
        {[] { return new ZephArc; }, "Arc_Angle", -45,
         [](ZephObject* o) { return static_cast<ZephArc*>(o)->m_Angle; }},
        {[] { return new ZephWedge; }, "Wedge_Sweep", 270,
         [](ZephObject* o) { return static_cast<ZephWedge*>(o)->m_Sweep; }},
        {[] { return new ZephWedge; }, "Wedge_HorizontalRadius", 9,
         [](ZephObject* o) { return static_cast<ZephWedge*>(o)->m_HorzRadius; }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ZephObject> shape(c.make());
        // Cloned before anything is read from the grid, so it keeps the initial values that the
        // edited shape must return to.
        std::unique_ptr<ZephObject> before(shape->Clone());
        m_Grid->Clear();
        shape->FillPropertyGrid(m_Grid);
        // Nothing has been edited yet. The object must count as modified all the same, as the flag
        // follows the call and not a comparison of values.
        shape->OnPropertyChanged(m_Grid);
        EXPECT_TRUE(shape->IsModified());
        m_Grid->SetPropertyValue(wxString::FromUTF8(c.row), c.value);
        shape->OnPropertyChanged(m_Grid);
        EXPECT_EQ(c.member(shape.get()), c.value) << c.row;
        // Put back, the rest is as before.
        m_Grid->SetPropertyValue(wxString::FromUTF8(c.row), c.member(before.get()));
        shape->OnPropertyChanged(m_Grid);
        // The grid is filled afresh from the shape, so the texts gathered below show what the
        // object holds and not what the edits left in the rows.
        m_Grid->Clear();
        shape->FillPropertyGrid(m_Grid);
        std::vector<std::string> after;
        for (wxPropertyGridIterator it = m_Grid->GetIterator(); !it.AtEnd(); ++it)
            after.push_back(S((*it)->GetValueAsString(wxPG_FULL_VALUE)));
        // The full-value texts are used because the normal display text may round a number and so
        // hide a small drift.
        m_Grid->Clear();
        before->FillPropertyGrid(m_Grid);
        std::vector<std::string> original;
        for (wxPropertyGridIterator it = m_Grid->GetIterator(); !it.AtEnd(); ++it)
            original.push_back(S((*it)->GetValueAsString(wxPG_FULL_VALUE)));
        EXPECT_EQ(after, original) << c.row;
    }
}

// ---- the colour-stop list row ----

ZephColorStopArray Stops(std::initializer_list<ZephColorStop> stops)
{
    // The list takes a copy of each stop, so it does not depend on the temporary initializer list.
    ZephColorStopArray list;
    for (const ZephColorStop& stop : stops)
        list.AddCopy(stop);
    return list;
}

// Types text into the row; the list it holds afterwards and whether the
// text was taken as a change.
bool TypeStops(ZephColorStopArrayProperty* row, wxPropertyGrid* grid, const char* text)
{
    wxVariant typed;
    // StringToValue answers false both for a text it cannot read and for one that leads to the
    // list already held. In either case the grid is not touched, and the row keeps its old list.
    bool changed = row->StringToValue(typed, wxString::FromUTF8(text));
    if (changed)
        grid->SetPropertyValue(row, typed);
    return changed;
}

// Checks the row's text form in both directions, on a single row that keeps its state from one
// text to the next.
TEST_F(GridTest, ColourStopRowTexts)
{
    ZephBrush brush;
    auto* row = new ZephColorStopArrayProperty(wxS("Stops"), wxS("stops"), brush.m_GradientColorStops);
    // Append hands the row to the grid, which deletes it, so the pointer is only borrowed from
    // here on.
    m_Grid->Append(row);
    EXPECT_EQ(row->GetEditorClass(), wxPGEditor_TextCtrlAndButton);
    EXPECT_EQ(S(row->GetValueAsString()), "[50, (255, 0, 0), 128]  [100, (0, 0, 0), 255]");
    // The full value gives each offset with six decimals, where the display text above drops
    // trailing zeros.
    EXPECT_EQ(S(row->GetValueAsString(wxPG_FULL_VALUE)), "[50.000000, (255, 0, 0), 128]  [100.000000, (0, 0, 0), 255]");

    // The stops are the list held after the text was typed, which for an unchanged row is the list
    // of the case before.
    struct Case {
        const char* text;
        bool changed;
        ZephColorStopArray stops;
        const char* shown;
    };
    // The order matters, as each case starts from the list the previous one left. In the first,
    // 300 and -1 keep their low eight bits and become 44 and 255. In the second, the parts cut off
    // are filled in, 0 for colour and 255 for alpha. The third ends in the same list, so no change
    // is reported. "[1, x]", a colour part of 2.5 and 1e999, which is beyond a double, are refused
    // and leave the two stops of the fourth case.
    const Case cases[] = {
        {"[25, (300, -1, 7), 64]", true, Stops({{25, PGColor(44, 255, 7, 64)}}), "[25, (44, 255, 7), 64]"},
        {"[25, (10", true, Stops({{25, PGColor(10, 0, 0, 255)}}), "[25, (10, 0, 0), 255]"},
        {"25 10 0 0 255", false, Stops({{25, PGColor(10, 0, 0, 255)}}), "[25, (10, 0, 0), 255]"},
        {"[1.5,(1,2,3),4][2.25,(5,6,7),8]", true, Stops({{1.5, PGColor(1, 2, 3, 4)}, {2.25, PGColor(5, 6, 7, 8)}}),
         "[1.5, (1, 2, 3), 4]  [2.25, (5, 6, 7), 8]"},
        {"[1, x]", false, Stops({{1.5, PGColor(1, 2, 3, 4)}, {2.25, PGColor(5, 6, 7, 8)}}),
         "[1.5, (1, 2, 3), 4]  [2.25, (5, 6, 7), 8]"},
        {"[1, (2.5, 0, 0), 1]", false, Stops({{1.5, PGColor(1, 2, 3, 4)}, {2.25, PGColor(5, 6, 7, 8)}}),
         "[1.5, (1, 2, 3), 4]  [2.25, (5, 6, 7), 8]"},
        {"[1e999, (0, 0, 0), 1]", false, Stops({{1.5, PGColor(1, 2, 3, 4)}, {2.25, PGColor(5, 6, 7, 8)}}),
         "[1.5, (1, 2, 3), 4]  [2.25, (5, 6, 7), 8]"},
        {"", true, Stops({}), ""},
        {"  ", false, Stops({}), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TypeStops(row, m_Grid, c.text), c.changed) << c.text;
        wxVariant value = row->GetValue();
        EXPECT_TRUE(ZephColorStopArrayRefFromVariant(value).IsEqual(c.stops)) << c.text;
        EXPECT_EQ(S(row->GetValueAsString()), c.shown) << c.text;
    }

    // Precision: exactly "Precision" sets the decimals of the offsets.
    TypeStops(row, m_Grid, "[1.5, (1, 2, 3), 4]");
    // In lower case the attribute is ignored. Had it counted, zero decimals would show the 1.5 as
    // 2.
    m_Grid->SetPropertyAttribute(row, wxS("precision"), 0L);
    EXPECT_EQ(S(row->GetValueAsString()), "[1.5, (1, 2, 3), 4]");
    // Two decimals are a limit and not a fixed width: the text is 1.5, not 1.50.
    m_Grid->SetPropertyAttribute(row, wxS("Precision"), 2L);
    EXPECT_EQ(S(row->GetValueAsString()), "[1.5, (1, 2, 3), 4]");
    // Rounding touches the display only. The offset shows as 2, while the full value next still
    // gives 1.500000, so the stored stop is unchanged.
    m_Grid->SetPropertyAttribute(row, wxS("Precision"), 0L);
    EXPECT_EQ(S(row->GetValueAsString()), "[2, (1, 2, 3), 4]");
    EXPECT_EQ(S(row->GetValueAsString(wxPG_FULL_VALUE)), "[1.500000, (1, 2, 3), 4]");
}

// Two equal lists must compare equal as variants, while a difference in offset, alpha or count
// must not, however small.
TEST_F(GridTest, ColourStopValuesCompareExactlyAndConvert)
{
    ZephColorStopArray a = Stops({{50, PGColor(1, 2, 3, 4)}});
    EXPECT_TRUE(WXVARIANT(a) == WXVARIANT(Stops({{50, PGColor(1, 2, 3, 4)}})));
    // A difference of 0.000000001 already makes the lists unequal, as no tolerance is applied to
    // the offsets.
    EXPECT_FALSE(WXVARIANT(a) == WXVARIANT(Stops({{50.000000001, PGColor(1, 2, 3, 4)}})));
    EXPECT_FALSE(WXVARIANT(a) == WXVARIANT(Stops({{50, PGColor(1, 2, 3, 5)}})));
    EXPECT_FALSE(WXVARIANT(a) == WXVARIANT(Stops({})));

    // The variant and wxAny hold copies of their own.
    wxVariant variant = WXVARIANT(a);
    // Emptying the source shows whether the variant shares it: one stop must still be there.
    a.Clear();
    EXPECT_EQ(ZephColorStopArrayRefFromVariant(variant).GetCount(), 1u);
    // From variant to wxAny and back. The type name is checked as well, since the list must return
    // as its own variant type for the row to accept it.
    wxAny any = ZephColorStopArrayRefFromVariant(variant);
    wxVariant back(any);
    EXPECT_EQ(S(back.GetType()), "ZephColorStopArray");
    EXPECT_TRUE(ZephColorStopArrayRefFromVariant(back).IsEqual(Stops({{50, PGColor(1, 2, 3, 4)}})));

    // Creates the row by class name through wxWidgets' run-time class information. It is never
    // added to a grid, so the unique_ptr has to delete it.
    std::unique_ptr<wxObject> object(wxCreateDynamicObject(wxS("ZephColorStopArrayProperty")));
    wxPGProperty* row = dynamic_cast<wxPGProperty*>(object.get());
    // Fails both when the class name is not registered and when the object is no property, since
    // the cast gives null in either case.
    ASSERT_NE(row, nullptr);
    // A row made without arguments must already hold an empty list of the right type, not a null
    // variant.
    wxVariant value = row->GetValue();
    EXPECT_EQ(S(value.GetType()), "ZephColorStopArray");
    EXPECT_EQ(S(row->ValueToString(value)), "");
}

}  // namespace
