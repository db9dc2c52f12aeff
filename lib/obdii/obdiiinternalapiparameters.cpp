// The facade's parameter operations: loading the set, describing its
// parameters, validation, user scripts and the state values.

#include <cstring>

#include "foundation/pxmlpugixml.h"
#include "foundation/pxmltinyxml.h"
#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiiinternalapi.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiiparameterapi.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiivehicleselection.h"

namespace {

// Parameter types that run scripts of their own and take no part in
// validation.
bool IsScriptType(int32_t type)
{
    // Of these, type 2 is the one ParameterRemovePidScripts deletes; 3 and 4 stay in the list
    // there.
    return type == 2 || type == 3 || type == 4;
}

// Level 0 gives pid_state_data_level_0. Saving and loading both take the name from here, and a
// different format would no longer find the levels in texts saved before.
PString LevelElementName(uint32_t level)
{
    return PString::FromFormat(u"pid_state_data_level_%u", level);
}

}  // namespace

ObdiiStatusCode ObdiiInternalAPI::ParameterLoadSet()
{
    // The lambda captures by reference, here and in the other loaders, so it must have finished by
    // the time OnEngineThread returns.
    return OnEngineThread(u"ParameterLoadSet", [&]() -> ObdiiStatusCode {
        const ObdiiStatusCode status = ObdiiParameterLoadCheck(&m_Instance);
        if (status != kObdiiStatusSuccess)
            return status;
        // Whatever was in the list before is gone after this, so aux device, calculated, built-in
        // and script parameters have to be loaded after the set, not before it.
        m_Instance.GetPidList()->Clear();
        for (uint32_t i = 0; i < SystemCount(); ++i) {
            ObdiiDiagnosticSystem* system = SystemAt(i);
            ObdiiDatabase* database = system->GetDatabase();
            // One system without a database, or with one that fails to load, ends the whole load.
            // The list then holds what the earlier systems loaded, not the previous set.
            if (!database || !database->LoadParameterSet(system))
                return kObdiiStatusParameterSetLoadFailed;
        }
        return kObdiiStatusSuccess;
    });
}

ObdiiStatusCode ObdiiInternalAPI::ParameterLoadAuxDevicePids(const PString& deviceType)
{
    return OnEngineThread(u"ParameterLoadAuxDevicePids", [&]() -> ObdiiStatusCode {
        return ObdiiParameterLoadAuxDevicePids(&m_Instance, deviceType);
    });
}

ObdiiStatusCode ObdiiInternalAPI::ParameterLoadCalcPids(const PString& manufacturer)
{
    return OnEngineThread(u"ParameterLoadCalcPids", [&]() -> ObdiiStatusCode {
        return ObdiiParameterLoadCalcPids(&m_Instance, manufacturer);
    });
}

ObdiiStatusCode ObdiiInternalAPI::ParameterLoadBuiltInPids()
{
    return OnEngineThread(u"ParameterLoadBuiltInPids", [&]() -> ObdiiStatusCode {
        return ObdiiParameterLoadBuiltInPids(&m_Instance);
    });
}

ObdiiStatusCode ObdiiInternalAPI::ParameterAddPidScript(const PidScriptListItem& item)
{
    return OnEngineThread(u"ParameterAddPidScript", [&]() -> ObdiiStatusCode {
        return ObdiiParameterAddPidScript(&m_Instance, item);
    });
}

// Valid indexes for ParameterGetInfoByIndex run from 0 to one less than this. Loading or removing
// parameters between the two calls can shift them.
uint32_t ObdiiInternalAPI::ParameterGetCount()
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetPidList()->GetCount();
}

