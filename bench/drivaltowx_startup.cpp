// Timing tool for start-up: the real drivalto started as a user starts it,
// the screen watched every 5 ms for the main frame's first drawn view (the
// status bar of its main menu found on the screen):
//  - without the video (-nolumivo): from the start to that first paint;
//    beside it, in the same run, a bare toolkit frame (this tool started as a
//    full-screen frame that paints itself one colour, found the same way) as
//    the toolkit starts any frame, and the same frame with GTK's OpenGL probe
//    off, as the program starts its own;
//  - with Lumivo beside it (the start-up video on, as it is by default):
//    when Lumivo ends, and the time from its end to the main frame's first
//    paint.
// Runs: 3 (DRIVALTO_BENCH_RUNS says otherwise).
// Targets: without the video, the first paint within 0.3 s of the start on
// an idle machine; with it, within 0.5 s of Lumivo's end.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_startup
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <wx/dcclient.h>
#include <wx/frame.h>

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

// A home of the tool's own for one start, removed after the program it
// outlives.
struct BenchHome {
    const std::string path = MakeBenchHome();
    ~BenchHome()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

// The bare frame's colour, unlike anything else on the screen.
const uint32_t kBareColour = 0x123456;

class BareFrameApp : public wxApp {
public:
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxS("Bare frame"));
        frame->SetBackgroundStyle(wxBG_STYLE_PAINT);
        frame->Bind(wxEVT_PAINT, [frame](wxPaintEvent&) {
            wxPaintDC dc(frame);
            dc.SetBackground(wxBrush(wxColour((kBareColour >> 16) & 0xFF, (kBareColour >> 8) & 0xFF,
                                              kBareColour & 0xFF)));
            dc.Clear();
        });
        frame->ShowFullScreen(true, wxFULLSCREEN_ALL);
        return true;
    }
};

// Child: the bare frame, until it is killed.
int RunBareFrame(int argc, char** argv)
{
    wxApp::SetInstance(new BareFrameApp);
    return wxEntry(argc, argv);
}

// The bare frame started as a program, from its start to its colour seen in
// the middle of the screen; withGl: GTK probes OpenGL as it does by default.
StartUp MeasureBareFrame(const std::string& self, bool withGl)
{
    StartUp result;
    const BenchHome home;
    if (home.path.empty()) {
        result.failure = "no home";
        return result;
    }
    E2eScreen screen;
    E2eProgram program(screen, home.path);
    if (withGl)
        unsetenv("GDK_GL");
    else
        setenv("GDK_GL", "disable", 1);
    const auto start = Clock::now();
    const bool started = screen.IsUsable() && program.StartCommand({self, "--bare-frame"});
    unsetenv("GDK_GL");
    if (!started) {
        result.failure = "the bare frame did not start";
        return result;
    }
    const int x = screen.GetWidth() / 2, y = screen.GetHeight() / 2;
    const auto deadline = start + std::chrono::seconds(30);
    while (Clock::now() < deadline && program.IsRunning()) {
        E2eImage pixel = screen.Grab(x, y, 1, 1);
        if (!pixel.pixels.empty() && (pixel.At(x, y) & 0xFFFFFF) == kBareColour) {
            result.paintSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (result.paintSeconds < 0)
        result.failure = "the bare frame was not seen";
    program.Kill();
    return result;
}

StartUp Measure(bool withVideo)
{
    StartUp result;
    const BenchHome home;
    if (home.path.empty()) {
        result.failure = "no home";
        return result;
    }
    {
        E2eScreen screen;
        E2eProgram program(screen, home.path);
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
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && !strcmp(argv[1], "--bare-frame"))
        return RunBareFrame(argc, argv);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const char* text = getenv("DRIVALTO_BENCH_RUNS");
    const int runs = text && atoi(text) > 0 ? atoi(text) : 3;
    std::printf("Start-up to the main frame's first paint (s); without the video beside a bare toolkit frame\n"
                "(as the toolkit starts it, and with GTK's OpenGL probe off as the program starts); with the video\n"
                "from Lumivo's end\n");
    std::printf("  %-4s %12s %12s %14s %10s %16s\n", "run", "no video", "bare frame", "bare, no GL", "Lumivo",
                "end to paint");
    std::fflush(stdout);
    double worstBare = 0, worstVideo = 0;
    bool failed = false;
    for (int i = 0; i < runs; ++i) {
        const StartUp bare = Measure(false);
        const StartUp frame = MeasureBareFrame(self, true);
        const StartUp frameNoGl = MeasureBareFrame(self, false);
        const StartUp video = Measure(true);
        std::string failure = bare.failure + frame.failure + frameNoGl.failure + video.failure;
        if (!failure.empty()) {
            std::printf("  %-4d not measured: %s\n", i + 1, failure.c_str());
            failed = true;
            continue;
        }
        worstBare = std::max(worstBare, bare.paintSeconds);
        worstVideo = std::max(worstVideo, video.paintSeconds);
        std::printf("  %-4d %12.3f %12.3f %14.3f %10.2f %16.3f\n", i + 1, bare.paintSeconds, frame.paintSeconds,
                    frameNoGl.paintSeconds, video.lumivoSeconds, video.paintSeconds);
        std::fflush(stdout);
    }
    std::printf("Targets: without the video the first paint within 0.3 s of the start (worst %.3f s); with it,\n"
                "within 0.5 s of Lumivo's end (worst %.3f s)\n",
                worstBare, worstVideo);
    return failed ? 1 : 0;
}
