// Scaling one parameter value as the scan engine does it: through a one-line
// conversion script (current parameter set, fresh scope, run, status read)
// beside the default scaling by data type of the same raw reply.
#include <benchmark/benchmark.h>

#include "obdiiscriptbench.h"

namespace {

using obdiibench::RpmPid;
using obdiibench::TheInstance;

void RunScaling(benchmark::State& state, bool scripted, double expected)
{
    ObdiiInstance& instance = TheInstance();
    RpmPid pid(&instance, scripted);
    if (pid.CompileScripts() != kObdiiStatusSuccess) {
        state.SkipWithError("compile failed");
        return;
    }
    for (auto _ : state) {
        if (pid.RunScaleValue() != kObdiiStatusSuccess) {
            state.SkipWithError("scaling failed");
            break;
        }
    }
    if (pid.GetScaledValue().EnglishValue != expected)
        state.SkipWithError("wrong value");
}

void BM_RunScaleValue_ConversionScript(benchmark::State& state)
{
    RunScaling(state, true, 1726);
}
BENCHMARK(BM_RunScaleValue_ConversionScript)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_RunScaleValue_DefaultScaling(benchmark::State& state)
{
    RunScaling(state, false, 6904);
}
BENCHMARK(BM_RunScaleValue_DefaultScaling)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
