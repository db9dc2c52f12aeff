/*
 * Puts the Innovate driver on a simulated adapter and keeps its pauses in step with the simulator.
 * Start opens a port by name and wraps it in CountingPort, which adds up the bytes written;
 * RecordSleep compares that sum with what the simulator received and returns once it has caught
 * up. StartSearch instead leaves the driver without a port and points its Wi-Fi and USB roads at
 * the simulator or at nothing. The counters, recorder lists and driver settings are process-wide,
 * so SetUp, TearDown and the start methods reset them between tests.
 */
#include "innovatedrivertestkit.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "comm/pdataport.h"
#include "comm/platform/pserialdevice.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiilog.h"
#include "sim/loopbackpeer.h"
#include "sim/obdii/innovatesimusb.h"

namespace {

// What the driver wrote to the simulator since Start, and the simulator's
// count of received bytes then.
std::atomic<uint64_t> g_Written{0};
std::atomic<uint64_t> g_SimBase{0};
// Set from SetUp to TearDown; while it is null, RecordSleep only records and does not wait.
InnovateSimulator* g_Sim = nullptr;

// The driver's port, counting what it writes.
class CountingPort : public PDataPort {
public:
    // Takes ownership of the inner port and passes its flags to the base, so that the driver sees
    // the same kind of port.
    explicit CountingPort(PDataPort* inner) : PDataPort(inner->GetFlags()), m_Inner(inner) {}
    uint32_t GetPortType() const override { return m_Inner->GetPortType(); }
    const PChar* GetName() const override { return m_Inner->GetName(); }
    PString GetDescription() const override { return m_Inner->GetDescription(); }
    bool DoReadByte(uint8_t* out, uint32_t timeoutMs) override { return m_Inner->DoReadByte(out, timeoutMs); }
    bool DoWriteByte(uint8_t value) override { return Count(m_Inner->DoWriteByte(value), 1); }
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override
    {
        return m_Inner->DoRead(buffer, count, got, timeoutMs);
    }
    bool DoWrite(const uint8_t* data, uint32_t count) override { return Count(m_Inner->DoWrite(data, count), count); }
    void DoFlush() override { m_Inner->DoFlush(); }

private:
    // Failed writes are left out: the simulator may never get those bytes, and RecordSleep would
    // wait for them until its limit.
    bool Count(bool written, uint32_t count)
    {
        if (written)
            g_Written += count;
        return written;
    }
    std::unique_ptr<PDataPort> m_Inner;
};

// Not reset between tests, so only differences between readings mean anything; the first reading
// is 1000250.
std::atomic<uint64_t> g_SteppingNow{1000000};

void RecordSleep(uint32_t ms)
{
    InnovateSleeps().push_back(ms);
    // The driver flushes after its pauses: what the adapter says before it
    // must have arrived, and on a serial port (where the flush also drops
    // what the device has not read yet) the adapter must have every byte.
    // The pause lasts until then, as the real one outlasts the adapter.
    for (int waited = 0; g_Sim && waited < 30000; ++waited) {
        // With 40 bytes received before the port was wrapped and 12 written since, the wait lasts
        // until the simulator's count reaches 52 and it is drained. After 30000 rounds of at least
        // 1 ms the loop gives up without failing the test.
        if (g_Sim->GetReceivedByteCount() - g_SimBase >= g_Written && g_Sim->IsDrained())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void RecordLog(uint32_t level, const PChar* text)
{
    InnovateLogLines().push_back(WideToUtf8String(text).GetText());
    // Lower levels are more severe, so errors land in both lists and everything else only in the
    // full trace.
    if (level <= kObdiiLogError)
        InnovateUserLines().push_back(InnovateLogLines().back());
}

int32_t RecordStatus(int32_t event, int32_t flag)
{
    InnovateStatusEvents().emplace_back(event, flag);
    return 1;
}

}  // namespace

std::vector<uint32_t>& InnovateSleeps()
{
    static std::vector<uint32_t> sleeps;
    return sleeps;
}

std::vector<std::string>& InnovateLogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string>& InnovateUserLines()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::pair<int32_t, int32_t>>& InnovateStatusEvents()
{
    static std::vector<std::pair<int32_t, int32_t>> events;
    return events;
}

// Looks for the text anywhere within a line, so a fragment is enough.
bool InnovateLogged(const std::string& text)
{
    for (const std::string& line : InnovateLogLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

uint64_t InnovateSteppingClock() { return g_SteppingNow += 250; }

PDataPort* CountedPort(PDataPort* port)
{
    // Both counters start afresh together, so bytes from an earlier port on the same simulator do
    // not count towards the new one.
    g_Written = 0;
    g_SimBase = g_Sim ? g_Sim->GetReceivedByteCount() : 0;
    return new CountingPort(port);
}

std::string InnovateRoadName(const ::testing::TestParamInfo<InnovateRoad>& info)
{
    return info.param == InnovateRoad::kWifi ? "Wifi" : "Usb";
}

std::string InnovateLinkName(const ::testing::TestParamInfo<InnovateLink>& info)
{
    return info.param == InnovateLink::kSerial ? "Pty" : "Tcp";
}

InnovateSimIdentity InnovateDriverTest::SetupIdentity()
{
    InnovateSimIdentity identity;
    identity.streamAtPowerUp = false;
    return identity;
}

void InnovateDriverTest::SetUp()
{
    ASSERT_TRUE(pty.IsValid());
    PSerialSetDeviceDirectory(pty.GetDirectory().c_str());
    InnovateSleeps().clear();
    InnovateLogLines().clear();
    InnovateUserLines().clear();
    InnovateStatusEvents().clear();
    g_Sim = &sim;
    instance.GetCallbacks()->Set(kObdiiCallbackConnectionStatus, reinterpret_cast<ObdiiCallbackFunction>(RecordStatus));
    ObdiiSetLogCallback(RecordLog);
    ObdiiSetDebugLevel(kObdiiLogDriver);
}

void InnovateDriverTest::TearDown()
{
    // The driver is destroyed while g_Sim and the simulator are still valid, because a pause
    // during its shutdown would go through RecordSleep.
    driver.reset();
    sim.Stop();
    ObdiiSetLogCallback(nullptr);
    ObdiiSetDebugLevel(3);
    ObdiiInnovateSetSettings(ObdiiInnovateSettings());
    PSerialSetDeviceDirectory(nullptr);
    g_Sim = nullptr;
    // The unplugged state belongs to the class, not to one simulator, so a test that sets it would
    // otherwise affect the next.
    InnovateSimUsbDriver::SetUnplugged(false);
}

PString InnovateDriverTest::PortName(InnovateLink link) const
{
    // For TCP the simulator must already be serving, as its name comes from the served port.
    return link == InnovateLink::kSerial ? PString(u"ttyOT20") : Utf8ToWideString(sim.GetTcpName().c_str());
}

void InnovateDriverTest::Start(InnovateLink link, InnovateSimIdentity identity)
{
    sim.SetIdentity(identity);
    if (link == InnovateLink::kSerial)
        ASSERT_TRUE(sim.ServePty(&pty));
    else
        ASSERT_TRUE(sim.ServeTcp());
    PDataPort* port = OpenDataPortByName(PortName(link), 0);
    ASSERT_TRUE(port);
    // Wrapped before the driver sees the port, so its very first byte is counted.
    driver.reset(new InnovateTestDriver(u"Innovate", CountedPort(port)));
    driver->SetInstance(&instance);
    driver->SetSleepFunction(RecordSleep);
    // Setup mode, as the detection leaves the adapter.
    driver->SetMode(kInnovateModeSetup);
}

void InnovateDriverTest::StartWithoutPort()
{
    // Ports the search opens itself are not wrapped, so this stays 0 and the byte comparison in
    // RecordSleep always holds; its pauses then wait only for the simulator to be drained.
    g_Written = 0;
    driver.reset(new InnovateTestDriver(u"Innovate"));
    driver->SetInstance(&instance);
    driver->SetSleepFunction(RecordSleep);
}

void InnovateDriverTest::PointRoads(uint16_t wifiPort, InnovateSimulator* usbDevice)
{
    ObdiiInnovateSettings settings;
    settings.wifiAddress = u"127.0.0.1";
    settings.wifiPort = wifiPort != 0 ? wifiPort : UnusedTcpPort();
    // The lambda keeps the bare pointer and runs when the driver asks for a USB port, so the
    // simulator must live until the settings are replaced, which TearDown does.
    settings.makeUsbPort = [usbDevice] { return MakeInnovateSimUsbPort(usbDevice); };
    ObdiiInnovateSetSettings(settings);
}

void InnovateDriverTest::StartSearch(InnovateRoad road, InnovateSimIdentity identity)
{
    sim.SetIdentity(identity);
    if (road == InnovateRoad::kWifi) {
        // Served before PointRoads, which needs the port number. On the USB road nothing is served
        // here, and the 0 passed below becomes an unused TCP port.
        ASSERT_TRUE(sim.ServeTcp());
    }
    if (road == InnovateRoad::kWifi)
        PointRoads(sim.GetTcpPort(), nullptr);
    else
        PointRoads(0, &sim);
    StartWithoutPort();
}

void InnovateDriverTest::StartInMode(InnovateLink link, uint32_t mode)
{
    // A fatal assertion inside Start only leaves Start, so without this check the next line could
    // use a null driver.
    ASSERT_NO_FATAL_FAILURE(Start(link));
    ASSERT_TRUE(driver->Innovate_EnterMode(mode, 500));
    // Drops the commands that switched the mode, so the transcript begins with the test's own.
    // Recorded sleeps and status events are kept.
    sim.ClearTranscript();
    InnovateLogLines().clear();
}

void InnovateDriverTest::SetSetting(uint32_t index, double value)
{
    instance.GetEnvironment()->SetNumber(index, value);
}

std::string InnovateDriverTest::LastCommand()
{
    std::vector<std::string> transcript = sim.GetTranscript();
    // An empty result means that no command has been recorded since the transcript was last
    // cleared.
    return transcript.empty() ? std::string() : transcript.back();
}

