/*
 * Builds the application's settings pages and connects their controls to the stored settings, the
 * core and the worker's run loop. Create lays out the pages and then calls Reload, which copies
 * the current values into the controls; from then on each handler writes its change through as
 * soon as the user makes it, with no apply step. The PID scripts go through a working copy,
 * m_pidScripts, which the import and delete steps edit and SaveScriptList writes back. Handlers
 * expect the application controller to exist, since they use it and its settings without a check.
 */
#include "wxwidgets/settingspanel/settingspanel.h"

#include <cstdint>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/listbox.h>
#include <wx/propgrid/propgrid.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/treebook.h>
#include <wx/treectrl.h>

#include "comm/pdataport.h"
#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appsettings.h"
#include "core/runlooptasks.h"
#include "fleetdb/fleetdb.h"
#include "core/appidentity.h"
#include "core/apptranslate.h"
#include "core/skinset.h"
#include "foundation/parchivezip.h"
#include "foundation/pfile.h"
#include "wxwidgets/selectpiddialog.h"
#include "foundation/ppath.h"
#include "foundation/platform/pfilereplacement.h"
#include "foundation/prunloop.h"
#include "foundation/ptinyxmlhelpers.h"
#include "foundation/wx/pstringwx.h"
#include "obdii/obdiicalcpidfile.h"
#include "obdii/obdiij2534registry.h"
#include "obdii/obdiipidscript.h"
#include "pgraphics/pgimage.h"
#include "pwidgets/pwvehiclesettingspanel.h"
#include "wxwidgets/settingspanel/pwunitformatsettingspanel.h"
#include "wxwidgets/titlestrip.h"

namespace {

// The panel is one of the main frame's views, so full screen and the cursor
// apply to the frame it lives in.
wxTopLevelWindow* MainFrameOf(wxWindow* panel)
{
    // Gives null when the top window is missing or is of another kind, so callers check the result
    // before using the frame.
    return dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(panel));
}

// Takes everything but the size from the toolkit's normal font, so the pages keep the platform's
// look at 14 points.
wxFont LargeFont()
{
    const wxFont normal = *wxNORMAL_FONT;
    return wxFont(14, normal.GetFamily(), normal.GetStyle(), normal.GetWeight(), normal.GetUnderlined(),
                  normal.GetFaceName());
}

// A page keeps the toolkit's own colours rather than the views' dark frame
// it would inherit, so that its labels stay readable.
wxPanel* NewPage(wxWindow* book, wxWindowID id)
{
    wxPanel* page =
        new wxPanel(book, id, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN | wxTAB_TRAVERSAL, wxS("panel"));
    page->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    page->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    return page;
}

wxCheckBox* NewCheck(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font)
{
    wxCheckBox* check = new wxCheckBox(parent, id, label);
    check->SetValue(false);
    // The toolkit measures a box in its new font only once it is on screen;
    // a layout made before that would squeeze it below what the toolkit
    // needs. Its least size is the new text plus the box's own chrome.
    const wxString text = wxControl::RemoveMnemonics(label);
    // Measured before SetFont, as the difference between box and text in the old font is the size
    // of the box's own parts. If the box is 120x17 with text of 100x15 and the new text is 140x20,
    // the least size is 160x22.
    const wxSize plain = check->GetBestSize();
    const wxSize plainText = check->GetTextExtent(text);
    check->SetFont(font);
    const wxSize fontText = check->GetTextExtent(text);
    check->SetMinSize(wxSize(fontText.x + plain.x - plainText.x, fontText.y + plain.y - plainText.y));
    return check;
}

wxButton* NewButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font)
{
    wxButton* button = new wxButton(parent, id, label);
    button->SetFont(font);
    return button;
}

// The item of that text (compared without case, as the toolkit's string
// selection does), or the first item, "None", when none has it.
void SelectOrFirst(wxChoice* choice, const PString& text)
{
    if (!choice->SetStringSelection(PStringToWx(text)))
        choice->SetSelection(0);
}

// One entry of the reconnect list. The label is the untranslated key, translated where it is
// shown; ms is the value kept in the settings, where 0 and 1 stand for "never" and "at startup"
// rather than for a delay.
struct ReconnectItem {
    const char* label;
    uint32_t ms;
};

// The order here is the order in the list. Reload names "Every 30 Seconds" again as its fallback,
// so that label has to stay the same in both places.
const ReconnectItem kReconnectItems[] = {
    {"Never", 0},
    {"At Startup", 1},
    {"Every 30 Seconds", 30000},
    {"Every 1 Minute", 60000},
    {"Every 2 Minutes", 120000},
    {"Every 3 Minutes", 180000},
    {"Every 4 Minutes", 240000},
    {"Every 5 Minutes", 300000},
    {"Every 10 Minutes", 600000},
};

// These texts are both shown and stored, so they are not translated; a translated one would end up
// in the settings.
const char* const kInterfaceTypes[] = {"ELM", "J2534", "Innovate"};

// A function-local static is made at its first use, so a runner can be set before a panel exists.
// It is shared by all panels.
SettingsPanel::FileDialogRunner& FileDialogRunnerSlot()
{
    static SettingsPanel::FileDialogRunner runner;
    return runner;
}

SettingsPanel::SelectPidDialogRunner& SelectPidDialogRunnerSlot()
{
    static SettingsPanel::SelectPidDialogRunner runner;
    return runner;
}

// Null when there is no controller. The callers here dereference the result at once, so they may
// run only while the controller exists.
AppSettings* Settings()
{
    AppController* controller = GetAppController();
    return controller ? &controller->GetSettings() : nullptr;
}

void ShowError(wxWindow* parent, const wxString& message)
{
    wxMessageBox(message, _("Error"), wxOK | wxCENTRE | wxICON_ERROR, parent);
}

// "All Image Files|*.bmp;*.png;|BMP files (*.BMP)|*.bmp|...|All Files (*.*)|*.*"
// from the image handlers the toolkit has registered, in their order.
wxString PictureFilter()
{
    wxString all;
    wxString each;
    // Takes the handlers registered so far, so they must be set up before the dialog is opened.
    // Only a handler's main extension is used; files with one of its alternative extensions appear
    // under "All Files".
    for (wxList::compatibility_iterator node = wxImage::GetHandlers().GetFirst(); node; node = node->GetNext()) {
        const wxImageHandler* handler = static_cast<const wxImageHandler*>(node->GetData());
        const wxString extension = handler->GetExtension();
        const wxString upper = extension.Upper();
        each << upper << wxS(" files (*.") << upper << wxS(")|*.") << extension << wxS("|");
        all << wxS("*.") << extension << wxS(";");
    }
    return _("All Image Files|") + all + wxS("|") + each + wxS("All Files (*.*)|*.*");
}

// The worker's copy of the vehicle's PID state is saved before the set is
// reloaded, so values kept across the reload are not lost.
void PostScriptReload()
{
    PVariantList none;
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskSavePidStateDataForCurrentVehicle, none);
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskLoadPidSet, none);
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SettingsPanel, wxPanel);

