// Containers: the own matrix, neutral drawing, clipping to the first child,
// the outline union, transforms, the editor's bake and the file elements.
#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxmlpugixml.h"
#include "pgraphics/canvas.h"
#include "testobjects.h"
#include "zephra/zephcontainer.h"

namespace {

using zephtest::PathPoints;
using zephtest::TestShape;

// Reads the container's elements from a properties element given as text.
void ReadFrom(ZephContainer* container, const std::string& elements)
{
    // The text is wrapped in a root element that stands in for a file's properties element, with
    // the container made visible. The function returns void because the fatal assertion needs it,
    // and callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well when parsing fails.
    PXmlPugiXml xml(PXML_TEXT_UTF16);
    std::string text = "<properties><visible>yes</visible>" + elements + "</properties>";
    ASSERT_TRUE(xml.LoadFromUtf8(PByteString(text.c_str())));
    container->ReadXmlAttributes(&xml, xml.GetRootElement());
}

// Elements of a neutral container; a case's own elements go in front, since
// the first element of a name is the one read.
const char* kNeutral =
    "<scale_x>1</scale_x><scale_y>1</scale_y><rotation_point><x>50</x><y>50</y></rotation_point>";

// Takes the point by value, since cairo overwrites the coordinates in place; the caller's point
// stays as it was.
PGPoint Map(const cairo_matrix_t& m, PGPoint p)
{
    cairo_matrix_transform_point(&m, &p.x, &p.y);
    return p;
}

// 0xAARRGGBB of an opaque red pixel.
constexpr uint32_t kRed = 0xFFFF0000;

// Makes a shape whose covered pixels equal kRed exactly, provided its edges lie on whole pixels.
// The caller gets a raw pointer and passes it to AppendChild, keeping it only to look at the shape
// later.
TestShape* RedShape(double x, double y, double w, double h)
{
    TestShape* shape = new TestShape(x, y, w, h);
    shape->GetBrush().SetColor(PGColor(255, 0, 0, 255));
    return shape;
}

// A container that has read nothing is neutral: its matrix maps (3, 4) to itself, although its
// rotation point is (50, 50), because the angle is 0.
TEST(ZephContainer, DefaultsTypeAndChildRules)
{
    ZephContainer container;
    EXPECT_EQ(container.GetTypeId(), ZEPH_TYPE_CONTAINER);
    EXPECT_EQ(std::string(WideToUtf8String(container.GetTypeName().GetText()).GetText()), "Container");
    EXPECT_EQ(container.GetRotationPoint(), PGPoint(50, 50));
    EXPECT_EQ(container.GetRotationAngle(), 0.0);
    EXPECT_FALSE(container.IsClippingEnabled());
    cairo_matrix_t m;
    container.GetTransform(&m, false);
    EXPECT_EQ(Map(m, PGPoint(3, 4)), PGPoint(3, 4));

    // A bare object that reports whatever type it is given, so the child rule can be tried with
    // type numbers alone.
    struct TypedObject : ZephObject {
        explicit TypedObject(int32_t type) : m_Type(type) {}
        int32_t GetTypeId() const override { return m_Type; }
        int32_t m_Type;
    };
    // The temporary object lives until the end of the full expression, so the raw pointer is valid
    // during the call. CanAddChild is only asked here; nothing is appended.
    for (int32_t type : {1, 2, 306})
        EXPECT_FALSE(container.CanAddChild(std::make_unique<TypedObject>(type).get())) << type;
    for (int32_t type : {0, 3, 100, 303, 304, 305})
        EXPECT_TRUE(container.CanAddChild(std::make_unique<TypedObject>(type).get())) << type;
    EXPECT_FALSE(container.CanAddChild(nullptr));

    // Cleared first, so that the flag seen below comes from the setter.
    container.SetModified(false);
    container.SetRotationAngle(30);
    EXPECT_TRUE(container.IsModified());
    EXPECT_EQ(container.GetRotationAngle(), 30.0);
}

// Each placement value read here differs from the neutral one, so a clone that lost one of them
// would map the test point elsewhere.
TEST(ZephContainer, CloneCopiesPlacementAndChildren)
{
    ZephContainer source;
    ASSERT_NO_FATAL_FAILURE(
        ReadFrom(&source,
                 "<offset_x>5</offset_x><rotation_angle>90</rotation_angle><rotation_point><x>10</x><y>0</y>"
                 "</rotation_point><scale_x>2</scale_x><scale_y>3</scale_y><enable_clipping>yes</enable_clipping>"));
    source.AppendChild(new TestShape(1, 1, 1, 1));
    // Clone hands back an object the caller must delete, hence the unique_ptr. The cast pointer
    // below merely looks into it and owns nothing.
    std::unique_ptr<ZephObject> clone(source.Clone());
    ZephContainer* copy = dynamic_cast<ZephContainer*>(clone.get());
    ASSERT_NE(copy, nullptr);
    cairo_matrix_t a, b;
    source.GetTransform(&a, false);
    copy->GetTransform(&b, false);
    // Exact equality is possible because both matrices are worked out from the same numbers in the
    // same way.
    EXPECT_EQ(Map(a, PGPoint(1, 2)), Map(b, PGPoint(1, 2)));
    EXPECT_TRUE(copy->IsClippingEnabled());
    EXPECT_EQ(copy->GetChildCount(), 1u);
}

TEST(ZephContainer, RotationAboutThePointMovesChildPoints)
{
    ZephContainer container;
    // The point (60, 50) lies 10 to the right of the rotation point (50, 50). A quarter turn takes
    // it 10 along positive y instead, to (50, 60). The cosine of 90 degrees is not exactly 0 in
    // floating point, hence the small tolerance.
    ASSERT_NO_FATAL_FAILURE(ReadFrom(&container, std::string(kNeutral) + "<rotation_angle>90</rotation_angle>"));
    cairo_matrix_t m;
    container.GetTransform(&m, false);
    PGPoint p = Map(m, PGPoint(60, 50));
    EXPECT_NEAR(p.x, 50, 1e-9);
    EXPECT_NEAR(p.y, 60, 1e-9);

    // The same place when drawn, and under a placed parent.
    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    TestShape* child = new TestShape(0, 0, 1, 1);
    container.AppendChild(child);
    container.Render(&info);
    // Fatal, since the matrix read next is recorded by the shape and means nothing if it was not
    // drawn. The canvas starts with the identity, so the recorded matrix is the container's own.
    ASSERT_EQ(child->m_Renders, 1);
    p = Map(child->m_LastMatrix, PGPoint(60, 50));
    EXPECT_NEAR(p.x, 50, 1e-9);
    EXPECT_NEAR(p.y, 60, 1e-9);

    ZephContainer outer;
    ASSERT_NO_FATAL_FAILURE(ReadFrom(&outer, std::string(kNeutral) + "<offset_x>10</offset_x>"));
    ZephContainer* inner = new ZephContainer(container);
    outer.AppendChild(inner);
    // With true the parent's placement is included: the turned point (50, 60) moves on by the
    // outer offset of 10 to (60, 60). With false, further down, the parent is left out and x is 50
    // again.
    inner->GetTransform(&m, true);
    p = Map(m, PGPoint(60, 50));
    EXPECT_NEAR(p.x, 60, 1e-9);
    EXPECT_NEAR(p.y, 60, 1e-9);
    inner->GetTransform(&m, false);
    EXPECT_NEAR(Map(m, PGPoint(60, 50)).x, 50, 1e-9);
}

// Uses the line width as a probe: the child leaves 9 behind, and the width found after Render
// tells whether the container restored the drawing state.
TEST(ZephContainer, OnlyANeutralContainerDrawsWithoutSavingTheState)
{
    // The scale of 0.9999999 shows that the test for neutral is exact and allows no tolerance. The
    // other two cases each change a single value, so each is shown to matter by itself.
    struct Case {
        const char* elements;
        bool neutral;
    } cases[] = {
        {"", true},
        {"<scale_x>0.9999999</scale_x>", false},
        {"<offset_y>0.5</offset_y>", false},
        {"<rotation_angle>1</rotation_angle>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        ZephContainer container;
        ASSERT_NO_FATAL_FAILURE(ReadFrom(&container, std::string(c.elements) + kNeutral));
        TestShape* child = RedShape(0, 0, 10, 10);
        child->m_LineWidthToLeave = 9;
        container.AppendChild(child);
        pgtest::Canvas canvas(10, 10);
        ZephRenderInfo info(canvas.cr(), 10, 10);
        // Without the per-child save, a state the child leaves behind shows
        // whether the container itself saved and restored.
        info.m_SaveRestore = false;
        container.Render(&info);
        EXPECT_EQ(child->m_Renders, 1);
        EXPECT_FALSE(container.IsModified());
        // 2.0 is cairo's default line width, which comes back when the container restores the
        // state. In the neutral case the child's 9 survives.
        EXPECT_EQ(cairo_get_line_width(canvas.cr()), c.neutral ? 9.0 : 2.0);
        // The matrix must be back to the identity in every case, whether it was restored or never
        // changed.
        cairo_matrix_t ctm;
        cairo_get_matrix(canvas.cr(), &ctm);
        EXPECT_EQ(ctm.xx, 1.0);
        EXPECT_EQ(ctm.y0, 0.0);
    }
}

// The first child acts as the clip and is not drawn, even when it is hidden; a hidden one does not
// clip either, so the whole fill appears.
TEST(ZephContainer, ClipsToTheFirstChildAndNeverDrawsIt)
{
    for (bool firstVisible : {true, false}) {
        SCOPED_TRACE(firstVisible ? "visible first child" : "hidden first child");
        ZephContainer container;
        ASSERT_NO_FATAL_FAILURE(ReadFrom(&container, std::string(kNeutral) + "<enable_clipping>yes</enable_clipping>"));
        TestShape* mask = RedShape(0, 0, 5, 10);
        mask->SetVisible(firstVisible);
        TestShape* fill = RedShape(0, 0, 10, 10);
        // The order of these two calls decides the roles: whichever child is appended first
        // becomes the clip.
        container.AppendChild(mask);
        container.AppendChild(fill);
        pgtest::Canvas canvas(10, 10);
        ZephRenderInfo info(canvas.cr(), 10, 10);
        container.Render(&info);
        EXPECT_EQ(mask->m_Renders, 0);
        EXPECT_EQ(fill->m_Renders, 1);
        // The clip covers x from 0 to 5. Pixel 2 lies inside and is red both times, while pixel 7
        // lies outside and stays untouched, at 0, only when the clip is in effect.
        EXPECT_EQ(canvas.At(2, 5), kRed);
        EXPECT_EQ(canvas.At(7, 5), firstVisible ? 0u : kRed);
    }
}

// A cairo context given a matrix that cannot be inverted goes into an error state that lasts, and
// later drawing on it does nothing. Rendering must therefore leave out the children without ever
// handing such a matrix to the context.
TEST(ZephContainer, UnusableMatrixDrawsNoChildAndKeepsTheContextUsable)
{
    const char* cases[] = {
        "",  // no scale elements: both factors read as 0
        "<scale_x>1</scale_x><scale_y>0</scale_y>",
        "<scale_x>1</scale_x><scale_y>1</scale_y><rotation_angle>NaN</rotation_angle>",
        "<scale_x>1</scale_x><scale_y>1</scale_y><offset_x>Inf</offset_x>",
    };
    for (const char* elements : cases) {
        SCOPED_TRACE(elements);
        ZephContainer container;
        ASSERT_NO_FATAL_FAILURE(ReadFrom(&container, elements));
        TestShape* child = RedShape(0, 0, 10, 10);
        container.AppendChild(child);
        pgtest::Canvas canvas(10, 10);
        ZephRenderInfo info(canvas.cr(), 10, 10);
        container.Render(&info);
        EXPECT_EQ(child->m_Renders, 0);
        EXPECT_EQ(canvas.At(5, 5), 0u);
        EXPECT_FALSE(container.IsModified());
        // A good status alone would not show that a clip or matrix was left behind, so a small
        // square is drawn as well and looked up in the pixels.
        EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
        // What is drawn afterwards still appears.
        cairo_rectangle(canvas.cr(), 0, 0, 2, 2);
        cairo_set_source_rgb(canvas.cr(), 1, 0, 0);
        cairo_fill(canvas.cr());
        EXPECT_EQ(canvas.At(1, 1), kRed);
    }

    // A file without the scale elements collapses the children's outline to
    // the offset point.
    ZephContainer collapsed;
    ASSERT_NO_FATAL_FAILURE(ReadFrom(&collapsed, "<offset_x>7</offset_x><offset_y>3</offset_y>"));
    collapsed.AppendChild(new TestShape(1, 1, 4, 4));
    pgtest::Canvas canvas(10, 10);
    ZephRenderInfo info(canvas.cr(), 10, 10);
    // Unlike Render, the outline is still built with the unusable matrix. With both factors 0 a
    // corner such as (5, 5) maps to (7 + 0 * 5, 3 + 0 * 5), which is (7, 3).
    cairo_path_t* path = collapsed.GetHitPath(&info);
    for (const PGPoint& p : PathPoints(path))
        EXPECT_EQ(p, PGPoint(7, 3));
    cairo_path_destroy(path);
}

// Points map as offset plus twice the coordinate: (0, 0) to (10, 20), (1, 1) to (12, 22), (3, 0)
// to (16, 20), and the hidden child's (5, 5) to (20, 30). The rotation point has no effect while
// the angle is 0.
TEST(ZephContainer, HitPathIsTheMappedUnionOfVisibleChildren)
{
    ZephContainer container;
    ASSERT_NO_FATAL_FAILURE(
        ReadFrom(&container,
                 "<offset_x>10</offset_x><offset_y>20</offset_y><scale_x>2</scale_x><scale_y>2</scale_y>"
                 "<rotation_point><x>50</x><y>50</y></rotation_point>"));
    container.AppendChild(new TestShape(0, 0, 1, 1));
    TestShape* hidden = new TestShape(5, 5, 1, 1);
    hidden->SetVisible(false);
    container.AppendChild(hidden);
    container.AppendChild(new TestShape(3, 0, 1, 1));

    pgtest::Canvas canvas(100, 100);
    ZephRenderInfo info(canvas.cr(), 100, 100);
    cairo_move_to(canvas.cr(), 1, 1);  // the caller's path is not kept
    cairo_path_t* path = container.GetHitPath(&info);
    ASSERT_NE(path, nullptr);
    std::vector<PGPoint> points = PathPoints(path);
    cairo_path_destroy(path);
    // Two visible rectangles give at least four corners each. The check is fatal because the lines
    // below index into the list.
    ASSERT_GE(points.size(), 8u);
    EXPECT_EQ(points[0], PGPoint(10, 20));
    EXPECT_EQ(points[2], PGPoint(12, 22));
    // The second visible child is searched for through the whole list, so the test does not depend
    // on how many points each shape adds.
    bool second = false;
    for (const PGPoint& p : points) {
        EXPECT_NE(p, PGPoint(20, 30));  // the hidden child
        second |= p == PGPoint(16, 20);
    }
    EXPECT_TRUE(second);
    // The context's path is used to build the outline and is left empty, so the point set by the
    // caller before the call is gone.
    EXPECT_FALSE(cairo_has_current_point(canvas.cr()));

    // A hidden container gives an empty path, not a null one, and the caller has to destroy it all
    // the same.
    container.SetVisible(false);
    path = container.GetHitPath(&info);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->num_data, 0);
    cairo_path_destroy(path);
}

// Scaling by 2 and 4 turns the offset (4, 5) into (8, 20), while the angle, the rotation point and
// the container's own scale stay as read. The expected container is read with just those values,
// so comparing the mapped points covers them together.
TEST(ZephContainer, ApplyTransformScalesOffsetsAndPassesOn)
{
    ZephContainer container;
    ASSERT_NO_FATAL_FAILURE(
        ReadFrom(&container,
                 std::string("<offset_x>4</offset_x><offset_y>5</offset_y><rotation_angle>10</rotation_angle>"
                             "<rotation_point><x>1</x><y>2</y></rotation_point><scale_x>3</scale_x><scale_y>3</scale_y>")));
    TestShape* child = new TestShape(1, 1, 1, 1);
    container.AppendChild(child);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, 2, 4);
    // The factors are passed beside the matrix and have to agree with it, here 2 across and 4
    // down.
    container.ApplyTransform(&m, 2, 4);

