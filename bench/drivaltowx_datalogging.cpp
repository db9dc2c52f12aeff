// The data-logging view's refresh and the parameter picker's tree, in the
// real program: the application is brought up as start-up does, then, on
// the UI thread inside its event loop:
// - DataLoggingPanel::RefreshGrid for 7, 50 and 200 rows when no value
//   changed (what every new logging frame costs while the view is shown),
//   beside the same refresh when every value changed since the last one;
// - SelectPidDialog::PopulateTree over 2,000 descriptors in 50 categories,
//   beside appending the same 2,000 prepared items under category items
//   that are already there.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_datalogging
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/treectrl.h>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "core/pidinfolist.h"
#include "logfile/logfilebase.h"
#include "wxwidgets/dataloggingpanel.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"
#include "wxwidgets/selectpiddialog.h"
#include "drivaltowxbench.h"

namespace {

DrivaltoApp* g_App = nullptr;

PString BenchId(int i)
{
    return PString::FromFormat(u"BENCH.P%03d", static_cast<uint32_t>(i));
}

// The settings list of n parameters, each described by the data log with
// different English and metric units (two-line cells), each with a value.
void PrepareRows(int n)
{
    AppController& controller = g_App->GetController();
    LogFileBase& log = controller.GetCore().GetDataLog();
    PArrayString ids;
    PArrayUint32 units;
    log.BeginFrame(1);
    for (int i = 0; i < n; ++i) {
        LogFilePidInfoEntry entry;
        entry.unique_id = BenchId(i);
        entry.name = PString::FromFormat(u"Bench parameter %u", static_cast<uint32_t>(i));
        entry.english_units = u"mph";
        entry.metric_units = u"km/h";
        entry.english_precision = 2;
        entry.metric_precision = 1;
        log.SetPidInfo(entry.unique_id, entry);
        ids.Add(entry.unique_id);
        units.Add(0);
    }
    controller.GetSettings().SetDataLoggingPidList(ids, units);
}

void SetValues(int n, double base)
{
    LogFileBase& log = g_App->GetController().GetCore().GetDataLog();
    for (int i = 0; i < n; ++i) {
        PidValueRecord record;
        record.UniqueId = BenchId(i);
        record.PidValueType = 1;
        record.EnglishValue = base + i;
        record.MetricValue = (base + i) * 1.609344;
        log.SetCurrentFrameValue(record);
    }
}

void BM_RefreshGrid_NothingChanged(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DataLoggingPanel* panel = g_App->GetMainFrame()->GetDataLoggingPanel();
    PrepareRows(n);
    SetValues(n, 10.0);
    panel->RefreshGrid();
    for (auto _ : state)
        panel->RefreshGrid();
    state.counters["rows"] = n;
}

void BM_RefreshGrid_EveryValueChanged(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DataLoggingPanel* panel = g_App->GetMainFrame()->GetDataLoggingPanel();
    PrepareRows(n);
    SetValues(n, 10.0);
    panel->RefreshGrid();
    double base = 10.0;
    for (auto _ : state) {
        state.PauseTiming();
        base += 1.0;
        SetValues(n, base);
        state.ResumeTiming();
        panel->RefreshGrid();
    }
    state.counters["rows"] = n;
}

// 2,000 descriptors, 40 per category, categories in two letter cases.
void FillDescriptors(PidInfoList& list)
{
    for (int i = 0; i < 2000; ++i) {
        ObdiiPidInfo info;
        std::memset(&info, 0, sizeof info);
        info.Supported = i % 3 == 0 ? 0 : 1;
        const int category = i % 50;
        ObdiiCopyPidInfoText(info.UniqueId, PString::FromFormat(u"BENCH.P%04u", static_cast<uint32_t>(i)));
        ObdiiCopyPidInfoText(info.Name, PString::FromFormat(u"Bench parameter %u", static_cast<uint32_t>(i)));
        ObdiiCopyPidInfoText(info.Category, PString::FromFormat(i % 2 ? u"Category %02u" : u"CATEGORY %02u",
                                                                static_cast<uint32_t>(category)));
        ObdiiCopyPidInfoText(info.EnglishUnits, u"mph");
        ObdiiCopyPidInfoText(info.MetricUnits, u"km/h");
        list.Add(info);
    }
}

void BM_PopulateTree_2000In50Categories(benchmark::State& state)
{
    SelectPidDialog dialog(g_App->GetMainFrame(), 10024, "Select PID...", wxDefaultPosition, wxSize(400, 300),
                           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    for (auto _ : state) {
        state.PauseTiming();
        PidInfoList list;  // the copy the core hands out
        FillDescriptors(list);
        state.ResumeTiming();
        dialog.PopulateTree(list);
    }
    state.counters["items"] = static_cast<double>(dialog.GetTreeCtrl()->GetCount());
}

void BM_Baseline_AppendUnderReadyCategories(benchmark::State& state)
{
    SelectPidDialog dialog(g_App->GetMainFrame(), 10024, "Select PID...", wxDefaultPosition, wxSize(400, 300),
                           wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    PidInfoList none;  // not the core's own parameters
    dialog.PopulateTree(none);
    wxTreeCtrl* tree = dialog.GetTreeCtrl();
    std::vector<wxTreeItemId> categories;
    for (int c = 0; c < 50; ++c)
        categories.push_back(tree->AppendItem(tree->GetRootItem(), wxString::Format("Category %02d", c), 2));
    std::vector<wxString> texts;
    for (int i = 0; i < 2000; ++i)
        texts.push_back(wxString::Format("BENCH.P%04d: Bench parameter %d [mph, km/h]", i, i));
    for (auto _ : state) {
        tree->Freeze();
        for (const wxTreeItemId& category : categories)
            tree->DeleteChildren(category);
        for (int i = 0; i < 2000; ++i)
            tree->AppendItem(categories[static_cast<size_t>(i % 50)], texts[static_cast<size_t>(i)], i % 3 ? 1 : 0);
        tree->Thaw();
        tree->Refresh();
    }
    state.counters["items"] = static_cast<double>(tree->GetCount());
}

BENCHMARK(BM_RefreshGrid_NothingChanged)->Arg(7)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshGrid_EveryValueChanged)->Arg(7)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PopulateTree_2000In50Categories)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_AppendUnderReadyCategories)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs a display: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    // A home of its own with a returning user's settings: start-up asks
    // nothing, and the start-up connection fails at once (nobody listens).
    std::string home =
        MakeBenchHome([](AppSettings& settings) { settings.SetString(u"OBDII", u"DataPort", u"tcp://127.0.0.1:9"); });
    if (home.empty())
        return 1;

    std::vector<std::string> words = {argv[0], "-nolumivo", "-nosplash"};
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(&w[0]);
    args.push_back(nullptr);
    int count = static_cast<int>(words.size());
    g_App = new DrivaltoApp;
    wxApp::SetInstance(g_App);
    if (!wxEntryStart(count, args.data()) || !g_App->CallOnInit()) {
        fprintf(stderr, "the program did not start\n");
        return 1;
    }
    std::thread driver([] {
        // Start-up's own work (the worker's first tasks, the first paint)
        // is over before anything is measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // The view switch restarts logging on the worker, which empties the
        // data log: done before the values are put in.
        wxTheApp->CallAfter([] { g_App->GetController().SetView(APP_VIEW_DATA_LOGGING); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        wxTheApp->CallAfter([] {
            benchmark::RunSpecifiedBenchmarks();
            g_App->GetMainFrame()->Close(false);
        });
    });
    g_App->OnRun();
    driver.join();
    g_App->OnExit();
    wxEntryCleanup();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
