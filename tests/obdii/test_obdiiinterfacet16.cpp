// The T16 driver against the T16 simulator: on a pseudo-terminal (the
// T16), on a packet socket pair behind the raw HID layer (the T21), and
// against response frames a test puts on the line itself.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adapterdrivertestkit.h"
#include "comm/obdiidataportt21usbhid.h"
#include "comm/pdataport.h"
#include "comm/platform/pserialdevice.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinterfacet16.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "sim/obdii/t21simport.h"
#include "sim/ptypair.h"
#include "sim/simportserver.h"
#include "sim/simserialfolders.h"
#include "sim/t16simulator.h"

namespace adaptertest {
namespace {

// Makes the frame-level send and receive callable from the tests. SetProtocol writes the current
// protocol directly, so a frame can be tried for a bus without the initialisation that
// OpenConnection would run against the adapter.
class TestT16 : public ObdiiInterfaceT16 {
public:
    using ObdiiInterfaceT16::ObdiiInterfaceT16;
    using ObdiiInterfaceT16::RealReceivePendingObdiiMessages;
    using ObdiiInterfaceT16::RealSendObdiiMessage;
    void SetProtocol(ObdiiProtocolCode code) { m_CurrentProtocol = code; }
};

// A response frame as the adapter sends it: 14 bytes, the sum check of
// bytes 1-12 at the end.
std::vector<uint8_t> Response(uint8_t command, std::vector<uint8_t> data)
{
    // Byte 0 is 0x22 and byte 1 the command; 11 data bytes and the sum bring the frame to 14.
    std::vector<uint8_t> frame = {0x22, command};
    // Short data is filled with zeros and longer data is cut, so the frame length is the same
    // whatever a test passes.
    data.resize(11, 0);
    frame.insert(frame.end(), data.begin(), data.end());
    // The sum starts at the command, leaving out byte 0, and wraps at 256. For command 0x83 with
    // the single data byte 0x3C it is 0xBF.
    uint8_t sum = 0;
    for (size_t i = 1; i < frame.size(); ++i)
        sum = static_cast<uint8_t>(sum + frame[i]);
    frame.push_back(sum);
    return frame;
}

// The car supports PIDs 01 (its monitor status), 04, 05, 0C, 0D, 10, 1F
// and, beyond 20, more.
const char kVpwPid00Reply[] = "48 6B 10 : 41 00 98 19 00 03 00 00";

// Holds the line, the simulator and the driver under test. SetUp creates no driver: a test calls
// Start, StartT21 or NewDriver first.
class T16Test : public AdapterDriverTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsValid());
        SetUpAdapter(pty.GetDirectory());
        // The tests check the bytes of the car's replies: its values stay.
        sim.ConfigureVehicle([](ElmSimVehicle& vehicle) { vehicle.StopRamps(); });
    }
    void TearDown() override
    {
        // The driver goes before the simulator stops, so that it lets go of its port while the
        // other end is still there.
        driver.reset();
        sim.Stop();
        // The creator is set through a free function and outlives the fixture. A search test
        // installs one that captures its fixture, which must not be called once that fixture is
        // gone.
        ObdiiSetT21DataPortCreator(nullptr);
        AdapterDriverTest::TearDown();
    }
    // The T16 on the pseudo-terminal opened by name; the simulator serves
    // it unless the test plays the adapter itself.
    void Start(bool serve = true)
    {
        // An ASSERT in a helper leaves only the helper. That is why the tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE: without it they would go on with a null driver.
        if (serve) {
            ASSERT_TRUE(sim.ServePty(&pty));
        }
        // The name is the one the pty member was created with.
        PDataPort* port = OpenDataPortByName(u"ttyT16", 0);
        ASSERT_NE(port, nullptr);
        NewDriver(port);
    }
    // The simulator as a T21 on USB.
    void StartT21()
    {
        PDataPort* port = MakeSimulatedT21Port(sim);
        ASSERT_NE(port, nullptr);
        NewDriver(port);
    }
    // Replaces any driver from before and ties the new one to the test's instance, from which it
    // gets settings such as the destination address.
    void NewDriver(PDataPort* port)
    {
        driver.reset(new TestT16(u"T16", port));
        driver->SetInstance(&instance);
    }
    // Changes the bus of the simulated car only. The driver learns of it when it next initialises.
    void UseBus(int protocol)
    {
        sim.ConfigureVehicle([protocol](ElmSimVehicle& vehicle) { vehicle.protocol = protocol; });
    }

    PtyPair pty{"ttyT16"};
    T16Simulator sim;
    std::unique_ptr<TestT16> driver;
};

