#include "obdii/obdiiscanmode.h"

#include <algorithm>

#include "foundation/ptime.h"
#include "logfile/pidvaluerecord.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiscanmodeobdiiterminal.h"
#include "obdii/obdiiscanmodesinglepid.h"

namespace {

const PChar* const kStateNames[] = {
    u"ScanModeState_Unknown",  u"ScanModeState_Starting", u"ScanModeState_Stopping",
    u"ScanModeState_Stopped",  u"ScanModeState_Pausing",  u"ScanModeState_Paused",
    u"ScanModeState_Resuming", u"ScanModeState_PreScan",  u"ScanModeState_PostScan",
    u"ScanModeState_Scaling",  u"ScanModeState_NextPidOrFrame",
};

// The settings' defaults, for an instance without an environment.
const double kDefaultPriority2FrameWaitCount = 10;
const double kDefaultPriority3FrameWaitCount = 5;
const double kDefaultPidLoggingRetryCount = 3;

}  // namespace

ObdiiScanMode* ObdiiCreateScanMode(ObdiiInstance* instance, uint32_t type)
{
    switch (type) {
    case kObdiiScanModeSinglePid:
        return new ObdiiScanModeSinglePid(instance);
    case kObdiiScanModeObdiiTerminal:
        return new ObdiiScanModeObdiiTerminal(instance);
    default:
        return nullptr;
    }
}

ObdiiScanMode::ObdiiScanMode(ObdiiInstance* instance)
    : m_Instance(instance),
      m_State(ScanModeState_Stopped),
      m_PreviousState(ScanModeState_Stopped),
      m_Continue(true),
      m_CurrentIndex(-1),
      m_FrameKind(kObdiiScanFrameNone),
      m_AllPidsFrameDue(false),
      m_Priority1FrameCount(0),
      m_Priority2FrameCount(0),
      m_FrameOpen(false),
      m_CurrentTime(0)
{
}

ObdiiScanMode::~ObdiiScanMode() = default;

uint32_t ObdiiScanMode::GetScanModeType()
{
    return kObdiiScanModeBase;
}

//------------------------------------------------------------------------------
// State and lookups

void ObdiiScanMode::GetStateName(ObdiiScanModeState state, PString& name)
{
    if (state >= ScanModeState_Unknown && state <= ScanModeState_NextPidOrFrame)
        name = kStateNames[state];
    else
        name.Format(u"Unknown State: %d", state);
}

void ObdiiScanMode::SetState(ObdiiScanModeState state)
{
    m_PreviousState = m_State;
    m_State = state;
    if (ObdiiIsScriptPrintEnabled()) {
        PString name;
        GetStateName(state, name);
        ObdiiScriptPrint(u"State set to %s.", name.GetText());
    }
}

ObdiiPid* ObdiiScanMode::GetCurrentPid() const
{
    return m_CurrentIndex < 0 ? nullptr : GetPidAt(static_cast<uint32_t>(m_CurrentIndex));
}

ObdiiPid* ObdiiScanMode::GetPidAt(uint32_t scanIndex) const
{
    return scanIndex < m_ScanPids.GetCount() ? static_cast<ObdiiPid*>(m_ScanPids.GetPtr(scanIndex)) : nullptr;
}

ObdiiInterface* ObdiiScanMode::GetInterface() const
{
    return m_Instance ? m_Instance->GetInterface() : nullptr;
}

double ObdiiScanMode::ReadNumber(uint32_t index, double fallback) const
{
    ObdiiEnvironment* environment = m_Instance ? m_Instance->GetEnvironment() : nullptr;
    double value = fallback;
    if (!environment || environment->GetNumber(index, value) != kObdiiStatusSuccess)
        value = fallback;
    return value;
}

bool ObdiiScanMode::LogsWithoutValidation() const
{
    ObdiiEnvironment* environment = m_Instance ? m_Instance->GetEnvironment() : nullptr;
    bool on = false;
    return environment && environment->GetBool(kObdiiEnvLoggingWithoutValidation, on) == kObdiiStatusSuccess && on;
}

//------------------------------------------------------------------------------
// Start, stop and the worker step

