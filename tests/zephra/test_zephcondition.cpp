// Conditions: the truth table of comparisons and logic operators, the test
// value, which branch is drawn, hit and visible, the refresh of the second
// binding, copies and the file elements.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boardtesthelpers.h"
#include "foundation/filetesthelpers.h"
#include "pgraphics/canvas.h"
#include "valuetesthelpers.h"
#include "zephra/zephcondition.h"
#include "zephra/zephlibrary.h"

namespace {

using filetest::P;
using filetest::S;
using zephtest::AddShape;
using zephtest::CentreAfterRender;
using zephtest::LayerAt;
using zephtest::PixelIs;
using zephtest::ReadAttributes;
using zephtest::TestShape;
using zephtest::WrittenText;

// The condition's elements; the bindings are named by pid and value type.
std::string Elements(int op1, const char* value1, bool case1, int logic, int op2 = 1, const char* value2 = "0",
                     bool case2 = false, int type1 = 4, int type2 = 4)
{
    // The two bindings carry different pids, SAE.RPM for the first and SAE.VSS for the second, so
    // a test can tell from a name alone which of them was asked.
    auto binding = [](const char* name, const char* pid, int type) {
        return std::string("<") + name + "><pid>" + pid + "</pid><value_type>" + std::to_string(type) +
               "</value_type><unit_system>1</unit_system></" + name + ">";
    };
    // Writes the second group whatever the logic operator is, so that tests can check when it is
    // ignored. With the default types of 4 both sides compare as numbers; type 3 makes a side
    // compare as text.
    return "<p><visible>yes</visible><condition_operator1>" + std::to_string(op1) + "</condition_operator1>" +
           "<condition_value1>" + value1 + "</condition_value1><condition_case_sensitive1>" +
           (case1 ? "yes" : "no") + "</condition_case_sensitive1>" + binding("condition_obdii_value1", "SAE.RPM", type1) +
           "<condition_logic_operator2>" + std::to_string(logic) + "</condition_logic_operator2>" +
           "<condition_operator2>" + std::to_string(op2) + "</condition_operator2><condition_value2>" + value2 +
           "</condition_value2><condition_case_sensitive2>" + (case2 ? "yes" : "no") +
           "</condition_case_sensitive2>" + binding("condition_obdii_value2", "SAE.VSS", type2) + "</p>";
}

TEST(ZephConditionRules, ComparisonsAndLogicOperators)
{
    // These follow the numbers used in the elements: 1 to 6 in this order, so GT is 3 and LE is 6.
    // An operator outside that range, such as 0, 7 or 9, never holds.
    enum { EQ = 1, NE, GT, GE, LT, LE };
    // 1 to 3 in the elements. Other numbers, as 0 and 4 show, behave like NONE: the first
    // comparison decides alone.
    enum { NONE = 1, AND, OR };
    struct Case {
        const char* what;
        // An empty string means no elements are read, so the case tests a newly made condition,
        // which holds at 0.
        std::string elements;
        double number1;
        const char* text1;
        double number2;
        const char* text2;
        // For numbers the compared text counts up to where it stops being one: "0.5x" is 0.5 and
        // "abc" is 0, so -1 <= abc holds. Values within 2 ulps are equal, which makes 2 !=
        // 2.0000000000000004 false. Texts compare character by character: "B" <= "a" holds with
        // case, since B is 66 and a is 97, but not without it, where b comes after a. As texts,
        // "10" and "10.0" differ.
        bool holds;
    } cases[] = {
        // Numbers.
        {"default at 0", "", 0, "", 0, "", true},
        {"default within 2 ulps of 0", "", 5e-324, "", 0, "", true},
        {"default at 1", "", 1, "", 0, "", false},
        {"3500 > 3000", Elements(GT, "3000", false, NONE), 3500, "", 0, "", true},
        {"3000 > 3000", Elements(GT, "3000", false, NONE), 3000, "", 0, "", false},
        {"3000 >= 3000", Elements(GE, "3000", false, NONE), 3000, "", 0, "", true},
        {"3500 < 3000", Elements(LT, "3000", false, NONE), 3500, "", 0, "", false},
        {"-1 <= abc", Elements(LE, "abc", false, NONE), -1, "", 0, "", true},
        {"3500 > abc", Elements(GT, "abc", false, NONE), 3500, "", 0, "", true},
        {"0 == abc", Elements(EQ, "abc", false, NONE), 0, "", 0, "", true},
        {"0.5 == 0.5x", Elements(EQ, "0.5x", false, NONE), 0.5, "", 0, "", true},
        {"2 != 2.0000000000000004", Elements(NE, "2.0000000000000004", false, NONE), 2, "", 0, "", false},
        {"number operator 0", Elements(0, "0", false, NONE), 0, "", 0, "", false},
        {"number operator 7", Elements(7, "0", false, NONE), 0, "", 0, "", false},
        // Texts (value type 3).
        {"ON == on", Elements(EQ, "on", false, NONE, 1, "0", false, 3), 0, "ON", 0, "", true},
        {"ON == on, case", Elements(EQ, "on", true, NONE, 1, "0", false, 3), 0, "ON", 0, "", false},
        {"ON != on, case", Elements(NE, "on", true, NONE, 1, "0", false, 3), 0, "ON", 0, "", true},
        {"b > a", Elements(GT, "a", false, NONE, 1, "0", false, 3), 0, "b", 0, "", true},
        {"a > b", Elements(GT, "b", false, NONE, 1, "0", false, 3), 0, "a", 0, "", false},
        {"a < b", Elements(LT, "b", true, NONE, 1, "0", false, 3), 0, "a", 0, "", true},
        {"B <= a without case", Elements(LE, "a", false, NONE, 1, "0", false, 3), 0, "B", 0, "", false},
        {"B <= a with case", Elements(LE, "a", true, NONE, 1, "0", false, 3), 0, "B", 0, "", true},
        {"ab >= a", Elements(GE, "a", false, NONE, 1, "0", false, 3), 0, "ab", 0, "", true},
        {"text operator 9", Elements(9, "x", false, NONE, 1, "0", false, 3), 0, "x", 0, "", false},
        {"text 10 == 10.0 as text", Elements(EQ, "10.0", false, NONE, 1, "0", false, 3), 0, "10", 0, "", false},
        // Logic.
        {"and, second false", Elements(EQ, "1", false, AND, GT, "50"), 1, "", 20, "", false},
        {"and, both", Elements(EQ, "1", false, AND, GT, "50"), 1, "", 60, "", true},
        {"or, first false", Elements(EQ, "1", false, OR, GT, "50"), 0, "", 60, "", true},
        {"or, neither", Elements(EQ, "1", false, OR, GT, "50"), 0, "", 20, "", false},
        {"none ignores the second", Elements(EQ, "1", false, NONE, GT, "50"), 1, "", 20, "", true},
        {"logic 4 is the first alone", Elements(EQ, "1", false, 4, GT, "50"), 1, "", 20, "", true},
        {"logic 0 is the first alone", Elements(EQ, "1", false, 0, GT, "50"), 0, "", 60, "", false},
        {"and over a text second", Elements(EQ, "1", false, AND, EQ, "on", false, 4, 3), 1, "", 0, "On", true},
    };
    for (const Case& c : cases) {
        ZephCondition condition;
        if (!c.elements.empty()) {
            ASSERT_NO_FATAL_FAILURE(ReadAttributes(&condition, c.elements));
        }
        // Both bindings get a number and a text, and the value type from the elements picks the
        // one that is compared. The unused form is left at 0 or empty in the table.
        condition.SetValueNumber(c.number1);
        condition.SetValueText(P(c.text1));
        condition.GetValue2().SetNumber(c.number2, false);
        condition.GetValue2().SetText(P(c.text2));
        EXPECT_EQ(condition.Evaluate(), c.holds) << c.what;
    }
}

TEST(ZephConditionRules, TestValueOverridesTheLiveValues)
{
    ZephCondition condition;  // holds at the live value 0
    struct Case {
        double test;
        bool holds;
    } cases[] = {{50, true}, {49.9, false}, {0, false}, {100, true}, {-1, true}, {-1.0000000000000002, true}};
    // From 50 up a test value makes the condition true and below 50 false, whatever the live value
    // is. -1 means that no test value is set, so the live 0 decides and the default condition
    // holds. The last case is the next double below -1 and still counts as -1.
    for (const Case& c : cases) {
        condition.SetTestValue(nullptr, c.test);
        EXPECT_EQ(condition.Evaluate(), c.holds) << c.test;
    }
    condition.SetTestValue(nullptr, 75);
    // Clears the flag so that the next two calls show by themselves whether they change anything.
    condition.SetModified(false);
    condition.SetTestValue(nullptr, 75.00000000000001);  // within 2 ulps: unchanged
    EXPECT_FALSE(condition.IsModified());
    condition.SetTestValue(nullptr, 20);
    EXPECT_TRUE(condition.IsModified());
    // Copies start without a test value.
    std::unique_ptr<ZephObject> copy(condition.Clone());
    // The source stands at test value 20 and is false. The copy is back at -1, so it goes by the
    // live value 0 and is true.
    EXPECT_EQ(static_cast<ZephCondition*>(copy.get())->GetTestValue(), -1);
    EXPECT_TRUE(static_cast<ZephCondition*>(copy.get())->Evaluate());
}

// ---- branches ----


class ConditionBranches : public ::testing::Test {
protected:
    // The order of adding matters: the first child is the true branch, the second the false one,
    // and a third is never chosen. Each covers the whole area in its own colour, so the centre
    // pixel tells which was drawn. m_Inner sits inside the true branch to show that hiding reaches
    // deeper levels, and has the same green so that it does not alter the pixel.
    void SetUp() override
    {
        m_True = AddShape(&m_Condition, 0, 0, 100, 100, PGColor(0, 255, 0, 255));
        m_Inner = AddShape(m_True, 40, 40, 20, 20, PGColor(0, 255, 0, 255));
        m_False = AddShape(&m_Condition, 0, 0, 100, 100, PGColor(255, 0, 0, 255));
        m_Extra = AddShape(&m_Condition, 0, 0, 100, 100, PGColor(0, 0, 255, 255));
    }
    ZephCondition m_Condition;
    TestShape* m_True = nullptr;
    TestShape* m_Inner = nullptr;
    TestShape* m_False = nullptr;
    TestShape* m_Extra = nullptr;
};

TEST_F(ConditionBranches, OnlyTheChosenBranchIsDrawnVisibleAndHit)
{
    EXPECT_EQ(m_Condition.GetTypeId(), ZEPH_TYPE_CONDITION);
    EXPECT_EQ(S(m_Condition.GetTypeName()), "Condition");
    EXPECT_EQ(m_Condition.GetTrueChild(), m_True);
    EXPECT_EQ(m_Condition.GetFalseChild(), m_False);
    // Reports whatever type id it is given, which lets CanAddChild be asked about many types
    // without building the real objects.
    struct Typed : ZephObject {
        explicit Typed(int32_t type) : m_Type(type) {}
        int32_t GetTypeId() const override { return m_Type; }
        int32_t m_Type;
    };
    // The temporary object lives until the end of the full expression, so the raw pointer is valid
    // for the whole call.
    for (int32_t type : {1, 2, 306})
        EXPECT_FALSE(m_Condition.CanAddChild(std::make_unique<Typed>(type).get())) << type;
    for (int32_t type : {3, 102, 303, 304, 305})
        EXPECT_TRUE(m_Condition.CanAddChild(std::make_unique<Typed>(type).get())) << type;

    // The fixture reads no elements, so this is the default condition at the live value 0, which
    // holds.
    EXPECT_EQ(m_Condition.GetSelectedChild(), m_True);
    EXPECT_TRUE(PixelIs(CentreAfterRender(m_Condition), 0, 255, 0));
    // Drawing clears the flag, so the check after the next value change starts from a known state.
    EXPECT_FALSE(m_Condition.IsModified());
    EXPECT_TRUE(m_True->IsVisible(false));
    EXPECT_TRUE(m_Inner->IsVisible(false));
    // With false the answer takes the condition's choice into account. With true, on the next
    // line, the same object reports visible because its own setting was never changed.
    EXPECT_FALSE(m_False->IsVisible(false));
    EXPECT_TRUE(m_False->IsVisible(true));
    EXPECT_FALSE(m_Extra->IsVisible(false));

    // 7 is not equal to the default 0, so the choice moves to the second child. The flag must be
    // set with it, or the old branch could stay on screen.
    m_Condition.SetValueNumber(7);
    EXPECT_TRUE(m_Condition.IsModified());
    EXPECT_EQ(m_Condition.GetSelectedChild(), m_False);
    EXPECT_TRUE(PixelIs(CentreAfterRender(m_Condition), 255, 0, 0));
    // The whole unselected branch is hidden with it.
    EXPECT_FALSE(m_True->IsVisible(false));
    EXPECT_FALSE(m_Inner->IsVisible(false));
    EXPECT_TRUE(m_False->IsVisible(false));

    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    cairo_path_t* path = m_Condition.GetHitPath(&info);
    // A returned path belongs to the caller and is freed here; null means there is no outline to
    // hit.
    ASSERT_NE(path, nullptr);
    cairo_path_destroy(path);

    // A hidden chosen branch: nothing drawn, no outline, no stand-in.
    m_False->SetVisible(false);
    EXPECT_EQ(CentreAfterRender(m_Condition), 0u);
    EXPECT_EQ(m_Condition.GetHitPath(&info), nullptr);
}

TEST_F(ConditionBranches, FewerChildrenDrawNothingWhereABranchIsMissing)
{
    // The last child goes first. If m_False were deleted while m_Extra was still there, m_Extra
    // would move up to second place and become the false branch.
    delete m_Extra;
    delete m_False;
    m_Condition.SetValueNumber(7);  // false
    EXPECT_EQ(m_Condition.GetSelectedChild(), nullptr);
    // 0 is a fully transparent pixel: the true branch, still present, does not step in for the
    // missing false one.
    EXPECT_EQ(CentreAfterRender(m_Condition), 0u);
    m_Condition.SetValueNumber(0);
    EXPECT_TRUE(PixelIs(CentreAfterRender(m_Condition), 0, 255, 0));
    delete m_True;
    EXPECT_EQ(m_Condition.GetTrueChild(), nullptr);
    // The condition still holds at 0, but the branch for it is gone now, so nothing is drawn
    // either.
    EXPECT_EQ(CentreAfterRender(m_Condition), 0u);
    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    EXPECT_EQ(m_Condition.GetHitPath(&info), nullptr);
}

TEST(ZephConditionValues, TheSecondBindingIsReadOnlyWhileJoined)
{
    zephtest::RecordingBoard recording;
    // The board answers this number whichever name is asked, so both bindings would read 1.
    recording.number = 1;
    ZephCondition condition;
    // Logic operator 1 is None: the second binding has a pid, but must be neither asked for nor
    // listed.
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(&condition, Elements(1, "1", false, 1, 1, "1")));
    condition.RefreshValue(&recording.board);
    EXPECT_EQ(recording.calls[2], 1);
    EXPECT_EQ(recording.lastName, "SAE.RPM");
    // The first binding went from 0 to 1.
    EXPECT_TRUE(condition.IsModified());
    EXPECT_EQ(zephtest::Utf8(condition.GetValueNames()[0]), "SAE.RPM");
    EXPECT_EQ(condition.GetValueNames().GetCount(), 1u);
    condition.SetModified(false);
    condition.RefreshValue(&recording.board);  // the same value: unchanged
    EXPECT_FALSE(condition.IsModified());

