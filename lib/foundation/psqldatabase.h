#pragma once
// The object layer through which the system reaches its SQLite databases.
// A PSqlDatabase is one connection, optionally page-encrypted; it runs
// statements, queries and transactions and hands out PSqlResultSet cursors
// and PSqlStatement prepared statements. Every failure is a PSqlException.
// Texts enter and leave as PString and cross into SQLite as UTF-8.
//
// A connection and its cursors and statements are used by one thread at a
// time; cursors and statements must be finished before their connection
// closes.

#include <cstdarg>
#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

struct sqlite3;
struct sqlite3_stmt;

enum : int {
    PSQL_ERROR = 1000,  // the wrapper's own exception code
};

// Encryption types of PSqlDatabase::Open.
enum : uint32_t {
    PSQL_ENCRYPTION_NONE = 0,
    PSQL_ENCRYPTION_AUTO = 1,  // AES-128 first, then RC4
    PSQL_ENCRYPTION_RC4 = 10,
    PSQL_ENCRYPTION_AES128 = 11,
    PSQL_ENCRYPTION_AES256 = 12,
};

// Transaction types of PSqlDatabase::BeginTransaction.
enum : int {
    PSQL_TRANSACTION_DEFAULT = 0,
    PSQL_TRANSACTION_DEFERRED = 1,
    PSQL_TRANSACTION_IMMEDIATE = 2,
    PSQL_TRANSACTION_EXCLUSIVE = 3,  // issued as an immediate transaction
};

class PSqlException {
public:
    // The text reads "<code name>[<code>]: <message>".
    PSqlException(int code, const PString& message);
    PSqlException(int code, const char* utf8Message);
    PSqlException(const PSqlException& other) = default;
    PSqlException& operator=(const PSqlException& other) = default;
    virtual ~PSqlException();

    int GetCode() const { return m_Code; }
    const PString& GetText() const { return m_Text; }

    // "SQLITE_OK" ... "SQLITE_DONE", "PSQL_ERROR", else "UNKNOWN_ERROR".
    static const PChar* GetCodeName(int code);

    int m_Code;
    PString m_Text;
};

// One text made by SQLite's formatter, so that "%q" doubles single quotes
// and "%w" double quotes. Arguments of "%s", "%q" and "%w" are UTF-8.
class PSqlBuffer {
public:
    PSqlBuffer() = default;
    ~PSqlBuffer();
    PSqlBuffer(const PSqlBuffer&) = delete;
    PSqlBuffer& operator=(const PSqlBuffer&) = delete;

    // The new text (null when SQLite has no memory for it).
    const char* Format(const char* format, ...);
    const char* FormatV(const char* format, va_list args);
    void Clear();
    const char* GetText() const { return m_Text; }
    operator const char*() const { return m_Text; }

private:
    char* m_Text = nullptr;
};

class PSqlResultSet {
public:
    PSqlResultSet();
    PSqlResultSet(sqlite3* db, sqlite3_stmt* statement, bool eof, bool firstRow, bool ownsStatement);
    // Taking over: the source is left without a statement.
    PSqlResultSet(PSqlResultSet&& other) noexcept;
    // Finalizes this cursor's own statement first (errors swallowed).
    PSqlResultSet& operator=(PSqlResultSet&& other) noexcept;
    PSqlResultSet(const PSqlResultSet&) = delete;
    PSqlResultSet& operator=(const PSqlResultSet&) = delete;
    virtual ~PSqlResultSet();

    // True when a row is current. The first call after ExecQuery reports the
    // row ExecQuery fetched; later calls step.
    bool NextRow();
    bool IsEof();
    int GetFieldCount();
    int GetFieldIndex(const PString& name);
    int GetFieldDataType(int index);
    PString GetFieldValue(int index);
    PString GetFieldValueByName(const PString& name);
    int32_t GetIntField(int index, int32_t nullValue = 0);
    int32_t GetIntFieldByName(const PString& name, int32_t nullValue = 0);
    int64_t GetInt64Field(int index, int64_t nullValue = 0);
    int64_t GetInt64FieldByName(const PString& name, int64_t nullValue = 0);
    PString GetStringField(int index, const PString& nullValue = PString());
    PString GetStringFieldByName(const PString& name, const PString& nullValue = PString());
    // The column's bytes, valid until the cursor moves or is finalized.
    const unsigned char* GetBlobField(int index, int& length);
    const unsigned char* GetBlobFieldByName(const PString& name, int& length);
    void Finalize();

private:
    void CheckStatement();
    void CheckField(int index);
    void TakeOver(PSqlResultSet& other);

    sqlite3* m_Db;
    sqlite3_stmt* m_Statement;
    bool m_Eof;
    bool m_FirstRow;
    int m_Columns;
    bool m_OwnsStatement;
};

class PSqlStatement {
public:
    PSqlStatement();
    PSqlStatement(sqlite3* db, sqlite3_stmt* statement);
    PSqlStatement(PSqlStatement&& other) noexcept;
    PSqlStatement& operator=(PSqlStatement&& other) noexcept;
    PSqlStatement(const PSqlStatement&) = delete;
    PSqlStatement& operator=(const PSqlStatement&) = delete;
    virtual ~PSqlStatement();

    // Binds a copy of the bytes to the parameter (numbered from 1).
    void BindBlob(int param, const void* bytes, int length);
    // Binds a copy of the text (as UTF-8) or a 64-bit integer. Bindings stay
    // for every later run until bound again; binding first resets a
    // statement that a query left part way through its rows.
    void BindText(int param, const PString& text);
    void BindInt64(int param, int64_t value);
    // Runs the statement once from its start; the number of changed rows.
    int ExecuteDml();
    // Runs the statement from its start as a query: a cursor on its first
    // row that does not own the statement. It stays valid while this
    // statement lives and until the statement runs again.
    PSqlResultSet ExecQuery();
    void Finalize();

private:
    void PrepareBind();

    sqlite3* m_Db;
    sqlite3_stmt* m_Statement;
};

class PSqlDatabase {
public:
    PSqlDatabase();
    PSqlDatabase(const PSqlDatabase&) = delete;
    PSqlDatabase& operator=(const PSqlDatabase&) = delete;
    virtual ~PSqlDatabase();

    // Opens the file with SQLite's open flags, encrypted by the given type
    // with a key made from the password (see FormKeyText). A failed open
    // leaves the connection closed.
    void Open(const PString& path, int flags, uint32_t encryptionType, const PString& password);
    // SQLite's close result; the handle is cleared either way.
    int Close();

    int ExecDml(const PString& sql);
    PSqlResultSet ExecQuery(const PString& sql);
    int ExecScalar(const PString& sql);
    PSqlStatement CompileStatement(const PString& sql);

    int BeginTransaction(int type);
    int CommitTransaction();
    int RollbackTransaction();

    bool TableExists(const PString& name);
    bool IsTableReadOnly(const PString& name);
    PArrayString GetTableNames();

    void SetBusyTimeout(int milliseconds);

    // The page codec's key text for a key type (0, 10, 11 or 12): empty for
    // type 0 or an empty password, else "rc4:", "aes128:" or "aes256:"
    // followed by the SHA-1 of the UTF-8 password in 40 upper-case
    // hexadecimal digits. Other types throw PSQL_ERROR.
    static PByteString FormKeyText(uint32_t keyType, const PString& password);

private:
    void CheckDb();
    void OpenAttempt(const char* path, bool resource, int flags, uint32_t keyType, const PString& password);
    sqlite3_stmt* Prepare(const PString& sql);

    sqlite3* m_Db;
    int m_BusyTimeoutMs;
};
