// The SQL wrapper: opening with every encryption type, queries, cursors,
// statements, blobs, transactions and the exception texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sqltesthelpers.h"

namespace {

using namespace sqltest;
using filetest::ScratchFolder;

// Runs fn and answers the text of the PSqlException it throws.
template <class Fn>
std::string ErrorOf(Fn fn)
{
    // Only PSqlException is turned into text; another exception type passes through and fails the
    // test. The fixed text for the quiet case makes a missing exception show up as a readable
    // mismatch.
    try {
        fn();
    } catch (const PSqlException& e) {
        return S(e.GetText());
    }
    return "(nothing thrown)";
}

// Each test gets a fresh folder and database holding three people. Bo's age and the photos are
// NULL for the default-value checks, and Zoë brings a character outside ASCII.
class PSqlDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Db.Open(P(m_Dir.Path("db")), kCreate, PSQL_ENCRYPTION_NONE, u"");
        m_Db.ExecDml(u"CREATE TABLE people(id INTEGER PRIMARY KEY, Name TEXT, age INTEGER, photo BLOB)");
        m_Db.ExecDml(u"INSERT INTO people VALUES(1, 'Ann', 31, NULL), (2, 'Bo', NULL, NULL), (3, 'Zoë', 7, NULL)");
    }

    // Members are destroyed in reverse order, so declaring the folder first means the connection
    // goes away before the folder object does.
    ScratchFolder m_Dir;
    PSqlDatabase m_Db;
};

TEST(PSqlException, TextNamesTheCode)
{
    // Codes without a name in the table fall back to UNKNOWN_ERROR. This includes extended codes:
    // 266 is 10 + 256, an SQLITE_IOERR variant, and it is not reduced to its primary code 10.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {0, "SQLITE_OK[0]: m"},         {1, "SQLITE_ERROR[1]: m"},  {14, "SQLITE_CANTOPEN[14]: m"},
        {26, "SQLITE_NOTADB[26]: m"},   {100, "SQLITE_ROW[100]: m"}, {101, "SQLITE_DONE[101]: m"},
        {1000, "PSQL_ERROR[1000]: m"},  {27, "UNKNOWN_ERROR[27]: m"}, {266, "UNKNOWN_ERROR[266]: m"},
        {-1, "UNKNOWN_ERROR[-1]: m"},
    };
    for (const Case& c : cases) {
        PSqlException e(c.code, u"m");
        EXPECT_EQ(e.GetCode(), c.code);
        EXPECT_EQ(S(e.GetText()), c.text);
    }
    // This constructor takes UTF-8 bytes, as SQLite's own messages are, while the cases above pass
    // UTF-16. The copy must carry the finished text, prefix included.
    PSqlException utf8(19, "UNIQUE constraint failed: t.ö");
    PSqlException copy = utf8;
    EXPECT_EQ(S(copy.m_Text), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: t.ö");
}

TEST(PSqlBuffer, FormatsWithSqliteQuoting)
{
    PSqlBuffer sql;
    // %q doubles single quotes for use inside a string literal, and %w doubles double quotes for
    // use inside a quoted identifier. Neither adds the surrounding quotes, so the format supplies
    // them.
    EXPECT_STREQ(sql.Format("name='%q' AND \"%w\" %d", "O'Brien", "we\"ird", 5), "name='O''Brien' AND \"we\"\"ird\" 5");
    // A second Format replaces the earlier text instead of appending to it.
    EXPECT_STREQ(sql.Format("%s", "again"), "again");
    sql.Clear();
    EXPECT_EQ(sql.GetText(), nullptr);
}

