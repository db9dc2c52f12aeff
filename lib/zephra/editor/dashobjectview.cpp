/*
 * Shows the dashboard's objects as a tree and carries out the editing commands on them: add, move,
 * cut, copy, paste, delete, normalize and restore. A tree item refers to its object without owning
 * it, and the commands change the object list and the items side by side so that both keep the
 * same order. Selecting an item refills the property grid and updates the board view; code that
 * changes the selected object without changing the selection goes through ReloadProperties or
 * OnSelectionChanged instead. Copied objects live in one process-wide buffer, and a paste inserts
 * a fresh clone of it.
 */
#include "zephra/editor/dashobjectview.h"

#include <vector>

#include <memory>

#include <wx/colordlg.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/module.h>
#include <wx/msgdlg.h>
#include <wx/propgrid/propgrid.h>
#include <wx/sizer.h>

#include "foundation/wx/pstringwx.h"
#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/zephboardview.h"
#include "zephra/zephboard.h"
#include "zephra/zephcondition.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephfactory.h"
#include "zephra/zephline.h"
#include "zephra/zephstatetracker.h"
#include "zephra/zephtext.h"
#include "zephra/zephtickmarks.h"

wxIMPLEMENT_DYNAMIC_CLASS(DashObjectView, wxFrame);

// The add commands are bound by number, not by name. A menu id given to a new entry of kTypes has
// to fall within one of the ids or ranges bound to OnAddObject here, or choosing it does nothing.
wxBEGIN_EVENT_TABLE(DashObjectView, wxFrame)
    EVT_CLOSE(DashObjectView::OnClose)
    EVT_TREE_SEL_CHANGED(ZEPH_TREE_ID_TREE, DashObjectView::OnSelectionChanged)
    EVT_TREE_SEL_CHANGING(ZEPH_TREE_ID_TREE, DashObjectView::OnSelectionChanging)
    EVT_UPDATE_UI(ZEPH_TREE_ID_TREE, DashObjectView::OnUpdateUI)
    EVT_TREE_ITEM_RIGHT_CLICK(ZEPH_TREE_ID_TREE, DashObjectView::OnItemRightClick)
    EVT_MENU(ZEPH_TREE_ID_NORMALIZE, DashObjectView::OnNormalizeChildren)
    EVT_MENU(ZEPH_TREE_ID_MOVE_UP, DashObjectView::OnMoveObjectUp)
    EVT_MENU(ZEPH_TREE_ID_MOVE_DOWN, DashObjectView::OnMoveObjectDown)
    EVT_MENU(ZEPH_TREE_ID_COPY, DashObjectView::OnCopyObject)
    EVT_MENU(ZEPH_TREE_ID_CUT, DashObjectView::OnCutObject)
    EVT_MENU(ZEPH_TREE_ID_PASTE_BEFORE, DashObjectView::OnPasteBeforeObject)
    EVT_MENU(ZEPH_TREE_ID_PASTE_AFTER, DashObjectView::OnPasteAfterObject)
    EVT_MENU(ZEPH_TREE_ID_PASTE_AS_CHILD, DashObjectView::OnPasteAsChild)
    EVT_MENU(ZEPH_TREE_ID_DELETE, DashObjectView::OnDeleteObject)
    EVT_MENU(10405, DashObjectView::OnAddObject)
    EVT_MENU(10406, DashObjectView::OnAddObject)
    EVT_MENU_RANGE(10453, 10461, DashObjectView::OnAddObject)
    EVT_MENU_RANGE(10553, 10559, DashObjectView::OnAddObject)
wxEND_EVENT_TABLE()

