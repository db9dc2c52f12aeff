// The dashboard root: value callbacks and their process-wide fallbacks, the
// object-id index, the letter-box, drawing the background, and its file
// elements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boardtesthelpers.h"
#include "foundation/ptinyxmlhelpers.h"
#include "pgraphics/canvas.h"
#include "zephra/zephcontainer.h"

namespace {

using namespace zephtest;

// Drives a Zephboard through its public calls and checks what comes back: callback answers, ids
// found, pixels drawn, elements written. The callbacks below report through Note into the shared
// g_Asked, where a test reads which name, type, units and user pointer were passed last. That
// record and the process-wide callback table both outlive a test, so the ZephboardCallbacks
// fixture resets the first before each test and clears the second after it. The drawing tests read
// their settings from element text, render to a canvas and compare single pixels.
std::string S(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

// What the host's callbacks were last asked.
struct Asked {
    std::string name;
    int type = 0;
    int units = 0;
    void* user = nullptr;
    // Counts the calls, so that 0 tells "nobody was asked" apart from a callback that was asked
    // and had no answer.
    int calls = 0;
};
Asked g_Asked;

// Takes type and units as plain ints so that the user callbacks, which receive neither, can share
// it by passing 0. The name is converted into a string of its own, so the record does not depend
// on the caller's buffer.
void Note(const PChar* name, int type, int units, void* user)
{
    g_Asked.name = S(PString(name));
    g_Asked.type = type;
    g_Asked.units = units;
    g_Asked.user = user;
    g_Asked.calls++;
}

const PChar* OwnText(const PChar* name, ZephValueType type, ZephUnitSystem units, void* user)
{
    Note(name, type, units, user);
    // A literal has static storage, so the returned pointer stays valid after the callback has
    // ended.
    return u"own text";
}
double OwnNumber(const PChar* name, ZephValueType type, ZephUnitSystem units, void* user)
{
    Note(name, type, units, user);
    return 42.5;
}
// Records the call and then answers null, which lets a test tell an empty text that came from a
// callback from one where no callback ran.
const PChar* NoText(const PChar* name, ZephValueType type, ZephUnitSystem units, void* user)
{
    Note(name, type, units, user);
    return nullptr;
}
const PChar* GlobalText(const PChar* name, ZephValueType type, ZephUnitSystem units)
{
    // Process-wide callbacks have no user parameter, so null is noted for it.
    Note(name, type, units, nullptr);
    return u"global text";
}
double GlobalNumber(const PChar* name, ZephValueType type, ZephUnitSystem units)
{
    Note(name, type, units, nullptr);
    return -7;
}
const PChar* UserText(const PChar* name, void* user)
{
    Note(name, 0, 0, user);
    return u"user text";
}
double UserNumber(const PChar* name, void* user)
{
    Note(name, 0, 0, user);
    return 3.25;
}

class ZephboardCallbacks : public ::testing::Test {
protected:
    void SetUp() override { g_Asked = Asked(); }
    // The table belongs to the process and not to a board: a callback left in it would answer for
    // boards in later tests and break those that expect empty values.
    void TearDown() override
    {
        for (uint32_t i = 0; i < ZEPH_GLOBAL_CALLBACK_COUNT; i++)
            ZephSetGlobalValueCallback(i, nullptr);
    }
};

TEST_F(ZephboardCallbacks, WithoutCallbacksValuesAreEmpty)
{
    Zephboard board;
    EXPECT_EQ(S(board.GetValueText(u"SAE.RPM", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_METRIC)), "");
    EXPECT_EQ(board.GetValueNumber(u"SAE.RPM", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC), 0);
    EXPECT_EQ(S(board.GetUserText(u"gear")), "");
    EXPECT_EQ(board.GetUserNumber(u"gear"), 0);
    // The empty answers above came from the board itself; a callback left behind by another test
    // would have raised this count.
    EXPECT_EQ(g_Asked.calls, 0);
}

TEST_F(ZephboardCallbacks, ProcessFallbacksServeBoardsWithoutTheirOwn)
{
    // In both the process table and a board's own, index 1 serves value texts and index 2 value
    // numbers. The call returns the index it was given, stored or not.
    EXPECT_EQ(ZephSetGlobalValueCallback(1, ZephValueCallbackSlot(GlobalText)), 1u);
    EXPECT_EQ(ZephSetGlobalValueCallback(2, ZephValueCallbackSlot(GlobalNumber)), 2u);
    // Index 3 is outside the table: nothing stored, the index answered.
    EXPECT_EQ(ZephSetGlobalValueCallback(3, ZephValueCallbackSlot(GlobalNumber)), 3u);
    Zephboard board;
    EXPECT_EQ(S(board.GetValueText(u"SAE.VSS", ZEPH_VALUE_UNIT_STRING, ZEPH_UNITS_ENGLISH)), "global text");
    EXPECT_EQ(g_Asked.name, "SAE.VSS");
    EXPECT_EQ(g_Asked.type, ZEPH_VALUE_UNIT_STRING);
    EXPECT_EQ(g_Asked.units, ZEPH_UNITS_ENGLISH);
    EXPECT_EQ(board.GetValueNumber(u"SAE.VSS", ZEPH_VALUE_MAX_NUMBER, ZEPH_UNITS_METRIC), -7);
    EXPECT_EQ(g_Asked.type, ZEPH_VALUE_MAX_NUMBER);

    int user = 0;
    // The process callbacks are still in place at the same indexes, so "own text" and 42.5 below
    // show that a board's own callback wins over them. The variable user is there only for its
    // address.
    board.SetValueCallback(1, ZephValueCallbackSlot(OwnText), &user);
    board.SetValueCallback(2, ZephValueCallbackSlot(OwnNumber), &user);
    EXPECT_EQ(S(board.GetValueText(u"SAE.RPM", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_METRIC)), "own text");
    EXPECT_EQ(g_Asked.user, &user);
    EXPECT_EQ(board.GetValueNumber(u"SAE.RPM", ZEPH_VALUE_VALUE_NUMBER, ZEPH_UNITS_METRIC), 42.5);
    EXPECT_EQ(g_Asked.name, "SAE.RPM");
}

TEST_F(ZephboardCallbacks, EveryIndexKeepsItsOwnUserData)
{
    Zephboard board;
    // Three variables with three addresses: the user pointer noted later tells which index the
    // call went through.
    int text = 0, number = 0, spare = 0;
    EXPECT_EQ(board.SetValueCallback(5, ZephValueCallbackSlot(UserText), &text), 5u);
    EXPECT_EQ(board.SetValueCallback(6, ZephValueCallbackSlot(UserNumber), &number), 6u);
    EXPECT_EQ(S(board.GetUserText(u"lap")), "user text");
    EXPECT_EQ(g_Asked.user, &text);
    EXPECT_EQ(board.GetUserNumber(u"lap"), 3.25);
    EXPECT_EQ(g_Asked.user, &number);

    // Index 7 is past the table: the index comes back and nothing changes.
    EXPECT_EQ(board.SetValueCallback(7, ZephValueCallbackSlot(OwnText), &spare), 7u);
    EXPECT_EQ(S(board.GetUserText(u"lap")), "user text");
    // Index 1 has no callback yet and the process table is empty, so the value text stays empty
    // although index 5 answers user texts. No index stands in for another.
    EXPECT_EQ(S(board.GetValueText(u"x", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_METRIC)), "");

    // A host that answers no text gives an empty one; copies keep the
    // callbacks with their user data.
    board.SetValueCallback(1, ZephValueCallbackSlot(NoText), &spare);
    Zephboard copy(board);
    EXPECT_EQ(S(copy.GetValueText(u"x", ZEPH_VALUE_VALUE_STRING, ZEPH_UNITS_METRIC)), "");
    // The user pointer proves that NoText really ran in the copy: it was registered with &spare,
    // while index 5 still carries &text.
    EXPECT_EQ(g_Asked.user, &spare);
    EXPECT_EQ(S(copy.GetUserText(u"lap")), "user text");
    EXPECT_EQ(g_Asked.user, &text);
}

// ---- object ids ----

TEST(ZephboardIds, IdsMatchWithoutCaseOnTheirFirst99CharactersInPreOrder)
{
    Zephboard board;
    ZephLayer* background = LayerAt(board, 0);
    ZephLayer* foreground = LayerAt(board, 1);
    auto* gauge = new ZephContainer;
    background->AppendChild(gauge);
    TestShape* nested = AddShape(gauge, 0, 0, 1, 1, PGColor());
    TestShape* upper = AddShape(foreground, 0, 0, 1, 1, PGColor());
    // The ids are set in the order gauge, upper, nested, which differs from the tree order gauge,
    // nested, upper. The results below can therefore only follow the tree.
    SetObjectId(gauge, "Gauge");
    SetObjectId(upper, "GAUGE");
    SetObjectId(nested, "gauge");
    std::string longId = "Needle_" + std::string(113, 'x');  // 120 characters
    SetObjectId(foreground, longId.c_str());
    board.RebuildObjectIds();

    // Pre-order: the container before its own child, both before the
    // foreground layer's child.
    EXPECT_EQ(board.FindObjectById(u"gAuGe"), gauge);
    PArrayPointer found;
    board.FindObjectsById(u"GAUGE", found);
    ASSERT_EQ(found.GetCount(), 3u);
    EXPECT_EQ(*found.GetAt(0), gauge);
    EXPECT_EQ(*found.GetAt(1), nested);
    EXPECT_EQ(*found.GetAt(2), upper);

    // "NEEDLE_" has 7 characters, and 92 more make 99. The stored id has 120, so it matches on its
    // first 99. The searched text is cut in the same way, which is why a longer tail is ignored.
    // With 98 characters the lengths differ and nothing is found: this is a comparison of whole
    // cut ids, not a prefix search.
    std::string first99 = "NEEDLE_" + std::string(92, 'X');
    EXPECT_EQ(board.FindObjectById(Utf8ToWideString(first99.c_str())), foreground);
    EXPECT_EQ(board.FindObjectById(Utf8ToWideString((first99 + "anything else").c_str())), foreground);
    EXPECT_EQ(board.FindObjectById(Utf8ToWideString(first99.substr(0, 98).c_str())), nullptr);
    EXPECT_EQ(board.FindObjectById(u"missing"), nullptr);
    // The array still holds the three results of the earlier search, so a count of 0 shows that a
    // search without a match empties it.
    board.FindObjectsById(u"missing", found);
    EXPECT_EQ(found.GetCount(), 0u);
}

TEST(ZephboardIds, TheIndexChangesOnlyWhenRebuilt)
{
    Zephboard board;
    TestShape* shape = AddShape(LayerAt(board, 1), 0, 0, 1, 1, PGColor());
    SetObjectId(shape, "Late");
    // The id is set on the object but the index has not been rebuilt, so the search does not see
    // it yet.
    EXPECT_EQ(board.FindObjectById(u"late"), nullptr);
    board.RebuildObjectIds();
    EXPECT_EQ(board.FindObjectById(u"late"), shape);
    // Set after the rebuild on purpose: the source's index does not know these two ids, while a
    // copy that indexes its own tree does.
    SetObjectId(board.GetFirstChild(), "Root Layer");
    SetObjectId(&board, "Board");

    // A copy's index points into the copy, rebuilt with what the source
    // holds now; the source's stays as it was.
    Zephboard copy(board);
    ZephObject* copied = copy.FindObjectById(u"late");
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, shape);
    EXPECT_EQ(copied->GetParent(), copy.GetChildAt(1));
    EXPECT_EQ(copy.FindObjectById(u"board"), &copy);
    EXPECT_EQ(copy.FindObjectById(u"root layer"), copy.GetFirstChild());
    EXPECT_EQ(board.FindObjectById(u"root layer"), nullptr);

    Zephboard assigned;
    assigned = board;
    EXPECT_EQ(assigned.FindObjectById(u"Board"), &assigned);
    // Both boards had two layers before the assignment. Two afterwards, not four, means the old
    // children were replaced and not added to.
    EXPECT_EQ(assigned.GetChildCount(), 2u);
    // Empties only the index; the shape itself stays in the tree.
    board.ClearObjectIds();
    EXPECT_EQ(board.FindObjectById(u"late"), nullptr);
}

// ---- design area and drawing ----

// A dashboard whose one visible layer holds a red rectangle over the whole
// design area, over a blue background.
class ZephboardDrawing : public ::testing::Test {
protected:
    // The shape covers the whole design area, 0 to 100 both ways, so in these tests a red pixel
    // lies inside the drawn area and a blue one in a bar.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ReadAttributes(&m_Board, Settings("no", 1, 1)));
        m_Shape = AddShape(LayerAt(m_Board, 1), 0, 0, 100, 100, PGColor(255, 0, 0, 255));
    }
    // Builds the full set of elements each time, since reading gives the board new values for all
    // of them. std::to_string writes six decimals, so 4 goes in as 4.000000.
    static std::string Settings(const char* maintain, double x, double y)
    {
        return "<p><visible>yes</visible><background_color><red>0</red><green>0</green><blue>255</blue>"
               "<alpha>255</alpha></background_color><maintain_aspect_ratio>" +
               std::string(maintain) + "</maintain_aspect_ratio><aspect_ratio_x>" + std::to_string(x) +
               "</aspect_ratio_x><aspect_ratio_y>" + std::to_string(y) + "</aspect_ratio_y></p>";
    }