TEST(PSqlDatabaseKey, FormedFromTheSha1OfTheUtf8Password)
{
    // The key text is the cipher's prefix followed by the SHA-1 of the password as 40 uppercase
    // hex digits. The file format depends on this exact text, so a change in letter case or
    // encoding would lock existing databases.
    EXPECT_EQ(std::string(PSqlDatabase::FormKeyText(PSQL_ENCRYPTION_RC4, u"secret").GetText()),
              "rc4:E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4");
    EXPECT_EQ(std::string(PSqlDatabase::FormKeyText(PSQL_ENCRYPTION_AES128, u"p\u00e4ssw\u00f6rd").GetText()),
              "aes128:F517DDF1D32A112FF1AD55C66D1B12CB38E7E8F7");
    // The prefix "aes256:" has 7 characters and the digest 40, which gives 47.
    EXPECT_EQ(PSqlDatabase::FormKeyText(PSQL_ENCRYPTION_AES256, u"secret").GetLength(), 47);
    // Either type NONE or an empty password gives an empty key, which leaves the database
    // unencrypted.
    EXPECT_EQ(PSqlDatabase::FormKeyText(PSQL_ENCRYPTION_NONE, u"secret").GetLength(), 0);
    EXPECT_EQ(PSqlDatabase::FormKeyText(PSQL_ENCRYPTION_AES128, u"").GetLength(), 0);
    // PSQL_ENCRYPTION_AUTO names no cipher, so no key text can be formed from it. Open has to turn
    // it into concrete attempts first.
    EXPECT_EQ(ErrorOf([] { PSqlDatabase::FormKeyText(PSQL_ENCRYPTION_AUTO, u"secret"); }),
              "PSQL_ERROR[1000]: Invalid encryption type (1)");
    EXPECT_EQ(ErrorOf([] { PSqlDatabase::FormKeyText(13, u"secret"); }),
              "PSQL_ERROR[1000]: Invalid encryption type (13)");
}

TEST(PSqlDatabaseOpen, TypeOneTriesAesThenRc4)
{
    ScratchFolder dir;
    std::string rc4 = dir.Path("rc4"), plain = dir.Path("plain");
    CreateFilled(rc4, PSQL_ENCRYPTION_RC4, u"pw", 4);
    CreateFilled(plain, PSQL_ENCRYPTION_NONE, u"pw", 4);
    PSqlDatabase db;
    // The AES-128 attempt fails on this file, and the RC4 attempt then succeeds without the caller
    // seeing the first failure.
    db.Open(P(rc4), SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AUTO, u"pw");
    EXPECT_EQ(QueryText(db, u"SELECT count(*) FROM t"), "4\n");

    // A plain file fails both attempts: the RC4 attempt's 26, connection closed.
    EXPECT_EQ(ErrorOf([&] { db.Open(P(plain), SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AUTO, u"pw"); }),
              "SQLITE_NOTADB[26]: The specificed encryption key is invalid or the file is not a database.");
    // The object still had the RC4 database open before the failed call. A failing Open gives up
    // that connection too and does not fall back to it.
    EXPECT_EQ(ErrorOf([&] { db.ExecDml(u"SELECT 1"); }), "PSQL_ERROR[1000]: No Database opened");
    // An empty password means no key, whatever the type.
    db.Open(P(plain), SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AUTO, u"");
    EXPECT_EQ(QueryText(db, u"SELECT count(*) FROM t"), "4\n");
}

TEST(PSqlDatabaseOpen, Failures)
{
    ScratchFolder dir;
    PSqlDatabase db;
    // A successful open comes first, so that the next failure can show that the earlier connection
    // is dropped even when the type is rejected.
    db.Open(P(dir.Path("ok")), kCreate, PSQL_ENCRYPTION_NONE, u"");
    EXPECT_EQ(ErrorOf([&] { db.Open(P(dir.Path("x")), kCreate, 5, u"pw"); }),
              "PSQL_ERROR[1000]: Invalid encryption type (5)");
    EXPECT_EQ(ErrorOf([&] { db.ExecScalar(u"SELECT 1"); }), "PSQL_ERROR[1000]: No Database opened");
    EXPECT_EQ(ErrorOf([&] { db.Open(P(dir.Path("missing/db")), kCreate, PSQL_ENCRYPTION_NONE, u""); }),
              "SQLITE_CANTOPEN[14]: unable to open database file");
    // A read-only open does not create the file. The error stays SQLITE_CANTOPEN, which keeps a
    // missing file distinct from a wrong key.
    EXPECT_EQ(ErrorOf([&] { db.Open(P(dir.Path("absent")), SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AES128, u"pw"); }),
              "SQLITE_CANTOPEN[14]: unable to open database file");
    // Resource paths of another platform's build open nowhere here.
    EXPECT_EQ(ErrorOf([&] { db.Open(u"pfileandroidasset://obdii.db", SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_AUTO, u"pw"); }),
              "SQLITE_CANTOPEN[14]: unable to open database file");
    // Garbage is not a database, keyed or not.
    filetest::WriteRaw(dir.Path("junk"), std::string(8192, 'j'));
    // The first round passes a password with type NONE. It has no effect there, and both rounds
    // end in the same message.
    for (uint32_t type : {PSQL_ENCRYPTION_NONE, PSQL_ENCRYPTION_AES128})
        EXPECT_EQ(ErrorOf([&] { db.Open(P(dir.Path("junk")), kCreate, type, u"pw"); }),
                  "SQLITE_NOTADB[26]: The specificed encryption key is invalid or the file is not a database.");
    // Every open since the first one failed, so nothing is open here, and closing is still not an
    // error.
    EXPECT_EQ(db.Close(), SQLITE_OK);
}