namespace {

// Ties an object type to its menu command and texts. wxTRANSLATE merely marks the strings for
// extraction; BuildContextMenu translates them when the menu is made, so the language in force
// then applies. A new type also needs its menu id in AddEntriesFor before the menu offers it.
const ZephObjectTypeEntry kTypes[] = {
    {ZEPH_TYPE_LAYER, 10405, wxTRANSLATE("Layer"), wxTRANSLATE("Add a new layer object")},
    {ZEPH_TYPE_CONTAINER, 10406, wxTRANSLATE("Container"), wxTRANSLATE("Add a new container object")},
    {ZEPH_TYPE_LINE, 10453, wxTRANSLATE("Line"), wxTRANSLATE("Add a new line object")},
    {ZEPH_TYPE_ELLIPSE, 10454, wxTRANSLATE("Ellipse"), wxTRANSLATE("Add a new ellipse object")},
    {ZEPH_TYPE_RECTANGLE, 10455, wxTRANSLATE("Rectangle"), wxTRANSLATE("Add a new rectangle object")},
    {ZEPH_TYPE_ROUND_RECTANGLE, 10456, wxTRANSLATE("Rounded Rectangle"),
     wxTRANSLATE("Add a new rounded rectangle object")},
    {ZEPH_TYPE_ARC, 10457, wxTRANSLATE("Arc"), wxTRANSLATE("Add a new arc object")},
    {ZEPH_TYPE_POLYGON, 10458, wxTRANSLATE("Polygon"), wxTRANSLATE("Add a new polygon object")},
    {ZEPH_TYPE_CURVE, 10459, wxTRANSLATE("Bezier Curve"), wxTRANSLATE("Add a new curve object")},
    {ZEPH_TYPE_WEDGE, 10460, wxTRANSLATE("Pie Wedge"), wxTRANSLATE("Add a new wedge object")},
    {ZEPH_TYPE_PATH, 10461, wxTRANSLATE("Path"), wxTRANSLATE("Add a new path object")},
    {ZEPH_TYPE_PICTURE, 10553, wxTRANSLATE("Picture"), wxTRANSLATE("Add a new picture object")},
    {ZEPH_TYPE_TICK_MARKS, 10554, wxTRANSLATE("Tick Marks"), wxTRANSLATE("Add a new tick marks object")},
    {ZEPH_TYPE_TEXT, 10555, wxTRANSLATE("Text"), wxTRANSLATE("Add a new text object")},
    {ZEPH_TYPE_NEEDLE, 10556, wxTRANSLATE("Needle"), wxTRANSLATE("Add a new needle object")},
    {ZEPH_TYPE_CONDITION, 10557, wxTRANSLATE("Condition"), wxTRANSLATE("Add a new condition object")},
    {ZEPH_TYPE_STATE_TRACKER, 10558, wxTRANSLATE("State Tracker"), wxTRANSLATE("Add a new state tracker object")},
    {ZEPH_TYPE_STATE_ITEM, 10559, wxTRANSLATE("State Item"), wxTRANSLATE("Add a new state item object")},
};

// Label colours set by RelabelItem: red for a hidden object, blue for a group that clips, green
// for the first child of such a group.
const wxColour kHidden(255, 0, 0, 255);
const wxColour kClipping(0, 0, 255, 255);
const wxColour kClipShape(0, 128, 0, 255);

// Accepts null, so a caller can pass a parent without testing it first. The type is checked before
// the cast because IsClippingEnabled is reached through ZephContainer. State items do not count
// here, although IsContainerFamily includes them.
bool IsClippingGroup(const ZephObject* object)
{
    if (object == nullptr)
        return false;
    int32_t type = object->GetTypeId();
    return (type == ZEPH_TYPE_LAYER || type == ZEPH_TYPE_CONTAINER) &&
           static_cast<const ZephContainer*>(object)->IsClippingEnabled();
}

// Whether a window the grid edits in is one of its own, not a control
// inside the grid.
bool IsOwnWindow(wxWindow* window)
{
    // A null window gives false, so a grid with no open editor does not hold up a selection
    // change.
    return window != nullptr && (dynamic_cast<wxTopLevelWindow*>(window) != nullptr ||
                                 dynamic_cast<wxDialog*>(window) != nullptr ||
                                 dynamic_cast<wxFrame*>(window) != nullptr ||
                                 dynamic_cast<wxColourDialog*>(window) != nullptr);
}

// The copy buffer of the tree commands, for the whole process.
std::unique_ptr<ZephObject>& CopyBuffer()
{
    // Built on first use. ZephCopyBufferModule empties it at toolkit shutdown, so the later
    // destruction of this static has no object left to free.
    static std::unique_ptr<ZephObject> buffer;
    return buffer;
}

// The function that receives the context menu in place of the popup. While it is empty,
// ShowContextMenu pops the menu up as usual.
std::function<void(wxMenu&)>& ContextMenuHook()
{
    static std::function<void(wxMenu&)> hook;
    return hook;
}

// Frees the copy buffer when the toolkit shuts down, while the graphics
// layer its objects draw with still stands.
class ZephCopyBufferModule : public wxModule {
public:
    // Nothing to set up, but the result must be true: wxWidgets gives up starting the application
    // when a module's OnInit fails.
    bool OnInit() override { return true; }
    void OnExit() override { DashObjectView::ClearCopyBuffer(); }

private:
    wxDECLARE_DYNAMIC_CLASS(ZephCopyBufferModule);
};

// The class information registered here is how wxWidgets finds the module at startup and creates
// it; no code has to mention it by name.
wxIMPLEMENT_DYNAMIC_CLASS(ZephCopyBufferModule, wxModule);

// The types OnNormalizeChildren casts to ZephContainer. A type added here must therefore derive
// from that class. The dashboard itself is left out, and its menu has the normalize command
// disabled.
bool IsContainerFamily(int32_t type)
{
    return type == ZEPH_TYPE_LAYER || type == ZEPH_TYPE_CONTAINER || type == ZEPH_TYPE_STATE_ITEM;
}

// The add entries offered under an object of the type, in menu order;
// 0 stands for a separator.
std::vector<int> AddEntriesFor(int32_t type)
{
    // No entry of kTypes has the menu id 0, so looking up a 0 finds nothing, and BuildContextMenu
    // turns that into a separator. A state tracker offers state items alone (10559), and a type
    // not named here gives an empty list, which the menu shows as "(none)".
    switch (type) {
    case ZEPH_TYPE_DASHBOARD:
        return {10405};
    case ZEPH_TYPE_LAYER:
    case ZEPH_TYPE_CONTAINER:
    case ZEPH_TYPE_NEEDLE:
    case ZEPH_TYPE_STATE_ITEM:
        return {10406, 0, 10554, 10556, 10557, 10558, 0, 10453, 10454, 10455, 10456,
                10457, 10458, 10459, 10460, 10461, 10553, 10555};
    case ZEPH_TYPE_STATE_TRACKER:
        return {10559};
    default:
        return {};
    }
}

}  // namespace

// count must point to a valid variable, as it is written without a test. The array is static, so
// the caller must not free it.
const ZephObjectTypeEntry* ZephObjectTypeEntries(size_t* count)
{
    *count = sizeof(kTypes) / sizeof(kTypes[0]);
    return kTypes;
}

// Returns null for a type without an entry in the table, such as the dashboard, which cannot be
// added from the menu.
const ZephObjectTypeEntry* ZephFindTypeEntry(int32_t typeId)
{
    for (const ZephObjectTypeEntry& entry : kTypes) {
        if (entry.typeId == typeId)
            return &entry;
    }
    return nullptr;
}

