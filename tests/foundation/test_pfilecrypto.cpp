/*
 * Checks the container format from both sides, writer and reader. On the writing side, plain bytes
 * go through a PFileCrypto into a memory or disk file, Close adds the pending chunk and the
 * trailer, and the raw result is then compared with the layout offset by offset. On the reading
 * side, containers are assembled by hand, damaged at recorded offsets if need be, and drained
 * while error codes and delivered byte counts are watched. A Python script run through python3
 * serves as a second implementation for both format versions. The remaining tests cover the
 * opening helpers, mode checks, failing disks and the whole-buffer writer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/pencoder.h"
#include "foundation/pfilecrypto.h"
#include "foundation/pfilememorybuffer.h"
#include "filetesthelpers.h"

namespace {

namespace fs = std::filesystem;
using filetest::FullFile;

// Plain bytes in a full chunk. The writer cuts its data at this size, and the reader refuses a
// chunk that decodes to more.
const uint32_t kChunk = PFILECRYPTO_CHUNK_SIZE;

PString P(const std::string& utf8) { return Utf8ToWideString(utf8.c_str()); }

std::string ReadDisk(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An existing file is replaced. The stream is a temporary that dies at the end of the statement,
// so the bytes are flushed and the file is closed before the caller opens the path again.
void WriteDisk(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Log-like text that compresses but not trivially; the seed varies it.
std::string LogText(size_t n, unsigned seed = 7)
{
    std::string s;
    // A fixed seed gives the same text on each run, so a failure can be repeated. Different seeds
    // are used where swapped chunks must show up as different data.
    std::mt19937 gen(seed);
    while (s.size() < n)
        s += std::to_string(gen() % 100000) + ",RPM," + std::to_string(700 + gen() % 6000) + ",MAP,98\r\n";
    // The loop overshoots by up to one line, so the text is cut to exactly n bytes and may end in
    // the middle of a line. For n = 0 the loop doesn't run and the result is empty.
    s.resize(n);
    return s;
}

// Reads four bytes, lowest first: 0A 01 00 00 gives 0x10A, or 266. The caller must make sure that
// at + 3 is inside the string.
uint32_t Le32(const std::string& b, size_t at)
{
    // Each char goes through uint8_t first because char may be signed; a byte of FF would
    // otherwise widen to FFFFFFFF and spoil the bytes above it.
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
// The version 1 counterpart with the highest byte first: 00 00 01 0A gives 266.
uint32_t Be32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}
// The upper half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
// undefined.
uint64_t Le64(const std::string& b, size_t at) { return Le32(b, at) | uint64_t(Le32(b, at + 4)) << 32; }
uint64_t Be64(const std::string& b, size_t at) { return uint64_t(Be32(b, at)) << 32 | Be32(b, at + 4); }
// Overwrites four bytes in place, so the string must already reach at + 4. It doesn't grow the
// string.
void PutLe32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

// A fresh directory for one test, removed with all its contents when the object goes out of scope,
// also when an ASSERT leaves the test early.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in the buffer it is given, so it needs a writable
        // string that ends in them.
        std::string pattern = (fs::temp_directory_path() / "drivalto-crypto-XXXXXX").string();
        m_Path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(m_Path); }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

// The independent reader and writer beside this file.
std::string ToolPath() { return (fs::path(DRIVALTO_FIXTURES_DIR).parent_path() / "foundation" / "container_tool.py").string(); }

// A seekable memory file holding a copy of the bytes, at position 0.
std::unique_ptr<PFileMemoryBuffer> MemFile(const std::string& bytes)
{
    // The file is opened for both reading and writing because it is filled here and then handed to
    // a container that reads it.
    auto f = std::make_unique<PFileMemoryBuffer>();
    EXPECT_EQ(f->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS), 0u);
    uint32_t n = 0;
    if (!bytes.empty()) {
        EXPECT_EQ(f->Write(bytes.data(), uint32_t(bytes.size()), &n), 0u);
    }
    // The write left the position at the end; a reader attached there would find no header.
    EXPECT_EQ(f->Seek(0, PFILE_SEEK_SET), 0u);
    return f;
}

// Copies the whole content whatever the current position is, so the result stays valid after the
// file is gone.
std::string MemBytes(PFileMemoryBuffer& f)
{
    int64_t size = 0;
    f.GetDataSize(&size);
    return std::string(reinterpret_cast<const char*>(f.GetData()), size_t(size));
}

// The code of the read that ended the loop, and the bytes gathered up to then.
struct Drained {
    uint32_t rc = 0;
    std::string bytes;
};

// Reads in uneven pieces until a read fails.
Drained ReadUntilError(PFile& f, uint32_t piece = 7001)
{
    Drained d;
    std::vector<char> buf(piece);
    for (;;) {
        uint32_t got = 0;
        d.rc = f.Read(buf.data(), piece, &got);
        // Appended before the code is looked at, so bytes handed over together with an error would
        // be counted too. The loop ends on an error code alone, so the file must fail at its end
        // rather than return 0 with no bytes for ever.
        d.bytes.append(buf.data(), got);
        if (d.rc != 0)
            return d;
    }
}

// Reads as a well-behaved caller does: until the container says it is at its end.
std::string ReadToEof(PFile& f, uint32_t piece = 7001)
{
    std::string out;
    std::vector<char> buf(piece);
    // Depends on the container knowing its plain size. Without a usable trailer IsEof is true from
    // the start and this would return an empty string; such tests use ReadUntilError instead.
    while (!f.IsEof()) {
        uint32_t got = 0;
        uint32_t rc = f.Read(buf.data(), piece, &got);
        out.append(buf.data(), got);
        if (rc != 0) {
            ADD_FAILURE() << "read failed with " << rc << " after " << out.size() << " bytes";
            break;
        }
    }
    return out;
}

// Writes through a container into a memory file in uneven pieces.
std::string WriteToMemory(const std::string& plain, uint32_t type, uint32_t piece = 5003)
{
    // Declared before the container so that it outlives it: the container writes to it until Close
    // and is destroyed first.
    PFileMemoryBuffer mem;
    mem.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    PFileCrypto c;
    EXPECT_EQ(c.Attach(&mem, false, false, type), 0u);
    for (size_t at = 0; at < plain.size(); at += piece) {
        // The last piece is whatever remains. With 12000 bytes and pieces of 5003 the writes are
        // 5003, 5003 and 1994 bytes, so chunk ends don't fall on write ends.
        uint32_t n = uint32_t(std::min<size_t>(piece, plain.size() - at)), written = 0;
        EXPECT_EQ(c.Write(plain.data() + at, n, &written), 0u);
        EXPECT_EQ(written, n);
    }
    // Must come before the bytes are taken, since Close writes the last short chunk and the
    // trailer.
    EXPECT_EQ(c.Close(), 0u);
    return MemBytes(mem);
}

// Lays a container out byte by byte from the format, without the class's
// writer, so the reader is checked against the layout itself.
struct Built {
    std::string bytes;
    // Offset of each chunk's 64-byte header, in order. Its encoded bytes start 64 further on.
    std::vector<size_t> chunkAt;
    size_t trailerAt = 0;
    std::string plain;
};

struct TestChunk {
    uint32_t type;
    std::string plain;
};

// Each TestChunk becomes exactly one chunk, with no cutting or merging, so a test can make empty
// chunks or ones above 32768 bytes that the class's writer would not produce. The encoding itself
// comes from EncodeBuffer; just the framing around it is independent.
Built BuildContainer(int version, const std::vector<TestChunk>& chunks)
{
    Built b;
    bool big = version == 1;
    // Stores the low width bytes of v in the byte order of the version. With v = 266 and width 4,
    // version 1 gets 00 00 01 0A and version 2 gets 0A 01 00 00. The target must already have its
    // full size.
    auto put = [&](std::string& s, size_t at, uint64_t v, int width) {
        for (int i = 0; i < width; ++i)
            s[at + (big ? width - 1 - i : i)] = char(v >> (8 * i));
    };
    b.bytes = std::string(64, '\0');
    b.bytes.replace(0, 4, "KVXF");
    b.bytes[4] = char(version);
    uint32_t index = 0;
    for (const auto& c : chunks) {
        uint8_t* enc = nullptr;
        uint32_t n = 0;
        EXPECT_EQ(EncodeBuffer(c.plain.data(), uint32_t(c.plain.size()), &enc, &n, c.type), 0u);
        std::string head(64, '\0');
        head.replace(0, 4, "KVXC");
        head[5] = char(c.type);
        put(head, 8, c.plain.size(), 4);
        put(head, 12, n, 4);
        put(head, 16, index++, 4);
        // Taken before the header is appended, so it points at the chunk magic. The first entry is
        // 64, just behind the file header.
        b.chunkAt.push_back(b.bytes.size());
        b.bytes += head;
        b.bytes.append(reinterpret_cast<char*>(enc), n);
        // The encoder allocated this buffer, so it is released through its own function once the
        // bytes have been copied.
        FreeEncodedBuffer(enc);
        b.plain += c.plain;
    }
    // The plain total has a different home in each version: version 1 keeps it in the file header
    // at byte 8 and leaves trailer bytes 48 to 55 zero, version 2 puts it at trailer byte 48. The
    // chunk count is at trailer byte 56 in both.
    std::string trailer(64, '\0');
    if (big)
        put(b.bytes, 8, b.plain.size(), 8);
    else
        put(trailer, 48, b.plain.size(), 8);
    put(trailer, 56, index, 4);
    trailer.replace(60, 4, "KVXZ");
    b.trailerAt = b.bytes.size();
    b.bytes += trailer;
    return b;
}

// ---- Layout ----

TEST(Container, EmptyFileIsHeaderAndTrailer)
{
    std::string bytes = WriteToMemory("", 103);
    // 64 bytes of header and 64 of trailer, with no chunk between. The trailer starts at 64, which
    // puts its total at 64 + 48 = 112, its count at 120 and its magic at 124.
    ASSERT_EQ(bytes.size(), 128u);
    EXPECT_EQ(bytes.substr(0, 4), "KVXF");
    EXPECT_EQ(bytes[4], 2);
    EXPECT_EQ(bytes.substr(5, 59), std::string(59, '\0'));
    EXPECT_EQ(bytes.substr(64, 48), std::string(48, '\0'));
    EXPECT_EQ(Le64(bytes, 112), 0u);
    EXPECT_EQ(Le32(bytes, 120), 0u);
    EXPECT_EQ(bytes.substr(124), "KVXZ");

    auto mem = MemFile(bytes);
    PFileCrypto c;
    ASSERT_EQ(c.Attach(mem.get(), false, true, 103), 0u);
    // Starts at an impossible value so that a call which leaves it untouched can't pass; the 99 in
    // got below serves the same end.
    int64_t size = -5;
    EXPECT_EQ(c.GetSize(&size), 0u);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(c.IsEof());
    char buf[16];
    uint32_t got = 99;
    // Reading at the end is an error and not a success with zero bytes: the reader looks for a
    // chunk header and finds the trailer magic.
    EXPECT_EQ(c.Read(buf, sizeof buf, &got), uint32_t(PFILECRYPTO_ERR_CHUNK));
    EXPECT_EQ(got, 0u);
}

// Walks the chunks by their encoded lengths. For 32769 bytes of type 0 the headers are at 64 and
// 64 + 64 + 32768 = 32896, the trailer is at 32896 + 64 + 1 = 32961, and the file ends at 33025.
// For 32768 bytes there must be one chunk and no empty one after it.
TEST(Container, ChunksAreCutAt32768Bytes)
{
    struct Case {
        size_t length;
        std::vector<uint32_t> plainLengths;
    } cases[] = {{1, {1}}, {kChunk, {kChunk}}, {kChunk + 1, {kChunk, 1}}, {3 * kChunk, {kChunk, kChunk, kChunk}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string plain = LogText(c.length);
        // Copy chunks show the plain bytes where the encoded ones go.
        for (uint32_t type : {0u, 103u}) {
            std::string bytes = WriteToMemory(plain, type, 32768);
            size_t at = 64;
            for (uint32_t i = 0; i < c.plainLengths.size(); ++i) {
                ASSERT_LE(at + 64, bytes.size());
                EXPECT_EQ(bytes.substr(at, 4), "KVXC");
                EXPECT_EQ(uint8_t(bytes[at + 5]), type);
                EXPECT_EQ(Le32(bytes, at + 8), c.plainLengths[i]);
                EXPECT_EQ(Le32(bytes, at + 16), i);
                uint32_t encoded = Le32(bytes, at + 12);
                if (type == 0) {
                    EXPECT_EQ(bytes.substr(at + 64, encoded), plain.substr(size_t(i) * kChunk, c.plainLengths[i]));
                }
                at += 64 + encoded;
            }
            // The walk must end exactly one trailer before the end of the file, which rules out
            // stray bytes between chunks.
            ASSERT_EQ(at + 64, bytes.size());
            EXPECT_EQ(Le64(bytes, at + 48), c.length);
            EXPECT_EQ(Le32(bytes, at + 56), c.plainLengths.size());
        }
    }
}

// Flush ends the current chunk early, so two writes of 10 bytes with a Flush between them become
// two chunks instead of one chunk of 20.
TEST(Container, FlushWritesAShortChunk)
{
    PFileMemoryBuffer mem;
    mem.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    PFileCrypto c;
    ASSERT_EQ(c.Attach(&mem, false, false, 0), 0u);
    EXPECT_EQ(c.Flush(), 0u);  // nothing pending: no chunk
    uint32_t n = 0;
    EXPECT_EQ(c.Write("0123456789", 10, &n), 0u);
    EXPECT_EQ(c.Flush(), 0u);
    EXPECT_EQ(c.Write("abcdefghij", 10, &n), 0u);
    int64_t size = 0;
    EXPECT_EQ(c.GetSize(&size), 0u);
    // The size while writing counts the 10 bytes already in a chunk and the 10 still pending.
    EXPECT_EQ(size, 20);
    EXPECT_EQ(c.Close(), 0u);
    std::string b = MemBytes(mem);
    // With type 0 the encoded bytes are as long as the plain ones, so this is 64 + 74 + 74 + 64 =
    // 276. The second chunk header is at 64 + 74 = 138 and the trailer at 212, which puts the
    // count at 268 and the total at 260.
    ASSERT_EQ(b.size(), 64u + 2 * (64 + 10) + 64);
    EXPECT_EQ(Le32(b, 64 + 8), 10u);
    EXPECT_EQ(Le32(b, 64 + 16), 0u);
    EXPECT_EQ(b.substr(128, 10), "0123456789");
    EXPECT_EQ(Le32(b, 138 + 8), 10u);
    EXPECT_EQ(Le32(b, 138 + 16), 1u);
    EXPECT_EQ(Le32(b, b.size() - 8), 2u);
    EXPECT_EQ(Le64(b, b.size() - 16), 20u);
}

// ---- Round trips ----

TEST(Container, HundredKilobytesRoundTripWithEveryComposite)
{
    TempDir dir;
    // 102400 bytes make three full chunks and one of 4096, so both chunk sizes occur.
    std::string plain = LogText(100 * 1024);
    for (uint32_t type : {100u, 101u, 102u, 103u, 104u, 0u, 3u, 6u}) {
        SCOPED_TRACE(type);
        std::string path = dir / ("file" + std::to_string(type));
        ASSERT_EQ(WriteBufferToFile(P(path), plain.data(), uint32_t(plain.size()), type, nullptr), 0u);
        // For type 0 WriteBufferToFile writes the bare bytes with no container around them, so the
        // disk content is compared directly. PFileCrypto with type 0 does write a container.
        if (type == 0) {
            EXPECT_TRUE(ReadDisk(path) == plain);
            continue;
        }
        uint32_t error = 99;
        std::unique_ptr<PFile> f(OpenDecodedPath(P(path), &error));
        ASSERT_TRUE(f);
        EXPECT_EQ(error, 0u);
        EXPECT_EQ(f->GetType(), PFILE_TYPE_CRYPTO);
        int64_t size = 0;
        EXPECT_EQ(f->GetSize(&size), 0u);
        EXPECT_EQ(size, int64_t(plain.size()));
        EXPECT_FALSE(f->IsEof());
        EXPECT_TRUE(ReadToEof(*f) == plain);
        EXPECT_EQ(f->Close(), 0u);
    }
}

// The type byte in each chunk header picks the decoder, so the 103 passed to Attach has no bearing
// on reading. An empty chunk in the middle must neither end the data nor disturb the chunk after
// it.
TEST(Container, ReadsSpanChunksOfMixedTypes)
{
    Built b = BuildContainer(2, {{6, LogText(kChunk, 1)}, {103, LogText(kChunk, 2)}, {104, LogText(kChunk, 3)},
                                 {0, ""}, {100, LogText(kChunk, 4)}, {8, LogText(100, 5)}});
    auto mem = MemFile(b.bytes);
    PFileCrypto c;
    ASSERT_EQ(c.Attach(mem.get(), false, true, 103), 0u);
    // 10000-byte reads straddle every chunk end.
    std::string got = ReadToEof(c, 10000);
    EXPECT_TRUE(got == b.plain);
    EXPECT_EQ(got.size(), 4 * kChunk + 100);
}

// Six containers, an empty and a four-chunk one for each type, are decoded by a single Python
// process: each round adds an input and output pair to the command. A writer and reader that
// shared the same mistake would pass a round trip but not this.
TEST(Container, PythonDecoderReadsOurContainers)
{
    TempDir dir;
    std::string cmd = "python3 '" + ToolPath() + "' decode";
    std::vector<std::pair<std::string, std::string>> expected;  // plain output file, plain bytes
    for (uint32_t type : {6u, 104u, 0u}) {
        for (size_t length : {size_t(0), size_t(100 * 1024)}) {
            std::string name = std::to_string(type) + "-" + std::to_string(length);
            std::string plain = LogText(length), in = dir / name, out = dir / (name + ".plain");
            PFileCrypto c;
            ASSERT_EQ(c.OpenWithEncoding(P(in), PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS, type), 0u);
            uint32_t n = 0;
            ASSERT_EQ(c.Write(plain.data(), uint32_t(plain.size()), &n), 0u);
            // The container must be complete on disk before the script opens it.
            ASSERT_EQ(c.Close(), 0u);
            cmd += " '" + in + "' '" + out + "'";
            expected.emplace_back(out, plain);
        }
    }
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const auto& e : expected)
        EXPECT_TRUE(ReadDisk(e.first) == e.second) << e.first;
}

// Covers both directions of the older layout: our reader takes a file from the script, and the
// script takes one from our writer. Version 1 numbers are big-endian, hence Be32 and Be64.
TEST(Container, ReadsVersion1Files)
{
    TempDir dir;
    // 66313 bytes, or two full chunks and one of 777, which is the chunk count of 3 checked below.
    std::string plain = LogText(2 * kChunk + 777);
    // One written by the Python tool, one by our own version-1 writer.
    std::string source = dir / "plain", py = dir / "python.v1", own = dir / "own.v1";
    WriteDisk(source, plain);
    std::string tool = ToolPath();
    std::string cmd = "python3 '" + tool + "' encode-v1 '" + source + "' '" + py + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    {
        PFileCryptoV1 writer;
        ASSERT_EQ(writer.OpenWithEncoding(P(own), PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS, 6), 0u);
        uint32_t n = 0;
        ASSERT_EQ(writer.Write(plain.data(), uint32_t(plain.size()), &n), 0u);
        ASSERT_EQ(writer.Close(), 0u);
    }
    std::string ownBytes = ReadDisk(own);
    EXPECT_EQ(ownBytes[4], 1);
    EXPECT_EQ(Be64(ownBytes, 8), plain.size());
    EXPECT_EQ(Be32(ownBytes, 64 + 8), kChunk);
    EXPECT_EQ(Be32(ownBytes, ownBytes.size() - 8), 3u);
    EXPECT_EQ(ownBytes.substr(ownBytes.size() - 16, 8), std::string(8, '\0'));
    // The / operator binds more tightly than +, so the path is joined before the quotes are added.
    cmd = "python3 '" + tool + "' decode '" + own + "' '" + dir / "own.plain" + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;  // the v1 writer's layout, seen from outside
    EXPECT_TRUE(ReadDisk(dir / "own.plain") == plain);

    for (const std::string& path : {py, own}) {
        SCOPED_TRACE(path);
        PFileCrypto c;
        ASSERT_EQ(c.Open(P(path), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING), 0u);
        EXPECT_FALSE(c.IsVersion2Mode());
        EXPECT_TRUE(c.IsOpen());
        int64_t size = 0;
        EXPECT_EQ(c.GetSize(&size), 0u);
        EXPECT_EQ(size, int64_t(plain.size()));
        // One byte less than the total, so a single read crosses all three chunks and stops just
        // short. IsEof has to be false there and turn true after the last byte, without a failing
        // read in between.
        std::vector<char> buf(plain.size() - 1);
        uint32_t got = 0;
        ASSERT_EQ(c.Read(buf.data(), uint32_t(buf.size()), &got), 0u);
        EXPECT_EQ(got, buf.size());
        EXPECT_FALSE(c.IsEof());
        char last = 0;
        ASSERT_EQ(c.Read(&last, 1, &got), 0u);
        EXPECT_TRUE(c.IsEof());
        EXPECT_TRUE(std::string(buf.data(), buf.size()) + last == plain);
        EXPECT_EQ(c.Close(), 0u);
        // The next attach is version 2 again.
        auto mem = MemFile(WriteToMemory("x", 6));
        ASSERT_EQ(c.Attach(mem.get(), false, true, 103), 0u);
        EXPECT_TRUE(c.IsVersion2Mode());
    }
}

// ---- Opening helpers ----

TEST(Container, OpenDecodedPathFallsBackToPlainFiles)
{
    TempDir dir;
    std::string text = dir / "text.xml", v3 = dir / "v3", missing = dir / "missing";
    // These 19 bytes are fewer than a container header, so being too short for one also counts as
    // plain.
    WriteDisk(text, "<root>plain</root>\n");
    uint32_t error = 99;
    std::unique_ptr<PFile> f(OpenDecodedPath(P(text), &error));
    ASSERT_TRUE(f);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(f->GetType(), PFILE_TYPE_STDIO);
    EXPECT_EQ(ReadUntilError(*f).bytes, "<root>plain</root>\n");

    std::string bytes = WriteToMemory("data", 6);
    bytes[4] = 3;
    WriteDisk(v3, bytes);
    EXPECT_EQ(OpenDecodedPath(P(v3), &error), nullptr);
    EXPECT_EQ(error, uint32_t(PFILECRYPTO_ERR_VERSION));

    EXPECT_EQ(OpenDecodedPath(P(missing), &error), nullptr);
    EXPECT_EQ(error, uint32_t(PFILE_ERR_NOT_FOUND));
}

// Tells when it is deleted.
class WatchedFile : public PFileMemoryBuffer {
public:
    explicit WatchedFile(bool* deleted) : m_Deleted(deleted) {}
    ~WatchedFile() override { *m_Deleted = true; }

private:
    bool* m_Deleted;
};

// Three outcomes are told apart by the pointer: a new file for a container, the same file for
// plain data, and null for an error. Being told to delete the inner file matters just in the last
// case.
TEST(Container, OpenDecodedPFileKeepsTheInnerFileTheCallers)
{
    auto container = MemFile(WriteToMemory("inside", 103));
    uint32_t error = 99;
    PFile* f = OpenDecodedPFile(container.get(), true, &error);
    ASSERT_NE(f, container.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(ReadUntilError(*f).bytes, "inside");
    delete f;
    EXPECT_TRUE(container->IsOpen());  // not owned by the container

    auto plain = MemFile("A plain file, long enough to hold a whole container header of 64 bytes.");
    char skip[3];
    uint32_t got = 0;
    plain->Read(skip, 3, &got);
    plain->Seek(0, PFILE_SEEK_SET);
    // The text is longer than a header, so here the magic decides and not the length. The error is
    // set although the call gives back a usable file, so a caller has to test the pointer and not
    // the code.
    EXPECT_EQ(OpenDecodedPFile(plain.get(), true, &error), plain.get());
    EXPECT_EQ(error, uint32_t(PFILECRYPTO_ERR_NOT_CONTAINER));
    int64_t at = -1;
    EXPECT_EQ(plain->Tell(&at), 0u);
    EXPECT_EQ(at, 0);  // rewound

    std::string v3 = WriteToMemory("x", 6);
    v3[4] = 3;
    for (bool deleteInner : {false, true}) {
        bool deleted = false;
        auto* inner = new WatchedFile(&deleted);
        inner->Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
        inner->Write(v3.data(), uint32_t(v3.size()), &got);
        inner->Seek(0, PFILE_SEEK_SET);
        EXPECT_EQ(OpenDecodedPFile(inner, deleteInner, &error), nullptr);
        EXPECT_EQ(error, uint32_t(PFILECRYPTO_ERR_VERSION));
        // On failure the flag settles who deletes the inner file. After true the pointer is
        // dangling, so the test deletes it itself in the false case alone.
        EXPECT_EQ(deleted, deleteInner);
        if (!deleteInner)
            delete inner;
    }
}

// ---- Modes and argument checks ----

TEST(Container, OperationsCheckStateAndArguments)
{
    TempDir dir;
    std::string path = dir / "f";
    PFileCrypto c;
    char buf[4];
    uint32_t n = 0;
    int64_t v = 0;
    // Detached.
    EXPECT_EQ(c.Close(), uint32_t(PFILE_ERR_NOT_OPEN));
    EXPECT_EQ(c.Read(buf, 4, &n), uint32_t(PFILE_ERR_NOT_OPEN));
    EXPECT_EQ(c.Write(buf, 4, &n), uint32_t(PFILE_ERR_NOT_OPEN));
    EXPECT_EQ(c.Flush(), 0u);
    EXPECT_TRUE(c.IsEof());
    EXPECT_FALSE(c.IsOpen());
    EXPECT_EQ(c.GetType(), PFILE_TYPE_CRYPTO);

    // The path doesn't exist, yet the first six rows fail on their flags, so those checks come
    // before the file is looked up. The last two have valid flags and get as far as finding it
    // missing.
    struct OpenCase {
        uint32_t access, disposition, rc;
    } opens[] = {
        {PFILE_ACCESS_READ, PFILE_CREATE_ALWAYS, PFILE_ERR_DISPOSITION},
        {PFILE_ACCESS_READ, PFILE_OPEN_ALWAYS, PFILE_ERR_DISPOSITION},
        {PFILE_ACCESS_WRITE, PFILE_OPEN_EXISTING, PFILE_ERR_DISPOSITION},
        {PFILE_ACCESS_WRITE, PFILE_OPEN_ALWAYS, PFILE_ERR_DISPOSITION},
        {PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_OPEN_EXISTING, PFILE_ERR_ACCESS},
        {PFILE_ACCESS_APPEND, PFILE_CREATE_ALWAYS, PFILE_ERR_ACCESS},
        {PFILE_ACCESS_READ, PFILE_OPEN_EXISTING, PFILE_ERR_NOT_FOUND},
        {PFILE_ACCESS_WRITE, PFILE_TRUNCATE_EXISTING, PFILE_ERR_NOT_FOUND},
    };
    for (const auto& o : opens) {
        EXPECT_EQ(c.OpenWithEncoding(P(path), o.access, o.disposition, 6), o.rc) << o.access << " " << o.disposition;
        EXPECT_FALSE(c.IsOpen());
    }
    // None of the refused opens may leave a file behind, and the CREATE_NEW open below depends on
    // that too.
    EXPECT_FALSE(fs::exists(path));

    // Writing.
    ASSERT_EQ(c.OpenWithEncoding(P(path), PFILE_ACCESS_WRITE, PFILE_CREATE_NEW, 6), 0u);
    EXPECT_EQ(c.OpenWithEncoding(P(path), PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS, 6), uint32_t(PFILE_ERR_ALREADY_OPEN));
    EXPECT_EQ(c.Read(buf, 4, &n), uint32_t(PFILE_ERR_ACCESS));
    EXPECT_TRUE(c.IsEof());
    // The first pass runs while writing; its tail closes the container and opens it again for
    // reading, so the second pass repeats the same three checks in the other mode.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(c.Seek(0, PFILE_SEEK_SET), uint32_t(PFILE_ERR_NOT_SUPPORTED));
        EXPECT_EQ(c.Tell(&v), uint32_t(PFILE_ERR_NOT_SUPPORTED));
        EXPECT_EQ(c.SetSize(0), uint32_t(PFILE_ERR_NOT_SUPPORTED));
        if (i == 0) {
            // Succeeds after the refused second open and the refused read, so neither harmed the
            // container being written.
            EXPECT_EQ(c.Write("abcd", 4, &n), 0u);
            EXPECT_EQ(c.Close(), 0u);
            EXPECT_EQ(c.Seek(0, PFILE_SEEK_SET), uint32_t(PFILE_ERR_NOT_SUPPORTED));
            ASSERT_EQ(c.Open(P(path), PFILE_ACCESS_READ, PFILE_OPEN_EXISTING), 0u);
        }
    }
    // Reading.
    EXPECT_EQ(c.Write(buf, 4, &n), uint32_t(PFILE_ERR_ACCESS));
    EXPECT_EQ(ReadUntilError(c).bytes, "abcd");
    EXPECT_EQ(c.Flush(), 0u);
    EXPECT_EQ(c.Close(), 0u);
    EXPECT_EQ(uint8_t(ReadDisk(path)[64 + 5]), 6);  // the chosen type
}

TEST(Container, AttachClosesTheContainerFirst)
{
    PFileMemoryBuffer first;
    first.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
    PFileCrypto c;
    ASSERT_EQ(c.Attach(&first, false, false, 7), 0u);
    uint32_t n = 0;
    c.Write("pending", 7, &n);
    auto second = MemFile(WriteToMemory("second", 6));
    ASSERT_EQ(c.Attach(second.get(), false, true, 103), 0u);
    EXPECT_EQ(ReadUntilError(c).bytes, "second");
    // The first container was finished with its pending chunk.
    std::string b = MemBytes(first);
    // File header, chunk header, 7 bytes of data and trailer, 199 bytes in all. The trailer shows
    // that the first container was closed properly and not just dropped.
    EXPECT_EQ(b.size(), 64u + 64 + 7 + 64);
    EXPECT_EQ(uint8_t(b[64 + 5]), 7);
}

// The plain total is at the far end of the file, out of reach on a FIFO. The size is then unknown
// and IsEof gives true before anything is read, but the chunks can still be read one after
// another.
TEST(Container, StreamsThatCannotSeekAreReadWithoutTrailer)
{
    std::string plain = LogText(kChunk + 500);
    std::string bytes = WriteToMemory(plain, 103);
    PFileMemoryBuffer fifo;
    ASSERT_EQ(fifo.OpenFifo(), 0u);
    uint32_t n = 0;
    fifo.Write(bytes.data(), uint32_t(bytes.size()), &n);
    PFileCrypto c;
    ASSERT_EQ(c.Attach(&fifo, false, true, 103), 0u);
    int64_t size = 0;
    EXPECT_EQ(c.GetSize(&size), uint32_t(PFILECRYPTO_ERR_TRAILER));
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(c.IsEof());
    Drained d = ReadUntilError(c);
    EXPECT_TRUE(d.bytes == plain);
    EXPECT_EQ(d.rc, uint32_t(PFILECRYPTO_ERR_CHUNK));  // ran into the trailer
}

// ---- Damaged and hostile containers ----

TEST(Container, DamagedContainersGiveTheirCodes)
{
    // Three chunks of 32768, 32768 and 5000 bytes, so a fault in the second chunk has good data
    // before and after it.
    const Built v2 = BuildContainer(2, {{6, LogText(kChunk, 1)}, {103, LogText(kChunk, 2)}, {6, LogText(5000, 3)}});
    const Built v1 = BuildContainer(1, {{6, LogText(kChunk, 1)}, {6, LogText(100, 3)}});
    const size_t c0 = v2.chunkAt[0], c1 = v2.chunkAt[1], tr = v2.trailerAt, all = v2.plain.size();
    const size_t none = 0, first = kChunk;
    auto cut = [](const Built& b, size_t n) { return b.bytes.substr(0, n); };
    // Overwrites as many bytes as the replacement has. A zero byte must be passed as
    // std::string(1, '\0'), because the literal "\0" would convert to an empty string and change
    // nothing.
    auto edit = [](std::string s, size_t at, const std::string& with) {
        s.replace(at, with.size(), with);
        return s;
    };
    // Inverts a single bit, so the byte is sure to differ: 41 becomes 51.
    auto flip = [](const Built& b, size_t at) {
        std::string s = b.bytes;
        s[at] = char(s[at] ^ 0x10);
        return s;
    };
    // Sets the encoded length of a chunk in little-endian order, so it suits version 2 containers.
    auto length = [](const Built& b, size_t chunk, uint32_t v) {
        std::string s = b.bytes;
        PutLe32(s, chunk + 12, v);
        return s;
    };
    uint32_t encoded0 = Le32(v2.bytes, c0 + 12);
    // Two chunks that decode to more than 32768 bytes. The first is 1 MiB of zeros that packs into
    // few bytes, so the encoded length alone doesn't give it away.
    std::string bomb(1 << 20, '\0'), big(kChunk + 1000, 'x');

    // When attach isn't 0 the columns after it go unused. An intact file ends in ERR_CHUNK because
    // the reader runs into the trailer, one cut before the trailer in ERR_READ because the bytes
    // run out. A bad trailer costs version 2 its size alone, while version 1 refuses to attach. A
    // length 10 too long still lets the first chunk decode, but the next header is then sought 10
    // bytes late.
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t attach;       // result of Attach
        uint32_t read;         // first failing read
        size_t delivered;      // plain bytes delivered before it
        uint32_t size = 0;     // result of GetSize after attaching
    } cases[] = {
        {"intact", v2.bytes, 0, PFILECRYPTO_ERR_CHUNK, all},
        {"empty file", "", PFILE_ERR_READ, 0, none},
        {"cut in header", cut(v2, 10), PFILE_ERR_READ, 0, none},
        {"cut before header end", cut(v2, 63), PFILE_ERR_READ, 0, none},
        {"header only", cut(v2, 64), 0, PFILE_ERR_READ, none, PFILECRYPTO_ERR_TRAILER},
        {"cut in chunk header", cut(v2, c0 + 10), 0, PFILE_ERR_READ, none, PFILECRYPTO_ERR_TRAILER},
        {"chunk header only", cut(v2, c0 + 64), 0, PFILE_ERR_READ, none, PFILECRYPTO_ERR_TRAILER},
        {"cut in chunk body", cut(v2, c0 + 64 + encoded0 / 2), 0, PFILE_ERR_READ, none, PFILECRYPTO_ERR_TRAILER},
        {"cut after first chunk", cut(v2, c1), 0, PFILE_ERR_READ, first, PFILECRYPTO_ERR_TRAILER},
        {"no trailer", cut(v2, tr), 0, PFILE_ERR_READ, all, PFILECRYPTO_ERR_TRAILER},
        {"cut in trailer", cut(v2, v2.bytes.size() - 1), 0, PFILE_ERR_READ, all, PFILECRYPTO_ERR_TRAILER},
        {"header magic", edit(v2.bytes, 0, "KVXG"), PFILECRYPTO_ERR_NOT_CONTAINER, 0, none},
        {"version 3", edit(v2.bytes, 4, "\x03"), PFILECRYPTO_ERR_VERSION, 0, none},
        {"version 0", edit(v2.bytes, 4, std::string(1, '\0')), PFILECRYPTO_ERR_VERSION, 0, none},
        {"header byte 5 ignored", edit(v2.bytes, 5, "\x07"), 0, PFILECRYPTO_ERR_CHUNK, all},
        {"chunk magic", edit(v2.bytes, c1, "KVXD"), 0, PFILECRYPTO_ERR_CHUNK, first},
        {"trailer magic", edit(v2.bytes, v2.bytes.size() - 4, "KVXY"), 0, PFILECRYPTO_ERR_CHUNK, all,
         PFILECRYPTO_ERR_TRAILER},
        {"encoded length 4 GB", length(v2, c0, 0xFFFFFFFF), 0, PFILECRYPTO_ERR_DECODE, none},
        {"encoded length over bound", length(v2, c0, PFILECRYPTO_MAX_ENCODED_CHUNK + 1), 0, PFILECRYPTO_ERR_DECODE,
         none},
        {"encoded length past the end", length(v2, c0, PFILECRYPTO_MAX_ENCODED_CHUNK), 0, PFILE_ERR_READ, none},
        {"encoded length short", length(v2, c0, encoded0 - 1), 0, PFILECRYPTO_ERR_DECODE, none},
        {"encoded length long", length(v2, c0, encoded0 + 10), 0, PFILECRYPTO_ERR_CHUNK, first},
        {"plain length and index ignored", edit(edit(v2.bytes, c0 + 8, "\x01\x02\x03\x04"), c0 + 16, "\x05\x06\x07\x08"),
         0, PFILECRYPTO_ERR_CHUNK, all},
        {"flipped zlib byte", flip(v2, c0 + 64 + encoded0 / 2), 0, PFILECRYPTO_ERR_DECODE, none},
        {"flipped ciphertext byte", flip(v2, c1 + 64 + 100), 0, PFILECRYPTO_ERR_DECODE, first},
        {"unknown type", edit(v2.bytes, c0 + 5, "\x04"), 0, PFILECRYPTO_ERR_DECODE, none},
        {"chunk over 32768 bytes", BuildContainer(2, {{0, big}}).bytes, 0, PFILECRYPTO_ERR_DECODE, none},
        {"decompression bomb", BuildContainer(2, {{6, bomb}}).bytes, 0, PFILECRYPTO_ERR_DECODE, none},
        {"v1 intact", v1.bytes, 0, PFILECRYPTO_ERR_CHUNK, v1.plain.size()},
        {"v1 byte 5", edit(v1.bytes, 5, "\x01"), PFILECRYPTO_ERR_VERSION, 0, none},
        {"v1 trailer magic", edit(v1.bytes, v1.bytes.size() - 1, "Y"), PFILECRYPTO_ERR_TRAILER, 0, none},
        {"v1 cut in trailer", cut(v1, v1.bytes.size() - 1), PFILECRYPTO_ERR_TRAILER, 0, none},
        {"v1 cut in header", cut(v1, 40), PFILE_ERR_READ, 0, none},
        {"v1 encoded length 4 GB",
         [&] {
             // Four FF bytes read the same in either byte order, so no big-endian writer is
             // needed.
             std::string s = v1.bytes;
             s.replace(v1.chunkAt[0] + 12, 4, "\xFF\xFF\xFF\xFF");
             return s;
         }(),
         0, PFILECRYPTO_ERR_DECODE, none},
    };
    // Reads smaller than a chunk go through the chunk buffer; larger ones
    // decode straight into the caller's buffer. Both roads must agree.
    for (uint32_t piece : {7001u, 3 * kChunk})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " piece " + std::to_string(piece));
        auto mem = MemFile(c.bytes);
        PFileCrypto f;
        // A refused Attach must leave the file at position 0, so that the caller can still use it
        // from the start.
        ASSERT_EQ(f.Attach(mem.get(), false, true, 103), c.attach);
        if (c.attach != 0) {
            EXPECT_FALSE(f.IsOpen());
            int64_t at = -1;
            EXPECT_EQ(mem->Tell(&at), 0u);
            EXPECT_EQ(at, 0);
            continue;
        }
        int64_t size = 0;
        EXPECT_EQ(f.GetSize(&size), c.size);
        Drained d = ReadUntilError(f, piece);
        EXPECT_EQ(d.rc, c.read);
        EXPECT_EQ(d.bytes.size(), c.delivered);
        // Whatever comes out is the start of the real data, and the failure sticks.
        const std::string& plain = c.name[0] == 'v' && c.name[1] == '1' ? v1.plain : v2.plain;
        if (c.bytes.size() > 4096) {
            EXPECT_TRUE(plain.compare(0, d.bytes.size(), d.bytes) == 0);
        }
        char one;
        uint32_t got = 9;
        // A read of one byte after the failure must give the same code again and set got to 0, so
        // the reader doesn't go on to a later chunk once one has failed.
        EXPECT_EQ(f.Read(&one, 1, &got), c.read);
        EXPECT_EQ(got, 0u);
        EXPECT_TRUE(f.IsOpen());
    }
}

// The 1000 empty chunks hold no plain bytes, so they must neither count as the end nor stop the
// search for the chunk that has some. The trailer's total of 20 keeps IsEof false until the text
// is out.
TEST(Container, EmptyChunksArePassedOver)
{
    std::vector<TestChunk> chunks(1000, TestChunk{0, ""});
    chunks.push_back({6, "after the empty ones"});
    Built b = BuildContainer(2, chunks);
    auto mem = MemFile(b.bytes);
    PFileCrypto c;
    ASSERT_EQ(c.Attach(mem.get(), false, true, 103), 0u);
    EXPECT_EQ(ReadToEof(c), "after the empty ones");
}

TEST(Container, PartialReadThenError)
{
    // The first read delivers what it copied; the next gives the error.
    Built b = BuildContainer(2, {{6, LogText(1000, 1)}, {6, LogText(1000, 2)}});
    std::string bytes = b.bytes;
    // Breaks the magic of the second chunk, so the first one is still good and 1000 of the 3000
    // bytes asked for can be delivered.
    bytes[b.chunkAt[1]] = 'X';
    auto mem = MemFile(bytes);
    PFileCrypto c;
    ASSERT_EQ(c.Attach(mem.get(), false, true, 103), 0u);
    std::vector<char> buf(3000);
    uint32_t got = 0;
    EXPECT_EQ(c.Read(buf.data(), 3000, &got), 0u);
    EXPECT_EQ(got, 1000u);
    EXPECT_EQ(c.Read(buf.data(), 3000, &got), uint32_t(PFILECRYPTO_ERR_CHUNK));
    EXPECT_EQ(got, 0u);
}

// ---- Writer failures ----

TEST(Container, WriteFailuresAreReported)
{
    {
        FullFile inner(10);
        PFileCrypto c;
        // The 64-byte file header doesn't fit into the 10 bytes there are. Attach writes it at
        // once, so the failure shows here and not at the first Write, and the position goes back
        // to 0.
        EXPECT_EQ(c.Attach(&inner, false, false, 6), uint32_t(PFILE_ERR_WRITE));
        EXPECT_FALSE(c.IsOpen());
        int64_t at = -1;
        inner.Tell(&at);
        EXPECT_EQ(at, 0);
    }
    {
        // The first chunk does not fit: the write reports what it took.
        FullFile inner(64 + 100);
        PFileCrypto c;
        ASSERT_EQ(c.Attach(&inner, false, false, 0), 0u);
        std::string plain = LogText(40000);
        uint32_t n = 0;
        EXPECT_EQ(c.Write(plain.data(), uint32_t(plain.size()), &n), uint32_t(PFILE_ERR_WRITE));
        // Of the 40000 bytes, 32768 filled the chunk buffer before the chunk was written and
        // failed; the other 7232 were never taken.
        EXPECT_EQ(n, kChunk);
        EXPECT_EQ(c.Close(), uint32_t(PFILE_ERR_WRITE));
        EXPECT_TRUE(c.IsOpen());  // stays attached; deleting it lets go
    }
    {
        // An encoder type that does not exist fails when the chunk is made.
        PFileMemoryBuffer inner;
        inner.Open(PString(), PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, PFILE_CREATE_ALWAYS);
        PFileCrypto c;
        // Attach doesn't check the type, and Write only stores the three bytes. The encoder is
        // first called by Flush, and Close meets the same error because the bytes are still
        // pending.
        ASSERT_EQ(c.Attach(&inner, false, false, 4), 0u);
        uint32_t n = 0;
        EXPECT_EQ(c.Write("abc", 3, &n), 0u);
        EXPECT_EQ(c.Flush(), uint32_t(PFILECRYPTO_ERR_ENCODE));
        EXPECT_EQ(c.Close(), uint32_t(PFILECRYPTO_ERR_ENCODE));
    }
}

// ---- Whole-buffer writer ----

std::vector<float> g_Progress;
// The callback gets nothing but the number, so the values are gathered in a global that each use
// has to clear first.
void RecordProgress(float p) { g_Progress.push_back(p); }

TEST(Container, WriteBufferToFile)
{
    TempDir dir;
    std::string plain = LogText(10000);
    g_Progress.clear();
    ASSERT_EQ(WriteBufferToFile(P(dir / "a"), plain.data(), 10000, 103, RecordProgress), 0u);
    // Reported before each step of 4096 bytes as a fraction of the whole: 0, 4096 / 10000 and 8192
    // / 10000. The closing value is 100 and not 1, so the scale changes at the end.
    EXPECT_EQ(g_Progress, (std::vector<float>{0.0f, 0.4096f, 0.8192f, 100.0f}));
    uint32_t error = 0;
    std::unique_ptr<PFile> f(OpenDecodedPath(P(dir / "a"), &error));
    ASSERT_TRUE(f);
    EXPECT_TRUE(ReadToEof(*f) == plain);

    g_Progress.clear();
    EXPECT_EQ(WriteBufferToFile(P(dir / "empty"), "", 0, 0, RecordProgress), 0u);
    // With no data there are no steps, just the closing value, but an empty file is still created.
    EXPECT_EQ(g_Progress, std::vector<float>{100.0f});
    EXPECT_TRUE(fs::exists(dir / "empty"));
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);

    // An existing file is replaced.
    WriteDisk(dir / "b", std::string(50000, 'z'));
    EXPECT_EQ(WriteBufferToFile(P(dir / "b"), "short", 5, 0, nullptr), 0u);
    EXPECT_EQ(ReadDisk(dir / "b"), "short");

    // A missing folder gives 2 with and without a container, while the failed flush further down
    // gives 4.
    EXPECT_EQ(WriteBufferToFile(P(dir / "no/such/folder"), "x", 1, 103, nullptr), 2u);
    EXPECT_EQ(WriteBufferToFile(P(dir / "no/such/folder"), "x", 1, 0, nullptr), 2u);

    // A full disk surfaces when the buffered bytes are flushed at the end.
    if (fs::exists("/dev/full")) {
        // 1000 bytes are too few to fill a chunk, so for the container types the data is still
        // pending when the file is closed.
        for (uint32_t type : {0u, 6u, 103u})
            EXPECT_EQ(WriteBufferToFile(P("/dev/full"), plain.data(), 1000, type, nullptr), 4u) << type;
    }
}

}  // namespace
