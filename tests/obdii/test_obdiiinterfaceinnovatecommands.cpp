// The Innovate adapter's commands through the simulator on a pseudo-terminal
// and on TCP: what goes out, how each reply is judged, the reply readers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/pdataport.h"
#include "innovatedrivertestkit.h"
#include "obdii/obdiienvironment.h"
#include "sim/mtsstream.h"

namespace {

// Each test starts the simulator and a driver through the fixture, calls driver methods, and
// compares four things: the return value, the simulator's transcript of received bytes, the
// captured log lines and the recorded pauses. Start leaves the driver in setup mode, while
// StartInMode goes on into the given expert mode. The driver, simulator, transcript and captured
// lines are shared by the steps of a test, so loops that start afresh drop the driver first, then
// stop the simulator. Faults are injected after start-up, because entering a mode needs true
// replies.
const uint8_t kMode01Pid00[] = {0x02, 0x01, 0x00};

// The timeout goes out in units of 2 ms in one byte: 300 gives 150 (96), 509 gives 254 (FE), and
// 600 would give 300, so it is held at FF. The count byte is FF when no count is set. CAN passes
// 17 on as 11, whereas J1850 passes 16 as 10 but turns 17 into FF.
TEST_P(InnovateDriverLinkTest, OutputCommandsCarryTheTimeoutAndTheExpectedReplies)
{
    // Setting 6, the expected count and the family: the bytes T and C.
    struct Case {
        // Shown by SCOPED_TRACE, since a failed expectation in the loop would not otherwise tell
        // which row it came from.
        const char* name;
        uint32_t mode;
        double setting6;  // < 0: not a number
        // The reply count given to the driver; -1 means none is set and goes out as FF.
        int32_t expected;
        const char* command;  // the head of the transcript line
    } const cases[] = {
        {"CAN 300 ms, no count", kInnovateModeExpertCan, 300, -1, "4F 96 FF 00 DF 07 00 00 08 02 01 00 00 00 00 00 00"},
        {"CAN 600 ms", kInnovateModeExpertCan, 600, -1, "4F FF FF 00 DF 07"},
        {"CAN 509 ms truncated", kInnovateModeExpertCan, 509, -1, "4F FE FF"},
        {"CAN unreadable", kInnovateModeExpertCan, -1, -1, "4F 64 FF"},
        {"CAN count 17", kInnovateModeExpertCan, 300, 17, "4F 96 11"},
        {"CAN count 1", kInnovateModeExpertCan, 300, 1, "4F 96 01"},
        {"J1850 count 17", kInnovateModeExpertJ1850, 300, 17, "4F 96 FF 83 68 6A F1"},
        {"J1850 count 16", kInnovateModeExpertJ1850, 300, 16, "4F 96 10 83"},
        {"ISO count 3", kInnovateModeExpertIso, 300, 3, "4F 96 03 07 06 83 68 6A F1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fatal-failure wrapper is needed because an ASSERT inside a helper returns from the
        // helper alone; without it the loop would go on with a driver that never started.
        ASSERT_NO_FATAL_FAILURE(StartInMode(GetParam(), c.mode));
        // Without the session the setting cannot be read: 200 ms.
        if (c.setting6 < 0)
            driver->SetInstance(nullptr);
        else
            SetSetting(6, c.setting6);
        // Set before the output call, since the count is part of the command's bytes and cannot be
        // added afterwards.
        driver->SetExpectedResponseCount(c.expected);
        // The three bytes reappear at the end of the J1850 and ISO commands behind 83, which is
        // the length 3 with the top bit set.
        static const uint8_t kBusRequest[] = {0x68, 0x6A, 0xF1};
        bool sent = false;
        // CAN takes an identifier apart from the data: 7DF goes out low byte first as DF 07 00 00,
        // and the three data bytes are filled up with zeros to a length of 08.
        if (c.mode == kInnovateModeExpertCan)
            sent = driver->ExpertModeCAN_OutputData(OBDII_ISO15765_11BIT_500, 0x7DF, 3, kMode01Pid00, 500);
        else if (c.mode == kInnovateModeExpertJ1850)
            sent = driver->ExpertModeJ1850_OutputData(OBDII_J1850VPW, 3, kBusRequest, 500);
        else
            sent = driver->ExpertModeISO_OutputData(OBDII_ISO9141_SLOW_INIT, 3, kBusRequest, 500);
        EXPECT_TRUE(sent);
        // Sending an output command switches receive mode on by itself; the reply readers depend
        // on it.
        EXPECT_TRUE(driver->IsInReceiveMode());
        ASSERT_TRUE(sim.WaitForCommand("4F", 2000));
        // A row may give just the leading bytes, so the logged command is cut to the row's length
        // before comparing. Rows that test the timeout or count need not repeat the payload.
        EXPECT_EQ(LastCommand().substr(0, std::string(c.command).size()), c.command);
        // Driver, simulator and transcript all start anew for the next row; a 4F left in the
        // transcript could satisfy the next wait before the new command arrives.
        driver.reset();
        sim.Stop();
        sim.ClearTranscript();
    }
}

// Overlong data is shortened and still sent, and the call reports success. The length byte must
// match the shortened data: 40 bytes become 30 (1E), sent as 9E with the top bit set, and 12 CAN
// bytes become 08.
TEST_P(InnovateDriverLinkTest, ABusMessageIsCutAtThirtyBytesAndCanDataAtEight)
{
    ASSERT_NO_FATAL_FAILURE(StartInMode(GetParam(), kInnovateModeExpertJ1850));
    std::vector<uint8_t> message(40);
    // Rising values make the cut visible: the last byte sent must be 1D (29), so a cut at another
    // place or a shifted start would show.
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(driver->ExpertModeJ1850_OutputData(OBDII_J1850VPW, 40, message.data(), 500));
    ASSERT_TRUE(sim.WaitForCommand("4F", 2000));
    std::vector<uint8_t> expected = {0x4F, 0x96, 0xFF, 0x9E};
    expected.insert(expected.end(), message.begin(), message.begin() + 30);
    EXPECT_EQ(LastCommand(), InnovateSimHex(expected));

    driver.reset();
    sim.Stop();
    sim.ClearTranscript();
    ASSERT_NO_FATAL_FAILURE(StartInMode(GetParam(), kInnovateModeExpertCan));
    // The 29-bit protocol changes the byte after the count from 00 to 01. The identifier 18DB33F1
    // again goes out low byte first, as F1 33 DB 18.
    ASSERT_TRUE(driver->ExpertModeCAN_OutputData(OBDII_ISO15765_29BIT_500, 0x18DB33F1, 12, message.data(), 500));
    ASSERT_TRUE(sim.WaitForCommand("4F", 2000));
    EXPECT_EQ(LastCommand(), "4F 96 FF 01 F1 33 DB 18 08 00 01 02 03 04 05 06 07");
}

// One adapter command: how it is called and what the simulator logs of it.
struct CommandCase {
    // Identifies the row in failure messages.
    const char* name;
    uint32_t mode;  // the mode the adapter is in
    // The bus the simulated vehicle has. The fast init row needs KWP; the other rows use ISO 9141,
    // even those for the CAN and J1850 modes, whose commands are answered by the adapter itself.
    InnovateSimBus bus;
    // The timeout is a parameter, so that the same row can run with a long wait for a reply and a
    // short one for silence.
    std::function<bool(InnovateTestDriver&, uint32_t timeoutMs)> call;
    const char* sent;  // its transcript line
    const char* success;  // logged when it worked
    // Expected for a wrong reply alone; a missing reply must log neither this text nor the success
    // text.
    const char* failure;  // logged when the reply is wrong
};

// Builds the table that EachCommandIsJudgedByItsReply runs through. A new command needs just a row
// here, provided its mode can be reached by Start or StartInMode.
std::vector<CommandCase> Commands()
{
    // The same byte means different things by mode: 65 enters an expert mode from setup but clears
    // the handshake filters in CAN mode, so each row must name its mode. CAN rates are given in
    // bit/s and translated (250000 becomes 01), while J1850 and ISO rates are codes sent as they
    // are. CAN filters send identifier and mask low byte first; J1850 and ISO filters send three
    // values and then three masks in argument order.
    const uint32_t setup = kInnovateModeSetup, can = kInnovateModeExpertCan, j1850 = kInnovateModeExpertJ1850,
                   iso = kInnovateModeExpertIso;
    return {
        {"clear temp config", setup, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.SetupMode_ClearMyTempDeviceConfiguration(t); }, "6D",
         "My (temp) device config cleared!", "Invalid response!"},
        {"enter CAN expert mode", setup, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.SetupMode_EnterExpertMode(1, t); }, "65 01",
         "Entered CAN expert mode!", "Invalid response!"},
        {"keep-alive", can, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertMode_DontHangUpOnMe(t); }, "FF",
         "Keep-alive successful!", "Invalid response!"},
        {"CAN rate", can, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeCAN_SetProtocolRate(250000, t); }, "52 01",
         "Protocol rate set to 250000.", "Invalid response!"},
        {"CAN pass filter", can, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeCAN_AddPassFilter(0x5E8, 0x7FF, t); },
         "46 E8 05 00 00 FF 07 00 00", "Successfully added pass filter for CAN ID 5E8.", "Invalid response!"},
        {"CAN clear pass filters", can, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeCAN_ClearAllPassFilters(t); }, "66",
         "All pass filters cleared.", "Invalid response!"},
        {"CAN handshake filter", can, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) {
             // The first argument is sent first, as 10 F1 DA 18, but the log text names the pair
             // the other way round. Two different identifiers are used so that a swap in either
             // place is noticed.
             return d.ExpertModeCAN_AddHandshakeFilter(0x18DAF110, 0x18DA10F1, t);
         },
         "45 10 F1 DA 18 F1 10 DA 18", "Successfully added handshake filter for CAN ID pair 18DA10F1/18DAF110.",
         "Invalid response!"},
        {"CAN clear handshake filters", can, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeCAN_ClearAllHandshakeFilters(t); }, "65",
         "All handshake filters cleared.", "Invalid response!"},
        {"CAN LED", can, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeCAN_SetVehicleLedState(1, t); }, "4C 01",
         "LED state set to 1.", "Invalid response!"},
        {"J1850 rate", j1850, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeJ1850_SetProtocolRate(2, t); }, "52 02",
         "Protocol rate set to 2.", "Invalid response!"},
        {"J1850 pass filter", j1850, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeJ1850_AddPassFilter(0, 0x6A, 0, 0, 0xFE, 0, t); },
         "46 00 6A 00 00 FE 00", "Successfully added pass filter for ECU ID 6A.", "Invalid response!"},
        {"J1850 clear pass filters", j1850, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeJ1850_ClearAllPassFilters(t); }, "66",
         "All pass filters cleared.", "Invalid response!"},
        {"J1850 LED", j1850, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeJ1850_SetVehicleLedState(0, t); }, "4C 00",
         "LED state set to 0.", "Invalid response!"},
        {"ISO rate", iso, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeISO_SetProtocolRate(1, t); }, "52 01",
         "Protocol rate set to 1.", "Invalid response!"},
        {"ISO pass filter", iso, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeISO_AddPassFilter(0x80, 0, 0, 0x80, 0, 0, t); },
         "46 80 00 00 80 00 00", "Successfully added pass filter for ECU ID 0.", "Invalid response!"},
        {"ISO clear pass filters", iso, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeISO_ClearAllPassFilters(t); }, "66",
         "All pass filters cleared.", "Invalid response!"},
        {"ISO LED", iso, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeISO_SetVehicleLedState(1, t); }, "4C 01",
         "LED state set to 1.", "Invalid response!"},
        {"5 baud init", iso, InnovateSimBus::kIso9141,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeISO_FiveBaudInit(t); }, "35", "5 baud init worked!",
         "5 baud init failed!"},
        {"fast init", iso, InnovateSimBus::kKwp,
         [](InnovateTestDriver& d, uint32_t t) { return d.ExpertModeISO_FastInit(t); }, "71", "Fast init worked!",
         "Fast init failed!"},
    };
}

