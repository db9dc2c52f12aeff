#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/filetesthelpers.h"
#include "logfile/logfileversion4.h"
#include "logtesthelpers.h"

using filetest::P;
using filetest::ReadRaw;
using filetest::ScratchFolder;
using filetest::WriteRaw;
using logtest::Num;
using logtest::S;

namespace {

uint64_t g_Now = 0;
uint64_t Clock() { return g_Now; }

constexpr uint64_t kStart = 1700000000000ull;

std::string U32(uint32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// A record as the recording file holds it.
std::string Record(const std::string& tag, const std::string& body)
{
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    return tag + U32(uint32_t(body.size())) + U32(crc) + U32(0) + body;
}

// Records frames 0 .. n-1 of two parameters, RPM counting up from 1000.
void RecordFrames(LogFileBase& log, int from, int n)
{
    for (int f = from; f < from + n; ++f) {
        PidValueRecord rpm = Num(u"SAE.RPM", 1000 + f, 1000 + f, uint32_t(f * 50));
        rpm.DataId = u"ENGINE_RPM";
        logtest::Record(log, uint64_t(f) * 50, rpm, Num(u"SAE.VSS", f, f * 1.6, uint32_t(f * 50 + 5)));
    }
}

// The frames a log holds, as "stamp:rpm" texts.
std::vector<std::string> Frames(LogFileBase& log)
{
    std::vector<std::string> out;
    PidValueRecord v;
    for (uint32_t i = 0; i < log.GetFrameCount(); ++i) {
        std::string rpm = log.GetFrameValue(i, u"SAE.RPM", v) ? std::to_string(int(v.EnglishValue)) : "?";
        out.push_back(std::to_string(log.GetFrameTimeOffset(i)) + ":" + rpm);
    }
    return out;
}

std::vector<std::string> Expected(int n)
{
    std::vector<std::string> out;
    for (int f = 0; f < n; ++f)
        out.push_back(std::to_string(f * 50) + ":" + std::to_string(1000 + f));
    return out;
}

class RecordingFileTest : public ::testing::Test {
protected:
    // A recording of n frames, ended, its bytes returned.
    std::string Recorded(int n)
    {
        LogFileVersion4 log;
        EXPECT_EQ(log.BeginRecordingFile(P(path), kStart, 7, u"Data Log 1", Clock), 0u);
        RecordFrames(log, 0, n);
        log.EndRecordingFile();
        log.Clear();
        return *ReadRaw(path);
    }
    // What a log reads from the bytes as a file left behind.
    uint32_t Open(const std::string& bytes, LogFileVersion4& log, LogFileRecordingScan& scan)
    {
        WriteRaw(other, bytes);
        return log.OpenRecordingFile(P(other), scan);
    }

    ScratchFolder dir;
    std::string path = dir.Path("recording.drec");
    std::string other = dir.Path("left-behind.drec");
};

}  // namespace

// Every frame is in the file the moment it is appended, so a process killed
// at any point leaves its whole recording; the file tells its start time,
// vehicle, name and descriptions, and reads back frame for frame.
TEST_F(RecordingFileTest, WrittenThroughAndReadBackWhole)
{
    g_Now = 0;
    LogFileVersion4 log;
    ASSERT_EQ(log.BeginRecordingFile(P(path), kStart, -1, u"Data Log 1", Clock), 0u);
    EXPECT_EQ(log.GetStartTime(), kStart);
    EXPECT_EQ(S(log.GetRecordingFilePath()), path);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    LogFilePidInfoEntry entry;
    entry.unique_id = u"SAE.RPM";
    entry.name = u"Engine speed";
    entry.english_precision = 0;
    log.SetPidInfo(u"SAE.RPM", entry);
    RecordFrames(log, 0, 3);
    log.SetRecordingVehicleKey(12);

    // While it is recorded, no one else takes it.
    LogFileVersion4 other;
    LogFileRecordingScan scan;
    EXPECT_EQ(other.OpenRecordingFile(P(path), scan), uint32_t(LOGFILE_RECORDING_BUSY));

    // What a kill would leave now: a copy of the file as it stands.
    std::filesystem::copy_file(path, this->other);
    ASSERT_EQ(other.OpenRecordingFile(P(this->other), scan), uint32_t(LOGFILE_RECORDING_OK));
    EXPECT_EQ(Frames(other), Expected(3));
    EXPECT_EQ(scan.header.startTime, kStart);
    EXPECT_EQ(scan.header.vehicleKey, 12);
    EXPECT_FALSE(scan.header.ended);
    EXPECT_EQ(S(scan.name), "Data Log 1");
    EXPECT_FALSE(scan.damaged);
    EXPECT_EQ(scan.wholeBytes, scan.fileBytes);
    ASSERT_TRUE(other.GetPidInfo(u"SAE.RPM", entry));
    EXPECT_EQ(S(entry.name), "Engine speed");
    EXPECT_EQ(entry.english_precision, 0u);
    PidValueRecord v;
    ASSERT_TRUE(other.GetFrameValue(2, u"SAE.RPM", v));
    EXPECT_EQ(S(v.DataId), "ENGINE_RPM");
    EXPECT_EQ(v.TimeStamp, 100u);
    ASSERT_TRUE(other.GetFrameValue(2, u"SAE.VSS", v));
    EXPECT_DOUBLE_EQ(v.MetricValue, 3.2);

    // Ended: let go, marked, and whole.
    RecordFrames(log, 3, 2);
    log.EndRecordingFile();
    LogFileVersion4 ended;
    ASSERT_EQ(ended.OpenRecordingFile(P(path), scan), uint32_t(LOGFILE_RECORDING_OK));
    EXPECT_TRUE(scan.header.ended);
    EXPECT_EQ(Frames(ended), Expected(5));
    // And it saves as any log does.
    LogFileVersion4 back;
    ASSERT_EQ(logtest::SaveAndLoadBack(ended, back), 0u);
    EXPECT_EQ(Frames(back), Expected(5));
    EXPECT_EQ(back.GetStartTime(), kStart);
}

// The recording's own log lets go of the file without emptying it; once
// stored, the file goes but the frames stay readable for playback.
TEST_F(RecordingFileTest, ClearKeepsTheFileAndRemovalKeepsTheFrames)
{
    LogFileVersion4 log;
    ASSERT_EQ(log.BeginRecordingFile(P(path), kStart, 1, u"Data Log 1", Clock), 0u);
    RecordFrames(log, 0, 4);
    log.EndRecordingFile();
    EXPECT_TRUE(log.RemoveRecordingFile());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Frames(log), Expected(4));
    EXPECT_EQ(S(log.GetRecordingFilePath()), "");

