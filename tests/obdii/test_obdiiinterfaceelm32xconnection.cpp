// The ELM driver's connection life against the ELM simulator: protocol
// selection and search, bus initialisations, OBDLink filters, closing,
// pinging, reconnecting, the port search over serial ports and Wi-Fi
// endpoints, and the PLX Kiwi's iMFD switch.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comm/pdataport.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiimessage.h"
#include "sim/elmsimulator.h"

#include "elmdrivertestkit.h"

namespace {

// An adapter found at the first rate tried.
ElmSimIdentity AtFirstRate(ElmSimIdentity id)
{
    // id is a copy, so the caller's identity keeps its own rate. A serial detection starts at
    // 9600, so this adapter answers at once and leaves the single status event {1, 1}.
    id.powerOnRate = 9600;
    return id;
}

// Keeps the order of the lines, so the result can be compared with an expected sequence and not
// only counted. A line shorter than the prefix does not match.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

// True when run appears among lines as consecutive entries.
bool HasRun(const std::vector<std::string>& lines, const std::vector<std::string>& run)
{
    // std::search reports an empty run as found at the start, so a case without a run has to be
    // skipped by the caller rather than checked here.
    return std::search(lines.begin(), lines.end(), run.begin(), run.end()) != lines.end();
}

// A missing line yields lines.size(). IndexOf(t, x) < t.size() is therefore a presence check, and
// a less-than between two lines fails when the left one is missing. A greater-than passes in that
// case and needs a presence check beside it.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// Needed because the preprocessor splits macro arguments at commas inside bare braces; inside the
// parentheses of this call they are left alone.
std::vector<std::pair<int32_t, int32_t>> Events(std::initializer_list<std::pair<int32_t, int32_t>> events)
{
    return events;
}

class ElmConnectionTest : public ElmDriverTest {
protected:
    // Prepares a connection but does not open it; OpenConnection is left to the test. In the
    // vehicle only protocol is changed, so a test can set ecus, err94Protocols or busInitNeeded
    // beforehand and still have them apply. A fatal failure in Start leaves only this method, so
    // callers wrap Connect in ASSERT_NO_FATAL_FAILURE to stop as well.
    void Connect(ElmSimIdentity id, int vehicleProtocol)
    {
        sim.ConfigureVehicle([&](ElmSimVehicle& v) { v.protocol = vehicleProtocol; });
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, AtFirstRate(id)));
        // The rate switch has tests of its own.
        SetSetting(kObdiiEnvDesiredBaudRate, 0);
    }
};

// The vehicle speaks 29-bit CAN at 500 kbit/s, which is ATTP7, so the ATTP commands show the order
// of the search. Version 1.5 starts with ATTP6 and succeeds on its second try. Version 1.2 works
// through 2, 1, 3, 4, 5 and 6 before it gets there, with three pauses on the way.
TEST_F(ElmConnectionTest, ManualSearchOnGenuineChipsTriesFastCanFirstFromVersionOneThree)
{
    struct Case {
        ElmSimIdentity id;
        std::vector<std::string> tried;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {ElmSimIdentity::Elm327(1, 5), {"ATTP6", "ATTP7"}, {}},
        {ElmSimIdentity::Elm327(1, 2),
         {"ATTP2", "ATTP1", "ATTP3", "ATTP4", "ATTP5", "ATTP6", "ATTP7"},
         {5000, 1000, 1000}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.id.ati);
        ASSERT_NO_FATAL_FAILURE(Connect(c.id, kElmSimCan29At500));
        // Leaves only the pauses of OpenConnection in the list compared below.
        ElmSleeps().clear();
        EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_29BIT_500);
        EXPECT_EQ(driver->GetEstablishedProtocol(), OBDII_ISO15765_29BIT_500);
        std::vector<std::string> t = sim.GetTranscript();
        EXPECT_EQ(Starting(t, "ATTP"), c.tried);
        // Memory is off while protocols are tried, so none sticks.
        EXPECT_LT(IndexOf(t, "ATM0"), IndexOf(t, c.tried.front()));
        // Passes also when ATM1 was not sent, because a missing line has the index t.size(); the
        // next check rules that out.
        EXPECT_GT(IndexOf(t, "ATM1"), IndexOf(t, c.tried.back()));
        EXPECT_LT(IndexOf(t, "ATM1"), t.size());
        EXPECT_EQ(ElmSleeps(), c.sleeps);
        EXPECT_EQ(ElmStatusEvents(), Events({{1, 1}}));
        EXPECT_TRUE(ElmLogged("OBD-II connection opened successfully!\n"));
        driver.reset();
        sim.Stop();
        sim.ClearTranscript();
        ElmStatusEvents().clear();
    }
}

