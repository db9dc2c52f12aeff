#pragma once
// The point-list editor of the dashboard editor (a polygon's corners): X and
// Y fields with Add and Pick (a point clicked on the dashboard), a list box
// of point texts "x, y" (three decimals at most) with Update, Remove, Up and
// Down, OK and Cancel. The point-list row opens it from its button and takes
// GetPoints when it ended with OK and IsModified.
//
// Numbers typed into the fields are read by their leading number (a field
// without one gives 0), with a decimal point whatever the locale.

#include "zephra/editor/zephlisteditordialog.h"
#include "zephra/wxarraypgpoint.h"

class wxTextCtrl;

enum : int {
    ZEPH_POINTDLG_ID_X = 10014,
    ZEPH_POINTDLG_ID_Y = 10000,
    ZEPH_POINTDLG_ID_ADD = 10015,
    ZEPH_POINTDLG_ID_PICK = 10022,
};

class wxArrayPointDoubleEditorDialog : public ZephListEditorDialog {
public:
    wxArrayPointDoubleEditorDialog();
    // A copy of the points is edited.
    wxArrayPointDoubleEditorDialog(const wxArrayPGPoint& points, wxWindow* parent, wxWindowID id,
                                   const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                                   const wxSize& size = wxDefaultSize,
                                   long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~wxArrayPointDoubleEditorDialog() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX) override;

    // The points as given until OK, then as the list shows them.
    wxArrayPGPoint& GetPoints() { return m_points; }

    // A new entry for the point, selected unless an equal one comes first.
    void AddPointToList(double x, double y);
    void UpdateSelectedPoint(double x, double y);
    // The point an entry reads as: x before the first ",", y after the
    // first blank; (0, 0) where that is no number. (0, 0) without one.
    PGPoint GetSelectedPoint() const;
    PGPoint GetPointAt(int index) const;

    void OnAddPoint(wxCommandEvent& event);
    void OnAddPointUpdate(wxUpdateUIEvent& event);
    // The picked point into the fields; nothing is added.
    void OnPickClick(wxCommandEvent& event);
    void OnListSelected(wxCommandEvent& event) override;
    void OnUpdateClick(wxCommandEvent& event) override;

protected:
    void CreateControls() override;
    void FillList() override;
    void RebuildFromList() override;

private:
    // Every control pointer null (the flag and the list are the base's).
    void Init();

    wxTextCtrl* m_xText;
    wxTextCtrl* m_yText;
    wxArrayPGPoint m_points;

    wxDECLARE_DYNAMIC_CLASS(wxArrayPointDoubleEditorDialog);
    wxDECLARE_EVENT_TABLE();
};
