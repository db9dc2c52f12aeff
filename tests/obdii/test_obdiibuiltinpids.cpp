// The built-in trouble-code and voltage parameters against the fake
// adapter, and the aux-device parameter sets.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ptime.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiipidaem.h"
#include "obdii/obdiipidj2534input.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidplx.h"
#include "obdii/obdiipidproceiver.h"
#include "obdii/obdiipidtroublecodes.h"
#include "obdii/obdiipidvehiclevoltage.h"
#include "obdii/obdiipidzeitronix.h"
#include "pidtestkit.h"
#include "sim/obdii/fakeobdiiinterface.h"

using pidtest::Utf8;

namespace {

// A connected vehicle with one engine controller.
struct Vehicle {
    explicit Vehicle(ObdiiProtocolCode protocol)
    {
        // Silent cases have to wait until the response time-out has run, so it is kept short.
        instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, 20);
        fake.SetInstance(&instance);
        fake.SetClock(FakeObdiiClock::Now);
        fake.SetProtocol(protocol);
        ecm = fake.AddEcu(FakeEcu::Can11(0x7E8));
        // Attached last, when the adapter already has its clock, protocol and controller.
        instance.SetInterface(&fake);
    }
    // The adapter is a member here and not the instance's to keep, so it is detached before either
    // is destroyed.
    ~Vehicle() { instance.SetInterface(nullptr); }

    // Declared before instance, so that instance is destroyed first, while the adapter still
    // exists.
    FakeObdiiInterface fake;
    ObdiiInstance instance;
    int ecm;
};

// DefaultPostScan sends the service and turns the reply into text; DefaultScaleValue then puts
// that text into the value record. Both steps are checked for every reply.
TEST(BuiltInPidTest, TroubleCodeParametersReadTheirServiceIntoOneText)
{
    struct Case {
        const char* reply;  // "" for silence
        const char* codes;
    };
    // A reply is 43, a count, then two bytes a code. The top two bits of a code choose its letter
    // and the rest are its digits: 01 23 is P0123, C1 00 starts with bits 11 and is U0100, 81 04
    // starts with 10 and is B0104. 00 00 is left out, a repeated code is kept twice, and each code
    // is followed by a space.
    const Case cases[] = {
        {"43 02 01 23 00 00", "P0123 "},
        {"43 02 01 23 01 23", "P0123 P0123 "},
        {"43 03 01 23 C1 00 81 04", "P0123 U0100 B0104 "},
        {"43 00", ""},
        // A count beyond the bytes reads the missing bytes as 0, which are
        // no codes.
        {"43 04 01 23", "P0123 "},
    };
    for (const Case& c : cases) {
        // A new vehicle each time, so GetSends below holds this case's request alone.
        Vehicle vehicle(OBDII_ISO15765_11BIT_500);
        vehicle.fake.AddRule(vehicle.ecm, FakeHex("03"), {FakeReply(FakeHex(c.reply))});
        ObdiiPidTroubleCodes pid(kObdiiTroubleCodesStored, &vehicle.instance);
        uint64_t before = PTimeGetLocalMs();
        ASSERT_EQ(pid.DefaultPostScan(0), kObdiiStatusSuccess) << c.reply;
        EXPECT_EQ(Utf8(pid.GetCodesText()), c.codes) << c.reply;
        // The time stamp is compared in the low 32 bits of the clock. Unsigned subtraction
        // survives a wrap, 0x10 - 0xFFFFFFF0 being 32, and a stamp older than before would give a
        // huge number and fail.
        EXPECT_LT(pid.GetTimeStamp() - static_cast<uint32_t>(before), 5000u);

        ASSERT_EQ(pid.DefaultScaleValue(), kObdiiStatusSuccess);
        const PidValueRecord& value = pid.GetScaledValue();
        EXPECT_EQ(Utf8(value.UniqueId), "SAE.STORED_DTC");
        EXPECT_EQ(Utf8(value.DataId), "");
        // 2 goes with a text value, and the number beside it stays 0. The voltage parameter below
        // has type 1 and empty text.
        EXPECT_EQ(value.PidValueType, 2u);
        EXPECT_EQ(Utf8(value.EnglishValueString), c.codes);
        EXPECT_EQ(Utf8(value.MetricValueString), c.codes);
        EXPECT_EQ(value.EnglishValue, 0);
        EXPECT_EQ(value.TimeStamp, pid.GetTimeStamp());

        // The request went out functionally with the service alone.
        ASSERT_EQ(vehicle.fake.GetSends().size(), 1u);
        const ObdiiMessage& sent = vehicle.fake.GetSends()[0].message;
        EXPECT_EQ(FakeHexText(sent.GetData(), sent.GetDataLength()), "03");
        EXPECT_EQ(sent.GetAddressingType(), ObdiiMessage::kAddressingFunctional);
    }
}

