// The two databases and the vehicle selection.

#include <sqlite3.h>

#include <filesystem>
#include <mutex>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appfolders.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "core/runlooptasks.h"
#include "foundation/ppath.h"
#include "foundation/ptime.h"
#include "obdii/obdiiinternalapi.h"
#include "obdii/obdiilog.h"

namespace {

// Guards the string in PasswordStore, which is set and read through static-style accessors that
// may run on different threads.
std::mutex g_PasswordMutex;

// Returns a reference to the one shared string, so a caller must hold g_PasswordMutex for as long
// as it uses it. The two accessors below do.
PString& PasswordStore()
{
    // The value the OBD-II database builder encrypts with.
    static PString password(u"Kx3mQ");
    return password;
}

// The cast lets functions with different signatures share one slot type, so the compiler cannot
// tell when a function does not fit its slot. Check the signature by hand when adding one.
template <class Function>
void SetSlot(ObdiiInternalAPI* obdii, uint32_t slot, Function function)
{
    obdii->CallbackSet(slot, reinterpret_cast<ObdiiCallbackFunction>(function));
}

PString Translated(const PChar* format)
{
    return AppTranslate(format);
}

}  // namespace

// Takes effect only when called before LoadObdiiDatabases, which reads the password once as it
// loads.
void AppCore::SetObdiiDatabasePassword(const PString& password)
{
    std::lock_guard<std::mutex> lock(g_PasswordMutex);
    PasswordStore() = password;
}

PString AppCore::GetObdiiDatabasePassword()
{
    std::lock_guard<std::mutex> lock(g_PasswordMutex);
    // The copy is made before the lock is released, so the caller's text does not change with a
    // later set.
    return PasswordStore();
}

// Read once by LoadObdiiDatabases, so it has to be set before that call. An empty folder selects
// the program's data folder.
void AppCore::SetObdiiDatabaseFolder(const PString& folder)
{
    m_ObdiiDatabaseFolder = folder;
}

void AppCore::Alert(const PString& caption, const PString& message, uint32_t kind)
{
    // Without a controller the message is dropped, so a caller that needs a trace has to write it
    // to the log as well.
    if (AppController* controller = GetAppController())
        controller->ShowUserAlertMessage(caption, message, kind);
}

ObdiiInternalAPI* AppCore::CreateObdii()
{
    return new ObdiiInternalAPI;
}

bool AppCore::LoadObdiiDatabases()
{
    // A second call finds the stack in place and changes nothing.
    if (GetObdii())
        return true;
    ObdiiInternalAPI* obdii = CreateObdii();
    // The slots and the log sinks are set before Initialize and DatabaseLoad, so whatever the
    // stack reports during those calls already has a receiver.
    SetSlot(obdii, kObdiiCallbackScanEvent, &OnObdiiScanEvent);
    SetSlot(obdii, kObdiiCallbackValidationProgress, &OnValidationProgress);
    SetSlot(obdii, kObdiiCallbackScriptHostRequest, &OnScriptHostRequest);
    SetSlot(obdii, kObdiiCallbackConnectionStatus, &OnConnectionStatus);
    SetSlot(obdii, kObdiiCallbackHeartbeat, &OnHeartbeat);
    SetSlot(obdii, 10, &OnGetPidValueRecord);
    ObdiiSetLogCallback(ObdiiLogSink);
    ObdiiSetScriptPrintCallback(ObdiiScriptPrintSink);
    obdii->Initialize(u"EN");

    LogDebug(u"Loading OBD-II databases...");
    // The program's read-only data folder, never the current directory.
    PString path = m_ObdiiDatabaseFolder.IsEmpty() ? GetProgramDataFolder() : m_ObdiiDatabaseFolder;
    path += u"/pobdii.001";
    // A failed load is logged and does not end the start-up.
    if (obdii->DatabaseLoad(path, GetObdiiDatabasePassword()) != kObdiiStatusSuccess) {
        LogInfo(u"%s", Translated(u"ERROR: Failed to load OBD-II database!").GetText());
        LogInfo(u"%s", Translated(u"ERROR: OBD-II and PID functionality will probably not work right!").GetText());
        LogInfo(u"%s",
                Translated(u"ERROR: This is probably an installation problem. Please re-install the program!").GetText());
    }
    // Kept even after a failed load, and the result is still true. The log lines above are the
    // only sign of the failure that this method gives.
    m_Obdii = obdii;
    return true;
}

