// The goLINK driver against the goLINK simulator on a pseudo-terminal (and,
// for the frame layer, against bytes a test puts on the line itself).

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapterdrivertestkit.h"
#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "comm/platform/pserialdevice.h"
#include "obdii/obdiiinterfacegolink.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "sim/golinksimulator.h"
#include "sim/ptypair.h"
#include "sim/simportserver.h"
#include "sim/simserialfolders.h"

namespace adaptertest {
namespace {

// The using lines lift the base class's constructors and its two Real methods into public view, so
// a test can build the driver with or without a port and send or receive past the public entry
// points. SetProtocol writes the protocol field directly, which lets a frame-level test choose a
// bus without opening a connection.
class TestGolink : public ObdiiInterfaceGolink {
public:
    using ObdiiInterfaceGolink::ObdiiInterfaceGolink;
    using ObdiiInterfaceGolink::RealReceivePendingObdiiMessages;
    using ObdiiInterfaceGolink::RealSendObdiiMessage;
    void SetProtocol(ObdiiProtocolCode code) { m_ObdiiProtocol = code; }
};

// The full reply to service 09, PID 02: 49 02 01 and then 17 ASCII characters, 20 bytes in all.
// That is too much for one CAN frame, so the reply has to be put together from several.
const char kVin[] = "49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33 36 37";

class GolinkTest : public AdapterDriverTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp keeps the test body from running, so no test starts without a
        // working pseudo-terminal.
        ASSERT_TRUE(pty.IsValid());
        SetUpAdapter(pty.GetDirectory());
        // The tests check the bytes of the car's replies: its values stay.
        sim.ConfigureVehicle([](ElmSimVehicle& vehicle) { vehicle.StopRamps(); });
    }
    void TearDown() override
    {
        // The driver goes first, while the simulator and the pseudo-terminal behind its port still
        // exist. The base class is torn down last, because SetUpAdapter prepared what the driver
        // works with.
        driver.reset();
        sim.Stop();
        AdapterDriverTest::TearDown();
    }
    // The driver on the pseudo-terminal opened by name; the simulator serves
    // it unless the test plays the adapter itself.
    void Start(bool serve = true)
    {
        // Without the simulator the test reads and writes the other end of the line itself. A
        // fatal assertion in this helper only leaves the helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        if (serve) {
            ASSERT_TRUE(sim.ServePty(&pty));
        }
        // The name has to match the one the pty member was made with, and it is found because
        // SetUpAdapter was given that pseudo-terminal's directory.
        PDataPort* port = OpenDataPortByName(u"ttyGLK0", 0);
        ASSERT_NE(port, nullptr);
        // The cast is not checked at run time; it relies on a serial name yielding a serial port.
        // The line runs at 57600 baud, the same rate the driver's own search sets.
        ASSERT_TRUE(static_cast<PDataPortRs232*>(port)->SetParameters(57600, 8, 2, 0, false));
        driver.reset(new TestGolink(u"goLINK", port));
        driver->SetInstance(&instance);
    }
    void UseBus(int protocol)
    {
        sim.ConfigureVehicle([protocol](ElmSimVehicle& vehicle) { vehicle.protocol = protocol; });
    }
    // A second ECU, so that one reply can be spoiled and the other checked.
    void AddTransmission()
    {
        sim.ConfigureVehicle([](ElmSimVehicle& vehicle) {
            // The two ECUs answer PID 0x01 with different values, so a reply shows its sender by
            // its data as well as by its header: 00 07 65 00 comes from the first ECU, 00 04 00 00
            // from this one.
            ElmSimEcu transmission;
            transmission.canId = 0x7E9;
            transmission.address = 0x18;
            transmission.SetPid(0x01, {0x00, 0x04, 0x00, 0x00});
            vehicle.ecus[0].SetPid(0x01, {0x00, 0x07, 0x65, 0x00});
            vehicle.ecus.push_back(transmission);
        });
    }

    // Members are destroyed in reverse order: driver, simulator, then the pseudo-terminal. Keep
    // this order, since the later members use the earlier ones.
    PtyPair pty{"ttyGLK0"};
    GolinkSimulator sim;
    std::unique_ptr<TestGolink> driver;
};

