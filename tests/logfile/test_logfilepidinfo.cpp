/*
 * Tests the table that describes a log's parameters: entries are found by exact id or by position,
 * replaced in place, filled in from a frame, and carried through XML. Entry builds the input and
 * Dump flattens a whole table into one string, so a single comparison covers order and fields
 * alike.
 */
#include <gtest/gtest.h>

#include <string>

#include "logfile/logdataframe.h"
#include "logfile/logfilepidinfo.h"
#include "logtesthelpers.h"

using logtest::Num;
using logtest::S;

namespace {

// The two default precisions differ, as do the two unit names, so a mix-up of English and metric
// fields shows in a dump.
LogFilePidInfoEntry Entry(const PString& id, const PString& name, uint32_t english = 1, uint32_t metric = 2)
{
    LogFilePidInfoEntry e;
    e.unique_id = id;
    e.data_id = PString(u"D_") + id;
    e.name = name;
    e.english_units = u"mph";
    e.metric_units = u"km/h";
    e.english_precision = english;
    e.metric_precision = metric;
    return e;
}

// The whole table in position order, one "id|data|name|eu|mu|ep|mp" per entry.
std::string Dump(LogFilePidInfo& info)
{
    std::string out;
    LogFilePidInfoEntry e;
    // GetAt returns false at the first position past the end, which ends the loop without asking
    // for the count.
    for (uint32_t i = 0; info.GetAt(i, e); ++i)
        out += S(e.unique_id) + "|" + S(e.data_id) + "|" + S(e.name) + "|" + S(e.english_units) + "|" +
               S(e.metric_units) + "|" + std::to_string(e.english_precision) + "|" +
               std::to_string(e.metric_precision) + ";";
    return out;
}

}  // namespace

TEST(LogFilePidInfo, PositionsStayWhileEntriesAreReplaced)
{
    LogFilePidInfo info;
    info.Set(u"A", Entry(u"A", u"first"));
    info.Set(u"B", Entry(u"B", u"second"));
    info.Set(u"C", Entry(u"C", u"third"));
    EXPECT_EQ(info.IndexOf(u"A"), 0);
    EXPECT_EQ(info.IndexOf(u"B"), 1);
    EXPECT_EQ(info.IndexOf(u"C"), 2);

    // Setting a known id overwrites the entry where it stands. Position 1 must stay with B because
    // version-4 value records refer to entries by position, and a shift would attach values to the
    // wrong parameter.
    info.Set(u"B", Entry(u"B", u"renamed", 4, 5));
    EXPECT_EQ(info.IndexOf(u"B"), 1);
    EXPECT_EQ(info.GetCount(), 3u);
    EXPECT_EQ(S(info.EntryAt(1)->name), "renamed");
    LogFilePidInfoEntry e;
    ASSERT_TRUE(info.Get(u"B", e));
    EXPECT_EQ(e.english_precision, 4u);

    // The key is exact, unlike frame lookups.
    EXPECT_EQ(info.IndexOf(u"b"), -1);
    EXPECT_FALSE(info.Has(u"b"));
    EXPECT_FALSE(info.Get(u"b", e));
    // With three entries, 3 is the first position out of range: GetAt reports false and EntryAt
    // gives a null pointer.
    EXPECT_FALSE(info.GetAt(3, e));
    EXPECT_EQ(info.EntryAt(3), nullptr);

    info.Clear();
    EXPECT_EQ(info.GetCount(), 0u);
    EXPECT_EQ(info.IndexOf(u"A"), -1);
}

