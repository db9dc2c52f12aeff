// Timing tool for the dashboard panel in the real program, each measurement
// in a process of its own (the toolkit starts once per process):
//  - paints per second and the process's CPU time over a run (20 s unless
//    DRIVALTO_BENCH_SECONDS says otherwise) with "demomode",
//    "startindashboards", "nolumivo", "nosplash" and "showrenderstats" at
//    1920 x 1080, beside the same run idle on the main menu and a bare
//    frame of that size repainting flat out (the display's own ceiling);
//    also the rate over the 50 ms slices in which the panel painted at all
//    (the demo's values rest for one second in each cycle, when the panel
//    rightly has nothing to paint);
//  - start-up to the dashboard panel's first paint with "nolumivo" and
//    "nosplash", beside a minimal toolkit frame's first paint.
//  - the demo dashboards letter-boxed into the car screens 1024 x 600,
//    800 x 480, 1280 x 800 and 1366 x 768: the time a paint takes (the
//    panel's paint handler, timed from an event handler pushed onto it)
//    beside the same at 1920 x 1080, and paints per second while drawing.
// Targets: 60 paints per second under 25 % of one core in demo mode; the
// first frame under 1 s; letter-boxed paints within 1.5 times 1920 x 1080's,
// 60 paints per second while drawing at 1024 x 600 and 800 x 480; on those
// car screens no more of a core than at 1920 x 1080 and at most 20 %; the
// idle main menu at most 5 % of a core. The machine's load averages are
// printed beside the figures (other work on it raises every one).
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_panel
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "benchclock.h"
#include "core/appcontroller.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "wxwidgets/dashboardpanel.h"
#include "wxwidgets/drivaltoapp.h"
#include "wxwidgets/drivaltoframe.h"
#include "drivaltowxbench.h"

namespace {

const int kStartupRuns = 10;
const int kCarRounds = 3;

// A home of its own with a returning user's settings, so start-up asks
// nothing; the adapter port is one nobody listens on.
std::string MakeHome()
{
    return MakeBenchHome([](AppSettings& settings) { settings.SetString(u"OBDII", u"DataPort", u"tcp://127.0.0.1:9"); });
}

// Times every paint of the window it is pushed onto: the whole chain of
// handlers runs inside its own ProcessEvent.
class PaintTimer : public wxEvtHandler {
public:
    bool ProcessEvent(wxEvent& event) override
    {
        if (event.GetEventType() != wxEVT_PAINT)
            return wxEvtHandler::ProcessEvent(event);
        double start = NowMs();
        bool handled = wxEvtHandler::ProcessEvent(event);
        double ms = NowMs() - start;
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
        ++paints;
        return handled;
    }
    double totalMs = 0, worstMs = 0;
    uint32_t paints = 0;
};

// Child: one run of the program with its window at the size; prints
// "paints seconds cpu view dialogs moving paint-ms worst-paint-ms".
int ChildRun(const char* self, bool demo, int seconds, int width, int height)
{
    std::string home = MakeHome();
    std::vector<std::string> words = {self, "-nolumivo", "-nosplash", "-showrenderstats"};
    if (demo) {
        words.push_back("-demomode");
        words.push_back("-startindashboards");
    }
    BenchDialogCounter dialogs;
    DrivaltoApp* app = StartBenchProgramWith(words);
    if (!app)
        return 1;
    DrivaltoFrame* frame = app->GetMainFrame();
    frame->SetSize(0, 0, width, height);
    DashboardPanel* panel = frame->GetDashboardPanel();
    PaintTimer* timer = new PaintTimer;
    wxSize panelSize;
    panel->PushEventHandler(timer);
    double timed0 = 0, timedPaints0 = 0;
    std::atomic<uint32_t> paints0{0}, paints1{0}, view{0};
    std::atomic<double> cpu0{0}, cpu1{0}, t0{0}, t1{0};
    std::atomic<int> step{0};
    BenchMovingRate moving;  // on the UI thread
    std::thread driver([&] {
        // The frame's decorations and borders are known once it is shown:
        // the frame grows by what the panel lacks.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        wxTheApp->CallAfter([&] {
            wxSize lack = wxSize(width, height) - panel->GetClientSize();
            frame->SetSize(frame->GetSize() + lack);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // settled
        wxTheApp->CallAfter([&] {
            paints0 = panel->GetPaintCount();
            cpu0 = ProcessCpuSeconds();
            t0 = NowMs();
            timed0 = timer->totalMs;
            timedPaints0 = timer->paints;
            timer->worstMs = 0;
            step = 1;
        });
        while (step < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        BenchSamplePaints(moving, panel, seconds);
        wxTheApp->CallAfter([&] {
            paints1 = panel->GetPaintCount();
            cpu1 = ProcessCpuSeconds();
            t1 = NowMs();
            view = app->GetController().GetCurrentView();
            panelSize = panel->GetClientSize();
            panel->PopEventHandler(false);
            frame->Close(false);
        });
    });
    app->OnRun();
    driver.join();
    double timedPaints = timer->paints - timedPaints0;
    double paintMs = timedPaints > 0 ? (timer->totalMs - timed0) / timedPaints : 0;
    double worstMs = timer->worstMs;
    delete timer;
    app->OnExit();
    wxEntryCleanup();
    std::filesystem::remove_all(home);
    double elapsed = (t1 - t0) / 1000.0;
    printf("%u %.3f %.3f %u %d %.2f %.3f %.3f %d %d\n", paints1 - paints0, elapsed, cpu1 - cpu0,
           static_cast<unsigned>(view), dialogs.count, moving.PerSecond(), paintMs, worstMs, panelSize.GetWidth(),
           panelSize.GetHeight());
    return 0;
}

// Child: start-up to the dashboard panel's first paint; prints the ms.
int ChildStartupProgram(const char* self, double start)
{
    std::string home = MakeHome();
    BenchDialogCounter dialogs;
    DrivaltoApp* app = StartBenchProgramWith({self, "-nolumivo", "-nosplash"});
    if (!app)
        return 1;
    DashboardPanel* panel = app->GetMainFrame()->GetDashboardPanel();
    double first = 0;
    app->Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
        event.Skip();
        if (first == 0 && panel->GetPaintCount() > 0) {
            first = NowMs() - start;
            app->GetMainFrame()->Close(false);
        } else {
            event.RequestMore();
        }
    });
    app->OnRun();
    app->OnExit();
    wxEntryCleanup();
    std::filesystem::remove_all(home);
    printf("%.3f\n", first);
    return 0;
}

