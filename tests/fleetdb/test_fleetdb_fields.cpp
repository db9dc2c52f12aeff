// Vehicle columns, the description and owner fields in both storages, the
// curb weight and the settings beneath them.
#include "fleetdb/fleettesthelpers.h"

#include <gtest/gtest.h>

namespace {

using namespace fleettest;

class FleetDbFieldsTest : public FleetDbTest {
protected:
    // An open database of the revision holding the sample vehicles. An older
    // file is opened as the upgrade leaves it (its old columns kept) and
    // then put back to its revision, as the upgrade's own steps see it.
    void OpenRevision(uint32_t revision)
    {
        m_Path = Path("rev" + std::to_string(revision) + "-" + std::to_string(m_Files++) + ".vdb");
        BuildRevisionFile(m_Path, revision, SampleVehicles());
        ASSERT_EQ(m_Db.Open(P(m_Path), FLEETDB_OPEN_UPGRADE), FLEETDB_OK);
        FleetDbTestAccess::SetRevision(m_Db, revision);
    }
    std::string Raw(const std::string& sql) { return Rows(m_Path, sql); }

    FleetDb m_Db;
    std::string m_Path;
    int m_Files = 0;
};

// All four column operations on one column: reads answer read with their
// outputs emptied, writes answer write.
void ExpectColumnResults(FleetDb& db, uint32_t key, const PChar* column, FleetDbResult read, FleetDbResult write)
{
    PString text = u"stale";
    uint32_t number = 7;
    EXPECT_EQ(db.GetVehicleText(key, column, text), read);
    EXPECT_EQ(S(text), "");
    EXPECT_EQ(db.GetVehicleInt(key, column, number), read);
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(db.SetVehicleText(key, column, u"x"), write);
    EXPECT_EQ(db.SetVehicleInt(key, column, 1), write);
}

const char kHostile[] = "x'); DROP TABLE VEHICLE_SETTINGS; -- \"Ünïcødé\" ' '' ;";

TEST_F(FleetDbFieldsTest, ColumnAccessReadsWritesAndRefusesForeignNames)
{
    ASSERT_NO_FATAL_FAILURE(OpenRevision(6));
    PString text;
    uint32_t number = 7;
    EXPECT_EQ(m_Db.GetVehicleText(0, u"MAKE", text), FLEETDB_OK);
    EXPECT_EQ(S(text), "Škoda");
    EXPECT_EQ(m_Db.GetVehicleText(0, u"make", text), FLEETDB_OK); // identifiers ignore case
    EXPECT_EQ(S(text), "Škoda");
    EXPECT_EQ(m_Db.GetVehicleText(0, u"PID_INFO", text), FLEETDB_OK); // NULL
    EXPECT_EQ(S(text), "");
    EXPECT_EQ(m_Db.GetVehicleInt(0, u"ISO_KWP_KEEPALIVE_INTERVAL", number), FLEETDB_OK);
    EXPECT_EQ(number, 3000u);
    EXPECT_EQ(m_Db.GetVehicleInt(0, u"LAST_DIAGNOSTIC_TIME", number), FLEETDB_OK); // NULL
    EXPECT_EQ(number, 0u);

    EXPECT_EQ(m_Db.SetVehicleText(5, u"PID_INFO", P(kHostile)), FLEETDB_OK);
    EXPECT_EQ(m_Db.GetVehicleText(5, u"PID_INFO", text), FLEETDB_OK);
    EXPECT_EQ(S(text), kHostile);
    EXPECT_EQ(m_Db.SetVehicleInt(5, u"PRIMARY_ECU_ADDRESS", 0xFFFFFFFFu), FLEETDB_OK);
    EXPECT_EQ(m_Db.GetVehicleInt(5, u"PRIMARY_ECU_ADDRESS", number), FLEETDB_OK);
    EXPECT_EQ(number, 0xFFFFFFFFu);
    EXPECT_TRUE(g_LogLines.empty());

    // A key without a row: reads fail with the database's own text, writes
    // change nothing and succeed.
    ExpectColumnResults(m_Db, 77, u"MAKE", FLEETDB_ERROR_QUERY, FLEETDB_OK);
    ASSERT_EQ(g_LogLines.size(), 2u);
    EXPECT_NE(
        g_LogLines[0].find("PSqlException: -1: UNKNOWN_ERROR[-1]: No values returned. (File: "), std::string::npos)
        << g_LogLines[0];

    // Only the table's own column names become identifiers.
    const PChar* const foreign[]
        = { u"YEAR FROM VEHICLE_LIST; DROP TABLE VEHICLE_LIST; --", u"SETTING_NAME", u"\"YEAR\"", u"", nullptr };
    for (const PChar* column : foreign) {
        g_LogLines.clear();
        ExpectColumnResults(m_Db, 0, column, FLEETDB_ERROR_QUERY, FLEETDB_ERROR_CHANGE);
        EXPECT_EQ(g_LogLines.size(), 4u);
    }
    m_Db.Close();
    EXPECT_EQ(Raw("SELECT count(*) FROM VEHICLE_LIST;"), "3\n");
    EXPECT_EQ(Raw("SELECT MAKE FROM VEHICLE_LIST WHERE VEHICLE_KEY = 0;"), "Škoda\n");
    ExpectColumnResults(m_Db, 0, u"MAKE", FLEETDB_ERROR_NOT_OPEN, FLEETDB_ERROR_NOT_OPEN);
}

typedef FleetDbResult (FleetDb::*TextGetter)(uint32_t, PString&);
typedef FleetDbResult (FleetDb::*TextSetter)(uint32_t, const PString&);
struct TextField {
    TextGetter get;
    TextSetter set;
    const char* column;
    const char* setting;
    int type;
};
const TextField kFields[] = {
    { &FleetDb::GetRegistration, &FleetDb::SetRegistration, "REGISTRATION", "Registration", 1 },
    { &FleetDb::GetEngineDescription, &FleetDb::SetEngineDescription, "ENGINE", "Engine description", 1 },
    { &FleetDb::GetTransmissionDescription, &FleetDb::SetTransmissionDescription, "TRANSMISSION",
        "Transmission description", 1 },
    { &FleetDb::GetVehicleNotes, &FleetDb::SetVehicleNotes, "VEHICLE_NOTES", "Vehicle notes", 1 },
    { &FleetDb::GetOwnerName, &FleetDb::SetOwnerName, "OWNER_NAME", "Owner name", 2 },
    { &FleetDb::GetOwnerAddress, &FleetDb::SetOwnerAddress, "OWNER_ADDRESS", "Owner address", 2 },
    { &FleetDb::GetOwnerPhone, &FleetDb::SetOwnerPhone, "OWNER_PHONE", "Owner phone", 2 },
    { &FleetDb::GetOwnerFax, &FleetDb::SetOwnerFax, "OWNER_FAX", "Owner fax", 2 },
    { &FleetDb::GetOwnerEmail, &FleetDb::SetOwnerEmail, "OWNER_EMAIL", "Owner email", 2 },
    { &FleetDb::GetOwnerNotes, &FleetDb::SetOwnerNotes, "OWNER_NOTES", "Owner notes", 2 },
};

// Each field lands where its revision keeps it: its column up to revision
// 4, one setting row of its name, empty unit and type from revision 5 on.
TEST_F(FleetDbFieldsTest, TextFieldsUseTheStorageOfTheRevision)
{
    for (uint32_t revision : { 4u, 6u }) {
        SCOPED_TRACE(revision);
        ASSERT_NO_FATAL_FAILURE(OpenRevision(revision));
        for (const TextField& f : kFields) {
            SCOPED_TRACE(f.column);
            EXPECT_EQ((m_Db.*f.set)(1, u"first"), FLEETDB_OK);
            EXPECT_EQ((m_Db.*f.set)(1, P(kHostile)), FLEETDB_OK);
            PString value = u"stale";
            EXPECT_EQ((m_Db.*f.get)(1, value), FLEETDB_OK);
            EXPECT_EQ(S(value), kHostile);
        }
        m_Db.Close();
        for (const TextField& f : kFields) {
            SCOPED_TRACE(f.column);
            if (revision == 4)
                EXPECT_EQ(Raw(std::string("SELECT ") + f.column + " FROM VEHICLE_LIST WHERE VEHICLE_KEY = 1;"),
                    std::string(kHostile) + "\n");
            else
                EXPECT_EQ(Raw("SELECT SETTING_UNIT, SETTING_VALUE, SETTING_TYPE FROM VEHICLE_SETTINGS WHERE "
                              "VEHICLE_KEY = 1 AND SETTING_NAME = "
                              + Quoted(f.setting) + ";"),
                    std::string("|") + kHostile + "|" + std::to_string(f.type) + "\n");
        }
    }
    EXPECT_TRUE(g_LogLines.empty());

    // A vehicle without the setting: the field cannot be read. Not open: 107.
    ASSERT_NO_FATAL_FAILURE(OpenRevision(6));
    for (const TextField& f : kFields) {
        ASSERT_EQ(m_Db.DeleteSettingAllUnits(0, P(f.setting)), FLEETDB_OK);
        PString value = u"stale";
        EXPECT_EQ((m_Db.*f.get)(0, value), FLEETDB_ERROR_QUERY);
        EXPECT_EQ(S(value), "");
    }
    m_Db.Close();
    for (const TextField& f : kFields) {
        PString value = u"stale";
        EXPECT_EQ((m_Db.*f.get)(0, value), FLEETDB_ERROR_NOT_OPEN);
        EXPECT_EQ(S(value), "");
        EXPECT_EQ((m_Db.*f.set)(0, value), FLEETDB_ERROR_NOT_OPEN);
    }
}

TEST_F(FleetDbFieldsTest, CurbWeightInPoundsOrFromKilograms)
{
    ASSERT_NO_FATAL_FAILURE(OpenRevision(6));
    uint32_t pounds = 0;
    ASSERT_EQ(m_Db.SetSetting(1, u"CURB WEIGHT", u"KG", u"80", 0, false), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetCurbWeight(1, 3300), FLEETDB_OK); // replaces every unit
    EXPECT_EQ(m_Db.GetCurbWeight(1, pounds), FLEETDB_OK);
    EXPECT_EQ(pounds, 3300u);
    EXPECT_EQ(Raw("SELECT SETTING_NAME, SETTING_UNIT, SETTING_VALUE, SETTING_TYPE FROM VEHICLE_SETTINGS WHERE "
                  "VEHICLE_KEY = 1 AND SETTING_NAME = 'Curb weight';"),
        "Curb weight|lb|3300|0\n");

    // Pounds win over kilograms; kilograms alone are converted and cut.
    ASSERT_EQ(m_Db.SetSetting(1, u"Curb weight", u"kg", u"1", 0, false), FLEETDB_OK);
    EXPECT_EQ(m_Db.GetCurbWeight(1, pounds), FLEETDB_OK);
    EXPECT_EQ(pounds, 3300u);
    struct Case {
        const PChar* kilograms;
        uint32_t pounds;
    } cases[]
        = { { u"100", 220 }, { u"72.5", 159 }, { u"0", 0 }, { u"-5", 0 }, { u"heavy", 0 }, { u"1e12", 0xFFFFFFFFu } };
    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.kilograms));
        ASSERT_EQ(m_Db.SetSetting(1, u"Curb weight", u"kg", c.kilograms, 0, true), FLEETDB_OK);
        pounds = 1;
        EXPECT_EQ(m_Db.GetCurbWeight(1, pounds), FLEETDB_OK);
        EXPECT_EQ(pounds, c.pounds);
    }
    ASSERT_EQ(m_Db.DeleteSettingAllUnits(1, u"Curb weight"), FLEETDB_OK);
    pounds = 1;
    EXPECT_EQ(m_Db.GetCurbWeight(1, pounds), FLEETDB_ERROR_QUERY);
    EXPECT_EQ(pounds, 0u);
    m_Db.Close();

    // Up to revision 4 the column holds it.
    ASSERT_NO_FATAL_FAILURE(OpenRevision(4));
    EXPECT_EQ(m_Db.GetCurbWeight(1, pounds), FLEETDB_OK);
    EXPECT_EQ(pounds, 4500u);
    EXPECT_EQ(m_Db.SetCurbWeight(1, 4600), FLEETDB_OK);
    m_Db.Close();
    EXPECT_EQ(Raw("SELECT WEIGHT_POUNDS FROM VEHICLE_LIST WHERE VEHICLE_KEY = 1;"), "4600\n");
    EXPECT_EQ(m_Db.GetCurbWeight(1, pounds), FLEETDB_ERROR_NOT_OPEN);
    EXPECT_EQ(m_Db.SetCurbWeight(1, 1), FLEETDB_ERROR_NOT_OPEN);
}

