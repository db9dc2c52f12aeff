#include "wxwidgets/consolepanel.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>

#include "core/appcontroller.h"
#include "core/applog.h"
#include "core/appwindowhooks.h"
#include "foundation/pencoder.h"
#include "foundation/pfilecrypto.h"
#include "foundation/wx/pstringwx.h"
#include "wxwidgets/titlestrip.h"

wxIMPLEMENT_DYNAMIC_CLASS(ConsolePanel, wxPanel);

wxBEGIN_EVENT_TABLE(ConsolePanel, wxPanel)
    EVT_BUTTON(ConsolePanel::ID_CLEAR, ConsolePanel::OnClear)
    EVT_BUTTON(ConsolePanel::ID_DEBUGGING, ConsolePanel::OnDebugging)
    EVT_BUTTON(ConsolePanel::ID_SAVE_TECHLOG, ConsolePanel::OnSaveTechlog)
wxEND_EVENT_TABLE()

namespace {

const wxColour kBack(64, 64, 64);
const wxColour kLight(224, 224, 224);

// Below this level the stack's debug lines are off; the button switches
// between the start-up level and the most detailed one.
const uint8_t kDebuggingOffBelow = 4;
const uint8_t kDebugLevelOn = 9;
const uint8_t kDebugLevelOff = 3;

}  // namespace

ConsolePanel::ConsolePanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, pos, size, style);
}

bool ConsolePanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    CreateControls();
    Centre(wxBOTH);
    return true;
}

void ConsolePanel::CreateControls()
{
    wxBoxSizer* sizer = TitleStrip::StartPanelView(this, _("Console"));

    m_Text = new wxStyledTextCtrl(this, ID_TEXT, wxDefaultPosition, wxSize(100, 100), wxBORDER_NONE,
                                  wxS("stcwindow"));
    m_Text->SetForegroundColour(kLight);
    m_Text->SetBackgroundColour(kBack);
    sizer->Add(m_Text, 1, wxEXPAND);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(buttons, 0, wxEXPAND);
    const wxFont font(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, wxEmptyString);
    auto addButton = [&](int id, const wxString& label) {
        wxButton* button = new wxButton(this, id, label);
        button->SetFont(font);
        buttons->Add(button, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        return button;
    };
    addButton(ID_CLEAR, _("&Clear Console"));
    m_DebugButton = addButton(ID_DEBUGGING, _("Enable &Debugging"));
    addButton(ID_SAVE_TECHLOG, _("&Save Techlog"));

    m_Text->SetReadOnly(true);
    m_Text->SetMarginWidth(1, 0);
    const int styles[] = {STYLE_DEFAULT, STYLE_LINE_NUMBER, STYLE_INFO, STYLE_DEBUG, STYLE_TRACE};
    const wxColour fore[] = {kLight, kLight, kLight, wxColour(0, 160, 0), wxColour(128, 128, 128)};
    for (size_t i = 0; i < sizeof(styles) / sizeof(styles[0]); ++i) {
        m_Text->StyleSetForeground(styles[i], fore[i]);
        m_Text->StyleSetBackground(styles[i], kBack);
    }
}

void ConsolePanel::AppendText(const PString& text, uint32_t kind)
{
    int style = STYLE_INFO;
    if (kind & APP_LOG_LINE_DEBUG)
        style = STYLE_DEBUG;
    else if (kind & APP_LOG_LINE_TRACE)
        style = STYLE_TRACE;

    // The selection as the user made it: the anchor is where it started,
    // the caret where it ends (either side of the anchor).
    const int anchor = m_Text->GetAnchor();
    const int current = m_Text->GetCurrentPos();

    // Appending at the end leaves the caret alone, so the line goes in with
    // one call and without scrolling to the end and back for every line of
    // a debugging flood.
    m_Text->SetReadOnly(false);
    const int start = m_Text->GetLength();
    // The converted bytes live in the string, which must outlive them.
    const wxString line = PStringToWx(text) + wxS("\n");
    const wxScopedCharBuffer utf8 = line.utf8_str();
    m_Text->AppendTextRaw(utf8.data(), static_cast<int>(utf8.length()));
    const int end = m_Text->GetLength();
    m_Text->SetReadOnly(true);

    m_Text->StartStyling(start);
    m_Text->SetStyling(end - start, style);

    // A caret at the end without a selection stays at the end, scrolling
    // the view along, so the console follows the log until the user puts
    // the caret or a selection elsewhere; those stay where they were, and
    // the view stays wherever the user scrolled it.
    if (anchor == current && current == start) {
        m_Text->GotoPos(end);
        return;
    }
    m_Text->SetAnchor(anchor);
    m_Text->SetCurrentPos(current);
}

void ConsolePanel::OnClear(wxCommandEvent&)
{
    m_Text->SetReadOnly(false);
    m_Text->ClearAll();
    m_Text->SetReadOnly(true);
    if (AppController* controller = GetAppController())
        controller->ClearLogText();
}

void ConsolePanel::OnDebugging(wxCommandEvent&)
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    AppCore& core = controller->GetCore();
    if (core.GetDebugLevel() < kDebuggingOffBelow) {
        core.SetDebugLevel(kDebugLevelOn);
        m_DebugButton->SetLabel(_("Disable Debugging"));
    } else {
        core.SetDebugLevel(kDebugLevelOff);
        m_DebugButton->SetLabel(_("Enable Debugging"));
    }
    Layout();
}

void ConsolePanel::OnSaveTechlog(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Save Technical Report"), wxEmptyString, wxEmptyString,
                        _("Technical Report Files (*.tr)|*.tr|All Files (*.*)|*.*||"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
    // GTK's file dialog names itself whatever it is given.
    dialog.SetName(wxS("filedlg"));
    if (dialog.ShowModal() != wxID_OK)
        return;
    SaveTechnicalReport(dialog.GetPath());
}

uint32_t ConsolePanel::SaveTechnicalReport(const wxString& path)
{
    AppController* controller = GetAppController();
    if (!controller)
        return PFILE_ERR_NOT_OPEN;
    // Posted like every log line, so it reaches the log text (and the
    // console) only after the report below has been written.
    LogInfo(PString(wxString::Format(_("Saving techlog: %s\n"), path)));
    const PByteString utf8 = WideToUtf8String(controller->GetLogText().GetText());
    const uint32_t rc = WriteBufferToFile(PString(path), utf8.GetText(), static_cast<uint32_t>(utf8.GetLength()),
                                          PENCODER_ZLIB_SCRAMBLE7_IDEA, nullptr);
    if (rc != PFILE_OK) {
        PString message = PString(wxString::Format(
            _("The technical report could not be written to \"%s\" (error %u)."), path, static_cast<unsigned>(rc)));
        controller->ShowUserAlertMessage(PString(_("Failed to save technical report")), message, APP_ALERT_ERROR);
    }
    return rc;
}
