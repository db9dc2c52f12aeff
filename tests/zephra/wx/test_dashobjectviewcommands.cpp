// The object tree's context menu and its commands: what the menu offers for
// each kind of object, adding, moving, copying, cutting, pasting,
// normalising and deleting, with the tree's items kept in step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/menu.h>
#include <wx/propgrid/propgrid.h>

#include "editortest.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/zephcondition.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephellipse.h"
#include "zephra/zephlayer.h"
#include "zephra/zephline.h"
#include "zephra/zephneedle.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephstatetracker.h"
#include "zephra/zephtext.h"
#include "zephra/zephtickmarks.h"

namespace {

using namespace zephtest;

class DashObjectViewCommands : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The copy buffer is static and outlives a frame, which is what lets a cut object reach
        // another dashboard. It would also carry over from one test to the next, so it is emptied
        // before and after each one.
        DashObjectView::ClearCopyBuffer();
    }
    void TearDown() override
    {
        // TearDown also runs when a test stops early at a failed assertion. The hook must go here
        // because one test installs a lambda holding a reference to a local variable, which is
        // dead by now.
        DashObjectView::SetContextMenuHook(nullptr);
        DashObjectView::ClearCopyBuffer();
        EditorTest::TearDown();
    }

    DashObjectView* Tree() { return Frame()->GetObjectTree(); }
    wxTreeCtrl* Ctrl() { return Tree()->GetTreeCtrl(); }
    void Select(ZephObject* object) { ASSERT_NO_FATAL_FAILURE(SelectObject(object)); }
    void Run(int id) { TreeCommand(id); }
    // Puts the object under the parent and rebuilds the tree's items.
    template <class T>
    T* Add(ZephObject* parent, T* object)
    {
        // AppendChild changes only the object list, so the tree has to be rebuilt before FindItem
        // can find the new object. Tests keep the returned object pointer and look items up
        // afresh, since item ids from before a rebuild may no longer hold.
        parent->AppendChild(object);
        Tree()->RebuildTree();
        Tree()->RefreshItemLabels();
        return object;
    }
    // The items under an item as "label" texts, in order.
    std::vector<std::string> ItemLabels(ZephObject* parent)
    {
        std::vector<std::string> labels;
        const wxTreeItemId item = Tree()->FindItem(parent);
        wxTreeItemIdValue cookie;
        // GetFirstChild sets up the cookie and GetNextChild carries it on, so both need the same
        // variable. An item without children gives an invalid id at once and the list stays empty.
        for (wxTreeItemId child = Ctrl()->GetFirstChild(item, cookie); child.IsOk();
             child = Ctrl()->GetNextChild(item, cookie))
            labels.push_back(Utf8(Ctrl()->GetItemText(child)));
        return labels;
    }
    // Each child's items stand for the child objects, in order.
    void ExpectItemsMatch(ZephObject* parent)
    {
        const wxTreeItemId item = Tree()->FindItem(parent);
        ASSERT_TRUE(item.IsOk());
        wxTreeItemIdValue cookie;
        wxTreeItemId child = Ctrl()->GetFirstChild(item, cookie);
        // Objects and items are walked side by side, going down into each pair before moving on.
        // With three objects and two items the third pass stops at the IsOk check; with two
        // objects and three items the loop ends normally and the check after it catches the extra
        // item.
        for (ZephObject* object = parent->GetFirstChild(); object != nullptr; object = object->GetNext()) {
            ASSERT_TRUE(child.IsOk());
            EXPECT_EQ(Tree()->GetItemObject(child), object);
            // The wrapper hands a fatal failure from a deeper level up to this one; without it the
            // walk would go on with items already known not to match.
            ASSERT_NO_FATAL_FAILURE(ExpectItemsMatch(object));
            child = Ctrl()->GetNextChild(item, cookie);
        }
        EXPECT_FALSE(child.IsOk());
    }
    // Looked up anew on each call, so it stays right after New has replaced the board's content.
    // It is null while the board has no children.
    ZephObject* Layer() { return Board()->GetFirstChild(); }
};

