// Encrypted databases on disk: the bytes the file layer stores for database
// pages and journal pages, and SQLite working over them (transactions,
// rollbacks, crash recovery, several connections).
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/psqlcodecvfs.h"
#include "sqltesthelpers.h"

namespace {

using namespace sqltest;
using filetest::ReadRaw;
using filetest::ScratchFolder;

const PChar kPassword[] = u"secret";

// The reserve field is the value expected in header byte 20, where SQLite keeps the number of
// bytes set aside at the end of each page. AES pages set aside 12, so 4096 - 12 = 4084 bytes are
// left for content.
struct Kind {
    uint32_t type;
    uint8_t reserve;
};
const Kind kKinds[] = {{PSQL_ENCRYPTION_RC4, 4}, {PSQL_ENCRYPTION_AES128, 12}, {PSQL_ENCRYPTION_AES256, 12}};

TEST(PSqlCodecVfs, StoredPagesFollowThePageFormat)
{
    ScratchFolder dir;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.type);
        std::string path = dir.Path("db" + std::to_string(kind.type));
        CreateFilled(path, kind.type, kPassword, 50);
        std::string file = *ReadRaw(path);
        // Two full pages are needed, because page 2 is decoded below.
        ASSERT_GE(file.size(), 8192u);
        EXPECT_EQ(PageSizeOf(file), 4096u);  // offsets 16-17, plain
        EXPECT_EQ((uint8_t)file[20], kind.reserve);
        // The explicit length of 16 takes in the terminating zero byte, which belongs to SQLite's
        // header string. Built from the literal alone, the string would stop at 15 characters.
        EXPECT_NE(file.compare(0, 16, std::string("SQLite format 3", 16)), 0);
        EXPECT_FALSE(Contains(file, kMarker));

        // Each stored page is the codec's output for that page number.
        std::vector<uint8_t> page1 = DecodedPage(file, 1, kind.type, kPassword);
        EXPECT_EQ(memcmp(page1.data(), "SQLite format 3", 16), 0);
        EXPECT_EQ(page1[21], 64);  // payload fractions, decrypted like the rest
        std::vector<uint8_t> page2 = DecodedPage(file, 2, kind.type, kPassword);
        // 0x0D marks a leaf page of a table b-tree and 0x05 an interior one. Which of them page 2
        // is depends on whether the rows fit in a single page, so both are accepted.
        EXPECT_TRUE(page2[0] == 0x0D || page2[0] == 0x05) << "b-tree page flag " << (int)page2[0];
    }
}

// An open connection through the layer, keyed, with its main file.
struct RawConnection {
    sqlite3* db = nullptr;
    sqlite3_file* file = nullptr;
    RawConnection(const std::string& path, int flags, uint32_t keyType, const PString& password)
    {
        // The calls depend on this order: the key has to be set before the file is used, or reads
        // would not be decrypted. EXPECT is used because gtest's ASSERT macros return from the
        // function and do not compile in a constructor, so later steps still run after a failure.
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, flags, PSqlCodecVfsRegister(nullptr)), SQLITE_OK);
        PByteString key = PSqlDatabase::FormKeyText(keyType, password);
        EXPECT_EQ(PSqlCodecKey(db, key.GetText(), key.GetLength()), SQLITE_OK);
        // The file handle belongs to the connection and is valid until sqlite3_close. Calls
        // through its pMethods go past SQLite's pager straight into the file layer.
        EXPECT_EQ(sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file), SQLITE_OK);
    }
    ~RawConnection() { sqlite3_close(db); }
};

