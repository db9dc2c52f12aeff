#include "foundation/platform/pfilereplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Flushes a file's data (or a folder's entries) to the disk; errno tells
// why not.
bool SyncPath(const char* path, int flags)
{
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    const int error = errno;
    ok = close(fd) == 0 && ok;
    if (!ok && error != 0)
        errno = error;
    return ok;
}

const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const int kNoiseLength = 8;
const char kSuffix[] = ".tmp";

// True for ".<name>.<8 letters or digits>.tmp": a temporary file this class
// makes for name.
bool IsTemporaryNameFor(const char* entry, const PByteString& name)
{
    const size_t nameLength = static_cast<size_t>(name.GetLength());
    const size_t length = std::strlen(entry);
    if (length != 1 + nameLength + 1 + kNoiseLength + std::strlen(kSuffix) || entry[0] != '.' ||
        std::strncmp(entry + 1, name.GetText(), nameLength) != 0 || entry[1 + nameLength] != '.')
        return false;
    const char* noise = entry + 2 + nameLength;
    for (int i = 0; i < kNoiseLength; ++i) {
        if (noise[i] == 0 || !std::strchr(kLetters, noise[i]))
            return false;
    }
    return std::strcmp(noise + kNoiseLength, kSuffix) == 0;
}

}  // namespace

PFileReplacement::PFileReplacement(const PString& path) : m_Path(path) {}

PFileReplacement::~PFileReplacement()
{
    Abandon();
}

bool PFileReplacement::Begin()
{
    Abandon();
    m_Error = 0;
    m_Target = WideToUtf8String(m_Path.GetText());
    if (m_Target.IsEmpty()) {
        m_Error = ENOENT;
        return false;
    }
    struct stat info;
    if (lstat(m_Target.GetText(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(m_Target.GetText(), resolved)) {
            m_Error = errno;
            return false;
        }
        m_Target = resolved;
    }
    m_HadTarget = stat(m_Target.GetText(), &info) == 0;
    m_TargetMode = m_HadTarget ? (info.st_mode & 07777) : 0;

    int slash = -1;
    for (int i = 0; i < m_Target.GetLength(); ++i) {
        if (m_Target[i] == '/')
            slash = i;
    }
    m_Folder = slash >= 0 ? m_Target.Mid(0, slash + 1) : PByteString("./");
    PByteString name = m_Target.Mid(slash + 1, m_Target.GetLength() - slash - 1);
    RemoveLeftovers(name);

    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char noise[kNoiseLength] = {};
        if (getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise)) {
            m_Error = errno;
            return false;
        }
        PByteString candidate = m_Folder;
        candidate.Append('.');
        candidate.Append(name);
        candidate.Append('.');
        for (unsigned char c : noise)
            candidate.Append(kLetters[c % (sizeof kLetters - 1)]);
        candidate.Append(kSuffix);
        // Created the way the file itself would be (0666 less the umask);
        // Commit gives it the old file's bits. The lock, held until the file
        // is committed or removed, tells a later cleanup that it is in use.
        int fd = open(candidate.GetText(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            flock(fd, LOCK_EX | LOCK_NB);
            m_LockFd = fd;
            m_Temporary = candidate;
            m_TemporaryWide = Utf8ToWideString(candidate.GetText());
            return true;
        }
        if (errno != EEXIST) {
            m_Error = errno;
            return false;
        }
    }
    m_Error = EEXIST;
    return false;
}

bool PFileReplacement::Write(const void* data, size_t size)
{
    if (m_LockFd < 0) {
        m_Error = EBADF;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(m_LockFd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_Error = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool PFileReplacement::Commit()
{
    if (m_Temporary.IsEmpty()) {
        m_Error = EBADF;
        return false;
    }
    bool ok = SyncPath(m_Temporary.GetText(), O_RDONLY);
    if (ok && m_HadTarget)
        ok = chmod(m_Temporary.GetText(), m_TargetMode) == 0;
    if (ok)
        ok = rename(m_Temporary.GetText(), m_Target.GetText()) == 0;
    if (!ok) {
        m_Error = errno;
        Abandon();
        return false;
    }
    m_Temporary.Clear();
    m_TemporaryWide.Clear();
    ReleaseLock();
    // The rename itself reaches the disk with the folder's entries; the new
    // file is complete either way, so a failure here changes nothing.
    SyncPath(m_Folder.GetText(), O_RDONLY | O_DIRECTORY);
    return true;
}

void PFileReplacement::Abandon()
{
    if (m_Temporary.IsEmpty())
        return;
    unlink(m_Temporary.GetText());
    m_Temporary.Clear();
    m_TemporaryWide.Clear();
    ReleaseLock();
}

void PFileReplacement::ReleaseLock()
{
    if (m_LockFd >= 0)
        close(m_LockFd);
    m_LockFd = -1;
}

// A save killed before its commit leaves its temporary file behind, and
// nothing else would ever remove it. Only files of this target's own name
// pattern go, and only those no live replacement holds locked.
void PFileReplacement::RemoveLeftovers(const PByteString& name)
{
    DIR* folder = opendir(m_Folder.GetText());
    if (!folder)
        return;
    while (struct dirent* entry = readdir(folder)) {
        if (!IsTemporaryNameFor(entry->d_name, name))
            continue;
        PByteString path = m_Folder;
        path.Append(entry->d_name);
        int fd = open(path.GetText(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(path.GetText());
        close(fd);
    }
    closedir(folder);
}
