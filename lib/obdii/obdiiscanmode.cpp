/*
 * Runs a data logging scan as a state machine that a worker thread drives in short steps. Start
 * checks the requested ids, builds lists of indexes into m_ScanPids and runs the first step.
 * Worker then runs state handlers until one does not ask to go on or the time budget is spent. A
 * parameter passes through choice, PreScan (request), PostScan (reply) and Scaling, after which
 * its value goes to the callbacks. Frames of three priorities decide whose turn comes next. A
 * request may go out ahead of its turn, and m_AheadIndex remembers it until then.
 */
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

// Indexed by the state's numeric value, so the order must follow ObdiiScanModeState; a state added
// there needs its name at the same place here.
const PChar* const kStateNames[] = {
    u"ScanModeState_Unknown",  u"ScanModeState_Starting", u"ScanModeState_Stopping",
    u"ScanModeState_Stopped",  u"ScanModeState_Pausing",  u"ScanModeState_Paused",
    u"ScanModeState_Resuming", u"ScanModeState_PreScan",  u"ScanModeState_PostScan",
    u"ScanModeState_Scaling",  u"ScanModeState_NextPidOrFrame",
};

// The settings' defaults, for an instance without an environment.
const double kDefaultPriority2FrameWaitCount = 10;
// Counted in priority 2 frames, not in frames of all kinds. With both defaults a full cycle is
// five rounds of ten priority 1 frames and one priority 2 frame, then one priority 3 frame: 56
// frames.
const double kDefaultPriority3FrameWaitCount = 5;
// Compared with the failures since the last success, so with 3 the third failure is the one that
// can black-list a parameter.
const double kDefaultPidLoggingRetryCount = 3;

}  // namespace

// The new object is handed over and not kept here. An unknown type gives null, so the result must
// be checked before use.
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

// m_Continue starts out true, so with a time budget the first step runs on from StateStarting into
// the first choice of a frame. An index of -1 stands for no parameter, both for the current one
// and for the one sent ahead.
ObdiiScanMode::ObdiiScanMode(ObdiiInstance* instance)
    : m_Instance(instance),
      m_State(ScanModeState_Stopped),
      m_PreviousState(ScanModeState_Stopped),
      m_Continue(true),
      m_StepCutShort(false),
      m_CurrentIndex(-1),
      m_FrameKind(kObdiiScanFrameNone),
      m_AllPidsFrameDue(false),
      m_Priority1FrameCount(0),
      m_Priority2FrameCount(0),
      m_FrameOpen(false),
      m_CurrentTime(0),
      m_AheadIndex(-1),
      m_AheadStatus(kObdiiStatusSuccess)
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
    // The bounds keep a value outside the table from indexing past it; such a state is shown by
    // its number.
    if (state >= ScanModeState_Unknown && state <= ScanModeState_NextPidOrFrame)
        name = kStateNames[state];
    else
        name.Format(u"Unknown State: %d", state);
}

void ObdiiScanMode::SetState(ObdiiScanModeState state)
{
    // The previous state is recorded even when the state stays the same. IsStepReady relies on
    // this: NextPidOrFrame set twice in a row tells it that the last choice found nothing to ask.
    m_PreviousState = m_State;
    m_State = state;
    if (ObdiiIsScriptPrintEnabled()) {
        PString name;
        GetStateName(state, name);
        ObdiiScriptPrint(u"State set to %s.", name.GetText());
    }
}

// Null before the first choice and again once the lists are cleared; the scan handlers then fall
// back to NextPidOrFrame.
ObdiiPid* ObdiiScanMode::GetCurrentPid() const
{
    return m_CurrentIndex < 0 ? nullptr : GetPidAt(static_cast<uint32_t>(m_CurrentIndex));
}

// Takes an index into m_ScanPids, not one into the instance's parameter list. The frame lists, the
// counts, the black list and m_AheadIndex use this same numbering.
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
    // The fallback is assigned again because a failed GetNumber may have written to value.
    if (!environment || environment->GetNumber(index, value) != kObdiiStatusSuccess)
        value = fallback;
    return value;
}

