// "PSql_VFS": SQLite over PFile for resource paths. This platform opens no
// resource path, so the tests route them to files of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/psqlvfs.h"
#include "sqltesthelpers.h"

namespace {

using namespace sqltest;
using filetest::ReadRaw;
using filetest::ScratchFolder;

// Names that begin with this prefix go to the installed PFile open function; the default layer
// handles the others.
const char kResource[] = "pfileandroidasset://";

std::string g_Root;  // where routed resource paths live

PFile* OpenRouted(const PString& path, uint32_t access, uint32_t disposition, uint32_t* result)
{
    std::string name = S(path).substr(sizeof(kResource) - 1);
    return PFileOpenByPath(P(g_Root + "/" + name), access, disposition, result);
}

// A file whose every operation fails with the codes set in it.
class FailingFile : public PFile {
public:
    // All codes start as PFILE_OK, so a case sets just the one it is about. The size code serves
    // both GetSize and SetSize.
    uint32_t seek = PFILE_OK, read = PFILE_OK, write = PFILE_OK, size = PFILE_OK, flush = PFILE_OK;
    uint32_t readCount = 0, writeCount = 0;
    uint32_t Open(const PString&, uint32_t, uint32_t) override { return PFILE_OK; }
    uint32_t Close() override { return PFILE_OK; }
    // The count is reported whatever the result code is, and the buffer is left as it was.
    uint32_t Read(void*, uint32_t, uint32_t* got) override
    {
        *got = readCount;
        return read;
    }
    uint32_t Write(const void*, uint32_t, uint32_t* written) override
    {
        *written = writeCount;
        return write;
    }
    uint32_t Seek(int64_t, int) override { return seek; }
    uint32_t Tell(int64_t* p) override
    {
        *p = 0;
        return PFILE_OK;
    }
    uint32_t GetSize(int64_t* n) override
    {
        *n = 0;
        return size;
    }
    uint32_t SetSize(int64_t) override { return size; }
    bool IsEof() override { return true; }
    bool IsOpen() override { return true; }
    uint32_t Flush() override { return flush; }
};

// A fresh object is needed for each open: closing the SQLite file deletes it, and this pointer
// then dangles until the next one is stored.
FailingFile* g_Failing = nullptr;

PFile* OpenFailing(const PString&, uint32_t, uint32_t, uint32_t*)
{
    return g_Failing;
}

// Gives each test an empty folder and the routed open function. The fixture tracks one open file
// at a time: OpenFile overwrites m_File, so a test that opens several must close and free each one
// itself and reset the pointer.
class PSqlVfsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration comes first because sqlite3_vfs_find returns null for an unknown name. A
        // failed ASSERT here skips the test body, while TearDown still runs and copes with a null
        // m_File.
        ASSERT_EQ(PSqlVfsRegister(), SQLITE_OK);
        m_Vfs = sqlite3_vfs_find(PSQL_VFS_NAME);
        ASSERT_NE(m_Vfs, nullptr);
        ASSERT_NE(m_Vfs, sqlite3_vfs_find(nullptr));  // not the default
        g_Root = m_Dir.Root();
        PSqlVfsSetOpenFunction(OpenRouted);
    }
    void TearDown() override
    {
        // Null pMethods means the open did not succeed, and then there is nothing to close, only
        // memory to free.
        if (m_File && m_File->pMethods)
            m_File->pMethods->xClose(m_File);
        free(m_File);
        // The open function outlives the fixture, so it is reset to keep the routing out of later
        // tests.
        PSqlVfsSetOpenFunction(nullptr);
    }
    sqlite3_file* OpenFile(const char* name, int flags, int* outFlags)
    {
        // The layer states in szOsFile how much memory it needs for its file object. Zeroing it
        // keeps pMethods null until xOpen sets it, which TearDown relies on.
        m_File = static_cast<sqlite3_file*>(calloc(1, m_Vfs->szOsFile));
        EXPECT_EQ(m_Vfs->xOpen(m_Vfs, name, m_File, flags, outFlags), SQLITE_OK);
        return m_File;
    }

    ScratchFolder m_Dir;
    sqlite3_vfs* m_Vfs = nullptr;
    sqlite3_file* m_File = nullptr;
};