    ASSERT_NO_FATAL_FAILURE(ReadAttributes(&condition, Elements(1, "1", false, 3, 1, "1")));
    condition.SetModified(false);
    condition.RefreshValue(&recording.board);
    // One call from each of the two refreshes before, and two from this one, in which both
    // bindings are asked. The last name shows that the second binding comes after the first.
    EXPECT_EQ(recording.calls[2], 4);
    EXPECT_EQ(recording.lastName, "SAE.VSS");
    EXPECT_TRUE(condition.IsModified());  // binding 2 went from 0 to 1
    PArrayString names = condition.GetValueNames();
    ASSERT_EQ(names.GetCount(), 2u);
    EXPECT_EQ(zephtest::Utf8(names[1]), "SAE.VSS");
    // Value operations act on binding 1.
    EXPECT_EQ(condition.GetObdiiValue(), &condition.GetValue1());
}

TEST(ZephConditionValues, AnUnselectedBranchIsNotPolled)
{
    Zephboard board;
    auto* condition = new ZephCondition;
    LayerAt(board, 0)->AppendChild(condition);
    // With this value type the condition adds no name of its own, so the names found below can
    // only come from its branches. Its pid is SAE.RPM as well, which would otherwise blur the
    // result.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(condition, Elements(1, "1", false, 1, 1, "0", false, 12)));  // user text: never polled
    // The first child is the true branch and binds nothing; the one added next is the false branch
    // and holds the bound object.
    condition->AppendChild(new ZephContainer);
    auto* falseBranch = new ZephContainer;
    condition->AppendChild(falseBranch);
    auto* bound = new ZephCondition;  // stands for any bound object
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(bound, Elements(1, "0", false, 1)));
    falseBranch->AppendChild(bound);

    // Test values switch the branch without a refresh: 100 is at least 50 and selects the first, 0
    // selects the second.
    condition->SetTestValue(nullptr, 100);  // the first branch, which binds nothing
    EXPECT_EQ(ZephGetValueNames(&board, true).GetCount(), 0u);
    condition->SetTestValue(nullptr, 0);
    PArrayString names = ZephGetValueNames(&board, true);
    ASSERT_EQ(names.GetCount(), 1u);
    // The same tree now gives one name, so the selection alone decides whether a bound object is
    // polled.
    EXPECT_EQ(zephtest::Utf8(names[0]), "SAE.RPM");
}

