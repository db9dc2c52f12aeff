// Timing tool for the real program's memory over a long run. The runs:
//   monitoring  the dashboards against the ELM simulator without delays on a
//               loopback TCP port (frames come as fast as the program asks);
//   monitoring-nocalcpids
//               the same without the calculated parameters ("-nocalcpids"),
//               which run scripts at every frame's end;
//   recording   the same, recording a data log (the skin set's REC button
//               tapped through the X server once the program is connected);
//   idle        the baseline: the main menu, no adapter;
//   ozen        monitoring as above through a driver other than the ELM
//               one: the Ozen driver on its simulator (unpaced, on a
//               pseudo-terminal), set up as the end-to-end tests set it up
//               (when the tool is built with them).
// Each run's resident set is read from /proc once a second over the run
// (600 s unless DRIVALTO_BENCH_SECONDS says otherwise). The frames counted
// are the scan's: the simulator's mode $01 requests are counted by
// parameter; parameters of one priority are asked once in each frame of
// theirs, so each group of parameters asked equally often is one kind of
// frame, and the frames are the sum over the kinds of the times one of its
// parameters was asked (the requests are taken from the simulator once a
// second and not kept). For the recording, the frames its recording file
// holds when the run ends.
// Growth past the 10 % mark is given twice: the last sample against the
// one at the mark, and the trend (a straight line fitted to every sample
// from the mark on, over the same span), which a collection of the script
// engine's heap just before or after one of the two samples does not move.
// Targets: monitoring stays flat, under 1 MB of growth past the 10 % mark of
// a run of an hour's worth of frames; recording grows only by the log's
// in-memory frame index: at most 24 bytes a frame (16-byte entries in
// blocks; the values go to the recording file); the Ozen run grows no more
// than the monitoring run beside it.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_memory [run]
// With a run's name only that run is made, so the runs can run side by
// side, each under a display of its own, over the same hour.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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

// The scan's frames from the requests the car received (see the top).
class FrameCounter {
public:
    void Add(const std::vector<std::string>& requests)
    {
        for (const std::string& request : requests)
            if (request.size() >= 4 && request.compare(0, 2, "01") == 0)
                ++m_Asked[request.substr(2, 2)];
    }
    double Frames() const
    {
        // Most often asked first; a kind of frame ends where a parameter is
        // asked markedly less often than the first of its kind. The
        // connection's one-off questions (supported parameters and the like)
        // are no frames.
        std::vector<uint64_t> counts;
        for (const auto& asked : m_Asked)
            if (asked.second >= kLeastPerKind)
                counts.push_back(asked.second);
        std::sort(counts.rbegin(), counts.rend());
        double frames = 0;
        uint64_t kindFirst = 0;
        for (uint64_t count : counts)
            if (kindFirst == 0 || count * 10 < kindFirst * 9) {
                kindFirst = count;
                frames += count;
            }
        return frames;
    }

private:
    static const uint64_t kLeastPerKind = 10;
    std::map<std::string, uint64_t> m_Asked;
};

struct Run {
    std::vector<long> samples;  // kB, one a second
    double frames = 0;
    std::string failure;  // why the run could not be made
};

// The requests of the simulated car since the last call, which it forgets.
typedef std::function<std::vector<std::string>()> RequestSource;

// With DRIVALTO_BENCH_SMAPS naming a folder, the program's mappings
// (/proc/PID/smaps) are copied there once a minute, to see which of them
// grow: the script engine's heap and the toolkit's mappings are not the
// allocator's, which a heap tracer sees.
void KeepMappings(pid_t pid, int second)
{
    const char* folder = getenv("DRIVALTO_BENCH_SMAPS");
    if (!folder || second % 60 != 0)
        return;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    char name[32];
    std::snprintf(name, sizeof name, "/smaps-%05d", second);
    std::ofstream out(folder + std::string(name));
    out << in.rdbuf();
}

void Sample(pid_t pid, int seconds, const RequestSource& requests, Run& run)
{
    FrameCounter counter;
    KeepMappings(pid, 0);
    if (requests)
        requests();  // the frames of the run start now
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        long kb = ResidentKb(pid);
        if (kb == 0) {
            run.failure = "the program ended after " + std::to_string(i) + " s";
            break;
        }
        run.samples.push_back(kb);
        KeepMappings(pid, i + 1);
        if (requests)
            counter.Add(requests());
        if (seconds >= 600 && i % 300 == 299) {
            std::fprintf(stderr, "  %d s: %ld kB\n", i + 1, kb);
        }
    }
    if (requests)
        run.frames = counter.Frames();
}

