#pragma once
// The unit, date, time and currency choices of a unit-format store in a
// property grid: one category row per category of the store, one drop-down
// per setting offering its known values. A change is written into the store
// at once and the owner's callback runs. The store decides what is shown;
// the panel neither owns it nor saves it. UI thread only.

#include <wx/panel.h>

class PUnitFormatSettings;
class wxPropertyGrid;
class wxPropertyGridEvent;
class wxStaticText;

typedef void (*PWUnitFormatChangeCallback)();

class PWUnitFormatSettingsPanel : public wxPanel {
public:
    enum { ID_GRID = 32401 };

    PWUnitFormatSettingsPanel();
    PWUnitFormatSettingsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                              const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE);

    void Init();
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL | wxBORDER_NONE);
    void CreateControls();

    // The store to show (never null); the grid is rebuilt from it.
    void SetSettings(PUnitFormatSettings* settings);
    void SetDescription(const wxString& text, int wrapWidth);
    void SetChangeCallback(PWUnitFormatChangeCallback callback) { m_changeCallback = callback; }
    void Fill();

    wxPropertyGrid* GetGrid() const { return m_grid; }
    wxStaticText* GetDescription() const { return m_description; }

private:
    void OnPropertyChanged(wxPropertyGridEvent& event);

    wxStaticText* m_description;
    wxPropertyGrid* m_grid;
    PUnitFormatSettings* m_settings;
    PWUnitFormatChangeCallback m_changeCallback;

    wxDECLARE_DYNAMIC_CLASS(PWUnitFormatSettingsPanel);
    wxDECLARE_EVENT_TABLE();
};
