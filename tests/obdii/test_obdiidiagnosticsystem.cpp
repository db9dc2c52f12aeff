// One diagnostic system against the fake adapter: addressing, protocols,
// filters, the ECU ping, module names and the session text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "databasetestkit.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiimessage.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

using dbtest::List;
using pidtest::Utf8;

// Copies the payload between GetData() and its length into a vector, so gtest can compare it with
// FakeHex() output and print both sides. The header is not part of it: PingModes expects exactly
// "01 00" here while the same message has a four-byte header.
std::vector<uint8_t> DataOf(const ObdiiMessage& message)
{
    return std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetDataLength());
}

// Fixture with one diagnostic system wired to an instance, a database and a fake adapter. Members
// are destroyed in reverse order of declaration, so the system goes before the database it points
// to, and both go before the instance.
class DiagnosticSystemTest : public ::testing::Test {
protected:
    // The fake gets its instance, clock and bus before the instance gets the fake, so no test sees
    // a half-configured adapter. Tests that need another bus call SetProtocol() again, and those
    // that need other scripting attach a local adapter in its place.
    void SetUp() override
    {
        instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, 30);
        fake.SetInstance(&instance);
        fake.SetClock(FakeObdiiClock::Now);
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        instance.SetInterface(&fake);
        system.SetName(u"TEST_SYS");
        system.SetProtocolName(u"ALL_OBDII");
    }
    // The fake is declared after the instance and so is destroyed first. Detaching it here keeps
    // the instance from holding a pointer to a dead adapter while it is torn down itself.
    void TearDown() override { instance.SetInterface(nullptr); }

    bool Logged(const std::string& text) { return trace.Logged(text); }
    void ClearLog() { trace.Clear(); }
    // The database on the fixture file; false (the test skipped) without
    // the sqlite3 shell.
    bool OpenFixture()
    {
        // Only the test body can skip: GTEST_SKIP() returns from the function it stands in, so
        // using it here would leave the caller running. The result is handed back and each caller
        // skips on false.
        if (!ObdiiFixtureDatabase::HasSqliteShell())
            return false;
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
        // void. A database that fails to open is therefore reported as a failure, yet the helper
        // still returns true and the test goes on.
        EXPECT_TRUE(dbtest::OpenFixture(fixtures, database, "vehicles.db"));
        return true;
    }

    dbtest::TraceLines trace;
    ObdiiFixtureDatabase fixtures;
    ObdiiInstance instance;
    FakeObdiiInterface fake;
    ObdiiDatabase database{&instance};
    ObdiiDiagnosticSystem system{&database};
};

