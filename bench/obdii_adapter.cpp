// What the adapter base adds to one request: a Mode $01 PID $0C request on
// 11-bit CAN sent with SendObdiiMessage and answered through
// ReceivePrimaryEcuResponse, against the zero-latency fake adapter, beside
// the fake's bare transfer of the same request (its own send and reply,
// without the base). The difference is the base's cost per request.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

// The engine ECU at 0x7E8 answering 01 0C, a second ECU at 0x7E9 that
// stays silent, the program's usual debug level.
struct Bench {
    explicit Bench(uint32_t primaryEcu)
    {
        ObdiiSetDebugLevel(3);
        instance.GetEnvironment()->SetNumber(kObdiiEnvPrimaryEcuAddress, primaryEcu);
        fake.SetInstance(&instance);
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        fake.SetRecording(false);
        const int ecm = fake.AddEcu(FakeEcu::Can11(0x7E8));
        fake.AddEcu(FakeEcu::Can11(0x7E9));
        fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
        request.SetService(0x01);
        request.SetPid(0x0C);
        request.AddValidProtocols(ALL_OBDII);
    }

    ObdiiInstance instance;
    FakeObdiiInterface fake;
    ObdiiMessageJ1979 request;
    ObdiiMessage reply;
};

void BM_BareTransfer(benchmark::State& state)
{
    Bench bench(0x7E8);
    // The base generates the header before the fake sees the request.
    ObdiiMessage request(bench.request);
    request.GenerateHeaderBytes(OBDII_ISO15765_11BIT_500);
    request.SetProtocol(kObdiiFamilyCan11Bit);
    for (auto _ : state) {
        if (!bench.fake.BareTransfer(request, bench.reply))
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(bench.reply.GetDataByte(2));
    }
}
BENCHMARK(BM_BareTransfer);

// Argument: setting 5, the primary ECU address (0: take the first reply).
void BM_SendAndReceivePrimary(benchmark::State& state)
{
    Bench bench(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        if (!bench.fake.SendObdiiMessage(bench.request, true) ||
            !bench.fake.ReceivePrimaryEcuResponse(bench.request, bench.reply, -1))
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(bench.reply.GetDataByte(2));
    }
}
BENCHMARK(BM_SendAndReceivePrimary)->Name("BM_SendAndReceivePrimary_Ecu7E8")->Arg(0x7E8);
BENCHMARK(BM_SendAndReceivePrimary)->Name("BM_SendAndReceivePrimary_NoPrimary")->Arg(0);

}  // namespace

BENCHMARK_MAIN();
