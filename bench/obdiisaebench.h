#pragma once
// What the scan benchmarks share: ten SAE Mode $01 parameters with typical
// formulas as conversion scripts, a fake engine ECU that answers them, an
// instance with the fake set straight in, the count of scaled values and
// the loop that runs frames of them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/parray.h"
#include "foundation/pstring.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiscanmode.h"
#include "sim/obdii/fakeobdiiinterface.h"
#include "sim/obdii/fakeobdiipid.h"

namespace obdiibench {

struct SaeParameter {
    const char16_t* id;
    uint8_t pid;
    uint32_t valueBytes;
    const char* reply;
    const char16_t* conversion;
};

// Typical SAE formulas; every script ends by reporting success.
inline const SaeParameter kParameters[] = {
    {u"SAE.LOAD_PCT", 0x04, 1, "41 04 80", u"Obdii.PidValue.English = Obdii.PidValue.Metric = Obdii.RawValue.GetByte(0) * 100 / 255;"},
    {u"SAE.ECT", 0x05, 1, "41 05 7B", u"Obdii.PidValue.Metric = Obdii.RawValue.GetByte(0) - 40; Obdii.PidValue.English = Obdii.PidValue.Metric * 9 / 5 + 32;"},
    {u"SAE.MAP", 0x0B, 1, "41 0B 21", u"Obdii.PidValue.Metric = Obdii.RawValue.GetByte(0); Obdii.PidValue.English = Obdii.PidValue.Metric * 0.145038;"},
    {u"SAE.RPM", 0x0C, 2, "41 0C 1A F8", u"Obdii.PidValue.English = Obdii.PidValue.Metric = Obdii.RawValue.GetBytesAsFloat64() / 4;"},
    {u"SAE.VSS", 0x0D, 1, "41 0D 3C", u"Obdii.PidValue.Metric = Obdii.RawValue.GetByte(0); Obdii.PidValue.English = Obdii.PidValue.Metric * 0.621371;"},
    {u"SAE.SPARKADV", 0x0E, 1, "41 0E 94", u"Obdii.PidValue.English = Obdii.PidValue.Metric = Obdii.RawValue.GetByte(0) / 2 - 64;"},
    {u"SAE.IAT", 0x0F, 1, "41 0F 46", u"Obdii.PidValue.Metric = Obdii.RawValue.GetByte(0) - 40; Obdii.PidValue.English = Obdii.PidValue.Metric * 9 / 5 + 32;"},
    {u"SAE.MAF", 0x10, 2, "41 10 01 F4", u"Obdii.PidValue.Metric = Obdii.RawValue.GetBytesAsFloat64() / 100; Obdii.PidValue.English = Obdii.PidValue.Metric * 0.132277;"},
    {u"SAE.TP", 0x11, 1, "41 11 33", u"Obdii.PidValue.English = Obdii.PidValue.Metric = Obdii.RawValue.GetByte(0) * 100 / 255;"},
    {u"SAE.FLI", 0x2F, 1, "41 2F C0", u"Obdii.PidValue.English = Obdii.PidValue.Metric = Obdii.RawValue.GetByte(0) * 100 / 255;"},
};
constexpr uint32_t kParameterCount = sizeof kParameters / sizeof kParameters[0];

// The engine ECU at 0x7E8 answering every parameter, the ten parameters in
// the instance's list and their ids in ids.
inline void AddSaeVehicle(FakeObdiiInterface& fake, ObdiiInstance& instance, PArrayString& ids)
{
    const int ecm = fake.AddEcu(FakeEcu::Can11(0x7E8));
    for (const SaeParameter& parameter : kParameters) {
        const uint8_t request[] = {0x01, parameter.pid};
        fake.AddRule(ecm, std::vector<uint8_t>(request, request + 2), {FakeReply(FakeHex(parameter.reply))});
        PString script(parameter.conversion);
        script.Append(u" Obdii.ScriptStatus = Obdii.Status.Success;");
        FakeObdiiPid* pid = FakeObdiiPid::Sae(&instance, parameter.id, parameter.pid, parameter.valueBytes * 8,
                                              script.GetText());
        instance.GetPidList()->Add(pid);
        ids.Add(parameter.id);
    }
}

// Scan events 4 seen so far; CountValueSlot is the callback that counts.
inline uint64_t g_Values = 0;

inline int32_t CountValue(int32_t event, void* data)
{
    (void)data;
    if (event == kObdiiScanEventValueScaled)
        ++g_Values;
    return 0;
}

inline ObdiiCallbackFunction CountValueSlot()
{
    return reinterpret_cast<ObdiiCallbackFunction>(&CountValue);
}

// The instance with its engines and the counting callback, and the fake
// with the SAE vehicle as its connected adapter.
struct SaeScanRig {
    SaeScanRig()
    {
        // The level the application runs the stack at.
        ObdiiSetDebugLevel(3);
        instance.InitScriptEngines();
        instance.GetCallbacks()->Set(kObdiiCallbackScanEvent, CountValueSlot());
        fake.SetInstance(&instance);
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        fake.SetRecording(false);
        AddSaeVehicle(fake, instance, ids);
        instance.SetInterface(&fake);
    }
    ~SaeScanRig()
    {
        instance.SetScanMode(nullptr);
        instance.SetInterface(nullptr);
    }

    ObdiiInstance instance;
    FakeObdiiInterface fake;
    PArrayString ids;
};

// One iteration a frame: step until ten more values came. The number of
// steps it took in all.
template <class Step>
uint64_t RunFrames(benchmark::State& state, Step step)
{
    uint64_t steps = 0;
    for (auto _ : state) {
        const uint64_t target = g_Values + kParameterCount;
        while (g_Values < target) {
            step();
            ++steps;
        }
    }
    return steps;
}

// Values a second, and the time and steps per value.
inline void ReportPerParameter(benchmark::State& state, uint64_t steps)
{
    const double parameters = double(state.iterations()) * kParameterCount;
    state.SetItemsProcessed(int64_t(parameters));
    state.counters["time_per_param"] =
        benchmark::Counter(parameters, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["steps_per_param"] = benchmark::Counter(double(steps) / parameters);
}

// The single-PID scan of the ten parameters stepped through its own Worker
// (what the facade's worker step runs), with the figures reported.
inline void RunScanModeFrames(benchmark::State& state, SaeScanRig& rig)
{
    rig.fake.ClearPending();
    ObdiiScanMode* scan = ObdiiCreateScanMode(&rig.instance, kObdiiScanModeSinglePid);
    rig.instance.SetScanMode(scan);
    if (scan->Start(rig.ids) != kObdiiStatusSuccess) {
        state.SkipWithError("start failed");
        return;
    }
    const uint64_t steps = RunFrames(state, [scan] { scan->Worker(); });
    rig.instance.SetScanMode(nullptr);
    ReportPerParameter(state, steps);
}

}  // namespace obdiibench
