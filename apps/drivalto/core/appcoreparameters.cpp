// The parameter set the stack scans, its validation, the descriptor table
// the user interface reads, and the scripts' persistent state values.

#include <cstring>
#include <memory>
#include <vector>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appidentity.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "obdii/obdiiinternalapi.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidscript.h"
#include "foundation/ptinyxmlhelpers.h"

namespace {

// The level of the scripts' state that is kept per vehicle.
constexpr uint32_t kPersistentStateLevel = 2;

// Every device whose channels the stack builds: the aux inputs the settings
// offer, the Proceiver (set with the settings tool) and the J2534
// data-acquisition channels (read through a connected J2534 device).
const PChar* const kAuxDeviceTypes[] = {u"Innovate MTS", u"AEM",     u"TechEdge", u"PLX",
                                        u"Zeitronix",    u"TempDAQ", u"EEPod",    u"Proceiver"};

// One fixed row for a channel of the device's own sensors. GetSensorPidInfoList passes name and
// category through AppTranslate and copies the ids and units as they stand, so the ids must stay
// untranslated. The single precision serves both unit systems.
struct SensorDescriptor {
    const PChar* uniqueId;
    const PChar* dataId;
    const PChar* name;
    const PChar* category;
    const PChar* englishUnits;
    const PChar* metricUnits;
    int32_t precision;
};

// GetSensorPidInfoList adds the rows to its list in this order. Where both unit columns hold the
// same text, as with Gs and degrees, the reading has one unit in either system; altitude and the
// accuracies differ (ft and m).
const SensorDescriptor kSensorDescriptors[] = {
    {u"AUX.ACCEL.FORWARD", u"ACCEL_FORWARD", u"Forward Acceleration", u"Accelerometer", u"Gs", u"Gs", 2},
    {u"AUX.ACCEL.LATERAL", u"ACCEL_LATERAL", u"Lateral Acceleration", u"Accelerometer", u"Gs", u"Gs", 2},
    {u"AUX.ROTATION.ROLL", u"ROTATION_ROLL", u"Vehicle Roll", u"Accelerometer", u"\u00B0", u"\u00B0", 0},
    {u"AUX.ROTATION.PITCH", u"ROTATION_PITCH", u"Vehicle Pitch", u"Accelerometer", u"\u00B0", u"\u00B0", 0},
    {u"AUX.GPS.LATITUDE", u"GPS_LATITUDE", u"GPS Latitude", u"GPS", u"\u00B0", u"\u00B0", 5},
    {u"AUX.GPS.LONGITUDE", u"GPS_LONGITUDE", u"GPS Longitude", u"GPS", u"\u00B0", u"\u00B0", 5},
    {u"AUX.GPS.ALTITUDE", u"GPS_ALTITUDE", u"GPS Altitude", u"GPS", u"ft", u"m", 0},
    {u"AUX.GPS.HORZ_ACCURACY", u"GPS_HORZ_ACCURACY", u"GPS Horizontal Accuracy", u"GPS", u"ft", u"m", 0},
    {u"AUX.GPS.VERT_ACCURACY", u"GPS_VERT_ACCURACY", u"GPS Vertical Accuracy", u"GPS", u"ft", u"m", 0},
    {u"AUX.GPS.COURSE", u"GPS_COURSE", u"GPS Course (Direction of Travel)", u"GPS", u"\u00B0", u"\u00B0", 0},
};

// Logs the translated line and hands the code back unchanged, so a failing step in LoadPidSet can
// report and return in one statement.
uint32_t Failed(ObdiiStatusCode code, const PChar* line)
{
    LogError(AppTranslate(line));
    return code;
}

// Fields a caller does not fill read as zero or as empty text. The memset requires ObdiiPidInfo to
// stay a plain struct: a member with a constructor, such as a PString, would be overwritten.
ObdiiPidInfo ZeroedPidInfo()
{
    ObdiiPidInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

}  // namespace

// Rebuilds the whole set in a fixed order: base set, aux inputs, built-in, calculated, scripts,
// then the saved state and settings laid over them. The first step that returns a nonzero code
// ends the load; scanning then stays stopped and the cache keeps its previous contents.
uint32_t AppCore::LoadPidSet()
{
    ObdiiInternalAPI* obdii = GetObdii();
    if (!obdii)
        return kObdiiStatusNotInitialized;
    StatusMessage status(AppTranslate(u"Loading OBD-II Parameter Set..."));
    // Scanning ends before the parameters it reads are replaced.
    if (obdii->LoggingIsStarted())
        obdii->LoggingStop();

    if (ObdiiStatusCode code = obdii->ParameterLoadSet())
        return Failed(code, u"ERROR: Failed to load PID set!");
    if (uint32_t code = LoadAuxInputPids())
        return Failed(static_cast<ObdiiStatusCode>(code), u"ERROR: Failed to load aux input PIDs!");
    if (uint32_t code = LoadBuiltInPids())
        return Failed(static_cast<ObdiiStatusCode>(code), u"ERROR: Failed to load special PIDs!");
    if (uint32_t code = LoadCalcPids())
        return Failed(static_cast<ObdiiStatusCode>(code), u"ERROR: Failed to load CALC PIDs!");
    if (uint32_t code = LoadPidScripts())
        return Failed(static_cast<ObdiiStatusCode>(code), u"ERROR: Failed to load script PIDs!");

    // The text is copied out: the stack is never called under our mutex.
    obdii->PidStateDataLoad(GetPidStateDataText(), kPersistentStateLevel);
    {
        // Held while the stack reads the settings node, so that no other holder of this mutex
        // changes the document meanwhile. RefreshPidInfoCache takes m_Mutex inside it, so the
        // order is document mutex first, then m_Mutex; taking them the other way round elsewhere
        // could deadlock.
        PMutexLocker documentLock(m_PidStateDocument.GetMutex());
        obdii->ParameterLoadPidInfo(m_PidStateDocument.GetPidSettingsNode());
        // Comes after the settings are loaded, because the cache holds copies: an earlier refresh
        // would miss what the settings changed.
        RefreshPidInfoCache();
        RestartScanning(true);
    }
    return 0;
}

uint32_t AppCore::LoadAuxInputPids()
{
    ObdiiInternalAPI* obdii = GetObdii();
    if (!obdii)
        return kObdiiStatusNotInitialized;
    for (const PChar* type : kAuxDeviceTypes) {
        // The first type that fails ends the loop. Types before it stay loaded, and its code
        // becomes the result of LoadPidSet.
        if (ObdiiStatusCode code = obdii->ParameterLoadAuxDevicePids(type))
            return code;
    }
    return 0;
}

uint32_t AppCore::LoadBuiltInPids()
{
    ObdiiInternalAPI* obdii = GetObdii();
    return obdii ? obdii->ParameterLoadBuiltInPids() : kObdiiStatusNotInitialized;
}

uint32_t AppCore::LoadCalcPids()
{
    // The nocalcpids switch counts as success, so LoadPidSet goes on to the scripts. Without a
    // controller the switch cannot be read and the calculated parameters are loaded.
    AppController* controller = GetAppController();
    if (controller && controller->GetCommandLine().Found(u"nocalcpids"))
        return 0;
    ObdiiInternalAPI* obdii = GetObdii();
    return obdii ? obdii->ParameterLoadCalcPids(GetCompanyName()) : kObdiiStatusNotInitialized;
}

// Fails only when there is no stack. With five scripts listed, one that cannot be read from the
// settings and one the stack rejects, it logs one error, reports 3 loaded and still returns 0.
uint32_t AppCore::LoadPidScripts()
{
    ObdiiInternalAPI* obdii = GetObdii();
    if (!obdii)
        return kObdiiStatusNotInitialized;
    LogInfo(AppTranslate(u"Loading PID scripts..."));
    // Clears the scripts of an earlier load first, so that a repeated load starts from an empty
    // script list and drops those since removed from the settings.
    obdii->ParameterRemovePidScripts();

    uint32_t loaded = 0;
    AppController* controller = GetAppController();
    const uint32_t count = controller ? controller->GetSettings().GetPidScriptCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        PidScriptListItem item;
        if (!controller->GetSettings().GetPidScript(i, item))
            continue;
        // A script that does not compile is the user's to mend; the rest of
        // the set still loads.
        const ObdiiStatusCode code = obdii->ParameterAddPidScript(item);
        if (code != kObdiiStatusSuccess) {
            LogError(PString::FromFormat(AppTranslate(u"Failed to load PID script %s! Error %u: %s").GetText(),
                                         item.UniqueId.GetText(), static_cast<uint32_t>(code),
                                         ObdiiGetStatusText(code).GetText()));
            continue;
        }
        ++loaded;
    }
    LogInfo(PString::FromFormat(AppTranslate(u"Loaded %u PID scripts.").GetText(), loaded));
    return 0;
}

