// Vehicles and their fields, the revision gates of every operation, and the
// lists of settings.
#include "fleetdb/fleettesthelpers.h"
#include "foundation/pfile.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace fleettest;

class FleetDbRecordsTest : public FleetDbTest {
protected:
    void SetUp() override
    {
        FleetDbTest::SetUp();
        m_Path = Path("fleet.vdb");
        ASSERT_EQ(m_Db.Open(P(m_Path), FLEETDB_OPEN_CREATE), FLEETDB_OK);
    }
    uint32_t Add(const char* year, const char* make, const char* model, const char* type)
    {
        uint32_t key = 0xDEAD;
        EXPECT_EQ(m_Db.AddVehicle(key, u"", 1, P(year), P(make), P(model), P(type)), FLEETDB_OK);
        return key;
    }
    std::string Raw(const std::string& sql) { return Rows(m_Path, sql); }
    // Runs a statement on a second connection (a test trigger, say) while
    // the database is closed.
    void RawExec(const std::string& sql)
    {
        m_Db.Close();
        {
            PSqlDatabase raw;
            OpenRaw(raw, m_Path);
            raw.ExecDml(P(sql));
        }
        ASSERT_EQ(m_Db.Open(P(m_Path), 0), FLEETDB_OK);
    }

    FleetDb m_Db;
    std::string m_Path;
};

const char kHostile[] = "O'Brien'); DELETE FROM VEHICLE_LIST; -- \"Ünïcødé\" ;";

