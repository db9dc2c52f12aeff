/*
 * Checks PFileTemporary, a scratch file on disk that loses its name while it is open and is gone
 * once closed. Create and Open both make such a file, and the tests look at it from outside
 * through its descriptor, using /proc, fstat and fcntl. TMPDIR is pointed at a scratch folder, or
 * at a missing one, to control where the file goes. The remaining tests cover positions, sizes,
 * line reading and a write refused by a size limit.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>

#include "filetesthelpers.h"
#include "foundation/pfiletemporary.h"

using filetest::EnvOverride;
using filetest::ScratchFolder;

namespace {

// Asks Linux where a descriptor leads by reading its link under /proc/self/fd. An empty result
// means that the descriptor is not open. readlink adds no closing zero, so the string is built
// from the returned length.
std::string FdTarget(int fd)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = readlink(link, target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, n);
}

TEST(PFileTemporary, OpenRules)
{
    // Access needs bit 1 or bit 2 and may add bit 4, so 7 passes, while 4 alone, 0 and 9 give 12.
    // Dispositions 1, 2 and 8 pass; 0, 4 and 16 give 13.
    struct {
        uint32_t access, disposition, expected;
    } cases[] = {
        {1, 2, 0},  {2, 1, 0},  {3, 8, 0},   {7, 2, 0},  {0, 2, 12},
        {4, 2, 12}, {9, 2, 12}, {3, 4, 13}, {3, 16, 13}, {3, 0, 13},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "access " << c.access << " disposition " << c.disposition);
        PFileTemporary f;
        EXPECT_EQ(f.Open(u"ignored", c.access, c.disposition), c.expected);
        EXPECT_EQ(f.IsOpen(), c.expected == 0);
    }
    PFileTemporary f;
    EXPECT_EQ(f.GetType(), 4);
    ASSERT_EQ(f.Create(), 0u);
    int handle = f.GetHandle();
    EXPECT_EQ(f.Create(), 11u);  // the held file is kept
    EXPECT_EQ(f.Open(PString(), 3, 2), 11u);
    EXPECT_EQ(f.GetHandle(), handle);
}

TEST(PFileTemporary, PrivateNamelessAndGoneAfterClose)
{
    ScratchFolder dir;
    EnvOverride tmp("TMPDIR", dir.Root().c_str());
    PFileTemporary f;
    ASSERT_EQ(f.Open(PString(), 3, 2), 0u);
    int fd = f.GetHandle();
    ASSERT_GE(fd, 0);

    // Open, inside the temporary folder, but already without a name there.
    std::string target = FdTarget(fd);
    // rfind with start 0 can match at the front alone, so this tests for a prefix.
    EXPECT_EQ(target.rfind(dir.Root() + "/", 0), 0u) << target;
    // Linux adds this mark to the link target once the file's last name is removed.
    EXPECT_NE(target.find("(deleted)"), std::string::npos) << target;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Root()));
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);
    // With this flag the descriptor is closed on exec, so a started program does not inherit the
    // file.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);

    uint32_t n = 0;
    ASSERT_EQ(f.Write("scratch", 7, &n), 0u);
    EXPECT_EQ(f.Close(), 0u);
    // The number is kept from before the close; nothing in between may open a file, or it could be
    // given out again.
    EXPECT_EQ(FdTarget(fd), "");
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(f.Close(), 10u);

    // The destructor closes too.
    {
        PFileTemporary scoped;
        ASSERT_EQ(scoped.Create(), 0u);
        fd = scoped.GetHandle();
    }
    EXPECT_EQ(FdTarget(fd), "");
}

TEST(PFileTemporary, UnusableTemporaryFolder)
{
    ScratchFolder dir;
    EnvOverride tmp("TMPDIR", dir.Path("missing").c_str());
    PFileTemporary f;
    // A missing TMPDIR folder is an error; no other folder is tried.
    EXPECT_EQ(f.Create(), 4u);
    EXPECT_FALSE(f.IsOpen());
    uint32_t n = 1;
    EXPECT_EQ(f.Write("x", 1, &n), 10u);
    EXPECT_EQ(n, 0u);
}

TEST(PFileTemporary, ReadWriteSeekAndSize)
{
    PFileTemporary f;
    ASSERT_EQ(f.Create(), 0u);
    std::string content(10000, 'r');
    uint32_t n = 0;
    ASSERT_EQ(f.Write(content.data(), 10000, &n), 0u);
    EXPECT_EQ(n, 10000u);
    int64_t pos = 0, size = 0;
    EXPECT_EQ(f.Tell(&pos), 0u);
    EXPECT_EQ(pos, 10000);
    EXPECT_EQ(f.GetSize(&size), 0u);
    EXPECT_EQ(size, 10000);
    EXPECT_TRUE(f.IsEof());

    // The position goes to 9997, the write of "end" brings it back to 10000, and -6 gives 9994.
    // The read of 16 then finds six bytes: three old ones and the three new.
    ASSERT_EQ(f.Seek(-3, PFILE_SEEK_END), 0u);
    ASSERT_EQ(f.Write("end", 3, &n), 0u);
    ASSERT_EQ(f.Seek(-6, PFILE_SEEK_CUR), 0u);
    char buf[16];
    ASSERT_EQ(f.Read(buf, 16, &n), 0u);
    EXPECT_EQ(std::string(buf, n), "rrrend");
    EXPECT_EQ(f.Read(buf, 16, &n), 18u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f.Seek(-1, PFILE_SEEK_SET), 8u);
    EXPECT_EQ(f.Seek(0, 5), 8u);
    // 64-bit positions: nothing is cut to 32 bits here.
    ASSERT_EQ(f.Seek(int64_t(5) << 30, PFILE_SEEK_SET), 0u);
    EXPECT_EQ(f.Tell(&pos), 0u);
    EXPECT_EQ(pos, int64_t(5) << 30);

    // A cut below the position moves it to the new end; growth keeps it.
    ASSERT_EQ(f.Seek(8000, PFILE_SEEK_SET), 0u);
    EXPECT_EQ(f.SetSize(-1), 21u);
    ASSERT_EQ(f.SetSize(100), 0u);
    EXPECT_EQ(f.Tell(&pos), 0u);
    EXPECT_EQ(pos, 100);
    EXPECT_TRUE(f.IsEof());
    ASSERT_EQ(f.SetSize(200), 0u);
    EXPECT_EQ(f.Tell(&pos), 0u);
    EXPECT_EQ(pos, 100);
    EXPECT_EQ(f.GetSize(&size), 0u);
    EXPECT_EQ(size, 200);
    EXPECT_FALSE(f.IsEof());
    EXPECT_EQ(f.Flush(), 0u);

    // The shared line reader works over it.
    ASSERT_EQ(f.SetSize(0), 0u);
    f.WriteString("one\r\ntwo");
    f.Seek(0, PFILE_SEEK_SET);
    PByteString line;
    ASSERT_EQ(f.ReadLine(line), 0u);
    // ReadLine keeps the line end, and a last line without one is still returned before 18 reports
    // the end.
    EXPECT_STREQ(line.GetText(), "one\r\n");
    ASSERT_EQ(f.ReadLine(line), 0u);
    EXPECT_STREQ(line.GetText(), "two");
    EXPECT_EQ(f.ReadLine(line), 18u);
}

TEST(PFileTemporary, ClosedFileAnswers)
{
    PFileTemporary f;
    char c;
    uint32_t n;
    int64_t v;
    EXPECT_EQ(f.Read(&c, 1, &n), 10u);
    EXPECT_EQ(f.Seek(0, 0), 10u);
    EXPECT_EQ(f.Tell(&v), 10u);
    EXPECT_EQ(f.GetSize(&v), 10u);
    EXPECT_EQ(f.SetSize(0), 10u);
    EXPECT_EQ(f.Flush(), 10u);
    EXPECT_TRUE(f.IsEof());
}

TEST(PFileTemporary, RefusedWriteGivesSix)
{
    // The callback's number tells which step failed. Two bytes fit under the limit, the seek to
    // 4096 goes past it, and the next write must give 6 and set n from 7 to 0.
    int result = filetest::RunWithFileSizeLimit(1024, [] {
        PFileTemporary f;
        if (f.Create() != 0)
            return 1;
        uint32_t n = 0;
        if (f.Write("ok", 2, &n) != 0)
            return 2;
        if (f.Seek(4096, PFILE_SEEK_SET) != 0)
            return 3;
        n = 7;
        if (f.Write("x", 1, &n) != 6 || n != 0)
            return 4;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
