// The analog inputs of J2534 adapters as parameters, read through the real
// driver from the fake pass-thru library's TempDAQ and EEPod channels.

#include <cmath>

#include "j2534testkit.h"
#include "logfile/pidvaluerecord.h"
#include "obdii/obdiipidj2534input.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace j2534test {
namespace {

using ::testing::ElementsAre;

// Connect configures the fake library and attaches the opened driver to the instance, Scan runs
// one read, and the recorded calls then show what reached the adapter.
class J2534InputTest : public J2534Test {
protected:
    // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. Calls recorded while opening are cleared, so later call lists start with the
    // parameter reads.
    void Connect(const std::string& inputs)
    {
        ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8\n" + inputs));
        ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
        instance.SetInterface(driver.get());
        fake->ClearCalls();
    }
    void TearDown() override
    {
        // The instance holds a bare pointer to the driver, so it lets go before the base fixture
        // tears down.
        instance.SetInterface(nullptr);
        J2534Test::TearDown();
    }
    // One scan of the parameter: its pre-scan and its scaling.
    ObdiiStatusCode Scan(ObdiiPidJ2534Input& pid)
    {
        // A refused read is returned unscaled for the test to judge; a scaling failure is recorded
        // here without changing the returned status.
        const ObdiiStatusCode status = pid.DefaultPreScan(0);
        if (status == kObdiiStatusSuccess) {
            EXPECT_EQ(pid.DefaultScaleValue(), kObdiiStatusSuccess);
        }
        return status;
    }
};

TEST_F(J2534InputTest, TempDaqAndEepodReadingsBecomeValues)
{
    // 32 readings would fit; the device says 40 and fills what there is
    // room for, the last of those is the one.
    std::string forty = "tempdaq 4";
    // Builds "tempdaq 4 6001 6002" and so on up to 6040; the 32nd reading is 6032, which the table
    // below expects.
    for (int i = 1; i <= 40; ++i)
        forty += " " + std::to_string(6000 + i);
    ASSERT_NO_FATAL_FAILURE(Connect("tempdaq 1 6125\ntempdaq 2\ntempdaq 3 1 2 7700\neepod 2 12600\n" + forty));
    // The connection configured the TempDAQ sampling on the way.
    EXPECT_TRUE(Logged("7 Successfully set TempDAQ ADC_READINGS_PER_SAMPLE."));

    struct Case {
        uint32_t channel;
        uint32_t kind;
        double reading;
        double metric;
        double english;
    };
    // TempDAQ voltages keep the reading in both units, and EEPod readings are divided by 1000, so
    // 12600 becomes 12.6. The out-of-range mark goes through the Fahrenheit conversion like a real
    // temperature: -9999.9 * 1.8 + 32 = -17967.82.
    const Case cases[] = {
        {1, kObdiiJ2534InputTempDaqVoltage, 6125, 6125, 6125},
        {1, kObdiiJ2534InputTempDaqTemperature, 6125, 0.0, 32.0},
        // No reading delivered: 0, -15.55 mV, below the type K range.
        {2, kObdiiJ2534InputTempDaqTemperature, 0, -9999.9, -17967.82},
        {3, kObdiiJ2534InputTempDaqVoltage, 7700, 7700, 7700},
        {4, kObdiiJ2534InputTempDaqVoltage, 6032, 6032, 6032},
        {2, kObdiiJ2534InputEepodVoltage, 12600, 12.6, 12.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + "/" + std::to_string(c.kind));
        ObdiiPidJ2534Input pid(&instance, c.channel, c.kind);
        ASSERT_EQ(Scan(pid), kObdiiStatusSuccess);
        EXPECT_EQ(pid.GetLastReading(), c.reading);
        const PidValueRecord value = pid.GetScaledValue();
        EXPECT_EQ(value.UniqueId.Compare(pid.GetUniqueId()), 0);
        EXPECT_EQ(value.PidValueType, 1u);
        EXPECT_NEAR(value.MetricValue, c.metric, 1e-9);
        EXPECT_NEAR(value.EnglishValue, c.english, 1e-9);
        EXPECT_TRUE(value.MetricValueString.IsEmpty());
        EXPECT_EQ(value.TimeStamp, 0u);
    }
    // Channel 1 is asked twice because its voltage and temperature share Ioctl 0x10010. TempDAQ
    // channels 1 to 4 map to 0x10010 to 0x10013, while EEPod channel 2 is 0x10001 with 0 as first
    // argument.
    EXPECT_THAT(Calls(), ElementsAre("PassThruIoctl(1, 0x10010)", "PassThruIoctl(1, 0x10010)", "PassThruIoctl(1, 0x10011)",
                                     "PassThruIoctl(1, 0x10012)", "PassThruIoctl(1, 0x10013)",
                                     "PassThruIoctl(0, 0x10001)"));
}

TEST_F(J2534InputTest, EveryScanReadsTheDeviceAfresh)
{
    ASSERT_NO_FATAL_FAILURE(Connect("tempdaq 1 6125"));
    ObdiiPidJ2534Input voltage(&instance, 1, kObdiiJ2534InputTempDaqVoltage);
    ObdiiPidJ2534Input temperature(&instance, 1, kObdiiJ2534InputTempDaqTemperature);
    for (int scan = 0; scan < 2; ++scan) {
        ASSERT_EQ(Scan(voltage), kObdiiStatusSuccess);
        ASSERT_EQ(Scan(temperature), kObdiiStatusSuccess);
    }
    // One call per parameter and scan, the same reading converted each time.
    EXPECT_EQ(CountCalls("PassThruIoctl(1, 0x10010)"), 4);
    EXPECT_EQ(temperature.GetScaledValue().EnglishValue, 32.0);
}

TEST_F(J2534InputTest, RefusedReadsKeepThePreviousReading)
{
    ASSERT_NO_FATAL_FAILURE(Connect("tempdaq 1 7000\neepod 1 5000"));
    ObdiiPidJ2534Input pid(&instance, 1, kObdiiJ2534InputTempDaqVoltage);
    ASSERT_EQ(Scan(pid), kObdiiStatusSuccess);
    // The refusal is configured after a good scan, so there is a reading of 7000 to keep. The
    // status alone tells the caller that this value is old.
    ASSERT_NO_FATAL_FAILURE(Configure("fail 5 0x10010"));
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusAuxInputDataNotValid);
    EXPECT_EQ(pid.GetLastReading(), 7000.0);