TEST_F(GolinkTest, FramesAreEscapedAndChecksummed)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    // A frame is 7F, the payload length, the payload, a checksum and 7F. The checksum is the low
    // byte of length plus payload: 04+07+00+01+01 = 0D. Inside the frame, 7F and 7D are sent as 7D
    // and the byte XOR 20, so 7F becomes 7D 5F. The sum takes the unescaped value: 04+07+DF+01+7F
    // = 16A, which leaves 6A.
    struct Case {
        std::vector<uint8_t> payload;
        std::string wire;
    } cases[] = {
        {{0x07, 0x00, 0x01, 0x01}, "7F 04 07 00 01 01 0D 7F"},
        {{0x07, 0x00, 0x01, 0x02}, "7F 04 07 00 01 02 0E 7F"},
        {{0x07, 0xDF, 0x02, 0x01, 0x0C}, "7F 05 07 DF 02 01 0C FA 7F"},
        // 0x7F is sent escaped and summed as itself; 0x7D likewise.
        {{0x07, 0xDF, 0x01, 0x7F}, "7F 04 07 DF 01 7D 5F 6A 7F"},
        {{0x7D}, "7F 01 7D 5D 7E 7F"},
        // A checksum of 0x7F is escaped too.
        {{0x7E}, "7F 01 7E 7D 5F 7F"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(driver->WriteGolinkFrame(c.payload.data(), uint32_t(c.payload.size()), true));
        // The text has three characters a byte, less the last space, so the division gives one too
        // few: 23 characters / 3 = 7, plus 1 = 8 bytes.
        EXPECT_EQ(SimHexText(pty.Receive(c.wire.size() / 3 + 1, 1000)), c.wire);
    }

    // The functional request carries no header: the adapter addresses it.
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    ObdiiMessage rpm = J1979Request(0x01, 0x0C, OBDII_ISO15765_11BIT_500);
    // The temporary vector lives until the end of this statement, so its pointer is valid during
    // the call.
    rpm.SetHeaderBytes(4, std::vector<uint8_t>{0x00, 0x00, 0x07, 0xDF}.data());
    ASSERT_TRUE(driver->RealSendObdiiMessage(rpm));
    // Of the four header bytes only 07 DF reach the wire. The count 02 and the data 01 0C follow,
    // which makes the payload length 05.
    EXPECT_EQ(SimHexText(pty.Receive(9, 1000)), "7F 05 07 DF 02 01 0C FA 7F");

    // What the adapter cannot carry is refused before anything is written.
    ObdiiMessagePhysical physical(0x7E0);
    physical.AppendDataByte(0x01);
    ObdiiMessage tooLong = J1979Request(0x01, 0x00, OBDII_ISO15765_11BIT_500);
    // Seven bytes on top of the request's own two make nine, while a single CAN frame has room for
    // seven after its count byte.
    for (int i = 0; i < 7; ++i)
        tooLong.AppendDataByte(0x00);
    EXPECT_FALSE(driver->RealSendObdiiMessage(physical));
    EXPECT_TRUE(Logged("Unsupported message type!"));
    EXPECT_FALSE(driver->RealSendObdiiMessage(tooLong));
    EXPECT_TRUE(Logged("Message length too long!"));
    driver->SetProtocol(0x00000014);  // no OBD-II bit
    EXPECT_FALSE(driver->RealSendObdiiMessage(rpm));
    EXPECT_TRUE(Logged("Unsupported protocol!"));
    // The valid frame was read in full above, so a byte arriving here could only come from one of
    // the three refused sends.
    EXPECT_TRUE(pty.Receive(1, 50).empty());
}

