/*
 * Builds the main window and swaps the views inside it on request. The controller's callbacks are
 * static functions that look the frame up at each call, make the view they need if its pointer is
 * still null, and hand it to ShowView. ShowView, ShowViewOnly and HideView work on the frame's
 * sizer and keep m_CurrentView in step, so CreateViews must have set that sizer first. A view's
 * pointer doubles as the mark that it exists, whether CreateNextView or a direct request made it.
 */
#include "wxwidgets/drivaltoframe.h"

#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/sizer.h>

#include "core/appcontroller.h"
#include "core/appidentity.h"
#include "core/applog.h"
#include "foundation/wx/pstringwx.h"
#include "wxwidgets/consolepanel.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/dataloggingpanel.h"
#include "wxwidgets/diagnosticspanel.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/embeddedimages.h"
#include "wxwidgets/settingspanel/settingspanel.h"
#include "wxwidgets/statusdialog.h"
#include "wxwidgets/userchoicedialog.h"
#include "wxwidgets/vehiclemanagerpanel.h"
#include "pwidgets/pwworkarea.h"
#include "zephra/zephlibrary.h"

wxIMPLEMENT_DYNAMIC_CLASS(DrivaltoFrame, wxFrame);

wxBEGIN_EVENT_TABLE(DrivaltoFrame, wxFrame)
    EVT_CLOSE(DrivaltoFrame::OnClose)
    EVT_MENU(wxID_EXIT, DrivaltoFrame::OnExitCommand)
wxEND_EVENT_TABLE()

namespace {

// Null once the frame is destroyed, because the application holds it by weak reference; callers
// test the result each time and don't keep it.
DrivaltoFrame* MainFrame()
{
    return wxGetApp().GetMainFrame();
}

}  // namespace

DrivaltoFrame::DrivaltoFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
{
    Create(parent, id, title, pos, size, style);
}

bool DrivaltoFrame::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
{
    wxFrame::Create(parent, id, title, pos, size, style, wxS("frame"));
    CreateViews();
    SetIcon(LoadEmbeddedIcon(wxS("images/gears_16x16.png")));
    Centre(wxBOTH);
    // Its size is made for larger screens: on a car PC's 800 x 480 it must
    // not hide its title and status bar above and below the screen.
    FitToWorkArea(this);
    wxIconBundle icons;
    for (const wxChar* path : {wxS("images/gears_16x16.png"), wxS("images/gears_24x24.png"),
                               wxS("images/gears_32x32.png"), wxS("images/gears_48x48.png")}) {
        wxIcon icon = LoadEmbeddedIcon(path);
        if (icon.IsOk())
            icons.AddIcon(icon);
    }
    SetIcons(icons);
    // Neither step lays out until the second, so the frame is arranged once, and m_CurrentView
    // ends up on the dashboard.
    HideView(m_DashboardPanel, false);
    ShowViewOnly(m_DashboardPanel, true);
    return true;
}

namespace {

const long kViewStyle = wxBORDER_NONE | wxCLIP_CHILDREN;
// Only a starting size: the sizer items are added with wxEXPAND and proportion 1, so Layout gives
// the shown view the real one.
const wxSize kViewSize(100, 100);

}  // namespace

void DrivaltoFrame::CreateViews()
{
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer, true);
    m_DashboardPanel = new DashboardPanel(this, 10003, wxDefaultPosition, kViewSize, kViewStyle);
    sizer->Add(m_DashboardPanel, 1, wxEXPAND | wxALL, 5);
}

// Takes the slot by reference, so the member itself is filled and a second call returns the same
// view. A fresh sizer item counts as shown, hence the immediate HideView; m_CurrentView still
// names the view on screen and stays unchanged.
template <class View>
View* DrivaltoFrame::MakeView(View*& view, int id)
{
    if (!view) {
        view = new View(this, id, wxDefaultPosition, kViewSize, kViewStyle);
        GetSizer()->Add(view, 1, wxEXPAND | wxALL, 5);
        HideView(view, false);
    }
    return view;
}

ConsolePanel* DrivaltoFrame::GetConsolePanel()
{
    if (m_ConsolePanel)
        return m_ConsolePanel;
    // Sets m_ConsolePanel before the replay. From then on AppendConsoleText writes straight to the
    // panel, so the waiting lines must go in here, ahead of later ones.
    MakeView(m_ConsolePanel, 10001);
    for (const auto& line : m_PendingConsoleLines)
        m_ConsolePanel->AppendText(line.first, line.second);
    m_PendingConsoleLines.clear();
    // clear() alone keeps the vector's capacity, and the buffer isn't used again once the console
    // exists.
    m_PendingConsoleLines.shrink_to_fit();
    return m_ConsolePanel;
}

