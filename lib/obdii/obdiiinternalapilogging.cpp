// The facade's data logging and the worker step.

#include "foundation/ptime.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiiinternalapi.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiplugin.h"
#include "obdii/obdiiscanmode.h"

namespace {

// Vehicle pings missed in a row before the connection counts as lost.
const uint32_t kPingFailuresForLostConnection = 3;
// A breath before the client is asked about a lost connection.
const uint32_t kLostConnectionPauseMs = 50;

}  // namespace

// Starts the scan first, then the aux inputs, then an adapter that is not a message interface, and
// the plugins last. The first failure among the first three ends the start before any plugin hears
// of it. The ids given by the caller are copied and extended with required parameters, and that
// longer list is what the scan, the adapter and the plugins receive.
ObdiiStatusCode ObdiiInternalAPI::LoggingStart(uint32_t scanModeType, const PArrayString& uniqueIds, bool resetValues)
{
    PMutexLocker lock(m_Lock);
    const ObdiiStatusCode status = CheckScanPreconditions(u"LoggingStart", kObdiiStatusLoggingAlreadyStarted);
    if (status != kObdiiStatusSuccess)
        return status;
    ObdiiInterface* adapter = m_Instance.GetInterface();
    PArrayString ids(uniqueIds);

    // The walk runs over what it appends too, which pulls in what the
    // required parameters require in turn.
    ObdiiPidList* list = m_Instance.GetPidList();
    // With A requiring B and B requiring C, a list of A alone grows to A, B at index 0 and to A,
    // B, C at index 1, and ends after index 2. The Find below keeps this finite: two parameters
    // that require each other are already in the list the second time round.
    for (uint32_t i = 0; i < ids.GetCount(); ++i) {
        ObdiiPid* pid = list->FindById(ids[i]);
        // An id without a parameter is passed over here but stays in the list handed to the scan.
        if (!pid)
            continue;
        if (pid->FindRequiredPids() == kObdiiStatusSuccess) {
            const PArrayString& required = pid->GetRequiredPidList();
            for (uint32_t r = 0; r < required.GetCount(); ++r) {
                if (ids.Find(required[r], nullptr, false))
                    continue;
                ids.Add(required[r]);
                ObdiiLogPrint(kObdiiLogInfo, u"Automatically data logging PID %s which is required by PID %s.",
                              required[r].GetText(), pid->GetUniqueId().GetText());
            }
        }
        // This sits inside the walk, so parameters pulled in as required lose their level 0 values
        // too, not just those the caller named.
        if (resetValues)
            pid->RemoveStateValuesByLevel(0);
    }
    ids.RemoveDuplicates(false);

    ObdiiScanMode* scan = ObdiiCreateScanMode(&m_Instance, scanModeType);
    if (!scan)
        return kObdiiStatusUnsupportedScanMode;
    // From here on LoggingIsStarted answers true, because a registered scan mode is what counts as
    // logging. That is why the failure path has to take it out again.
    m_Instance.SetScanMode(scan);
    ObdiiStatusCode result = scan->Start(ids);
    for (uint32_t i = 0; result == kObdiiStatusSuccess && i < m_Instance.GetAuxInputCount(); ++i)
        result = m_Instance.GetAuxInputAt(i)->LoggingStart();
    // An adapter that is not a message interface has logging of its own. LoggingStop ends it and
    // ObdiiWorker drives it through AcquisitionWorker, each under this same condition.
    if (result == kObdiiStatusSuccess && !adapter->IsObdiiMessageInterface())
        result = adapter->LoggingStart(ids);
    if (result != kObdiiStatusSuccess) {
        // Only the scan is undone: aux inputs that started stay started.
        m_Instance.SetScanMode(nullptr);
        return result;
    }

    PArrayPointer& plugins = m_Instance.GetPluginList();
    for (uint32_t i = 0; i < ObdiiPluginListGetCount(plugins); ++i)
        result = ObdiiPluginListGetAt(plugins, i)->LoggingStart(ids);
    return result;
}

bool ObdiiInternalAPI::LoggingIsStarted()
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetScanMode() != nullptr;
}

bool ObdiiInternalAPI::IsScanStepReady()
{
    PMutexLocker lock(m_Lock);
    ObdiiScanMode* scan = m_Instance.GetScanMode();
    return scan && scan->IsStepReady();
}

// True as soon as one of the things ObdiiWorker looks after exists. A new kind of duty in the
// worker needs its condition here as well.
bool ObdiiInternalAPI::HasWorkerDuties()
{
    PMutexLocker lock(m_Lock);
    return m_Instance.GetInterface() != nullptr || m_Instance.GetAuxInputCount() > 0 ||
           ObdiiPluginListGetCount(m_Instance.GetPluginList()) > 0 || m_Instance.GetScanMode() != nullptr;
}

// Without a scan mode nothing is touched, so a second stop reports that logging was not started.
// Otherwise every participant is told to stop, even when an earlier one returned an error.
ObdiiStatusCode ObdiiInternalAPI::LoggingStop()
{
    PMutexLocker lock(m_Lock);
    ObdiiScanMode* scan = m_Instance.GetScanMode();
    if (!scan)
        return kObdiiStatusLoggingNotStarted;
    // The scan is stopped while it is still registered and only then dropped, since the pointer is
    // not used after SetScanMode.
    ObdiiStatusCode result = scan->Stop();
    m_Instance.SetScanMode(nullptr);
    for (uint32_t i = 0; i < m_Instance.GetAuxInputCount(); ++i)
        result = m_Instance.GetAuxInputAt(i)->LoggingStop();
    ObdiiInterface* adapter = m_Instance.GetInterface();
    if (adapter && !adapter->IsObdiiMessageInterface())
        result = adapter->LoggingStop();
    PArrayPointer& plugins = m_Instance.GetPluginList();
    for (uint32_t i = 0; i < ObdiiPluginListGetCount(plugins); ++i)
        result = ObdiiPluginListGetAt(plugins, i)->LoggingStop();
    return result;
}

