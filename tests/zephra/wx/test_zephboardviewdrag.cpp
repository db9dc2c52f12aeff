// Dragging the selection's handles in the editor view: live and on release,
// Escape, a lost capture, a real drag with the pointer, and the frame's
// accelerators reached from the view after a drag.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include <wx/menu.h>
#include <wx/propgrid/propgrid.h>
#include <wx/uiaction.h>

#include "displayfocus.h"
#include "editortest.h"
#include "zephra/editor/dashobjectproperties.h"
#include "zephra/editor/dashobjectview.h"
#include "zephra/zephcontainer.h"
#include "pgraphics/pggeometry.h"
#include "foundation/pfilememorybuffer.h"
#include "zephra/zephrectangle.h"
#include "zephra/zephroundrectangle.h"
#include "zephra/zephxmlfile.h"

namespace {

using namespace zephtest;

class ZephboardViewDrag : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // A rectangle (box 10, 5, 30 x 20) in a container on the first
        // layer.
        m_Group = new ZephContainer;
        Board()->GetFirstChild()->AppendChild(m_Group);
        m_Rect = new ZephRectangle;
        m_Group->AppendChild(m_Rect);
        Frame()->GetObjectTree()->RebuildTree();
        Frame()->SetModified(false);
    }

    // Escape after a live drag puts a copy of the object, taken at the
    // press, in its place: the fixture's objects are found again.
    void FindObjectsAgain()
    {
        m_Group = static_cast<ZephContainer*>(Board()->GetFirstChild()->GetLastChild());
        m_Rect = static_cast<ZephRectangle*>(m_Group->GetFirstChild());
    }
    void Select(ZephObject* object)
    {
        ASSERT_NO_FATAL_FAILURE(SelectObject(object));
        ASSERT_EQ(View()->GetSelectedObject(), object);
    }
    void Escape()
    {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(View());
        View()->GetEventHandler()->ProcessEvent(key);
    }

    // The object's outline box in design units, as drawn.
    ZephBox ObjectBox(ZephObject* object)
    {
        const wxSize size = View()->GetClientSize();
        ZephEditContext scratch(Board(), size.x, size.y);
        ZephRenderInfo info(scratch.Get(), size.x, size.y);
        cairo_path_t* path = object->GetHitPath(&info);
        cairo_matrix_t placement;
        object->GetParent()->GetTransform(&placement, true);
        PGTransformPath(path, &placement);
        ZephBox box = ZephPathExtents(scratch.Get(), path);
        cairo_path_destroy(path);
        return box;
    }
    // Pixels as design units across and down.
    double UnitsX(int pixels) { return pixels * 100.0 / View()->GetClientSize().x; }
    double UnitsY(int pixels) { return pixels * 100.0 / View()->GetClientSize().y; }

    ZephContainer* m_Group = nullptr;
    ZephRectangle* m_Rect = nullptr;
};

void ExpectNearBox(const ZephBox& box, const ZephBox& expected, double tolerance)
{
    EXPECT_NEAR(box.x, expected.x, tolerance);
    EXPECT_NEAR(box.y, expected.y, tolerance);
    EXPECT_NEAR(box.width, expected.width, tolerance);
    EXPECT_NEAR(box.height, expected.height, tolerance);
}

TEST_F(ZephboardViewDrag, LiveDragChangesTheObjectAtEveryMove)
{
    ASSERT_NO_FATAL_FAILURE(Select(m_Rect));
    const ZephBox start = ObjectBox(m_Rect);
    const wxPoint corner = View()->GetHandleCentre(ZEPH_HANDLE_BOTTOM_RIGHT);
    Press(corner);
    ASSERT_TRUE(View()->IsDragging());
    EXPECT_TRUE(View()->HasCapture());
    MoveTo(corner + wxPoint(40, 20));
    EXPECT_FALSE(View()->IsCrosshairOn());
    const double tolerance = 0.05;
    ExpectNearBox(ObjectBox(m_Rect), ZephBox{start.x, start.y, start.width + UnitsX(40), start.height + UnitsY(20)},
                  tolerance);
    EXPECT_TRUE(Frame()->IsModified());
    MoveTo(corner + wxPoint(60, 30));
    Release(corner + wxPoint(60, 30));
    ExpectNearBox(ObjectBox(m_Rect), ZephBox{start.x, start.y, start.width + UnitsX(60), start.height + UnitsY(30)},
                  tolerance);
    EXPECT_FALSE(View()->IsDragging());
    EXPECT_FALSE(View()->HasCapture());
    EXPECT_TRUE(View()->IsCrosshairOn());
    // The view took the changed object again.
    ExpectNearBox(View()->GetBoundingBox(), ObjectBox(m_Rect), 1e-6);
}

