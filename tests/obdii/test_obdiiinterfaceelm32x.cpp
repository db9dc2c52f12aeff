// The ELM driver's command channel, identification and set-up, against the
// ELM simulator on a pseudo-terminal (opened as a serial port by name) and on
// a loopback TCP port.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "comm/platform/pserialdevice.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "obdii/obdiilog.h"
#include "sim/elmsimulator.h"

#include "elmdrivertestkit.h"

namespace {

// Every TEST_P of this fixture runs twice, once per link, and reads the link with GetParam().
// ElmLinkName supplies the suffix that tells the two runs apart in the test names. The TEST_F
// cases further down pick their link themselves.
INSTANTIATE_TEST_SUITE_P(Links, ElmDriverLinkTest, ::testing::Values(ElmLink::kSerial, ElmLink::kTcp), ElmLinkName);

// Starts a fresh driver against one simulated adapter after another and checks what a single
// Elm32xGetElmType call leaves in the type, brand, version and description getters.
TEST_P(ElmDriverLinkTest, IdentifiesChipBrandAndVersion)
{
    // This adapter shows that version and description are separate results: the expected ELM
    // version is 1.3 while the description reads "STN1110 v4.0.1".
    ElmSimIdentity v13stn = ElmSimIdentity::ObdLink();
    ElmSimIdentity unknown = ElmSimIdentity::Elm327(1, 5);
    // A reply that names none of the known chips. Identification must return false and leave the
    // type unknown, the brand at kElmBrandElm, the version at 0.0 and the description empty.
    unknown.ati = "OBDII Scanner 3.0";
    struct Case {
        ElmSimIdentity id;
        bool identified;
        uint32_t type, brand, major, minor;
        const char* description;
        // False for the OBDKey row alone: the driver settles that brand without sending STI. Even
        // the unknown adapter is asked.
        bool stiSent;
        bool countFeature;  // (ELM327, any brand, 1.3)
    } cases[] = {
        {ElmSimIdentity::Elm327(1, 5), true, kElmType327, kElmBrandElm, 1, 5, "ELM327 v1.5", true, true},
        {v13stn, true, kElmType327, kElmBrandObdLink, 1, 3, "STN1110 v4.0.1", true, true},
        {ElmSimIdentity::ObdKey(1, 4), true, kElmType327, kElmBrandObdKey, 1, 4, "OBDKey 1.40", false, true},
        {ElmSimIdentity::Elm327(2, 1), true, kElmType327, kElmBrandElm, 2, 1, "ELM327 v2.1", true, true},
        {ElmSimIdentity::Elm327(1, 2), true, kElmType327, kElmBrandElm, 1, 2, "ELM327 v1.2", true, false},
        {ElmSimIdentity::Agv(true), true, kElmType327, kElmBrandAgv, 0, 0, "AGV4000B v2.1", true, false},
        {ElmSimIdentity::Agv(false), true, kElmType323, kElmBrandAgv, 0, 0, "AGV2055 v1.0", true, false},
        {ElmSimIdentity::ObdPro(), true, kElmType327, kElmBrandObdPro, 0, 0, "OBDPro USB 2.1", true, false},
        {ElmSimIdentity::Cj4(), true, kElmType327, kElmBrandCj4, 0, 0, "CJ4 WiFi 1.2", true, false},
        {ElmSimIdentity::BlueDriver(), true, kElmType327, kElmBrandBlueDriver, 1, 4, "OSAPI v1.4", true, true},
        {ElmSimIdentity::Elm32x(320), true, kElmType320, kElmBrandElm, 2, 0, "ELM320 v2.0", true, false},
        {ElmSimIdentity::Elm32x(322), true, kElmType322, kElmBrandElm, 2, 0, "ELM322 v2.0", true, false},
        {ElmSimIdentity::Elm32x(323), true, kElmType323, kElmBrandElm, 2, 0, "ELM323 v2.0", true, false},
        {unknown, false, kElmTypeUnknown, kElmBrandElm, 0, 0, "", true, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.id.ati);
        // The identity is changed before Start, which receives it as an argument. One fixed rate
        // for the whole table keeps the rate search out of this test.
        c.id.powerOnRate = 38400;
        // A fatal assertion inside Start returns from Start only. The wrapper turns it into a
        // return from the test, so that no later line uses a driver that was not set up.
        ASSERT_NO_FATAL_FAILURE(Start(GetParam(), c.id));
        EXPECT_EQ(driver->Elm32xGetElmType(500), c.identified);
        EXPECT_EQ(driver->GetElmType(), c.type);
        EXPECT_EQ(driver->GetElmBrand(), c.brand);
        EXPECT_EQ(driver->GetElmMajorVersion(), c.major);
        EXPECT_EQ(driver->GetElmMinorVersion(), c.minor);
        // Asks for at least version 1.3 of an ELM327, with 0 meaning any brand. The major number
        // is compared first, so 2.1 passes although its minor 1 is below 3. ELM320 v2.0 fails on
        // the chip type despite its higher version.
        EXPECT_EQ(driver->IsElmVersionSpecificFeaturesSupported(kElmType327, 0, 1, 3), c.countFeature);
        PString description;
        std::string expected = c.description;
        // On TCP the description also carries the address of the peer. The port number is taken
        // from the running simulator because it is not a constant of the test.
        if (GetParam() == ElmLink::kTcp)
            expected += " (127.0.0.1:" + std::to_string(sim.GetTcpPort()) + ")";
        // The temporaries returned by the conversion live until the end of the full expression, so
        // std::string copies the text before the buffer goes away.
        EXPECT_EQ(std::string(WideToUtf8String(driver->GetDescription(description).GetText()).GetText()), expected);
        // An exact count, so a repeated STI would fail here just as a missing one would.
        EXPECT_EQ(ElmCount(sim.GetTranscript(), "STI"), c.stiSent ? 1 : 0);
        // The driver goes before the simulator it talks to, and the transcript is emptied so that
        // the STI count of the next adapter starts from zero.
        driver.reset();
        sim.Stop();
        sim.ClearTranscript();
    }
}

// A wrong echo makes the driver flush the line and send the command again, up to three attempts in
// total. The first half recovers on the second attempt, the second half uses up all three.
TEST_P(ElmDriverLinkTest, GarbledEchoIsRetriedThenGivenUp)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    // The second argument is the number of echoes to spoil. With 1, the first ATH1 comes back as
    // "@TH1" and the repeat is echoed correctly, which gives two ATH1 in the transcript and a
    // successful call.
    sim.InjectFault(ElmSimFault::kGarbleEcho, 1);
    EXPECT_TRUE(driver->Elm32xShowHeaders(true));
    EXPECT_EQ(ElmCount(sim.GetTranscript(), "ATH1"), 2);
    EXPECT_TRUE(ElmLogged("WriteString(): invalid echo: @TH1\r"));
    // The flush before a retry depends on the link: 200 ms on TCP, 50 ms on serial.
    EXPECT_TRUE(ElmLogged(GetParam() == ElmLink::kTcp ? "retrying (after 200ms of flushing...)"
                                                : "retrying (after 50ms of flushing...)"));

