#pragma once
// The data-logging view: one grid row per logged parameter of the settings
// list, with its current value, units and running minimum, average and
// maximum, in English units on the first line and metric on the second
// where the two differ. It only shows what the data log holds; refreshed
// from outside (view switch, every new logging frame). UI thread only.

#include <wx/panel.h>

class TitleStrip;
class wxGrid;

class DataLoggingPanel : public wxPanel {
public:
    enum {
        ID_OPTIONS = 10008,
        ID_ADD_PID = 10009,
        ID_REMOVE_PID = 10010,
        ID_GRID = 10023,
        ID_PID_DIALOG = 10024,
    };

    DataLoggingPanel();
    DataLoggingPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // Makes the rows follow the settings list and fills every row.
    void RefreshGrid();
    // Computes and sets the seven cells of one row.
    void FillRow(int row, const wxString& uniqueId);
    // Sets the cell only when its text differs, so unchanged cells are not
    // redrawn.
    void SetCellIfChanged(int row, int col, const wxString& text);

    TitleStrip* GetTitleStrip() const { return m_titleStrip; }
    wxGrid* GetGrid() const { return m_grid; }

private:
    void Init();
    void CreateControls();
    void OnOptionsClick(wxCommandEvent& event);
    void OnAddPidClick(wxCommandEvent& event);
    void OnRemovePidClick(wxCommandEvent& event);

    TitleStrip* m_titleStrip;
    wxGrid* m_grid;

    wxDECLARE_DYNAMIC_CLASS(DataLoggingPanel);
    wxDECLARE_EVENT_TABLE();
};