TEST_F(ZephboardViewDrag, WithoutLiveTransformOnlyTheReleaseChangesTheObject)
{
    SetOption(ZEPH_EDIT_ID_LIVE_TRANSFORM, false);
    ASSERT_NO_FATAL_FAILURE(Select(m_Rect));
    const ZephBox start = ObjectBox(m_Rect);
    const wxPoint marker = View()->GetHandleCentre(ZEPH_HANDLE_MOVE);
    Press(marker);
    MoveTo(marker + wxPoint(50, 25));
    // The shown box moved; the object did not.
    ExpectNearBox(View()->GetBoundingBox(), ZephBox{start.x + UnitsX(50), start.y + UnitsY(25), start.width, start.height},
                  0.05);
    ExpectNearBox(ObjectBox(m_Rect), start, 1e-6);
    EXPECT_FALSE(Frame()->IsModified());
    Release(marker + wxPoint(50, 25));
    ExpectNearBox(ObjectBox(m_Rect), ZephBox{start.x + UnitsX(50), start.y + UnitsY(25), start.width, start.height},
                  0.05);
    EXPECT_TRUE(Frame()->IsModified());
}

// The move marker is held inside the design area while the object goes
// past its edge: each live step moves the object exactly as far as the
// pointer moved, so a path that crosses an edge and comes back leaves the
// object where the pointer's path puts it, and wiggles at the edge do not
// carry it off.
TEST_F(ZephboardViewDrag, LiveMovePastTheEdgeFollowsThePointer)
{
    // Pointer positions as design units from the press (the rectangle's box
    // is 10, 5, 30 x 20).
    struct Step {
        double x, y;
    };
    struct Path {
        const char* name;
        std::vector<Step> steps;
    };
    const Path paths[] = {
        {"out of the left edge and back", {{-8, 0}, {-16, 0}, {-22, 0}, {-22.3, 0}, {-22, 0}, {-22.3, 0}, {-22, 0},
                                           {-12, 0}, {-3, 0}}},
        {"out of the top edge and back", {{0, -4}, {0, -12}, {0, -12.4}, {0, -12}, {0, -12.4}, {0, -12}, {0, 2}}},
        {"past the top-left corner and back", {{-25, -15}, {-25.4, -15.4}, {-25, -15}, {-25.4, -15.4}, {1, 1}}},
        {"out of the right edge and back", {{40, 0}, {75, 0}, {78, 0}, {78.4, 0}, {78, 0}, {20, 0}}},
        {"out of the bottom edge and back", {{0, 50}, {0, 88}, {0, 88.4}, {0, 88}, {0, 88.4}, {0, 30}}},
    };
    const wxSize size = View()->GetClientSize();
    auto pixels = [&size](const Step& s) {
        return wxPoint(static_cast<int>(std::lround(s.x * size.x / 100)),
                       static_cast<int>(std::lround(s.y * size.y / 100)));
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        // A fresh rectangle for each path.
        m_Group->DeleteAllChildren();
        m_Rect = new ZephRectangle;
        m_Group->AppendChild(m_Rect);
        Frame()->GetObjectTree()->RebuildTree();
        ASSERT_NO_FATAL_FAILURE(Select(m_Rect));
        const ZephBox start = ObjectBox(m_Rect);
        ASSERT_NEAR(start.x, 10, 1);
        const wxPoint marker = View()->GetHandleCentre(ZEPH_HANDLE_MOVE);
        Press(marker);
        ASSERT_TRUE(View()->IsDragging());
        bool crossed = false;
        wxPoint offset;
        for (const Step& step : path.steps) {
            offset = pixels(step);
            MoveTo(marker + offset);
            const ZephBox box = ObjectBox(m_Rect);
            crossed = crossed || box.x < 0 || box.y < 0 || box.x + box.width > 100 || box.y + box.height > 100;
            EXPECT_NEAR(box.x - start.x, UnitsX(offset.x), 0.01) << "at " << step.x << ", " << step.y;
            EXPECT_NEAR(box.y - start.y, UnitsY(offset.y), 0.01) << "at " << step.x << ", " << step.y;
        }
        Release(marker + offset);
        EXPECT_TRUE(crossed) << "the path never took the object past an edge";
        ExpectNearBox(ObjectBox(m_Rect), ZephBox{start.x + UnitsX(offset.x), start.y + UnitsY(offset.y), start.width,
                                                 start.height},
                      0.01);
    }
}

