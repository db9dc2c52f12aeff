/*
 * Builds the trouble-code page as HTML text and drives reading and clearing through tasks on the
 * worker. The free functions make the fragments and the page from plain data and need no window. A
 * click only posts a task and returns; ShowTroubleCodes and OnClearCodesResult are called later
 * with the outcome, and a successful clear leads into a new read. Every page goes through
 * SetReport, which keeps the HTML and hands it to the HTML window, so the controls must exist
 * before any report is set.
 */
#include "wxwidgets/diagnosticspanel.h"

#include <wx/button.h>
#include <wx/html/htmlwin.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/runlooptasks.h"
#include "foundation/wx/pstringwx.h"
#include "wxwidgets/titlestrip.h"

wxIMPLEMENT_DYNAMIC_CLASS(DiagnosticsPanel, wxPanel);

wxBEGIN_EVENT_TABLE(DiagnosticsPanel, wxPanel)
    EVT_BUTTON(DiagnosticsPanel::ID_READ_CODES, DiagnosticsPanel::OnReadCodesClick)
    EVT_BUTTON(DiagnosticsPanel::ID_CLEAR_CODES, DiagnosticsPanel::OnClearCodesClick)
wxEND_EVENT_TABLE()

namespace {

// Shared by the one-cell and the row tables so that they look alike. It leaves the table open, and
// each user appends the closing tag.
const char* const kTableStart = "<table border=1 width=100% bgcolor=#F8F8F8>";

// A table of one cell holding one heading.
wxString OneCellTable(const wxString& heading)
{
    // The heading goes in as it is, so it must be fixed text or already escaped.
    wxString html = kTableStart;
    html << "<tr>" << "<td nowrap>" << "<h3>" << heading << "</h3>" << "</td>" << "</tr>" << "</table>";
    return html;
}

}  // namespace

wxString EscapeHtmlText(const wxString& text)
{
    // One pass over the source text, so the "&" of an entity just written is not escaped again:
    // "A<B & C" becomes "A&lt;B &amp; C". Quotes stay as they are, which suits text between tags
    // but not attribute values.
    wxString escaped;
    escaped.reserve(text.length());
    for (wxUniChar c : text) {
        if (c == '&')
            escaped << "&amp;";
        else if (c == '<')
            escaped << "&lt;";
        else if (c == '>')
            escaped << "&gt;";
        else
            escaped << c;
    }
    return escaped;
}

wxString TroubleCodeSectionHtml(TroubleCodeSection section, uint32_t result, const PArrayString& codes,
                                const PArrayString& descriptions, const PArrayUint32& ecuAddresses)
{
    // The number of codes decides the number of rows; surplus descriptions or addresses are
    // ignored. The failure test comes before the empty test, so a failed read with no codes is not
    // reported as "none found".
    const uint32_t count = codes.GetCount();
    // Lists shorter than the codes cannot be shown row by row: a failed read.
    if (result != 0 || descriptions.GetCount() < count || ecuAddresses.GetCount() < count)
        return OneCellTable("Failed to read trouble codes.");
    if (count == 0) {
        // Indexed by the section value, so the order must follow TroubleCodeSection: stored 0,
        // pending 1, permanent 2.
        static const char* const kNone[] = {"No stored codes found.", "No pending codes found.",
                                            "No permanent codes found."};
        return OneCellTable(kNone[section]);
    }
    wxString html = kTableStart;
    // The texts are passed as arguments, not as part of the format, so a percent sign in a
    // description is printed as it stands. An address of 5 shows as $05 and 2024 as $7E8.
    for (uint32_t i = 0; i < count; ++i) {
        html << "<tr>" << "<td nowrap>"
             << wxString::Format("<h3>%s</h3>", EscapeHtmlText(PStringToWx(codes.GetAt(i)))) << "</td>"
             << "<td nowrap>"
             << wxString::Format("<h3>%s</h3>", EscapeHtmlText(PStringToWx(descriptions.GetAt(i)))) << "</td>"
             << "<td nowrap>" << wxString::Format("<h3>$%02X</h3>", *ecuAddresses.GetAt(i)) << "</td>"
             << "</tr>";
    }
    html << "</table>";
    return html;
}

