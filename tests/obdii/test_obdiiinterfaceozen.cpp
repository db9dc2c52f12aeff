// The Ozen driver against the Ozen simulator on a pseudo-terminal: the
// commands and their acceptance rule, the generic request with its
// acknowledgement, the records of the vehicle's responses, the connection
// and the port search.

#include "obdii/obdiiinterfaceozen.h"
#include "sim/ozensimulator.h"

#include <memory>

#include "comm/pdataport.h"
#include "obdii/obdiienvironment.h"
#include "serialdrivertestkit.h"
#include "sim/loopbackpeer.h"

namespace {

class OzenTestDriver : public ObdiiInterfaceOzen {
public:
    using ObdiiInterfaceOzen::InitializeInterface;
    using ObdiiInterfaceOzen::ObdiiInterfaceOzen;
    using ObdiiInterfaceOzen::OzenConnectToEcu;
    using ObdiiInterfaceOzen::OzenDetectBaudRate;
    using ObdiiInterfaceOzen::OzenDisconnect;
    using ObdiiInterfaceOzen::OzenReadChipIdent;
    using ObdiiInterfaceOzen::OzenReadFoundProtocol;
    using ObdiiInterfaceOzen::OzenReadSerialNumber;
    using ObdiiInterfaceOzen::OzenReadVersionNumber;
    using ObdiiInterfaceOzen::OzenSendObdiiEobdGenericCommand;
    using ObdiiInterfaceOzen::RealReceivePendingObdiiMessages;
    using ObdiiInterfaceOzen::RealSendObdiiMessage;
    using ObdiiInterfaceOzen::TryMode01Pid00;
    void SetProtocol(ObdiiProtocolCode protocol) { m_CurrentProtocol = protocol; }
    ObdiiMessageList& Queue() { return GetReceiveQueue(); }
    uint32_t PendingFrames() const { return m_CanFrameHelper.GetPendingFrameCount(); }
};

typedef std::vector<uint8_t> Bytes;

// A CAN response the device relays that answers another request (01 0D):
// no acknowledgement byte in it, and never 41 00 where the probe looks.
const Bytes kOtherTraffic = {0x02, 0x0A, 0x07, 0xE8, 0x03, 0x41, 0x0D, 0x32, 0x00, 0x00, 0x00, 0x00};

// The fixture's clock moved on by the longest a later response of the
// probe may take to begin each time it is read: every response counts as
// that late.
uint64_t HalfSecondALookClock()
{
    SerialAdvanceTestClock(500);
    return SerialTestClock();
}

Bytes HeaderOf(const ObdiiMessage& m) { return Bytes(m.GetHeaderBytes(), m.GetHeaderBytes() + m.GetHeaderLength()); }
Bytes DataOf(const ObdiiMessage& m) { return Bytes(m.GetData(), m.GetData() + m.GetDataLength()); }

class OzenDriverTest : public SerialDriverTest {
protected:
    void TearDown() override
    {
        driver.reset();
        sim.reset();
        SerialDriverTest::TearDown();
    }

    // The simulator on ttyOZEN0 (on the bus given) and a driver on the port
    // at 9600 baud.
    void Start(int bus = kElmSimCan11At500)
    {
        PtyPair& pty = AddPort("ttyOZEN0");
        sim.reset(new OzenSimulator());
        // The tests check the bytes of the car's replies: its values stay.
        sim->ConfigureVehicle([bus](ElmSimVehicle& v) {
            v.protocol = bus;
            v.StopRamps();
        });
        ASSERT_TRUE(sim->ServePty(&pty));
        PDataPort* port = OpenPort("ttyOZEN0", 9600);
        ASSERT_TRUE(port);
        driver.reset(new OzenTestDriver(u"Ozen", port));
        Adopt(*driver);
    }

