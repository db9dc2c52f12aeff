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

// Records one log, encodes it into a memory buffer, stores and reads those bytes in two databases
// side by side, and finally decodes the copy that was read back. Each stage feeds the next: saved
// holds the encoded bytes for both inserts, key names the stored log for the read, and stored
// keeps the file that Load decodes. Figures collects the milliseconds of one step over the rounds,
// and Row sets such a series beside its baseline.
double Ms(uint64_t startNs)
{
    return (logbench::NowNs() - startNs) / 1e6;
}

using logbench::Check;
using logbench::Median;

// The stock-interface baseline: one row with the blob in a transaction.
double PlainInsert(const std::string& path, const uint8_t* bytes, int length)
{
    // The caller removes the file beforehand, since CREATE TABLE fails when the table is already
    // there.
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK,
        "plain open");
    Check(sqlite3_exec(
              db, "CREATE TABLE LOG_FILE_DATA (LOGFILE_KEY INTEGER, LOGFILE_DATA BLOB);", nullptr, nullptr, nullptr)
            == SQLITE_OK,
        "plain create");
    // The clock starts after the open and the table's creation and stops after COMMIT, so the
    // figure holds the transaction with its sync but not the set-up.
    uint64_t start = logbench::NowNs();
    sqlite3_stmt* insert = nullptr;
    // IMMEDIATE takes the write lock here instead of at the first write.
    sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(
        db, "INSERT INTO LOG_FILE_DATA (LOGFILE_KEY, LOGFILE_DATA) VALUES (0, ?1);", -1, &insert, nullptr);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so one copy of the whole log
    // is part of the time.
    sqlite3_bind_blob(insert, 1, bytes, length, SQLITE_TRANSIENT);
    Check(sqlite3_step(insert) == SQLITE_DONE, "plain insert");
    // The statement must be finalized before sqlite3_close, which refuses to close a connection
    // that still has one.
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK, "plain commit");
    double ms = Ms(start);
    sqlite3_close(db);
    return ms;
}

// Returns the milliseconds for preparing, stepping and copying the blob into out; opening the file
// stays outside the clock.
double PlainSelect(const std::string& path, std::vector<uint8_t>& out)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "plain reopen");
    uint64_t start = logbench::NowNs();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM LOG_FILE_DATA WHERE LOGFILE_KEY = 0;", -1, &select, nullptr);
    Check(sqlite3_step(select) == SQLITE_ROW, "plain select");
    // Column 1 is LOGFILE_DATA, after the key in column 0. The pointer belongs to the statement,
    // so the bytes are copied out before sqlite3_finalize ends its life.
    const uint8_t* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select, 1));
    out.assign(blob, blob + sqlite3_column_bytes(select, 1));
    sqlite3_finalize(select);
    double ms = Ms(start);
    sqlite3_close(db);
    return ms;
}

struct Figures {
    std::vector<double> values;
    // The leading :: reaches the free function; a plain Median here would find this member, which
    // takes no argument.
    double Median() const { return ::Median(values); }
    // Needs at least one value, since the end iterator is dereferenced otherwise; main's round
    // counts are at least 1.
    double Min() const { return *std::min_element(values.begin(), values.end()); }
};

// A ratio above 1 means ours took longer: medians of 30 and 20 ms print 1.50x. The two minima may
// come from different rounds.
void Row(const char* name, const Figures& ours, const char* baselineName, const Figures& baseline)
{
    printf("  %-28s %9.2f (min %9.2f)   %-20s %9.2f (min %9.2f)   ratio %.2fx (min %.2fx)\n", name, ours.Median(),
        ours.Min(), baselineName, baseline.Median(), baseline.Min(), ours.Median() / baseline.Median(),
        ours.Min() / baseline.Min());
}

} // namespace

