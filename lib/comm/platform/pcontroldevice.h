#pragma once
// A character device driven by numbered control requests, each carrying a
// 4-byte input value and one data buffer (the bytes to send, or room for the
// bytes that come back), as the vendor drivers of USB instruments offer
// them. A driver takes the request block below with ioctl(2) under the
// request's code and answers the number of bytes moved.

#include <cstdint>

struct PControlRequestBlock {
    uint32_t input;
    uint32_t size;
    uint64_t buffer;  // address of the data buffer
};

class PControlDevice {
public:
    PControlDevice() = default;
    ~PControlDevice() { Close(); }
    PControlDevice(const PControlDevice&) = delete;
    PControlDevice& operator=(const PControlDevice&) = delete;

    // Opens the device node for writing; several handles may be open.
    bool Open(const char* path, int* error);
    void Close();
    bool IsOpen() const { return m_Fd >= 0; }

    // Sends one request; *transferred is the number of bytes the driver
    // moved, at most size. Blocks as long as the driver does.
    bool Request(uint32_t code, uint32_t input, uint8_t* buffer, uint32_t size, uint32_t* transferred, int* error);

private:
    int m_Fd = -1;
};
