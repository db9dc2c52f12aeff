#include "internalapitestkit.h"

#include <algorithm>

#include "logfile/pidvaluerecord.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiipidscriptobject.h"
#include "obdii/obdiipublicscriptobject.h"
#include "obdii/pscriptengine.h"
#include "pidtestkit.h"

namespace apitest {

const char16_t kGenericSystem[] = u"OBDII_GENERIC";
const char16_t kFakeType[] = u"FAKEOBD";
const char kSupportedPidsReply[] = "41 00 A0 18 00 00";

CallbackRecorder* CallbackRecorder::current = nullptr;

namespace {

int32_t OnConnectionStatus(int32_t mask, int32_t state)
{
    CallbackRecorder* recorder = CallbackRecorder::current;
    recorder->connection.emplace_back(mask, state);
    if (!(mask & kObdiiConnectionLost) || !(state & kObdiiConnectionLost))
        return 0;
    if (recorder->onLost)
        recorder->onLost();
    return recorder->reconnect;
}

int32_t OnValidationProgress(const PString& uniqueId, double percent, uint32_t userValue)
{
    CallbackRecorder* recorder = CallbackRecorder::current;
    recorder->progress.push_back({Utf8(uniqueId), percent, userValue});
    if (recorder->onProgress)
        recorder->onProgress();
    return recorder->cancelAfter < 0 || int(recorder->progress.size()) <= recorder->cancelAfter ? 1 : 0;
}

int32_t OnScanEvent(int32_t event, void* data)
{
    ScanEvent record{event, std::string(), 0.0};
    if (event == kObdiiScanEventValueScaled) {
        const PidValueRecord* value = static_cast<const PidValueRecord*>(data);
        record.id = Utf8(value->UniqueId);
        record.metric = value->MetricValue;
    }
    CallbackRecorder::current->scan.push_back(record);
    return 0;
}

template <class Function>
ObdiiCallbackFunction Slot(Function function)
{
    return reinterpret_cast<ObdiiCallbackFunction>(function);
}

// The engine ECU of the fake vehicle.
void SetUpVehicle(FakeObdiiInterface& fake)
{
    fake.SetProtocol(OBDII_ISO15765_11BIT_500);
    fake.SetClock(FakeObdiiClock::Now);
    const int ecm = fake.AddEcu(FakeEcu::Can11(0x7E8));
    fake.AddRule(ecm, FakeHex("01 00"), {FakeReply(FakeHex(kSupportedPidsReply))});
    fake.AddRule(ecm, FakeHex("01 01"), {FakeReply(FakeHex("41 01 00 07 65 00"))});
    fake.AddRule(ecm, FakeHex("01 03"), {FakeReply(FakeHex("41 03 02 00"))});
    fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
    fake.AddRule(ecm, FakeHex("01 0D"), {FakeReply(FakeHex("41 0D 3C"))});
}

}  // namespace

void CallbackRecorder::Install(ObdiiInternalAPI& api)
{
    current = this;
    api.CallbackSet(kObdiiCallbackConnectionStatus, Slot(&OnConnectionStatus));
    api.CallbackSet(kObdiiCallbackValidationProgress, Slot(&OnValidationProgress));
    api.CallbackSet(kObdiiCallbackScanEvent, Slot(&OnScanEvent));
}

void InternalApiTest::SetUp()
{
    if (!ObdiiFixtureDatabase::HasSqliteShell())
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    ASSERT_NO_FATAL_FAILURE(pidtest::KeepEngineRunning());
    FakeObdiiInterface::Register(kFakeType, SetUpVehicle);
    api.reset(new TestApi());
    recorder.Install(*api);
    ASSERT_EQ(api->Initialize(u"EN"), kObdiiStatusSuccess);
    // Scripts get all the time they need on a loaded machine.
    Instance().GetPidScriptContext()->SetTimeoutMs(60000);
    Instance().GetPublicScriptContext()->SetTimeoutMs(60000);
    ASSERT_EQ(api->EnvironmentSetNumber(kObdiiEnvResponseTimeout, kResponseTimeoutMs), kObdiiStatusSuccess);
    ASSERT_EQ(LoadFixture(), kObdiiStatusSuccess);
    ASSERT_EQ(SelectVehicle(u"OBDII_GENERIC"), kObdiiStatusSuccess);
}

void InternalApiTest::TearDown()
{
    api.reset();
    CallbackRecorder::current = nullptr;
    FakeObdiiInterface::Unregister(kFakeType);
}

ObdiiStatusCode InternalApiTest::LoadFixture(const std::string& extraSql)
{
    static int files = 0;
    const std::string name = "vehicles" + std::to_string(++files) + ".db";
    const std::string path = fixtures.Build(name, {"testvehicles.sql"}, extraSql);
    if (path.empty())
        return kObdiiStatusDatabaseOpenFailed;
    return api->DatabaseLoad(Utf8ToWideString(path.c_str()), PString());
}

ObdiiStatusCode InternalApiTest::SelectVehicle(const char16_t* key, uint32_t flags)
{
    return api->VehicleSelect(u"Y", u"M", u"M", u"T", key, flags);
}

ObdiiStatusCode InternalApiTest::Connect(const char16_t* system)
{
    return api->ConnectionOpen(kFakeType, u"Fake adapter", u"ttyFAKE", system);
}

size_t InternalApiTest::ValueCount() const
{
    return size_t(std::count_if(recorder.scan.begin(), recorder.scan.end(),
                                [](const ScanEvent& e) { return e.event == kObdiiScanEventValueScaled; }));
}

std::vector<ScanEvent> InternalApiTest::TakeValues()
{
    std::vector<ScanEvent> values;
    for (const ScanEvent& e : recorder.scan) {
        if (e.event == kObdiiScanEventValueScaled)
            values.push_back(e);
    }
    recorder.scan.clear();
    return values;
}

bool InternalApiTest::RunUntilValues(size_t values, int maxSteps)
{
    for (int i = 0; i < maxSteps && ValueCount() < values; ++i)
        api->ObdiiWorker();
    return ValueCount() >= values;
}

size_t InternalApiTest::CountLogged(const std::string& text)
{
    const auto& lines = trace.Lines();
    return size_t(std::count(lines.begin(), lines.end(), text));
}

}  // namespace apitest
