// What keeping a recording safe from power cuts costs, in the same run:
//
//   write-through: the core records the ELM simulator without delays on a
//     loopback TCP port (the worker thread scanning five parameters as fast
//     as the adapter answers) into a recording file that is written through
//     and put on the disk each second, beside the same recording kept in a
//     temporary file as every recording was before (the recording folder
//     made unusable, so the core falls back to it). Frames stored per
//     second; target: the recording file within 10 % of the temporary file.
//   recovery: an hour's recording left behind by a power cut (50 parameters
//     at 20 Hz, 72,000 frames) read and stored by the start-up pass
//     (AppCore::StoreRecordingsLeftBehind), beside the ordinary store of the
//     same hour when a recording ends (AppCore::SaveLoggedData). It runs on
//     the worker after the window is up, so it delays no start-up; the
//     figure says how long the worker is busy with it.
//
//   bench_drivaltocore_recording [seconds per write-through run]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/runlooptasks.h"
#include "core/workerthread.h"
#include "drivaltocore/coretesthelpers.h"
#include "foundation/filetesthelpers.h"
#include "foundation/ptime.h"
#include "logfile/logfileversion4.h"
#include "logfilebench.h"
#include "sim/elmsimulator.h"

namespace {

using filetest::P;

using logbench::Check;
using logbench::Median;

double Seconds(uint64_t startNs)
{
    return (logbench::NowNs() - startNs) / 1e9;
}

// The program's core with its worker thread, connected to the simulator.
class Program {
public:
    Program()
    {
        SetAppController(&m_Controller);
        AppSettings& settings = m_Controller.GetSettings();
        settings.CreateDocument(u"global_config_settings");
        settings.SetDatabasePath(P(m_Folder.Path("kvx_fleetdb.vdb")));
        settings.SetInterfaceType(u"ELM");
        m_Sim.SetPaced(false);
        Check(m_Sim.ServeTcp(), "simulator");
        settings.SetString(u"OBDII", u"DataPort", P(m_Sim.GetTcpName()));
        m_Ui = PRunLoopGetCurrent(true);
        SetUiRunLoop(m_Ui);
        RegisterUiTaskHandlers();
        Check(Core().OpenVehicleDatabase(), "vehicle database");
        uint32_t vehicle = 0;
        Check(Core().GetVehicleDatabase().AddVehicle(vehicle, u"OBDII_GENERIC", 1, u"2015", u"Test", u"Car", u"") ==
                  FLEETDB_OK,
              "vehicle");
        StartWorkerThread();
        PVariantList none;
        PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskLoadObdiiDatabases, none);
        PArrayString pids;
        for (const PChar* id : {u"SAE.LOAD_PCT", u"SAE.ECT", u"SAE.RPM", u"SAE.VSS", u"SAE.MAF"})
            pids.Add(id);
        Core().SetLoggingPidList(pids);
        bool open = false;
        OnWorker([&] {
            Core().SelectVehicle(int32_t(vehicle));
            open = Core().OpenObdiiConnection(u"OBDII_GENERIC", false, false);
        });
        Check(open, "connection");
        Pump(1.0);  // monitoring settles
    }
    ~Program()
    {
        StopWorkerThread();
        for (int i = 0; i < 5000 && IsWorkerThreadRunning(); ++i)
            m_Ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        ReapWorkerThread();
        Core().Shutdown();
        m_Sim.Stop();
        SetAppController(nullptr);
        SetUiRunLoop(nullptr);
        SetWorkerRunLoop(nullptr);
        PRunLoopRemoveCurrent();
    }

