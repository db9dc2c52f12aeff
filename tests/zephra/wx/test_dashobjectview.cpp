// The object tree: the items mirror the dashboard, their labels and
// colours follow the objects, selecting loads the property window and the
// view, and a selection change waits while the grid edits in a window of
// its own.
#include <gtest/gtest.h>

#include <fstream>

#include <wx/dialog.h>
#include <wx/propgrid/editors.h>
#include <wx/propgrid/propgrid.h>

#include "editortest.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephlayer.h"

namespace {

using namespace zephtest;

// One object element of a plain dashboard file.
std::string Object(int type, const std::string& properties, const std::string& children = "")
{
    // Both strings go into the markup as they are, with no escaping, so callers pass finished
    // elements. Results joined with + become siblings in that order, and a result passed as
    // children nests one level deeper.
    return "<zeph_object><zeph_object_type>" + std::to_string(type) +
           "</zeph_object_type><zeph_object_properties>" + properties +
           "</zeph_object_properties><zeph_object_children>" + children + "</zeph_object_children></zeph_object>";
}

std::string Container(const std::string& extra, const std::string& children)
{
    // Visibility is added only when the caller has not given it, so the element appears once. With
    // "<visible>no</visible>" in extra this stays empty and the container is hidden; with only the
    // clipping element it becomes "<visible>yes</visible>".
    const std::string visible = extra.find("<visible>") == std::string::npos ? "<visible>yes</visible>" : "";
    return Object(3, visible + "<scale_x>1</scale_x><scale_y>1</scale_y>" + extra, children);
}

// The fixture has the same name as the editor class it tests, so code in this namespace must write
// ::DashObjectView to reach the editor class; the bare name means the fixture.
class DashObjectView : public EditorTest {
protected:
    ::DashObjectView* Tree() { return Frame()->GetObjectTree(); }
    wxTreeCtrl* Ctrl() { return Tree()->GetTreeCtrl(); }
    wxPropertyGrid* Grid() { return Frame()->GetPropertiesFrame()->GetPropertyGrid(); }
    std::string Label(ZephObject* object) { return Utf8(Ctrl()->GetItemText(Tree()->FindItem(object))); }
    wxColour Colour(ZephObject* object) { return Ctrl()->GetItemTextColour(Tree()->FindItem(object)); }
    // A fatal failure in here returns only from this helper. Tests therefore wrap the call in
    // ASSERT_NO_FATAL_FAILURE again, or they would run on with the wrong object selected.
    void Select(ZephObject* object) { ASSERT_NO_FATAL_FAILURE(SelectObject(object)); }