TEST_F(FleetDbFieldsTest, SettingsMatchNamesAndUnitsWithoutCase)
{
    ASSERT_NO_FATAL_FAILURE(OpenRevision(6));
    ASSERT_EQ(m_Db.SetSetting(1, u"Fuel tank", u"L", u"80", 0, false), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetSetting(1, u"Fuel tank", u"gal", u"21", 0, false), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetSetting(1, P(kHostile), P(kHostile), P(kHostile), 7, false), FLEETDB_OK);

    PString value, unit;
    uint32_t type = 9;
    EXPECT_EQ(m_Db.GetSetting(1, u"FUEL TANK", u"l", value, &type), FLEETDB_OK);
    EXPECT_EQ(S(value), "80");
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(m_Db.GetSetting(1, P(kHostile), P(kHostile), value, &type), FLEETDB_OK);
    EXPECT_EQ(S(value), kHostile);
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(m_Db.GetSettingAnyUnit(1, u"fuel TANK", value, &unit, &type), FLEETDB_OK);
    EXPECT_TRUE((S(unit) == "L" && S(value) == "80") || (S(unit) == "gal" && S(value) == "21")) << S(unit);
    EXPECT_EQ(m_Db.GetSetting(0, u"Fuel tank", u"L", value), FLEETDB_ERROR_QUERY); // another vehicle

    // Replacing one unit keeps the others; replacing all units leaves one row.
    ASSERT_EQ(m_Db.SetSetting(1, u"fuel tank", u"l", u"75", 0, false), FLEETDB_OK);
    EXPECT_EQ(Raw("SELECT SETTING_NAME, SETTING_UNIT, SETTING_VALUE FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = 1 AND "
                  "SETTING_NAME = 'Fuel tank' ORDER BY rowid;"),
        "Fuel tank|gal|21\nfuel tank|l|75\n");
    ASSERT_EQ(m_Db.DeleteSetting(1, u"FUEL TANK", u"GAL"), FLEETDB_OK);
    EXPECT_EQ(m_Db.GetSetting(1, u"Fuel tank", u"gal", value), FLEETDB_ERROR_QUERY);
    ASSERT_EQ(m_Db.SetSetting(1, u"Fuel tank", u"gal", u"20", 0, false), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetSetting(1, u"Fuel tank", u"L", u"76", 0, true), FLEETDB_OK);
    EXPECT_EQ(Raw("SELECT SETTING_UNIT, SETTING_VALUE FROM VEHICLE_SETTINGS WHERE VEHICLE_KEY = 1 AND "
                  "SETTING_NAME = 'Fuel tank';"),
        "L|76\n");
    ASSERT_EQ(m_Db.DeleteSettingAllUnits(1, u"fuel tank"), FLEETDB_OK);
    value = u"stale";
    unit = u"stale";
    type = 9;
    EXPECT_EQ(m_Db.GetSettingAnyUnit(1, u"Fuel tank", value, &unit, &type), FLEETDB_ERROR_QUERY);
    EXPECT_EQ(S(value) + S(unit) + std::to_string(type), "0");
    m_Db.Close();
    EXPECT_EQ(Raw("SELECT count(*) FROM sqlite_master WHERE name = 'VEHICLE_SETTINGS';"), "1\n");
}

