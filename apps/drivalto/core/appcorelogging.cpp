// The logging side of the core: the state machine (stopped, monitoring,
// recording, playback), live values into the data log, recorded frames,
// playback by elapsed time, the scan's restart with its time base, and the
// save of a finished recording.
//
// Threads: state changes, scan events, the scan's restart, playback and the
// save run on the worker; the getters are read from the UI thread too. This
// object's mutex is held only for single reads and writes of its fields,
// never across a call into the data log, the facade or a run loop.

#include <memory>

#include <algorithm>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "core/runlooptasks.h"
#include "foundation/ptime.h"
#include "obdii/obdiiinternalapi.h"

namespace {

constexpr uint32_t kScanTypeLogging = 1;

void PostUi(const PChar* task)
{
    PVariantList none;
    PostRunLoopTask(GetUiRunLoop(), task, none);
}

PString Formatted(const PChar* format, const PString& text)
{
    return PString::FromFormat(AppTranslate(format).GetText(), text.GetText());
}

PString Formatted(const PChar* format, uint32_t number)
{
    return PString::FromFormat(AppTranslate(format).GetText(), number);
}

LogFilePidInfoEntry EntryOf(const ObdiiPidInfo& info, const PString& uniqueId, const PString& dataId)
{
    LogFilePidInfoEntry entry;
    entry.unique_id = uniqueId;
    entry.data_id = dataId;
    entry.name = PString(info.Name);
    entry.english_units = PString(info.EnglishUnits);
    entry.metric_units = PString(info.MetricUnits);
    entry.english_precision = info.EnglishPrecision > 0 ? static_cast<uint32_t>(info.EnglishPrecision) : 0;
    entry.metric_precision = info.MetricPrecision > 0 ? static_cast<uint32_t>(info.MetricPrecision) : 0;
    return entry;
}

}  // namespace

void AppCore::SetClocks(AppCoreClock localMs, AppCoreClock monotonicMs)
{
    PMutexLocker lock(m_Mutex);
    m_LocalClock = localMs ? localMs : PTimeGetLocalMs;
    m_MonotonicClock = monotonicMs ? monotonicMs : PTimeGetMonotonicMs;
}

bool AppCore::StartDataMonitoring()
{
    LoggingSetState(APP_LOGGING_MONITORING);
    return true;
}

void AppCore::LoggingSetState(uint32_t state)
{
    if (IsWorkerThread()) {
        ApplyLoggingState(state);
        return;
    }
    PVariantList args;
    args.AppendCopy(PVariant(static_cast<unsigned>(state)));
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskLoggingSetState, args);
}

