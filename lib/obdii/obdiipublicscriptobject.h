#pragma once
// The global object of the public script engine, in which calculated
// parameters (ObdiiPidScript) run. Its Obdii tree lets a script read other
// parameters' values, minima, maxima, averages and time stamps, vehicle and
// unit settings, keep state values between runs, declare the parameters it
// needs and write its result into Obdii.PidValue. What belongs to the
// application (recorded values, statistics, settings) is asked for through
// the client's script-host callback (slot 4).
//
// Scripts here may be the user's own: they see the engine's standard
// classes and this tree and nothing else, and the bridge's run-time limit
// and heap cap end a runaway script.
//
// The instance creates one with the engine, on the thread that runs the
// scripts (the worker), and deletes it there. A script parameter makes
// itself current around each run; between runs there is none.

#include <js/RootingAPI.h>
#include <js/TypeDecls.h>

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/pscriptobject.h"

class ObdiiInstance;
class ObdiiPidScript;

// What a script asks the application for (slot 4 of the callbacks).
enum : uint32_t {
    kObdiiHostRequestCurrentFrame = 1,
    kObdiiHostRequestValueEnglish = 2,
    kObdiiHostRequestValueMetric = 3,
    kObdiiHostRequestMinEnglish = 4,
    kObdiiHostRequestMinMetric = 5,
    kObdiiHostRequestMaxEnglish = 6,
    kObdiiHostRequestMaxMetric = 7,
    kObdiiHostRequestAverageEnglish = 8,
    kObdiiHostRequestAverageMetric = 9,
    kObdiiHostRequestTimeStamp = 10,
    kObdiiHostRequestUnitFormatSetting = 11,
    kObdiiHostRequestVehicleSettingQualified = 12,
    kObdiiHostRequestVehicleSetting = 13,
    kObdiiHostRequestVehicleSettingUnits = 14,
};

// The version scripts can test for.
constexpr int32_t kObdiiScriptApiVersion = 5;

class ObdiiPublicScriptObject : public PScriptObject {
public:
    explicit ObdiiPublicScriptObject(ObdiiInstance* instance);
    ~ObdiiPublicScriptObject() override;

    // Defines Obdii on the global object, then PidValue and PidState on it,
    // each with its functions and properties; false at the first that fails.
    bool InitObject(PScriptContext* context) override;

    // The parameter whose script runs (null between runs); setting it also
    // clears the two flags below.
    void SetCurrentScript(ObdiiPidScript* script);
    ObdiiPidScript* GetCurrentScript() const { return m_CurrentScript; }
    ObdiiInstance* GetInstance() const { return m_Instance; }
    // Whether the run wrote Obdii.PidValue.English / .Metric.
    bool IsEnglishSet() const { return m_EnglishSet; }
    bool IsMetricSet() const { return m_MetricSet; }
    void SetEnglishSet(bool set) { m_EnglishSet = set; }
    void SetMetricSet(bool set) { m_MetricSet = set; }

    // Asks the application through the script-host callback. extra is a
    // const int32_t* frame index for requests 2, 3 and 10, a const PString*
    // for 12 and 13, else null. The answer becomes an integer, a number or
    // a string; false (and nothing in the value) when the callback is
    // missing, declines or answers a kind it should not.
    bool HostRequest(JSContext* cx, uint32_t request, const PString* text, const void* extra,
                     JS::MutableHandleValue result);

private:
    void ReleaseTree();

    JS::PersistentRootedObject m_ObdiiObject;
    JS::PersistentRootedObject m_PidValueObject;
    JS::PersistentRootedObject m_PidStateObject;
    ObdiiPidScript* m_CurrentScript;
    ObdiiInstance* m_Instance;
    bool m_EnglishSet;
    bool m_MetricSet;
};
