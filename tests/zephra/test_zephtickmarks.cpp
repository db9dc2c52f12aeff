// Tick marks: where the template line and label are stamped (recorded by
// stand-ins of the line and text objects), the skip list, the counts, the
// templates' visibility, straight ticks, outlines, scaling and the file
// groups.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "boardtesthelpers.h"
#include "pgraphics/canvas.h"
#include "valuetesthelpers.h"
#include "zephra/zephtickmarks.h"

namespace {

using namespace zephtest;

struct Stamp {
    PGPoint a, b;  // a line's ends; a label's position in a
    double number = 0;
    double angle = 0;
};

// A small closed path at p, as an outline.
cairo_path_t* DotPath(ZephRenderInfo* info, const PGPoint& p)
{
    // cairo_copy_path copies whatever path the context holds, so a leftover is cleared first.
    // Clearing again after the copy keeps this dot out of the next one.
    cairo_new_path(info->m_Context);
    cairo_rectangle(info->m_Context, p.x, p.y, 1, 1);
    // The copy is an allocation of its own, to be released with cairo_path_destroy. It holds one
    // close element, which the outline test counts.
    cairo_path_t* path = cairo_copy_path(info->m_Context);
    cairo_new_path(info->m_Context);
    return path;
}

// Stands in for the line object (type 100): records every stamp.
struct RecordingLine : ZephObject {
    int32_t GetTypeId() const override { return ZEPH_TYPE_LINE; }
    // Keeps the dynamic type, so the child of a cloned tick marks object can still be cast to
    // RecordingLine. The stamps recorded so far are copied with it.
    ZephObject* Clone() const override { return new RecordingLine(*this); }
    void RenderLineAt(ZephRenderInfo*, const PGPoint& start, const PGPoint& end) override
    {
        drawn.push_back({start, end});
    }
    cairo_path_t* GetLinePathAt(ZephRenderInfo* info, const PGPoint& start, const PGPoint& end) override
    {
        outlined.push_back({start, end});
        return DotPath(info, start);
    }
    // Stamps stay in call order, so index i is the i-th stamp made. Nothing here clears them: a
    // second Draw adds to the first unless the test empties the vector.
    std::vector<Stamp> drawn, outlined;
};

// Stands in for the text object (type 302).
struct RecordingText : ZephObject {
    int32_t GetTypeId() const override { return ZEPH_TYPE_TEXT; }
    ZephObject* Clone() const override { return new RecordingText(*this); }
    void RenderNumberAt(ZephRenderInfo*, const PGPoint& position, double number, double angle) override
    {
        drawn.push_back({position, position, number, angle});
    }
    cairo_path_t* GetNumberPathAt(ZephRenderInfo* info, const PGPoint& position, double number,
                                  double angle) override
    {
        outlined.push_back({position, position, number, angle});
        // The call is recorded before null is returned, so a test can tell a label without an
        // outline from one that was never asked.
        return withoutOutline ? nullptr : DotPath(info, position);
    }
    std::vector<Stamp> drawn, outlined;
    bool withoutOutline = false;
};

// Opens inherited members to the tests. What a test leaves unset keeps its default, and the
// expected numbers rest on those: 21 ticks about (40, 40), radius 20, with length 20 and label
// position 30 taken as percentages of the radius.
struct Ticks : ZephTickMarks {
    using ZephTickMarks::m_CircularCenterPoint;
    using ZephTickMarks::m_CircularDirection;
    using ZephTickMarks::m_CircularHorzRadius;
    using ZephTickMarks::m_CircularLabelPosition;
    using ZephTickMarks::m_CircularLength;
    using ZephTickMarks::m_CircularVertRadius;
    using ZephTickMarks::m_LabelEndRotation;
    using ZephTickMarks::m_ShowTickLabels;
    using ZephTickMarks::m_SkipTickList;
    using ZephTickMarks::m_StraightDirection;
    using ZephTickMarks::m_StraightLabelPosition;
    using ZephTickMarks::m_StraightLength;
    using ZephTickMarks::m_TickCount;
    using ZephTickMarks::m_TickMarksType;

