/*
 * Finds a raw HID node by its ids, works out its report lengths and moves single reports within a
 * time limit. Open fetches the report descriptor from the kernel and passes it on with the file
 * descriptor to Attach, which stores both results only once the parsing succeeded. ReadReport
 * depends on the numbered flag found there to place the id byte. After Close the transfers fail
 * with EBADF.
 */
#include "comm/platform/phidrawdevice.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/platform/pfdwait.h"
#include "foundation/ptime.h"

namespace {

// The global items that size reports, with the push/pop stack.
struct GlobalState {
    // Bits per field; multiplied by reportCount it gives the bits that one input or output item
    // adds to its report.
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

// A line "HID_ID=0003:00001808:00005555" of a device's uevent file.
bool UeventMatches(const std::string& path, uint16_t vendor, uint16_t product)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    char line[256];
    bool match = false;
    while (!match && std::fgets(line, sizeof(line), f)) {
        unsigned bus = 0, v = 0, p = 0;
        // Lines of other kinds convert fewer than three fields and are passed over. The bus number
        // is read only to get to the two ids after it.
        if (std::sscanf(line, "HID_ID=%x:%x:%x", &bus, &v, &p) == 3)
            match = v == vendor && p == product;
    }
    std::fclose(f);
    return match;
}

}  // namespace

bool PHidParseReportDescriptor(const uint8_t* data, uint32_t size, PHidReportLengths* out)
{
    enum { kMaxIds = 256, kMaxStack = 16, kMaxReportBytes = 65534 };
    // Bits are summed per report id, because a descriptor may spread the fields of one report over
    // several items. Id 0 collects them while no id was given.
    std::vector<uint64_t> inputBits(kMaxIds, 0);
    std::vector<uint64_t> outputBits(kMaxIds, 0);
    GlobalState state;
    GlobalState stack[kMaxStack];
    int depth = 0;
    bool numbered = false;

    uint32_t i = 0;
    while (i < size) {
        uint8_t prefix = data[i++];
        if (prefix == 0xFE) {  // long item: size, tag, data
            // The position never passes size, so this subtraction cannot wrap, whereas adding an
            // untrusted length to i could.
            if (size - i < 2)
                return false;
            uint32_t length = data[i];
            i += 2;
            if (size - i < length)
                return false;
            i += length;
            continue;
        }
        // The low two bits of the prefix give the data length, where 3 stands for 4 bytes; the
        // next two give the type and the high four the tag. Prefix 0x75 means one data byte, type
        // 1 and tag 7, which sets the report size.
        static const uint32_t kSizes[] = {0, 1, 2, 4};
        uint32_t length = kSizes[prefix & 3];
        if (size - i < length)
            return false;
        uint32_t value = 0;
        for (uint32_t k = 0; k < length; ++k)
            value |= static_cast<uint32_t>(data[i + k]) << (8 * k);
        i += length;

        uint32_t type = (prefix >> 2) & 3;
        uint32_t tag = prefix >> 4;
        if (type == 0) {  // main
            // The product of two 32-bit values fits into 64 bits, and the limit checked after each
            // main item keeps the sums small enough that adding it cannot wrap.
            uint64_t bits = static_cast<uint64_t>(state.reportSize) * state.reportCount;
            if (tag == 8)
                inputBits[state.reportId] += bits;
            else if (tag == 9)
                outputBits[state.reportId] += bits;
            if (inputBits[state.reportId] > kMaxReportBytes * 8ull || outputBits[state.reportId] > kMaxReportBytes * 8ull)
                return false;
        } else if (type == 1) {  // global
            switch (tag) {
            case 7:
                state.reportSize = value;
                break;
            case 8:
                // Id 0 is reserved by the HID standard, and the upper limit keeps the id inside
                // the two bit tables.
                if (value == 0 || value >= kMaxIds)
                    return false;
                state.reportId = value;
                numbered = true;
                break;
            case 9:
                state.reportCount = value;
                break;
            case 10:
                if (depth == kMaxStack)
                    return false;
                // Size, count and id are saved and restored together. The numbered flag stays
                // outside, so a pop does not undo it.
                stack[depth++] = state;
                break;
            case 11:
                if (depth == 0)
                    return false;
                state = stack[--depth];
                break;
            default:
                break;
            }
        }
    }

    uint64_t maxIn = *std::max_element(inputBits.begin(), inputBits.end());
    uint64_t maxOut = *std::max_element(outputBits.begin(), outputBits.end());
    // Rounds up to whole bytes and adds the id byte, even if the device sends none: 504 bits give
    // 64, 12 bits give 3. The largest permitted report gives 65535, which just fits the 16-bit
    // field.
    out->input = maxIn ? static_cast<uint16_t>((maxIn + 7) / 8 + 1) : 0;
    out->output = maxOut ? static_cast<uint16_t>((maxOut + 7) / 8 + 1) : 0;
    out->numbered = numbered;
    return true;
}

PByteString PHidRawFind(const char* hidrawClassDirectory, uint16_t vendor, uint16_t product)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(hidrawClassDirectory)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order, so sorting makes the choice repeatable. It compares text:
    // "hidraw10" comes before "hidraw2". A folder that cannot be opened leaves the list empty.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (UeventMatches(std::string(hidrawClassDirectory) + "/" + name + "/device/uevent", vendor, product))
            return PByteString(name.c_str());
    return PByteString();
}