    sim.ClearTranscript();
    // Three spoiled echoes match the three attempts, so no good echo is left and WriteString
    // reports failure. A fourth attempt would succeed and break both checks below.
    sim.InjectFault(ElmSimFault::kGarbleEcho, 3);
    EXPECT_FALSE(driver->WriteString("ATH1\r", 500));
    EXPECT_EQ(ElmCount(sim.GetTranscript(), "ATH1"), 3);
}

// After the far end is gone, each call must return with a failure in bounded time rather than
// block. The loop repeats this to show that earlier failures do not make later calls slower or let
// them succeed.
TEST_P(ElmDriverLinkTest, VanishedPortFailsEveryCommandWithinItsTimeout)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    // Proves that the link worked before the simulator vanished, so the failures below can be put
    // down to the loss of the port.
    ASSERT_TRUE(driver->Elm32xIdentify());
    sim.Vanish();
    for (int i = 0; i < 3; ++i) {
        // steady_clock is not moved by changes to the system time, so the measured span is
        // reliable. The limit of 3 seconds covers all three driver calls of one round together.
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(driver->Elm32xIdentify());
        EXPECT_FALSE(driver->SendCommandExpectOk("ATH1\r", 200));
        // The start value of -1 shows that the driver itself writes 0.0 on failure and does not
        // leave the caller's variable untouched.
        double volts = -1;
        EXPECT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusInterfaceCommFailure);
        EXPECT_EQ(volts, 0.0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
}

// On serial the driver has to search for the adapter's rate. On TCP there is no rate, so the same
// call only confirms the adapter and must succeed without any pauses.
TEST_P(ElmDriverLinkTest, DetectsTheAdapterAndItsRate)
{
    for (uint32_t rate : {38400u, 115200u}) {
        SCOPED_TRACE(rate);
        ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
        id.powerOnRate = rate;
        // The third argument skips the preparation that other tests get from Start, so detection
        // has to cope with an adapter in its power-on state.
        ASSERT_NO_FATAL_FAILURE(Start(GetParam(), id, false));  // line feeds on, as after power-on
        // The port starts where the last user left it.
        if (GetParam() == ElmLink::kSerial)
            static_cast<PDataPortRs232*>(driver->GetDataPort())->SetParameters(9600, 8, 2, 0, false);
        // Drops the pauses recorded so far so that only those of the detection are counted. The
        // search begins at 9600, where the port was left, then goes to 38400 after one pause of 50
        // and to 115200 after a second one.
        ElmSleeps().clear();
        ASSERT_EQ(driver->Elm32xDetectElmBaudRate(), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetElmType(), kElmType327);
        if (GetParam() == ElmLink::kSerial) {
            EXPECT_EQ(driver->GetDetectedBaudRate(), rate);
            // The detected rate is what the driver remembers, HostRate is what the port is really
            // set to. Both must agree, or later commands would go out at the wrong speed.
            EXPECT_EQ(HostRate(), rate);
            // One CR and a pause after each rate change past the first.
            EXPECT_EQ(ElmSleeps(), std::vector<uint32_t>(rate == 38400 ? 1 : 2, 50));
            EXPECT_TRUE(ElmLogged("Trying 9600 baud...\n"));
            EXPECT_TRUE(ElmLogged(std::to_string(rate) + " baud worked!\n"));
            EXPECT_TRUE(ElmLogged(std::string(118, '=') + "\n"));
            // An ordinary ELM327 must not be taken for a Ready-or-Not device, because that flag
            // turns off rate switching in SetDesiredBaudRate.
            EXPECT_FALSE(driver->IsReadyOrNotDevice());
        } else {
            // 0 stands for "no rate" on TCP, although the detection itself succeeded. The same 0
            // appears in the log line below.
            EXPECT_EQ(driver->GetDetectedBaudRate(), 0u);
            EXPECT_TRUE(ElmSleeps().empty());
            EXPECT_TRUE(ElmLogged("Trying 0 baud...\n"));
        }
        // Clearing the log matters here: the line "Trying 9600 baud..." is expected in each serial
        // round, and an entry left over from the first round would satisfy the second.
        driver.reset();
        sim.Stop();
        ElmLogLines().clear();
    }
}

// A second detection takes the remembered rate, sets the port to it and returns success without
// sending anything to the adapter.
TEST_F(ElmDriverTest, RememberedRateIsSetAgainWithoutAsking)
{
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial));
    ASSERT_EQ(driver->Elm32xDetectElmBaudRate(), kObdiiStatusSuccess);
    sim.ClearTranscript();
    // Moves the port to 9600 without telling the driver, which still remembers 38400. If the
    // second call returned early without setting the port, the HostRate check below would see
    // 9600.
    static_cast<PDataPortRs232*>(driver->GetDataPort())->SetParameters(9600, 8, 2, 0, false);
    EXPECT_EQ(driver->Elm32xDetectElmBaudRate(), kObdiiStatusSuccess);
    EXPECT_TRUE(sim.GetTranscript().empty());
    EXPECT_EQ(HostRate(), 38400u);
    EXPECT_TRUE(ElmLogged("Baud rate already detected at 38400 baud...\n"));
}

