/*
 * Edits a path as a list of text entries, one path item to an entry. The entries are the working
 * data: adding and updating format an item from the fields into text, selecting an entry parses it
 * back into the fields, and RebuildFromList finally turns the entries into m_items again.
 * Formatting and parsing therefore have to stay a matching pair. The order in which an arc's
 * values are stored as points is shared in the same way by ReadFieldPoints and OnListSelected.
 */
#include "zephra/editor/patheditordialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "zephra/zephproperties/zephlisttext.h"

wxIMPLEMENT_DYNAMIC_CLASS(PathEditorDialog, wxDialog);

// Chained to ZephListEditorDialog, so events without an entry here go on to its table. The
// handlers for Update and for the list selection have no entry of their own in this one.
wxBEGIN_EVENT_TABLE(PathEditorDialog, ZephListEditorDialog)
    EVT_BUTTON(ZEPH_PATHDLG_ID_PICK1, PathEditorDialog::OnPick1Click)
    EVT_BUTTON(ZEPH_PATHDLG_ID_PICK2, PathEditorDialog::OnPick2Click)
    EVT_BUTTON(ZEPH_PATHDLG_ID_PICK3, PathEditorDialog::OnPick3Click)
    EVT_BUTTON(ZEPH_PATHDLG_ID_MOVE_TO, PathEditorDialog::OnMoveToClick)
    EVT_BUTTON(ZEPH_PATHDLG_ID_LINE_TO, PathEditorDialog::OnLineToClick)
    EVT_BUTTON(ZEPH_PATHDLG_ID_CURVE_TO, PathEditorDialog::OnCurveToClick)
    EVT_BUTTON(ZEPH_PATHDLG_ID_ARC_TO, PathEditorDialog::OnArcToClick)
    EVT_BUTTON(ZEPH_PATHDLG_ID_CLOSE_PATH, PathEditorDialog::OnClosePathClick)
wxEND_EVENT_TABLE()

namespace {

const int kFieldWidth = 60;

// The field and its label into a row: label, field, in the row's flags.
wxTextCtrl* AddField(wxWindow* parent, wxBoxSizer* row, const wxString& label, int id, int labelFlags,
                     int fieldFlags)
{
    row->Add(new wxStaticText(parent, wxID_STATIC, label), 0, labelFlags, 5);
    wxTextCtrl* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxSize(kFieldWidth, -1));
    row->Add(field, 0, fieldFlags, 5);
    return field;
}

}  // namespace

PathEditorDialog::PathEditorDialog()
{
    Init();
}

PathEditorDialog::PathEditorDialog(const ZephPathStructArray& items, wxWindow* parent, wxWindowID id,
                                   const wxString& caption, const wxPoint& pos, const wxSize& size, long style)
    : m_items(items)
{
    Init();
    // Items that come with too few points are filled up with default points in the dialog's own
    // array. This has to happen before the list is filled from it, because selecting an entry
    // later reads a fixed number of points for its kind without checking the count.
    for (uint32_t i = 0; i < m_items.GetCount(); i++) {
        ZephPathStruct* item = m_items.GetItem(i);
        while (item->m_Points.GetCount() < ZephPathPointsNeeded(item->m_Type))
            item->m_Points.AppendCopy(PGPoint());
    }
    Create(parent, id, caption, pos, size, style);
}

PathEditorDialog::~PathEditorDialog() = default;

void PathEditorDialog::Init()
{
    // Only forgets the pointers and destroys nothing, so it must run before the controls are made.
    // Called afterwards it would cut the dialog off from its live fields.
    m_x1Text = m_y1Text = m_x2Text = m_y2Text = m_x3Text = m_y3Text = nullptr;
    m_rxText = m_ryText = m_rotationText = nullptr;
    m_largeArcCheck = m_sweepCheck = nullptr;
    m_list = nullptr;
}

bool PathEditorDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                              const wxSize& size, long style)
{
    Init();
    return CreateDialog(parent, id, caption, pos, size, style);
}

