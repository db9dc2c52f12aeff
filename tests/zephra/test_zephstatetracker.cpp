// State trackers and their items: which item a state shows, stepping, the
// needle tester's spread, hidden items, odd trees and the file elements.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "boardtesthelpers.h"
#include "foundation/filetesthelpers.h"
#include "pgraphics/canvas.h"
#include "zephra/zephstatetracker.h"

namespace {

using filetest::P;
using filetest::S;
using zephtest::AddShape;
using zephtest::CentreAfterRender;
using zephtest::PixelIs;
using zephtest::ReadAttributes;
using zephtest::WrittenText;

// The item is handed over by AppendChild and not deleted here. The returned pointer is for checks
// while the tracker lives, mostly to compare with what FindCurrentItem answers.
ZephStateItem* AddItem(ZephObject* tracker, const char* id, const PGColor& color)
{
    ZephStateItem* item = new ZephStateItem;
    item->SetStateId(P(id));
    // Each look fills the whole 100 x 100 area in its own colour.
    AddShape(item, 0, 0, 100, 100, color);
    tracker->AppendChild(item);
    return item;
}


// A tracker with a red item at index 0 and a blue one at index 1, and no state set yet. The order
// matters: the copy test fetches child 1 and expects "NotDepressed". The two colours let one
// centre pixel tell which item was drawn.
class StateTracker : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Pressed = AddItem(&m_Tracker, "Depressed", PGColor(255, 0, 0, 255));
        m_Released = AddItem(&m_Tracker, "NotDepressed", PGColor(0, 0, 255, 255));
    }
    ZephStateTracker m_Tracker;
    ZephStateItem* m_Pressed = nullptr;
    ZephStateItem* m_Released = nullptr;
};

// The steps build on each other. A render clears the modified flag, so each CentreAfterRender also
// resets it for the next IsModified check. Moving or dropping a render would change what the later
// checks see.
TEST_F(StateTracker, ShowsOnlyTheItemOfTheCurrentState)
{
    EXPECT_EQ(m_Tracker.GetTypeId(), ZEPH_TYPE_STATE_TRACKER);
    EXPECT_EQ(S(m_Tracker.GetTypeName()), "State Tracker");
    EXPECT_EQ(S(m_Pressed->GetTypeName()), "State Item");
    EXPECT_EQ(S(ZephStateItem().GetStateId()), "MyState");

    // A new tracker has no state: nothing is shown.
    EXPECT_EQ(S(m_Tracker.GetCurrentState()), "");
    // With no state both lookups come back empty: no item is found and the centre pixel stays
    // fully transparent, 0. The item's IsVisible(false) takes the tracker's state into account,
    // while IsVisible(true) answers yes regardless of it.
    EXPECT_EQ(m_Tracker.FindCurrentItem(), nullptr);
    EXPECT_EQ(CentreAfterRender(m_Tracker), 0u);
    EXPECT_FALSE(m_Pressed->IsVisible(false));
    EXPECT_TRUE(m_Pressed->IsVisible(true));

    EXPECT_EQ(m_Tracker.SetCurrentState(u"NotDepressed"), 1);
    EXPECT_EQ(m_Tracker.FindCurrentItem(), m_Released);
    EXPECT_TRUE(PixelIs(CentreAfterRender(m_Tracker), 0, 0, 255));
    EXPECT_FALSE(m_Tracker.IsModified());
    EXPECT_TRUE(m_Released->IsVisible(false));
    EXPECT_FALSE(m_Pressed->IsVisible(false));

    // A state no item has is refused, the shown state kept, and the attempt
    // still marks the tracker.
    EXPECT_EQ(m_Tracker.SetCurrentState(u"Half"), 0);
    EXPECT_EQ(S(m_Tracker.GetCurrentState()), "NotDepressed");
    EXPECT_TRUE(m_Tracker.IsModified());
    EXPECT_TRUE(PixelIs(CentreAfterRender(m_Tracker), 0, 0, 255));

    // Setting the shown state again changes nothing.
    EXPECT_EQ(m_Tracker.SetCurrentState(u"NotDepressed"), 1);
    EXPECT_FALSE(m_Tracker.IsModified());

    // Found in another spelling: the item's own spelling is stored, so what
    // the answer 1 promises is shown.
    EXPECT_EQ(m_Tracker.SetCurrentState(u"depressed"), 1);
    EXPECT_EQ(S(m_Tracker.GetCurrentState()), "Depressed");
    EXPECT_TRUE(m_Tracker.IsModified());
    EXPECT_TRUE(PixelIs(CentreAfterRender(m_Tracker), 255, 0, 0));
}