// clang-format off
wxBEGIN_EVENT_TABLE(SettingsPanel, wxPanel)
    EVT_CHOICE(ID_AUTO_RECONNECT, SettingsPanel::OnAutoReconnectSelected)
    EVT_CHECKBOX(ID_DEMO_MODE, SettingsPanel::OnDemoModeClick)
    EVT_CHECKBOX(ID_FULL_SCREEN, SettingsPanel::OnFullScreenClick)
    EVT_CHECKBOX(ID_HIDE_CURSOR, SettingsPanel::OnHideMouseCursorClick)
    EVT_CHECKBOX(ID_STARTUP_VIDEO, SettingsPanel::OnShowStartupVideoClick)
    EVT_CHECKBOX(ID_STATUS_BAR, SettingsPanel::OnShowStatusBarClick)
    EVT_BUTTON(ID_RESET_BACKGROUND, SettingsPanel::OnResetBackgroundClick)
    EVT_BUTTON(ID_SELECT_BACKGROUND, SettingsPanel::OnSelectBackgroundClick)
    EVT_CHECKBOX(ID_LOOP_PLAYBACK, SettingsPanel::OnLoopPlaybackClick)
    EVT_CHECKBOX(ID_PERSISTENT_PIDS, SettingsPanel::OnEnablePersistentPidsClick)
    EVT_UPDATE_UI(ID_PERSISTENT_PID_LIST, SettingsPanel::OnPersistentPidListUpdate)
    EVT_BUTTON(ID_ADD_PERSISTENT_PID, SettingsPanel::OnAddPersistentPidClick)
    EVT_UPDATE_UI(ID_ADD_PERSISTENT_PID, SettingsPanel::OnAddPersistentPidUpdate)
    EVT_BUTTON(ID_DELETE_PERSISTENT_PID, SettingsPanel::OnDeletePersistentPidClick)
    EVT_UPDATE_UI(ID_DELETE_PERSISTENT_PID, SettingsPanel::OnDeletePersistentPidUpdate)
    EVT_BUTTON(ID_VALIDATE_PIDS, SettingsPanel::OnValidatePidsClick)
    EVT_BUTTON(ID_RESET_SKIN_SET, SettingsPanel::OnResetSkinSetClick)
    EVT_BUTTON(ID_LOAD_SKIN_SET, SettingsPanel::OnLoadSkinSetClick)
    EVT_CHOICE(ID_AUX_DEVICE_1, SettingsPanel::OnAuxInput1DeviceSelected)
    EVT_CHOICE(ID_AUX_PORT_1, SettingsPanel::OnAuxInput1PortSelected)
    EVT_CHOICE(ID_AUX_DEVICE_2, SettingsPanel::OnAuxInput2DeviceSelected)
    EVT_CHOICE(ID_AUX_PORT_2, SettingsPanel::OnAuxInput2PortSelected)
    EVT_BUTTON(ID_ADD_SCRIPTS, SettingsPanel::OnAddScriptsClick)
    EVT_BUTTON(ID_DELETE_SCRIPTS, SettingsPanel::OnDeleteScriptsClick)
    EVT_UPDATE_UI(ID_DELETE_SCRIPTS, SettingsPanel::OnDeleteScriptsUpdate)
    EVT_PG_CHANGED(ID_OBDII_GRID, SettingsPanel::OnObdiiPropertyChanged)
    EVT_BUTTON(ID_OBDII_GRID, SettingsPanel::OnJ2534DriverButtonClick)
wxEND_EVENT_TABLE()
// clang-format on

SettingsPanel::SettingsPanel()
{
    Init();
}

SettingsPanel::SettingsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, pos, size, style);
}

// The script array holds plain pointers and does not free what they point to, so the items are
// deleted here. The controls need nothing, as the toolkit destroys child windows with their
// parent.
SettingsPanel::~SettingsPanel()
{
    ClearPidScripts();
}

// Has to run before Create, which fills these pointers; run afterwards it would lose the controls.
void SettingsPanel::Init()
{
    m_titleStrip = nullptr;
    m_treebook = nullptr;
    m_autoReconnectChoice = nullptr;
    m_demoModeCheck = nullptr;
    m_fullScreenCheck = nullptr;
    m_hideCursorCheck = nullptr;
    m_startupVideoCheck = nullptr;
    m_statusBarCheck = nullptr;
    m_obdiiGrid = nullptr;
    m_loopPlaybackCheck = nullptr;
    m_persistentPidsCheck = nullptr;
    m_persistentPidList = nullptr;
    m_auxDevice1Choice = nullptr;
    m_auxPort1Choice = nullptr;
    m_auxDevice2Choice = nullptr;
    m_auxPort2Choice = nullptr;
    m_scriptList = nullptr;
    m_unitFormatPanel = nullptr;
    m_vehicleSettingsPanel = nullptr;
}

bool SettingsPanel::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!wxPanel::Create(parent, id, pos, size, style, wxS("panel")))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    m_treebook->GetTreeCtrl()->SetFont(LargeFont());
    m_titleStrip->GetTitleText()->SetLabel(_("Settings"));
    // Comes last because it writes into controls on every page and into the two embedded panels.
    Reload();
    return true;
}

