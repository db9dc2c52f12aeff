// Opening vehicle databases: flags, new files, every older revision, and
// files that must be refused without being changed.
#include "fleetdb/fleettesthelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace fleettest;
using filetest::ReadRaw;
using filetest::WriteRaw;

const char kLogLine[] = R"(PSqlException: -?\d+: .* \(File: .*lib/fleetdb/fleetdb\.cpp Line: [1-9]\d*\))";

std::string Text(const PString& s)
{
    return S(s);
}

// The eleven moved fields as the field getters of an open database see them.
std::vector<std::string> FieldsOf(FleetDb& db, uint32_t key)
{
    typedef FleetDbResult (FleetDb::*Getter)(uint32_t, PString&);
    const Getter getters[]
        = { &FleetDb::GetRegistration, &FleetDb::GetEngineDescription, &FleetDb::GetTransmissionDescription,
              &FleetDb::GetVehicleNotes, &FleetDb::GetOwnerName, &FleetDb::GetOwnerAddress, &FleetDb::GetOwnerPhone,
              &FleetDb::GetOwnerFax, &FleetDb::GetOwnerEmail, &FleetDb::GetOwnerNotes };
    std::vector<std::string> out;
    for (Getter get : getters) {
        PString value;
        EXPECT_EQ((db.*get)(key, value), FLEETDB_OK);
        out.push_back(Text(value));
    }
    uint32_t pounds = 99;
    EXPECT_EQ(db.GetCurbWeight(key, pounds), FLEETDB_OK);
    out.push_back(std::to_string(pounds));
    return out;
}

std::vector<std::string> Expected(const OldVehicle& v)
{
    return { v.registration, v.engine, v.transmission, v.notes, v.ownerName, v.ownerAddress, v.ownerPhone, v.ownerFax,
        v.ownerEmail, v.ownerNotes, std::to_string(v.weightPounds) };
}

// The settings rows the upgrade must have written, by vehicle key in the
// order written.
std::string ExpectedSettingRows(std::vector<OldVehicle> vehicles)
{
    std::sort(vehicles.begin(), vehicles.end(), [](const OldVehicle& a, const OldVehicle& b) { return a.key < b.key; });
    std::string out;
    for (const OldVehicle& v : vehicles)
        for (const SettingRow& s : MovedSettings(v))
            out += std::to_string(v.key) + "|" + s.name + "|" + s.unit + "|" + s.value + "|" + std::to_string(s.type)
                + "\n";
    return out;
}

const char kSettingRows[]
    = "SELECT VEHICLE_KEY, SETTING_NAME, SETTING_UNIT, SETTING_VALUE, SETTING_TYPE FROM VEHICLE_SETTINGS "
      "ORDER BY VEHICLE_KEY, rowid;";

class FleetDbOpenTest : public FleetDbTest { };

TEST_F(FleetDbOpenTest, FlagsDecideBeforeTheFileIsTouched)
{
    struct Case {
        uint32_t flags;
        FleetDbResult result;
        bool created;
    } cases[] = {
        { FLEETDB_OPEN_UPGRADE, FLEETDB_ERROR_MISSING_FILE, false },
        { 0, FLEETDB_ERROR_MISSING_FILE, false },
        { FLEETDB_OPEN_READ_ONLY, FLEETDB_ERROR_MISSING_FILE, false },
        { FLEETDB_OPEN_READ_ONLY | FLEETDB_OPEN_CREATE, FLEETDB_ERROR_FLAGS, false },
        { FLEETDB_OPEN_READ_ONLY | FLEETDB_OPEN_UPGRADE, FLEETDB_ERROR_FLAGS, false },
        { 7, FLEETDB_ERROR_FLAGS, false },
        { FLEETDB_OPEN_CREATE, FLEETDB_OK, true },
        { FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE, FLEETDB_OK, true },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::string path = Path("missing-" + std::to_string(n++) + ".vdb");
        FleetDb db;
        EXPECT_EQ(db.Open(P(path), c.flags), c.result);
        db.Close();
        EXPECT_EQ(std::filesystem::exists(path), c.created);
    }

    // The flag rule also holds for a file that exists: it stays as it is.
    std::string path = Path("existing.vdb");
    BuildRevisionFile(path, 1, SampleVehicles());
    std::string before = *ReadRaw(path);
    FleetDb db;
    EXPECT_EQ(db.Open(P(path), FLEETDB_OPEN_READ_ONLY | FLEETDB_OPEN_UPGRADE), FLEETDB_ERROR_FLAGS);
    EXPECT_EQ(*ReadRaw(path), before);
    EXPECT_TRUE(g_LogLines.empty());
}

