// Timing tool for start-up with the video: the real drivalto starts with
// Lumivo beside it (the start-up video on, as it is by default) and the
// screen is watched every 5 ms: when Lumivo ends, and when the main frame
// first shows its drawn view (the status bar of its main menu found on the
// screen). The figure is the time from Lumivo's end to that first paint;
// beside it, the same run's start without the video (-nolumivo): from the
// start to the first paint. Runs: 3 (DRIVALTO_BENCH_RUNS says otherwise).
// Target: the main frame's first paint within 1.5 s of Lumivo's end.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_startup
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "drivaltowxbench.h"
#include "e2e/e2eprogram.h"
#include "e2e/e2escreen.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StartUp {
    double lumivoSeconds = -1;  // Lumivo's run, from its start to its end
    double paintSeconds = -1;   // to the first paint: from Lumivo's end, or from the start without it
    std::string failure;
};

StartUp Measure(bool withVideo)
{
    StartUp result;
    const std::string home = MakeBenchHome();
    if (home.empty()) {
        result.failure = "no home";
        return result;
    }
    {
        E2eScreen screen;
        E2eProgram program(screen, home);
        std::vector<std::string> words = {DRIVALTO_PROGRAM, "-nosplash", "-fullscreen"};
        if (!withVideo)
            words.push_back("-nolumivo");
        const auto start = Clock::now();
        if (!screen.IsUsable() || !program.StartCommand(words)) {
            result.failure = "the program did not start";
            return result;
        }
        pid_t lumivo = 0;
        Clock::time_point lumivoStart, lumivoEnd = start;
        std::vector<std::string> args;
        int x, y, width, height;
        const auto deadline = start + std::chrono::seconds(60);
        while (Clock::now() < deadline && program.IsRunning()) {
            if (withVideo && lumivo == 0 && (lumivo = E2eFindChildProcess(program.GetPid(), LUMIVO_PROGRAM, &args)))
                lumivoStart = Clock::now();
            if (lumivo > 0 && kill(lumivo, 0) != 0) {
                lumivoEnd = Clock::now();
                result.lumivoSeconds = std::chrono::duration<double>(lumivoEnd - lumivoStart).count();
                lumivo = -1;
            }
            if ((!withVideo || lumivo < 0) && program.WaitForMainWindow(0) &&
                E2eFindView(screen, program.GetMainWindow(), &x, &y, &width, &height)) {
                result.paintSeconds = std::chrono::duration<double>(Clock::now() - lumivoEnd).count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (withVideo && result.lumivoSeconds < 0)
            result.failure = "Lumivo did not run and end";
        else if (result.paintSeconds < 0)
            result.failure = "no first paint";
        program.Kill();
    }
    std::error_code error;
    std::filesystem::remove_all(home, error);
    return result;
}

}  // namespace

int main()
{
    const char* text = getenv("DRIVALTO_BENCH_RUNS");
    const int runs = text && atoi(text) > 0 ? atoi(text) : 3;
    std::printf("Start-up with the video: Lumivo's run, then its end to the main frame's first paint (s)\n");
    std::printf("  %-4s %12s %16s %22s\n", "run", "Lumivo", "end to paint", "no video: to paint");
    std::fflush(stdout);
    double worst = 0;
    bool failed = false;
    for (int i = 0; i < runs; ++i) {
        const StartUp video = Measure(true);
        const StartUp bare = Measure(false);
        if (!video.failure.empty() || !bare.failure.empty()) {
            std::printf("  %-4d not measured: %s%s\n", i + 1, video.failure.c_str(), bare.failure.c_str());
            failed = true;
            continue;
        }
        worst = std::max(worst, video.paintSeconds);
        std::printf("  %-4d %12.2f %16.2f %22.2f\n", i + 1, video.lumivoSeconds, video.paintSeconds,
                    bare.paintSeconds);
        std::fflush(stdout);
    }
    std::printf("Target: the first paint within 1.5 s of Lumivo's end (worst %.2f s)\n", worst);
    return failed ? 1 : 0;
}