    ZephContainer expected;
    ASSERT_NO_FATAL_FAILURE(
        ReadFrom(&expected,
                 std::string("<offset_x>8</offset_x><offset_y>20</offset_y><rotation_angle>10</rotation_angle>"
                             "<rotation_point><x>1</x><y>2</y></rotation_point><scale_x>3</scale_x><scale_y>3</scale_y>")));
    cairo_matrix_t a, b;
    container.GetTransform(&a, false);
    expected.GetTransform(&b, false);
    EXPECT_EQ(Map(a, PGPoint(7, 9)), Map(b, PGPoint(7, 9)));
    // The child gets the same transform: x goes from 1 to 2 with the first factor and the height
    // from 1 to 4 with the second.
    EXPECT_EQ(child->m_X, 2.0);
    EXPECT_EQ(child->m_H, 4.0);
    EXPECT_EQ(container.GetPen().GetWidth(), 1.5);
}

// Moves the container's placement into its children: they take on the mapped coordinates, the
// container becomes neutral, and the picture must not change.
TEST(ZephContainer, NormalizeKeepsChildrenInPlaceAndBecomesNeutral)
{
    ZephContainer container;
    ASSERT_NO_FATAL_FAILURE(
        ReadFrom(&container,
                 "<offset_x>10</offset_x><offset_y>5</offset_y><scale_x>2</scale_x><scale_y>3</scale_y>"
                 "<rotation_point><x>0</x><y>0</y></rotation_point>"));
    TestShape* child = RedShape(1, 1, 2, 2);
    container.AppendChild(child);
    pgtest::Canvas before(30, 30);
    ZephRenderInfo beforeInfo(before.cr(), 30, 30);
    // Has to be drawn before NormalizeChildren, as the placement it shows no longer exists in the
    // container afterwards.
    container.Render(&beforeInfo);

    container.NormalizeChildren();
    // The corner (1, 1) becomes (10 + 2 * 1, 5 + 3 * 1), which is (12, 8). Width and height take
    // only the scale: 2 * 2 = 4 and 2 * 3 = 6.
    EXPECT_EQ(child->m_X, 12.0);
    EXPECT_EQ(child->m_Y, 8.0);
    EXPECT_EQ(child->m_W, 4.0);
    EXPECT_EQ(child->m_H, 6.0);
    // The rotation point goes back to its default too, from the (0, 0) that was read.
    EXPECT_EQ(container.GetRotationPoint(), PGPoint(50, 50));
    EXPECT_TRUE(container.IsModified());
    EXPECT_TRUE(child->IsModified());
    cairo_matrix_t m;
    container.GetTransform(&m, false);
    EXPECT_EQ(Map(m, PGPoint(3, 4)), PGPoint(3, 4));

    pgtest::Canvas after(30, 30);
    ZephRenderInfo afterInfo(after.cr(), 30, 30);
    container.Render(&afterInfo);
    // Stops at the first differing pixel instead of reporting hundreds. The shape's edges fall on
    // whole pixels before and after, so exact equality is a fair demand.
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 30; x++)
            ASSERT_EQ(after.At(x, y), before.At(x, y)) << x << "," << y;
    // Makes sure that the two pictures are not equal merely because both are blank.
    EXPECT_EQ(after.At(13, 9), kRed);
}