// Stops scanning, has the stack detect what the vehicle supports, records a complete result in the
// state document and the vehicle database, then refreshes the cache and resumes monitoring.
uint32_t AppCore::ValidatePids()
{
    ObdiiInternalAPI* obdii = GetObdii();
    if (!obdii || !IsConnected()) {
        LogDebug(u"Unable to validate pids because we are not connected.");
        Alert(AppTranslate(u"Error"), AppTranslate(u"The OBD-II interface must be connected to validate PIDs."),
              APP_ALERT_ERROR);
        return kObdiiStatusInterfaceNotConnected;
    }
    // The stack refuses to validate while it scans.
    LoggingSetState(APP_LOGGING_STOPPED);
    StatusMessage status(AppTranslate(u"Detecting Supported PIDs..."));

    ObdiiStatusCode result;
    {
        PMutexLocker documentLock(m_PidStateDocument.GetMutex());
        // The stack starts from the document's settings, since the save further down writes its
        // state back into the same node.
        obdii->ParameterLoadPidInfo(m_PidStateDocument.GetPidSettingsNode());
        result = obdii->ParameterValidate(kObdiiValidationNormal, 0);
        LogDebug(u"Supported PID detection is finished.");
        // An aborted detection (the connection lost midway) must be retried
        // on the next connect, so only a complete one is recorded.
        if (result == kObdiiStatusSuccess) {
            PString system;
            obdii->GetCurrentDiagnosticSystemName(system);
            // Keeps a system that is validated again from being listed twice.
            if (!m_PidStateDocument.IsSystemValidated(system))
                m_PidStateDocument.AddValidatedSystem(system);
            // Must precede SaveToText, which would otherwise write the settings as they were
            // before the detection.
            obdii->ParameterSavePidInfo(m_PidStateDocument.GetPidSettingsNode());
            // A key of -1 means no vehicle is selected: the result then stays in the document
            // alone and the database is not touched.
            const int32_t key = GetSelectedVehicleKey();
            PString text;
            if (key != -1 && m_PidStateDocument.SaveToText(text))
                m_VehicleDatabase.SetVehiclePidInfo(static_cast<uint32_t>(key), text);
        }
        // Runs after a failed detection too, so the cache follows whatever state the stack is left
        // in.
        RefreshPidInfoCache();
    }
    // Asked again because the connection may have dropped during the detection.
    if (IsConnected())
        LoggingSetState(APP_LOGGING_MONITORING);
    return 0;
}