// The reverse lookup, from a chosen command to its type. Null is an ordinary answer here:
// BuildContextMenu uses it to recognize separators, and OnAddObject to ignore an unknown id.
const ZephObjectTypeEntry* ZephFindTypeEntryByMenuId(int menuId)
{
    for (const ZephObjectTypeEntry& entry : kTypes) {
        if (entry.menuId == menuId)
            return &entry;
    }
    return nullptr;
}

DashObjectView::DashObjectView() = default;

DashObjectView::DashObjectView(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

// When the frame cannot be created, no tree control is made either. After success the tree is
// still empty; RebuildTree fills it from the frame's dashboard.
bool DashObjectView::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                            const wxSize& size, long style)
{
    if (!wxFrame::Create(parent, id, title, pos, size, style))
        return false;
    // Single selection matters: the commands act on the one item GetSelection returns, and
    // wxTreeCtrl allows that call only without wxTR_MULTIPLE.
    m_Tree = new wxTreeCtrl(this, ZEPH_TREE_ID_TREE, wxDefaultPosition, wxDefaultSize,
                            wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_SINGLE);
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(m_Tree, 1, wxEXPAND);
    SetSizer(top);
    return true;
}

// Null when the parent is not an editor frame, so callers test the result before using it.
DashEditFrame* DashObjectView::GetFrame() const
{
    return dynamic_cast<DashEditFrame*>(GetParent());
}

Zephboard* DashObjectView::GetDashboard() const
{
    DashEditFrame* frame = GetFrame();
    return frame != nullptr ? frame->GetDashboard() : nullptr;
}

// The cast is unchecked, so an item put into this tree must carry DashObjectTreeItemData or no
// data at all. An invalid item gives null, which lets callers pass a selection straight in.
ZephObject* DashObjectView::GetItemObject(const wxTreeItemId& item) const
{
    if (m_Tree == nullptr || !item.IsOk())
        return nullptr;
    DashObjectTreeItemData* data = static_cast<DashObjectTreeItemData*>(m_Tree->GetItemData(item));
    return data != nullptr ? data->GetObject() : nullptr;
}

ZephObject* DashObjectView::GetSelectedObject() const
{
    return m_Tree != nullptr ? GetItemObject(m_Tree->GetSelection()) : nullptr;
}

// Climbs from the object to the root, then walks the items down the same path, matching children
// by object pointer. For an object B inside A inside the board the chain is B, A and is read
// backwards: A's item is found under the root, then B's under that. The board itself gives an
// empty chain and so the root item. The last comparison rejects an object that belongs to another
// board.
wxTreeItemId DashObjectView::FindItem(const ZephObject* object) const
{
    if (m_Tree == nullptr || object == nullptr || !m_Tree->GetRootItem().IsOk())
        return wxTreeItemId();
    // The object's path from the root gives the item's path: each object's
    // index among its siblings is its item's.
    std::vector<const ZephObject*> chain;
    for (const ZephObject* o = object; o->GetParent() != nullptr; o = o->GetParent())
        chain.push_back(o);
    wxTreeItemId item = m_Tree->GetRootItem();
    for (auto it = chain.rbegin(); it != chain.rend() && item.IsOk(); ++it) {
        wxTreeItemIdValue cookie;
        wxTreeItemId child = m_Tree->GetFirstChild(item, cookie);
        while (child.IsOk() && GetItemObject(child) != *it)
            child = m_Tree->GetNextChild(item, cookie);
        item = child;
    }
    return item.IsOk() && GetItemObject(item) == object ? item : wxTreeItemId();
}

// Replaces the items with new ones for the frame's present dashboard. They start with bare type
// names; identifiers, descriptions and colours are added by RefreshItemLabels.
void DashObjectView::RebuildTree()
{
    Zephboard* dashboard = GetDashboard();
    if (m_Tree == nullptr)
        return;
    // The old items go before the dashboard is tested, so a frame without a dashboard leaves an
    // empty tree rather than items pointing at old objects.
    m_Tree->DeleteAllItems();
    if (dashboard == nullptr)
        return;
    wxTreeItemId root =
        m_Tree->AddRoot(PStringToWx(dashboard->GetTypeName()), -1, -1, new DashObjectTreeItemData(dashboard));
    AppendChildItems(root, dashboard);
    m_Tree->Expand(root);
    m_Tree->SelectItem(root);
    // The control selects a new root itself, without telling: the property
    // window and the view are told here.
    ReloadProperties();
}

// Adds the object's descendants below an item that already exists, in sibling order. Item order
// must match object order, since OnPasteBeforeObject inserts by position and RestoreObject finds
// its way back by child index.
void DashObjectView::AppendChildItems(const wxTreeItemId& item, ZephObject* object)
{
    for (ZephObject* child = object->GetFirstChild(); child != nullptr; child = child->GetNext()) {
        wxTreeItemId childItem =
            m_Tree->AppendItem(item, PStringToWx(child->GetTypeName()), -1, -1, new DashObjectTreeItemData(child));
        AppendChildItems(childItem, child);
    }
}

// Without a valid item the whole tree is relabelled. The normal text colour is read from the root,
// which RelabelItem does not recolour, so an item that loses its special colour can get the plain
// one back.
void DashObjectView::RefreshItemLabels(const wxTreeItemId& item)
{
    if (m_Tree == nullptr)
        return;
    const wxTreeItemId root = m_Tree->GetRootItem();
    const wxTreeItemId start = item.IsOk() ? item : root;
    if (start.IsOk())
        RelabelItem(start, root.IsOk() ? m_Tree->GetItemTextColour(root) : wxColour());
    DashEditFrame* frame = GetFrame();
    if (frame != nullptr)
        frame->RefreshView();
}

