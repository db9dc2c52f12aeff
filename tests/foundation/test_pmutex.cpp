/*
 * Checks mutexes, counting semaphores and wait conditions with real threads. The mutex is
 * recursive, so a try by the owning thread would succeed and prove nothing; exclusion is therefore
 * probed from a thread that does not hold the lock, mostly through OnOtherThread and
 * TryLockElsewhere. The condition tests share a fixture that creates the owner mutex first and the
 * condition on top of it, and a thread must hold that mutex when it waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/pmutex.h"
#include "foundation/psemaphore.h"
#include "foundation/ptime.h"
#include "foundation/pwaitcondition.h"

namespace {

// Runs f on another thread and returns its result.
template <class F>
uint32_t OnOtherThread(F f)
{
    uint32_t result = 0xFFFFFFFFu;
    std::thread t([&] { result = f(); });
    // The join must come before the return: it makes the write to result visible here and keeps
    // the captured locals alive while f runs.
    t.join();
    return result;
}

// Whether another thread can take the lock now (releasing it again).
uint32_t TryLockElsewhere(PMutex m, uint32_t ms = 0)
{
    return OnOtherThread([&] {
        uint32_t r = PMutexLockTimeout(m, ms);
        // Only a lock that was really taken is given back; after a time-out this thread owns
        // nothing to unlock.
        if (r == PWAIT_OK)
            PMutexUnlock(m);
        return r;
    });
}

TEST(PMutex, RecursiveLockExcludesOthersUntilFullyReleased)
{
    PMutex m = PMutexCreate(1);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PMutexLock(m), PWAIT_OK);
    // This is the fourth level, after the three from the loop, so it takes four unlocks to free
    // the mutex.
    EXPECT_EQ(PMutexTryLock(m), PWAIT_OK);  // the owner nests without waiting
    EXPECT_EQ(PMutexUnlock(m), PWAIT_OK);

    EXPECT_EQ(PMutexUnlock(m), PWAIT_OK);
    EXPECT_EQ(PMutexUnlock(m), PWAIT_OK);
    // Three of the four levels are released by now; the one left must still keep other threads
    // out.
    EXPECT_EQ(OnOtherThread([&] { return PMutexTryLock(m); }), PWAIT_TIMEOUT);
    EXPECT_EQ(PMutexUnlock(m), PWAIT_OK);
    EXPECT_EQ(TryLockElsewhere(m), PWAIT_OK);
    PMutexDestroy(m);
}

TEST(PMutex, FailedTryLockLeavesTheLockWorking)
{
    PMutex m = PMutexCreate(1);
    // Hands control between the threads: 1 says the holder has the lock, 2 lets it release.
    // Without it the tries below could run before the holder has locked, and would succeed.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        PMutexLock(m);
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
        PMutexUnlock(m);
        stage = 3;
    });
    while (stage != 1)
        std::this_thread::yield();
    EXPECT_EQ(PMutexTryLock(m), PWAIT_TIMEOUT);
    EXPECT_EQ(PMutexLockTimeout(m, 10), PWAIT_TIMEOUT);
    stage = 2;
    // Stage 2 only permits the release, so this call may have to block until the holder has
    // unlocked.
    EXPECT_EQ(PMutexLock(m), PWAIT_OK);
    holder.join();

    // After the time-outs the lock still excludes, and still frees.
    EXPECT_EQ(OnOtherThread([&] { return PMutexTryLock(m); }), PWAIT_TIMEOUT);
    PMutexUnlock(m);
    EXPECT_EQ(TryLockElsewhere(m, 1000), PWAIT_OK);
    PMutexDestroy(m);
}

TEST(PMutex, LockersSerialiseWriters)
{
    PMutexHolder holder;
    // A plain long, so only the lockers keep the increments apart; a lost update would leave the
    // total short of 4 * 20000 = 80000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                PMutexLocker outer(holder);
                PMutexLocker inner(holder);  // recursive
                ++counter;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}

TEST(PMutex, LockerUnlocksOnlyWhatItLocked)
{
    PMutexHolder holder;
    {
        PMutexLocker lock(holder);
        EXPECT_TRUE(lock.IsLocked());
        lock.Unlock();
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_EQ(TryLockElsewhere(holder.GetMutex()), PWAIT_OK);
        EXPECT_EQ(lock.Lock(), PWAIT_OK);
        EXPECT_EQ(lock.Lock(), PWAIT_OK);  // already held: no second level
    }
    // Leaving the block releases one level. Had the repeated Lock() added a second, this thread
    // would still own the mutex and the probe would time out.
    EXPECT_EQ(TryLockElsewhere(holder.GetMutex()), PWAIT_OK);

    // A lock that fails is neither held nor released.
    PMutexLocker broken(static_cast<PMutex>(nullptr));
    EXPECT_FALSE(broken.IsLocked());
    EXPECT_EQ(PMutexLock(nullptr), PWAIT_FAILED);
    EXPECT_EQ(PMutexTryLock(nullptr), PWAIT_FAILED);
}

TEST(PSemaphore, CountsAndLimits)
{
    PSemaphore full = SemaphoreCreate(1, 1);
    ASSERT_NE(full, nullptr);
    // The count starts at its maximum of 1, so there is no room. The refused release must not
    // change it: of the next two waits one succeeds and the other times out.
    EXPECT_EQ(SemaphoreRelease(full), PWAIT_FULL);
    EXPECT_EQ(SemaphoreWait(full, 0), PWAIT_OK);
    EXPECT_EQ(SemaphoreWait(full, 0), PWAIT_TIMEOUT);
    EXPECT_EQ(SemaphoreWait(full, 5), PWAIT_TIMEOUT);
    EXPECT_EQ(SemaphoreRelease(full), PWAIT_OK);
    SemaphoreClose(full);

    PSemaphore wide = SemaphoreCreate(0x7FFFFFFE, 0);  // maximum 0 means 0x7FFFFFFF
    ASSERT_NE(wide, nullptr);
    // The count starts one below the maximum, so this release just fits and the next must report
    // full instead of overflowing.
    EXPECT_EQ(SemaphoreRelease(wide), PWAIT_OK);
    EXPECT_EQ(SemaphoreRelease(wide), PWAIT_FULL);
    SemaphoreClose(wide);

    // An initial count above the maximum is refused, and so is a maximum one past 0x7FFFFFFF.
    EXPECT_EQ(SemaphoreCreate(2, 1), nullptr);
    EXPECT_EQ(SemaphoreCreate(0, 0x80000000u), nullptr);
    EXPECT_EQ(SemaphoreWait(nullptr, 0), PWAIT_FAILED);
    EXPECT_EQ(SemaphoreRelease(nullptr), PWAIT_FAILED);
    SemaphoreClose(nullptr);
}

TEST(PSemaphore, HandsCountsAcrossThreads)
{
    PSemaphore items = SemaphoreCreate(0, 0);
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int t = 0; t < 3; ++t) {
        consumers.emplace_back([&] {
            // Three consumers take 100 counts each, which matches the 300 releases below. With
            // fewer releases an infinite wait would never end and the join would hang.
            for (int i = 0; i < 100; ++i)
                if (SemaphoreWait(items, PWAIT_INFINITE) == PWAIT_OK)
                    ++taken;
        });
    }
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(SemaphoreRelease(items), PWAIT_OK);
    for (auto& t : consumers)
        t.join();
    EXPECT_EQ(taken, 300);
    EXPECT_EQ(SemaphoreWait(items, 0), PWAIT_TIMEOUT);
    SemaphoreClose(items);
}

// Gives each test a fresh owner mutex with a condition created on it. TearDown destroys the
// condition first, so the mutex outlives the condition that refers to it.
struct ConditionFixture : ::testing::Test {
    void SetUp() override
    {
        owner = PMutexCreate(1);
        condition = PWaitCondition::Create(owner);
        ASSERT_NE(condition, nullptr);
    }
    void TearDown() override
    {
        condition->Destroy();
        PMutexDestroy(owner);
    }
    // Spins until at least n threads are counted as waiting, so that a wake sent afterwards finds
    // them all.
    void WaitForWaiters(int32_t n)
    {
        while (condition->GetWaiterCount() < n)
            std::this_thread::yield();
    }
    PMutex owner = nullptr;
    PWaitCondition* condition = nullptr;
};

TEST_F(ConditionFixture, TimeoutReturnsWithTheOwnerMutexHeld)
{
    PMutexLock(owner);
    EXPECT_EQ(condition->Wait(1), PWAITCOND_TIMEOUT);
    // The time-out path too must take the mutex back before it returns, and must leave no waiter
    // counted.
    EXPECT_EQ(OnOtherThread([&] { return PMutexTryLock(owner); }), PWAIT_TIMEOUT);
    EXPECT_EQ(condition->GetWaiterCount(), 0);

    // A wake while nobody waits is not remembered.
    EXPECT_EQ(condition->WakeAll(), PWAITCOND_WOKEN);
    EXPECT_EQ(condition->Wait(1), PWAITCOND_TIMEOUT);
    PMutexUnlock(owner);

    EXPECT_EQ(PWaitCondition::Create(nullptr), nullptr);
}

TEST_F(ConditionFixture, WakeAllReleasesEveryWaiter)
{
    const int n = 3;
    std::atomic<int> woken{0};
    std::atomic<int> heldOnReturn{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < n; ++t) {
        waiters.emplace_back([&] {
            PMutexLock(owner);
            if (condition->Wait(PWAIT_INFINITE) == PWAITCOND_WOKEN)
                ++woken;
            // The owner mutex is ours again: nobody else may take it.
            if (OnOtherThread([&] { return PMutexTryLock(owner); }) == PWAIT_TIMEOUT)
                ++heldOnReturn;
            // Until this unlock the other woken threads stay inside Wait, since each needs the
            // owner mutex before it can return.
            PMutexUnlock(owner);
        });
    }
    // A wake is not remembered, so a thread that began its infinite wait after WakeAll would never
    // return.
    WaitForWaiters(n);
    EXPECT_EQ(condition->WakeAll(), PWAITCOND_WOKEN);
    // Read before the joins, so WakeAll itself must have brought the count down by the time it
    // returns.
    EXPECT_EQ(condition->GetWaiterCount(), 0);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken, n);
    EXPECT_EQ(heldOnReturn, n);
}

TEST_F(ConditionFixture, ProducerConsumerLosesNothing)
{
    // The way the run loop sleeps: check for work under the owner mutex, wait
    // briefly when there is none; wakes may be lost, work may not.
    int queued = 0;
    // Like queued, a plain int guarded by the owner mutex; the checks at the end need no lock
    // because the consumer has been joined.
    int consumed = 0;
    std::thread consumer([&] {
        PMutexLock(owner);
        while (consumed < 500) {
            if (queued > 0) {
                --queued;
                ++consumed;
            } else {
                // The wait has to give up the owner mutex while it sleeps, or the producer could
                // not take it to queue the next item.
                condition->Wait(1);
            }
        }
        PMutexUnlock(owner);
    });
    for (int i = 0; i < 500; ++i) {
        PMutexLock(owner);
        ++queued;
        PMutexUnlock(owner);
        condition->WakeAll();
    }
    consumer.join();
    EXPECT_EQ(consumed, 500);
    EXPECT_EQ(queued, 0);
}

}  // namespace
