#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/prunloop.h"

namespace {

std::atomic<uint64_t> g_FakeNow{0};
uint64_t FakeClock()
{
    return g_FakeNow.load();
}

// Records what ran, in order.
struct Log {
    std::vector<std::string> entries;
    static void Message(PRunLoop*, PRunLoopUserData ud, PVariantList* args, PVariantList* reply)
    {
        Log* log = reinterpret_cast<Log*>(ud);
        std::string text = "msg";
        if (args->GetCount() > 0) {
            PByteString utf8 = WideToUtf8String(args->GetVariant(0)->GetString().GetText());
            text += ":" + std::string(utf8.GetText());
        }
        log->entries.push_back(text);
        reply->AppendCopy(PVariant(u"reply"));
    }
    static void Timer(PRunLoop*, PRunLoopUserData ud) { reinterpret_cast<Log*>(ud)->entries.push_back("timer"); }
    static void IdleA(PRunLoop*, PRunLoopUserData ud) { reinterpret_cast<Log*>(ud)->entries.push_back("idleA"); }
    static void IdleB(PRunLoop*, PRunLoopUserData ud) { reinterpret_cast<Log*>(ud)->entries.push_back("idleB"); }
};

PVariantList& Args(PVariantList& list, const PChar* text)
{
    list.RemoveAll();
    list.AppendCopy(PVariant(text));
    return list;
}

TEST(PRunLoop, RegistrationRulesAndModes)
{
    PRunLoop loop;
    Log log;
    PRunLoopUserData ud = reinterpret_cast<PRunLoopUserData>(&log);
    EXPECT_TRUE(loop.AddTimer(u"T", u"", 0, 0, Log::Timer, ud));
    EXPECT_FALSE(loop.AddMessageHandler(u"T", u"", Log::Message, ud));  // taken by a timer
    EXPECT_FALSE(loop.AddMessageHandler(u"", u"", Log::Message, ud));
    EXPECT_TRUE(loop.AddMessageHandler(u"M", PRunLoopModeCommon, Log::Message, ud));
    EXPECT_TRUE(loop.HasSource(u"M"));
    EXPECT_TRUE(loop.GetCurrentMode().IsEmpty());
    PVariantList args;
    EXPECT_FALSE(loop.PostMessage(u"T", args));  // a timer is not a message handler
    EXPECT_FALSE(loop.PostMessage(u"nobody", args));
    EXPECT_FALSE(loop.IsMessagePending(u"nobody", 3));
    EXPECT_FALSE(loop.SetSourceUserData(u"nobody", 1));
    EXPECT_TRUE(loop.SetSourceUserData(u"M", ud));

    // A source registered with the common name lives in the normal mode: a
    // run in an application mode does not serve it, a normal run does.
    EXPECT_TRUE(loop.AddMessageHandler(u"Own", u"MyMode", Log::Message, ud));
    EXPECT_TRUE(loop.PostMessage(u"M", Args(args, u"m")));
    loop.RunPending(1, false, u"MyMode", 1);
    EXPECT_TRUE(log.entries.empty());
    loop.RunPending(1, false, PRunLoopModeNormal, 1);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"msg:m"}));
    EXPECT_TRUE(loop.IsCommonMode(PRunLoopModeNormal));
    EXPECT_FALSE(loop.IsCommonMode(u"MyMode"));

    // Removing the last source of an own mode forgets the mode: a run in it
    // then ends at once.
    EXPECT_TRUE(loop.RemoveSource(u"Own"));
    EXPECT_FALSE(loop.RemoveSource(u"Own"));
    loop.Run(u"MyMode", 7);  // returns: the mode is not registered
}

