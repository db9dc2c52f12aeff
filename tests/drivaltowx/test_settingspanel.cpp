/*
 * Checks the settings panel at two levels: the unit and format panel alone over a store owned by
 * the test, then the complete panel inside a running application. The usual path is to change the
 * settings or the core, call Reload, and compare what the controls show; other tests edit a grid
 * and look for the value in the store behind it. Displaying must not write, so values that cannot
 * be shown as stored are read back to prove that they were kept. The application tests start with
 * Up, and the controls are then found by their ids.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/treebook.h>
#include <wx/treectrl.h>

#include "apptesthelpers.h"
#include "settingsviewtesthelpers.h"
#include "comm/pdataport.h"
#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/punitformatsettings.h"
#include "core/runlooptasks.h"
#include "foundation/prunloop.h"
#include "foundation/wx/pstringwx.h"
#include "obdii/obdiipidscript.h"
#include "pwidgets/pwvehiclesettingspanel.h"
#include "wxwidgets/settingspanel/pwunitformatsettingspanel.h"
#include "wxwidgets/settingspanel/settingspanel.h"
#include "wxwidgets/titlestrip.h"

namespace {

// The grid's properties as "name=value" in grid order, categories as
// "[name]".
std::vector<std::string> Rows(wxPropertyGrid* grid)
{
    // wxPG_ITERATE_ALL also visits the category captions, which the default iteration leaves out.
    // The result can begin "[Units]", "Distance=miles".
    std::vector<std::string> rows;
    for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        wxPGProperty* p = *it;
        if (p->IsCategory())
            rows.push_back("[" + S(p->GetName()) + "]");
        else
            rows.push_back(S(p->GetName()) + "=" + S(p->GetValueAsString()));
    }
    return rows;
}

std::vector<std::string> Choices(wxPGProperty* property)
{
    std::vector<std::string> out;
    const wxPGChoices& choices = property->GetChoices();
    for (unsigned i = 0; i < choices.GetCount(); ++i)
        out.push_back(S(choices.GetLabel(i)));
    return out;
}

// Superscript two as UTF-8 bytes, which makes the expected text independent of the source file's
// encoding.
const std::string kSup2 = "\xC2\xB2";

// ---------------------------------------------------------------------------
// The unit and format panel over a store of the test's own

int g_unitChanges = 0;
// The callback is a plain function and can carry no state, so the count is a global that SetUp
// resets for each test.
void CountUnitChange() { ++g_unitChanges; }

class PWUnitFormatSettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The toolkit is started once per process, so an earlier test may already have done it.
        if (!GuiIsToolkitStarted() && !GuiStartToolkit(nullptr))
            GTEST_SKIP() << "no display";
        frame = new wxFrame(nullptr, wxID_ANY, "units", wxDefaultPosition, wxSize(600, 700));
        // The panel is a child of the frame, which destroys it; the fixture never deletes it
        // itself.
        panel = new PWUnitFormatSettingsPanel(frame, 10058);
        frame->Show();
        g_unitChanges = 0;
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp has skipped, and then there is no frame.
        if (frame)
            frame->Destroy();
        // Destroy only schedules a top-level window for deletion. Pumping events lets that happen
        // while the store, whose address the panel was given, still exists.
        GuiPump(50);
    }
    // As the user picks or types a value: the grid sends its change event.
    void Change(const char* name, const char* value)
    {
        // ChangePropertyValue validates the value and sends the change event, whereas
        // SetPropertyValue would alter the grid silently and the panel would store nothing.
        ASSERT_TRUE(panel->GetGrid()->ChangePropertyValue(wxString::FromUTF8(name), wxString::FromUTF8(value)))
            << name;
    }
    std::string Stored(const char16_t* name)
    {
        PString value;
        store.GetValue(name, value);
        return S(PStringToWx(value));
    }

    // Declared in the fixture so that it outlives the panel: members are destroyed after TearDown
    // has removed the window.
    PUnitFormatSettings store;
    wxFrame* frame = nullptr;
    PWUnitFormatSettingsPanel* panel = nullptr;
};

TEST_F(PWUnitFormatSettingsPanelTest, ShowsEveryCategoryAndSettingOnceWithItsChoices)
{
    EXPECT_STREQ(panel->GetClassInfo()->GetClassName(), L"PWUnitFormatSettingsPanel");
    EXPECT_TRUE(panel->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_EQ(panel->GetGrid()->GetId(), 32401);
    EXPECT_TRUE(panel->GetGrid()->HasFlag(wxPG_SPLITTER_AUTO_CENTER));
    EXPECT_EQ(panel->GetDescription()->GetLabel(), "Static text");
    panel->SetDescription("How the calculated values report.", 500);
    EXPECT_EQ(panel->GetDescription()->GetLabel(), "How the calculated values report.");

    // One value is moved away from its default, so the rows below prove both that defaults are
    // shown and that the store is read.
    store.SetValue(u"Start of day", u"5:00 PM");
    panel->SetSettings(&store);
    panel->SetSettings(&store);  // rebuilt, not added to
    const std::vector<std::string> expected = {
        "[Units]",
        "Distance=miles",
        "Temperature=\xC2\xB0" "F",
        "Volume=gal (US)",
        "Weight=lb",
        "Area=ft" + kSup2,
        "Pressure=inHg",
        "Fluid pressure=psi",
        "Boost pressure=psi",
        "Speed=mph",
        "Acceleration=g",
        "Torque=lb\xC2\xB7" "ft",
        "Power=hp",
        "CO2 emission=oz/mile",
        "Fuel economy/consumption=mpg",
        "[Date & time]",
        "Date format=mm/dd/yyyy",
        "Time format=12h",
        "Start of day=5:00 PM",
        "[Currency]",
        "Currency symbol=$",
    };
    EXPECT_EQ(Rows(panel->GetGrid()), expected);

    wxPropertyGrid* grid = panel->GetGrid();
    EXPECT_EQ(Choices(grid->GetProperty("Pressure")), (std::vector<std::string>{"inHg", "kPa", "kg/cm" + kSup2}));
    const std::vector<std::string> hours = Choices(grid->GetProperty("Start of day"));
    // There is one choice per hour and the index is the hour counted from midnight: 0 is 12:00 AM,
    // 12 is 12:00 PM, and the stored 5:00 PM is index 17.
    ASSERT_EQ(hours.size(), 24u);
    EXPECT_EQ(hours[0], "12:00 AM");
    EXPECT_EQ(hours[11], "11:00 AM");
    EXPECT_EQ(hours[12], "12:00 PM");
    EXPECT_EQ(hours[23], "11:00 PM");
    // An editable enum accepts text that is not among its choices. It derives from the plain enum
    // property, so for "Distance" the test must show both that it is not the editable kind and
    // that it is an enum.
    EXPECT_NE(dynamic_cast<wxEditEnumProperty*>(grid->GetProperty("Currency symbol")), nullptr);
    EXPECT_EQ(dynamic_cast<wxEditEnumProperty*>(grid->GetProperty("Distance")), nullptr);
    EXPECT_NE(dynamic_cast<wxEnumProperty*>(grid->GetProperty("Distance")), nullptr);
    EXPECT_EQ(grid->GetProperty("Distance")->GetLabel(), "Distance");
    EXPECT_TRUE(grid->GetProperty("Units")->IsCategory());

    // The known currencies are the free-text property's choices.
    EXPECT_EQ(Choices(grid->GetProperty("Currency symbol")),
              (std::vector<std::string>{"$", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xAC"}));
    store.SetValue(u"Currency symbol", u"\u20AC");
    // The store was changed directly, so the grid needs a new Fill to show it. The row count
    // proves that the old rows were replaced.
    panel->Fill();
    EXPECT_EQ(S(grid->GetPropertyValueAsString("Currency symbol")), "\xE2\x82\xAC");
    EXPECT_EQ(Rows(grid).size(), expected.size());
}

TEST_F(PWUnitFormatSettingsPanelTest, AnUnknownCurrentValueShowsTheFirstChoiceAndStaysStored)
{
    // Names are matched without regard to case, so "distance" sets the entry that is read back as
    // "Distance".
    store.SetValue(u"distance", u"furlongs");
    store.SetValue(u"Weight", u"KG");  // a choice in another letter case
    panel->SetSettings(&store);
    EXPECT_EQ(S(panel->GetGrid()->GetPropertyValueAsString("Distance")), "miles");
    EXPECT_EQ(S(panel->GetGrid()->GetPropertyValueAsString("Weight")), "kg");
    // The fallback to "miles" and the respelling to "kg" exist only on screen. Writing them back
    // would lose the user's stored values merely by opening the page.
    EXPECT_EQ(Stored(u"Distance"), "furlongs");
    EXPECT_EQ(Stored(u"Weight"), "KG");
    EXPECT_EQ(g_unitChanges, 0);
}

TEST_F(PWUnitFormatSettingsPanelTest, AChangeIsStoredAndReportedOnce)
{
    panel->SetSettings(&store);
    ASSERT_NO_FATAL_FAILURE(Change("Distance", "km"));  // no callback yet: stored, nothing else
    EXPECT_EQ(Stored(u"Distance"), "km");
    panel->SetChangeCallback(CountUnitChange);
    struct Case {
        const char* name;
        const char* value;
        const char16_t* key;
    };
    const Case cases[] = {
        {"Distance", "miles", u"Distance"},
        {"Start of day", "11:00 PM", u"Start of day"},
        {"Currency symbol", "CHF", u"Currency symbol"},  // typed, not offered
    };
    // The expected count grows with each change, so it is 1, 2 and 3 after the three cases; a
    // callback that ran twice would fail at the first one.
    int calls = 0;
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Change(c.name, c.value));
        EXPECT_EQ(Stored(c.key), c.value) << c.name;
        EXPECT_EQ(g_unitChanges, ++calls) << c.name;
    }
    // Passing null removes the callback, so the following change leaves the count at 3.
    panel->SetChangeCallback(nullptr);
    ASSERT_NO_FATAL_FAILURE(Change("Distance", "km"));
    EXPECT_EQ(g_unitChanges, calls);
}

TEST_F(PWUnitFormatSettingsPanelTest, AChangeTheStoreRefusesIsReported)
{
    panel->SetSettings(&store);
    panel->SetChangeCallback(CountUnitChange);
    store.RemoveAll();  // the store no longer knows the shown settings
    // The answerer must exist before the change is made, because the error box opens while the
    // change event is still being handled.
    GuiDialogAnswerer answers;
    answers.Answer("Error", wxID_OK);
    ASSERT_NO_FATAL_FAILURE(Change("Speed", "km/h"));
    ASSERT_EQ(answers.GetSeen().size(), 1u);
    EXPECT_EQ(answers.GetSeen()[0], "Error");
    // A refused change is not announced to the callback, since nothing was stored.
    EXPECT_EQ(g_unitChanges, 0);
    // The grid keeps what was picked.
    EXPECT_EQ(S(panel->GetGrid()->GetPropertyValueAsString("Speed")), "km/h");
}

// ---------------------------------------------------------------------------
// The settings view inside the running application

class SettingsPanelTest : public SettingsViewTest {};

TEST_F(SettingsPanelTest, PagesControlsAndScreenshots)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    // The class name comes from wxWidgets' run-time type information, not from C++ type names.
    EXPECT_STREQ(panel->GetClassInfo()->GetClassName(), L"SettingsPanel");
    EXPECT_EQ(panel->GetId(), 10006);
    EXPECT_EQ(panel->GetTitleStrip()->GetId(), 10028);
    EXPECT_EQ(panel->GetTitleStrip()->GetTitleText()->GetLabel(), "Settings");
    wxTreebook* book = panel->GetTreebook();
    EXPECT_EQ(book->GetId(), 10029);
    EXPECT_EQ(book->GetTreeCtrl()->GetFont().GetPointSize(), 14);

    struct Page {
        const char* title;
        int id;
        const char* shot;
    };
    const Page pages[] = {
        {"General", 10030, "1_general"},          {"OBD-II", 10043, "2_obdii"},
        {"Logging", 10000, "3_logging"},          {"Zephra", 10045, "4_skinset"},
        {"Aux Input", 10048, "5_auxinput"},       {"Scripts", 10053, "6_scripts"},
        {"Units & Formats", 10057, "7_units"},    {"Vehicle Settings", 10059, "8_vehicle"},
    };
    // Stopping here on a wrong count keeps the loop below from asking the book for pages it does
    // not have.
    ASSERT_EQ(book->GetPageCount(), 8u);
    EXPECT_EQ(book->GetSelection(), 0);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(book->GetPageText(i), pages[i].title);
        EXPECT_EQ(book->GetPage(i)->GetId(), pages[i].id);
        EXPECT_TRUE(book->GetPage(i)->HasFlag(wxBORDER_SUNKEN));
    }

    // Each control by id, with its label and font size (0: the default).
    struct Control {
        int id;
        const char* label;
        int points;
    };
    // An empty label marks a control whose label is not compared, and 0 points one that keeps the
    // normal font. The ampersands mark the keyboard mnemonics, which GetLabel returns as part of
    // the text.
    const Control controls[] = {
        {10063, "", 14},
        {10032, "Enable Demonstration Mode", 14},
        {10033, "Full Screen Mode", 14},
        {10034, "Hide Mouse Cursor", 14},
        {10035, "Show Startup Video", 14},
        {10037, "Show Status Bar", 14},
        {10038, "Reset to Default", 14},
        {10042, "Select Custom Picture", 14},
        {10001, "Loop Playback", 14},
        {10061, "Enable Persistent PIDs", 14},
        {10002, "", 14},
        {10003, "&Add PID", 14},
        {10004, "&Delete PID", 14},
        {10062, "&Validate PIDs", 14},
        {10046, "Reset to Default", 14},
        {10047, "Load Skin Set", 14},
        {10054, "", 14},
        {10055, "&Add Scripts", 14},
        {10056, "&Delete Script PIDs", 14},
        {10049, "", 0},
        {10050, "", 0},
        {10051, "", 0},
        {10052, "", 0},
    };
    // The size of the default font differs between platforms, so it is read at run time instead of
    // being written into the table.
    const int normalPoints = wxNORMAL_FONT->GetPointSize();
    for (const Control& c : controls) {
        // The search descends through all children, so controls on pages that are not selected are
        // found too.
        wxWindow* window = panel->FindWindow(c.id);
        ASSERT_NE(window, nullptr) << c.id;
        if (*c.label) {
            EXPECT_EQ(window->GetLabel(), c.label) << c.id;
        }
        EXPECT_EQ(window->GetFont().GetPointSize(), c.points ? c.points : normalPoints) << c.id;
    }
    EXPECT_TRUE(Find<wxListBox>(10002)->HasFlag(wxLB_SORT));
    EXPECT_TRUE(Find<wxListBox>(10054)->HasFlag(wxLB_EXTENDED));
    EXPECT_NE(Find<PWUnitFormatSettingsPanel>(10058), nullptr);
    EXPECT_NE(Find<PWVehicleSettingsPanel>(10060), nullptr);

    // The settings view has to be the current one, or the screenshots would show another view.
    app->GetController().SetView(APP_VIEW_SETTINGS);
    EXPECT_EQ(frame->GetCurrentView(), panel);
    for (size_t i = 0; i < 8; ++i) {
        book->SetSelection(i);
        GuiPump(300);
        EXPECT_FALSE(GuiSaveScreenshot(frame, "SettingsPanel", pages[i].shot).empty()) << pages[i].title;
    }
    // Reloading keeps the page the user is on.
    panel->Reload();
    // The loop stopped at the last page, 7, so a reload that went back to the first page would be
    // noticed.
    EXPECT_EQ(book->GetSelection(), 7);
}

TEST_F(SettingsPanelTest, GeneralAndLoggingFollowTheSettings)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up({"-forcefullscreen"}))
        GTEST_SKIP() << "no display";
    wxChoice* reconnect = Find<wxChoice>(10063);
    const std::vector<std::string> labels = {"Never",           "At Startup",      "Every 30 Seconds",
                                             "Every 1 Minute",  "Every 2 Minutes", "Every 3 Minutes",
                                             "Every 4 Minutes", "Every 5 Minutes", "Every 10 Minutes"};
    // Index n belongs to label n. The values are milliseconds, so 30000 is "Every 30 Seconds",
    // except that 0 stands for "Never" and 1 for "At Startup".
    const uint32_t intervals[] = {0, 1, 30000, 60000, 120000, 180000, 240000, 300000, 600000};
    for (size_t i = 0; i < 9; ++i) {
        settings().SetAutoReconnect(intervals[i]);
        panel->Reload();
        EXPECT_EQ(Items(reconnect), labels);
        EXPECT_EQ(reconnect->GetSelection(), static_cast<int>(i));
        // The item's client data holds the interval itself in a pointer-sized value. It is not an
        // address and must never be dereferenced or deleted.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(reconnect->GetClientData(i)), intervals[i]);
    }
    // An interval not offered shows 30 seconds and stays stored.
    settings().SetAutoReconnect(45000);
    panel->Reload();
    // 45000 lies between two choices and is not rounded to either; the display falls back to a
    // fixed entry.
    EXPECT_EQ(S(reconnect->GetStringSelection()), "Every 30 Seconds");
    EXPECT_EQ(settings().GetAutoReconnect(), 45000u);

    // Pairs a check box with the setter of the setting behind it, so that one loop can cover them
    // all.
    struct Check {
        int id;
        bool (AppSettings::*set)(bool);
    };
    const Check checks[] = {
        {10032, &AppSettings::SetEnableDemoMode},  {10033, &AppSettings::SetFullScreenMode},
        {10034, &AppSettings::SetHideMouseCursor}, {10035, &AppSettings::SetShowStartupVideo},
        {10037, &AppSettings::SetShowStatusBar},   {10001, &AppSettings::SetLoopPlayback},
        {10061, &AppSettings::SetEnableMandatoryPids},
    };
    // Both states are tried, so a box stuck either way fails. All settings are written before the
    // single reload, which has to refresh every listed box.
    for (bool on : {true, false}) {
        for (const Check& c : checks)
            (settings().*c.set)(on);
        panel->Reload();
        for (const Check& c : checks)
            EXPECT_EQ(Find<wxCheckBox>(c.id)->GetValue(), on) << c.id;
    }
    // The switch disables the box at every reload.
    wxCheckBox* fullScreen = Find<wxCheckBox>(10033);
    EXPECT_FALSE(fullScreen->IsEnabled());
    // The box is enabled by hand to prove that Reload applies the command-line switch again, not
    // just when the panel is created.
    fullScreen->Enable(true);
    panel->Reload();
    EXPECT_FALSE(fullScreen->IsEnabled());

    // The persistent PIDs, sorted by the list.
    PArrayString pids;
    for (const char16_t* pid : {u"SAE.VSS", u"CALC.TRIP", u"SAE.RPM"})
        pids.Add(pid);
    settings().SetMandatoryPidList(pids);
    panel->Reload();
    EXPECT_EQ(Items(Find<wxListBox>(10002)), (std::vector<std::string>{"CALC.TRIP", "SAE.RPM", "SAE.VSS"}));
    // An empty list must clear the rows of the previous reload.
    settings().SetMandatoryPidList(PArrayString());
    panel->Reload();
    EXPECT_EQ(Find<wxListBox>(10002)->GetCount(), 0u);
}

TEST_F(SettingsPanelTest, WithoutTheSwitchFullScreenStaysEnabled)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    panel->Reload();
    EXPECT_TRUE(Find<wxCheckBox>(10033)->IsEnabled());
}

TEST_F(SettingsPanelTest, ObdiiGridShowsTheInterfaceSettings)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    struct Case {
        const char16_t* type;
        const char* shown;
    };
    // A known type is matched without regard to case and shown in the choice's spelling, so
    // "innovate" appears as "Innovate". A type that is not offered, such as "T16", is shown as
    // stored, and an empty one appears as "ELM".
    const Case cases[] = {{u"J2534", "J2534"}, {u"innovate", "Innovate"}, {u"T16", "T16"}, {u"XYZ", "XYZ"}, {u"", "ELM"}};
    for (const Case& c : cases) {
        settings().SetInterfaceType(c.type);
        settings().SetJ2534Driver(u"/usr/lib/passthru/libvendor.so");
        settings().SetAuxInputOnly(true);
        panel->Reload();
        const std::vector<std::string> expected = {
            "[ObdiiInterface]",    std::string("InterfaceType=") + c.shown,
            "[J2534Settings]",     "J2534Driver=/usr/lib/passthru/libvendor.so",
            "[ConnectionOptions]", "AuxInputOnly=True",
        };
        EXPECT_EQ(Rows(ObdiiGrid()), expected) << c.shown;
        // Showing is not writing.
        EXPECT_EQ(S(PStringToWx(settings().GetInterfaceType())), S(PStringToWx(PString(c.type))));
    }
    wxPropertyGrid* grid = ObdiiGrid();
    EXPECT_EQ(grid->GetProperty("ObdiiInterface")->GetLabel(), "OBD-II Interface");
    // The grid was last filled for the empty type. "T16" and "XYZ", shown in earlier passes, have
    // not stayed behind as choices.
    EXPECT_EQ(Choices(grid->GetProperty("InterfaceType")), (std::vector<std::string>{"ELM", "J2534", "Innovate"}));
    wxPGProperty* driver = grid->GetProperty("J2534Driver");
    EXPECT_EQ(driver->GetLabel(), "J2534 Driver");
    EXPECT_EQ(driver->GetEditorClass(), wxPGEditor_TextCtrlAndButton);
    // With this flag the text field cannot be edited, which leaves the button as the way to change
    // the driver.
    EXPECT_TRUE(driver->HasFlag(wxPG_PROP_NOEDITOR));
    wxPGProperty* auxOnly = grid->GetProperty("AuxInputOnly");
    EXPECT_TRUE(auxOnly->GetAttribute(wxPG_BOOL_USE_CHECKBOX).GetBool());
    EXPECT_TRUE(auxOnly->IsEnabled());
    settings().SetAuxInputOnly(false);
    panel->Reload();
    EXPECT_FALSE(ObdiiGrid()->GetPropertyValueAsBool("AuxInputOnly"));
}

TEST_F(SettingsPanelTest, AuxInputsOfferTheDevicesAndThePortsPresent)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    PArrayString present;
    // The ports differ from machine to machine, so the expected list is built from the same
    // enumeration, with "None" in front.
    EnumerateDataPorts(&present, nullptr);
    std::vector<std::string> ports = {"None"};
    for (uint32_t i = 0; i < present.GetCount(); ++i)
        ports.push_back(S(PStringToWx(present.GetAt(i))));
    const std::vector<std::string> devices = {"None", "Innovate MTS", "AEM", "TechEdge", "PLX", "Zeitronix"};

    struct Case {
        const char16_t* device1;
        const char16_t* port1;
        const char16_t* device2;
        const char16_t* port2;
        const char* shownDevice1;
        const char* shownDevice2;
    };
    // The first row pairs known devices, one in another letter case, with ports that should be
    // absent. The second has an unknown device, which shows as "None", and an empty port name.
    const Case cases[] = {
        {u"PLX", u"/dev/ttyNOTHERE0", u"zeitronix", u"COM3", "PLX", "Zeitronix"},
        {u"XYZ", u"None", u"AEM", u"", "None", "AEM"},
    };
    for (const Case& c : cases) {
        settings().SetAuxInput1Device(c.device1);
        settings().SetAuxInput1Port(c.port1);
        settings().SetAuxInput2Device(c.device2);
        settings().SetAuxInput2Port(c.port2);
        panel->Reload();
        EXPECT_EQ(Items(Find<wxChoice>(10049)), devices);
        EXPECT_EQ(Items(Find<wxChoice>(10051)), devices);
        EXPECT_EQ(Items(Find<wxChoice>(10050)), ports);
        EXPECT_EQ(Items(Find<wxChoice>(10052)), ports);
        EXPECT_EQ(S(Find<wxChoice>(10049)->GetStringSelection()), c.shownDevice1);
        EXPECT_EQ(S(Find<wxChoice>(10051)->GetStringSelection()), c.shownDevice2);
        // A port that is not present (or a Windows name) shows "None".
        EXPECT_EQ(S(Find<wxChoice>(10050)->GetStringSelection()), "None");
        EXPECT_EQ(S(Find<wxChoice>(10052)->GetStringSelection()), "None");
        // Nothing is written back.
        EXPECT_EQ(S(PStringToWx(settings().GetAuxInput1Device())), S(PStringToWx(PString(c.device1))));
        // Keeping the stored name matters when an adapter is merely unplugged: opening the page
        // must not forget its port.
        EXPECT_EQ(S(PStringToWx(settings().GetAuxInput1Port())), S(PStringToWx(PString(c.port1))));
    }
    // This part can run only on a machine that has a port. The first real one is ports[1], because
    // ports[0] is "None".
    if (present.GetCount() > 0) {
        settings().SetAuxInput1Port(present.GetAt(0));
        panel->Reload();
        EXPECT_EQ(S(Find<wxChoice>(10050)->GetStringSelection()), ports[1]);
    }
}

TEST_F(SettingsPanelTest, ScriptListIsRebuiltFromTheSettings)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    settings().ClearPidScripts();
    for (const char16_t* id : {u"USER.BOOST", u"USER.AFR"}) {
        PidScriptListItem item;
        item.UniqueId = id;
        item.Name = u"name";
        item.Script = u"return 1;";
        item.ExecutionOrder = 7;
        ASSERT_TRUE(settings().AddPidScript(item));
    }
    // The second pass reloads unchanged settings and must give 2 entries again, not 4.
    for (int pass = 0; pass < 2; ++pass) {
        panel->Reload();
        // The rows follow the stored order and are not sorted, unlike the persistent PIDs, so
        // USER.BOOST stays ahead of USER.AFR.
        EXPECT_EQ(Items(Find<wxListBox>(10054)), (std::vector<std::string>{"USER.BOOST", "USER.AFR"}));
        ASSERT_EQ(panel->GetPidScripts().GetCount(), 2u);
        const auto* second = static_cast<const PidScriptListItem*>(panel->GetPidScripts().GetPtr(1));
        EXPECT_EQ(S(PStringToWx(second->UniqueId)), "USER.AFR");
        EXPECT_EQ(S(PStringToWx(second->Script)), "return 1;");
        EXPECT_EQ(second->ExecutionOrder, 7);
    }
    settings().ClearPidScripts();
    // Refreshing the script list is enough to empty both the list box and the panel's own copy,
    // with no full reload.
    panel->RefreshScriptList();
    EXPECT_EQ(Find<wxListBox>(10054)->GetCount(), 0u);
    EXPECT_EQ(panel->GetPidScripts().GetCount(), 0u);
}

TEST_F(SettingsPanelTest, UnitsPageEditsTheCoresStore)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    // The value goes into the core's live store, not into the settings file, because that store is
    // what the page edits.
    core().GetUnitFormatSettings().SetValue(u"Distance", u"km");
    panel->Reload();
    PWUnitFormatSettingsPanel* units = Find<PWUnitFormatSettingsPanel>(10058);
    EXPECT_TRUE(units->GetDescription()->GetLabel().StartsWith("These settings control how the built-in"));
    EXPECT_EQ(S(units->GetGrid()->GetPropertyValueAsString("Distance")), "km");
    ASSERT_TRUE(units->GetGrid()->ChangePropertyValue("Speed", "km/h"));
    PString speed;
    EXPECT_TRUE(core().GetUnitFormatSettings().GetValue(u"Speed", speed));
    EXPECT_EQ(S(PStringToWx(speed)), "km/h");
    // The change reaches the settings file when the core saves.
    core().SaveUnitFormatSettings();
    // The saved text is parsed into a separate store. Reading the core's own store again would
    // prove nothing about what was written.
    PUnitFormatSettings saved;
    saved.FromXmlString(settings().GetUnitFormatString());
    EXPECT_TRUE(saved.GetValue(u"Speed", speed));
    EXPECT_EQ(S(PStringToWx(speed)), "km/h");
}

TEST_F(SettingsPanelTest, VehiclePageShowsTheSelectedVehicleAndItsEditsReachTheCore)
{
    if (!GuiRunInOwnProcess())
        return;
    if (!Up())
        GTEST_SKIP() << "no display";
    PWVehicleSettingsPanel* vehiclePage = Find<PWVehicleSettingsPanel>(10060);

    // Before a vehicle is chosen the owner and VIN lines are empty.
    if (core().GetSelectedVehicleKey() == -1) {
        // A selected key of -1 means no vehicle. If start-up has already selected one, these
        // checks are passed over and the test goes on with its own vehicle.
        panel->Reload();
        EXPECT_EQ(vehiclePage->GetOwnerText()->GetLabel(), "Owner: ");
        EXPECT_EQ(vehiclePage->GetVinText()->GetLabel(), "VIN: ");
        EXPECT_EQ(vehiclePage->GetGrid()->GetNumberRows(), 0);
    }

    FleetDb& db = core().GetVehicleDatabase();
    // AddVehicle fills in the new vehicle's key, which the calls below need.
    uint32_t key = 0;
    ASSERT_EQ(db.AddVehicle(key, u"", 1, u"2011", u"Volvo", u"V70", u"Estate"), FLEETDB_OK);
    ASSERT_EQ(db.SetOwnerName(key, u"Ann Berg"), FLEETDB_OK);
    ASSERT_EQ(db.SetVehicleVin(key, u"YV1SW612345678901"), FLEETDB_OK);
    ASSERT_EQ(db.SetSetting(key, u"Curb weight", u"kg", u"1600", 0, true), FLEETDB_OK);
    PVariantList select;
    select.Add(new PVariant(key));
    ASSERT_TRUE(PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskSelectVehicle, select));
    // The selection is a task on the worker's run loop and finishes some time after it was posted,
    // so the test waits for the key to change. The cast is needed because selected keys are
    // signed, to leave room for -1.
    ASSERT_TRUE(GuiWaitFor([&] { return core().GetSelectedVehicleKey() == static_cast<int32_t>(key); }, 5000));

    app->GetController().SetView(APP_VIEW_SETTINGS);  // reloads
    EXPECT_EQ(vehiclePage->GetDescriptionText()->GetLabel(), "2011 Volvo V70 Estate");
    EXPECT_EQ(vehiclePage->GetOwnerText()->GetLabel(), "Owner: Ann Berg");
    EXPECT_EQ(vehiclePage->GetVinText()->GetLabel(), "VIN: YV1SW612345678901");
    wxGrid* grid = vehiclePage->GetGrid();
    ASSERT_EQ(grid->GetNumberRows(), 21);
    // The columns are name, value and unit, so row 3 reads "Curb weight", "1600", "kg".
    EXPECT_EQ(grid->GetCellValue(3, 0), "Curb weight");
    EXPECT_EQ(grid->GetCellValue(3, 1), "1600");
    EXPECT_EQ(grid->GetCellValue(3, 2), "kg");

    // An edit is stored and the core's copy of the settings follows.
    grid->SetCellValue(5, 1, "0.29");  // drag coefficient
    PString drag;
    // The database has the edit as soon as SetCellValue returns, so it can be read straight away.
    // The core's cache follows later and is polled below.
    EXPECT_EQ(db.GetSettingAnyUnit(key, u"Drag coefficient", drag), FLEETDB_OK);
    EXPECT_EQ(S(PStringToWx(drag)), "0.29");
    EXPECT_TRUE(GuiWaitFor(
        [&] { return core().GetVehicleSettingsCache().GetValue(u"Drag coefficient", drag) && drag == u"0.29"; },
        3000));
    // Index 7 is the vehicle page. Pumping events gives it time to draw before the screenshot is
    // taken.
    panel->GetTreebook()->SetSelection(7);
    GuiPump(300);
    EXPECT_FALSE(GuiSaveScreenshot(frame, "SettingsPanel", "8_vehicle_selected").empty());
}

}  // namespace
