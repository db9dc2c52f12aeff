#include "core/appcontroller.h"

#include <algorithm>
#include <atomic>

#include "core/applog.h"
#include "core/apptranslate.h"
#include "core/runlooptasks.h"
#include "foundation/ptime.h"

namespace {

std::atomic<AppController*> g_Controller{nullptr};
std::atomic<PRunLoop*> g_UiRunLoop{nullptr};
std::atomic<PRunLoop*> g_WorkerRunLoop{nullptr};

}  // namespace

void SetAppController(AppController* controller)
{
    g_Controller = controller;
}

AppController* GetAppController()
{
    return g_Controller;
}

void SetUiRunLoop(PRunLoop* loop)
{
    g_UiRunLoop = loop;
}

PRunLoop* GetUiRunLoop()
{
    return g_UiRunLoop;
}

void SetWorkerRunLoop(PRunLoop* loop)
{
    g_WorkerRunLoop = loop;
}

PRunLoop* GetWorkerRunLoop()
{
    return g_WorkerRunLoop;
}

bool IsUiThread()
{
    PRunLoop* current = PRunLoopGetCurrentIfAny();
    return current && current == GetUiRunLoop();
}

bool IsWorkerThread()
{
    PRunLoop* current = PRunLoopGetCurrentIfAny();
    return current && current == GetWorkerRunLoop();
}

bool PostRunLoopTask(PRunLoop* loop, const PString& name, const PVariantList& list)
{
    return loop && loop->PostMessage(name, list);
}

// ---------------------------------------------------------------------------

namespace {

const PGColor kLedDisconnected(255, 0, 0, 255);
const PGColor kLedConnected(0, 255, 0, 255);

}  // namespace

// The log text grows in large steps: a debugging session adds many lines.
AppController::AppController()
    : m_LogText(65536),
      // A transition of 0: the LED shows its colour steadily.
      m_ConnectionLed(new PWStatusBarItemLed(kLedDisconnected, 0, 500, 500)),
      m_LoggingIndicator(new PWStatusBarItemIndicatorIcon(PWICON_STOP)),
      m_StatusBarClock(PTimeGetUtcMs)
{
    m_StatusBar.AddLed(m_ConnectionLed);
    m_StatusBar.AddIcon(m_LoggingIndicator);
}

AppController::~AppController() = default;

bool AppController::LoadSettings()
{
    return m_Settings.Load();
}

bool AppController::Init()
{
    m_Analytics.BuildAnalyticsRecord(m_Settings);
    return GetCore().Initialize();
}

void AppController::PostInit()
{
    PVariantList key;
    key.AppendCopy(PVariant(static_cast<unsigned>(m_Settings.GetLastSelectedVehicleKey())));
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskSelectVehicle, key);
    PVariantList none;
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskRunPostInitTasks, none);
}

void AppController::Shutdown()
{
    GetCore().Shutdown();
}

void AppController::SaveStateIfDue(bool force)
{
    if (!m_SaveStopwatch.IsRunning()) {
        m_SaveStopwatch.Start();
        if (!force)
            return;
    } else if (m_SaveStopwatch.GetElapsedMs() > kSaveIntervalMs) {
        m_SaveStopwatch.Reset();
    } else if (!force) {
        return;
    }
    PVariantList none;
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskSavePidStateDataForCurrentVehicle, none);
    m_Analytics.SaveToSettings(m_Settings);
    GetCore().SaveUnitFormatSettings();
    m_Settings.Save();
}

void AppController::SetView(uint32_t code)
{
    if ((code == APP_VIEW_DIAGNOSTICS || code == APP_VIEW_SETTINGS || code == APP_VIEW_CONSOLE ||
         code == APP_VIEW_DATA_LOGGING || code == APP_VIEW_VEHICLE_MANAGER) &&
        CallIsVehicleMoving()) {
        ShowUserAlertMessage(
            AppTranslate(u"Error"),
            AppTranslate(u"You must stop the vehicle and/or engage the parking brake to enable this feature."),
            APP_ALERT_ERROR);
        return;
    }
    if (m_CurrentView == APP_VIEW_SETTINGS) {
        SaveStateIfDue(true);
        GetCore().SaveUnitFormatSettings();
        m_Settings.Save();
    }
    CallShowStatus(PString());
    CallSwitchView(m_CurrentView, code);
    m_CurrentView = code;
    m_Redraw = true;
}