TEST(PRunLoop, TimersKeepTheirPhaseOnTheLoopClock)
{
    PRunLoop loop;
    loop.SetClock(FakeClock, FakeClock);
    Log log;
    PRunLoopUserData ud = reinterpret_cast<PRunLoopUserData>(&log);
    g_FakeNow = 123456;
    ASSERT_TRUE(loop.AddTimer(u"every10s", u"", 0, 10000, Log::Timer, ud));
    loop.RunPending(1, false, PRunLoopModeDefault, 2);
    EXPECT_EQ(log.entries.size(), 1u);  // due 0 fires at the first iteration
    loop.RunPending(1, false, PRunLoopModeDefault, 2);
    EXPECT_EQ(log.entries.size(), 1u);
    g_FakeNow = 129999;
    loop.RunPending(1, false, PRunLoopModeDefault, 2);
    EXPECT_EQ(log.entries.size(), 1u);
    g_FakeNow = 130000;  // the next multiple of 10000
    loop.RunPending(1, false, PRunLoopModeDefault, 2);
    EXPECT_EQ(log.entries.size(), 2u);
    loop.RunPending(1, false, PRunLoopModeDefault, 2);  // fired exactly at due: not twice
    EXPECT_EQ(log.entries.size(), 2u);

    // A late timer skips a period and keeps its phase: due 1090, g 100,
    // fired at 1105, next due 1290.
    PRunLoop late;
    late.SetClock(FakeClock, FakeClock);
    Log lateLog;
    g_FakeNow = 1000;
    ASSERT_TRUE(late.AddTimer(u"t", u"", 1090, 100, Log::Timer, reinterpret_cast<PRunLoopUserData>(&lateLog)));
    g_FakeNow = 1105;
    late.RunPending(1, false, PRunLoopModeDefault, 2);
    g_FakeNow = 1289;
    late.RunPending(1, false, PRunLoopModeDefault, 2);
    EXPECT_EQ(lateLog.entries.size(), 1u);
    g_FakeNow = 1290;
    late.RunPending(1, false, PRunLoopModeDefault, 2);
    EXPECT_EQ(lateLog.entries.size(), 2u);
}

TEST(PRunLoop, OneShotTimerFreesItsNameBeforeItsCallback)
{
    PRunLoop loop;
    struct Ctx {
        int fired = 0;
        bool reRegistered = false;
    } ctx;
    auto cb = [](PRunLoop* l, PRunLoopUserData ud) {
        Ctx* c = reinterpret_cast<Ctx*>(ud);
        ++c->fired;
        if (c->fired == 1)
            c->reRegistered = l->AddTimer(u"once", u"", 0, 0, [](PRunLoop*, PRunLoopUserData u) {
                ++reinterpret_cast<Ctx*>(u)->fired;
            }, ud);
    };
    ASSERT_TRUE(loop.AddTimer(u"once", u"", 0, 0, cb, reinterpret_cast<PRunLoopUserData>(&ctx)));
    loop.RunPending(1, false, PRunLoopModeDefault, 2);
    EXPECT_TRUE(ctx.reRegistered);
    loop.RunPending(1, false, PRunLoopModeDefault, 2);
    EXPECT_EQ(ctx.fired, 2);
    EXPECT_FALSE(loop.HasSource(u"once"));
}

TEST(PRunLoop, FutureMessagesWaitWhileLaterDueOnesPass)
{
    PRunLoop loop;
    loop.SetClock(FakeClock, FakeClock);
    g_FakeNow = 5000;
    Log log;
    PRunLoopUserData ud = reinterpret_cast<PRunLoopUserData>(&log);
    ASSERT_TRUE(loop.AddMessageHandler(u"M", u"", Log::Message, ud));
    PVariantList args;
    ASSERT_TRUE(loop.PostMessageAt(u"M", Args(args, u"later"), 6000));
    ASSERT_TRUE(loop.PostMessage(u"M", Args(args, u"now")));
    loop.RunPending(1, false, PRunLoopModeDefault, 1);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"msg:now"}));
    g_FakeNow = 6000;
    loop.RunPending(1, false, PRunLoopModeDefault, 1);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"msg:now", "msg:later"}));
}

