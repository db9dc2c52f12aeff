#pragma once
// The baseline the drawing benchmarks measure beside themselves in the same
// run: painting one cached full-size surface onto the panel's image
// surface, the least a frame can cost.

#include <benchmark/benchmark.h>

#include <cairo.h>

#include "pgraphics/canvas.h"

// One width x height surface, drawn once, painted every iteration.
inline void PaintCachedSurface(benchmark::State& state, int width, int height)
{
    pgtest::Canvas target(width, height);
    cairo_surface_t* cache = cairo_surface_create_similar(target.surface(), CAIRO_CONTENT_COLOR, width, height);
    cairo_t* fill = cairo_create(cache);
    cairo_set_source_rgb(fill, 0.2, 0.3, 0.4);
    cairo_paint(fill);
    cairo_destroy(fill);
    for (auto _ : state) {
        cairo_set_source_surface(target.cr(), cache, 0, 0);
        cairo_paint(target.cr());
        cairo_surface_flush(target.surface());
    }
    cairo_surface_destroy(cache);
}
