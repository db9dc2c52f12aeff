// Recordings are never lost: a recording's frames go to a recording file in
// the program's data folder as they come (see LogFileRecordingStore), and a
// recording that is not stored when it ends (power cut, killed program, full
// disk, no vehicle selected) stays there until it can be: at the next start,
// when a recording ends, or once a vehicle is selected.
//
// Threads: everything here runs on the worker, which owns the data log's
// recording and the stores into the vehicle database.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "foundation/pfiledurable.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/platform/psystemerror.h"
#include "foundation/platform/psystemfolders.h"
#include "foundation/ppath.h"
#include "foundation/ptime.h"

namespace {

const PChar kRecordingPrefix[] = u"recording-";
const char kRecordingExtension[] = ".drec";
const PChar kSetAsideExtension[] = u".unreadable";
// Names tried when a recording's file name is taken.
constexpr int kRecordingNameAttempts = 100;

PString Formatted(const PChar* format, const PString& text)
{
    return PString::FromFormat(AppTranslate(format).GetText(), text.GetText());
}

PString Formatted(const PChar* format, uint32_t number)
{
    return PString::FromFormat(AppTranslate(format).GetText(), number);
}

// The default name of a recording started at the time (UTC ms).
PString RecordingName(uint64_t startUtc)
{
    const PString never = AppTranslate(u"Never");
    return AppTranslate(u"Data Log ") +
           PTimeFormat(startUtc ? PTimeUtcToLocal(startUtc) : 0, PTIME_FORMAT_DEFAULT, never.GetText());
}

std::string Utf8(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

}  // namespace

void AppCore::SetRecordingFolder(const PString& folder)
{
    PMutexLocker lock(m_Mutex);
    m_RecordingFolder = folder;
}

PString AppCore::GetRecordingFolder()
{
    {
        PMutexLocker lock(m_Mutex);
        if (!m_RecordingFolder.IsEmpty())
            return m_RecordingFolder;
    }
    // Beside the vehicle database they are stored in: by default the
    // program's data folder.
    AppController* controller = GetAppController();
    PString database = controller ? controller->GetSettings().GetDatabasePath() : PString();
    int slash = -1;
    for (int i = 0; i < database.GetLength(); ++i)
        if (database[i] == u'/')
            slash = i;
    PString folder = slash > 0 ? database.Mid(0, slash) : PPathGetAppDataFolder(false);
    folder += u"/recordings";
    return folder;
}

void AppCore::BeginRecordingFile(uint64_t startUtc)
{
    const PString folder = GetRecordingFolder();
    PSystemCreatePrivateFolders(folder);
    AppCoreClock monotonic;
    {
        PMutexLocker lock(m_Mutex);
        monotonic = m_MonotonicClock;
    }
    const PString name = RecordingName(startUtc);
    const int32_t vehicle = GetSelectedVehicleKey();
    uint32_t rc = PFILE_ERR_EXISTS;
    PString path;
    for (int attempt = 1; rc == PFILE_ERR_EXISTS && attempt <= kRecordingNameAttempts; ++attempt) {
        path = folder + u"/" + kRecordingPrefix + PString::FromFormat(u"%llu", (unsigned long long)startUtc);
        if (attempt > 1)
            path += PString::FromFormat(u"-%d", attempt);
        path += PString(Utf8ToWideString(kRecordingExtension));
        rc = m_DataLog.BeginRecordingFile(path, startUtc, vehicle, name, monotonic);
    }
    if (rc == 0)
        return;
    LogInfo(u"%s", PString::FromFormat(AppTranslate(u"Warning: the recording file %s could not be made (error "
                                                      u"%u); the frames go to a temporary file, which a power "
                                                      u"cut would lose.")
                                           .GetText(),
                                       path.GetText(), rc)
                       .GetText());
    // Why, in the system's words: usually the folder cannot be written.
    PString why = PString::FromFormat(AppTranslate(u"error %u").GetText(), rc);
    if (access(Utf8(folder).c_str(), W_OK | X_OK) != 0)
        why = PSystemErrorText(errno);
    PString message = PString::FromFormat(AppTranslate(u"The recording file could not be made (%s):").GetText(),
                                          why.GetText());
    message += u"\n" + path + u"\n";
    // The user decides whether to drive on with a recording a power cut
    // would take: the application log alone is read only after the loss.
    // Where the vehicle database is closed too, nothing can store the
    // recording when it ends; promising that would cost the drive.
    if (!IsVehicleDatabaseOpen()) {
        message += AppTranslate(u"The vehicle database is not open either, so this recording\n"
                                u"cannot be stored. It runs in a temporary file; when it ends it\n"
                                u"can still be replayed (on-screen menu, \"Replay Data Log\") until a\n"
                                u"new recording or a loaded log takes its place, or Drivalto closes;\n"
                                u"then it is gone.");
        Alert(AppTranslate(u"Recording cannot be stored"), message, APP_ALERT_WARNING);
        return;
    }
    message += AppTranslate(u"The recording goes on in a temporary file, which a power cut\n"
                            u"would lose; it is stored when the recording ends.");
    Alert(AppTranslate(u"Recording not protected"), message, APP_ALERT_WARNING);
}

AppCore::LogStoreResult AppCore::StoreLogFile(LogFileBase& log, const PString& name, uint32_t vehicleKey)
{
    LogStoreResult result;
    PFileMemoryBuffer file;
    const uint32_t opened = file.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    if (opened != 0) {
        result.step = LogStoreResult::kMemoryFile;
        result.code = opened;
        return result;
    }
    const uint32_t saved = log.Save(&file, nullptr, nullptr, nullptr);
    if (saved != 0) {
        result.step = LogStoreResult::kLogWriter;
        result.code = saved;
        return result;
    }
    int64_t size = 0;
    file.GetDataSize(&size);
    OnRecordingStoreStep(kStoreStepBeforeDatabase);
    uint32_t logFileKey = 0;
    const FleetDbResult stored = m_VehicleDatabase.AddLogFile(logFileKey, vehicleKey, name, log.GetStartTime(),
                                                              log.GetComment(), static_cast<uint64_t>(size),
                                                              file.GetData());
    if (stored != FLEETDB_OK) {
        result.step = LogStoreResult::kDatabase;
        result.code = stored;
        // The file layer reports a full disk as SQLITE_FULL, a write refused
        // part way (a file size limit) as an I/O error.
        const int sql = FleetDb::GetLastSqlError() & 0xFF;
        result.diskFull = stored == FLEETDB_ERROR_CHANGE && (sql == SQLITE_FULL || sql == SQLITE_IOERR);
    }
    return result;
}

void AppCore::AlertStoreFailure(const LogStoreResult& result, const PString& name, bool kept)
{
    PString message;
    if (!name.IsEmpty())
        message = Formatted(u"The recording \"%s\" could not be stored.", name) + u"\n";
    if (result.diskFull) {
        message += Formatted(u"The disk is full (error %u saving log file to database).", result.code);
    } else {
        const PChar* format = result.step == LogStoreResult::kMemoryFile ? u"Error %u opening temp file."
                              : result.step == LogStoreResult::kLogWriter ? u"Error %u saving log file data."
                                                                          : u"Error %u saving log file to database.";
        message += Formatted(format, result.code);
    }
    if (kept) {
        message += u"\n";
        message += AppTranslate(u"The recording is kept; it will be stored when there is room:\n"
                                u"at the next start or when a recording ends.");
    }
    Alert(AppTranslate(u"Failed to save log file"), message, APP_ALERT_ERROR);
}

bool AppCore::IsStoredAlready(uint32_t vehicleKey, uint64_t startTime, const PString& name)
{
    PArrayUint32 keys;
    if (m_VehicleDatabase.GetVehicleLogFileKeys(vehicleKey, keys) != FLEETDB_OK)
        return false;
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        uint32_t owner = 0;
        uint64_t time = 0, size = 0;
        PString stored, comment;
        if (m_VehicleDatabase.GetLogFileInfo(*keys.GetAt(i), owner, stored, time, comment, size) == FLEETDB_OK &&
            time == startTime && stored == name)
            return true;
    }
    return false;
}