// Zero stands both for no scan and for a scan at time zero; LoggingIsStarted tells the two apart.
uint64_t ObdiiInternalAPI::LoggingGetCurrentTime()
{
    PMutexLocker lock(m_Lock);
    ObdiiScanMode* scan = m_Instance.GetScanMode();
    return scan ? scan->GetCurrentTime() : 0;
}

// A time set while no scan exists is dropped, so it has to be set after LoggingStart.
void ObdiiInternalAPI::LoggingSetCurrentTime(uint64_t timeMs)
{
    PMutexLocker lock(m_Lock);
    if (ObdiiScanMode* scan = m_Instance.GetScanMode())
        scan->SetCurrentTime(timeMs);
}

// Runs one pass of the periodic work. The lock is held throughout, including the pause and the
// client callbacks, so calls from other threads that need it wait until the pass ends. An error
// status means that at least one duty did not succeed, not that the pass was cut short.
ObdiiStatusCode ObdiiInternalAPI::ObdiiWorker()
{
    PMutexLocker lock(m_Lock);
    const ObdiiStatusCode status = CheckEngineThread(u"ObdiiWorker");
    if (status != kObdiiStatusSuccess)
        return status;
    bool busy = false;

    ObdiiInterface* adapter = m_Instance.GetInterface();
    if (adapter) {
        if (adapter->SendIsoKwpKeepAlive() != kObdiiStatusSuccess)
            busy = true;
        for (uint32_t i = 0; i < SystemCount(); ++i) {
            if (SystemAt(i)->KeepDiagnosticSessionAlive() != kObdiiStatusSuccess)
                busy = true;
        }
    }

    // Tells a silent vehicle from a silent adapter, so that the client can be told which part of
    // the link still works.
    bool adapterAnswers = false;
    if (adapter && adapter->PingVehicle() != kObdiiStatusSuccess) {
        // A port that hung up has no adapter behind it to ask.
        adapterAnswers = !adapter->IsDataPortGone() && adapter->PingInterface() == kObdiiStatusSuccess;
        ++m_PingFailCount;
        ObdiiLogPrint(kObdiiLogInfo, u"ObdiiInternalAPI::ObdiiWorker() Ping failed! Ping fail count = %u",
                      m_PingFailCount);
        busy = true;
    } else {
        // A pass without an adapter comes here too, so misses do not pile up while there is no
        // connection.
        m_PingFailCount = 0;
    }

    if (m_PingFailCount >= kPingFailuresForLostConnection) {
        PSleep(kLostConnectionPauseMs);
        ObdiiLogPrint(kObdiiLogInfo,
                      u"ObdiiInternalAPI::ObdiiWorker() VEHICLE CONNECTION HAS BEEN LOST! RECONNECTING...");
        // The first argument of the callback names the flags being reported, the second those that
        // are set. With an adapter that still answers, lost and adapter are set and vehicle is
        // clear.
        const int32_t lost = kObdiiConnectionLost | (adapterAnswers ? kObdiiConnectionAdapter : 0);
        const int32_t all = kObdiiConnectionAdapter | kObdiiConnectionVehicle | kObdiiConnectionLost;
        const bool reconnect = m_Instance.GetCallbacks()->ConnectionStatus(all, lost) != 0;
        // The client may have closed or reopened the connection inside the
        // callback: the adapter asked about may be gone.
        adapter = m_Instance.GetInterface();
        if (reconnect) {
            // Setting the link up anew drops what was on its way.
            if (ObdiiScanMode* scan = m_Instance.GetScanMode())
                scan->ForgetRequestAhead();
            // The count stays: the next good ping clears it, the next miss
            // asks again.
            if (adapter && adapter->ReEstablishVehicleCommunications() == kObdiiStatusSuccess &&
                adapter->PingVehicle() == kObdiiStatusSuccess)
                m_Instance.GetCallbacks()->ConnectionStatus(all, kObdiiConnectionAdapter | kObdiiConnectionVehicle);
        } else {
            ObdiiLogPrint(kObdiiLogInfo,
                          u"ObdiiInternalAPI::ObdiiWorker() User has cancelled reconnect. Closing connection.");
            m_Instance.GetCallbacks()->ConnectionStatus(kObdiiConnectionLost, 0);
            ConnectionClose();
        }
    }

    for (uint32_t i = 0; i < m_Instance.GetAuxInputCount(); ++i) {
        ObdiiAuxInput* auxInput = m_Instance.GetAuxInputAt(i);
        auxInput->RecoverPort();
        if (auxInput->Worker() != kObdiiStatusSuccess)
            busy = true;
    }
    PArrayPointer& plugins = m_Instance.GetPluginList();
    for (uint32_t i = 0; i < ObdiiPluginListGetCount(plugins); ++i) {
        if (ObdiiPluginListGetAt(plugins, i)->Worker() != kObdiiStatusSuccess)
            busy = true;
    }
    // Fetched only now, because the callbacks and ConnectionClose above may have changed what is
    // registered.
    if (ObdiiScanMode* scan = m_Instance.GetScanMode()) {
        if (scan->Worker() != kObdiiStatusSuccess)
            busy = true;
        // The connection may have been closed above.
        adapter = m_Instance.GetInterface();
        if (adapter && !adapter->IsObdiiMessageInterface())
            adapter->AcquisitionWorker();
    }
    return busy ? kObdiiStatusError : kObdiiStatusSuccess;
}
