// A one-hour recording (20 parameters at 10 frames/s, 36,000 frames) kept in
// the vehicle database beside the same log as a plain file, in the same run:
//
//   save:  written as a version-4 log into a memory file and added as a
//          stored log file (the steps the application's save takes), beside
//          the version-4 log written straight to a disk file;
//   load:  AppCore::LoadLogFileFromDatabase beside AppCore::OpenLogFile of
//          the disk file (the same core path, read from the other store).
//
// Each round uses fresh files; the order of the pair alternates; medians.
//
//   bench_drivaltocore_logsave [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/appcore.h"
#include "fleetdb/fleetdb.h"
#include "foundation/filetesthelpers.h"
#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"
#include "logfile/logfileversion4.h"
#include "logfilebench.h"

namespace {

constexpr uint32_t kPids = 20;
constexpr uint64_t kPeriodMs = 100;

double Ms(uint64_t startNs)
{
    return (logbench::NowNs() - startNs) / 1e6;
}

using logbench::Check;
using logbench::Median;

double SaveToDatabase(LogFileBase& log, FleetDb& db, uint32_t vehicle, uint32_t& key)
{
    const uint64_t start = logbench::NowNs();
    PFileMemoryBuffer memory;
    Check(memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) == PFILE_OK, "memory");
    Check(log.Save(&memory, nullptr, nullptr, nullptr) == 0, "save to memory");
    int64_t size = 0;
    memory.GetDataSize(&size);
    Check(db.AddLogFile(key, vehicle, u"hour", log.GetStartTime(), log.GetComment(), uint64_t(size),
                        memory.GetData()) == FLEETDB_OK,
          "store");
    return Ms(start);
}

double SaveToFile(LogFileBase& log, const std::string& path)
{
    const uint64_t start = logbench::NowNs();
    PFileStdio file;
    Check(file.Open(filetest::P(path), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) == PFILE_OK,
          "disk file");
    Check(log.Save(&file, nullptr, nullptr, nullptr) == 0, "save to file");
    file.Close();
    return Ms(start);
}

void Row(const char* name, const std::vector<double>& ours, const char* baselineName,
         const std::vector<double>& baseline)
{
    printf("  %-26s %9.1f ms   %-22s %9.1f ms   ratio %.2fx\n", name, Median(ours), baselineName, Median(baseline),
           Median(ours) / Median(baseline));
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    filetest::ScratchFolder dir;
    LogFileVersion4 recording;
    logbench::RecordHour(recording, kPids, kPeriodMs);
    const uint32_t frames = recording.GetFrameCount();

    std::vector<double> dbSave, fileSave, dbLoad, fileLoad;
    for (int round = 0; round < rounds; ++round) {
        const std::string dbPath = dir.Path("fleet.vdb"), logPath = dir.Path("hour.dlg");
        std::filesystem::remove(dbPath);
        std::filesystem::remove(logPath);
        AppCore core;
        FleetDb& db = core.GetVehicleDatabase();
        uint32_t vehicle = 0, key = 0;
        Check(db.Open(filetest::P(dbPath), FLEETDB_OPEN_CREATE) == FLEETDB_OK, "database");
        Check(db.AddVehicle(vehicle, u"", 1, u"2012", u"Test", u"Car", u"") == FLEETDB_OK, "vehicle");

        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + round) % 2 == 0)
                dbSave.push_back(SaveToDatabase(recording, db, vehicle, key));
            else
                fileSave.push_back(SaveToFile(recording, logPath));
        }
        for (int turn = 0; turn < 2; ++turn) {
            const uint64_t start = logbench::NowNs();
            if ((turn + round) % 2 == 0) {
                Check(core.LoadLogFileFromDatabase(key), "load from database");
                dbLoad.push_back(Ms(start));
            } else {
                Check(core.OpenLogFile(filetest::P(logPath)), "open file");
                fileLoad.push_back(Ms(start));
            }
            Check(core.GetDataLog().GetFrameCount() == frames, "frames");
            core.GetDataLog().Clear();
        }
    }
    printf("one hour, %u parameters, %u frames, %.1f MB; %d rounds, medians\n", kPids, frames,
           std::filesystem::file_size(dir.Path("hour.dlg")) / 1e6, rounds);
    Row("save into the database", dbSave, "save to a plain file", fileSave);
    Row("load from the database", dbLoad, "open the plain file", fileLoad);
    return 0;
}
