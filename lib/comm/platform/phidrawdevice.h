#pragma once
// HID devices through the kernel's raw HID nodes (/dev/hidraw*): finding a
// device by its USB ids, its report lengths from the report descriptor, and
// report transfers with poll() time-outs. Reports move as the HID class
// counts them: the report id byte first, 0 for a device that numbers none
// (the kernel leaves that byte out of such reads; this layer puts it back).
// Errors are errno values.

#include <cstdint>

#include "foundation/pstring.h"

// Report lengths in bytes, each counting the report id byte; 0 for a kind of
// report the device does not have.
struct PHidReportLengths {
    uint16_t input = 0;
    uint16_t output = 0;
    bool numbered = false;  // the device prefixes its reports with an id
};

// Sizes the longest input and output report of a report descriptor. False
// for a truncated or malformed descriptor or a report beyond 65534 bytes.
bool PHidParseReportDescriptor(const uint8_t* data, uint32_t size, PHidReportLengths* out);

// The node name ("hidraw2") of the first entry, in name order, of the hidraw
// class folder (normally "/sys/class/hidraw") whose device has the vendor and
// product id; empty when there is none.
PByteString PHidRawFind(const char* hidrawClassDirectory, uint16_t vendor, uint16_t product);

// Results of the transfers.
enum : uint32_t {
    PHID_DONE = 0,
    PHID_TIMEOUT = 1,
    PHID_FAILED = 2,
};

class PHidRawDevice {
public:
    PHidRawDevice() = default;
    ~PHidRawDevice() { Close(); }
    PHidRawDevice(const PHidRawDevice&) = delete;
    PHidRawDevice& operator=(const PHidRawDevice&) = delete;

    // Opens a raw HID node for reading and writing and reads its report
    // descriptor from the kernel.
    bool Open(const char* path, int* error);
    // Takes over an open descriptor of a report stream (one report per read
    // and write) whose reports the descriptor bytes describe.
    bool Attach(int fd, const uint8_t* descriptor, uint32_t size, int* error);
    void Close();
    bool IsOpen() const { return m_Fd >= 0; }
    const PHidReportLengths& GetReportLengths() const { return m_Lengths; }

    // Reads one input report into buffer (id byte first), waiting at most
    // timeoutMs for it; *got is the report's length.
    uint32_t ReadReport(uint8_t* buffer, uint32_t size, uint32_t* got, uint32_t timeoutMs, int* error);
    // Writes one output report (id byte first), waiting at most timeoutMs
    // for the device to take it.
    uint32_t WriteReport(const uint8_t* report, uint32_t size, uint32_t* written, uint32_t timeoutMs, int* error);
    // Drops the input reports already queued.
    void DiscardInput();

private:
    int m_Fd = -1;
    PHidReportLengths m_Lengths;
};