class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxS("Minimal"), wxPoint(0, 0), wxSize(800, 600));
        wxPanel* panel = new wxPanel(frame);
        panel->Bind(wxEVT_PAINT, [this, frame, panel](wxPaintEvent&) {
            wxPaintDC dc(panel);
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            if (first == 0) {
                first = NowMs() - start;
                frame->CallAfter([frame] { frame->Close(true); });
            }
        });
        frame->Show();
        return true;
    }
    double start = 0;
    double first = 0;
};

// Child: a minimal frame's first paint from process start; prints the ms.
int ChildStartupMinimal(const char* self, double start)
{
    MinimalApp* app = new MinimalApp;
    app->start = start;
    wxApp::SetInstance(app);
    int count = 1;
    std::string word = self;
    char* args[] = {&word[0], nullptr};
    if (!wxEntryStart(count, args) || !app->CallOnInit())
        return 1;
    app->OnRun();
    double first = app->first;
    app->OnExit();
    wxEntryCleanup();
    printf("%.3f\n", first);
    return 0;
}

// A bare frame of the same size that asks for its next paint from each
// paint: as many paints a second as the display and the toolkit give any
// window, whatever it draws.
class CeilingApp : public wxApp {
public:
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxS("Ceiling"), wxPoint(0, 0), wxSize(1920, 1080));
        wxPanel* panel = new wxPanel(frame);
        panel->Bind(wxEVT_PAINT, [this, panel](wxPaintEvent&) {
            wxPaintDC dc(panel);
            dc.SetBackground(paints % 2 ? *wxBLACK_BRUSH : *wxWHITE_BRUSH);
            dc.Clear();
            ++paints;
            panel->Refresh(false);
        });
        frame->Show();
        return true;
    }
    uint32_t paints = 0;
};

