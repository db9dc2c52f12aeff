#pragma once
// The engine that reads the logged parameters over and over while data
// logging runs: a state machine the facade's worker steps, one handler per
// step or as many as the worker budget (setting 7) allows. Parameters are
// read in frames, one pass over one priority class: the first frame holds
// every parameter, then priority-1 frames, with a priority-2 frame after
// setting 3 of them and a priority-3 frame after setting 4 priority-2
// frames. Each parameter goes through pre-scan (request), post-scan (reply,
// polled on later steps until the response time-out) and scaling, after
// which the client hears scan event 4; frames are framed by events 1 and 2.
//
// This base holds the machine; the concrete modes (single-PID logging and
// the raw terminal) supply what the standard parameters' default request
// and reply steps do while they run. The instance owns the running mode;
// the facade creates it for logging and deletes it right after Stop. It is
// used on the worker thread only, under the facade's lock, and scan events
// run with that lock held. It points into the instance's parameter list
// without owning anything there.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstopwatch.h"
#include "foundation/pstring.h"
#include "obdii/obdiistatuscode.h"

class ObdiiInstance;
class ObdiiInterface;
class ObdiiPid;
class ObdiiPidObdii;

typedef int32_t ObdiiScanModeState;
enum : ObdiiScanModeState {
    ScanModeState_Unknown = 0,
    ScanModeState_Starting = 1,
    ScanModeState_Stopping = 2,
    ScanModeState_Stopped = 3,
    ScanModeState_Pausing = 4,
    ScanModeState_Paused = 5,
    ScanModeState_Resuming = 6,
    ScanModeState_PreScan = 7,
    ScanModeState_PostScan = 8,
    ScanModeState_Scaling = 9,
    ScanModeState_NextPidOrFrame = 10,
};

// Which class of parameters a frame reads.
enum : uint32_t {
    kObdiiScanFrameNone = 0,
    kObdiiScanFramePriority1 = 1,
    kObdiiScanFramePriority2 = 2,
    kObdiiScanFramePriority3 = 3,
};

// Scan-mode types the facade asks for.
enum : uint32_t {
    kObdiiScanModeBase = 0,
    kObdiiScanModeSinglePid = 1,
    kObdiiScanModeObdiiTerminal = 2,
};

class ObdiiScanMode {
public:
    // Stopped, nothing to scan. The instance is not owned.
    explicit ObdiiScanMode(ObdiiInstance* instance);
    virtual ~ObdiiScanMode();
    ObdiiScanMode(const ObdiiScanMode&) = delete;
    ObdiiScanMode& operator=(const ObdiiScanMode&) = delete;

    virtual uint32_t GetScanModeType();
    // The state handlers, one per state; Worker picks them.
    virtual ObdiiStatusCode StateUnknown();
    virtual ObdiiStatusCode StateStarting();
    virtual ObdiiStatusCode StateStopping();
    virtual ObdiiStatusCode StateStopped();
    virtual ObdiiStatusCode StatePausing();
    virtual ObdiiStatusCode StatePaused();
    virtual ObdiiStatusCode StateResuming();
    virtual ObdiiStatusCode StatePreScan(uint32_t timeLeftMs);
    virtual ObdiiStatusCode StatePostScan(uint32_t timeLeftMs);
    virtual ObdiiStatusCode StateScaling();
    virtual ObdiiStatusCode StateNextPidOrFrame();
    // Scan events 1 and 2 with the frame kind; the client's answer.
    virtual int32_t OnFrameStart(uint32_t frameKind);
    virtual int32_t OnFrameEnd(uint32_t frameKind);
    // What a standard parameter's default pre-scan and post-scan do while
    // this mode runs. The base has no such steps: 13.
    virtual ObdiiStatusCode DefaultObdiiPidPreScan(ObdiiPidObdii* pid, uint32_t timeLeftMs);
    virtual ObdiiStatusCode DefaultObdiiPidPostScan(ObdiiPidObdii* pid, uint32_t timeLeftMs);
    // Whether the next parameter's request may go out while the last reply
    // is still being scaled (the base: no).
    virtual bool AllowsRequestsAhead() const;
    // A request sent ahead crosses into the next frame: what the frame's end
    // does with the replies it kept is done before that request goes out.
    virtual void ReleaseFrameReplies();

