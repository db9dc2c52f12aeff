/*
 * Edits colour stops as lines of text: while the dialog is open the list box holds the working
 * state, and m_stops is its input and later its result. FillList writes each stop as a line
 * through FormatColorStop, GetColorStopAt parses a line back, and RebuildFromList makes m_stops
 * anew from the lines. The text fields are a second buffer beside the list: ReadFields turns them
 * into a stop for Add and Update, and selecting a line copies its values into them. Methods that
 * read m_list need the controls to exist first.
 */
#include "zephra/editor/colorstopeditordialog.h"

#include <wx/button.h>
#include <wx/colordlg.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "zephra/zephproperties/zephlisttext.h"

wxIMPLEMENT_DYNAMIC_CLASS(ColorStopEditorDialog, wxDialog);

// The parent table is that of ZephListEditorDialog, so an event without an entry here is looked up
// there next.
wxBEGIN_EVENT_TABLE(ColorStopEditorDialog, ZephListEditorDialog)
    EVT_BUTTON(ZEPH_STOPDLG_ID_PICK_COLOR, ColorStopEditorDialog::OnPickColorClick)
    EVT_BUTTON(ZEPH_STOPDLG_ID_ADD, ColorStopEditorDialog::OnAddColorStopClick)
wxEND_EVENT_TABLE()

namespace {

uint8_t LowByte(long number)
{
    // The step through unsigned long makes negative input well defined before the mask: 256 gives
    // 0 and -2 gives 254.
    return static_cast<uint8_t>(static_cast<unsigned long>(number) & 0xFF);
}

void ShowByte(wxTextCtrl* field, int value)
{
    // ChangeValue sends no text event, which SetValue would do, so filling a field from code does
    // not look like typing.
    field->ChangeValue(wxString::Format(wxS("%d"), value));
}

}  // namespace

ColorStopEditorDialog::ColorStopEditorDialog()
{
    Init();
}

ColorStopEditorDialog::ColorStopEditorDialog(const ZephColorStopArray& stops, wxWindow* parent, wxWindowID id,
                                             const wxString& caption, const wxPoint& pos, const wxSize& size,
                                             long style)
    : m_stops(stops)
{
    // Init leaves m_stops alone, so the copy made above survives this call and the one in Create.
    Init();
    Create(parent, id, caption, pos, size, style);
}

ColorStopEditorDialog::~ColorStopEditorDialog() = default;

void ColorStopEditorDialog::Init()
{
    m_offsetText = m_redText = m_greenText = m_blueText = m_opacityText = nullptr;
    m_list = nullptr;
}

bool ColorStopEditorDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                   const wxSize& size, long style)
{
    // Needed for a dialog made with the default constructor and created later. It stands before
    // CreateDialog so that it cannot clear pointers to controls that already exist.
    Init();
    return CreateDialog(parent, id, caption, pos, size, style);
}

