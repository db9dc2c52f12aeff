/*
 * These tests pin down how numbered settings are described, stored and read back, and how a plain
 * read can differ from the stored value. Some run with no instance behind the environment, so only
 * stored values and defaults show. Others build a full instance, attach an interface or add a
 * vehicle variable, and compare the adjusted read with the raw one requested by a true third
 * argument. The last test covers parsing and lookup of the vehicle variables, one of which feeds
 * the bus idle setting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiivehicleselection.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

class FakeInterface : public FakeObdiiInterface {
public:
    // The type is fixed at construction, before the adapter is attached, because the response
    // timeout read depends on the type of the attached interface.
    explicit FakeInterface(uint32_t type) { SetInterfaceType(type); }
};

// Walks every index from 0 to 16 and checks the description, the default, and that reading a
// setting as the wrong kind is refused.
TEST(ObdiiEnvironmentTest, DefaultsAndDescriptions)
{
    struct Row {
        uint32_t index;
        const char16_t* description;
        // NAN chooses the branch in the loop below. It compares unequal to everything, itself
        // included, so the loop must test it with isnan.
        double number;  // NAN for the text setting
    };
    const Row rows[] = {
        {0, u"Multiplex Engineering T16 Destination Address", 34},
        {1, u"ISO & KWP Keep Alive Interval", 2500},
        {2, u"ElmScan Response Timeout", 300},  // reads setting 6
        {3, u"Priority 2 PID Frame Wait Count", 10},
        {4, u"Priority 3 PID Frame Wait Count", 5},
        {5, u"Primary ECU Address", 0},
        {6, u"OBD-II Response Timeout", 300},
        {7, u"OBD-II Worker Timeout", 0},
        {8, u"", 0},
        {9, u"Enable Logging Without PID Validation", 0},
        {10, u"PID Logging Retry Count", 3},
        {11, u"Enforce ELM Interface Type", 0},
        {12, u"Disable OBD-II Mode $09 Support", 0},
        {13, u"Disable Asynchronous Data Port I/O", 0},
        {14, u"Desired OBD-II Interface Baud Rate", 115200},
        {15, u"J2534 Driver Path", NAN},
        {16, u"Minimum Vehicle Bus Idle Time", 0},
    };
    // With a null instance there is no interface or vehicle to adjust the values, so the reads
    // give the plain defaults.
    ObdiiEnvironment environment(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        PString description;
        EXPECT_EQ(environment.GetDescription(row.index, description), kObdiiStatusSuccess);
        EXPECT_EQ(std::u16string(description.GetText()), row.description);
        // Neither -1 nor the text "untouched" is a default in the table, so a refused read that
        // still wrote to its output would show up.
        double number = -1;
        PString text(u"untouched");
        if (std::isnan(row.number)) {
            EXPECT_EQ(environment.GetNumber(row.index, number), kObdiiStatusEnvironmentNotNumber);
            EXPECT_EQ(number, -1);
            EXPECT_EQ(environment.GetString(row.index, text), kObdiiStatusSuccess);
            EXPECT_TRUE(text.IsEmpty());
        } else {
            EXPECT_EQ(environment.GetNumber(row.index, number), kObdiiStatusSuccess);
            EXPECT_EQ(number, row.number);
            EXPECT_EQ(environment.GetString(row.index, text), kObdiiStatusEnvironmentNotString);
            EXPECT_EQ(std::u16string(text.GetText()), u"untouched");
        }
    }
}

// An index that doesn't exist and a setting of the other kind give different status codes, and
// neither kind of failure may change the caller's variable.
TEST(ObdiiEnvironmentTest, UnknownIndexesAndWrongKinds)
{
    ObdiiEnvironment environment(nullptr);
    double number = -1;
    uint32_t integer = 99;
    bool flag = true;
    PString text(u"untouched");
    // 17 is the first index past the last setting, and 0xFFFFFFFF is the largest index a uint32_t
    // can hold.
    for (uint32_t index : {17u, 100u, 0xFFFFFFFFu}) {
        EXPECT_EQ(environment.GetNumber(index, number), kObdiiStatusUnknownEnvironmentVariable);
        EXPECT_EQ(environment.GetUInt32(index, integer), kObdiiStatusUnknownEnvironmentVariable);
        EXPECT_EQ(environment.GetBool(index, flag), kObdiiStatusUnknownEnvironmentVariable);
        EXPECT_EQ(environment.GetString(index, text), kObdiiStatusUnknownEnvironmentVariable);
        EXPECT_EQ(environment.SetNumber(index, 1), kObdiiStatusUnknownEnvironmentVariable);
        EXPECT_EQ(environment.SetString(index, u"x"), kObdiiStatusUnknownEnvironmentVariable);
        EXPECT_EQ(environment.GetDescription(index, text), kObdiiStatusUnknownEnvironmentVariable);
    }
    // The outputs are checked once after the loop, since a write by any of the failed reads would
    // still be visible here.
    EXPECT_EQ(number, -1);
    EXPECT_EQ(integer, 99u);
    EXPECT_TRUE(flag);
    EXPECT_EQ(std::u16string(text.GetText()), u"untouched");

    // Index 0 holds a number and 15 holds text, so both exist and the status names the wrong kind
    // instead of an unknown index.
    EXPECT_EQ(environment.GetString(0, text), kObdiiStatusEnvironmentNotString);
    EXPECT_EQ(environment.SetString(0, u"x"), kObdiiStatusEnvironmentNotString);
    EXPECT_EQ(environment.GetNumber(15, number), kObdiiStatusEnvironmentNotNumber);
    EXPECT_EQ(environment.GetUInt32(15, integer), kObdiiStatusEnvironmentNotNumber);
    EXPECT_EQ(environment.GetBool(15, flag), kObdiiStatusEnvironmentNotNumber);
    EXPECT_EQ(environment.SetNumber(15, 1), kObdiiStatusEnvironmentNotNumber);

    EXPECT_EQ(environment.SetString(15, u"/usr/lib/j2534/libpassthru.so"), kObdiiStatusSuccess);
    EXPECT_EQ(environment.GetString(15, text, true), kObdiiStatusSuccess);
    EXPECT_EQ(std::u16string(text.GetText()), u"/usr/lib/j2534/libpassthru.so");
}

// Setting 2 has a description and can be read, but it stores nothing of its own. Reads are served
// from setting 6, and writes are refused as if the index were unknown.
TEST(ObdiiEnvironmentTest, SettingTwoReadsSettingSixAndCannotBeWritten)
{
    ObdiiEnvironment environment(nullptr);
    EXPECT_EQ(environment.SetNumber(kObdiiEnvResponseTimeout, 500), kObdiiStatusSuccess);
    EXPECT_EQ(environment.SetNumber(kObdiiEnvElmScanResponseTimeout, 42), kObdiiStatusUnknownEnvironmentVariable);
    EXPECT_EQ(environment.SetString(kObdiiEnvElmScanResponseTimeout, u"42"), kObdiiStatusUnknownEnvironmentVariable);
    double number = 0;
    uint32_t integer = 0;
    // The raw read gives 500, the value just written to setting 6, not the default of 300 and not
    // the rejected 42.
    EXPECT_EQ(environment.GetNumber(kObdiiEnvElmScanResponseTimeout, number, true), kObdiiStatusSuccess);
    EXPECT_EQ(number, 500);
    EXPECT_EQ(environment.GetUInt32(kObdiiEnvElmScanResponseTimeout, integer), kObdiiStatusSuccess);
    EXPECT_EQ(integer, 500u);
}

// Settings are stored as doubles, and the integer read drops the fraction and clamps to the
// uint32_t range: 2.9 gives 2, -3.7 gives 0, 1e12 gives 4294967295 and NAN gives 0. The truth read
// follows the truncated integer, so 0.5 counts as false.
TEST(ObdiiEnvironmentTest, IntegerAndTruthReadsTruncate)
{
    ObdiiEnvironment environment(nullptr);
    const std::pair<double, uint32_t> cases[] = {
        {0.5, 0}, {2.9, 2}, {0, 0}, {-3.7, 0}, {4294967295.0, 4294967295u}, {1e12, 4294967295u}, {NAN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(environment.SetNumber(kObdiiEnvDisableAsyncDataPortIo, c.first), kObdiiStatusSuccess);
        uint32_t integer = 99;
        // The flag starts as the opposite of the expected answer, so a read that left it alone
        // would fail the check below.
        bool flag = !c.second;
        EXPECT_EQ(environment.GetUInt32(kObdiiEnvDisableAsyncDataPortIo, integer), kObdiiStatusSuccess);
        EXPECT_EQ(integer, c.second);
        EXPECT_EQ(environment.GetBool(kObdiiEnvDisableAsyncDataPortIo, flag), kObdiiStatusSuccess);
        EXPECT_EQ(flag, c.second != 0);
    }
}

// Two interface types double the plain response timeout, 500 to 1000, while the others leave it at
// 500. The stored value stays 500 throughout, as the raw read shows.
TEST(ObdiiEnvironmentTest, ResponseTimeoutDoublesOnInnovateAndGolink)
{
    struct Case {
        uint32_t type;
        double adjusted;
    };
    const Case cases[] = {
        {kObdiiInterfaceTypeInnovate, 1000},
        {kObdiiInterfaceTypeGolink, 1000},
        {kObdiiInterfaceTypeElm, 500},
        {kObdiiInterfaceTypeJ2534, 500},
        {kObdiiInterfaceTypeDummy, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case gets a new instance, so no interface or setting carries over from the case
        // before.
        ObdiiInstance instance;
        ObdiiEnvironment* environment = instance.GetEnvironment();
        environment->SetNumber(kObdiiEnvResponseTimeout, 500);
        FakeInterface adapter(c.type);
        instance.SetInterface(&adapter);

        double number = 0;
        uint32_t integer = 0;
        EXPECT_EQ(environment->GetNumber(kObdiiEnvResponseTimeout, number), kObdiiStatusSuccess);
        EXPECT_EQ(number, c.adjusted);
        EXPECT_EQ(environment->GetUInt32(kObdiiEnvResponseTimeout, integer), kObdiiStatusSuccess);
        EXPECT_EQ(integer, uint32_t(c.adjusted));
        EXPECT_EQ(environment->GetNumber(kObdiiEnvResponseTimeout, number, true), kObdiiStatusSuccess);
        EXPECT_EQ(number, 500);
        // Setting 2 is always adjusted, also when read raw.
        EXPECT_EQ(environment->GetNumber(kObdiiEnvElmScanResponseTimeout, number, true), kObdiiStatusSuccess);
        EXPECT_EQ(number, c.adjusted);
        EXPECT_EQ(environment->GetUInt32(kObdiiEnvElmScanResponseTimeout, integer, true), kObdiiStatusSuccess);
        EXPECT_EQ(integer, uint32_t(c.adjusted));
        // Other settings are not touched.
        EXPECT_EQ(environment->GetNumber(kObdiiEnvIsoKwpKeepAliveInterval, number), kObdiiStatusSuccess);
        EXPECT_EQ(number, 2500);

        // The doubling is worked out at read time, so it ends once the interface is detached. The
        // adapter is declared after the instance and is destroyed first, so detaching also keeps
        // the instance from holding a dangling pointer.
        instance.SetInterface(nullptr);
        EXPECT_EQ(environment->GetNumber(kObdiiEnvResponseTimeout, number), kObdiiStatusSuccess);
        EXPECT_EQ(number, 500);
    }
}

// The plain read returns the larger of the stored setting and the vehicle's variable, while the
// raw read returns the setting alone.
TEST(ObdiiEnvironmentTest, MinimumBusIdleTimeRisesToTheVehicleVariable)
{
    ObdiiInstance instance;
    ObdiiEnvironment* environment = instance.GetEnvironment();
    double number = -1;
    uint32_t integer = 99;

    // No variable: as stored.
    EXPECT_EQ(environment->GetUInt32(kObdiiEnvMinimumBusIdleTime, integer), kObdiiStatusSuccess);
    EXPECT_EQ(integer, 0u);

    // The text is parsed as a floating-point number, so the number read gives 20.5 and the integer
    // read truncates that to 20.
    instance.GetVehicleSelection()->AddVehicleVariable(u"min_bus_idle", u"20.5");
    EXPECT_EQ(environment->GetUInt32(kObdiiEnvMinimumBusIdleTime, integer), kObdiiStatusSuccess);
    EXPECT_EQ(integer, 20u);
    EXPECT_EQ(environment->GetNumber(kObdiiEnvMinimumBusIdleTime, number), kObdiiStatusSuccess);
    EXPECT_EQ(number, 20.5);
    EXPECT_EQ(environment->GetUInt32(kObdiiEnvMinimumBusIdleTime, integer, true), kObdiiStatusSuccess);
    EXPECT_EQ(integer, 0u);
    EXPECT_EQ(environment->GetNumber(kObdiiEnvMinimumBusIdleTime, number, true), kObdiiStatusSuccess);
    EXPECT_EQ(number, 0);

    // A larger setting wins, and the setting itself never changes.
    environment->SetNumber(kObdiiEnvMinimumBusIdleTime, 30);
    EXPECT_EQ(environment->GetUInt32(kObdiiEnvMinimumBusIdleTime, integer), kObdiiStatusSuccess);
    EXPECT_EQ(integer, 30u);
    // 20.25 and 20.5 are equal once truncated. The number read of 20.5 shows that the two are
    // compared with their fractions, before the integer read truncates the winner.
    environment->SetNumber(kObdiiEnvMinimumBusIdleTime, 20.25);
    EXPECT_EQ(environment->GetNumber(kObdiiEnvMinimumBusIdleTime, number), kObdiiStatusSuccess);
    EXPECT_EQ(number, 20.5);
    EXPECT_EQ(environment->GetUInt32(kObdiiEnvMinimumBusIdleTime, integer), kObdiiStatusSuccess);
    EXPECT_EQ(integer, 20u);

    // The variable only touches setting 16.
    EXPECT_EQ(environment->GetNumber(kObdiiEnvPrimaryEcuAddress, number), kObdiiStatusSuccess);
    EXPECT_EQ(number, 0);
}

// The instance's own query follows the truth read of the setting: 0.5 truncates to 0 and leaves
// asynchronous I/O enabled, while 1 disables it.
TEST(ObdiiEnvironmentTest, AsyncDataPortIoSwitch)
{
    ObdiiInstance instance;
    EXPECT_FALSE(instance.IsAsyncDataPortIoDisabled());
    instance.GetEnvironment()->SetNumber(kObdiiEnvDisableAsyncDataPortIo, 0.5);
    EXPECT_FALSE(instance.IsAsyncDataPortIoDisabled());
    instance.GetEnvironment()->SetNumber(kObdiiEnvDisableAsyncDataPortIo, 1);
    EXPECT_TRUE(instance.IsAsyncDataPortIoDisabled());
}

// Names are matched without regard to case, and when a name was added twice the first value wins.
// A leading $ marks hexadecimal, so $1F is 31, and other text is read as decimal up to the first
// character that doesn't fit: 12abc gives 12 and 0x1F gives 0.
TEST(ObdiiVehicleSelectionTest, VehicleVariables)
{
    ObdiiVehicleSelection vehicle;
    vehicle.AddVehicleVariable(u"HEX", u"$1F");
    vehicle.AddVehicleVariable(u"DEC", u"31");
    vehicle.AddVehicleVariable(u"CPREFIX", u"0x1F");
    vehicle.AddVehicleVariable(u"TRAILING", u"12abc");
    vehicle.AddVehicleVariable(u"Twice", u"1");
    vehicle.AddVehicleVariable(u"TWICE", u"2");

    const std::pair<const char16_t*, uint32_t> cases[] = {
        {u"HEX", 31}, {u"dec", 31}, {u"CPrefix", 0}, {u"trailing", 12}, {u"twice", 1},
    };
    for (const auto& c : cases) {
        uint32_t value = 99;
        // The return value tells whether the variable exists, not whether its text was a proper
        // number, so the 0x1F entry returns true with the value 0.
        EXPECT_TRUE(vehicle.GetVehicleVariableUint32(c.first, value));
        // The pointer difference is the position of the case in the table, printed when the check
        // fails.
        EXPECT_EQ(value, c.second) << &c - cases;
    }

    uint32_t integer = 99;
    double number = 99;
    PString text(u"x");
    // A missing variable returns false and also resets the output to zero or empty text. This
    // differs from the environment's failed reads, which leave the output as it was.
    EXPECT_FALSE(vehicle.HasVehicleVariable(u"MIN_BUS_IDLE"));
    EXPECT_FALSE(vehicle.GetVehicleVariableUint32(u"MIN_BUS_IDLE", integer));
    EXPECT_FALSE(vehicle.GetVehicleVariableFloat64(u"MIN_BUS_IDLE", number));
    EXPECT_FALSE(vehicle.GetVehicleVariableString(u"MIN_BUS_IDLE", text));
    EXPECT_EQ(integer, 0u);
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(text.IsEmpty());

    EXPECT_TRUE(vehicle.HasVehicleVariable(u"hex"));
    // The text now holds the empty result of the failed lookup, so reading "1" proves that this
    // call filled it.
    EXPECT_TRUE(vehicle.GetVehicleVariableString(u"twice", text));
    EXPECT_EQ(std::u16string(text.GetText()), u"1");
    EXPECT_TRUE(vehicle.GetVehicleVariableFloat64(u"DEC", number));
    EXPECT_EQ(number, 31);
}

}  // namespace
