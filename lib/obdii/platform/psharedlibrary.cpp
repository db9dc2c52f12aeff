#include "obdii/platform/psharedlibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <cstring>

namespace {

PString SystemText(int error)
{
    return Utf8ToWideString(std::strerror(error));
}

// Owned by root or by this user, and not writable by others.
bool IsTrustedOwnerAndMode(const struct stat& info)
{
    return (info.st_uid == 0 || info.st_uid == geteuid()) && !(info.st_mode & S_IWOTH);
}

}  // namespace

uint32_t PSharedLibraryCheckPath(const PString& path, PString& realPath, PString& reason)
{
    realPath.Clear();
    reason.Clear();
    if (path.IsEmpty() || path.GetText()[0] != u'/') {
        reason = u"The path is not absolute.";
        return EPERM;
    }
    const PByteString bytes = WideToUtf8String(path.GetText());
    char resolved[PATH_MAX];
    if (!realpath(bytes.GetText(), resolved)) {
        const int error = errno;
        reason = SystemText(error);
        return static_cast<uint32_t>(error);
    }
    realPath = Utf8ToWideString(resolved);

    struct stat file;
    if (stat(resolved, &file) != 0) {
        const int error = errno;
        reason = SystemText(error);
        return static_cast<uint32_t>(error);
    }
    if (!S_ISREG(file.st_mode)) {
        reason = u"The path is not a regular file.";
        return EPERM;
    }
    if (!IsTrustedOwnerAndMode(file)) {
        reason = u"The file is owned by another user or writable by others.";
        return EPERM;
    }
    // realpath gives an absolute path with at least one slash.
    std::string folder(resolved, std::strrchr(resolved, '/') - resolved);
    if (folder.empty())
        folder = "/";
    struct stat folderInfo;
    if (stat(folder.c_str(), &folderInfo) != 0) {
        const int error = errno;
        reason = SystemText(error);
        return static_cast<uint32_t>(error);
    }
    if (!IsTrustedOwnerAndMode(folderInfo)) {
        reason = u"The file's folder is owned by another user or writable by others.";
        return EPERM;
    }
    return 0;
}

PSharedLibrary::~PSharedLibrary()
{
    Unload();
}

uint32_t PSharedLibrary::Load(const PString& path)
{
    Unload();
    m_ErrorText.Clear();
    const uint32_t checked = PSharedLibraryCheckPath(path, m_RealPath, m_ErrorText);
    if (checked != 0)
        return checked;

    // The checked file itself is loaded, not whatever the path names by now.
    const PByteString bytes = WideToUtf8String(m_RealPath.GetText());
    errno = 0;
    dlerror();
    m_Handle = dlopen(bytes.GetText(), RTLD_NOW | RTLD_LOCAL);
    if (m_Handle)
        return 0;
    // The loader says what went wrong in words; errno may tell nothing.
    const int error = errno != 0 ? errno : ENOEXEC;
    const char* text = dlerror();
    m_ErrorText = text ? Utf8ToWideString(text) : SystemText(error);
    return static_cast<uint32_t>(error);
}

void PSharedLibrary::Unload()
{
    if (m_Handle)
        dlclose(m_Handle);
    m_Handle = nullptr;
}

void* PSharedLibrary::Resolve(const char* name, uint32_t& error)
{
    error = 0;
    if (!m_Handle) {
        error = EBADF;
        m_ErrorText = u"No library is loaded.";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(m_Handle, name);
    const char* text = dlerror();
    if (address && !text)
        return address;
    error = ENOENT;
    m_ErrorText = text ? Utf8ToWideString(text) : SystemText(ENOENT);
    return nullptr;
}