// Two comparisons are at work. FindCurrentItem ignores case and finds the item for "notdepressed",
// but the item's own IsVisible(false) wants the exact id "NotDepressed". A found item is therefore
// no proof that anything is drawn or can be hit.
TEST_F(StateTracker, AStateSetInAnotherSpellingByTheEditorShowsNothing)
{
    // The editor's row stores the text unchecked; items compare exactly.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&m_Tracker, "<p><visible>yes</visible><default_state>notdepressed</default_state></p>"));
    EXPECT_EQ(m_Tracker.FindCurrentItem(), m_Released);
    EXPECT_FALSE(m_Released->IsVisible(false));
    EXPECT_EQ(CentreAfterRender(m_Tracker), 0u);
    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    EXPECT_EQ(m_Tracker.GetHitPath(&info), nullptr);
    // Setting it through the tracker mends the spelling.
    EXPECT_EQ(m_Tracker.SetCurrentState(u"notdepressed"), 1);
    EXPECT_EQ(S(m_Tracker.GetCurrentState()), "NotDepressed");
    EXPECT_TRUE(PixelIs(CentreAfterRender(m_Tracker), 0, 0, 255));
}

TEST(StateTrackerSteps, NextStateWalksTheItemsInOrder)
{
    // Each row gives the item ids, the state to start from, what NextState returns, the state
    // afterwards and the index of the item then found. From "C", index 2, the step wraps to 0. An
    // unknown or empty state starts at the first item. "b" matches "B" at index 1, so the step
    // lands on "C".
    struct Case {
        std::vector<const char*> items;
        const char* from;
        int32_t result;
        const char* to;
        // Compared by pointer, because equal ids cannot be told apart by the state text. In X, Y,
        // X the step from Y reaches index 2, but the stored "X" is then found at index 0.
        int shownIndex;  // -1: nothing
    } cases[] = {
        {{"A", "B", "C"}, "A", 1, "B", 1},
        {{"A", "B", "C"}, "C", 1, "A", 0},
        {{"A", "B", "C"}, "Gone", 1, "A", 0},
        {{"A", "B", "C"}, "", 1, "A", 0},
        {{"A", "B", "C"}, "b", 1, "C", 2},
        // The step goes to the item after the first match, which has the
        // same id: the first one stays shown.
        {{"X", "X", "Y"}, "X", 1, "X", 0},
        {{"X", "Y", "X"}, "Y", 1, "X", 0},
        {{}, "A", 0, "A", -1},
    };
    for (const Case& c : cases) {
        ZephStateTracker tracker;
        std::vector<ZephStateItem*> items;
        for (const char* id : c.items)
            items.push_back(AddItem(&tracker, id, PGColor(0, 255, 0, 255)));
        // The start state goes in through the file elements, which take it unchecked;
        // SetCurrentState would refuse "Gone". The macro is needed because a fatal failure inside
        // a helper ends just that helper, and the test would run on with a half-read tracker.
        ASSERT_NO_FATAL_FAILURE(
            ReadAttributes(&tracker, std::string("<p><visible>yes</visible><default_state>") + c.from +
                                         "</default_state></p>"));
        SCOPED_TRACE(c.from);
        EXPECT_EQ(tracker.NextState(), c.result);
        EXPECT_EQ(S(tracker.GetCurrentState()), c.to);
        EXPECT_EQ(tracker.FindCurrentItem(), c.shownIndex < 0 ? nullptr : items[c.shownIndex]);
    }
}

