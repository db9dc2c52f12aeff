/*
 * Exercises the log functions from the outside: which levels pass, how text is formatted, and
 * which of the callback, file, standard output and script outputs receive it. The log keeps its
 * level, callbacks and switches for the whole process, so the fixture resets them after each test.
 * Captured text lands in two globals that SetUp empties and TakeLines drains. File tests add a
 * private working directory, and the port trace test runs in a child process that reports through
 * its exit code.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comm/pdataport.h"
#include "obdii/obdiilog.h"

namespace {

// The level stays 32 bits wide so that a test can see a value such as 257 arrive unreduced.
typedef std::vector<std::pair<uint32_t, std::u16string>> Lines;

// The callbacks are plain functions without a context argument, so what they capture has to live
// in globals.
Lines g_Lines;
std::vector<std::u16string> g_ScriptLines;

void CaptureLog(uint32_t level, const PChar* text)
{
    g_Lines.emplace_back(level, text);
}

void CaptureScript(const PChar* text)
{
    g_ScriptLines.emplace_back(text);
}

// Every test starts from the program's start state: level 0, no callbacks,
// every output switch off.
class ObdiiLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Lines.clear();
        g_ScriptLines.clear();
        ObdiiSetLogCallback(CaptureLog);
    }
    // Runs even after a fatal assertion in the test body, so an aborted test cannot pass its level
    // or switches on to the next one.
    void TearDown() override
    {
        ObdiiSetLogCallback(nullptr);
        ObdiiSetScriptPrintCallback(nullptr);
        ObdiiSetDebugLevel(0);
        ObdiiSetFileOutputEnabled(false);
        ObdiiSetDebuggerOutputEnabled(false);
        ObdiiSetScriptPrintEnabled(false);
    }
    static Lines TakeLines()
    {
        // A moved-from vector has no guaranteed content; the clear below makes it surely empty for
        // the next capture.
        Lines lines = std::move(g_Lines);
        g_Lines.clear();
        return lines;
    }
};

TEST_F(ObdiiLogTest, MessagesPassAtOrBelowTheDebugLevel)
{
    // 240 passes only once the debug level reaches 240: the cases below stop it at 239 and let it
    // through at 240 and 255.
    const uint32_t levels[] = {0, 1, 3, 5, 7, 9, 240};
    struct Case {
        uint8_t debugLevel;
        std::vector<uint32_t> passing;
    };
    const Case cases[] = {
        {0, {0}},
        {3, {0, 1, 3}},
        {9, {0, 1, 3, 5, 7, 9}},
        {239, {0, 1, 3, 5, 7, 9}},
        {240, {0, 1, 3, 5, 7, 9, 240}},
        {255, {0, 1, 3, 5, 7, 9, 240}},
    };
    for (const Case& c : cases) {
        ObdiiSetDebugLevel(c.debugLevel);
        EXPECT_EQ(ObdiiGetDebugLevel(), c.debugLevel);
        for (uint32_t level : levels)
            ObdiiLogPrint(level, u"line\n");
        std::vector<uint32_t> passed;
        for (const auto& line : TakeLines())
            passed.push_back(line.first);
        EXPECT_EQ(passed, c.passing) << "debug level " << unsigned(c.debugLevel);
    }
}

TEST_F(ObdiiLogTest, LevelIsComparedAsAByte)
{
    ObdiiSetDebugLevel(3);
    // 257 is 0x101 with low byte 1, which passes level 3; 261 is 0x105 with low byte 5, which does
    // not. The callback still gets the full 257.
    ObdiiLogPrint(256 + 1, u"wraps to 1");
    ObdiiLogPrint(256 + 5, u"wraps to 5");
    Lines lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::make_pair(257u, std::u16string(u"wraps to 1")));
}

TEST_F(ObdiiLogTest, FormatsWideAndUtf8ArgumentsAndCanBeUnhooked)
{
    ObdiiSetDebugLevel(3);
    // %s takes 16-bit text and %S takes UTF-8, so the bytes C3 A9 become one character. The 2 in
    // %02X is a minimum width: 0x7E8 keeps its three digits.
    ObdiiLogPrint(1, u"%s=%S $%02X %d", u"Vehicle", "\xC3\xA9t\xC3\xA9", 0x7E8, -4);
    // The next message would pass the level, so only the missing callback can keep it out of the
    // list.
    ObdiiSetLogCallback(nullptr);
    ObdiiLogPrint(1, u"dropped");
    Lines lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, u"Vehicle=\u00e9t\u00e9 $7E8 -4");
}

// A message above the level must not even look at its arguments: a bad
// pointer would crash the formatter (and trip the sanitizer build).
TEST_F(ObdiiLogTest, AboveTheLevelNothingIsFormatted)
{
    ObdiiSetDebugLevel(3);
    // Address 16 is not null, so a null check in the formatter could not hide an attempt to read
    // it.
    const PChar* bad = reinterpret_cast<const PChar*>(uintptr_t(16));
    ObdiiLogPrint(5, u"%s %s %s", bad, bad, bad);
    ObdiiLogPrint(kObdiiLogVerbose, u"%s", bad);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(ObdiiLogTest, LevelsMapToTheApplicationsLineKinds)
{
    // The kind does not follow a simple threshold: 0 and 1 are info, 240 alone is trace, and its
    // neighbours 239 and 241 are both debug.
    const std::pair<uint32_t, ObdiiLogLineKind> cases[] = {
        {0, kObdiiLogLineInfo},   {1, kObdiiLogLineInfo},   {2, kObdiiLogLineDebug},   {3, kObdiiLogLineDebug},
        {5, kObdiiLogLineDebug},  {7, kObdiiLogLineDebug},  {9, kObdiiLogLineDebug},   {239, kObdiiLogLineDebug},
        {240, kObdiiLogLineTrace}, {241, kObdiiLogLineDebug},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ObdiiGetLogLineKind(c.first), c.second) << c.first;
}

PArrayUint8 Bytes(std::initializer_list<uint8_t> values)
{
    PArrayUint8 bytes;
    for (uint8_t b : values)
        bytes.Add(b);
    return bytes;
}

TEST_F(ObdiiLogTest, HexDumpLayout)
{
    ObdiiSetDebugLevel(5);

    // Seventeen bytes, 0x40 to 0x50, are one more than a row of 16 holds, which forces a second
    // row with a single byte.
    PArrayUint8 seventeen;
    for (uint8_t b = 0x40; b < 0x51; ++b)
        seventeen.Add(b);
    ObdiiLogHexDump(5, seventeen);
    Lines lines = TakeLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(5u, std::u16string(u"0000: 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F "
                                                          u"@ABCDEFGHIJKLMNO\n")));
    // Each of the 15 absent bytes is padded with three spaces in the hex part and one in the text
    // part, so the columns stay aligned.
    EXPECT_EQ(lines[1].second, u"0010: 50 " + std::u16string(15 * 3, u' ') + u"P" + std::u16string(15, u' ') + u"\n");

    // Printable is 32 to 127 inclusive; everything else shows as a dot.
    ObdiiLogHexDump(3, Bytes({0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF}));
    lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    // Seven bytes leave nine places free: 27 spaces of hex padding and 9 of text padding. 0x20
    // appears as itself, a space, between the dots and the tilde.
    EXPECT_EQ(lines[0], std::make_pair(3u, u"0000: 00 1F 20 7E 7F 80 FF " + std::u16string(9 * 3, u' ') + u".. ~\x7f.." +
                                               std::u16string(9, u' ') + u"\n"));

    // An empty array gives no line at all, not even an offset; the second dump is stopped by its
    // level, 7 against 5.
    ObdiiLogHexDump(5, PArrayUint8());
    ObdiiLogHexDump(7, seventeen);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(ObdiiLogTest, ScriptPrintOnlyWhileSwitchedOn)
{
    ObdiiSetScriptPrintCallback(CaptureScript);
    EXPECT_FALSE(ObdiiIsScriptPrintEnabled());
    ObdiiScriptPrint(u"off %d", 1);

    ObdiiSetScriptPrintEnabled(true);
    EXPECT_TRUE(ObdiiIsScriptPrintEnabled());
    ObdiiScriptPrint(u"on %s %d", u"value", 2);
    ObdiiSetScriptPrintCallback(nullptr);
    ObdiiScriptPrint(u"no callback");

    // Only the middle call gets through: the first meets the switch turned off, the last has no
    // callback.
    ASSERT_EQ(g_ScriptLines.size(), 1u);
    EXPECT_EQ(g_ScriptLines[0], u"on value 2");
    EXPECT_TRUE(TakeLines().empty());
}

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened reads as
// an empty string.
std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the test body in a fresh directory so that "obdii.out" lands there.
class ObdiiLogFileTest : public ObdiiLogTest {
protected:
    void SetUp() override
    {
        ObdiiLogTest::SetUp();
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char templ[] = "/tmp/obdiilogXXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_Dir = templ;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        m_OldDir = cwd;
        ASSERT_EQ(chdir(m_Dir.c_str()), 0);
    }
    void TearDown() override
    {
        // The base class goes first so that file output is off before the directory is taken away.
        ObdiiLogTest::TearDown();
        EXPECT_EQ(chdir(m_OldDir.c_str()), 0);
        // The entry is a plain file in one test and a directory in another. It has to go first,
        // because rmdir removes only empty directories.
        std::remove((m_Dir + "/obdii.out").c_str());
        rmdir((m_Dir + "/obdii.out").c_str());
        rmdir(m_Dir.c_str());
    }
    std::string m_Dir;
    std::string m_OldDir;
};

TEST_F(ObdiiLogFileTest, FileOutputAppendsEachPassingMessageAsIs)
{
    ObdiiSetDebugLevel(3);
    ObdiiLogPrint(1, u"off\n");
    ObdiiSetFileOutputEnabled(true);
    ObdiiLogPrint(1, u"first %d\n", 1);
    ObdiiLogPrint(5, u"filtered\n");
    ObdiiLogPrint(3, u"second \u00b0C");
    ObdiiSetFileOutputEnabled(false);
    ObdiiLogPrint(1, u"off again\n");

    // No line break is added after the second message, and the degree sign is stored as UTF-8. The
    // literal is split because \xB0C would be read as one hex escape.
    EXPECT_EQ(ReadFile("obdii.out"), "first 1\nsecond \xC2\xB0" "C");
    // Four of the five messages reach the callback; the file switch has no influence on it, and
    // only the level 5 message is filtered.
    EXPECT_EQ(TakeLines().size(), 4u);
}

TEST_F(ObdiiLogFileTest, AnUnopenableFileIsSkipped)
{
    // A directory of that name makes opening the file for writing fail even for root, which
    // removing permissions would not.
    ASSERT_EQ(mkdir("obdii.out", 0700), 0);
    ObdiiSetDebugLevel(3);
    ObdiiSetFileOutputEnabled(true);
    ObdiiLogPrint(1, u"still delivered");
    Lines lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, u"still delivered");
}

TEST_F(ObdiiLogTest, DebuggerOutputGoesToStandardOutput)
{
    ObdiiSetDebugLevel(3);
    ObdiiSetDebuggerOutputEnabled(true);
    testing::internal::CaptureStdout();
    ObdiiLogPrint(3, u"to stdout \u00e9\n");
    ObdiiLogPrint(5, u"filtered\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout \xC3\xA9\n");
    // Standard output is an additional target: the passing message reaches the callback as well.
    EXPECT_EQ(TakeLines().size(), 1u);
}

// The hook is installed by the first level change of the process, so this
// runs in a freshly started copy of the test program.
void DataPortTracesFollowTheFirstLevelChange()
{
    char dir[] = "/tmp/obdiilogXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0)
        _exit(10);
    ObdiiSetLogCallback(CaptureLog);
    DataPortTrace(u"before %d\n", 1);
    if (!g_Lines.empty())
        _exit(1);

    // This is the first level change, but port traces carry level 9, so at 8 they must still be
    // held back.
    ObdiiSetDebugLevel(8);
    DataPortTrace(u"below nine\n");
    if (!g_Lines.empty())
        _exit(2);
    // Below nine the ports are told not to build their byte texts at all.
    if (IsDataPortTraceOn())
        _exit(5);

    ObdiiSetDebugLevel(9);
    if (!IsDataPortTraceOn())
        _exit(6);
    DataPortTrace(u"COM3: SEND: 0x%02X\n", 0x41);
    ObdiiSetDebugLevel(240);
    ObdiiSetFileOutputEnabled(true);  // port traces never go to the file
    DataPortTrace(u"COM3: RECV: 0x%02X\n", 0x3E);
    ObdiiSetLogCallback(nullptr);
    DataPortTrace(u"no callback\n");
    // Noted before the cleanup deletes the file; _exit ends the process without running the
    // fixture's TearDown.
    const bool fileWritten = access("obdii.out", F_OK) == 0;
    std::remove("obdii.out");
    rmdir(dir);
    if (fileWritten)
        _exit(3);
    // Both lines carry level 9, although the second was sent while the debug level was 240.
    const Lines expected = {{9, u"COM3: SEND: 0x41\n"}, {9, u"COM3: RECV: 0x3E\n"}};
    _exit(g_Lines == expected ? 0 : 4);
}

TEST_F(ObdiiLogTest, DataPortTracesReachTheLogAtLevelNineAfterTheFirstLevelChange)
{
    // The default style only forks, so the child would inherit the hook if an earlier test had
    // already changed the level. This style starts the program anew, and SetUp leaves the level
    // alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DataPortTracesFollowTheFirstLevelChange(), testing::ExitedWithCode(0), "");
}

}  // namespace
