// zphtool: the dashboard authoring kit. Dashboards are written by hand as
// plain XML in the dashboard file layout and built into .zph files with the
// program's own reader and writer, so a source that builds is a file the
// program loads.
//
//   zphtool build <source.xml> <out.zph>
//   zphtool dump <in.zph>
//   zphtool render <in.zph> <out.png> <width> <height> [NAME=NUMBER ...]
//
// build reads the source through the dashboard reader and writes it with the
// writer. It fails with the reader's result and the element path where
// reading stopped, and also when the source lacks an element the writer
// writes for an object: the reader takes a missing element as 0, false or
// empty, so a forgotten "visible" hides an object and a forgotten "scale_x"
// collapses a container. dump prints a dashboard file as plain XML, a source
// that builds into the same file. render draws a dashboard into a PNG image
// of the given size; bound values are answered from the NAME=NUMBER pairs
// (any other name reads 0) through the process-wide value callbacks.
//
// Passwords are not asked for. Exit status: 0 done, 1 failed, 2 wrong usage.

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxmlpugixml.h"
#include "pgraphics/pgfontcache.h"
#include "zephra/zephboard.h"
#include "zephra/zephxmlfile.h"

namespace {

const char kUsage[] =
    "usage: zphtool build <source.xml> <out.zph>\n"
    "       zphtool dump <in.zph>\n"
    "       zphtool render <in.zph> <out.png> <width> <height> [NAME=NUMBER ...]\n";

std::string Utf8(const PChar* text)
{
    return WideToUtf8String(text).GetText();
}

// Reads a dashboard file, reporting a failure with its meaning and place.
bool Load(const std::string& path, Zephboard& board)
{
    ZephXmlFile file;
    uint32_t code = file.LoadFromFile(Utf8ToWideString(path.c_str()), &board, false, false);
    if (code == ZEPH_FILE_OK)
        return true;
    std::fprintf(stderr, "zphtool: %s: %s (code %u)", path.c_str(), ZephXmlFileResultText(code), code);
    if (!file.GetErrorPath().IsEmpty())
        std::fprintf(stderr, " at %s", Utf8(file.GetErrorPath().GetText()).c_str());
    std::fprintf(stderr, "\n");
    return false;
}

// The document the writer makes of a dashboard, as plain UTF-8 XML.
bool WrittenXml(Zephboard& board, PByteString& xml)
{
    ZephXmlFile file;
    TiXmlDocument* document = TinyXmlNewDocument();
    file.WriteDashboardElement(TinyXmlCreateRootElement(document, u"kvx_zeph_tree"), &board);
    bool ok = TinyXmlSaveDocumentToUtf8(xml, document);
    TinyXmlDeleteDocument(document);
    return ok;
}

// ---- build: the writer's elements that the source lacks ----

struct ElementWalk {
    PXml& source;
    PXml& written;
    std::vector<std::string> missing;

    static bool IsElement(PXml& doc, PXmlElement node) { return doc.GetElementName(node)[0] != 0; }

    // The position-th element (0-based) of the name among parent's children.
    PXmlElement Nth(PXml& doc, PXmlElement parent, const PChar* name, int position)
    {
        PString wanted(name);
        for (PXmlElement e = doc.FirstChildElement(parent); e != nullptr; e = doc.NextSiblingElement(parent, e)) {
            if (wanted.Compare(doc.GetElementName(e)) == 0 && position-- == 0)
                return e;
        }
        return nullptr;
    }

    // Every element the writer put under out must be in the source too, by
    // name and place among its namesakes, down to the values' own parts.
    void CompareValues(PXmlElement in, PXmlElement out, const std::string& path)
    {
        std::vector<PString> seen;
        for (PXmlElement e = written.FirstChildElement(out); e != nullptr; e = written.NextSiblingElement(out, e)) {
            if (!IsElement(written, e))
                continue;
            PString name(written.GetElementName(e));
            int position = 0;
            for (const PString& earlier : seen)
                position += earlier.Compare(name) == 0 ? 1 : 0;
            seen.push_back(name);
            PXmlElement match = Nth(source, in, name.GetText(), position);
            std::string place = path + "/" + Utf8(name.GetText());
            if (position > 0)
                place += "[" + std::to_string(position + 1) + "]";
            if (match == nullptr)
                missing.push_back(place);
            else
                CompareValues(match, e, place);
        }
    }