    Zephboard m_Board;
    TestShape* m_Shape = nullptr;
};

TEST_F(ZephboardDrawing, LetterBoxKeepsTheShapeCentred)
{
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(&m_Board, Settings("yes", 4, 3)));
    // 4:3 on 1000 x 500: r = 0.6667, 666.7 pixels wide from 166.7.
    pgtest::Canvas wide(1000, 500);
    m_Board.RenderToSurface(wide.surface(), 1000, 500);
    // The right edge lies at 166.7 + 666.7 = 833.3. Pixels 166 and 833 are cut by the edges and
    // would show a mix of both colours, so the samples stay clear of them.
    EXPECT_TRUE(PixelIs(wide.At(165, 250), 0, 0, 255));
    EXPECT_TRUE(PixelIs(wide.At(168, 250), 255, 0, 0));
    EXPECT_TRUE(PixelIs(wide.At(832, 0), 255, 0, 0));
    EXPECT_TRUE(PixelIs(wide.At(834, 499), 0, 0, 255));

    // The wanted shape wider than the target: bars above and below.
    pgtest::Canvas tall(300, 300);
    m_Board.RenderToSurface(tall.surface(), 300, 300);
    // The height is 300 * 3 / 4 = 225, so the drawn area runs from 37.5 down to 262.5. Rows 37 and
    // 262 are cut by the edges and not sampled.
    EXPECT_TRUE(PixelIs(tall.At(150, 36), 0, 0, 255));
    EXPECT_TRUE(PixelIs(tall.At(150, 39), 255, 0, 0));
    EXPECT_TRUE(PixelIs(tall.At(0, 260), 255, 0, 0));
    EXPECT_TRUE(PixelIs(tall.At(299, 263), 0, 0, 255));
}

