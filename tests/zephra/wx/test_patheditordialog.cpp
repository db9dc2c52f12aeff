// The path editor: the entries it starts with, the fields each kind shows
// and reads (the running coordinate buffer, the arc's fields), Update on a
// close_path, reading entries back, items given short of points, OK,
// Cancel and Pick.
#include <gtest/gtest.h>

#include "propertytest.h"
#include "zephra/editor/patheditordialog.h"
#include "zephra/zephproperties/propertynumber.h"
#include "zephra/zephproperties/zephlistproperty.h"

namespace {

using namespace zephtest;

// The number of points is not checked against the kind, so a test can build an item that is short
// of points on purpose.
ZephPathStruct Item(uint32_t kind, std::initializer_list<PGPoint> points)
{
    ZephPathStruct item(kind);
    for (const PGPoint& p : points)
        item.m_Points.AppendCopy(p);
    return item;
}

// Each item is copied in, in the order given, so the temporaries in the braces may go once the
// call returns.
ZephPathStructArray Items(std::initializer_list<ZephPathStruct> items)
{
    ZephPathStructArray list;
    for (const ZephPathStruct& item : items)
        list.AppendCopy(item);
    return list;
}

// A plain vector can be compared with a braced list in one EXPECT_EQ, which checks number, order
// and values together.
std::vector<PGPoint> PointsOf(const ZephPathStruct& item)
{
    std::vector<PGPoint> points;
    for (uint32_t i = 0; i < item.m_Points.GetCount(); i++)
        points.push_back(*item.m_Points.GetItem(i));
    return points;
}

// Built on the first call and shared for the rest of the run. It serves both as the dialog's input
// and as the expected result after Cancel, so it has to stay const. It has one item of each kind
// except the arc.
const ZephPathStructArray& DefaultLikePath()
{
    static const ZephPathStructArray path =
        Items({Item(ZEPH_PATH_MOVE_TO, {{50, 30}}), Item(ZEPH_PATH_LINE_TO, {{70, 70}}),
               Item(ZEPH_PATH_CURVE_TO, {{35, 70}, {35, 50}, {50, 50}}), Item(ZEPH_PATH_CLOSE_PATH, {})});
    return path;
}

// The order is x before y, pair by pair, and the expected lists in the tests follow it. At
// namespace scope the values behind an initializer_list last as long as the list itself; one
// returned from a function would dangle.
const std::initializer_list<int> kPairs = {ZEPH_PATHDLG_ID_X1, ZEPH_PATHDLG_ID_Y1, ZEPH_PATHDLG_ID_X2,
                                           ZEPH_PATHDLG_ID_Y2, ZEPH_PATHDLG_ID_X3, ZEPH_PATHDLG_ID_Y3};
// Only the arc's text fields. Its two flags are check boxes and are read through Check.
const std::initializer_list<int> kArc = {ZEPH_PATHDLG_ID_RX, ZEPH_PATHDLG_ID_RY, ZEPH_PATHDLG_ID_ROTATION};

class PathEditorDialog : public ListDialogTest<::PathEditorDialog> {
protected:
    ::PathEditorDialog* Open(const ZephPathStructArray& list) { return OpenDialog(list, wxS("Path Editor")); }
    // Gives null when the id is missing or belongs to another type of control. The callers use the
    // result unchecked, so pass check box ids only.
    wxCheckBox* Check(int id) { return dynamic_cast<wxCheckBox*>(m_Dialog->FindWindow(id)); }
    std::vector<std::string> Texts(std::initializer_list<int> ids) { return FieldTexts(m_Dialog.get(), ids); }
    // The fields of a kind filled in, then its Add button.
    void AddItem(int button, std::initializer_list<std::pair<int, const char*>> fields)
    {
        // Fields that are not listed keep what they already hold, and the item added may read them
        // too.
        for (const auto& f : fields)
            Type(m_Dialog.get(), f.first, f.second);
        PressButton(m_Dialog.get(), button);
    }
};

TEST_F(PathEditorDialog, EntriesAndFieldsOfEachKind)
{
    auto* dialog = Open(DefaultLikePath());
    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"move_to(50, 30);", "line_to(70, 70);",
                                                         "curve_to(35, 70, 35, 50, 50, 50);", "close_path();"}));
    // The dialog opens with its last entry selected. Here that is the close_path, which has no
    // points, so all six coordinate fields read 0.
    EXPECT_EQ(List()->GetSelection(), 3);
    EXPECT_EQ(Texts(kPairs), std::vector<std::string>(6, "0"));
    // A dialog opened on a list with entries counts as modified before anything is touched; one
    // opened on an empty list does not.
    EXPECT_TRUE(dialog->IsModified());
    for (int id : {ZEPH_PATHDLG_ID_MOVE_TO, ZEPH_PATHDLG_ID_LINE_TO, ZEPH_PATHDLG_ID_CURVE_TO, ZEPH_PATHDLG_ID_ARC_TO,
                   ZEPH_PATHDLG_ID_CLOSE_PATH, ZEPH_PATHDLG_ID_PICK1, ZEPH_PATHDLG_ID_PICK2, ZEPH_PATHDLG_ID_PICK3})
        EXPECT_TRUE(Enabled(dialog, id)) << id;

    // The arc fields belong to arcs only: other kinds leave them.
    Type(dialog, ZEPH_PATHDLG_ID_RX, "9");
    // A line has one point, so the first pair gets 70, 70 and the other two are set to 0 instead
    // of keeping old text. The 9 typed above must survive this.
    SelectEntry(List(), 1);
    EXPECT_EQ(Texts(kPairs), (std::vector<std::string>{"70", "70", "0", "0", "0", "0"}));
    EXPECT_EQ(FieldText(dialog, ZEPH_PATHDLG_ID_RX), "9");
    SelectEntry(List(), 2);
    EXPECT_EQ(Texts(kPairs), (std::vector<std::string>{"35", "70", "35", "50", "50", "50"}));

    dialog->Show();
    SaveWindowScreenshot(dialog, wxS("PathEditorDialog"));
}

