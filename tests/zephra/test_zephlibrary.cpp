// The host's entry functions: loading, walking the tree, the polling list,
// screen actions by id and touches (fill and outline rules, covering by
// later objects and layers, and agreement with what is drawn).
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "boardtesthelpers.h"
#include "foundation/filetesthelpers.h"
#include "pgraphics/canvas.h"
#include "zephra/zephcondition.h"
#include "zephra/zephlibrary.h"
#include "zephra/zephneedle.h"
#include "zephra/zephstatetracker.h"
#include "zephra/zephuihooks.h"

namespace {

using filetest::P;
using filetest::S;
using zephtest::AddShape;
using zephtest::LayerAt;
using zephtest::ReadAttributes;
using zephtest::SetObjectId;
using zephtest::TestShape;

const PGColor kRed(255, 0, 0, 255);

// A standard vector lets EXPECT_EQ compare names and order at once and print both lists when they
// differ.
std::vector<std::string> Texts(const PArrayString& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.GetCount(); i++)
        out.push_back(S(list[i]));
    return out;
}

// An object that binds the given value names and records the calls the
// tree walks make on it.
class Bound : public TestShape {
public:
    // The log and the tag are kept as plain pointers and not owned, so both must outlive the
    // object. The tests pass string literals as tags and declare the log before the board, so that
    // the log is destroyed last.
    Bound(std::vector<const char*> names, std::vector<std::string>* log, const char* tag)
        : TestShape(0, 0, 10, 10), m_Names(std::move(names)), m_Log(log), m_Tag(tag)
    {
    }
    // The names are returned with their spelling unchanged and duplicates kept, so any merging
    // seen in the tests comes from the walk.
    PArrayString GetValueNames() const override
    {
        PArrayString names;
        for (const char* name : m_Names)
            names.Add(P(name));
        return names;
    }
    void RefreshValue(Zephboard*) override { m_Log->push_back(std::string("refresh ") + m_Tag); }
    // The unnamed integer is not recorded. The number at the end of a log entry is the maximum
    // interval, the last argument of the call.
    void SetDataSmoothing(bool enable, int32_t, bool interpolation, uint64_t maxIntervalMs) override
    {
        m_Log->push_back(std::string("smooth ") + m_Tag + (enable ? " on " : " off ") +
                         (interpolation ? "interpolated " : "stepped ") + std::to_string(maxIntervalMs));
    }
    std::vector<const char*> m_Names;
    std::vector<std::string>* m_Log;
    const char* m_Tag;
};

TEST(ZephLibraryWalks, RefreshAndSmoothingReachEveryObjectParentsFirst)
{
    std::vector<std::string> log;
    Zephboard board;
    auto* outer = new Bound({}, &log, "outer");
    LayerAt(board, 0)->AppendChild(outer);
    // The inner object hangs below the outer one, so the log shows whether a parent is visited
    // before its child.
    outer->AppendChild(new Bound({}, &log, "inner"));
    outer->SetVisible(false);  // hidden objects keep their values current
    LayerAt(board, 1)->AppendChild(new Bound({}, &log, "front"));

    ZephRefreshValues(&board);
    // The order is depth first within a layer, then on to the next layer.
    EXPECT_EQ(log, (std::vector<std::string>{"refresh outer", "refresh inner", "refresh front"}));
    log.clear();
    ZephSetDataSmoothing(&board, true, 500, true, 500);
    EXPECT_EQ(log, (std::vector<std::string>{"smooth outer on interpolated 500", "smooth inner on interpolated 500",
                                             "smooth front on interpolated 500"}));
    log.clear();
    // The walk can start at an object below the board. It covers that object and its children and
    // leaves the one on the other layer alone.
    ZephSetDataSmoothing(outer, false, 0, false, 20);
    EXPECT_EQ(log, (std::vector<std::string>{"smooth outer off stepped 20", "smooth inner off stepped 20"}));
    log.clear();
    // A null root is accepted and calls nothing, so the cleared log stays empty.
    ZephSetDataSmoothing(nullptr, true, 0, true, 1);
    ZephRefreshValues(nullptr);
    EXPECT_TRUE(log.empty());
}

