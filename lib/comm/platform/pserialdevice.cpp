// termios2 (asm/termbits.h) is needed for arbitrary rates and cannot share a
// translation unit with the C library's <termios.h>; this file uses only the
// kernel's definitions.
#include "comm/platform/pserialdevice.h"

#include <asm/termbits.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/platform/pfdwait.h"
#include "foundation/ptime.h"

namespace {

std::string g_DeviceDirectory = "/dev";
const char kTtyClassDirectory[] = "/sys/class/tty";
std::string g_TtyClassDirectory = kTtyClassDirectory;

// Standard speed codes; other rates use BOTHER with the rate in c_ospeed.
tcflag_t SpeedCode(uint32_t rate)
{
    static const struct {
        uint32_t rate;
        tcflag_t code;
    } kSpeeds[] = {
        {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
        {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& s : kSpeeds)
        if (s.rate == rate)
            return s.code;
    return BOTHER;
}

bool ReadAttribute(const std::string& path, char* out, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    size_t n = std::fread(out, 1, size - 1, f);
    std::fclose(f);
    out[n] = 0;
    return true;
}

// "rfcomm" followed by a number: a tty that rfcomm bound to a paired device.
bool IsRfcommName(const char* name)
{
    if (std::strncmp(name, "rfcomm", 6) != 0 || name[6] == 0)
        return false;
    for (const char* p = name + 6; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

}  // namespace

void PSerialSetDeviceDirectory(const char* directory)
{
    g_DeviceDirectory = directory ? directory : "/dev";
}

const char* PSerialGetDeviceDirectory()
{
    return g_DeviceDirectory.c_str();
}

void PSerialSetTtyClassDirectory(const char* directory)
{
    g_TtyClassDirectory = directory ? directory : kTtyClassDirectory;
}

const char* PSerialGetTtyClassDirectory()
{
    return g_TtyClassDirectory.c_str();
}

int PSerialOpen(const char* path, int* error)
{
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // TIOCEXCL keeps out other openers, except privileged ones; the lock
    // keeps out every other user of this code as well.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        *error = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// The character device under /dev that the path leads to; 0, or the
// reason as PSerialCheckTerminalPath gives it.
int ResolveDeviceUnderDev(const char* path, std::string& target, struct stat& info)
{
    char* resolved = realpath(path, nullptr);
    if (!resolved)
        return errno;
    target = resolved;
    free(resolved);
    if (target.compare(0, 5, "/dev/") != 0 || stat(target.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return EACCES;
    return 0;
}

}  // namespace

int PSerialCheckTerminalPath(const char* path)
{
    std::string target;
    struct stat info;
    const int rc = ResolveDeviceUnderDev(path, target, info);
    if (rc != 0)
        return rc;
    // Pseudo-terminal slaves (majors 136 to 143) have no sysfs entry; every
    // other terminal is a member of the tty class.
    const unsigned int major = major(info.st_rdev);
    if (major >= 136 && major <= 143)
        return 0;
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", major, minor(info.st_rdev));
    char* subsystem = realpath(link, nullptr);
    const bool tty = subsystem && std::strcmp(std::strrchr(subsystem, '/'), "/tty") == 0;
    free(subsystem);
    return tty ? 0 : ENOTTY;
}

int PSerialOpenTerminalPath(const char* path, int* error)
{
    std::string target;
    struct stat info;
    const int rc = ResolveDeviceUnderDev(path, target, info);
    if (rc != 0) {
        *error = rc;
        return -1;
    }
    const int fd = PSerialOpen(target.c_str(), error);
    if (fd >= 0 && !isatty(fd)) {
        PSerialClose(fd);
        *error = ENOTTY;
        return -1;
    }
    return fd;
}

void PSerialClose(int fd)
{
    if (fd < 0)
        return;
    // The exclusive mode belongs to the tty, not to this descriptor, and
    // would otherwise outlive the close for a pseudo-terminal.
    ioctl(fd, TIOCNXCL);
    close(fd);
}

uint32_t PSerialConfigure(int fd, uint32_t baudRate, uint32_t parity, int* error)
{
    termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) {
        *error = errno;
        return PSERIAL_CONFIG_READ_FAILED;
    }
    t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON |
                   IXANY | IXOFF | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN | XCASE | NOFLSH | TOSTOP);
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    switch (parity) {
    case PSERIAL_PARITY_EVEN:
        t.c_cflag |= PARENB;
        break;
    case PSERIAL_PARITY_MARK:
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case PSERIAL_PARITY_ODD:
        t.c_cflag |= PARENB | PARODD;
        break;
    case PSERIAL_PARITY_SPACE:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (t.c_cflag & PARENB)
        t.c_iflag |= INPCK;

    if (baudRate != 0) {
        tcflag_t code = SpeedCode(baudRate);
        // Input speed bits left 0: input runs at the output speed.
        t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
        t.c_cflag |= code;
        t.c_ospeed = baudRate;
        t.c_ispeed = baudRate;
    }
    if (ioctl(fd, TCSETS2, &t) != 0) {
        *error = errno;
        return PSERIAL_CONFIG_WRITE_FAILED;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);  // pseudo-terminals have no modem lines
    return PSERIAL_CONFIG_DONE;
}

uint32_t PSerialRead(int fd, uint8_t* buffer, uint32_t count, uint32_t timeoutMs, uint32_t* got, int* error,
                     bool waitFirst)
{
    *got = 0;
    if (fd < 0) {
        *error = EBADF;
        return PSERIAL_FAILED;
    }
    if (count == 0)
        return PSERIAL_NOTHING;
    // A raw line with VMIN and VTIME 0 reads 0 bytes both when nothing has
    // arrived and when the device has gone; only poll() tells them apart. The
    // read comes first because a polled reply is mostly there already, unless
    // the caller knows the line is likely empty.
    uint64_t deadline = PTimeGetMonotonicMs() + timeoutMs;
    bool polled = false;
    bool readNow = !waitFirst;
    short events = 0;
    for (;;) {
        if (readNow) {
            ssize_t n = read(fd, buffer, count);
            if (n > 0) {
                *got = static_cast<uint32_t>(n);
                return PSERIAL_DONE;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                *error = errno;
                return PSERIAL_FAILED;
            }
            if (events & (POLLHUP | POLLERR)) {
                *error = EIO;
                return PSERIAL_FAILED;
            }
        }
        readNow = true;
        uint64_t now = PTimeGetMonotonicMs();
        uint32_t left = now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
        if (polled && left == 0)
            return PSERIAL_NOTHING;
        int ready = PFdWait(fd, POLLIN, left, &events);
        if (ready < 0) {
            *error = errno;
            return PSERIAL_FAILED;
        }
        if (ready == 0)
            return PSERIAL_NOTHING;
        polled = true;
    }
}

uint32_t PSerialWrite(int fd, const uint8_t* data, uint32_t count, uint32_t guardMs, int* error)
{
    if (fd < 0) {
        *error = EBADF;
        return PSERIAL_FAILED;
    }
    uint64_t deadline = PTimeGetMonotonicMs() + guardMs;
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            *error = errno;
            return PSERIAL_FAILED;
        }
        uint64_t now = PTimeGetMonotonicMs();
        int ready = now >= deadline ? 0 : PFdWait(fd, POLLOUT, static_cast<uint32_t>(deadline - now));
        if (ready < 0) {
            *error = errno;
            return PSERIAL_FAILED;
        }
        if (ready == 0) {
            *error = ETIMEDOUT;
            return PSERIAL_TIMEOUT;
        }
    }
    return PSERIAL_DONE;
}

bool PSerialFlush(int fd, int* error)
{
    if (ioctl(fd, TCFLSH, TCIOFLUSH) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

void PSerialEnumerate(const char* ttyClassDirectory, PArrayString* names)
{
    DIR* dir = opendir(ttyClassDirectory);
    if (!dir)
        return;
    std::string base(ttyClassDirectory);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string folder = base + "/" + entry->d_name;
        if (IsRfcommName(entry->d_name)) {
            names->Add(Utf8ToWideString(entry->d_name));
            continue;
        }
        if (access((folder + "/device").c_str(), F_OK) != 0)
            continue;
        char type[32];
        if (ReadAttribute(folder + "/type", type, sizeof(type)) && std::strtoul(type, nullptr, 10) == 0 &&
            type[0] == '0')
            continue;
        names->Add(Utf8ToWideString(entry->d_name));
    }
    closedir(dir);
}
