#pragma once
// Calculated parameters: a JavaScript program computes the value from other
// parameters' values, vehicle and unit settings and its own state values.
// They come from PID script files (the archive carried in the program, or
// files the user imported) and run in the public script engine, whose
// global is the ObdiiPublicScriptObject; the script writes the value
// through Obdii.PidValue.
//
// Worker thread only, like every parameter: the compiled script belongs to
// the public engine and so to the thread that created the engines.

#include <cstdint>

#include "foundation/pstring.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;
class PScript;
class PScriptObject;

// The description of one script parameter, as a PID script file holds it
// or the application hands it over.
struct PidScriptListItem {
    PString UniqueId;
    PString Name;
    PString Category;
    PString Manufacturer;
    PString EnglishUnits;
    PString MetricUnits;
    int32_t Priority = 0;
    int32_t EnglishPrecision = 0;
    int32_t MetricPrecision = 0;
    // Also the parameter id's low part: scan lists sort by parameter id, so
    // a script that reads another's value needs a larger order than it.
    int32_t ExecutionOrder = 0;
    PString Script;  // the JavaScript source
};

// Parameter id bases: built-in scripts sort before the user's.
constexpr uint32_t kObdiiBuiltInScriptIdBase = 0x10000000;
constexpr uint32_t kObdiiUserScriptIdBase = 0x20000000;

// What Obdii.ExecutionMode tells a script.
enum : int32_t {
    kObdiiExecutionModeNormal = 0,
    kObdiiExecutionModeFindRequiredPids = 2,
};

class ObdiiPidScript : public ObdiiPid {
public:
    // Takes the item's texts, its priority and precisions as the live ones,
    // and its execution order above the id base of its kind. Nothing is
    // compiled yet.
    ObdiiPidScript(ObdiiInstance* instance, const PidScriptListItem& item, bool builtIn);
    // Releases the compiled script from the public engine.
    ~ObdiiPidScript() override;

    // 4 for the scripts carried in the program, 2 for the user's.
    int32_t GetPidType() const override;
    bool IsSupported() const override;
    // Nothing to request or validate: the script only computes.
    ObdiiStatusCode DefaultPreScan(uint32_t budgetMs) override;
    ObdiiStatusCode DefaultPostScan(uint32_t budgetMs) override;
    ObdiiStatusCode DefaultPrimaryValidate() override;
    // Runs the script in a fresh scope.
    ObdiiStatusCode DefaultScaleValue() override;
    bool UsesAdapter() const override { return false; }
    // A calculated value has no freeze frame: 802 when one is asked for.
    ObdiiStatusCode ReadValue(bool freezeFrame, uint32_t frameNumber) override;
    ObdiiStatusCode FindRequiredPids() override;

    // Compiles the script in the public engine once (0); 405 for an empty
    // script, 403 with the engine's text when it does not compile.
    ObdiiStatusCode CompileScript(PString& errorText);
    // Runs the compiled script with this parameter current, in the scope
    // given or a fresh one. 0 when it wrote both values (the message then
    // shows them, and the value is stamped with the scan time); 405 without
    // a script, 407 when it failed, 408 when it did not write the English
    // value, 409 when it wrote only that. The message says why (on success
    // it stays empty unless valueMessage asks for the values). A carried
    // script that writes neither value has no value now: 408 as well, so
    // nothing is stored, but only script trace tells, never the error log;
    // for a user script it is the error it always was.
    ObdiiStatusCode RunPublicScript(PScript* compiled, PString& message, PScriptObject* scope = nullptr,
                                    bool valueMessage = true);
    // Fills the required-parameter list from the script's GetRequiredPids()
    // function. Without a scope the script first runs once in a fresh one,
    // in execution mode 2, so that its functions exist; that run writes no
    // value and its value is not looked at. 405 without a
    // compiled script, 407 when the source has no such function or the
    // call failed, else 0.
    ObdiiStatusCode FindRequiredPids(PScriptObject* scope);

    const PidScriptListItem& GetItem() const { return m_Item; }
    PScript* GetCompiledScript() const { return m_CompiledScript; }
    bool IsFindingRequiredPids() const { return m_FindingRequiredPids; }
    bool IsBuiltIn() const { return m_BuiltIn; }

private:
    // Executes the compiled script in the scope given or a fresh one, with
    // the current script already set; a failure is logged and its text put
    // in message.
    bool Execute(PScript* compiled, PScriptObject* scope, PString& message);

    PidScriptListItem m_Item;
    PScript* m_CompiledScript;  // of the public engine; null until compiled
    bool m_FindingRequiredPids;
    bool m_BuiltIn;
};