// Each command runs three times with a fresh driver and simulator. Success needs the right reply;
// a wrong one returns false and logs the row's failure text, and silence returns false without
// either text.
TEST_P(InnovateDriverLinkTest, EachCommandIsJudgedByItsReply)
{
    for (const CommandCase& c : Commands()) {
        SCOPED_TRACE(c.name);
        // The vehicle is set before the start, so the bus is already in place when the ISO inits
        // run.
        sim.ConfigureVehicle([&c](InnovateSimVehicle& v) { v.bus = c.bus; });
        // 0: answered, 1: a wrong reply, 2: no reply.
        for (int fault = 0; fault < 3; ++fault) {
            if (c.mode == kInnovateModeSetup) {
                ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
            }
            else {
                ASSERT_NO_FATAL_FAILURE(StartInMode(GetParam(), c.mode));
            }
            // The inits need the bus rate first.
            if (c.mode == kInnovateModeExpertIso) {
                // The rate code must fit the bus, 2 for KWP and 1 for ISO 9141. It is sent for
                // each ISO row, including those that do not need it.
                ASSERT_TRUE(driver->ExpertModeISO_SetProtocolRate(c.bus == InnovateSimBus::kKwp ? 2 : 1, 500));
            }
            // Removes what the preparation sent and logged. The ISO rate row shows why: the
            // preparation logs the same "Protocol rate set to 1." that the row expects, so its two
            // failing runs would find that text without this.
            sim.ClearTranscript();
            InnovateLogLines().clear();
            // Armed after the mode entry and the rate command, which would otherwise meet the
            // fault themselves.
            if (fault == 1)
                sim.InjectFault(InnovateSimFault::kWrongReply);
            if (fault == 2)
                sim.InjectFault(InnovateSimFault::kSilence);
            // A missing reply is waited for only briefly.
            const bool ok = c.call(*driver, fault == 2 ? 50 : 500);
            EXPECT_EQ(ok, fault == 0);
            EXPECT_EQ(InnovateLogged(c.success), fault == 0);
            EXPECT_EQ(InnovateLogged(c.failure), fault == 1);
            // In the silent run no reply shows that the simulator has taken the command, so the
            // transcript is read only after the command has been logged.
            ASSERT_TRUE(sim.WaitForCommandCount(1, 2000));
            EXPECT_EQ(LastCommand(), c.sent);
            // Ends the run completely, since a command such as "enter CAN expert mode" changes the
            // adapter's mode and the next run has to begin from the mode its row names.
            driver.reset();
            sim.Stop();
        }
    }
}

