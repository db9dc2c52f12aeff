/*
 * Puts a driver under test on a simulated dongle and records what both sides say. Start serves the
 * simulator first and only then opens the port by name and hands it to the driver. The driver's
 * reports come back through two plain callback functions, which hold no test object and so write
 * to process-wide lists that SetUp empties. TakeHostMessages cuts the host's traffic into batches
 * by sending a marker through the driver itself.
 */
#include "superchipsdrivertestkit.h"

#include <cstdio>

#include "comm/pdataport.h"
#include "comm/platform/pserialdevice.h"
#include "logfile/pidvaluerecord.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"

namespace {

// The marker that closes what TakeHostMessages returns: nothing the driver
// sends looks like it.
const uint16_t kMarkerValue1 = 0x4D4B;
const uint16_t kMarkerValue2 = 0x1234;

int32_t RecordStatus(int32_t event, int32_t flag)
{
    SuperchipsStatusEvents().emplace_back(event, flag);
    return 1;
}

int32_t RecordScanEvent(int32_t event, void* data)
{
    // The data pointer is cast only for this event; for other events it is left untouched.
    if (event == kObdiiScanEventValueScaled) {
        const PidValueRecord* value = static_cast<const PidValueRecord*>(data);
        // The id becomes a std::string of the entry's own, so the entry outlives the record passed
        // to the callback.
        SuperchipsValues().push_back({WideToUtf8String(value->UniqueId.GetText()).GetText(), value->MetricValue});
    }
    return 0;
}

}  // namespace

std::vector<std::pair<int32_t, int32_t>>& SuperchipsStatusEvents()
{
    // Built on first use and shared by all tests in the process, so a test that skipped SetUp's
    // clear would see its predecessor's events.
    static std::vector<std::pair<int32_t, int32_t>> events;
    return events;
}

std::vector<SuperchipsValue>& SuperchipsValues()
{
    static std::vector<SuperchipsValue> values;
    return values;
}

std::vector<uint8_t> LinqBytes(char type, uint16_t value1, uint16_t value2, const std::vector<uint8_t>& payload)
{
    return SuperchipsSimEncode(0x0100, type, value1, value2, payload);
}

std::string HexText(const std::vector<uint8_t>& bytes)
{
    std::string text;
    for (uint8_t byte : bytes) {
        // Holds the longest piece exactly: a space, two digits and the terminating zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", byte);
        text += hex;
    }
    return text;
}

std::string SuperchipsLinkName(const ::testing::TestParamInfo<SuperchipsLink>& info)
{
    return info.param == SuperchipsLink::kTcp ? "Tcp" : "Pty";
}

void SuperchipsDriverTest::SetUp()
{
    ASSERT_TRUE(pty.IsValid());
    PSerialSetDeviceDirectory(pty.GetDirectory().c_str());
    SuperchipsStatusEvents().clear();
    SuperchipsValues().clear();
    instance.GetCallbacks()->Set(kObdiiCallbackConnectionStatus, reinterpret_cast<ObdiiCallbackFunction>(RecordStatus));
    instance.GetCallbacks()->Set(kObdiiCallbackScanEvent, reinterpret_cast<ObdiiCallbackFunction>(RecordScanEvent));
}

void SuperchipsDriverTest::TearDown()
{
    // The driver goes first, while the simulator still serves the link and the instance it points
    // to still exists.
    driver.reset();
    sim.Stop();
    // These settings and the device directory belong to the process, not the fixture, so a test's
    // changes would otherwise reach the next one.
    ObdiiSuperchipsSetSettings(ObdiiSuperchipsSettings());
    PSerialSetDeviceDirectory(nullptr);
}

PString SuperchipsDriverTest::PortName(SuperchipsLink link) const
{
    return link == SuperchipsLink::kSerial ? PString(u"ttyLINQ0") : Utf8ToWideString(sim.GetTcpName().c_str());
}

void SuperchipsDriverTest::Start(SuperchipsLink link)
{
    if (link == SuperchipsLink::kSerial)
        ASSERT_TRUE(sim.ServePty(&pty));
    else
        ASSERT_TRUE(sim.ServeTcp());
    // The TCP name is asked of the simulator, hence only after ServeTcp.
    PDataPort* port = OpenDataPortByName(PortName(link), 0);
    ASSERT_TRUE(port);
    driver.reset(new SuperchipsTestDriver(u"Superchips", port));
    driver->SetInstance(&instance);
}

void SuperchipsDriverTest::StartWithoutPort()
{
    driver.reset(new SuperchipsTestDriver(u"Superchips"));
    driver->SetInstance(&instance);
}

FakeObdiiPid& SuperchipsDriverTest::AddPid(const char16_t* id, uint8_t pid, uint32_t length, int32_t priority)
{
    // The size passed here is eight times length, so 2 becomes 16, while Length below takes the 2.
    FakeObdiiPid* parameter = FakeObdiiPid::Sae(&instance, id, pid, length * 8, nullptr, 0);
    parameter->Type(100).Length(length);
    parameter->SetPriority(priority);
    instance.GetPidList()->Add(parameter);
    return *parameter;
}

std::vector<SuperchipsSimMessage> SuperchipsDriverTest::TakeHostMessages()
{
    std::vector<SuperchipsSimMessage> taken;
    EXPECT_TRUE(driver->SendLinqMessage('S', kMarkerValue1, kMarkerValue2, nullptr, 0, false));
    if (!sim.WaitForHostMessage('S', kMarkerValue1, kMarkerValue2, 2000)) {
        ADD_FAILURE() << "the marker did not arrive";
        return taken;
    }
    // Copies up to the marker and leaves the marker itself out.
    for (const SuperchipsSimMessage& message : sim.GetHostMessages()) {
        if (message.Is('S', kMarkerValue1, kMarkerValue2))
            break;
        taken.push_back(message);
    }
    sim.ClearHostMessages();
    return taken;
}

size_t SuperchipsDriverTest::CountLogged(const std::string& text)
{
    size_t count = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one.
    for (const std::string& line : trace.Lines())
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}
