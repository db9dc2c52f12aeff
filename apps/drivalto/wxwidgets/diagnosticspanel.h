#pragma once
// The diagnostics view: reads and clears the vehicle's trouble codes. A
// button checks the connection and posts a worker task; the worker's answer
// comes back through a UI task (the frame's window hooks) and is shown as an
// HTML report of three sections: stored, pending and permanent codes.
// UI thread only; the panel and its two child windows belong to the frame.

#include <cstdint>

#include <wx/panel.h>
#include <wx/string.h>

#include "foundation/parray.h"

class TitleStrip;
class wxHtmlWindow;

// Which section a fragment is for: it names what "none found" says.
enum TroubleCodeSection { kStoredCodes = 0, kPendingCodes = 1, kPermanentCodes = 2 };

// The HTML fragment of one section: a failed read (result not 0, or lists
// shorter than the codes), "none found", or one row per code with its
// description and ECU address ($ and at least two upper-case hex digits).
// Code and description texts are escaped.
wxString TroubleCodeSectionHtml(TroubleCodeSection section, uint32_t result, const PArrayString& codes,
                                const PArrayString& descriptions, const PArrayUint32& ecuAddresses);
// The fragment that stands for a section not read yet.
wxString TroubleCodesNotReadHtml();
// The whole page around the three fragments.
wxString TroubleCodeReportHtml(const wxString& stored, const wxString& pending, const wxString& permanent);
// "&", "<" and ">" as HTML entities.
wxString EscapeHtmlText(const wxString& text);

class DiagnosticsPanel : public wxPanel {
public:
    enum { ID_HTML = 10021, ID_READ_CODES = 10008, ID_CLEAR_CODES = 10010 };

    DiagnosticsPanel();
    DiagnosticsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);

    void Init();
    void CreateControls();

    // True when the vehicle is connected; otherwise tells the user so.
    bool CheckConnected();
    void OnReadCodesClick(wxCommandEvent& event);
    void OnClearCodesClick(wxCommandEvent& event);

    // The three sections of a read, each as codes, descriptions, ECU
    // addresses and result.
    void ShowTroubleCodes(const PArrayString& storedCodes, const PArrayString& storedDescriptions,
                          const PArrayUint32& storedAddresses, uint32_t storedResult,
                          const PArrayString& pendingCodes, const PArrayString& pendingDescriptions,
                          const PArrayUint32& pendingAddresses, uint32_t pendingResult,
                          const PArrayString& permanentCodes, const PArrayString& permanentDescriptions,
                          const PArrayUint32& permanentAddresses, uint32_t permanentResult);
    // A successful clear (0) reads the codes again; a failed one changes
    // nothing.
    void OnClearCodesResult(uint32_t result);
    void SetReport(const wxString& stored, const wxString& pending, const wxString& permanent);
    void ShowCodesNotYetRead();

    TitleStrip* GetTitleStrip() const { return m_titleStrip; }
    wxHtmlWindow* GetHtmlWindow() const { return m_htmlWindow; }
    // The page last given to the report.
    const wxString& GetReport() const { return m_report; }

private:
    void ReadCodes();

    TitleStrip* m_titleStrip;
    wxHtmlWindow* m_htmlWindow;
    wxString m_report;

    wxDECLARE_DYNAMIC_CLASS(DiagnosticsPanel);
    wxDECLARE_EVENT_TABLE();
};