TEST(PRunLoop, RunPendingDeliversDueWorkThenOneIdleRun)
{
    PRunLoop loop;
    Log log;
    PRunLoopUserData ud = reinterpret_cast<PRunLoopUserData>(&log);
    ASSERT_TRUE(loop.AddMessageHandler(u"M", u"", Log::Message, ud));
    ASSERT_TRUE(loop.AddIdleHandler(u"A", u"", true, Log::IdleA, ud));
    PVariantList args;
    for (const PChar* t : {u"1", u"2", u"3"})
        loop.PostMessage(u"M", Args(args, t));
    loop.RunPending(1, true, PRunLoopModeDefault, 7);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"msg:1", "msg:2", "msg:3", "idleA"}));

    // Idle handlers take turns; a handler registered without repeat runs once.
    ASSERT_TRUE(loop.AddIdleHandler(u"B", u"", false, Log::IdleB, ud));
    log.entries.clear();
    for (int i = 0; i < 4; ++i)
        loop.RunPending(1, false, PRunLoopModeDefault, 4);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"idleA", "idleB", "idleA", "idleA"}));
    EXPECT_FALSE(loop.HasSource(u"B"));

    // A pass in which no idle handler can run returns instead of waiting
    // for its budget forever.
    PRunLoop other;
    ASSERT_TRUE(other.AddIdleHandler(u"A", u"ElseWhere", true, Log::IdleA, ud));
    other.RunPending(3, false, u"PRunLoopModeNormal", 7);
    other.RunPending(3, false, PRunLoopModeDefault, 3);
}

TEST(PRunLoop, PendingInsideItsHandlerOnly)
{
    PRunLoop loop;
    struct Ctx {
        bool pendingInside = false;
    } ctx;
    auto handler = [](PRunLoop* l, PRunLoopUserData ud, PVariantList*, PVariantList*) {
        reinterpret_cast<Ctx*>(ud)->pendingInside = l->IsMessagePending(u"task", 3);
    };
    ASSERT_TRUE(loop.AddMessageHandler(u"Task", u"", handler, reinterpret_cast<PRunLoopUserData>(&ctx)));
    PVariantList args;
    loop.PostMessage(u"Task", args);
    EXPECT_TRUE(loop.IsMessagePending(u"TASK", 1));   // names compare without case
    EXPECT_FALSE(loop.IsMessagePending(u"TASK", 2));
    loop.RunPending(1, false, PRunLoopModeDefault, 1);
    EXPECT_TRUE(ctx.pendingInside);
    EXPECT_FALSE(loop.IsMessagePending(u"task", 3));
}

TEST(PRunLoop, StopEndsOnlyTheInnermostRun)
{
    PRunLoop loop;
    struct Ctx {
        std::vector<std::string> trace;
    } ctx;
    PRunLoopUserData ud = reinterpret_cast<PRunLoopUserData>(&ctx);
    ASSERT_TRUE(loop.AddMessageHandler(u"Nest", u"", [](PRunLoop* l, PRunLoopUserData u, PVariantList*, PVariantList*) {
        Ctx* c = reinterpret_cast<Ctx*>(u);
        c->trace.push_back("nest-in");
        PVariantList none;
        l->PostMessage(u"StopInner", none);
        l->Run(PRunLoopModeDefault, 1);  // nested run
        c->trace.push_back("nest-out");
        l->PostMessage(u"StopOuter", none);
    }, ud));
    ASSERT_TRUE(loop.AddMessageHandler(u"StopInner", u"", [](PRunLoop* l, PRunLoopUserData u, PVariantList*, PVariantList*) {
        reinterpret_cast<Ctx*>(u)->trace.push_back("stop-inner");
        l->Stop();
    }, ud));
    ASSERT_TRUE(loop.AddMessageHandler(u"StopOuter", u"", [](PRunLoop* l, PRunLoopUserData u, PVariantList*, PVariantList*) {
        reinterpret_cast<Ctx*>(u)->trace.push_back("stop-outer");
        l->Stop();
    }, ud));
    PVariantList none;
    loop.PostMessage(u"Nest", none);
    loop.Run(PRunLoopModeDefault, 7);
    EXPECT_EQ(ctx.trace, (std::vector<std::string>{"nest-in", "stop-inner", "nest-out", "stop-outer"}));
    EXPECT_TRUE(loop.GetCurrentMode().IsEmpty());
    loop.Stop();  // no run active: nothing
}

