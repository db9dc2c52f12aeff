// Text objects: what is drawn for a label, a bound number or text and the
// editor's test value, the validated format (including hostile formats from
// skin sets), rotation about the anchor, scaling, justification codes from
// files, and the file elements.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/wx/pstringwx.h"
#include "pgraphics/canvas.h"
#include "shapetesthelpers.h"
#include "zephra/zephboard.h"
#include "zephra/zephtext.h"
#include "zephra/zephtextformat.h"

namespace {

using pgtest::Canvas;
using zephtest::OutlineItem;
using zephtest::OutlineItems;
using zephtest::ReadElements;
using zephtest::WrittenElements;

// The result owns its characters, so it outlives the temporary wx string. The tests compare in
// UTF-8 so that a failure prints readable text.
std::string Utf8(const PString& text)
{
    return std::string(PStringToWx(text).utf8_str());
}

// A context at 10 pixels a unit on 600 x 600 (paths kept to 1/2560 unit).
struct Context {
    // The canvas has to stand before the render info, because members are built in the order of
    // declaration and the info takes the canvas's context. With the scale of 10, the text position
    // (30, 30) lies at pixel (300, 300).
    Canvas canvas{600, 600};
    ZephRenderInfo info{canvas.cr(), 600, 600};
    Context() { cairo_scale(canvas.cr(), 10, 10); }
};

// Takes over the path and frees it. A null path becomes an empty list, which ExpectSamePath then
// reports as a failure instead of crashing.
std::vector<OutlineItem> TakePath(cairo_path_t* path)
{
    std::vector<OutlineItem> items;
    if (path != nullptr) {
        items = OutlineItems(path);
        cairo_path_destroy(path);
    }
    return items;
}

// The fatal checks leave just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE. The
// tolerance of 1e-3 is wider than the path grid of 1/2560, about 0.0004 units, so rounding alone
// does not fail a comparison.
void ExpectSamePath(const std::vector<OutlineItem>& got, const std::vector<OutlineItem>& want,
                    const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    // Two empty outlines would compare as equal, and a text that draws nothing would pass
    // unnoticed.
    ASSERT_FALSE(got.empty()) << what;
    for (size_t i = 0; i < got.size(); i++) {
        // The kinds must agree before the points are compared, since both lists are read with the
        // same index.
        ASSERT_EQ(got[i].kind, want[i].kind) << what;
        for (size_t p = 0; p < got[i].points.size(); p++) {
            EXPECT_NEAR(got[i].points[p].x, want[i].points[p].x, 1e-3) << what;
            EXPECT_NEAR(got[i].points[p].y, want[i].points[p].y, 1e-3) << what;
        }
    }
}

// The outline of a literal string as the text would draw it.
std::vector<OutlineItem> StringPath(ZephText& text, const char16_t* string, double angle = 0)
{
    Context c;
    return TakePath(text.GetStringPath(&c.info, text.m_TextPosition, string, angle));
}

// The outline of what the text shows at present, be it label, live value or test value. The tests
// learn which string that is by comparing it with StringPath for the string they expect. Each path
// gets a fresh context, so one cannot disturb the other.
std::vector<OutlineItem> HitPath(ZephText& text)
{
    Context c;
    return TakePath(text.GetHitPath(&c.info));
}

// The ink's bounding box in pixels (x0, y0, x1, y1), -1s when none.
std::vector<int> InkBox(Canvas& canvas, int size)
{
    std::vector<int> box{-1, -1, -1, -1};
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            // The top byte is the alpha, so any pixel that is not fully transparent counts as ink,
            // faint edges included.
            if ((canvas.At(x, y) >> 24) == 0)
                continue;
            if (box[0] < 0 || x < box[0])
                box[0] = x;
            // Rows are scanned from the top, so the first inked row is the upper edge and the
            // latest one is the lower edge. Columns need a real minimum and maximum, as each row
            // starts again at the left.
            if (box[1] < 0)
                box[1] = y;
            box[2] = std::max(box[2], x);
            box[3] = y;
        }
    }
    return box;
}