void AppCore::ApplyLoggingState(uint32_t state)
{
    uint32_t old;
    PString lostFramesText;
    {
        PMutexLocker lock(m_Mutex);
        old = m_LoggingState;
        // Playback into playback is the loop: it starts again from frame 0.
        if (state == old && state != APP_LOGGING_PLAYBACK)
            return;
        m_LoggingState = state;
        if (old == APP_LOGGING_RECORDING) {
            lostFramesText = m_LostFramesText;
            m_LostFramesText.Clear();
            // Set with the state, so a load waiting for the recording to
            // end waits for its save too.
            m_StoringRecording = true;
        }
    }

    if (old == APP_LOGGING_RECORDING) {
        if (!lostFramesText.IsEmpty())
            PopStatusText(lostFramesText);
        LogInfo(AppTranslate(u"Stopped data recording."));
        m_DataLog.EndRecordingFile();
        const uint32_t lost = m_DataLog.GetLostFrameCount();
        if (lost != 0)
            Alert(AppTranslate(u"Recording incomplete"),
                  Formatted(u"%u data log frames could not be stored: the disk or the temporary\n"
                            u"folder was full. They are missing from the recording.",
                            lost),
                  APP_ALERT_WARNING);
        const PString recordingFile = m_DataLog.GetRecordingFilePath();
        PString started;
        FormatLogStartTime(started);
        // A failure has shown its alert; the new state is entered anyway.
        const bool saved = SaveLoggedData(AppTranslate(u"Data Log ") + started, GetSelectedVehicleKey());
        {
            PMutexLocker lock(m_Mutex);
            m_StoringRecording = false;
        }
        // Recordings kept earlier are stored when a recording ends, once
        // there is room again; this one is tried next time.
        StoreRecordingsLeftBehind(saved ? PString() : recordingFile);
    }
    if (old == APP_LOGGING_PLAYBACK && state != APP_LOGGING_PLAYBACK) {
        LogInfo(AppTranslate(u"Stopped data playback."));
        // What played back was the recording's, not the car's: live values
        // and their figures start afresh.
        PMutexLocker demo(m_DemoMutex);
        m_DataLog.WithdrawCurrentValues(true);
        MarkShownValuesDropped();
    }

    switch (state) {
    case APP_LOGGING_MONITORING:
        RestartScanning(true);
        LogInfo(AppTranslate(u"Started data monitoring."));
        break;
    case APP_LOGGING_RECORDING:
        PostUi(kUiTaskPrepareViewsForNewLogRun);
        RestartScanning(false);
        BeginRecordingFile(GetLogStartTimeUtc());
        {
            PMutexLocker lock(m_Mutex);
            m_NewFrame = true;
            m_LostFramesShown = 0;
            m_DescribedParameters = 0;
        }
        LogInfo(AppTranslate(u"Started data recording."));
        if (GetSelectedVehicleKey() == -1)
            Alert(AppTranslate(u"You have not selected a vehicle"), NoVehicleForLogsText(), APP_ALERT_WARNING);
        break;
    case APP_LOGGING_PLAYBACK: {
        AppCoreClock local, monotonic;
        {
            PMutexLocker lock(m_Mutex);
            local = m_LocalClock;
            monotonic = m_MonotonicClock;
        }
        const uint64_t now = local();
        const uint64_t tick = monotonic();
        {
            PMutexLocker lock(m_Mutex);
            m_PlaybackStartTime = now;
            m_PlaybackStartTimeUtc = PTimeLocalToUtc(now);
            m_PlaybackStartTick = tick;
        }
        PostUi(kUiTaskPrepareViewsForNewLogRun);
        // The recording's values and figures alone: the live ones go.
        {
            PMutexLocker demo(m_DemoMutex);
            m_DataLog.WithdrawCurrentValues(true);
            MarkShownValuesDropped();
        }
        m_DataLog.SeekFrame(0);
        PostUi(kUiTaskUpdateCurrentViewWithNewDataFrame);
        LogInfo(AppTranslate(u"Started data playback."));
        break;
    }
    case APP_LOGGING_STOPPED: {
        ObdiiInternalAPI* obdii = GetObdii();
        if (obdii && obdii->ConnectionIsOpen() && obdii->LoggingIsStarted())
            obdii->LoggingStop();
        break;
    }
    default:
        break;
    }

    AddPidInfoForBuiltInPids();
    if (AppController* controller = GetAppController())
        controller->GetOnScreenMenu().Reset();
    // The status bar's logging icon follows at once: the UI thread updates
    // the bar, forced, when it takes the status task.
    PostUi(kUiTaskUpdateStatusText);
}

void AppCore::SetLoggingPidList(const PArrayString& uniqueIds)
{
    PMutexLocker lock(m_Mutex);
    m_LoggingPids = uniqueIds;
}

PArrayString AppCore::GetLoggingPidList()
{
    PMutexLocker lock(m_Mutex);
    return m_LoggingPids;
}

void AppCore::RestartDataLogging(bool keepTimeBase)
{
    if (AppController* controller = GetAppController())
        SetLoggingPidList(controller->GetCurrentViewPidList());
    PVariantList args;
    args.AppendCopy(PVariant(keepTimeBase));
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskRestartDataLogging, args);
}

