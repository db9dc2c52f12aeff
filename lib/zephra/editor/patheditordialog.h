#pragma once
// The path editor of the dashboard editor: three coordinate pairs X1/Y1 to
// X3/Y3 (each with a Pick button that takes a point clicked on the
// dashboard), the arc fields (radii, x-axis rotation, the large-arc and
// sweep flags), one Add button per item kind, and a list box of item texts
// ("move_to(50, 30);", three decimals at most) with Update, Remove, Up and
// Down, OK and Cancel. The path row opens it from its button and takes
// GetPathItems when it ended with OK and IsModified.
//
// An item built from the fields reads its coordinates in order into one
// (x, y) buffer that starts at (0, 0): a field without a leading number
// keeps the buffer's coordinate, so an empty field repeats the coordinate
// of the point before it. Numbers are read with a decimal point whatever
// the locale.

#include "zephra/editor/zephlisteditordialog.h"
#include "zephra/zephpathstruct.h"

class wxCheckBox;
class wxTextCtrl;

enum : int {
    ZEPH_PATHDLG_ID_X1 = 10001,
    ZEPH_PATHDLG_ID_Y1 = 10002,
    ZEPH_PATHDLG_ID_PICK1 = 10003,
    ZEPH_PATHDLG_ID_X2 = 10000,
    ZEPH_PATHDLG_ID_Y2 = 10004,
    ZEPH_PATHDLG_ID_PICK2 = 10005,
    ZEPH_PATHDLG_ID_X3 = 10006,
    ZEPH_PATHDLG_ID_Y3 = 10007,
    ZEPH_PATHDLG_ID_PICK3 = 10008,
    ZEPH_PATHDLG_ID_RX = 10059,
    ZEPH_PATHDLG_ID_RY = 10060,
    ZEPH_PATHDLG_ID_ROTATION = 10061,
    ZEPH_PATHDLG_ID_LARGE_ARC = 10062,
    ZEPH_PATHDLG_ID_SWEEP = 10063,
    ZEPH_PATHDLG_ID_MOVE_TO = 10028,
    ZEPH_PATHDLG_ID_LINE_TO = 10029,
    ZEPH_PATHDLG_ID_CURVE_TO = 10031,
    ZEPH_PATHDLG_ID_ARC_TO = 10058,
    ZEPH_PATHDLG_ID_CLOSE_PATH = 10032,
};

class PathEditorDialog : public ZephListEditorDialog {
public:
    PathEditorDialog();
    // A copy of the items is edited; an item with fewer points than its
    // kind carries gets (0, 0) for the missing ones.
    PathEditorDialog(const ZephPathStructArray& items, wxWindow* parent, wxWindowID id, const wxString& caption,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~PathEditorDialog() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX) override;

    // The items as given until OK, then as the list shows them (an entry
    // that names no kind is left out).
    ZephPathStructArray& GetPathItems() { return m_items; }

    // A new entry for the item, selected unless an equal one comes first.
    void AddPathItemToList(const ZephPathStruct& item);
    void UpdateSelectedPathItem(const ZephPathStruct& item);
    // The item an entry reads as, with every point its kind carries ((0, 0)
    // for those that do not read); an item of kind 0 without points for no
    // entry, or an entry that names no kind.
    ZephPathStruct GetSelectedPathItem() const;
    ZephPathStruct GetPathItemAt(int index) const;
    // The entry text: the keyword and the numbers, three decimals at most.
    static wxString FormatPathItem(const ZephPathStruct& item);

    void OnPick1Click(wxCommandEvent& event);
    void OnPick2Click(wxCommandEvent& event);
    void OnPick3Click(wxCommandEvent& event);
    void OnMoveToClick(wxCommandEvent& event);
    void OnLineToClick(wxCommandEvent& event);
    void OnCurveToClick(wxCommandEvent& event);
    void OnArcToClick(wxCommandEvent& event);
    void OnClosePathClick(wxCommandEvent& event);
    void OnListSelected(wxCommandEvent& event) override;
    // The selected item takes the fields' points for its kind; a close_path
    // entry stays as it is.
    void OnUpdateClick(wxCommandEvent& event) override;

protected:
    void CreateControls() override;
    void FillList() override;
    void RebuildFromList() override;

private:
    // Every control pointer null (the flag and the list are the base's).
    void Init();
    // The points an item of the kind takes from the fields.
    void ReadFieldPoints(uint32_t kind, wxArrayPGPoint& points) const;
    void AddItemOfKind(uint32_t kind);
    void PickInto(wxTextCtrl* xField, wxTextCtrl* yField);

    wxTextCtrl* m_x1Text;
    wxTextCtrl* m_y1Text;
    wxTextCtrl* m_x2Text;
    wxTextCtrl* m_y2Text;
    wxTextCtrl* m_x3Text;
    wxTextCtrl* m_y3Text;
    wxTextCtrl* m_rxText;
    wxTextCtrl* m_ryText;
    wxTextCtrl* m_rotationText;
    wxCheckBox* m_largeArcCheck;
    wxCheckBox* m_sweepCheck;
    ZephPathStructArray m_items;

    wxDECLARE_DYNAMIC_CLASS(PathEditorDialog);
    wxDECLARE_EVENT_TABLE();
};