TEST(ZephLibraryWalks, PollingListHasTheVisibleNamesOnceInTreeOrder)
{
    std::vector<std::string> log;
    Zephboard board;
    auto* gauge = new Bound({"SAE.RPM", "INTERNAL.IS_RECORDING"}, &log, "gauge");
    LayerAt(board, 0)->AppendChild(gauge);
    // sae.rpm differs from the parent's SAE.RPM in case only. It must not be listed again, and the
    // spelling met first is the one kept.
    gauge->AppendChild(new Bound({"sae.rpm", "SAE.VSS"}, &log, "child"));
    auto* hidden = new Bound({"SAE.MAF"}, &log, "hidden");
    // This child's own flag stays on; its name is missing from the list because its parent is
    // hidden.
    hidden->AppendChild(new Bound({"SAE.IAT"}, &log, "under hidden"));
    hidden->SetVisible(false);
    LayerAt(board, 0)->AppendChild(hidden);
    LayerAt(board, 1)->AppendChild(new Bound({"internal.is_connected", "SAE.ECT", "INTERNAL.IS_PLAYING"}, &log, "f"));

    EXPECT_EQ(Texts(ZephGetValueNames(&board, true)),
              (std::vector<std::string>{"SAE.RPM", "INTERNAL.IS_RECORDING", "SAE.VSS", "internal.is_connected",
                                        "SAE.ECT", "INTERNAL.IS_PLAYING"}));
    // With false the names starting with INTERNAL are left out, whatever their case:
    // internal.is_connected disappears too.
    EXPECT_EQ(Texts(ZephGetValueNames(&board, false)), (std::vector<std::string>{"SAE.RPM", "SAE.VSS", "SAE.ECT"}));

    // A hidden layer contributes nothing; the root's own flag hides nothing.
    LayerAt(board, 1)->SetVisible(false);
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(&board, "<p><visible>no</visible></p>"));
    EXPECT_EQ(Texts(ZephGetValueNames(&board, false)), (std::vector<std::string>{"SAE.RPM", "SAE.VSS"}));

    // Collecting into a list that already holds names adds only new ones.
    PArrayString names;
    names.Add(u"SAE.VSS");
    // The name already in the list keeps its place at the front, and the new ones follow in tree
    // order. The child adds nothing, since both of its names are there by then.
    ZephCollectValueNames(gauge, names);
    EXPECT_EQ(Texts(names), (std::vector<std::string>{"SAE.VSS", "SAE.RPM", "INTERNAL.IS_RECORDING"}));
    EXPECT_EQ(ZephGetValueNames(nullptr, true).GetCount(), 0u);
}

// ---- objects by id ----

class ZephLibraryObjects : public ::testing::Test {
protected:
    // The two shapes have ids that differ in case only, so one lookup matches both, and the one on
    // the lower layer comes first. The tracker gets its states in the order Up, Down, which the
    // stepping test relies on.
    void SetUp() override
    {
        m_First = AddShape(LayerAt(m_Board, 0), 0, 0, 10, 10, kRed);
        m_Second = AddShape(LayerAt(m_Board, 1), 0, 0, 10, 10, kRed);
        SetObjectId(m_First, "Lamp");
        SetObjectId(m_Second, "lamp");
        m_Tracker = new ZephStateTracker;
        SetObjectId(m_Tracker, "Button");
        for (const char* id : {"Up", "Down"}) {
            auto* item = new ZephStateItem;
            item->SetStateId(P(id));
            m_Tracker->AppendChild(item);
        }
        LayerAt(m_Board, 1)->AppendChild(m_Tracker);
        // This comes after the last id is set, because the actions by id below must find these
        // objects.
        m_Board.RebuildObjectIds();
    }
    // The board holds the tree; the pointers below merely look into it and are not deleted by the
    // fixture.
    Zephboard m_Board;
    TestShape* m_First = nullptr;
    TestShape* m_Second = nullptr;
    ZephStateTracker* m_Tracker = nullptr;
};

