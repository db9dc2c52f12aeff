/*
 * Keeps one descriptor, -1 when closed, and sends each request through it as a block naming the
 * caller's buffer.
 */
#include "comm/platform/pcontroldevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

bool PControlDevice::Open(const char* path, int* error)
{
    // Opening again drops the earlier handle first, so a failed Open leaves the device closed.
    Close();
    m_Fd = open(path, O_WRONLY | O_CLOEXEC);
    if (m_Fd < 0) {
        *error = errno;
        return false;
    }
    return true;
}

void PControlDevice::Close()
{
    if (m_Fd >= 0)
        close(m_Fd);
    m_Fd = -1;
}

bool PControlDevice::Request(uint32_t code, uint32_t input, uint8_t* buffer, uint32_t size, uint32_t* transferred,
                             int* error)
{
    *transferred = 0;
    if (m_Fd < 0) {
        *error = EBADF;
        return false;
    }
    PControlRequestBlock block = {input, size, reinterpret_cast<uintptr_t>(buffer)};
    int result;
    // A signal can interrupt the call before it finishes; the same block is then sent again.
    do {
        result = ioctl(m_Fd, code, &block);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        *error = errno;
        return false;
    }
    *transferred = static_cast<uint32_t>(result) < size ? static_cast<uint32_t>(result) : size;
    return true;
}
