// The database tool between the wrapper's encrypted databases and the stock
// sqlite3 shell.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sqltesthelpers.h"

#ifdef DRIVALTO_PDBCRYPT

namespace {

using namespace sqltest;
using filetest::ReadRaw;
using filetest::ScratchFolder;

typedef filetest::CommandResult Result;
using filetest::RunCommand;

// The argument string goes in as written, so callers put their own single quotes around each path
// and password. An empty string runs the tool with no arguments at all, which the failure table
// uses to get the usage text.
Result Tool(const std::string& args)
{
    return RunCommand(std::string("'") + DRIVALTO_PDBCRYPT + "' " + args);
}

// The SQL travels inside double quotes on a command line, so statements passed here must keep to
// single-quoted literals. A double quote, dollar sign or backtick in them would be taken by the
// command shell before sqlite3 saw it.
Result Shell(const std::string& path, const std::string& sql)
{
    return RunCommand("sqlite3 -batch '" + path + "' \"" + sql + "\"");
}

// GoogleTest builds a new fixture for each test, so each starts with its own scratch folder and
// can reuse short file names. A skip raised in SetUp also keeps the test body from running.
class PdbCryptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (RunCommand("sqlite3 -version").status != 0)
            GTEST_SKIP() << "the sqlite3 shell is not installed";
    }
    ScratchFolder m_Dir;
};

// One row drives a full pass of a test: the name is both the tool's --kind value and a file name
// suffix, the type goes to Open, and the reserve is the byte expected at offset 20 of the
// encrypted file, where SQLite's header holds the unused bytes per page.
struct Kind {
    const char* name;
    uint32_t type;
    uint8_t reserve;
};
const Kind kKinds[] = {{"rc4", PSQL_ENCRYPTION_RC4, 4},
                       {"aes128", PSQL_ENCRYPTION_AES128, 12},
                       {"aes256", PSQL_ENCRYPTION_AES256, 12}};

TEST_F(PdbCryptTest, WrapperDatabaseDecryptsForTheStockShell)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // The block below ends the life of the database object before another process opens the
        // file.
        std::string enc = m_Dir.Path(std::string("enc-") + kind.name), plain = m_Dir.Path(std::string("plain-") + kind.name);
        {
            PSqlDatabase db;
            db.Open(P(enc), kCreate, kind.type, u"Wörter");
            Fill(db, 400);
            db.ExecDml(u"CREATE INDEX tv ON t(v)");
        }
        EXPECT_NE(Shell(enc, "PRAGMA integrity_check").output, "ok\n");  // the shell cannot read it

        // Without --kind, AES-128 and then RC4 are tried; AES-256 needs it.
        std::string kindArg = kind.type == PSQL_ENCRYPTION_AES256 ? " --kind aes256" : "";
        // The password went to Open as UTF-16 and reaches the tool as narrow command-line bytes,
        // so with its non-ASCII letter this succeeds only if both lead to the same key.
        Result r = Tool("decrypt '" + enc + "' '" + plain + "' --password 'Wörter'" + kindArg);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(Shell(plain, "PRAGMA integrity_check").output, "ok\n");
        // The sum pins the rows as well as their number: 400 ids running from 0 to 399 add up to
        // 399 * 400 / 2 = 79800.
        EXPECT_EQ(Shell(plain, "SELECT count(*), sum(id) FROM t WHERE v LIKE 'PLAINTEXT-MARKER%'").output,
                  "400|79800\n");
        EXPECT_TRUE(Contains(*ReadRaw(plain), kMarker));
    }
}

