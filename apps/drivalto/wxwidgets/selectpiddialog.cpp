/*
 * Lets the user pick one parameter from a tree of categories. Create makes the controls, loads the
 * row images and fills the tree from a copy of the core's descriptors; a click on the filter box
 * rebuilds the tree from a fresh copy. Rows carry no link back to their descriptor, so the unique
 * id is cut out of the row's text when the select button is pressed. Create has to succeed before
 * the tree methods are used, because they go straight to the controls.
 */
#include "wxwidgets/selectpiddialog.h"

#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/pidinfolist.h"
#include "wxwidgets/embeddedimages.h"
#include "wxwidgets/pidinfotext.h"
#include "pwidgets/pwworkarea.h"

namespace {

// These values are positions in m_imageList, so Create has to add the bitmaps in this same order.
enum { kImageUnsupported = 0, kImageSupported = 1, kImageCategory = 2 };

wxFont SwissFont(int points)
{
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                  wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName());
}

// The units after the name: both when they differ, one when they are the
// same text, none when either is missing.
wxString UnitsSuffix(const wxString& english, const wxString& metric)
{
    if (english.empty() || metric.empty())
        return wxString();
    // The comparison heeds letter case. "mph" and "km/h" give " [mph, km/h]", while "V" and "V"
    // give " [V]".
    if (english != metric)
        return wxString::Format(wxS(" [%s, %s]"), english, metric);
    return wxString::Format(wxS(" [%s]"), english);
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SelectPidDialog, wxDialog);

wxBEGIN_EVENT_TABLE(SelectPidDialog, wxDialog)
    EVT_CHECKBOX(SelectPidDialog::ID_SUPPORTED_ONLY, SelectPidDialog::OnSupportedOnlyClick)
    EVT_BUTTON(wxID_OK, SelectPidDialog::OnSelectClick)
    EVT_UPDATE_UI(wxID_OK, SelectPidDialog::OnSelectUpdate)
wxEND_EVENT_TABLE()

SelectPidDialog::SelectPidDialog()
{
    Init();
}

SelectPidDialog::SelectPidDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    Init();
    Create(parent, id, caption, pos, size, style);
}

void SelectPidDialog::Init()
{
    m_treeCtrl = nullptr;
    m_supportedOnlyCheckBox = nullptr;
}

bool SelectPidDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
{
    // With this style, command events from the controls stop at the dialog instead of climbing to
    // the parent's handlers.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);

    m_imageList.Create(32, 30, true, 1);
    m_imageList.Add(LoadEmbeddedBitmap(wxS("images/redx_32x30.png")));
    m_imageList.Add(LoadEmbeddedBitmap(wxS("images/greencheck_32x30.png")));
    m_imageList.Add(LoadEmbeddedBitmap(wxS("images/folder_gear.png")));
    // SetImageList, unlike AssignImageList, leaves the ownership with the dialog, so the tree must
    // not be used once m_imageList is gone.
    m_treeCtrl->SetImageList(&m_imageList);

    // Needs both the tree and the filter box, since the box is read to decide which rows to drop.
    PopulateTree();

    // The tree wants all the room there is: the caller's size only matters
    // until here.
    const wxSize room = GetWorkAreaSizeLess(this, 50);
    // The default coordinates keep the current position, so this changes the size alone; the next
    // call centres the enlarged window.
    SetSize(wxDefaultCoord, wxDefaultCoord, room.x, room.y, wxSIZE_USE_EXISTING);
    CentreOnScreen(wxBOTH);
    FitToWorkArea(this);
    return true;
}

