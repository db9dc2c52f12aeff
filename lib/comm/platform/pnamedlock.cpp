#include "comm/platform/pnamedlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

bool PNamedLock::TryAcquire(const char* directory, const char* name)
{
    if (m_Fd >= 0)
        return false;
    std::string path;
    if (directory) {
        path = directory;
    } else {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        path = runtime && *runtime ? runtime : "/tmp";
    }
    path += "/";
    path += name;
    path += ".lock";
    // Not following links keeps a planted link in a shared folder from
    // creating or truncating some other file.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    m_Fd = fd;
    return true;
}

void PNamedLock::Release()
{
    if (m_Fd >= 0)
        close(m_Fd);
    m_Fd = -1;
}