TEST(PSqlCodecVfs, SamePageWrittenTwiceDiffersAndBothDecrypt)
{
    ScratchFolder dir;
    std::string path = dir.Path("db");
    CreateFilled(path, PSQL_ENCRYPTION_AES128, kPassword, 3);
    // The last 12 bytes of an AES page are the reserved tail. They are left out of the comparison
    // with the plain page below.
    const uint32_t pageSize = 4096, usable = pageSize - 12;
    {
        // The inner block closes this raw connection before the database is opened again for the
        // final check.
        RawConnection raw(path, kCreate, PSQL_ENCRYPTION_AES128, kPassword);
        std::vector<uint8_t> plain(pageSize);
        // The last two arguments are the amount and the offset, so this reads 4096 bytes from
        // offset 4096, which is page 2.
        ASSERT_EQ(raw.file->pMethods->xRead(raw.file, plain.data(), pageSize, pageSize), SQLITE_OK);
        ASSERT_EQ(raw.file->pMethods->xWrite(raw.file, plain.data(), pageSize, pageSize), SQLITE_OK);
        std::string first = *ReadRaw(path);
        // The same plain buffer goes to the same page again, so a difference in the stored bytes
        // can come only from the encryption.
        ASSERT_EQ(raw.file->pMethods->xWrite(raw.file, plain.data(), pageSize, pageSize), SQLITE_OK);
        std::string second = *ReadRaw(path);

        EXPECT_NE(Page(first, 2, pageSize), Page(second, 2, pageSize));
        for (const std::string* stored : {&first, &second}) {
            std::vector<uint8_t> page = DecodedPage(*stored, 2, PSQL_ENCRYPTION_AES128, kPassword);
            EXPECT_EQ(memcmp(page.data(), plain.data(), usable), 0);
        }
    }
    PSqlDatabase db;
    db.Open(P(path), kCreate, PSQL_ENCRYPTION_AES128, kPassword);
    // The two writes bypassed SQLite, so a normal open has to show that page 2 still fits the rest
    // of the database.
    EXPECT_EQ(QueryText(db, u"SELECT count(*) FROM t"), "3\n");
    EXPECT_EQ(Integrity(db), "ok\n");
}

TEST(PSqlCodecVfs, EmptyKeyKeepsPagesPlainWithFourReservedBytes)
{
    ScratchFolder dir;
    std::string path = dir.Path("db");
    CreateFilled(path, PSQL_ENCRYPTION_NONE, u"", 5);
    std::string file = *ReadRaw(path);
    EXPECT_EQ(file.compare(0, 16, std::string("SQLite format 3", 16)), 0);
    // The reserve stays at 4 without a key, the same value an RC4 database has, although nothing
    // is encrypted.
    EXPECT_EQ((uint8_t)file[20], 4);
    EXPECT_TRUE(Contains(file, kMarker));
}

TEST(PSqlCodecVfs, WrongKeyOrKindIsRefused)
{
    ScratchFolder dir;
    std::string path = dir.Path("db");
    CreateFilled(path, PSQL_ENCRYPTION_AES128, kPassword, 5);
    const std::string refused =
        "SQLITE_NOTADB[26]: The specificed encryption key is invalid or the file is not a database.";
    // The attempts cover a password differing only in the case of one letter, the right password
    // with each other cipher, and no key at all. Each must end in the same code and text, so a
    // caller cannot tell these cases apart.
    struct Attempt {
        uint32_t type;
        const PChar* password;
    } attempts[] = {{PSQL_ENCRYPTION_AES128, u"Secret"},
                    {PSQL_ENCRYPTION_AES256, kPassword},
                    {PSQL_ENCRYPTION_RC4, kPassword},
                    {PSQL_ENCRYPTION_NONE, u""}};
    for (const Attempt& a : attempts) {
        SCOPED_TRACE(a.type);
        PSqlDatabase db;
        try {
            db.Open(P(path), kCreate, a.type, a.password);
            FAIL() << "opened with a wrong key";
        } catch (const PSqlException& e) {
            EXPECT_EQ(e.GetCode(), SQLITE_NOTADB);
            EXPECT_EQ(S(e.GetText()), refused);
        }
    }
    // The refused attempts opened the file with kCreate, which must not have altered it: the right
    // key still finds all 5 rows.
    PSqlDatabase db;
    db.Open(P(path), kCreate, PSQL_ENCRYPTION_AES128, kPassword);
    EXPECT_EQ(QueryText(db, u"SELECT count(*) FROM t"), "5\n");
}

