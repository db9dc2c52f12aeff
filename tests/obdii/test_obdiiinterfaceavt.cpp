// The AVT-838/841 driver against the AVT simulator on a pseudo-terminal:
// the packet layer, the adapter's commands, the baud-rate detection and
// port search, the connection on J1850 VPW and the message exchange.

#include "obdii/obdiiinterfaceavt.h"
#include "sim/avtsimulator.h"

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "comm/pdataport.h"
#include "serialdrivertestkit.h"
#include "sim/loopbackpeer.h"

namespace {

// Opens the packet layer and the single commands to the tests by using-declarations. Nothing is
// overridden, so that the tests run the driver's own code.
class AvtTestDriver : public ObdiiInterfaceAVT {
public:
    using ObdiiInterfaceAVT::DetectBaudRate;
    using ObdiiInterfaceAVT::EnableTransmitAcknowledgements;
    using ObdiiInterfaceAVT::EstablishConnection;
    using ObdiiInterfaceAVT::IsValidMode01Pid00MsgReply;
    using ObdiiInterfaceAVT::ObdiiInterfaceAVT;
    using ObdiiInterfaceAVT::RealReceivePendingObdiiMessages;
    using ObdiiInterfaceAVT::ReceiveAVTPacket;
    using ObdiiInterfaceAVT::ReceiveVehicleMessage;
    using ObdiiInterfaceAVT::RequestOperatingMode;
    using ObdiiInterfaceAVT::RestartInterface;
    using ObdiiInterfaceAVT::SearchForInterface;
    using ObdiiInterfaceAVT::SendVehicleMessage;
    using ObdiiInterfaceAVT::SwitchOperatingMode;
    using ObdiiInterfaceAVT::TryToConnectOnProtocol;
    // Stands in for a connection where a test sends a request without opening one, and puts the
    // protocol back to 0 before a second attempt.
    void SetProtocol(ObdiiProtocolCode protocol) { m_CurrentProtocol = protocol; }
};

typedef std::vector<uint8_t> Bytes;

class AvtDriverTest : public SerialDriverTest {
protected:
    // The driver goes first, while its peer still exists, then the simulator, which was given a
    // pointer to the port pair, and then the base fixture's ports.
    void TearDown() override
    {
        driver.reset();
        sim.reset();
        SerialDriverTest::TearDown();
    }

    // The simulator on ttyAVT0 and a driver on the port, its line at the
    // adapter's rate.
    void Start(uint32_t model = 838, uint32_t rate = 57600)
    {
        PtyPair& pty = AddPort("ttyAVT0");
        sim.reset(new AvtSimulator(model, rate));
        // The tests check the bytes of the car's replies: its values stay.
        sim->ConfigureVehicle([](ElmSimVehicle& v) { v.StopRamps(); });
        // On failure this leaves Start only, with the driver still null; callers need
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(sim->ServePty(&pty));
        PDataPort* port = OpenPort("ttyAVT0", rate);
        ASSERT_TRUE(port);
        driver.reset(new AvtTestDriver(model == 841 ? u"AVT-841" : u"AVT-838", model, port));
        Adopt(*driver);
    }
    // Start, then the connection opened.
    void Connect(uint32_t model = 838)
    {
        ASSERT_NO_FATAL_FAILURE(Start(model));
        ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
        sim->ClearTranscript();
        SerialLogLines().clear();
    }
    // The adapter sends the bytes unasked; the driver reads them as a packet.
    bool Packet(const Bytes& bytes, uint32_t& total, uint8_t* buffer, uint32_t timeoutMs)
    {
        sim->SendUnsolicited(bytes);
        return driver->ReceiveAVTPacket(total, buffer, timeoutMs);
    }

    std::unique_ptr<AvtSimulator> sim;
    std::unique_ptr<AvtTestDriver> driver;
};

// The parentheses matter: they ask for count copies of the value, where braces would make a vector
// of two elements.
Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }

// The low half of a packet's first byte counts the body bytes, so 91 announces one. The whole
// bytes 11 and 12 are exceptions: after them the count stands in one or in two further bytes, high
// byte first. The total the driver reports takes in the header.
TEST_F(AvtDriverTest, PacketsOfTheThreeHeaderFormsAreReadWhole)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        const char* name;
        Bytes bytes;
        bool complete;
        uint32_t total;
    };
    // The count is 01 2C, that is 300, and with three header bytes the packet has 303.
    Bytes veryLong = {0x12, 0x01, 0x2C};  // a body of 300 bytes: more than the buffer holds
    Bytes body = Repeat(0x5A, 300);
    veryLong.insert(veryLong.end(), body.begin(), body.end());
    // Worked totals: 91 05 is 1 + 1 = 2, 11 03 with three bytes is 2 + 3 = 5, and 12 00 02 with
    // two bytes is 3 + 2 = 5. The cut one announces five body bytes and brings two.
    const Case cases[] = {
        {"short", {0x91, 0x05}, true, 2},
        {"one length byte", {0x11, 0x03, 0x00, 0x48, 0x6B}, true, 5},
        {"two length bytes", {0x12, 0x00, 0x02, 0x62, 0x40}, true, 5},
        {"beyond the buffer", veryLong, true, 303},
        {"body cut short", {0x05, 0x00, 0x48}, false, 0},
        // An empty body completes nothing; what follows is read and dropped.
        {"empty body", {0x60, 0x91, 0x05}, false, 0},
        {"nothing", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte more than the driver is told of, holding a mark that shows any write past the
        // end.
        uint8_t buffer[ObdiiInterfaceAVT::kPacketBufferSize + 1];
        buffer[ObdiiInterfaceAVT::kPacketBufferSize] = 0xEE;
        uint32_t total = 0;
        // A whole packet ends the read at once; the others wait out the time.
        ASSERT_EQ(Packet(c.bytes, total, buffer, c.complete ? 2000 : 100), c.complete);
        if (c.complete) {
            EXPECT_EQ(total, c.total);
            // A packet longer than the buffer counts as read: the driver reports its full length
            // but stores only the beginning, so the total may exceed what can be compared.
            const size_t kept = std::min<size_t>(c.total, ObdiiInterfaceAVT::kPacketBufferSize);
            EXPECT_EQ(Bytes(buffer, buffer + kept), Bytes(c.bytes.begin(), c.bytes.begin() + kept));
        } else {
            EXPECT_TRUE(SerialLogged("ReceiveAVTPacket(): timeout"));
        }
        // Nothing written past the packet buffer.
        EXPECT_EQ(buffer[ObdiiInterfaceAVT::kPacketBufferSize], 0xEE);
        SerialLogLines().clear();
    }

    // After an empty body, a line that keeps sending does not stretch the
    // read past its time-out: it ends while the line sends on (for ten
    // seconds).
    sim->SendUnsolicited({0x60});
    sim->KeepSending({0x91, 0x05}, 10, 1000);
    uint8_t buffer[ObdiiInterfaceAVT::kPacketBufferSize];
    uint32_t total = 0;
    EXPECT_FALSE(driver->ReceiveAVTPacket(total, buffer, 100));
    EXPECT_TRUE(SerialLogged("ReceiveAVTPacket(): timeout"));
    // The line still had bytes to send, so the read ended by the clock and not by silence.
    EXPECT_GT(sim->GetKeepSendingLeft(), 0);
    sim->KeepSending({}, 0, 0);
}

// A line that never pauses, on a clock of its own: the bytes given first,
// then 0x5A for ever, each a millisecond after the one before.
uint64_t g_LineNow = 0;

// A plain function, in the form SetWaitClock is given its clock here; that is why the time is a
// global and not a member of the port.
uint64_t LineNow()
{
    return g_LineNow;
}