// ---- elements ----

TEST(ZephConditionFiles, TheSecondGroupIsWrittenAndReadOnlyWhenJoined)
{
    ZephCondition condition;
    // Every value differs from what a new condition would hold where the checks depend on it:
    // operator 3, logic 2 (And), second operator 5 with "20", and a text type for the second
    // binding.
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(&condition, Elements(3, "3000", true, 2, 5, "20", true, 4, 3)));
    std::unique_ptr<ZephObject> copy(condition.Clone());
    auto* copied = static_cast<ZephCondition*>(copy.get());
    // Runs the same checks on source and copy, so a field that Clone forgot would show as a
    // difference here.
    for (ZephCondition* c : {&condition, copied}) {
        EXPECT_EQ(WrittenText(*c, u"condition_operator1"), "3");
        EXPECT_EQ(WrittenText(*c, u"condition_value1"), "3000");
        EXPECT_EQ(WrittenText(*c, u"condition_case_sensitive1"), "yes");
        EXPECT_EQ(WrittenText(*c, u"condition_logic_operator2"), "2");
        EXPECT_EQ(WrittenText(*c, u"condition_operator2"), "5");
        EXPECT_EQ(WrittenText(*c, u"condition_value2"), "20");
        // Binding 2 is an element with children of its own, so it is checked through its getters
        // and not as one text.
        EXPECT_EQ(zephtest::Utf8(c->GetValue2().GetValueName()), "SAE.VSS");
        EXPECT_EQ(c->GetValue2().GetValueType(), ZEPH_VALUE_VALUE_STRING);
    }

    // Logic None: the file holds no second group, and reading one keeps the
    // second group the object had.
    const std::string none =
        "<p><visible>yes</visible><condition_operator1>1</condition_operator1><condition_value1>7"
        "</condition_value1><condition_logic_operator2>1</condition_logic_operator2><condition_operator2>6"
        "</condition_operator2><condition_value2>99</condition_value2></p>";
    // Reads into the object that still holds the second group from above. The 6 and 99 in this
    // text are skipped because logic is 1, so operator 5 and "20" remain.
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(&condition, none));
    EXPECT_EQ(condition.GetLogicOperator2(), ZEPH_LOGIC_NONE);
    EXPECT_EQ(condition.GetOperator2(), ZEPH_CONDITION_LESS);
    EXPECT_EQ(S(condition.GetConditionValue2()), "20");
    EXPECT_TRUE(condition.IsCaseSensitive2());
    EXPECT_EQ(zephtest::Utf8(condition.GetValue2().GetValueName()), "SAE.VSS");
    // WrittenText gives an empty text for an element that is not there. The object keeps the group
    // in memory, but a file saved in this state does not contain it.
    for (const PChar* name : {u"condition_operator2", u"condition_value2", u"condition_case_sensitive2",
                              u"condition_obdii_value2"})
        EXPECT_EQ(WrittenText(condition, name), "") << zephtest::Utf8(name);
    EXPECT_EQ(WrittenText(condition, u"condition_value1"), "7");
    // A missing binding element reads like an empty one.
    EXPECT_EQ(zephtest::Utf8(condition.GetValue1().GetValueName()), "");
}

