// Timing tool for the real program's memory over a long run. Three runs:
//   monitoring  the dashboards against the ELM simulator without delays on a
//               loopback TCP port (frames come as fast as the program asks);
//   recording   the same, recording a data log (the skin set's REC button
//               tapped through the X server once the program is connected);
//   idle        the baseline: the main menu, no adapter;
//   ozen        monitoring as above through a driver other than the ELM
//               one: the Ozen driver on its simulator (unpaced, on a
//               pseudo-terminal), set up as the end-to-end tests set it up
//               (when the tool is built with them).
// Each run's resident set is read from /proc once a second over the run
// (600 s unless DRIVALTO_BENCH_SECONDS says otherwise). The frames counted
// are the simulator's answers divided by the PIDs a frame asks for; for the
// recording, the frames its recording file holds when the run ends.
// Targets: monitoring stays flat, under 1 MB of growth past the 10 % mark of
// a run of an hour's worth of frames; recording grows only by the log's
// in-memory frame index: at most 24 bytes a frame (16-byte entries in
// blocks; the values go to the recording file); the Ozen run grows no more
// than the monitoring run beside it.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_memory [run]
// With a run's name only that run is made, so the three can run side by
// side, each under a display of its own, over the same hour.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drivaltowxbench.h"
#include "e2e/e2eprogram.h"
#include "e2e/e2escreen.h"
#include "logfile/logfileversion4.h"
#include "sim/elmsimulator.h"
#ifdef DRIVALTO_E2E_ADAPTERS
#include "e2e/e2eadapters.h"
#endif

namespace {

int RunSeconds()
{
    const char* text = getenv("DRIVALTO_BENCH_SECONDS");
    int seconds = text ? atoi(text) : 0;
    return seconds > 0 ? seconds : 600;
}

// Resident set of the process in kB, 0 when it is gone.
long ResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

struct Run {
    std::vector<long> samples;  // kB, one a second
    double frames = 0;
    std::string failure;  // why the run could not be made
};

void Sample(pid_t pid, int seconds, ElmSimulator* sim, Run& run)
{
    if (sim)
        sim->ResetCounters();
    std::set<std::string> pids;
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        long kb = ResidentKb(pid);
        if (kb == 0) {
            run.failure = "the program ended after " + std::to_string(i) + " s";
            break;
        }
        run.samples.push_back(kb);
        if (sim && pids.empty())
            for (const std::string& line : sim->GetTranscript())
                if (line.rfind("01", 0) == 0)
                    pids.insert(line.substr(0, 4));
        if (seconds >= 600 && i % 300 == 299) {
            std::fprintf(stderr, "  %d s: %ld kB\n", i + 1, kb);
        }
    }
    if (sim && !pids.empty())
        run.frames = static_cast<double>(sim->GetCounters().requests) / pids.size();
}

E2eColour StatusColour(E2eScreen& screen, bool led)
{
    E2eStatusBar bar = E2eFindStatusBar(screen.Grab(0, 0, screen.GetWidth(), 80));
    return bar.found ? E2eClassify(led ? bar.led : bar.icon) : E2E_OTHER;
}

