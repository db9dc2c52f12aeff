#pragma once
// The editor of one vehicle's calculation settings: a grid of setting name,
// value and unit whose rows are the vehicle's type-0 settings in the vehicle
// database. Each committed cell edit writes its whole row at once; the owner
// hears of written changes once per idle pass. The panel knows nothing of
// the application: its owner hands it the database, the vehicle key, the
// header texts and two callbacks. UI thread only; the grid owns its table
// and cell editors, the panel owns its child windows through the toolkit.

#include <cstdint>

#include <wx/grid.h>
#include <wx/panel.h>

#include "foundation/parray.h"
#include "foundation/pstring.h"

class FleetDb;
class wxStaticText;
class PWVehicleSettingsPanel;

typedef void (*PWVehicleSettingsCallback)();

// Keeps every cell as text; a stored cell is reported to the panel unless
// the panel is filling the grid itself.
class PWVehicleSettingsGridTable : public wxGridStringTable {
public:
    explicit PWVehicleSettingsGridTable(PWVehicleSettingsPanel* panel) : m_panel(panel) {}
    void SetValue(int row, int col, const wxString& value) override;

    PWVehicleSettingsPanel* m_panel;
    bool m_suppressNotify = false;
};

// A drop-down of choices that also takes typed text (when allowed), opened
// as soon as editing starts so that one click shows the list.
class PWVehicleSettingsGridCellChoiceEditor : public wxGridCellChoiceEditor {
public:
    PWVehicleSettingsGridCellChoiceEditor(const wxArrayString& choices, bool allowOthers)
        : wxGridCellChoiceEditor(choices, allowOthers)
    {
    }
    void Create(wxWindow* parent, wxWindowID id, wxEvtHandler* evtHandler) override;
    void BeginEdit(int row, int col, wxGrid* grid) override;
    wxGridCellEditor* Clone() const override;

    const wxArrayString& GetChoices() const { return m_choices; }
    bool AllowsOthers() const { return m_allowOthers; }
    wxComboBox* GetComboBox() const { return Combo(); }
};

class PWVehicleSettingsPanel : public wxPanel {
public:
    enum { ID_GRID = 32501, ID_EDIT_VEHICLE = 32502 };

    PWVehicleSettingsPanel();
    PWVehicleSettingsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                           const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE);
    ~PWVehicleSettingsPanel() override;

    void Init();
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE);
    void CreateControls();

    void SetVehicleDescription(const wxString& text);
    void SetOwnerText(const wxString& text);
    void SetVinText(const wxString& text);
    void SetDatabase(FleetDb* database) { m_database = database; }
    void SetVehicleKey(uint32_t key) { m_vehicleKey = key; }
    void SetEditVehicleCallback(PWVehicleSettingsCallback callback) { m_editVehicleCallback = callback; }
    void SetSettingsChangedCallback(PWVehicleSettingsCallback callback) { m_settingsChangedCallback = callback; }

    // Rebuilds the rows for the current database and vehicle; without
    // either (or for a vehicle the database does not hold) the grid stays.
    void LoadSettings();
    // Writes the row to the database; the table calls it for a stored cell.
    void OnSettingChanged(int row, int col);

    wxGrid* GetGrid() const { return m_grid; }
    wxStaticText* GetDescriptionText() const { return m_descriptionText; }
    wxStaticText* GetOwnerText() const { return m_ownerText; }
    wxStaticText* GetVinText() const { return m_vinText; }

private:
    void AddSettingRow(const wxString& name, const wxString& value, const wxArrayString& unitChoices);
    void AddChoiceSettingRow(const wxString& name, const wxString& value, const wxArrayString& valueChoices,
                             const wxArrayString& unitChoices);
    void UpdateOrAddSettingRow(const wxString& name, const wxString& value, const wxString& unit);
    void SetColumnWidths();
    // After a write that failed: the row shows the stored row again, or the
    // empty value and first unit choice when nothing is stored.
    void RestoreRow(int row, const PString& name);
    PWVehicleSettingsGridTable* GetSettingsTable() const;

    void OnIdle(wxIdleEvent& event);
    void OnEditVehicleClick(wxCommandEvent& event);
    void OnGridSize(wxSizeEvent& event);

    wxStaticText* m_descriptionText;
    wxStaticText* m_ownerText;
    wxStaticText* m_vinText;
    wxGrid* m_grid;
    FleetDb* m_database;
    uint32_t m_vehicleKey;
    bool m_settingsChanged;
    PWVehicleSettingsCallback m_editVehicleCallback;
    PWVehicleSettingsCallback m_settingsChangedCallback;

    wxDECLARE_DYNAMIC_CLASS(PWVehicleSettingsPanel);
    wxDECLARE_EVENT_TABLE();
};