ObdiiStatusCode ObdiiInternalAPI::ParameterGetInfo(const PString& uniqueId, ObdiiPidInfo& info)
{
    PMutexLocker lock(m_Lock);
    // Cleared before the lookup, so an unknown id leaves the caller with zeros rather than
    // leftovers of an earlier query.
    std::memset(&info, 0, sizeof info);
    const ObdiiPid* pid = m_Instance.GetPidList()->FindById(uniqueId);
    if (!pid)
        return kObdiiStatusPidNotFound;
    info.Supported = pid->IsSupported() ? 1 : 0;
    // The unsigned cast lets one comparison cover both ends: a negative type such as -1 becomes
    // 4294967295 and is reported as the aux type, as is every type above that.
    const uint32_t type = static_cast<uint32_t>(pid->GetPidType());
    info.Type = type >= kObdiiPidInfoAuxType ? kObdiiPidInfoAuxType : type;
    info.MetricPrecision = pid->GetMetricPrecision();
    info.EnglishPrecision = pid->GetEnglishPrecision();
    info.Priority = pid->GetPriority();
    ObdiiCopyPidInfoText(info.UniqueId, pid->GetUniqueId());
    ObdiiCopyPidInfoText(info.DataId, pid->GetDataId());
    ObdiiCopyPidInfoText(info.Name, pid->GetName());
    ObdiiCopyPidInfoText(info.Category, pid->GetCategory());
    ObdiiCopyPidInfoText(info.Manufacturer, pid->GetManufacturer());
    ObdiiCopyPidInfoText(info.EnglishUnits, pid->GetEnglishUnits());
    ObdiiCopyPidInfoText(info.MetricUnits, pid->GetMetricUnits());
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInternalAPI::ParameterGetInfoByIndex(uint32_t index, ObdiiPidInfo& info)
{
    PMutexLocker lock(m_Lock);
    ObdiiPidList* list = m_Instance.GetPidList();
    if (index >= list->GetCount()) {
        std::memset(&info, 0, sizeof info);
        return kObdiiStatusPidIndexOutOfRange;
    }
    // Copied: the lookup by id must not read a text the copy overwrites.
    const PString uniqueId = list->GetAt(index)->GetUniqueId();
    // ParameterGetInfo takes m_Lock again on this thread, so the mutex has to be re-entrant.
    // Keeping it held across both steps stops another thread from changing the list between index
    // and id.
    return ParameterGetInfo(uniqueId, info);
}

// Works in two passes: the primary one covers every parameter that is not of a script type and
// fills the first 90 percent of the progress, the secondary one covers the survivors and fills the
// rest. The verdict ends up in each parameter, where IsSupported reads it.
ObdiiStatusCode ObdiiInternalAPI::ParameterValidate(uint32_t mode, uint32_t userValue)
{
    PMutexLocker lock(m_Lock);
    const ObdiiStatusCode status = CheckScanPreconditions(u"ParameterValidate", kObdiiStatusLoggingNotStopped);
    if (status != kObdiiStatusSuccess)
        return status;
    // The lock does not stop a client that calls back in on the same thread from its progress
    // callback; this flag does.
    if (m_Instance.IsValidationRunning())
        return kObdiiStatusRecursiveCall;
    ObdiiInterface* adapter = m_Instance.GetInterface();
    // Such an adapter does the whole validation itself, and neither the mode nor the user value
    // reaches it.
    if (!adapter->IsObdiiMessageInterface())
        return adapter->ValidatePids();

    m_Instance.GetFirstReplyBuffer()->Clear();
    m_Instance.GetSecondReplyBuffer()->Clear();
    ObdiiPidList* list = m_Instance.GetPidList();
    // Holds pointers to parameters the PID list keeps. Dropping one here takes it out of the
    // second pass, while the list itself stays complete for the dump at the end.
    PArrayPointer candidates;
    for (uint32_t i = 0; i < list->GetCount(); ++i) {
        if (!IsScriptType(list->GetAt(i)->GetPidType()))
            candidates.Add(list->GetAt(i));
    }
    const ObdiiCallbacks* callbacks = m_Instance.GetCallbacks();
    auto pidAt = [&candidates](uint32_t index) { return static_cast<ObdiiPid*>(candidates.GetPtr(index)); };
    // The client may call back into the facade from its progress callback:
    // the parameters held here stay (loads are refused meanwhile), but the
    // connection may go, and then validating on would only fail every
    // parameter.
    struct Running {
        ObdiiInstance& instance;
        // Set and cleared by scope, so that each way out of the function releases the flag; left
        // set, it would refuse every later validation.
        explicit Running(ObdiiInstance& i) : instance(i) { instance.SetValidationRunning(true); }
        ~Running() { instance.SetValidationRunning(false); }
    } running(m_Instance);
    // Comparing serials rather than testing for an adapter also catches a connection that was
    // closed and opened again inside the callback.
    const uint64_t connection = m_ConnectionSerial;
    bool closed = false;
    auto goOn = [&](const PString& uniqueId, double percent) {
        if (callbacks->ValidationProgress(uniqueId, percent, userValue) == 0)
            return false;
        closed = m_ConnectionSerial != connection;
        return !closed;
    };

    // A parameter that fails here is dropped, and the next one takes its
    // index: the count shrinks while the pass runs.
    for (uint32_t i = 0; i < candidates.GetCount();) {
        ObdiiPid* pid = pidAt(i);
        // With 10 candidates, index 4 reports 36 percent. If that one fails, the next is index 4
        // of 9 and reports 40, so the shrinking count moves the progress forward, never back. The
        // casts matter: integer division would give 0 each time.
        const double percent = double(i) / double(candidates.GetCount()) * 90.0;
        if (!goOn(pid->GetUniqueId(), percent))
            break;
        // Scripts are compiled once, in this pass; the secondary validation relies on that and
        // sets just the mode again.
        pid->CompileScripts();
        pid->SetValidationMode(mode);
        ObdiiLogPrint(kObdiiLogInfo, u"Performing primary validation for PID: %s", pid->GetUniqueId().GetText());
        if (pid->RunPrimaryValidate() != kObdiiStatusSuccess) {
            ObdiiLogPrint(kObdiiLogInfo, u"Primary validation failed, removing PID from secondary validation list!");
            candidates.RemoveAt(i);
        } else {
            ++i;
        }
    }

    // Nothing is removed from here on, so the count can be fixed. With 8 left, index 2 reports
    // 92.5 percent.
    const uint32_t count = candidates.GetCount();
    for (uint32_t i = 0; i < count && !closed; ++i) {
        ObdiiPid* pid = pidAt(i);
        const double percent = 90.0 + double(i) / double(count) * 10.0;
        if (!goOn(pid->GetUniqueId(), percent))
            break;
        // Passing the primary validation does not by itself make a parameter supported. Progress
        // has been reported for it by now, so skipping leaves no gap the client would notice.
        if (!pid->IsSupported())
            continue;
        pid->SetValidationMode(mode);
        ObdiiLogPrint(kObdiiLogInfo, u"Performing secondary validation for PID: %s", pid->GetUniqueId().GetText());
        // The returned status is not looked at; the outcome is read from IsSupported.
        pid->RunSecondaryValidate();
        ObdiiLogPrint(kObdiiLogInfo, pid->IsSupported() ? u"PID: %s is supported!" : u"PID: %s is not supported!",
                      pid->GetUniqueId().GetText());
    }
    // Sent after an early end as well, so the client gets a closing call at 100 percent either
    // way. It names no parameter, and its answer is ignored.
    callbacks->ValidationProgress(PString(), 100.0, userValue);
    if (closed) {
        ObdiiLogPrint(kObdiiLogInfo, u"The connection was closed during PID validation; validation stopped.");
        return kObdiiStatusInterfaceNotConnected;
    }

    if (ObdiiGetDebugLevel() > 2) {
        ObdiiLogPrint(kObdiiLogInfo, u"Dumping supported PID list:");
        for (uint32_t i = 0; i < list->GetCount(); ++i) {
            if (list->GetAt(i)->IsSupported())
                ObdiiLogPrint(kObdiiLogInfo, u"%s is supported!", list->GetAt(i)->GetUniqueId().GetText());
        }
    }
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiInternalAPI::ParameterSavePidInfo(TiXmlNode* element)
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetPidList()->SavePidInfo(element);
}

ObdiiStatusCode ObdiiInternalAPI::ParameterLoadPidInfo(TiXmlNode* element)
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetPidList()->LoadPidInfo(element);
}

