#pragma once
// The byte stream between the program and one external device (an OBD-II
// adapter or an auxiliary sensor box). Every kind of port implements the Do*
// operations; drivers speak their wire protocols only through the traced
// wrappers ReadByte, WriteByte, Read, Write and Flush.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

// Port flags, fixed at construction.
enum : uint32_t {
    // Asynchronous (overlapped) I/O disabled. Stored for every port; the
    // serial port on this system has a single I/O path either way.
    PDATAPORT_FLAG_NO_ASYNC_IO = 1,
    // OpenDataPortByName reads "androidbluetooth://" as "bluetoothsocket://".
    PDATAPORT_FLAG_ANDROID_BLUETOOTH = 2,
};

// Port-kind codes of PDataPort::GetPortType (4 and 5 are not used).
enum : uint32_t {
    PDATAPORT_TYPE_RS232 = 1,
    PDATAPORT_TYPE_TCP = 2,
    PDATAPORT_TYPE_UDP = 3,
    PDATAPORT_TYPE_BLUETOOTH_SOCKET = 6,
    PDATAPORT_TYPE_T21_USB_HID = 150,
    PDATAPORT_TYPE_INNOVATE_USB = 200,
};

// Address types of the network names of OpenDataPortByName.
enum : uint32_t {
    PDATAPORT_ADDRESS_IPV4 = 1,
    PDATAPORT_ADDRESS_IPV6 = 2,
};

class PDataPort {
public:
    explicit PDataPort(uint32_t flags);
    // Closes the port.
    virtual ~PDataPort();
    PDataPort(const PDataPort&) = delete;
    PDataPort& operator=(const PDataPort&) = delete;

    virtual uint32_t GetPortType() const = 0;
    // Owned by the port.
    virtual const PChar* GetName() const = 0;
    virtual PString GetDescription() const = 0;

    // A time-out of 0 means: do not wait, return what is already there.
    virtual bool DoReadByte(uint8_t* out, uint32_t timeoutMs) = 0;
    virtual bool DoWriteByte(uint8_t value) = 0;
    virtual bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) = 0;
    virtual bool DoWrite(const uint8_t* data, uint32_t count) = 0;
    // Discards pending input (serial ports also pending output).
    virtual void DoFlush() = 0;

    uint32_t GetFlags() const { return m_Flags; }

    // The traced wrappers: each returns the Do* result unchanged and traces
    // the bytes moved only when it succeeded. On a port that reads ahead,
    // ReadByte takes what has arrived in one DoRead and hands it out byte by
    // byte; Read hands out what was read ahead first; Flush discards it.
    // The reads also consult the check of SetDataPortPeerOwesCheck before
    // they give up.
    bool ReadByte(uint8_t* out, uint32_t timeoutMs);
    bool WriteByte(uint8_t value);
    bool Read(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs);
    bool Write(const uint8_t* data, uint32_t count);
    void Flush();

    // True when ReadByte has a byte read ahead: it returns at once.
    bool HasBufferedInput() const { return m_ReadAheadNext < m_ReadAheadCount; }
    // The bytes the reads have taken from the device since the port was
    // made: whether anything at all answered on it.
    uint64_t GetReceivedByteCount() const { return m_ReceivedByteCount; }

    // True once the device behind the port has gone (a USB adapter
    // unplugged, a terminal hung up, a network peer that closed the
    // connection) and nothing it sent waits in the port's own buffer: the
    // port reads nothing ever again and has to be opened anew. Ports that
    // cannot tell say false.
    virtual bool IsGone() { return false; }

protected:
    // For ports whose DoRead returns what has arrived (at least one byte)
    // without waiting for the whole count: a reply then costs one system
    // call rather than one a byte. Set by the port's constructor.
    void EnableReadAhead() { m_ReadAheadEnabled = true; }
    // A port that closes or opens its device forgets what it read ahead.
    void DiscardReadAhead() { m_ReadAheadNext = m_ReadAheadCount = 0; }

private:
    enum : uint32_t { kReadAheadSize = 512 };

    uint32_t m_Flags;
    bool m_ReadAheadEnabled = false;
    uint32_t m_ReadAheadNext = 0;
    uint32_t m_ReadAheadCount = 0;
    uint64_t m_ReceivedByteCount = 0;
    uint8_t m_ReadAhead[kReadAheadSize];
};