// Time moves only when a byte is read, one millisecond for each, so the test takes no real time
// and its end can be stated to the byte.
class BusyLine : public PDataPort {
public:
    explicit BusyLine(Bytes first) : PDataPort(0), m_First(std::move(first)) {}

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_RS232; }
    const PChar* GetName() const override { return u"busy"; }
    PString GetDescription() const override { return PString(u"busy"); }
    bool DoWriteByte(uint8_t) override { return true; }
    bool DoWrite(const uint8_t*, uint32_t) override { return true; }
    void DoFlush() override {}
    // Never fails and ignores its time-out, because on this line there is always a next byte.
    bool DoReadByte(uint8_t* out, uint32_t) override
    {
        // This is the clock's only step. The driver's time-out can run out only through the bytes
        // it reads.
        ++g_LineNow;
        *out = m_Sent < m_First.size() ? m_First[m_Sent] : 0x5A;
        ++m_Sent;
        return true;
    }
    // Fills the whole request whatever time-out is given. A driver that asked for a long body in
    // one call would see the clock jump by the body's full length, well past its limit, and the
    // test would show it.
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        while (*got < count && DoReadByte(buffer + *got, timeoutMs))
            ++*got;
        return true;
    }

    // Static, so that the test can ask for the count without keeping a pointer to the port it
    // handed to the driver.
    static size_t Sent() { return m_Sent; }

private:
    Bytes m_First;
    // One count for the class, which the constructor does not reset: a second BusyLine in the same
    // run would go on from where the first stopped.
    static size_t m_Sent;
};

size_t BusyLine::m_Sent = 0;

TEST_F(AvtDriverTest, ALongBodyIsHeldToTheTimeOutWhileTheLineSendsOn)
{
    // 0x12 announces 65,535 body bytes, which take 65 s at a byte a
    // millisecond: the packet is given up at its time-out, 100 ms past the
    // header's, counted from the start.
    g_LineNow = 1000;
    // No simulator here: the driver gets the artificial line directly, and the fixture's sim stays
    // null.
    driver.reset(new AvtTestDriver(u"AVT-838", 838, new BusyLine({0x12, 0xFF, 0xFF})));
    // Needed before the first read. On the ordinary clock the time-out would have nothing to do
    // with the bytes counted below.
    driver->SetWaitClock(LineNow);
    uint8_t buffer[ObdiiInterfaceAVT::kPacketBufferSize];
    uint32_t total = 0;
    EXPECT_FALSE(driver->ReceiveAVTPacket(total, buffer, 250));
    EXPECT_TRUE(SerialLogged("ReceiveAVTPacket(): timeout"));
    // The header's 250 ms and the body's 100 ms are added up: 1000 + 350 = 1350.
    EXPECT_EQ(g_LineNow, 1000u + 250 + 100);
    // At a byte a millisecond 350 ms are 350 bytes: three of header and 347 of a body that was to
    // have 65,535.
    EXPECT_EQ(BusyLine::Sent(), 350u);
}

// A vehicle message packet is a count byte, a status byte and the message. The driver strips the
// first two, so the five bytes 04 00 48 6B 10 give three. A refused packet gives a count of 0, as
// does one without a message, and only the log tells them apart.
TEST_F(AvtDriverTest, VehicleMessagePacketsGiveTheirMessageBytesOrAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        const char* name;
        Bytes packet;
        uint32_t bufferSize;
        Bytes message;
        const char* refusal;
    };
    // A packet of another type is refused with the same line as one in the long form. The buffer
    // of 4 is refused although the message itself has only 3 bytes, so callers must allow for more
    // than the message. A status alone is no error: it gives nothing and needs no log line.
    const Case cases[] = {
        {"good status", {0x04, 0x00, 0x48, 0x6B, 0x10}, 256, {0x48, 0x6B, 0x10}, nullptr},
        {"bad status", {0x04, 0x01, 0x48, 0x6B, 0x10}, 256, {}, "ReceiveVehicleMessage() - Bad Status!"},
        {"long packet", {0x11, 0x04, 0x00, 0x48, 0x6B, 0x10}, 256, {}, "ReceiveVehicleMessage() - Message Too Big!"},
        {"other packet type", {0x91, 0x05}, 256, {}, "ReceiveVehicleMessage() - Message Too Big!"},
        {"small buffer", {0x04, 0x00, 0x48, 0x6B, 0x10}, 4, {}, "ReceiveVehicleMessage() - Buffer Too Small!"},
        {"status alone", {0x01, 0x00}, 256, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->SendUnsolicited(c.packet);
        uint8_t buffer[256] = {};
        const uint32_t count = driver->ReceiveVehicleMessage(c.bufferSize, buffer, 1000);
        EXPECT_EQ(Bytes(buffer, buffer + count), c.message);
        if (c.refusal) {
            EXPECT_TRUE(SerialLogged(c.refusal));
        }
        SerialLogLines().clear();
    }
}

