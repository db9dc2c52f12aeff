// The editor's object tree on a dashboard of 5,000 objects (two layers of
// containers holding shapes, texts and needles), opened as the editor
// program opens it.
//
// Rebuild: RebuildTree and the labelling of the whole tree, as after File
// Open.
//
// Property change: one changed row of the selected object, the way the
// grid reports it (the object reads the grid back, the whole tree is
// relabelled, the editor marked modified, the view redrawn and its
// selection taken again), beside relabelling that one item alone. Target:
// under 100 ms, since every typed change goes this way.
//
// Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" bench_zephra_objecttree
#include <algorithm>
#include <cstdio>
#include <vector>

#include <wx/propgrid/propgrid.h>

#include "benchclock.h"
#include "zephraeditorbench.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephellipse.h"
#include "zephra/zephlayer.h"
#include "zephra/zephneedle.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephtext.h"

namespace {

// Object ids are set by the editor's rows and the file reader only: the
// row it is.
void SetObjectId(ZephObject* object, int n)
{
    wxPropertyGrid* grid = new wxPropertyGrid(wxTheApp->GetTopWindow());
    object->FillPropertyGrid(grid);
    grid->SetPropertyValue(wxS("Object_Id"), wxString::Format(wxS("G%d"), n));
    object->OnPropertyChanged(grid);
    grid->Destroy();
}

constexpr int kObjects = 5000;
constexpr int kRebuilds = 10;
constexpr int kChanges = 40;

// Two layers of containers of four objects each, until the dashboard holds
// the count (the root and the layers included). Every container has an id,
// every needle a description, so labels are more than type names.
void Fill(Zephboard* board, int count)
{
    board->DeleteAllChildren();
    ZephLayer* layers[2] = {new ZephLayer, new ZephLayer};
    board->AppendChild(layers[0]);
    board->AppendChild(layers[1]);
    int made = 3;
    for (int i = 0; made < count; i++) {
        ZephContainer* group = new ZephContainer;
        layers[i % 2]->AppendChild(group);
        SetObjectId(group, i);
        made++;
        ZephObject* children[4] = {new ZephRectangle, new ZephEllipse, new ZephText, new ZephNeedle};
        children[3]->SetDescription(PString(wxString::Format(wxS("needle %d"), i)));
        for (ZephObject* child : children) {
            if (made < count) {
                group->AppendChild(child);
                made++;
            } else {
                delete child;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    EditorBench bench(argc, argv);
    DashEditFrame* frame = bench.Frame();
    if (frame == nullptr)
        return 1;
    DashObjectView* tree = frame->GetObjectTree();
    Zephboard* board = frame->GetDashboard();
    Fill(board, kObjects);

    std::vector<double> rebuild;
    for (int i = 0; i < kRebuilds; i++) {
        const double t = NowMs();
        tree->RebuildTree();
        tree->RefreshItemLabels();
        rebuild.push_back(NowMs() - t);
    }
    const size_t items = tree->GetTreeCtrl()->GetCount();

    // A text in the middle of the dashboard, selected as a user would.
    ZephObject* target = board->GetFirstChild()->GetChildAt(300)->GetChildAt(2);
    const wxTreeItemId item = tree->FindItem(target);
    tree->GetTreeCtrl()->SelectItem(item);
    EditorBench::Settle();
    wxPropertyGrid* grid = frame->GetPropertiesFrame()->GetPropertyGrid();
    std::vector<double> change, relabel;
    for (int i = 0; i < kChanges; i++) {
        double t = NowMs();
        grid->ChangePropertyValue(wxS("Object_Description"), wxString::Format(wxS("d%d"), i));
        change.push_back(NowMs() - t);
        t = NowMs();
        tree->RefreshItemLabels(item);
        relabel.push_back(NowMs() - t);
    }
    const bool applied = target->GetDescription().Compare(PString(u"d39")) == 0;

    printf("Object tree of %zu items (median)\n", items);
    printf("  RebuildTree and labels           %8.2f ms\n", BenchMedian(rebuild));
    printf("  baseline, relabel one item       %8.3f ms\n", BenchMedian(relabel));
    printf("  one property change              %8.2f ms   target < 100 ms: %s%s\n", BenchMedian(change),
           BenchMedian(change) < 100 ? "met" : "NOT met", applied ? "" : " (the change did not reach the object!)");
    return applied ? 0 : 1;
}