bool ObdiiScanMode::LogsWithoutValidation() const
{
    ObdiiEnvironment* environment = m_Instance ? m_Instance->GetEnvironment() : nullptr;
    bool on = false;
    // Without an environment, or when the setting cannot be read, validation stays on: unsupported
    // parameters are left out and none is black-listed.
    return environment && environment->GetBool(kObdiiEnvLoggingWithoutValidation, on) == kObdiiStatusSuccess && on;
}

//------------------------------------------------------------------------------
// Start, stop and the worker step

ObdiiStatusCode ObdiiScanMode::Start(const PArrayString& uniqueIds)
{
    ObdiiLogPrint(kObdiiLogInfo, u"OBD-II data logging started.");
    // Tested before anything is changed, so a second Start leaves the lists and counts of the
    // running scan as they are.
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
        // Kept as a member because BuildScanLists reads the ids from there.
        m_RequestedIds = uniqueIds;
        BuildScanLists();
        // The list can be empty even though ids were given, when each of them was unknown or
        // unsupported. The state is still Stopped then, so Start can be called again.
        if (m_ScanPids.IsEmpty()) {
            ObdiiLogPrint(kObdiiLogInfo, u"Cannot start data logging, PID list is empty (after sorting).");
            return kObdiiStatusPidListEmpty;
        }
    }
    // If there is no adapter, Worker returns before it runs a handler and the state stays
    // Starting; the scan then begins with the first later step that finds one.
    SetState(ScanModeState_Starting);
    return Worker();
}

ObdiiStatusCode ObdiiScanMode::Stop()
{
    // A stop already under way is not begun again; the Worker call that runs StateStopping
    // completes it.
    if (m_State == ScanModeState_Stopping || m_State == ScanModeState_Stopped)
        return kObdiiStatusLoggingAlreadyStopped;
    // The clean-up itself happens in StateStopping, run by this Worker call or, if the adapter is
    // gone, by a later one.
    SetState(ScanModeState_Stopping);
    return Worker();
}

// Runs at least one handler whenever there is an adapter, whatever the budget, and returns the
// status of the last one run. A failed status does not end the scan, since the handlers have
// already set the state to go on from.
ObdiiStatusCode ObdiiScanMode::Worker()
{
    ObdiiScriptPrint(u"ObdiiScanMode::Worker()");
    // A step that runs no handler (no adapter while the connection is made
    // again) leaves nothing ready; the loop must rest, not spin.
    m_StepCutShort = false;
    if (!GetInterface()) {
        ForgetRequestAhead();
        ObdiiScriptPrint(u"ObdiiScanMode::Worker() GetObdiiLink() returned NULL!!!");
        ObdiiScriptPrint(u"ObdiiScanMode::Worker() We must be reconnecting, or the reconnection failed!!!");
        return kObdiiStatusInterfaceNotConnected;
    }
    // Read again at each step, so a changed setting takes effect with the next one.
    const uint32_t budget = StepBudgetMs();
    PStopwatch stopwatch;
    stopwatch.Start();
    ObdiiStatusCode result;
    for (;;) {
        // m_State is read anew on each pass because the handler before has usually moved it on.
        // The handler gets what is left of the budget, not the whole of it.
        result = RunStateHandler(m_State, stopwatch.GetRemainingMs(budget));
        // The wish to go on holds for one pass: it is taken and cleared here, so a handler that
        // does not renew it ends the step.
        const bool again = m_Continue;
        m_Continue = false;
        // With a budget of 0 this is true at once, which limits the step to a single handler.
        const bool spent = stopwatch.GetElapsedMs() >= budget;
        // A handler that waited out the budget for a reply (a request sent
        // ahead) leaves the next one ready: the reply is in hand, and the
        // adapter no longer says one is on its way. Without a budget a step
        // is one handler by design, not cut short.
        m_StepCutShort = again && spent && budget > 0;
        if (!again || spent)
            break;
    }
    return result;
}

// The answer cannot arrive over a new link. With the index gone, StatePreScan makes the request
// again when the parameter's turn comes.
void ObdiiScanMode::ForgetRequestAhead()
{
    if (const ObdiiPid* pid = m_AheadIndex >= 0 ? GetPidAt(static_cast<uint32_t>(m_AheadIndex)) : nullptr)
        ObdiiScriptPrint(u"%s: The request sent ahead is lost with the link.", pid->GetUniqueId().GetText());
    m_AheadIndex = -1;
}