// A worker thread runs its loop; the test thread pumps its own with
// RunPending. Tasks go both ways, one of them synchronous.
TEST(PRunLoop, TwoThreadsPostSendAndReply)
{
    struct Shared {
        std::atomic<PRunLoop*> worker{nullptr};
        PRunLoop* ui = nullptr;
        std::atomic<int> uiReceived{0};
        std::atomic<bool> sawOwnSend{false};
    } shared;
    shared.ui = PRunLoopGetCurrent(true);
    PRunLoopUserData ud = reinterpret_cast<PRunLoopUserData>(&shared);
    ASSERT_TRUE(shared.ui->AddMessageHandler(u"UIRunLoop_Task_Result", u"", [](PRunLoop*, PRunLoopUserData u, PVariantList* a, PVariantList*) {
        if (a->GetCount() == 1 && a->GetVariant(0)->GetUint64() == 42)
            ++reinterpret_cast<Shared*>(u)->uiReceived;
    }, ud));

    std::thread worker([&] {
        PRunLoop* loop = PRunLoopGetCurrent(false);
        loop->AddMessageHandler(u"WorkerRunLoop_Task_Compute", PRunLoopModeDefault, [](PRunLoop* l, PRunLoopUserData u, PVariantList* a, PVariantList* r) {
            Shared* s = reinterpret_cast<Shared*>(u);
            uint64_t v = a->GetVariant(0)->GetUint64();
            r->AppendCopy(PVariant(static_cast<unsigned>(v * 2)));
            PVariantList back;
            back.AppendCopy(PVariant(42u));
            s->ui->PostMessage(u"UIRunLoop_Task_Result", back);
            // A send to the own loop runs at once instead of deadlocking.
            PVariantList self, selfReply;
            s->sawOwnSend = l->SendMessage(u"WorkerRunLoop_Task_Echo", self, &selfReply) && selfReply.GetCount() == 1;
        }, ud);
        loop->AddMessageHandler(u"WorkerRunLoop_Task_Echo", u"", [](PRunLoop*, PRunLoopUserData, PVariantList*, PVariantList* r) {
            r->AppendCopy(PVariant(true));
        }, 0);
        loop->AddMessageHandler(u"WorkerRunLoop_Task_Quit", u"", [](PRunLoop* l, PRunLoopUserData, PVariantList*, PVariantList*) {
            l->Stop();
        }, 0);
        shared.worker = loop;
        loop->Run(PRunLoopModeDefault, 7);
        PRunLoopRemoveCurrent();
    });
    while (!shared.worker)
        std::this_thread::yield();

    PVariantList args, reply;
    reply.AppendCopy(PVariant(u"stale"));
    args.AppendCopy(PVariant(21u));
    EXPECT_FALSE(shared.worker.load()->IsMessagePending(u"WorkerRunLoop_Task_Compute", 3));
    ASSERT_TRUE(shared.worker.load()->SendMessage(u"WorkerRunLoop_Task_Compute", args, &reply));
    ASSERT_EQ(reply.GetCount(), 1u);
    EXPECT_EQ(reply.GetVariant(0)->GetUint64(), 42u);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(shared.worker.load()->PostMessage(u"WorkerRunLoop_Task_Compute", args));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shared.uiReceived < 6 && std::chrono::steady_clock::now() < deadline)
        shared.ui->RunPending(1, true, PRunLoopModeDefault, 7);
    EXPECT_EQ(shared.uiReceived, 6);
    EXPECT_TRUE(shared.sawOwnSend);

    PVariantList none;
    shared.worker.load()->PostMessage(u"WorkerRunLoop_Task_Quit", none);
    worker.join();
    EXPECT_TRUE(PRunLoopRemoveCurrent());
    EXPECT_EQ(PRunLoopGetCurrentIfAny(), nullptr);
    EXPECT_FALSE(PRunLoopRemoveCurrent());
}

// Destroying a loop releases a sender still waiting on it with an empty reply.
TEST(PRunLoop, DestroyingTheLoopReleasesAWaitingSender)
{
    PRunLoop* loop = new PRunLoop;
    ASSERT_TRUE(loop->AddMessageHandler(u"Never", u"", Log::Message, 0));
    auto sender = std::async(std::launch::async, [loop] {
        PVariantList args, reply;
        reply.AppendCopy(PVariant(u"stale"));
        bool ok = loop->SendMessage(u"Never", args, &reply);
        return std::make_pair(ok, reply.GetCount());
    });
    while (!loop->IsMessagePending(u"Never", 1))
        std::this_thread::yield();
    DeleteRunLoop(loop);
    auto result = sender.get();
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second, 0u);
}

