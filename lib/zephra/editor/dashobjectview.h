#pragma once
// The dashboard editor's object tree: a top-level frame whose tree control
// mirrors the tree of the dashboard being edited (the root item stands for
// the dashboard, the items under an item for the object's children in
// drawing order). Selecting an item loads that object into the property
// window and the editor view; items are labelled with the type name, a
// state item's state, the object id and the description, and coloured by
// visibility and clipping. Its close box only hides it.
//
// The editor frame is the window's parent: through it the tree reaches the
// dashboard, the view, the property window and the modified flag.
//
// Its context menu adds objects of every type the selected object accepts,
// normalises a container's children, moves an object among its siblings,
// copies, cuts, pastes and deletes. The copy buffer is process-wide: a deep
// copy of the object last copied or cut, which survives New and Load (an
// object can be pasted into another dashboard) and is freed when the
// toolkit shuts down; every paste inserts a fresh copy of it.
//
// Created by class name ("DashObjectView"). UI thread only.

#include <cstdint>
#include <functional>

#include <wx/frame.h>
#include <wx/treectrl.h>

class DashEditFrame;
class wxMenu;
class ZephObject;
class Zephboard;

enum : int {
    ZEPH_TREE_ID_TREE = 10001,
    // The context menu.
    ZEPH_TREE_ID_ADD_OBJECT = 10304,
    ZEPH_TREE_ID_NORMALIZE = 10305,
    ZEPH_TREE_ID_MOVE_UP = 10306,
    ZEPH_TREE_ID_MOVE_DOWN = 10307,
    ZEPH_TREE_ID_COPY = 10308,
    ZEPH_TREE_ID_CUT = 10309,
    ZEPH_TREE_ID_PASTE_BEFORE = 10310,
    ZEPH_TREE_ID_PASTE_AFTER = 10311,
    ZEPH_TREE_ID_PASTE_AS_CHILD = 10312,
    ZEPH_TREE_ID_DELETE = 10313,
    ZEPH_TREE_ID_ADD_NONE = 10404,
};

// What an item stands for. It does not own the object: deleting items never
// deletes objects.
class DashObjectTreeItemData : public wxTreeItemData {
public:
    explicit DashObjectTreeItemData(ZephObject* object) : m_Object(object) {}
    ZephObject* GetObject() const { return m_Object; }

private:
    ZephObject* m_Object;
};

// One object type as the tree adds it: its type id, the id, label and help
// text of its entry in the context menu's "Add Object" list.
struct ZephObjectTypeEntry {
    int32_t typeId;
    int menuId;
    const char* label;
    const char* help;
};
// The types, from layer to state item (the dashboard itself is never added).
const ZephObjectTypeEntry* ZephObjectTypeEntries(size_t* count);
// The entry of a type id or of a menu id; null when none.
const ZephObjectTypeEntry* ZephFindTypeEntry(int32_t typeId);
const ZephObjectTypeEntry* ZephFindTypeEntryByMenuId(int menuId);

class DashObjectView : public wxFrame {
public:
    DashObjectView();
    DashObjectView(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);
    // The window and its tree control.
    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_FRAME_STYLE);

    wxTreeCtrl* GetTreeCtrl() const { return m_Tree; }

    // All items anew from the dashboard, labelled with bare type names; the
    // root expanded and selected, its rows in the property window.
    void RebuildTree();
    // Items for the object's children, and theirs, under the item.
    void AppendChildItems(const wxTreeItemId& item, ZephObject* object);
    // Label and colour of the item and every item below it (of the whole
    // tree when the item is not given), then a redraw of the view.
    void RefreshItemLabels(const wxTreeItemId& item = wxTreeItemId());
    // The object of the selected item; null when none is selected.
    ZephObject* GetSelectedObject() const;
    // The object an item stands for; null for an invalid item.
    ZephObject* GetItemObject(const wxTreeItemId& item) const;
    // The item that stands for the object; invalid when none does.
    wxTreeItemId FindItem(const ZephObject* object) const;
    // The dashboard being edited; null without an editor frame or view.
    Zephboard* GetDashboard() const;
    // Appends the new object to the object of the parent item and an item
    // for it (bare type name) as the item's last child, shows and selects
    // it, relabels the whole tree and marks the editor modified.
    wxTreeItemId AddObject(const wxTreeItemId& parent, ZephObject* object);
    // The editor's modified flag set and the view refreshed.
    void MarkEditorModified();
    // Puts back a copy of the object taken earlier (an edit undone): the
    // copy takes the object's place among its siblings and its item, and
    // the object is deleted (the dashboard root takes the copy's contents
    // instead, and the copy is deleted). The tree selects what it selected
    // before, now in the copy; the property window and the view follow.
    void RestoreObject(ZephObject* object, ZephObject* copy);

    // The selected object's rows into the property window; the view takes
    // the selection again. The event is not read.
    void OnSelectionChanged(wxTreeEvent& event);
    // Vetoes a change while the property grid edits in a window of its own;
    // otherwise commits the value being edited.
    void OnSelectionChanging(wxTreeEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnItemRightClick(wxTreeEvent& event);
    void OnClose(wxCloseEvent& event);

    // The context menu of the selected object ("Add Object" by its type,
    // entries it cannot take disabled), as a new menu the caller owns.
    wxMenu* BuildContextMenu() const;
    // Builds the menu and pops it up at the mouse; a hook set by a test
    // receives the menu in place of the (modal) pop-up.
    void ShowContextMenu();
    static void SetContextMenuHook(std::function<void(wxMenu&)> hook);

    // The commands of the menu, for the selected object.
    void OnNormalizeChildren(wxCommandEvent& event);
    void OnMoveObjectUp(wxCommandEvent& event);
    void OnMoveObjectDown(wxCommandEvent& event);
    void OnCopyObject(wxCommandEvent& event);
    void OnCutObject(wxCommandEvent& event);
    void OnPasteBeforeObject(wxCommandEvent& event);
    void OnPasteAfterObject(wxCommandEvent& event);
    void OnPasteAsChild(wxCommandEvent& event);
    void OnDeleteObject(wxCommandEvent& event);
    // An object of the entry's type under the selected object (tick marks
    // with their line and "%.0f" text, a condition with its "True" and
    // "False" containers).
    void OnAddObject(wxCommandEvent& event);

    // The copy buffer; null while nothing was copied.
    static const ZephObject* GetCopyBuffer();
    // Deletes what the buffer holds.
    static void ClearCopyBuffer();

private:
    DashEditFrame* GetFrame() const;
    void RelabelItem(const wxTreeItemId& item, const wxColour& normal);
    // The buffer replaced by a deep copy of the object.
    static void CopyToBuffer(const ZephObject* object);
    // An item for the object, and items for all below it, under the parent
    // item: at the index, or after the item previous when it is valid.
    wxTreeItemId InsertObjectItem(const wxTreeItemId& parent, size_t index, ZephObject* object);
    wxTreeItemId InsertObjectItemAfter(const wxTreeItemId& parent, const wxTreeItemId& previous, ZephObject* object);
    // The last step of every paste: labels, selection, marks.
    void FinishPaste(const wxTreeItemId& item, ZephObject* clone);
    // The selected object taken out of the dashboard and deleted, its item
    // too; the property window and the view follow the new selection.
    void RemoveSelected();
    // After a removal: the property window shows the new selection (empty
    // when there is none) and the view takes it.
    void ReloadProperties();

    wxTreeCtrl* m_Tree = nullptr;

    wxDECLARE_DYNAMIC_CLASS(DashObjectView);
    wxDECLARE_EVENT_TABLE();
};