void AppCore::RefreshPidInfoCache()
{
    ObdiiInternalAPI* obdii = GetObdii();
    if (!obdii) {
        ClearPidInfoCache();
        return;
    }
    // Read from the stack first, then swapped in under our mutex: the stack
    // is never called while our mutex is held, and a reader never meets the
    // table half filled.
    std::vector<std::unique_ptr<ObdiiPidInfo>> fresh;
    // An entry the stack cannot describe is left out, so the table may hold fewer entries than the
    // stack counts.
    for (uint32_t i = 0; i < obdii->ParameterGetCount(); ++i) {
        auto info = std::make_unique<ObdiiPidInfo>();
        if (obdii->ParameterGetInfoByIndex(i, *info) == kObdiiStatusSuccess)
            fresh.push_back(std::move(info));
    }
    PMutexLocker lock(m_Mutex);
    // Locks m_Mutex a second time on this thread, so the mutex has to be recursive.
    ClearPidInfoCache();
    for (auto& info : fresh) {
        // The id is copied before release() empties the pointer. From then on the table owns the
        // raw object, and ClearPidInfoCache deletes it.
        const PString id(info->UniqueId);
        m_PidInfoTable.Insert(id, info.release());
    }
}

// Looks in the cache first, then in the data log. With no stack it returns false at once, even for
// a parameter the log holds.
bool AppCore::GetPidInfo(const PString& uniqueId, ObdiiPidInfo& info)
{
    if (!GetObdii())
        return false;
    {
        PMutexLocker lock(m_Mutex);
        if (const auto* stored = static_cast<const ObdiiPidInfo*>(m_PidInfoTable.Find(uniqueId))) {
            // Copied under the lock, because a refresh deletes the stored object; a pointer handed
            // out could dangle.
            info = *stored;
            return true;
        }
    }
    // A played-back log may hold parameters the current vehicle lacks.
    LogFilePidInfoEntry entry;
    if (!m_DataLog.GetPidInfo(uniqueId, entry))
        return false;
    // The log entry supplies only the id, name, units and precisions; the remaining fields, such
    // as Supported and Category, stay zero or empty.
    info = ZeroedPidInfo();
    info.EnglishPrecision = static_cast<int32_t>(entry.english_precision);
    info.MetricPrecision = static_cast<int32_t>(entry.metric_precision);
    ObdiiCopyPidInfoText(info.UniqueId, entry.unique_id);
    ObdiiCopyPidInfoText(info.Name, entry.name);
    ObdiiCopyPidInfoText(info.EnglishUnits, entry.english_units);
    ObdiiCopyPidInfoText(info.MetricUnits, entry.metric_units);
    return true;
}

