#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/runlooptasks.h"
#include "core/workerthread.h"
#include "coretesthelpers.h"
#include "foundation/ptime.h"

namespace {

class WorkerThreadTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        StopWorkerThread();
        WaitForEnd();
    }
    static bool WaitForEnd()
    {
        for (int i = 0; i < 5000 && IsWorkerThreadRunning(); ++i)
            PSleep(1);
        ReapWorkerThread();
        return !IsWorkerThreadRunning();
    }
    void WaitForSteps(int steps)
    {
        for (int i = 0; i < 5000 && controller.core.workerSteps.load() < steps; ++i)
            PSleep(1);
    }

    TestController controller;
    PublishedController published{&controller};
};

TEST_F(WorkerThreadTest, StopWithoutAWorkerDoesNothing)
{
    StopWorkerThread();
    EXPECT_FALSE(IsWorkerThreadRunning());
    EXPECT_EQ(GetWorkerRunLoop(), nullptr);
}

// Start returns with the loop published and its handlers registered, so a
// task posted at once is not lost; a second start makes no second thread.
TEST_F(WorkerThreadTest, TwoStartsMakeOneThreadReadyForTasks)
{
    StartWorkerThread();
    ASSERT_TRUE(IsWorkerThreadRunning());
    PRunLoop* loop = GetWorkerRunLoop();
    ASSERT_NE(loop, nullptr);
    PVariantList none;
    EXPECT_TRUE(PostRunLoopTask(loop, kWorkerTaskLoadPidSet, none));
    StartWorkerThread();
    EXPECT_EQ(GetWorkerRunLoop(), loop);
    WaitForSteps(20);
    EXPECT_EQ(controller.core.WorkerThreads().size(), 1u);
    EXPECT_EQ(controller.core.Count("LoadPidSet"), 1u);
    EXPECT_EQ(controller.core.WorkerThreads().count(std::this_thread::get_id()), 0u);
}

// The task running when the stop comes finishes; the ones queued behind it
// die with the loop, and posts after the stop go nowhere.
TEST_F(WorkerThreadTest, StopDropsQueuedTasksAndUnpublishesTheLoop)
{
    StartWorkerThread();
    PRunLoop* loop = GetWorkerRunLoop();
    ASSERT_NE(loop, nullptr);
    controller.core.HoldNext("LoadPidSet");
    PVariantList none;
    PostRunLoopTask(loop, kWorkerTaskLoadPidSet, none);
    controller.core.WaitUntilHolding();
    PostRunLoopTask(loop, kWorkerTaskValidatePids, none);
    StopWorkerThread();
    controller.core.Release();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(GetWorkerRunLoop(), nullptr);
    EXPECT_FALSE(PostRunLoopTask(GetWorkerRunLoop(), kWorkerTaskValidatePids, none));
    EXPECT_EQ(controller.core.Count("LoadPidSet"), 1u);
    EXPECT_EQ(controller.core.Count("ValidatePids"), 0u);
    // After the end a new worker can start, with a new loop.
    StartWorkerThread();
    EXPECT_TRUE(IsWorkerThreadRunning());
    EXPECT_NE(GetWorkerRunLoop(), nullptr);
}

// A stop right after the start is never lost.
TEST_F(WorkerThreadTest, StopRightAfterStartEnds)
{
    for (int i = 0; i < 20; ++i) {
        StartWorkerThread();
        StopWorkerThread();
        ASSERT_TRUE(WaitForEnd()) << "round " << i;
    }
}

}  // namespace
