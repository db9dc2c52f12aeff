// The Autotap driver against the Autotap simulator on a pseudo-terminal:
// frames and their checksum, the requests, the baud rate moves, the reboot
// and the wait for the adapter's protocol detection, the message exchange
// and the port search.

#include "obdii/obdiiinterfaceautotap.h"
#include "sim/autotapsimulator.h"

#include <memory>

#include "comm/pdataport.h"
#include "serialdrivertestkit.h"
#include "sim/loopbackpeer.h"

namespace {

// Puts the driver's single steps within reach of the tests. The using-declarations re-expose
// members that a derived class may use, and nothing is overridden, so the code that runs is the
// driver's own.
class AutotapTestDriver : public ObdiiInterfaceAutotap {
public:
    using ObdiiInterfaceAutotap::AutotapReceiveLDVMessage;
    using ObdiiInterfaceAutotap::AutotapSendLDVMessage;
    using ObdiiInterfaceAutotap::DetectBaudRate;
    using ObdiiInterfaceAutotap::EstablishConnection;
    using ObdiiInterfaceAutotap::ObdiiInterfaceAutotap;
    using ObdiiInterfaceAutotap::ReadBaudRateDivisor;
    using ObdiiInterfaceAutotap::RealReceivePendingObdiiMessages;
    using ObdiiInterfaceAutotap::RequestCurrentProtocol;
    using ObdiiInterfaceAutotap::RequestFirmwareDate;
    using ObdiiInterfaceAutotap::RequestFirmwareVersion;
    // For tests that feed frames without connecting first: the protocol decides how a frame's
    // second field is cut into header and data, and only a connection would otherwise set it.
    void SetProtocol(ObdiiProtocolCode protocol) { m_CurrentProtocol = protocol; }
    // The driver's own queue, by reference: Clear() on it in a test empties what
    // RealReceivePendingObdiiMessages fills.
    ObdiiMessageList& Queue() { return GetReceiveQueue(); }
};

typedef std::vector<uint8_t> Bytes;

// Copies the bytes into a vector, so that a comparison covers length and content at once and a
// mismatch is printed byte by byte.
Bytes DataOf(const ObdiiMessage& m) { return Bytes(m.GetData(), m.GetData() + m.GetDataLength()); }
Bytes HeaderOf(const ObdiiMessage& m) { return Bytes(m.GetHeaderBytes(), m.GetHeaderBytes() + m.GetHeaderLength()); }

// The adapter's detection takes long: each of the driver's sleeps moves
// the clock on five times as far, so that the 40 s run out after 8 polls.
void LongSleep(uint32_t ms)
{
    SerialRecordSleep(ms);
    // SerialRecordSleep accounts for the first part and these four for the rest: a sleep of 1000
    // ms counts as 5 s, and 8 x 5 s = 40 s.
    SerialAdvanceTestClock(ms * 4);
}

class AutotapDriverTest : public SerialDriverTest {
protected:
    // Takes things down against the order of their making: the driver that talks to the simulator,
    // then the simulator, which was handed a pointer to the port pair, and the base fixture's
    // ports last.
    void TearDown() override
    {
        driver.reset();
        sim.reset();
        SerialDriverTest::TearDown();
    }