// The message length has to fit into the low half of the packet's first byte, so 15 bytes, sent
// behind 0F, are the most that can go out.
TEST_F(AvtDriverTest, SixteenMessageBytesAreTooBigAndNothingIsSent)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const Bytes fifteen = Repeat(0x11, 15);
    EXPECT_FALSE(driver->SendVehicleMessage(16, Repeat(0x11, 16).data()));
    EXPECT_TRUE(SerialLogged("SendVehicleMessage() - Too Big!"));
    EXPECT_TRUE(driver->SendVehicleMessage(15, fifteen.data()));
    // The simulator takes the bytes in on its own time, so the transcript is read only once the
    // packet has arrived there.
    ASSERT_TRUE(sim->WaitForTranscript(1, 1000));
    EXPECT_EQ(sim->GetTranscript(), std::vector<std::string>{"0F 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11"});

    // A request of 3 header and 13 data bytes cannot go out either.
    driver->SetProtocol(OBDII_J1850VPW);
    ObdiiMessage request;
    request.SetAddressingType(1);
    request.SetValidProtocols(OBDII_J1850VPW);
    const Bytes data = Repeat(0x22, 13);
    request.SetData(13, data.data());
    EXPECT_FALSE(driver->SendObdiiMessage(request, true));
    // Still the one packet of fifteen bytes: the refused request left nothing on the line.
    EXPECT_EQ(sim->GetTranscript().size(), 1u);
}

