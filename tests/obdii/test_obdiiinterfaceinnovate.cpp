// The Innovate adapter driver: finding the adapter on USB or Wi-Fi, the bus
// set-ups and the probe, the message exchange and the MTS packet, through
// the simulator behind the real USB port or on its Wi-Fi endpoint.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "innovatedrivertestkit.h"
#include "obdii/obdiicanframehelper.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiimessage.h"
#include "sim/loopbackpeer.h"
#include "sim/obdii/innovatesimusb.h"

namespace {

// The protocols the driver tried, in order, from its trace.
std::vector<std::string> TriedProtocols()
{
    std::vector<std::string> tried;
    // Each trace line ends in three dots, which the length less 3 cuts off: "Trying to connect on
    // OBDII_J1850VPW..." yields OBDII_J1850VPW. The subtraction is unsigned, so it relies on those
    // three characters being there.
    const std::string prefix = "Trying to connect on ";
    for (const std::string& line : InnovateLogLines())
        if (line.compare(0, prefix.size(), prefix) == 0)
            tried.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 3));
    return tried;
}

// The commands from the first one beginning with head on.
std::vector<std::string> From(const std::vector<std::string>& transcript, const std::string& head)
{
    auto it = std::find_if(transcript.begin(), transcript.end(),
                           [&](const std::string& c) { return c.compare(0, head.size(), head) == 0; });
    // If no command begins with head, the iterator is the end and the result is empty.
    return std::vector<std::string>(it, transcript.end());
}

// Sets the header, the data and the mixed-mode flag but no valid protocols. Tests that go through
// SendObdiiMessage add those themselves.
ObdiiMessage Request(std::vector<uint8_t> header, std::vector<uint8_t> data, bool mixed = false)
{
    ObdiiMessage message;
    message.SetHeaderBytes(static_cast<uint32_t>(header.size()), header.data());
    message.SetData(static_cast<uint32_t>(data.size()), data.data());
    message.SetMixedModeCan(mixed);
    return message;
}

TEST_P(InnovateDriverRoadTest, AllObdiiOnACanBusTriesOnlyTheTwo500kProtocols)
{
    sim.ConfigureVehicle([](InnovateSimVehicle& v) {
        v = InnovateSimVehicle::Standard(InnovateSimBus::kCan29);
        // A second ECU of the table.
        InnovateSimEcu tcm = v.ecus[0];
        // In the ID 18DAF118 the last byte is the sending ECU, 0x18, and F1 before it is the
        // tester. The ECU is a copy of the first, so it answers the same requests.
        tcm.id = 0x18DAF118;
        v.ecus.push_back(tcm);
    });
    ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_TRUE(InnovateLogged("Connected CAN!"));
    // Once the adapter has reported a CAN bus, the J1850 and K-line protocols are left out. The
    // 11-bit probe gets no answer from a 29-bit vehicle, and the second attempt connects, so no
    // further protocol is tried.
    EXPECT_EQ(TriedProtocols(), (std::vector<std::string>{"OBDII_ISO15765_11BIT_500", "OBDII_ISO15765_29BIT_500"}));
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_29BIT_500);
    EXPECT_EQ(driver->GetLastProtocol(), OBDII_ISO15765_29BIT_500);
    EXPECT_EQ(driver->GetMode(), uint32_t(kInnovateModeExpertCan));
    EXPECT_TRUE(InnovateLogged("Found CAN OBD-II ECU address: 0x10"));
    EXPECT_TRUE(InnovateLogged("Found CAN OBD-II ECU address: 0x18"));
    // Each filter pairs the ID an ECU answers from with the ID that flow control goes to, which is
    // the same with the two addresses swapped: 18DAF118 and 18DA18F1.
    EXPECT_EQ(sim.GetHandshakeFilters(), (std::vector<std::string>{"18DAF110/18DA10F1", "18DAF118/18DA18F1"}));
    // The probe's reply waits in the queue for the session.
    ObdiiMessage reply;
    // A timeout of 0 takes only what is already queued, so the reply must have been kept by the
    // probe.
    ASSERT_TRUE(driver->ReceiveObdiiMessage(reply, 0));
    EXPECT_EQ(reply.GetDataByte(0), 0x41);
    EXPECT_EQ(InnovateStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    EXPECT_TRUE(InnovateLogged("OBD-II connection opened successfully!"));
    EXPECT_EQ(InnovateUserLines()[0], "Searching for Innovate interface...");
    PString description;
    EXPECT_EQ(std::string(WideToUtf8String(driver->GetDescription(description).GetText()).GetText()),
              "OT2  (Version 0x1105)");
}