// Makes the controls and leaves them without values; Reload fills them in. Each block builds one
// page, and the order of the blocks is the order in the tree on the left. Controls inside a framed
// group have the wxStaticBox as their parent, not the page, as the toolkit advises for static box
// sizers.
void SettingsPanel::CreateControls()
{
    const wxFont large = LargeFont();
    // New child windows may inherit this dark colour, which is why NewPage sets its own colours on
    // each page.
    SetBackgroundColour(wxColour(64, 64, 64));
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    m_titleStrip = new TitleStrip(this, ID_TITLE_STRIP, wxDefaultPosition, wxSize(100, 100),
                                  wxCLIP_CHILDREN | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE);
    top->Add(m_titleStrip, 0, wxEXPAND);

    m_treebook = new wxTreebook(this, ID_TREEBOOK, wxDefaultPosition, wxSize(450, 300), wxBK_LEFT);

    // General
    {
        wxPanel* page = NewPage(m_treebook, ID_GENERAL_PAGE);
        wxBoxSizer* pageSizer = new wxBoxSizer(wxHORIZONTAL);
        page->SetSizer(pageSizer);
        wxBoxSizer* a = new wxBoxSizer(wxVERTICAL);
        pageSizer->Add(a, 0, wxALL, 5);
        wxBoxSizer* b = new wxBoxSizer(wxHORIZONTAL);
        a->Add(b, 0, 0, 5);
        wxStaticText* label = new wxStaticText(page, wxID_STATIC, _("Auto Reconnect:"));
        label->SetFont(large);
        b->Add(label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        m_autoReconnectChoice = new wxChoice(page, ID_AUTO_RECONNECT);
        m_autoReconnectChoice->SetFont(large);
        b->Add(m_autoReconnectChoice, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
        m_demoModeCheck = NewCheck(page, ID_DEMO_MODE, _("Enable Demonstration Mode"), large);
        a->Add(m_demoModeCheck, 0, wxALL, 5);
        m_fullScreenCheck = NewCheck(page, ID_FULL_SCREEN, _("Full Screen Mode"), large);
        a->Add(m_fullScreenCheck, 0, wxALL, 5);
        m_hideCursorCheck = NewCheck(page, ID_HIDE_CURSOR, _("Hide Mouse Cursor"), large);
        a->Add(m_hideCursorCheck, 0, wxALL, 5);
        m_startupVideoCheck = NewCheck(page, ID_STARTUP_VIDEO, _("Show Startup Video"), large);
        a->Add(m_startupVideoCheck, 0, wxALL, 5);
        m_statusBarCheck = NewCheck(page, ID_STATUS_BAR, _("Show Status Bar"), large);
        a->Add(m_statusBarCheck, 0, wxALL, 5);
        wxStaticBox* box = new wxStaticBox(page, wxID_ANY, _("Main Menu Background Picture"));
        wxStaticBoxSizer* c = new wxStaticBoxSizer(box, wxVERTICAL);
        a->Add(c, 0, wxALL, 5);
        c->Add(NewButton(box, ID_RESET_BACKGROUND, _("Reset to Default"), large), 0, wxEXPAND | wxALL, 5);
        c->Add(NewButton(box, ID_SELECT_BACKGROUND, _("Select Custom Picture"), large), 0, wxEXPAND | wxALL, 5);
        m_treebook->AddPage(page, _("General"), false);
    }

    // OBD-II
    {
        wxPanel* page = NewPage(m_treebook, ID_OBDII_PAGE);
        wxBoxSizer* pageSizer = new wxBoxSizer(wxHORIZONTAL);
        page->SetSizer(pageSizer);
        wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
        pageSizer->Add(column, 1, wxEXPAND | wxALL, 5);
        m_obdiiGrid = new wxPropertyGrid(page, ID_OBDII_GRID, wxDefaultPosition, wxSize(100, 100), wxBORDER_SIMPLE);
        column->Add(m_obdiiGrid, 1, wxEXPAND | wxALL, 5);
        m_treebook->AddPage(page, _("OBD-II"), false);
    }

    // Logging
    {
        wxPanel* page = NewPage(m_treebook, ID_LOGGING_PAGE);
        wxBoxSizer* pageSizer = new wxBoxSizer(wxHORIZONTAL);
        page->SetSizer(pageSizer);
        wxBoxSizer* a = new wxBoxSizer(wxVERTICAL);
        pageSizer->Add(a, 0, wxALL, 5);
        m_loopPlaybackCheck = NewCheck(page, ID_LOOP_PLAYBACK, _("Loop Playback"), large);
        a->Add(m_loopPlaybackCheck, 0, wxALL, 5);
        wxStaticBox* box = new wxStaticBox(page, wxID_ANY, _("Persistent PIDs"));
        wxStaticBoxSizer* b = new wxStaticBoxSizer(box, wxVERTICAL);
        a->Add(b, 0, wxEXPAND | wxALL, 5);
        wxStaticText* about = new wxStaticText(
            box, wxID_STATIC,
            _("The persistent PIDs are always data logged regardless of which dashboard or screen you are currently "
              "viewing. This allows for things like the trip computer to work even while you are not currently "
              "watching it. Having a lot of persistent PIDs may cause the data logging speed to slow down."));
        // Breaks the text at 400 pixels; unbroken, its single long line would set the least width
        // of the page.
        about->Wrap(400);
        b->Add(about, 0, wxALL, 5);
        m_persistentPidsCheck = NewCheck(box, ID_PERSISTENT_PIDS, _("Enable Persistent PIDs"), large);
        b->Add(m_persistentPidsCheck, 0, wxALL, 5);
        wxBoxSizer* c = new wxBoxSizer(wxHORIZONTAL);
        b->Add(c, 0, wxEXPAND, 5);
        // The list sorts itself, so a row number says nothing about the position in the stored
        // list. OnDeletePersistentPidClick therefore looks the entry up by its text.
        m_persistentPidList = new wxListBox(box, ID_PERSISTENT_PID_LIST, wxDefaultPosition, wxDefaultSize, 0,
                                            nullptr, wxLB_SINGLE | wxLB_SORT);
        m_persistentPidList->SetFont(large);
        c->Add(m_persistentPidList, 1, wxEXPAND | wxALL, 5);
        wxBoxSizer* d = new wxBoxSizer(wxVERTICAL);
        c->Add(d, 0, wxEXPAND, 5);
        d->Add(NewButton(box, ID_ADD_PERSISTENT_PID, _("&Add PID"), large), 0, wxEXPAND | wxALL, 5);
        d->Add(NewButton(box, ID_DELETE_PERSISTENT_PID, _("&Delete PID"), large), 0, wxEXPAND | wxALL, 5);
        d->Add(NewButton(box, ID_VALIDATE_PIDS, _("&Validate PIDs"), large), 0, wxALL, 5);
        m_treebook->AddPage(page, _("Logging"), false);
    }

    // The skin set
    {
        wxPanel* page = NewPage(m_treebook, ID_SKIN_SET_PAGE);
        wxBoxSizer* pageSizer = new wxBoxSizer(wxVERTICAL);
        page->SetSizer(pageSizer);
        wxStaticBox* box = new wxStaticBox(page, wxID_ANY, _("Zephra Skin Set"));
        wxStaticBoxSizer* b = new wxStaticBoxSizer(box, wxVERTICAL);
        pageSizer->Add(b, 0, wxALL, 5);
        b->Add(NewButton(box, ID_RESET_SKIN_SET, _("Reset to Default"), large), 0, wxEXPAND | wxALL, 5);
        b->Add(NewButton(box, ID_LOAD_SKIN_SET, _("Load Skin Set"), large), 0, wxEXPAND | wxALL, 5);
        m_treebook->AddPage(page, _("Zephra"), false);
    }

    // Aux Input
    {
        wxPanel* page = NewPage(m_treebook, ID_AUX_INPUT_PAGE);
        wxBoxSizer* pageSizer = new wxBoxSizer(wxVERTICAL);
        page->SetSizer(pageSizer);
        wxBoxSizer* a = new wxBoxSizer(wxVERTICAL);
        pageSizer->Add(a, 1, wxEXPAND | wxALL, 5);
        const wxString titles[2] = {_("Aux Input Device 1"), _("Aux Input Device 2")};
        const wxWindowID ids[2][2] = {{ID_AUX_DEVICE_1, ID_AUX_PORT_1}, {ID_AUX_DEVICE_2, ID_AUX_PORT_2}};
        // Holds the addresses of the members, so the loop below can create the controls and store
        // them in the right fields. Round 0 fills the device and port of input 1, round 1 those of
        // input 2.
        wxChoice** choices[2][2] = {{&m_auxDevice1Choice, &m_auxPort1Choice},
                                    {&m_auxDevice2Choice, &m_auxPort2Choice}};
        for (int i = 0; i < 2; ++i) {
            wxStaticBox* box = new wxStaticBox(page, wxID_ANY, titles[i]);
            wxStaticBoxSizer* b = new wxStaticBoxSizer(box, wxHORIZONTAL);
            a->Add(b, 0, wxALL, 5);
            const int flags = wxALL | wxALIGN_CENTER_VERTICAL;
            b->Add(new wxStaticText(box, wxID_STATIC, _("Device:")), 0, flags, 5);
            *choices[i][0] = new wxChoice(box, ids[i][0]);
            b->Add(*choices[i][0], 0, flags, 5);
            b->Add(15, 5, 0, flags, 5);
            b->Add(new wxStaticText(box, wxID_STATIC, _("Port:")), 0, flags, 5);
            *choices[i][1] = new wxChoice(box, ids[i][1]);
            b->Add(*choices[i][1], 0, flags, 5);
        }
        m_treebook->AddPage(page, _("Aux Input"), false);
    }

    // Scripts
    {
        wxPanel* page = NewPage(m_treebook, ID_SCRIPTS_PAGE);
        wxBoxSizer* pageSizer = new wxBoxSizer(wxHORIZONTAL);
        page->SetSizer(pageSizer);
        // Several rows can be selected at once. The list is not sorted, so its rows keep the order
        // in which RefreshScriptList adds them.
        m_scriptList =
            new wxListBox(page, ID_SCRIPT_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED);
        m_scriptList->SetFont(large);
        pageSizer->Add(m_scriptList, 1, wxEXPAND | wxALL, 5);
        wxBoxSizer* buttons = new wxBoxSizer(wxVERTICAL);
        pageSizer->Add(buttons, 0, wxEXPAND, 5);
        buttons->Add(NewButton(page, ID_ADD_SCRIPTS, _("&Add Scripts"), large), 0, wxEXPAND | wxALL, 5);
        buttons->Add(NewButton(page, ID_DELETE_SCRIPTS, _("&Delete Script PIDs"), large), 0, wxEXPAND | wxALL, 5);
        m_treebook->AddPage(page, _("Scripts"), false);
    }

    // Units & Formats
    {
        wxPanel* page = NewPage(m_treebook, ID_UNIT_FORMAT_PAGE);
        wxBoxSizer* pageSizer = new wxBoxSizer(wxVERTICAL);
        page->SetSizer(pageSizer);
        // Stays empty until Reload hands it the core's unit-format store.
        m_unitFormatPanel = new PWUnitFormatSettingsPanel(page, ID_UNIT_FORMAT_PANEL, wxDefaultPosition,
                                                          wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
        pageSizer->Add(m_unitFormatPanel, 1, wxEXPAND | wxALL, 5);
        m_treebook->AddPage(page, _("Units & Formats"), false);
    }

    // Vehicle Settings
    {
        wxPanel* page = NewPage(m_treebook, ID_VEHICLE_SETTINGS_PAGE);
        wxBoxSizer* pageSizer = new wxBoxSizer(wxVERTICAL);
        page->SetSizer(pageSizer);
        m_vehicleSettingsPanel = new PWVehicleSettingsPanel(page, ID_VEHICLE_SETTINGS_PANEL, wxDefaultPosition,
                                                            wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
        pageSizer->Add(m_vehicleSettingsPanel, 1, wxEXPAND | wxALL, 5);
        m_treebook->AddPage(page, _("Vehicle Settings"), false);
    }

    top->Add(m_treebook, 1, wxEXPAND);
}

// Brings all controls back in line with the settings and the core. It can be repeated, since every
// list is cleared before it is filled. Setting controls from code sends no click or selection
// events, so the handlers do not write the values back while this runs.
void SettingsPanel::Reload()
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    AppSettings& settings = controller->GetSettings();
    AppCore& core = controller->GetCore();

    // 1. Auto reconnect: a stored interval not offered shows 30 seconds.
    m_autoReconnectChoice->Clear();
    // The interval itself is packed into the client data pointer, which points to no memory. It
    // must never be followed or freed; OnAutoReconnectSelected casts it back to a number.
    for (const ReconnectItem& item : kReconnectItems)
        m_autoReconnectChoice->Append(wxGetTranslation(item.label),
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(item.ms)));
    const uint32_t interval = settings.GetAutoReconnect();
    // Stands unless an entry matches exactly. A stored 90000 matches none, so 30 seconds is shown
    // while the setting keeps 90000 until the user picks an entry.
    wxString selected = wxGetTranslation("Every 30 Seconds");
    for (const ReconnectItem& item : kReconnectItems)
        if (item.ms == interval)
            selected = wxGetTranslation(item.label);
    m_autoReconnectChoice->SetStringSelection(selected);

    // 2., 3. The switches; the command line can force full screen.
    // Whether demo mode is in effect: the switch puts it on too.
    m_demoModeCheck->SetValue(controller->GetCore().IsDemoMode());
    m_fullScreenCheck->SetValue(settings.GetFullScreenMode());
    m_hideCursorCheck->SetValue(settings.GetHideMouseCursor());
    m_startupVideoCheck->SetValue(settings.GetShowStartupVideo());
    m_statusBarCheck->SetValue(settings.GetShowStatusBar());
    // The box still shows the stored choice but cannot be changed while the command line decides.
    if (controller->GetCommandLine().Found(u"forcefullscreen"))
        m_fullScreenCheck->Enable(false);

    // 4. The OBD-II interface.
    FillObdiiGrid();

    // 5. Logging.
    m_loopPlaybackCheck->SetValue(settings.GetLoopPlayback());
    m_persistentPidsCheck->SetValue(settings.GetEnableMandatoryPids());
    m_persistentPidList->Clear();
    PArrayString pids;
    settings.GetMandatoryPidList(pids);
    for (uint32_t i = 0; i < pids.GetCount(); ++i)
        m_persistentPidList->Append(PStringToWx(pids.GetAt(i)));

    // 6. Aux inputs: the serial ports this machine has, not a fixed list.
    wxArrayString devices;
    // "None" has to stay first, as SelectOrFirst falls back to entry 0. The names are not
    // translated because the handlers store the selected text as it stands.
    for (const char* device : {"None", "Innovate MTS", "AEM", "TechEdge", "PLX", "Zeitronix"})
        devices.Add(wxString::FromUTF8(device));
    wxArrayString ports;
    ports.Add(wxS("None"));
    PArrayString found;
    // The ports are looked up afresh on each reload. A stored port that is no longer found shows
    // as "None", but the setting is left alone until the user selects something.
    EnumerateDataPorts(&found, nullptr);
    for (uint32_t i = 0; i < found.GetCount(); ++i)
        ports.Add(PStringToWx(found.GetAt(i)));
    // items refers to one of the two local arrays above and copies nothing, so these entries must
    // not outlive this method. The value is a copy.
    struct AuxChoice {
        wxChoice* choice;
        const wxArrayString& items;
        PString value;
    };
    const AuxChoice aux[] = {
        {m_auxDevice1Choice, devices, settings.GetAuxInput1Device()},
        {m_auxPort1Choice, ports, settings.GetAuxInput1Port()},
        {m_auxDevice2Choice, devices, settings.GetAuxInput2Device()},
        {m_auxPort2Choice, ports, settings.GetAuxInput2Port()},
    };
    for (const AuxChoice& c : aux) {
        c.choice->Clear();
        c.choice->Append(c.items);
        SelectOrFirst(c.choice, c.value);
    }

    // 7. Scripts.
    RefreshScriptList();

    // 8. Units & Formats.
    m_unitFormatPanel->SetChangeCallback(OnUnitFormatChanged);
    m_unitFormatPanel->SetDescription(_("These settings control how the built-in calculated parameters (CALC.xxx) "
                                        "report data. Adjusting these settings does not affect how any other "
                                        "parameters are displayed."),
                                      500);
    // Passes the address of the core's own store, not a copy, so edits in the embedded panel act
    // on it directly.
    m_unitFormatPanel->SetSettings(&core.GetUnitFormatSettings());

    // 9. The selected vehicle's settings.
    const int32_t key = core.GetSelectedVehicleKey();
    // The core uses a signed key and the database calls take an unsigned one, so both forms are
    // kept for the calls below.
    const uint32_t vehicle = static_cast<uint32_t>(key);
    FleetDb& database = core.GetVehicleDatabase();
    PString owner;
    // A failed lookup leaves the name blank, so the label reads just "Owner: " and no error is
    // shown. The VIN below is handled the same way.
    if (database.GetOwnerName(vehicle, owner) != FLEETDB_OK)
        owner.Clear();
    PString vin;
    if (database.GetVehicleVin(vehicle, vin) != FLEETDB_OK)
        vin.Clear();
    m_vehicleSettingsPanel->SetEditVehicleCallback(OnEditVehicle);
    m_vehicleSettingsPanel->SetSettingsChangedCallback(OnVehicleSettingsChanged);
    m_vehicleSettingsPanel->SetVehicleDescription(PStringToWx(core.GetVehicleDisplayName(key, false)));
    m_vehicleSettingsPanel->SetOwnerText(wxString::Format(_("Owner: %s"), PStringToWx(owner)));
    m_vehicleSettingsPanel->SetVinText(wxString::Format(_("VIN: %s"), PStringToWx(vin)));
    m_vehicleSettingsPanel->SetDatabase(&database);
    m_vehicleSettingsPanel->SetVehicleKey(vehicle);
    // Takes no arguments, so the database and the vehicle key are handed over before it is called.
    m_vehicleSettingsPanel->LoadSettings();
}

// Rebuilds the grid from the settings, both on a reload and to throw away a change that
// WriteObdiiSettings has refused. The property names given here are the keys by which that method
// reads the rows, so they have to match in both places.
void SettingsPanel::FillObdiiGrid()
{
    AppSettings& settings = *Settings();
    m_obdiiGrid->Clear();
    m_obdiiGrid->Append(new wxPropertyCategory(_("OBD-II Interface"), wxS("ObdiiInterface")));
    wxArrayString interfaces;
    for (const char* type : kInterfaceTypes)
        interfaces.Add(wxString::FromUTF8(type));
    // A type set elsewhere (the settings tool's T16, say) is shown as it
    // stands rather than as the first entry.
    const wxString stored = PStringToWx(settings.GetInterfaceType());
    // Letter case is ignored, so a stored "elm" does not add a second entry beside "ELM".
    if (!stored.empty() && interfaces.Index(stored, false) == wxNOT_FOUND)
        interfaces.Add(stored);
    wxPGProperty* type =
        m_obdiiGrid->Append(new wxEnumProperty(_("Interface Type"), wxS("InterfaceType"), interfaces, wxArrayInt(), 0));
    m_obdiiGrid->SetPropertyValueString(type, PStringToWx(settings.GetInterfaceType()));
    m_obdiiGrid->EnableProperty(type, true);
    m_obdiiGrid->Append(new wxPropertyCategory(_("J2534 Settings"), wxS("J2534Settings")));
    wxPGProperty* driver = m_obdiiGrid->Append(new wxStringProperty(_("J2534 Driver"), wxS("J2534Driver")));
    m_obdiiGrid->SetPropertyValue(driver, PStringToWx(settings.GetJ2534Driver()));
    m_obdiiGrid->EnableProperty(driver, true);
    m_obdiiGrid->SetPropertyEditor(driver, wxPGEditor_TextCtrlAndButton);
    // Stops typing in the text field while its button keeps working, so the user sets the path
    // through the device list.
    m_obdiiGrid->LimitPropertyEditing(driver, true);
    m_obdiiGrid->Append(new wxPropertyCategory(_("Connection Options"), wxS("ConnectionOptions")));
    wxPGProperty* auxOnly = m_obdiiGrid->Append(
        new wxBoolProperty(_("Aux Input Only"), wxS("AuxInputOnly"), settings.GetAuxInputOnly()));
    m_obdiiGrid->EnableProperty(auxOnly, true);
    // Applied from the root down after the rows exist, because it reaches only properties already
    // in the grid. The yes/no row then shows a check box instead of a drop-down.
    m_obdiiGrid->SetPropertyAttribute(m_obdiiGrid->GetRoot(), wxPG_BOOL_USE_CHECKBOX, true, wxPG_RECURSE);
    m_obdiiGrid->Refresh();
}

// The array stores untyped pointers, so each item is cast back to its real type before it is
// deleted; deleting it as void* would not run its destructor.
void SettingsPanel::ClearPidScripts()
{
    for (uint32_t i = 0; i < m_pidScripts.GetCount(); ++i)
        delete static_cast<PidScriptListItem*>(m_pidScripts.GetPtr(i));
    m_pidScripts.RemoveAll();
}

// Drops the working copy and reads the scripts from the settings again. Unsaved edits in
// m_pidScripts are lost, and pointers to its old items are no longer valid. Both lists are cleared
// before the controller check, so without a controller they end up empty.
void SettingsPanel::RefreshScriptList()
{
    ClearPidScripts();
    m_scriptList->Clear();
    AppController* controller = GetAppController();
    if (!controller)
        return;
    AppSettings& settings = controller->GetSettings();
    const uint32_t count = settings.GetPidScriptCount();
    for (uint32_t i = 0; i < count; ++i) {
        PidScriptListItem item;
        settings.GetPidScript(i, item);
        // The array needs an item of its own on the heap, because the local one ends with this
        // round. ClearPidScripts deletes it later.
        m_pidScripts.Add(new PidScriptListItem(item));
        m_scriptList->Append(PStringToWx(item.UniqueId));
    }
}

// Passed to the embedded panel as a plain function pointer, which has no room for an object, so it
// works through the global run loop rather than through a SettingsPanel.
void SettingsPanel::OnUnitFormatChanged()
{
    PVariantList none;
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskClearPidStateData, none);
}

void SettingsPanel::OnEditVehicle() {}

void SettingsPanel::OnVehicleSettingsChanged()
{
    if (AppController* controller = GetAppController())
        controller->GetCore().ReloadVehicleSettings();
}

// ---------------------------------------------------------------------------
// Dialog runners

void SettingsPanel::SetFileDialogRunner(FileDialogRunner runner)
{
    // A runner set here takes the place of the modal file dialog in every panel. Setting an empty
    // one brings the real dialog back, as RunFileDialog tests for that.
    FileDialogRunnerSlot() = std::move(runner);
}

void SettingsPanel::SetSelectPidDialogRunner(SelectPidDialogRunner runner)
{
    SelectPidDialogRunnerSlot() = std::move(runner);
}

// The answer has to be checked before the path is used, since the path is also filled in after a
// cancel. A runner gets the prepared dialog and supplies both results itself.
int SettingsPanel::RunFileDialog(wxFileDialog& dialog, wxString& path)
{
    if (FileDialogRunnerSlot())
        return FileDialogRunnerSlot()(dialog, path);
    const int answer = dialog.ShowModal();
    path = dialog.GetPath();
    return answer;
}

// ---------------------------------------------------------------------------
// General page

void SettingsPanel::OnAutoReconnectSelected(wxCommandEvent&)
{
    const int selection = m_autoReconnectChoice->GetSelection();
    if (selection == wxNOT_FOUND)
        return;
    // Undoes the cast made in Reload: the pointer's value is the interval in milliseconds, so
    // "Every 1 Minute" gives 60000.
    const uintptr_t ms = reinterpret_cast<uintptr_t>(m_autoReconnectChoice->GetClientData(selection));
    Settings()->SetAutoReconnect(static_cast<uint32_t>(ms));
}

void SettingsPanel::OnDemoModeClick(wxCommandEvent&)
{
    // Demo mode is switched in the core, not written to the settings here; Reload reads it back
    // from the same place.
    GetAppController()->GetCore().SetDemoMode(m_demoModeCheck->GetValue());
}

void SettingsPanel::OnFullScreenClick(wxCommandEvent&)
{
    AppSettings& settings = *Settings();
    settings.SetFullScreenMode(m_fullScreenCheck->GetValue());
    // The command line switch wins over the box: with it given, clearing the box changes the
    // setting but the frame stays in full screen.
    const bool wanted =
        settings.GetFullScreenMode() || GetAppController()->GetCommandLine().Found(u"forcefullscreen");
    if (wxTopLevelWindow* frame = MainFrameOf(this))
        frame->ShowFullScreen(wanted, wxFULLSCREEN_ALL);
}

void SettingsPanel::OnHideMouseCursorClick(wxCommandEvent&)
{
    const bool hide = m_hideCursorCheck->GetValue();
    Settings()->SetHideMouseCursor(hide);
    wxTopLevelWindow* frame = MainFrameOf(this);
    if (!frame)
        return;
    // The pointer comes back only when the box is cleared and the command line does not hide it;
    // in the other three cases the frame gets a blank cursor. wxNullCursor means the default
    // cursor.
    if (!hide && !GetAppController()->GetCommandLine().Found(u"hidemousecursor"))
        frame->SetCursor(wxNullCursor);
    else
        frame->SetCursor(wxCursor(wxCURSOR_BLANK));
}

void SettingsPanel::OnShowStartupVideoClick(wxCommandEvent&)
{
    Settings()->SetShowStartupVideo(m_startupVideoCheck->GetValue());
}

void SettingsPanel::OnShowStatusBarClick(wxCommandEvent&)
{
    Settings()->SetShowStatusBar(m_statusBarCheck->GetValue());
}

void SettingsPanel::OnResetBackgroundClick(wxCommandEvent&)
{
    wxBusyCursor busy;
    Settings()->ClearBackgroundImage();
}

void SettingsPanel::OnSelectBackgroundClick(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Select Picture"), wxEmptyString, wxEmptyString, PictureFilter(),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
    wxString path;
    if (RunFileDialog(dialog, path) != wxID_OK)
        return;
    wxBusyCursor busy;
    wxImage image;
    {
        // Silences the toolkit's own log messages until the end of this block, so they return
        // before the error below is shown.
        wxLogNull quiet;  // the failure is told below, once
        image.LoadFile(path, wxBITMAP_TYPE_ANY);
    }
    // The picture is rewritten into the settings at every save, so one that
    // cannot be decoded or held whole is not stored at all.
    PGImage picture(image);
    // This one check covers both steps: an image that failed to load and one that could not be
    // converted end here, and the old background stays in the settings.
    if (!picture.IsOk()) {
        ShowError(this, _("Failed to load picture!"));
        return;
    }
    Settings()->SetBackgroundImage(picture);
}

// ---------------------------------------------------------------------------
// Logging page

void SettingsPanel::OnLoopPlaybackClick(wxCommandEvent&)
{
    Settings()->SetLoopPlayback(m_loopPlaybackCheck->GetValue());
}

void SettingsPanel::OnEnablePersistentPidsClick(wxCommandEvent&)
{
    Settings()->SetEnableMandatoryPids(m_persistentPidsCheck->GetValue());
    // Follows the write to the settings, so that logging starts again with the new choice in
    // place.
    GetAppController()->GetCore().RestartDataLogging(true);
}

void SettingsPanel::OnPersistentPidListUpdate(wxUpdateUIEvent& event)
{
    // The toolkit asks for this state again and again while idle, so the list follows the box
    // without any code in the box's own handler.
    event.Enable(m_persistentPidsCheck->GetValue());
}

void SettingsPanel::OnAddPersistentPidUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_persistentPidsCheck->GetValue());
}