// Builds the label from the parts that are not empty, then does the same for the children. An
// object with type name Line, id n1 and description Red reads "Line [n1] (Red)"; a state item has
// its state id in angle brackets right after the type name.
void DashObjectView::RelabelItem(const wxTreeItemId& item, const wxColour& normal)
{
    ZephObject* object = GetItemObject(item);
    if (object != nullptr) {
        wxString label = PStringToWx(object->GetTypeName());
        if (object->GetTypeId() == ZEPH_TYPE_STATE_ITEM)
            label += wxString::Format(wxS(" <%s>"), PStringToWx(static_cast<ZephStateItem*>(object)->GetStateId()));
        if (!object->GetId().IsEmpty())
            label += wxString::Format(wxS(" [%s]"), PStringToWx(object->GetId()));
        if (!object->GetDescription().IsEmpty())
            label += wxString::Format(wxS(" (%s)"), PStringToWx(object->GetDescription()));
        // The control measures and redraws every item it is told about:
        // telling it only what changed keeps a relabelling of thousands of
        // items quick.
        if (m_Tree->GetItemText(item) != label)
            m_Tree->SetItemText(item, label);
        // The root keeps its colour because RefreshItemLabels takes the normal colour from it;
        // painting it red would turn the plain labels red as well.
        if (item != m_Tree->GetRootItem()) {
            wxColour colour = normal;
            // The first match wins: a hidden clipping group is red, not blue, and a clipping group
            // that is itself the first child of another is blue, not green. The test of the parent
            // also guards the call on it, since IsClippingGroup is false for null.
            const ZephObject* parent = object->GetParent();
            if (!object->IsVisible(true))
                colour = kHidden;
            else if (IsClippingGroup(object))
                colour = kClipping;
            else if (IsClippingGroup(parent) && parent->GetFirstChild() == object)
                colour = kClipShape;
            if (m_Tree->GetItemTextColour(item) != colour)
                m_Tree->SetItemTextColour(item, colour);
        }
    }
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_Tree->GetFirstChild(item, cookie); child.IsOk();
         child = m_Tree->GetNextChild(item, cookie))
        RelabelItem(child, normal);
}

// Appends the object as the last child in both the object list and the tree, then selects it. One
// item is made, without items for children the object may already have, so give it children
// afterwards through further calls. If the parent item has no object, nothing is attached and the
// object stays with the caller.
wxTreeItemId DashObjectView::AddObject(const wxTreeItemId& parent, ZephObject* object)
{
    ZephObject* parentObject = GetItemObject(parent);
    if (parentObject == nullptr || object == nullptr)
        return wxTreeItemId();
    parentObject->AppendChild(object);
    wxTreeItemId item =
        m_Tree->AppendItem(parent, PStringToWx(object->GetTypeName()), -1, -1, new DashObjectTreeItemData(object));
    m_Tree->EnsureVisible(item);
    m_Tree->SelectItem(item);
    RefreshItemLabels();
    MarkEditorModified();
    return item;
}

void DashObjectView::MarkEditorModified()
{
    DashEditFrame* frame = GetFrame();
    if (frame == nullptr)
        return;
    frame->SetModified(true);
    frame->RefreshView();
}

// The event is not read, so ReloadProperties and OnNormalizeChildren can call this with an empty
// one to show the current selection again.
void DashObjectView::OnSelectionChanged(wxTreeEvent&)
{
    ZephObject* object = GetSelectedObject();
    DashEditFrame* frame = GetFrame();
    if (frame == nullptr)
        return;
    DashObjectProperties* properties = frame->GetPropertiesFrame();
    if (object != nullptr && properties != nullptr) {
        wxPropertyGrid* grid = properties->GetPropertyGrid();
        // Frozen, the grid draws once at the end: the attribute redraws
        // every row it is set on, which at each live drag step would cost a
        // frame.
        grid->Freeze();
        grid->Clear();
        object->FillPropertyGrid(grid);
        // The splitter position and the checkbox attribute apply to rows already in the grid, so
        // both come after the fill.
        grid->SetSplitterLeft(false);
        grid->SetPropertyAttributeAll(wxPG_BOOL_USE_CHECKBOX, true);
        // Pairs with the Freeze above. A return added between the two would leave the grid frozen.
        grid->Thaw();
        grid->Refresh(true);
    }
    // The view takes the selection whatever the property window shows: it
    // must never keep an object the tree has let go (deleted, cut).
    if (frame->GetView() != nullptr) {
        frame->GetView()->UpdateSelection();
        frame->RefreshView();
    }
}

// Runs while the old item is still selected, the last moment at which a half-typed value can reach
// the object it was typed for. With no selected object or no property window there is nothing to
// commit.
void DashObjectView::OnSelectionChanging(wxTreeEvent& event)
{
    DashEditFrame* frame = GetFrame();
    DashObjectProperties* properties = frame != nullptr ? frame->GetPropertiesFrame() : nullptr;
    if (GetSelectedObject() == nullptr || properties == nullptr)
        return;
    wxPropertyGrid* grid = properties->GetPropertyGrid();
    // An editor that is a window of its own is still open, so the selection has to stay on the
    // object being edited until it is done.
    if (IsOwnWindow(grid->GetEditorControl()) || IsOwnWindow(grid->GetEditorControlSecondary())) {
        event.Veto();
        return;
    }
    // A changed value raises the grid's change event, whose handler asks this tree for the
    // selected object and still gets the old one.
    grid->CommitChangesFromEditor(0);
}

