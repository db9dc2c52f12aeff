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

namespace {

struct SaeParameter {
    const char16_t* id;
    uint8_t pid;
    uint32_t valueBytes;
    const char* reply;
    const char16_t* conversion;
};

// Typical SAE formulas; every script ends by reporting success.
const SaeParameter kParameters[] = {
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
const uint32_t kParameterCount = sizeof kParameters / sizeof kParameters[0];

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

uint64_t g_Values = 0;

int32_t CountValue(int32_t event, void* data)
{
    (void)data;
    if (event == kObdiiScanEventValueScaled)
        ++g_Values;
    return 0;
}

// One instance for the program: the script engine starts once per process.
struct Rig {
    Rig()
    {
        ObdiiSetDebugLevel(3);
        instance.InitScriptEngines();
        instance.GetCallbacks()->Set(kObdiiCallbackScanEvent, reinterpret_cast<ObdiiCallbackFunction>(&CountValue));
        fake.SetInstance(&instance);
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        fake.SetRecording(false);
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
        instance.SetInterface(&fake);
    }
    ~Rig()
    {
        instance.SetScanMode(nullptr);
        instance.SetInterface(nullptr);
    }

    ObdiiInstance instance;
    FakeObdiiInterface fake;
    PArrayString ids;
};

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
    rig.fake.ClearPending();
    ObdiiScanMode* scan = ObdiiCreateScanMode(&rig.instance, kObdiiScanModeSinglePid);
    rig.instance.SetScanMode(scan);
    if (scan->Start(rig.ids) != kObdiiStatusSuccess) {
        state.SkipWithError("start failed");
        return;
    }
    uint64_t steps = 0;
    for (auto _ : state) {
        const uint64_t target = g_Values + kParameterCount;
        while (g_Values < target) {
            scan->Worker();
            ++steps;
        }
    }
    rig.instance.SetScanMode(nullptr);
    const double parameters = double(state.iterations()) * kParameterCount;
    state.SetItemsProcessed(int64_t(parameters));
    state.counters["time_per_param"] =
        benchmark::Counter(parameters, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["steps_per_param"] = benchmark::Counter(double(steps) / parameters);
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
