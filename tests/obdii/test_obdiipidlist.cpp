/*
 * Checks that a parameter list looks up, removes, tags, loads and saves its entries correctly. A
 * test fills its list through AddPids and compares the pointers it gets back with what the list
 * returns. The XML tests go in through Parse and, for saving, out through Print, while TestPid
 * notes which load, save or reset calls reached it. The tests never delete a parameter they added,
 * and they stop using a pointer once its entry is removed.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/ptinyxmlhelpers.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "pidtestkit.h"

using pidtest::TestPid;
using pidtest::Utf8;

namespace {

// New parameters of those ids, added to the list in order.
std::vector<TestPid*> AddPids(ObdiiPidList& list, std::initializer_list<const char16_t*> ids)
{
    std::vector<TestPid*> pids;
    for (const char16_t* id : ids) {
        // The caller gets the same pointers the list holds, in the same order, so pids[i] is also
        // entry i of a list that was empty before.
        pids.push_back(new TestPid(nullptr, id));
        list.Add(pids.back());
    }
    return pids;
}

TEST(ObdiiPidListTest, FindByIdIsExactWhileIndexOfIgnoresCase)
{
    ObdiiPidList list;
    std::vector<TestPid*> pids = AddPids(list, {u"SAE.RPM", u"SAE.VSS"});
    TestPid* rpm = pids[0];
    TestPid* speed = pids[1];
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0), rpm);
    EXPECT_EQ(list.GetAt(1), speed);

    struct Case {
        const char16_t* id;
        ObdiiPid* found;
        int32_t index;
    };
    // "sae.rpm" tells the two lookups apart: FindById misses it while IndexOf gives 0. Not found
    // is nullptr for one and -1 for the other, and an empty id counts as not found.
    const Case cases[] = {
        {u"SAE.RPM", rpm, 0}, {u"sae.rpm", nullptr, 0}, {u"SAE.VSS", speed, 1},
        {u"Sae.Vss", nullptr, 1}, {u"SAE.MAF", nullptr, -1}, {u"", nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.id));
        EXPECT_EQ(list.FindById(c.id), c.found);
        EXPECT_EQ(list.IndexOf(c.id), c.index);
    }
}

TEST(ObdiiPidListTest, DuplicateIdsAreKeptAndRemovalTakesOutTheRightEntry)
{
    ObdiiPidList list;
    std::vector<TestPid*> pids = AddPids(list, {u"SAE.RPM", u"SAE.RPM", u"SAE.VSS"});
    TestPid* first = pids[0];
    TestPid* second = pids[1];
    TestPid* other = pids[2];
    EXPECT_EQ(list.GetAt(1), second);
    // Among equal ids the one added first is found.
    EXPECT_EQ(list.FindById(u"SAE.RPM"), first);

    // Removing the second of two leaves the first findable (the table alone
    // would drop the first's entry and keep one to a deleted parameter).
    list.RemoveAt(1);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.FindById(u"SAE.RPM"), first);

    TestPid* third = AddPids(list, {u"SAE.RPM"})[0];
    // The list is now first, other, third. Taking out entry 0 leaves other at 0 and third at 1, so
    // the lookup by id must move on to third instead of losing the id.
    list.RemoveAt(0);
    EXPECT_EQ(list.FindById(u"SAE.RPM"), third);
    EXPECT_EQ(list.IndexOf(u"SAE.RPM"), 1);
    EXPECT_EQ(list.GetAt(0), other);

    // Both the entries and the id lookup have to be emptied, or FindById would still return a
    // removed parameter.
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.FindById(u"SAE.RPM"), nullptr);
    EXPECT_EQ(list.FindById(u"SAE.VSS"), nullptr);
}

TEST(ObdiiPidListTest, TagTextsLoseTheirBlanksAndReachOneOrEveryParameter)
{
    ObdiiPidList list;
    std::vector<TestPid*> pids = AddPids(list, {u"CALC.A", u"CALC.B"});
    TestPid* a = pids[0];
    TestPid* b = pids[1];
    a->SetDataValueInt(u"odo", 10, 1, u"Trip");
    b->SetDataValueFloat(u"odo", 20, 1, u"Speed,Fuel");
    b->SetDataValueInt(u"keep", 1, 1, u"Other");

    // "+5" adds to the stored number instead of replacing it: 10 becomes 15 and 20 becomes 25. One
    // matching tag is enough, as b's value is tagged Speed and Fuel but just Speed is named.
    list.SetStateValues(u" Trip ,\tSpeed\r\n", u"+5");
    double number = 0;
    ASSERT_EQ(a->GetDataValueFloat(u"odo", number), kObdiiStatusSuccess);
    EXPECT_EQ(number, 15);
    ASSERT_EQ(b->GetDataValueFloat(u"odo", number), kObdiiStatusSuccess);
    EXPECT_EQ(number, 25);
    uint32_t integer = 0;
    EXPECT_EQ(b->GetDataValueInt(u"keep", integer), kObdiiStatusSuccess);

    // With an id only that parameter loses its values; an unknown id
    // touches nothing; without one every parameter does.
    list.ClearStateValues(u"trip, fuel", u"CALC.A");
    EXPECT_FALSE(a->IsDataValueSet(u"odo"));
    EXPECT_TRUE(b->IsDataValueSet(u"odo"));
    list.ClearStateValues(u"fuel", u"CALC.MISSING");
    EXPECT_TRUE(b->IsDataValueSet(u"odo"));
    list.ClearStateValues(u" fuel ", u"");
    EXPECT_FALSE(b->IsDataValueSet(u"odo"));
    EXPECT_TRUE(b->IsDataValueSet(u"keep"));
    // An empty tag list matches no value; it does not mean all values.
    list.ClearStateValues(u"", u"");
    EXPECT_TRUE(b->IsDataValueSet(u"keep"));
}

// The caller deletes the returned document. A parse error fails the test but does not end it, so
// the document comes back even then.
TiXmlDocument* Parse(const char* text)
{
    TiXmlDocument* document = new TiXmlDocument();
    document->Parse(text);
    EXPECT_FALSE(document->Error()) << text;
    return document;
}

// Without indent and line breaks the whole tree becomes one string that can be compared directly.
std::string Print(TiXmlNode* node)
{
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    node->Accept(&printer);
    return printer.CStr();
}

TEST(ObdiiPidListTest, LoadingPidInfoServesEachParameterOnceAndResetsTheRest)
{
    ObdiiPidList list;
    std::vector<TestPid*> pids = AddPids(list, {u"A", u"B", u"C"});
    TestPid* a = pids[0];
    TestPid* b = pids[1];
    TestPid* c = pids[2];
    // Gives C something to lose, so that its reset can be seen in the ECU count too.
    c->AddValidEcu(0x7E8);

    // The first child with an id wins, so A loads 2 and never sees 9. The element name does not
    // matter, which lets B load from "other". The id "c" does not match C because letter case
    // counts here, so C is reset.
    TiXmlDocument* document = Parse(
        "<pid_info><pid id=\"A\" ecus=\"2\"/><!-- note --><other id=\"B\" ecus=\"1\"/>"
        "<pid id=\"A\" ecus=\"9\"/><pid id=\"GONE\" ecus=\"4\"/><pid ecus=\"5\"/><pid id=\"c\" ecus=\"6\"/></pid_info>");
    EXPECT_EQ(list.LoadPidInfo(document->RootElement()), kObdiiStatusSuccess);
    EXPECT_EQ(a->pidInfoCalls, std::vector<std::string>{"load 2"});
    EXPECT_EQ(b->pidInfoCalls, std::vector<std::string>{"load 1"});
    EXPECT_EQ(c->pidInfoCalls, std::vector<std::string>{"reset"});
    EXPECT_EQ(c->GetValidEcuCount(), 0u);
    delete document;
}

TEST(ObdiiPidListTest, SavingPidInfoKeepsParametersNotLoadedAndDropsThoseWithout)
{
    ObdiiPidList list;
    std::vector<TestPid*> pids = AddPids(list, {u"A", u"B", u"C", u"D"});
    TestPid* withInfo = pids[0];
    TestPid* unsupported = pids[1];
    TestPid* added = pids[2];
    TestPid* nothing = pids[3];
    // The saved number is the count of valid ECUs: A has two and is written as 2, C has one and is
    // written as 1.
    withInfo->hasPidInfo = true;
    withInfo->AddValidEcu(0x7E8);
    withInfo->AddValidEcu(0x7E9);
    added->hasPidInfo = true;
    added->AddValidEcu(0x10);

    TiXmlDocument* document = Parse(
        "<pid_info><pid id=\"GONE\" ecus=\"4\"/><pid id=\"B\" ecus=\"1\"/><ecu_set id=\"A\" ecus=\"0\"/>"
        "<pid id=\"B\" ecus=\"3\"/></pid_info>");
    EXPECT_EQ(list.SavePidInfo(document->RootElement()), kObdiiStatusSuccess);
    // A's child is updated whatever its name; B's first child goes, its
    // second is of an id already served and stays like the unknown one; C
    // gets a new child; D has nothing to save.
    EXPECT_EQ(Print(document->RootElement()),
              "<pid_info><pid id=\"GONE\" ecus=\"4\" /><ecu_set id=\"A\" ecus=\"2\" /><pid id=\"B\" ecus=\"3\" />"
              "<pid id=\"C\" ecus=\"1\" /></pid_info>");
    EXPECT_EQ(withInfo->pidInfoCalls, std::vector<std::string>{"save"});
    EXPECT_EQ(added->pidInfoCalls, std::vector<std::string>{"save"});
    // B loses its child without being asked to save, since it has no info to offer.
    EXPECT_TRUE(unsupported->pidInfoCalls.empty());
    EXPECT_TRUE(nothing->pidInfoCalls.empty());
    delete document;
}

}  // namespace