    // The simulator on ttyLDV0 (at 19200 baud) and a driver on the port,
    // its line at 19200.
    void Start(uint8_t firmwareMajor = 3, int bus = kElmSimCan11At500)
    {
        // Kept as a pointer so that the tests can ask LineRate for the host's side of the line. It
        // is good until the ports are cleared.
        pty = &AddPort("ttyLDV0");
        sim.reset(new AutotapSimulator());
        AutotapSimIdentity identity;
        identity.firmwareMajor = firmwareMajor;
        sim->SetIdentity(identity);
        // The tests check the bytes of the car's replies: its values stay.
        sim->ConfigureVehicle([bus](ElmSimVehicle& v) {
            // The bus decides which protocol index the simulated adapter reports once its
            // detection is over, and so what OpenConnection ends up with.
            v.protocol = bus;
            v.StopRamps();
        });
        // An ASSERT in a helper returns from the helper only. Callers therefore wrap Start in
        // ASSERT_NO_FATAL_FAILURE; without it a test would run on with a null driver.
        ASSERT_TRUE(sim->ServePty(pty));
        PDataPort* port = OpenPort("ttyLDV0", 19200);
        ASSERT_TRUE(port);
        driver.reset(new AutotapTestDriver(u"Autotap", port));
        Adopt(*driver);
    }
    // Gives a test with several cases a fresh adapter, port and driver for each. The order is that
    // of TearDown. The events, sleeps and log lines are kept outside the driver and outlive it, so
    // they are emptied too: the tests compare whole lists, and leftovers of the case before would
    // fail them.
    void Restart(uint8_t firmwareMajor, int bus)
    {
        driver.reset();
        sim.reset();
        ports.clear();
        SerialStatusEvents().clear();
        SerialSleeps().clear();
        SerialLogLines().clear();
        // Start adds a port of the same name again, which is why the old ports had to go first. It
        // also sets pty anew, as the old pointer died with them.
        ASSERT_NO_FATAL_FAILURE(Start(firmwareMajor, bus));
    }
    // The frame the adapter received last, in hex and with its checksum, or an empty string when
    // none has come. An unexpected extra request therefore shows up as a wrong last frame.
    std::string LastFrame()
    {
        const std::vector<std::string> transcript = sim->GetTranscript();
        return transcript.empty() ? std::string() : transcript.back();
    }

    PtyPair* pty = nullptr;
    std::unique_ptr<AutotapSimulator> sim;
    std::unique_ptr<AutotapTestDriver> driver;
};

// A frame is 01, the length of field 1, field 1, the length of field 2, field 2 and a checksum,
// the low byte of the sum of all before it. The version request has a field 1 of one byte, 00, and
// an empty field 2: 01 + 01 + 00 + 00 = 02. The reply's command is the request's with the top bit
// set, here 80.
TEST_F(AutotapDriverTest, FramesCarryTheirLengthsAndChecksum)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    uint8_t major = 0;
    uint16_t minor = 0;
    ASSERT_TRUE(driver->RequestFirmwareVersion(&major, &minor));
    EXPECT_EQ(LastFrame(), "01 01 00 00 02");
    EXPECT_EQ(major, 3);
    // The minor version is two bytes, high byte first: 01 02 is 0x0102, which the log prints in
    // decimal as 258.
    EXPECT_EQ(minor, 0x0102);
    EXPECT_TRUE(SerialLogged("SENT MSG: $01 $01 $00 $00 $02 "));
    EXPECT_TRUE(SerialLogged("RECV MSG: $01 $04 $80 $03 $01 $02 $00 $8B "));
    EXPECT_TRUE(SerialLogged("Autotap firmware version is 3.258"));

    // The divisor must come back as it went.
    ASSERT_TRUE(driver->ReadBaudRateDivisor(12));
    // Command 07 carries the divisor in two bytes, high byte first: 12 is 00 0C. The sum is 01 +
    // 03 + 07 + 00 + 0C + 00 = 17.
    EXPECT_EQ(LastFrame(), "01 03 07 00 0C 00 17");
    // A well-formed reply to the right command that names 13 instead of 12, so that only the
    // comparison of the divisors can refuse it.
    sim->OverrideNextReply(AutotapSimulator::Frame({0x87, 0x00, 0x0D}));
    EXPECT_FALSE(driver->ReadBaudRateDivisor(12));
    // The adapter never left 19200: 230400 / 12.
    EXPECT_EQ(sim->GetDeviceRate(), 19200u);
}

