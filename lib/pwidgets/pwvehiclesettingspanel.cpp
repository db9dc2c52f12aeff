/*
 * Shows one vehicle's settings as an editable grid of name, value and unit, and writes edits to
 * the fleet database as they are made. LoadSettings rebuilds the grid: a fixed list of rows
 * without values first, then the stored measurement settings laid over them or appended. Cell
 * changes reach the custom table's SetValue, which passes them to OnSettingChanged unless
 * m_suppressNotify is set; that flag keeps the panel's own filling of cells from being saved. A
 * successful save only raises a flag, which OnIdle turns into a callback to the owner, and a
 * failed one brings back the row from the database.
 */
#include "pwidgets/pwvehiclesettingspanel.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "fleetdb/fleetdb.h"
#include "foundation/wx/pstringwx.h"

namespace {

const wxColour kReadOnlyBackground(233, 232, 228);
// Stands for no vehicle chosen; LoadSettings does nothing while the key has this value.
const uint32_t kNoVehicle = 0xFFFFFFFFu;

// Takes over the family, style, weight and face of the normal font and changes only the size.
// wxNORMAL_FONT is shared, so a new font is built instead of altering it.
wxFont NormalFontAt(int points)
{
    const wxFont normal = *wxNORMAL_FONT;
    return wxFont(points, normal.GetFamily(), normal.GetStyle(), normal.GetWeight(), normal.GetUnderlined(),
                  normal.GetFaceName());
}

wxArrayString Texts(std::initializer_list<wxString> texts)
{
    wxArrayString list;
    for (const wxString& text : texts)
        list.Add(text);
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// The table and the choice editor

void PWVehicleSettingsGridTable::SetValue(int row, int col, const wxString& value)
{
    // Stored first, because OnSettingChanged reads the whole row back from the grid and has to
    // find the new text there.
    wxGridStringTable::SetValue(row, col, value);
    // Edits by the user and SetCellValue calls from code both arrive here and look alike; the flag
    // is what tells them apart.
    if (!m_suppressNotify && m_panel)
        m_panel->OnSettingChanged(row, col);
}

// Builds the combo box itself to control its style, then calls the Create of wxGridCellEditor
// directly. Going through wxGridCellChoiceEditor::Create would make a second combo box and replace
// this one.
void PWVehicleSettingsGridCellChoiceEditor::Create(wxWindow* parent, wxWindowID id, wxEvtHandler* evtHandler)
{
    // Enter and Tab have to reach the editor's event handler, so that the grid can use them to
    // finish the edit and move on.
    long style = wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB | wxBORDER_NONE;
    if (!m_allowOthers)
        style |= wxCB_READONLY;
    m_control = new wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, m_choices, style,
                               wxDefaultValidator, wxS("comboBox"));
    // Comes after m_control is set, since the base attaches the event handler to that control.
    wxGridCellEditor::Create(parent, id, evtHandler);
}

void PWVehicleSettingsGridCellChoiceEditor::BeginEdit(int row, int col, wxGrid* grid)
{
    // The base loads the cell's text into the combo box and gives it the focus, so the list must
    // not open before this.
    wxGridCellChoiceEditor::BeginEdit(row, col, grid);
    // One click on the cell should already show the choices.
    if (wxComboBox* combo = Combo())
        combo->Popup();
}

// Without this override a clone would be a plain choice editor: its list would not open by itself,
// and the cast in RestoreRow would not recognise it.
wxGridCellEditor* PWVehicleSettingsGridCellChoiceEditor::Clone() const
{
    return new PWVehicleSettingsGridCellChoiceEditor(m_choices, m_allowOthers);
}

// ---------------------------------------------------------------------------
// The panel

wxIMPLEMENT_DYNAMIC_CLASS(PWVehicleSettingsPanel, wxPanel);

wxBEGIN_EVENT_TABLE(PWVehicleSettingsPanel, wxPanel)
    EVT_IDLE(PWVehicleSettingsPanel::OnIdle)
    EVT_BUTTON(PWVehicleSettingsPanel::ID_EDIT_VEHICLE, PWVehicleSettingsPanel::OnEditVehicleClick)
wxEND_EVENT_TABLE()

PWVehicleSettingsPanel::PWVehicleSettingsPanel()
{
    // First half of a two-step creation, as the dynamic class macro requires; Create has to
    // follow. Until then the control pointers are null and the text setters do nothing.
    Init();
}

PWVehicleSettingsPanel::PWVehicleSettingsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                               const wxSize& size, long style)
{
    // Must run before Create, which fills in the pointers that this clears.
    Init();
    Create(parent, id, pos, size, style);
}