namespace {

// Why an open failed, and what the user can do about it, in words; true
// when waiting cannot change the cause (the file's content or its version).
bool DescribeVehicleDatabaseFailure(FleetDbResult result, int sqlError, PString& cause, PString& remedy)
{
    const PString restore = Translated(
        u"Restore the file from a backup, or move it out of its folder: Drivalto then starts a new, empty vehicle "
        u"database in its place.");
    const PString permissions =
        Translated(u"Make sure the folder exists and that your user may write to the folder and the file.");
    // The database layer's own results are tested before the SQLite code because they name the
    // cause more exactly. The SQLite code is used only for the results that remain.
    if (result == FLEETDB_ERROR_NEWER_LEVEL) {
        cause = Translated(u"The vehicle manager database is not compatible with this version of the software.");
        remedy = Translated(u"Please update to the latest software version.");
        return true;
    }
    // Returns true and so ends the attempts at once, unlike SQLITE_READONLY further down, which is
    // tried again.
    if (result == FLEETDB_ERROR_READ_ONLY) {
        cause = Translated(u"The file or its folder can only be read: no change could be stored.");
        remedy = permissions;
        return true;
    }
    if (result == FLEETDB_ERROR_MASTER_ROW) {
        cause = Translated(u"The file is a database, but not a vehicle database, or its version record is "
                           u"damaged.");
        remedy = restore;
        return true;
    }
    // The first group concerns the file's content and is final. The others, such as a lock held by
    // another program or a full disk, can pass while the caller waits, so they return false.
    switch (sqlError) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        cause = Translated(u"The file is damaged or is not a vehicle database.");
        remedy = restore;
        return true;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        cause = Translated(u"The file, or the folder that should hold it, cannot be opened or created.");
        remedy = permissions;
        return false;
    case SQLITE_FULL:
        cause = Translated(u"The disk is full.");
        remedy = Translated(u"Free some space on the disk.");
        return false;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        cause = Translated(u"Another program is using the file.");
        remedy = Translated(u"Close the other program (or another copy of Drivalto).");
        return false;
    default:
        break;
    }
    // Tested after the SQLite codes on purpose: an upgrade that failed because the disk is full is
    // reported as a full disk, and only one without a known code gets this general text.
    if (result == FLEETDB_ERROR_CHANGE) {
        cause = Translated(u"Bringing the file up to this version of the software failed; it was left as it was.");
        remedy = Translated(u"Make sure the disk is not full and the file may be written; the next start tries "
                            u"again.");
        return false;
    }
    cause = Translated(u"The file could not be read or written.");
    remedy = permissions;
    return false;
}

}  // namespace

PString AppCore::GetVehicleDatabaseProblem()
{
    // OpenVehicleDatabase writes the text under the same mutex, and the copy is made while it is
    // held. An empty text means that no failed open is on record.
    PMutexLocker lock(m_Mutex);
    return m_VehicleDatabaseProblem;
}

PString AppCore::NoVehicleForLogsText()
{
    const PString problem = GetVehicleDatabaseProblem();
    // When the database failed to open, asking the user to select a vehicle would not help, so the
    // stored reason is shown instead.
    if (problem.IsEmpty())
        return Translated(u"You must select a vehicle before you can save logged data.");
    PString text = Translated(u"Logged data is saved with a vehicle in the vehicle database, which is not open:");
    text += u"\n\n";
    text += problem;
    return text;
}