TEST_F(InnovateDriverTest, TheSearchFindsUsbFirstThenWifi)
{
    // One adapter on USB, another on Wi-Fi.
    InnovateSimulator wifi;
    ASSERT_TRUE(wifi.ServeTcp());
    // Both adapters can be reached at once: the fixture's simulator on USB and the local one on
    // its TCP port. Only the order of the search decides.
    PointRoads(wifi.GetTcpPort(), &sim);
    StartWithoutPort();
    // No vehicle is set up, so the protocol detection fails. That is enough here, because the
    // adapter found and its port are kept after such a failure.
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusProtocolDetectFailed);
    EXPECT_EQ(driver->GetDataPort()->GetPortType(), uint32_t(PDATAPORT_TYPE_INNOVATE_USB));
    EXPECT_EQ(InnovateUserLines(), (std::vector<std::string>{"Searching for Innovate interface...",
                                                             "Found OT2  interface!",
                                                             "Found Innovate interface on USB!"}));
    // The driver lets go of the USB port before the device behind it is taken away.
    driver.reset();

    // Without the USB device the Wi-Fi connect started beside it is taken.
    InnovateUserLines().clear();
    PointRoads(wifi.GetTcpPort(), nullptr);
    StartWithoutPort();
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusProtocolDetectFailed);
    EXPECT_EQ(driver->GetDataPort()->GetPortType(), uint32_t(PDATAPORT_TYPE_TCP));
    EXPECT_EQ(InnovateUserLines(),
              (std::vector<std::string>{"Searching for Innovate interface...", "Checking WiFi/WLAN...",
                                        "Found OT2  interface!", "Found Innovate interface on WiFi/WLAN!"}));
}

TEST_F(InnovateDriverTest, WithoutUsbAndARefusedWifiNothingIsFound)
{
    StartWithoutPort();
    // No USB device, and port 0, where no adapter listens.
    PointRoads(0, nullptr);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceNotFound);
    EXPECT_EQ(driver->GetDataPort(), nullptr);
    // A USB device that does not answer is dropped as well.
    sim.SetIdentity(PowerUpIdentity());
    // The device can be opened but stays silent, so a port that opens is not yet an adapter found.
    // The driver has to give it up again, as the null port below shows.
    sim.InjectFault(InnovateSimFault::kSilence, 100);
    PointRoads(0, &sim);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceNotFound);
    EXPECT_EQ(driver->GetDataPort(), nullptr);
}

TEST_P(InnovateDriverRoadTest, PinSwitchedProtocolsAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
    // A real protocol that the adapter cannot carry is reported as not supported, while the code 0
    // below, which stands for no protocol at all, is invalid.
    EXPECT_EQ(driver->OpenConnection(FORD_MSCAN), kObdiiStatusProtocolNotSupported);
    EXPECT_TRUE(InnovateLogged("Error: pin switching is not (currently) supported by Innovate interfaces."));
    EXPECT_TRUE(InnovateLogged("Error: this protocol is not (currently) supported by Innovate interfaces."));
    EXPECT_EQ(driver->OpenConnection(SUBARU_SSM), kObdiiStatusProtocolNotSupported);
    EXPECT_EQ(driver->OpenConnection(0), kObdiiStatusInvalidProtocol);
    EXPECT_TRUE(InnovateLogged("Error adding or expanding special protocol value!!! Failing..."));
}

