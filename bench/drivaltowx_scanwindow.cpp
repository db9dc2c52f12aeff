// Timing tool for the window thread while the program scans. The program
// runs in a process of its own with its dashboards ("startindashboards") at
// 800 x 480, the ELM simulator in this process serving it; beside it, in
// the same run, the same program in demo mode at the same size (no
// adapter), whose window thread redraws as often and reads as many values
// a frame. For each, over a run of 20 s (DRIVALTO_BENCH_SECONDS says
// otherwise):
//  - the window thread's CPU time and the whole process's, per cent of one
//    core, and the busiest other thread's (the worker);
//  - paints a second, overall and over the 50 ms slices in which the panel
//    painted at all;
//  - the toolkit's idle passes a second (each runs the window thread's run
//    loop once: its tasks and the refresh of the shown values);
//  - scanning: the PIDs a second the simulator served, and the frames the
//    panel counted.
// Cases: demo mode; the simulator over TCP unpaced (it answers as fast as
// it can); paced (its line and its adapter and ECU time modelled) over TCP
// and on a pseudo-terminal at 38400 baud.
// Targets: unpaced, the window thread at most 1.5 times its demo figure;
// paced, the whole program within 5 points of one core of demo mode; 60
// paints a second while values move in every case. The machine's load
// averages are printed beside the figures (other work on it raises every
// one).
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_scanwindow [case name part]
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include "benchclock.h"
#include "core/appcontroller.h"
#include "core/appsettings.h"
#include "drivaltowxbench.h"
#include "elmbench.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"

namespace {

const int kWidth = 800;
const int kHeight = 480;

int RunSeconds()
{
    const char* text = getenv("DRIVALTO_BENCH_SECONDS");
    int seconds = text ? atoi(text) : 0;
    return seconds > 0 ? seconds : 20;
}

// Child: the program on the data port ("demo": demo mode, no adapter),
// its window at 800 x 480. Prints "start" and "end" around the measured
// run, then "seconds ui-cpu process-cpu busiest-other paints moving passes
// frames dialogs connected width height".
int ChildRun(const char* self, const std::string& dataPort, int seconds)
{
    const bool demo = dataPort == "demo";
    std::string home = MakeBenchHome([&](AppSettings& settings) {
        if (demo) {
            settings.SetAutoReconnect(0);
            settings.SetString(u"OBDII", u"DataPort", u"tcp://127.0.0.1:9");
        } else {
            settings.SetAutoReconnect(30000);
            std::u16string port(dataPort.begin(), dataPort.end());
            settings.SetString(u"OBDII", u"DataPort", PString(port.c_str()));
        }
    });
    std::vector<std::string> words = {self, "-nolumivo", "-nosplash", "-startindashboards"};
    if (demo)
        words.push_back("-demomode");
    BenchDialogCounter dialogs;
    DrivaltoApp* app = StartBenchProgramWith(words);
    if (!app)
        return 1;
    DrivaltoFrame* frame = app->GetMainFrame();
    DashboardPanel* panel = frame->GetDashboardPanel();
    std::atomic<uint32_t> passes{0};
    app->Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
        ++passes;
        event.Skip();
    });
    // On the UI thread, at the start and the end of the measured run.
    struct Snapshot {
        uint32_t paints = 0, passes = 0, frames = 0;
        double ui = 0, cpu = 0, ms = 0;
        ProcessCpu threads;
    } first, last;
    auto snap = [&](Snapshot& s) {
        s.paints = panel->GetPaintCount();
        s.passes = passes;
        s.frames = panel->GetFrameCount();
        s.ui = ThreadCpuSeconds();
        s.cpu = ProcessCpuSeconds();
        s.threads = ReadProcessCpu(getpid());
        s.ms = NowMs();
    };
    bool connected = false;
    wxSize panelSize;
    std::atomic<int> step{0};
    std::atomic<bool> ready{false};
    BenchMovingRate moving;  // on the UI thread
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        wxTheApp->CallAfter([&] {
            frame->SetSize(0, 0, kWidth, kHeight);
            wxSize lack = wxSize(kWidth, kHeight) - panel->GetClientSize();
            frame->SetSize(frame->GetSize() + lack);
        });
        // Scanning: frames keep coming. Demo mode: the values move at once.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!demo && !ready && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            wxTheApp->CallAfter([&] { ready = panel->GetFrameCount() > 20; });
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));  // settled
        wxTheApp->CallAfter([&] {
            snap(first);
            printf("start\n");
            fflush(stdout);
            step = 1;
        });
        while (step < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        BenchSamplePaints(moving, panel, seconds);
        wxTheApp->CallAfter([&] {
            snap(last);
            connected = app->GetController().GetCore().IsConnected();
            panelSize = panel->GetClientSize();
            printf("end\n");
            fflush(stdout);
            frame->Close(false);
        });
    });
    app->OnRun();
    driver.join();
    app->OnExit();
    wxEntryCleanup();
    std::error_code error;
    std::filesystem::remove_all(home, error);
    printf("%.3f %.3f %.3f %.3f %u %.2f %u %u %d %d %d %d\n", (last.ms - first.ms) / 1000.0, last.ui - first.ui,
           last.cpu - first.cpu, BusiestThreadSeconds(first.threads, last.threads), last.paints - first.paints,
           moving.PerSecond(), last.passes - first.passes, last.frames - first.frames, dialogs.count,
           connected ? 1 : 0, panelSize.GetWidth(), panelSize.GetHeight());
    return 0;
}

