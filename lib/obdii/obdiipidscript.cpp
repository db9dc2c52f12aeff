/*
 * Runs parameters whose value is computed by a script. CompileScript has to succeed first, because
 * scaling and the search for required parameters both use the compiled script it keeps. Scaling
 * goes through RunPublicScript to Execute; meanwhile the instance's public script object names
 * this parameter as the current script, and afterwards its English and metric flags decide the
 * status. FindRequiredPids takes a path of its own: it runs the script to define its functions,
 * then calls GetRequiredPids. Both paths reset the current script before they return.
 */
#include "obdii/obdiipidscript.h"

#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipublicscriptobject.h"
#include "obdii/pscriptengine.h"
#include "obdii/pscriptobject.h"

namespace {

// A null instance gives a null context, which Execute and FindRequiredPids treat as a failed run.
PScriptContext* PublicContextOf(ObdiiInstance* instance)
{
    return instance ? instance->GetPublicScriptContext() : nullptr;
}

ObdiiPublicScriptObject* PublicObjectOf(ObdiiInstance* instance)
{
    return instance ? instance->GetPublicScriptObject() : nullptr;
}

}  // namespace

ObdiiPidScript::ObdiiPidScript(ObdiiInstance* instance, const PidScriptListItem& item, bool builtIn)
    : ObdiiPid(instance), m_Item(item), m_CompiledScript(nullptr), m_FindingRequiredPids(false), m_BuiltIn(builtIn)
{
    SetUniqueId(item.UniqueId);
    SetName(item.Name);
    SetCategory(item.Category);
    SetManufacturer(item.Manufacturer);
    SetEnglishUnits(item.EnglishUnits);
    SetMetricUnits(item.MetricUnits);
    SetPriority(item.Priority);
    SetEnglishPrecision(item.EnglishPrecision);
    SetMetricPrecision(item.MetricPrecision);
    // The id is the execution order shifted by a base for the kind of script, so a built-in and a
    // user script that both have order 5 get different ids as long as the bases differ.
    SetParameterId(static_cast<uint32_t>(item.ExecutionOrder) +
                   (builtIn ? kObdiiBuiltInScriptIdBase : kObdiiUserScriptIdBase));
}

ObdiiPidScript::~ObdiiPidScript()
{
    // The script is released through the context before its wrapper is deleted, so the parameter
    // has to go while the instance still has its script context.
    if (m_CompiledScript) {
        m_CompiledScript->Destroy(PublicContextOf(m_Instance));
        delete m_CompiledScript;
    }
}

int32_t ObdiiPidScript::GetPidType() const
{
    return m_BuiltIn ? 4 : 2;
}

bool ObdiiPidScript::IsSupported() const
{
    // No ECU is asked about a script; missing inputs show up only in the status of a scaling run.
    return true;
}