// The table holds untyped pointers and does not know their type, so each object is deleted through
// a cast before RemoveAll drops the entries.
void AppCore::ClearPidInfoCache()
{
    PMutexLocker lock(m_Mutex);
    for (uint32_t i = 0; i < m_PidInfoTable.GetCount(); ++i)
        delete static_cast<ObdiiPidInfo*>(m_PidInfoTable.GetValueAt(i));
    m_PidInfoTable.RemoveAll();
}

// Replaces the list's contents with copies, which stay valid after the next refresh.
void AppCore::CopyPidInfoList(PidInfoList& list)
{
    PMutexLocker lock(m_Mutex);
    list.RemoveAll();
    for (uint32_t i = 0; i < m_PidInfoTable.GetCount(); ++i)
        list.Add(*static_cast<const ObdiiPidInfo*>(m_PidInfoTable.GetValueAt(i)));
}

// Built from the constant table alone, so it needs neither the stack nor the lock and works while
// disconnected.
void AppCore::GetSensorPidInfoList(PidInfoList& list)
{
    list.RemoveAll();
    for (const SensorDescriptor& sensor : kSensorDescriptors) {
        ObdiiPidInfo info = ZeroedPidInfo();
        info.Supported = 1;
        info.Type = kObdiiPidInfoAuxType;
        info.Priority = 1;
        info.EnglishPrecision = sensor.precision;
        info.MetricPrecision = sensor.precision;
        ObdiiCopyPidInfoText(info.UniqueId, sensor.uniqueId);
        ObdiiCopyPidInfoText(info.DataId, sensor.dataId);
        ObdiiCopyPidInfoText(info.Name, AppTranslate(sensor.name));
        ObdiiCopyPidInfoText(info.Category, AppTranslate(sensor.category));
        // The sensors have no maker to show, so the category text fills this field as well.
        ObdiiCopyPidInfoText(info.Manufacturer, AppTranslate(sensor.category));
        ObdiiCopyPidInfoText(info.EnglishUnits, sensor.englishUnits);
        ObdiiCopyPidInfoText(info.MetricUnits, sensor.metricUnits);
        list.Add(info);
    }
}

// Without a stack this does nothing, and the request is not kept for later; the same holds for
// SetPidStateDataValue.
void AppCore::ClearPidStateDataValues(const PString& tagList, const PString& parameter)
{
    if (ObdiiInternalAPI* obdii = GetObdii())
        obdii->PidStateDataClearValues(tagList, parameter);
}

void AppCore::SetPidStateDataValue(const PString& tagList, const PString& value)
{
    if (ObdiiInternalAPI* obdii = GetObdii())
        obdii->PidStateDataSetValue(tagList, value);
}
