// Standard parameters loaded from the database's parameter tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "databasetestkit.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiprotocolcode.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

using dbtest::DatabaseTest;
using dbtest::List;
using pidtest::Utf8;

// Opens the test database, selects a vehicle with the generic systems included, and leaves the
// loading to each test. A test hands one diagnostic system to LoadParameterSet and reads the
// outcome from the instance's PID list and from the log. That list is shared by successive loads
// and grows with each one, so a test that loads twice sees both sets unless it clears the list in
// between. The later tests in ParameterTextTest skip the loading and call the column parsers
// directly on rows of small tables they create themselves.
class ParameterLoadTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // fixture would go on to open a database for a skipped test.
        if (IsSkipped())
            return;
        // The fatal assertions keep the test body from running on a database or vehicle that did
        // not come up.
        ASSERT_TRUE(Open(m_ExtraSql));
        ASSERT_TRUE(Select(u"OHARE_FALCON_2007", kObdiiVehicleFlagIncludeGeneric));
    }
    ObdiiDiagnosticSystem* System(const char16_t* id) { return vehicle().FindDiagnosticSystem(id); }
    ObdiiPidList& pids() { return *instance.GetPidList(); }
    // Keeps list order and duplicates, so comparing the result checks the load order as well as
    // which rows were accepted.
    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < pids().GetCount(); ++i)
            ids.push_back(Utf8(pids().GetAt(i)->GetUniqueId()));
        return ids;
    }

    // Passed to Open during SetUp, so a derived fixture has to fill it in its constructor; setting
    // it in a test body would be too late.
    std::string m_ExtraSql;
};

TEST_F(ParameterLoadTest, RowsByTypeAndEcuVariant)
{
    // The load reports success even though two rows of the table are refused.
    EXPECT_TRUE(database.LoadParameterSet(System(u"OHARE_ECM")));
    // The Falcon has TURBO and AWD: the wastegate row excludes AWD and the
    // last row names only excluded variants; types 99 and 201 are refused.
    EXPECT_EQ(Ids(), (std::vector<std::string>{"OHARE.BOOST", "OHARE.GEAR", "OHARE.AWD_ONLY", "SAE.RPM"}));
    EXPECT_TRUE(Logged("Loading parameter set for diagnostic system: OHARE_ECM (Engine)"));
    EXPECT_TRUE(Logged("Loading parameters from table: PARAMETERS_OHARE"));
    // A refused row leaves two lines: the row loader names the type, then the table loader names
    // the parameter's id.
    EXPECT_TRUE(Logged("ObdiiDatabase::LoadParameterFromCurrentRow(): Unknown parameter type: 99\n"));
    EXPECT_TRUE(Logged("ObdiiDatabase::LoadParameterFromCurrentRow(): Unknown parameter type: 201\n"));
    EXPECT_TRUE(Logged("ObdiiDatabase::LoadParametersFromTable(): Failed to load parameter: OHARE.TYPE99\n"));
    EXPECT_TRUE(Logged("ObdiiDatabase::LoadParametersFromTable(): Failed to load parameter: OHARE.TYPE201\n"));
    // The count covers accepted rows only; refused rows and rows for other variants are not in it.
    EXPECT_TRUE(Logged("Loaded 4 OBD-II parameters."));
    // Index 1 is OHARE.GEAR. Its type 200 is accepted while 201 is refused, which pins the upper
    // edge of the accepted types.
    EXPECT_EQ(pids().GetAt(1)->GetPidType(), 200);
}