ObdiiStatusCode ObdiiInternalAPI::ParameterRemovePidScripts()
{
    return OnEngineThread(u"ParameterRemovePidScripts", [&]() -> ObdiiStatusCode {
        ObdiiPidList* list = m_Instance.GetPidList();
        // The index stands still after a removal because the next parameter moves into its place.
        // For types 2, 2, 0 both removals happen at index 0; advancing each time would skip the
        // second.
        for (uint32_t i = 0; i < list->GetCount();) {
            if (list->GetAt(i)->GetPidType() == 2)
                list->RemoveAt(i);
            else
                ++i;
        }
        return kObdiiStatusSuccess;
    });
}

// The text is both input and output: the element of the given level is updated and other levels in
// it are kept. Elements whose id matches no parameter in the list are left alone, so the state of
// parameters not loaded at the moment survives a save.
void ObdiiInternalAPI::PidStateDataSave(PString& stateText, uint32_t level)
{
    PMutexLocker lock(m_Lock);
    PXmlTinyXml document(PXML_TEXT_UTF16);
    // A text that does not parse is replaced by a new document, which is also how a first save
    // begins.
    if (!document.LoadFromString(stateText))
        document.NewDocument();
    PXmlElement root = document.GetRootElement();
    if (!root)
        root = document.CreateRootElement(u"pid_state_data");
    const PString levelName = LevelElementName(level);
    PXmlElement levelElement = document.FindChildElement(root, levelName.GetText());
    if (!levelElement)
        levelElement = document.AddChildElement(root, levelName.GetText());

    ObdiiPidList* list = m_Instance.GetPidList();
    for (uint32_t i = 0; i < list->GetCount(); ++i) {
        ObdiiPid* pid = list->GetAt(i);
        PXmlElement child = nullptr;
        for (PXmlElement candidate = document.FirstChildElement(levelElement); candidate && !child;
             candidate = document.NextSiblingElement(levelElement, candidate)) {
            const PChar* id = document.GetAttributeValueByName(candidate, u"unique_id");
            // Ids are compared without regard to case, so an element written with other capitals
            // is reused instead of getting a twin.
            if (id && pid->GetUniqueId().CompareNoCase(id) == 0)
                child = candidate;
        }
        // A parameter that has lost its values must lose its element too, or the next load would
        // bring them back.
        if (!pid->HasStateValues()) {
            if (child)
                document.DeleteNode(child);
            continue;
        }
        if (child) {
            // The element is written anew: values the parameter no longer
            // has must not come back on the next load.
            while (PXmlElement old = document.FirstChildElement(child))
                document.DeleteNode(old);
        } else {
            child = document.AddChildElement(levelElement, u"pid");
            document.SetAttributeText(child, u"unique_id", pid->GetUniqueId().GetText());
        }
        pid->SaveStateValues(&document, child, level);
    }
    document.SaveToString(stateText);
}