TEST(ZephTextFormat, AcceptedAndHostileFormats)
{
    // Each format is tried with a number and with the text "abc". A conversion of the wrong sort
    // leaves the whole format as it stands, even its "%%": "%.0f%%" gives "50%" for 49.6 but is
    // unchanged for a text.
    struct Case {
        const char16_t* format;
        double number;
        const char16_t* asNumber;
        const char16_t* asText;  // with the text "abc"
    };
    // The integer conversions round first: 49.6 becomes 50, and -2.5 becomes -3, which "%05i"
    // fills to "-0003". 1e300 is held at the largest 64-bit integer. 2.25 is an exact tie and
    // prints as "2.2" with one decimal. "%n" must not reach printf, where it would write to
    // memory, and "%f%f" or "%*f" would read arguments that were not passed.
    const Case cases[] = {
        {u"%.0f%%", 49.6, u"50%", u"%.0f%%"},
        {u"Speed", 1, u"Speed", u"Speed"},
        {u"100%%", 1, u"100%", u"100%"},
        {u"[%6.2f]", 3.14159, u"[  3.14]", u"[%6.2f]"},
        {u"%-5.1lf|", 2.25, u"2.2  |", u"%-5.1lf|"},
        {u"%+e", 12345, u"+1.234500e+04", u"%+e"},
        {u"%d", 49.6, u"50", u"%d"},
        {u"%05i rpm", -2.5, u"-0003 rpm", u"%05i rpm"},
        {u"%X", 255, u"FF", u"%X"},
        {u"%d", 1e300, u"9223372036854775807", u"%d"},
        {u"<%s>", 1, u"<%s>", u"<abc>"},
        {u"%-5.2s|", 1, u"%-5.2s|", u"ab   |"},
        // Hostile: drawn as they stand.
        {u"%n", 1, u"%n", u"%n"},
        {u"%f%f", 1, u"%f%f", u"%f%f"},
        {u"%*f", 1, u"%*f", u"%*f"},
        {u"%1000000f", 1, u"%1000000f", u"%1000000f"},
        {u"%.65f", 1, u"%.65f", u"%.65f"},
        {u"%ls", 1, u"%ls", u"%ls"},
        {u"%lld", 7, u"7", u"%lld"},
        {u"%hd", 7, u"%hd", u"%hd"},
        {u"%Lf", 7, u"%Lf", u"%Lf"},
        {u"%p", 1, u"%p", u"%p"},
        {u"%s%s", 1, u"%s%s", u"%s%s"},
        {u"50%", 1, u"50%", u"50%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(ZephFormatNumber(c.format, c.number)), Utf8(c.asNumber)) << Utf8(c.format);
        EXPECT_EQ(Utf8(ZephFormatText(c.format, u"abc")), Utf8(c.asText)) << Utf8(c.format);
    }
    // The largest accepted field.
    EXPECT_EQ(ZephFormatNumber(u"%64.64f", -1.7976931348623157e308).GetLength(), 309 + 1 + 1 + 64);

    // Every hostile format is also drawn, one after another, without
    // spoiling the context.
    ZephText text;
    // One context serves all rows on purpose. A cairo context keeps its first error and ignores
    // later drawing, so the single status check after the loop covers every call in it.
    Context ctx;
    for (const Case& c : cases) {
        text.m_TextString = c.format;
        text.RenderNumberAt(&ctx.info, PGPoint(30, 30), c.number, 0);
        text.RenderTextAt(&ctx.info, PGPoint(30, 30), u"abc");
    }
    EXPECT_EQ(cairo_status(ctx.canvas.cr()), CAIRO_STATUS_SUCCESS);
}

TEST(ZephTextRender, NewTextIsBlackAndCentredOnItsPosition)
{
    ZephText text;
    Context c;
    text.Render(&c.info);
    std::vector<int> box = InkBox(c.canvas, 600);
    // Fatal because an empty box holds -1s, and the centre and the scan below would then work on a
    // place without ink.
    ASSERT_GE(box[0], 0) << "something is drawn";
    // The centre is 300 because the default position is 30 units at 10 pixels each. The margins
    // allow for glyphs that do not fill their block evenly.
    EXPECT_NEAR((box[0] + box[2]) / 2.0, 300, 4);
    EXPECT_NEAR((box[1] + box[3]) / 2.0, 300, 6);
    bool black = false;
    // Edge pixels are blended, so the scan looks for one fully opaque black pixel. Two rows are
    // tried because a single one may miss the solid part of the glyphs.
    for (int x = box[0]; x <= box[2] && !black; x++)
        black = c.canvas.At(x, 300) == 0xFF000000 || c.canvas.At(x, 298) == 0xFF000000;
    EXPECT_TRUE(black) << "solid black glyphs";
    EXPECT_FALSE(text.IsModified());
}

TEST(ZephTextRender, WhatIsDrawn)
{
    ZephText text;
    text.m_TextString = u"%.0f%%";
    // A label draws the string unformatted.
    ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"%.0f%%"), "label"));

    // From here the string is a format and no longer a label. The value type decides whether the
    // pushed number or the pushed text goes into it.
    text.m_UseObdiiValue = true;
    text.GetObdiiValue()->SetValueType(ZEPH_VALUE_VALUE_NUMBER);
    text.SetValueNumber(49.6);
    EXPECT_TRUE(text.IsModified());
    ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"50%"), "live number"));

    text.SetTestValue(nullptr, 77);
    ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"77%"), "test value"));
    // The test value of 77 is still set on the original, so the clone's "50%" shows that the live
    // 49.6 is copied and the test value is not.
    std::unique_ptr<ZephObject> clone(text.Clone());
    ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(*static_cast<ZephText*>(clone.get())), StringPath(text, u"50%"),
                                           "a clone shows the live number"));
    // -1 is no value to show but switches the test value off, and the live number comes back
    // without being pushed again.
    text.SetTestValue(nullptr, -1);
    ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"50%"), "test value set back"));

    text.GetObdiiValue()->SetValueType(ZEPH_VALUE_VALUE_STRING);
    text.m_TextString = u"<%s>";
    text.SetValueText(u"OK");
    ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"<OK>"), "bound text"));
    text.m_TextString = u"Fixed";
    ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"Fixed"), "no conversion"));

    // Pushed values are ignored while the text shows its label.
    text.m_UseObdiiValue = false;
    Context drawn;
    // The render clears the flag left by the changes above. Without it the last check could not
    // tell whether the ignored SetValueText had set it.
    text.Render(&drawn.info);
    text.SetValueText(u"changed");
    EXPECT_FALSE(text.IsModified());
}

