/*
 * Implements a SQLite VFS that stacks on another one and translates pages between the plain form
 * SQLite handles and the encrypted form on disk. Opening builds a wrapper file with the base
 * layer's file right behind it in the same block, and reads and writes are then routed by file
 * kind. A database and its rollback journal share one reference-counted state, found through a
 * registry keyed by file name pointer, so both use the same codec and page geometry. That state
 * passes bytes through until a key is attached, outside a transaction. Journal translation depends
 * on call order, since a record arrives in separate pieces.
 */
#include "foundation/psqlcodecvfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/psqlcodec.h"

namespace {

// SQLite never stores a page over the lock bytes at 1 GB, nor journals it.
const int64_t kPendingByte = 0x40000000;

uint32_t GetBe32(const void* p)
{
    // The casts come before the shifts because a byte of 0x80 or more moved up 24 bits would
    // overflow a signed int. The bytes 00 00 10 00 give 4096.
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

void PutBe32(void* p, uint32_t v)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    b[0] = (uint8_t)(v >> 24);
    b[1] = (uint8_t)(v >> 16);
    b[2] = (uint8_t)(v >> 8);
    b[3] = (uint8_t)v;
}

// Accepts the powers of two from 512 to 65536. Clearing the lowest set bit leaves zero just for a
// power of two: 4096 & 4095 is 0, while 1000 & 999 is 992 and is refused.
bool IsPageSize(uint32_t n)
{
    return n >= 512 && n <= 65536 && (n & (n - 1)) == 0;
}

// The bytes of a page that SQLite's journal checksum adds up.
uint32_t JournalSampleSum(const uint8_t* page, uint32_t pageSize)
{
    // Starts 200 bytes before the end and steps down while the index is above zero, so a 1024-byte
    // page adds the bytes at 824, 624, 424, 224 and 24. The positions must match SQLite's own, or
    // the corrected checksums would not verify.
    uint32_t sum = 0;
    for (int i = (int)pageSize - 200; i > 0; i -= 200)
        sum += page[i];
    return sum;
}

// What one database file of one connection shares with its journal.
struct CodecShared {
    PSqlCodec codec;
    bool attached = false;  // PSqlCodecKey has run (possibly with an empty key)
    // Zero means the page size is not known yet; it is learned from the file header or from the
    // first page written.
    uint32_t pageSize = 0;
    uint32_t reserveBytes = 0;
    // Scratch space used by both the database and the journal handle. Its contents last only until
    // the next operation that needs it, so a result has to be written or copied out before
    // returning.
    std::vector<uint8_t> work;
    // The last page read back from the journal. When a rollback writes that
    // very page to the database, it goes out with the journal's nonce, so
    // the database gets the journal's bytes whatever key is in use, as a
    // codec inside the pager would do. A wrong key thus cannot damage a
    // database while its hot journal is played back.
    uint32_t replayPgno = 0;
    // Kept in decrypted form, since that is what SQLite will hand to the database write. A
    // replayPgno of 0 marks it as empty, which works because page numbers start at 1.
    std::vector<uint8_t> replayPage;
    // Counts the handles that hold this object: one for the database file, plus one for each
    // journal or WAL handle that found it. It changes only under g_RegistryMutex.
    int refs = 1;