void SettingsPanel::OnDeletePersistentPidUpdate(wxUpdateUIEvent& event)
{
    // Also needs a selected row. After Reload refills the list none is selected, so the button
    // turns off until the user picks one.
    event.Enable(m_persistentPidsCheck->GetValue() && m_persistentPidList->GetSelection() != wxNOT_FOUND);
}

// Asks for a parameter and adds its id to the stored list. The settings are written before logging
// is restarted, and Reload then shows the list as stored.
void SettingsPanel::OnAddPersistentPidClick(wxCommandEvent&)
{
    PString chosen;
    const long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL;
    int answer;
    // With a runner set, no dialog is created at all; the runner gets the same title, size and
    // style and returns the answer and the id.
    if (SelectPidDialogRunnerSlot()) {
        answer = SelectPidDialogRunnerSlot()(this, 10024, _("Select PID..."), wxSize(400, 300), style, chosen);
    } else {
        SelectPidDialog dialog(this, 10024, _("Select PID..."), wxDefaultPosition, wxSize(400, 300), style);
        answer = dialog.ShowModal();
        chosen = PString(dialog.GetSelectedPid());
    }
    if (answer != wxID_OK)
        return;
    AppSettings& settings = *Settings();
    PArrayString pids;
    // Starts from the stored list rather than from the rows on screen, which are sorted and would
    // change the stored order.
    settings.GetMandatoryPidList(pids);
    pids.Add(chosen);
    // Adding first and removing repeats afterwards means that an id chosen twice needs no check of
    // its own.
    pids.RemoveDuplicates(false);
    settings.SetMandatoryPidList(pids);
    GetAppController()->GetCore().RestartDataLogging(true);
    Reload();
}

