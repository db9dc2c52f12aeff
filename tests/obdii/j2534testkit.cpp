#include "j2534testkit.h"

#include <filesystem>

#include "obdii/obdiicallbacks.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiilog.h"

namespace j2534test {

namespace {

DeviceChoice* g_Choice = nullptr;

void RecordSleep(uint32_t ms)
{
    Sleeps().push_back(ms);
}

void RecordLog(uint32_t level, const PChar* text)
{
    LogLines().push_back(std::to_string(level) + " " + S(PString(text)));
}

int32_t RecordStatus(int32_t event, int32_t flag)
{
    StatusEvents().emplace_back(event, flag);
    return 1;
}

int32_t ChooseDevice(const PString& prompt, const PString& title, const PArrayString& names)
{
    g_Choice->calls++;
    g_Choice->prompt = S(prompt);
    g_Choice->title = S(title);
    g_Choice->names.clear();
    for (uint32_t i = 0; i < names.GetCount(); ++i)
        g_Choice->names.push_back(S(names.GetAt(i)));
    return g_Choice->answer;
}

void WriteValues(const std::string& folder, const std::string& values)
{
    std::filesystem::create_directories(folder);
    filetest::WriteRaw(folder + "/values.ini", values);
}

}  // namespace

std::vector<uint32_t>& Sleeps()
{
    static std::vector<uint32_t> sleeps;
    return sleeps;
}

std::vector<std::pair<int32_t, int32_t>>& StatusEvents()
{
    static std::vector<std::pair<int32_t, int32_t>> events;
    return events;
}

std::vector<std::string>& LogLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void J2534Test::SetUp()
{
    Sleeps().clear();
    StatusEvents().clear();
    LogLines().clear();
    ObdiiSetLogCallback(RecordLog);
    ObdiiSetDebugLevel(kObdiiLogDriver);
    // The key store's system folder does not exist here; the user's is the
    // test's own.
    configHome = std::make_unique<filetest::EnvOverride>("XDG_CONFIG_HOME", folder.Path("config").c_str());
    g_Choice = &choice;
    ObdiiCallbacks* callbacks = instance.GetCallbacks();
    callbacks->Set(kObdiiCallbackConnectionStatus, reinterpret_cast<ObdiiCallbackFunction>(RecordStatus));
    callbacks->Set(kObdiiCallbackAskUserChoice, reinterpret_cast<ObdiiCallbackFunction>(ChooseDevice));
    fake = std::make_unique<FakePassThru>();
    ASSERT_TRUE(fake->IsLoaded()) << fake->Path();
    NewDriver();
}

void J2534Test::TearDown()
{
    driver.reset();
    fake.reset();
    g_Choice = nullptr;
    ObdiiSetLogCallback(nullptr);
    ObdiiSetDebugLevel(3);
}

void J2534Test::NewDriver()
{
    driver = std::make_unique<TestDriver>(u"J2534");
    driver->SetInstance(&instance);
    driver->SetWaitClock(FakePassThru::Clock);
    driver->SetSleepFunction(RecordSleep);
}

void J2534Test::ConfigurePath(const std::string& path)
{
    ASSERT_EQ(instance.GetEnvironment()->SetString(kObdiiEnvJ2534DriverPath, P(path)), kObdiiStatusSuccess);
}

void J2534Test::Register0404(const std::string& key, const std::string& name, const std::string& path)
{
    WriteValues(folder.Path("config/drivalto/Software/PassThruSupport.04.04/" + key),
                "FunctionLibrary=" + path + "\nName=" + name + "\nVendor=Test Tools\n");
}

void J2534Test::Register0202(const std::string& vendorKey, const std::string& deviceKey, const std::string& name,
                             const std::string& path)
{
    const std::string vendor = folder.Path("config/drivalto/Software/PassThruSupport/" + vendorKey);
    WriteValues(vendor, "Name=Old Tools\n");
    WriteValues(vendor + "/Devices/" + deviceKey, "FunctionLibrary=" + path + "\nName=" + name + "\n");
}

void J2534Test::Configure(const std::string& commands)
{
    ASSERT_EQ(fake->Configure(commands), 0) << commands;
}

ObdiiStatusCode J2534Test::Open(ObdiiProtocolCode protocol)
{
    ConfigurePath(fake->Path());
    return driver->OpenConnection(protocol);
}

std::vector<std::string> J2534Test::CallsFrom(const std::string& first)
{
    const std::vector<std::string> calls = Calls();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].compare(0, first.size(), first) == 0)
            return std::vector<std::string>(calls.begin() + long(i), calls.end());
    }
    return {};
}

long J2534Test::CountCalls(const std::string& prefix)
{
    return static_cast<long>(fake->CallsStartingWith(prefix).size());
}

bool J2534Test::Logged(const std::string& text) const
{
    for (const std::string& line : LogLines()) {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<std::string> J2534Test::UserLines() const
{
    std::vector<std::string> lines;
    for (const std::string& line : LogLines()) {
        if (line.compare(0, 2, "1 ") == 0)
            lines.push_back(line.substr(2));
    }
    return lines;
}

}  // namespace j2534test
