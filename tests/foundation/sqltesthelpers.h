#pragma once
// Shared by the SQL tests: databases in a scratch folder opened through the
// wrapper, and raw access to their pages.

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "filetesthelpers.h"
#include "foundation/psqlcodec.h"
#include "foundation/psqldatabase.h"

namespace sqltest {

using filetest::P;
using filetest::S;

const int kCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
const char kMarker[] = "PLAINTEXT-MARKER";

// A table "t" (id, v) holding rows whose text carries kMarker.
inline void Fill(PSqlDatabase& db, int rows, int from = 0)
{
    db.ExecDml(u"CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, v TEXT)");
    db.BeginTransaction(0);
    for (int i = from; i < from + rows; ++i)
        db.ExecDml(PString::FromFormat(u"INSERT INTO t VALUES(%d, '%S-%d-%0100d')", i, kMarker, i, i));
    db.CommitTransaction();
}

// A new database file holding Fill's table with the given number of rows.
inline void CreateFilled(const std::string& path, uint32_t type, const PString& password, int rows)
{
    PSqlDatabase db;
    db.Open(P(path), kCreate, type, password);
    Fill(db, rows);
}

inline std::string QueryText(PSqlDatabase& db, const PChar* sql)
{
    PSqlResultSet rs = db.ExecQuery(sql);
    std::string out;
    while (rs.NextRow()) {
        for (int i = 0; i < rs.GetFieldCount(); ++i)
            out += S(rs.GetFieldValue(i)) + (i + 1 < rs.GetFieldCount() ? "|" : "");
        out += "\n";
    }
    return out;
}

inline std::string Integrity(PSqlDatabase& db)
{
    return QueryText(db, u"PRAGMA integrity_check");
}

inline bool Contains(const std::string& haystack, const char* needle)
{
    return haystack.find(needle) != std::string::npos;
}

inline uint32_t PageSizeOf(const std::string& file)
{
    return ((uint8_t)file[16] << 8) | ((uint8_t)file[17] << 16);
}

inline std::vector<uint8_t> Page(const std::string& file, uint32_t pgno, uint32_t pageSize)
{
    size_t start = (size_t)(pgno - 1) * pageSize;
    return std::vector<uint8_t>(file.begin() + start, file.begin() + start + pageSize);
}

// A page as stored, decrypted with the key text of the given password.
inline std::vector<uint8_t> DecodedPage(const std::string& file, uint32_t pgno, uint32_t keyType,
                                        const PString& password)
{
    uint32_t pageSize = PageSizeOf(file);
    std::vector<uint8_t> page = Page(file, pgno, pageSize);
    PByteString key = PSqlDatabase::FormKeyText(keyType, password);
    PSqlCodec codec;
    codec.SetKey(key.GetText(), key.GetLength());
    codec.DecodePage(page.data(), pgno, pageSize, (uint8_t)file[20]);
    return page;
}

}  // namespace sqltest