// Two different failures with two different codes: a port on which nothing answers, and a driver
// that has no port.
TEST_F(ElmDriverTest, DetectionFailures)
{
    // No answer at any rate.
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial));
    // Stopping the simulator after Start leaves the driver with an open port and no adapter behind
    // it, so each rate is tried in vain.
    sim.Stop();
    EXPECT_EQ(driver->Elm32xDetectElmBaudRate(), kObdiiStatusInterfaceCommFailure);
    // After a failed search the rate must read 0 and not the last rate tried, because a non-zero
    // value would be taken as remembered by the next detection.
    EXPECT_EQ(driver->GetDetectedBaudRate(), 0u);
    // No port at all.
    ObdiiInterfaceElm32x portless(u"ELM327");
    // A driver built directly, without a port, has to be checked before any access to the port.
    // WriteString below has its own check and its own log line.
    EXPECT_EQ(portless.Elm32xDetectElmBaudRate(), kObdiiStatusInvalidDataPortType);
    EXPECT_TRUE(ElmLogged("Data port not open!\n"));
    EXPECT_FALSE(portless.WriteString("ATI\r", 100));
    EXPECT_TRUE(ElmLogged("WriteString(): data port not open\n"));
}

TEST_F(ElmDriverTest, ReadyOrNotDeviceIsDetectedAndKeepsItsRate)
{
    ElmSimIdentity ron = ElmSimIdentity::Elm327(1, 5);
    // The same ELM327 v1.5 as elsewhere, with only this flag changed, so the differences seen
    // below come from the Ready-or-Not handling.
    ron.readyOrNot = true;
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, ron));
    ASSERT_EQ(driver->Elm32xDetectElmBaudRate(), kObdiiStatusSuccess);
    EXPECT_TRUE(driver->IsReadyOrNotDevice());
    // The 50 is the pause of the rate search. The 1400 is an extra wait that the ordinary adapter
    // in DetectsTheAdapterAndItsRate does not cause.
    EXPECT_EQ(ElmSleeps(), (std::vector<uint32_t>{50, 1400}));
    // This looks at the raw received bytes because the two control characters are not a text
    // command. The explicit length makes the string exactly two bytes long.
    EXPECT_EQ(sim.GetReceivedBytes().find(std::string("\x01\x03", 2)) != std::string::npos, true);
    // "A" clears the chip's buffer, then the settings every connection needs.
    auto t = sim.GetTranscript();
    auto a = std::find(t.begin(), t.end(), "A");
    // Has to be fatal: if "A" were missing, a + 1 below would step past the end of the vector.
    ASSERT_NE(a, t.end());
    EXPECT_EQ(std::vector<std::string>(a + 1, t.end()),
              (std::vector<std::string>{"ATE1", "ATL0", "ATI", "STI", "ATCAF1", "ATH1"}));

    sim.ClearTranscript();
    // Keeping the rate counts as success, not as an error. The empty transcript confirms that the
    // driver decided this without asking the adapter.
    EXPECT_EQ(driver->SetDesiredBaudRate(), kObdiiStatusSuccess);
    EXPECT_TRUE(ElmLogged("Not switching baud rates because it's a Ready-or-Not device!\n"));
    EXPECT_TRUE(sim.GetTranscript().empty());
}

// Each adapter is detected at 38400 and then asked to move to the desired rate. The table covers
// an accepted switch, a refused one, and cases where the driver sends nothing.
TEST_F(ElmDriverTest, BaudRateSwitches)
{
    struct Case {
        const char* name;
        ElmSimIdentity id;
        double desired;
        uint32_t rate;  // the host's rate after the switch
        // The single command expected for the switch, or nullptr when none may be sent. "ATBRD 23"
        // carries the divisor in hex: 0x23 is 35, and 4000000 / 35 is about 114286, close enough
        // to 115200 for a serial line.
        const char* command;
        const char* log;
    } cases[] = {
        {"ELM327 to 115200", ElmSimIdentity::Elm327(1, 5), 115200, 115200, "ATBRD 23", "Switching to 115200 baud.\n"},
        // The chip takes one byte: 416 is written as 1A0 and refused.
        {"ELM327 to 9600", ElmSimIdentity::Elm327(1, 5), 9600, 38400, "ATBRD 1A0", "Failed to switch to 9600 baud.\n"},
        {"OBDLink to 57600", ElmSimIdentity::ObdLink(), 57600, 38400, nullptr, "Invalid baud rate!"},
        {"OBDPro to 115200", ElmSimIdentity::ObdPro(), 115200, 115200, "ATSCS 6", "Switching to 115200 baud.\n"},
        {"ELM327 v1.1 stays", ElmSimIdentity::Elm327(1, 1), 115200, 38400, nullptr, "Desired baud rate is 115200."},
        {"already there", ElmSimIdentity::Elm327(1, 5), 38400, 38400, nullptr,
         "Baud rate is already set to the desired rate."},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives every row the same starting point, so a final rate of 38400 means that no switch
        // took place.
        c.id.powerOnRate = 38400;
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, c.id));
        // Room for a loaded machine: the confirming CR is the driver's
        // answer, its timing is not what is tested here.
        ElmSimTiming timing;
        timing.brdWindowUs = 1000000;
        sim.SetTiming(timing);
        // The wish is stored as a setting, which SetDesiredBaudRate reads later. Detection runs in
        // between and must still end at the adapter's own rate.
        SetSetting(kObdiiEnvDesiredBaudRate, c.desired);
        ASSERT_EQ(driver->Elm32xDetectElmBaudRate(), kObdiiStatusSuccess);
        sim.ClearTranscript();
        // Success is returned in every row, even when the adapter refuses or the rate is invalid,
        // since the link keeps working at the old rate. The log and the rates below tell the cases
        // apart.
        EXPECT_EQ(driver->SetDesiredBaudRate(), kObdiiStatusSuccess);
        EXPECT_TRUE(ElmLogged(c.log));
        auto t = sim.GetTranscript();
        if (c.command) {
            // Compares the whole transcript, so a second attempt with another command would fail
            // the test too.
            EXPECT_EQ(t, std::vector<std::string>{c.command});
        } else {
            EXPECT_TRUE(t.empty());
        }
        // After a refusal the port must be back at 38400. A port left at the new rate could no
        // longer reach the adapter.
        EXPECT_EQ(HostRate(), c.rate);
        EXPECT_EQ(driver->GetDetectedBaudRate(), c.rate);
        // Both ends agree: the adapter answers at the rate the port is at.
        EXPECT_TRUE(driver->Elm32xIdentify());
        driver.reset();
        sim.Stop();
        // Two rows expect "Switching to 115200 baud.", so the log of one must not be left for the
        // other.
        ElmLogLines().clear();
    }
}