void PathEditorDialog::CreateControls()
{
    wxWindow* parent = ContentParent();
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    parent->SetSizer(top);
    wxBoxSizer* edit = new wxBoxSizer(wxVERTICAL);
    top->Add(edit, 0, wxGROW, 5);

    // The three coordinate pairs, each with its Pick button.
    const int rowFlags = wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxBOTTOM;
    // Each row carries the addresses of the members that receive its fields, so the table belongs
    // to this dialog and cannot be made static. wxTRANSLATE only marks the labels for the message
    // catalogue; wxGetTranslation looks them up when the row is built.
    const struct {
        const char* xLabel;
        const char* yLabel;
        int xId, yId, pickId;
        wxTextCtrl** x;
        wxTextCtrl** y;
    } kPairs[] = {
        {wxTRANSLATE("X1:"), wxTRANSLATE("Y1:"), ZEPH_PATHDLG_ID_X1, ZEPH_PATHDLG_ID_Y1, ZEPH_PATHDLG_ID_PICK1,
         &m_x1Text, &m_y1Text},
        {wxTRANSLATE("X2:"), wxTRANSLATE("Y2:"), ZEPH_PATHDLG_ID_X2, ZEPH_PATHDLG_ID_Y2, ZEPH_PATHDLG_ID_PICK2,
         &m_x2Text, &m_y2Text},
        {wxTRANSLATE("X3:"), wxTRANSLATE("Y3:"), ZEPH_PATHDLG_ID_X3, ZEPH_PATHDLG_ID_Y3, ZEPH_PATHDLG_ID_PICK3,
         &m_x3Text, &m_y3Text},
    };
    bool first = true;
    for (const auto& pair : kPairs) {
        wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
        // The first row has its border all round, the others none above.
        edit->Add(row, 0, wxGROW | (first ? wxALL : wxLEFT | wxRIGHT | wxBOTTOM), 5);
        const int flags = first ? wxALIGN_CENTER_VERTICAL | wxALL : rowFlags;
        *pair.x = AddField(parent, row, wxGetTranslation(pair.xLabel), pair.xId, flags, flags);
        *pair.y = AddField(parent, row, wxGetTranslation(pair.yLabel), pair.yId, flags, flags);
        row->Add(new wxButton(parent, pair.pickId, _("Pick")), 0, flags, 5);
        first = false;
    }

    // The arc's own settings.
    wxStaticBoxSizer* arc = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, _("Arc To Settings")), wxVERTICAL);
    edit->Add(arc, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    // Controls inside a static box are made children of the box itself, not of the dialog's
    // content window.
    wxWindow* arcBox = arc->GetStaticBox();
    wxBoxSizer* radii = new wxBoxSizer(wxHORIZONTAL);
    arc->Add(radii, 0, wxGROW, 5);
    // Labels have no right border here, as the field's own border already gives the gap of 5. The
    // rotation label takes the field flags instead, which sets it 10 away from its field.
    const int labelFlags = wxALIGN_CENTER_VERTICAL | wxLEFT | wxTOP | wxBOTTOM;
    const int fieldFlags = wxALIGN_CENTER_VERTICAL | wxALL;
    m_rxText = AddField(arcBox, radii, _("rx:"), ZEPH_PATHDLG_ID_RX, labelFlags, fieldFlags);
    m_ryText = AddField(arcBox, radii, _("ry:"), ZEPH_PATHDLG_ID_RY, labelFlags, fieldFlags);
    m_rotationText = AddField(arcBox, radii, _("x-axis-rotation:"), ZEPH_PATHDLG_ID_ROTATION, fieldFlags, fieldFlags);
    wxBoxSizer* flagsRow = new wxBoxSizer(wxHORIZONTAL);
    arc->Add(flagsRow, 0, wxGROW, 5);
    m_largeArcCheck = new wxCheckBox(arcBox, ZEPH_PATHDLG_ID_LARGE_ARC, _("large-arc-flag"));
    m_largeArcCheck->SetValue(false);
    flagsRow->Add(m_largeArcCheck, 0, fieldFlags, 5);
    m_sweepCheck = new wxCheckBox(arcBox, ZEPH_PATHDLG_ID_SWEEP, _("sweep-flag"));
    m_sweepCheck->SetValue(false);
    flagsRow->Add(m_sweepCheck, 0, fieldFlags, 5);

    // One button per item kind.
    wxStaticBoxSizer* add = new wxStaticBoxSizer(new wxStaticBox(parent, wxID_ANY, _("Add Path Item...")), wxHORIZONTAL);
    edit->Add(add, 0, wxGROW | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    const struct {
        int id;
        const char* label;
    } kAddButtons[] = {
        {ZEPH_PATHDLG_ID_MOVE_TO, wxTRANSLATE("Move To")},   {ZEPH_PATHDLG_ID_LINE_TO, wxTRANSLATE("Line To")},
        {ZEPH_PATHDLG_ID_CURVE_TO, wxTRANSLATE("Curve To")}, {ZEPH_PATHDLG_ID_ARC_TO, wxTRANSLATE("Arc To")},
        {ZEPH_PATHDLG_ID_CLOSE_PATH, wxTRANSLATE("Close Path")},
    };
    for (const auto& b : kAddButtons)
        add->Add(new wxButton(add->GetStaticBox(), b.id, wxGetTranslation(b.label)), 0, rowFlags, 5);

    // Added last to the vertical sizer, which puts the list area below the fields and buttons.
    AddListArea(top);
}

void PathEditorDialog::FillList()
{
    for (uint32_t i = 0; i < m_items.GetCount(); i++)
        AddPathItemToList(ZephPathStruct(*m_items.GetItem(i)));
}

void PathEditorDialog::RebuildFromList()
{
    // Clearing first loses nothing, since the items are read from the entries and not from
    // m_items. Values come back only as precisely as the entry text holds them. Entries that give
    // type 0 are left out.
    m_items.RemoveAll();
    for (unsigned i = 0; i < m_list->GetCount(); i++) {
        const ZephPathStruct item = GetPathItemAt(static_cast<int>(i));
        if (item.m_Type != 0)
            m_items.AppendCopy(item);
    }
}

wxString PathEditorDialog::FormatPathItem(const ZephPathStruct& item)
{
    wxString text;
    // Adding and updating both format through here, so that every entry they write can be read
    // back by GetPathItemAt.
    ZephFormatPathItem(text, item, 3, true, nullptr);
    return text;
}

void PathEditorDialog::AddPathItemToList(const ZephPathStruct& item)
{
    AddEntry(FormatPathItem(item));
}

void PathEditorDialog::UpdateSelectedPathItem(const ZephPathStruct& item)
{
    ReplaceSelectedEntry(FormatPathItem(item));
}

ZephPathStruct PathEditorDialog::GetSelectedPathItem() const
{
    // Without a selection the index is wxNOT_FOUND, which is negative, so the range check in
    // GetPathItemAt answers with a default item.
    return GetPathItemAt(m_list->GetSelection());
}

ZephPathStruct PathEditorDialog::GetPathItemAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_list->GetCount()))
        return ZephPathStruct();
    // An entry holds one item; a number that does not read leaves (0, 0)
    // where it stood.
    ZephPathStructArray items;
    ZephReadPathText(m_list->GetString(static_cast<unsigned>(index)), items);
    // Returned by value, because the array it was parsed into ends with this call. Only the first
    // item counts if the text should hold more.
    return items.GetCount() > 0 ? *items.GetItem(0) : ZephPathStruct();
}