PWVehicleSettingsPanel::~PWVehicleSettingsPanel() = default;

void PWVehicleSettingsPanel::Init()
{
    m_descriptionText = nullptr;
    m_ownerText = nullptr;
    m_vinText = nullptr;
    m_grid = nullptr;
    m_database = nullptr;
    m_vehicleKey = kNoVehicle;
    m_settingsChanged = false;
    m_editVehicleCallback = nullptr;
    m_settingsChangedCallback = nullptr;
}

bool PWVehicleSettingsPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                    long style)
{
    // Command events from the child controls stop at this panel instead of travelling on to its
    // parent.
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    // The children need an existing parent window, so they are made only after the base Create has
    // succeeded.
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);

    // Replaces the plain 5 x 5 table from CreateGrid with the one that reports changes. Passing
    // true makes the grid the owner, so the table is not deleted here.
    m_grid->SetTable(new PWVehicleSettingsGridTable(this), true, wxGrid::wxGridSelectCells);
    // Leaves the grid without cells until LoadSettings adds its own rows and columns.
    if (m_grid->GetNumberRows() > 0)
        m_grid->DeleteRows(0, m_grid->GetNumberRows());
    if (m_grid->GetNumberCols() > 0)
        m_grid->DeleteCols(0, m_grid->GetNumberCols());
    return true;
}

