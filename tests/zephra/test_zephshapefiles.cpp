// The shapes in dashboard files: the factory makes them by type id, and a
// dashboard holding every one of them with non-default pens and brushes
// reads back through the file format as it was written.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/pfilememorybuffer.h"
#include "shapetesthelpers.h"
#include "zephra/zepharc.h"
#include "zephra/zephboard.h"
#include "zephra/zephcurve.h"
#include "zephra/zephellipse.h"
#include "zephra/zephfactory.h"
#include "zephra/zephlayer.h"
#include "zephra/zephline.h"
#include "zephra/zephpath.h"
#include "zephra/zephpicture.h"
#include "zephra/zephpolygon.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephroundrectangle.h"
#include "zephra/zephtext.h"
#include "zephra/zephwedge.h"
#include "zephra/zephxmlfile.h"

namespace {

using zephtest::WrittenElements;

// Ties each type number to its class and to that class's defaults. The numbers are the ones the
// factory is called with, so changing one here without the factory, or the reverse, fails.
TEST(ShapeFactory, MakesEachShapeByItsId)
{
    // One row of the table: the type number, a check of the dynamic type, and a maker for a
    // plainly constructed object to compare with.
    struct Case {
        int32_t type;
        std::function<bool(ZephObject*)> isClass;
        std::function<ZephObject*()> fresh;
    };
    // Most rows use dynamic_cast, which also accepts a derived class. The rectangle row compares
    // typeid instead, so only an exact ZephRectangle passes for 102.
    const Case cases[] = {
        {101, [](ZephObject* o) { return dynamic_cast<ZephEllipse*>(o) != nullptr; }, [] { return new ZephEllipse; }},
        {102, [](ZephObject* o) { return typeid(*o) == typeid(ZephRectangle); }, [] { return new ZephRectangle; }},
        {103, [](ZephObject* o) { return dynamic_cast<ZephRoundRectangle*>(o) != nullptr; },
         [] { return new ZephRoundRectangle; }},
        {104, [](ZephObject* o) { return dynamic_cast<ZephArc*>(o) != nullptr; }, [] { return new ZephArc; }},
        {107, [](ZephObject* o) { return dynamic_cast<ZephWedge*>(o) != nullptr; }, [] { return new ZephWedge; }},
        {100, [](ZephObject* o) { return dynamic_cast<ZephLine*>(o) != nullptr; }, [] { return new ZephLine; }},
        {105, [](ZephObject* o) { return dynamic_cast<ZephPolygon*>(o) != nullptr; }, [] { return new ZephPolygon; }},
        {106, [](ZephObject* o) { return dynamic_cast<ZephCurve*>(o) != nullptr; }, [] { return new ZephCurve; }},
        {108, [](ZephObject* o) { return dynamic_cast<ZephPath*>(o) != nullptr; }, [] { return new ZephPath; }},
        {300, [](ZephObject* o) { return dynamic_cast<ZephPicture*>(o) != nullptr; }, [] { return new ZephPicture; }},
        {302, [](ZephObject* o) { return dynamic_cast<ZephText*>(o) != nullptr; }, [] { return new ZephText; }},
    };
    for (const Case& c : cases) {
        // The factory hands over a new object that the caller has to delete, hence the unique_ptr.
        std::unique_ptr<ZephObject> made(CreateObjectByType(c.type));
        ASSERT_NE(made, nullptr) << c.type;
        EXPECT_TRUE(c.isClass(made.get())) << c.type;
        EXPECT_EQ(made->GetTypeId(), c.type);
        std::unique_ptr<ZephObject> fresh(c.fresh());
        // Comparing the written elements covers every setting that reaches a file, so the factory
        // must not set anything the constructor does not.
        EXPECT_EQ(WrittenElements(made.get()), WrittenElements(fresh.get())) << "defaults, " << c.type;
    }
}

// Each class once, with settings no constructor gives and each brush style.
void AddShapes(ZephObject* layer)
{
    // The two lists differ in length on purpose, two dashes against one gap, so a format that
    // stored them as pairs or with one shared count would not bring them back.
    PArrayFloat64 dashes, gaps;
    dashes.Add(1.5);
    dashes.Add(0.5);
    gaps.Add(0.25);

    ZephRectangle* rectangle = new ZephRectangle;
    rectangle->m_CenterPoint = PGPoint(12.5, -3);
    // A negative width and a very small height must be kept as given. Numbers are written with six
    // decimals, so 1e-3 becomes 0.001000 and loses nothing.
    rectangle->m_WidthAndHeight = PGSize(-7, 1e-3);
    rectangle->GetPen().SetDashesAndGaps(dashes, gaps);
    rectangle->GetPen().m_Cap = ZEPH_LINE_CAP_ROUND;
    rectangle->GetBrush().m_Style = ZEPH_BRUSH_HATCH;
    rectangle->GetBrush().m_HatchStyle = 41;
    rectangle->GetBrush().m_HatchColor = PGColor(1, 2, 3, 4);
    layer->AppendChild(rectangle);

    ZephRoundRectangle* rounded = new ZephRoundRectangle;
    rounded->m_RoundRectRadius = 2.75;
    rounded->m_RoundRectUniformRadius = true;
    rounded->GetPen().SetStyle(ZEPH_PEN_TRANSPARENT);
    rounded->GetBrush().m_Style = ZEPH_BRUSH_TRANSPARENT;
    layer->AppendChild(rounded);

    ZephEllipse* ellipse = new ZephEllipse;
    ellipse->m_HorzRadius = 33;
    ellipse->GetBrush().m_Style = ZEPH_BRUSH_GRADIENT;
    ellipse->GetBrush().m_GradientStyle = ZEPH_GRADIENT_LINEAR;
    // The stop is added to the two the brush starts with, so three stops are written and read.
    ellipse->GetBrush().m_GradientColorStops.AddCopy(ZephColorStop(75, PGColor(9, 9, 9, 9)));
    ellipse->GetPen().m_Join = ZEPH_LINE_JOIN_BEVEL;
    ellipse->GetPen().m_UniformWidth = false;
    layer->AppendChild(ellipse);

    ZephArc* arc = new ZephArc;
    arc->m_Angle = -30;
    arc->m_Sweep = 240;
    arc->m_Width = 4.5;
    arc->GetBrush().m_Style = ZEPH_BRUSH_IMAGE_PATTERN;
    arc->GetBrush().m_ImagePattern.Create(3, 2, PGIMAGE_LAYOUT_ARGB);
    // Three by two pixels of four bytes make 24. The values rise by 10 up to 230, so no two bytes
    // are equal and a shifted or swapped byte shows up in the pixel check at the end of the round
    // trip.
    for (int i = 0; i < 24; i++)
        arc->GetBrush().m_ImagePattern.GetPixels()[i] = static_cast<uint8_t>(i * 10);
    arc->GetBrush().m_ImageOpacity = 77;
    arc->GetBrush().m_ImageRotation = 12;
    layer->AppendChild(arc);

    ZephWedge* wedge = new ZephWedge;
    wedge->m_Sweep = -90;
    wedge->m_VertRadius = 8;
    wedge->GetPen().SetColor(PGColor(200, 100, 0, 128));
    wedge->GetPen().SetWidth(0.125);
    layer->AppendChild(wedge);

    ZephLine* line = new ZephLine;
    // For a line m_Width is a list, unlike the single number of the arc, so the value is appended
    // rather than assigned.
    line->m_Width.Add(2.5);
    line->m_DashList = dashes;
    line->m_GapList = gaps;
    layer->AppendChild(line);

    ZephPolygon* polygon = new ZephPolygon;
    polygon->m_PolygonPoints.AppendCopy(PGPoint(-1.5, 1e5));
    layer->AppendChild(polygon);

    ZephCurve* curve = new ZephCurve;
    curve->m_SecondControlPoint = PGPoint(0.125, -0.5);
    layer->AppendChild(curve);

    ZephPath* path = new ZephPath;
    ZephPathStruct arcItem(ZEPH_PATH_ARC_TO);
    // The arc item carries all its parameters as a plain list of five points, and their order has
    // to survive the file.
    for (PGPoint p : {PGPoint(20, 10), PGPoint(30, 0), PGPoint(1, 0), PGPoint(0, 0), PGPoint(60, 40)})
        arcItem.m_Points.AppendCopy(p);
    path->m_Path.AppendCopy(arcItem);
    // An item of type 77 with no points added: its number must come back from the file unchanged,
    // even though the item is empty.
    path->m_Path.AppendCopy(ZephPathStruct(77));
    layer->AppendChild(path);

    ZephPicture* picture = new ZephPicture;
    picture->m_PictureImage.Create(2, 3, PGIMAGE_LAYOUT_ARGB);
    // Again 24 bytes for two by three pixels, this time falling from 255 to 94, so the picture
    // differs from the arc's pattern in both size and content.
    for (int i = 0; i < 24; i++)
        picture->m_PictureImage.GetPixels()[i] = static_cast<uint8_t>(255 - i * 7);
    picture->m_Opacity = 90;
    picture->m_Filter = ZEPH_FILTER_NEAREST;
    layer->AppendChild(picture);

    ZephText* text = new ZephText;
    // The line break, the degree sign and the percent sign each have to pass through the XML text
    // unchanged.
    text->m_TextString = u"Two\nlines \u00b0%.1f";
    text->m_HorzJustification = 0;
    text->m_RotationAngle = -12.5;
    text->m_UseObdiiValue = true;
    text->GetObdiiValue()->SetValueName(u"SAE.ECT");
    text->m_TextFont.SetFaceName(u"LCD (Alternate)");
    text->m_TextFont.SetItalic(true);
    layer->AppendChild(text);
}

// Writes a board to memory, reads it into a second one and compares the two layers child by child,
// as written text.
TEST(ShapeFiles, EveryShapeReadsBackThroughTheFileFormat)
{
    Zephboard written;
    // A new board already has a layer at index 0, and the shapes go into that one.
    ZephObject* layer = written.GetChildAt(0);
    ASSERT_NE(layer, nullptr);
    AddShapes(layer);

    ZephXmlFile file;
    PFileMemoryBuffer memory;
    ASSERT_EQ(memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), PFILE_OK);
    ASSERT_EQ(file.SaveToStream(&memory, &written), ZEPH_FILE_OK);
    // Saving leaves the position behind the written data; without going back to the start, loading
    // would find nothing to read.
    ASSERT_EQ(memory.Seek(0, PFILE_SEEK_SET), PFILE_OK);
    Zephboard read;
    ASSERT_EQ(file.LoadFromStream(&memory, &read, false, false), ZEPH_FILE_OK);