TEST_P(InnovateDriverRoadTest, SetsUpJ1850AndIsoBuses)
{
    // Each set-up is the whole command list from the expert mode to the probe. The last five bytes
    // of the probe are the message: three header bytes for the bus, then 01 00. The header tells
    // the buses apart: 68 6A F1 for VPW and ISO 9141, 61 6A F1 for PWM, C2 33 F1 for ISO 14230.
    struct Case {
        InnovateSimBus bus;
        ObdiiProtocolCode protocol;
        std::vector<std::string> setup;  // from the expert mode on
        std::vector<uint32_t> sleeps;    // after the detection's 200
    } const cases[] = {
        {InnovateSimBus::kJ1850Vpw,
         OBDII_J1850VPW,
         {"65 02", "52 01", "4C 01", "66", "46 00 6A 00 00 FE 00", "46 00 F1 00 00 FF 00",
          "4F 96 FF 85 68 6A F1 01 00"},
         {100}},
        {InnovateSimBus::kJ1850Pwm,
         OBDII_J1850PWM,
         {"65 02", "52 02", "4C 01", "66", "46 00 6A 00 00 FE 00", "46 00 F1 00 00 FF 00",
          "4F 96 FF 85 61 6A F1 01 00"},
         {100}},
        {InnovateSimBus::kIso9141,
         OBDII_ISO9141_SLOW_INIT,
         {"65 03", "52 01", "4C 01", "35", "66", "46 00 6A 00 00 FE 00", "46 00 F1 00 00 FF 00",
          "4F 96 FF 07 06 85 68 6A F1 01 00"},
         {100, 6000}},
        {InnovateSimBus::kKwp,
         OBDII_ISO14230_FAST_INIT,
         {"65 03", "52 02", "4C 01", "71", "66", "46 80 00 00 80 00 00", "46 00 F1 00 00 FF 00",
          "4F 96 FF 07 06 85 C2 33 F1 01 00"},
         {100, 6000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ObdiiProtocolCodeToName(c.protocol));
        sim.ConfigureVehicle([&c](InnovateSimVehicle& v) { v = InnovateSimVehicle::Standard(c.bus); });
        // Builds a new driver for each case, so nothing learned about the last bus carries over.
        ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
        ASSERT_EQ(driver->OpenConnection(c.protocol), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetProtocol(), c.protocol);
        const std::vector<std::string> transcript = sim.GetTranscript();
        // Detection: setup mode, the adapter answers, its header; then it
        // answers again before the set-up.
        EXPECT_EQ(std::vector<std::string>(transcript.begin(), transcript.begin() + 4),
                  (std::vector<std::string>{"53", "6D", "53", "6D"}));
        // The comparison runs to the end of the transcript, so it also fails if any command
        // follows the probe.
        EXPECT_EQ(From(transcript, "65"), c.setup);
        // The recorded waits are compared as a full list: the detection's 200, then 100 for the
        // set-up. The two K-line buses add 6000.
        std::vector<uint32_t> sleeps = {200};
        sleeps.insert(sleeps.end(), c.sleeps.begin(), c.sleeps.end());
        EXPECT_EQ(InnovateSleeps(), sleeps);
        // The probe's reply names the ECU.
        ObdiiMessage reply;
        ASSERT_TRUE(driver->ReceiveObdiiMessage(reply, 0));
        // In these three-byte headers the third byte is the sender's address.
        EXPECT_EQ(reply.GetHeaderByte(2), 0x10);
        EXPECT_EQ(reply.GetDataByte(0), 0x41);
        driver.reset();
        // The simulator and both records are reset after the driver is gone, so that its last
        // commands cannot land in the next case's transcript.
        sim.Stop();
        sim.ClearTranscript();
        InnovateSleeps().clear();
    }
}

TEST_F(InnovateDriverTest, AnUnansweredProbeMovesOnToTheNextProtocol)
{
    // A vehicle on 250 kbit/s: the 500 kbit/s set-ups work, their probes go
    // unanswered; a bus that is not there at all fails every set-up step
    // that needs it (the K-line inits).
    sim.ConfigureVehicle([](InnovateSimVehicle& v) {
        v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11);
        // The IDs are the right ones and only the bit rate is wrong, so nothing but the missing
        // answer can reveal the mismatch.
        v.canRate = 250000;
    });
    ASSERT_NO_FATAL_FAILURE(StartSearch(InnovateRoad::kWifi));
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusProtocolDetectFailed);
    EXPECT_TRUE(InnovateLogged("TryMode01Pid00() - No response!"));
    // A failed detection leaves no protocol set, and the same driver can then be opened on another
    // one.
    EXPECT_EQ(driver->GetProtocol(), 0u);
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_250), kObdiiStatusSuccess);
    EXPECT_TRUE(InnovateLogged("Protocol rate set to 250000."));
    EXPECT_TRUE(InnovateLogged("Found valid Mode $01 Pid $00 message reply!"));
    // There is one filter for each standard 11-bit ECU. The answer ID is the request ID plus 8, so
    // the first pair is 7E8 with 7E0 and the next 7E9 with 7E1.
    EXPECT_EQ(sim.GetHandshakeFilters().size(), 8u);
    EXPECT_EQ(sim.GetHandshakeFilters()[0], "7E8/7E0");
}

