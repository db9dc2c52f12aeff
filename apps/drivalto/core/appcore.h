#pragma once
// The worker-side controller of the application: it owns the OBD-II facade,
// the data log, the vehicle database and the selected vehicle's PID state
// and settings, and keeps the small shared state both threads read
// (connection, protocol, selected vehicle, logging state, status texts),
// every field under one recursive mutex. One instance lives inside the
// AppController.
//
// Threads: the facade's script engines belong to the thread that runs
// scripts, so the facade is created, loaded, driven and deleted on the
// worker thread only; it is published through an atomic pointer once it is
// completely set up. The connection, selection and PID operations run as
// worker tasks. Initialize and Shutdown run on the UI thread.
//
// Lock order: the facade's API mutex (held while it calls back), then this
// object's mutex, then a run loop's. Nothing here calls the facade while
// holding this object's mutex.
//
// The operations the worker tasks reach are virtual: the run-loop layer is
// exercised against stand-ins.

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/livevaluearrivals.h"
#include "core/punitformatsettings.h"
#include "fleetdb/fleetdb.h"
#include "fleetdb/pidstatedocument.h"
#include "fleetdb/vehiclesettingscache.h"
#include "foundation/parray.h"
#include "foundation/phashtable.h"
#include "foundation/pmutex.h"
#include "foundation/pstring.h"
#include "logfile/logfileversion4.h"
#include "logfile/pidvaluerecord.h"
#include "core/pidinfolist.h"
#include "obdii/obdiimonitorhelper.h"
#include "zephra/zephvaluetypes.h"

class ObdiiInternalAPI;

// Logging states.
enum : uint32_t {
    APP_LOGGING_STOPPED = 0,
    APP_LOGGING_MONITORING = 1,
    APP_LOGGING_RECORDING = 2,
    APP_LOGGING_PLAYBACK = 3,
};

class LogFileBase;

// Milliseconds since some origin; the core's clocks can be replaced by tests.
typedef uint64_t (*AppCoreClock)();

class AppCore {
public:
    enum : uint32_t {
        kVehicleDatabaseAttempts = 3,
        kDefaultVehicleDatabaseRetryWaitMs = 1000,
        // The newest vehicle-database revision this program knows.
        kKnownVehicleDatabaseRevision = 6,
        kObdiiWorkerTimeoutMs = 10,
    };

    AppCore();
    virtual ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Start-up on the UI thread after the worker started: unit formats,
    // value callbacks, the facade (made on the worker, see above), logging
    // state monitoring, the vehicle database. Only the vehicle database can
    // fail it.
    virtual bool Initialize();
    // On the UI thread after the worker thread has ended.
    virtual void Shutdown();

    LogFileVersion4& GetDataLog() { return m_DataLog; }
    FleetDb& GetVehicleDatabase() { return m_VehicleDatabase; }
    PidStateDocument& GetPidStateDocument() { return m_PidStateDocument; }
    VehicleSettingsCache& GetVehicleSettingsCache() { return m_VehicleSettings; }
    // The unit and format store; it locks itself.
    PUnitFormatSettings& GetUnitFormatSettings() { return m_UnitFormatSettings; }
    // The unit and format settings as the settings file keeps them.
    PString GetUnitFormatText();

    // Null until the worker has set the facade up, and again once it is
    // deleted. Its operations belong to the worker thread.
    ObdiiInternalAPI* GetObdii() const { return m_Obdii.load(); }

    virtual bool IsConnected();
    // True once a connection has been open in this run.
    bool WasEverConnected();
    // Going from connected to not connected stamps the disconnect time and,
    // unless a log plays back, takes the current values out of the data log
    // (their minimum, maximum and average stay: they are what the car sent),
    // so that no view shows a figure the car no longer sends; the next UI
    // idle pass has the views forget what they drew of them.
    virtual void SetConnected(bool connected);
    // Worker thread: the vehicle or the adapter stopped answering and the
    // program closes the connection itself (the stack's closing report
    // follows). Until a connection opens again the status bar says so and
    // when the connection is tried again.
    void SetConnectionLost();
    bool WasConnectionLost();
    // The auto-reconnect timer ran at the time (UTC ms): its runs fall every
    // kAutoReconnectTimerIntervalMs from there.
    void NoteReconnectTimerRun(uint64_t utcMs);
    // UTC ms of the auto-reconnect timer's run that opens the connection
    // again after the last disconnect, by the reconnect interval (ms); 0
    // when it does not (the interval is not one the timer reconnects by).
    uint64_t GetNextReconnectTime(uint32_t intervalMs);
    // What the status bar says after a lost connection at the time (UTC
    // ms): that it is lost, and when it is tried again (or that the user
    // reconnects).
    PString GetConnectionLostText(uint64_t nowUtc, uint32_t intervalMs);
    bool IsAuxInputOnly();
    void SetAuxInputOnly(bool auxOnly);
    // UTC ms of the last time a connection closed or failed.
    virtual uint64_t GetLastDisconnectTime();
    void SetLastDisconnectTime(uint64_t ms);
    // -1 for none. Only SelectVehicle changes it.
    virtual int32_t GetSelectedVehicleKey();
    bool HasNoSelectedVehicle() { return GetSelectedVehicleKey() == -1; }
    uint32_t GetProtocol();
    PString GetPidStateDataText();

