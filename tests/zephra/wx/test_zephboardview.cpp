// The editor view: what it shows of a selection under the frame's options,
// the regeneration note, the crosshair, and the gauge dashboard with a
// selection on screen.
#include <gtest/gtest.h>

#include <functional>

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/menu.h>

#include "editortest.h"
#include "zephra/zephcontainer.h"
#include "zephra/zephlayer.h"
#include "zephra/zephellipse.h"

namespace {

using namespace zephtest;

// The first object of the type below the object, depth first.
ZephObject* FindType(ZephObject* top, int32_t type)
{
    for (ZephObject* object = top; object != nullptr; object = ZephNextInPreOrder(object, top)) {
        if (object->GetTypeId() == type)
            return object;
    }
    return nullptr;
}

int CountPoints(const cairo_path_t* path)
{
    int count = 0;
    for (int i = 0; path != nullptr && i < path->num_data; i += path->data[i].header.length)
        count += path->data[i].header.length - 1;
    return count;
}

class ZephboardView : public EditorTest {
protected:
    // One whole paint into a picture of the view's size.
    wxImage PaintImage()
    {
        const wxSize size = View()->GetClientSize();
        wxBitmap bitmap(size);
        {
            wxMemoryDC dc(bitmap);
            View()->Paint(dc);
        }
        return bitmap.ConvertToImage();
    }
    // How many pixels of the picture pass the test.
    static int Count(const wxImage& image, const std::function<bool(int, int, int)>& test)
    {
        int count = 0;
        const unsigned char* p = image.GetData();
        for (int i = 0; i < image.GetWidth() * image.GetHeight(); i++, p += 3)
            count += test(p[0], p[1], p[2]) ? 1 : 0;
        return count;
    }
    // A container on the first layer holding one ellipse.
    ZephContainer* AddGroup()
    {
        ZephContainer* group = new ZephContainer;
        Board()->GetFirstChild()->AppendChild(group);
        group->AppendChild(new ZephEllipse);
        return group;
    }
};

TEST_F(ZephboardView, OptionsDecideWhatASelectionShows)
{
    ZephContainer* group = AddGroup();
    ZephObject* leaf = group->GetFirstChild();
    struct Case {
        const char* name;
        ZephObject* object;
        bool outline, exact, handles, cornerLock;
        bool showsOutline, boxOutline, showsBox;
        std::vector<int> present;
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Case cases[] = {
        {"group", group, true, false, true, false, true, true, true, all},
        {"group, exact outline", group, true, true, true, false, true, false, true, all},
        {"group, corner lock", group, true, false, true, true, true, true, true, {0, 2, 5, 7, 8, 9}},
        {"group, no box", group, true, false, false, false, true, true, false, {}},
        {"group, no outline", group, false, false, true, false, false, false, true, all},
        {"leaf", leaf, true, false, true, false, true, false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"leaf, corner lock", leaf, true, false, true, true, true, false, true, {0, 2, 5, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetOption(ZEPH_EDIT_ID_SHOW_OUTLINE, c.outline);
        SetOption(ZEPH_EDIT_ID_EXACT_OUTLINE, c.exact);
        SetOption(ZEPH_EDIT_ID_SHOW_HANDLES, c.handles);
        SetOption(ZEPH_EDIT_ID_CORNER_LOCK, c.cornerLock);
        View()->ShowSelection(c.object);
        EXPECT_EQ(View()->GetOutline() != nullptr, c.showsOutline);
        if (c.showsOutline && c.boxOutline) {
            EXPECT_EQ(CountPoints(View()->GetOutline()), 5);  // the box: move, three lines, close, move
        }
        if (c.showsOutline && !c.boxOutline) {
            EXPECT_GT(CountPoints(View()->GetOutline()), 5);
        }
        EXPECT_EQ(View()->GetBoundingBox().width > 0, c.showsBox);
        std::vector<int> present;
        for (int i = 0; i < ZEPH_HANDLE_COUNT; i++) {
            if (View()->GetHandle(i) != nullptr)
                present.push_back(i);
        }
        EXPECT_EQ(present, c.present);
    }
}

TEST_F(ZephboardView, DashboardAndNothingShowNothing)
{
    for (ZephObject* object : {static_cast<ZephObject*>(Board()), static_cast<ZephObject*>(nullptr)}) {
        View()->ShowSelection(object);
        EXPECT_EQ(View()->GetOutline(), nullptr);
        EXPECT_EQ(View()->GetBoundingBox().width, 0);
        EXPECT_EQ(View()->GetBoundingBox().height, 0);
        for (int i = 0; i < ZEPH_HANDLE_COUNT; i++)
            EXPECT_EQ(View()->GetHandle(i), nullptr) << i;
    }
}

TEST_F(ZephboardView, TickMarksTemplatesAreWorkedOnThroughTheTickMarks)
{
    LoadGauge();
    ZephObject* ticks = FindType(Board(), ZEPH_TYPE_TICK_MARKS);
    ASSERT_NE(ticks, nullptr);
    ASSERT_NE(ticks->GetFirstChild(), nullptr);
    View()->ShowSelection(ticks->GetFirstChild());
    EXPECT_EQ(View()->GetSelectedObject(), ticks);
    EXPECT_GT(View()->GetBoundingBox().width, 10);  // the whole ring of ticks
}

TEST_F(ZephboardView, RegenerationNoteAfterASizeChangeOnly)
{
    // Transparent layers show what lies under the dashboard: the note.
    Board()->SetRenderFlags(ZEPH_RENDER_TRANSPARENT);
    auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
    PaintImage();
    EXPECT_EQ(Count(PaintImage(), red), 0);
    Frame()->SetSize(Frame()->GetSize() + wxSize(-40, -30));
    ASSERT_TRUE(PumpUntil([this] { return Board()->IsModified(); }));
    EXPECT_GT(Count(PaintImage(), red), 50);
    EXPECT_EQ(Count(PaintImage(), red), 0);
}

TEST_F(ZephboardView, CrosshairAtTheLastPointUnlessItIsMinusOne)
{
    Command(ZEPH_EDIT_ID_NEW);  // no layers: the grey background only
    auto line = [](int r, int g, int b) { return r == 224 && g == 224 && b == 224; };
    View()->DrawCrosshair(wxPoint(-1, -1));
    EXPECT_EQ(Count(PaintImage(), line), 0);
    View()->DrawCrosshair(wxPoint(120, 80));
    EXPECT_EQ(View()->GetLastMousePosition(), wxPoint(120, 80));
    const wxImage image = PaintImage();
    const wxSize size = View()->GetClientSize();
    int column = 0, row = 0;
    for (int y = 20; y < size.y; y++)  // below the render time
        column += line(image.GetRed(120, y), image.GetGreen(120, y), image.GetBlue(120, y)) ? 1 : 0;
    for (int x = 0; x < size.x; x++)
        row += line(image.GetRed(x, 80), image.GetGreen(x, 80), image.GetBlue(x, 80)) ? 1 : 0;
    EXPECT_GE(column, size.y - 25);
    EXPECT_GE(row, size.x - 5);
}

TEST_F(ZephboardView, GaugeWithASelectionOnScreen)
{
    LoadGauge();
    ZephObject* needle = FindType(Board(), ZEPH_TYPE_NEEDLE);
    ASSERT_NE(needle, nullptr);
    ZephObject* group = needle->GetParent();
    View()->ShowSelection(group);
    ASSERT_NE(View()->GetHandle(ZEPH_HANDLE_MOVE), nullptr);
    View()->DrawCrosshair(wxPoint(View()->GetClientSize().x / 3, View()->GetClientSize().y / 3));
    // The handles are white squares outlined with the ants.
    const wxImage image = PaintImage();
    ZephEditContext scratch(Board(), View()->GetClientSize().x, View()->GetClientSize().y);
    int x = 0, y = 0;
    ASSERT_TRUE(ZephHandlePathCentre(scratch.Get(), View()->GetHandle(ZEPH_HANDLE_BOTTOM_RIGHT), &x, &y));
    EXPECT_EQ(image.GetRed(x, y), 255);
    EXPECT_EQ(image.GetGreen(x, y), 255);
    EXPECT_EQ(image.GetBlue(x, y), 255);
    SaveWindowScreenshot(Frame(), wxS("ZephboardView_gauge_selection"));
    Frame()->SetClientSize(800, 480);
    Pump(100);
    View()->ShowSelection(needle);
    SaveWindowScreenshot(Frame(), wxS("ZephboardView_gauge_800x480"));
}

}  // namespace