struct Run {
    double seconds = 0, ui = 0, cpu = 0, other = 0;
    unsigned paints = 0;
    double moving = 0;
    unsigned passes = 0, frames = 0;
    int dialogs = 0, connected = 0, width = 0, height = 0;
    double pidsPerSecond = 0;  // served by the simulator while measured
    bool ok = false;

    double Core(double cpuSeconds) const { return seconds > 0 ? 100.0 * cpuSeconds / seconds : 0; }
};

struct Case {
    const char* name;
    bool demo;
    bool tcp;
    bool paced;
    uint32_t baud;
};

// Runs the child for the case, the simulator serving it from here.
Run Measure(const std::string& self, const Case& c)
{
    Run run;
    ElmSimulator sim;
    std::unique_ptr<PtyPair> pty;
    const std::string dataPort = c.demo ? "demo" : BenchServeElm(sim, pty, c.tcp, c.baud, c.paced);
    if (dataPort.empty())
        return run;
    const std::string command = self + " --run '" + dataPort + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    std::string last;
    auto start = std::chrono::steady_clock::now();
    bool started = false;
    while (fgets(buffer, sizeof buffer, pipe)) {
        if (std::strncmp(buffer, "start", 5) == 0) {
            sim.ResetCounters();
            start = std::chrono::steady_clock::now();
            started = true;
            continue;
        }
        if (std::strncmp(buffer, "end", 3) == 0) {
            const uint64_t requests = started ? sim.GetCounters().requests : 0;
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            run.pidsPerSecond = elapsed > 0 ? requests / elapsed : 0;
            continue;
        }
        last = buffer;
    }
    pclose(pipe);
    sim.Stop();
    run.ok = sscanf(last.c_str(), "%lf %lf %lf %lf %u %lf %u %u %d %d %d %d", &run.seconds, &run.ui, &run.cpu,
                    &run.other, &run.paints, &run.moving, &run.passes, &run.frames, &run.dialogs, &run.connected,
                    &run.width, &run.height) == 12 &&
             run.seconds > 0;
    return run;
}

void Report(const char* name, const Run& run)
{
    if (!run.ok) {
        printf("  %-26s failed\n", name);
        return;
    }
    printf("  %-26s %8.2f %9.2f %8.2f %9.2f %9.2f %9.2f %9.1f %9.1f  %dx%d%s%s\n", name, run.Core(run.ui),
           run.Core(run.cpu), run.Core(run.other), run.paints / run.seconds, run.moving, run.passes / run.seconds,
           run.frames / run.seconds, run.pidsPerSecond, run.width, run.height,
           run.dialogs ? " (dialogs answered)" : "", run.connected || run.frames == 0 ? "" : " (not connected at the end)");
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs a display: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
        return 2;
    }
    const int seconds = RunSeconds();
    if (argc > 2 && std::strcmp(argv[1], "--run") == 0)
        return ChildRun(argv[0], argv[2], seconds);

    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const Case cases[] = {{"demo mode (baseline)", true, false, false, 0},
                          {"TCP unpaced", false, true, false, 0},
                          {"TCP paced", false, true, true, 0},
                          {"pseudo-terminal 38400 paced", false, false, true, 38400}};
    double loadBefore[3] = {0, 0, 0}, loadAfter[3] = {0, 0, 0};
    getloadavg(loadBefore, 3);
    printf("The program's window thread while it scans, dashboards at %d x %d, %d s each\n", kWidth, kHeight,
           seconds);
    printf("  %-26s %8s %9s %8s %9s %9s %9s %9s %9s\n", "case", "window %", "process %", "worker %", "paints/s",
           "moving/s", "passes/s", "frames/s", "PIDs/s");
    fflush(stdout);
    Run demo;
    std::vector<std::pair<const Case*, Run>> runs;
    for (const Case& c : cases) {
        // The baseline always runs: every target is set beside it.
        if (!c.demo && argc > 1 && !std::strstr(c.name, argv[1]))
            continue;
        Run run = Measure(self, c);
        Report(c.name, run);
        fflush(stdout);
        if (c.demo)
            demo = run;
        else
            runs.emplace_back(&c, run);
    }
    printf("Targets, beside demo mode's window thread %.2f %% and process %.2f %% of one core:\n", demo.Core(demo.ui),
           demo.Core(demo.cpu));
    for (const auto& r : runs) {
        const Case& c = *r.first;
        const Run& run = r.second;
        if (!run.ok || !demo.ok) {
            printf("  %-26s no figures\n", c.name);
            continue;
        }
        const bool paints = run.moving >= 59.0;
        if (c.paced) {
            const double points = run.Core(run.cpu) - demo.Core(demo.cpu);
            printf("  %-26s process %+.2f points (at most +5) %s; %.2f paints/s while values move %s\n", c.name, points,
                   points <= 5.0 ? "met" : "NOT met", run.moving, paints ? "met" : "NOT met");
        } else {
            const double ratio = demo.ui > 0 ? run.Core(run.ui) / demo.Core(demo.ui) : 0;
            printf("  %-26s window thread %.2fx (at most 1.5x) %s; %.2f paints/s while values move %s\n", c.name,
                   ratio, ratio <= 1.5 ? "met" : "NOT met", run.moving, paints ? "met" : "NOT met");
        }
    }
    getloadavg(loadAfter, 3);
    printf("Load averages (1, 5, 15 min): %.2f %.2f %.2f at the start, %.2f %.2f %.2f at the end\n", loadBefore[0],
           loadBefore[1], loadBefore[2], loadAfter[0], loadAfter[1], loadAfter[2]);
    return 0;
}