    // An attached codec with an empty key still counts as inactive, so attached alone must not be
    // used to decide whether bytes need translation.
    bool Active() const { return attached && codec.HasKey(); }
    uint8_t* Work(uint32_t size)
    {
        // The buffer only grows, and growing may move it, so a pointer from an earlier call must
        // not be kept. The exception is turned into null here because the callers are C callbacks
        // that must answer with a result code.
        try {
            if (work.size() < size)
                work.resize(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return work.data();
    }
};

enum FileKind { FILE_OTHER, FILE_MAIN_DB, FILE_MAIN_JOURNAL };
// The _BODY values mean that the last operation was a translated page, so a 4-byte access right
// after it is that record's checksum. OP_NONE breaks the pairing.
enum LastOp { OP_NONE, OP_READ, OP_WRITE, OP_READ_BODY, OP_WRITE_BODY };

// One stacked layer. SQLite keeps pointers into this object (vfs itself, its name and pAppData),
// so it must stay at its address once registered.
struct CodecVfs {
    sqlite3_vfs vfs;
    sqlite3_vfs* base;
    std::string name;
};

// SQLite sees this object as a plain sqlite3_file, so that member has to come first for the casts
// in AsFile to hold. The memory belongs to SQLite; CodecOpen constructs the object in place and
// CodecClose ends it.
struct CodecFile {
    sqlite3_file base;
    sqlite3_file* real;
    FileKind kind;
    const char* dbName;  // registry key of a main database
    CodecShared* shared;
    // Journal bookkeeping: the previous operation on this handle, so that
    // a page number is paired with the page after it and a checksum with
    // the page before it.
    uint32_t journalPageSize;
    LastOp lastOp;
    int64_t lastOffset;
    int lastAmount;
    uint32_t lastValue;
    // Amount to add to the record's checksum, in arithmetic modulo 2^32, so a decrease is stored
    // as a wrapped value and still adds up correctly.
    uint32_t checksumDelta;
};

// Rounds the wrapper's size up to a multiple of 8 so that the base layer's file object behind it
// is aligned; a size of 100 would become 104.
const int kFileHeader = (int)((sizeof(CodecFile) + 7) & ~(size_t)7);

std::mutex g_RegistryMutex;
// The map compares addresses, not text, so two connections that open the same path have separate
// entries and separate codecs.
std::unordered_map<const char*, CodecShared*> g_OpenDatabases;  // by SQLite's file name pointer
std::map<std::string, CodecVfs*> g_Layers;                       // by base layer name

// Takes g_RegistryMutex itself. That mutex is not recursive, so a caller must have let go of it
// first.
void ReleaseShared(CodecShared* s)
{
    std::lock_guard<std::mutex> lock(g_RegistryMutex);
    if (--s->refs == 0)
        delete s;
}

CodecFile* AsFile(sqlite3_file* f)
{
    return reinterpret_cast<CodecFile*>(f);
}

sqlite3_file* Real(sqlite3_file* f)
{
    return AsFile(f)->real;
}

int RealRead(CodecFile* f, void* buf, int amt, sqlite3_int64 off)
{
    return f->real->pMethods->xRead(f->real, buf, amt, off);
}

int RealWrite(CodecFile* f, const void* buf, int amt, sqlite3_int64 off)
{
    return f->real->pMethods->xWrite(f->real, buf, amt, off);
}

// Page size and reserved count from the database header, stored plain at
// offsets 16 to 23 of page 1 in either form.
void LearnGeometry(CodecFile* f)
{
    sqlite3_int64 size = 0;
    // Any early return leaves the geometry as it was. A new, empty file therefore keeps page size
    // 0 and whatever reserve was set before.
    if (f->real->pMethods->xFileSize(f->real, &size) != SQLITE_OK || size < 24)
        return;
    uint8_t b[8];
    if (RealRead(f, b, 8, 16) != SQLITE_OK)
        return;
    // The header holds a big-endian 16-bit value in which 1 stands for 65536. Shifting the bytes
    // by 8 and 16 covers both cases: 10 00 gives 4096, and 00 01 gives 65536 without a special
    // test.
    uint32_t pageSize = ((uint32_t)b[0] << 8) | ((uint32_t)b[1] << 16);
    if (!IsPageSize(pageSize))
        return;
    f->shared->pageSize = pageSize;
    f->shared->reserveBytes = b[4];
}

// Records what the next journal call is compared with. Callers pass OP_NONE after a failure, so
// that a half-done access is never paired with the one that follows.
void Track(CodecFile* f, LastOp op, sqlite3_int64 off, int amt, uint32_t value)
{
    f->lastOp = op;
    f->lastOffset = off;
    f->lastAmount = amt;
    f->lastValue = value;
}

// ---------------------------------------------------------------- database

int MainRead(CodecFile* f, void* buf, int amt, sqlite3_int64 off)
{
    CodecShared* s = f->shared;
    if (!s->Active())
        return RealRead(f, buf, amt, off);
    if (s->pageSize == 0)
        LearnGeometry(f);
    uint32_t pageSize = s->pageSize;
    if (pageSize == 0)  // nothing stored yet
        return RealRead(f, buf, amt, off);

    uint8_t* out = static_cast<uint8_t*>(buf);
    // The common case, one aligned whole page, is decrypted in place in SQLite's buffer without
    // touching the scratch space.
    if ((uint32_t)amt == pageSize && off % pageSize == 0) {
        int rc = RealRead(f, buf, amt, off);
        if (rc != SQLITE_OK)
            return rc;  // a short read is a page not yet on disk: zeros
        uint32_t pgno = (uint32_t)(off / pageSize) + 1;
        // The reserve byte at offset 20 is plain even on an encrypted page, so it can be picked up
        // before decoding, and it has to be, because decoding takes the reserve count.
        if (pgno == 1)
            s->reserveBytes = out[20];
        return s->codec.DecodePage(out, pgno, pageSize, s->reserveBytes) ? SQLITE_OK : SQLITE_IOERR_NOMEM;
    }

    // A part of a page, or several: decrypt each whole page and copy out.
    sqlite3_int64 fileSize = 0;
    // The size tells complete pages from a truncated tail. With 4096-byte pages, a read of 16
    // bytes at offset 24 decodes bytes 24 to 40 of page 1, and a read of 20 bytes at 4090 takes 6
    // bytes from page 1 and 14 from page 2.
    int rc = f->real->pMethods->xFileSize(f->real, &fileSize);
    if (rc != SQLITE_OK)
        return rc;
    uint8_t* page = s->Work(pageSize);
    if (!page)
        return SQLITE_IOERR_NOMEM;
    bool shortRead = false;
    while (amt > 0) {
        uint32_t pgno = (uint32_t)(off / pageSize) + 1;
        sqlite3_int64 pageStart = (sqlite3_int64)(pgno - 1) * pageSize;
        uint32_t inPage = (uint32_t)(off - pageStart);
        uint32_t n = std::min<uint32_t>((uint32_t)amt, pageSize - inPage);
        if (pageStart + pageSize <= fileSize) {
            rc = RealRead(f, page, (int)pageSize, pageStart);
            // The file size said that this page was complete, so running short here is a real read
            // failure. Passing on the short-read code would let SQLite take the missing bytes for
            // zeros.
            if (rc != SQLITE_OK)
                return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : rc;
            if (pgno == 1)
                s->reserveBytes = page[20];
            if (!s->codec.DecodeRange(page, pgno, pageSize, s->reserveBytes, inPage, inPage + n))
                return SQLITE_IOERR_NOMEM;
            memcpy(out, page + inPage, n);
        } else {
            // An incomplete last page has no nonce to decrypt with.
            rc = RealRead(f, out, (int)n, off);
            // SQLite expects the missing part of a short read to be filled with zeros, which the
            // base layer does for this piece. The loop goes on so that later pieces are filled
            // too, and the code is returned at the end.
            if (rc == SQLITE_IOERR_SHORT_READ)
                shortRead = true;
            else if (rc != SQLITE_OK)
                return rc;
        }
        out += n;
        off += n;
        amt -= (int)n;
    }
    return shortRead ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int MainWrite(CodecFile* f, const void* buf, int amt, sqlite3_int64 off)
{
    CodecShared* s = f->shared;
    if (!s->Active())
        return RealWrite(f, buf, amt, off);
    if (s->pageSize == 0) {
        LearnGeometry(f);
        // An empty file has no header to learn from, so the size of this aligned write is taken as
        // the page size. When a header exists it wins, and a write of another size is refused
        // below.
        if (s->pageSize == 0 && IsPageSize((uint32_t)amt) && off % amt == 0)
            s->pageSize = (uint32_t)amt;  // the first page of a new database
    }
    uint32_t pageSize = s->pageSize;
    // SQLite writes whole pages only; anything else would reach the disk
    // unencrypted.
    if (pageSize == 0 || (uint32_t)amt != pageSize || off % pageSize != 0)
        return SQLITE_IOERR_WRITE;

    const uint8_t* plain = static_cast<const uint8_t*>(buf);
    uint32_t pgno = (uint32_t)(off / pageSize) + 1;
    if (pgno == 1)
        s->reserveBytes = plain[20];
    const uint8_t* nonce = nullptr;
    // Number, size and contents must all match before the nonce is reused; a page SQLite has
    // changed since the journal read goes out as an ordinary write. The nonce sits in the reserved
    // tail: with 4096-byte pages and a reserve of 4 it starts at offset 4092.
    if (s->replayPgno == pgno && s->replayPage.size() == pageSize && memcmp(s->replayPage.data(), plain, pageSize) == 0)
        nonce = s->replayPage.data() + (pageSize - s->reserveBytes);
    // Encoding goes to the scratch buffer because buf is SQLite's own cached page and must stay
    // plain.
    uint8_t* out = s->Work(pageSize);
    if (!out || !s->codec.EncodePage(plain, out, pgno, pageSize, s->reserveBytes, nonce))
        return SQLITE_IOERR_NOMEM;
    // The remembered page serves one write at most; after that the nonce must not be applied to a
    // later write of the same page.
    s->replayPgno = 0;
    return RealWrite(f, out, amt, off);
}

// ----------------------------------------------------------------- journal
//
// A rollback journal holds headers at sector boundaries and records of a
// 4-byte page number, the page and a 4-byte checksum. SQLite writes and
// reads each record's parts in that order. Records start 8-aligned after a
// header, so a page always starts 4 bytes past a multiple of 8, while
// headers start at multiples of the sector size.

uint32_t JournalPageSize(CodecFile* f)
{
    // The journal header keeps its page size at offset 24. A failed read or an invalid value
    // leaves 0, which makes IsJournalPage answer false, and the question is asked again at the
    // next access.
    if (f->journalPageSize == 0) {
        uint8_t b[4];
        if (RealRead(f, b, 4, 24) == SQLITE_OK && IsPageSize(GetBe32(b)))
            f->journalPageSize = GetBe32(b);
    }
    return f->journalPageSize;
}

bool IsJournalPage(int amt, sqlite3_int64 off, uint32_t pageSize)
{
    // Alignment separates a page from a header or padding block of the same length. With 512-byte
    // sectors and 1024-byte pages, the first number is at 512 and its page at 516; the record
    // takes 1032 bytes, so the next page is at 1548. Both offsets leave 4 when divided by 8.
    return pageSize && (uint32_t)amt == pageSize && off >= 4 && off % 8 == 4;
}

// The page number stored in front of the page at off, or 0.
uint32_t JournalPageNumber(CodecFile* f, LastOp numberOp, sqlite3_int64 off, uint32_t pageSize)
{
    uint32_t pgno = 0;
    // Normally the number was the access just before this one and needs no extra read. If the
    // handle was used elsewhere in between, it is read back from the file, which works for writes
    // too because the number is stored ahead of its page.
    if (f->lastOp == numberOp && f->lastOffset == off - 4 && f->lastAmount == 4) {
        pgno = f->lastValue;
    } else {
        uint8_t b[4];
        if (RealRead(f, b, 4, off - 4) == SQLITE_OK)
            pgno = GetBe32(b);
    }
    // The super-journal name is stored under the lock-byte page's number.
    if (pgno == (uint32_t)(kPendingByte / pageSize) + 1)
        return 0;
    // Callers treat 0 as "leave these bytes alone", so a page whose number cannot be read passes
    // through unchanged. The lock-byte page is mapped to the same answer; with 4096-byte pages its
    // number is 262145.
    return pgno;
}

int JournalWrite(CodecFile* f, const void* buf, int amt, sqlite3_int64 off)
{
    CodecShared* s = f->shared;
    if (!s || !s->Active())
        return RealWrite(f, buf, amt, off);
    const uint8_t* in = static_cast<const uint8_t*>(buf);
    // A journal may be reused with a new header, so a header write at offset 0 replaces the cached
    // page size. Otherwise records would be recognized by a stale size.
    if (off == 0 && amt >= 28)  // a header: its page size field
        f->journalPageSize = IsPageSize(GetBe32(in + 24)) ? GetBe32(in + 24) : 0;
    uint32_t pageSize = JournalPageSize(f);

    if (IsJournalPage(amt, off, pageSize)) {
        uint32_t pgno = JournalPageNumber(f, OP_WRITE, off, pageSize);
        if (pgno) {
            uint8_t* out = s->Work(pageSize);
            if (!out || !s->codec.EncodePage(in, out, pgno, pageSize, s->reserveBytes, nullptr))
                return SQLITE_IOERR_NOMEM;
            // If the plain samples add up to 500 and the encrypted ones to 620, the delta is 120.
            // SQLite's checksum of seed plus 500 is then stored as seed plus 620, whatever the
            // seed is.
            uint32_t delta = JournalSampleSum(out, pageSize) - JournalSampleSum(in, pageSize);
            int rc = RealWrite(f, out, amt, off);
            Track(f, rc == SQLITE_OK ? OP_WRITE_BODY : OP_NONE, off, amt, 0);
            f->checksumDelta = delta;
            return rc;
        }
    }
    if (amt == 4 && f->lastOp == OP_WRITE_BODY && f->lastOffset + f->lastAmount == off) {
        // The record's checksum: SQLite summed the plain page; the stored sum
        // is over the encrypted one.
        uint8_t b[4];
        PutBe32(b, GetBe32(in) + f->checksumDelta);
        int rc = RealWrite(f, b, 4, off);
        Track(f, OP_NONE, off, amt, 0);
        return rc;
    }
    int rc = RealWrite(f, buf, amt, off);
    // A 4-byte value may be the page number of the next record, so it is remembered in host order.
    // For other lengths the value has no meaning, and the length recorded with it keeps
    // JournalPageNumber from using it.
    Track(f, rc == SQLITE_OK ? OP_WRITE : OP_NONE, off, amt, amt == 4 ? GetBe32(in) : 0);
    return rc;
}

int JournalRead(CodecFile* f, void* buf, int amt, sqlite3_int64 off)
{
    CodecShared* s = f->shared;
    if (!s || !s->Active())
        return RealRead(f, buf, amt, off);
    uint8_t* out = static_cast<uint8_t*>(buf);
    uint32_t pageSize = JournalPageSize(f);

    if (IsJournalPage(amt, off, pageSize)) {
        uint32_t pgno = JournalPageNumber(f, OP_READ, off, pageSize);
        if (pgno) {
            int rc = RealRead(f, buf, amt, off);
            if (rc != SQLITE_OK) {
                Track(f, OP_NONE, off, amt, 0);
                return rc;
            }
            // The sum over the stored bytes has to be taken before DecodePage overwrites them in
            // place. The delta runs the other way than in JournalWrite: with 620 stored and 500
            // plain it is -120 modulo 2^32, which turns the stored checksum back into the one
            // SQLite computes.
            uint32_t rawSum = JournalSampleSum(out, pageSize);
            if (!s->codec.DecodePage(out, pgno, pageSize, s->reserveBytes))
                return SQLITE_IOERR_NOMEM;
            f->checksumDelta = JournalSampleSum(out, pageSize) - rawSum;
            try {
                s->replayPage.assign(out, out + pageSize);
                // The number is set only after the copy has succeeded, so it never names a page
                // that replayPage does not hold. Without memory the read still succeeds and only
                // the reuse of the nonce is lost.
                s->replayPgno = pgno;
            } catch (const std::bad_alloc&) {
                s->replayPgno = 0;
            }
            Track(f, OP_READ_BODY, off, amt, 0);
            return SQLITE_OK;
        }
    }
    if (amt == 4 && f->lastOp == OP_READ_BODY && f->lastOffset + f->lastAmount == off) {
        int rc = RealRead(f, buf, 4, off);
        if (rc == SQLITE_OK)
            PutBe32(out, GetBe32(out) + f->checksumDelta);
        Track(f, OP_NONE, off, amt, 0);
        return rc;
    }
    int rc = RealRead(f, buf, amt, off);
    Track(f, rc == SQLITE_OK ? OP_READ : OP_NONE, off, amt, (rc == SQLITE_OK && amt == 4) ? GetBe32(out) : 0);
    return rc;
}

// --------------------------------------------------------------- io methods

int CodecClose(sqlite3_file* file)
{
    CodecFile* f = AsFile(file);
    // A base file without methods was never opened and must not be closed. The result is kept
    // until the end because the cleanup below has to run even when closing fails.
    int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    if (f->kind == FILE_MAIN_DB && f->dbName) {
        // The entry goes away before the reference is dropped, so that FindDatabase cannot hand
        // out freed state. The owner is compared because the same name address may have been
        // registered again by another handle. The inner scope frees the mutex before ReleaseShared
        // takes it.
        std::lock_guard<std::mutex> lock(g_RegistryMutex);
        auto it = g_OpenDatabases.find(f->dbName);
        if (it != g_OpenDatabases.end() && it->second == f->shared)
            g_OpenDatabases.erase(it);
    }
    if (f->shared)
        ReleaseShared(f->shared);
    f->~CodecFile();
    return rc;
}

int CodecRead(sqlite3_file* file, void* buf, int amt, sqlite3_int64 off)
{
    CodecFile* f = AsFile(file);
    switch (f->kind) {
    case FILE_MAIN_DB:
        return MainRead(f, buf, amt, off);
    case FILE_MAIN_JOURNAL:
        return JournalRead(f, buf, amt, off);
    default:
        return RealRead(f, buf, amt, off);
    }
}

int CodecWrite(sqlite3_file* file, const void* buf, int amt, sqlite3_int64 off)
{
    CodecFile* f = AsFile(file);
    switch (f->kind) {
    case FILE_MAIN_DB:
        return MainWrite(f, buf, amt, off);
    case FILE_MAIN_JOURNAL:
        return JournalWrite(f, buf, amt, off);
    default:
        return RealWrite(f, buf, amt, off);
    }
}

int CodecTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    return Real(file)->pMethods->xTruncate(Real(file), size);
}

int CodecSync(sqlite3_file* file, int flags)
{
    return Real(file)->pMethods->xSync(Real(file), flags);
}

int CodecFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return Real(file)->pMethods->xFileSize(Real(file), size);
}

int CodecLock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xLock(Real(file), level);
}

int CodecUnlock(sqlite3_file* file, int level)
{
    return Real(file)->pMethods->xUnlock(Real(file), level);
}

int CodecCheckReservedLock(sqlite3_file* file, int* out)
{
    return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}

// PRAGMAs reach the file first; on an encrypted database two of them would
// leave the page format behind.
int RefusePragma(CodecFile* f, char** args)
{
    const char* name = args[1];
    const char* value = args[2];
    if (!value)
        return SQLITE_NOTFOUND;
    if (sqlite3_stricmp(name, "journal_mode") == 0 && sqlite3_stricmp(value, "wal") == 0) {
        // SQLite takes the message from args[0] and frees it with sqlite3_free, so it must come
        // from sqlite3_mprintf.
        args[0] = sqlite3_mprintf("WAL journal mode is not available on an encrypted database");
        return SQLITE_ERROR;
    }
    if (sqlite3_stricmp(name, "page_size") == 0) {
        if (f->shared->pageSize == 0)
            LearnGeometry(f);
        // Setting the size the file already has is harmless and allowed. While the size is still 0
        // the database is new and any choice passes; text that is not a number reads as 0 and is
        // refused once the size is known.
        if (f->shared->pageSize != 0 && (uint32_t)atoi(value) != f->shared->pageSize) {
            args[0] = sqlite3_mprintf("the page size of an encrypted database cannot change");
            return SQLITE_ERROR;
        }
    }
    return SQLITE_NOTFOUND;
}

int CodecFileControl(sqlite3_file* file, int op, void* arg)
{
    CodecFile* f = AsFile(file);
    if (op == SQLITE_FCNTL_PRAGMA && f->kind == FILE_MAIN_DB && f->shared->Active()) {
        int rc = RefusePragma(f, static_cast<char**>(arg));
        if (rc != SQLITE_NOTFOUND)
            return rc;
    }
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int CodecSectorSize(sqlite3_file* file)
{
    // Journal layout relies on a sector size that is a power of two of at
    // least 512 bytes (see the journal notes above).
    int size = Real(file)->pMethods->xSectorSize(Real(file));
    // Rounds up to a power of two and stops at 65536: a reported 0 gives 512, 700 gives 1024 and
    // 4096 stays as it is.
    int n = 512;
    while (n < size && n < 65536)
        n <<= 1;
    return n;
}

int CodecDeviceCharacteristics(sqlite3_file* file)
{
    // Batch-atomic writes would route the journal through memory first and
    // hand it to the file in arbitrary pieces.
    return Real(file)->pMethods->xDeviceCharacteristics(Real(file)) & ~SQLITE_IOCAP_BATCH_ATOMIC;
}

int CodecShmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out)
{
    return Real(file)->pMethods->xShmMap(Real(file), page, size, extend, out);
}

int CodecShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}

