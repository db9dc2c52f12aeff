#include "zephedit/editorwindows.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <wx/accel.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/floatingstatusframe.h"
#include "zephra/editor/needletesterframe.h"
#include "zephra/editor/platform/zephwindowstacking.h"
#include "zephra/editor/xyposframe.h"
#include "zephra/editor/zephboardview.h"
#include "zephra/editor/zepheditordialoghook.h"
#include "pwidgets/pwworkarea.h"
#include "zephra/zephlibrary.h"

namespace {

// The frame's share of the display when nothing is stored.
constexpr int kFramePercent = 70;
// The tool windows float over the frame, without a task bar entry.
constexpr long kToolStyle = (wxDEFAULT_FRAME_STYLE & ~(wxMAXIMIZE_BOX | wxMINIMIZE_BOX)) | wxFRAME_TOOL_WINDOW |
                            wxFRAME_FLOAT_ON_PARENT;
constexpr long kFixedToolStyle = kToolStyle & ~wxRESIZE_BORDER;
// The least width and height of the resizable tool windows.
constexpr int kLeastToolSide = 100;

// Reads "<prefix>_X" and so on into the window, keeping what is missing;
// a tool window is shown unless it was hidden when the editor closed.
void RestoreWindow(wxConfigBase* config, wxWindow* window, const wxString& prefix, bool withSize, bool tool)
{
    if (window == nullptr)
        return;
    wxRect rect = window->GetRect();
    config->Read(prefix + wxS("_X"), &rect.x);
    config->Read(prefix + wxS("_Y"), &rect.y);
    if (withSize) {
        config->Read(prefix + wxS("_Width"), &rect.width);
        config->Read(prefix + wxS("_Height"), &rect.height);
        rect.width = std::max(rect.width, kLeastToolSide);
        rect.height = std::max(rect.height, kLeastToolSide);
    }
    rect = FitRectToWorkArea(rect);
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(window);
    if (top == nullptr || ZephIsOnScreen(top)) {
        if (withSize)
            window->SetSize(rect);
        else
            window->Move(rect.GetTopLeft());
    } else {
        // Not on the screen yet: a window manager tells the size of the frame
        // it puts around a window only once the window is there, and the
        // toolkit, given a whole size before that, shows the window first at
        // a few pixels, too small for its controls. The inside is given now,
        // the whole rectangle once the window is there (also where a window
        // manager would place it by its own rule).
        if (withSize)
            window->SetClientSize(rect.GetSize() - (window->GetSize() - window->GetClientSize()));
        window->Move(rect.GetTopLeft());
        ZephPlaceWhenShown(top, rect, withSize);
    }
    if (tool)
        window->Show(config->ReadBool(prefix + wxS("_Visible"), true));
}

// The menu bar's shortcuts in a tool window too: a tool window is a
// top-level window of its own, whose keys never reach the frame's menu bar.
// Each shortcut pressed there runs the frame's command.
void ShareMenuKeys(DashEditFrame* frame, wxWindow* tool)
{
    wxMenuBar* bar = frame->GetMenuBar();
    if (tool == nullptr || bar == nullptr)
        return;
    std::vector<wxAcceleratorEntry> entries;
    for (size_t m = 0; m < bar->GetMenuCount(); m++) {
        for (wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
            std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
            if (!accel)
                continue;
            entries.emplace_back(accel->GetFlags(), accel->GetKeyCode(), item->GetId());
            wxWeakRef<DashEditFrame> owner(frame);
            tool->Bind(
                wxEVT_MENU,
                [owner](wxCommandEvent& event) {
                    if (!owner)
                        return;
                    wxCommandEvent command(wxEVT_MENU, event.GetId());
                    command.SetEventObject(owner.get());
                    owner->ProcessWindowEvent(command);
                },
                item->GetId());
        }
    }
    tool->SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

}  // namespace

wxMenuBar* ZephCreateEditorMenuBar()
{
    wxMenu* file = new wxMenu;
    file->Append(ZEPH_EDIT_ID_NEW, _("&New\tCtrl+N"), _("Starts a new, empty dashboard"));
    file->Append(ZEPH_EDIT_ID_LOAD, _("&Open...\tCtrl+O"), _("Opens a dashboard file"));
    file->Append(ZEPH_EDIT_ID_SAVE, _("&Save\tCtrl+S"), _("Saves the dashboard"));
    file->Append(ZEPH_EDIT_ID_SAVE_AS, _("Save &As..."), _("Saves the dashboard in a new file"));
    file->AppendSeparator();
    file->Append(ZEPH_EDIT_ID_CLOSE, _("&Close\tCtrl+W"), _("Closes the editor"));

    wxMenu* view = new wxMenu;
    view->AppendCheckItem(ZEPH_EDIT_ID_OBJECT_TREE, _("&Object Tree"), _("Shows or hides the object tree"));
    view->AppendCheckItem(ZEPH_EDIT_ID_PROPERTIES, _("&Properties"), _("Shows or hides the property window"));
    view->AppendCheckItem(ZEPH_EDIT_ID_POSITION, _("Po&sition"), _("Shows or hides the position window"));
    view->AppendCheckItem(ZEPH_EDIT_ID_NEEDLE_TESTER, _("&Needle Tester"), _("Shows or hides the needle tester"));
    view->AppendSeparator();
    view->AppendCheckItem(ZEPH_EDIT_ID_SHOW_OUTLINE, _("Selection O&utline"),
                          _("Outlines the selected object"));
    view->AppendCheckItem(ZEPH_EDIT_ID_EXACT_OUTLINE, _("&Exact Outline of Groups"),
                          _("Outlines layers, containers and gauges by their own outline, not their box"));
    view->AppendCheckItem(ZEPH_EDIT_ID_SHOW_HANDLES, _("Bounding &Box and Handles"),
                          _("Shows the selected object's box and its drag handles"));
    view->AppendSeparator();
    view->AppendCheckItem(ZEPH_EDIT_ID_LIVE_TRANSFORM, _("&Live Transform"),
                          _("Changes the object with every move of a drag"));
    view->AppendCheckItem(ZEPH_EDIT_ID_CORNER_LOCK, _("&Corner-Locked Drags"),
                          _("Only corner handles; corners move equally along both axes"));
    view->Check(ZEPH_EDIT_ID_SHOW_OUTLINE, true);
    view->Check(ZEPH_EDIT_ID_SHOW_HANDLES, true);
    view->Check(ZEPH_EDIT_ID_LIVE_TRANSFORM, true);

    wxMenuBar* bar = new wxMenuBar;
    bar->Append(file, _("&File"));
    bar->Append(view, _("&View"));
    return bar;
}

DashEditFrame* ZephOpenEditorWindows()
{
    DashEditFrame* frame = dynamic_cast<DashEditFrame*>(wxCreateDynamicObject(wxS("DashEditFrame")));
    ZephboardView* view = dynamic_cast<ZephboardView*>(wxCreateDynamicObject(wxS("ZephboardView")));
    if (frame == nullptr || view == nullptr) {
        delete frame;
        delete view;
        return nullptr;
    }
    // Its choosers and message boxes fit the screen and come up over the
    // tool windows.
    ZephRegisterEditorDialogHook();
    const wxRect area = wxDisplay(0u).GetClientArea();
    const wxSize size(area.width * kFramePercent / 100, area.height * kFramePercent / 100);
    // Each window is given its inside size first and its whole rectangle
    // once it is on the screen (see RestoreWindow).
    frame->Create(nullptr, wxID_ANY, wxEmptyString, area.GetTopLeft(), wxDefaultSize);
    frame->SetClientSize(size);
    view->Create(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxWANTS_CHARS);
    frame->SetView(view);
    frame->SetMenuBar(ZephCreateEditorMenuBar());
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);

