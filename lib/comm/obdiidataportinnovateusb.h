#pragma once
// The Innovate LM-2 on USB, reached through its vendor driver's device with
// control requests. While the port is open one reader thread collects the
// incoming bytes into a buffer that the port's reads consume.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "comm/pdataport.h"
#include "foundation/pmutex.h"

class PWaitCondition;

// One handle to the LM-2 driver's device.
class ObdiiInnovateUsbDevice {
public:
    virtual ~ObdiiInnovateUsbDevice() {}
    // Sends a control request with its 4-byte input value. buffer is the
    // request's data buffer: the bytes to send, or room for size bytes to
    // receive. *transferred is the number of bytes moved.
    virtual bool Request(uint32_t code, uint32_t input, uint8_t* buffer, uint32_t size, uint32_t* transferred) = 0;
};

// What the port needs of the system to reach the LM-2.
class ObdiiInnovateUsbDriver {
public:
    virtual ~ObdiiInnovateUsbDriver() {}
    // Takes the lock that only one user of the device may hold; false when
    // another user holds it or it cannot be had.
    virtual bool AcquireUserLock() = 0;
    virtual void ReleaseUserLock() = 0;
    // A new handle to the device (the caller owns it); null when the device
    // is not there.
    virtual ObdiiInnovateUsbDevice* OpenDevice() = 0;
};

class ObdiiDataPortInnovateUsb : public PDataPort {
public:
    // Control codes of the LM-2 driver.
    enum : uint32_t {
        kRequestChannelFirst = 0x22203D,   // input: channel index 0 to 3
        kRequestChannelSecond = 0x222035,  // input: channel index 0 to 3
        kRequestWrite = 0x222051,          // input 3; buffer: the bytes to send
        kRequestRead = 0x22204E,           // input 2; buffer: 64 bytes to fill
    };
    enum : uint32_t {
        kReceiveBufferSize = 512,
        kReadChunkSize = 64,
    };

    // Reaches the device through the system: the single-user lock "LM-2 USB
    // Semaphore" and the driver's device node "/dev/imslm2-0".
    explicit ObdiiDataPortInnovateUsb(uint32_t flags);
    // Reaches the device through the given driver (owned).
    ObdiiDataPortInnovateUsb(uint32_t flags, ObdiiInnovateUsbDriver* driver);
    // Stops the reader thread and closes the device.
    ~ObdiiDataPortInnovateUsb() override;

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_INNOVATE_USB; }
    const PChar* GetName() const override { return u"USB"; }
    PString GetDescription() const override { return PString(u"INNOVATE-USB"); }

    // Takes the single-user lock, opens the device, runs the channel
    // sequence and starts the reader thread. False when another user holds
    // the device, the device is not there or the port is already open.
    bool Open();
    bool IsOpen() const { return m_Device != nullptr; }

    bool DoReadByte(uint8_t* out, uint32_t timeoutMs) override;
    bool DoWriteByte(uint8_t value) override;
    // Takes what the reader thread has collected, waiting up to timeoutMs for
    // the first byte when there is none.
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override;
    bool DoWrite(const uint8_t* data, uint32_t count) override;
    // Empties the receive buffer.
    void DoFlush() override;

private:
    void SendChannelSequence();
    void ReaderMain();

    std::unique_ptr<ObdiiInnovateUsbDriver> m_Driver;
    std::unique_ptr<ObdiiInnovateUsbDevice> m_Device;
    PMutexHolder m_Lock;                  // guards the receive buffer and its count
    PWaitCondition* m_DataArrived = nullptr;  // woken when the count grows
    uint8_t m_Buffer[kReceiveBufferSize];
    uint32_t m_Count = 0;
    std::atomic<bool> m_Running{false};
    std::thread m_Reader;
};