// A request has 15 bytes: the destination, the command, the count of header and data bytes, 11
// bytes of room for them, and the sum.
TEST_F(T16Test, RequestFrames)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(OBDII_J1850VPW), kObdiiStatusSuccess);
    // Mode $01 PID $00 with one response expected.
    sim.ClearTranscript();
    ObdiiMessage request = J1979Request(0x01, 0x00, OBDII_J1850VPW);
    EXPECT_EQ(ExchangeMessages(*driver, request, 1), std::vector<std::string>{kVpwPid00Reply});
    // The count 05 covers the header 68 6A F1 and the data 01 00. The sum runs from the command
    // on: 82 + 05 + 68 + 6A + F1 + 01 is 0x24B, of which 4B is sent.
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"22 82 05 68 6A F1 01 00 00 00 00 00 00 00 4B"});

    // The A/D request, with the destination of setting 0.
    instance.GetEnvironment()->SetNumber(kObdiiEnvT16DestinationAddress, 0x10);
    sim.ClearTranscript();
    double volts = 0;
    ASSERT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusSuccess);
    // The setting 0x10 replaces the 0x22 in front, and the sum is still 83 because the destination
    // is not part of it.
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"10 83 00 00 00 00 00 00 00 00 00 00 00 00 83"});

    // What cannot travel is refused before anything is written.
    sim.ClearTranscript();
    // Set directly, as the T16 has no command for a CAN bus and opening it would fail before the
    // send is reached.
    driver->SetProtocol(OBDII_ISO15765_11BIT_500);
    EXPECT_FALSE(driver->RealSendObdiiMessage(request));
    EXPECT_TRUE(Logged("Unknown protocol type."));
    driver->SetProtocol(OBDII_J1850VPW);
    // Three header bytes, the two of the request and seven more make 12, one above the 11 a frame
    // has room for.
    ObdiiMessage tooLong = request;
    tooLong.SetHeaderBytes(3, std::vector<uint8_t>{0x68, 0x6A, 0xF1}.data());
    for (int i = 0; i < 7; ++i)
        tooLong.AppendDataByte(0x00);
    EXPECT_FALSE(driver->RealSendObdiiMessage(tooLong));
    EXPECT_TRUE(Logged("12 header and data bytes do not fit into a frame!"));
    // The simulator reads on its own, so bytes written by mistake would show up a little later.
    // Without the pause the empty transcript would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sim.GetTranscript().empty());
}

