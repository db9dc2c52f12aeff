/*
 * Lists the vehicles of the database and lets the user select, add or delete one. RefreshList
 * rebuilds the rows and stores each vehicle's key as item data, from which GetSelectedRowKey finds
 * the vehicle again. Two marks must be kept apart: the highlight is the row picked in the list,
 * the tick is the vehicle the core holds as selected. Adding and deleting call the database
 * directly, while a change of the selected vehicle is posted to the worker and shows up later.
 */
#include "wxwidgets/vehiclemanagerpanel.h"

#include <cwctype>

#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/applog.h"
#include "core/runlooptasks.h"
#include "fleetdb/fleetdb.h"
#include "foundation/pvariant.h"
#include "foundation/wx/pstringwx.h"
#include "wxwidgets/embeddedimages.h"
#include "wxwidgets/titlestrip.h"
#include "wxwidgets/viewcontrols.h"

namespace {

// Stands for no vehicle: returned when no row is highlighted or there is no core, and posted to
// clear the selection.
const uint32_t kNoKey = 0xFFFFFFFFu;

// Null when there is no core, so callers test it before use. The database belongs to the core.
FleetDb* Database()
{
    AppCore* core = GetAppCore();
    return core ? &core->GetVehicleDatabase() : nullptr;
}

uint32_t SelectedVehicleKey()
{
    AppCore* core = GetAppCore();
    return core ? static_cast<uint32_t>(core->GetSelectedVehicleKey()) : kNoKey;
}

// Only queues the request, so SelectedVehicleKey may still give the old vehicle right after this
// returns.
void PostSelectVehicle(uint32_t key)
{
    PVariantList args;
    args.Add(new PVariant(static_cast<unsigned>(key)));
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskSelectVehicle, args);
}

}  // namespace

// The separating spaces are fixed: with an empty make, the year 2010 and the model X stand two
// spaces apart.
wxString FormatVehicleLabel(FleetDb& db, uint32_t key)
{
    PString year, make, model, type;
    db.GetVehicleYear(key, year);
    db.GetVehicleMake(key, make);
    db.GetVehicleModel(key, model);
    db.GetVehicleType(key, type);
    return wxString::Format(wxS("%s %s %s %s"), PStringToWx(year), PStringToWx(make), PStringToWx(model),
                            PStringToWx(type));
}

// Skips leading white space, takes one optional sign and reads digits up to the first other
// character: "3500 lbs" gives 3500, but "3,500" gives 3.
uint32_t ParseLeadingUint32(const wxString& text)
{
    const std::wstring wide = text.ToStdWstring();
    size_t i = 0;
    while (i < wide.size() && std::iswspace(static_cast<wint_t>(wide[i])))
        ++i;
    bool negative = false;
    if (i < wide.size() && (wide[i] == L'+' || wide[i] == L'-'))
        negative = wide[i++] == L'-';
    // 64 bits leave room for one more digit beyond the 32-bit limit, so the range check below sees
    // the true value before it could wrap.
    uint64_t value = 0;
    bool any = false, overflow = false;
    for (; i < wide.size() && wide[i] >= L'0' && wide[i] <= L'9'; ++i) {
        any = true;
        value = value * 10 + static_cast<uint64_t>(wide[i] - L'0');
        // With "4294967296" the last digit makes 429496729 * 10 + 6, one above the limit. Holding
        // the value at the limit keeps further digits from overflowing the 64 bits, and the flag
        // remembers that it happened.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    // An empty text, a lone sign or a text that starts with a letter gives 0.
    if (!any)
        return 0;
    // Tested before the sign, so a number that is too large gives the maximum with a minus as
    // well.
    if (overflow)
        return 0xFFFFFFFFu;
    // A minus wraps around modulo 2^32: "-1" gives 4294967295.
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
}

wxIMPLEMENT_DYNAMIC_CLASS(VehicleManagerPanel, wxPanel);

wxBEGIN_EVENT_TABLE(VehicleManagerPanel, wxPanel)
    EVT_SIZE(VehicleManagerPanel::OnSize)
    EVT_LIST_ITEM_ACTIVATED(VehicleManagerPanel::ID_LIST, VehicleManagerPanel::OnListItemActivated)
    EVT_BUTTON(VehicleManagerPanel::ID_SELECT_VEHICLE, VehicleManagerPanel::OnSelectVehicleClick)
    EVT_UPDATE_UI(VehicleManagerPanel::ID_SELECT_VEHICLE, VehicleManagerPanel::OnSelectVehicleUpdate)
    EVT_BUTTON(VehicleManagerPanel::ID_NEW_VEHICLE, VehicleManagerPanel::OnNewVehicleClick)
    EVT_UPDATE_UI(VehicleManagerPanel::ID_NEW_VEHICLE, VehicleManagerPanel::OnNewVehicleUpdate)
    EVT_BUTTON(VehicleManagerPanel::ID_DELETE_VEHICLE, VehicleManagerPanel::OnDeleteVehicleClick)
    EVT_UPDATE_UI(VehicleManagerPanel::ID_DELETE_VEHICLE, VehicleManagerPanel::OnDeleteVehicleUpdate)
wxEND_EVENT_TABLE()

VehicleManagerPanel::VehicleManagerPanel()
{
    Init();
}

VehicleManagerPanel::VehicleManagerPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         long style)
{
    Init();
    Create(parent, id, pos, size, style);
}

