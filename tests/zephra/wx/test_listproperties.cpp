// The list rows (polygon points, path items, colour stops): their texts
// and typed texts, the value the toolkit passes still pending, the button
// that opens the list's editor dialog (typed text not yet committed
// included) and what OK, OK without a change and Cancel give; in the
// editor, a polygon's points typed in the property window.
#include <gtest/gtest.h>

#include "propertytest.h"
#include "zephra/editor/colorstopeditordialog.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/patheditordialog.h"
#include "zephra/editor/wxarraypointdoubleeditordialog.h"
#include "zephra/zephbrush.h"
#include "zephra/zephpath.h"
#include "zephra/zephpolygon.h"
#include "zephra/zephproperties/wxarraypgpointproperty.h"
#include "zephra/zephproperties/zephcolorstoparrayproperty.h"
#include "zephra/zephproperties/zephpathstructarrayproperty.h"

namespace {

using namespace zephtest;

// The editor open, and a grid of its own for rows tried alone.
class ListRowTest : public PickTest {
protected:
    // PickTest's set-up has to run first, because the tests also use the editor it opens. The
    // frame has no parent, so no other window deletes it and TearDown has to destroy it.
    void SetUp() override
    {
        PickTest::SetUp();
        m_RowFrame = new wxFrame(nullptr, wxID_ANY, wxS("rows"), wxDefaultPosition, wxSize(500, 300));
        m_Rows = new wxPropertyGrid(m_RowFrame, wxID_ANY, wxDefaultPosition, wxSize(500, 300));
        m_RowFrame->Show();
    }
    void TearDown() override
    {
        // Destroying the frame takes its child grid and the appended rows with it, so m_Rows is
        // never deleted on its own. It goes before the base class closes the editor, in the
        // reverse order of SetUp.
        m_RowFrame->Destroy();
        PickTest::TearDown();
    }
    // Typed into the row and committed, as the user's Enter does; the text
    // the row shows then.
    std::string TypeAndCommit(wxPropertyGrid* grid, wxPGProperty* row, const char* text)
    {
        // A grid has an editor field only for its selected row, so selecting comes before
        // GetEditorTextCtrl.
        grid->SelectProperty(row, true);
        grid->GetEditorTextCtrl()->ChangeValue(wxString::FromUTF8(text));
        // ChangeValue sends no text event, so the grid has to be told that its field changed.
        // Without this call the commit would find nothing to do and the old value would stay.
        grid->EditorsValueWasModified();
        grid->CommitChangesFromEditor();
        // Read from the row and not from the field, so a text the row refuses comes back as the
        // value it held before.
        return Utf8(row->GetValueAsString());
    }
    // Typed into the row's field and left there, not committed.
    void TypeOnly(wxPropertyGrid* grid, wxPGProperty* row, const char* text)
    {
        // The same steps as TypeAndCommit without the last one: the field holds the new text while
        // the row still has its old value.
        grid->SelectProperty(row, true);
        grid->GetEditorTextCtrl()->ChangeValue(wxString::FromUTF8(text));
        grid->EditorsValueWasModified();
    }