// A bound number, minimum, maximum or average the host does not have reads
// as dashes in the number's place, the rest of the format kept; the value
// shows once it is there; the editor's test value still shows; a label and
// a format the text would not format stay as they are.
TEST(ZephTextRender, ANumberTheHostDoesNotHaveReadsAsDashes)
{
    // Static because the callbacks are lambdas without captures, which can still reach a static
    // local. It is set again on the next line, as a static keeps its value when the test is
    // repeated in one process.
    static bool s_Present;
    s_Present = false;
    ZephSetGlobalValuePresenceCallback([](const PChar*, ZephValueType, ZephUnitSystem) { return s_Present; });
    // The plus sign turns the lambda into a plain function pointer before the slot is built from
    // it. This one callback answers 23 for all four value types below and for the support status.
    ZephSetGlobalValueCallback(ZEPH_CALLBACK_VALUE_NUMBER,
                               ZephValueCallbackSlot(+[](const PChar*, ZephValueType, ZephUnitSystem) { return 23.0; }));
    Zephboard board;
    ZephText text;
    text.m_TextString = u"%.0f \u00B0C";
    text.m_UseObdiiValue = true;
    for (ZephValueType type : {ZEPH_VALUE_VALUE_NUMBER, ZEPH_VALUE_MIN_NUMBER, ZEPH_VALUE_MAX_NUMBER,
                               ZEPH_VALUE_AVERAGE_NUMBER}) {
        text.GetObdiiValue()->SetValueType(type);
        s_Present = false;
        text.RefreshValue(&board);
        ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"-- \u00B0C"), "no value"));
        Context drawn;
        text.Render(&drawn.info);
        EXPECT_EQ(cairo_status(drawn.canvas.cr()), CAIRO_STATUS_SUCCESS);
        s_Present = true;
        // Cleared by hand so that the flag seen next comes from the refresh. From the second pass
        // on the host gives 23 as before, so the change from dashes to a value must itself count
        // as a change.
        text.SetModified(false);
        text.RefreshValue(&board);
        EXPECT_TRUE(text.IsModified());
        ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"23 \u00B0C"), "the value"));
    }
    s_Present = false;
    text.RefreshValue(&board);
    text.SetTestValue(nullptr, 77);
    ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"77 \u00B0C"), "test value"));
    text.SetTestValue(nullptr, -1);
    // The support status is always there.
    text.GetObdiiValue()->SetValueType(ZEPH_VALUE_SUPPORT_STATUS_NUMBER);
    text.RefreshValue(&board);
    ASSERT_NO_FATAL_FAILURE(ExpectSamePath(HitPath(text), StringPath(text, u"23 \u00B0C"), "support status"));

    // The dashes replace the whole conversion, width included, so "[%6.2f]" gives "[--]" without
    // padding, and "%%" still becomes one percent sign. Formats that take no number come back
    // unchanged.
    struct Case {
        const char16_t* format;
        const char16_t* shown;
    } cases[] = {{u"%.0f%%", u"--%"}, {u"[%6.2f]", u"[--]"}, {u"THR", u"THR"}, {u"%n", u"%n"}, {u"%s", u"%s"}};
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(ZephFormatMissingNumber(c.format)), Utf8(c.shown)) << Utf8(c.format);

    // Both callbacks are global and would otherwise go on answering for texts in later tests.
    ZephSetGlobalValuePresenceCallback(nullptr);
    ZephSetGlobalValueCallback(ZEPH_CALLBACK_VALUE_NUMBER, nullptr);
}

