// What decoding the MTS stream costs: one burst of 1 s and one of 10 s of
// a 19200-baud line (1920 bytes a second) carrying protocol-2 packets of an
// LM-1 and an LC-1, taken apart by ProcessReceivedData and the last packet
// decoded by ParseLastPacket, beside merely splitting the same bytes into
// words. The figures to watch are the decoder's time per byte, which must
// not grow with the burst (the 10 s burst within 1.5x of the 1 s one), and
// the 10 s burst's whole time (under 1 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "obdii/obdiiauxinputlm1.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "sim/mtsstream.h"

namespace {

const uint32_t kBytesPerSecond = 1920;

std::vector<uint8_t> Stream(uint32_t seconds)
{
    std::vector<uint8_t> stream;
    const size_t size = size_t(seconds) * kBytesPerSecond;
    for (uint16_t n = 0; stream.size() < size; ++n) {
        MtsLm1Fields lm1;
        lm1.afrMultiplier = 147;
        lm1.lambda = static_cast<uint16_t>(400 + n % 200);
        lm1.batteryDivider = 3;
        lm1.battery = 900;
        MtsLc1Fields lc1;
        lc1.afrMultiplier = 147;
        lc1.lambda = static_cast<uint16_t>(450 + n % 100);
        std::vector<uint8_t> packet = MtsChain().AddLm1(lm1).AddLc1(lc1).Bytes();
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    stream.resize(size);
    return stream;
}

void SetPerByte(benchmark::State& state, size_t bytes)
{
    state.counters["ns_per_byte"] = benchmark::Counter(double(bytes) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                                  benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Decode(benchmark::State& state)
{
    ObdiiSetDebugLevel(3);
    const std::vector<uint8_t> stream = Stream(static_cast<uint32_t>(state.range(0)));
    PArrayUint8 source;
    for (uint8_t b : stream)
        source.Add(b);
    ObdiiInstance instance;
    ObdiiAuxInputLM1 lm1(&instance, nullptr);
    PArrayUint8 buffer;
    for (auto _ : state) {
        state.PauseTiming();
        buffer.Assign(source);
        state.ResumeTiming();
        lm1.ProcessReceivedData(buffer);
        lm1.ParseLastPacket();
        benchmark::DoNotOptimize(lm1.GetAfr());
    }
    if (lm1.GetLastPacketWordCount() != 10)
        state.SkipWithError("the last packet was not decoded");
    SetPerByte(state, stream.size());
}

// The baseline: the same bytes made into words and nothing else.
void BM_SplitIntoWords(benchmark::State& state)
{
    const std::vector<uint8_t> stream = Stream(static_cast<uint32_t>(state.range(0)));
    PArrayUint8 source;
    for (uint8_t b : stream)
        source.Add(b);
    std::vector<uint16_t> words(stream.size() / 2);
    for (auto _ : state) {
        for (uint32_t i = 0; i + 1 < source.GetCount(); i += 2)
            words[i / 2] = static_cast<uint16_t>((source[i] << 8) | source[i + 1]);
        benchmark::DoNotOptimize(words.data());
        benchmark::ClobberMemory();
    }
    SetPerByte(state, stream.size());
}

}  // namespace

BENCHMARK(BM_Decode)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitIntoWords)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
