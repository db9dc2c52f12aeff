// Cross-thread task latency through the real program: the application is
// brought up as start-up does (frame, UI run loop pumped by the toolkit's
// idle processing, worker thread), then tasks go worker -> UI and UI ->
// worker. Beside it, in the same run, the same traffic between two bare run
// loops on threads of their own. Last, the CPU time the idle program burns,
// beside two bare loops idling with an idle handler each.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_pump
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "core/appidentity.h"
#include "core/appsettings.h"
#include "core/workerthread.h"
#include "foundation/ptime.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"

namespace {

const int kSamples = 1500;
const int kIdleSeconds = 5;

double NowNs()
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

double ProcessCpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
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

// CPU seconds of each thread of the process, by thread name.
std::map<std::string, double> ThreadCpuSeconds()
{
    std::map<std::string, double> result;
    long ticks = sysconf(_SC_CLK_TCK);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        size_t open = line.find('(');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::string name = line.substr(open + 1, close - open - 1) + " " + entry.path().filename().string();
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14)
                utime = std::stod(field);
            if (i == 15) {
                stime = std::stod(field);
                break;
            }
        }
        result[name] = (utime + stime) / ticks;
    }
    return result;
}

// The whole process's share of one core while idle, and each busy thread's.
double IdleCpuPercent(int seconds, std::string* perThread)
{
    std::map<std::string, double> threads0 = ThreadCpuSeconds();
    double cpu0 = ProcessCpuSeconds();
    double wall0 = NowNs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double wall = (NowNs() - wall0) / 1e9;
    double percent = 100.0 * (ProcessCpuSeconds() - cpu0) / wall;
    if (perThread) {
        for (const auto& t : ThreadCpuSeconds()) {
            double share = 100.0 * (t.second - threads0[t.first]) / wall;
            if (share >= 0.5) {
                char text[128];
                snprintf(text, sizeof(text), "%s %.1f%%; ", t.first.c_str(), share);
                *perThread += text;
            }
        }
    }
    return percent;
}

}  // namespace

int main(int, char** argv)
{
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs a display: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
        return 2;
    }
    // A home of its own with a returning user's settings: start-up asks nothing.
    std::string home = (std::filesystem::temp_directory_path() / "drivalto-bench-XXXXXX").string();
    if (!mkdtemp(&home[0]))
        return 1;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    {
        AppSettings settings;
        settings.Load();
        settings.SetLicenseAcceptedBuild(GetBuildNumber());
        settings.SetInterfaceType(u"ELM");
        settings.Save();
    }

    // The baseline first: bare loops, same traffic.
    BareLoop a, b;
    a.Start();
    b.Start();
    Series bareAB, bareBA;
    Wire(a.loop, b.loop, bareAB);
    Wire(b.loop, a.loop, bareBA);
    Drive(a.loop, bareAB);
    Drive(b.loop, bareBA);
    std::string bareThreads;
    double bareIdle = IdleCpuPercent(kIdleSeconds, &bareThreads);
    a.Stop();
    b.Stop();

    // The program.
    std::vector<std::string> words = {argv[0], "-nolumivo", "-nosplash"};
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(&w[0]);
    args.push_back(nullptr);
    int count = static_cast<int>(words.size());
    DrivaltoApp* app = new DrivaltoApp;
    wxApp::SetInstance(app);
    if (!wxEntryStart(count, args.data()) || !app->CallOnInit()) {
        fprintf(stderr, "the program did not start\n");
        return 1;
    }
    PRunLoop* ui = GetUiRunLoop();
    PRunLoop* worker = GetWorkerRunLoop();
    Wire(worker, ui, g_ToUi);
    Wire(ui, worker, g_ToWorker);
    double appIdle = 0;
    std::string appThreads;
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the frame is up and painted
        Drive(worker, g_ToUi);
        Drive(ui, g_ToWorker);
        appIdle = IdleCpuPercent(kIdleSeconds, &appThreads);
        wxTheApp->CallAfter([app] { app->GetMainFrame()->Close(false); });
    });
    app->OnRun();
    driver.join();
    app->OnExit();
    wxEntryCleanup();
    std::filesystem::remove_all(home);

    printf("Cross-thread task latency (post on one thread to handler on the other)\n");
    Report("program worker -> UI (toolkit pump)", g_ToUi.ms);
    Report("program UI -> worker", g_ToWorker.ms);
    Report("baseline bare loop A -> B", bareAB.ms);
    Report("baseline bare loop B -> A", bareBA.ms);
    printf("Idle process CPU (%d s, %% of one core)\n", kIdleSeconds);
    printf("  %-34s %6.2f %%   (%s)\n", "program (frame shown, worker)", appIdle, appThreads.c_str());
    printf("  %-34s %6.2f %%   (%s)\n", "baseline two bare loops", bareIdle, bareThreads.c_str());
    printf("Targets: median under 2 ms, p99 under 5 ms, idle under 10 %%\n");
    return 0;
}
