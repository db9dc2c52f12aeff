#pragma once
// The settings view: a tree book of eight pages (general switches, the
// OBD-II interface, logging, the skin set, aux inputs, PID scripts, units
// and formats, the selected vehicle's settings) under the views' title
// strip. Reload fills every page from the settings file, the core and the
// vehicle database; the frame calls it each time it shows the view. Every
// window here, and the script copies, belong to the UI thread.

#include <functional>

#include <wx/panel.h>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class PWUnitFormatSettingsPanel;
class PWVehicleSettingsPanel;
class PFile;
class TitleStrip;
class wxFileDialog;
class wxPropertyGridEvent;
struct PidScriptListItem;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxPropertyGrid;
class wxTreebook;

class SettingsPanel : public wxPanel {
public:
    enum {
        ID_LOGGING_PAGE = 10000,
        ID_LOOP_PLAYBACK = 10001,
        ID_PERSISTENT_PID_LIST = 10002,
        ID_ADD_PERSISTENT_PID = 10003,
        ID_DELETE_PERSISTENT_PID = 10004,
        ID_TITLE_STRIP = 10028,
        ID_TREEBOOK = 10029,
        ID_GENERAL_PAGE = 10030,
        ID_DEMO_MODE = 10032,
        ID_FULL_SCREEN = 10033,
        ID_HIDE_CURSOR = 10034,
        ID_STARTUP_VIDEO = 10035,
        ID_STATUS_BAR = 10037,
        ID_RESET_BACKGROUND = 10038,
        ID_SELECT_BACKGROUND = 10042,
        ID_OBDII_PAGE = 10043,
        ID_OBDII_GRID = 10044,
        ID_SKIN_SET_PAGE = 10045,
        ID_RESET_SKIN_SET = 10046,
        ID_LOAD_SKIN_SET = 10047,
        ID_AUX_INPUT_PAGE = 10048,
        ID_AUX_DEVICE_1 = 10049,
        ID_AUX_PORT_1 = 10050,
        ID_AUX_DEVICE_2 = 10051,
        ID_AUX_PORT_2 = 10052,
        ID_SCRIPTS_PAGE = 10053,
        ID_SCRIPT_LIST = 10054,
        ID_ADD_SCRIPTS = 10055,
        ID_DELETE_SCRIPTS = 10056,
        ID_UNIT_FORMAT_PAGE = 10057,
        ID_UNIT_FORMAT_PANEL = 10058,
        ID_VEHICLE_SETTINGS_PAGE = 10059,
        ID_VEHICLE_SETTINGS_PANEL = 10060,
        ID_PERSISTENT_PIDS = 10061,
        ID_VALIDATE_PIDS = 10062,
        ID_AUTO_RECONNECT = 10063,
    };

    SettingsPanel();
    SettingsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    ~SettingsPanel() override;

    void Init();
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();

    // Refills every page from the current settings and state; the selected
    // page stays.
    void Reload();
    // The Scripts page's copies of the settings' script list, and its rows.
    void RefreshScriptList();

    // The Scripts page. SaveScriptList writes the copies to the settings,
    // has the worker save the vehicle's PID state and reload the parameter
    // set, then rebuilds the page.
    void SaveScriptList();
    // The first copy whose unique id equals the text without regard to
    // case; -1 when none does.
    int FindScriptIndex(const PString& uniqueId);
    // One script from a PID script file (plain or encoded); false, after
    // telling the user, when it is none.
    bool ReadScriptFile(PFile* file, PidScriptListItem& item);
    // Imports into the copies only (SaveScriptList writes them); true when a
    // script was added or replaced.
    bool ImportScriptFile(const PString& path);
    bool ImportScriptArchive(const PString& path);

    // Shows a file dialog built by the panel and gives the answer and the
    // chosen path. Tests answer in place of the user; null restores
    // ShowModal.
    using FileDialogRunner = std::function<int(wxFileDialog& dialog, wxString& path)>;
    static void SetFileDialogRunner(FileDialogRunner runner);
    // Creates and shows the PID chooser for the persistent PIDs with the
    // given parent, id, title, size and style; gives its answer and the
    // chosen unique id. Tests answer in place of the user; null restores
    // the real SelectPidDialog.
    using SelectPidDialogRunner = std::function<int(wxWindow* parent, wxWindowID id, const wxString& title,
                                                    const wxSize& size, long style, PString& uniqueId)>;
    static void SetSelectPidDialogRunner(SelectPidDialogRunner runner);

