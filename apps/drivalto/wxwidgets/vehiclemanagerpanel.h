#pragma once
// The vehicle manager view: every vehicle of the vehicle database in one
// list, a tick on the selected one, and buttons to select, add and delete.
// Reads and changes the database directly; selecting a vehicle is posted to
// the worker. Created, used and destroyed on the UI thread.

#include <cstdint>

#include <wx/imaglist.h>
#include <wx/panel.h>

class FleetDb;
class TitleStrip;
class wxListCtrl;
class wxListEvent;
class wxTextCtrl;

// "year make model type" of the vehicle; a field that cannot be read stays
// empty.
wxString FormatVehicleLabel(FleetDb& db, uint32_t key);

// Reads the start of a typed number as a 32-bit C library's wide-text to
// unsigned long conversion does: blanks, a sign and decimal digits; text
// that does not begin so gives 0, a magnitude beyond 32 bits gives
// 4294967295 and a minus sign wraps.
uint32_t ParseLeadingUint32(const wxString& text);

class VehicleManagerPanel : public wxPanel {
public:
    enum {
        ID_TITLE_STRIP = 10001,
        ID_SELECT_VEHICLE = 10008,
        ID_NEW_VEHICLE = 10009,
        ID_DELETE_VEHICLE = 10010,
        ID_LIST = 10041,
    };

    VehicleManagerPanel();
    VehicleManagerPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    ~VehicleManagerPanel() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    void Init();
    void CreateControls();

    // Rebuilds the list from the database, keeping the highlighted row by
    // its vehicle key; while the database is not open the list gives way to
    // a note of why.
    void RefreshList();
    // Column 0 fills the list's client width less 25 pixels.
    void ResizeColumn();
    // The vehicle key of the highlighted row, or -1.
    uint32_t GetSelectedRowKey();

    TitleStrip* GetTitleStrip() const { return m_titleStrip; }
    wxListCtrl* GetListCtrl() const { return m_listCtrl; }
    wxTextCtrl* GetDatabaseNote() const { return m_databaseNote; }

    void OnSize(wxSizeEvent& event);
    void OnListItemActivated(wxListEvent& event);
    void OnSelectVehicleClick(wxCommandEvent& event);
    void OnSelectVehicleUpdate(wxUpdateUIEvent& event);
    void OnNewVehicleClick(wxCommandEvent& event);
    void OnNewVehicleUpdate(wxUpdateUIEvent& event);
    void OnDeleteVehicleClick(wxCommandEvent& event);
    void OnDeleteVehicleUpdate(wxUpdateUIEvent& event);

private:
    TitleStrip* m_titleStrip;
    wxListCtrl* m_listCtrl;
    wxTextCtrl* m_databaseNote;
    wxImageList m_imageList;

    wxDECLARE_DYNAMIC_CLASS(VehicleManagerPanel);
    wxDECLARE_EVENT_TABLE();
};