TEST_F(ParameterLoadTest, RowFieldsAndSystemFields)
{
    ASSERT_TRUE(database.LoadParameterSet(System(u"OHARE_ECM")));
    ObdiiPid* boost = pids().FindById(u"OHARE.BOOST");
    ASSERT_NE(boost, nullptr);
    EXPECT_EQ(Utf8(boost->GetDataId()), "BOOST");
    EXPECT_EQ(Utf8(boost->GetName()), "Boost pressure");
    EXPECT_EQ(Utf8(boost->GetDescription()), "Manifold over ambient");
    EXPECT_EQ(Utf8(boost->GetCategory()), "Engine");
    EXPECT_EQ(Utf8(boost->GetManufacturer()), "O'Hare Motors");
    EXPECT_EQ(boost->GetPidType(), 150);
    EXPECT_EQ(boost->GetObdiiType(), 0x22u);
    EXPECT_EQ(boost->GetParameterId(), 0x1234u);
    EXPECT_FALSE(boost->IsFunctional());
    // The addresses come from the diagnostic system, not from the parameter's own row.
    EXPECT_EQ(boost->GetTargetAddress(), 0x7E0u);
    EXPECT_EQ(boost->GetExtendedAddress(), 0u);
    EXPECT_EQ(boost->GetPidLength(), 2u);
    EXPECT_EQ(boost->GetStartByte(), 1u);
    EXPECT_EQ(boost->GetStartBit(), 3u);
    EXPECT_EQ(boost->GetBitLength(), 12u);
    EXPECT_EQ(boost->GetDataType(), uint32_t(kObdiiDataTypeSnm));
    PArrayUint32 protocols;
    boost->GetValidProtocols(protocols);
    ASSERT_EQ(protocols.GetCount(), 1u);
    EXPECT_EQ(protocols.GetValue(0), OBDII_ISO15765_11BIT_500);
    EXPECT_EQ(Utf8(boost->GetEnglishUnits()), "psi");
    EXPECT_EQ(Utf8(boost->GetMetricUnits()), "kPa");
    // ResetState made the stored precisions and priority the live ones.
    EXPECT_EQ(boost->GetEnglishPrecision(), 1);
    EXPECT_EQ(boost->GetMetricPrecision(), 0);
    EXPECT_EQ(boost->GetPriority(), 2);
    const char* const kScripts[] = {"pre", "post", "primary", "secondary", "conversion"};
    // The slot number indexes both sides, so kScripts must follow the slot order and hold an entry
    // for each of the kObdiiPidScriptCount slots.
    for (uint32_t slot = 0; slot < kObdiiPidScriptCount; ++slot)
        EXPECT_EQ(Utf8(boost->GetScript(slot)), kScripts[slot]);

    // Extended addressing, and a table without DATA_ID or ECU_VARIANT.
    ASSERT_TRUE(database.LoadParameterSet(System(u"OHARE_TCM")));
    // The engine parameters from the first load are still in the list, so the transmission's
    // parameter is looked up by id, not by position.
    ObdiiPid* fluid = pids().FindById(u"OHARE.ATF_TEMP");
    ASSERT_NE(fluid, nullptr);
    EXPECT_EQ(fluid->GetTargetAddress(), 0x6F1u);
    EXPECT_EQ(fluid->GetExtendedAddress(), 0x12u);
    // A table without DATA_ID yields an empty text and the row still loads, unlike a table without
    // CATEGORY, whose rows are dropped.
    EXPECT_EQ(Utf8(fluid->GetDataId()), "");
}

