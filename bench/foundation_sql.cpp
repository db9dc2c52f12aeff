// The same database workload through the SQL wrapper on a plain, an AES-128
// and an RC4 database: inserts, indexed selects and updates, with SQLite's
// default settings (full sync, 2 MB page cache). The tables outgrow the page
// cache, so selects keep reading (and decrypting) pages from the file.
// Writes run once more with synchronous=OFF ("nosync"): without the disk's
// flushes the cost of the ciphers shows undiluted.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "foundation/filetesthelpers.h"
#include "foundation/psqlcodec.h"
#include "foundation/psqldatabase.h"

namespace {

const uint32_t kTypes[] = {PSQL_ENCRYPTION_NONE, PSQL_ENCRYPTION_AES128, PSQL_ENCRYPTION_RC4};
const char* const kNames[] = {"plain", "aes128", "rc4"};
const int kRows = 60000;
const int kBatch = 100;

void Open(PSqlDatabase& db, const filetest::ScratchFolder& dir, int kind, bool sync = true)
{
    db.Open(filetest::P(dir.Path("db")), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kTypes[kind], u"bench password");
    if (!sync)
        db.ExecDml(u"PRAGMA synchronous=OFF");
}

void Label(benchmark::State& state)
{
    std::string label = kNames[state.range(0)];
    if (state.range(1) == 0)
        label += " nosync";
    state.SetLabel(label);
}

void Insert(PSqlDatabase& db, int id)
{
    db.ExecDml(PString::FromFormat(u"INSERT INTO readings(id, pid, value, label) VALUES(%d, %d, %d.5, 'vehicle %d reading')",
                                   id, (id * 7919) % kRows, id % 1000, id));
}

void CreateTable(PSqlDatabase& db)
{
    db.ExecDml(u"CREATE TABLE readings(id INTEGER PRIMARY KEY, pid INTEGER, value REAL, label TEXT)");
    db.ExecDml(u"CREATE INDEX readings_pid ON readings(pid)");
}

// A database with kRows rows indexed by pid, reopened so that its cache is cold.
void Prefill(PSqlDatabase& db, const filetest::ScratchFolder& dir, int kind, bool sync = true)
{
    Open(db, dir, kind);
    CreateTable(db);
    db.BeginTransaction(0);
    for (int id = 0; id < kRows; ++id)
        Insert(db, id);
    db.CommitTransaction();
    db.Close();
    Open(db, dir, kind, sync);
}

uint32_t NextKey(uint32_t& seed)
{
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % kRows;
}

void BM_Sql_Insert(benchmark::State& state)
{
    int kind = (int)state.range(0);
    filetest::ScratchFolder dir;
    PSqlDatabase db;
    Open(db, dir, kind, state.range(1) != 0);
    CreateTable(db);
    int id = 0;
    for (auto _ : state) {
        db.BeginTransaction(0);
        for (int i = 0; i < kBatch; ++i)
            Insert(db, id++);
        db.CommitTransaction();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    Label(state);
}
BENCHMARK(BM_Sql_Insert)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMicrosecond);

void BM_Sql_IndexedSelect(benchmark::State& state)
{
    int kind = (int)state.range(0);
    filetest::ScratchFolder dir;
    PSqlDatabase db;
    Prefill(db, dir, kind);
    uint32_t seed = 1;
    for (auto _ : state) {
        PSqlResultSet rs =
            db.ExecQuery(PString::FromFormat(u"SELECT id, value, label FROM readings WHERE pid = %u", NextKey(seed)));
        while (rs.NextRow())
            benchmark::DoNotOptimize(rs.GetStringField(2));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kNames[kind]);
}
BENCHMARK(BM_Sql_IndexedSelect)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_Sql_Update(benchmark::State& state)
{
    int kind = (int)state.range(0);
    filetest::ScratchFolder dir;
    PSqlDatabase db;
    Prefill(db, dir, kind, state.range(1) != 0);
    uint32_t seed = 7;
    for (auto _ : state) {
        db.BeginTransaction(0);
        for (int i = 0; i < kBatch; ++i)
            db.ExecDml(PString::FromFormat(u"UPDATE readings SET value = value + 1 WHERE pid = %u", NextKey(seed)));
        db.CommitTransaction();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    Label(state);
}
BENCHMARK(BM_Sql_Update)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMicrosecond);

// The codec alone: one 4096-byte page encrypted and decrypted.
void BM_PageCodec_RoundTrip(benchmark::State& state)
{
    int kind = (int)state.range(0);
    PByteString key = PSqlDatabase::FormKeyText(kTypes[kind], u"bench password");
    PSqlCodec codec;
    codec.SetKey(key.GetText(), key.GetLength());
    const uint32_t pageSize = 4096, reserve = codec.GetReserveBytes();
    std::vector<uint8_t> plain(pageSize, 0x42), page(pageSize);
    for (auto _ : state) {
        codec.EncodePage(plain.data(), page.data(), 5, pageSize, reserve, nullptr);
        codec.DecodePage(page.data(), 5, pageSize, reserve);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(state.iterations() * pageSize * 2);
    state.SetLabel(kNames[kind]);
}
BENCHMARK(BM_PageCodec_RoundTrip)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
