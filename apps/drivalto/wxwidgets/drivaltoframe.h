#pragma once
// The main window: one frame holding the six views of the program in one
// sizer, exactly one of them shown. Which one follows the controller's view
// code through the UI callbacks this frame binds. UI thread only.
//
// The dashboard panel is made with the frame. The busy-status dialog and
// the five other views (their controls took most of start-up) are made
// hidden after the first paint, one at each pass of the UI pump
// (CreateNextView), or at once when something needs one before that. Console lines that come
// before the console exists wait for it in order.

#include <cstdint>
#include <utility>
#include <vector>

#include <wx/frame.h>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class ConsolePanel;
class DashboardPanel;
class DataLoggingPanel;
class DiagnosticsPanel;
class SettingsPanel;
class StatusDialog;
class VehicleManagerPanel;

class DrivaltoFrame : public wxFrame {
public:
    DrivaltoFrame() = default;
    DrivaltoFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                  long style);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateViews();
    // Makes the status dialog or the first of the other views not made yet;
    // false when all exist.
    bool CreateNextView();
    // A line for the console, kept until the console exists.
    void AppendConsoleText(const PString& line, uint32_t kind);
    void ShowView(wxWindow* window, bool relayout);
    void ShowViewOnly(wxWindow* window, bool relayout);
    void HideView(wxWindow* window, bool relayout);
    // The command line's "title", else the product title.
    bool UpdateTitle();
    bool IsClosing() const { return m_Closing; }
    // Full screen also where no window manager places the frame (a kiosk
    // session): the frame then covers its display itself.
    bool ShowFullScreen(bool show, long style = wxFULLSCREEN_ALL) override;

    // Bind (and unbind) UI callback slots 0 to 4 of the controller. They find
    // the frame through the application object, so they do nothing once the
    // frame is gone.
    static void RegisterUiCallbacks();
    static void ClearUiCallbacks();
    static void UiShowStatus(const PString& text);
    static void UiHideStatus();
    static int32_t UiAskUserForChoice(const PString& title, const PString& message, const PArrayString& choices);
    static void UiSwitchView(uint32_t oldView, uint32_t newView);
    static void UiRefreshDataLogging();

    DashboardPanel* GetDashboardPanel() const { return m_DashboardPanel; }
    // Each made (hidden) when it does not exist yet.
    ConsolePanel* GetConsolePanel();
    DiagnosticsPanel* GetDiagnosticsPanel();
    DataLoggingPanel* GetDataLoggingPanel();
    SettingsPanel* GetSettingsPanel();
    VehicleManagerPanel* GetVehicleManagerPanel();
    // Whether the view already exists (without making it).
    bool HasVehicleManagerPanel() const { return m_VehicleManagerPanel != nullptr; }
    wxWindow* GetCurrentView() const { return m_CurrentView; }
    // The busy-status dialog, or null while it is not made yet.
    StatusDialog* GetStatusDialog() const { return m_StatusDialog; }
    // The busy-status dialog, made (hidden) when it does not exist yet.
    StatusDialog* MakeStatusDialog();

private:
    void OnClose(wxCloseEvent& event);
    void OnExitCommand(wxCommandEvent& event);
    // The view in the slot, made now (added to the sizer, hidden before it
    // is drawn) when the slot is empty.
    template <class View>
    View* MakeView(View*& view, int id);

    DashboardPanel* m_DashboardPanel = nullptr;
    ConsolePanel* m_ConsolePanel = nullptr;
    DiagnosticsPanel* m_DiagnosticsPanel = nullptr;
    DataLoggingPanel* m_DataLoggingPanel = nullptr;
    SettingsPanel* m_SettingsPanel = nullptr;
    VehicleManagerPanel* m_VehicleManagerPanel = nullptr;
    wxWindow* m_CurrentView = nullptr;
    std::vector<std::pair<PString, uint32_t>> m_PendingConsoleLines;
    bool m_Closing = false;
    StatusDialog* m_StatusDialog = nullptr;

    wxDECLARE_DYNAMIC_CLASS(DrivaltoFrame);
    wxDECLARE_EVENT_TABLE();
};
