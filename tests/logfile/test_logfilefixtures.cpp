/*
 * Holds the readers and writers of the four log versions to stored fixture files: saves must
 * reproduce them, and whole, damaged or cut input must give a fixed result code and frame count.
 * Most tests are tables that load one input into a fresh log and compare both numbers. Walk runs a
 * separate Python reader as a second opinion on saved files, and one test kills a child process
 * during a save and loads what it left behind. The byte offsets used on v4-plain.bin fit only that
 * exact fixture.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/filetesthelpers.h"
#include "logfile/logfileversion4.h"
#include "logtesthelpers.h"

using logtest::Fixture;
using logtest::FixturePath;
using logtest::LoadFromBytes;
using logtest::Plain;
using logtest::S;
using logtest::SaveToBytes;

namespace {

// The independent reader beside this file: its exit code and, per file,
// its last line ("summary ..." or "error: ...").
std::pair<int, std::map<std::string, std::string>> Walk(const std::vector<std::string>& paths)
{
    // The single quotes keep a path with spaces together as one shell argument.
    std::string command = "python3 '" + std::string(DRIVALTO_FIXTURES_DIR) + "/../logfile/log_tool.py' walk";
    for (const std::string& path : paths)
        command += " '" + path + "'";
    std::map<std::string, std::string> verdicts;
    // Standard error is merged into the pipe, so a message from Python itself also ends up in the
    // map instead of being lost.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, verdicts};
    std::string current;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        // Searching backwards from position 0 makes this a prefix test. A line such as "==
        // /tmp/a.lgf" switches to that file, and each later line overwrites the one before, so the
        // file's last line stays as its verdict. Output ahead of the first such line lands under
        // the empty key.
        if (text.rfind("== ", 0) == 0)
            current = text.substr(3);
        else
            verdicts[current] = text;
    }
    // pclose returns a wait status, which has to be unpacked to get the exit code. A walker ended
    // by a signal gives -1, as does a pipe that could not be opened.
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, verdicts};
}

}  // namespace

TEST(LogFileFixtures, WritersStillWriteTheFixtures)
{
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE(version);
        auto log = logtest::NewLog(version);
        logtest::FillFixtureLog(*log);
        std::string kept = Plain(Fixture("v" + std::to_string(version) + ".lgf"));
        // Two empty strings would compare equal below, so an empty fixture has to stop the test
        // here.
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(Plain(SaveToBytes(*log)), kept);
    }
    // Ties the two version-4 fixtures together: the tests that cut or patch v4-plain.bin work on
    // the same content that v4.lgf holds.
    EXPECT_EQ(Fixture("v4-plain.bin"), Plain(Fixture("v4.lgf")));
}

TEST(LogFileFixtures, ReadersAndDamagedFiles)
{
    // A failing code does not imply zero frames. "huge-value-count.bin" fails with 6 but keeps the
    // 3 frames ahead of the damage, and "checksum-off.bin" fails with 11 only after all 4 frames
    // are in.
    struct {
        const char* file;
        uint32_t code;
        uint32_t frames;
    } cases[] = {
        {"v4.lgf", 0, 4},
        {"v3.lgf", 0, 4},
        {"v2.lgf", 0, 4},
        {"v1.lgf", 0, 4},
        {"v4-plain.bin", 0, 4},
        {"v4-two-chunks.lgf", 0, 150},
        {"bad-tag.bin", 8, 1},
        {"text-length-0.bin", 9, 0},
        {"text-no-end.bin", 10, 0},
        {"checksum-off.bin", 11, 4},
        {"major5.bin", 5, 0},
        {"major1.bin", 5, 0},
        {"lying-text-length.bin", 6, 0},
        {"huge-value-count.bin", 6, 3},
        {"damaged-chunk.lgf", 6, 94},
        {"empty.lgf", 3, 0},
        {"no-extra-info.xml", 3, 0},
        {"missing.lgf", 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LogFileVersion4 log;
        EXPECT_EQ(log.LoadFromPath(filetest::P(FixturePath(c.file)), nullptr, nullptr, nullptr), c.code);
        EXPECT_EQ(log.GetFrameCount(), c.frames);
    }

    // What was read before the damage stays, values and metadata alike.
    LogFileVersion4 log;
    ASSERT_EQ(log.LoadFromPath(filetest::P(FixturePath("damaged-chunk.lgf")), nullptr, nullptr, nullptr), 6u);
    PidValueRecord v;
    // The damaged file keeps 94 frames, so 93 is the last index, the one nearest the damage. The
    // English value equals the frame index there, which shows that the right frame was read.
    ASSERT_TRUE(log.GetFrameValue(93, u"SAE.PID_05", v));
    EXPECT_EQ(v.EnglishValue, 93);
    // The same log object is loaded again and again from here on, so each load also has to replace
    // what the one before left in it.
    ASSERT_EQ(log.LoadFromPath(filetest::P(FixturePath("checksum-off.bin")), nullptr, nullptr, nullptr), 11u);
    EXPECT_EQ(S(log.GetVin()), "1FTFW1ET5DFC10312");
    EXPECT_EQ(log.GetExtraInfoCount(), 2u);

    // A container of a version no reader knows gives no stream at all.
    EXPECT_EQ(LoadFromBytes(log, "KVXF" + std::string(1, '\x03') + std::string(123, '\0')), 12u);

    // A value whose PID info position has no entry.
    std::string plain = Fixture("v4-plain.bin");
    // Offset 1274 is where frame 0's first value record starts (see "after frame 0's head" in the
    // cut table), and its first four bytes are the PID info position. They become 99 in
    // little-endian order, far past the last entry. The explicit length 4 is needed because the
    // string would otherwise end at its first zero byte.
    plain.replace(1274, 4, std::string("\x63\0\0\0", 4));
    EXPECT_EQ(LoadFromBytes(log, plain), 13u);
    // The frame with the bad value is dropped whole, and no frame of an earlier load shows
    // through.
    EXPECT_EQ(log.GetFrameCount(), 0u);
}

TEST(LogFileFixtures, CutsAtEveryBlockBoundary)
{
    const std::string plain = Fixture("v4-plain.bin");
    // Every cut below is a fixed offset into this file. If the fixture changes size, the offsets
    // must be worked out again, so the test stops here.
    ASSERT_EQ(plain.size(), 1845u);
    // Cuts short of the 64-byte header give 3, and any later cut gives 6. A frame counts only once
    // its last byte is there: frame 0 runs from 1242 to 1362, so a cut at 1345 yields 0 frames and
    // one at 1362 yields 1. Cuts from 1736 on keep all 4 frames, as only the pairs and the 32-byte
    // trailer (1813 to 1845) are affected.
    struct {
        size_t cut;
        const char* where;
        uint32_t code;
        uint32_t frames;
    } cases[] = {
        {0, "nothing", 3, 0},
        {30, "inside the header", 3, 0},
        {64, "after the header", 6, 0},
        {73, "after the password", 6, 0},
        {99, "after the VIN", 6, 0},
        {119, "after the comment", 6, 0},
        {600, "inside the PID info", 6, 0},
        {1210, "after the PID info", 6, 0},
        {1242, "after the frame list head", 6, 0},
        {1274, "after frame 0's head", 6, 0},
        {1290, "inside a value record", 6, 0},
        {1345, "inside a value's text", 6, 0},
        {1362, "after frame 0", 6, 1},
        {1634, "after frame 3's head", 6, 3},
        {1640, "inside frame 3's text", 6, 3},
        {1648, "after frame 3's text", 6, 3},
        {1736, "after the last frame", 6, 4},
        {1752, "after the pair list head", 6, 4},
        {1760, "inside a pair", 6, 4},
        {1779, "after the first pair", 6, 4},
        {1813, "before the trailer", 6, 4},
        {1830, "inside the trailer", 6, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut at " << c.cut << ", " << c.where);
        LogFileVersion4 log;
        EXPECT_EQ(LoadFromBytes(log, plain.substr(0, c.cut)), c.code);
        EXPECT_EQ(log.GetFrameCount(), c.frames);
    }
}

TEST(LogFileFixtures, IndependentReaderWalksASave)
{
    filetest::ScratchFolder dir;
    LogFileVersion4 log;
    logtest::FillFixtureLog(log);
    // A third pair beside the fixture's two, hence pairs=3 in the expected summary. It also puts
    // an empty name before both readers.
    log.AddExtraInfo(u"", u"empty name");
    std::string file = SaveToBytes(log);
    std::string plain = Plain(file);
    filetest::WriteRaw(dir.Path("save.lgf"), file);
    filetest::WriteRaw(dir.Path("save.plain"), plain);

    uint32_t sum = 0;
    // The checksum covers everything but the 32-byte trailer. Writing the bound as i + 32 keeps it
    // from wrapping for a short string, and the cast keeps bytes above 0x7F from being added as
    // negative numbers where char is signed.
    for (size_t i = 0; i + 32 < plain.size(); ++i)
        sum += uint8_t(plain[i]);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "summary start=1700000000000 vin=1FTFW1ET5DFC10312 comment=Morning run pids=3 frames=4 values=12 "
                  "pairs=3 checksum=%#x size=%zu",
                  sum, plain.size());
    auto [code, verdicts] = Walk({dir.Path("save.lgf"), dir.Path("save.plain")});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(verdicts[dir.Path("save.lgf")], expected);
    // The same text is expected for both files, since the size in the summary is that of the plain
    // form even for the packed save.
    EXPECT_EQ(verdicts[dir.Path("save.plain")], expected);

    // The walker finds damage too, so its verdict means something.
    std::vector<std::string> damaged = {FixturePath("checksum-off.bin"), FixturePath("bad-tag.bin"),
                                        FixturePath("huge-value-count.bin"), FixturePath("damaged-chunk.lgf")};
    std::tie(code, verdicts) = Walk(damaged);
    EXPECT_EQ(code, 1);
    for (const std::string& path : damaged)
        EXPECT_EQ(verdicts[path].rfind("error: ", 0), 0u) << path << ": " << verdicts[path];
}

TEST(LogFileFixtures, SaveKilledMidwayReadsUpToTheCut)
{
    filetest::ScratchFolder dir;
    const std::string path = dir.Path("killed.lgf");
    const int kFrames = 3000;
    // The child must end by _exit or by the signal and never return into the test runner, or the
    // remaining tests would run twice. _exit also skips the exit handlers and stdio buffers
    // inherited from the parent.
    pid_t pid = fork();
    if (pid == 0) {
        LogFileVersion4 log;
        log.SetStartTime(0);
        for (int f = 0; f < kFrames; ++f) {
            log.BeginFrame(uint64_t(f) * 50);
            for (int p = 0; p < 10; ++p)
                log.SetCurrentFrameValue(logtest::Num(PString::FromFormat(u"SAE.PID_%02d", p), f, f));
            log.AppendCurrentFrame();
        }
        PFileStdio file;
        if (file.Open(filetest::P(path), PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS) != 0)
            _exit(1);
        // The lambda captures nothing, so it can be passed as a plain function pointer. SIGKILL
        // cannot be caught, so no destructor or final flush runs and the file stays as the save
        // had left it.
        auto killAtHalf = [](double percent, void*) {
            if (percent > 50)
                kill(getpid(), SIGKILL);
            return 1;
        };
        log.Save(&file, nullptr, killAtHalf, nullptr);
        _exit(2);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Only death by SIGKILL proves that the save was cut. Exit code 1 would mean the file did not
    // open, and 2 that the save returned.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    LogFileVersion4 log;
    EXPECT_EQ(log.LoadFromPath(filetest::P(path), nullptr, nullptr, nullptr), 6u);
    uint32_t frames = log.GetFrameCount();
    EXPECT_GT(frames, 0u);
    // The kill comes at the first progress report above 50 percent, so about half the frames can
    // be there at most: 3000 / 2 + 10 allows up to 1509.
    EXPECT_LT(frames, uint32_t(kFrames) / 2 + 10);
    for (uint32_t f : {0u, frames / 2, frames - 1}) {
        PidValueRecord v;
        // PID_09 is the last of the ten values added to each frame, so finding it shows that the
        // frame was read to its end.
        ASSERT_TRUE(log.GetFrameValue(f, u"SAE.PID_09", v)) << f;
        EXPECT_EQ(v.EnglishValue, double(f));
    }
}

// A version-3 log whose two frames hold different parameters ("A", then
// "B") plays back, and now stores and exports too: the version-4 save gives
// both their PID info entry.
TEST(LogFileFixtures, Version3FramesOfDifferentParametersSaveAsVersion4)
{
    auto written = logtest::NewLog(3);
    written->SetStartTime(1700000000000ull);
    for (const char16_t* id : {u"A", u"B"}) {
        LogDataFrame* frame = new LogDataFrame;
        // Frame stamps are absolute here. The start time plus 100 comes back as the offset 100
        // that is checked after the round trip.
        frame->SetTimeStamp(written->GetStartTime() + (id[0] == u'A' ? 0 : 100));
        frame->AddValue(new PidValueRecord(logtest::Num(id, id[0] == u'A' ? 1 : 2, 3)), true);
        logtest::AppendRaw(*written, frame);
    }
    const std::string fixture = Fixture("v3-a-then-b.lgf");
    ASSERT_FALSE(fixture.empty());
    EXPECT_EQ(Plain(SaveToBytes(*written)), Plain(fixture));

    LogFileVersion4 log;
    ASSERT_EQ(LoadFromBytes(log, fixture), 0u);
    ASSERT_EQ(log.GetFrameCount(), 2u);
    LogFileVersion4 back;
    ASSERT_EQ(logtest::SaveAndLoadBack(log, back), 0u);
    ASSERT_EQ(back.GetFrameCount(), 2u);
    PidValueRecord v;
    ASSERT_TRUE(back.GetFrameValue(0, u"A", v));
    EXPECT_EQ(v.EnglishValue, 1);
    // Having an entry for B in the table must not make B appear in the frame that never held it.
    EXPECT_FALSE(back.GetFrameValue(0, u"B", v));
    ASSERT_TRUE(back.GetFrameValue(1, u"B", v));
    EXPECT_EQ(v.EnglishValue, 2);
    EXPECT_EQ(back.GetFrameTimeOffset(1), 100u);
    EXPECT_TRUE(back.HasPidInfo(u"A"));
    EXPECT_TRUE(back.HasPidInfo(u"B"));
}
