#pragma once
// The worker-side controller of the application: it drives the OBD-II stack
// on the worker thread and keeps the small shared state both threads read
// (connection, selected vehicle, status texts), every field under one
// recursive mutex. One instance lives inside the AppController.
//
// The operations the worker tasks reach are virtual: the run-loop layer is
// exercised against stand-ins while the stack behind them grows.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"
#include "logfile/pidvaluerecord.h"
#include "obdii/obdiimonitorhelper.h"

// Logging states.
enum : uint32_t {
    APP_LOGGING_STOPPED = 0,
    APP_LOGGING_MONITORING = 1,
    APP_LOGGING_RECORDING = 2,
    APP_LOGGING_PLAYBACK = 3,
};

class AppCore {
public:
    AppCore();
    virtual ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Start-up on the UI thread after the worker started; false fails the
    // program's start.
    virtual bool Initialize();
    // After the worker thread has ended.
    virtual void Shutdown();

    virtual bool IsConnected();
    // Going from connected to not connected stamps the disconnect time.
    virtual void SetConnected(bool connected);
    bool IsAuxInputOnly();
    void SetAuxInputOnly(bool auxOnly);
    // UTC ms of the last time a connection closed or failed.
    virtual uint64_t GetLastDisconnectTime();
    void SetLastDisconnectTime(uint64_t ms);
    // -1 for none.
    virtual int32_t GetSelectedVehicleKey();
    bool HasNoSelectedVehicle() { return GetSelectedVehicleKey() == -1; }

    // The status display: the newest pushed text, "Ready" once the stack has
    // emptied. Push and pop tell the UI thread through its run loop.
    void PushStatusText(const PString& text);
    void PopStatusText(const PString& text);
    virtual PString GetStatusText(bool* stackEmpty = nullptr);

    // Worker thread: one step of the OBD-II stack, then of playback.
    virtual void RunObdiiWorker();
    virtual void PlaybackStep();
    // UI thread: the demo values of every idle pass.
    virtual void DemoIdleStep();

    // Connection control (worker thread).
    virtual void OpenObdiiConnection(const PString& vehicleId, bool auxInputsOnly, bool interactive);
    virtual void CloseObdiiConnection();
    virtual void SelectVehicle(int32_t key);

    // Trouble codes and monitors (worker thread); each answers its status
    // code and fills the lists on success.
    virtual uint32_t ReadStoredCodes(PArrayString& codes, PArrayString& descriptions, PArrayUint32& ecuAddresses);
    virtual uint32_t ReadPendingCodes(PArrayString& codes, PArrayString& descriptions, PArrayUint32& ecuAddresses);
    virtual uint32_t ReadPermanentCodes(PArrayString& codes, PArrayString& descriptions,
                                        PArrayUint32& ecuAddresses);
    virtual uint32_t ClearTroubleCodes();
    virtual uint32_t ReadMonitorStatus(ObdiiMonitorStatus& status);

    // Parameter set and PID state (worker thread).
    virtual void LoadPidSet();
    virtual void ValidatePids();
    virtual void SavePidStateDataForCurrentVehicle();
    virtual void ClearPidStateData(uint32_t level);
    virtual void ClearPidStateDataValues(const PString& tagList, const PString& parameter);
    virtual void SetPidStateDataValue(const PString& tagList, const PString& value);

    // Data logging (worker thread). The state is read from any thread.
    virtual uint32_t GetLoggingState();
    virtual void LoggingSetState(uint32_t state);
    virtual void RestartScanning(bool keepTimeBase);
    virtual void StorePidValue(const PidValueRecord& record);
    virtual void OnScanFrameStart(uint32_t kind);
    virtual void OnScanFrameEnd(uint32_t kind);

    virtual void SaveUnitFormatSettings();

private:
    PMutexHolder m_Mutex;
    bool m_Connected = false;
    bool m_AuxInputOnly = false;
    uint64_t m_LastDisconnectTime = 0;
    PString m_StatusText;
    PArrayString m_StatusStack;
    int32_t m_SelectedVehicleKey = -1;
    uint32_t m_LoggingState = APP_LOGGING_STOPPED;
};

// Shows its text on the status display for as long as it lives.
class StatusMessage {
public:
    explicit StatusMessage(const PString& text);
    virtual ~StatusMessage();
    StatusMessage(const StatusMessage&) = delete;
    StatusMessage& operator=(const StatusMessage&) = delete;

private:
    PString m_Text;
};