    AppCore& Core() { return m_Controller.GetCore(); }
    void OnWorker(const std::function<void()>& work) { RunOnWorker(m_Ui, work); }
    void Pump(double seconds)
    {
        const uint64_t start = logbench::NowNs();
        while (Seconds(start) < seconds)
            m_Ui->RunPending(1, true, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
    }
    // Frames stored per second over a recording of the given length.
    double Record(double seconds, bool recordingFile)
    {
        // A file where the folder should be: no recording file can be made.
        filetest::WriteRaw(m_Folder.Path("not-a-folder"), "x");
        Core().SetRecordingFolder(recordingFile ? PString() : P(m_Folder.Path("not-a-folder/recordings")));
        uint64_t start = 0;
        bool file = false;
        OnWorker([&] {
            Core().LoggingSetState(APP_LOGGING_RECORDING);
            file = !Core().GetDataLog().GetRecordingFilePath().IsEmpty();
            start = logbench::NowNs();
        });
        Check(file == recordingFile, "the recording's store");
        Pump(seconds);
        double rate = 0;
        OnWorker([&] {
            rate = Core().GetDataLog().GetFrameCount() / Seconds(start);
            Check(Core().GetDataLog().GetLostFrameCount() == 0, "no frame lost");
            Core().LoggingSetState(APP_LOGGING_MONITORING);
        });
        return rate;
    }

private:
    filetest::ScratchFolder m_Folder;
    AppController m_Controller;
    ElmSimulator m_Sim;
    PRunLoop* m_Ui = nullptr;
};

void WriteThrough(double seconds)
{
    std::vector<double> file, temporary;
    {
        Program program;
        for (int round = 0; round < 6; ++round) {
            const bool recordingFile = round % 2 == 0;
            (recordingFile ? file : temporary).push_back(program.Record(seconds, recordingFile));
        }
    }
    printf("write-through, the core recording the simulator without delays (TCP, 5 parameters), %.0f s a run, "
           "medians of 3:\n",
           seconds);
    printf("  recording file (written through, on the disk each second) %8.0f frames/s\n", Median(file));
    printf("  temporary file (the store before)                         %8.0f frames/s\n", Median(temporary));
    printf("  recording file / temporary file: %.1f %% (target at least 90 %%)\n",
           100 * Median(file) / Median(temporary));
}

void Recovery()
{
    filetest::ScratchFolder dir;
    const std::string recordings = dir.Path("recordings");
    std::filesystem::create_directory(recordings);
    AppCore core;
    core.SetRecordingFolder(P(recordings));
    FleetDb& db = core.GetVehicleDatabase();
    uint32_t vehicle = 0;
    Check(db.Open(P(dir.Path("fleet.vdb")), FLEETDB_OPEN_CREATE) == FLEETDB_OK, "database");
    Check(db.AddVehicle(vehicle, u"", 1, u"2012", u"Test", u"Car", u"") == FLEETDB_OK, "vehicle");

    // The hour as a power cut leaves it: recorded, never ended.
    uint64_t start = logbench::NowNs();
    {
        LogFileBase left;
        Check(left.BeginRecordingFile(P(recordings + "/recording-1.drec"), logbench::kStartTime, int32_t(vehicle),
                                      u"Data Log hour", PTimeGetMonotonicMs) == 0,
              "recording file");
        logbench::Values values;
        for (uint32_t f = 0; f < logbench::kFrames; ++f)
            logbench::RecordFrame(left, values, f);
    }
    const double recorded = Seconds(start);
    const double megabytes = std::filesystem::file_size(recordings + "/recording-1.drec") / 1e6;

    start = logbench::NowNs();
    {
        LogFileVersion4 probe;
        LogFileRecordingScan scan;
        Check(probe.OpenRecordingFile(P(recordings + "/recording-1.drec"), scan) == LOGFILE_RECORDING_OK &&
                  probe.GetFrameCount() == logbench::kFrames,
              "read back");
    }
    const double scanned = Seconds(start);

    start = logbench::NowNs();
    core.StoreRecordingsLeftBehind();
    const double recovered = Seconds(start);
    PArrayUint32 keys;
    db.GetVehicleLogFileKeys(vehicle, keys);
    Check(keys.GetCount() == 1 && std::filesystem::is_empty(recordings), "stored");

    // Baseline: the same hour stored when a recording ends.
    logbench::RecordHour(core.GetDataLog());
    start = logbench::NowNs();
    Check(core.SaveLoggedData(u"Data Log hour", int32_t(vehicle)), "save");
    const double saved = Seconds(start);

    printf("recovery of an hour left behind (%u frames x %u values, %.0f MB; recorded in %.1f s):\n",
           logbench::kFrames, logbench::kPids, megabytes, recorded);
    printf("  read back (the start-up pass's first step)          %6.2f s\n", scanned);
    printf("  stored by the start-up pass                         %6.2f s\n", recovered);
    printf("  baseline, the same hour stored when recording ends  %6.2f s (recovery / baseline %.2fx)\n", saved,
           recovered / saved);
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 5.0;
    WriteThrough(seconds);
    Recovery();
    return 0;
}
