#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/parray.h"

namespace {

std::vector<std::u16string> Texts(const PArrayString& a)
{
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < a.GetCount(); ++i)
        out.emplace_back(a.GetAt(i).GetText());
    return out;
}

TEST(PArray, GrowthAndShrinkSequences)
{
    int dummy[20];
    PArrayPointer a;
    EXPECT_EQ(a.GetCapacity(), 0u);
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 16; ++i) {
        a.Add(&dummy[i]);
        capacities.push_back(a.GetCapacity());
    }
    // Reallocation at counts 1, 6, 11, 16.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 15, 15, 15, 15, 15, 20}));

    PArrayPointer b;
    for (int i = 0; i < 6; ++i)
        b.Add(&dummy[i]);
    ASSERT_EQ(b.GetCapacity(), 10u);
    b.RemoveAt(0);  // 10 - 5 < 8: shift only
    EXPECT_EQ(b.GetCapacity(), 10u);
    EXPECT_EQ(b.GetPtr(0), &dummy[1]);

    // Capacity 15 holding 7 elements: a first step of 14, then the default.
    PArrayPointer c;
    c.SetGrowBy(14);
    c.Add(&dummy[0]);
    c.SetGrowBy(4);
    for (int i = 1; i < 7; ++i)
        c.Add(&dummy[i]);
    ASSERT_EQ(c.GetCapacity(), 15u);
    c.RemoveAt(3);  // 15 - 6 >= 8: shrink to 6 + 4
    EXPECT_EQ(c.GetCapacity(), 10u);
    EXPECT_EQ(c.GetCount(), 6u);
    EXPECT_EQ(c.GetPtr(3), &dummy[4]);

    // growBy 0: every insertion into a full array and every removal reallocates to the exact size.
    PArrayUint32 exact;
    exact.SetGrowBy(0);
    for (uint32_t i = 0; i < 3; ++i)
        exact.Add(i);
    EXPECT_EQ(exact.GetCapacity(), 3u);
    exact.RemoveAt(0);
    EXPECT_EQ(exact.GetCapacity(), 2u);

    // A step taken from a damaged file cannot wrap the new capacity to nothing.
    PArrayUint32 hostile;
    hostile.SetGrowBy(0xFFFFFFFFu);
    EXPECT_EQ(hostile.GetGrowBy(), PArrayUint32::kMaxGrowBy);
    hostile.Add(7);
    hostile.Add(8);
    EXPECT_EQ(hostile[1], 8u);
    hostile.RemoveAt(0);
    EXPECT_EQ(hostile[0], 8u);

    c.RemoveAll();
    EXPECT_EQ(c.GetCapacity(), 0u);
    EXPECT_EQ(c.GetStorage(), nullptr);
}

TEST(PArray, InsertRemoveBounds)
{
    int x, y, z;
    PArrayPointer a;
    a.Add(&x);
    a.Add(&y);
    EXPECT_EQ(a.InsertAt(&z, 100), 3u);  // beyond the count: appends
    EXPECT_EQ(a.GetPtr(2), &z);
    EXPECT_EQ(a.InsertAt(&z, 0), 4u);
    EXPECT_EQ(a.GetPtr(0), &z);
    EXPECT_EQ(a.RemoveAt(9), 4u);  // beyond the count: no change
    int index = -1;
    EXPECT_TRUE(a.Find(&y, &index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(a.Find(nullptr, &index));
    EXPECT_EQ(*a.GetAt(1), &x);
}

TEST(PArray, StringsAreOwnedAndCopied)
{
    PArrayString a;
    a.Add(u"ABC");
    a.Add(PString(u"abc"));
    int index = -1;
    EXPECT_TRUE(a.Find(u"abc", &index, true));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(a.Find(u"abc", &index, false));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(a.Find(u"abd", &index, false));

    PArrayString copy(a);
    copy.GetAt(0).Assign(u"changed");
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"ABC", u"abc"}));
    copy = copy;
    EXPECT_EQ(copy.GetCount(), 2u);
    copy.Append(copy);  // no change on self
    EXPECT_EQ(copy.GetCount(), 2u);
    copy.Append(a);
    EXPECT_EQ(Texts(copy), (std::vector<std::u16string>{u"changed", u"abc", u"ABC", u"abc"}));
    copy.InsertAt(u"first", 0);
    EXPECT_EQ(copy.GetAt(0).Compare(u"first"), 0);
    copy.RemoveLast();
    EXPECT_EQ(copy.GetLast().Compare(u"ABC"), 0);

    // RemoveAll deletes the strings and leaves the storage by the shrink rule.
    PArrayString many;
    for (int i = 0; i < 20; ++i)
        many.Add(u"x");
    many.RemoveAll();
    EXPECT_EQ(many.GetCount(), 0u);
    EXPECT_EQ(many.GetCapacity(), 4u);
}

TEST(PArray, StringSortAndDuplicates)
{
    PArrayString a;
    for (const char16_t* s : {u"a", u"A", u"b", u"a"})
        a.Add(s);
    a.RemoveDuplicates(false);
    EXPECT_EQ(Texts(a), (std::vector<std::u16string>{u"a", u"b"}));

    PArrayString b;
    for (const char16_t* s : {u"a", u"A", u"b", u"a"})
        b.Add(s);
    b.RemoveDuplicates(true);
    EXPECT_EQ(Texts(b), (std::vector<std::u16string>{u"a", u"A", u"b"}));

    PArrayString c;
    for (const char16_t* s : {u"b", u"C", u"a"})
        c.Add(s);
    c.Sort(true, true);
    EXPECT_EQ(Texts(c), (std::vector<std::u16string>{u"C", u"a", u"b"}));
    c.Sort(true, false);
    EXPECT_EQ(Texts(c), (std::vector<std::u16string>{u"a", u"b", u"C"}));
    c.Sort(false, false);
    EXPECT_EQ(Texts(c), (std::vector<std::u16string>{u"C", u"b", u"a"}));
}