// The level is emptied in every parameter before the text is looked at. A text that cannot be read
// therefore leaves the level without values, and parameters the text does not mention end up empty
// as well. Other levels are not touched.
void ObdiiInternalAPI::PidStateDataLoad(const PString& stateText, uint32_t level)
{
    PMutexLocker lock(m_Lock);
    ObdiiPidList* list = m_Instance.GetPidList();
    for (uint32_t i = 0; i < list->GetCount(); ++i)
        list->GetAt(i)->RemoveStateValuesByLevel(level);

    PXmlPugiXml document(PXML_TEXT_UTF16);
    if (!document.LoadFromString(stateText))
        return;
    PXmlElement root = document.GetRootElement();
    if (!root)
        return;
    const PString levelName = LevelElementName(level);
    PXmlElement levelElement = document.FindChildElement(root, levelName.GetText());
    for (PXmlElement child = document.FirstChildElement(levelElement); child;
         child = document.NextSiblingElement(levelElement, child)) {
        const PChar* id = document.GetAttributeValueByName(child, u"unique_id");
        if (!id)
            continue;
        // Elements for parameters that are not in the list are ignored, so the parameters have to
        // be loaded before their state.
        if (ObdiiPid* pid = list->FindById(PString(id)))
            pid->LoadStateValues(&document, child, level);
    }
}

void ObdiiInternalAPI::PidStateDataClearValues(const PString& tags, const PString& uniqueId)
{
    PMutexLocker lock(m_Lock);
    m_Instance.GetPidList()->ClearStateValues(tags, uniqueId);
}

void ObdiiInternalAPI::PidStateDataSetValue(const PString& tags, const PString& value)
{
    PMutexLocker lock(m_Lock);
    m_Instance.GetPidList()->SetStateValues(tags, value);
}

// Clears the values held in memory only. A text written earlier by PidStateDataSave keeps its copy
// and can still be loaded.
void ObdiiInternalAPI::PidStateDataClear(uint32_t level)
{
    PMutexLocker lock(m_Lock);
    ObdiiPidList* list = m_Instance.GetPidList();
    for (uint32_t i = 0; i < list->GetCount(); ++i)
        list->GetAt(i)->RemoveStateValuesByLevel(level);
}