TEST(PRunLoop, QueuedMessagesDieWithTheirLoop)
{
    PRunLoop* loop = new PRunLoop;
    ASSERT_TRUE(loop->AddMessageHandler(u"M", u"", Log::Message, 0));
    PVariantList args;
    for (int i = 0; i < 3; ++i)
        loop->PostMessage(u"M", Args(args, u"x"));
    DeleteRunLoop(loop);  // under the sanitizer: no leak of the queued variants
}

TEST(PRunLoop, AnIdleHandlerWithWorkReadySkipsTheSleepAfterIt)
{
    // 200 idle runs; asked to go straight on every other run, the loop
    // sleeps only after the rest, at least 1 ms each (no post wakes it).
    struct Ctx {
        int runs = 0;
        bool ready = true;
        static void Idle(PRunLoop* loop, PRunLoopUserData ud)
        {
            Ctx* c = reinterpret_cast<Ctx*>(ud);
            if (++c->runs == 200)
                loop->Stop();
            if (c->ready && c->runs % 2)
                loop->ContinueWithoutWait();
        }
    };
    auto timedRun = [](bool ready) {
        PRunLoop loop;
        Ctx ctx;
        ctx.ready = ready;
        EXPECT_TRUE(loop.AddIdleHandler(u"Idle", u"", true, Ctx::Idle, reinterpret_cast<PRunLoopUserData>(&ctx)));
        auto start = std::chrono::steady_clock::now();
        loop.Run(PRunLoopModeDefault, 7);
        EXPECT_EQ(ctx.runs, 200);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const double sleeping = timedRun(false);
    const double halfReady = timedRun(true);
    EXPECT_GE(sleeping, 199.0);
    EXPECT_GE(halfReady, 99.0);
    EXPECT_LT(halfReady, sleeping - 50.0);
}

// A loop pumped by another event system wakes that system on every post,
// from the posting thread; a removed hook is called no more.
TEST(PRunLoop, WakeHookFollowsEveryWake)
{
    struct Wakes {
        std::atomic<int> count{0};
        std::atomic<bool> otherThread{false};
        std::thread::id owner = std::this_thread::get_id();
        static void Hook(void* data)
        {
            Wakes* w = static_cast<Wakes*>(data);
            if (std::this_thread::get_id() != w->owner)
                w->otherThread = true;
            ++w->count;
        }
    } wakes;
    PRunLoop loop;
    ASSERT_TRUE(loop.AddMessageHandler(u"M", u"", Log::Message, 0));
    loop.SetWakeHook(Wakes::Hook, &wakes);
    PVariantList args;
    std::thread([&] { loop.PostMessage(u"M", args); }).join();
    EXPECT_EQ(wakes.count.load(), 1);
    EXPECT_TRUE(wakes.otherThread.load());
    EXPECT_FALSE(loop.PostMessage(u"nobody", args));  // nothing queued, nothing to wake for
    EXPECT_EQ(wakes.count.load(), 1);
    loop.SetWakeHook(nullptr, nullptr);
    loop.PostMessage(u"M", args);
    EXPECT_EQ(wakes.count.load(), 1);
}

// The hook runs with none of the loop's locks held, whatever woke the loop:
// another thread uses the loop while the hook runs.
TEST(PRunLoop, WakeHookRunsWithoutTheLoopsLocks)
{
    struct Probe {
        PRunLoop* loop = nullptr;
        int calls = 0;
        int unblocked = 0;
        std::vector<std::thread> others;  // joined once no hook runs
        static void Hook(void* data)
        {
            Probe* p = static_cast<Probe*>(data);
            ++p->calls;
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> used = done->get_future();
            p->others.emplace_back([p, done] {
                p->loop->IsMessagePending(u"M", PRUNLOOP_PENDING_QUEUED);
                p->loop->HasSource(u"M");
                done->set_value();
            });
            // Held locks would keep the other thread waiting until the hook
            // returned: it would never be done in here.
            if (used.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
                ++p->unblocked;
        }
    } probe;
    PRunLoop loop;
    probe.loop = &loop;
    ASSERT_TRUE(loop.AddMessageHandler(u"M", u"", Log::Message, 0));
    loop.SetWakeHook(Probe::Hook, &probe);
    PVariantList args;
    const std::function<void()> wakes[] = {
        [&] { loop.PostMessage(u"M", args); },
        [&] { loop.PostMessageAt(u"M", args, 1); },
        [&] { loop.PostMessageMerged(u"M", args); },
        [&] { loop.AddIdleHandler(u"I", u"", true, Log::IdleA, 0); },
        [&] { loop.RemoveSource(u"I"); },
        [&] { loop.AddCommonMode(u"Other"); },
        [&] { loop.Stop(); },
        [&] { loop.WakeUp(); },
    };
    for (const auto& wake : wakes)
        wake();
    loop.SetWakeHook(nullptr, nullptr);
    for (std::thread& t : probe.others)
        t.join();
    EXPECT_EQ(probe.calls, 8);
    EXPECT_EQ(probe.unblocked, probe.calls);
}

// Taking the hook off waits for a call of it that another thread is in, so
// its data may go at once; RemoveWakeHook takes only the hook set with its
// data.
TEST(PRunLoop, RemovingTheWakeHookWaitsForACallUnderWay)
{
    struct Gate {
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released{release.get_future().share()};
        static void Hook(void* data)
        {
            Gate* g = static_cast<Gate*>(data);
            g->entered.set_value();
            g->released.wait();
        }
    } gate;
    int other = 0;
    PRunLoop loop;
    ASSERT_TRUE(loop.AddMessageHandler(u"M", u"", Log::Message, 0));
    EXPECT_FALSE(loop.HasWakeHook());
    loop.SetWakeHook(Gate::Hook, &gate);
    EXPECT_TRUE(loop.HasWakeHook());
    PVariantList args;
    std::thread poster([&] { loop.PostMessage(u"M", args); });
    gate.entered.get_future().wait();
    EXPECT_FALSE(loop.RemoveWakeHook(&other));  // not this data's hook
    EXPECT_TRUE(loop.HasWakeHook());
    auto removal = std::async(std::launch::async, [&] { return loop.RemoveWakeHook(&gate); });
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);  // still in the hook
    gate.release.set_value();
    EXPECT_TRUE(removal.get());
    poster.join();
    EXPECT_FALSE(loop.HasWakeHook());
    EXPECT_FALSE(loop.RemoveWakeHook(&gate));
}

// Merged posts join the last queued message only when it goes to the same
// handler at once: order against every other message stays, and a merge
// needs no second wake.
TEST(PRunLoop, MergedPostsJoinOnlyTheLastQueuedMessage)
{
    struct Joined {
        std::vector<std::string> entries;
        static void Message(PRunLoop*, PRunLoopUserData ud, PVariantList* args, PVariantList*)
        {
            std::string text = "m";
            for (uint32_t i = 0; i < args->GetCount(); ++i)
                text += std::string(":") + WideToUtf8String(args->GetVariant(i)->GetString().GetText()).GetText();
            reinterpret_cast<Joined*>(ud)->entries.push_back(text);
        }
    } joined;
    Log log;
    int wakes = 0;
    PRunLoop loop;
    loop.SetClock(FakeClock, FakeClock);
    g_FakeNow = 5000;
    ASSERT_TRUE(loop.AddMessageHandler(u"J", u"", Joined::Message, reinterpret_cast<PRunLoopUserData>(&joined)));
    ASSERT_TRUE(loop.AddMessageHandler(u"M", u"", Log::Message, reinterpret_cast<PRunLoopUserData>(&log)));
    loop.SetWakeHook([](void* data) { ++*static_cast<int*>(data); }, &wakes);
    PVariantList args;
    EXPECT_FALSE(loop.PostMessageMerged(u"nobody", Args(args, u"x")));
    ASSERT_TRUE(loop.PostMessageAt(u"J", Args(args, u"later"), 6000));  // due later: not joined
    ASSERT_TRUE(loop.PostMessageMerged(u"J", Args(args, u"1")));
    ASSERT_TRUE(loop.PostMessageMerged(u"J", Args(args, u"2")));
    ASSERT_TRUE(loop.PostMessage(u"M", Args(args, u"between")));
    ASSERT_TRUE(loop.PostMessageMerged(u"J", Args(args, u"3")));
    ASSERT_TRUE(loop.PostMessageMerged(u"J", Args(args, u"4")));
    EXPECT_EQ(wakes, 4);
    loop.RunPending(1, false, PRunLoopModeDefault, 1);
    EXPECT_EQ(joined.entries, (std::vector<std::string>{"m:1:2", "m:3:4"}));
    EXPECT_EQ(log.entries, (std::vector<std::string>{"msg:between"}));
    // Once taken, the next merged post is a message of its own again.
    ASSERT_TRUE(loop.PostMessageMerged(u"J", Args(args, u"5")));
    loop.RunPending(1, false, PRunLoopModeDefault, 1);
    EXPECT_EQ(joined.entries.back(), "m:5");
    loop.SetWakeHook(nullptr, nullptr);
}


// A loop with idle handlers is not woken for a post (it never sleeps longer
// than its wait time-out): messages posted to it while its thread sleeps
// are still taken by its next passes, one after another, each kind of post.
TEST(PRunLoop, PostsReachALoopWithIdleHandlersWithoutAWake)
{
    struct Shared {
        std::atomic<PRunLoop*> loop{nullptr};
        std::atomic<int> received{0};
        std::atomic<bool> quit{false};
    } shared;
    PRunLoopUserData ud = reinterpret_cast<PRunLoopUserData>(&shared);
    std::thread owner([&] {
        PRunLoop* loop = PRunLoopGetCurrent(false);
        loop->AddMessageHandler(u"Count", u"", [](PRunLoop*, PRunLoopUserData u, PVariantList*, PVariantList*) {
            ++reinterpret_cast<Shared*>(u)->received;
        }, ud);
        loop->AddIdleHandler(u"Idle", u"", true, [](PRunLoop* l, PRunLoopUserData u) {
            if (reinterpret_cast<Shared*>(u)->quit)
                l->Stop();
        }, ud);
        shared.loop = loop;
        loop->Run(PRunLoopModeDefault, 7);
        PRunLoopRemoveCurrent();
    });
    while (!shared.loop)
        std::this_thread::yield();

    // Each post waits for the one before it to be taken: a loop that slept
    // through posts for its idle time (a second) would miss the deadline.
    PVariantList args;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; i < 30 && std::chrono::steady_clock::now() < deadline; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));  // the owner is asleep by now
        ASSERT_TRUE(i % 2 ? shared.loop.load()->PostMessageMerged(u"Count", args)
                          : shared.loop.load()->PostMessage(u"Count", args));
        while (shared.received <= i && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    EXPECT_EQ(shared.received, 30);
    shared.quit = true;
    owner.join();
}

}  // namespace