    // The status display: the newest pushed text, "Ready" once the stack has
    // emptied. Push and pop tell the UI thread through its run loop.
    void PushStatusText(const PString& text);
    void PopStatusText(const PString& text);
    // The entry takes the new text in its place, without a log line.
    void ReplaceStatusText(const PString& text, const PString& replacement);
    virtual PString GetStatusText(bool* stackEmpty = nullptr);

    // The "demomode" switch (until switched off in this run) or
    // Settings/EnableDemoMode, read at each call.
    bool IsDemoMode();
    // UI thread: the settings' check box. On sets the setting; off clears
    // it and ends the switch's demo for the rest of the run, so that its
    // values go as at a first connection and none come back.
    void SetDemoMode(bool on);
    // The OBD-II trace level; setting it logs the new level.
    uint8_t GetDebugLevel();
    void SetDebugLevel(uint8_t level);

    // Worker thread: one step of the OBD-II stack (nothing without a
    // facade), then of playback. RunObdiiWorker answers true when the
    // stack's next step has work ready at once (a scan's next request).
    virtual bool RunObdiiWorker();
    virtual void PlaybackStep();
    // Worker thread: whether its steps poll anything (a connection, an aux
    // input, a plug-in, a scan, a playback or a recording); without, only
    // a task gives the worker work.
    virtual bool WorkerHasDuties();
    // UI thread: the demo values of every idle pass, until the first real
    // connection of the run: a car that was connected and is lost must not
    // show made-up values as if they were its own. The first connection
    // (or the demo switched off) takes every demo value back out of the data
    // log, its statistics included, before a scan or a PID script can read
    // one; the next pass here then has the views forget what they drew of
    // them.
    virtual void DemoIdleStep();

    // ---- databases and vehicle selection --------------------------------

    // Worker thread: creates the facade with its callbacks and sinks,
    // initialises it ("EN") and loads the OBD-II database; a database that
    // does not load is logged and the facade works without it. True.
    bool LoadObdiiDatabases();
    // Worker thread, when its loop ends: the facade's scan stopped and the
    // facade deleted. Nothing without one.
    void DeleteObdii();
    // Three attempts (a cause no wait can change stops them at once), an
    // alert on failure naming the file, the cause and what to do, and one
    // for a newer revision. Start-up goes on without the database: what
    // needs it tells why (GetVehicleDatabaseProblem). The file is never
    // changed by a failed open.
    bool OpenVehicleDatabase();
    // Empty while the vehicle database is open; otherwise the explanation
    // the start-up alert gave (file, cause, what to do), for whatever needs
    // the database to tell the user. Any thread.
    PString GetVehicleDatabaseProblem();
    bool IsVehicleDatabaseOpen() { return GetVehicleDatabaseProblem().IsEmpty(); }
    // Why logged data cannot be saved without a selected vehicle: none was
    // chosen, or the vehicle database is not there (and why).
    PString NoVehicleForLogsText();
    // -1 (or a key the vehicle database does not hold) selects the default
    // vehicle. True.
    virtual bool SelectVehicle(int32_t key);
    void ReloadVehicleSettings();
    // "year make model type", with " (owner)" when asked and known;
    // "Invalid Vehicle" when any of the four cannot be read.
    PString GetVehicleDisplayName(int32_t key, bool withOwner);

