// The built OBD-II database through the program's reader, encrypted
// (share/drivalto/pobdii.001) beside its plain copy in the same run: open
// it, select the default vehicle (which brings in the generic one) and load
// its parameter set; and look up trouble-code descriptions one code at a
// time, as reading codes does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/filetesthelpers.h"
#include "foundation/psqldatabase.h"
#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiivehicleselection.h"

#ifdef DRIVALTO_POBDII_FILE

namespace {

using filetest::P;

const char* const kNames[] = {"plain copy", "encrypted"};
const int kLookups = 100;

PString Password(int kind)
{
    if (kind == 0)
        return PString();  // no key: the plain copy opens as it is
    std::string text = filetest::ReadRaw(std::string(DRIVALTO_DATA_DIR) + "/obdii/pobdii.password").value_or("");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return P(text);
}

PString Path(int kind)
{
    return P(kind == 0 ? DRIVALTO_POBDII_PLAIN : DRIVALTO_POBDII_FILE);
}

// Selects the default vehicle and loads the first system's parameters.
ObdiiDiagnosticSystem* SelectDefaultVehicle(ObdiiInstance& instance, ObdiiDatabase& database)
{
    ObdiiVehicleSelection* selection = instance.GetVehicleSelection();
    selection->Select(u"NO_YEAR", u"NO_MAKE", u"NO_MODEL", u"NO_TYPE", u"NO_OBDII_KEY",
                      kObdiiVehicleFlagIncludeGeneric);
    if (!database.LoadDiagnosticSystems() || !database.LoadVehicleInformation())
        return nullptr;
    return selection->GetDiagnosticSystem(0);
}

void BM_Pobdii_OpenSelectAndLoadParameterSet(benchmark::State& state)
{
    int kind = (int)state.range(0);
    state.SetLabel(kNames[kind]);
    ObdiiInstance instance;
    PString path = Path(kind), password = Password(kind);
    for (auto _ : state) {
        ObdiiDatabase database(&instance);
        ObdiiDiagnosticSystem* system = database.Open(path, password) ? SelectDefaultVehicle(instance, database) : nullptr;
        if (!system) {
            state.SkipWithError("the database does not open or select");
            break;
        }
        database.LoadParameterSet(system);
        benchmark::DoNotOptimize(instance.GetPidList()->GetCount());
        instance.GetPidList()->Clear();
        instance.GetVehicleSelection()->Clear();
    }
}

// kLookups codes spread over the whole table, each through the system.
void BM_Pobdii_DescriptionLookup(benchmark::State& state)
{
    int kind = (int)state.range(0);
    state.SetLabel(kNames[kind]);
    ObdiiInstance instance;
    auto database = std::make_unique<ObdiiDatabase>(&instance);
    ObdiiDiagnosticSystem* system =
        database->Open(Path(kind), Password(kind)) ? SelectDefaultVehicle(instance, *database) : nullptr;
    if (!system) {
        state.SkipWithError("the database does not open or select");
        return;
    }
    std::vector<PString> codes;
    {
        PSqlDatabase db;
        db.Open(Path(kind), 1, PSQL_ENCRYPTION_AUTO, Password(kind));
        PSqlResultSet rows = db.ExecQuery(u"SELECT DTC FROM OBDII_DTC_DESCRIPTIONS ORDER BY rowid");
        std::vector<PString> all;
        while (rows.NextRow())
            all.push_back(rows.GetStringField(0));
        for (int i = 0; i < kLookups; ++i)
            codes.push_back(all[(size_t)i * all.size() / kLookups]);
    }
    PString description, manufacturer;
    for (auto _ : state) {
        for (const PString& code : codes)
            if (!system->GetTroubleCodeDescription(code, description, manufacturer))
                state.SkipWithError("a code has no description");
        benchmark::DoNotOptimize(description.GetLength());
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    state.counters["per_lookup"] =
        benchmark::Counter(double(kLookups), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    instance.GetVehicleSelection()->Clear();
}

BENCHMARK(BM_Pobdii_OpenSelectAndLoadParameterSet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pobdii_DescriptionLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

#endif  // DRIVALTO_POBDII_FILE

BENCHMARK_MAIN();
