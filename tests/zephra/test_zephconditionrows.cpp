// The editor rows of conditions, state trackers and state items, filled
// into a real grid and read back by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardtesthelpers.h"
#include "gridfixture.h"
#include "zephra/zephcondition.h"
#include "zephra/zephstatetracker.h"

namespace {

using zephtest::GridTest;
using zephtest::ReadAttributes;
using zephtest::Rows;
using zephtest::S;

// Converts wide text to a UTF-8 std::string, so that the expectations compare and print ordinary
// strings. The std::string copies the characters before the converter's temporary goes away at the
// end of the statement.
std::string Text(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

// Gives the text a row displays, which for a choice row is the label and not the stored number.
// The lookup result is dereferenced unchecked, so the name must belong to a row now in the grid.
std::string Shown(wxPropertyGrid* grid, const char* name)
{
    return S(grid->GetPropertyByName(wxString::FromUTF8(name))->GetValueAsString());
}

// Takes one condition through the whole cycle: elements to object, object to rows, edited rows
// back to object. The object is changed through the grid alone after the first read, so each
// getter below reports what the read-back stored.
TEST_F(GridTest, ConditionRowsShowAndReadBothGroupsAndBindings)
{
    ZephCondition condition;
    // The input mixes the cases on purpose: operator 3 is a valid code, logic operator 7 lies
    // outside its table, and just the second value has a binding. The macro stops the test if the
    // helper fails, as a fatal failure inside a helper does not end its caller.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&condition, "<p><visible>yes</visible><condition_operator1>3</condition_operator1>"
                                   "<condition_value1>3000</condition_value1><condition_logic_operator2>7"
                                   "</condition_logic_operator2><condition_operator2>0</condition_operator2>"
                                   "<condition_value2>x</condition_value2><condition_obdii_value2><pid>SAE.VSS</pid>"
                                   "<value_type>3</value_type></condition_obdii_value2></p>"));
    condition.FillPropertyGrid(m_Grid);
    // The comparison covers the order as well as the names. Both condition groups come first and
    // the two OBD-II groups follow, and the digit at the end of a name keeps the rows of the two
    // groups apart.
    EXPECT_EQ(Rows(m_Grid),
              (std::vector<std::string>{
                  "[Object]", "Object_Visible", "Object_Id", "Object_Description", "[Condition 1]",
                  "Condition_Operator1", "Condition_ConditionValue1", "Condition_CaseSensitive1", "[Condition 2]",
                  "Condition_LogicOperator2", "Condition_Operator2", "Condition_ConditionValue2",
                  "Condition_CaseSensitive2", "[OBD-II Value 1]", "Obdii_Pid1", "Obdii_ValueType1",
                  "Obdii_UnitSystem1", "Obdii_DisableDataSmoothing1", "[OBD-II Value 2]", "Obdii_Pid2",
                  "Obdii_ValueType2", "Obdii_UnitSystem2", "Obdii_DisableDataSmoothing2"}));
    // Labels leave out the digit that the names carry, so a row has to be looked up by name and
    // not by label.
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Condition_LogicOperator2"))->GetLabel()), "Logic Operator");
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("Condition_ConditionValue1"))->GetLabel()), "Condition Value");
    // Code 3 selects the fourth label, since the codes count from 0; code 0 gives "Equal" in the
    // second group below.
    EXPECT_EQ(Shown(m_Grid, "Condition_Operator1"), "Greater Than");
    EXPECT_EQ(Shown(m_Grid, "Condition_ConditionValue1"), "3000");
    // Codes outside the tables show the first label.
    EXPECT_EQ(Shown(m_Grid, "Condition_LogicOperator2"), "None");
    EXPECT_EQ(Shown(m_Grid, "Condition_Operator2"), "Equal");
    EXPECT_EQ(Shown(m_Grid, "Obdii_Pid2"), "SAE.VSS");
    wxPGProperty* choices = m_Grid->GetPropertyByName(wxS("Condition_Operator1"));
    // Fatal, because the next line asks for label 5, which exists only if there are six choices.
    ASSERT_EQ(choices->GetChoices().GetCount(), 6u);
    EXPECT_EQ(S(choices->GetChoices().GetLabel(5)), "Less Than Or Equal");
    SaveScreenshot(wxS("zephra_condition_rows"));

    // The second group is read whatever the logic operator.
    m_Grid->SetPropertyValueString(wxS("Condition_Operator1"), wxS("Less Than Or Equal"));
    m_Grid->SetPropertyValueString(wxS("Condition_ConditionValue1"), wxS("0.5"));
    m_Grid->SetPropertyValue(wxS("Condition_CaseSensitive1"), true);
    m_Grid->SetPropertyValueString(wxS("Condition_Operator2"), wxS("Not Equal"));
    m_Grid->SetPropertyValueString(wxS("Condition_ConditionValue2"), wxS("On"));
    m_Grid->SetPropertyValue(wxS("Condition_CaseSensitive2"), true);
    // Only the first binding is edited. The second must still read SAE.VSS afterwards, which shows
    // that the two groups are not mixed up on the way back.
    m_Grid->SetPropertyValueString(wxS("Obdii_Pid1"), wxS("SAE.ECT"));
    // The flag is cleared right before the read-back, so the expectation after it can be met only
    // by OnPropertyChanged itself.
    condition.SetModified(false);
    condition.OnPropertyChanged(m_Grid);
    EXPECT_TRUE(condition.IsModified());
    EXPECT_EQ(condition.GetOperator1(), ZEPH_CONDITION_LESS_OR_EQUAL);
    EXPECT_EQ(Text(condition.GetConditionValue1()), "0.5");
    EXPECT_TRUE(condition.IsCaseSensitive1());
    // This row was not edited. The file's 7 was shown as "None", and once the rows are read back
    // the getter reports ZEPH_LOGIC_NONE.
    EXPECT_EQ(condition.GetLogicOperator2(), ZEPH_LOGIC_NONE);
    EXPECT_EQ(condition.GetOperator2(), ZEPH_CONDITION_NOT_EQUAL);
    EXPECT_EQ(Text(condition.GetConditionValue2()), "On");
    EXPECT_TRUE(condition.IsCaseSensitive2());
    EXPECT_EQ(Text(condition.GetValue1().GetValueName()), "SAE.ECT");
    EXPECT_EQ(Text(condition.GetValue2().GetValueName()), "SAE.VSS");

    // A second read-back on the same grid, with one row changed. It also leaves the logic operator
    // at Or, so that the fall back to None below is a real change.
    m_Grid->SetPropertyValueString(wxS("Condition_LogicOperator2"), wxS("Or"));
    condition.OnPropertyChanged(m_Grid);
    EXPECT_EQ(condition.GetLogicOperator2(), ZEPH_LOGIC_OR);

    // Rows that are missing read as Equal and None.
    m_Grid->Clear();
    // Before this call the object holds Less Or Equal and Or. Both differ from the expected
    // results, so a read-back that skipped missing rows would fail here.
    condition.OnPropertyChanged(m_Grid);
    EXPECT_EQ(condition.GetOperator1(), ZEPH_CONDITION_EQUAL);
    EXPECT_EQ(condition.GetLogicOperator2(), ZEPH_LOGIC_NONE);
}