TEST_F(T16Test, ADestinationAddressOutsideAByteIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ObdiiEnvironment* environment = instance.GetEnvironment();
    struct Case {
        double value;
        const char* shown;
    };
    // The values need a range check before any conversion: turning a double into a byte it does
    // not fit is undefined in C++. NaN needs care of its own, since it compares false with both
    // limits and passes a test that only asks for "below 0" or "above 255".
    const Case refused[] = {{-1, "-1"}, {256, "256"}, {1e300, "1e+300"}, {std::nan(""), "nan"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.shown);
        environment->SetNumber(kObdiiEnvT16DestinationAddress, c.value);
        ClearLog();
        EXPECT_EQ(driver->OpenConnection(OBDII_J1850VPW), kObdiiStatusIndexOutOfRange);
        EXPECT_TRUE(Logged(std::string("ERROR: Multiplex Engineering T16 Destination Address ") + c.shown +
                           " is outside 0 to 255!"));
    }
    // Covers all four refusals at once: none of them got as far as the line.
    EXPECT_TRUE(sim.GetTranscript().empty());

    // The ends of the range travel; a change while connected is refused at
    // the next frame, before anything is written.
    for (double value : {0.0, 255.0}) {
        environment->SetNumber(kObdiiEnvT16DestinationAddress, value);
        ASSERT_EQ(driver->OpenConnection(OBDII_J1850VPW), kObdiiStatusSuccess) << value;
    }
    sim.ClearTranscript();
    double volts = 0;
    ASSERT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusSuccess);
    // The last opening used 255, hence FF in front; the sum stays 83 as for any other destination.
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"FF 83 00 00 00 00 00 00 00 00 00 00 00 00 83"});
    environment->SetNumber(kObdiiEnvT16DestinationAddress, -34);
    sim.ClearTranscript();
    // While connected, the bad setting shows up as a failed transfer, not as the out-of-range
    // status that opening gives.
    EXPECT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusInterfaceCommFailure);
    EXPECT_FALSE(driver->RealSendObdiiMessage(J1979Request(0x01, 0x00, OBDII_J1850VPW)));
    EXPECT_TRUE(sim.GetTranscript().empty());
}

// The simulator is not served here. The test reads the requests off the pseudo-terminal itself,
// since only the command byte matters and no reply is needed.
TEST_F(T16Test, TheCommandFollowsTheBusAndTheRepliesExpected)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    ObdiiMessage request = J1979Request(0x01, 0x00, OBDII_J1850VPW);
    request.SetHeaderBytes(3, std::vector<uint8_t>{0x68, 0x6A, 0xF1}.data());
    // With one expected reply VPW gets 0x82, PWM 0x84, and ISO 9141 and fast KWP share 0x81. Other
    // counts choose a different command for the bus: -1 gives 0x49 on VPW, and 2 gives 0x80 on
    // PWM.
    struct Case {
        ObdiiProtocolCode protocol;
        int32_t expected;
        uint8_t command;
    } cases[] = {
        {OBDII_J1850VPW, 1, 0x82},           {OBDII_J1850VPW, -1, 0x49},
        {OBDII_J1850PWM, 1, 0x84},           {OBDII_J1850PWM, 2, 0x80},
        {OBDII_ISO9141_SLOW_INIT, 1, 0x81},  {OBDII_ISO9141_SLOW_INIT, -1, 0x10},
        {OBDII_ISO14230_FAST_INIT, 1, 0x81}, {OBDII_ISO14230_SLOW_INIT, -1, 0x88},
    };
    for (const Case& c : cases) {
        driver->SetProtocol(c.protocol);
        driver->SetExpectedResponseCount(c.expected);
        ASSERT_TRUE(driver->RealSendObdiiMessage(request));
        // The whole frame is taken off the line, so that the next case begins reading at its own
        // first byte.
        const std::vector<uint8_t> frame = pty.Receive(15, 1000);
        ASSERT_EQ(frame.size(), 15u);
        EXPECT_EQ(frame[1], c.command) << c.protocol << " " << c.expected;
    }
}

TEST_F(T16Test, BatteryVoltageAndPing)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    double volts = 0;
    ASSERT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusSuccess);
    EXPECT_NEAR(volts, 13.8, 1e-9);
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Interface ping successful!"));

    sim.SetSilent(true);
    EXPECT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusInterfaceCommFailure);
    // A failed reading sets the result to 0, so a caller cannot mistake the previous 13.8 for a
    // fresh value.
    EXPECT_EQ(volts, 0.0);
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_TRUE(Logged("T16ReceiveResponseMessage(): timeout (no data)"));
    EXPECT_TRUE(Logged("Interface ping failed!"));
}