// Opens one named protocol per case and compares the commands sent for it. In each accepted case
// the protocol is chosen between ATM0 and ATM1. Where the bus initialisation is to be skipped, as
// for ISO 9141 without init and CAN 11/250, ATBI goes out twice, once before ATM0 and once after
// ATM1.
TEST_F(ElmConnectionTest, SpecificProtocolsSendTheirSetUp)
{
    ElmSimIdentity elm = ElmSimIdentity::Elm327(1, 5);
    ElmSimIdentity obdLink = ElmSimIdentity::ObdLink();
    struct Case {
        const char* name;
        ElmSimIdentity id;
        // The raw numbers are variants of the named protocols. 0x22020051, for instance, has its
        // init address sent as ATIIA18, where the ordinary slow init sends ATIIA33.
        ObdiiProtocolCode protocol;
        int vehicle;
        // What the simulated vehicle demands, not what the driver is told. It is false just in the
        // no-init case, where the vehicle has to answer without having been woken.
        bool busInitNeeded;
        ObdiiStatusCode result;
        std::vector<std::string> run;  // consecutive commands
        const char* log;
    } cases[] = {
        {"ISO 14230 fast init", elm, OBDII_ISO14230_FAST_INIT, kElmSimKwpFast, true, kObdiiStatusSuccess,
         {"ATIB10", "ATM0", "ATTP5", "ATM1", "ATST4B"}, nullptr},
        {"ISO 9141 slow init", elm, OBDII_ISO9141_SLOW_INIT, kElmSimIso9141, true, kObdiiStatusSuccess,
         {"ATIIA33", "ATIB10", "ATM0", "ATTP3", "ATM1", "ATST4B"}, nullptr},
        {"ISO 9141 without init", elm, ISO9141_NO_INIT, kElmSimIso9141, false, kObdiiStatusSuccess,
         {"ATIIA33", "ATIB10", "ATBI", "ATM0", "ATTP3", "ATM1", "ATBI", "ATST4B"}, nullptr},
        {"ISO 9141 variant with its init address", elm, 0x22020051, kElmSimIso9141, true, kObdiiStatusSuccess,
         {"ATIIA18", "ATIB10", "ATM0", "ATTP3", "ATM1"}, nullptr},
        {"CAN 11/250", elm, OBDII_ISO15765_11BIT_250, kElmSimCan11At250, true, kObdiiStatusSuccess,
         {"ATBI", "ATM0", "ATTP8", "ATM1", "ATBI"}, nullptr},
        {"CAN 29/500", elm, OBDII_ISO15765_29BIT_500, kElmSimCan29At500, true, kObdiiStatusSuccess,
         {"ATM0", "ATTP7", "ATM1"}, nullptr},
        {"J1850 VPW", elm, OBDII_J1850VPW, kElmSimJ1850Vpw, true, kObdiiStatusSuccess,
         {"ATM0", "ATTP2", "ATM1"}, nullptr},
        {"CAN at 125 kbit/s", elm, OBDII_ISO15765_11BIT_125, kElmSimCan11At500, true, kObdiiStatusInvalidProtocol,
         {}, "ConnectOnSpecificProtocol() Invalid baud rate for 11-bit CAN!"},
        {"29-bit CAN at 125 kbit/s", elm, OBDII_ISO15765_29BIT_125, kElmSimCan11At500, true,
         kObdiiStatusInvalidProtocol, {}, "ConnectOnSpecificProtocol() Invalid baud rate for 29-bit CAN!"},
        {"ISO 9141 with fast init", elm, 0x22050012, kElmSimIso9141, true, kObdiiStatusInvalidProtocol, {},
         "ConnectOnSpecificProtocol() Invalid combination of ISO-9141 and fast init!"},
        {"MS-CAN on a genuine chip", elm, FORD_MSCAN, kElmSimStMsCan, true, kObdiiStatusProtocolNotSupported, {},
         "ConnectOnSpecificProtocol() Unsupported pin assignment!"},
        {"unknown bus", elm, 0x22000021, kElmSimCan11At500, true, kObdiiStatusProtocolNotSupported, {},
         "ConnectOnSpecificProtocol() Unknown protocol!"},
        {"MS-CAN on an OBDLink", obdLink, FORD_MSCAN, kElmSimStMsCan, true, kObdiiStatusSuccess,
         {"ATM0", "STP53", "ATAR", "ATM1", "ATBI"}, nullptr},
        {"ELM323 takes no protocol", ElmSimIdentity::Elm32x(323), OBDII_ISO9141_SLOW_INIT, kElmSimIso9141, true,
         kObdiiStatusInterfaceNotSupported, {}, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in each pass, since the vehicle keeps its configuration from one case to the next.
        sim.ConfigureVehicle([&](ElmSimVehicle& v) { v.busInitNeeded = c.busInitNeeded; });
        ASSERT_NO_FATAL_FAILURE(Connect(c.id, c.vehicle));
        EXPECT_EQ(driver->OpenConnection(c.protocol), c.result);
        std::vector<std::string> t = sim.GetTranscript();
        // Refused protocols have no run; they are judged by their status, the log line where one
        // is given, and the absence of ATM commands further down.
        if (!c.run.empty()) {
            EXPECT_TRUE(HasRun(t, c.run)) << ::testing::PrintToString(t);
        }
        // A run only proves what was sent in one stretch. This check covers the whole transcript:
        // these two protocols need their bus initialisation and must not bypass it anywhere.
        if (c.protocol == OBDII_ISO14230_FAST_INIT || c.protocol == OBDII_ISO9141_SLOW_INIT) {
            EXPECT_EQ(std::count(t.begin(), t.end(), "ATBI"), 0);
        }
        if (c.log) {
            EXPECT_TRUE(ElmLogged(c.log));
        }
        EXPECT_EQ(driver->GetProtocol(), c.result == kObdiiStatusSuccess ? c.protocol : 0u);
        if (c.result != kObdiiStatusSuccess) {
            EXPECT_EQ(Starting(t, "ATM").size(), 0u);  // refused before the adapter is touched
        }
        driver.reset();
        sim.Stop();
        sim.ClearTranscript();
    }
}

// With these adapters the driver does not choose protocols itself: no ATTP goes out, 0100 makes
// the adapter look for the bus, and the driver then asks what was found. The query depends on the
// chip: ATDPN, ATN, ATDP or, for the ELM323, ATSW7D. No query is checked for the ELM320 and
// ELM322, which are tied to one bus each.
TEST_F(ElmConnectionTest, AutomaticBusInitLetsTheAdapterFindTheBus)
{
    ElmSimIdentity elm323 = ElmSimIdentity::Elm32x(323);
    struct Case {
        const char* name;
        ElmSimIdentity id;
        int vehicle;
        ObdiiProtocolCode found;
        const char* query;  // how the adapter is asked for the bus
    } cases[] = {
        {"OBDLink, 11-bit CAN", ElmSimIdentity::ObdLink(), kElmSimCan11At500, OBDII_ISO15765_11BIT_500, "ATDPN"},
        {"OBDPro, 29-bit CAN at 250", ElmSimIdentity::ObdPro(), kElmSimCan29At250, OBDII_ISO15765_29BIT_250, "ATDPN"},
        {"AGV, J1850 PWM", ElmSimIdentity::Agv(true), kElmSimJ1850Pwm, OBDII_J1850PWM, "ATN"},
        {"old OBDKey, ISO 14230 slow", ElmSimIdentity::ObdKey(1, 2), kElmSimKwpSlow, OBDII_ISO14230_SLOW_INIT, "ATDP"},
        {"ELM323, ISO 9141", elm323, kElmSimIso9141, OBDII_ISO9141_SLOW_INIT, "ATSW7D"},
        {"ELM323, ISO 14230", elm323, kElmSimKwpFast, OBDII_ISO14230_FAST_INIT, "ATSW7D"},
        {"ELM320", ElmSimIdentity::Elm32x(320), kElmSimJ1850Pwm, OBDII_J1850PWM, nullptr},
        {"ELM322", ElmSimIdentity::Elm32x(322), kElmSimJ1850Vpw, OBDII_J1850VPW, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Connect(c.id, c.vehicle));
        EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetProtocol(), c.found);
        std::vector<std::string> t = sim.GetTranscript();
        EXPECT_EQ(Starting(t, "ATTP").size(), 0u);
        // The ELM323 gets the request twice, 1 + 1 = 2; every other chip in the table gets it
        // once.
        EXPECT_EQ(std::count(t.begin(), t.end(), "0100"), 1 + (c.id.chip == 323 ? 1 : 0));
        if (c.query) {
            EXPECT_LT(IndexOf(t, c.query), t.size());
        }
        driver.reset();
        sim.Stop();
        sim.ClearTranscript();
    }
    // The adapter's search is read through "SEARCHING..." to its answer,
    // and its protocol number with the "found by itself" mark.
    EXPECT_TRUE(ElmLogged("Got reply: SEARCHING...\r7E8 06 41 00"));
    // This line comes from the OBDLink case at the head of the table, so the log has to last
    // through the whole loop, which clears the transcript but not the log.
    EXPECT_TRUE(ElmLogged("ELM327 protocol type CAN 11-bit (500Kbps)\n"));
    EXPECT_TRUE(ElmLogged("Header byte is 0x48\n"));
}

