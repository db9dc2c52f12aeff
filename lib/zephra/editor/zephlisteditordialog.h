#pragma once
// What the editor's three list dialogs (point list, path items, colour
// stops) share. Each keeps the list being edited only as the texts of a
// single-selection list box, one entry per element, which OK reads back
// into the dialog's own copy of the list; a flag tells whether anything was
// edited. Below the dialog's own fields sit the list box, its Update,
// Remove, Up and Down buttons (enabled by the selection) and OK and Cancel.
//
// The dialogs are made in two steps (a default constructor, then Create);
// modal on the caller's stack. UI thread only.

#include <wx/dialog.h>
#include <wx/scrolwin.h>

#include "pgraphics/pgpoint.h"

class wxBoxSizer;
class wxListBox;
class wxStdDialogButtonSizer;
class wxTextCtrl;

// The ids of the list area.
enum : int {
    ZEPH_LISTDLG_ID_LIST = 10016,
    ZEPH_LISTDLG_ID_UPDATE = 10017,
    ZEPH_LISTDLG_ID_REMOVE = 10018,
    ZEPH_LISTDLG_ID_UP = 10019,
    ZEPH_LISTDLG_ID_DOWN = 10020,
};

class ZephListEditorDialog : public wxDialog {
public:
    // The second step of making the dialog: the window and its controls,
    // then one entry per element of the dialog's list.
    virtual bool Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX) = 0;
    // Whether the user edited the list (or Create filled it with entries).
    bool IsModified() const { return m_modified; }
    // Moves the dialog to the point, or as near it as keeps the whole
    // dialog inside the work area of the display there.
    void MoveOnScreen(const wxPoint& wanted);
    wxListBox* GetListBox() const { return m_list; }

    // The selected entry shown in the fields; nothing without a selection.
    virtual void OnListSelected(wxCommandEvent& event) = 0;
    // The fields replace the selected entry.
    virtual void OnUpdateClick(wxCommandEvent& event) = 0;
    void OnUpdateUpdate(wxUpdateUIEvent& event);
    void OnRemoveClick(wxCommandEvent& event);
    void OnRemoveUpdate(wxUpdateUIEvent& event);
    void OnUpClick(wxCommandEvent& event);
    void OnUpUpdate(wxUpdateUIEvent& event);
    void OnDownClick(wxCommandEvent& event);
    void OnDownUpdate(wxUpdateUIEvent& event);
    // The list is rebuilt from the entries, whether or not anything was
    // edited; the dialog then ends with wxID_OK.
    void OnOkClick(wxCommandEvent& event);
    // The list stays as it was given; the dialog ends with wxID_CANCEL.
    void OnCancelClick(wxCommandEvent& event);

protected:
    ZephListEditorDialog();

    // The window (blocking its events from reaching the parent), the
    // controls, the size fitted to them and to the display, centred; then
    // the entries. The controls sit on one area with OK and Cancel below
    // it; on a display too low for them the list gives up height first, and
    // only then does the area scroll: OK and Cancel are always in sight.
    bool CreateDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                      const wxSize& size, long style);
    // The controls, children of ContentParent, whose sizer is the top one.
    virtual void CreateControls() = 0;
    wxWindow* ContentParent() const { return m_content; }
    // One entry per element of the dialog's list, in order.
    virtual void FillList() = 0;
    // The dialog's list anew from the entries.
    virtual void RebuildFromList() = 0;

    // The separator and the list row with its buttons into the top sizer;
    // OK and Cancel, which the dialog places below the controls' area.
    void AddListArea(wxBoxSizer* top);
    // Appends the entry and selects the first one of its text (any letter
    // case): an equal earlier entry wins. Marks the dialog modified and
    // shows the selection in the fields.
    void AddEntry(const wxString& text);
    // The selected entry's text replaced; marks the dialog modified.
    void ReplaceSelectedEntry(const wxString& text);
    // The fields show the selected entry again.
    void ShowSelection();

    // The user picks a point on the open editor's dashboard while the
    // dialog waits out of sight; it comes back to where it was, above the
    // editor's windows and with the keyboard focus. False, and nothing
    // moves, without an editor.
    bool PickPointOutOfSight(PGPoint& point);

    // The leading number of a field (the C library's rule, with a decimal
    // point whatever the locale): the number when the text begins with one
    // in range, otherwise fallback.
    static double FieldNumber(const wxTextCtrl* field, double fallback);
    static long FieldInteger(const wxTextCtrl* field, long fallback);
    // The number written into the field with FormatPropertyNumber, trailing
    // zeros trimmed.
    static void ShowNumber(wxTextCtrl* field, double value, int precision = 3);

    wxListBox* m_list;
    bool m_modified;

private:
    void FitIntoDisplay();

    wxScrolledWindow* m_content;
    wxStdDialogButtonSizer* m_okCancel;

    wxDECLARE_EVENT_TABLE();
};
