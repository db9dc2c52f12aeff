#include "core/runlooptasks.h"

#include <malloc.h>

#include <atomic>
#include <initializer_list>

#include "core/appcontroller.h"
#include "foundation/ptime.h"

const PChar* const kUiIdleWorker = u"UIRunLoop_Idle_Worker";
const PChar* const kUiTaskLogInfoString = u"UIRunLoop_Task_LogInfoString";
const PChar* const kUiTaskLogDebugString = u"UIRunLoop_Task_LogDebugString";
const PChar* const kUiTaskLogTraceString = u"UIRunLoop_Task_LogTraceString";
const PChar* const kUiTaskUpdateStatusText = u"UIRunLoop_Task_UpdateStatusText";
const PChar* const kUiTaskAskUserForChoice = u"UIRunLoop_Task_AskUserForChoice";
const PChar* const kUiTaskShowUserAlertMessage = u"UIRunLoop_Task_ShowUserAlertMessage";
const PChar* const kUiTaskReadTroubleCodeResults = u"UIRunLoop_Task_ReadTroubleCodeResults";
const PChar* const kUiTaskClearTroubleCodesResult = u"UIRunLoop_Task_ClearTroubleCodesResult";
const PChar* const kUiTaskReadinessMonitorsResults = u"UIRunLoop_Task_ReadinessMonitorsResults";
const PChar* const kUiTaskSelectVehicleFinished = u"UIRunLoop_Task_SelectVehicleFinished";
const PChar* const kUiTaskNewDataLoggingFrame = u"UIRunLoop_Task_NewDataLoggingFrame";
const PChar* const kUiTaskUpdateCurrentViewWithNewDataFrame = u"UIRunLoop_Task_UpdateCurrentViewWithNewDataFrame";
const PChar* const kUiTaskPrepareViewsForNewLogRun = u"UIRunLoop_Task_PrepareViewsForNewLogRun";
const PChar* const kUiTaskPidDataReceived = u"UIRunLoop_Task_PidDataReceived";
const PChar* const kUiTaskConnectionOpened = u"UIRunLoop_Task_ConnectionOpened";
const PChar* const kUiTaskConnectionClosed = u"UIRunLoop_Task_ConnectionClosed";

const PChar* const kWorkerIdleWorker = u"WorkerRunLoop_Idle_Worker";
const PChar* const kWorkerTaskOpenObdiiConnection = u"WorkerRunLoop_Task_OpenObdiiConnection";
const PChar* const kWorkerTaskCloseObdiiConnection = u"WorkerRunLoop_Task_CloseObdiiConnection";
const PChar* const kWorkerTaskSelectVehicle = u"WorkerRunLoop_Task_SelectVehicle";
const PChar* const kWorkerTaskReadTroubleCodes = u"WorkerRunLoop_Task_ReadTroubleCodes";
const PChar* const kWorkerTaskClearTroubleCodes = u"WorkerRunLoop_Task_ClearTroubleCodes";
const PChar* const kWorkerTaskGetReadinessMonitors = u"WorkerRunLoop_Task_GetReadinessMonitors";
const PChar* const kWorkerTaskGetYearMakeModelList = u"WorkerRunLoop_Task_GetYearMakeModelList";
const PChar* const kWorkerTaskLoadPidSet = u"WorkerRunLoop_Task_LoadPidSet";
const PChar* const kWorkerTaskValidatePids = u"WorkerRunLoop_Task_ValidatePids";
const PChar* const kWorkerTaskSavePidStateDataForCurrentVehicle = u"WorkerRunLoop_Task_SavePidStateDataForCurrentVehicle";
const PChar* const kWorkerTaskClearPidStateData = u"WorkerRunLoop_Task_ClearPidStateData";
const PChar* const kWorkerTaskClearPidStateDataValues = u"WorkerRunLoop_Task_ClearPidStateDataValues";
const PChar* const kWorkerTaskSetPidStateDataValue = u"WorkerRunLoop_Task_SetPidStateDataValue";
const PChar* const kWorkerTaskLoggingSetState = u"WorkerRunLoop_Task_LoggingSetState";
const PChar* const kWorkerTaskRestartDataLogging = u"WorkerRunLoop_Task_RestartDataLogging";
const PChar* const kWorkerTaskPushPidValue = u"WorkerRunLoop_Task_PushPidValue";
const PChar* const kWorkerTaskPushNewFrame = u"WorkerRunLoop_Task_PushNewFrame";
const PChar* const kWorkerTaskRunPostInitTasks = u"WorkerRunLoop_Task_RunPostInitTasks";
const PChar* const kWorkerTaskLoadObdiiDatabases = u"WorkerRunLoop_Task_LoadObdiiDatabases";
const PChar* const kWorkerTaskResetLoggedValues = u"WorkerRunLoop_Task_ResetLoggedValues";
const PChar* const kWorkerTimerAutoReconnect = u"WorkerRunLoop_Timer_AutoReconnect";
const PChar* const kWorkerTimerReleaseFreeMemory = u"WorkerRunLoop_Timer_ReleaseFreeMemory";