// The first protocol tried, ATTP6, makes the adapter report ERR94; the second, ATTP7, is the
// vehicle's real one. The search has to go on with the second entry, neither giving up nor
// starting over.
TEST_F(ElmConnectionTest, ManualSearchGoesOnAfterErr94)
{
    sim.ConfigureVehicle([](ElmSimVehicle& v) { v.err94Protocols = {kElmSimCan11At500}; });
    ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::Elm327(1, 5), kElmSimCan29At500));
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_29BIT_500);
    std::vector<std::string> t = sim.GetTranscript();
    // The adapter fell back to its defaults: they are set again before the
    // next protocol is tried.
    EXPECT_TRUE(HasRun(t, {"0100", "ATE1", "ATL0", "ATI", "STI", "ATCAF1", "ATH1", "ATTP7", "0100"}))
        << ::testing::PrintToString(t);
    // The rules of 68 and 40 asterisks are part of the match, so changing their length in the
    // driver's log breaks these two checks.
    EXPECT_TRUE(ElmLogged("ERR94 DETECTED!!!" + std::string(68, '*') + "\n"));
    EXPECT_TRUE(ElmLogged("ERR94 HANDLED - RESUMING DETECTION PROCESS..." + std::string(40, '*') + "\n"));
}

// With no ECU left, both ways of searching run to their end and show their full length: first the
// OBDLink, which looks for the bus itself, then a genuine ELM327, for which the driver tries the
// protocols one by one.
TEST_F(ElmConnectionTest, BusInitsThatNeverWorkGiveUpWithTheirPauses)
{
    // The vehicle's only ECU is gone: every request ends in NO DATA.
    sim.ConfigureVehicle([](ElmSimVehicle& v) { v.ecus.clear(); });

    ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::ObdLink(), kElmSimCan11At500));
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusProtocolDetectFailed);
    std::vector<std::string> t = sim.GetTranscript();
    // Three attempts with a reset between them: three requests but only two ATZ. ATSPA0 and ATSP00
    // are sent three times each, and the single pause of 6000 is not repeated per attempt.
    EXPECT_EQ(std::count(t.begin(), t.end(), "0100"), 3);
    EXPECT_EQ(std::count(t.begin(), t.end(), "ATZ"), 2);
    EXPECT_EQ(std::count(t.begin(), t.end(), "ATSPA0"), 3);
    EXPECT_EQ(std::count(t.begin(), t.end(), "ATSP00"), 3);
    EXPECT_EQ(ElmSleeps(), std::vector<uint32_t>{6000});
    EXPECT_TRUE(ElmLogged("Bus initialization failed.\n"));
    driver.reset();
    sim.Stop();
    sim.ClearTranscript();

    ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::Elm327(1, 5), kElmSimCan11At500));
    // Drops the 6000 of the first half. The vehicle, by contrast, is still without ECUs, because
    // Connect changes only its protocol.
    ElmSleeps().clear();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusProtocolDetectFailed);
    t = sim.GetTranscript();
    // 2 + 9 = 11: the CAN pair is tried again as part of the full list, so having failed early
    // does not take a protocol out of it.
    EXPECT_EQ(Starting(t, "ATTP").size(), 11u);  // the two CAN rows first, then all nine
    EXPECT_EQ(std::count(t.begin(), t.end(), "ATZ"), 1);
    // The same three pauses as in the version 1.2 search above; the CAN pair tried in advance adds
    // none.
    EXPECT_EQ(ElmSleeps(), (std::vector<uint32_t>{5000, 1000, 1000}));
    EXPECT_TRUE(ElmLogged("Manual bus initialization failed. Resetting ELM device...\n"));
}

