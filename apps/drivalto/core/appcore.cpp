/*
 * Keeps the state that the UI thread and the worker share (connection, logging state, status
 * texts) behind m_Mutex, and starts and ends the OBD-II facade. Initialize queues the facade's
 * creation on the worker; the methods here that use it fetch the pointer through GetObdii and do
 * without it while it is null. SetConnected stamps the time of a disconnect, from which the
 * reconnect time and the text for a lost connection are worked out. Status texts form a stack that
 * StatusMessage pushes to and pops from, with a task telling the UI to read the newest.
 */
#include "core/appcore.h"

#include <mutex>

#include "core/appcontroller.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "core/runlooptasks.h"
#include "foundation/ptime.h"
#include "obdii/obdiiinternalapi.h"
#include "obdii/obdiilog.h"

namespace {

// Null while no controller is published, so callers must check; the settings are looked up anew at
// each call and not kept.
AppSettings* Settings()
{
    AppController* controller = GetAppController();
    return controller ? &controller->GetSettings() : nullptr;
}

}  // namespace

AppCore::AppCore() : m_LocalClock(PTimeGetLocalMs), m_MonotonicClock(PTimeGetMonotonicMs) {}

// The PID table holds owned copies, which are freed here. The facade is not deleted here:
// DeleteObdii must have run before.
AppCore::~AppCore()
{
    ClearPidInfoCache();
}

// Returns before the facade exists, as its creation is only queued: GetObdii can still answer null
// afterwards.
bool AppCore::Initialize()
{
    if (!LoadUnitFormatSettings() || !RegisterValueCallbacks())
        return false;
    // The facade's script engines must belong to the worker, which runs
    // every script: the worker builds it as its first task.
    PVariantList none;
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskLoadObdiiDatabases, none);
    if (!StartDataMonitoring())
        return false;
    // Dashboards, diagnostics and live data need no vehicle database: the
    // car PC starts without it, and its alert says what to do.
    OpenVehicleDatabase();
    return true;
}

void AppCore::Shutdown()
{
    ClearPidInfoCache();
    // Normally gone with the worker's loop; this is the last chance.
    DeleteObdii();
    // Written through the controller's settings, so the controller must still be published here;
    // without it the save is skipped silently.
    SaveUnitFormatSettings();
}

void AppCore::DeleteObdii()
{
    // The exchange lets one caller alone take the pointer: other threads read null from here on,
    // and the second call, from Shutdown after the worker's own, finds nothing to delete.
    ObdiiInternalAPI* obdii = m_Obdii.exchange(nullptr);
    if (!obdii)
        return;
    obdii->LoggingStop();
    delete obdii;
    // The callbacks go last, so that what the stack logs while it stops and is deleted can still
    // reach them.
    ObdiiSetLogCallback(nullptr);
    ObdiiSetScriptPrintCallback(nullptr);
}

PString AppCore::GetUnitFormatText()
{
    return m_UnitFormatSettings.ToXmlString();
}

bool AppCore::IsConnected()
{
    PMutexLocker lock(m_Mutex);
    return m_Connected;
}

void AppCore::SetConnected(bool connected)
{
    // The flag that stops the demo and the taking back of its values are one
    // step for the demo's frame, so none of its values slips in after them.
    PMutexLocker demo(m_DemoMutex);
    bool ended, playback;
    {
        PMutexLocker lock(m_Mutex);
        // True only on the step from connected to not connected. A repeated false neither moves
        // the disconnect time, which would put off the reconnect, nor withdraws values again.
        ended = m_Connected && !connected;
        if (ended)
            m_LastDisconnectTime = PTimeGetUtcMs();
        if (connected)
            m_ConnectionLost = false;
        m_Connected = connected;
        m_WasConnected = m_WasConnected || connected;
        playback = m_LoggingState == APP_LOGGING_PLAYBACK;
    }
    // m_Mutex is released by now, while m_DemoMutex is still held, as DropDemoValues and
    // MarkShownValuesDropped require.
    if (connected)
        DropDemoValues();
    // A played-back log is not the car's: it plays on.
    if (ended && !playback) {
        m_DataLog.WithdrawCurrentValues(false);
        MarkShownValuesDropped();
    }
}

void AppCore::SetConnectionLost()
{
    PMutexLocker lock(m_Mutex);
    m_ConnectionLost = true;
}

// The flag is set while the connection is still open, before the closing report, so it counts only
// once m_Connected is false as well.
bool AppCore::WasConnectionLost()
{
    PMutexLocker lock(m_Mutex);
    return m_ConnectionLost && !m_Connected;
}

void AppCore::NoteReconnectTimerRun(uint64_t utcMs)
{
    PMutexLocker lock(m_Mutex);
    m_ReconnectTimerRun = utcMs;
}

