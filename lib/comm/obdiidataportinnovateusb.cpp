/*
 * Collects bytes from a USB device on a background thread and hands them out through a 512-byte
 * buffer. Open takes the user lock, opens the handle used for the channel sequence and writes, and
 * starts ReaderMain, which reads through a second handle of its own. DoRead sleeps on
 * m_DataArrived until bytes are there and takes them from the front, with m_Lock guarding the
 * buffer between the two. The destructor stops the thread before it gives up the handle and the
 * user lock.
 */
#include "comm/obdiidataportinnovateusb.h"

#include <cstring>

#include "comm/platform/pcontroldevice.h"
#include "comm/platform/pnamedlock.h"
#include "foundation/pstopwatch.h"
#include "foundation/pwaitcondition.h"

namespace {

// The LM-2 through the system: its vendor driver's device node and a lock
// file in the user's runtime folder. No Linux driver for the LM-2 exists, so
// OpenDevice finds no device unless one is installed.
class InnovateUsbSystemDriver : public ObdiiInnovateUsbDriver {
public:
    bool AcquireUserLock() override { return m_Lock.TryAcquire(nullptr, "LM-2 USB Semaphore"); }
    void ReleaseUserLock() override { m_Lock.Release(); }
    ObdiiInnovateUsbDevice* OpenDevice() override
    {
        // Owned here until the open succeeds, so a failed open frees the handle.
        std::unique_ptr<Handle> handle(new Handle);
        int error = 0;
        if (!handle->device.Open("/dev/imslm2-0", &error))
            return nullptr;
        return handle.release();
    }

private:
    struct Handle : public ObdiiInnovateUsbDevice {
        bool Request(uint32_t code, uint32_t input, uint8_t* buffer, uint32_t size, uint32_t* transferred) override
        {
            int error = 0;
            return device.Request(code, input, buffer, size, transferred, &error);
        }
        PControlDevice device;
    };

    PNamedLock m_Lock;
};

}  // namespace

ObdiiDataPortInnovateUsb::ObdiiDataPortInnovateUsb(uint32_t flags)
    : ObdiiDataPortInnovateUsb(flags, new InnovateUsbSystemDriver)
{
}

ObdiiDataPortInnovateUsb::ObdiiDataPortInnovateUsb(uint32_t flags, ObdiiInnovateUsbDriver* driver)
    : PDataPort(flags), m_Driver(driver)
{
    std::memset(m_Buffer, 0, sizeof(m_Buffer));
    // Bound to m_Lock, so a waiting DoRead lets go of the mutex and ReaderMain can store bytes
    // meanwhile.
    m_DataArrived = PWaitCondition::Create(m_Lock.GetMutex());
}

ObdiiDataPortInnovateUsb::~ObdiiDataPortInnovateUsb()
{
    if (m_Device) {
        m_Running = false;
        // The channel sequence ends the reader thread's pending read.
        SendChannelSequence();
        if (m_Reader.joinable())
            m_Reader.join();
        // The handle is closed before the user lock is released, so the next holder of the lock
        // does not meet this port's handles.
        m_Device.reset();
        m_Driver->ReleaseUserLock();
    }
    if (m_DataArrived)
        m_DataArrived->Destroy();
}

void ObdiiDataPortInnovateUsb::SendChannelSequence()
{
    uint32_t transferred = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        m_Device->Request(kRequestChannelFirst, i, nullptr, 0, &transferred);
        m_Device->Request(kRequestChannelSecond, i, nullptr, 0, &transferred);
    }
}

bool ObdiiDataPortInnovateUsb::Open()
{
    // The lock is asked for last, so a refusal by an earlier test leaves nothing to release.
    if (m_Device || !m_DataArrived || !m_Driver || !m_Driver->AcquireUserLock())
        return false;
    m_Device.reset(m_Driver->OpenDevice());
    if (!m_Device) {
        m_Driver->ReleaseUserLock();
        return false;
    }
    SendChannelSequence();
    // Set before the thread starts, since ReaderMain would leave its loop at once if it still saw
    // false.
    m_Running = true;
    m_Reader = std::thread(&ObdiiDataPortInnovateUsb::ReaderMain, this);
    return true;
}

void ObdiiDataPortInnovateUsb::ReaderMain()
{
    std::unique_ptr<ObdiiInnovateUsbDevice> device(m_Driver->OpenDevice());
    if (!device)
        return;
    uint8_t chunk[kReadChunkSize];
    while (m_Running) {
        uint32_t n = 0;
        if (!device->Request(kRequestRead, 2, chunk, kReadChunkSize, &n))
            break;
        if (n > kReadChunkSize)
            n = kReadChunkSize;
        DataPortTrace(u"Read %u bytes of data from Innovate USB device.", n);
        {
            PMutexLocker lock(m_Lock);
            // What does not fit is dropped.
            uint32_t room = kReceiveBufferSize - m_Count;
            // With 480 bytes waiting, room is 32: of a 64-byte chunk the first 32 are kept and the
            // count stops at 512.
            uint32_t take = n < room ? n : room;
            std::memcpy(m_Buffer + m_Count, chunk, take);
            m_Count += take;
        }
        // A reader registers as a waiter while it holds the lock, so it is
        // either woken here or sees the new count before it waits.
        m_DataArrived->WakeAll();
    }
}

bool ObdiiDataPortInnovateUsb::DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs)
{
    *got = 0;
    if (!m_DataArrived)
        return false;
    PStopwatch stopwatch;
    stopwatch.Start();
    PMutexLocker lock(m_Lock);
    // Loops because a wake does not promise data: another reader or DoFlush may have emptied the
    // buffer first. The stopwatch spans all rounds, so repeated wakes do not stretch timeoutMs.
    while (m_Count == 0) {
        uint32_t left = stopwatch.GetRemainingMs(timeoutMs);
        if (left == 0 || m_DataArrived->Wait(left) == PWAITCOND_FAILED)
            return false;
    }
    uint32_t n = count < m_Count ? count : m_Count;
    std::memcpy(buffer, m_Buffer, n);
    // Closes the gap, as ReaderMain appends at m_Count: after 4 of 10 bytes are taken, bytes 4 to
    // 9 move to 0 to 5 and the count is 6. The ranges can overlap, hence memmove.
    std::memmove(m_Buffer, m_Buffer + n, m_Count - n);
    m_Count -= n;
    *got = n;
    return true;
}

bool ObdiiDataPortInnovateUsb::DoReadByte(uint8_t* out, uint32_t timeoutMs)
{
    uint32_t got = 0;
    return DoRead(out, 1, &got, timeoutMs) && got == 1;
}

bool ObdiiDataPortInnovateUsb::DoWrite(const uint8_t* data, uint32_t count)
{
    if (!m_Device)
        return false;
    uint32_t transferred = 0;
    // The write request only reads its buffer.
    return m_Device->Request(kRequestWrite, 3, const_cast<uint8_t*>(data), count, &transferred);
}

bool ObdiiDataPortInnovateUsb::DoWriteByte(uint8_t value)
{
    return DoWrite(&value, 1);
}

void ObdiiDataPortInnovateUsb::DoFlush()
{
    PMutexLocker lock(m_Lock);
    m_Count = 0;
}