TEST_F(PathEditorDialog, ArcEntryAndItsPoints)
{
    auto* dialog = Open(ZephPathStructArray());
    // Set before the button is pressed, since Add reads the check boxes along with the fields.
    Check(ZEPH_PATHDLG_ID_LARGE_ARC)->SetValue(true);
    AddItem(ZEPH_PATHDLG_ID_ARC_TO, {{ZEPH_PATHDLG_ID_RX, "20"},
                                     {ZEPH_PATHDLG_ID_RY, "10"},
                                     {ZEPH_PATHDLG_ID_ROTATION, "0"},
                                     {ZEPH_PATHDLG_ID_X1, "60"},
                                     {ZEPH_PATHDLG_ID_Y1, "40"}});
    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"arc_to(20, 10, 0, 1, 0, 60, 40);"}));
    // An arc is kept as five points: the two radii, the rotation, the large arc flag and the sweep
    // flag, each of these three in x with y at 0, and then the end point. The text above prints
    // seven numbers out of these ten.
    EXPECT_EQ(PointsOf(dialog->GetPathItemAt(0)), (std::vector<PGPoint>{{20, 10}, {0, 0}, {1, 0}, {0, 0}, {60, 40}}));

    // Selecting an arc sets its fields and the flags.
    Check(ZEPH_PATHDLG_ID_LARGE_ARC)->SetValue(false);
    // Both flags now stand opposite to the entry, so the checks below hold only if selecting the
    // entry writes them.
    Check(ZEPH_PATHDLG_ID_SWEEP)->SetValue(true);
    // A marker in the second pair, which an arc does not use; selecting the arc has to leave it
    // there.
    Type(dialog, ZEPH_PATHDLG_ID_X2, "keep");
    SelectEntry(List(), 0);
    EXPECT_EQ(Texts(kArc), (std::vector<std::string>{"20", "10", "0"}));
    EXPECT_TRUE(Check(ZEPH_PATHDLG_ID_LARGE_ARC)->GetValue());
    EXPECT_FALSE(Check(ZEPH_PATHDLG_ID_SWEEP)->GetValue());
    EXPECT_EQ(Texts({ZEPH_PATHDLG_ID_X1, ZEPH_PATHDLG_ID_Y1, ZEPH_PATHDLG_ID_X2}),
              (std::vector<std::string>{"60", "40", "keep"}));

    // The one buffer runs through the arc's points: an empty rotation
    // repeats the radius, an empty end point the sweep flag's (0, 0).
    Type(dialog, ZEPH_PATHDLG_ID_ROTATION, "");
    Type(dialog, ZEPH_PATHDLG_ID_X1, "");
    Type(dialog, ZEPH_PATHDLG_ID_Y1, "");
    PressButton(dialog, ZEPH_LISTDLG_ID_UPDATE);
    // The rotation takes the 20 left in x by the radius. The flags then put 1 and 0 through the
    // buffer, so the end point reads 0, 0 and not the 60, 40 the entry had.
    EXPECT_EQ(Utf8(List()->GetString(0)), "arc_to(20, 10, 20, 1, 0, 0, 0);");
}

