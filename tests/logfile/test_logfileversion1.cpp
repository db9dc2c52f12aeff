/*
 * Pins down how version-1 logs, which are XML documents, are read and written. Doc, FrameXml and
 * kValue assemble input with one part varied at a time, and Frames turns the loaded log into a
 * string for comparison. The other tests cover progress reports, extra info written as elements,
 * and a save stopped by its callback. Several load through LogFileVersion4, which hands on what it
 * does not recognise until the version-1 reader takes it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logfile/logfileversion4.h"
#include "logtesthelpers.h"

using logtest::Describe;
using logtest::LoadFromBytes;
using logtest::MemFile;
using logtest::Num;
using logtest::Plain;
using logtest::S;
using logtest::SaveToBytes;

namespace {

// A version-1 document: root attributes, the extra_info element (or
// whatever stands in its place) and the children of log_file_data.
std::string Doc(const std::string& rootAttributes, const std::string& extra, const std::string& data,
                const std::string& root = "kvx_log_file")
{
    return "<?xml version=\"1.0\"?><" + root + rootAttributes + "><vin>VIN1</vin><comment>note</comment>" + extra +
           "<log_file_data><log_file_start_time>77</log_file_start_time>" + data + "</log_file_data></" + root + ">";
}

// The repeated name is deliberate: a reader that kept pairs by unique name would return one pair
// instead of two.
const std::string kExtra = "<extra_info><Driver>Sam</Driver><Driver>Kim</Driver></extra_info>";

std::string FrameXml(const std::string& inside)
{
    return "<log_data_frame>" + inside + "</log_data_frame>";
}

// All four contents differ, so swapped English and metric fields would show in the result.
const std::string kValue =
    "<parameter_value><pid>SAE.RPM</pid><metric_value>1.5</metric_value><english_value>2.25</english_value>"
    "<metric_value_string>m</metric_value_string><english_value_string>e</english_value_string></parameter_value>";

// Frames as "stamp/flags[value;value]".
std::string Frames(LogFileBase& log)
{
    std::string out;
    for (uint32_t f = 0; f < log.GetFrameCount(); ++f) {
        out += std::to_string(log.GetFrameTimeStamp(f)) + "/" +
               std::to_string(logtest::StoreAccess::Of(log)->GetFrameFlags(f)) + "[";
        PidValueRecord v;
        // GetFrameValueAt returns false past the frame's last value, which ends the loop.
        for (uint32_t i = 0; log.GetFrameValueAt(f, i, v); ++i)
            out += Describe(v) + ";";
        out += "]";
    }
    return out;
}

}  // namespace

TEST(LogFileVersion1, DocumentRules)
{
    const std::string one = FrameXml("<frame_time>5</frame_time>" + kValue);
    // The root name matches in any letter case, but frame and value elements must match exactly;
    // others are skipped without an error. "5/0[...]" means stamp 5 and no flags, and the pause
    // frame reads "0/1" because a missing frame_time gives 0 and only the exact text "yes" sets
    // the flag. A missing vin, extra_info or log_file_data gives 3. A password is compared with
    // letter case and gives 4 if wrong or absent, while an empty attribute counts as no password.
    struct {
        const char* name;
        std::string xml;
        const char16_t* password;
        uint32_t code;
        std::string frames;
    } cases[] = {
        {"a whole document", Doc("", kExtra, one), nullptr, 0, "5/0[SAE.RPM||1|2.250000|1.500000|e|m|0;]"},
        {"root name in other letter case", Doc("", kExtra, one, "KVX_Log_File"), nullptr, 0,
         "5/0[SAE.RPM||1|2.250000|1.500000|e|m|0;]"},
        {"frame element in other letter case", Doc("", kExtra, "<Log_Data_Frame>" + kValue + "</Log_Data_Frame>"),
         nullptr, 0, ""},
        {"value element in other letter case", Doc("", kExtra, FrameXml("<Parameter_Value/>")), nullptr, 0,
         "0/0[]"},
        {"pause frame, no frame time, value without its children",
         Doc("", kExtra, FrameXml("<pause_frame>yes</pause_frame><parameter_value/>")), nullptr, 0,
         "0/1[||1|0.000000|0.000000|||0;]"},
        {"pause_frame other than yes", Doc("", kExtra, FrameXml("<pause_frame>YES</pause_frame>")), nullptr, 0,
         "0/0[]"},
        {"no extra_info, even with frames", Doc("", "", one), nullptr, 3, ""},
        {"no vin", Doc("", kExtra, one).replace(Doc("", kExtra, one).find("<vin>VIN1</vin>"), 15, ""), nullptr, 3,
         ""},
        {"no log_file_data", "<kvx_log_file><vin/><comment/><extra_info/></kvx_log_file>", nullptr, 3, ""},
        {"another root", Doc("", kExtra, one, "kvx_log"), nullptr, 3, ""},
        {"not XML", "KVXL\x04", nullptr, 3, ""},
        {"password set, none given", Doc(" password=\"pw\"", kExtra, one), nullptr, 4, ""},
        {"password set, other case given", Doc(" password=\"pw\"", kExtra, one), u"PW", 4, ""},
        {"password set and given", Doc(" password=\"pw\"", kExtra, one), u"pw", 0,
         "5/0[SAE.RPM||1|2.250000|1.500000|e|m|0;]"},
        {"empty password attribute, one given", Doc(" password=\"\"", kExtra, one), u"any", 0,
         "5/0[SAE.RPM||1|2.250000|1.500000|e|m|0;]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogFileVersion1 log;
        // Left in place before each load so that the failing cases can show that the log was
        // emptied rather than left as it was.
        log.SetComment(u"stale");
        EXPECT_EQ(LoadFromBytes(log, c.xml, c.password), c.code);
        EXPECT_EQ(Frames(log), c.frames);
        if (c.code == 0) {
            EXPECT_EQ(S(log.GetVin()), "VIN1");
            EXPECT_EQ(log.GetStartTime(), 77u);
            PString name, value;
            ASSERT_EQ(log.GetExtraInfoCount(), 2u);  // pairs may repeat when read
            ASSERT_TRUE(log.GetExtraInfo(1, name, value));
            EXPECT_EQ(S(name) + "=" + S(value), "Driver=Kim");
        } else {
            EXPECT_TRUE(log.GetComment().IsEmpty());
        }
    }
}

TEST(LogFileVersion1, ProgressCountsSkippedElements)
{
    // With the start time that Doc adds, log_file_data has four children: start time, frame, note,
    // frame. The note produces no frame but still takes its share of the progress.
    std::string xml = Doc("", kExtra, FrameXml("") + "<note>skipped</note>" + FrameXml(""));
    std::vector<double> seen;
    // The vector travels through the callback's untyped pointer because a lambda with captures
    // could not be passed as a function pointer. Returning 1 lets the load go on.
    auto record = [](double percent, void* out) {
        static_cast<std::vector<double>*>(out)->push_back(percent);
        return 1;
    };
    LogFileVersion4 log;  // through the whole reader chain
    auto file = MemFile(xml);
    ASSERT_EQ(log.Load(file.get(), nullptr, record, &seen), 0u);
    EXPECT_EQ(log.GetFrameCount(), 2u);
    // The binary readers each report 0 before handing the file on; then the
    // XML reader: 0, 35, one point per child of log_file_data (4), 100.
    std::vector<double> expected{0, 0, 0, 0, 35, 35, 51, 67, 83, 100};
    // The sizes must agree before the loop indexes both vectors.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_DOUBLE_EQ(seen[i], expected[i]) << i;
}

TEST(LogFileVersion1, SaveWritesPairsAsElements)
{
    LogFileVersion1 log;
    log.SetStartTime(9);
    log.AddExtraInfo(u"Driver", u"Sam");
    log.AddExtraInfo(u"Driver", u"Kim");
    log.AddExtraInfo(u"Stra\u00dfe", u"x & <y>");
    logtest::Record(log, 1, Num(u"SAE.RPM", 1, 2));
    // Starts at a value the save is not expected to return, so the check for 0 proves that the
    // result was really written.
    uint32_t rc = 99;
    std::string plain = Plain(SaveToBytes(log, u"pw", &rc));
    ASSERT_EQ(rc, 0u);
    EXPECT_NE(plain.find("<kvx_log_file password=\"pw\" major_version=\"1\" minor_version=\"0\">"),
              std::string::npos);
    // One element per name: the later value replaces the earlier one.
    EXPECT_NE(plain.find("<extra_info>\n        <Driver>Kim</Driver>\n        <Stra\xc3\x9f" "e>x &amp; &lt;y&gt;</Stra"),
              std::string::npos)
        << plain;
    LogFileVersion4 back;
    ASSERT_EQ(LoadFromBytes(back, plain, u"pw"), 0u);
    // Three pairs went in and two come back, since both drivers shared one element name.
    EXPECT_EQ(back.GetExtraInfoCount(), 2u);

    // A name no element can carry would make the whole file unreadable.
    for (const char16_t* bad : {u"", u"Odometer km", u"1st", u"a<b"}) {
        LogFileVersion1 other;
        other.AddExtraInfo(bad, u"v");
        // The empty name, the space, the leading digit and the "<" are each invalid in an XML
        // element name. The save refuses with 1 rather than writing a document that no reader
        // could parse.
        SaveToBytes(other, nullptr, &rc);
        EXPECT_EQ(rc, 1u) << S(bad);
    }
}

TEST(LogFileVersion1, StoppedSaveKeepsTheFramesBuiltSoFar)
{
    LogFileVersion1 log;
    for (int f = 0; f < 5; ++f)
        logtest::Record(log, uint64_t(f), Num(u"A", f, f));
    int calls = 0;
    // The counter is raised before the comparison, so calls 1 to 3 return 1 and the fourth returns
    // 0, which stops the save.
    auto stopAtThirdFrame = [](double, void* n) { return ++*static_cast<int*>(n) > 3 ? 0 : 1; };
    auto file = MemFile();
    // Code 2 reports the stop, yet the file is still finished as a well-formed document: it loads
    // with 0 and holds three of the five frames.
    EXPECT_EQ(log.Save(file.get(), nullptr, stopAtThirdFrame, &calls), 2u);
    LogFileVersion4 back;
    EXPECT_EQ(LoadFromBytes(back, logtest::Bytes(*file)), 0u);
    EXPECT_EQ(back.GetFrameCount(), 3u);
}
