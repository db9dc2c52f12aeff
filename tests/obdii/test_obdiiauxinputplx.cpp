// The PLX sensor input: iMFD packets and their faults, the 36 channels, a
// chain on a serial line of its own, the fast download, and the shared link
// of a PLX Kiwi WiFi through the real ELM driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "auxinputtestkit.h"
#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "elmdrivertestkit.h"
#include "internalapitestkit.h"
#include "obdii/obdiiauxinputplx.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinterfacedummy.h"
#include "obdii/obdiipidplx.h"
#include "obdii/obdiipidlist.h"
#include "sim/obdii/elmsearchsetup.h"
#include "sim/obdii/fakeobdiiinterface.h"
#include "sim/plxsimulator.h"

namespace {

using auxtest::Bytes;

struct Record {
    uint16_t address;
    uint8_t instance;
    uint16_t data;
};

// The records of the driver's latest packet among the ones looked for.
std::vector<Record> RecordsOf(const ObdiiAuxInputPLX& plx, const std::vector<Record>& wanted)
{
    std::vector<Record> found;
    for (const Record& r : wanted) {
        if (plx.HasSensorValue(r.address, r.instance))
            found.push_back({r.address, r.instance, uint16_t(plx.GetSensorValue(r.address, r.instance))});
    }
    return found;
}

void Feed(ObdiiAuxInputPLX& plx, const std::vector<uint8_t>& bytes)
{
    plx.ProcessBytes(bytes.data(), uint32_t(bytes.size()));
}

std::vector<uint8_t> Packet(const std::vector<PlxSimSensor>& sensors)
{
    return PlxSensorChain::EncodePacket(sensors);
}

TEST(ObdiiAuxInputPLXPackets, EachValidPacketReplacesTheRecords)
{
    const std::vector<Record> all = {{1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {4, 0, 0}};
    const std::vector<uint8_t> egtPair = Packet({{1, 0, 500}, {1, 1, 4095}});
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> chunks;
        std::vector<Record> records;  // of the last valid packet
        const char* log;
    } cases[] = {
        // 0x80, one record, 0x40; the record's bytes count six bits each.
        {"one record", {{0x80, 0x00, 0x00, 0x00, 0x04, 0x23, 0x40}}, {{0, 0, 0x123}}, nullptr},
        {"two modules of a kind", {egtPair}, {{1, 0, 500}, {1, 1, 4095}}, "Found sensor data - ADDR: 0x01 INST: 0x01 DATA: 0xfff"},
        {"four data bytes", {{0x80, 0x00, 0x00, 0x00, 0x04, 0x40}}, {}, "Invalid PLX data frame!"},
        {"no record", {{0x80, 0x40}}, {}, "Invalid PLX data frame!"},
        {"bytes before the start", {{0x12, 0x05, 0x80, 0x00, 0x04, 0x00, 0x00, 0x07, 0x40}}, {{4, 0, 7}},
         "PLX: Throwing out byte 0x12."},
        // A start byte before the stop byte: what came so far is dropped.
        {"start before stop", {{0x80, 0x00, 0x01, 0x80, 0x00, 0x01, 0x00, 0x00, 0x09, 0x40}}, {{1, 0, 9}},
         "PLX start bit found, processing existing data (before adding new data)..."},
        // A packet that is still arriving waits for its stop byte.
        {"split", {{0x80, 0x00, 0x01, 0x01}, {0x00, 0x02, 0x40}}, {{1, 1, 2}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbtest::TraceLines trace;
        ObdiiAuxInputPLX plx(nullptr, nullptr);
        EXPECT_FALSE(plx.IsSharedPort());
        // A packet before: an invalid one leaves its records in force.
        Feed(plx, Packet({{4, 0, 1}}));
        const std::vector<Record> before = RecordsOf(plx, all);
        for (const auto& chunk : c.chunks)
            Feed(plx, chunk);
        const std::vector<Record> after = RecordsOf(plx, all);
        const std::vector<Record>& expected = c.records.empty() ? before : c.records;
        ASSERT_EQ(after.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(after[i].address, expected[i].address);
            EXPECT_EQ(after[i].instance, expected[i].instance);
            EXPECT_EQ(after[i].data, expected[i].data);
        }
        if (c.log) {
            EXPECT_TRUE(trace.Logged(c.log));
        }
    }
}

TEST(ObdiiAuxInputPLXPackets, ALineInBreakAfterAStartByteKeepsTheBufferBoundedAndTheWorkLinear)
{
    // A start byte, then an hour of a 19200-baud line held in break (it
    // reads as zeros), as the worker reads it: a whole read of up to 4096
    // bytes, or a byte at a time.
    const uint32_t hour = 19200 / 10 * 3600;
    for (uint32_t readSize : {4096u, 1u}) {
        SCOPED_TRACE(readSize);
        ObdiiAuxInputPLX plx(nullptr, nullptr);
        const std::vector<uint8_t> start = {0x80};
        Feed(plx, start);
        const std::vector<uint8_t> zeros(readSize, 0x00);
        uint32_t largest = 0;
        for (uint32_t fed = 0; fed < hour; fed += readSize) {
            plx.ProcessBytes(zeros.data(), readSize);
            largest = std::max(largest, plx.GetPendingByteCount());
        }
        // No packet is that long: the buffer stays at a kilobyte.
        EXPECT_LE(largest, 1002u);
        // Each byte is looked at a bounded number of times, however it came.
        EXPECT_LE(plx.GetExaminedByteCount(), 2ull * hour);
        // The line comes back: the next packet is read.
        Feed(plx, Packet({{1, 0, 700}}));
        EXPECT_EQ(plx.GetSensorValue(1, 0), 700.0);
        EXPECT_EQ(plx.GetPendingByteCount(), 0u);
    }

    // A long but real packet arriving a byte a read is still whole.
    ObdiiAuxInputPLX plx(nullptr, nullptr);
    std::vector<PlxSimSensor> chain;
    for (uint8_t i = 0; i < 60; ++i)
        chain.push_back({1, uint8_t(i), uint16_t(100 + i)});
    for (uint8_t byte : Packet(chain))
        plx.ProcessBytes(&byte, 1);
    EXPECT_EQ(plx.GetSensorValue(1, 59), 159.0);
    EXPECT_LE(plx.GetExaminedByteCount(), 2ull * (2 + 5 * 60));
}

TEST(ObdiiPidPLXConversion, EveryKindOfSensorConverts)
{
    struct Case {
        uint32_t index;
        double r;
        double english;
        double metric;
    } cases[] = {
        {100, 120, 1.0, 1.0},                    // lambda
        {201, 120, 14.70588, 14.70588},          // gasoline AFR
        {300, 0, 32.0, 0.0},                     // EGT: a missing module reads 0
        {1002, 555, 1032.0, 555.0},              // fluid temperature
        {1004, 0, 29.93, 101.35462},             // vacuum
        {1007, 2273, 100.0, 689.47573},          // boost
        {1009, 111, 232.0, 111.0},               // intake air temperature
        {1010, 100, 1955.0, 1955.0},             // RPM
        {1011, 639, 100.0, 160.95718},           // speed
        {1012, 42, 42.0, 42.0},                  // throttle
        {1013, 42, 42.0, 42.0},                  // load
        {1016, 1023, 200.0, 1378.95146},         // fluid pressure
        {1018, 74, 10.0, 10.0},                  // timing
        {1019, 100, 29.52998, 100.0},            // manifold pressure
        {1020, 754, 100.0, 754.0},               // MAF
        {1021, 110, 10.0, 10.0},                 // short term trim
        {1022, 90, -10.0, -10.0},                // long term trim
        {1023, 100, 100.0, 1.27502},             // narrowband
        {1024, 60, 60.0, 60.0},                  // fuel level
        {1025, 1023, 20.0, 20.0},                // volt meter
        {1026, 1023, 5.0, 5.0},                  // knock
        {1027, 0, 0.0, 100.0},                   // duty cycle
        {1027, 1023, 100.0, 0.0},
        {999, 7, 7.0, 7.0},                      // unknown index
    };
    for (const Case& c : cases) {
        double english = -1, metric = -1;
        ObdiiPidPLX::ConvertValue(c.index, c.r, english, metric);
        EXPECT_NEAR(english, c.english, 1e-5) << c.index;
        EXPECT_NEAR(metric, c.metric, 1e-5) << c.index;
    }
}

//------------------------------------------------------------------------------
// A chain on a line of its own

class PlxInputTest : public auxtest::AuxInputTest<PlxSimulator> {};

TEST_F(PlxInputTest, AChainAt19200BaudFeedsItsChannelsOncePerPacket)
{
    ObdiiAuxInputPLX* plx = Connect<ObdiiAuxInputPLX>(u"PLX");
    ASSERT_NE(plx, nullptr);
    EXPECT_EQ(plx->GetType(), uint32_t(kObdiiAuxInputPlx));
    EXPECT_FALSE(plx->IsSharedPort());
    PtyLineState line;
    ASSERT_TRUE(pty.ReadLine(&line));
    EXPECT_EQ(line.outputSpeed, 19200u);
    EXPECT_FALSE(line.parityChecked);

    sim.Chain().SetSensor(kPlxExhaustGasTemperature, 0, 650);
    sim.Chain().SetSensor(kPlxExhaustGasTemperature, 1, 610);
    sim.Chain().SetSensor(kPlxDutyCycle, 0, 0);
    ASSERT_TRUE(sim.SendMessage());
    EXPECT_EQ(plx->Worker(), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Read 17 bytes of data from the PLX device (17 bytes total since data logging started)."));
    const uint32_t offset = plx->GetSampleTimeOffset();
    EXPECT_GE(offset, 1000u);

    ObdiiPidPLX egt0(&instance, 300, false), egt1(&instance, 301, false), egt2(&instance, 302, false);
    ObdiiPidPLX duty(&instance, 1027, false);
    EXPECT_TRUE(egt0.IsSupported());
    EXPECT_EQ(egt0.DefaultPreScan(0), kObdiiStatusSuccess);
    EXPECT_EQ(egt0.DefaultPostScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(egt0.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(egt0.GetScaledValue().MetricValue, 650.0);
    EXPECT_EQ(egt0.GetScaledValue().TimeStamp, offset);
    ASSERT_EQ(egt1.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(egt1.GetScaledValue().MetricValue, 610.0);
    // A module that is not on the chain reads 0: 32 F, 0 C.
    ASSERT_EQ(egt2.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(egt2.GetScaledValue().EnglishValue, 32.0);
    EXPECT_DOUBLE_EQ(egt2.GetScaledValue().MetricValue, 0.0);
    ASSERT_EQ(duty.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(duty.GetScaledValue().EnglishValue, 0.0);
    EXPECT_DOUBLE_EQ(duty.GetScaledValue().MetricValue, 100.0);
    EXPECT_EQ(egt0.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    EXPECT_EQ(egt0.ReadValue(true, 0), kObdiiStatusAuxInputNoFreezeFrame);

    // Bad packets leave the readings; the next good one is read.
    sim.Chain().SetSensor(kPlxExhaustGasTemperature, 0, 700);
    for (PlxSimFault fault : {PlxSimFault::ShortRecord, PlxSimFault::Garbage, PlxSimFault::StrayStart}) {
        sim.Chain().InjectFault(fault);
        ASSERT_TRUE(sim.SendMessage());
        plx->Worker();
    }
    EXPECT_TRUE(Logged("Invalid PLX data frame!"));
    EXPECT_TRUE(Logged("PLX: Throwing out byte 0x12."));
    EXPECT_DOUBLE_EQ(plx->GetSensorValue(kPlxExhaustGasTemperature, 0), 700.0);

    // Logging start counts the bytes afresh and drops what waits.
    ASSERT_TRUE(sim.SendMessage());
    EXPECT_EQ(plx->LoggingStart(), kObdiiStatusSuccess);
    EXPECT_EQ(plx->GetBytesSinceLoggingStarted(), 0u);
    trace.Clear();
    plx->Worker();
    EXPECT_FALSE(Logged("Processing 17 byte data frame from the PLX device."));

    // Unplugged: the worker goes on, the readings stay.
    sim.Vanish();
    EXPECT_EQ(plx->Worker(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(plx->GetSensorValue(kPlxExhaustGasTemperature, 0), 700.0);
    EXPECT_EQ(plx->LoggingStop(), kObdiiStatusSuccess);
}

// Scan events of a fast download: (event, unique id, metric value, time
// stamp).
struct FastEvent {
    int32_t event;
    std::string id;
    double metric;
    uint32_t timeStamp;
};
std::vector<FastEvent> g_Events;
int32_t g_Answer = 1;
std::vector<uint32_t> g_RequestArguments;

int32_t RecordScanEvent(int32_t event, void* data)
{
    FastEvent e{event, "", 0, 0};
    if (event == kObdiiScanEventValueScaled) {
        const PidValueRecord* value = static_cast<const PidValueRecord*>(data);
        e.id = pidtest::Utf8(value->UniqueId);
        e.metric = value->MetricValue;
        e.timeStamp = value->TimeStamp;
    } else {
        EXPECT_EQ(*static_cast<uint32_t*>(data), 0u);
    }
    g_Events.push_back(e);
    return 0;
}

int32_t AnswerRequest(const PChar* text, double percent, uint32_t userValue)
{
    EXPECT_EQ(text, nullptr);
    EXPECT_DOUBLE_EQ(percent, -1.0);
    g_RequestArguments.push_back(userValue);
    return g_Answer;
}

class PlxFastDownloadTest : public PlxInputTest {
protected:
    void SetUp() override
    {
        PlxInputTest::SetUp();
        g_Events.clear();
        g_RequestArguments.clear();
        g_Answer = 1;
        instance.GetCallbacks()->Set(kObdiiCallbackScanEvent, reinterpret_cast<ObdiiCallbackFunction>(RecordScanEvent));
        instance.GetCallbacks()->Set(kObdiiCallbackAuxInputRequest,
                                     reinterpret_cast<ObdiiCallbackFunction>(AnswerRequest));
        sim.Chain().SetSensor(kPlxWidebandO2, 0, 120);
        sim.Chain().SetSensor(kPlxBoost, 0, 2273);
    }

    // The driver as the instance's dedicated aux input, or in its list.
    ObdiiAuxInputPLX* ConnectAs(bool dedicated)
    {
        if (ObdiiAuxInput::Create(kPortName, kObdiiAuxInputPlx, &instance, dedicated) != kObdiiStatusSuccess)
            return nullptr;
        ObdiiAuxInput* input =
            dedicated ? instance.GetDedicatedAuxInput() : instance.GetAuxInputAt(instance.GetAuxInputCount() - 1);
        return dynamic_cast<ObdiiAuxInputPLX*>(input);
    }

    // Runs the download's worker until the driver has taken every message.
    void Download(ObdiiAuxInputPLX* plx)
    {
        while (sim.GetFastDownloadMessagesLeft() != 0) {
            ASSERT_TRUE(sim.SendMessage());
            ASSERT_EQ(plx->FastDownloadWorker(7), kObdiiStatusSuccess);
        }
    }
};

TEST_F(PlxFastDownloadTest, TheDedicatedInputDeliversEveryPacketAsAFrame)
{
    ObdiiAuxInputPLX* plx = ConnectAs(true);
    ASSERT_NE(plx, nullptr);
    EXPECT_TRUE(plx->IsFastDownloadComplete());
    ASSERT_EQ(plx->FastDownloadStart(7), kObdiiStatusSuccess);
    EXPECT_FALSE(plx->IsFastDownloadComplete());
    PtyLineState line;
    ASSERT_TRUE(pty.ReadLine(&line));
    EXPECT_EQ(line.outputSpeed, 150000u);
    EXPECT_TRUE(line.parityChecked);  // the terminal drops the enable flag itself
    EXPECT_FALSE(line.parityOdd);
    EXPECT_FALSE(line.parityStick);

    // The preamble may come after noise; then three packets and the end.
    sim.StartFastDownload(3);
    sim.Chain().InjectFault(PlxSimFault::Garbage);
    ASSERT_NO_FATAL_FAILURE(Download(plx));
    EXPECT_TRUE(Logged("PLX (Fast Download [0xAA 1]): Throwing out byte 0x12."));
    EXPECT_TRUE(Logged("PLX (Fast Download): sensor count is 0x02."));
    EXPECT_EQ(plx->GetFastDownloadSensorCount(), 2u);
    EXPECT_TRUE(plx->IsFastDownloadComplete());
    // The start and five worker passes: preamble, three packets, the end.
    EXPECT_EQ(g_RequestArguments, std::vector<uint32_t>(6, 7));

    // Each packet is a frame with the channels of its modules, 100 ms
    // apart, in the order of the parameter set.
    ASSERT_EQ(g_Events.size(), 15u);
    for (uint32_t packet = 0; packet < 3; ++packet) {
        const FastEvent* e = &g_Events[packet * 5];
        EXPECT_EQ(e[0].event, kObdiiScanEventFrameStart);
        EXPECT_EQ(e[1].id, "AUX.PLX.LAMBDA_0");
        EXPECT_DOUBLE_EQ(e[1].metric, 1.0);
        EXPECT_EQ(e[1].timeStamp, packet * 100);
        EXPECT_EQ(e[2].id, "AUX.PLX.GAS_AFR_0");
        EXPECT_EQ(e[3].id, "AUX.PLX.BOOST_0");
        EXPECT_DOUBLE_EQ(e[3].metric, 689.4757293168361);
        EXPECT_EQ(e[4].event, kObdiiScanEventFrameEnd);
    }
    EXPECT_EQ(plx->FastDownloadStop(), kObdiiStatusSuccess);
    EXPECT_FALSE(plx->IsFastDownloadActive());
    // The line stays at the download's rate.
    ASSERT_TRUE(pty.ReadLine(&line));
    EXPECT_EQ(line.outputSpeed, 150000u);
}

TEST_F(PlxFastDownloadTest, AnInputInTheListDeliversEmptyFramesAndARefusalCancels)
{
    ObdiiAuxInputPLX* plx = ConnectAs(false);
    ASSERT_NE(plx, nullptr);
    ASSERT_EQ(plx->FastDownloadStart(1), kObdiiStatusSuccess);
    sim.StartFastDownload(1);
    ASSERT_NO_FATAL_FAILURE(Download(plx));
    ASSERT_EQ(g_Events.size(), 2u);
    EXPECT_EQ(g_Events[0].event, kObdiiScanEventFrameStart);
    EXPECT_EQ(g_Events[1].event, kObdiiScanEventFrameEnd);
    EXPECT_EQ(plx->FastDownloadStop(), kObdiiStatusSuccess);

    // The client says no: at the start, or during the download.
    g_Answer = 0;
    EXPECT_EQ(plx->FastDownloadStart(2), kObdiiStatusCancelled);
    EXPECT_TRUE(plx->IsFastDownloadComplete());
    EXPECT_FALSE(plx->IsFastDownloadActive());
    g_Answer = 1;
    ASSERT_EQ(plx->FastDownloadStart(3), kObdiiStatusSuccess);
    g_Answer = 0;
    EXPECT_EQ(plx->FastDownloadWorker(3), kObdiiStatusCancelled);
    EXPECT_TRUE(plx->IsFastDownloadComplete());
}

TEST_F(PlxInputTest, OnlyTheRightLineHearsTheChain)
{
    // A download's rate without its parity hears nothing either.
    ObdiiAuxInputPLX* plx = Connect<ObdiiAuxInputPLX>(u"PLX");
    ASSERT_NE(plx, nullptr);
    sim.StartFastDownload(1);
    EXPECT_FALSE(sim.SendMessage());
    auto* serial = static_cast<PDataPortRs232*>(plx->GetDataPort());
    ASSERT_TRUE(serial->SetParameters(150000, 8, 2, 0, false));
    EXPECT_FALSE(sim.SendMessage());
    ASSERT_TRUE(serial->SetParameters(150000, 8, 0, 0, false));
    EXPECT_TRUE(sim.SendMessage());
}

//------------------------------------------------------------------------------
// The factory

TEST(ObdiiAuxInputPLXFactory, WifiSharesTheAdaptersLinkAndAnyOtherNameIsAPort)
{
    ObdiiInstance instance;
    ASSERT_EQ(ObdiiAuxInput::CreateFromTypeName(u"wifi", u"PLX", &instance, false), kObdiiStatusSuccess);
    auto* plx = dynamic_cast<ObdiiAuxInputPLX*>(instance.GetAuxInputAt(0));
    ASSERT_NE(plx, nullptr);
    EXPECT_TRUE(plx->IsSharedPort());
    EXPECT_EQ(plx->GetDataPort(), nullptr);
    // No adapter to read through yet.
    EXPECT_EQ(plx->Worker(), kObdiiStatusNotInitialized);
    EXPECT_EQ(ObdiiAuxInput::CreateFromTypeName(u"OBDII", u"PLX", &instance, false), kObdiiStatusDataPortOpenFailed);
    EXPECT_EQ(instance.GetAuxInputCount(), 1u);
    delete instance.TakeAuxInputAt(0);
}

TEST(ObdiiAuxInputPLXFactory, ADedicatedInputOfAnotherKindIsNotReadAsPlx)
{
    ObdiiInstance instance;
    // An aux input of the Zeitronix kind as the dedicated one.
    ASSERT_EQ(ObdiiAuxInput::Create(u"udp://127.0.0.1:9", kObdiiAuxInputZeitronix, &instance, true),
              kObdiiStatusSuccess);
    ObdiiPidPLX dedicated(&instance, 300, true);
    EXPECT_EQ(dedicated.DefaultScaleValue(), kObdiiStatusAuxInputNotConnected);
    ASSERT_EQ(ObdiiAuxInput::Create(u"udp://127.0.0.1:9", kObdiiAuxInputPlx, &instance, true), kObdiiStatusSuccess);
    EXPECT_EQ(dedicated.DefaultScaleValue(), kObdiiStatusSuccess);
    // The list has no PLX input.
    EXPECT_EQ(dedicated.DefaultPreScan(0), kObdiiStatusAuxInputNotConnected);
    EXPECT_EQ(dedicated.DefaultPostScan(0), kObdiiStatusAuxInputNotConnected);
}

//------------------------------------------------------------------------------
// The shared link of a PLX Kiwi WiFi

uint64_t g_Now = 0;

uint64_t FakeNow()
{
    return g_Now;
}

class PlxSharedLinkTest : public ElmSearchTest {
protected:
    void SetUp() override
    {
        ElmSearchTest::SetUp();
        g_Now = PTimeGetLocalMs();
        instance.SetScanMode(ObdiiCreateScanMode(&instance, kObdiiScanModeSinglePid));
        instance.GetScanMode()->SetCurrentTime(g_Now - 1000);
    }
    void TearDown() override
    {
        while (instance.GetAuxInputCount() != 0)
            delete instance.TakeAuxInputAt(0);
        instance.SetInterface(nullptr);
        ElmSearchTest::TearDown();
    }

    // The ELM driver finds the adapter on the endpoint and is the
    // instance's adapter; a PLX input shares its link.
    ObdiiAuxInputPLX* Open(uint32_t endpoint)
    {
        ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
        id.plxKiwi = true;
        id.imfdSource = [this] { return chain.NextPacket(); };
        sim.SetIdentity(id);
        if (!sim.ServeTcp())
            return nullptr;
        PointWifiEndpoint(endpoint, sim.GetTcpPort());
        StartWithoutPort();
        if (driver->OpenConnection(OBDII_ISO15765_11BIT_500) != kObdiiStatusSuccess)
            return nullptr;
        instance.SetInterface(driver.get());
        if (ObdiiAuxInput::CreateFromTypeName(u"WIFI", u"PLX", &instance, false) != kObdiiStatusSuccess)
            return nullptr;
        auto* plx = dynamic_cast<ObdiiAuxInputPLX*>(instance.GetAuxInputAt(0));
        if (plx)
            plx->SetClock(FakeNow);
        return plx;
    }

    long Count(char c)
    {
        const std::string received = sim.GetReceivedBytes();
        return std::count(received.begin(), received.end(), c);
    }
    // The adapter has taken that many switch bytes c (the link delivers
    // them a moment after they were sent); at most 2 s.
    bool Received(char c, long count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Count(c) < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Count(c) == count;
    }

    // Worker passes until the driver left iMFD mode, at most 2 s.
    void RunWorkerUntilObdMode(ObdiiAuxInputPLX* plx)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (plx->IsImfdMode() && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(plx->Worker(), kObdiiStatusSuccess);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(plx->IsImfdMode());
    }

    PlxSensorChain chain;
};

TEST_F(PlxSharedLinkTest, ThePreScanFetchesOnePacketAtMostEvery200Ms)
{
    chain.SetSensor(kPlxExhaustGasTemperature, 0, 640);
    ObdiiAuxInputPLX* plx = Open(kElmWifiPlxKiwiWifi);
    ASSERT_NE(plx, nullptr);
    ASSERT_TRUE(driver->IsConnectedThroughPlxKiwiWifi());
    ObdiiPidPLX egt(&instance, 300, false);

    // In OBD mode the worker leaves the adapter's port alone.
    EXPECT_EQ(plx->Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(Count('-'), 0);

    ASSERT_EQ(egt.DefaultPreScan(0), kObdiiStatusSuccess);
    EXPECT_TRUE(plx->IsImfdMode());
    EXPECT_TRUE(driver->IsImfdModeActive());
    EXPECT_EQ(egt.DefaultPostScan(0), kObdiiStatusMoreProcessingRequired);
    RunWorkerUntilObdMode(plx);
    EXPECT_FALSE(driver->IsImfdModeActive());
    EXPECT_EQ(egt.DefaultPostScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(egt.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(egt.GetScaledValue().MetricValue, 640.0);
    EXPECT_TRUE(Received('-', 1));
    EXPECT_TRUE(Received('+', 1));
    // The adapter answers OBD-II again: nothing of its replies was taken.
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);

    // Within 200 ms of the switch back no new switch: the packet was
    // converted already.
    g_Now += 199;
    EXPECT_EQ(egt.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    EXPECT_EQ(Count('-'), 1);
    g_Now += 1;
    chain.SetSensor(kPlxExhaustGasTemperature, 0, 655);
    ASSERT_EQ(egt.DefaultPreScan(0), kObdiiStatusSuccess);
    EXPECT_TRUE(Received('-', 2));
    RunWorkerUntilObdMode(plx);
    ASSERT_EQ(egt.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(egt.GetScaledValue().MetricValue, 655.0);

    // A silent chain: after 200 ms without a byte the adapter goes back to
    // OBD mode and the old reading stays.
    chain.SetSilent(true);
    g_Now += 200;
    ASSERT_EQ(egt.DefaultPreScan(0), kObdiiStatusSuccess);
    ASSERT_TRUE(plx->IsImfdMode());
    EXPECT_EQ(plx->Worker(), kObdiiStatusSuccess);
    EXPECT_TRUE(plx->IsImfdMode());
    g_Now += 200;
    EXPECT_EQ(plx->Worker(), kObdiiStatusSuccess);
    EXPECT_FALSE(plx->IsImfdMode());
    EXPECT_TRUE(Received('+', 3));
    EXPECT_DOUBLE_EQ(plx->GetSensorValue(kPlxExhaustGasTemperature, 0), 655.0);

    // The adapter closing its connection leaves iMFD mode itself; the
    // worker then reads nothing more.
    g_Now += 200;
    ASSERT_EQ(egt.DefaultPreScan(0), kObdiiStatusSuccess);
    driver->SwitchToObdMode();
    EXPECT_EQ(plx->Worker(), kObdiiStatusSuccess);
    EXPECT_FALSE(plx->IsImfdMode());
}

TEST_F(PlxSharedLinkTest, AnElmOnAnotherEndpointIsNeverSwitchedNorRead)
{
    ObdiiAuxInputPLX* plx = Open(kElmWifiElmCanWlan);
    ASSERT_NE(plx, nullptr);
    ASSERT_FALSE(driver->IsConnectedThroughPlxKiwiWifi());
    ObdiiPidPLX egt(&instance, 300, false);
    EXPECT_EQ(egt.DefaultPreScan(0), kObdiiStatusSuccess);
    EXPECT_FALSE(plx->IsImfdMode());
    EXPECT_EQ(egt.DefaultPostScan(0), kObdiiStatusSuccess);
    // An adapter reply waiting on the port stays for the ELM driver.
    ASSERT_TRUE(driver->GetDataPort()->Write(reinterpret_cast<const uint8_t*>("ATI\r"), 4));
    ASSERT_TRUE(sim.WaitForCommand("ATI", 2000));
    EXPECT_EQ(plx->Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(plx->GetBytesSinceLoggingStarted(), 0u);
    uint8_t byte = 0;
    EXPECT_TRUE(driver->GetDataPort()->ReadByte(&byte, 1000));
    EXPECT_EQ(Count('-'), 0);
    ASSERT_EQ(egt.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(egt.GetScaledValue().MetricValue, 0.0);
}

// A whole session: the ELM driver finds the PLX Kiwi WiFi by its port
// search, the PLX input shares its link, and one scan carries OBD-II and PLX
// parameters.
class PlxSessionTest : public apitest::InternalApiTest {
protected:
    void SetUp() override
    {
        InternalApiTest::SetUp();
        if (IsSkipped())
            return;
        ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5);
        id.plxKiwi = true;
        id.imfdSource = [this] { return chain.NextPacket(); };
        sim.SetIdentity(id);
        ASSERT_TRUE(sim.ServeTcp());
        search.PointWifiEndpoint(kElmWifiPlxKiwiWifi, sim.GetTcpPort());
    }
    void TearDown() override
    {
        InternalApiTest::TearDown();
        sim.Stop();
    }

    PlxSensorChain chain;
    ElmSearchSetup search;
    ElmSimulator sim;
};

TEST_F(PlxSessionTest, OneScanCarriesObdiiAndPlxParametersOverOneLink)
{
    chain.SetSensor(kPlxExhaustGasTemperature, 0, 640);
    chain.SetSensor(kPlxExhaustGasTemperature, 1, 610);
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ConnectionOpen(u"ELM", u"ELM327", u"AUTO", apitest::kGenericSystem), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);
    ASSERT_EQ(api->AuxInputConnect(u"WIFI", u"PLX"), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterLoadAuxDevicePids(u"PLX"), kObdiiStatusSuccess);
    PArrayString ids;
    ids.Add(u"SAE.RPM");
    ids.Add(u"AUX.PLX.EGT_0");
    ids.Add(u"AUX.PLX.EGT_1");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, ids, true), kObdiiStatusSuccess);

    // Until every parameter came twice, at most 5 s.
    std::map<std::string, std::vector<double>> values;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto enough = [&] {
        for (const char* id : {"SAE.RPM", "AUX.PLX.EGT_0", "AUX.PLX.EGT_1"}) {
            if (values[id].size() < 2)
                return false;
        }
        return true;
    };
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        api->ObdiiWorker();
        for (const apitest::ScanEvent& e : recorder.scan) {
            if (e.event == kObdiiScanEventValueScaled)
                values[e.id].push_back(e.metric);
        }
        recorder.scan.clear();
    }
    ASSERT_TRUE(enough());
    EXPECT_DOUBLE_EQ(values["AUX.PLX.EGT_0"][0], 640.0);
    EXPECT_DOUBLE_EQ(values["AUX.PLX.EGT_1"][0], 610.0);
    EXPECT_GT(values["SAE.RPM"][0], 0.0);

    // Each switch to iMFD mode was followed by one back (the last one
    // reaches the adapter a moment later).
    EXPECT_EQ(api->LoggingStop(), kObdiiStatusSuccess);
    auto count = [this](char c) {
        const std::string received = sim.GetReceivedBytes();
        return std::count(received.begin(), received.end(), c);
    };
    const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count('+') < count('-') && std::chrono::steady_clock::now() < settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(count('-'), 1);
    EXPECT_EQ(count('+'), count('-'));
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
}

TEST(ObdiiAuxInputPLXShared, AnAdapterOutsideTheElmFamilyIsNeverRead)
{
    ObdiiInstance instance;
    PtyPair pty("ttyPLXFAKE0");
    ASSERT_TRUE(pty.IsValid());
    PSerialSetDeviceDirectory(pty.GetDirectory().c_str());
    FakeObdiiInterface fake;
    fake.SetDataPort(OpenDataPortByName(u"ttyPLXFAKE0", 0));
    ASSERT_NE(fake.GetDataPort(), nullptr);
    // Even one that calls itself of the ELM family.
    for (uint32_t type : {uint32_t(kObdiiInterfaceTypeJ2534), uint32_t(kObdiiInterfaceTypeElm)}) {
        fake.SetInterfaceType(type);
        instance.SetInterface(&fake);
        ObdiiAuxInputPLX plx(&instance);
        instance.AddAuxInput(&plx);
        ObdiiPidPLX egt(&instance, 300, false);
        ASSERT_TRUE(pty.Deliver(PlxSensorChain::EncodePacket({{1, 0, 640}})));
        EXPECT_EQ(egt.DefaultPreScan(0), kObdiiStatusSuccess);
        EXPECT_FALSE(plx.IsImfdMode());
        EXPECT_EQ(plx.Worker(), kObdiiStatusSuccess);
        EXPECT_FALSE(plx.HasSensorValue(1, 0));
        fake.GetDataPort()->Flush();
        instance.TakeAuxInputAt(0);
    }
    instance.SetInterface(nullptr);
    PSerialSetDeviceDirectory(nullptr);
}

}  // namespace