    // Scans the parameters of these unique ids: 705 unless stopped, 703
    // when none of them can be scanned, else the first worker step's answer.
    ObdiiStatusCode Start(const PArrayString& uniqueIds);
    // 706 when already stopping or stopped, else the worker step's answer.
    ObdiiStatusCode Stop();
    // One step: the last handler's answer; 107 without an interface.
    ObdiiStatusCode Worker();
    // The adapter is gone, another took its place, or it set up its link to
    // the vehicle anew: the reply to a request sent ahead will not come, so
    // that parameter sends its request again at its turn.
    void ForgetRequestAhead();
    // True when the next step can go on at once: a request to send, a
    // reply in hand to scale, a reply the adapter says is on its way (with a
    // step budget, the step waits for it without spinning), the next
    // parameter or frame to choose, or any handler the last step asked for
    // but ran out of budget before it ran. A step that would only poll
    // again, or choose again after a choice found nothing to ask, is not
    // ready.
    bool IsStepReady() const;

    ObdiiScanModeState GetState() const { return m_State; }
    ObdiiScanModeState GetPreviousState() const { return m_PreviousState; }
    void SetState(ObdiiScanModeState state);
    // "ScanModeState_..." or "Unknown State: %d".
    static void GetStateName(ObdiiScanModeState state, PString& name);

    // The local wall-clock time (ms) the scan measures its value times from:
    // set when the scan starts, or by the client.
    uint64_t GetCurrentTime() const { return m_CurrentTime; }
    void SetCurrentTime(uint64_t time) { m_CurrentTime = time; }

    ObdiiInstance* GetInstance() const { return m_Instance; }
    // The parameter in work, null between parameters.
    ObdiiPid* GetCurrentPid() const;
    // Null at or beyond the number of scan parameters.
    ObdiiPid* GetPidAt(uint32_t scanIndex) const;

protected:
    ObdiiInterface* GetInterface() const;
    // Asks Worker for another handler within the same step.
    void SetContinue() { m_Continue = true; }

private:
    // Setting 7, "OBD-II Worker Timeout"; 0 when unreadable.
    uint32_t StepBudgetMs() const;
    void BuildScanLists();
    void SortScanList(PArrayUint32& list);
    void ClearScanLists();
    uint32_t ChooseFrameKind(uint32_t priority1Frames, uint32_t priority2Frames) const;
    // The frame counts after a frame of this kind has ended.
    static void CountEndedFrame(uint32_t frameKind, uint32_t& priority1Frames, uint32_t& priority2Frames);
    const PArrayUint32& FrameList(uint32_t frameKind, bool allPids) const;
    const PArrayUint32& SelectFrame(uint32_t frameKind);
    // The scan index of the next parameter that will talk to the adapter,
    // when every parameter before it does not and its request can go out
    // ahead; -1 otherwise. crossesFrame says whether a frame ends first.
    int32_t FindRequestAhead(bool& crossesFrame) const;
    void SendRequestAhead(uint32_t timeLeftMs);
    ObdiiStatusCode RunStateHandler(ObdiiScanModeState state, uint32_t timeLeftMs);
    ObdiiStatusCode FailPostScan(ObdiiPid* pid, ObdiiStatusCode status, bool timedOut);
    // A setting as a number, or the fallback when it cannot be read.
    double ReadNumber(uint32_t index, double fallback) const;
    // Setting 9: parameters are scanned (and can be black-listed) without
    // having been validated.
    bool LogsWithoutValidation() const;

    ObdiiInstance* m_Instance;
    ObdiiScanModeState m_State;
    ObdiiScanModeState m_PreviousState;
    bool m_Continue;
    bool m_StepCutShort;  // the last step's budget ended before a handler it asked for
    PArrayString m_RequestedIds;
    PArrayPointer m_ScanPids;  // ObdiiPid*, not owned
    PArrayUint32 m_AllPids;
    PArrayUint32 m_Priority1Pids;
    PArrayUint32 m_Priority2Pids;
    PArrayUint32 m_Priority3Pids;
    PArrayUint32 m_BlackList;
    PArrayUint32 m_FailCounts;
    PArrayUint32 m_SuccessCounts;
    int32_t m_CurrentIndex;
    uint32_t m_FrameKind;
    PArrayUint32 m_FrameQueue;
    PStopwatch m_PostScanStopwatch;
    bool m_AllPidsFrameDue;
    uint32_t m_Priority1FrameCount;
    uint32_t m_Priority2FrameCount;
    bool m_FrameOpen;
    uint64_t m_CurrentTime;
    // The parameter whose request went out ahead of its turn (-1: none),
    // what its pre-scan answered and when it went out.
    int32_t m_AheadIndex;
    ObdiiStatusCode m_AheadStatus;
    PStopwatch m_AheadStopwatch;
};

// The scan mode of a type: 1 single-PID, 2 terminal; null for any other.
ObdiiScanMode* ObdiiCreateScanMode(ObdiiInstance* instance, uint32_t type);