// Calls the two rate commands directly with values whose rates are unusual for a serial port, and
// checks that the port really takes them.
TEST_F(ElmDriverTest, RatesWithoutAStandardCodeReachThePort)
{
    struct Case {
        ElmSimIdentity id;
        // Chooses the command that gets the argument. For the OBDPro it is a code from a table,
        // such as 2 for 14400. For the ELM327 it is a divisor of 4000000, so 4 gives 1000000.
        bool obdPro;
        uint32_t argument;
        uint32_t rate;
    } cases[] = {
        {ElmSimIdentity::ObdPro(), true, 2, 14400},
        {ElmSimIdentity::ObdPro(), true, 5, 56600},
        {ElmSimIdentity::ObdPro(), true, 7, 128000},
        {ElmSimIdentity::Elm327(1, 5), false, 4, 1000000},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, c.id));
        ElmSimTiming timing;
        timing.brdWindowUs = 1000000;
        sim.SetTiming(timing);
        // Identification comes first because both calls depend on the brand found. The last part
        // of this test shows an OBDPro code being refused on an ELM327.
        ASSERT_TRUE(driver->Elm32xGetElmType(500));
        EXPECT_TRUE(c.obdPro ? driver->ObdProSetBaudRate(c.argument) : driver->Elm327SetBaudRateDivisor(c.argument));
        EXPECT_EQ(HostRate(), c.rate);
        EXPECT_EQ(driver->GetDetectedBaudRate(), c.rate);
        // An answer after the change proves that adapter and port moved together, which the two
        // rate getters alone cannot show.
        EXPECT_TRUE(driver->Elm32xIdentify());
        driver.reset();
        sim.Stop();
    }
    // Codes and divisors outside the tables, and the brands that lack them.
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial));
    ASSERT_TRUE(driver->Elm32xGetElmType(500));
    sim.ClearTranscript();
    // Code 6 itself is valid, as "ATSCS 6" in BaudRateSwitches shows, but this adapter is an
    // ELM327. The driver must refuse before sending anything.
    EXPECT_FALSE(driver->ObdProSetBaudRate(6));
    // Divisor 36 would give about 111111 baud and is not accepted, while its neighbour 35 is the
    // one used for 115200.
    EXPECT_FALSE(driver->Elm327SetBaudRateDivisor(36));
    EXPECT_TRUE(sim.GetTranscript().empty());
}

// Fixes the exact order of the set-up commands: echo on, line feeds off, identification, then
// automatic CAN formatting and headers.
TEST_F(ElmDriverTest, ApplyNeededSettings)
{
    // An ordinary identity; the silence comes from the stop flag in its row.
    ElmSimIdentity silent = ElmSimIdentity::Elm327(1, 5);
    ElmSimIdentity unknown = ElmSimIdentity::Elm327(1, 5);
    unknown.ati = "Generic OBD";
    struct Case {
        ElmSimIdentity id;
        bool stop;
        ObdiiStatusCode result;
        // The formatting command depends on the chip found: ATCAF1 for the ELM327, ATCA1 for the
        // AGV, none for the ELM323. An unknown chip ends the sequence after STI, and a silent one
        // leaves the transcript empty.
        std::vector<std::string> transcript;
    } cases[] = {
        {ElmSimIdentity::Elm327(1, 5), false, 0, {"ATE1", "ATL0", "ATI", "STI", "ATCAF1", "ATH1"}},
        {ElmSimIdentity::Agv(true), false, 0, {"ATE1", "ATL0", "ATI", "STI", "ATCA1", "ATH1"}},
        {ElmSimIdentity::Elm32x(323), false, 0, {"ATE1", "ATL0", "ATI", "STI", "ATH1"}},
        {unknown, false, kObdiiStatusInterfaceNotSupported, {"ATE1", "ATL0", "ATI", "STI"}},
        {silent, true, kObdiiStatusInterfaceCommFailure, {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.id.ati);
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, c.id));
        if (c.stop)
            sim.Stop();
        EXPECT_EQ(driver->ApplyNeededSettings(), c.result);
        EXPECT_EQ(sim.GetTranscript(), c.transcript);
        driver.reset();
        sim.Stop();
        sim.ClearTranscript();
    }
    // Stands after the loop because the log is not cleared between rows, so the line from the
    // unknown adapter is still there.
    EXPECT_TRUE(ElmLogged("Unknown ELM interface detected!\n"));
}

