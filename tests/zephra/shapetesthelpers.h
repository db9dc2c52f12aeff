#pragma once
// Reading dashboard objects from properties elements given as text, writing
// them back as text, and outlines as point lists, for the shape tests.

#include <gtest/gtest.h>

#include <cairo.h>
#include <tinyxml.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/pxmlpugixml.h"
#include "pgraphics/canvas.h"
#include "pgraphics/pgpoint.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephobject.h"

namespace zephtest {

// Reads the object's elements from "<properties>" + elements + "</properties>".
inline void ReadElements(ZephObject* object, const std::string& elements)
{
    PXmlPugiXml xml(PXML_TEXT_UTF16);
    std::string text = "<properties>" + elements + "</properties>";
    ASSERT_TRUE(xml.LoadFromUtf8(PByteString(text.c_str())));
    object->ReadXmlAttributes(&xml, xml.GetRootElement());
}

// The object's elements as written, inside "<properties>".
inline std::string WrittenElements(ZephObject* object)
{
    TiXmlElement properties("properties");
    object->WriteXmlAttributes(&properties);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    properties.Accept(&printer);
    return printer.CStr();
}

// One item of an outline: 'M' move, 'L' line, 'C' curve (three points),
// 'Z' close.
struct OutlineItem {
    char kind;
    std::vector<PGPoint> points;
};

inline std::vector<OutlineItem> OutlineItems(const cairo_path_t* path)
{
    std::vector<OutlineItem> items;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* data = &path->data[i];
        OutlineItem item;
        switch (data->header.type) {
        case CAIRO_PATH_MOVE_TO:
            item.kind = 'M';
            break;
        case CAIRO_PATH_LINE_TO:
            item.kind = 'L';
            break;
        case CAIRO_PATH_CURVE_TO:
            item.kind = 'C';
            break;
        default:
            item.kind = 'Z';
            break;
        }
        for (int p = 1; p < data->header.length; p++)
            item.points.emplace_back(data[p].point.x, data[p].point.y);
        items.push_back(item);
    }
    return items;
}

// The kinds in order ("MLLLZM"), and the end point of every item but a close.
inline std::string OutlineKinds(const std::vector<OutlineItem>& items)
{
    std::string kinds;
    for (const OutlineItem& item : items)
        kinds += item.kind;
    return kinds;
}
inline std::vector<PGPoint> OutlineEnds(const std::vector<OutlineItem>& items)
{
    std::vector<PGPoint> ends;
    for (const OutlineItem& item : items) {
        if (!item.points.empty())
            ends.push_back(item.points.back());
    }
    return ends;
}

// The outline an object gives on a context under the matrix, then freed.
// cairo keeps paths in device space to 1/256 pixel, so without a matrix
// the outline is taken at 256 pixels a unit: exact to 1/65536 unit.
inline std::vector<OutlineItem> ObjectOutline(ZephObject* object, const cairo_matrix_t* matrix = nullptr)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
    cairo_t* cr = cairo_create(surface);
    if (matrix != nullptr)
        cairo_set_matrix(cr, matrix);
    else
        cairo_scale(cr, 256, 256);
    ZephRenderInfo info(cr, 100, 100);
    cairo_path_t* path = object->GetHitPath(&info);
    std::vector<OutlineItem> items;
    if (path != nullptr) {
        items = OutlineItems(path);
        cairo_path_destroy(path);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return items;
}

// Under a dashboard's scale and under a sheared container placed far away:
// makes the object, lets use draw it (and whatever else it does), expects
// the context still usable, then expects a plain green rectangle drawn
// after it to show.
inline void ExpectNextObjectDraws(const std::string& name, const std::function<ZephObject*()>& make,
                                  const std::function<void(ZephObject*, ZephRenderInfo*)>& use)
{
    cairo_matrix_t matrices[2];
    cairo_matrix_init_scale(&matrices[0], 19.2, 10.8);
    cairo_matrix_init(&matrices[1], 0.5, 0.2, -0.3, 2, -4e6, 2e6);
    for (const cairo_matrix_t& matrix : matrices) {
        pgtest::Canvas canvas(64, 64);
        cairo_t* cr = canvas.cr();
        ZephRenderInfo info(cr, 64, 64);
        cairo_set_matrix(cr, &matrix);
        std::unique_ptr<ZephObject> hostile(make());
        ASSERT_NO_FATAL_FAILURE(use(hostile.get(), &info));
        ASSERT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << name;

        cairo_identity_matrix(cr);
        ZephRectangle normal;
        normal.m_CenterPoint = PGPoint(50, 50);
        normal.m_WidthAndHeight = PGSize(10, 10);
        normal.GetBrush().SetColor(PGColor(0, 255, 0, 255));
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        normal.Render(&info);
        EXPECT_EQ(canvas.At(50, 50), 0xFF00FF00u) << name;
    }
}

}  // namespace zephtest