TEST_F(FleetDbOpenTest, NewFileHoldsTheCurrentSchema)
{
    std::string path = Path("new.vdb");
    FleetDb db;
    ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_CREATE), FLEETDB_OK);
    EXPECT_FALSE(db.HasNewerRevision());
    PArrayUint32 keys;
    keys.Add(42);
    EXPECT_EQ(db.GetVehicleKeys(keys), FLEETDB_OK);
    EXPECT_EQ(keys.GetCount(), 0u);
    db.Close();

    EXPECT_EQ(Rows(path, "SELECT name FROM sqlite_master ORDER BY rowid;"),
        "_FLEET_MASTER_LIST_\nVEHICLE_LIST\nLOG_FILE_INFO\nLOG_FILE_DATA\nVEHICLE_SETTINGS\n"
        "sqlite_autoindex_VEHICLE_SETTINGS_1\n");
    EXPECT_EQ(Rows(path, "SELECT * FROM _FLEET_MASTER_LIST_;"), "2|6|0|0\n");
    // Reopening an existing current file changes nothing in it.
    std::string before = *ReadRaw(path);
    ASSERT_EQ(db.Open(P(path), 0), FLEETDB_OK);
    db.Close();
    EXPECT_EQ(*ReadRaw(path), before);
    EXPECT_TRUE(g_LogLines.empty());
}