// Spoils one command at a time and checks which status the failure turns into. Two refusals are
// tolerated and end in success: that of the default ISO 9141 init address and that of the first
// ATBI. A refused init address other than the default one, as for 0x22020051, does fail the
// connection.
TEST_F(ElmConnectionTest, FailuresEndInTheirCodes)
{
    struct Case {
        const char* name;
        ObdiiProtocolCode protocol;
        const char* command;  // answered with reply instead, count times
        const char* reply;
        // False leaves out the prompt, so the answer reads "OK" but never ends, and the driver
        // must not take it for complete.
        bool prompt;
        // Matters for ATBI, which the CAN set-up sends twice. With count 1 only the one before
        // ATTP6 is refused and the connection opens. With count 2 the one after it is refused as
        // well, and that is a communication failure.
        int count;
        ObdiiStatusCode result;
    } cases[] = {
        {"headers refused", ALL_OBDII, "ATH1", "?", true, 1, kObdiiStatusInterfaceCommFailure},
        {"protocol number unknown", ALL_OBDII, "ATDPN", "?", true, 1, kObdiiStatusProtocolDetectFailed},
        {"protocol number garbled", ALL_OBDII, "ATDPN", "A~", true, 1, kObdiiStatusProtocolDetectFailed},
        {"time-out refused", OBDII_ISO15765_11BIT_500, "ATST4B", "?", true, 1, kObdiiStatusInterfaceCommFailure},
        {"time-out answer without prompt", OBDII_ISO15765_11BIT_500, "ATST4B", "OK", false, 1,
         kObdiiStatusInterfaceCommFailure},
        {"memory refused", OBDII_ISO15765_11BIT_500, "ATM0", "?", true, 1, kObdiiStatusInterfaceCommFailure},
        {"protocol refused", OBDII_ISO15765_11BIT_500, "ATTP6", "?", true, 1, kObdiiStatusProtocolDetectFailed},
        {"ISO rate refused", OBDII_ISO14230_FAST_INIT, "ATIB10", "?", true, 1, kObdiiStatusInterfaceCommFailure},
        {"init address refused", 0x22020051, "ATIIA18", "?", true, 1, kObdiiStatusInterfaceCommFailure},
        {"default init address refused", OBDII_ISO9141_SLOW_INIT, "ATIIA33", "?", true, 1, kObdiiStatusSuccess},
        {"bypass before the protocol refused", OBDII_ISO15765_11BIT_500, "ATBI", "?", true, 1, kObdiiStatusSuccess},
        {"bypass after the protocol refused", OBDII_ISO15765_11BIT_500, "ATBI", "?", true, 2,
         kObdiiStatusInterfaceCommFailure},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.OverrideReply(c.command, c.reply, c.prompt, c.count);
        ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::Elm327(1, 5), kElmSimCan11At500));
        EXPECT_EQ(driver->OpenConnection(c.protocol), c.result);
        // The adapter answered: the failure comes after its report.
        EXPECT_EQ(ElmStatusEvents(), Events({{1, 1}}));
        driver.reset();
        sim.Stop();
        sim.ClearTranscript();
        ElmStatusEvents().clear();
    }
}

// Slow Bluetooth and Wi-Fi adapters answer the protocol query after the
// search later than the command time-out: once the car has answered, the
// driver waits for that reply once more (up to two seconds) instead of
// losing the car. A query that never ends still fails.
TEST_F(ElmConnectionTest, ALateProtocolReplyAfterTheCarAnsweredIsWaitedFor)
{
    struct Case {
        const char* name;
        // 1200 lies between the first time-out and the end of the extra wait: 500 < 1200 < 500 +
        // 2000. The first wait therefore fails and the second one gets the reply.
        uint32_t delayMs;    // of the ATDPN reply
        // When false, the reply "A6" is good in itself and only its prompt is missing, so the case
        // fails for lack of an end and not for its content. Both cases enter the extra wait, hence
        // the shared log check.
        bool endsWithPrompt;
        ObdiiStatusCode result;
    } cases[] = {
        {"late", 1200, true, kObdiiStatusSuccess},
        {"never ends", 0, false, kObdiiStatusProtocolDetectFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.delayMs)
            sim.SetReplyDelay("ATDPN", c.delayMs);
        if (!c.endsWithPrompt)
            sim.OverrideReply("ATDPN", "A6", false);
        ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::Elm327(2, 1), kElmSimCan11At500));
        EXPECT_EQ(driver->OpenConnection(ALL_OBDII), c.result);
        EXPECT_TRUE(ElmLogged("No prompt within 500 ms; waiting up to 2000 ms more for a late reply...\n"));
        if (c.result == kObdiiStatusSuccess) {
            EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);
        }
        // The delay belongs to the simulator and not to the driver, so it is taken back here
        // before the next case.
        sim.SetReplyDelay("ATDPN", 0);
        EndCase();
    }
}

// The port was given and is open, so silence counts as a communication failure, and the event {1,
// 0} reports it. When a port search finds nothing, the result is kObdiiStatusInterfaceNotFound and
// there is no event, as NothingAnsweringEndsNotFound shows.
TEST_F(ElmConnectionTest, SilentAdapterIsReportedNotFound)
{
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial));
    sim.Stop();  // the line stays, nobody answers
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(ElmStatusEvents(), Events({{1, 0}}));
    EXPECT_TRUE(driver->GetDataPort() != nullptr);  // the session deletes the driver with it
}

