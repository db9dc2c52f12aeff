// What the Superchips driver adds to every live value: 1000 DAQ frames of
// ten logged SAE parameters, buffered as the port delivered them and taken
// apart by DAQWorkerProcessData (frame search, configured length, key and
// table lookup, the Mode $01 reply built, decoded, scaled and reported),
// beside the same replies decoded, scaled and reported straight through
// the parameters. Both run with the parameters' conversion scripts (arg 1)
// and with the default scaling (arg 0). The figure to watch is the
// difference of the two ns_per_frame counters: under 2000 ns.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "comm/pdataport.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfacesuperchips.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"
#include "obdiisaebench.h"
#include "sim/obdii/fakeobdiipid.h"
#include "sim/superchipssimulator.h"

namespace {

using obdiibench::kParameterCount;
using obdiibench::kParameters;

const uint32_t kFrames = 1000;

class BenchDriver : public ObdiiInterfaceSuperchips {
public:
    using ObdiiInterfaceSuperchips::ObdiiInterfaceSuperchips;
    using ObdiiInterfaceSuperchips::AppendDaqBytes;
    using ObdiiInterfaceSuperchips::DAQStop;
    using ObdiiInterfaceSuperchips::DAQWorkerProcessData;
    using ObdiiInterfaceSuperchips::WaitForSpecificMessage;
};

// The value bytes of a parameter's reply ("41 0C 1A F8" gives 1A F8).
std::vector<uint8_t> ValueBytes(const obdiibench::SaeParameter& parameter)
{
    const std::vector<uint8_t> reply = FakeHex(parameter.reply);
    return std::vector<uint8_t>(reply.begin() + 2, reply.end());
}

// The script engine starts once per process and cannot start again once
// its last user is gone: one instance keeps it up from the first rig on.
void KeepScriptEngineUp()
{
    static ObdiiInstance keeper;
    static bool up = keeper.InitScriptEngines() == kObdiiStatusSuccess;
    (void)up;
}

// Ten parameters logged through the dongle simulator, which is then told
// to stop its own stream: the frames come from the benchmark alone.
struct Rig {
    Rig(bool scripted)
    {
        ObdiiSetDebugLevel(3);
        KeepScriptEngineUp();
        instance.InitScriptEngines();
        instance.GetCallbacks()->Set(kObdiiCallbackScanEvent, obdiibench::CountValueSlot());
        PArrayString ids;
        for (const obdiibench::SaeParameter& parameter : kParameters) {
            PString script(parameter.conversion);
            script.Append(u" Obdii.ScriptStatus = Obdii.Status.Success;");
            FakeObdiiPid* pid = FakeObdiiPid::Sae(&instance, parameter.id, parameter.pid, parameter.valueBytes * 8,
                                                  scripted ? script.GetText() : nullptr, 0);
            pid->Type(100).Length(parameter.valueBytes);
            if (pid->CompileScripts() != kObdiiStatusSuccess)
                return;
            instance.GetPidList()->Add(pid);
            pids.push_back(pid);
            ids.Add(parameter.id);
        }
        if (!sim.ServeTcp())
            return;
        driver.reset(new BenchDriver(u"Superchips", OpenDataPortByName(Utf8ToWideString(sim.GetTcpName().c_str()), 0)));
        driver->SetInstance(&instance);
        ready = driver->GetDataPort() && driver->LoggingStart(ids) == kObdiiStatusSuccess && driver->DAQStop(500) &&
                driver->WaitForSpecificMessage('S', 5, 0x55DE, true, 500);
    }
    ~Rig()
    {
        driver.reset();
        sim.Stop();
    }

    ObdiiInstance instance;
    SuperchipsSimulator sim;
    std::unique_ptr<BenchDriver> driver;
    std::vector<FakeObdiiPid*> pids;
    bool ready = false;
};

void SetPerFrame(benchmark::State& state)
{
    state.counters["ns_per_frame"] = benchmark::Counter(double(kFrames) * 1e-9,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_DaqWorkerProcessData(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    if (!rig.ready) {
        state.SkipWithError("the dongle simulator did not take the configuration");
        return;
    }
    std::vector<uint8_t> stream;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        const obdiibench::SaeParameter& parameter = kParameters[frame % kParameterCount];
        const std::vector<uint8_t> value = ValueBytes(parameter);
        const uint8_t head[] = {'D', 'A', 0, 0, uint8_t(frame >> 8), uint8_t(frame), uint8_t(value.size()), 1,
                                0,   0,   0, parameter.pid};
        stream.insert(stream.end(), head, head + sizeof head);
        for (size_t i = 0; i < 4; ++i)
            stream.push_back(i < value.size() ? value[i] : 0);
    }
    const uint64_t before = obdiibench::g_Values;
    for (auto _ : state) {
        rig.driver->AppendDaqBytes(stream.data(), uint32_t(stream.size()));
        uint32_t frames = 0;
        while (rig.driver->DAQWorkerProcessData())
            ++frames;
        benchmark::DoNotOptimize(frames);
    }
    if (obdiibench::g_Values - before != uint64_t(state.iterations()) * kFrames)
        state.SkipWithError("not every frame gave its value");
    SetPerFrame(state);
}

// The baseline: the same replies, built once, decoded, scaled and reported
// by the parameters directly.
void BM_DecodeThroughParameters(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    if (!rig.ready) {
        state.SkipWithError("the dongle simulator did not take the configuration");
        return;
    }
    std::vector<ObdiiMessage> replies;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        const std::vector<uint8_t> bytes = FakeHex(kParameters[frame % kParameterCount].reply);
        ObdiiMessage reply;
        reply.SetData(uint32_t(bytes.size()), bytes.data());
        reply.SetProtocol(OBDII_ISO15765_11BIT_500);
        replies.push_back(reply);
    }
    ObdiiCallbacks* callbacks = rig.instance.GetCallbacks();
    const uint64_t before = obdiibench::g_Values;
    for (auto _ : state) {
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            FakeObdiiPid* pid = rig.pids[frame % kParameterCount];
            if (pid->DecodeResponse(replies[frame]) != kObdiiStatusSuccess)
                continue;
            pid->PrepareScaledValue();
            if (pid->RunScaleValue() == kObdiiStatusSuccess)
                callbacks->ScanEvent(kObdiiScanEventValueScaled, &pid->GetScaledValue());
        }
    }
    if (obdiibench::g_Values - before != uint64_t(state.iterations()) * kFrames)
        state.SkipWithError("not every reply gave its value");
    SetPerFrame(state);
}

}  // namespace

BENCHMARK(BM_DaqWorkerProcessData)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeThroughParameters)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
