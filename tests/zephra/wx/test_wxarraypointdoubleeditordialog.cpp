// The point-list editor: its controls, the entries it starts with, reading
// typed numbers, the list buttons and their enabling, OK and Cancel, and
// picking a point on the editor's dashboard.
#include <gtest/gtest.h>

#include <wx/stattext.h>

#include "propertytest.h"
#include "zephra/editor/wxarraypointdoubleeditordialog.h"
#include "zephra/zephproperties/propertynumber.h"
#include "zephra/zephproperties/zephlistproperty.h"

namespace {

using namespace zephtest;

// The suite is named after the dialog.
class wxArrayPointDoubleEditorDialog : public ListDialogTest<::wxArrayPointDoubleEditorDialog> {
protected:
    ::wxArrayPointDoubleEditorDialog* Open(const wxArrayPGPoint& list) { return OpenDialog(list, wxS("Point Editor")); }
    std::vector<std::string> XY() { return FieldTexts(m_Dialog.get(), {ZEPH_POINTDLG_ID_X, ZEPH_POINTDLG_ID_Y}); }
};

TEST_F(wxArrayPointDoubleEditorDialog, ControlsAndTheEntriesItStartsWith)
{
    auto* dialog = Open(Points({{10, 20}, {30.5, 40.25}}));
    const struct {
        int id;
        const char* label;
    } controls[] = {
        {ZEPH_POINTDLG_ID_ADD, "Add"},  {ZEPH_POINTDLG_ID_PICK, "Pick"},   {ZEPH_LISTDLG_ID_UPDATE, "Update"},
        {ZEPH_LISTDLG_ID_REMOVE, "Remove"}, {ZEPH_LISTDLG_ID_UP, "Up"},    {ZEPH_LISTDLG_ID_DOWN, "Down"},
        {wxID_OK, "&OK"},              {wxID_CANCEL, "&Cancel"},
    };
    for (const auto& c : controls) {
        wxButton* button = dynamic_cast<wxButton*>(dialog->FindWindow(c.id));
        ASSERT_NE(button, nullptr) << c.label;
        EXPECT_EQ(Utf8(button->GetLabel()), c.label);
    }
    EXPECT_EQ(Field(dialog, ZEPH_POINTDLG_ID_X)->GetSize().x, 60);
    EXPECT_EQ(Field(dialog, ZEPH_POINTDLG_ID_Y)->GetSize().x, 60);
    EXPECT_EQ(List()->GetId(), ZEPH_LISTDLG_ID_LIST);
    EXPECT_TRUE(dialog->GetExtraStyle() & wxWS_EX_BLOCK_EVENTS);
    EXPECT_EQ(Utf8(dialog->GetClassInfo()->GetClassName()), "wxArrayPointDoubleEditorDialog");

    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"10, 20", "30.5, 40.25"}));
    EXPECT_EQ(List()->GetSelection(), 1);
    EXPECT_EQ(XY(), (std::vector<std::string>{"30.5", "40.25"}));
    dialog->Show();
    SaveWindowScreenshot(dialog, wxS("wxArrayPointDoubleEditorDialog"));
}

// Made by class name and created in the second step, as the toolkit makes
// dialogs: each of the three starts empty and unmodified.
TEST_F(wxArrayPointDoubleEditorDialog, TheThreeDialogsMadeByClassName)
{
    for (const wchar_t* name : {L"wxArrayPointDoubleEditorDialog", L"PathEditorDialog", L"ColorStopEditorDialog"}) {
        SCOPED_TRACE(Utf8(name));
        auto* dialog = dynamic_cast<ZephListEditorDialog*>(wxCreateDynamicObject(name));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->Create(Frame(), wxID_ANY, wxS("Editor")));
        EXPECT_EQ(dialog->GetListBox()->GetCount(), 0u);
        EXPECT_FALSE(dialog->IsModified());
        EXPECT_TRUE(dialog->IsKindOf(wxCLASSINFO(wxDialog)));
        dialog->Destroy();
    }
}