namespace {

const int32_t T = PVARIANT_TYPE_STRING;
const int32_t B = PVARIANT_TYPE_BOOL;
const int32_t D = PVARIANT_TYPE_DOUBLE;
const int32_t U = PVARIANT_TYPE_UINT64;

std::atomic<RunLoopTaskClock> g_Clock{nullptr};

uint64_t Now()
{
    RunLoopTaskClock clock = g_Clock;
    return clock ? clock() : PTimeGetUtcMs();
}

// Exactly these types, in this order.
bool HasLayout(const PVariantList* args, std::initializer_list<int32_t> types)
{
    if (args->GetCount() != types.size())
        return false;
    uint32_t i = 0;
    for (int32_t type : types)
        if (args->GetVariant(i++)->GetType() != type)
            return false;
    return true;
}

const PString& Text(const PVariantList* args, uint32_t i)
{
    return args->GetVariant(i)->GetString();
}

uint32_t Unsigned(const PVariantList* args, uint32_t i)
{
    return static_cast<uint32_t>(args->GetVariant(i)->GetUint64());
}

bool Flag(const PVariantList* args, uint32_t i)
{
    return args->GetVariant(i)->GetBool();
}

// ---- UI thread --------------------------------------------------------------

AppWindowHooks* Hooks()
{
    AppController* controller = GetAppController();
    return controller ? &controller->GetWindowHooks() : nullptr;
}

// What the scan brought since the last look: the dashboard panel's counters
// see every value and frame end in the order they came (a frame end
// restarts the count of values), the listeners of slot 8 each parameter
// once, and the views are given the data log's frame once.
void DeliverArrivals(AppController& controller, const LiveValueArrivals::Batch& batch)
{
    AppWindowHooks& hooks = controller.GetWindowHooks();
    for (const PString& uniqueId : batch.uniqueIds)
        controller.CallPidDataReceived(uniqueId);
    auto countValues = [&hooks](uint32_t count) {
        for (uint32_t i = 0; i < count && hooks.CountPidReceived; ++i)
            hooks.CountPidReceived();
    };
    countValues(batch.values - batch.valuesAfterLastFrame);
    for (uint32_t i = 0; i < batch.frames && hooks.CountNewFrame; ++i)
        hooks.CountNewFrame();
    countValues(batch.valuesAfterLastFrame);
    if (batch.frames != 0)
        controller.UpdateViewsWithNewDataFrame();
}

void UiIdleWorker(PRunLoop* loop, PRunLoopUserData)
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    DeliverLiveValueArrivals();
    controller->OnUiIdle();
    AppWindowHooks& hooks = controller->GetWindowHooks();
    const bool redraw = controller->NeedsRedraw();
    if (redraw && hooks.RefreshDashboardPanel)
        hooks.RefreshDashboardPanel();
    // Tasks, input and the panel's paints wake the loop before this.
    loop->SleepAfterIdle(controller->GetIdleRestMs(redraw));
}