TEST(PArray, ValueArrays)
{
    PArrayUint32 a;
    for (uint32_t v : {5u, 3u, 5u, 1u, 3u})
        a.Add(v);
    PArrayUint32 copy(a);
    EXPECT_EQ(copy.GetCapacity(), 5u);  // exact copy
    EXPECT_TRUE(copy.IsEqual(a));
    a.RemoveDuplicates();
    ASSERT_EQ(a.GetCount(), 3u);
    EXPECT_EQ(*a.GetAt(0), 5u);
    EXPECT_EQ(*a.GetAt(1), 3u);
    EXPECT_EQ(*a.GetAt(2), 1u);
    EXPECT_FALSE(copy.IsEqual(a));
    a.Sort([](const void* x, const void* y) {
        uint32_t l = *static_cast<const uint32_t*>(x), r = *static_cast<const uint32_t*>(y);
        return l < r ? -1 : l > r ? 1 : 0;
    });
    EXPECT_EQ(a.GetValue(0), 1u);
    a.Assign(a);
    EXPECT_EQ(a.GetCount(), 3u);

    PArrayUint8 bytes;
    bytes.Add(1);
    bytes.Add(2);
    PArrayUint8 more;
    more.Add(3);
    bytes.Append(more);
    bytes.RemoveFirst();
    EXPECT_EQ(bytes.GetCount(), 2u);
    EXPECT_EQ(*bytes.GetAt(1), 3);
    int index;
    EXPECT_TRUE(bytes.Find(3, &index));
    EXPECT_EQ(index, 1);
    bytes.RemoveAll();
    EXPECT_EQ(bytes.GetCapacity(), 0u);

    PArrayUint64 wide;
    wide.Add(0x100000000ULL);
    EXPECT_FALSE(wide.Find(0, &index));
    EXPECT_TRUE(wide.Find(0x100000000ULL, &index));

    PArrayFloat64 x, y, z;
    x.Add(1.0);
    x.Add(NAN);
    y.Add(1.0);
    y.Add(5.0);
    z.Add(1.0);
    EXPECT_TRUE(x.IsEqual(y));  // a NaN matches any value
    EXPECT_FALSE(x.IsEqual(z));
}

// Elements a reallocation moves are the count it held: the sum over a run
// is the work the growth policy costs, whatever the machine.
struct CopyCounter {
    uint64_t copied = 0;
    uint32_t reallocations = 0;
    uint32_t capacity = 0;
    template <class Array>
    void After(const Array& a, uint32_t countBefore)
    {
        if (a.GetCapacity() != capacity) {
            copied += countBefore;
            ++reallocations;
            capacity = a.GetCapacity();
        }
    }
};

TEST(PArray, LongArraysGrowAndShrinkInAmortisedConstantTime)
{
    // An hour of a serial line at 19200 baud, one byte at a time.
    const uint32_t n = 19200 / 10 * 3600;
    for (uint32_t growBy : {0u, 4u, 1000u}) {
        SCOPED_TRACE(growBy);
        PArrayUint8 bytes;
        bytes.SetGrowBy(growBy);
        CopyCounter growth;
        for (uint32_t i = 0; i < n; ++i) {
            bytes.Add(uint8_t(i));
            growth.After(bytes, i);
        }
        ASSERT_EQ(bytes.GetCount(), n);
        EXPECT_LE(growth.copied, 9ull * n);
        EXPECT_LE(bytes.GetCapacity(), n + n / 8 + growBy + 1);

        // Taken off the front in eight pieces: the storage follows, never
        // keeping much more than a quarter of the count spare.
        for (int piece = 0; piece < 8; ++piece) {
            bytes.RemoveFirst(n / 32);
            const uint32_t count = bytes.GetCount();
            EXPECT_LE(bytes.GetCapacity(), count + 2 * std::max(count / 8, growBy));
        }
        EXPECT_EQ(bytes.GetCount(), n - 8 * (n / 32));
        EXPECT_EQ(bytes[0], uint8_t(8 * (n / 32)));

        // Adding and removing one at the boundary does not reallocate.
        CopyCounter boundary{0, 0, bytes.GetCapacity()};
        while (bytes.GetCount() < bytes.GetCapacity())
            bytes.Add(1);
        for (int i = 0; i < 1000; ++i) {
            uint32_t before = bytes.GetCount();
            bytes.Add(2);
            boundary.After(bytes, before);
            before = bytes.GetCount();
            bytes.RemoveAt(before - 1);
            boundary.After(bytes, before);
        }
        EXPECT_LE(boundary.reallocations, 1u);
    }

    // Taking several off the front keeps the rest in order and stops at the end.
    PArrayUint32 values;
    for (uint32_t v = 0; v < 10; ++v)
        values.Add(v);
    EXPECT_EQ(values.RemoveFirst(3), 7u);
    EXPECT_EQ(values[0], 3u);
    EXPECT_EQ(values[6], 9u);
    EXPECT_EQ(values.RemoveFirst(0), 7u);
    EXPECT_EQ(values.RemoveFirst(100), 0u);
}

}  // namespace