TEST_F(wxArrayPointDoubleEditorDialog, OkRebuildsFromTheEntriesEvenUnchanged)
{
    auto* dialog = Open(Points({{1.23456, 2}, {-0.0004, 7}}));
    EXPECT_TRUE(dialog->IsModified());
    PressButton(dialog, wxID_OK);
    EXPECT_TRUE(dialog->GetPoints().IsEqual(Points({{1.235, 2}, {-0.0, 7}})));
    EXPECT_TRUE(dialog->IsModified());

    // Nothing given, nothing done: not modified, and OK gives nothing.
    auto* empty = Open(wxArrayPGPoint());
    EXPECT_FALSE(empty->IsModified());
    EXPECT_FALSE(Enabled(empty, ZEPH_LISTDLG_ID_REMOVE));
    PressButton(empty, wxID_OK);
    EXPECT_EQ(empty->GetPoints().GetCount(), 0u);
    EXPECT_FALSE(empty->IsModified());
}

TEST_F(wxArrayPointDoubleEditorDialog, FieldsAreReadByTheirLeadingNumber)
{
    auto* dialog = Open(wxArrayPGPoint());
    const struct {
        const char* x;
        const char* y;
        const char* entry;
        std::vector<std::string> fields;
    } cases[] = {
        {"12abc", "", "12, 0", {"12", "0"}},
        {" 7.25", "-3x", "7.25, -3", {"7.25", "-3"}},
        {"abc", "1,5", "0, 1", {"0", "1"}},
        {"1e999", "2.00049", "0, 2", {"0", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Type(dialog, ZEPH_POINTDLG_ID_X, c.x);
        Type(dialog, ZEPH_POINTDLG_ID_Y, c.y);
        PressButton(dialog, ZEPH_POINTDLG_ID_ADD);
        EXPECT_EQ(Utf8(List()->GetStringSelection()), c.entry);
        EXPECT_EQ(XY(), c.fields);
    }
    EXPECT_TRUE(dialog->IsModified());
    EXPECT_EQ(dialog->GetPointAt(0), PGPoint(12, 0));
    EXPECT_EQ(dialog->GetPointAt(7), PGPoint(0, 0));
}

TEST_F(wxArrayPointDoubleEditorDialog, ListButtonsFollowTheSelection)
{
    auto* dialog = Open(Points({{1, 1}, {2, 2}, {3, 3}}));
    List()->SetSelection(wxNOT_FOUND);
    const struct {
        int selection;
        bool update, remove, up, down;
    } cases[] = {
        {wxNOT_FOUND, false, false, false, false},
        {0, true, true, false, true},
        {1, true, true, true, true},
        {2, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        List()->SetSelection(c.selection);
        EXPECT_EQ(Enabled(dialog, ZEPH_LISTDLG_ID_UPDATE), c.update);
        EXPECT_EQ(Enabled(dialog, ZEPH_LISTDLG_ID_REMOVE), c.remove);
        EXPECT_EQ(Enabled(dialog, ZEPH_LISTDLG_ID_UP), c.up);
        EXPECT_EQ(Enabled(dialog, ZEPH_LISTDLG_ID_DOWN), c.down);
        EXPECT_TRUE(Enabled(dialog, ZEPH_POINTDLG_ID_ADD));
        EXPECT_TRUE(Enabled(dialog, ZEPH_POINTDLG_ID_PICK));
    }
}

TEST_F(wxArrayPointDoubleEditorDialog, UpDownUpdateAndRemove)
{
    auto* dialog = Open(Points({{1, 1}, {2, 2}, {3, 3}}));
    SelectEntry(List(), 2);
    PressButton(dialog, ZEPH_LISTDLG_ID_UP);
    PressButton(dialog, ZEPH_LISTDLG_ID_UP);
    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"3, 3", "1, 1", "2, 2"}));
    EXPECT_EQ(List()->GetSelection(), 0);
    PressButton(dialog, ZEPH_LISTDLG_ID_DOWN);
    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"1, 1", "3, 3", "2, 2"}));
    EXPECT_EQ(List()->GetSelection(), 1);
    EXPECT_EQ(XY(), (std::vector<std::string>{"3", "3"}));

    // Update takes the fields as typed and leaves them so.
    Type(dialog, ZEPH_POINTDLG_ID_X, "4.5x");
    Type(dialog, ZEPH_POINTDLG_ID_Y, "-6");
    PressButton(dialog, ZEPH_LISTDLG_ID_UPDATE);
    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"1, 1", "4.5, -6", "2, 2"}));
    EXPECT_EQ(XY(), (std::vector<std::string>{"4.5x", "-6"}));

    // An equal point added selects the first of its text: Remove deletes
    // that one, and the fields keep the removed point.
    Type(dialog, ZEPH_POINTDLG_ID_X, "1.0");
    Type(dialog, ZEPH_POINTDLG_ID_Y, "1");
    PressButton(dialog, ZEPH_POINTDLG_ID_ADD);
    EXPECT_EQ(List()->GetSelection(), 0);
    PressButton(dialog, ZEPH_LISTDLG_ID_REMOVE);
    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"4.5, -6", "2, 2", "1, 1"}));
    EXPECT_EQ(List()->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(XY(), (std::vector<std::string>{"1", "1"}));

    PressButton(dialog, wxID_OK);
    EXPECT_TRUE(dialog->GetPoints().IsEqual(Points({{4.5, -6}, {2, 2}, {1, 1}})));
}