    // Where "pobdii.001" is read from (the program's data folder unless
    // changed) and the pause between vehicle-database attempts.
    void SetObdiiDatabaseFolder(const PString& folder);
    void SetVehicleDatabaseRetryWaitMs(uint32_t ms) { m_RetryWaitMs = ms; }
    // The OBD-II database password, process-wide; never logged.
    static void SetObdiiDatabasePassword(const PString& password);
    static PString GetObdiiDatabasePassword();

    // ---- connection control (worker thread) ----------------------------

    // Pushes the selected vehicle's and the program's settings into the
    // OBD-II environment.
    void ApplyObdiiSettings();
    // Whether a connection is open afterwards. Interactive allows dialogs.
    virtual bool OpenObdiiConnection(const PString& systemName, bool auxInputsOnly, bool interactive);
    // True.
    virtual bool CloseObdiiConnection();
    PString GetConnectionHelpText();
    void SetProtocol(uint8_t code);
    PString GetProtocolName();
    static PString GetProtocolNameOf(uint32_t code);

    // ---- trouble codes and monitors (worker thread) --------------------
    // Each answers its status code and fills the lists on success.
    virtual uint32_t ReadStoredCodes(PArrayString& codes, PArrayString& descriptions, PArrayUint32& ecuAddresses);
    virtual uint32_t ReadPendingCodes(PArrayString& codes, PArrayString& descriptions, PArrayUint32& ecuAddresses);
    virtual uint32_t ReadPermanentCodes(PArrayString& codes, PArrayString& descriptions,
                                        PArrayUint32& ecuAddresses);
    virtual uint32_t ClearTroubleCodes();
    virtual uint32_t ReadMonitorStatus(ObdiiMonitorStatus& status);

    // ---- parameter set and PID state (worker thread) -------------------
    // 0, or the status code of the step that failed.
    virtual uint32_t LoadPidSet();
    virtual uint32_t ValidatePids();
    virtual void SavePidStateDataForCurrentVehicle();
    // The scripts' state values of the persistence level.
    virtual void ClearPidStateData(uint32_t level);
    virtual void ClearPidStateDataValues(const PString& tagList, const PString& parameter);
    virtual void SetPidStateDataValue(const PString& tagList, const PString& value);
    // The steps of LoadPidSet, each answering a status code.
    uint32_t LoadAuxInputPids();
    uint32_t LoadBuiltInPids();
    uint32_t LoadCalcPids();
    uint32_t LoadPidScripts();

    // ---- the parameter descriptors the user interface reads -------------
    // Any thread. A parameter the stack does not list but the data log
    // describes (a played-back log) answers the log's name, units and
    // precisions with Supported 0.
    bool GetPidInfo(const PString& uniqueId, ObdiiPidInfo& info);
    void ClearPidInfoCache();
    // Worker thread: the table rebuilt from the stack's current list.
    void RefreshPidInfoCache();
    // The list's content replaced by copies of every descriptor.
    void CopyPidInfoList(PidInfoList& list);
    // The list's content replaced by the built-in accelerometer and GPS
    // channels.
    void GetSensorPidInfoList(PidInfoList& list);

    // ---- log files (UI thread) -----------------------------------------
    // Each answers success; failures are shown in an alert.
    bool LoadLogFileFromDatabase(uint32_t logFileKey);
    bool OpenLogFile(const PString& path);
    bool DeleteLogFile(uint32_t logFileKey);
    bool RenameLogFile(uint32_t logFileKey, const PString& name);

    // ---- data logging --------------------------------------------------
    // The dashboards' process-wide value callbacks. True.
    bool RegisterValueCallbacks();
    // Asks for monitoring (posted to the worker). True.
    bool StartDataMonitoring();
    // Changed on the worker thread, read from any thread.
    virtual uint32_t GetLoggingState();
    // On the worker applies the change at once; elsewhere posts it.
    virtual void LoggingSetState(uint32_t state);
    // Worker thread: the state machine's transition into the state.
    void ApplyLoggingState(uint32_t state);
    // The parameters the next scan is started with.
    void SetLoggingPidList(const PArrayString& uniqueIds);
    PArrayString GetLoggingPidList();
    virtual void RestartScanning(bool keepTimeBase);
    virtual void StorePidValue(const PidValueRecord& record);
    virtual void OnScanFrameStart(uint32_t kind);
    virtual void OnScanFrameEnd(uint32_t kind);
    // UI thread: the values and frame ends the scan brought since the last
    // take (false: none), and whether they are still coming (the UI then
    // looks again within a frame by itself; see LiveValueArrivals).
    bool TakeLiveValueArrivals(LiveValueArrivals::Batch& batch);
    bool AreLiveValuesFlowing();
    bool IsNewFramePending();
    void SetNewFramePending(bool pending);
    // The scan's time base (local ms) and the same instant in UTC, which
    // stamps the frames of a recording.
    uint64_t GetLogStartTime();
    uint64_t GetLogStartTimeUtc();
    uint64_t GetPlaybackStartTime();
    uint64_t GetPlaybackStartTimeUtc();
    // The data log's start time as local text, "Never" for none.
    void FormatLogStartTime(PString& text);
    // Worker thread: stores the data log as a new log file of the vehicle
    // (-1: none selected, which fails). Failures are shown in an alert; a
    // recording that cannot be stored keeps its recording file, stored
    // later (see StoreRecordingsLeftBehind).
    virtual bool SaveLoggedData(const PString& name, int32_t vehicleKey);

