/*
 * Checks how a log records and plays back: the current frame that values are set into, the
 * minimum, maximum and mean kept per parameter, and the stored frames. SetCurrentFrameValue
 * updates the current frame and the statistics together, and AppendCurrentFrame then stores the
 * frame while the log goes on using it. SeekFrame and AdvanceToTime bring stored frames back as
 * the current one, which feeds the statistics again. LogProbe and the probe store give access to
 * the counts and the stored bytes. The last tests run against a file size limit and with a
 * recorder and a reader thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "foundation/filetesthelpers.h"
#include "logfile/logfilebase.h"
#include "logtesthelpers.h"
#include "storeprobe.h"

using logtest::Num;
using logtest::Record;
using logtest::S;
using logtest::Text;

namespace {

// A log whose statistics counts and frame store the tests can reach.
class LogProbe : public LogFileBase {
public:
    // Returns 0 for an id without statistics, so counts can be compared without a check first. The
    // lookup goes by the exact spelling of the id.
    double Count(const PString& id)
    {
        void* s = nullptr;
        return m_Statistics.Lookup(id, &s) ? static_cast<PidStatistics*>(s)->Count : 0;
    }
    uint32_t StatisticsKeys() { return m_Statistics.GetCount(); }
    void MarkPause(uint32_t index) { m_FrameStore->AddFrameFlags(index, LOGFRAME_FLAG_PAUSE); }
};

// Gives -1 when the current frame has no such value; the tests that use it store no negative
// numbers.
double CurrentEnglish(LogFileBase& log, const PString& id)
{
    PidValueRecord v;
    return log.GetCurrentFrameValue(id, v) ? v.EnglishValue : -1;
}

}  // namespace

TEST(LogFileBase, NewAndClearedLogs)
{
    LogFileBase log;
    PidValueRecord v;
    EXPECT_EQ(log.GetFrameCount(), 0u);
    EXPECT_EQ(log.GetStartTime(), 0u);
    EXPECT_EQ(log.GetCurrentFrameIndex(), 0u);
    EXPECT_FALSE(log.GetCurrentFrameValue(u"SAE.RPM", v));
    EXPECT_FALSE(log.GetPidMinimum(u"SAE.RPM", v));
    // A new log has an empty current frame, so it can be appended at once.
    log.AppendCurrentFrame();
    EXPECT_EQ(log.GetFrameCount(), 1u);
    EXPECT_EQ(log.GetFrameValueCount(0), 0u);

    log.SetStartTime(5000);
    Record(log, 10, Num(u"A", 1, 1));
    log.SetVin(u"1FTFW1ET5DFC10312");
    log.SetComment(u"Commute");
    log.AddExtraInfo(u"Driver", u"Sam");
    log.AddExtraInfo(u"Driver", u"Kim");  // pairs may repeat
    LogFilePidInfoEntry entry;
    entry.unique_id = u"A";
    entry.name = u"Alpha";
    log.SetPidInfo(u"A", entry);
    EXPECT_TRUE(log.HasPidInfo(u"A"));
    ASSERT_TRUE(log.GetPidInfo(u"A", entry));
    EXPECT_EQ(S(entry.name), "Alpha");
    EXPECT_EQ(log.GetPidInfoTable().GetCount(), 1u);
    PString name, value;
    ASSERT_EQ(log.GetExtraInfoCount(), 2u);
    ASSERT_TRUE(log.GetExtraInfo(1, name, value));
    EXPECT_EQ(S(name) + "=" + S(value), "Driver=Kim");
    EXPECT_FALSE(log.GetExtraInfo(2, name, value));

    log.Clear();
    EXPECT_EQ(log.GetFrameCount(), 0u);
    EXPECT_EQ(log.GetStartTime(), 0u);
    EXPECT_EQ(log.GetCurrentFrameIndex(), 0u);
    EXPECT_FALSE(log.GetCurrentFrameValue(u"A", v));
    EXPECT_FALSE(log.GetPidAverage(u"A", v));
    EXPECT_FALSE(log.HasPidInfo(u"A"));
    EXPECT_TRUE(log.GetVin().IsEmpty());
    EXPECT_TRUE(log.GetComment().IsEmpty());
    EXPECT_EQ(log.GetExtraInfoCount(), 0u);
    // After Clear there is no current frame until a value or frame begins.
    log.AppendCurrentFrame();
    EXPECT_EQ(log.GetFrameCount(), 0u);
    // Setting a value creates the missing current frame, so this append stores one where the
    // append before it stored none.
    log.SetCurrentFrameValue(Num(u"B", 2, 2));
    log.AppendCurrentFrame();
    EXPECT_EQ(log.GetFrameCount(), 1u);
}

TEST(LogFileBase, Statistics)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row has its values, then the expected minimum, maximum and mean for English and for
    // metric, and the count. In the second row the English mean runs 1, 1.5, 3. In the last row
    // one side that is not finite drops the whole value: the metric 1 beside the NaN does not
    // lower the metric minimum of 100.
    struct {
        const char* name;
        std::vector<PidValueRecord> values;
        double minE, maxE, avgE, minM, maxM, avgM, count;
    } cases[] = {
        {"two values", {Num(u"A", 10, 100), Num(u"A", 20, 200)}, 10, 20, 15, 100, 200, 150, 2},
        {"running mean of three", {Num(u"A", 1, -1), Num(u"A", 2, -2), Num(u"A", 6, -6)}, 1, 6, 3, -6, -1, -3, 3},
        {"English and metric move separately", {Num(u"A", 5, 50), Num(u"A", 7, 40)}, 5, 7, 6, 40, 50, 45, 2},
        {"text, NaN and infinite values are left out",
         {Num(u"A", 10, 100), Text(u"A", u"x", u"y"), Num(u"A", nan, 1), Num(u"A", 1, inf), Num(u"A", -inf, 1)},
         10, 10, 10, 100, 100, 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogProbe log;
        // No frame is appended here: the statistics move as each value is set.
        for (const PidValueRecord& v : c.values)
            log.SetCurrentFrameValue(v);
        PidValueRecord mn, mx, avg;
        ASSERT_TRUE(log.GetPidMinimum(u"A", mn));
        ASSERT_TRUE(log.GetPidMaximum(u"A", mx));
        ASSERT_TRUE(log.GetPidAverage(u"A", avg));
        EXPECT_EQ(mn.EnglishValue, c.minE);
        EXPECT_EQ(mx.EnglishValue, c.maxE);
        EXPECT_DOUBLE_EQ(avg.EnglishValue, c.avgE);
        EXPECT_EQ(mn.MetricValue, c.minM);
        EXPECT_EQ(mx.MetricValue, c.maxM);
        EXPECT_DOUBLE_EQ(avg.MetricValue, c.avgM);
        EXPECT_EQ(log.Count(u"A"), c.count);
        // The frame holds the last value whatever it was.
        PidValueRecord current;
        ASSERT_TRUE(log.GetCurrentFrameValue(u"A", current));
        EXPECT_EQ(logtest::Describe(current), logtest::Describe(c.values.back()));
    }
}

// A statistics record keeps the fields of the first value, and later values change only its
// numbers. The maximum of 20 still carries stamp 5 and the text "10 rpm", so those fields do not
// tell when the maximum was reached.
TEST(LogFileBase, StatisticsRecordsKeepTheFirstValuesFields)
{
    LogProbe log;
    PidValueRecord first = Num(u"RPM", 10, 10, 5);
    first.DataId = u"ENGINE_RPM";
    first.EnglishValueString = u"10 rpm";
    PidValueRecord later = Num(u"RPM", 20, 20, 9);
    later.EnglishValueString = u"20 rpm";
    log.SetCurrentFrameValue(first);
    log.SetCurrentFrameValue(later);
    PidValueRecord mx;
    ASSERT_TRUE(log.GetPidMaximum(u"RPM", mx));
    EXPECT_EQ(mx.EnglishValue, 20);
    EXPECT_EQ(mx.TimeStamp, 5u);
    EXPECT_EQ(S(mx.EnglishValueString), "10 rpm");
    EXPECT_EQ(S(mx.DataId), "ENGINE_RPM");

    // Frame lookups ignore case, the statistics key does not.
    log.SetCurrentFrameValue(Num(u"rpm", 30, 30));
    EXPECT_EQ(log.Count(u"RPM"), 2);
    EXPECT_EQ(log.Count(u"rpm"), 1);
    EXPECT_EQ(log.StatisticsKeys(), 2u);
    log.AppendCurrentFrame();
    ASSERT_EQ(log.GetFrameValueCount(0), 1u);
    PidValueRecord stored;
    ASSERT_TRUE(log.GetFrameValueAt(0, 0, stored));
    EXPECT_EQ(S(stored.UniqueId), "rpm");  // the record takes the new id's spelling
    EXPECT_EQ(stored.EnglishValue, 30);
}

TEST(LogFileBase, RecordingKeepsEveryValueSeen)
{
    LogFileBase log;
    log.SetStartTime(1000);
    Record(log, 0, Num(u"A", 1, 1));
    // BeginFrame gives a new stamp but removes no values, so a parameter that is not set again is
    // stored with its last value. Frame 1 therefore has both A and B, while frame 0, stored before
    // B was seen, has only A.
    log.BeginFrame(1100);
    EXPECT_EQ(CurrentEnglish(log, u"A"), 1);  // kept across BeginFrame
    log.SetCurrentFrameValue(Num(u"B", 2, 2));
    log.AppendCurrentFrame();
    EXPECT_EQ(log.GetCurrentFrameIndex(), 1u);
    EXPECT_EQ(CurrentEnglish(log, u"B"), 2);  // the log keeps its current frame

    ASSERT_EQ(log.GetFrameCount(), 2u);
    EXPECT_EQ(log.GetFrameValueCount(0), 1u);
    EXPECT_EQ(log.GetFrameValueCount(1), 2u);
    EXPECT_EQ(log.GetFrameTimeStamp(1), 1100u);
    EXPECT_EQ(log.GetFrameTimeOffset(1), 100u);
    PidValueRecord v;
    ASSERT_TRUE(log.GetFrameValue(1, u"a", v));
    EXPECT_EQ(v.EnglishValue, 1);
    EXPECT_FALSE(log.GetFrameValue(0, u"B", v));
    EXPECT_FALSE(log.GetFrameValue(2, u"A", v));
    EXPECT_FALSE(log.GetFrameValueAt(1, 2, v));
    EXPECT_FALSE(log.GetFrameValueAt(2, 0, v));
    EXPECT_EQ(log.GetFrameValueCount(2), 0u);
    EXPECT_EQ(log.GetFrameTimeStamp(2), 0u);
    EXPECT_EQ(log.GetFrameTimeOffset(2), 0u);
}

// Forgotten parameters read as never stored: no current value, no
// statistics, and a value after it starts them afresh; the others and the
// stored frames stay as they were.
TEST(LogFileBase, ForgottenValuesLeaveTheCurrentFrameAndTheStatistics)
{
    LogProbe log;
    log.SetStartTime(1000);
    Record(log, 0, Num(u"A", 1, 1), Num(u"B", 2, 2), Num(u"C", 3, 3));
    // Raises the maximum of A to 9 after the frame was stored. If the old statistics survived the
    // forgetting, the 4 set further down would still give a maximum of 9.
    log.SetCurrentFrameValue(Num(u"A", 9, 9));
    PArrayString forget;
    forget.Add(u"A");
    forget.Add(u"B");
    forget.Add(u"NEVER.STORED");
    log.ForgetValues(forget);

    PidValueRecord v;
    EXPECT_FALSE(log.GetCurrentFrameValue(u"A", v));
    EXPECT_FALSE(log.GetPidMaximum(u"A", v));
    EXPECT_FALSE(log.GetCurrentFrameValue(u"B", v));
    EXPECT_FALSE(log.GetPidAverage(u"B", v));
    EXPECT_EQ(CurrentEnglish(log, u"C"), 3);
    EXPECT_TRUE(log.GetPidMaximum(u"C", v));
    ASSERT_EQ(log.GetFrameCount(), 1u);
    EXPECT_EQ(log.GetFrameValueCount(0), 3u);

    log.SetCurrentFrameValue(Num(u"A", 4, 4));
    ASSERT_TRUE(log.GetPidMaximum(u"A", v));
    EXPECT_EQ(v.EnglishValue, 4);
    EXPECT_EQ(log.Count(u"A"), 1);
}

TEST(LogFileBase, SeekFrame)
{
    LogProbe log;
    log.SeekFrame(0);  // an empty log: index 0, the current frame untouched
    log.SetCurrentFrameValue(Num(u"A", 7, 7));
    log.SeekFrame(5);
    EXPECT_EQ(log.GetCurrentFrameIndex(), 0u);
    EXPECT_EQ(CurrentEnglish(log, u"A"), 7);

    log.Clear();
    for (int i = 0; i < 3; ++i)
        Record(log, uint64_t(i) * 100, Num(u"A", i, i));
    // Recording has counted its values already, so playback is measured from here. The seek to
    // 1000, held to the last index 2, and the seek to 0 add one each.
    double counted = log.Count(u"A");
    log.SeekFrame(1000);
    EXPECT_EQ(log.GetCurrentFrameIndex(), 2u);
    EXPECT_EQ(CurrentEnglish(log, u"A"), 2);
    log.SeekFrame(0);
    EXPECT_EQ(CurrentEnglish(log, u"A"), 0);
    EXPECT_EQ(log.Count(u"A"), counted + 2);  // playback adds the frames it shows

    // A pause frame moves the index and keeps what is shown.
    log.MarkPause(1);
    log.SeekFrame(1);
    EXPECT_EQ(log.GetCurrentFrameIndex(), 1u);
    EXPECT_EQ(CurrentEnglish(log, u"A"), 0);
    EXPECT_EQ(log.Count(u"A"), counted + 2);
}

TEST(LogFileBase, UnreadableFrameKeepsTheCurrentFrame)
{
    LogProbe log;
    // The probe store has to be in place before the first frame is recorded, since the test
    // damages that frame data through it.
    logtest::StoreProbe* store = logtest::UseProbeStore(log);
    Record(log, 0, Num(u"A", 1, 1));
    Record(log, 100, Num(u"A", 2, 2));
    store->Overwrite(store->Offset(1), std::string(store->BlockSize(1), 'x'));
    // Recording left A at 2. Showing frame 0 first makes it 1, so the kept value can be told from
    // that of the damaged frame.
    log.SeekFrame(0);
    log.SeekFrame(1);
    EXPECT_EQ(log.GetCurrentFrameIndex(), 1u);
    EXPECT_EQ(CurrentEnglish(log, u"A"), 1);
    PidValueRecord v;
    EXPECT_FALSE(log.GetFrameValue(1, u"A", v));
}

TEST(LogFileBase, AdvanceToTime)
{
    // The frames lie at offsets 0, 100 and 200 from the start time. Playback moves to the last
    // frame whose offset is not past the elapsed time, so from frame 1 a time of 199 stays and 250
    // goes to 2. It does not step back: from frame 2 a time of 0 stays at 2.
    struct {
        uint32_t from;
        uint64_t elapsed;
        uint32_t to;
    } cases[] = {
        {0, 0, 0}, {0, 99, 0}, {0, 100, 1}, {0, 150, 1}, {0, 200, 2}, {0, 5000, 2},
        {1, 150, 1}, {1, 199, 1}, {1, 250, 2}, {2, 0, 2}, {2, 99999, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " at " << c.elapsed);
        LogProbe log;
        log.SetStartTime(1000000);
        for (int i = 0; i < 3; ++i)
            Record(log, uint64_t(i) * 100, Num(u"A", i, i));
        log.SeekFrame(c.from);
        // Read after the seek, which adds a count of its own. A jump from frame 0 to 2 then adds
        // one, for frame 2 alone.
        double counted = log.Count(u"A");
        log.AdvanceToTime(c.elapsed);
        EXPECT_EQ(log.GetCurrentFrameIndex(), c.to);
        EXPECT_EQ(CurrentEnglish(log, u"A"), double(c.to));
        // Frames passed over are not shown, so they add nothing.
        EXPECT_EQ(log.Count(u"A"), counted + (c.to != c.from ? 1 : 0));
    }
}

TEST(LogFileBase, FrameOffsetsWrapBeforeTheStart)
{
    LogFileBase log;
    log.SetStartTime(1000);
    log.BeginFrame(10);
    log.AppendCurrentFrame();
    // 10 - 1000 in unsigned 64-bit arithmetic wraps to 2^64 - 990.
    EXPECT_EQ(log.GetFrameTimeOffset(0), uint64_t(0) - 990);
    // Such a frame lies "after" any playback time, so playback never reaches it.
    log.BeginFrame(5000);
    log.AppendCurrentFrame();
    log.SeekFrame(0);
    // Frame 1 has offset 5000 - 1000 = 4000 and would be due now, but the index stays on the
    // wrapped frame 0.
    log.AdvanceToTime(4000);
    EXPECT_EQ(log.GetCurrentFrameIndex(), 0u);
}

TEST(LogFileBase, BaseReadsAndWritesNothing)
{
    LogFileBase log;
    EXPECT_EQ(log.Load(nullptr, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(log.Save(nullptr, nullptr, nullptr, nullptr), 1u);
    filetest::ScratchFolder dir;
    // A missing file gives 12; once the file exists, the result is the same 1 that the base Load
    // gives.
    EXPECT_EQ(log.LoadFromPath(filetest::P(dir.Path("missing.lgf")), nullptr, nullptr, nullptr), 12u);
    filetest::WriteRaw(dir.Path("present.lgf"), "x");
    EXPECT_EQ(log.LoadFromPath(filetest::P(dir.Path("present.lgf")), nullptr, nullptr, nullptr), 1u);
}

TEST(LogFileBase, FramesTheDiskRefusesAreCounted)
{
    // Each frame is 50 values of about 60 bytes; the limit holds about 20 of them.
    int rc = filetest::RunWithFileSizeLimit(64 * 1024, [] {
        LogFileBase log;
        PidValueRecord v = Num(u"", 1, 1);
        for (int frame = 0; frame < 100; ++frame) {
            log.BeginFrame(uint64_t(frame));
            for (int pid = 0; pid < 50; ++pid) {
                v.UniqueId = PString::FromFormat(u"SAE.PID%02d", pid);
                v.EnglishValue = frame;
                log.SetCurrentFrameValue(v);
            }
            log.AppendCurrentFrame();
        }
        // Some frames must fit and some must not, or the counts below would prove nothing.
        uint32_t kept = log.GetFrameCount();
        if (kept == 0 || kept >= 100)
            return 1;
        if (kept + log.GetLostFrameCount() != 100)
            return 2;
        if (log.GetCurrentFrameIndex() != kept - 1)
            return 3;
        PidValueRecord last;
        // PID49 is set last in each frame and holds the frame's number. Finding kept - 1 in the
        // last stored frame shows that its final value got through and that the refused frames all
        // came after it.
        if (!log.GetFrameValue(kept - 1, u"SAE.PID49", last) || last.EnglishValue != kept - 1)
            return 4;
        log.Clear();
        return log.GetLostFrameCount() == 0 ? 0 : 5;
    });
    EXPECT_EQ(rc, 0);
}

TEST(LogFileBase, RecorderAndReaderThreads)
{
    LogFileBase log;
    const int kFrames = 1500, kPids = 8;
    std::atomic<bool> done{false};
    std::thread recorder([&] {
        // Every frame sets all 8 parameters to its own number before it is appended; the reader
        // relies on this.
        for (int f = 0; f < kFrames; ++f) {
            log.BeginFrame(uint64_t(f) * 50);
            for (int p = 0; p < kPids; ++p)
                log.SetCurrentFrameValue(Num(PString::FromFormat(u"P%d", p), f, f));
            log.AppendCurrentFrame();
        }
        done = true;
    });
    int torn = 0, reads = 0;
    // Asks for at least one completed read, in case the recorder finishes before the reader has
    // seen a frame.
    while (!done || reads == 0) {
        uint32_t count = log.GetFrameCount();
        PidValueRecord v, avg;
        // These two results are not checked, because the recorder may change them at any moment;
        // the calls are made to run alongside its writes.
        log.GetCurrentFrameValue(u"P0", v);
        log.GetPidAverage(u"P3", avg);
        if (count == 0)
            continue;
        // A stored frame never changes: all its values are its own number.
        uint32_t index = count - 1 - uint32_t(reads % count);
        for (uint32_t p = 0; p < log.GetFrameValueCount(index); ++p)
            if (log.GetFrameValueAt(index, p, v) && v.EnglishValue != double(index))
                ++torn;
        ++reads;
    }
    recorder.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(log.GetFrameCount(), uint32_t(kFrames));
    PidValueRecord avg;
    ASSERT_TRUE(log.GetPidAverage(u"P7", avg));
    // The mean of 0 to 1499 is 749.5.
    EXPECT_DOUBLE_EQ(avg.EnglishValue, (kFrames - 1) / 2.0);
}