// A functional target has no number of its own; GetTargetAddress() derives it from the adapter's
// present protocol. 11-bit CAN gives 0x7DF, while 29-bit CAN, J1850, ISO 9141 and ISO 14230 give
// 0x33. Other buses have no functional address and give 0 plus a log line.
TEST_F(DiagnosticSystemTest, FunctionalTargetByBusFamily)
{
    system.SetTargetAddressText(u"func");
    struct Case {
        ObdiiProtocolCode protocol;
        uint32_t target;
    };
    const Case cases[] = {
        {OBDII_ISO15765_11BIT_500, 0x7DF}, {OBDII_ISO15765_11BIT_250, 0x7DF}, {OBDII_ISO15765_29BIT_500, 0x33},
        {OBDII_J1850VPW, 0x33},            {OBDII_J1850PWM, 0x33},            {OBDII_ISO9141_SLOW_INIT, 0x33},
        {OBDII_ISO14230_FAST_INIT, 0x33},  {GM_SWCAN, 0},                     {SUBARU_SSM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        // Needed for each case: otherwise the line logged for GM_SWCAN would still be there and
        // satisfy the SUBARU_SSM check.
        ClearLog();
        fake.SetProtocol(c.protocol);
        EXPECT_TRUE(system.IsFunctional());
        EXPECT_EQ(system.GetTargetAddress(), c.target);
        // Compares two truth values, so it checks both directions: the complaint must appear when
        // the address is 0 and must be absent when the bus has a functional address.
        EXPECT_EQ(Logged("Unsupported protocol type in ObdiiDiagnosticSystem::GetTargetAddress()\n"), c.target == 0);
    }
    // With no adapter there is no protocol to judge, so the address is again 0 but nothing is
    // logged. The log is what tells this case from an unsupported bus.
    instance.SetInterface(nullptr);
    ClearLog();
    EXPECT_EQ(system.GetTargetAddress(), 0u);
    EXPECT_TRUE(trace.Lines().empty());
}

// Covers how address texts become numbers. A "$" makes the number hexadecimal and its absence
// decimal, reading stops at the first character that is no digit, an empty text gives 0, and a
// number too large for 32 bits is held at 0xFFFFFFFF instead of wrapping.
TEST_F(DiagnosticSystemTest, AddressTexts)
{
    struct Case {
        const char16_t* target;
        const char16_t* response;
        uint32_t targetAddress;
        uint8_t extended;
        uint32_t responseAddress;
        bool isExtended;
    };
    // In the third row the target gives address 0x6F1 and extended address 0x12, and the response
    // gives 0x612; its second part, $F1, does not become the extended address. The fourth row is
    // the same target in decimal, since 1777 is 0x6F1 and 18 is 0x12. "$7G" reads as 7 because G
    // ends the number.
    const Case cases[] = {
        {u"$7E0", u"$7E8", 0x7E0, 0, 0x7E8, false},
        {u"2015", u"2023", 2015, 0, 2023, false},
        {u"EXTENDED($6F1,$12)", u"EXTENDED($612,$F1)", 0x6F1, 0x12, 0x612, true},
        {u"EXTENDED(1777,18)", u"", 1777, 18, 0, true},
        // The prefix keeps its case; in lower case it is no number.
        {u"extended($6F1,$12)", u"$7e8", 0, 0, 0x7E8, false},
        {u"$7E0 trailing", u"$7G", 0x7E0, 0, 7, false},
        {u"", u"", 0, 0, 0, false},
        {u"$1FFFFFFFF", u"", 0xFFFFFFFF, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.target));
        // The one system is reused for the whole table, so each row also shows that setting new
        // texts replaces what the row before left, including the extended address.
        system.SetTargetAddressText(c.target);
        system.SetResponseAddressText(c.response);
        EXPECT_FALSE(system.IsFunctional());
        EXPECT_EQ(system.GetTargetAddress(), c.targetAddress);
        EXPECT_EQ(system.GetExtendedAddress(), c.extended);
        EXPECT_EQ(system.GetResponseAddress(), c.responseAddress);
        EXPECT_EQ(system.IsExtendedAddressing(), c.isExtended);
    }
}

