/*
 * Tests PAnalytics, a record of named entries that is stored as XML and sent to a server as a form
 * field. Time comes from m_Now, which the tests move by hand, so intervals of days pass at once;
 * only the network transfer runs in real time against a local HttpResponder. Many checks rest on
 * two stamps, the last change and the last upload, because their order decides whether the record
 * counts as modified. An upload is started by ProcessUpload() and carried on by further calls
 * until IsUploading() turns false.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "comm/panalytics.h"
#include "foundation/ptime.h"
#include "sim/httpresponder.h"

namespace {

// Times are in milliseconds, as in the clock that the fixture hands to PAnalytics.
const uint64_t kHour = 3600000;
const uint64_t kDay = 24 * kHour;
const uint64_t kMinute = 60000;

std::string Utf8(const PString& s)
{
    return WideToUtf8String(s.GetText()).GetText();
}

PString Wide(const std::string& s)
{
    return Utf8ToWideString(s.c_str());
}

// The value of a form field: '+' is a blank, %XX a byte.
std::string FormDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // A '%' without two characters behind it is kept as it is. Otherwise the pair is read as
        // hexadecimal, so %26 gives '&', and an escaped plus sign, %2B, stays a plus because only
        // a literal '+' becomes a blank.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            // Skips the two digits; the loop's own step moves past the '%'.
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Now = 1700000000000ull;
        // The lambda reads m_Now through this at each call, so a test moves the record's clock by
        // assigning to the member.
        m_Analytics.SetClock([this] { return m_Now; });
    }

    // A record that may upload: ids set, the server's address, one change.
    void MakeUploadable()
    {
        m_Analytics.SetInstallationId(u"{ab-12}");
        m_Analytics.SetProductName(u"Drivalto");
        m_Analytics.SetUploadUrl(Wide(m_Server.Url("/stats")));
        // Besides adding an entry this stamps a change. A record without a change since its last
        // upload is not sent.
        m_Analytics.IncrementCounter(u"runs", 1);
    }

    // Steps the upload until it ends (real time limit 5 s).
    bool RunUpload()
    {
        // Uses the real monotonic clock because m_Now stands still during the loop and would never
        // reach a limit.
        uint64_t end = PTimeGetMonotonicMs() + 5000;
        while (m_Analytics.IsUploading() && PTimeGetMonotonicMs() < end)
            m_Analytics.ProcessUpload();
        return !m_Analytics.IsUploading();
    }

    uint32_t Counter(const PChar* name)
    {
        PAnalyticsEntry entry;
        // The odd fallback value keeps a missing entry apart from a counter that is 0, which
        // several tests below expect.
        return m_Analytics.GetEntry(name, entry) ? entry.m_Number : 0xDEADBEEF;
    }

    uint64_t m_Now;
    PAnalytics m_Analytics;
    HttpResponder m_Server;
};

TEST_F(AnalyticsTest, CountersFlagsTextsAndLists)
{
    m_Analytics.SetCounterAtLeast(u"c", 5);
    // A lower value leaves the counter at 5, since this call can only raise it.
    m_Analytics.SetCounterAtLeast(u"c", 3);
    EXPECT_EQ(Counter(u"c"), 5u);
    m_Now += 1000;
    m_Analytics.SetCounterAtLeast(u"c", 5);  // unchanged: not modified again
    EXPECT_EQ(m_Analytics.GetLastUpdated(), m_Now - 1000);
    m_Analytics.IncrementCounter(u"c", 0);  // an increment of 0 still counts as a change
    EXPECT_EQ(m_Analytics.GetLastUpdated(), m_Now);
    // 5 + 4294967295 = 4294967300, which is 2^32 + 4 and so leaves 4.
    m_Analytics.IncrementCounter(u"c", 0xFFFFFFFFu);
    EXPECT_EQ(Counter(u"c"), 4u);  // modulo 2^32
    m_Analytics.IncrementCounter(u"fresh", 2);
    EXPECT_EQ(Counter(u"fresh"), 2u);

    EXPECT_FALSE(m_Analytics.HasIncremental(u"flag"));
    m_Analytics.AddIncremental(u"flag");
    EXPECT_TRUE(m_Analytics.HasIncremental(u"flag"));
    EXPECT_TRUE(m_Analytics.HasIncremental(u"c"));  // any kind
    EXPECT_FALSE(m_Analytics.HasIncremental(u"C"));  // names keep their case

    m_Now += 1000;
    m_Analytics.SetGenericString(u"s", u"Text");
    uint64_t set = m_Now;
    m_Now += 1000;
    // Setting the same text again must not move the change stamp, or an unchanged record would be
    // uploaded again. The comparison is exact, so "text" after "Text" does count as a change.
    m_Analytics.SetGenericString(u"s", u"Text");
    EXPECT_EQ(m_Analytics.GetLastUpdated(), set);
    m_Analytics.SetGenericString(u"s", u"text");
    EXPECT_EQ(m_Analytics.GetLastUpdated(), m_Now);
    m_Analytics.SetGenericNumber(u"n", 7);
    m_Now += 1000;
    m_Analytics.SetGenericNumber(u"n", 7);
    EXPECT_EQ(m_Analytics.GetLastUpdated(), m_Now - 1000);

    m_Analytics.AddStringArrayItem(u"list", u"Alpha");
    m_Analytics.AddStringArrayItem(u"list", u"Alpha");
    // List items are compared without regard to case, unlike entry names and texts. The first
    // spelling stays, so Alpha, Alpha, ALPHA and Beta leave two items.
    m_Analytics.AddStringArrayItem(u"list", u"ALPHA");
    m_Analytics.AddStringArrayItem(u"list", u"Beta");
    PAnalyticsEntry list;
    ASSERT_TRUE(m_Analytics.GetEntry(u"list", list));
    EXPECT_EQ(list.m_Kind, PANALYTICS_STRING_ARRAY);
    ASSERT_EQ(list.m_Items.GetCount(), 2u);
    EXPECT_EQ(Utf8(list.m_Items.GetAt(0)), "Alpha");

    // The braces are dropped and the letters put in upper case, so different spellings of one id
    // become the same.
    m_Analytics.SetInstallationId(u"{4a0b-c1}");
    EXPECT_EQ(Utf8(m_Analytics.GetInstallationId()), "4A0B-C1");

    uint32_t before = m_Analytics.GetEntryCount();
    uint64_t updated = m_Analytics.GetLastUpdated();
    m_Now += 1000;
    // Removal does not stamp a change. This matters after an upload, which clears the lists: a new
    // stamp would mark the record as modified again.
    m_Analytics.RemoveEntriesOfKind(PANALYTICS_STRING_ARRAY);
    EXPECT_EQ(m_Analytics.GetEntryCount(), before - 1);
    EXPECT_EQ(m_Analytics.GetLastUpdated(), updated);
}

// A usage timer adds the whole seconds between two ticks to a counter of the same name. Gaps that
// are too long, or negative because the clock was set back, add nothing, but the tick still
// becomes the start of the next gap. The expected values below build on each other, so a changed
// step shifts the ones after it.
TEST_F(AnalyticsTest, UsageTimerCountsShortGapsOnly)
{
    m_Analytics.TickUsageTimer(u"drive");  // no timer yet
    PAnalyticsEntry entry;
    EXPECT_FALSE(m_Analytics.GetEntry(u"drive", entry));

    m_Analytics.StartUsageTimer(u"drive");
    // Starting the timer already creates the counter, with the value 0; a tick without a timer, as
    // above, creates nothing.
    EXPECT_EQ(Counter(u"drive"), 0u);
    m_Analytics.TickUsageTimer(u"drive");  // the first tick counts nothing
    EXPECT_EQ(Counter(u"drive"), 0u);
    m_Now += 5000;
    m_Analytics.TickUsageTimer(u"drive");
    EXPECT_EQ(Counter(u"drive"), 5u);
    // The gap is cut to whole seconds first: 30999 ms are 30 s, so 5 becomes 35.
    m_Now += 30999;  // 30 whole seconds: still use
    m_Analytics.TickUsageTimer(u"drive");
    EXPECT_EQ(Counter(u"drive"), 35u);
    m_Now += 40000;  // a pause
    m_Analytics.TickUsageTimer(u"drive");
    EXPECT_EQ(Counter(u"drive"), 35u);
    // Counts from the tick after the pause, not from the one before it: 35 + 2 = 37.
    m_Now += 2000;
    m_Analytics.TickUsageTimer(u"drive");
    EXPECT_EQ(Counter(u"drive"), 37u);

    m_Now -= 3600000;  // the clock set back
    uint64_t updated = m_Analytics.GetLastUpdated();
    m_Analytics.TickUsageTimer(u"drive");
    EXPECT_EQ(Counter(u"drive"), 37u);
    // The tick after the clock went back adds no time, yet it is stamped as a change. It also sets
    // the new starting point, without which the 3 s that follow would not be counted.
    EXPECT_NE(m_Analytics.GetLastUpdated(), updated);
    m_Now += 3000;
    m_Analytics.TickUsageTimer(u"drive");
    EXPECT_EQ(Counter(u"drive"), 40u);

    m_Analytics.StartUsageTimer(u"drive");  // a restart keeps the counter
    EXPECT_EQ(Counter(u"drive"), 40u);

    m_Now += 1000;
    m_Analytics.PauseUsageTimer(u"drive");  // a short pause is not use either
    m_Now += 4000;
    // This tick adds nothing although the gap is short. It only sets the starting point, so the 2
    // s after it take the counter from 40 to 42.
    m_Analytics.TickUsageTimer(u"drive");
    EXPECT_EQ(Counter(u"drive"), 40u);
    m_Now += 2000;
    m_Analytics.TickUsageTimer(u"drive");
    EXPECT_EQ(Counter(u"drive"), 42u);
    m_Analytics.PauseUsageTimer(u"none");  // no timer: nothing happens
    EXPECT_FALSE(m_Analytics.GetEntry(u"none", entry));
}

TEST_F(AnalyticsTest, XmlRoundTrip)
{
    m_Analytics.SetInstallationId(u"id-1");
    // Characters with a meaning in XML, which have to be escaped on saving and come back
    // unchanged.
    m_Analytics.SetProductName(u"Drivalto <Pro> & \"more\"");
    m_Analytics.IncrementCounter(u"runs", 12);
    m_Analytics.AddIncremental(u"used_editor");
    m_Analytics.SetGenericString(u"version", u"1.2 \u00e9");
    m_Analytics.SetGenericNumber(u"screen_width", 1024);
    m_Analytics.AddStringArrayItem(u"adapters", u"ELM327");
    m_Analytics.AddStringArrayItem(u"adapters", u"J2534");
    m_Analytics.ClearLastUpload();

    PString xml;
    m_Analytics.SaveToXmlString(xml);
    std::string text = Utf8(xml);
    // Looks for pieces of the text and not for the whole, so attribute details behind the checked
    // values stay open. The id appears in upper case because it was normalized when it was set.
    for (const char* piece :
         {"<panalytics_data revision=\"1\">", "<installation_id>ID-1</installation_id>",
          "<last_updated_utc_timestamp>1700000000000</last_updated_utc_timestamp>",
          "<last_upload_utc_timestamp>0</last_upload_utc_timestamp>", "<counter name=\"runs\" value=\"12\"",
          "<incremental name=\"used_editor\"", "<generic_number name=\"screen_width\" value=\"1024\"",
          "<string_array name=\"adapters\">", "<item>ELM327</item>", "<item>J2534</item>"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;

    PAnalytics loaded;
    loaded.LoadFromXmlString(xml);
    EXPECT_EQ(Utf8(loaded.GetInstallationId()), "ID-1");
    EXPECT_EQ(Utf8(loaded.GetProductName()), "Drivalto <Pro> & \"more\"");
    // The loaded record was never given the test clock, so this value can only come from the
    // stored text.
    EXPECT_EQ(loaded.GetLastUpdated(), m_Now);
    EXPECT_EQ(loaded.GetLastUpload(), 0u);
    EXPECT_TRUE(loaded.IsModified());
    // Five named entries, one of each kind plus a second one set to a number or text; the id and
    // the product name are not among them.
    EXPECT_EQ(loaded.GetEntryCount(), 5u);
    PAnalyticsEntry e;
    ASSERT_TRUE(loaded.GetEntry(u"runs", e));
    EXPECT_EQ(e.m_Kind, PANALYTICS_COUNTER);
    EXPECT_EQ(e.m_Number, 12u);
    ASSERT_TRUE(loaded.GetEntry(u"used_editor", e));
    EXPECT_EQ(e.m_Kind, PANALYTICS_INCREMENTAL);
    ASSERT_TRUE(loaded.GetEntry(u"version", e));
    EXPECT_EQ(e.m_Kind, PANALYTICS_GENERIC_STRING);
    EXPECT_EQ(Utf8(e.m_Text), "1.2 \xc3\xa9");
    ASSERT_TRUE(loaded.GetEntry(u"screen_width", e));
    EXPECT_EQ(e.m_Kind, PANALYTICS_GENERIC_NUMBER);
    EXPECT_EQ(e.m_Number, 1024u);
    ASSERT_TRUE(loaded.GetEntry(u"adapters", e));
    ASSERT_EQ(e.m_Items.GetCount(), 2u);
    EXPECT_EQ(Utf8(e.m_Items.GetAt(1)), "J2534");

    PString again;
    loaded.SaveToXmlString(again);
    // Saving again must give the same text, which means that neither loading nor saving changes
    // the order of entries or stamps a new time.
    EXPECT_EQ(Utf8(again), text);
}

TEST_F(AnalyticsTest, LoadingTakesStoredTimesAndSkipsTheUnknown)
{
    // Well-formed but incomplete input. A counter without a value loads as 0, one without a name
    // gets the empty name, and an element of unknown kind is left out without stopping the load.
    const char* xml =
        "<panalytics_data revision=\"1\"><product_name>P</product_name>"
        "<last_updated_utc_timestamp>5000</last_updated_utc_timestamp>"
        "<last_upload_utc_timestamp>9000</last_upload_utc_timestamp>"
        "<panalytics_data_list><counter name=\"a\"/><mystery name=\"m\" value=\"1\"/>"
        "<generic_string name=\"s\"/><string_array name=\"l\"><item>x</item>text<other>y</other></string_array>"
        "<counter value=\"3\"/></panalytics_data_list></panalytics_data>";
    m_Analytics.LoadFromXmlString(Wide(xml));
    EXPECT_EQ(m_Analytics.GetLastUpdated(), 5000u);
    EXPECT_EQ(m_Analytics.GetLastUpload(), 9000u);
    EXPECT_FALSE(m_Analytics.IsModified());  // uploaded after the last change
    EXPECT_TRUE(m_Analytics.GetInstallationId().IsEmpty());
    EXPECT_EQ(Counter(u"a"), 0u);
    EXPECT_EQ(Counter(u""), 3u);
    PAnalyticsEntry e;
    EXPECT_FALSE(m_Analytics.GetEntry(u"m", e));
    ASSERT_TRUE(m_Analytics.GetEntry(u"l", e));
    // Each child element of a list counts as an item whatever its tag, while the loose text
    // between them is ignored: x and y remain.
    ASSERT_EQ(e.m_Items.GetCount(), 2u);
    EXPECT_EQ(Utf8(e.m_Items.GetAt(1)), "y");
    ASSERT_TRUE(m_Analytics.GetEntry(u"s", e));
    EXPECT_TRUE(e.m_Text.IsEmpty());
}

TEST_F(AnalyticsTest, UnreadableXmlGivesAnEmptyRecord)
{
    const char* cases[] = {
        "<panalytics_data revision=\"2\"><product_name>P</product_name></panalytics_data>",
        "<panalytics_data><product_name>P</product_name></panalytics_data>",
        "<other revision=\"1\"><product_name>P</product_name></other>",
        "<panalytics_data revision=\"1\"><product_name>P</product_name>",
        "",
    };
    for (const char* xml : cases) {
        SCOPED_TRACE(xml);
        // Fills the record before each load, so the checks show that a failed load empties it and
        // does not leave the old content in place.
        m_Analytics.SetProductName(u"old");
        m_Analytics.IncrementCounter(u"x", 1);
        m_Analytics.LoadFromXmlString(Wide(xml));
        EXPECT_EQ(m_Analytics.GetEntryCount(), 0u);
        EXPECT_TRUE(m_Analytics.GetProductName().IsEmpty());
        // The emptied record must not count as changed, or an unreadable text would lead to the
        // upload of an empty record.
        EXPECT_FALSE(m_Analytics.IsModified());
    }
}

TEST_F(AnalyticsTest, UploadSendsTheRecordAsFormFieldAndClearsListsOn200)
{
    m_Server.SetReply(HttpResponder::Response("thanks"));
    MakeUploadable();
    // The '&' and the blanks would break the form body if they were sent as they are; the '&'
    // would begin a second field.
    m_Analytics.AddStringArrayItem(u"adapters", u"ELM327 v1.5 & more");
    m_Analytics.SetGenericString(u"version", u"2.0");

    // The first call starts the transfer and records the attempt; RunUpload() below does the rest.
    m_Analytics.ProcessUpload();
    ASSERT_TRUE(m_Analytics.IsUploading());
    EXPECT_EQ(m_Analytics.GetLastAttempt(), m_Now);
    uint64_t attempt = m_Now;
    ASSERT_TRUE(RunUpload());

    std::vector<HttpResponder::Request> requests = m_Server.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpResponder::Request& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/stats");
    EXPECT_EQ(r.headers.at("content-type"), "application/x-www-form-urlencoded");
    const std::string field = "panalytics_data=";
    ASSERT_EQ(r.body.compare(0, field.size(), field), 0) << r.body;
    EXPECT_EQ(r.body.find('&'), std::string::npos);  // one field only

    // Decodes the body and loads it into a second record, so the comparison does not depend on the
    // exact XML or on how characters were escaped.
    PAnalytics sent;
    sent.LoadFromXmlString(Wide(FormDecode(r.body.substr(field.size()))));
    EXPECT_EQ(Utf8(sent.GetInstallationId()), "AB-12");
    EXPECT_EQ(Utf8(sent.GetProductName()), "Drivalto");
    PAnalyticsEntry e;
    ASSERT_TRUE(sent.GetEntry(u"adapters", e));
    ASSERT_EQ(e.m_Items.GetCount(), 1u);
    EXPECT_EQ(Utf8(e.m_Items.GetAt(0)), "ELM327 v1.5 & more");
    ASSERT_TRUE(sent.GetEntry(u"runs", e));
    EXPECT_EQ(e.m_Number, 1u);

    EXPECT_EQ(m_Analytics.GetLastUpload(), attempt);
    // Change and upload carry the same time here, since m_Now did not move. Equal stamps count as
    // uploaded; only a later change makes the record modified.
    EXPECT_FALSE(m_Analytics.IsModified());
    EXPECT_FALSE(m_Analytics.GetEntry(u"adapters", e));  // delivered
    // Only lists are cleared after delivery. Counters and texts stay and go out again with the
    // next upload.
    EXPECT_EQ(Counter(u"runs"), 1u);
    EXPECT_TRUE(m_Analytics.GetEntry(u"version", e));
}

TEST_F(AnalyticsTest, ChangeDuringTheUploadKeepsTheRecordModified)
{
    m_Server.SetReply(HttpResponder::Response(""));
    MakeUploadable();
    m_Analytics.AddStringArrayItem(u"views", u"gauges");
    m_Analytics.ProcessUpload();
    ASSERT_TRUE(m_Analytics.IsUploading());
    // The change falls one second after the start of the transfer. The upload has to be stamped
    // with its start time: stamped with its end, both times would be equal and the new count would
    // not be sent.
    m_Now += 1000;
    m_Analytics.IncrementCounter(u"runs", 1);
    ASSERT_TRUE(RunUpload());
    EXPECT_EQ(m_Server.GetRequests().size(), 1u);
    PAnalyticsEntry e;
    EXPECT_FALSE(m_Analytics.GetEntry(u"views", e));
    EXPECT_TRUE(m_Analytics.IsModified());
}

TEST_F(AnalyticsTest, FailedUploadKeepsTheRecordAndWaitsForTheRetryInterval)
{
    struct {
        const char* name;
        std::string reply;
    } failures[] = {
        {"status 500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"},
        {"status 404 without body", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
        {"connection closed early", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort"},
    };
    // A failure of any of these kinds must leave the list in place and the upload time at 0. The
    // last reply shows that status 200 alone is not enough: it announces 50 bytes and delivers 5.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        m_Analytics.Reset();
        m_Server.SetReply(f.reply);
        MakeUploadable();
        m_Analytics.AddStringArrayItem(u"list", u"item");
        m_Analytics.ProcessUpload();
        ASSERT_TRUE(RunUpload());
        PAnalyticsEntry e;
        EXPECT_TRUE(m_Analytics.GetEntry(u"list", e));
        EXPECT_EQ(m_Analytics.GetLastUpload(), 0u);
        EXPECT_EQ(m_Analytics.GetLastAttempt(), m_Now);
        EXPECT_TRUE(m_Analytics.IsModified());

        // The wait is 10 minutes from the attempt: after 599999 ms nothing starts, after 600000 ms
        // the next attempt does.
        m_Now += 10 * kMinute - 1;
        m_Analytics.ProcessUpload();
        EXPECT_FALSE(m_Analytics.IsUploading());
        m_Now += 1;
        m_Analytics.ProcessUpload();
        EXPECT_TRUE(m_Analytics.IsUploading());
        // Ends the retry before the next round resets the record and changes the reply, so no
        // transfer is still under way then.
        ASSERT_TRUE(RunUpload());
    }

    // Nobody listening at all.
    m_Analytics.Reset();
    MakeUploadable();
    m_Analytics.SetUploadUrl(u"http://127.0.0.1:1/stats");
    m_Analytics.ProcessUpload();
    ASSERT_TRUE(RunUpload());
    EXPECT_EQ(m_Analytics.GetLastUpload(), 0u);
    EXPECT_TRUE(m_Analytics.IsModified());
}

TEST_F(AnalyticsTest, UploadIsDueOncePerDayAndOnlyWhenComplete)
{
    m_Server.SetReply(HttpResponder::Response("ok"));
    MakeUploadable();
    m_Analytics.ProcessUpload();
    ASSERT_TRUE(RunUpload());
    uint64_t uploaded = m_Analytics.GetLastUpload();
    ASSERT_EQ(uploaded, m_Now);

    m_Now += kHour;
    m_Analytics.IncrementCounter(u"runs", 1);
    // The day counts from the last upload and not from the change an hour after it. One
    // millisecond short of 24 hours is too early, the full 24 hours are enough.
    m_Now = uploaded + kDay - 1;
    m_Analytics.ProcessUpload();
    EXPECT_FALSE(m_Analytics.IsUploading());
    m_Now = uploaded + kDay;
    m_Analytics.ProcessUpload();
    EXPECT_TRUE(m_Analytics.IsUploading());
    ASSERT_TRUE(RunUpload());
    EXPECT_EQ(m_Server.GetRequests().size(), 2u);

    // Nothing changed since: nothing to send, however long it waits.
    m_Now += 3 * kDay;
    m_Analytics.ProcessUpload();
    EXPECT_FALSE(m_Analytics.IsUploading());

    // ClearLastUpload makes it due at once.
    m_Analytics.ClearLastUpload();
    m_Analytics.ProcessUpload();
    EXPECT_TRUE(m_Analytics.IsUploading());
    ASSERT_TRUE(RunUpload());

    // Each missing piece prevents the upload.
    struct {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(PAnalytics&);
    } missing[] = {
        {"installation id", [](PAnalytics& a) { a.SetInstallationId(u"{}"); }},
        {"product name", [](PAnalytics& a) { a.SetProductName(u""); }},
        {"upload endpoint", [](PAnalytics& a) { a.SetUploadUrl(u""); }},
    };
    for (const auto& m : missing) {
        SCOPED_TRACE(m.name);
        m_Analytics.Reset();
        MakeUploadable();
        m.spoil(m_Analytics);
        // Goes well past the daily interval, so the missing piece is the only thing left that can
        // hold the upload back.
        m_Now += 2 * kDay;
        m_Analytics.ProcessUpload();
        EXPECT_FALSE(m_Analytics.IsUploading());
    }
    // Two daily uploads and the one after ClearLastUpload(); the rounds above added none.
    EXPECT_EQ(m_Server.GetRequests().size(), 3u);
}

}  // namespace
