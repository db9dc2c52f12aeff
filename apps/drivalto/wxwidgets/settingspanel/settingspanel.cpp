#include "wxwidgets/settingspanel/settingspanel.h"

#include <cstdint>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/propgrid/propgrid.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/treebook.h>
#include <wx/treectrl.h>

#include "comm/pdataport.h"
#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appsettings.h"
#include "core/runlooptasks.h"
#include "fleetdb/fleetdb.h"
#include "foundation/prunloop.h"
#include "foundation/wx/pstringwx.h"
#include "obdii/obdiipidscript.h"
#include "pwidgets/pwvehiclesettingspanel.h"
#include "wxwidgets/settingspanel/pwunitformatsettingspanel.h"
#include "wxwidgets/titlestrip.h"

namespace {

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
    check->SetFont(font);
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

struct ReconnectItem {
    const char* label;
    uint32_t ms;
};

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

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(SettingsPanel, wxPanel);

SettingsPanel::SettingsPanel()
{
    Init();
}

SettingsPanel::SettingsPanel(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    Init();
    Create(parent, id, pos, size, style);
}

SettingsPanel::~SettingsPanel()
{
    ClearPidScripts();
}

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
    Reload();
    return true;
}

void SettingsPanel::CreateControls()
{
    const wxFont large = LargeFont();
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
        about->Wrap(400);
        b->Add(about, 0, wxALL, 5);
        m_persistentPidsCheck = NewCheck(box, ID_PERSISTENT_PIDS, _("Enable Persistent PIDs"), large);
        b->Add(m_persistentPidsCheck, 0, wxALL, 5);
        wxBoxSizer* c = new wxBoxSizer(wxHORIZONTAL);
        b->Add(c, 0, wxEXPAND, 5);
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

void SettingsPanel::Reload()
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    AppSettings& settings = controller->GetSettings();
    AppCore& core = controller->GetCore();

    // 1. Auto reconnect: a stored interval not offered shows 30 seconds.
    m_autoReconnectChoice->Clear();
    for (const ReconnectItem& item : kReconnectItems)
        m_autoReconnectChoice->Append(wxGetTranslation(item.label),
                                      reinterpret_cast<void*>(static_cast<uintptr_t>(item.ms)));
    const uint32_t interval = settings.GetAutoReconnect();
    wxString selected = wxGetTranslation("Every 30 Seconds");
    for (const ReconnectItem& item : kReconnectItems)
        if (item.ms == interval)
            selected = wxGetTranslation(item.label);
    m_autoReconnectChoice->SetStringSelection(selected);

    // 2., 3. The switches; the command line can force full screen.
    m_demoModeCheck->SetValue(settings.GetEnableDemoMode());
    m_fullScreenCheck->SetValue(settings.GetFullScreenMode());
    m_hideCursorCheck->SetValue(settings.GetHideMouseCursor());
    m_startupVideoCheck->SetValue(settings.GetShowStartupVideo());
    m_statusBarCheck->SetValue(settings.GetShowStatusBar());
    if (controller->GetCommandLine().Found(u"forcefullscreen"))
        m_fullScreenCheck->Enable(false);

    // 4. The OBD-II interface.
    m_obdiiGrid->Clear();
    m_obdiiGrid->Append(new wxPropertyCategory(_("OBD-II Interface"), wxS("ObdiiInterface")));
    wxArrayString interfaces;
    interfaces.Add(wxS("ELM"));
    interfaces.Add(wxS("J2534"));
    interfaces.Add(wxS("Innovate"));
    wxPGProperty* type =
        m_obdiiGrid->Append(new wxEnumProperty(_("Interface Type"), wxS("InterfaceType"), interfaces, wxArrayInt(), 0));
    m_obdiiGrid->SetPropertyValueString(type, PStringToWx(settings.GetInterfaceType()));
    m_obdiiGrid->EnableProperty(type, true);
    m_obdiiGrid->Append(new wxPropertyCategory(_("J2534 Settings"), wxS("J2534Settings")));
    wxPGProperty* driver = m_obdiiGrid->Append(new wxStringProperty(_("J2534 Driver"), wxS("J2534Driver")));
    m_obdiiGrid->SetPropertyValue(driver, PStringToWx(settings.GetJ2534Driver()));
    m_obdiiGrid->EnableProperty(driver, true);
    m_obdiiGrid->SetPropertyEditor(driver, wxPGEditor_TextCtrlAndButton);
    m_obdiiGrid->LimitPropertyEditing(driver, true);
    m_obdiiGrid->Append(new wxPropertyCategory(_("Connection Options"), wxS("ConnectionOptions")));
    wxPGProperty* auxOnly = m_obdiiGrid->Append(
        new wxBoolProperty(_("Aux Input Only"), wxS("AuxInputOnly"), settings.GetAuxInputOnly()));
    m_obdiiGrid->EnableProperty(auxOnly, true);
    m_obdiiGrid->SetPropertyAttribute(m_obdiiGrid->GetRoot(), wxPG_BOOL_USE_CHECKBOX, true, wxPG_RECURSE);
    m_obdiiGrid->Refresh();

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
    for (const char* device : {"None", "Innovate MTS", "AEM", "TechEdge", "PLX", "Zeitronix"})
        devices.Add(wxString::FromUTF8(device));
    wxArrayString ports;
    ports.Add(wxS("None"));
    PArrayString found;
    EnumerateDataPorts(&found, nullptr);
    for (uint32_t i = 0; i < found.GetCount(); ++i)
        ports.Add(PStringToWx(found.GetAt(i)));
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
    m_unitFormatPanel->SetSettings(&core.GetUnitFormatSettings());

    // 9. The selected vehicle's settings.
    const int32_t key = core.GetSelectedVehicleKey();
    const uint32_t vehicle = static_cast<uint32_t>(key);
    FleetDb& database = core.GetVehicleDatabase();
    PString owner;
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
    m_vehicleSettingsPanel->LoadSettings();
}

void SettingsPanel::ClearPidScripts()
{
    for (uint32_t i = 0; i < m_pidScripts.GetCount(); ++i)
        delete static_cast<PidScriptListItem*>(m_pidScripts.GetPtr(i));
    m_pidScripts.RemoveAll();
}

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
        m_pidScripts.Add(new PidScriptListItem(item));
        m_scriptList->Append(PStringToWx(item.UniqueId));
    }
}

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
