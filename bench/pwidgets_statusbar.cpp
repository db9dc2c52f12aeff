// What the status bar costs the dashboard's repaint: a clean bar's Draw
// beside painting its cached image with cairo directly (the least any
// cached bar can cost), a full render at the thickness of a 1920 x 1080
// dashboard (38), and the IsDirty question the idle handler asks on every
// pass.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "pgraphics/canvas.h"
#include "pwidgets/pwstatusbar.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The controller's bar on a full-HD dashboard (one LED, one icon, the
// thickness max(w, h) / 50), drawn once so that it is clean.
struct CleanBar {
    explicit CleanBar(const PString& text) : target(kWidth, kHeight)
    {
        bar.AddLed(new PWStatusBarItemLed(PGColor(0, 255, 0, 255), 0, 500, 500));
        bar.AddIcon(new PWStatusBarItemIndicatorIcon(PWICON_RECORD));
        bar.SetThickness(kWidth / 50);
        bar.SetText(text);
        Draw();
    }
    void Draw() { bar.Draw(target.cr(), kWidth, kHeight); }

    pgtest::Canvas target;
    PWStatusBar bar;
};

void BM_BarePaintOfTheCachedImage(benchmark::State& state)
{
    CleanBar clean(u"Monitoring");
    cairo_t* cr = clean.target.cr();
    cairo_surface_t* cached = clean.bar.GetCachedSurface();
    int x = kWidth / 2 - clean.bar.GetCachedWidth() / 2;
    for (auto _ : state) {
        cairo_save(cr);
        cairo_set_source_surface(cr, cached, x, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
}
BENCHMARK(BM_BarePaintOfTheCachedImage)->Unit(benchmark::kMicrosecond);

void BM_DrawClean(benchmark::State& state)
{
    CleanBar clean(u"Monitoring");
    for (auto _ : state)
        clean.Draw();
}
BENCHMARK(BM_DrawClean)->Unit(benchmark::kMicrosecond);

void BM_DrawDirty(benchmark::State& state)
{
    CleanBar clean(u"Monitoring");
    for (auto _ : state) {
        clean.bar.SetDirty(true);
        clean.Draw();
    }
}
BENCHMARK(BM_DrawDirty)->Unit(benchmark::kMicrosecond);

// arg 0: a status text; arg 1: the clock (composed and compared each time).
void BM_IsDirty(benchmark::State& state)
{
    CleanBar clean(state.range(0) == 0 ? PString(u"Monitoring") : PString());
    for (auto _ : state)
        benchmark::DoNotOptimize(clean.bar.IsDirty());
}
BENCHMARK(BM_IsDirty)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