void CodecShmBarrier(sqlite3_file* file)
{
    Real(file)->pMethods->xShmBarrier(Real(file));
}

int CodecShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return Real(file)->pMethods->xShmUnmap(Real(file), deleteFlag);
}

int CodecFetch(sqlite3_file* file, sqlite3_int64 off, int amt, void** out)
{
    CodecFile* f = AsFile(file);
    // Success with a null pointer means that no mapping is available, and SQLite then falls back
    // to xRead, where the page is decrypted.
    if (f->shared && f->shared->Active()) {
        *out = nullptr;  // mapped pages would bypass decryption
        return SQLITE_OK;
    }
    return f->real->pMethods->xFetch(f->real, off, amt, out);
}

int CodecUnfetch(sqlite3_file* file, sqlite3_int64 off, void* p)
{
    CodecFile* f = AsFile(file);
    // A null p asks for mappings to be dropped, and none are handed out while the codec is active.
    // A real pointer came from the base layer before the key was attached and still has to be
    // given back to it.
    if (!p && f->shared && f->shared->Active())
        return SQLITE_OK;
    return f->real->pMethods->xUnfetch(f->real, off, p);
}

// One table per interface version, so that the layer offers no more than
// the file beneath it (SQLite decides on WAL support by the version).
sqlite3_io_methods MakeMethods(int version)
{
    sqlite3_io_methods m = {};
    m.iVersion = version;
    m.xClose = CodecClose;
    m.xRead = CodecRead;
    m.xWrite = CodecWrite;
    m.xTruncate = CodecTruncate;
    m.xSync = CodecSync;
    m.xFileSize = CodecFileSize;
    m.xLock = CodecLock;
    m.xUnlock = CodecUnlock;
    m.xCheckReservedLock = CodecCheckReservedLock;
    m.xFileControl = CodecFileControl;
    m.xSectorSize = CodecSectorSize;
    m.xDeviceCharacteristics = CodecDeviceCharacteristics;
    // Members beyond the stated version stay null. SQLite looks at iVersion before calling them,
    // so the number and the filled members must agree.
    if (version >= 2) {
        m.xShmMap = CodecShmMap;
        m.xShmLock = CodecShmLock;
        m.xShmBarrier = CodecShmBarrier;
        m.xShmUnmap = CodecShmUnmap;
    }
    if (version >= 3) {
        m.xFetch = CodecFetch;
        m.xUnfetch = CodecUnfetch;
    }
    return m;
}