    // ---- recordings kept on the disk (appcorerecordings.cpp) -------------
    // Where a recording's frames are written as they come: "recordings"
    // beside the vehicle database (so in the program's data folder unless
    // the database was moved). Set for tests; empty restores that.
    void SetRecordingFolder(const PString& folder);
    PString GetRecordingFolder();
    // Worker thread: stores every recording the folder holds that is not
    // being recorded or stored elsewhere: left by a power cut or a killed
    // program, or kept because the disk was full or no vehicle was
    // selected. Each one stored is told once; one that still cannot be
    // stored stays; an empty one is removed and an unreadable one set
    // aside, with a line in the application log. The file at except (the
    // recording whose store just failed) is left for next time.
    virtual void StoreRecordingsLeftBehind(const PString& except = PString());
    // Worker idle step: a running recording reaches the disk at least once
    // a second, also when no frame comes.
    virtual void RecordingStep();
    // Worker thread: descriptors for the last frame's parameters the stack
    // knows, then the built-in ones.
    void AddPidInfoForLastFrame();
    void AddPidInfoForBuiltInPids();
    // UI thread, at exit before the PID state is saved: a recording still
    // running is ended on the worker, and so stored.
    void EndRecordingForExit();
    // The wall clock (local ms, also the demo's phase) and the monotonic
    // clock playback measures elapsed time on. Null restores the system's.
    void SetClocks(AppCoreClock localMs, AppCoreClock monotonicMs);
    // UI thread: one simulated drive's values for now into the current
    // frame.
    void GenerateDemoFrame();
    // The demo's values out of the data log, when it holds any (the caller
    // holds m_DemoMutex).
    void DropDemoValues();
    // The views forget what they drew at the next UI idle pass (the caller
    // holds m_DemoMutex).
    void MarkShownValuesDropped() { m_ShownValuesDropped = true; }
    // A log loaded over the data log by load, which answers a LogFileResult:
    // the demo's values went with what it replaced.
    uint32_t ReplaceDataLog(const std::function<uint32_t()>& load);
    // The display text of a value: its own text for a text value, else the
    // number formatted with the descriptor's precision.
    PString GetPidValueText(const PidValueRecord& record, bool english);
    PString FormatPidValueText(const PidValueRecord& record, bool english);

    // ---- settings bridges ----------------------------------------------
    bool LoadUnitFormatSettings();
    virtual void SaveUnitFormatSettings();