ObdiiStatusCode ObdiiScanMode::Start(const PArrayString& uniqueIds)
{
    ObdiiLogPrint(kObdiiLogInfo, u"OBD-II data logging started.");
    if (m_State != ScanModeState_Stopped) {
        ObdiiLogPrint(kObdiiLogInfo, u"Cannot start data logging, it is already going!");
        return kObdiiStatusLoggingNotStopped;
    }
    // The terminal reads whatever the adapter hears and scans no parameters.
    if (GetScanModeType() != kObdiiScanModeObdiiTerminal) {
        if (uniqueIds.IsEmpty()) {
            ObdiiLogPrint(kObdiiLogInfo, u"Cannot start data logging, PID list is empty.");
            return kObdiiStatusPidListEmpty;
        }
        if (ObdiiGetDebugLevel() > 2) {
            ObdiiLogPrint(kObdiiLogInfo, u"Dumping PID list:");
            for (uint32_t i = 0; i < uniqueIds.GetCount(); ++i)
                ObdiiLogPrint(kObdiiLogInfo, u"%s", uniqueIds.GetAt(i).GetText());
        }
        m_RequestedIds = uniqueIds;
        BuildScanLists();
        if (m_ScanPids.IsEmpty()) {
            ObdiiLogPrint(kObdiiLogInfo, u"Cannot start data logging, PID list is empty (after sorting).");
            return kObdiiStatusPidListEmpty;
        }
    }
    SetState(ScanModeState_Starting);
    return Worker();
}

ObdiiStatusCode ObdiiScanMode::Stop()
{
    if (m_State == ScanModeState_Stopping || m_State == ScanModeState_Stopped)
        return kObdiiStatusLoggingAlreadyStopped;
    SetState(ScanModeState_Stopping);
    return Worker();
}

ObdiiStatusCode ObdiiScanMode::Worker()
{
    ObdiiScriptPrint(u"ObdiiScanMode::Worker()");
    if (!GetInterface()) {
        ObdiiScriptPrint(u"ObdiiScanMode::Worker() GetObdiiLink() returned NULL!!!");
        ObdiiScriptPrint(u"ObdiiScanMode::Worker() We must be reconnecting, or the reconnection failed!!!");
        return kObdiiStatusInterfaceNotConnected;
    }
    const uint32_t budget = StepBudgetMs();
    PStopwatch stopwatch;
    stopwatch.Start();
    ObdiiStatusCode result;
    for (;;) {
        result = RunStateHandler(m_State, stopwatch.GetRemainingMs(budget));
        const bool again = m_Continue;
        m_Continue = false;
        if (!again || stopwatch.GetElapsedMs() >= budget)
            break;
    }
    return result;
}

uint32_t ObdiiScanMode::StepBudgetMs() const
{
    uint32_t budget = 0;
    ObdiiEnvironment* environment = m_Instance ? m_Instance->GetEnvironment() : nullptr;
    if (!environment || environment->GetUInt32(kObdiiEnvWorkerTimeout, budget) != kObdiiStatusSuccess)
        budget = 0;
    return budget;
}

bool ObdiiScanMode::IsStepReady() const
{
    switch (m_State) {
    case ScanModeState_Starting:
    case ScanModeState_Stopping:
    case ScanModeState_PreScan:
    case ScanModeState_Scaling:
        return true;
    case ScanModeState_PostScan: {
        // Without a budget the step only looks whether the reply is there.
        ObdiiInterface* adapter = GetInterface();
        return adapter && adapter->IsReplyPending() && StepBudgetMs() > 0;
    }
    case ScanModeState_NextPidOrFrame:
        // Left here by a handler whose step ran out of budget, the next
        // parameter or frame is ready; left here by the choice itself, the
        // frame held nothing to ask (black-listed parameters only, or an
        // empty class).
        return m_PreviousState != ScanModeState_NextPidOrFrame;
    default:
        return false;
    }
}

ObdiiStatusCode ObdiiScanMode::RunStateHandler(ObdiiScanModeState state, uint32_t timeLeftMs)
{
    switch (state) {
    case ScanModeState_Starting:
        return StateStarting();
    case ScanModeState_Stopping:
        return StateStopping();
    case ScanModeState_Stopped:
        return StateStopped();
    case ScanModeState_Pausing:
        return StatePausing();
    case ScanModeState_Paused:
        return StatePaused();
    case ScanModeState_Resuming:
        return StateResuming();
    case ScanModeState_PreScan:
        return StatePreScan(timeLeftMs);
    case ScanModeState_PostScan:
        return StatePostScan(timeLeftMs);
    case ScanModeState_Scaling:
        return StateScaling();
    case ScanModeState_NextPidOrFrame:
        return StateNextPidOrFrame();
    default:
        return StateUnknown();
    }
}

//------------------------------------------------------------------------------
// The scan lists