VehicleManagerPanel::~VehicleManagerPanel() = default;

// Null pointers let RefreshList and ResizeColumn return early if they are called before
// CreateControls has run, for instance from a size event.
void VehicleManagerPanel::Init()
{
    m_titleStrip = nullptr;
    m_listCtrl = nullptr;
    m_databaseNote = nullptr;
}

bool VehicleManagerPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                 long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    m_titleStrip->GetTitleText()->SetLabel(_("Vehicle Manager"));

    // The order of adding fixes the indices RefreshList uses: 0 is the blank image, 1 the tick.
    m_imageList.Create(32, 30, true, 1);
    // Rows without the tick keep the same indent: a fully transparent image.
    wxImage blank(32, 30);
    blank.SetRGB(wxRect(0, 0, 32, 30), 0, 0, 0);
    // The mask must be set before InitAlpha, which turns the masked pixels, here all of them, into
    // fully transparent ones.
    blank.SetMaskColour(0, 0, 0);
    blank.InitAlpha();
    m_imageList.Add(wxBitmap(blank));
    m_imageList.Add(LoadEmbeddedBitmap(wxS("images/greencheck_32x30.png")));
    // SetImageList does not take ownership, so the images stay a member of the panel.
    m_listCtrl->SetImageList(&m_imageList, wxIMAGE_LIST_SMALL);
    m_listCtrl->InsertColumn(0, _("Vehicle List"), wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE);
    ResizeColumn();
    Layout();
    return true;
}

void VehicleManagerPanel::CreateControls()
{
    SetBackgroundColour(wxColour(64, 64, 64));
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    m_titleStrip = new TitleStrip(this, ID_TITLE_STRIP, wxDefaultPosition, wxSize(100, 100),
                                  wxCLIP_CHILDREN | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE);
    top->Add(m_titleStrip, 0, wxEXPAND, 5);

    m_listCtrl = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxSize(100, 100), wxLC_REPORT | wxLC_SINGLE_SEL,
                                wxDefaultValidator, wxS("listCtrl"));
    m_listCtrl->SetFont(MakeViewFont(16));
    top->Add(m_listCtrl, 1, wxEXPAND, 5);
    m_databaseNote = AddVehicleDatabaseNote(this, top);

    AddViewButtonRow(this, top,
                     {{ID_SELECT_VEHICLE, _("&Select Vehicle")},
                      {ID_NEW_VEHICLE, _("&New Vehicle")},
                      {ID_DELETE_VEHICLE, _("&Delete Vehicle")}});
}