void SettingsPanel::OnDeletePersistentPidClick(wxCommandEvent&)
{
    if (wxMessageBox(_("Are you sure you want to remove this mandatory PID?"), _("Confirm"),
                     wxYES_NO | wxCENTRE | wxICON_INFORMATION, this) != wxYES)
        return;
    AppSettings& settings = *Settings();
    const PString selected(m_persistentPidList->GetStringSelection());
    PArrayString pids;
    settings.GetMandatoryPidList(pids);
    int index = -1;
    // Removes the entry by the index that Find returns, not by the row number. If the text is not
    // found the list is stored again unchanged.
    if (pids.Find(selected, &index, false))
        pids.RemoveAt(static_cast<uint32_t>(index));
    settings.SetMandatoryPidList(pids);
    GetAppController()->GetCore().RestartDataLogging(true);
    Reload();
}

void SettingsPanel::OnValidatePidsClick(wxCommandEvent&)
{
    if (GetAppController()->GetCore().IsConnected()) {
        PVariantList none;
        // Hands the work to the worker's run loop and returns; no result is waited for or shown
        // here.
        PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskValidatePids, none);
        return;
    }
    ShowError(this, _("You must be connected to the vehicle to perform this operation!"));
}

// ---------------------------------------------------------------------------
// The skin-set page

