// What every aux input shares: the factory, the burst read, the sample time
// offset and the slots of the aux channels.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "comm/pdataport.h"
#include "obdii/obdiiauxburst.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiiauxpid.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiscanmode.h"
#include "pidtestkit.h"
#include "sim/obdii/fakeobdiiauxinput.h"

namespace {

//------------------------------------------------------------------------------
// The burst read

uint64_t g_Now = 0;

uint64_t FakeNow()
{
    return g_Now;
}

// A line on which bytes arrive at given times of the fake clock. A read
// that finds nothing waits out its time-out on that clock.
class TimedPort : public PDataPort {
public:
    TimedPort() : PDataPort(0) {}

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_TCP; }
    const PChar* GetName() const override { return u"timed"; }
    PString GetDescription() const override { return PString(u"timed"); }
    bool DoReadByte(uint8_t*, uint32_t) override { return false; }
    bool DoWriteByte(uint8_t) override { return false; }
    bool DoWrite(const uint8_t*, uint32_t) override { return false; }
    void DoFlush() override {}

    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override
    {
        *got = 0;
        if (!Due())
            g_Now += timeoutMs;
        while (*got < count && Due()) {
            buffer[(*got)++] = arrivals.front().second;
            arrivals.pop_front();
        }
        largestRead = std::max(largestRead, *got);
        return *got != 0;
    }

    // Each byte of the text arrives at the time given.
    void Arrive(uint64_t at, const std::string& text)
    {
        for (char c : text)
            arrivals.emplace_back(at, uint8_t(c));
    }
    // One byte every ms from..to.
    void Stream(uint64_t from, uint64_t to)
    {
        for (uint64_t t = from; t <= to; ++t)
            arrivals.emplace_back(t, uint8_t('0' + t % 10));
    }

    std::deque<std::pair<uint64_t, uint8_t>> arrivals;
    uint32_t largestRead = 0;

private:
    bool Due() const { return !arrivals.empty() && arrivals.front().first <= g_Now; }
};

std::string Text(const PArrayUint8& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.GetStorage()), bytes.GetCount());
}

TEST(ObdiiAuxBurstTest, ABurstEndsAfterTenQuietMilliseconds)
{
    g_Now = 1000;
    TimedPort port;
    PArrayUint8 burst;
    burst.Add('x');
    EXPECT_FALSE(ObdiiAuxReadBurst(&port, 16, burst, FakeNow));
    EXPECT_EQ(burst.GetCount(), 0u);
    EXPECT_FALSE(ObdiiAuxReadBurst(nullptr, 16, burst, FakeNow));

    // A reading that is still arriving is read whole; the next one, after a
    // pause, is left for the next burst.
    port.Arrive(1000, "14.");
    port.Arrive(1009, "7\r\n");
    port.Arrive(1030, "14.8\r\n");
    ASSERT_TRUE(ObdiiAuxReadBurst(&port, 16, burst, FakeNow));
    EXPECT_EQ(Text(burst), "14.7\r\n");
    EXPECT_EQ(g_Now, 1019u);
    g_Now = 1030;
    ASSERT_TRUE(ObdiiAuxReadBurst(&port, 16, burst, FakeNow));
    EXPECT_EQ(Text(burst), "14.8\r\n");
}

TEST(ObdiiAuxBurstTest, ALineThatNeverPausesEndsTheBurstAtItsLimit)
{
    g_Now = 0;
    TimedPort port;
    port.Stream(0, 1000);
    PArrayUint8 burst;
    ASSERT_TRUE(ObdiiAuxReadBurst(&port, 4, burst, FakeNow));
    EXPECT_EQ(g_Now, uint64_t(kObdiiAuxBurstLimitMs));
    EXPECT_EQ(burst.GetCount(), kObdiiAuxBurstLimitMs + 1);
    EXPECT_LE(port.largestRead, 4u);
    // Nothing is lost: the next burst goes on where this one stopped.
    ++g_Now;
    ASSERT_TRUE(ObdiiAuxReadBurst(&port, 4, burst, FakeNow));
    EXPECT_EQ(burst[0], uint8_t('0' + (kObdiiAuxBurstLimitMs + 1) % 10));
}

//------------------------------------------------------------------------------
// Sample time offset