wxString TroubleCodesNotReadHtml()
{
    // Worded apart from the "none found" texts, so that a section never read is not taken for a
    // vehicle without codes.
    return OneCellTable("Codes not yet read.");
}

wxString TroubleCodeReportHtml(const wxString& stored, const wxString& pending, const wxString& permanent)
{
    // The three fragments are inserted unchanged. They must be finished HTML with their texts
    // already escaped, since escaping here would show their tags as text.
    wxString html;
    html << "<html>" << "<body bgcolor=#E0E0E0>" << "<table width=95% align=center valign=center>"
         << "<tr align=center valign=center>" << "<td nowrap width=100% align=left valign=center>"
         << "<h1>Stored Codes</h1>" << stored << "<br>" << "<br>" << "<h1>Pending Codes</h1>" << pending << "<br>"
         << "<br>" << "<h1>Permanent Codes</h1>" << permanent << "<br>" << "</td>" << "</tr>" << "</table>"
         << "</body>" << "</html>";
    return html;
}

DiagnosticsPanel::DiagnosticsPanel()
{
    Init();
}

DiagnosticsPanel::DiagnosticsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   long style)
{
    // Sets the pointers to null first, so they have a defined value even if Create returns early.
    Init();
    Create(parent, id, pos, size, style);
}

void DiagnosticsPanel::Init()
{
    m_titleStrip = nullptr;
    m_htmlWindow = nullptr;
}

bool DiagnosticsPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    // The title is set here because CreateControls starts the view with an empty one.
    m_titleStrip->GetTitleText()->SetLabel(_("Diagnostics"));
    // Needs the HTML window, so it follows CreateControls. It gives the view a page before the
    // first read.
    ShowCodesNotYetRead();
    return true;
}