TEST_F(GolinkTest, FramesThatAreNoFrameAreLoggedAndRead)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    const std::string good = SimHexText(GolinkSimulator::EncodeFrame({0x07, 0x08, 0x02, 0x01, 0x00}));
    // Each wire breaks one rule, apart from the first two, which are valid. The second holds 7F 7D
    // 01 with both special bytes escaped, and its sum 03+7F+7D+01 = 100 leaves checksum 00. Of the
    // others, 7D 00 and 7D 22 are no valid escapes, 02+01+02 is 05 and not 00, a 00 stands where
    // the end delimiter is due, a delimiter comes before the payload is complete, and the last one
    // stops after two of five bytes.
    struct Case {
        std::string wire;
        uint32_t length;  // of the payload read, 0 for none
        std::string logged;
    } cases[] = {
        {"00 12 " + good, 5, "Read 5 byte (9 bytes including delimiters)"},
        {"7F 03 7D 5F 7D 5D 01 00 7F", 3, "Read 3 byte (9 bytes including delimiters)"},
        {"7F 02 7D 00 01 00 7F", 0, "failed to get packet data byte!"},
        {"7F 7D 22 01 00 7F", 0, "failed to get packet length!"},
        {"7F 01 00 7D 7F", 0, "failed to get packet checksum!"},
        {"7F 02 01 02 00 7F", 0, "packet checksum failed!"},
        {"7F 01 01 02 00 7F", 0, "invalid ending packet delimiter!"},
        {"7F 01 7F", 0, "invalid size!"},
        {"7F 05 07 08", 0, "timeout!"},
    };
    for (const Case& c : cases) {
        // Clearing the log for each case keeps a line from an earlier case from satisfying the
        // check.
        ClearLog();
        ASSERT_TRUE(pty.Deliver(SimHexBytes(c.wire)));
        uint8_t buffer[50];
        // The 20 ms limit matters for the cut-off frame, which can end only by timeout. Every
        // failure returns 0, so the log line is what tells the failures apart.
        EXPECT_EQ(driver->ReadGolinkFrameWithTimeout(buffer, sizeof(buffer), 20), c.length) << c.wire;
        EXPECT_TRUE(Logged(c.logged)) << c.wire;
        // Each stray byte before the frame is skipped with a line.
        EXPECT_EQ(CountLogged("skipping invalid packet delimiter byte!"), c.wire[0] == '0' ? 2 : 0) << c.wire;
        if (c.length == 5) {
            EXPECT_EQ(SimHexText({buffer, buffer + 5}), "07 08 02 01 00");
        }
        // Each case leaves the next one a clean start.
        driver->CloseConnection();
        // A read that fails midway leaves bytes behind, such as 01 00 7F after the bad escape 7D
        // 00. Both directions are emptied, or the next case would begin with them.
        pty.Receive(64, 0);
        driver->GetDataPort()->Flush();
    }

    // A buffer too small for the frame.
    ASSERT_TRUE(pty.Deliver(SimHexBytes(good)));
    // The payload is exactly five bytes and five bytes of room are still refused, so a caller's
    // buffer has to be larger than the payload it expects.
    uint8_t small[5];
    EXPECT_EQ(driver->ReadGolinkFrameWithTimeout(small, sizeof(small), 20), 0u);
    EXPECT_TRUE(Logged("buffer full!"));
}

TEST_F(GolinkTest, ASpoiledFrameCostsOnlyItself)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    // A frame cut short runs into the next one's start delimiter; the two
    // frames after it come through.
    const std::vector<uint8_t> first = GolinkSimulator::EncodeFrame({0x07, 0xE8, 0x08, 0x02, 0x41, 0x00});
    // The first four bytes are 7F 06 07 E8: a frame that announces six payload bytes and delivers
    // two. The next byte on the line is the 7F that opens the following frame.
    std::vector<uint8_t> wire(first.begin(), first.begin() + 4);
    for (uint8_t payload : {0x11, 0x22}) {
        const std::vector<uint8_t> frame = GolinkSimulator::EncodeFrame({0x07, 0xE9, payload});
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(pty.Deliver(wire));
    uint8_t buffer[50];
    // This read fails on that 7F. The next read can succeed only if the delimiter is kept as the
    // start of a new frame; swallowing it would cost the 0x11 frame too.
    EXPECT_EQ(driver->ReadGolinkFrameWithTimeout(buffer, sizeof(buffer), 100), 0u);
    EXPECT_EQ(driver->ReadGolinkFrameWithTimeout(buffer, sizeof(buffer), 100), 3u);
    EXPECT_EQ(buffer[2], 0x11);
    EXPECT_EQ(driver->ReadGolinkFrameWithTimeout(buffer, sizeof(buffer), 100), 3u);
    EXPECT_EQ(buffer[2], 0x22);
}

