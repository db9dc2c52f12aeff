#include "obdii/platform/psharedlibrary.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

PString SystemText(int error)
{
    return Utf8ToWideString(std::strerror(error));
}

// Empty when a file or folder is owned by root or by this user and only
// they (and the members of root's group) may write it; else why not, the
// thing named by what.
PString UntrustedReason(const struct stat& info, const char* what)
{
    PString reason;
    if (info.st_uid != 0 && info.st_uid != geteuid())
        reason.Format(u"%hs is owned by another user.", what);
    else if (info.st_mode & S_IWOTH)
        reason.Format(u"%hs is writable by others.", what);
    else if ((info.st_mode & S_IWGRP) && info.st_gid != 0)
        reason.Format(u"%hs is writable by its group, which is not root's.", what);
    return reason;
}

// The loader knows a library by the name it was opened with: a name it
// has seen before gives back the object loaded then without opening
// anything, and it keeps every name under which an object was asked for.
// "/proc/self/fd/N" comes back with each reuse of a descriptor number, so
// each load spells its path differently: the process's count of loads in
// binary, each digit a "./" (1) or "/" (0) step that the kernel passes
// over. The steps form a prefix-free code, so no two counts spell alike.
std::string UniqueDescriptorPath(int fd)
{
    static std::atomic<uint64_t> s_Loads{0};
    uint64_t count = s_Loads.fetch_add(1);
    std::string steps;
    do {
        steps.insert(0, count & 1 ? "./" : "/");
        count >>= 1;
    } while (count != 0);
    return "/proc/self/fd/" + steps + std::to_string(fd);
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

// An errno value, and its text as the reason.
uint32_t SystemFailure(int error, PString& reason)
{
    reason = SystemText(error);
    return static_cast<uint32_t>(error);
}

// PSharedLibraryCheckElf on an open file.
uint32_t CheckElfFile(int fd, PString& reason)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return SystemFailure(errno, reason);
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

}  // namespace

uint32_t PSharedLibraryCheckElf(const PString& path, PString& reason)
{
    reason.Clear();
    const PByteString bytes = WideToUtf8String(path.GetText());
    const int fd = open(bytes.GetText(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return SystemFailure(errno, reason);
    const uint32_t checked = CheckElfFile(fd, reason);
    close(fd);
    return checked;
}

PSharedLibrary::~PSharedLibrary()
{
    Unload();
    CloseChecked();
}

uint32_t PSharedLibrary::Load(const PString& path)
{
    const uint32_t checked = Check(path);
    return checked != 0 ? checked : LoadChecked();
}

uint32_t PSharedLibrary::Check(const PString& path)
{
    Unload();
    CloseChecked();
    m_ErrorText.Clear();
    m_RealPath.Clear();
    const uint32_t checked = CheckFile(path);
    if (checked != 0)
        CloseChecked();
    return checked;
}

uint32_t PSharedLibrary::CheckFile(const PString& path)
{
    if (path.IsEmpty() || path.GetText()[0] != u'/') {
        m_ErrorText = u"The path is not absolute.";
        return EPERM;
    }
    // Not blocking: a named pipe put in the library's place would hold the
    // open until a writer came.
    const PByteString bytes = WideToUtf8String(path.GetText());
    m_CheckedFile = open(bytes.GetText(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_CheckedFile < 0)
        return SystemFailure(errno, m_ErrorText);

    // The file opened, wherever the path's links led.
    char resolved[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(m_CheckedFile);
    const ssize_t length = readlink(link.c_str(), resolved, sizeof resolved - 1);
    if (length <= 0 || resolved[0] != '/')
        return SystemFailure(length < 0 ? errno : ENOENT, m_ErrorText);
    resolved[length] = '\0';
    m_RealPath = Utf8ToWideString(resolved);

    struct stat file;
    if (fstat(m_CheckedFile, &file) != 0)
        return SystemFailure(errno, m_ErrorText);
    if (!S_ISREG(file.st_mode)) {
        m_ErrorText = u"The path is not a regular file.";
        return EPERM;
    }
    m_ErrorText = UntrustedReason(file, "The file");
    if (!m_ErrorText.IsEmpty())
        return EPERM;
    // Whoever may write the folder may put another file in the library's
    // place before the next start.
    std::string folder(resolved, std::strrchr(resolved, '/') - resolved);
    if (folder.empty())
        folder = "/";
    struct stat folderInfo;
    if (stat(folder.c_str(), &folderInfo) != 0)
        return SystemFailure(errno, m_ErrorText);
    m_ErrorText = UntrustedReason(folderInfo, "The file's folder");
    if (!m_ErrorText.IsEmpty())
        return EPERM;
    return CheckElfFile(m_CheckedFile, m_ErrorText);
}

uint32_t PSharedLibrary::LoadChecked()
{
    Unload();
    if (m_CheckedFile < 0) {
        m_ErrorText = u"No checked library is held.";
        return EBADF;
    }
    // The loader opens the checked file again through its descriptor, not
    // through the path, which may name another file by now.
    const std::string name = UniqueDescriptorPath(m_CheckedFile);
    errno = 0;
    dlerror();
    m_Handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    const int error = errno != 0 ? errno : ENOEXEC;
    const char* text = dlerror();
    CloseChecked();
    if (m_Handle)
        return 0;
    // The loader says what went wrong in words; errno may tell nothing.
    m_ErrorText = text ? Utf8ToWideString(text) : SystemText(error);
    return static_cast<uint32_t>(error);
}

void PSharedLibrary::CloseChecked()
{
    if (m_CheckedFile >= 0)
        close(m_CheckedFile);
    m_CheckedFile = -1;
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