// Filters are part of opening a connection: if one is refused, OpenConnection fails. A successful
// open therefore means that the whole list for the protocol was accepted.
TEST_F(ElmConnectionTest, ObdLinkGetsItsDefaultFiltersBeforeTheConnectionIsOpen)
{
    std::vector<std::string> can11;
    // Builds the expected list for 11-bit CAN, two commands for each of eight reply addresses. i =
    // 0 gives STFAFC07E8,FFFF and STCAFCP7E0,7E8; i = 7 gives STFAFC07EF,FFFF and STCAFCP7E7,7EF.
    // The second command ties a reply address to the request address 8 below it.
    for (int i = 0; i < 8; ++i) {
        char fafc[32], pair[32];
        std::snprintf(fafc, sizeof fafc, "STFAFC07%02X,FFFF", 0xE8 + i);
        std::snprintf(pair, sizeof pair, "STCAFCP7%02X,7%02X", 0xE0 + i, 0xE8 + i);
        can11.push_back(fafc);
        can11.push_back(pair);
    }
    struct Case {
        ObdiiProtocolCode protocol;
        int vehicle;
        // Empty for GM_SWCAN: no filter is sent, yet the driver still reports the filters as
        // applied and opens the connection.
        std::vector<std::string> filters;
    } cases[] = {
        {ALL_OBDII, kElmSimCan11At500, can11},
        {OBDII_ISO15765_29BIT_500, kElmSimCan29At500, {"STFAFC18DAF100,FFFFFF00"}},
        {OBDII_ISO14230_FAST_INIT, kElmSimKwpFast, {"STFAP00F100,00FF00"}},
        {OBDII_ISO9141_SLOW_INIT, kElmSimIso9141, {"STFAP006A00,00FE00", "STFAP00F100,00FF00"}},
        {OBDII_J1850PWM, kElmSimJ1850Pwm, {"STFAP006A00,00FE00", "STFAP00F100,00FF00"}},
        {SUBARU_SSM, kElmSimKwpFast, {"STFAP00F000,00FF00"}},
        {GM_SWCAN, kElmSimStSwCan, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::ObdLink(), c.vehicle));
        // The simulator's filter list grows over the cases, so its length is noted here and only
        // what is added after it is compared.
        size_t before = sim.GetFilters().size();
        EXPECT_EQ(driver->OpenConnection(c.protocol), kObdiiStatusSuccess);
        std::vector<std::string> filters = sim.GetFilters();
        EXPECT_EQ(std::vector<std::string>(filters.begin() + static_cast<long>(before), filters.end()), c.filters);
        EXPECT_TRUE(ElmLogged("Successfully applied OBDLink message filters!"));
        driver.reset();
        sim.Stop();
    }

    // A filter the adapter refuses fails the connection; so does a bus the
    // filter table does not know.
    sim.OverrideReply("STFAFC07EB,FFFF", "?");
    ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::ObdLink(), kElmSimCan11At500));
    size_t before = sim.GetFilters().size();
    EXPECT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusInvalidMessageFilter);
    // The refused command is the one for i = 3, as 0xE8 + 3 = 0xEB. The pairs for E8, E9 and EA
    // are in the list before it, 3 x 2 = 6; the refused filter itself is not counted.
    EXPECT_EQ(sim.GetFilters().size() - before, 6u);  // the list ends at the first refusal
    EXPECT_TRUE(ElmLogged("Failed to apply OBDLink message filters!"));
    driver.reset();
    sim.Stop();
    ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::ObdLink(), kElmSimIso9141));
    // No command is refused here. The driver has no filters for this code and fails the connection
    // rather than open one without them; GM_SWCAN differs in that its empty list is a known one.
    EXPECT_EQ(driver->OpenConnection(0x22020050), kObdiiStatusInvalidMessageFilter);
    EXPECT_EQ(ElmCount(ElmUserLines(), "OBDLinkApplyDefaultFilters() is unimplemented for this protocol!"), 1);
    driver.reset();
    sim.Stop();

    // Genuine chips get no ST command at all.
    sim.SetIdentity(ElmSimIdentity::Elm327(1, 5));
    sim.ClearTranscript();
    ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::Elm327(1, 5), kElmSimCan11At500));
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    // Looks for filter commands only. The identity query STI is sent to genuine chips too, as the
    // ERR94 test shows.
    EXPECT_EQ(Starting(sim.GetTranscript(), "STF").size(), 0u);
}

// A clone that answers STI with an STN identity and "?" to the ST commands
// is an OBDLink only until the first ST command: then it goes on as the
// plain ELM327 its ATI reply names, on the same connection, and reconnects
// the same way.
TEST_F(ElmConnectionTest, AnAdapterThatOnlyClaimsAnStnIdentityGoesOnAsAPlainElm327)
{
    const std::string told = "The adapter identifies as STN1110 v4.0.1 but does not know the OBDLink commands; it "
                             "is used as a plain ELM327 v1.5.";
    struct Case {
        ObdiiProtocolCode protocol;
        int vehicle;
        ObdiiStatusCode result;
        const char* refused;  // the one ST command sent, as typed
    } cases[] = {
        {ALL_OBDII, kElmSimCan11At500, kObdiiStatusSuccess, "STFAFC 07E8,FFFF"},
        {OBDII_ISO15765_29BIT_500, kElmSimCan29At500, kObdiiStatusSuccess, "STFAFC 18DAF100,FFFFFF00"},
        {OBDII_ISO14230_FAST_INIT, kElmSimKwpFast, kObdiiStatusSuccess, "STFAP 00F100,00FF00"},
        {OBDII_J1850PWM, kElmSimJ1850Pwm, kObdiiStatusSuccess, "STFAP 006A00,00FE00"},
        // A bus only an OBDLink reaches stays out of reach.
        {FORD_MSCAN, kElmSimStMsCan, kObdiiStatusProtocolDetectFailed, "STP53"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.refused);
        // The message to the user is counted exactly further down, so those of earlier cases have
        // to go.
        ElmUserLines().clear();
        ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::StnClone(), c.vehicle));
        sim.ClearTranscript();
        EXPECT_EQ(driver->OpenConnection(c.protocol), c.result);
        // After the refusal brand, type, version and description all follow the ATI reply. This
        // holds for the MS-CAN case too, although its connection fails.
        EXPECT_EQ(driver->GetElmBrand(), uint32_t(kElmBrandElm));
        EXPECT_EQ(driver->GetElmType(), uint32_t(kElmType327));
        EXPECT_EQ(driver->GetElmMajorVersion(), 1);
        EXPECT_EQ(driver->GetElmMinorVersion(), 5);
        PString description;
        EXPECT_EQ(std::string(WideToUtf8String(driver->GetDescription(description).GetText()).GetText()),
                  "ELM327 v1.5");
        std::vector<std::string> st;
        // STI is left out because it only asks for the identity. What remains must be exactly one
        // command: after the first refusal no second ST command is tried.
        for (const std::string& command : Starting(sim.GetTranscript(), "ST"))
            if (command != "STI")
                st.push_back(command);
        EXPECT_EQ(st, std::vector<std::string>{c.refused});
        EXPECT_EQ(ElmCount(ElmUserLines(), told), 1);
        EXPECT_TRUE(sim.GetFilters().empty());
        if (c.result == kObdiiStatusSuccess) {
            // A reconnect identifies it anew, and it is found out anew.
            EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
            EXPECT_EQ(driver->GetElmBrand(), uint32_t(kElmBrandElm));
            // Two in total: the reconnect told the user again, so the adapter was first taken for
            // an STN once more.
            EXPECT_EQ(ElmCount(ElmUserLines(), told), 2);
        }
        EndCase();
    }
}