// Two kinds of fault are told apart. Bytes or frames ahead of the answer are thrown out and the
// wait goes on, so the request still succeeds; a reply that is damaged, cut short or absent makes
// it fail.
TEST_F(AutotapDriverTest, OnlyAGoodFrameAnsweringTheRequestCounts)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        const char* name;
        // A closure, because the faults come from two different enumerations with an injection
        // call each, and one table has to hold both.
        std::function<void()> fault;
        bool answered;
        const char* logged;
    };
    const Case cases[] = {
        {"bad checksum", [this] { sim->InjectAutotapFault(AutotapSimFault::kBadChecksum); }, false,
         "AutotapIsValidChecksum(): invalid checksum"},
        {"another command first", [this] { sim->InjectAutotapFault(AutotapSimFault::kForeignFrame); }, true,
         "Throwing out non-response message!"},
        {"noise first", [this] { sim->InjectFault(SerialSimFault::kGarbage); }, true,
         "Throwing out invalid Start-Of-Frame byte. SOF = 0xFF"},
        {"cut short", [this] { sim->InjectFault(SerialSimFault::kCut); }, false, "AutotapReceiveLDVMessage(): timeout"},
        {"silence", [this] { sim->InjectFault(SerialSimFault::kSilence); }, false,
         "AutotapReceiveLDVMessage(): timeout"},
    };
    // The date's request: its reply has 250 ms (the version's only 60).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case: two of them expect the same time-out line, and the earlier
        // one's would satisfy the later.
        SerialLogLines().clear();
        c.fault();
        EXPECT_EQ(driver->RequestFirmwareDate(), c.answered);
        EXPECT_TRUE(SerialLogged(c.logged));
        // Drops what a fault may have left on the line, which the next case would otherwise read
        // ahead of its own reply.
        driver->GetDataPort()->Flush();
    }

    // Noise that never stops still ends the wait for a frame at its
    // time-out, while the line sends on (for ten seconds).
    sim->KeepSending({0xFF, 0x55, 0xAA, 0x3C}, 10, 1000);
    uint8_t length1 = 0, length2 = 0;
    uint8_t field1[ObdiiInterfaceAutotap::kFieldSize], field2[ObdiiInterfaceAutotap::kFieldSize];
    EXPECT_FALSE(driver->AutotapReceiveLDVMessage(length1, field1, length2, field2, 100));
    // Bytes still to be sent prove that the read ended by its own 100 ms and not because the noise
    // ran out.
    EXPECT_GT(sim->GetKeepSendingLeft(), 0);
    sim->KeepSending({}, 0, 0);
}

// The driver turns the adapter's one-byte index into a protocol code. An index without a protocol
// still makes the request succeed, so callers have to look at the code and not at the result
// alone.
TEST_F(AutotapDriverTest, TheProtocolIndexGivesTheProtocol)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        uint8_t index;
        ObdiiProtocolCode expected;
    };
    // Indexes 0, 4 and 14 set the code to 0, while 15 leaves the caller's variable as it was,
    // which is why its row expects the preset value.
    const Case cases[] = {{1, OBDII_J1850VPW},
                          {2, OBDII_J1850PWM},
                          {3, OBDII_ISO9141_SLOW_INIT},
                          {4, 0},
                          {5, OBDII_ISO14230_FAST_INIT},
                          {6, OBDII_ISO15765_11BIT_500},
                          {7, OBDII_ISO15765_29BIT_500},
                          {8, OBDII_ISO15765_11BIT_250},
                          {9, OBDII_ISO15765_29BIT_250},
                          {0, 0},
                          {14, 0},
                          {15, 0x12345678}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.index));
        sim->OverrideNextReply(AutotapSimulator::Frame({0x83, c.index}));
        // A preset that is no answer to the other indexes: it shows whether the driver wrote 0 or
        // wrote nothing.
        ObdiiProtocolCode code = 0x12345678;
        ASSERT_TRUE(driver->RequestCurrentProtocol(code));
        EXPECT_EQ(code, c.expected);
    }
}

// Whatever rate the adapter is found at, detection ends with both sides at 19200. When it is not
// found, the adapter keeps its own 4800 and the host's line is left at 57600, not put back to the
// 9600 it was opened with.
TEST_F(AutotapDriverTest, TheBaudRateIsFoundAmongFiveAndTheLinkGoesTo19200)
{
    struct Case {
        uint32_t adapterRate;
        bool found;
    };
    const Case cases[] = {{19200, true}, {115200, true}, {57600, true}, {4800, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapterRate);
        PtyPair& line = AddPort(("ttyLDV" + std::to_string(c.adapterRate)).c_str());
        // Declared before the driver, so that it is destroyed after it, as in TearDown.
        AutotapSimulator adapter(c.adapterRate);
        ASSERT_TRUE(adapter.ServePty(&line));
        // Opened at 9600, a rate none of these adapters uses, so that a success cannot come from
        // the port's opening rate.
        AutotapTestDriver autotap(u"Autotap", OpenPort(line.GetPortName().c_str(), 9600));
        Adopt(autotap);
        EXPECT_EQ(autotap.DetectBaudRate(), c.found);
        EXPECT_TRUE(SerialLogged(c.found ? "Switching to 19200 baud." : "Baud rate not detected!"));
        EXPECT_EQ(LineRate(line), c.found ? 19200u : 57600u);
        EXPECT_EQ(adapter.GetDeviceRate(), c.found ? 19200u : 4800u);
        SerialLogLines().clear();
    }
}

