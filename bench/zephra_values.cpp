// Refreshing live values: one UI idle pass over 100 bound needles with
// smoothing on (each object's RefreshValue: the callback, the filter and the
// change test), beside the same 100 host callback calls made bare. The pass
// runs on every UI idle pass, so it must stay well under the frame budget.
//
// The host's values change every 16 passes, as live values do between
// polls; the filter runs on the real monotonic clock.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "zephra/zephboard.h"
#include "zephra/zephneedle.h"

namespace {

constexpr int kNeedles = 100;

uint64_t g_Pass = 0;

// The host: a value per name that moves every 16 passes.
double HostNumber(const PChar* name, ZephValueType, ZephUnitSystem, void*)
{
    return static_cast<double>((g_Pass >> 4) % 1000) + name[4];
}

const PChar* HostText(const PChar*, ZephValueType, ZephUnitSystem, void*)
{
    return u"";
}

struct Gauges {
    Gauges()
    {
        board.SetValueCallback(ZEPH_CALLBACK_VALUE_NUMBER, ZephValueCallbackSlot(HostNumber), nullptr);
        board.SetValueCallback(ZEPH_CALLBACK_VALUE_TEXT, ZephValueCallbackSlot(HostText), nullptr);
        for (int i = 0; i < kNeedles; i++) {
            names[i][0] = u'P';
            names[i][1] = u'I';
            names[i][2] = u'D';
            names[i][3] = u'.';
            names[i][4] = static_cast<PChar>(u'A' + i % 50);
            names[i][5] = static_cast<PChar>(u'0' + i / 50);
            names[i][6] = 0;
            auto needle = std::make_unique<ZephNeedle>();
            needle->SetValueName(names[i]);
            needle->SetDataSmoothing(true, 0, true, 500);
            needles.push_back(std::move(needle));
        }
    }
    Zephboard board;
    PChar names[kNeedles][7];
    std::vector<std::unique_ptr<ZephNeedle>> needles;
};

void BM_BareCallbacks(benchmark::State& state)
{
    Gauges gauges;
    // Called through a pointer, as the dashboard calls the host.
    ZephValueNumberCallback callback = HostNumber;
    benchmark::DoNotOptimize(callback);
    for (auto _ : state) {
        g_Pass++;
        double sum = 0;
        for (int i = 0; i < kNeedles; i++)
            sum += callback(gauges.names[i], ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC, nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["needles"] = kNeedles;
}
BENCHMARK(BM_BareCallbacks);

void BM_RefreshSmoothedNeedles(benchmark::State& state)
{
    Gauges gauges;
    for (auto _ : state) {
        g_Pass++;
        for (auto& needle : gauges.needles)
            needle->RefreshValue(&gauges.board);
    }
    int changed = 0;
    for (auto& needle : gauges.needles)
        changed += needle->IsModified();
    benchmark::DoNotOptimize(changed);
    state.counters["needles"] = kNeedles;
}
BENCHMARK(BM_RefreshSmoothedNeedles);

}  // namespace

BENCHMARK_MAIN();
