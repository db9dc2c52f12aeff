// Run-loop timing: post-to-handler latency (median and 99th percentile) with
// the target loop asleep, messages per second between two threads, and the
// CPU time an idle loop burns per second.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "foundation/prunloop.h"

namespace {

// Runs three measurements one after another, each with a fresh Worker whose thread runs its own
// loop. The main thread posts Ping messages and watches the handled counter to learn when they
// have run. Stop ends the loop and joins the thread, after which the main thread can read the
// latencies and times the worker left behind.
uint64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts only the calling thread's CPU time, so the worker has to call it itself.
double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A worker thread running its loop in the default mode, as the program's does.
struct Worker {
    std::atomic<PRunLoop*> loop{nullptr};
    std::atomic<uint64_t> handled{0};
    // Zero means no latency is wanted: the throughput run leaves it so, and Ping then only counts.
    std::atomic<uint64_t> postedAt{0};
    std::vector<uint64_t> latencies;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    std::thread thread;

    static void Ping(PRunLoop*, PRunLoopUserData ud, PVariantList*, PVariantList*)
    {
        Worker* w = reinterpret_cast<Worker*>(ud);
        uint64_t sent = w->postedAt.load(std::memory_order_acquire);
        if (sent)
            w->latencies.push_back(NowNs() - sent);
        // Counted after the latency is stored; the release pairs with the acquire in main's
        // waiting loops.
        w->handled.fetch_add(1, std::memory_order_release);
    }
    static void Quit(PRunLoop* l, PRunLoopUserData, PVariantList*, PVariantList*) { l->Stop(); }

    void Start()
    {
        thread = std::thread([this] {
            PRunLoop* l = PRunLoopGetCurrent(false);
            l->AddMessageHandler(u"Ping", u"", Ping, reinterpret_cast<PRunLoopUserData>(this));
            l->AddMessageHandler(u"Quit", u"", Quit, 0);
            double cpu0 = ThreadCpuSeconds();
            uint64_t wall0 = NowNs();
            // Published only once both handlers are in place, as Start returns and posting begins
            // as soon as this is set.
            loop = l;
            l->Run(PRunLoopModeDefault, 7);
            cpuSeconds = ThreadCpuSeconds() - cpu0;
            wallSeconds = (NowNs() - wall0) / 1e9;
            PRunLoopRemoveCurrent();
        });
        while (!loop)
            std::this_thread::yield();
    }
    // Call once after Start: a Worker destroyed with its thread still joinable would terminate the
    // program.
    void Stop()
    {
        PVariantList none;
        loop.load()->PostMessage(u"Quit", none);
        thread.join();
    }
};

}  // namespace

int main()
{
    PVariantList args;
    args.AppendCopy(PVariant(7u));

    {
        Worker w;
        // Reserved up front so that no reallocation happens inside the handler.
        w.latencies.reserve(5000);
        w.Start();
        for (uint64_t i = 1; i <= 5000; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));  // let the loop fall asleep
            w.postedAt.store(NowNs(), std::memory_order_release);
            w.loop.load()->PostMessage(u"Ping", args);
            // Waits for each message before the next, so postedAt always belongs to the one in
            // flight.
            while (w.handled.load(std::memory_order_acquire) < i)
                std::this_thread::yield();
        }
        w.Stop();
        std::sort(w.latencies.begin(), w.latencies.end());
        const std::vector<uint64_t>& l = w.latencies;
        // With 5000 samples these are indexes 2500 and 4950 of the sorted list; dividing by 1e3
        // turns nanoseconds into microseconds.
        std::printf("post-to-handler latency: median %.1f us, p99 %.1f us (%zu samples)\n", l[l.size() / 2] / 1e3,
                    l[l.size() * 99 / 100] / 1e3, l.size());
    }

    {
        Worker w;
        w.Start();
        const uint64_t n = 200000;
        uint64_t t0 = NowNs();
        for (uint64_t i = 0; i < n; ++i)
            w.loop.load()->PostMessage(u"Ping", args);
        // The time covers posting and handling, up to the last message.
        while (w.handled.load(std::memory_order_acquire) < n)
            std::this_thread::yield();
        double seconds = (NowNs() - t0) / 1e9;
        w.Stop();
        std::printf("throughput: %.0f messages/s between two threads\n", n / seconds);
    }

    {
        Worker w;
        w.Start();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        w.Stop();
        // 0.002 s of CPU in 2.00 s would print 0.10 %.
        std::printf("idle loop: %.2f %% of one core (%.3f s CPU in %.2f s)\n", 100.0 * w.cpuSeconds / w.wallSeconds,
                    w.cpuSeconds, w.wallSeconds);
    }
    return 0;
}