    // The device sends the response; the receive delivers these messages
    // (header, data), stamped with the current protocol.
    void ExpectMessages(const Bytes& response, const std::vector<std::pair<Bytes, Bytes>>& messages)
    {
        driver->Queue().Clear();
        sim->SendUnsolicited(response);
        EXPECT_EQ(driver->RealReceivePendingObdiiMessages(250), !messages.empty());
        ASSERT_EQ(driver->Queue().GetCount(), messages.size());
        for (uint32_t i = 0; i < messages.size(); ++i) {
            ObdiiMessage m = driver->Queue().GetAt(i);
            EXPECT_EQ(HeaderOf(m), messages[i].first);
            EXPECT_EQ(DataOf(m), messages[i].second);
            EXPECT_TRUE(ObdiiProtocolSameFamily(m.GetProtocol(), driver->GetProtocol()));
        }
    }

    std::unique_ptr<OzenSimulator> sim;
    std::unique_ptr<OzenTestDriver> driver;
};

TEST_F(OzenDriverTest, CommandRepliesAreTakenByTheirLengthOrTheirEcho)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        const char* name;
        Bytes reply;  // empty: no reply
        bool accepted;
        uint16_t value;
    };
    const Case cases[] = {
        {"the reply", {0x03, 0x12, 0x34}, true, 0x1234},
        {"four bytes, the command first", {0x03, 0x00, 0x07, 0x55}, true, 0x0007},
        {"three bytes of another first byte", {0x13, 0x00, 0x09}, true, 0x0009},
        {"neither", {0x13, 0x00, 0x09, 0x00}, false, 0},
        {"nothing", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextReply(*sim, c.reply);
        EXPECT_EQ(driver->OzenReadSerialNumber(), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(driver->GetSerialNumber(), c.value);
        }
    }
    // Noise before the reply makes it neither.
    sim->InjectFault(SerialSimFault::kGarbage);
    EXPECT_FALSE(driver->OzenReadChipIdent());
    EXPECT_TRUE(driver->OzenReadChipIdent());
    EXPECT_EQ(driver->GetChipIdent(), 790);
    EXPECT_TRUE(SerialLogged("Ozen chip ident: 790"));
    PString description;
    EXPECT_EQ(WideToUtf8String(driver->GetDescription(description).GetText()), "790");
}

TEST_F(OzenDriverTest, TheProtocolWordSetsTheProtocolWhenTheTableKnowsIt)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        Bytes reply;
        ObdiiProtocolCode expected;
    };
    const Case cases[] = {
        {{0x05, 0x00, 0x80}, OBDII_ISO15765_11BIT_500},
        {{0x05, 0x00, 0x03}, OBDII_ISO15765_11BIT_500},  // not listed: unchanged
        {{0x05, 0x00, 0x20}, OBDII_J1850VPW},
        {{0x05, 0x02, 0x00}, OBDII_ISO15765_29BIT_500},
        {{0x05, 0x00, 0x02}, OBDII_ISO9141_SLOW_INIT},
        {{0x05, 0x04, 0x00}, 0},  // listed as no protocol
        {{0x05, 0x00, 0x08}, OBDII_ISO14230_FAST_INIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SimHexText(c.reply));
        sim->OverrideNextReply(c.reply);
        ASSERT_TRUE(driver->OzenReadFoundProtocol());
        EXPECT_EQ(driver->GetProtocol(), c.expected);
        EXPECT_EQ(driver->GetProtocolBits(), uint16_t(c.reply[1] << 8 | c.reply[2]));
    }
}