void LogLine(const PVariantList* args, uint32_t kind)
{
    AppController* controller = GetAppController();
    if (!controller || !HasLayout(args, {T}))
        return;
    controller->AppendLogText(Text(args, 0));
    AppWindowHooks& hooks = controller->GetWindowHooks();
    if (hooks.AppendConsoleText)
        hooks.AppendConsoleText(Text(args, 0), kind);
}

void UiLogInfoString(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    LogLine(args, APP_LOG_LINE_INFO);
}

void UiLogDebugString(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    LogLine(args, APP_LOG_LINE_DEBUG);
}

void UiLogTraceString(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    LogLine(args, APP_LOG_LINE_TRACE);
}

void UiUpdateStatusText(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppController* controller = GetAppController();
    if (!controller || !HasLayout(args, {}))
        return;
    bool stackEmpty = true;
    controller->GetCore().GetStatusText(&stackEmpty);
    AppWindowHooks& hooks = controller->GetWindowHooks();
    if (hooks.SetBusyCursor)
        hooks.SetBusyCursor(!stackEmpty);
    // The worker posts this also when the logging state changed: the bar's
    // text, LED and logging icon follow at once.
    controller->UpdateStatusBar(true);
}

void UiAskUserForChoice(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList* reply)
{
    AppController* controller = GetAppController();
    uint32_t count = args->GetCount();
    // Off the UI thread the controller would send the question again, to
    // this very handler.
    if (!controller || count < 3 || !IsUiThread())
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (args->GetVariant(i)->GetType() != T)
            return;
    PArrayString choices;
    for (uint32_t i = 2; i < count; ++i)
        choices.Add(Text(args, i));
    int32_t answer = controller->AskUserForChoice(Text(args, 0), Text(args, 1), choices);
    reply->AppendCopy(PVariant(static_cast<int>(answer)));
}

void UiShowUserAlertMessage(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppWindowHooks* hooks = Hooks();
    if (hooks && HasLayout(args, {T, T, U}) && hooks->ShowUserAlert)
        hooks->ShowUserAlert(Text(args, 0), Text(args, 1), Unsigned(args, 2));
}

void UiReadTroubleCodeResults(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppWindowHooks* hooks = Hooks();
    TroubleCodeResults sections[3];
    // A list of another shape still answers the read: its bad sections fail.
    ParseTroubleCodeResults(*args, sections);
    if (hooks && hooks->ShowTroubleCodeResults)
        hooks->ShowTroubleCodeResults(sections);
}

void UiClearTroubleCodesResult(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppWindowHooks* hooks = Hooks();
    if (hooks && HasLayout(args, {U}) && hooks->ShowClearCodesResult)
        hooks->ShowClearCodesResult(Unsigned(args, 0));
}

void UiSelectVehicleFinished(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppWindowHooks* hooks = Hooks();
    if (hooks && HasLayout(args, {U}) && hooks->VehicleSelected)
        hooks->VehicleSelected(static_cast<int32_t>(Unsigned(args, 0)));
}

// Results nobody shows yet, and notices nobody needs; the names stay part of
// the vocabulary so their posts are delivered.
void UiNothing(PRunLoop*, PRunLoopUserData, PVariantList*, PVariantList*) {}

// The scan's own frame ends and values reach the UI without these two
// tasks (DeliverLiveValueArrivals); a poster of them is served the same way.
void UiNewDataLoggingFrame(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppController* controller = GetAppController();
    if (!controller || !HasLayout(args, {}))
        return;
    LiveValueArrivals::Batch batch;
    batch.frames = 1;
    DeliverArrivals(*controller, batch);
}

