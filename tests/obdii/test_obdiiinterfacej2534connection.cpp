// The J2534 driver's connection life against the fake pass-thru library,
// checked on the calls the library saw.

#include <algorithm>

#include "j2534testkit.h"
#include "obdii/obdiij2534registry.h"

namespace j2534test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;

// Adds nothing to the kit's fixture. A test scripts the fake library with Configure, opens through
// the driver, then compares the recorded calls, the driver's getters and its log. In the call
// texts the device is 1 and channels are numbered from 100 in the order they are connected, so an
// extra or missing connect shifts the later numbers.
class J2534ConnectionTest : public J2534Test {};

TEST_F(J2534ConnectionTest, EveryObdiiProtocolIsTriedUntilTheVehicleAnswers)
{
    // Only an ISO 14230 ECU that wakes on the fast init.
    ASSERT_NO_FATAL_FAILURE(Configure("ecu kwpfast 10"));
    ASSERT_EQ(Open(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO14230_FAST_INIT);
    EXPECT_EQ(driver->GetJ2534Protocol(), ISO14230);
    // The CAN scans find nobody and never open an ISO 15765 channel; the
    // J1850 probes go unanswered; the 5-baud init fails and costs 5 s.
    EXPECT_THAT(fake->CallsStartingWith("PassThruConnect"),
                ElementsAre("PassThruConnect(1, 5, 0x0, 500000)", "PassThruConnect(1, 5, 0x100, 500000)",
                            "PassThruConnect(1, 1, 0x0, 10416)", "PassThruConnect(1, 2, 0x0, 41666)",
                            "PassThruConnect(1, 3, 0x0, 10400)", "PassThruConnect(1, 4, 0x0, 10400)"));
    // Six channels were connected and five closed again: the one that got an answer, 105, has to
    // stay open.
    EXPECT_EQ(CountCalls("PassThruDisconnect"), 5);
    EXPECT_THAT(Sleeps(), ElementsAre(5000u));
    // Channel numbers follow the connects above: 100 and 101 are the CAN scans, 102 and 103 the
    // J1850 probes, 104 ISO 9141 and 105 ISO 14230. The low bits of the first header byte hold the
    // data length: C1 for the single byte 81, C2 for 01 00. IsSupersetOf leaves order and further
    // calls open.
    EXPECT_THAT(Calls(), IsSupersetOf({"PassThruIoctl(103, SET_CONFIG, NODE_ADDRESS=0xF1)",
                                       "PassThruIoctl(104, SET_CONFIG, FIVE_BAUD_MOD=0x0)",
                                       "PassThruIoctl(104, FIVE_BAUD_INIT, 33)",
                                       "PassThruIoctl(105, FAST_INIT, C1 33 F1 81)",
                                       "PassThruWriteMsgs(105, 500) 4 0x0 C2 33 F1 01 00"}));
    // Each J1850 probe waited its 500 ms on the device's clock.
    EXPECT_GE(fake->TimeMs(), 2u * 500u);
    // The second number tells the outcome: 1 for this successful opening, 0 where
    // AnUnreadableDeviceIsClosedAndReported fails.
    EXPECT_THAT(StatusEvents(), ElementsAre(std::make_pair(1, 1)));
    EXPECT_TRUE(Logged("7 ISO14230 connection successful!"));
    // The device has no TempDAQ inputs and says so, which changes nothing.
    EXPECT_TRUE(Logged("7 Failed to set TempDAQ ADC_READINGS_PER_SECOND!"));
}

TEST_F(J2534ConnectionTest, AProtocolNoJ2534ChannelCarriesFailsBeforeConnecting)
{
    const ObdiiProtocolCode fordUbp = 0x21000321;
    EXPECT_EQ(Open(fordUbp), kObdiiStatusProtocolNotSupported);
    // The protocol is refused after the device has been opened and its version read, so the failed
    // opening still has to close the device. No channel was connected, hence no
    // PassThruDisconnect.
    EXPECT_THAT(Calls(), ElementsAre("PassThruOpen()", "PassThruReadVersion(1)", "PassThruClose(1)"));
    // The version had been read by then; a failed opening drops it again.
    EXPECT_EQ(driver->GetJ2534ApiVersion(), 0u);
    EXPECT_TRUE(Logged("7 Error: this protocol is not (currently) supported by J2534 interfaces."));
}

// The scan runs on a raw CAN channel, 100. The ECUs it finds go into the driver's table, and from
// the table come the flow-control filters of the ISO 15765 channel, 101.
TEST_F(J2534ConnectionTest, TheCanScanFindsEachObdiiEcuOnce)
{
    // The table holds what identifies an ECU on that bus: the reply identifier on 11-bit CAN (7E8,
    // whose flow-control identifier is 8 lower, 7E0), but just the address byte on 29-bit CAN (10,
    // which becomes 18 DA F1 10 for replies and 18 DA 10 F1 for flow control).
    struct Case {
        const char* ecus;
        ObdiiProtocolCode protocol;
        std::vector<uint32_t> table;
        std::vector<std::string> filters;
    };
    const Case cases[] = {
        {"ecu can11 7E8\necu can11 7E9",
         OBDII_ISO15765_11BIT_500,
         {0x7E8, 0x7E9},
         {"PassThruStartMsgFilter(101, FLOW_CONTROL) 6 0x40 mask=FF FF FF FF pattern=00 00 07 E8 flow=00 00 07 E0",
          "PassThruStartMsgFilter(101, FLOW_CONTROL) 6 0x40 mask=FF FF FF FF pattern=00 00 07 E9 flow=00 00 07 E1"}},
        {"ecu can29 10",
         OBDII_ISO15765_29BIT_500,
         {0x10},
         {"PassThruStartMsgFilter(101, FLOW_CONTROL) 6 0x140 mask=FF FF FF FF pattern=18 DA F1 10 flow=18 DA 10 F1"}},
        // Two replies from one ECU.
        {"ecu can11 7E8\necu can11 7E8",
         OBDII_ISO15765_11BIT_500,
         {0x7E8},
         {"PassThruStartMsgFilter(101, FLOW_CONTROL) 6 0x40 mask=FF FF FF FF pattern=00 00 07 E8 flow=00 00 07 E0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ecus);
        // The reset matters as much as the new driver: the expected texts name channels 100 and
        // 101 in each case, so the numbering has to start over, and ECUs of the previous case must
        // not answer.
        ASSERT_NO_FATAL_FAILURE(Configure(std::string("reset\n") + c.ecus));
        NewDriver();
        ASSERT_EQ(Open(c.protocol), kObdiiStatusSuccess);
        const PArrayUint32& table = driver->GetCanObdiiEcuTable();
        // GetAt gives a pointer into the array, used here as a range of GetCount elements. The
        // table cannot be empty at this point, as each case has at least one ECU.
        EXPECT_EQ(std::vector<uint32_t>(table.GetAt(0), table.GetAt(0) + table.GetCount()), c.table);
        // The whole list is compared, so a second filter for the ECU that replied twice would fail
        // here.
        EXPECT_EQ(fake->CallsStartingWith("PassThruStartMsgFilter(101"), c.filters);
        // The scan's own pass filter on the raw channel is stopped again.
        EXPECT_EQ(CountCalls("PassThruStopMsgFilter(100, "), 1);
        EXPECT_EQ(driver->GetJ2534Protocol(), ISO15765);
        EXPECT_EQ(driver->GetJ2534ChannelId(), 101u);
    }
}

TEST_F(J2534ConnectionTest, J1850PwmJoinsTheFunctionalAddress)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu pwm 10"));
    ASSERT_EQ(Open(OBDII_J1850PWM), kObdiiStatusSuccess);
    // CallsFrom gives the recorded calls from the first one with this prefix on. 6B is the
    // functional address replies are sent to, as in the header 48 6B 10; a PWM device passes on
    // functional messages for the addresses in its lookup table, so without this entry the replies
    // would not arrive.
    EXPECT_THAT(CallsFrom("PassThruIoctl(100, SET_CONFIG, NODE_ADDRESS"),
                testing::IsSupersetOf({"PassThruIoctl(100, SET_CONFIG, NODE_ADDRESS=0xF1)",
                                       "PassThruIoctl(100, ADD_TO_FUNCT_MSG_LOOKUP_TABLE, 6B)"}));

    // A device that will not join it leaves the channel at once.
    ASSERT_NO_FATAL_FAILURE(Configure("reset\necu pwm 10\nfail 7 ADD_TO_FUNCT_MSG_LOOKUP_TABLE\n"));
    NewDriver();
    EXPECT_EQ(Open(OBDII_J1850PWM), kObdiiStatusProtocolDetectFailed);
    const std::vector<std::string> after = CallsFrom("PassThruIoctl(100, ADD_TO_FUNCT_MSG_LOOKUP_TABLE");
    // Guards the indexing below. Entry 0 is the refused ioctl itself; the error text is fetched
    // next and the channel closed right after it, with no filter set in between.
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after[1], "PassThruGetLastError()");
    EXPECT_EQ(after[2], "PassThruDisconnect(100)");
    EXPECT_THAT(Calls(), Not(Contains(testing::StartsWith("PassThruStartMsgFilter"))));
}

TEST_F(J2534ConnectionTest, PinSwitchedCanConnectsWithoutAScan)
{
    // No ECU is configured, and the opening still succeeds: for this code a connected channel with
    // its pins selected is enough, and no vehicle has to answer.
    ASSERT_EQ(Open(FORD_MSCAN), kObdiiStatusSuccess);
    EXPECT_EQ(driver->GetProtocol(), FORD_MSCAN);
    EXPECT_EQ(driver->GetJ2534Protocol(), ISO15765_PS);
    EXPECT_EQ(driver->GetJ2534BaudRate(), 125000u);
    // 32773 is 0x8005, the ProtocolID of ISO15765_PS. The pin value packs two pins into two bytes:
    // 0x30B is 3 in the high byte and 0x0B, 11, in the low byte, matching the log line below.
    EXPECT_THAT(CallsFrom("PassThruConnect"),
                IsSupersetOf({"PassThruConnect(1, 32773, 0x0, 125000)", "PassThruIoctl(100, SET_CONFIG, J1962_PINS=0x30B)"}));
    EXPECT_EQ(CountCalls("PassThruConnect"), 1);
    EXPECT_EQ(CountCalls("PassThruStartMsgFilter"), 0);
    EXPECT_TRUE(Logged("7 Selecting SAE J1962 pin 3 and pin 11..."));

    // An 02.02 device cannot switch pins.
    FakePassThru old(FakePassThruBuild::k0202);
    Register0202("Old", "Box", "Old Box", old.Path());
    NewDriver();
    ASSERT_NO_FATAL_FAILURE(ConfigurePath(""));
    EXPECT_EQ(driver->OpenConnection(FORD_MSCAN), kObdiiStatusProtocolDetectFailed);
    // In the 02.02 interface there is no PassThruOpen or PassThruClose, and the calls carry
    // neither a device id nor a baud rate. The pins are dealt with after the connect, so the
    // refusal has a channel to close.
    EXPECT_THAT(old.Calls(), ElementsAre("PassThruReadVersion()", "PassThruConnect(32773, 0x0)", "PassThruDisconnect(100)"));
    EXPECT_TRUE(Logged("7 This J2534 interface (v02.02) doesn't support J1962 pin-switching!"));
}

TEST_F(J2534ConnectionTest, BatteryVoltage)
{
    // The fake takes the voltage in millivolts, the unit of READ_VBATT; the driver divides by
    // 1000, so 12630 becomes 12.63 and is logged with one decimal.
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8\nvbatt 12630"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    double volts = -1;
    EXPECT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusSuccess);
    EXPECT_NEAR(volts, 12.63, 1e-9);
    EXPECT_TRUE(Logged("7 Battery voltage is: 12.6"));
    // The voltage is read from the device, 1, and not from the open channel.
    EXPECT_EQ(Calls().back(), "PassThruIoctl(1, READ_VBATT)");

    ASSERT_NO_FATAL_FAILURE(Configure("fail 8 READ_VBATT"));
    EXPECT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusInterfaceCommFailure);
    // A failed read sets the output to 0 and does not leave the 12.63 of the earlier call in it.
    EXPECT_EQ(volts, 0.0);
}

