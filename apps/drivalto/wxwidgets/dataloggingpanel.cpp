/*
 * Shows the logged parameters of the settings list in a grid and lets the user add to or remove
 * from that list. Create builds the controls, shapes the grid and ends in RefreshGrid, which
 * matches the row count to the list and hands each id to FillRow. FillRow asks the core for names,
 * units and precision and the data log for values and statistics, then writes through
 * SetCellIfChanged. The panel keeps no values of its own, so each refresh reads the settings and
 * the log afresh. The add and remove handlers refresh the grid first and then restart the logging.
 */
#include "wxwidgets/dataloggingpanel.h"

#include <cstdio>

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appsettings.h"
#include "foundation/wx/pstringwx.h"
#include "logfile/logfilebase.h"
#include "wxwidgets/pidinfotext.h"
#include "wxwidgets/removepiddialog.h"
#include "wxwidgets/selectpiddialog.h"
#include "wxwidgets/titlestrip.h"

namespace {

// Ties three places together: the grid's column count, the column table in Create and the fixed
// column numbers 0 to 6 that FillRow writes to. A new column has to be added to all of them.
const int kColumnCount = 7;
const char* const kNoData = "NO DATA";
const char* const kNoStatistic = "-";

// Decimals come from the OBD-II database, PID scripts and log files: kept
// to what a double can show, so a bad precision neither asks the formatter
// for billions of digits nor goes negative.
int ClampDecimals(int32_t decimals)
{
    // For example, -1 becomes 0, 2 stays 2 and 40 becomes 15.
    if (decimals < 0)
        return 0;
    return decimals > 15 ? 15 : decimals;
}

// The grid is refreshed after every logging frame: the numbers are written
// with the C library's narrow formatter, several times faster than the
// toolkit's wide one.
wxString FormatNumber(double value, int decimals)
{
    // The longest text fits: a sign, 309 digits for the largest double, the decimal point, 15
    // decimals and the terminator come to 327 characters. This holds only because the callers pass
    // decimals of at most 15.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return wxString::FromAscii(text);
}

wxString JoinLines(const wxString& english, const wxString& metric)
{
    // Both parts are kept even when they are equal or empty; collapsing is left to the callers.
    // "mph" and "km/h" become two lines, mph above.
    wxString text;
    text.reserve(english.length() + metric.length() + 1);
    text += english;
    text += wxS('\n');
    text += metric;
    return text;
}

// A two-line cell, English on top; a placeholder on both lines shows once.
wxString TwoLines(const wxString& english, const wxString& metric, const wxString& placeholder)
{
    // Both sides must be the placeholder. If only one system has a figure, "-" stays on its own
    // line, so the other number keeps its English or metric position.
    if (english == placeholder && metric == placeholder)
        return placeholder;
    return JoinLines(english, metric);
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(DataLoggingPanel, wxPanel);

wxBEGIN_EVENT_TABLE(DataLoggingPanel, wxPanel)
    EVT_BUTTON(DataLoggingPanel::ID_OPTIONS, DataLoggingPanel::OnOptionsClick)
    EVT_BUTTON(DataLoggingPanel::ID_ADD_PID, DataLoggingPanel::OnAddPidClick)
    EVT_BUTTON(DataLoggingPanel::ID_REMOVE_PID, DataLoggingPanel::OnRemovePidClick)
wxEND_EVENT_TABLE()

DataLoggingPanel::DataLoggingPanel()
{
    Init();
}

DataLoggingPanel::DataLoggingPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   long style)
{
    // Comes before Create, so the pointers are null, not random, if Create fails early.
    Init();
    Create(parent, id, pos, size, style);
}

void DataLoggingPanel::Init()
{
    // CreateControls fills both pointers. After the default constructor they stay null until
    // Create is called, and RefreshGrid does nothing while the grid is null.
    m_titleStrip = nullptr;
    m_grid = nullptr;
}

bool DataLoggingPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    m_titleStrip->GetTitleText()->SetLabel(_("Data Logging"));

    // The same font object measures the row height further down, so a changed size carries over to
    // the rows.
    wxFont cellFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    cellFont.SetPointSize(10);
    m_grid->SetDefaultCellFont(cellFont);

    // Drops the five starting rows of CreateGrid. RefreshGrid appends the rows the list needs, and
    // those take the default height set below.
    m_grid->DeleteRows(0, m_grid->GetNumberRows());

    struct Column {
        wxString label;
        int width;
    };
    const Column columns[kColumnCount] = {
        {_("PID"), 120}, {_("Name"), 250}, {_("Value"), 75}, {_("Units"), 75},
        {_("Min"), 75},  {_("Avg"), 75},   {_("Max"), 75},
    };
    for (int col = 0; col < kColumnCount; ++col) {
        m_grid->SetColLabelValue(col, columns[col].label);
        m_grid->SetColSize(col, columns[col].width);
    }

    m_grid->EnableEditing(false);
    m_grid->SetGridCursor(0, 0);
    m_grid->SetCellHighlightPenWidth(0);