TEST_F(GolinkTest, AdapterRequests)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    uint8_t busType = 0;
    uint16_t model = 0;
    ASSERT_TRUE(driver->RequestVehicleBusType(&busType, 500));
    EXPECT_EQ(busType, 0);
    EXPECT_TRUE(Logged("Got bus type! BusType = 0x00"));
    EXPECT_TRUE(Logged("Vehicle bus type is CAN 11-bit ID, 500 Kbaud."));
    ASSERT_TRUE(driver->RequestDeviceModelNumber(&model, 500));
    // 0x0203 is 2 * 256 + 3 = 515, the number shown in the log line and in the adapter's
    // description.
    EXPECT_EQ(model, 0x0203);
    EXPECT_TRUE(Logged("Got model number! ModelNumber = 515"));
    // Requests to the adapter itself start with 07 00, then a count of 01 and the request number:
    // 01 for the bus type, 02 for the model.
    EXPECT_EQ(sim.GetTranscript(), (std::vector<std::string>{"07 00 01 01", "07 00 01 02"}));

    // A silent adapter: the outputs keep their "not known" values.
    sim.SetSilent(true);
    // The start values differ from the 9 and 0 expected below, so the checks prove that a failed
    // request writes its output too.
    busType = 0;
    model = 7;
    EXPECT_FALSE(driver->RequestVehicleBusType(&busType, 50));
    EXPECT_FALSE(driver->RequestDeviceModelNumber(&model, 50));
    EXPECT_EQ(busType, 9);
    EXPECT_EQ(model, 0);
    EXPECT_TRUE(Logged("Failed to get bus type!"));
    EXPECT_TRUE(Logged("Failed to get model number!"));
}

TEST_F(GolinkTest, ARequestSkipsOtherFramesForItsReply)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    // The awaited reply has the form 07 08 02 01 and the bus type. This first frame does not start
    // with 07 08, the next two fail on request number and count, and only the last one fits, with
    // bus type 04.
    std::vector<uint8_t> wire = GolinkSimulator::EncodeFrame({0x01, 0x00, 0x04});
    for (const auto& payload : std::vector<std::vector<uint8_t>>{{0x07, 0x08, 0x03, 0x02, 0x00, 0x05},  // other request
                                                                 {0x07, 0x08, 0x01, 0x01, 0x04},        // count too small
                                                                 {0x07, 0x08, 0x02, 0x01, 0x04}}) {
        const auto frame = GolinkSimulator::EncodeFrame(payload);
        wire.insert(wire.end(), frame.begin(), frame.end());
    }
    // The adapter answers once the request is there (the request flushes
    // what came before it).
    SimOwedAnswer answer;
    std::thread adapter([&] {
        // Waits for the eight bytes of the bus-type request, 7F 04 07 00 01 01 0D 7F, before
        // sending anything.
        pty.Receive(8, 1000);
        pty.Send(wire);
        answer.Paid();
    });
    uint8_t busType = 0;
    // This must stay an EXPECT: a fatal assertion would return before join, and destroying a
    // thread that is still joinable ends the whole program. The join also has to come before the
    // locals the thread uses by reference go away.
    EXPECT_TRUE(driver->RequestVehicleBusType(&busType, 1000));
    adapter.join();
    EXPECT_EQ(busType, 4);
}

