// The point, size and rectangle rows (the rectangle row's fields, values
// and creation by name), picking a point from a point row's button in the
// open editor (mapped into the selected object's parent), and the editor's
// number texts.
#include <gtest/gtest.h>

#include <cmath>

#include <wx/any.h>

#include "propertytest.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/zephlayer.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephproperties/propertynumber.h"
#include "zephra/zephrectangle.h"

namespace {

using namespace zephtest;

// Checks the rows that edit points and rectangles in a property grid, and the text form of their
// numbers. The rectangle tests feed one row through its children, through typed text and through
// wxAny, and read the result back as one PGRect. The point tests work in an editor window: an
// object is selected, the coming pick is set up, the row's button is pressed, and the object or
// the row is read back. The pick has to be set up before the press that uses it. The last tests
// call the number formatter directly.
double Ulps(double value, int steps)
{
    for (int i = 0; i < steps; i++)
        value = std::nextafter(value, INFINITY);
    return value;
}

class PGRectProperty : public RowTest {};

TEST_F(PGRectProperty, FourFieldsAsChildren)
{
    // The toolkit finds the class by its name text, so this fails if the row class is not
    // registered under exactly that name. The caller owns the new object.
    std::unique_ptr<wxObject> made(wxCreateDynamicObject(wxS("PGRectProperty")));
    wxPGProperty* byName = dynamic_cast<wxPGProperty*>(made.get());
    ASSERT_NE(byName, nullptr);
    ASSERT_EQ(byName->GetChildCount(), 4u);
    const char* labels[] = {"X", "Y", "Width", "Height"};
    for (unsigned i = 0; i < 4; i++) {
        EXPECT_EQ(Utf8(byName->Item(i)->GetLabel()), labels[i]);
        EXPECT_EQ(Utf8(byName->Item(i)->GetBaseName()), labels[i]);
        EXPECT_EQ(byName->Item(i)->GetValue().GetDouble(), 0.0);
    }
    EXPECT_EQ(Utf8(byName->GetValue().GetType()), "PGRect");

    // The leading :: picks the row class, because the fixture of the same name hides it here. The
    // grid owns the row from now on.
    wxPGProperty* row = m_Grid->Append(new ::PGRectProperty(wxS("Bounds"), wxS("bounds"), PGRect(1, 2, 30, 4.5)));
    EXPECT_EQ(row->GetEditorClass(), wxPGEditor_TextCtrl);
    EXPECT_EQ(Utf8(row->GetValueAsString()), "1; 2; 30; 4.5");
    // A child is addressed as parent name, dot, child base name. Changing it must rebuild the
    // parent's rectangle and leave the other three fields alone.
    ASSERT_TRUE(m_Grid->ChangePropertyValue(wxS("bounds.Height"), wxVariant(12.5)));
    // A negative width is kept as it is, neither refused nor turned positive.
    ASSERT_TRUE(m_Grid->ChangePropertyValue(wxS("bounds.Width"), wxVariant(-3.0)));
    EXPECT_EQ(PGRectRefFromVariant(m_Grid->GetPropertyValue(wxS("bounds"))), PGRect(1, 2, -3, 12.5));
    // The children are numbered 0 to 3, so index 4 names none of them and the rectangle must come
    // back unchanged.
    wxVariant current = row->GetValue();
    wxVariant five(5.0);
    EXPECT_EQ(PGRectRefFromVariant(row->ChildChanged(current, 4, five)), PGRect(1, 2, -3, 12.5));
    // Typed into the parent row: split among the children.
    wxVariant typed;
    ASSERT_TRUE(row->StringToValue(typed, wxS("7; 8; 9; 10"), wxPG_REPORT_ERROR));
    m_Grid->ChangePropertyValue(row, typed);
    EXPECT_EQ(PGRectRefFromVariant(m_Grid->GetPropertyValue(wxS("bounds"))), PGRect(7, 8, 9, 10));
}

TEST_F(PGRectProperty, EqualWithinTwoUnitsInTheLastPlaceAndThroughAny)
{
    // One or two representable steps apart still count as equal, three do not.
    for (int steps : {1, 2, 3}) {
        EXPECT_EQ(WXVARIANT(PGRect(0.1, 7, 3, 4)) == WXVARIANT(PGRect(0.1, 7, 3, Ulps(4, steps))), steps <= 2)
            << steps;
        // Stepping from -2 towards infinity makes the magnitude smaller, so this covers a negative
        // field and the other side of the tolerance.
        EXPECT_EQ(PGRect(Ulps(-2, steps), 0, 0, 0) == PGRect(-2, 0, 0, 0), steps <= 2) << steps;
    }
    // The type name has to survive the way through wxAny, since the variant is recognised by it.
    // The last check goes the opposite way, from variant to wxAny.
    wxAny any = PGRect(1, 2, 3, 4);
    wxVariant fromAny(any);
    EXPECT_EQ(Utf8(fromAny.GetType()), "PGRect");
    EXPECT_EQ(PGRectRefFromVariant(fromAny), PGRect(1, 2, 3, 4));
    EXPECT_EQ(WXVARIANT(PGRect(5, 6, 7, 8)).GetAny().As<PGRect>(), PGRect(5, 6, 7, 8));
}

// ---- picking through the point row's button ----

class PGPointProperty : public PickTest {
protected:
    // A rectangle in the layer, selected: the property window shows its rows.
    ZephRectangle* AddSelectedRectangle(ZephObject* layer)
    {
        auto* rectangle = new ZephRectangle;
        Frame()->GetObjectTree()->AddObject(Frame()->GetObjectTree()->FindItem(layer), rectangle);
        SelectObject(rectangle);
        return rectangle;
    }
    // The layer's rows changed as the user changes them.
    void SetLayer(ZephObject* layer, std::initializer_list<std::pair<const char*, double>> rows)
    {
        // The layer must be selected first, because the rows looked up below are those of the
        // selected object. It stays selected afterwards.
        ASSERT_NO_FATAL_FAILURE(SelectObject(layer));
        for (const auto& r : rows)
            ASSERT_TRUE(Grid()->ChangePropertyValue(wxString::FromUTF8(r.first), wxVariant(r.second)));
    }
    // Off the middle, with different shares of width and height: a 640 x 480 view gives (220,
    // 245). Repeated calls give the same pixel while the view keeps its size.
    wxPoint Pixel() const { return wxPoint(View()->GetClientSize().x / 3 + 7, View()->GetClientSize().y / 2 + 5); }
    ZephboardView* View() const { return m_Frame->GetView(); }
};

TEST_F(PGPointProperty, PickIsTakenIntoTheSelectedObjectsParent)
{
    ZephObject* layer = Board()->GetFirstChild();
    const struct {
        const char* what;
        double scale, offsetX;
        bool mapped;
    } cases[] = {
        {"a layer scaled 2 and moved 10", 2, 10, true},
        {"a layer of scale 0 (no inverse)", 0, 10, false},
        {"a plain layer", 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(
            SetLayer(layer, {{"Container_ScaleX", c.scale}, {"Container_ScaleY", c.scale}, {"Container_OffsetX", c.offsetX}}));
        // Selecting the new rectangle comes after the layer's rows are set, since the button
        // pressed below belongs to the rectangle's row.
        ZephRectangle* rectangle = AddSelectedRectangle(layer);
        // Cleared after the setup, so that the flag checked at the end can come only from the
        // pick.
        Frame()->SetModified(false);
        PickAt(Pixel());
        ASSERT_NO_FATAL_FAILURE(PressRowButton(Grid(), Grid()->GetPropertyByName(wxS("Rectangle_CenterPoint"))));
        const PGPoint picked = PickedAt(Pixel());
        // The layer scales first and then moves, so the way back subtracts first: with scale 2 and
        // offset 10, a pick at (30, 50) becomes (10, 25). Scale 0 would divide by zero, and there
        // the point is expected as picked.
        const PGPoint expected = c.mapped ? PGPoint((picked.x - c.offsetX) / c.scale, picked.y / c.scale) : picked;
        EXPECT_NEAR(rectangle->GetCenterPoint().x, expected.x, 1e-12);
        EXPECT_NEAR(rectangle->GetCenterPoint().y, expected.y, 1e-12);
        EXPECT_TRUE(Frame()->IsModified()) << "the change reached the object through the property window";
    }
}

TEST_F(PGPointProperty, TheSamePointOrAnAbandonedPickChangesNothing)
{
    ZephRectangle* rectangle = AddSelectedRectangle(Board()->GetFirstChild());
    PickAt(Pixel());
    ASSERT_NO_FATAL_FAILURE(PressRowButton(Grid(), Grid()->GetPropertyByName(wxS("Rectangle_CenterPoint"))));
    const PGPoint first = rectangle->GetCenterPoint();

    // The first pick has already moved the rectangle, so from here on a set flag would mean a
    // second change.
    Frame()->SetModified(false);
    PickAt(Pixel());
    ASSERT_NO_FATAL_FAILURE(PressRowButton(Grid(), Grid()->GetPropertyByName(wxS("Rectangle_CenterPoint"))));
    EXPECT_FALSE(Frame()->IsModified()) << "the same point reports no change";

    AbandonPick();
    ASSERT_NO_FATAL_FAILURE(PressRowButton(Grid(), Grid()->GetPropertyByName(wxS("Rectangle_CenterPoint"))));
    EXPECT_FALSE(Frame()->IsModified());
    EXPECT_EQ(rectangle->GetCenterPoint(), first);

    // Only the button's click picks.
    wxPGProperty* row = Grid()->GetPropertyByName(wxS("Rectangle_CenterPoint"));
    // The event carries the button's own id but another event type, so the row has to look at the
    // type as well as the sender.
    wxCommandEvent text(wxEVT_TEXT, Grid()->GetEditorControlSecondary()->GetId());
    EXPECT_FALSE(row->OnEvent(Grid(), nullptr, text));
}

// With the dashboard itself selected there is no parent: the point is taken
// as picked.
TEST_F(PGPointProperty, RootSelectedTakesThePointAsPicked)
{
    ASSERT_NO_FATAL_FAILURE(SelectObject(Board()));
    // This row is tied to no object's field, so the result is read from the row itself. It starts
    // at (1, 1).
    wxPGProperty* row = Grid()->Append(new ::PGPointProperty(wxS("Point"), wxS("point"), PGPoint(1, 1)));
    PickAt(Pixel());
    ASSERT_NO_FATAL_FAILURE(PressRowButton(Grid(), row));
    EXPECT_EQ(PGPointRefFromVariant(row->GetValue()), PickedAt(Pixel()));
}

// ---- the editor's number texts ----

TEST(FormatPropertyNumber, TrimsAfterThePointOnly)
{
    // Precision -1 prints six decimals. Trimming 100.000000 stops at the point and gives 100, not
    // 1; 2.5 with no decimals rounds to the even 2; -0.0004 rounds to -0.000 and keeps its sign.
    const struct {
        double value;
        int precision;
        bool trim;
        const char* text;
    } cases[] = {
        {0.5, -1, true, "0.5"},     {100, -1, true, "100"},  {7, -1, false, "7.000000"}, {1.5, 3, true, "1.5"},
        {2.5, 0, true, "2"},        {0.0004, 3, true, "0"},  {-0.0004, 3, true, "-0"},  {1.23456, 3, true, "1.235"},
        {0.1234567, -1, true, "0.123457"}, {1e21, 2, true, "1000000000000000000000"},
    };
    for (const auto& c : cases) {
        wxString text;
        FormatPropertyNumber(text, c.value, c.precision, c.trim);
        EXPECT_EQ(Utf8(text), c.text) << c.value << " precision " << c.precision;
    }
}

// A text without a point (only "inf" and "nan" come so) is reported through
// the toolkit's assertion, and left as it is.
TEST(FormatPropertyNumber, APointlessTextAsserts)
{
    ASSERT_TRUE(StartToolkit());
    // Static, because the handler is a plain function pointer and its lambda can capture nothing.
    static wxString s_Condition;
    wxAssertHandler_t previous = wxSetAssertHandler(
        [](const wxString&, int, const wxString&, const wxString& condition, const wxString&) { s_Condition = condition; });
    wxString text;
    FormatPropertyNumber(text, INFINITY, -1, true);
    // Put back before the checks, so that later assertions reach the usual handler again.
    wxSetAssertHandler(previous);
    // The condition is compared as source text, so rewording the assertion in the formatter breaks
    // this test even if it still fires.
    EXPECT_EQ(Utf8(s_Condition), "target.Find(L'.') != (-1)");
    EXPECT_EQ(Utf8(text), "inf");
}

}  // namespace