// Calls the filter methods directly, with no connection open, and watches which commands reach the
// adapter. The cases share one driver and its registered filters, so their order counts: the
// second mixed-mode case succeeds without a command only because the one before it registered the
// same pair.
TEST_F(ElmConnectionTest, FilterSlotsOnObdLinkAndOtherAdapters)
{
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, ElmSimIdentity::ObdLink()));
    // Identifies the adapter without opening a connection. The filter methods send commands only
    // to an OBDLink, so the type has to be known before they are called.
    ASSERT_TRUE(driver->Elm32xGetElmType(500));
    struct Case {
        ObdiiProtocolCode protocol;
        char slot;  // P pass, M mixed-mode pass, F flow control
        // In the 11-bit flow control cases the second address is 8 below the first, as in 0x7DF -
        // 8 = 0x7D7. The pair 0x7E9 and 0x7E1 sends nothing, while 0x7DF and 0x7F0, outside the
        // range 0x7E8 to 0x7EF, need two commands each.
        uint32_t first, second;
        ObdiiStatusCode result;
        std::vector<std::string> commands;
    } cases[] = {
        {OBDII_ISO15765_11BIT_500, 'F', 0x7E9, 0x7E1, kObdiiStatusSuccess, {}},
        {OBDII_ISO15765_11BIT_500, 'F', 0x7DF, 0x7D7, kObdiiStatusSuccess, {"STFAFC07DF,FFFF", "STCAFCP7D7,7DF"}},
        {OBDII_ISO15765_11BIT_500, 'F', 0x7F0, 0x7E8, kObdiiStatusSuccess, {"STFAFC07F0,FFFF", "STCAFCP7E8,7F0"}},
        {OBDII_ISO15765_11BIT_500, 'P', 0x10, 0xF1, kObdiiStatusInvalidProtocol, {}},
        {OBDII_ISO15765_11BIT_500, 'M', 0x7E8, 0x7F8, kObdiiStatusSuccess, {"STFAP07E8,07F8"}},
        {OBDII_ISO15765_11BIT_500, 'M', 0x7E8, 0x7F8, kObdiiStatusSuccess, {}},  // registered already
        {OBDII_ISO15765_11BIT_500, 'M', 0x7E8, 0x7FF, kObdiiStatusInvalidMessageFilter, {}},
        {OBDII_ISO15765_29BIT_500, 'M', 0x7E9, 0x7FF, kObdiiStatusInvalidProtocol, {}},
        {OBDII_ISO15765_29BIT_500, 'F', 0x18DAF110, 0xF1, kObdiiStatusSuccess, {}},
        {OBDII_ISO15765_29BIT_500, 'F', 0x18DAF110, 0x10, kObdiiStatusInvalidMessageFilter, {}},
        {OBDII_ISO14230_FAST_INIT, 'P', 0x10, 0xF1, kObdiiStatusSuccess, {}},
        {OBDII_ISO14230_FAST_INIT, 'P', 0x10, 0x11, kObdiiStatusInvalidMessageFilter, {}},
        {OBDII_ISO14230_FAST_INIT, 'F', 0x7E8, 0x7E0, kObdiiStatusInvalidProtocol, {}},
        {OBDII_ISO14230_FAST_INIT, 'M', 0x7E8, 0x7FF, kObdiiStatusInvalidProtocol, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.slot) + " " + std::to_string(c.first) + "," + std::to_string(c.second));
        // The filter methods go by the protocol set in the driver, so this takes the place of an
        // open connection. A pair that fits one bus can be refused on another: 0x7E8 with 0x7E0 is
        // no flow control pair on ISO 14230.
        driver->SetProtocol(c.protocol);
        size_t before = sim.GetFilters().size();
        // Any slot letter other than P or M ends in flow control, so a new kind of filter needs a
        // branch of its own here.
        ObdiiStatusCode result = c.slot == 'P'   ? driver->AddPassFilter(c.first, c.second)
                                 : c.slot == 'M' ? driver->AddMixedModePassFilter(c.first, c.second)
                                                 : driver->AddFlowControlFilter(c.first, c.second);
        EXPECT_EQ(result, c.result);
        std::vector<std::string> filters = sim.GetFilters();
        EXPECT_EQ(std::vector<std::string>(filters.begin() + static_cast<long>(before), filters.end()), c.commands);
    }
    // The last case left ISO 14230 set, on which flow control and mixed-mode filters are refused
    // outright.
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    sim.OverrideReply("STCAFCP 7D0,7D8", "?");
    EXPECT_EQ(driver->AddFlowControlFilter(0x7D8, 0x7D0), kObdiiStatusInvalidMessageFilter);
    sim.OverrideReply("STFAP 07E9,07FF", "?");
    EXPECT_EQ(driver->AddMixedModePassFilter(0x7E9, 0x7FF), kObdiiStatusInvalidMessageFilter);
    EXPECT_EQ(driver->AddMixedModePassFilter(0x7E9, 0x7FF), kObdiiStatusSuccess);  // not registered by the refusal
    driver.reset();
    sim.Stop();

    // Any other adapter answers as the base does.
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, ElmSimIdentity::Elm327(2, 1)));
    ASSERT_TRUE(driver->Elm32xGetElmType(500));
    // Drops the identification commands, so that the check for an empty transcript at the end
    // covers just the filter calls.
    sim.ClearTranscript();
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    EXPECT_EQ(driver->AddFlowControlFilter(0x7E8, 0x7E0), kObdiiStatusSuccess);
    // 0x7E9 - 8 is 0x7E1, not 0x7E0, so the driver refuses the pair by itself, without a command
    // to the adapter.
    EXPECT_EQ(driver->AddFlowControlFilter(0x7E9, 0x7E0), kObdiiStatusInvalidMessageFilter);
    EXPECT_EQ(driver->AddMixedModePassFilter(0x7E8, 0x7FF), kObdiiStatusInvalidMessageFilter);
    driver->SetProtocol(OBDII_ISO14230_FAST_INIT);
    EXPECT_EQ(driver->AddPassFilter(0x10, 0xF1), kObdiiStatusSuccess);
    EXPECT_TRUE(sim.GetTranscript().empty());
}