// Covers init failures that come from the vehicle, where the table above forces them with a fault.
// The log is not cleared between the two calls; that works because their texts differ.
TEST_P(InnovateDriverLinkTest, TheInitsFailWithTheirOwnTexts)
{
    // A 5-baud init on a bus that does not wake, a fast init refused.
    sim.ConfigureVehicle([](InnovateSimVehicle& v) { v.bus = InnovateSimBus::kJ1850Vpw; });
    ASSERT_NO_FATAL_FAILURE(StartInMode(GetParam(), kInnovateModeExpertIso));
    ASSERT_TRUE(driver->ExpertModeISO_SetProtocolRate(1, 500));
    EXPECT_FALSE(driver->ExpertModeISO_FiveBaudInit(500));
    EXPECT_TRUE(InnovateLogged("5 baud init failed!"));
    EXPECT_FALSE(driver->ExpertModeISO_FastInit(500));
    EXPECT_TRUE(InnovateLogged("Fast init failed!"));
    // Both inits report failure with their own text in place of the general one, so someone
    // reading the log can tell a bus that did not answer from a garbled reply.
    EXPECT_FALSE(InnovateLogged("Invalid response!"));
    // A 5-baud init answered with 2 (the other key byte set) works.
    sim.ConfigureVehicle([](InnovateSimVehicle& v) {
        // The vehicle is exchanged while the driver stays connected, so the rate set earlier and
        // the ISO expert mode still apply to the next init.
        v.bus = InnovateSimBus::kIso9141;
        v.fiveBaudReply = 2;
    });
    EXPECT_TRUE(driver->ExpertModeISO_FiveBaudInit(500));
}