void AppController::HandleCommand(uint32_t code)
{
    if (code == APP_COMMAND_CONNECT) {
        PVariantList list;
        if (GetCore().IsConnected()) {
            PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskCloseObdiiConnection, list);
            return;
        }
        list.AppendCopy(PVariant(u"OBDII_GENERIC"));
        list.AppendCopy(PVariant(m_Settings.GetAuxInputOnly()));
        list.AppendCopy(PVariant(true));
        PostRunLoopTaskUnlessPending(GetWorkerRunLoop(), kWorkerTaskOpenObdiiConnection, list);
        return;
    }
    if (code == APP_COMMAND_CLOSE) {
        if (m_WindowHooks.CloseMainFrame)
            m_WindowHooks.CloseMainFrame();
        return;
    }
    if (code == APP_VIEW_DASHBOARDS && !LoadSkinSet())
        return;
    SetView(code);
}

// No skin set can be loaded before the skin-set reader exists, so the
// dashboards view is not offered yet.
bool AppController::LoadSkinSet()
{
    return false;
}

void AppController::OnUiIdle()
{
    GetCore().DemoIdleStep();
    UpdateStatusBar(false);
    SaveStateIfDue(false);
    m_Analytics.UpdateTimeCounters(GetCore());
}

bool AppController::NeedsRedraw()
{
    if (m_Redraw)
        return true;
    // The bar is also drawn while switched off when it has a text; then its
    // changes count too, and so does its going away.
    bool shown = m_Settings.GetShowStatusBar() || !m_StatusBar.GetText().IsEmpty() || m_StatusBarDrawn;
    return shown && m_StatusBar.IsDirty();
}

void AppController::Render(cairo_t* context, int width, int height)
{
    m_LastRenderWidth = width;
    m_LastRenderHeight = height;
    // The dark scheme's background until the views draw themselves.
    cairo_save(context);
    cairo_set_source_rgb(context, 64 / 255.0, 64 / 255.0, 64 / 255.0);
    cairo_paint(context);
    cairo_restore(context);
    RenderStatusBar(context, width, height);
    m_Redraw = false;
}

void AppController::RenderStatusBar(cairo_t* context, int width, int height)
{
    m_StatusBarDrawn = m_Settings.GetShowStatusBar() || !m_StatusBar.GetText().IsEmpty();
    if (!m_StatusBarDrawn)
        return;
    int thickness = std::max(std::max(width, height) / 50, 16);
    m_StatusBar.SetThickness(static_cast<uint32_t>(thickness));
    m_StatusBar.Draw(context, width, height);
}

void AppController::UpdateStatusBar(bool force)
{
    bool stackEmpty = true;
    PString text = GetCore().GetStatusText(&stackEmpty);
    // "Ready" stands for an empty stack; the bar shows its clock instead.
    if (stackEmpty)
        text.Clear();
    uint64_t now = m_StatusBarClock();
    bool changed = text.Compare(m_StatusBar.GetText()) != 0;
    if (!changed && !force && now - m_LastStatusBarUpdate < kStatusBarIntervalMs)
        return;
    m_StatusBar.SetText(text);
    const PGColor& led = GetCore().IsConnected() ? kLedConnected : kLedDisconnected;
    if (led != m_ConnectionLed->GetColor())
        m_ConnectionLed->SetColor(led);
    switch (GetCore().GetLoggingState()) {
    case APP_LOGGING_RECORDING:
        m_LoggingIndicator->SetKind(PWICON_RECORD);
        break;
    case APP_LOGGING_PLAYBACK:
        m_LoggingIndicator->SetKind(PWICON_PLAY);
        break;
    default:
        m_LoggingIndicator->SetKind(PWICON_STOP);
        break;
    }
    m_LastStatusBarUpdate = now;
}

