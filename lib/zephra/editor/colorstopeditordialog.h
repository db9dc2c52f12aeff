#pragma once
// The colour-stop editor of the dashboard editor (a gradient brush's stops):
// an offset field, red, green and blue fields with Pick Color (the
// toolkit's colour chooser), an opacity field with Add Color Stop, and a
// list box of stop texts "[offset, (r, g, b), alpha]" with Update, Remove,
// Up and Down, OK and Cancel. The colour-stop row opens it from its button
// and takes GetColorStops when it ended with OK and IsModified. Stops stay
// in list order and offsets are not limited.
//
// Numbers typed into the fields are read by their leading number, with a
// decimal point whatever the locale; each colour number keeps its low eight
// bits (300 is 44, -1 is 255). A field without a number gives what a new
// colour has: 0, and 255 for the opacity.

#include "zephra/editor/zephlisteditordialog.h"
#include "zephra/zephcolorstop.h"

class wxTextCtrl;

enum : int {
    ZEPH_STOPDLG_ID_OFFSET = 10033,
    ZEPH_STOPDLG_ID_RED = 10001,
    ZEPH_STOPDLG_ID_GREEN = 10002,
    ZEPH_STOPDLG_ID_BLUE = 10000,
    ZEPH_STOPDLG_ID_PICK_COLOR = 10004,
    ZEPH_STOPDLG_ID_OPACITY = 10003,
    ZEPH_STOPDLG_ID_ADD = 10034,
};

class ColorStopEditorDialog : public ZephListEditorDialog {
public:
    ColorStopEditorDialog();
    // A copy of the stops is edited.
    ColorStopEditorDialog(const ZephColorStopArray& stops, wxWindow* parent, wxWindowID id, const wxString& caption,
                          const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                          long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~ColorStopEditorDialog() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX) override;

    // The stops as given until OK, then as the list shows them.
    ZephColorStopArray& GetColorStops() { return m_stops; }

    // A new entry for the stop, selected unless an equal one comes first.
    void AddColorStopToList(const ZephColorStop& stop);
    void UpdateSelectedColorStop(const ZephColorStop& stop);
    // The stop an entry reads as; offset 0, opaque black without one (and
    // for what an entry lacks).
    ZephColorStop GetSelectedColorStop() const;
    ZephColorStop GetColorStopAt(int index) const;
    // The entry text: the offset with up to six decimals, the colour bytes.
    static wxString FormatColorStop(const ZephColorStop& stop);

    // The chooser starts at the fields' colour; a chosen colour goes into
    // the red, green and blue fields (its alpha is not used).
    void OnPickColorClick(wxCommandEvent& event);
    void OnAddColorStopClick(wxCommandEvent& event);
    void OnListSelected(wxCommandEvent& event) override;
    void OnUpdateClick(wxCommandEvent& event) override;

protected:
    void CreateControls() override;
    void FillList() override;
    void RebuildFromList() override;

private:
    // Every control pointer null (the flag and the list are the base's).
    void Init();
    // The stop the fields describe.
    ZephColorStop ReadFields() const;

    wxTextCtrl* m_offsetText;
    wxTextCtrl* m_redText;
    wxTextCtrl* m_greenText;
    wxTextCtrl* m_blueText;
    wxTextCtrl* m_opacityText;
    ZephColorStopArray m_stops;

    wxDECLARE_DYNAMIC_CLASS(ColorStopEditorDialog);
    wxDECLARE_EVENT_TABLE();
};