void ColorStopEditorDialog::CreateControls()
{
    wxWindow* parent = ContentParent();
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    parent->SetSizer(top);
    wxBoxSizer* edit = new wxBoxSizer(wxVERTICAL);
    top->Add(edit, 0, wxGROW, 5);

    wxBoxSizer* offsetRow = new wxBoxSizer(wxHORIZONTAL);
    edit->Add(offsetRow, 0, wxGROW | wxALL, 5);
    offsetRow->Add(new wxStaticText(parent, wxID_STATIC, _("Offset:")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_offsetText = new wxTextCtrl(parent, ZEPH_STOPDLG_ID_OFFSET);
    offsetRow->Add(m_offsetText, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    const int flags = wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM;
    wxBoxSizer* colourRow = new wxBoxSizer(wxHORIZONTAL);
    edit->Add(colourRow, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    // wxTRANSLATE only marks a label for the catalogue; the lookup is the wxGetTranslation call in
    // the loop. Each row carries the address of a member, through which the loop stores the new
    // control.
    const struct {
        const char* label;
        int id;
        wxTextCtrl** field;
    } kComponents[] = {{wxTRANSLATE("Red:"), ZEPH_STOPDLG_ID_RED, &m_redText},
                       {wxTRANSLATE("Green:"), ZEPH_STOPDLG_ID_GREEN, &m_greenText},
                       {wxTRANSLATE("Blue:"), ZEPH_STOPDLG_ID_BLUE, &m_blueText}};
    for (const auto& c : kComponents) {
        colourRow->Add(new wxStaticText(parent, wxID_STATIC, wxGetTranslation(c.label)), 0, flags, 5);
        *c.field = new wxTextCtrl(parent, c.id, wxEmptyString, wxDefaultPosition, wxSize(40, -1));
        colourRow->Add(*c.field, 0, flags, 5);
    }
    colourRow->Add(new wxButton(parent, ZEPH_STOPDLG_ID_PICK_COLOR, _("Pick Color")), 0, flags, 5);

    wxBoxSizer* opacityRow = new wxBoxSizer(wxHORIZONTAL);
    edit->Add(opacityRow, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    opacityRow->Add(new wxStaticText(parent, wxID_STATIC, _("Opacity:")), 0, flags, 5);
    m_opacityText = new wxTextCtrl(parent, ZEPH_STOPDLG_ID_OPACITY);
    opacityRow->Add(m_opacityText, 0, flags, 5);
    opacityRow->Add(new wxButton(parent, ZEPH_STOPDLG_ID_ADD, _("Add Color Stop")), 0, flags, 5);

    AddListArea(top);
}

void ColorStopEditorDialog::FillList()
{
    // The list is not emptied first, so a second call would enter the stops again.
    for (uint32_t i = 0; i < m_stops.GetCount(); i++)
        AddColorStopToList(*m_stops.GetItem(i));
}

void ColorStopEditorDialog::RebuildFromList()
{
    // The old stops are dropped because the lines now count. An offset therefore returns with just
    // the decimals that FormatColorStop printed.
    m_stops.RemoveAll();
    for (unsigned i = 0; i < m_list->GetCount(); i++)
        m_stops.AppendCopy(GetColorStopAt(static_cast<int>(i)));
}

wxString ColorStopEditorDialog::FormatColorStop(const ZephColorStop& stop)
{
    wxString text;
    ZephFormatColorStop(text, stop, -1, true, nullptr);
    return text;
}

void ColorStopEditorDialog::AddColorStopToList(const ZephColorStop& stop)
{
    AddEntry(FormatColorStop(stop));
}

void ColorStopEditorDialog::UpdateSelectedColorStop(const ZephColorStop& stop)
{
    ReplaceSelectedEntry(FormatColorStop(stop));
}

ZephColorStop ColorStopEditorDialog::GetSelectedColorStop() const
{
    // Without a selection GetSelection returns wxNOT_FOUND, which is -1, and the range check in
    // GetColorStopAt turns that into a default stop.
    return GetColorStopAt(m_list->GetSelection());
}

ZephColorStop ColorStopEditorDialog::GetColorStopAt(int index) const
{
    ZephColorStop stop;
    if (index < 0 || index >= static_cast<int>(m_list->GetCount()))
        return stop;
    ZephListTokens tokens(m_list->GetString(static_cast<unsigned>(index)), kZephColorStopDelimiters);
    ZephReadColorStop(tokens, stop);
    return stop;
}

ZephColorStop ColorStopEditorDialog::ReadFields() const
{
    // Fields holding 258, nothing, -2 and nothing give the bytes 2, 0, 254 and 255.
    PGColor colour(LowByte(FieldInteger(m_redText, 0)), LowByte(FieldInteger(m_greenText, 0)),
                   LowByte(FieldInteger(m_blueText, 0)), LowByte(FieldInteger(m_opacityText, 255)));
    return ZephColorStop(FieldNumber(m_offsetText, 0.0), colour);
}

void ColorStopEditorDialog::OnAddColorStopClick(wxCommandEvent&)
{
    AddColorStopToList(ReadFields());
    // The caller takes the stops after OK only if this flag is set, so an added stop would be lost
    // without it.
    m_modified = true;
}

void ColorStopEditorDialog::OnUpdateClick(wxCommandEvent&)
{
    UpdateSelectedColorStop(ReadFields());
}

void ColorStopEditorDialog::OnListSelected(wxCommandEvent&)
{
    // Without this check an event with no selection would overwrite the fields with the values of
    // a default stop.
    if (m_list->GetSelection() == wxNOT_FOUND)
        return;
    const ZephColorStop stop = GetSelectedColorStop();
    ShowNumber(m_offsetText, stop.m_Offset, -1);
    ShowByte(m_redText, stop.m_Color.m_Red);
    ShowByte(m_greenText, stop.m_Color.m_Green);
    ShowByte(m_blueText, stop.m_Color.m_Blue);
    ShowByte(m_opacityText, stop.m_Color.m_Alpha);
}

void ColorStopEditorDialog::OnPickColorClick(wxCommandEvent&)
{
    const PGColor fields = ReadFields().m_Color;
    // The start colour is made opaque whatever the opacity field says, since only red, green and
    // blue are being picked.
    const wxColour initial(fields.m_Red, fields.m_Green, fields.m_Blue, wxALPHA_OPAQUE);
    const wxColour chosen = wxGetColourFromUser(this, initial, wxEmptyString);
    // A cancelled chooser returns an invalid colour, and the fields then keep what was typed. A
    // chosen colour changes the fields alone; the list follows with Add or Update.
    if (!chosen.IsOk())
        return;
    ShowByte(m_redText, chosen.Red());
    ShowByte(m_greenText, chosen.Green());
    ShowByte(m_blueText, chosen.Blue());
}