// 0 means no budget, and is also the answer when there is no environment or the setting cannot be
// read.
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
    // Stopped and Paused are left out because their handlers do nothing; calling them ready would
    // keep the worker loop spinning.
    if (m_StepCutShort && m_State != ScanModeState_Stopped && m_State != ScanModeState_Paused)
        return true;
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

// Only PreScan and PostScan get the time left, as these are the steps that deal with the adapter's
// requests and replies.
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
    // These containers go together: the others hold indexes into m_ScanPids or are indexed by
    // them, so clearing only some would leave entries that point at the wrong parameter.
    m_ScanPids.RemoveAll();
    m_AllPids.RemoveAll();
    m_Priority1Pids.RemoveAll();
    m_Priority2Pids.RemoveAll();
    m_Priority3Pids.RemoveAll();
    m_BlackList.RemoveAll();
    m_FailCounts.RemoveAll();
    m_SuccessCounts.RemoveAll();
}

// Turns the requested ids into scan entries. Unknown and unsupported ids are logged and skipped,
// so a scan index can differ from the place in m_RequestedIds. An id asked for twice gets two
// entries, each with its own counts.
void ObdiiScanMode::BuildScanLists()
{
    const bool withoutValidation = LogsWithoutValidation();
    ClearScanLists();
    ObdiiPidList* list = m_Instance ? m_Instance->GetPidList() : nullptr;
    for (uint32_t i = 0; i < m_RequestedIds.GetCount(); ++i) {
        const PString& id = m_RequestedIds.GetAt(i);
        // A missing list gives -1 as well, so past the check below list is not null.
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
        // Taken before the Add, so it is the index the parameter is about to get. The two counts
        // are added in the same pass to keep all three arrays the same length.
        const uint32_t scanIndex = m_ScanPids.GetCount();
        m_ScanPids.Add(pid);
        m_AllPids.Add(scanIndex);
        m_FailCounts.Add(0);
        m_SuccessCounts.Add(0);
        // A priority other than 2 or 3 counts as 1, so each parameter lands in exactly one
        // priority list besides m_AllPids.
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
    // Only the index lists are sorted. m_ScanPids keeps its order, as the counts and the black
    // list refer to places in it.
    SortScanList(m_AllPids);
    SortScanList(m_Priority1Pids);
    SortScanList(m_Priority2Pids);
    SortScanList(m_Priority3Pids);
}

void ObdiiScanMode::SortScanList(PArrayUint32& list)
{
    // Stable, so that equal ids keep the order they were asked for in.
    std::stable_sort(list.GetStorage(), list.GetStorage() + list.GetCount(), [this](uint32_t a, uint32_t b) {
        // Compared as signed numbers, so an id of 0xFFFFFFFF counts as -1 and comes before 0. With
        // ids 12, 5 and 12 at scan indexes 0, 1 and 2, the sorted list is 1, 0, 2.
        return static_cast<int32_t>(GetPidAt(a)->GetParameterId()) < static_cast<int32_t>(GetPidAt(b)->GetParameterId());
    });
}

// Picks from the counts passed in and changes nothing, so that FindRequestAhead can try out later
// frames with its own copies.
uint32_t ObdiiScanMode::ChooseFrameKind(uint32_t priority1Frames, uint32_t priority2Frames) const
{
    const double priority2Wait = ReadNumber(kObdiiEnvPriority2FrameWaitCount, kDefaultPriority2FrameWaitCount);
    const double priority3Wait = ReadNumber(kObdiiEnvPriority3FrameWaitCount, kDefaultPriority3FrameWaitCount);
    // Priority 3 is tested first because it is the rarest. With the default of 5, the fifth ended
    // priority 2 frame leads to it directly, with no priority 1 frame between.
    if (priority2Frames >= priority3Wait)
        return kObdiiScanFramePriority3;
    if (priority1Frames >= priority2Wait)
        return kObdiiScanFramePriority2;
    return kObdiiScanFramePriority1;
}

// Works on the caller's counters: the members when a frame really ends, copies when
// FindRequestAhead looks forward. A frame whose list was empty is counted too, otherwise the same
// empty kind would be chosen again and again.
void ObdiiScanMode::CountEndedFrame(uint32_t frameKind, uint32_t& priority1Frames, uint32_t& priority2Frames)
{
    switch (frameKind) {
    case kObdiiScanFramePriority1:
        ++priority1Frames;
        break;
    case kObdiiScanFramePriority2:
        // The wait for the next priority 2 frame starts over. From counts of 10 and 0, this frame
        // leaves 0 and 1.
        priority1Frames = 0;
        ++priority2Frames;
        break;
    case kObdiiScanFramePriority3:
        priority2Frames = 0;
        break;
    default:
        break;
    }
}

const PArrayUint32& ObdiiScanMode::FrameList(uint32_t frameKind, bool allPids) const
{
    // The full list takes the place of the chosen kind's list, but the frame still counts as that
    // kind when it ends.
    if (allPids)
        return m_AllPids;
    switch (frameKind) {
    case kObdiiScanFramePriority2:
        return m_Priority2Pids;
    case kObdiiScanFramePriority3:
        return m_Priority3Pids;
    default:
        return m_Priority1Pids;
    }
}

const PArrayUint32& ObdiiScanMode::SelectFrame(uint32_t frameKind)
{
    // The flag is used up here, so one frame with all parameters follows each start and the frames
    // after it go by priority.
    const bool allPids = m_AllPidsFrameDue;
    m_AllPidsFrameDue = false;
    if (allPids)
        ObdiiScriptPrint(u"Scanning a frame with all parameters.\n");
    else if (frameKind == kObdiiScanFramePriority2)
        ObdiiScriptPrint(u"Scanning a priority 2 frame.\n");
    else if (frameKind == kObdiiScanFramePriority3)
        ObdiiScriptPrint(u"Scanning a priority 3 frame.\n");
    else
        ObdiiScriptPrint(u"Scanning a priority 1 frame.\n");
    return FrameList(frameKind, allPids);
}

// With false, StatePostScan sends no request ahead and each request waits for its own PreScan.
bool ObdiiScanMode::AllowsRequestsAhead() const
{
    return false;
}

// Nothing to release here. SendRequestAhead calls this just before a request that belongs to a
// later frame goes out.
void ObdiiScanMode::ReleaseFrameReplies() {}

int32_t ObdiiScanMode::FindRequestAhead(bool& crossesFrame) const
{
    // Walks the choices StateNextPidOrFrame will make, without making them:
    // the rest of this frame, then the frames after it, one black-listed
    // entry skipped per choice as it does.
    crossesFrame = false;
    // The current parameter has already left m_FrameQueue, so position 0 is the next turn. All the
    // counters are copies; the members must stay as they are for the real choice.
    const PArrayUint32* list = &m_FrameQueue;
    uint32_t position = 0;
    uint32_t frameKind = m_FrameKind;
    uint32_t priority1Frames = m_Priority1FrameCount;
    uint32_t priority2Frames = m_Priority2FrameCount;
    bool allPids = m_AllPidsFrameDue;
    // Every parameter once per frame kind is as far as it is worth looking.
    for (uint32_t steps = 0; steps < 4 * (m_ScanPids.GetCount() + 1); ++steps) {
        // The end of a list is handled as the end of a frame. With an empty queue, a priority 1
        // frame and a count of 9, the copy goes to 10 and the search moves on to the priority 2
        // list, while the member stays 9.
        if (position >= list->GetCount()) {
            crossesFrame = true;
            CountEndedFrame(frameKind, priority1Frames, priority2Frames);
            frameKind = ChooseFrameKind(priority1Frames, priority2Frames);
            list = &FrameList(frameKind, allPids);
            // Only the first frame after this one can be the one with all parameters, as
            // SelectFrame clears the flag on use.
            allPids = false;
            position = 0;
        }
        // Must skip exactly as StateNextPidOrFrame does. If the two differ, the request sent ahead
        // is for a parameter whose turn does not come next.
        if (position < list->GetCount() && m_BlackList.Find(list->GetValue(position), nullptr))
            ++position;
        if (position >= list->GetCount())
            continue;
        const uint32_t index = list->GetValue(position++);
        const ObdiiPid* pid = GetPidAt(index);
        if (!pid)
            return -1;
        // Parameters that only compute are passed over. The first one that uses the adapter
        // settles the answer: if it cannot be asked early, nothing is sent, since a later one
        // would overtake it.
        if (pid->UsesAdapter())
            return pid->CanRequestAhead() ? static_cast<int32_t>(index) : -1;
    }
    return -1;
}

void ObdiiScanMode::SendRequestAhead(uint32_t timeLeftMs)
{
    bool crossesFrame = false;
    const int32_t index = FindRequestAhead(crossesFrame);
    if (index < 0)
        return;
    ObdiiPid* pid = GetPidAt(static_cast<uint32_t>(index));
    ObdiiScriptPrint(u"%s: PreScan ahead of its turn.", pid->GetUniqueId().GetText());
    if (crossesFrame)
        ReleaseFrameReplies();
    // Started before the request goes out; StatePreScan takes this stopwatch over so that the
    // response timeout counts from here.
    m_AheadStopwatch.Start();
    // A failure is kept as well and is reported when the parameter's turn comes, without a second
    // attempt at sending.
    m_AheadStatus = pid->RunPreScan(timeLeftMs);
    m_AheadIndex = index;
}

//------------------------------------------------------------------------------
// The state handlers

ObdiiStatusCode ObdiiScanMode::StateUnknown()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateUnknown()");
    // The state is left as it is, so further steps end here too until Stop or another state
    // change.
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiScanMode::StateStarting()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateStarting()");
    m_CurrentIndex = -1;
    // With no frame kind set, the first choice counts no ended frame, and both counters start from
    // 0.
    m_FrameKind = kObdiiScanFrameNone;
    m_FrameQueue.RemoveAll();
    m_AllPidsFrameDue = true;
    m_Priority1FrameCount = 0;
    m_Priority2FrameCount = 0;
    // StateStopping sends no end event for a frame it cuts off; clearing the flag keeps the new
    // scan from sending one for the old frame.
    m_FrameOpen = false;
    m_AheadIndex = -1;
    m_CurrentTime = PTimeGetLocalMs();
    SetState(ScanModeState_NextPidOrFrame);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::StateStopping()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateStopping()");
    // No turn will come for the request sent ahead: its answer is taken off
    // the line now, so that a scan started next does not take it for the
    // answer to its own request.
    if (m_AheadIndex >= 0) {
        // This must come before m_AheadIndex is reset below, which is the only record that an
        // answer is still due.
        if (ObdiiInterface* adapter = GetInterface())
            adapter->CollectAllResponses(-1);
    }
    SetState(ScanModeState_Stopped);
    ClearScanLists();
    m_CurrentIndex = -1;
    m_AheadIndex = -1;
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
    // A reply to a request sent ahead would be stale by the resume: the
    // request is made again then.
    m_AheadIndex = -1;
    // The frame queue is kept, so the scan resumes within the same frame. A parameter that was
    // waiting for its reply has already left the queue and is next asked in a later frame.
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
    // The previous state is now Resuming, so IsStepReady reports the choice as ready at once.
    SetState(ScanModeState_NextPidOrFrame);
    return kObdiiStatusSuccess;
}