void AppCore::RestartScanning(bool keepTimeBase)
{
    ObdiiInternalAPI* obdii = GetObdii();
    const bool connected = obdii && obdii->ConnectionIsOpen();
    uint64_t previousBase = 0;
    uint64_t scanBase = 0;
    if (connected) {
        if (obdii->LoggingIsStarted()) {
            previousBase = obdii->LoggingGetCurrentTime();
            obdii->LoggingStop();
        }
        // A fresh start clears the listed parameters' per-run state.
        obdii->LoggingStart(kScanTypeLogging, GetLoggingPidList(), !keepTimeBase);
        if (obdii->LoggingIsStarted())
            scanBase = obdii->LoggingGetCurrentTime();
    } else {
        previousBase = GetLogStartTime();
    }

    bool newBase;
    uint64_t storedBase;
    AppCoreClock local;
    {
        PMutexLocker lock(m_Mutex);
        storedBase = m_LogStartTime;
        newBase = m_LogStartTime == 0 || m_LogStartTimeUtc == 0 || previousBase == 0 || !keepTimeBase;
        local = m_LocalClock;
    }
    if (newBase) {
        const uint64_t base = scanBase != 0 ? scanBase : local();
        PMutexLocker lock(m_Mutex);
        m_LogStartTime = base;
        m_LogStartTimeUtc = PTimeLocalToUtc(base);
        return;
    }
    // The stamps of the values go on from the same origin as before; the
    // facade is called after our mutex is released (its lock comes first).
    if (connected && obdii->LoggingIsStarted())
        obdii->LoggingSetCurrentTime(storedBase);
}

void AppCore::OnScanFrameStart(uint32_t)
{
    PMutexLocker lock(m_Mutex);
    if (m_LoggingState == APP_LOGGING_RECORDING)
        m_NewFrame = true;
}

void AppCore::OnScanFrameEnd(uint32_t)
{
    bool append;
    {
        PMutexLocker lock(m_Mutex);
        // A frame in which no value arrived still has the flag set.
        append = m_LoggingState == APP_LOGGING_RECORDING && !m_NewFrame;
    }
    if (append) {
        m_DataLog.AppendCurrentFrame();
        ReportLostFrames();
        // A parameter new to the recording: its descriptor goes into the
        // recording file, so a recording left behind is described even when
        // the next start does not know the parameter.
        const uint32_t parameters = m_DataLog.GetParameterCount();
        uint32_t described;
        {
            PMutexLocker lock(m_Mutex);
            described = m_DescribedParameters;
            m_DescribedParameters = parameters;
        }
        if (parameters > described)
            DescribeParameters(m_DataLog, described);
    }
    HandOverToUi(nullptr);
}

void AppCore::ReportLostFrames()
{
    const uint32_t lost = m_DataLog.GetLostFrameCount();
    PString text, previous;
    {
        PMutexLocker lock(m_Mutex);
        if (lost == m_LostFramesShown || m_LoggingState != APP_LOGGING_RECORDING)
            return;
        m_LostFramesShown = lost;
        previous = m_LostFramesText;
        text = Formatted(u"Warning: %u data log frames could not be stored; the recording is incomplete.", lost);
        m_LostFramesText = text;
    }
    // Logged once; on the status strip the count follows until the end.
    if (previous.IsEmpty())
        PushStatusText(text);
    else
        ReplaceStatusText(previous, text);
}

