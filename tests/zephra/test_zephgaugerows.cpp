// The editor rows of needles, tick marks and value bindings, filled into a
// real grid, edited there and read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardtesthelpers.h"
#include "foundation/wx/pstringwx.h"
#include "gridfixture.h"
#include "zephra/zephneedle.h"
#include "zephra/zephobdiivalue.h"
#include "zephra/zephproperties/parrayproperty.h"
#include "zephra/zephproperties/pgpointproperty.h"
#include "zephra/zephtickmarks.h"

namespace {

using zephtest::GridTest;
using zephtest::Rows;
using zephtest::S;

// This is the text the row displays, not the value it stores, so a choice row gives its label,
// such as Circular.
std::string Shown(wxPropertyGrid* grid, const char* name)
{
    return S(grid->GetPropertyValueAsString(wxString::FromUTF8(name)));
}

// The using-declarations make inherited members public so that the tests can set and read them
// directly. The struct adds no data and overrides nothing, so filling and reading back run the
// code of ZephTickMarks itself.
struct Ticks : ZephTickMarks {
    using ZephTickMarks::m_CircularCenterPoint;
    using ZephTickMarks::m_CircularDirection;
    using ZephTickMarks::m_SkipTickList;
    using ZephTickMarks::m_StraightDirection;
    using ZephTickMarks::m_StraightLength;
    using ZephTickMarks::m_TickCount;
    using ZephTickMarks::m_TickMarksType;
};

TEST_F(GridTest, NeedleRowsFillAndReadBack)
{
    ZephNeedle needle;
    needle.FillPropertyGrid(m_Grid);
    // The whole list is compared, so a row that is added, lost or moved fails here. Names in
    // brackets are the category headings, and the rows of the value binding follow the needle's
    // own.
    EXPECT_EQ(Rows(m_Grid),
              (std::vector<std::string>{
                  "[Object]", "Object_Visible", "Object_Id", "Object_Description", "[Needle]", "Needle_Type",
                  "Needle_RangeStart", "Needle_RangeEnd", "[Circular Needle]", "Needle_CircularCenterPoint",
                  "Needle_CircularSweep", "[Linear Needle]", "Needle_LinearType", "Needle_LinearStartPoint",
                  "Needle_LinearEndPoint", "Needle_LinearClipPoint", "[OBD-II Value]", "Obdii_Pid",
                  "Obdii_ValueType", "Obdii_UnitSystem", "Obdii_DisableDataSmoothing"}));
    EXPECT_EQ(Shown(m_Grid, "Needle_Type"), "Circular");
    EXPECT_EQ(Shown(m_Grid, "Needle_LinearType"), "Offset");
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Needle_LinearClipPoint"))->GetLabel()), "Clip Point");
    // The point row stores a PGPoint inside a variant, so it is unpacked and compared as a point
    // rather than as text.
    EXPECT_EQ(PGPointRefFromVariant(m_Grid->GetPropertyValue(wxS("Needle_CircularCenterPoint"))), PGPoint(50, 50));
    EXPECT_EQ(Shown(m_Grid, "Obdii_Pid"), "SAE.RPM");
    EXPECT_EQ(Shown(m_Grid, "Obdii_ValueType"), "Value (Number)");
    EXPECT_EQ(Shown(m_Grid, "Obdii_UnitSystem"), "Metric");
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Obdii_Pid"))->GetLabel()), "PID");
    const wxPGChoices& offered = m_Grid->GetPropertyByName(wxS("Obdii_Pid"))->GetChoices();
    // The count is an ASSERT because the labels up to index 12, the last of 13, are read next.
    ASSERT_EQ(offered.GetCount(), 13u);
    EXPECT_EQ(S(offered.GetLabel(0)), "ZEPHRA.TIME.HOUR12");
    EXPECT_EQ(S(offered.GetLabel(7)), "ZEPHRA.TIME.CLOCK24");
    EXPECT_EQ(S(offered.GetLabel(12)), "INTERNAL.IS_CONNECTED");
    SaveScreenshot(wxS("zephra_needle_rows"));

    // A choice row accepts the text of its label here, so the test needs no numeric codes for the
    // edits.
    m_Grid->SetPropertyValue(wxS("Needle_Type"), wxS("Linear"));
    m_Grid->SetPropertyValue(wxS("Needle_RangeStart"), 10.0);
    m_Grid->SetPropertyValue(wxS("Needle_LinearType"), wxS("Clip"));
    // The dotted name addresses the Y part of the point row. ChangePropertyValue runs the change
    // as if a user had made it, with validation, and reports whether it was accepted. X is left
    // alone, so the point read back below is the default 20 with the new 75.
    ASSERT_TRUE(m_Grid->ChangePropertyValue(wxS("Needle_LinearStartPoint.Y"), wxVariant(75.0)));
    m_Grid->SetPropertyValue(wxS("Obdii_Pid"), wxS("SAE.VSS"));
    m_Grid->SetPropertyValue(wxS("Obdii_ValueType"), wxS("User-Defined Value (Number)"));
    m_Grid->SetPropertyValue(wxS("Obdii_UnitSystem"), wxS("English"));
    m_Grid->SetPropertyValue(wxS("Obdii_DisableDataSmoothing"), true);
    // The flag is cleared first, so that finding it set afterwards proves that OnPropertyChanged
    // marks the needle.
    needle.SetModified(false);
    // One call reads back the whole set of edits made above.
    needle.OnPropertyChanged(m_Grid);
    EXPECT_TRUE(needle.IsModified());
    EXPECT_EQ(needle.GetNeedleType(), ZEPH_NEEDLE_LINEAR);
    EXPECT_EQ(needle.GetRangeStart(), 10);
    EXPECT_EQ(needle.GetLinearStartPoint(), PGPoint(20, 75));
    // The linear type is checked through its written form, where Clip is stored as 2.
    EXPECT_EQ(zephtest::WrittenText(needle, u"linear_type"), "2");
    ZephObdiiValue* binding = needle.GetObdiiValue();
    EXPECT_EQ(S(PStringToWx(binding->GetValueName())), "SAE.VSS");
    EXPECT_EQ(binding->GetValueType(), ZEPH_VALUE_USER_NUMBER);
    EXPECT_EQ(binding->GetUnitSystem(), ZEPH_UNITS_ENGLISH);
    EXPECT_TRUE(binding->GetDisableDataSmoothing());
}

TEST_F(GridTest, IndexedBindingRowsAndTheirFallbacks)
{
    ZephObdiiValue value;
    // The casts put in numbers that the rows have no label for, which drives the fallbacks checked
    // below.
    value.SetValueType(static_cast<ZephValueType>(9));
    value.SetUnitSystem(static_cast<ZephUnitSystem>(0));
    // The index is appended to the heading and to each row name, which keeps the rows of several
    // bindings apart in one grid.
    value.FillPropertyGrid(m_Grid, 2);
    EXPECT_EQ(Rows(m_Grid), (std::vector<std::string>{"[OBD-II Value 2]", "Obdii_Pid2", "Obdii_ValueType2",
                                                         "Obdii_UnitSystem2", "Obdii_DisableDataSmoothing2"}));
    EXPECT_EQ(Shown(m_Grid, "Obdii_ValueType2"), "Name (String)") << "a type without a label";
    EXPECT_EQ(Shown(m_Grid, "Obdii_UnitSystem2"), "Metric");
    EXPECT_EQ(m_Grid->GetPropertyByName(wxS("Obdii_ValueType2"))->GetChoices().GetCount(), 11u);

    m_Grid->SetPropertyValue(wxS("Obdii_ValueType2"), wxS("Unit/Format Setting (String)"));
    value.OnPropertyChanged(m_Grid, 2);
    EXPECT_EQ(value.GetValueType(), ZEPH_VALUE_UNIT_FORMAT_STRING);
    // The stored 0 was shown as Metric, and reading the rows back turns that fallback into the
    // real value, although the unit row itself was never edited.
    EXPECT_EQ(value.GetUnitSystem(), ZEPH_UNITS_METRIC);

    // Rows of another index are missing: an empty name, the first type, metric.
    value.SetDisableDataSmoothing(true);
    // The grid holds rows with the suffix 2 only, so this call finds none of its own. It does not
    // keep the old values: the smoothing flag, set to true just before, also falls back to false.
    value.OnPropertyChanged(m_Grid, 1);
    EXPECT_TRUE(value.GetValueName().IsEmpty());
    EXPECT_EQ(value.GetValueType(), ZEPH_VALUE_NAME_STRING);
    EXPECT_EQ(value.GetUnitSystem(), ZEPH_UNITS_METRIC);
    EXPECT_FALSE(value.GetDisableDataSmoothing());
}

TEST_F(GridTest, TickMarkRowsFillAndReadBack)
{
    Ticks ticks;
    ticks.m_SkipTickList.Add(0);
    ticks.m_SkipTickList.Add(20);
    // 7 is no known direction; it must still fill a row without failing.
    ticks.m_StraightDirection = 7;
    ticks.FillPropertyGrid(m_Grid);
    EXPECT_EQ(Rows(m_Grid),
              (std::vector<std::string>{
                  "[Object]", "Object_Visible", "Object_Id", "Object_Description", "[Tick Marks]", "TickMarks_Type",
                  "TickMarks_TickCount", "TickMarks_SkipTickList", "TickMarks_ShowTickLabels",
                  "TickMarks_LabelStartRange", "TickMarks_LabelEndRange", "TickMarks_LabelStartRotation",
                  "TickMarks_LabelEndRotation", "[Circular Ticks]", "TickMarks_Circular_Direction",
                  "TickMarks_Circular_CenterPoint", "TickMarks_Circular_HorizontalRadius",
                  "TickMarks_Circular_VerticalRadius", "TickMarks_Circular_Angle", "TickMarks_Circular_Sweep",
                  "TickMarks_Circular_Length", "TickMarks_Circular_LabelPosition", "[Straight Ticks]",
                  "TickMarks_Straight_Direction", "TickMarks_Straight_StartPoint", "TickMarks_Straight_EndPoint",
                  "TickMarks_Straight_Length", "TickMarks_Straight_LabelPosition"}));
    EXPECT_EQ(Shown(m_Grid, "TickMarks_Type"), "Circular");
    // The list is shown joined by commas without spaces, while the edit below also accepts a space
    // after the comma.
    EXPECT_EQ(Shown(m_Grid, "TickMarks_SkipTickList"), "0,20");
    EXPECT_EQ(Shown(m_Grid, "TickMarks_Circular_Direction"), "Inside");
    EXPECT_EQ(Shown(m_Grid, "TickMarks_Straight_Direction"), "First Side") << "any value but 2";
    SaveScreenshot(wxS("zephra_tickmarks_rows"));

    m_Grid->SetPropertyValue(wxS("TickMarks_Type"), wxS("Straight"));
    // The grid keeps whole numbers as long, hence the suffix.
    m_Grid->SetPropertyValue(wxS("TickMarks_TickCount"), 7L);
    // The text is parsed by the row itself, and the result is true when that gave a changed value.
    ASSERT_TRUE(m_Grid->GetPropertyByName(wxS("TickMarks_SkipTickList"))->SetValueFromString(wxS("1, 3")));
    m_Grid->SetPropertyValue(wxS("TickMarks_Circular_Direction"), wxS("Outside"));
    m_Grid->SetPropertyValue(wxS("TickMarks_Straight_Direction"), wxS("Second Side"));
    m_Grid->SetPropertyValue(wxS("TickMarks_Straight_Length"), 2.5);
    ticks.SetModified(false);
    ticks.OnPropertyChanged(m_Grid);
    EXPECT_TRUE(ticks.IsModified());
    EXPECT_EQ(ticks.m_TickMarksType, ZEPH_TICK_MARKS_STRAIGHT);
    EXPECT_EQ(ticks.m_TickCount, 7);
    // The size is asserted before the element at index 1 is read.
    ASSERT_EQ(ticks.m_SkipTickList.GetCount(), 2u);
    EXPECT_EQ(ticks.m_SkipTickList[1], 3u);
    EXPECT_EQ(ticks.m_CircularDirection, ZEPH_TICK_OUTSIDE);
    EXPECT_EQ(ticks.m_StraightDirection, ZEPH_TICK_SECOND_SIDE);
    EXPECT_EQ(ticks.m_StraightLength, 2.5);
    // This row was not edited, so reading it back must leave the default centre as it was.
    EXPECT_EQ(ticks.m_CircularCenterPoint, PGPoint(40, 40));

    // The directions read back through one table: a missing row reads as
    // Inside, whichever row it is.
    m_Grid->Clear();
    // The object still holds Second Side and Straight at this point, so the two checks below show
    // that missing rows overwrite old values instead of leaving them.
    ticks.OnPropertyChanged(m_Grid);
    EXPECT_EQ(ticks.m_StraightDirection, ZEPH_TICK_INSIDE);
    EXPECT_EQ(ticks.m_TickMarksType, ZEPH_TICK_MARKS_CIRCULAR);
}

}  // namespace