// The driver checks the rate itself and refuses before writing to the port.
TEST_P(InnovateDriverLinkTest, AnUnsupportedCanRateSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartInMode(GetParam(), kInnovateModeExpertCan));
    EXPECT_FALSE(driver->ExpertModeCAN_SetProtocolRate(125000, 500));
    EXPECT_TRUE(InnovateLogged("Unsupported protocol rate!"));
    // The keep-alive serves as a marker: its reply proves that the adapter has caught up, so a
    // rate command sent before it would stand ahead of FF in the transcript.
    EXPECT_TRUE(driver->ExpertMode_DontHangUpOnMe(500));
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"FF"});
}

// The versions lie just below the limit, on it and above it. Version and identifier are stored
// even when the header is refused, so a caller can still show which firmware was found.
TEST_P(InnovateDriverLinkTest, TheSetupHeaderNeedsFirmware1020)
{
    for (uint16_t firmware : {0x101F, 0x1020, 0x1105}) {
        SCOPED_TRACE(firmware);
        InnovateSimIdentity identity = SetupIdentity();
        identity.firmware = firmware;
        identity.identifier = "OT2a";
        ASSERT_NO_FATAL_FAILURE(Start(GetParam(), identity));
        // Drops the user messages from the start, so the accepted case can demand that none were
        // added and the refused case that exactly one was.
        InnovateUserLines().clear();
        const bool accepted = firmware >= 0x1020;
        EXPECT_EQ(driver->SetupMode_GetSetupModeHeader(500), accepted);
        EXPECT_EQ(driver->GetFirmwareVersion(), firmware);
        EXPECT_STREQ(driver->GetInterfaceIdentifier(), "OT2a");
        if (accepted) {
            EXPECT_TRUE(InnovateUserLines().empty());
            char line[128];
            snprintf(line, sizeof line, "Got setup mode header! FirmwareVersion = 0x%04x InterfaceIdentifier = OT2a",
                     firmware);
            EXPECT_TRUE(InnovateLogged(line));
            PString description;
            // This branch runs for 1020 and 1105 alone, so the two-way choice is enough; the
            // version appears as four hex digits without leading text other than 0x.
            EXPECT_EQ(std::string(WideToUtf8String(driver->GetDescription(description).GetText()).GetText()),
                      std::string("OT2a (Version 0x") + (firmware == 0x1020 ? "1020" : "1105") + ")");
        } else {
            EXPECT_EQ(InnovateUserLines(),
                      std::vector<std::string>{"Unsupported firmware version! Please upgrade your firmware."});
        }
        driver.reset();
        sim.Stop();
    }
    // A header cut short is a missing reply.
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    // The header's beginning arrives but not its end, so the call has to run into its timeout of
    // 200 ms and must not accept the partial data.
    sim.InjectFault(InnovateSimFault::kCutReply);
    EXPECT_FALSE(driver->SetupMode_GetSetupModeHeader(200));
}