TEST_F(InnovateDriverTest, TheAutoDetectWaitsTwentySecondsForTheBus)
{
    // The adapter sees the bus on its fourth look: CAN.
    sim.ConfigureVehicle([](InnovateSimVehicle& v) {
        v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11);
        // Three looks find nothing and the fourth finds the bus, which gives the three "Not
        // connected!" lines counted below.
        v.statusQueriesBeforeConnected = 3;
    });
    ASSERT_NO_FATAL_FAILURE(StartSearch(InnovateRoad::kWifi));
    // The stepping clock stands in for real time, so the wait is measured in looks and the test
    // does not last twenty seconds.
    driver->SetClock(InnovateSteppingClock);
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(TriedProtocols(), std::vector<std::string>{"OBDII_ISO15765_11BIT_500"});
    EXPECT_EQ(std::count(InnovateLogLines().begin(), InnovateLogLines().end(), "Not connected!"), 3);

    // A bus the adapter never reports: the whole list after 20 s.
    driver.reset();
    // The simulator is stopped and the log cleared, so that the first half's lines do not count in
    // the second.
    sim.Stop();
    InnovateLogLines().clear();
    sim.ConfigureVehicle([](InnovateSimVehicle& v) {
        v.bus = InnovateSimBus::kNone;
        v.statusQueriesBeforeConnected = 0;
    });
    ASSERT_NO_FATAL_FAILURE(StartSearch(InnovateRoad::kWifi));
    // The clock moves 250 ms a read, so 79 steps make 19750 ms, the last value below the limit,
    // and the 80th reaches 20000. Hence the 79 lines expected.
    driver->SetClock(InnovateSteppingClock);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusProtocolDetectFailed);
    // 20 s on a clock that moves 250 ms a look.
    EXPECT_EQ(std::count(InnovateLogLines().begin(), InnovateLogLines().end(), "Not connected!"), 79);
    // With no bus reported the driver cannot narrow the choice and tries all eleven protocols of
    // ALL_OBDII.
    EXPECT_EQ(TriedProtocols().size(), 11u);
}

TEST_P(InnovateDriverRoadTest, ExchangesCanMessagesAndJoinsMultiFrameReplies)
{
    sim.ConfigureVehicle([](InnovateSimVehicle& v) { v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11); });
    ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    sim.ClearTranscript();

    // The VIN: a first frame announcing 20 bytes and its consecutive frames,
    // the adapter keeping the flow going through its handshake filter.
    ObdiiMessageJ1979 vin;
    vin.SetService(0x09);
    vin.SetPid(0x02);
    vin.SetValidProtocols(OBDII_ISO15765_11BIT_500);
    ASSERT_TRUE(driver->SendObdiiMessage(vin, true));
    ObdiiMessage reply;
    ASSERT_TRUE(driver->ReceiveResponseMessage(vin, reply, 500));
    // 49 02 01 and the 17 characters of the VIN make 20 bytes, so index 19 is its last character.
    EXPECT_EQ(reply.GetDataLength(), 20u);
    EXPECT_EQ(reply.GetEcuAddress(), 0x7E8u);
    EXPECT_EQ(reply.GetDataByte(19), '7');
    // The CAN ID goes out low byte first, so DF 07 00 00 is 7DF. After it come the frame length
    // 08, the count 02, the data 09 02 and zeros up to eight bytes.
    EXPECT_EQ(sim.GetTranscript()[0], "4F 96 FF 00 DF 07 00 00 08 02 09 02 00 00 00 00 00");

    // The next request drains what is left of the last one first.
    ObdiiMessageJ1979 rpm;
    rpm.SetService(0x01);
    rpm.SetPid(0x0C);
    rpm.SetValidProtocols(OBDII_ISO15765_11BIT_500);
    ASSERT_TRUE(driver->SendObdiiMessage(rpm, true));
    ASSERT_TRUE(driver->ReceiveResponseMessage(rpm, reply, 500));
    // The reply begins 41 0C, so index 2 is the first value byte. Reading it here shows that
    // nothing of the VIN reply was taken for the answer.
    EXPECT_EQ(reply.GetDataByte(2), 0x1A);

    // The MTS packet between two requests.
    sim.SetMtsPacket({0x01, 0x02, 0x03});
    uint32_t number = 0;
    PArrayUint8 bytes;
    // The array starts with one byte in it. The count of 3 below shows that the call replaces the
    // contents and does not append to them.
    bytes.Add(0x77);
    EXPECT_EQ(driver->GetLastMTSDataPacket(number, bytes, 500), kObdiiStatusSuccess);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(bytes.GetCount(), 3u);
}