// One identifier per value.
void UiPidDataReceived(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppController* controller = GetAppController();
    const uint32_t count = args->GetCount();
    if (!controller || count == 0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        if (args->GetVariant(i)->GetType() != T)
            return;
    LiveValueArrivals::Batch batch;
    batch.values = batch.valuesAfterLastFrame = count;
    for (uint32_t i = 0; i < count; ++i)
        batch.uniqueIds.push_back(Text(args, i));
    DeliverArrivals(*controller, batch);
}

template <void (AppController::*Operation)()>
void UiCall(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppController* controller = GetAppController();
    if (controller && HasLayout(args, {}))
        (controller->*Operation)();
}

// ---- worker thread ----------------------------------------------------------

// The core of the published controller, or null.
AppCore* Core()
{
    AppController* controller = GetAppController();
    return controller ? &controller->GetCore() : nullptr;
}

void PostToUi(const PChar* name, const PVariantList& list)
{
    PostRunLoopTask(GetUiRunLoop(), name, list);
}

void WorkerIdleWorker(PRunLoop* loop, PRunLoopUserData)
{
    if (AppCore* core = Core()) {
        // A scan whose next request is ready must not sit out the loop's
        // pause: that pause would come once a frame, most of a request's
        // time on a fast adapter.
        const bool ready = core->RunObdiiWorker();
        core->PlaybackStep();
        core->RecordingStep();
        if (ready)
            loop->ContinueWithoutWait();
        else if (!core->WorkerHasDuties())
            loop->SleepAfterIdle(kWorkerRestMs);
    }
}

void WorkerOpenObdiiConnection(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    // Also a second request queued behind one that connected does nothing.
    if (!core || !HasLayout(args, {T, B, B}) || core->IsConnected())
        return;
    core->OpenObdiiConnection(Text(args, 0), Flag(args, 1), Flag(args, 2));
}


void WorkerSelectVehicle(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (!core || !HasLayout(args, {U}))
        return;
    core->SelectVehicle(static_cast<int32_t>(Unsigned(args, 0)));
    PVariantList finished;
    finished.AppendCopy(PVariant(static_cast<unsigned>(core->GetSelectedVehicleKey())));
    PostToUi(kUiTaskSelectVehicleFinished, finished);
}

void WorkerReadTroubleCodes(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (!core || !HasLayout(args, {}))
        return;
    typedef uint32_t (AppCore::*ReadCodes)(PArrayString&, PArrayString&, PArrayUint32&);
    const ReadCodes reads[3] = {&AppCore::ReadStoredCodes, &AppCore::ReadPendingCodes, &AppCore::ReadPermanentCodes};
    PVariantList results;
    PArrayString codes, descriptions;
    PArrayUint32 ecuAddresses;
    for (ReadCodes read : reads) {
        codes.RemoveAll();
        descriptions.RemoveAll();
        ecuAddresses.RemoveAll();
        // A failed read still gives its section, with what the read left.
        uint32_t result = (core->*read)(codes, descriptions, ecuAddresses);
        AppendTroubleCodeSection(results, result, codes, descriptions, ecuAddresses);
    }
    PostToUi(kUiTaskReadTroubleCodeResults, results);
}

void WorkerClearTroubleCodes(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (!core || !HasLayout(args, {}))
        return;
    PVariantList result;
    result.AppendCopy(PVariant(static_cast<unsigned>(core->ClearTroubleCodes())));
    PostToUi(kUiTaskClearTroubleCodesResult, result);
}

void WorkerGetReadinessMonitors(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (!core || !HasLayout(args, {}))
        return;
    ObdiiMonitorStatus status;
    uint32_t code = core->ReadMonitorStatus(status);
    PVariantList results;
    results.AppendCopy(PVariant(static_cast<unsigned>(code)));
    if (code == 0)
        for (uint32_t state : status.States)
            results.AppendCopy(PVariant(static_cast<unsigned>(state)));
    PostToUi(kUiTaskReadinessMonitorsResults, results);
}

void WorkerNothing(PRunLoop*, PRunLoopUserData, PVariantList*, PVariantList*) {}

// The tasks that hand their list, unchanged, to one core operation.
template <class Result, Result (AppCore::*Operation)()>
void WorkerCallReturning(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (core && HasLayout(args, {}))
        (core->*Operation)();
}

template <void (AppCore::*Operation)()>
void WorkerCall(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (core && HasLayout(args, {}))
        (core->*Operation)();
}

template <void (AppCore::*Operation)(const PString&, const PString&)>
void WorkerCallWithTwoTexts(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (core && HasLayout(args, {T, T}))
        (core->*Operation)(Text(args, 0), Text(args, 1));
}




void WorkerClearPidStateData(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (core && HasLayout(args, {}))
        core->ClearPidStateData(0);
}



void WorkerLoggingSetState(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (core && HasLayout(args, {U}))
        core->LoggingSetState(Unsigned(args, 0));
}

void WorkerRestartDataLogging(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (core && HasLayout(args, {B}))
        core->RestartScanning(Flag(args, 0));
}

void WorkerPushPidValue(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (!core || !HasLayout(args, {T, T, U, D, D, T, T, U}))
        return;
    PidValueRecord record;
    record.UniqueId = Text(args, 0);
    record.DataId = Text(args, 1);
    record.PidValueType = Unsigned(args, 2);
    record.EnglishValue = args->GetVariant(3)->GetDouble();
    record.MetricValue = args->GetVariant(4)->GetDouble();
    record.EnglishValueString = Text(args, 5);
    record.MetricValueString = Text(args, 6);
    record.TimeStamp = Unsigned(args, 7);
    core->StorePidValue(record);
}

void WorkerPushNewFrame(PRunLoop*, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    AppCore* core = Core();
    if (!core || !HasLayout(args, {B, U}))
        return;
    if (Flag(args, 0))
        core->OnScanFrameStart(Unsigned(args, 1));
    else
        core->OnScanFrameEnd(Unsigned(args, 1));
}

// User data 1 until a run finds the vehicle not connected: that first run
// connects whenever automatic connection is wanted at all; later runs only
// reconnect after one of the listed intervals has passed since the last
// disconnect.
void AutoReconnectTimer(PRunLoop* loop, PRunLoopUserData userData)
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    AppCore& core = controller->GetCore();
    core.NoteReconnectTimerRun(Now());
    if (core.IsConnected())
        return;
    AppSettings& settings = controller->GetSettings();
    uint32_t interval = settings.GetAutoReconnect();
    if (userData != 0) {
        bool wanted = interval != 0 || controller->GetCommandLine().Found(u"autoconnect");
        loop->SetSourceUserData(kWorkerTimerAutoReconnect, 0);
        if (!wanted)
            return;
    } else {
        if (!IsAutoReconnectInterval(interval))
            return;
        if (Now() - core.GetLastDisconnectTime() < interval)
            return;
    }
    PVariantList list;
    list.AppendCopy(PVariant(u"OBDII_GENERIC"));
    list.AppendCopy(PVariant(settings.GetAuxInputOnly()));
    list.AppendCopy(PVariant(false));
    PostRunLoopTaskUnlessPending(loop, kWorkerTaskOpenObdiiConnection, list);
}

