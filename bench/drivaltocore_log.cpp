// One debug line of the application log (format, time prefix, line
// normalising, post to the UI run loop) beside a bare post of the same
// finished text to the same loop. The loop is drained every 256 posts in
// both, so neither measures a growing queue.
#include <benchmark/benchmark.h>

#include "core/appcontroller.h"
#include "core/applog.h"
#include "core/runlooptasks.h"
#include "foundation/prunloop.h"

namespace {

void Ignore(PRunLoop*, PRunLoopUserData, PVariantList*, PVariantList*) {}

struct UiLoop {
    PRunLoop loop;
    UiLoop()
    {
        loop.AddMessageHandler(kUiTaskLogDebugString, u"", Ignore, 0);
        SetUiRunLoop(&loop);
    }
    ~UiLoop() { SetUiRunLoop(nullptr); }
    void Drain() { loop.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE); }
};

void BM_LogDebugLine(benchmark::State& state)
{
    UiLoop ui;
    uint32_t n = 0;
    for (auto _ : state) {
        LogDebug(u"Requested %u PIDs from ECU %s in %u ms", 12u, u"7E8", 48u);
        if (++n % 256 == 0)
            ui.Drain();
    }
    ui.Drain();
}
BENCHMARK(BM_LogDebugLine);

void BM_BarePostOfTheSameText(benchmark::State& state)
{
    UiLoop ui;
    const PString text = BuildLogText(u"\tDEBUG: ", u"Requested 12 PIDs from ECU 7E8 in 48 ms");
    uint32_t n = 0;
    for (auto _ : state) {
        PVariantList list;
        list.AppendCopy(PVariant(text));
        PostRunLoopTask(GetUiRunLoop(), kUiTaskLogDebugString, list);
        if (++n % 256 == 0)
            ui.Drain();
    }
    ui.Drain();
}
BENCHMARK(BM_BarePostOfTheSameText);

}  // namespace

BENCHMARK_MAIN();