// Appends the points of the kind to the array, so one that already holds points has to be emptied
// first, as OnUpdateClick does. The buffer keeps the last point made, and its coordinates go into
// the next FieldNumber calls; the order of the calls therefore matters.
void PathEditorDialog::ReadFieldPoints(uint32_t kind, wxArrayPGPoint& points) const
{
    PGPoint buffer;
    auto pair = [&](const wxTextCtrl* x, const wxTextCtrl* y) {
        buffer.x = FieldNumber(x, buffer.x);
        buffer.y = FieldNumber(y, buffer.y);
        points.AppendCopy(buffer);
    };
    auto single = [&](double x) {
        buffer = PGPoint(x, 0.0);
        points.AppendCopy(buffer);
    };
    switch (kind) {
    case ZEPH_PATH_MOVE_TO:
    case ZEPH_PATH_LINE_TO:
        pair(m_x1Text, m_y1Text);
        break;
    case ZEPH_PATH_CURVE_TO:
        pair(m_x1Text, m_y1Text);
        pair(m_x2Text, m_y2Text);
        pair(m_x3Text, m_y3Text);
        break;
    // An arc takes five points: the radii, the rotation, the two flags and the end point, with y 0
    // in the three single ones. Radii 20 and 10, rotation 0, only the sweep flag ticked and X1/Y1
    // at 50, 30 give (20, 10), (0, 0), (0, 0), (1, 0), (50, 30).
    case ZEPH_PATH_ARC_TO:
        pair(m_rxText, m_ryText);
        single(FieldNumber(m_rotationText, buffer.x));
        single(m_largeArcCheck->GetValue() ? 1.0 : 0.0);
        single(m_sweepCheck->GetValue() ? 1.0 : 0.0);
        pair(m_x1Text, m_y1Text);
        break;
    default:
        break;
    }
}

// Only the list gets the new item; m_items stays as it was until RebuildFromList runs.
void PathEditorDialog::AddItemOfKind(uint32_t kind)
{
    ZephPathStruct item(kind);
    ReadFieldPoints(kind, item.m_Points);
    AddPathItemToList(item);
    m_modified = true;
}

void PathEditorDialog::OnMoveToClick(wxCommandEvent&)
{
    AddItemOfKind(ZEPH_PATH_MOVE_TO);
}