// While the program monitors, the worker's scan and the scripts of the
// parameters allocate and free at every frame, and the C library keeps the
// pages of what was freed inside its arenas: traced over half an hour, the
// memory in use stayed flat while about half of the worker's arena was free
// pages, and the script engine, which collects once megabytes of its
// garbage are waiting, leaves that much free at once. Free pages handed back
// once a minute keep the resident set at what is in use. A hand-back takes
// milliseconds (a call to the system for each free stretch, arenas locked
// meanwhile), so it is rare; it falls between two of the scan's steps, and
// in a minute the freed pages taken into use again are few.
void ReleaseFreeMemoryTimer(PRunLoop*, PRunLoopUserData)
{
    malloc_trim(0);
}

void WorkerRunPostInitTasks(PRunLoop* loop, PRunLoopUserData, PVariantList* args, PVariantList*)
{
    if (!HasLayout(args, {}))
        return;
    loop->AddTimer(kWorkerTimerAutoReconnect, PRunLoopModeNormal, 0, kAutoReconnectTimerIntervalMs,
                   AutoReconnectTimer, 1);
    loop->AddTimer(kWorkerTimerReleaseFreeMemory, PRunLoopModeNormal, 0, kReleaseFreeMemoryIntervalMs,
                   ReleaseFreeMemoryTimer, 0);
    // Recordings a power cut, a killed program or a full disk left behind,
    // once the window is up and the last vehicle selected.
    if (AppCore* core = Core())
        core->StoreRecordingsLeftBehind();
}

struct TaskHandler {
    const PChar* const* name;
    PRunLoopMessageCallback handler;
};

