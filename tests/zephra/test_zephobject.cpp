// The object base: tree links, the modified flag, visibility, copying with
// cloned children, drawing the children, transforms and file elements.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxmlpugixml.h"
#include "pgraphics/canvas.h"
#include "testobjects.h"
#include "zephra/zephobject.h"

namespace {

using zephtest::TestRoot;
using zephtest::TestShape;

// The UTF-8 buffer is a temporary that lives until the end of the return statement; the returned
// string takes its own copy in time.
std::string U8(const PString& text)
{
    return WideToUtf8String(text.GetText()).GetText();
}

// The children's x positions, front to back, read through the links both
// ways so a broken back link shows.
std::vector<double> Order(const ZephObject& parent)
{
    std::vector<double> forward, backward;
    for (ZephObject* c = parent.GetFirstChild(); c; c = c->GetNext())
        forward.push_back(static_cast<TestShape*>(c)->m_X);
    for (ZephObject* c = parent.GetLastChild(); c; c = c->GetPrevious())
        backward.insert(backward.begin(), static_cast<TestShape*>(c)->m_X);
    EXPECT_EQ(forward, backward);
    return forward;
}

// SetModified(false) affects just the object it is called on, so the whole subtree has to be
// walked. Setting the flag, in contrast, climbs to the ancestors by itself.
void ClearModified(ZephObject* object)
{
    for (ZephObject* c = object->GetFirstChild(); c; c = c->GetNext())
        ClearModified(c);
    object->SetModified(false);
}

class ZephObjectTree : public ::testing::Test {
protected:
    // Builds a parent with children at x = 0, 1 and 2, so a position also names the child.
    // Appending marks the parent, so the flags are cleared last and a test sees only the marks it
    // causes.
    void SetUp() override
    {
        for (int i = 0; i < 3; i++) {
            m_Child[i] = new TestShape(i, 0, 1, 1);
            m_Parent.AppendChild(m_Child[i]);
        }
        ClearModified(&m_Parent);
    }

