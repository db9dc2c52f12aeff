// Scaling one parameter value as the scan engine does it: through a one-line
// conversion script (current parameter set, fresh scope, run, status read)
// beside the default scaling by data type of the same raw reply.
#include <benchmark/benchmark.h>

#include "obdii/obdiiinstance.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiirawvalue.h"
#include "obdii/obdiistatuscode.h"

namespace {

// A standard parameter as the database defines it: engine speed from two
// big-endian bytes, with or without its formula as a conversion script.
class RpmPid : public ObdiiPid {
public:
    RpmPid(ObdiiInstance* instance, bool scripted) : ObdiiPid(instance)
    {
        SetUniqueId(u"SAE.RPM");
        m_DataType = kObdiiDataTypeUnm;
        if (scripted)
            m_Scripts[kObdiiPidScriptConversion] =
                u"Obdii.PidValue.English = Obdii.PidValue.Metric = (Obdii.RawValue.GetByte(0) * 256 + "
                u"Obdii.RawValue.GetByte(1)) / 4; Obdii.ScriptStatus = Obdii.Status.Success;";
        const uint8_t bytes[] = {0x1A, 0xF8};
        SetRawValue(ObdiiRawValue(2, bytes, 16, ObdiiRawValue::kByteOrderBigEndian));
    }
};

// One instance with its script engines for the whole program (the engine
// starts once per process); it shuts the engine down at exit.
ObdiiInstance& TheInstance()
{
    static ObdiiInstance instance;
    static bool ready = instance.InitScriptEngines() == kObdiiStatusSuccess;
    (void)ready;
    return instance;
}

void RunScaling(benchmark::State& state, bool scripted, double expected)
{
    ObdiiInstance& instance = TheInstance();
    RpmPid pid(&instance, scripted);
    if (pid.CompileScripts() != kObdiiStatusSuccess) {
        state.SkipWithError("compile failed");
        return;
    }
    for (auto _ : state) {
        if (pid.RunScaleValue() != kObdiiStatusSuccess) {
            state.SkipWithError("scaling failed");
            break;
        }
    }
    if (pid.GetScaledValue().EnglishValue != expected)
        state.SkipWithError("wrong value");
}

void BM_RunScaleValue_ConversionScript(benchmark::State& state)
{
    RunScaling(state, true, 1726);
}
BENCHMARK(BM_RunScaleValue_ConversionScript)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_RunScaleValue_DefaultScaling(benchmark::State& state)
{
    RunScaling(state, false, 6904);
}
BENCHMARK(BM_RunScaleValue_DefaultScaling)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
