// Loading and drawing whole dashboards.
//
// Loading: a generated dashboard of 20,000 objects (two layers of nested
// containers with every setting written) read through ZephXmlFile from its
// plain XML in memory, beside pugixml's bare parse of the same bytes; and the
// same dashboard from its .zph file (zlib container) on disk.
//
// Drawing: a 1920 x 1080 frame of a dashboard whose bottom layer holds a
// static face (400 filled shapes) and whose top layer holds one moving
// needle: the frame after the needle changed (the top layer redrawn over the
// cached face) beside direct mode (every layer drawn every frame), and the
// full rebuild after a resize. The shapes are the benchmark's own: the real
// shapes arrive later, and their drawing cost is not what is measured here.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pugixml.hpp>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/pfilememorybuffer.h"
#include "foundation/ptinyxmlhelpers.h"
#include "zephra/zephboard.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephlayer.h"
#include "zephra/zephxmlfile.h"

namespace {

constexpr int kObjects = 20000;
constexpr int kWidth = 1920, kHeight = 1080;

// ---- loading ----

// Containers in groups of 20 (one holding 19 placed children), spread over
// two layers, each with every attribute set.
std::string MakeContainer(int index)
{
    char properties[1024];
    std::snprintf(properties, sizeof properties,
                  "<visible>yes</visible><object_id>object_%d</object_id><description>part %d</description>"
                  "<offset_x>%d.125</offset_x><offset_y>%d.5</offset_y><rotation_angle>%d</rotation_angle>"
                  "<rotation_point><x>50.000000</x><y>50.000000</y></rotation_point><scale_x>1.000000</scale_x>"
                  "<scale_y>0.750000</scale_y><enable_clipping>no</enable_clipping>",
                  index, index, index % 100, index % 60, index % 360);
    return std::string("<zeph_object><zeph_object_type>3</zeph_object_type><zeph_object_properties>") + properties +
           "</zeph_object_properties><zeph_object_children>";
}

struct LoadFixture {
    std::string xml;
    std::string folder;
    PString zphPath;

    LoadFixture()
    {
        std::string layers;
        int made = 3;  // the root and two layers
        for (int layer = 0; layer < 2; layer++) {
            std::string children;
            for (int group = 0; made < kObjects && group < (kObjects / 2) / 20 + 1; group++) {
                children += MakeContainer(made++);
                for (int i = 0; i < 19 && made < kObjects; i++)
                    children += MakeContainer(made++) + "</zeph_object_children></zeph_object>";
                children += "</zeph_object_children></zeph_object>";
            }
            layers += "<zeph_object><zeph_object_type>2</zeph_object_type><zeph_object_properties><visible>yes"
                      "</visible><scale_x>1</scale_x><scale_y>1</scale_y></zeph_object_properties>"
                      "<zeph_object_children>" +
                      children + "</zeph_object_children></zeph_object>";
        }
        xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><kvx_zeph_tree><kvx_zephboard "
              "major_version=\"1\" minor_version=\"0\" open_password=\"\" edit_password=\"\"><zephboard_object>"
              "<zeph_object><zeph_object_type>1</zeph_object_type><zeph_object_properties><visible>yes</visible>"
              "</zeph_object_properties><zeph_object_children>" +
              layers + "</zeph_object_children></zeph_object></zephboard_object></kvx_zephboard></kvx_zeph_tree>";

        char name[] = "/tmp/drivalto-bench-XXXXXX";
        folder = mkdtemp(name);
        zphPath = Utf8ToWideString((folder + "/large.zph").c_str());
        Zephboard board;
        ZephXmlFile file;
        PFileMemoryBuffer memory;
        memory.OpenExternal(xml.data(), static_cast<uint32_t>(xml.size()));
        if (file.LoadFromStream(&memory, &board, false, false) != ZEPH_FILE_OK ||
            file.SaveToFile(zphPath, &board) != ZEPH_FILE_OK)
            std::fprintf(stderr, "the generated dashboard did not load or save\n");
    }
    ~LoadFixture()
    {
        std::remove((folder + "/large.zph").c_str());
        rmdir(folder.c_str());
    }
};

LoadFixture& Load()
{
    static LoadFixture fixture;
    return fixture;
}

uint32_t CountObjects(ZephObject* top)
{
    uint32_t count = 0;
    for (ZephObject* object = top; object != nullptr; object = ZephNextInPreOrder(object, top))
        count++;
    return count;
}

void BM_PugixmlBareParse(benchmark::State& state)
{
    const std::string& xml = Load().xml;
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result result = doc.load_buffer(xml.data(), xml.size());
        benchmark::DoNotOptimize(result);
    }
    state.counters["MB"] = xml.size() / 1e6;
}
BENCHMARK(BM_PugixmlBareParse)->Unit(benchmark::kMillisecond);

