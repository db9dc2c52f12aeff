// The image costs a map or dashboard picture pays: decoding a 640 x 640 PNG
// (the largest static map) straight into cairo's layout, converting between
// the toolkit and cairo layouts in place, and drawing an image that is
// already in cairo's layout (no conversion, no copy).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <string>

#include "pgraphics/pgimage.h"

namespace {

cairo_status_t AppendPng(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// A map-like picture: a gradient with translucent strokes, so rows filter
// and compress like a real one.
std::string MapPng(int size)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, size, size);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.9, 0.9, 0.8);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.6, 0.8, 0.6);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_set_source_rgba(cr, 1, 0.6, 0, 0.7);
    cairo_set_line_width(cr, 6);
    for (int i = 0; i < size; i += 37) {
        cairo_move_to(cr, 0, i);
        cairo_curve_to(cr, size / 3, i + 40, size / 2, i - 40, size, i + 10);
    }
    cairo_stroke(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(surface, AppendPng, &png);
    cairo_surface_destroy(surface);
    return png;
}

void BM_DecodeMapPng(benchmark::State& state)
{
    std::string png = MapPng(640);
    for (auto _ : state) {
        PGImage image;
        bool ok = image.LoadFromMemory(reinterpret_cast<const uint8_t*>(png.data()),
                                       static_cast<uint32_t>(png.size()), PGIMAGE_KIND_PNG);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * 640 * 640 * 4);
}
BENCHMARK(BM_DecodeMapPng)->Unit(benchmark::kMillisecond);

void BM_ConvertToolkitAndCairoLayouts(benchmark::State& state)
{
    std::string png = MapPng(640);
    PGImage image(reinterpret_cast<const uint8_t*>(png.data()), static_cast<uint32_t>(png.size()), PGIMAGE_KIND_PNG);
    for (auto _ : state) {
        image.ConvertTo(PGIMAGE_LAYOUT_ARGB);
        image.ConvertTo(PGIMAGE_LAYOUT_BGRA_PREMUL);
    }
    state.SetBytesProcessed(state.iterations() * 2 * 640 * 640 * 4);
}
BENCHMARK(BM_ConvertToolkitAndCairoLayouts)->Unit(benchmark::kMillisecond);

void BM_DrawConvertedImage(benchmark::State& state)
{
    std::string png = MapPng(640);
    PGImage image(reinterpret_cast<const uint8_t*>(png.data()), static_cast<uint32_t>(png.size()), PGIMAGE_KIND_PNG);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 480);
    cairo_t* cr = cairo_create(target);
    for (auto _ : state)
        image.DrawEx(cr, 0, 0, 800, 480, PGIMAGE_DRAW_STRETCH, 1, 255);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_DrawConvertedImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