TEST_F(ZephboardDrawing, WindowPointsMapIntoTheDrawnArea)
{
    // The mapping is (point - corner) / size * 100 on each axis. Without the letter-box, (260 -
    // 10) / 1000 gives 25. With it the drawn area is 833 - 166 = 667 wide, so x = 499 gives 333 /
    // 667 = 49.925, and the corner 40, 40 in the last case has no effect.
    struct Case {
        const char* maintain;
        int x, y, left, top, width, height;
        double designX, designY;
    } cases[] = {
        {"no", 250, 125, 0, 0, 1000, 500, 25, 25},
        {"no", 260, 135, 10, 10, 1000, 500, 25, 25},
        // The letter-box replaces the given corner: the drawn area is
        // 166..833 across (truncated), the full height down.
        {"yes", 166, 0, 0, 0, 1000, 500, 0, 0},
        {"yes", 499, 250, 0, 0, 1000, 500, 49.925, 50},
        {"yes", 833, 500, 40, 40, 1000, 500, 100, 100},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(ReadAttributes(&m_Board, Settings(c.maintain, 4, 3)));
        PGPoint point = m_Board.WindowToDesign(c.x, c.y, c.left, c.top, c.width, c.height);
        EXPECT_NEAR(point.x, c.designX, 0.001) << c.maintain << " " << c.x;
        EXPECT_NEAR(point.y, c.designY, 0.001) << c.maintain << " " << c.y;
    }
}