// The return value says whether a bus is connected, while the status byte tells which one. The
// status is written in the failing cases too: 0 for no bus and 255 for powerdown.
TEST_P(InnovateDriverLinkTest, TheConnectionStatusNamesTheBus)
{
    struct Case {
        InnovateSimBus bus;
        // Powerdown takes precedence: that row has a CAN bus as well and still must report 255.
        bool poweredDown;
        bool ok;
        uint8_t status;
        const char* text;
    } const cases[] = {
        {InnovateSimBus::kCan29, false, true, 1, "Connected CAN!"},
        {InnovateSimBus::kJ1850Pwm, false, true, 2, "Connected J1850 PWM!"},
        {InnovateSimBus::kJ1850Vpw, false, true, 3, "Connected J1850 VPW!"},
        {InnovateSimBus::kKwp, false, true, 4, "Connected KWP 2000!"},
        {InnovateSimBus::kIso9141, false, true, 5, "Connected ISO!"},
        {InnovateSimBus::kNone, false, false, 0, "Not connected!"},
        {InnovateSimBus::kCan11, true, false, 255, "Powerdown mode!"},
    };
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One driver serves all rows, and the vehicle changes under it, so the status must be
        // asked from the adapter anew at each call.
        sim.ConfigureVehicle([&c](InnovateSimVehicle& v) {
            v.bus = c.bus;
            v.poweredDown = c.poweredDown;
        });
        // 77 is not a status any row expects, so a call that leaves the variable untouched is
        // caught, even in the row expecting 0.
        uint8_t status = 77;
        EXPECT_EQ(driver->SetupMode_GetObdiiConnectionStatus(status, 500), c.ok);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(InnovateLogged(c.text));
        EXPECT_EQ(LastCommand(), "6A");
    }
}

// The adapter changes between expert modes by way of setup mode. Going from CAN to ISO therefore
// takes two commands, 73 to leave and 65 03 to enter, and asking for the current mode sends
// nothing.
TEST_P(InnovateDriverLinkTest, EnteringAModeLeavesTheExpertModeFirst)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    EXPECT_TRUE(driver->Innovate_EnterMode(kInnovateModeSetup, 500));
    EXPECT_TRUE(InnovateLogged("ObdiiInterfaceInnovate::Innovate_EnterMode() Already in setup mode!"));
    EXPECT_TRUE(sim.GetTranscript().empty());

    EXPECT_TRUE(driver->Innovate_EnterMode(kInnovateModeExpertCan, 500));
    EXPECT_EQ(driver->GetMode(), uint32_t(kInnovateModeExpertCan));
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"65 01"});

    EXPECT_TRUE(driver->Innovate_EnterMode(kInnovateModeExpertIso, 500));
    EXPECT_EQ(driver->GetMode(), uint32_t(kInnovateModeExpertIso));
    EXPECT_EQ(sim.GetTranscript(), (std::vector<std::string>{"65 01", "73", "65 03"}));
    EXPECT_EQ(sim.GetMode(), InnovateSimEngine::kExpertIso);
    // The pauses: 100 before each entry, 50 after the exit.
    EXPECT_EQ(InnovateSleeps(), (std::vector<uint32_t>{100, 50, 100}));

    // The driver is in ISO mode here and has left it before the number is found invalid, so a
    // failed call ends in setup mode and not in the mode it began with. The two entry attempts
    // below rely on that.
    EXPECT_FALSE(driver->Innovate_EnterMode(9, 500));
    EXPECT_TRUE(InnovateLogged("ObdiiInterfaceInnovate::Innovate_EnterMode() Invalid mode!"));
    EXPECT_EQ(driver->GetMode(), uint32_t(kInnovateModeSetup));

    // An expert mode the adapter answers with a byte of its own: refused.
    EXPECT_FALSE(driver->SetupMode_EnterExpertMode(0, 500));
    EXPECT_TRUE(InnovateLogged("Unsupported expert mode!"));
    EXPECT_FALSE(driver->SetupMode_EnterExpertMode(4, 500));
    EXPECT_TRUE(InnovateLogged("Invalid response!"));
}

