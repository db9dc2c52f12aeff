#pragma once
// The T21 adapter (the USB model of the T16 family), a HID device that moves
// fixed-size reports: every Read takes one input report and every Write
// sends one output report. Byte-wise transfers are refused.

#include <cstdint>
#include <memory>

#include "comm/pdataport.h"

class PHidRawDevice;

class ObdiiDataPortT21UsbHid : public PDataPort {
public:
    // The adapter's USB ids.
    enum : uint16_t { kVendorId = 0x1808, kProductId = 0x5555 };
    enum : uint32_t {
        kReportBufferSize = 256,  // so at most 255 data bytes follow the report id
        kWriteWaitMs = 50,
    };

    // Opens the first raw HID node of a T21 adapter; without one the port
    // exists but its transfers fail with their failure traces.
    explicit ObdiiDataPortT21UsbHid(uint32_t flags);
    // Uses an opened device (owned); null gives a port without a device.
    ObdiiDataPortT21UsbHid(uint32_t flags, PHidRawDevice* device);
    ~ObdiiDataPortT21UsbHid() override;

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_T21_USB_HID; }
    const PChar* GetName() const override { return u"USB"; }
    PString GetDescription() const override { return PString(u"T21-USB-HID"); }

    bool DoReadByte(uint8_t* out, uint32_t timeoutMs) override;
    bool DoWriteByte(uint8_t value) override;
    // Receives one input report and hands out its data bytes, at most count
    // and at most as many as the report carries.
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override;
    // Sends the bytes as one output report; more than the report carries is
    // refused.
    bool DoWrite(const uint8_t* data, uint32_t count) override;
    // Drops the input reports already queued.
    void DoFlush() override;

    bool IsDeviceOpen() const;

private:
    std::unique_ptr<PHidRawDevice> m_Device;
    int m_OpenError = 0;  // why there is no device, told by the transfers
    uint8_t m_Report[kReportBufferSize];
};
