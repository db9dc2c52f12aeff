/*
 * Checks PFileDurable on real files in a scratch folder: its open codes, its lock between two open
 * objects, and what a handle can still do once its file has been renamed or removed. The numbers
 * are the class's answers, where 0 is success and a refused open leaves the object closed. The
 * last test runs under a file size limit so that a write stops part way.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "filetesthelpers.h"
#include "foundation/pfiledurable.h"

using filetest::P;
using filetest::ReadRaw;
using filetest::ScratchFolder;

TEST(PFileDurable, OpenRules)
{
    ScratchFolder dir;
    const PString path = P(dir.Path("journal"));
    // The rows share one path and must stay in this order: the first expects 14 because nothing
    // exists yet, the row giving 0 creates the file, and the same request right after it gives 15.
    struct {
        uint32_t access, disposition, expected;
    } cases[] = {
        {3, PFILE_OPEN_EXISTING, 14}, {0, PFILE_CREATE_NEW, 12}, {11, PFILE_CREATE_NEW, 12},
        {3, PFILE_CREATE_ALWAYS, 13}, {3, PFILE_CREATE_NEW, 0},  {3, PFILE_CREATE_NEW, 15},
        {1, PFILE_OPEN_EXISTING, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "access " << c.access << " disposition " << c.disposition);
        PFileDurable f;
        EXPECT_EQ(f.Open(path, c.access, c.disposition), c.expected);
        EXPECT_EQ(f.IsOpen(), c.expected == 0);
        EXPECT_EQ(f.GetType(), PFILE_TYPE_DURABLE);
    }
    struct stat st;
    ASSERT_EQ(stat(dir.Path("journal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A folder is no file to work on.
    PFileDurable folder;
    EXPECT_EQ(folder.Open(P(dir.Root()), 1, PFILE_OPEN_EXISTING), 4u);
}

// One open at a time holds the lock; a removed file stays usable through
// its open handle, and its name is known to be gone.
TEST(PFileDurable, LockRemoveAndRename)
{
    ScratchFolder dir;
    const PString path = P(dir.Path("journal"));
    PFileDurable writer;
    ASSERT_EQ(writer.Open(path, 3, PFILE_CREATE_NEW), 0u);
    EXPECT_TRUE(writer.TryLock());
    uint32_t n = 0;
    ASSERT_EQ(writer.Write("frames", 6, &n), 0u);
    EXPECT_EQ(writer.Flush(), 0u);
    EXPECT_EQ(ReadRaw(dir.Path("journal")), std::string("frames"));

    PFileDurable reader;
    ASSERT_EQ(reader.Open(path, 1, PFILE_OPEN_EXISTING), 0u);
    // Both objects live in one process and still exclude each other, so the lock belongs to the
    // open file and not to the process.
    EXPECT_FALSE(reader.TryLock());
    writer.Unlock();
    EXPECT_TRUE(reader.TryLock());
    EXPECT_FALSE(writer.TryLock());
    EXPECT_TRUE(reader.IsStillNamed());
    reader.Close();
    // Closing reader gave up its lock without a call to Unlock.
    EXPECT_TRUE(writer.TryLock());

    EXPECT_TRUE(PFileRename(path, P(dir.Path("renamed"))));
    // The old path no longer leads to the file, though writer still has it open.
    EXPECT_FALSE(writer.IsStillNamed());
    EXPECT_FALSE(PFileRename(path, P(dir.Path("again"))));
    PFileDurable renamed;
    ASSERT_EQ(renamed.Open(P(dir.Path("renamed")), 3, PFILE_OPEN_EXISTING), 0u);
    EXPECT_TRUE(renamed.IsStillNamed());
    EXPECT_TRUE(renamed.Remove());
    EXPECT_FALSE(std::filesystem::exists(dir.Path("renamed")));
    EXPECT_EQ(renamed.GetPath(), PString());
    ASSERT_EQ(renamed.Seek(0, PFILE_SEEK_SET), 0u);
    char back[8] = {};
    ASSERT_EQ(renamed.Read(back, sizeof back, &n), 0u);
    EXPECT_EQ(std::string(back, n), "frames");
    EXPECT_FALSE(renamed.Remove());
}

TEST(PFileDurable, RefusedWriteGivesSeven)
{
    ScratchFolder dir;
    const std::string path = dir.Path("journal");
    const int rc = filetest::RunWithFileSizeLimit(4, [&] {
        PFileDurable f;
        if (f.Open(P(path), 3, PFILE_CREATE_NEW) != 0)
            return 1;
        uint32_t n = 0;
        // Six bytes meet a limit of 4: four are written, and n must report them along with the
        // error.
        return f.Write("123456", 6, &n) == PFILE_ERR_WRITE && n == 4 ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
}
