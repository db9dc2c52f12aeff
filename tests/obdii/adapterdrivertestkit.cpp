/*
 * Records what an adapter driver logs and reports while a test runs, and lets the test query it.
 * The callbacks are plain functions without a context argument, so they append to lists global to
 * this file, which the fixture's query methods read. A test calls SetUpAdapter or SetUpSearch
 * first, which installs the callbacks and redirects the serial folders; TearDown undoes the
 * process-wide settings. The free functions build requests, run an exchange and turn replies into
 * hex text for comparison.
 */
#include "adapterdrivertestkit.h"

#include <algorithm>

#include "comm/pdataport.h"
#include "comm/platform/pserialdevice.h"
#include "foundation/ptime.h"
#include "foundation/pstring.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "sim/devicelinksimulator.h"
#include "sim/simportserver.h"

namespace adaptertest {

namespace {

// The simulated adapters of every driver test run on the test's own
// processors: a driver's read goes on while one of them is behind, so that
// the driver's time-outs see the adapter's time, not the host's load.
const bool g_PeerOwesCheckSet = (SetDataPortPeerOwesCheck(&SimPortServer::AnyOwes), true);

std::vector<std::pair<uint32_t, std::string>> g_Lines;
std::vector<std::pair<int32_t, int32_t>> g_Events;

void RecordLog(uint32_t level, const PChar* text)
{
    g_Lines.emplace_back(level, WideToUtf8String(text).GetText());
}

int32_t RecordStatus(int32_t event, int32_t flag)
{
    g_Events.emplace_back(event, flag);
    return 1;
}

std::string WithoutNewline(const std::string& line)
{
    return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

}  // namespace

void AdapterDriverTest::SetUpAdapter(const std::string& deviceDirectory)
{
    // The lists outlive each fixture, so they are emptied before the callbacks go in; otherwise an
    // earlier test's lines would be counted here.
    g_Lines.clear();
    g_Events.clear();
    PSerialSetDeviceDirectory(deviceDirectory.c_str());
    instance.GetCallbacks()->Set(kObdiiCallbackConnectionStatus, reinterpret_cast<ObdiiCallbackFunction>(RecordStatus));
    ObdiiSetLogCallback(RecordLog);
    ObdiiSetDebugLevel(kObdiiLogDriver);
}

void AdapterDriverTest::SetUpSearch()
{
    // The ASSERT leaves only this function, not the calling test. AddSerialPort uses these
    // folders, so it must come after this call.
    folders.reset(new SimSerialFolders);
    ASSERT_TRUE(folders->IsValid());
    SetUpAdapter(folders->GetDeviceDirectory());
    PSerialSetTtyClassDirectory(folders->GetTtyClassDirectory().c_str());
}

PtyPair& AdapterDriverTest::AddSerialPort(const char* name)
{
    ports.emplace_back(new PtyPair(name, folders->GetDeviceDirectory()));
    folders->AddUart(name);
    // The vector holds pointers, so this reference stays valid when more ports are added.
    return *ports.back();
}

void AdapterDriverTest::TearDown()
{
    // These settings belong to the process, not to the instance, and would otherwise reach the
    // next test.
    ObdiiSetLogCallback(nullptr);
    ObdiiSetDebugLevel(3);
    PSerialSetDeviceDirectory(nullptr);
    PSerialSetTtyClassDirectory(nullptr);
}

bool AdapterDriverTest::Logged(const std::string& text) const
{
    return CountLogged(text) > 0;
}

long AdapterDriverTest::CountLogged(const std::string& text) const
{
    // The final newline is removed before the search, so a text that ends in one does not match
    // here, while LoggedExactly needs it.
    return std::count_if(g_Lines.begin(), g_Lines.end(),
                         [&](const auto& line) { return WithoutNewline(line.second).find(text) != std::string::npos; });
}

bool AdapterDriverTest::LoggedExactly(uint32_t level, const std::string& line) const
{
    return std::find(g_Lines.begin(), g_Lines.end(), std::make_pair(level, line)) != g_Lines.end();
}

std::vector<std::string> AdapterDriverTest::UserLines() const
{
    std::vector<std::string> lines;
    for (const auto& line : g_Lines) {
        if (line.first <= kObdiiLogError)
            lines.push_back(line.second);
    }
    return lines;
}

void AdapterDriverTest::ClearLog()
{
    // Status events are kept; a test empties those through the reference StatusEvents returns.
    g_Lines.clear();
}

std::vector<std::pair<int32_t, int32_t>>& AdapterDriverTest::StatusEvents()
{
    return g_Events;
}

std::string MessageHex(const ObdiiMessage& message)
{
    std::vector<uint8_t> header(message.GetHeaderBytes(), message.GetHeaderBytes() + message.GetHeaderLength());
    std::vector<uint8_t> data(message.GetData(), message.GetData() + message.GetDataLength());
    return SimHexText(header) + " : " + SimHexText(data);
}

ObdiiMessageJ1979 J1979Request(uint8_t service, uint8_t pid, ObdiiProtocolCode protocol)
{
    ObdiiMessageJ1979 request;
    request.SetService(service);
    request.SetPid(pid);
    request.SetValidProtocols(protocol);
    return request;
}

std::vector<std::string> ExchangeMessages(ObdiiInterface& driver, ObdiiMessage request, int32_t expectedCount)
{
    driver.SetExpectedResponseCount(expectedCount);
    // An empty result therefore means that the request went out and nothing came back.
    if (!driver.SendObdiiMessage(request, true))
        return {"not sent"};
    std::vector<std::string> replies;
    ObdiiMessage reply;
    // The first wait that runs out ends the loop, so a reply arriving after a longer pause is left
    // out.
    while (driver.ReceiveObdiiMessage(reply, replies.empty() ? 300 : 50))
        replies.push_back(MessageHex(reply));
    return replies;
}

uint64_t FastWaitClock()
{
    // The value moves in steps of 20, and a wait of 5000 ms on it takes about 250 ms.
    return PTimeGetMonotonicMs() * 20;
}

}  // namespace adaptertest