// Skipping passes the event on, so other handlers of the update still see it.
void DashObjectView::OnUpdateUI(wxUpdateUIEvent& event)
{
    event.Skip();
}

void DashObjectView::OnItemRightClick(wxTreeEvent& event)
{
    // The commands work on the selection, so the clicked item is selected first. If
    // OnSelectionChanging vetoes that, the menu is built for the item that remains selected.
    m_Tree->SelectItem(event.GetItem());
    if (m_Tree->GetSelection().IsOk())
        ShowContextMenu();
}

// ---- the context menu ----

wxMenu* DashObjectView::BuildContextMenu() const
{
    const ZephObject* selected = GetSelectedObject();
    // Without a selection the type is unknown, which has no add entries, and the submenu shows the
    // disabled placeholder.
    const int32_t type = selected != nullptr ? selected->GetTypeId() : ZEPH_TYPE_UNKNOWN;
    wxMenu* add = new wxMenu;
    const std::vector<int> entries = AddEntriesFor(type);
    for (int id : entries) {
        const ZephObjectTypeEntry* entry = ZephFindTypeEntryByMenuId(id);
        if (entry == nullptr)
            add->AppendSeparator();
        else
            add->Append(id, wxGetTranslation(entry->label), wxGetTranslation(entry->help));
    }
    if (entries.empty()) {
        add->Append(ZEPH_TREE_ID_ADD_NONE, _("(none)"), wxEmptyString);
        add->Enable(ZEPH_TREE_ID_ADD_NONE, false);
    }

    wxMenu* menu = new wxMenu;
    // Once appended, the submenu belongs to this menu and is freed with it. The menu itself
    // belongs to the caller.
    menu->Append(ZEPH_TREE_ID_ADD_OBJECT, _("Add Object"), add, _("Adds a new child dashboard object"));
    menu->AppendSeparator();
    menu->Append(ZEPH_TREE_ID_NORMALIZE, _("Normalize Children"),
                 _("Permanently normalizes child points according to the current rules."));
    menu->AppendSeparator();
    menu->Append(ZEPH_TREE_ID_MOVE_UP, _("Move Object Up"), _("Moves the selected dashboard object up one object"));
    menu->Append(ZEPH_TREE_ID_MOVE_DOWN, _("Move Object Down"),
                 _("Moves the selected dashboard object down one object"));
    menu->AppendSeparator();
    menu->Append(ZEPH_TREE_ID_COPY, _("Copy Object"), _("Copies the selected dashboard object"));
    menu->Append(ZEPH_TREE_ID_CUT, _("Cut Object"), _("Cuts the selected dashboard object"));
    menu->Append(ZEPH_TREE_ID_PASTE_BEFORE, _("Paste Before Object"),
                 _("Pastes copied object before the selected dashboard object"));
    menu->Append(ZEPH_TREE_ID_PASTE_AFTER, _("Paste After Object"),
                 _("Pastes copied object after the selected dashboard object"));
    menu->Append(ZEPH_TREE_ID_PASTE_AS_CHILD, _("Paste as Child of Object"),
                 _("Pastes copied object as a child of the selected dashboard object"));
    menu->AppendSeparator();
    menu->Append(ZEPH_TREE_ID_DELETE, _("Delete Object"), _("Deletes the selected dashboard object"));

    // The dashboard is the root: it has no parent to be removed from and no siblings to move past
    // or paste beside. Pasting as a child remains possible, subject to the tests below.
    if (type == ZEPH_TYPE_DASHBOARD) {
        for (int id : {ZEPH_TREE_ID_MOVE_UP, ZEPH_TREE_ID_MOVE_DOWN, ZEPH_TREE_ID_COPY, ZEPH_TREE_ID_CUT,
                       ZEPH_TREE_ID_PASTE_BEFORE, ZEPH_TREE_ID_PASTE_AFTER, ZEPH_TREE_ID_DELETE,
                       ZEPH_TREE_ID_NORMALIZE})
            menu->Enable(id, false);
    } else {
        menu->Enable(ZEPH_TREE_ID_NORMALIZE, IsContainerFamily(type));
    }
    // Pasting as a child asks the selected object whether it takes the copy; pasting before or
    // after asks its parent, because the clone becomes a sibling. The paste handlers do not ask
    // again, so this is where an unsuitable target is ruled out.
    const ZephObject* copy = CopyBuffer().get();
    if (copy == nullptr) {
        for (int id : {ZEPH_TREE_ID_PASTE_BEFORE, ZEPH_TREE_ID_PASTE_AFTER, ZEPH_TREE_ID_PASTE_AS_CHILD})
            menu->Enable(id, false);
    } else {
        if (selected == nullptr || !selected->CanAddChild(copy))
            menu->Enable(ZEPH_TREE_ID_PASTE_AS_CHILD, false);
        const ZephObject* parent = selected != nullptr ? selected->GetParent() : nullptr;
        if (parent != nullptr && !parent->CanAddChild(copy)) {
            menu->Enable(ZEPH_TREE_ID_PASTE_BEFORE, false);
            menu->Enable(ZEPH_TREE_ID_PASTE_AFTER, false);
        }
    }
    return menu;
}

// The menu is freed on return, so a hook may use the reference during the call but must not keep
// it.
void DashObjectView::ShowContextMenu()
{
    std::unique_ptr<wxMenu> menu(BuildContextMenu());
    if (ContextMenuHook())
        ContextMenuHook()(*menu);
    else
        PopupMenu(menu.get());
}