// Follows a state name through the tracker's rows and then through the item's. The two objects
// meet only in FindCurrentItem, which pairs the tracker's current state with an item's state id.
TEST_F(GridTest, StateRowsOfferTheButtonStatesAndTakeAnyText)
{
    ZephStateTracker tracker;
    auto* item = new ZephStateItem;
    tracker.AppendChild(item);
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&tracker, "<p><visible>yes</visible><default_state>Depressed</default_state></p>"));
    tracker.FillPropertyGrid(m_Grid);
    EXPECT_EQ(Rows(m_Grid), (std::vector<std::string>{"[Object]", "Object_Visible", "Object_Id", "Object_Description",
                                                      "[State Tracker]", "StateTracker_DefaultState",
                                                      "StateTracker_CurrentState"}));
    EXPECT_EQ(S(m_Grid->GetPropertyByName(wxS("StateTracker_CurrentState"))->GetLabel()), "Current State");
    EXPECT_EQ(Shown(m_Grid, "StateTracker_DefaultState"), "Depressed");
    // The elements gave only a default state, yet the current state shows the same text: after
    // reading, the tracker starts out in its default state.
    EXPECT_EQ(Shown(m_Grid, "StateTracker_CurrentState"), "Depressed");
    // This reference points into the row's property, so it must not be used after the grid is
    // cleared further down.
    const wxPGChoices& offered = m_Grid->GetPropertyByName(wxS("StateTracker_DefaultState"))->GetChoices();
    ASSERT_EQ(offered.GetCount(), 2u);
    EXPECT_EQ(S(offered.GetLabel(1)), "NotDepressed");

    // The current state is taken as typed, even one no item has.
    m_Grid->SetPropertyValueString(wxS("StateTracker_DefaultState"), wxS("NotDepressed"));
    m_Grid->SetPropertyValueString(wxS("StateTracker_CurrentState"), wxS("Half"));
    tracker.OnPropertyChanged(m_Grid);
    EXPECT_EQ(Text(tracker.GetDefaultState()), "NotDepressed");
    EXPECT_EQ(Text(tracker.GetCurrentState()), "Half");
    // The single item still has the id "MyState", so the state "Half" matches nothing and the
    // lookup yields null instead of some fallback item.
    EXPECT_EQ(tracker.FindCurrentItem(), nullptr);

    // The tracker's rows have to go first, since the row count and the indexes below are for the
    // item's rows alone.
    m_Grid->Clear();
    item->FillPropertyGrid(m_Grid);
    std::vector<std::string> rows = Rows(m_Grid);
    // Fatal, as the lines below index up to 13. Rows 0 to 3 are the object group, the container
    // group starts at 4, and the item's own heading and id close the list at 12 and 13.
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[4], "[Container]");
    EXPECT_EQ(rows[12], "[State Item]");
    EXPECT_EQ(rows[13], "StateItem_StateId");
    // Nothing was read into this item, so "MyState" is the id a new item starts with.
    EXPECT_EQ(Shown(m_Grid, "StateItem_StateId"), "MyState");
    m_Grid->SetPropertyValueString(wxS("StateItem_StateId"), wxS("Half"));
    m_Grid->SetPropertyValue(wxS("Container_ScaleX"), 2.0);
    item->OnPropertyChanged(m_Grid);
    EXPECT_EQ(Text(item->GetStateId()), "Half");
    // The tracker was not touched since the lookup that gave null. Renaming the item to "Half" is
    // enough, so the match is made against the item's present id at the time of the call.
    EXPECT_EQ(tracker.FindCurrentItem(), item);
    EXPECT_TRUE(item->IsVisible(false));
}

}  // namespace