void VehicleManagerPanel::RefreshList()
{
    if (!m_listCtrl)
        return;
    ShowVehicleDatabaseNote(m_databaseNote, m_listCtrl);
    // Read before the rows are deleted, since the highlight goes with them. It is kept as a key
    // because the vehicle may come back in another row.
    const uint32_t highlighted = GetSelectedRowKey();
    m_listCtrl->Freeze();
    ResizeColumn();
    m_listCtrl->DeleteAllItems();

    PArrayUint32 keys;
    FleetDb* db = Database();
    if (db)
        db->GetVehicleKeys(keys);
    // The row to scroll to. The ticked row sets it only while it is unset, the highlighted row
    // always, so the highlight wins in either order: tick in row 2 and highlight in row 7 scrolls
    // to 7, and so does the reverse case with the highlight's row.
    long visible = -1;
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        const uint32_t key = keys[i];
        // Without a database the key array stays empty, so db is not null whenever this is
        // reached. New rows start with the blank image.
        const long row = m_listCtrl->InsertItem(m_listCtrl->GetItemCount(), FormatVehicleLabel(*db, key), 0);
        m_listCtrl->SetItemData(row, static_cast<long>(key));
        // Read for each row: the worker may change the selection meanwhile.
        if (key == SelectedVehicleKey()) {
            m_listCtrl->SetItemImage(row, 1);
            if (visible < 0)
                visible = row;
        }
        if (highlighted != kNoKey && key == highlighted) {
            m_listCtrl->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            visible = row;
        }
    }
    if (visible >= 0)
        m_listCtrl->EnsureVisible(visible);
    m_listCtrl->Thaw();
    m_listCtrl->Refresh();
}

void VehicleManagerPanel::ResizeColumn()
{
    // The column test matters because size events can come before Create has inserted the column.
    // A client width of 400 gives a column of 375.
    if (m_listCtrl && m_listCtrl->GetColumnCount() > 0)
        m_listCtrl->SetColumnWidth(0, m_listCtrl->GetClientSize().GetWidth() - 25);
}

uint32_t VehicleManagerPanel::GetSelectedRowKey()
{
    if (!m_listCtrl)
        return kNoKey;
    const long row = m_listCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // GetNextItem gives -1 when no row is highlighted.
    if (row < 0)
        return kNoKey;
    return static_cast<uint32_t>(m_listCtrl->GetItemData(row));
}

void VehicleManagerPanel::OnSize(wxSizeEvent& event)
{
    // The list gets its new size from the panel's layout, which the default
    // handling would only do after this handler: sized first, the column
    // would follow the list's previous width.
    Layout();
    ResizeColumn();
    event.Skip();
}

void VehicleManagerPanel::OnListItemActivated(wxListEvent&)
{
    // Activating a row takes the same path as the button; the handler ignores its event, so an
    // empty one will do.
    wxCommandEvent select;
    OnSelectVehicleClick(select);
}

void VehicleManagerPanel::OnSelectVehicleClick(wxCommandEvent&)
{
    // The tick moves when the worker reports the selection done
    // (VehicleSelected); until then it stays where it is.
    PostSelectVehicle(GetSelectedRowKey());
    RefreshList();
}

void VehicleManagerPanel::OnNewVehicleUpdate(wxUpdateUIEvent& event)
{
    // Without a core the button stays enabled, and a click then ends in the failure message.
    AppCore* core = GetAppCore();
    event.Enable(!core || core->IsVehicleDatabaseOpen());
}

void VehicleManagerPanel::OnSelectVehicleUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_listCtrl && m_listCtrl->GetSelectedItemCount() != 0);
}