TEST_F(FleetDbFieldsTest, SettingsNeedRevisionFiveAndAnOpenFile)
{
    ASSERT_NO_FATAL_FAILURE(OpenRevision(4));
    for (int pass = 0; pass < 2; ++pass) {
        FleetDbResult expected = pass == 0 ? FLEETDB_ERROR_NEEDS_REVISION : FLEETDB_ERROR_NOT_OPEN;
        PString value = u"stale", unit = u"stale";
        uint32_t type = 9;
        EXPECT_EQ(m_Db.GetSetting(0, u"Registration", u"", value, &type), expected);
        EXPECT_EQ(S(value) + std::to_string(type), "0");
        value = u"stale";
        EXPECT_EQ(m_Db.GetSettingAnyUnit(0, u"Registration", value, &unit, &type), expected);
        EXPECT_EQ(S(value) + S(unit), "");
        EXPECT_EQ(m_Db.DeleteSetting(0, u"Registration", u""), expected);
        EXPECT_EQ(m_Db.DeleteSettingAllUnits(0, u"Registration"), expected);
        EXPECT_EQ(m_Db.SetSetting(0, u"Registration", u"", u"x", 1, true), expected);
        m_Db.Close();
    }
    EXPECT_TRUE(g_LogLines.empty());
}

// The delete and the insert of a setting stand or fall together: an insert
// refused by the database brings back every row the delete removed.
TEST_F(FleetDbFieldsTest, FailedSettingInsertKeepsTheOldRows)
{
    ASSERT_NO_FATAL_FAILURE(OpenRevision(6));
    ASSERT_EQ(m_Db.SetSetting(1, u"Fuel tank", u"L", u"80", 0, false), FLEETDB_OK);
    ASSERT_EQ(m_Db.SetSetting(1, u"Fuel tank", u"gal", u"21", 0, false), FLEETDB_OK);
    m_Db.Close();
    {
        PSqlDatabase raw;
        OpenRaw(raw, m_Path);
        raw.ExecDml(u"CREATE TRIGGER refuse BEFORE INSERT ON VEHICLE_SETTINGS WHEN NEW.SETTING_VALUE = 'boom' "
                    u"BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
    }
    ASSERT_EQ(m_Db.Open(P(m_Path), 0), FLEETDB_OK);
    const std::string before = Raw("SELECT * FROM VEHICLE_SETTINGS ORDER BY rowid;");
    for (bool allUnits : { false, true }) {
        g_LogLines.clear();
        EXPECT_EQ(m_Db.SetSetting(1, u"Fuel tank", u"L", u"boom", 0, allUnits), FLEETDB_ERROR_CHANGE);
        ASSERT_EQ(g_LogLines.size(), 1u);
        EXPECT_NE(g_LogLines[0].find("refused by test"), std::string::npos);
        EXPECT_EQ(m_Db.SetRegistration(1, u"boom"), FLEETDB_ERROR_CHANGE);
        EXPECT_EQ(Raw("SELECT * FROM VEHICLE_SETTINGS ORDER BY rowid;"), before);
    }
    // The connection is usable afterwards, inside no leftover transaction.
    EXPECT_EQ(m_Db.SetSetting(1, u"Fuel tank", u"L", u"60", 0, false), FLEETDB_OK);
    PString value;
    EXPECT_EQ(m_Db.GetSetting(1, u"Fuel tank", u"L", value), FLEETDB_OK);
    EXPECT_EQ(S(value), "60");
    EXPECT_EQ(Raw("SELECT SETTING_VALUE FROM VEHICLE_SETTINGS WHERE SETTING_UNIT = 'L';"), "60\n");
}

TEST(FleetDbQuote, DoublesSingleQuotesOnly)
{
    struct Case {
        const PChar* in;
        const PChar* out;
    } cases[] = {
        { u"", u"" },
        { u"plain", u"plain" },
        { u"O'Brien", u"O''Brien" },
        { u"''", u"''''" },
        { u"\"; --", u"\"; --" },
        { u"Zoë's 💶", u"Zoë''s 💶" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(FleetDb::QuoteText(c.in)), S(c.out));
}

} // namespace