    // Restarts the scan with the parameters the current view needs.
    virtual void RestartDataLogging(bool keepTimeBase);
    // Worker thread: while monitoring or stopped, empties the data log
    // without a save or a change of state; recording and playback keep it.
    virtual void ResetLoggedValues();
    // UTC ms the views add to each value's stamp: the playback start while
    // playing back, else the log's start time.
    virtual uint64_t GetDataLogTimeBase();

protected:
    // The facade LoadObdiiDatabases sets up; tests look into the session.
    virtual ObdiiInternalAPI* CreateObdii();
    // The steps of storing a recording: its bytes are made and go into the
    // vehicle database next (0), or they are in it and its recording file
    // is removed next (1). Tests end a program there.
    enum : uint32_t { kStoreStepBeforeDatabase = 0, kStoreStepStored = 1 };
    virtual void OnRecordingStoreStep(uint32_t) {}

private:
    // Worker: notes a value (uniqueId) or, with null, a frame end for the
    // UI, and wakes the UI when it is not looking by itself.
    void HandOverToUi(const PString* uniqueId);
    uint64_t MonotonicNowMs();
    // Shows a user alert through the controller (nothing without one).
    static void Alert(const PString& caption, const PString& message, uint32_t kind);
    // Shared tail of the three code reads.
    uint32_t ReadCodes(uint32_t kind, PArrayString& codes, PArrayString& descriptions, PArrayUint32& ecuAddresses);
    // Loading and opening a log: monitoring asked for first, and a running
    // recording left and its save ended before the data log is replaced.
    void RequestMonitoringBeforeLoad();
    // The bytes of a log as version 4 added to the vehicle database: the
    // step that failed (none, the memory file, the log writer, the
    // database), its code, and whether the disk was full.
    struct LogStoreResult {
        enum Step { kStored, kMemoryFile, kLogWriter, kDatabase } step = kStored;
        uint32_t code = 0;
        bool diskFull = false;
    };
    LogStoreResult StoreLogFile(LogFileBase& log, const PString& name, uint32_t vehicleKey);
    // The alert of a store that failed; kept: the recording stays on the
    // disk to be stored later.
    void AlertStoreFailure(const LogStoreResult& result, const PString& name, bool kept);
    // Descriptors from the stack for the log's parameters from the first
    // one given on that have none, then the built-in ones.
    void DescribeParameters(LogFileBase& log, uint32_t from);
    void DescribeBuiltInPids(LogFileBase& log);
    // Recording: the data log's frames go to a new recording file.
    void BeginRecordingFile(uint64_t startUtc);
    // Whether a stored log of the vehicle is this recording already (the
    // program ended between storing it and removing its file).
    bool IsStoredAlready(uint32_t vehicleKey, uint64_t startTime, const PString& name);
    // One recording left behind; false when it stays for later.
    bool StoreRecordingLeftBehind(const PString& path);
    // Tells the user once per run about a recording kept for later.
    bool FirstTimeToldOf(const PString& path);
    // The status text of lost frames follows their count.
    void ReportLostFrames();
    // Their shared tail: the status text popped, then the alert or the line.
    bool FinishLogLoad(const PString& statusText, uint32_t result);
    // The aux inputs that have both a device type and a port.
    void ConnectAuxInputs(ObdiiInternalAPI* obdii);
    // Worker thread, a few times a second while connected: an aux input
    // whose device has sent nothing for longer than its reply time-out has
    // its channels' current values taken out (their minimum, maximum and
    // average stay), and the Console says once that it stopped delivering
    // and once that it resumed.
    void WatchAuxInputs(ObdiiInternalAPI* obdii);
    void CheckVin(ObdiiInternalAPI* obdii);
    // The log line names what was tried: the interface type, the data port
    // and, for a J2534 device, its library.
    void ConnectionFailed(uint32_t status, bool interactive, const PString& interfaceType, const PString& dataPort);

    // 1. OBD-II facade (owned; made and deleted on the worker)
    std::atomic<ObdiiInternalAPI*> m_Obdii{nullptr};
    // 2.-6.
    LogFileVersion4 m_DataLog;
    FleetDb m_VehicleDatabase;
    PidStateDocument m_PidStateDocument;
    PUnitFormatSettings m_UnitFormatSettings;
    VehicleSettingsCache m_VehicleSettings;
    // 7. guards 8 to 18
    PMutexHolder m_Mutex;
    bool m_Connected = false;
    // A connection was open at some time in this run: demo values never
    // come back after it, even once it is lost.
    bool m_WasConnected = false;
    // The "demomode" switch was switched off in the settings.
    std::atomic<bool> m_DemoSwitchEnded{false};
    // The program closed the last connection itself, as the vehicle or the
    // adapter stopped answering; cleared when a connection opens.
    bool m_ConnectionLost = false;
    // The auto-reconnect timer's last run (UTC ms), 0 before the first.
    uint64_t m_ReconnectTimerRun = 0;
    bool m_AuxInputOnly = false;
    uint64_t m_LastDisconnectTime = 0;
    uint32_t m_Protocol = 0;
    PString m_ProtocolName;
    PString m_PidStateDataText;
    // unique id -> owned ObdiiPidInfo copy
    PHashTable m_PidInfoTable;
    PString m_StatusText;
    PArrayString m_StatusStack;
    // 17. logging fields
    uint32_t m_LoggingState = APP_LOGGING_STOPPED;
    bool m_NewFrame = false;
    uint64_t m_LogStartTime = 0;
    uint64_t m_LogStartTimeUtc = 0;
    uint64_t m_PlaybackStartTime = 0;
    uint64_t m_PlaybackStartTimeUtc = 0;
    // Playback's origin on the monotonic clock: a step of the wall clock
    // must neither jump nor freeze playback.
    uint64_t m_PlaybackStartTick = 0;
    PArrayString m_LoggingPids;
    // Frames the data log lost: logged once per recording, counted on the
    // status strip until the recording ends.
    uint32_t m_LostFramesShown = 0;
    PString m_LostFramesText;
    // Set from the moment a recording ends until its save has ended: a log
    // must not be loaded over it before.
    bool m_StoringRecording = false;
    // Parameters of the recording whose descriptors went into its file.
    uint32_t m_DescribedParameters = 0;
    // A recording waits for a vehicle to be selected.
    bool m_RecordingsWaitForVehicle = false;
    PString m_RecordingFolder;
    // Recordings kept for later that the user was told of (worker only).
    PArrayString m_ToldRecordings;
    // 18.
    int32_t m_SelectedVehicleKey = -1;

