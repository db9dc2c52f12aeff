/*
 * Checks how log calls become stamped text messages on the UI run loop. The fixture registers one
 * handler under the three log task names, makes its own loop the UI loop and replaces the clock
 * with a fixed time. A test logs, then calls Deliver, which runs the loop; the handler appends
 * what arrives to the list that Deliver returns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/appcontroller.h"
#include "core/applog.h"
#include "core/runlooptasks.h"
#include "foundation/prunloop.h"

namespace {

std::string U8(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

// 10:20:30.456 local time on some day.
const uint64_t kMorning = 1699920000000ull + ((10 * 60 + 20) * 60 + 30) * 1000ull + 456;

// A UI run loop that keeps the text of every log task it receives.
class AppLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Record is static, so the fixture travels as the user data and is cast back there.
        for (const PChar* name : {kUiTaskLogInfoString, kUiTaskLogDebugString, kUiTaskLogTraceString})
            m_Loop.AddMessageHandler(name, u"", Record, reinterpret_cast<PRunLoopUserData>(this));
        SetUiRunLoop(&m_Loop);
        SetLogClock([this] { return m_Now; });
    }
    void TearDown() override
    {
        // The clock lambda captures this and the loop is a member, so both are unhooked while the
        // fixture still exists.
        SetUiRunLoop(nullptr);
        SetLogClock(nullptr);
    }

    static void Record(PRunLoop*, PRunLoopUserData data, PVariantList* args, PVariantList*)
    {
        AppLogTest* test = reinterpret_cast<AppLogTest*>(data);
        std::string line;
        // Arguments are joined with commas, so a message with an unexpected second argument fails
        // the text comparison.
        for (uint32_t i = 0; i < args->GetCount(); ++i)
            line += (i ? "," : "") + U8(args->GetVariant(i)->GetString());
        test->m_Lines.push_back(line);
    }

    std::vector<std::string> Deliver()
    {
        m_Lines.clear();
        m_Loop.RunPending(1, false, PRunLoopModeDefault, PRUNLOOP_SOURCE_MESSAGE);
        return m_Lines;
    }

    PRunLoop m_Loop;
    uint64_t m_Now = kMorning;
    std::vector<std::string> m_Lines;
};

TEST_F(AppLogTest, LinesAreStampedAndNormalised)
{
    const std::string p = "[10:20:30.456] ";
    const std::string d = p + "\tDEBUG: ";
    const std::string t = p + "TRACE: ";
    // A carriage return vanishes wherever it stands: a, CR LF, b, CR, c, CR comes out as two
    // lines, a and bc, each with its own prefix. A PString argument is finished text and skips the
    // formatter, so its percent signs survive.
    struct Case {
        const char* what;
        std::function<void()> log;
        std::string expected;
    } cases[] = {
        {"CR LF ending", [] { LogInfo(u"Connected.\r\n"); }, p + "Connected."},
        {"LF ending", [] { LogError(u"Failed.\n\n"); }, p + "Failed."},
        {"two lines, both marked", [] { LogDebug(u"first\nsecond"); }, d + "first\n" + d + "second"},
        {"CRs removed", [] { LogTrace(u"a\r\nb\rc\r"); }, t + "a\n" + t + "bc"},
        {"empty message", [] { LogDebug(u""); }, d},
        {"formatted", [] { LogError(u"Error %u: %s", 7u, u"no data"); }, p + "Error 7: no data"},
        {"finished text kept as it is", [] { LogInfo(PString(u"100% %s %n done")); }, p + "100% %s %n done"},
        {"finished text, trace", [] { LogTrace(PString(u"%d\n")); }, t + "%d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.log();
        std::vector<std::string> lines = Deliver();
        // Text of two lines still travels as one message; the fatal check also guards lines[0].
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.expected);
    }
}

TEST_F(AppLogTest, EachFunctionPostsItsTask)
{
    std::vector<std::pair<const PChar*, std::function<void()>>> calls = {
        {kUiTaskLogInfoString, [] { LogInfo(u"i"); }},    {kUiTaskLogInfoString, [] { LogError(u"e"); }},
        {kUiTaskLogDebugString, [] { LogDebug(u"d"); }},  {kUiTaskLogTraceString, [] { LogTrace(u"t"); }},
        {kUiTaskLogInfoString, [] { LogInfo(PString(u"i")); }},
        {kUiTaskLogInfoString, [] { LogError(PString(u"e")); }},
        {kUiTaskLogDebugString, [] { LogDebug(PString(u"d")); }},
        {kUiTaskLogTraceString, [] { LogTrace(PString(u"t")); }},
    };
    for (auto& call : calls) {
        SCOPED_TRACE(U8(call.first));
        call.second();
        // Has to run before Deliver empties the queue. Trying all three names catches a post under
        // an additional name too.
        for (const PChar* task : {kUiTaskLogInfoString, kUiTaskLogDebugString, kUiTaskLogTraceString})
            EXPECT_EQ(m_Loop.IsMessagePending(task, PRUNLOOP_PENDING_QUEUED), PString(task) == call.first);
        EXPECT_EQ(Deliver().size(), 1u);
    }
}

TEST_F(AppLogTest, TimePrefixWrapsAtMidnight)
{
    const uint64_t day = 86400000ull;
    // The clock counts milliseconds, and 1699920000000 is exactly 19675 days, so one less is the
    // last millisecond of a day. 3723004 is 3600000 + 120000 + 3000 + 4, hence 01:02:03.004; the
    // added day leaves no trace.
    struct {
        uint64_t now;
        const char* expected;
    } cases[] = {
        {1699920000000ull, "[00:00:00.000] "},
        {1699920000000ull - 1, "[23:59:59.999] "},
        {1699920000000ull + day + 3723004, "[01:02:03.004] "},
        {0, "[00:00:00.000] "},
    };
    for (auto& c : cases) {
        m_Now = c.now;
        EXPECT_EQ(U8(FormatLogTimePrefix()), c.expected);
    }
    m_Now = 1699920000000ull;
    LogInfo(u"midnight");
    EXPECT_EQ(Deliver(), std::vector<std::string>{"[00:00:00.000] midnight"});
}

TEST_F(AppLogTest, NothingIsPostedWithoutAUiLoop)
{
    SetUiRunLoop(nullptr);
    LogInfo(u"lost");
    LogDebug(PString(u"lost"));
    // Putting the loop back shows that the two lines were dropped, not held until a loop appeared.
    SetUiRunLoop(&m_Loop);
    EXPECT_TRUE(Deliver().empty());
}

}  // namespace
