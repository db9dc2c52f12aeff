#include "zephra/editor/zephlisteditordialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

#include "pwidgets/pwworkarea.h"
#include "zephra/editor/dasheditframe.h"
#include "zephra/editor/zepheditorpick.h"
#include "zephra/zephproperties/propertynumber.h"

wxBEGIN_EVENT_TABLE(ZephListEditorDialog, wxDialog)
    EVT_LISTBOX(ZEPH_LISTDLG_ID_LIST, ZephListEditorDialog::OnListSelected)
    EVT_BUTTON(ZEPH_LISTDLG_ID_UPDATE, ZephListEditorDialog::OnUpdateClick)
    EVT_UPDATE_UI(ZEPH_LISTDLG_ID_UPDATE, ZephListEditorDialog::OnUpdateUpdate)
    EVT_BUTTON(ZEPH_LISTDLG_ID_REMOVE, ZephListEditorDialog::OnRemoveClick)
    EVT_UPDATE_UI(ZEPH_LISTDLG_ID_REMOVE, ZephListEditorDialog::OnRemoveUpdate)
    EVT_BUTTON(ZEPH_LISTDLG_ID_UP, ZephListEditorDialog::OnUpClick)
    EVT_UPDATE_UI(ZEPH_LISTDLG_ID_UP, ZephListEditorDialog::OnUpUpdate)
    EVT_BUTTON(ZEPH_LISTDLG_ID_DOWN, ZephListEditorDialog::OnDownClick)
    EVT_UPDATE_UI(ZEPH_LISTDLG_ID_DOWN, ZephListEditorDialog::OnDownUpdate)
    EVT_BUTTON(wxID_OK, ZephListEditorDialog::OnOkClick)
    EVT_BUTTON(wxID_CANCEL, ZephListEditorDialog::OnCancelClick)
wxEND_EVENT_TABLE()

namespace {

// Where a dialog waits while the user picks a point: off every screen.
const wxPoint kOutOfSight(4000, 4000);
// What a window manager's title bar and frame take of the display's height.
const int kFrameAllowance = 40;
// The list's own size, and the least height it keeps on a low display
// (its entries scroll).
const wxSize kListSize(175, 200);
const int kLeastListHeight = 80;
// The least height of the controls' area on however low a display.
const int kLeastContentHeight = 120;

}  // namespace

ZephListEditorDialog::ZephListEditorDialog()
    : m_list(nullptr), m_modified(false), m_content(nullptr), m_okCancel(nullptr)
{
}

bool ZephListEditorDialog::CreateDialog(wxWindow* parent, wxWindowID id, const wxString& caption,
                                        const wxPoint& pos, const wxSize& size, long style)
{
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxDialog::Create(parent, id, caption, pos, size, style))
        return false;
    m_content = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
    CreateControls();
    wxBoxSizer* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_content, 1, wxEXPAND);
    // OK and Cancel stay below the controls' area, never scrolled away.
    if (m_okCancel != nullptr) {
        outer->Add(new wxStaticLine(this, wxID_STATIC, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
                   wxGROW | wxLEFT | wxRIGHT, 10);
        outer->Add(m_okCancel, 0, wxALIGN_RIGHT | wxALL, 10);
    }
    SetSizer(outer);
    FitIntoDisplay();
    Centre(wxBOTH);
    FillList();
    return true;
}

void ZephListEditorDialog::FitIntoDisplay()
{
    // A display lower than the dialog (a car PC's 600 or 480 lines) takes
    // the room from the list first, whose entries scroll; only when that is
    // not enough do the controls above it scroll. OK and Cancel are always
    // in sight.
    const int room = wxDisplay(this).GetClientArea().height - kFrameAllowance;
    const int buttons = m_okCancel != nullptr ? m_okCancel->GetMinSize().y + 21 : 0;
    wxSize least = m_content->GetSizer()->GetMinSize();
    if (m_list != nullptr && least.y + buttons > room) {
        const int listHeight = std::max(kLeastListHeight, kListSize.y - (least.y + buttons - room));
        m_list->SetMinSize(wxSize(kListSize.x, listHeight));
        least = m_content->GetSizer()->GetMinSize();
    }
    if (least.y + buttons > room) {
        least.y = std::max(room - buttons, kLeastContentHeight);
        least.x += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    }
    m_content->SetMinSize(least);
    m_content->SetScrollRate(0, 10);
    m_content->FitInside();
    GetSizer()->SetSizeHints(this);
}

void ZephListEditorDialog::MoveOnScreen(const wxPoint& wanted)
{
    // Where the grid would open it may reach past the screen's edge (a row
    // low in a property window near the bottom): moved back inside.
    Move(FitRectToWorkArea(wxRect(wanted, GetSize())).GetTopLeft());
}