    // The aux inputs the connection opened, by the number of their settings
    // (worker thread only).
    struct AuxInputWatch {
        bool connected = false;
        uint32_t position = 0;  // among the facade's aux inputs
        PString device;
        PString port;
        // The driver's clock at the first look, for a device that never
        // delivered.
        uint64_t firstLookMs = 0;
        bool silent = false;
    };
    AuxInputWatch m_AuxInputWatch[2];
    // When the next look is due (monotonic ms).
    uint64_t m_NextAuxInputLookMs = 0;
    enum : uint32_t { kAuxInputLookIntervalMs = 100 };

    AppCoreClock m_LocalClock;
    // Read without the mutex too: the worker takes it for every value.
    std::atomic<AppCoreClock> m_MonotonicClock;
    // The scan's values on their way to the UI thread (own lock).
    LiveValueArrivals m_Arrivals;

    // Taken before m_Mutex and the data log's lock: the demo's frame and
    // the first connection's taking back of the demo values exclude each
    // other. Guards the two flags below.
    PMutexHolder m_DemoMutex;
    // The data log holds demo values.
    bool m_DemoValuesStored = false;
    // Current values were taken out (the demo's, a closed connection's, a
    // silent aux input's) and the views have not forgotten them yet.
    bool m_ShownValuesDropped = false;

    PString m_ObdiiDatabaseFolder;
    uint32_t m_RetryWaitMs = kDefaultVehicleDatabaseRetryWaitMs;
    // Set once at start-up, before the worker reads it; under m_Mutex.
    PString m_VehicleDatabaseProblem;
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

// The OBD-II stack's client callbacks, installed by LoadObdiiDatabases. They
// run on the worker with the facade's API mutex held and reach the core of
// the published controller.
int32_t OnObdiiScanEvent(int32_t event, void* data);
int32_t OnValidationProgress(const PString& uniqueId, double percent, uint32_t userValue);
int32_t OnScriptHostRequest(uint32_t request, const PString& id, const void* extra, uint32_t* kind, int64_t* integer,
                            double* number, PString* text);
int32_t OnConnectionStatus(int32_t changed, int32_t state);
void OnHeartbeat();
int32_t OnGetPidValueRecord(const PString& uniqueId, int32_t frameIndex, PidValueRecord* record);
// The dashboards' process-wide value callbacks (UI thread): answered from the
// data log's current frame and statistics, the descriptors, the unit formats
// and the logging state; other names go to the skin set's internal
// variables. The text stays valid until the next call.
const PChar* AppCoreValueTextCallback(const PChar* name, ZephValueType type, ZephUnitSystem units);
double AppCoreValueNumberCallback(const PChar* name, ZephValueType type, ZephUnitSystem units);
// Whether the data log has the value, minimum, maximum or average the
// number callback would answer; states and skin variables always have one.
bool AppCoreValuePresenceCallback(const PChar* name, ZephValueType type, ZephUnitSystem units);
// A record's English or metric number.
double GetPidValueNumber(const PidValueRecord& record, bool english);
// The stack's trace and script output, as application log lines.
void ObdiiLogSink(uint32_t level, const PChar* text);
void ObdiiScriptPrintSink(const PChar* text);
// The vehicle database library's log lines, as debug lines.
void FleetDbLogSink(const PChar* text);