const sqlite3_io_methods g_Methods[3] = {MakeMethods(1), MakeMethods(2), MakeMethods(3)};

// Recognizes this layer's files by the address of their method table. It must be asked before a
// file from outside is cast to CodecFile, since any other layer's object has a different layout.
bool IsCodecFile(sqlite3_file* file)
{
    if (!file || !file->pMethods)
        return false;
    for (const sqlite3_io_methods& m : g_Methods)
        if (file->pMethods == &m)
            return true;
    return false;
}

// ---------------------------------------------------------------- the layer

sqlite3_vfs* Base(sqlite3_vfs* vfs)
{
    return static_cast<CodecVfs*>(vfs->pAppData)->base;
}

// SQLite can lead from a journal or WAL name back to the very name pointer its database was opened
// with, which is the registry key. A result carries a new reference that the caller has to
// release.
CodecShared* FindDatabase(const char* journalName)
{
    const char* dbName = journalName ? sqlite3_filename_database(journalName) : nullptr;
    if (!dbName)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_RegistryMutex);
    auto it = g_OpenDatabases.find(dbName);
    if (it == g_OpenDatabases.end())
        return nullptr;
    ++it->second->refs;
    return it->second;
}

// SQLite calls xClose only if pMethods is set when this returns, so the pointer stays null until
// all has succeeded and each failure path releases what it has taken.
int CodecOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_vfs* base = Base(vfs);
    CodecFile* f = new (file) CodecFile();
    f->base.pMethods = nullptr;
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kFileHeader);
    f->real->pMethods = nullptr;
    f->kind = FILE_OTHER;

    if ((flags & SQLITE_OPEN_MAIN_DB) && name) {
        f->kind = FILE_MAIN_DB;
        f->shared = new (std::nothrow) CodecShared();
        if (!f->shared) {
            f->~CodecFile();
            return SQLITE_NOMEM;
        }
    } else if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL)) {
        f->shared = FindDatabase(name);
        // WAL frames are not translated, so opening that file for a keyed database fails instead
        // of letting plain pages reach the disk.
        if (f->shared && (flags & SQLITE_OPEN_WAL) && f->shared->Active()) {
            ReleaseShared(f->shared);
            f->~CodecFile();
            return SQLITE_CANTOPEN;
        }
        if (flags & SQLITE_OPEN_MAIN_JOURNAL)
            f->kind = FILE_MAIN_JOURNAL;
    }

    int rc = base->xOpen(base, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // A base layer may set its methods even though its open failed, and SQLite's rule is that
        // such a file must still be closed.
        if (f->real->pMethods)
            f->real->pMethods->xClose(f->real);
        if (f->shared)
            ReleaseShared(f->shared);
        f->~CodecFile();
        file->pMethods = nullptr;
        return rc;
    }
    if (f->kind == FILE_MAIN_DB) {
        // Registered only after the base open succeeded, so a failed open leaves no entry behind.
        // SQLite keeps the name valid until the file is closed, which allows the pointer itself to
        // be stored.
        f->dbName = name;
        std::lock_guard<std::mutex> lock(g_RegistryMutex);
        g_OpenDatabases[name] = f->shared;
    }
    // Limits the base version to 1 to 3 and picks the table from it, so a version 2 file gets
    // g_Methods[1], with shared memory but no memory mapping.
    int version = std::min(3, std::max(1, f->real->pMethods->iVersion));
    f->base.pMethods = &g_Methods[version - 1];
    return SQLITE_OK;
}

