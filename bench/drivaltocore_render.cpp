// The controller's drawing of one frame at 1920 x 1080 into an image
// surface, as the dashboard panel's paint asks for it: the dashboards view
// (the UI idle pass first, so demo values move) and the main menu. Beside
// them, in the same run, painting one cached full-size surface, the least a
// frame can cost. Target: a steady dashboards frame under 4 ms (a quarter of
// a 60 Hz frame).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "core/appcontroller.h"
#include "drawbench.h"

namespace {

const int kWidth = 1920;
const int kHeight = 1080;

void RenderView(benchmark::State& state, uint32_t view)
{
    AppController controller;
    controller.GetSettings().CreateDocument(u"global_config_settings");
    controller.SetView(view);
    pgtest::Canvas target(kWidth, kHeight);
    // The first paint builds the menu's texts and layout for the size.
    controller.Render(target.cr(), kWidth, kHeight);
    for (auto _ : state) {
        controller.OnUiIdle();
        controller.Render(target.cr(), kWidth, kHeight);
        cairo_surface_flush(target.surface());
    }
}

void BM_RenderDashboardsView(benchmark::State& state)
{
    RenderView(state, APP_VIEW_DASHBOARDS);
}

void BM_RenderMainMenu(benchmark::State& state)
{
    RenderView(state, APP_VIEW_MAIN_MENU);
}

// Baseline: one full-size surface, drawn once, painted every frame.
void BM_PaintCachedSurface(benchmark::State& state)
{
    PaintCachedSurface(state, kWidth, kHeight);
}

}  // namespace

BENCHMARK(BM_PaintCachedSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDashboardsView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMainMenu)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