// Firmware 2 gets the reboot command 22 bare; firmware 3 and 4 get it with a second byte, 03, and
// also a request 35 01. The checksums follow: 01 + 01 + 22 + 00 = 24 and 01 + 02 + 22 + 03 + 00 =
// 28.
TEST_F(AutotapDriverTest, ConnectingRebootsByFirmwareAndAwaitsTheDetection)
{
    struct Case {
        uint8_t firmwareMajor;
        int bus;
        ObdiiProtocolCode protocol;
        std::string reboot;
        bool pciRequest;
    };
    const Case cases[] = {{2, kElmSimCan11At500, OBDII_ISO15765_11BIT_500, "01 01 22 00 24", false},
                          {3, kElmSimCan29At250, OBDII_ISO15765_29BIT_250, "01 02 22 03 00 28", true},
                          {4, kElmSimJ1850Vpw, OBDII_J1850VPW, "01 02 22 03 00 28", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.firmwareMajor));
        ASSERT_NO_FATAL_FAILURE(Restart(c.firmwareMajor, c.bus));
        ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
        EXPECT_EQ(driver->GetProtocol(), c.protocol);
        const std::vector<std::string> transcript = sim->GetTranscript();
        // Counted over the whole transcript, as other requests surround the reboot, and exactly
        // one is wanted: a second would start the detection again.
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), c.reboot), 1);
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "01 02 35 01 00 39"), c.pciRequest ? 1 : 0);
        // Holds for firmware 2 as well, although that one is sent no request 35.
        EXPECT_TRUE(sim->IsPciByteKept());
        // Two polls unanswered, the third answered; then half a second.
        EXPECT_EQ(SerialSleeps(), (std::vector<uint32_t>{1000, 1000, 1000, 500}));
        EXPECT_TRUE(SerialLogged("Autodetect sequence is done!"));
        // Connected at 115200 baud, host and adapter.
        EXPECT_EQ(LineRate(*pty), 115200u);
        EXPECT_EQ(sim->GetDeviceRate(), 115200u);
        // Exactly one event for the whole connection, however many steps it took.
        EXPECT_EQ(SerialStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
        PString description;
        EXPECT_EQ(WideToUtf8String(driver->GetDescription(description).GetText()), "LDV-2100");
        EXPECT_STREQ(driver->GetSerialNumber(), "0012345678");
        // Element 0 is the number that the log line prints last.
        EXPECT_EQ(driver->GetFirmwareDate()[0], 9);
        EXPECT_TRUE(SerialLogged("Autotap firmware date is 6/15/9"));
    }
}

// Closing sets the adapter's divisor back to 12, so that it listens at 19200 again, but leaves the
// host's line alone. The two then differ until the next open, whose detection sets the host's rate
// itself.
TEST_F(AutotapDriverTest, ClosingLeavesTheHostAt115200AndTheNextOpenFindsTheAdapter)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
    EXPECT_EQ(LastFrame(), "01 03 07 00 0C 00 17");
    EXPECT_EQ(LineRate(*pty), 115200u);
    EXPECT_EQ(sim->GetDeviceRate(), 19200u);
    // What the connection learned is forgotten with it: protocol, firmware and model go back to
    // zero or empty.
    EXPECT_EQ(driver->GetProtocol(), 0u);
    EXPECT_EQ(driver->GetFirmwareMajor(), 0);
    EXPECT_STREQ(driver->GetModelNumber(), "");

    // 19200 is tried first.
    SerialLogLines().clear();
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(SerialLogCount("Trying 115200 baud...\n"), 0u);
    // One reboot for each open: the second one does not rely on the protocol detected in the
    // first.
    EXPECT_EQ(sim->GetRebootCount(), 2u);
}

TEST_F(AutotapDriverTest, ReEstablishingRebootsAndWaitsAgain)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    // The open has recorded the same four sleeps; without this the list below would hold eight.
    SerialSleeps().clear();
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
    EXPECT_EQ(sim->GetRebootCount(), 2u);
    EXPECT_EQ(SerialSleeps(), (std::vector<uint32_t>{1000, 1000, 1000, 500}));
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);
    // The link is back at the fast rate once the adapter has been rebooted and has finished its
    // detection.
    EXPECT_EQ(LineRate(*pty), 115200u);

    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);
    // The ping just before succeeded, so the failures below come from the adapter's disappearance
    // alone.
    sim->Vanish();
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceCommFailure);
}