void PathEditorDialog::OnLineToClick(wxCommandEvent&)
{
    AddItemOfKind(ZEPH_PATH_LINE_TO);
}

void PathEditorDialog::OnCurveToClick(wxCommandEvent&)
{
    AddItemOfKind(ZEPH_PATH_CURVE_TO);
}

void PathEditorDialog::OnArcToClick(wxCommandEvent&)
{
    AddItemOfKind(ZEPH_PATH_ARC_TO);
}

void PathEditorDialog::OnClosePathClick(wxCommandEvent&)
{
    // ReadFieldPoints has no case for this kind, so the item takes nothing from the fields.
    AddItemOfKind(ZEPH_PATH_CLOSE_PATH);
}

void PathEditorDialog::OnListSelected(wxCommandEvent&)
{
    // The event can also arrive when nothing is selected; the fields then keep what they show.
    if (m_list->GetSelection() == wxNOT_FOUND)
        return;
    const ZephPathStruct item = GetSelectedPathItem();
    const wxArrayPGPoint& p = item.m_Points;
    wxTextCtrl* const pairs[][2] = {{m_x1Text, m_y1Text}, {m_x2Text, m_y2Text}, {m_x3Text, m_y3Text}};
    // The pairs the kind uses show its points, the others 0.
    auto showPairs = [&](uint32_t used) {
        // The item must hold at least as many points as are asked for. With one used, X1 and Y1
        // show the first point and the other four fields go to 0.
        for (uint32_t i = 0; i < 3; i++) {
            const PGPoint point = i < used ? *p.GetItem(i) : PGPoint();
            ShowNumber(pairs[i][0], point.x);
            ShowNumber(pairs[i][1], point.y);
        }
    };
    switch (item.m_Type) {
    case ZEPH_PATH_MOVE_TO:
    case ZEPH_PATH_LINE_TO:
        showPairs(1);
        break;
    case ZEPH_PATH_CURVE_TO:
        showPairs(3);
        break;
    case ZEPH_PATH_CLOSE_PATH:
        showPairs(0);
        break;
    case ZEPH_PATH_ARC_TO:
        // Reads the points in the order ReadFieldPoints stores them, so a change to one needs the
        // same change in the other. The flags are stored as numbers and count as set from 1.0
        // upwards. The second and third pairs are not touched, as an arc has no use for them; in
        // turn, the other kinds leave the arc settings alone.
        ShowNumber(m_rxText, p.GetItem(0)->x);
        ShowNumber(m_ryText, p.GetItem(0)->y);
        ShowNumber(m_rotationText, p.GetItem(1)->x);
        m_largeArcCheck->SetValue(p.GetItem(2)->x >= 1.0);
        m_sweepCheck->SetValue(p.GetItem(3)->x >= 1.0);
        ShowNumber(m_x1Text, p.GetItem(4)->x);
        ShowNumber(m_y1Text, p.GetItem(4)->y);
        break;
    default:
        break;
    }
}

void PathEditorDialog::OnUpdateClick(wxCommandEvent&)
{
    // The kind comes from the selected entry and cannot be changed here; only its points are read
    // anew from the fields. A close-path entry has none to replace, and without a selection the
    // default item matches no case, so nothing happens.
    ZephPathStruct item = GetSelectedPathItem();
    switch (item.m_Type) {
    case ZEPH_PATH_MOVE_TO:
    case ZEPH_PATH_LINE_TO:
    case ZEPH_PATH_CURVE_TO:
    case ZEPH_PATH_ARC_TO:
        item.m_Points.RemoveAll();
        ReadFieldPoints(item.m_Type, item.m_Points);
        UpdateSelectedPathItem(item);
        break;
    default:
        break;
    }
}

void PathEditorDialog::PickInto(wxTextCtrl* xField, wxTextCtrl* yField)
{
    PGPoint point;
    // A pick that yields no point leaves both fields as they were. A successful one changes the
    // fields only; the entry follows when the user updates it or adds a new item.
    if (!PickPointOutOfSight(point))
        return;
    ShowNumber(xField, point.x);
    ShowNumber(yField, point.y);
}

void PathEditorDialog::OnPick1Click(wxCommandEvent&)
{
    // The first pair is also where an arc has its end point, so this button serves arcs as well as
    // moves, lines and curves.
    PickInto(m_x1Text, m_y1Text);
}

void PathEditorDialog::OnPick2Click(wxCommandEvent&)
{
    PickInto(m_x2Text, m_y2Text);
}

void PathEditorDialog::OnPick3Click(wxCommandEvent&)
{
    PickInto(m_x3Text, m_y3Text);
}