TEST_F(PSqlDatabaseTest, CursorVisitsEveryRowAndStopsAtTheEnd)
{
    PSqlResultSet rs = m_Db.ExecQuery(u"SELECT id, Name FROM people ORDER BY id");
    // Before the first NextRow the cursor stands in front of a waiting row, so IsEof is false. For
    // a query without rows it is true from the start, as the second cursor below shows.
    EXPECT_FALSE(rs.IsEof());
    EXPECT_EQ(rs.GetFieldCount(), 2);
    std::string names;
    while (rs.NextRow())
        names += S(rs.GetStringField(1)) + ",";
    EXPECT_EQ(names, "Ann,Bo,Zoë,");
    EXPECT_TRUE(rs.IsEof());
    // Stepping a finished SQLite statement again would restart it, so the cursor has to remember
    // that it reached the end.
    EXPECT_FALSE(rs.NextRow());  // does not start over

    PSqlResultSet empty = m_Db.ExecQuery(u"SELECT id FROM people WHERE id > 10");
    EXPECT_TRUE(empty.IsEof());
    EXPECT_FALSE(empty.NextRow());
}

TEST_F(PSqlDatabaseTest, FieldAccessByIndexAndName)
{
    // Row 2 is Bo, whose age and photo are NULL. The five columns have the indexes 0 to 4, and the
    // constant 2.5 adds a floating-point one.
    PSqlResultSet rs = m_Db.ExecQuery(u"SELECT id, Name, age, photo, 2.5 AS f FROM people WHERE id = 2");
    ASSERT_TRUE(rs.NextRow());
    // Field names match without regard to case: both spellings find the column declared as Name.
    EXPECT_EQ(rs.GetFieldIndex(u"NAME"), 1);
    EXPECT_EQ(rs.GetFieldIndex(u"name"), 1);
    // The second argument is the answer for a NULL field. Without one, GetFieldValue gives an
    // empty text for NULL.
    EXPECT_EQ(rs.GetIntField(2, -7), -7);
    EXPECT_EQ(rs.GetInt64FieldByName(u"AGE", -8), -8);
    EXPECT_EQ(rs.GetInt64Field(0), 2);
    EXPECT_EQ(S(rs.GetFieldValue(2)), "");
    EXPECT_EQ(S(rs.GetStringFieldByName(u"age", u"none")), "none");
    EXPECT_EQ(S(rs.GetFieldValueByName(u"name")), "Bo");
    EXPECT_EQ(S(rs.GetFieldValue(4)), "2.5");
    EXPECT_EQ(rs.GetFieldDataType(0), SQLITE_INTEGER);
    EXPECT_EQ(rs.GetFieldDataType(1), SQLITE_TEXT);
    EXPECT_EQ(rs.GetFieldDataType(2), SQLITE_NULL);
    EXPECT_EQ(rs.GetFieldDataType(4), SQLITE_FLOAT);
    int length = -1;
    EXPECT_EQ(rs.GetBlobFieldByName(u"photo", length), nullptr);
    EXPECT_EQ(length, 0);

    EXPECT_EQ(ErrorOf([&] { rs.GetFieldIndex(u"missing"); }), "PSQL_ERROR[1000]: Invalid field name (missing)");
    EXPECT_EQ(ErrorOf([&] { rs.GetFieldIndex(u""); }), "PSQL_ERROR[1000]: Invalid field name ()");
    EXPECT_EQ(ErrorOf([&] { rs.GetFieldValue(5); }), "PSQL_ERROR[1000]: Invalid field index (5)");
    // The index is reported as an unsigned 32-bit number, so -1 appears as 4294967295.
    EXPECT_EQ(ErrorOf([&] { rs.GetIntField(-1); }), "PSQL_ERROR[1000]: Invalid field index (4294967295)");
}