TEST_F(OzenDriverTest, DisconnectForgetsTheProtocolAnswerOrNot)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    sim->SetConnectedBits(0x0080);
    EXPECT_TRUE(driver->OzenDisconnect());
    EXPECT_EQ(driver->GetProtocol(), 0u);
    EXPECT_TRUE(SerialLogged("Disconnected from ECU using protocol: 0x0080"));
    EXPECT_EQ(sim->GetConnectedBits(), 0);

    // On a K-line bus the device gets 6 s to let the bus go.
    driver->SetProtocol(OBDII_ISO14230_FAST_INIT);
    SerialLogLines().clear();
    EXPECT_TRUE(driver->OzenDisconnect());
    EXPECT_TRUE(SerialLogged("Timeout1 = 6000"));

    // A silent device: the protocol is forgotten all the same.
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    sim->InjectFault(SerialSimFault::kSilence);
    SerialLogLines().clear();
    EXPECT_FALSE(driver->OzenDisconnect());
    EXPECT_EQ(driver->GetProtocol(), 0u);
    EXPECT_TRUE(SerialLogged("Timeout1 = 500"));
}

TEST_F(OzenDriverTest, AGenericRequestWaitsForTheAcknowledgement)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const Bytes request = {0x01, 0x0C};
    EXPECT_TRUE(driver->OzenSendObdiiEobdGenericCommand(request.data(), 2));
    ASSERT_TRUE(sim->WaitForTranscript(1, 1000));
    EXPECT_EQ(sim->GetTranscript(), std::vector<std::string>{"02 01 0C"});
    EXPECT_TRUE(SerialLogged("Found ACK!"));

    sim->InjectOzenFault(OzenSimFault::kNoAck);
    EXPECT_FALSE(driver->OzenSendObdiiEobdGenericCommand(request.data(), 2));
    EXPECT_TRUE(SerialLogged("Timeout while waiting for ACK!"));
    EXPECT_TRUE(SerialLogged("OzenSendObdiiEobdGenericCommand() Failed to send request!"));

    // Other bytes that keep coming do not stretch the wait: it ends while
    // the line still sends (for ten seconds).
    SerialLogLines().clear();
    sim->InjectOzenFault(OzenSimFault::kNoAck);
    sim->KeepSending(kOtherTraffic, 10, 1000);
    EXPECT_FALSE(driver->OzenSendObdiiEobdGenericCommand(request.data(), 2));
    EXPECT_TRUE(SerialLogged("Timeout while waiting for ACK!"));
    EXPECT_GT(sim->GetKeepSendingLeft(), 0);
    sim->KeepSending({}, 0, 0);

    // Only functional requests go out: the device addresses them itself.
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    ObdiiMessagePhysical physical(0x7E0);
    physical.SetData(2, request.data());
    EXPECT_FALSE(driver->RealSendObdiiMessage(physical));
    EXPECT_TRUE(SerialLogged("Failed to send non-functional message!"));
}

// The session may run a service between a scan's request and its reply:
// the next request waits until the device has seen the first one end, and
// the first one's late answer does not pass for the second's.
TEST_F(OzenDriverTest, ARequestWhoseAnswerWasNotReadEndsBeforeTheNext)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The pause is the device's to hear: real time.
    driver->SetSleepFunction(nullptr);
    driver->SetClock(nullptr);
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    sim->SetConnectedBits(OzenSimulator::BitsOfBus(kElmSimCan11At500));
    const Bytes scan = {0x01, 0x0C}, clear = {0x04};
    sim->ConfigureVehicle([](ElmSimVehicle& v) { v.ecus.at(0).SetAnswer({0x04}, {{0x44}}); });
    ASSERT_TRUE(driver->OzenSendObdiiEobdGenericCommand(scan.data(), 2));
    ASSERT_TRUE(driver->OzenSendObdiiEobdGenericCommand(clear.data(), 1));
    ASSERT_TRUE(sim->WaitForTranscript(2, 1000));
    EXPECT_EQ(sim->GetTranscript(), (std::vector<std::string>{"02 01 0C", "02 04"}));
    EXPECT_TRUE(SerialLogged("The previous request's answer was not read; it is dropped."));
    // The second request's answer comes (on a busy machine the first one's
    // may still come late beside it; the session's matching tells them
    // apart).
    driver->Queue().Clear();
    EXPECT_TRUE(driver->RealReceivePendingObdiiMessages(300));
    bool cleared = false;
    for (uint32_t i = 0; i < driver->Queue().GetCount(); ++i)
        cleared = cleared || DataOf(driver->Queue().GetAt(i)) == Bytes{0x44};
    EXPECT_TRUE(cleared);

    // Read in time, a request's answer lets the next one go at once.
    SerialLogLines().clear();
    ASSERT_TRUE(driver->OzenSendObdiiEobdGenericCommand(scan.data(), 2));
    EXPECT_TRUE(driver->RealReceivePendingObdiiMessages(300));
    ASSERT_TRUE(driver->OzenSendObdiiEobdGenericCommand(scan.data(), 2));
    EXPECT_FALSE(SerialLogged("The previous request's answer was not read; it is dropped."));
}

