// The Proceiver input: its frames over UDP with the heartbeat and the
// goodbye, the channels' conversions and time stamps, and the device on a
// serial line.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "auxinputtestkit.h"
#include "obdii/obdiiauxinputproceiver.h"
#include "obdii/obdiipidproceiver.h"
#include "sim/loopbackpeer.h"
#include "sim/proceiversimulator.h"

namespace {

// Time in milliseconds as the driver sees it through FakeNow. It moves only when a test adds to
// it, so heartbeat intervals and time stamps come out exact, however long the test really takes.
uint64_t g_Now = 0;

uint64_t FakeNow()
{
    return g_Now;
}

class ProceiverUdpTest : public ::testing::Test {
protected:
    // The scan's time is set 1000 ms behind the fake clock, so a sample taken before g_Now moves
    // is stamped g_Now - (g_Now - 1000) = 1000.
    void SetUp() override
    {
        g_Now = PTimeGetLocalMs();
        instance.SetScanMode(ObdiiCreateScanMode(&instance, kObdiiScanModeSinglePid));
        instance.GetScanMode()->SetCurrentTime(g_Now - 1000);
    }
    void TearDown() override { Disconnect(); }

    // A driver on the simulator's port, on the fake clock.
    ObdiiAuxInputProceiver* Connect()
    {
        const PString port = Utf8ToWideString(sim.GetPortName().c_str());
        if (ObdiiAuxInput::CreateFromTypeName(port, u"Proceiver", &instance, false) != kObdiiStatusSuccess)
            return nullptr;
        // The new input is looked up as the last in the instance's list. The returned pointer is
        // only borrowed and dangles after Disconnect().
        auto* driver = dynamic_cast<ObdiiAuxInputProceiver*>(instance.GetAuxInputAt(instance.GetAuxInputCount() - 1));
        if (driver)
            driver->SetClock(FakeNow);
        return driver;
    }
    void Disconnect()
    {
        // Taking index 0 until the list is empty needs no index arithmetic while it shrinks.
        // Deleting the driver is also what makes it send its goodbye, so this has to run while the
        // simulator still exists.
        while (instance.GetAuxInputCount() != 0)
            delete instance.TakeAuxInputAt(0);
    }