TEST_F(ZephLibraryObjects, ShowHideAndToggleActOnTheFirstObjectOfAnId)
{
    EXPECT_TRUE(ZephHasObject(&m_Board, u"LAMP"));
    EXPECT_FALSE(ZephHasObject(&m_Board, u"Gone"));
    EXPECT_EQ(ZephFindObject(&m_Board, u"lamp"), m_First);

    // Both shapes answer to this id, but hiding stops at the first match, as the two checks below
    // show.
    EXPECT_TRUE(ZephHideObject(&m_Board, u"lamp"));
    EXPECT_FALSE(m_First->IsVisible(true));
    EXPECT_TRUE(m_Second->IsVisible(true));
    PArrayPointer found;
    ZephFindObjects(&m_Board, found, u"Lamp", false);
    EXPECT_EQ(found.GetCount(), 2u);
    // The last argument limits the search to visible objects. The list already holds two entries
    // and ends up with one, so a search replaces its contents rather than adding to them.
    ZephFindObjects(&m_Board, found, u"Lamp", true);
    ASSERT_EQ(found.GetCount(), 1u);
    EXPECT_EQ(found.GetPtr(0), m_Second);

    EXPECT_TRUE(ZephShowObject(&m_Board, u"Lamp"));
    EXPECT_TRUE(m_First->IsVisible(true));
    // Toggling reads the own flag, not the effective visibility.
    LayerAt(m_Board, 0)->SetVisible(false);
    // The shape's own flag is still on although its layer is hidden, so the toggle must switch it
    // off. A toggle based on effective visibility would try to show it instead.
    EXPECT_TRUE(ZephToggleObject(&m_Board, u"Lamp"));
    EXPECT_FALSE(m_First->IsVisible(true));
    EXPECT_TRUE(ZephToggleObject(&m_Board, u"Lamp"));
    // The layer is still hidden here, so this also shows that IsVisible(true) looks at the
    // object's own flag alone.
    EXPECT_TRUE(m_First->IsVisible(true));

    // The three actions share one signature, so the same two refusals, an unknown id and a null
    // board, are checked on each of them.
    for (auto action : {ZephHideObject, ZephShowObject, ZephToggleObject}) {
        EXPECT_FALSE(action(&m_Board, u"Gone"));
        EXPECT_FALSE(action(nullptr, u"Lamp"));
    }
    // Objects without a binding refuse the value actions; text needs a text
    // object.
    EXPECT_FALSE(ZephSetObjectValueName(&m_Board, u"Lamp", u"SAE.RPM"));
    EXPECT_FALSE(ZephApplyObjectValueExpression(&m_Board, u"Lamp", u"x"));
    EXPECT_FALSE(ZephSetObjectUnitSystem(&m_Board, u"Lamp", ZEPH_UNITS_ENGLISH));
    EXPECT_FALSE(ZephSetObjectValueType(&m_Board, u"Lamp", ZEPH_VALUE_VALUE_STRING));
    EXPECT_FALSE(ZephSetObjectText(&m_Board, u"Lamp", u"Hello"));
    EXPECT_FALSE(ZephSetObjectValueName(&m_Board, u"Gone", u"SAE.RPM"));
}

TEST_F(ZephLibraryObjects, ValueActionsReachTheBindingOfTheObject)
{
    auto* warn = new ZephCondition;
    SetObjectId(warn, "Warn");
    LayerAt(m_Board, 0)->AppendChild(warn);
    // The condition was added after SetUp had built the ids, so they are built again before it is
    // looked up.
    m_Board.RebuildObjectIds();
    EXPECT_TRUE(ZephSetObjectValueName(&m_Board, u"warn", u"SAE.VSS"));
    EXPECT_TRUE(ZephSetObjectUnitSystem(&m_Board, u"Warn", ZEPH_UNITS_ENGLISH));
    EXPECT_EQ(S(warn->GetValue1().GetValueName()), "SAE.VSS");
    EXPECT_EQ(warn->GetValue1().GetUnitSystem(), ZEPH_UNITS_ENGLISH);
    // The text is evaluated as an expression, and its result becomes the value of the first
    // binding.
    EXPECT_TRUE(ZephApplyObjectValueExpression(&m_Board, u"Warn", u"12"));
    EXPECT_EQ(warn->GetValue1().GetNumericValue(), 12);
    // The value 12 does not equal the constant 0 that the new condition compares with.
    EXPECT_FALSE(warn->Evaluate());
    // The type is switched to a string before the next expression is applied, so that its result
    // is kept as text. The inner quotes there make the 0 a string inside the expression.
    EXPECT_TRUE(ZephSetObjectValueType(&m_Board, u"Warn", ZEPH_VALUE_VALUE_STRING));
    EXPECT_TRUE(ZephApplyObjectValueExpression(&m_Board, u"Warn", u"\"0\""));
    EXPECT_TRUE(warn->Evaluate());  // the text "0" equals the constant "0"
    EXPECT_EQ(S(warn->GetValue2().GetValueName()), "SAE.RPM");  // binding 2 untouched
}