DiagnosticsPanel* DrivaltoFrame::GetDiagnosticsPanel()
{
    return MakeView(m_DiagnosticsPanel, 10004);
}

DataLoggingPanel* DrivaltoFrame::GetDataLoggingPanel()
{
    return MakeView(m_DataLoggingPanel, 10005);
}

SettingsPanel* DrivaltoFrame::GetSettingsPanel()
{
    return MakeView(m_SettingsPanel, 10006);
}

VehicleManagerPanel* DrivaltoFrame::GetVehicleManagerPanel()
{
    if (m_VehicleManagerPanel)
        return m_VehicleManagerPanel;
    MakeView(m_VehicleManagerPanel, 10007);
    // The selections it missed while it did not exist.
    m_VehicleManagerPanel->RefreshList();
    return m_VehicleManagerPanel;
}

StatusDialog* DrivaltoFrame::MakeStatusDialog()
{
    if (!m_StatusDialog) {
        m_StatusDialog = new StatusDialog;
        m_StatusDialog->Create(this, 10004, _("StatusDialog"), wxDefaultPosition, wxSize(400, 300),
                               wxBORDER_NONE | wxSTAY_ON_TOP | wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE);
    }
    return m_StatusDialog;
}

bool DrivaltoFrame::CreateNextView()
{
    // One view per call keeps each pass short. With none made yet, six calls return true and the
    // seventh false; a view already made on demand is passed over, so the call goes on to the next
    // empty slot.
    if (!m_StatusDialog)
        MakeStatusDialog();
    else if (!m_ConsolePanel)
        GetConsolePanel();
    else if (!m_DiagnosticsPanel)
        GetDiagnosticsPanel();
    else if (!m_DataLoggingPanel)
        GetDataLoggingPanel();
    else if (!m_SettingsPanel)
        GetSettingsPanel();
    else if (!m_VehicleManagerPanel)
        GetVehicleManagerPanel();
    else
        return false;
    return true;
}

void DrivaltoFrame::AppendConsoleText(const PString& line, uint32_t kind)
{
    if (m_ConsolePanel)
        m_ConsolePanel->AppendText(line, kind);
    else
        m_PendingConsoleLines.emplace_back(line, kind);
}

void DrivaltoFrame::ShowView(wxWindow* window, bool relayout)
{
    // Saved first because ShowViewOnly overwrites m_CurrentView. Showing the view that is already
    // current hides nothing, and both steps skip the layout so that one pass at the end covers
    // them.
    wxWindow* previous = m_CurrentView;
    ShowViewOnly(window, false);
    if (previous && previous != window)
        HideView(previous, false);
    if (relayout)
        Layout();
}

void DrivaltoFrame::ShowViewOnly(wxWindow* window, bool relayout)
{
    GetSizer()->Show(window, true, false);
    m_CurrentView = window;
    if (relayout)
        Layout();
}

void DrivaltoFrame::HideView(wxWindow* window, bool relayout)
{
    GetSizer()->Show(window, false, false);
    // When ShowView hides the old view, m_CurrentView already names the new one and must survive.
    if (m_CurrentView == window)
        m_CurrentView = nullptr;
    if (relayout)
        Layout();
}

bool DrivaltoFrame::ShowFullScreen(bool show, long style)
{
    bool changed = wxFrame::ShowFullScreen(show, style);
    if (show && changed) {
        // A window manager that handles full screen sizes the frame to the
        // same rectangle; without one the toolkit leaves it where its old
        // size had put it, partly off the screen.
        int index = wxDisplay::GetFromWindow(this);
        // wxNOT_FOUND is negative and would become a huge index when cast, so a frame that lies on
        // no display uses display 0.
        wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
        SetSize(display.GetGeometry());
    }
    return changed;
}

bool DrivaltoFrame::UpdateTitle()
{
    PString title;
    if (!wxGetApp().GetCommandLine().Found(u"title", title))
        title = GetProductTitle();
    SetTitle(PStringToWx(title));
    return true;
}

void DrivaltoFrame::OnClose(wxCloseEvent& event)
{
    // Set before the editor closes, so code that runs during that close already sees IsClosing()
    // as true.
    m_Closing = true;
    // An open dashboard editor goes first, with no way to refuse.
    ZephCloseEditor();
    // Lets the toolkit's default close handler run, which destroys the frame; without it the
    // window would stay open.
    event.Skip();
}

void DrivaltoFrame::OnExitCommand(wxCommandEvent&)
{
    // Sends a close event, so the menu command goes through OnClose just like the window's own
    // close button.
    Close(false);
}