// Tries the open several times, then either clears or stores the problem text that
// GetVehicleDatabaseProblem returns. A failure is logged, shown to the user and returned as false.
bool AppCore::OpenVehicleDatabase()
{
    // Set before the open, so that messages from the open itself reach the log.
    FleetDb::SetLogCallback(FleetDbLogSink);
    AppController* controller = GetAppController();
    PString path = controller ? controller->GetSettings().GetDatabasePath() : PString();
    LogDebug(u"Opening vehicle manager database: %s", path.GetText());

    // SQLite takes a file of no bytes for an empty database and the open
    // fills it with a new vehicle database; whatever the file held before
    // (a copy cut short, a disk that filled) is gone, and the user must
    // hear of it. Once filled, the file is no longer empty: told once.
    std::error_code sizeError;
    // Must be measured before Open, which fills the file and so hides that it was empty. The error
    // code is read after file_size has set it, since && works from left to right; a size that
    // cannot be read does not count as empty.
    const bool emptyFile = PFileExists(path) &&
                           std::filesystem::file_size(WideToUtf8String(path.GetText()).GetText(), sizeError) == 0 &&
                           !sizeError;
    FleetDbResult result = FLEETDB_ERROR_OPEN;
    PString cause, remedy;
    // A lasting cause leaves the loop after one try. Any other failure sleeps after each try, the
    // last one included, so the longest wait is the number of attempts times m_RetryWaitMs. Cause
    // and remedy keep the words for the latest failure.
    for (uint32_t attempt = 0; attempt < kVehicleDatabaseAttempts; ++attempt) {
        result = m_VehicleDatabase.Open(path, FLEETDB_OPEN_CREATE | FLEETDB_OPEN_UPGRADE);
        if (result == FLEETDB_OK)
            break;
        // A damaged file stays damaged however long start-up waits.
        if (DescribeVehicleDatabaseFailure(result, m_VehicleDatabase.GetOpenSqlError(), cause, remedy))
            break;
        PSleep(m_RetryWaitMs);
    }

    if (result != FLEETDB_OK) {
        // The translated text serves as the format, so each translation must keep its %u, and the
        // one for the file line its %s.
        PString message = PString::FromFormat(
            Translated(u"Failed to open vehicle manager database! Error: %u").GetText(), static_cast<uint32_t>(result));
        message += u"\n\n";
        message += PString::FromFormat(Translated(u"File: %s").GetText(), path.GetText());
        message += u"\n";
        message += cause;
        message += u"\n\n";
        message += remedy;
        message += u"\n\n";
        message += Translated(u"Drivalto has started without it: dashboards, diagnostics and live data work; "
                              u"vehicles, their settings and recorded logs are not available until it opens.");
        // Left out when there is no file, since the sentence would then speak of something that
        // does not exist.
        if (PFileExists(path)) {
            message += u" ";
            message += Translated(u"The file has not been changed.");
        }
        LogInfo(u"%s", message.GetText());
        {
            // The lock covers only the assignment and is released before Alert. Code run by the
            // alert can then ask for the problem text without meeting a lock held here.
            PMutexLocker lock(m_Mutex);
            m_VehicleDatabaseProblem = message;
        }
        Alert(Translated(u"Error"), message, APP_ALERT_ERROR);
        return false;
    }
    {
        PMutexLocker lock(m_Mutex);
        // Removes the text of an earlier failed open, so NoVehicleForLogsText goes back to its
        // plain request to select a vehicle.
        m_VehicleDatabaseProblem.Clear();
    }
    // Told only after a successful open, because the message says that a new database has been
    // made in the file.
    if (emptyFile) {
        PString message = Translated(u"The vehicle database file was empty (0 bytes):");
        message += u"\n" + path + u"\n";
        message += Translated(u"A new, empty vehicle database has been made in it. Vehicles,\n"
                              u"their settings and recorded logs kept in it before are not in it.\n"
                              u"If you have a backup of the file, close Drivalto and put the\n"
                              u"backup in its place.");
        LogInfo(u"%s", message.GetText());
        Alert(Translated(u"Vehicle database replaced"), message, APP_ALERT_WARNING);
    }
    // Only a warning: the database stays open and in use. A file that is too new to be used fails
    // in Open with FLEETDB_ERROR_NEWER_LEVEL instead.
    if (m_VehicleDatabase.HasNewerRevision()) {
        PString message = Translated(
            u"Warning: Your vehicle database contains features which are unsupported by this version of the "
            u"software.\n");
        message += u"\n";
        message += Translated(u"For best compatibility, please make sure you update to the latest version of this software.");
        Alert(Translated(u"Warning"), message, APP_ALERT_WARNING);
    }
    return true;
}