// Runs the whole stack: write encrypted rows, roll back a delete, inspect the raw bytes, then
// reopen and count the rows.
TEST_F(PSqlVfsTest, EncryptedDatabaseOverPFile)
{
    const PString path = P(std::string(kResource) + "vehicles.db");
    {
        // The inner scope closes the database before its bytes are read and before the second
        // open.
        PSqlDatabase db;
        db.Open(path, kCreate, PSQL_ENCRYPTION_AES128, u"pw");
        // Journal files cannot be deleted through the routing, so keep them.
        db.ExecDml(u"PRAGMA journal_mode=PERSIST");
        // With just five pages of cache, the delete may push changed pages into the file before
        // the commit point, so the rollback has to restore them from the journal.
        db.ExecDml(u"PRAGMA cache_size=5");
        Fill(db, 200);
        db.BeginTransaction(0);
        db.ExecDml(u"DELETE FROM t");
        db.RollbackTransaction();
    }
    std::string stored = *ReadRaw(m_Dir.Path("vehicles.db"));
    EXPECT_EQ(PageSizeOf(stored), 4096u);
    // Byte 20 of an SQLite header gives the bytes reserved at the end of each page. It must be
    // readable without the key.
    EXPECT_EQ((uint8_t)stored[20], 12);
    EXPECT_FALSE(Contains(stored, kMarker));
    // The journal holds copies of pages from before the change, so it has to be encrypted as well.
    EXPECT_FALSE(Contains(*ReadRaw(m_Dir.Path("vehicles.db-journal")), kMarker));

    PSqlDatabase db;
    // AUTO leaves the cipher to be found from the file, and the read-only open shows that reading
    // needs no write access. The 200 rows prove that the delete was undone.
    db.Open(path, SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AUTO, u"pw");
    EXPECT_EQ(QueryText(db, u"SELECT count(*) FROM t"), "200\n");
    EXPECT_EQ(Integrity(db), "ok\n");
}