E2eColour StatusColour(E2eScreen& screen, bool led)
{
    E2eStatusBar bar = E2eFindStatusBar(screen.Grab(0, 0, screen.GetWidth(), 80));
    return bar.found ? E2eClassify(led ? bar.led : bar.icon) : E2E_OTHER;
}

// The program against the simulator (recording when asked), or idle on its
// main menu when sim is null.
// With a port (and type) given, the program talks to that adapter instead.
Run Measure(int seconds, ElmSimulator* sim, bool record, const std::vector<std::string>& extraArgs,
            const std::string& type = std::string(), const std::function<std::string(const std::string&)>& serve = nullptr,
            RequestSource requests = nullptr)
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
        else if (!program.Start(extraArgs) || !program.WaitForMainWindow(20000))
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
        if (sim)
            requests = [sim] { return sim->TakeTranscript(); };
        if (run.failure.empty())
            Sample(program.GetPid(), seconds, requests, run);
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
    const size_t mark = run.samples.size() / 10;
    long atTenth = run.samples[mark], last = run.samples.back();
    long peak = *std::max_element(run.samples.begin(), run.samples.end());
    // Least squares over the samples from the mark on, a second apart.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = mark; i < run.samples.size(); ++i) {
        const double x = double(i), y = double(run.samples[i]);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = n > 1 && n * sxx != sx * sx ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0.0;
    const double trend = slope * double(run.samples.size() - 1 - mark);
    std::printf("  %-26s %10.0f %10ld %10ld %10ld %10ld %+10ld %+10.0f", name, run.frames, run.samples.front(),
                atTenth, last, peak, last - atTenth, trend);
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
    if (only && strcmp(only, "monitoring") && strcmp(only, "monitoring-nocalcpids") && strcmp(only, "recording") &&
        strcmp(only, "idle") && strcmp(only, "ozen")) {
        std::fprintf(stderr, "usage: %s [monitoring|monitoring-nocalcpids|recording|idle|ozen]\n", argv[0]);
        return 2;
    }
    std::printf("Resident set of the program, %d s a run (kB; growth past the 10 %% mark, and per frame in B)\n",
                seconds);
    std::printf("  %-26s %10s %10s %10s %10s %10s %10s %10s %10s\n", "run", "frames", "first", "at 10 %", "last", "peak",
                "growth", "trend", "B/frame");
    std::fflush(stdout);

    bool failed = false;
    const struct {
        const char* name;
        const char* title;
        bool record;
        std::vector<std::string> args;
    } simulated[] = {
        {"monitoring", "monitoring, dashboards", false, {"-startindashboards"}},
        {"monitoring-nocalcpids", "monitoring, no calc. PIDs", false, {"-startindashboards", "-nocalcpids"}},
        {"recording", "recording, dashboards", true, {"-startindashboards"}},
    };
    for (const auto& kind : simulated) {
        // The run without the calculated parameters is made when asked for.
        if (only ? strcmp(only, kind.name) != 0 : !strcmp(kind.name, "monitoring-nocalcpids"))
            continue;
        ElmSimulator sim;
        sim.SetPaced(false);
        if (!sim.ServeTcp())
            return 1;
        Run run = Measure(seconds, &sim, kind.record, kind.args);
        sim.Stop();
        Report(kind.title, run);
        failed |= !run.failure.empty();
    }
#ifdef DRIVALTO_E2E_ADAPTERS
    if (!only || !strcmp(only, "ozen")) {
        std::unique_ptr<E2eAdapter> adapter = E2eMakeAdapter("ozen");
        adapter->SetEngine(E2eRampAt(10));
        Run run = Measure(
            seconds, nullptr, false, {"-startindashboards"}, adapter->GetInterfaceType(),
            [&](const std::string& folder) { return adapter->Serve(folder); },
            [&] {
                std::vector<std::string> requests = adapter->GetRequests();
                adapter->ClearRequests();
                return requests;
            });
        adapter->Stop();
        Report("monitoring, Ozen driver", run);
        failed |= !run.failure.empty();
    }
#endif
    if (!only || !strcmp(only, "idle")) {
        Run run = Measure(seconds, nullptr, false, {});
        Report("baseline idle, main menu", run);
        failed |= !run.failure.empty();
    }
    std::printf("Targets: monitoring under 1 MB growth past the 10 %% mark; recording at most 24 B a frame\n"
                "(trend: the growth over the same span by a line fitted to the samples from the mark on)\n");
    return failed ? 1 : 0;
}