TEST_F(ZephboardViewDrag, EscapeUndoesALiveDragAndTheAngle)
{
    // A live resize of the rectangle, undone.
    ASSERT_NO_FATAL_FAILURE(Select(m_Rect));
    const ZephBox start = ObjectBox(m_Rect);
    const wxPoint corner = View()->GetHandleCentre(ZEPH_HANDLE_TOP_LEFT);
    Press(corner);
    MoveTo(corner + wxPoint(-30, 12));
    MoveTo(corner + wxPoint(-45, 20));
    EXPECT_GT(ObjectBox(m_Rect).width, start.width + 1);
    Escape();
    FindObjectsAgain();
    EXPECT_FALSE(View()->IsDragging());
    EXPECT_FALSE(View()->HasCapture());
    ExpectNearBox(ObjectBox(m_Rect), start, 1e-6);
    ExpectNearBox(View()->GetBoundingBox(), start, 1e-6);

    // A live turn of the container, undone: the angle comes back too.
    ASSERT_NO_FATAL_FAILURE(Select(m_Group));
    const wxSize size = View()->GetClientSize();
    // The rotate marker's far circle: 200 pixels right of the rotation
    // point (50, 50) at angle 0.
    const wxPoint arm(size.x / 2 + 200, size.y / 2);
    ASSERT_EQ(View()->HitTestHandles(arm), ZEPH_HANDLE_ROTATE);
    const ZephBox groupStart = ObjectBox(m_Group);
    Press(arm);
    MoveTo(wxPoint(size.x / 2, size.y / 2 + 200));
    EXPECT_NEAR(m_Group->GetRotationAngle(), 90, 1);
    EXPECT_NEAR(View()->GetShownRotationAngle(), 90, 1);
    Escape();
    FindObjectsAgain();
    EXPECT_EQ(m_Group->GetRotationAngle(), 0);
    ExpectNearBox(ObjectBox(m_Group), groupStart, 1e-6);
}

