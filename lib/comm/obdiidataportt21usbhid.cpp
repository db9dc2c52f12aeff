/*
 * Moves data to and from a HID adapter one whole report at a time, with the report id in byte 0
 * and the data after it. The constructors either find and open the hidraw node or adopt a given
 * device; without one, m_OpenError keeps the reason for the transfers to trace. DoRead and DoWrite
 * share m_Report as work buffer without a lock, so transfers on one port must not overlap.
 */
#include "comm/obdiidataportt21usbhid.h"

#include <cerrno>
#include <cstring>

#include "comm/platform/phidrawdevice.h"

ObdiiDataPortT21UsbHid::ObdiiDataPortT21UsbHid(uint32_t flags) : PDataPort(flags)
{
    std::memset(m_Report, 0, sizeof(m_Report));
    PByteString node = PHidRawFind("/sys/class/hidraw", kVendorId, kProductId);
    if (node.IsEmpty()) {
        m_OpenError = ENODEV;
        return;
    }
    PByteString path("/dev/");
    path.Append(node);
    std::unique_ptr<PHidRawDevice> device(new PHidRawDevice);
    // Kept only when opened; otherwise the local pointer frees the device and m_OpenError tells
    // why.
    if (device->Open(path.GetText(), &m_OpenError))
        m_Device = std::move(device);
}

ObdiiDataPortT21UsbHid::ObdiiDataPortT21UsbHid(uint32_t flags, PHidRawDevice* device)
    : PDataPort(flags), m_Device(device)
{
    std::memset(m_Report, 0, sizeof(m_Report));
    if (!IsDeviceOpen())
        m_OpenError = ENODEV;
}

// Defined here because unique_ptr needs the complete PHidRawDevice to delete it, and the header
// only declares that class.
ObdiiDataPortT21UsbHid::~ObdiiDataPortT21UsbHid() = default;

bool ObdiiDataPortT21UsbHid::IsDeviceOpen() const
{
    return m_Device && m_Device->IsOpen();
}

bool ObdiiDataPortT21UsbHid::DoReadByte(uint8_t*, uint32_t)
{
    DataPortTrace(u"T21USBHID: ReadByte() does not work for T21 USB HID data ports.");
    return false;
}

bool ObdiiDataPortT21UsbHid::DoWriteByte(uint8_t)
{
    DataPortTrace(u"T21USBHID: WriteByte() does not work for T21 USB HID data ports.");
    return false;
}

bool ObdiiDataPortT21UsbHid::DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs)
{
    *got = 0;
    std::memset(m_Report, 0, sizeof(m_Report));
    if (!IsDeviceOpen()) {
        // The trace texts name Win32 calls, but the number printed here is an errno value such as
        // ENODEV.
        DataPortTrace(u"T21USBHID: ReadFile() failed. GetLastError() = %lu.\n", static_cast<unsigned long>(m_OpenError));
        return false;
    }
    uint32_t reportLength = m_Device->GetReportLengths().input;
    uint32_t bytesRead = 0;
    int error = 0;
    uint32_t result = m_Device->ReadReport(m_Report, sizeof(m_Report), &bytesRead, timeoutMs, &error);
    if (result == PHID_TIMEOUT) {
        DataPortTrace(u"T21USBHID: ReadBufferWin32() timeout. GetLastError() = %lu.\n", static_cast<unsigned long>(error));
        return false;
    }
    if (result == PHID_FAILED) {
        DataPortTrace(u"T21USBHID: ReadFile() failed. GetLastError() = %lu.\n", static_cast<unsigned long>(error));
        return false;
    }
    // A zero length is refused too, since reportLength - 1 below would wrap to 4294967295.
    if (bytesRead != reportLength || reportLength == 0) {
        DataPortTrace(u"T21USBHID: Error: *BytesRead != pCapabilities->InputReportByteLength. *BytesRead = %u "
                      u"pCapabilities->InputReportByteLength = %u GetLastError() = %lu.\n",
                      bytesRead, reportLength, static_cast<unsigned long>(error));
        return false;
    }
    DataPortTrace(u"T21USBHID: Received HID report. Report ID = %u.\n", static_cast<unsigned>(m_Report[0]));
    // Only the bytes the report carries are data; the rest of the buffer is not.
    uint32_t n = count < reportLength - 1 ? count : reportLength - 1;
    // Skips the report id. With 65-byte reports and a count of 10, 10 of the 64 data bytes are
    // copied; the other 54 are lost, as the next read clears m_Report.
    std::memcpy(buffer, m_Report + 1, n);
    *got = n;
    return true;
}

bool ObdiiDataPortT21UsbHid::DoWrite(const uint8_t* data, uint32_t count)
{
    // One byte goes to the report id: a 65-byte output report holds 64 data bytes, and 65 are
    // refused with EMSGSIZE. Length 0 is tested before the subtraction, which would otherwise
    // wrap.
    uint32_t reportLength = IsDeviceOpen() ? m_Device->GetReportLengths().output : 0;
    int error = IsDeviceOpen() ? EMSGSIZE : m_OpenError;
    // A report too short for the data would drop bytes the caller sent.
    if (!IsDeviceOpen() || reportLength == 0 || count > reportLength - 1 || reportLength > sizeof(m_Report)) {
        DataPortTrace(u"T21USBHID: WriteFile() failed. BytesWritten = %u GetLastError() = %lu.\n", 0u,
                      static_cast<unsigned long>(error));
        return false;
    }
    // The full report is sent however short the data, so zeros fill its tail and nothing from an
    // earlier transfer goes out.
    std::memset(m_Report, 0, sizeof(m_Report));
    m_Report[0] = 0;  // report id
    // With count 0 the copy is skipped, so data may then be null; a report of zeros is still sent.
    if (count)
        std::memcpy(m_Report + 1, data, count);

    uint32_t written = 0;
    uint32_t result = m_Device->WriteReport(m_Report, reportLength, &written, kWriteWaitMs, &error);
    if (result == PHID_FAILED) {
        DataPortTrace(u"T21USBHID: WriteFile() failed. BytesWritten = %u GetLastError() = %lu.\n", written,
                      static_cast<unsigned long>(error));
        return false;
    }
    if (result == PHID_TIMEOUT) {
        DataPortTrace(u"T21USBHID: WaitForSingleObject() failed. BytesWritten = %u GetLastError() = %lu.\n", written,
                      static_cast<unsigned long>(error));
        return false;
    }
    if (written != reportLength) {
        DataPortTrace(u"T21USBHID: Error: BytesWritten != pCapabilities->OutputReportByteLength. BytesWritten = %u "
                      u"pCapabilities->OutputReportByteLength = %u GetLastError() = %lu.\n",
                      written, reportLength, static_cast<unsigned long>(error));
        return false;
    }
    return true;
}

void ObdiiDataPortT21UsbHid::DoFlush()
{
    if (IsDeviceOpen())
        m_Device->DiscardInput();
}