// A reply to the mode request is accepted if it has two bytes or starts with 91; either is enough,
// and the mode is its second byte. The refused row has neither: 93 makes it a packet of four
// bytes.
TEST_F(AvtDriverTest, RepliesCountAsWellFormedByTheirLengthOrTheirFirstByte)
{
    ASSERT_NO_FATAL_FAILURE(Start(841));
    struct Case {
        const char* name;
        Bytes reply;  // empty: none comes
        bool ok;
        uint8_t mode;
    };
    const Case cases[] = {
        {"mode report", {0x91, 0x05}, true, 5},
        // 93 05 cannot stand alone (0x93 announces three body bytes): a
        // two-byte packet of another type stands for it.
        {"two bytes of another type", {0x81, 0x05}, true, 5},
        {"the report byte alone", {0x91, 0x05, 0x00, 0x00}, true, 5},
        {"neither", {0x93, 0x05, 0x00, 0x00}, false, 0},
        {"no reply", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextReply(*sim, c.reply);
        uint8_t mode = 0;
        EXPECT_EQ(driver->RequestOperatingMode(mode), c.ok);
        if (c.ok) {
            EXPECT_EQ(mode, c.mode);
        }
        // A bad response is logged only when something came. Silence fails as well, but without
        // this line.
        EXPECT_EQ(SerialLogged("RequestOperatingMode() - Bad Response!"), !c.ok && !c.reply.empty());
        SerialLogLines().clear();
    }
}

TEST_F(AvtDriverTest, TheVpwModeSwitchAndTheAcknowledgementSwitch)
{
    ASSERT_NO_FATAL_FAILURE(Start(841));
    // A mode other than the VPW one used below is turned down.
    EXPECT_FALSE(driver->SwitchOperatingMode(0x34));
    EXPECT_TRUE(SerialLogged("SwitchOperatingMode() - Bad Mode!"));
    // The adapter answers with mode 05, which is not the one asked for: a well-formed reply alone
    // does not make the switch succeed. The next call gets the simulator's own answer.
    sim->OverrideNextReply({0x91, 0x05});
    EXPECT_FALSE(driver->SwitchOperatingMode(0x33));
    EXPECT_TRUE(driver->SwitchOperatingMode(0x33));
    EXPECT_TRUE(SerialLogged("SwitchOperatingMode() - Success!"));
    EXPECT_EQ(sim->GetOperatingMode(), AvtSimulator::kVpwModeReport);

    // Any one of four signs makes the acknowledgement switch succeed.
    struct Case {
        Bytes reply;
        bool ok;
    };
    // The second row has only its length in its favour, as 41 and 01 both miss. The fifth has four
    // bytes, 41 for 40 and 01 for the flag's 00, so no sign is left; the last has two bytes and
    // 41.
    const Case cases[] = {
        {{0x62, 0x40, 0x00}, true},        // all of them
        {{0x02, 0x41, 0x01}, true},        // three bytes
        {{0x91, 0x40}, true},              // the second byte
        {{0x93, 0x41, 0x00, 0x00}, true},  // the third byte echoes the flag
        {{0x93, 0x41, 0x01, 0x00}, false},
        {{0x91, 0x41}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SimHexText(c.reply));
        sim->OverrideNextReply(c.reply);
        EXPECT_EQ(driver->EnableTransmitAcknowledgements(false), c.ok);
        EXPECT_TRUE(SerialLogged(c.ok ? "EnableTransmitAcknowledgements() - Success!"
                                      : "EnableTransmitAcknowledgements() - Failed!"));
        SerialLogLines().clear();
    }
    // With no override the simulator answers for itself, and its state shows that the command
    // really switched the acknowledgements off.
    EXPECT_TRUE(driver->EnableTransmitAcknowledgements(false));
    EXPECT_FALSE(sim->AreAcknowledgementsOn());
}

// The adapter answers a restart with two packets, and the driver judges both. In the first failing
// pair the opening packet is good, so it is the second that spoils the result.
TEST_F(AvtDriverTest, TheRestartWantsBothReplies)
{
    ASSERT_NO_FATAL_FAILURE(Start(841));
    EXPECT_TRUE(driver->RestartInterface());
    EXPECT_EQ(sim->GetRestartCount(), 1u);
    sim->OverrideNextReply({0x91, 0x01});
    // The low half of 95 announces five body bytes, so all six belong to one packet and none is
    // left over for the next call.
    sim->OverrideNextReply({0x95, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_FALSE(driver->RestartInterface());
    EXPECT_TRUE(SerialLogged("RestartInterface() - Bad Response!"));
    // A second reply whose second byte says 04 will do.
    sim->OverrideNextReply({0x91, 0x01});
    sim->OverrideNextReply({0x95, 0x04, 0x00, 0x00, 0x00, 0x00});
    EXPECT_TRUE(driver->RestartInterface());
}

// The rates are tried in the order 57600, 115200, 38400, 19200, and the search stops at the first
// answer. Unlike a change of rate agreed with the adapter, the host simply stays at the rate that
// worked, or at 19200, the last one tried, when none did.
TEST_F(AvtDriverTest, TheBaudRateIsFoundAmongFourAndTheLineStaysThere)
{
    struct Case {
        uint32_t adapterRate;
        bool found;
        size_t tries;
    };
    // The last adapter listens at 9600, the rate the port is opened with, and is still not found,
    // because the search sets its own rates and 9600 is not among them.
    const Case cases[] = {{57600, true, 1}, {115200, true, 2}, {38400, true, 3}, {19200, true, 4}, {9600, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapterRate);
        PtyPair& pty = AddPort(("ttyAVT" + std::to_string(c.adapterRate)).c_str());
        AvtSimulator adapter(838, c.adapterRate);
        ASSERT_TRUE(adapter.ServePty(&pty));
        AvtTestDriver avt(u"AVT-838", 838, OpenPort(pty.GetPortName().c_str(), 9600));
        Adopt(avt);
        EXPECT_EQ(avt.DetectBaudRate(), c.found);
        // Each attempt logs one such line, so the four counts add up to the number of attempts.
        EXPECT_EQ(SerialLogCount("Trying 57600 baud...\n") + SerialLogCount("Trying 115200 baud...\n") +
                      SerialLogCount("Trying 38400 baud...\n") + SerialLogCount("Trying 19200 baud...\n"),
                  c.tries);
        EXPECT_TRUE(SerialLogged(c.found ? "Baud rate detected!" : "Baud rate not detected!"));
        EXPECT_EQ(LineRate(pty), c.found ? c.adapterRate : 19200u);
        // What the host said at the other rates never reached the adapter.
        EXPECT_EQ(adapter.GetMisheardByteCount(), c.tries - (c.found ? 1 : 0));
        SerialLogLines().clear();
    }
}

// The protocol asked for makes no difference: both models end on J1850 VPW, even when CAN or PWM
// is requested.
TEST_F(AvtDriverTest, EitherModelConnectsOnJ1850VpwWhateverIsAsked)
{
    struct Case {
        uint32_t model;
        ObdiiProtocolCode asked;
        std::vector<std::string> transcript;
    };
    // D0 goes out twice, for the detection and for the connection's own check. 52 40 00 turns the
    // acknowledgements off, and the last packet asks the car for service 01 PID 00: five bytes,
    // the header 68 6A F1 and the data 01 00.
    const std::vector<std::string> k838 = {"D0", "D0", "52 40 00", "05 68 6A F1 01 00"};
    // The AVT-841 also needs a restart, F1 A5, and the switch to VPW mode, E1 33, before the
    // common steps.
    const std::vector<std::string> k841 = {"D0", "D0", "F1 A5", "E1 33", "52 40 00", "05 68 6A F1 01 00"};
    const Case cases[] = {{838, ALL_OBDII, k838},
                          {838, OBDII_ISO15765_11BIT_500, k838},
                          {841, OBDII_J1850PWM, k841},
                          {841, OBDII_J1850VPW, k841}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_NO_FATAL_FAILURE(Start(c.model));
        EXPECT_EQ(driver->OpenConnection(c.asked), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetProtocol(), OBDII_J1850VPW);
        EXPECT_EQ(sim->GetTranscript(), c.transcript);
        EXPECT_FALSE(sim->AreAcknowledgementsOn());
        EXPECT_EQ(SerialStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
        PString description;
        EXPECT_EQ(WideToUtf8String(driver->GetDescription(description).GetText()),
                  c.model == 838 ? "AVT-838" : "AVT-841");
        EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetProtocol(), 0u);
        // Start uses the same port name for each case, so driver, simulator and ports have to go
        // first, in this order, and the events must not add up over the cases.
        driver.reset();
        sim.reset();
        ports.clear();
        SerialStatusEvents().clear();
    }
}

// The result tells a silent car from a silent adapter: a failed detection when the adapter answers
// but the vehicle or the mode switch does not work out, a communication failure when the adapter
// itself says nothing.
TEST_F(AvtDriverTest, ConnectionFailuresSayWhichSideIsSilent)
{
    // No vehicle on J1850 VPW.
    ASSERT_NO_FATAL_FAILURE(Start(841));
    // The car now speaks no protocol, so the adapter passes all of its own steps and only the
    // request to the vehicle stays unanswered.
    sim->ConfigureVehicle([](ElmSimVehicle& v) { v.protocol = 0; });
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusProtocolDetectFailed);
    EXPECT_TRUE(SerialLogged("TryMode01Pid00() - No response!"));
    EXPECT_EQ(driver->GetProtocol(), 0u);

    // The adapter falls silent.
    SerialStatusEvents().clear();
    sim->InjectFault(SerialSimFault::kSilence, 100);
    driver->SetProtocol(0);
    // Called directly, so that the baud-rate detection does not fail first and hide the
    // connection's own check of the adapter.
    EXPECT_EQ(driver->EstablishConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(SerialStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));

    // A mode switch the adapter refuses.
    driver.reset();
    sim.reset();
    ports.clear();
    ASSERT_NO_FATAL_FAILURE(Start(841));
    // The replies are used in the order the driver wants them: one each for the detection and the
    // check, two for the restart, then one for the mode switch. One missing or extra entry would
    // hand the bad report to the wrong step.
    sim->OverrideNextReply({0x91, 0x07});  // the detection
    sim->OverrideNextReply({0x91, 0x07});  // the connection's check
    sim->OverrideNextReply({0x91, 0x01});  // the restart
    sim->OverrideNextReply({0x92, 0x04, 0x21});
    sim->OverrideNextReply({0x91, 0x02});  // the mode switch
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusProtocolDetectFailed);
    EXPECT_TRUE(SerialLogged("SwitchOperatingMode() - Bad Mode!"));
}

// Both ports do open; the driver must refuse them by their type and before it has written
// anything, as the other end may be no adapter at all.
TEST_F(AvtDriverTest, OnlySerialPortsAreTakenAndNothingIsSentElsewhere)
{
    // TCP: a listener that sees whether a byte came.
    uint16_t tcpPort = 0;
    const int listener = ListenOnLoopback(&tcpPort);
    ASSERT_GE(listener, 0);
    UdpEndpoint udp;
    const std::string names[] = {"tcp://127.0.0.1:" + std::to_string(tcpPort),
                                 "udp://127.0.0.1:" + std::to_string(udp.GetPort())};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        AvtTestDriver avt(u"AVT-838", 838, OpenDataPortByName(Utf8ToWideString(name.c_str()), 0));
        ASSERT_TRUE(avt.GetDataPort());
        Adopt(avt);
        EXPECT_EQ(avt.OpenConnection(ALL_OBDII), kObdiiStatusInvalidDataPortType);
        EXPECT_TRUE(SerialLogged("The AVT interface only works with RS-232 data ports!"));
    }
    // The wait is short, as nothing is expected: a datagram within 50 ms would mean that the
    // driver had sent something.
    std::string datagram;
    EXPECT_FALSE(udp.Receive(datagram, 50));
    // The system completed the connection while the socket was listening, so it is waiting in the
    // queue and accept returns at once.
    const int connection = accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    timeval wait = {0, 50000};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte;
    // Gives 0 if the other side has closed and -1 when the 50 ms run out; only 1 would mean that a
    // byte was sent.
    EXPECT_LE(recv(connection, &byte, 1, 0), 0);
    close(connection);
    close(listener);
}