TEST_F(AutotapDriverTest, ConnectionFailuresGiveTheirCodes)
{
    // An ISO 14230 slow-init car: the adapter's index 4, no protocol here.
    ASSERT_NO_FATAL_FAILURE(Start(3, kElmSimKwpSlow));
    // Index 4 turns into protocol code 0, which the connection takes as a failed detection even
    // though the adapter did finish and report.
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusProtocolDetectFailed);
    EXPECT_TRUE(SerialLogged("Current protocol is 0x0000"));

    // A detection that never ends: 40 s on the driver's clock.
    ASSERT_NO_FATAL_FAILURE(Restart(3, kElmSimCan11At500));
    // A negative count is never used up, so the simulator goes on reporting an unfinished
    // detection.
    sim->SetAutodetectPolls(-1);
    // Set after Restart, which makes a new driver; the next Restart replaces this one, so the
    // longer sleeps end with this case.
    driver->SetSleepFunction(LongSleep);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusProtocolDetectFailed);
    // Eight polls (the last at 40 s, which still counts), the half second.
    EXPECT_EQ(SerialSleeps(), (std::vector<uint32_t>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 500}));
    EXPECT_FALSE(SerialLogged("Autodetect sequence is done!"));

    // An adapter that cannot go faster than 57600 baud keeps its divisor.
    ASSERT_NO_FATAL_FAILURE(Restart(3, kElmSimCan11At500));
    AutotapSimIdentity slow;
    slow.fastestRate = 57600;
    // Replaces the whole identity that Start had set, not only the rate.
    sim->SetIdentity(slow);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusCommPortConfigFailed);
    // The step to 115200 is refused, and the adapter is still at the 19200 where detection left
    // it.
    EXPECT_EQ(sim->GetDeviceRate(), 19200u);

    // An identity request unanswered.
    ASSERT_NO_FATAL_FAILURE(Restart(3, kElmSimCan11At500));
    // Detection is run on its own first, so that its requests do not use up the replies queued
    // next.
    ASSERT_TRUE(driver->DetectBaudRate());
    // Overrides are used in the order they are queued. The connection asks for the version twice
    // before the date, so two good version replies must come ahead of the short date.
    sim->OverrideNextReply(AutotapSimulator::Frame({0x80, 3, 1, 2}));
    sim->OverrideNextReply(AutotapSimulator::Frame({0x80, 3, 1, 2}));
    sim->OverrideNextReply(AutotapSimulator::Frame({0x81, 9, 6}));  // a date too short
    EXPECT_EQ(driver->EstablishConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    // The event is reported although the call fails afterwards: it precedes the request for the
    // date.
    EXPECT_EQ(SerialStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
}

TEST_F(AutotapDriverTest, OnlySerialPortsAreTaken)
{
    uint16_t tcpPort = 0;
    // A real listener lets the TCP port open, so that the refusal below comes from the kind of
    // port and not from a failed connect.
    const int listener = ListenOnLoopback(&tcpPort);
    ASSERT_GE(listener, 0);
    AutotapTestDriver autotap(
        u"Autotap", OpenDataPortByName(Utf8ToWideString(("tcp://127.0.0.1:" + std::to_string(tcpPort)).c_str()), 0));
    ASSERT_TRUE(autotap.GetDataPort());
    Adopt(autotap);
    EXPECT_EQ(autotap.OpenConnection(ALL_OBDII), kObdiiStatusInvalidDataPortType);
    EXPECT_TRUE(SerialLogged("The Autotap interface only works with RS-232 data ports!"));
    close(listener);
}

// Frames with command C0 carry a vehicle message in field 2, and the protocol set in the driver
// decides how it is cut. CAN frames have an identifier, a length byte and data that may be padded;
// J1850 frames have three header bytes and then data to the end.
TEST_F(AutotapDriverTest, ForwardedFramesBecomeMessages)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        ObdiiProtocolCode protocol;
        Bytes field2;
        Bytes header;
        Bytes data;
    };
    // The 11-bit identifier 07 E8 is widened to four header bytes. In the 29-bit row the length
    // byte 03 keeps 41 0D 32 and drops the four zeros behind it. The J1850 rows have no length
    // byte: six bytes less three of header leave three of data, and three bytes leave none.
    const Case cases[] = {
        // One 11-bit single frame of length 6: the seventh byte is padding.
        {OBDII_ISO15765_11BIT_500,
         {0x07, 0xE8, 0x06, 0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13, 0x00},
         {0x00, 0x00, 0x07, 0xE8},
         {0x41, 0x00, 0xBE, 0x3F, 0xB8, 0x13}},
        {OBDII_ISO15765_29BIT_250,
         {0x18, 0xDA, 0xF1, 0x10, 0x03, 0x41, 0x0D, 0x32, 0x00, 0x00, 0x00, 0x00},
         {0x18, 0xDA, 0xF1, 0x10},
         {0x41, 0x0D, 0x32}},
        {OBDII_J1850PWM, {0x41, 0x6B, 0x10, 0x41, 0x0D, 0x32}, {0x41, 0x6B, 0x10}, {0x41, 0x0D, 0x32}},
        // No more than a header: nothing.
        {OBDII_J1850VPW, {0x48, 0x6B, 0x10}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol);
        driver->SetProtocol(c.protocol);
        // Empties the queue of the case before; the count below must be exactly one or none.
        driver->Queue().Clear();
        sim->SendUnsolicited(AutotapSimulator::Frame({0xC0}, c.field2));
        EXPECT_EQ(driver->RealReceivePendingObdiiMessages(200), !c.data.empty());
        if (c.data.empty()) {
            EXPECT_EQ(driver->Queue().GetCount(), 0u);
            continue;
        }
        ASSERT_EQ(driver->Queue().GetCount(), 1u);
        const ObdiiMessage message = driver->Queue().GetAt(0);
        EXPECT_EQ(HeaderOf(message), c.header);
        EXPECT_EQ(DataOf(message), c.data);
    }
}

