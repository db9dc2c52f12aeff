/*
 * Drives the vehicle settings panel on a real toolkit window against a real vehicle database in a
 * temporary directory, checking grid contents and stored rows side by side. The fixture opens the
 * database, adds one vehicle and builds a frame with the panel; a test then stores settings, calls
 * Load and edits cells through the grid. An accepted edit reaches the database at once, while the
 * change callback waits for an idle pass, so tests call Pump before they read the counters. No
 * main loop runs here, and without a display the tests are skipped.
 */
#include <gtest/gtest.h>
#include <glib-object.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>

#include "fleetdb/fleetdb.h"
#include "foundation/wx/pstringwx.h"
#include "pwidgets/pwvehiclesettingspanel.h"

// Reaches the revision the vehicle database believes its file has.
class FleetDbTestAccess {
public:
    // Changes only the number held in memory, not the file. It has to follow Open, on the instance
    // that the panel will use.
    static void SetRevision(FleetDb& db, uint32_t revision) { db.m_DatabaseRevision = revision; }
};

namespace {

namespace fs = std::filesystem;

// Turns a toolkit assertion into a non-fatal test failure, so the test runs on and reports it with
// its place instead of stopping at the toolkit's own handling.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE() << "toolkit assertion " << cond << " " << msg << " in " << func << " at " << file << ":" << line;
}

// The toolkit with a plain application object, started once for this
// program; false without a display.
bool StartToolkit()
{
    // -1 means not tried yet, 0 failed or no display, 1 running. The toolkit must not be started
    // twice in one process, so later calls just repeat the first answer.
    static int started = -1;
    if (started >= 0)
        return started == 1;
    // Set before the attempt, so that both early returns below leave a remembered failure behind.
    started = 0;
    if (!getenv("DISPLAY"))
        return false;
    // Keeps GTK from connecting to the accessibility bus. It must be in the environment before the
    // toolkit starts; the last argument 0 leaves a value that is already set.
    setenv("NO_AT_BRIDGE", "1", 0);
    // Static because the toolkit may keep referring to the arguments after this function returns;
    // the array ends with a null pointer as main's does.
    static int argc = 1;
    static char name[] = "pwidgets_tests";
    static char* argv[] = {name, nullptr};
    // Installed before the start, so assertions raised during start-up count as failures too.
    wxSetAssertHandler(FailOnAssert);
    // With an instance already set, wxEntryStart uses it instead of looking for an application
    // class to create.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return false;
    started = 1;
    return true;
}

// Stands in for the main loop: drains the waiting events, then lets idle handlers run. Idle work
// can queue new events, hence several passes. A change notice of the panel arrives only through
// this.
void Pump(int passes = 5)
{
    for (int i = 0; i < passes; ++i) {
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
    }
}

