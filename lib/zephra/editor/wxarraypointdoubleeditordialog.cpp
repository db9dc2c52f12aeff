/*
 * Edits a list of points as lines of text. The list box entries are the working data: FillList
 * writes m_points into them, and RebuildFromList reads them back over m_points. PointText and
 * GetPointAt are the two directions of that conversion and must agree on the entry format. Since
 * points pass through text, even untouched ones come back without digits beyond the third decimal.
 */
#include "zephra/editor/wxarraypointdoubleeditordialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "zephra/zephproperties/propertynumber.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxArrayPointDoubleEditorDialog, wxDialog);

// Only the controls added here are listed; other events fall through to the base class's table,
// and the list and Update handlers are overrides of its virtuals.
wxBEGIN_EVENT_TABLE(wxArrayPointDoubleEditorDialog, ZephListEditorDialog)
    EVT_BUTTON(ZEPH_POINTDLG_ID_ADD, wxArrayPointDoubleEditorDialog::OnAddPoint)
    EVT_UPDATE_UI(ZEPH_POINTDLG_ID_ADD, wxArrayPointDoubleEditorDialog::OnAddPointUpdate)
    EVT_BUTTON(ZEPH_POINTDLG_ID_PICK, wxArrayPointDoubleEditorDialog::OnPickClick)
wxEND_EVENT_TABLE()

namespace {

// "x, y", each with three decimals at most.
wxString PointText(double x, double y)
{
    wxString xText, yText;
    FormatPropertyNumber(xText, x, 3, true);
    FormatPropertyNumber(yText, y, 3, true);
    // GetPointAt splits on this comma and blank. A number written with a decimal comma would be
    // cut: "1,5, 2" would read as x = 1.
    return xText + wxS(", ") + yText;
}

// The leading number of a text, 0 without one.
double LeadingNumber(const wxString& text)
{
    double number = 0.0;
    // The result is ignored because trailing text makes it false although the number before it is
    // stored: "12ab" gives 12.
    text.ToCDouble(&number);
    return number;
}

}  // namespace

wxArrayPointDoubleEditorDialog::wxArrayPointDoubleEditorDialog()
{
    Init();
}

wxArrayPointDoubleEditorDialog::wxArrayPointDoubleEditorDialog(const wxArrayPGPoint& points, wxWindow* parent,
                                                               wxWindowID id, const wxString& caption,
                                                               const wxPoint& pos, const wxSize& size, long style)
    : m_points(points)
{
    // m_points is already copied here, and Init leaves it alone, so the points survive the second
    // Init in Create.
    Init();
    Create(parent, id, caption, pos, size, style);
}

wxArrayPointDoubleEditorDialog::~wxArrayPointDoubleEditorDialog() = default;

void wxArrayPointDoubleEditorDialog::Init()
{
    m_xText = nullptr;
    m_yText = nullptr;
    m_list = nullptr;
}

bool wxArrayPointDoubleEditorDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                            const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    return CreateDialog(parent, id, caption, pos, size, style);
}

void wxArrayPointDoubleEditorDialog::CreateControls()
{
    wxWindow* parent = ContentParent();
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    parent->SetSizer(top);

    wxBoxSizer* entry = new wxBoxSizer(wxHORIZONTAL);
    top->Add(entry, 0, wxGROW | wxALL, 5);
    const int flags = wxALIGN_CENTER_VERTICAL | wxALL;
    entry->Add(new wxStaticText(parent, wxID_STATIC, _("X:")), 0, flags, 5);
    m_xText = new wxTextCtrl(parent, ZEPH_POINTDLG_ID_X, wxEmptyString, wxDefaultPosition, wxSize(60, -1));
    entry->Add(m_xText, 0, flags, 5);
    entry->Add(new wxStaticText(parent, wxID_STATIC, _("Y:")), 0, flags, 5);
    m_yText = new wxTextCtrl(parent, ZEPH_POINTDLG_ID_Y, wxEmptyString, wxDefaultPosition, wxSize(60, -1));
    entry->Add(m_yText, 0, flags, 5);
    entry->Add(new wxButton(parent, ZEPH_POINTDLG_ID_ADD, _("Add")), 0, flags, 5);
    entry->Add(new wxButton(parent, ZEPH_POINTDLG_ID_PICK, _("Pick")), 0, flags, 5);

    AddListArea(top);
}

void wxArrayPointDoubleEditorDialog::FillList()
{
    for (uint32_t i = 0; i < m_points.GetCount(); i++)
        AddPointToList(m_points.GetItem(i)->x, m_points.GetItem(i)->y);
}

void wxArrayPointDoubleEditorDialog::RebuildFromList()
{
    // Emptying first is harmless, as GetPointAt reads the list box and not m_points.
    m_points.RemoveAll();
    for (unsigned i = 0; i < m_list->GetCount(); i++)
        m_points.AppendCopy(GetPointAt(static_cast<int>(i)));
}

void wxArrayPointDoubleEditorDialog::AddPointToList(double x, double y)
{
    AddEntry(PointText(x, y));
}

void wxArrayPointDoubleEditorDialog::UpdateSelectedPoint(double x, double y)
{
    ReplaceSelectedEntry(PointText(x, y));
}

PGPoint wxArrayPointDoubleEditorDialog::GetSelectedPoint() const
{
    return GetPointAt(m_list->GetSelection());
}

PGPoint wxArrayPointDoubleEditorDialog::GetPointAt(int index) const
{
    // No selection is wxNOT_FOUND, which is -1, so GetSelectedPoint ends here too.
    if (index < 0 || index >= static_cast<int>(m_list->GetCount()))
        return PGPoint();
    const wxString text = m_list->GetString(static_cast<unsigned>(index));
    // "12.5, -3" splits into "12.5" and "-3"; an entry of just "12.5" has no blank, so y is 0.
    return PGPoint(LeadingNumber(text.BeforeFirst(wxS(','))), LeadingNumber(text.AfterFirst(wxS(' '))));
}

void wxArrayPointDoubleEditorDialog::OnAddPoint(wxCommandEvent&)
{
    AddPointToList(FieldNumber(m_xText, 0.0), FieldNumber(m_yText, 0.0));
    // Set here and not in AddPointToList, which FillList also uses: loading the given points must
    // not count as a change.
    m_modified = true;
}

void wxArrayPointDoubleEditorDialog::OnAddPointUpdate(wxUpdateUIEvent& event)
{
    event.Skip();
}

void wxArrayPointDoubleEditorDialog::OnPickClick(wxCommandEvent&)
{
    PGPoint point;
    // Without a picked point the fields keep what was typed.
    if (!PickPointOutOfSight(point))
        return;
    ShowNumber(m_xText, point.x);
    ShowNumber(m_yText, point.y);
}

void wxArrayPointDoubleEditorDialog::OnListSelected(wxCommandEvent&)
{
    // Otherwise the (0, 0) returned for no selection would overwrite the fields.
    if (m_list->GetSelection() == wxNOT_FOUND)
        return;
    const PGPoint point = GetSelectedPoint();
    ShowNumber(m_xText, point.x);
    ShowNumber(m_yText, point.y);
}

void wxArrayPointDoubleEditorDialog::OnUpdateClick(wxCommandEvent&)
{
    UpdateSelectedPoint(FieldNumber(m_xText, 0.0), FieldNumber(m_yText, 0.0));
}
