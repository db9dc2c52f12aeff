#include "foundation/platform/pfilereplacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Flushes a file's data (or a folder's entries) to the disk.
bool SyncPath(const char* path, int flags)
{
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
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
    m_Target = WideToUtf8String(m_Path.GetText());
    if (m_Target.IsEmpty())
        return false;
    struct stat info;
    if (lstat(m_Target.GetText(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(m_Target.GetText(), resolved))
            return false;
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

    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char noise[8] = {};
        if (getrandom(noise, sizeof noise, 0) != static_cast<ssize_t>(sizeof noise))
            return false;
        PByteString candidate = m_Folder;
        candidate.Append('.');
        candidate.Append(name);
        candidate.Append('.');
        for (unsigned char c : noise)
            candidate.Append(kLetters[c % (sizeof kLetters - 1)]);
        candidate.Append(".tmp");
        // Created the way the file itself would be (0666 less the umask);
        // Commit gives it the old file's bits.
        int fd = open(candidate.GetText(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            m_Temporary = candidate;
            m_TemporaryWide = Utf8ToWideString(candidate.GetText());
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool PFileReplacement::Commit()
{
    if (m_Temporary.IsEmpty())
        return false;
    bool ok = SyncPath(m_Temporary.GetText(), O_RDONLY);
    if (ok && m_HadTarget)
        ok = chmod(m_Temporary.GetText(), m_TargetMode) == 0;
    if (ok)
        ok = rename(m_Temporary.GetText(), m_Target.GetText()) == 0;
    if (!ok) {
        Abandon();
        return false;
    }
    m_Temporary.Clear();
    m_TemporaryWide.Clear();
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
}