void SelectPidDialog::CreateControls()
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    // The root is hidden, so the categories look like the top level. OnSelectUpdate relies on that
    // depth: root, category, parameter.
    m_treeCtrl = new wxTreeCtrl(this, ID_TREE, wxDefaultPosition, wxSize(450, 250),
                                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_ROW_LINES | wxTR_HIDE_ROOT |
                                    wxTR_FULL_ROW_HIGHLIGHT | wxTR_SINGLE);
    m_treeCtrl->SetFont(SwissFont(16));
    top->Add(m_treeCtrl, 1, wxEXPAND | wxALL, 5);

    m_supportedOnlyCheckBox = new wxCheckBox(this, ID_SUPPORTED_ONLY, _("Only Show Supported PIDs"),
                                             wxDefaultPosition, wxDefaultSize, 0);
    m_supportedOnlyCheckBox->SetValue(false);
    m_supportedOnlyCheckBox->SetFont(SwissFont(10));
    top->Add(m_supportedOnlyCheckBox, 0, wxALL, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxEXPAND, 5);
    wxButton* select = new wxButton(this, wxID_OK, _("&Select PID"), wxDefaultPosition, wxDefaultSize, 0);
    select->SetFont(SwissFont(14));
    buttons->Add(select, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    wxButton* cancel = new wxButton(this, wxID_CANCEL, _("&Cancel"), wxDefaultPosition, wxDefaultSize, 0);
    cancel->SetFont(SwissFont(14));
    buttons->Add(cancel, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
}

void SelectPidDialog::PopulateTree()
{
    // Without a controller the list stays empty and the tree ends up with nothing but its hidden
    // root.
    PidInfoList list;
    if (AppController* controller = GetAppController())
        controller->GetCore().CopyPidInfoList(list);
    PopulateTree(list);
}

void SelectPidDialog::PopulateTree(PidInfoList& list)
{
    if (m_supportedOnlyCheckBox->IsChecked()) {
        // Walks backwards so that a removal shifts only entries already checked. With three
        // entries it visits 2, 1, 0; with none the test fails at once and the wrapped index is
        // never used.
        for (uint32_t i = list.GetCount(); i-- > 0;) {
            if (list.GetAt(i).Supported == 0)
                list.RemoveAt(i);
        }
    }
    // Holds back repainting while the rows are replaced. Nothing between here and Thaw may return
    // early, or the tree would stay frozen.
    m_treeCtrl->Freeze();
    m_treeCtrl->DeleteAllItems();
    m_treeCtrl->AddRoot(_("OBD-II PIDs"));
    FillTree(list);
    m_treeCtrl->Thaw();
    m_treeCtrl->Refresh();
}

void SelectPidDialog::FillTree(const PidInfoList& list)
{
    // After sorting, categories and items run in parallel: items[i] is the tree row of
    // categories[i]. Changing the order of either afterwards would put parameters under the wrong
    // category.
    PArrayString categories;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        categories.Add(PString(PidInfoText(list.GetAt(i).Category)));
    categories.RemoveDuplicates(false);
    categories.Sort(true, false);
    // The items of the categories, in the sorted order, found once here
    // rather than by a walk of the root for every parameter.
    std::vector<wxTreeItemId> items;
    items.reserve(categories.GetCount());
    for (uint32_t i = 0; i < categories.GetCount(); ++i)
        items.push_back(FindOrAddCategory(PStringToWx(categories[i])));

    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        const ObdiiPidInfo& info = list.GetAt(i);
        // OnSelectClick takes the text before the first colon as the unique id, so this layout
        // must keep the id first and the id must hold no colon. Id "A.1" named "Speed" reads "A.1:
        // Speed [mph, km/h]" and yields "A.1".
        const wxString text = wxString::Format(wxS("%s: %s%s"), PidInfoText(info.UniqueId), PidInfoText(info.Name),
                                               UnitsSuffix(PidInfoText(info.EnglishUnits),
                                                           PidInfoText(info.MetricUnits)));
        int found = -1;
        categories.Find(PString(PidInfoText(info.Category)), &found, false);
        const wxTreeItemId parent = found >= 0 ? items[static_cast<size_t>(found)]
                                               : FindOrAddCategory(PidInfoText(info.Category));
        m_treeCtrl->AppendItem(parent, text, info.Supported != 0 ? kImageSupported : kImageUnsupported, -1,
                               nullptr);
    }
}

wxTreeItemId SelectPidDialog::FindOrAddCategory(const wxString& category)
{
    const wxTreeItemId root = m_treeCtrl->GetRootItem();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = m_treeCtrl->GetFirstChild(root, cookie); child.IsOk();
         child = m_treeCtrl->GetNextChild(root, cookie)) {
        if (m_treeCtrl->GetItemText(child).IsSameAs(category, false))
            return child;
    }
    // New rows go to the end, so the order of the calls is the order on screen; FillTree gets a
    // sorted tree by calling in sorted order.
    return m_treeCtrl->AppendItem(root, category, kImageCategory);
}

void SelectPidDialog::OnSupportedOnlyClick(wxCommandEvent&)
{
    // Starts from the core again because the filter removes entries from its list; clearing the
    // box could not bring them back otherwise.
    PopulateTree();
}

void SelectPidDialog::OnSelectClick(wxCommandEvent& event)
{
    const wxTreeItemId item = m_treeCtrl->GetSelection();
    if (item.IsOk())
        m_selectedPid = m_treeCtrl->GetItemText(item).BeforeFirst(wxS(':'));
    // Passes the click on to wxDialog, whose own handler ends the modal loop with wxID_OK. Without
    // it the dialog would stay open.
    event.Skip();
}

void SelectPidDialog::OnSelectUpdate(wxUpdateUIEvent& event)
{
    const wxTreeItemId item = m_treeCtrl->GetSelection();
    const wxTreeItemId root = m_treeCtrl->GetRootItem();
    // Enables the button for parameter rows alone: a category's parent is the root. The checks run
    // left to right, so the parent is never asked of an invalid item or of the root.
    event.Enable(item.IsOk() && item != root && m_treeCtrl->GetItemParent(item) != root);
}