TEST_F(PSqlDatabaseTest, CursorWithoutStatementRefusesEverything)
{
    PSqlResultSet none;
    const std::string refused = "PSQL_ERROR[1000]: Statement not accessible";
    EXPECT_EQ(ErrorOf([&] { none.NextRow(); }), refused);
    EXPECT_EQ(ErrorOf([&] { none.IsEof(); }), refused);
    EXPECT_EQ(ErrorOf([&] { none.GetFieldValue(0); }), refused);
    EXPECT_EQ(ErrorOf([&] { none.Finalize(); }), refused);

    // Assignment takes the statement over and leaves the source without one.
    PSqlResultSet a = m_Db.ExecQuery(u"SELECT Name FROM people ORDER BY id");
    // The source is used again after the move on purpose: it must refuse calls in the same way as
    // a cursor that never had a statement.
    none = std::move(a);
    EXPECT_EQ(ErrorOf([&] { a.NextRow(); }), refused);
    ASSERT_TRUE(none.NextRow());
    EXPECT_EQ(S(none.GetFieldValue(0)), "Ann");
    // Assigning over a cursor that is still part way through its rows replaces its statement, and
    // the next NextRow belongs to the new query.
    none = m_Db.ExecQuery(u"SELECT count(*) FROM people");
    ASSERT_TRUE(none.NextRow());
    EXPECT_EQ(none.GetIntField(0), 3);
    none.Finalize();
    EXPECT_EQ(ErrorOf([&] { none.GetFieldCount(); }), refused);
}

TEST_F(PSqlDatabaseTest, QueriesAndScalars)
{
    EXPECT_EQ(m_Db.ExecScalar(u"SELECT count(*) FROM people"), 3);
    EXPECT_EQ(m_Db.ExecScalar(u"SELECT age FROM people WHERE id = 2"), 0);  // NULL reads 0
    // A query without rows is an error for ExecScalar, whereas a row holding NULL reads as 0.
    // Callers can tell the two apart only through the exception.
    EXPECT_EQ(ErrorOf([&] { m_Db.ExecScalar(u"SELECT id FROM people WHERE id > 10"); }),
              "PSQL_ERROR[1000]: Invalid scalar query");
    EXPECT_EQ(ErrorOf([&] { m_Db.ExecQuery(u"SELECT shoe_size FROM people"); }),
              "SQLITE_ERROR[1]: no such column: shoe_size");
    EXPECT_EQ(ErrorOf([&] { m_Db.ExecDml(u"INSERT INTO people(id) VALUES(1)"); }),
              "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: people.id");
    // The result is the number of changed rows. Bo matches through NULL and Zoë through 7, while
    // Ann's 31 does not match, which makes 2.
    EXPECT_EQ(m_Db.ExecDml(u"UPDATE people SET age = 1 WHERE age IS NULL OR age < 10"), 2);
}

TEST_F(PSqlDatabaseTest, TableQuestionsTakeNamesAsData)
{
    EXPECT_TRUE(m_Db.TableExists(u"people"));
    EXPECT_FALSE(m_Db.TableExists(u"nobody"));
    // Pasted into a quoted SQL literal, this name would close the quote and make the condition
    // true for any table. The answer must be false because no table has that name.
    EXPECT_FALSE(m_Db.TableExists(u"x' OR '1'='1"));
    EXPECT_FALSE(m_Db.IsTableReadOnly(u"people"));
    // A table that does not exist counts as read-only, so a true answer does not prove that the
    // table is there.
    EXPECT_TRUE(m_Db.IsTableReadOnly(u"nobody"));
    // If the name were run as SQL, this text would end the statement and drop the table. The next
    // check confirms that people still exists.
    EXPECT_TRUE(m_Db.IsTableReadOnly(u"people SET rowid=0; DROP TABLE people; --"));
    EXPECT_TRUE(m_Db.TableExists(u"people"));

    // The doubled quotes inside the identifier stand for single ones, so the table is named it's
    // "odd". It holds both kinds of quote and exercises both ways of escaping.
    m_Db.ExecDml(u"CREATE TABLE \"it's \"\"odd\"\"\"(x)");
    EXPECT_TRUE(m_Db.TableExists(u"it's \"odd\""));
    EXPECT_FALSE(m_Db.IsTableReadOnly(u"it's \"odd\""));
    m_Db.ExecDml(u"CREATE TABLE alpha(x)");
    // The names come back sorted and not in order of creation: people was created first and is
    // last here.
    PArrayString names = m_Db.GetTableNames();
    ASSERT_EQ(names.GetCount(), 3u);
    EXPECT_EQ(S(names[0]), "alpha");
    EXPECT_EQ(S(names[1]), "it's \"odd\"");
    EXPECT_EQ(S(names[2]), "people");

    PSqlDatabase readOnly;
    readOnly.Open(P(m_Dir.Path("db")), SQLITE_OPEN_READONLY, PSQL_ENCRYPTION_NONE, u"");
    EXPECT_TRUE(readOnly.IsTableReadOnly(u"people"));
    EXPECT_TRUE(readOnly.TableExists(u"people"));

    // Without an open database these three calls give an answer instead of throwing, unlike
    // ExecScalar and ExecDml.
    PSqlDatabase closed;
    EXPECT_FALSE(closed.TableExists(u"people"));
    EXPECT_TRUE(closed.IsTableReadOnly(u"people"));
    EXPECT_EQ(closed.GetTableNames().GetCount(), 0u);
}