void ObdiiScanMode::ClearScanLists()
{
    m_ScanPids.RemoveAll();
    m_AllPids.RemoveAll();
    m_Priority1Pids.RemoveAll();
    m_Priority2Pids.RemoveAll();
    m_Priority3Pids.RemoveAll();
    m_BlackList.RemoveAll();
    m_FailCounts.RemoveAll();
    m_SuccessCounts.RemoveAll();
}

void ObdiiScanMode::BuildScanLists()
{
    const bool withoutValidation = LogsWithoutValidation();
    ClearScanLists();
    ObdiiPidList* list = m_Instance ? m_Instance->GetPidList() : nullptr;
    for (uint32_t i = 0; i < m_RequestedIds.GetCount(); ++i) {
        const PString& id = m_RequestedIds.GetAt(i);
        const int32_t index = list ? list->IndexOf(id) : -1;
        if (index < 0) {
            ObdiiLogPrint(kObdiiLogError, ObdiiTranslate(u"Invalid parameter: %s!").GetText(), id.GetText());
            continue;
        }
        ObdiiPid* pid = list->GetAt(static_cast<uint32_t>(index));
        if (!withoutValidation && !pid->IsSupported()) {
            ObdiiLogPrint(kObdiiLogError, u"Warning: Not scanning unsupported parameter: %s", id.GetText());
            continue;
        }
        const uint32_t scanIndex = m_ScanPids.GetCount();
        m_ScanPids.Add(pid);
        m_AllPids.Add(scanIndex);
        m_FailCounts.Add(0);
        m_SuccessCounts.Add(0);
        if (pid->GetPriority() == 2)
            m_Priority2Pids.Add(scanIndex);
        else if (pid->GetPriority() == 3)
            m_Priority3Pids.Add(scanIndex);
        else
            m_Priority1Pids.Add(scanIndex);
        // Scanned all the same: its default steps still work without the
        // scripts.
        if (pid->CompileScripts() != kObdiiStatusSuccess)
            ObdiiLogPrint(kObdiiLogError, u"%s: Failed to compile PID scripts!", pid->GetUniqueId().GetText());
    }
    SortScanList(m_AllPids);
    SortScanList(m_Priority1Pids);
    SortScanList(m_Priority2Pids);
    SortScanList(m_Priority3Pids);
}

void ObdiiScanMode::SortScanList(PArrayUint32& list)
{
    // Stable, so that equal ids keep the order they were asked for in.
    std::stable_sort(list.GetStorage(), list.GetStorage() + list.GetCount(), [this](uint32_t a, uint32_t b) {
        return static_cast<int32_t>(GetPidAt(a)->GetParameterId()) < static_cast<int32_t>(GetPidAt(b)->GetParameterId());
    });
}

uint32_t ObdiiScanMode::ChooseFrameKind() const
{
    const double priority2Wait = ReadNumber(kObdiiEnvPriority2FrameWaitCount, kDefaultPriority2FrameWaitCount);
    const double priority3Wait = ReadNumber(kObdiiEnvPriority3FrameWaitCount, kDefaultPriority3FrameWaitCount);
    if (m_Priority2FrameCount >= priority3Wait)
        return kObdiiScanFramePriority3;
    if (m_Priority1FrameCount >= priority2Wait)
        return kObdiiScanFramePriority2;
    return kObdiiScanFramePriority1;
}

const PArrayUint32& ObdiiScanMode::SelectFrame(uint32_t frameKind)
{
    if (m_AllPidsFrameDue) {
        m_AllPidsFrameDue = false;
        ObdiiScriptPrint(u"Scanning a frame with all parameters.\n");
        return m_AllPids;
    }
    switch (frameKind) {
    case kObdiiScanFramePriority2:
        ObdiiScriptPrint(u"Scanning a priority 2 frame.\n");
        return m_Priority2Pids;
    case kObdiiScanFramePriority3:
        ObdiiScriptPrint(u"Scanning a priority 3 frame.\n");
        return m_Priority3Pids;
    default:
        ObdiiScriptPrint(u"Scanning a priority 1 frame.\n");
        return m_Priority1Pids;
    }
}

//------------------------------------------------------------------------------
// The state handlers