ObdiiStatusCode ObdiiPidScript::DefaultPreScan(uint32_t)
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidScript::DefaultPostScan(uint32_t)
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidScript::DefaultPrimaryValidate()
{
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiPidScript::DefaultScaleValue()
{
    // Nobody reads the message of a scaling run: formatting the values
    // into it for every run would cost more than the run's bookkeeping.
    PString message;
    // The null scope makes Execute create a fresh one for each run. A script that was never
    // compiled is caught by RunPublicScript.
    return RunPublicScript(m_CompiledScript, message, nullptr, false);
}

ObdiiStatusCode ObdiiPidScript::ReadValue(bool freezeFrame, uint32_t frameNumber)
{
    // Freeze-frame reads are refused before the base sees them, whatever the frame number.
    if (freezeFrame)
        return kObdiiStatusAuxInputNoFreezeFrame;
    return ObdiiPid::ReadValue(freezeFrame, frameNumber);
}

ObdiiStatusCode ObdiiPidScript::FindRequiredPids()
{
    return FindRequiredPids(nullptr);
}

ObdiiStatusCode ObdiiPidScript::CompileScript(PString& errorText)
{
    // Tested first, so that an empty script gets its own status instead of a compile failure.
    if (m_Item.Script.IsEmpty()) {
        errorText = u"Error: script is empty!";
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiPidScript::CompileScript() [%s] Script is empty!", m_UniqueId.GetText());
        return kObdiiStatusPidScriptEmpty;
    }
    PScriptContext* context = PublicContextOf(m_Instance);
    // A script compiled earlier is kept, so calling this again is cheap but does not pick up a
    // changed script text.
    if (!m_CompiledScript) {
        PScript* compiled = new PScript();
        // The new script stays in a local until it has compiled, so a non-null member means a
        // usable script. After a failure the member is still null and the next call tries again.
        if (!compiled->Compile(context, PublicObjectOf(m_Instance), m_Item.Script, m_UniqueId, 1)) {
            compiled->Destroy(context);
            delete compiled;
            errorText = context ? context->GetErrorText() : PString();
            ObdiiLogPrint(kObdiiLogInfo, u"ObdiiPidScript::CompileScript() [%s] Script Error = %s",
                          m_UniqueId.GetText(), errorText.GetText());
            return kObdiiStatusPidScriptCompileFailed;
        }
        m_CompiledScript = compiled;
    }
    // The context's text is handed over on success too, so callers should go by the status and not
    // by whether the text is empty.
    errorText = context ? context->GetErrorText() : PString();
    return kObdiiStatusSuccess;
}

bool ObdiiPidScript::Execute(PScript* compiled, PScriptObject* scope, PString& message)
{
    PScriptContext* context = PublicContextOf(m_Instance);
    bool executed = false;
    if (context) {
        // Clears what an earlier run left, so that the error text read below belongs to this run.
        context->ClearError();
        if (scope) {
            executed = context->Execute(compiled, scope);
        } else {
            // Top-level variables of one run land on this scope and go with it.
            PScriptObject fresh;
            // The script runs only if the scope could be created; a failed creation is reported
            // like a failed run.
            executed = fresh.CreateWithPrototype(context, PublicObjectOf(m_Instance)) &&
                       context->Execute(compiled, &fresh);
        }
    }
    // The message is written only on failure; after a successful run it still holds what the
    // caller passed in.
    if (!executed) {
        message = context ? context->GetErrorText() : PString();
        ObdiiLogPrint(kObdiiLogError, u"User script failed [%s]: %s", m_UniqueId.GetText(), message.GetText());
    }
    return executed;
}

ObdiiStatusCode ObdiiPidScript::RunPublicScript(PScript* compiled, PString& message, PScriptObject* scope,
                                                bool valueMessage)
{
    if (!compiled) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiPidScript::RunPublicScript() pScript is NULL!");
        message = u"Script is NULL";
        return kObdiiStatusPidScriptEmpty;
    }
    ObdiiPublicScriptObject* global = PublicObjectOf(m_Instance);
    // The public object is shared through the instance, so it has to be told which parameter is
    // running before the script starts.
    if (global)
        global->SetCurrentScript(this);

    const bool executed = Execute(compiled, scope, message);
    // Read before the current script is reset below. Without a public object both flags are false,
    // so even a completed run ends as a value not set.
    const bool englishSet = global && global->IsEnglishSet();
    const bool metricSet = global && global->IsMetricSet();
    ObdiiStatusCode result;
    // A reference, not a copy, so the messages below show the member as it stands after the run.
    const PidValueRecord& value = m_ScaledValue;
    if (!executed) {
        // The message from Execute is kept. The later branches test the English value first, so a
        // script that set only the metric value is reported as lacking the English one.
        result = kObdiiStatusScriptExecuteFailed;
    } else if (!englishSet && !metricSet && m_BuiltIn) {
        // A carried script writes nothing while its inputs are missing (no
        // speed from the car, no tank capacity set): the parameter has no
        // value now, which is no fault the user could mend, so the line is
        // script trace only. The status keeps the value from being stored.
        ObdiiScriptPrint(u"%s: No value: the script's inputs are missing.", m_UniqueId.GetText());
        if (valueMessage)
            message.Format(u"%s: No value: the script's inputs are missing.", m_UniqueId.GetText());
        else
            message.Clear();
        result = kObdiiStatusEnglishValueNotSet;
    } else if (!englishSet) {
        message.Format(u"User script error [%s]: Script did not set PID English value!", m_UniqueId.GetText());
        ObdiiLogPrint(kObdiiLogError, u"%s", message.GetText());
        result = kObdiiStatusEnglishValueNotSet;
    } else if (metricSet) {
        if (!valueMessage)
            message.Clear();
        else if (value.PidValueType == 1)
            message.Format(u"PidValue.English = %g\nPidValue.Metric = %g", value.EnglishValue, value.MetricValue);
        else
            message.Format(u"PidValue.English = %s\nPidValue.Metric = %s", value.EnglishValueString.GetText(),
                           value.MetricValueString.GetText());
        // Stamped only when both values were set; a failed run leaves the previous time stamp.
        m_ScaledValue.TimeStamp = GetScanTimeStamp();
        result = kObdiiStatusSuccess;
    } else {
        message.Format(u"User script error [%s]: Script did not set PID Metric value!", m_UniqueId.GetText());
        ObdiiLogPrint(kObdiiLogError, u"%s", message.GetText());
        result = kObdiiStatusMetricValueNotSet;
    }

    // Every outcome past the null test comes through here, so the public object does not go on
    // naming this parameter after its run. A new early return above would break that.
    if (global)
        global->SetCurrentScript(nullptr);
    return result;
}