TEST_F(ZephboardDrawing, WithoutVisibleLayersOnlyTheBackgroundIsDrawn)
{
    // The stored colour's alpha is forced to 255 when painted.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&m_Board, "<p><background_color><red>0</red><green>200</green><blue>0</blue></background_color></p>"));
    LayerAt(m_Board, 0)->SetVisible(false);
    LayerAt(m_Board, 1)->SetVisible(false);
    pgtest::Canvas canvas(40, 20);
    m_Board.RenderToSurface(canvas.surface(), 40, 20);
    EXPECT_TRUE(PixelIs(canvas.At(0, 0), 0, 200, 0));
    EXPECT_TRUE(PixelIs(canvas.At(39, 19), 0, 200, 0));
    // The elements name no alpha, yet the getter reports 255 after the drawing.
    EXPECT_EQ(m_Board.GetBackgroundColour().m_Alpha, 255);
    EXPECT_EQ(m_Shape->m_Renders, 0);
    // The drawing counts as done even though no layer took part, so the modified flag is cleared.
    EXPECT_FALSE(m_Board.IsModified());
}

TEST_F(ZephboardDrawing, TargetsWithoutAreaOrUnmappableRatiosLeaveTheContextUsable)
{
    pgtest::Canvas canvas(20, 20);
    cairo_matrix_t before, after;
    cairo_get_matrix(canvas.cr(), &before);
    m_Board.RenderToContext(canvas.cr(), 0, 20);
    m_Board.RenderToContext(canvas.cr(), 20, -1);
    EXPECT_EQ(m_Shape->m_Renders, 0);
    // A target without area ends the call before anything is drawn, and the flag stays set so that
    // the pending change is not lost for the next real drawing.
    EXPECT_TRUE(m_Board.IsModified());
    EXPECT_EQ(canvas.At(10, 10), 0u);

    // Infinite or vanishing ratios draw without the letter-box instead of
    // putting the context into its error state; so does an empty target
    // rectangle for the window mapping.
    for (const char* ratio : {"<aspect_ratio_x>Inf</aspect_ratio_x><aspect_ratio_y>1</aspect_ratio_y>",
                              "<aspect_ratio_x>-Inf</aspect_ratio_x><aspect_ratio_y>1</aspect_ratio_y>",
                              "<aspect_ratio_x>1e308</aspect_ratio_x><aspect_ratio_y>1e-300</aspect_ratio_y>",
                              "<aspect_ratio_x>1e-310</aspect_ratio_x><aspect_ratio_y>1</aspect_ratio_y>"}) {
        // 1e308 / 1e-300 is beyond the range of a double, and 1e-310 lies below its smallest
        // normal value, so a scale built from such ratios could be infinite or zero. cairo refuses
        // a matrix that cannot be inverted and keeps the context in an error state from then on.
        ASSERT_NO_FATAL_FAILURE(
            ReadAttributes(&m_Board, "<p><maintain_aspect_ratio>yes</maintain_aspect_ratio>" + std::string(ratio) + "</p>"));
        // A finished drawing clears the flag, so a layer is marked as modified again for each
        // ratio.
        m_Board.GetFirstChild()->SetModified(true);
        m_Board.RenderToContext(canvas.cr(), 20, 20);
        EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS) << ratio;
        // Red in both far corners means the shape fills the whole target, without bars.
        EXPECT_TRUE(PixelIs(canvas.At(0, 0), 255, 0, 0)) << ratio;
        EXPECT_TRUE(PixelIs(canvas.At(19, 19), 255, 0, 0)) << ratio;
    }
    cairo_get_matrix(canvas.cr(), &after);
    // Compares all six matrix values at once, over every call since the start: the caller's
    // transform must come back bit for bit.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    // The board still holds the last ratio, 1e-310 to 1. The mapping falls back to the given
    // rectangle, so 10 of 20 pixels is 50.
    PGPoint point = m_Board.WindowToDesign(10, 10, 0, 0, 20, 20);
    EXPECT_EQ(point.x, 50);
    EXPECT_EQ(point.y, 50);
}