// Child: the bare frame's paints over the run; prints a run's line.
int ChildRunCeiling(const char* self, int seconds)
{
    CeilingApp* app = new CeilingApp;
    wxApp::SetInstance(app);
    int count = 1;
    std::string word = self;
    char* args[] = {&word[0], nullptr};
    if (!wxEntryStart(count, args) || !app->CallOnInit())
        return 1;
    uint32_t paints0 = 0, paints1 = 0;
    double cpu0 = 0, cpu1 = 0, t0 = 0, t1 = 0;
    wxTimer settle, end;
    settle.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        paints0 = app->paints;
        cpu0 = ProcessCpuSeconds();
        t0 = NowMs();
        end.StartOnce(seconds * 1000);
    });
    end.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        paints1 = app->paints;
        cpu1 = ProcessCpuSeconds();
        t1 = NowMs();
        wxTheApp->GetTopWindow()->Close(true);
    });
    settle.StartOnce(1500);
    app->OnRun();
    app->OnExit();
    wxEntryCleanup();
    printf("%u %.3f %.3f 0 0 %.2f 0 0 1920 1080\n", paints1 - paints0, (t1 - t0) / 1000.0, cpu1 - cpu0,
           t1 > t0 ? (paints1 - paints0) * 1000.0 / (t1 - t0) : 0.0);
    return 0;
}