ObdiiStatusCode ObdiiPidScript::FindRequiredPids(PScriptObject* scope)
{
    if (!m_CompiledScript) {
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiPidScript::FindRequiredPids() pScript is NULL!");
        return kObdiiStatusPidScriptEmpty;
    }
    // A plain text search that spares a pointless run. A name that appears only in a script
    // comment passes here and is left for CallFunction to fail on.
    if (m_Item.Script.Find(u"GetRequiredPids") < 0) {
        ObdiiLogPrint(kObdiiLogError, u"User script %s does not implement the GetRequiredPids() function!",
                      m_UniqueId.GetText());
        return kObdiiStatusScriptExecuteFailed;
    }

    PScriptContext* context = PublicContextOf(m_Instance);
    ObdiiPublicScriptObject* global = PublicObjectOf(m_Instance);
    // Set before the script runs, because scripts consult this mode to skip their main body.
    // Nothing returns between here and the reset at the end.
    m_FindingRequiredPids = true;
    // Declared outside the branch because scope may point to it until CallFunction is done.
    PScriptObject fresh;
    if (!scope) {
        // The whole script runs once so that its functions exist. Scripts
        // skip their main body in this mode, so the value they did not write
        // is no fault and is not looked at.
        if (fresh.CreateWithPrototype(context, global)) {
            if (global)
                global->SetCurrentScript(this);
            PString ignored;
            // The result is not used: Execute logs a failure itself, and a function left undefined
            // makes the call below fail.
            Execute(m_CompiledScript, &fresh, ignored);
        }
        scope = &fresh;
    }

    // Cleared after the defining run and just before the call, so repeated searches do not pile up
    // entries. After a failed call the earlier list is gone.
    ClearRequiredPids();
    // Needed here as well, because with a scope from the caller the branch above is skipped.
    if (global)
        global->SetCurrentScript(this);
    ObdiiStatusCode result = kObdiiStatusSuccess;
    if (!context || !m_CompiledScript->CallFunction(context, scope, u"GetRequiredPids")) {
        PString error = context ? context->GetErrorText() : PString();
        ObdiiLogPrint(kObdiiLogError, u"User script (for GetRequiredPids) failed [%s]: %s", m_UniqueId.GetText(),
                      error.GetText());
        result = kObdiiStatusScriptExecuteFailed;
    }
    if (global)
        global->SetCurrentScript(nullptr);
    m_FindingRequiredPids = false;
    return result;
}
