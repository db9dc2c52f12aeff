/*
 * Exercises the PFile classes on real files and in memory: opening, reading, writing, seeking,
 * resizing, reading lines, copying, opening by path, and replacing a file on a full disk. Results
 * are compared as bare numbers, where 0 is success, so a changed error code shows up here. ReadRaw
 * looks at the disk without going through the PFile under test, which means buffered bytes must be
 * flushed or the file closed before it can see them. FileHolding runs the same line checks over
 * both kinds of file, and RecordingFile stands in as a copy target that can fail on demand.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "filetesthelpers.h"
#include "foundation/platform/pfilereplacement.h"
#include "sim/fullfilesystem.h"
#include "foundation/pfile.h"
#include "foundation/pfilememorybuffer.h"

using filetest::P;
using filetest::ReadRaw;
using filetest::ScratchFolder;
using filetest::WriteRaw;

namespace {

// The open rules of the stdio file against the real file system. Each case
// opens "f" (holding "old" when it exists beforehand), then tries to write
// "X" at offset 0 and reads the file back from disk after closing.
struct OpenCase {
    const char* what;
    // Access is a set of bits, as the rows below show: 1 reads, 2 writes, 4 appends and 8 asks for
    // text mode. 9 is therefore reading in text mode.
    uint32_t access;
    // One value, not a set: 1 creates new, 2 creates always, 4 opens existing, 8 opens always and
    // 16 truncates existing. Combinations such as 3 are refused with 13.
    uint32_t disposition;
    bool exists;
    uint32_t open;                            // result of Open
    // nullopt means that there is no file, while "" means an empty one; the difference shows
    // whether Open created anything.
    std::optional<std::string> afterOpen;     // the file on disk right after Open
    // Stays 0 and unused in rows where Open fails.
    uint32_t write;                           // result of writing "X" at 0 (when opened)
    std::optional<std::string> afterClose;    // the file on disk at the end
};

// A refused combination must leave the disk as it was: create-always with read-only access gives
// 12 and "old" survives. Writing "X" at offset 0 over "old" gives "Xld", but with append alone the
// seek has no effect on the write and the result is "oldX". Append joined with write under
// create-always is accepted and truncates.
const OpenCase kOpenCases[] = {
    {"create-always read-only, existing", 1, 2, true, 12, "old", 0, "old"},
    {"create-always read-only, missing", 1, 2, false, 12, std::nullopt, 0, std::nullopt},
    {"create-new, existing", 2, 1, true, 15, "old", 0, "old"},
    {"create-new, missing", 2, 1, false, 0, "", 0, "X"},
    {"create-new read+write, missing", 3, 1, false, 0, "", 0, "X"},
    {"create-always truncates", 2, 2, true, 0, "", 0, "X"},
    {"create-always, missing", 2, 2, false, 0, "", 0, "X"},
    {"open-existing read-only", 1, 4, true, 0, "old", 7, "old"},
    {"open-existing, missing", 1, 4, false, 14, std::nullopt, 0, std::nullopt},
    {"open-existing write keeps contents", 2, 4, true, 0, "old", 0, "Xld"},
    {"open-always keeps contents", 2, 8, true, 0, "old", 0, "Xld"},
    {"open-always creates", 2, 8, false, 0, "", 0, "X"},
    {"open-always read-only", 1, 8, false, 12, std::nullopt, 0, std::nullopt},
    {"truncate-existing empties", 2, 16, true, 0, "", 0, "X"},
    {"truncate-existing, missing", 2, 16, false, 14, std::nullopt, 0, std::nullopt},
    {"append writes at the end", 4, 4, true, 0, "old", 0, "oldX"},
    {"append with create-always", 4, 2, true, 12, "old", 0, "old"},
    {"append and write with create-always", 6, 2, true, 0, "", 0, "X"},
    {"text flag alone", 8, 4, true, 12, "old", 0, "old"},
    {"read in text mode", 9, 4, true, 0, "old", 7, "old"},
    {"no access flags", 0, 4, true, 12, "old", 0, "old"},
    {"text and write flag without read", 10, 2, true, 0, "", 0, "X"},
    {"disposition 0", 2, 0, true, 13, "old", 0, "old"},
    {"disposition 3", 3, 3, false, 13, std::nullopt, 0, std::nullopt},
    {"disposition 32", 3, 32, true, 13, "old", 0, "old"},
};

TEST(PFileStdio, OpenRulesOfAccessAndDisposition)
{
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, since the outcome depends on whether "f" is there already.
        ScratchFolder dir;
        std::string path = dir.Path("f");
        if (c.exists)
            WriteRaw(path, "old");
        PFileStdio file;
        ASSERT_EQ(file.Open(P(path), c.access, c.disposition), c.open);
        // Read before anything is written, so that creating or truncating is seen as the work of
        // Open itself.
        EXPECT_EQ(ReadRaw(path), c.afterOpen);
        EXPECT_EQ(file.IsOpen(), c.open == 0);
        if (c.open == 0) {
            uint32_t written = 99;
            ASSERT_EQ(file.Seek(0, PFILE_SEEK_SET), 0u);
            EXPECT_EQ(file.Write("X", 1, &written), c.write);
            // written starts at 99, so a refused write has to set it to 0.
            EXPECT_EQ(written, c.write == 0 ? 1u : 0u);
            // The "X" may still sit in the stream's buffer. Only after the close can the last
            // check rely on finding it on disk.
            EXPECT_EQ(file.Close(), 0u);
        }
        EXPECT_EQ(ReadRaw(path), c.afterClose);
    }
}

TEST(PFileStdio, OpenAgainAndCloseAgain)
{
    ScratchFolder dir;
    WriteRaw(dir.Path("a"), "first");
    WriteRaw(dir.Path("b"), "second");
    PFileStdio file;
    ASSERT_EQ(file.Open(P(dir.Path("a")), 1, 4), 0u);
    // The file is already open, so the call is refused before "b" is touched, although disposition
    // 2 would empty it. "a" stays open at its start, as the read below shows.
    EXPECT_EQ(file.Open(P(dir.Path("b")), 2, 2), 11u);  // nothing truncated
    EXPECT_EQ(ReadRaw(dir.Path("b")), "second");
    char buf[8] = {};
    uint32_t got = 0;
    EXPECT_EQ(file.Read(buf, 5, &got), 0u);
    EXPECT_EQ(std::string(buf, got), "first");
    EXPECT_EQ(file.Close(), 0u);
    EXPECT_EQ(file.Close(), 10u);
    // Reopening after close works.
    ASSERT_EQ(file.Open(P(dir.Path("b")), 1, 4), 0u);
    EXPECT_EQ(file.Read(buf, 8, &got), 0u);
    EXPECT_EQ(std::string(buf, got), "second");
}

TEST(PFileStdio, MissingFoldersAndFilesInTheWay)
{
    ScratchFolder dir;
    WriteRaw(dir.Path("plain"), "x");
    const std::string missingFolder = dir.Path("nofolder/f");
    const std::string throughFile = dir.Path("plain/f");
    // Dispositions that need an existing file report 14 when the path leads nowhere, while those
    // that may create one report 1. throughFile uses a plain file as if it were a folder, and the
    // last row tries to create a file where a folder stands.
    struct {
        std::string path;
        uint32_t disposition;
        uint32_t expected;
    } cases[] = {
        {missingFolder, 4, 14}, {missingFolder, 16, 14}, {missingFolder, 1, 1},
        {missingFolder, 2, 1},  {missingFolder, 8, 1},   {throughFile, 4, 14},
        {throughFile, 2, 1},    {dir.Root(), 2, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path + " disposition " + std::to_string(c.disposition));
        PFileStdio file;
        EXPECT_EQ(file.Open(P(c.path), 3, c.disposition), c.expected);
        EXPECT_FALSE(file.IsOpen());
    }
    // Even the creating dispositions do not make missing folders.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("nofolder")));
}

TEST(PFileStdio, ReadOnlyFilesAndFolders)
{
    ScratchFolder dir;
    // The checks below run without privileges, so the folder is opened up to other users.
    chmod(dir.Root().c_str(), 0777);
    std::string path = dir.Path("ro");
    WriteRaw(path, "keep");
    chmod(path.c_str(), 0444);
    std::string locked = dir.Path("locked");
    mkdir(locked.c_str(), 0700);
    WriteRaw(locked + "/f", "x");

    // Root passes over permission bits, so these checks would prove nothing if run as root. Each
    // one returns its own number, and failed then tells which step went wrong.
    int failed = filetest::RunUnprivileged([&] {
        PFileStdio file;
        if (file.Open(P(path), 2, 4) != 4)
            return 1;
        // For the same read-only file, plain opening for writing gives 4, but the dispositions
        // that would empty it give 1. Its contents must survive both attempts.
        if (file.Open(P(path), 2, 2) != 1)
            return 2;
        if (file.Open(P(path), 2, 16) != 1)
            return 3;
        if (file.Open(P(path), 1, 4) != 0)
            return 4;
        file.Close();
        // A file behind a folder we may not search exists, but cannot be opened.
        if (file.Open(P(locked + "/f"), 1, 4) != 4)
            return 5;
        if (file.Open(P(locked + "/f"), 2, 1) != 15)
            return 6;
        return 0;
    });
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(ReadRaw(path), "keep");
}

TEST(PFileStdio, ClosedFileAnswers)
{
    PFileStdio file;
    char c = 0;
    // Starts at 7 so that a refused Read or Write is seen to set the count to 0.
    uint32_t n = 7;
    int64_t v = 0;
    EXPECT_EQ(file.GetType(), 1);
    // A closed file counts as being at its end, so a loop that runs until IsEof stops.
    EXPECT_TRUE(file.IsEof());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(&c, 1, &n), 10u);
    EXPECT_EQ(n, 0u);
    n = 7;
    EXPECT_EQ(file.Write(&c, 1, &n), 10u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(file.Seek(0, 0), 10u);
    EXPECT_EQ(file.Tell(&v), 10u);
    EXPECT_EQ(file.GetSize(&v), 10u);
    EXPECT_EQ(file.SetSize(0), 10u);
    EXPECT_EQ(file.Flush(), 10u);
    EXPECT_EQ(file.Close(), 10u);
}

TEST(PFileStdio, AttachTakesOverTheStream)
{
    ScratchFolder dir;
    PFileStdio file;
    EXPECT_EQ(file.Attach(nullptr), 23u);
    FILE* stream = fopen(dir.Path("att").c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(file.Attach(stream), 0u);
    FILE* second = fopen(dir.Path("att").c_str(), "rb");
    // A refused Attach does not take the stream over, so the test still owns second and closes it
    // itself.
    EXPECT_EQ(file.Attach(second), 11u);
    fclose(second);
    EXPECT_EQ(file.WriteString("attached"), 0u);
    EXPECT_EQ(file.Close(), 0u);  // closes the stream it took over
    EXPECT_EQ(ReadRaw(dir.Path("att")), "attached");
}

TEST(PFileStdio, ReadWriteSeekTellAndSize)
{
    ScratchFolder dir;
    std::string path = dir.Path("rw");
    PFileStdio file;
    ASSERT_EQ(file.Open(P(path), 3, 2), 0u);
    uint32_t n = 0;
    ASSERT_EQ(file.Write("0123456789", 10, &n), 0u);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(file.Write("", 0, &n), 0u);  // writing nothing is no failure
    EXPECT_EQ(n, 0u);

    int64_t pos = -1, size = -1;
    EXPECT_EQ(file.Tell(&pos), 0u);
    EXPECT_EQ(pos, 10);
    EXPECT_TRUE(file.IsEof());
    // 4 back from the end of 10 bytes is position 6.
    EXPECT_EQ(file.Seek(-4, PFILE_SEEK_END), 0u);
    EXPECT_EQ(file.GetSize(&size), 0u);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(file.Tell(&pos), 0u);
    EXPECT_EQ(pos, 6);  // GetSize puts the position back
    EXPECT_FALSE(file.IsEof());

    // A write right after a read lands where the read stopped, and the other
    // way round.
    char buf[16] = {};
    ASSERT_EQ(file.Read(buf, 2, &n), 0u);
    EXPECT_EQ(std::string(buf, n), "67");
    // C streams need a seek or a flush between reading and writing. The test makes neither, so
    // PFileStdio has to. The read stopped at 8, so "ab" replaces "89" and leaves the position at
    // the end, where the next read gives 18.
    ASSERT_EQ(file.Write("ab", 2, &n), 0u);
    EXPECT_EQ(file.Read(buf, 16, &n), 18u);
    ASSERT_EQ(file.Seek(1, PFILE_SEEK_SET), 0u);
    ASSERT_EQ(file.Write("Z", 1, &n), 0u);
    // "Z" went to position 1, so this read starts at 2 and gives "234".
    ASSERT_EQ(file.Read(buf, 3, &n), 0u);
    EXPECT_EQ(std::string(buf, n), "234");
    ASSERT_EQ(file.Seek(-2, PFILE_SEEK_END), 0u);
    // 16 bytes were asked for and 2 were left. Only a read that gets nothing reports 18, so
    // callers must look at the count.
    ASSERT_EQ(file.Read(buf, 16, &n), 0u);  // a short read is a success
    EXPECT_EQ(std::string(buf, n), "ab");
    EXPECT_EQ(file.Seek(0, PFILE_SEEK_END), 0u);
    EXPECT_EQ(file.Read(buf, 1, &n), 18u);
    EXPECT_EQ(n, 0u);

    EXPECT_EQ(file.Seek(-1, PFILE_SEEK_SET), 8u);
    EXPECT_EQ(file.Seek(0, 7), 8u);
    // Positions are 32-bit: the high half of an offset is dropped.
    EXPECT_EQ(file.Seek((int64_t(1) << 32) + 3, PFILE_SEEK_SET), 0u);
    EXPECT_EQ(file.Tell(&pos), 0u);
    EXPECT_EQ(pos, 3);
    // The file is still open, so its buffer has to go to disk before ReadRaw looks.
    EXPECT_EQ(file.Flush(), 0u);
    EXPECT_EQ(ReadRaw(path), "0Z234567ab");  // "ab" went where "89" stood
}

TEST(PFileStdio, SetSizeCutsAndGrowsWithoutMovingThePosition)
{
    ScratchFolder dir;
    std::string path = dir.Path("sz");
    PFileStdio file;
    ASSERT_EQ(file.Open(P(path), 3, 2), 0u);
    ASSERT_EQ(file.WriteString("abcdefgh"), 0u);  // still buffered
    // 2147483648 is one more than a signed 32-bit size can hold.
    EXPECT_EQ(file.SetSize(int64_t(1) << 31), 20u);
    EXPECT_EQ(file.SetSize(-1), 21u);
    // The 8 buffered bytes have to be written out before the cut. If they stayed in the buffer, a
    // later flush would put them back into the file.
    ASSERT_EQ(file.SetSize(3), 0u);
    int64_t pos = 0, size = 0;
    EXPECT_EQ(file.Tell(&pos), 0u);
    // The position stays at 8 although the file now ends at 3, which is why IsEof is true.
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(file.GetSize(&size), 0u);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(ReadRaw(path), "abc");
    // Growing fills the new bytes with zeros.
    ASSERT_EQ(file.SetSize(5), 0u);
    EXPECT_EQ(ReadRaw(path), std::string("abc\0\0", 5));

    // Bytes read ahead into the stream's buffer do not survive a cut.
    ASSERT_EQ(file.Seek(0, PFILE_SEEK_SET), 0u);
    char c;
    ASSERT_EQ(file.ReadByte(c), 0u);
    // Reading one byte normally pulls the whole short file into the buffer. After the cut to 1 the
    // position is at the end, and the old "b" must not be served from there.
    ASSERT_EQ(file.SetSize(1), 0u);
    EXPECT_EQ(file.ReadByte(c), 18u);
}

TEST(PFileStdio, PositionsBeyondTwoGigabytesAreOutOfRange)
{
    ScratchFolder dir;
    FILE* stream = fopen(dir.Path("big").c_str(), "w+b");
    ASSERT_NE(stream, nullptr);
    // 3 << 30 is 3221225472, above the signed 32-bit maximum of 2147483647. The cast makes the
    // shift happen in off_t, as an int would overflow.
    ASSERT_EQ(fseeko(stream, off_t(3) << 30, SEEK_SET), 0);  // sparse, no data written
    PFileStdio file;
    ASSERT_EQ(file.Attach(stream), 0u);
    int64_t pos = 0;
    EXPECT_EQ(file.Tell(&pos), 9u);
    EXPECT_TRUE(file.IsEof());
}

TEST(PFileStdio, WriteFailuresAreReported)
{
    // /dev/full refuses every byte: directly for a large block, at the close
    // for buffered ones.
    PFileStdio file;
    ASSERT_EQ(file.Open(u"/dev/full", 2, 4), 0u);
    std::vector<char> block(1 << 16, 'x');
    uint32_t n = 5;
    EXPECT_EQ(file.Write(block.data(), static_cast<uint32_t>(block.size()), &n), 7u);
    EXPECT_EQ(n, 0u);
    file.Close();

    ASSERT_EQ(file.Open(u"/dev/full", 2, 4), 0u);
    EXPECT_EQ(file.WriteString("small"), 0u);
    // The small write only reached the buffer and succeeded; the device's refusal first shows when
    // the buffer is flushed.
    EXPECT_EQ(file.Flush(), 16u);
    file.Close();
    // A failed flush must not keep the file from being closed, or it could not be opened again
    // below.
    EXPECT_FALSE(file.IsOpen());

    ASSERT_EQ(file.Open(u"/dev/full", 2, 4), 0u);
    EXPECT_EQ(file.WriteString("small"), 0u);
    // Without a flush in between, Close is the last chance to report the lost bytes, so its result
    // matters to anyone who writes.
    EXPECT_EQ(file.Close(), 16u);
}

TEST(PFileStdio, ReadErrorIsNotEndOfFile)
{
    ScratchFolder dir;
    PFileStdio file;
    ASSERT_EQ(file.Open(P(dir.Root()), 1, 4), 0u);  // a folder opens but cannot be read
    char buf[4];
    uint32_t n = 3;
    // 6 rather than the 18 of end of file, so a caller can tell a broken read from a finished one.
    EXPECT_EQ(file.Read(buf, 4, &n), 6u);
    EXPECT_EQ(n, 0u);
}

// Line and character readers over LF and CRLF text, on every file kind
// that uses the shared algorithms.
std::unique_ptr<PFile> FileHolding(const std::string& bytes, int kind, const ScratchFolder& dir)
{
    // Kind 0 is a file on disk opened for reading, any other kind a memory buffer. Either way the
    // file is handed over at offset 0, or null is returned when opening fails.
    std::unique_ptr<PFile> file;
    if (kind == 0) {
        WriteRaw(dir.Path("lines"), bytes);
        auto stdio = std::make_unique<PFileStdio>();
        if (stdio->Open(P(dir.Path("lines")), 1, 4) != 0)
            return nullptr;
        file = std::move(stdio);
    } else {
        auto mem = std::make_unique<PFileMemoryBuffer>();
        if (mem->Open(PString(), 3, 2) != 0)
            return nullptr;
        uint32_t n = 0;
        mem->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &n);
        // The write left the position at the end, so without this the first ReadLine would find
        // nothing.
        mem->Seek(0, PFILE_SEEK_SET);
        file = std::move(mem);
    }
    return file;
}

std::string B(const PByteString& s)
{
    // The length is passed along so that a zero byte inside the line does not cut it short.
    return std::string(s.GetText(), s.GetLength());
}

TEST(PFileLines, ByteLinesOverLfAndCrlf)
{
    // The line end stays part of the line, and a last line without one is still returned. Text
    // that ends in a newline gives no extra empty line, and empty text gives none at all.
    struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb", {"a\r\n", "b"}},
        {"one\ntwo\n", {"one\n", "two\n"}},
        {"\n\nx", {"\n", "\n", "x"}},
        {"", {}},
    };
    for (int kind = 0; kind < 2; ++kind) {
        for (auto& c : cases) {
            SCOPED_TRACE(std::string(kind ? "memory: " : "stdio: ") + c.text);
            ScratchFolder dir;
            auto file = FileHolding(c.text, kind, dir);
            ASSERT_TRUE(file);
            // Starts with text so that ReadLine is seen to replace it and, at the end of the file,
            // to clear it.
            PByteString line("junk");
            for (const std::string& expected : c.lines) {
                ASSERT_EQ(file->ReadLine(line), 0u);
                EXPECT_EQ(B(line), expected);
            }
            EXPECT_EQ(file->ReadLine(line), 18u);
            EXPECT_TRUE(line.IsEmpty());
        }
    }
}

TEST(PFileLines, Utf16LinesAndCharacters)
{
    const PString text(u"x\u00e9\r\n\U0001F697\ny");
    PFileMemoryBuffer file;
    ASSERT_EQ(file.Open(PString(), 3, 2), 0u);
    ASSERT_EQ(file.WriteString(text), 0u);
    // UTF-16 in machine order, no terminator.
    int64_t size = 0;
    file.GetSize(&size);
    // The text is 8 units long, since the character beyond U+FFFF takes two, so the file holds 16
    // bytes.
    ASSERT_EQ(size, text.GetLength() * 2);
    EXPECT_EQ(memcmp(file.GetData(), text.GetText(), size), 0);

    file.Seek(0, PFILE_SEEK_SET);
    PString line;
    ASSERT_EQ(file.ReadLine(line), 0u);
    EXPECT_TRUE(line == u"x\u00e9\r\n");
    ASSERT_EQ(file.ReadLineUtf16(line), 0u);
    EXPECT_TRUE(line == u"\U0001F697\n");
    ASSERT_EQ(file.ReadLine(line), 0u);
    EXPECT_TRUE(line == u"y");
    EXPECT_EQ(file.ReadLine(line), 18u);

    file.Seek(0, PFILE_SEEK_SET);
    PChar c = 0;
    ASSERT_EQ(file.ReadChar(c), 0u);
    EXPECT_EQ(c, u'x');
    ASSERT_EQ(file.ReadUtf16Char(c), 0u);
    EXPECT_EQ(c, u'\u00e9');

    // A lone trailing byte is not a whole unit.
    file.Seek(0, PFILE_SEEK_END);
    // The file now has 17 bytes. From position 16 only one is left, half of what a character
    // needs.
    file.WriteByte('z');
    file.Seek(-1, PFILE_SEEK_END);
    EXPECT_EQ(file.ReadChar(c), 18u);
    // Seeks again so that the check does not depend on where the failed read left the position.
    file.Seek(-1, PFILE_SEEK_END);
    char b = 0;
    EXPECT_EQ(file.ReadByte(b), 0u);
    EXPECT_EQ(b, 'z');
    EXPECT_EQ(file.ReadByte(b), 18u);
}

TEST(PFileLines, StringWritersRoundTripThroughDisk)
{
    ScratchFolder dir;
    std::string path = dir.Path("strings");
    PFileStdio file;
    ASSERT_EQ(file.Open(P(path), 3, 2), 0u);
    const PChar wide[] = u"W\u20ac\U0001F600";
    EXPECT_EQ(file.WriteString(wide), 0u);
    EXPECT_EQ(file.WriteString(PString(u"|")), 0u);
    EXPECT_EQ(file.WriteStringUtf16(PString(u"\n")), 0u);
    // Narrow strings go out byte for byte, while wide ones are written as UTF-16 units, so the
    // file mixes both.
    EXPECT_EQ(file.WriteString("bytes"), 0u);
    EXPECT_EQ(file.WriteString(PByteString("\xc3\xa9")), 0u);
    EXPECT_EQ(file.WriteString(""), 0u);
    EXPECT_EQ(file.WriteString(PString()), 0u);
    EXPECT_EQ(file.WriteChar(u'\u00fc'), 0u);
    EXPECT_EQ(file.WriteUtf16Char(u'!'), 0u);
    EXPECT_EQ(file.WriteByte('.'), 0u);
    ASSERT_EQ(file.Close(), 0u);

    std::u16string expectWide = u"W\u20ac\U0001F600|\n";
    std::string expected(reinterpret_cast<const char*>(expectWide.data()), expectWide.size() * 2);
    expected += "bytes\xc3\xa9";
    const char16_t tail[] = u"\u00fc!";
    // The array holds three units with its closing zero; 4 bytes take just the two characters.
    expected.append(reinterpret_cast<const char*>(tail), 4);
    expected += ".";
    EXPECT_EQ(ReadRaw(path), expected);

    ASSERT_EQ(file.Open(P(path), 1, 4), 0u);
    PString line;
    // The line ends at the wide newline, so the narrow bytes behind it are not read as UTF-16.
    ASSERT_EQ(file.ReadLine(line), 0u);
    EXPECT_TRUE(line == u"W\u20ac\U0001F600|\n");
}

// Records the size of every write and can refuse or shorten them.
class RecordingFile : public PFileMemoryBuffer {
public:
    uint32_t Write(const void* data, uint32_t count, uint32_t* written) override
    {
        // Recorded before a refusal, so failed attempts count too.
        writes.push_back(count);
        if (failWith)
            return failWith;
        // Reports success with a smaller count, as a short write does. The test against count
        // keeps the subtraction from wrapping below zero.
        uint32_t result = PFileMemoryBuffer::Write(data, shortBy < count ? count - shortBy : 0, written);
        return result;
    }
    std::vector<uint32_t> writes;
    uint32_t failWith = 0;
    uint32_t shortBy = 0;
};

TEST(PFileCopy, CopiesInPiecesOf4096)
{
    ScratchFolder dir;
    std::string content(10000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    WriteRaw(dir.Path("src"), content);
    PFileStdio source;
    ASSERT_EQ(source.Open(P(dir.Path("src")), 1, 4), 0u);
    source.Seek(123, PFILE_SEEK_SET);  // copying starts at 0 whatever the position

    RecordingFile target;
    ASSERT_EQ(target.Open(PString(), 3, 2), 0u);
    target.WriteString("pre-");  // the target's position is not reset
    ASSERT_EQ(source.CopyTo(&target), 0u);
    // The 4 is the "pre-" written above. The 10000 bytes follow as 4096 + 4096 + 1808.
    EXPECT_EQ(target.writes, (std::vector<uint32_t>{4, 4096, 4096, 1808}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target.GetData()) + 4, 10000), content);
    EXPECT_TRUE(source.IsEof());

    ScratchFolder empty;
    WriteRaw(empty.Path("e"), "");
    PFileStdio nothing;
    ASSERT_EQ(nothing.Open(P(empty.Path("e")), 1, 4), 0u);
    RecordingFile untouched;
    ASSERT_EQ(untouched.Open(PString(), 3, 2), 0u);
    EXPECT_EQ(nothing.CopyTo(&untouched), 0u);
    // An empty source leads to no write at all, not to a write of 0 bytes.
    EXPECT_TRUE(untouched.writes.empty());
}

TEST(PFileCopy, FailuresOfEitherSide)
{
    PFileMemoryBuffer source;
    ASSERT_EQ(source.Open(PString(), 3, 2), 0u);
    std::string content(5000, 'q');
    uint32_t n = 0;
    source.Write(content.data(), 5000, &n);

    RecordingFile refusing;
    refusing.Open(PString(), 3, 2);
    refusing.failWith = 22;
    // The target's own error code is passed on, and the single recorded write shows that copying
    // stops there.
    EXPECT_EQ(source.CopyTo(&refusing), 22u);
    EXPECT_EQ(refusing.writes.size(), 1u);

    RecordingFile shortWriter;
    shortWriter.Open(PString(), 3, 2);
    shortWriter.shortBy = 1;
    // Write returned 0 but took only 4095 of 4096 bytes, so CopyTo has to compare the counts
    // itself.
    EXPECT_EQ(source.CopyTo(&shortWriter), 7u);

    PFileMemoryBuffer sink;
    sink.Open(PString(), 3, 2);
    PFileStdio closed;
    EXPECT_EQ(closed.CopyTo(&sink), 10u);
    PFileMemoryBuffer fifo;  // a queue cannot seek
    fifo.OpenFifo();
    fifo.WriteString("abc");
    // Copying begins by going back to offset 0, and the queue's refusal of that is what comes out.
    EXPECT_EQ(fifo.CopyTo(&sink), 3u);
}

TEST(PFileCopy, SaveCopyToPath)
{
    ScratchFolder dir;
    PFileMemoryBuffer source;
    ASSERT_EQ(source.Open(PString(), 3, 2), 0u);
    std::string content(9000, 'k');
    uint32_t n = 0;
    source.Write(content.data(), 9000, &n);

    // The old file is longer than the new contents, so leftovers at its end would show.
    WriteRaw(dir.Path("copy"), std::string(20000, 'o'));  // replaced, not merged
    EXPECT_EQ(source.SaveCopyToPath(P(dir.Path("copy"))), 0u);
    EXPECT_EQ(ReadRaw(dir.Path("copy")), content);

    EXPECT_EQ(source.SaveCopyToPath(P(dir.Path("missing/copy"))), 1u);
    EXPECT_EQ(source.SaveCopyToPath(P(dir.Root())), 1u);
    EXPECT_EQ(source.SaveCopyToPath(u"pfileandroidasset://x"), 3u);
    // 9000 bytes are too many to wait in the stream's buffer, so a write fails with 7. The short
    // text below fits and fails only at the close, with 16.
    EXPECT_EQ(source.SaveCopyToPath(u"/dev/full"), 7u);
    // Bytes the disk refused while closing are a failure, not a short copy.
    PFileMemoryBuffer small;
    ASSERT_EQ(small.Open(PString(), 3, 2), 0u);
    small.WriteString("fits in the stream's buffer");
    EXPECT_EQ(small.SaveCopyToPath(u"/dev/full"), 16u);
}

TEST(PFileOpenByPath, ResultsAndResourcePaths)
{
    ScratchFolder dir;
    // If a resource path were taken for an ordinary relative one, its file would land in this
    // folder and the emptiness check would see it.
    ASSERT_EQ(chdir(dir.Root().c_str()), 0);
    uint32_t code = 99;
    EXPECT_EQ(PFileOpenByPath(u"pfileandroidasset://db/x", 2, 2, &code), nullptr);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(PFileOpenByPath(u"pfileandroidresource://1", 2, 8, &code), nullptr);
    EXPECT_EQ(code, 3u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Root()));  // the disk was not touched
    EXPECT_TRUE(PFileIsPlatformResourcePath(u"pfileandroidresource://a"));
    // The prefix must match in case and stand at the very start.
    EXPECT_FALSE(PFileIsPlatformResourcePath(u"PFileAndroidAsset://a"));
    EXPECT_FALSE(PFileIsPlatformResourcePath(u"x/pfileandroidasset://a"));

    EXPECT_EQ(PFileOpenByPath(P(dir.Path("none")), 1, 4, &code), nullptr);
    EXPECT_EQ(code, 14u);
    // The pointer for the code may be left out.
    EXPECT_EQ(PFileOpenByPath(P(dir.Path("none")), 1, 4), nullptr);
    // The caller owns the file that is returned, hence the unique_ptr.
    std::unique_ptr<PFileStdio> file(PFileOpenByPath(P(dir.Path("made")), 2, 1, &code));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(file->IsOpen());
    // Leaves the scratch folder before it goes away, so that later tests do not run in a folder
    // that is gone.
    ASSERT_EQ(chdir("/"), 0);
}

}  // namespace

// A replacement that finds the disk full leaves the old file whole, takes
// its temporary file away, and says why in the system's own terms.
TEST(PFileReplacement, AFullDiskKeepsTheOldFileAndTellsWhy)
{
    FullFileSystem disk;
    std::string why;
    // Where such a file system cannot be set up, the test is skipped with the reason instead of
    // failing.
    if (!disk.Make(&why))
        GTEST_SKIP() << why;
    const std::string path = disk.GetPath() + "/dash.zph";
    {
        // The unnamed stream closes at the end of the statement, so the old bytes are written
        // before Fill takes the remaining space.
        std::ofstream(path) << "old bytes";
    }
    ASSERT_TRUE(disk.Fill());
    const std::vector<char> content(64 * 1024, 'n');
    PFileReplacement replacement(PString(Utf8ToWideString(path.c_str())));
    // Creating the empty file may still find room; the bytes cannot.
    const bool saved = replacement.Begin() && replacement.Write(content.data(), content.size()) && replacement.Commit();
    EXPECT_FALSE(saved);
    // The chain of calls stops at the first failure, so this is the error of the step that ran out
    // of room. It is read before Abandon, which does work of its own.
    EXPECT_EQ(replacement.GetErrorNumber(), ENOSPC) << std::strerror(replacement.GetErrorNumber());
    replacement.Abandon();
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "old bytes");
    // Counted only after Abandon, which has to remove whatever Begin created.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(disk.GetPath())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);  // the old file and the filler: no temporary file left
}
