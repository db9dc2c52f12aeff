// The user's stored log files: loading one (from the vehicle database or a
// path) into the data log, deleting and renaming. Called on the UI thread.

#include <cstring>
#include <memory>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/applog.h"
#include "core/apptranslate.h"
#include "core/runlooptasks.h"
#include "foundation/pfile.h"
#include "foundation/platform/psystemerror.h"
#include "foundation/prunloop.h"

namespace {

PString Formatted(const PChar* format, const PString& text)
{
    return PString::FromFormat(AppTranslate(format).GetText(), text.GetText());
}

PString Formatted(const PChar* format, uint32_t code)
{
    return PString::FromFormat(AppTranslate(format).GetText(), code);
}

}  // namespace

void AppCore::RequestMonitoringBeforeLoad()
{
    const uint32_t state = GetLoggingState();
    if (state == APP_LOGGING_MONITORING)
        return;
    PRunLoop* worker = GetWorkerRunLoop();
    if (IsWorkerThread() || !worker) {
        LoggingSetState(APP_LOGGING_MONITORING);
        return;
    }
    PVariantList args;
    args.AppendCopy(PVariant(static_cast<unsigned>(APP_LOGGING_MONITORING)));
    PostRunLoopTask(worker, kWorkerTaskLoggingSetState, args);
    if (state != APP_LOGGING_RECORDING)
        return;
    // Leaving recording saves the recording from the data log, so that must
    // have ended before the log is replaced: the worker stores the new state
    // first and saves afterwards, so the state alone does not tell. The
    // worker's status texts and alerts come through this thread's loop
    // meanwhile, so it keeps running.
    auto recordingOrSaving = [this] {
        PMutexLocker lock(m_Mutex);
        return m_LoggingState == APP_LOGGING_RECORDING || m_StoringRecording;
    };
    PRunLoop* ui = GetUiRunLoop();
    while (recordingOrSaving() && GetWorkerRunLoop()) {
        if (ui && IsUiThread())
            ui->RunPending(1, true, PRunLoopModeNormal, PRUNLOOP_SOURCE_MESSAGE);
        else
            PSleep(1);
    }
}

bool AppCore::FinishLogLoad(const PString& statusText, uint32_t result)
{
    PopStatusText(statusText);
    if (result != 0) {
        PString message = Formatted(u"Error %u opening log file data.", result);
        // A log is unpacked frame by frame into a file in the temporary
        // folder; when that folder refuses them, the code alone would send
        // the driver looking at the log, which is sound.
        if (result == LOGFILE_ERR_WRITE && m_DataLog.GetLostFrameCount() != 0) {
            const int error = m_DataLog.GetFrameStoreError();
            const PString folder = m_DataLog.GetFrameStoreFolder();
            message += u"\n\n";
            message += error != 0 ? PString::FromFormat(AppTranslate(u"The log could not be unpacked into the "
                                                                     u"temporary folder %s: %s.")
                                                            .GetText(),
                                                        folder.GetText(), PSystemErrorText(error).GetText())
                                  : Formatted(u"The log could not be unpacked into the temporary folder %s.", folder);
            message += u"\n";
            message += AppTranslate(u"Make room in that folder (or let it be written) and load the log again.");
        }
        Alert(AppTranslate(u"Failed to open log file"), message, APP_ALERT_ERROR);
        return false;
    }
    LogInfo(AppTranslate(u"Log file loaded."));
    // The menu's entries depend on what is loaded.
    if (AppController* controller = GetAppController())
        controller->GetOnScreenMenu().Reset();
    return true;
}

bool AppCore::LoadLogFileFromDatabase(uint32_t logFileKey)
{
    RequestMonitoringBeforeLoad();
    uint32_t vehicleKey = 0;
    uint64_t time = 0, size = 0;
    PString name, comment;
    if (m_VehicleDatabase.GetLogFileInfo(logFileKey, vehicleKey, name, time, comment, size) != FLEETDB_OK)
        name.Clear();

    const PString statusText = Formatted(u"Loading Log File: %s", name);
    PushStatusText(statusText);
    PFile* raw = nullptr;
    const FleetDbResult read = m_VehicleDatabase.GetLogFileData(logFileKey, raw);
    std::unique_ptr<PFile> file(raw);
    if (read != FLEETDB_OK || !file) {
        PopStatusText(statusText);
        Alert(AppTranslate(u"Failed to load log file"),
              Formatted(u"Error %u loading log file data.", static_cast<uint32_t>(read)), APP_ALERT_ERROR);
        return false;
    }
    const uint32_t result = ReplaceDataLog([&] { return m_DataLog.Load(file.get(), nullptr, nullptr, nullptr); });
    file.reset();
    return FinishLogLoad(statusText, result);
}

bool AppCore::OpenLogFile(const PString& path)
{
    RequestMonitoringBeforeLoad();
    const PString statusText = Formatted(u"Loading Log File: %s", path);
    PushStatusText(statusText);
    return FinishLogLoad(statusText,
                         ReplaceDataLog([&] { return m_DataLog.LoadFromPath(path, nullptr, nullptr, nullptr); }));
}

bool AppCore::DeleteLogFile(uint32_t logFileKey)
{
    uint32_t vehicleKey = 0;
    uint64_t time = 0, size = 0;
    PString name, comment;
    m_VehicleDatabase.GetLogFileInfo(logFileKey, vehicleKey, name, time, comment, size);
    const PString statusText = Formatted(u"Deleting log File: %s", name);
    PushStatusText(statusText);
    const FleetDbResult result = m_VehicleDatabase.DeleteLogFile(logFileKey);
    PopStatusText(statusText);
    if (result != FLEETDB_OK) {
        Alert(AppTranslate(u"Failed to delete log file"),
              Formatted(u"Error %u deleting log file.", static_cast<uint32_t>(result)), APP_ALERT_ERROR);
        return false;
    }
    LogInfo(AppTranslate(u"Log file deleted."));
    return true;
}

bool AppCore::RenameLogFile(uint32_t logFileKey, const PString& name)
{
    const FleetDbResult result = m_VehicleDatabase.RenameLogFile(logFileKey, name);
    if (result == FLEETDB_OK)
        return true;
    Alert(AppTranslate(u"Failed to rename log file"),
          Formatted(u"Error %u renaming log file.", static_cast<uint32_t>(result)), APP_ALERT_ERROR);
    return false;
}
