// The built OBD-II database, encrypted (share/drivalto/pobdii.001) beside
// its plain copy in the same run: opening it and reading what selecting the
// generic vehicle and loading its parameter set read, and looking up
// trouble-code descriptions one code at a time, with the queries the
// database reader runs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/filetesthelpers.h"
#include "foundation/psqldatabase.h"

#ifdef DRIVALTO_POBDII_FILE

namespace {

using filetest::P;
using filetest::S;

const char* const kNames[] = {"plain copy", "encrypted"};
const int kLookups = 100;

std::string Password()
{
    std::string text = filetest::ReadRaw(std::string(DRIVALTO_DATA_DIR) + "/obdii/pobdii.password").value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

void Open(PSqlDatabase& db, int kind)
{
    if (kind == 0)
        db.Open(P(DRIVALTO_POBDII_PLAIN), 1, PSQL_ENCRYPTION_NONE, PString());
    else
        db.Open(P(DRIVALTO_POBDII_FILE), 1, PSQL_ENCRYPTION_AUTO, P(Password()));
}

// Reads every column of every row, as the loaders do.
size_t ReadAll(PSqlDatabase& db, const PString& sql)
{
    size_t characters = 0;
    PSqlResultSet rows = db.ExecQuery(sql);
    while (rows.NextRow())
        for (int i = 0; i < rows.GetFieldCount(); ++i)
            characters += (size_t)rows.GetStringField(i).GetLength();
    return characters;
}

// Open, validate, trouble-code tables, the generic vehicle and its system,
// and the whole parameter table.
void BM_Pobdii_OpenAndLoadParameterSet(benchmark::State& state)
{
    int kind = (int)state.range(0);
    state.SetLabel(kNames[kind]);
    for (auto _ : state) {
        PSqlDatabase db;
        Open(db, kind);
        size_t n = (size_t)db.ExecScalar(u"SELECT COMPATIBILITY_LEVEL FROM _OBDII_MASTER_LIST_;");
        n += (size_t)db.ExecScalar(u"SELECT DATABASE_REVISION FROM _OBDII_MASTER_LIST_;");
        n += ReadAll(db, u"SELECT * FROM _DTC_MASTER_LIST_");
        n += ReadAll(db, u"SELECT * FROM _VEHICLE_MASTER_LIST_ WHERE (OBDII_KEY = 'NO_OBDII_KEY' OR OBDII_KEY = "
                         u"'OBDII_GENERIC');");
        n += ReadAll(db, u"SELECT * FROM _DIAGNOSTIC_SYSTEM_MASTER_LIST_ WHERE SYSTEM_ID = 'OBDII_GENERIC';");
        n += ReadAll(db, u"SELECT * FROM OBDII_MODE01_PARAMETERS;");
        benchmark::DoNotOptimize(n);
    }
}

// kLookups codes spread over the whole table, one query each.
void BM_Pobdii_DescriptionLookup(benchmark::State& state)
{
    int kind = (int)state.range(0);
    state.SetLabel(kNames[kind]);
    PSqlDatabase db;
    Open(db, kind);
    std::vector<PString> queries;
    PSqlResultSet codes = db.ExecQuery(u"SELECT DTC FROM OBDII_DTC_DESCRIPTIONS ORDER BY rowid");
    std::vector<PString> all;
    while (codes.NextRow())
        all.push_back(codes.GetStringField(0));
    codes.Finalize();
    for (int i = 0; i < kLookups; ++i)
        queries.push_back(PString::FromFormat(u"SELECT * FROM OBDII_DTC_DESCRIPTIONS WHERE DTC = '%s'",
                                              all[(size_t)i * all.size() / kLookups].GetText()));
    for (auto _ : state) {
        size_t n = 0;
        for (const PString& query : queries)
            n += ReadAll(db, query);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    state.counters["per_lookup"] =
        benchmark::Counter(double(kLookups), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Pobdii_OpenAndLoadParameterSet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pobdii_DescriptionLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // DRIVALTO_POBDII_FILE

BENCHMARK_MAIN();