TEST_F(OzenDriverTest, BusRecordsBecomeMessagesOfSixDataBytes)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    driver->SetProtocol(OBDII_J1850VPW);
    struct Case {
        const char* name;
        Bytes response;
        std::vector<std::pair<Bytes, Bytes>> messages;  // header, data
    };
    Bytes two = {0x02, 0x14};
    for (uint8_t i = 0; i < 20; ++i)
        two.push_back(static_cast<uint8_t>(0x30 + i));
    const Case cases[] = {
        {"two records",
         two,
         {{{0x30, 0x31, 0x32}, {0x33, 0x34, 0x35, 0x36, 0x37, 0x38}},
          {{0x3A, 0x3B, 0x3C}, {0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42}}}},
        {"a count below one record",
         {0x02, 0x05, 0x48, 0x6B, 0x10, 0x41, 0x0D},
         {{{0x48, 0x6B, 0x10}, {0x41, 0x0D, 0x00, 0x00, 0x00, 0x00}}}},
        {"no vehicle answer", {0x02, 0x00}, {}},
        {"another command", {0x03, 0x0A, 0x48, 0x6B, 0x10, 0x41, 0x0D, 0x32, 0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ExpectMessages(c.response, c.messages));
    }
    EXPECT_TRUE(SerialLogged("Ozen device says there was no response from the vehicle."));
    EXPECT_TRUE(SerialLogged("Ozen device gave the wrong response command."));

    // Outside the device's nine protocols nothing is read.
    driver->SetProtocol(OBDII_ISO15765_11BIT_125);
    EXPECT_FALSE(driver->RealReceivePendingObdiiMessages(50));
    EXPECT_TRUE(SerialLogged("Unknown protocol type."));
}

TEST_F(OzenDriverTest, CanRecordsAreFramesForTheReassembly)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        ObdiiProtocolCode protocol;
        Bytes response;
        std::vector<std::pair<Bytes, Bytes>> messages;
    };
    const Case cases[] = {
        {OBDII_ISO15765_11BIT_500,
         {0x02, 0x14, 0x07, 0xE8, 0x06, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13,
          0x00, 0x07, 0xE9, 0x06, 0x41, 0x00, 0x80, 0x00, 0x00, 0x01, 0x00},
         {{{0x00, 0x00, 0x07, 0xE8}, {0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}},
          {{0x00, 0x00, 0x07, 0xE9}, {0x41, 0x00, 0x80, 0x00, 0x00, 0x01}}}},
        {OBDII_ISO15765_29BIT_500,
         {0x02, 0x0C, 0x18, 0xDA, 0xF1, 0x10, 0x03, 0x41, 0x0D, 0x32, 0x00, 0x00, 0x00, 0x00},
         {{{0x18, 0xDA, 0xF1, 0x10}, {0x41, 0x0D, 0x32}}}},
        // A first frame waits for its consecutive frames.
        {OBDII_ISO15765_11BIT_250, {0x02, 0x0A, 0x07, 0xE8, 0x10, 0x14, 0x49, 0x02, 0x01, 0x31, 0x47, 0x31}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        driver->SetProtocol(c.protocol);
        ASSERT_NO_FATAL_FAILURE(ExpectMessages(c.response, c.messages));
    }
    EXPECT_EQ(driver->PendingFrames(), 1u);
    EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
    EXPECT_EQ(driver->PendingFrames(), 0u);
}