TEST_F(PSqlVfsTest, OtherNamesGoToTheDefaultLayer)
{
    sqlite3* db = nullptr;
    std::string path = m_Dir.Path("plain.db");
    // The path lacks the resource prefix, so the file is an ordinary one even though the layer is
    // named explicitly.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, kCreate, PSQL_VFS_NAME), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE x(a); INSERT INTO x VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(ReadRaw(path)->compare(0, 15, "SQLite format 3"), 0);

    int out = -1;
    EXPECT_EQ(m_Vfs->xAccess(m_Vfs, path.c_str(), SQLITE_ACCESS_EXISTS, &out), SQLITE_OK);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(m_Vfs->xDelete(m_Vfs, path.c_str(), 0), SQLITE_OK);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PSqlVfsTest, ResourceNamesThroughPFile)
{
    const std::string name = std::string(kResource) + "f.bin";
    int out = -1;
    // No f.bin exists yet, so these answers depend on the flag and not on the disk: EXISTS gives
    // 0, READWRITE gives 1 and an unknown flag is an error.
    EXPECT_EQ(m_Vfs->xAccess(m_Vfs, name.c_str(), SQLITE_ACCESS_EXISTS, &out), SQLITE_OK);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(m_Vfs->xAccess(m_Vfs, name.c_str(), SQLITE_ACCESS_READWRITE, &out), SQLITE_OK);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(m_Vfs->xAccess(m_Vfs, name.c_str(), 7, &out), SQLITE_ERROR);
    char full[64];
    // The name must come back unchanged; joining it to the current directory would lose the prefix
    // that selects PFile.
    EXPECT_EQ(m_Vfs->xFullPathname(m_Vfs, name.c_str(), sizeof(full), full), SQLITE_OK);
    EXPECT_EQ(std::string(full), name);
    EXPECT_EQ(m_Vfs->xDelete(m_Vfs, name.c_str(), 0), SQLITE_ERROR);

    int flags = 0;
    sqlite3_file* f = OpenFile(name.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MAIN_DB, &flags);
    EXPECT_TRUE(flags & SQLITE_OPEN_READWRITE);
    const sqlite3_io_methods* m = f->pMethods;
    // Writing 6 bytes at offset 10 of an empty file leaves a gap before them and makes the size 10
    // + 6 = 16.
    EXPECT_EQ(m->xWrite(f, "abcdef", 6, 10), SQLITE_OK);
    sqlite3_int64 size = 0;
    EXPECT_EQ(m->xFileSize(f, &size), SQLITE_OK);
    EXPECT_EQ(size, 16);
    char buf[8];
    // 'a' lies at offset 10, so a read of 4 from 11 starts at 'b'.
    EXPECT_EQ(m->xRead(f, buf, 4, 11), SQLITE_OK);
    EXPECT_EQ(std::string(buf, 4), "bcde");
    // The 'z' filler proves that xRead writes the zeros itself. From offset 14 just "ef" is left
    // of 16 bytes, and SQLite requires the other 6 to be cleared on a short read.
    memset(buf, 'z', sizeof(buf));
    EXPECT_EQ(m->xRead(f, buf, 8, 14), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(std::string(buf, 8), std::string("ef") + std::string(6, '\0'));
    EXPECT_EQ(m->xRead(f, buf, 8, 100), SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(m->xTruncate(f, 12), SQLITE_OK);
    EXPECT_EQ(m->xSync(f, SQLITE_SYNC_NORMAL), SQLITE_OK);
    EXPECT_EQ(m->xFileSize(f, &size), SQLITE_OK);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(m->xSectorSize(f), 512);
    EXPECT_EQ(m->xDeviceCharacteristics(f), 0);
    int value = 0;
    EXPECT_EQ(m->xFileControl(f, SQLITE_FCNTL_SIZE_HINT, &value), SQLITE_NOTFOUND);
}

TEST_F(PSqlVfsTest, OpenFallsBackToReadOnlyThenFails)
{
    const std::string name = std::string(kResource) + "ro.db";
    filetest::WriteRaw(m_Dir.Path("ro.db"), "x");
    // The file can be read but not written, and the folder lets others pass through without
    // creating anything. A read-write open therefore fails and the read-only retry succeeds.
    std::filesystem::permissions(m_Dir.Path("ro.db"), std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    std::filesystem::permissions(m_Dir.Root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    int code = filetest::RunUnprivileged([&] {
        sqlite3_file* f = static_cast<sqlite3_file*>(calloc(1, m_Vfs->szOsFile));
        int flags = 0;
        int rc = m_Vfs->xOpen(m_Vfs, name.c_str(), f, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, &flags);
        // The flags handed back must describe the access really obtained, so READWRITE has to be
        // gone.
        bool ok = rc == SQLITE_OK && (flags & SQLITE_OPEN_READONLY) && !(flags & SQLITE_OPEN_READWRITE);
        if (rc == SQLITE_OK)
            f->pMethods->xClose(f);
        free(f);
        return ok ? 0 : 1;
    });
    EXPECT_EQ(code, 0);

    PSqlVfsSetOpenFunction(nullptr);  // this platform's own answer
    sqlite3_file* f = static_cast<sqlite3_file*>(calloc(1, m_Vfs->szOsFile));
    EXPECT_EQ(m_Vfs->xOpen(m_Vfs, name.c_str(), f, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_DB, nullptr),
              SQLITE_CANTOPEN);
    // SQLite calls xClose after a failed open if pMethods is set, so it has to stay null.
    EXPECT_EQ(f->pMethods, nullptr);
    free(f);
}

// Lock requests at or below the current level succeed at once; any lock
// counts as exclusive until the object is unlocked to "none".
TEST_F(PSqlVfsTest, LockLevels)
{
    sqlite3_file* f =
        OpenFile((std::string(kResource) + "l.db").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const sqlite3_io_methods* m = f->pMethods;
    auto level = [&] {
        int n = -1;
        EXPECT_EQ(m->xFileControl(f, SQLITE_FCNTL_LOCKSTATE, &n), SQLITE_OK);
        return n;
    };
    int reserved = -1;
    EXPECT_EQ(level(), SQLITE_LOCK_NONE);
    // A request for SHARED is recorded as EXCLUSIVE, so the later RESERVED request already lies
    // below the current level.
    EXPECT_EQ(m->xLock(f, SQLITE_LOCK_SHARED), SQLITE_OK);
    EXPECT_EQ(level(), SQLITE_LOCK_EXCLUSIVE);
    EXPECT_EQ(m->xCheckReservedLock(f, &reserved), SQLITE_OK);
    EXPECT_EQ(reserved, 1);
    EXPECT_EQ(m->xLock(f, SQLITE_LOCK_RESERVED), SQLITE_OK);
    // Unlocking to SHARED changes nothing; only NONE releases the lock.
    EXPECT_EQ(m->xUnlock(f, SQLITE_LOCK_SHARED), SQLITE_OK);
    EXPECT_EQ(level(), SQLITE_LOCK_EXCLUSIVE);
    EXPECT_EQ(m->xUnlock(f, SQLITE_LOCK_NONE), SQLITE_OK);
    EXPECT_EQ(level(), SQLITE_LOCK_NONE);
    EXPECT_EQ(m->xCheckReservedLock(f, &reserved), SQLITE_OK);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(m->xLock(f, SQLITE_LOCK_SHARED), SQLITE_OK);
    EXPECT_EQ(m->xUnlock(f, SQLITE_LOCK_NONE), SQLITE_OK);
}

TEST_F(PSqlVfsTest, FileFailuresBecomeSqliteCodes)
{
    // Each case sets one failure, performs one operation and names the SQLite code expected. A
    // failed seek gives SQLITE_FULL even for a read, while the end of the file counts as a short
    // read.
    struct Case {
        const char* what;
        void (*arrange)(FailingFile&);
        int (*act)(sqlite3_file*);
        int expected;
    } cases[] = {
        {"read seek", [](FailingFile& f) { f.seek = PFILE_ERR_SEEK; },
         [](sqlite3_file* f) { char b[4]; return f->pMethods->xRead(f, b, 4, 0); }, SQLITE_FULL},
        {"read", [](FailingFile& f) { f.read = PFILE_ERR_READ; },
         [](sqlite3_file* f) { char b[4]; return f->pMethods->xRead(f, b, 4, 0); }, SQLITE_IOERR_READ},
        {"read at end", [](FailingFile& f) { f.read = PFILE_ERR_EOF; },
         [](sqlite3_file* f) { char b[4]; return f->pMethods->xRead(f, b, 4, 0); }, SQLITE_IOERR_SHORT_READ},
        {"write seek", [](FailingFile& f) { f.seek = PFILE_ERR_SEEK; },
         [](sqlite3_file* f) { return f->pMethods->xWrite(f, "abcd", 4, 0); }, SQLITE_FULL},
        {"write", [](FailingFile& f) { f.write = PFILE_ERR_WRITE; },
         [](sqlite3_file* f) { return f->pMethods->xWrite(f, "abcd", 4, 0); }, SQLITE_FULL},
        {"short write", [](FailingFile& f) { f.writeCount = 3; },
         [](sqlite3_file* f) { return f->pMethods->xWrite(f, "abcd", 4, 0); }, SQLITE_FULL},
        {"truncate", [](FailingFile& f) { f.size = PFILE_ERR_SET_SIZE; },
         [](sqlite3_file* f) { return f->pMethods->xTruncate(f, 0); }, SQLITE_FULL},
        {"size", [](FailingFile& f) { f.size = PFILE_ERR_SIZE_QUERY; },
         [](sqlite3_file* f) { sqlite3_int64 n; return f->pMethods->xFileSize(f, &n); }, SQLITE_IOERR},
        {"sync", [](FailingFile& f) { f.flush = PFILE_ERR_FLUSH; },
         [](sqlite3_file* f) { return f->pMethods->xSync(f, 0); }, SQLITE_IOERR},
    };
    PSqlVfsSetOpenFunction(OpenFailing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_Failing = new FailingFile;
        // Matches the 4 bytes of "abcd", so writes count as complete by default. It is set before
        // arrange, which lowers it to 3 for the short write.
        g_Failing->writeCount = 4;
        c.arrange(*g_Failing);
        sqlite3_file* f = OpenFile((std::string(kResource) + "x").c_str(), SQLITE_OPEN_READWRITE, nullptr);
        EXPECT_EQ(c.act(f), c.expected);
        EXPECT_EQ(f->pMethods->xClose(f), SQLITE_OK);  // deletes the file object
        free(m_File);
        // Keeps TearDown from closing and freeing this file a second time.
        m_File = nullptr;
    }
}

}  // namespace