TEST_F(ZephLibraryObjects, StatesOnlyForTrackers)
{
    EXPECT_TRUE(ZephIsStateTracker(&m_Board, u"button"));
    EXPECT_FALSE(ZephIsStateTracker(&m_Board, u"Lamp"));
    EXPECT_FALSE(ZephIsStateTracker(&m_Board, u"Gone"));
    // The state functions return 1 when a state was set and 0 otherwise, unlike the true or false
    // of the other actions.
    EXPECT_EQ(ZephSetObjectState(&m_Board, u"Button", u"Down"), 1);
    EXPECT_EQ(S(m_Tracker->GetCurrentState()), "Down");
    // An unknown state is refused and leaves Down current. The step that follows proves it: Down
    // is the last of the two states, so the next one wraps round to Up.
    EXPECT_EQ(ZephSetObjectState(&m_Board, u"Button", u"Sideways"), 0);
    EXPECT_EQ(ZephNextObjectState(&m_Board, u"Button"), 1);
    EXPECT_EQ(S(m_Tracker->GetCurrentState()), "Up");
    // Lamp exists but is no tracker, so the result is the same 0 as for a missing board.
    EXPECT_EQ(ZephSetObjectState(&m_Board, u"Lamp", u"Up"), 0);
    EXPECT_EQ(ZephNextObjectState(&m_Board, u"Lamp"), 0);
    EXPECT_EQ(ZephNextObjectState(nullptr, u"Button"), 0);
}

// ---- loading ----

std::vector<std::string> g_Asked;
// The hooks are plain functions with no argument for test data, so their answers and counts pass
// through globals.
int g_Errors = 0;
const char* g_Answer = "";

// Each prompt is recorded before it is answered, so the test can check both how often and what was
// asked.
PString Answer(const PString& message, const PString&)
{
    g_Asked.push_back(S(message));
    return P(g_Answer);
}
void CountError(const PString&, const PString&)
{
    g_Errors++;
}

TEST(ZephLibraryLoad, LoadIndexesIdsAndRefusesAWrongOpenPassword)
{
    // The table is static because its address is handed over and must stay valid until the hooks
    // are taken out again at the end of the test.
    static const ZephUiHooks hooks = {nullptr, nullptr, Answer, CountError};
    ZephSetUiHooks(&hooks);
    // The smallest useful tree: a board with a single child whose id is Back. The two passwords
    // differ, so the cases can tell which of them opens it.
    const std::string text =
        "<?xml version=\"1.0\"?><kvx_zeph_tree><kvx_zephboard major_version=\"1\" minor_version=\"0\" "
        "open_password=\"Open\" edit_password=\"Edit\"><zephboard_object><zeph_object><zeph_object_type>1"
        "</zeph_object_type><zeph_object_properties/><zeph_object_children><zeph_object><zeph_object_type>2"
        "</zeph_object_type><zeph_object_properties><object_id>Back</object_id><scale_x>1</scale_x>"
        "<scale_y>1</scale_y></zeph_object_properties><zeph_object_children/></zeph_object>"
        "</zeph_object_children></zeph_object></zephboard_object></kvx_zephboard></kvx_zeph_tree>";
    struct Case {
        const char* answer;
        bool loaded;
        // Each refusal must report one error. The edit password is refused just like an empty
        // answer.
        int errors;
    } cases[] = {{"Open", true, 0}, {"Edit", false, 1}, {"", false, 1}};
    for (const Case& c : cases) {
        // The globals keep their contents between cases, so they are reset before each load.
        g_Asked.clear();
        g_Errors = 0;
        g_Answer = c.answer;
        PFileMemoryBuffer memory;
        ASSERT_EQ(memory.OpenExternal(text.data(), static_cast<uint32_t>(text.size())), PFILE_OK);
        Zephboard* board = ZephLoadDashboard(&memory);
        EXPECT_EQ(board != nullptr, c.loaded) << c.answer;
        // Only the open password is asked for.
        EXPECT_EQ(g_Asked, (std::vector<std::string>{"Please enter the password to open this dashboard:"}));
        EXPECT_EQ(g_Errors, c.errors);
        // Loading leaves the caller's stream open, whether or not the password was right.
        EXPECT_TRUE(memory.IsOpen());
        if (board != nullptr) {
            // The test never builds the ids itself, so finding the object proves that loading
            // does. The lookup ignores case here too.
            EXPECT_EQ(ZephFindObject(board, u"back"), board->GetFirstChild());
            EXPECT_TRUE(ZephIsModified(board));
        }
        // For the refused cases the pointer is null, so this call must accept null as well.
        ZephDeleteDashboard(board);
    }
    EXPECT_EQ(ZephLoadDashboard(nullptr), nullptr);
    // The hooks are removed so that tests running later in the same process do not reach them.
    ZephSetUiHooks(nullptr);
}