void DiagnosticsPanel::CreateControls()
{
    wxBoxSizer* sizer = TitleStrip::StartPanelView(this, wxString());
    // Finds the strip by its window id; wxStaticCast checks the class only in debug builds.
    m_titleStrip = wxStaticCast(FindWindow(10001), TitleStrip);
    m_htmlWindow = new wxHtmlWindow(this, ID_HTML, wxDefaultPosition, wxSize(200, 150),
                                    wxHW_SCROLLBAR_AUTO | wxHW_NO_SELECTION | wxBORDER_NONE | wxHSCROLL | wxVSCROLL);
    // Proportion 1 gives the report the spare height, while the button row below, with 0, keeps
    // its own.
    sizer->Add(m_htmlWindow, 1, wxEXPAND, 5);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(buttons, 0, wxEXPAND, 5);
    const wxFont font(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                      wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName());
    wxButton* read = new wxButton(this, ID_READ_CODES, _("&Read Codes"));
    read->SetFont(font);
    buttons->Add(read, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    wxButton* clear = new wxButton(this, ID_CLEAR_CODES, _("&Clear Codes"));
    clear->SetFont(font);
    buttons->Add(clear, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
}

bool DiagnosticsPanel::CheckConnected()
{
    AppController* controller = GetAppController();
    // A missing controller counts as not connected. ReadCodes also comes through here after a
    // successful clear, so a connection lost in between brings up the same message.
    if (controller && controller->GetCore().IsConnected())
        return true;
    wxMessageBox(_("You must be connected to the vehicle to perform this operation!"), _("Error"),
                 wxOK | wxICON_ERROR | wxCENTRE, this);
    return false;
}

void DiagnosticsPanel::ReadCodes()
{
    if (!CheckConnected())
        return;
    // The task takes no arguments, but the post still wants a list.
    PVariantList none;
    PostRunLoopTaskUnlessPending(GetWorkerRunLoop(), kWorkerTaskReadTroubleCodes, none);
}

void DiagnosticsPanel::OnReadCodesClick(wxCommandEvent&)
{
    // The work sits in ReadCodes so that OnClearCodesResult can start the same read without a
    // button event.
    ReadCodes();
}

void DiagnosticsPanel::OnClearCodesClick(wxCommandEvent&)
{
    if (!CheckConnected())
        return;
    PRunLoop* worker = GetWorkerRunLoop();
    // A clear that is queued or already running ends the click here, before the question is asked,
    // so the user does not confirm a second clear on top of the first.
    if (worker && worker->IsMessagePending(kWorkerTaskClearTroubleCodes,
                                           PRUNLOOP_PENDING_QUEUED | PRUNLOOP_PENDING_RUNNING))
        return;
    wxString message;
    message << _("You are about to clear the Diagnostic Trouble Codes.\n") << "\n"
            << _("This will clear the following diagnostic information:\n")
            << _("1. Number of diagnostic trouble codes.\n") << _("2. Diagnostic trouble codes.\n")
            << _("3. Trouble code for freeze frame data.\n") << _("4. Freeze frame data.\n")
            << _("5. Status of system monitoring tests.\n") << _("6. On-board monitoring test results.\n")
            << _("7. Distance travelled while MIL is activated.\n")
            << _("8. Number of warm-ups since DTC cleared.\n")
            << _("9. Distance since diagnostic trouble codes cleared.\n")
            << _("10. Minutes run by the engine while MIL activated.\n")
            << _("11. Time since diagnostic trouble codes cleared.\n") << "\n"
            << _("Are you sure you want to continue?\n");
    // wxMessageBox answers with wxYES, not the wxID_YES of a dialog. Any other answer, such as No,
    // leaves the codes alone.
    if (wxMessageBox(message, _("Are you sure you want to clear the codes?"), wxYES_NO | wxICON_WARNING | wxCENTRE,
                     this) != wxYES)
        return;
    PVariantList none;
    // Only queues the clear. The report on screen keeps the old codes until the result arrives and
    // the read that follows it delivers a new page.
    PostRunLoopTask(worker, kWorkerTaskClearTroubleCodes, none);
}

void DiagnosticsPanel::ShowTroubleCodes(const PArrayString& storedCodes, const PArrayString& storedDescriptions,
                                        const PArrayUint32& storedAddresses, uint32_t storedResult,
                                        const PArrayString& pendingCodes, const PArrayString& pendingDescriptions,
                                        const PArrayUint32& pendingAddresses, uint32_t pendingResult,
                                        const PArrayString& permanentCodes,
                                        const PArrayString& permanentDescriptions,
                                        const PArrayUint32& permanentAddresses, uint32_t permanentResult)
{
    // Each section is judged by its own result, so a failed pending read puts the failure text in
    // the middle section and leaves stored and permanent codes visible. The result is passed
    // second here, although it comes last in each group of parameters.
    SetReport(TroubleCodeSectionHtml(kStoredCodes, storedResult, storedCodes, storedDescriptions, storedAddresses),
              TroubleCodeSectionHtml(kPendingCodes, pendingResult, pendingCodes, pendingDescriptions,
                                     pendingAddresses),
              TroubleCodeSectionHtml(kPermanentCodes, permanentResult, permanentCodes, permanentDescriptions,
                                     permanentAddresses));
}

void DiagnosticsPanel::OnClearCodesResult(uint32_t result)
{
    // The new read checks the connection again and runs as its own worker task, so the report
    // changes only once that answer is in.
    if (result == 0)
        ReadCodes();
}

void DiagnosticsPanel::SetReport(const wxString& stored, const wxString& pending, const wxString& permanent)
{
    // The text is kept as well as shown, so GetReport returns exactly the HTML given to the
    // window.
    m_report = TroubleCodeReportHtml(stored, pending, permanent);
    m_htmlWindow->SetPage(m_report);
}

void DiagnosticsPanel::ShowCodesNotYetRead()
{
    // Uses no controller or connection, which lets Create call it at any time after the controls
    // are made.
    const wxString notRead = TroubleCodesNotReadHtml();
    SetReport(notRead, notRead, notRead);
}