TEST_F(InnovateDriverTest, TheFirstFrameAnnouncesItsLengthThroughTheHelper)
{
    StartWithoutPort();
    // No connection is made: the protocol and the receive state are set by hand, and the records
    // go straight to the parser.
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    driver->SetReceiveMode(false);
    // E8 07 00 00, 8 bytes: 10 14 ... (20 bytes), then 11 02 ... (258).
    const uint8_t first20[] = {0x00, 0xE8, 0x07, 0x00, 0x00, 0x08, 0x10, 0x14, 0x49, 0x02, 0x01, 0x31, 0x47, 0x31};
    // A record is a leading 00, the ID low byte first, the frame length and the CAN data. In 10 14
    // the low digit of the first byte and the second byte give the length 0x014 = 20. Nothing is
    // handed over yet, as only six bytes are there.
    EXPECT_EQ(driver->ProcessReceivedDataBytesIso15765(first20, sizeof first20), 0u);
    EXPECT_EQ(driver->GetPendingCanFrameCount(), 1u);
    // The six bytes of the first frame and seven from each of these two make 20, so the frame
    // numbered 22 completes the message and only then is 1 returned.
    for (uint8_t seq : {0x21, 0x22}) {
        const uint8_t next[] = {0x00, 0xE8, 0x07, 0x00, 0x00, 0x08, seq, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
        EXPECT_EQ(driver->ProcessReceivedDataBytesIso15765(next, sizeof next), seq == 0x22 ? 1u : 0u);
    }
    ObdiiMessage message;
    ASSERT_TRUE(driver->ReceiveObdiiMessage(message, 0));
    EXPECT_EQ(message.GetDataLength(), 20u);
    EXPECT_EQ(message.GetEcuAddress(), 0x7E8u);

    // PCI 11 02 announces 258 bytes, which the reassembly (of messages up
    // to 255 bytes) keeps as a frame of its own.
    InnovateLogLines().clear();
    // The length is 0x102: the digit 1 from the byte 11, then 02. The ID ends in E9 and not E8, so
    // the frame cannot be taken for part of the message above.
    const uint8_t first258[] = {0x00, 0xE9, 0x07, 0x00, 0x00, 0x08, 0x11, 0x02, 0x62, 0xF1, 0x90, 0x00, 0x00, 0x00};
    EXPECT_EQ(driver->ProcessReceivedDataBytesIso15765(first258, sizeof first258), 0u);
    EXPECT_TRUE(InnovateLogged("\t\tPCI Byte: $11"));
    // The logged length is the full twelve-bit value, not the second byte alone. The header line
    // shows the ID turned round to high byte first.
    EXPECT_TRUE(InnovateLogged("\t\tLength Byte: $102"));
    EXPECT_TRUE(InnovateLogged("\t\tHeader Bytes: $00 $00 $07 $E9"));
    // A record cut before its length byte is not a frame.
    EXPECT_EQ(driver->ProcessReceivedDataBytesIso15765(first20, 5), 0u);
}

TEST_P(InnovateDriverRoadTest, MixedModeFramesArriveWholeAndFlagged)
{
    sim.ConfigureVehicle([](InnovateSimVehicle& v) {
        v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11);
        // 5E8 lies outside the standard answer IDs 7E8 to 7EF, so the frame needs the pass filter
        // added below.
        v.extraFrames.push_back({0x5E8, {0x03, 0x81, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00}});
    });
    ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    EXPECT_EQ(driver->AddMixedModePassFilter(0x5E8, 0x7FF), kObdiiStatusSuccess);
    EXPECT_EQ(sim.GetPassFilters(), std::vector<std::string>{"5E8/7FF"});
    // The same filter again is taken without traffic; another mask is not.
    sim.ClearTranscript();
    EXPECT_EQ(driver->AddMixedModePassFilter(0x5E8, 0x7FF), kObdiiStatusSuccess);
    EXPECT_EQ(driver->AddMixedModePassFilter(0x5E8, 0x7F0), kObdiiStatusInvalidMessageFilter);
    EXPECT_TRUE(sim.GetTranscript().empty());

    // A mixed-mode request goes without its PCI byte.
    ObdiiMessage request = Request({0x00, 0x00, 0x02, 0x41}, {0xAA, 0x03, 0x81}, true);
    // The ID 241 goes out as 41 02 00 00. The frame's data starts directly with AA, where a normal
    // request would have the count 03 first.
    request.SetValidProtocols(OBDII_ISO15765_11BIT_500);
    ASSERT_TRUE(driver->SendObdiiMessage(request, false));
    // The simulator takes the command in its own time, so the transcript may be read only after it
    // has counted one.
    ASSERT_TRUE(sim.WaitForCommandCount(1, 1000));
    EXPECT_EQ(sim.GetTranscript()[0], "4F 96 FF 00 41 02 00 00 08 AA 03 81 00 00 00 00 00");
    ObdiiMessage report;
    ASSERT_TRUE(driver->ReceiveObdiiMessage(report, 500));
    EXPECT_TRUE(report.IsMixedModeCan());
    EXPECT_EQ(report.GetHeaderLength(), 4u);
    EXPECT_EQ(report.GetHeaderByte(2), 0x05);
    EXPECT_EQ(report.GetHeaderByte(3), 0xE8);
    // All eight bytes are delivered, with the 03 that a normal reply would lose as its count byte
    // and with the zeros at the end.
    ASSERT_EQ(report.GetDataLength(), 8u);
    EXPECT_EQ(report.GetDataByte(0), 0x03);
    EXPECT_TRUE(InnovateLogged("Received mixed-mode CAN frame."));
}