// Switches everything that depends on the vehicle: the stored key, the PID state, the stack's
// selection, the PID set, the scan, the settings and the key of a running recording. The key -1
// stands for the default vehicle.
bool AppCore::SelectVehicle(int32_t key)
{
    // Has to run first: once the key and the state document below are replaced, the outgoing
    // vehicle's state can no longer be stored under its own key.
    if (!HasNoSelectedVehicle())
        SavePidStateDataForCurrentVehicle();

    const bool exists = m_VehicleDatabase.VehicleExists(static_cast<uint32_t>(key)) == FLEETDB_OK;
    // Without the database no key is invalid, only out of reach: the user's
    // choice is kept for the start at which the database opens again.
    const bool databaseOpen = IsVehicleDatabaseOpen();
    if (!exists && key != -1 && databaseOpen)
        LogInfo(u"%s", Translated(u"Error: tried to select invalid vehicle!").GetText());
    // If key 7 is not in an open database, the error is logged and -1 is selected. A request for
    // -1 also ends up here as -1, but without the log line.
    const int32_t selected = exists ? key : -1;
    {
        PMutexLocker lock(m_Mutex);
        m_SelectedVehicleKey = selected;
    }

    ObdiiInternalAPI* obdii = GetObdii();
    // These placeholders are what the stack is given for the default vehicle; the database is not
    // asked for any of them then.
    PString year(u"NO_YEAR"), make(u"NO_MAKE"), model(u"NO_MODEL"), type(u"NO_TYPE"), obdiiKey(u"NO_OBDII_KEY");
    uint32_t diagnosticType = 1;
    PString statusText;
    if (selected == -1) {
        statusText = Translated(u"Selecting Default Vehicle...");
    } else {
        const uint32_t k = static_cast<uint32_t>(selected);
        m_VehicleDatabase.GetVehicleYear(k, year);
        m_VehicleDatabase.GetVehicleMake(k, make);
        m_VehicleDatabase.GetVehicleModel(k, model);
        m_VehicleDatabase.GetVehicleType(k, type);
        m_VehicleDatabase.GetObdiiKey(k, obdiiKey);
        m_VehicleDatabase.GetDiagnosticType(k, diagnosticType);
        statusText = PString::FromFormat(Translated(u"Selecting Vehicle: %s %s %s %s").GetText(), year.GetText(),
                                         make.GetText(), model.GetText(), type.GetText());
        // A vehicle stored without an OBD-II key is looked up by its year, make, model and type. A
        // key found this way serves this selection only and is not written back here; if none is
        // found, the key stays empty.
        if (obdiiKey.IsEmpty() && obdii) {
            PString found;
            if (obdii->VehicleFind(year, make, model, type, found) == kObdiiStatusSuccess)
                obdiiKey = found;
        }
    }

    {
        // The object's scope takes in all the work from here to the settings reload.
        StatusMessage status(statusText);
        LogDebug(u"Selected vehicle key is 0x%08x.", static_cast<uint32_t>(selected));

        // Both texts are read from the database before the mutex is taken, so other threads do not
        // wait for file access.
        PString pidInfo, stateData;
        if (selected != -1) {
            m_VehicleDatabase.GetVehiclePidInfo(static_cast<uint32_t>(selected), pidInfo);
            m_VehicleDatabase.GetPidStateData(static_cast<uint32_t>(selected), stateData);
        }
        m_PidStateDocument.Reset();
        {
            PMutexLocker lock(m_Mutex);
            m_PidStateDataText.Clear();
            if (selected != -1) {
                // A vehicle without a stored document starts with an empty one.
                if (!pidInfo.IsEmpty())
                    m_PidStateDocument.LoadFromText(pidInfo);
                m_PidStateDataText = stateData;
            }
        }

        AppController* controller = GetAppController();
        if (controller && databaseOpen)
            controller->GetSettings().SetLastSelectedVehicleKey(selected);

        // A missing stack is turned into a status code, so it takes the same error path as a
        // refused selection.
        const ObdiiStatusCode result = obdii ? obdii->VehicleSelect(year, make, model, type, obdiiKey, diagnosticType)
                                             : static_cast<ObdiiStatusCode>(kObdiiStatusNotInitialized);
        // A failure is shown but not undone: the selected key stays as set above, and the settings
        // are still reloaded for it.
        if (result != kObdiiStatusSuccess) {
            Alert(Translated(u"Error"),
                  PString::FromFormat(Translated(u"Failed to select vehicle: %s").GetText(),
                                      ObdiiGetStatusText(result).GetText()),
                  APP_ALERT_ERROR);
        } else {
            LogDebug(u"Successfully selected vehicle!");
            // Validation is left out when the state document already lists the connected system as
            // validated for this vehicle. The stack pointer cannot be null on this branch, since a
            // missing stack has already failed above.
            if (LoadPidSet() == 0 && IsConnected()) {
                PString system;
                obdii->GetCurrentDiagnosticSystemName(system);
                if (!m_PidStateDocument.IsSystemValidated(system))
                    ValidatePids();
            }
            // Runs after any validation, and also when the PID set did not load, so that the scan
            // starts afresh for the new vehicle.
            if (IsConnected())
                RestartScanning(true);
        }
        // Done on both branches, so the settings match the selected key even when the stack
        // refused the vehicle.
        ReloadVehicleSettings();
    }
    // A recording belongs to the vehicle selected when it is stored; so
    // does one the program leaves behind.
    if (GetLoggingState() == APP_LOGGING_RECORDING)
        m_DataLog.SetRecordingVehicleKey(selected);
    bool storeWaiting = false;
    // The flag is read and cleared under one lock, so two selections cannot both store the
    // recordings. With -1 it stays set and waits for a real vehicle.
    if (selected != -1) {
        PMutexLocker lock(m_Mutex);
        storeWaiting = m_RecordingsWaitForVehicle;
        m_RecordingsWaitForVehicle = false;
    }
    // Called after the mutex is released, so the storing does not run under it.
    if (storeWaiting)
        StoreRecordingsLeftBehind();
    // True on every path, also when the default vehicle replaced the requested one;
    // GetSelectedVehicleKey tells which vehicle was taken.
    return true;
}