TEST_F(J2534ConnectionTest, AnUnreadableDeviceIsClosedAndReported)
{
    ASSERT_NO_FATAL_FAILURE(Configure("fail 8 PassThruReadVersion"));
    EXPECT_EQ(Open(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    // PassThruOpen had succeeded, so the failing version read must still be followed by a close,
    // or the device would stay open.
    EXPECT_THAT(Calls(), ElementsAre("PassThruOpen()", "PassThruReadVersion(1)", "PassThruClose(1)"));
    EXPECT_THAT(StatusEvents(), ElementsAre(std::make_pair(1, 0)));
    EXPECT_EQ(driver->GetJ2534ApiVersion(), 0u);

    // A device that will not open is not closed either.
    ASSERT_NO_FATAL_FAILURE(Configure("reset\nfail 14 PassThruOpen"));
    NewDriver();
    EXPECT_EQ(Open(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    EXPECT_THAT(Calls(), ElementsAre("PassThruOpen()"));
    // The list above shows no PassThruGetLastError, so this text is the driver's own for error 14.
    // For error 7 in the J1850 PWM test it asks the library.
    EXPECT_TRUE(Logged("1 Description: Device is currently open."));
}

TEST_F(J2534ConnectionTest, NoVehicleOnAnyProtocol)
{
    // The fake has no ECU here, so the scan on the raw channel ends with an empty table, which for
    // an OBD-II code fails the opening.
    EXPECT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusProtocolDetectFailed);
    EXPECT_EQ(driver->GetProtocol(), 0u);
    EXPECT_EQ(driver->GetJ2534ConnectFlags(), 0u);
    // The OBD-II CAN code never gets past its scan.
    EXPECT_EQ(CountCalls("PassThruConnect(1, 6"), 0);
    EXPECT_TRUE(Logged("7 Failed to build CAN OBD-II ECU table for OBD-II protocol!"));
    EXPECT_THAT(Calls(), Contains("PassThruClose(1)"));
}

TEST_F(J2534ConnectionTest, CloseConnectionUnwindsEverything)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    // Drops the calls of the opening, so that the list below holds the closing alone.
    fake->ClearCalls();
    EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
    // The channel goes before the device it belongs to. Channel 100 is missing because the opening
    // had already closed the scan's raw channel.
    EXPECT_THAT(Calls(), ElementsAre("PassThruDisconnect(101)", "PassThruClose(1)"));
    EXPECT_EQ(driver->GetProtocol(), 0u);
    EXPECT_EQ(driver->GetJ2534ChannelId(), 0u);
    EXPECT_EQ(driver->GetJ2534ApiVersion(), 0u);
    EXPECT_EQ(driver->GetFlowFilterFirstValues().GetCount(), 0u);
}

TEST_F(J2534ConnectionTest, ReestablishingReopensADeviceThatStoppedAnswering)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);

    fake->ClearCalls();
    // With a device that still answers, the channels are connected anew on the open device. This
    // uses up two more numbers, 102 for the scan and 103 for ISO 15765, which is why the next
    // round begins by disconnecting 103.
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
    EXPECT_THAT(Calls(), Not(Contains("PassThruOpen()")));

    ASSERT_NO_FATAL_FAILURE(Configure("fail 8 1 PassThruReadVersion"));
    fake->ClearCalls();
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 5u);
    // Reading the version serves as the test whether the device still answers. When it fails, the
    // device is closed and opened again, and the scan starts without another version read.
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 5),
                ElementsAre("PassThruDisconnect(103)", "PassThruReadVersion(1)", "PassThruClose(1)", "PassThruOpen()",
                            "PassThruConnect(1, 5, 0x0, 500000)"));
    EXPECT_EQ(driver->GetJ2534Protocol(), ISO15765);
    EXPECT_EQ(driver->GetProtocol(), OBDII_ISO15765_11BIT_500);

    // The vehicle gone: 104, the library still bound.
    ASSERT_NO_FATAL_FAILURE(Configure("reset"));
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusProtocolDetectFailed);
    // The failed openings above that check the version expect 0; a failed re-establishing keeps
    // it, so the caller can try again without opening anew.
    EXPECT_EQ(driver->GetJ2534ApiVersion(), kJ2534ApiVersion0404);
}