std::string RunChild(const std::string& self, const std::string& arguments)
{
    std::string out;
    if (FILE* pipe = popen((self + " " + arguments + " 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe))
            out = buffer;  // the last line is the result
        pclose(pipe);
    }
    return out;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Run {
    unsigned paints = 0;
    double seconds = 0, cpu = 0;
    unsigned view = 0;
    int dialogs = 0;
    double moving = 0;
    double paintMs = 0, worstMs = 0;
    int width = 0, height = 0;  // the panel's
    bool ok = false;
};

Run ParseRun(const std::string& line)
{
    Run run;
    run.ok = sscanf(line.c_str(), "%u %lf %lf %u %d %lf %lf %lf %d %d", &run.paints, &run.seconds, &run.cpu,
                    &run.view, &run.dialogs, &run.moving, &run.paintMs, &run.worstMs, &run.width, &run.height) == 10 &&
             run.seconds > 0;
    return run;
}

void ReportRun(const char* name, const Run& run)
{
    if (!run.ok) {
        printf("  %-28s failed\n", name);
        return;
    }
    printf("  %-30s %7.2f paints/s (%6.2f while drawing)  %6.2f %% of one core  (view %u, %d dialog(s) answered)\n",
           name, run.paints / run.seconds, run.moving, 100.0 * run.cpu / run.seconds, run.view, run.dialogs);
}

}  // namespace

int main(int argc, char** argv)
{
    double start = NowMs();
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs a display: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
        return 2;
    }
    int seconds = 20;
    if (const char* text = getenv("DRIVALTO_BENCH_SECONDS"))
        seconds = std::max(1, atoi(text));
    std::string mode = argc > 1 ? argv[1] : "";
    int width = argc > 3 ? atoi(argv[2]) : 1920;
    int height = argc > 3 ? atoi(argv[3]) : 1080;
    if (mode == "--run-demo")
        return ChildRun(argv[0], true, seconds, width, height);
    if (mode == "--run-idle")
        return ChildRun(argv[0], false, seconds, width, height);
    if (mode == "--run-ceiling")
        return ChildRunCeiling(argv[0], seconds);
    if (mode == "--startup-program")
        return ChildStartupProgram(argv[0], start);
    if (mode == "--startup-minimal")
        return ChildStartupMinimal(argv[0], start);

    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    double loadBefore[3] = {0, 0, 0}, loadAfter[3] = {0, 0, 0};
    getloadavg(loadBefore, 3);
    Run demo = ParseRun(RunChild(self, "--run-demo"));
    Run idle = ParseRun(RunChild(self, "--run-idle"));
    Run ceiling = ParseRun(RunChild(self, "--run-ceiling"));
    // The default skin set's 16:9 screens letter-boxed into car screens.
    const struct {
        int width, height;
        bool rateTarget;  // 60 paints/s while values move
    } boxed[] = {{1024, 600, true}, {800, 480, true}, {1280, 800, false}, {1366, 768, false}};
    Run boxedRuns[4];
    for (int i = 0; i < 4; ++i)
        boxedRuns[i] = ParseRun(RunChild(self, "--run-demo " + std::to_string(boxed[i].width) + " " +
                                                   std::to_string(boxed[i].height)));
    // Two more rounds of 1920 x 1080, 1024 x 600 and 800 x 480 in turn: the
    // comparison takes each size's median over the three, so that other work
    // on the machine at one moment does not decide it.
    std::vector<double> carCpu[3];
    double carMoving[3][3] = {};
    auto corePercent = [](const Run& run) { return run.ok ? 100.0 * run.cpu / run.seconds : -1.0; };
    for (int round = 0; round < kCarRounds; ++round) {
        Run runs[3];
        if (round == 0) {
            runs[0] = demo;
            runs[1] = boxedRuns[0];
            runs[2] = boxedRuns[1];
        } else {
            runs[0] = ParseRun(RunChild(self, "--run-demo"));
            for (int i = 0; i < 2; ++i)
                runs[i + 1] = ParseRun(RunChild(self, "--run-demo " + std::to_string(boxed[i].width) + " " +
                                                          std::to_string(boxed[i].height)));
        }
        for (int i = 0; i < 3; ++i) {
            carCpu[i].push_back(corePercent(runs[i]));
            carMoving[i][round] = runs[i].moving;
        }
    }
    std::vector<double> program, minimal;
    for (int i = 0; i < kStartupRuns; ++i) {
        double ms = atof(RunChild(self, "--startup-program").c_str());
        if (ms > 0)
            program.push_back(ms);
        ms = atof(RunChild(self, "--startup-minimal").c_str());
        if (ms > 0)
            minimal.push_back(ms);
    }
    printf("Dashboard panel in the program at 1920 x 1080, %d s each\n", seconds);
    ReportRun("demo mode, dashboards", demo);
    ReportRun("baseline idle, main menu", idle);
    ReportRun("baseline bare frame, flat out", ceiling);
    printf("Letter-boxed demo dashboards, paint time beside %d x %d's %.3f ms (worst %.1f ms)\n", demo.width,
           demo.height, demo.paintMs, demo.worstMs);
    for (int i = 0; i < 4; ++i) {
        const Run& run = boxedRuns[i];
        char name[32];
        snprintf(name, sizeof name, "%d x %d", run.width, run.height);
        if (!run.ok) {
            printf("  %-28s failed\n", name);
            continue;
        }
        printf("  %-12s %7.3f ms a paint (%.2fx, worst %6.1f ms)  %6.2f paints/s while drawing  %6.2f %% of one "
               "core\n",
               name, run.paintMs, demo.paintMs > 0 ? run.paintMs / demo.paintMs : 0.0, run.worstMs, run.moving,
               100.0 * run.cpu / run.seconds);
    }
    auto rounds = [](const std::vector<double>& values) {
        std::string text;
        for (double v : values) {
            char figure[32];
            snprintf(figure, sizeof figure, "%s%.2f", text.empty() ? "" : " ", v);
            text += figure;
        }
        return text;
    };
    const double large = Median(carCpu[0]);
    printf("Car screens with moving values, median of %d rounds in turn, beside 1920 x 1080's %.2f %% of one core "
           "(%s) (target: no more, at most 20 %%, 60 paints/s while drawing)\n",
           kCarRounds, large, rounds(carCpu[0]).c_str());
    for (int i = 0; i < 2; ++i) {
        const double percent = Median(carCpu[i + 1]);
        const double moving = Median(std::vector<double>(carMoving[i + 1], carMoving[i + 1] + kCarRounds));
        printf("  %4d x %-4d %6.2f %% of one core (%s; %+.2f points)  %6.2f paints/s while drawing  %s\n",
               boxed[i].width, boxed[i].height, percent, rounds(carCpu[i + 1]).c_str(), percent - large, moving,
               percent >= 0 && percent <= large && percent <= 20.0 && moving >= 59.0 ? "met" : "NOT met");
    }
    printf("Idle main menu %.2f %% of one core beside the bare frame's %.2f %% (target: at most 5 %%)  %s\n",
           corePercent(idle), corePercent(ceiling), idle.ok && corePercent(idle) <= 5.0 ? "met" : "NOT met");
    printf("Start-up to the first painted frame (median of %d processes)\n", kStartupRuns);
    printf("  %-28s %8.1f ms\n", "program, -nolumivo", Median(program));
    printf("  %-28s %8.1f ms\n", "baseline minimal frame", Median(minimal));
    printf("Targets: 60 paints/s under 25 %% of one core in demo mode; first frame under 1000 ms; letter-boxed\n"
           "paints within 1.5x of 1920 x 1080's, 60 paints/s while drawing at 1024 x 600 and 800 x 480\n");
    getloadavg(loadAfter, 3);
    printf("Load averages (1, 5, 15 min): %.2f %.2f %.2f at the start, %.2f %.2f %.2f at the end\n", loadBefore[0],
           loadBefore[1], loadBefore[2], loadAfter[0], loadAfter[1], loadAfter[2]);
    return 0;
}
