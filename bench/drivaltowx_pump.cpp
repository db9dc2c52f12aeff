// Cross-thread task latency through the real program: the application is
// brought up as start-up does (frame, UI run loop pumped by the toolkit's
// idle processing, worker thread), then tasks go worker -> UI and UI ->
// worker. Beside it, in the same run, the same traffic between two bare run
// loops on threads of their own. Last, the CPU time the idle program burns,
// beside two bare loops idling with an idle handler each at the same time.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_pump
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <pthread.h>
#include <thread>
#include <ctime>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "benchclock.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "core/workerthread.h"
#include "foundation/ptime.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"
#include "drivaltowxbench.h"

namespace {

const int kSamples = 1500;
const int kIdleSeconds = 10;

double NowNs()
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// One direction's latencies (written by one loop's thread only).
struct Series {
    std::vector<double> ms;
    std::atomic<int> count{0};
};

Series g_ToUi, g_ToWorker;

// The ping's handler: the time since the relay posted it.
void OnPing(PRunLoop*, PRunLoopUserData ud, PVariantList* args, PVariantList*)
{
    Series* series = reinterpret_cast<Series*>(ud);
    series->ms.push_back((NowNs() - args->GetVariant(0)->GetDouble()) / 1e6);
    series->count.fetch_add(1, std::memory_order_release);
}

// On the sending thread: stamp and post the ping to the other loop.
void OnRelay(PRunLoop*, PRunLoopUserData ud, PVariantList*, PVariantList*)
{
    PVariantList ping;
    ping.AppendCopy(PVariant(NowNs()));
    reinterpret_cast<PRunLoop*>(ud)->PostMessage(u"Bench_Ping", ping);
}

void NoIdle(PRunLoop*, PRunLoopUserData) {}

// Asks `from` (on its own thread) to ping `to` kSamples times at irregular
// intervals of 1 to 4 ms, so the pings do not lock onto the loops' waits.
void Drive(PRunLoop* from, Series& series)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(1000, 4000);
    PVariantList none;
    for (int i = 0; i < kSamples; ++i) {
        int before = series.count.load(std::memory_order_acquire);
        from->PostMessage(u"Bench_Relay", none);
        while (series.count.load(std::memory_order_acquire) == before)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    }
}

void Report(const char* label, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2];
    double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    printf("  %-34s median %6.3f ms   p99 %6.3f ms   max %7.3f ms  (%zu tasks)\n", label, median, p99, ms.back(),
           ms.size());
}

void Wire(PRunLoop* sender, PRunLoop* receiver, Series& series)
{
    sender->AddMessageHandler(u"Bench_Relay", PRunLoopModeNormal, OnRelay, reinterpret_cast<PRunLoopUserData>(receiver));
    receiver->AddMessageHandler(u"Bench_Ping", PRunLoopModeNormal, OnPing, reinterpret_cast<PRunLoopUserData>(&series));
}

// Two bare loops on threads of their own, each with a repeating idle handler
// as the program's loops have.
struct BareLoop {
    std::atomic<PRunLoop*> loop{nullptr};
    std::thread thread;
    void Start()
    {
        thread = std::thread([this] {
            PRunLoop* l = PRunLoopGetCurrent(false);
            l->AddIdleHandler(u"Bench_Idle", PRunLoopModeNormal, true, NoIdle, 0);
            loop = l;
            l->Run(PRunLoopModeDefault, PRUNLOOP_SOURCES_ALL);
            PRunLoopRemoveCurrent();
        });
        while (!loop)
            std::this_thread::yield();
    }
    void Stop()
    {
        loop.load()->Stop();
        thread.join();
    }
};

double ThreadCpuSeconds(std::thread& thread)
{
    clockid_t clock;
    timespec ts;
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The idle program's share of one core beside the two bare loops', measured
// in the same short windows (the process minus the bare loops' threads is
// the program), so both see the same load of the shared machine; the median
// window of each.
void IdleCpuPercent(int seconds, BareLoop& a, BareLoop& b, double* program, double* bare)
{
    const int kWindowMs = 250;
    std::vector<double> programWindows, bareWindows;
    for (int i = 0; i < seconds * 1000 / kWindowMs; ++i) {
        double process0 = ProcessCpuSeconds();
        double bare0 = ThreadCpuSeconds(a.thread) + ThreadCpuSeconds(b.thread);
        double wall0 = NowNs();
        std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
        double wall = (NowNs() - wall0) / 1e9;
        double bareCpu = ThreadCpuSeconds(a.thread) + ThreadCpuSeconds(b.thread) - bare0;
        bareWindows.push_back(100.0 * bareCpu / wall);
        programWindows.push_back(100.0 * (ProcessCpuSeconds() - process0 - bareCpu) / wall);
    }
    std::sort(programWindows.begin(), programWindows.end());
    std::sort(bareWindows.begin(), bareWindows.end());
    *program = programWindows[programWindows.size() / 2];
    *bare = bareWindows[bareWindows.size() / 2];
}

}  // namespace

int main(int, char** argv)
{
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs a display: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
        return 2;
    }
    const std::string home = MakeBenchHome();
    if (home.empty())
        return 1;

    // The baseline first: bare loops, same traffic.
    BareLoop a, b;
    a.Start();
    b.Start();
    Series bareAB, bareBA;
    Wire(a.loop, b.loop, bareAB);
    Wire(b.loop, a.loop, bareBA);
    Drive(a.loop, bareAB);
    Drive(b.loop, bareBA);
    // The bare loops stay up, idle, for the idle comparison below.

    // The program.
    DrivaltoApp* app = StartBenchProgram(argv[0]);
    if (!app) {
        fprintf(stderr, "the program did not start\n");
        return 1;
    }
    PRunLoop* ui = GetUiRunLoop();
    PRunLoop* worker = GetWorkerRunLoop();
    Wire(worker, ui, g_ToUi);
    Wire(ui, worker, g_ToWorker);
    double appIdle = 0, bareIdle = 0;
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the frame is up and painted
        Drive(worker, g_ToUi);
        Drive(ui, g_ToWorker);
        IdleCpuPercent(kIdleSeconds, a, b, &appIdle, &bareIdle);
        wxTheApp->CallAfter([app] { app->GetMainFrame()->Close(false); });
    });
    app->OnRun();
    driver.join();
    app->OnExit();
    wxEntryCleanup();
    a.Stop();
    b.Stop();
    std::filesystem::remove_all(home);

    printf("Cross-thread task latency (post on one thread to handler on the other)\n");
    Report("program worker -> UI (toolkit pump)", g_ToUi.ms);
    Report("program UI -> worker", g_ToWorker.ms);
    Report("baseline bare loop A -> B", bareAB.ms);
    Report("baseline bare loop B -> A", bareBA.ms);
    printf("Idle CPU, same windows (median of 250 ms windows over %d s, %% of one core)\n", kIdleSeconds);
    printf("  %-34s %6.2f %%\n", "program (frame shown, worker)", appIdle);
    printf("  %-34s %6.2f %%\n", "baseline two bare loops", bareIdle);
    printf("Targets: median under 2 ms, p99 under 5 ms, idle under 10 %%\n");
    return 0;
}
