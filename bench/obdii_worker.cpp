// Data logging of ten SAE parameters (each scaled by a conversion script)
// against the instant fake adapter, stepped two ways in one run:
//
// - the baseline: the single-PID scan mode's own Worker on a bare instance,
//   as the scan engine's benchmark steps it;
// - the facade: ObdiiInternalAPI::ObdiiWorker, the application's worker
//   step, which takes the API lock, checks its thread, runs the keep-alives,
//   the vehicle ping, aux inputs and plug-ins around the same scan step.
//
// Setting 7 is 0 in both: one scan state per step. One iteration is one
// frame of ten values; the figure to compare is time_per_param.
#include <benchmark/benchmark.h>

#include <cstdint>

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

obdiibench::SaeScanRig& TheScanRig()
{
    static obdiibench::SaeScanRig rig;
    return rig;
}

FacadeRig& TheFacadeRig()
{
    static FacadeRig rig;
    return rig;
}

void BM_ScanModeWorker(benchmark::State& state)
{
    obdiibench::RunScanModeFrames(state, TheScanRig());
}

void BM_FacadeWorker(benchmark::State& state)
{
    FacadeRig& rig = TheFacadeRig();
    if (!rig.connected || rig.api.LoggingStart(kObdiiScanModeSinglePid, rig.ids, false) != kObdiiStatusSuccess) {
        state.SkipWithError("connect or start failed");
        return;
    }
    const uint64_t steps = obdiibench::RunFrames(state, [&rig] { rig.api.ObdiiWorker(); });
    rig.api.LoggingStop();
    obdiibench::ReportPerParameter(state, steps);
}

// Alternating, so that a change in the machine's load hits both alike.
BENCHMARK(BM_ScanModeWorker)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FacadeWorker)->Repetitions(5)->ReportAggregatesOnly(true);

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