TEST(BuiltInPidTest, MissingOrNegativeRepliesKeepTheOldCodes)
{
    Vehicle vehicle(OBDII_ISO15765_29BIT_500);
    // The final 1 lets a rule answer once, so the three scans below meet a reply, a refusal and
    // silence in turn, without changing the rules in between.
    vehicle.fake.AddRule(vehicle.ecm, FakeHex("07"), {FakeReply(FakeHex("47 01 01 23"))}, 1);
    vehicle.fake.AddNegativeRule(vehicle.ecm, FakeHex("07"), 0x11, 1);
    ObdiiPidTroubleCodes pid(kObdiiTroubleCodesPending, &vehicle.instance);
    ASSERT_EQ(pid.DefaultPostScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(Utf8(pid.GetCodesText()), "P0123 ");
    // 7F 07 11, then silence.
    EXPECT_EQ(pid.DefaultPostScan(0), kObdiiStatusSuccess);
    EXPECT_EQ(Utf8(pid.GetCodesText()), "P0123 ");
    EXPECT_EQ(pid.DefaultPostScan(0), kObdiiStatusSuccess);
    EXPECT_EQ(Utf8(pid.GetCodesText()), "P0123 ");

    // One request a scan: neither the refusal nor the silence is followed by a repeat.
    std::vector<std::string> sent;
    for (const FakeObdiiSend& send : vehicle.fake.GetSends())
        sent.push_back(FakeHexText(send.message.GetData(), send.message.GetDataLength()));
    EXPECT_EQ(sent, (std::vector<std::string>{"07", "07", "07"}));

    ObdiiPidTroubleCodes permanent(kObdiiTroubleCodesPermanent, &vehicle.instance);
    // No rule answers this service and the result is not looked at; only the request byte counts.
    permanent.DefaultPostScan(0);
    EXPECT_EQ(FakeHexText(vehicle.fake.GetSends().back().message.GetData(), 1), "0A");

    // A reply that does not come counts as success, but a request that cannot be sent is an error;
    // the old codes stay in both cases.
    vehicle.fake.SetRefuseSends(true);
    EXPECT_EQ(pid.DefaultPostScan(0), kObdiiStatusCommError);
    EXPECT_EQ(Utf8(pid.GetCodesText()), "P0123 ");

    // Sending is still refused here, so the invalid type must be noticed before a request is
    // tried.
    ObdiiPidTroubleCodes odd(4, &vehicle.instance);
    EXPECT_EQ(odd.DefaultPostScan(0), kObdiiStatusInvalidPidType);
    ObdiiInstance unconnected;
    ObdiiPidTroubleCodes alone(kObdiiTroubleCodesStored, &unconnected);
    EXPECT_EQ(alone.DefaultPostScan(0), kObdiiStatusInterfaceNotConnected);
}

TEST(BuiltInPidTest, TroubleCodesAreSupportedOnCanOnly)
{
    // GM_SWCAN is a CAN bus too and is still not supported, so the rule is a choice of protocols
    // and not CAN as such.
    const std::pair<ObdiiProtocolCode, bool> cases[] = {
        {OBDII_ISO15765_11BIT_500, true},  {OBDII_ISO15765_29BIT_250, true}, {FORD_MSCAN, true},
        {OBDII_J1850VPW, false},           {OBDII_J1850PWM, false},          {OBDII_ISO9141_SLOW_INIT, false},
        {OBDII_ISO14230_FAST_INIT, false}, {GM_SWCAN, false},
    };
    for (const auto& c : cases) {
        Vehicle vehicle(c.first);
        ObdiiPidTroubleCodes pid(kObdiiTroubleCodesStored, &vehicle.instance);
        EXPECT_EQ(pid.IsSupported(), c.second) << std::hex << c.first;
    }
    ObdiiInstance unconnected;
    EXPECT_FALSE(ObdiiPidTroubleCodes(kObdiiTroubleCodesStored, &unconnected).IsSupported());
}

TEST(BuiltInPidTest, VoltageParameterShowsTheAdaptersReading)
{
    Vehicle vehicle(OBDII_ISO15765_11BIT_500);
    ObdiiPidVehicleVoltage pid(&vehicle.instance);
    // The base adapter cannot read it.
    EXPECT_FALSE(pid.IsSupported());
    EXPECT_EQ(pid.DefaultPostScan(0), kObdiiStatusNotImplemented);

    // The same parameter object turns supported, so the answer follows the adapter's present state
    // and is not kept from construction or the first call.
    vehicle.fake.SetBatteryVoltage(12.64);
    EXPECT_TRUE(pid.IsSupported());
    ASSERT_EQ(pid.DefaultPostScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(pid.DefaultScaleValue(), kObdiiStatusSuccess);
    const PidValueRecord& value = pid.GetScaledValue();
    EXPECT_EQ(Utf8(value.UniqueId), "VEHICLE.VOLTAGE");
    EXPECT_EQ(value.PidValueType, 1u);
    // Compared exactly: the adapter's number is passed on without conversion, the same for both
    // unit systems.
    EXPECT_EQ(value.EnglishValue, 12.64);
    EXPECT_EQ(value.MetricValue, 12.64);
    EXPECT_EQ(Utf8(value.EnglishValueString), "");
    EXPECT_EQ(value.TimeStamp, pid.GetTimeStamp());

    ObdiiInstance unconnected;
    ObdiiPidVehicleVoltage alone(&unconnected);
    EXPECT_FALSE(alone.IsSupported());
    EXPECT_EQ(alone.DefaultPostScan(0), kObdiiStatusInterfaceNotConnected);
}

TEST(BuiltInPidTest, BuiltInParametersDescribeThemselves)
{
    ObdiiInstance instance;
    ObdiiPidTroubleCodes stored(kObdiiTroubleCodesStored, &instance);
    ObdiiPidTroubleCodes pending(kObdiiTroubleCodesPending, &instance);
    ObdiiPidTroubleCodes permanent(kObdiiTroubleCodesPermanent, &instance);
    ObdiiPidVehicleVoltage voltage(&instance);
    struct Row {
        ObdiiPid* pid;
        const char* id;
        const char* name;
        const char* category;
        const char* units;
        int32_t precision;
    };
    const Row rows[] = {
        {&stored, "SAE.STORED_DTC", "Stored Diagnostic Trouble Codes", "DTCs", "", 0},
        {&pending, "SAE.PENDING_DTC", "Pending Diagnostic Trouble Codes", "DTCs", "", 0},
        {&permanent, "SAE.PERMANENT_DTC", "Permanent Diagnostic Trouble Codes", "DTCs", "", 0},
        {&voltage, "VEHICLE.VOLTAGE", "Vehicle Voltage Level (usually the input voltage at the diagnostic connector)",
         "Voltage", "Volts", 2},
    };
    for (const Row& row : rows) {
        ObdiiPid* pid = row.pid;
        EXPECT_EQ(Utf8(pid->GetUniqueId()), row.id);
        EXPECT_EQ(Utf8(pid->GetName()), row.name);
        EXPECT_EQ(Utf8(pid->GetCategory()), row.category);
        EXPECT_EQ(Utf8(pid->GetManufacturer()), "Built-in");
        EXPECT_EQ(Utf8(pid->GetEnglishUnits()), row.units);
        EXPECT_EQ(Utf8(pid->GetMetricUnits()), row.units);
        EXPECT_EQ(pid->GetEnglishPrecision(), row.precision);
        EXPECT_EQ(pid->GetMetricPrecision(), row.precision);
        EXPECT_EQ(pid->GetPidType(), 100);
        EXPECT_FALSE(pid->HasPidInfo());
        // Nothing has to be ready before these are scanned, so both checks pass even without an
        // adapter. The value is fetched in DefaultPostScan, and ReadValue is not implemented for
        // them.
        EXPECT_EQ(pid->DefaultPreScan(0), kObdiiStatusSuccess);
        EXPECT_EQ(pid->DefaultPrimaryValidate(), kObdiiStatusSuccess);
        EXPECT_EQ(pid->ReadValue(false, 0), kObdiiStatusNotImplemented);
        EXPECT_EQ(pid->FindRequiredPids(), kObdiiStatusNotImplemented);
    }
}

//------------------------------------------------------------------------------
// Aux-device parameter sets

TEST(AuxPidSetTest, EachKindAddsItsChannelsInOrder)
{
    struct Set {
        const char16_t* kind;
        uint32_t count;
        const char* first;
        const char* last;
        int32_t type;
    };
    // TempDAQ and EEPod share type 10002: the channels of both are ObdiiPidJ2534Input objects,
    // told apart by their kind argument.
    const Set sets[] = {
        {u"Innovate MTS", 8, "AUX.MTS.AFR", "AUX.MTS.AUX5", 10001},
        {u"AEM", 2, "AUX.AEM.AFR", "AUX.AEM.LAMBDA", 10003},
        {u"TechEdge", 5, "AUX.TECHEDGE.AFR", "AUX.TECHEDGE.V3", 10004},
        {u"plx", 36, "AUX.PLX.LAMBDA_0", "AUX.PLX.DC", 10005},
        {u"ZEITRONIX", 16, "AUX.ZTX.AFR", "AUX.ZTX.USER2", 10006},
        {u"TempDAQ", 12, "AUX.TEMPDAQ.CH1_V", "AUX.TEMPDAQ.CH6_TEMP", 10002},
        {u"EEPod", 4, "AUX.EEPOD.CH1_V", "AUX.EEPOD.CH4_V", 10002},
        {u"Proceiver", 14, "AUX.PROCEIVER.RPM", "AUX.PROCEIVER.MTH", 10007},
    };
    for (const Set& set : sets) {
        // Each set gets an empty list of its own, so the count and the positions from 0 are those
        // of this set alone.
        ObdiiInstance instance;
        ObdiiPidList& list = *instance.GetPidList();
        ASSERT_TRUE(list.LoadAuxDevicePids(&instance, set.kind)) << Utf8(set.kind);
        ASSERT_EQ(list.GetCount(), set.count) << Utf8(set.kind);
        EXPECT_EQ(Utf8(list.GetAt(0)->GetUniqueId()), set.first);
        EXPECT_EQ(Utf8(list.GetAt(set.count - 1)->GetUniqueId()), set.last);
        for (uint32_t i = 0; i < set.count; ++i) {
            ObdiiPid* pid = list.GetAt(i);
            EXPECT_EQ(pid->GetPidType(), set.type);
            EXPECT_EQ(pid->GetPriority(), 1);
            EXPECT_EQ(pid->GetInstance(), &instance);
            // Every channel of a set is described and appears once.
            EXPECT_FALSE(pid->GetUniqueId().IsEmpty());
            EXPECT_FALSE(pid->GetName().IsEmpty());
            // An id used twice would give the same position for both channels, and one of them
            // would fail here.
            EXPECT_EQ(list.IndexOf(pid->GetUniqueId()), int32_t(i));
        }
    }

    ObdiiInstance instance;
    // Part of a name is not enough; Innovate MTS is the known one. A refused load must leave the
    // list empty.
    EXPECT_FALSE(instance.GetPidList()->LoadAuxDevicePids(&instance, u"Innovate"));
    EXPECT_FALSE(instance.GetPidList()->LoadAuxDevicePids(&instance, u""));
    EXPECT_EQ(instance.GetPidList()->GetCount(), 0u);
}

TEST(AuxPidSetTest, ChannelsCarryTheirDevicesTexts)
{
    ObdiiInstance instance;
    // The index picks the sensor and its texts: 301 is EGT_1, 1005 is VAC_1 and 1023 is NB_O2. The
    // last argument is the dedicated flag, read back below.
    ObdiiPidPLX egt(&instance, 301, false);
    ObdiiPidPLX vacuum(&instance, 1005, true);
    ObdiiPidPLX narrowband(&instance, 1023, false);
    ObdiiPidZeitronix rpm(&instance, 14);
    // Here channel and kind are separate arguments: channel 3 of the temperature kind gives
    // CH3_TEMP, channel 2 of the EEPod voltage kind gives CH2_V.
    ObdiiPidJ2534Input temperature(&instance, 3, kObdiiJ2534InputTempDaqTemperature);
    ObdiiPidJ2534Input eepod(&instance, 2, kObdiiJ2534InputEepodVoltage);
    ObdiiPidProceiver methanol(&instance, 14);
    ObdiiPidAEM lambda(&instance, 2);
    struct Row {
        ObdiiPid* pid;
        const char* id;
        const char* name;
        const char* manufacturer;
        const char* category;
        // Precisions come metric first, units English first; the rows must keep this order, since
        // two swapped numbers would still compile.
        int32_t metricPrecision;
        int32_t englishPrecision;
        const char* englishUnits;
        const char* metricUnits;
    };
    const Row rows[] = {
        {&egt, "AUX.PLX.EGT_1", "Exhaust Gas Temperature Sensor 1", "PLX", "Temperature", 1, 1, "\u00B0F", "\u00B0C"},
        {&vacuum, "AUX.PLX.VAC_1", "Vacuum Sensor 1", "PLX", "Airflow", 1, 2, "inHg", "kPa"},
        {&narrowband, "AUX.PLX.NB_O2", "Narrowband O2 Sensor", "PLX", "O2", 3, 0, "%", "V"},
        {&rpm, "AUX.ZTX.RPM_4CYL", "RPM (4 Cylinder Engine)", "Zeitronix", "Speed", 0, 0, "rpm", "rpm"},
        {&temperature, "AUX.TEMPDAQ.CH3_TEMP", "TempDAQ Channel 3 Temperature", "Drew Technologies", "Temperature", 1,
         1, "\u00B0F", "\u00B0C"},
        {&eepod, "AUX.EEPOD.CH2_V", "Channel 2 Voltage", "EEPod", "Voltage", 3, 3, "V", "V"},
        {&methanol, "AUX.PROCEIVER.MTH", "Methanol Flow", "Proceiver", "Fuel", 1, 1, "oz/min", "cc/min"},
        {&lambda, "AUX.AEM.LAMBDA", "AEM Wide Band O2 Sensor Lambda", "AEM", "O2", 3, 3, "Lambda", "Lambda"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Utf8(row.pid->GetUniqueId()), row.id);
        EXPECT_EQ(Utf8(row.pid->GetName()), row.name);
        EXPECT_EQ(Utf8(row.pid->GetManufacturer()), row.manufacturer);
        EXPECT_EQ(Utf8(row.pid->GetCategory()), row.category);
        // The two unit systems are checked apart because they can differ in kind: the narrowband
        // sensor shows a whole per cent in English units and volts with three decimals in metric.
        EXPECT_EQ(row.pid->GetMetricPrecision(), row.metricPrecision) << row.id;
        EXPECT_EQ(row.pid->GetEnglishPrecision(), row.englishPrecision) << row.id;
        EXPECT_EQ(Utf8(row.pid->GetEnglishUnits()), row.englishUnits) << row.id;
        EXPECT_EQ(Utf8(row.pid->GetMetricUnits()), row.metricUnits) << row.id;
    }
    EXPECT_TRUE(vacuum.IsDedicated());
    EXPECT_EQ(temperature.GetChannel(), 3u);

    // An index the device does not know: only the manufacturer and priority.
    ObdiiPidPLX unknown(&instance, 999, false);
    EXPECT_TRUE(unknown.GetUniqueId().IsEmpty());
    EXPECT_TRUE(unknown.GetName().IsEmpty());
    EXPECT_TRUE(unknown.GetEnglishUnits().IsEmpty());
    EXPECT_EQ(Utf8(unknown.GetManufacturer()), "PLX");
    EXPECT_EQ(unknown.GetPriority(), 1);
    // Here the manufacturer is missing as well, because it depends on the kind and 9 is none of
    // the known ones.
    ObdiiPidJ2534Input oddKind(&instance, 1, 9);
    EXPECT_TRUE(oddKind.GetUniqueId().IsEmpty());
    EXPECT_TRUE(oddKind.GetManufacturer().IsEmpty());
}

}  // namespace