// Message boxes end at once with OK; their texts are kept.
class MessageCatcher : public wxModalDialogHook {
public:
    // Registering puts the hook in front of modal dialogs from here on; the base class's
    // destructor takes it out again, so a catcher works for the scope it is declared in.
    MessageCatcher() { Register(); }
    // A result other than wxID_NONE keeps the dialog from being shown and becomes the result of
    // ShowModal, so a test can't hang waiting for a click.
    int Enter(wxDialog* dialog) override
    {
        titles.push_back(dialog->GetTitle());
        // Other kinds of dialog have no message text and add a title only, so the two lists share
        // their indexes just as long as message boxes are what appears.
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            messages.push_back(box->GetMessage());
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
    std::vector<wxString> titles;
    std::vector<wxString> messages;
};

// At file level so that plain functions can serve as the panel's callbacks. SetUp zeroes both,
// which keeps one test's counts out of the next.
int g_changed = 0;
int g_edits = 0;
void CountChange() { ++g_changed; }
void CountEdit() { ++g_edits; }

// Reads the bytes as UTF-8, going through the toolkit's string.
PString P(const char* text)
{
    return PString(wxString::FromUTF8(text));
}

// Gives UTF-8 bytes, so comparisons hold for signs such as the superscript two and failures print
// readable text.
std::string S(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Built from the code points, so the result does not depend on the encoding the compiler assumes
// for this source.
const wxString kSup2(wxUniChar(0x00B2));
const wxString kSup3(wxUniChar(0x00B3));

// Name and first unit choice (empty: no unit list) of the standard rows.
const std::vector<std::pair<wxString, wxString>> kStandardRows = {
    {"Fuel tank capacity", "gal (US)"},
    {"Fuel type", ""},
    {"Curb weight", "lb"},
    {"Additional weight", "lb"},
    {"Drag coefficient", ""},
    {"Frontal area", "ft" + kSup2},
    {"Tire rolling resistance coefficient", ""},
    {"MAF PID", ""},
    {"MAP PID", ""},
    {"Lambda (actual) PID", ""},
    {"Lambda (commanded) PID", ""},
    {"Engine displacement", "in" + kSup3},
    {"Volumetric efficiency", "%"},
    {"Final drive ratios", ""},
    {"Vehicle speed correction factor", ""},
    {"Wheel circumference", "in"},
    {"Tire size spec" "ification", ""},
    {"Minimum engine speed", "rpm"},
    {"Maximum engine speed", "rpm"},
    {"Shift point", "rpm"},
};

// Gives each test its own directory, database, vehicle and window, so stored rows can be compared
// as a whole list without leftovers from another test.
class PWVehicleSettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from here, but TearDown still runs; it then finds a null frame and an
        // empty directory name.
        if (!StartToolkit())
            GTEST_SKIP() << "no display";
        // A writable array, since mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/pwvehsetXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
        m_Path = m_Dir + "/fleet.vdb";
        ASSERT_EQ(db.Open(P(m_Path.c_str()), FLEETDB_OPEN_CREATE), FLEETDB_OK);
        // Fills in the key that Load and Stored use.
        ASSERT_EQ(db.AddVehicle(vehicle, u"", 1, u"2004", u"Ford", u"Focus", u"Wagon"), FLEETDB_OK);
        frame = new wxFrame(nullptr, wxID_ANY, "vehicle settings", wxDefaultPosition, wxSize(700, 800));
        panel = new PWVehicleSettingsPanel(frame, 10060);
        frame->Show();
        g_changed = 0;
        g_edits = 0;
    }
    void TearDown() override
    {
        // Destroying a top-level window only schedules its deletion for idle time. The pump
        // carries it out while the database is still open, since the panel holds a pointer to it.
        if (frame) {
            frame->Destroy();
            Pump(2);
        }
        db.Close();
        // The name is empty when SetUp ended before making the directory; the removal comes after
        // Close so the file is no longer in use.
        if (!m_Dir.empty())
            fs::remove_all(m_Dir);
    }

    // Hands over the callbacks, database and key first, because LoadSettings reads from whatever
    // database and vehicle are set at that moment.
    void Load(uint32_t key)
    {
        panel->SetEditVehicleCallback(CountEdit);
        panel->SetSettingsChangedCallback(CountChange);
        panel->SetDatabase(&db);
        panel->SetVehicleKey(key);
        panel->LoadSettings();
    }
    void Load() { Load(vehicle); }

    // Starts at 1 to pass over the header row. The match is exact, case included, and -1 means no
    // such row.
    int FindRow(const wxString& name)
    {
        for (int row = 1; row < grid()->GetNumberRows(); ++row)
            if (grid()->GetCellValue(row, 0) == name)
                return row;
        return -1;
    }

    // Every stored type-0 row as "name|unit|value", in the database's order.
    std::vector<std::string> Stored()
    {
        std::vector<std::string> rows;
        PArrayString names;
        db.GetSettingNamesOfType(vehicle, FLEETDB_SETTING_MEASUREMENT, names);
        for (uint32_t i = 0; i < names.GetCount(); ++i) {
            PArrayString units;
            // A name stored under two units yields two entries, so an edit that left the old unit
            // behind would show in a comparison.
            db.GetSettingUnits(vehicle, names.GetAt(i), units);
            for (uint32_t u = 0; u < units.GetCount(); ++u) {
                PString value;
                db.GetSetting(vehicle, names.GetAt(i), units.GetAt(u), value);
                rows.push_back(S(PStringToWx(names.GetAt(i))) + "|" + S(PStringToWx(units.GetAt(u))) + "|" +
                               S(PStringToWx(value)));
            }
        }
        return rows;
    }

