// Calculated parameters: one run of a calculated parameter that asks the
// application for two values (RunPublicScript through the scan's scaling
// step, with a host that answers at once) beside a standard parameter's
// one-line conversion script (RunScript, the same engine work without the
// host requests), and loading a generated archive of 300 PID script files
// (open, extract, parse and compile each). The archive the program carries
// is loaded beside that (it loads at every vehicle selection), and one scan
// frame of its trip distance and fuel economy with every parameter they
// need runs under a fake application that answers from canned values; so
// does one frame of the calculated parameters the default dashboards show
// (what a scan runs at each frame's end).
#include "foundation/parchivezip.h"
#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"
#include "obdii/obdiicalcpidfile.h"
#include "obdii/obdiicallbacks.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiipidscript.h"
#include "obdii/obdiirawvalue.h"
#include "obdii/obdiistatuscode.h"
#include "obdiiscriptbench.h"
#include "sim/obdii/fakescripthost.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <string>
#include <vector>

namespace {

using obdiibench::RpmPid;
using obdiibench::TheInstance;

// The application's answer to every value request: the vehicle speed.
int32_t AnswerSpeed(uint32_t request, const PString&, const void*, uint32_t* kind, int64_t*, double* number, PString*)
{
    *kind = kObdiiHostValueNumber;
    *number = request == 2 ? 37.5 : 60.35;
    return 1;
}

// A script as the carried ones are written: its inputs declared, the body
// guarded by the execution mode, every input checked.
const char16_t kCalcScript[] = u"function GetRequiredPids() {\n"
                               u"    Obdii.AddRequiredPid('SAE.VSS');\n"
                               u"}\n"
                               u"if (Obdii.ExecutionMode == 0) {\n"
                               u"    var mph = Obdii.GetPidValueEnglish('SAE.VSS');\n"
                               u"    var kmh = Obdii.GetPidValueMetric('SAE.VSS');\n"
                               u"    if (mph != null && kmh != null) {\n"
                               u"        Obdii.PidValue.English = mph * 5280 / 3600;\n"
                               u"        Obdii.PidValue.Metric = kmh / 3.6;\n"
                               u"    }\n"
                               u"}\n";

void BM_CalcParameter_TwoHostRequests(benchmark::State& state)
{
    ObdiiInstance& instance = TheInstance();
    instance.GetCallbacks()->Set(kObdiiCallbackScriptHostRequest, reinterpret_cast<ObdiiCallbackFunction>(AnswerSpeed));
    PidScriptListItem item;
    item.UniqueId = u"CALC.VSS_FPS";
    item.Script = kCalcScript;
    ObdiiPidScript pid(&instance, item, true);
    PString error;
    if (pid.CompileScript(error) != kObdiiStatusSuccess) {
        state.SkipWithError("compile failed");
        return;
    }
    for (auto _ : state) {
        if (pid.RunScaleValue() != kObdiiStatusSuccess) {
            state.SkipWithError("run failed");
            break;
        }
    }
    if (pid.GetScaledValue().EnglishValue != 55.0)
        state.SkipWithError("wrong value");
    instance.GetCallbacks()->Set(kObdiiCallbackScriptHostRequest, nullptr);
}
BENCHMARK(BM_CalcParameter_TwoHostRequests)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ConversionScript_RunScript(benchmark::State& state)
{
    // The baseline: engine speed through a conversion script of the
    // parameter-script engine.
    RpmPid pid(&TheInstance(), true);
    if (pid.CompileScripts() != kObdiiStatusSuccess) {
        state.SkipWithError("compile failed");
        return;
    }
    for (auto _ : state) {
        if (pid.RunScaleValue() != kObdiiStatusSuccess) {
            state.SkipWithError("run failed");
            break;
        }
    }
}
BENCHMARK(BM_ConversionScript_RunScript)->Repetitions(10)->ReportAggregatesOnly(true);

// 300 PID script files of about a kilobyte each, deflated into one zip.
std::string MakeArchive(int count)
{
    PFileMemoryBuffer memory;
    memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    PArchiveZip zip;
    zip.Open(&memory, PFILE_ACCESS_WRITE, false);
    std::string script;
    for (char16_t c : std::u16string(kCalcScript)) {
        switch (c) {
        case u'\n':
            script += "&#10;";
            break;
        case u'&':
            script += "&amp;";
            break;
        case u'<':
            script += "&lt;";
            break;
        case u'>':
            script += "&gt;";
            break;
        default:
            script += char(c);
        }
    }
    for (int i = 0; i < count; ++i) {
        std::string id = "CALC.GENERATED_" + std::to_string(i);
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vuvirerozo_pid_script_file>\n"
                           "  <pid_script_file>\n    <unique_id>"
            + id
            + "</unique_id>\n"
              "    <name>Generated parameter "
            + std::to_string(i)
            + "</name>\n"
              "    <category>Speed</category>\n    <manufacturer>Bench</manufacturer>\n"
              "    <english_units>ft/s</english_units>\n    <metric_units>m/s</metric_units>\n"
              "    <priority>1</priority>\n    <english_precision>1</english_precision>\n"
              "    <metric_precision>1</metric_precision>\n"
              "    <execution_order>"
            + std::to_string(1 + i % 8)
            + "</execution_order>\n"
              "    <pid_script>// parameter "
            + id + "&#10;" + script
            + "</pid_script>\n"
              "  </pid_script_file>\n</vuvirerozo_pid_script_file>\n";
        PFile* entry = nullptr;
        PString name = Utf8ToWideString((id + ".psf").c_str());
        if (zip.OpenEntry(name, PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS, &entry) != PFILE_OK)
            return std::string();
        uint32_t written = 0;
        entry->Write(text.data(), uint32_t(text.size()), &written);
        entry->Close();
        delete entry;
    }
    if (zip.Close() != PFILE_OK)
        return std::string();
    int64_t size = 0;
    memory.GetSize(&size);
    std::string bytes(size_t(size), '\0');
    uint32_t got = 0;
    memory.Seek(0, PFILE_SEEK_SET);
    memory.Read(&bytes[0], uint32_t(size), &got);
    return bytes;
}

void BM_LoadCalcPidArchive_300Scripts(benchmark::State& state)
{
    ObdiiInstance& instance = TheInstance();
    static const std::string archive = MakeArchive(300);
    if (archive.empty()) {
        state.SkipWithError("archive not written");
        return;
    }
    ObdiiPidList list;
    for (auto _ : state) {
        PFileMemoryBuffer file;
        file.OpenExternal(archive.data(), uint32_t(archive.size()));
        uint32_t added = ObdiiLoadCalcPidArchiveInto(&list, &file, &instance, u"Bench", PTimeGetMonotonicMs);
        state.PauseTiming();
        if (added != 300) {
            state.SkipWithError("not every script loaded");
            break;
        }
        list.Clear();
        state.ResumeTiming();
    }
    state.counters["archive_bytes"] = double(archive.size());
}
BENCHMARK(BM_LoadCalcPidArchive_300Scripts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadCalcPidArchive_Carried(benchmark::State& state)
{
    ObdiiInstance& instance = TheInstance();
    uint32_t size = 0;
    const uint8_t* bytes = ObdiiBuiltInCalcPidArchive(&size);
    ObdiiPidList list;
    uint32_t added = 0;
    for (auto _ : state) {
        PFileMemoryBuffer file;
        file.OpenExternal(bytes, size);
        added = ObdiiLoadCalcPidArchiveInto(&list, &file, &instance, u"Bench", PTimeGetMonotonicMs);
        state.PauseTiming();
        if (added == 0) {
            state.SkipWithError("nothing loaded");
            break;
        }
        list.Clear();
        state.ResumeTiming();
    }
    state.counters["archive_bytes"] = double(size);
    state.counters["scripts"] = double(added);
}
BENCHMARK(BM_LoadCalcPidArchive_Carried)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A parameter's latest value as the fake application answers it.
struct FrameInput {
    const char* id;
    double english;
    double metric;
};

// Frames of the carried calculated parameters with these ids and every one
// they need, each frame after the inputs took a new time stamp, under a
// fake application with a 15-gallon tank. The list, for checks of the last
// frame's values; null when the archive did not load or a run failed.
ObdiiPidList* RunCarriedFrames(benchmark::State& state, const std::vector<std::string>& ids,
                               const std::vector<FrameInput>& inputs)
{
    ObdiiInstance& instance = TheInstance();
    ObdiiPidList* list = instance.GetPidList();
    list->Clear();
    if (!list->LoadBuiltInCalcPids(&instance, u"Bench")) {
        state.SkipWithError("archive not loaded");
        return nullptr;
    }
    FakeScriptHost host(instance);
    host.SetVehicleSetting("Fuel tank capacity", "15", "gal (US)");
    const std::vector<ObdiiPid*> pids = FakeScriptHost::WithRequired(list, ids);
    uint32_t stamp = 0;
    for (auto _ : state) {
        stamp += 1000;
        for (const FrameInput& input : inputs)
            host.SetValue(input.id, input.english, input.metric, stamp);
        if (host.RunFrame(pids, stamp) != kObdiiStatusSuccess) {
            state.SkipWithError("run failed");
            return nullptr;
        }
    }
    state.counters["scripts_per_frame"] = double(pids.size());
    return list;
}

void BM_CarriedFrame_TripAndFuelConsumption(benchmark::State& state)
{
    ObdiiPidList* list = RunCarriedFrames(state, {"CALC.TRIP", "CALC.FUEL_CONSUMPTION"},
                                          {{"SAE.VSS", 60, 96.56064}, {"SAE.MAF", 1.32277, 10}, {"SAE.RPM", 2000, 2000}});
    if (!list)
        return;
    ObdiiPid* economy = list->FindById(u"CALC.FUEL_CONSUMPTION");
    if (!economy || std::abs(economy->GetScaledValue().MetricValue - 3.4043) > 1e-3)
        state.SkipWithError("wrong economy");
    list->Clear();
}
BENCHMARK(BM_CarriedFrame_TripAndFuelConsumption)->Repetitions(10)->ReportAggregatesOnly(true);

// One frame of the calculated parameters the default dashboards show, with
// every parameter they need, as a scan runs them at each frame's end.
void BM_DashboardFrame_DefaultSkinSet(benchmark::State& state)
{
    ObdiiPidList* list = RunCarriedFrames(
        state,
        {"CALC.ACCELERATION_G", "CALC.BOOST_PRESSURE", "CALC.DTE", "CALC.ENGINE_POWER", "CALC.ENGINE_TORQUE",
         "CALC.FC.AVERAGE", "CALC.FC.IFC", "CALC.GEAR.CURRENT"},
        {{"SAE.VSS", 60, 96.56064},
         {"SAE.MAF", 1.32277, 10},
         {"SAE.RPM", 2000, 2000},
         {"SAE.MAP", 14.5, 100},
         {"SAE.BARO", 14.5, 100},
         {"SAE.IAT", 77, 25}});
    if (list)
        list->Clear();
}
BENCHMARK(BM_DashboardFrame_DefaultSkinSet)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