    // Given to the embedded panels.
    static void OnUnitFormatChanged();
    static void OnEditVehicle();
    static void OnVehicleSettingsChanged();

    TitleStrip* GetTitleStrip() const { return m_titleStrip; }
    wxTreebook* GetTreebook() const { return m_treebook; }
    const PArrayPointer& GetPidScripts() const { return m_pidScripts; }

private:
    void ClearPidScripts();
    void FillObdiiGrid();
    // Adds a read script to the copies, asking before it replaces one of
    // the same unique id; true when it was added or replaced.
    bool AddReadScript(const PidScriptListItem& item);
    int RunFileDialog(wxFileDialog& dialog, wxString& path);

    void OnAutoReconnectSelected(wxCommandEvent& event);
    void OnDemoModeClick(wxCommandEvent& event);
    void OnFullScreenClick(wxCommandEvent& event);
    void OnHideMouseCursorClick(wxCommandEvent& event);
    void OnShowStartupVideoClick(wxCommandEvent& event);
    void OnShowStatusBarClick(wxCommandEvent& event);
    void OnResetBackgroundClick(wxCommandEvent& event);
    void OnSelectBackgroundClick(wxCommandEvent& event);
    void OnLoopPlaybackClick(wxCommandEvent& event);
    void OnEnablePersistentPidsClick(wxCommandEvent& event);
    void OnPersistentPidListUpdate(wxUpdateUIEvent& event);
    void OnAddPersistentPidClick(wxCommandEvent& event);
    void OnAddPersistentPidUpdate(wxUpdateUIEvent& event);
    void OnDeletePersistentPidClick(wxCommandEvent& event);
    void OnDeletePersistentPidUpdate(wxUpdateUIEvent& event);
    void OnValidatePidsClick(wxCommandEvent& event);
    void OnResetSkinSetClick(wxCommandEvent& event);
    void OnLoadSkinSetClick(wxCommandEvent& event);
    void OnAuxInput1DeviceSelected(wxCommandEvent& event);
    void OnAuxInput1PortSelected(wxCommandEvent& event);
    void OnAuxInput2DeviceSelected(wxCommandEvent& event);
    void OnAuxInput2PortSelected(wxCommandEvent& event);
    void OnAddScriptsClick(wxCommandEvent& event);
    void OnDeleteScriptsClick(wxCommandEvent& event);
    void OnDeleteScriptsUpdate(wxUpdateUIEvent& event);
    void OnObdiiPropertyChanged(wxPropertyGridEvent& event);
    void OnJ2534DriverButtonClick(wxCommandEvent& event);
    // Writes the three OBD-II keys from the grid; the interface type only
    // when the user chose it (or a J2534 device), so that visiting the page
    // never switches the adapter of a type the page does not list.
    void WriteObdiiSettings(bool typeChosen);

    TitleStrip* m_titleStrip;
    wxTreebook* m_treebook;
    wxChoice* m_autoReconnectChoice;
    wxCheckBox* m_demoModeCheck;
    wxCheckBox* m_fullScreenCheck;
    wxCheckBox* m_hideCursorCheck;
    wxCheckBox* m_startupVideoCheck;
    wxCheckBox* m_statusBarCheck;
    wxPropertyGrid* m_obdiiGrid;
    wxCheckBox* m_loopPlaybackCheck;
    wxCheckBox* m_persistentPidsCheck;
    wxListBox* m_persistentPidList;
    wxChoice* m_auxDevice1Choice;
    wxChoice* m_auxPort1Choice;
    wxChoice* m_auxDevice2Choice;
    wxChoice* m_auxPort2Choice;
    wxListBox* m_scriptList;
    PWUnitFormatSettingsPanel* m_unitFormatPanel;
    PWVehicleSettingsPanel* m_vehicleSettingsPanel;
    PArrayPointer m_pidScripts;  // owned PidScriptListItem copies

    wxDECLARE_DYNAMIC_CLASS(SettingsPanel);
    wxDECLARE_EVENT_TABLE();
};
