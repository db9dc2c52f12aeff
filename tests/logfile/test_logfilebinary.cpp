/*
 * Checks the saved forms of a log, versions 1 to 4, down to single bytes for the binary layouts.
 * The helpers put together the expected fields, and the tests compare them with the plain stream
 * taken out of the container that SaveToBytes produces. Logs of each version are saved and then
 * read back by the version 4 class, with what the older versions cannot hold left out of the
 * comparison. Other tests cover passwords, progress calls that stop the work, damaged frames,
 * files that refuse bytes, and the PID info that version 4 values refer to.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/filetesthelpers.h"
#include "logfile/logfileversion4.h"
#include "logtesthelpers.h"
#include "storeprobe.h"

using logtest::Bytes;
using logtest::DumpLog;
using logtest::Keep;
using logtest::LoadFromBytes;
using logtest::MemFile;
using logtest::NewLog;
using logtest::Num;
using logtest::Plain;
using logtest::SaveToBytes;
using logtest::Text;

namespace {

// Puts the low byte first whatever the machine's own order, so 0x0102 becomes 02 01; U32, U64 and
// F64 build on this.
std::string U16(uint16_t v)
{
    return std::string({char(v), char(v >> 8)});
}

std::string U32(uint32_t v)
{
    return U16(uint16_t(v)) + U16(uint16_t(v >> 16));
}

std::string U64(uint64_t v)
{
    return U32(uint32_t(v)) + U32(uint32_t(v >> 32));
}

std::string F64(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return U64(bits);
}

// The length counts the terminating zero, so an empty text has length 1 and takes 9 bytes with its
// tag.
std::string TextBlock(const std::string& utf8)
{
    return "UTF8" + U32(uint32_t(utf8.size()) + 1) + utf8 + std::string(1, '\0');
}

// The bytes are taken as unsigned; as signed chars, those from 0x80 up would lower the sum.
uint32_t ByteSum(const std::string& bytes)
{
    uint32_t sum = 0;
    for (unsigned char c : bytes)
        sum += c;
    return sum;
}

// Closes a stream with 32 bytes that hold the sum of all bytes before them, so it has to be built
// last.
std::string Trailer(const std::string& before)
{
    return "LOGF" + U32(ByteSum(before)) + std::string(24, '\0');
}

// A log with frames of two numeric values each, stamped 50 ms apart.
void FillFrames(LogFileBase& log, int frames)
{
    log.SetStartTime(1000);
    for (int f = 0; f < frames; ++f)
        logtest::Record(log, uint64_t(f) * 50, Num(u"A", f, f), Num(u"B", -f, -f));
}

}  // namespace

TEST(LogFileBinary, EmptyLogLayout)
{
    const std::string emptyPidInfo = logtest::S(LogFilePidInfo().ToXml());
    struct {
        int version;
        uint16_t major, minor;
        bool pidInfo;
    } cases[] = {{4, 4, 0, true}, {3, 3, 1, false}, {2, 2, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto log = NewLog(c.version);
        log->SetStartTime(0x0102030405060708ull);
        uint32_t rc = 99;
        std::string file = SaveToBytes(*log, nullptr, &rc);
        ASSERT_EQ(rc, 0u);
        EXPECT_EQ(file.substr(0, 4), "KVXF");  // always inside the container

        // The header takes 64 bytes: tag, two version numbers, start time and 48 zeros. Three
        // empty texts follow, then the PID info in version 4 only, then the frame and pair
        // sections with counts of 0.
        std::string expected = "KVXL" + U16(c.major) + U16(c.minor) + U64(0x0102030405060708ull) +
                               std::string(48, '\0') + TextBlock("") + TextBlock("") + TextBlock("");
        if (c.pidInfo)
            expected += TextBlock(emptyPidInfo);
        expected += "FRMA" + U32(0) + std::string(24, '\0') + "NVSH" + U32(0) + std::string(8, '\0');
        expected += Trailer(expected);
        EXPECT_EQ(Plain(file), expected);

        // The version 4 class reads the older layouts as well. The stale VIN is set to see that a
        // load replaces what the log held.
        LogFileVersion4 back;
        back.SetVin(u"stale");
        EXPECT_EQ(LoadFromBytes(back, file), 0u);
        EXPECT_EQ(back.GetStartTime(), 0x0102030405060708ull);
        EXPECT_EQ(back.GetFrameCount(), 0u);
        EXPECT_TRUE(back.GetVin().IsEmpty());
        EXPECT_EQ(back.GetPidInfoTable().GetCount(), 0u);
    }
}

TEST(LogFileBinary, Version4ValueRecords)
{
    LogFileVersion4 log;
    log.SetStartTime(0);
    PidValueRecord number = Num(u"A", 1.5, 2.5, 7);
    number.DataId = u"ALPHA";
    number.EnglishValueString = u"dropped";
    PidValueRecord text = Text(u"B", u"on", u"an", 9);
    text.EnglishValue = 3;  // dropped too
    logtest::Record(log, 5, number, text);
    std::string plain = Plain(SaveToBytes(log));

    // The 32-byte frame header carries stamp 5 and the value count 2. Each value begins with its
    // position in the PID info, its type and its stamp; a number (type 1) then has two doubles and
    // a text (type 2) two text blocks. The ids are not in the record, and the half that does not
    // fit the type is lost.
    std::string frame = "FRMH" + U32(0) + U64(5) + U32(2) + std::string(12, '\0') +
                        U32(0) + U32(1) + U32(7) + F64(2.5) + F64(1.5) +  // metric first
                        U32(1) + U32(2) + U32(9) + TextBlock("an") + TextBlock("on");
    size_t at = plain.find("FRMH");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(plain.substr(at, frame.size()), frame);
    EXPECT_EQ(plain.substr(at + frame.size(), 4), "NVSH");

    LogFileVersion4 back;
    ASSERT_EQ(LoadFromBytes(back, Plain(SaveToBytes(log))), 0u);  // a plain stream reads too
    PidValueRecord v;
    ASSERT_TRUE(back.GetFrameValueAt(0, 0, v));
    // The id and DataId come back by way of the PID info entry, since the record holds only its
    // position.
    EXPECT_EQ(logtest::Describe(v), "A|ALPHA|1|1.500000|2.500000|||7");
    ASSERT_TRUE(back.GetFrameValueAt(0, 1, v));
    EXPECT_EQ(logtest::Describe(v), "B||2|0.000000|0.000000|on|an|9");
    // The save gave B a default PID info entry.
    LogFilePidInfoEntry entry;
    ASSERT_TRUE(back.GetPidInfo(u"B", entry));
    EXPECT_EQ(entry.english_precision, 6u);
}

TEST(LogFileBinary, RoundTripsThroughTheVersion4Reader)
{
    // Each older version loses what the newer one loses and more: 3 drops the PID info and DataId,
    // 2 also the type, stamp and frame text, and 1 every flag but the pause.
    Keep v3;
    v3.pidInfo = false;
    v3.dataId = false;
    Keep v2 = v3;
    v2.typeAndStamp = false;
    v2.frameText = false;
    Keep v1 = v2;
    v1.flagMask = LOGFRAME_FLAG_PAUSE;
    struct {
        int version;
        Keep keep;
    } cases[] = {{4, Keep()}, {3, v3}, {2, v2}, {1, v1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        auto log = NewLog(c.version);
        logtest::FillFixtureLog(*log);
        uint32_t rc = 99;
        std::string file = SaveToBytes(*log, nullptr, &rc);
        ASSERT_EQ(rc, 0u);
        LogFileVersion4 back;
        ASSERT_EQ(LoadFromBytes(back, file), 0u);
        // The loaded log is dumped in full and the source only as far as its version keeps it, so
        // anything extra the reader brought in shows up too.
        EXPECT_EQ(DumpLog(back), DumpLog(*log, c.keep));
        // Loading selects frame 0.
        EXPECT_EQ(back.GetCurrentFrameIndex(), 0u);
        PidValueRecord rpm;
        ASSERT_TRUE(back.GetCurrentFrameValue(u"SAE.RPM", rpm));
        EXPECT_EQ(rpm.EnglishValue, 800);
    }
}

TEST(LogFileBinary, Passwords)
{
    // A missing or wrong password gives 4, and letter case counts. A log saved with no password,
    // or with an empty one, loads whatever is given.
    struct {
        int version;
        const char16_t* saved;
        const char16_t* given;
        uint32_t expected;
    } cases[] = {
        {4, u"Secret", u"Secret", 0}, {4, u"Secret", nullptr, 4}, {4, u"Secret", u"secret", 4},
        {4, u"Secret", u"", 4},       {4, nullptr, nullptr, 0},   {4, nullptr, u"any", 0},
        {4, u"", u"any", 0},          {3, u"Secret", u"SECRET", 4}, {3, u"Secret", u"Secret", 0},
        {2, u"Secret", nullptr, 4},   {2, nullptr, u"x", 0},      {1, u"Secret", u"secret", 4},
        {1, u"Secret", u"Secret", 0}, {1, nullptr, u"x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " saved "
                                        << (c.saved ? logtest::S(c.saved) : "none") << " given "
                                        << (c.given ? logtest::S(c.given) : "none"));
        auto log = NewLog(c.version);
        FillFrames(*log, 2);
        uint32_t rc = 99;
        std::string file = SaveToBytes(*log, c.saved, &rc);
        ASSERT_EQ(rc, 0u);
        LogFileVersion4 back;
        EXPECT_EQ(LoadFromBytes(back, file, c.given), c.expected);
        EXPECT_EQ(back.GetFrameCount(), c.expected ? 0u : 2u);
    }
}

TEST(LogFileBinary, PairLengths)
{
    LogFileVersion4 log;
    log.AddExtraInfo(u"", u"v");
    log.AddExtraInfo(u"Stra\u00dfe", u"");
    std::string plain = Plain(SaveToBytes(log));
    // Each pair has a 16-byte header with the lengths of name and value in UTF-8 bytes, terminator
    // included. The sharp s takes two bytes, so the second name has 7 + 1 = 8. The literal is
    // split before its last e, which would otherwise be read as part of the hex escape.
    std::string pairs = "NVSH" + U32(2) + std::string(8, '\0') + "UNVH" + U32(1) + U32(2) + U32(0) +
                        std::string(1, '\0') + "v" + std::string(1, '\0') + "UNVH" + U32(8) + U32(1) + U32(0) +
                        "Stra\xc3\x9f" "e" + std::string(2, '\0');
    ASSERT_EQ(plain.substr(plain.size() - 32 - pairs.size(), pairs.size()), pairs);

    LogFileVersion4 back;
    ASSERT_EQ(LoadFromBytes(back, plain), 0u);
    PString name, value;
    ASSERT_TRUE(back.GetExtraInfo(1, name, value));
    EXPECT_EQ(name, PString(u"Stra\u00dfe"));

    // A stored length of 0 for the name, then for the value.
    size_t first = plain.size() - 32 - pairs.size() + 16;
    for (size_t at : {first + 4, first + 8}) {
        std::string damaged = plain;
        damaged.replace(at, 4, U32(0));
        EXPECT_EQ(LoadFromBytes(back, damaged), 9u);
        EXPECT_EQ(back.GetExtraInfoCount(), 0u);
    }
}

TEST(LogFileBinary, ProgressPointsAndStops)
{
    const int kFrames = 25;
    // The points are 0, then 1 plus each reported frame's share of 98, then 100. With 25 frames
    // and every tenth reported they are 0, 1, 40.2, 79.4 and 100.
    auto binaryPoints = [](int every) {
        std::vector<double> p{0};
        for (int i = 0; i < kFrames; i += every)
            p.push_back(double(i) / kFrames * 98 + 1);
        p.push_back(100);
        return p;
    };
    // Version 1 has its own scale: a save spreads the frames from 0 up towards 75, and a load goes
    // from 35 up towards 99. The load reports 35 twice, as its first child starts there too.
    std::vector<double> v1Save{0}, v1Load{0, 35};
    for (int i = 0; i < kFrames; ++i)
        v1Save.push_back(double(i) / kFrames * 75);
    for (int i = 0; i <= kFrames; ++i)  // the start time element counts as a child too
        v1Load.push_back(double(i) / (kFrames + 1) * 64 + 35);
    v1Save.push_back(100);
    v1Load.push_back(100);

    struct Recorder {
        std::vector<double> seen;
        size_t stopFrom = SIZE_MAX;  // answers 0 from this call on, as a cancelled dialog does
        static int Callback(double percent, void* self)
        {
            Recorder* r = static_cast<Recorder*>(self);
            r->seen.push_back(percent);
            // The call is already in seen, so stopFrom counts from 0: a value of 0 stops at the
            // very first call.
            return r->seen.size() > r->stopFrom ? 0 : 1;
        }
    };
    struct {
        int version;
        bool load;
        std::vector<double> points;
    } cases[] = {
        {4, false, binaryPoints(10)}, {4, true, binaryPoints(10)}, {3, false, binaryPoints(1)},
        {3, true, binaryPoints(1)},   {2, false, binaryPoints(1)}, {2, true, binaryPoints(1)},
        {1, false, v1Save},           {1, true, v1Load},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.load ? " load" : " save"));
        auto source = NewLog(c.version);
        FillFrames(*source, kFrames);
        std::string file = SaveToBytes(*source);
        auto run = [&](Recorder& r) {
            auto f = MemFile(c.load ? file : std::string());
            auto log = NewLog(c.version);
            if (!c.load)
                FillFrames(*log, kFrames);
            uint32_t rc = c.load ? log->Load(f.get(), nullptr, Recorder::Callback, &r)
                                 : log->Save(f.get(), nullptr, Recorder::Callback, &r);
            return std::make_pair(rc, log->GetFrameCount());
        };
        Recorder all;
        EXPECT_EQ(run(all).first, 0u);
        ASSERT_EQ(all.seen.size(), c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_NEAR(all.seen[i], c.points[i], 1e-9) << "point " << i;

        // Stops once at each point; even a stop at 100, when the frames are all done, has to give
        // 2.
        for (size_t k = 0; k < c.points.size(); ++k) {
            Recorder stop;
            stop.stopFrom = k;
            auto [rc, frames] = run(stop);
            EXPECT_EQ(rc, 2u) << "stopped at point " << k;
            if (!c.load)
                continue;
            // A load keeps what it read before the stop.
            uint32_t expected = 0;
            if (k + 1 == c.points.size())
                expected = kFrames;
            else if (c.version == 1 && k >= 2)
                expected = uint32_t(k - 2);  // elements 0..k-2 read, the first being the start time
            else if (c.version != 1 && k >= 1)
                expected = uint32_t(std::min<size_t>((k - 1) * (c.version == 4 ? 10 : 1) + 1, kFrames));
            EXPECT_EQ(frames, expected) << "stopped at point " << k;
        }
    }
}

TEST(LogFileBinary, FailuresEndWithTheirCodes)
{
    // A frame the store cannot give back ends the save instead of leaving a hole.
    for (int version = 1; version <= 4; ++version) {
        auto log = NewLog(version);
        logtest::StoreProbe* store = logtest::UseProbeStore(*log);
        FillFrames(*log, 3);
        // Filling the block with x removes the terminators of its texts, which makes frame 1
        // unreadable.
        store->Overwrite(store->Offset(1), std::string(store->BlockSize(1), 'x'));
        uint32_t rc = 99;
        SaveToBytes(*log, nullptr, &rc);
        EXPECT_EQ(rc, 6u) << version;
    }
    // A file that refuses bytes: before the container starts, when the
    // container ends, and in the middle of the frames.
    struct {
        uint32_t budget;
        int frames;
        uint32_t expected;
    } cases[] = {{0, 2, 12}, {100, 2, 7}, {2000, 2000, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        LogFileVersion4 log;
        FillFrames(log, c.frames);
        filetest::FullFile file(c.budget);
        EXPECT_EQ(log.Save(&file, nullptr, nullptr, nullptr), c.expected);
        EXPECT_EQ(log.GetFrameCount(), uint32_t(c.frames));  // a failed save changes no frame
    }
}

// Version 4 refers to each value's parameter by its PID info position:
// every parameter of every frame gets an entry, and an id that differs from
// an entry's only in letter case is that entry's parameter, as frames take
// it. Frames of different parameters (as older versions and raw stores
// hold them) and a recording whose id changed case both save and load back.
TEST(LogFileBinary, Version4DescribesEveryParameterOfEveryFrame)
{
    auto frame = [](std::initializer_list<PidValueRecord> values) {
        LogDataFrame* f = new LogDataFrame;
        for (const PidValueRecord& v : values)
            f->AddValue(new PidValueRecord(v), true);
        return f;
    };
    PidValueRecord x = Num(u"X", 1, 1);
    x.DataId = u"DX";
    LogFileVersion4 log;
    // Raw frames skip the current frame, so values do not carry over from one to the next and rpm
    // and RPM both stay in the store as spelled.
    logtest::AppendRaw(log, frame({x}));
    logtest::AppendRaw(log, frame({Num(u"Y", 2, 2)}));
    logtest::AppendRaw(log, frame({Num(u"rpm", 3, 3), Num(u"x", 4, 4)}));
    logtest::AppendRaw(log, frame({Num(u"RPM", 5, 5)}));
    LogFilePidInfoEntry rpm;
    rpm.unique_id = u"Rpm";
    rpm.name = u"Engine speed";
    log.SetPidInfo(u"Rpm", rpm);
    LogFileVersion4 back;
    // The save adds the missing entries to the log being saved, so its table can only be checked
    // afterwards. Rpm, X and Y make 3; rpm, RPM and x fall under entries that differ only in case.
    ASSERT_EQ(logtest::SaveAndLoadBack(log, back), 0u);
    // The described entry serves both spellings; the others get defaults.
    LogFilePidInfoEntry entry;
    EXPECT_EQ(log.GetPidInfoTable().GetCount(), 3u);
    ASSERT_TRUE(log.GetPidInfo(u"X", entry));
    EXPECT_EQ(logtest::S(entry.data_id), "DX");
    EXPECT_EQ(entry.english_precision, 6u);
    EXPECT_TRUE(log.HasPidInfo(u"Y"));
    // The table itself is looked up by exact spelling, unlike the matching done for a save.
    EXPECT_FALSE(log.HasPidInfo(u"rpm"));
    ASSERT_EQ(back.GetFrameCount(), 4u);
    PidValueRecord v;
    ASSERT_TRUE(back.GetFrameValue(1, u"Y", v));
    EXPECT_EQ(v.EnglishValue, 2);
    ASSERT_TRUE(back.GetFrameValueAt(2, 0, v));
    // A loaded value takes the spelling and DataId of the entry it refers to. The x of this frame
    // was stored without a DataId and comes back as X with DX.
    EXPECT_EQ(logtest::S(v.UniqueId), "Rpm");
    EXPECT_EQ(v.EnglishValue, 3);
    ASSERT_TRUE(back.GetFrameValueAt(2, 1, v));
    EXPECT_EQ(logtest::S(v.UniqueId), "X");
    EXPECT_EQ(logtest::S(v.DataId), "DX");
    ASSERT_TRUE(back.GetFrameValue(3, u"rpm", v));
    EXPECT_EQ(v.EnglishValue, 5);
    ASSERT_TRUE(back.GetPidInfo(u"Rpm", entry));
    EXPECT_EQ(logtest::S(entry.name), "Engine speed");
}

TEST(LogFileBinary, LoadIntoAFullDisk)
{
    // The frames of a load go to the temporary file too; one it refuses
    // must not leave a log with a hole that reads as complete.
    std::string file = logtest::Fixture("v4-two-chunks.lgf");
    ASSERT_FALSE(file.empty());
    // The fixture is read before the limit applies. Frames that fitted are kept, so the count lies
    // above 0 and below 150, and only the 7 tells the caller that the log is incomplete.
    int rc = filetest::RunWithFileSizeLimit(4096, [&] {
        LogFileVersion4 log;
        uint32_t result = LoadFromBytes(log, file);
        return result == 7 && log.GetFrameCount() > 0 && log.GetFrameCount() < 150 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
}
