// The editor rows of lines, polygons, curves, paths, pictures and texts in a
// real grid: names and order, shown choices, reading back, the point-list
// and path rows' texts, and the shared face-name list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/any.h>
#include <wx/image.h>

#include "gridfixture.h"
#include "zephra/zephcurve.h"
#include "zephra/zephline.h"
#include "zephra/zephpath.h"
#include "zephra/zephpicture.h"
#include "zephra/zephpolygon.h"
#include "zephra/zephproperties/parrayproperty.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephproperties/wxarraypgpointproperty.h"
#include "zephra/zephproperties/zephpathstructarrayproperty.h"
#include "zephra/zephtext.h"

namespace {

using zephtest::GridTest;
using zephtest::Rows;
using zephtest::S;
using zephtest::Shown;

// The object's own rows: from its category to the pen's (or the end).
std::vector<std::string> OwnRows(wxPropertyGrid* grid)
{
    // The scan looks at the whole grid and keeps a slice of it, in grid order. Rows ahead of the
    // object's category, such as those under [Object], are left out.
    std::vector<std::string> all = Rows(grid), own;
    bool in = false;
    for (const std::string& row : all) {
        // The pen's header ends the slice and is not part of it. A picture has no such category,
        // so its rows run to the last row of the grid.
        if (row == "[Pen]")
            break;
        if (in)
            own.push_back(row);
        // This test comes after the push above because the flag is still false when the object's
        // header arrives. The header is therefore added once, here, and the rows after it are
        // added by the line above.
        if (row != "[Object]" && row.front() == '[')
            in = true, own.push_back(row);
    }
    return own;
}

TEST_F(GridTest, ObjectRowsInOrder)
{
    struct Case {
        // A factory, not an object, so that the table can hold different classes and build an
        // instance when its case runs.
        std::function<ZephObject*()> make;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {[] { return new ZephLine; },
         {"[Line]", "Line_StartPoint", "Line_EndPoint", "Line_Width", "Line_DashList", "Line_GapList"}},
        {[] { return new ZephPolygon; }, {"[Polygon]", "Polygon_Points"}},
        {[] { return new ZephCurve; },
         {"[Curve]", "Curve_StartPoint", "Curve_FirstControlPoint", "Curve_SecondControlPoint", "Curve_EndPoint"}},
        {[] { return new ZephPath; }, {"[Path]", "Path_Path"}},
        {[] { return new ZephPicture; },
         {"[Picture]", "Picture_CenterPoint", "Picture_Size", "Picture_Picture", "Picture_Opacity",
          "Picture_Filter"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ZephObject> object(c.make());
        // The grid is shared by the cases. Rows left from the previous object would come first,
        // and OwnRows would then start at the wrong category.
        m_Grid->Clear();
        object->FillPropertyGrid(m_Grid);
        EXPECT_EQ(OwnRows(m_Grid), c.rows) << c.rows[0];
        // The full list is needed again because OwnRows cuts off before the pen's header.
        std::vector<std::string> all = Rows(m_Grid);
        bool hasPen = std::find(all.begin(), all.end(), "[Pen]") != all.end();
        EXPECT_EQ(hasPen, object->GetTypeId() != ZEPH_TYPE_PICTURE) << c.rows[0];
    }
}

// Each object goes through the same cycle: fill the grid, change row values as an edit would, then
// call OnPropertyChanged to copy the rows back into the members. Setting a row's value alone does
// not reach the object in this test until that call.
TEST_F(GridTest, LineCurvePolygonAndPathReadBack)
{
    ZephLine line;
    line.FillPropertyGrid(m_Grid);
    EXPECT_EQ(Shown(m_Grid, "Line_Width"), "0.5");
    // A line's width is a list of numbers, so the row takes an array value even for one width. Two
    // entries show that the count is read back and not just the first number.
    PArrayFloat64 widths;
    widths.Add(1);
    widths.Add(3);
    m_Grid->SetPropertyValue(wxS("Line_Width"), WXVARIANT(widths));
    m_Grid->SetPropertyValue(wxS("Line_EndPoint"), WXVARIANT(PGPoint(5, 6)));
    line.OnPropertyChanged(m_Grid);
    EXPECT_EQ(line.m_Width.GetCount(), 2u);
    EXPECT_EQ(line.m_EndPoint, PGPoint(5, 6));
    EXPECT_TRUE(line.IsModified());

    m_Grid->Clear();
    ZephPolygon polygon;
    polygon.FillPropertyGrid(m_Grid);
    EXPECT_EQ(Shown(m_Grid, "Polygon_Points"), "[10, 10]  [15, 5]  [20, 10]  [18, 20]  [12, 20]");
    auto* points = dynamic_cast<wxArrayPGPointProperty*>(m_Grid->GetPropertyByName(wxS("Polygon_Points")));
    ASSERT_NE(points, nullptr);
    wxVariant typed;
    // Three numbers fill two points: 1 and 2 make (1, 2), and 3 is left as an x without a y. The
    // brackets and commas that the row shows are not needed when typing.
    ASSERT_TRUE(points->StringToValue(typed, wxS("1 2 3")));
    m_Grid->SetPropertyValue(points, typed);
    polygon.OnPropertyChanged(m_Grid);
    ASSERT_EQ(polygon.m_PolygonPoints.GetCount(), 2u);
    EXPECT_EQ(*polygon.m_PolygonPoints.GetItem(1), PGPoint(3, 0)) << "an odd count ends with y = 0";

    m_Grid->Clear();
    ZephPath path;
    path.FillPropertyGrid(m_Grid);
    // The default path has two closed figures, so this text covers the move, line, curve and close
    // items and how they are joined.
    EXPECT_EQ(Shown(m_Grid, "Path_Path"),
              "move_to(50, 30);  line_to(70, 70);  line_to(50, 70);  curve_to(35, 70, 35, 50, 50, 50);  "
              "close_path();  move_to(37.5, 30);  line_to(47.5, 40);  line_to(37.5, 50);  line_to(27.5, 40);  "
              "close_path();");
    auto* items = dynamic_cast<ZephPathStructArrayProperty*>(m_Grid->GetPropertyByName(wxS("Path_Path")));
    ASSERT_NE(items, nullptr);
    // Keywords are matched whatever their case, and the semicolon between two items may be
    // missing. The text gives two items, a move to (1, 2) and a line to (3, 4).
    ASSERT_TRUE(items->StringToValue(typed, wxS("MOVE_TO(1,2) Line_To(3,4)")));
    m_Grid->SetPropertyValue(items, typed);
    path.OnPropertyChanged(m_Grid);
    ASSERT_EQ(path.m_Path.GetCount(), 2u);
    EXPECT_EQ(path.m_Path.GetItem(1)->m_Type, ZEPH_PATH_LINE_TO);
    EXPECT_EQ(*path.m_Path.GetItem(1)->m_Points.GetItem(0), PGPoint(3, 4));
    EXPECT_EQ(path.GetBrush().m_Color, PGColor(0, 0, 255, 255)) << "the brush reads its rows too";
}

// Texts are parsed by the rows themselves through StringToValue. Its result tells whether there is
// a new value to store: refused text and text equal to the current value both give false.
TEST_F(GridTest, PathAndPointListTexts)
{
    ZephPathStructArrayProperty* row = new ZephPathStructArrayProperty(wxS("Path"), wxS("path"));
    m_Grid->Append(row);
    EXPECT_EQ(row->GetEditorClass(), wxPGEditor_TextCtrlAndButton);
    struct Case {
        const char* text;
        bool changed;
        const char* shown;
    };
    // The cases share one row and build on each other, so their order matters. After the refused
    // "line_to(1, x)" the row still shows the curve of the case before it, and the blank text
    // counts as no change because the row was just emptied. Missing numbers become 0, as with the
    // curve given 3 of its 6, and an arc's fourth number 2.5 comes back as 1.
    const Case cases[] = {
        {"close_path();", true, "close_path();"},
        {"arc_to(20, 10, 30, 1, 0, 60, 40);", true, "arc_to(20, 10, 30, 1, 0, 60, 40);"},
        {"arc_to(20, 10, 30, 2.5, 0, 60, 40);", true, "arc_to(20, 10, 30, 1, 0, 60, 40);"},
        {"curve_to(1, 2, 3)", true, "curve_to(1, 2, 3, 0, 0, 0);"},
        {"line_to(1, x)", false, "curve_to(1, 2, 3, 0, 0, 0);"},
        // A surplus number where a keyword belongs is skipped.
        {"line_to(1, 2, 3)", true, "line_to(1, 2);"},
        {"", true, ""},
        {"  ", false, ""},
    };
    for (const Case& c : cases) {
        wxVariant typed;
        bool changed = row->StringToValue(typed, wxString::FromUTF8(c.text));
        EXPECT_EQ(changed, c.changed) << c.text;
        // A refused text has no value to store, and the variant is new in each round, so setting
        // it would wipe out what the row holds.
        if (changed)
            m_Grid->SetPropertyValue(row, typed);
        EXPECT_EQ(S(row->GetValueAsString()), c.shown) << c.text;
    }
    wxVariant typed;
    // The row was left empty by the last case, so this text is a change. With the same arc already
    // in the row the call would return false.
    ASSERT_TRUE(row->StringToValue(typed, wxS("arc_to(20, 10, 30, 1, 0, 60, 40);")));
    // Here and below the parsed items are held by reference, so typed must stay as it is until the
    // last check on the points.
    const ZephPathStructArray& arc = ZephPathStructArrayRefFromVariant(typed);
    ASSERT_EQ(arc.GetCount(), 1u);
    const wxArrayPGPoint& p = arc.GetItem(0)->m_Points;
    ASSERT_EQ(p.GetCount(), 5u);
    EXPECT_EQ(*p.GetItem(0), PGPoint(20, 10));
    // Seven numbers are stored as five points. The first and last pairs are real points, while 30,
    // 1 and 0 each take the x of a point of their own with y left at 0.
    EXPECT_EQ(*p.GetItem(1), PGPoint(30, 0));
    EXPECT_EQ(*p.GetItem(2), PGPoint(1, 0));
    EXPECT_EQ(*p.GetItem(3), PGPoint(0, 0));
    EXPECT_EQ(*p.GetItem(4), PGPoint(60, 40));

    wxArrayPGPoint one;
    one.AppendCopy(PGPoint(1.5, 2));
    auto* points = new wxArrayPGPointProperty(wxS("Points"), wxS("points"), one);
    m_Grid->Append(points);
    EXPECT_EQ(S(points->GetValueAsString()), "[1.5, 2]");
    // Precision changes the shown text and not the stored value: 1.5 is shown as 2. The full-value
    // text ignores it and writes six decimals.
    m_Grid->SetPropertyAttribute(points, wxS("Precision"), 0L);
    EXPECT_EQ(S(points->GetValueAsString()), "[2, 2]");
    EXPECT_EQ(S(points->GetValueAsString(wxPG_FULL_VALUE)), "[1.500000, 2.000000]");
    // The row shows "[2, 2]" at this point, yet these texts count as unchanged, so the comparison
    // is with the stored 1.5 and not with the shown text.
    for (const char* same : {"[1.5, 2]", "1.5 2", "[1.5,2]"})
        EXPECT_FALSE(points->StringToValue(typed, wxString::FromUTF8(same))) << same;
    EXPECT_FALSE(points->StringToValue(typed, wxS("[1, x]")));

    // Values compare within 2 units in the last place and convert through
    // wxAny; rows can be made by class name.
    wxVariant a = WXVARIANT(one);
    // This is the next double after 1.5, one unit in the last place away, so the two values must
    // still compare equal.
    one.GetItem(0)->x = 1.5000000000000002;
    EXPECT_TRUE(a == WXVARIANT(one));
    wxAny any = wxArrayPGPointRefFromVariant(a);
    wxVariant back(any);
    EXPECT_EQ(S(back.GetType()), "wxArrayPGPoint");
    for (const wchar_t* name : {L"wxArrayPGPointProperty", L"ZephPathStructArrayProperty"}) {
        // The class is looked up by name in the wxWidgets class table. An unknown name gives null,
        // which the cast passes on, so the check fails instead of crashing.
        std::unique_ptr<wxObject> object(wxCreateDynamicObject(name));
        EXPECT_NE(dynamic_cast<wxPGProperty*>(object.get()), nullptr);
    }
}

TEST_F(GridTest, PictureRows)
{
    ZephPicture picture;
    // 7 lies outside the five choices. The row falls back to "Good", and reading back stores that
    // choice's code 1, so the 7 does not survive an edit.
    picture.m_Filter = 7;
    picture.FillPropertyGrid(m_Grid);
    EXPECT_EQ(Shown(m_Grid, "Picture_Filter"), "Good");
    wxPGProperty* filter = m_Grid->GetPropertyByName(wxS("Picture_Filter"));
    std::vector<std::string> labels;
    for (unsigned i = 0; i < filter->GetChoices().GetCount(); i++)
        labels.push_back(S(filter->GetChoices().GetLabel(i)));
    EXPECT_EQ(labels, (std::vector<std::string>{"Fast", "Good", "Best", "Nearest", "Bilinear"}));
    picture.OnPropertyChanged(m_Grid);
    EXPECT_EQ(picture.m_Filter, 1);

    wxImage image(4, 2);
    image.SetRGB(wxRect(0, 0, 4, 2), 10, 20, 30);
    wxVariant imageValue;
    imageValue << image;
    m_Grid->SetPropertyValue(wxS("Picture_Picture"), imageValue);
    // The choice is set by its label. "Best" is the third entry, which is why 2 is read back.
    m_Grid->SetPropertyValue(wxS("Picture_Filter"), wxS("Best"));
    m_Grid->SetPropertyValue(wxS("Picture_Opacity"), 300L);
    picture.OnPropertyChanged(m_Grid);
    EXPECT_EQ(picture.m_PictureImage.GetWidth(), 4);
    EXPECT_EQ(picture.m_PictureImage.GetPixel(0, 0), PGColor(10, 20, 30, 255));
    EXPECT_EQ(picture.m_Filter, 2);
    EXPECT_EQ(picture.m_Opacity, 300) << "no range check";
    SaveScreenshot(wxS("zephra_picture_rows"));
}

TEST_F(GridTest, TextRows)
{
    ZephText text;
    // Code 0 is shown with the label "Center", but that label is read back as 5. The code
    // therefore changes on the first edit although what is shown stays the same.
    text.m_HorzJustification = 0;
    text.m_VertJustification = 4;
    text.m_TextFont.SetFaceName(u"No Such Face Here");
    text.FillPropertyGrid(m_Grid);
    std::vector<std::string> rows = Rows(m_Grid);
    std::vector<std::string> want = {"[Text]", "Text_Position", "Text_HorzJustification", "Text_VertJustification",
                                     "Text_FormatString", "Text_RotationAngle", "Text_UseObdiiValue"};
    auto at = std::find(rows.begin(), rows.end(), "[Text]");
    // The range built below starts at this iterator, so the test has to stop here if the header is
    // missing.
    ASSERT_NE(at, rows.end());
    EXPECT_EQ(std::vector<std::string>(at, at + want.size()), want);
    auto font = std::find(rows.begin(), rows.end(), "[Font]");
    ASSERT_NE(font, rows.end());
    EXPECT_EQ(std::vector<std::string>(font, font + 7),
              (std::vector<std::string>{"[Font]", "Font_FaceName", "Font_Bold", "Font_Italic", "Font_Height",
                                        "Font_Width", "Font_LayoutMethod"}));
    EXPECT_EQ(Shown(m_Grid, "Text_HorzJustification"), "Center") << "code 0";
    EXPECT_EQ(Shown(m_Grid, "Text_VertJustification"), "Bottom");
    EXPECT_EQ(Shown(m_Grid, "Font_FaceName"), "No Such Face Here");
    EXPECT_EQ(Shown(m_Grid, "Font_LayoutMethod"), "Character Size");

    // The unknown face stays in the shared list for later texts; the four
    // built-in faces are always there.
    const wxArrayString& faces = ZephText::GetFaceNames();
    for (const wchar_t* face : {L"No Such Face Here", L"LCD", L"LCD (Alternate)", L"Bitstream Vera Sans",
                                L"Default Internal"})
        EXPECT_NE(faces.Index(face), wxNOT_FOUND) << S(face);
    EXPECT_EQ(faces.Last(), wxS("No Such Face Here")) << "appended after the sorted list";

    // The doubled backslashes put a backslash and a letter into the row, as a user would type
    // them. Reading back turns these pairs into a real line break and tab.
    m_Grid->SetPropertyValue(wxS("Text_FormatString"), wxS("Speed\\n%.0f\\tkm/h"));
    m_Grid->SetPropertyValue(wxS("Font_FaceName"), wxS("LCD"));
    m_Grid->SetPropertyValue(wxS("Font_LayoutMethod"), wxS("Rectangle Size"));
    m_Grid->SetPropertyValue(wxS("Font_Height"), 3.5);
    m_Grid->SetPropertyValue(wxS("Text_UseObdiiValue"), true);
    text.OnPropertyChanged(m_Grid);
    EXPECT_EQ(text.m_HorzJustification, 5u) << "code 0 is read back as 5";
    EXPECT_EQ(text.m_VertJustification, 4u);
    EXPECT_EQ(text.m_TextString, PString(u"Speed\n%.0f\tkm/h"));
    EXPECT_EQ(text.m_TextFont.GetFaceName(), PString(u"LCD"));
    EXPECT_EQ(text.m_TextFont.GetLayoutMethod(), 1);
    EXPECT_DOUBLE_EQ(text.m_TextFont.GetHeight(), 3.5);
    EXPECT_TRUE(text.m_UseObdiiValue);
    EXPECT_EQ(text.GetObdiiValue()->GetValueName(), PString(u"SAE.RPM")) << "the binding's rows read back";
    SaveScreenshot(wxS("zephra_text_rows"));

    // A later text offers the unknown face too.
    m_Grid->Clear();
    // This text keeps its own face, Arial. The other name can reach its choices only through the
    // list that the first text extended.
    ZephText other;
    other.FillPropertyGrid(m_Grid);
    wxPGProperty* faceRow = m_Grid->GetPropertyByName(wxS("Font_FaceName"));
    EXPECT_NE(faceRow->GetChoices().Index(wxS("No Such Face Here")), wxNOT_FOUND);
    EXPECT_EQ(Shown(m_Grid, "Font_FaceName"), "Arial");
}

}  // namespace