// What the menu offers: the "Add Object" entries, then the state of each
// command.
struct MenuCase {
    const char* name;
    int32_t selected;   // type of the selected object
    int32_t copied;     // type in the copy buffer, 0 for none
    // Menu ids in the order the submenu shows them, since the vectors are compared element by
    // element. Empty means the object takes no new children.
    std::vector<int> addEntries;
    std::vector<int> enabled;  // of 10305 to 10313
};

std::vector<int> Enabled(wxMenu& menu)
{
    std::vector<int> on;
    // The loop relies on the command ids being consecutive. It collects them by rising id and not
    // by place in the menu, so the expected lists must be sorted by id too.
    for (int id = ZEPH_TREE_ID_NORMALIZE; id <= ZEPH_TREE_ID_DELETE; id++) {
        if (menu.IsEnabled(id))
            on.push_back(id);
    }
    return on;
}

// The submenu's own order, which is not sorted by id: 10554 comes before 10453. Sorting this list
// would break the comparison.
const std::vector<int> kGroupEntries = {10406, 10554, 10556, 10557, 10558, 10453, 10454, 10455, 10456,
                                        10457, 10458, 10459, 10460, 10461, 10553, 10555};

TEST_F(DashObjectViewCommands, MenuOffersWhatTheSelectionTakes)
{
    // One object for each kind named in the table, hung where it can really live: the state item
    // under the tracker and the others under one container. Paste before and after depend on that
    // parent as well as on the selected object.
    ZephContainer* group = Add(Layer(), new ZephContainer);
    ZephLine* line = Add(group, new ZephLine);
    ZephNeedle* needle = Add(group, new ZephNeedle);
    ZephCondition* condition = Add(group, new ZephCondition);
    ZephStateTracker* tracker = Add(group, new ZephStateTracker);
    ZephStateItem* state = Add(tracker, new ZephStateItem);
    ZephTickMarks* ticks = Add(group, new ZephTickMarks);
    // Turns a type from the table into the object standing for it. A new row with another type
    // needs a case here, or it would try to select a null object.
    auto object = [&](int32_t type) -> ZephObject* {
        switch (type) {
        case ZEPH_TYPE_DASHBOARD: return Board();
        case ZEPH_TYPE_LAYER: return Layer();
        case ZEPH_TYPE_CONTAINER: return group;
        case ZEPH_TYPE_LINE: return line;
        case ZEPH_TYPE_NEEDLE: return needle;
        case ZEPH_TYPE_CONDITION: return condition;
        case ZEPH_TYPE_STATE_TRACKER: return tracker;
        case ZEPH_TYPE_STATE_ITEM: return state;
        case ZEPH_TYPE_TICK_MARKS: return ticks;
        default: return nullptr;
        }
    };
    // Plain numbers instead of the ZEPH_TREE_ID names, so that the test also notices if a
    // command's id changes.
    const int normalize = 10305, up = 10306, down = 10307, copy = 10308, cut = 10309, before = 10310,
              after = 10311, child = 10312, remove = 10313;
    // Paste as child depends on what the selected object takes, paste before and after on what its
    // parent takes. With a state item copied, the tracker offers only child, because its container
    // takes no state items; with a layer copied, a layer offers only before and after. Normalize
    // is enabled for layers, containers and state items. Up and down stay enabled even for an only
    // child, where the move itself does nothing.
    const MenuCase cases[] = {
        {"root, nothing copied", ZEPH_TYPE_DASHBOARD, 0, {10405}, {}},
        {"root, a layer copied", ZEPH_TYPE_DASHBOARD, ZEPH_TYPE_LAYER, {10405}, {child}},
        {"root, a line copied", ZEPH_TYPE_DASHBOARD, ZEPH_TYPE_LINE, {10405}, {}},
        {"layer", ZEPH_TYPE_LAYER, 0, kGroupEntries, {normalize, up, down, copy, cut, remove}},
        {"layer, a layer copied", ZEPH_TYPE_LAYER, ZEPH_TYPE_LAYER, kGroupEntries,
         {normalize, up, down, copy, cut, before, after, remove}},
        {"container, a line copied", ZEPH_TYPE_CONTAINER, ZEPH_TYPE_LINE, kGroupEntries,
         {normalize, up, down, copy, cut, before, after, child, remove}},
        {"needle", ZEPH_TYPE_NEEDLE, ZEPH_TYPE_LINE, kGroupEntries,
         {up, down, copy, cut, before, after, child, remove}},
        {"condition: (none), yet paste", ZEPH_TYPE_CONDITION, ZEPH_TYPE_LINE, {},
         {up, down, copy, cut, before, after, child, remove}},
        {"condition refuses a state item", ZEPH_TYPE_CONDITION, ZEPH_TYPE_STATE_ITEM, {},
         {up, down, copy, cut, remove}},
        {"tracker: state items only", ZEPH_TYPE_STATE_TRACKER, ZEPH_TYPE_STATE_ITEM, {10559},
         {up, down, copy, cut, child, remove}},
        {"tracker refuses a line", ZEPH_TYPE_STATE_TRACKER, ZEPH_TYPE_LINE, {10559},
         {up, down, copy, cut, before, after, remove}},
        {"state item", ZEPH_TYPE_STATE_ITEM, 0, kGroupEntries, {normalize, up, down, copy, cut, remove}},
        {"leaf", ZEPH_TYPE_LINE, ZEPH_TYPE_LINE, {}, {up, down, copy, cut, before, after, remove}},
        {"tick marks", ZEPH_TYPE_TICK_MARKS, 0, {}, {up, down, copy, cut, remove}},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, as the copy made for an earlier row would otherwise enable paste
        // commands in rows that expect nothing copied.
        DashObjectView::ClearCopyBuffer();
        if (c.copied != 0) {
            // The buffer is filled the way a user does it, by selecting and copying. That moves
            // the selection, so the object under test has to be selected afterwards.
            ASSERT_NO_FATAL_FAILURE(Select(object(c.copied)));
            Run(copy);
        }
        ASSERT_NO_FATAL_FAILURE(Select(object(c.selected)));
        // The caller owns the built menu; it is never popped up here, and the unique_ptr deletes
        // it at the end of the row.
        std::unique_ptr<wxMenu> menu(Tree()->BuildContextMenu());
        wxMenuItem* add = menu->FindItem(ZEPH_TREE_ID_ADD_OBJECT);
        ASSERT_NE(add, nullptr);
        ASSERT_NE(add->GetSubMenu(), nullptr);
        std::vector<int> entries;
        for (wxMenuItem* item : add->GetSubMenu()->GetMenuItems()) {
            if (item->IsSeparator())
                continue;
            // The "(none)" placeholder has no entry in the type table, so it is checked here and
            // left out of the list. A row such as "leaf" therefore expects an empty list.
            if (item->GetId() == ZEPH_TREE_ID_ADD_NONE) {
                EXPECT_EQ(Utf8(item->GetItemLabelText()), "(none)");
                EXPECT_FALSE(item->IsEnabled());
                continue;
            }
            const ZephObjectTypeEntry* entry = ZephFindTypeEntryByMenuId(item->GetId());
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(Utf8(item->GetItemLabelText()), entry->label);
            EXPECT_EQ(Utf8(item->GetHelp()), entry->help);
            entries.push_back(item->GetId());
        }
        EXPECT_EQ(entries, c.addEntries);
        EXPECT_EQ(Enabled(*menu), c.enabled);
    }
}

