/*
 * Checks the store that keeps a log's frames as blocks of value records in a file, with stamps,
 * flags and texts held in an index beside it. The helpers build frames and the bytes expected for
 * them, and StoreProbe shows the real bytes, offsets and block sizes. Frames go in through
 * AppendFrame and come back either through GetFrame, as the store's own cached frame, or through
 * LoadFrame, as a new one for the caller. The last test writes damage straight into the file to
 * see which loads are refused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "logfile/logdataframe.h"
#include "logtesthelpers.h"
#include "storeprobe.h"

using logtest::Describe;
using logtest::Num;
using logtest::StoreProbe;
using logtest::Text;

namespace {

// Gives UTF-16 with the low byte first and a two-byte zero terminator. An empty text still has its
// terminator, so u"" takes 2 bytes and u"RPM" takes 8.
std::string U16(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out + std::string(2, '\0');
}

template <class T>
std::string Bytes(T value)
{
    std::string out(sizeof value, '\0');
    std::memcpy(out.data(), &value, sizeof value);  // the test machine is little-endian too
    return out;
}

// Returns a heap frame that belongs to the caller; the tests hand it over by passing true to
// AppendFrame.
LogDataFrame* Frame(uint64_t stamp, uint32_t flags, const PString& text, std::initializer_list<PidValueRecord> values)
{
    LogDataFrame* frame = new LogDataFrame;
    frame->SetTimeStamp(stamp);
    frame->SetFlags(flags);
    frame->SetText(text);
    for (const PidValueRecord& v : values)
        frame->AddValue(new PidValueRecord(v), true);
    return frame;
}

}  // namespace

TEST(LogFileBackingStore, ValueBlocksByteForByte)
{
    StoreProbe store;
    PidValueRecord a = Num(u"RPM", 1.5, -2.25, 0x01020304);
    a.DataId = u"\u00e9";
    PidValueRecord b = Text(u"", u"on", u"an", 7);
    b.PidValueType = 0;
    store.AppendFrame(Frame(10, 0, u"", {a, b}), true);
    store.AppendFrame(Frame(20, LOGFRAME_FLAG_TEXT | LOGFRAME_FLAG_PAUSE, u"note", {}), true);
    store.AppendFrame(Frame(30, 0, u"", {Num(u"", 0, 0)}), true);

    // A record holds the two ids, the type, the English and metric numbers, the English and metric
    // texts, and the stamp. Both records of frame 0 come to 40 bytes, so its block has 80.
    std::string first = U16(u"RPM") + U16(u"\u00e9") + Bytes<uint32_t>(1) + Bytes(1.5) + Bytes(-2.25) + U16(u"") +
                        U16(u"") + Bytes<uint32_t>(0x01020304);
    std::string second = U16(u"") + U16(u"") + Bytes<uint32_t>(0) + Bytes(0.0) + Bytes(0.0) + U16(u"on") +
                         U16(u"an") + Bytes<uint32_t>(7);
    std::string empty = U16(u"") + U16(u"") + Bytes<uint32_t>(1) + Bytes(0.0) + Bytes(0.0) + U16(u"") + U16(u"") +
                        Bytes<uint32_t>(0);
    // Four terminators of 2 bytes, two 4-byte integers and two doubles: 8 + 8 + 16 = 32.
    ASSERT_EQ(empty.size(), 32u);  // a value with four empty texts
    EXPECT_EQ(store.FileBytes(), first + second + empty);
    EXPECT_EQ(store.BlockSize(0), first.size() + second.size());
    EXPECT_EQ(store.BlockSize(1), 0u);  // no values, no bytes
    EXPECT_EQ(store.Offset(1), store.Offset(2));
    EXPECT_EQ(store.BlockSize(2), 32u);

    ASSERT_EQ(store.GetCount(), 3u);
    std::unique_ptr<LogDataFrame> back(store.LoadFrame(0));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetValueCount(), 2u);
    EXPECT_EQ(Describe(*back->PeekValueAt(0)), Describe(a));
    EXPECT_EQ(Describe(*back->PeekValueAt(1)), Describe(b));
    EXPECT_EQ(back->GetTimeStamp(), 10u);

    back.reset(store.LoadFrame(1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetValueCount(), 0u);
    // Flags, text and stamp can only come from the index, since this frame has no bytes in the
    // file.
    EXPECT_EQ(back->GetFlags(), 3u);
    EXPECT_EQ(back->GetText(), PString(u"note"));
    EXPECT_EQ(back->GetTimeStamp(), 20u);
    EXPECT_EQ(store.GetFrameTimeStamp(2), 30u);
    EXPECT_EQ(store.GetFrameValueCount(0), 2u);
}

TEST(LogFileBackingStore, ClearEmptiesTheFileAndStartsAtZero)
{
    StoreProbe store;
    EXPECT_EQ(store.IndexGrowBy(), 1000u);
    store.AppendFrame(Frame(1, 0, u"", {Num(u"A", 1, 1)}), true);
    store.AppendFrame(Frame(2, 0, u"", {Num(u"A", 2, 2)}), true);
    ASSERT_NE(store.GetFrame(1), nullptr);
    store.Clear();
    EXPECT_EQ(store.GetCount(), 0u);
    EXPECT_EQ(store.FileBytes(), "");
    EXPECT_EQ(store.GetFrame(0), nullptr);
    EXPECT_EQ(store.IndexGrowBy(), 1000u);

    LogDataFrame kept;
    kept.AddValue(new PidValueRecord(Num(u"B", 3, 3)), true);
    store.AppendFrame(&kept, false);  // without delete-after the caller keeps it
    EXPECT_EQ(kept.GetValueCount(), 1u);
    EXPECT_EQ(store.Offset(0), 0u);
    // A bare record of 32 bytes plus 2 for the one letter of the id.
    EXPECT_EQ(store.FileBytes().size(), 34u);
}

TEST(LogFileBackingStore, CachedFrameAndIndexOnlyEdits)
{
    StoreProbe store;
    store.AppendFrame(Frame(1, 0, u"old", {Num(u"A", 1, 1)}), true);
    store.AppendFrame(Frame(2, 0, u"", {Num(u"A", 2, 2)}), true);

    LogDataFrame* cached = store.GetFrame(0);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(store.GetFrame(0), cached);
    store.SetFrameText(0, u"new");
    store.SetFrameFlags(0, 4);
    store.AddFrameFlags(0, 3);
    store.RemoveFrameFlags(0, 1);
    // 4, then 4 | 3 = 7, then 7 without 1 = 6.
    EXPECT_EQ(store.GetFrameFlags(0), 6u);
    EXPECT_EQ(store.GetFrameText(0), PString(u"new"));
    // A frame handed out earlier keeps what it had; a new load carries the change.
    EXPECT_EQ(store.GetFrame(0)->GetText(), PString(u"old"));
    EXPECT_EQ(cached->GetFlags(), 0u);
    std::unique_ptr<LogDataFrame> loaded(store.LoadFrame(0));
    EXPECT_EQ(loaded->GetText(), PString(u"new"));
    EXPECT_EQ(loaded->GetFlags(), 6u);

    // Asking for frame 1 gives up the cached frame 0, so the pointer in cached must not be used
    // from here on.
    LogDataFrame* other = store.GetFrame(1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->PeekValueAt(0)->EnglishValue, 2);
    EXPECT_EQ(store.GetFrame(0)->GetText(), PString(u"new"));  // reloaded after the switch

    // Past the end: nothing happens and nothing is found.
    store.SetFrameText(2, u"x");
    store.AddFrameFlags(2, 1);
    EXPECT_EQ(store.GetFrame(2), nullptr);
    EXPECT_EQ(store.LoadFrame(2), nullptr);
    EXPECT_EQ(store.GetFrameFlags(2), 0u);
    EXPECT_EQ(store.GetFrameText(2), PString());
    EXPECT_EQ(store.GetFrameTimeStamp(2), 0u);
    EXPECT_EQ(store.GetFrameValueCount(2), 0u);
}

TEST(LogFileBackingStore, DamagedBlocksAreNotReadPastTheirSize)
{
    StoreProbe store;
    store.AppendFrame(Frame(1, 0, u"", {Num(u"A", 1, 1), Num(u"B", 2, 2)}), true);
    store.AppendFrame(Frame(2, 0, u"", {Num(u"C", 3, 3)}), true);
    store.AppendFrame(Frame(3, 0, u"", {Num(u"D", 4, 4)}), true);

    // A block cut inside its last value.
    store.Overwrite(store.Offset(0) + store.BlockSize(0) - 12, std::string(12, 'B'));
    EXPECT_EQ(store.LoadFrame(0), nullptr);
    // Texts without a terminator inside the block, though the next block has one.
    store.Overwrite(store.Offset(1), std::string(store.BlockSize(1), 'A'));
    EXPECT_EQ(store.LoadFrame(1), nullptr);
    EXPECT_EQ(store.GetFrame(1), nullptr);
    std::unique_ptr<LogDataFrame> fine(store.LoadFrame(2));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->PeekValueAt(0)->UniqueId, PString(u"D"));
}
