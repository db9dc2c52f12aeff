// Loading a 5 MB dashboard-like document with both XML kinds, plain and in
// the encoded container, so one run gives the ratio between them.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/pxmlpugixml.h"
#include "foundation/pxmltinyxml.h"

namespace {

// A lower bound of 5,242,880 bytes; the fixture stops at the first size check that reaches it.
constexpr size_t kDocumentBytes = 5u << 20;

// Nested objects with attributes, numbers and a little text, like a
// dashboard, written once per run into a scratch folder.
struct Fixture {
    std::string folder;
    PString plain;
    PString container;
    int64_t bytes = 0;

    Fixture()
    {
        // mkdtemp overwrites the X characters in place, so the name must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/drivalto-bench-XXXXXX";
        folder = mkdtemp(name);
        plain = Utf8ToWideString((folder + "/dashboard.xml").c_str());
        container = Utf8ToWideString((folder + "/dashboard.zph").c_str());

        PXmlTinyXml xml(PXML_TEXT_UTF16);
        xml.NewDocument();
        PXmlElement root = xml.CreateRootElement(u"kvx_zeph_tree");
        PXmlElement layer = nullptr;
        std::string text;
        // The size changes only after every thousandth object, so the document always holds whole
        // thousands of objects and may overshoot the target.
        for (int i = 0; text.size() < kDocumentBytes; ++i) {
            // Object 0 opens the first layer, so layer is set before its first use; each layer
            // then holds 50 objects.
            if (i % 50 == 0)
                layer = xml.AddChildElement(root, u"layer");
            PXmlElement object = xml.AddChildElement(layer, u"zeph_object");
            xml.SetAttributeUInt32(object, u"object_id", i);
            xml.SetAttributeText(object, u"type", i % 3 ? u"ZephNeedle" : u"ZephText");
            xml.SetChildDouble(object, u"x", i * 0.25);
            xml.SetChildDouble(object, u"y", -i * 0.5);
            xml.SetChildText(object, u"value_id", u"SAE.RPM");
            xml.SetChildBool(object, u"visible", i % 2 == 0);
            PXmlElement pen = xml.AddChildElement(object, u"pen");
            xml.SetAttributeText(pen, u"color", u"#FF8000");
            xml.SetAttributeDouble(pen, u"width", 1.5);
            // Measuring means serialising the whole document so far, so doing it for each object
            // would make the build time grow with the square of the size.
            if (i % 1000 == 999) {
                PByteString utf8;
                xml.SaveToUtf8(utf8);
                text.assign(utf8.GetText(), utf8.GetLength());
            }
        }
        // The UTF-8 length from the last measurement, used as the byte count for plain and
        // container loads alike, so their rates compare per byte of XML.
        bytes = static_cast<int64_t>(text.size());
        xml.SaveToPath(plain, PXML_SAVE_PLAIN);
        xml.SaveToPath(container, PXML_SAVE_CONTAINER);
    }
    ~Fixture()
    {
        // Both files must go before the folder, as rmdir removes only an empty directory.
        std::remove(WideToUtf8String(plain.GetText()).GetText());
        std::remove(WideToUtf8String(container.GetText()).GetText());
        rmdir(folder.c_str());
    }
};

Fixture& TheFixture()
{
    // Built on the first call and destroyed at program exit. The benchmarks call this for their
    // path before the timed loop starts, so building the document is not measured.
    static Fixture fixture;
    return fixture;
}

template <class Kind>
void LoadPath(benchmark::State& state, const PString& path)
{
    // One object serves all iterations, so each load after the first starts from an object that
    // has already loaded the document.
    Kind xml(PXML_TEXT_UTF16);
    for (auto _ : state) {
        if (!xml.LoadFromPath(path)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(xml.GetRootElement());
    }
    state.SetBytesProcessed(state.iterations() * TheFixture().bytes);
}

void BM_Load5MB_TinyXml_Plain(benchmark::State& state)
{
    LoadPath<PXmlTinyXml>(state, TheFixture().plain);
}
BENCHMARK(BM_Load5MB_TinyXml_Plain)->Unit(benchmark::kMillisecond);

void BM_Load5MB_PugiXml_Plain(benchmark::State& state)
{
    LoadPath<PXmlPugiXml>(state, TheFixture().plain);
}
BENCHMARK(BM_Load5MB_PugiXml_Plain)->Unit(benchmark::kMillisecond);

void BM_Load5MB_TinyXml_Container(benchmark::State& state)
{
    // Nothing here tells the loader which format to expect; only the path differs from the plain
    // run.
    LoadPath<PXmlTinyXml>(state, TheFixture().container);
}
BENCHMARK(BM_Load5MB_TinyXml_Container)->Unit(benchmark::kMillisecond);

void BM_Load5MB_PugiXml_Container(benchmark::State& state)
{
    LoadPath<PXmlPugiXml>(state, TheFixture().container);
}
BENCHMARK(BM_Load5MB_PugiXml_Container)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
