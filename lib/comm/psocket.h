#pragma once
// The thin layer over the system's sockets that the network data ports and
// the HTTP client use: TCP, UDP and Bluetooth RFCOMM, non-blocking by
// default, every outcome a small result code, and no wait longer than the
// wait time the owner sets.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

struct sockaddr;

enum PSocketAddressType : int {
    PSOCKET_ADDRESS_NONE = 0,
    PSOCKET_ADDRESS_IPV4 = 1,
    PSOCKET_ADDRESS_IPV6 = 2,
    PSOCKET_ADDRESS_BLUETOOTH = 3,
};

// An IPv4, IPv6 or Bluetooth address with a port (for Bluetooth the RFCOMM
// channel is the port's low 8 bits). Bluetooth texts are six two-digit
// hexadecimal groups separated by colons, least significant byte first, the
// order in which the system writes them.
class PSocketAddress {
public:
    PSocketAddress();
    PSocketAddress(const PString& text, uint16_t port, int type);
    PSocketAddress(const sockaddr* address, uint32_t length);
    virtual ~PSocketAddress() = default;

    const PString& GetAddress() const { return m_Address; }
    void SetAddress(const PString& text);
    uint16_t GetPort() const { return m_Port; }
    void SetPort(uint16_t port) { m_Port = port; }
    int GetType() const { return m_Type; }
    void SetType(int type);
    bool IsAny() const { return m_Any; }

    // Fills a system address (buffer of at least 128 bytes); false for types
    // other than IPv4 and Bluetooth and for a malformed Bluetooth text.
    bool ToSystemAddress(void* buffer, int* length) const;

private:
    void UpdateAny();

    bool m_Any;
    PString m_Address;
    uint16_t m_Port;
    int m_Type;
};

enum PSocketKind : int {
    PSOCKET_KIND_NONE = 0,
    PSOCKET_KIND_TCP = 1,
    PSOCKET_KIND_UDP = 2,
    PSOCKET_KIND_BLUETOOTH = 3,
};

enum : uint32_t {
    PSOCKET_FLAG_NONBLOCKING = 1,
    PSOCKET_FLAG_SEND_ALL = 2,
    PSOCKET_FLAG_RECEIVE_ALL = 4,
};

enum PSocketResult : uint32_t {
    PSOCKET_OK = 0,
    PSOCKET_ERR_FAILED = 1,
    PSOCKET_ERR_STARTUP = 3,
    PSOCKET_ERR_NOT_STARTED = 4,
    PSOCKET_ERR_KIND = 5,
    PSOCKET_ERR_CREATE = 6,
    PSOCKET_ERR_CLOSE = 7,
    PSOCKET_ERR_BLOCKING_MODE = 8,
    PSOCKET_ERR_IN_PROGRESS = 9,
    PSOCKET_ERR_NOT_CONNECTED = 10,
    PSOCKET_ERR_ADDRESS = 12,
    PSOCKET_ERR_REFUSED = 13,
    PSOCKET_ERR_SEND = 14,
    PSOCKET_ERR_RECEIVE = 15,
    PSOCKET_ERR_WOULD_BLOCK = 16,
    PSOCKET_ERR_MESSAGE_SIZE = 17,
    PSOCKET_ERR_ABORTED = 18,
    PSOCKET_ERR_RESET = 19,
    PSOCKET_ERR_HOST_NOT_FOUND = 20,
    PSOCKET_ERR_FAMILY = 21,
    PSOCKET_ERR_NO_DEVICE = 23,
};

class PSocket {
public:
    PSocket() = default;
    ~PSocket();
    PSocket(const PSocket&) = delete;
    PSocket& operator=(const PSocket&) = delete;

    uint32_t Create(int kind, uint32_t flags);
    uint32_t Close();
    bool IsOpen() const { return m_Handle >= 0; }
    bool IsBlocking() const { return !(m_Flags & PSOCKET_FLAG_NONBLOCKING); }
    bool SetBlocking(bool blocking);
    void SetWaitTime(uint32_t ms) { m_WaitMs = ms; }
    uint32_t GetWaitTime() const { return m_WaitMs; }
    int GetKind() const { return m_Kind; }
    uint32_t GetFlags() const { return m_Flags; }

    uint32_t Connect(const PSocketAddress& address, bool wait);
    uint32_t PollConnect();
    bool WaitReadable();

    uint32_t Send(const uint8_t* data, uint32_t count, uint32_t* sent);
    uint32_t SendTo(const uint8_t* data, uint32_t count, uint32_t* sent, const PSocketAddress& target);
    uint32_t Receive(uint8_t* buffer, uint32_t count, uint32_t* got);
    uint32_t ReceiveFrom(uint8_t* buffer, uint32_t count, uint32_t* got, PSocketAddress* sender);

    uint32_t GetLocalAddress(PSocketAddress& out);
    uint32_t GetPeerAddress(PSocketAddress& out);
    bool SetNoDelay(bool noDelay);

    // A blocking lookup of an IPv4 address; the port of out is kept.
    static uint32_t ResolveHostName(const PString& host, PSocketAddress& out);
    static bool IsNumericIPv4(const PString& text);
    // A host as the resolver takes it: an IPv4 or IPv6 address literal, or
    // a name of at most 253 characters whose dot-separated labels hold 1 to
    // 63 letters, digits and hyphens (one final dot allowed). Nothing is
    // looked up.
    static bool IsHostName(const PString& host);
    static uint32_t EnumerateBluetoothDevices(PArrayString& addresses, PArrayString& names);

    // The result code for a system error number (errno), with the default
    // given for errors outside the table.
    static uint32_t TranslateError(int error, uint32_t defaultCode);

private:
    // 1 ready, 0 not within the wait time, -1 failed; events of poll().
    int WaitFor(short events, short* revents);

    int m_Handle = -1;
    int m_Kind = PSOCKET_KIND_NONE;
    uint32_t m_Flags = 0;
    bool m_ConnectPending = false;
    uint32_t m_WaitMs = 0;
};