    // Worker passes until the driver holds the sample of the sensor with
    // that value, at most 2 s (datagrams arrive a moment after they were
    // sent).
    bool RunUntil(ObdiiAuxInputProceiver* driver, int32_t sensor, double value)
    {
        // The deadline uses the real clock, because g_Now stands still during the loop and would
        // never reach it. For the same reason the repeated Worker() calls bring no further
        // heartbeat closer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        ProceiverSample sample;
        while (std::chrono::steady_clock::now() < deadline) {
            driver->Worker();
            // A value that is already stored matches at once, so callers wait for one that the
            // sensor has not had before.
            if (driver->GetSensorSample(sensor, 0, sample) && sample.value == value)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    bool Logged(const std::string& text) { return trace.Logged(text); }

    ObdiiInstance instance;
    ProceiverUdpSimulator sim;
    dbtest::TraceLines trace;
};

TEST_F(ProceiverUdpTest, FramesKeepTheLatestSampleOfEverySensor)
{
    // Each case is sent to a fresh driver, one datagram per string. In "a second start" the new
    // '$' drops the unfinished RPM item and only SPD = 30 remains. In the last case the unfinished
    // frame has 15 + 900 + 1 = 916 bytes, below the limit of 1000, so the late '#' still completes
    // it and RPM becomes 7; "noise" reaches 15 + 990 = 1005 and is lost.
    struct Case {
        const char* name;
        std::vector<std::string> datagrams;
        double rpm;  // -1: none stored
        double speed;
    } cases[] = {
        {"version 1", {"$VER*0*1,RPM*0*2500#"}, 2500, -1},
        {"version 2", {"$VER*0*2,RPM*0*2500#"}, -1, -1},
        {"no version", {"$RPM*0*2500#"}, -1, -1},
        {"an unknown item ends the frame", {"$VER*0*1,RPM*0*2500,XYZ*0*1,SPD*0*30#"}, 2500, -1},
        {"names without case", {"$VER*0*1,rpm*0*2500,Spd*0*30.5#"}, 2500, 30.5},
        {"a second start", {"$VER*0*1,RPM*0*2$VER*0*1,SPD*0*30#"}, -1, 30},
        {"the later of two", {"$VER*0*1,RPM*0*1000,RPM*0*2000#"}, 2000, -1},
        {"garbage before", {"\r\n17#$VER*0*1,RPM*0*5#"}, 5, -1},
        {"split", {"$VER*0*1,RPM*0*25", "00#"}, 2500, -1},
        {"empty instance", {"$VER*0*1,RPM**2500,SPD*0*3#"}, -1, -1},
        {"another instance", {"$VER*0*1,RPM*1*2500#"}, -1, -1},
        {"after a third star", {"$VER*0*1,RPM*0*2500*9#"}, 2500, -1},
        // 1000 bytes without their '#' are noise; its late '#' ends nothing.
        {"noise", {"$VER*0*1,RPM*0*" + std::string(990, '1'), "#"}, -1, -1},
        {"below the noise limit", {"$VER*0*1,RPM*0*" + std::string(900, '0') + "7", "#"}, 7, -1},
    };
    // The simulator outlives the drivers of the loop and its count runs on, so the nth case waits
    // for n heartbeats.
    int heartbeats = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObdiiAuxInputProceiver* driver = Connect();
        ASSERT_NE(driver, nullptr);
        driver->Worker();
        ASSERT_TRUE(sim.WaitForHeartbeats(++heartbeats, 2000));
        for (const std::string& datagram : c.datagrams)
            ASSERT_TRUE(sim.SendText(datagram));
        // A last frame shows that everything before it was read.
        ASSERT_TRUE(sim.SendText("$VER*0*1,AGR*0*42#"));
        // Without this wait an expected -1 could simply mean that the datagram had not arrived
        // yet.
        ASSERT_TRUE(RunUntil(driver, kProceiverTuneAggression, 42));
        ProceiverSample sample;
        EXPECT_EQ(driver->GetSensorSample(kProceiverRpm, 0, sample) ? sample.value : -1, c.rpm);
        EXPECT_EQ(driver->GetSensorSample(kProceiverSpeed, 0, sample) ? sample.value : -1, c.speed);
        // The next case must not find samples of this one, so the driver that holds them goes.
        Disconnect();
    }
    EXPECT_TRUE(Logged("Got sensor data item from Proceiver! Sensor = AGR SensorInstance = 0 SensorData = 42"));
}

TEST_F(ProceiverUdpTest, HeartbeatAtOnceAndEveryFiveSecondsGoodbyeAtTheEnd)
{
    ObdiiAuxInputProceiver* driver = Connect();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetType(), uint32_t(kObdiiAuxInputProceiver));
    EXPECT_EQ(driver->Worker(), kObdiiStatusSuccess);
    ASSERT_TRUE(sim.WaitForHeartbeats(1, 2000));
    // One millisecond short of the interval: this pass must stay silent, and the next, at exactly
    // 5000 ms, sends the second heartbeat.
    g_Now += 4999;
    driver->Worker();
    g_Now += 1;
    driver->Worker();
    ASSERT_TRUE(sim.WaitForHeartbeats(2, 2000));
    // The interval counts from the second heartbeat, so at 9999 ms after the first one nothing is
    // due yet.
    g_Now += 4999;
    driver->Worker();
    // The heartbeats arrived in order; no third one came.
    ASSERT_TRUE(sim.SendText("$VER*0*1,RPM*0*800#"));
    ASSERT_TRUE(RunUntil(driver, kProceiverRpm, 800));
    EXPECT_EQ(sim.GetHeartbeatCount(), 2);
    // The frame just sent is 19 characters long, from '$' to '#'.
    EXPECT_TRUE(Logged("Read 19 bytes of data from the Proceiver device."));

    // Another host cannot feed readings in.
    UdpEndpoint other("127.0.0.2");
    ASSERT_TRUE(other.SendTo(sim.GetClientPort(), "$VER*0*1,RPM*0*9999#"));
    ASSERT_TRUE(sim.SendText("$VER*0*1,RPM*0*900#"));
    ASSERT_TRUE(RunUntil(driver, kProceiverRpm, 900));
    // One more pass reads the foreign datagram if it was still queued behind the 900.
    driver->Worker();
    ProceiverSample sample;
    ASSERT_TRUE(driver->GetSensorSample(kProceiverRpm, 0, sample));
    EXPECT_EQ(sample.value, 900);

