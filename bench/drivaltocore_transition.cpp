// One frame of a screen transition at 1920 x 1080, halfway through, beside
// painting one full-size surface onto the same target (the baseline: what
// any paint of a full screen costs at least). A slide places two pictures,
// a cross-fade blends two; each should stay under twice the baseline.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "core/pscreentransition.h"
#include "pgraphics/canvas.h"

namespace {

const int kWidth = 1920;
const int kHeight = 1080;

uint64_t g_Now = 0;

uint64_t BenchClock()
{
    return g_Now;
}

// Opaque pictures (the skin set's screens without a background screen) or
// pictures with alpha (over a background screen, the menu's pages).
cairo_content_t ContentOf(const benchmark::State& state)
{
    return state.range(0) ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR;
}

cairo_surface_t* Picture(cairo_surface_t* like, cairo_content_t content, double r, double g, double b)
{
    cairo_surface_t* surface = cairo_surface_create_similar(like, content, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    // Something other than a flat colour, so nothing can shortcut it.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
    for (int x = 0; x < kWidth; x += 64) {
        cairo_rectangle(cr, x, 0, 16, kHeight);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    return surface;
}

void RunTransition(benchmark::State& state, int32_t kind)
{
    pgtest::Canvas target(kWidth, kHeight);
    cairo_surface_t* from = Picture(target.surface(), ContentOf(state), 0.8, 0.1, 0.1);
    cairo_surface_t* to = Picture(target.surface(), ContentOf(state), 0.1, 0.1, 0.8);
    // Started at 0 and drawn at 2500 of 5000 ms: both pictures in view.
    PScreenTransition halfway(BenchClock);
    g_Now = 0;
    halfway.Start(kind, 5000, from, to);
    g_Now = 2500;
    for (auto _ : state) {
        halfway.Render(target.cr(), kWidth, kHeight);
        cairo_surface_flush(target.surface());
    }
    cairo_surface_destroy(from);
    cairo_surface_destroy(to);
}

void BM_SlideLeftFrame(benchmark::State& state)
{
    RunTransition(state, PSCREEN_TRANSITION_SLIDE_LEFT);
}
BENCHMARK(BM_SlideLeftFrame)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CrossFadeFrame(benchmark::State& state)
{
    RunTransition(state, PSCREEN_TRANSITION_CROSS_FADE);
}
BENCHMARK(BM_CrossFadeFrame)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PaintOneFullSurface(benchmark::State& state)
{
    pgtest::Canvas target(kWidth, kHeight);
    cairo_surface_t* picture = Picture(target.surface(), ContentOf(state), 0.8, 0.1, 0.1);
    for (auto _ : state) {
        cairo_set_source_surface(target.cr(), picture, 0, 0);
        cairo_paint(target.cr());
        cairo_surface_flush(target.surface());
    }
    cairo_surface_destroy(picture);
}
BENCHMARK(BM_PaintOneFullSurface)->ArgName("alpha")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
