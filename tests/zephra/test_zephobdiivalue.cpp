// Live value binding: the smoothing filter on a hand-moved clock, which
// callback each value type asks, the clock values, the polling list, the
// value operations of the object base and the file element.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "boardtesthelpers.h"
#include "foundation/ptinyxmlhelpers.h"
#include "foundation/pxmlpugixml.h"
#include "valuetesthelpers.h"
#include "zephra/zephcondition.h"
#include "zephra/zephlibrary.h"
#include "zephra/zephneedle.h"
#include "zephra/zephobdiivalue.h"

namespace {

using namespace zephtest;

// Clock readings in these tests are plain milliseconds, so a time of day is a sum of these: 13 *
// kHour + 20 * kMinute is 13:20.
constexpr uint64_t kHour = 3600000, kMinute = 60000, kSecond = 1000;

// Gives a binding the same smoothing settings that ZephSetDataSmoothing applies to a whole board
// further down. The last argument, 500, is the longest a glide may last in milliseconds. The
// binding starts with an empty queue, so the first number pushed into it shows at once and only
// the second one starts a glide.
ZephObdiiValue SmoothedBinding()
{
    ZephObdiiValue value;
    value.SetDataSmoothing(true, 0, true, 500);
    return value;
}

// ---- smoothing ----

class Smoothing : public ManualClock {};

// The two numbers arrive 100 ms apart, so the interval stays at (4 x 100 + 100) / 5 = 100 and the
// glide runs from 100 to 200. At 150 it is half way, which gives 500; at 190 it is nine tenths
// along, which gives 900.
TEST_F(Smoothing, AStepArrivingEvery100MsGlidesOverTheNext100Ms)
{
    ZephObdiiValue value = SmoothedBinding();
    value.SetNumber(0, true);
    SetNow(100);
    value.SetNumber(1000, true);
    // A glide begins at the value shown before, so at the moment the new number arrives the old
    // one still stands.
    EXPECT_EQ(value.GetNumericValue(), 0);
    // The host keeps polling the same value; repeats change nothing queued.
    struct Step {
        uint64_t at;
        double shown;
    } steps[] = {{150, 500}, {190, 900}, {200, 1000}, {300, 1000}};
    // The repeated SetNumber call is what moves the shown number: GetNumericValue returns what the
    // last push worked out and does not read the clock itself. Without the push the loop would
    // read 0 at each step.
    for (const Step& step : steps) {
        SetNow(step.at);
        value.SetNumber(1000, true);
        EXPECT_DOUBLE_EQ(value.GetNumericValue(), step.shown) << "at " << step.at;
    }
    // Once the glide is over its starting sample is dropped, and the one left is the value to rest
    // on and the start of the next glide.
    EXPECT_EQ(value.GetSmoothingFilter().GetSampleCount(), 1u);
}

// The interval is a running mean that weighs the old interval four times against the newest gap,
// and it is capped by the last argument of SetDataSmoothing. Two gaps of 2000 ms are enough to
// reach the cap.
TEST_F(Smoothing, SlowSamplesGlideNoLongerThanTheMaximumInterval)
{
    ZephObdiiValue value = SmoothedBinding();
    value.SetNumber(0, true);
    SetNow(2000);
    value.SetNumber(100, true);
    // (4 x 100 + 2000) / 5: the mean still adapts.
    EXPECT_EQ(value.GetSmoothingFilter().GetInterval(), 480u);
    SetNow(4000);
    value.SetNumber(200, true);
    // Uncapped this would be (4 x 480 + 2000) / 5 = 784, so the maximum of 500 takes over. The
    // glide from 100 to 200 then lasts from 4000 to 4500, and 4250 is its middle.
    EXPECT_EQ(value.GetSmoothingFilter().GetInterval(), 500u);
    SetNow(4250);
    value.SetNumber(200, true);
    EXPECT_DOUBLE_EQ(value.GetNumericValue(), 150);
    SetNow(4500);
    value.SetNumber(200, true);
    EXPECT_DOUBLE_EQ(value.GetNumericValue(), 200);
    SetNow(6000);
    // SetNumber returns whether the shown number changed, not whether a glide was asked for. At
    // 4500 the number reached 200, so a later repeat has nothing left to report.
    EXPECT_FALSE(value.SetNumber(200, true)) << "the needle rests";
}

// Near 1000 neighbouring doubles lie about 1.1e-13 apart, so adding 1e-13 gives the next double up
// and not the same one. An exact comparison would queue it as a third sample and change the glide
// already running.
TEST_F(Smoothing, ARepeatNeitherQueuesNorRestartsAGlide)
{
    ZephObdiiValue value = SmoothedBinding();
    value.SetNumber(0, true);
    SetNow(100);
    value.SetNumber(1000, true);
    SetNow(150);
    value.SetNumber(1000 + 1e-13, true);  // equal within 2 units in the last place
    // The two samples are the start and the end of the running glide. A restart at 150 would also
    // show in the number, which would be 0 again instead of 500.
    EXPECT_EQ(value.GetSmoothingFilter().GetSampleCount(), 2u);
    EXPECT_DOUBLE_EQ(value.GetNumericValue(), 500);
}

// Drives the filter without a binding around it. Here GetValue reads the clock itself, so no
// repeated push is needed to move along a glide.
TEST_F(Smoothing, ValuesArrivingDuringAGlideArePlayedInOrder)
{
    ZephSmoothingFilter filter;
    // False as the first argument stops the interval from adapting but not the gliding. With
    // adaptation the gap of 1000 ms would make it (4 x 100 + 1000) / 5 = 280, and the value at
    // 1050 would not be half way.
    filter.SetParameters(false, 1000);  // the interval stays at 100
    filter.AddSample(0);
    SetNow(1000);
    filter.AddSample(100);
    SetNow(1040);
    filter.AddSample(200);
    filter.AddSample(300);  // same moment: its glide has no length
    SetNow(1050);
    EXPECT_DOUBLE_EQ(filter.GetValue(), 50) << "the first glide is not disturbed";
    SetNow(1100);
    // By now the queued glides have run out as well, the one to 200 and the one of no length to
    // 300, so a single read must step over both and leave just the last sample. A division by the
    // zero length would show up here.
    EXPECT_DOUBLE_EQ(filter.GetValue(), 300);
    EXPECT_EQ(filter.GetSampleCount(), 1u);

    // A value queued during a glide takes over where that glide ends: its
    // own glide (60 ms from its arrival at 2060) is then 50 ms along.
    SetNow(2000);
    filter.AddSample(400);
    SetNow(2060);
    filter.AddSample(500);
    SetNow(2050 + 60);
    // The glide to 500 is timed from its arrival and not from the end of the glide before it. At
    // 2110 it is 50 of 60 ms along, which gives about 483.3. The division is not exact in binary,
    // hence the tolerance.
    EXPECT_NEAR(filter.GetValue(), 400 + 100 * 50.0 / 60, 1e-9);
    EXPECT_EQ(filter.GetSampleCount(), 2u);
}

// Changing the parameters in the middle of a glide must not make a needle jump, so neither the
// samples nor the measured interval are touched. The interval of 92 comes from (4 x 100 + 60) / 5.
TEST_F(Smoothing, ParametersKeepTheQueueAndTheInterval)
{
    ZephSmoothingFilter filter;
    EXPECT_EQ(filter.GetValue(), 0) << "nothing received";
    filter.AddSample(10);
    SetNow(60);
    filter.AddSample(20);
    EXPECT_EQ(filter.GetInterval(), 92u);
    filter.SetParameters(false, 40);
    // The interval stays at 92 although the new maximum is 40: SetParameters does not apply the
    // cap to what was already measured.
    EXPECT_EQ(filter.GetInterval(), 92u);
    EXPECT_EQ(filter.GetSampleCount(), 2u);
    EXPECT_FALSE(filter.IsInterpolating());
    EXPECT_EQ(filter.GetMaxInterval(), 40u);
}

// Three conditions must hold together for a number to pass through the filter: smoothing enabled,
// the binding not opted out, and true as the second argument of SetNumber. Each block breaks one
// of them and expects the number to show at once.
TEST_F(Smoothing, OnlyPushedNumbersOfAnEnabledBindingAreSmoothed)
{
    ZephObdiiValue plain;  // the editor: smoothing off
    plain.SetNumber(0, true);
    SetNow(100);
    plain.SetNumber(1000, true);
    SetNow(150);
    plain.SetNumber(1000, true);
    EXPECT_EQ(plain.GetNumericValue(), 1000);

    ZephObdiiValue optedOut = SmoothedBinding();
    optedOut.SetDisableDataSmoothing(true);
    optedOut.SetNumber(0, true);
    optedOut.SetNumber(1000, true);
    EXPECT_EQ(optedOut.GetNumericValue(), 1000);

    ZephObdiiValue direct = SmoothedBinding();
    direct.SetNumber(0, false);
    direct.SetNumber(1000, false);
    EXPECT_EQ(direct.GetNumericValue(), 1000);
    // A direct number bypasses the queue entirely, so it leaves no sample behind from which a
    // later glide could start.
    EXPECT_EQ(direct.GetSmoothingFilter().GetSampleCount(), 0u);
}

// The copy is taken while a glide is running. It needs the samples with their arrival times as
// well as the settings, or it could not show 500 at 150.
TEST_F(Smoothing, CopiesCarryTheQueueAndGlideOnTheirOwn)
{
    ZephObdiiValue value = SmoothedBinding();
    value.SetNumber(0, true);
    SetNow(100);
    value.SetNumber(1000, true);
    ZephObdiiValue copy;
    copy = value;
    EXPECT_TRUE(copy.IsSmoothingEnabled());
    SetNow(150);
    copy.SetNumber(1000, true);
    EXPECT_DOUBLE_EQ(copy.GetNumericValue(), 500);
    // The source was not pushed since 100, so it still shows the start of the glide although the
    // clock has moved on.
    EXPECT_EQ(value.GetNumericValue(), 0) << "the source is not moved by its copy";
}

// A dashboard told to forget shows the host's value of now at once, as a
// dashboard just loaded would, instead of gliding away from what it held;
// both values of a condition forget.
TEST_F(Smoothing, ForgottenValuesShowTheHostsValueAtOnce)
{
    RecordingBoard host;
    // The layer takes ownership when a child is appended and frees it along with the tree, so
    // these objects are not deleted here.
    auto* needle = new ZephNeedle;
    auto* condition = new ZephCondition;
    LayerAt(host.board, 0)->AppendChild(needle);
    LayerAt(host.board, 0)->AppendChild(condition);
    ZephSetDataSmoothing(&host.board, true, 0, true, 500);
    host.number = 48;
    ZephRefreshValues(&host.board);
    // Pushed directly, so that the second value of the condition also holds something other than
    // its starting state and the checks after forgetting mean something for it.
    condition->GetValue2().SetNumber(48, false);
    SetNow(100);
    host.number = 0;
    ZephRefreshValues(&host.board);
    EXPECT_EQ(needle->GetObdiiValue()->GetNumericValue(), 48) << "gliding down from what it held";

    // Cleared first, because the refreshes before may have left the flag set. Only then does the
    // check below prove that forgetting marks the object for redrawing.
    needle->SetModified(false);
    ZephForgetValues(&host.board);
    EXPECT_TRUE(needle->IsModified());
    for (ZephObdiiValue* value : {needle->GetObdiiValue(), &condition->GetValue1(), &condition->GetValue2()}) {
        EXPECT_EQ(value->GetNumericValue(), 0);
        EXPECT_EQ(Utf8(value->GetTextValue()), "DATA");
        EXPECT_EQ(value->GetSmoothingFilter().GetSampleCount(), 0u);
        EXPECT_TRUE(value->IsSmoothingEnabled()) << "the binding's settings stay";
    }
    host.number = 20;
    ZephRefreshValues(&host.board);
    // With an empty queue 20 is the first sample again and shows at once. Had the samples 48 and 0
    // stayed, the needle would not stand at 20 without any time passing.
    EXPECT_EQ(needle->GetObdiiValue()->GetNumericValue(), 20);
}

// ---- fetching ----

TEST(ObdiiValueFetch, EachTypeAsksItsCallback)
{
    struct Case {
        int32_t type;
        int callback;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {10, 1}, {12, 5}, {4, 2}, {5, 2}, {6, 2},
                 {7, 2}, {8, 2}, {11, 6}, {9, 2}, {0, 2}, {99, 2}};
    for (const Case& c : cases) {
        RecordingBoard host;
        ZephObdiiValue value;
        value.SetValueName(u"SAE.VSS");
        value.SetValueType(static_cast<ZephValueType>(c.type));
        value.SetUnitSystem(ZEPH_UNITS_ENGLISH);
        value.UpdateValue(&host.board);
        EXPECT_EQ(host.TotalCalls(), 1) << "type " << c.type;
        EXPECT_EQ(host.calls[c.callback], 1) << "type " << c.type;
        EXPECT_EQ(host.lastName, "SAE.VSS");
        // The value type and unit system are checked for callbacks 1 and 2 only; for 5 and 6 the
        // name alone is compared.
        if (c.callback == 1 || c.callback == 2) {
            EXPECT_EQ(host.lastType, c.type);
            EXPECT_EQ(host.lastUnits, ZEPH_UNITS_ENGLISH);
        }
    }
}

// A binding holds either a number or a text. Storing one resets the other, the text to empty and
// the number to 0, so a switch of type cannot leave an old value of the other kind behind. The
// return value tells a caller whether a redraw is needed.
TEST(ObdiiValueFetch, ChangesAreReportedOnceAndTheOtherKindIsCleared)
{
    RecordingBoard host;
    ZephObdiiValue value;
    EXPECT_EQ(Utf8(value.GetTextValue()), "DATA");
    host.number = 3000;
    EXPECT_TRUE(value.UpdateValue(&host.board));
    EXPECT_EQ(value.GetNumericValue(), 3000);
    EXPECT_EQ(Utf8(value.GetTextValue()), "");
    EXPECT_FALSE(value.UpdateValue(&host.board));

    value.SetValueType(ZEPH_VALUE_VALUE_STRING);
    EXPECT_TRUE(value.UpdateValue(&host.board));
    EXPECT_EQ(Utf8(value.GetTextValue()), "live text");
    EXPECT_EQ(value.GetNumericValue(), 0);
    EXPECT_FALSE(value.UpdateValue(&host.board));
    host.text = u"Live text";
    EXPECT_TRUE(value.UpdateValue(&host.board)) << "case counts";
}

// False from SetNumber and SetText can mean two things: the binding is of the other kind, or the
// value is the one already held. The reads that follow the refusals show that nothing was stored.
TEST(ObdiiValueFetch, PushedValuesAreRefusedByTheOtherKind)
{
    ZephObdiiValue value;  // type 4
    EXPECT_FALSE(value.SetText(u"x"));
    EXPECT_EQ(Utf8(value.GetTextValue()), "DATA");
    EXPECT_TRUE(value.SetNumber(7, true));
    value.SetValueType(ZEPH_VALUE_USER_STRING);
    EXPECT_FALSE(value.SetNumber(8, true));
    // Changing the type alone clears nothing: the 7 stays until a value of the new kind is stored.
    EXPECT_EQ(value.GetNumericValue(), 7);
    EXPECT_TRUE(value.SetText(u"x"));
    EXPECT_FALSE(value.SetText(u"x"));
}

// Text and number types do not cover the whole range: 0, 9, 13 and -1 belong to neither, so one
// test is not the opposite of the other. The prefix of an internal name is compared with case, the
// rest is not looked at, and the bare word without more behind it does not count.
TEST(ObdiiValueFetch, TypesAndPrefixRules)
{
    for (int32_t type : {1, 2, 3, 10, 12})
        EXPECT_TRUE(ZephObdiiValue::IsTextType(type)) << type;
    for (int32_t type : {4, 5, 6, 7, 8, 11})
        EXPECT_TRUE(ZephObdiiValue::IsNumericType(type)) << type;
    for (int32_t type : {0, 9, 13, -1}) {
        EXPECT_FALSE(ZephObdiiValue::IsTextType(type)) << type;
        EXPECT_FALSE(ZephObdiiValue::IsNumericType(type)) << type;
    }
    EXPECT_TRUE(ZephObdiiValue::IsInternalValue(u"ZEPHRA.TIME.MIN"));
    EXPECT_TRUE(ZephObdiiValue::IsInternalValue(u"ZEPHRA.time.min"));
    EXPECT_FALSE(ZephObdiiValue::IsInternalValue(u"zephra.TIME.MIN"));
    EXPECT_FALSE(ZephObdiiValue::IsInternalValue(u"ZEPHRA"));
}

// A name is left out when the library supplies the value itself, as for internal names, or when
// its type is 8, 10, 11 or 12. Type 9 is listed although it is neither a text nor a number type.
TEST(ObdiiValueFetch, OnlyPolledNamesAreListed)
{
    struct Case {
        const PChar* name;
        int32_t type;
        bool listed;
    } cases[] = {
        {u"SAE.RPM", 4, true},          {u"SAE.RPM", 1, true},          {u"SAE.RPM", 9, true},
        {u"SAE.RPM", 8, false},         {u"SAE.RPM", 10, false},        {u"lap", 11, false},
        {u"lap", 12, false},            {u"ZEPHRA.TIME.SEC", 4, false}, {u"ZEPHRA.time.sec", 4, false},
        {u"zephra.TIME.SEC", 4, true},  {u"INTERNAL.IS_CONNECTED", 4, true},
    };
    for (const Case& c : cases) {
        ZephObdiiValue value;
        value.SetValueName(c.name);
        value.SetValueType(static_cast<ZephValueType>(c.type));
        PArrayString names;
        // An entry is already there, so the test also shows that names are appended and the array
        // is not emptied first.
        names.Add(u"earlier");
        value.AddValueNames(names);
        // Stops the test on a wrong count, because reading names[1] below needs a second entry.
        ASSERT_EQ(names.GetCount(), c.listed ? 2u : 1u) << Utf8(PString(c.name)) << " type " << c.type;
        if (c.listed) {
            EXPECT_EQ(Utf8(names[1]), Utf8(PString(c.name)));
        }
    }
}

// ---- clock values ----

class ClockValues : public ManualClock {};

TEST_F(ClockValues, TimeOfDayNumbersAndTexts)
{
    struct Case {
        uint64_t now;
        const PChar* name;
        int32_t type;
        const char* text;  // null: a number
        double number;
    } cases[] = {
        {5 * kMinute + 9 * kSecond, u"ZEPHRA.TIME.CLOCK12", 3, "12:05:09 AM", 0},
        {13 * kHour, u"ZEPHRA.TIME.CLOCK12", 3, "1:00:00 PM", 0},
        {12 * kHour, u"ZEPHRA.TIME.AMPM", 1, "PM", 0},
        {11 * kHour + 59 * kMinute, u"ZEPHRA.TIME.AMPM", 1, "AM", 0},
        {13 * kHour + 7 * kSecond, u"ZEPHRA.TIME.CLOCK24", 12, "13:00:07", 0},
        {5 * kMinute, u"ZEPHRA.TIME.CLOCK24", 3, "0:05:00", 0},
        {0, u"ZEPHRA.TIME.HOUR12", 4, nullptr, 12},
        {23 * kHour, u"ZEPHRA.TIME.HOUR12", 4, nullptr, 11},
        {23 * kHour, u"ZEPHRA.TIME.HOUR24", 4, nullptr, 23},
        {42 * kMinute, u"ZEPHRA.time.min", 4, nullptr, 42},
        {17 * kSecond + 250, u"ZEPHRA.TIME.SEC", 11, nullptr, 17},
        {17 * kSecond + 250, u"ZEPHRA.TIME.MS", 4, nullptr, 250},
        {3 * 24 * kHour + 2 * kHour, u"ZEPHRA.TIME.HOUR24", 4, nullptr, 2},
    };
    // The cases cover the edges: midnight is 12 AM and noon is PM, hours have no leading zero
    // while minutes and seconds do, days are dropped (3 days and 2 hours give hour 2), and the
    // part after the prefix is matched without case.
    for (const Case& c : cases) {
        SetNow(c.now);
        RecordingBoard host;
        ZephObdiiValue value;
        value.SetValueName(c.name);
        value.SetValueType(static_cast<ZephValueType>(c.type));
        value.SetDataSmoothing(true, 0, true, 500);  // clock values are never smoothed
        // The update must report a change in each case: no expected text equals the starting
        // \"DATA\" and no expected number equals the starting 0.
        EXPECT_TRUE(value.UpdateValue(&host.board)) << Utf8(PString(c.name));
        if (c.text != nullptr) {
            EXPECT_EQ(Utf8(value.GetTextValue()), c.text) << Utf8(PString(c.name));
        } else {
            EXPECT_EQ(value.GetNumericValue(), c.number) << Utf8(PString(c.name));
        }
        EXPECT_EQ(host.TotalCalls(), 0) << "the host is never asked for a clock value";
    }
}

// The name decides whether a clock value is a text or a number, the type decides what the binding
// can hold. When the two disagree nothing is converted, and the host is not asked as a fallback
// either.
TEST_F(ClockValues, AKindThatDoesNotFitTheBindingChangesNothing)
{
    SetNow(13 * kHour + 20 * kMinute);
    RecordingBoard host;
    ZephObdiiValue value;
    value.SetValueName(u"ZEPHRA.TIME.CLOCK24");  // a text name on a number type
    EXPECT_FALSE(value.UpdateValue(&host.board));
    EXPECT_EQ(Utf8(value.GetTextValue()), "DATA");

    value.SetValueName(u"ZEPHRA.TIME.MIN");
    value.SetValueType(ZEPH_VALUE_VALUE_STRING);  // a number name on a text type
    EXPECT_FALSE(value.UpdateValue(&host.board));
    // The minute is 20 at this moment, so a 0 proves that the number was not stored behind the
    // text type.
    EXPECT_EQ(value.GetNumericValue(), 0);

    value.SetValueName(u"ZEPHRA.WEATHER");  // internal but unknown
    EXPECT_FALSE(value.UpdateValue(&host.board));
    EXPECT_EQ(host.TotalCalls(), 0);

    value.SetValueName(u"zephra.TIME.MIN");  // not internal: fetched like a parameter
    value.UpdateValue(&host.board);
    // The binding still has a text type, so the request goes to callback 1.
    EXPECT_EQ(host.calls[1], 1);
    EXPECT_EQ(host.lastName, "zephra.TIME.MIN");
}

// ---- value operations of the object base ----

struct NeedleCase {
    const char* expression;
    bool result;
    double number;
};

// A leading operator works on the current number, here 10, and anything else replaces it. So
// \"-5\" subtracts and gives 5 instead of setting minus five. Whitespace is dropped even between
// digits, text that is no number counts as 0, and a quoted text is refused by a number binding.
TEST(ValueOperations, ExpressionsOnANumberBinding)
{
    const double inf = std::numeric_limits<double>::infinity();
    NeedleCase cases[] = {
        {"+ 5", true, 15},  {"-5", true, 5},     {"*3", true, 30},      {"/4", true, 2.5},   {"/0", true, inf},
        {"42", true, 42},   {" 4\t2\r\n", true, 42}, {"1e2", true, 100}, {"abc", true, 0},   {"+", true, 10},
        {"-  2.5", true, 7.5}, {"\"5\"", false, 10}, {"", true, 0},
    };
    for (const NeedleCase& c : cases) {
        // A new needle for each case, since most operators depend on the number left by the one
        // before.
        ZephNeedle needle;
        needle.SetNumericValue(10);
        EXPECT_EQ(needle.ApplyValueExpression(Utf8ToWideString(c.expression)), c.result) << c.expression;
        EXPECT_EQ(needle.GetObdiiValue()->GetNumericValue(), c.number) << c.expression;
    }
    ZephNeedle needle;
    needle.SetNumericValue(10);
    EXPECT_TRUE(needle.ApplyValueExpression(u"/0"));
    EXPECT_TRUE(needle.ApplyValueExpression(u"*0"));
    // Kept out of the table because NaN is not equal to itself, so comparing it with EXPECT_EQ
    // would fail.
    EXPECT_TRUE(std::isnan(needle.GetObdiiValue()->GetNumericValue())) << "infinity x 0 is stored as it comes";
}

// On a text binding operators have no meaning and spaces are kept. Only an opening quote and, if
// present, the closing one are taken off, and a lone quote counts as an opening one with nothing
// behind it.
TEST(ValueOperations, ExpressionsOnATextBinding)
{
    struct Case {
        const char* expression;
        const char* text;
    } cases[] = {{"\"hello\"", "hello"}, {"\"open", "open"}, {"\"\"", ""}, {"\"", ""},
                 {"+5", "+5"},           {" a b ", " a b "}};
    for (const Case& c : cases) {
        ZephNeedle needle;
        needle.SetValueType(ZEPH_VALUE_VALUE_STRING);
        EXPECT_TRUE(needle.ApplyValueExpression(Utf8ToWideString(c.expression))) << c.expression;
        EXPECT_EQ(Utf8(needle.GetObdiiValue()->GetTextValue()), c.text) << c.expression;
    }
}

// These operations return whether the binding accepted the call, unlike SetText of the value
// itself, which returns false for an unchanged text. Whether anything changed shows in the
// modified flag alone.
TEST(ValueOperations, MarkTheOwnerOnlyWhenSomethingChanged)
{
    ZephNeedle needle;
    // Clears the flag and hands back the needle, so that the clearing happens right before the
    // operation in the same expression and no flag from an earlier step can pass for a new one.
    auto cleared = [&needle] {
        needle.SetModified(false);
        return &needle;
    };
    EXPECT_TRUE(cleared()->SetNumericValue(0));
    EXPECT_FALSE(needle.IsModified()) << "the same number";
    EXPECT_TRUE(cleared()->SetNumericValue(3));
    EXPECT_TRUE(needle.IsModified());
    EXPECT_TRUE(cleared()->SetValueName(u"SAE.RPM"));
    // SAE.RPM is the name a new needle starts with, so setting it changes nothing. The next step
    // differs only in case and does count as a change.
    EXPECT_FALSE(needle.IsModified());
    EXPECT_TRUE(cleared()->SetValueName(u"SAE.rpm"));
    EXPECT_TRUE(needle.IsModified());
    EXPECT_EQ(Utf8(needle.GetObdiiValue()->GetValueName()), "SAE.rpm");
    EXPECT_FALSE(cleared()->SetTextValue(u"x")) << "a number binding";
    EXPECT_FALSE(needle.IsModified());
    EXPECT_TRUE(cleared()->SetUnitSystem(ZEPH_UNITS_ENGLISH));
    EXPECT_TRUE(needle.IsModified());
    EXPECT_TRUE(cleared()->SetValueType(static_cast<ZephValueType>(9)));
    EXPECT_TRUE(needle.IsModified());
    EXPECT_FALSE(cleared()->SetNumericValue(4)) << "type 9 is no number type";
    EXPECT_FALSE(needle.IsModified());

    EXPECT_TRUE(needle.SetValueType(ZEPH_VALUE_UNIT_STRING));
    EXPECT_TRUE(cleared()->SetTextValue(u"km/h"));
    EXPECT_TRUE(needle.IsModified());
    EXPECT_TRUE(cleared()->SetTextValue(u"km/h"));
    EXPECT_FALSE(needle.IsModified()) << "the same text";
}

// ---- file element ----

ZephObdiiValue ReadValue(const std::string& inner)
{
    PXmlPugiXml doc(PXML_TEXT_UTF16);
    std::string text = "<p>" + inner + "</p>";
    EXPECT_TRUE(doc.LoadFromUtf8(PByteString(text.c_str())));
    ZephObdiiValue value;
    value.SetValueName(u"before");
    value.SetDisableDataSmoothing(true);
    value.ReadXml(&doc, doc.GetRootElement(), u"obdii_value");
    return value;
}

// The caller chooses the element name, which lets one parent hold several bindings side by side.
// The order of the four children is part of the check, so the text built below is compared as a
// whole.
TEST(ObdiiValueFile, WritesItsFourChildrenAndReadsThemBack)
{
    ZephObdiiValue value;
    value.SetValueName(u"SAE.MAP");
    value.SetValueType(ZEPH_VALUE_MAX_NUMBER);
    value.SetUnitSystem(ZEPH_UNITS_ENGLISH);
    value.SetDisableDataSmoothing(true);
    // A current number that must not reach the file: the string compared below has no room for a
    // fifth child.
    value.SetNumber(55, false);

    TiXmlDocument* doc = TinyXmlNewDocument();
    TiXmlElement* root = TinyXmlCreateRootElement(doc, u"p");
    value.WriteXml(root, u"condition_obdii_value2");
    TiXmlElement* element = TinyXmlFindChildElement(root, u"condition_obdii_value2");
    ASSERT_NE(element, nullptr);
    std::string order;
    for (TiXmlElement* child = TinyXmlFirstChildElement(element); child != nullptr;
         child = TinyXmlNextSiblingElement(element, child))
        order += Utf8(PString(TinyXmlElementName(child))) + "=" + TinyXmlElementTextUtf8(child) + " ";
    EXPECT_EQ(order, "pid=SAE.MAP value_type=6 unit_system=2 disable_data_smoothing=yes ");
    TinyXmlDeleteDocument(doc);

    ZephObdiiValue read = ReadValue(
        "<obdii_value><pid>SAE.MAP</pid><value_type>6</value_type><unit_system>2</unit_system>"
        "<disable_data_smoothing>yes</disable_data_smoothing></obdii_value>");
    EXPECT_EQ(Utf8(read.GetValueName()), "SAE.MAP");
    EXPECT_EQ(read.GetValueType(), ZEPH_VALUE_MAX_NUMBER);
    EXPECT_EQ(read.GetUnitSystem(), ZEPH_UNITS_ENGLISH);
    EXPECT_TRUE(read.GetDisableDataSmoothing());
    EXPECT_EQ(read.GetNumericValue(), 0) << "current values are not stored";
}

// Reading does not keep the old settings for parts that are absent. A missing type becomes 0 and
// not the 4 of a new binding, and since 0 is no text type the value is fetched through callback 2
// and stored as a number.
TEST(ObdiiValueFile, MissingPartsReadAsEmptyAndAMissingTypeTakesTheNumberPath)
{
    ZephObdiiValue partial = ReadValue("<obdii_value><pid>SAE.ECT</pid></obdii_value>");
    EXPECT_EQ(partial.GetValueType(), 0);
    EXPECT_EQ(partial.GetUnitSystem(), 0);
    EXPECT_FALSE(partial.GetDisableDataSmoothing());
    RecordingBoard host;
    host.number = 88;
    EXPECT_TRUE(partial.UpdateValue(&host.board));
    EXPECT_EQ(host.calls[2], 1);
    EXPECT_EQ(host.lastType, 0);
    EXPECT_EQ(partial.GetNumericValue(), 88);

    // No element, an empty one and one of another name give the same result, so reading a file
    // without the binding also wipes the name set before.
    for (const char* absent : {"", "<obdii_value/>", "<other><pid>x</pid></other>"}) {
        ZephObdiiValue value = ReadValue(absent);
        EXPECT_EQ(Utf8(value.GetValueName()), "") << absent;
        EXPECT_EQ(value.GetValueType(), 0) << absent;
        EXPECT_FALSE(value.GetDisableDataSmoothing()) << absent;
    }
}

}  // namespace