const TaskHandler kUiHandlers[] = {
    {&kUiTaskLogInfoString, UiLogInfoString},
    {&kUiTaskLogDebugString, UiLogDebugString},
    {&kUiTaskLogTraceString, UiLogTraceString},
    {&kUiTaskUpdateStatusText, UiUpdateStatusText},
    {&kUiTaskAskUserForChoice, UiAskUserForChoice},
    {&kUiTaskShowUserAlertMessage, UiShowUserAlertMessage},
    {&kUiTaskReadTroubleCodeResults, UiReadTroubleCodeResults},
    {&kUiTaskClearTroubleCodesResult, UiClearTroubleCodesResult},
    {&kUiTaskReadinessMonitorsResults, UiNothing},
    {&kUiTaskSelectVehicleFinished, UiSelectVehicleFinished},
    {&kUiTaskNewDataLoggingFrame, UiNewDataLoggingFrame},
    {&kUiTaskUpdateCurrentViewWithNewDataFrame, UiCall<&AppController::UpdateViewsWithNewDataFrame>},
    {&kUiTaskPrepareViewsForNewLogRun, UiCall<&AppController::PrepareViewsForNewLogRun>},
    {&kUiTaskPidDataReceived, UiPidDataReceived},
    {&kUiTaskConnectionOpened, UiNothing},
    {&kUiTaskConnectionClosed, UiNothing},
};

const TaskHandler kWorkerHandlers[] = {
    {&kWorkerTaskOpenObdiiConnection, WorkerOpenObdiiConnection},
    {&kWorkerTaskCloseObdiiConnection, WorkerCallReturning<bool, &AppCore::CloseObdiiConnection>},
    {&kWorkerTaskSelectVehicle, WorkerSelectVehicle},
    {&kWorkerTaskReadTroubleCodes, WorkerReadTroubleCodes},
    {&kWorkerTaskClearTroubleCodes, WorkerClearTroubleCodes},
    {&kWorkerTaskGetReadinessMonitors, WorkerGetReadinessMonitors},
    {&kWorkerTaskGetYearMakeModelList, WorkerNothing},
    {&kWorkerTaskLoadPidSet, WorkerCallReturning<uint32_t, &AppCore::LoadPidSet>},
    {&kWorkerTaskValidatePids, WorkerCallReturning<uint32_t, &AppCore::ValidatePids>},
    {&kWorkerTaskSavePidStateDataForCurrentVehicle, WorkerCall<&AppCore::SavePidStateDataForCurrentVehicle>},
    {&kWorkerTaskClearPidStateData, WorkerClearPidStateData},
    {&kWorkerTaskClearPidStateDataValues, WorkerCallWithTwoTexts<&AppCore::ClearPidStateDataValues>},
    {&kWorkerTaskSetPidStateDataValue, WorkerCallWithTwoTexts<&AppCore::SetPidStateDataValue>},
    {&kWorkerTaskLoggingSetState, WorkerLoggingSetState},
    {&kWorkerTaskRestartDataLogging, WorkerRestartDataLogging},
    {&kWorkerTaskPushPidValue, WorkerPushPidValue},
    {&kWorkerTaskPushNewFrame, WorkerPushNewFrame},
    {&kWorkerTaskRunPostInitTasks, WorkerRunPostInitTasks},
    {&kWorkerTaskLoadObdiiDatabases, WorkerCallReturning<bool, &AppCore::LoadObdiiDatabases>},
    {&kWorkerTaskResetLoggedValues, WorkerCall<&AppCore::ResetLoggedValues>},
};

template <size_t N>
void AddHandlers(PRunLoop* loop, const TaskHandler (&handlers)[N])
{
    for (const TaskHandler& entry : handlers)
        loop->AddMessageHandler(*entry.name, PRunLoopModeNormal, entry.handler, 0);
}

}  // namespace

bool IsAutoReconnectInterval(uint32_t ms)
{
    for (uint32_t allowed : {30000u, 60000u, 120000u, 180000u, 240000u, 300000u, 600000u})
        if (ms == allowed)
            return true;
    return false;
}

