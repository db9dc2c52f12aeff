// What a gauge's value text costs: a six-character value drawn at 60
// places on a dashboard-sized target with the scaled font reused (only the
// position changes) beside the same text turning a degree at every place
// (the scaled font is made again each time); and a face's first lookup
// (FreeType library, fontconfig's list, the file opened) beside a hit in
// the thread's cache.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "pgraphics/canvas.h"
#include "pgraphics/pgfontcache.h"
#include "pgraphics/pgtext.h"

namespace {

// The test canvas under a dashboard's 100 x 100 design units.
class Target : public pgtest::Canvas {
public:
    Target(int width, int height) : Canvas(width, height) { cairo_scale(cr(), width / 100.0, height / 100.0); }
};

PGText ValueText()
{
    PGText text;
    text.SetText(u"123.45");
    text.GetFont().SetFaceName(u"LCD");
    text.GetFont().SetSize(4, 0);
    return text;
}

void DrawSixtyTimes(benchmark::State& state, bool turning)
{
    Target target(1280, 720);
    PGText text = ValueText();
    for (auto _ : state) {
        for (int i = 0; i < 60; i++) {
            text.SetPosition(5 + (i % 10) * 9, 10 + (i / 10) * 15);
            if (turning)
                text.SetRotation(i);
            text.Draw(target.cr());
        }
    }
    state.SetItemsProcessed(state.iterations() * 60);
}

void BM_TextScaledFontReused(benchmark::State& state)
{
    DrawSixtyTimes(state, false);
}
BENCHMARK(BM_TextScaledFontReused)->Unit(benchmark::kMicrosecond);

void BM_TextScaledFontRemade(benchmark::State& state)
{
    DrawSixtyTimes(state, true);
}
BENCHMARK(BM_TextScaledFontRemade)->Unit(benchmark::kMicrosecond);

// The thread's cache is dropped before each lookup, so every lookup is a
// first one: a new FreeType library, fontconfig's list, the file opened.
void BM_FaceFirstLookup(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        PGFontCacheThreadData::Get().RemoveForCurrentThread();
        state.ResumeTiming();
        int flags = 0;
        cairo_font_face_t* face = PGFontCacheGetFace(u"DejaVu Sans", true, false, true, &flags);
        benchmark::DoNotOptimize(face);
        PGFontCacheReleaseFace(face);
    }
}
BENCHMARK(BM_FaceFirstLookup)->Unit(benchmark::kMicrosecond);

void BM_FaceCacheHit(benchmark::State& state)
{
    int flags = 0;
    cairo_font_face_t* held = PGFontCacheGetFace(u"DejaVu Sans", true, false, true, &flags);
    for (auto _ : state) {
        cairo_font_face_t* face = PGFontCacheGetFace(u"DejaVu Sans", true, false, true, &flags);
        benchmark::DoNotOptimize(face);
        PGFontCacheReleaseFace(face);
    }
    PGFontCacheReleaseFace(held);
}
BENCHMARK(BM_FaceCacheHit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
