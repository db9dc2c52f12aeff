#pragma once
// Helpers for the tests of the dashboard root, its layers and its files:
// setting ids and reading attributes the way the file reader does, placing
// test shapes in layers, and comparing pixels with a tolerance.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/pfilememorybuffer.h"
#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxmlpugixml.h"
#include "pgraphics/canvas.h"
#include "testobjects.h"
#include "zephra/zephboard.h"
#include "zephra/zephlayer.h"
#include "zephra/zephxmlfile.h"

namespace zephtest {

// Ids are written by the file reader and the editor's rows only.
struct IdAccess : ZephObject {
    static void Set(ZephObject* object, const char* id) { (object->*(&IdAccess::SetId))(Utf8ToWideString(id)); }
};

inline void SetObjectId(ZephObject* object, const char* id)
{
    IdAccess::Set(object, id);
}

// Reads the attributes of object from a properties element given as text.
inline void ReadAttributes(ZephObject* object, const std::string& propertiesXml)
{
    PXmlPugiXml doc(PXML_TEXT_UTF16);
    ASSERT_TRUE(doc.LoadFromUtf8(PByteString(propertiesXml.c_str())));
    object->ReadXmlAttributes(&doc, doc.GetRootElement());
}

// The text of one element the object writes.
inline std::string WrittenText(ZephObject& object, const PChar* name)
{
    TiXmlDocument* doc = TinyXmlNewDocument();
    TiXmlElement* properties = TinyXmlCreateRootElement(doc, u"p");
    object.WriteXmlAttributes(properties);
    std::string text = TinyXmlElementTextUtf8(TinyXmlFindChildElement(properties, name));
    TinyXmlDeleteDocument(doc);
    return text;
}

// Writes the dashboard as a file does and reads that file into target;
// ZEPH_FILE_OK when both went through. Ids are indexed as after a load.
inline uint32_t SaveAndReload(Zephboard& board, Zephboard& target)
{
    ZephXmlFile file;
    PFileMemoryBuffer memory;
    EXPECT_EQ(memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), PFILE_OK);
    uint32_t result = file.SaveToStream(&memory, &board);
    if (result != ZEPH_FILE_OK)
        return result;
    EXPECT_EQ(memory.Seek(0, PFILE_SEEK_SET), PFILE_OK);
    result = file.LoadFromStream(&memory, &target, false, false);
    target.RebuildObjectIds();
    return result;
}

// The names of the elements the object writes, in order, each followed by
// a blank.
inline std::string WrittenNames(ZephObject& object)
{
    TiXmlDocument* doc = TinyXmlNewDocument();
    TiXmlElement* properties = TinyXmlCreateRootElement(doc, u"p");
    object.WriteXmlAttributes(properties);
    std::string names;
    for (TiXmlElement* child = TinyXmlFirstChildElement(properties); child != nullptr;
         child = TinyXmlNextSiblingElement(properties, child))
        names += std::string(WideToUtf8String(TinyXmlElementName(child)).GetText()) + " ";
    TinyXmlDeleteDocument(doc);
    return names;
}

inline ZephLayer* LayerAt(Zephboard& board, uint32_t index)
{
    return dynamic_cast<ZephLayer*>(board.GetChildAt(index));
}

// A filled test rectangle appended to parent, in design units.
inline TestShape* AddShape(ZephObject* parent, double x, double y, double w, double h, const PGColor& color)
{
    TestShape* shape = new TestShape(x, y, w, h);
    shape->GetBrush().m_Color = color;
    parent->AppendChild(shape);
    return shape;
}

// The pixel at the centre after drawing object alone onto a 100 x 100
// transparent canvas (one pixel a design unit); 0 where nothing was drawn.
inline uint32_t CentreAfterRender(ZephObject& object)
{
    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    object.Render(&info);
    return canvas.At(50, 50);
}

// A pixel word (premultiplied 0xAARRGGBB) against an opaque colour.
inline ::testing::AssertionResult PixelIs(uint32_t word, int red, int green, int blue, int tolerance = 3)
{
    int r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF, a = word >> 24;
    if (std::abs(r - red) <= tolerance && std::abs(g - green) <= tolerance && std::abs(b - blue) <= tolerance &&
        a >= 255 - tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << r << ", " << g << ", " << b << ", alpha " << a
                                         << ") is not (" << red << ", " << green << ", " << blue << ")";
}

}  // namespace zephtest
