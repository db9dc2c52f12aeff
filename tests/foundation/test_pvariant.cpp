/*
 * Tests a value that holds one of several types, the list that owns such values, and a byte buffer
 * that either owns its bytes or borrows them. A shared check confirms after construction or a
 * setter that the other typed fields read as their defaults. The list tests use a subclass whose
 * destructor writes to globals, so the moment and order of destruction can be compared. Those
 * globals carry over between tests and must be reset before use. The buffer test follows ownership
 * through copying, sharing, freeing and reallocating.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/pmemorybuffer.h"
#include "foundation/pvariant.h"

namespace {

// Each getter whose type is not the active one must return its default, so values are not
// converted between types: an integer variant reads as 0.0 through GetDouble. With the NONE type
// all five getters are checked.
void ExpectOnly(const PVariant& v, int32_t type)
{
    EXPECT_EQ(v.GetType(), type);
    if (type != PVARIANT_TYPE_STRING) {
        EXPECT_TRUE(v.GetString().IsEmpty());
    }
    if (type != PVARIANT_TYPE_BOOL) {
        EXPECT_FALSE(v.GetBool());
    }
    if (type != PVARIANT_TYPE_DOUBLE) {
        EXPECT_EQ(v.GetDouble(), 0.0);
    }
    if (type != PVARIANT_TYPE_INT64) {
        EXPECT_EQ(v.GetInt64(), 0);
    }
    if (type != PVARIANT_TYPE_UINT64) {
        EXPECT_EQ(v.GetUint64(), 0u);
    }
}

TEST(PVariant, ConstructorsSetOneFieldOnly)
{
    PVariant text(PString(u"SAE.RPM"));
    ExpectOnly(text, PVARIANT_TYPE_STRING);
    EXPECT_TRUE(text.GetString() == u"SAE.RPM");

    // A text pointer also converts to bool by a built-in conversion, so this checks that the
    // constructor for text is the one chosen.
    PVariant cText(u"abc");
    ExpectOnly(cText, PVARIANT_TYPE_STRING);
    EXPECT_TRUE(cText.GetString() == u"abc");

    PVariant flag(true);
    ExpectOnly(flag, PVARIANT_TYPE_BOOL);
    EXPECT_TRUE(flag.GetBool());

    PVariant minusOne(-1);
    ExpectOnly(minusOne, PVARIANT_TYPE_INT64);
    EXPECT_EQ(minusOne.GetInt64(), -1);

    // The unsigned value widens with zeros to 4294967295; going through a signed int would have
    // made it -1.
    PVariant allOnes(0xFFFFFFFFu);
    ExpectOnly(allOnes, PVARIANT_TYPE_UINT64);
    EXPECT_EQ(allOnes.GetUint64(), 4294967295u);

    PVariant real(-2.5);
    ExpectOnly(real, PVARIANT_TYPE_DOUBLE);
    EXPECT_EQ(real.GetDouble(), -2.5);

    PVariant none;
    ExpectOnly(none, PVARIANT_TYPE_NONE);
}

TEST(PVariant, SettersResetFirst)
{
    PVariant v(u"a fairly long text that needs storage");
    int capacity = v.GetString().GetCapacity();
    v.SetBool(true);
    ExpectOnly(v, PVARIANT_TYPE_BOOL);
    EXPECT_TRUE(v.GetBool());
    // Reset empties the text but keeps its storage for the next one.
    EXPECT_EQ(v.GetString().GetCapacity(), capacity);

    v.SetInt(-7);
    ExpectOnly(v, PVARIANT_TYPE_INT64);
    EXPECT_EQ(v.GetInt64(), -7);
    v.SetUnsigned(7u);
    ExpectOnly(v, PVARIANT_TYPE_UINT64);
    v.SetString(u"x");
    ExpectOnly(v, PVARIANT_TYPE_STRING);
    EXPECT_TRUE(v.GetString() == u"x");

    // Setting a variant's text from its own text keeps it.
    v.SetString(v.GetString());
    EXPECT_TRUE(v.GetString() == u"x");

    v.Reset();
    ExpectOnly(v, PVARIANT_TYPE_NONE);
}

TEST(PVariant, CopyAndAssignAreDeep)
{
    PVariant source(u"left");
    PVariant copy(source);
    // The target starts as an integer, so the assignment has to replace the type as well as the
    // value.
    PVariant assigned(5);
    assigned = source;
    source.SetString(u"changed");
    EXPECT_TRUE(copy.GetString() == u"left");
    EXPECT_TRUE(assigned.GetString() == u"left");
    ExpectOnly(assigned, PVARIANT_TYPE_STRING);

    assigned = assigned;
    EXPECT_TRUE(assigned.GetString() == u"left");
}

// Shared by the tests that count destructions; a test sets them back before it relies on them.
int g_Destroyed;
std::vector<int> g_DestroyOrder;

// Reports its own destruction. The list holds it as a PVariant, so this relies on the base class's
// virtual destructor. The tag can still be read there because the base part is destroyed after the
// derived destructor's body.
class CountingVariant : public PVariant {
public:
    explicit CountingVariant(int tag) : PVariant(tag) {}
    ~CountingVariant() override
    {
        ++g_Destroyed;
        g_DestroyOrder.push_back(static_cast<int>(GetInt64()));
    }
};

TEST(PVariantList, OwnsItsElements)
{
    g_Destroyed = 0;
    g_DestroyOrder.clear();
    {
        PVariantList list;
        for (int i = 0; i < 3; ++i)
            list.Add(new CountingVariant(i));
        // The element is destroyed at once and the later ones move up: the variant tagged 2 is
        // found at index 1 below.
        list.RemoveAt(1);
        EXPECT_EQ(g_Destroyed, 1);
        ASSERT_EQ(list.GetCount(), 2u);
        EXPECT_EQ(list.GetVariant(0)->GetInt64(), 0);
        EXPECT_EQ(list.GetVariant(1)->GetInt64(), 2);
        list.RemoveAt(5);  // past the end: nothing
        EXPECT_EQ(list.GetCount(), 2u);
        EXPECT_EQ(g_Destroyed, 1);
    }
    EXPECT_EQ(g_Destroyed, 3);
    // Tag 1 went first through RemoveAt; the list's destructor then took the remaining 0 and 2
    // from front to back.
    EXPECT_EQ(g_DestroyOrder, (std::vector<int>{1, 0, 2}));

    g_Destroyed = 0;
    PVariantList cleared;
    cleared.Add(new CountingVariant(4));
    cleared.Add(new CountingVariant(5));
    cleared.RemoveAll();
    EXPECT_EQ(g_Destroyed, 2);
    EXPECT_EQ(cleared.GetCount(), 0u);
}

TEST(PVariantList, AppendCopyStoresAnIndependentCopy)
{
    PVariantList list;
    PVariant text(u"SAE.VSS");
    // The result is the new count, not the index of the copy.
    EXPECT_EQ(list.AppendCopy(text), 1u);
    EXPECT_EQ(list.AppendCopy(PVariant(3u)), 2u);
    text.SetString(u"other");
    EXPECT_TRUE(list.GetVariant(0)->GetString() == u"SAE.VSS");
    EXPECT_EQ(list.GetVariant(1)->GetType(), PVARIANT_TYPE_UINT64);
    EXPECT_NE(list.GetVariant(0), &text);
}

TEST(PMemoryBuffer, OwnedAndAttachedBytes)
{
    PMemoryBuffer owned;
    EXPECT_EQ(owned.GetData(), nullptr);
    uint8_t* data = owned.Allocate(4);
    ASSERT_NE(data, nullptr);
    std::memcpy(data, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(owned.GetSize(), 4u);
    EXPECT_FALSE(owned.IsExternal());

    // An owned source is duplicated.
    PMemoryBuffer copy;
    copy.Assign(owned);
    ASSERT_NE(copy.GetData(), owned.GetData());
    EXPECT_EQ(copy.GetSize(), 4u);
    EXPECT_EQ(std::memcmp(copy.GetData(), data, 4), 0);
    EXPECT_FALSE(copy.IsExternal());

    // An external source is shared and never freed by either buffer.
    static uint8_t outside[3] = {7, 8, 9};
    PMemoryBuffer attached;
    attached.Attach(outside, 3);
    PMemoryBuffer shared(attached);
    EXPECT_EQ(shared.GetData(), outside);
    EXPECT_EQ(shared.GetSize(), 3u);
    EXPECT_TRUE(shared.IsExternal());
    shared.Free();
    EXPECT_EQ(shared.GetData(), nullptr);
    EXPECT_EQ(shared.GetSize(), 0u);
    EXPECT_FALSE(shared.IsExternal());
    EXPECT_EQ(outside[0], 7);

    // Allocating over an attachment drops it without freeing the caller's bytes.
    attached.Allocate(0);
    // Even a zero-byte allocation yields a pointer, so an empty owned buffer can be told from one
    // that holds nothing, whose data is null.
    EXPECT_NE(attached.GetData(), nullptr);
    EXPECT_EQ(attached.GetSize(), 0u);
    EXPECT_FALSE(attached.IsExternal());

    // Assigning a buffer to itself must keep the very same block; freeing before copying would
    // lose the bytes.
    owned.Assign(owned);
    EXPECT_EQ(owned.GetData(), data);
}

}  // namespace