    // Beside the frame: the tree above the property window on the right,
    // the position window and the needle tester below it.
    const int right = area.x + size.x + 8, bottom = area.y + size.y + 8;
    const int column = std::max(240, area.GetRight() - right);
    DashObjectView* tree = dynamic_cast<DashObjectView*>(wxCreateDynamicObject(wxS("DashObjectView")));
    if (tree != nullptr) {
        tree->Create(frame, wxID_ANY, _("Objects"), wxPoint(right, area.y), wxDefaultSize, kToolStyle);
        tree->SetClientSize(column, size.y / 2);
        frame->SetObjectTree(tree);
    }
    frame->SetPropertiesFrame(new DashObjectProperties(frame, wxID_ANY, _("Properties"),
                                                       wxPoint(right, area.y + size.y / 2 + 8), wxDefaultSize,
                                                       kToolStyle));
    frame->GetPropertiesFrame()->SetClientSize(column, size.y / 2);
    XYPosFrame* position = new XYPosFrame(frame, wxID_ANY, _("Position"), wxPoint(area.x, bottom),
                                          wxDefaultSize, kFixedToolStyle);
    frame->SetXYPosFrame(position);
    frame->SetNeedleTesterFrame(new NeedleTesterFrame(frame, wxID_ANY, _("Needle Tester"),
                                                      wxPoint(area.x + position->GetSize().x + 8, bottom),
                                                      wxDefaultSize, kFixedToolStyle));
    frame->SetFloatingStatusFrame(new FloatingStatusFrame(frame, wxID_ANY, _("Select Point"), wxDefaultPosition,
                                                          wxDefaultSize, wxCAPTION | kFixedToolStyle));
    if (tree != nullptr) {
        tree->RebuildTree();
        tree->RefreshItemLabels();
    }
    for (wxWindow* tool : {static_cast<wxWindow*>(tree), static_cast<wxWindow*>(frame->GetPropertiesFrame()),
                           static_cast<wxWindow*>(position), static_cast<wxWindow*>(frame->GetNeedleTesterFrame())})
        ShareMenuKeys(frame, tool);

    ZephRegisterEditor(frame);
    ZephPlaceWhenShown(frame, wxRect(area.GetTopLeft(), size), true);
    frame->Show();
    // After the frame, so that they come up over it.
    ZephRestoreEditorGeometry(frame);
    return frame;
}

void ZephRestoreEditorGeometry(DashEditFrame* frame)
{
    std::unique_ptr<wxConfigBase> config(ZephOpenEditorConfig());
    RestoreWindow(config.get(), frame, wxS("Zephra"), true, false);
    if (config->ReadBool(wxS("Zephra_Maximized"), false))
        frame->Maximize(true);
    RestoreWindow(config.get(), frame->GetObjectTree(), wxS("DashObjectView"), true, true);
    RestoreWindow(config.get(), frame->GetXYPosFrame(), wxS("XYPosFrame"), false, true);
    RestoreWindow(config.get(), frame->GetPropertiesFrame(), wxS("DashObjectProperties"), true, true);
    RestoreWindow(config.get(), frame->GetNeedleTesterFrame(), wxS("NeedleTesterFrame"), false, true);
}