void AppCore::StorePidValue(const PidValueRecord& record)
{
    uint32_t state;
    bool beginFrame = false;
    uint64_t startUtc = 0;
    {
        PMutexLocker lock(m_Mutex);
        state = m_LoggingState;
        if (state == APP_LOGGING_PLAYBACK)
            return;  // the played-back log stays as recorded
        if (state == APP_LOGGING_RECORDING && m_NewFrame) {
            beginFrame = true;
            m_NewFrame = false;
            startUtc = m_LogStartTimeUtc;
        }
    }
    if (state == APP_LOGGING_RECORDING) {
        if (beginFrame) {
            // An aux reading that opens a frame may be older than the last
            // frame's first value; the log stays in time order for playback
            // and export.
            uint64_t stamp = startUtc + record.TimeStamp;
            const uint32_t frames = m_DataLog.GetFrameCount();
            if (frames != 0)
                stamp = std::max(stamp, m_DataLog.GetFrameTimeStamp(frames - 1));
            m_DataLog.BeginFrame(stamp);
        }
    } else {
        m_DataLog.BeginFrame(0);
    }
    m_DataLog.SetCurrentFrameValue(record);
    HandOverToUi(&record.UniqueId);
}

void AppCore::HandOverToUi(const PString* uniqueId)
{
    // No task per value or frame: the UI takes what came once a pass, and
    // a wake for each would have it refresh the dashboards once per value.
    const uint64_t now = MonotonicNowMs();
    const bool wake = uniqueId ? m_Arrivals.AddValue(*uniqueId, now) : m_Arrivals.AddFrameEnd(now);
    if (!wake)
        return;
    if (PRunLoop* ui = GetUiRunLoop())
        ui->WakeUp();
}

bool AppCore::TakeLiveValueArrivals(LiveValueArrivals::Batch& batch)
{
    return m_Arrivals.Take(batch, MonotonicNowMs());
}

bool AppCore::AreLiveValuesFlowing()
{
    return m_Arrivals.IsFlowing(MonotonicNowMs());
}

uint64_t AppCore::MonotonicNowMs()
{
    return m_MonotonicClock.load()();
}

bool AppCore::IsNewFramePending()
{
    PMutexLocker lock(m_Mutex);
    return m_NewFrame;
}

void AppCore::SetNewFramePending(bool pending)
{
    PMutexLocker lock(m_Mutex);
    m_NewFrame = pending;
}

uint64_t AppCore::GetLogStartTime()
{
    PMutexLocker lock(m_Mutex);
    return m_LogStartTime;
}

uint64_t AppCore::GetLogStartTimeUtc()
{
    PMutexLocker lock(m_Mutex);
    return m_LogStartTimeUtc;
}

uint64_t AppCore::GetPlaybackStartTime()
{
    PMutexLocker lock(m_Mutex);
    return m_PlaybackStartTime;
}

uint64_t AppCore::GetPlaybackStartTimeUtc()
{
    PMutexLocker lock(m_Mutex);
    return m_PlaybackStartTimeUtc;
}

void AppCore::PlaybackStep()
{
    uint64_t startTick;
    AppCoreClock monotonic;
    {
        PMutexLocker lock(m_Mutex);
        if (m_LoggingState != APP_LOGGING_PLAYBACK)
            return;
        startTick = m_PlaybackStartTick;
        monotonic = m_MonotonicClock;
    }
    const uint64_t now = monotonic();
    const uint64_t elapsed = now > startTick ? now - startTick : 0;
    const uint32_t before = m_DataLog.GetCurrentFrameIndex();
    m_DataLog.AdvanceToTime(elapsed);
    const uint32_t index = m_DataLog.GetCurrentFrameIndex();
    if (index != before)
        PostUi(kUiTaskUpdateCurrentViewWithNewDataFrame);
    if (index + 1 < m_DataLog.GetFrameCount())
        return;

    AppController* controller = GetAppController();
    if (controller && controller->GetSettings().GetLoopPlayback()) {
        LoggingSetState(APP_LOGGING_PLAYBACK);
        return;
    }
    LoggingSetState(APP_LOGGING_MONITORING);
    Alert(AppTranslate(u"Playback finished"), AppTranslate(u"Resuming normal data monitoring."),
          APP_ALERT_INFORMATION);
}