TEST(ZephConditionFiles, ConditionsSurviveADashboardFile)
{
    Zephboard board;
    auto* condition = new ZephCondition;
    LayerAt(board, 1)->AppendChild(condition);
    // Both comparisons fail at the live value 0 (0 > 3000 and 0 >= 90), so the second branch is
    // the selected one when the board is saved.
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(condition, Elements(3, "3000", false, 3, 4, "90")));
    zephtest::SetObjectId(condition, "Warn");
    condition->AppendChild(new ZephContainer);
    condition->AppendChild(new ZephContainer);

    Zephboard loaded;
    ASSERT_EQ(zephtest::SaveAndReload(board, loaded), ZEPH_FILE_OK);
    // The id was set as "Warn" and is searched in lower case. The cast also checks that loading
    // made a real ZephCondition from the stored type.
    auto* read = dynamic_cast<ZephCondition*>(ZephFindObject(&loaded, u"warn"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetOperator1(), ZEPH_CONDITION_GREATER);
    EXPECT_EQ(read->GetLogicOperator2(), ZEPH_LOGIC_OR);
    EXPECT_EQ(read->GetOperator2(), ZEPH_CONDITION_GREATER_OR_EQUAL);
    EXPECT_EQ(S(read->GetConditionValue2()), "90");
    // Both branches come back, the unselected one too: the choice affects drawing and polling, not
    // what is saved.
    EXPECT_EQ(read->GetChildCount(), 2u);
}

}  // namespace