// Functional requests go out with command 40, physical ones with 41. The two lay out field 2
// differently, as the frames below show.
TEST_F(AutotapDriverTest, RequestsGoOutFunctionallyOrPhysically)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    sim->ClearTranscript();
    ObdiiMessageJ1979 request;
    request.SetService(0x01);
    request.SetPid(0x0C);
    request.SetValidProtocols(ALL_OBDII);
    ASSERT_TRUE(driver->SendObdiiMessage(request, true));
    ObdiiMessage reply;
    ASSERT_TRUE(driver->ReceiveResponseMessage(request, reply, 300));
    // Field 2 has five bytes: the identifier 07 DF, the length 02 and the two data bytes 01 0C.
    // The sum of the bytes before the checksum is 0x13C, of which the low byte 3C is sent.
    EXPECT_EQ(LastFrame(), "01 01 40 05 07 DF 02 01 0C 3C");
    EXPECT_EQ(reply.GetEcuAddress(), 0x7E8u);
    EXPECT_EQ(DataOf(reply), (Bytes{0x41, 0x0C, 0x1A, 0xF8}));

    // The VIN comes in three frames the reassembly joins.
    ObdiiMessageJ1979 vin;
    vin.SetService(0x09);
    vin.SetPid(0x02);
    vin.SetValidProtocols(ALL_OBDII);
    ASSERT_TRUE(driver->SendObdiiMessage(vin, true));
    ASSERT_TRUE(driver->ReceiveResponseMessage(vin, reply, 300));
    // The first CAN frame brings 6 bytes of the message and the two that follow 7 each: 6 + 7 + 7
    // = 20, which is 49 02 01 and the 17 characters of a VIN.
    EXPECT_EQ(reply.GetDataLength(), 20u);

    ObdiiMessagePhysical physical(0x7E0);
    physical.AppendDataByte(0x01);
    physical.AppendDataByte(0x0D);
    physical.SetValidProtocols(ALL_OBDII);
    ASSERT_TRUE(driver->SendObdiiMessage(physical, true));
    ASSERT_TRUE(driver->ReceiveResponseMessage(physical, reply, 300));
    // Here field 2 holds the address in four bytes, 00 00 07 E0, and the data without a length
    // byte: 4 + 2 = 06.
    EXPECT_EQ(LastFrame(), "01 01 41 06 00 00 07 E0 01 0D 3E");
    EXPECT_EQ(DataOf(reply), (Bytes{0x41, 0x0D, 0x32}));
}

}  // namespace
