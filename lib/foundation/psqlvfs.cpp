/*
 * Plugs PFile objects into SQLite as a file layer. Registration fills one static table with the
 * default layer's helper functions and four path functions of its own, each of which tests the
 * name and then either forwards it to the default layer or handles it here. An open handled here
 * ties a VfsFile to g_Methods, and SQLite's later reads, writes and locks on that file arrive
 * through that table. A forwarded open lets the default layer set up the file object itself, so
 * the File functions don't see it. Registration must come first, since it sets the g_Default that
 * forwarding relies on.
 */
#include "foundation/psqlvfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "foundation/pmutex.h"
#include "foundation/ppath.h"
#include "foundation/ptime.h"

const char PSQL_VFS_NAME[] = "PSql_VFS";

namespace {

// SQLite allocates this memory and runs no constructor, so VfsOpen sets the fields by hand. The
// base must stay the first member, because AsFile casts between the two pointer types.
struct VfsFile {
    sqlite3_file base;
    PFile* file;
    int lockLevel;
    PMutex mutex;
};

PFile* OpenByPath(const PString& path, uint32_t access, uint32_t disposition, uint32_t* result)
{
    return PFileOpenByPath(path, access, disposition, result);
}

std::atomic<PSqlVfsOpenFunction> g_Open{OpenByPath};
// Static because SQLite keeps the pointer for as long as the layer is registered.
sqlite3_vfs g_Vfs;
sqlite3_vfs* g_Default = nullptr;
std::mutex g_RegisterMutex;
bool g_Registered = false;

VfsFile* AsFile(sqlite3_file* f)
{
    return reinterpret_cast<VfsFile*>(f);
}

// The UTF-16 form of a name SQLite hands over, when it is a resource path.
bool IsResourceName(const char* name, PString* path)
{
    // SQLite passes a null name for temporary files, and these go to the default layer.
    if (!name)
        return false;
    Utf8ToWide(name, *path);
    return PFileIsPlatformResourcePath(*path);
}

int FileClose(sqlite3_file* file)
{
    // Frees what VfsOpen created, but not the VfsFile itself, whose memory belongs to SQLite.
    VfsFile* f = AsFile(file);
    f->file->Close();
    delete f->file;
    PMutexDestroy(f->mutex);
    f->file = nullptr;
    f->mutex = nullptr;
    return SQLITE_OK;
}

int FileRead(sqlite3_file* file, void* buf, int amt, sqlite3_int64 off)
{
    VfsFile* f = AsFile(file);
    if (f->file->Seek(off, PFILE_SEEK_SET) != PFILE_OK)
        return SQLITE_FULL;
    uint32_t got = 0;
    uint32_t result = f->file->Read(buf, (uint32_t)amt, &got);
    // The end of the file is a short read, not a failure: SQLite reads past
    // the end of every new database.
    if (result != PFILE_OK && result != PFILE_ERR_EOF)
        return SQLITE_IOERR_READ;
    // SQLite requires the missing part of a short read to be zeroed. With 4096 bytes asked for and
    // 1000 read, the last 3096 are cleared.
    if (got < (uint32_t)amt) {
        memset(static_cast<char*>(buf) + got, 0, (size_t)amt - got);
        return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_OK;
}

int FileWrite(sqlite3_file* file, const void* buf, int amt, sqlite3_int64 off)
{
    VfsFile* f = AsFile(file);
    if (f->file->Seek(off, PFILE_SEEK_SET) != PFILE_OK)
        return SQLITE_FULL;
    uint32_t written = 0;
    if (f->file->Write(buf, (uint32_t)amt, &written) != PFILE_OK || written < (uint32_t)amt)
        return SQLITE_FULL;
    return SQLITE_OK;
}

int FileTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    return AsFile(file)->file->SetSize(size) == PFILE_OK ? SQLITE_OK : SQLITE_FULL;
}

int FileSync(sqlite3_file* file, int)
{
    return AsFile(file)->file->Flush() == PFILE_OK ? SQLITE_OK : SQLITE_IOERR;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    int64_t n = 0;
    if (AsFile(file)->file->GetSize(&n) != PFILE_OK)
        return SQLITE_IOERR;
    *size = n;
    return SQLITE_OK;
}

int FileLock(sqlite3_file* file, int level)
{
    // The level held is either none (0) or exclusive (4). A first request for shared (1) takes the
    // mutex and records 4, so a later request for reserved (2) returns at once without locking the
    // mutex again.
    VfsFile* f = AsFile(file);
    if (level <= f->lockLevel)
        return SQLITE_OK;
    // After three failed tries the caller gets SQLITE_BUSY, and SQLite's busy handler decides
    // whether to go on.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (PMutexTryLock(f->mutex) == PWAIT_OK) {
            f->lockLevel = SQLITE_LOCK_EXCLUSIVE;
            return SQLITE_OK;
        }
        PSleep(1);
    }
    return SQLITE_BUSY;
}

int FileUnlock(sqlite3_file* file, int level)
{
    VfsFile* f = AsFile(file);
    // A step down to shared changes nothing: the mutex stays held and the level stays exclusive
    // until SQLite asks for none.
    if (level == SQLITE_LOCK_NONE && f->lockLevel == SQLITE_LOCK_EXCLUSIVE) {
        PMutexUnlock(f->mutex);
        f->lockLevel = SQLITE_LOCK_NONE;
    }
    return SQLITE_OK;
}

int FileCheckReservedLock(sqlite3_file* file, int* out)
{
    *out = AsFile(file)->lockLevel > SQLITE_LOCK_SHARED;
    return SQLITE_OK;
}

