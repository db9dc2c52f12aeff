// What the J2534 driver adds to the pass-thru library's own calls, against
// the fake pass-thru library with no latency of its own (call log off):
//
// - Request: a Mode $01 PID $0C request on an 11-bit ISO 15765 channel sent
//   with SendObdiiMessage and its reply taken with ReceiveResponseMessage,
//   beside the bare PassThruWriteMsgs and PassThruReadMsgs of the same
//   records. "added_us" is the driver's cost per request; target under 10.
// - Drain: 1000 frames queued in the device, drained by
//   RealReceivePendingObdiiMessages into OBD-II messages, beside bare batch
//   reads of ten. "ratio" is the driver's time over the bare reads'; target
//   at most 1.5.
//
// Both sides run in the same iteration, one after the other, so that they
// share the machine's state (the drain alternates which goes first); each
// figure is the mean over the iterations.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfacej2534.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "sim/obdii/fakepassthru.h"

namespace {

constexpr int kDrainFrames = 1000;
constexpr uint32_t kBatch = 10;

class Driver : public ObdiiInterfaceJ2534 {
public:
    using ObdiiInterfaceJ2534::ObdiiInterfaceJ2534;
    using ObdiiInterfaceJ2534::RealReceivePendingObdiiMessages;
};

double Microseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

struct Rig {
    Rig()
    {
        ObdiiSetDebugLevel(3);
        fake.Configure("log off\necu can11 7E8\nreply 7E8 01 0C : 41 0C 1A F8\n");
        instance.GetEnvironment()->SetString(kObdiiEnvJ2534DriverPath, Utf8ToWideString(fake.Path().c_str()));
        driver.SetInstance(&instance);
        driver.SetWaitClock(FakePassThru::Clock);
        ready = driver.OpenConnection(OBDII_ISO15765_11BIT_500) == kObdiiStatusSuccess;
        std::string frames;
        for (int i = 0; i < kDrainFrames; ++i)
            frames += "inject 6 0 00 00 07 E8 41 0C 1A F8\n";
        queueFrames = frames;
    }
    ~Rig() { driver.CloseConnection(); }

    FakePassThru fake;
    ObdiiInstance instance;
    Driver driver{u"J2534"};
    bool ready = false;
    std::string queueFrames;
};

void BM_Request(benchmark::State& state)
{
    Rig rig;
    if (!rig.ready) {
        state.SkipWithError("the fake pass-thru library did not connect");
        return;
    }
    const ObdiiJ2534EntryPoints& library = rig.driver.GetJ2534EntryPoints();
    const unsigned long channel = rig.driver.GetJ2534ChannelId();
    PASSTHRU_MSG bareRequest = {};
    bareRequest.ProtocolID = ISO15765;
    bareRequest.TxFlags = ISO15765_FRAME_PAD;
    const unsigned char requestBytes[] = {0x00, 0x00, 0x07, 0xDF, 0x01, 0x0C};
    std::copy(std::begin(requestBytes), std::end(requestBytes), bareRequest.Data);
    bareRequest.DataSize = sizeof requestBytes;
    std::vector<PASSTHRU_MSG> replies(kBatch);

    double bareUs = 0;
    double driverUs = 0;
    int64_t failures = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        unsigned long count = 1;
        library.PassThruWriteMsgs(channel, &bareRequest, &count, 0);
        count = kBatch;
        library.PassThruReadMsgs(channel, replies.data(), &count, 0);
        auto middle = std::chrono::steady_clock::now();
        failures += count != 1;

        ObdiiMessageJ1979 request;
        request.SetService(0x01);
        request.SetPid(0x0C);
        request.AddValidProtocols(OBDII_ISO15765_11BIT_500);
        ObdiiMessage reply;
        const bool answered =
            rig.driver.SendObdiiMessage(request, true) && rig.driver.ReceiveResponseMessage(request, reply, 100);
        auto end = std::chrono::steady_clock::now();
        failures += !answered || reply.GetDataByte(1) != 0x0C;
        bareUs += Microseconds(middle - start);
        driverUs += Microseconds(end - middle);
    }
    const double n = double(state.iterations());
    state.counters["bare_us"] = bareUs / n;
    state.counters["driver_us"] = driverUs / n;
    state.counters["added_us"] = (driverUs - bareUs) / n;
    state.counters["failures"] = double(failures);
}
BENCHMARK(BM_Request)->Unit(benchmark::kMicrosecond);

void BM_Drain1000(benchmark::State& state)
{
    Rig rig;
    if (!rig.ready) {
        state.SkipWithError("the fake pass-thru library did not connect");
        return;
    }
    const ObdiiJ2534EntryPoints& library = rig.driver.GetJ2534EntryPoints();
    const unsigned long channel = rig.driver.GetJ2534ChannelId();
    std::vector<PASSTHRU_MSG> batch(kBatch);

    double bareUs = 0;
    double driverUs = 0;
    int64_t failures = 0;
    auto bareDrain = [&]() {
        state.PauseTiming();
        rig.fake.Configure(rig.queueFrames);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        int read = 0;
        unsigned long count = 0;
        do {
            count = kBatch;
            library.PassThruReadMsgs(channel, batch.data(), &count, 0);
            read += int(count);
        } while (count == kBatch);
        auto end = std::chrono::steady_clock::now();
        bareUs += Microseconds(end - start);
        failures += read != kDrainFrames;
    };
    auto driverDrain = [&]() {
        state.PauseTiming();
        rig.fake.Configure(rig.queueFrames);
        rig.driver.ClearReceiveQueue();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        rig.driver.RealReceivePendingObdiiMessages(0);
        auto end = std::chrono::steady_clock::now();
        driverUs += Microseconds(end - start);
        ObdiiMessage last;
        int received = 0;
        state.PauseTiming();
        while (rig.driver.ReceiveObdiiMessage(last, 0))
            ++received;
        failures += received != kDrainFrames;
        state.ResumeTiming();
    };
    // Whichever side drains second finds the heap as the first left it (the
    // fake's freed frame records given back to the system or not): with a
    // fixed order that alone put identical reads 1.35x apart. Alternating
    // gives both sides each position equally often.
    bool bareFirst = true;
    for (auto _ : state) {
        if (bareFirst) {
            bareDrain();
            driverDrain();
        } else {
            driverDrain();
            bareDrain();
        }
        bareFirst = !bareFirst;
    }
    const double n = double(state.iterations());
    state.counters["bare_us"] = bareUs / n;
    state.counters["driver_us"] = driverUs / n;
    state.counters["ratio"] = bareUs > 0 ? driverUs / bareUs : 0;
    state.counters["failures"] = double(failures);
}
BENCHMARK(BM_Drain1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
