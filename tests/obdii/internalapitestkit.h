#pragma once
// What the facade's tests share: a facade initialised on the test thread
// with the fixture database (testvehicles.sql) loaded and the generic
// vehicle selected, the fake adapter type "FAKEOBD" (11-bit CAN, the engine
// ECU at 0x7E8 answering the supported-PID request and the four parameters
// of the fixture: monitor status, fuel system, RPM and speed), a
// recorder behind the client callbacks, and the trace.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "databasetestkit.h"
#include "obdii/obdiiinternalapi.h"
#include "sim/obdii/fakeobdiiinterface.h"
#include "sim/obdii/obdiifixturedatabase.h"

namespace apitest {

using pidtest::Utf8;

// The facade with its instance in view.
class TestApi : public ObdiiInternalAPI {
public:
    using ObdiiInternalAPI::GetInstance;
};

struct ProgressCall {
    std::string id;
    double percent;
    uint32_t userValue;
};

struct ScanEvent {
    int32_t event;
    std::string id;  // value events only
    double metric;
};

// What the callbacks saw, and how they answer. One recorder at a time.
struct CallbackRecorder {
    std::vector<std::pair<int32_t, int32_t>> connection;
    // The answer to a lost connection, and what happens before it is given.
    int32_t reconnect = 0;
    std::function<void()> onLost;
    std::vector<ProgressCall> progress;
    // Progress calls answered 1 before the first 0; -1 never cancels.
    int cancelAfter = -1;
    // Runs inside each progress call before it is answered, as a client
    // that calls back into the facade from there.
    std::function<void()> onProgress;
    std::vector<ScanEvent> scan;

    void Install(ObdiiInternalAPI& api);
    static CallbackRecorder* current;
};

// The generic system of the fixture.
extern const char16_t kGenericSystem[];
// The fake adapter type and the reply to the supported-PID request:
// PIDs 01, 03, 0C and 0D.
extern const char16_t kFakeType[];
extern const char kSupportedPidsReply[];

class InternalApiTest : public ::testing::Test {
protected:
    static constexpr uint32_t kResponseTimeoutMs = 20;

    void SetUp() override;
    void TearDown() override;

    // Loads a fixture file made from testvehicles.sql and the extra SQL.
    ObdiiStatusCode LoadFixture(const std::string& extraSql = std::string());
    ObdiiStatusCode SelectVehicle(const char16_t* key, uint32_t flags = 0);
    ObdiiStatusCode Connect(const char16_t* system = kGenericSystem);
    // The fake the last ConnectionOpen made.
    FakeObdiiInterface& Fake() { return *FakeObdiiInterface::GetLastCreated(); }
    ObdiiInstance& Instance() { return api->GetInstance(); }
    // Worker steps until the scan has reported that many values, at most
    // maxSteps.
    bool RunUntilValues(size_t values, int maxSteps = 200);
    size_t ValueCount() const;
    // The values the scan reported since the last call, in order; the
    // recorded scan events are emptied.
    std::vector<ScanEvent> TakeValues();

    bool Logged(const std::string& text) { return trace.Logged(text); }
    size_t CountLogged(const std::string& text);

    dbtest::TraceLines trace;
    ObdiiFixtureDatabase fixtures;
    CallbackRecorder recorder;
    std::unique_ptr<TestApi> api;
};

}  // namespace apitest