    wxGrid* grid() { return panel->GetGrid(); }

    FleetDb db;
    uint32_t vehicle = 0;
    wxFrame* frame = nullptr;
    PWVehicleSettingsPanel* panel = nullptr;
    std::string m_Dir;
    std::string m_Path;
};

TEST_F(PWVehicleSettingsPanelTest, WindowTreeBeforeAnyVehicle)
{
    // The toolkit's class names are wide strings, hence the L; the macro compares their
    // characters, not the pointers.
    EXPECT_STREQ(panel->GetClassInfo()->GetClassName(), L"PWVehicleSettingsPanel");
    // This style stops command events from travelling on to the panel's parents.
    EXPECT_TRUE(panel->HasExtraStyle(wxWS_EX_BLOCK_EVENTS));
    EXPECT_EQ(panel->GetName(), "panel");
    ASSERT_NE(grid(), nullptr);
    EXPECT_EQ(grid()->GetId(), 32501);
    EXPECT_EQ(grid()->GetName(), "grid");
    EXPECT_NE(dynamic_cast<PWVehicleSettingsGridTable*>(grid()->GetTable()), nullptr);
    // The grid's first table is gone and nothing shows yet.
    EXPECT_EQ(grid()->GetNumberRows(), 0);
    EXPECT_EQ(grid()->GetNumberCols(), 0);
    EXPECT_EQ(grid()->GetRowLabelSize(), 0);
    EXPECT_EQ(grid()->GetColLabelSize(), 0);

    wxButton* edit = dynamic_cast<wxButton*>(panel->FindWindow(32502));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->IsShown());
    EXPECT_EQ(edit->GetLabel(), "Edit Vehicle");
    EXPECT_EQ(edit->GetFont().GetPointSize(), 14);
    EXPECT_EQ(panel->GetDescriptionText()->GetFont().GetPointSize(), 14);
    EXPECT_TRUE(panel->GetOwnerText()->GetLabel().StartsWith("Owner: "));
    EXPECT_TRUE(panel->GetVinText()->GetLabel().StartsWith("VIN: "));

    // The hidden button still calls back when clicked.
    Load();
    // A hidden button can't be clicked by a user, so the event goes straight to its handler. Load
    // has to come first, as it sets the edit callback.
    wxCommandEvent click(wxEVT_BUTTON, 32502);
    click.SetEventObject(edit);
    edit->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(g_edits, 1);

    panel->SetVehicleDescription("2004 Ford Focus Wagon");
    panel->SetOwnerText("Owner: Ann");
    panel->SetVinText("VIN: 1FAHP3");
    EXPECT_EQ(panel->GetDescriptionText()->GetLabel(), "2004 Ford Focus Wagon");
    EXPECT_EQ(panel->GetOwnerText()->GetLabel(), "Owner: Ann");
    EXPECT_EQ(panel->GetVinText()->GetLabel(), "VIN: 1FAHP3");
}

TEST_F(PWVehicleSettingsPanelTest, NothingToLoadLeavesTheGridAsItWas)
{
    struct Case {
        const char* what;
        FleetDb* database;
        uint32_t key;
    };
    // Each case sets both database and key, so none depends on the one before. Only one vehicle
    // was added, so the key 100 above it belongs to nobody.
    const Case cases[] = {
        {"no database", nullptr, vehicle},
        {"no vehicle", &db, 0xFFFFFFFFu},
        {"unknown vehicle", &db, vehicle + 100},
    };
    for (const Case& c : cases) {
        panel->SetDatabase(c.database);
        panel->SetVehicleKey(c.key);
        panel->LoadSettings();
        EXPECT_EQ(grid()->GetNumberRows(), 0) << c.what;
    }
    // A loaded grid stays too.
    Load();
    // One header row and the 20 standard rows.
    ASSERT_EQ(grid()->GetNumberRows(), 21);
    for (const Case& c : cases) {
        panel->SetDatabase(c.database);
        panel->SetVehicleKey(c.key);
        panel->LoadSettings();
        EXPECT_EQ(grid()->GetNumberRows(), 21) << c.what;
    }
}