void ZephListEditorDialog::AddListArea(wxBoxSizer* top)
{
    top->Add(new wxStaticLine(m_content, wxID_STATIC, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
             wxGROW | wxALL, 5);

    wxBoxSizer* listRow = new wxBoxSizer(wxHORIZONTAL);
    top->Add(listRow, 1, wxGROW | wxALL, 5);
    m_list = new wxListBox(m_content, ZEPH_LISTDLG_ID_LIST, wxDefaultPosition, kListSize, 0, nullptr, wxLB_SINGLE);
    listRow->Add(m_list, 1, wxGROW | wxALL, 5);
    wxBoxSizer* buttons = new wxBoxSizer(wxVERTICAL);
    listRow->Add(buttons, 0, wxGROW, 5);
    const struct {
        int id;
        const char* label;
    } kButtons[] = {{ZEPH_LISTDLG_ID_UPDATE, wxTRANSLATE("Update")},
                    {ZEPH_LISTDLG_ID_REMOVE, wxTRANSLATE("Remove")},
                    {ZEPH_LISTDLG_ID_UP, wxTRANSLATE("Up")},
                    {ZEPH_LISTDLG_ID_DOWN, wxTRANSLATE("Down")}};
    for (const auto& b : kButtons)
        buttons->Add(new wxButton(m_content, b.id, wxGetTranslation(b.label)), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // OK and Cancel belong to the dialog itself, below the controls' area.
    m_okCancel = new wxStdDialogButtonSizer;
    m_okCancel->AddButton(new wxButton(this, wxID_OK, _("&OK")));
    m_okCancel->AddButton(new wxButton(this, wxID_CANCEL, _("&Cancel")));
    m_okCancel->Realize();
}

void ZephListEditorDialog::AddEntry(const wxString& text)
{
    m_list->Append(text);
    m_list->SetStringSelection(text);
    m_modified = true;
    ShowSelection();
}

void ZephListEditorDialog::ReplaceSelectedEntry(const wxString& text)
{
    const int selection = m_list->GetSelection();
    if (selection != wxNOT_FOUND)
        m_list->SetString(static_cast<unsigned>(selection), text);
    m_modified = true;
}

void ZephListEditorDialog::ShowSelection()
{
    wxCommandEvent dummy;
    OnListSelected(dummy);
}

void ZephListEditorDialog::OnUpdateUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_list->GetSelection() != wxNOT_FOUND);
}

void ZephListEditorDialog::OnRemoveClick(wxCommandEvent&)
{
    const int selection = m_list->GetSelection();
    if (selection != wxNOT_FOUND)
        m_list->Delete(static_cast<unsigned>(selection));
    m_modified = true;
    ShowSelection();
}

void ZephListEditorDialog::OnRemoveUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_list->GetSelection() != wxNOT_FOUND);
}

void ZephListEditorDialog::OnUpClick(wxCommandEvent&)
{
    const int i = m_list->GetSelection();
    if (i != wxNOT_FOUND && i > 0) {
        m_list->Insert(m_list->GetString(static_cast<unsigned>(i)), static_cast<unsigned>(i - 1));
        m_list->Delete(static_cast<unsigned>(i + 1));
        m_list->SetSelection(i - 1);
    }
    m_modified = true;
    ShowSelection();
}

void ZephListEditorDialog::OnUpUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_list->GetSelection() > 0);
}

void ZephListEditorDialog::OnDownClick(wxCommandEvent&)
{
    const int i = m_list->GetSelection();
    const int count = static_cast<int>(m_list->GetCount());
    if (i != wxNOT_FOUND && i < count - 1) {
        m_list->Insert(m_list->GetString(static_cast<unsigned>(i)), static_cast<unsigned>(i + 2));
        m_list->Delete(static_cast<unsigned>(i));
        m_list->SetSelection(i + 1);
    }
    m_modified = true;
    ShowSelection();
}

void ZephListEditorDialog::OnDownUpdate(wxUpdateUIEvent& event)
{
    const int i = m_list->GetSelection();
    event.Enable(i != wxNOT_FOUND && i < static_cast<int>(m_list->GetCount()) - 1);
}

void ZephListEditorDialog::OnOkClick(wxCommandEvent& event)
{
    RebuildFromList();
    event.Skip();
}

void ZephListEditorDialog::OnCancelClick(wxCommandEvent& event)
{
    event.Skip();
}

bool ZephListEditorDialog::PickPointOutOfSight(PGPoint& point)
{
    if (GetEditorFrame() == nullptr)
        return false;
    const wxPoint place = GetPosition();
    Move(kOutOfSight);
    const bool picked = ZephPickEditorPoint(point);
    // A window manager may have kept the dialog on the screen; back to the
    // remembered place either way. The pick showed the tool windows again,
    // over the dialog: the dialog comes back on top with the keys, or its
    // clicks would go to the windows over it and the editor would look
    // frozen.
    Move(place);
    Raise();
    SetFocus();
    return picked;
}

double ZephListEditorDialog::FieldNumber(const wxTextCtrl* field, double fallback)
{
    // The target takes the leading number even when more follows, and
    // stays as it was when the text does not begin with one.
    double number = fallback;
    field->GetValue().ToCDouble(&number);
    return number;
}

long ZephListEditorDialog::FieldInteger(const wxTextCtrl* field, long fallback)
{
    long number = fallback;
    field->GetValue().ToCLong(&number, 10);
    return number;
}

void ZephListEditorDialog::ShowNumber(wxTextCtrl* field, double value, int precision)
{
    wxString text;
    FormatPropertyNumber(text, value, precision, true);
    field->ChangeValue(text);
}
