// What one CAN frame costs the reassembly: the frames of a normal
// three-frame VIN reply, beside a flood of 10,000 orphan consecutive frames
// from 50 senders (a noisy bus or a reply whose first frame was lost). The
// flood keeps the pending list at its cap, so each of its frames also pays
// for dropping the oldest pending frame; the figure to watch is its time per
// frame against the VIN reply's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "obdii/obdiicanframehelper.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

struct Bench {
    Bench()
    {
        ObdiiSetDebugLevel(3);
        fake.SetInstance(&instance);
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
    }

    ObdiiInstance instance;
    FakeObdiiInterface fake;
    ObdiiCanFrameHelper helper;
};

void BM_VinReplyPerFrame(benchmark::State& state)
{
    Bench bench;
    const std::vector<OBDII_CAN_FRAME> frames = {FakeCanFrame("07E8: 10 14 49 02 01 31 47 31"),
                                                 FakeCanFrame("07E8: 21 4A 43 35 34 34 34 52"),
                                                 FakeCanFrame("07E8: 22 37 32 35 32 33 36 37")};
    for (auto _ : state) {
        uint32_t delivered = 0;
        for (const OBDII_CAN_FRAME& frame : frames)
            delivered += bench.helper.ProcessCanFrame(frame, &bench.fake);
        if (delivered != 1)
            state.SkipWithError("no VIN");
        // The driver's reader takes the message off the queue.
        bench.fake.ClearReceiveQueue();
    }
    state.counters["frame_time"] =
        benchmark::Counter(double(frames.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VinReplyPerFrame);

void BM_OrphanFloodPerFrame(benchmark::State& state)
{
    Bench bench;
    const int kFrames = 10000;
    const int kSenders = 50;
    std::vector<OBDII_CAN_FRAME> frames;
    for (int i = 0; i < kFrames; ++i) {
        char text[64];
        const int sender = i % kSenders;
        snprintf(text, sizeof text, "18DAF1%02X: %02X 55 55 55 55 55 55 55", 0x10 + sender, 0x21 + (i / kSenders) % 15);
        frames.push_back(FakeCanFrame(text));
    }
    size_t pending = 0;
    for (auto _ : state) {
        bench.helper.ClearPendingFrames();
        uint32_t delivered = 0;
        for (const OBDII_CAN_FRAME& frame : frames)
            delivered += bench.helper.ProcessCanFrame(frame, &bench.fake);
        if (delivered != 0)
            state.SkipWithError("an orphan frame made a message");
        pending = bench.helper.GetPendingFrameCount();
    }
    state.counters["frame_time"] =
        benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["pending"] = double(pending);
}
BENCHMARK(BM_OrphanFloodPerFrame);

}  // namespace

BENCHMARK_MAIN();