TEST_F(PdbCryptTest, ShellDatabaseEncryptsForTheWrapper)
{
    std::string plain = m_Dir.Path("plain.db");
    // The page size must be set before the first table is created, since a database with content
    // keeps its size. The recursion starts at 1 and adds a row while i < 500, giving 500 rows.
    ASSERT_EQ(Shell(plain, "PRAGMA page_size=1024; CREATE TABLE cars(vin TEXT PRIMARY KEY, note BLOB);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<500) "
                           "INSERT INTO cars SELECT 'VIN-PLAIN-' || i, randomblob(100) FROM n;")
                  .status,
              0);
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        std::string enc = m_Dir.Path(std::string("enc-") + kind.name);
        Result r = Tool("encrypt '" + plain + "' '" + enc + "' --password secret --kind " + kind.name);
        ASSERT_EQ(r.status, 0) << r.output;
        std::string stored = *ReadRaw(enc);
        // Page size and reserve are read from the raw encrypted bytes, so these header fields have
        // to stay readable without the password.
        EXPECT_EQ(PageSizeOf(stored), 1024u);
        EXPECT_EQ((uint8_t)stored[20], kind.reserve);
        EXPECT_FALSE(Contains(stored, "VIN-PLAIN-"));

        PSqlDatabase db;
        // As with the tool, AES-256 is named outright, while the other two kinds must be
        // recognised by the automatic choice.
        db.Open(P(enc), SQLITE_OPEN_READONLY, kind.type == PSQL_ENCRYPTION_AES256 ? kind.type : PSQL_ENCRYPTION_AUTO,
                u"secret");
        EXPECT_EQ(db.ExecScalar(u"SELECT count(*) FROM cars"), 500);
        EXPECT_EQ(Integrity(db), "ok\n");
        PSqlDatabase wrong;
        // The kind is given correctly and the password differs only in the case of one letter, so
        // the exception can be put down to the password.
        EXPECT_THROW(wrong.Open(P(enc), SQLITE_OPEN_READONLY, kind.type, u"Secret"), PSqlException);
    }
}

TEST_F(PdbCryptTest, PasswordFromFile)
{
    std::string plain = m_Dir.Path("p.db"), enc = m_Dir.Path("e.db"), back = m_Dir.Path("b.db");
    ASSERT_EQ(Shell(plain, "CREATE TABLE x(a); INSERT INTO x VALUES('hello');").status, 0);
    // echo ends its line with a newline too, so the file and standard input supply the same bytes
    // to encrypt and decrypt.
    filetest::WriteRaw(m_Dir.Path("pw"), "from a file\n");
    ASSERT_EQ(Tool("encrypt '" + plain + "' '" + enc + "' --kind aes128 --password-file '" + m_Dir.Path("pw") + "'").status, 0);
    Result r = RunCommand("echo 'from a file' | '" + std::string(DRIVALTO_PDBCRYPT) + "' decrypt '" + enc + "' '" + back +
                   "' --password-file -");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Shell(back, "SELECT a FROM x").output, "hello\n");
}

// A change interrupted by a crash leaves its journal beside the database;
// the tool, which never writes its input, says so instead of blaming the
// password, and leaves both files as they were.
TEST_F(PdbCryptTest, APendingJournalIsNamedAndLeftAlone)
{
    std::string path = m_Dir.Path("live.db"), crashed = m_Dir.Path("crashed.db"), out = m_Dir.Path("out.db");
    {
        PSqlDatabase db;
        db.Open(P(path), kCreate, PSQL_ENCRYPTION_AES128, u"Xyzzy42");
        // With so few pages cached, the large update has to spill changed pages into the database
        // file before any commit. The copy then holds uncommitted data that only the journal can
        // undo.
        db.ExecDml(u"PRAGMA cache_size=5");
        Fill(db, 300);
        db.BeginTransaction(0);
        db.ExecDml(u"UPDATE t SET v = 'overwritten'");
        // Both copies must be taken while the transaction is open, because the rollback restores
        // the database and finishes with its journal.
        std::filesystem::copy_file(path, crashed);
        std::filesystem::copy_file(path + "-journal", crashed + "-journal");
        db.RollbackTransaction();
    }
    const std::string database = *ReadRaw(crashed), journal = *ReadRaw(crashed + "-journal");
    Result r = Tool("decrypt '" + crashed + "' '" + out + "' --password Xyzzy42");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.output, (crashed + "-journal").c_str())) << r.output;
    EXPECT_TRUE(Contains(r.output, "interrupted change is pending")) << r.output;
    EXPECT_TRUE(Contains(r.output, "open the database once with the program")) << r.output;
    EXPECT_FALSE(Contains(r.output, "wrong password")) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(*ReadRaw(crashed), database);
    EXPECT_EQ(*ReadRaw(crashed + "-journal"), journal);

    // Once the program has rolled the change back the tool reads it.
    {
        PSqlDatabase db;
        // Playing back a journal needs write access, which the flags used for creating databases
        // give.
        db.Open(P(crashed), kCreate, PSQL_ENCRYPTION_AUTO, u"Xyzzy42");
    }
    r = Tool("decrypt '" + crashed + "' '" + out + "' --password Xyzzy42");
    ASSERT_EQ(r.status, 0) << r.output;
    // Zero shows that the spilled pages were restored, not merely that the file became readable.
    EXPECT_EQ(Shell(out, "SELECT count(*) FROM t WHERE v = 'overwritten'").output, "0\n");
}