    // A layer holding: a hidden clipping container (with a rectangle), a
    // visible clipping container with its clip shape and a second child, a
    // needle "rpm" described "main", a state tracker with one state item.
    void LoadLabelled()
    {
        const std::string stateItem =
            Object(306, "<visible>yes</visible><scale_x>1</scale_x><scale_y>1</scale_y><state_id>MyState</state_id>");
        // The order of these children matters: LabelsAndColoursFollowTheObjects finds them by
        // position, with GetFirstChild and GetNext, and not by name.
        const std::string layer = Object(
            2, "<visible>yes</visible><scale_x>1</scale_x><scale_y>1</scale_y>",
            Container("<visible>no</visible><enable_clipping>yes</enable_clipping>",
                      Object(102, "<visible>yes</visible>")) +
                Container("<enable_clipping>yes</enable_clipping>",
                          Object(101, "<visible>yes</visible>") + Object(102, "<visible>yes</visible>")) +
                Object(303, "<visible>yes</visible><object_id>rpm</object_id><description>main</description>") +
                Object(305, "<visible>yes</visible>", stateItem));
        const std::string path = Temp("labels.zph");
        // The stream is a temporary that dies at the end of this statement. That flushes and
        // closes the file before LoadFile opens it; a named stream would still hold unwritten text
        // at that point.
        std::ofstream(path) << "<kvx_zeph_tree><kvx_zephboard major_version=\"1\" minor_version=\"0\" "
                               "open_password=\"\" edit_password=\"\"><zephboard_object>"
                            << Object(1, "<visible>yes</visible>", layer)
                            << "</zephboard_object></kvx_zephboard></kvx_zeph_tree>";
        ASSERT_TRUE(Frame()->LoadFile(wxString::FromUTF8(path)));
    }
};

TEST_F(DashObjectView, LabelsAndColoursFollowTheObjects)
{
    ASSERT_NO_FATAL_FAILURE(LoadLabelled());
    ZephObject* layer = Board()->GetFirstChild();
    ZephObject* hidden = layer->GetFirstChild();
    ZephObject* clipping = hidden->GetNext();
    ZephObject* needle = clipping->GetNext();
    ZephObject* tracker = needle->GetNext();
    // The default text colour depends on the platform and its theme, so it is read from the root
    // item instead of being written down as a number.
    const wxColour normal = Ctrl()->GetItemTextColour(Ctrl()->GetRootItem());
    struct Case {
        const char* name;
        ZephObject* object;
        const char* label;
        wxColour colour;
    };
    // Being hidden outranks clipping: the first container does both and is red. The first child of
    // a clipping container is its clip shape and is green, even when that container is hidden,
    // while the sibling after it keeps the default colour.
    const Case cases[] = {
        {"root", Board(), "Dashboard", normal},
        {"hidden clipping container: red, not blue", hidden, "Container", wxColour(255, 0, 0)},
        {"the hidden container's clip shape", hidden->GetFirstChild(), "Rectangle", wxColour(0, 128, 0)},
        {"clipping container", clipping, "Container", wxColour(0, 0, 255)},
        {"clip shape", clipping->GetFirstChild(), "Ellipse", wxColour(0, 128, 0)},
        {"second child", clipping->GetFirstChild()->GetNext(), "Rectangle", normal},
        {"needle", needle, "Needle [rpm] (main)", normal},
        {"state item", tracker->GetFirstChild(), "State Item <MyState>", normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Label(c.object), c.label);
        EXPECT_EQ(Colour(c.object), c.colour);
    }

    // Shown again, the container is blue; without clipping every colour is
    // back to the default.
    hidden->SetVisible(true);
    // SetVisible changes the object behind the tree's back, so the tree has to be told to work out
    // its labels and colours again.
    Tree()->RefreshItemLabels();
    EXPECT_EQ(Colour(hidden), wxColour(0, 0, 255));
    ASSERT_NO_FATAL_FAILURE(Select(clipping));
    // ChangePropertyValue acts like an edit by the user and sends the grid's change event. No
    // RefreshItemLabels follows, so the colours below show that a property edit updates the items
    // by itself, the clip shape's included.
    Grid()->ChangePropertyValue(wxS("Container_EnableClipping"), false);
    EXPECT_FALSE(static_cast<ZephContainer*>(clipping)->IsClippingEnabled());
    EXPECT_EQ(Colour(clipping), normal);
    EXPECT_EQ(Colour(clipping->GetFirstChild()), normal);
}

TEST_F(DashObjectView, ItemsMirrorTheGaugeDashboard)
{
    LoadGauge();
    size_t objects = 0;
    for (ZephObject* o = Board(); o != nullptr; o = ZephNextInPreOrder(o, Board()))
        objects++;
    // The walk starts at the board, so the root is counted on both sides. Equal totals rule out
    // leftover items, which the lookup of each object below could not notice.
    EXPECT_EQ(Ctrl()->GetCount(), objects);
    // Every item stands for its object, in child-list order.
    for (ZephObject* o = Board(); o != nullptr; o = ZephNextInPreOrder(o, Board()))
        ASSERT_TRUE(Tree()->FindItem(o).IsOk());
    EXPECT_EQ(Tree()->GetSelectedObject(), Board());
    EXPECT_TRUE(Ctrl()->IsExpanded(Ctrl()->GetRootItem()));
    // The remaining lines only shape the picture: one branch is opened and the window gets a fixed
    // size so that the screenshot shows nested items.
    Ctrl()->Expand(Tree()->FindItem(Board()->GetFirstChild()->GetNext()));
    Tree()->SetSize(320, 520);
    SaveWindowScreenshot(Tree(), wxS("DashObjectView_gauge_tree"));
}

TEST_F(DashObjectView, SelectingLoadsTheGridWithCheckBoxesAndTheView)
{
    ZephObject* layer = Board()->GetFirstChild();
    ASSERT_NO_FATAL_FAILURE(Select(layer));
    EXPECT_EQ(Tree()->GetSelectedObject(), layer);
    wxPGProperty* visible = Grid()->GetPropertyByName(wxS("Object_Visible"));
    ASSERT_NE(visible, nullptr);
    // Without this attribute wxPropertyGrid edits a boolean with a drop-down choice instead of a
    // check box.
    EXPECT_TRUE(visible->GetAttribute(wxPG_BOOL_USE_CHECKBOX).GetBool());
    ASSERT_NE(Grid()->GetPropertyByName(wxS("Container_EnableClipping")), nullptr);
    EXPECT_TRUE(Grid()->GetPropertyByName(wxS("Container_EnableClipping"))->GetAttribute(wxPG_BOOL_USE_CHECKBOX).GetBool());
    EXPECT_EQ(View()->GetSelectedObject(), layer);
    // The first column fits the names.
    EXPECT_LT(Grid()->GetSplitterPosition(), Grid()->GetClientSize().x);

    // A right click selects the item it hits (its menu is not popped up
    // here).
    ::DashObjectView::SetContextMenuHook([](wxMenu&) {});
    ZephObject* second = layer->GetNext();
    // The event is built by hand with the item it hits. ProcessEvent handles it before returning,
    // so the selection can be checked at once without running an event loop.
    wxTreeEvent click(wxEVT_TREE_ITEM_RIGHT_CLICK, Ctrl(), Tree()->FindItem(second));
    Ctrl()->GetEventHandler()->ProcessEvent(click);
    ::DashObjectView::SetContextMenuHook(nullptr);
    EXPECT_EQ(Tree()->GetSelectedObject(), second);
    EXPECT_EQ(View()->GetSelectedObject(), second);
}

// A grid editor that edits in a window of its own (as a colour dialog
// does).
class OwnWindowEditor : public wxPGEditor {
public:
    wxString GetName() const override { return wxS("OwnWindowEditor"); }
    wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty*, const wxPoint&, const wxSize&) const override
    {
        // A dialog is a top-level window even with the grid as its parent, which is what sets this
        // editor apart from controls placed inside the grid. It is shown with Show and not
        // ShowModal, so the test carries on while it is open.
        wxDialog* dialog = new wxDialog(grid, wxID_ANY, wxS("Colour"), wxDefaultPosition, wxSize(120, 80));
        dialog->Show();
        return wxPGWindowList(dialog);
    }
    void UpdateControl(wxPGProperty*, wxWindow*) const override {}
    bool OnEvent(wxPropertyGrid*, wxPGProperty*, wxWindow*, wxEvent&) const override { return false; }
    bool GetValueFromControl(wxVariant&, wxPGProperty*, wxWindow*) const override { return false; }
    void SetValueToUnspecified(wxPGProperty*, wxWindow*) const override {}
};