// The program against the simulator (recording when asked), or idle on its
// main menu when sim is null.
// With a port (and type) given, the program talks to that adapter instead.
Run Measure(int seconds, ElmSimulator* sim, bool record, const std::string& type = std::string(),
            const std::function<std::string(const std::string&)>& serve = nullptr)
{
    Run run;
    std::string home = MakeBenchHome([&](AppSettings& settings) {
        std::string port = sim ? sim->GetTcpName() : "tcp://127.0.0.1:9";
        std::u16string text(port.begin(), port.end());
        settings.SetString(u"OBDII", u"DataPort", PString(text.c_str()));
        settings.SetAutoReconnect(30000);
    });
    if (home.empty()) {
        run.failure = "no home";
        return run;
    }
    if (serve) {
        const std::string folder = home + "/ports";
        std::filesystem::create_directories(folder);
        const std::string port = serve(folder);
        if (port.empty()) {
            run.failure = "the simulator did not start";
            return run;
        }
        AppSettings settings;
        settings.Load();
        std::u16string wideType(type.begin(), type.end()), widePort(port.begin(), port.end());
        settings.SetInterfaceType(PString(wideType.c_str()));
        settings.SetString(u"OBDII", u"DataPort", PString(widePort.c_str()));
        settings.Save();
    }
    {
        E2eScreen screen;
        E2eProgram program(screen, home);
        if (!screen.IsUsable())
            run.failure = "no display with the X test extension";
        else if (!program.Start(sim || serve ? std::vector<std::string>{"-startindashboards"}
                                             : std::vector<std::string>{}) ||
                 !program.WaitForMainWindow(20000))
            run.failure = "the program did not start";
        if (run.failure.empty()) {
            std::this_thread::sleep_for(std::chrono::seconds(3));  // started up
            if (record) {
                // Connected (the LED turns green), then REC until the
                // status bar's logging icon shows a recording (red).
                if (!E2eWaitFor([&] { return StatusColour(screen, true) == E2E_GREEN; }, 60000))
                    run.failure = "it did not connect";
                for (int attempt = 0; run.failure.empty() && attempt < 3; ++attempt) {
                    E2eTapView(screen, program.GetMainWindow(), kE2eRecButton);
                    if (E2eWaitFor([&] { return StatusColour(screen, false) == E2E_RED; }, 5000))
                        break;
                    if (attempt == 2)
                        run.failure = "the recording did not start";
                }
            }
        }
        if (run.failure.empty())
            Sample(program.GetPid(), seconds, sim, run);
        if (run.failure.empty() && record && StatusColour(screen, false) != E2E_RED)
            run.failure = "the recording ended before the run";
        program.Kill();
    }
    // Killed while recording, the program leaves its recording file: the
    // frames it holds are the frames the program recorded (the
    // simulator's requests over-count nothing but may carry several
    // parameters each).
    std::error_code error;
    if (record && run.failure.empty())
        for (const auto& entry :
             std::filesystem::directory_iterator(home + "/.local/share/drivalto/recordings", error)) {
            LogFileVersion4 left;
            LogFileRecordingScan scan;
            if (left.OpenRecordingFile(Utf8ToWideString(entry.path().string().c_str()), scan) == LOGFILE_RECORDING_OK)
                run.frames = left.GetFrameCount();
        }
    std::filesystem::remove_all(home, error);
    return run;
}

void Report(const char* name, const Run& run)
{
    if (!run.failure.empty()) {
        std::printf("  %-26s not measured: %s\n", name, run.failure.c_str());
        return;
    }
    if (run.samples.empty())
        return;
    long atTenth = run.samples[run.samples.size() / 10], last = run.samples.back();
    long peak = *std::max_element(run.samples.begin(), run.samples.end());
    std::printf("  %-26s %10.0f %10ld %10ld %10ld %10ld %+10ld", name, run.frames, run.samples.front(), atTenth,
                last, peak, last - atTenth);
    if (run.frames > 0)
        std::printf(" %10.1f", (last - atTenth) * 1024.0 / (run.frames * 0.9));
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = RunSeconds();
    const char* only = argc > 1 ? argv[1] : nullptr;
    if (only && strcmp(only, "monitoring") && strcmp(only, "recording") && strcmp(only, "idle") &&
        strcmp(only, "ozen")) {
        std::fprintf(stderr, "usage: %s [monitoring|recording|idle|ozen]\n", argv[0]);
        return 2;
    }
    std::printf("Resident set of the program, %d s a run (kB; growth past the 10 %% mark, and per frame in B)\n",
                seconds);
    std::printf("  %-26s %10s %10s %10s %10s %10s %10s %10s\n", "run", "frames", "first", "at 10 %", "last", "peak",
                "growth", "B/frame");
    std::fflush(stdout);

    bool failed = false;
    for (const char* name : {"monitoring", "recording"}) {
        if (only && strcmp(only, name))
            continue;
        ElmSimulator sim;
        sim.SetPaced(false);
        if (!sim.ServeTcp())
            return 1;
        Run run = Measure(seconds, &sim, !strcmp(name, "recording"));
        sim.Stop();
        Report(!strcmp(name, "recording") ? "recording, dashboards" : "monitoring, dashboards", run);
        failed |= !run.failure.empty();
    }
#ifdef DRIVALTO_E2E_ADAPTERS
    if (!only || !strcmp(only, "ozen")) {
        std::unique_ptr<E2eAdapter> adapter = E2eMakeAdapter("ozen");
        adapter->SetEngine(E2eRampAt(10));
        Run run = Measure(seconds, nullptr, false, adapter->GetInterfaceType(),
                          [&](const std::string& folder) { return adapter->Serve(folder); });
        adapter->Stop();
        Report("monitoring, Ozen driver", run);
        failed |= !run.failure.empty();
    }
#endif
    if (!only || !strcmp(only, "idle")) {
        Run run = Measure(seconds, nullptr, false);
        Report("baseline idle, main menu", run);
        failed |= !run.failure.empty();
    }
    std::printf("Targets: monitoring under 1 MB growth past the 10 %% mark; recording at most 24 B a frame\n");
    return failed ? 1 : 0;
}
