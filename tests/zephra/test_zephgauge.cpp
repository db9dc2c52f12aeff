// The authored gauge dashboard, built from its source by zphtool: loaded
// through the host's entry point, refreshed through the process-wide value
// fallbacks, drawn and hit-tested, its pixels checked at known places. And
// tick marks stamping a real line and a "%.0f" text.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "foundation/pfile.h"
#include "foundation/wx/pstringwx.h"
#include "pgraphics/canvas.h"
#include "shapetesthelpers.h"
#include "zephra/zephboard.h"
#include "zephra/zephlibrary.h"
#include "zephra/zephline.h"
#include "zephra/zephtext.h"
#include "zephra/zephtickmarks.h"

namespace {

using pgtest::Canvas;
using zephtest::ReadElements;

std::map<std::string, double> g_Values;

double ValueNumber(const PChar* name, ZephValueType, ZephUnitSystem)
{
    auto it = g_Values.find(std::string(PStringToWx(PString(name)).utf8_str()));
    return it == g_Values.end() ? 0.0 : it->second;
}

struct Rgb {
    int r, g, b;
};

void ExpectColour(Canvas& canvas, int x, int y, Rgb want, int tolerance, const std::string& what)
{
    uint32_t word = canvas.At(x, y);
    EXPECT_NEAR(static_cast<int>((word >> 16) & 0xFF), want.r, tolerance) << what;
    EXPECT_NEAR(static_cast<int>((word >> 8) & 0xFF), want.g, tolerance) << what;
    EXPECT_NEAR(static_cast<int>(word & 0xFF), want.b, tolerance) << what;
}

// 8 pixels a design unit on the square target.
constexpr int kSize = 800;
int Px(double units)
{
    return static_cast<int>(units * 8);
}

class GaugeDashboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        PFileStdio file;
        std::string path = std::string(DRIVALTO_DASHBOARDS_DIR) + "/gauge.zph";
        ASSERT_EQ(file.Open(PString(wxString::FromUTF8(path.c_str())), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING),
                  PFILE_OK);
        m_Board = ZephLoadDashboard(&file);
        ASSERT_NE(m_Board, nullptr);
        ZephSetGlobalValueCallback(ZEPH_CALLBACK_VALUE_NUMBER, ZephValueCallbackSlot(ValueNumber));
    }
    void TearDown() override
    {
        ZephSetGlobalValueCallback(ZEPH_CALLBACK_VALUE_NUMBER, nullptr);
        ZephDeleteDashboard(m_Board);
        g_Values.clear();
    }
    void Draw(Canvas& canvas)
    {
        ZephRefreshValues(m_Board);
        ZephRender(m_Board, canvas.cr(), kSize, kSize);
        ASSERT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
    }

    Zephboard* m_Board = nullptr;
};

TEST_F(GaugeDashboard, DrawsItsGaugesWithTheLiveValues)
{
    const Rgb needleRed{255, 40, 20};
    g_Values = {{"SAE.RPM", 4000}, {"SAE.VSS", 0}, {"SAE.ECT", 140}, {"SAE.MAP", 125}};
    Canvas canvas(kSize, kSize);
    ASSERT_NO_FATAL_FAILURE(Draw(canvas));
    std::string folder = std::string(DRIVALTO_TEST_BINARY_DIR) + "/../screenshots";
    std::system(("mkdir -p '" + folder + "'").c_str());
    cairo_surface_write_to_png(canvas.surface(), (folder + "/zephra_gauge.png").c_str());
    // Hatched background between the gauges: one of its two tones.
    uint32_t back = canvas.At(Px(40), Px(54));
    EXPECT_TRUE((back & 0xFFFFFF) == 0x1C1E26 || (back & 0xFFFFFF) == 0x282C38) << std::hex << back;
    // The engine-speed face's radial gradient, half way out (and clear of
    // the needle pointing up).
    ExpectColour(canvas, Px(26 + 8.5), Px(34), {39, 43, 53}, 10, "gradient face");
    // Needles: 4000 of 8000 points straight up; 0 km/h to the lower left;
    // 140 of -40..140 °C to the lower right; 125 of 250 kPa up.
    ExpectColour(canvas, Px(26), Px(34 - 10), needleRed, 40, "engine speed needle");
    ExpectColour(canvas, Px(74 - 7), Px(34 + 7), needleRed, 40, "road speed needle");
    ExpectColour(canvas, Px(26 + 7), Px(74 + 7), needleRed, 40, "coolant needle");
    ExpectColour(canvas, Px(74), Px(74 - 10), needleRed, 40, "boost needle");
    ExpectColour(canvas, Px(74), Px(34 - 10), {39, 43, 53}, 24, "no road speed needle up");
    // The first tick (at 135 degrees, 15.6 units out) in white, and the
    // readout's ink.
    bool tick = false;
    for (int x = Px(26 - 12.5); x < Px(26 - 9.5) && !tick; x++) {
        for (int y = Px(34 + 9.5); y < Px(34 + 12.5) && !tick; y++) {
            uint32_t word = canvas.At(x, y);
            tick = ((word >> 16) & 0xFF) > 215 && ((word >> 8) & 0xFF) > 215 && (word & 0xFF) > 225;
        }
    }
    EXPECT_TRUE(tick) << "the first tick";
    bool readoutInk = false;
    for (int x = Px(20); x < Px(32) && !readoutInk; x++) {
        for (int y = Px(45); y < Px(49.5) && !readoutInk; y++)
            readoutInk = (canvas.At(x, y) & 0xFFFFFF) == 0x78E6FF;  // (120, 230, 255)
    }
    EXPECT_TRUE(readoutInk) << "the digital readout in its own colour";

    // The engine-speed needle is hit where it points, and nowhere else.
    EXPECT_TRUE(ZephHitTestById(m_Board, kSize, kSize, Px(26), Px(34 - 10), u"Needle1"));
    EXPECT_FALSE(ZephHitTestById(m_Board, kSize, kSize, Px(26 - 7), Px(34 + 7), u"Needle1"));
    int inkX = -1, inkY = -1;
    for (int x = Px(46); x < Px(54) && inkX < 0; x++) {
        for (int y = Px(94); y < Px(98) && inkX < 0; y++) {
            if ((canvas.At(x, y) & 0xFFFFFF) == 0xC8FFC8) {
                inkX = x;
                inkY = y;
            }
        }
    }
    ASSERT_GE(inkX, 0) << "the message drawn";
    EXPECT_TRUE(ZephHitTestById(m_Board, kSize, kSize, inkX + 0.5, inkY + 0.5, u"Message"));
    EXPECT_FALSE(ZephHitTestById(m_Board, kSize, kSize, Px(40), Px(54), u"Message"));

    // A new value moves the needle.
    g_Values["SAE.RPM"] = 0;
    Canvas again(kSize, kSize);
    ASSERT_NO_FATAL_FAILURE(Draw(again));
    ExpectColour(again, Px(26 - 7), Px(34 + 7), needleRed, 40, "engine speed needle at 0");
    EXPECT_NE(again.At(Px(26), Px(34 - 10)) & 0xFFFFFF, 0xFF2814u);
}

