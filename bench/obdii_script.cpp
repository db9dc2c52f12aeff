// The script engine bridge: one run of a conversion script in a fresh scope,
// as every calculated value costs, and compiling a parameter set's scripts.
#include <benchmark/benchmark.h>

#include <jsapi.h>

#include <js/PropertyAndElement.h>

#include <vector>

#include "foundation/pstring.h"
#include "obdii/pscriptengine.h"
#include "obdii/pscriptobject.h"

namespace {

// One engine for the whole program: the engine starts once per process.
struct Engine {
    Engine()
    {
        runtime.Create(65536);
        context.Create(&runtime, 4096);
        global.Create(&context, true, true);
        JSContext* cx = context.GetJsContext();
        JS::RootedObject obj(cx, global.GetJsObject());
        // SpiderMonkey wants the object's realm entered before properties are defined on it.
        JSAutoRealm realm(cx, obj);
        // A is 26 and B is 248, so the conversion script works out (26 * 256 + 248) / 4 = 1726.
        JS_DefineProperty(cx, obj, "A", 0x1A, 0);
        JS_DefineProperty(cx, obj, "B", 0xF8, 0);
    }
    // Built in this order and destroyed in reverse, so the global goes before its context and the
    // context before its runtime.
    PScriptRuntime runtime;
    PScriptContext context;
    PScriptObject global;
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

void BM_ScriptRun_ConversionInFreshScope(benchmark::State& state)
{
    Engine& e = TheEngine();
    PScript script;
    if (!script.Compile(&e.context, &e.global, u"value = (A * 256 + B) / 4", u"SAE.RPM", 1)) {
        state.SkipWithError("compile failed");
        return;
    }
    for (auto _ : state) {
        // Declared inside the loop, so that building and destroying the scope is timed along with
        // the run.
        PScriptObject scope;
        bool ok = scope.CreateWithPrototype(&e.context, &e.global) && script.Execute(&e.context, &scope);
        if (!ok) {
            state.SkipWithError("run failed");
            break;
        }
    }
    script.Destroy(&e.context);
}
BENCHMARK(BM_ScriptRun_ConversionInFreshScope)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_ScriptCompile_300Scripts(benchmark::State& state)
{
    Engine& e = TheEngine();
    std::vector<PString> sources;
    // The index goes into each text, so no two sources are alike. Dividing by i + 1 keeps the
    // divisor off zero: i = 0 divides by 1, i = 299 by 300.
    for (int i = 0; i < 300; ++i)
        sources.push_back(PString::FromFormat(
            u"var raw = Obdii_%d;\nvalue = (A * 256 + B) / %d;\nif (value > %d) value = %d;", i, i + 1, i * 10, i * 10));
    std::vector<PScript> scripts(300);
    for (auto _ : state) {
        for (int i = 0; i < 300; ++i) {
            if (!scripts[i].Compile(&e.context, &e.global, sources[i], u"SAE.CALC", 1)) {
                state.SkipWithError("compile failed");
                return;
            }
        }
        // Releasing is kept off the clock, and each script is destroyed before the next iteration
        // compiles into the same object.
        state.PauseTiming();
        for (PScript& s : scripts)
            s.Destroy(&e.context);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScriptCompile_300Scripts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