ObdiiStatusCode ObdiiScanMode::StateUnknown()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateUnknown()");
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiScanMode::StateStarting()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateStarting()");
    m_CurrentIndex = -1;
    m_FrameKind = kObdiiScanFrameNone;
    m_FrameQueue.RemoveAll();
    m_AllPidsFrameDue = true;
    m_Priority1FrameCount = 0;
    m_Priority2FrameCount = 0;
    m_FrameOpen = false;
    m_CurrentTime = PTimeGetLocalMs();
    SetState(ScanModeState_NextPidOrFrame);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::StateStopping()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateStopping()");
    SetState(ScanModeState_Stopped);
    ClearScanLists();
    m_CurrentIndex = -1;
    m_FrameQueue.RemoveAll();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::StateStopped()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateStopped()");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::StatePausing()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StatePausing()");
    SetState(ScanModeState_Paused);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::StatePaused()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StatePaused()");
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::StateResuming()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateResuming()");
    SetState(ScanModeState_NextPidOrFrame);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::StateNextPidOrFrame()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateNextPidOrFrame()");
    if (!m_FrameQueue.IsEmpty()) {
        SetContinue();
    } else {
        if (m_FrameOpen) {
            OnFrameEnd(m_FrameKind);
            m_FrameOpen = false;
        }
        switch (m_FrameKind) {
        case kObdiiScanFramePriority1:
            ++m_Priority1FrameCount;
            break;
        case kObdiiScanFramePriority2:
            m_Priority1FrameCount = 0;
            ++m_Priority2FrameCount;
            break;
        case kObdiiScanFramePriority3:
            m_Priority2FrameCount = 0;
            break;
        default:
            break;
        }
        m_FrameKind = ChooseFrameKind();
        m_FrameQueue = SelectFrame(m_FrameKind);
        if (!m_FrameQueue.IsEmpty()) {
            OnFrameStart(m_FrameKind);
            m_FrameOpen = true;
        }
    }
    // One black-listed entry is skipped per call.
    if (!m_FrameQueue.IsEmpty() && m_BlackList.Find(m_FrameQueue.GetValue(0), nullptr))
        m_FrameQueue.RemoveFirst();
    if (!m_FrameQueue.IsEmpty()) {
        m_CurrentIndex = static_cast<int32_t>(m_FrameQueue.GetValue(0));
        m_FrameQueue.RemoveFirst();
        SetState(ScanModeState_PreScan);
    } else {
        SetState(ScanModeState_NextPidOrFrame);
    }
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::StatePreScan(uint32_t timeLeftMs)
{
    ObdiiPid* pid = GetCurrentPid();
    if (!pid) {
        SetState(ScanModeState_NextPidOrFrame);
        return kObdiiStatusInvalidState;
    }
    const PChar* id = pid->GetUniqueId().GetText();
    ObdiiScriptPrint(u"ObdiiScanMode::StatePreScan(): %s", id);
    ObdiiScriptPrint(u"Current PID is %s.", id);
    const ObdiiStatusCode result = pid->RunPreScan(timeLeftMs);
    if (result != kObdiiStatusSuccess) {
        ObdiiScriptPrint(u"%s: PreScan failed.", id);
        SetState(ScanModeState_NextPidOrFrame);
    } else {
        ObdiiScriptPrint(u"%s: PreScan successful.", id);
        m_PostScanStopwatch.Start();
        SetState(ScanModeState_PostScan);
    }
    SetContinue();
    return result;
}