TEST(ZephTextRender, RotationTurnsTheBlockAboutTheAnchor)
{
    ZephText text;
    text.m_TextString = u"Ab";
    std::vector<OutlineItem> straight = HitPath(text);
    text.m_RotationAngle = 90;
    std::vector<OutlineItem> turned = HitPath(text);
    ASSERT_EQ(turned.size(), straight.size());
    ASSERT_FALSE(turned.empty());
    for (size_t i = 0; i < turned.size(); i++) {
        for (size_t p = 0; p < turned[i].points.size(); p++) {
            // A turn by 90 degrees about (30, 30) takes the offset (dx, dy) to (-dy, dx),
            // clockwise on screen because y grows downwards. A point at (32, 29) has the offset
            // (2, -1) and lands on (31, 32).
            double dx = straight[i].points[p].x - 30, dy = straight[i].points[p].y - 30;
            EXPECT_NEAR(turned[i].points[p].x, 30 - dy, 1e-3);
            EXPECT_NEAR(turned[i].points[p].y, 30 + dx, 1e-3);
        }
    }
    // The drawing turns the same way: a wide text becomes a tall one.
    Context a, b;
    text.m_RotationAngle = 0;
    text.Render(&a.info);
    text.m_RotationAngle = 90;
    text.Render(&b.info);
    std::vector<int> flat = InkBox(a.canvas, 600), tall = InkBox(b.canvas, 600);
    // Width and height change places. Three pixels are allowed because glyph edges are blended
    // differently once turned.
    EXPECT_NEAR(tall[2] - tall[0], flat[3] - flat[1], 3);
    EXPECT_NEAR(tall[3] - tall[1], flat[2] - flat[0], 3);
}

TEST(ZephTextObject, ScalingJustificationAndTextString)
{
    ZephText text;
    cairo_matrix_t m;
    // The matrix maps x to 2x + 1 and y to 3y + 1, so the position (30, 30) goes to (61, 91). The
    // font takes its factors from the two separate arguments: 2 x 2 becomes 4 wide and 6 high. The
    // angle is left alone.
    cairo_matrix_init(&m, 2, 0, 0, 3, 1, 1);
    text.m_RotationAngle = 15;
    text.ApplyTransform(&m, 2, 3);
    EXPECT_DOUBLE_EQ(text.m_TextFont.GetWidth(), 4);
    EXPECT_DOUBLE_EQ(text.m_TextFont.GetHeight(), 6);
    EXPECT_EQ(text.m_TextPosition, PGPoint(61, 91));
    EXPECT_EQ(text.m_RotationAngle, 15);

    // Code 0 from a file draws left and top of the anchor.
    ZephText read;
    ASSERT_NO_FATAL_FAILURE(
        ReadElements(&read, "<text_position><x>30</x><y>30</y></text_position><text_string>Hi</text_string>"
                            "<horz_justification>0</horz_justification><vert_justification>0</vert_justification>"
                            "<text_font><face_name>Arial</face_name><font_height>2</font_height>"
                            "<font_width>2</font_width></text_font>"));
    EXPECT_EQ(read.m_HorzJustification, 0u);
    read.GetBrush().SetColor(PGColor(0, 0, 0, 255));  // no brush element: transparent
    Context c;
    read.Render(&c.info);
    std::vector<int> box = InkBox(c.canvas, 600);
    // The anchor is at pixel 300; one pixel less is allowed for blended edges.
    EXPECT_GE(box[0], 299);
    EXPECT_GE(box[1], 299);

    // Clears the flag first, so the two checks below depend on SetTextString alone. The comparison
    // is exact: "hi" after "Hi" counts as a change.
    read.Render(&c.info);
    read.SetTextString(u"Hi");
    EXPECT_FALSE(read.IsModified()) << "the same text changes nothing";
    read.SetTextString(u"hi");
    EXPECT_TRUE(read.IsModified());
    EXPECT_EQ(read.m_TextString, PString(u"hi"));
}