TEST_P(InnovateDriverRoadTest, TheFiltersOfTheDiagnosticSystems)
{
    sim.ConfigureVehicle([](InnovateSimVehicle& v) { v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11); });
    ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    sim.ClearTranscript();
    // The standard pairs are in place; another pair goes to the adapter.
    EXPECT_EQ(driver->AddFlowControlFilter(0x7E9, 0x7E1), kObdiiStatusSuccess);
    // 7E9 with 7E1 is one of the eight pairs set at connection, so the driver accepts it without
    // asking the adapter.
    EXPECT_TRUE(sim.GetTranscript().empty());
    EXPECT_EQ(driver->AddFlowControlFilter(0x7E9, 0x7E0), kObdiiStatusSuccess);
    // The command 45 carries both IDs low byte first: E9 07 00 00 is 7E9 and E0 07 00 00 is 7E0.
    // The same answer ID with a different partner counts as a new filter.
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"45 E9 07 00 00 E0 07 00 00"});
    EXPECT_EQ(driver->AddPassFilter(0x7E8, 0xF1), kObdiiStatusInvalidProtocol);
    // The pair below is new, so the command is really sent, and the wrong reply must come back as
    // an invalid filter.
    sim.InjectFault(InnovateSimFault::kWrongReply);
    EXPECT_EQ(driver->AddFlowControlFilter(0x7EA, 0x7E0), kObdiiStatusInvalidMessageFilter);

    // Off CAN only the tester's address passes, and nothing is sent.
    driver->SetProtocol(OBDII_J1850VPW);
    // Changing the protocol field sends nothing itself. Clearing the transcript here means the
    // check at the end covers only the four calls below.
    sim.ClearTranscript();
    EXPECT_EQ(driver->AddPassFilter(0x10, 0xF1), kObdiiStatusSuccess);
    EXPECT_EQ(driver->AddPassFilter(0x10, 0xF0), kObdiiStatusInvalidMessageFilter);
    EXPECT_EQ(driver->AddFlowControlFilter(0x7E8, 0x7E0), kObdiiStatusInvalidProtocol);
    EXPECT_EQ(driver->AddMixedModePassFilter(0x5E8, 0x7FF), kObdiiStatusInvalidProtocol);
    EXPECT_TRUE(sim.GetTranscript().empty());
}

TEST_P(InnovateDriverRoadTest, RequestsTooLongForOneFrameAreRefused)
{
    sim.ConfigureVehicle([](InnovateSimVehicle& v) { v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11); });
    ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    sim.ClearTranscript();
    struct Case {
        size_t data;
        bool mixed;
        bool sent;
    } const cases[] = {{7, false, true}, {8, false, false}, {9, false, false}, {8, true, true}, {9, true, false}};
    // A CAN frame holds eight bytes. A normal request gives one to its count and so has room for
    // seven, while a mixed-mode request has no count and may fill all eight.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ObdiiMessage request = Request({0x00, 0x00, 0x07, 0xE0}, std::vector<uint8_t>(c.data, 0x22), c.mixed);
        request.SetValidProtocols(OBDII_ISO15765_11BIT_500);
        // The transcript grows from case to case, so each one compares with its own start: one
        // more command when sent, none when refused.
        const size_t before = sim.GetTranscript().size();
        EXPECT_EQ(driver->SendObdiiMessage(request, false), c.sent);
        if (c.sent) {
            ASSERT_TRUE(sim.WaitForCommandCount(before + 1, 1000));
        }
        EXPECT_EQ(sim.GetTranscript().size(), before + (c.sent ? 1 : 0));
    }
    // J1850 and ISO messages: 30 bytes at most.
    driver->SetProtocol(OBDII_J1850VPW);
    sim.ClearTranscript();
    // Three header bytes and 28 data bytes make 31, one over the limit.
    ObdiiMessage longMessage = Request({0x68, 0x6A, 0xF1}, std::vector<uint8_t>(28, 0x01));
    longMessage.SetValidProtocols(OBDII_J1850VPW);
    EXPECT_FALSE(driver->SendObdiiMessage(longMessage, false));
    EXPECT_TRUE(sim.GetTranscript().empty());
}

