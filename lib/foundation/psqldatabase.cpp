/*
 * Wraps SQLite connections, statements and result sets in classes that report failures as
 * PSqlException. Opening a database routes the connection through the codec layer, attaches a key
 * derived from the password and runs a first query to prove the key, trying a second cipher if the
 * type is to be detected. A result set holds a statement already stepped to its first row; it owns
 * that statement when it came straight from the database, and only borrows it when it came from a
 * PSqlStatement. Text crosses between wide strings and UTF-8 at this boundary.
 */
#include "foundation/psqldatabase.h"

#include <sqlite3.h>
#include <string.h>

#include "foundation/pfile.h"
#include "foundation/pencoder.h"
#include "foundation/psqlcodecvfs.h"
#include "foundation/psqlvfs.h"

namespace {

const char kKeyInvalid[] = "The specificed encryption key is invalid or the file is not a database.";

PByteString ToUtf8(const PString& text)
{
    PByteString out;
    WideToUtf8(text.GetText(), out);
    return out;
}

// For errors found by this wrapper itself, with PSQL_ERROR as the code, so that they can be told
// apart from SQLite's results.
PSqlException WrapperError(const PChar* message)
{
    return PSqlException(PSQL_ERROR, message);
}

PSqlException WrapperError(const PChar* message, const PString& detail)
{
    return PSqlException(PSQL_ERROR, PString::FromFormat(u"%s (%s)", message, detail.GetText()));
}

PSqlException WrapperError(const PChar* message, uint32_t detail)
{
    return PSqlException(PSQL_ERROR, PString::FromFormat(u"%s (%u)", message, detail));
}

// The connection's message belongs to its latest call, so this has to run before anything else
// uses or closes the connection. Without a connection the general text for the code is used.
PSqlException SqliteError(int code, sqlite3* db)
{
    return PSqlException(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

void Wipe(PByteString& text)
{
    // Uses explicit_bzero because a compiler may drop an ordinary memset on a buffer that is not
    // read again.
    if (text.GetLength())
        explicit_bzero(text.GetBuffer(), (size_t)text.GetLength());
}

}  // namespace

// ------------------------------------------------------------ PSqlException

PSqlException::PSqlException(int code, const PString& message) : m_Code(code)
{
    // Produces text such as "SQLITE_BUSY[5]: message". The number is printed as well because the
    // name is not known for every code.
    m_Text.Format(u"%s[%d]: %s", GetCodeName(code), code, message.GetText());
}

PSqlException::PSqlException(int code, const char* utf8Message) : m_Code(code)
{
    m_Text.Format(u"%s[%d]: %S", GetCodeName(code), code, utf8Message ? utf8Message : "");
}

PSqlException::~PSqlException() {}

const PChar* PSqlException::GetCodeName(int code)
{
    // Indexed by the result code itself, from 0 for SQLITE_OK to 26 for SQLITE_NOTADB, so the
    // order is fixed. Extended codes lie outside the table: 266 gives UNKNOWN_ERROR.
    static const PChar* const kNames[] = {
        u"SQLITE_OK",       u"SQLITE_ERROR",    u"SQLITE_INTERNAL", u"SQLITE_PERM",       u"SQLITE_ABORT",
        u"SQLITE_BUSY",     u"SQLITE_LOCKED",   u"SQLITE_NOMEM",    u"SQLITE_READONLY",   u"SQLITE_INTERRUPT",
        u"SQLITE_IOERR",    u"SQLITE_CORRUPT",  u"SQLITE_NOTFOUND", u"SQLITE_FULL",       u"SQLITE_CANTOPEN",
        u"SQLITE_PROTOCOL", u"SQLITE_EMPTY",    u"SQLITE_SCHEMA",   u"SQLITE_TOOBIG",     u"SQLITE_CONSTRAINT",
        u"SQLITE_MISMATCH", u"SQLITE_MISUSE",   u"SQLITE_NOLFS",    u"SQLITE_AUTH",       u"SQLITE_FORMAT",
        u"SQLITE_RANGE",    u"SQLITE_NOTADB",
    };
    if (code >= 0 && code < (int)(sizeof(kNames) / sizeof(kNames[0])))
        return kNames[code];
    switch (code) {
    case SQLITE_ROW:
        return u"SQLITE_ROW";
    case SQLITE_DONE:
        return u"SQLITE_DONE";
    case PSQL_ERROR:
        return u"PSQL_ERROR";
    default:
        return u"UNKNOWN_ERROR";
    }
}

// --------------------------------------------------------------- PSqlBuffer

PSqlBuffer::~PSqlBuffer()
{
    Clear();
}

const char* PSqlBuffer::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char* text = FormatV(format, args);
    va_end(args);
    return text;
}

const char* PSqlBuffer::FormatV(const char* format, va_list args)
{
    // The buffer holds one text at a time, so a pointer from an earlier call is invalid from here
    // on, and the old text must not be passed as an argument. The result is null when SQLite runs
    // out of memory.
    Clear();
    m_Text = sqlite3_vmprintf(format, args);
    return m_Text;
}

void PSqlBuffer::Clear()
{
    sqlite3_free(m_Text);
    m_Text = nullptr;
}

// ------------------------------------------------------------ PSqlResultSet

PSqlResultSet::PSqlResultSet()
    : m_Db(nullptr), m_Statement(nullptr), m_Eof(true), m_FirstRow(true), m_Columns(0), m_OwnsStatement(false)
{
}

// The statement must have been stepped once already, with eof telling whether that step found no
// row. A null statement is allowed and gives a set whose accessors throw.
PSqlResultSet::PSqlResultSet(sqlite3* db, sqlite3_stmt* statement, bool eof, bool firstRow, bool ownsStatement)
    : m_Db(db),
      m_Statement(statement),
      m_Eof(eof),
      m_FirstRow(firstRow),
      m_Columns(statement ? sqlite3_column_count(statement) : 0),
      m_OwnsStatement(ownsStatement)
{
}

PSqlResultSet::PSqlResultSet(PSqlResultSet&& other) noexcept : PSqlResultSet()
{
    TakeOver(other);
}

PSqlResultSet& PSqlResultSet::operator=(PSqlResultSet&& other) noexcept
{
    if (this != &other) {
        // Errors from closing the old statement are dropped, because throwing out of a noexcept
        // function would end the program.
        try {
            if (m_Statement)
                Finalize();
        } catch (const PSqlException&) {
        }
        TakeOver(other);
    }
    return *this;
}

PSqlResultSet::~PSqlResultSet()
{
    // A destructor must not throw. Callers who want to know about a late error call Finalize
    // themselves first.
    try {
        if (m_Statement)
            Finalize();
    } catch (const PSqlException&) {
    }
}

void PSqlResultSet::TakeOver(PSqlResultSet& other)
{
    m_Db = other.m_Db;
    m_Statement = other.m_Statement;
    m_Eof = other.m_Eof;
    m_FirstRow = other.m_FirstRow;
    m_Columns = other.m_Columns;
    m_OwnsStatement = other.m_OwnsStatement;
    // The source loses the statement so that it is not finalized twice; using the source
    // afterwards throws "Statement not accessible".
    other.m_Statement = nullptr;
    other.m_OwnsStatement = false;
}

void PSqlResultSet::CheckStatement()
{
    if (!m_Statement)
        throw WrapperError(u"Statement not accessible");
}

void PSqlResultSet::CheckField(int index)
{
    CheckStatement();
    if (index < 0 || index >= m_Columns)
        throw WrapperError(u"Invalid field index", (uint32_t)index);
}

bool PSqlResultSet::NextRow()
{
    CheckStatement();
    // The query call has already made the first step, so the first NextRow only reports its
    // outcome. With two rows, call one answers from that step, call two steps to the second row,
    // call three steps and finds the end, and later calls return false without stepping.
    if (m_FirstRow) {
        m_FirstRow = false;
        return !m_Eof;
    }
    // Stepping a finished statement again would start it over.
    if (m_Eof)
        return false;
    int rc = sqlite3_step(m_Statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        m_Eof = true;
        return false;
    }
    // An owned statement is of no use after an error and is freed at once, so later calls throw. A
    // borrowed one is left to its PSqlStatement, which can reset it and run again.
    if (m_OwnsStatement) {
        sqlite3_finalize(m_Statement);
        m_Statement = nullptr;
    }
    throw SqliteError(rc, m_Db);
}

bool PSqlResultSet::IsEof()
{
    CheckStatement();
    return m_Eof;
}

int PSqlResultSet::GetFieldCount()
{
    CheckStatement();
    return m_Columns;
}

// Compares names without regard to ASCII case and returns the first match, so a duplicate column
// name always leads to the leftmost one. An empty name never matches and throws.
int PSqlResultSet::GetFieldIndex(const PString& name)
{
    CheckStatement();
    if (!name.IsEmpty()) {
        PByteString utf8 = ToUtf8(name);
        for (int i = 0; i < m_Columns; ++i) {
            const char* column = sqlite3_column_name(m_Statement, i);
            if (column && sqlite3_stricmp(column, utf8.GetText()) == 0)
                return i;
        }
    }
    throw WrapperError(u"Invalid field name", name);
}

int PSqlResultSet::GetFieldDataType(int index)
{
    CheckField(index);
    return sqlite3_column_type(m_Statement, index);
}

PString PSqlResultSet::GetFieldValue(int index)
{
    CheckField(index);
    PString value;
    // The text call may convert the value to UTF-8, so the length is asked for afterwards and
    // counts the bytes of the converted form. Passing it on keeps text with embedded zeros whole.
    // NULL leaves the string empty.
    const unsigned char* text = sqlite3_column_text(m_Statement, index);
    if (text)
        Utf8ToWideN(reinterpret_cast<const char*>(text), value, sqlite3_column_bytes(m_Statement, index));
    return value;
}

PString PSqlResultSet::GetFieldValueByName(const PString& name)
{
    return GetFieldValue(GetFieldIndex(name));
}

int32_t PSqlResultSet::GetIntField(int index, int32_t nullValue)
{
    CheckField(index);
    // SQLite would turn NULL into 0, so the type is tested first to let the caller tell a missing
    // value from a real zero.
    if (sqlite3_column_type(m_Statement, index) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int(m_Statement, index);
}

int32_t PSqlResultSet::GetIntFieldByName(const PString& name, int32_t nullValue)
{
    return GetIntField(GetFieldIndex(name), nullValue);
}

int64_t PSqlResultSet::GetInt64Field(int index, int64_t nullValue)
{
    CheckField(index);
    if (sqlite3_column_type(m_Statement, index) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int64(m_Statement, index);
}

int64_t PSqlResultSet::GetInt64FieldByName(const PString& name, int64_t nullValue)
{
    return GetInt64Field(GetFieldIndex(name), nullValue);
}

PString PSqlResultSet::GetStringField(int index, const PString& nullValue)
{
    CheckField(index);
    // The type has to be read before GetFieldValue converts the column, because SQLite does not
    // define the type after a conversion.
    if (sqlite3_column_type(m_Statement, index) == SQLITE_NULL)
        return nullValue;
    return GetFieldValue(index);
}

PString PSqlResultSet::GetStringFieldByName(const PString& name, const PString& nullValue)
{
    return GetStringField(GetFieldIndex(name), nullValue);
}

const unsigned char* PSqlResultSet::GetBlobField(int index, int& length)
{
    CheckField(index);
    // The bytes belong to SQLite and last only until the next step, reset, finalize or conversion
    // of this column; a caller who needs them longer must copy them. Both NULL and an empty blob
    // give a null pointer with length 0.
    const unsigned char* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(m_Statement, index));
    length = sqlite3_column_bytes(m_Statement, index);
    return bytes;
}

const unsigned char* PSqlResultSet::GetBlobFieldByName(const PString& name, int& length)
{
    return GetBlobField(GetFieldIndex(name), length);
}

void PSqlResultSet::Finalize()
{
    CheckStatement();
    // A borrowed statement stays open and readable, so calling this on a set from
    // PSqlStatement::ExecQuery changes nothing.
    if (!m_OwnsStatement)
        return;
    int rc = sqlite3_finalize(m_Statement);
    // Cleared before the throw, since SQLite frees the statement even when it returns an error,
    // and a second finalize would touch freed memory.
    m_Statement = nullptr;
    if (rc != SQLITE_OK)
        throw SqliteError(rc, m_Db);
}

// ------------------------------------------------------------ PSqlStatement

PSqlStatement::PSqlStatement() : m_Db(nullptr), m_Statement(nullptr) {}

PSqlStatement::PSqlStatement(sqlite3* db, sqlite3_stmt* statement) : m_Db(db), m_Statement(statement) {}

PSqlStatement::PSqlStatement(PSqlStatement&& other) noexcept : m_Db(other.m_Db), m_Statement(other.m_Statement)
{
    other.m_Statement = nullptr;
}

PSqlStatement& PSqlStatement::operator=(PSqlStatement&& other) noexcept
{
    if (this != &other) {
        try {
            // The statement held so far is released first; its error is swallowed because this
            // operator is noexcept.
            Finalize();
        } catch (const PSqlException&) {
        }
        m_Db = other.m_Db;
        m_Statement = other.m_Statement;
        other.m_Statement = nullptr;
    }
    return *this;
}

PSqlStatement::~PSqlStatement()
{
    try {
        Finalize();
    } catch (const PSqlException&) {
    }
}

// A statement stopped part way through its rows takes no bindings until it
// is reset; resetting keeps the earlier bindings.
void PSqlStatement::PrepareBind()
{
    if (!m_Statement)
        throw WrapperError(u"Statement not accessible");
    sqlite3_reset(m_Statement);
}

void PSqlStatement::BindBlob(int param, const void* bytes, int length)
{
    PrepareBind();
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller may free the bytes as soon as
    // this returns. Parameter numbers start at 1, and an invalid one is reported as an error.
    int rc = sqlite3_bind_blob(m_Statement, param, bytes, length, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw PSqlException(rc, "Error binding blob param");
}

void PSqlStatement::BindText(int param, const PString& text)
{
    PrepareBind();
    PByteString utf8 = ToUtf8(text);
    // The converted text is a local that ends with this function, so SQLite has to copy it here.
    int rc = sqlite3_bind_text(m_Statement, param, utf8.GetText(), utf8.GetLength(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw PSqlException(rc, "Error binding text param");
}

void PSqlStatement::BindInt64(int param, int64_t value)
{
    PrepareBind();
    int rc = sqlite3_bind_int64(m_Statement, param, value);
    if (rc != SQLITE_OK)
        throw PSqlException(rc, "Error binding int64 param");
}

int PSqlStatement::ExecuteDml()
{
    if (!m_Db)
        throw WrapperError(u"No Database opened");
    if (!m_Statement)
        throw WrapperError(u"Statement not accessible");
    // A query run may have left the statement part way through its rows.
    sqlite3_reset(m_Statement);
    int rc = sqlite3_step(m_Statement);
    if (rc == SQLITE_DONE) {
        // The count is read before anything else runs on the connection. It belongs to the latest
        // INSERT, UPDATE or DELETE, so a statement that changes no rows by its nature, such as
        // CREATE TABLE, returns the earlier count.
        int changes = sqlite3_changes(m_Db);
        rc = sqlite3_reset(m_Statement);
        if (rc != SQLITE_OK)
            throw SqliteError(rc, m_Db);
        return changes;
    }
    rc = sqlite3_reset(m_Statement);
    throw SqliteError(rc, m_Db);
}

PSqlResultSet PSqlStatement::ExecQuery()
{
    if (!m_Db)
        throw WrapperError(u"No Database opened");
    if (!m_Statement)
        throw WrapperError(u"Statement not accessible");
    sqlite3_reset(m_Statement);  // its answer is the previous run's error, already reported
    int rc = sqlite3_step(m_Statement);
    // The result only borrows the statement, so this object has to outlive it. Binding, or running
    // the statement again, resets it and takes the rows away from an earlier result.
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return PSqlResultSet(m_Db, m_Statement, rc == SQLITE_DONE, true, false);
    rc = sqlite3_reset(m_Statement);
    throw SqliteError(rc, m_Db);
}

void PSqlStatement::Finalize()
{
    if (!m_Statement)
        return;
    int rc = sqlite3_finalize(m_Statement);
    m_Statement = nullptr;
    if (rc != SQLITE_OK)
        throw SqliteError(rc, m_Db);
}

// ------------------------------------------------------------- PSqlDatabase

PSqlDatabase::PSqlDatabase() : m_Db(nullptr), m_BusyTimeoutMs(60000) {}

PSqlDatabase::~PSqlDatabase()
{
    Close();
}

// Closes any earlier connection first, even if this open then fails. An encryption type without a
// password opens the file plain, and the type is not checked in that case.
void PSqlDatabase::Open(const PString& path, int flags, uint32_t encryptionType, const PString& password)
{
    Close();
    // The keys to try, in order. With automatic detection a new, empty database is accepted at the
    // first attempt and so becomes AES-128; RC4 is tried only when that attempt fails.
    uint32_t keyTypes[2] = {PSQL_ENCRYPTION_NONE, PSQL_ENCRYPTION_NONE};
    int attempts = 1;
    if (encryptionType != PSQL_ENCRYPTION_NONE && !password.IsEmpty()) {
        if (encryptionType == PSQL_ENCRYPTION_AUTO) {
            keyTypes[0] = PSQL_ENCRYPTION_AES128;
            keyTypes[1] = PSQL_ENCRYPTION_RC4;
            attempts = 2;
        } else if (encryptionType == PSQL_ENCRYPTION_RC4 || encryptionType == PSQL_ENCRYPTION_AES128 ||
                   encryptionType == PSQL_ENCRYPTION_AES256) {
            keyTypes[0] = encryptionType;
        } else {
            throw WrapperError(u"Invalid encryption type", encryptionType);
        }
    }
    PByteString utf8Path = ToUtf8(path);
    bool resource = PFileIsPlatformResourcePath(path);
    for (int i = 0; i < attempts; ++i) {
        try {
            OpenAttempt(utf8Path.GetText(), resource, flags, keyTypes[i], password);
            return;
        } catch (const PSqlException& e) {
            // Any failure moves on to the next key type, not just a wrong key, and the caller sees
            // the error of the last attempt.
            if (i + 1 == attempts) {
                Close();
                throw PSqlException(e);
            }
        }
    }
}

void PSqlDatabase::OpenAttempt(const char* path, bool resource, int flags, uint32_t keyType, const PString& password)
{
    // Each attempt needs a fresh connection, because PSqlCodecKey keeps the first key attached to
    // an open file and ignores later ones.
    Close();
    try {
        const char* base = nullptr;
        if (resource) {
            PSqlVfsRegister();  // a failure is retried at the next resource open
            base = PSQL_VFS_NAME;
        }
        const char* vfs = PSqlCodecVfsRegister(base);
        if (!vfs)
            vfs = base;  // the open then fails with SQLite's own message
        // SQLite usually hands back a connection even when opening fails. It is needed for the
        // error text and is closed by the handler below.
        int rc = sqlite3_open_v2(path, &m_Db, flags, vfs);
        if (rc != SQLITE_OK)
            throw SqliteError(rc, m_Db);
        sqlite3_busy_timeout(m_Db, m_BusyTimeoutMs);

        PByteString key = FormKeyText(keyType, password);
        rc = PSqlCodecKey(m_Db, key.GetText(), key.GetLength());
        // Wiped before the result is looked at, so that the key text is cleared on success and on
        // failure alike.
        Wipe(key);
        if (rc != SQLITE_OK)
            throw SqliteError(rc, m_Db);

        try {
            // SQLite reads nothing from the file when it opens it, so a wrong key would go
            // unnoticed until the first real use. Reading the schema forces page 1 to be decrypted
            // and checked. The explicit Finalize lets its error through, where the destructor
            // would hide it.
            PSqlResultSet names = ExecQuery(u"SELECT name FROM sqlite_master WHERE type='table';");
            names.Finalize();
        } catch (const PSqlException&) {
            throw PSqlException(SQLITE_NOTADB, kKeyInvalid);
        }
    } catch (const PSqlException& e) {
        Close();
        throw PSqlException(e);
    }
}

int PSqlDatabase::Close()
{
    if (!m_Db)
        return SQLITE_OK;
    // Unfinished cursors keep a closed connection alive until they finish
    // instead of keeping the file open for good.
    int rc = sqlite3_close_v2(m_Db);
    // Forgetting the handle makes a second Close harmless. Result sets and statements still alive
    // keep the old connection until they are finalized.
    m_Db = nullptr;
    return rc;
}

void PSqlDatabase::CheckDb()
{
    if (!m_Db)
        throw WrapperError(u"No Database opened");
}

sqlite3_stmt* PSqlDatabase::Prepare(const PString& sql)
{
    PByteString utf8 = ToUtf8(sql);
    sqlite3_stmt* statement = nullptr;
    // Compiles only the first statement of the text and ignores the rest. Blank text or a lone
    // comment is no error and yields a null statement.
    int rc = sqlite3_prepare_v2(m_Db, utf8.GetText(), -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        throw SqliteError(rc, m_Db);
    return statement;
}

int PSqlDatabase::ExecDml(const PString& sql)
{
    CheckDb();
    PByteString utf8 = ToUtf8(sql);
    char* message = nullptr;
    // Unlike Prepare, this runs all statements in the text, stopping at the first error; earlier
    // ones keep their effect unless a transaction is rolled back. Rows are discarded.
    int rc = sqlite3_exec(m_Db, utf8.GetText(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The exception formats its own copy of the message, so SQLite's string can be freed
        // before the throw.
        PSqlException e(rc, message ? message : sqlite3_errmsg(m_Db));
        sqlite3_free(message);
        throw e;
    }
    return sqlite3_changes(m_Db);
}

PSqlResultSet PSqlDatabase::ExecQuery(const PString& sql)
{
    CheckDb();
    sqlite3_stmt* statement = Prepare(sql);
    if (!statement)  // no statement in the text
        return PSqlResultSet(m_Db, nullptr, true, true, false);
    // The first step is made here so that errors at run time surface from this call instead of
    // from the first NextRow.
    int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return PSqlResultSet(m_Db, statement, rc == SQLITE_DONE, true, true);
    sqlite3_finalize(statement);
    throw SqliteError(rc, m_Db);
}

int PSqlDatabase::ExecScalar(const PString& sql)
{
    PSqlResultSet result = ExecQuery(sql);
    // The value can be read without NextRow because ExecQuery already stands on the first row. A
    // query without rows throws, while further rows and columns are ignored.
    if (result.IsEof() || result.GetFieldCount() < 1)
        throw WrapperError(u"Invalid scalar query");
    return result.GetFieldValue(0).ToInt();
}

PSqlStatement PSqlDatabase::CompileStatement(const PString& sql)
{
    CheckDb();
    return PSqlStatement(m_Db, Prepare(sql));
}

int PSqlDatabase::BeginTransaction(int type)
{
    switch (type) {
    case PSQL_TRANSACTION_DEFERRED:
        return ExecDml(u"begin deferred transaction");
    case PSQL_TRANSACTION_IMMEDIATE:
    case PSQL_TRANSACTION_EXCLUSIVE:
        return ExecDml(u"begin immediate transaction");
    default:
        return ExecDml(u"begin transaction");
    }
}

int PSqlDatabase::CommitTransaction()
{
    return ExecDml(u"commit transaction");
}

int PSqlDatabase::RollbackTransaction()
{
    return ExecDml(u"rollback transaction");
}

bool PSqlDatabase::TableExists(const PString& name)
{
    try {
        PSqlBuffer sql;
        // The %q form doubles single quotes, so a name like it's becomes it''s and stays inside
        // the literal. The comparison is exact in case, unlike SQLite's own lookup of table names.
        sql.Format("select count(*) from sqlite_master where type='table' and name='%q'", ToUtf8(name).GetText());
        return sql.GetText() && ExecScalar(Utf8ToWideString(sql)) > 0;
    } catch (const PSqlException&) {
        return false;
    }
}

bool PSqlDatabase::IsTableReadOnly(const PString& name)
{
    try {
        PSqlBuffer sql;
        // Tries an update that can match no row, so a writable table is left unchanged. SQLite
        // rejects it while compiling for a view without triggers or a missing table, and both are
        // answered with true. The %w form doubles double quotes within the quoted name.
        if (!sql.Format("UPDATE \"%w\" SET rowid=0 WHERE 0;", ToUtf8(name).GetText()))
            return true;
        ExecDml(Utf8ToWideString(sql));
        return false;
    } catch (const PSqlException&) {
        return true;
    }
}

PArrayString PSqlDatabase::GetTableNames()
{
    PArrayString names;
    try {
        PSqlResultSet result = ExecQuery(u"SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;");
        while (result.NextRow())
            names.Add(result.GetFieldValue(0));
    } catch (const PSqlException&) {
        // A list cut short by an error is emptied, so the caller gets all names or none.
        names.RemoveAll();
    }
    return names;
}

void PSqlDatabase::SetBusyTimeout(int milliseconds)
{
    // Remembered even without a connection, because OpenAttempt applies it to each new one.
    m_BusyTimeoutMs = milliseconds;
    if (m_Db)
        sqlite3_busy_timeout(m_Db, milliseconds);
}

PByteString PSqlDatabase::FormKeyText(uint32_t keyType, const PString& password)
{
    // An empty result means "no key": PSqlCodecKey then attaches a codec that leaves the pages
    // plain.
    if (keyType == PSQL_ENCRYPTION_NONE)
        return PByteString();
    // Automatic detection has to be resolved to a concrete cipher by Open before it comes here,
    // since each cipher has its own prefix.
    if (keyType == PSQL_ENCRYPTION_AUTO)
        throw WrapperError(u"Invalid encryption type", keyType);
    if (password.IsEmpty())
        return PByteString();
    const char* prefix = nullptr;
    switch (keyType) {
    case PSQL_ENCRYPTION_RC4:
        prefix = "rc4:";
        break;
    case PSQL_ENCRYPTION_AES128:
        prefix = "aes128:";
        break;
    case PSQL_ENCRYPTION_AES256:
        prefix = "aes256:";
        break;
    default:
        throw WrapperError(u"Invalid encryption type", keyType);
    }
    PByteString utf8 = ToUtf8(password);
    uint8_t digest[PENCODER_DIGEST_SIZE];
    // The key is made from the SHA-1 digest of the password's UTF-8 form, not from the password
    // itself, so the same password always gives the same text and existing files depend on each
    // detail here.
    ComputeDigest(utf8.GetText(), (uint32_t)utf8.GetLength(), digest, PDIGEST_SHA1);
    Wipe(utf8);
    PByteString key(prefix);
    static const char kHex[] = "0123456789ABCDEF";
    for (uint8_t b : digest) {
        // The high half of the byte goes first, in capitals: 0x3F becomes "3F". With the prefix,
        // an AES-128 key reads "aes128:" followed by the digits of the digest.
        key.Append(kHex[b >> 4]);
        key.Append(kHex[b & 15]);
    }
    explicit_bzero(digest, sizeof(digest));
    return key;
}
