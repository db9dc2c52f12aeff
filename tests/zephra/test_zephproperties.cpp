// The property-grid value types in a real grid: variants, equality, wxAny,
// the rows' texts and parsing, thumbnails and colours, creation by name.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <wx/any.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "gridfixture.h"
#include "zephra/zephproperties/parrayproperty.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephproperties/wximageproperty.h"
#include "zephra/zephproperties/zephracolourproperty.h"

namespace {

using zephtest::GridTest;

std::string S(const wxString& text)
{
    // The string copies the characters before the temporary UTF-8 buffer is destroyed at the end
    // of the statement.
    return std::string(text.utf8_str().data());
}

// Moves the value up by the given number of representable doubles, so the distance is exact at any
// magnitude, unlike adding a fixed epsilon.
double Ulps(double value, int steps)
{
    for (int i = 0; i < steps; i++)
        value = std::nextafter(value, INFINITY);
    return value;
}

TEST_F(GridTest, PointRowShowsItsFieldsAsChildren)
{
    // The grid takes ownership of an appended row, so the tests keep plain pointers and don't
    // delete them.
    wxPGProperty* point = m_Grid->Append(new PGPointProperty(wxS("Center Point"), wxS("point"), PGPoint(30, 50)));
    ASSERT_EQ(point->GetChildCount(), 2u);
    EXPECT_EQ(S(point->Item(0)->GetLabel()), "X");
    EXPECT_EQ(S(point->Item(1)->GetBaseName()), "Y");
    EXPECT_EQ(point->Item(0)->GetValue().GetDouble(), 30.0);
    EXPECT_EQ(point->Item(1)->GetValue().GetDouble(), 50.0);
    EXPECT_EQ(S(point->GetValueAsString()), "30; 50");
    EXPECT_EQ(point->GetEditorClass(), wxPGEditor_TextCtrlAndButton);

    // Setting the whole value through the grid must also refresh both child rows, not just the
    // parent's variant.
    m_Grid->SetPropertyValue(wxS("point"), WXVARIANT(PGPoint(1.5, -2)));
    EXPECT_EQ(point->Item(0)->GetValue().GetDouble(), 1.5);
    EXPECT_EQ(point->Item(1)->GetValue().GetDouble(), -2.0);
    wxVariant value = m_Grid->GetPropertyValue(wxS("point"));
    EXPECT_EQ(S(value.GetType()), "PGPoint");
    EXPECT_EQ(PGPointRefFromVariant(value), PGPoint(1.5, -2));
}

TEST_F(GridTest, EditingOneChildChangesOnlyItsField)
{
    wxPGProperty* size = m_Grid->Append(new PGSizeProperty(wxS("Size"), wxS("size"), PGSize(30, 4)));
    EXPECT_EQ(size->GetEditorClass(), wxPGEditor_TextCtrl);
    wxVariant current = size->GetValue();
    wxVariant y(12.5);
    // Child 0 is X and child 1 is Y. The call returns the new size and leaves the variant passed
    // in alone: the next call starts from the same one and gives (3, 4), not (3, 12.5).
    wxVariant changed = size->ChildChanged(current, 1, y);
    EXPECT_EQ(PGSizeRefFromVariant(changed), PGSize(30, 12.5));
    wxVariant x(3.0);
    EXPECT_EQ(PGSizeRefFromVariant(size->ChildChanged(current, 0, x)), PGSize(3, 4));
    // There is no child 2, so an index out of range returns the size unchanged.
    EXPECT_EQ(PGSizeRefFromVariant(size->ChildChanged(current, 2, x)), PGSize(30, 4));

    // As the user edits it: through the grid's own change path.
    ASSERT_TRUE(m_Grid->ChangePropertyValue(wxS("size.Y"), wxVariant(12.5)));
    // The edit of "size.Y" has to reach the parent's stored value and its text, not only the child
    // row.
    EXPECT_EQ(PGSizeRefFromVariant(m_Grid->GetPropertyValue(wxS("size"))), PGSize(30, 12.5));
    EXPECT_EQ(S(size->GetValueAsString()), "30; 12.5");
}

TEST_F(GridTest, PointValuesAreEqualWithinTwoUnitsInTheLastPlace)
{
    // Two steps still count as equal and three do not. The point varies its y and the size its x,
    // so both fields are covered.
    for (int steps : {1, 2, 3}) {
        wxVariant a = WXVARIANT(PGPoint(0.1, 7));
        wxVariant b = WXVARIANT(PGPoint(0.1, Ulps(7, steps)));
        EXPECT_EQ(a == b, steps <= 2) << steps << " units";
        wxVariant c = WXVARIANT(PGSize(Ulps(0.1, steps), 7));
        EXPECT_EQ(WXVARIANT(PGSize(0.1, 7)) == c, steps <= 2) << steps << " units";
    }
    // Through wxAny and back.
    wxAny any = PGPoint(4, 5);
    wxVariant fromAny(any);
    EXPECT_EQ(S(fromAny.GetType()), "PGPoint");
    EXPECT_EQ(PGPointRefFromVariant(fromAny), PGPoint(4, 5));
    EXPECT_EQ(WXVARIANT(PGSize(6, 7)).GetAny().As<PGSize>(), PGSize(6, 7));
    // Changes through the reference change the variant's value.
    wxVariant held = WXVARIANT(PGPoint(1, 1));
    PGPointRefFromVariant(held).y = 9;
    EXPECT_EQ(PGPointRefFromVariant(held), PGPoint(1, 9));
}

TEST_F(GridTest, RowsCreatedByClassName)
{
    struct Case {
        const char* className;
        const char* valueType;
        unsigned children;
    } cases[] = {
        {"PGPointProperty", "PGPoint", 2},         {"PGSizeProperty", "PGSize", 2},
        {"PArrayUint32Property", "PArrayUint32", 0}, {"PArrayFloat64Property", "PArrayFloat64", 0},
        {"wxImageProperty", "wxImage", 0},         {"ZephraColourProperty", "wxColour", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // wxWidgets finds the class by its registered name and builds it with the default
        // constructor. These rows are never added to a grid, so the unique_ptr must delete them.
        std::unique_ptr<wxObject> object(wxCreateDynamicObject(wxString::FromAscii(c.className)));
        wxPGProperty* row = dynamic_cast<wxPGProperty*>(object.get());
        ASSERT_NE(row, nullptr);
        // A default-constructed row must already hold a value of its own type, not a null variant.
        EXPECT_EQ(S(row->GetValue().GetType()), c.valueType);
        EXPECT_EQ(row->GetChildCount(), c.children);
    }
    std::unique_ptr<wxObject> point(wxCreateDynamicObject(wxS("PGPointProperty")));
    EXPECT_EQ(PGPointRefFromVariant(static_cast<wxPGProperty*>(point.get())->GetValue()), PGPoint(0, 0));
    std::unique_ptr<wxObject> colour(wxCreateDynamicObject(wxS("ZephraColourProperty")));
    wxColour white;
    white << static_cast<wxPGProperty*>(colour.get())->GetValue();
    EXPECT_EQ(white, *wxWHITE);
}

// One typed text given to a list row, the list it gives and how it shows.
template <class Row, class Array>
void TypeInto(Row* row, wxPropertyGrid* grid, const char* text, const Array& expected, const char* shown)
{
    SCOPED_TRACE(text);
    wxVariant typed;
    // StringToValue returns false when the text gives the list the row already has. The row is
    // then left alone, and the checks below run on its present value.
    if (row->StringToValue(typed, wxString::FromUTF8(text)))
        grid->SetPropertyValue(row, typed);
    wxVariant value = row->GetValue();
    Array list;
    list << value;
    EXPECT_TRUE(list.IsEqual(expected));
    EXPECT_EQ(S(row->GetValueAsString()), shown);
}

TEST_F(GridTest, UnsignedListRowParsesAnyText)
{
    PArrayUint32 skip;
    skip.Add(1);
    skip.Add(5);
    skip.Add(9);
    auto* row = static_cast<PArrayUint32Property*>(
        m_Grid->Append(new PArrayUint32Property(wxS("Skip Tick List"), wxS("skip"), skip)));
    EXPECT_EQ(S(row->GetValueAsString()), "1,5,9");
    EXPECT_EQ(row->GetEditorClass(), wxPGEditor_TextCtrl);

    auto list = [](std::initializer_list<uint32_t> values) {
        PArrayUint32 a;
        for (uint32_t v : values)
            a.Add(v);
        return a;
    };
    // Commas and spaces both separate, and a run of them counts as one: "1, 2,,3" gives three
    // items, with no zero for the empty place.
    TypeInto(row, m_Grid, "1, 2,,3", list({1, 2, 3}), "1,2,3");
    TypeInto(row, m_Grid, "1 2 3", list({1, 2, 3}), "1,2,3");
    // A negative number wraps into the unsigned range, so -1 becomes 4294967295 instead of being
    // refused.
    TypeInto(row, m_Grid, "-1", list({4294967295u}), "4294967295");
    // Each item is read up to its first unusable character: "7.9" gives 7 and drops the rest, and
    // "abc" has no digits and gives 0.
    TypeInto(row, m_Grid, "7.9  abc", list({7, 0}), "7,0");
    TypeInto(row, m_Grid, "", list({}), "");

    wxVariant unchanged;
    TypeInto(row, m_Grid, "4", list({4}), "4");
    // The row already holds 4. The comparison is between lists, not texts, so " 4 , " is no change
    // either.
    EXPECT_FALSE(row->StringToValue(unchanged, wxS("4")));
    EXPECT_FALSE(row->StringToValue(unchanged, wxS(" 4 , ")));

    wxVariant attribute(2L);
    // The row refuses the attribute, and the value must come through untouched.
    EXPECT_FALSE(row->DoSetAttribute(wxS("Precision"), attribute));
    EXPECT_TRUE(PArrayUint32RefFromVariant(m_Grid->GetPropertyValue(wxS("skip"))).IsEqual(list({4})));
}

TEST_F(GridTest, RealListRowReadsLeadingNumbers)
{
    PArrayFloat64 dashes;
    dashes.Add(0.5);
    dashes.Add(2);
    auto* row = static_cast<PArrayFloat64Property*>(
        m_Grid->Append(new PArrayFloat64Property(wxS("Dash Sizes"), wxS("dashes"), dashes)));
    EXPECT_EQ(S(row->GetValueAsString()), "0.5,2");
    // The full-value form is the same text as the one displayed.
    EXPECT_EQ(S(row->GetValueAsString(wxPG_FULL_VALUE)), "0.5,2");

    auto list = [](std::initializer_list<double> values) {
        PArrayFloat64 a;
        for (double v : values)
            a.Add(v);
        return a;
    };
    // As in the unsigned row, "x" has no leading number and gives 0, but fractions and exponents
    // are read: "1e3" is 1000.
    TypeInto(row, m_Grid, "1.5abc x 1e3", list({1.5, 0, 1000}), "1.5,0,1000");
    // The text shows six significant digits, while the list keeps the number as typed.
    TypeInto(row, m_Grid, "0.0001,1.23456789", list({0.0001, 1.23456789}), "0.0001,1.23457");
    // 1e999 is too large for a double and gives 0, not infinity.
    TypeInto(row, m_Grid, "1e999 -2", list({0, -2}), "0,-2");

    // Equal lists are one value; another list is a change.
    EXPECT_TRUE(WXVARIANT(list({1, 2})) == WXVARIANT(list({1, 2})));
    EXPECT_FALSE(WXVARIANT(list({1, 2})) == WXVARIANT(list({1, 2, 3})));
    wxAny any = list({3, 4});
    EXPECT_TRUE(PArrayFloat64RefFromVariant(wxVariant(any)).IsEqual(list({3, 4})));
}

// The pixels of a cell the row painted over a black 40 x 10 bitmap.
wxImage PaintCell(wxImageProperty* row, wxPGPaintData* data)
{
    wxBitmap bitmap(40, 10, 24);
    {
        // The inner block destroys the DC, which releases the bitmap before ConvertToImage reads
        // it.
        wxMemoryDC dc(bitmap);
        dc.SetBackground(*wxBLACK_BRUSH);
        // Clearing to black first means that a white pixel can only come from the row's own
        // painting.
        dc.Clear();
        row->OnCustomPaint(dc, wxRect(0, 0, 40, 10), *data);
    }
    return bitmap.ConvertToImage();
}

// Opens up the inherited thumbnail so the test can check its size and validity directly.
class ThumbnailRow : public wxImageProperty {
public:
    using wxImageProperty::wxImageProperty;
    const wxImage& Thumbnail() const { return m_Thumbnail; }
};

TEST_F(GridTest, ImageRowPaintsAThumbnailOrAWhiteBox)
{
    auto* row = static_cast<ThumbnailRow*>(m_Grid->Append(new ThumbnailRow(wxS("Picture"), wxS("picture"))));
    EXPECT_EQ(S(row->GetValueAsString()), "");
    // wxSize(-1, -1) asks the grid for its default image size, whereas (0, 0) would mean no image
    // at all.
    EXPECT_EQ(row->OnMeasureImage(-1), wxSize(-1, -1));
    EXPECT_EQ(row->GetEditorClass(), wxPGEditor_TextCtrlAndButton);
    wxPGPaintData data{};
    wxImage empty = PaintCell(row, &data);
    EXPECT_EQ(empty.GetRed(20, 5), 255);
    EXPECT_EQ(empty.GetBlue(20, 5), 255);

    // Red on the left, blue on the right.
    wxImage picture(640, 480);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            x < 320 ? picture.SetRGB(x, y, 255, 0, 0) : picture.SetRGB(x, y, 0, 0, 255);
    wxVariant value;
    value << picture;
    m_Grid->SetPropertyValue(wxS("picture"), value);
    // The thumbnail is 64 x 64 even for a 4:3 picture, so the proportions are not kept.
    EXPECT_EQ(row->Thumbnail().GetWidth(), 64);
    EXPECT_EQ(row->Thumbnail().GetHeight(), 64);
    wxImage cell = PaintCell(row, &data);
    // The row reports how wide it painted, here the full 40 pixels of the cell.
    EXPECT_EQ(data.m_drawnWidth, 40);
    // The colours meet at x = 20, so 5 and 35 lie well inside each half. The loose limits allow
    // for blending when the image is scaled.
    EXPECT_GT(cell.GetRed(5, 5), 200);
    EXPECT_LT(cell.GetBlue(5, 5), 50);
    EXPECT_GT(cell.GetBlue(35, 5), 200);
    EXPECT_EQ(S(row->GetValueAsString()), "");
    // The extra rows are there only to appear in the screenshot, and nothing is asserted about
    // them.
    m_Grid->Append(new ZephraColourProperty(wxS("Color"), wxS("colour"), wxColour(255, 0, 0)));
    PArrayFloat64 dashes;
    dashes.Add(0.5);
    dashes.Add(2);
    m_Grid->Append(new PArrayFloat64Property(wxS("Dash Sizes"), wxS("dashes"), dashes));
    m_Grid->Append(new PGSizeProperty(wxS("Size"), wxS("size"), PGSize(30, 4)));
    SaveScreenshot(wxS("zephra_value_rows"));
    wxImage back;
    back << m_Grid->GetPropertyValue(wxS("picture"));
    // The grid's value keeps the full-size picture; only the painting uses the reduced one.
    EXPECT_EQ(back.GetWidth(), 640);

    // An invalid image clears the thumbnail: the object has no picture.
    wxVariant invalid;
    invalid << wxImage();
    m_Grid->SetPropertyValue(wxS("picture"), invalid);
    EXPECT_FALSE(row->Thumbnail().IsOk());
    // With the thumbnail gone, the cell goes back to the white box of a row without a picture.
    EXPECT_EQ(PaintCell(row, &data).GetRed(20, 5), 255);
}

TEST_F(GridTest, ColourRowShowsRgbWithoutSystemColours)
{
    struct Case {
        wxColour colour;
        const char* shown;
    } cases[] = {
        {wxColour(255, 0, 0), "(255,0,0)"},
        {wxColour(0, 0, 0), "(0,0,0)"},
        {wxColour(12, 34, 56), "(12,34,56)"},
        {wxColour(), "(255,255,255)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each row needs its own name because the values are looked up by name. The counter makes
        // "colour2" the third case, which is read again after the loop.
        wxString name = wxString::Format(wxS("colour%d"), n++);
        auto* row = static_cast<ZephraColourProperty*>(m_Grid->Append(new ZephraColourProperty(wxS("Color"), name, c.colour)));
        // The last case passes an invalid wxColour, which the row turns into white.
        EXPECT_EQ(S(row->GetValueAsString()), c.shown);
        wxVariant value = m_Grid->GetPropertyValue(name);
        EXPECT_EQ(S(value.GetType()), "wxColour");
        EXPECT_EQ(row->GetEditorClass(), wxPGEditor_TextCtrlAndButton);
        // "Custom" is the only choice, so no system colour names are offered. Its entry in the
        // colour table is opaque black whatever colour the row holds.
        EXPECT_EQ(row->GetChoices().GetCount(), 1u);
        EXPECT_EQ(S(row->GetChoices().GetLabel(0)), "Custom");
        EXPECT_EQ(row->GetColour(0), wxColour(0, 0, 0, 255));
    }
    wxColour read;
    read << m_Grid->GetPropertyValue(wxS("colour2"));
    EXPECT_EQ(read, wxColour(12, 34, 56));
    // The full-value form adds the alpha, which the displayed text leaves out: (255,0,0) becomes
    // (255,0,0,255).
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("colour0"))->GetValueAsString(wxPG_FULL_VALUE)), "(255,0,0,255)");
}

}  // namespace
