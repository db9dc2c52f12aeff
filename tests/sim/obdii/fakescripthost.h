#pragma once
// The application's side of the script-host callback (slot 4) for
// calculated parameters, the way its data log answers it: the latest value
// and time stamp of every parameter, the selected vehicle's settings and
// the unit settings, all set by the test. RunFrame plays the scan's part:
// it runs script parameters in parameter-id order and stores each result
// back with the frame's time stamp, so later scripts of the frame read it.
//
// One host is installed at a time (the callback has no user data); it
// lives on the thread that runs the scripts.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;
class ObdiiPid;
class ObdiiPidList;

class FakeScriptHost {
public:
    struct Value {
        bool numeric = true;
        double english = 0.0, metric = 0.0;
        std::string englishText, metricText;
        uint32_t stamp = 0;
    };

    // Installs the host in the instance's callbacks; the destructor empties
    // the slot again.
    explicit FakeScriptHost(ObdiiInstance& instance);
    ~FakeScriptHost();
    FakeScriptHost(const FakeScriptHost&) = delete;
    FakeScriptHost& operator=(const FakeScriptHost&) = delete;

    // The latest value of a parameter (ids compare without case, as the
    // application compares them).
    void SetValue(const std::string& id, double english, double metric, uint32_t stamp);
    void SetText(const std::string& id, const std::string& text, uint32_t stamp);
    void RemoveValue(const std::string& id);
    void RemoveAllValues() { m_Values.clear(); }
    const Value* FindValue(const std::string& id) const;

    // A vehicle setting with its unit; an empty unit text is stored as
    // empty. Names compare without case.
    void SetVehicleSetting(const std::string& name, const std::string& value, const std::string& unit = "");
    void RemoveVehicleSetting(const std::string& name);
    void SetUnitSetting(const std::string& name, const std::string& value);
    void RemoveUnitSetting(const std::string& name);

    // Declines every request while set (an application that has nothing).
    bool declineAll = false;
    // Answers every value request with this text while not empty (a value
    // of the wrong kind), and every setting request with it too.
    std::string garbage;
    // How many requests arrived.
    uint64_t requests = 0;

    // The list's parameters with these ids and every one of the list they
    // need, directly or not (FindRequiredPids), as the application adds
    // them to the scan; ids the list lacks are left out.
    static std::vector<ObdiiPid*> WithRequired(ObdiiPidList* list, const std::vector<std::string>& ids);

    // Runs each parameter's scaling once, in ascending parameter id (the
    // scan's order), storing each result under the frame's stamp; the
    // first status that is not 0, else 0. As in the scan, a run that gives
    // no value stores nothing, so the value of an earlier frame stays, as
    // in the application's current frame; a carried parameter's run that
    // has no value now (408) is no failure and is listed in withoutValue.
    ObdiiStatusCode RunFrame(const std::vector<ObdiiPid*>& pids, uint32_t stamp);
    // The ids of the last frame's carried parameters that had no value.
    std::vector<std::string> withoutValue;

    int32_t Answer(uint32_t request, const PString& id, const void* extra, uint32_t* kind, int64_t* integer,
                   double* number, PString* text);

private:
    static std::string Key(const std::string& text);

    ObdiiInstance& m_Instance;
    std::map<std::string, Value> m_Values;
    std::map<std::string, std::pair<std::string, std::string>> m_VehicleSettings;
    std::map<std::string, std::string> m_UnitSettings;
};