TEST(LogFilePidInfo, AddFromFrameOnlyFillsGaps)
{
    LogFilePidInfo info;
    info.Set(u"SAE.RPM", Entry(u"SAE.RPM", u"Engine speed"));
    LogDataFrame frame;
    PidValueRecord vss = Num(u"SAE.VSS", 1, 1);
    vss.DataId = u"VEHICLE_SPEED";
    // The flag tells the frame whether it owns the value: true for the heap copy, which nothing
    // here deletes, and false for the local vss, which must outlive the frame's use of it.
    frame.AddValue(new PidValueRecord(Num(u"SAE.RPM", 1, 1)), true);
    frame.AddValue(&vss, false);
    info.AddFromFrame(frame);
    // RPM keeps its name, units and precisions 1 and 2. VSS was unknown, so it gets only its two
    // ids from the value, with empty name and units and precision 6 for both systems.
    EXPECT_EQ(Dump(info), "SAE.RPM|D_SAE.RPM|Engine speed|mph|km/h|1|2;SAE.VSS|VEHICLE_SPEED||||6|6;");
    info.AddFromFrame(frame);
    EXPECT_EQ(info.GetCount(), 2u);
}

TEST(LogFilePidInfo, XmlRoundTrip)
{
    LogFilePidInfo info;
    std::string empty = S(info.ToXml());
    EXPECT_NE(empty.find("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\""), std::string::npos) << empty;
    EXPECT_NE(empty.find("<log_file_pid_info major_version=\"1\" minor_version=\"0\""), std::string::npos) << empty;
    // The root's own closing tag would contain "pid_info>" too, so this also requires an empty
    // table to be written as a self-closing root.
    EXPECT_EQ(empty.find("pid_info>"), std::string::npos) << empty;
    // An entry is put in first so that loading the empty document is seen to clear the table, not
    // merely to add nothing.
    info.Set(u"X", Entry(u"X", u"x"));
    info.FromXml(Utf8ToWideString(empty.c_str()));
    EXPECT_EQ(info.GetCount(), 0u);

    // Covers markup characters, non-ASCII text in a name and in an id, an empty name, and the
    // precisions 0 and 6 at both ends of the range.
    info.Set(u"SAE.RPM", Entry(u"SAE.RPM", u"Drehzahl <1/min> & \u00fcber", 0, 6));
    info.Set(u"CALC.\u00e9", Entry(u"CALC.\u00e9", u""));
    std::string before = Dump(info);
    PString xml = info.ToXml();
    EXPECT_NE(S(xml).find("<pid_info>\n        <unique_id>SAE.RPM</unique_id>"), std::string::npos) << S(xml);
    LogFilePidInfo again;
    again.FromXml(xml);
    EXPECT_EQ(Dump(again), before);
}

TEST(LogFilePidInfo, FromXmlIsLenient)
{
    // Precisions that are missing, above 6 or negative all come out as 6, so 9 and -1 give the
    // same result while 0 is kept. An element without unique_id is still stored, under the empty
    // id, which is why one expected dump has an entry starting with "|d".
    struct {
        const char* name;
        const char* xml;
        const char* table;
    } cases[] = {
        {"does not parse", "<log_file_pid_info><pid_info>", ""},
        {"not XML at all", "binary\x01junk", ""},
        {"precisions missing or above 6",
         "<log_file_pid_info major_version='9'><pid_info><unique_id>A</unique_id>"
         "<metric_precision>9</metric_precision></pid_info></log_file_pid_info>",
         "A|||||6|6;"},
        {"precision kept up to 6, negative is large",
         "<r><pid_info><unique_id>A</unique_id><english_precision>0</english_precision>"
         "<metric_precision>-1</metric_precision></pid_info></r>",
         "A|||||0|6;"},
        {"any root and child name; text between children ignored",
         "<other><x><unique_id>A</unique_id><name>n</name></x>stray<y><data_id>d</data_id></y></other>",
         "A||n|||6|6;|d||||6|6;"},
        {"a repeated id replaces the earlier entry in place",
         "<r><p><unique_id>A</unique_id><name>1</name></p><p><unique_id>B</unique_id></p>"
         "<p><unique_id>A</unique_id><name>2</name></p></r>",
         "A||2|||6|6;B|||||6|6;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogFilePidInfo info;
        // The old entry must be gone in every case, even when the text does not parse: loading
        // empties the table whatever comes of the new content.
        info.Set(u"OLD", Entry(u"OLD", u"old"));
        info.FromXml(Utf8ToWideString(c.xml));
        EXPECT_EQ(Dump(info), c.table);
    }
}
