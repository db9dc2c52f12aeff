// Storing and loading the hour log (72,000 frames of 50 values) through the
// vehicle database: Save into a memory file and AddLogFile, GetLogFileData
// and Load. Beside it, in the same run, the same bytes inserted into and
// selected from a plain SQLite file through SQLite's own interface, with
// the same default settings (rollback journal, full sync). Each round uses
// fresh files; medians over the rounds.
//
//   bench_fleetdb_logs [rounds]
#include "fleetdb/fleetdb.h"
#include "foundation/filetesthelpers.h"
#include "foundation/pfilememorybuffer.h"
#include "logfile/logfileversion4.h"
#include "logfilebench.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

double Ms(uint64_t startNs)
{
    return (logbench::NowNs() - startNs) / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        exit(1);
    }
}

// The stock-interface baseline: one row with the blob in a transaction.
double PlainInsert(const std::string& path, const uint8_t* bytes, int length)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK,
        "plain open");
    Check(sqlite3_exec(
              db, "CREATE TABLE LOG_FILE_DATA (LOGFILE_KEY INTEGER, LOGFILE_DATA BLOB);", nullptr, nullptr, nullptr)
            == SQLITE_OK,
        "plain create");
    uint64_t start = logbench::NowNs();
    sqlite3_stmt* insert = nullptr;
    sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(
        db, "INSERT INTO LOG_FILE_DATA (LOGFILE_KEY, LOGFILE_DATA) VALUES (0, ?1);", -1, &insert, nullptr);
    sqlite3_bind_blob(insert, 1, bytes, length, SQLITE_TRANSIENT);
    Check(sqlite3_step(insert) == SQLITE_DONE, "plain insert");
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK, "plain commit");
    double ms = Ms(start);
    sqlite3_close(db);
    return ms;
}

double PlainSelect(const std::string& path, std::vector<uint8_t>& out)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "plain reopen");
    uint64_t start = logbench::NowNs();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM LOG_FILE_DATA WHERE LOGFILE_KEY = 0;", -1, &select, nullptr);
    Check(sqlite3_step(select) == SQLITE_ROW, "plain select");
    const uint8_t* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select, 1));
    out.assign(blob, blob + sqlite3_column_bytes(select, 1));
    sqlite3_finalize(select);
    double ms = Ms(start);
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    filetest::ScratchFolder dir;
    LogFileVersion4 log;
    logbench::RecordHour(log);

    std::vector<double> save, store, insert, read, select, load;
    int64_t size = 0;
    for (int round = 0; round < rounds; ++round) {
        PFileMemoryBuffer saved;
        Check(saved.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) == PFILE_OK,
            "memory file");
        uint64_t start = logbench::NowNs();
        Check(log.Save(&saved, nullptr, nullptr, nullptr) == 0, "save");
        save.push_back(Ms(start));
        saved.GetDataSize(&size);

        std::string fleetPath = dir.Path("fleet" + std::to_string(round) + ".vdb");
        std::string plainPath = dir.Path("plain" + std::to_string(round) + ".db");
        FleetDb db;
        uint32_t vehicle = 0, key = 0;
        Check(db.Open(filetest::P(fleetPath), FLEETDB_OPEN_CREATE) == FLEETDB_OK, "fleet open");
        Check(db.AddVehicle(vehicle, u"", 1, u"2004", u"Ford", u"Focus", u"") == FLEETDB_OK, "vehicle");
        start = logbench::NowNs();
        Check(db.AddLogFile(key, vehicle, u"hour", logbench::kStartTime, u"", (uint64_t)size, saved.GetData())
                == FLEETDB_OK,
            "store");
        store.push_back(Ms(start));
        insert.push_back(PlainInsert(plainPath, saved.GetData(), (int)size));
        db.Close();

        // Read on a fresh connection, so the bytes come from the file.
        Check(db.Open(filetest::P(fleetPath), 0) == FLEETDB_OK, "fleet reopen");
        PFile* file = nullptr;
        start = logbench::NowNs();
        Check(db.GetLogFileData(key, file) == FLEETDB_OK, "read");
        read.push_back(Ms(start));
        std::unique_ptr<PFile> owned(file);
        db.Close();
        std::vector<uint8_t> plainBytes;
        select.push_back(PlainSelect(plainPath, plainBytes));
        Check(plainBytes.size() == (size_t)size, "plain bytes");

        LogFileVersion4 loaded;
        start = logbench::NowNs();
        Check(loaded.Load(file, nullptr, nullptr, nullptr) == 0, "load");
        load.push_back(Ms(start));
        Check(loaded.GetFrameCount() == logbench::kFrames, "frames");
    }

    printf("hour log: %u frames of %u values, %.1f MB saved; %d rounds, medians in ms\n", logbench::kFrames,
        logbench::kPids, size / 1e6, rounds);
    printf("  store: AddLogFile (encrypted)      %9.2f   plain insert        %9.2f   ratio %.2fx\n", Median(store),
        Median(insert), Median(store) / Median(insert));
    printf("  read:  GetLogFileData (encrypted)  %9.2f   plain select + copy %9.2f   ratio %.2fx\n", Median(read),
        Median(select), Median(read) / Median(select));
    printf("  whole save: Save %.2f + AddLogFile %.2f = %.2f\n", Median(save), Median(store),
        Median(save) + Median(store));
    printf("  whole load: GetLogFileData %.2f + Load %.2f = %.2f\n", Median(read), Median(load),
        Median(read) + Median(load));
    return 0;
}