    // Starting and stopping a log leaves the connection alone; the goodbye comes only when the
    // driver is deleted.
    EXPECT_EQ(driver->LoggingStart(), kObdiiStatusSuccess);
    EXPECT_EQ(driver->LoggingStop(), kObdiiStatusSuccess);
    EXPECT_EQ(sim.GetCloseCount(), 0);
    Disconnect();
    EXPECT_TRUE(sim.WaitForClose(2000));
    EXPECT_EQ(sim.GetOtherCount(), 0);
}

TEST_F(ProceiverUdpTest, ChannelsConvertEachSampleOnceStampedAfterTheScansTime)
{
    ObdiiAuxInputProceiver* driver = Connect();
    ASSERT_NE(driver, nullptr);
    ObdiiPidProceiver iat(&instance, 12), mth(&instance, 14), speed(&instance, 2), boost(&instance, 5);
    // A connected driver is enough for a channel to be supported; until the first sample it
    // reports "not ready".
    EXPECT_TRUE(iat.IsSupported());
    EXPECT_EQ(iat.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    EXPECT_EQ(iat.DefaultScaleValue(), kObdiiStatusAuxInputDataNotReady);
    driver->Worker();
    ASSERT_TRUE(sim.WaitForHeartbeats(1, 2000));
    ASSERT_TRUE(sim.SendText("$VER*0*1,IAT*0*212,MTH*0*100,SPD*0*60,BST*0*10#"));
    // Boost is the last item of the frame, so once it is stored the other three are too.
    ASSERT_TRUE(RunUntil(driver, kProceiverBoost, 10));

    // For three channels the sent value is the English one: (212 - 32) * 5 / 9 = 100, 60 *
    // 1.609344 = 96.56064. MTH arrives in the metric unit instead, and 100 / 29.57353 gives the
    // English 3.3814.
    struct Expect {
        ObdiiPidProceiver* pid;
        double english;
        double metric;
    } expected[] = {
        {&iat, 212, 100}, {&mth, 3.38140227, 100}, {&speed, 60, 96.56064}, {&boost, 10, 68.94757}};
    for (const Expect& e : expected) {
        EXPECT_EQ(e.pid->DefaultPreScan(0), kObdiiStatusSuccess);
        ASSERT_EQ(e.pid->DefaultScaleValue(), kObdiiStatusSuccess);
        EXPECT_NEAR(e.pid->GetScaledValue().EnglishValue, e.english, 1e-5);
        EXPECT_NEAR(e.pid->GetScaledValue().MetricValue, e.metric, 1e-5);
        // The scaled value carries the time relative to the scan, while GetLastSampleTime() keeps
        // the absolute time of the sample.
        EXPECT_EQ(e.pid->GetScaledValue().TimeStamp, 1000u);
        EXPECT_EQ(e.pid->GetLastSampleTime(), g_Now);
        // Scaling has used the sample up, so the same one is not offered a second time.
        EXPECT_EQ(e.pid->DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    }

    // A new frame is a new sample, also with the same value.
    g_Now += 50;
    ASSERT_TRUE(sim.SendText("$VER*0*1,IAT*0*212,BST*0*11#"));
    ASSERT_TRUE(RunUntil(driver, kProceiverBoost, 11));
    EXPECT_EQ(iat.DefaultPreScan(0), kObdiiStatusSuccess);
    // MTH was not in the second frame, so its old sample stays used.
    EXPECT_EQ(mth.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);

    // A sample older than the scan's time is stamped 0; without a scan, with
    // its own time.
    instance.GetScanMode()->SetCurrentTime(g_Now + 10);
    // The difference would be -10, which an unsigned stamp cannot hold. The call also shows that
    // scaling works on the stored sample and needs no new one.
    ASSERT_EQ(iat.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_EQ(iat.GetScaledValue().TimeStamp, 0u);
    instance.SetScanMode(nullptr);
    ASSERT_EQ(iat.DefaultScaleValue(), kObdiiStatusSuccess);
    // The cast keeps the low 32 bits of the millisecond time, as the stamp does.
    EXPECT_EQ(iat.GetScaledValue().TimeStamp, uint32_t(g_Now));

    // An index without a sensor; a freeze frame.
    ASSERT_TRUE(sim.SendText("$VER*0*1,VER*0*1,AGR*0*3#"));
    // The repeated VER item stores no sample but does not end the frame either, since the AGR
    // behind it arrives.
    ASSERT_TRUE(RunUntil(driver, kProceiverTuneAggression, 3));
    ObdiiPidProceiver version(&instance, 0);
    EXPECT_EQ(version.DefaultScaleValue(), kObdiiStatusPidNotSupported);
    EXPECT_EQ(iat.ReadValue(true, 0), kObdiiStatusAuxInputNoFreezeFrame);

    // The device switched off: the samples stay, nothing new comes.
    sim.Vanish();
    EXPECT_EQ(driver->Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(boost.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_NEAR(boost.GetScaledValue().EnglishValue, 11, 1e-9);
    // The 11 had not been used until the scaling just above, which consumed it without a pre-scan
    // before.
    EXPECT_EQ(boost.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);

    Disconnect();
    // The channels outlive the driver, and from here on report "not connected" instead of "not
    // ready".
    EXPECT_FALSE(iat.IsSupported());
    EXPECT_EQ(iat.DefaultPreScan(0), kObdiiStatusAuxInputNotConnected);
    EXPECT_EQ(iat.DefaultScaleValue(), kObdiiStatusAuxInputNotConnected);
}

//------------------------------------------------------------------------------
// On a serial line

class ProceiverSerialTest : public auxtest::AuxInputTest<ProceiverPtySimulator> {};

// The same frames are read from a pseudo terminal, with the simulated device producing the faults.
// The line is checked for silence only at the end, after several Worker() passes and the delete,
// so one look covers both heartbeat and goodbye.
TEST_F(ProceiverSerialTest, OnASerialLineNeitherHeartbeatNorGoodbyeIsSent)
{
    ObdiiAuxInputProceiver* driver = Connect<ObdiiAuxInputProceiver>(u"Proceiver");
    ASSERT_NE(driver, nullptr);
    sim.Device().SetSensor("RPM", 0, 3100);
    // The garbage must not cost the frame that comes with it: RPM and speed are both expected from
    // this one message.
    sim.Device().InjectFault(ProceiverSimFault::Garbage);
    ASSERT_TRUE(sim.SendMessage());
    EXPECT_EQ(driver->Worker(), kObdiiStatusSuccess);
    ProceiverSample sample;
    ASSERT_TRUE(driver->GetSensorSample(kProceiverRpm, 0, sample));
    EXPECT_EQ(sample.value, 3100);
    ASSERT_TRUE(driver->GetSensorSample(kProceiverSpeed, 0, sample));
    EXPECT_EQ(sample.value, 55);

    // Frames the device got wrong change nothing.
    sim.Device().SetSensor("RPM", 0, 3200);
    // Both messages are sent while the device holds RPM 3200, so a stored 3100 proves that the
    // frames were dropped whole.
    for (ProceiverSimFault fault : {ProceiverSimFault::NoVersion, ProceiverSimFault::WrongVersion}) {
        sim.Device().InjectFault(fault);
        ASSERT_TRUE(sim.SendMessage());
        driver->Worker();
    }
    ASSERT_TRUE(driver->GetSensorSample(kProceiverRpm, 0, sample));
    EXPECT_EQ(sample.value, 3100);
    // Here the restarted frame has a valid version, and the 3200 held back so far gets through.
    sim.Device().InjectFault(ProceiverSimFault::RestartedFrame);
    ASSERT_TRUE(sim.SendMessage());
    driver->Worker();
    ASSERT_TRUE(driver->GetSensorSample(kProceiverRpm, 0, sample));
    EXPECT_EQ(sample.value, 3200);

    delete instance.TakeAuxInputAt(0);
    EXPECT_TRUE(pty.Receive(4, 20).empty());
}

}  // namespace
