/*
 * Opens a named regular file on a raw descriptor, guards it with an advisory lock and carries
 * changes of its name through to the disk. Reading, positions, sizes and flushing are inherited
 * from PFileTemporary and share its descriptor, while the path kept by Open serves the later name
 * check and removal. Creating, removing and renaming also sync the folder, because syncing a file
 * alone does not promise that its folder entry is on the disk. The lock can be taken only after
 * Open, and Close gives it up.
 */
#include "foundation/pfiledurable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The folder part of a path ("." for a bare name).
PByteString FolderOf(const PByteString& path)
{
    // The last slash decides: "a/b/c" gives "a/b", while "/c" has its slash at 0 and gives "/"
    // instead of an empty path.
    int slash = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == '/')
            slash = i;
    if (slash < 0)
        return PByteString(".");
    return slash == 0 ? PByteString("/") : path.Mid(0, slash);
}

// Puts a folder's entries on the disk: a name made or removed stays so
// after a power cut.
void SyncFolder(const PByteString& path)
{
    int fd = open(FolderOf(path).GetText(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

}  // namespace

PFileDurable::~PFileDurable()
{
    // Leaves the descriptor at -1, so the base destructor that runs next does not close it a
    // second time.
    Close();
}

uint32_t PFileDurable::Open(const PString& path, uint32_t access, uint32_t disposition)
{
    if (m_Handle >= 0)
        return PFILE_ERR_ALREADY_OPEN;
    if (!(access & (PFILE_ACCESS_READ | PFILE_ACCESS_WRITE)) || (access & PFILE_ACCESS_TEXT))
        return PFILE_ERR_ACCESS;
    int flags = O_CLOEXEC;
    if ((access & PFILE_ACCESS_READ) && (access & PFILE_ACCESS_WRITE))
        flags |= O_RDWR;
    else
        flags |= (access & PFILE_ACCESS_WRITE) ? O_WRONLY : O_RDONLY;
    // O_EXCL joins the test for the name and its creation in one step, so two creators cannot both
    // succeed.
    if (disposition == PFILE_CREATE_NEW)
        flags |= O_CREAT | O_EXCL;
    else if (disposition != PFILE_OPEN_EXISTING)
        return PFILE_ERR_DISPOSITION;
    PByteString name = WideToUtf8String(path.GetText());
    int fd = open(name.GetText(), flags, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return PFILE_ERR_EXISTS;
        return errno == ENOENT ? PFILE_ERR_NOT_FOUND : PFILE_ERR_OPEN;
    }
    struct stat st;
    // A folder or device can be opened too, so the kind is checked on the descriptor before the
    // object takes it over.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return PFILE_ERR_OPEN;
    }
    if (disposition == PFILE_CREATE_NEW)
        SyncFolder(name);
    m_Handle = fd;
    m_Path = path;
    return PFILE_OK;
}

uint32_t PFileDurable::Close()
{
    m_Locked = false;  // closing the descriptor drops the lock
    m_Path.Clear();
    return PFileTemporary::Close();
}

uint32_t PFileDurable::Write(const void* data, uint32_t count, uint32_t* written)
{
    uint32_t rc = PFileTemporary::Write(data, count, written);
    // The base class reports a refused write with the read code; only that code is changed here.
    return rc == PFILE_ERR_READ ? uint32_t(PFILE_ERR_WRITE) : rc;
}

bool PFileDurable::TryLock()
{
    if (m_Handle < 0)
        return false;
    if (m_Locked)
        return true;
    int rc;
    do
        rc = flock(m_Handle, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    m_Locked = rc == 0;
    return m_Locked;
}

void PFileDurable::Unlock()
{
    if (m_Handle >= 0 && m_Locked)
        flock(m_Handle, LOCK_UN);
    m_Locked = false;
}

bool PFileDurable::IsStillNamed()
{
    if (m_Handle < 0 || m_Path.IsEmpty())
        return false;
    struct stat open, named;
    // Inode numbers are unique only within one device, so both values must match.
    return fstat(m_Handle, &open) == 0 && stat(WideToUtf8String(m_Path.GetText()).GetText(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool PFileDurable::Remove()
{
    if (m_Handle < 0 || m_Path.IsEmpty())
        return false;
    PByteString name = WideToUtf8String(m_Path.GetText());
    // A name that is already gone counts as removed. Clearing the path afterwards makes later
    // calls of Remove and IsStillNamed answer false.
    if (unlink(name.GetText()) != 0 && errno != ENOENT)
        return false;
    SyncFolder(name);
    m_Path.Clear();
    return true;
}

bool PFileRename(const PString& from, const PString& to)
{
    PByteString source = WideToUtf8String(from.GetText());
    PByteString target = WideToUtf8String(to.GetText());
    if (rename(source.GetText(), target.GetText()) != 0)
        return false;
    // Moving a/x to b/y changes two folders. The one with the new name is synced first, the old
    // one only when it differs.
    SyncFolder(target);
    if (FolderOf(source).Compare(FolderOf(target).GetText()) != 0)
        SyncFolder(source);
    return true;
}