#ifdef DRIVALTO_PDBCRYPT
int RunShell(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        output.append(buf, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The stock shell reads what FleetDb wrote once the file is made plain, and
// sees every table and column of the current schema in its order.
TEST_F(FleetDbOpenTest, StockShellSeesTheSchemaOfANewAndAnUpgradedFile)
{
    std::string out;
    if (RunShell("sqlite3 -version", out) != 0)
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    std::string passwordFile = Path("password");
    WriteRaw(passwordFile, S(FleetDb::GetPassword()));

    std::string fresh = Path("fresh.vdb"), upgraded = Path("upgraded.vdb");
    BuildRevisionFile(upgraded, 1, SampleVehicles());
    for (const std::string& path : { fresh, upgraded }) {
        FleetDb db;
        ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
    }
    for (const std::string& path : { fresh, upgraded }) {
        ASSERT_EQ(RunShell(std::string("'") + DRIVALTO_PDBCRYPT + "' decrypt '" + path + "' '" + path
                          + ".plain' --password-file '" + passwordFile + "'",
                      out),
            0)
            << out;
        ASSERT_EQ(RunShell("sqlite3 -batch '" + path + ".plain' 'PRAGMA integrity_check'", out), 0);
        EXPECT_EQ(out, "ok\n");
    }

    const char kColumns[]
        = "SELECT m.name, p.name, p.type, ifnull(p.dflt_value, '') FROM sqlite_master m, pragma_table_info(m.name) p "
          "WHERE m.type = 'table' ORDER BY m.rowid, p.cid;";
    ASSERT_EQ(RunShell("sqlite3 -batch '" + fresh + ".plain' \"" + kColumns + "\"", out), 0);
    EXPECT_EQ(out,
        "_FLEET_MASTER_LIST_|COMPATIBILITY_LEVEL|INTEGER|\n"
        "_FLEET_MASTER_LIST_|DATABASE_REVISION|INTEGER|\n"
        "_FLEET_MASTER_LIST_|NEXT_VEHICLE_KEY|INTEGER|\n"
        "_FLEET_MASTER_LIST_|NEXT_LOGFILE_KEY|INTEGER|\n"
        "VEHICLE_LIST|VEHICLE_KEY|INTEGER|\n"
        "VEHICLE_LIST|OBDII_KEY|INTEGER|\n"
        "VEHICLE_LIST|DIAGNOSTIC_TYPE|INTEGER|\n"
        "VEHICLE_LIST|YEAR|TEXT|\n"
        "VEHICLE_LIST|MAKE|TEXT|\n"
        "VEHICLE_LIST|MODEL|TEXT|\n"
        "VEHICLE_LIST|TYPE|TEXT|\n"
        "VEHICLE_LIST|VIN|TEXT|\n"
        "VEHICLE_LIST|LAST_DIAGNOSTIC_TIME|INTEGER|\n"
        "VEHICLE_LIST|ISO_KWP_KEEPALIVE_INTERVAL|INTEGER|3000\n"
        "VEHICLE_LIST|OBDII_RESPONSE_TIMEOUT|INTEGER|200\n"
        "VEHICLE_LIST|DISABLE_MODE_09_SUPPORT|INTEGER|0\n"
        "VEHICLE_LIST|MINIMUM_BUS_IDLE_TIME|INTEGER|0\n"
        "VEHICLE_LIST|PRIMARY_ECU_ADDRESS|INTEGER|\n"
        "VEHICLE_LIST|PID_INFO|TEXT|\n"
        "VEHICLE_LIST|MODULE_INFO|TEXT|\n"
        "VEHICLE_LIST|DEFAULT_DIAGNOSTIC_SYSTEM|TEXT|\n"
        "VEHICLE_LIST|PID_STATE_DATA|TEXT|\n"
        "LOG_FILE_INFO|LOGFILE_KEY|INTEGER|\n"
        "LOG_FILE_INFO|VEHICLE_KEY|INTEGER|\n"
        "LOG_FILE_INFO|LOGFILE_NAME|TEXT|\n"
        "LOG_FILE_INFO|LOGFILE_TIME|INTEGER|\n"
        "LOG_FILE_INFO|LOGFILE_COMMENT|TEXT|\n"
        "LOG_FILE_INFO|LOGFILE_DATA_SIZE|INTEGER|\n"
        "LOG_FILE_DATA|LOGFILE_KEY|INTEGER|\n"
        "LOG_FILE_DATA|LOGFILE_DATA|BLOB|\n"
        "VEHICLE_SETTINGS|VEHICLE_KEY|INTEGER|\n"
        "VEHICLE_SETTINGS|SETTING_NAME|TEXT|\n"
        "VEHICLE_SETTINGS|SETTING_UNIT|TEXT|\n"
        "VEHICLE_SETTINGS|SETTING_VALUE|TEXT|\n"
        "VEHICLE_SETTINGS|SETTING_TYPE|INTEGER|\n"
        "VEHICLE_SETTINGS|SETTING_DATA|BLOB|\n"
        "VEHICLE_SETTINGS|SETTING_DATA_SIZE|INTEGER|\n");
    // Names and units compare without case, and one row per vehicle, name
    // and unit: the shell's own collation and unique index show it.
    EXPECT_NE(RunShell("sqlite3 -batch '" + fresh
                      + ".plain' \"INSERT INTO VEHICLE_SETTINGS VALUES (1, 'Fuel', 'L', "
                        "'1', 0, NULL, NULL); SELECT count(*) FROM VEHICLE_SETTINGS WHERE SETTING_NAME = 'FUEL' AND "
                        "SETTING_UNIT = 'l'; INSERT INTO VEHICLE_SETTINGS VALUES (1, 'fuel', 'l', '2', 0, NULL, "
                        "NULL);\"",
                  out),
        0); // the second insert fails
    EXPECT_NE(out.find("1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("UNIQUE constraint failed"), std::string::npos) << out;

    ASSERT_EQ(RunShell("sqlite3 -batch '" + upgraded
                      + ".plain' \"SELECT * FROM _FLEET_MASTER_LIST_; SELECT "
                        "count(*) FROM VEHICLE_SETTINGS;\"",
                  out),
        0);
    EXPECT_EQ(out, "2|6|6|\n33\n");
}
#endif

// Every older revision ends at level 2, revision 6, with the description
// and owner fields as settings: values with quotes, SQL and characters
// beyond ASCII included.
TEST_F(FleetDbOpenTest, EveryOlderRevisionUpgradesToTheCurrentOne)
{
    std::vector<OldVehicle> vehicles = SampleVehicles();
    for (uint32_t revision = 1; revision <= 5; ++revision) {
        SCOPED_TRACE(revision);
        std::string path = Path("rev" + std::to_string(revision) + ".vdb");
        BuildRevisionFile(path, revision, vehicles);
        FleetDb db;
        ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
        EXPECT_FALSE(db.HasNewerRevision());
        for (const OldVehicle& v : vehicles)
            EXPECT_EQ(FieldsOf(db, v.key), Expected(v)) << v.key;
        PArrayUint32 keys;
        ASSERT_EQ(db.GetVehicleKeys(keys), FLEETDB_OK);
        ASSERT_EQ(keys.GetCount(), 3u); // ordered by year: 1999, 2004, 2011
        EXPECT_EQ(keys.GetValue(0), 1u);
        EXPECT_EQ(keys.GetValue(1), 0u);
        EXPECT_EQ(keys.GetValue(2), 5u);
        db.Close();

        EXPECT_EQ(Rows(path,
                      "SELECT COMPATIBILITY_LEVEL, DATABASE_REVISION, NEXT_VEHICLE_KEY, NEXT_LOGFILE_KEY "
                      "FROM _FLEET_MASTER_LIST_;"),
            revision == 1 ? "2|6|6|NULL\n" : "2|6|6|0\n");
        EXPECT_EQ(Rows(path, kSettingRows), ExpectedSettingRows(vehicles));
        EXPECT_EQ(Rows(path, "SELECT count(*) FROM sqlite_master WHERE type = 'table';"), "5\n");
        // The added columns carry their defaults for the existing rows.
        EXPECT_EQ(Rows(path,
                      "SELECT DISABLE_MODE_09_SUPPORT, MINIMUM_BUS_IDLE_TIME, ISO_KWP_KEEPALIVE_INTERVAL, "
                      "OBDII_RESPONSE_TIMEOUT, PID_STATE_DATA FROM VEHICLE_LIST WHERE VEHICLE_KEY = 1;"),
            "0|0|3000|200|NULL\n");
        EXPECT_TRUE(g_LogLines.empty()) << g_LogLines[0];
    }
}

TEST_F(FleetDbOpenTest, RefusedFilesStayByteForByteAsTheyWere)
{
    const std::vector<OldVehicle> vehicles = SampleVehicles();
    struct Case {
        const char* name;
        uint32_t revision;
        int level;
        std::vector<std::string> extra;
        uint32_t flags;
        FleetDbResult result;
        bool logs;
    } cases[] = {
        { "revision 1 without upgrading", 1, -1, {}, FLEETDB_OPEN_CREATE, FLEETDB_ERROR_OLD_REVISION, false },
        { "revision 4 without flags", 4, -1, {}, 0, FLEETDB_ERROR_OLD_REVISION, false },
        { "level 3", 6, 3, {}, FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE, FLEETDB_ERROR_NEWER_LEVEL, false },
        { "level 3 of an old revision", 2, 3, {}, FLEETDB_OPEN_UPGRADE, FLEETDB_ERROR_NEWER_LEVEL, false },
        { "level 0", 6, 0, {}, FLEETDB_OPEN_UPGRADE, FLEETDB_ERROR_MASTER_ROW, false },
        { "revision 0", 6, -1, { "UPDATE _FLEET_MASTER_LIST_ SET DATABASE_REVISION = 0;" }, 3, FLEETDB_ERROR_MASTER_ROW,
            false },
        { "no master row", 6, -1, { "DELETE FROM _FLEET_MASTER_LIST_;" }, 3, FLEETDB_ERROR_MASTER_ROW, true },
        { "master table without its columns", 6, -1,
            { "DROP TABLE _FLEET_MASTER_LIST_;", "CREATE TABLE _FLEET_MASTER_LIST_ (X INTEGER);",
                "INSERT INTO _FLEET_MASTER_LIST_ VALUES (2);" },
            3, FLEETDB_ERROR_MASTER_ROW, true },
        { "last upgrade step fails", 3, -1, { "ALTER TABLE VEHICLE_LIST ADD COLUMN MINIMUM_BUS_IDLE_TIME INTEGER;" },
            FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE, FLEETDB_ERROR_CHANGE, true },
        { "upgrade meets a table it would create", 1, -1, { "CREATE TABLE LOG_FILE_DATA (X);" }, FLEETDB_OPEN_UPGRADE,
            FLEETDB_ERROR_CHANGE, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_LogLines.clear();
        std::string path = Path(std::string(c.name) + ".vdb");
        BuildRevisionFile(path, c.revision, vehicles, c.level, c.extra);
        std::string before = *ReadRaw(path);
        FleetDb db;
        EXPECT_EQ(db.Open(P(path), c.flags), c.result);
        EXPECT_FALSE(db.HasNewerRevision());
        PArrayUint32 keys;
        EXPECT_EQ(db.GetVehicleKeys(keys), FLEETDB_ERROR_NOT_OPEN); // left closed
        EXPECT_EQ(*ReadRaw(path), before);
        EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
        EXPECT_EQ(!g_LogLines.empty(), c.logs);
        for (const std::string& line : g_LogLines)
            EXPECT_TRUE(std::regex_match(line, std::regex(kLogLine))) << line;
    }
}

TEST_F(FleetDbOpenTest, FailedUpgradeIsTriedAgainByTheNextOpen)
{
    std::string path = Path("rev3.vdb");
    BuildRevisionFile(
        path, 3, SampleVehicles(), -1, { "ALTER TABLE VEHICLE_LIST ADD COLUMN MINIMUM_BUS_IDLE_TIME INTEGER;" });
    FleetDb db;
    ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_UPGRADE), FLEETDB_ERROR_CHANGE);
    ASSERT_EQ(g_LogLines.size(), 1u);
    EXPECT_NE(g_LogLines[0].find("duplicate column name: MINIMUM_BUS_IDLE_TIME"), std::string::npos);
    EXPECT_EQ(Rows(path, "SELECT COMPATIBILITY_LEVEL, DATABASE_REVISION FROM _FLEET_MASTER_LIST_;"), "1|3\n");

    // Once the obstacle is gone the whole chain runs.
    {
        PSqlDatabase raw;
        OpenRaw(raw, path);
        raw.ExecDml(u"ALTER TABLE VEHICLE_LIST DROP COLUMN MINIMUM_BUS_IDLE_TIME;");
    }
    ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
    EXPECT_EQ(FieldsOf(db, 0), Expected(SampleVehicles()[0]));
}

TEST_F(FleetDbOpenTest, NewerRevisionOpensAndIsReported)
{
    std::string path = Path("rev7.vdb");
    BuildRevisionFile(path, 6, SampleVehicles(), -1, { "UPDATE _FLEET_MASTER_LIST_ SET DATABASE_REVISION = 7;" });
    FleetDb db;
    ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
    EXPECT_TRUE(db.HasNewerRevision());
    EXPECT_EQ(FieldsOf(db, 0), Expected(SampleVehicles()[0]));
    db.Close();
    EXPECT_FALSE(db.HasNewerRevision());
}

// A file with tables of its own but no master table belongs to something
// else: refused, untouched. A file holding nothing gets the schema.
TEST_F(FleetDbOpenTest, ForeignDatabaseIsLeftAloneAndAnEmptyOneIsFilled)
{
    std::string foreign = Path("foreign.vdb");
    {
        PSqlDatabase raw;
        raw.Open(
            P(foreign), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, PSQL_ENCRYPTION_AES128, FleetDb::GetPassword());
        raw.ExecDml(u"CREATE TABLE photos (id INTEGER, caption TEXT); INSERT INTO photos VALUES (1, 'Kühler');");
    }
    std::string before = *ReadRaw(foreign);
    for (uint32_t flags : { 0u, 3u }) {
        FleetDb db;
        EXPECT_EQ(db.Open(P(foreign), flags), FLEETDB_ERROR_MASTER_ROW);
    }
    EXPECT_EQ(*ReadRaw(foreign), before);

    std::string empty = Path("empty.vdb");
    WriteRaw(empty, "");
    FleetDb db;
    ASSERT_EQ(db.Open(P(empty), 0), FLEETDB_OK);
    db.Close();
    EXPECT_EQ(Rows(empty, "SELECT * FROM _FLEET_MASTER_LIST_;"), "2|6|0|0\n");
    EXPECT_TRUE(g_LogLines.empty());
}

TEST_F(FleetDbOpenTest, FilesTheSqlLayerRefusesGive101WithOneLogLine)
{
    std::string good = Path("good.vdb");
    BuildRevisionFile(good, 6, SampleVehicles());
    std::string text = Path("notes.txt");
    WriteRaw(text, std::string(8192, 'x'));

    struct Case {
        const char* name;
        std::string path;
        PString password;
    } cases[] = {
        { "wrong password", good, u"not the password" },
        { "not a database", text, FleetDb::GetPassword() },
        { "a folder", m_Dir.Root(), FleetDb::GetPassword() },
    };
    const PString saved = FleetDb::GetPassword();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_LogLines.clear();
        bool file = std::filesystem::is_regular_file(c.path);
        std::optional<std::string> before = file ? ReadRaw(c.path) : std::nullopt;
        FleetDb::SetPassword(c.password);
        FleetDb db;
        EXPECT_EQ(db.Open(P(c.path), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE), FLEETDB_ERROR_OPEN);
        FleetDb::SetPassword(saved);
        ASSERT_EQ(g_LogLines.size(), 1u);
        EXPECT_TRUE(std::regex_match(g_LogLines[0], std::regex(kLogLine))) << g_LogLines[0];
        if (file) {
            EXPECT_EQ(ReadRaw(c.path), before);
        }
    }
    EXPECT_EQ(g_LogLines[0].find(S(saved)), std::string::npos);
    // The SQL layer's own text for a key that does not fit.
    g_LogLines.clear();
    FleetDb::SetPassword(u"not the password");
    FleetDb db;
    db.Open(P(good), 0);
    FleetDb::SetPassword(saved);
    ASSERT_EQ(g_LogLines.size(), 1u);
    EXPECT_EQ(g_LogLines[0].rfind("PSqlException: 26: SQLITE_NOTADB[26]: The specificed encryption key is invalid or "
                                  "the file is not a database. (File: ",
                  0),
        0u)
        << g_LogLines[0];
    EXPECT_EQ(g_LogLines[0].find("not the password"), std::string::npos);

    // No callback, no report (and no crash).
    FleetDb::SetLogCallback(nullptr);
    FleetDb::SetPassword(u"not the password");
    EXPECT_EQ(db.Open(P(good), 0), FLEETDB_ERROR_OPEN);
    FleetDb::SetPassword(saved);
    EXPECT_EQ(db.Open(PString(), FLEETDB_OPEN_CREATE), FLEETDB_ERROR_OPEN);
}

// The tests may run as root, which writes through any file mode: the
// read-only file is tried by an ordinary user.
TEST_F(FleetDbOpenTest, ReadOnlyFileAndReadOnlyOpening)
{
    std::string path = Path("locked.vdb");
    BuildRevisionFile(path, 6, SampleVehicles());
    chmod(m_Dir.Root().c_str(), 0755);
    chmod(path.c_str(), 0444);
    std::string before = *ReadRaw(path);
    int status = filetest::RunUnprivileged([&] {
        FleetDb db;
        if (db.Open(P(path), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE) != FLEETDB_ERROR_READ_ONLY)
            return 1;
        if (db.Open(P(path), FLEETDB_OPEN_READ_ONLY) != FLEETDB_OK)
            return 2;
        PString owner;
        if (db.GetOwnerName(0, owner) != FLEETDB_OK || S(owner) != "Zoë O'Brien")
            return 3;
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(*ReadRaw(path), before);

    // Read-only opening of a writable file reads and refuses every change.
    chmod(path.c_str(), 0644);
    FleetDb db;
    ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_READ_ONLY), FLEETDB_OK);
    PString notes;
    EXPECT_EQ(db.GetVehicleNotes(0, notes), FLEETDB_OK);
    EXPECT_EQ(S(notes), "Oil change -- due; see ‘notes’");
    EXPECT_EQ(db.SetVehicleNotes(0, u"changed"), FLEETDB_ERROR_CHANGE);
    db.Close();
    EXPECT_EQ(*ReadRaw(path), before);
}

// What the program tells the user about a refused file comes from the SQL
// error behind the refusal; the file stays as it was.
TEST_F(FleetDbOpenTest, ARefusalKeepsItsSqlCause)
{
    std::string good = Path("good.vdb");
    BuildRevisionFile(good, 6, SampleVehicles());
    const std::string bytes = *ReadRaw(good);
    std::string noise(8192, '\0');
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    struct Case {
        const char* name;
        std::string content;  // empty: no file
        std::string path;
        FleetDbResult result;
        int sqlError;
    } cases[] = {
        {"random bytes", noise, Path("random.vdb"), FLEETDB_ERROR_OPEN, SQLITE_NOTADB},
        {"truncated", bytes.substr(0, bytes.size() / 2), Path("truncated.vdb"), FLEETDB_ERROR_OPEN, SQLITE_NOTADB},
        {"folder that cannot be made", "", "/proc/no-such-folder/kvx_fleetdb.vdb", FLEETDB_ERROR_OPEN,
         SQLITE_CANTOPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.content.empty())
            WriteRaw(c.path, c.content);
        FleetDb db;
        EXPECT_EQ(db.Open(P(c.path), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE), c.result);
        EXPECT_EQ(db.GetOpenSqlError(), c.sqlError);
        if (!c.content.empty()) {
            EXPECT_EQ(*ReadRaw(c.path), c.content);
        }
    }
    FleetDb db;
    ASSERT_EQ(db.Open(P(good), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
    EXPECT_EQ(db.GetOpenSqlError(), 0);
}

// A database in a folder the user may not write could never store a
// change (its journal goes beside it): refused for writing, readable.
TEST_F(FleetDbOpenTest, AFolderThatRefusesWritingRefusesTheWritableOpen)
{
    std::string folder = Path("locked");
    std::filesystem::create_directory(folder);
    std::string path = folder + "/kvx_fleetdb.vdb";
    BuildRevisionFile(path, 6, SampleVehicles());
    chmod(m_Dir.Root().c_str(), 0755);
    chmod(path.c_str(), 0666);
    chmod(folder.c_str(), 0555);
    std::string before = *ReadRaw(path);
    int status = filetest::RunUnprivileged([&] {
        FleetDb db;
        if (db.Open(P(path), FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE) != FLEETDB_ERROR_READ_ONLY)
            return 1;
        return db.Open(P(path), FLEETDB_OPEN_READ_ONLY) == FLEETDB_OK ? 0 : 2;
    });
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(*ReadRaw(path), before);
}

// A page that reads back as garbage ends the operation that meets it with
// its code; nothing crashes.
TEST_F(FleetDbOpenTest, DamagedPagesEndTheOperationWithItsCode)
{
    std::string pristine = Path("pristine.vdb");
    BuildRevisionFile(pristine, 6, SampleVehicles());
    uint32_t pageSize = 0, masterPage = 0, vehiclePage = 0;
    {
        PSqlDatabase raw;
        OpenRaw(raw, pristine);
        pageSize = (uint32_t)raw.ExecScalar(u"PRAGMA page_size;");
        masterPage
            = (uint32_t)raw.ExecScalar(u"SELECT rootpage FROM sqlite_master WHERE name = '_FLEET_MASTER_LIST_';");
        vehiclePage = (uint32_t)raw.ExecScalar(u"SELECT rootpage FROM sqlite_master WHERE name = 'VEHICLE_LIST';");
    }
    struct Case {
        const char* name;
        uint32_t page;
        uint32_t offset; // within the page
        FleetDbResult open;
        FleetDbResult keys; // GetVehicleKeys after opening
    } cases[] = {
        { "schema page", 1, 100, FLEETDB_ERROR_OPEN, FLEETDB_ERROR_NOT_OPEN },
        { "master table", masterPage, 0, FLEETDB_ERROR_MASTER_ROW, FLEETDB_ERROR_NOT_OPEN },
        { "vehicle list", vehiclePage, 0, FLEETDB_OK, FLEETDB_ERROR_QUERY },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_LogLines.clear();
        std::string bytes = *ReadRaw(pristine);
        for (uint32_t i = 0; i < 16; ++i)
            bytes[(size_t)(c.page - 1) * pageSize + c.offset + i] ^= 0x5A;
        std::string path = Path(std::string(c.name) + ".vdb");
        WriteRaw(path, bytes);
        FleetDb db;
        EXPECT_EQ(db.Open(P(path), FLEETDB_OPEN_UPGRADE), c.open);
        PArrayUint32 keys;
        EXPECT_EQ(db.GetVehicleKeys(keys), c.keys);
        EXPECT_FALSE(g_LogLines.empty());
    }
}

// A process killed in the middle of an upgrade leaves a hot journal; the
// next open rolls it back to the old revision and upgrades from there.
TEST_F(FleetDbOpenTest, UpgradeKilledMidwayLeavesTheOldFile)
{
    std::vector<OldVehicle> vehicles = SampleVehicles();
    for (uint32_t k = 10; k < 400; ++k)
        vehicles.push_back({ k, "2001", "Make " + std::to_string(k), "Model", "Type", "VIN" + std::to_string(k),
            "REG-" + std::to_string(k), "Engine", "Gearbox", std::string(200, 'n'), "Owner", "Street", "Phone", "Fax",
            "Mail", "Notes", k });
    std::string path = Path("rev1.vdb");
    BuildRevisionFile(path, 1, vehicles);
    std::string before = *ReadRaw(path);

    ASSERT_TRUE(DiesAtInsert("VEHICLE_SETTINGS", 2000, [&] {
        FleetDb db;
        db.Open(P(path), FLEETDB_OPEN_UPGRADE);
    }));
    ASSERT_TRUE(std::filesystem::exists(path + "-journal"));
    EXPECT_NE(*ReadRaw(path), before); // the file itself was half written

    FleetDb db;
    EXPECT_EQ(db.Open(P(path), 0), FLEETDB_ERROR_OLD_REVISION);
    EXPECT_EQ(Rows(path, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(Rows(path, "SELECT COMPATIBILITY_LEVEL, DATABASE_REVISION FROM _FLEET_MASTER_LIST_;"), "1|1\n");
    EXPECT_EQ(Rows(path, "SELECT count(*) FROM sqlite_master;"), "2\n");

    ASSERT_EQ(db.Open(P(path), FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
    EXPECT_EQ(FieldsOf(db, 0), Expected(vehicles[0]));
    EXPECT_EQ(FieldsOf(db, 399), Expected(vehicles.back()));
    db.Close();
    EXPECT_EQ(Rows(path, "SELECT count(*) FROM VEHICLE_SETTINGS;"), std::to_string(vehicles.size() * 11) + "\n");
}

} // namespace