TEST_F(J2534ConnectionTest, ChannelParametersOfProtocolCodes)
{
    // The pins field has the layout of J1962_PINS, one pin per byte: 0x030B is pins 3 and 11,
    // 0x0100 is pin 1 alone.
    struct Case {
        ObdiiProtocolCode code;
        uint32_t protocolId, flags, baudRate, pins;
        bool supported;
    };
    const Case cases[] = {
        {OBDII_J1850VPW, J1850VPW, 0, 10416, 0, true},
        {OBDII_ISO15765_29BIT_250, ISO15765, CAN_29BIT_ID, 250000, 0, true},
        {FORD_MSCAN, ISO15765_PS, 0, 125000, 0x030B, true},
        {GM_SWCAN, SW_ISO15765_PS, 0, 33333, 0x0100, true},
        {SUBARU_SSM, ISO14230, 0, 4800, 0, true},
        {FORD_ISO9141, ISO9141, 0, 10400, 0, true},
        {0x22020053, ISO9141, 0, 10400, 0, true},
        {0x00000022, 0, 0, 0, 0, true},  // a family only pin-switched
        {0x21000321, 0, 0, 9600, 0x0300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Preset to 1 so that an expected 0 proves the function wrote the value, also for codes
        // without a ProtocolID.
        uint32_t protocolId = 1, flags = 1, baudRate = 1, pins = 1;
        ObdiiInterfaceJ2534::GetJ2534ChannelParameters(c.code, protocolId, flags, baudRate, pins);
        EXPECT_EQ(protocolId, c.protocolId);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(baudRate, c.baudRate);
        EXPECT_EQ(pins, c.pins);
        // Support cannot be read off the parameters: 0x00000022 yields zeros and counts as
        // supported, while 0x21000321 yields a baud rate and pins and does not.
        EXPECT_EQ(ObdiiInterfaceJ2534::IsSupportedObdiiProtocol(c.code), c.supported);
    }
    EXPECT_EQ(S(ObdiiInterfaceJ2534::GetJ2534ProtocolName(SW_CAN_PS)), "SW_CAN_PS");
    EXPECT_EQ(S(ObdiiInterfaceJ2534::GetJ2534ProtocolName(11)), "UNKNOWN");
}

}  // namespace
}  // namespace j2534test
