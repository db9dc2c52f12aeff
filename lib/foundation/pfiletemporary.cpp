/*
 * Runs a scratch file through plain descriptor calls, from a nameless creation in the temporary
 * folder to the close that frees its space. Open only checks its arguments and hands over to
 * Create, which stores the descriptor that the other calls test and use. The kernel keeps the file
 * position, so reads, writes and seeks share it. PFileDurable reuses these calls on a descriptor
 * of its own. Failures in creating, writing or resizing also leave the system's reason behind.
 */
#include "foundation/pfiletemporary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/platform/psystemfolders.h"

PFileTemporary::~PFileTemporary()
{
    // A direct close is enough here, since the object is going away and needs no state reset.
    if (m_Handle >= 0)
        close(m_Handle);
}

uint32_t PFileTemporary::Create()
{
    if (m_Handle >= 0)
        return PFILE_ERR_ALREADY_OPEN;
    PByteString folder = WideToUtf8String(PSystemTempFolder().GetText());
    // A file that never has a name cannot be raced for or read by others.
    int fd = open(folder.GetText(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without unnamed files: create a unique private name
        // atomically and unlink it at once.
        PByteString name = folder;
        // The folder may or may not end in a slash; exactly one must stand before the name.
        if (!name.IsEmpty() && name[name.GetLength() - 1] != '/')
            name.Append('/');
        name.Append("tempXXXXXX");
        // Replaces the six X characters in the buffer, so name afterwards holds the real path that
        // unlink needs.
        fd = mkostemp(name.GetBuffer(), O_CLOEXEC);
        if (fd < 0) {
            m_SystemError = errno;
            return errno == EEXIST ? PFILE_ERR_NO_MEMORY : PFILE_ERR_OPEN;
        }
        if (unlink(name.GetText()) != 0) {
            // Saved before close and the second unlink, which can overwrite errno.
            m_SystemError = errno;
            close(fd);
            unlink(name.GetText());
            return PFILE_ERR_OPEN;
        }
    }
    m_Handle = fd;
    return PFILE_OK;
}

uint32_t PFileTemporary::Open(const PString&, uint32_t access, uint32_t disposition)
{
    if (!(access & (PFILE_ACCESS_READ | PFILE_ACCESS_WRITE)) || (access & PFILE_ACCESS_TEXT))
        return PFILE_ERR_ACCESS;
    if (disposition != PFILE_CREATE_NEW && disposition != PFILE_CREATE_ALWAYS && disposition != PFILE_OPEN_ALWAYS)
        return PFILE_ERR_DISPOSITION;
    // The access asked for is checked but not passed on: the descriptor is opened for reading and
    // writing.
    return Create();
}

uint32_t PFileTemporary::Close()
{
    if (m_Handle < 0)
        return PFILE_ERR_NOT_OPEN;
    close(m_Handle);
    m_Handle = -1;
    return PFILE_OK;
}

uint32_t PFileTemporary::Read(void* buffer, uint32_t count, uint32_t* got)
{
    if (got)
        *got = 0;
    if (m_Handle < 0)
        return PFILE_ERR_NOT_OPEN;
    ssize_t n;
    // A signal can interrupt the call before it moves data, so it is repeated. One successful read
    // may bring fewer bytes than asked for; the caller must go by got.
    do
        n = read(m_Handle, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return PFILE_ERR_READ;
    if (n == 0)
        return PFILE_ERR_EOF;
    if (got)
        *got = static_cast<uint32_t>(n);
    return PFILE_OK;
}

uint32_t PFileTemporary::Write(const void* data, uint32_t count, uint32_t* written)
{
    if (written)
        *written = 0;
    if (m_Handle < 0)
        return PFILE_ERR_NOT_OPEN;
    const char* p = static_cast<const char*>(data);
    uint32_t total = 0;
    // The system may take only part of the data, so the rest is offered again. If 60 of 100 bytes
    // go in and the next call fails, written says 60 and the result is an error.
    while (total < count) {
        ssize_t n = write(m_Handle, p + total, count - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing and gives no reason has met the
            // end of the room there is.
            m_SystemError = n < 0 ? errno : ENOSPC;
            if (written)
                *written = total;
            return PFILE_ERR_READ;  // this kind has always reported refused writes as 6
        }
        total += static_cast<uint32_t>(n);
    }
    if (written)
        *written = total;
    return PFILE_OK;
}

uint32_t PFileTemporary::Seek(int64_t offset, int origin)
{
    if (m_Handle < 0)
        return PFILE_ERR_NOT_OPEN;
    int whence;
    // Unlike the memory buffer, a target past the end is accepted by lseek; a negative one is
    // refused and leaves the position where it was.
    if (!ToWhence(origin, &whence) || lseek(m_Handle, static_cast<off_t>(offset), whence) < 0)
        return PFILE_ERR_SEEK;
    return PFILE_OK;
}

uint32_t PFileTemporary::Tell(int64_t* position)
{
    if (m_Handle < 0)
        return PFILE_ERR_NOT_OPEN;
    // Moving by 0 from the current place changes nothing and returns the position.
    off_t at = lseek(m_Handle, 0, SEEK_CUR);
    if (at < 0)
        return PFILE_ERR_TELL;
    *position = at;
    return PFILE_OK;
}

uint32_t PFileTemporary::GetSize(int64_t* size)
{
    if (m_Handle < 0)
        return PFILE_ERR_NOT_OPEN;
    struct stat st;
    if (fstat(m_Handle, &st) != 0)
        return PFILE_ERR_SIZE_QUERY;
    *size = st.st_size;
    return PFILE_OK;
}

uint32_t PFileTemporary::SetSize(int64_t size)
{
    if (m_Handle < 0)
        return PFILE_ERR_NOT_OPEN;
    if (size < 0)
        return PFILE_ERR_NEGATIVE_SIZE;
    int64_t position = 0;
    uint32_t result = Tell(&position);
    if (result != PFILE_OK)
        return result;
    // ftruncate leaves the position alone, so it is limited here: at 100 with a new size of 40 it
    // ends at 40. Growing keeps it, and the added bytes read as zeros.
    if (position > size)
        position = size;
    if (ftruncate(m_Handle, static_cast<off_t>(size)) != 0) {
        m_SystemError = errno;
        return PFILE_ERR_SET_SIZE;
    }
    return Seek(position, PFILE_SEEK_SET);
}

uint32_t PFileTemporary::Flush()
{
    if (m_Handle < 0)
        return PFILE_ERR_NOT_OPEN;
    // The file has no name to come back to, so its metadata need not reach
    // the disk; its data does.
    return fdatasync(m_Handle) == 0 ? PFILE_OK : PFILE_ERR_FLUSH;
}