ObdiiStatusCode ObdiiScanMode::StateNextPidOrFrame()
{
    ObdiiScriptPrint(u"ObdiiScanMode::StateNextPidOrFrame()");
    if (!m_FrameQueue.IsEmpty()) {
        // Within a frame the step runs on. At the start of a new frame this is not asked for here,
        // so the worker step normally ends at each frame boundary and the caller gets its turn.
        SetContinue();
    } else {
        if (m_FrameOpen) {
            // Runs before the new kind is chosen, so the event still carries the kind of the frame
            // that ended. The last parameter's value has been reported by then.
            OnFrameEnd(m_FrameKind);
            m_FrameOpen = false;
        }
        CountEndedFrame(m_FrameKind, m_Priority1FrameCount, m_Priority2FrameCount);
        m_FrameKind = ChooseFrameKind(m_Priority1FrameCount, m_Priority2FrameCount);
        // The queue needs entries of its own: they are removed as they are taken, while the list
        // must stay whole for the next frame of its kind.
        m_FrameQueue = SelectFrame(m_FrameKind);
        // An empty list sends neither a start nor an end event, which keeps the two paired.
        if (!m_FrameQueue.IsEmpty()) {
            OnFrameStart(m_FrameKind);
            m_FrameOpen = true;
        }
    }
    // One black-listed entry is skipped per call.
    if (!m_FrameQueue.IsEmpty() && m_BlackList.Find(m_FrameQueue.GetValue(0), nullptr))
        m_FrameQueue.RemoveFirst();
    if (!m_FrameQueue.IsEmpty()) {
        // Taken off the queue before it is scanned, so a parameter that fails is not tried again
        // within this frame.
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
    // Sent ahead: done, and its reply has been on its way since then. A
    // request sent ahead for another parameter (the choice went otherwise)
    // is finished by the adapter driver before the next send.
    const bool sentAhead = m_AheadIndex == m_CurrentIndex;
    m_AheadIndex = -1;
    const ObdiiStatusCode result = sentAhead ? m_AheadStatus : pid->RunPreScan(timeLeftMs);
    if (result != kObdiiStatusSuccess) {
        ObdiiScriptPrint(u"%s: PreScan failed.", id);
        // The failure counts are not touched: black-listing goes by replies that failed, not by
        // requests that could not be made.
        SetState(ScanModeState_NextPidOrFrame);
    } else {
        ObdiiScriptPrint(u"%s: PreScan successful.", id);
        if (sentAhead)
            m_PostScanStopwatch = m_AheadStopwatch;
        else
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
    // m_Instance is not tested: BuildScanLists takes the parameters from its list, so a current
    // parameter implies an instance.
    const uint32_t timeout = ObdiiGetResponseTimeoutMs(m_Instance->GetEnvironment());
    const ObdiiStatusCode result = pid->RunPostScan(timeLeftMs);

    if (result == kObdiiStatusMoreProcessingRequired) {
        // Polled again on the next step, so the worker thread never blocks
        // for a slow reply.
        if (m_PostScanStopwatch.GetElapsedMs() <= timeout) {
            // The state stays PostScan and the handler does not ask to go on, so the step ends
            // here. With a timeout of 200 ms, a reply still missing at 200 ms is polled again and
            // one missing at 201 ms has timed out.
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
    // Failures must come in a row to add up: after two failures and a success, the next failure
    // counts as the first.
    m_FailCounts[index] = 0;
    // The adapter is idle from here until the next request: that request
    // goes out now and its answer comes while this value is scaled and the
    // parameters that only compute run. They still see this frame's values,
    // as the next reply is read only at its own turn.
    if (AllowsRequestsAhead() && pid->CanRequestAhead() && !pid->ScalingMayUseAdapter())
        SendRequestAhead(timeLeftMs);
    SetState(ScanModeState_Scaling);
    SetContinue();
    return kObdiiStatusSuccess;
}

// Moves the scan on to the next parameter and hands status back, so a step can return an error
// while logging continues. timedOut only prevents a second message, as the caller has already
// logged the timeout.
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
    // One success exempts a parameter until the lists are built again. With the default of 3,
    // failures 1 and 2 change nothing and the third, with no success, adds the index to the list.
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
    // Comes before RunScaleValue, which fills in the record that value refers to.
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
        // The event gets the address of the parameter's own record, which the parameter's next
        // scaling works on again. A failed scaling sends no event.
        if (m_Instance->GetCallbacks())
            m_Instance->GetCallbacks()->ScanEvent(kObdiiScanEventValueScaled, &value);
    }
    // Set after success and failure alike, so a parameter that cannot be scaled does not hold up
    // the rest of the frame.
    SetState(ScanModeState_NextPidOrFrame);
    SetContinue();
    return result;
}

// frameKind is a local copy and its address is valid only during the call. Without callbacks the
// result is 0.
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
    // The base class has no way to send a request, so this is an error and not an empty step that
    // succeeds.
    ObdiiLogPrint(kObdiiLogInfo, u"Error: ObdiiScanMode::DefaultObdiiPidPreScan() called!\n");
    return kObdiiStatusNotImplemented;
}

ObdiiStatusCode ObdiiScanMode::DefaultObdiiPidPostScan(ObdiiPidObdii* pid, uint32_t timeLeftMs)
{
    (void)pid;
    (void)timeLeftMs;
    ObdiiLogPrint(kObdiiLogInfo, u"Error: ObdiiScanMode::DefaultObdiiPidPostScan() called!\n");
    // Differs from kObdiiStatusMoreProcessingRequired on purpose of the flow in StatePostScan:
    // passed on there, it fails the parameter at once instead of polling until the timeout.
    return kObdiiStatusNotImplemented;
}