// Entering setup mode from a running stream must discard packets already on their way; otherwise
// the next command would take stream bytes for its reply.
TEST_P(InnovateDriverLinkTest, TheSetupModeStopsTheMtsStream)
{
    InnovateSimIdentity identity;
    identity.streamAtPowerUp = true;
    sim.SetMtsPacket(MtsChain().AddLm1(MtsLm1Fields()).Bytes());
    ASSERT_NO_FATAL_FAILURE(Start(GetParam(), identity));
    // Tells the driver which mode the adapter is already in. It sends nothing, as the transcript
    // at the end begins with 53, the letter S.
    driver->SetMode(kInnovateModeMts);
    // The settling pause lasts until the adapter has the 'S' and sent its
    // last packet; what it streamed is flushed, and nothing follows.
    EXPECT_TRUE(driver->MtsMode_EnterSetupMode(500));
    EXPECT_EQ(driver->GetMode(), uint32_t(kInnovateModeSetup));
    EXPECT_EQ(InnovateSleeps(), std::vector<uint32_t>{200});
    EXPECT_TRUE(InnovateLogged("Successfully entered setup mode!"));
    // A command that judges its reply is the proof that no stream bytes are left: a leftover
    // packet byte would be read in place of the answer.
    EXPECT_TRUE(driver->SetupMode_ClearMyTempDeviceConfiguration(500));
    EXPECT_EQ(sim.GetTranscript(), (std::vector<std::string>{"53", "6D"}));
}

// Follows receive mode through its outcomes. A frame leaves it on because more may follow, the end
// of the replies and an unexpected byte switch it off, and a timeout leaves it on. All outcomes
// but a frame return 0, so the caller needs IsInReceiveMode to tell them apart.
TEST_P(InnovateDriverLinkTest, ReadsTheRepliesOfAnOutputCommand)
{
    sim.ConfigureVehicle([](InnovateSimVehicle& v) { v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11); });
    ASSERT_NO_FATAL_FAILURE(StartInMode(GetParam(), kInnovateModeExpertCan));
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    uint8_t reply[200];
    // No output command has been sent yet, so the reader refuses.
    EXPECT_EQ(driver->ExpertModeCAN_ReadOutputDataResponse(reply, sizeof reply, 100), 0u);
    EXPECT_TRUE(InnovateLogged("ExpertModeCAN_ReadOutputDataResponse() not in receive mode"));

    ASSERT_TRUE(driver->ExpertModeCAN_SetProtocolRate(500000, 500));
    // The pair names the reply identifier 7E8 first and the request identifier 7E0 second. The
    // request below goes to 7DF, and the reply arrives from 7E8.
    ASSERT_TRUE(driver->ExpertModeCAN_AddHandshakeFilter(0x7E8, 0x7E0, 500));
    ASSERT_TRUE(driver->ExpertModeCAN_OutputData(OBDII_ISO15765_11BIT_500, 0x7DF, 3, kMode01Pid00, 500));
    // The 14 bytes are one leading byte, four identifier bytes (E8 07 00 00 for 7E8), the length
    // 08 and eight data bytes.
    ASSERT_EQ(driver->ExpertModeCAN_ReadOutputDataResponse(reply, sizeof reply, 500), 14u);
    EXPECT_EQ(InnovateSimHex(std::vector<uint8_t>(reply, reply + 14)), "00 E8 07 00 00 08 06 41 00 BE 3E B8 11 00");
    EXPECT_TRUE(InnovateLogged("ExpertModeCAN_ReadOutputDataResponse(): got CAN frame"));
    EXPECT_TRUE(driver->IsInReceiveMode());
    // The one frame has been taken, so this read meets the end of the replies, which returns 0 and
    // ends receive mode.
    EXPECT_EQ(driver->ExpertModeCAN_ReadOutputDataResponse(reply, sizeof reply, 500), 0u);
    EXPECT_TRUE(InnovateLogged("ExpertModeCAN_ReadOutputDataResponse(): done"));
    EXPECT_FALSE(driver->IsInReceiveMode());

    // A frame longer than the buffer gives nothing.
    ASSERT_TRUE(driver->ExpertModeCAN_OutputData(OBDII_ISO15765_11BIT_500, 0x7DF, 3, kMode01Pid00, 500));
    // The frame needs 14 bytes and the buffer is said to hold 10; the reader gives up on the frame
    // and does not return a part of it.
    EXPECT_EQ(driver->ExpertModeCAN_ReadOutputDataResponse(reply, 10, 500), 0u);
    // The test ends receive mode itself, so that the next request does not depend on the state the
    // refused frame left behind.
    driver->FinishReceiveMode();

    // An unexpected first byte ends the replies.
    sim.InjectFault(InnovateSimFault::kUnexpectedFirst);
    ASSERT_TRUE(driver->ExpertModeCAN_OutputData(OBDII_ISO15765_11BIT_500, 0x7DF, 3, kMode01Pid00, 500));
    EXPECT_EQ(driver->ExpertModeCAN_ReadOutputDataResponse(reply, sizeof reply, 500), 0u);
    EXPECT_TRUE(InnovateLogged("ExpertModeCAN_ReadOutputDataResponse(): unknown response"));
    EXPECT_FALSE(driver->IsInReceiveMode());

    // Silence: the read times out and receive mode stays on.
    sim.InjectFault(InnovateSimFault::kSilence);
    // The output call succeeds even though the adapter stays silent: it reports that the command
    // was sent, and missing replies are noticed only by the reader.
    ASSERT_TRUE(driver->ExpertModeCAN_OutputData(OBDII_ISO15765_11BIT_500, 0x7DF, 3, kMode01Pid00, 500));
    EXPECT_EQ(driver->ExpertModeCAN_ReadOutputDataResponse(reply, sizeof reply, 50), 0u);
    EXPECT_TRUE(InnovateLogged("ExpertModeCAN_ReadOutputDataResponse(): timeout"));
    EXPECT_TRUE(driver->IsInReceiveMode());
}