int CodecDelete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return Base(vfs)->xDelete(Base(vfs), name, syncDir);
}

int CodecAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return Base(vfs)->xAccess(Base(vfs), name, flags, out);
}

int CodecFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out)
{
    return Base(vfs)->xFullPathname(Base(vfs), name, n, out);
}

void* CodecDlOpen(sqlite3_vfs* vfs, const char* name)
{
    return Base(vfs)->xDlOpen(Base(vfs), name);
}

void CodecDlError(sqlite3_vfs* vfs, int n, char* out)
{
    Base(vfs)->xDlError(Base(vfs), n, out);
}

void (*CodecDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return Base(vfs)->xDlSym(Base(vfs), handle, symbol);
}

void CodecDlClose(sqlite3_vfs* vfs, void* handle)
{
    Base(vfs)->xDlClose(Base(vfs), handle);
}

int CodecRandomness(sqlite3_vfs* vfs, int n, char* out)
{
    return Base(vfs)->xRandomness(Base(vfs), n, out);
}

int CodecSleep(sqlite3_vfs* vfs, int micro)
{
    return Base(vfs)->xSleep(Base(vfs), micro);
}

int CodecCurrentTime(sqlite3_vfs* vfs, double* out)
{
    return Base(vfs)->xCurrentTime(Base(vfs), out);
}