TEST_F(AvtDriverTest, RequestsAndRepliesTravelAsVehicleMessagePackets)
{
    ASSERT_NO_FATAL_FAILURE(Connect());
    // A second control unit, added after the connection, so that one request on the shared bus
    // draws two replies with different data.
    sim->ConfigureVehicle([](ElmSimVehicle& v) {
        ElmSimEcu transmission;
        transmission.address = 0x18;
        transmission.SetPid(0x0C, {0x0B, 0xB8});
        v.ecus.push_back(transmission);
    });
    ObdiiMessageJ1979 request;
    request.SetService(0x01);
    request.SetPid(0x0C);
    request.SetValidProtocols(OBDII_J1850VPW);
    ASSERT_TRUE(driver->SendObdiiMessage(request, true));
    ASSERT_TRUE(driver->CollectAllResponses(100));
    // A single packet went out: both replies below answer the same request.
    EXPECT_EQ(sim->GetTranscript(), std::vector<std::string>{"05 68 6A F1 01 0C"});
    // A reference to the driver's own list, so the Clear() further down empties the driver's
    // buffer and not a copy.
    ObdiiMessageList& replies = driver->GetBufferedMessages();
    ASSERT_EQ(replies.GetCount(), 2u);
    // The replies are expected in the order of the units, and the third header byte names the
    // sender: 48 6B 10, then 48 6B 18.
    const uint32_t ecus[] = {0x10, 0x18};
    const Bytes data[] = {{0x41, 0x0C, 0x1A, 0xF8}, {0x41, 0x0C, 0x0B, 0xB8}};
    for (uint32_t i = 0; i < 2; ++i) {
        ObdiiMessage reply = replies.GetAt(i);
        EXPECT_EQ(reply.GetEcuAddress(), ecus[i]);
        EXPECT_EQ(Bytes(reply.GetHeaderBytes(), reply.GetHeaderBytes() + reply.GetHeaderLength()),
                  (Bytes{0x48, 0x6B, static_cast<uint8_t>(ecus[i])}));
        EXPECT_EQ(Bytes(reply.GetData(), reply.GetData() + reply.GetDataLength()), data[i]);
        EXPECT_EQ(reply.GetProtocol(), OBDII_J1850VPW);
    }

    // A refused packet ends the read: what came before it is delivered.
    sim->InjectAvtFault(AvtSimFault::kLongPacket);
    replies.Clear();
    ASSERT_TRUE(driver->SendObdiiMessage(request, true));
    EXPECT_FALSE(driver->CollectAllResponses(100));
    EXPECT_TRUE(SerialLogged("ReceiveVehicleMessage() - Message Too Big!"));
}