TEST_F(DashObjectViewCommands, MenuEntriesInOrderWithTheirTexts)
{
    // A layer is selected because its menu offers real entries to add. The texts are compared in
    // full, with separators as "-", so the grouping of the commands is checked along with their
    // order.
    ASSERT_NO_FATAL_FAILURE(Select(Layer()));
    std::unique_ptr<wxMenu> menu(Tree()->BuildContextMenu());
    std::vector<std::string> shown;
    for (wxMenuItem* item : menu->GetMenuItems())
        shown.push_back(item->IsSeparator() ? "-" : Utf8(item->GetItemLabelText()) + " | " + Utf8(item->GetHelp()));
    const std::vector<std::string> expected = {
        "Add Object | Adds a new child dashboard object",
        "-",
        "Normalize Children | Permanently normalizes child points according to the current rules.",
        "-",
        "Move Object Up | Moves the selected dashboard object up one object",
        "Move Object Down | Moves the selected dashboard object down one object",
        "-",
        "Copy Object | Copies the selected dashboard object",
        "Cut Object | Cuts the selected dashboard object",
        "Paste Before Object | Pastes copied object before the selected dashboard object",
        "Paste After Object | Pastes copied object after the selected dashboard object",
        "Paste as Child of Object | Pastes copied object as a child of the selected dashboard object",
        "-",
        "Delete Object | Deletes the selected dashboard object",
    };
    EXPECT_EQ(shown, expected);
    for (wxMenuItem* item : menu->GetMenuItems())
        EXPECT_FALSE(item->IsCheckable());

    // A right click selects the item and brings the menu up.
    int shownMenus = 0;
    // The hook receives the menu in place of a popup, which would wait for a user. The counter
    // shows that one click brings up one menu, not several.
    DashObjectView::SetContextMenuHook([&shownMenus](wxMenu&) { shownMenus++; });
    // The click lands on the layer after the selected one, so the check on the selection cannot
    // pass by leaving it as it was.
    wxTreeEvent click(wxEVT_TREE_ITEM_RIGHT_CLICK, Ctrl(), Tree()->FindItem(Layer()->GetNext()));
    Ctrl()->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(shownMenus, 1);
    EXPECT_EQ(Tree()->GetSelectedObject(), Layer()->GetNext());
}