TEST_F(GolinkTest, TheRequestedProtocolMustMatchTheBusTheAdapterFound)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // ALL_OBDII accepts whatever bus the adapter names, while a single protocol has to agree with
    // it in ID length, rate and kind of init. A failed open leaves the protocol at 0.
    struct Case {
        int bus;
        ObdiiProtocolCode requested;
        ObdiiStatusCode status;
        ObdiiProtocolCode connected;
    } cases[] = {
        {kElmSimCan11At500, ALL_OBDII, kObdiiStatusSuccess, OBDII_ISO15765_11BIT_500},
        {kElmSimCan29At500, ALL_OBDII, kObdiiStatusSuccess, OBDII_ISO15765_29BIT_500},
        {kElmSimCan11At250, ALL_OBDII, kObdiiStatusSuccess, OBDII_ISO15765_11BIT_250},
        {kElmSimCan29At250, ALL_OBDII, kObdiiStatusSuccess, OBDII_ISO15765_29BIT_250},
        {kElmSimJ1850Vpw, ALL_OBDII, kObdiiStatusSuccess, OBDII_J1850VPW},
        {kElmSimJ1850Pwm, ALL_OBDII, kObdiiStatusSuccess, OBDII_J1850PWM},
        {kElmSimKwpFast, ALL_OBDII, kObdiiStatusSuccess, OBDII_ISO14230_FAST_INIT},
        {kElmSimKwpSlow, ALL_OBDII, kObdiiStatusSuccess, OBDII_ISO14230_SLOW_INIT},
        {kElmSimIso9141, ALL_OBDII, kObdiiStatusSuccess, OBDII_ISO9141_SLOW_INIT},
        {kElmSimCan11At250, OBDII_ISO15765_11BIT_500, kObdiiStatusProtocolDetectFailed, 0},
        {kElmSimCan11At250, OBDII_ISO15765_11BIT_250, kObdiiStatusSuccess, OBDII_ISO15765_11BIT_250},
        // A non-OBD code on the found bus needs no probe.
        {kElmSimCan11At500, 0x41000014, kObdiiStatusSuccess, 0x41000014},
        {kElmSimKwpFast, OBDII_ISO14230_SLOW_INIT, kObdiiStatusProtocolDetectFailed, 0},
        {kElmSimAuto, ALL_OBDII, kObdiiStatusProtocolDetectFailed, 0},  // no bus found
        {kElmSimCan11At500, FORD_MSCAN, kObdiiStatusProtocolNotSupported, 0},
        {kElmSimCan11At500, 0, kObdiiStatusInvalidProtocol, 0},
    };
    // One driver serves all cases, so each connection is closed again before the simulated bus
    // changes.
    for (const Case& c : cases) {
        UseBus(c.bus);
        sim.ClearTranscript();
        EXPECT_EQ(driver->OpenConnection(c.requested), c.status) << c.bus << " " << c.requested;
        EXPECT_EQ(driver->GetProtocol(), c.connected) << c.bus << " " << c.requested;
        driver->CloseConnection();
    }
    // The log is not cleared inside the loop, so these lines are left there by the refused cases
    // of the table.
    EXPECT_TRUE(Logged("Error: pin switching is not (currently) supported by goLINK interfaces."));
    EXPECT_TRUE(Logged("Error: this protocol is not (currently) supported by goLINK interfaces."));
    EXPECT_TRUE(Logged("Error adding or expanding special protocol value!!! Failing..."));

    // A mismatch fails without vehicle traffic: the 11-bit 500 kbit/s
    // request on a 250 kbit/s bus asked only for the bus type.
    UseBus(kElmSimCan11At250);
    sim.ClearTranscript();
    EXPECT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusProtocolDetectFailed);
    // The bus type is asked three times before the driver gives up, and no 07 DF request to the
    // vehicle follows.
    EXPECT_EQ(sim.GetTranscript(), (std::vector<std::string>{"07 00 01 01", "07 00 01 01", "07 00 01 01"}));
}

TEST_F(GolinkTest, ConnectionReadsTheModelAndReportsTheAdapter)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    PString text;
    EXPECT_EQ(WideToUtf8String(driver->GetDescription(text).GetText()).GetText(), std::string("GoPoint 515"));
    EXPECT_EQ(WideToUtf8String(driver->GetName(text).GetText()).GetText(), std::string("GoPoint"));
    EXPECT_EQ(driver->GetInterfaceType(), 8u);
    EXPECT_EQ(driver->GetConnectedProtocol(), OBDII_ISO15765_11BIT_500);
    // The pair 1, 1 reports the connection made; a lost one shows as 1, 0.
    EXPECT_EQ(StatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    // The probe, then the model.
    const auto transcript = sim.GetTranscript();
    // The check guards the index size() - 2 below. The bus-type request comes before the probe and
    // the model, which makes at least three commands.
    ASSERT_GE(transcript.size(), 3u);
    EXPECT_EQ(transcript[transcript.size() - 2], "07 DF 02 01 00");
    EXPECT_EQ(transcript.back(), "07 00 01 02");
    EXPECT_TRUE(Logged("Trying to connect on OBDII_ISO15765_11BIT_500..."));

    driver->CloseConnection();
    // Closing forgets the protocol and the model number but keeps the port, so the same driver can
    // open again without a search.
    EXPECT_EQ(driver->GetProtocol(), 0u);
    EXPECT_EQ(WideToUtf8String(driver->GetDescription(text).GetText()).GetText(), std::string("GoPoint"));
    EXPECT_NE(driver->GetDataPort(), nullptr);

    // A model number of 0 is shown as the name alone.
    sim.SetModelNumber(0);
    // The description changes from GoPoint 515 to the bare name, so the model is read anew at each
    // open.
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(WideToUtf8String(driver->GetDescription(text).GetText()).GetText(), std::string("GoPoint"));
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);

    // A vehicle that does not answer the probe.
    driver->CloseConnection();
    // With no ECU left the adapter still names its bus, so the open gets past the protocol match
    // and fails only at the probe.
    sim.ConfigureVehicle([](ElmSimVehicle& vehicle) { vehicle.ecus.clear(); });
    EXPECT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusProtocolDetectFailed);
    EXPECT_TRUE(Logged("TryMode01Pid00() - No response!"));
}