TEST_F(ParameterLoadTest, FunctionalSystemTakesTheBusAddressOfTheConnection)
{
    // Without an adapter a "FUNC" system gives its parameters address 0.
    ASSERT_TRUE(database.LoadParameterSet(System(u"OBDII_GENERIC")));
    ObdiiPid* rpm = pids().FindById(u"SAE.RPM");
    ASSERT_NE(rpm, nullptr);
    EXPECT_TRUE(rpm->IsFunctional());
    EXPECT_EQ(rpm->GetTargetAddress(), 0u);
    PArrayUint32 protocols;
    rpm->GetValidProtocols(protocols);
    EXPECT_EQ(protocols.GetCount(), 11u);

    // Without the clear, the second load would add another SAE.RPM behind the first, and FindById
    // would keep returning the old one with address 0.
    pids().Clear();
    FakeObdiiInterface fake;
    fake.SetProtocol(OBDII_ISO15765_11BIT_500);
    instance.SetInterface(&fake);
    ASSERT_TRUE(database.LoadParameterSet(System(u"OBDII_GENERIC")));
    // The fake lives on this test's stack, so it is detached before it goes out of scope. The
    // address was fixed during the load, so the checks below still see it.
    instance.SetInterface(nullptr);
    rpm = pids().FindById(u"SAE.RPM");
    // 0x7DF is the functional request address of 11-bit CAN, chosen from the protocol the fake
    // reports.
    EXPECT_EQ(rpm->GetTargetAddress(), 0x7DFu);
    EXPECT_EQ(rpm->GetObdiiType(), 1u);
    EXPECT_EQ(rpm->GetParameterId(), 0x0Cu);
    EXPECT_EQ(Utf8(rpm->GetManufacturer()), "GENERIC");

    // NULL precisions read 0, not the class's defaults.
    ObdiiPid* mil = pids().FindById(u"SAE.MIL");
    ASSERT_NE(mil, nullptr);
    EXPECT_EQ(mil->GetEnglishPrecision(), 0);
    EXPECT_EQ(mil->GetMetricPrecision(), 0);
    EXPECT_EQ(mil->GetDataType(), uint32_t(kObdiiDataTypeBln));
    EXPECT_EQ(mil->GetParameterId(), 1u);

    // "enm" in lower case is an enumeration and its table is read.
    ObdiiPid* fuel = pids().FindById(u"SAE.FUELSYS1");
    ASSERT_NE(fuel, nullptr);
    EXPECT_EQ(fuel->GetDataType(), uint32_t(kObdiiDataTypeEnm));
    // The text holds a literal bar, so the entry's escaped bar did not end it.
    EXPECT_EQ(Utf8(fuel->LookupEnumString(1)), "Open|cold");
    EXPECT_EQ(Utf8(fuel->LookupEnumString(3)), "Closed");
    EXPECT_EQ(Utf8(fuel->LookupEnumString(0x10)), "Fault\\code");
    EXPECT_EQ(Utf8(fuel->LookupEnumString(5)), "Unknown");
}

TEST_F(ParameterLoadTest, DuplicateIdsAcrossTablesBothLoad)
{
    ASSERT_TRUE(database.LoadParameterSet(System(u"OBDII_GENERIC")));
    ASSERT_TRUE(database.LoadParameterSet(System(u"OHARE_ECM")));
    int rpms = 0;
    for (const std::string& id : Ids())
        rpms += id == "SAE.RPM";
    EXPECT_EQ(rpms, 2);
    // Lookups by id find the one loaded first: the generic Mode $01 row.
    EXPECT_EQ(pids().FindById(u"SAE.RPM")->GetObdiiType(), 1u);
}

class BrokenParameterTableTest : public ParameterLoadTest {
protected:
    // The SQL is set here because construction comes before SetUp, which runs it. The system's
    // table list names an absent table first, then one stripped of CATEGORY, then an intact one,
    // so a loader that gave up at the first failure would leave the list empty.
    BrokenParameterTableTest()
    {
        m_ExtraSql =
            "ALTER TABLE PARAMETERS_OHARE_TCM DROP COLUMN CATEGORY;"
            "UPDATE _DIAGNOSTIC_SYSTEM_MASTER_LIST_ SET PARAMETERS = 'NO_SUCH_TABLE,PARAMETERS_OHARE_TCM,PARAMETERS_SAE'"
            " WHERE SYSTEM_ID = 'OHARE_TCM';";
    }
};

TEST_F(BrokenParameterTableTest, BadTablesAndRowsAreSkipped)
{
    // A missing table loads nothing, a row that misses a column is dropped
    // with its lines, and the set still succeeds with the rest.
    EXPECT_TRUE(database.LoadParameterSet(System(u"OHARE_TCM")));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"SAE.RPM", "SAE.VSS", "SAE.FUELSYS1", "SAE.MIL"}));
    // The row loader catches the SQL exception and logs it; the table loader then reports the id
    // of the dropped row and moves on.
    EXPECT_TRUE(Logged("ObdiiDatabase::LoadParameterFromCurrentRow(): Unhandled SQL Exception: PSQL_ERROR[1000]: "
                       "Invalid field name (CATEGORY)\n"));
    EXPECT_TRUE(Logged("ObdiiDatabase::LoadParametersFromTable(): Failed to load parameter: OHARE.ATF_TEMP\n"));
    EXPECT_TRUE(Logged("Loaded 4 OBD-II parameters."));
}