uint64_t AppCore::GetNextReconnectTime(uint32_t intervalMs)
{
    if (!IsAutoReconnectInterval(intervalMs))
        return 0;
    uint64_t lastRun, disconnected;
    {
        PMutexLocker lock(m_Mutex);
        lastRun = m_ReconnectTimerRun;
        disconnected = m_LastDisconnectTime;
    }
    // The interval counts from the disconnect, but the timer acts only when it runs, so the rest
    // of the method moves this time to one of its runs.
    const uint64_t due = disconnected + intervalMs;
    if (lastRun == 0)
        return due;
    // The first run of the timer at or after the time the interval ends.
    const uint64_t period = kAutoReconnectTimerIntervalMs;
    // The interval had ended by the last run, so the next run is the one. This also keeps the
    // unsigned subtraction below from wrapping.
    if (due <= lastRun)
        return lastRun + period;
    // Rounds up to whole timer periods. With a period of 1000, a last run at 10000 and due at
    // 12300, (2300 + 999) / 1000 gives 3 periods, so 13000; due at exactly 12000 stays 12000.
    return lastRun + (due - lastRun + period - 1) / period * period;
}

PString AppCore::GetConnectionLostText(uint64_t nowUtc, uint32_t intervalMs)
{
    const uint64_t next = GetNextReconnectTime(intervalMs);
    if (next == 0)
        return AppTranslate(u"Connection lost - connect again from the main menu");
    // Must come before the subtraction below, which is unsigned and would wrap to a huge wait for
    // a time already past.
    if (next <= nowUtc)
        return AppTranslate(u"Connection lost - trying again now");
    // Rounds up, so the countdown does not show 0 s while time is left: 1 ms gives 1, 1001 ms
    // gives 2.
    const uint32_t seconds = static_cast<uint32_t>((next - nowUtc + 999) / 1000);
    // The translated text is itself the format string, so a translation must keep exactly one %u.
    return PString::FromFormat(AppTranslate(u"Connection lost - trying again in %u s").GetText(), seconds);
}

bool AppCore::WasEverConnected()
{
    PMutexLocker lock(m_Mutex);
    return m_WasConnected;
}

bool AppCore::IsAuxInputOnly()
{
    PMutexLocker lock(m_Mutex);
    return m_AuxInputOnly;
}

void AppCore::SetAuxInputOnly(bool auxOnly)
{
    PMutexLocker lock(m_Mutex);
    m_AuxInputOnly = auxOnly;
}

uint64_t AppCore::GetLastDisconnectTime()
{
    PMutexLocker lock(m_Mutex);
    return m_LastDisconnectTime;
}

// Also moves the next reconnect, since GetNextReconnectTime counts its interval from this stamp.
void AppCore::SetLastDisconnectTime(uint64_t ms)
{
    PMutexLocker lock(m_Mutex);
    m_LastDisconnectTime = ms;
}

int32_t AppCore::GetSelectedVehicleKey()
{
    PMutexLocker lock(m_Mutex);
    return m_SelectedVehicleKey;
}

uint32_t AppCore::GetProtocol()
{
    PMutexLocker lock(m_Mutex);
    return m_Protocol;
}

PString AppCore::GetPidStateDataText()
{
    PMutexLocker lock(m_Mutex);
    return m_PidStateDataText;
}

uint32_t AppCore::GetLoggingState()
{
    PMutexLocker lock(m_Mutex);
    return m_LoggingState;
}

void AppCore::PushStatusText(const PString& text)
{
    // Passed as an argument and not as the format, so a percent sign in a status text is printed
    // as it is.
    LogInfo(u"%s", text.GetText());
    {
        PMutexLocker lock(m_Mutex);
        m_StatusStack.Add(text);
        m_StatusText = text;
    }
    // The task carries no text: the UI reads the current one with GetStatusText, so a late task
    // still shows the newest.
    PVariantList none;
    PostRunLoopTask(GetUiRunLoop(), kUiTaskUpdateStatusText, none);
}

// Texts may be popped in any order, as entries are found by their text and not by position. A text
// that is not on the stack is ignored.
void AppCore::PopStatusText(const PString& text)
{
    PMutexLocker lock(m_Mutex);
    int index;
    if (!m_StatusStack.Find(text, &index, false))
        return;
    m_StatusStack.RemoveAt(static_cast<uint32_t>(index));
    // The count is already one less here, so the index equals it only if the last entry was
    // removed: of three entries, index 2 matches the new count 2, index 1 does not.
    if (static_cast<uint32_t>(index) != m_StatusStack.GetCount())
        return;  // an older entry: the newest still shows
    m_StatusText = m_StatusStack.IsEmpty() ? AppTranslate(u"Ready") : m_StatusStack.GetLast();
    PVariantList none;
    PostRunLoopTask(GetUiRunLoop(), kUiTaskUpdateStatusText, none);
}