void SettingsPanel::OnResetSkinSetClick(wxCommandEvent&)
{
    // The file goes first and the loaded set is dropped second, so that a later load cannot pick
    // up the removed file.
    PFileRemove(GetDefaultSkinSetPath(true));
    GetAppController()->GetSkinSet().Unload();
}

// Copies the chosen file over the default skin set and then unloads the set in memory, so the new
// file can take effect. A failure to open, copy or replace ends in the same alert and leaves the
// loaded set alone.
void SettingsPanel::OnLoadSkinSetClick(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Load Dashboard Skin Set"), wxEmptyString, wxEmptyString,
                        _("Zephra Skin Set Files (*.zphs)|*.zphs|All Files (*.*)|*.*||"),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
    wxString path;
    if (RunFileDialog(dialog, path) != wxID_OK)
        return;
    wxBusyCursor busy;
    AppController* controller = GetAppController();
    bool loaded = false;
    PFileStdio source;
    if (source.Open(PString(path), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) == 0) {
        // The copy goes beside the default file and replaces it only once
        // complete, so a failed copy leaves the old skin set usable.
        PFileReplacement replacement(GetDefaultSkinSetPath(true));
        // The steps run from left to right and stop at the first failure, so Commit is reached
        // only after the copy has been written in full.
        loaded = replacement.Begin() && source.SaveCopyToPath(replacement.GetTemporaryPath()) == 0 &&
                 replacement.Commit();
        source.Close();
    }
    if (loaded)
        controller->GetSkinSet().Unload();
    else
        controller->ShowUserAlertMessage(AppTranslate(u"Error"), AppTranslate(u"Failed to load Zephra skin set!"),
                                         APP_ALERT_ERROR);
}