TEST_F(GolinkTest, AVanishedAdapterFailsAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    sim.Vanish();
    // Drops the event of the successful open, so that only what follows the loss is compared.
    StatusEvents().clear();
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceCommFailure);
    // Two calls fail but a single event is reported: the loss is announced once, not for each
    // failed call.
    EXPECT_EQ(StatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
    // (The probe's reply is still queued.)
    driver->ClearReceiveQueue();
    ObdiiMessage reply;
    EXPECT_FALSE(driver->ReceiveObdiiMessage(reply, 2000));
}

TEST_F(GolinkTest, RepliesOnEachBus)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The two flags vary what the adapter sends around the same reply: whether a CAN frame carries
    // a length byte, and whether messages of the adapter's own come in between. Neither may show
    // in the result. The data 41 0C 1A F8 is an engine speed: 0x1AF8 = 6904 quarter turns, or 1726
    // rpm.
    struct Case {
        int bus;
        bool lengthByte;
        bool adapterMessages;
        std::string reply;
    } cases[] = {
        {kElmSimCan11At500, true, false, "00 00 07 E8 : 41 0C 1A F8"},
        {kElmSimCan11At500, false, true, "00 00 07 E8 : 41 0C 1A F8"},
        {kElmSimCan29At250, true, true, "18 DA F1 10 : 41 0C 1A F8"},
        {kElmSimJ1850Vpw, true, true, "48 6B 10 : 41 0C 1A F8"},
        {kElmSimJ1850Pwm, true, false, "41 6B 10 : 41 0C 1A F8"},
        {kElmSimIso9141, true, false, "48 6B 10 : 41 0C 1A F8"},
        {kElmSimKwpSlow, true, true, "C4 F1 10 : 41 0C 1A F8"},
    };
    for (const Case& c : cases) {
        UseBus(c.bus);
        sim.SetCanLengthByte(c.lengthByte);
        sim.SetAdapterMessages(c.adapterMessages);
        ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess) << c.bus;
        // The request is built for the protocol just found, so it fits the bus of the case.
        // Comparing the whole list also rules out extra messages.
        EXPECT_EQ(ExchangeMessages(*driver, J1979Request(0x01, 0x0C, driver->GetProtocol())), std::vector<std::string>{c.reply}) << c.bus;
        driver->CloseConnection();
    }
}

TEST_F(GolinkTest, AVinOverCanIsReassembled)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    sim.SetAdapterMessages(true);
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(ExchangeMessages(*driver, J1979Request(0x09, 0x02, OBDII_ISO15765_11BIT_500)),
              std::vector<std::string>{std::string("00 00 07 E8 : ") + kVin});
    // A completed message must leave no frames waiting, or they could mix with a later reply from
    // the same ECU.
    EXPECT_EQ(driver->GetPendingCanFrameCount(), 0u);

    // A first frame of 0x11 0x00 announces 256 bytes: its frame waits for
    // the consecutive frames that never come.
    const uint8_t first[] = {0x07, 0xE8, 0x08, 0x11, 0x00, 0x49, 0x02, 0x01, 0x31, 0x47, 0x31};
    // Called with the bare payload, without delimiters or checksum: 07 E8, the length byte 08,
    // then the CAN data. The length is the low digit of 11 followed by 00, which gives 0x100.
    EXPECT_EQ(driver->ProcessReceivedDataBytesIso15765(first, sizeof(first)), 0u);
    EXPECT_EQ(driver->GetPendingCanFrameCount(), 1u);
    driver->CloseConnection();
    EXPECT_EQ(driver->GetPendingCanFrameCount(), 0u);
}

