// Drawing a skin set: one screen holding the four-gauge dashboard of
// data/dashboards (two layers: faces and ticks below, needles and readouts
// above) at 800 x 480 and 1920 x 1080.
//   Steady:  a paint while the values move (the top layer is redrawn, the
//            faces come from their cache), as on every repaint in use.
//   First:   the first paint after loading, which draws every screen ahead
//            of time and fills the caches.
//   Carried: the steady paint of the skin set the program carries (dials
//            screen under the control bar), every value moving.
//   Baseline: painting one cached surface of the same size onto the target,
//            the least any paint of a full screen costs.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <fstream>
#include <sstream>

#include "core/skinset.h"
#include "drawbench.h"
#include "drivaltocore/skinsetfixtures.h"
#include "pgraphics/canvas.h"

namespace {

double g_Value = 0.0;

// Every value moves but the skin set's own (the brightness), which stands
// still while driving.
double MovingValue(const PChar* name, ZephValueType, ZephUnitSystem)
{
    return PString(name).StartsWith(u"INTERNAL.") ? 100.0 : g_Value;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Fixture {
    skintest::SkinSetFolder folder;
    Fixture()
    {
        skintest::InstallErrorDashboard();
        ZephSetGlobalValueCallback(2, ZephValueCallbackSlot(MovingValue));
        folder.Write("drivalto.ini", "[Drivalto]\nScreen=G\n[G]\nIniFile=g.ini\nDashboardFile=g.zph\n");
        folder.Write("g.ini", "[Screen]\nScreenId=Gauges\n");
        folder.Write("g.zph", ReadFile(DRIVALTO_DASHBOARDS_DIR "/gauge.zph"));
    }
    bool Load(SkinSet& set) { return folder.Load(set) && !set.HasErrorMessages(); }
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// Paints of a loaded set while every value moves.
void SteadyFrames(benchmark::State& state, SkinSet& set)
{
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    pgtest::Canvas target(w, h);
    set.Render(target.cr(), w, h);
    for (auto _ : state) {
        g_Value = g_Value > 90 ? 0 : g_Value + 7;
        set.RefreshValues();
        set.Render(target.cr(), w, h);
        cairo_surface_flush(target.surface());
    }
}

bool LoadCarried(SkinSet& set)
{
    TheFixture();  // the error screen and the moving values
    PArchiveZip* archive = new PArchiveZip;
    if (archive->Open(PString(u"" DRIVALTO_DEFAULT_SKINSET_FILE), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING) != 0) {
        delete archive;
        return false;
    }
    return set.Load(archive, u"drivalto.ini", u"Drivalto", true) && !set.HasErrorMessages();
}

void BM_SkinSetSteadyFrame(benchmark::State& state)
{
    SkinSet set;
    if (!TheFixture().Load(set)) {
        state.SkipWithError("the skin set did not load");
        return;
    }
    SteadyFrames(state, set);
}
BENCHMARK(BM_SkinSetSteadyFrame)->Args({800, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_CarriedSkinSetSteadyFrame(benchmark::State& state)
{
    SkinSet set;
    if (!LoadCarried(set)) {
        state.SkipWithError("the carried skin set did not load");
        return;
    }
    SteadyFrames(state, set);
}
BENCHMARK(BM_CarriedSkinSetSteadyFrame)->Args({800, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_SkinSetFirstFrame(benchmark::State& state)
{
    int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    pgtest::Canvas target(w, h);
    for (auto _ : state) {
        state.PauseTiming();
        SkinSet set;
        if (!TheFixture().Load(set)) {
            state.SkipWithError("the skin set did not load");
            return;
        }
        state.ResumeTiming();
        set.Render(target.cr(), w, h);
        cairo_surface_flush(target.surface());
        state.PauseTiming();
        set.Unload();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SkinSetFirstFrame)->Args({800, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_PaintOneCachedSurface(benchmark::State& state)
{
    PaintCachedSurface(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
}
BENCHMARK(BM_PaintOneCachedSurface)->Args({800, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