bool PHidRawDevice::Open(const char* path, int* error)
{
    Close();
    // Non-blocking mode leaves all waiting to poll, so the time limits hold, and lets DiscardInput
    // notice an empty queue.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    int length = 0;
    hidraw_report_descriptor descriptor;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &length) != 0 || length < 0 || length > HID_MAX_DESCRIPTOR_SIZE) {
        *error = errno ? errno : EINVAL;
        close(fd);
        return false;
    }
    // The kernel reads this field to learn how many descriptor bytes to copy, so it must be set
    // before the next request.
    descriptor.size = static_cast<uint32_t>(length);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) != 0) {
        *error = errno;
        close(fd);
        return false;
    }
    return Attach(fd, descriptor.value, descriptor.size, error);
}

// Owns fd from the call on and closes it on failure too, so neither Open nor any other caller may
// close it afterwards. It must not be the descriptor already held, which is closed first.
bool PHidRawDevice::Attach(int fd, const uint8_t* descriptor, uint32_t size, int* error)
{
    Close();
    PHidReportLengths lengths;
    if (!PHidParseReportDescriptor(descriptor, size, &lengths)) {
        *error = EINVAL;
        close(fd);
        return false;
    }
    m_Fd = fd;
    m_Lengths = lengths;
    return true;
}

void PHidRawDevice::Close()
{
    if (m_Fd >= 0)
        close(m_Fd);
    m_Fd = -1;
    m_Lengths = PHidReportLengths();
}

uint32_t PHidRawDevice::ReadReport(uint8_t* buffer, uint32_t size, uint32_t* got, uint32_t timeoutMs, int* error)
{
    *got = 0;
    if (m_Fd < 0) {
        *error = EBADF;
        return PHID_FAILED;
    }
    if (size < 2) {
        *error = EINVAL;
        return PHID_FAILED;
    }
    int ready = PFdWait(m_Fd, POLLIN, timeoutMs);
    if (ready < 0) {
        *error = errno;
        return PHID_FAILED;
    }
    if (ready == 0) {
        *error = ETIMEDOUT;
        return PHID_TIMEOUT;
    }
    // Without numbered reports the data starts one byte later, leaving buffer[0] for the 0 that
    // stands for the id. An 8-byte report then answers 9 in *got.
    uint8_t* target = m_Lengths.numbered ? buffer : buffer + 1;
    size_t room = m_Lengths.numbered ? size : size - 1;
    ssize_t n;
    do {
        n = read(m_Fd, target, room);
    } while (n < 0 && errno == EINTR);
    // The report that poll announced can be gone by the time of the read; this counts as a
    // time-out even if time is left.
    if (n < 0 && errno == EAGAIN) {
        *error = ETIMEDOUT;
        return PHID_TIMEOUT;
    }
    // A raw HID node never reads 0 bytes while the device is there.
    if (n <= 0) {
        *error = n == 0 ? EIO : errno;
        return PHID_FAILED;
    }
    if (!m_Lengths.numbered)
        buffer[0] = 0;
    *got = static_cast<uint32_t>(n) + (m_Lengths.numbered ? 0 : 1);
    return PHID_DONE;
}

uint32_t PHidRawDevice::WriteReport(const uint8_t* report, uint32_t size, uint32_t* written, uint32_t timeoutMs,
                                    int* error)
{
    *written = 0;
    if (m_Fd < 0) {
        *error = EBADF;
        return PHID_FAILED;
    }
    // The deadline covers all rounds together. The write is tried before any waiting, so even a
    // time-out of 0 makes one attempt.
    uint64_t deadline = PTimeGetMonotonicMs() + timeoutMs;
    for (;;) {
        ssize_t n = write(m_Fd, report, size);
        if (n >= 0) {
            *written = static_cast<uint32_t>(n);
            return PHID_DONE;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            *error = errno;
            return PHID_FAILED;
        }
        uint64_t now = PTimeGetMonotonicMs();
        // Once the deadline has passed, the unsigned difference would wrap to a huge wait, so the
        // comparison comes first.
        int ready = now >= deadline ? 0 : PFdWait(m_Fd, POLLOUT, static_cast<uint32_t>(deadline - now));
        if (ready < 0) {
            *error = errno;
            return PHID_FAILED;
        }
        if (ready == 0) {
            *error = ETIMEDOUT;
            return PHID_TIMEOUT;
        }
    }
}

void PHidRawDevice::DiscardInput()
{
    if (m_Fd < 0)
        return;
    uint8_t scratch[256];
    // Bounded: a device that reports faster than this drains is not waited for.
    for (int i = 0; i < 1024; ++i) {
        // Each read takes one report, cut off if it is longer than the scratch buffer. The loop
        // ends when an empty queue answers EAGAIN, so a descriptor given to Attach must be
        // non-blocking as well.
        ssize_t n = read(m_Fd, scratch, sizeof(scratch));
        if (n <= 0 && !(n < 0 && errno == EINTR))
            break;
    }
}