TEST_F(GolinkTest, ASpoiledReplyCostsOnlyItself)
{
    // The second ECU is added before the simulator starts, so it is there from the first probe on.
    AddTransmission();
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    for (GolinkSimFault fault : {GolinkSimFault::kBadEscape, GolinkSimFault::kBadChecksum, GolinkSimFault::kCutFrame,
                                 GolinkSimFault::kBadEndDelimiter, GolinkSimFault::kNoise}) {
        sim.InjectFault(fault);
        const auto replies = ExchangeMessages(*driver, J1979Request(0x01, 0x01, OBDII_ISO15765_11BIT_500));
        // The fault strikes the first reply, from 7E8, and the one from 7E9 must come through
        // untouched. Noise damages no frame, so both replies are expected there.
        const std::vector<std::string> expected =
            fault == GolinkSimFault::kNoise
                ? std::vector<std::string>{"00 00 07 E8 : 41 01 00 07 65 00", "00 00 07 E9 : 41 01 00 04 00 00"}
                : std::vector<std::string>{"00 00 07 E9 : 41 01 00 04 00 00"};
        EXPECT_EQ(replies, expected) << int(fault);
    }
}

TEST_F(GolinkTest, PayloadsAsMessages)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    // The adapter puts the ECU's address before the target, and the driver swaps them: 48 10 6B
    // becomes 48 6B 10. For ISO 14230 the first byte also gains bit 0x40, so 83 becomes C3. The
    // 29-bit payload brings only DA 10, to which the driver adds 18 and F1. Payloads starting 01
    // 00 or 07 08 are not vehicle messages and hand over nothing, nor does one too short to hold
    // data.
    struct Case {
        ObdiiProtocolCode protocol;
        std::vector<uint8_t> payload;
        uint32_t handed;
        std::string message;
    } cases[] = {
        {OBDII_J1850VPW, {0x48, 0x10, 0x6B, 0x41, 0x0D, 0x3C}, 1, "48 6B 10 : 41 0D 3C"},
        {OBDII_ISO14230_FAST_INIT, {0x83, 0x10, 0xF1, 0x41, 0x0D, 0x3C}, 1, "C3 F1 10 : 41 0D 3C"},
        {0x00000020, {0x83, 0x10, 0xF1, 0x41}, 1, " : 41"},  // no header for other buses
        {OBDII_J1850VPW, {0x01, 0x00, 0x04, 0x05}, 0, ""},
        {OBDII_J1850VPW, {0x07, 0x08, 0x02, 0x01, 0x00}, 0, ""},
        {OBDII_J1850VPW, {0x48, 0x10}, 0, ""},
        {OBDII_ISO15765_11BIT_500, {0x07, 0xE8, 0x03, 0x41, 0x0D, 0x3C}, 1, "00 00 07 E8 : 41 0D 3C"},
        {OBDII_ISO15765_29BIT_500, {0xDA, 0x10, 0x08, 0x03, 0x41, 0x0D, 0x3C, 0, 0, 0, 0}, 1, "18 DA F1 10 : 41 0D 3C"},
        {OBDII_ISO15765_11BIT_500, {0x01, 0x00, 0x03, 0x41, 0x0D, 0x3C}, 0, ""},
    };
    for (const Case& c : cases) {
        driver->SetProtocol(c.protocol);
        // Empties the queue, so that the message read below can only come from this case's
        // payload.
        driver->ClearReceiveQueue();
        // CAN payloads carry count bytes and may need reassembly, so they go through a separate
        // method.
        const bool can = ObdiiIsIso15765Family(ObdiiProtocolFamilyOf(c.protocol));
        const uint32_t handed = can ? driver->ProcessReceivedDataBytesIso15765(c.payload.data(), c.payload.size())
                                    : driver->ProcessReceivedDataBytes(c.payload.data(), c.payload.size());
        EXPECT_EQ(handed, c.handed) << SimHexText(c.payload);
        ObdiiMessage message;
        if (c.handed && driver->ReceiveObdiiMessage(message, 0)) {
            EXPECT_EQ(MessageHex(message), c.message) << SimHexText(c.payload);
        }
    }
}