    // Object elements correspond one to one: the reader read every child.
    void CompareObjects(PXmlElement in, PXmlElement out, const std::string& path)
    {
        CompareValues(source.FindChildElement(in, u"zeph_object_properties"),
                      written.FindChildElement(out, u"zeph_object_properties"), path + "/zeph_object_properties");
        PXmlElement inChildren = source.FindChildElement(in, u"zeph_object_children");
        PXmlElement outChildren = written.FindChildElement(out, u"zeph_object_children");
        PXmlElement a = source.FirstChildElement(inChildren);
        PXmlElement b = written.FirstChildElement(outChildren);
        for (int position = 1; a != nullptr && b != nullptr; position++) {
            CompareObjects(a, b, path + "/zeph_object_children/zeph_object[" + std::to_string(position) + "]");
            a = source.NextSiblingElement(inChildren, a);
            b = written.NextSiblingElement(outChildren, b);
        }
    }
};

int Build(const std::string& sourcePath, const std::string& outPath)
{
    Zephboard board;
    if (!Load(sourcePath, board))
        return 1;
    PXmlPugiXml source(PXML_TEXT_UTF16), written(PXML_TEXT_UTF16);
    PByteString xml;
    if (!source.LoadFromPath(Utf8ToWideString(sourcePath.c_str())) || !WrittenXml(board, xml) ||
        !written.LoadFromUtf8(xml)) {
        std::fprintf(stderr, "zphtool: %s: cannot compare the source with the written document\n",
                     sourcePath.c_str());
        return 1;
    }
    ElementWalk walk{source, written, {}};
    auto object = [](PXml& doc) {
        PXmlElement board = doc.FindChildElement(doc.GetRootElement(), u"kvx_zephboard");
        return doc.FindChildElement(doc.FindChildElement(board, u"zephboard_object"), u"zeph_object");
    };
    walk.CompareObjects(object(source), object(written),
                        "/kvx_zeph_tree/kvx_zephboard/zephboard_object/zeph_object");
    for (const std::string& place : walk.missing)
        std::fprintf(stderr, "zphtool: %s: missing element %s\n", sourcePath.c_str(), place.c_str());
    if (!walk.missing.empty())
        return 1;

    ZephXmlFile file;
    uint32_t code = file.SaveToFile(Utf8ToWideString(outPath.c_str()), &board);
    if (code != ZEPH_FILE_OK) {
        std::fprintf(stderr, "zphtool: %s: %s (code %u)\n", outPath.c_str(), ZephXmlFileResultText(code), code);
        return 1;
    }
    return 0;
}

int Dump(const std::string& path)
{
    Zephboard board;
    PByteString xml;
    if (!Load(path, board))
        return 1;
    if (!WrittenXml(board, xml)) {
        std::fprintf(stderr, "zphtool: %s: cannot write the document\n", path.c_str());
        return 1;
    }
    std::fwrite(xml.GetText(), 1, static_cast<size_t>(xml.GetLength()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// ---- render: values from the command line ----

struct Value {
    PString name;
    double number;
};
std::vector<Value> g_Values;

const Value* FindValue(const PChar* name)
{
    for (const Value& value : g_Values) {
        if (value.name.CompareNoCase(name) == 0)
            return &value;
    }
    return nullptr;
}

const PChar* ValueText(const PChar* name, ZephValueType, ZephUnitSystem)
{
    static PString text;
    const Value* value = FindValue(name);
    text = value != nullptr ? Utf8ToWideString(std::to_string(value->number).c_str()) : PString();
    return text.GetText();
}

double ValueNumber(const PChar* name, ZephValueType, ZephUnitSystem)
{
    const Value* value = FindValue(name);
    return value != nullptr ? value->number : 0;
}

bool ParseSize(const char* text, int32_t* size)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || value < 1 || value > 16384)
        return false;
    *size = static_cast<int32_t>(value);
    return true;
}

int Render(const std::string& path, const std::string& pngPath, int32_t width, int32_t height)
{
    ZephSetGlobalValueCallback(ZEPH_CALLBACK_VALUE_TEXT, ZephValueCallbackSlot(ValueText));
    ZephSetGlobalValueCallback(ZEPH_CALLBACK_VALUE_NUMBER, ZephValueCallbackSlot(ValueNumber));
    int result = 1;
    {
        Zephboard board;
        if (Load(path, board)) {
            board.RebuildObjectIds();
            for (ZephObject* object = &board; object != nullptr; object = ZephNextInPreOrder(object, &board))
                object->RefreshValue(&board);
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            board.RenderToSurface(surface, width, height);
            cairo_status_t status = cairo_surface_write_to_png(surface, pngPath.c_str());
            cairo_surface_destroy(surface);
            if (status == CAIRO_STATUS_SUCCESS)
                result = 0;
            else
                std::fprintf(stderr, "zphtool: %s: %s\n", pngPath.c_str(), cairo_status_to_string(status));
        }
    }
    // Fonts the drawing opened, so that a leak checker sees a clean exit.
    PGGraphicsReleaseStaticData();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "build")
        return Build(args[1], args[2]);
    if (args.size() == 2 && args[0] == "dump")
        return Dump(args[1]);
    int32_t width = 0, height = 0;
    if (args.size() >= 5 && args[0] == "render" && ParseSize(args[3].c_str(), &width) &&
        ParseSize(args[4].c_str(), &height)) {
        for (size_t i = 5; i < args.size(); i++) {
            size_t equals = args[i].find('=');
            char* end = nullptr;
            const char* number = equals == std::string::npos ? "" : args[i].c_str() + equals + 1;
            double value = std::strtod(number, &end);
            if (equals == 0 || equals == std::string::npos || end == number || *end != 0) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            g_Values.push_back({Utf8ToWideString(args[i].substr(0, equals).c_str()), value});
        }
        return Render(args[1], args[2], width, height);
    }
    std::fputs(kUsage, stderr);
    return 2;
}