namespace {

// An idle handler that does what the test asks of it after each run.
struct Asking {
    enum Ask { NOTHING, CONTINUE, SLEEP };
    Ask ask = NOTHING;
    uint32_t ms = 0;
    int runs = 0;
    static void Idle(PRunLoop* loop, PRunLoopUserData ud)
    {
        Asking* a = reinterpret_cast<Asking*>(ud);
        ++a->runs;
        if (a->ask == CONTINUE)
            loop->ContinueWithoutWait();
        else if (a->ask == SLEEP)
            loop->SleepAfterIdle(a->ms);
    }
};

}  // namespace

// The time to the next work is the nearest of the idle handler's own word,
// the next timer and the next delayed message, and nothing at all once a
// wake or other work came after the idle handler's run.
TEST(PRunLoop, TheLoopSleepsUntilWorkIsDue)
{
    const uint32_t forever = PRUNLOOP_WAIT_FOREVER;
    const struct {
        Asking::Ask ask;
        uint32_t ms;
        uint32_t expected;
    } cases[] = {
        {Asking::NOTHING, 0, 1},  // polls after the wait time-out
        {Asking::CONTINUE, 0, 0},
        {Asking::SLEEP, 16, 16},
        {Asking::SLEEP, forever, forever},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        g_FakeNow = 10000;
        PRunLoop loop;
        loop.SetClock(FakeClock, FakeClock);
        Asking asking;
        asking.ask = c.ask;
        asking.ms = c.ms;
        Log log;
        ASSERT_TRUE(loop.AddMessageHandler(u"M", u"", Log::Message, reinterpret_cast<PRunLoopUserData>(&log)));
        ASSERT_TRUE(loop.AddIdleHandler(u"Idle", u"", true, Asking::Idle, reinterpret_cast<PRunLoopUserData>(&asking)));
        EXPECT_EQ(loop.GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL), 0u);  // never ran
        loop.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        EXPECT_EQ(asking.runs, 1);
        EXPECT_EQ(loop.GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL), c.expected);
        // Not serving idle handlers, the loop has nothing to wait for.
        EXPECT_EQ(loop.GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE), forever);

        // A post, and an explicit wake, make work at once; the message run,
        // the idle handler runs after it and then the loop sleeps again.
        PVariantList args;
        ASSERT_TRUE(loop.PostMessage(u"M", args));
        EXPECT_EQ(loop.GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL), 0u);
        loop.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        EXPECT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(asking.runs, 2);
        EXPECT_EQ(loop.GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL), c.expected);
        loop.WakeUp();
        EXPECT_EQ(loop.GetTimeToNextWork(PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL), 0u);

        // A timer and a delayed message bound the sleep; what another mode
        // serves does not.
        loop.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        ASSERT_TRUE(loop.AddTimer(u"T", u"", 10050, 0, Log::Timer, reinterpret_cast<PRunLoopUserData>(&log)));
        ASSERT_TRUE(loop.AddMessageHandler(u"Other", u"OtherMode", Log::Message, 0));
        ASSERT_TRUE(loop.PostMessageAt(u"Other", args, 10005));
        ASSERT_TRUE(loop.PostMessageAt(u"M", args, 10030));
        loop.RunPending(1, false, PRunLoopModeNormal, PRUNLOOP_SOURCES_ALL);  // the idle run after the wakes
        EXPECT_EQ(loop.GetTimeToNextWork(PRunLoopModeNormal, PRUNLOOP_SOURCES_ALL), std::min(c.expected, 30u));
        g_FakeNow = 10010;
        EXPECT_EQ(loop.GetTimeToNextWork(PRunLoopModeNormal, PRUNLOOP_SOURCE_TIMER), 40u);
        EXPECT_EQ(loop.GetTimeToNextWork(u"OtherMode", PRUNLOOP_SOURCE_MESSAGE), 0u);
        loop.RemoveAllSources();
    }
}

