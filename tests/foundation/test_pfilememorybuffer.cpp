/*
 * Checks PFileMemoryBuffer, a file kept in memory, in its three modes: a growing buffer made by
 * Open, a queue made by OpenFifo and a view of the caller's bytes made by OpenExternal. One object
 * can hold one mode at a time and must be closed before the next is opened. The tests follow the
 * three values that the calls share, which are position, data size and capacity, and check which
 * of them a call may change. Small helpers wrap Read, Write and Tell so that a test can compare
 * whole strings and positions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/pfilememorybuffer.h"

namespace {

// Cuts the result to the count that Read stored, so a short read shows as a shorter string. The
// return code is passed on only when the caller gives a place for it.
std::string Read(PFile& f, uint32_t count, uint32_t* code = nullptr)
{
    std::string buf(count, '\0');
    uint32_t got = 0;
    uint32_t r = f.Read(&buf[0], count, &got);
    if (code)
        *code = r;
    buf.resize(got);
    return buf;
}

uint32_t Write(PFile& f, const std::string& s)
{
    uint32_t n = 0;
    return f.Write(s.data(), static_cast<uint32_t>(s.size()), &n);
}

// The result stays -1 if Tell stores nothing, which no expected position equals.
int64_t Position(PFile& f)
{
    int64_t p = -1;
    f.Tell(&p);
    return p;
}

TEST(PFileMemoryBuffer, OpenRules)
{
    // Access must have both low bits set: 1 and 2 alone are refused with 12, while 3 and 7 pass.
    // The value 11, which adds bit 8, is refused as well. Dispositions 4 and 0 give 13.
    struct {
        uint32_t access, disposition, expected;
    } cases[] = {
        {1, 2, 12}, {2, 2, 12}, {11, 2, 12}, {3, 4, 13}, {3, 0, 13},
        {7, 2, 0},  {3, 1, 0},  {3, 8, 0},   {3, 16, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "access " << c.access << " disposition " << c.disposition);
        PFileMemoryBuffer f;
        EXPECT_EQ(f.Open(u"ignored/path", c.access, c.disposition), c.expected);
        EXPECT_EQ(f.IsOpen(), c.expected == 0);
    }
    PFileMemoryBuffer f;
    ASSERT_EQ(f.Open(PString(), 3, 2), 0u);
    EXPECT_EQ(f.GetType(), 3);
    EXPECT_EQ(f.Open(PString(), 3, 2), 11u);
    EXPECT_EQ(f.OpenFifo(), 11u);
    char b = 'b';
    EXPECT_EQ(f.OpenExternal(&b, 1), 11u);
    EXPECT_EQ(f.GetData(), nullptr);  // nothing allocated before the first write
    EXPECT_EQ(f.Close(), 0u);
    EXPECT_EQ(f.Close(), 10u);
}

TEST(PFileMemoryBuffer, ClosedFileAnswers)
{
    PFileMemoryBuffer f;
    char c;
    // Starts at 9 so that the later check for 0 shows that even a refused read resets the count.
    uint32_t n = 9;
    int64_t v;
    EXPECT_EQ(f.Read(&c, 1, &n), 10u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f.Write(&c, 1, &n), 10u);
    EXPECT_EQ(f.Seek(0, 0), 10u);
    EXPECT_EQ(f.Tell(&v), 10u);
    EXPECT_EQ(f.GetSize(&v), 10u);
    EXPECT_EQ(f.GetDataSize(&v), 10u);
    EXPECT_EQ(f.SetSize(1), 10u);
    EXPECT_EQ(f.Flush(), 10u);
    // A closed file counts as being at its end, so a loop that runs until IsEof stops.
    EXPECT_TRUE(f.IsEof());
    EXPECT_EQ(f.GetData(), nullptr);
    EXPECT_EQ(f.GetBytes(), nullptr);
    f.Empty();  // nothing happens
}

TEST(PFileMemoryBuffer, GrowsInWholeStepsOf64K)
{
    PFileMemoryBuffer f;
    ASSERT_EQ(f.Open(PString(), 3, 2), 0u);
    ASSERT_EQ(Write(f, "x"), 0u);
    EXPECT_EQ(f.GetCapacity(), 65536);
    const uint8_t* block = f.GetData();
    // One byte is already stored, so 65535 more fill the first 65536 exactly; the next byte forces
    // the second step.
    std::string fill(65535, 'y');
    ASSERT_EQ(Write(f, fill), 0u);
    EXPECT_EQ(f.GetCapacity(), 65536);  // exactly full, no growth
    EXPECT_EQ(f.GetData(), block);
    ASSERT_EQ(Write(f, "z"), 0u);
    EXPECT_EQ(f.GetCapacity(), 131072);
    int64_t size = 0;
    EXPECT_EQ(f.GetDataSize(&size), 0u);
    EXPECT_EQ(size, 65537);
    EXPECT_EQ(f.GetData()[0], 'x');
    EXPECT_EQ(f.GetData()[65536], 'z');

    PFileMemoryBuffer big;
    ASSERT_EQ(big.Open(PString(), 3, 2), 0u);
    // A single write can need more than one step: 65537 bytes round up to 131072.
    ASSERT_EQ(Write(big, std::string(65537, 'b')), 0u);
    EXPECT_EQ(big.GetCapacity(), 131072);

    // Empty keeps the allocation.
    big.Empty();
    EXPECT_EQ(big.GetCapacity(), 131072);
    EXPECT_TRUE(big.IsEof());
    EXPECT_EQ(big.GetDataSize(&size), 0u);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Position(big), 0);
}

TEST(PFileMemoryBuffer, ReadSeekAndTell)
{
    PFileMemoryBuffer f;
    ASSERT_EQ(f.Open(PString(), 3, 2), 0u);
    ASSERT_EQ(Write(f, "abc"), 0u);
    EXPECT_EQ(Position(f), 3);
    // The end is reported as soon as the position equals the size, without a failed read first.
    EXPECT_TRUE(f.IsEof());
    ASSERT_EQ(f.Seek(0, PFILE_SEEK_SET), 0u);
    uint32_t code = 99;
    // A read cut short by the end still succeeds; code 18 comes when no byte at all could be read.
    EXPECT_EQ(Read(f, 10, &code), "abc");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Read(f, 10, &code), "");
    EXPECT_EQ(code, 18u);

    // The rows run on one file of 3 bytes, and each starts where the one before it stopped. A
    // target outside 0 to 3 gives 8 but still moves to the nearer end: 100 from the current
    // position lands on 3, and -9 lands on 0. The unknown origin 9 with offset 0 gives 0 and
    // leaves the position at 2.
    struct {
        int64_t offset;
        int origin;
        uint32_t result;
        int64_t position;
    } seeks[] = {
        {-5, PFILE_SEEK_SET, 8, 0}, {100, PFILE_SEEK_CUR, 8, 3}, {3, PFILE_SEEK_SET, 0, 3},
        {-2, PFILE_SEEK_END, 0, 1}, {1, PFILE_SEEK_CUR, 0, 2},   {1, PFILE_SEEK_END, 8, 3},
        {-9, PFILE_SEEK_CUR, 8, 0}, {2, PFILE_SEEK_SET, 0, 2},   {0, 9, 0, 2},
    };
    for (auto& s : seeks) {
        SCOPED_TRACE(testing::Message() << "seek " << s.offset << " from " << s.origin);
        EXPECT_EQ(f.Seek(s.offset, s.origin), s.result);
        EXPECT_EQ(Position(f), s.position);
    }

    // Writing inside overwrites, writing across the end extends.
    ASSERT_EQ(Write(f, "XYZ"), 0u);
    int64_t size = 0;
    f.GetSize(&size);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.GetBytes()), 5), "abXYZ");
    EXPECT_EQ(f.Flush(), 0u);
}

TEST(PFileMemoryBuffer, SetSize)
{
    PFileMemoryBuffer f;
    ASSERT_EQ(f.Open(PString(), 3, 2), 0u);
    ASSERT_EQ(Write(f, "abcdef"), 0u);
    EXPECT_EQ(f.SetSize(int64_t(1) << 31), 20u);
    EXPECT_EQ(f.SetSize(-1), 21u);
    ASSERT_EQ(f.SetSize(2), 0u);
    EXPECT_EQ(Position(f), 6);  // left beyond the end
    uint32_t code = 0;
    EXPECT_EQ(Read(f, 1, &code), "");
    EXPECT_EQ(code, 18u);
    EXPECT_TRUE(f.IsEof());
    // 70000 is more than one step of 65536, so the capacity becomes two steps. The two bytes kept
    // by the earlier cut must survive this.
    ASSERT_EQ(f.SetSize(70000), 0u);
    EXPECT_EQ(f.GetCapacity(), 131072);
    f.Seek(0, PFILE_SEEK_SET);
    EXPECT_EQ(Read(f, 2), "ab");
}

TEST(PFileMemoryBuffer, FifoQueue)
{
    PFileMemoryBuffer f;
    ASSERT_EQ(f.OpenFifo(), 0u);
    EXPECT_TRUE(f.IsEof());
    ASSERT_EQ(Write(f, "abcdef"), 0u);
    EXPECT_FALSE(f.IsEof());
    EXPECT_EQ(Read(f, 2), "ab");
    ASSERT_EQ(Write(f, "gh"), 0u);
    uint32_t code = 99;
    // Writes join at the back and reads take from the front, so "gh" follows the four bytes left
    // from the first write.
    EXPECT_EQ(Read(f, 10, &code), "cdefgh");
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(f.IsEof());
    EXPECT_EQ(Read(f, 1, &code), "");
    EXPECT_EQ(code, 18u);
    int64_t v = 0;
    EXPECT_EQ(f.Seek(0, PFILE_SEEK_SET), 3u);
    EXPECT_EQ(f.Tell(&v), 3u);
    EXPECT_EQ(f.SetSize(0), 3u);

    // The queue keeps its order across growth and many small reads.
    std::string expected;
    // Each round adds 97 bytes and takes 50, so the backlog grows by 47 and ends at 94000, well
    // past one 64K step. The string expected mirrors what the queue should still hold.
    for (int i = 0; i < 2000; ++i) {
        std::string chunk(97, static_cast<char>('A' + i % 26));
        ASSERT_EQ(Write(f, chunk), 0u);
        expected += chunk;
        std::string got = Read(f, 50);
        ASSERT_EQ(got, expected.substr(0, 50));
        expected.erase(0, 50);
    }
    EXPECT_EQ(Read(f, 200000), expected);
    EXPECT_TRUE(f.IsEof());

    // Closing ends FIFO mode.
    f.Close();
    ASSERT_EQ(f.Open(PString(), 3, 2), 0u);
    EXPECT_EQ(f.Seek(0, PFILE_SEEK_SET), 0u);
}

TEST(PFileMemoryBuffer, ExternalBytesAreReadOnlyAndStayTheCallers)
{
    char bytes[] = {'h', 'e', 'l', 'l', 'o'};
    PFileMemoryBuffer f;
    EXPECT_EQ(f.OpenExternal(nullptr, 5), 17u);
    EXPECT_EQ(f.OpenExternal(bytes, 0), 17u);
    EXPECT_FALSE(f.IsOpen());
    ASSERT_EQ(f.OpenExternal(bytes, 5), 0u);
    EXPECT_EQ(f.GetData(), reinterpret_cast<uint8_t*>(bytes));  // no copy
    EXPECT_EQ(f.GetCapacity(), 5);
    EXPECT_EQ(Write(f, "x"), 12u);
    // Growing past the caller's 5 bytes is refused, but a cut to 3 is allowed because it shortens
    // the view alone.
    EXPECT_EQ(f.SetSize(6), 12u);
    ASSERT_EQ(f.SetSize(3), 0u);
    EXPECT_EQ(Read(f, 10), "hel");
    f.Seek(0, PFILE_SEEK_SET);
    EXPECT_EQ(f.Open(PString(), 3, 2), 11u);
    // Closing must not free stack bytes (the sanitizer build would catch it).
    EXPECT_EQ(f.Close(), 0u);
    // The cut to 3 must not have touched the last two bytes either.
    EXPECT_EQ(std::string(bytes, 5), "hello");

    // Reopened normally, the file is writable again.
    ASSERT_EQ(f.Open(PString(), 3, 2), 0u);
    EXPECT_EQ(Write(f, "x"), 0u);
}

}  // namespace