TEST_F(T16Test, TheT21MovesSixteenByteReports)
{
    ASSERT_NO_FATAL_FAILURE(StartT21());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetProtocol(), OBDII_J1850VPW);
    EXPECT_TRUE(Logged("Found T21 USB HID device!"));
    sim.ClearTranscript();
    EXPECT_EQ(ExchangeMessages(*driver, J1979Request(0x01, 0x00, OBDII_J1850VPW), 1), std::vector<std::string>{kVpwPid00Reply});
    // The same 15 bytes as on the serial line with one 00 behind the sum, which fills the 16-byte
    // report. The padding is not part of the sum.
    EXPECT_EQ(sim.GetTranscript(), std::vector<std::string>{"22 82 05 68 6A F1 01 00 00 00 00 00 00 00 4B 00"});
    double volts = 0;
    ASSERT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusSuccess);
    EXPECT_NEAR(volts, 13.8, 1e-9);
}

// The 11 data bytes of a response are three header bytes and eight data bytes. The driver passes
// on all eight, so zeros at the end may be filling and the length of a message does not tell how
// much the car sent.
TEST_F(T16Test, ResponsesBecomeMessagesOfEightDataBytes)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(OBDII_J1850VPW), kObdiiStatusSuccess);
    EXPECT_EQ(ExchangeMessages(*driver, J1979Request(0x01, 0x0C, OBDII_J1850VPW)), std::vector<std::string>{"48 6B 10 : 41 0C 1A F8 00 00 00 00"});
    // A VIN comes as several messages.
    const auto vin = ExchangeMessages(*driver, J1979Request(0x09, 0x02, OBDII_J1850VPW));
    // A VIN has 17 characters and each message carries four bytes of it. Three leading zeros fill
    // it up to 20, which makes five messages.
    ASSERT_EQ(vin.size(), 5u);
    // The first message has the number 01, the three filling zeros and the first character, 0x31
    // for "1". The last 00 only fills the eight bytes.
    EXPECT_EQ(vin[0], "48 6B 10 : 49 02 01 00 00 00 31 00");
}

// The adapter has a different "no response" code for each kind of bus. All of them must end the
// exchange with the same message and no reply, while the code itself stays readable.
TEST_F(T16Test, NoResponseFromTheVehicle)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        int bus;
        ObdiiProtocolCode protocol;
        uint8_t code;  // the adapter's "no response" error
    } cases[] = {
        {kElmSimIso9141, OBDII_ISO9141_SLOW_INIT, 5},
        {kElmSimJ1850Pwm, OBDII_J1850PWM, 7},
        {kElmSimKwpFast, OBDII_ISO14230_FAST_INIT, 12},
    };
    for (const Case& c : cases) {
        UseBus(c.bus);
        ASSERT_EQ(driver->OpenConnection(c.protocol), kObdiiStatusSuccess);
        // The expected line is the same in all cases, so one left from the case before would
        // satisfy the check.
        ClearLog();
        // PID $07 is one nobody answers.
        EXPECT_TRUE(ExchangeMessages(*driver, J1979Request(0x01, 0x07, c.protocol)).empty());
        EXPECT_TRUE(LoggedExactly(kObdiiLogDriver, "T16 says there was no response from the vehicle.\n")) << c.bus;
        EXPECT_EQ(driver->GetLastErrorCode(), c.code);
    }
}

