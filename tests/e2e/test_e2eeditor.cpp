// The dashboard editor's round trip through the real programs: zephedit
// opens a dashboard of the default skin set; an object is added through the
// object tree's context menu, its colour set in the property grid and its
// corner handle dragged; the saved file reads back and writes the same
// bytes; packed into a skin set and loaded with the settings' "Load Skin
// Set", the new object shows on drivalto's dashboard.

#include <gtest/gtest.h>

#ifdef ZEPHEDIT_PROGRAM

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2efixture.h"
#include "foundation/pstring.h"
#include "zephra/zephboard.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephxmlfile.h"

namespace {

constexpr uint32_t kMagenta = 0xFF00FF;

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bounding box of the pixels of one colour; false when there is none.
bool FindColour(const E2eImage& image, uint32_t colour, int* left, int* top, int* right, int* bottom)
{
    *left = *top = INT32_MAX;
    *right = *bottom = -1;
    for (int y = image.y; y < image.y + image.height; ++y)
        for (int x = image.x; x < image.x + image.width; ++x)
            if (image.At(x, y) == colour) {
                *left = std::min(*left, x);
                *top = std::min(*top, y);
                *right = std::max(*right, x);
                *bottom = std::max(*bottom, y);
            }
    return *right >= 0;
}

// The property grid's category bands (their top and bottom), down a
// column of its value side.
struct Band {
    int top, bottom;
};
std::vector<Band> FindCategoryBands(const E2eImage& grid, int column)
{
    std::vector<Band> bands;
    auto grey = [](uint32_t p) {
        return E2eRed(p) >= 200 && E2eRed(p) <= 240 && std::abs(E2eRed(p) - E2eBlue(p)) <= 6 &&
               std::abs(E2eRed(p) - E2eGreen(p)) <= 4;
    };
    for (int y = grid.y; y < grid.y + grid.height; ++y) {
        if (!grey(grid.At(column, y)))
            continue;
        const int top = y;
        while (y < grid.y + grid.height && grey(grid.At(column, y)))
            ++y;
        if (y - top >= 12)
            bands.push_back({top, y - 1});
    }
    return bands;
}

// The highlighted item of a tree (the theme's selection blue) in its left
// half: the centre of its row; -1 when none is.
int FindSelectedRow(const E2eImage& tree)
{
    auto blue = [](uint32_t p) { return E2eBlue(p) > 150 && E2eRed(p) < 120; };
    for (int y = tree.y; y < tree.y + tree.height; ++y)
        for (int x = tree.x; x < tree.x + tree.width / 2; ++x) {
            if (!blue(tree.At(x, y)))
                continue;
            int end = y;
            while (end < tree.y + tree.height && blue(tree.At(x, end)))
                ++end;
            return (y + end) / 2;
        }
    return -1;
}

class E2eEditorTest : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (IsSkipped())
            return;
        // The skin set as its build stages it: dashboards and INI files.
        skinFolder = home.GetPath() + "/skin";
        std::filesystem::create_directories(skinFolder);
        for (auto& entry : std::filesystem::directory_iterator(DRIVALTO_SKINSET_STAGE)) {
            const std::string target = skinFolder + "/" + entry.path().filename().string();
            std::filesystem::copy_file(entry.path(), target);
            ownFiles.push_back(target);
        }
        skinSet = home.GetPath() + "/edited.zphs";
        ownFiles.push_back(skinSet);
        const std::string output = home.GetPath() + "/editor";
        std::filesystem::create_directories(output);
        ownFiles.push_back(output + "/stdout.txt");
        ownFiles.push_back(output + "/stderr.txt");
        // The editor's window layout as a user left it: the property window
        // tall enough for a shape's rows.
        const std::string configFolder = home.GetPath() + "/.config/drivalto";
        std::filesystem::create_directories(configFolder);
        editorConfig = configFolder + "/zephra.conf";
        std::ofstream(editorConfig) << "Zephra_X=0\nZephra_Y=0\nZephra_Width=1300\nZephra_Height=760\n"
                                       "DashObjectView_X=1310\nDashObjectView_Y=0\nDashObjectView_Width=600\n"
                                       "DashObjectView_Height=300\nDashObjectView_Visible=1\n"
                                       "DashObjectProperties_X=1310\nDashObjectProperties_Y=320\n"
                                       "DashObjectProperties_Width=600\nDashObjectProperties_Height=750\n"
                                       "DashObjectProperties_Visible=1\nXYPosFrame_Visible=0\n"
                                       "NeedleTesterFrame_Visible=0\n";
        ownFiles.push_back(editorConfig);
        // The toolkit's file chooser keeps its settings and recent files.
        ownFiles.push_back(home.GetPath() + "/.cache/dconf/user");
        ownFiles.push_back(home.GetPath() + "/.local/share/recently-used.xbel");
    }

    void TearDown() override
    {
        editor.Kill();
        E2eTest::TearDown();
    }

    unsigned long WaitForEditorWindow(const std::string& title)
    {
        unsigned long window = 0;
        E2eWaitFor([&] { return (window = screen.FindWindow(editor.GetPid(), title)) != 0; }, 20000);
        return window;
    }

    bool Rect(unsigned long window, int* x, int* y, int* width, int* height)
    {
        return screen.GetWindowRect(window, x, y, width, height);
    }

    std::string skinFolder;
    std::string skinSet;
    std::string editorConfig;
    E2eProgram editor{screen, home.GetPath() + "/editor"};
};