// ---- touches ----

// A 200 x 200 target: one design unit is two pixels.
constexpr int kSide = 200;

// Touch functions take target pixels, so the design units of the tables are doubled here for the
// 200 pixel target.
bool HitAt(Zephboard& board, ZephObject* object, double designX, double designY)
{
    return ZephHitTestObject(&board, kSide, kSide, designX * 2, designY * 2, object);
}

TEST(ZephLibraryTouches, FillAndOutlineRules)
{
    // The shape spans 20 to 60 on both axes, and the row y = 40 crosses its left edge at x = 20,
    // away from the corners. A pen 4 wide reaches from 18 to 22, so 18.5 and 21.5 hit while 17.5
    // and 23 miss. With children the outline is 2 wide whatever the pen, from 19 to 21, so 19.2
    // hits and 18.5 misses.
    struct Case {
        int32_t brushStyle;
        int32_t penStyle;
        double penWidth;
        bool withChild;
        double x;  // design units, on the row y = 40
        bool hit;
    } cases[] = {
        // Filled and outlined: inside, and outside beyond the pen.
        {ZEPH_BRUSH_SOLID, ZEPH_PEN_SOLID, 0.5, false, 40, true},
        {ZEPH_BRUSH_SOLID, ZEPH_PEN_SOLID, 0.5, false, 19, false},
        // Unfilled: only the outline, within half the pen's width.
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_SOLID, 4, false, 40, false},
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_SOLID, 4, false, 21.5, true},
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_SOLID, 4, false, 18.5, true},
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_SOLID, 4, false, 17.5, false},
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_SOLID, 4, false, 23, false},
        // No outline: the pen's width does not count.
        {ZEPH_BRUSH_SOLID, ZEPH_PEN_TRANSPARENT, 4, false, 18.5, false},
        // Neither: the fill is tested anyway.
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_TRANSPARENT, 4, false, 40, true},
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_TRANSPARENT, 4, false, 18.5, false},
        // With children: fill, then an outline 2 units wide whatever the pen.
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_TRANSPARENT, 4, true, 40, true},
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_SOLID, 4, true, 19.2, true},
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_SOLID, 4, true, 18.5, false},
        // A pen width that is no number tests the fill alone.
        {ZEPH_BRUSH_SOLID, ZEPH_PEN_SOLID, std::nan(""), false, 40, true},
        {ZEPH_BRUSH_TRANSPARENT, ZEPH_PEN_SOLID, std::nan(""), false, 20, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own board, so no child or pen setting carries over to the next.
        Zephboard board;
        TestShape* shape = AddShape(LayerAt(board, 0), 20, 20, 40, 40, kRed);
        shape->GetBrush().m_Style = c.brushStyle;
        shape->GetPen().SetStyle(c.penStyle);
        shape->GetPen().SetWidth(c.penWidth);
        // The child sits in the corner at the origin, far from the tested points, so its mere
        // presence is what changes the rule.
        if (c.withChild)
            AddShape(shape, 0, 0, 1, 1, kRed);
        EXPECT_EQ(HitAt(board, shape, c.x, 40), c.hit)
            << "brush " << c.brushStyle << " pen " << c.penStyle << " width " << c.penWidth << " child "
            << c.withChild << " x " << c.x;
    }
}