// Writes with one XML library and reads back with the other, so the elements must be good for both
// and not just for the code that wrote them.
TEST(ZephContainer, FileElementsRoundTripInOrder)
{
    ZephContainer source;
    ASSERT_NO_FATAL_FAILURE(
        ReadFrom(&source,
                 "<offset_x>1.5</offset_x><offset_y>-2</offset_y><rotation_angle>45</rotation_angle>"
                 "<rotation_point><x>30</x><y>70</y></rotation_point><scale_x>0.5</scale_x><scale_y>4</scale_y>"
                 "<enable_clipping>yes</enable_clipping>"));
    TiXmlDocument* doc = TinyXmlNewDocument();
    TiXmlElement* properties = TinyXmlCreateRootElement(doc, u"properties");
    source.WriteXmlAttributes(properties);
    std::vector<std::string> names;
    // Visits the direct children only, so the x and y inside rotation_point do not show up in the
    // list. The order is compared as well as the names.
    for (TiXmlElement* e = TinyXmlFirstChildElement(properties); e; e = TinyXmlNextSiblingElement(properties, e))
        names.push_back(WideToUtf8String(TinyXmlElementName(e)).GetText());
    EXPECT_EQ(names, (std::vector<std::string>{"visible", "offset_x", "offset_y", "rotation_angle", "rotation_point",
                                               "scale_x", "scale_y", "enable_clipping"}));
    PByteString utf8;
    ASSERT_TRUE(TinyXmlSaveDocumentToUtf8(utf8, doc));
    // The document can go now, since the names were copied into strings and the text is held in
    // utf8.
    TinyXmlDeleteDocument(doc);

    PXmlPugiXml xml(PXML_TEXT_UTF16);
    ASSERT_TRUE(xml.LoadFromUtf8(utf8));
    ZephContainer copy;
    copy.ReadXmlAttributes(&xml, xml.GetRootElement());
    cairo_matrix_t a, b;
    source.GetTransform(&a, false);
    copy.GetTransform(&b, false);
    PGPoint pa = Map(a, PGPoint(3, 9)), pb = Map(b, PGPoint(3, 9));
    // The numbers went through text, so the mapped points are compared with a tolerance. The
    // rotation point is made of whole numbers and must come back exactly.
    EXPECT_NEAR(pa.x, pb.x, 1e-5);
    EXPECT_NEAR(pa.y, pb.y, 1e-5);
    EXPECT_EQ(copy.GetRotationPoint(), PGPoint(30, 70));
    EXPECT_TRUE(copy.IsClippingEnabled());
}

}  // namespace