// Separates what closing forgets from what it keeps. The current protocol, the ELM type and the
// detected rate go back to 0 or unknown. The port and the established protocol stay, and with them
// the connection can be opened again.
TEST_F(ElmConnectionTest, CloseResetsTheAdapterAndKeepsThePort)
{
    ASSERT_NO_FATAL_FAILURE(Connect(ElmSimIdentity::Elm327(1, 5), kElmSimCan11At500));
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    driver->AddMixedModeFilter(0x7E8, 0x7FF);
    sim.ClearTranscript();
    EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
    // The order counts: ATPC closes the protocol while the adapter still has one, and ATZ then
    // resets the adapter.
    EXPECT_EQ(sim.GetTranscript(), (std::vector<std::string>{"ATPC", "ATZ"}));
    EXPECT_TRUE(ElmLogged("OBD-II connection closed successfully!\n"));
    EXPECT_EQ(driver->GetProtocol(), 0u);
    EXPECT_EQ(driver->GetElmType(), kElmTypeUnknown);
    EXPECT_EQ(driver->GetDetectedBaudRate(), 0u);
    EXPECT_TRUE(driver->GetDataPort() != nullptr);
    // What a reconnect needs survives.
    EXPECT_EQ(driver->GetEstablishedProtocol(), OBDII_ISO15765_11BIT_500);

    // The port is still the adapter's: the connection opens again on it.
    EXPECT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
}

TEST_F(ElmConnectionTest, PingAsksTheAdapterItself)
{
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, ElmSimIdentity::Elm327(1, 5)));
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);
    // A ping is one ATI and nothing else: no echo or line feed settings before it and no request
    // to the vehicle, so it tells only whether the adapter is there.
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"ATI"});
    EXPECT_TRUE(ElmLogged("Interface ping successful!"));
    sim.Vanish();
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_TRUE(ElmLogged("Interface ping failed!"));
}

// ---------------------------------------------------------------------------
// Port searches

using ElmPortSearchTest = ElmSearchTest;

// Three ports with three outcomes: ttyS0 stays silent, ttyS1 is a dangling entry and ttyS2 has the
// adapter. Both failures read alike to the user, and neither ends the search.
TEST_F(ElmPortSearchTest, FindsTheAdapterOnTheThirdPortWithProgressInOrder)
{
    AddSerialPort("ttyS0");  // a line nobody answers on
    Folders().AddDanglingPort("ttyS1");
    PtyPair& live = AddSerialPort("ttyS2");
    sim.SetIdentity(ElmSimIdentity::Elm327(1, 5));
    ASSERT_TRUE(sim.ServePty(&live));
    StartWithoutPort();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(PString(driver->GetDataPort()->GetName()), u"ttyS2");
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);
    std::vector<std::string> expected = {
        "Searching for ELM327 interface...",
        "Checking ttyS0...",
        "ELM327 interface not found on ttyS0!",
        "Checking ttyS1...",
        "ELM327 interface not found on ttyS1!",
        "Checking ttyS2...",
        "Found ELM327 interface on ttyS2!",
    };
    std::vector<std::string> user = ElmUserLines();
    // Must be fatal, because the next line takes expected.size() entries from the front. More
    // lines may follow once the connection is being opened, so only the beginning is compared.
    ASSERT_GE(user.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(user.begin(), user.begin() + static_cast<long>(expected.size())), expected);
    // Found by the search, detected again when the connection is set up.
    EXPECT_EQ(ElmStatusEvents(), Events({{1, 1}}));
}

TEST_F(ElmPortSearchTest, ReachesABoundBluetoothPort)
{
    // A local object, destroyed when the test body ends and so before the fixture's own members.
    // Driver and simulator, which use the line, are therefore shut down by hand at the end.
    PtyPair bluetooth("rfcomm0", Folders().GetDeviceDirectory());
    Folders().AddClassEntry("rfcomm0", false);
    sim.SetIdentity(AtFirstRate(ElmSimIdentity::ObdLink()));
    ASSERT_TRUE(sim.ServePty(&bluetooth));
    StartWithoutPort();
    EXPECT_EQ(driver->SearchForElmInterface(), kObdiiStatusSuccess);
    EXPECT_TRUE(ElmLogged("Found ELM327 interface on rfcomm0!"));
    // The adapter stops serving before its line goes.
    driver.reset();
    sim.Stop();
}