// Small caches make SQLite spill changed pages into the database file in the
// middle of a transaction, so rollbacks read every page back from the journal.
TEST(PSqlCodecVfs, TransactionsAndRollbacksOverJournals)
{
    ScratchFolder dir;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.type);
        std::string path = dir.Path("db" + std::to_string(kind.type));
        PSqlDatabase db;
        db.Open(P(path), kCreate, kind.type, kPassword);
        db.ExecDml(u"PRAGMA cache_size=5");
        Fill(db, 300);
        // The sum of lengths reveals the update, which adds 7 characters to each row, and the
        // count reveals the delete. Together they show whether either change outlived the
        // rollback.
        const std::string original = QueryText(db, u"SELECT sum(length(v)), count(*) FROM t");

        db.BeginTransaction(0);
        db.ExecDml(u"UPDATE t SET v = upper(v) || 'changed'");
        db.ExecDml(u"DELETE FROM t WHERE id % 3 = 0");
        EXPECT_NE(QueryText(db, u"SELECT sum(length(v)), count(*) FROM t"), original);
        db.RollbackTransaction();
        EXPECT_EQ(QueryText(db, u"SELECT sum(length(v)), count(*) FROM t"), original);

        db.BeginTransaction(0);
        db.ExecDml(u"INSERT INTO t VALUES(1000, 'kept')");
        // The savepoint comes after the insert and before the update. ROLLBACK TO undoes the
        // update but leaves s open, and RELEASE then removes it, so the commit keeps row 1000 and
        // no 'gone' values.
        db.ExecDml(u"SAVEPOINT s");
        db.ExecDml(u"UPDATE t SET v = 'gone'");
        db.ExecDml(u"ROLLBACK TO s");
        db.ExecDml(u"RELEASE s");
        db.CommitTransaction();
        EXPECT_EQ(QueryText(db, u"SELECT count(*) FROM t WHERE v = 'gone'"), "0\n");
        EXPECT_EQ(QueryText(db, u"SELECT v FROM t WHERE id = 1000"), "kept\n");
        EXPECT_EQ(Integrity(db), "ok\n");

        // These modes end a transaction differently from the default, which deletes the journal:
        // PERSIST keeps the file and overwrites its header, TRUNCATE cuts it to zero length. Later
        // transactions then reuse an existing journal file.
        for (const char* mode : {"PERSIST", "TRUNCATE"}) {
            db.ExecDml(PString::FromFormat(u"PRAGMA journal_mode=%S", mode));
            db.BeginTransaction(0);
            db.ExecDml(u"UPDATE t SET v = v || 'x'");
            db.RollbackTransaction();
            // A row ending in x would be one the rollback failed to restore. This relies on no
            // filled text ending in x, and 'kept' does not either.
            EXPECT_EQ(QueryText(db, u"SELECT count(*) FROM t WHERE v LIKE '%x'"), "0\n");
        }
        db.Close();
        EXPECT_FALSE(Contains(*ReadRaw(path), kMarker));
    }
}

// A crash in the middle of a transaction leaves a hot journal. SQLite plays
// it back at the next open, which with encryption type 1 on an RC4 database
// happens under the AES-128 key first: the journal's bytes must reach the
// database unchanged whatever key plays them back.
TEST(PSqlCodecVfs, HotJournalIsRecoveredWhateverKeyPlaysItBack)
{
    ScratchFolder dir;
    std::string path = dir.Path("db");
    std::string crashed = dir.Path("crashed");
    PSqlDatabase db;
    db.Open(P(path), kCreate, PSQL_ENCRYPTION_RC4, kPassword);
    db.ExecDml(u"PRAGMA cache_size=5");
    Fill(db, 300);
    const std::string original = QueryText(db, u"SELECT sum(length(v)), count(*), max(v) FROM t");

    db.BeginTransaction(0);
    db.ExecDml(u"UPDATE t SET v = 'overwritten'");
    // Copying both files while the transaction is open gives the state a crash would leave. It has
    // to happen before the rollback, which removes the journal, and the copy needs the matching
    // "-journal" name for SQLite to find it.
    std::filesystem::copy_file(path, crashed);
    std::filesystem::copy_file(path + "-journal", crashed + "-journal");
    db.RollbackTransaction();
    db.Close();

    std::string journal = *ReadRaw(crashed + "-journal");
    EXPECT_FALSE(Contains(journal, kMarker));
    EXPECT_FALSE(Contains(*ReadRaw(crashed), "overwritten"));  // the spilled pages are encrypted too
    // The first record's checksum is the sum over the stored (encrypted) page.
    auto be32 = [&](size_t at) {
        // Journal numbers are big-endian. The cast to uint8_t keeps bytes of 0x80 and above from
        // being sign-extended where char is signed.
        return ((uint32_t)(uint8_t)journal[at] << 24) | ((uint8_t)journal[at + 1] << 16) |
               ((uint8_t)journal[at + 2] << 8) | (uint8_t)journal[at + 3];
    };
    // In the journal header, offset 20 holds the sector size and offset 24 the page size. The
    // first record starts one sector into the file.
    uint32_t sector = be32(20), pageSize = be32(24);
    ASSERT_EQ(pageSize, 4096u);
    // A record is a 4-byte page number, the page and a 4-byte checksum. With a 512-byte sector the
    // first one ends at 512 + 4096 + 8 = 4616.
    ASSERT_GT(journal.size(), sector + pageSize + 8);
    // SQLite starts the checksum from the random value at offset 12 of the header and adds every
    // 200th byte of the page. For 4096 bytes the loop takes offsets 3896, 3696 and so on down to
    // 96, which makes 20 bytes. The added 4 skips the page number.
    uint32_t sum = be32(12);
    for (int i = (int)pageSize - 200; i > 0; i -= 200)
        sum += (uint8_t)journal[sector + 4 + i];
    EXPECT_EQ(be32(sector + 4 + pageSize), sum);

    // A wrong password plays the journal back and still fails; the right one
    // then finds the database as it was before the transaction.
    std::string second = dir.Path("crashed2");
    // The second copy must be taken before anything opens the first, because opening plays the
    // journal back and removes it.
    std::filesystem::copy_file(crashed, second);
    std::filesystem::copy_file(crashed + "-journal", second + "-journal");
    PSqlDatabase wrong;
    EXPECT_THROW(wrong.Open(P(second), kCreate, PSQL_ENCRYPTION_AUTO, u"not the password"), PSqlException);

    // The first copy still has its hot journal when the right password opens it. The second was
    // already played back under the wrong password, so it shows that the failed open did no
    // damage.
    for (const std::string& copy : {crashed, second}) {
        SCOPED_TRACE(copy);
        PSqlDatabase recovered;
        recovered.Open(P(copy), kCreate, PSQL_ENCRYPTION_AUTO, kPassword);
        EXPECT_EQ(QueryText(recovered, u"SELECT sum(length(v)), count(*), max(v) FROM t"), original);
        EXPECT_EQ(Integrity(recovered), "ok\n");
        // A missing journal confirms that the recovery ran to its end.
        EXPECT_FALSE(std::filesystem::exists(copy + "-journal"));
    }
}