TEST_P(InnovateDriverRoadTest, TheMtsPacketNeedsAnExpertMode)
{
    ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
    // The detection fails for want of a vehicle, but it brings the adapter up, so the mode can be
    // changed by hand afterwards.
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusProtocolDetectFailed);
    // The failed probe leaves the adapter in the CAN expert mode.
    ASSERT_TRUE(driver->Innovate_EnterMode(kInnovateModeSetup, 500));
    sim.ClearTranscript();
    // A value that a refused call must leave alone; it is checked below.
    uint32_t number = 5;
    PArrayUint8 bytes;
    EXPECT_EQ(driver->GetLastMTSDataPacket(number, bytes, 500), kObdiiStatusInvalidProtocol);
    EXPECT_EQ(number, 5u);
    EXPECT_TRUE(sim.GetTranscript().empty());

    ASSERT_TRUE(driver->Innovate_EnterMode(kInnovateModeExpertJ1850, 500));
    // In an expert mode the request does go out, so silence is reported as a communication failure
    // and not as an invalid protocol.
    sim.InjectFault(InnovateSimFault::kSilence);
    EXPECT_EQ(driver->GetLastMTSDataPacket(number, bytes, 100), kObdiiStatusInterfaceCommFailure);
}

TEST_P(InnovateDriverRoadTest, PingsTheAdapterInItsMode)
{
    ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
    // The driver has a way to its adapter but has not opened it yet, so the ping is refused
    // because of the mode.
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_TRUE(InnovateLogged("IsInterfaceConnected() Not in at least setup mode!"));
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusProtocolDetectFailed);
    sim.ClearTranscript();
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);
    // A ping is the single byte FF, and it works without a connected protocol.
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"FF"});
    EXPECT_TRUE(InnovateLogged("Interface ping successful!"));

    // The adapter gone: the ping fails.
    if (GetParam() == InnovateRoad::kWifi)
        sim.Vanish();
    else
        InnovateSimUsbDriver::SetUnplugged(true);
    // The driver still believes itself in the expert mode, so this time the failure comes from the
    // missing answer and not from the mode check.
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_TRUE(InnovateLogged("Interface ping failed!"));
}