TEST_F(PWVehicleSettingsPanelTest, FreshVehicleShowsHeaderAndStandardRows)
{
    Load();
    ASSERT_EQ(grid()->GetNumberCols(), 3);
    ASSERT_EQ(grid()->GetNumberRows(), 1 + static_cast<int>(kStandardRows.size()));
    const char* headers[3] = {"Setting", "Value", "Unit"};
    for (int col = 0; col < 3; ++col) {
        EXPECT_EQ(grid()->GetCellValue(0, col), headers[col]);
        EXPECT_TRUE(grid()->IsReadOnly(0, col));
        EXPECT_EQ(grid()->GetCellBackgroundColour(0, col), wxColour(233, 232, 228));
        EXPECT_EQ(grid()->GetCellFont(0, col).GetWeight(), wxFONTWEIGHT_BOLD);
    }
    for (size_t i = 0; i < kStandardRows.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        const wxString& name = kStandardRows[i].first;
        EXPECT_EQ(grid()->GetCellValue(row, 0), name);
        EXPECT_TRUE(grid()->IsReadOnly(row, 0)) << name;
        EXPECT_FALSE(grid()->IsReadOnly(row, 1)) << name;
        EXPECT_EQ(grid()->GetCellBackgroundColour(row, 0), wxColour(233, 232, 228)) << name;
        EXPECT_EQ(grid()->GetCellValue(row, 1), "") << name;
        EXPECT_EQ(grid()->GetCellValue(row, 2), kStandardRows[i].second) << name;
        // GetCellEditor hands out a counted reference, which the DecRef further down gives back;
        // the grid keeps its own.
        wxGridCellEditor* unitEditor = grid()->GetCellEditor(row, 2);
        auto* unitChoice = dynamic_cast<PWVehicleSettingsGridCellChoiceEditor*>(unitEditor);
        // A row has a unit drop-down exactly when the table names a first unit: "Curb weight" has
        // one, "MAF PID" doesn't.
        EXPECT_EQ(unitChoice != nullptr, !kStandardRows[i].second.empty()) << name;
        if (unitChoice) {
            EXPECT_TRUE(unitChoice->AllowsOthers()) << name;
        }
        unitEditor->DecRef();
        wxGridCellEditor* valueEditor = grid()->GetCellEditor(row, 1);
        auto* valueChoice = dynamic_cast<PWVehicleSettingsGridCellChoiceEditor*>(valueEditor);
        // Fuel type is the one standard row whose value, not its unit, comes from a list.
        EXPECT_EQ(valueChoice != nullptr, name == "Fuel type") << name;
        if (valueChoice) {
            ASSERT_EQ(valueChoice->GetChoices().size(), 2u);
            EXPECT_EQ(valueChoice->GetChoices()[0], "Gasoline");
            EXPECT_EQ(valueChoice->GetChoices()[1], "Diesel");
        }
        valueEditor->DecRef();
    }
    // The full lists of the rows with several units.
    const std::vector<std::pair<wxString, std::vector<wxString>>> lists = {
        {"Fuel tank capacity", {"gal (US)", "gal (UK)", "l"}},
        {"Frontal area", {"ft" + kSup2, "m" + kSup2}},
        {"Engine displacement", {"in" + kSup3, "l", "ml", "cc"}},
        {"Wheel circumference", {"in", "mm", "r/mile", "r/km"}},
        {"Curb weight", {"lb", "kg"}},
    };
    for (const auto& list : lists) {
        wxGridCellEditor* editor = grid()->GetCellEditor(FindRow(list.first), 2);
        auto* choice = dynamic_cast<PWVehicleSettingsGridCellChoiceEditor*>(editor);
        ASSERT_NE(choice, nullptr) << list.first;
        EXPECT_EQ(std::vector<wxString>(choice->GetChoices().begin(), choice->GetChoices().end()), list.second)
            << list.first;
        editor->DecRef();
    }
    // Loading wrote nothing and called nobody.
    EXPECT_TRUE(Stored().empty());
    // A change notice would wait for idle time, so the zero below proves something only after
    // pumping.
    Pump();
    EXPECT_EQ(g_changed, 0);
}