class ParameterTextTest : public DatabaseTest {
protected:
    // Walks the rows of a test table: how many there were.
    int ForEachRow(const char16_t* table, const std::function<void(PSqlResultSet&, int)>& check)
    {
        PSqlResultSet rows;
        // A failed query returns -1, which no expected row count equals, so it cannot pass for an
        // empty table.
        if (!database.ExecuteQuery(PString::FromFormat(u"SELECT * FROM %s;", table), rows))
            return -1;
        int index = 0;
        while (database.NextRow(rows))
            check(rows, index++);
        return index;
    }
};

TEST_F(ParameterTextTest, TypeIdAndDataTypeTexts)
{
    ASSERT_TRUE(Open("CREATE TABLE T (OBDII_TYPE TEXT, PARAMETER_ID TEXT, DATA_TYPE TEXT);"
                     "INSERT INTO T VALUES"
                     " ('$2a_01_XX_PAD_FF', '$0C', 'enm'),"
                     " ('$22', '12', 'float'),"
                     " ('$22_XX_01', '', 'UNM'),"
                     " ('$a8_ssm', '$0012345', 'snm'),"
                     " ('$AA_GMLAN', '$1F4', 'Bcd'),"
                     " ('1', '0x0C', 'bln'),"
                     " ('$2A', '$', 'ASCII'),"
                     " ('', 'abc', 'other'),"
                     " (NULL, NULL, NULL);"));
    struct Expected {
        uint32_t obdiiType;
        uint32_t parameterId;
        uint32_t dataType;
    };
    // A mode alone stays a small number, '$22' giving 0x22, while a suffix moves it to the top
    // byte: '$22_XX_01' gives 0x22000001. Parameter ids are hex after '$' and decimal otherwise,
    // so '$0C' and '12' both give 12 and '0x0C' stops at the x and gives 0. Data types ignore
    // case, and 'float' is unknown whereas 'other' has a value of its own.
    const Expected expected[] = {
        {0x2A0100FF, 12, kObdiiDataTypeEnm},  {0x22, 12, kObdiiDataTypeUnknown},
        {0x22000001, 0, kObdiiDataTypeUnm},   {0xA8000001, 0x12345, kObdiiDataTypeSnm},
        {0xAA000001, 0x1F4, kObdiiDataTypeBcd}, {1, 0, kObdiiDataTypeBln},
        {0x2A, 0, kObdiiDataTypeAscii},       {0, 0, kObdiiDataTypeOther},
        {0, 0, kObdiiDataTypeUnknown},
    };
    const int rows = ForEachRow(u"T", [&](PSqlResultSet& row, int i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(database.ParseObdiiType(row), expected[i].obdiiType);
        EXPECT_EQ(database.ParseParameterId(row), expected[i].parameterId);
        EXPECT_EQ(database.ParseDataType(row), expected[i].dataType);
    });
    // Confirms that the query worked and that each expectation was compared with a row.
    EXPECT_EQ(rows, 9);
}