// A system's protocol name can stand for several codes. It is supported when the adapter's current
// protocol matches one of them, and in these rows IsAvailable() follows that answer exactly.
TEST_F(DiagnosticSystemTest, ProtocolsOfTheSystemAndTheAdapter)
{
    struct Case {
        const char16_t* name;
        ObdiiProtocolCode adapter;
        uint32_t codes;
        ObdiiProtocolCode code;
        bool supported;
    };
    // ALL_OBDII expands to 11 codes, yet GetProtocolCode() still reports the group's own code and
    // not one of its members. GM_SWCAN is outside the group. An unknown or empty name gives an
    // empty list and 0xFFFFFFFF, which matches no adapter.
    const Case cases[] = {
        {u"ALL_OBDII", OBDII_ISO15765_11BIT_500, 11, ALL_OBDII, true},
        {u"ALL_OBDII", GM_SWCAN, 11, ALL_OBDII, false},
        {u"OBDII_ISO15765_11BIT_500", OBDII_ISO15765_11BIT_500, 1, OBDII_ISO15765_11BIT_500, true},
        // Compared by family: any 11-bit CAN rate is the same protocol.
        {u"OBDII_ISO15765_11BIT_500", OBDII_ISO15765_11BIT_125, 1, OBDII_ISO15765_11BIT_500, true},
        {u"OBDII_ISO15765_11BIT_500", OBDII_ISO15765_29BIT_500, 1, OBDII_ISO15765_11BIT_500, false},
        {u"NO_SUCH_PROTOCOL", OBDII_ISO15765_11BIT_500, 0, 0xFFFFFFFF, false},
        {u"", OBDII_ISO15765_11BIT_500, 0, 0xFFFFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        system.SetProtocolName(c.name);
        fake.SetProtocol(c.adapter);
        EXPECT_EQ(system.GetProtocolList().GetCount(), c.codes);
        EXPECT_EQ(system.GetProtocolCode(), c.code);
        EXPECT_EQ(system.IsProtocolSupported(), c.supported);
        EXPECT_EQ(system.IsAvailable(), c.supported);
    }
    instance.SetInterface(nullptr);
    // The last row left an empty name, which is unsupported on any bus. Going back to ALL_OBDII
    // makes the missing adapter the only reason for the false below.
    system.SetProtocolName(u"ALL_OBDII");
    EXPECT_FALSE(system.IsProtocolSupported());
}

// ApplyMessageFilters() checks the protocol, then hands the filters to the adapter one by one. A
// filter that fails ends the run with its status, except a refused PASS_MIXEDMODE, which is logged
// and passed over.
TEST_F(DiagnosticSystemTest, FiltersApplyInOrderUntilOneFails)
{
    // One scripted run. The applied kinds and the mixed-mode addresses must match completely and
    // in order, whereas the log lines need only be present, so a row lists just those that matter
    // to it.
    struct Case {
        const char* name;
        ObdiiProtocolCode protocol;
        std::vector<const char16_t*> filters;
        FakeObdiiFilter scripted;  // Count: none scripted
        ObdiiStatusCode scriptedResult;
        ObdiiStatusCode result;
        std::vector<FakeObdiiFilter> applied;
        std::vector<uint32_t> mixedModeAddresses;
        std::vector<std::string> lines;
    };
    // Two rows show where a run stops. BLOCK is unknown, so the adapter sees no call and the FLOW
    // after it is not tried. The refused FLOW($7E9,$7E0) does reach the adapter, so one
    // FlowControl call is recorded, its status is returned and the second FLOW is left out. Filter
    // names match in any case, as "flow" shows, and blanks inside the text are dropped before
    // parsing.
    const Case cases[] = {
        {"blanks removed",
         OBDII_ISO9141_SLOW_INIT,
         {u"PASS ( $10 , $F1 )"},
         FakeObdiiFilter::Count,
         0,
         kObdiiStatusSuccess,
         {FakeObdiiFilter::Pass},
         {},
         {"Applying filter: PASS($10, $F1)",
          "Successfully applied message filters for diagnostic system 'TEST_SYS'."}},
        {"refused mixed mode goes on",
         OBDII_ISO15765_11BIT_500,
         {u"PASS_MIXEDMODE($7E8,$7E0)", u"flow($7E8,$7E0)"},
         FakeObdiiFilter::Count,
         0,
         kObdiiStatusSuccess,
         {FakeObdiiFilter::MixedModePass, FakeObdiiFilter::FlowControl},
         {},
         {"Applying filter: PASS_MIXEDMODE($7E8, $7E0)",
          "ERROR: Failed to set mixed-mode CAN filter! Some functionality (DTCs) may not work. Please verify that your "
          "OBD-II interface supports this feature.",
          "Applying filter: FLOW($7E8, $7E0)"}},
        {"accepted mixed mode keeps its address",
         OBDII_ISO15765_11BIT_500,
         {u"PASS_MIXEDMODE($541,$241)", u"PASS_MIXEDMODE($542,$242)"},
         FakeObdiiFilter::MixedModePass,
         kObdiiStatusSuccess,
         kObdiiStatusSuccess,
         {FakeObdiiFilter::MixedModePass, FakeObdiiFilter::MixedModePass},
         {0x541, 0x542},
         {}},
        {"unknown type stops",
         OBDII_ISO15765_11BIT_500,
         {u"BLOCK($7E8,$7E0)", u"FLOW($7E8,$7E0)"},
         FakeObdiiFilter::Count,
         0,
         kObdiiStatusInvalidDiagnosticSystem,
         {},
         {},
         {"ERROR: Diagnostic system 'TEST_SYS' contains unknown filter type 'BLOCK'. PLEASE NOTIFY TECH SUPPORT!",
          "Failed to apply message filter!"}},
        {"refused flow stops with the adapter's code",
         OBDII_ISO15765_11BIT_500,
         {u"FLOW($7E9,$7E0)", u"FLOW($7E8,$7E0)"},
         FakeObdiiFilter::Count,
         0,
         kObdiiStatusInvalidMessageFilter,
         {FakeObdiiFilter::FlowControl},
         {},
         {"Failed to apply message filter!"}},
        {"extended flow in full 64 bits",
         OBDII_ISO15765_11BIT_500,
         {u"FLOW_EXTENDEDADDR($612F1,$1006F112)"},
         FakeObdiiFilter::FlowControlExtended,
         kObdiiStatusSuccess,
         kObdiiStatusSuccess,
         {FakeObdiiFilter::FlowControlExtended},
         {},
         {"Applying filter: FLOW_EXTENDEDADDR($612f1, $1006f112)"}},
        {"protocol not the system's",
         GM_SWCAN,
         {u"FLOW($7E8,$7E0)"},
         FakeObdiiFilter::Count,
         0,
         kObdiiStatusInvalidProtocol,
         {},
         {},
         {"Invalid protocol!"}},
        {"no filters",
         OBDII_ISO15765_11BIT_500,
         {},
         FakeObdiiFilter::Count,
         0,
         kObdiiStatusSuccess,
         {},
         {},
         {"Applying message filters for diagnostic system 'TEST_SYS'.",
          "Successfully applied message filters for diagnostic system 'TEST_SYS'."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adapter and system are new for each case, because both collect state: the adapter
        // records its filter calls, and the system gathers the ECU addresses of the mixed-mode
        // filters it got accepted.
        FakeObdiiInterface adapter;
        adapter.SetInstance(&instance);
        adapter.SetProtocol(c.protocol);
        // Count is no filter kind here but the mark for "script nothing", which leaves the fake's
        // built-in answers in force.
        if (c.scripted != FakeObdiiFilter::Count)
            adapter.SetFilterResult(c.scripted, c.scriptedResult);
        instance.SetInterface(&adapter);
        ObdiiDiagnosticSystem filtered(&database);
        filtered.SetName(u"TEST_SYS");
        filtered.SetProtocolName(u"ALL_OBDII");
        PArrayString filters;
        for (const char16_t* filter : c.filters)
            filters.Add(filter);
        filtered.SetFilters(filters);
        ClearLog();

        // The log is cleared just before this call, so the lines looked up further down come from
        // this run alone.
        EXPECT_EQ(filtered.ApplyMessageFilters(), c.result);
        std::vector<FakeObdiiFilter> applied;
        for (const FakeObdiiFilterCall& call : adapter.GetFilters())
            applied.push_back(call.kind);
        EXPECT_EQ(applied, c.applied);
        std::vector<uint32_t> addresses;
        // Only accepted mixed-mode filters leave an address, and it is the first argument:
        // PASS_MIXEDMODE($541,$241) adds 0x541. The refused one in the second row adds nothing.
        for (uint32_t i = 0; i < filtered.GetMixedModeEcuAddresses().GetCount(); ++i)
            addresses.push_back(filtered.GetMixedModeEcuAddresses().GetValue(i));
        EXPECT_EQ(addresses, c.mixedModeAddresses);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Logged(line)) << line;
        // The adapter dies at the end of this loop pass, so the instance has to let go of it
        // first.
        instance.SetInterface(nullptr);
    }

    // The arguments reach the adapter as the filter wrote them.
    instance.SetInterface(&fake);
    fake.SetFilterResult(FakeObdiiFilter::FlowControlExtended, kObdiiStatusSuccess);
    // Mixes both number forms: $7E8 is hexadecimal and 2016 decimal, which is 0x7E0. The all-ones
    // argument shows that the extended filter keeps 64 bits, since a step through 32 bits would
    // hand the adapter 0xFFFFFFFF.
    system.SetFilters(List({u"FLOW($7E8, 2016)", u"FLOW_EXTENDEDADDR($FFFFFFFFFFFFFFFF,$0)"}));
    EXPECT_EQ(system.ApplyMessageFilters(), kObdiiStatusSuccess);
    // Fatal, because the lines below index both entries and would read past the end if a filter
    // had not arrived.
    ASSERT_EQ(fake.GetFilters().size(), 2u);
    EXPECT_EQ(fake.GetFilters()[0].first, 0x7E8u);
    EXPECT_EQ(fake.GetFilters()[0].second, 2016u);
    EXPECT_EQ(fake.GetFilters()[1].first, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(fake.GetFilters()[1].second, 0u);
}

// PingEcu() turns the mode text into one request, sends it to the system's target and counts a
// reply of either sign as success. The rows check the bytes, the addressing and the log.
TEST_F(DiagnosticSystemTest, PingModes)
{
    // One ECU that takes every request.
    FakeEcu ecu = FakeEcu::Can11(0x7E8);
    // Request address 0 lets this ECU hear functional and physical requests alike, so one set of
    // rules serves every target text in the table.
    ecu.requestAddress = 0;
    const int any = fake.AddEcu(ecu);
    fake.AddRule(any, FakeHex("01 00"), {FakeReply(FakeHex("41 00 BE 3E B8 11"))});
    fake.AddNegativeRule(any, FakeHex("22 00 00"), 0x31);
    // Rules match on the leading bytes: this one answers the longer request A8 00 00 00 0E that
    // ssm_ping sends.
    fake.AddRule(any, FakeHex("A8"), {FakeReply(FakeHex("E8 00"))});
    fake.AddRule(any, FakeHex("1A 80"), {FakeReply(FakeHex("5A 80 01"))});

    struct Case {
        const char16_t* mode;
        const char16_t* target;
        ObdiiStatusCode result;
        const char* data;  // null: nothing sent
        uint32_t addressing;
        uint32_t ecuAddress;
        uint8_t extended;
    };
    // A mode is either a keyword or hexadecimal bytes joined by underscores, so 22_00_00 is sent
    // as 22 00 00. Keywords match in any case. The target's extended address $12 travels with
    // 01_00 and BMW_IDENT but not with ssm_ping, where 0 is expected. The last two rows are no
    // known mode and must send nothing.
    const Case cases[] = {
        {u"OBDII", u"FUNC", kObdiiStatusSuccess, "01 00", ObdiiMessage::kAddressingFunctional, 0x7DF, 0},
        {u"01_00", u"EXTENDED($6F1,$12)", kObdiiStatusSuccess, "01 00", ObdiiMessage::kAddressingPhysical, 0x6F1, 0x12},
        {u"01_00", u"$7E0", kObdiiStatusSuccess, "01 00", ObdiiMessage::kAddressingPhysical, 0x7E0, 0},
        // A negative answer is an answer.
        {u"22_00_00", u"$7E0", kObdiiStatusSuccess, "22 00 00", ObdiiMessage::kAddressingPhysical, 0x7E0, 0},
        {u"ssm_ping", u"EXTENDED($6F1,$12)", kObdiiStatusSuccess, "A8 00 00 00 0E", ObdiiMessage::kAddressingPhysical,
         0x6F1, 0},
        {u"BMW_IDENT", u"EXTENDED($6F1,$12)", kObdiiStatusSuccess, "1A 80", ObdiiMessage::kAddressingPhysical, 0x6F1,
         0x12},
        {u"", u"$7E0", kObdiiStatusInvalidDiagnosticSystem, nullptr, 0, 0, 0},
        {u"PING", u"$7E0", kObdiiStatusInvalidDiagnosticSystem, nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.mode) + " " + Utf8(c.target));
        // Both records are emptied for each row; the checks below count exactly one send and look
        // for log lines that earlier rows also produce.
        fake.ClearRecords();
        ClearLog();
        system.SetEcuPingMode(c.mode);
        system.SetTargetAddressText(c.target);
        EXPECT_EQ(system.PingEcu(), c.result);
        EXPECT_TRUE(Logged("DIAGSYS: Pinging ECU for diagnostic system 'TEST_SYS'."));
        if (!c.data) {
            EXPECT_TRUE(fake.GetSends().empty());
            EXPECT_TRUE(Logged("ERROR: Diagnostic system 'TEST_SYS' contains unknown ping ECU mode '" + Utf8(c.mode) +
                               "'. PLEASE NOTIFY TECH SUPPORT!"));
            continue;
        }
        // Stops the test when nothing was sent, as the next line takes a reference to the first
        // entry.
        ASSERT_EQ(fake.GetSends().size(), 1u);
        const ObdiiMessage& sent = fake.GetSends()[0].message;
        EXPECT_EQ(DataOf(sent), FakeHex(c.data));
        EXPECT_EQ(sent.GetAddressingType(), c.addressing);
        EXPECT_EQ(sent.GetEcuAddress(), c.ecuAddress);
        EXPECT_EQ(sent.GetExtendedAddress(), c.extended);
        EXPECT_EQ(sent.GetHeaderLength(), 4u);  // the header was made for the bus
        EXPECT_TRUE(Logged("DIAGSYS: Ping successful!"));
    }

    // Silence, a refused send and no adapter at all.
    system.SetEcuPingMode(u"22_00_00");
    system.SetTargetAddressText(u"$7E0");
    // This adapter has no ECU, so the request goes out and nothing comes back. Refusing the send
    // gives a different status, which lets a caller tell a quiet ECU from a failing adapter.
    FakeObdiiInterface silent;
    silent.SetInstance(&instance);
    silent.SetProtocol(OBDII_ISO15765_11BIT_500);
    instance.SetInterface(&silent);
    ClearLog();
    EXPECT_EQ(system.PingEcu(), kObdiiStatusNoResponse);
    EXPECT_TRUE(Logged("DIAGSYS: Ping failed!"));
    silent.SetRefuseSends(true);
    EXPECT_EQ(system.PingEcu(), kObdiiStatusCommError);
    // Also needed for lifetime: the silent adapter is local to this body and is gone before
    // TearDown() runs.
    instance.SetInterface(nullptr);
    EXPECT_EQ(system.PingEcu(), kObdiiStatusInterfaceNotConnected);
}

// GetModuleName() has two sources. A single table entry starting with "@" gives a fixed name for
// the system's own addresses; anything else is looked up in the listed database tables.
TEST_F(DiagnosticSystemTest, ModuleNamesFromTheShortcutOrTheTables)
{
    if (!OpenFixture())
        GTEST_SKIP() << "the sqlite3 shell is not installed";

    // Gives the system three addresses of its own to recognise: 0x6F1 and 0x12 from the target and
    // 0x7E8 from the response.
    system.SetTargetAddressText(u"EXTENDED($6F1,$12)");
    system.SetResponseAddressText(u"$7E8");
    struct Case {
        std::vector<const char16_t*> tables;
        uint32_t address;
        bool named;
        const char* name;
    };
    // With a second entry in the list the shortcut is off, so 0x7E8 is named "Engine Response"
    // through the tables although it is the system's own responder. An empty list gives no name
    // even for the system's own target.
    const Case cases[] = {
        {{u"@Engine"}, 0x6F1, true, "Engine"},  // the target
        {{u"@Engine"}, 0x7E8, true, "Engine"},  // the responder
        {{u"@Engine"}, 0x12, true, "Engine"},   // the extended address
        // Any other ECU goes to the database, which has no "@Engine" table.
        {{u"@Engine"}, 0x7E9, false, "Unknown Module"},
        // Only a lone "@" entry is the shortcut.
        {{u"@Engine", u"MODULES_SAE"}, 0x7E8, true, "Engine Response"},
        {{u"MODULES_OHARE", u"MODULES_SAE"}, 0x7E9, true, "Falcon Powertrain"},
        {{u"MODULES_SAE"}, 0x7F0, false, "Unknown Module"},
        {{}, 0x6F1, false, "Unknown Module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        PArrayString tables;
        for (const char16_t* table : c.tables)
            tables.Add(table);
        system.SetModuleNameTables(tables);
        // A new string for each row, so a name left from the row before cannot pass. On a miss the
        // method returns false but still fills in "Unknown Module", so callers can show the text
        // without testing the result.
        PString name;
        EXPECT_EQ(system.GetModuleName(c.address, name), c.named);
        EXPECT_EQ(Utf8(name), c.name);
    }
}

// A session text holds the init request, the keep-alive request and its interval in parentheses.
// The parsed parts are observed through the line LogDescription() writes for them.
TEST_F(DiagnosticSystemTest, SessionTextsAndTheDescription)
{
    const std::string kSessionLine = "\t Diagnostic Session: Init: ";
    struct Case {
        const char16_t* text;
        const char* line;
    };
    // Row order matters: the three rows without both parentheses are rejected and expect what
    // "(10_01,ISO14229_3E,250ms)" set before them. In that text the interval is read up to the
    // first non-digit, giving 250. Missing parts become empty or 0, so "()" does change the
    // session and clears it.
    const Case cases[] = {
        {u"(10_92,$3E,2000)", "10_92 KeepAlive: $3E Interval: 2000"},
        {u"( 09_02 , NONE , 0 )", "09_02 KeepAlive: NONE Interval: 0"},
        {u"(10_92)", "10_92 KeepAlive:  Interval: 0"},
        {u"(10_01,ISO14229_3E,250ms)", "10_01 KeepAlive: ISO14229_3E Interval: 250"},
        // Without the enclosing parentheses nothing changes.
        {u"10_92,$3E,2000", "10_01 KeepAlive: ISO14229_3E Interval: 250"},
        {u"(10_92,$3E,2000", "10_01 KeepAlive: ISO14229_3E Interval: 250"},
        {u"", "10_01 KeepAlive: ISO14229_3E Interval: 250"},
        {u"()", " KeepAlive:  Interval: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        system.SetDiagnosticSession(c.text);
        // Cleared after the text is set, so the line found can only come from the description that
        // follows.
        ClearLog();
        system.LogDescription();
        EXPECT_TRUE(Logged(kSessionLine + c.line));
    }

    // A fresh system has no session at all.
    ObdiiDiagnosticSystem bare(&database);
    bare.SetDiagnosticSession(u"10_92,$3E,2000");
    ClearLog();
    bare.LogDescription();
    EXPECT_TRUE(Logged(kSessionLine + " KeepAlive:  Interval: 0"));
}

// Loads one system by its id from the fixture database and checks it twice: through the
// description logged while loading and through the object found in the vehicle selection.
TEST_F(DiagnosticSystemTest, LoaderFillsAndDescribesTheSystem)
{
    if (!OpenFixture())
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    // The vehicle is chosen before loading, because the loaded system is looked up again in this
    // same selection further down.
    instance.GetVehicleSelection()->Select(u"", u"", u"", u"", u"OHARE_FALCON_2007", 0);
    ClearLog();
    ASSERT_TRUE(database.LoadDiagnosticSystem(u"OHARE_ECM"));
    // Compared as a whole, so a missing, extra or reordered line fails. Lists are joined by commas
    // without blanks, and an empty list leaves only its label with the trailing blank.
    const std::vector<std::string> expected = {
        "Loaded diagnostic system: OHARE_ECM",
        "\t System Id: OHARE_ECM",
        "\t Comment: Engine controller",
        "\t System Name: Engine",
        "\t Manufacturer Name: O'Hare Motors",
        "\t System Priority: 1",
        "\t Target Address: $7E0",
        "\t Response Address: $7E8",
        "\t Protocol: OBDII_ISO15765_11BIT_500",
        "\t Filters: FLOW($7E8,$7E0)",
        "\t Module Name Tables: MODULES_OHARE,MODULES_SAE",
        "\t Scan Modes: SINGLE_PID,TERMINAL",
        "\t Parameter Tables: PARAMETERS_OHARE",
        "\t Trouble Code Tables: DTC_OHARE,DTC_SAE",
        "\t Read DTC Modes: MODE$19_ISO14229",
        "\t Pending DTC Modes: MODE$19_ISO14229",
        "\t Permanent DTC Modes: ",
        "\t Clear DTC Modes: MODE$14_FFFFFF",
        "\t ECU Info Modes: ",
        "\t ECU Ping Mode: 22_00_00",
        "\t Diagnostic Session: Init: 10_92 KeepAlive: $3E Interval: 2000",
    };
    std::vector<std::string> described;
    for (const auto& line : trace.TakeWithLevels()) {
        // rfind(text, 0) == 0 tests for a prefix. Only information lines that belong to the
        // description are kept, so other messages logged during loading do not disturb the
        // comparison.
        if (line.first == kObdiiLogInfo && (line.second.rfind("Loaded diagnostic system", 0) == 0 ||
                                            line.second.rfind("\t ", 0) == 0))
            described.push_back(line.second);
    }
    EXPECT_EQ(described, expected);

    ObdiiDiagnosticSystem* ecm = instance.GetVehicleSelection()->FindDiagnosticSystem(u"OHARE_ECM");
    ASSERT_NE(ecm, nullptr);
    EXPECT_EQ(ecm->GetDatabase(), &database);
    EXPECT_EQ(ecm->GetInstance(), &instance);
    EXPECT_EQ(ecm->GetTargetAddress(), 0x7E0u);
    EXPECT_EQ(ecm->GetResponseAddress(), 0x7E8u);
    EXPECT_EQ(dbtest::Strings(ecm->GetScanModes()), (std::vector<std::string>{"SINGLE_PID", "TERMINAL"}));
    // An empty database field must give a list with no entries, not one with a single empty mode,
    // which a dispatcher would have to treat as a keyword.
    EXPECT_EQ(dbtest::Strings(ecm->GetEcuInfoModes()), (std::vector<std::string>{}));
    EXPECT_EQ(Utf8(ecm->GetComment()), "Engine controller");
}

}  // namespace