TEST(ObdiiAuxInputTest, SampleTimeOffsetCountsFromTheScansTime)
{
    ObdiiInstance instance;
    EXPECT_EQ(ObdiiAuxSampleTimeOffset(&instance, 5000), 0u);
    EXPECT_EQ(ObdiiAuxSampleTimeOffset(nullptr, 5000), 0u);
    instance.SetScanMode(ObdiiCreateScanMode(&instance, kObdiiScanModeSinglePid));
    struct Case {
        uint64_t scanTime;
        uint64_t readingTime;
        uint32_t offset;
    } cases[] = {
        {0, 5000, 0},                        // the scan's time is not set
        {1000, 5000, 4000},
        {5000, 5000, 0},                     // not later than the scan's time
        {6000, 5000, 0},
        {1, 1 + (uint64_t(1) << 32) + 7, 7},  // kept to 32 bits
    };
    for (const Case& c : cases) {
        instance.GetScanMode()->SetCurrentTime(c.scanTime);
        EXPECT_EQ(ObdiiAuxSampleTimeOffset(&instance, c.readingTime), c.offset) << c.scanTime << " " << c.readingTime;
    }
}

//------------------------------------------------------------------------------
// The factory

TEST(ObdiiAuxInputTest, FactoryKeepsOneDedicatedInputAndDeletesThePortOnEveryFailure)
{
    ObdiiInstance instance;
    const uint32_t type = kObdiiAuxInputPlx;
    FakeObdiiAuxInput::Register(type);
    // A network port opens without a peer: a UDP socket only binds.
    const PString port = u"udp://127.0.0.1:9";

    ASSERT_EQ(ObdiiAuxInput::Create(port, type, &instance, true), kObdiiStatusSuccess);
    FakeObdiiAuxInput* first = FakeObdiiAuxInput::GetLastCreated();
    EXPECT_EQ(instance.GetDedicatedAuxInput(), first);
    EXPECT_NE(first->GetDataPort(), nullptr);
    EXPECT_EQ(instance.GetAuxInputCount(), 0u);
    ASSERT_EQ(ObdiiAuxInput::Create(port, type, &instance, true), kObdiiStatusSuccess);
    EXPECT_NE(instance.GetDedicatedAuxInput(), nullptr);
    EXPECT_EQ(instance.GetDedicatedAuxInput(), FakeObdiiAuxInput::GetLastCreated());
    EXPECT_EQ(instance.GetAuxInputCount(), 0u);

    // A driver that cannot be made leaves nothing behind: the port it was
    // given is deleted again (the leak check sees a port that is not).
    ObdiiRegisterTestAuxInputType(type, [](ObdiiInstance*, PDataPort*) -> ObdiiAuxInput* { return nullptr; });
    EXPECT_EQ(ObdiiAuxInput::Create(port, type, &instance, false), kObdiiStatusUnknownAuxInputType);
    EXPECT_EQ(ObdiiAuxInput::Create(u"ttyNOSUCH69", type, &instance, false), kObdiiStatusDataPortOpenFailed);
    EXPECT_EQ(instance.GetAuxInputCount(), 0u);
    FakeObdiiAuxInput::Unregister(type);

    // An id without a driver is refused before any port is opened.
    EXPECT_EQ(ObdiiAuxInput::Create(port, 77, &instance, false), kObdiiStatusUnknownAuxInputType);
    EXPECT_EQ(ObdiiAuxInput::CreateFromTypeName(port, u"plx", &instance, false), kObdiiStatusUnknownAuxInputType);
}

//------------------------------------------------------------------------------
// The aux channel pattern

// A driver whose latest reading the test sets.
class ReadingAuxInput : public FakeObdiiAuxInput {
public:
    ReadingAuxInput(ObdiiInstance* instance, double reading) : FakeObdiiAuxInput(instance, kObdiiAuxInputZeitronix)
    {
        this->reading = reading;
    }
    double reading;
    uint32_t offset = 0;
};

const ObdiiAuxPidText kTestChannels[] = {
    {1, u"AUX.TEST.AFR", u"Test Air/Fuel Ratio", u"O2", 1, 2, u"AFR", u"AFR"},
};

// A channel of the Zeitronix kind that reads the test driver: English the
// reading, metric twice it.
class TestAuxPid : public ObdiiPidAux {
public:
    TestAuxPid(ObdiiInstance* instance, uint32_t index) : ObdiiPidAux(instance, index, u"Test", kTestChannels) {}
    int32_t GetPidType() const override { return 10006; }

protected:
    uint32_t GetSampleTimeOffset(ObdiiAuxInput* auxInput) override
    {
        return static_cast<ReadingAuxInput*>(auxInput)->offset;
    }
    ObdiiStatusCode ConvertReading(ObdiiAuxInput* auxInput, double& englishValue, double& metricValue) override
    {
        englishValue = static_cast<ReadingAuxInput*>(auxInput)->reading;
        metricValue = englishValue * 2;
        return kObdiiStatusSuccess;
    }
};