TEST(ZephLibraryTouches, AMitredCornerReachesBeyondHalfThePenWidth)
{
    // A triangle whose 20-degree tip at (10, 50) points left: its mitre
    // runs 1 / sin(10 degrees) half-widths, about 5.8 units at width 2.
    struct Spike : ZephObject {
        // The copied path belongs to the caller, who must free it. The current path is cleared
        // before building, so that no earlier outline gets in, and again after copying, so that
        // none is left in the context.
        cairo_path_t* GetHitPath(ZephRenderInfo* info) override
        {
            cairo_t* cr = info->m_Context;
            cairo_new_path(cr);
            cairo_move_to(cr, 10, 50);
            // The two far corners lie 10 degrees above and below the axis, which makes the
            // 20-degree tip.
            cairo_line_to(cr, 90, 50 - 80 * std::tan(10 * M_PI / 180));
            cairo_line_to(cr, 90, 50 + 80 * std::tan(10 * M_PI / 180));
            // Closing the path makes the tip a join. An open path would end there in caps, and no
            // mitre would form.
            cairo_close_path(cr);
            cairo_path_t* path = cairo_copy_path(cr);
            cairo_new_path(cr);
            return path;
        }
    };
    Zephboard board;
    auto* spike = new Spike;
    spike->GetBrush().m_Style = ZEPH_BRUSH_TRANSPARENT;
    spike->GetPen().SetWidth(2);
    LayerAt(board, 0)->AppendChild(spike);
    // Half the pen's width is 1, so the mitre reaches from x = 10 to about 4.2. The point at 6 is
    // therefore hit and the one at 3 is not, while a plain distance of 1 from the outline would
    // miss both.
    EXPECT_TRUE(HitAt(board, spike, 6, 50));
    EXPECT_FALSE(HitAt(board, spike, 3, 50));
    EXPECT_FALSE(HitAt(board, spike, 30, 50));  // inside, unfilled
}

TEST(ZephLibraryTouches, NothingIsHitOnATargetWithoutAreaOrWithoutAnOutline)
{
    Zephboard board;
    TestShape* shape = AddShape(LayerAt(board, 0), 0, 0, 100, 100, kRed);
    // This point hits on a valid target, so the misses below come from the one thing each of them
    // changes.
    EXPECT_TRUE(ZephHitTestObject(&board, 10, 10, 5, 5, shape));
    for (auto size : {std::make_pair(0, 10), std::make_pair(10, 0), std::make_pair(-5, 10)})
        EXPECT_FALSE(ZephHitTestObject(&board, size.first, size.second, 0, 0, shape));
    EXPECT_FALSE(ZephHitTestObject(nullptr, 10, 10, 5, 5, shape));
    EXPECT_FALSE(ZephHitTestObject(&board, 10, 10, 5, 5, nullptr));
    ZephObject plain;  // no outline
    EXPECT_FALSE(ZephHitTestObject(&board, 10, 10, 5, 5, &plain));
    // A container scaled to nothing draws nothing there.
    auto* flat = new ZephContainer;
    // A zero scale gives a matrix without an inverse, so a pixel cannot be mapped back into the
    // container. The expected answer is simply a miss.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(flat, "<p><visible>yes</visible><scale_x>0</scale_x><scale_y>1</scale_y></p>"));
    LayerAt(board, 1)->AppendChild(flat);
    TestShape* inside = AddShape(flat, 0, 0, 100, 100, kRed);
    EXPECT_FALSE(ZephHitTestObject(&board, 10, 10, 0, 5, inside));
}

