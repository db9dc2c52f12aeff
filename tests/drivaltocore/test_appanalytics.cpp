/*
 * Tests of the usage record: what a first build puts in it, how its counters survive saving and
 * rebuilding, how its two time counters advance, and when it is uploaded. State passes from one
 * record to the next only through m_Settings: SaveToSettings stores it and BuildAnalyticsRecord on
 * a new object reads it back. UpdateTimeCounters is the periodic pass that drives both the timing
 * and the upload, so those tests call it repeatedly, with a hand-moved clock for the timing and a
 * local HTTP server for the upload.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/appanalytics.h"
#include "core/appcore.h"
#include "core/appidentity.h"
#include "core/appsettings.h"
#include "core/systeminfo.h"
#include "foundation/filetesthelpers.h"
#include "foundation/ptime.h"
#include "sim/httpresponder.h"

namespace {

using filetest::EnvOverride;
using filetest::P;
using filetest::S;
using filetest::ScratchFolder;

const PChar* const kCounters[] = {u"ObdiiConnects", u"FailedObdiiConnects", u"TimesCodesRead",
                                  u"TimesCodesCleared"};

// The googletest fixture is built anew for each test, so settings saved by one test do not reach
// the next.
class AppAnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Runs after the members are constructed, so the environment overrides are already in
        // place when the settings are read.
        m_Settings.Load();
        SetScreenSizeSource([](uint32_t& w, uint32_t& h) {
            w = 1024;
            h = 768;
            return true;
        });
    }
    // The screen size source is set through a free function and outlives the fixture, so it is
    // taken away again for later tests.
    void TearDown() override { SetScreenSizeSource(nullptr); }

    // Renders an entry as "kind:value", so one comparison checks both: a counter at 2 gives "1:2".
    // Kinds other than the two numeric ones show their text, which may be empty and then leaves
    // just "kind:".
    static std::string Entry(AppAnalytics& record, const PChar* name)
    {
        PAnalyticsEntry entry;
        if (!record.GetEntry(name, entry))
            return "missing";
        if (entry.m_Kind == PANALYTICS_COUNTER || entry.m_Kind == PANALYTICS_GENERIC_NUMBER)
            return std::to_string(entry.m_Kind) + ":" + std::to_string(entry.m_Number);
        return std::to_string(entry.m_Kind) + ":" + S(entry.m_Text);
    }

    // Must stay the first member: the overrides below take their paths from it, and members are
    // initialised in declaration order.
    ScratchFolder m_Folder;
    EnvOverride m_Home{"HOME", m_Folder.Path("home").c_str()};
    EnvOverride m_Config{"XDG_CONFIG_HOME", m_Folder.Path("config").c_str()};
    EnvOverride m_Data{"XDG_DATA_HOME", m_Folder.Path("data").c_str()};
    AppSettings m_Settings;
    AppCore m_Core;
};

TEST_F(AppAnalyticsTest, FirstRecordHoldsTheFactsAndZeroCounters)
{
    AppAnalytics record;
    record.BuildAnalyticsRecord(m_Settings);
    const std::string text = std::to_string(PANALYTICS_GENERIC_STRING) + ":";
    struct {
        const PChar* name;
        std::string expected;
    } cases[] = {
        {u"Version", text + "v3.0.1"},
        {u"BuildNumber", std::to_string(PANALYTICS_GENERIC_NUMBER) + ":2770"},
        {u"PlatformType", text + "Linux"},
        {u"OSVersion", text + S(GetOsVersionNumber())},
        {u"PlatformDescription", text + S(GetPlatformDescription())},
        {u"ProductType", text + S(GetOsProductName())},
        {u"ScreenSize", text + "1024x768"},
        {u"ScreenDiagonalInches", text},
        {u"BuildType", text + "Release"},
        {u"Country", text + S(GetCountryCode())},
        {u"Language", text + S(GetLanguageCode())},
        {u"TimesAnalyticsReported", std::to_string(PANALYTICS_INCREMENTAL) + ":"},
        {u"ExecutionTime", "1:0"},
        {u"ConnectionTime", "1:0"},
        {u"ObdiiConnects", "1:0"},
        {u"FailedObdiiConnects", "1:0"},
        {u"TimesCodesRead", "1:0"},
        {u"TimesCodesCleared", "1:0"},
        {u"ObdiiInterfaceType", "missing"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(S(c.name));
        EXPECT_EQ(Entry(record, c.name), c.expected);
    }
    // The table has 19 rows, one of them expected to be missing, so 18 also rules out entries the
    // table does not name.
    EXPECT_EQ(record.GetEntryCount(), 18u);
    EXPECT_EQ(record.GetInstallationId(), PString(m_Settings.GetInstallationId()).MakeUpper());
    EXPECT_EQ(S(record.GetProductName()), "Drivalto");
    EXPECT_TRUE(record.GetUploadUrl().IsEmpty());
}

// Counters grow only through their own operations: saving and rebuilding
// (the next start) keeps them as they are.
TEST_F(AppAnalyticsTest, RebuildRaisesNoCounter)
{
    AppAnalytics record;
    record.BuildAnalyticsRecord(m_Settings);
    record.CountObdiiConnect();
    record.CountObdiiConnect();
    record.CountFailedObdiiConnect();
    record.CountCodesRead();
    record.SetObdiiInterfaceType(u"ELM327");
    record.SetObdiiInterfaceModel(u"OBDLink SX");
    record.SaveToSettings(m_Settings);

    // The second round matters: a build or save that raised a counter in the first would show
    // here, as "1:3" instead of "1:2" for ObdiiConnects.
    for (int run = 0; run < 2; ++run) {
        AppAnalytics next;
        next.BuildAnalyticsRecord(m_Settings);
        EXPECT_EQ(Entry(next, u"ObdiiConnects"), "1:2");
        EXPECT_EQ(Entry(next, u"FailedObdiiConnects"), "1:1");
        EXPECT_EQ(Entry(next, u"TimesCodesRead"), "1:1");
        EXPECT_EQ(Entry(next, u"TimesCodesCleared"), "1:0");
        EXPECT_EQ(Entry(next, u"ObdiiInterfaceType"), "3:ELM327");
        EXPECT_EQ(Entry(next, u"ObdiiInterfaceModel"), "3:OBDLink SX");
        next.SaveToSettings(m_Settings);
    }
    // A damaged stored record starts afresh, counters at 0.
    m_Settings.SetAnalyticsString(u"<panalytics_data revision=\"1\"><broken");
    AppAnalytics fresh;
    fresh.BuildAnalyticsRecord(m_Settings);
    for (const PChar* counter : kCounters)
        EXPECT_EQ(Entry(fresh, counter), "1:0") << S(counter);
}

TEST_F(AppAnalyticsTest, ConnectionTimeOnlyWhileConnected)
{
    uint64_t now = 1700000000000ull;
    AppAnalytics record;
    // The lambda holds now by reference, so assigning to now moves the record's clock without
    // waiting.
    record.SetClock([&now] { return now; });
    record.BuildAnalyticsRecord(m_Settings);
    struct {
        uint64_t at;  // seconds
        bool connected;
        const char* execution;
        const char* connection;
    } steps[] = {
        {0, false, "1:0", "1:0"},    // first tick: nothing to count yet
        {5, false, "1:5", "1:0"},    // disconnected: connection time still
        {10, true, "1:10", "1:0"},   // the connection timer's first tick
        {15, true, "1:15", "1:5"},   //
        {20, false, "1:20", "1:5"},  // disconnected again: still
        {26, false, "1:26", "1:5"},
        {30, true, "1:30", "1:5"},   // a short disconnection is not counted on return
        {32, true, "1:32", "1:7"},
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.at);
        now = 1700000000000ull + step.at * 1000;
        // Set before the tick, which samples it. Connection time grows only when this tick and the
        // one before both find a connection: 10 to 15 adds 5, 15 to 20 adds nothing, and 30 to 32
        // adds 2, giving 7.
        m_Core.SetConnected(step.connected);
        record.UpdateTimeCounters(m_Core);
        EXPECT_EQ(Entry(record, u"ExecutionTime"), step.execution);
        EXPECT_EQ(Entry(record, u"ConnectionTime"), step.connection);
    }
}

// A due record goes to the address Analytics/UploadUrl names, stepped by the
// idle passes; without an address nothing is sent.
TEST_F(AppAnalyticsTest, UploadGoesOnlyToTheConfiguredAddress)
{
    HttpResponder server;
    server.SetReply(HttpResponder::Response("ok"));
    {
        AppAnalytics silent;
        silent.BuildAnalyticsRecord(m_Settings);
        for (int i = 0; i < 20; ++i)
            silent.UpdateTimeCounters(m_Core);
        EXPECT_FALSE(silent.IsUploading());
        // Still 0 after 20 passes, so no upload was even tried, rather than tried and failed.
        EXPECT_EQ(silent.GetLastAttempt(), 0u);
    }
    // Must precede the build below: the passes receive only m_Core, so the address reaches the
    // record through these settings.
    m_Settings.SetAnalyticsUploadUrl(P(server.Url("/usage")));
    AppAnalytics record;
    record.BuildAnalyticsRecord(m_Settings);
    uint64_t end = PTimeGetMonotonicMs() + 5000;
    // Before the upload starts IsUploading is false too, so the loop also waits for a nonzero
    // GetLastUpload. The deadline of 5 seconds ends it if the upload never succeeds.
    do {
        record.UpdateTimeCounters(m_Core);
    } while ((record.IsUploading() || record.GetLastUpload() == 0) && PTimeGetMonotonicMs() < end);
    ASSERT_TRUE(server.WaitForRequests(1, 2000));
    std::vector<HttpResponder::Request> requests = server.GetRequests();
    // ASSERT rather than EXPECT, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/usage");
    // rfind with position 0 is a prefix test: the body must begin with the form field's name, and
    // the rest is not checked.
    EXPECT_EQ(requests[0].body.rfind("panalytics_data=", 0), 0u) << requests[0].body;
    EXPECT_NE(record.GetLastUpload(), 0u);
    EXPECT_EQ(server.GetConnectionCount(), 1);
}

}  // namespace