int main(int argc, char** argv)
{
    // A word that is no number gives 0 from atoi and is raised to 1, so the vectors below are
    // never empty.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const int codecRounds = 3; // Save and Load, which take seconds each
    filetest::ScratchFolder dir;
    LogFileVersion4 log;
    logbench::RecordHour(log);

    Figures save, store, insert, read, select, load;
    PFileMemoryBuffer saved;
    for (int round = 0; round < codecRounds; ++round) {
        // The buffer is reused, so the previous round's contents are closed first; the last
        // round's bytes stay for the database rounds.
        saved.Close();
        Check(saved.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) == PFILE_OK,
            "memory file");
        uint64_t start = logbench::NowNs();
        Check(log.Save(&saved, nullptr, nullptr, nullptr) == 0, "save");
        save.values.push_back(Ms(start));
    }
    int64_t size = 0;
    saved.GetDataSize(&size);

    std::unique_ptr<PFile> stored;
    for (int round = 0; round < rounds; ++round) {
        std::string fleetPath = dir.Path("fleet.vdb"), plainPath = dir.Path("plain.db");
        std::filesystem::remove(fleetPath);
        std::filesystem::remove(plainPath);
        FleetDb db;
        uint32_t vehicle = 0, key = 0;
        Check(db.Open(filetest::P(fleetPath), FLEETDB_OPEN_CREATE) == FLEETDB_OK, "fleet open");
        Check(db.AddVehicle(vehicle, u"", 1, u"2004", u"Ford", u"Focus", u"") == FLEETDB_OK, "vehicle");
        // Which of the two goes first alternates, so neither always meets
        // the other's write-back.
        for (int turn = 0; turn < 2; ++turn) {
            // In round 0 the sum is 0 on the first turn, so the fleet database goes first; in
            // round 1 it is 1, so the plain file does.
            if ((turn + round) % 2 == 0) {
                uint64_t start = logbench::NowNs();
                Check(db.AddLogFile(key, vehicle, u"hour", logbench::kStartTime, u"", (uint64_t)size, saved.GetData())
                        == FLEETDB_OK,
                    "store");
                store.values.push_back(Ms(start));
            } else {
                insert.values.push_back(PlainInsert(plainPath, saved.GetData(), (int)size));
            }
        }
        db.Close();

        // Read on a fresh connection, so the bytes come from the file.
        Check(db.Open(filetest::P(fleetPath), 0) == FLEETDB_OK, "fleet reopen");
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn + round) % 2 == 0) {
                PFile* file = nullptr;
                uint64_t start = logbench::NowNs();
                Check(db.GetLogFileData(key, file) == FLEETDB_OK, "read");
                read.values.push_back(Ms(start));
                // The unique_ptr takes the file over after the time is taken, so freeing the
                // previous round's file is not measured. The last one survives the loop for Load.
                stored.reset(file);
            } else {
                std::vector<uint8_t> plainBytes;
                select.values.push_back(PlainSelect(plainPath, plainBytes));
                Check(plainBytes.size() == (size_t)size, "plain bytes");
            }
        }
    }

    for (int round = 0; round < codecRounds; ++round) {
        // Each round decodes the same file, so the position goes back to the start, outside the
        // clock.
        Check(stored->Seek(0, PFILE_SEEK_SET) == PFILE_OK, "rewind");
        LogFileVersion4 loaded;
        uint64_t start = logbench::NowNs();
        Check(loaded.Load(stored.get(), nullptr, nullptr, nullptr) == 0, "load");
        load.values.push_back(Ms(start));
        Check(loaded.GetFrameCount() == logbench::kFrames, "frames");
    }

    printf("hour log: %u frames of %u values, %.1f MB saved; database %d rounds, Save and Load %d; ms\n",
        logbench::kFrames, logbench::kPids, size / 1e6, rounds, codecRounds);
    Row("AddLogFile (encrypted)", store, "plain insert", insert);
    Row("GetLogFileData (encrypted)", read, "plain select + copy", select);
    // These totals add the medians of separate steps; no round timed a save or load as a whole.
    printf("  whole save: Save %.2f + AddLogFile %.2f = %.2f (medians)\n", save.Median(), store.Median(),
        save.Median() + store.Median());
    printf("  whole load: GetLogFileData %.2f + Load %.2f = %.2f (medians)\n", read.Median(), load.Median(),
        read.Median() + load.Median());
    return 0;
}