    m_grid->SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
    m_grid->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    // Value, Min, Avg and Max hold figures and are aligned right; PID, Name and Units keep the
    // left default. The grid takes over the reference to each attribute, so every column gets a
    // new one and nothing is deleted here.
    for (int col : {2, 4, 5, 6}) {
        wxGridCellAttr* attr = new wxGridCellAttr;
        attr->SetAlignment(wxALIGN_RIGHT, wxALIGN_CENTRE);
        m_grid->SetColAttr(col, attr);
    }

    int labelHeight = 0;
    m_grid->GetTextExtent(wxS("0000"), nullptr, &labelHeight);
    m_grid->SetColLabelSize(labelHeight + 4);
    // Two lines per row: English above metric.
    int cellHeight = 0;
    m_grid->GetTextExtent(wxS("0000"), nullptr, &cellHeight, nullptr, nullptr, &cellFont);
    // Two text lines plus 4 pixels: a text height of 16 gives rows of 36. The true applies the
    // height to existing rows as well.
    m_grid->SetDefaultRowSize(cellHeight * 2 + 4, true);
    m_grid->DisableDragRowSize();

    // Left to the end because the rows it appends use the fonts, alignments and row height set
    // above.
    RefreshGrid();
    return true;
}

void DataLoggingPanel::CreateControls()
{
    wxBoxSizer* top = TitleStrip::StartPanelView(this, _("Data Logging"));
    // The strip is looked up by its window id among the panel's children. The cast gives null if
    // that window is of another class.
    m_titleStrip = dynamic_cast<TitleStrip*>(FindWindow(10001));

    // The sizes given here are provisional: Create sets the column widths, label height and row
    // height again once it knows the fonts.
    m_grid = new wxGrid(this, ID_GRID, wxDefaultPosition, wxSize(200, 150), wxBORDER_SUNKEN | wxHSCROLL | wxVSCROLL);
    m_grid->SetDefaultColSize(50);
    m_grid->SetDefaultRowSize(25);
    m_grid->SetColLabelSize(25);
    m_grid->SetRowLabelSize(0);
    // Has to come before column labels, widths or cells are set, as the grid has no table until
    // then. A click selects a whole row.
    m_grid->CreateGrid(5, kColumnCount, wxGrid::wxGridSelectRows);
    top->Add(m_grid, 1, wxEXPAND, 5);

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxEXPAND, 5);
    const wxFont font(14, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                      wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName());
    const struct {
        int id;
        wxString label;
    } labels[] = {{ID_OPTIONS, _("&Options")}, {ID_ADD_PID, _("&Add PID")}, {ID_REMOVE_PID, _("&Remove PID")}};
    // With proportion 1 for each, the buttons share the panel's spare width evenly.
    for (const auto& entry : labels) {
        wxButton* button = new wxButton(this, entry.id, entry.label, wxDefaultPosition, wxDefaultSize, 0);
        button->SetFont(font);
        buttons->Add(button, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    }
}

void DataLoggingPanel::RefreshGrid()
{
    AppController* controller = GetAppController();
    if (!controller || !m_grid)
        return;
    PArrayString pids;
    PArrayUint32 units;
    controller->GetSettings().GetDataLoggingPidList(pids, units);
    const int wanted = static_cast<int>(pids.GetCount());
    const int rows = m_grid->GetNumberRows();
    // Which rows go does not matter, since every remaining row is rewritten below for the id now
    // at its position. With 8 rows and 5 wanted, the first 3 are deleted.
    if (rows > wanted)
        m_grid->DeleteRows(0, rows - wanted);
    else if (rows < wanted)
        m_grid->AppendRows(wanted - rows);
    for (int i = 0; i < wanted; ++i)
        FillRow(i, PStringToWx(pids[static_cast<uint32_t>(i)]));
}

