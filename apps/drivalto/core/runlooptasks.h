#pragma once
// The named tasks that carry all work between the UI thread and the worker
// thread: every task's argument list, its handler (a thin unpacking into the
// controller, the core or a window hook), the two idle handlers and the
// auto-reconnect timer. Every handler checks the layout of its list and
// ignores any other; a sent choice that is ignored answers -1.

#include <cstdint>

#include "core/appwindowhooks.h"
#include "foundation/prunloop.h"
#include "foundation/pstring.h"

extern const PChar* const kUiIdleWorker;  // "UIRunLoop_Idle_Worker"
extern const PChar* const kUiTaskLogInfoString;
extern const PChar* const kUiTaskLogDebugString;
extern const PChar* const kUiTaskLogTraceString;
extern const PChar* const kUiTaskUpdateStatusText;
extern const PChar* const kUiTaskAskUserForChoice;  // sent, never posted
extern const PChar* const kUiTaskShowUserAlertMessage;
extern const PChar* const kUiTaskReadTroubleCodeResults;
extern const PChar* const kUiTaskClearTroubleCodesResult;
extern const PChar* const kUiTaskReadinessMonitorsResults;
extern const PChar* const kUiTaskSelectVehicleFinished;
extern const PChar* const kUiTaskNewDataLoggingFrame;
extern const PChar* const kUiTaskUpdateCurrentViewWithNewDataFrame;
extern const PChar* const kUiTaskPrepareViewsForNewLogRun;
extern const PChar* const kUiTaskPidDataReceived;
extern const PChar* const kUiTaskConnectionOpened;
extern const PChar* const kUiTaskConnectionClosed;

extern const PChar* const kWorkerIdleWorker;  // "WorkerRunLoop_Idle_Worker"
extern const PChar* const kWorkerTaskOpenObdiiConnection;
extern const PChar* const kWorkerTaskCloseObdiiConnection;
extern const PChar* const kWorkerTaskSelectVehicle;
extern const PChar* const kWorkerTaskReadTroubleCodes;
extern const PChar* const kWorkerTaskClearTroubleCodes;
extern const PChar* const kWorkerTaskGetReadinessMonitors;
extern const PChar* const kWorkerTaskGetYearMakeModelList;
extern const PChar* const kWorkerTaskLoadPidSet;
extern const PChar* const kWorkerTaskValidatePids;
extern const PChar* const kWorkerTaskSavePidStateDataForCurrentVehicle;
extern const PChar* const kWorkerTaskClearPidStateData;
extern const PChar* const kWorkerTaskClearPidStateDataValues;
extern const PChar* const kWorkerTaskSetPidStateDataValue;
extern const PChar* const kWorkerTaskLoggingSetState;
extern const PChar* const kWorkerTaskRestartDataLogging;
extern const PChar* const kWorkerTaskPushPidValue;
extern const PChar* const kWorkerTaskPushNewFrame;
extern const PChar* const kWorkerTaskRunPostInitTasks;
// Not one of the UI's requests: start-up has the worker build the OBD-II
// facade, whose script engines belong to the thread that runs scripts.
extern const PChar* const kWorkerTaskLoadObdiiDatabases;
// Clears the live values for a skin set's "ResetLoggedValues".
extern const PChar* const kWorkerTaskResetLoggedValues;
extern const PChar* const kWorkerTimerAutoReconnect;
// Hands the allocator's free pages back to the system (see the .cpp).
extern const PChar* const kWorkerTimerReleaseFreeMemory;

enum : uint32_t { kAutoReconnectTimerIntervalMs = 10000, kReleaseFreeMemoryIntervalMs = 60000 };
// The AutoReconnect settings (ms) by which the timer opens a lost or closed
// connection again; any other value connects only at start-up.
bool IsAutoReconnectInterval(uint32_t ms);
// The worker's rest while it polls nothing: tasks wake it at once, so this
// only bounds how long a change that comes without one would wait.
enum : uint32_t { kWorkerRestMs = 100 };

// On GetUiRunLoop: the idle handler, then the sixteen UI tasks. True.
bool RegisterUiTaskHandlers();
// UI thread, the UI idle handler's first step: hands the values and frame
// ends the scan brought since the last call (AppCore::TakeLiveValueArrivals)
// to the dashboard panel's counters, UI callback slot 8 and the views.
void DeliverLiveValueArrivals();
// On GetWorkerRunLoop: the idle handler, the eighteen worker tasks, then the
// facade set-up task of start-up. True.
bool RegisterWorkerTaskHandlers();

// Posts unless a task of the name is queued on the loop or its handler runs
// now, so a connect or code read cannot pile up. False when nothing was
// posted. Two posters racing may still both post; the tasks then run one
// after the other.
bool PostRunLoopTaskUnlessPending(PRunLoop* loop, const PString& name, const PVariantList& list);

// The UTC clock the auto-reconnect timer measures the time since the last
// disconnect with; tests replace it. Null restores the system clock.
typedef uint64_t (*RunLoopTaskClock)();
void SetRunLoopTaskClock(RunLoopTaskClock clock);

// "UIRunLoop_Task_ReadTroubleCodeResults": per section (stored, pending,
// permanent) the unsigned result, the unsigned count n and n times (code
// text, description text, unsigned ECU address).
void AppendTroubleCodeSection(PVariantList& list, uint32_t result, const PArrayString& codes,
                              const PArrayString& descriptions, const PArrayUint32& ecuAddresses);
// The result a section gets when the list does not hold it in this layout.
enum : uint32_t { kTroubleCodeSectionMalformed = 10 };
// False for any other layout; the sections are filled all the same, each one
// that is short or mistyped (and every later one) failed with
// kTroubleCodeSectionMalformed and empty lists.
bool ParseTroubleCodeResults(const PVariantList& list, TroubleCodeResults sections[3]);