// The test plays the adapter and puts responses on the line before the driver reads, so several
// frames can wait there in a chosen order.
TEST_F(T16Test, AWrongCommandIsReadPastAndAWrongSumDropped)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    // This decides which response commands the driver accepts. On ISO 9141 a frame with 0x82 is
    // foreign although its sum is right, and the 0x81 behind it is the reply.
    driver->SetProtocol(OBDII_ISO9141_SLOW_INIT);
    std::vector<uint8_t> wire = Response(0x82, {0x48, 0x6B, 0x10, 0x41, 0x00});
    std::vector<uint8_t> good = Response(0x81, {0x48, 0x6B, 0x10, 0x41, 0x0D, 0x3C});
    wire.insert(wire.end(), good.begin(), good.end());
    ASSERT_TRUE(pty.Deliver(wire));
    ObdiiMessage message;
    ASSERT_TRUE(driver->ReceiveObdiiMessage(message, 300));
    EXPECT_EQ(MessageHex(message), "48 6B 10 : 41 0D 3C 00 00 00 00 00");
    EXPECT_TRUE(Logged("T16 gave the wrong response command."));

    // Adding one makes the sum wrong for certain, even if it wraps. With no other frame behind it,
    // the receive must run into its time-out.
    good.back() = static_cast<uint8_t>(good.back() + 1);
    ASSERT_TRUE(pty.Deliver(good));
    EXPECT_FALSE(driver->ReceiveObdiiMessage(message, 100));
    EXPECT_TRUE(Logged("T16IsValidSumCheckResponse(): invalid sum check"));

    // An error other than "no response" before the reply is read past too;
    // KWP replies may come with command 0x01.
    driver->SetProtocol(OBDII_ISO14230_FAST_INIT);
    // The data of an error response starts with the version, the error code and the capabilities,
    // here 0x21, 3 and 0x0F.
    wire = Response(0x80, {0x21, 0x03, 0x0F});
    good = Response(0x01, {0x83, 0xF1, 0x10, 0x41, 0x0D, 0x3C});
    wire.insert(wire.end(), good.begin(), good.end());
    ASSERT_TRUE(pty.Deliver(wire));
    ASSERT_TRUE(driver->ReceiveObdiiMessage(message, 300));
    EXPECT_EQ(MessageHex(message), "83 F1 10 : 41 0D 3C 00 00 00 00 00");
    // The three values from the error response are kept although a good reply followed it and was
    // returned.
    EXPECT_EQ(driver->GetLastErrorCode(), 3);
    EXPECT_EQ(driver->GetVersion(), 0x21);
    EXPECT_EQ(driver->GetInterfaceCapabilities(), 0x0F);
}

TEST_F(T16Test, SumCheckErrorsAreSentAgainAFewTimes)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(OBDII_J1850VPW), kObdiiStatusSuccess);
    sim.ClearTranscript();
    // Error code 2 is reported twice and then the simulator answers: the first request and two
    // repeats make the three frames counted below.
    sim.InjectError(2, 2);
    EXPECT_EQ(ExchangeMessages(*driver, J1979Request(0x01, 0x00, OBDII_J1850VPW), 1), std::vector<std::string>{kVpwPid00Reply});
    EXPECT_EQ(sim.GetTranscript().size(), 3u);
    EXPECT_EQ(CountLogged("Retrying..."), 2);

    // An adapter that keeps reporting it: the request goes out four times
    // in all, then the receive gives up.
    sim.ClearTranscript();
    // More errors than the driver has retries. The first request and three repeats make four
    // frames, and the exchange ends without a reply.
    sim.InjectError(2, 100);
    EXPECT_TRUE(ExchangeMessages(*driver, J1979Request(0x01, 0x00, OBDII_J1850VPW), 1).empty());
    EXPECT_EQ(sim.GetTranscript().size(), 4u);
    EXPECT_TRUE(Logged("Giving up after 3 retries!"));
}