// A live drag with the pointer, ended by Escape on the keyboard, as the
// user does it: the key goes through the display wherever its focus is
// (the editor, a tool window, another program) and undoes the drag.
TEST_F(ZephboardViewDrag, RealEscapeUndoesAPointerDragWhereverTheFocusIs)
{
    enum Where { EDITOR_FRAME, PROPERTY_WINDOW, OTHER_PROGRAM };
    // Each case presses another handle: a press where the last one was
    // would be the second click of a double click.
    const struct {
        const char* name;
        Where where;
        int handle;
        wxPoint drag;
    } cases[] = {{"the editor frame", EDITOR_FRAME, ZEPH_HANDLE_BOTTOM_RIGHT, wxPoint(60, 40)},
                 {"the property window", PROPERTY_WINDOW, ZEPH_HANDLE_TOP_LEFT, wxPoint(-50, -20)},
                 {"another program", OTHER_PROGRAM, ZEPH_HANDLE_RIGHT, wxPoint(70, 0)}};
    DisplayFocus keyboard;
    wxUIActionSimulator mouse;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Select(m_Rect));
        const ZephBox start = ObjectBox(m_Rect);
        const wxPoint corner = View()->GetHandleCentre(c.handle);
        Frame()->Raise();
        mouse.MouseMove(View()->ClientToScreen(corner));
        ASSERT_TRUE(PumpUntil([this, corner] { return View()->GetLastMousePosition() == corner; }));
        mouse.MouseDown();
        ASSERT_TRUE(PumpUntil([this] { return View()->IsDragging(); }));
        const wxPoint end = corner + c.drag;
        mouse.MouseMove(View()->ClientToScreen(end));
        ASSERT_TRUE(PumpUntil([this, end] { return View()->GetLastMousePosition() == end; }));
        ASSERT_GT(ObjectBox(m_Rect).width, start.width + 1);
        if (c.where == EDITOR_FRAME) {
            ASSERT_NO_FATAL_FAILURE(keyboard.ToWindow(Frame()));
        }
        else if (c.where == PROPERTY_WINDOW) {
            ASSERT_NO_FATAL_FAILURE(keyboard.ToWindow(Frame()->GetPropertiesFrame()));
        }
        else {
            ASSERT_NO_FATAL_FAILURE(keyboard.ToOtherProgram());
        }
        ASSERT_NO_FATAL_FAILURE(keyboard.Key("Escape"));
        EXPECT_TRUE(PumpUntil([this] { return !View()->IsDragging(); })) << "Escape did not reach the drag";
        FindObjectsAgain();
        ExpectNearBox(ObjectBox(m_Rect), start, 1e-6);
        mouse.MouseUp();
        Pump(30);
        // The release after Escape is no drag: the object stays.
        ExpectNearBox(ObjectBox(m_Rect), start, 1e-6);
        if (View()->IsDragging())
            View()->EndDrag();
    }
}

// The document as the editor saves it.
std::string DocumentXml(Zephboard* board)
{
    PFileMemoryBuffer memory;
    int64_t size = 0;
    EXPECT_EQ(memory.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), 0u);
    EXPECT_EQ(ZephXmlFile().SaveToStream(&memory, board), 0u);
    EXPECT_EQ(memory.GetDataSize(&size), 0u);
    return std::string(reinterpret_cast<const char*>(memory.GetData()), static_cast<size_t>(size));
}