TEST_F(DashObjectViewCommands, CopyThenPasteAfterTwiceMakesIndependentClonesInOrder)
{
    ZephRectangle* original = Add(Layer(), new ZephRectangle);
    // The ellipse stands behind the original so that pasting after the selection can be told from
    // simply appending to the layer.
    ZephEllipse* last = Add(Layer(), new ZephEllipse);
    original->SetDescription(PString(u"orig"));
    ASSERT_NO_FATAL_FAILURE(Select(original));
    Run(ZEPH_TREE_ID_COPY);
    Run(ZEPH_TREE_ID_PASTE_AFTER);
    ZephObject* first = Tree()->GetSelectedObject();
    ASSERT_NE(first, original);
    EXPECT_EQ(first->GetPrevious(), original);
    // Pasting selects the new clone, so this second paste goes behind the first one. The order
    // becomes original, first, second, ellipse.
    Run(ZEPH_TREE_ID_PASTE_AFTER);
    ZephObject* second = Tree()->GetSelectedObject();
    EXPECT_EQ(second->GetPrevious(), first);
    EXPECT_EQ(second->GetNext(), last);
    EXPECT_EQ(ItemLabels(Layer()),
              (std::vector<std::string>{"Rectangle (orig)", "Rectangle (orig)", "Rectangle (orig)", "Ellipse"}));
    ASSERT_NO_FATAL_FAILURE(ExpectItemsMatch(Board()));
    // Independent of each other and of the buffer.
    first->SetDescription(PString(u"first"));
    // The first clone has just been renamed. That the second clone and the buffer keep the old
    // text shows that they share no data with it.
    EXPECT_EQ(Utf8(PStringToWx(second->GetDescription())), "orig");
    EXPECT_EQ(Utf8(PStringToWx(DashObjectView::GetCopyBuffer()->GetDescription())), "orig");
    EXPECT_NE(DashObjectView::GetCopyBuffer(), first);
    EXPECT_TRUE(Frame()->IsModified());

    // Before: right in front of the selection.
    ASSERT_NO_FATAL_FAILURE(Select(last));
    // The same buffer serves a third paste, so pasting does not use it up.
    Run(ZEPH_TREE_ID_PASTE_BEFORE);
    EXPECT_EQ(Tree()->GetSelectedObject()->GetNext(), last);
    ASSERT_NO_FATAL_FAILURE(ExpectItemsMatch(Board()));
}