// With enforcement on, the driver asks for AT@1 and AT@2 and compares them with the configured
// names before it identifies the chip. A mismatch ends Elm32xGetElmType with false.
TEST_F(ElmDriverTest, EnforcementOfOneMaker)
{
    ObdiiElm32xSettings names;
    names.enforcedMakerName = u"OBD Solutions Co";
    names.enforcedMakerShortName = u"OBDSOL-STN11";
    // Only the short name is set. Together with otherDescription, whose AT@1 text is foreign, this
    // shows that the short name alone is enough for acceptance.
    ObdiiElm32xSettings shortOnly;
    shortOnly.enforcedMakerShortName = u"OBDSOL-STN11";
    ElmSimIdentity otherDescription = ElmSimIdentity::ObdLink();
    otherDescription.at1 = "Someone Else Inc";
    struct Case {
        const char* name;
        double mode;
        ObdiiElm32xSettings settings;
        ElmSimIdentity id;
        bool accepted;
        bool at1Sent;
        // nullptr means that the log is not checked in this row, not that nothing is logged.
        const char* log;
    } cases[] = {
        {"off", 0, ObdiiElm32xSettings(), ElmSimIdentity::Elm327(1, 5), true, false, nullptr},
        {"maker's adapter", 1, names, ElmSimIdentity::ObdLink(), true, true, "Enforcing ElmScan5 interface type!"},
        {"by short name", 1, shortOnly, otherDescription, true, true, nullptr},
        {"other adapter", 1, names, ElmSimIdentity::Elm327(1, 5), false, true, "ELM type enforcement check failed!\n"},
        {"no names", 1, ObdiiElm32xSettings(), ElmSimIdentity::ObdLink(), false, true, nullptr},
        {"mode 2", 2, names, ElmSimIdentity::ObdLink(), false, true, "Unknown ELM type to enforce!"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, c.id));
        SetSetting(kObdiiEnvEnforceElmInterfaceType, c.mode);
        // The names are set through a free function rather than on the driver, so they have to be
        // in place before the identification below reads them.
        ObdiiElm32xSetSettings(c.settings);
        EXPECT_EQ(driver->Elm32xGetElmType(500), c.accepted);
        auto t = sim.GetTranscript();
        // Both texts are requested in modes 1 and 2, even in mode 2, which no adapter can pass.
        // With mode 0 neither is sent.
        EXPECT_EQ(ElmCount(t, "AT@1"), c.at1Sent ? 1 : 0);
        EXPECT_EQ(ElmCount(t, "AT@2"), c.at1Sent ? 1 : 0);
        // A refused adapter gets no ATI, which shows that the maker check comes before the
        // identification.
        EXPECT_EQ(ElmCount(t, "ATI"), c.accepted ? 1 : 0);
        if (c.log) {
            EXPECT_TRUE(ElmLogged(c.log));
        }
        EndCase();
    }
}

// The probe sends the request 0100 with the count digit 1 appended, "01001", and keeps the outcome
// for IsResponseCountSupported.
TEST_F(ElmDriverTest, ResponseCountProbeBothWays)
{
    ElmSimIdentity refusing = ElmSimIdentity::Elm327(1, 5);
    // The same version 1.5 as the first row, but the digit is refused. The version alone therefore
    // does not decide; the reply to the probe does.
    refusing.countDigit = false;
    struct Case {
        ElmSimIdentity id;
        bool supported;
        bool probed;
    } cases[] = {
        {ElmSimIdentity::Elm327(1, 5), true, true},
        {refusing, false, true},
        {ElmSimIdentity::Elm327(1, 2), false, false},
    };
    for (Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, c.id));
        // The probe needs the version found here: 1.2 is below 1.3, so for that row support is
        // ruled out without sending "01001".
        ASSERT_TRUE(driver->Elm32xGetElmType(500));
        driver->Elm32xDetectResponseCountSupport();
        EXPECT_EQ(driver->IsResponseCountSupported(), c.supported);
        EXPECT_EQ(ElmCount(sim.GetTranscript(), "01001"), c.probed ? 1 : 0);
        driver.reset();
        sim.Stop();
        sim.ClearTranscript();
    }
    // Both lines are looked up after the loop because the log keeps the entries of all rows.
    EXPECT_TRUE(ElmLogged("This interface *DOES* support the response count byte!"));
    EXPECT_TRUE(ElmLogged("This interface *DOES NOT* support the response count byte!"));
}

// A probe without a reply says nothing about the adapter, so the flag stays as it was. No probe
// succeeded before this one, so the value kept is the initial true that FreshDriverAndFactory also
// checks.
TEST_F(ElmDriverTest, ProbeThatFailsKeepsTheLastAnswer)
{
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial));
    ASSERT_TRUE(driver->Elm32xGetElmType(500));
    sim.Vanish();
    driver->Elm32xDetectResponseCountSupport();
    EXPECT_TRUE(driver->IsResponseCountSupported());
}

// The voltage is read with one decimal, so 14.48 arrives as 14.5. A reply that does not have the
// expected form gives a communication failure and 0.0.
TEST_F(ElmDriverTest, BatteryVoltage)
{
    struct Case {
        ElmSimIdentity id;
        double volts;
        ObdiiStatusCode result;
        double read;
    } cases[] = {
        {ElmSimIdentity::Elm327(1, 5), 12.3, 0, 12.3},
        {ElmSimIdentity::Elm327(1, 5), 14.48, 0, 14.5},
        {ElmSimIdentity::Elm327(1, 5), 9.8, kObdiiStatusInterfaceCommFailure, 0.0},  // one digit before the point
        {ElmSimIdentity::Elm32x(320), 12.3, kObdiiStatusInterfaceCommFailure, 0.0},  // answers "?"
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.volts);
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, c.id));
        sim.ConfigureVehicle([&](ElmSimVehicle& v) { v.batteryVolts = c.volts; });
        // Starting at -1 makes sure that the 0.0 of the failing rows was written by the driver.
        double volts = -1;
        EXPECT_EQ(driver->GetBatteryVoltage(volts), c.result);
        EXPECT_DOUBLE_EQ(volts, c.read);
        driver.reset();
        sim.Stop();
    }
}

