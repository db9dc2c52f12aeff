// Timing tool for the start-up video program: the real lumivo plays the
// video the build made as drivalto starts it ("<video> 15"), five times.
// For each run, from the launch:
//  - to the first video frame on the screen (the video's own pixels at the
//    centre, where before it the grey ground or the control's black shows);
//  - to the program's exit after the video has played;
// medians of the five beside the video's own length (ffprobe's).
// Targets: first frame under 1 s; exit within the length + 1.5 s.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_pwidgets_videosplash
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef LUMIVO_PROGRAM

#include "e2e/e2escreen.h"
#include "lumivo/lumivoprobe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Run {
    double firstFrame = -1;  // seconds; -1 when the video never showed
    double exit = -1;        // seconds; -1 when it did not end in time
    bool exitedCleanly = false;
};

Run Measure(E2eScreen& screen)
{
    Run run;
    std::vector<std::string> words = {LUMIVO_PROGRAM, DRIVALTO_STARTUP_VIDEO, "15"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    Clock::time_point start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return run;
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    int status = 0;
    while (since() < 30) {
        if (run.firstFrame < 0 && LumivoCentreShowsVideo(screen))
            run.firstFrame = since();
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.exit = since();
            run.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return run;
}

}  // namespace

int main()
{
    signal(SIGPIPE, SIG_IGN);
    E2eScreen screen;
    if (!getenv("DISPLAY") || !screen.IsUsable()) {
        std::fprintf(stderr, "needs an X display with the test extension (run under xvfb-run)\n");
        return 1;
    }
    const double length = LumivoVideoSeconds(DRIVALTO_FFPROBE, DRIVALTO_STARTUP_VIDEO);
    std::printf("Start-up video program on a %d x %d screen, 5 runs of \"lumivo veltrane.mpg 15\"\n",
                screen.GetWidth(), screen.GetHeight());
    std::printf("  %-4s %16s %16s\n", "run", "first frame s", "exit s");
    std::vector<double> firstFrames, exits;
    bool allClean = true;
    for (int i = 1; i <= 5; ++i) {
        Run run = Measure(screen);
        std::printf("  %-4d %16.3f %16.3f%s\n", i, run.firstFrame, run.exit, run.exitedCleanly ? "" : "  (failed)");
        std::fflush(stdout);
        allClean = allClean && run.exitedCleanly && run.firstFrame >= 0;
        firstFrames.push_back(run.firstFrame);
        exits.push_back(run.exit);
    }
    double firstFrame = Median(firstFrames), exit = Median(exits);
    std::printf("Median launch to first frame: %.3f s (target under 1 s: %s)\n", firstFrame,
                firstFrame >= 0 && firstFrame < 1.0 ? "met" : "not met");
    std::printf("Median launch to exit:        %.3f s beside the video's length %.3f s: %+.3f s "
                "(target within +1.5 s: %s)\n",
                exit, length, exit - length, exit >= 0 && exit <= length + 1.5 ? "met" : "not met");
    return allClean ? 0 : 1;
}

#else

int main()
{
    std::printf("The video program is not built (DRIVALTO_BUILD_APPS is off): nothing to time\n");
    return 0;
}

#endif  // LUMIVO_PROGRAM
