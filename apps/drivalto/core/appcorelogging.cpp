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

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "core/runlooptasks.h"
#include "foundation/pfilememorybuffer.h"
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
        }
    }

    if (old == APP_LOGGING_RECORDING) {
        if (!lostFramesText.IsEmpty())
            PopStatusText(lostFramesText);
        LogInfo(AppTranslate(u"Stopped data recording."));
        PString started;
        FormatLogStartTime(started);
        // A failure has shown its alert; the new state is entered anyway.
        SaveLoggedData(AppTranslate(u"Data Log ") + started, GetSelectedVehicleKey());
    }
    if (old == APP_LOGGING_PLAYBACK && state != APP_LOGGING_PLAYBACK)
        LogInfo(AppTranslate(u"Stopped data playback."));

    switch (state) {
    case APP_LOGGING_MONITORING:
        RestartScanning(true);
        LogInfo(AppTranslate(u"Started data monitoring."));
        break;
    case APP_LOGGING_RECORDING:
        PostUi(kUiTaskPrepareViewsForNewLogRun);
        RestartScanning(false);
        m_DataLog.Clear();
        m_DataLog.SetStartTime(GetLogStartTimeUtc());
        {
            PMutexLocker lock(m_Mutex);
            m_NewFrame = true;
            m_LostFramesReported = false;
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
        const uint32_t lost = m_DataLog.GetLostFrameCount();
        PString report;
        if (lost != 0) {
            PMutexLocker lock(m_Mutex);
            if (!m_LostFramesReported && m_LoggingState == APP_LOGGING_RECORDING) {
                m_LostFramesReported = true;
                report = Formatted(u"Warning: %u data log frames could not be stored; the recording is incomplete.",
                                   lost);
                m_LostFramesText = report;
            }
        }
        // Logged, and shown on the status strip until the recording ends.
        if (!report.IsEmpty())
            PushStatusText(report);
    }
    PostUi(kUiTaskNewDataLoggingFrame);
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
        if (beginFrame)
            m_DataLog.BeginFrame(startUtc + record.TimeStamp);
    } else {
        m_DataLog.BeginFrame(0);
    }
    m_DataLog.SetCurrentFrameValue(record);
    PVariantList args;
    args.AppendCopy(PVariant(record.UniqueId));
    PostRunLoopTask(GetUiRunLoop(), kUiTaskPidDataReceived, args);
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

bool AppCore::SaveLoggedData(const PString& name, int32_t vehicleKey)
{
    const PString failed = AppTranslate(u"Failed to save log file");
    if (vehicleKey == -1) {
        Alert(failed, NoVehicleForLogsText(), APP_ALERT_ERROR);
        return false;
    }
    if (m_DataLog.GetFrameCount() == 0) {
        Alert(failed, AppTranslate(u"Log file is empty."), APP_ALERT_ERROR);
        return false;
    }
    const PString statusText = Formatted(u"Saving log File: %s", name);
    PushStatusText(statusText);
    AddPidInfoForLastFrame();

    PFileMemoryBuffer file;
    const uint32_t opened = file.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    if (opened != 0) {
        PopStatusText(statusText);
        Alert(failed, Formatted(u"Error %u opening temp file.", opened), APP_ALERT_ERROR);
        return false;
    }
    const uint32_t saved = m_DataLog.Save(&file, nullptr, nullptr, nullptr);
    if (saved != 0) {
        PopStatusText(statusText);
        Alert(failed, Formatted(u"Error %u saving log file data.", saved), APP_ALERT_ERROR);
        return false;
    }
    const uint64_t startTime = m_DataLog.GetStartTime();
    const PString comment = m_DataLog.GetComment();
    int64_t size = 0;
    file.GetDataSize(&size);
    const uint8_t* bytes = file.GetData();
    file.Seek(0, PFILE_SEEK_SET);
    uint32_t logFileKey = 0;
    const FleetDbResult stored = m_VehicleDatabase.AddLogFile(logFileKey, static_cast<uint32_t>(vehicleKey), name,
                                                              startTime, comment, static_cast<uint64_t>(size), bytes);
    PopStatusText(statusText);
    if (stored != FLEETDB_OK) {
        Alert(failed, Formatted(u"Error %u saving log file to database.", static_cast<uint32_t>(stored)),
              APP_ALERT_ERROR);
        return false;
    }
    LogInfo(AppTranslate(u"Log file saved."));
    return true;
}

void AppCore::AddPidInfoForLastFrame()
{
    const uint32_t count = m_DataLog.GetFrameCount();
    if (count == 0)
        return;
    ObdiiInternalAPI* obdii = GetObdii();
    const uint32_t last = count - 1;
    const uint32_t values = m_DataLog.GetFrameValueCount(last);
    for (uint32_t i = 0; obdii && i < values; ++i) {
        PidValueRecord value;
        if (!m_DataLog.GetFrameValueAt(last, i, value) || m_DataLog.HasPidInfo(value.UniqueId))
            continue;
        ObdiiPidInfo info;
        if (obdii->ParameterGetInfo(value.UniqueId, info) != kObdiiStatusSuccess)
            continue;
        m_DataLog.SetPidInfo(value.UniqueId, EntryOf(info, value.UniqueId, value.DataId));
    }
    AddPidInfoForBuiltInPids();
}

void AppCore::AddPidInfoForBuiltInPids()
{
    PidInfoList sensors;
    GetSensorPidInfoList(sensors);
    for (uint32_t i = 0; i < sensors.GetCount(); ++i) {
        const ObdiiPidInfo& info = sensors.GetAt(i);
        const PString uniqueId(info.UniqueId);
        if (!m_DataLog.HasPidInfo(uniqueId))
            m_DataLog.SetPidInfo(uniqueId, EntryOf(info, uniqueId, PString(info.DataId)));
    }
}