int CodecGetLastError(sqlite3_vfs* vfs, int n, char* out)
{
    return Base(vfs)->xGetLastError ? Base(vfs)->xGetLastError(Base(vfs), n, out) : 0;
}

int CodecCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return Base(vfs)->xCurrentTimeInt64(Base(vfs), out);
}

int CodecSetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr p)
{
    return Base(vfs)->xSetSystemCall(Base(vfs), name, p);
}

sqlite3_syscall_ptr CodecGetSystemCall(sqlite3_vfs* vfs, const char* name)
{
    return Base(vfs)->xGetSystemCall(Base(vfs), name);
}

const char* CodecNextSystemCall(sqlite3_vfs* vfs, const char* name)
{
    return Base(vfs)->xNextSystemCall(Base(vfs), name);
}

// Returns the wrapper of a schema's database file, or null if the schema is unknown, has no file
// or was opened through another layer.
CodecFile* MainFileOf(sqlite3* db, const char* schema)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !IsCodecFile(file))
        return nullptr;
    CodecFile* f = AsFile(file);
    return f->kind == FILE_MAIN_DB ? f : nullptr;
}

}  // namespace

const char* PSqlCodecVfsRegister(const char* baseVfs)
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    sqlite3_vfs* base = sqlite3_vfs_find(baseVfs);
    if (!base)
        return nullptr;
    std::string key = base->zName;
    // A second registration over the same base returns the existing name, so callers may ask
    // before each open.
    auto it = g_Layers.find(key);
    if (it != g_Layers.end())
        return it->second->name.c_str();

    CodecVfs* layer = new CodecVfs();
    layer->base = base;
    layer->name = "psql_codec-" + key;
    sqlite3_vfs& v = layer->vfs;
    memset(&v, 0, sizeof(v));
    // Capped at 3 because no members of a later version are filled in, and never above the base so
    // that no call is forwarded to a member it lacks.
    v.iVersion = std::min(base->iVersion, 3);
    // SQLite allocates this many bytes for each file, which leaves room for the wrapper and the
    // base layer's object behind it.
    v.szOsFile = kFileHeader + base->szOsFile;
    v.mxPathname = base->mxPathname;
    v.zName = layer->name.c_str();
    v.pAppData = layer;
    v.xOpen = CodecOpen;
    v.xDelete = CodecDelete;
    v.xAccess = CodecAccess;
    v.xFullPathname = CodecFullPathname;
    // Optional entry points stay null where the base has none, so SQLite sees them as missing and
    // the forwarders need no test of their own.
    v.xDlOpen = base->xDlOpen ? CodecDlOpen : nullptr;
    v.xDlError = base->xDlError ? CodecDlError : nullptr;
    v.xDlSym = base->xDlSym ? CodecDlSym : nullptr;
    v.xDlClose = base->xDlClose ? CodecDlClose : nullptr;
    v.xRandomness = CodecRandomness;
    v.xSleep = CodecSleep;
    v.xCurrentTime = CodecCurrentTime;
    v.xGetLastError = CodecGetLastError;
    if (v.iVersion >= 2)
        v.xCurrentTimeInt64 = base->xCurrentTimeInt64 ? CodecCurrentTimeInt64 : nullptr;
    if (v.iVersion >= 3) {
        v.xSetSystemCall = base->xSetSystemCall ? CodecSetSystemCall : nullptr;
        v.xGetSystemCall = base->xGetSystemCall ? CodecGetSystemCall : nullptr;
        v.xNextSystemCall = base->xNextSystemCall ? CodecNextSystemCall : nullptr;
    }
    // The 0 keeps the default layer as it is, so only connections that ask for this name go
    // through the codec. Once registered, the layer is never freed, and the returned name stays
    // valid.
    if (sqlite3_vfs_register(&v, 0) != SQLITE_OK) {
        delete layer;
        return nullptr;
    }
    g_Layers[key] = layer;
    return layer->name.c_str();
}

