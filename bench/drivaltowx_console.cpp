// Debug lines reaching the console as the UI task handler delivers them:
// each one appended to the controller's log text and to the console's styled
// text control, with the control repainted every 256 lines. Beside it, in
// the same run, the same lines appended to the log text alone. Both start
// over (text and view cleared) every 65536 lines, so neither measures an
// ever longer document. The figure that matters is lines per second: at
// debug level 9 the OBD-II stack logs thousands of lines a second, and the
// user interface must keep up.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_drivaltowx_console
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "core/appcontroller.h"
#include "core/applog.h"
#include "core/appwindowhooks.h"
#include "wxwidgets/consolepanel.h"

namespace {

AppController* g_Controller = nullptr;
ConsolePanel* g_Console = nullptr;
wxFrame* g_Frame = nullptr;

const PString& DebugLine()
{
    static const PString line =
        BuildLogText(u"\tDEBUG: ", u"ELM327 <- 7E8 10 14 49 02 01 31 47 31 (Requested 12 PIDs in 48 ms)");
    return line;
}

void Restart()
{
    g_Controller->ClearLogText();
    wxCommandEvent clear(wxEVT_BUTTON, ConsolePanel::ID_CLEAR);
    g_Console->GetEventHandler()->ProcessEvent(clear);
}

void BM_ConsoleDebugLine(benchmark::State& state)
{
    Restart();
    const PString& line = DebugLine();
    uint32_t n = 0;
    for (auto _ : state) {
        g_Controller->AppendLogText(line);
        g_Console->AppendText(line, APP_LOG_LINE_DEBUG);
        if (++n % 256 == 0)
            g_Frame->Update();
        if (n % 65536 == 0)
            Restart();
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConsoleDebugLine)->Unit(benchmark::kMicrosecond);

void BM_LogTextOnly(benchmark::State& state)
{
    Restart();
    const PString& line = DebugLine();
    uint32_t n = 0;
    for (auto _ : state) {
        g_Controller->AppendLogText(line);
        if (++n % 65536 == 0)
            Restart();
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LogTextOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "needs a display: xvfb-run -a -s \"-screen 0 1920x1080x24\" %s\n", argv[0]);
        return 2;
    }
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "the toolkit did not start\n");
        return 1;
    }
    AppController controller;
    SetAppController(&controller);
    g_Controller = &controller;
    g_Frame = new wxFrame(nullptr, wxID_ANY, wxS("Console"), wxPoint(0, 0), wxSize(800, 600));
    g_Console = new ConsolePanel(g_Frame, 10001, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    g_Frame->Show();
    wxTheApp->Yield();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_Frame->Destroy();
    wxTheApp->Yield();
    SetAppController(nullptr);
    wxEntryCleanup();
    return 0;
}