    // Channels outside each device's range ask for Ioctl 0, which the
    // adapter refuses; so does an adapter without the inputs.
    ObdiiPidJ2534Input seventh(&instance, 7, kObdiiJ2534InputTempDaqVoltage);
    ObdiiPidJ2534Input fifth(&instance, 5, kObdiiJ2534InputEepodVoltage);
    ObdiiPidJ2534Input second(&instance, 2, kObdiiJ2534InputEepodVoltage);
    fake->ClearCalls();
    EXPECT_EQ(seventh.DefaultPreScan(0), kObdiiStatusAuxInputDataNotValid);
    EXPECT_EQ(fifth.DefaultPreScan(0), kObdiiStatusAuxInputDataNotValid);
    EXPECT_EQ(second.DefaultPreScan(0), kObdiiStatusAuxInputDataNotValid);
    // TempDAQ channel 7 and EEPod channel 5 fall back to code 0 but keep their own first argument.
    // EEPod channel 2 is in range and keeps 0x10001; it fails because just channel 1 was
    // configured.
    EXPECT_THAT(Calls(), ElementsAre("PassThruIoctl(1, 0x0)", "PassThruIoctl(0, 0x0)", "PassThruIoctl(0, 0x10001)"));
}

TEST_F(J2534InputTest, OnlyAConnectedJ2534AdapterReadsThem)
{
    // The same object is used with no interface, a foreign one and a connected adapter, so support
    // must be worked out at the time of the call and not at construction.
    ObdiiPidJ2534Input pid(&instance, 1, kObdiiJ2534InputEepodVoltage);
    EXPECT_FALSE(pid.IsSupported());
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusInterfaceCommFailure);

    FakeObdiiInterface other;
    instance.SetInterface(&other);
    EXPECT_FALSE(pid.IsSupported());
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusInterfaceNotSupported);
    // `other` is a local that is gone before TearDown runs, so the instance must not still point
    // at it if Connect fails.
    instance.SetInterface(nullptr);

    ASSERT_NO_FATAL_FAILURE(Connect("eepod 1 5000"));
    EXPECT_TRUE(pid.IsSupported());
    EXPECT_TRUE(pid.IsAvailable());
    EXPECT_EQ(pid.GetPidType(), 10002);
    EXPECT_EQ(pid.ReadValue(true, 0), kObdiiStatusAuxInputNoFreezeFrame);
    // Kind 9 is none of the known inputs. The empty call list below shows that it and the freeze
    // frame request are turned down before the adapter is asked.
    ObdiiPidJ2534Input oddKind(&instance, 1, 9);
    EXPECT_EQ(oddKind.DefaultPreScan(0), kObdiiStatusInvalidPidType);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(J2534InputTest, TheReadingsTimeMeetsTheScansClock)
{
    ASSERT_NO_FATAL_FAILURE(Connect("eepod 1 5000"));
    driver->SetClock([]() -> uint64_t { return 1000250; });
    ObdiiPidJ2534Input pid(&instance, 1, kObdiiJ2534InputEepodVoltage);
    ASSERT_EQ(Scan(pid), kObdiiStatusSuccess);
    EXPECT_EQ(pid.GetLastReadingTime(), 1000250u);
    // No scan running: no offset.
    EXPECT_EQ(pid.GetScaledValue().TimeStamp, 0u);
}

TEST(TypeKThermocouple, NistPointsAndRangeEdges)
{
    struct Case {
        double millivolts;
        double celsius;
        double tolerance;
    };
    // The range includes -5.891 and excludes 54.886. Values on either side of 0 and of 20.644 must
    // agree, so a change of formula there may not cause a jump. NaN compares false with every
    // number, so a check that merely looks for too low or too high would let it through. A
    // tolerance of 0.0 demands exactly -9999.9.
    const Case cases[] = {
        {4.096, 100.0, 0.1},
        {20.644, 500.0, 0.1},
        {41.276, 1000.0, 0.1},
        {-5.891, -200.0, 0.1},
        {0.0, 0.0, 1e-12},
        {-0.000001, 0.0, 0.001},
        {20.643999, 500.0, 0.1},
        {54.885999, 1372.0, 0.1},
        {-5.8910001, -9999.9, 0.0},
        {54.886, -9999.9, 0.0},
        {-15.55, -9999.9, 0.0},
        {NAN, -9999.9, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millivolts);
        EXPECT_NEAR(TypeKMillivoltsToCelsius(c.millivolts), c.celsius, c.tolerance);
    }
}

}  // namespace
}  // namespace j2534test