// First calls the echo comparison directly with prepared texts, then runs it through a whole
// command exchange.
TEST_F(ElmDriverTest, EchoAfterPromptOrSpaces)
{
    struct Case {
        ElmLink link;
        const char* echo;
        // Leading CRs and prompts are skipped on both links, spaces only on TCP and only after the
        // prompts, so "\r> ATI\r" passes and " >ATI\r" does not. The rest must match to the end: a
        // missing CR or an extra X is refused.
        bool accepted;
    } cases[] = {
        {ElmLink::kSerial, "ATI\r", true},      {ElmLink::kSerial, "\r>ATI\r", true}, {ElmLink::kSerial, "\r\r>>ATI\r", true},
        {ElmLink::kSerial, " ATI\r", false},    {ElmLink::kSerial, "ATI", false},      {ElmLink::kSerial, "ATIX\r", false},
        {ElmLink::kTcp, "\r>ATI\r", true},      {ElmLink::kTcp, "  ATI\r", true},     {ElmLink::kTcp, "\r> ATI\r", true},
        {ElmLink::kTcp, " >ATI\r", false},
    };
    // The rule depends on the port the driver holds, so one driver is started per link and the
    // rows of the other link are skipped.
    for (ElmLink link : {ElmLink::kSerial, ElmLink::kTcp}) {
        ASSERT_NO_FATAL_FAILURE(Start(link));
        for (const Case& c : cases) {
            if (c.link == link) {
                EXPECT_EQ(driver->WasTransmitOk("ATI\r", c.echo), c.accepted) << c.echo;
            }
        }
        driver.reset();
        sim.Stop();
    }
    // Through the channel: a stray prompt in front of the echo, and on TCP
    // the echo of a space the driver sent to nudge the link.
    struct Quirk {
        ElmLink link;
        const char* prefix;
        bool accepted;
    } quirks[] = {{ElmLink::kSerial, ">", true}, {ElmLink::kTcp, " ", true}, {ElmLink::kSerial, " ", false}};
    for (const Quirk& q : quirks) {
        ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
        id.echoPrefix = q.prefix;
        ASSERT_NO_FATAL_FAILURE(Start(q.link, id));
        EXPECT_EQ(driver->Elm32xIdentify(), q.accepted) << q.prefix;
        // An accepted echo takes one attempt. A refused one is repeated like a garbled echo and
        // ends after the third ATI.
        EXPECT_EQ(ElmCount(sim.GetTranscript(), "ATI"), q.accepted ? 1 : 3);
        driver.reset();
        sim.Stop();
        sim.ClearTranscript();
    }
}

// Runs one driver method per row and compares its result and the exact command text, since the
// same method sends different commands for different brands.
TEST_F(ElmDriverTest, CommandTextsByBrand)
{
    typedef bool (*Call)(ObdiiInterfaceElm32x&);
    struct Case {
        ElmSimIdentity id;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        Call call;
        // True does not imply that something was sent: the OBDKey accepts the timeout call with an
        // empty transcript. False can likewise come from the driver before sending, or from the
        // adapter's answer, as with ATBI.
        bool result;
        // Protocol numbers from 1000 up belong to the OBDLink: 1053 becomes STP53, and an ELM327
        // refuses it unsent. ISO rates are shortened for ATIB, 10400 to 10 and 9600 to 96, while
        // 4800 needs the OBDLink's STIBR.
        std::vector<std::string> sent;  // after the identification
    } cases[] = {
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetTimeout(0x4B); }, true, {"ATST4B"}},
        {ElmSimIdentity::ObdKey(1, 4), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetTimeout(0x4B); }, true, {}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xElm327EnableCanAutoFormatting(false); }, true, {"ATCAF0"}},
        {ElmSimIdentity::ObdKey(1, 4), [](ObdiiInterfaceElm32x& d) { return d.Elm32xElm327EnableCanAutoFormatting(true); }, true, {"ATCA1"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xElm327SetProtocolAuto(6); }, true, {"ATSPA6"}},
        {ElmSimIdentity::ObdKey(1, 4), [](ObdiiInterfaceElm32x& d) { return d.Elm32xElm327SetProtocolAuto(0); }, true, {"ATPA0"}},
        {ElmSimIdentity::Agv(true), [](ObdiiInterfaceElm32x& d) { return d.Elm32xElm327SetProtocolAuto(0); }, true, {"ATPA0"}},
        {ElmSimIdentity::ObdLink(), [](ObdiiInterfaceElm32x& d) { return d.Elm32xElm327SetProtocolAuto(1053); }, true, {"STP53"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xElm327SetProtocolAuto(1053); }, false, {}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm327TryProtocol(6); }, true, {"ATTP6"}},
        {ElmSimIdentity::ObdLink(), [](ObdiiInterfaceElm32x& d) { return d.Elm327TryProtocol(6); }, true, {"ATTP6", "ATAR"}},
        {ElmSimIdentity::ObdLink(), [](ObdiiInterfaceElm32x& d) { return d.Elm327TryProtocol(1063); }, true, {"STP63", "ATAR"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm327TryProtocol(1063); }, false, {}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetIsoBaudRate(10400); }, true, {"ATIB10"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetIsoBaudRate(9600); }, true, {"ATIB96"}},
        {ElmSimIdentity::ObdLink(), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetIsoBaudRate(4800); }, true, {"STIBR4800"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetIsoBaudRate(4800); }, false, {}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetHeader(0x00, 0x07, 0xDF); }, true, {"ATSH0007DF"}},
        {ElmSimIdentity::ObdKey(1, 4), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetHeader(0x18, 0xDB, 0x33, 0xF1); }, true, {"ATSH18DB33F1"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetCanPriority(0x18); }, true, {"ATCP18"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xSetWake(0x7D); }, true, {"ATSW7D"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm327SetIsoInitAddress(0x33); }, true, {"ATIIA33"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.BypassInit(); }, false, {"ATBI"}},  // auto protocol: refused
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xElm327ProtocolClose(); }, true, {"ATPC"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm327EnableMemory(false); }, true, {"ATM0"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.AllowLongMessages(); }, true, {"ATAL"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xAutoSetReceiveAddress(); }, true, {"ATAR"}},
        {ElmSimIdentity::Elm327(1, 5), [](ObdiiInterfaceElm32x& d) { return d.Elm32xResetDevice(); }, true, {"ATZ"}},
        {ElmSimIdentity::Elm32x(320), [](ObdiiInterfaceElm32x& d) { return d.Elm327EnableMemory(true); }, false, {"ATM1"}},
    };
    for (Case& c : cases) {
        // The check for an empty list is needed because sent[0] would be undefined for the rows
        // that expect no command.
        SCOPED_TRACE(c.id.ati + ": " + (c.sent.empty() ? std::string("-") : c.sent[0]));
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, c.id));
        // The choice of command rests on the brand and version, so they must be known before the
        // call. The transcript is then emptied to leave only the commands of the call.
        ASSERT_TRUE(driver->Elm32xGetElmType(500));
        sim.ClearTranscript();
        EXPECT_EQ(c.call(*driver), c.result);
        EXPECT_EQ(sim.GetTranscript(), c.sent);
        driver.reset();
        sim.Stop();
    }
}