TEST_F(wxArrayPointDoubleEditorDialog, CancelKeepsTheListGiven)
{
    const wxArrayPGPoint given = Points({{1.23456, 2}});
    auto* dialog = Open(given);
    PressButton(dialog, ZEPH_LISTDLG_ID_REMOVE);
    PressButton(dialog, wxID_CANCEL);
    EXPECT_TRUE(dialog->GetPoints().IsEqual(given));
    EXPECT_EQ(dialog->GetPoints().GetItem(0)->x, 1.23456);
}

// The user at the mouse: a modal run where the buttons are clicked.
TEST_F(wxArrayPointDoubleEditorDialog, ClickedInAModalRun)
{
    m_Unexpected.Unregister();  // shown for real
    auto* dialog = Open(wxArrayPGPoint());
    wxTimer safety;
    safety.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) {
        ADD_FAILURE() << "the clicks did not end the dialog";
        dialog->EndModal(wxID_CANCEL);
    });
    safety.StartOnce(8000);
    wxTheApp->CallAfter([dialog] {
        PumpUntil([dialog] { return dialog->IsShownOnScreen(); });
        Pump(50);
        Type(dialog, ZEPH_POINTDLG_ID_X, "3");
        Type(dialog, ZEPH_POINTDLG_ID_Y, "4");
        ClickOnScreen(dialog->FindWindow(ZEPH_POINTDLG_ID_ADD));
        PumpUntil([dialog] { return dialog->GetListBox()->GetCount() == 1; });
        ClickOnScreen(dialog->FindWindow(wxID_OK));
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    m_Unexpected.Register();
    EXPECT_TRUE(dialog->IsModified());
    EXPECT_TRUE(dialog->GetPoints().IsEqual(Points({{3, 4}})));
}

TEST_F(wxArrayPointDoubleEditorDialog, PickFillsTheFieldsFromOutOfSight)
{
    auto* dialog = Open(Points({{1, 2}}));
    dialog->Show();
    Pump(50);
    const wxPoint place = dialog->GetPosition();
    const wxPoint pixel(View()->GetClientSize().x / 3, View()->GetClientSize().y / 4);
    wxPoint during;
    // Where the dialog waits is read, then the click completes the pick.
    DuringPick([&] {
        during = dialog->GetPosition();
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetPosition(Floating()->ScreenToClient(View()->ClientToScreen(pixel)));
        Floating()->GetEventHandler()->ProcessEvent(up);
    });
    PressButton(dialog, ZEPH_POINTDLG_ID_PICK);
    EXPECT_EQ(during, wxPoint(4000, 4000));
    EXPECT_EQ(dialog->GetPosition(), place);
    wxString x, y;
    FormatPropertyNumber(x, PickedAt(pixel).x, 3, true);
    FormatPropertyNumber(y, PickedAt(pixel).y, 3, true);
    EXPECT_EQ(XY(), (std::vector<std::string>{Utf8(x), Utf8(y)}));
    EXPECT_EQ(Entries(List()), (std::vector<std::string>{"1, 2"})) << "a pick adds nothing";

    // Abandoned: the fields stay, the dialog comes back.
    Type(dialog, ZEPH_POINTDLG_ID_X, "typed");
    AbandonPick();
    PressButton(dialog, ZEPH_POINTDLG_ID_PICK);
    EXPECT_EQ(FieldText(dialog, ZEPH_POINTDLG_ID_X), "typed");
    EXPECT_EQ(dialog->GetPosition(), place);
}

TEST_F(wxArrayPointDoubleEditorDialog, PickWithoutAnEditorDoesNothing)
{
    m_Dialog.reset(new ::wxArrayPointDoubleEditorDialog(wxArrayPGPoint(), nullptr, wxID_ANY, wxS("Point Editor")));
    m_Dialog->Show();
    Frame()->Close(true);
    ASSERT_TRUE(PumpUntil([this] { return !m_Frame; }));
    ASSERT_EQ(GetEditorFrame(), nullptr);
    const wxPoint place = m_Dialog->GetPosition();
    Type(m_Dialog.get(), ZEPH_POINTDLG_ID_X, "5");
    PressButton(m_Dialog.get(), ZEPH_POINTDLG_ID_PICK);
    EXPECT_EQ(FieldText(m_Dialog.get(), ZEPH_POINTDLG_ID_X), "5");
    EXPECT_EQ(m_Dialog->GetPosition(), place);
}

// The editor's own road: the dialog opened modally, Pick clicked, the point
// clicked in the view.
TEST_F(wxArrayPointDoubleEditorDialog, PickFromTheModalDialogTakesAClickInTheView)
{
    m_Unexpected.Unregister();
    auto* dialog = Open(wxArrayPGPoint());
    const wxPoint pixel(View()->GetClientSize().x / 2 + 17, View()->GetClientSize().y / 2 - 9);
    wxTimer safety;
    safety.Bind(wxEVT_TIMER, [this, dialog](wxTimerEvent&) {
        ADD_FAILURE() << "the pick did not get its click";
        if (Floating()->IsPicking()) {
            wxKeyEvent key(wxEVT_CHAR);
            key.m_keyCode = WXK_ESCAPE;
            Floating()->GetEventHandler()->ProcessEvent(key);
        } else if (dialog->IsModal()) {
            dialog->EndModal(wxID_CANCEL);
        }
    });
    safety.StartOnce(10000);
    DuringPick([this, pixel] {
        wxUIActionSimulator mouse;
        mouse.MouseMove(View()->ClientToScreen(pixel));
        Pump(30);
        mouse.MouseClick();
    });
    wxTheApp->CallAfter([dialog] {
        PumpUntil([dialog] { return dialog->IsShownOnScreen(); });
        Pump(50);
        ClickOnScreen(dialog->FindWindow(ZEPH_POINTDLG_ID_PICK));
        PumpUntil([dialog] { return !Field(dialog, ZEPH_POINTDLG_ID_X)->GetValue().empty(); }, 8000);
        dialog->EndModal(wxID_OK);
    });
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    m_Unexpected.Register();
    wxString x, y;
    FormatPropertyNumber(x, PickedAt(pixel).x, 3, true);
    FormatPropertyNumber(y, PickedAt(pixel).y, 3, true);
    EXPECT_EQ(XY(), (std::vector<std::string>{Utf8(x), Utf8(y)}));
}

}  // namespace
