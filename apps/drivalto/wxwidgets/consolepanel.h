#pragma once
// The console view: every application-log line as it reaches the UI thread,
// coloured by kind on the dark scheme, with buttons to clear it, to switch
// the OBD-II debug level between 3 and 9, and to save the controller's log
// text as a technical report (".tr": the UTF-8 text in the encoded
// container). Created with the main frame and used only on the UI thread.

#include <cstdint>

#include <wx/panel.h>

#include "foundation/pstring.h"

class wxButton;
class wxStyledTextCtrl;

class ConsolePanel : public wxPanel {
public:
    // Styles of the text control: its default, the line-number margin and
    // the three kinds of line.
    enum : int {
        STYLE_DEFAULT = 32,
        STYLE_LINE_NUMBER = 33,
        STYLE_INFO = 1,
        STYLE_DEBUG = 2,
        STYLE_TRACE = 4,
    };
    enum : int {
        ID_TEXT = 10007,
        ID_CLEAR = 10008,
        ID_DEBUGGING = 10009,
        ID_SAVE_TECHLOG = 10010,
    };

    ConsolePanel() = default;
    ConsolePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    // Appends one line of the kind (APP_LOG_LINE_INFO, _DEBUG or _TRACE;
    // debug wins over trace) in its style, leaving the caret and the user's
    // selection where they were; a caret at the end without a selection
    // moves on with the end, so the view follows the log.
    void AppendText(const PString& text, uint32_t kind);

    // Logs "Saving techlog: <path>" and writes the controller's log text as
    // of now to the path as a technical report. A failed write is shown as
    // an error alert. The write's result: 0, or 2 when the file could not
    // be created, 4 when writing or closing it failed, 10 without a
    // controller.
    uint32_t SaveTechnicalReport(const wxString& path);

    wxStyledTextCtrl* GetTextControl() const { return m_Text; }
    wxButton* GetDebuggingButton() const { return m_DebugButton; }

private:
    void CreateControls();
    void OnClear(wxCommandEvent& event);
    void OnDebugging(wxCommandEvent& event);
    void OnSaveTechlog(wxCommandEvent& event);

    wxStyledTextCtrl* m_Text = nullptr;
    wxButton* m_DebugButton = nullptr;

    wxDECLARE_DYNAMIC_CLASS(ConsolePanel);
    wxDECLARE_EVENT_TABLE();
};
