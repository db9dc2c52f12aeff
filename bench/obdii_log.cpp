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

void BM_LogPrint_BelowLevel(benchmark::State& state)
{
    ObdiiSetLogCallback(Discard);
    ObdiiSetDebugLevel(3);
    for (auto _ : state)
        LogMessageLine(kObdiiLogProtocol);
    ObdiiSetLogCallback(nullptr);
}
BENCHMARK(BM_LogPrint_BelowLevel);

void BM_LogPrint_VerboseBelowLevel(benchmark::State& state)
{
    ObdiiSetLogCallback(Discard);
    ObdiiSetDebugLevel(9);
    for (auto _ : state)
        LogMessageLine(kObdiiLogVerbose);
    ObdiiSetLogCallback(nullptr);
}
BENCHMARK(BM_LogPrint_VerboseBelowLevel);

void BM_LogPrint_Delivered(benchmark::State& state)
{
    ObdiiSetLogCallback(Discard);
    ObdiiSetDebugLevel(9);
    for (auto _ : state)
        LogMessageLine(kObdiiLogProtocol);
    ObdiiSetLogCallback(nullptr);
}
BENCHMARK(BM_LogPrint_Delivered);

void BM_LogHexDump_BelowLevel(benchmark::State& state)
{
    PArrayUint8 bytes;
    for (uint32_t i = 0; i < 64; ++i)
        bytes.Add(static_cast<uint8_t>(i * 7));
    ObdiiSetLogCallback(Discard);
    ObdiiSetDebugLevel(3);
    for (auto _ : state)
        ObdiiLogHexDump(kObdiiLogVerbose, bytes);
    ObdiiSetLogCallback(nullptr);
}
BENCHMARK(BM_LogHexDump_BelowLevel);

void BM_LogHexDump_Delivered(benchmark::State& state)
{
    PArrayUint8 bytes;
    for (uint32_t i = 0; i < 64; ++i)
        bytes.Add(static_cast<uint8_t>(i * 7));
    ObdiiSetLogCallback(Discard);
    ObdiiSetDebugLevel(255);
    for (auto _ : state)
        ObdiiLogHexDump(kObdiiLogVerbose, bytes);
    ObdiiSetLogCallback(nullptr);
}
BENCHMARK(BM_LogHexDump_Delivered);

}  // namespace

BENCHMARK_MAIN();
