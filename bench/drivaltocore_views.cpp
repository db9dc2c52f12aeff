// The skid-pad and inclinometer views drawn at 1920 x 1080 into an image
// surface as the dashboard panel's paint asks for them: a steady frame with
// one new value (the layers kept from the frame before) beside a frame that
// rebuilds every layer, and, in the same run, painting one cached full-size
// surface, the least a frame can cost. Targets: a steady skid-pad frame under
// 3 ms, a steady mode-0 inclinometer frame under 8 ms (it paints a turned
// full-size layer).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>

#include "core/inclinometerview.h"
#include "core/skidpadview.h"
#include "drawbench.h"

namespace {

const int kWidth = 1920;
const int kHeight = 1080;

// A value moving round the scale, one step per frame.
void NextSample(SkidPadView& view, uint64_t frame)
{
    double t = frame * 0.05;
    view.AddSample(0.8 * std::sin(t), 0.5 * std::cos(t * 1.3), frame + 1);
}

void SkidPad(benchmark::State& state, bool rebuild)
{
    pgtest::Canvas target(kWidth, kHeight);
    SkidPadView view;
    uint64_t frame = 0;
    // Some history, so the maxima and the trail are there as in a drive.
    for (; frame < 500; frame++)
        NextSample(view, frame);
    view.Render(target.cr(), kWidth, kHeight);
    for (auto _ : state) {
        if (rebuild)
            view.Reset();
        NextSample(view, frame++);
        view.Render(target.cr(), kWidth, kHeight);
        cairo_surface_flush(target.surface());
    }
}

void BM_SkidPadSteadyFrame(benchmark::State& state)
{
    SkidPad(state, false);
}

void BM_SkidPadRebuildFrame(benchmark::State& state)
{
    SkidPad(state, true);
}

void Inclinometer(benchmark::State& state, int mode, bool rebuild)
{
    pgtest::Canvas target(kWidth, kHeight);
    InclinometerView view;
    view.SetMode(mode);
    view.Render(target.cr(), kWidth, kHeight);
    uint64_t frame = 0;
    for (auto _ : state) {
        if (rebuild) {
            view.SetMode(1 - mode);
            view.SetMode(mode);
        }
        double t = frame++ * 0.05;
        view.SetAttitude(25 * std::sin(t), 15 * std::cos(t * 0.7));
        view.Render(target.cr(), kWidth, kHeight);
        cairo_surface_flush(target.surface());
    }
}

void BM_InclinometerMode0SteadyFrame(benchmark::State& state)
{
    Inclinometer(state, 0, false);
}

void BM_InclinometerMode0RebuildFrame(benchmark::State& state)
{
    Inclinometer(state, 0, true);
}

void BM_InclinometerMode1SteadyFrame(benchmark::State& state)
{
    Inclinometer(state, 1, false);
}

void BM_InclinometerMode1RebuildFrame(benchmark::State& state)
{
    Inclinometer(state, 1, true);
}

// Baseline: one full-size surface, drawn once, painted every frame.
void BM_PaintCachedSurface(benchmark::State& state)
{
    PaintCachedSurface(state, kWidth, kHeight);
}

}  // namespace

BENCHMARK(BM_PaintCachedSurface)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkidPadSteadyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkidPadRebuildFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InclinometerMode0SteadyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InclinometerMode0RebuildFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InclinometerMode1SteadyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InclinometerMode1RebuildFrame)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
