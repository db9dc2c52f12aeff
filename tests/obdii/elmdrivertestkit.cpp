/*
 * Puts the ELM driver on a simulated adapter and records what it does. SetUp redirects the serial
 * device folder and installs the log and status recorders; Start then serves the simulator, opens
 * a port to it by name and builds the driver on that port. The recorders are plain functions, so
 * they write to process-wide lists that the tests read through the accessors. TearDown undoes the
 * global settings after the driver is gone.
 */
#include "elmdrivertestkit.h"

#include <algorithm>

#include "comm/pdataport.h"
#include "comm/pdataportrs232.h"
#include "comm/platform/pserialdevice.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiilog.h"
#include "sim/ptytermios.h"

namespace {

// Returns at once, so the driver's pauses cost a test no time and only their lengths remain.
void RecordSleep(uint32_t ms)
{
    ElmSleeps().push_back(ms);
}

void RecordLog(uint32_t level, const PChar* text)
{
    ElmLogLines().push_back(WideToUtf8String(text).GetText());
    if (level <= kObdiiLogError)
        ElmUserLines().push_back(ElmLogLines().back());
}

int32_t RecordStatus(int32_t event, int32_t flag)
{
    ElmStatusEvents().emplace_back(event, flag);
    return 1;
}

}  // namespace

// The list outlives each test, which is why SetUp has to empty it.
std::vector<uint32_t>& ElmSleeps()
{
    static std::vector<uint32_t> sleeps;
    return sleeps;
}

std::vector<std::string>& ElmLogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string>& ElmUserLines()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::pair<int32_t, int32_t>>& ElmStatusEvents()
{
    static std::vector<std::pair<int32_t, int32_t>> events;
    return events;
}

// Matches any part of a line, whereas ElmCount compares whole lines.
bool ElmLogged(const std::string& text)
{
    for (const auto& line : ElmLogLines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

long ElmCount(const std::vector<std::string>& lines, const std::string& line)
{
    return std::count(lines.begin(), lines.end(), line);
}

void ElmDriverTest::SetUp()
{
    ASSERT_TRUE(pty.IsValid());
    PSerialSetDeviceDirectory(pty.GetDirectory().c_str());
    ElmSleeps().clear();
    ElmLogLines().clear();
    ElmUserLines().clear();
    ElmStatusEvents().clear();
    instance.GetCallbacks()->Set(kObdiiCallbackConnectionStatus, reinterpret_cast<ObdiiCallbackFunction>(RecordStatus));
    ObdiiSetLogCallback(RecordLog);
    ObdiiSetDebugLevel(kObdiiLogDriver);
}

void ElmDriverTest::TearDown()
{
    // The driver goes first, while its simulator and the recorders are still there for whatever it
    // does on closing.
    driver.reset();
    sim.Stop();
    ObdiiSetLogCallback(nullptr);
    ObdiiSetDebugLevel(3);
    ObdiiElm32xSetSettings(ObdiiElm32xSettings());
    PSerialSetDeviceDirectory(nullptr);
}

void ElmDriverTest::Start(ElmLink link, ElmSimIdentity id, bool noLinefeeds)
{
    if (noLinefeeds)
        id.linefeedsByDefault = false;
    sim.SetIdentity(id);
    PString name;
    if (link == ElmLink::kSerial) {
        ASSERT_TRUE(sim.ServePty(&pty));
        name = u"ttyELM0";
    } else {
        ASSERT_TRUE(sim.ServeTcp());
        // The TCP name is asked for only after ServeTcp, since it depends on the port being
        // served.
        name = Utf8ToWideString(sim.GetTcpName().c_str());
    }
    PDataPort* port = OpenDataPortByName(name, 0);
    ASSERT_TRUE(port);
    if (link == ElmLink::kSerial) {
        // The host side starts at the adapter's own power-on rate. The cast holds only for the
        // serial link, hence the condition.
        ASSERT_TRUE(static_cast<PDataPortRs232*>(port)->SetParameters(id.powerOnRate, 8, 2, 0, false));
    }
    driver.reset(new ElmTestDriver(u"ELM327", port));
    driver->SetInstance(&instance);
    driver->SetSleepFunction(RecordSleep);
}

void ElmDriverTest::StartWithoutPort()
{
    driver.reset(new ElmTestDriver(u"ELM327"));
    driver->SetInstance(&instance);
    driver->SetSleepFunction(RecordSleep);
}

void ElmDriverTest::EndCase()
{
    // Sleeps, user lines and status events are kept, so a table test that checks those per case
    // must clear them itself.
    driver.reset();
    sim.Stop();
    sim.ClearTranscript();
    ElmLogLines().clear();
}

void ElmDriverTest::SetSetting(uint32_t index, double value)
{
    instance.GetEnvironment()->SetNumber(index, value);
}

uint32_t ElmDriverTest::HostRate()
{
    // Reads the pseudo-terminal's line state, so it says nothing about a TCP link.
    PtyLineState line;
    pty.ReadLine(&line);
    return line.outputSpeed;
}

std::string ElmLinkName(const ::testing::TestParamInfo<ElmLink>& info)
{
    return info.param == ElmLink::kSerial ? "Pty" : "Tcp";
}

void ElmSearchTest::SetUp()
{
    ElmDriverTest::SetUp();
    search.reset(new ElmSearchSetup());
    ASSERT_TRUE(search->IsValid());
    // The rate switch has tests of its own.
    SetSetting(kObdiiEnvDesiredBaudRate, 0);
}

void ElmSearchTest::TearDown()
{
    // The base goes first so that the driver is destroyed before the ports and folders it may have
    // been using.
    ElmDriverTest::TearDown();
    search.reset();
}