void AppCore::FormatLogStartTime(PString& text)
{
    const uint64_t start = m_DataLog.GetStartTime();
    const PString never = AppTranslate(u"Never");
    text = PTimeFormat(start ? PTimeUtcToLocal(start) : 0, PTIME_FORMAT_DEFAULT, never.GetText());
}

void AppCore::EndRecordingForExit()
{
    if (GetLoggingState() != APP_LOGGING_RECORDING)
        return;
    // Queued ahead of the PID-state save, which exit waits for.
    LoggingSetState(APP_LOGGING_STOPPED);
}

void AppCore::RecordingStep()
{
    if (GetLoggingState() == APP_LOGGING_RECORDING)
        m_DataLog.SyncRecordingFile(false);
}

bool AppCore::SaveLoggedData(const PString& name, int32_t vehicleKey)
{
    const PString failed = AppTranslate(u"Failed to save log file");
    const uint32_t frames = m_DataLog.GetFrameCount();
    // A recording file stays on the disk until the recording is stored; an
    // empty one has nothing to keep.
    if (frames == 0)
        m_DataLog.RemoveRecordingFile();
    const bool kept = !m_DataLog.GetRecordingFilePath().IsEmpty();
    if (vehicleKey == -1) {
        PString message = NoVehicleForLogsText();
        if (kept) {
            message += u"\n";
            message += AppTranslate(u"The recording is kept and will be stored once a vehicle is selected.");
            PMutexLocker lock(m_Mutex);
            m_RecordingsWaitForVehicle = true;
        }
        Alert(failed, message, APP_ALERT_ERROR);
        return false;
    }
    if (frames == 0) {
        Alert(failed, AppTranslate(u"Log file is empty."), APP_ALERT_ERROR);
        return false;
    }
    const PString statusText = Formatted(u"Saving log File: %s", name);
    PushStatusText(statusText);
    AddPidInfoForLastFrame();
    const LogStoreResult result = StoreLogFile(m_DataLog, name, static_cast<uint32_t>(vehicleKey));
    PopStatusText(statusText);
    if (result.step != LogStoreResult::kStored) {
        AlertStoreFailure(result, PString(), kept);
        return false;
    }
    LogInfo(AppTranslate(u"Log file saved."));
    OnRecordingStoreStep(kStoreStepStored);
    m_DataLog.RemoveRecordingFile();
    return true;
}

void AppCore::AddPidInfoForLastFrame()
{
    if (m_DataLog.GetFrameCount() == 0)
        return;
    DescribeParameters(m_DataLog, 0);
}

void AppCore::DescribeParameters(LogFileBase& log, uint32_t from)
{
    // The last frame of a recording holds every parameter it saw; the log's
    // parameter list also has those of frames that differ.
    ObdiiInternalAPI* obdii = GetObdii();
    PString uniqueId, dataId;
    for (uint32_t i = from; obdii && log.GetParameterAt(i, uniqueId, dataId); ++i) {
        if (log.HasPidInfo(uniqueId))
            continue;
        ObdiiPidInfo info;
        if (obdii->ParameterGetInfo(uniqueId, info) != kObdiiStatusSuccess)
            continue;
        log.SetPidInfo(uniqueId, EntryOf(info, uniqueId, dataId));
    }
    DescribeBuiltInPids(log);
}

void AppCore::AddPidInfoForBuiltInPids()
{
    DescribeBuiltInPids(m_DataLog);
}

void AppCore::DescribeBuiltInPids(LogFileBase& log)
{
    PidInfoList sensors;
    GetSensorPidInfoList(sensors);
    for (uint32_t i = 0; i < sensors.GetCount(); ++i) {
        const ObdiiPidInfo& info = sensors.GetAt(i);
        const PString uniqueId(info.UniqueId);
        if (!log.HasPidInfo(uniqueId))
            log.SetPidInfo(uniqueId, EntryOf(info, uniqueId, PString(info.DataId)));
    }
}