TEST_F(PSqlDatabaseTest, StatementsBindBlobs)
{
    // The zero bytes, one of them at the front, show that the blob is handled by its length and
    // not as a terminated string.
    const unsigned char photo[] = {0, 1, 2, 0xFF, 0, 'x'};
    PSqlStatement st = m_Db.CompileStatement(u"UPDATE people SET photo = ? WHERE id <= 2");
    st.BindBlob(1, photo, sizeof(photo));
    EXPECT_EQ(st.ExecuteDml(), 2);
    // The binding survives the reset, so the second run changes the same 2 rows without a new
    // BindBlob.
    EXPECT_EQ(st.ExecuteDml(), 2);  // reset after each run

    PSqlResultSet rs = m_Db.ExecQuery(u"SELECT photo FROM people WHERE id = 2");
    ASSERT_TRUE(rs.NextRow());
    int length = 0;
    const unsigned char* bytes = rs.GetBlobField(0, length);
    ASSERT_EQ(length, (int)sizeof(photo));
    EXPECT_EQ(memcmp(bytes, photo, sizeof(photo)), 0);

    EXPECT_EQ(ErrorOf([&] { st.BindBlob(3, photo, 1); }), "SQLITE_RANGE[25]: Error binding blob param");
    PSqlStatement row = m_Db.CompileStatement(u"SELECT 1");
    // The statement yields a row where ExecuteDml expects completion, so it throws. SQLite itself
    // has no error to report, hence code 0 and "not an error" in the text.
    EXPECT_EQ(ErrorOf([&] { row.ExecuteDml(); }), "SQLITE_OK[0]: not an error");
    PSqlStatement dup = m_Db.CompileStatement(u"INSERT INTO people(id) VALUES(3)");
    EXPECT_EQ(ErrorOf([&] { dup.ExecuteDml(); }), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: people.id");

    PSqlStatement moved = std::move(st);
    EXPECT_EQ(ErrorOf([&] { st.BindBlob(1, photo, 1); }), "PSQL_ERROR[1000]: Statement not accessible");
    EXPECT_EQ(ErrorOf([&] { st.ExecuteDml(); }), "PSQL_ERROR[1000]: Statement not accessible");
    // The text tells the states apart: a default-constructed statement reports that no database is
    // open, while a moved-from or finalized one reports that the statement is not accessible.
    EXPECT_EQ(ErrorOf([&] { PSqlStatement().ExecuteDml(); }), "PSQL_ERROR[1000]: No Database opened");
    moved.Finalize();
    EXPECT_EQ(ErrorOf([&] { moved.ExecuteDml(); }), "PSQL_ERROR[1000]: Statement not accessible");
}

// Values bound as parameters reach the table exactly, whatever they hold,
// and a statement can be run again as a query with other bindings.
TEST_F(PSqlDatabaseTest, StatementsBindTextsAndIntegersAndRunAsQueries)
{
    // The text mixes SQL that would drop the table, both kinds of quote and an emoji that takes
    // two UTF-16 units and four UTF-8 bytes. An exact match in the query below proves that it was
    // stored unharmed.
    const PString hostile = u"x'); DROP TABLE people; -- \"Zoë\" 💶";
    PSqlStatement insert = m_Db.CompileStatement(u"INSERT INTO people(id, Name, age) VALUES(?1, ?2, ?3)");
    insert.BindInt64(1, 10);
    insert.BindText(2, hostile);
    // The two ends of the 64-bit range would come back changed if a value passed through a 32-bit
    // integer or a double on the way.
    insert.BindInt64(3, INT64_MIN);
    EXPECT_EQ(insert.ExecuteDml(), 1);
    insert.BindInt64(1, 11);  // the other bindings stay
    insert.BindInt64(3, INT64_MAX);
    EXPECT_EQ(insert.ExecuteDml(), 1);

    PSqlStatement select = m_Db.CompileStatement(u"SELECT id, age FROM people WHERE Name = ?1 ORDER BY id");
    select.BindText(1, hostile);
    PSqlResultSet rows = select.ExecQuery();
    ASSERT_TRUE(rows.NextRow());
    EXPECT_EQ(rows.GetInt64Field(0), 10);
    EXPECT_EQ(rows.GetInt64Field(1), INT64_MIN);
    ASSERT_TRUE(rows.NextRow());
    EXPECT_EQ(rows.GetInt64Field(1), INT64_MAX);
    EXPECT_FALSE(rows.NextRow());
    rows.Finalize();  // the cursor does not own the statement

    // Run again, part way through and with another binding: from the start.
    PSqlResultSet first = select.ExecQuery();
    ASSERT_TRUE(first.NextRow());
    EXPECT_EQ(first.GetInt64Field(0), 10);
    // The cursor named first is still on a row, and SQLite refuses to bind to a statement in
    // mid-run. BindText therefore has to reset it, so a new binding ends the reading of the older
    // cursor.
    select.BindText(1, u"Zoë");
    PSqlResultSet again = select.ExecQuery();
    ASSERT_TRUE(again.NextRow());
    EXPECT_EQ(again.GetInt64Field(0), 3);
    EXPECT_FALSE(again.NextRow());
    select.BindText(1, u"nobody");
    EXPECT_FALSE(select.ExecQuery().NextRow());
    // The count is the 3 original rows plus ids 10 and 11, so the DROP TABLE inside the text was
    // never executed.
    EXPECT_EQ(m_Db.ExecScalar(u"SELECT count(*) FROM people"), 5);

    // A query statement left part way runs whole as a change.
    PSqlStatement touch = m_Db.CompileStatement(u"UPDATE people SET age = ?1 WHERE id >= 10");
    touch.BindInt64(1, 5);
    EXPECT_EQ(touch.ExecuteDml(), 2);
    PSqlStatement both = m_Db.CompileStatement(u"SELECT id FROM people ORDER BY id");
    // The temporary cursor stops at the first row and leaves the statement part way. ExecuteDml
    // starts it over and fails because a row comes back, as with the plain SELECT above.
    ASSERT_TRUE(both.ExecQuery().NextRow());
    EXPECT_EQ(ErrorOf([&] { both.ExecuteDml(); }), "SQLITE_OK[0]: not an error");

    // The statement has a single parameter, and SQLite counts parameters from 1, so both 2 and 0
    // are out of range.
    EXPECT_EQ(ErrorOf([&] { select.BindText(2, u"x"); }), "SQLITE_RANGE[25]: Error binding text param");
    EXPECT_EQ(ErrorOf([&] { select.BindInt64(0, 1); }), "SQLITE_RANGE[25]: Error binding int64 param");
    // The positive counterpart of INT64_MIN does not fit in 64 bits, so abs fails when the row is
    // computed. The exception comes from ExecQuery itself, which shows that it already runs the
    // first step and does not leave it to NextRow.
    PSqlStatement failing = m_Db.CompileStatement(u"SELECT abs(?1)");
    failing.BindInt64(1, INT64_MIN);
    EXPECT_EQ(ErrorOf([&] { failing.ExecQuery(); }), "SQLITE_ERROR[1]: integer overflow");
    PSqlStatement moved = std::move(select);
    EXPECT_EQ(ErrorOf([&] { select.BindText(1, u"x"); }), "PSQL_ERROR[1000]: Statement not accessible");
    EXPECT_EQ(ErrorOf([&] { select.BindInt64(1, 1); }), "PSQL_ERROR[1000]: Statement not accessible");
    EXPECT_EQ(ErrorOf([&] { select.ExecQuery(); }), "PSQL_ERROR[1000]: Statement not accessible");
    EXPECT_EQ(ErrorOf([&] { PSqlStatement().ExecQuery(); }), "PSQL_ERROR[1000]: No Database opened");
}

TEST_F(PSqlDatabaseTest, TransactionTypes)
{
    PSqlDatabase other;
    other.Open(P(m_Dir.Path("db")), kCreate, PSQL_ENCRYPTION_NONE, u"");
    // With a timeout of 0 a locked database is reported at once, and the test does not wait for a
    // lock that this same thread holds.
    other.SetBusyTimeout(0);
    for (int type : {PSQL_TRANSACTION_IMMEDIATE, PSQL_TRANSACTION_EXCLUSIVE}) {
        SCOPED_TRACE(type);
        m_Db.BeginTransaction(type);
        // Both take the write lock at once, neither keeps readers out.
        EXPECT_EQ(other.ExecScalar(u"SELECT count(*) FROM people"), 3);
        EXPECT_EQ(ErrorOf([&] { other.BeginTransaction(PSQL_TRANSACTION_IMMEDIATE); }),
                  "SQLITE_BUSY[5]: database is locked");
        m_Db.RollbackTransaction();
    }
    m_Db.BeginTransaction(PSQL_TRANSACTION_DEFERRED);
    other.BeginTransaction(PSQL_TRANSACTION_IMMEDIATE);  // a deferred transaction holds no lock yet
    // The other connection has to give up its write lock here, or the delete that follows would
    // meet a locked database.
    other.RollbackTransaction();
    m_Db.ExecDml(u"DELETE FROM people");
    // This rollback brings all three people back, so the later commit that removes id 1 leaves the
    // 2 counted below.
    m_Db.RollbackTransaction();
    m_Db.BeginTransaction(PSQL_TRANSACTION_DEFAULT);
    m_Db.ExecDml(u"DELETE FROM people WHERE id = 1");
    m_Db.CommitTransaction();
    EXPECT_EQ(m_Db.ExecScalar(u"SELECT count(*) FROM people"), 2);
    EXPECT_EQ(ErrorOf([&] { m_Db.CommitTransaction(); }),
              "SQLITE_ERROR[1]: cannot commit - no transaction is active");
}

TEST_F(PSqlDatabaseTest, CloseWithUnfinishedCursor)
{
    PSqlResultSet rs = m_Db.ExecQuery(u"SELECT id FROM people");
    // Closing succeeds at once even though a cursor is unfinished. The object counts as closed
    // from here on, while SQLite keeps the connection alive for the cursor's statement.
    EXPECT_EQ(m_Db.Close(), SQLITE_OK);
    ASSERT_TRUE(rs.NextRow());  // the connection lives on until the cursor ends
    EXPECT_EQ(rs.GetIntField(0), 1);
    rs.Finalize();
    EXPECT_EQ(ErrorOf([&] { m_Db.ExecQuery(u"SELECT 1"); }), "PSQL_ERROR[1000]: No Database opened");
}

}  // namespace

// Another connection (another process, in the program) changing the schema
// must not make the next statement here fail.
TEST_F(PSqlDatabaseTest, SchemaChangedElsewhereDoesNotFailTheNextQuery)
{
    // This first query makes the connection load and cache the schema, which the other connection
    // then makes out of date.
    EXPECT_EQ(m_Db.ExecScalar(u"SELECT count(*) FROM people"), 3);
    PSqlDatabase other;
    other.Open(P(m_Dir.Path("db")), kCreate, PSQL_ENCRYPTION_NONE, u"");
    other.ExecDml(u"CREATE TABLE pets(id INTEGER PRIMARY KEY)");
    EXPECT_EQ(other.Close(), SQLITE_OK);
    // The inner check covers the result and ErrorOf covers an exception, so a stale schema cannot
    // pass unnoticed either way.
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(m_Db.ExecScalar(u"SELECT count(*) FROM people"), 3); }), "(nothing thrown)");
    // Compiling against pets works only if this connection has picked up the table created by the
    // other one.
    PSqlStatement insert = m_Db.CompileStatement(u"INSERT INTO pets VALUES(7)");
    EXPECT_EQ(insert.ExecuteDml(), 1);
}