TEST_F(DashObjectViewCommands, MoveUpAndDownKeepItemsInStep)
{
    ZephRectangle* a = Add(Layer(), new ZephRectangle);
    ZephContainer* b = Add(Layer(), new ZephContainer);
    // The child makes the move carry a whole branch. ItemLabels looks only one level down, so it
    // is ExpectItemsMatch that notices if the ellipse's item is lost or left behind.
    Add(b, new ZephEllipse);
    ZephLine* c = Add(Layer(), new ZephLine);
    b->SetDescription(PString(u"group"));
    Tree()->RefreshItemLabels();
    ASSERT_NO_FATAL_FAILURE(Select(b));
    // Cleared so that the flag seen after the move comes from the move and not from the
    // preparation.
    Frame()->SetModified(false);
    Run(ZEPH_TREE_ID_MOVE_UP);  // from index 1: first
    EXPECT_EQ(Layer()->GetFirstChild(), b);
    EXPECT_EQ(ItemLabels(Layer()), (std::vector<std::string>{"Container (group)", "Rectangle", "Line"}));
    EXPECT_EQ(Tree()->GetSelectedObject(), b);
    EXPECT_TRUE(Frame()->IsModified());
    ASSERT_NO_FATAL_FAILURE(ExpectItemsMatch(Board()));
    Run(ZEPH_TREE_ID_MOVE_UP);  // the first: nothing
    EXPECT_EQ(Layer()->GetFirstChild(), b);
    Run(ZEPH_TREE_ID_MOVE_DOWN);
    // From the front, two moves down take the container through rectangle, container, line to
    // rectangle, line, container.
    Run(ZEPH_TREE_ID_MOVE_DOWN);
    EXPECT_EQ(Layer()->GetLastChild(), b);
    Run(ZEPH_TREE_ID_MOVE_DOWN);  // the last: nothing
    EXPECT_EQ(ItemLabels(Layer()), (std::vector<std::string>{"Rectangle", "Line", "Container (group)"}));
    // The two objects it passed must be linked directly to each other again, with no trace of the
    // container between them.
    EXPECT_EQ(a->GetNext(), c);
    ASSERT_NO_FATAL_FAILURE(ExpectItemsMatch(Board()));
}

TEST_F(DashObjectViewCommands, AddingTickMarksAndAConditionBringTheirParts)
{
    ASSERT_NO_FATAL_FAILURE(Select(Layer()));
    Run(10554);
    // Adding selects the new object, which is how the test gets hold of it. For the same reason
    // the layer is selected again before each further add; otherwise the next object would go
    // under the one just made.
    ZephObject* ticks = Tree()->GetSelectedObject();
    ASSERT_EQ(ticks->GetTypeId(), ZEPH_TYPE_TICK_MARKS);
    EXPECT_EQ(ItemLabels(ticks), (std::vector<std::string>{"Line", "Text"}));
    ASSERT_EQ(ticks->GetChildCount(), 2u);
    // The grid shows the properties of the selected object only, so the text part has to be
    // selected before its format can be read.
    ASSERT_NO_FATAL_FAILURE(Select(ticks->GetLastChild()));
    wxPGProperty* format = Frame()->GetPropertiesFrame()->GetPropertyGrid()->GetPropertyByName(wxS("Text_FormatString"));
    ASSERT_NE(format, nullptr);
    // This format prints no decimals: a tick at 2.6 would read "3".
    EXPECT_EQ(Utf8(format->GetValueAsString()), "%.0f");

    ASSERT_NO_FATAL_FAILURE(Select(Layer()));
    Run(10557);
    ZephObject* condition = Tree()->GetSelectedObject();
    ASSERT_EQ(condition->GetTypeId(), ZEPH_TYPE_CONDITION);
    EXPECT_EQ(ItemLabels(condition), (std::vector<std::string>{"Container (True)", "Container (False)"}));

    // Every other type: one object, selected.
    ASSERT_NO_FATAL_FAILURE(Select(Layer()));
    Run(10455);
    EXPECT_EQ(Tree()->GetSelectedObject()->GetTypeId(), ZEPH_TYPE_RECTANGLE);
    ASSERT_NO_FATAL_FAILURE(Select(Board()));
    // A layer is the one type the board offers to add, as in the menu table, so the board itself
    // has to be selected first. The new layer goes behind the existing ones.
    Run(10405);
    EXPECT_EQ(Tree()->GetSelectedObject()->GetTypeId(), ZEPH_TYPE_LAYER);
    EXPECT_EQ(Board()->GetLastChild(), Tree()->GetSelectedObject());
    ASSERT_NO_FATAL_FAILURE(ExpectItemsMatch(Board()));
    EXPECT_TRUE(Frame()->IsModified());
}

