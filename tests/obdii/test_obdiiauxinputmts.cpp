// The Innovate MTS input and its channels: the sensor chain on a serial line
// of its own, on a network port, and riding on the Innovate adapter's link,
// up to a whole session that opens the adapter.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "auxinputtestkit.h"
#include "comm/pdataport.h"
#include "innovatedrivertestkit.h"
#include "internalapitestkit.h"
#include "obdii/obdiiauxinputlm1.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidlm1.h"
#include "obdii/obdiiscanmode.h"
#include "sim/innovatesimulator.h"
#include "sim/loopbackpeer.h"
#include "sim/mtscontrollersimulator.h"
#include "sim/mtsstream.h"

namespace {

MtsLm1Fields Reading(uint16_t lambda)
{
    MtsLm1Fields fields;
    fields.lambda = lambda;
    fields.afrMultiplier = 147;
    fields.batteryDivider = 3;
    fields.battery = 1023;
    fields.aux[4] = 1023;
    return fields;
}

MtsLc1Fields Lc1(uint16_t lambda)
{
    MtsLc1Fields fields;
    fields.lambda = lambda;
    fields.afrMultiplier = 147;
    return fields;
}

class MtsInputTest : public auxtest::AuxInputTest<MtsControllerSimulator> {};

TEST_F(MtsInputTest, ReadsTheChainAt19200BaudAndConvertsEachPacketOnce)
{
    ObdiiAuxInputLM1* lm1 = Connect<ObdiiAuxInputLM1>(u"Innovate MTS");
    ASSERT_NE(lm1, nullptr);
    EXPECT_EQ(lm1->GetType(), uint32_t(kObdiiAuxInputInnovateMts));
    EXPECT_FALSE(lm1->IsReadFromObdiiDevice());
    EXPECT_EQ(sim.GetHostRate(), 19200u);

    ObdiiPidLM1 afr(&instance, 1), lambda(&instance, 2), battery(&instance, 3), aux5(&instance, 8),
        unknown(&instance, 9);
    EXPECT_TRUE(afr.IsSupported());
    EXPECT_EQ(afr.GetPidType(), 10001);
    // Before any packet the scan takes nothing (its zeros are no reading);
    // asked anyway: lambda 0.5 (function 0, lambda field 0), AFR 0.
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    EXPECT_EQ(lambda.ReadValue(false, 0), kObdiiStatusAuxInputDataNotReady);
    ASSERT_EQ(lambda.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(lambda.GetScaledValue().MetricValue, 0.5);
    ASSERT_EQ(afr.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(afr.GetScaledValue().MetricValue, 0.0);

    sim.SetPacket(MtsChain().AddLm1(Reading(600)).AddLc1(Lc1(500)).Bytes());
    ASSERT_TRUE(sim.SendMessage());
    EXPECT_EQ(lm1->Worker(), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Read 22 bytes of data from the LM-1."));
    EXPECT_TRUE(Logged("Found a full data packet!"));
    const uint32_t offset = lm1->GetSampleTimeOffset();
    EXPECT_GE(offset, 1000u);

    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(afr.DefaultScaleValue(), kObdiiStatusSuccess);
    // The LC-1 behind the LM-1 has the last word on lambda and AFR.
    EXPECT_NEAR(afr.GetScaledValue().EnglishValue, 14.7, 1e-9);
    EXPECT_NEAR(afr.GetScaledValue().MetricValue, 14.7, 1e-9);
    EXPECT_EQ(afr.GetScaledValue().TimeStamp, offset);
    ASSERT_EQ(battery.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_NEAR(battery.GetScaledValue().MetricValue, 15.0, 1e-9);
    ASSERT_EQ(aux5.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_NEAR(aux5.GetScaledValue().MetricValue, 5.0, 1e-9);
    ASSERT_EQ(unknown.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(unknown.GetScaledValue().MetricValue, 0.0);
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    EXPECT_EQ(afr.ReadValue(true, 0), kObdiiStatusAuxInputNoFreezeFrame);

    // Logging start and stop drop what waits on the line.
    ASSERT_TRUE(sim.SendMessage());
    EXPECT_EQ(lm1->LoggingStart(), kObdiiStatusSuccess);
    EXPECT_EQ(lm1->LoggingStop(), kObdiiStatusSuccess);
    trace.Clear();
    lm1->Worker();
    EXPECT_FALSE(Logged("Found a full data packet!"));
}

TEST_F(MtsInputTest, APacketSplitAcrossBurstsIsReadWhole)
{
    ObdiiAuxInputLM1* lm1 = Connect<ObdiiAuxInputLM1>(u"Innovate MTS");
    ASSERT_NE(lm1, nullptr);
    sim.SetPacket(MtsLm1PacketBytes(Reading(700)));
    sim.InjectFault(MtsSimFault::SplitPacket);
    ASSERT_TRUE(sim.SendMessage());
    lm1->Worker();
    EXPECT_EQ(lm1->GetPacketTime(), 0u);
    EXPECT_EQ(lm1->GetReceiveBuffer().GetCount(), 8u);

    // The rest comes with the next packet, after words of no packet.
    sim.SetPacket(MtsLm1PacketBytes(Reading(800)));
    sim.InjectFault(MtsSimFault::Noise);
    ASSERT_TRUE(sim.SendMessage());
    lm1->Worker();
    EXPECT_NEAR(lm1->GetLambda(), 1.3, 1e-9);
    EXPECT_EQ(lm1->GetReceiveBuffer().GetCount(), 0u);
}

// Unplugged in the middle of a packet, plugged in again and met in the
// middle of another: the bytes from before the port was opened again are
// not joined to the new ones, and neither are those from before a flush.
TEST_F(MtsInputTest, BytesFromBeforeThePortWasOpenedAgainOrFlushedAreDropped)
{
    ObdiiAuxInputLM1* lm1 = Connect<ObdiiAuxInputLM1>(u"Innovate MTS");
    ASSERT_NE(lm1, nullptr);
    auxtest::TickingMs = PTimeGetLocalMs();
    lm1->SetClock(auxtest::TickingNow);
    auto pass = [&] {
        lm1->RecoverPort();
        lm1->Worker();
    };
    ASSERT_TRUE(sim.SendBytes(MtsLm1PacketBytes(Reading(500))));
    pass();
    ASSERT_NEAR(lm1->GetLambda(), 1.0, 1e-9);
    const uint64_t time = lm1->GetPacketTime();

    // Gone after the first 7 bytes of the next packet.
    const std::vector<uint8_t> cut = MtsLm1PacketBytes(Reading(700));
    ASSERT_TRUE(sim.SendBytes(std::vector<uint8_t>(cut.begin(), cut.begin() + 7)));
    pass();
    EXPECT_EQ(lm1->GetReceiveBuffer().GetCount(), 7u);
    sim.Vanish();
    auxtest::TickingMs += ObdiiAuxStreamInput::kPortLookMs;
    pass();

    ASSERT_EQ(unlink((pty.GetDirectory() + "/ttyAUX0").c_str()), 0);
    PtyPair back("ttyAUX0", pty.GetDirectory());
    ASSERT_TRUE(back.IsValid() && sim.Serve(&back));
    auxtest::TickingMs += ObdiiAuxStreamInput::kPortLookMs;
    pass();
    ASSERT_TRUE(Logged("The aux input device on ttyAUX0 is back; its port is open again."));
    EXPECT_EQ(lm1->GetReceiveBuffer().GetCount(), 0u);

    // The first bytes on the new line are the last 9 of a packet: with the
    // 7 kept from before they would make a whole one of no reading.
    const std::vector<uint8_t> other = MtsLm1PacketBytes(Reading(800));
    ASSERT_TRUE(sim.SendBytes(std::vector<uint8_t>(other.begin() + 7, other.end())));
    pass();
    EXPECT_EQ(lm1->GetPacketTime(), time);
    EXPECT_NEAR(lm1->GetLambda(), 1.0, 1e-9);
    ASSERT_TRUE(sim.SendBytes(MtsLm1PacketBytes(Reading(900))));
    pass();
    EXPECT_NEAR(lm1->GetLambda(), 1.4, 1e-9);

    // The same at a logging start's flush.
    ASSERT_TRUE(sim.SendBytes(std::vector<uint8_t>(cut.begin(), cut.begin() + 7)));
    pass();
    EXPECT_EQ(lm1->GetReceiveBuffer().GetCount(), 7u);
    EXPECT_EQ(lm1->LoggingStart(), kObdiiStatusSuccess);
    EXPECT_EQ(lm1->GetReceiveBuffer().GetCount(), 0u);
    ASSERT_TRUE(sim.SendBytes(std::vector<uint8_t>(other.begin() + 7, other.end())));
    pass();
    EXPECT_NEAR(lm1->GetLambda(), 1.4, 1e-9);
    sim.Vanish();
}

TEST_F(MtsInputTest, ALineWithoutPacketsDoesNotFillTheBuffer)
{
    ObdiiAuxInputLM1* lm1 = Connect<ObdiiAuxInputLM1>(u"Innovate MTS");
    ASSERT_NE(lm1, nullptr);
    for (int burst = 0; burst < 20; ++burst) {
        ASSERT_TRUE(sim.SendBytes(std::vector<uint8_t>(64, 0x11)));
        lm1->Worker();
    }
    EXPECT_EQ(lm1->GetReceiveBuffer().GetCount(), 0u);
    // A header's packet still in the making stays.
    ASSERT_TRUE(sim.SendBytes({0x11, 0x11, 0x80, 0x01, 0x02}));
    lm1->Worker();
    EXPECT_EQ(lm1->GetReceiveBuffer().GetCount(), 3u);
}

TEST(MtsInputPorts, ANetworkPortIsOnlyFlushedAndWifiIsAPortName)
{
    ObdiiInstance instance;
    uint16_t port = 0;
    const int listener = ListenOnLoopback(&port);
    ASSERT_GE(listener, 0);
    PDataPort* tcp = OpenDataPortByName(Utf8ToWideString(("tcp://127.0.0.1:" + std::to_string(port)).c_str()), 0);
    ASSERT_TRUE(tcp);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const std::vector<uint8_t> packet = MtsLm1PacketBytes(Reading(500));
    ASSERT_EQ(write(peer, packet.data(), packet.size()), ssize_t(packet.size()));
    // The bytes are there before the driver comes; it drops them.
    uint8_t first = 0;
    ASSERT_TRUE(tcp->ReadByte(&first, 1000));
    {
        ObdiiAuxInputLM1 lm1(&instance, tcp);
        lm1.Worker();
        EXPECT_EQ(lm1.GetPacketTime(), 0u);
        ASSERT_EQ(write(peer, packet.data(), packet.size()), ssize_t(packet.size()));
        for (int pass = 0; pass < 200 && lm1.GetPacketTime() == 0; ++pass)
            lm1.Worker();
        EXPECT_NEAR(lm1.GetAfr(), 14.7, 1e-9);
    }
    close(peer);
    close(listener);

    // "WIFI" is no port of its own for this device: the name is opened.
    EXPECT_EQ(ObdiiAuxInput::CreateFromTypeName(u"WIFI", u"Innovate MTS", &instance, false),
              kObdiiStatusDataPortOpenFailed);
    ASSERT_EQ(ObdiiAuxInput::CreateFromTypeName(u"obdii", u"Innovate MTS", &instance, false), kObdiiStatusSuccess);
    ObdiiAuxInputLM1* shared = dynamic_cast<ObdiiAuxInputLM1*>(instance.GetAuxInputAt(0));
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->IsReadFromObdiiDevice());
    EXPECT_EQ(shared->GetDataPort(), nullptr);
    EXPECT_EQ(shared->Worker(), kObdiiStatusSuccess);
    while (instance.GetAuxInputCount() != 0)
        delete instance.TakeAuxInputAt(0);

    // Without a driver the channels are not connected.
    ObdiiPidLM1 afr(&instance, 1);
    EXPECT_FALSE(afr.IsSupported());
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputNotConnected);
    EXPECT_EQ(afr.DefaultScaleValue(), kObdiiStatusAuxInputNotConnected);
}

// The chain on the Innovate adapter: the channels' pre-scans fetch its
// packets through the driver.
class MtsThroughAdapterTest : public InnovateDriverTest {
protected:
    void SetUp() override
    {
        InnovateDriverTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartInMode(InnovateLink::kTcp, kInnovateModeExpertCan));
        instance.SetInterface(driver.get());
        instance.SetScanMode(ObdiiCreateScanMode(&instance, kObdiiScanModeSinglePid));
        instance.GetScanMode()->SetCurrentTime(PTimeGetLocalMs() - 1000);
        ASSERT_EQ(ObdiiAuxInput::CreateFromTypeName(u"OBDII", u"Innovate MTS", &instance, false),
                  kObdiiStatusSuccess);
        lm1 = static_cast<ObdiiAuxInputLM1*>(instance.GetAuxInputAt(0));
    }
    void TearDown() override
    {
        while (instance.GetAuxInputCount() != 0)
            delete instance.TakeAuxInputAt(0);
        instance.SetInterface(nullptr);
        InnovateDriverTest::TearDown();
    }

    ObdiiAuxInputLM1* lm1 = nullptr;
};

TEST_F(MtsThroughAdapterTest, EachNewPacketNumberIsDecodedOnce)
{
    ObdiiPidLM1 afr(&instance, 1), lambda(&instance, 2);
    // No packet yet (number 0): nothing decoded, nothing to scan.
    EXPECT_EQ(lambda.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    EXPECT_EQ(lm1->GetLastPacketNumber(), 0u);
    ASSERT_EQ(lambda.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(lambda.GetScaledValue().MetricValue, 0.5);

    sim.SetMtsPacket(MtsChain().AddLm1(Reading(600)).Bytes());
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusSuccess);
    EXPECT_EQ(lm1->GetLastPacketNumber(), 1u);
    EXPECT_TRUE(InnovateLogged("Read 18 bytes of MTS data from the OBD-II device."));
    ASSERT_EQ(afr.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_NEAR(afr.GetScaledValue().MetricValue, 1.1 * 14.7, 1e-9);
    const uint64_t time = lm1->GetPacketTime();

    // The same packet again: fetched, not decoded, nothing new to convert.
    InnovateLogLines().clear();
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    EXPECT_FALSE(InnovateLogged("MTS data from the OBD-II device"));
    EXPECT_EQ(lm1->GetPacketTime(), time);
    EXPECT_EQ(sim.GetTranscript().back(), "62");

    // Readings are told apart by the millisecond they came in: the chain
    // sends one every 80 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    sim.SetMtsPacket(MtsChain().AddLm1(Reading(400)).Bytes());
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(afr.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_NEAR(afr.GetScaledValue().MetricValue, 0.9 * 14.7, 1e-9);
}

TEST_F(MtsThroughAdapterTest, AdapterErrorsLeaveTheReadings)
{
    ObdiiPidLM1 afr(&instance, 1);
    sim.SetMtsPacket(MtsLm1PacketBytes(Reading(600)));
    ASSERT_EQ(afr.DefaultPreScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(afr.DefaultScaleValue(), kObdiiStatusSuccess);
    const double reading = lm1->GetAfr();

    // A silent adapter (101), then one in setup mode (110).
    sim.SetMtsPacket(MtsLm1PacketBytes(Reading(300)));
    sim.InjectFault(InnovateSimFault::kSilence);
    lm1->ReadMtsDataFromObdiiDevice();
    EXPECT_DOUBLE_EQ(lm1->GetAfr(), reading);
    ASSERT_TRUE(driver->Innovate_EnterMode(kInnovateModeSetup, 500));
    sim.ClearTranscript();
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    EXPECT_DOUBLE_EQ(lm1->GetAfr(), reading);
    EXPECT_TRUE(sim.GetTranscript().empty());
}

}  // namespace

namespace apitest {
namespace {

// A whole session: the facade opens the Innovate adapter on its Wi-Fi
// endpoint and connects the MTS chain on it by itself.
class InnovateSessionTest : public InternalApiTest {
protected:
    void SetUp() override
    {
        InternalApiTest::SetUp();
        sim.ConfigureVehicle([](InnovateSimVehicle& v) { v = InnovateSimVehicle::Standard(InnovateSimBus::kCan11); });
        sim.SetMtsPacket(MtsChain().AddLm1(Reading(500)).Bytes());
        ASSERT_TRUE(sim.ServeTcp());
        ObdiiInnovateSettings settings;
        settings.wifiAddress = u"127.0.0.1";
        settings.wifiPort = sim.GetTcpPort();
        settings.makeUsbPort = [] { return static_cast<ObdiiDataPortInnovateUsb*>(nullptr); };
        ObdiiInnovateSetSettings(settings);
    }
    void TearDown() override
    {
        InternalApiTest::TearDown();
        sim.Stop();
        ObdiiInnovateSetSettings(ObdiiInnovateSettings());
    }

    InnovateSimulator sim;
};

TEST_F(InnovateSessionTest, TheAdapterBringsItsSensorChain)
{
    // The adapter streams the chain's packets at power-up.
    ASSERT_EQ(api->ConnectionOpen(u"Innovate", u"OT-2", u"AUTO", kGenericSystem), kObdiiStatusSuccess);
    ASSERT_EQ(Instance().GetAuxInputCount(), 1u);
    ObdiiAuxInputLM1* lm1 = dynamic_cast<ObdiiAuxInputLM1*>(Instance().GetAuxInputAt(0));
    ASSERT_TRUE(lm1);
    EXPECT_TRUE(lm1->IsReadFromObdiiDevice());
    ASSERT_EQ(api->ParameterLoadAuxDevicePids(u"Innovate MTS"), kObdiiStatusSuccess);

    PArrayString ids;
    ids.Add(u"AUX.MTS.AFR");
    ids.Add(u"AUX.MTS.LAMBDA");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, ids, true), kObdiiStatusSuccess);
    ASSERT_TRUE(RunUntilValues(2));
    std::vector<ScanEvent> values = TakeValues();
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[0].id, "AUX.MTS.AFR");
    EXPECT_NEAR(values[0].metric, 14.7, 1e-9);
    EXPECT_EQ(values[1].id, "AUX.MTS.LAMBDA");
    EXPECT_NEAR(values[1].metric, 1.0, 1e-9);

    // The chain's next packet: the values follow. (Readings are told apart
    // by the millisecond they came in: the chain sends one every 80 ms.)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    sim.SetMtsPacket(MtsChain().AddLm1(Reading(500)).AddLc1(Lc1(300)).Bytes());
    for (int pass = 0; pass < 200; ++pass) {
        api->ObdiiWorker();
        values = TakeValues();
        if (!values.empty() && values.back().id == "AUX.MTS.LAMBDA" && values.back().metric < 1.0)
            break;
    }
    ASSERT_FALSE(values.empty());
    EXPECT_NEAR(values.back().metric, 0.8, 1e-9);

    EXPECT_EQ(api->LoggingStop(), kObdiiStatusSuccess);
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    EXPECT_EQ(Instance().GetAuxInputCount(), 0u);
}

}  // namespace
}  // namespace apitest