int FileControl(sqlite3_file* file, int op, void* arg)
{
    if (op == SQLITE_FCNTL_LOCKSTATE) {
        *static_cast<int*>(arg) = AsFile(file)->lockLevel;
        return SQLITE_OK;
    }
    // "Not handled", so that SQLite goes on with its own processing: an error
    // here would fail every PRAGMA and every journal open.
    return SQLITE_NOTFOUND;
}

int FileSectorSize(sqlite3_file*)
{
    return 512;
}

int FileDeviceCharacteristics(sqlite3_file*)
{
    return 0;
}

// Version 1 tells SQLite not to use the shared-memory and memory-mapping entries, which is why
// they can be null.
const sqlite3_io_methods g_Methods = {
    1,
    FileClose,
    FileRead,
    FileWrite,
    FileTruncate,
    FileSync,
    FileSize,
    FileLock,
    FileUnlock,
    FileCheckReservedLock,
    FileControl,
    FileSectorSize,
    FileDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int VfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    PString path;
    if (!IsResourceName(name, &path))
        return g_Default->xOpen(g_Default, name, file, flags, outFlags);

    VfsFile* f = AsFile(file);
    // SQLite calls xClose even after a failed open if the methods are set, so they stay null until
    // the file and mutex exist.
    f->base.pMethods = nullptr;
    // Loaded once, so that both attempts below use the same function even if another thread
    // replaces it.
    PSqlVfsOpenFunction open = g_Open.load();
    uint32_t result = PFILE_OK;
    bool readWrite = (flags & SQLITE_OPEN_READWRITE) != 0;
    PFile* opened = nullptr;
    if (readWrite) {
        uint32_t disposition = (flags & SQLITE_OPEN_CREATE) ? PFILE_OPEN_ALWAYS : PFILE_OPEN_EXISTING;
        opened = open(path, PFILE_ACCESS_READ | PFILE_ACCESS_WRITE, disposition, &result);
    }
    // Reached for a read-only request and also when the read-write open failed; this attempt
    // doesn't create a file.
    if (!opened) {
        readWrite = false;
        opened = open(path, PFILE_ACCESS_READ, PFILE_OPEN_EXISTING, &result);
    }
    if (!opened)
        return SQLITE_CANTOPEN;
    PMutex mutex = PMutexCreate(1);
    if (!mutex) {
        opened->Close();
        delete opened;
        return SQLITE_NOMEM;
    }
    f->file = opened;
    f->lockLevel = SQLITE_LOCK_NONE;
    f->mutex = mutex;
    f->base.pMethods = &g_Methods;
    // Tells SQLite which access it really got: read-write main database flags 0x102 become 0x101
    // after the fallback.
    if (outFlags)
        *outFlags = readWrite ? flags : ((flags & ~SQLITE_OPEN_READWRITE) | SQLITE_OPEN_READONLY);
    return SQLITE_OK;
}

int VfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    PString path;
    if (!IsResourceName(name, &path))
        return g_Default->xDelete(g_Default, name, syncDir);
    return PFileRemove(path) ? SQLITE_OK : SQLITE_ERROR;
}

int VfsAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    PString path;
    if (!IsResourceName(name, &path))
        return g_Default->xAccess(g_Default, name, flags, out);
    switch (flags) {
    case SQLITE_ACCESS_EXISTS:
        *out = PFileExists(path);
        return SQLITE_OK;
    case SQLITE_ACCESS_READWRITE:
    case SQLITE_ACCESS_READ:
        *out = 1;
        return SQLITE_OK;
    default:
        return SQLITE_ERROR;
    }
}

int VfsFullPathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    PString path;
    if (!IsResourceName(name, &path))
        return g_Default->xFullPathname(g_Default, name, n, out);
    // The name is already complete, so it is copied as it stands; n limits the copy, terminator
    // included.
    sqlite3_snprintf(n, out, "%s", name);
    return SQLITE_OK;
}

}  // namespace

int PSqlVfsRegister()
{
    std::lock_guard<std::mutex> lock(g_RegisterMutex);
    if (g_Registered)
        return SQLITE_OK;
    sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
    if (!base)
        return SQLITE_ERROR;
    // Set before registration, since SQLite may call the forwarding functions as soon as the layer
    // is known.
    g_Default = base;
    memset(&g_Vfs, 0, sizeof(g_Vfs));
    g_Vfs.iVersion = 1;
    // SQLite allocates this many bytes per file before it is known which layer will serve the
    // name, so the larger of the two structures must fit.
    g_Vfs.szOsFile = std::max<int>((int)sizeof(VfsFile), base->szOsFile);
    g_Vfs.mxPathname = base->mxPathname;
    g_Vfs.zName = PSQL_VFS_NAME;
    g_Vfs.xOpen = VfsOpen;
    g_Vfs.xDelete = VfsDelete;
    g_Vfs.xAccess = VfsAccess;
    g_Vfs.xFullPathname = VfsFullPathname;
    g_Vfs.xDlOpen = base->xDlOpen;
    g_Vfs.xDlError = base->xDlError;
    g_Vfs.xDlSym = base->xDlSym;
    g_Vfs.xDlClose = base->xDlClose;
    g_Vfs.xRandomness = base->xRandomness;
    g_Vfs.xSleep = base->xSleep;
    g_Vfs.xCurrentTime = base->xCurrentTime;
    g_Vfs.xGetLastError = base->xGetLastError;
    int rc = sqlite3_vfs_register(&g_Vfs, 0);
    // Stays false on failure, so that the next call goes through the whole set-up again.
    g_Registered = rc == SQLITE_OK;
    return rc;
}

void PSqlVfsSetOpenFunction(PSqlVfsOpenFunction open)
{
    g_Open.store(open ? open : OpenByPath);
}