TEST_F(DashObjectViewCommands, CutSurvivesNewAndPastesIntoTheNextDashboard)
{
    ZephContainer* group = Add(Layer(), new ZephContainer);
    // The child is there to show that the whole branch travels through the buffer; the count of 1
    // after the paste stands for it.
    Add(group, new ZephEllipse);
    group->SetDescription(PString(u"carried"));
    ASSERT_NO_FATAL_FAILURE(Select(group));
    Run(ZEPH_TREE_ID_CUT);
    EXPECT_EQ(Layer()->GetChildCount(), 0u);
    EXPECT_TRUE(ItemLabels(Layer()).empty());
    // The property window follows the new selection, never the cut object.
    EXPECT_NE(View()->GetSelectedObject(), group);
    wxPropertyGrid* grid = Frame()->GetPropertiesFrame()->GetPropertyGrid();
    // Which object the tree selects after a cut, if any, is left open. What must hold is that the
    // grid has properties exactly when something is selected.
    EXPECT_EQ(grid->GetRoot()->GetChildCount() > 0, Tree()->GetSelectedObject() != nullptr);

    Frame()->SetModified(false);
    Command(ZEPH_EDIT_ID_NEW);
    ASSERT_EQ(Board()->GetChildCount(), 0u);
    ASSERT_NO_FATAL_FAILURE(Select(Board()));
    Run(10405);  // a layer for it
    // The new layer is selected after being added, so the container goes into it. The bare board
    // would not do, because it takes only layers as children.
    Run(ZEPH_TREE_ID_PASTE_AS_CHILD);
    ZephObject* pasted = Tree()->GetSelectedObject();
    ASSERT_EQ(pasted->GetTypeId(), ZEPH_TYPE_CONTAINER);
    EXPECT_EQ(pasted->GetParent(), Board()->GetFirstChild());
    EXPECT_EQ(pasted->GetChildCount(), 1u);
    EXPECT_EQ(Utf8(PStringToWx(pasted->GetDescription())), "carried");
    ASSERT_NO_FATAL_FAILURE(ExpectItemsMatch(Board()));
}