void DrivaltoFrame::RegisterUiCallbacks()
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    controller->SetUiCallback(UI_CALLBACK_SHOW_STATUS, UiCallback(&DrivaltoFrame::UiShowStatus));
    controller->SetUiCallback(UI_CALLBACK_HIDE_STATUS, UiCallback(&DrivaltoFrame::UiHideStatus));
    controller->SetUiCallback(UI_CALLBACK_SWITCH_VIEW, UiCallback(&DrivaltoFrame::UiSwitchView));
    controller->SetUiCallback(UI_CALLBACK_REFRESH_DATA_LOGGING, UiCallback(&DrivaltoFrame::UiRefreshDataLogging));
    controller->SetUiCallback(UI_CALLBACK_ASK_USER_FOR_CHOICE, UiCallback(&DrivaltoFrame::UiAskUserForChoice));
}

void DrivaltoFrame::ClearUiCallbacks()
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    // Keep this list equal to the slots set in RegisterUiCallbacks, or a slot stays bound after
    // clearing.
    for (uint32_t slot : {UI_CALLBACK_SHOW_STATUS, UI_CALLBACK_HIDE_STATUS, UI_CALLBACK_SWITCH_VIEW,
                          UI_CALLBACK_REFRESH_DATA_LOGGING, UI_CALLBACK_ASK_USER_FOR_CHOICE})
        controller->SetUiCallback(slot, nullptr);
}

void DrivaltoFrame::UiShowStatus(const PString& text)
{
    // Empty text still reaches the dialog but isn't logged. The "%s" format keeps a percent sign
    // in the text, as in "50% done", from being read as a format code.
    if (!text.IsEmpty())
        LogInfo(u"%s", text.GetText());
    if (DrivaltoFrame* frame = MainFrame())
        frame->MakeStatusDialog()->SetStatus(PStringToWx(text));
}

void DrivaltoFrame::UiHideStatus()
{
    DrivaltoFrame* frame = MainFrame();
    // Tests the pointer instead of calling MakeStatusDialog, so hiding never builds a dialog just
    // to hide it.
    if (frame && frame->m_StatusDialog) {
        frame->m_StatusDialog->Hide();
        frame->SetFocus();
    }
}

int32_t DrivaltoFrame::UiAskUserForChoice(const PString& title, const PString& message, const PArrayString& choices)
{
    DrivaltoFrame* frame = MainFrame();
    if (!frame)
        return -1;
    // Blocks until the dialog ends, while its nested event loop keeps running other UI work. The
    // result is the dialog's own return code; -1 above means that no question was shown.
    UserChoiceDialog dialog(frame, PStringToWx(title), PStringToWx(message), choices);
    return dialog.ShowModal();
}

// The old view code is ignored, since ShowView hides whatever m_CurrentView names.
void DrivaltoFrame::UiSwitchView(uint32_t, uint32_t newView)
{
    DrivaltoFrame* frame = MainFrame();
    if (!frame)
        return;
    switch (newView) {
    case APP_VIEW_DIAGNOSTICS:
        frame->ShowView(frame->GetDiagnosticsPanel(), true);
        break;
    case APP_VIEW_SETTINGS:
        // Reloads while the panel is still hidden, so it appears with current values.
        // GetSettingsPanel has also filled m_SettingsPanel, which the next line uses directly.
        frame->GetSettingsPanel()->Reload();
        frame->ShowView(frame->m_SettingsPanel, true);
        break;
    case APP_VIEW_CONSOLE:
        frame->ShowView(frame->GetConsolePanel(), true);
        break;
    case APP_VIEW_DATA_LOGGING:
        frame->ShowView(frame->GetDataLoggingPanel(), true);
        frame->m_DataLoggingPanel->RefreshGrid();
        break;
    case APP_VIEW_VEHICLE_MANAGER:
        frame->ShowView(frame->GetVehicleManagerPanel(), true);
        frame->m_VehicleManagerPanel->RefreshList();
        break;
    // Any code without a case of its own, the dashboard's included, leads to the dashboard.
    default:
        frame->ShowView(frame->m_DashboardPanel, true);
        break;
    }
}

void DrivaltoFrame::UiRefreshDataLogging()
{
    DrivaltoFrame* frame = MainFrame();
    AppController* controller = GetAppController();
    // Skipped while another view is current: UiSwitchView refreshes the grid whenever it shows
    // this view, so nothing is lost and the panel isn't made early.
    if (frame && controller && controller->GetCurrentView() == APP_VIEW_DATA_LOGGING)
        frame->GetDataLoggingPanel()->RefreshGrid();
}