int PSqlCodecKey(sqlite3* db, const void* key, int length)
{
    if (!db)
        return SQLITE_MISUSE;
    // Attaching a codec within a transaction would mix pages handled before and after the key, so
    // the connection must be idle.
    if (sqlite3_txn_state(db, "main") != SQLITE_TXN_NONE)
        return SQLITE_BUSY;
    CodecFile* f = MainFileOf(db, "main");
    if (!f) {
        // An in-memory or temporary database never reaches the disk.
        const char* name = sqlite3_db_filename(db, "main");
        return (length <= 0 || !name || !*name) ? SQLITE_OK : SQLITE_MISUSE;
    }
    CodecShared* s = f->shared;
    // The first key stays for as long as the file is open. To try another key, the caller has to
    // close the connection and open it again.
    if (s->attached)
        return SQLITE_OK;
    int rc = s->codec.SetKey(key, length);
    if (rc != SQLITE_OK)
        return rc;
    // Set only after SetKey succeeded, so a failed attempt leaves the file unkeyed.
    s->attached = true;
    // A new database takes the kind's reserve; an existing one keeps what its
    // header records.
    s->reserveBytes = s->codec.GetReserveBytes();
    LearnGeometry(f);
    int reserve = (int)s->codec.GetReserveBytes();
    sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    return SQLITE_OK;
}

void PSqlCodecGetKey(sqlite3* db, const char* schema, const void** key, int* length)
{
    *key = nullptr;
    *length = 0;
    // The outputs are already null and 0 at this point, so each early return reports "no codec"
    // without further work.
    CodecFile* f = db ? MainFileOf(db, schema ? schema : "main") : nullptr;
    if (!f || !f->shared->attached)
        return;
    *key = f->shared->codec.GetKeyText(length);
}