// J1850 and ISO share one reply layout, a length byte followed by the message: 09 and nine bytes
// make the 10 returned. Preparation differs, as KWP needs its fast init between setting the rate
// and sending a request.
TEST_P(InnovateDriverLinkTest, ReadsBusMessagesWithTheirLength)
{
    struct Case {
        InnovateSimBus bus;
        uint32_t mode;
        // The rate code for the adapter, chosen to fit the bus of the row.
        uint8_t rate;
        // Also inserted into the expected log texts below, so it must match the spelling in the
        // reader's name.
        const char* name;
        const char* reply;
    } const cases[] = {
        {InnovateSimBus::kJ1850Vpw, kInnovateModeExpertJ1850, 1, "J1850", "09 48 6B 10 41 00 BE 3E B8 11"},
        {InnovateSimBus::kKwp, kInnovateModeExpertIso, 2, "ISO", "09 86 F1 10 41 00 BE 3E B8 11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.ConfigureVehicle([&c](InnovateSimVehicle& v) { v = InnovateSimVehicle::Standard(c.bus); });
        ASSERT_NO_FATAL_FAILURE(StartInMode(GetParam(), c.mode));
        const bool j1850 = c.mode == kInnovateModeExpertJ1850;
        static const uint8_t kVpwRequest[] = {0x68, 0x6A, 0xF1, 0x01, 0x00};
        // In KWP the low six bits of the first byte count the data: C2 announces the two bytes 01
        // 00, and the reply's 86 announces six, 41 00 BE 3E B8 11.
        static const uint8_t kKwpRequest[] = {0xC2, 0x33, 0xF1, 0x01, 0x00};
        uint8_t reply[200];
        if (j1850) {
            ASSERT_TRUE(driver->ExpertModeJ1850_SetProtocolRate(c.rate, 500));
            // Compares the second header byte with 6B under a full mask, which the reply 48 6B 10
            // meets.
            ASSERT_TRUE(driver->ExpertModeJ1850_AddPassFilter(0, 0x6B, 0, 0, 0xFF, 0, 500));
            ASSERT_TRUE(driver->ExpertModeJ1850_OutputData(OBDII_J1850VPW, 5, kVpwRequest, 500));
        } else {
            ASSERT_TRUE(driver->ExpertModeISO_SetProtocolRate(c.rate, 500));
            ASSERT_TRUE(driver->ExpertModeISO_FastInit(500));
            // Tests just the top bit of the first byte: 86 masked with 80 gives 80, so the reply
            // passes.
            ASSERT_TRUE(driver->ExpertModeISO_AddPassFilter(0x80, 0, 0, 0x80, 0, 0, 500));
            ASSERT_TRUE(driver->ExpertModeISO_OutputData(OBDII_ISO14230_FAST_INIT, 5, kKwpRequest, 500));
        }
        // Picks the reader for the row's mode, so both buses go through the same checks.
        auto read = [&](uint32_t size) {
            return j1850 ? driver->ExpertModeJ1850_ReadOutputDataResponse(reply, size, 500)
                         : driver->ExpertModeISO_ReadOutputDataResponse(reply, size, 500);
        };
        ASSERT_EQ(read(sizeof reply), 10u);
        // The length byte loses its top bit.
        EXPECT_EQ(InnovateSimHex(std::vector<uint8_t>(reply, reply + 10)), c.reply);
        EXPECT_TRUE(InnovateLogged(std::string(": got ") + c.name + " message"));
        // The second read finds no further message, which is what ends receive mode.
        EXPECT_EQ(read(sizeof reply), 0u);
        EXPECT_TRUE(InnovateLogged(std::string("Expert") + "Mode" + c.name + "_ReadOutputDataResponse(): done"));
        EXPECT_FALSE(driver->IsInReceiveMode());
        driver.reset();
        sim.Stop();
    }
}

// The number lets a caller see whether a new packet has come since the last call. Having no packet
// is a success with number 0 and an empty array, not a failure.
TEST_P(InnovateDriverLinkTest, FetchesTheLastMtsPacketWithItsNumber)
{
    ASSERT_NO_FATAL_FAILURE(StartInMode(GetParam(), kInnovateModeExpertCan));
    // Starts at a value that is not expected, so the 0 below must have been written by the call.
    uint32_t number = 77;
    PArrayUint8 bytes;
    // No chain yet: number 0, nothing.
    ASSERT_TRUE(driver->ExpertMode_GetLastMTSDataPacket(number, bytes, 500));
    EXPECT_EQ(number, 0u);
    EXPECT_EQ(bytes.GetCount(), 0u);

    // The simulator's number rises with each packet set, so 42 calls lead to 2A although the
    // content stays the same.
    for (int i = 0; i < 0x2A; ++i)
        sim.SetMtsPacket({0xB2, 0x82, 0x43, 0x13});
    ASSERT_TRUE(driver->ExpertMode_GetLastMTSDataPacket(number, bytes, 500));
    EXPECT_EQ(number, 0x2Au);
    ASSERT_EQ(bytes.GetCount(), 4u);
    EXPECT_EQ(bytes[0], 0xB2);
    EXPECT_EQ(bytes[3], 0x13);
    EXPECT_EQ(LastCommand(), "62");

    // A packet cut short fails with a line; a missing head without.
    sim.InjectFault(InnovateSimFault::kCutReply);
    EXPECT_FALSE(driver->ExpertMode_GetLastMTSDataPacket(number, bytes, 100));
    EXPECT_TRUE(InnovateLogged("Timeout!"));
    sim.InjectFault(InnovateSimFault::kSilence);
    // The cut packet has just logged "Timeout!", and that line has to go before its absence can be
    // checked.
    InnovateLogLines().clear();
    EXPECT_FALSE(driver->ExpertMode_GetLastMTSDataPacket(number, bytes, 100));
    EXPECT_FALSE(InnovateLogged("Timeout!"));
}

// Asking for more bytes than arrive is not an error: the reader waits out its time and returns the
// count it got, so callers must compare that count with what they need.
TEST_P(InnovateDriverLinkTest, ReadBytesWithTimeoutTakesWhatCameInTime)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    uint8_t header[20];
    // Written straight to the port, so that no driver method reads the reply first. The adapter
    // answers with 15 bytes, 5 fewer than asked for below.
    ASSERT_TRUE(driver->GetDataPort()->WriteByte('S'));
    EXPECT_EQ(driver->ReadBytesWithTimeout(header, 20, 100), 15u);
    // With nothing left to read, a timeout of 0 returns 0.
    EXPECT_EQ(driver->ReadBytesWithTimeout(header, 1, 0), 0u);
}

// Runs each test of the suite once per link; GetParam gives the link, which the tests pass on to
// Start or StartInMode.
INSTANTIATE_TEST_SUITE_P(Links, InnovateDriverLinkTest, ::testing::Values(InnovateLink::kSerial, InnovateLink::kTcp),
                         InnovateLinkName);

}  // namespace
