// Data logging of ten SAE parameters (each scaled by a conversion script)
// against the instant fake adapter, on one facade connected to it and
// logging them, stepped two ways:
//
// - the baseline: the running single-PID scan mode's own Worker, called
//   directly on the facade's instance;
// - the facade: ObdiiInternalAPI::ObdiiWorker, the application's worker
//   step, which takes the API lock, checks its thread, runs the keep-alives,
//   the vehicle ping, aux inputs and plug-ins around the same scan step.
//
// Both step the same scan of the same engine, so only the facade's own work
// differs (two engines side by side on one thread do not run alike: the
// engine's collections favour one of them). Setting 7 is 0: one scan state
// per step. One iteration is one frame of ten values; BM_FacadeBesideScanMode
// runs a frame of each per iteration and reports facade_over_scan, the ratio
// of their CPU times on this thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

#include "obdii/obdiicallbacks.h"
#include "obdii/obdiidatabase.h"
#include "obdii/obdiidiagnosticsystem.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinternalapi.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiiscanmode.h"
#include "obdii/obdiivehicleselection.h"
#include "obdiisaebench.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

using obdiibench::CountValueSlot;

class BenchApi : public ObdiiInternalAPI {
public:
    using ObdiiInternalAPI::GetInstance;
};

const PChar kFakeType[] = u"BENCHFAKE";
const PChar kSystemName[] = u"OBDII_GENERIC";

// The facade connected through ConnectionOpen to a fake of the same vehicle;
// its one system is the generic one, added by hand in place of a database.
struct FacadeRig {
    FacadeRig()
    {
        api.Initialize(u"EN");
        api.CallbackSet(kObdiiCallbackScanEvent, CountValueSlot());
        api.VehicleSelect(u"ALL", u"GENERIC", u"OBD-II", u"ALL", u"OBDII_GENERIC", 0);
        ObdiiDiagnosticSystem* system = new ObdiiDiagnosticSystem(&database);
        system->SetName(kSystemName);
        system->SetProtocolName(u"ALL_OBDII");
        system->SetTargetAddressText(u"FUNC");
        system->SetEcuPingMode(u"OBDII");
        api.GetInstance().GetVehicleSelection()->AddDiagnosticSystem(system);

        PArrayString* idList = &ids;
        FakeObdiiInterface::Register(kFakeType, [this, idList](FakeObdiiInterface& fake) {
            fake.SetProtocol(OBDII_ISO15765_11BIT_500);
            fake.SetRecording(false);
            obdiibench::AddSaeVehicle(fake, api.GetInstance(), *idList);
            // The connection's ping.
            fake.AddRule(0, FakeHex("01 00"), {FakeReply(FakeHex("41 00 BE 1F B8 10"))});
        });
        connected = api.ConnectionOpen(kFakeType, u"Bench", u"ttyBENCH", kSystemName) == kObdiiStatusSuccess;
        FakeObdiiInterface::Unregister(kFakeType);
    }

    ~FacadeRig()
    {
        // The system points to the database, which goes first.
        api.ConnectionClose();
        api.GetInstance().GetVehicleSelection()->Clear();
    }

    BenchApi api;
    // Never opened: the system reaches the facade's instance through it.
    ObdiiDatabase database{&api.GetInstance()};
    PArrayString ids;
    bool connected = false;
};

FacadeRig& TheFacadeRig()
{
    static FacadeRig rig;
    return rig;
}

// Logging started on the facade; its scan mode, null when the start failed.
ObdiiScanMode* StartLogging(benchmark::State& state, FacadeRig& rig)
{
    if (!rig.connected || rig.api.LoggingStart(kObdiiScanModeSinglePid, rig.ids, false) != kObdiiStatusSuccess) {
        state.SkipWithError("connect or start failed");
        return nullptr;
    }
    return rig.api.GetInstance().GetScanMode();
}

void BM_ScanModeWorker(benchmark::State& state)
{
    FacadeRig& rig = TheFacadeRig();
    ObdiiScanMode* scan = StartLogging(state, rig);
    if (!scan)
        return;
    const uint64_t steps = obdiibench::RunFrames(state, [scan] { scan->Worker(); });
    rig.api.LoggingStop();
    obdiibench::ReportPerParameter(state, steps);
}

void BM_FacadeWorker(benchmark::State& state)
{
    FacadeRig& rig = TheFacadeRig();
    if (!StartLogging(state, rig))
        return;
    const uint64_t steps = obdiibench::RunFrames(state, [&rig] { rig.api.ObdiiWorker(); });
    rig.api.LoggingStop();
    obdiibench::ReportPerParameter(state, steps);
}

// This thread's CPU time in ns: the other helpers on a loaded machine do
// not count.
uint64_t ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// Both in every iteration, a frame each, so that a change in the machine's
// load hits both alike: facade_over_scan is the ratio of their CPU times.
void BM_FacadeBesideScanMode(benchmark::State& state)
{
    FacadeRig& rig = TheFacadeRig();
    ObdiiScanMode* scan = StartLogging(state, rig);
    if (!scan)
        return;
    auto frame = [](auto step) {
        const uint64_t target = obdiibench::g_Values + obdiibench::kParameterCount;
        const uint64_t start = ThreadCpuNs();
        while (obdiibench::g_Values < target)
            step();
        return ThreadCpuNs() - start;
    };
    uint64_t scanNs = 0;
    uint64_t facadeNs = 0;
    for (auto _ : state) {
        scanNs += frame([scan] { scan->Worker(); });
        facadeNs += frame([&rig] { rig.api.ObdiiWorker(); });
    }
    rig.api.LoggingStop();
    const double parameters = double(state.iterations()) * obdiibench::kParameterCount;
    state.counters["scan_ns_per_param"] = benchmark::Counter(double(scanNs) / parameters);
    state.counters["facade_ns_per_param"] = benchmark::Counter(double(facadeNs) / parameters);
    state.counters["facade_over_scan"] = benchmark::Counter(double(facadeNs) / double(scanNs));
}

BENCHMARK(BM_ScanModeWorker)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FacadeWorker)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FacadeBesideScanMode)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    ObdiiSetDebugLevel(3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