TEST(StateTrackerSteps, TestValuesSpreadOverTheItems)
{
    ZephStateTracker tracker;
    for (const char* id : {"One", "Two", "Three"})
        AddItem(&tracker, id, PGColor(0, 255, 0, 255));
    // The expected values fit a share of 100.1 / 3 = 33.3667 for each of the three items, cut to a
    // whole index: 33.36 gives 0, 33.37 gives 1, and 100 gives 2.997, so still 2. With 100 / 3 the
    // full value would already fall past the last item. -0.01 is cut to 0, but -40 gives -1 and
    // names no item.
    struct Case {
        double value;
        const char* state;
    } cases[] = {
        {0, "One"},     {33.36, "One"},     {33.37, "Two"},    {66.73, "Two"},      {66.74, "Three"},
        {100, "Three"}, {100.1, "Three"},  // index 3 names no item: unchanged
        {-40, "Three"}, {1e300, "Three"},  {std::nan(""), "Three"}, {-0.01, "One"},
    };
    // One tracker runs through all rows, so their order counts: after 100 has set "Three", the
    // rows 100.1, -40, 1e300 and NaN expect it to be left alone. The last row moves back to "One",
    // which shows the tracker still reacts.
    for (const Case& c : cases) {
        tracker.SetTestValue(nullptr, c.value);
        EXPECT_EQ(S(tracker.GetCurrentState()), c.state) << c.value;
    }
    // With no items there is no share to work out and no id to store, so the empty state stays.
    ZephStateTracker empty;
    empty.SetTestValue(nullptr, 50);
    EXPECT_EQ(S(empty.GetCurrentState()), "");
}

// The state still names the item, but the item's own visible switch is off. Rendering then draws
// nothing and GetHitPath gives null; no other item steps in.
TEST_F(StateTracker, AHiddenCurrentItemHidesTheWholeTracker)
{
    ASSERT_EQ(m_Tracker.SetCurrentState(u"Depressed"), 1);
    m_Pressed->SetVisible(false);
    EXPECT_EQ(CentreAfterRender(m_Tracker), 0u);
    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    EXPECT_EQ(m_Tracker.GetHitPath(&info), nullptr);
    m_Pressed->SetVisible(true);
    // A path that is returned belongs to the caller and has to be freed with cairo_path_destroy.
    // The null check is fatal because the next line reads through the pointer.
    cairo_path_t* path = m_Tracker.GetHitPath(&info);
    ASSERT_NE(path, nullptr);
    EXPECT_GT(path->num_data, 0);
    cairo_path_destroy(path);
}

TEST(StateTrackerTrees, OddChildrenNeitherMatchNorFail)
{
    // Only a hand-edited file puts these here: a container under a tracker,
    // an item under a container.
    ZephStateTracker tracker;
    tracker.AppendChild(new ZephContainer);
    ZephStateItem* item = AddItem(&tracker, "On", PGColor(0, 255, 0, 255));
    // The tracker has two children but one state id: the plain container is passed over. It must
    // not match the empty state either, which is why the next call expects 0.
    EXPECT_EQ(tracker.GetStateIds().GetCount(), 1u);
    EXPECT_EQ(tracker.SetCurrentState(u""), 0);
    EXPECT_EQ(tracker.NextState(), 1);
    EXPECT_EQ(tracker.FindCurrentItem(), item);
    tracker.SetTestValue(nullptr, 99);
    EXPECT_EQ(S(tracker.GetCurrentState()), "On");

    ZephContainer container;
    // This item has no tracker above it whose state it could be compared with, so its visibility
    // simply follows the container: shown at first, hidden once the container is hidden.
    ZephStateItem* stray = AddItem(&container, "Anything", PGColor(0, 255, 0, 255));
    EXPECT_TRUE(stray->IsVisible(false));
    container.SetVisible(false);
    EXPECT_FALSE(stray->IsVisible(false));

    // CanAddChild is a question and changes nothing, so it can be asked about objects that already
    // have a parent or live on the stack. AppendChild does not apply the same rule: the stray item
    // went into a container that answers no here.
    EXPECT_TRUE(tracker.CanAddChild(item));
    EXPECT_FALSE(tracker.CanAddChild(&container));
    EXPECT_FALSE(item->CanAddChild(stray));
    EXPECT_TRUE(item->CanAddChild(&tracker));
    EXPECT_FALSE(container.CanAddChild(item));
}

