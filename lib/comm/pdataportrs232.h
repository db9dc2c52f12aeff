#pragma once
// Serial data ports: adapters and sensor boxes on an RS-232 line, a
// USB-serial converter or a virtual Bluetooth serial port.

#include <cstdint>

#include "comm/pdataport.h"

// The platform-neutral serial port: kind 1, named and described by the port
// identifier it was opened with.
class PDataPortRs232 : public PDataPort {
public:
    explicit PDataPortRs232(uint32_t flags) : PDataPort(flags) {}

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_RS232; }
    const PChar* GetName() const override { return m_Name.GetText(); }
    PString GetDescription() const override { return m_Description; }

    virtual bool Open(const PString& portId) = 0;
    // Always true.
    virtual bool Close() = 0;
    // Applies the baud rate and the parity code (0 even, 1 mark, 2 none,
    // 3 odd, 4 space, others none). The line is always 8 data bits and one
    // stop bit; dataBits, stopBits and flag are accepted and ignored.
    virtual bool SetParameters(uint32_t baudRate, uint32_t dataBits, uint32_t parity, uint32_t stopBits,
                               bool flag) = 0;

protected:
    PString m_Name;
    PString m_Description;
};

// The serial port over termios. A port identifier names a node of the serial
// device folder (/dev/<portId>); identifiers holding "/" or "..", or too long
// for a 259-character device path, are refused.
class PDataPortRs232Termios : public PDataPortRs232 {
public:
    explicit PDataPortRs232Termios(uint32_t flags) : PDataPortRs232(flags) { EnableReadAhead(); }
    ~PDataPortRs232Termios() override;

    bool DoReadByte(uint8_t* out, uint32_t timeoutMs) override;
    bool DoWriteByte(uint8_t value) override;
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override;
    bool DoWrite(const uint8_t* data, uint32_t count) override;
    void DoFlush() override;

    bool Open(const PString& portId) override;
    bool Close() override;
    bool SetParameters(uint32_t baudRate, uint32_t dataBits, uint32_t parity, uint32_t stopBits,
                       bool flag) override;

    bool IsOpen() const { return m_Fd >= 0; }
    bool IsGone() override;
    // The system's reason (an errno value) the last Open failed with; 0
    // after one that succeeded.
    int GetOpenError() const { return m_OpenError; }

    // How long a write may wait for the device to take its bytes.
    enum : uint32_t { kWriteGuardMs = 50 };

private:
    // Reads the device, asking it first when the line was found or left
    // empty (see m_LineEmpty).
    uint32_t ReadDevice(uint8_t* buffer, uint32_t count, uint32_t timeoutMs, uint32_t* got);

    int m_Fd = -1;
    int m_OpenError = 0;
    // True after a write or a flush, or a read that took less than it asked
    // for: the next read would most likely find nothing, so it waits first.
    bool m_LineEmpty = true;
};

// True for the names the factory opens as serial ports: those beginning
// "COM", "tty" or "cu.", in any case, and the Bluetooth serial ports
// "rfcomm..." that rfcomm binds to paired devices, and absolute paths, which
// open only when they lead to a terminal under /dev.
bool IsSerialPortName(const PString& name);

// The names of the serial ports present, in the order found: devices of the
// tty class folder with a device behind them (or bound Bluetooth serial
// ports) whose names the port factory accepts.
PArrayString EnumValidPorts();