// CPU time this thread has used, in ms.
double ThreadCpuMs()
{
    // The clock counts only the calling thread's processor time. Waiting in a blocked call adds
    // next to nothing and a spinning loop adds its full length, so the two can be told apart.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

long CountLogged(const std::string& text)
{
    // Matches a part of the line, unlike the std::count calls above, which need the whole line.
    return std::count_if(InnovateLogLines().begin(), InnovateLogLines().end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A clock that moves past the probe's five seconds in two reads.
uint64_t LeapingClock()
{
    // The value survives between calls and is never reset, which does no harm as only differences
    // matter. Two reads add 5200 ms, just past 5000.
    static uint64_t now = 0;
    return now += 2600;
}

TEST_F(InnovateDriverTest, AnUnansweredProbeLeavesNoReplyToWaitFor)
{
    // The adapter neither answers the probe nor ends its reply set: the
    // driver is left without a protocol, in the expert mode.
    sim.ConfigureVehicle([](InnovateSimVehicle& v) { v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11); });
    ASSERT_NO_FATAL_FAILURE(StartInMode(InnovateLink::kSerial, kInnovateModeExpertCan));
    // With this clock the probe's time runs out after two reads, so the silence costs no real five
    // seconds.
    driver->SetClock(LeapingClock);
    sim.InjectFault(InnovateSimFault::kSilence);
    EXPECT_FALSE(driver->TryMode01Pid00(OBDII_ISO15765_11BIT_500));
    EXPECT_TRUE(InnovateLogged("TryMode01Pid00() - No response!"));
    EXPECT_EQ(driver->GetProtocol(), 0u);
    // The failed probe must also leave receive mode. Without a protocol no reply could be read to
    // end it.
    EXPECT_FALSE(driver->IsInReceiveMode());

    // Pings and a send do their own work only: no wait for replies that
    // cannot be read, which spun half a second each.
    InnovateLogLines().clear();
    // Three pings and one send follow. Half a second of spinning in each would add up to about
    // 2000 ms, far above the limit of 100.
    const double before = ThreadCpuMs();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);
    // The send has to fail, because the failed probe left no protocol to send on.
    EXPECT_FALSE(driver->RealSendObdiiMessage(Request({0x00, 0x00, 0x07, 0xDF}, {0x01, 0x00})));
    EXPECT_LT(ThreadCpuMs() - before, 100.0);
    EXPECT_EQ(CountLogged("FinishReceiveMode() Waiting for data"), 0);
    EXPECT_EQ(CountLogged("Interface ping successful!"), 3);

    // However it came about, a receive mode without a bus ends at once.
    driver->SetReceiveMode(true);
    // The call has to end the mode without waiting, since no reply can be read while no protocol
    // is set. The count of waiting lines stays at 0.
    driver->FinishReceiveMode();
    EXPECT_FALSE(driver->IsInReceiveMode());
    EXPECT_EQ(CountLogged("FinishReceiveMode() Waiting for data"), 0);
}

TEST_P(InnovateDriverRoadTest, PastThreeFailedReEstablishesThePortIsSearchedAgain)
{
    sim.ConfigureVehicle([](InnovateSimVehicle& v) { v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11); });
    ASSERT_NO_FATAL_FAILURE(StartSearch(GetParam()));
    ASSERT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    // Kept to show that closing leaves the very same port object in place.
    PDataPort* first = driver->GetDataPort();
    // Closed: the port stays, the adapter is forgotten, so re-establishing
    // it fails without a word to the adapter.
    EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
    EXPECT_TRUE(InnovateLogged("OBD-II connection closed successfully!"));
    EXPECT_EQ(driver->GetDataPort(), first);
    EXPECT_EQ(driver->GetMode(), uint32_t(kInnovateModeReset));
    sim.ClearTranscript();
    InnovateStatusEvents().clear();
    // The count goes up with each failure, and the port is dropped only when an attempt starts
    // with more than three behind it: the fourth still fails on the old port, the fifth searches.
    for (uint32_t attempt = 1; attempt <= 4; ++attempt) {
        EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceCommFailure);
        EXPECT_EQ(driver->GetReEstablishFailCount(), attempt);
    }
    EXPECT_TRUE(sim.GetTranscript().empty());
    // Each of the four failures reports the lost connection, so the events equal the attempts.
    EXPECT_EQ(InnovateStatusEvents().size(), 4u);
    EXPECT_EQ(InnovateStatusEvents()[0], std::make_pair(1, 0));

    // The fifth drops the port, searches and connects on the last protocol.
    InnovateUserLines().clear();
    // No protocol is passed in, so the driver has to remember the last one that worked even though
    // the connection was closed. Success sets the failure count back to 0.
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetReEstablishFailCount(), 0u);
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);
    EXPECT_EQ(InnovateUserLines()[0], "Searching for Innovate interface...");
    EXPECT_EQ(sim.GetTranscript()[0], "53");
}

// Runs each TEST_P of this fixture twice, once over Wi-Fi and once over USB. The TEST_F cases
// stand outside it and run once.
INSTANTIATE_TEST_SUITE_P(Roads, InnovateDriverRoadTest, ::testing::Values(InnovateRoad::kWifi, InnovateRoad::kUsb),
                         InnovateRoadName);

TEST_F(InnovateDriverTest, TheFactoryMakesTheDriverForItsName)
{
    ASSERT_TRUE(sim.ServeTcp());
    ObdiiInterface* adapter = nullptr;
    // The driver name is given in lower case here and with a capital below; both lead to the same
    // driver. This form opens the named port at once.
    ASSERT_EQ(CreateObdiiInterface(u"innovate", u"OT-2", Utf8ToWideString(sim.GetTcpName().c_str()), &instance,
                                   &adapter),
              kObdiiStatusSuccess);
    ASSERT_TRUE(adapter);
    EXPECT_EQ(adapter->GetInterfaceType(), uint32_t(kObdiiInterfaceTypeInnovate));
    PString name;
    EXPECT_EQ(std::string(WideToUtf8String(adapter->GetName(name).GetText()).GetText()), "Innovate");
    EXPECT_EQ(adapter->GetDataPort()->GetPortType(), uint32_t(PDATAPORT_TYPE_TCP));
    // The factory hands out a plain pointer, and the caller has to delete it. The same holds for
    // the search form below.
    delete adapter;
    ObdiiInterface* searching = CreateObdiiInterfaceForSearch(u"Innovate", u"OT-2", &instance);
    ASSERT_TRUE(searching);
    // The search form makes the driver without a port; it looks for one when a connection is
    // opened.
    EXPECT_EQ(searching->GetDataPort(), nullptr);
    delete searching;
}

}  // namespace