void VehicleManagerPanel::OnNewVehicleClick(wxCommandEvent&)
{
    // The order matters: answers 0 to 3 go to AddVehicle as year, make, model and type, and answer
    // 4 is the weight.
    const struct {
        wxString caption;
        wxString message;
    } kQuestions[] = {
        {_("Enter Year"), _("Enter the vehicle year:")},
        {_("Enter Make"), _("Enter the vehicle make:")},
        {_("Enter Model"), _("Enter the vehicle model:")},
        {_("Enter Type"), _("Enter the vehicle type:")},
        {_("Enter Weight"), _("Enter the vehicle weight (in pounds):")},
    };
    wxString answers[5];
    bool complete = true;
    for (int i = 0; i < 5; ++i) {
        answers[i] = wxGetTextFromUser(kQuestions[i].message, kQuestions[i].caption, wxEmptyString, this, -1, -1,
                                       true);
        // Cancelling and confirming an empty field both give an empty text, so either one ends the
        // questions and leads to the failure message.
        if (answers[i].empty()) {
            complete = false;
            break;
        }
    }
    FleetDb* db = Database();
    if (complete && db) {
        LogDebug(PString::FromFormat(u"Adding new vehicle: %s %s %s %s (Weight: %s lbs)",
                                     PString(answers[0]).GetText(), PString(answers[1]).GetText(),
                                     PString(answers[2]).GetText(), PString(answers[3]).GetText(),
                                     PString(answers[4]).GetText()));
        // AddVehicle fills in the new vehicle's key, which the weight is then stored under.
        uint32_t key = kNoKey;
        if (db->AddVehicle(key, u"", 1, PString(answers[0]), PString(answers[1]), PString(answers[2]),
                           PString(answers[3])) == FLEETDB_OK) {
            // A weight the database refuses leaves the vehicle without one;
            // the vehicle itself is stored.
            db->SetCurbWeight(key, ParseLeadingUint32(answers[4]));
            RefreshList();
            return;
        }
    }
    // Reached after a missing answer, without a database, or when AddVehicle fails.
    wxMessageBox(_("Failed to add new vehicle!"), _("Error"), wxOK | wxICON_ERROR | wxCENTRE, this);
}

void VehicleManagerPanel::OnDeleteVehicleClick(wxCommandEvent&)
{
    // Taken before the questions, whose modal loops let other events run: the answers then apply
    // to the row highlighted at the click, even if the list is rebuilt meanwhile.
    const uint32_t key = GetSelectedRowKey();
    if (wxMessageBox(_("Are you sure you want to permanently delete this vehicle?\n\nDoing this will delete all "
                       "vehicle specific information."),
                     _("Confirm Delete"), wxYES_NO | wxICON_WARNING | wxCENTRE, this) != wxYES)
        return;
    // This answer decides only about the associated data; the vehicle is deleted with No as well.
    const bool deleteLogFiles =
        wxMessageBox(_("Would you also like to delete all data associated with this vehicle such as stored log "
                       "files, vehicle reports, etc.?"),
                     _("Confirm Delete"), wxYES_NO | wxICON_WARNING | wxCENTRE, this) == wxYES;
    FleetDb* db = Database();
    // A missing database becomes an error result, so it ends in the same message as a failed
    // delete.
    const FleetDbResult result = db ? db->DeleteVehicle(key, deleteLogFiles) : FLEETDB_ERROR_NOT_OPEN;
    // After a successful delete the selection is cleared only if it was on this vehicle; deleting
    // another one leaves it alone.
    if (result != FLEETDB_OK)
        wxMessageBox(_("Failed to delete vehicle!"), _("Error"), wxOK | wxICON_ERROR | wxCENTRE, this);
    else if (key == SelectedVehicleKey())
        PostSelectVehicle(kNoKey);
    RefreshList();
}

void VehicleManagerPanel::OnDeleteVehicleUpdate(wxUpdateUIEvent& event)
{
    // Keeps the delete handler from being started by the button while no row is highlighted.
    event.Enable(m_listCtrl && m_listCtrl->GetSelectedItemCount() != 0);
}