// ---------------------------------------------------------------------------
// Aux Input page

void SettingsPanel::OnAuxInput1DeviceSelected(wxCommandEvent&)
{
    // The four handlers of this page store the text shown. Choosing "None" therefore stores the
    // word "None", which Reload finds again as the first entry.
    Settings()->SetAuxInput1Device(PString(m_auxDevice1Choice->GetStringSelection()));
}

void SettingsPanel::OnAuxInput1PortSelected(wxCommandEvent&)
{
    Settings()->SetAuxInput1Port(PString(m_auxPort1Choice->GetStringSelection()));
}

void SettingsPanel::OnAuxInput2DeviceSelected(wxCommandEvent&)
{
    Settings()->SetAuxInput2Device(PString(m_auxDevice2Choice->GetStringSelection()));
}

void SettingsPanel::OnAuxInput2PortSelected(wxCommandEvent&)
{
    Settings()->SetAuxInput2Port(PString(m_auxPort2Choice->GetStringSelection()));
}

// ---------------------------------------------------------------------------
// OBD-II page

void SettingsPanel::OnObdiiPropertyChanged(wxPropertyGridEvent& event)
{
    // Any change on the page writes the rows together; the flag tells whether the interface type
    // was the one changed.
    WriteObdiiSettings(event.GetPropertyName() == wxS("InterfaceType"));
}

// Checks the rows and then stores them. With typeChosen false the interface type is neither
// checked nor written, so changing the driver or the check box leaves the stored type as it is.
void SettingsPanel::WriteObdiiSettings(bool typeChosen)
{
    const wxString type = m_obdiiGrid->GetPropertyValueAsString(wxS("InterfaceType"));
    const wxString driver = m_obdiiGrid->GetPropertyValueAsString(wxS("J2534Driver"));
    const wxVariant auxOnly = m_obdiiGrid->GetPropertyValue(wxS("AuxInputOnly"));

    // All three keys are checked before any is written, so a bad value
    // never leaves the settings half changed.
    AppSettings& settings = *Settings();
    const wxPGProperty* typeRow = m_obdiiGrid->GetProperty(wxS("InterfaceType"));
    // The type must be one of the entries on offer, which include an unusual type that
    // FillObdiiGrid took from the settings.
    const bool typeOk = !typeChosen || (typeRow && typeRow->GetChoices().Index(type) != wxNOT_FOUND);
    // A driver path stored before paths were checked stays acceptable as it
    // is, so that it cannot block changes of the other two.
    const bool driverOk =
        driver.empty() || driver.StartsWith(wxS("/")) || driver == PStringToWx(settings.GetJ2534Driver());
    // A value that is not set has another type name than "bool", so it fails here and GetBool is
    // never called on it.
    const bool auxOk = auxOnly.GetType() == wxS("bool");
    if (!typeOk || !driverOk || !auxOk) {
        // Refilled once the grid's own event is over: its editor may still
        // be in use while the change is being reported.
        CallAfter(&SettingsPanel::FillObdiiGrid);
        return;
    }
    if (typeChosen)
        settings.SetInterfaceType(PString(type));
    settings.SetJ2534Driver(PString(driver));
    settings.SetAuxInputOnly(auxOnly.GetBool());
}

// The grid reports its editor button under its own window id, which is why the event table binds
// this handler to ID_OBDII_GRID. The driver row is the one given such a button.
void SettingsPanel::OnJ2534DriverButtonClick(wxCommandEvent&)
{
    PArrayString names;
    PArrayString libraries;
    PArrayUint32 versions;
    PArrayString leftOut;
    EnumJ2534Devices0404(names, libraries, versions, &leftOut);
    // The message is built from the entries that were left out, so the user can be told more than
    // that the list is empty.
    if (libraries.GetCount() == 0) {
        ShowError(this, PStringToWx(J2534NoDevicesText(leftOut)));
        return;
    }
    wxArrayString choices;
    // The position in this list is later used to index libraries, so names and libraries have to
    // stay in step; sorting the choices would pick the wrong driver.
    for (uint32_t i = 0; i < names.GetCount(); ++i)
        choices.Add(PStringToWx(names.GetAt(i)));
    // The toolkit's own choice function ignores the size it is given and
    // squeezes a short list until GTK complains about its scroll bar; the
    // list gets the size itself.
    wxSingleChoiceDialog dialog(this, _("Select J2534 Device:"), _("Select J2534 Device"), choices);
    for (wxWindow* child : dialog.GetChildren()) {
        if (wxListBox* list = dynamic_cast<wxListBox*>(child))
            list->SetMinSize(FromDIP(wxSize(200, 150)));
    }
    dialog.Fit();
    dialog.Centre();
    // Marks the first device in advance. There is at least one library at this point, so pressing
    // OK straight away gives a usable index.
    dialog.SetSelection(0);
    const int index = dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
    if (index == -1)
        return;
    m_obdiiGrid->SetPropertyValue(wxS("J2534Driver"), PStringToWx(libraries.GetAt(static_cast<uint32_t>(index))));
    // Called directly because setting a property from code sends no change event. Passing true
    // also checks and stores the interface type now shown in the grid.
    WriteObdiiSettings(true);
}