TEST_F(T16Test, AStartedFrameGetsTwoSecondsMore)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(OBDII_J1850VPW), kObdiiStatusSuccess);
    // The driver's waits go by this clock in the first half. The second half returns to the
    // default one, because there a real thread lets real time pass.
    driver->SetWaitClock(FastWaitClock);
    sim.InjectFault(T16SimFault::kCutFrame);
    double volts = 0;
    EXPECT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusInterfaceCommFailure);
    EXPECT_TRUE(Logged("T16ReceiveResponseMessage(): timeout (partial response)"));

    // A frame whose rest comes within the time-out plus two seconds is read.
    driver->SetWaitClock(nullptr);
    // The simulator has to leave the line, or it would take the request that the thread below
    // waits for.
    sim.Stop();
    // The frame's first part is owed at once; the pause before its rest is
    // the adapter's own.
    SimOwedAnswer firstPart;
    // The thread uses locals by reference, so it has to be joined before the test returns.
    std::thread adapter([&] {
        // The answer starts only after the whole 15-byte request is in, as bytes sent earlier
        // might be thrown away as left-overs.
        pty.Receive(15, 1000);
        const std::vector<uint8_t> frame = Response(0x83, {0x3C});
        // Five of the 14 bytes go out first. The driver then holds the start of a frame, which is
        // what earns it the longer wait for the other nine.
        pty.Send({frame.begin(), frame.begin() + 5});
        firstPart.Paid();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.Send({frame.begin() + 5, frame.end()});
    });
    // An EXPECT on purpose: a failing ASSERT would return before the join, and destroying a thread
    // that was not joined ends the whole program.
    EXPECT_TRUE(driver->T16GetBatteryVoltage(&volts));
    adapter.join();
    // The one data byte 0x3C reads as 13.8 volts, the voltage the simulator reports in the other
    // tests.
    EXPECT_NEAR(volts, 13.8, 1e-9);
}

TEST_F(T16Test, FrameDumpsAtTraceLevel)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(OBDII_J1850VPW), kObdiiStatusSuccess);
    // Raised only after the connection is open, and the log is cleared, so that the dumps checked
    // below belong to the single A/D exchange.
    ObdiiSetDebugLevel(kObdiiLogVerbose);
    ClearLog();
    double volts = 0;
    ASSERT_TRUE(driver->T16GetBatteryVoltage(&volts));
    for (const char* line : {"T16DumpRequestMessage():\n", "Destination: 0x22\n",
                             "Command: 0x83 (Analog to Digital conversion)\n", "ByteCount: 0x00\n", "Data[10]: 0x00\n",
                             "SumCheck: 0x83\n", "T16DumpResponseMessage():\n",
                             "Command: 0x83 (Analog to Digital conversion response (battery voltage))\n",
                             "Data[0]: 0x3C\n"})
        EXPECT_TRUE(LoggedExactly(kObdiiLogVerbose, line)) << line;
    ClearLog();
    // The car is on VPW, so the ISO initialisation has to fail. The adapter then sends an error
    // response, which has a dump format of its own.
    EXPECT_FALSE(driver->T16InitializeInterfaceISO_9141_2());
    for (const char* line : {"T16DumpErrorResponseMessage():\n", "Version: 0x21\n",
                             "ErrorCode: 0x05 (No ISO response to the request message.)\n",
                             "InterfaceCapabilities: 0x0F\n", "Zero[7]: 0x00\n"})
        EXPECT_TRUE(LoggedExactly(kObdiiLogVerbose, line)) << line;
}