TEST(ObdiiPidAuxTest, ChannelsReadTheFirstDriverOfTheirTypeOncePerReading)
{
    ObdiiInstance instance;
    TestAuxPid pid(&instance, 1);
    EXPECT_EQ(pidtest::Utf8(pid.GetUniqueId()), "AUX.TEST.AFR");
    EXPECT_EQ(pid.GetIndex(), 1u);
    EXPECT_EQ(pid.GetPriority(), 1);
    EXPECT_FALSE(pid.IsSupported());
    EXPECT_TRUE(pid.IsAvailable());
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusAuxInputNotConnected);
    EXPECT_EQ(pid.DefaultScaleValue(), kObdiiStatusAuxInputNotConnected);
    EXPECT_EQ(pid.DefaultPostScan(0), kObdiiStatusSuccess);
    EXPECT_EQ(pid.DefaultPrimaryValidate(), kObdiiStatusSuccess);

    // Drivers of another type do not count; of two of the type the first is
    // read.
    instance.AddAuxInput(new FakeObdiiAuxInput(&instance, kObdiiAuxInputAem));
    EXPECT_FALSE(pid.IsSupported());
    ReadingAuxInput* first = new ReadingAuxInput(&instance, 14.7);
    instance.AddAuxInput(first);
    instance.AddAuxInput(new ReadingAuxInput(&instance, 99.0));
    EXPECT_TRUE(pid.IsSupported());

    // Before the device spoke the reading converts as it stands.
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(pid.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_EQ(pid.GetLastSampleTimeOffset(), 0u);
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusSuccess);

    first->offset = 250;
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(pid.DefaultScaleValue(), kObdiiStatusSuccess);
    const PidValueRecord& value = pid.GetScaledValue();
    EXPECT_EQ(pidtest::Utf8(value.UniqueId), "AUX.TEST.AFR");
    EXPECT_EQ(value.PidValueType, 1u);
    EXPECT_DOUBLE_EQ(value.EnglishValue, 14.7);
    EXPECT_DOUBLE_EQ(value.MetricValue, 29.4);
    EXPECT_TRUE(value.EnglishValueString.IsEmpty());
    EXPECT_TRUE(value.MetricValueString.IsEmpty());
    EXPECT_EQ(value.TimeStamp, 250u);
    EXPECT_EQ(pid.GetLastSampleTimeOffset(), 250u);
    // Nothing new since: not ready, until the next reading comes.
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    first->offset = 300;
    first->reading = 15.1;
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusSuccess);

    // A read outside the scan converts at once; there are no freeze frames.
    EXPECT_EQ(pid.ReadValue(true, 0), kObdiiStatusAuxInputNoFreezeFrame);
    ASSERT_EQ(pid.ReadValue(false, 0), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(pid.GetScaledValue().EnglishValue, 15.1);
    EXPECT_EQ(pid.ReadValue(false, 0), kObdiiStatusAuxInputDataNotReady);

    // Once the connection has closed the drivers are gone.
    while (instance.GetAuxInputCount() != 0)
        delete instance.TakeAuxInputAt(0);
    EXPECT_FALSE(pid.IsSupported());
    EXPECT_EQ(pid.DefaultPreScan(0), kObdiiStatusAuxInputNotConnected);
}

TEST(ObdiiPidAuxTest, AnUnknownIndexHasOnlyItsMakerAndPriority)
{
    ObdiiInstance instance;
    TestAuxPid pid(&instance, 9);
    EXPECT_EQ(pidtest::Utf8(pid.GetManufacturer()), "Test");
    EXPECT_EQ(pid.GetPriority(), 1);
    EXPECT_TRUE(pid.GetUniqueId().IsEmpty());
    EXPECT_TRUE(pid.GetName().IsEmpty());
    EXPECT_TRUE(pid.GetCategory().IsEmpty());
    EXPECT_TRUE(pid.GetEnglishUnits().IsEmpty());
    EXPECT_TRUE(pid.GetMetricUnits().IsEmpty());
}

TEST(ObdiiPidAuxTest, EveryChannelKindFindsItsAuxInputType)
{
    const std::pair<int32_t, uint32_t> kinds[] = {
        {10001, 1}, {10002, 0}, {10003, 2}, {10004, 3}, {10005, 4}, {10006, 5}, {10007, 6}, {100, 0},
    };
    for (const auto& kind : kinds)
        EXPECT_EQ(ObdiiAuxInputTypeOfPidType(kind.first), kind.second) << kind.first;
}

}  // namespace