// Applies to the whole process, not to one window. An empty function brings the popup back.
void DashObjectView::SetContextMenuHook(std::function<void(wxMenu&)> hook)
{
    ContextMenuHook() = std::move(hook);
}

// ---- the commands ----

const ZephObject* DashObjectView::GetCopyBuffer()
{
    // The buffer keeps ownership. The pointer is good until the next copy, cut or ClearCopyBuffer.
    return CopyBuffer().get();
}

void DashObjectView::ClearCopyBuffer()
{
    CopyBuffer().reset();
}

// Stores a clone, so later edits to the object do not reach the buffer. The old content is freed
// before cloning; the object passed in must therefore not be the one the buffer holds. Null just
// empties the buffer.
void DashObjectView::CopyToBuffer(const ZephObject* object)
{
    CopyBuffer().reset();
    if (object != nullptr)
        CopyBuffer().reset(object->Clone());
}

// Adds items for the object and its descendants at a zero-based place among the parent's items.
// The object list is not touched: the caller has to put the object in the matching place there.
wxTreeItemId DashObjectView::InsertObjectItem(const wxTreeItemId& parent, size_t index, ZephObject* object)
{
    wxTreeItemId item = m_Tree->InsertItem(parent, index, PStringToWx(object->GetTypeName()), -1, -1,
                                           new DashObjectTreeItemData(object));
    AppendChildItems(item, object);
    return item;
}

// Like InsertObjectItem, but placed by the item it follows, for callers that have a neighbour at
// hand rather than a position. The previous item must be a child of the parent item.
wxTreeItemId DashObjectView::InsertObjectItemAfter(const wxTreeItemId& parent, const wxTreeItemId& previous,
                                                   ZephObject* object)
{
    wxTreeItemId item = m_Tree->InsertItem(parent, previous, PStringToWx(object->GetTypeName()), -1, -1,
                                           new DashObjectTreeItemData(object));
    AppendChildItems(item, object);
    return item;
}

void DashObjectView::OnNormalizeChildren(wxCommandEvent&)
{
    ZephObject* object = GetSelectedObject();
    if (object == nullptr)
        return;
    wxString message = _("You are about to recalculate all the points of this objects children using");
    message += wxS("\n") + _("the current offset, rotation, and scaling set in this object. However, if");
    message += wxS("\n") + _("you have changed the scaling, this may produce undesirable effects with");
    message += wxS("\n") + _("certain things (like gradients, etc.). Also, some objects cannot store");
    message += wxS("\n") + _("rotation information, so some rotation settings may be lost.");
    message += wxS("\n\n") + _("Are you sure you want to continue?");
    if (wxMessageBox(message, _("Confirm"), wxYES_NO | wxICON_EXCLAMATION | wxCENTRE, this) != wxYES)
        return;
    // The command can arrive for a type without these children rules, so the type is tested before
    // the cast.
    if (IsContainerFamily(object->GetTypeId()))
        static_cast<ZephContainer*>(object)->NormalizeChildren();
    // The selection has not changed and the tree sends no event, so the grid and the view are
    // refreshed by a direct call.
    wxTreeEvent none;
    OnSelectionChanged(none);
    MarkEditorModified();
}

// wxTreeCtrl cannot move an item, so the old one is deleted and a new one inserted with its whole
// subtree. The object itself stays alive throughout. Nothing happens for the root or a first
// child.
void DashObjectView::OnMoveObjectUp(wxCommandEvent&)
{
    ZephObject* object = GetSelectedObject();
    const wxTreeItemId item = m_Tree->GetSelection();
    ZephObject* parent = object != nullptr ? object->GetParent() : nullptr;
    if (parent == nullptr || object->GetPrevious() == nullptr)
        return;
    const wxTreeItemId parentItem = m_Tree->GetItemParent(item);
    // Where the item goes: after the item two places up, or first.
    const bool first = object->GetPrevious()->GetPrevious() == nullptr;
    // Must be worked out while the item still exists. With A, B, C and C selected this is A,
    // giving A, C, B. With B selected there is no item two places up, and B goes in at index 0.
    const wxTreeItemId after = first ? wxTreeItemId() : m_Tree->GetPrevSibling(m_Tree->GetPrevSibling(item));
    parent->MoveChildUp(object);
    m_Tree->Delete(item);
    const wxTreeItemId moved =
        first ? InsertObjectItem(parentItem, 0, object) : InsertObjectItemAfter(parentItem, after, object);
    // The inserted items carry bare type names until this relabels the moved subtree.
    RefreshItemLabels(moved);
    m_Tree->EnsureVisible(moved);
    m_Tree->SelectItem(moved);
    object->SetModified(true);
    MarkEditorModified();
}

// The mirror of OnMoveObjectUp, simpler because there is always a next item to insert after. With
// A, B, C and A selected, next is B and the result is B, A, C.
void DashObjectView::OnMoveObjectDown(wxCommandEvent&)
{
    ZephObject* object = GetSelectedObject();
    const wxTreeItemId item = m_Tree->GetSelection();
    ZephObject* parent = object != nullptr ? object->GetParent() : nullptr;
    if (parent == nullptr || object->GetNext() == nullptr)
        return;
    const wxTreeItemId parentItem = m_Tree->GetItemParent(item);
    // Fetched before the deletion, after which the item can no longer be asked for its neighbour.
    const wxTreeItemId next = m_Tree->GetNextSibling(item);
    parent->MoveChildDown(object);
    m_Tree->Delete(item);
    const wxTreeItemId moved = InsertObjectItemAfter(parentItem, next, object);
    RefreshItemLabels(moved);
    m_Tree->EnsureVisible(moved);
    m_Tree->SelectItem(moved);
    object->SetModified(true);
    MarkEditorModified();
}