    ZephObject m_Parent;
    // Plain pointers for access; the parent owns the children. A test that deletes one must not
    // use its entry afterwards, and one that removes a child must append it again or delete it.
    TestShape* m_Child[3];
};

TEST_F(ZephObjectTree, LinksCountsAndLookups)
{
    EXPECT_EQ(Order(m_Parent), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(m_Parent.GetChildCount(), 3u);
    EXPECT_EQ(m_Parent.GetChildAt(1), m_Child[1]);
    EXPECT_EQ(m_Parent.GetChildAt(3), nullptr);
    EXPECT_EQ(m_Child[2]->GetParent(), &m_Parent);
    EXPECT_TRUE(m_Parent.HasChild(m_Child[2]));
    TestShape grandchild(9, 9, 1, 1);
    EXPECT_FALSE(m_Parent.HasChild(&grandchild));
    EXPECT_FALSE(m_Parent.HasChild(nullptr));
}

// Up moves a child one place towards the first position and down towards the last. At the ends the
// two differ: moving the first child up reports success and changes nothing, while moving the last
// one down reports failure. A child of another parent is refused in both directions.
TEST_F(ZephObjectTree, MovesRelinkWithoutMarkingModified)
{
    EXPECT_TRUE(m_Parent.MoveChildUp(m_Child[0]));  // already at the back
    EXPECT_FALSE(m_Parent.MoveChildDown(m_Child[2]));  // already in front
    EXPECT_EQ(Order(m_Parent), (std::vector<double>{0, 1, 2}));

    EXPECT_TRUE(m_Parent.MoveChildUp(m_Child[2]));
    EXPECT_EQ(Order(m_Parent), (std::vector<double>{0, 2, 1}));
    // Child 0 goes from the first place to the middle, so the first-child link of the parent has
    // to change as well. The move after it brings child 2 from the first place to the middle in
    // the same way.
    EXPECT_TRUE(m_Parent.MoveChildDown(m_Child[0]));
    EXPECT_EQ(Order(m_Parent), (std::vector<double>{2, 0, 1}));
    EXPECT_TRUE(m_Parent.MoveChildUp(m_Child[0]));
    EXPECT_EQ(Order(m_Parent), (std::vector<double>{0, 2, 1}));

    TestShape stranger(5, 5, 1, 1);
    EXPECT_FALSE(m_Parent.MoveChildUp(&stranger));
    EXPECT_FALSE(m_Parent.MoveChildDown(&stranger));
    EXPECT_FALSE(m_Parent.IsModified());
    for (TestShape* child : m_Child)
        EXPECT_FALSE(child->IsModified());
}

// RemoveChild takes the object out of the list without freeing it, and ownership passes to the
// caller. An object that is not a child, or null, is ignored and does not mark the parent.
TEST_F(ZephObjectTree, RemovingAChildUnlinksAndMarks)
{
    TestShape stranger(5, 5, 1, 1);
    m_Parent.RemoveChild(&stranger);
    m_Parent.RemoveChild(nullptr);
    EXPECT_FALSE(m_Parent.IsModified());
    EXPECT_EQ(m_Parent.GetChildCount(), 3u);

    m_Parent.RemoveChild(m_Child[1]);
    EXPECT_EQ(Order(m_Parent), (std::vector<double>{0, 2}));
    EXPECT_TRUE(m_Parent.IsModified());
    EXPECT_EQ(m_Child[1]->GetParent(), nullptr);
    EXPECT_EQ(m_Child[1]->GetNext(), nullptr);
    EXPECT_EQ(m_Child[1]->GetPrevious(), nullptr);
    m_Parent.RemoveChild(m_Child[2]);  // the last: the tail moves back
    // Appending right after the last child was removed shows that the tail was updated: with an
    // old tail the new child would be linked behind the removed one.
    m_Parent.AppendChild(m_Child[1]);
    EXPECT_EQ(Order(m_Parent), (std::vector<double>{0, 1}));
    // Nobody owns this child since its removal, so the test frees it. Child 1 is back in the
    // parent and goes with it.
    delete m_Child[2];
}

// Counts live shapes to prove what is freed. Deleting child 1 takes its own child along, so the
// count goes from before + 1 to before - 1, and the destructor unlinks it from the parent and
// marks that.
TEST_F(ZephObjectTree, DeletingFreesTheSubtreeAndLeavesTheParentList)
{
    int before = TestShape::s_Live;
    m_Child[1]->AppendChild(new TestShape(7, 7, 1, 1));
    EXPECT_EQ(TestShape::s_Live, before + 1);
    ClearModified(&m_Parent);
    delete m_Child[1];
    EXPECT_EQ(TestShape::s_Live, before - 1);
    EXPECT_EQ(Order(m_Parent), (std::vector<double>{0, 2}));
    EXPECT_TRUE(m_Parent.IsModified());
    m_Parent.DeleteAllChildren();
    EXPECT_EQ(m_Parent.GetFirstChild(), nullptr);
    EXPECT_EQ(m_Parent.GetLastChild(), nullptr);
    // Both remaining children are gone too: three from the fixture in total, and the grandchild
    // was added after the count was taken.
    EXPECT_EQ(TestShape::s_Live, before - 3);
}

// Setting the flag passes through each ancestor, so the root alone can tell that something below
// needs drawing. Clearing does not travel in either direction, which is why ClearModified is run
// between the steps.
TEST(ZephObject, ModifiedClimbsToTheRootAndVisibilityMarksOnlyOnChange)
{
    TestRoot root;
    ZephObject* layer = new ZephObject;
    TestShape* shape = new TestShape(0, 0, 1, 1);
    root.AppendChild(layer);
    layer->AppendChild(shape);
    EXPECT_TRUE(root.IsModified());  // appending marks the chain

    ClearModified(&root);
    shape->SetModified(true);
    EXPECT_TRUE(layer->IsModified());
    EXPECT_TRUE(root.IsModified());
    shape->SetModified(false);
    EXPECT_FALSE(shape->IsModified());
    EXPECT_TRUE(layer->IsModified());  // clearing stays local

    ClearModified(&root);
    shape->SetVisible(true);  // unchanged
    EXPECT_FALSE(root.IsModified());
    shape->SetVisible(false);
    EXPECT_TRUE(shape->IsModified());
    EXPECT_TRUE(root.IsModified());
    ClearModified(&root);
    shape->SetVisible(false);  // the same again
    EXPECT_FALSE(shape->IsModified());
    EXPECT_FALSE(root.IsModified());
}

// With false, IsVisible also asks the ancestors below the root; with true, it reads just the
// object's own flag. A hidden group therefore hides the shape in the first sense and not in the
// second.
TEST(ZephObject, EffectiveVisibility)
{
    TestRoot root;
    ZephObject* layer = new ZephObject;
    ZephObject* group = new ZephObject;
    TestShape* shape = new TestShape(0, 0, 1, 1);
    root.AppendChild(layer);
    layer->AppendChild(group);
    group->AppendChild(shape);

    root.SetVisible(false);  // the root's own flag hides no layer
    EXPECT_TRUE(shape->IsVisible(false));
    group->SetVisible(false);
    EXPECT_FALSE(shape->IsVisible(false));
    EXPECT_TRUE(shape->IsVisible(true));
    group->SetVisible(true);
    layer->SetVisible(false);
    // The group is visible again, so this result comes from the layer two levels up.
    EXPECT_FALSE(shape->IsVisible(false));
    EXPECT_FALSE(layer->IsVisible(false));
    shape->SetVisible(false);
    EXPECT_FALSE(shape->IsVisible(true));

    // Without a parent there is nothing above that could hide it, and its own flag decides.
    TestShape loose(0, 0, 1, 1);
    EXPECT_TRUE(loose.IsVisible(false));
}

// A copy takes the properties and a deep clone of the subtree, but not the place in the tree:
// parent and sibling links start empty. It counts as modified even when the source does not. The
// inner block destroys all objects before the final count, so a clone that was lost or not freed
// would show there.
TEST(ZephObject, CopiesCloneTheChildrenAndStartModified)
{
    int before = TestShape::s_Live;
    {
        ZephObject holder;
        TestShape* source = new TestShape(1, 2, 3, 4);
        holder.AppendChild(source);
        source->SetVisible(false);
        source->GetPen().SetWidth(2);
        source->GetBrush().SetColor(PGColor(1, 2, 3, 4));
        source->AppendChild(new TestShape(10, 0, 1, 1));
        source->GetFirstChild()->AppendChild(new TestShape(20, 0, 1, 1));
        source->SetModified(false);

        TestShape copy(*source);
        EXPECT_EQ(copy.GetParent(), nullptr);
        EXPECT_EQ(copy.GetNext(), nullptr);
        EXPECT_TRUE(copy.IsModified());
        EXPECT_FALSE(copy.IsVisible(true));
        EXPECT_EQ(copy.GetPen().GetWidth(), 2.0);
        EXPECT_EQ(copy.GetBrush().m_Color, PGColor(1, 2, 3, 4));
        ASSERT_EQ(copy.GetChildCount(), 1u);
        // The clone must be a separate object with the copy as its parent. Sharing the child would
        // have both owners free it.
        EXPECT_NE(copy.GetFirstChild(), source->GetFirstChild());
        EXPECT_EQ(copy.GetFirstChild()->GetParent(), &copy);
        ASSERT_EQ(copy.GetFirstChild()->GetChildCount(), 1u);
        EXPECT_EQ(static_cast<TestShape*>(copy.GetFirstChild()->GetFirstChild())->m_X, 20.0);

        // Assignment replaces the children and keeps the own place.
        TestShape* target = new TestShape(0, 0, 1, 1);
        holder.AppendChild(target);
        target->AppendChild(new TestShape(99, 0, 1, 1));
        *static_cast<ZephObject*>(target) = *source;
        // The casts select the assignment of the base class, which replaces the children and
        // properties while the parent and sibling links stay as they were. The child at 99 is
        // freed on the way, which the live count at the end confirms.
        EXPECT_EQ(target->GetParent(), &holder);
        EXPECT_EQ(target->GetPrevious(), source);
        ASSERT_EQ(target->GetChildCount(), 1u);
        EXPECT_EQ(static_cast<TestShape*>(target->GetFirstChild())->m_X, 10.0);
        EXPECT_FALSE(target->IsVisible(true));
        *static_cast<ZephObject*>(target) = *target;
        // The line above assigns the object to itself. Deleting the own children before cloning
        // them from the source would leave none here.
        EXPECT_EQ(target->GetChildCount(), 1u);
    }
    EXPECT_EQ(TestShape::s_Live, before);
}

// The last shape leaves a line width of 9 behind in the cairo context. With save and restore
// around each child the default of 2.0 comes back; with m_SaveRestore off the 9 stays, so the
// setting of one child reaches whatever is drawn next.
TEST(ZephObject, RenderChildrenSkipsHiddenAndFirstAndSavesAroundEach)
{
    pgtest::Canvas canvas(10, 10);
    ZephObject parent;
    TestShape* a = new TestShape(0, 0, 1, 1);
    TestShape* b = new TestShape(0, 0, 1, 1);
    TestShape* c = new TestShape(0, 0, 1, 1);
    parent.AppendChild(a);
    parent.AppendChild(b);
    parent.AppendChild(c);
    b->SetVisible(false);
    c->m_LineWidthToLeave = 9;
    ZephRenderInfo info(canvas.cr(), 10, 10);

    parent.RenderChildren(&info, false);
    EXPECT_EQ(a->m_Renders, 1);
    EXPECT_EQ(b->m_Renders, 0);
    EXPECT_EQ(c->m_Renders, 1);
    EXPECT_FALSE(c->IsModified());  // drawing clears the flag
    EXPECT_EQ(cairo_get_line_width(canvas.cr()), 2.0);  // restored after c

    // True leaves out the first child whatever it is: its count stays at 1 while the last one
    // rises to 2. The hidden middle one is skipped in either mode.
    parent.RenderChildren(&info, true);
    EXPECT_EQ(a->m_Renders, 1);
    EXPECT_EQ(c->m_Renders, 2);

    info.m_SaveRestore = false;
    parent.RenderChildren(&info, true);
    EXPECT_EQ(cairo_get_line_width(canvas.cr()), 9.0);
}

// The matrix maps x to 2x + 10 and y to 4y. The grandchild at (3, 3) lands on (16, 12); passing
// through a second time would give (42, 48), so the numbers tell a single application from a
// repeated one.
TEST(ZephObject, ApplyTransformReachesPenBrushAndEveryChild)
{
    ZephObject parent;
    TestShape* child = new TestShape(1, 1, 2, 2);
    TestShape* grandchild = new TestShape(3, 3, 1, 1);
    parent.AppendChild(child);
    child->AppendChild(grandchild);
    ClearModified(&parent);

    cairo_matrix_t m;
    cairo_matrix_init(&m, 2, 0, 0, 4, 10, 0);
    parent.ApplyTransform(&m, 2, 4);
    EXPECT_EQ(parent.GetPen().GetWidth(), 1.5);
    // A gradient point at (40, 40) gives 2 x 40 + 10 = 90 and 4 x 40 = 160, so the brush follows
    // the full matrix including the shift.
    EXPECT_EQ(parent.GetBrush().m_GradientPoint1, PGPoint(90, 160));
    EXPECT_EQ(child->GetPen().GetWidth(), 1.5);
    EXPECT_EQ(grandchild->GetPen().GetWidth(), 1.5);  // once, not twice
    EXPECT_EQ(grandchild->m_X, 16.0);
    EXPECT_EQ(grandchild->m_Y, 12.0);
    EXPECT_TRUE(parent.IsModified());
    EXPECT_TRUE(grandchild->IsModified());
}

// The caller supplies the matrix, and the returned pointer is that same one. It is filled with
// fives beforehand, so a field the call did not write would not read as the 1 or 0 of the
// identity.
TEST(ZephObject, TransformOfThePlainBaseIsItsParents)
{
    ZephObject parent;
    ZephObject* child = new ZephObject;
    parent.AppendChild(child);
    cairo_matrix_t m;
    cairo_matrix_init(&m, 5, 5, 5, 5, 5, 5);
    EXPECT_EQ(child->GetTransform(&m, true), &m);
    EXPECT_EQ(m.xx, 1.0);
    EXPECT_EQ(m.x0, 0.0);
    EXPECT_EQ(m.xy, 0.0);
}

// Writes elements through one XML library and reads them through the other, with UTF-8 text in
// between. Saving has to come before the document is deleted, since the elements belong to it.
TEST(ZephObject, FileElementsRoundTrip)
{
    TiXmlDocument* doc = TinyXmlNewDocument();
    TiXmlElement* written = TinyXmlCreateRootElement(doc, u"properties");
    TiXmlElement* plain = TinyXmlAddChildElement(written, u"plain");
    ZephObject().WriteXmlAttributes(plain);
    // The single child is the visible flag, which is written even in its default state. That
    // matters on reading, where a missing flag means hidden.
    EXPECT_EQ(TinyXmlChildElementCount(plain), 1);  // no empty id or description
    TiXmlElement* named = TinyXmlAddChildElement(written, u"named");
    TinyXmlSetChildElementText(named, u"object_id", u"Needle1");
    TinyXmlSetChildElementText(named, u"description", u"Tacho");
    TinyXmlSetChildElementBool(named, u"visible", false);
    PByteString utf8;
    ASSERT_TRUE(TinyXmlSaveDocumentToUtf8(utf8, doc));
    TinyXmlDeleteDocument(doc);

    PXmlPugiXml xml(PXML_TEXT_UTF16);
    ASSERT_TRUE(xml.LoadFromUtf8(utf8));
    PXmlElement root = xml.GetRootElement();
    ZephObject object;
    // Cleared so that the check below shows reading itself marks the object.
    object.SetModified(false);
    object.ReadXmlAttributes(&xml, xml.FindChildElement(root, u"named"));
    EXPECT_FALSE(object.IsVisible(true));
    EXPECT_EQ(U8(object.GetId()), "Needle1");
    EXPECT_EQ(U8(object.GetDescription()), "Tacho");
    EXPECT_TRUE(object.IsModified());

    // Written back, then read from the plain element: visible, no id.
    TiXmlDocument* again = TinyXmlNewDocument();
    TiXmlElement* properties = TinyXmlCreateRootElement(again, u"properties");
    object.WriteXmlAttributes(properties);
    EXPECT_EQ(std::string(WideToUtf8String(TinyXmlChildElementText(properties, u"visible")).GetText()), "no");
    EXPECT_EQ(std::string(WideToUtf8String(TinyXmlChildElementText(properties, u"object_id")).GetText()), "Needle1");
    TinyXmlDeleteDocument(again);

    object.ReadXmlAttributes(&xml, xml.FindChildElement(root, u"plain"));
    EXPECT_TRUE(object.IsVisible(true));
    // Reading replaces the old state: the id from the named element is gone because the plain one
    // has none.
    EXPECT_TRUE(object.GetId().IsEmpty());
    object.ReadXmlAttributes(&xml, xml.FindChildElement(root, u"missing"));
    EXPECT_FALSE(object.IsVisible(true));  // a missing "visible" reads as no
}

// The base stands for an object without a value binding or shape: it refuses the value operations
// instead of failing, lists no names, returns null for paths and clones, and accepts no child
// through CanAddChild. Code that walks a mixed tree can call these on any object but must check
// for null.
TEST(ZephObject, BaseAnswersAndTypeTable)
{
    ZephObject object;
    EXPECT_EQ(object.GetTypeId(), 0);
    EXPECT_EQ(U8(object.GetTypeName()), "Unknown");
    EXPECT_EQ(object.Clone(), nullptr);
    EXPECT_FALSE(object.CanAddChild(&object));
    EXPECT_EQ(object.GetObdiiValue(), nullptr);
    EXPECT_FALSE(object.SetValueName(u"SAE.RPM"));
    EXPECT_FALSE(object.ApplyValueExpression(u"+5"));
    EXPECT_FALSE(object.SetNumericValue(1));
    EXPECT_FALSE(object.SetTextValue(u"x"));
    EXPECT_FALSE(object.SetUnitSystem(ZEPH_UNITS_ENGLISH));
    EXPECT_FALSE(object.SetValueType(ZEPH_VALUE_VALUE_NUMBER));
    EXPECT_EQ(object.GetValueNames().GetCount(), 0u);
    pgtest::Canvas canvas(4, 4);
    ZephRenderInfo info(canvas.cr(), 4, 4);
    EXPECT_EQ(object.GetHitPath(&info), nullptr);
    EXPECT_EQ(object.GetLinePathAt(&info, PGPoint(), PGPoint(1, 1)), nullptr);
    EXPECT_EQ(object.GetNumberPathAt(&info, PGPoint(), 5, 0), nullptr);
    object.Render(&info);
    // Rendering draws nothing for the base but still clears the flag, as it does for the shapes.
    EXPECT_FALSE(object.IsModified());

    EXPECT_STREQ(ZephObjectTypeName(ZEPH_TYPE_ROUND_RECTANGLE), "Rounded Rectangle");
    EXPECT_STREQ(ZephObjectTypeName(ZEPH_TYPE_TICK_MARKS), "Tick Marks");
    EXPECT_STREQ(ZephObjectTypeName(ZEPH_TYPE_STATE_ITEM), "State Item");
    // For an unknown type the plain table answers null, while the translated lookup falls back to
    // a printable word, so only the first needs a null check by its caller.
    EXPECT_EQ(ZephObjectTypeName(999), nullptr);
    EXPECT_EQ(U8(ZephTranslatedTypeName(999)), "Unknown");
}

}  // namespace