TEST_F(OzenDriverTest, TheDeviceFindsTheBusAndTheProbeConfirmsIt)
{
    struct Case {
        int bus;
        ObdiiProtocolCode protocol;
    };
    const Case cases[] = {{kElmSimCan11At500, OBDII_ISO15765_11BIT_500},
                          {kElmSimCan29At250, OBDII_ISO15765_29BIT_250},
                          {kElmSimKwpFast, OBDII_ISO14230_FAST_INIT},
                          {kElmSimIso9141, OBDII_ISO9141_SLOW_INIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        ASSERT_NO_FATAL_FAILURE(Start(c.bus));
        // The connect takes its time: the read waits until the device answers.
        sim->SetConnectDelayMs(150);
        EXPECT_EQ(driver->OpenConnection(OBDII_J1850VPW), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetProtocol(), c.protocol);
        EXPECT_EQ(sim->GetTranscript(), (std::vector<std::string>{"04", "03", "04", "06", "05", "07", "02 01 00"}));
        EXPECT_EQ(SerialStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
        EXPECT_EQ(driver->GetSerialNumber(), 0x2341);
        EXPECT_EQ(driver->GetVersionNumber(), 0x0105);
        EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetProtocol(), 0u);
        EXPECT_EQ(driver->GetSerialNumber(), 0);
        driver.reset();
        sim.reset();
        ports.clear();
        SerialStatusEvents().clear();
    }
}

TEST_F(OzenDriverTest, AStaleProtocolIsDroppedAndTheBusFoundAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The device still holds J1850 VPW from another car.
    sim->SetConnectedBits(0x0020);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);
    EXPECT_EQ(sim->GetTranscript(),
              (std::vector<std::string>{"04", "03", "04", "06", "05", "02 01 00", "08", "07", "02 01 00"}));
}