    wxFrame* m_RowFrame = nullptr;
    wxPropertyGrid* m_Rows = nullptr;
};

// The suites are named after the rows.
class wxArrayPGPointProperty : public ListRowTest {};
// These suites hide the row classes of the same name inside this namespace, so the tests write a
// leading :: wherever they mean the property itself.
class ZephPathStructArrayProperty : public ListRowTest {};
class ZephColorStopArrayProperty : public ListRowTest {};

TEST_F(wxArrayPGPointProperty, TextsTypedAndPending)
{
    ZephPolygon polygon;
    auto* row = m_Rows->Append(new ::wxArrayPGPointProperty(wxS("Points"), wxS("points"), polygon.m_PolygonPoints));
    EXPECT_EQ(Utf8(row->GetValueAsString()), "[10, 10]  [15, 5]  [20, 10]  [18, 20]  [12, 20]");
    // The shown text typed back must read as the same points, so showing and parsing have to stay
    // in step.
    EXPECT_EQ(TypeAndCommit(m_Rows, row, "[10, 10]  [15, 5]  [20, 10]  [18, 20]  [12, 20]"),
              "[10, 10]  [15, 5]  [20, 10]  [18, 20]  [12, 20]");
    // The cases share one row and run in order, each starting from the value the last one left. "1
    // 2 3" shows that brackets and commas are optional and that a missing y becomes 0. "[1, x]" is
    // refused, so the points of the case before it stay. The empty text empties the list.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"1 2 3", "[1, 2]  [3, 0]"},
        {"[1,2][3,4]", "[1, 2]  [3, 4]"},
        {"[1, x]", "[1, 2]  [3, 4]"},
        {"[0.5, 1e3]", "[0.5, 1000]"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypeAndCommit(m_Rows, row, c.typed), c.shown) << c.typed;

    // A value the toolkit passes that is not the row's own is written
    // itself; the row's own gives the shown text.
    wxVariant pending = WXVARIANT(Points({{1.5, 2}}));
    // The last case left the row empty, so this text can only come from the variant passed in.
    EXPECT_EQ(Utf8(row->ValueToString(pending)), "[1.5, 2]");
    // The full value is written with six fixed decimals, where the shown text drops trailing
    // zeros.
    EXPECT_EQ(Utf8(row->ValueToString(pending, wxPG_FULL_VALUE)), "[1.500000, 2.000000]");
    TypeAndCommit(m_Rows, row, "[9, 9.5]");
    wxVariant own = row->GetValue();
    EXPECT_EQ(Utf8(row->ValueToString(own)), "[9, 9.5]");
}

TEST_F(wxArrayPGPointProperty, ButtonEditsTheFieldsListInThePointEditor)
{
    auto* row = m_Rows->Append(new ::wxArrayPGPointProperty(wxS("Points"), wxS("points"), Points({{1, 2}})));
    // Text typed but not yet committed is what the dialog edits.
    TypeOnly(m_Rows, row, "[7, 8.25]");
    // Filled inside the handler while the dialog is open, before anything is added, and compared
    // once it has closed.
    std::vector<std::string> entries;
    wxTEST_DIALOG(PressRowButton(m_Rows, row),
                  ExpectDialog<::wxArrayPointDoubleEditorDialog>([&](::wxArrayPointDoubleEditorDialog* dialog) {
                      EXPECT_EQ(Utf8(dialog->GetTitle()), "Point Editor");
                      EXPECT_EQ(dialog->GetId(), ZEPH_LIST_EDITOR_DIALOG_ID);
                      EXPECT_TRUE(dialog->GetWindowStyle() & wxRESIZE_BORDER);
                      entries = Entries(dialog->GetListBox());
                      // The dialog keeps three decimals, so 1.23456 is stored as 1.235.
                      Type(dialog, ZEPH_POINTDLG_ID_X, "1.23456");
                      Type(dialog, ZEPH_POINTDLG_ID_Y, "9");
                      PressButton(dialog, ZEPH_POINTDLG_ID_ADD);
                      return PressOk(dialog);
                  }));
    // A single entry of 7, 8.25 shows that the pending text replaced the row's (1, 2) before the
    // dialog got its list.
    EXPECT_EQ(entries, (std::vector<std::string>{"7, 8.25"}));
    // The value itself is compared as well as the text, so the rounding is known to be in the
    // points and not just in how they are shown.
    EXPECT_TRUE(wxArrayPGPointRefFromVariant(row->GetValue()).IsEqual(Points({{7, 8.25}, {1.235, 9}})));
    EXPECT_EQ(Utf8(row->GetValueAsString()), "[7, 8.25]  [1.235, 9]");

    // Cancel, and OK over an empty list left alone, change nothing.
    wxTEST_DIALOG(PressRowButton(m_Rows, row),
                  ExpectDialog<::wxArrayPointDoubleEditorDialog>([](::wxArrayPointDoubleEditorDialog* dialog) {
                      // An edit is made first, so that Cancel has something to discard.
                      PressButton(dialog, ZEPH_LISTDLG_ID_REMOVE);
                      PressButton(dialog, wxID_CANCEL);
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(Utf8(row->GetValueAsString()), "[7, 8.25]  [1.235, 9]");
    auto* empty = m_Rows->Append(new ::wxArrayPGPointProperty(wxS("None"), wxS("none")));
    // Starts as true, so the check below passes only if the handler ran and the dialog reported no
    // change.
    bool modified = true;
    wxTEST_DIALOG(PressRowButton(m_Rows, empty),
                  ExpectDialog<::wxArrayPointDoubleEditorDialog>([&](::wxArrayPointDoubleEditorDialog* dialog) {
                      modified = dialog->IsModified();
                      return PressOk(dialog);
                  }));
    EXPECT_FALSE(modified);
    EXPECT_EQ(wxArrayPGPointRefFromVariant(empty->GetValue()).GetCount(), 0u);
}

// The editor's own road: the polygon's row typed into, then edited in the
// dialog; each change reaches the polygon and marks the editor modified.
TEST_F(wxArrayPGPointProperty, PolygonPointsEditedInThePropertyWindow)
{
    // The test keeps reading this pointer after each change, so it relies on the tree working on
    // this very object.
    auto* polygon = new ZephPolygon;
    Frame()->GetObjectTree()->AddObject(Frame()->GetObjectTree()->FindItem(Board()->GetFirstChild()), polygon);
    // A fatal failure inside a helper ends only the helper. The macro ends the test too, before it
    // goes on with the wrong object selected.
    ASSERT_NO_FATAL_FAILURE(SelectObject(polygon));
    // Adding and selecting come before this, so only the typing below can account for the flag
    // being set again.
    Frame()->SetModified(false);
    wxPGProperty* row = Grid()->GetPropertyByName(wxS("Polygon_Points"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(TypeAndCommit(Grid(), row, "[1, 2]  [3, 4]  [5, 6.5]"), "[1, 2]  [3, 4]  [5, 6.5]");
    EXPECT_TRUE(polygon->m_PolygonPoints.IsEqual(Points({{1, 2}, {3, 4}, {5, 6.5}})));
    EXPECT_TRUE(Frame()->IsModified());

    Frame()->SetModified(false);
    // The row is looked up again by name, so the test does not depend on the earlier pointer
    // outliving the commit.
    wxTEST_DIALOG(PressRowButton(Grid(), Grid()->GetPropertyByName(wxS("Polygon_Points"))),
                  ExpectDialog<::wxArrayPointDoubleEditorDialog>([](::wxArrayPointDoubleEditorDialog* dialog) {
                      // Removing the first of the three points leaves (3, 4) and (5, 6.5), in
                      // their old order.
                      SelectEntry(dialog->GetListBox(), 0);
                      PressButton(dialog, ZEPH_LISTDLG_ID_REMOVE);
                      return PressOk(dialog);
                  }));
    EXPECT_TRUE(polygon->m_PolygonPoints.IsEqual(Points({{3, 4}, {5, 6.5}})));
    EXPECT_TRUE(Frame()->IsModified());
}

TEST_F(ZephPathStructArrayProperty, TextsAndThePathEditor)
{
    ZephPath path;
    auto* row = m_Rows->Append(new ::ZephPathStructArrayProperty(wxS("Path"), wxS("path"), path.m_Path));
    EXPECT_EQ(Utf8(row->GetValueAsString()),
              "move_to(50, 30);  line_to(70, 70);  line_to(50, 70);  curve_to(35, 70, 35, 50, 50, 50);  close_path();  "
              "move_to(37.5, 30);  line_to(47.5, 40);  line_to(37.5, 50);  line_to(27.5, 40);  close_path();");
    // Names are read in either case and the separators may be missing. An unknown word such as
    // "nothing" is skipped, and close_path needs no brackets. An arc flag other than 0 becomes 1,
    // as 2.5 does here. "line_to(1, 2x)" gives no item at all, so the arc of the case before it
    // stays.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"MOVE_TO(1,2) Line_To(3,4)", "move_to(1, 2);  line_to(3, 4);"},
        {"move_to(1, 2); nothing; close_path", "move_to(1, 2);  close_path();"},
        {"arc_to(20, 10, 30, 2.5, 0, 60, 40);", "arc_to(20, 10, 30, 1, 0, 60, 40);"},
        {"line_to(1, 2x)", "arc_to(20, 10, 30, 1, 0, 60, 40);"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TypeAndCommit(m_Rows, row, c.typed), c.shown) << c.typed;

    wxTEST_DIALOG(PressRowButton(m_Rows, row), ExpectDialog<::PathEditorDialog>([](::PathEditorDialog* dialog) {
                      EXPECT_EQ(Utf8(dialog->GetTitle()), "Path Editor");
                      EXPECT_EQ(Entries(dialog->GetListBox()),
                                (std::vector<std::string>{"arc_to(20, 10, 30, 1, 0, 60, 40);"}));
                      // The dialog opened on the one arc the typed cases left, and the new item
                      // goes in after it.
                      PressButton(dialog, ZEPH_PATHDLG_ID_CLOSE_PATH);
                      return PressOk(dialog);
                  }));
    EXPECT_EQ(Utf8(row->GetValueAsString()), "arc_to(20, 10, 30, 1, 0, 60, 40);  close_path();");
}

TEST_F(ZephColorStopArrayProperty, TheButtonOpensTheColorStopEditor)
{
    ZephBrush brush;
    auto* row = m_Rows->Append(
        new ::ZephColorStopArrayProperty(wxS("Stops"), wxS("stops"), brush.m_GradientColorStops));
    wxTEST_DIALOG(PressRowButton(m_Rows, row),
                  ExpectDialog<::ColorStopEditorDialog>([](::ColorStopEditorDialog* dialog) {
                      EXPECT_EQ(Utf8(dialog->GetTitle()), "Color Stop Editor");
                      SelectEntry(dialog->GetListBox(), 0);
                      Type(dialog, ZEPH_STOPDLG_ID_OPACITY, "300");
                      // Update writes the typed opacity into the selected entry, and Down then
                      // moves that same entry behind the next one. Without Update first, the typed
                      // value would not be in the entry that moves.
                      PressButton(dialog, ZEPH_LISTDLG_ID_UPDATE);
                      PressButton(dialog, ZEPH_LISTDLG_ID_DOWN);
                      return PressOk(dialog);
                  }));
    // The edited stop is now second. Its opacity of 300 is kept in eight bits, 300 - 256 = 44.
    EXPECT_EQ(Utf8(row->GetValueAsString()), "[100, (0, 0, 0), 255]  [50, (255, 0, 0), 44]");
    // Typed colour parts wrap in the same way: 300 gives 44 and -1 gives 255, while 7 and 64 are
    // in range and stay.
    EXPECT_EQ(TypeAndCommit(m_Rows, row, "[25, (300, -1, 7), 64]"), "[25, (44, 255, 7), 64]");
}

}  // namespace