// Whoever replaces an entry must later pop the replacement, since PopStatusText no longer finds
// the old text.
void AppCore::ReplaceStatusText(const PString& text, const PString& replacement)
{
    PMutexLocker lock(m_Mutex);
    int index;
    if (!m_StatusStack.Find(text, &index, false))
        return;
    m_StatusStack.GetAt(static_cast<uint32_t>(index)) = replacement;
    // Nothing was removed, so the newest entry is at count - 1, unlike in PopStatusText, where the
    // count has already dropped.
    if (static_cast<uint32_t>(index) + 1 != m_StatusStack.GetCount())
        return;  // an older entry: the newest still shows
    m_StatusText = replacement;
    PVariantList none;
    PostRunLoopTask(GetUiRunLoop(), kUiTaskUpdateStatusText, none);
}

// The text and the empty flag are read under one lock, so they belong to the same moment.
PString AppCore::GetStatusText(bool* stackEmpty)
{
    PMutexLocker lock(m_Mutex);
    if (stackEmpty)
        *stackEmpty = m_StatusStack.IsEmpty();
    return m_StatusText;
}

bool AppCore::IsDemoMode()
{
    AppController* controller = GetAppController();
    if (!controller)
        return false;
    // Switching off ends only the command line's share. The setting is still read, so switching
    // demo mode on again later works through the setting alone.
    return (!m_DemoSwitchEnded && controller->GetCommandLine().Found(u"demomode")) ||
           controller->GetSettings().GetEnableDemoMode();
}

void AppCore::SetDemoMode(bool on)
{
    AppController* controller = GetAppController();
    if (!controller)
        return;
    controller->GetSettings().SetEnableDemoMode(on);
    if (!on)
        m_DemoSwitchEnded = true;
}

uint8_t AppCore::GetDebugLevel()
{
    return ObdiiGetDebugLevel();
}

void AppCore::SetDebugLevel(uint8_t level)
{
    ObdiiSetDebugLevel(level);
    PString line = PString::FromFormat(u"Setting debug level to: %u.", static_cast<uint32_t>(level));
    LogDebug(u"%s", line.GetText());
}

// The stack's step runs before the aux inputs are looked at, and readiness is asked last, so the
// answer reflects the state after both.
bool AppCore::RunObdiiWorker()
{
    ObdiiInternalAPI* obdii = GetObdii();
    if (!obdii)
        return false;
    obdii->ObdiiWorker();
    WatchAuxInputs(obdii);
    return obdii->IsScanStepReady();
}

bool AppCore::WorkerHasDuties()
{
    const uint32_t logging = GetLoggingState();
    // Checked before the facade, so a playback or a recording keeps the worker stepping even when
    // there is none.
    if (logging == APP_LOGGING_PLAYBACK || logging == APP_LOGGING_RECORDING)
        return true;
    ObdiiInternalAPI* obdii = GetObdii();
    return obdii && obdii->HasWorkerDuties();
}

bool AppCore::LoadUnitFormatSettings()
{
    AppSettings* settings = Settings();
    // Without a controller the store is given an empty string; the method answers true either way.
    m_UnitFormatSettings.FromXmlString(settings ? settings->GetUnitFormatString() : PString());
    return true;
}

void AppCore::SaveUnitFormatSettings()
{
    if (AppSettings* settings = Settings())
        settings->SetUnitFormatString(GetUnitFormatText());
}


// The scripts' per-run state (level 0) goes whenever the vehicle's settings
// change; level 2 is what outlives a run and is stored per vehicle.
void AppCore::ClearPidStateData(uint32_t level)
{
    if (ObdiiInternalAPI* obdii = GetObdii())
        obdii->PidStateDataClear(level);
}

// Without a facade nothing is written, so the text stored for the vehicle stays as it was.
void AppCore::SavePidStateDataForCurrentVehicle()
{
    ObdiiInternalAPI* obdii = GetObdii();
    if (!obdii)
        return;
    // The stack is called outside our mutex (lock order: the stack's first).
    PString text = GetPidStateDataText();
    obdii->PidStateDataSave(text, 2);
    int32_t key;
    {
        PMutexLocker lock(m_Mutex);
        m_PidStateDataText = text;
        key = m_SelectedVehicleKey;
    }
    // Key -1 means no vehicle and must not reach the cast, which would turn it into 4294967295.
    // The text is then kept in memory only.
    if (key != -1)
        m_VehicleDatabase.SetPidStateData(static_cast<uint32_t>(key), text);
}

void AppCore::ResetLoggedValues()
{
    uint32_t state = GetLoggingState();
    if (state == APP_LOGGING_STOPPED || state == APP_LOGGING_MONITORING)
        m_DataLog.Clear();
}

uint64_t AppCore::GetDataLogTimeBase()
{
    PMutexLocker lock(m_Mutex);
    return m_LoggingState == APP_LOGGING_PLAYBACK ? m_PlaybackStartTimeUtc : m_LogStartTimeUtc;
}

// The text is kept so that the destructor can pop the same entry. Both ends look the controller up
// themselves and do nothing without one.
StatusMessage::StatusMessage(const PString& text) : m_Text(text)
{
    if (AppController* controller = GetAppController())
        controller->GetCore().PushStatusText(m_Text);
}

StatusMessage::~StatusMessage()
{
    if (AppController* controller = GetAppController())
        controller->GetCore().PopStatusText(m_Text);
}