TEST_F(PWVehicleSettingsPanelTest, StoredSettingsMergeIntoTheirRowsOrFollowInDatabaseOrder)
{
    // Differs from the standard name in case only. It must fill the standard row, which keeps its
    // own spelling, rather than add a second one.
    ASSERT_EQ(db.SetSetting(vehicle, u"fuel TYPE", u"", u"Diesel", 0, true), FLEETDB_OK);
    ASSERT_EQ(db.SetSetting(vehicle, u"Boost limit", u"psi", u"18", 0, true), FLEETDB_OK);
    ASSERT_EQ(db.SetSetting(vehicle, u"Curb weight", u"stone", u"210", 0, true), FLEETDB_OK);
    ASSERT_EQ(db.SetSetting(vehicle, u"Axle count", u"", u"2", 0, true), FLEETDB_OK);
    // Other setting types are not this panel's.
    ASSERT_EQ(db.SetSetting(vehicle, u"Owner name", u"", u"Ann", FLEETDB_SETTING_OWNER, true), FLEETDB_OK);
    const std::vector<std::string> before = Stored();
    Load();

    // Header 1, standard rows 20, and 2 extras: Boost limit and Axle count. Fuel type and Curb
    // weight merge into their rows, and the owner setting is left out.
    ASSERT_EQ(grid()->GetNumberRows(), 23);
    const int fuel = FindRow("Fuel type");
    EXPECT_EQ(fuel, 2);
    EXPECT_EQ(grid()->GetCellValue(fuel, 1), "Diesel");
    // A unit outside the row's list is shown and kept.
    const int curb = FindRow("Curb weight");
    EXPECT_EQ(grid()->GetCellValue(curb, 1), "210");
    EXPECT_EQ(grid()->GetCellValue(curb, 2), "stone");
    // The extra rows follow in the order the database lists the names.
    PArrayString names;
    ASSERT_EQ(db.GetSettingNamesOfType(vehicle, 0, names), FLEETDB_OK);
    std::vector<std::string> extras;
    // Rows 1 to 20 are the standard ones, so a higher row marks an extra. This collects the extras
    // in database order, to be compared with grid rows 21 and 22.
    for (uint32_t i = 0; i < names.GetCount(); ++i)
        if (FindRow(PStringToWx(names.GetAt(i))) > 20)
            extras.push_back(S(PStringToWx(names.GetAt(i))));
    EXPECT_EQ(extras, (std::vector<std::string>{S(grid()->GetCellValue(21, 0)), S(grid()->GetCellValue(22, 0))}));
    const int boost = FindRow("Boost limit");
    ASSERT_GT(boost, 20);
    EXPECT_EQ(grid()->GetCellValue(boost, 1), "18");
    EXPECT_EQ(grid()->GetCellValue(boost, 2), "psi");
    const int axles = FindRow("Axle count");
    ASSERT_GT(axles, 20);
    EXPECT_EQ(grid()->GetCellValue(axles, 1), "2");
    EXPECT_EQ(grid()->GetCellValue(axles, 2), "");
    EXPECT_TRUE(grid()->IsReadOnly(boost, 0));
    wxGridCellEditor* editor = grid()->GetCellEditor(boost, 2);
    auto* choice = dynamic_cast<PWVehicleSettingsGridCellChoiceEditor*>(editor);
    ASSERT_NE(choice, nullptr);
    // With no standard list to draw on, the stored unit is the row's only choice.
    EXPECT_EQ(std::vector<wxString>(choice->GetChoices().begin(), choice->GetChoices().end()),
              std::vector<wxString>{"psi"});
    editor->DecRef();
    EXPECT_EQ(FindRow("Owner name"), -1);

    // Loading again rebuilds rather than adds, and writes nothing.
    Load();
    EXPECT_EQ(grid()->GetNumberRows(), 23);
    EXPECT_EQ(Stored(), before);
    Pump();
    EXPECT_EQ(g_changed, 0);
}