int32_t AppController::AskUserForChoice(const PString& title, const PString& message, const PArrayString& choices)
{
    if (IsUiThread()) {
        if (choices.IsEmpty())
            return -1;
        UiAskUserForChoiceFunction ask = m_UiCallbacks.Get<UiAskUserForChoiceFunction>(UI_CALLBACK_ASK_USER_FOR_CHOICE);
        return ask ? ask(title, message, choices) : -1;
    }
    PRunLoop* ui = GetUiRunLoop();
    if (!ui)
        return -1;
    PVariantList list, reply;
    list.AppendCopy(PVariant(title));
    list.AppendCopy(PVariant(message));
    for (uint32_t i = 0; i < choices.GetCount(); ++i)
        list.AppendCopy(PVariant(choices.GetAt(i)));
    if (!ui->SendMessage(kUiTaskAskUserForChoice, list, &reply) || reply.GetCount() == 0)
        return -1;
    const PVariant* answer = reply.GetVariant(0);
    if (answer->GetType() == PVARIANT_TYPE_INT64)
        return static_cast<int32_t>(static_cast<uint32_t>(answer->GetInt64()));
    if (answer->GetType() == PVARIANT_TYPE_UINT64)
        return static_cast<int32_t>(static_cast<uint32_t>(answer->GetUint64()));
    return -1;
}

void AppController::ShowUserAlertMessage(const PString& title, const PString& message, uint32_t kind)
{
    LogInfo(u"%s: %s", title.GetText(), message.GetText());
    PVariantList list;
    list.AppendCopy(PVariant(title));
    list.AppendCopy(PVariant(message));
    list.AppendCopy(PVariant(static_cast<unsigned>(kind)));
    PostRunLoopTask(GetUiRunLoop(), kUiTaskShowUserAlertMessage, list);
}

void AppController::PushStatusText(const PString& text)
{
    if (IsUiThread())
        CallShowStatus(text);
    else
        GetCore().PushStatusText(text);
}

void AppController::PopStatusText(const PString& text)
{
    if (IsUiThread())
        CallHideStatus();
    else
        GetCore().PopStatusText(text);
}

void AppController::AppendLogText(const PString& line)
{
    m_LogText += line;
    m_LogText += u'\n';
}

void AppController::ClearLogText()
{
    m_LogText.Clear();
}

// The views that follow recorded frames arrive with them; the data-logging
// grid already follows.
void AppController::UpdateViewsWithNewDataFrame()
{
    CallRefreshDataLogging();
}

void AppController::PrepareViewsForNewLogRun() {}

void AppController::SetUiCallback(uint32_t slot, UiCallbackFunction function)
{
    if (slot < UI_CALLBACK_COUNT)
        m_UiCallbacks.slots[slot] = function;
}

void AppController::CallShowStatus(const PString& text)
{
    if (UiShowStatusFunction f = m_UiCallbacks.Get<UiShowStatusFunction>(UI_CALLBACK_SHOW_STATUS))
        f(text);
}

void AppController::CallHideStatus()
{
    if (UiHideStatusFunction f = m_UiCallbacks.Get<UiHideStatusFunction>(UI_CALLBACK_HIDE_STATUS))
        f();
}

void AppController::CallSwitchView(uint32_t oldView, uint32_t newView)
{
    if (UiSwitchViewFunction f = m_UiCallbacks.Get<UiSwitchViewFunction>(UI_CALLBACK_SWITCH_VIEW))
        f(oldView, newView);
}

void AppController::CallRefreshDataLogging()
{
    if (UiRefreshDataLoggingFunction f = m_UiCallbacks.Get<UiRefreshDataLoggingFunction>(UI_CALLBACK_REFRESH_DATA_LOGGING))
        f();
}

void AppController::CallPidDataReceived(const PString& uniqueId)
{
    if (UiPidDataReceivedFunction f = m_UiCallbacks.Get<UiPidDataReceivedFunction>(UI_CALLBACK_PID_DATA_RECEIVED))
        f(uniqueId);
}

void AppController::CallLoggingStateChanged(uint32_t state)
{
    if (UiLoggingStateChangedFunction f = m_UiCallbacks.Get<UiLoggingStateChangedFunction>(UI_CALLBACK_LOGGING_STATE_CHANGED))
        f(state);
}

bool AppController::CallIsVehicleMoving()
{
    UiIsVehicleMovingFunction f = m_UiCallbacks.Get<UiIsVehicleMovingFunction>(UI_CALLBACK_IS_VEHICLE_MOVING);
    return f ? f() : false;
}
