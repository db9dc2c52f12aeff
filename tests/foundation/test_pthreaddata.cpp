/*
 * Checks a per-thread value table through a subclass that numbers its values and records the order
 * in which they are destroyed. A value is made on a thread's first request and goes on removal, at
 * the end of the thread, or when DestroyAll runs. Tests that need two live threads pass an atomic
 * stage back and forth, so each step happens while the other thread is held. The last test checks
 * temporary text conversions, whose results also belong to the calling thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/pthreaddata.h"

namespace {

class CountingTable : public PThreadData {
public:
    // Called here because the base destructor can no longer reach this class's DestroyValue.
    ~CountingTable() override { DestroyAll(); }
    void* CreateValue() override
    {
        ++created;
        return new int(next++);
    }
    void DestroyValue(void* value) override
    {
        order.push_back(*static_cast<int*>(value));
        delete static_cast<int*>(value);
    }
    std::atomic<int> created{0};
    int next = 0;
    std::vector<int> order;  // values in the order they were destroyed
};

TEST(PThreadData, OneValuePerThreadCreatedOnFirstUse)
{
    CountingTable table;
    // Asking or removing must not create a value as a side effect.
    EXPECT_FALSE(table.HasForCurrentThread());
    EXPECT_FALSE(table.RemoveForCurrentThread());
    EXPECT_EQ(table.created, 0);
    EXPECT_TRUE(table.order.empty());

    void* mine = table.GetForCurrentThread();
    EXPECT_EQ(table.GetForCurrentThread(), mine);
    EXPECT_EQ(table.created, 1);
    void* seen = nullptr;
    EXPECT_TRUE(table.HasForCurrentThread(&seen));
    EXPECT_EQ(seen, mine);

    void* theirs = nullptr;
    std::thread([&] { theirs = table.GetForCurrentThread(); }).join();
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(table.created, 2);

    EXPECT_TRUE(table.RemoveForCurrentThread());
    EXPECT_FALSE(table.HasForCurrentThread());
    EXPECT_EQ(table.order, (std::vector<int>{1, 0}));  // the thread's value went when it ended
}

TEST(PThreadData, ValuesGoWhenTheirThreadEnds)
{
    // A later thread may get a recycled id; it must start with nothing.
    CountingTable table;
    for (int i = 0; i < 20; ++i) {
        // Starts as true, so the check passes only if the thread really ran and found nothing.
        bool hadOne = true;
        std::thread([&] {
            hadOne = table.HasForCurrentThread();
            table.GetForCurrentThread();
        }).join();
        EXPECT_FALSE(hadOne) << "thread " << i;
    }
    EXPECT_EQ(table.created, 20);
    EXPECT_EQ(table.order.size(), 20u);
}

TEST(PThreadData, DestroyAllGoesFirstEntryFirst)
{
    CountingTable table;
    table.GetForCurrentThread();  // value 0
    std::atomic<int> stage{0};
    std::thread other([&] {
        table.GetForCurrentThread();  // value 1
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        // Destroyed under us: this thread asks anew.
        EXPECT_FALSE(table.HasForCurrentThread());
    });
    while (stage != 1)
        std::this_thread::yield();
    // The other thread is still spinning, so its value is destroyed from here and not by its own
    // ending.
    table.DestroyAll();
    EXPECT_EQ(table.order, (std::vector<int>{0, 1}));
    stage = 2;
    other.join();
    // Still two: the ended thread neither destroyed its value again nor made a new one.
    EXPECT_EQ(table.order.size(), 2u);
}

TEST(PThreadData, TableMayGoBeforeTheThreadsThatUsedIt)
{
    std::atomic<int> stage{0};
    auto* table = new CountingTable;
    std::thread user([&] {
        table->GetForCurrentThread();
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
    });
    while (stage != 1)
        std::this_thread::yield();
    // The stage moves on only after the delete, so the thread is sure to outlive the table.
    delete table;
    stage = 2;
    user.join();  // the ending thread must not touch the deleted table
}

TEST(PThreadData, ConcurrentFirstUse)
{
    CountingTable table;
    std::vector<std::thread> threads;
    std::atomic<int> distinct{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            void* a = table.GetForCurrentThread();
            // Counts the threads whose second request returns the same pointer as the first.
            if (a && table.GetForCurrentThread() == a)
                ++distinct;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(distinct, 8);
    EXPECT_EQ(table.created, 8);
    // The joins come first, because each value goes as its thread ends.
    EXPECT_EQ(table.order.size(), 8u);
}

TEST(TextConv, TemporaryConversionsPerThread)
{
    EXPECT_EQ(ToUtf8Temp(nullptr), nullptr);
    EXPECT_EQ(FromUtf8Temp(nullptr), nullptr);

    const char* utf8 = ToUtf8Temp(u"Dr\u00e9h 20\u00b0C \U0001F697");
    // The literal is split before "C", which would otherwise be read as part of the hex escape.
    EXPECT_STREQ(utf8, "Dr\xc3\xa9h 20\xc2\xb0" "C \xf0\x9f\x9a\x97");
    const PChar* wide = FromUtf8Temp("\xc3\xa9t\xc3\xa9");
    EXPECT_EQ(std::u16string(wide), u"\u00e9t\u00e9");

    // Another thread's calls leave this thread's result alone.
    const char* again = ToUtf8Temp(u"abc");
    std::string otherResult;
    std::thread([&] {
        const char* mine = ToUtf8Temp(u"from another thread");
        // Copied into a string because the result belongs to this thread and is read after it has
        // ended.
        otherResult = mine;
        EXPECT_NE(mine, again);
    }).join();
    EXPECT_STREQ(again, "abc");
    EXPECT_EQ(otherResult, "from another thread");
}

}  // namespace
