// Touches on a dashboard drawn at 1920 x 1080, letter-boxed to 4:3.
//
// The touched button lies at the back of the lower layer: 300 ellipses are
// drawn after it (200 later siblings in its layer, 100 in the layer above),
// so the touch also tests every one of them for covering it, the most a
// touch costs. Beside it: the same touch on a button with nothing after it
// (set-up and one outline), and the baseline, cairo_in_fill of the button's
// outline on a surface and context made once and reused.
//
// The shapes are the benchmark's own filled ellipses with an ellipse
// outline; the hit test's cost lies in the outlines and cairo's tests, not
// in how a shape draws.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "foundation/pxmlpugixml.h"
#include "pgraphics/pggeometry.h"
#include "zephra/zephboard.h"
#include "zephra/zephlayer.h"
#include "zephra/zephlibrary.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

class Ellipse : public ZephObject {
public:
    Ellipse(double x, double y, double rx, double ry, const char* id) : m_X(x), m_Y(y), m_Rx(rx), m_Ry(ry)
    {
        if (id != nullptr)
            SetId(PString(id));
    }
    void AddPath(cairo_t* cr) const { PGAddEllipsePath(cr, m_X, m_Y, m_Rx, m_Ry); }
    cairo_path_t* GetHitPath(ZephRenderInfo* info) override
    {
        cairo_new_path(info->m_Context);
        AddPath(info->m_Context);
        cairo_path_t* path = cairo_copy_path(info->m_Context);
        cairo_new_path(info->m_Context);
        return path;
    }
    double m_X, m_Y, m_Rx, m_Ry;
};

struct TouchFixture {
    Zephboard board;
    Ellipse* button = nullptr;

    TouchFixture()
    {
        PXmlPugiXml xml(PXML_TEXT_UTF16);
        xml.LoadFromUtf8(PByteString("<p><visible>yes</visible><maintain_aspect_ratio>yes</maintain_aspect_ratio>"
                                     "<aspect_ratio_x>4</aspect_ratio_x><aspect_ratio_y>3</aspect_ratio_y></p>"));
        board.ReadXmlAttributes(&xml, xml.GetRootElement());
        button = new Ellipse(20, 20, 6, 8, "Button");
        board.GetFirstChild()->AppendChild(button);
        for (int i = 0; i < 200; i++)
            board.GetFirstChild()->AppendChild(new Ellipse(40 + (i % 20) * 3, 10 + (i / 20) * 8, 1.2, 2, nullptr));
        for (int i = 0; i < 100; i++)
            board.GetLastChild()->AppendChild(new Ellipse(5 + (i % 10) * 9, 60 + (i / 10) * 4, 1, 1.5, nullptr));
        board.GetLastChild()->AppendChild(new Ellipse(90, 90, 4, 4, "Last"));
        board.RebuildObjectIds();
    }
};

TouchFixture& Fixture()
{
    static TouchFixture fixture;
    return fixture;
}

// The 4:3 area spans design x 12.5 to 87.5 of the target: design x lands at
// 12.5 + 0.75 x. Inside the button, in pixels: design (20, 22).
constexpr double kTouchX = (12.5 + 0.75 * 20) * kWidth / 100.0, kTouchY = 22 * kHeight / 100.0;

void BM_InFillBaseline(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kWidth * 0.01, kHeight * 0.01);
    cairo_translate(cr, 12.5, 0);
    cairo_scale(cr, 0.75, 1);
    for (auto _ : state) {
        cairo_new_path(cr);
        Fixture().button->AddPath(cr);
        benchmark::DoNotOptimize(cairo_in_fill(cr, 20, 22));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_InFillBaseline);

void BM_HitTestByIdCoveredChecked(benchmark::State& state)
{
    for (auto _ : state) {
        bool hit = ZephHitTestById(&Fixture().board, kWidth, kHeight, kTouchX, kTouchY, u"Button");
        if (!hit)
            state.SkipWithError("the button was not hit");
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_HitTestByIdCoveredChecked)->Unit(benchmark::kMicrosecond);

void BM_HitTestByIdNothingAfter(benchmark::State& state)
{
    const double x = (12.5 + 0.75 * 90) * kWidth / 100.0, y = 90 * kHeight / 100.0;
    for (auto _ : state) {
        bool hit = ZephHitTestById(&Fixture().board, kWidth, kHeight, x, y, u"Last");
        if (!hit)
            state.SkipWithError("the last shape was not hit");
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_HitTestByIdNothingAfter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