// Receives every trace text of the data ports. It may be called from any
// thread (the Innovate USB port traces from its reader thread).
typedef void (*PDataPortTraceCallback)(int userValue, const PChar* text);

// Replaces the process-wide trace pair; a null callback turns tracing off.
void SetDataPortTraceCallback(PDataPortTraceCallback callback, int userValue);
// Formats printf-style (a wide "%s" takes a wide text, "%c" a character
// code) and hands the text to the callback; formats nothing without one.
void DataPortTrace(const PChar* format, ...);
// True when a callback is set and enabled, so that callers can skip
// building a text.
bool IsDataPortTraceOn();
// The callback's owner turns tracing off while it would drop every line
// (below its trace level): every byte a port moves is traced, and formatting
// a text per byte only to drop it costs more than the byte. On by default.
void SetDataPortTraceEnabled(bool on);

// Where the device at the other end is simulated on the host's own
// processors (the tests' simulators), a busy host may run it later than
// hardware of its own would answer. The check says whether such a device
// still owes bytes: it has not yet taken in what it was sent, or not yet
// written its answer. A read that found nothing in its time then reads on
// while the check says so, up to ten seconds, so that a time-out means that
// the device had nothing to say. The program sets none: a real device is
// never waited for beyond the time-out. Null removes the check.
typedef bool (*PDataPortPeerOwesCheck)();
void SetDataPortPeerOwesCheck(PDataPortPeerOwesCheck check);

// Creates and opens the port a name designates: a serial port for names
// beginning "COM", "tty" or "cu." (any case) or "rfcomm" (a bound Bluetooth
// serial port) and for absolute paths leading to a terminal under /dev
// (/dev/serial/by-id/..., /dev/pts/3), a network port for names
// beginning "tcp://", "udp://" or "bluetoothsocket://" (exact case). The
// caller owns the result; null when the name designates no port or the
// port does not open.
PDataPort* OpenDataPortByName(const PString& name, uint32_t flags);
// Why the last OpenDataPortByName of this thread returned null, where the
// system said: its errno value for a serial port; 0 otherwise.
int GetDataPortOpenError();

// True when OpenDataPortByName would try to open the name as a port: a
// serial name (a short one without "/" or ".."; an absolute path that,
// links followed, leads to a terminal under /dev; or one below /dev that
// leads nowhere yet, the place of an adapter not plugged in), "tcp://" or
// "udp://" with a host the resolver takes (PSocket::IsHostName; an IPv6
// address in brackets) and a port of 1 to 65535, or "bluetoothsocket://"
// with a six-byte device address. Nothing is opened.
bool IsDataPortName(const PString& name);

// Fills the given arrays (either may be null) with the serial ports present,
// sorted ascending and case-sensitively; names and descriptions are the same
// texts.
void EnumerateDataPorts(PArrayString* names, PArrayString* descriptions);

// A "tcp://" or "udp://" name split into host and port. The port is the
// decimal value of the text after the last ':' (the whole text when there is
// none); the host is the text before it, empty when there is no ':' or it
// comes first. "[host]" loses its brackets and is an IPv6 address. Nothing
// is resolved.
struct PDataPortNetAddress {
    PString host;
    uint32_t port = 0;
    uint32_t addressType = PDATAPORT_ADDRESS_IPV4;
};
// Parses the text after the first occurrence of prefix in name.
PDataPortNetAddress ParseDataPortNetAddress(const PString& name, const PChar* prefix);

// The network port kinds behind OpenDataPortByName. Each creates its port
// with the flags, opens it and returns it, or deletes it and returns null
// when the open fails (the open has traced why).
PDataPort* OpenTcpDataPortByAddress(const PDataPortNetAddress& address, uint32_t flags, uint32_t timeoutMs);
PDataPort* OpenUdpDataPortByAddress(const PDataPortNetAddress& address, uint32_t flags);
// deviceAddress: six hexadecimal pairs separated by colons; RFCOMM port 0.
PDataPort* OpenBluetoothDataPortByAddress(const PString& deviceAddress, uint32_t flags, uint32_t timeoutMs);