    ZephObject* readLayer = read.GetChildAt(0);
    ASSERT_NE(readLayer, nullptr);
    // Has to hold before the loop, which uses one index for both layers.
    ASSERT_EQ(readLayer->GetChildCount(), layer->GetChildCount());
    for (uint32_t i = 0; i < layer->GetChildCount(); i++) {
        ZephObject* before = layer->GetChildAt(i);
        ZephObject* after = readLayer->GetChildAt(i);
        EXPECT_EQ(after->GetTypeId(), before->GetTypeId());
        EXPECT_EQ(WrittenElements(after), WrittenElements(before)) << before->GetTypeId();
    }
    // Index 3 follows from the order in AddShapes: rectangle, rounded rectangle, ellipse, arc.
    // Inserting a shape before the arc means changing this number.
    auto* arc = dynamic_cast<ZephArc*>(readLayer->GetChildAt(3));
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->GetBrush().m_ImagePattern.GetWidth(), 3);
    // Pixel (2, 1) is number 1 * 3 + 2 = 5 and starts at byte 20. Its bytes are 200, 210, 220 and
    // 230, in the order alpha, red, green, blue, which gives the colour with 200 as its alpha in
    // last place.
    EXPECT_EQ(arc->GetBrush().m_ImagePattern.GetPixel(2, 1), PGColor(210, 220, 230, 200));
}

}  // namespace
