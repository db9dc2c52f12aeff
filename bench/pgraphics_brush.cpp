// What hatched fills and uniform dashed pens cost a full-screen dashboard:
// a 1920 x 1080 area filled with a hatch whose tile is rebuilt for every
// fill, beside the same fill from a tile built once and beside a solid fill;
// the tile build on its own; and a dashed uniform-width outline beside a
// plain stroke of the same path. Drawing happens under a dashboard's matrix
// (100 design units across the target).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "pgraphics/canvas.h"
#include "pgraphics/pgbrush.h"
#include "pgraphics/pggeometry.h"
#include "pgraphics/pghatch.h"
#include "pgraphics/pgpen.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The test canvas under a dashboard's 100 x 100 design units.
class Target : public pgtest::Canvas {
public:
    Target(int width, int height) : Canvas(width, height) { cairo_scale(cr(), width / 100.0, height / 100.0); }
};

PGBrush HatchBrush(int kind)
{
    PGBrush brush;
    brush.m_Style = PGBRUSH_STYLE_HATCH;
    brush.m_HatchStyle = kind;
    brush.m_HatchColor = PGColor(30, 30, 30, 255);
    brush.SetColor(PGColor(220, 220, 200, 255));
    return brush;
}

void BM_FillSolid(benchmark::State& state)
{
    Target target(kWidth, kHeight);
    PGBrush brush;
    for (auto _ : state) {
        cairo_rectangle(target.cr(), 0, 0, 100, 100);
        brush.Fill(target.cr(), false);
    }
}
BENCHMARK(BM_FillSolid)->Unit(benchmark::kMicrosecond);

// The tile is rebuilt for each fill, as the brush does.
void BM_FillHatch(benchmark::State& state)
{
    Target target(kWidth, kHeight);
    PGBrush brush = HatchBrush(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cairo_rectangle(target.cr(), 0, 0, 100, 100);
        brush.Fill(target.cr(), false);
    }
}
BENCHMARK(BM_FillHatch)->Arg(5)->Arg(11)->Arg(54)->Arg(55)->Unit(benchmark::kMicrosecond);

// The same fill from a tile built once: the difference to BM_FillHatch is
// what rebuilding the tile adds to each fill.
void BM_FillPrebuiltHatch(benchmark::State& state)
{
    Target target(kWidth, kHeight);
    PGBrush brush = HatchBrush(static_cast<int>(state.range(0)));
    double s = PGUserToDeviceScale(target.cr(), 1.0) * brush.m_HatchScale * 0.2;
    cairo_pattern_t* pattern = PGHatchPattern(target.cr(), brush.m_HatchStyle, brush.m_HatchColor, brush.m_Color, s);
    for (auto _ : state) {
        cairo_save(target.cr());
        cairo_rectangle(target.cr(), 0, 0, 100, 100);
        cairo_identity_matrix(target.cr());
        cairo_set_source(target.cr(), pattern);
        cairo_fill(target.cr());
        cairo_restore(target.cr());
    }
    cairo_pattern_destroy(pattern);
}
BENCHMARK(BM_FillPrebuiltHatch)->Arg(5)->Arg(11)->Arg(54)->Arg(55)->Unit(benchmark::kMicrosecond);

void BM_BuildHatchTile(benchmark::State& state)
{
    Target target(kWidth, kHeight);
    double s = PGUserToDeviceScale(target.cr(), 1.0) * 0.2;
    int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        cairo_pattern_t* pattern = PGHatchPattern(target.cr(), kind, PGColor(), PGColor(255, 255, 255, 255), s);
        benchmark::DoNotOptimize(pattern);
        cairo_pattern_destroy(pattern);
    }
}
BENCHMARK(BM_BuildHatchTile)->Arg(5)->Arg(11)->Arg(54)->Arg(55)->Unit(benchmark::kMicrosecond);

// A gauge face: a ring of 60 tick-like segments and a large ellipse.
void AddGaugePath(cairo_t* cr)
{
    PGAddEllipsePath(cr, 50, 50, 40, 40);
    for (int i = 0; i < 60; i++) {
        PGPoint outer, inner;
        PGRotatePoint(&outer, i * 6.0, PGPoint(50, 12), PGPoint(50, 50));
        PGRotatePoint(&inner, i * 6.0, PGPoint(50, 16), PGPoint(50, 50));
        cairo_move_to(cr, outer.x, outer.y);
        cairo_line_to(cr, inner.x, inner.y);
    }
}

void BM_StrokePlain(benchmark::State& state)
{
    Target target(kWidth, kHeight);
    for (auto _ : state) {
        AddGaugePath(target.cr());
        cairo_set_source_rgb(target.cr(), 0, 0, 0);
        cairo_set_line_width(target.cr(), 0.3);
        cairo_stroke(target.cr());
    }
}
BENCHMARK(BM_StrokePlain)->Unit(benchmark::kMicrosecond);

void BM_StrokeDashedUniform(benchmark::State& state)
{
    Target target(kWidth, kHeight);
    PGPen pen;
    pen.SetWidth(0.3);
    PArrayFloat64 dashes, gaps;
    dashes.Add(2.0);
    gaps.Add(1.0);
    pen.SetDashes(dashes, gaps);
    for (auto _ : state) {
        AddGaugePath(target.cr());
        pen.Stroke(target.cr(), false);
    }
}
BENCHMARK(BM_StrokeDashedUniform)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