void AppCore::ReloadVehicleSettings()
{
    // Cleared before the key is looked at, so the default vehicle does not keep the settings of
    // the one before it.
    m_VehicleSettings.Clear();
    const int32_t key = GetSelectedVehicleKey();
    if (key != -1)
        m_VehicleSettings.Fill(m_VehicleDatabase, static_cast<uint32_t>(key));
    // Posted to the worker's run loop rather than done here, so this method can return before the
    // worker has cleared its PID state.
    PVariantList none;
    PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskClearPidStateData, none);
}

PString AppCore::GetVehicleDisplayName(int32_t key, bool withOwner)
{
    const uint32_t k = static_cast<uint32_t>(key);
    PString year, make, model, type;
    // The first read that fails ends the chain, so a key without a vehicle, -1 included, gives the
    // fixed text and never a half-filled name.
    if (m_VehicleDatabase.GetVehicleYear(k, year) != FLEETDB_OK ||
        m_VehicleDatabase.GetVehicleMake(k, make) != FLEETDB_OK ||
        m_VehicleDatabase.GetVehicleModel(k, model) != FLEETDB_OK ||
        m_VehicleDatabase.GetVehicleType(k, type) != FLEETDB_OK)
        return Translated(u"Invalid Vehicle");
    PString owner;
    // An owner that is missing or empty falls through to the short form, which avoids a name
    // ending in "()".
    if (withOwner && m_VehicleDatabase.GetOwnerName(k, owner) == FLEETDB_OK && !owner.IsEmpty())
        return PString::FromFormat(u"%s %s %s %s (%s)", year.GetText(), make.GetText(), model.GetText(),
                                   type.GetText(), owner.GetText());
    return PString::FromFormat(u"%s %s %s %s", year.GetText(), make.GetText(), model.GetText(), type.GetText());
}

void FleetDbLogSink(const PChar* text)
{
    // The text is passed as an argument and not as the format, so a percent sign in it is logged
    // as it stands.
    LogDebug(u"FLEETDB: %s", text);
}