TEST_F(PathEditorDialog, FieldsReadIntoOneRunningBuffer)
{
    auto* dialog = Open(ZephPathStructArray());
    // Only the leading number of a text counts, so "12abc" gives 12. A field with no number keeps
    // what the buffer holds: in the curve the empty second pair repeats 5, 6, and the "x" after 7
    // leaves y at 6. The close_path takes no coordinates, whatever is typed. All cases add to one
    // dialog, so their entries stand at 0 to 3 for the checks further down.
    const struct {
        int button;
        std::vector<std::pair<int, const char*>> fields;
        const char* entry;
    } cases[] = {
        {ZEPH_PATHDLG_ID_MOVE_TO, {{ZEPH_PATHDLG_ID_X1, "12abc"}, {ZEPH_PATHDLG_ID_Y1, ""}}, "move_to(12, 0);"},
        {ZEPH_PATHDLG_ID_CURVE_TO,
         {{ZEPH_PATHDLG_ID_X1, "5"}, {ZEPH_PATHDLG_ID_Y1, "6"}, {ZEPH_PATHDLG_ID_X2, ""}, {ZEPH_PATHDLG_ID_Y2, ""},
          {ZEPH_PATHDLG_ID_X3, "7"}, {ZEPH_PATHDLG_ID_Y3, "x"}},
         "curve_to(5, 6, 5, 6, 7, 6);"},
        {ZEPH_PATHDLG_ID_LINE_TO, {{ZEPH_PATHDLG_ID_X1, "1.23456"}, {ZEPH_PATHDLG_ID_Y1, "-2.5e1"}},
         "line_to(1.235, -25);"},
        {ZEPH_PATHDLG_ID_CLOSE_PATH, {{ZEPH_PATHDLG_ID_X1, "3"}}, "close_path();"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        for (const auto& f : c.fields)
            Type(dialog, f.first, f.second);
        PressButton(dialog, c.button);
        // Reading the selected text also checks that a new entry becomes the selected one.
        EXPECT_EQ(Utf8(List()->GetStringSelection()), c.entry);
    }
    // The fields show the entry added last as it reads.
    SelectEntry(List(), 0);
    // The field was given "12abc" and an empty text; selecting the entry puts back the numbers
    // that were stored.
    EXPECT_EQ(Texts({ZEPH_PATHDLG_ID_X1, ZEPH_PATHDLG_ID_Y1}), (std::vector<std::string>{"12", "0"}));

    // Update on a close_path changes nothing.
    SelectEntry(List(), 3);
    Type(dialog, ZEPH_PATHDLG_ID_X1, "8");
    PressButton(dialog, ZEPH_LISTDLG_ID_UPDATE);
    EXPECT_EQ(Utf8(List()->GetString(3)), "close_path();");
    // On another kind it keeps the kind and takes the fields.
    SelectEntry(List(), 0);
    // Only x is typed. The y of 0 is still in its field from selecting the entry, which gives
    // move_to(8, 0).
    Type(dialog, ZEPH_PATHDLG_ID_X1, "8");
    PressButton(dialog, ZEPH_LISTDLG_ID_UPDATE);
    EXPECT_EQ(Utf8(List()->GetString(0)), "move_to(8, 0);");
    EXPECT_EQ(FieldText(dialog, ZEPH_PATHDLG_ID_X1), "8");
}

TEST_F(PathEditorDialog, OkRebuildsTheItemsAndCancelKeepsThem)
{
    auto* dialog = Open(Items({Item(ZEPH_PATH_MOVE_TO, {{1.23456, 2}}), Item(ZEPH_PATH_CLOSE_PATH, {})}));
    // OK without any edit still builds the items anew from the entries, which carry three
    // decimals, so 1.23456 comes back as 1.235.
    PressButton(dialog, wxID_OK);
    EXPECT_TRUE(dialog->IsModified());
    EXPECT_TRUE(dialog->GetPathItems().IsEqual(
        Items({Item(ZEPH_PATH_MOVE_TO, {{1.235, 2}}), Item(ZEPH_PATH_CLOSE_PATH, {})})));

    auto* empty = Open(ZephPathStructArray());
    EXPECT_FALSE(empty->IsModified());
    PressButton(empty, wxID_OK);
    EXPECT_EQ(empty->GetPathItems().GetCount(), 0u);
    EXPECT_FALSE(empty->IsModified());

    auto* cancelled = Open(DefaultLikePath());
    // Takes out the selected last entry, the close_path, and a move_to is added next, so the list
    // differs from the path passed in when Cancel is pressed.
    PressButton(cancelled, ZEPH_LISTDLG_ID_REMOVE);
    PressButton(cancelled, ZEPH_PATHDLG_ID_MOVE_TO);
    PressButton(cancelled, wxID_CANCEL);
    EXPECT_TRUE(cancelled->GetPathItems().IsEqual(DefaultLikePath()));
}

// What comes in short of points, or of no kind, never reaches the path
// short of them.
TEST_F(PathEditorDialog, ItemsShortOfPointsAndEntriesOfNoKind)
{
    // Missing coordinates are shown as 0, up to the number each kind needs. Kind 9 matches no
    // known kind, so its entry is only the closing ");".
    auto* dialog = Open(Items({Item(ZEPH_PATH_LINE_TO, {}), Item(ZEPH_PATH_CURVE_TO, {{1, 2}}), Item(9, {{5, 5}}),
                               Item(ZEPH_PATH_ARC_TO, {{4, 3}})}));
    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"line_to(0, 0);", "curve_to(1, 2, 0, 0, 0, 0);", ");",
                                                         "arc_to(4, 3, 0, 0, 0, 0, 0);"}));
    SelectEntry(List(), 2);
    EXPECT_EQ(dialog->GetSelectedPathItem().m_Type, 0u);
    // An index outside the list gives an item with no points, so this call needs no selection.
    EXPECT_EQ(dialog->GetPathItemAt(-1).m_Points.GetCount(), 0u);
    PressButton(dialog, wxID_OK);
    // Four items went in and three come out: the entry of no kind is dropped, and the others are
    // filled up with (0, 0) to one point for the line, three for the curve and five for the arc.
    EXPECT_TRUE(dialog->GetPathItems().IsEqual(
        Items({Item(ZEPH_PATH_LINE_TO, {{0, 0}}), Item(ZEPH_PATH_CURVE_TO, {{1, 2}, {0, 0}, {0, 0}}),
               Item(ZEPH_PATH_ARC_TO, {{4, 3}, {0, 0}, {0, 0}, {0, 0}, {0, 0}})})));
}