TEST(ZephLibraryTouches, LaterSiblingsAndHigherLayersCover)
{
    Zephboard board;
    // The lamp spans 10 to 40 and its later sibling 25 to 55, so they overlap from 25 to 40. The
    // dial spans 60 to 90, with a shape from 70 to 80 above it on the next layer.
    TestShape* lamp = AddShape(LayerAt(board, 0), 10, 10, 30, 30, kRed);
    TestShape* cover = AddShape(LayerAt(board, 0), 25, 25, 30, 30, kRed);
    TestShape* dial = AddShape(LayerAt(board, 0), 60, 60, 30, 30, kRed);
    auto* group = new ZephContainer;
    LayerAt(board, 1)->AppendChild(group);
    AddShape(group, 70, 70, 10, 10, kRed);
    SetObjectId(lamp, "Lamp");
    SetObjectId(dial, "Dial");
    board.RebuildObjectIds();

    // Design units are doubled to pixels here, but the direct call to ZephIsObscured below passes
    // pixels: its 60, 60 is the design point 30, 30.
    auto touch = [&](const char* id, double x, double y) {
        return ZephHitTestById(&board, kSide, kSide, x * 2, y * 2, P(id));
    };
    EXPECT_TRUE(touch("Lamp", 15, 15));
    EXPECT_FALSE(touch("Lamp", 30, 30));  // under the later sibling
    EXPECT_TRUE(ZephIsObscured(&board, kSide, kSide, 60, 60, lamp));
    EXPECT_FALSE(touch("Lamp", 50, 50));  // outside the lamp
    EXPECT_TRUE(touch("Dial", 65, 65));
    EXPECT_FALSE(touch("Dial", 75, 75));  // under the higher layer
    EXPECT_FALSE(touch("Gone", 15, 15));

    // Hidden objects neither cover nor are hit.
    cover->SetVisible(false);
    EXPECT_TRUE(touch("Lamp", 30, 30));
    LayerAt(board, 1)->SetVisible(false);
    EXPECT_TRUE(touch("Dial", 75, 75));
    lamp->SetVisible(false);
    // No other shape covers this point, so the miss is due to the lamp's own hidden flag.
    EXPECT_FALSE(touch("Lamp", 15, 15));

    // A shared id: the first visible object that is hit and not covered.
    TestShape* second = AddShape(LayerAt(board, 0), 80, 10, 10, 10, kRed);
    // The first object with this id is hidden by now, so the search must pass over it to reach
    // this one.
    SetObjectId(second, "lamp");
    board.RebuildObjectIds();
    EXPECT_TRUE(touch("Lamp", 85, 15));
}

TEST(ZephLibraryTouches, TouchesHitWhatIsDrawnUnderALetterBoxAndPlacedContainers)
{
    // A square design on a wide target: bars left and right. The shape sits
    // in a moved, turned and squeezed container.
    Zephboard board;
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&board, "<p><visible>yes</visible><maintain_aspect_ratio>yes</maintain_aspect_ratio>"
                               "<aspect_ratio_x>1</aspect_ratio_x><aspect_ratio_y>1</aspect_ratio_y></p>"));
    auto* group = new ZephContainer;
    // Offset, turn and uneven scale are combined, so a hit test that applied them in another order
    // than the drawing would disagree on many pixels.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(group, "<p><visible>yes</visible><offset_x>10</offset_x><offset_y>20</offset_y>"
                              "<rotation_angle>30</rotation_angle><rotation_point><x>50</x><y>50</y></rotation_point>"
                              "<scale_x>0.5</scale_x><scale_y>1</scale_y></p>"));
    LayerAt(board, 1)->AppendChild(group);
    TestShape* shape = AddShape(group, 20, 20, 60, 30, kRed);
    shape->GetPen().SetStyle(ZEPH_PEN_TRANSPARENT);  // the fill alone, as drawn

    const int width = 300, height = 100;
    pgtest::Canvas canvas(width, height);
    board.RenderToSurface(canvas.surface(), width, height);
    // The red channel is bits 16 to 23 of the pixel word. The threshold of 200 lies well above the
    // grey background of 128.
    auto red = [&](int x, int y) { return ((canvas.At(x, y) >> 16) & 0xFF) > 200; };
    // The counts guard against an empty pass: if the shape were never drawn, the comparisons alone
    // would still succeed.
    int hits = 0, misses = 0;
    // The loops stay one pixel inside the border because the neighbours on each side are read
    // below.
    for (int y = 1; y < height - 1; y += 2) {
        for (int x = 1; x < width - 1; x += 2) {
            // Pixels on the antialiased edge are left out.
            bool all = true, none = true;
            // A pixel is used only when its 3 x 3 block is red throughout or not red at all; mixed
            // blocks lie on the edge.
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    bool r = red(x + dx, y + dy);
                    all = all && r;
                    none = none && !r;
                }
            }
            if (!all && !none)
                continue;
            // Half a pixel is added to test the pixel's centre, and every sample on either side of
            // the edge must agree with the drawing.
            ASSERT_EQ(ZephHitTestObject(&board, width, height, x + 0.5, y + 0.5, shape), all)
                << "pixel " << x << ", " << y;
            (all ? hits : misses)++;
        }
    }
    // One design unit is one pixel here and the width is halved, so the shape covers about 900
    // pixels. Every second row and column leaves about 225 samples, of which the edge takes a
    // part.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 1000);
}