    // The editor's pair of templates.
    Ticks()
    {
        // The line goes in first: the copy test takes the first child of a clone to be the line.
        AppendChild(line = new RecordingLine);
        AppendChild(text = new RecordingText);
    }
    void Draw()
    {
        pgtest::Canvas canvas(10, 10);
        ZephRenderInfo info(canvas.cr(), 10, 10);
        Render(&info);
    }
    RecordingLine* line;
    RecordingText* text;
};

double Distance(const PGPoint& a, const PGPoint& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Degrees of p about c, 0..360 clockwise from +x.
double AngleAbout(const PGPoint& c, const PGPoint& p)
{
    // Canvas y grows downwards, which is why atan2 yields clockwise angles here: a point straight
    // above c gives -90, returned as 270.
    double degrees = std::atan2(p.y - c.y, p.x - c.x) * 180 / M_PI;
    // Rounding can turn a direction of 0 into a tiny negative number. The tolerance leaves it near
    // 0 instead of lifting it to almost 360, where the comparison would fail.
    return degrees < -1e-9 ? degrees + 360 : degrees;
}

TEST(TickMarksCircular, TwentyOneTicksFromBottomLeftOverTheTopToBottomRight)
{
    Ticks ticks;
    ticks.Draw();
    ASSERT_EQ(ticks.line->drawn.size(), 21u);
    ASSERT_EQ(ticks.text->drawn.size(), 21u);
    const PGPoint centre(40, 40);
    for (size_t i = 0; i < 21; i++) {
        const Stamp& tick = ticks.line->drawn[i];
        const Stamp& label = ticks.text->drawn[i];
        // A sweep of 270 degrees in 20 steps is 13.5 per tick. Tick 0 stands at 135 and tick 10 at
        // 270; tick 20 comes to 405, which fmod wraps to 45 to match the range of AngleAbout.
        double degrees = std::fmod(135 + 13.5 * i, 360);
        EXPECT_NEAR(Distance(centre, tick.a), 20, 1e-9) << i;
        // 20 percent of the radius 20 is 4, so the inner end lies at 16. The label's 30 percent is
        // 6, which puts it at 14.
        EXPECT_NEAR(Distance(centre, tick.b), 16, 1e-9) << i << ": 4 units inwards";
        EXPECT_NEAR(Distance(centre, label.a), 14, 1e-9) << i << ": 6 units inside the circle";
        EXPECT_NEAR(AngleAbout(centre, tick.a), degrees, 1e-9) << i;
        EXPECT_NEAR(AngleAbout(centre, tick.b), degrees, 1e-9) << i;
        EXPECT_NEAR(AngleAbout(centre, label.a), degrees, 1e-9) << i;
        // The label range 0 to 100 is spread over the same 20 steps, so tick 20 carries 100.
        EXPECT_DOUBLE_EQ(label.number, 5.0 * i);
        EXPECT_EQ(label.angle, 0);
    }
    EXPECT_NEAR(ticks.line->drawn[10].a.x, 40, 1e-9) << "the middle tick stands at the top";
    EXPECT_NEAR(ticks.line->drawn[10].a.y, 20, 1e-9);
    // Rendering must leave the object unmodified.
    EXPECT_FALSE(ticks.IsModified());
}

TEST(TickMarksCircular, TheSkipListRemovesTicksAndLabelsByIndex)
{
    Ticks ticks;
    ticks.m_SkipTickList.Add(0);
    // Index 50 lies beyond the last tick, 20, and must have no effect: two of the 21 ticks go and
    // 19 stay. The remaining labels keep their own values, 5 to 95, and are not renumbered.
    ticks.m_SkipTickList.Add(50);
    ticks.m_SkipTickList.Add(20);
    ticks.Draw();
    ASSERT_EQ(ticks.line->drawn.size(), 19u);
    ASSERT_EQ(ticks.text->drawn.size(), 19u);
    EXPECT_EQ(ticks.text->drawn.front().number, 5);
    EXPECT_EQ(ticks.text->drawn.back().number, 95);
}

TEST(TickMarksCircular, CountsOfOneZeroAndBelow)
{
    Ticks one;
    one.m_TickCount = 1;
    // A single tick has no interval to spread values over, so it takes the start values. The end
    // rotation is set to 90 so that using it by mistake would show.
    one.m_LabelEndRotation = 90;
    one.Draw();
    ASSERT_EQ(one.line->drawn.size(), 1u);
    EXPECT_NEAR(AngleAbout(PGPoint(40, 40), one.line->drawn[0].a), 135, 1e-9);
    EXPECT_EQ(one.text->drawn[0].number, 0) << "the label start range";
    EXPECT_EQ(one.text->drawn[0].angle, 0) << "the label start rotation";

    // Neither count may stamp anything, and the hit path must be null rather than an empty path.
    for (int32_t count : {0, -3}) {
        Ticks none;
        none.m_TickCount = count;
        none.Draw();
        EXPECT_TRUE(none.line->drawn.empty()) << count;
        EXPECT_TRUE(none.text->drawn.empty()) << count;
        pgtest::Canvas canvas(10, 10);
        ZephRenderInfo info(canvas.cr(), 10, 10);
        EXPECT_EQ(none.GetHitPath(&info), nullptr) << count;
        EXPECT_TRUE(none.line->outlined.empty()) << count;
    }
}

TEST(TickMarksCircular, OutsideTicksRunOutwardsAndRadiiMayDiffer)
{
    Ticks ticks;
    // The same 4 and 6 units are now added to the radius 20, giving 24 for the tick's end and 26
    // for the label.
    ticks.m_CircularDirection = ZEPH_TICK_OUTSIDE;
    ticks.Draw();
    EXPECT_NEAR(Distance(PGPoint(40, 40), ticks.line->drawn[3].b), 24, 1e-9) << "1.2 x the radius";
    EXPECT_NEAR(Distance(PGPoint(40, 40), ticks.text->drawn[3].a), 26, 1e-9);

    Ticks ellipse;
    // Tick 10 points straight up, so only the vertical radius counts there: the tick starts at 40
    // - 10 = 30, and 20 percent of 10 moves its inner end to 32.
    ellipse.m_CircularHorzRadius = 30;
    ellipse.m_CircularVertRadius = 10;
    ellipse.Draw();
    EXPECT_NEAR(ellipse.line->drawn[10].a.y, 30, 1e-9) << "the top of the ellipse";
    EXPECT_NEAR(ellipse.line->drawn[10].b.y, 32, 1e-9);
}

TEST(TickMarksCircular, LabelRotationFollowsThePosition)
{
    Ticks ticks;
    // Five ticks make four intervals, so a rotation from 0 to 40 grows by 10 per label.
    ticks.m_TickCount = 5;
    ticks.m_LabelEndRotation = 40;
    ticks.Draw();
    std::vector<double> angles;
    for (const Stamp& label : ticks.text->drawn)
        angles.push_back(label.angle);
    EXPECT_EQ(angles, (std::vector<double>{0, 10, 20, 30, 40}));
}

TEST(TickMarksTemplates, TheFirstLineOrTextMustBeVisible)
{
    Ticks ticks;
    // A second line is added behind the hidden first one, to show that the template is chosen by
    // position among the children and only then tested for visibility.
    RecordingLine* second = new RecordingLine;
    ticks.AppendChild(second);
    ticks.line->SetVisible(false);
    EXPECT_EQ(ticks.GetTickTemplate(), nullptr);
    ticks.Draw();
    EXPECT_TRUE(ticks.line->drawn.empty());
    EXPECT_TRUE(second->drawn.empty()) << "a later visible line does not stand in";
    EXPECT_EQ(ticks.text->drawn.size(), 21u) << "labels are unaffected";
    EXPECT_EQ(ticks.GetLabelTemplate(), ticks.text);

    ticks.m_ShowTickLabels = false;
    ticks.line->SetVisible(true);
    // The first Draw left 21 labels here; without clearing them the check for no labels would
    // fail.
    ticks.text->drawn.clear();
    ticks.Draw();
    EXPECT_EQ(ticks.line->drawn.size(), 21u);
    EXPECT_TRUE(ticks.text->drawn.empty());
}

TEST(TickMarksStraight, TicksStandAlongTheLineOnTheChosenSide)
{
    Ticks ticks;
    ticks.m_TickMarksType = ZEPH_TICK_MARKS_STRAIGHT;
    ticks.Draw();
    ASSERT_EQ(ticks.line->drawn.size(), 21u);
    const Stamp& first = ticks.line->drawn[0];
    // Ticks 10 and 20 stand at 50 and 80, a step of 3, which would put tick 0 at exactly 20. It is
    // expected 0.06 further on, a thousandth of the 60 units of the line.
    EXPECT_NEAR(first.a.x, 20.06, 1e-12);
    EXPECT_EQ(first.a.y, 40);
    EXPECT_NEAR(first.b.x, 20.06, 1e-12);
    EXPECT_NEAR(first.b.y, 35, 1e-12) << "first side: upwards on the screen by 5";
    // The straight settings are plain units, not percentages: the tick ends at 40 - 5 = 35 and the
    // label sits at 40 - 7 = 33.
    EXPECT_NEAR(ticks.text->drawn[0].a.y, 33, 1e-12);
    EXPECT_EQ(ticks.text->drawn[0].number, 0);
    EXPECT_NEAR(ticks.line->drawn[20].a.x, 80, 1e-12);
    EXPECT_NEAR(ticks.line->drawn[10].a.x, 50, 1e-12);

    // Besides 2, the values 3 and 0 must also give the second side, where the tick ends at 40 + 5
    // = 45.
    for (int32_t direction : {2, 3, 0}) {
        Ticks other;
        other.m_TickMarksType = ZEPH_TICK_MARKS_STRAIGHT;
        other.m_StraightDirection = direction;
        other.Draw();
        EXPECT_NEAR(other.line->drawn[4].b.y, 45, 1e-12) << direction << ": the second side";
    }

    Ticks one;
    one.m_TickMarksType = ZEPH_TICK_MARKS_STRAIGHT;
    one.m_TickCount = 1;
    one.Draw();
    ASSERT_EQ(one.line->drawn.size(), 1u);
    EXPECT_NEAR(one.line->drawn[0].a.x, 20.06, 1e-12) << "just past the start point";
}

TEST(TickMarksOutline, CollectsTicksAndLabelsAsOnePath)
{
    pgtest::Canvas canvas(10, 10);
    ZephRenderInfo info(canvas.cr(), 10, 10);
    for (int32_t type : {1, 2}) {
        Ticks ticks;
        ticks.m_TickMarksType = type;
        ticks.m_TickCount = 3;
        cairo_path_t* path = ticks.GetHitPath(&info);
        ASSERT_NE(path, nullptr);
        int closed = 0;
        // A cairo path is an array in which each element is a header followed by its points. The
        // header's length covers both, so the loop steps from header to header.
        for (int i = 0; i < path->num_data; i += path->data[i].header.length)
            closed += path->data[i].header.type == CAIRO_PATH_CLOSE_PATH;
        cairo_path_destroy(path);
        EXPECT_EQ(closed, 6) << "three ticks and three labels, each a closed dot";
        EXPECT_EQ(ticks.line->outlined.size(), 3u);
        EXPECT_EQ(ticks.text->outlined.size(), 3u);
        EXPECT_TRUE(ticks.line->drawn.empty()) << "outlines draw nothing";

        ticks.m_ShowTickLabels = false;
        // Emptied so that the check below sees only the second call, made with the labels switched
        // off.
        ticks.text->outlined.clear();
        path = ticks.GetHitPath(&info);
        cairo_path_destroy(path);
        EXPECT_TRUE(ticks.text->outlined.empty());
    }

    Ticks bare;
    // With the line hidden, only the labels are asked for outlines. All 21 return null, and the
    // collected result must then be null too.
    bare.line->SetVisible(false);
    bare.text->withoutOutline = true;
    EXPECT_EQ(bare.GetHitPath(&info), nullptr) << "nothing gave an outline";
    EXPECT_EQ(bare.text->outlined.size(), 21u);
    // Collecting outlines, null ones included, must not put the context into its error state,
    // which cairo never leaves again.
    EXPECT_EQ(cairo_status(canvas.cr()), CAIRO_STATUS_SUCCESS);
}

TEST(TickMarksHostile, AHugeCountVisitsABoundedNumberOfPositions)
{
    Ticks ticks;
    ticks.m_TickCount = 2000000000;
    // Index 1 lies within the visited positions, and a skipped position still uses up one visit,
    // hence the limit less one in both checks.
    ticks.m_SkipTickList.Add(1);
    ticks.Draw();
    EXPECT_EQ(ticks.line->drawn.size(), static_cast<size_t>(ZephTickMarks::kMaxVisitedTicks - 1));
    pgtest::Canvas canvas(10, 10);
    ZephRenderInfo info(canvas.cr(), 10, 10);
    cairo_path_t* path = ticks.GetHitPath(&info);
    ASSERT_NE(path, nullptr);
    cairo_path_destroy(path);
    EXPECT_EQ(ticks.line->outlined.size(), static_cast<size_t>(ZephTickMarks::kMaxVisitedTicks - 1));
    // The limit applies to the visiting only; the stored count must reach the file unchanged.
    EXPECT_EQ(WrittenText(ticks, u"tick_count"), "2000000000") << "the count stays as read";
}

TEST(TickMarksTransform, ScalesPointsRadiiAndLengths)
{
    Ticks ticks;
    cairo_matrix_t twice;
    cairo_matrix_init_scale(&twice, 2, 2);
    ticks.ApplyTransform(&twice, 2, 2);
    EXPECT_EQ(ticks.m_CircularCenterPoint, PGPoint(80, 80));
    EXPECT_EQ(ticks.m_CircularHorzRadius, 40);
    EXPECT_EQ(ticks.m_CircularLength, 40) << "the percentage doubles too";
    EXPECT_EQ(ticks.m_CircularLabelPosition, 60);
    EXPECT_EQ(ticks.m_StraightLength, 10);
    EXPECT_EQ(ticks.m_StraightLabelPosition, 14);
    ticks.Draw();
    // Radius and percentage have both doubled: 40 percent of 40 is 16, so the inner end lies at 40
    // - 16 = 24.
    EXPECT_NEAR(Distance(PGPoint(80, 80), ticks.line->drawn[0].b), 24, 1e-9);

    Ticks uneven;
    cairo_matrix_t stretch;
    cairo_matrix_init_scale(&stretch, 3, 1);
    // Each radius follows its own axis, 20 x 3 = 60 and 20 x 1 = 20. The length has no axis and
    // takes (3 + 1) / 2 = 2, so 20 becomes 40.
    uneven.ApplyTransform(&stretch, 3, 1);
    EXPECT_EQ(uneven.m_CircularHorzRadius, 60);
    EXPECT_EQ(uneven.m_CircularVertRadius, 20);
    EXPECT_EQ(uneven.m_CircularLength, 40) << "the mean of the two scales";
}

TEST(TickMarksObject, TypeNameCopyAndNoNewChildren)
{
    Ticks ticks;
    EXPECT_EQ(ticks.GetTypeId(), 301);
    EXPECT_EQ(Utf8(ticks.GetTypeName()), "Tick Marks");
    EXPECT_FALSE(ticks.CanAddChild(ticks.line));
    ticks.m_SkipTickList.Add(3);
    std::unique_ptr<ZephObject> copy(ticks.Clone());
    // Added after the clone was made: the copy skips only index 3 and draws 20 of 21 ticks. A
    // shared list would leave 19.
    ticks.m_SkipTickList.Add(4);
    ASSERT_EQ(copy->GetChildCount(), 2u);
    auto* copiedLine = dynamic_cast<RecordingLine*>(copy->GetFirstChild());
    ASSERT_NE(copiedLine, nullptr);
    pgtest::Canvas canvas(10, 10);
    ZephRenderInfo info(canvas.cr(), 10, 10);
    copy->Render(&info);
    EXPECT_EQ(copiedLine->drawn.size(), 20u) << "the list is copied by value";
}

// ---- file ----

TEST(TickMarksFile, WritesTheCommonSettingsAndTheGroupOfItsType)
{
    const std::string common =
        "visible tick_marks_type tick_count show_tick_labels label_start_range label_end_range "
        "label_start_rotation label_end_rotation ";
    Ticks circular;
    // The skip list is empty here, so its element is not written at all; the straight case below
    // adds an entry and expects it between tick_count and show_tick_labels.
    EXPECT_EQ(WrittenNames(circular),
              common + "circular_direction circular_center_point circular_horz_radius circular_vert_radius "
                       "circular_angle circular_sweep circular_length circular_label_position ");
    Ticks straight;
    straight.m_TickMarksType = 2;
    straight.m_SkipTickList.Add(2);
    EXPECT_EQ(WrittenNames(straight),
              "visible tick_marks_type tick_count skip_tick_list show_tick_labels label_start_range "
              "label_end_range label_start_rotation label_end_rotation straight_direction straight_start_point "
              "straight_end_point straight_length straight_label_position ");
    Ticks other;
    // A type that is neither 1 nor 2 has no group, so only the common settings are written.
    other.m_TickMarksType = 3;
    EXPECT_EQ(WrittenNames(other), common);
}

TEST(TickMarksFile, ReadsOnlyTheGroupOfItsTypeAndANegativeCountComesBack)
{
    Ticks ticks;
    ticks.m_TickCount = -5;
    std::string written = WrittenText(ticks, u"tick_count");
    // The count is written as an unsigned 32-bit number: 4294967296 - 5 = 4294967291. Reading must
    // turn it back into -5.
    EXPECT_EQ(written, "4294967291");

    Ticks read;
    ASSERT_NO_FATAL_FAILURE(
        ReadAttributes(&read, "<p><tick_marks_type>2</tick_marks_type><tick_count>" + written +
                                  "</tick_count><skip_tick_list><item>1</item><item>7</item></skip_tick_list>"
                                  "<show_tick_labels>yes</show_tick_labels><straight_direction>2</straight_direction>"
                                  "<straight_length>3</straight_length><circular_length>1</circular_length></p>"));
    EXPECT_EQ(read.m_TickCount, -5);
    EXPECT_EQ(read.m_TickMarksType, 2);
    ASSERT_EQ(read.m_SkipTickList.GetCount(), 2u);
    EXPECT_EQ(read.m_SkipTickList[1], 7u);
    EXPECT_EQ(read.m_StraightDirection, 2);
    EXPECT_EQ(read.m_StraightLength, 3);
    EXPECT_EQ(read.m_StraightLabelPosition, 0) << "a missing element reads as 0";
    EXPECT_EQ(read.m_CircularLength, 20) << "the circular group keeps its values";
    read.Draw();
    EXPECT_TRUE(read.line->drawn.empty());

    Ticks noList;
    // The entry put in beforehand must be gone after reading: a missing list element empties the
    // list instead of leaving the old one.
    noList.m_SkipTickList.Add(9);
    ASSERT_NO_FATAL_FAILURE(ReadAttributes(&noList, "<p><tick_marks_type>1</tick_marks_type></p>"));
    EXPECT_EQ(noList.m_SkipTickList.GetCount(), 0u);
    EXPECT_FALSE(noList.m_ShowTickLabels);
    EXPECT_EQ(noList.m_CircularHorzRadius, 0);
}

}  // namespace