// The endpoint, not the device, decides whether the driver treats the adapter as a PLX Kiwi. The
// simulated device is the same in all three cases, and only on kElmWifiPlxKiwiWifi may the driver
// switch it to iMFD mode.
TEST_F(ElmPortSearchTest, FindsAWifiAdapterOnlyOnItsEndpointAndSwitchesThePlxKiwi)
{
    struct Case {
        uint32_t endpoint;
        bool plx;
    } cases[] = {{kElmWifiPlxKiwiWifi, true}, {kElmWifiElmCanWlan, false}, {kElmWifiObdLinkWifi, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
        id.plxKiwi = true;  // the device could switch; only the right endpoint makes the driver ask
        sim.SetIdentity(id);
        ASSERT_TRUE(sim.ServeTcp());
        PointWifiEndpoint(c.endpoint, sim.GetTcpPort());
        Folders().AddDanglingPort("ttyS0");
        StartWithoutPort();
        ElmUserLines().clear();
        // Received bytes add up over the passes; the offset lets the end of the loop count only
        // those of this pass.
        const size_t receivedBefore = sim.GetReceivedBytes().size();
        ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
        EXPECT_EQ(ElmUserLines(), (std::vector<std::string>{"Searching for ELM327 interface...", "Checking ttyS0...",
                                                            "ELM327 interface not found on ttyS0!",
                                                            "Checking WiFi/WLAN...",
                                                            "Found ELM327 interface on WiFi/WLAN!"}));
        EXPECT_EQ(driver->IsConnectedThroughPlxKiwiWifi(), c.plx);

        // Called in all three cases: on the other two endpoints it must leave the driver in OBD
        // mode and send neither switch character.
        driver->SwitchToImfdMode();
        EXPECT_EQ(driver->IsImfdModeActive(), c.plx);
        if (c.plx) {
            // The simulator may notice the switch some time after the driver has sent it, so its
            // flag is polled for up to two seconds; the check after the loop decides.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!sim.IsImfdMode() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(sim.IsImfdMode());
            // The sensor stream arrives on the adapter's port.
            uint8_t start = 0;
            ASSERT_TRUE(driver->GetDataPort()->ReadByte(&start, 1000));
            EXPECT_EQ(start, 0x80);
            // An ordinary request, service 0x01 with PID 0x0D, on the protocol that is open.
            // Sending it has to fail because iMFD mode is active.
            ObdiiMessageJ1979 request;
            request.SetProtocol(OBDII_ISO15765_11BIT_500);
            request.AppendDataByte(0x01);
            request.AppendDataByte(0x0D);
            EXPECT_FALSE(driver->Elm32xSendMessage(request));
            // Closing goes back to OBD mode first.
            EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
            EXPECT_FALSE(sim.IsImfdMode());
            EXPECT_FALSE(driver->IsImfdModeActive());
        }
        std::string received = sim.GetReceivedBytes().substr(receivedBefore);
        // The switch characters are looked for in the raw bytes. On the PLX endpoint each occurs
        // exactly once, for one switch into iMFD mode and one back; elsewhere neither may occur.
        EXPECT_EQ(std::count(received.begin(), received.end(), '-'), c.plx ? 1 : 0);
        EXPECT_EQ(std::count(received.begin(), received.end(), '+'), c.plx ? 1 : 0);
        driver.reset();
        sim.Stop();
        // The next pass adds a port of the same name, so this entry has to be removed first.
        unlink((Folders().GetDeviceDirectory() + "/ttyS0").c_str());
    }
}

// The user lines end with the Wi-Fi step being checked; unlike for a serial port, no line says
// that nothing was found there. The driver is left without a port and sends no status event.
TEST_F(ElmPortSearchTest, NothingAnsweringEndsNotFound)
{
    Folders().AddDanglingPort("ttyS0");
    StartWithoutPort();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceNotFound);
    EXPECT_EQ(ElmUserLines(), (std::vector<std::string>{"Searching for ELM327 interface...", "Checking ttyS0...",
                                                        "ELM327 interface not found on ttyS0!",
                                                        "Checking WiFi/WLAN..."}));
    EXPECT_EQ(driver->GetDataPort(), nullptr);
    EXPECT_TRUE(ElmStatusEvents().empty());
}

// The failure counter passes 1, 2, 3 and 4 with ttyOLD still in place. The fifth call searches,
// finds the other adapter on ttyS0 and sets the counter back to 0.
TEST_F(ElmPortSearchTest, ReconnectKeepsThePortUntilFourFailuresThenSearchesAll)
{
    // The adapter the connection was opened on, given by name (not listed).
    PtyPair first("ttyOLD", Folders().GetDeviceDirectory());
    sim.SetIdentity(AtFirstRate(ElmSimIdentity::Elm327(1, 5)));
    ASSERT_TRUE(sim.ServePty(&first));
    driver.reset(new ElmTestDriver(u"ELM327", OpenDataPortByName(u"ttyOLD", 0)));
    driver->SetInstance(&instance);
    ASSERT_TRUE(driver->GetDataPort());
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);

    // Another adapter that a search would find.
    ElmSimulator other;
    other.SetIdentity(AtFirstRate(ElmSimIdentity::Elm327(1, 5)));
    // ttyS0 is listed and alive before the first failure, so it is the failure count, and not the
    // lack of another adapter, that holds the search back.
    ASSERT_TRUE(other.ServePty(&AddSerialPort("ttyS0")));

    sim.Vanish();
    for (uint32_t i = 1; i <= 4; ++i) {
        EXPECT_NE(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetReconnectFailures(), i);
        EXPECT_EQ(PString(driver->GetDataPort()->GetName()), u"ttyOLD");
    }
    // Has to be read before the fifth call, which writes this very line to the log.
    EXPECT_FALSE(ElmLogged("Searching for ELM327 interface..."));

    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
    EXPECT_TRUE(ElmLogged("Searching for ELM327 interface..."));
    EXPECT_EQ(PString(driver->GetDataPort()->GetName()), u"ttyS0");
    EXPECT_EQ(driver->GetReconnectFailures(), 0u);
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);
    // The new adapter is set straight to the protocol of the lost connection, ATTP6 for 11-bit CAN
    // at 500 kbit/s. ATM1 follows directly, with no 0100 in between as in a protocol search.
    EXPECT_TRUE(HasRun(other.GetTranscript(), {"ATM0", "ATTP6", "ATM1"}));
    // The driver now uses the line that the second simulator serves, so it goes first, and that
    // simulator stops after it.
    driver.reset();
    other.Stop();
    sim.Stop();  // before its line goes
}

}  // namespace