// ---- file elements ----

TEST(ZephboardElements, WrittenInOrderAndReadWithTheAspectRule)
{
    Zephboard board;
    // WrittenNames puts a space after every name, the last one included.
    EXPECT_EQ(WrittenNames(board),
              "visible version open_password edit_password background_color maintain_aspect_ratio aspect_ratio_x "
              "aspect_ratio_y ");

    // Either aspect value read as 0, missing or not a number makes both 1.
    for (const char* values : {"<aspect_ratio_x>16</aspect_ratio_x><aspect_ratio_y>0</aspect_ratio_y>",
                               "<aspect_ratio_x>16</aspect_ratio_x>",
                               "<aspect_ratio_x>NaN</aspect_ratio_x><aspect_ratio_y>9</aspect_ratio_y>"}) {
        ASSERT_NO_FATAL_FAILURE(
            ReadAttributes(&board, std::string("<p><maintain_aspect_ratio>yes</maintain_aspect_ratio>") + values + "</p>"));
        // The valid 16 is given up together with its bad partner, so the ratio becomes square and
        // no division by zero can follow.
        EXPECT_EQ(WrittenText(board, u"aspect_ratio_x"), "1.000000") << values;
        EXPECT_EQ(WrittenText(board, u"aspect_ratio_y"), "1.000000") << values;
    }
    // The switch comes after the two ratios here: the order of the elements does not matter for
    // reading.
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&board, "<p><aspect_ratio_x>16</aspect_ratio_x><aspect_ratio_y>9</aspect_ratio_y>"
                               "<maintain_aspect_ratio>yes</maintain_aspect_ratio></p>"));
    EXPECT_EQ(WrittenText(board, u"aspect_ratio_x"), "16.000000");
    EXPECT_EQ(WrittenText(board, u"aspect_ratio_y"), "9.000000");
    // A missing colour reads as black with alpha 0, as stored.
    EXPECT_EQ(board.GetBackgroundColour(), PGColor(0, 0, 0, 0));
    EXPECT_TRUE(board.IsMaintainAspectRatio());
}