TEST_F(PWVehicleSettingsPanelTest, AnEditWritesTheWholeRowReplacingEveryUnit)
{
    ASSERT_EQ(db.SetSetting(vehicle, u"Curb weight", u"lb", u"3000", 0, true), FLEETDB_OK);
    Load();
    const int curb = FindRow("Curb weight");
    // Setting a cell through the grid goes to the panel's table, which stores the row right away,
    // with no editor open.
    grid()->SetCellValue(curb, 2, "kg");
    // The lb entry is gone and the number is taken over unconverted: 3000 lb becomes 3000 kg, not
    // 1361.
    EXPECT_EQ(Stored(), std::vector<std::string>{"Curb weight|kg|3000"});

    // An emptied value is stored empty, not deleted.
    grid()->SetCellValue(curb, 1, "");
    EXPECT_EQ(Stored(), std::vector<std::string>{"Curb weight|kg|"});

    // A row without a unit list stores an empty unit; a typed text as typed.
    const int maf = FindRow("MAF PID");
    grid()->SetCellValue(maf, 1, " SAE.MAF ");
    EXPECT_EQ(Stored(), (std::vector<std::string>{"Curb weight|kg|", "MAF PID|| SAE.MAF "}));

    // The header row is not a setting.
    grid()->SetCellValue(0, 1, "Anything");
    EXPECT_EQ(Stored().size(), 2u);

    // Three edits, one idle pass, one call; no further call without edits.
    EXPECT_EQ(g_changed, 0);
    // The edits above only raised a flag; the idle pass turns them into a single call.
    Pump();
    EXPECT_EQ(g_changed, 1);
    Pump();
    EXPECT_EQ(g_changed, 1);
    grid()->SetCellValue(maf, 1, "SAE.MAF");
    Pump();
    EXPECT_EQ(g_changed, 2);

    // Without a callback the flag is still cleared.
    panel->SetSettingsChangedCallback(nullptr);
    // If this edit's flag outlived the pump without a callback, the next pump would bring the
    // count to 3.
    grid()->SetCellValue(maf, 1, "SAE.MAF2");
    Pump();
    panel->SetSettingsChangedCallback(CountChange);
    Pump();
    EXPECT_EQ(g_changed, 2);
}

TEST_F(PWVehicleSettingsPanelTest, AFailedWriteIsReportedAndTheRowShowsTheStoredValues)
{
    ASSERT_EQ(db.SetSetting(vehicle, u"Curb weight", u"lb", u"3000", 0, true), FLEETDB_OK);
    ASSERT_EQ(db.Close(), FLEETDB_OK);
    // Read-only, so the stored 3000 lb still loads but each write is refused.
    ASSERT_EQ(db.Open(P(m_Path.c_str()), FLEETDB_OPEN_READ_ONLY), FLEETDB_OK);
    Load();
    MessageCatcher catcher;

    struct Case {
        const char* row;
        int col;
        const char* typed;
        const char* value;  // what the row shows afterwards
        const char* unit;
    };
    // A refused edit puts its row back, so the second case again starts from 3000 lb. The last two
    // rows have nothing stored and fall back to an empty value with the unit shown at loading.
    const Case cases[] = {
        {"Curb weight", 1, "3500", "3000", "lb"},
        {"Curb weight", 2, "kg", "3000", "lb"},
        {"Frontal area", 1, "2.1", "", "ft\xC2\xB2"},  // nothing stored: as loaded
        {"MAF PID", 1, "SAE.MAF", "", ""},
    };
    for (const Case& c : cases) {
        const int row = FindRow(c.row);
        grid()->SetCellValue(row, c.col, c.typed);
        EXPECT_EQ(S(grid()->GetCellValue(row, 1)), c.value) << c.row << c.col;
        EXPECT_EQ(S(grid()->GetCellValue(row, 2)), c.unit) << c.row << c.col;
    }
    // One message box for each refused edit.
    ASSERT_EQ(catcher.titles.size(), 4u);
    EXPECT_EQ(catcher.titles[0], "Error");
    EXPECT_EQ(catcher.messages[0], "Failed to save vehicle setting!");
    EXPECT_EQ(Stored(), std::vector<std::string>{"Curb weight|lb|3000"});
    Pump();
    EXPECT_EQ(g_changed, 0);

    // A database that cannot hold settings yet refuses in the same way.
    ASSERT_EQ(db.Close(), FLEETDB_OK);
    ASSERT_EQ(db.Open(P(m_Path.c_str()), 0), FLEETDB_OK);
    // Set after opening and before Load, so that both reading and writing meet the lower revision.
    FleetDbTestAccess::SetRevision(db, 4);
    Load();
    EXPECT_EQ(grid()->GetNumberRows(), 21);
    // The file still holds 3000, but at this revision the panel gets no settings, so the row
    // appears as on a fresh vehicle.
    EXPECT_EQ(grid()->GetCellValue(FindRow("Curb weight"), 1), "");
    grid()->SetCellValue(FindRow("Drag coefficient"), 1, "0.3");
    EXPECT_EQ(grid()->GetCellValue(FindRow("Drag coefficient"), 1), "");
    // The catcher is still registered: four boxes from before and one more.
    EXPECT_EQ(catcher.titles.size(), 5u);
    Pump();
    EXPECT_EQ(g_changed, 0);
}