// A live drag by the pointer far out and part of the way back, then Escape
// before the release: the document is byte for byte what it was before the
// press, pen widths and corner radii too (each step scales them by its own
// factors, which no inverse of the steps' product undoes). A drag ended by
// the release keeps what it did.
TEST_F(ZephboardViewDrag, EscapeAfterALiveDragRestoresTheObjectExactly)
{
    ZephRoundRectangle* rounded = new ZephRoundRectangle;
    rounded->m_RoundRectRadius = 1.343;
    rounded->GetPen().SetWidth(0.2238);
    m_Group->AppendChild(rounded);
    Frame()->GetObjectTree()->RebuildTree();
    const struct {
        const char* name;
        bool container;
        int handle;
        wxPoint out, back;
    } cases[] = {
        {"move", false, ZEPH_HANDLE_MOVE, wxPoint(360, 120), wxPoint(-200, -40)},
        {"top-left corner", false, ZEPH_HANDLE_TOP_LEFT, wxPoint(-360, -90), wxPoint(200, 50)},
        {"top edge", false, ZEPH_HANDLE_TOP, wxPoint(0, -150), wxPoint(0, 90)},
        {"top-right corner", false, ZEPH_HANDLE_TOP_RIGHT, wxPoint(360, -90), wxPoint(-180, 40)},
        {"left edge", false, ZEPH_HANDLE_LEFT, wxPoint(-360, 0), wxPoint(250, 0)},
        {"right edge", false, ZEPH_HANDLE_RIGHT, wxPoint(360, 0), wxPoint(-300, 0)},
        {"bottom-left corner", false, ZEPH_HANDLE_BOTTOM_LEFT, wxPoint(-300, 120), wxPoint(150, -60)},
        {"bottom edge", false, ZEPH_HANDLE_BOTTOM, wxPoint(0, 150), wxPoint(0, -100)},
        {"bottom-right corner", false, ZEPH_HANDLE_BOTTOM_RIGHT, wxPoint(360, 150), wxPoint(-250, -100)},
        {"rotation of the container", true, ZEPH_HANDLE_ROTATE, wxPoint(-150, 180), wxPoint(-120, -60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FindObjectsAgain();
        ZephObject* object = c.container ? static_cast<ZephObject*>(m_Group) : m_Group->GetLastChild();
        ASSERT_EQ(object->GetTypeId(), c.container ? ZEPH_TYPE_CONTAINER : ZEPH_TYPE_ROUND_RECTANGLE);
        ASSERT_NO_FATAL_FAILURE(Select(object));
        ZephObject* parent = object->GetParent();
        const std::string before = DocumentXml(Board());
        // The rotate marker's far circle: 200 pixels right of the rotation
        // point (50, 50) at angle 0.
        const wxSize size = View()->GetClientSize();
        const wxPoint start =
            c.container ? wxPoint(size.x / 2 + 200, size.y / 2) : View()->GetHandleCentre(c.handle);
        ASSERT_EQ(View()->HitTestHandles(start), c.handle);
        ASSERT_NO_FATAL_FAILURE(Press(start));
        for (int i = 1; i <= 12; i++)
            MoveTo(start + wxPoint(c.out.x * i / 12, c.out.y * i / 12));
        for (int i = 1; i <= 6; i++)
            MoveTo(start + c.out + wxPoint(c.back.x * i / 6, c.back.y * i / 6));
        // The saved documents are compressed: compared, not printed.
        ASSERT_FALSE(DocumentXml(Board()) == before) << "the drag changed nothing";
        ASSERT_NO_FATAL_FAILURE(Escape());
        EXPECT_FALSE(View()->IsDragging());
        EXPECT_TRUE(DocumentXml(Board()) == before) << "the document is not as it was before the drag";
        // The view and the property window show the object put back.
        ZephObject* restored = parent->GetLastChild();
        ZephObject* shown = Frame()->GetObjectTree()->GetSelectedObject();
        EXPECT_EQ(View()->GetSelectedObject(), shown);
        EXPECT_EQ(shown, restored);
        EXPECT_NE(Frame()->GetPropertiesFrame()->GetPropertyGrid()->GetPropertyByName(wxS("Object_Visible")), nullptr);
    }

    // The release keeps the drag, with the pen scaled at each step.
    FindObjectsAgain();
    ZephRoundRectangle* last = static_cast<ZephRoundRectangle*>(m_Group->GetLastChild());
    ASSERT_NO_FATAL_FAILURE(Select(last));
    const double width = last->GetPen().GetWidth();
    ASSERT_NO_FATAL_FAILURE(DragHandle(ZEPH_HANDLE_RIGHT, wxPoint(360, 0), 12));
    EXPECT_GT(last->GetPen().GetWidth(), width * 1.05);
}

TEST_F(ZephboardViewDrag, EscapeWithoutLiveTransformChangesNothing)
{
    SetOption(ZEPH_EDIT_ID_LIVE_TRANSFORM, false);
    ASSERT_NO_FATAL_FAILURE(Select(m_Rect));
    const ZephBox start = ObjectBox(m_Rect);
    const wxPoint corner = View()->GetHandleCentre(ZEPH_HANDLE_RIGHT);
    Press(corner);
    MoveTo(corner + wxPoint(70, 0));
    Escape();
    Release(corner + wxPoint(70, 0));  // the drag is over: nothing happens
    ExpectNearBox(ObjectBox(m_Rect), start, 1e-6);
    ExpectNearBox(View()->GetBoundingBox(), start, 1e-6);
    EXPECT_FALSE(Frame()->IsModified());
}

TEST_F(ZephboardViewDrag, LostCaptureKeepsWhatALiveDragChanged)
{
    ASSERT_NO_FATAL_FAILURE(Select(m_Rect));
    const ZephBox start = ObjectBox(m_Rect);
    const wxPoint marker = View()->GetHandleCentre(ZEPH_HANDLE_MOVE);
    Press(marker);
    MoveTo(marker + wxPoint(30, 0));
    View()->ReleaseMouse();  // as when another window takes the mouse
    wxMouseCaptureLostEvent lost(View()->GetId());
    lost.SetEventObject(View());
    View()->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(View()->IsDragging());
    EXPECT_EQ(View()->GetDragHandle(), ZEPH_HANDLE_NONE);
    ExpectNearBox(ObjectBox(m_Rect), ZephBox{start.x + UnitsX(30), start.y, start.width, start.height}, 0.05);
    // Further moves are no drag.
    MoveTo(marker + wxPoint(80, 0));
    ExpectNearBox(ObjectBox(m_Rect), ZephBox{start.x + UnitsX(30), start.y, start.width, start.height}, 0.05);
}

TEST_F(ZephboardViewDrag, PointerDragsTheMoveMarker)
{
    LoadGauge();
    ZephObject* needle = Board()->GetLastChild()->GetFirstChild();
    ASSERT_EQ(needle->GetTypeId(), ZEPH_TYPE_NEEDLE);
    ASSERT_NO_FATAL_FAILURE(Select(needle));
    const ZephBox start = ObjectBox(needle);
    const wxPoint marker = View()->GetHandleCentre(ZEPH_HANDLE_MOVE);
    ASSERT_NE(marker, wxPoint(-1, -1));
    wxUIActionSimulator mouse;
    Frame()->Raise();
    Pump(50);
    mouse.MouseMove(View()->ClientToScreen(marker));
    ASSERT_TRUE(PumpUntil([this, marker] { return View()->GetLastMousePosition() == marker; }));
    mouse.MouseDown();
    ASSERT_TRUE(PumpUntil([this] { return View()->IsDragging(); }));
    for (int step = 1; step <= 6; step++) {
        mouse.MouseMove(View()->ClientToScreen(marker + wxPoint(step * 15, step * 10)));
        Pump(20);
    }
    ASSERT_TRUE(PumpUntil([this, marker] { return View()->GetLastMousePosition() == marker + wxPoint(90, 60); }));
    SaveWindowScreenshot(Frame(), wxS("ZephboardViewDrag_in_progress"));
    mouse.MouseUp();
    ASSERT_TRUE(PumpUntil([this] { return !View()->IsDragging(); }));
    const ZephBox moved = ObjectBox(needle);
    EXPECT_NEAR(moved.x - start.x, Board()->WindowToDesign(90, 0, 0, 0, View()->GetClientSize().x,
                                                           View()->GetClientSize().y).x -
                                       Board()->WindowToDesign(0, 0, 0, 0, View()->GetClientSize().x,
                                                               View()->GetClientSize().y).x,
                0.1);
    EXPECT_GT(moved.y, start.y + 1);
    EXPECT_NEAR(moved.width, start.width, 0.01);
    EXPECT_TRUE(Frame()->IsModified());
}

TEST_F(ZephboardViewDrag, CtrlSOverTheViewAfterADragSaves)
{
    const std::string path = Temp("gauge.zph");
    std::filesystem::copy_file(Utf8(BuiltDashboard("gauge.zph")), path);
    wxTEST_DIALOG(EXPECT_TRUE(Frame()->LoadFile(wxString::FromUTF8(path))), GuiExpectMessage(wxOK));
    ZephObject* needle = Board()->GetLastChild()->GetFirstChild();
    ASSERT_NO_FATAL_FAILURE(Select(needle));
    const std::string before = ReadBytes(path);
    Frame()->Raise();
    ASSERT_NO_FATAL_FAILURE(DragHandle(ZEPH_HANDLE_MOVE, wxPoint(30, 20)));
    ASSERT_TRUE(Frame()->IsModified());
    // The drag leaves the focus on the view; the key goes as the user types
    // it, through the display, with the pointer over the view.
    ASSERT_TRUE(PumpUntil([this] { return View()->HasFocus(); })) << "the drag left the view without the focus";
    wxUIActionSimulator user;
    user.MouseMove(View()->ClientToScreen(wxPoint(10, 10)));
    Pump(50);
    user.Char('s', wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([this] { return !Frame()->IsModified(); })) << "Ctrl+S over the view saved nothing";
    EXPECT_NE(ReadBytes(path), before);
}

}  // namespace
