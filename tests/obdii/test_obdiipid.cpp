/*
 * Exercises a single parameter object from its defaults to a complete timed read, mostly with
 * tables of cases run against a fresh TestPid. A raw value goes in, the data type decides how it
 * is scaled, and the scaled record is read back with its number or text and its time stamp. Beside
 * that path the parameter keeps a list of ECU addresses and a set of named state values, which
 * have a level and tags and can be saved to and loaded from XML. ReadValue joins the steps: one
 * request, repeated polls for the reply within the response time-out, then scaling. An instance is
 * supplied where the environment or the running scan matters; many other tests pass null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/pstopwatch.h"
#include "foundation/ptime.h"
#include "foundation/pxmltinyxml.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiipid.h"
#include "obdii/obdiiscanmode.h"
#include "pidtestkit.h"

using pidtest::LogCapture;
using pidtest::Raw;
using pidtest::TestPid;
using pidtest::Utf8;

namespace {

// The defaults are checked first, then nearly every run-time field is changed, so that a field the
// reset forgets shows up as a leftover value.
TEST(ObdiiPidTest, FreshParameterHasItsDefaultsAndResetStateRestoresThem)
{
    ObdiiInstance instance;
    TestPid pid(&instance);
    EXPECT_EQ(pid.GetInstance(), &instance);
    // All bits set is the id of a parameter that has not been given one.
    EXPECT_EQ(pid.GetParameterId(), 0xFFFFFFFFu);
    EXPECT_EQ(pid.GetEnglishPrecision(), 6);
    EXPECT_EQ(pid.GetMetricPrecision(), 6);
    EXPECT_EQ(pid.GetPriority(), 1);
    EXPECT_EQ(pid.GetScriptStatus(), 10);
    EXPECT_EQ(pid.GetDataType(), 0u);
    EXPECT_EQ(pid.GetPidType(), 0);
    EXPECT_EQ(pid.GetValidationMode(), 0u);
    EXPECT_FALSE(pid.IsSupported());
    EXPECT_FALSE(pid.HasExtendedAddress());
    EXPECT_FALSE(pid.HasStateValues());
    EXPECT_EQ(pid.FindRequiredPids(), kObdiiStatusNotImplemented);

    // Everything of the run-time state goes back; the definition and the
    // scaled value's data id stay.
    pid.SetStoredEnglishPrecision(3);
    // The stored precision is 3 and the working one becomes 2. The reset goes back to the stored
    // 3, while the metric precision, for which nothing was stored, goes back to the default 6.
    pid.SetEnglishPrecision(2);
    pid.SetMetricPrecision(1);
    pid.SetPriority(3);
    pid.SetValidationMode(kObdiiValidationAggressive);
    pid.AddValidEcu(0x7E8);
    pid.SetRawValue(Raw({0x1A, 0xF8}));
    pid.SetDataId(u"ENGINE_RPM");
    PidValueRecord value;
    value.UniqueId = u"TEST.PID";
    value.DataId = u"ENGINE_RPM";
    value.PidValueType = 2;
    value.EnglishValue = 5;
    value.EnglishValueString = u"five";
    value.MetricValueString = u"fuenf";
    value.TimeStamp = 77;
    // With false the record's own stamp, 77, is kept, so the 0 found after the reset can only come
    // from the reset.
    pid.SetScaledValue(value, false);
    pid.SetScriptStatus(0);
    // A state value of level 0 without tags; the reset drops it too.
    pid.SetDataValueInt(u"count", 3, 0, u"");
    pid.ResetState();

    EXPECT_EQ(pid.GetEnglishPrecision(), 3);
    EXPECT_EQ(pid.GetMetricPrecision(), 6);
    EXPECT_EQ(pid.GetPriority(), 1);
    EXPECT_EQ(pid.GetValidationMode(), 0u);
    EXPECT_EQ(pid.GetValidEcuCount(), 0u);
    EXPECT_EQ(pid.GetRawValue().GetByteCount(), 0);
    EXPECT_EQ(pid.GetRawValue().GetByteOrder(), 0);
    const PidValueRecord& scaled = pid.GetScaledValue();
    EXPECT_TRUE(scaled.UniqueId.IsEmpty());
    // The one field of the scaled record that survives, since it was set as part of the
    // definition.
    EXPECT_EQ(Utf8(scaled.DataId), "ENGINE_RPM");
    EXPECT_EQ(scaled.PidValueType, 0u);
    EXPECT_EQ(scaled.EnglishValue, 0.0);
    EXPECT_TRUE(scaled.EnglishValueString.IsEmpty());
    EXPECT_TRUE(scaled.MetricValueString.IsEmpty());
    EXPECT_EQ(scaled.TimeStamp, 0u);
    EXPECT_EQ(pid.GetScriptStatus(), 10);
    EXPECT_FALSE(pid.HasStateValues());
    EXPECT_EQ(Utf8(pid.GetUniqueId()), "TEST.PID");
}

// An address has at most one entry, and the first one added wins. A later add neither replaces nor
// completes it.
TEST(ObdiiPidTest, ValidEcusKeepEachAddressOnceWithItsOwnRawValue)
{
    TestPid pid(nullptr);
    ObdiiRawValue raw;

    pid.AddValidEcu(0x7E8);
    pid.AddValidEcu(0x7E8);
    ASSERT_EQ(pid.GetValidEcuCount(), 1u);
    // An entry without a raw value answers false, just as an address that is not in the list does.
    // The count tells the two apart.
    EXPECT_FALSE(pid.GetValidEcuRawValue(0x7E8, raw));

    // A present address keeps its entry, with or without a raw value.
    pid.AddValidEcuWithRawValue(0x7E8, Raw({0x01}));
    EXPECT_FALSE(pid.GetValidEcuRawValue(0x7E8, raw));
    ObdiiRawValue first = Raw({0x11, 0x22});
    pid.AddValidEcuWithRawValue(0x7E9, first);
    first.Set(1, nullptr, 8, 1);  // the entry holds its own copy
    pid.AddValidEcuWithRawValue(0x7E9, Raw({0x33}));
    ASSERT_TRUE(pid.GetValidEcuRawValue(0x7E9, raw));
    // Two bytes reading 0x1122 rule out both the later change to the local value and the second
    // add with 0x33.
    EXPECT_EQ(raw.GetByteCount(), 2);
    EXPECT_EQ(raw.GetBytesAsUint32(), 0x1122u);

    // Removing an address that is not there changes nothing, and the others stay in the order they
    // were added.
    pid.RemoveValidEcu(0x123);
    ASSERT_EQ(pid.GetValidEcuCount(), 2u);
    EXPECT_EQ(pid.GetValidEcu(0), 0x7E8u);
    EXPECT_EQ(pid.GetValidEcu(1), 0x7E9u);

    // The entries behind a removed one move up: 0x7E9 goes from index 1 to index 0. An index must
    // not be kept across a removal.
    pid.RemoveValidEcu(0x7E8);
    ASSERT_EQ(pid.GetValidEcuCount(), 1u);
    EXPECT_EQ(pid.GetValidEcu(0), 0x7E9u);
    EXPECT_TRUE(pid.GetValidEcuRawValue(0x7E9, raw));
    EXPECT_FALSE(pid.GetValidEcuRawValue(0x7E8, raw));

    // The address list is cleared by this call as well as by ResetState.
    pid.ResetPidInfo();
    EXPECT_EQ(pid.GetValidEcuCount(), 0u);
}

// A scan whose current time is chosen by the test, so a known time can have passed without waiting
// for it.
class ScanAt : public ObdiiScanMode {
public:
    explicit ScanAt(uint64_t time) : ObdiiScanMode(nullptr) { SetCurrentTime(time); }
};

// The second argument of SetScaledValue decides the stamp: false keeps the record's own, true
// replaces it with the local clock or, when a scan is set, with the time since the scan's current
// time.
TEST(ObdiiPidTest, ScaledValueIsCopiedWholeAndStampedRelativeToTheRunningScan)
{
    ObdiiInstance instance;
    TestPid pid(&instance);
    PidValueRecord value;
    value.UniqueId = u"SAE.RPM";
    value.DataId = u"RPM";
    value.PidValueType = 1;
    // The English and metric fields differ on purpose, so a copy that mixed them up would fail.
    value.EnglishValue = 1726;
    value.MetricValue = 1726.5;
    value.EnglishValueString = u"e";
    value.MetricValueString = u"m";
    value.TimeStamp = 42;

    pid.SetScaledValue(value, false);
    // A reference to the parameter's own record, not a copy. The later calls to SetScaledValue are
    // seen through it without fetching it again.
    const PidValueRecord& scaled = pid.GetScaledValue();
    EXPECT_EQ(Utf8(scaled.UniqueId), "SAE.RPM");
    EXPECT_EQ(Utf8(scaled.DataId), "RPM");
    EXPECT_EQ(scaled.PidValueType, 1u);
    EXPECT_EQ(scaled.EnglishValue, 1726);
    EXPECT_EQ(scaled.MetricValue, 1726.5);
    EXPECT_EQ(Utf8(scaled.EnglishValueString), "e");
    EXPECT_EQ(Utf8(scaled.MetricValueString), "m");
    EXPECT_EQ(scaled.TimeStamp, 42u);

    // Without a scan the stamp is the local clock, kept to 32 bits.
    uint32_t before = uint32_t(PTimeGetLocalMs());
    pid.SetScaledValue(value, true);
    uint32_t after = uint32_t(PTimeGetLocalMs());
    // Unsigned differences stay right even if the 32-bit clock wraps in between. With before at
    // 0xFFFFFFFE, a stamp of 1 and after at 3, the check is 3 <= 5, where comparing the stamps
    // directly would fail.
    EXPECT_LE(uint32_t(scaled.TimeStamp - before), uint32_t(after - before));

    // With one, the time since the scan's current time.
    instance.SetScanMode(new ScanAt(PTimeGetLocalMs() - 5000));
    pid.SetScaledValue(value, true);
    EXPECT_GE(scaled.TimeStamp, 5000u);
    EXPECT_LT(scaled.TimeStamp, 65000u);
    EXPECT_EQ(Utf8(scaled.UniqueId), "SAE.RPM");
}

// The base request steps do no work: each logs one line and answers kObdiiStatusNotImplemented.
// The Run calls are included because, without a script, they must end in the same default and log
// the same line.
TEST(ObdiiPidTest, BaseRequestStepsAnswerNotImplementedWithTheirLine)
{
    LogCapture log;
    TestPid pid(nullptr);
    struct Case {
        ObdiiStatusCode (*step)(TestPid&);
        const char* line;
    };
    const Case cases[] = {
        {[](TestPid& p) { return p.DefaultPreScan(100); }, "Error: ObdiiPid::DefaultPreScan() called!\n"},
        {[](TestPid& p) { return p.DefaultPostScan(100); }, "Error: ObdiiPid::DefaultPostScan() called!\n"},
        {[](TestPid& p) { return p.DefaultPrimaryValidate(); }, "Error: ObdiiPid::DefaultPrimaryValidate() called!\n"},
        // Without scripts the steps fall back on the same defaults.
        {[](TestPid& p) { return p.RunPreScan(100); }, "Error: ObdiiPid::DefaultPreScan() called!\n"},
        {[](TestPid& p) { return p.RunPostScan(100); }, "Error: ObdiiPid::DefaultPostScan() called!\n"},
        {[](TestPid& p) { return p.RunPrimaryValidate(); }, "Error: ObdiiPid::DefaultPrimaryValidate() called!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.step(pid), kObdiiStatusNotImplemented);
        // Taking the lines also empties the capture, so each case sees only its own line.
        auto lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        // The number recorded with the text is 3 for these steps; the failed default scaling
        // further down records 1.
        EXPECT_EQ(lines[0].first, 3u);
        EXPECT_EQ(lines[0].second, c.line);
    }
    // The secondary validation has no default step.
    EXPECT_EQ(pid.RunSecondaryValidate(), kObdiiStatusSuccess);
    EXPECT_TRUE(log.Take().empty());
}

// The data type selects how the bytes are read. Numbers give value type 1 with empty texts;
// characters and enumerations give value type 2 with both numbers at 0.
TEST(ObdiiPidTest, DefaultScalingReadsTheRawValueByDataType)
{
    struct Case {
        const char* name;
        uint32_t dataType;
        std::vector<uint8_t> bytes;
        // Kept apart from the byte count because the sign is looked for at the top of the field,
        // not of the last byte.
        int32_t bitLength;
        int32_t byteOrder;
        uint32_t valueType;
        double number;
        const char* text;
    };
    const int32_t big = ObdiiRawValue::kByteOrderBigEndian;
    const int32_t little = ObdiiRawValue::kByteOrderLittleEndian;
    // Bytes 1A F8 read big-endian are 0x1AF8 = 6904, little-endian 0xF81A. The five-byte case,
    // 0x0100000001 = 4294967297, would lose its top byte in 32 bits. For SNM, F6 in 8 bits has its
    // top bit set and gives 246 - 256 = -10; in 9 bits the sign bit is the ninth, which is clear,
    // so it stays 246.
    const Case cases[] = {
        {"UNM big-endian", kObdiiDataTypeUnm, {0x1A, 0xF8}, 16, big, 1, 6904, ""},
        {"UNM little-endian", kObdiiDataTypeUnm, {0x1A, 0xF8}, 16, little, 1, 0xF81A, ""},
        {"UNM of five bytes", kObdiiDataTypeUnm, {0x01, 0, 0, 0, 0x01}, 40, big, 1, 4294967297.0, ""},
        {"SNM negative", kObdiiDataTypeSnm, {0xF6}, 8, big, 1, -10, ""},
        {"SNM positive", kObdiiDataTypeSnm, {0x7F}, 8, big, 1, 127, ""},
        {"SNM sign beyond the field", kObdiiDataTypeSnm, {0xF6}, 9, big, 1, 246, ""},
        {"ASCII", kObdiiDataTypeAscii, {0x41, 0x42, 0x43}, 24, big, 2, 0, "ABC"},
        {"ENM inside a range", kObdiiDataTypeEnm, {0x02}, 8, big, 2, 0, "On"},
        {"ENM outside every range", kObdiiDataTypeEnm, {0x07}, 8, big, 2, 0, "Unknown ENM Value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPid pid(nullptr, u"SAE.RPM");
        pid.SetDataType(c.dataType);
        // Set before scaling because the scaling must leave the data id as it is, while it fills
        // in the unique id from the parameter.
        pid.GetScaledValue().DataId = u"RPM";
        // The raw value 2 lies inside 1 to 3 and reads On. The raw value 7 is in neither range
        // and, with no default set, gets the built-in text.
        pid.AddEnum(0, 0, u"Off");
        pid.AddEnum(1, 3, u"On");
        ObdiiRawValue raw(uint8_t(c.bytes.size()), c.bytes.data(), c.bitLength, c.byteOrder);
        // The scaled record takes its stamp from the raw value and not from the clock, so it tells
        // when the bytes arrived rather than when they were scaled.
        raw.SetTimeStamp(1234);
        pid.SetRawValue(raw);

        ASSERT_EQ(pid.RunScaleValue(), kObdiiStatusSuccess);
        const PidValueRecord& scaled = pid.GetScaledValue();
        EXPECT_EQ(Utf8(scaled.UniqueId), "SAE.RPM");
        EXPECT_EQ(Utf8(scaled.DataId), "RPM");
        EXPECT_EQ(scaled.PidValueType, c.valueType);
        EXPECT_EQ(scaled.EnglishValue, c.number);
        // The default scaling converts no units: both systems get the same number, and below the
        // same text.
        EXPECT_EQ(scaled.MetricValue, c.number);
        EXPECT_EQ(Utf8(scaled.EnglishValueString), c.text);
        EXPECT_EQ(Utf8(scaled.MetricValueString), c.text);
        EXPECT_EQ(scaled.TimeStamp, 1234u);
    }
}

// A data type without a default scaling is an error that leaves the scaled record untouched.
TEST(ObdiiPidTest, DefaultScalingOfOtherDataTypesFailsAndKeepsTheValue)
{
    LogCapture log;
    // 99 is none of the named types and must take the same way out as the known ones without a
    // scaling.
    const uint32_t types[] = {kObdiiDataTypeUnknown, kObdiiDataTypeBcd, kObdiiDataTypeBln, kObdiiDataTypeOther, 99};
    for (uint32_t type : types) {
        TestPid pid(nullptr);
        pid.SetDataType(type);
        pid.SetRawValue(Raw({0x12}));
        // A mark in the record; finding the 5 again after the failure shows that nothing was
        // written.
        pid.GetScaledValue().EnglishValue = 5;
        EXPECT_EQ(pid.DefaultScaleValue(), kObdiiStatusNotImplemented);
        EXPECT_EQ(pid.GetScaledValue().EnglishValue, 5);
        auto lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, 1u);
        EXPECT_EQ(lines[0].second,
                  "Error: ObdiiPid::DefaultScaleValue() is unimplemented for data type " + std::to_string(type) + ".");
    }
}

// Ranges include both ends and are tried in the order they were added, so that order matters as
// soon as two of them overlap.
TEST(ObdiiPidTest, EnumerationTakesTheFirstRangeThenTheDefault)
{
    TestPid pid(nullptr);
    pid.AddEnum(0, 0, u"Off");
    pid.AddEnum(1, 3, u"On");
    // Overlaps the range before it at 2 and 3. Those values still read On, and only 4 and 5 reach
    // this text.
    pid.AddEnum(2, 5, u"Overlap");
    // A range of one value at the top of the 32-bit span. It must match there and must not catch
    // other values.
    pid.AddEnum(0xFFFFFFFF, 0xFFFFFFFF, u"Top");
    struct Case {
        uint32_t value;
        const char* text;
    };
    const Case withoutDefault[] = {{0, "Off"}, {1, "On"}, {3, "On"}, {4, "Overlap"}, {5, "Overlap"},
                                   {6, "Unknown ENM Value"}, {0xFFFFFFFF, "Top"}};
    for (const Case& c : withoutDefault)
        EXPECT_EQ(Utf8(pid.LookupEnumString(c.value)), c.text) << c.value;
    // The default replaces only the built-in text for values outside every range: 7 now reads
    // Unknown, while 2 is still found as On.
    pid.SetEnumDefault(u"Unknown");
    EXPECT_EQ(Utf8(pid.LookupEnumString(7)), "Unknown");
    EXPECT_EQ(Utf8(pid.LookupEnumString(2)), "On");
}

// A name holds one value of one kind. Reading it as another kind does not convert it but answers
// kObdiiStatusNotFound, the same as for a name that does not exist.
TEST(ObdiiPidTest, StateValuesAreNamedWithCaseAndReadOnlyAsTheirType)
{
    TestPid pid(nullptr);
    // After the name and the value come the persistence level and the comma-separated tags.
    pid.SetDataValueInt(u"count", 3, 1, u"Trip");
    uint32_t integer = 0;
    double number = 0;
    PString text;
    EXPECT_TRUE(pid.HasStateValues());
    EXPECT_TRUE(pid.IsDataValueSet(u"count"));
    // Names are compared with case here, unlike tags, and unlike the name lookup when saving to
    // XML.
    EXPECT_FALSE(pid.IsDataValueSet(u"Count"));
    EXPECT_EQ(pid.GetDataValueInt(u"count", integer), kObdiiStatusSuccess);
    EXPECT_EQ(integer, 3u);
    EXPECT_EQ(pid.GetDataValueFloat(u"count", number), kObdiiStatusNotFound);
    EXPECT_EQ(pid.GetDataValueString(u"count", text), kObdiiStatusNotFound);
    EXPECT_EQ(pid.GetDataValueInt(u"Count", integer), kObdiiStatusNotFound);

    // A value changes type freely; the other kinds read as absent.
    pid.SetDataValueFloat(u"count", 2.5, 1, u"Trip");
    EXPECT_EQ(pid.GetDataValueInt(u"count", integer), kObdiiStatusNotFound);
    EXPECT_EQ(pid.GetDataValueFloat(u"count", number), kObdiiStatusSuccess);
    EXPECT_EQ(number, 2.5);
    pid.SetDataValueString(u"count", u"many", 2, u"");
    EXPECT_EQ(pid.GetDataValueFloat(u"count", number), kObdiiStatusNotFound);
    EXPECT_EQ(pid.GetDataValueString(u"count", text), kObdiiStatusSuccess);
    EXPECT_EQ(Utf8(text), "many");

    pid.RemoveAllStateValues();
    EXPECT_FALSE(pid.HasStateValues());
}

// One value set up, the tag list and text applied, the value read back.
struct SetDataValueCase {
    const char* name;
    uint32_t type;  // of the value before
    double number;
    const char* text;
    // Comma-separated tags of the value, while the list below holds one tag per entry.
    const char* recordTags;
    std::vector<const char16_t*> tags;
    // The text to apply: an operator with a number, a plain number, or text that starts with a
    // quote.
    const char16_t* value;
    // Either float or string, never integer: arithmetic or replacement on an integer turns it into
    // a float.
    uint32_t expectedType;
    double expectedNumber;
    const char* expectedText;
};

// SetDataValue names no value; it reaches the values through their tags, and one common tag is
// enough. What the text does then depends on the kind of value it meets.
TEST(ObdiiPidTest, SetDataValueWorksOnEveryValueWhoseTagsMatch)
{
    const uint32_t I = kObdiiStateValueInt, F = kObdiiStateValueFloat, S = kObdiiStateValueString;
    // An integer 10 with +5 becomes the float 15, and 4294967295 with +1 becomes 4294967296
    // instead of wrapping to 0. A leading quote turns a number into text, and the closing quote
    // may be missing. A value that is already text takes the whole input as it stands, so +1 is
    // stored and not calculated. Tags are split at commas without trimming: the value tagged
    // "Speed, Trip" has a tag with a leading blank, which Trip does not match.
    const SetDataValueCase cases[] = {
        {"plus on an integer", I, 10, "", "Speed,Trip", {u"Speed"}, u"+5", F, 15, ""},
        {"tags without case", I, 10, "", "Speed,Trip", {u"trip"}, u"+5", F, 15, ""},
        {"minus", F, 10, "", "Speed", {u"Speed"}, u"-2.5", F, 7.5, ""},
        {"times with blanks", F, 10, "", "Speed", {u"Speed"}, u" * 3\t\r\n", F, 30, ""},
        {"divide", F, 10, "", "Speed", {u"Speed"}, u"/4", F, 2.5, ""},
        {"plain number replaces", I, 10, "", "Speed", {u"Speed"}, u"42", F, 42, ""},
        {"no number reads 0", F, 10, "", "Speed", {u"Speed"}, u"abc", F, 0, ""},
        {"a large integer stays unsigned", I, 4294967295.0, "", "Speed", {u"Speed"}, u"+1", F, 4294967296.0, ""},
        {"quoted text", F, 10, "", "Speed", {u"Speed"}, u"\"abc\"", S, 0, "abc"},
        {"text with one quote", F, 10, "", "Speed", {u"Speed"}, u"\"abc", S, 0, "abc"},
        {"a lone quote", F, 10, "", "Speed", {u"Speed"}, u"\"", S, 0, ""},
        {"number on a text", S, 0, "x", "Speed", {u"Speed"}, u"12", S, 0, "12"},
        {"operator on a text", S, 0, "x", "Speed", {u"Speed"}, u"+1", S, 0, "+1"},
        {"other tag", F, 10, "", "Speed,Trip", {u"Fuel"}, u"+5", F, 10, ""},
        {"the value's blanks are kept", F, 10, "", "Speed, Trip", {u"Trip"}, u"+5", F, 10, ""},
        {"the list's blanks are kept", F, 10, "", "Speed,Trip", {u" Trip"}, u"+5", F, 10, ""},
        {"empty list", F, 10, "", "Speed", {}, u"+5", F, 10, ""},
        {"empty tags never match", F, 10, "", "", {u""}, u"+5", F, 10, ""},
        {"one of several", F, 10, "", "A,B,C", {u"x", u"", u"c"}, u"+5", F, 15, ""},
    };
    for (const SetDataValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestPid pid(nullptr);
        PString recordTags = Utf8ToWideString(c.recordTags);
        // Each kind has its own setter. All of them use level 2, which the clean-up at the end of
        // the loop relies on.
        if (c.type == kObdiiStateValueInt)
            pid.SetDataValueInt(u"v", uint32_t(c.number), 2, recordTags);
        else if (c.type == kObdiiStateValueFloat)
            pid.SetDataValueFloat(u"v", c.number, 2, recordTags);
        else
            pid.SetDataValueString(u"v", Utf8ToWideString(c.text), 2, recordTags);
        PArrayString tags;
        for (const char16_t* tag : c.tags)
            tags.Add(tag);

        pid.SetDataValue(tags, c.value);

        double number = 0;
        PString text;
        // The getter also checks the kind, since it answers kObdiiStatusNotFound for a value of
        // another kind.
        if (c.expectedType == kObdiiStateValueFloat) {
            ASSERT_EQ(pid.GetDataValueFloat(u"v", number), kObdiiStatusSuccess);
            EXPECT_EQ(number, c.expectedNumber);
        } else {
            ASSERT_EQ(pid.GetDataValueString(u"v", text), kObdiiStatusSuccess);
            EXPECT_EQ(Utf8(text), c.expectedText);
        }
        // Level and tags stay with the value; other values of the level
        // go with it.
        pid.RemoveStateValuesByTags(tags);
        // The level clears a value that the tag list left in place, as with the list that holds
        // only Fuel.
        pid.RemoveStateValuesByLevel(2);
        EXPECT_FALSE(pid.HasStateValues());
    }
}

// The four values separate the two ways of removal. Level 1 takes b and c whatever their tags. The
// tag then takes a, matched without case. The value d has another level and no tags, so it
// outlasts both.
TEST(ObdiiPidTest, StateValuesAreRemovedByLevelOrByTags)
{
    TestPid pid(nullptr);
    pid.SetDataValueInt(u"a", 1, 0, u"Trip");
    pid.SetDataValueInt(u"b", 2, 1, u"Speed,Trip");
    pid.SetDataValueInt(u"c", 3, 1, u"Fuel");
    pid.SetDataValueInt(u"d", 4, 2, u"");

    pid.RemoveStateValuesByLevel(1);
    EXPECT_TRUE(pid.IsDataValueSet(u"a"));
    EXPECT_FALSE(pid.IsDataValueSet(u"b"));
    EXPECT_FALSE(pid.IsDataValueSet(u"c"));
    EXPECT_TRUE(pid.IsDataValueSet(u"d"));

    PArrayString tags;
    tags.Add(u"TRIP");
    pid.RemoveStateValuesByTags(tags);
    EXPECT_FALSE(pid.IsDataValueSet(u"a"));
    EXPECT_TRUE(pid.IsDataValueSet(u"d"));
}

// Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a function
// returning a string cannot do.
std::string SaveText(PXml& document)
{
    PString text;
    EXPECT_TRUE(document.SaveToString(text));
    return Utf8(text);
}

// Saving merges one level into an existing element, while loading replaces that level in the
// parameter. In both directions the values of other levels are left alone.
TEST(ObdiiPidTest, StateValuesSaveOneLevelAndLoadReplacesThatLevelOnly)
{
    PXmlTinyXml document(PXML_TEXT_UTF16);
    ASSERT_TRUE(document.LoadFromString(
        u"<pid unique_id=\"TEST.PID\">"
        u"<data_value name=\"COUNT\" type=\"3\" value_int=\"0\" value_float=\"0\" value_string=\"old\" "
        u"persistence_level=\"0\" tag=\"\"/>"
        u"<note name=\"count\"/>"
        u"</pid>"));
    // Saving writes into this element of the live document, so what it already contains takes part
    // in the merge.
    PXmlElement element = document.GetRootElement();

    TestPid pid(nullptr);
    pid.SetDataValueInt(u"count", 7, 1, u"Trip");
    pid.SetDataValueFloat(u"ratio", 0.25, 1, u"Speed,Trip");
    // Level 0, so it must be missing from the saved text and must still be there after level 1 is
    // loaded.
    pid.SetDataValueString(u"name", u"not this level", 0, u"");
    pid.SaveStateValues(&document, element, 1);
    // The existing value is found by name without case, the new one
    // appended; every attribute is written whatever the type.
    EXPECT_EQ(SaveText(document),
              "<pid unique_id=\"TEST.PID\">\n"
              "    <data_value name=\"count\" type=\"1\" value_int=\"7\" value_float=\"0.000000\" value_string=\"\" "
              "persistence_level=\"1\" tag=\"Trip\" />\n"
              "    <note name=\"count\" />\n"
              "    <data_value name=\"ratio\" type=\"2\" value_int=\"0\" value_float=\"0.250000\" value_string=\"\" "
              "persistence_level=\"1\" tag=\"Speed,Trip\" />\n"
              "</pid>\n");

    // Loading level 1 from a document from the vehicle database: the level-0
    // value stays, the level-1 values are those of the document; unknown
    // types and other levels are skipped, numbers that do not parse read 0.
    ASSERT_TRUE(document.LoadFromString(
        u"<pid unique_id=\"TEST.PID\">"
        u"<data_value name=\"trips\" type=\"1\" value_int=\"12\" persistence_level=\"1\" tag=\"Trip\"/>"
        u"<data_value name=\"avg\" type=\"2\" value_float=\"1.5\" persistence_level=\"1\" tag=\"A,B\"/>"
        u"<data_value name=\"label\" type=\"3\" value_string=\"hi\" persistence_level=\"1\" tag=\"\"/>"
        u"<data_value name=\"bad\" type=\"1\" value_int=\"abc\" persistence_level=\"1\" tag=\"\"/>"
        u"<data_value name=\"odd\" type=\"9\" value_int=\"5\" persistence_level=\"1\" tag=\"\"/>"
        u"<data_value name=\"other\" type=\"1\" value_int=\"5\" persistence_level=\"2\" tag=\"\"/>"
        u"</pid>"));
    // The document now holds neither count nor ratio. Both were level 1 in the parameter, so
    // loading has to remove them and not just add what it finds.
    pid.LoadStateValues(&document, document.GetRootElement(), 1);

    uint32_t integer = 0;
    double number = 0;
    PString text;
    EXPECT_FALSE(pid.IsDataValueSet(u"count"));
    EXPECT_FALSE(pid.IsDataValueSet(u"ratio"));
    EXPECT_FALSE(pid.IsDataValueSet(u"odd"));
    EXPECT_FALSE(pid.IsDataValueSet(u"other"));
    ASSERT_EQ(pid.GetDataValueString(u"name", text), kObdiiStatusSuccess);
    EXPECT_EQ(Utf8(text), "not this level");
    ASSERT_EQ(pid.GetDataValueInt(u"trips", integer), kObdiiStatusSuccess);
    EXPECT_EQ(integer, 12u);
    ASSERT_EQ(pid.GetDataValueFloat(u"avg", number), kObdiiStatusSuccess);
    EXPECT_EQ(number, 1.5);
    ASSERT_EQ(pid.GetDataValueString(u"label", text), kObdiiStatusSuccess);
    EXPECT_EQ(Utf8(text), "hi");
    // A number that does not parse still creates the value, as 0, whereas the unknown type 9 above
    // creates none.
    ASSERT_EQ(pid.GetDataValueInt(u"bad", integer), kObdiiStatusSuccess);
    EXPECT_EQ(integer, 0u);

    // What was loaded carries its level and tags.
    PArrayString tags;
    // Matches the second tag of "A,B" without case, so avg goes by its tag before level 1 is
    // removed. After that only the level 0 value is left.
    tags.Add(u"b");
    pid.RemoveStateValuesByTags(tags);
    EXPECT_FALSE(pid.IsDataValueSet(u"avg"));
    pid.RemoveStateValuesByLevel(1);
    EXPECT_TRUE(pid.IsDataValueSet(u"name"));
    EXPECT_FALSE(pid.IsDataValueSet(u"trips"));
}

// ReadValue sends the request once, then polls for the reply as long as the answer is 1, more
// processing required. Any other failure ends the read at once and becomes its result.
TEST(ObdiiPidTest, ReadValueRunsTheStepsWithinTheResponseTimeout)
{
    struct Case {
        const char* name;
        std::vector<ObdiiStatusCode> preScan;
        std::vector<ObdiiStatusCode> postScan;
        ObdiiStatusCode result;
        // How often the reply is asked for; 0 when the request itself fails.
        size_t postScanCalls;
    };
    // The answers 1, 1, 0 take three polls and end in success. The answers 1, 203 stop after two
    // and pass 203 on. A request answered with 200 returns 200 without a poll.
    const Case cases[] = {
        {"reply at once", {0}, {0}, kObdiiStatusSuccess, 1},
        {"reply after polling", {0}, {1, 1, 0}, kObdiiStatusSuccess, 3},
        {"request fails", {200}, {0}, 200, 0},
        {"reply fails", {0}, {1, 203}, 203, 2},
    };
    ObdiiInstance instance;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPid pid(&instance);
        // Scaling follows a successful reply and needs a data type with a default scaling, or the
        // read would end in an error.
        pid.SetDataType(kObdiiDataTypeUnm);
        pid.preScanAnswers = c.preScan;
        pid.postScanAnswers = c.postScan;
        // The reply's bytes, 0x1AF8, which scale to the 6904 expected below.
        pid.postScanRaw = Raw({0x1A, 0xF8});
        EXPECT_EQ(pid.ReadValue(false, 0), c.result);
        // One budget is recorded for each poll, so the size of the list is the number of polls.
        EXPECT_EQ(pid.postScanBudgets.size(), c.postScanCalls);
        // A failed read must not reach the scaling: the record of the fresh parameter keeps value
        // type 0.
        if (c.result == kObdiiStatusSuccess)
            EXPECT_EQ(pid.GetScaledValue().EnglishValue, 6904);
        else
            EXPECT_EQ(pid.GetScaledValue().PidValueType, 0u);
    }
}

TEST(ObdiiPidTest, ReadValueAnswersMoreProcessingOnceTheResponseTimeoutHasPassed)
{
    ObdiiInstance instance;
    // A short time-out keeps the test quick and still leaves room for more than one poll.
    ASSERT_EQ(instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, 40), kObdiiStatusSuccess);
    TestPid pid(&instance);
    pid.SetDataType(kObdiiDataTypeUnm);
    pid.preScanAnswers = {0};
    // The reply never completes, so only the time-out can end the loop.
    pid.postScanAnswers = {1};

    PStopwatch stopwatch;
    // Started before the read, so the time measured includes all of it and cannot fall below the
    // 40 ms that the read must wait.
    stopwatch.Start();
    EXPECT_EQ(pid.ReadValue(false, 0), kObdiiStatusMoreProcessingRequired);
    EXPECT_GE(stopwatch.GetElapsedMs(), 40u);
    // Each poll gets what is left of the time-out.
    ASSERT_GE(pid.postScanBudgets.size(), 2u);
    // Only upper limits are checked, because the time used before each poll varies: the first
    // budget is at most the full 40 ms, and the last is no larger than the first.
    EXPECT_LE(pid.postScanBudgets.front(), 40u);
    EXPECT_LE(pid.postScanBudgets.back(), pid.postScanBudgets.front());
    // Running out of time leaves the scaled record as it was, like any other read that does not
    // succeed.
    EXPECT_EQ(pid.GetScaledValue().PidValueType, 0u);
}

}  // namespace