TEST_F(GolinkTest, Filters)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    // The protocol is set directly, without a connection. The pass filter is the only call whose
    // answer depends on the bus here: J1850 returns 0 for the address 0xF1, and CAN refuses both
    // addresses alike.
    struct Case {
        ObdiiProtocolCode protocol;
        ObdiiStatusCode pass, passF1, flow, mixed, extended;
    } cases[] = {
        {OBDII_ISO15765_11BIT_500, 110, 110, 13, 13, 111},
        {OBDII_J1850VPW, 111, 0, 13, 13, 111},
    };
    for (const Case& c : cases) {
        driver->SetProtocol(c.protocol);
        EXPECT_EQ(driver->AddPassFilter(0x10, 0x6B), c.pass);
        EXPECT_EQ(driver->AddPassFilter(0x10, 0xF1), c.passF1);
        EXPECT_EQ(driver->AddFlowControlFilter(0x7E8, 0x7E0), c.flow);
        EXPECT_EQ(driver->AddMixedModePassFilter(0x7E8, 0x7FF), c.mixed);
        EXPECT_EQ(driver->AddFlowControlExtendedAddressFilter(0x612F1, 0x6F112), c.extended);
    }
}

// Port searches meet the pseudo-terminals and list entries a test puts in
// private serial folders.
class GolinkSearchTest : public GolinkTest {
protected:
    // Replaces the parent's SetUp without calling it, so the vehicle's changing values are not
    // stopped here. The parent's TearDown still applies.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpSearch()); }
    void NewDriverWithoutPort()
    {
        driver.reset(new TestGolink(u"goLINK"));
        driver->SetInstance(&instance);
    }
};

TEST_F(GolinkSearchTest, TheSearchFindsTheAdapterAmongDeadPorts)
{
    // An entry with nothing behind it: opening it must fail without ending the search.
    folders->AddDanglingPort("ttyGLK0");
    AddSerialPort("ttyGLK1");  // nobody answers there
    // The simulator is given the address of a pseudo-terminal kept in the fixture's list, so it
    // has to be stopped before that list is cleared.
    ASSERT_TRUE(sim.ServePty(&AddSerialPort("ttyGLK2")));
    NewDriverWithoutPort();
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(UserLines(), (std::vector<std::string>{
                               "Searching for goLINK interface...",
                               "Checking ttyGLK0...",
                               "goLINK interface not found on ttyGLK0!",
                               "Checking ttyGLK1...",
                               "goLINK interface not found on ttyGLK1!",
                               "Checking ttyGLK2...",
                               "Found goLINK interface on ttyGLK2!",
                           }));
    EXPECT_EQ(sim.GetHostRate(), 57600u);
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);

    // Nothing anywhere.
    sim.Stop();
    // Replacing the driver also lets go of the old one and its port before the pseudo-terminals
    // are removed.
    NewDriverWithoutPort();
    ClearLog();
    folders->AddDanglingPort("ttyGLK3");
    ports.clear();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceNotFound);
    // Wi-Fi is the last place looked at, after the serial ports.
    EXPECT_EQ(UserLines().back(), "Checking WiFi/WLAN...");
}

TEST_F(GolinkSearchTest, ReEstablishingLetsGoOfThePortAfterFourFailures)
{
    ASSERT_TRUE(sim.ServePty(&AddSerialPort("ttyGLK0")));
    NewDriverWithoutPort();
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    sim.Vanish();
    // The count goes up by one each time and the port is kept, so an adapter that returns on the
    // same port could still be reached.
    for (uint32_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceCommFailure);
        EXPECT_EQ(driver->GetReEstablishFailures(), i);
        EXPECT_NE(driver->GetDataPort(), nullptr);
    }
    // The adapter comes back on another port: the fifth attempt searches.
    sim.Stop();
    GolinkSimulator again;
    // The number differs from the default 0x0203, so the last model check proves that this adapter
    // was read.
    again.SetModelNumber(0x0101);
    ASSERT_TRUE(again.ServePty(&AddSerialPort("ttyGLK1")));
    ClearLog();
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetReEstablishFailures(), 0u);
    EXPECT_TRUE(Logged("Found goLINK interface on ttyGLK1!"));
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);
    EXPECT_EQ(driver->GetModelNumber(), 0x0101);
    // The second simulator is a local and would be gone before TearDown runs, so the driver is
    // released here while its adapter still exists.
    driver.reset();
}

}  // namespace
}  // namespace adaptertest