// ---------------------------------------------------------------------------
// Scripts page

void SettingsPanel::SaveScriptList()
{
    AppSettings& settings = *Settings();
    // The stored scripts are replaced as a whole, so the working copy must be complete when this
    // runs: whatever is missing from m_pidScripts is gone from the settings afterwards.
    settings.ClearPidScripts();
    for (uint32_t i = 0; i < m_pidScripts.GetCount(); ++i)
        settings.AddPidScript(*static_cast<PidScriptListItem*>(m_pidScripts.GetPtr(i)));
    PostScriptReload();
    // Last, because it deletes the items of the working copy. No pointer or index taken from
    // m_pidScripts before this call may be used after it.
    RefreshScriptList();
}

// Compares without regard to case, so "Boost" and "BOOST" count as one script. Returns the
// position in m_pidScripts, or -1 when there is none.
int SettingsPanel::FindScriptIndex(const PString& uniqueId)
{
    const wxString wanted = PStringToWx(uniqueId);
    for (uint32_t i = 0; i < m_pidScripts.GetCount(); ++i) {
        const auto* item = static_cast<const PidScriptListItem*>(m_pidScripts.GetPtr(i));
        if (PStringToWx(item->UniqueId).CmpNoCase(wanted) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Reads one script from an open file and tells the user what went wrong if it fails. The item is
// filled in only when the result is true. The file stays the caller's to close.
bool SettingsPanel::ReadScriptFile(PFile* file, PidScriptListItem& item)
{
    TiXmlDocument* document = TinyXmlLoadDecodedDocument(file);
    if (!document) {
        ShowError(this, _("Failed to load PID script file!"));
        return false;
    }
    TiXmlElement* root = TinyXmlRootElement(document);
    // The script is looked for as a child of the root element. A document without a root takes the
    // same error path as one without that child.
    TiXmlElement* script = root ? TinyXmlFindChildElement(root, u"pid_script_file") : nullptr;
    if (!script) {
        ShowError(this, _("Invalid PID script file!"));
        TinyXmlDeleteDocument(document);
        return false;
    }
    // Has to come before the document is deleted, because script points into it.
    ReadPidScriptFields(script, item);
    TinyXmlDeleteDocument(document);
    return true;
}

// Changes the working copy alone; nothing reaches the settings until SaveScriptList runs. The
// result is false only when the user declines to replace a script of the same id, in which case
// the old one stays.
bool SettingsPanel::AddReadScript(const PidScriptListItem& item)
{
    const int found = FindScriptIndex(item.UniqueId);
    if (found < 0) {
        m_pidScripts.Add(new PidScriptListItem(item));
        return true;
    }
    const wxString question =
        wxString::Format(_("The PID script \"%s\" already exists!\n\nDo you want to replace it?"),
                         PStringToWx(item.UniqueId));
    if (wxMessageBox(question, _("Confirm"), wxYES_NO | wxCENTRE | wxICON_EXCLAMATION, this) == wxNO)
        return false;
    *static_cast<PidScriptListItem*>(m_pidScripts.GetPtr(static_cast<uint32_t>(found))) = item;
    return true;
}

// Opening, reading and adding have to succeed in turn. The first two tell the user about a failure
// themselves; declining a replacement just returns false.
bool SettingsPanel::ImportScriptFile(const PString& path)
{
    wxBusyCursor busy;
    PFileStdio file;
    if (file.Open(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) != 0) {
        ShowError(this, _("Failed to open PID script file!"));
        return false;
    }
    PidScriptListItem item;
    if (!ReadScriptFile(&file, item))
        return false;
    return AddReadScript(item);
}

bool SettingsPanel::ImportScriptArchive(const PString& path)
{
    wxBusyCursor busy;
    PArchiveZip archive;
    if (archive.Open(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) != 0) {
        ShowError(this, _("Failed to open PID script file!"));
        return false;
    }
    PString name;
    // An archive without a matching entry counts as nothing imported, and the caller shows the
    // failure.
    if (!archive.FindFirst(name, u"*.psf"))
        return false;
    bool imported = false;
    do {
        PFile* entry = nullptr;
        // In a do loop, continue jumps to the condition, so FindNext still moves on and an entry
        // that cannot be opened does not repeat forever.
        if (archive.OpenEntry(name, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING, &entry) != 0 || !entry)
            continue;
        PidScriptListItem item;
        // One added script is enough for success, and a bad entry does not stop the rest. With one
        // broken, one declined and one accepted entry the result is true.
        if (ReadScriptFile(entry, item) && AddReadScript(item))
            imported = true;
        entry->Close();
        // The opened entry belongs to this loop, so it is closed and deleted in every round,
        // whether or not its script was taken.
        delete entry;
    } while (archive.FindNext(name));
    return imported;
}

void SettingsPanel::OnAddScriptsClick(wxCommandEvent&)
{
    wxFileDialog dialog(this, _("Open PID Script File"), wxEmptyString, wxEmptyString,
                        _("PID Script Files (*.psf;*.zip)|*.psf;*.zip|All Files (*.*)|*.*||"), wxFD_OPEN,
                        wxDefaultPosition, wxDefaultSize, wxS("filedlg"));
    wxString path;
    if (RunFileDialog(dialog, path) != wxID_OK)
        return;
    const bool imported =
        path.EndsWith(wxS(".zip")) ? ImportScriptArchive(PString(path)) : ImportScriptFile(PString(path));
    if (imported)
        wxMessageBox(_("Successfully imported PID scripts!"), _("Success"), wxOK | wxCENTRE | wxICON_INFORMATION,
                     this);
    else
        ShowError(this, _("Failed to import PID scripts!"));
    SaveScriptList();
}

void SettingsPanel::OnDeleteScriptsClick(wxCommandEvent&)
{
    if (wxMessageBox(_("Are you sure you want to delete the selected script PIDs?"), _("Confirm"),
                     wxYES_NO | wxCENTRE | wxICON_INFORMATION, this) != wxYES)
        return;
    wxArrayInt rows;
    m_scriptList->GetSelections(rows);
    // Puts the rows in ascending order. Row numbers are not negative, so the subtraction cannot
    // overflow.
    rows.Sort([](int* a, int* b) { return *a - *b; });
    for (int row : rows) {
        // Looks up by text because removals shift the working copy but not the rows on screen.
        // With A, B and C and rows 0 and 2 selected, removing A moves C to index 1, and the search
        // still finds it.
        const int index = FindScriptIndex(PString(m_scriptList->GetString(static_cast<unsigned>(row))));
        if (index < 0)
            continue;  // already gone: nothing to delete for that row
        // The item is deleted while its index is still good; after RemoveAt the same index would
        // name the next script.
        delete static_cast<PidScriptListItem*>(m_pidScripts.GetPtr(static_cast<uint32_t>(index)));
        m_pidScripts.RemoveAt(static_cast<uint32_t>(index));
    }
    SaveScriptList();
}

void SettingsPanel::OnDeleteScriptsUpdate(wxUpdateUIEvent& event)
{
    wxArrayInt rows;
    // GetSelections returns the number of selected rows, which suits a list where several can be
    // selected; the rows themselves are not used here.
    event.Enable(m_scriptList->GetSelections(rows) > 0);
}