void DashObjectView::OnCopyObject(wxCommandEvent&)
{
    if (GetSelectedObject() != nullptr)
        CopyToBuffer(GetSelectedObject());
}

// The root has no parent and cannot be cut. The clone has to be made before RemoveSelected, which
// deletes the original.
void DashObjectView::OnCutObject(wxCommandEvent&)
{
    ZephObject* object = GetSelectedObject();
    if (object == nullptr || object->GetParent() == nullptr)
        return;
    CopyToBuffer(object);
    RemoveSelected();
}

// Shared by cut and delete. There must be a selected object with a parent; both callers check
// this, and nothing here tests it again.
void DashObjectView::RemoveSelected()
{
    ZephObject* object = GetSelectedObject();
    ZephObject* parent = object->GetParent();
    const wxTreeItemId item = m_Tree->GetSelection();
    // Detached from its parent first, so that the parent no longer refers to the object when it is
    // deleted below.
    parent->RemoveChild(object);
    // The item goes before the object, so that no selection event of the
    // control can reach a deleted object.
    m_Tree->Delete(item);
    delete object;
    parent->SetModified(true);
    MarkEditorModified();
    // After the deletion the control may have picked another item or none. This brings the grid
    // and the view in line with either.
    ReloadProperties();
}

// Puts a saved copy in the place of an object and keeps the selection at the same spot. The method
// takes ownership of the copy: it ends up in the tree, or is deleted when the object has no item
// or after its contents have been assigned to the board. For a non-root object the caller's
// pointer is dead afterwards.
void DashObjectView::RestoreObject(ZephObject* object, ZephObject* copy)
{
    const wxTreeItemId item = FindItem(object);
    if (m_Tree == nullptr || !item.IsOk() || copy == nullptr) {
        delete copy;
        return;
    }
    // The way from the object down to the selected item, by child index,
    // to select the same place in the copy.
    std::vector<uint32_t> way;
    for (ZephObject* below = GetSelectedObject(); below != nullptr && below != object; below = below->GetParent()) {
        uint32_t index = 0;
        for (ZephObject* sibling = below->GetPrevious(); sibling != nullptr; sibling = sibling->GetPrevious())
            index++;
        // Inserted at the front because the walk goes upwards. If the second child of the object's
        // first child is selected, the way becomes 1, then 0, 1.
        way.insert(way.begin(), index);
        // The climb reached the root without meeting the object, so the selection lay outside it.
        // An empty way selects the object's own item.
        if (below->GetParent() == nullptr)
            way.clear();
    }
    ZephObject* parent = object->GetParent();
    ZephObject* restored = copy;
    if (parent == nullptr) {
        // The board has no parent in which to swap it, so the saved contents are assigned to it in
        // place. Its address stays the same, and the root item's data remains valid.
        Zephboard* board = dynamic_cast<Zephboard*>(object);
        const Zephboard* saved = dynamic_cast<const Zephboard*>(copy);
        if (board != nullptr && saved != nullptr)
            *board = *saved;
        delete copy;
        restored = object;
        m_Tree->DeleteChildren(item);
    } else {
        // Brings the copy directly before the object, so that it inherits the place when the
        // object is removed. With X, O, Y the steps give X, O, Y, copy; then copy, X, O, Y; then
        // X, copy, O, Y; and finally X, copy, Y.
        parent->AppendChild(copy);
        while (copy->GetPrevious() != nullptr)
            parent->MoveChildUp(copy);
        while (copy->GetNext() != object)
            parent->MoveChildDown(copy);
        parent->RemoveChild(object);
        // The items go before the objects, so that no event of the control
        // can reach a deleted object.
        m_Tree->DeleteChildren(item);
        // SetItemData does not free the data it replaces, so the old data is deleted by hand.
        // Reusing the item keeps its place among its siblings.
        delete m_Tree->GetItemData(item);
        m_Tree->SetItemData(item, new DashObjectTreeItemData(copy));
        delete object;
    }
    AppendChildItems(item, restored);
    restored->SetModified(true);
    wxTreeItemId select = item;
    // Follows the way as far as the copy's items reach. With way 0, 3 and a first child that has
    // two children, the search for the fourth fails and the first child is selected.
    for (uint32_t index : way) {
        wxTreeItemIdValue cookie;
        wxTreeItemId child = m_Tree->GetFirstChild(select, cookie);
        for (uint32_t i = 0; i < index && child.IsOk(); i++)
            child = m_Tree->GetNextChild(select, cookie);
        if (!child.IsOk())
            break;
        select = child;
    }
    RefreshItemLabels();
    if (m_Tree->GetSelection() != select)
        m_Tree->SelectItem(select);
    // Needed even when the selected item is the same one as before: the control then reports no
    // change, though the object behind it is new.
    ReloadProperties();
}

// Brings the grid and the view up to date when the control has sent no event. With a selection it
// takes the same path as a selection change; without one the grid is emptied, so that no rows of a
// removed object stay editable.
void DashObjectView::ReloadProperties()
{
    DashEditFrame* frame = GetFrame();
    if (frame == nullptr)
        return;
    if (GetSelectedObject() != nullptr) {
        wxTreeEvent none;
        OnSelectionChanged(none);
        return;
    }
    if (frame->GetPropertiesFrame() != nullptr)
        frame->GetPropertiesFrame()->GetPropertyGrid()->Clear();
    if (frame->GetView() != nullptr)
        frame->GetView()->UpdateSelection();
}

