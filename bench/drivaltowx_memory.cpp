// Timing tool for the real program's memory while it monitors: the program
// in the dashboards against the ELM simulator without delays on a loopback
// TCP port (frames come as fast as the program asks), its resident set read
// from /proc once a second over the run (600 s unless
// DRIVALTO_BENCH_SECONDS says otherwise), beside the same run of the program
// idle on its main menu with no adapter. The frames counted are the
// simulator's answers divided by the PIDs a frame asks for.
// Target: monitoring stays flat, under 2 MB of growth past the 10 % mark of
// a run of an hour's worth of frames.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_memory
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drivaltowxbench.h"
#include "sim/elmsimulator.h"

namespace {

using Clock = std::chrono::steady_clock;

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
};

Run Sample(pid_t pid, int seconds, ElmSimulator* sim)
{
    Run run;
    std::this_thread::sleep_for(std::chrono::seconds(3));  // started up
    if (sim)
        sim->ResetCounters();
    std::set<std::string> pids;
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.samples.push_back(ResidentKb(pid));
        if (sim && i == 0)
            for (const std::string& line : sim->GetTranscript())
                if (line.rfind("01", 0) == 0)
                    pids.insert(line.substr(0, 4));
    }
    if (sim && !pids.empty())
        run.frames = static_cast<double>(sim->GetCounters().requests) / pids.size();
    return run;
}

void Report(const char* name, const Run& run)
{
    if (run.samples.empty())
        return;
    long atTenth = run.samples[run.samples.size() / 10], last = run.samples.back();
    long peak = 0;
    for (long kb : run.samples)
        peak = std::max(peak, kb);
    std::printf("  %-30s %10.0f %12ld %12ld %12ld %+12ld\n", name, run.frames, run.samples.front(), atTenth, last,
                last - atTenth);
}

}  // namespace

int main()
{
    const int seconds = RunSeconds();
    std::printf("Resident set of the program, %d s each (kB)\n", seconds);
    std::printf("  %-30s %10s %12s %12s %12s %12s\n", "run", "frames", "first", "at 10 %", "last", "growth");
    std::fflush(stdout);

    // Monitoring against the simulator without delays.
    {
        ElmSimulator sim;
        sim.SetPaced(false);
        if (!sim.ServeTcp())
            return 1;
        std::string port = sim.GetTcpName();
        std::string home = MakeBenchHome([&](AppSettings& settings) {
            settings.SetAutoReconnect(30000);
            std::u16string text(port.begin(), port.end());
            settings.SetString(u"OBDII", u"DataPort", PString(text.c_str()));
        });
        pid_t pid = SpawnBenchProgram({"-startindashboards"});
        Run run = Sample(pid, seconds, &sim);
        EndBenchProgram(pid);
        sim.Stop();
        Report("monitoring, dashboards", run);
        std::error_code error;
        std::filesystem::remove_all(home, error);
    }
    // The baseline: idle on the main menu, no adapter.
    {
        std::string home = MakeBenchHome([](AppSettings& settings) {
            settings.SetString(u"OBDII", u"DataPort", u"tcp://127.0.0.1:9");
        });
        pid_t pid = SpawnBenchProgram({});
        Run run = Sample(pid, seconds, nullptr);
        EndBenchProgram(pid);
        Report("baseline idle, main menu", run);
        std::error_code error;
        std::filesystem::remove_all(home, error);
    }
    std::printf("Target: under 2 MB growth past the 10 %% mark while monitoring\n");
    return 0;
}