TEST_F(DashObjectView, SelectionWaitsWhileTheGridEditsInAWindowOfItsOwn)
{
    ZephObject* layer = Board()->GetFirstChild();
    ASSERT_NO_FATAL_FAILURE(Select(layer));
    // The static makes the registration happen once per process, also when the test is repeated.
    // The property grid keeps registered editors and deletes them itself, so nothing here frees
    // it.
    static wxPGEditor* editor = wxPropertyGrid::RegisterEditorClass(new OwnWindowEditor);
    wxPGProperty* description = Grid()->GetPropertyByName(wxS("Object_Description"));
    ASSERT_NE(description, nullptr);
    description->SetEditor(editor);
    Grid()->SelectProperty(description, true);
    // This confirms the precondition: the grid really is editing in the dialog. Otherwise the
    // refused selection below would prove nothing.
    ASSERT_NE(dynamic_cast<wxDialog*>(Grid()->GetEditorControl()), nullptr);
    Ctrl()->SelectItem(Tree()->FindItem(layer->GetNext()));
    EXPECT_EQ(Tree()->GetSelectedObject(), layer);  // vetoed

    // With the grid's own text editor the value is committed and the
    // selection moves.
    description->SetEditor(wxPGEditor_TextCtrl);
    // A new editor takes effect when the property is selected again. Clearing the selection first
    // drops the dialog, and the next SelectProperty builds the text control.
    Grid()->ClearSelection();
    Grid()->SelectProperty(description, true);
    wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(Grid()->GetEditorControl());
    ASSERT_NE(text, nullptr);
    // The text is only in the control so far; the object gets it when the selection moves on. The
    // last check reads it from the layer that was left, not from the newly selected object.
    text->SetValue(wxS("typed"));
    ASSERT_NO_FATAL_FAILURE(Select(layer->GetNext()));
    EXPECT_EQ(Tree()->GetSelectedObject(), layer->GetNext());
    EXPECT_EQ(Utf8(PStringToWx(layer->GetDescription())), "typed");
}

TEST_F(DashObjectView, CreatedByClassNameWithItsTree)
{
    // The view is made by name through wx run-time type information and has no parent window, so
    // the unique_ptr is its sole owner.
    std::unique_ptr<::DashObjectView> view(
        dynamic_cast<::DashObjectView*>(wxCreateDynamicObject(wxS("DashObjectView"))));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetTreeCtrl(), nullptr);  // no window before Create
    for (const char* name : {"DashObjectProperties", "NeedleTesterFrame", "FloatingStatusFrame", "XYPosFrame"}) {
        const wxClassInfo* info = wxClassInfo::FindClass(wxString::FromUTF8(name));
        ASSERT_NE(info, nullptr) << name;
        // These frames are known to wx's class table but cannot be made by name, since they have
        // no default constructor registered. Their place under wxFrame must still be recorded.
        EXPECT_FALSE(info->IsDynamic()) << name;
        EXPECT_TRUE(info->IsKindOf(wxCLASSINFO(wxFrame))) << name;
    }
    EXPECT_EQ(Tree()->GetTreeCtrl()->GetId(), ZEPH_TREE_ID_TREE);
}

}  // namespace