// A ping is the mode request D0 and nothing more, so it leaves the adapter's state alone;
// re-establishing runs the connection's steps again.
TEST_F(AvtDriverTest, PingAndReEstablishAskTheAdapterAgain)
{
    ASSERT_NO_FATAL_FAILURE(Connect(841));
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);
    EXPECT_EQ(sim->GetTranscript(), std::vector<std::string>{"D0"});
    // Re-establishing restarts the AVT-841 once more.
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
    // One restart from Connect and one from re-establishing. The count needs the 841, as the 838
    // connects without a restart.
    EXPECT_EQ(sim->GetRestartCount(), 2u);
    EXPECT_EQ(driver->GetProtocol(), OBDII_J1850VPW);

    // From here neither call gets an answer, and both must name the adapter as the silent side,
    // not the vehicle.
    sim->Vanish();
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_TRUE(SerialLogged("Interface ping failed!"));
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceCommFailure);
}

// The type's name selects the model, in capitals or small letters; the name given to the adapter
// is a separate argument and comes back unchanged.
TEST_F(AvtDriverTest, TheFactoryMakesBothModels)
{
    for (const char16_t* type : {u"AVT838", u"avt841"}) {
        // The factory hands back a plain pointer, and the unique_ptr takes charge of deleting it
        // at the end of each round.
        std::unique_ptr<ObdiiInterface> adapter(CreateObdiiInterfaceForSearch(type, u"AVT", &instance));
        ASSERT_TRUE(adapter);
        EXPECT_EQ(adapter->GetInterfaceType(), uint32_t(kObdiiInterfaceTypeAvt));
        PString name;
        EXPECT_EQ(WideToUtf8String(adapter->GetName(name).GetText()), "AVT");
        // The sixth character tells the names apart: 8 in AVT838 and 1 in avt841. The fourth is 8
        // in both.
        EXPECT_EQ(static_cast<ObdiiInterfaceAVT*>(adapter.get())->GetModel(), type[5] == u'8' ? 838u : 841u);
    }
}

}  // namespace