TEST_F(ParameterTextTest, EnumerationTables)
{
    ASSERT_TRUE(Open("CREATE TABLE E (ENUM_VALUES TEXT);"
                     "INSERT INTO E VALUES"
                     " ('0=Off|1-3=On|*=Unknown'),"
                     " ('$0A=Ten\\|Eleven'),"
                     " ('5=a\\nb\\tc\\rd\\qe\\\\f|$10-$1F=Band'),"
                     " ('7=Seven\\'),"
                     " ('Broken'),"
                     " (NULL);"));
    struct Probe {
        uint32_t value;
        const char* text;
    };
    // Ranges include both ends, and '*' answers for values no other entry covers; without it the
    // lookup gives "Unknown ENM Value". Keys may be hex, so '$0A' is 10. In texts, \n, \t and \r
    // become control characters, \q loses its backslash, and a lone backslash at the end is
    // dropped.
    const std::vector<std::vector<Probe>> expected = {
        {{0, "Off"}, {1, "On"}, {3, "On"}, {4, "Unknown"}},
        {{10, "Ten|Eleven"}, {9, "Unknown ENM Value"}},
        {{5, "a\nb\tc\rdqe\\f"}, {0x10, "Band"}, {0x1F, "Band"}, {0x20, "Unknown ENM Value"}},
        {{7, "Seven"}},
        // The entry without "=" is traced and still read: key "Broken" is 0.
        {{0, ""}, {1, "Unknown ENM Value"}},
        {{0, "Unknown ENM Value"}},
    };
    const int rows = ForEachRow(u"E", [&](PSqlResultSet& row, int i) {
        SCOPED_TRACE(i);
        // The log is emptied per row so that the error check below sees only what this row wrote.
        ClearLog();
        // A fresh PID per row keeps entries of earlier rows out of the lookups.
        pidtest::TestPid pid(&instance, u"ENUM.TEST");
        database.ParseEnumValues(row, &pid);
        for (const Probe& probe : expected[size_t(i)])
            EXPECT_EQ(Utf8(pid.LookupEnumString(probe.value)), probe.text) << probe.value;
        // Comparing with i == 4 demands the message on the malformed row and its absence on the
        // others.
        EXPECT_EQ(Logged("Error in ENM values for PID: ENUM.TEST!!!!!"), i == 4);
    });
    EXPECT_EQ(rows, int(expected.size()));
}

TEST_F(ParameterTextTest, ReadEnumTextStopsAtTheBarAndAtTheEnd)
{
    ASSERT_TRUE(Open());
    struct Case {
        const char16_t* rest;
        const char* text;
        const char* left;
    };
    const Case cases[] = {
        {u"Ten\\|Eleven|9=Nine", "Ten|Eleven", "9=Nine"},
        {u"Open|", "Open", ""},
        {u"ends\\", "ends", ""},
        {u"a\\\\|b", "a\\", "b"},
        {u"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.rest));
        PString rest(c.rest);
        // The call consumes what it reads from its argument: "Ten\|Eleven|9=Nine" returns
        // "Ten|Eleven" and leaves "9=Nine", with the separating bar gone. An escaped bar belongs
        // to the text.
        EXPECT_EQ(Utf8(database.ReadEnumText(rest)), c.text);
        EXPECT_EQ(Utf8(rest), c.left);
    }
}

TEST_F(ParameterTextTest, RowsForEcuVariants)
{
    ASSERT_TRUE(Open("CREATE TABLE V (ECU_VARIANT TEXT);"
                     "INSERT INTO V VALUES ('A,-B'), ('-B'), (''), (NULL), ('a');"
                     "CREATE TABLE W (UNIQUE_ID TEXT); INSERT INTO W VALUES ('x');"));
    const std::vector<PArrayString> vehicles = {List({u"A"}), List({u"A", u"B"}), List({}), List({u"B", u"A"})};
    // Rows down, vehicles across.
    const bool expected[5][4] = {
        {true, false, false, false},
        {false, false, false, false},
        {true, true, true, true},
        {true, true, true, true},
        {true, true, false, true},
    };
    const int rows = ForEachRow(u"V", [&](PSqlResultSet& row, int i) {
        for (size_t v = 0; v < vehicles.size(); ++v)
            EXPECT_EQ(database.IsRowForVehicle(nullptr, row, vehicles[v]), expected[i][v])
                << "row " << i << " vehicle " << v;
    });
    EXPECT_EQ(rows, 5);
    // A table without the column applies to every vehicle.
    EXPECT_EQ(ForEachRow(u"W",
                         [&](PSqlResultSet& row, int) { EXPECT_TRUE(database.IsRowForVehicle(nullptr, row, vehicles[0])); }),
              1);
}

}  // namespace