TEST_F(PWVehicleSettingsPanelTest, EditingAUnitOpensTheListAtOnceAndStoresTheChoice)
{
    Load();
    Pump();
    const int curb = FindRow("Curb weight");
    grid()->SetGridCursor(curb, 2);
    // Opens the editor as a user's edit would, which creates and shows the combo box.
    grid()->EnableCellEditControl();
    ASSERT_TRUE(grid()->IsCellEditControlShown());
    wxGridCellEditor* editor = grid()->GetCellEditor(curb, 2);
    auto* choice = dynamic_cast<PWVehicleSettingsGridCellChoiceEditor*>(editor);
    ASSERT_NE(choice, nullptr);
    wxComboBox* combo = choice->GetComboBox();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetName(), "comboBox");
    EXPECT_FALSE(combo->HasFlag(wxCB_READONLY));
    // The native list reports whether its pop-up is shown.
    auto popupShown = [combo] {
        // Asks GTK through the native widget's property; the null pointer ends the property list.
        gboolean shown = FALSE;
        g_object_get(G_OBJECT(combo->GetHandle()), "popup-shown", &shown, nullptr);
        return shown != FALSE;
    };
    bool dropped = popupShown();
    // The pop-up may need a few rounds of events to appear. This gives up after 40 rounds with 10
    // ms of sleep in each, about 0.4 s, so a list that stays closed fails the test instead of
    // hanging it.
    for (int i = 0; i < 40 && !dropped; ++i) {
        Pump(1);
        wxMilliSleep(10);
        dropped = popupShown();
    }
    EXPECT_TRUE(dropped);
    // Closes the pop-up before the value is set and the edit ends, so it isn't left open over a
    // hidden editor.
    combo->Dismiss();
    combo->SetValue("kg");
    grid()->SaveEditControlValue();
    grid()->DisableCellEditControl();
    editor->DecRef();
    // The value was empty when the unit was chosen, and the row is stored all the same.
    EXPECT_EQ(Stored(), std::vector<std::string>{"Curb weight|kg|"});

    // A clone keeps the choices and the other-values setting.
    PWVehicleSettingsGridCellChoiceEditor strict(wxArrayString(), false);
    wxGridCellEditor* clone = strict.Clone();
    auto* copy = dynamic_cast<PWVehicleSettingsGridCellChoiceEditor*>(clone);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->AllowsOthers());
    clone->DecRef();
}

TEST_F(PWVehicleSettingsPanelTest, ColumnWidthsAreFixed)
{
    Load();
    // The columns add up to 600, so the frame is tried wider (700 and 1400) and narrower (500)
    // than that; the widths neither stretch nor shrink.
    for (wxSize size : {wxSize(700, 800), wxSize(1400, 900), wxSize(500, 400)}) {
        frame->SetSize(size);
        frame->Layout();
        Pump();
        EXPECT_EQ(grid()->GetColSize(0), 210) << size.x;
        EXPECT_EQ(grid()->GetColSize(1), 290) << size.x;
        EXPECT_EQ(grid()->GetColSize(2), 100) << size.x;
    }
    // Sizing the grid puts widths back that something else changed.
    grid()->SetColSize(1, 40);
    // Carries the size the grid already has and is delivered by hand, so the handler runs without
    // a real resize.
    wxSizeEvent size(grid()->GetSize(), 32501);
    size.SetEventObject(grid());
    grid()->GetEventHandler()->ProcessEvent(size);
    EXPECT_EQ(grid()->GetColSize(1), 290);
}

}  // namespace