ObdiiStatusCode ObdiiScanMode::StatePostScan(uint32_t timeLeftMs)
{
    ObdiiPid* pid = GetCurrentPid();
    if (!pid) {
        SetState(ScanModeState_NextPidOrFrame);
        return kObdiiStatusInvalidState;
    }
    const PChar* id = pid->GetUniqueId().GetText();
    ObdiiScriptPrint(u"ObdiiScanMode::StatePostScan(): %s", id);
    const uint32_t timeout = ObdiiGetResponseTimeoutMs(m_Instance->GetEnvironment());
    const ObdiiStatusCode result = pid->RunPostScan(timeLeftMs);

    if (result == kObdiiStatusMoreProcessingRequired) {
        // Polled again on the next step, so the worker thread never blocks
        // for a slow reply.
        if (m_PostScanStopwatch.GetElapsedMs() <= timeout) {
            ObdiiScriptPrint(u"%s: PostScan needs more processing.", id);
            return result;
        }
        ObdiiScriptPrint(u"%s: PostScan has timed out.", id);
        return FailPostScan(pid, kObdiiStatusTimeout, true);
    }
    if (result != kObdiiStatusSuccess)
        return FailPostScan(pid, result, false);

    ObdiiScriptPrint(u"%s: PostScan successful.", id);
    m_PostScanStopwatch.Stop();
    const uint32_t index = static_cast<uint32_t>(m_CurrentIndex);
    m_SuccessCounts[index] += 1;
    m_FailCounts[index] = 0;
    SetState(ScanModeState_Scaling);
    SetContinue();
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::FailPostScan(ObdiiPid* pid, ObdiiStatusCode status, bool timedOut)
{
    const PChar* id = pid->GetUniqueId().GetText();
    if (!timedOut)
        ObdiiScriptPrint(u"%s: PostScan failed.", id);
    m_PostScanStopwatch.Stop();
    SetState(ScanModeState_NextPidOrFrame);
    SetContinue();

    const uint32_t index = static_cast<uint32_t>(m_CurrentIndex);
    m_FailCounts[index] += 1;
    const uint32_t failures = m_FailCounts[index];
    const uint32_t successes = m_SuccessCounts[index];
    ObdiiScriptPrint(u"%s: Fail count is now %u. (Success count is %u)", id, failures, successes);
    // Only parameters scanned without validation can be dropped, and only
    // those that never answered.
    const bool withoutValidation = LogsWithoutValidation();
    const double retries = ReadNumber(kObdiiEnvPidLoggingRetryCount, kDefaultPidLoggingRetryCount);
    if (withoutValidation && failures >= retries && successes == 0 && !m_BlackList.Find(index, nullptr)) {
        m_BlackList.Add(index);
        ObdiiScriptPrint(u"%s: PID has been black listed.", id);
    }
    return status;
}

ObdiiStatusCode ObdiiScanMode::StateScaling()
{
    ObdiiPid* pid = GetCurrentPid();
    if (!pid) {
        SetState(ScanModeState_NextPidOrFrame);
        return kObdiiStatusInvalidState;
    }
    const PChar* id = pid->GetUniqueId().GetText();
    ObdiiScriptPrint(u"ObdiiScanMode::StateScaling(): %s", id);
    pid->PrepareScaledValue();
    PidValueRecord& value = pid->GetScaledValue();

    const ObdiiStatusCode result = pid->RunScaleValue();
    if (result != kObdiiStatusSuccess) {
        ObdiiScriptPrint(u"%s: Scaling failed.", id);
    } else {
        ObdiiScriptPrint(u"%s: Scaling successful.", id);
        if (ObdiiIsScriptPrintEnabled()) {
            ObdiiScriptPrint(u"%s PidValueType: %u", id, value.PidValueType);
            ObdiiScriptPrint(u"%s EnglishValue: %g", id, value.EnglishValue);
            ObdiiScriptPrint(u"%s MetricValue: %g", id, value.MetricValue);
            ObdiiScriptPrint(u"%s EnglishValueString: %s", id, value.EnglishValueString.GetText());
            ObdiiScriptPrint(u"%s MetricValueString: %s", id, value.MetricValueString.GetText());
            ObdiiScriptPrint(u"%s TimeStamp: %u", id, value.TimeStamp);
        }
        if (m_Instance->GetCallbacks())
            m_Instance->GetCallbacks()->ScanEvent(kObdiiScanEventValueScaled, &value);
    }
    SetState(ScanModeState_NextPidOrFrame);
    SetContinue();
    return result;
}

int32_t ObdiiScanMode::OnFrameStart(uint32_t frameKind)
{
    ObdiiCallbacks* callbacks = m_Instance ? m_Instance->GetCallbacks() : nullptr;
    return callbacks ? callbacks->ScanEvent(kObdiiScanEventFrameStart, &frameKind) : 0;
}

int32_t ObdiiScanMode::OnFrameEnd(uint32_t frameKind)
{
    ObdiiCallbacks* callbacks = m_Instance ? m_Instance->GetCallbacks() : nullptr;
    return callbacks ? callbacks->ScanEvent(kObdiiScanEventFrameEnd, &frameKind) : 0;
}

ObdiiStatusCode ObdiiScanMode::DefaultObdiiPidPreScan(ObdiiPidObdii* pid, uint32_t timeLeftMs)
{
    (void)pid;
    (void)timeLeftMs;
    ObdiiLogPrint(kObdiiLogInfo, u"Error: ObdiiScanMode::DefaultObdiiPidPreScan() called!\n");
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiScanMode::DefaultObdiiPidPostScan(ObdiiPidObdii* pid, uint32_t timeLeftMs)
{
    (void)pid;
    (void)timeLeftMs;
    ObdiiLogPrint(kObdiiLogInfo, u"Error: ObdiiScanMode::DefaultObdiiPidPostScan() called!\n");
    return kObdiiStatusNotImplemented;
}
