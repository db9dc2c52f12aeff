#include "obdii/obdiiinterface.h"
#include "serialdrivertestkit.h"
#include "sim/serialadaptersimulator.h"

#include <algorithm>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "comm/platform/pserialdevice.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiilog.h"

namespace {

uint64_t g_Clock = 1000000;

void RecordLog(uint32_t level, const PChar* text)
{
    SerialLogLines().push_back(WideToUtf8String(text).GetText());
    if (level <= kObdiiLogError)
        SerialUserLines().push_back(SerialLogLines().back());
}

int32_t RecordStatus(int32_t event, int32_t flag)
{
    SerialStatusEvents().emplace_back(event, flag);
    return 1;
}

}  // namespace

std::vector<std::string>& SerialLogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string>& SerialUserLines()
{
    static std::vector<std::string> lines;
    return lines;
}

bool SerialLogged(const std::string& text)
{
    for (const auto& line : SerialLogLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

size_t SerialLogCount(const std::string& line)
{
    return static_cast<size_t>(std::count(SerialLogLines().begin(), SerialLogLines().end(), line));
}

std::vector<std::string> SearchLines(const std::string& adapter, const std::vector<std::string>& ports, bool found)
{
    std::vector<std::string> lines = {"Searching for " + adapter + " interface..."};
    for (size_t i = 0; i < ports.size(); ++i) {
        lines.push_back("Checking " + ports[i] + "...");
        if (found && i + 1 == ports.size())
            lines.push_back("Found " + adapter + " interface on " + ports[i] + "!");
        else
            lines.push_back(adapter + " interface not found on " + ports[i] + "!");
    }
    return lines;
}

std::vector<std::pair<int32_t, int32_t>>& SerialStatusEvents()
{
    static std::vector<std::pair<int32_t, int32_t>> events;
    return events;
}

std::vector<uint32_t>& SerialSleeps()
{
    static std::vector<uint32_t> sleeps;
    return sleeps;
}

void SerialRecordSleep(uint32_t ms)
{
    SerialSleeps().push_back(ms);
    g_Clock += ms;
}

uint64_t SerialTestClock() { return g_Clock; }

void SerialAdvanceTestClock(uint64_t ms) { g_Clock += ms; }

void NextReply(SerialAdapterSimulator& sim, const std::vector<uint8_t>& reply)
{
    if (reply.empty())
        sim.InjectFault(SerialSimFault::kSilence);
    else
        sim.OverrideNextReply(reply);
}

void SerialDriverTest::SetUp()
{
    ASSERT_TRUE(folders.IsValid());
    PSerialSetDeviceDirectory(folders.GetDeviceDirectory().c_str());
    PSerialSetTtyClassDirectory(folders.GetTtyClassDirectory().c_str());
    SerialLogLines().clear();
    SerialUserLines().clear();
    SerialStatusEvents().clear();
    SerialSleeps().clear();
    instance.GetCallbacks()->Set(kObdiiCallbackConnectionStatus, reinterpret_cast<ObdiiCallbackFunction>(RecordStatus));
    ObdiiSetLogCallback(RecordLog);
    ObdiiSetDebugLevel(kObdiiLogDriver);
}

void SerialDriverTest::TearDown()
{
    ObdiiSetLogCallback(nullptr);
    ObdiiSetDebugLevel(3);
    PSerialSetDeviceDirectory(nullptr);
    PSerialSetTtyClassDirectory(nullptr);
}

PtyPair& SerialDriverTest::AddPort(const char* name)
{
    ports.emplace_back(new PtyPair(name, folders.GetDeviceDirectory()));
    folders.AddUart(name);
    return *ports.back();
}

PDataPort* SerialDriverTest::OpenPort(const char* name, uint32_t rate)
{
    PDataPort* port = OpenDataPortByName(Utf8ToWideString(name), 0);
    if (port && rate != 0)
        static_cast<PDataPortRs232*>(port)->SetParameters(rate, 8, 2, 0, false);
    return port;
}

uint32_t SerialDriverTest::LineRate(PtyPair& pty)
{
    PtyLineState line;
    pty.ReadLine(&line);
    return line.outputSpeed;
}

void SerialDriverTest::Adopt(ObdiiInterface& driver)
{
    driver.SetInstance(&instance);
    driver.SetSleepFunction(SerialRecordSleep);
    driver.SetClock(SerialTestClock);
}