void DeliverLiveValueArrivals()
{
    AppController* controller = GetAppController();
    LiveValueArrivals::Batch batch;
    if (controller && controller->GetCore().TakeLiveValueArrivals(batch))
        DeliverArrivals(*controller, batch);
}

bool RegisterUiTaskHandlers()
{
    if (PRunLoop* loop = GetUiRunLoop()) {
        loop->AddIdleHandler(kUiIdleWorker, PRunLoopModeNormal, true, UiIdleWorker, 0);
        AddHandlers(loop, kUiHandlers);
    }
    return true;
}

bool RegisterWorkerTaskHandlers()
{
    if (PRunLoop* loop = GetWorkerRunLoop()) {
        loop->AddIdleHandler(kWorkerIdleWorker, PRunLoopModeNormal, true, WorkerIdleWorker, 0);
        AddHandlers(loop, kWorkerHandlers);
    }
    return true;
}

bool PostRunLoopTaskUnlessPending(PRunLoop* loop, const PString& name, const PVariantList& list)
{
    if (!loop || loop->IsMessagePending(name, PRUNLOOP_PENDING_QUEUED | PRUNLOOP_PENDING_RUNNING))
        return false;
    return loop->PostMessage(name, list);
}

void SetRunLoopTaskClock(RunLoopTaskClock clock)
{
    g_Clock = clock;
}

void AppendTroubleCodeSection(PVariantList& list, uint32_t result, const PArrayString& codes,
                              const PArrayString& descriptions, const PArrayUint32& ecuAddresses)
{
    uint32_t count = codes.GetCount();
    list.AppendCopy(PVariant(static_cast<unsigned>(result)));
    list.AppendCopy(PVariant(static_cast<unsigned>(count)));
    for (uint32_t i = 0; i < count; ++i) {
        list.AppendCopy(PVariant(codes.GetAt(i)));
        list.AppendCopy(PVariant(i < descriptions.GetCount() ? descriptions.GetAt(i) : PString()));
        list.AppendCopy(PVariant(static_cast<unsigned>(i < ecuAddresses.GetCount() ? *ecuAddresses.GetAt(i) : 0)));
    }
}

bool ParseTroubleCodeResults(const PVariantList& list, TroubleCodeResults sections[3])
{
    for (int s = 0; s < 3; ++s) {
        sections[s].result = 0;
        sections[s].codes.RemoveAll();
        sections[s].descriptions.RemoveAll();
        sections[s].ecuAddresses.RemoveAll();
    }
    // A section that is short or mistyped, and every one after it (where it
    // ends is not known), shows as a failed read.
    auto fail = [sections](int from) {
        for (int s = from; s < 3; ++s) {
            sections[s].result = kTroubleCodeSectionMalformed;
            sections[s].codes.RemoveAll();
            sections[s].descriptions.RemoveAll();
            sections[s].ecuAddresses.RemoveAll();
        }
        return false;
    };
    uint32_t count = list.GetCount();
    uint32_t pos = 0;
    for (int s = 0; s < 3; ++s) {
        if (count - pos < 2 || list.GetVariant(pos)->GetType() != U || list.GetVariant(pos + 1)->GetType() != U)
            return fail(s);
        TroubleCodeResults& section = sections[s];
        section.result = static_cast<uint32_t>(list.GetVariant(pos)->GetUint64());
        uint64_t codes = list.GetVariant(pos + 1)->GetUint64();
        pos += 2;
        if (codes > (count - pos) / 3)
            return fail(s);
        for (uint64_t i = 0; i < codes; ++i, pos += 3) {
            if (list.GetVariant(pos)->GetType() != T || list.GetVariant(pos + 1)->GetType() != T ||
                list.GetVariant(pos + 2)->GetType() != U)
                return fail(s);
            section.codes.Add(list.GetVariant(pos)->GetString());
            section.descriptions.Add(list.GetVariant(pos + 1)->GetString());
            section.ecuAddresses.Add(static_cast<uint32_t>(list.GetVariant(pos + 2)->GetUint64()));
        }
    }
    // Left over: the last section said fewer codes than it carries.
    return pos == count || fail(2);
}