void DataLoggingPanel::FillRow(int row, const wxString& uniqueId)
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    AppCore& core = controller->GetCore();
    LogFileBase& log = core.GetDataLog();
    const PString id(uniqueId);

    // Index 0 is the minimum, 1 the average and 2 the maximum, shown in columns 4, 5 and 6. An
    // entry that is not overwritten shows "-".
    wxString englishStats[3] = {kNoStatistic, kNoStatistic, kNoStatistic};
    wxString metricStats[3] = {kNoStatistic, kNoStatistic, kNoStatistic};

    wxString name, englishUnits, metricUnits;
    int englishDecimals = 6;
    int metricDecimals = 6;
    ObdiiPidInfo info;
    LogFilePidInfoEntry entry;
    // The core's description wins because it carries a precision for each unit system. The log's
    // own entry is the second choice, with 3 decimals. An id unknown to both shows itself as its
    // name, with empty units and the 6 decimals set above.
    if (core.GetPidInfo(id, info)) {
        name = PidInfoText(info.Name);
        englishUnits = PidInfoText(info.EnglishUnits);
        metricUnits = PidInfoText(info.MetricUnits);
        englishDecimals = ClampDecimals(info.EnglishPrecision);
        metricDecimals = ClampDecimals(info.MetricPrecision);
    } else if (log.GetPidInfo(id, entry)) {
        name = PStringToWx(entry.name);
        englishUnits = PStringToWx(entry.english_units);
        metricUnits = PStringToWx(entry.metric_units);
        englishDecimals = 3;
        metricDecimals = 3;
    } else {
        name = uniqueId;
    }

    wxString englishValue, metricValue;
    PidValueRecord value;
    // Type 1 is formatted as a number; other types show the text stored in the record.
    const bool current = log.GetCurrentFrameValue(id, value);
    if (!current) {
        englishValue = kNoData;
        metricValue = kNoData;
    } else if (value.PidValueType == 1) {
        englishValue = FormatNumber(value.EnglishValue, englishDecimals);
        metricValue = FormatNumber(value.MetricValue, metricDecimals);
    } else {
        englishValue = PStringToWx(value.EnglishValueString);
        metricValue = PStringToWx(value.MetricValueString);
    }
    // The figures of a number stay when its value is no longer current
    // (the connection went): they are what the car sent.
    if (!current || value.PidValueType == 1) {
        PidValueRecord statistic;
        // A current text value never gets here and keeps its dashes. Without a current value the
        // type is unknown, so the log is asked anyway, and a failed lookup leaves the dash.
        for (int i = 0; i < 3; ++i) {
            const bool found = i == 0   ? log.GetPidMinimum(id, statistic)
                               : i == 1 ? log.GetPidAverage(id, statistic)
                                        : log.GetPidMaximum(id, statistic);
            if (found) {
                englishStats[i] = FormatNumber(statistic.EnglishValue, englishDecimals);
                metricStats[i] = FormatNumber(statistic.MetricValue, metricDecimals);
            }
        }
    }

    SetCellIfChanged(row, 0, uniqueId);
    SetCellIfChanged(row, 1, name);
    // Two empty unit texts also count as equal, so an id without a description stays on one line.
    if (englishUnits == metricUnits) {
        // The value reads English and the statistics metric: with one unit
        // for both systems the two numbers agree.
        SetCellIfChanged(row, 2, englishValue);
        SetCellIfChanged(row, 3, englishUnits);
        for (int i = 0; i < 3; ++i)
            SetCellIfChanged(row, 4 + i, metricStats[i]);
    } else {
        // With one decimal, 60 mph and 96.6 km/h give "60.0" above "96.6". With no value, both
        // sides are "NO DATA" and it shows once.
        SetCellIfChanged(row, 2, TwoLines(englishValue, metricValue, kNoData));
        SetCellIfChanged(row, 3, JoinLines(englishUnits, metricUnits));
        for (int i = 0; i < 3; ++i)
            SetCellIfChanged(row, 4 + i, TwoLines(englishStats[i], metricStats[i], kNoStatistic));
    }
}

void DataLoggingPanel::SetCellIfChanged(int row, int col, const wxString& text)
{
    // The grid and the row must exist; RefreshGrid sees to both before it fills rows.
    if (m_grid->GetCellValue(row, col) != text)
        m_grid->SetCellValue(row, col, text);
}

void DataLoggingPanel::OnOptionsClick(wxCommandEvent&)
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    controller->ShowOnScreenMenu();
    // Only the window changes: the frame's switch shows the dashboard panel,
    // on which the menu is drawn, while the controller's view stays the
    // grid's until a choice is made from the menu.
    controller->CallSwitchView(controller->GetCurrentView(), APP_VIEW_DASHBOARDS);
}

void DataLoggingPanel::OnAddPidClick(wxCommandEvent&)
{
    SelectPidDialog dialog(this, ID_PID_DIALOG, _("Select PID..."), wxDefaultPosition, wxSize(400, 300),
                           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    if (dialog.ShowModal() != wxID_OK)
        return;
    AppController* controller = GetAppController();
    if (!controller)
        return;
    AppSettings& settings = controller->GetSettings();
    PArrayString pids;
    PArrayUint32 units;
    settings.GetDataLoggingPidList(pids, units);
    // Read while the dialog still exists, after OK. A cancelled dialog has already returned
    // without touching the settings.
    const PString chosen(dialog.GetSelectedPid());
    // A unit list longer than the ids (a hand-edited file) would put the new
    // entry's 0 under another id.
    while (units.GetCount() > pids.GetCount())
        units.RemoveAt(units.GetCount() - 1);
    // An id already in the list is not added twice. With 3 ids and 5 units, the loop above drops
    // two units, so the new id and its 0 both land at index 3.
    if (!pids.Find(chosen, nullptr, false)) {
        pids.Add(chosen);
        units.Add(0);
    }
    settings.SetDataLoggingPidList(pids, units);
    RefreshGrid();
    // Follows the storing of the new list, and also runs when the chosen id was already listed.
    controller->GetCore().RestartDataLogging(true);
}

void DataLoggingPanel::OnRemovePidClick(wxCommandEvent&)
{
    RemovePidDialog dialog(this, ID_PID_DIALOG, _("Select PID to Remove..."), wxDefaultPosition, wxSize(400, 300),
                           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // This handler does not edit the list itself. The refresh reads it from the settings, so a
    // removal shows only if it is stored there by the time the dialog closes with OK.
    RefreshGrid();
    if (AppController* controller = GetAppController())
        controller->GetCore().RestartDataLogging(true);
}
