// The OBD-II trace: what a line costs below the debug level (where drivers
// leave most of their lines in normal use) against one that is delivered.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "obdii/obdiilog.h"

namespace {

void Discard(uint32_t level, const PChar* text)
{
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(text);
}

// A byte-trace line like the drivers write per message.
void LogMessageLine(uint32_t level)
{
    ObdiiLogPrint(level, u"%s: Received $%02X $%02X $%02X $%02X (%d bytes) at %.2f ms\n", u"ObdiiInterfaceElm32x",
                  0x41u, 0x0Cu, 0x1Au, 0xF8u, 4, 1726.5);
}

// Arguments: the debug level, then the level of the line.
void BM_LogPrint(benchmark::State& state)
{
    ObdiiSetLogCallback(Discard);
    ObdiiSetDebugLevel(static_cast<uint8_t>(state.range(0)));
    uint32_t level = static_cast<uint32_t>(state.range(1));
    for (auto _ : state)
        LogMessageLine(level);
    ObdiiSetLogCallback(nullptr);
}
BENCHMARK(BM_LogPrint)->Name("BM_LogPrint_BelowLevel")->Args({3, kObdiiLogProtocol});
BENCHMARK(BM_LogPrint)->Name("BM_LogPrint_VerboseBelowLevel")->Args({9, kObdiiLogVerbose});
BENCHMARK(BM_LogPrint)->Name("BM_LogPrint_Delivered")->Args({9, kObdiiLogProtocol});

// Argument: the debug level; the dump is a verbose line of 64 bytes.
void BM_LogHexDump(benchmark::State& state)
{
    PArrayUint8 bytes;
    for (uint32_t i = 0; i < 64; ++i)
        bytes.Add(static_cast<uint8_t>(i * 7));
    ObdiiSetLogCallback(Discard);
    ObdiiSetDebugLevel(static_cast<uint8_t>(state.range(0)));
    for (auto _ : state)
        ObdiiLogHexDump(kObdiiLogVerbose, bytes);
    ObdiiSetLogCallback(nullptr);
}
BENCHMARK(BM_LogHexDump)->Name("BM_LogHexDump_BelowLevel")->Arg(3);
BENCHMARK(BM_LogHexDump)->Name("BM_LogHexDump_Delivered")->Arg(255);

}  // namespace

BENCHMARK_MAIN();