void BM_LoadFromPlainXml(benchmark::State& state)
{
    const std::string& xml = Load().xml;
    ZephXmlFile file;
    uint32_t objects = 0;
    for (auto _ : state) {
        auto board = std::make_unique<Zephboard>();
        PFileMemoryBuffer memory;
        memory.OpenExternal(xml.data(), static_cast<uint32_t>(xml.size()));
        if (file.LoadFromStream(&memory, board.get(), false, false) != ZEPH_FILE_OK)
            state.SkipWithError("the dashboard did not load");
        state.PauseTiming();
        objects = CountObjects(board.get());
        board.reset();
        state.ResumeTiming();
    }
    state.counters["objects"] = objects;
}
BENCHMARK(BM_LoadFromPlainXml)->Unit(benchmark::kMillisecond);

void BM_LoadFromZphFile(benchmark::State& state)
{
    ZephXmlFile file;
    for (auto _ : state) {
        auto board = std::make_unique<Zephboard>();
        if (file.LoadFromFile(Load().zphPath, board.get(), false, false) != ZEPH_FILE_OK)
            state.SkipWithError("the dashboard did not load");
        state.PauseTiming();
        board.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadFromZphFile)->Unit(benchmark::kMillisecond);

// ---- drawing ----

// A filled shape: a rounded block, a ring or (as the needle) a thin wedge
// turning about the dial centre.
class BenchShape : public ZephObject {
public:
    BenchShape(int kind, double x, double y, double size) : m_Kind(kind), m_X(x), m_Y(y), m_Size(size) {}
    ZephObject* Clone() const override { return new BenchShape(*this); }
    void Render(ZephRenderInfo* info) override
    {
        cairo_t* cr = info->m_Context;
        switch (m_Kind) {
        case 0:
            cairo_rectangle(cr, m_X, m_Y, m_Size, m_Size * 0.6);
            break;
        case 1:
            cairo_arc(cr, m_X, m_Y, m_Size, 0, 2 * M_PI);
            cairo_arc_negative(cr, m_X, m_Y, m_Size * 0.8, 2 * M_PI, 0);
            break;
        default: {
            double a = m_Angle * M_PI / 180;
            cairo_move_to(cr, m_X + std::cos(a + M_PI / 2) * 0.6, m_Y + std::sin(a + M_PI / 2) * 0.6);
            cairo_line_to(cr, m_X + std::cos(a) * m_Size, m_Y + std::sin(a) * m_Size);
            cairo_line_to(cr, m_X + std::cos(a - M_PI / 2) * 0.6, m_Y + std::sin(a - M_PI / 2) * 0.6);
            cairo_close_path(cr);
        }
        }
        cairo_set_source_rgba(cr, m_Kind == 2 ? 1 : 0.2, 0.3 + 0.1 * m_Kind, 0.5, m_Kind == 1 ? 0.7 : 1);
        cairo_fill(cr);
        ZephObject::Render(info);
    }
    void Turn(double degrees)
    {
        m_Angle += degrees;
        SetModified(true);
    }

private:
    int m_Kind;
    double m_X, m_Y, m_Size;
    double m_Angle = 0;
};

struct DrawFixture {
    Zephboard board;
    BenchShape* needle;
    cairo_surface_t* target;

    explicit DrawFixture(uint32_t flags)
    {
        ZephObject* face = board.GetChildAt(0);
        for (int i = 0; i < 400; i++)
            face->AppendChild(new BenchShape(i % 2, (i % 20) * 5.0 + 2.5, (i / 20) * 5.0 + 2.5, 2.0));
        needle = new BenchShape(2, 50, 50, 40);
        board.GetChildAt(1)->AppendChild(needle);
        board.SetRenderFlags(flags);
        target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
        board.RenderToSurface(target, kWidth, kHeight);
    }
    ~DrawFixture() { cairo_surface_destroy(target); }
};

void BM_FrameTopLayerChanged(benchmark::State& state)
{
    DrawFixture fixture(0);
    for (auto _ : state) {
        fixture.needle->Turn(1);
        fixture.board.RenderToSurface(fixture.target, kWidth, kHeight);
    }
}
BENCHMARK(BM_FrameTopLayerChanged)->Unit(benchmark::kMicrosecond);

void BM_FrameDirectMode(benchmark::State& state)
{
    DrawFixture fixture(ZEPH_RENDER_DIRECT);
    for (auto _ : state) {
        fixture.needle->Turn(1);
        fixture.board.RenderToSurface(fixture.target, kWidth, kHeight);
    }
}
BENCHMARK(BM_FrameDirectMode)->Unit(benchmark::kMicrosecond);

// Every cache rebuilt: the cost of the first frame and of a resize.
void BM_FrameAfterResize(benchmark::State& state)
{
    DrawFixture fixture(0);
    cairo_surface_t* other = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth - 1, kHeight);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (flip)
            fixture.board.RenderToSurface(other, kWidth - 1, kHeight);
        else
            fixture.board.RenderToSurface(fixture.target, kWidth, kHeight);
    }
    cairo_surface_destroy(other);
}
BENCHMARK(BM_FrameAfterResize)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