    ASSERT_EQ(log.BeginRecordingFile(P(path), kStart, 1, u"Data Log 2", Clock), 0u);
    RecordFrames(log, 0, 2);
    log.Clear();
    EXPECT_EQ(log.GetFrameCount(), 0u);
    EXPECT_EQ(S(log.GetRecordingFilePath()), "");
    LogFileVersion4 left;
    LogFileRecordingScan scan;
    ASSERT_EQ(left.OpenRecordingFile(P(path), scan), uint32_t(LOGFILE_RECORDING_OK));
    EXPECT_EQ(Frames(left), Expected(2));
    // A name that is taken is never overwritten.
    EXPECT_EQ(log.BeginRecordingFile(P(path), kStart, 1, u"Data Log 3", Clock), uint32_t(PFILE_ERR_EXISTS));
    EXPECT_EQ(S(log.GetRecordingFilePath()), "");
    RecordFrames(log, 0, 1);  // the frames go to a temporary file then
    EXPECT_EQ(log.GetFrameCount(), 1u);
}

// Files left behind after a cut, a damage or by someone else: what is whole
// is read and nothing else; a cut (or the zeros a power cut leaves) is told
// apart from a damage worth keeping the file for.
TEST_F(RecordingFileTest, CutDamagedAndForeignFiles)
{
    const std::string whole = Recorded(4);
    LogFileVersion4 probe;
    LogFileRecordingScan scan;
    ASSERT_EQ(Open(whole, probe, scan), uint32_t(LOGFILE_RECORDING_OK));
    ASSERT_EQ(probe.GetFrameCount(), 4u);
    probe.Clear();  // lets go of the file
    // Where the last frame starts: a frame record is a 16-byte head, 20
    // bytes of fields and the values (32 bytes each and two per character:
    // "SAE.RPM" with "ENGINE_RPM", and "SAE.VSS").
    const size_t thirdEnd = whole.size() - (16 + 20 + (32 + 2 * 17) + (32 + 2 * 7));
    {
        LogFileVersion4 log;
        ASSERT_EQ(Open(whole.substr(0, thirdEnd), log, scan), uint32_t(LOGFILE_RECORDING_OK));
        ASSERT_EQ(log.GetFrameCount(), 3u);
        ASSERT_EQ(scan.wholeBytes, thirdEnd);
    }

    std::string flipped = whole;
    flipped[thirdEnd - 9] ^= 0x40;  // inside the third frame's values
    std::string badHead = whole;
    badHead[36] ^= 0x01;  // the name record's length: odd
    std::string oddTag = whole.substr(0, thirdEnd) + Record("NOTE", std::string(6, 'n')) + whole.substr(thirdEnd);
    std::string hugeLength = whole.substr(0, thirdEnd) + "FRAM" + U32(0x7FFFFFF0) + U32(0) + U32(0);
    std::string foreignLength = whole.substr(0, thirdEnd) + "JUNK" + U32(0x7FFFFFF0) + U32(0) + U32(0);
    std::string header = whole.substr(0, 32);
    std::string otherHeader = header;
    otherHeader[28] ^= 1;  // its CRC

    struct Case {
        const char* what;
        std::string bytes;
        uint32_t result;
        size_t frames;
        bool damaged;
    } cases[] = {
        {"whole", whole, LOGFILE_RECORDING_OK, 4, false},
        {"cut inside the last frame's head", whole.substr(0, thirdEnd + 10), LOGFILE_RECORDING_OK, 3, false},
        {"cut inside the last frame's values", whole.substr(0, whole.size() - 3), LOGFILE_RECORDING_OK, 3, false},
        {"zeros after a power cut", whole + std::string(4096, '\0'), LOGFILE_RECORDING_OK, 4, false},
        {"the last frame's room zeroed", whole.substr(0, thirdEnd) + std::string(whole.size() - thirdEnd, '\0'),
         LOGFILE_RECORDING_OK, 3, false},
        {"a flipped byte in the middle", flipped, LOGFILE_RECORDING_OK, 2, true},
        {"garbage after the frames", whole + "garbage!", LOGFILE_RECORDING_OK, 4, true},
        {"an odd record length", badHead, LOGFILE_RECORDING_OK, 0, true},
        {"a record of an unknown kind", oddTag, LOGFILE_RECORDING_OK, 4, false},
        {"a frame's length past the end", hugeLength, LOGFILE_RECORDING_OK, 3, false},
        {"a foreign length past the end", foreignLength, LOGFILE_RECORDING_OK, 3, true},
        {"a frame cut by the end", whole + "FRA", LOGFILE_RECORDING_OK, 4, false},
        {"the header alone", header, LOGFILE_RECORDING_OK, 0, false},
        {"no bytes", "", LOGFILE_RECORDING_OK, 0, false},
        {"zeros only", std::string(100, '\0'), LOGFILE_RECORDING_OK, 0, false},
        {"a header with a wrong CRC", otherHeader + whole.substr(32), LOGFILE_RECORDING_FOREIGN, 0, false},
        {"a data log file", logtest::Fixture("v4.lgf"), LOGFILE_RECORDING_FOREIGN, 0, false},
        {"text", "hello, this is not a recording at all", LOGFILE_RECORDING_FOREIGN, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogFileVersion4 log;
        ASSERT_EQ(Open(c.bytes, log, scan), c.result);
        EXPECT_EQ(log.GetFrameCount(), c.frames);
        EXPECT_EQ(scan.damaged, c.damaged);
        EXPECT_EQ(Frames(log), Expected(int(c.frames)));
        if (c.result == LOGFILE_RECORDING_OK && c.frames) {
            EXPECT_EQ(S(scan.name), "Data Log 1");
        }
    }

    LogFileVersion4 log;
    EXPECT_EQ(log.OpenRecordingFile(P(dir.Path("missing.drec")), scan), uint32_t(LOGFILE_RECORDING_GONE));
}

// A full disk while recording: the frames it refuses are counted and left
// out whole, so the file still reads exactly the frames that were kept.
TEST_F(RecordingFileTest, FramesAFullDiskRefusesLeaveNoTrace)
{
    const int rc = filetest::RunWithFileSizeLimit(16 * 1024, [this] {
        LogFileVersion4 log;
        if (log.BeginRecordingFile(P(path), kStart, 1, u"Data Log 1", Clock) != 0)
            return 1;
        RecordFrames(log, 0, 400);
        const uint32_t kept = log.GetFrameCount();
        if (kept == 0 || kept + log.GetLostFrameCount() != 400)
            return 2;
        log.EndRecordingFile();
        LogFileVersion4 back;
        LogFileRecordingScan scan;
        if (back.OpenRecordingFile(P(path), scan) != LOGFILE_RECORDING_OK || scan.damaged)
            return 3;
        return Frames(back) == Expected(int(kept)) ? 0 : 4;
    });
    EXPECT_EQ(rc, 0);
}
