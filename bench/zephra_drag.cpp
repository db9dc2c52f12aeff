// The editor view's drag engine at 1920 x 1080, opened as the editor
// program opens it, on a container of 1,000 shapes (rectangles, ellipses
// and lines) selected in the object tree and grabbed by its move marker.
//
// Move step: what every mouse move of a drag does to the view (the drag
// matrix, the outline and box following the mouse, the handles rebuilt).
// Target: under 1 ms.
//
// Live step: the same move applied to the object (ApplyDrag: the matrix
// into all 1,000 shapes, the property window reloaded and the selection
// taken again), beside the move step alone. Target: under 16 ms, one frame
// at 60 Hz.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_zephra_drag
#include <cstdio>
#include <vector>

#include "benchclock.h"
#include "zephraeditorbench.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/editor/zephboardview.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephellipse.h"
#include "zephra/zephline.h"
#include "zephra/zephrectangle.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kShapes = 1000;
constexpr int kSteps = 200;

}  // namespace

int main(int argc, char** argv)
{
    EditorBench bench(argc, argv);
    ZephboardView* view = bench.SizeView(kWidth, kHeight);
    if (view == nullptr)
        return 1;
    DashEditFrame* frame = bench.Frame();
    Zephboard* board = frame->GetDashboard();
    ZephContainer* group = new ZephContainer;
    board->GetFirstChild()->AppendChild(group);
    for (int i = 0; i < kShapes; i++) {
        switch (i % 3) {
        case 0:
            group->AppendChild(new ZephRectangle);
            break;
        case 1:
            group->AppendChild(new ZephEllipse);
            break;
        default:
            group->AppendChild(new ZephLine);
        }
    }
    DashObjectView* tree = frame->GetObjectTree();
    tree->RebuildTree();
    tree->GetTreeCtrl()->SelectItem(tree->FindItem(group));
    EditorBench::Settle();
    const wxPoint marker = view->GetHandleCentre(ZEPH_HANDLE_MOVE);
    if (view->GetSelectedObject() != group || marker == wxPoint(-1, -1)) {
        fprintf(stderr, "the container is not selected with its handles\n");
        return 1;
    }
    view->BeginDrag(marker, ZEPH_HANDLE_MOVE);

    // Back and forth by a pixel: the container ends where it started.
    std::vector<double> move, live;
    for (int i = 0; i < kSteps; i++) {
        const wxPoint point = marker + wxPoint(i % 2 == 0 ? 1 : -1, 0);
        double t = NowMs();
        view->DragTo(point);
        view->RebuildHandles();
        move.push_back(NowMs() - t);
        t = NowMs();
        view->ApplyDrag(point);
        live.push_back(NowMs() - t);
    }
    view->EndDrag();

    const double moveMs = BenchMedian(move), liveMs = BenchMedian(live);
    printf("Drag of a container of %d shapes at %d x %d (median of %d steps)\n", kShapes, kWidth, kHeight, kSteps);
    printf("  move step (matrix, outline, handles) %7.3f ms   target < 1 ms: %s\n", moveMs,
           moveMs < 1 ? "met" : "NOT met");
    printf("  live step (ApplyDrag, reload)        %7.3f ms   target < 16 ms: %s\n", liveMs,
           liveMs < 16 ? "met" : "NOT met");
    printf("  baseline: the move step alone        %7.3f ms\n", moveMs);
    return 0;
}