// Reads back the protocol the adapter has settled on, either from its number or from its
// descriptive text, and expects the same numbering from both ways.
TEST_F(ElmDriverTest, ProtocolNumberReadBack)
{
    struct Case {
        ElmSimIdentity id;
        int vehicle;
        // True reads a number and drops the letter in front, so "A6" gives 6 and "F7" gives 7.
        // False matches the text, and a wording the driver does not know gives 0.
        bool byNumber;
        uint32_t number;
    } cases[] = {
        {ElmSimIdentity::Elm327(1, 5), kElmSimCan11At500, true, 6},  // "A6"
        {ElmSimIdentity::Agv(true), kElmSimCan29At500, true, 7},     // "F7" to ATN
        {ElmSimIdentity::ObdKey(1, 2), kElmSimIso9141, false, 3},
        {ElmSimIdentity::ObdKey(1, 2), kElmSimKwpSlow, false, 4},
        {ElmSimIdentity::ObdKey(1, 2), kElmSimKwpFast, false, 5},
        {ElmSimIdentity::ObdKey(1, 2), kElmSimCan11At500, false, 6},
        {ElmSimIdentity::ObdKey(1, 2), kElmSimCan29At500, false, 7},
        {ElmSimIdentity::ObdKey(1, 2), kElmSimCan11At250, false, 8},
        {ElmSimIdentity::ObdKey(1, 2), kElmSimCan29At250, false, 9},
        {ElmSimIdentity::ObdKey(1, 2), kElmSimJ1850Pwm, false, 1},
        {ElmSimIdentity::ObdKey(1, 2), kElmSimJ1850Vpw, false, 2},
        {ElmSimIdentity::Elm327(1, 5), kElmSimCan11At500, false, 0},  // "ISO 15765-4 (CAN 11/500)" is not the wording
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.id.ati + " " + std::to_string(c.vehicle));
        ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, c.id));
        sim.ConfigureVehicle([&](ElmSimVehicle& v) { v.protocol = c.vehicle; });
        ASSERT_TRUE(driver->Elm32xGetElmType(500));
        // A first request makes the adapter find the bus.
        char reply[250];
        ASSERT_TRUE(driver->WriteString("0100\r", 500));
        // The reply itself is not examined, but it has to be read up to the prompt so that its
        // rest is not taken for the echo of the next command. The 5 seconds leave time for the bus
        // search.
        ASSERT_TRUE(driver->WaitForPrompt(reply, sizeof reply, 5000, '>'));
        EXPECT_EQ(c.byNumber ? driver->Elm32xElm327DescribeProtocolByNumber() : driver->Elm32xElm327DescribeProtocol(),
                  c.number);
        driver.reset();
        sim.Stop();
    }
}

// All steps share one driver, so each also shows that the channel is usable again after the
// failure before it, until the simulator is stopped.
TEST_F(ElmDriverTest, ReplyWaitRules)
{
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial));
    char small[8];
    // A reply that does not fit ends the wait with nothing.
    ASSERT_TRUE(driver->WriteString("ATI\r", 500));
    // The reply "ELM327 v1.5" with its two CRs has 13 characters and cannot fit into 8 bytes.
    EXPECT_FALSE(driver->WaitForPrompt(small, sizeof small, 500, '>'));
    // NUL bytes on the line are dropped.
    sim.InjectFault(ElmSimFault::kNulBytes, 1);
    char reply[50];
    ASSERT_TRUE(driver->WriteString("ATI\r", 500));
    ASSERT_TRUE(driver->WaitForPrompt(reply, sizeof reply, 500, '>'));
    // The prompt ends the wait but is not part of the text, while the CRs in front of it stay.
    EXPECT_STREQ(reply, "ELM327 v1.5\r\r");
    EXPECT_TRUE(ElmLogged("WaitForPrompt(): NULL byte found! Discarding...\n"));
    // A lost prompt times out.
    sim.InjectFault(ElmSimFault::kLosePrompt, 1);
    ASSERT_TRUE(driver->WriteString("ATI\r", 500));
    EXPECT_FALSE(driver->WaitForPrompt(reply, sizeof reply, 200, '>'));
    EXPECT_TRUE(ElmLogged("WaitForPrompt(): timeout\n"));
    // No echo at all: one attempt, no draining.
    sim.Stop();
    // The check that no retry was logged needs an empty log, otherwise it would look at the
    // earlier steps as well.
    ElmLogLines().clear();
    EXPECT_FALSE(driver->WriteString("ATI\r", 100));
    EXPECT_TRUE(ElmLogged("WriteString(): failed to read back echo\n"));
    // A missing echo is treated differently from a wrong one: without any bytes coming back the
    // driver gives up at once instead of flushing and repeating.
    EXPECT_FALSE(ElmLogged("retrying"));
}

// The timeout of WaitForPrompt is the longest allowed gap between bytes, not the time for the
// whole reply. Measured over the whole reply, 300 ms would run out long before the prompt.
TEST_F(ElmDriverTest, EveryArrivingByteExtendsTheWait)
{
    // 200 characters at 2400 baud take 830 ms; the wait is 300 ms, long
    // enough that a busy machine's scheduling gap between two bytes (of the
    // simulator's sending thread too) does not end it.
    ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
    id.powerOnRate = 2400;
    // The prefix has 12 characters, so 188 more make the 200 used in the calculation above.
    id.ati = "ELM327 v1.5 " + std::string(188, 'x');
    ASSERT_NO_FATAL_FAILURE(Start(ElmLink::kSerial, id));
    // Makes the simulator send at the speed of the line. Without it the reply could arrive in one
    // burst, and the test would pass even with a fixed total timeout.
    sim.SetPaced(true);
    ASSERT_TRUE(driver->WriteString("ATI\r", 500));
    // Room for the 200 characters, the two CRs and the terminating NUL, so that the overflow rule
    // does not interfere.
    char reply[256];
    EXPECT_TRUE(driver->WaitForPrompt(reply, sizeof reply, 300, '>'));
    EXPECT_EQ(std::string(reply), id.ati + "\r\r");
}