// Without a hint the buses are tried in a fixed order, seen in the commands: 0x80 for PWM, 0x49
// for VPW, 0x01 for ISO 9141, 0x85 for slow KWP and 0x87 for fast KWP. It ends at the first one
// the car answers. A hint goes in front of this order and is not taken out of it: VPW hinted for a
// slow KWP car is tried twice, giving 49, 80, 49, 01, 85.
TEST_F(T16Test, InitialisationTriesTheHintThenEveryBus)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        int bus;
        ObdiiProtocolCode hint;
        ObdiiStatusCode status;
        // The protocol the driver holds afterwards, 0 when no bus answered.
        ObdiiProtocolCode reached;
        std::vector<uint8_t> commands;  // after the A/D requests
    } cases[] = {
        {kElmSimKwpFast, ALL_OBDII, kObdiiStatusSuccess, OBDII_ISO14230_FAST_INIT, {0x80, 0x49, 0x01, 0x85, 0x87}},
        {kElmSimJ1850Pwm, ALL_OBDII, kObdiiStatusSuccess, OBDII_J1850PWM, {0x80}},
        {kElmSimJ1850Vpw, ALL_OBDII, kObdiiStatusSuccess, OBDII_J1850VPW, {0x80, 0x49}},
        {kElmSimIso9141, OBDII_ISO9141_SLOW_INIT, kObdiiStatusSuccess, OBDII_ISO9141_SLOW_INIT, {0x01}},
        {kElmSimKwpSlow, OBDII_ISO14230_SLOW_INIT, kObdiiStatusSuccess, OBDII_ISO14230_SLOW_INIT, {0x85}},
        {kElmSimKwpSlow, OBDII_J1850VPW, kObdiiStatusSuccess, OBDII_ISO14230_SLOW_INIT,
         {0x49, 0x80, 0x49, 0x01, 0x85}},
        {kElmSimCan11At500, ALL_OBDII, kObdiiStatusProtocolDetectFailed, 0, {0x80, 0x49, 0x01, 0x85, 0x87}},
    };
    for (const Case& c : cases) {
        UseBus(c.bus);
        sim.ClearTranscript();
        EXPECT_EQ(driver->OpenConnection(c.hint), c.status) << c.bus;
        EXPECT_EQ(driver->GetProtocol(), c.reached) << c.bus;
        std::vector<uint8_t> commands = sim.GetCommands();
        // The A/D requests (0x83) go to the adapter and not to a bus. They are taken out so that
        // only the order of the buses is compared.
        commands.erase(std::remove(commands.begin(), commands.end(), 0x83), commands.end());
        EXPECT_EQ(commands, c.commands) << c.bus;
        // Each case has to start from a closed connection.
        driver->CloseConnection();
    }
    // The last case fails at the car, not at the adapter, so the last event is still (1, 1). A
    // silent adapter gives (1, 0), as in the next test.
    EXPECT_EQ(StatusEvents().back(), std::make_pair(1, 1));
    EXPECT_TRUE(Logged("Initialization from OBD-II protocol hint (" + std::to_string(OBDII_ISO9141_SLOW_INIT) +
                       ") successful!"));
}

TEST_F(T16Test, TheLineRateIsFound)
{
    // Silent at 19200, the adapter answers at 9600.
    sim.SetDeviceRate(9600);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    // The rate the driver left the line at, which must be the one that brought an answer.
    EXPECT_EQ(sim.GetHostRate(), 9600u);
    EXPECT_TRUE(Logged("Trying 19200 baud..."));
    EXPECT_TRUE(Logged("Trying 9600 baud..."));

    // At neither rate.
    driver->CloseConnection();
    sim.SetDeviceRate(4800);
    // Only events from the two failing calls below are to be counted; together they must leave
    // exactly one.
    StatusEvents().clear();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    EXPECT_TRUE(Logged("Baud rate not detected!"));
    // Established directly: the adapter's silence is reported.
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(StatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
}

// A port kind the adapter is never on.
class NetworkPort : public PDataPort {
public:
    NetworkPort() : PDataPort(0) {}
    // The refusal has to rest on this type alone. The transfer methods all fail, so a driver that
    // tried to talk first would report a different status.
    uint32_t GetPortType() const override { return PDATAPORT_TYPE_TCP; }
    const PChar* GetName() const override { return u"tcp://127.0.0.1:35000"; }
    PString GetDescription() const override { return PString(GetName()); }
    bool DoReadByte(uint8_t*, uint32_t) override { return false; }
    bool DoWriteByte(uint8_t) override { return false; }
    bool DoRead(uint8_t*, uint32_t, uint32_t*, uint32_t) override { return false; }
    bool DoWrite(const uint8_t*, uint32_t) override { return false; }
    void DoFlush() override {}
};

TEST_F(T16Test, OtherPortKindsAreRefused)
{
    // Start is not needed, since the driver never gets as far as using a line.
    NewDriver(new NetworkPort);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInvalidDataPortType);
    EXPECT_TRUE(Logged("The T16 interface doesn't support this data port type!"));
}