TEST(ZephboardTree, NewDashboardsHaveTwoLayersAndTakeOnlyLayers)
{
    Zephboard board;
    ASSERT_EQ(board.GetChildCount(), 2u);
    EXPECT_EQ(S(board.GetChildAt(0)->GetDescription()), "Background");
    EXPECT_EQ(S(board.GetChildAt(1)->GetDescription()), "Foreground");
    EXPECT_EQ(board.GetChildAt(0)->GetTypeId(), ZEPH_TYPE_LAYER);
    EXPECT_EQ(board.GetTypeId(), ZEPH_TYPE_DASHBOARD);
    EXPECT_EQ(S(board.GetTypeName()), "Dashboard");
    ZephLayer layer;
    ZephContainer container;
    // A board takes layers only, and refuses itself and null. In the other direction a layer takes
    // a container but not a board, so a dashboard cannot end up inside another one.
    EXPECT_TRUE(board.CanAddChild(&layer));
    EXPECT_FALSE(board.CanAddChild(&container));
    EXPECT_FALSE(board.CanAddChild(&board));
    EXPECT_FALSE(board.CanAddChild(nullptr));
    EXPECT_FALSE(layer.CanAddChild(&board));
    EXPECT_TRUE(layer.CanAddChild(&container));
    EXPECT_EQ(S(layer.GetTypeName()), "Layer");

    ZephObject* clone = board.Clone();
    // Clone returns a base pointer; the cast shows that a whole Zephboard was made. The count of 2
    // shows that the cloned layers did not come on top of the two a new board starts with.
    ASSERT_NE(dynamic_cast<Zephboard*>(clone), nullptr);
    EXPECT_EQ(clone->GetChildCount(), 2u);
    // The clone belongs to the caller.
    delete clone;
}

}  // namespace
