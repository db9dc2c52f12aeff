// A data-logging scan of ten SAE parameters, each scaled by a conversion
// script, stepped through ObdiiScanMode::Worker as the facade's worker does
// (setting 7 at 0: one state per step) against the fake adapter:
//
// - with an instant adapter, what the engine costs per parameter, beside
//   the fake's own bare transfers of the same ten requests;
// - with the line time of an ELM327 at 38400 baud (10 bits a character;
//   "010C\r" out and "41 0C 1A F8 \r\r>" back, about 5 ms a parameter),
//   parameters per second beside the limit that line time sets.
//
// The fake times header and data bytes, not the ELM's hexadecimal text, so
// it runs at the baud rate that gives the ten exchanges the ELM's total
// line time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "logfile/pidvaluerecord.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiscanmode.h"
#include "sim/obdii/fakeobdiiinterface.h"
#include "sim/obdii/fakeobdiipid.h"
#include "obdiisaebench.h"

namespace {

using obdiibench::SaeParameter;
using obdiibench::kParameters;
using obdiibench::kParameterCount;

// The ELM's own line: 38400 baud, 10 bits a character; a request "01XX\r",
// a reply of "XX " per byte and "\r\r>".
const double kElmBaud = 38400;
uint32_t ElmCharacters(const SaeParameter& parameter)
{
    return 5 + 3 * (2 + parameter.valueBytes) + 3;
}
// What the fake puts on its line: 4 header bytes and the data, each way.
uint32_t FakeBytes(const SaeParameter& parameter)
{
    return (4 + 2) + (4 + 2 + parameter.valueBytes);
}

double ElmLineSecondsPerFrame()
{
    uint32_t characters = 0;
    for (const SaeParameter& parameter : kParameters)
        characters += ElmCharacters(parameter);
    return characters * 10 / kElmBaud;
}

uint32_t ElmEquivalentBaud()
{
    uint32_t bytes = 0;
    for (const SaeParameter& parameter : kParameters)
        bytes += FakeBytes(parameter);
    return static_cast<uint32_t>(bytes * 10 / ElmLineSecondsPerFrame() + 0.5);
}

// One instance for the program: the script engine starts once per process.
using Rig = obdiibench::SaeScanRig;

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

void BM_BareTransfers(benchmark::State& state, uint32_t baud)
{
    Rig& rig = TheRig();
    rig.fake.SetBaudRate(baud);
    std::vector<ObdiiMessage> requests;
    for (uint32_t i = 0; i < kParameterCount; ++i) {
        ObdiiMessage request;
        static_cast<FakeObdiiPid*>(rig.instance.GetPidList()->GetAt(i))->GenerateRequestMessage(request);
        requests.push_back(request);
    }
    ObdiiMessage reply;
    for (auto _ : state) {
        for (const ObdiiMessage& request : requests) {
            if (!rig.fake.BareTransfer(request, reply))
                state.SkipWithError("no reply");
        }
        benchmark::DoNotOptimize(reply.GetDataByte(2));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParameterCount);
    state.counters["time_per_param"] = benchmark::Counter(double(state.iterations()) * kParameterCount,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration is one frame: the ten parameters requested, answered and
// scaled.
void BM_SinglePidScan(benchmark::State& state, uint32_t baud)
{
    Rig& rig = TheRig();
    rig.fake.SetBaudRate(baud);
    obdiibench::RunScanModeFrames(state, rig);
    if (baud != 0)
        state.counters["line_limit_params_per_s"] = benchmark::Counter(kParameterCount / ElmLineSecondsPerFrame());
}

BENCHMARK_CAPTURE(BM_BareTransfers, Instant, 0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SinglePidScan, Instant, 0)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_BareTransfers, Elm38400, ElmEquivalentBaud())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SinglePidScan, Elm38400, ElmEquivalentBaud())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