// Stacks the heading over the grid. Only the grid's box has a stretch factor in the vertical
// sizer, so it takes up the extra height when the panel grows.
void PWVehicleSettingsPanel::CreateControls()
{
    const wxFont large = NormalFontAt(14);
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    wxBoxSizer* heading = new wxBoxSizer(wxVERTICAL);
    top->Add(heading, 0, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, 5);

    wxBoxSizer* descriptionRow = new wxBoxSizer(wxHORIZONTAL);
    heading->Add(descriptionRow, 0, wxEXPAND, 5);
    m_descriptionText = new wxStaticText(this, wxID_STATIC, _("Vehicle Description"), wxDefaultPosition,
                                         wxDefaultSize, 0, wxS("staticText"));
    m_descriptionText->SetFont(large);
    descriptionRow->Add(m_descriptionText, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    wxBoxSizer* ownerRow = new wxBoxSizer(wxHORIZONTAL);
    heading->Add(ownerRow, 0, wxEXPAND, 5);
    wxBoxSizer* ownerLines = new wxBoxSizer(wxVERTICAL);
    ownerRow->Add(ownerLines, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    // Sample text that stands here until SetOwnerText is called; the VIN line below works the same
    // way with SetVinText.
    m_ownerText = new wxStaticText(this, wxID_STATIC, _("Owner: ") + wxS("Firstname Lastname"), wxDefaultPosition,
                                   wxDefaultSize, 0, wxS("staticText"));
    ownerLines->Add(m_ownerText, 0, wxALL, 5);
    m_vinText = new wxStaticText(this, wxID_STATIC, _("VIN: ") + wxS("00000000000000000"), wxDefaultPosition,
                                 wxDefaultSize, 0, wxS("staticText"));
    ownerLines->Add(m_vinText, 0, wxALL, 5);
    // A stretching spacer, which pushes what follows to the right end of the row.
    ownerRow->Add(5, 5, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    wxButton* edit = new wxButton(this, ID_EDIT_VEHICLE, _("Edit Vehicle"), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, wxS("button"));
    edit->SetFont(large);
    edit->Show(false);
    ownerRow->Add(edit, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    wxStaticText* note = new wxStaticText(
        this, wxID_STATIC,
        _("Note: These settings greatly affect the results of some of the built-in calculations. It is best to "
          "leave a setting blank if the correct value is not known."),
        wxDefaultPosition, wxDefaultSize, 0, wxS("staticText"));
    // Without wrapping, this one long line would dictate the minimum width that SetSizeHints works
    // out for the panel.
    note->Wrap(450);
    heading->Add(note, 0, wxLEFT | wxTOP | wxBOTTOM, 5);

    wxBoxSizer* gridBox = new wxBoxSizer(wxVERTICAL);
    top->Add(gridBox, 1, wxEXPAND | wxRIGHT | wxTOP | wxBOTTOM, 5);
    m_grid = new wxGrid(this, ID_GRID, wxDefaultPosition, wxSize(200, 150),
                        wxVSCROLL | wxHSCROLL | wxBORDER_SUNKEN | wxWANTS_CHARS, wxS("grid"));
    m_grid->SetDefaultColSize(50);
    m_grid->SetDefaultRowSize(25);
    m_grid->SetRowLabelSize(0);
    m_grid->SetColLabelSize(0);
    m_grid->CreateGrid(5, 5, wxGrid::wxGridSelectCells);
    gridBox->Add(m_grid, 1, wxEXPAND | wxALL, 5);

    // Size events do not travel up to the parent, so an entry in the panel's event table would not
    // see the grid's. The last argument makes the handler run on this panel.
    m_grid->Connect(ID_GRID, wxEVT_SIZE, wxSizeEventHandler(PWVehicleSettingsPanel::OnGridSize), nullptr, this);
}

void PWVehicleSettingsPanel::SetVehicleDescription(const wxString& text)
{
    // Null until Create has built the controls; a text set before that is dropped.
    if (m_descriptionText)
        m_descriptionText->SetLabel(text);
}

void PWVehicleSettingsPanel::SetOwnerText(const wxString& text)
{
    if (m_ownerText)
        m_ownerText->SetLabel(text);
}

void PWVehicleSettingsPanel::SetVinText(const wxString& text)
{
    if (m_vinText)
        m_vinText->SetLabel(text);
}

// Null before the grid exists, or if the grid holds a table of another type.
PWVehicleSettingsGridTable* PWVehicleSettingsPanel::GetSettingsTable() const
{
    return m_grid ? dynamic_cast<PWVehicleSettingsGridTable*>(m_grid->GetTable()) : nullptr;
}

// Can be called again at any time, as it starts by removing the old rows and columns. If the
// database, the vehicle or the table is missing it returns early and leaves the grid as it was.
void PWVehicleSettingsPanel::LoadSettings()
{
    PWVehicleSettingsGridTable* table = GetSettingsTable();
    if (!m_database || m_vehicleKey == kNoVehicle || !table || m_database->VehicleExists(m_vehicleKey) != FLEETDB_OK)
        return;

    // Holds back repainting until the matching EndBatch, so the half-built grid is not shown.
    m_grid->BeginBatch();
    // Without this, filling in the rows below would send their blank values to the database before
    // the stored ones have been read.
    table->m_suppressNotify = true;

    if (m_grid->GetNumberRows() > 0)
        m_grid->DeleteRows(0, m_grid->GetNumberRows());
    if (m_grid->GetNumberCols() > 0)
        m_grid->DeleteCols(0, m_grid->GetNumberCols());
    m_grid->AppendCols(3);
    // Row 0 serves as the heading, since the grid's own labels have size 0. Settings start at row
    // 1, which OnSettingChanged and UpdateOrAddSettingRow rely on.
    m_grid->AppendRows(1);

    const wxFont bold = m_grid->GetCellFont(0, 0).Bold();
    const wxString headers[3] = {_("Setting"), _("Value"), _("Unit")};
    for (int col = 0; col < 3; ++col) {
        m_grid->SetReadOnly(0, col, true);
        m_grid->SetCellBackgroundColour(0, col, kReadOnlyBackground);
        m_grid->SetCellValue(0, col, headers[col]);
        m_grid->SetCellFont(0, col, bold);
    }

    // The setting names are the keys in the database: never translated.
    const wxArrayString none;
    const wxArrayString rpm = Texts({wxS("rpm")});
    const wxArrayString weight = Texts({wxS("lb"), wxS("kg")});
    // Order matters in the unit lists: a new row starts with the first one, here gal (US). The
    // unit text is also what gets saved, so it is not translated either.
    AddSettingRow(wxS("Fuel tank capacity"), wxEmptyString, Texts({wxS("gal (US)"), wxS("gal (UK)"), wxS("l")}));
    AddChoiceSettingRow(wxS("Fuel type"), wxEmptyString, Texts({wxS("Gasoline"), wxS("Diesel")}), none);
    AddSettingRow(wxS("Curb weight"), wxEmptyString, weight);
    AddSettingRow(wxS("Additional weight"), wxEmptyString, weight);
    AddSettingRow(wxS("Drag coefficient"), wxEmptyString, none);
    // The superscript two is given by its code point, so the result does not depend on the
    // encoding of the source file.
    AddSettingRow(wxS("Frontal area"), wxEmptyString,
                  Texts({wxString::Format(wxS("ft%s"), wxString(wxUniChar(0x00B2))),
                         wxString::Format(wxS("m%s"), wxString(wxUniChar(0x00B2)))}));
    AddSettingRow(wxS("Tire rolling resistance coefficient"), wxEmptyString, none);
    AddSettingRow(wxS("MAF PID"), wxEmptyString, none);
    AddSettingRow(wxS("MAP PID"), wxEmptyString, none);
    AddSettingRow(wxS("Lambda (actual) PID"), wxEmptyString, none);
    AddSettingRow(wxS("Lambda (commanded) PID"), wxEmptyString, none);
    AddSettingRow(wxS("Engine displacement"), wxEmptyString,
                  Texts({wxString::Format(wxS("in%s"), wxString(wxUniChar(0x00B3))), wxS("l"), wxS("ml"),
                         wxS("cc")}));
    AddSettingRow(wxS("Volumetric efficiency"), wxEmptyString, Texts({wxS("%")}));
    AddSettingRow(wxS("Final drive ratios"), wxEmptyString, none);
    AddSettingRow(wxS("Vehicle speed correction factor"), wxEmptyString, none);
    AddSettingRow(wxS("Wheel circumference"), wxEmptyString,
                  Texts({wxS("in"), wxS("mm"), wxS("r/mile"), wxS("r/km")}));
    // The stored name the wheel-circumference script reads (two literals
    // joined: the same bytes).
    AddSettingRow(wxS("Tire size spec") wxS("ification"), wxEmptyString, none);
    AddSettingRow(wxS("Minimum engine speed"), wxEmptyString, rpm);
    AddSettingRow(wxS("Maximum engine speed"), wxEmptyString, rpm);
    AddSettingRow(wxS("Shift point"), wxEmptyString, rpm);

    PArrayString names;
    // If the names cannot be read, the rows above stay on show without values.
    if (m_database->GetSettingNamesOfType(m_vehicleKey, FLEETDB_SETTING_MEASUREMENT, names) == FLEETDB_OK) {
        for (uint32_t i = 0; i < names.GetCount(); ++i) {
            const PString& name = names.GetAt(i);
            PArrayString units;
            PString value;
            PString unit;
            // A setting that cannot be read is skipped, so that it does not keep the others from
            // loading.
            if (m_database->GetSettingUnits(m_vehicleKey, name, units) != FLEETDB_OK ||
                m_database->GetSettingAnyUnit(m_vehicleKey, name, value, &unit) != FLEETDB_OK)
                continue;
            UpdateOrAddSettingRow(PStringToWx(name), PStringToWx(value), PStringToWx(unit));
        }
    }

    m_grid->SetCellHighlightPenWidth(1);
    // Width 0 means that read-only cells, such as the names, get no highlight frame when the
    // cursor is on them.
    m_grid->SetCellHighlightROPenWidth(0);
    m_grid->AutoSizeRows(true);
    SetColumnWidths();

    // Lowered only after the last cell is filled; from here on a cell change counts as an edit to
    // be saved.
    table->m_suppressNotify = false;
    m_grid->EndBatch();
    m_grid->ForceRefresh();
    m_grid->Update();
}

void PWVehicleSettingsPanel::AddSettingRow(const wxString& name, const wxString& value,
                                           const wxArrayString& unitChoices)
{
    // The empty list means no suggestions, so the value cell keeps the grid's default editor.
    AddChoiceSettingRow(name, value, wxArrayString(), unitChoices);
}

void PWVehicleSettingsPanel::AddChoiceSettingRow(const wxString& name, const wxString& value,
                                                 const wxArrayString& valueChoices, const wxArrayString& unitChoices)
{
    m_grid->AppendRows(1);
    const int row = m_grid->GetNumberRows() - 1;
    m_grid->SetReadOnly(row, 0, true);
    m_grid->SetCellBackgroundColour(row, 0, kReadOnlyBackground);
    m_grid->SetCellValue(row, 0, name);
    // The list only suggests: passing true also allows text that is not in it. Each cell gets an
    // editor of its own, because the grid takes over the reference.
    if (!valueChoices.IsEmpty())
        m_grid->SetCellEditor(row, 1, new PWVehicleSettingsGridCellChoiceEditor(valueChoices, true));
    m_grid->SetCellValue(row, 1, value);
    // "Curb weight" starts with lb this way, while "Drag coefficient", which has no unit list,
    // keeps a blank unit and the default editor.
    if (!unitChoices.IsEmpty()) {
        m_grid->SetCellEditor(row, 2, new PWVehicleSettingsGridCellChoiceEditor(unitChoices, true));
        m_grid->SetCellValue(row, 2, unitChoices[0]);
    }
}

void PWVehicleSettingsPanel::UpdateOrAddSettingRow(const wxString& name, const wxString& value, const wxString& unit)
{
    // Starts at 1 to pass over the heading. Case is ignored, so a stored "fuel type" fills the
    // "Fuel type" row instead of adding a second one.
    for (int row = 1; row < m_grid->GetNumberRows(); ++row) {
        if (m_grid->GetCellValue(row, 0).CmpNoCase(name) == 0) {
            m_grid->SetCellValue(row, 1, value);
            m_grid->SetCellValue(row, 2, unit);
            return;
        }
    }
    // The stored unit becomes the only entry in the new row's list and, being the first, is also
    // shown.
    AddSettingRow(name, value, Texts({unit}));
}

void PWVehicleSettingsPanel::OnSettingChanged(int row, int col)
{
    (void)col;  // any column writes the whole row
    // The heading row is not a setting and must not be saved.
    if (row == 0 || !m_database || !m_grid || row >= m_grid->GetNumberRows())
        return;
    const PString name(m_grid->GetCellValue(row, 0));
    const PString value(m_grid->GetCellValue(row, 1));
    const PString unit(m_grid->GetCellValue(row, 2));
    if (m_database->SetSetting(m_vehicleKey, name, unit, value, FLEETDB_SETTING_MEASUREMENT, true) == FLEETDB_OK) {
        // Only noted here, so the owner's callback does not run in the middle of the grid's cell
        // edit.
        m_settingsChanged = true;
        return;
    }
    // Keeping the typed text would show a value the database does not hold.
    RestoreRow(row, name);
    // Comes after the row is restored: the modal box runs its own event loop, in which the grid
    // can be repainted and should already show the right text.
    wxMessageBox(_("Failed to save vehicle setting!"), _("Error"), wxOK | wxCENTRE | wxICON_ERROR, this);
}

// Puts back what the database holds for this setting. If it holds nothing, the unit falls back to
// the first entry of the cell's list, as in a newly added row, or to blank when there is no such
// list.
void PWVehicleSettingsPanel::RestoreRow(int row, const PString& name)
{
    PString value;
    PString unit;
    wxString unitText;
    if (m_database->GetSettingAnyUnit(m_vehicleKey, name, value, &unit) == FLEETDB_OK) {
        unitText = PStringToWx(unit);
    } else {
        // GetCellEditor adds a reference for the caller, so the DecRef below is due whether or not
        // the cast succeeds.
        wxGridCellEditor* editor = m_grid->GetCellEditor(row, 2);
        if (auto* choices = dynamic_cast<PWVehicleSettingsGridCellChoiceEditor*>(editor))
            if (!choices->GetChoices().IsEmpty())
                unitText = choices->GetChoices()[0];
        editor->DecRef();
    }
    PWVehicleSettingsGridTable* table = GetSettingsTable();
    // Otherwise each SetValue below would lead back to OnSettingChanged, which would try to save
    // again and, on another failure, end up here once more.
    table->m_suppressNotify = true;
    table->SetValue(row, 1, PStringToWx(value));
    table->SetValue(row, 2, unitText);
    table->m_suppressNotify = false;
    // Writing straight to the table does not make the grid redraw its cells, so it is told to
    // here.
    m_grid->ForceRefresh();
}

void PWVehicleSettingsPanel::OnIdle(wxIdleEvent& event)
{
    if (m_settingsChanged) {
        // Cleared before the callback, so a change made during it is reported at the next idle
        // event instead of being lost. Several edits before one idle event lead to a single call.
        m_settingsChanged = false;
        if (m_settingsChangedCallback)
            m_settingsChangedCallback();
    }
    // Lets the normal idle processing continue after this handler.
    event.Skip();
}

void PWVehicleSettingsPanel::OnEditVehicleClick(wxCommandEvent&)
{
    if (m_editVehicleCallback)
        m_editVehicleCallback();
}

void PWVehicleSettingsPanel::SetColumnWidths()
{
    // Size events can arrive before LoadSettings has added its three columns, and setting the
    // width of a missing column is an error.
    if (!m_grid || m_grid->GetNumberCols() <= 2)
        return;
    m_grid->SetColSize(0, 210);
    m_grid->SetColSize(1, 290);
    m_grid->SetColSize(2, 100);
}

void PWVehicleSettingsPanel::OnGridSize(wxSizeEvent& event)
{
    SetColumnWidths();
    // Without this the grid would not handle its own resize, and its scrollbars and cell area
    // would keep the old size.
    event.Skip();
}