// A loop whose idle handler has nothing to do until something happens
// sleeps until a post: the idle handler runs once after each message, not
// once a millisecond. Every post waits until the handler has run after the
// one before it, so the count shows each pass of the loop.
TEST(PRunLoop, ALoopWithNothingDueSleepsUntilAPost)
{
    struct Shared {
        std::atomic<PRunLoop*> loop{nullptr};
        std::atomic<int> idleRuns{0};
        std::atomic<int> received{0};
        std::vector<int> idleRunsAtMessage;  // owner thread; read after join
    } shared;
    PRunLoopUserData ud = reinterpret_cast<PRunLoopUserData>(&shared);
    const int kPosts = 20;
    std::thread owner([&] {
        PRunLoop* loop = PRunLoopGetCurrent(false);
        loop->AddMessageHandler(u"Count", u"", [](PRunLoop* l, PRunLoopUserData u, PVariantList*, PVariantList*) {
            Shared* s = reinterpret_cast<Shared*>(u);
            s->idleRunsAtMessage.push_back(s->idleRuns);
            if (++s->received == kPosts)
                l->Stop();
        }, ud);
        loop->AddIdleHandler(u"Idle", u"", true, [](PRunLoop* l, PRunLoopUserData u) {
            ++reinterpret_cast<Shared*>(u)->idleRuns;
            l->SleepAfterIdle(PRUNLOOP_WAIT_FOREVER);
        }, ud);
        shared.loop = loop;
        loop->Run(PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
        PRunLoopRemoveCurrent();
    });
    while (!shared.loop)
        std::this_thread::yield();
    PVariantList args;
    for (int i = 0; i < kPosts; ++i) {
        while (shared.idleRuns <= i)  // the idle run after the previous message (or the first)
            std::this_thread::yield();
        ASSERT_TRUE(i % 2 ? shared.loop.load()->PostMessageMerged(u"Count", args)
                          : shared.loop.load()->PostMessage(u"Count", args));
    }
    owner.join();
    ASSERT_EQ(shared.idleRunsAtMessage.size(), static_cast<size_t>(kPosts));
    for (int i = 0; i < kPosts; ++i)
        EXPECT_EQ(shared.idleRunsAtMessage[i], i + 1) << "message " << i;
}