TEST_F(E2eEditorTest, AnObjectAddedColouredAndDraggedShowsOnTheDashboard)
{
    const std::string dashboard = skinFolder + "/gauges.zph";
    const std::string original = ReadBytes(dashboard);
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(editor.StartCommand({ZEPHEDIT_PROGRAM, dashboard}));
    const unsigned long treeWindow = WaitForEditorWindow("Objects");
    const unsigned long gridWindow = WaitForEditorWindow("Properties");
    ASSERT_NE(treeWindow, 0u) << editor.GetStderr();
    ASSERT_NE(gridWindow, 0u) << editor.GetStderr();
    // The frame is titled with the file, marked while it has changes.
    const std::string title = "Zephra Editor - [" + dashboard + "]";
    const unsigned long frame = WaitForEditorWindow(title);
    ASSERT_NE(frame, 0u) << editor.GetStderr();
    // A dashboard that keeps its aspect ratio opens with a word on where
    // objects stay visible.
    unsigned long info = 0;
    ASSERT_TRUE(E2eWaitFor([&] { return (info = screen.FindWindow(editor.GetPid(), "Info")) != 0; }, 10000))
        << "no aspect-ratio note";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot("editor-opened");
    int ix, iy, iw, ih;
    ASSERT_TRUE(Rect(info, &ix, &iy, &iw, &ih));
    for (int attempt = 0; attempt < 3 && screen.FindWindow(editor.GetPid(), "Info"); ++attempt) {
        screen.Tap(ix + iw / 2, iy + ih - 12);
        E2eWaitFor([&] { return !screen.FindWindow(editor.GetPid(), "Info"); }, 2000);
    }
    ASSERT_EQ(screen.FindWindow(editor.GetPid(), "Info"), 0u);

    // The tree: the dashboard's item is selected; a tap on it gives the
    // tree the keys, Down twice goes to the second (top) layer under it,
    // and its context menu adds a rectangle (Add Object, its eighth entry).
    int tx, ty, tw, th;
    ASSERT_TRUE(Rect(treeWindow, &tx, &ty, &tw, &th));
    const int row = FindSelectedRow(screen.Grab(tx, ty, tw, th));
    ASSERT_GT(row, 0) << "no selected item in the tree";
    screen.Tap(tx + 60, row);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 2; ++i) {
        screen.Key("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const int layerRow = FindSelectedRow(screen.Grab(tx, ty, tw, th));
    ASSERT_GT(layerRow, row) << "Down did not select the layer";
    screen.Tap(tx + 60, layerRow, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Screenshot("editor-context-menu");
    for (const char* key : {"Down", "Right"}) {
        screen.Key(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (int i = 0; i < 7; ++i) {
        screen.Key("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Screenshot("editor-add-rectangle");
    screen.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Screenshot("editor-added");

    // The grid: the new rectangle's rows; its brush colour is the row under
    // the fourth category (Object, Rectangle, Pen, Brush).
    int gx, gy, gw, gh;
    ASSERT_TRUE(Rect(gridWindow, &gx, &gy, &gw, &gh));
    const std::vector<Band> bands = FindCategoryBands(screen.Grab(gx, gy, gw, gh), gx + gw - 40);
    ASSERT_GE(bands.size(), 4u) << "the rectangle's categories are not in the grid";
    const int rowHeight = bands[3].bottom - bands[3].top + 1;
    const int colourRow = bands[3].bottom + rowHeight / 2 + 1;
    screen.Tap(gx + gw * 2 / 3, colourRow);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen.KeyWith("Control_L", "a");
    screen.Type("(255,0,255)");
    screen.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Screenshot("editor-coloured");

    // The view: the rectangle drawn magenta, its corner handle dragged out.
    int fx, fy, fw, fh;
    ASSERT_TRUE(Rect(frame, &fx, &fy, &fw, &fh));
    int left, top, right, bottom;
    ASSERT_TRUE(E2eWaitFor([&] { return FindColour(screen.Grab(fx, fy, fw, fh), kMagenta, &left, &top, &right, &bottom); },
                           5000))
        << "the rectangle is not drawn in the colour";
    const int width = right - left, height = bottom - top;
    // The bottom-right handle: the white square just off the fill's corner
    // (the box takes in the pen).
    int hx = 0, hy = 0, count = 0;
    const E2eImage corner = screen.Grab(right, bottom, 30, 30);
    for (int y = corner.y; y < corner.y + corner.height; ++y)
        for (int x = corner.x; x < corner.x + corner.width; ++x)
            if (corner.At(x, y) == 0xFFFFFF) {
                hx += x;
                hy += y;
                ++count;
            }
    ASSERT_GT(count, 4) << "no handle at the corner";
    hx /= count;
    hy /= count;
    screen.Drag(hx, hy, hx + width / 2, hy + height / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Screenshot("editor-dragged");
    EXPECT_EQ(screen.GetWindowTitle(frame), title.substr(0, title.size() - 1) + " *]");
    int left2, top2, right2, bottom2;
    ASSERT_TRUE(FindColour(screen.Grab(fx, fy, fw, fh), kMagenta, &left2, &top2, &right2, &bottom2));
    EXPECT_NEAR(left2, left, 3);
    EXPECT_NEAR(top2, top, 3);
    EXPECT_GT(right2 - left2, width * 5 / 4) << "the drag did not widen the rectangle";
    EXPECT_GT(bottom2 - top2, height * 5 / 4) << "the drag did not heighten the rectangle";

    // Saved in place by Ctrl+S over the view, as a user saves after a drag,
    // and closed by the File menu's Close (its fifth entry).
    auto fileMenu = [&](int entry) {
        screen.Tap(fx + 18, fy + 12);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < entry; ++i) {
            screen.Key("Down");
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        screen.Key("Return");
    };
    screen.KeyWith("Control_L", "s");
    ASSERT_TRUE(E2eWaitFor([&] { return screen.GetWindowTitle(frame) == title; }, 5000))
        << "still marked changed: " << screen.GetWindowTitle(frame);
    ASSERT_NE(ReadBytes(dashboard), original) << "nothing saved";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fileMenu(5);
    const int status = editor.WaitForExit(10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << editor.GetStderr();

    // The file reads back with the rectangle as the layer's last object,
    // grown by the drag, and writes the same bytes again.
    const std::string saved = ReadBytes(dashboard);
    {
        Zephboard board;
        ASSERT_EQ(ZephXmlFile().LoadFromFile(E2eWide(dashboard), &board, false, false), 0u);
        ASSERT_GT(board.GetChildCount(), 0u);
        ZephObject* layer = board.GetChildAt(board.GetChildCount() - 1);
        ASSERT_GT(layer->GetChildCount(), 1u);
        ZephObject* added = layer->GetChildAt(layer->GetChildCount() - 1);
        ASSERT_EQ(added->GetTypeId(), ZEPH_TYPE_RECTANGLE);
        const PGSize size = static_cast<ZephRectangle*>(added)->GetSize();
        EXPECT_GT(size.x, 30.0 * 1.25);
        EXPECT_GT(size.y, 20.0 * 1.25);
        const std::string again = home.GetPath() + "/again.zph";
        ASSERT_EQ(ZephXmlFile().SaveToFile(E2eWide(again), &board), 0u);
        EXPECT_TRUE(ReadBytes(again) == saved) << "the saved dashboard does not write back byte for byte";
        std::filesystem::remove(again);
    }

    // Packed into a skin set, loaded through the settings' Zephra page.
    const std::string pack = std::string(DRIVALTO_RESOURCEPACK) + " --deflated '" + skinFolder + "' '" + skinSet + "'";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser("tcp://127.0.0.1:9"));
    ASSERT_NO_FATAL_FAILURE(StartProgram({"-demomode"}));
    ASSERT_NO_FATAL_FAILURE(OpenSettingsPage(3));
    int x, y, w, h;
    ASSERT_TRUE(FindView(&x, &y, &w, &h));
    Screenshot("editor-settings-zephra");
    screen.Tap(x + 303, y + 148);
    ASSERT_NE(WaitForDialog("Load Dashboard Skin Set", 10000), 0u) << "no file dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    screen.KeyWith("Control_L", "l");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screen.Type(skinSet);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Screenshot("editor-load-skin-set");
    screen.Key("Return");
    ASSERT_TRUE(E2eWaitFor([&] { return !screen.FindWindow(program.GetPid(), "Load Dashboard Skin Set"); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screen.Key("b", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));

    // The dashboards: the rectangle where the editor put it.
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(0));
    ASSERT_TRUE(FindView(&x, &y, &w, &h));
    EXPECT_TRUE(E2eWaitFor([&] { return FindColour(screen.Grab(x, y, w, h), kMagenta, &left, &top, &right, &bottom); },
                           8000))
        << "the edited dashboard is not shown";
    Screenshot("editor-on-dashboard");
    EXPECT_GT(right - left, w / 5);
    // "Start Data Logging", "Log File Management", "Main Menu", "Cancel".
    ASSERT_NO_FATAL_FAILURE(QuitFromDashboards(2, 4));
}

}  // namespace

#endif  // ZEPHEDIT_PROGRAM