bool AppCore::FirstTimeToldOf(const PString& path)
{
    if (m_ToldRecordings.Find(path, nullptr, true))
        return false;
    m_ToldRecordings.Add(path);
    return true;
}

void AppCore::StoreRecordingsLeftBehind(const PString& except)
{
    const std::string folder = Utf8(GetRecordingFolder());
    std::vector<std::string> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() == kRecordingExtension && it->is_regular_file(error))
            paths.push_back(path.string());
    }
    // Their names begin with the start time: the oldest first.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        const PString wide = Utf8ToWideString(path.c_str());
        if (wide != except)
            StoreRecordingLeftBehind(wide);
    }
}

bool AppCore::StoreRecordingLeftBehind(const PString& path)
{
    LogFileVersion4 log;
    LogFileRecordingScan scan;
    const uint32_t opened = log.OpenRecordingFile(path, scan);
    // Being recorded or stored (by this program or another running one),
    // or gone meanwhile.
    if (opened == LOGFILE_RECORDING_BUSY || opened == LOGFILE_RECORDING_GONE)
        return false;
    // Renamed out of the way (no longer a recording to store) and kept for
    // a look, with the reason in the application log. The user is told
    // where it is: a file that vanishes from where a recording was kept,
    // without a word, looks like a lost drive.
    auto setAside = [&](const PChar* reason, const PChar* problem, const PString& whatWasStored) {
        const PString aside = path + kSetAsideExtension;
        const bool renamed = PFileRename(path, aside);
        LogInfo(u"%s", PString::FromFormat(AppTranslate(reason).GetText(), path.GetText(), aside.GetText()).GetText());
        // The paths on lines of their own: they are long.
        PString message = AppTranslate(problem) + u"\n" + path + u"\n" + whatWasStored + u"\n";
        message += renamed ? AppTranslate(u"It is kept, renamed, as") + u"\n" + aside + u"\n" +
                                 AppTranslate(u"Delete it once you no longer need it.")
                           : AppTranslate(u"It could not be renamed and stays where it is.");
        Alert(AppTranslate(u"Recording file set aside"), message, APP_ALERT_WARNING);
    };
    if (opened == LOGFILE_RECORDING_FOREIGN) {
        setAside(u"The file %s is not a recording this program can read; it was set aside as %s.",
                 u"This file in the recordings folder cannot be read as a recording\n"
                 u"(its header is damaged, or it is no recording):",
                 AppTranslate(u"Nothing could be stored from it."));
        return false;
    }
    // What could not be read after the last whole frame is kept for a look;
    // a cut costs nothing worth keeping.
    auto letGo = [&](const PString& whatWasStored) {
        if (scan.damaged)
            setAside(u"The recording file %s holds bytes after its last whole frame that could not be read; it was "
                     u"set aside as %s.",
                     u"This recording file holds bytes after its last whole frame\nthat cannot be read:",
                     whatWasStored);
        else
            log.RemoveRecordingFile();
    };
    if (log.GetFrameCount() == 0) {
        if (!scan.damaged)
            LogInfo(u"%s", Formatted(u"The recording file %s holds no frame and was removed.", path).GetText());
        letGo(AppTranslate(u"It holds no whole frame: nothing could be stored from it."));
        return true;
    }

    const PString name = scan.name.IsEmpty() ? RecordingName(scan.header.startTime) : scan.name;
    int32_t vehicle = scan.header.vehicleKey;
    if (vehicle == -1 || m_VehicleDatabase.VehicleExists(static_cast<uint32_t>(vehicle)) != FLEETDB_OK)
        vehicle = GetSelectedVehicleKey();
    if (vehicle == -1) {
        {
            PMutexLocker lock(m_Mutex);
            m_RecordingsWaitForVehicle = true;
        }
        if (FirstTimeToldOf(path))
            Alert(AppTranslate(u"You have not selected a vehicle"),
                  Formatted(u"The recording \"%s\" is kept\nand will be stored once a vehicle is selected.", name),
                  APP_ALERT_WARNING);
        return false;
    }
    const uint32_t key = static_cast<uint32_t>(vehicle);
    // The program ended after storing it and before removing its file.
    if (IsStoredAlready(key, scan.header.startTime, name)) {
        if (!scan.damaged)
            LogInfo(u"%s",
                    Formatted(u"The recording \"%s\" was stored already; its file was removed.", name).GetText());
        letGo(Formatted(u"Its whole frames were stored already, as \"%s\".", name));
        return true;
    }

    const PString statusText = Formatted(u"Storing recording: %s", name);
    PushStatusText(statusText);
    DescribeParameters(log, 0);
    const LogStoreResult result = StoreLogFile(log, name, key);
    PopStatusText(statusText);
    if (result.step != LogStoreResult::kStored) {
        if (FirstTimeToldOf(path))
            AlertStoreFailure(result, name, true);
        return false;
    }
    OnRecordingStoreStep(kStoreStepStored);
    letGo(Formatted(u"Its whole frames are stored in the vehicle database as \"%s\".", name));
    LogInfo(AppTranslate(u"Log file saved."));
    if (scan.header.ended)
        Alert(AppTranslate(u"Recording stored"),
              Formatted(u"The recording \"%s\" was not stored when it ended;\n"
                        u"it is now stored in the vehicle database.",
                        name),
              APP_ALERT_INFORMATION);
    else
        Alert(AppTranslate(u"Recording recovered"),
              Formatted(u"The program ended while recording \"%s\".\n"
                        u"The recording, up to that moment, is now stored in the vehicle database.",
                        name),
              APP_ALERT_INFORMATION);
    return true;
}