TEST(PSqlCodecVfs, ConnectionsSeeEachOthersCommits)
{
    ScratchFolder dir;
    std::string path = dir.Path("db");
    PSqlDatabase writer, reader;
    writer.Open(P(path), kCreate, PSQL_ENCRYPTION_AES256, kPassword);
    Fill(writer, 10);
    // A read-only open cannot create the file, so the reader comes after the writer has filled it.
    reader.Open(P(path), SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AES256, kPassword);
    EXPECT_EQ(QueryText(reader, u"SELECT count(*) FROM t"), "10\n");
    Fill(writer, 10, 10);
    // The reader has cached pages from its first query. It sees the new rows only if it reads the
    // change counter correctly and drops those pages.
    EXPECT_EQ(QueryText(reader, u"SELECT count(*) FROM t"), "20\n");
    writer.ExecDml(u"DELETE FROM t WHERE id < 5");
    EXPECT_EQ(QueryText(reader, u"SELECT min(id) FROM t"), "5\n");
}

// Parts of pages (SQLite reads the change counter at offset 24 at the start
// of every transaction) come back decrypted, also across a page boundary.
TEST(PSqlCodecVfs, ReadsOfPartsOfPagesAreDecrypted)
{
    ScratchFolder dir;
    std::string path = dir.Path("db");
    CreateFilled(path, PSQL_ENCRYPTION_RC4, kPassword, 20);

    RawConnection raw(path, SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_RC4, kPassword);
    sqlite3_file* file = raw.file;

    std::string stored = *ReadRaw(path);
    std::vector<uint8_t> page1 = DecodedPage(stored, 1, PSQL_ENCRYPTION_RC4, kPassword);
    std::vector<uint8_t> page2 = DecodedPage(stored, 2, PSQL_ENCRYPTION_RC4, kPassword);
    uint8_t counter[16];
    ASSERT_EQ(file->pMethods->xRead(file, counter, 16, 24), SQLITE_OK);
    EXPECT_EQ(memcmp(counter, page1.data() + 24, 16), 0);
    uint8_t across[100];
    // Reading 100 bytes from offset 4046 takes the last 50 bytes of page 1, its 4 reserved bytes
    // included, and the first 50 of page 2. The layer has to decrypt two pages for one call.
    ASSERT_EQ(file->pMethods->xRead(file, across, 100, 4096 - 50), SQLITE_OK);
    EXPECT_EQ(memcmp(across, page1.data() + 4046, 50), 0);
    EXPECT_EQ(memcmp(across + 50, page2.data(), 50), 0);
    uint8_t beyond[16];
    // The read starts 10 bytes past the end of the file, so there is nothing to decrypt and the
    // layer must pass on SQLite's short-read code.
    EXPECT_EQ(file->pMethods->xRead(file, beyond, 16, (sqlite3_int64)stored.size() + 10), SQLITE_IOERR_SHORT_READ);
}

