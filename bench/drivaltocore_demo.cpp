// The live-value work of every UI idle pass and of every scanned value: one
// demo step (38 parameters into the current frame), one dashboard number
// callback, and the core's store of one scanned value with its post to the
// UI loop. Beside each, the data log's own operation for the same records:
// 38 bare SetCurrentFrameValue calls, one bare current-frame read, one bare
// SetCurrentFrameValue.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/appcontroller.h"
#include "core/appcore.h"
#include "core/runlooptasks.h"
#include "foundation/prunloop.h"

namespace {

void Ignore(PRunLoop*, PRunLoopUserData, PVariantList*, PVariantList*) {}

// A published controller in demo mode with a UI loop that takes the posts.
struct DemoApp {
    AppController controller;
    PRunLoop loop;
    DemoApp()
    {
        controller.GetSettings().CreateDocument(u"global_config_settings");
        controller.GetSettings().SetEnableDemoMode(true);
        loop.AddMessageHandler(kUiTaskPidDataReceived, u"", Ignore, 0);
        SetUiRunLoop(&loop);
        SetAppController(&controller);
    }
    ~DemoApp()
    {
        SetAppController(nullptr);
        SetUiRunLoop(nullptr);
    }
    AppCore& Core() { return controller.GetCore(); }
    void Drain() { loop.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE); }
};

// The records one demo step stores (ids and numbers as it makes them).
std::vector<PidValueRecord> DemoRecords(AppCore& core)
{
    core.GenerateDemoFrame();
    std::vector<PidValueRecord> records;
    LogFileVersion4& log = core.GetDataLog();
    log.AppendCurrentFrame();
    for (uint32_t i = 0; i < log.GetFrameValueCount(0); ++i) {
        PidValueRecord r;
        log.GetFrameValueAt(0, i, r);
        records.push_back(r);
    }
    log.Clear();
    return records;
}

void BM_DemoIdleStep(benchmark::State& state)
{
    DemoApp app;
    for (auto _ : state)
        app.Core().DemoIdleStep();
}
BENCHMARK(BM_DemoIdleStep);

void BM_BareSetCurrentFrameValueOfTheDemoRecords(benchmark::State& state)
{
    DemoApp app;
    const std::vector<PidValueRecord> records = DemoRecords(app.Core());
    LogFileVersion4& log = app.Core().GetDataLog();
    for (auto _ : state) {
        log.BeginFrame(0);
        for (const PidValueRecord& r : records)
            log.SetCurrentFrameValue(r);
    }
    state.counters["records"] = static_cast<double>(records.size());
}
BENCHMARK(BM_BareSetCurrentFrameValueOfTheDemoRecords);

void BM_NumberCallback(benchmark::State& state)
{
    DemoApp app;
    app.Core().GenerateDemoFrame();
    for (auto _ : state)
        benchmark::DoNotOptimize(AppCoreValueNumberCallback(u"CALC.GEAR.CURRENT", ZEPH_VALUE_VALUE_NUMBER,
                                                            ZEPH_UNITS_METRIC));
}
BENCHMARK(BM_NumberCallback);

void BM_BareCurrentFrameRead(benchmark::State& state)
{
    DemoApp app;
    app.Core().GenerateDemoFrame();
    LogFileVersion4& log = app.Core().GetDataLog();
    const PString id(u"CALC.GEAR.CURRENT");
    PidValueRecord r;
    for (auto _ : state)
        benchmark::DoNotOptimize(log.GetCurrentFrameValue(id, r));
}
BENCHMARK(BM_BareCurrentFrameRead);

void BM_StorePidValue(benchmark::State& state)
{
    DemoApp app;
    const std::vector<PidValueRecord> records = DemoRecords(app.Core());
    size_t n = 0;
    for (auto _ : state) {
        app.Core().StorePidValue(records[n % records.size()]);
        if (++n % 256 == 0)
            app.Drain();
    }
    app.Drain();
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_StorePidValue);

void BM_BareSetCurrentFrameValue(benchmark::State& state)
{
    DemoApp app;
    const std::vector<PidValueRecord> records = DemoRecords(app.Core());
    LogFileVersion4& log = app.Core().GetDataLog();
    size_t n = 0;
    for (auto _ : state) {
        log.BeginFrame(0);
        log.SetCurrentFrameValue(records[n++ % records.size()]);
    }
    state.SetItemsProcessed(static_cast<int64_t>(n));
}
BENCHMARK(BM_BareSetCurrentFrameValue);

}  // namespace

BENCHMARK_MAIN();
