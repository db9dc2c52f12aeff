// The controller's drawing of one frame at 1920 x 1080 into an image
// surface, as the dashboard panel's paint asks for it: the dashboards view
// (the UI idle pass first, so demo values move) and the main menu. Beside
// them, in the same run, painting one cached full-size surface, the least a
// frame can cost. Target: a steady dashboards frame under 4 ms (a quarter of
// a 60 Hz frame).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "core/appcontroller.h"

namespace {

const int kWidth = 1920;
const int kHeight = 1080;

class Target {
public:
    Target()
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cr = cairo_create(surface);
    }
    ~Target()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
};

void RenderView(benchmark::State& state, uint32_t view)
{
    AppController controller;
    controller.GetSettings().CreateDocument(u"global_config_settings");
    controller.SetView(view);
    Target target;
    // The first paint builds the menu's texts and layout for the size.
    controller.Render(target.cr, kWidth, kHeight);
    for (auto _ : state) {
        controller.OnUiIdle();
        controller.Render(target.cr, kWidth, kHeight);
        cairo_surface_flush(target.surface);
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
    Target target;
    cairo_surface_t* cache = cairo_surface_create_similar(target.surface, CAIRO_CONTENT_COLOR_ALPHA, kWidth, kHeight);
    cairo_t* c = cairo_create(cache);
    cairo_set_source_rgb(c, 0.25, 0.25, 0.25);
    cairo_paint(c);
    cairo_destroy(c);
    for (auto _ : state) {
        cairo_set_source_surface(target.cr, cache, 0, 0);
        cairo_paint(target.cr);
        cairo_surface_flush(target.surface);
    }
    cairo_surface_destroy(cache);
}

}  // namespace

BENCHMARK(BM_PaintCachedSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderDashboardsView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMainMenu)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