TEST_F(OzenDriverTest, FailuresOfTheConnection)
{
    // No vehicle: the device finds no bus, twice.
    ASSERT_NO_FATAL_FAILURE(Start(0));
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusProtocolDetectFailed);
    EXPECT_EQ(sim->GetTranscript(), (std::vector<std::string>{"04", "03", "04", "06", "05", "07", "08", "07"}));

    // The device answers the detection, then no more.
    SerialStatusEvents().clear();
    sim->InjectFault(SerialSimFault::kSilence, 20);
    EXPECT_EQ(driver->InitializeInterface(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(SerialStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
    driver.reset();
    sim.reset();
    ports.clear();

    // The probe's request is not acknowledged, the second time neither.
    ASSERT_NO_FATAL_FAILURE(Start());
    sim->InjectOzenFault(OzenSimFault::kNoAck, 2);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    driver.reset();
    sim.reset();
    ports.clear();

    // The vehicle does not answer the probe.
    ASSERT_NO_FATAL_FAILURE(Start());
    sim->ConfigureVehicle([](ElmSimVehicle& v) { v.ecus[0].answers[{0x01, 0x00}] = {}; });
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusNoResponse);
    EXPECT_TRUE(SerialLogged("Invalid Mode $01 Pid $00 message reply!"));

    // A port without line settings.
    UdpEndpoint udp;
    OzenTestDriver network(
        u"Ozen", OpenDataPortByName(Utf8ToWideString(("udp://127.0.0.1:" + std::to_string(udp.GetPort())).c_str()), 0));
    ASSERT_TRUE(network.GetDataPort());
    Adopt(network);
    EXPECT_EQ(network.OpenConnection(ALL_OBDII), kObdiiStatusCommPortConfigFailed);
}

// The probe reads responses until one answers it; other traffic may come
// first, but a line that never stops sending ends the probe after 5 s on
// the driver's clock as a probe nobody answered.
TEST_F(OzenDriverTest, TheProbeReadsPastOtherTrafficButNotForEver)
{
    Bytes other;  // eight full reads of other traffic
    while (other.size() < 8 * 32)
        other.push_back(kOtherTraffic[other.size() % kOtherTraffic.size()]);
    const Bytes answer = {0x02, 0x0A, 0x07, 0xE8, 0x06, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13, 0x00};
    Bytes late = other;
    late.insert(late.end(), answer.begin(), answer.end());
    struct Case {
        const char* name;
        Bytes reply;    // what the device sends for the probe
        bool endless;   // other traffic keeps coming besides
        ObdiiStatusCode expected;
        long rejected;  // responses read and found not to be the answer
    };
    const Case cases[] = {
        {"the answer", answer, false, kObdiiStatusSuccess, 0},
        {"the answer after eight other responses", late, false, kObdiiStatusSuccess, 8},
        // 5 s on a clock that moves 500 ms a look.
        {"other traffic without end", {0x02, 0x00}, true, kObdiiStatusNoResponse, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Start());
        driver->SetClock(HalfSecondALookClock);
        driver->SetProtocol(OBDII_ISO15765_11BIT_500);
        sim->SetConnectedBits(OzenSimulator::BitsOfBus(kElmSimCan11At500));
        sim->OverrideNextReply({0x06});  // the acknowledgement as it is
        sim->OverrideNextReply(c.reply);
        if (c.endless)
            sim->KeepSending(kOtherTraffic, 10, 1000);
        SerialLogLines().clear();
        EXPECT_EQ(driver->TryMode01Pid00(), c.expected);
        EXPECT_EQ(SerialLogCount("Invalid Mode $01 Pid $00 message reply!"), size_t(c.rejected));
        EXPECT_EQ(SerialLogged("TryMode01Pid00() - No response!"), c.endless);
        driver.reset();
        sim.reset();
        ports.clear();
    }
}

TEST_F(OzenDriverTest, RequestsAndRepliesThroughTheSession)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    sim->ConfigureVehicle([](ElmSimVehicle& v) {
        ElmSimEcu transmission;
        transmission.canId = 0x7E9;
        transmission.SetPid(0x0C, {0x0B, 0xB8});
        v.ecus.push_back(transmission);
    });
    sim->ClearTranscript();
    ObdiiMessageJ1979 request;
    request.SetService(0x01);
    request.SetPid(0x0C);
    request.SetValidProtocols(ALL_OBDII);
    ASSERT_TRUE(driver->SendObdiiMessage(request, true));
    ObdiiMessage reply;
    ASSERT_TRUE(driver->ReceiveResponseMessage(request, reply, 300));
    EXPECT_EQ(reply.GetEcuAddress(), 0x7E8u);
    EXPECT_EQ(DataOf(reply), (Bytes{0x41, 0x0C, 0x1A, 0xF8}));
    ASSERT_TRUE(driver->ReceiveResponseMessage(request, reply, 300));
    EXPECT_EQ(reply.GetEcuAddress(), 0x7E9u);
    EXPECT_EQ(DataOf(reply), (Bytes{0x41, 0x0C, 0x0B, 0xB8}));
    EXPECT_EQ(sim->GetTranscript(), std::vector<std::string>{"02 01 0C"});

    // The VIN comes in frames the reassembly joins.
    ObdiiMessageJ1979 vin;
    vin.SetService(0x09);
    vin.SetPid(0x02);
    vin.SetValidProtocols(ALL_OBDII);
    ASSERT_TRUE(driver->SendObdiiMessage(vin, true));
    ASSERT_TRUE(driver->ReceiveResponseMessage(vin, reply, 300));
    EXPECT_EQ(reply.GetDataLength(), 20u);

    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);
    sim->Vanish();
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_FALSE(driver->SendObdiiMessage(request, true));
}

}  // namespace