TEST_F(PathEditorDialog, EachPickFillsItsPair)
{
    auto* dialog = Open(ZephPathStructArray());
    dialog->Show();
    Pump(50);
    const wxPoint place = dialog->GetPosition();
    // Off the centre, with different fractions across and down, so that swapped axes are likely to
    // show up as wrong numbers.
    const wxPoint pixel(View()->GetClientSize().x / 4, View()->GetClientSize().y / 3);
    wxString x, y;
    // The expected texts use three decimals, like the dialog's entries.
    FormatPropertyNumber(x, PickedAt(pixel).x, 3, true);
    FormatPropertyNumber(y, PickedAt(pixel).y, 3, true);
    const struct {
        int pick;
        int x, y;
    } pairs[] = {{ZEPH_PATHDLG_ID_PICK1, ZEPH_PATHDLG_ID_X1, ZEPH_PATHDLG_ID_Y1},
                 {ZEPH_PATHDLG_ID_PICK2, ZEPH_PATHDLG_ID_X2, ZEPH_PATHDLG_ID_Y2},
                 {ZEPH_PATHDLG_ID_PICK3, ZEPH_PATHDLG_ID_X3, ZEPH_PATHDLG_ID_Y3}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.pick);
        // Every field gets a marker before each pick, so a pick that wrote into another pair would
        // be noticed.
        for (int id : kPairs)
            Type(dialog, id, "-");
        // The pick is arranged before the button is pressed, and the fields are read as soon as
        // the press returns.
        PickAt(pixel);
        PressButton(dialog, p.pick);
        for (int id : kPairs)
            EXPECT_EQ(FieldText(dialog, id), id == p.x ? Utf8(x) : id == p.y ? Utf8(y) : "-");
        // Wherever the dialog is during the pick, it has to be back at its old place afterwards.
        EXPECT_EQ(dialog->GetPosition(), place);
    }
    EXPECT_FALSE(dialog->IsModified()) << "a pick changes no entry";

    AbandonPick();
    PressButton(dialog, ZEPH_PATHDLG_ID_PICK2);
    // The last round put "-" in all fields and filled only the third pair, so the marker is still
    // here unless the abandoned pick wrote something.
    EXPECT_EQ(FieldText(dialog, ZEPH_PATHDLG_ID_X2), "-");
    EXPECT_EQ(dialog->GetPosition(), place);
}

}  // namespace
