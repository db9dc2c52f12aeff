/*
 * Checks PHashTable, which maps string keys to plain pointers and allows duplicate keys. Keys are
 * hashed, put into buckets and moved when the bucket count grows, while a separate insertion order
 * is kept for GetKeyAt. The walking calls go by bucket instead, so the two orders must not be
 * mixed. The tests compute the expected order and growth points on their own and compare them with
 * the table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/phashtable.h"

namespace {

TEST(PHashTable, HashKeyFeedsUtf16LittleEndianPairs)
{
    // Every UTF-16 unit is fed low byte first, so 'a' (U+0061) becomes 61 00. The second sample
    // has a high byte that is not zero, which would show a swapped or dropped byte.
    const uint8_t bytes[] = {0x61, 0x00, 0x62, 0x00, 0x63, 0x00};
    EXPECT_EQ(PHashTable::HashKey(PString(u"abc")), HashOneAtATime(bytes, sizeof bytes));
    const uint8_t high[] = {0xE9, 0x20};
    EXPECT_EQ(PHashTable::HashKey(PString(u"\u20E9")), HashOneAtATime(high, sizeof high));
    // The published one-at-a-time value of "a".
    const uint8_t a[] = {'a'};
    EXPECT_EQ(HashOneAtATime(a, 1), 0xCA2E9442u);
    EXPECT_EQ(HashOneAtATime(nullptr, 0), 0u);
}

TEST(PHashTable, DuplicateAndCaseDistinctKeys)
{
    // Only the addresses of A and B matter; their values are not read.
    int A, B;
    PHashTable t;
    t.Insert(PString(u"Abc"), &A);
    t.Insert(PString(u"abc"), &B);
    EXPECT_EQ(t.GetCount(), 2u);
    EXPECT_EQ(t.Find(PString(u"abc")), &B);
    EXPECT_TRUE(t.Remove(PString(u"abc")));
    ASSERT_EQ(t.GetCount(), 1u);
    EXPECT_EQ(t.GetKeyAt(0).Compare(u"Abc"), 0);
    EXPECT_FALSE(t.Remove(PString(u"abc")));

    PHashTable d;
    d.Insert(PString(u"k"), &A);
    d.Insert(PString(u"k"), &B);
    EXPECT_EQ(d.Find(PString(u"k")), &A);
    PArrayPointer all;
    all.Add(&d);  // emptied first
    EXPECT_TRUE(d.FindAll(PString(u"k"), all));
    ASSERT_EQ(all.GetCount(), 2u);
    EXPECT_EQ(all.GetPtr(0), &A);
    EXPECT_EQ(all.GetPtr(1), &B);
    EXPECT_EQ(d.GetCount(), 2u);
    // Remove takes out one entry, the oldest with this key, so the second one becomes visible to
    // Find.
    d.Remove(PString(u"k"));
    EXPECT_EQ(d.Find(PString(u"k")), &B);
    void* v = nullptr;
    EXPECT_TRUE(d.Lookup(PString(u"k"), &v));
    EXPECT_EQ(v, &B);
    EXPECT_FALSE(d.Lookup(PString(u"missing"), nullptr));
    EXPECT_FALSE(d.FindAll(PString(u"missing"), all));
    // A failed FindAll still empties the caller's array, which held two results before.
    EXPECT_EQ(all.GetCount(), 0u);
}

TEST(PHashTable, GrowthPointsKeepInsertionOrder)
{
    PHashTable t;
    // Sized up front so that the stored addresses stay valid.
    std::vector<int> values(400);
    std::vector<std::pair<uint32_t, uint32_t>> growth;  // (insertion number, new bucket count)
    uint32_t buckets = t.GetBucketCount();
    EXPECT_EQ(buckets, 7u);
    for (uint32_t i = 0; i < 400; ++i) {
        t.Insert(PString::FromFormat(u"key%u", i), &values[i]);
        if (t.GetBucketCount() != buckets) {
            buckets = t.GetBucketCount();
            growth.emplace_back(i + 1, buckets);
        }
    }
    // The points fit a table that grows when an insertion finds entries above 85% of the bucket
    // count. With 29 buckets the mark is 24.65, so the 26th insertion, which finds 25 entries,
    // brings 53 buckets.
    std::vector<std::pair<uint32_t, uint32_t>> want = {{7, 13}, {13, 29}, {26, 53}, {47, 97}, {84, 193}, {166, 389}, {332, 769}};
    EXPECT_EQ(growth, want);
    for (uint32_t i = 0; i < 400; ++i) {
        EXPECT_EQ(t.GetKeyAt(i).Compare(PString::FromFormat(u"key%u", i)), 0);
        EXPECT_EQ(t.Find(PString::FromFormat(u"key%u", i)), &values[i]);
    }
    t.RemoveAll();
    EXPECT_EQ(t.GetCount(), 0u);
    // Emptying the table does not shrink it.
    EXPECT_EQ(t.GetBucketCount(), 769u);
    EXPECT_EQ(t.Find(PString(u"key1")), nullptr);

    PHashTable fixed;
    fixed.SetAutoGrow(false);
    for (uint32_t i = 0; i < 50; ++i)
        fixed.Insert(PString::FromFormat(u"%u", i), nullptr);
    EXPECT_EQ(fixed.GetBucketCount(), 7u);
}

TEST(PHashTable, IterationInBucketOrder)
{
    PHashTable t;
    int values[10];
    for (int i = 0; i < 10; ++i)
        t.Insert(PString::FromFormat(u"n%d", i), &values[i]);
    // Bucket order: by bucket index, then insertion within a bucket.
    std::vector<void*> expected;
    // Computed after the inserts, since the seventh one grows the table to 13 buckets and a key's
    // bucket depends on that count.
    for (uint32_t b = 0; b < t.GetBucketCount(); ++b)
        for (int i = 0; i < 10; ++i)
            if (t.BucketIndex(PHashTable::HashKey(PString::FromFormat(u"n%d", i))) == b)
                expected.push_back(&values[i]);

    std::vector<void*> viaGet;
    uint32_t bucket, position;
    // The caller holds the place in bucket and position. The loop ends on a null pointer, so a
    // stored null value would end it early; the entry forms return a bool instead.
    for (void* v = t.GetFirst(&bucket, &position); v; v = t.GetNext(&bucket, &position))
        viaGet.push_back(v);
    EXPECT_EQ(viaGet, expected);

    std::vector<void*> viaEntry;
    void* v;
    PString key(u"stale");
    for (bool ok = t.GetFirstEntry(&bucket, &position, &v, &key); ok; ok = t.GetNextEntry(&bucket, &position, &v, &key)) {
        viaEntry.push_back(v);
        EXPECT_EQ(t.Find(key), v);
    }
    EXPECT_EQ(viaEntry, expected);
    EXPECT_TRUE(key.IsEmpty());  // emptied by the final call

    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(t.GetValueAt(i), expected[i]);
    EXPECT_EQ(t.GetValueAt(10), nullptr);

    // Null values are only visible through the entry forms.
    PHashTable n;
    n.Insert(PString(u"null"), nullptr);
    EXPECT_EQ(n.GetFirst(&bucket, &position), nullptr);
    EXPECT_TRUE(n.GetFirstEntry(&bucket, &position, &v, nullptr));
}

TEST(PHashTable, NextPrime)
{
    EXPECT_EQ(PHashTableNextPrime(0), 7u);
    EXPECT_EQ(PHashTableNextPrime(7), 13u);
    EXPECT_EQ(PHashTableNextPrime(3221225473u), 4294967291u);
    // 4294967291 is the largest prime below 2^32, so 0 says that there is no larger size.
    EXPECT_EQ(PHashTableNextPrime(4294967291u), 0u);
}

}  // namespace
