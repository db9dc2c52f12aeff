#include "obdii/platform/psharedlibrary.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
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

// The machine this program runs on, as an ELF file names it; EM_NONE where
// it is not known here, which leaves the machine unchecked.
constexpr uint16_t kOwnMachine =
#if defined(__x86_64__)
    EM_X86_64;
#elif defined(__i386__)
    EM_386;
#elif defined(__aarch64__)
    EM_AARCH64;
#elif defined(__arm__)
    EM_ARM;
#elif defined(__riscv)
    EM_RISCV;
#elif defined(__powerpc64__)
    EM_PPC64;
#elif defined(__s390x__)
    EM_S390;
#else
    EM_NONE;
#endif

constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kOwnData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// Exactly size bytes at offset, or false.
bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

PString CutShortText(const char* what, uint64_t end, uint64_t size)
{
    PString text;
    text.Format(u"The file is cut short: %hs ends at byte %llu, but the file holds only %llu bytes.", what,
                static_cast<unsigned long long>(end),
                static_cast<unsigned long long>(size));
    return text;
}

}  // namespace

uint32_t PSharedLibraryCheckElf(const PString& path, PString& reason)
{
    reason.Clear();
    const PByteString bytes = WideToUtf8String(path.GetText());
    const int fd = open(bytes.GetText(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        reason = SystemText(error);
        return static_cast<uint32_t>(error);
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    struct stat info;
    if (fstat(fd, &info) != 0) {
        const int error = errno;
        reason = SystemText(error);
        return static_cast<uint32_t>(error);
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);

    ElfW(Ehdr) header;
    if (size < sizeof header || !ReadAt(fd, &header, sizeof header, 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        reason = u"The file is not an ELF file.";
        return ENOEXEC;
    }
    if (header.e_ident[EI_CLASS] != kOwnClass || header.e_ident[EI_DATA] != kOwnData ||
        header.e_ident[EI_VERSION] != EV_CURRENT || (kOwnMachine != EM_NONE && header.e_machine != kOwnMachine)) {
        reason = u"The file is built for another kind of machine.";
        return ENOEXEC;
    }
    if (header.e_type != ET_DYN) {
        reason = u"The file is not a shared library.";
        return ENOEXEC;
    }
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM) {
        reason = u"The file's program header table is damaged.";
        return ENOEXEC;
    }
    // 64-bit sums of values no wider than 64 bits cannot wrap when each is
    // first compared with the file's size.
    const uint64_t tableEnd = uint64_t(header.e_phoff) + uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
    if (header.e_phoff > size || tableEnd > size) {
        reason = CutShortText("the program header table", tableEnd, size);
        return ENOEXEC;
    }
    // The loader maps each segment's file part and faults (SIGBUS) on a
    // page past the end of the file, so a file cut short must not reach it.
    for (uint32_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (!ReadAt(fd, &segment, sizeof segment, header.e_phoff + uint64_t(i) * sizeof segment)) {
            reason = CutShortText("the program header table", tableEnd, size);
            return ENOEXEC;
        }
        if (segment.p_filesz == 0)
            continue;
        const uint64_t end = uint64_t(segment.p_offset) + uint64_t(segment.p_filesz);
        if (segment.p_offset > size || segment.p_filesz > size || end > size) {
            reason = CutShortText(segment.p_type == PT_LOAD ? "a loadable segment" : "a segment", end, size);
            return ENOEXEC;
        }
    }
    return 0;
}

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
    const uint32_t elf = PSharedLibraryCheckElf(m_RealPath, m_ErrorText);
    if (elf != 0)
        return elf;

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