TEST_F(FleetDbRecordsTest, KeysComeFromTheCounterAndAreNeverReused)
{
    uint32_t key = 0xDEAD;
    ASSERT_EQ(m_Db.AddVehicle(key, u"A'1", 3, P(kHostile), u"Škoda", u"Octavia", u"Combi"), FLEETDB_OK);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(Raw("SELECT NEXT_VEHICLE_KEY FROM _FLEET_MASTER_LIST_;"), "1\n");
    ASSERT_EQ(m_Db.AddVehicle(key, u"1234", 1, u"1999", u"Ford", u"F-150", u""), FLEETDB_OK);
    EXPECT_EQ(key, 1u);
    ASSERT_EQ(m_Db.DeleteVehicle(0, true), FLEETDB_OK);
    EXPECT_EQ(m_Db.VehicleExists(0), FLEETDB_ERROR_QUERY);
    ASSERT_EQ(m_Db.AddVehicle(key, u"", 1, u"2020", u"Kia", u"Ceed", u""), FLEETDB_OK);
    EXPECT_EQ(key, 2u);
    EXPECT_EQ(m_Db.VehicleExists(2), FLEETDB_OK);

    // The OBD-II key is written as text: a number is kept as a number by the
    // column, anything else as the text itself.
    EXPECT_EQ(
        Raw("SELECT VEHICLE_KEY, typeof(OBDII_KEY) FROM VEHICLE_LIST ORDER BY VEHICLE_KEY;"), "1|integer\n2|text\n");
    PString text;
    uint32_t number = 0;
    EXPECT_EQ(m_Db.GetObdiiKey(1, text), FLEETDB_OK);
    EXPECT_EQ(S(text), "1234");
    EXPECT_EQ(m_Db.GetDiagnosticType(1, number), FLEETDB_OK);
    EXPECT_EQ(number, 1u);

    // A refused insert leaves the counter where it was.
    ASSERT_NO_FATAL_FAILURE(
        RawExec("CREATE TRIGGER refuse BEFORE INSERT ON VEHICLE_LIST BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    key = 0xDEAD;
    EXPECT_EQ(m_Db.AddVehicle(key, u"", 1, u"2021", u"Kia", u"Rio", u""), FLEETDB_ERROR_CHANGE);
    EXPECT_EQ(key, 0xDEADu);
    EXPECT_EQ(Raw("SELECT NEXT_VEHICLE_KEY, (SELECT count(*) FROM VEHICLE_LIST) FROM _FLEET_MASTER_LIST_;"), "3|2\n");
    ASSERT_EQ(g_LogLines.size(), 2u); // the missing vehicle 0, the refusal
    EXPECT_NE(g_LogLines[1].find("refused"), std::string::npos) << g_LogLines[1];
}

TEST_F(FleetDbRecordsTest, FieldsOfANewVehicle)
{
    uint32_t key = 0;
    ASSERT_EQ(m_Db.AddVehicle(key, u"77", 4, P(kHostile), u"Citroën", u"C4 'Picasso'", u"--"), FLEETDB_OK);
    typedef FleetDbResult (FleetDb::*Getter)(uint32_t, PString&);
    struct TextCase {
        Getter get;
        const char* value;
    } texts[] = {
        { &FleetDb::GetObdiiKey, "77" },
        { &FleetDb::GetVehicleYear, kHostile },
        { &FleetDb::GetVehicleMake, "Citroën" },
        { &FleetDb::GetVehicleModel, "C4 'Picasso'" },
        { &FleetDb::GetVehicleType, "--" },
        { &FleetDb::GetVehicleVin, "" },
        { &FleetDb::GetVehiclePidInfo, "" },
        { &FleetDb::GetPidStateData, "" },
    };
    for (const TextCase& c : texts) {
        PString value = u"stale";
        EXPECT_EQ((m_Db.*c.get)(key, value), FLEETDB_OK);
        EXPECT_EQ(S(value), c.value);
    }
    typedef FleetDbResult (FleetDb::*NumberGetter)(uint32_t, uint32_t&);
    struct NumberCase {
        NumberGetter get;
        uint32_t value;
    } numbers[] = { { &FleetDb::GetDiagnosticType, 4 }, { &FleetDb::GetIsoKwpKeepAliveInterval, 3000 },
        { &FleetDb::GetObdiiResponseTimeout, 200 }, { &FleetDb::GetMinimumBusIdleTime, 0 } };
    for (const NumberCase& c : numbers) {
        uint32_t value = 1;
        EXPECT_EQ((m_Db.*c.get)(key, value), FLEETDB_OK);
        EXPECT_EQ(value, c.value);
    }
    bool disabled = true;
    EXPECT_EQ(m_Db.GetDisableMode09Support(key, disabled), FLEETDB_OK);
    EXPECT_FALSE(disabled);
    ASSERT_NO_FATAL_FAILURE(
        RawExec("UPDATE VEHICLE_LIST SET DISABLE_MODE_09_SUPPORT = 2, MINIMUM_BUS_IDLE_TIME = 25;"));
    EXPECT_EQ(m_Db.GetDisableMode09Support(key, disabled), FLEETDB_OK);
    EXPECT_TRUE(disabled);
    uint32_t idle = 0;
    EXPECT_EQ(m_Db.GetMinimumBusIdleTime(key, idle), FLEETDB_OK);
    EXPECT_EQ(idle, 25u);

    EXPECT_EQ(m_Db.SetVehiclePidInfo(key, P(kHostile)), FLEETDB_OK);
    EXPECT_EQ(m_Db.SetPidStateData(key, u"<pid_state_data a='1'/>"), FLEETDB_OK);
    PString value;
    EXPECT_EQ(m_Db.GetVehiclePidInfo(key, value), FLEETDB_OK);
    EXPECT_EQ(S(value), kHostile);
    EXPECT_EQ(m_Db.GetPidStateData(key, value), FLEETDB_OK);
    EXPECT_EQ(S(value), "<pid_state_data a='1'/>");
    EXPECT_TRUE(g_LogLines.empty());
}

TEST_F(FleetDbRecordsTest, VehicleKeysOrderedByDescriptionWithoutCase)
{
    // Added out of order; expected order by year, make, model, type.
    uint32_t k2004fordFocus = Add("2004", "Ford", "Focus", "");
    uint32_t k1999 = Add("1999", "Zastava", "Yugo", "");
    uint32_t k2004fordF150b = Add("2004", "ford", "F-150", "xlt");
    uint32_t k2004audi = Add("2004", "audi", "A4", "");
    uint32_t k2004fordF150a = Add("2004", "FORD", "f-150", "Lariat");
    uint32_t k2011 = Add("2011", "Abarth", "500", "");
    PArrayUint32 keys;
    keys.Add(99);
    ASSERT_EQ(m_Db.GetVehicleKeys(keys), FLEETDB_OK);
    const uint32_t expected[] = { k1999, k2004audi, k2004fordF150a, k2004fordF150b, k2004fordFocus, k2011 };
    ASSERT_EQ(keys.GetCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(keys.GetValue(i), expected[i]) << i;
}

TEST_F(FleetDbRecordsTest, VinIsStoredAndFoundUpperCased)
{
    uint32_t a = Add("2004", "Škoda", "Octavia", ""), b = Add("1999", "Ford", "F-150", "");
    ASSERT_EQ(m_Db.SetVehicleVin(a, u"tmbzzz1z94b123456"), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetVehicleVin(b, P(kHostile)), FLEETDB_OK);
    PString vin;
    EXPECT_EQ(m_Db.GetVehicleVin(a, vin), FLEETDB_OK);
    EXPECT_EQ(S(vin), "TMBZZZ1Z94B123456");

    struct Case {
        const char* vin;
        FleetDbResult result;
        uint32_t key;
    } cases[] = {
        { "tmbzzz1z94b123456", FLEETDB_OK, a },
        { "TMBZZZ1z94B123456", FLEETDB_OK, a },
        { kHostile, FLEETDB_OK, b },
        { "TMBZZZ1Z94B12345", FLEETDB_ERROR_QUERY, 0xDEAD },
        { "", FLEETDB_ERROR_QUERY, 0xDEAD },
        { "' OR '1'='1", FLEETDB_ERROR_QUERY, 0xDEAD },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vin);
        uint32_t key = 0xDEAD;
        EXPECT_EQ(m_Db.FindVehicleByVin(P(c.vin), key), c.result);
        EXPECT_EQ(key, c.key);
    }
    EXPECT_TRUE(g_LogLines.empty()); // a failed lookup is silent
    m_Db.Close();
    uint32_t key = 0xDEAD;
    EXPECT_EQ(m_Db.FindVehicleByVin(u"TMBZZZ1Z94B123456", key), FLEETDB_ERROR_NOT_OPEN);
}

// Each operation below its revision answers 109 (outputs emptied, nothing
// logged) and from its revision on does its work.
TEST_F(FleetDbRecordsTest, RevisionGates)
{
    uint32_t key = Add("2004", "Ford", "Focus", "");
    PString text;
    PArrayString names;
    PArrayUint32 keys;
    uint32_t number = 0, logKey = 0, vehicle = 0;
    uint64_t time = 0, size = 0;
    bool flag = false;
    PFile* file = nullptr;
    const uint8_t byte = 1;
    struct Case {
        const char* name;
        uint32_t revision;
        std::function<FleetDbResult()> call;
    } cases[] = {
        { "GetDisableMode09Support", 3, [&] { return m_Db.GetDisableMode09Support(key, flag); } },
        { "GetPidStateData", 4, [&] { return m_Db.GetPidStateData(key, text); } },
        { "SetPidStateData", 4, [&] { return m_Db.SetPidStateData(key, u"x"); } },
        { "GetMinimumBusIdleTime", 6, [&] { return m_Db.GetMinimumBusIdleTime(key, number); } },
        { "GetSettingNames", 5, [&] { return m_Db.GetSettingNames(key, names); } },
        { "GetSettingNamesOfType", 5, [&] { return m_Db.GetSettingNamesOfType(key, 0, names); } },
        { "GetSettingUnits", 5, [&] { return m_Db.GetSettingUnits(key, u"x", names); } },
        { "DeleteVehicleSettings", 5, [&] { return m_Db.DeleteVehicleSettings(key); } },
        { "GetLogFileKeys", 2, [&] { return m_Db.GetLogFileKeys(keys); } },
        { "GetVehicleLogFileKeys", 2, [&] { return m_Db.GetVehicleLogFileKeys(key, keys); } },
        { "AddLogFile", 2, [&] { return m_Db.AddLogFile(logKey, key, u"n", 1, u"c", 1, &byte); } },
        { "GetLogFileInfo", 2, [&] { return m_Db.GetLogFileInfo(0, vehicle, text, time, text, size); } },
        { "GetLogFileData", 2,
            [&] {
                FleetDbResult r = m_Db.GetLogFileData(0, file);
                delete file;
                return r;
            } },
        { "RenameLogFile", 2, [&] { return m_Db.RenameLogFile(0, u"n"); } },
        { "UpdateLogFile", 2, [&] { return m_Db.UpdateLogFile(0, key, u"n", 1, u"c", 1, &byte); } },
        { "DeleteLogFile", 2, [&] { return m_Db.DeleteLogFile(0); } },
        { "DeleteVehicleLogFiles", 2, [&] { return m_Db.DeleteVehicleLogFiles(key, true); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FleetDbTestAccess::SetRevision(m_Db, c.revision - 1);
        EXPECT_EQ(c.call(), FLEETDB_ERROR_NEEDS_REVISION);
        FleetDbTestAccess::SetRevision(m_Db, c.revision);
        EXPECT_NE(c.call(), FLEETDB_ERROR_NEEDS_REVISION);
    }
    // Closed, every one of them answers 107.
    m_Db.Close();
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), FLEETDB_ERROR_NOT_OPEN) << c.name;
}

TEST_F(FleetDbRecordsTest, DeleteVehicleTakesItsSettingsAndLogsInOneTransaction)
{
    uint32_t gone = Add("2004", "Ford", "Focus", ""), kept = Add("1999", "Ford", "F-150", "");
    const uint8_t bytes[] = { 1, 2, 3 };
    uint32_t logKey = 0;
    for (uint32_t vehicle : { gone, kept, gone }) {
        ASSERT_EQ(m_Db.AddLogFile(logKey, vehicle, u"run", 1, u"", sizeof(bytes), bytes), FLEETDB_OK);
        ASSERT_EQ(m_Db.SetSetting(vehicle, u"Fuel tank", u"L", u"50", 0, false), FLEETDB_OK);
        ASSERT_EQ(m_Db.SetOwnerName(vehicle, u"Ann"), FLEETDB_OK);
    }
    const char kCounts[] = "SELECT (SELECT count(*) FROM VEHICLE_LIST), (SELECT count(*) FROM VEHICLE_SETTINGS), "
                           "(SELECT count(*) FROM LOG_FILE_INFO), (SELECT count(*) FROM LOG_FILE_DATA);";
    EXPECT_EQ(Raw(kCounts), "2|4|3|3\n");

    // A refusal at the last delete undoes the ones before it.
    ASSERT_NO_FATAL_FAILURE(
        RawExec("CREATE TRIGGER keep BEFORE DELETE ON VEHICLE_LIST BEGIN SELECT RAISE(ABORT, 'kept by test'); END;"));
    EXPECT_EQ(m_Db.DeleteVehicle(gone, true), FLEETDB_ERROR_CHANGE);
    EXPECT_EQ(Raw(kCounts), "2|4|3|3\n");
    ASSERT_NO_FATAL_FAILURE(RawExec("DROP TRIGGER keep;"));

    ASSERT_EQ(m_Db.DeleteVehicle(gone, true), FLEETDB_OK);
    EXPECT_EQ(Raw(kCounts), "1|2|1|1\n");
    EXPECT_EQ(Raw("SELECT DISTINCT VEHICLE_KEY FROM VEHICLE_SETTINGS UNION ALL SELECT VEHICLE_KEY FROM LOG_FILE_INFO;"),
        std::to_string(kept) + "\n" + std::to_string(kept) + "\n");
    // Without the flag the logs stay.
    ASSERT_EQ(m_Db.DeleteVehicle(kept, false), FLEETDB_OK);
    EXPECT_EQ(Raw(kCounts), "0|0|1|1\n");
    // The row is gone; the logs left under its key still go with the flag.
    EXPECT_EQ(m_Db.DeleteVehicle(kept, true), FLEETDB_OK);
    EXPECT_EQ(Raw(kCounts), "0|0|0|0\n");
}

// As the upgrade's first step sees a revision-1 file: only the row goes.
TEST_F(FleetDbRecordsTest, DeleteVehicleOnRevisionOneRemovesOnlyTheRow)
{
    uint32_t key = Add("2004", "Ford", "Focus", "");
    const uint8_t bytes[] = { 1 };
    uint32_t logKey = 0;
    ASSERT_EQ(m_Db.AddLogFile(logKey, key, u"run", 1, u"", 1, bytes), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetOwnerName(key, u"Ann"), FLEETDB_OK);
    FleetDbTestAccess::SetRevision(m_Db, 1);
    ASSERT_EQ(m_Db.DeleteVehicle(key, true), FLEETDB_OK);
    EXPECT_EQ(Raw("SELECT (SELECT count(*) FROM VEHICLE_LIST), (SELECT count(*) FROM VEHICLE_SETTINGS), "
                  "(SELECT count(*) FROM LOG_FILE_INFO);"),
        "0|1|1\n");
}

TEST_F(FleetDbRecordsTest, SettingListsAreDistinctWithoutCase)
{
    uint32_t a = Add("2004", "Ford", "Focus", ""), b = Add("1999", "Ford", "F-150", "");
    ASSERT_EQ(m_Db.SetSetting(a, u"Fuel tank", u"L", u"50", 0, false), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetSetting(a, u"FUEL TANK", u"gal", u"13", 0, false), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetSetting(a, u"fuel tank", u"GAL", u"14", 0, false), FLEETDB_OK); // replaces "gal"
    ASSERT_EQ(m_Db.SetSetting(a, u"MAF PID", u"", u"SAE.MAF", 0, false), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetOwnerName(a, u"Ann"), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetSetting(a, P(kHostile), P(kHostile), u"1", 0, false), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetSetting(b, u"Drag", u"", u"0.3", 0, false), FLEETDB_OK);

    // Which spelling of a name comes first is the database's row order; the
    // lists are compared in lower case and sorted.
    auto Sorted = [](PArrayString& list) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list.GetCount(); ++i) {
            PString lower = list.GetAt(i);
            out.push_back(S(lower.MakeLower()));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    PString hostile = P(kHostile);
    const std::string hostileLower = S(hostile.MakeLower());
    PArrayString list;
    list.Add(u"stale");
    ASSERT_EQ(m_Db.GetSettingNames(a, list), FLEETDB_OK);
    EXPECT_EQ(Sorted(list), (std::vector<std::string> { "fuel tank", "maf pid", hostileLower, "owner name" }));
    ASSERT_EQ(list.GetCount(), 4u);
    int index = 0;
    EXPECT_TRUE(list.Find(u"fuel TANK", &index, false));
    EXPECT_TRUE(list.Find(P(kHostile), &index, true));
    ASSERT_EQ(m_Db.GetSettingNamesOfType(a, 2, list), FLEETDB_OK);
    EXPECT_EQ(Sorted(list), std::vector<std::string> { "owner name" });
    ASSERT_EQ(m_Db.GetSettingNamesOfType(a, 9, list), FLEETDB_OK);
    EXPECT_EQ(list.GetCount(), 0u);
    ASSERT_EQ(m_Db.GetSettingUnits(a, u"FUEL tank", list), FLEETDB_OK);
    EXPECT_EQ(Sorted(list), (std::vector<std::string> { "gal", "l" }));
    ASSERT_EQ(m_Db.GetSettingUnits(a, P(kHostile), list), FLEETDB_OK);
    EXPECT_EQ(Sorted(list), std::vector<std::string> { hostileLower });

    ASSERT_EQ(m_Db.DeleteVehicleSettings(a), FLEETDB_OK);
    ASSERT_EQ(m_Db.GetSettingNames(a, list), FLEETDB_OK);
    EXPECT_EQ(list.GetCount(), 0u);
    ASSERT_EQ(m_Db.GetSettingNames(b, list), FLEETDB_OK);
    EXPECT_EQ(Sorted(list), std::vector<std::string> { "drag" });
}

} // namespace