// Both checks are static and need no driver or port. The error text may stand behind other text,
// as in "BUS INIT: ...ERROR", but must match exactly: "NODATA" without the space is no error, nor
// is a "SEARCHING..." followed by data.
TEST(ElmDriverRules, ErrorReplies)
{
    struct Case {
        const char* reply;
        bool error;
        // ERR94 is a special case within the errors, so its row is true in both columns.
        bool err94;
    } cases[] = {
        {"41 00 BE 3F B8 13\r\r", false, false}, {"NO DATA\r\r", true, false},   {"CAN ERROR\r\r", true, false},
        {"BUS INIT: ...ERROR\r\r", true, false}, {"UNABLE TO CONNECT\r\r", true, false},
        {"ERR94\r\r", true, true},               {"BUS BUSY\r\r", true, false},  {"OUT OF MEMORY\r", true, false},
        {"?\r\r", true, false},                  {"SEARCHING...\r7E8 03 41 0D 32\r", false, false},
        {"NODATA\r", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ObdiiInterfaceElm32x::IsErrorReply(c.reply), c.error) << c.reply;
        EXPECT_EQ(ObdiiInterfaceElm32x::IsErr94Reply(c.reply), c.err94) << c.reply;
    }
}

// The settings are in milliseconds, the chip's values in units of 20 ms for the wake interval and
// 4 ms for the timeout: 2500 / 20 is 125 or 0x7D, and 300 / 4 is 75 or 0x4B. Fractions are cut
// off, so 39 and 7 both give 1.
TEST(ElmDriverRules, WakeAndTimeoutValuesFromSettings)
{
    struct Case {
        double keepAlive, responseTimeout;
        uint8_t wake, timeout;
    } cases[] = {
        {2500, 300, 0x7D, 0x4B},  // the defaults: ATSW7D, ATST4B
        {0, 0, 1, 1},             // never 0
        {5100, 1020, 0xFF, 0xFF},
        {5120, 1024, 1, 1},       // 256 units: low 8 bits 0, made 1
        {5140, 1028, 1, 1},
        {39, 7, 1, 1},
    };
    for (const Case& c : cases) {
        // Declared before the driver that points to it, so it is destroyed after the driver.
        ObdiiInstance instance;
        instance.GetEnvironment()->SetNumber(kObdiiEnvIsoKwpKeepAliveInterval, c.keepAlive);
        instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, c.responseTimeout);
        ObdiiInterfaceElm32x driver(u"ELM327");
        driver.SetInstance(&instance);
        EXPECT_EQ(driver.Elm32xGetWakeValue(), c.wake) << c.keepAlive;
        EXPECT_EQ(driver.Elm32xGetTimeoutValue(), c.timeout) << c.responseTimeout;
    }
    // Without a session the defaults of the settings.
    ObdiiInterfaceElm32x alone(u"ELM327");
    // With no instance set there is no environment to read, and the getters must fall back to
    // fixed values. The 0x32 below is 50 units, or 200 ms.
    EXPECT_EQ(alone.Elm32xGetWakeValue(), 0x7D);
    EXPECT_EQ(alone.Elm32xGetTimeoutValue(), 0x32);
}

// Checks the state of a driver straight from the factory, before any command has been sent, and
// the variant made for a search, which has no port.
TEST(ElmDriverRules, FreshDriverAndFactory)
{
    ElmSimulator sim;
    ASSERT_TRUE(sim.ServeTcp());
    ObdiiInstance instance;
    ObdiiInterface* adapter = nullptr;
    // The type name is given in lower case and still finds the driver, whose own name is "ELM".
    // The adapter name is kept as passed in.
    ASSERT_EQ(CreateObdiiInterface(u"elm", u"OBDLink MX", Utf8ToWideString(sim.GetTcpName().c_str()), &instance,
                                   &adapter),
              kObdiiStatusSuccess);
    // The caller owns the object handed out through the pointer. As owned is declared after sim
    // and instance, the driver is deleted before both.
    std::unique_ptr<ObdiiInterface> owned(adapter);
    // Only a view of the object that owned keeps. The cast gives null if the factory built another
    // class, which the next line catches before elm is used.
    auto* elm = dynamic_cast<ObdiiInterfaceElm32x*>(adapter);
    ASSERT_TRUE(elm);
    EXPECT_EQ(elm->GetInstance(), &instance);
    EXPECT_EQ(elm->GetInterfaceType(), 1u);
    PString name;
    EXPECT_EQ(elm->GetName(name), u"ELM");
    EXPECT_EQ(elm->GetAdapterName(), u"OBDLink MX");
    EXPECT_EQ(elm->GetProtocol(), 0u);
    // Creating the driver opens the port but does not identify the adapter, so type, brand and
    // rate still have their initial values.
    EXPECT_EQ(elm->GetElmType(), kElmTypeUnknown);
    EXPECT_EQ(elm->GetElmBrand(), kElmBrandElm);
    // Support is assumed until a probe shows otherwise, which is the value a failed probe leaves
    // in place.
    EXPECT_TRUE(elm->IsResponseCountSupported());
    EXPECT_EQ(elm->GetDetectedBaudRate(), 0u);
    std::unique_ptr<ObdiiInterface> searching(CreateObdiiInterfaceForSearch(u"ELM", u"ELM327", &instance));
    ASSERT_TRUE(searching);
    EXPECT_EQ(searching->GetDataPort(), nullptr);
    EXPECT_EQ(searching->GetInterfaceType(), 1u);
}

}  // namespace