TEST_F(DashObjectViewCommands, DeleteAsksAndReloadsThePropertyWindow)
{
    ZephRectangle* rect = Add(Layer(), new ZephRectangle);
    ASSERT_NO_FATAL_FAILURE(Select(rect));
    GuiMessageSeen seen;
    // wxTEST_DIALOG answers the message box that Run brings up, here with No, and fails the test
    // if none appears. The texts are kept in seen for the checks below.
    wxTEST_DIALOG(Run(ZEPH_TREE_ID_DELETE), GuiExpectMessage(wxNO, &seen));
    EXPECT_EQ(Utf8(seen.caption), "Confirm");
    EXPECT_EQ(Utf8(seen.message), "You are about to delete the selected dashboard object, and all of it's "
                                  "children.\n\nDo you want to continue?");
    EXPECT_TRUE(seen.style & wxICON_EXCLAMATION);
    EXPECT_EQ(rect->GetParent(), Layer());  // No: untouched

    wxWeakRef<wxWindow> alive(Frame());
    // After Yes the rectangle is gone from the dashboard, so rect is not touched again; the checks
    // go through the layer and the current selection.
    wxTEST_DIALOG(Run(ZEPH_TREE_ID_DELETE), GuiExpectMessage(wxYES));
    EXPECT_EQ(Layer()->GetChildCount(), 0u);
    ASSERT_NO_FATAL_FAILURE(ExpectItemsMatch(Board()));
    EXPECT_TRUE(Frame()->IsModified());
    // Whatever is selected now is what the grid and the view show.
    ZephObject* now = Tree()->GetSelectedObject();
    // The view must agree with the tree in both cases, also when nothing is selected and both are
    // null.
    EXPECT_EQ(View()->GetSelectedObject(), now);
    wxPropertyGrid* grid = Frame()->GetPropertiesFrame()->GetPropertyGrid();
    EXPECT_EQ(grid->GetRoot()->GetChildCount() > 0, now != nullptr);
    // A change in the grid goes to the selection, not to a deleted object.
    if (now != nullptr && grid->GetPropertyByName(wxS("Object_Description")) != nullptr) {
        // The edit goes through the grid as a user's would. Finding the text in the selected
        // object shows that the grid was reloaded and no longer writes to the deleted rectangle.
        grid->ChangePropertyValue(wxS("Object_Description"), wxS("still here"));
        EXPECT_EQ(Utf8(PStringToWx(now->GetDescription())), "still here");
    }
}

TEST_F(DashObjectViewCommands, NormalizeAsksThenBakesTheContainer)
{
    ZephContainer* group = Add(Layer(), new ZephContainer);
    ZephRectangle* rect = Add(group, new ZephRectangle);
    ASSERT_NO_FATAL_FAILURE(Select(group));
    wxPropertyGrid* grid = Frame()->GetPropertiesFrame()->GetPropertyGrid();
    grid->ChangePropertyValue(wxS("Container_OffsetX"), 10.0);
    cairo_matrix_t before;
    // The rectangle has no offset of its own, so an x0 of 10 must come from the container: with
    // true, the transform includes that of the parent.
    rect->GetTransform(&before, true);
    EXPECT_NEAR(before.x0, 10, 1e-9);
    // The offset was set through the grid, so the flag is cleared here to show first that No
    // changes nothing and then that Yes marks the dashboard modified.
    Frame()->SetModified(false);

    GuiMessageSeen seen;
    wxTEST_DIALOG(Run(ZEPH_TREE_ID_NORMALIZE), GuiExpectMessage(wxNO, &seen));
    EXPECT_EQ(Utf8(seen.message),
              "You are about to recalculate all the points of this objects children using\n"
              "the current offset, rotation, and scaling set in this object. However, if\n"
              "you have changed the scaling, this may produce undesirable effects with\n"
              "certain things (like gradients, etc.). Also, some objects cannot store\n"
              "rotation information, so some rotation settings may be lost.\n\n"
              "Are you sure you want to continue?");
    EXPECT_EQ(Utf8(seen.caption), "Confirm");
    EXPECT_FALSE(Frame()->IsModified());

    // Yes moves the container's transform into the children's points. With an offset of 10, a
    // point at x = 5 is stored as 15 and the offset becomes 0, so the point is still drawn at 15.
    wxTEST_DIALOG(Run(ZEPH_TREE_ID_NORMALIZE), GuiExpectMessage(wxYES));
    cairo_matrix_t after;
    rect->GetTransform(&after, true);
    EXPECT_NEAR(after.x0, 0, 1e-9);  // the container is neutral again
    EXPECT_TRUE(Frame()->IsModified());
    // The property is looked up by name again, because reloading the grid may replace its property
    // objects. The container is still selected, so the grid has to show the new offset without a
    // fresh selection.
    EXPECT_EQ(Utf8(grid->GetPropertyByName(wxS("Container_OffsetX"))->GetValueAsString()), "0");
}

}  // namespace