TEST_F(StateTracker, CopiesAndElements)
{
    // Reading the element sets both the current and the default state. SetCurrentState below moves
    // the current one alone, so from then on the two differ and can be told apart in the written
    // text and in the copy.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&m_Tracker, "<p><visible>yes</visible><default_state>Depressed</default_state></p>"));
    EXPECT_EQ(S(m_Tracker.GetCurrentState()), "Depressed");
    EXPECT_EQ(S(m_Tracker.GetDefaultState()), "Depressed");
    ASSERT_EQ(m_Tracker.SetCurrentState(u"NotDepressed"), 1);
    // The current state is never written.
    EXPECT_EQ(WrittenText(m_Tracker, u"default_state"), "Depressed");

    // Clone hands over a new object that the caller must delete. The copy keeps the moved current
    // state as well as the default, and its FindCurrentItem must answer with its own child, not
    // with the original's item.
    std::unique_ptr<ZephObject> copy(m_Tracker.Clone());
    auto* tracker = dynamic_cast<ZephStateTracker*>(copy.get());
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(S(tracker->GetCurrentState()), "NotDepressed");
    EXPECT_EQ(S(tracker->GetDefaultState()), "Depressed");
    ASSERT_EQ(tracker->GetChildCount(), 2u);
    auto* item = dynamic_cast<ZephStateItem*>(tracker->GetChildAt(1));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(S(item->GetStateId()), "NotDepressed");
    EXPECT_EQ(tracker->FindCurrentItem(), item);

    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(item, "<p><visible>yes</visible><scale_x>2</scale_x><state_id>Lit</state_id></p>"));
    EXPECT_EQ(S(item->GetStateId()), "Lit");
    EXPECT_EQ(WrittenText(*item, u"state_id"), "Lit");
    EXPECT_EQ(WrittenText(*item, u"scale_x"), "2.000000");

    // A file without the element empties both states.
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(tracker, "<p><visible>yes</visible></p>"));
    EXPECT_EQ(S(tracker->GetCurrentState()), "");
    EXPECT_EQ(S(tracker->GetDefaultState()), "");
}

TEST(StateTrackerFiles, TrackersAndItemsSurviveADashboardFile)
{
    Zephboard board;
    auto* tracker = new ZephStateTracker;
    zephtest::SetObjectId(tracker, "Button");
    // The layer is given the tracker, as the tracker is given its items below; nothing here
    // deletes them.
    zephtest::LayerAt(board, 1)->AppendChild(tracker);
    // Only classes the factory makes can be read back.
    for (const char* id : {"Depressed", "NotDepressed"}) {
        ZephStateItem* item = new ZephStateItem;
        item->SetStateId(P(id));
        // The angle marks the items: 0 for the first, 90 for the second. After loading, 90 shows
        // that the item's own attributes came back with it and not just its id.
        item->SetRotationAngle(std::string(id) == "Depressed" ? 0 : 90);
        item->AppendChild(new ZephContainer);
        tracker->AppendChild(item);
    }
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(tracker, "<p><visible>yes</visible><object_id>Button</object_id>"
                                                    "<default_state>NotDepressed</default_state></p>"));
    // The current state is moved away from the default before saving. Were both the same, the
    // check after loading could not tell which of them the file had carried.
    ASSERT_EQ(tracker->SetCurrentState(u"Depressed"), 1);

    Zephboard loaded;
    ASSERT_EQ(zephtest::SaveAndReload(board, loaded), ZEPH_FILE_OK);
    // The object was named "Button", so this lookup also relies on ids being found regardless of
    // case.
    auto* read = dynamic_cast<ZephStateTracker*>(loaded.FindObjectById(u"button"));
    ASSERT_NE(read, nullptr);
    // A loaded tracker starts in its default state.
    EXPECT_EQ(S(read->GetCurrentState()), "NotDepressed");
    EXPECT_EQ(read->GetStateIds().GetCount(), 2u);
    auto* item = dynamic_cast<ZephStateItem*>(read->FindCurrentItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item, read->GetChildAt(1));
    EXPECT_EQ(item->GetRotationAngle(), 90);
    EXPECT_EQ(item->GetChildCount(), 1u);
}

}  // namespace