TEST(PSqlCodecVfs, KeyCallRules)
{
    ScratchFolder dir;
    std::string path = dir.Path("db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, kCreate, PSqlCodecVfsRegister(nullptr)), SQLITE_OK);
    const void* key = nullptr;
    // Starting at -1 shows that the 0 checked below was written by the call.
    int length = -1;
    PSqlCodecGetKey(db, "main", &key, &length);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(length, 0);

    // BEGIN IMMEDIATE takes the write lock, and a key is refused with SQLITE_BUSY while the
    // transaction is open. The identical call succeeds once it has ended.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(PSqlCodecKey(db, "aes128:0123456789abcdefXYZ", 26), SQLITE_BUSY);
    ASSERT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    // The length of 26 is 7 for "aes128:" plus 19 key characters. AES-128 uses 16 of them, so the
    // key read back below ends before XYZ and is 23 characters long.
    EXPECT_EQ(PSqlCodecKey(db, "aes128:0123456789abcdefXYZ", 26), SQLITE_OK);
    // A second key is ignored but still answers SQLITE_OK, so the return code alone does not tell
    // a caller which key is in force.
    EXPECT_EQ(PSqlCodecKey(db, "rc4:other", 9), SQLITE_OK);  // the first key stays
    PSqlCodecGetKey(db, "main", &key, &length);
    EXPECT_EQ(std::string((const char*)key, length), "aes128:0123456789abcdef");
    sqlite3_close(db);

    // A database file the layer does not see cannot be encrypted.
    ASSERT_EQ(sqlite3_open_v2(dir.Path("plain").c_str(), &db, kCreate, nullptr), SQLITE_OK);
    // A null VFS name selects SQLite's default, which bypasses the layer. A real key is then an
    // error, while an empty key succeeds because it asks for no encryption.
    EXPECT_EQ(PSqlCodecKey(db, "rc4:key", 7), SQLITE_MISUSE);
    EXPECT_EQ(PSqlCodecKey(db, "", 0), SQLITE_OK);
    sqlite3_close(db);
    // An in-memory database accepts a key when it was opened with the layer's VFS name, although
    // it has no database file on disk.
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db, kCreate, PSqlCodecVfsRegister(nullptr)), SQLITE_OK);
    EXPECT_EQ(PSqlCodecKey(db, "rc4:key", 7), SQLITE_OK);
    sqlite3_close(db);
}

TEST(PSqlCodecVfs, ModesOutsideThePageFormatAreRefused)
{
    ScratchFolder dir;
    PSqlDatabase db;
    db.Open(P(dir.Path("enc")), kCreate, PSQL_ENCRYPTION_AES128, kPassword);
    Fill(db, 3);
    EXPECT_THROW(db.ExecDml(u"PRAGMA journal_mode=WAL"), PSqlException);
    // A keyed database stays at 4096 bytes per page: another size throws, and asking for the
    // current size is accepted.
    EXPECT_THROW(db.ExecDml(u"PRAGMA page_size=8192"), PSqlException);
    db.ExecDml(u"PRAGMA page_size=4096");
    EXPECT_EQ(QueryText(db, u"PRAGMA journal_mode"), "delete\n");
    // VACUUM rebuilds the whole database through a temporary one and copies it back, so each page
    // is written anew in the encrypted format.
    db.ExecDml(u"VACUUM");
    EXPECT_EQ(Integrity(db), "ok\n");

    PSqlDatabase plain;
    plain.Open(P(dir.Path("plain")), kCreate, PSQL_ENCRYPTION_NONE, u"");
    EXPECT_EQ(QueryText(plain, u"PRAGMA journal_mode=WAL"), "wal\n");
    Fill(plain, 3);
    EXPECT_EQ(QueryText(plain, u"SELECT count(*) FROM t"), "3\n");
}

}  // namespace