TEST_F(T16Test, AVanishedAdapterFailsWithinTheTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(driver->OpenConnection(OBDII_J1850VPW), kObdiiStatusSuccess);
    sim.Vanish();
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    // "not sent" means the send itself failed. A request that goes out and gets no answer returns
    // an empty list instead.
    EXPECT_EQ(ExchangeMessages(*driver, J1979Request(0x01, 0x00, OBDII_J1850VPW)), std::vector<std::string>{"not sent"});
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceCommFailure);
}

// SetUp replaces that of T16Test without calling it: the search tests build their own serial ports
// and do not use the ttyT16 line. TearDown is inherited.
class T16SearchTest : public T16Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(SetUpSearch()); }

    // A second simulator for the USB side, so that sim can answer on a serial port at the same
    // time and the two can be told apart.
    T16Simulator usb;
};

TEST_F(T16SearchTest, UsbIsSearchedFirst)
{
    // The T21 answers on USB, a T16 on a serial port too.
    ASSERT_TRUE(sim.ServePty(&AddSerialPort("ttyS0")));
    // Must be installed before the connection is opened, as the search gets its USB port from this
    // function.
    ObdiiSetT21DataPortCreator([this](uint32_t flags) { return MakeSimulatedT21Port(usb, flags); });
    // Created without a port, which is what makes OpenConnection search for one.
    driver.reset(new TestT16(u"T16"));
    driver->SetInstance(&instance);
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetDataPort()->GetPortType(), uint32_t(PDATAPORT_TYPE_T21_USB_HID));
    EXPECT_EQ(UserLines(), (std::vector<std::string>{"Searching for T16 interface...", "Checking USB...",
                                                     "Found T16 interface on USB!"}));
    // The T16 on ttyS0 would have answered too. The empty transcript shows that the search stopped
    // at USB and wrote nothing to it.
    EXPECT_TRUE(sim.GetTranscript().empty());
    // The same order as in TearDown, which stops only sim: the driver releases its port before the
    // simulator behind it stops.
    driver.reset();
    usb.Stop();
}

TEST_F(T16SearchTest, WithoutUsbTheSerialPortsAreSearched)
{
    // No T21 present: its port exists but has no device.
    ObdiiSetT21DataPortCreator([](uint32_t flags) { return new ObdiiDataPortT21UsbHid(flags, nullptr); });
    // A port whose device is missing must be reported as not found and must not end the search.
    folders->AddDanglingPort("ttyS0");
    AddSerialPort("ttyS1");  // nobody answers there
    // At this rate the adapter does not understand the first attempt at 19200, so the search has
    // to try both rates on a port before it moves on.
    sim.SetDeviceRate(9600);
    ASSERT_TRUE(sim.ServePty(&AddSerialPort("ttyS2")));
    driver.reset(new TestT16(u"T16"));
    driver->SetInstance(&instance);
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    // The exact list also fixes the order: USB first, then the serial ports by name, each with its
    // result before the next one is checked.
    EXPECT_EQ(UserLines(), (std::vector<std::string>{
                               "Searching for T16 interface...", "Checking USB...", "T16 interface not found on USB!",
                               "Checking ttyS0...", "T16 interface not found on ttyS0!", "Checking ttyS1...",
                               "T16 interface not found on ttyS1!", "Checking ttyS2...",
                               "Found T16 interface on ttyS2!"}));
    EXPECT_EQ(driver->GetProtocol(), OBDII_J1850VPW);

    // Nowhere.
    sim.Vanish();
    // A new driver without a port starts the search afresh; the old one already holds the port it
    // found.
    driver.reset(new TestT16(u"T16"));
    driver->SetInstance(&instance);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceNotFound);
}

}  // namespace
}  // namespace adaptertest
