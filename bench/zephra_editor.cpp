// The dashboard editor's view at 1920 x 1080 with the gauge dashboard of
// data/dashboards and a group of it selected (outline, box and handles).
//
// Paint: one whole paint of the view (regeneration check, the dashboard
// from its layer caches, render time, the selection's marching ants and
// handles, the crosshair) beside the dashboard's own RenderToDC alone into
// the same buffer; the difference is what the view adds. Target: under 2 ms.
//
// Rest: 10 s of the toolkit's main loop with the editor open and the mouse
// still, the selection outline (10027) and box (10035) options on, beside
// 10 s with them off; the process's CPU time over the wall time. Target:
// under 10 % of one core with the options on.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_zephra_editor
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include "benchclock.h"
#include "zephraeditorbench.h"
#include "zephra/editor/zephboardview.h"
#include "zephra/zephxmlfile.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kPaints = 200;
constexpr int kRestSeconds = 10;

// Runs the toolkit's main loop for the time; the CPU share of one core.
double RestCpuPercent(int seconds)
{
    wxGUIEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.Exit(); });
    timer.StartOnce(seconds * 1000);
    const double cpu = ProcessCpuSeconds(), wall = NowMs();
    // As after the last event a user caused: the idle processing starts.
    wxTheApp->CallAfter([] { wxWakeUpIdle(); });
    loop.Run();
    return (ProcessCpuSeconds() - cpu) * 100000.0 / (NowMs() - wall);
}

}  // namespace

int main(int argc, char** argv)
{
    EditorBench bench(argc, argv);
    ZephboardView* view = bench.SizeView(kWidth, kHeight);
    if (view == nullptr)
        return 1;
    DashEditFrame* frame = bench.Frame();
    const std::string gauge = std::string(DRIVALTO_DASHBOARDS_DIR) + "/gauge.zph";
    if (ZephXmlFile().LoadFromFile(PString(gauge.c_str()), view->GetDashboard(), false, false) != 0) {
        fprintf(stderr, "cannot load %s\n", gauge.c_str());
        return 1;
    }
    EditorBench::Settle();
    ZephObject* needle = BenchFindType(view->GetDashboard(), ZEPH_TYPE_NEEDLE);
    view->ShowSelection(needle != nullptr ? needle->GetParent() : nullptr);
    view->DrawCrosshair(wxPoint(kWidth / 3, kHeight / 3));

    wxBitmap bitmap(kWidth, kHeight);
    wxMemoryDC dc(bitmap);
    view->Paint(dc);  // fills the layer caches
    std::vector<double> paint, render;
    for (int i = 0; i < kPaints; i++) {
        double t = NowMs();
        view->Paint(dc);
        paint.push_back(NowMs() - t);
        t = NowMs();
        view->GetDashboard()->RenderToDC(dc);
        render.push_back(NowMs() - t);
    }
    const double paintMs = BenchMedian(paint), renderMs = BenchMedian(render);
    printf("Paint at %d x %d with a selection (median of %d)\n", kWidth, kHeight, kPaints);
    printf("  baseline RenderToDC alone        %7.3f ms\n", renderMs);
    printf("  whole paint of the view          %7.3f ms\n", paintMs);
    printf("  the view's own share             %7.3f ms   target < 2 ms: %s\n", paintMs - renderMs,
           paintMs - renderMs < 2 ? "met" : "NOT met");

    frame->Raise();
    EditorBench::Settle();
    int paints = 0;
    view->Bind(wxEVT_PAINT, [&paints](wxPaintEvent& event) {
        paints++;
        event.Skip();
    });
    const double withOptions = RestCpuPercent(kRestSeconds);
    const int antsPaints = paints;
    wxMenuBar* bar = frame->GetMenuBar();
    bar->Check(ZEPH_EDIT_ID_SHOW_OUTLINE, false);
    bar->Check(ZEPH_EDIT_ID_SHOW_HANDLES, false);
    view->ShowSelection(needle != nullptr ? needle->GetParent() : nullptr);
    const double withoutOptions = RestCpuPercent(kRestSeconds);
    printf("At rest for %d s each (CPU of one core)\n", kRestSeconds);
    printf("  baseline, outline and box off    %6.2f %%\n", withoutOptions);
    printf("  outline and box on (ants)        %6.2f %%   target < 10 %%: %s (%d paints)\n", withOptions,
           withOptions < 10 ? "met" : "NOT met", antsPaints);
    return 0;
}