TEST(ZephTextObject, Elements)
{
    ZephText text;
    text.m_TextString = u"Line 1\nLine 2";
    text.m_TextFont.SetFaceName(u"LCD");
    text.m_TextFont.SetBold(true);
    text.m_TextFont.SetLayoutMethod(1);
    std::string written = WrittenElements(&text);
    const char* order[] = {"<text_position>", "<horz_justification>5<", "<vert_justification>5<", "<text_string>",
                           "<rotation_angle>", "<use_obdii_value>no<", "<text_font><face_name>LCD</face_name>"
                           "<bold>yes</bold><italic>no</italic><font_height>2.000000</font_height>"
                           "<font_width>2.000000</font_width><font_layout_method>1</font_layout_method></text_font>",
                           "<text_pen>", "<text_brush>"};
    // Each search starts at the previous hit, so an element that comes too early is not found.
    // After a miss the place is kept, and one missing element does not make the later ones fail as
    // well.
    size_t at = 0;
    for (const char* element : order) {
        size_t found = written.find(element, at);
        EXPECT_NE(found, std::string::npos) << element << " in order in " << written;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(written.find("<obdii_value>"), std::string::npos) << "no binding while unused";

    text.m_UseObdiiValue = true;
    text.GetObdiiValue()->SetValueName(u"SAE.VSS");
    written = WrittenElements(&text);
    EXPECT_NE(written.find("<obdii_value><pid>SAE.VSS</pid>"), std::string::npos) << written;
    ZephText read;
    // Cuts 12 characters from the front and 13 from the end, 25 in all, which leaves the bare
    // elements that ReadElements takes. Writing what was read must give the same text again.
    ASSERT_NO_FATAL_FAILURE(ReadElements(&read, written.substr(12, written.size() - 25)));
    EXPECT_EQ(WrittenElements(&read), written);
    EXPECT_EQ(read.m_TextString, PString(u"Line 1\nLine 2"));

    // Without "use_obdii_value" the binding keeps what it had.
    ZephText other;
    other.GetObdiiValue()->SetValueName(u"SAE.MAP");
    // The place of the switch is searched in the uncut text, so the 12 characters cut from the
    // front are taken off it. The text still carries the binding to SAE.VSS, but with the switch
    // at "no" it is not read and SAE.MAP stays.
    ASSERT_NO_FATAL_FAILURE(
        ReadElements(&other, written.substr(12, written.size() - 25).replace(written.find("<use_obdii_value>yes") - 12,
                                                                            strlen("<use_obdii_value>yes"),
                                                                            "<use_obdii_value>no")));
    EXPECT_EQ(other.GetObdiiValue()->GetValueName(), PString(u"SAE.MAP"));
}

TEST(ZephTextHostile, PlacesAndAnglesCairoCannotUse)
{
    const double inf = INFINITY, nan = NAN;
    struct Case {
        PGPoint position;
        double angle;
    };
    // A matrix holding NaN or infinity puts a cairo context into an error state that does not go
    // away, so such places and angles have to be caught before they reach it. The huge finite
    // values test the limits of cairo's own coordinates.
    const Case cases[] = {{{nan, 30}, 0}, {{30, inf}, 0}, {{30, 30}, nan}, {{30, 30}, inf}, {{1e300, -1e300}, 0},
                          {{30, 30}, 1e300}};
    ZephText text;
    Context c;
    for (const Case& k : cases) {
        text.RenderNumberAt(&c.info, k.position, 1, k.angle);
        // Even where nothing can be drawn, the caller gets a real path with a good status, which
        // it must free.
        cairo_path_t* path = text.GetNumberPathAt(&c.info, k.position, 1, k.angle);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->status, CAIRO_STATUS_SUCCESS);
        cairo_path_destroy(path);
        EXPECT_EQ(cairo_status(c.canvas.cr()), CAIRO_STATUS_SUCCESS);
    }
    // The same context goes through a font size that cannot be used and then a normal one, so the
    // second render would draw nothing more if the first had left an error behind.
    text.m_TextFont.SetSize(nan, -1e308);
    text.Render(&c.info);
    text.m_TextFont.SetSize(2, 2);
    text.Render(&c.info);
    EXPECT_EQ(cairo_status(c.canvas.cr()), CAIRO_STATUS_SUCCESS);
    EXPECT_GE(InkBox(c.canvas, 600)[0], 0) << "a normal text still draws";
}

}  // namespace