TEST(ZephLibraryTouches, NeedleValueAlongALinearNeedleAsPlaced)
{
    // A square design centred on a 300 x 100 target: design x lies at pixel
    // 100 + x. The needle's container moves it 10 units right, so its line
    // runs from pixel (130, 50) to (190, 50).
    Zephboard board;
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&board, "<p><visible>yes</visible><maintain_aspect_ratio>yes</maintain_aspect_ratio>"
                               "<aspect_ratio_x>1</aspect_ratio_x><aspect_ratio_y>1</aspect_ratio_y></p>"));
    auto* group = new ZephContainer;
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(group, "<p><visible>yes</visible><offset_x>10</offset_x><scale_x>1</scale_x><scale_y>1</scale_y>"
                              "<rotation_point><x>50</x><y>50</y></rotation_point></p>"));
    LayerAt(board, 1)->AppendChild(group);
    // It comes before the needle in the tree, so the search has to go on past the first object
    // with the id.
    TestShape* namesake = AddShape(group, 0, 0, 5, 5, kRed);  // same id, not a needle: skipped
    auto* linear = new ZephNeedle;
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(linear, "<p><visible>yes</visible><needle_type>1</needle_type><linear_type>1</linear_type>"
                               "<linear_start_point><x>20</x><y>50</y></linear_start_point><linear_end_point><x>80</x>"
                               "<y>50</y></linear_end_point><linear_range_start>0</linear_range_start>"
                               "<linear_range_end>100</linear_range_end></p>"));
    group->AppendChild(linear);
    auto* circular = new ZephNeedle;
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(circular, "<p><visible>yes</visible><needle_type>0</needle_type>"
                                 "<circular_range_start>0</circular_range_start><circular_range_end>100</circular_range_end></p>"));
    group->AppendChild(circular);
    SetObjectId(namesake, "Bar");
    SetObjectId(linear, "Bar");
    SetObjectId(circular, "Dial");
    board.RebuildObjectIds();

    // The line is 60 pixels long for a range of 100, so pixel 160 gives 30 / 60 * 100 = 50. The y
    // coordinate has no effect, because the point is projected onto the line. Without clamping,
    // pixel 220 gives 150 and pixel 100 gives -50; with it they give 100 and 0.
    struct Case {
        double x, y;
        bool clamp;
        double value;
    } cases[] = {
        {160, 50, true, 50},   {160, 90, false, 50},  {130, 10, true, 0},    {190, 50, false, 100},
        {220, 70, false, 150}, {220, 70, true, 100},  {100, 50, false, -50}, {100, 50, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ZephNeedleValueAtPoint(&board, 300, 100, c.x, c.y, u"bar", c.clamp), c.value, 1e-9)
            << c.x << ", " << c.y << (c.clamp ? " clamped" : "");

    // 0 also stands for no result: for a circular needle, an unknown id and a target without
    // width. A caller cannot tell it from a real value of 0.
    EXPECT_EQ(ZephNeedleValueAtPoint(&board, 300, 100, 160, 50, u"Dial", true), 0);
    EXPECT_EQ(ZephNeedleValueAtPoint(&board, 300, 100, 160, 50, u"Gone", true), 0);
    EXPECT_EQ(ZephNeedleValueAtPoint(&board, 0, 100, 160, 50, u"Bar", true), 0);
    linear->SetVisible(false);
    // While visible, the needle gives 150 at this pixel, so the 0 shows that a hidden needle is
    // not used.
    EXPECT_EQ(ZephNeedleValueAtPoint(&board, 300, 100, 220, 50, u"Bar", false), 0);
}

}  // namespace
