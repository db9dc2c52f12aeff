// Drawing and loading the authored four-gauge dashboard (four needles, 200
// labelled ticks, 20 texts, gradient faces, a hatched background).
//
// Drawing, 1920 x 1080: a frame after the host's refresh changed one needle
// value (the needle's layer redrawn over the cached face) beside direct mode
// (every layer drawn every frame) and beside a full rebuild after a resize.
//
// Loading: the dashboard's .zph file, and a large dashboard of 50 copies of
// its content from its .zph file and from its plain XML, beside pugixml's
// bare parse of that XML.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pugixml.hpp>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"
#include "foundation/ptinyxmlhelpers.h"
#include "zephra/zephboard.h"
#include "zephra/zephlibrary.h"
#include "zephra/zephxmlfile.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
const char* const kGauge = DRIVALTO_DASHBOARDS_DIR "/gauge.zph";

double g_Rpm = 0;

double ValueNumber(const PChar* name, ZephValueType, ZephUnitSystem)
{
    return PString(name) == u"SAE.RPM" ? g_Rpm : 42.0;
}

Zephboard* LoadGauge()
{
    ZephXmlFile file;
    auto board = std::make_unique<Zephboard>();
    if (file.LoadFromFile(Utf8ToWideString(kGauge), board.get(), false, false) != ZEPH_FILE_OK)
        return nullptr;
    board->RebuildObjectIds();
    return board.release();
}

struct DrawFixture {
    std::unique_ptr<Zephboard> board;
    cairo_surface_t* target;

    explicit DrawFixture(uint32_t flags) : board(LoadGauge())
    {
        ZephSetGlobalValueCallback(ZEPH_CALLBACK_VALUE_NUMBER, ZephValueCallbackSlot(ValueNumber));
        target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        if (board == nullptr)
            return;
        board->SetRenderFlags(flags);
        ZephRefreshValues(board.get());
        board->RenderToSurface(target, kWidth, kHeight);
    }
    ~DrawFixture() { cairo_surface_destroy(target); }

    // The host's frame: every value fetched (only the engine speed moved),
    // then the draw.
    void Frame()
    {
        g_Rpm = g_Rpm >= 7900 ? 0 : g_Rpm + 37;
        ZephRefreshValues(board.get());
        board->RenderToSurface(target, kWidth, kHeight);
    }
};

void BM_GaugeFrameOneValue(benchmark::State& state)
{
    DrawFixture fixture(0);
    if (fixture.board == nullptr)
        state.SkipWithError("gauge.zph did not load");
    for (auto _ : state)
        fixture.Frame();
}
BENCHMARK(BM_GaugeFrameOneValue)->Unit(benchmark::kMicrosecond);

void BM_GaugeFrameDirectMode(benchmark::State& state)
{
    DrawFixture fixture(ZEPH_RENDER_DIRECT);
    if (fixture.board == nullptr)
        state.SkipWithError("gauge.zph did not load");
    for (auto _ : state)
        fixture.Frame();
}
BENCHMARK(BM_GaugeFrameDirectMode)->Unit(benchmark::kMicrosecond);

// Every layer cache rebuilt, as on the first frame and after a resize.
void BM_GaugeFrameAfterResize(benchmark::State& state)
{
    DrawFixture fixture(0);
    if (fixture.board == nullptr)
        state.SkipWithError("gauge.zph did not load");
    cairo_surface_t* other = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth - 2, kHeight);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        fixture.board->RenderToSurface(flip ? other : fixture.target, flip ? kWidth - 2 : kWidth, kHeight);
    }
    cairo_surface_destroy(other);
}
BENCHMARK(BM_GaugeFrameAfterResize)->Unit(benchmark::kMicrosecond);

// ---- loading ----

void BM_LoadGaugeZph(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<Zephboard> board(LoadGauge());
        if (board == nullptr)
            state.SkipWithError("gauge.zph did not load");
    }
}
BENCHMARK(BM_LoadGaugeZph)->Unit(benchmark::kMicrosecond);

// 50 copies of every object of the gauge's layers, written as .zph and as
// plain XML (the text the .zph container holds).
struct LargeFixture {
    std::string folder;
    PString zphPath;
    std::string xml;
    uint32_t objects = 0;

    LargeFixture()
    {
        char name[] = "/tmp/drivalto-bench-XXXXXX";
        folder = mkdtemp(name);
        zphPath = Utf8ToWideString((folder + "/large.zph").c_str());
        std::unique_ptr<Zephboard> gauge(LoadGauge());
        if (gauge == nullptr)
            return;
        Zephboard large(*gauge);
        for (uint32_t l = 0; l < large.GetChildCount(); l++) {
            ZephObject* layer = large.GetChildAt(l);
            ZephObject* original = gauge->GetChildAt(l);
            for (int copy = 1; copy < 50; copy++) {
                for (ZephObject* child = original->GetFirstChild(); child != nullptr; child = child->GetNext())
                    layer->AppendChild(child->Clone());
            }
        }
        for (ZephObject* o = &large; o != nullptr; o = ZephNextInPreOrder(o, &large))
            objects++;
        ZephXmlFile file;
        if (file.SaveToFile(zphPath, &large) != ZEPH_FILE_OK)
            std::fprintf(stderr, "the large dashboard did not save\n");
        TiXmlDocument* document = TinyXmlNewDocument();
        file.WriteDashboardElement(TinyXmlCreateRootElement(document, u"kvx_zeph_tree"), &large);
        PByteString bytes;
        if (TinyXmlSaveDocumentToUtf8(bytes, document))
            xml.assign(bytes.GetText(), static_cast<size_t>(bytes.GetLength()));
        TinyXmlDeleteDocument(document);
    }
    ~LargeFixture()
    {
        std::remove((folder + "/large.zph").c_str());
        rmdir(folder.c_str());
    }
};

LargeFixture& Large()
{
    static LargeFixture fixture;
    return fixture;
}

void BM_LargeBareXmlParse(benchmark::State& state)
{
    const std::string& xml = Large().xml;
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size());
        benchmark::DoNotOptimize(result);
    }
    state.counters["MB"] = xml.size() / 1e6;
}
BENCHMARK(BM_LargeBareXmlParse)->Unit(benchmark::kMillisecond);

void BM_LoadLargePlainXml(benchmark::State& state)
{
    const std::string& xml = Large().xml;
    ZephXmlFile file;
    for (auto _ : state) {
        auto board = std::make_unique<Zephboard>();
        PFileMemoryBuffer memory;
        memory.OpenExternal(xml.data(), static_cast<uint32_t>(xml.size()));
        if (file.LoadFromStream(&memory, board.get(), false, false) != ZEPH_FILE_OK)
            state.SkipWithError("the large dashboard did not load");
        state.PauseTiming();
        board.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = Large().objects;
}
BENCHMARK(BM_LoadLargePlainXml)->Unit(benchmark::kMillisecond);

void BM_LoadLargeZph(benchmark::State& state)
{
    ZephXmlFile file;
    for (auto _ : state) {
        auto board = std::make_unique<Zephboard>();
        if (file.LoadFromFile(Large().zphPath, board.get(), false, false) != ZEPH_FILE_OK)
            state.SkipWithError("the large dashboard did not load");
        state.PauseTiming();
        board.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = Large().objects;
}
BENCHMARK(BM_LoadLargeZph)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
