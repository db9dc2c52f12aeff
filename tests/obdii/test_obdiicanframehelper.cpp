/*
 * Drives a helper that collects CAN frames by sender and joins them into whole messages, with a
 * fake adapter behind it that queues the results. Frames are written as text such as "07E8: 03 41
 * 0D 32"; Feed passes them in one at a time and keeps the returned counts, and TakeDelivered
 * empties the adapter's queue into header and data texts that can be compared. The helper holds
 * unfinished frames between calls, so order matters in each test. Log lines reach g_Lines through
 * a global callback that the fixture sets and removes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "obdii/obdiicanframehelper.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiilog.h"
#include "obdii/obdiimessage.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

std::vector<std::pair<uint32_t, std::u16string>> g_Lines;

void CaptureLog(uint32_t level, const PChar* text)
{
    g_Lines.emplace_back(level, text);
}

// A text that yields no header is reported here together with the text itself. The check does not
// stop the test, and the frame is still returned.
OBDII_CAN_FRAME Frame(const std::string& text)
{
    OBDII_CAN_FRAME frame = FakeCanFrame(text.c_str());
    EXPECT_FALSE(frame.HeaderBytes.IsEmpty()) << text;
    return frame;
}

struct Delivered {
    std::string header;
    std::string data;
    bool operator==(const Delivered& other) const { return header == other.header && data == other.data; }
};

// gtest finds this function through Delivered's namespace and uses it to show a mismatch as
// readable header and data.
void PrintTo(const Delivered& message, std::ostream* out)
{
    *out << "[" << message.header << "] " << message.data;
}

// A 11-bit CAN adapter that only queues what the helper hands it.
class CanFrameHelperTest : public ::testing::Test {
protected:
    // Level 3 keeps the frame dump quiet, as that needs a level above 6; tests that look for log
    // lines raise it themselves.
    void SetUp() override
    {
        g_Lines.clear();
        ObdiiSetLogCallback(CaptureLog);
        ObdiiSetDebugLevel(3);
        FakeObdiiClock::Set(5000000);
        fake.SetInstance(&instance);
        fake.SetClock(FakeObdiiClock::Now);
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
    }
    // The callback and the level are global settings that outlive the fixture, so they are reset
    // for whatever test runs next.
    void TearDown() override
    {
        ObdiiSetLogCallback(nullptr);
        ObdiiSetDebugLevel(0);
    }

    // Feeds the frames; the count each call returned.
    std::vector<uint32_t> Feed(const std::vector<std::string>& frames)
    {
        std::vector<uint32_t> counts;
        for (const std::string& text : frames)
            counts.push_back(helper.ProcessCanFrame(Frame(text), &fake));
        return counts;
    }
    // Reads until the queue is empty, so a second call returns only what was delivered after the
    // first.
    std::vector<Delivered> TakeDelivered()
    {
        std::vector<Delivered> delivered;
        ObdiiMessage message;
        while (fake.ReceiveObdiiMessage(message, 0)) {
            delivered.push_back({FakeHexText(message.GetHeaderBytes(), message.GetHeaderLength()),
                                 FakeHexText(message.GetData(), message.GetDataLength())});
            // Kept for the time, protocol and address checks, which Delivered has no fields for.
            // If nothing was queued, it still holds the message of an earlier call.
            last = message;
        }
        return delivered;
    }
    static int CountLines(const std::u16string& start)
    {
        // Matches the start of a line only, so the numbers or line ends that may follow the given
        // text do not matter.
        int count = 0;
        for (const auto& line : g_Lines)
            count += line.second.compare(0, start.size(), start) == 0;
        return count;
    }

    ObdiiInstance instance;
    FakeObdiiInterface fake;
    ObdiiCanFrameHelper helper;
    ObdiiMessage last;
};

// Consecutive frames 0x21 .. 0x2F, 0x20, 0x21 ... carrying 7 bytes each,
// counting up from first.
std::vector<std::string> ConsecutiveFrames(const char* id, int frames, uint8_t first)
{
    std::vector<std::string> out;
    uint8_t pci = 0x21;
    uint8_t value = first;
    for (int i = 0; i < frames; ++i) {
        std::string frame = std::string(id) + ":" + FakeHexText(&pci, 1);
        for (int b = 0; b < 7; ++b, ++value)
            frame += " " + FakeHexText(&value, 1);
        out.push_back(frame);
        // The sequence number is the low four bits and wraps to 0, not to 1: 15 frames run from
        // 0x21 to 0x2F and the sixteenth is 0x20.
        pci = pci == 0x2F ? 0x20 : static_cast<uint8_t>(pci + 1);
    }
    return out;
}

TEST_F(CanFrameHelperTest, ReassemblesByTheRulesOfTheTransportLayer)
{
    // The first frame announces 0x14 = 20 bytes and carries 6 of them; the two consecutive frames
    // add 7 each, so 6 + 7 + 7 = 20 and there is no filler to cut off.
    const char* kVinFrames[] = {"07E8: 10 14 49 02 01 31 47 31", "07E8: 21 4A 43 35 34 34 34 52",
                                "07E8: 22 37 32 35 32 33 36 37"};
    // 118 bytes: the first frame's 6 and 16 consecutive frames, the last one
    // numbered 0x20 after 0x2F.
    std::vector<std::string> wrapping = {"07E8: 10 76 00 01 02 03 04 05"};
    for (const std::string& frame : ConsecutiveFrames("07E8", 16, 6))
        wrapping.push_back(frame);
    // 17 frames go in: the first frame and 15 consecutive ones complete nothing, and the last one
    // completes the message.
    std::vector<uint32_t> wrappingCounts(16, 0);
    wrappingCounts.push_back(1);
    std::string wrappingData;
    for (int i = 0; i < 118; ++i) {
        const uint8_t value = static_cast<uint8_t>(i);
        wrappingData += (i ? " " : "") + FakeHexText(&value, 1);
    }

    // The counts hold one entry per frame, the number of messages which that frame completed. The
    // delivered list is in order of completion, not of first frames: among the interleaved senders
    // 07E9 comes out first because its 0x21 arrives first. An 11-bit id shows up as four header
    // bytes, 00 00 07 E8.
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::vector<uint32_t> counts;
        std::vector<Delivered> delivered;
    } cases[] = {
        {"single frame, filler after its length", {"07E8: 03 41 0D 32 55 55 55 55"}, {1},
         {{"00 00 07 E8", "41 0D 32"}}},
        {"first frame, 0x21, 0x22", {kVinFrames[0], kVinFrames[1], kVinFrames[2]}, {0, 0, 1},
         {{"00 00 07 E8", "49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33 36 37"}}},
        {"29-bit sender", {"18DAF110: 10 08 49 0A 01 45 43 4D", "18DAF110: 21 00 45 55 55 55 55 55"}, {0, 1},
         {{"18 DA F1 10", "49 0A 01 45 43 4D 00 45"}}},
        {"interleaved senders",
         {"07E8: 10 09 49 04 01 41 41 41", "07E9: 10 09 49 04 01 42 42 42", "07E9: 21 42 42 42 55 55 55 55",
          "07E8: 21 41 41 41 55 55 55 55"},
         {0, 0, 1, 1},
         {{"00 00 07 E9", "49 04 01 42 42 42 42 42 42"}, {"00 00 07 E8", "49 04 01 41 41 41 41 41 41"}}},
        {"0x2F then 0x20", wrapping, wrappingCounts, {{"00 00 07 E8", wrappingData}}},
        {"a missing 0x21 leaves the message unfinished",
         {kVinFrames[0], kVinFrames[2], "07E8: 23 00", "07E8: 21 4A 43 35 34 34 34 52"}, {0, 0, 0, 0}, {}},
        {"a new first frame restarts its sender",
         {kVinFrames[0], kVinFrames[1], "07E8: 10 08 49 0A 01 45 43 4D", "07E8: 22 37 32 35 32 33 36 37",
          "07E8: 21 00 45 55 55 55 55 55"},
         {0, 0, 0, 0, 1},
         {{"00 00 07 E8", "49 0A 01 45 43 4D 00 45"}}},
        {"a repeated consecutive frame is passed over",
         {kVinFrames[0], kVinFrames[1], "07E8: 21 FF FF FF FF FF FF FF", kVinFrames[2]}, {0, 0, 0, 1},
         {{"00 00 07 E8", "49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33 36 37"}}},
        {"a single frame leaves the pending frames alone",
         {kVinFrames[0], "07E8: 02 7E 00", kVinFrames[1], kVinFrames[2]}, {0, 1, 0, 1},
         {{"00 00 07 E8", "7E 00"},
          {"00 00 07 E8", "49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33 36 37"}}},
        {"a first frame of 256 bytes or more never finishes",
         {"07E8: 11 00 49 02 01 31 47 31", "07E8: 21 4A 43 35 34 34 34 52", "07E8: 22 37 32 35 32 33 36 37"},
         {0, 0, 0}, {}},
        {"a first frame of length 0", {"07E8: 10 00 55 55 55 55 55 55"}, {1}, {{"00 00 07 E8", ""}}},
        {"orphan consecutive frames", {"07E8: 21 00 00", "07E8: 22 00 00"}, {0, 0}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Several cases end with unfinished frames from 07E8, which could otherwise join the
        // frames of the next case.
        helper.ClearPendingFrames();
        EXPECT_EQ(Feed(test.frames), test.counts);
        EXPECT_EQ(TakeDelivered(), test.delivered);
    }
}

// The time stamp must be what the fake clock shows when the frame is processed, and the protocol
// must follow the adapter's setting, here changed from the fixture's 11-bit to a 29-bit one.
TEST_F(CanFrameHelperTest, DeliveredMessagesCarryTheTimeAndTheAdaptersFamily)
{
    FakeObdiiClock::Set(7000123);
    fake.SetProtocol(OBDII_ISO15765_29BIT_250);
    EXPECT_EQ(helper.ProcessCanFrame(Frame("18DAF110: 03 41 0D 32"), &fake), 1u);
    // This call also fills last, so it has to come before the checks on it.
    ASSERT_EQ(TakeDelivered().size(), 1u);
    EXPECT_EQ(last.GetTimeStamp(), 7000123u);
    EXPECT_EQ(last.GetProtocol(), ObdiiProtocolCode(kObdiiFamilyCan29Bit));
    EXPECT_EQ(last.GetEcuAddress(), 0x10u);

    // More than four header bytes: the message keeps the first four.
    OBDII_CAN_FRAME wide = Frame("18DAF110: 03 41 0D 32");
    wide.HeaderBytes.Add(0x99);
    EXPECT_EQ(helper.ProcessCanFrame(wide, &fake), 1u);
    ASSERT_EQ(TakeDelivered(), (std::vector<Delivered>{{"18 DA F1 10", "41 0D 32"}}));
}

TEST_F(CanFrameHelperTest, PendingFramesAreCappedPerSenderAndInAllOldestFirst)
{
    ObdiiSetDebugLevel(7);
    // One sender: its first frame and 64 stray frames; the first frame is
    // the oldest and goes, so the message cannot finish any more.
    Feed({"07E8: 10 14 49 02 01 31 47 31"});
    for (int i = 0; i < 64; ++i)
        Feed({"07E8: 25 00 00 00 00 00 00 00"});
    EXPECT_EQ(helper.GetPendingFrameCount(), 64u);
    // At level 7 the dump lines are captured too. They start with "ObdiiCanFrameHelper::", so this
    // prefix with its single colon does not count them.
    EXPECT_EQ(CountLines(u"ObdiiCanFrameHelper: more than 64 pending frames from one sender"), 1);
    // Nothing can complete without the first frame. Both frames stay pending and each pushes out
    // an older one, which is why the count remains at 64.
    EXPECT_EQ(Feed({"07E8: 21 4A 43 35 34 34 34 52", "07E8: 22 37 32 35 32 33 36 37"}), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(helper.GetPendingFrameCount(), 64u);

    // In all: a sender's first frame, then frames of 20 other senders up to
    // 512 pending; one more pushes that first frame out.
    helper.ClearPendingFrames();
    Feed({"07E0: 10 14 49 02 01 31 47 31"});
    // The ids run from 0x10 to 0x23. 511 frames over 20 senders are 26 at most for each, well
    // below the cap of 64, so only the cap on the total can act here.
    for (int i = 0; i < 511; ++i) {
        const uint8_t id = static_cast<uint8_t>(0x10 + i % 20);
        Feed({"18DAF1" + FakeHexText(&id, 1) + ": 23 00"});
    }
    EXPECT_EQ(helper.GetPendingFrameCount(), 512u);
    EXPECT_EQ(CountLines(u"ObdiiCanFrameHelper: more than 512 pending frames"), 0);
    // This is frame number 513. The oldest one pending is the first frame from 07E0, and losing it
    // is what keeps the next two frames from completing that message.
    Feed({"18DAF111: 23 00"});
    EXPECT_EQ(helper.GetPendingFrameCount(), 512u);
    EXPECT_EQ(CountLines(u"ObdiiCanFrameHelper: more than 512 pending frames"), 1);
    EXPECT_EQ(Feed({"07E0: 21 4A 43 35 34 34 34 52", "07E0: 22 37 32 35 32 33 36 37"}), (std::vector<uint32_t>{0, 0}));
    EXPECT_TRUE(TakeDelivered().empty());

    // A sender within its caps still finishes under the flood.
    Feed({"07E8: 10 14 49 02 01 31 47 31", "07E8: 21 4A 43 35 34 34 34 52"});
    EXPECT_EQ(Feed({"07E8: 22 37 32 35 32 33 36 37"}), (std::vector<uint32_t>{1}));
    EXPECT_EQ(TakeDelivered().size(), 1u);
}

// Clearing an empty helper must be harmless. After the second clear the 0x22 frame, which would
// have completed the 20 bytes, finds nothing to join.
TEST_F(CanFrameHelperTest, ClearingForgetsUnfinishedMessages)
{
    helper.ClearPendingFrames();
    EXPECT_EQ(helper.GetPendingFrameCount(), 0u);
    Feed({"07E8: 10 14 49 02 01 31 47 31", "07E8: 21 4A 43 35 34 34 34 52"});
    EXPECT_EQ(helper.GetPendingFrameCount(), 2u);
    helper.ClearPendingFrames();
    EXPECT_EQ(helper.GetPendingFrameCount(), 0u);
    EXPECT_EQ(Feed({"07E8: 22 37 32 35 32 33 36 37"}), (std::vector<uint32_t>{0}));
    EXPECT_TRUE(TakeDelivered().empty());
}

// The same frame is sent twice, first at the fixture's level 3 and then at 7, so the level alone
// makes the difference. It also restarts its own sender, and the exact comparison shows that this
// adds no log line.
TEST_F(CanFrameHelperTest, FramesAreDumpedAboveDebugLevelSix)
{
    helper.ProcessCanFrame(Frame("07E8: 10 14 49 02 01 31 47 31"), &fake);
    EXPECT_TRUE(g_Lines.empty());

    ObdiiSetDebugLevel(7);
    helper.ProcessCanFrame(Frame("07E8: 10 14 49 02 01 31 47 31"), &fake);
    const std::vector<std::pair<uint32_t, std::u16string>> expected = {
        {7, u"ObdiiCanFrameHelper::ProcessCanFrame()\n"},
        {7, u"\tDumping OBDII_CAN_FRAME:\n"},
        {7, u"\t\tHeader Bytes: $00 $00 $07 $E8 \n"},
        {7, u"\t\tPCI Byte: $10\n"},
        {7, u"\t\tLength Byte: $14\n"},
        {7, u"\t\tData Bytes: $49 $02 $01 $31 $47 $31 \n"},
    };
    EXPECT_EQ(g_Lines, expected);
}

}  // namespace