TEST_F(PdbCryptTest, FailuresLeaveNoOutput)
{
    std::string plain = m_Dir.Path("p.db"), enc = m_Dir.Path("e.db"), out = m_Dir.Path("out.db");
    ASSERT_EQ(Shell(plain, "CREATE TABLE x(a); INSERT INTO x VALUES(1);").status, 0);
    ASSERT_EQ(Tool("encrypt '" + plain + "' '" + enc + "' --password Xyzzy42 --kind rc4").status, 0);
    filetest::WriteRaw(m_Dir.Path("junk"), std::string(4096, 'j'));

    // Status 2 goes with arguments the tool cannot accept, status 1 with failures over the files
    // or the password, including an output that names the input.
    struct Case {
        std::string args;
        int status;
        const char* message;
    } cases[] = {
        {"", 2, "usage: pdbcrypt"},
        {"encrypt '" + plain + "' '" + out + "' --password Xyzzy42", 2, "encrypt needs --kind"},
        {"encrypt '" + plain + "' '" + out + "' --password Xyzzy42 --kind des", 2, "unknown kind"},
        {"encrypt '" + plain + "' '" + out + "' --kind rc4", 2, "non-empty password"},
        {"encrypt '" + plain + "' '" + out + "' --password '' --kind rc4", 2, "non-empty password"},
        {"rot13 '" + plain + "' '" + out + "' --password Xyzzy42", 2, "expected encrypt or decrypt"},
        {"decrypt '" + enc + "' '" + out + "' --password Wrong42", 1, "wrong password or kind"},
        {"decrypt '" + enc + "' '" + out + "' --password Xyzzy42 --kind aes128", 1, "wrong password or kind"},
        {"decrypt '" + plain + "' '" + out + "' --password Xyzzy42", 1, "wrong password or kind"},
        {"encrypt '" + enc + "' '" + out + "' --password Xyzzy42 --kind rc4", 1, "is not a plain SQLite database"},
        {"encrypt '" + m_Dir.Path("junk") + "' '" + out + "' --password Xyzzy42 --kind rc4", 1, "is not a plain SQLite database"},
        {"encrypt '" + m_Dir.Path("none") + "' '" + out + "' --password Xyzzy42 --kind rc4", 1, "no database file"},
        {"encrypt '" + plain + "' '" + plain + "' --password Xyzzy42 --kind rc4", 1, "must not be the input"},
        {"decrypt '" + enc + "' '" + m_Dir.Path("no/dir/out.db") + "' --password Xyzzy42", 1, "cannot create a file beside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Result r = Tool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(Contains(r.output, c.message)) << r.output;
        EXPECT_FALSE(Contains(r.output, "Xyzzy42") || Contains(r.output, "Wrong42")) << "passwords are never shown";
    }
    // The cases that could have produced a result share this path, so one check after the loop
    // covers them.
    EXPECT_FALSE(std::filesystem::exists(out));
    // Nothing staged is left behind.
    int files = 0;
    // Only file names are searched, so the folder's own path cannot add to the count.
    for (const auto& entry : std::filesystem::directory_iterator(m_Dir.Root()))
        files += entry.path().filename().string().find("pdbcrypt") != std::string::npos;
    EXPECT_EQ(files, 0);
    // The input survived being named as its own output.
    EXPECT_EQ(Shell(plain, "SELECT a FROM x").output, "1\n");
}

}  // namespace

#endif
