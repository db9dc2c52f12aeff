// Rebuilding the vehicle manager's list (300 vehicles) and the log-file
// manager's tree (500 stored logs over 20 vehicles) inside the running
// program, on its own vehicle database encrypted with a password. Beside
// each, in the same run, one query over a second connection to the same file
// that fetches the same columns for all rows: what reading the data alone
// costs.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_vehicleviews
// Targets: RefreshList under 100 ms, PopulateTree under 250 ms.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/listctrl.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "fleetdb/fleetdb.h"
#include "foundation/psqldatabase.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"
#include "wxwidgets/logfilemanagerdialog.h"
#include "wxwidgets/vehiclemanagerpanel.h"
#include "drivaltowxbench.h"

namespace {

const char16_t* const kPassword = u"bench fleet password";
const uint32_t kTreeVehicles = 20;
const uint32_t kLogs = 500;
const uint32_t kListVehicles = 300;

DrivaltoApp* g_App = nullptr;

FleetDb& Db()
{
    return g_App->GetController().GetCore().GetVehicleDatabase();
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        exit(1);
    }
}

void AddVehicles(uint32_t count)
{
    static const char16_t* const makes[] = {u"Volvo", u"saab", u"Audi", u"ford", u"Kia", u"Mini", u"BMW"};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        PString year = PString::FromFormat(u"%u", 1990u + (i * 7) % 30);
        PString model = PString::FromFormat(u"Model %u", i);
        Check(Db().AddVehicle(key, u"", 1, year, makes[i % 7], model, u"Sedan") == FLEETDB_OK, "add vehicle");
    }
}

// A second connection to the program's database file, opened as the program
// opens it.
PSqlDatabase& Baseline()
{
    static PSqlDatabase* db = nullptr;
    if (!db) {
        db = new PSqlDatabase;
        db->Open(g_App->GetController().GetSettings().GetDatabasePath(), SQLITE_OPEN_READONLY,
                 PSQL_ENCRYPTION_AUTO, kPassword);
    }
    return *db;
}

size_t ReadAll(const PString& sql)
{
    PSqlResultSet rows = Baseline().ExecQuery(sql);
    size_t fields = 0;
    while (rows.NextRow())
        for (int i = 0; i < rows.GetFieldCount(); ++i)
            fields += rows.GetFieldValue(i).GetLength();
    return fields;
}

void BM_PopulateTree(benchmark::State& state)
{
    LogFileManagerDialog dialog(g_App->GetMainFrame(), 10024, "Log File Manager", wxDefaultPosition,
                                wxSize(400, 300), wxCAPTION | wxRESIZE_BORDER);
    for (auto _ : state)
        dialog.PopulateTree();
    state.counters["items"] = dialog.GetTreeCtrl()->GetCount();
}

void BM_PopulateTreeBaselineQuery(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAll(
            u"SELECT i.LOGFILE_KEY, i.VEHICLE_KEY, i.LOGFILE_NAME, i.LOGFILE_TIME, i.LOGFILE_COMMENT, "
            u"i.LOGFILE_DATA_SIZE, v.YEAR, v.MAKE, v.MODEL, v.TYPE FROM LOG_FILE_INFO i "
            u"LEFT JOIN VEHICLE_LIST v ON v.VEHICLE_KEY = i.VEHICLE_KEY;"));
}

void BM_RefreshList(benchmark::State& state)
{
    static bool filled = false;
    if (!filled) {
        AddVehicles(kListVehicles - kTreeVehicles);
        filled = true;
    }
    VehicleManagerPanel* panel = g_App->GetMainFrame()->GetVehicleManagerPanel();
    g_App->GetController().SetView(APP_VIEW_VEHICLE_MANAGER);
    for (auto _ : state)
        panel->RefreshList();
    state.counters["rows"] = panel->GetListCtrl()->GetItemCount();
}

void BM_RefreshListBaselineQuery(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadAll(u"SELECT VEHICLE_KEY, YEAR, MAKE, MODEL, TYPE FROM VEHICLE_LIST ORDER BY "
                                         u"YEAR COLLATE NOCASE, MAKE COLLATE NOCASE, MODEL COLLATE NOCASE, "
                                         u"TYPE COLLATE NOCASE;"));
}

}  // namespace

int main(int argc, char** argv)
{
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs a display: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    FleetDb::SetPassword(kPassword);
    // The adapter port is one nobody listens on: the start-up connection
    // fails at once instead of searching the machine's ports.
    const std::string home =
        MakeBenchHome([](AppSettings& settings) { settings.SetString(u"OBDII", u"DataPort", u"tcp://127.0.0.1:9"); });
    g_App = home.empty() ? nullptr : StartBenchProgram(argv[0]);
    Check(g_App != nullptr, "program start");

    {
        // The file must be the encrypted kind, not a plain SQLite file.
        const std::string path(WideToUtf8String(g_App->GetController().GetSettings().GetDatabasePath().GetText()).GetText());
        FILE* f = fopen(path.c_str(), "rb");
        char head[16] = {};
        Check(f && fread(head, 1, 16, f) == 16, "database file");
        fclose(f);
        Check(std::string(head, 15) != "SQLite format 3", "database encrypted");
    }
    // The tree's data: 20 vehicles, 500 logs spread over them.
    AddVehicles(kTreeVehicles);
    PArrayUint32 vehicles;
    Check(Db().GetVehicleKeys(vehicles) == FLEETDB_OK && vehicles.GetCount() == kTreeVehicles, "vehicle keys");
    const std::vector<uint8_t> blob(4096, 0x5A);
    Check(Db().GetVehicleKeys(vehicles) == FLEETDB_OK, "keys");
    for (uint32_t i = 0; i < kLogs; ++i) {
        uint32_t key = 0;
        Check(Db().AddLogFile(key, vehicles[i % kTreeVehicles], PString::FromFormat(u"Drive %u", i),
                              1700000000000ull + i * 60000ull, u"", blob.size(), blob.data()) == FLEETDB_OK,
              "add log");
    }

    benchmark::RegisterBenchmark("PopulateTree/500logs/20vehicles", BM_PopulateTree)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PopulateTree/baseline_one_query", BM_PopulateTreeBaselineQuery)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RefreshList/300vehicles", BM_RefreshList)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RefreshList/baseline_one_query", BM_RefreshListBaselineQuery)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_App->GetMainFrame()->Close(false);
    g_App->OnExit();
    wxEntryCleanup();
    std::filesystem::remove_all(home);
    return 0;
}
