// The OBD-II database reader against fixture files: opening and refusing,
// vehicle lookup and selection, systems, translations, trouble-code texts
// and module names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "databasetestkit.h"
#include "obdii/obdiilog.h"

namespace {

using dbtest::DatabaseTest;
using dbtest::List;
using dbtest::Strings;
using pidtest::Utf8;

// Logged on every refused open in the cases below, whatever the cause, so one text serves them
// all.
const char kInvalidLine[] = "This is an invalid or incompatible OBD-II database!\n";

// The fixture as built has compatibility level 1 and revision 4. A higher level, a revision of 0
// or NULL, and a missing row, table or column must all end in the same plain refusal.
TEST_F(DatabaseTest, OpenRefusesWhatIsNoCompatibleDatabase)
{
    struct Case {
        const char* name;
        const char* sql;
        bool opens;
    };
    const Case cases[] = {
        {"as built", "", true},
        {"compatibility 2", "UPDATE _OBDII_MASTER_LIST_ SET COMPATIBILITY_LEVEL = 2;", false},
        {"revision 0", "UPDATE _OBDII_MASTER_LIST_ SET DATABASE_REVISION = 0;", false},
        {"revision NULL", "UPDATE _OBDII_MASTER_LIST_ SET DATABASE_REVISION = NULL;", false},
        {"no row", "DELETE FROM _OBDII_MASTER_LIST_;", false},
        {"no master list", "DROP TABLE _OBDII_MASTER_LIST_;", false},
        {"no revision column", "ALTER TABLE _OBDII_MASTER_LIST_ DROP COLUMN DATABASE_REVISION;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        // A new reader for each case, so nothing read by an earlier open can make a later one
        // pass.
        ObdiiDatabase fresh(&instance);
        EXPECT_EQ(dbtest::OpenFixture(fixtures, fresh, "case.db", c.sql), c.opens);
        // The two lines exclude each other: a refused file logs only the first and an opened one
        // only the second.
        EXPECT_EQ(Logged(kInvalidLine), !c.opens);
        EXPECT_EQ(Logged("Successfully opened database!\n"), c.opens);
    }
}

TEST_F(DatabaseTest, TroubleCodeTablesAreReadAtOpen)
{
    ASSERT_TRUE(Open());
    // The two lists run in parallel: the entry at one index in the manufacturers belongs to the
    // table at the same index in the names, so DTC_OHARE goes with O'Hare Motors.
    EXPECT_EQ(Strings(database.GetTroubleCodeTableNames()), (std::vector<std::string>{"DTC_SAE", "DTC_OHARE"}));
    EXPECT_EQ(Strings(database.GetTroubleCodeTableManufacturers()),
              (std::vector<std::string>{"GENERIC", "O'Hare Motors"}));
    EXPECT_TRUE(Logged("Loaded information about 2 trouble code tables.\n"));

    // Without the master list of code tables the file still opens.
    ObdiiDatabase other(&instance);
    ASSERT_TRUE(dbtest::OpenFixture(fixtures, other, "nodtc.db", "DROP TABLE _DTC_MASTER_LIST_;"));
    EXPECT_EQ(other.GetTroubleCodeTableNames().GetCount(), 0u);
    EXPECT_EQ(other.GetTroubleCodeTableManufacturers().GetCount(), 0u);
}

// Needs an external tool to encrypt the fixture and is skipped where that was not built. Both
// kinds of encryption must open with nothing but the password, as Open is not told which kind it
// gets.
TEST_F(DatabaseTest, EncryptedFileOpensOnlyWithItsPassword)
{
    if (!ObdiiFixtureDatabase::HasPdbCrypt())
        GTEST_SKIP() << "pdbcrypt was not built";
    const std::string plain = fixtures.Build("plain.db", {"testvehicles.sql"});
    ASSERT_FALSE(plain.empty());
    // Contains a letter outside ASCII, two bytes in UTF-8, so the test also covers the conversion
    // of the password from wide text.
    const std::string password = "Fj0rd-\xC3\xA5-7";
    for (const char* kind : {"aes128", "rc4"}) {
        SCOPED_TRACE(kind);
        const std::string sealed = fixtures.Encrypt(plain, std::string(kind) + ".db", password, kind);
        ASSERT_FALSE(sealed.empty());
        ClearLog();
        ObdiiDatabase right(&instance);
        EXPECT_TRUE(right.Open(Utf8ToWideString(sealed.c_str()), Utf8ToWideString(password.c_str())));
        PString key;
        // A lookup after opening shows that rows can really be read with this key.
        EXPECT_EQ(right.FindVehicleKey(u"2007", u"O'Hare Motors", u"Falcon", u"2.4L", key), kObdiiStatusSuccess);

        // Both failing opens use the same reader, with a wrong password first and then none at
        // all.
        ObdiiDatabase wrong(&instance);
        EXPECT_FALSE(wrong.Open(Utf8ToWideString(sealed.c_str()), u"Fj0rd"));
        EXPECT_FALSE(wrong.Open(Utf8ToWideString(sealed.c_str()), PString()));
        EXPECT_TRUE(Logged("Failed to open database file! SQLITE_NOTADB[26]: The specificed encryption key is invalid "
                           "or the file is not a database.\n"));
        // The wrong password is the beginning of the right one, so one search finds either of
        // them. Neither may appear in any line, including those about the failed opens.
        for (const std::string& line : Lines())
            EXPECT_EQ(line.find("Fj0rd"), std::string::npos) << line;
    }
    // A file that is no database at all fails the same way.
    ObdiiDatabase missing(&instance);
    EXPECT_FALSE(missing.Open(Utf8ToWideString(fixtures.PathOf("absent.db").c_str()), PString()));
    // The path is logged even though the open fails, which tells a reader of the log which file
    // was meant.
    EXPECT_TRUE(Logged("Opening database file: " + fixtures.PathOf("absent.db") + "\n"));
}

// The make with an apostrophe must match as it stands. The make in the last case has quotes that
// would change the condition if pasted in raw; here it is just a name that no row has.
TEST_F(DatabaseTest, FindVehicleKey)
{
    ASSERT_TRUE(Open());
    struct Case {
        const char16_t* year;
        const char16_t* make;
        const char16_t* model;
        const char16_t* type;
        ObdiiStatusCode result;
        const char* key;
        bool multiple;
    };
    // The Heron has more than one matching row: the lookup still succeeds with the first key and
    // adds an error line to the log. A miss gives kObdiiStatusNotFound and leaves the key empty.
    const Case cases[] = {
        {u"2007", u"O'Hare Motors", u"Falcon", u"2.4L", kObdiiStatusSuccess, "OHARE_FALCON_2007", false},
        {u"2009", u"Brightwater", u"Heron", u"1.6L", kObdiiStatusSuccess, "BW_HERON_2009_A", true},
        {u"2007", u"O'Hare Motors", u"Falcon", u"3.0L", kObdiiStatusNotFound, "", false},
        {u"2007", u"x') OR ('1'='1", u"Falcon", u"2.4L", kObdiiStatusNotFound, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ClearLog();
        PString key;
        EXPECT_EQ(database.FindVehicleKey(c.year, c.make, c.model, c.type, key), c.result);
        EXPECT_EQ(Utf8(key), c.key);
        EXPECT_EQ(Logged("ERROR: Multiple vehicles matching that year/make/model/type! PLEASE CONTACT TECH SUPPORT!\n"),
                  c.multiple);
    }
}

// Loads the same vehicle twice, without and with the generic flag, and compares systems, variables
// and variants.
TEST_F(DatabaseTest, GenericRowsJoinUnderFlagBitZero)
{
    ASSERT_TRUE(Open());
    // Without the flag only the vehicle's own rows count.
    ASSERT_TRUE(Select(u"OHARE_FALCON_2007", 0));
    EXPECT_EQ(SystemNames(), (std::vector<std::string>{"OHARE_ECM", "OHARE_TCM"}));
    PString value;
    EXPECT_TRUE(vehicle().GetVehicleVariableString(u"ORIGIN", value));
    EXPECT_EQ(Utf8(value), "vehicle");
    // This variable comes from the generic row only, so it must be absent here and is found after
    // the second Select.
    EXPECT_FALSE(vehicle().HasVehicleVariable(u"MIN_BUS_IDLE"));
    // The column holds "TURBO,,AWD", as the log line at the end shows; the empty piece between the
    // commas does not become a variant.
    EXPECT_EQ(Strings(vehicle().GetEcuVariants()), (std::vector<std::string>{"TURBO", "AWD"}));
    EXPECT_TRUE(Logged("Loading vehicle information for Year: Y Make: M Model: M Type: T Obdii_Key: OHARE_FALCON_2007 "
                       "VehicleFlags: 0x00000000"));

    // With it, the generic rows come in row order: the generic vehicle's row
    // is the first of the file, so its ORIGIN is found first.
    ASSERT_TRUE(Select(u"OHARE_FALCON_2007", kObdiiVehicleFlagIncludeGeneric));
    EXPECT_EQ(SystemNames(), (std::vector<std::string>{"OHARE_ECM", "OBDII_GENERIC", "OHARE_TCM"}));
    EXPECT_TRUE(vehicle().GetVehicleVariableString(u"ORIGIN", value));
    EXPECT_EQ(Utf8(value), "generic");
    uint32_t idle = 0;
    // Asked for in lower case on purpose: variable names are matched without regard to case.
    EXPECT_TRUE(vehicle().GetVehicleVariableUint32(u"min_bus_idle", idle));
    EXPECT_EQ(idle, 0x1Fu);
    EXPECT_TRUE(Logged("Vehicle variables are: ORIGIN=vehicle|BOOST_LIMIT=31"));
    EXPECT_TRUE(Logged("Vehicle ECU variants are: TURBO,,AWD"));
}

// The format is name=value pairs separated by |. Values stay text, so $1F is not turned into a
// number here. Parsing stops being valid at a piece without = or without a name, but pairs read
// before it are kept: "A=1|B" returns false and still leaves A as 1.
TEST_F(DatabaseTest, VehicleVariableTexts)
{
    ASSERT_TRUE(Open());
    const std::string kBad[] = {
        "ObdiiDatabase::ParseVehicleVars(): Invalid vehicle variable string: ",
        "ERROR: Invalid vehicle variable string for selected vehicle!\n",
        "ERROR: SOME FUNCTIONALITY MAY NOT WORK CORRECTLY, PLEASE NOTIFY TECHNICAL SUPPORT!\n",
    };
    struct Case {
        const char16_t* text;
        bool ok;
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {u"A=1|B=$1F", true, "1", "$1F"},
        {u"A=1|B", false, "1", nullptr},
        {u"A=1|=2", false, "1", nullptr},
        {u"", true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        // ParseVehicleVars adds to the vehicle of the shared instance, so A from the case before
        // would still be found without this.
        vehicle().Clear();
        ClearLog();
        EXPECT_EQ(database.ParseVehicleVars(c.text), c.ok);
        PString value;
        EXPECT_EQ(vehicle().GetVehicleVariableString(u"A", value), c.a != nullptr);
        // The text starts out empty and a failed lookup leaves it so, which makes "" the expected
        // value for a missing A.
        EXPECT_EQ(Utf8(value), c.a ? c.a : "");
        EXPECT_EQ(vehicle().GetVehicleVariableString(u"B", value), c.b != nullptr);
        EXPECT_EQ(Logged(kBad[0] + Utf8(c.text) + "\n"), !c.ok);
        EXPECT_EQ(Logged(kBad[1]), !c.ok);
        EXPECT_EQ(Logged(kBad[2]), !c.ok);
    }

    // The same bad text in the file fails the load.
    ObdiiDatabase bad(&instance);
    ASSERT_TRUE(dbtest::OpenFixture(
        fixtures, bad, "badvars.db",
        "UPDATE _VEHICLE_MASTER_LIST_ SET VEHICLE_VARS = 'A=1|B' WHERE OBDII_KEY = 'OHARE_FALCON_2007';"));
    vehicle().Select(u"", u"", u"", u"", u"OHARE_FALCON_2007", 0);
    EXPECT_FALSE(bad.LoadVehicleInformation());
    // The load reports failure, yet A was stored before the bad piece was reached and stays in the
    // vehicle.
    EXPECT_TRUE(vehicle().HasVehicleVariable(u"A"));
}

// The variant column is optional. Reading it raises an exception that is caught and logged, and
// the rest of the row is loaded as usual, which BOOST_LIMIT shows.
TEST_F(DatabaseTest, MissingEcuVariantColumnStillSelects)
{
    ASSERT_TRUE(Open("ALTER TABLE _VEHICLE_MASTER_LIST_ DROP COLUMN ECU_VARIANT;"));
    EXPECT_TRUE(Select(u"OHARE_FALCON_2007", 0));
    EXPECT_EQ(vehicle().GetEcuVariants().GetCount(), 0u);
    EXPECT_TRUE(vehicle().HasVehicleVariable(u"BOOST_LIMIT"));
    EXPECT_TRUE(Logged("This database doesn't seem to have an ECU_VARIANT column. Selecting vehicle anyways with no "
                       "ECU variants!\n"));
    EXPECT_TRUE(Logged("ObdiiDatabase::LoadVehicleInformation(): Unhandled SQL Exception (while trying to load ECU "
                       "variant list): PSQL_ERROR[1000]: Invalid field name (ECU_VARIANT)\n"));
}

// Tells apart what loading forgives and what it does not: an unknown system id or a NULL priority
// is accepted, while a duplicated id or a missing column makes the load return false.
TEST_F(DatabaseTest, SystemIdsMissingDuplicatedOrBroken)
{
    struct Case {
        const char* name;
        const char* sql;
        bool loads;
        std::vector<std::string> systems;
        const char* line;
    };
    // Systems come out by rising priority, as the last case shows: with its priority read as 0,
    // OHARE_TCM moves ahead of OHARE_ECM. In the duplicate case one OHARE_TCM is kept and loading
    // ends there, so OHARE_ECM is never added.
    const Case cases[] = {
        {"missing id skipped",
         "UPDATE _VEHICLE_MASTER_LIST_ SET DIAGNOSTIC_SYSTEMS = 'GHOST,OHARE_ECM' WHERE OBDII_KEY = 'OHARE_FALCON_2007';",
         true,
         {"OHARE_ECM"},
         nullptr},
        {"duplicate id stops after the first",
         "INSERT INTO _DIAGNOSTIC_SYSTEM_MASTER_LIST_ SELECT * FROM _DIAGNOSTIC_SYSTEM_MASTER_LIST_ "
         "WHERE SYSTEM_ID = 'OHARE_TCM';",
         false,
         {"OHARE_TCM"},
         "ERROR: DIAGNOSTIC SYSTEM 'OHARE_TCM' IS NOT UNIQUE! PLEASE NOTIFY TECH SUPPORT!"},
        {"missing column refuses the system",
         "ALTER TABLE _DIAGNOSTIC_SYSTEM_MASTER_LIST_ DROP COLUMN ECU_PING;",
         false,
         {},
         "ObdiiDatabase::LoadDiagnosticSystem(): Unhandled SQL Exception: PSQL_ERROR[1000]: Invalid field name "
         "(ECU_PING)\n"},
        {"NULL priority reads 0",
         "UPDATE _DIAGNOSTIC_SYSTEM_MASTER_LIST_ SET SYSTEM_PRIORITY = NULL WHERE SYSTEM_ID = 'OHARE_TCM';",
         true,
         {"OHARE_TCM", "OHARE_ECM"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        ObdiiDatabase fresh(&instance);
        ASSERT_TRUE(dbtest::OpenFixture(fixtures, fresh, "case.db", c.sql));
        vehicle().Select(u"", u"", u"", u"", u"OHARE_FALCON_2007", 0);
        EXPECT_EQ(fresh.LoadDiagnosticSystems(), c.loads);
        EXPECT_EQ(SystemNames(), c.systems);
        // A null line means that the case makes no demand on the log.
        if (c.line) {
            EXPECT_TRUE(Logged(c.line));
        }
        // The systems are held by the instance's vehicle, which outlives this round's reader, so
        // they are dropped before the next round.
        vehicle().Clear();
    }
}

// With a language set, a translated column is preferred, but an empty text or a missing column
// falls back to the plain one. This is checked for system names, trouble codes and module names.
TEST_F(DatabaseTest, TranslatedColumnsFallBackToThePlainOne)
{
    ASSERT_TRUE(Open());
    instance.SetLanguage(u"de");
    ASSERT_TRUE(Select(u"OHARE_FALCON_2007", kObdiiVehicleFlagIncludeGeneric));
    // TCM has a German name, ECM an empty one.
    std::vector<std::string> names;
    for (uint32_t i = 0; i < vehicle().GetDiagnosticSystemCount(); ++i)
        names.push_back(Utf8(vehicle().GetDiagnosticSystem(i)->GetDisplayName()));
    // OHARE_ECM has only an empty German name and therefore shows the plain "Engine", while the
    // other two show their translations.
    EXPECT_EQ(names, (std::vector<std::string>{"Engine", "OBD-II allgemein", "Getriebe"}));

    PString description, manufacturer;
    EXPECT_TRUE(database.GetTroubleCodeDescription(u"P0133", u"DTC_SAE", description, manufacturer));
    EXPECT_EQ(Utf8(description), "Lambdasonde reagiert langsam, Bank 1 Sonde 1");
    // P0300 has no German text in this table although P0133 has one, so the fallback works row by
    // row.
    EXPECT_TRUE(database.GetTroubleCodeDescription(u"P0300", u"DTC_SAE", description, manufacturer));
    EXPECT_EQ(Utf8(description), "Misfires in more than one cylinder");
    // A table without any translation column serves the plain text.
    EXPECT_TRUE(database.GetTroubleCodeDescription(u"P0300", u"DTC_OHARE", description, manufacturer));
    EXPECT_EQ(Utf8(description), "Misfire: read the cylinder codes");

    PString name;
    EXPECT_TRUE(database.SearchModuleNameTable(u"MODULES_SAE", 0x7E8, name));
    EXPECT_EQ(Utf8(name), "Motor Antwort");

    // The change takes effect on the next query, without opening the file or selecting the vehicle
    // again.
    instance.SetLanguage(u"EN");
    EXPECT_TRUE(database.SearchModuleNameTable(u"MODULES_SAE", 0x7E8, name));
    EXPECT_EQ(Utf8(name), "Engine Response");
}

// A system searches only the code tables of its own list, in order, and the first table with a
// text for the code answers and also supplies the manufacturer. That is why P0133 is known to
// OHARE_ECM through the generic table but not to OHARE_TCM, and why P1234 is unknown to
// OBDII_GENERIC.
TEST_F(DatabaseTest, TroubleCodeDescriptionsThroughTheSystems)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(Select(u"OHARE_FALCON_2007", kObdiiVehicleFlagIncludeGeneric));
    struct Case {
        const char16_t* system;
        const char16_t* code;
        bool found;
        const char* description;
        const char* manufacturer;
    };
    const Case cases[] = {
        {u"OBDII_GENERIC", u"P0133", true, "Oxygen sensor slow to respond, bank 1 sensor 1", "GENERIC"},
        // The first row of P1234 has an empty text; the second answers.
        {u"OHARE_ECM", u"P1234", true, "Boost pressure sensor reads out of range", "O'Hare Motors"},
        // The maker's table comes first in the system's list.
        {u"OHARE_ECM", u"P0300", true, "Misfire: read the cylinder codes", "O'Hare Motors"},
        {u"OHARE_ECM", u"P0133", true, "Oxygen sensor slow to respond, bank 1 sensor 1", "GENERIC"},
        {u"OHARE_ECM", u"P0999", false, "", ""},
        {u"OHARE_TCM", u"P0133", false, "", ""},
        {u"OBDII_GENERIC", u"P1234", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.code));
        PString description, manufacturer;
        // The found system is used without a null check, so each case must name a system that the
        // Select above has loaded.
        EXPECT_EQ(vehicle().FindDiagnosticSystem(c.system)->GetTroubleCodeDescription(c.code, description, manufacturer),
                  c.found);
        EXPECT_EQ(Utf8(description), c.description);
        EXPECT_EQ(Utf8(manufacturer), c.manufacturer);
    }
}

// Rows name a range of addresses with both ends included. The first cases sit on the edges: 0x7E7
// is still "Engine", 0x7E8 is already "Engine Response", 0x7EF is its last address and 0x7F0 has
// no name.
TEST_F(DatabaseTest, ModuleNameRanges)
{
    ASSERT_TRUE(Open());
    struct Case {
        std::vector<const char16_t*> tables;
        uint32_t address;
        const char* name;  // null: no hit
    };
    const Case cases[] = {
        {{u"MODULES_SAE"}, 0x7E8, "Engine Response"},
        {{u"MODULES_SAE"}, 0x7E7, "Engine"},
        {{u"MODULES_SAE"}, 0x7E0, "Engine"},
        {{u"MODULES_SAE"}, 0x7EF, "Engine Response"},
        {{u"MODULES_SAE"}, 0x10, "Engine Controller"},  // range text 0x10
        {{u"MODULES_SAE"}, 0x7F0, nullptr},
        // Overlapping rows: the first returned wins.
        {{u"MODULES_OHARE"}, 0x7E8, "Falcon Engine"},
        {{u"MODULES_OHARE"}, 0x7E9, "Falcon Powertrain"},
        // In both tables: the first table of the list names it.
        {{u"MODULES_OHARE", u"MODULES_SAE"}, 0x7E8, "Falcon Engine"},
        {{u"MODULES_SAE", u"MODULES_OHARE"}, 0x7E8, "Engine Response"},
        {{u"MODULES_OHARE", u"MODULES_SAE"}, 0x14, "Engine Controller"},
        {{}, 0x7E8, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        PArrayString tables;
        for (const char16_t* table : c.tables)
            tables.Add(table);
        // A start value that no table contains shows that a miss leaves the caller's text as it
        // was, rather than clearing it.
        PString name(u"untouched");
        EXPECT_EQ(database.SearchModuleNameTables(c.address, name, tables), c.name != nullptr);
        EXPECT_EQ(Utf8(name), c.name ? c.name : "untouched");
    }

    ClearLog();
    PString name;
    EXPECT_FALSE(database.SearchModuleNameTables(0x7E8, name, List({u"MODULES_NONE"})));
    // Counts the lines that start with this text, since rfind with position 0 only matches at the
    // beginning. A table that does not exist gives a plain miss and exactly one traced exception.
    int traced = 0;
    for (const std::string& line : Lines())
        traced += line.rfind("ObdiiDatabase::SearchModuleNameTable(): Unhandled SQL Exception: ", 0) == 0;
    EXPECT_EQ(traced, 1);
}

TEST_F(DatabaseTest, TableNamesFromTheFileCannotRewriteTheQuery)
{
    ASSERT_TRUE(Open());
    // Formatted raw, each of these would answer for every code or run a
    // statement of its own; quoted, each only names a table that does not
    // exist.
    const char16_t* const kHostile[] = {
        u"DTC_SAE --",
        u"DTC_SAE\" WHERE 1 = 1 OR DTC = \"",
        u"DTC_SAE; DROP TABLE DTC_SAE; --",
        u"DTC_SAE WHERE 1 = 1 UNION SELECT * FROM DTC_OHARE --",
    };
    for (const char16_t* table : kHostile) {
        SCOPED_TRACE(Utf8(table));
        PString description, manufacturer;
        EXPECT_FALSE(database.GetTroubleCodeDescription(u"P9999", table, description, manufacturer));
        PString name;
        EXPECT_FALSE(database.SearchModuleNameTable(table, 0x7E8, name));
    }
    PString description, manufacturer;
    // The same for the code itself: the quotes are part of the value, so the whole text is
    // compared with the column and matches no row.
    EXPECT_FALSE(database.GetTroubleCodeDescription(u"P0133' OR '1' = '1", u"DTC_SAE", description, manufacturer));
    // Checked after all the texts above have been through, one of which contains a DROP TABLE; the
    // table must still be there and still answer.
    EXPECT_TRUE(database.TableExists(u"DTC_SAE"));
    EXPECT_TRUE(database.GetTroubleCodeDescription(u"P0133", u"DTC_SAE", description, manufacturer));
}

TEST_F(DatabaseTest, QueryHelpers)
{
    ASSERT_TRUE(Open());
    EXPECT_EQ(database.GetCompatibilityLevel(), 1);
    EXPECT_EQ(database.GetDatabaseRevision(), 4);
    // Doubling is how SQL writes a single quote inside a quoted text, so O'Hare's becomes
    // O''Hare''s.
    EXPECT_EQ(Utf8(database.EscapeSqlText(u"O'Hare's")), "O''Hare''s");

    // Pieces: empty ones between separators kept, a trailing one adds none.
    struct Case {
        const char* value;
        const char16_t* separator;
        std::vector<std::string> pieces;
    };
    // ",A," gives an empty piece and A, with nothing after the last comma. Only the given
    // separator splits, so the commas inside PASS($10,$F1) survive a split at |, and a separator
    // of two characters counts as one unit.
    const Case cases[] = {
        {"A,B", u",", {"A", "B"}},
        {"A,,B", u",", {"A", "", "B"}},
        {",A,", u",", {"", "A"}},
        {"", u",", {}},
        {"PASS($10,$F1)|FLOW($7E8,$7E0)", u"|", {"PASS($10,$F1)", "FLOW($7E8,$7E0)"}},
        {"A::B", u"::", {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        PSqlResultSet row;
        // The query selects a constant, so each list text can be tried as a column named LIST
        // without a table behind it.
        ASSERT_TRUE(database.ExecuteQuery(PString::FromFormat(u"SELECT '%S' AS LIST;", c.value), row));
        // The result has to be moved to its first row before a column can be read.
        ASSERT_TRUE(database.NextRow(row));
        EXPECT_EQ(Strings(database.GetColumnStringList(row, u"LIST", c.separator)), c.pieces);
    }

    // A query that does not compile is traced on the script channel.
    static std::vector<std::string> printed;
    printed.clear();
    ObdiiSetScriptPrintCallback([](const PChar* text) { printed.push_back(Utf8(PString(text))); });
    // Printing is switched on for just the next two calls, so the queries above do not show up in
    // the list compared at the end.
    ObdiiSetScriptPrintEnabled(true);
    PSqlResultSet result;
    EXPECT_FALSE(database.ExecuteQuery(u"SELECT * FROM NOWHERE;", result));
    EXPECT_FALSE(database.TableExists(u"NOWHERE"));
    ObdiiSetScriptPrintEnabled(false);
    // The callback is a global setting, so it is removed before the test ends.
    ObdiiSetScriptPrintCallback(nullptr);
    // The failed query prints its text and the error. TableExists prints only its question and its
    // answer, not the query it runs.
    EXPECT_EQ(printed, (std::vector<std::string>{
                           "Executing query: SELECT * FROM NOWHERE;\n",
                           "Failed to execute query! SQLITE_ERROR[1]: no such table: NOWHERE\n",
                           "Checking if table 'NOWHERE' exists...\n",
                           "Table 'NOWHERE' does not exist.\n",
                       }));
}

}  // namespace
