#include "core/appcore.h"

#include "core/appcontroller.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "core/runlooptasks.h"
#include "foundation/ptime.h"

AppCore::AppCore() = default;

AppCore::~AppCore() = default;

// The databases, the OBD-II stack and the data log arrive with the core's
// own start-up; until then the core starts with nothing to open.
bool AppCore::Initialize()
{
    return true;
}

void AppCore::Shutdown()
{
    SaveUnitFormatSettings();
}

bool AppCore::IsConnected()
{
    PMutexLocker lock(m_Mutex);
    return m_Connected;
}

void AppCore::SetConnected(bool connected)
{
    PMutexLocker lock(m_Mutex);
    if (m_Connected && !connected)
        m_LastDisconnectTime = PTimeGetUtcMs();
    m_Connected = connected;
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

void AppCore::PushStatusText(const PString& text)
{
    LogInfo(u"%s", text.GetText());
    {
        PMutexLocker lock(m_Mutex);
        m_StatusStack.Add(text);
        m_StatusText = text;
    }
    PVariantList none;
    PostRunLoopTask(GetUiRunLoop(), kUiTaskUpdateStatusText, none);
}

void AppCore::PopStatusText(const PString& text)
{
    PMutexLocker lock(m_Mutex);
    int index;
    if (!m_StatusStack.Find(text, &index, false))
        return;
    m_StatusStack.RemoveAt(static_cast<uint32_t>(index));
    if (static_cast<uint32_t>(index) != m_StatusStack.GetCount())
        return;  // an older entry: the newest still shows
    m_StatusText = m_StatusStack.IsEmpty() ? AppTranslate(u"Ready") : m_StatusStack.GetLast();
    PVariantList none;
    PostRunLoopTask(GetUiRunLoop(), kUiTaskUpdateStatusText, none);
}

PString AppCore::GetStatusText(bool* stackEmpty)
{
    PMutexLocker lock(m_Mutex);
    if (stackEmpty)
        *stackEmpty = m_StatusStack.IsEmpty();
    return m_StatusText;
}

uint32_t AppCore::GetLoggingState()
{
    PMutexLocker lock(m_Mutex);
    return m_LoggingState;
}

// The operations below are the OBD-II stack's, the data log's and the
// databases' work; they arrive with those pieces and until then do nothing
// and answer success.

void AppCore::RunObdiiWorker() {}

void AppCore::PlaybackStep() {}

void AppCore::DemoIdleStep() {}

void AppCore::OpenObdiiConnection(const PString&, bool, bool) {}

void AppCore::CloseObdiiConnection() {}

void AppCore::SelectVehicle(int32_t) {}

uint32_t AppCore::ReadStoredCodes(PArrayString&, PArrayString&, PArrayUint32&)
{
    return 0;
}

uint32_t AppCore::ReadPendingCodes(PArrayString&, PArrayString&, PArrayUint32&)
{
    return 0;
}

uint32_t AppCore::ReadPermanentCodes(PArrayString&, PArrayString&, PArrayUint32&)
{
    return 0;
}

uint32_t AppCore::ClearTroubleCodes()
{
    return 0;
}

uint32_t AppCore::ReadMonitorStatus(ObdiiMonitorStatus& status)
{
    status = ObdiiMonitorStatus();
    return 0;
}

void AppCore::LoadPidSet() {}

void AppCore::ValidatePids() {}

void AppCore::SavePidStateDataForCurrentVehicle() {}

void AppCore::ClearPidStateData(uint32_t) {}

void AppCore::ClearPidStateDataValues(const PString&, const PString&) {}

void AppCore::SetPidStateDataValue(const PString&, const PString&) {}

void AppCore::LoggingSetState(uint32_t) {}

void AppCore::RestartScanning(bool) {}

void AppCore::StorePidValue(const PidValueRecord&) {}

void AppCore::OnScanFrameStart(uint32_t) {}

void AppCore::OnScanFrameEnd(uint32_t) {}

void AppCore::SaveUnitFormatSettings() {}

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