// The common end of the three paste commands. The clone must already be in both the object list
// and the tree. Selecting its item makes the grid and the view follow.
void DashObjectView::FinishPaste(const wxTreeItemId& item, ZephObject* clone)
{
    RefreshItemLabels();
    m_Tree->EnsureVisible(item);
    m_Tree->SelectItem(item);
    clone->SetModified(true);
    MarkEditorModified();
}

void DashObjectView::OnPasteBeforeObject(wxCommandEvent&)
{
    ZephObject* object = GetSelectedObject();
    ZephObject* parent = object != nullptr ? object->GetParent() : nullptr;
    if (parent == nullptr || CopyBuffer() == nullptr)
        return;
    const wxTreeItemId parentItem = m_Tree->GetItemParent(m_Tree->GetSelection());
    // The buffer keeps its own object, so one copy can be pasted repeatedly.
    ZephObject* clone = CopyBuffer()->Clone();
    parent->AppendChild(clone);
    while (clone->GetPrevious() != nullptr)
        parent->MoveChildUp(clone);
    // Counts the clone's position while moving it down from the front, for use as the item's
    // index. With A, B, C and B selected, one move gives A, clone, B, C and index 1.
    size_t index = 0;
    while (clone->GetNext() != object) {
        parent->MoveChildDown(clone);
        index++;
    }
    FinishPaste(InsertObjectItem(parentItem, index, clone), clone);
}

void DashObjectView::OnPasteAfterObject(wxCommandEvent&)
{
    ZephObject* object = GetSelectedObject();
    ZephObject* parent = object != nullptr ? object->GetParent() : nullptr;
    if (parent == nullptr || CopyBuffer() == nullptr)
        return;
    const wxTreeItemId item = m_Tree->GetSelection();
    const wxTreeItemId parentItem = m_Tree->GetItemParent(item);
    ZephObject* clone = CopyBuffer()->Clone();
    parent->AppendChild(clone);
    // The clone starts as the last child and climbs until the selected object is right before it.
    // After the last child no move is needed.
    while (clone->GetPrevious() != object)
        parent->MoveChildUp(clone);
    FinishPaste(InsertObjectItemAfter(parentItem, item, clone), clone);
}

// Needs no parent, so it works on the dashboard too. The clone becomes the last child, and the
// item is appended last to match.
void DashObjectView::OnPasteAsChild(wxCommandEvent&)
{
    ZephObject* object = GetSelectedObject();
    if (object == nullptr || CopyBuffer() == nullptr)
        return;
    const wxTreeItemId item = m_Tree->GetSelection();
    ZephObject* clone = CopyBuffer()->Clone();
    object->AppendChild(clone);
    wxTreeItemId pasted = m_Tree->AppendItem(item, PStringToWx(clone->GetTypeName()), -1, -1,
                                             new DashObjectTreeItemData(clone));
    AppendChildItems(pasted, clone);
    FinishPaste(pasted, clone);
}

// The root is ignored. The question comes before any change, so an answer other than yes leaves
// the objects and the tree as they were.
void DashObjectView::OnDeleteObject(wxCommandEvent&)
{
    ZephObject* object = GetSelectedObject();
    if (object == nullptr || object->GetParent() == nullptr)
        return;
    const wxString message =
        _("You are about to delete the selected dashboard object, and all of it's children.\n\nDo you want to continue?");
    if (wxMessageBox(message, _("Confirm"), wxYES_NO | wxICON_EXCLAMATION | wxCENTRE, nullptr) != wxYES)
        return;
    RemoveSelected();
}

// One handler for the whole add submenu: the command id picks the type. The new object goes under
// the selected one, and tick marks and conditions also get starting children.
void DashObjectView::OnAddObject(wxCommandEvent& event)
{
    const ZephObjectTypeEntry* entry = ZephFindTypeEntryByMenuId(event.GetId());
    const wxTreeItemId parent = m_Tree->GetSelection();
    if (entry == nullptr || GetItemObject(parent) == nullptr)
        return;
    ZephObject* object = CreateObjectByType(entry->typeId);
    if (object == nullptr)
        return;
    // AddObject selects what it adds, which is why the parent item was read beforehand.
    const wxTreeItemId item = AddObject(parent, object);
    if (entry->typeId == ZEPH_TYPE_TICK_MARKS) {
        // The template every tick is stamped from: a line and its label.
        AddObject(item, new ZephLine);
        ZephText* label = new ZephText;
        // A printf-style format for a number without decimals: 12.0 would print as 12.
        label->SetTextString(PString(u"%.0f"));
        AddObject(item, label);
    } else if (entry->typeId == ZEPH_TYPE_CONDITION) {
        // The True container is added first and the False one second. Their descriptions show up
        // in the tree labels, where the two would otherwise look alike.
        ZephContainer* yes = new ZephContainer;
        yes->SetDescription(PString(_("True")));
        ZephContainer* no = new ZephContainer;
        no->SetDescription(PString(_("False")));
        AddObject(item, yes);
        AddObject(item, no);
    } else {
        return;
    }
    // Adding the children moved the selection to the last of them; it goes back to the tick marks
    // or condition object itself. Other types returned above, already selected by AddObject.
    m_Tree->EnsureVisible(item);
    m_Tree->SelectItem(item);
}

void DashObjectView::OnClose(wxCloseEvent& event)
{
    ZephHideToolWindow(this, event);
}