TEST_F(GaugeDashboard, HostSetsTheMessageText)
{
    ZephObject* message = ZephFindObject(m_Board, u"Message");
    ASSERT_NE(message, nullptr);
    Canvas canvas(kSize, kSize);
    ASSERT_NO_FATAL_FAILURE(Draw(canvas));
    EXPECT_FALSE(ZephIsModified(m_Board));
    EXPECT_TRUE(ZephSetObjectText(m_Board, u"Message", u"Engine hot"));
    EXPECT_EQ(static_cast<ZephText*>(message)->m_TextString, PString(u"Engine hot"));
    EXPECT_TRUE(ZephIsModified(m_Board));
    EXPECT_FALSE(ZephSetObjectText(m_Board, u"Needle1", u"x")) << "not a text";
    EXPECT_FALSE(ZephSetObjectText(m_Board, u"Nothing", u"x"));
}

TEST(ZephTickStamps, RealLineAndNumberText)
{
    ZephTickMarks ticks;
    ASSERT_NO_FATAL_FAILURE(
        ReadElements(&ticks, "<visible>yes</visible><tick_marks_type>2</tick_marks_type><tick_count>3</tick_count>"
                             "<show_tick_labels>yes</show_tick_labels><label_start_range>0</label_start_range>"
                             "<label_end_range>100</label_end_range><straight_direction>1</straight_direction>"
                             "<straight_start_point><x>20</x><y>40</y></straight_start_point>"
                             "<straight_end_point><x>80</x><y>40</y></straight_end_point>"
                             "<straight_length>5</straight_length><straight_label_position>9</straight_label_position>"));
    ZephLine* line = new ZephLine;
    line->m_Width.RemoveAll();
    line->m_Width.Add(1);
    ZephText* label = new ZephText;
    label->m_TextString = u"%.0f";
    ticks.AppendChild(line);
    ticks.AppendChild(label);

    Canvas canvas(500, 500);
    cairo_scale(canvas.cr(), 5, 5);
    ZephRenderInfo info(canvas.cr(), 500, 500);
    ticks.Render(&info);
    // Ticks run from the line up 5 units at 20, 50 and 80; labels 9 up.
    for (double x : {20.0, 50.0, 80.0})
        EXPECT_EQ(canvas.At(static_cast<int>(x * 5), 37 * 5), 0xFF000000u) << "tick at " << x;
    EXPECT_EQ(canvas.At(35 * 5, 37 * 5), 0u);
    EXPECT_EQ(line->m_StartPoint, PGPoint(10, 10)) << "the template keeps its own points";

    // Each label is the text's "%.0f" form of its number at its place.
    cairo_path_t* all = ticks.GetHitPath(&info);
    ASSERT_NE(all, nullptr);
    cairo_path_t* fifty = label->GetNumberPathAt(&info, PGPoint(50.0, 31), 50, 0);
    std::vector<zephtest::OutlineItem> items = zephtest::OutlineItems(all);
    std::vector<zephtest::OutlineItem> want = zephtest::OutlineItems(fifty);
    ASSERT_FALSE(want.empty());
    // Its glyph outlines begin among the tick marks' outlines, at the same
    // places (to cairo's fixed point).
    bool found = false;
    for (size_t i = 0; i + 1 < items.size() && !found; i++) {
        found = items[i].kind == 'M' && items[i + 1].kind == want[1].kind &&
                std::fabs(items[i].points[0].x - want[0].points[0].x) < 3e-3 &&
                std::fabs(items[i].points[0].y - want[0].points[0].y) < 3e-3 &&
                std::fabs(items[i + 1].points[0].y - want[1].points[0].y) < 3e-3;
    }
    EXPECT_TRUE(found) << "the label \"50\" among the outlines";
    cairo_path_destroy(all);
    cairo_path_destroy(fifty);
}

}  // namespace
