#pragma once
// Data ports over sockets: Wi-Fi adapters at a fixed address and port (TCP,
// sometimes UDP) and Bluetooth adapters over an RFCOMM socket. Drivers treat
// them exactly like serial ports. Each owns one non-blocking socket that
// sends everything it is given; receives are single attempts.

#include <cstdint>

#include "comm/pdataport.h"
#include "comm/psocket.h"
#include "foundation/pstopwatch.h"

// Byte transfers shared by the two stream kinds (TCP and Bluetooth).
class PDataPortStreamSocket : public PDataPort {
public:
    explicit PDataPortStreamSocket(uint32_t flags) : PDataPort(flags) { EnableReadAhead(); }

    bool DoReadByte(uint8_t* out, uint32_t timeoutMs) override;
    bool DoWriteByte(uint8_t value) override;
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override;
    bool DoWrite(const uint8_t* data, uint32_t count) override;
    void DoFlush() override;

    PSocket& GetSocket() { return m_Socket; }

    // The peer closed the connection and everything it sent has been read.
    bool IsGone() override { return m_PeerClosed && !HasBufferedInput(); }

protected:
    // Waits up to timeoutMs (0: not at all) for something to read.
    void WaitForInput(uint32_t timeoutMs);
    // Polls a started connect until it ends or timeoutMs passes, sleeping in
    // poll() for the time left. 0 connected, 9 timed out, else the failure.
    uint32_t FinishConnect(uint32_t timeoutMs);

    PSocket m_Socket;
    // Set by a write and by a receive that took less than it asked for:
    // the next read waits before it receives.
    bool m_LineEmpty = true;
    // A receive found the end of the stream: the peer will send no more.
    bool m_PeerClosed = false;
};

class PDataPortTCP : public PDataPortStreamSocket {
public:
    explicit PDataPortTCP(uint32_t flags) : PDataPortStreamSocket(flags) {}
    ~PDataPortTCP() override;

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_TCP; }
    const PChar* GetName() const override { return u"TCP"; }
    PString GetDescription() const override;

    // Synchronous connect within timeoutMs.
    virtual bool Open(const PSocketAddress& address, uint32_t timeoutMs);
    virtual void Close();

    // Starts a connect and returns at once; PollAsyncConnect advances it.
    bool OpenAsync(const PSocketAddress& address, uint32_t timeoutMs);
    // False once the connect has failed or timed out (the port is then
    // finished); true while pending, once connected, and on every later call.
    bool PollAsyncConnect();
    bool IsConnectFinished() const { return m_ConnectFinished; }
    bool IsConnected();

    const PSocketAddress& GetRemoteAddress() const { return m_Remote; }

private:
    // Close, trace the opening text, create the socket and start the
    // connect; false (traced) when either fails.
    bool StartConnect(const PSocketAddress& address, const PChar* openingFormat);
    // Nagle stays on, then the connected and local-address traces.
    bool CompleteConnect(const PSocketAddress& address);

    PSocketAddress m_Remote;
    PStopwatch m_Stopwatch;
    uint32_t m_TimeoutMs = 0;
    bool m_ConnectFinished = true;
};

// Datagrams are read into a buffer that serves byte reads until empty. Only
// datagrams from the target's address are accepted: other hosts on the
// network could otherwise inject adapter replies. The source port is not
// compared, since adapters may answer from another port than the one they
// listen on.
class PDataPortUDP : public PDataPort {
public:
    enum { kBufferSize = 1400 };

    explicit PDataPortUDP(uint32_t flags) : PDataPort(flags) {}
    ~PDataPortUDP() override;

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_UDP; }
    const PChar* GetName() const override { return u"UDP"; }
    PString GetDescription() const override;

    bool DoReadByte(uint8_t* out, uint32_t timeoutMs) override;
    bool DoWriteByte(uint8_t value) override;
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs) override;
    bool DoWrite(const uint8_t* data, uint32_t count) override;
    void DoFlush() override;

    virtual bool Open(const PSocketAddress& address);
    virtual bool Close();

    const PSocketAddress& GetSenderAddress() const { return m_Sender; }
    PSocket& GetSocket() { return m_Socket; }

private:
    // Fills the empty buffer with the next datagram from the target.
    void Fill(uint32_t timeoutMs);
    bool IsFromTarget(const PSocketAddress& sender) const;

    PSocket m_Socket;
    PSocketAddress m_Target;
    uint8_t m_Buffer[kBufferSize];
    uint32_t m_Fill = 0;
    PSocketAddress m_Sender;
};

class PDataPortBluetoothSocket : public PDataPortStreamSocket {
public:
    explicit PDataPortBluetoothSocket(uint32_t flags) : PDataPortStreamSocket(flags) {}
    ~PDataPortBluetoothSocket() override;

    uint32_t GetPortType() const override { return PDATAPORT_TYPE_BLUETOOTH_SOCKET; }
    const PChar* GetName() const override { return m_DeviceName.GetText(); }
    PString GetDescription() const override;

    virtual bool Open(const PSocketAddress& address, uint32_t timeoutMs);
    virtual void Close();

private:
    PSocketAddress m_Remote;
    PString m_DeviceAddress;
    PString m_DeviceName;
};

// A TCP port with a connect under way, owned by the caller; null when the
// connect could not start.
PDataPortTCP* OpenTcpDataPortAsync(const PSocketAddress& address, uint32_t flags, uint32_t timeoutMs);
// A TCP port connected within timeoutMs (the caller waits), owned by the
// caller; null when the connect failed or timed out.
PDataPortTCP* OpenTcpDataPort(const PSocketAddress& address, uint32_t flags, uint32_t timeoutMs);

// The name of the Bluetooth device at an address from a discovery, or
// "BluetoothDevice" when discovery does not list it with a name.
PString LookupBluetoothDeviceName(const PString& deviceAddress);
