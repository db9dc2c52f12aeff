/*
 * Carries a data port's reads and writes over a non-blocking socket, for TCP, UDP and Bluetooth
 * RFCOMM. The free Open functions create a port, open it and hand it to the caller, or delete it
 * and return null. Opening closes what was there, creates the socket and, for the stream kinds,
 * starts a connect that FinishConnect or PollAsyncConnect sees through. Stream reads receive
 * straight from the socket, guided by m_LineEmpty and m_PeerClosed, while UDP reads are served
 * from one buffered datagram. The wait time is a setting kept in the socket, so code that raises
 * it puts it back to 0.
 */
#include "comm/pdataportsocket.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

// With SEND_ALL a send is expected to take everything, so the writes below treat a short count as
// a failure and do not send the rest.
const uint32_t kSocketFlags = PSOCKET_FLAG_NONBLOCKING | PSOCKET_FLAG_SEND_ALL;
// Bounds how long a flush may go on discarding, so that a peer that never stops sending cannot
// hold the caller.
const uint32_t kFlushWindowMs = 50;
const PChar kDefaultBluetoothName[] = u"BluetoothDevice";

// For Bluetooth the port field carries the RFCOMM channel, printed from its low eight bits. A
// failed query is only traced and opening goes on, since the address serves nothing but the trace.
void TraceLocalAddress(PSocket& socket, bool bluetooth)
{
    PSocketAddress local;
    if (socket.GetLocalAddress(local) != PSOCKET_OK)
        DataPortTrace(u"Failed to get socket local address!\n");
    else if (bluetooth)
        DataPortTrace(u"Socket local address is %s on channel %u.\n", local.GetAddress().GetText(),
                      static_cast<unsigned>(local.GetPort() & 0xFF));
    else
        DataPortTrace(u"Socket local address is %s:%u.\n", local.GetAddress().GetText(),
                      static_cast<unsigned>(local.GetPort()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Stream kinds

void PDataPortStreamSocket::WaitForInput(uint32_t timeoutMs)
{
    if (timeoutMs == 0)
        return;
    m_Socket.SetWaitTime(timeoutMs);
    m_Socket.WaitReadable();
    // Left in force, the wait time would also make later polls of this socket, such as those in
    // DoFlush or IsConnected, sleep.
    m_Socket.SetWaitTime(0);
}

// Each round gives the socket only the time still left: with a timeout of 5000 and 1200 ms gone,
// the next poll may sleep 3800 ms. The socket is polled at least once, even with a timeout of 0,
// and a connect that ends in the last poll still counts because its status is looked at before the
// clock.
uint32_t PDataPortStreamSocket::FinishConnect(uint32_t timeoutMs)
{
    PStopwatch stopwatch;
    stopwatch.Start();
    for (;;) {
        uint32_t elapsed = stopwatch.GetElapsedMs();
        // Sleep in poll() for the time left instead of spinning on the CPU.
        m_Socket.SetWaitTime(elapsed >= timeoutMs ? 0 : timeoutMs - elapsed);
        uint32_t result = m_Socket.PollConnect();
        m_Socket.SetWaitTime(0);
        if (result != PSOCKET_ERR_IN_PROGRESS)
            return result;
        // Running out of time is reported as still in progress, which the callers trace as a
        // timeout, apart from a refused or broken connect.
        if (stopwatch.GetElapsedMs() > timeoutMs)
            return PSOCKET_ERR_IN_PROGRESS;
    }
}

// Waits before its one receive whatever m_LineEmpty says, and leaves that flag as it was. A
// timeout and a closed peer both return false; m_PeerClosed tells them apart.
bool PDataPortStreamSocket::DoReadByte(uint8_t* out, uint32_t timeoutMs)
{
    WaitForInput(timeoutMs);
    uint32_t got = 0;
    const uint32_t status = m_Socket.Receive(out, 1, &got);
    // A receive that succeeds with nothing has met the end of the stream.
    if (status == PSOCKET_OK && got == 0)
        m_PeerClosed = true;
    return status == PSOCKET_OK && got == 1;
}

bool PDataPortStreamSocket::DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs)
{
    // What has arrived is taken at once; only an empty socket is waited on.
    // A socket known to be empty a moment ago (after a write, or a receive
    // that took less than it asked for) is waited on first: a reply that
    // comes in pieces would otherwise cost a receive that finds nothing
    // before every wait.
    uint32_t n = 0;
    const bool waitFirst = m_LineEmpty && timeoutMs > 0;
    if (waitFirst)
        WaitForInput(timeoutMs);
    uint32_t status = m_Socket.Receive(buffer, count, &n);
    // A read that has already waited does not wait again, so the timeout is spent at most once per
    // call.
    if (status == PSOCKET_ERR_WOULD_BLOCK && timeoutMs > 0 && !waitFirst) {
        WaitForInput(timeoutMs);
        status = m_Socket.Receive(buffer, count, &n);
    }
    // If 64 bytes are asked for and 20 come, the socket has been drained and the next read waits
    // first. If all 64 come, more may be queued and the next read receives at once.
    m_LineEmpty = status != PSOCKET_OK || n < count;
    // A request for 0 bytes also gets nothing, which says nothing about the peer, hence the test
    // of count. At the end of the stream the read still returns true with 0 bytes; IsGone reports
    // the closed peer.
    if (status == PSOCKET_OK && n == 0 && count > 0)
        m_PeerClosed = true;
    bool ok = status == PSOCKET_OK;
    if (got)
        *got = n;
    return ok;
}

bool PDataPortStreamSocket::DoWriteByte(uint8_t value)
{
    return DoWrite(&value, 1);
}

bool PDataPortStreamSocket::DoWrite(const uint8_t* data, uint32_t count)
{
    // The reply to what is sent here has yet to arrive, so the next read should wait first. If
    // input is queued after all, that wait ends at once.
    m_LineEmpty = true;
    uint32_t sent = 0;
    return m_Socket.Send(data, count, &sent) == PSOCKET_OK && sent == count;
}

// Throws away pending input byte by byte until the socket is empty, fails, reaches its end or the
// flush window closes. An end of stream met here is not recorded; the next read meets it again.
void PDataPortStreamSocket::DoFlush()
{
    PStopwatch stopwatch;
    stopwatch.Start();
    uint8_t byte;
    uint32_t got = 0;
    while (stopwatch.GetElapsedMs() < kFlushWindowMs && m_Socket.WaitReadable() &&
           m_Socket.Receive(&byte, 1, &got) == PSOCKET_OK && got == 1) {
    }
}

// ---------------------------------------------------------------------------
// TCP

PDataPortTCP::~PDataPortTCP()
{
    Close();
}

// An IPv6 address contains colons itself, so brackets set it apart from the port.
PString PDataPortTCP::GetDescription() const
{
    const PChar* format = m_Remote.GetType() == PSOCKET_ADDRESS_IPV6 ? u"tcp://[%s]:%u" : u"tcp://%s:%u";
    return PString::FromFormat(format, m_Remote.GetAddress().GetText(), static_cast<unsigned>(m_Remote.GetPort()));
}

// Also returns the connect state to finished, so PollAsyncConnect on a closed port returns true
// without touching the socket.
void PDataPortTCP::Close()
{
    DiscardReadAhead();
    m_Socket.Close();
    m_PeerClosed = false;
    m_TimeoutMs = 0;
    m_ConnectFinished = true;
}

// Success means only that the connect is under way; the caller still has to poll it to an end.
// After a failure the socket stays with the port until the next Close or the destructor.
bool PDataPortTCP::StartConnect(const PSocketAddress& address, const PChar* openingFormat)
{
    Close();
    const PChar* host = address.GetAddress().GetText();
    unsigned port = address.GetPort();
    DataPortTrace(openingFormat, host, port);
    uint32_t status = m_Socket.Create(PSOCKET_KIND_TCP, kSocketFlags);
    if (status != PSOCKET_OK) {
        DataPortTrace(u"Socket creation failed. Status = %u.\n", status);
        return false;
    }
    status = m_Socket.Connect(address, false);
    if (status != PSOCKET_OK) {
        DataPortTrace(u"Error initiating socket connection to %s:%u. Status = %u.\n", host, port, status);
        return false;
    }
    return true;
}

bool PDataPortTCP::Open(const PSocketAddress& address, uint32_t timeoutMs)
{
    if (!StartConnect(address, u"Opening TCP socket connection %s:%u...\n"))
        return false;
    const PChar* host = address.GetAddress().GetText();
    unsigned port = address.GetPort();
    uint32_t status = FinishConnect(timeoutMs);
    if (status == PSOCKET_ERR_IN_PROGRESS) {
        DataPortTrace(u"Socket connection timed out while connecting to %s:%u.\n", host, port);
        return false;
    }
    if (status != PSOCKET_OK) {
        DataPortTrace(u"Socket connection failed while connecting to %s:%u.\n", host, port);
        return false;
    }
    return CompleteConnect(address);
}

// Shared end of both kinds of connect. A socket that refuses the Nagle setting fails the whole
// open, although the connection itself stands.
bool PDataPortTCP::CompleteConnect(const PSocketAddress& address)
{
    const PChar* host = address.GetAddress().GetText();
    unsigned port = address.GetPort();
    if (!m_Socket.SetNoDelay(false)) {
        DataPortTrace(u"Error setting nagle mode on socket connected to %s:%u. Status = %u.\n", host, port, 0u);
        return false;
    }
    DataPortTrace(u"Socket successfully connected to %s:%u!\n", host, port);
    TraceLocalAddress(m_Socket, false);
    m_Remote = address;
    return true;
}

// The fields are set after StartConnect because its Close resets the timeout and the finished
// flag. m_Remote is stored before the connect succeeds, since PollAsyncConnect takes the address
// for its traces and for CompleteConnect from there.
bool PDataPortTCP::OpenAsync(const PSocketAddress& address, uint32_t timeoutMs)
{
    if (!StartConnect(address, u"Opening asynchronous TCP socket connection %s:%u...\n"))
        return false;
    m_Stopwatch.Start();
    m_TimeoutMs = timeoutMs;
    m_Remote = address;
    m_ConnectFinished = false;
    return true;
}

// A failure is returned as false just once: the flag is set first, so the next call returns true.
// The caller must act on the first false, or ask IsConnected.
bool PDataPortTCP::PollAsyncConnect()
{
    if (m_ConnectFinished)
        return true;
    const PChar* host = m_Remote.GetAddress().GetText();
    unsigned port = m_Remote.GetPort();
    uint32_t status = m_Socket.PollConnect();
    if (status == PSOCKET_ERR_IN_PROGRESS) {
        // The limit itself still counts as pending: with a timeout of 3000, the connect fails from
        // 3001 ms on. The clock matters only while the socket reports progress, so a late success
        // is accepted.
        if (m_Stopwatch.GetElapsedMs() <= m_TimeoutMs)
            return true;
        DataPortTrace(u"Socket connection timed out while connecting to %s:%u.\n", host, port);
        m_ConnectFinished = true;
        return false;
    }
    m_ConnectFinished = true;
    if (status != PSOCKET_OK) {
        DataPortTrace(u"Socket connection failed while connecting to %s:%u.\n", host, port);
        return false;
    }
    // CompleteConnect assigns its argument to m_Remote, so it gets a copy and not a reference to
    // that same member.
    PSocketAddress remote = m_Remote;
    return CompleteConnect(remote);
}

// Asks the socket anew each time instead of keeping a flag, so it also holds for a connect still
// pending, which gives false.
bool PDataPortTCP::IsConnected()
{
    return m_Socket.IsOpen() && m_Socket.PollConnect() == PSOCKET_OK;
}

PDataPortTCP* OpenTcpDataPortAsync(const PSocketAddress& address, uint32_t flags, uint32_t timeoutMs)
{
    PDataPortTCP* port = new PDataPortTCP(flags);
    if (!port->OpenAsync(address, timeoutMs)) {
        delete port;
        return nullptr;
    }
    return port;
}

// ---------------------------------------------------------------------------
// UDP

PDataPortUDP::~PDataPortUDP()
{
    Close();
}

PString PDataPortUDP::GetDescription() const
{
    const PChar* format = m_Target.GetType() == PSOCKET_ADDRESS_IPV6 ? u"udp://[%s]:%u" : u"udp://%s:%u";
    return PString::FromFormat(format, m_Target.GetAddress().GetText(), static_cast<unsigned>(m_Target.GetPort()));
}

// UDP has no handshake, so success means only that a socket exists, not that anything answers at
// the target.
bool PDataPortUDP::Open(const PSocketAddress& address)
{
    Close();
    uint32_t status = m_Socket.Create(PSOCKET_KIND_UDP, kSocketFlags);
    if (status != PSOCKET_OK) {
        DataPortTrace(u"Socket creation failed. Status = %u.\n", status);
        return false;
    }
    DataPortTrace(u"Successfully created UDP socket for target address %s:%u!\n", address.GetAddress().GetText(),
                  static_cast<unsigned>(address.GetPort()));
    TraceLocalAddress(m_Socket, false);
    m_Target = address;
    return true;
}

bool PDataPortUDP::Close()
{
    m_Socket.Close();
    m_Fill = 0;
    return true;
}

// Compares addresses in network byte order as they are. For the loopback test ntohl brings the
// first octet to the top, and the shift by 24 leaves just that octet. An address that cannot be
// converted never matches.
bool PDataPortUDP::IsFromTarget(const PSocketAddress& sender) const
{
    sockaddr_storage a, b;
    int la = 0, lb = 0;
    if (!m_Target.ToSystemAddress(&a, &la) || !sender.ToSystemAddress(&b, &lb))
        return false;
    const sockaddr_in* target = reinterpret_cast<const sockaddr_in*>(&a);
    const sockaddr_in* from = reinterpret_cast<const sockaddr_in*>(&b);
    // Datagrams sent to the any address reach this machine, which answers
    // from a loopback address.
    if (m_Target.IsAny())
        return (ntohl(from->sin_addr.s_addr) >> 24) == 127;
    return target->sin_addr.s_addr == from->sin_addr.s_addr;
}

// Does nothing while bytes are left over, so a datagram is never appended to or overwritten before
// it is used up. On return m_Fill is still 0 if nothing suitable came.
void PDataPortUDP::Fill(uint32_t timeoutMs)
{
    if (m_Fill > 0 || !m_Socket.IsOpen())
        return;
    if (timeoutMs) {
        m_Socket.SetWaitTime(timeoutMs);
        m_Socket.WaitReadable();
        m_Socket.SetWaitTime(0);
    }
    // Foreign datagrams are dropped; the ones queued behind them still count.
    for (;;) {
        uint32_t got = 0;
        PSocketAddress sender;
        uint32_t status = m_Socket.ReceiveFrom(m_Buffer, kBufferSize, &got, &sender);
        if (status == PSOCKET_ERR_MESSAGE_SIZE)
            continue;  // larger than any adapter reply: dropped
        if (status != PSOCKET_OK)
            return;
        if (!IsFromTarget(sender)) {
            DataPortTrace(u"%s: Ignored a %u byte UDP packet from %s:%u\n", GetName(), got,
                          sender.GetAddress().GetText(), static_cast<unsigned>(sender.GetPort()));
            continue;
        }
        DataPortTrace(u"%s: Received a %u byte UDP packet from %s:%u\n", GetName(), got, sender.GetAddress().GetText(),
                      static_cast<unsigned>(sender.GetPort()));
        m_Fill = got;
        m_Sender = sender;
        return;
    }
}

bool PDataPortUDP::DoReadByte(uint8_t* out, uint32_t timeoutMs)
{
    uint32_t got = 0;
    return DoRead(out, 1, &got, timeoutMs) && got == 1;
}

// Serves one datagram at most, even if count asks for more and others are queued. With nothing to
// give it returns false and leaves *got alone, which is why DoReadByte starts its own count at 0.
bool PDataPortUDP::DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t timeoutMs)
{
    Fill(timeoutMs);
    if (m_Fill == 0)
        return false;
    uint32_t n = count < m_Fill ? count : m_Fill;
    std::memcpy(buffer, m_Buffer, n);
    // The rest moves to the front, where the next read starts: of 12 bytes with 5 taken, 7 move
    // down and m_Fill becomes 7. The two ranges can overlap, so memcpy would not do here.
    std::memmove(m_Buffer, m_Buffer + n, m_Fill - n);
    m_Fill -= n;
    if (got)
        *got = n;
    return true;
}

bool PDataPortUDP::DoWriteByte(uint8_t value)
{
    return DoWrite(&value, 1);
}

// Each call sends one datagram of its own, so DoWriteByte puts a single byte into a packet. Bytes
// that belong together must come in one call.
bool PDataPortUDP::DoWrite(const uint8_t* data, uint32_t count)
{
    uint32_t sent = 0;
    return m_Socket.SendTo(data, count, &sent, m_Target) == PSOCKET_OK && sent == count;
}

// Datagrams are discarded whoever sent them. They go to a scratch buffer, and the leftover of the
// current datagram is dropped at the end, so no old reply survives the flush.
void PDataPortUDP::DoFlush()
{
    PStopwatch stopwatch;
    stopwatch.Start();
    uint8_t scratch[kBufferSize];
    uint32_t got = 0;
    while (stopwatch.GetElapsedMs() < kFlushWindowMs && m_Socket.WaitReadable() &&
           m_Socket.ReceiveFrom(scratch, kBufferSize, &got, nullptr) == PSOCKET_OK && got >= 1) {
    }
    m_Fill = 0;
}

// ---------------------------------------------------------------------------
// Bluetooth RFCOMM

PDataPortBluetoothSocket::~PDataPortBluetoothSocket()
{
    Close();
}

PString PDataPortBluetoothSocket::GetDescription() const
{
    return PString::FromFormat(u"bluetoothsocket://%s", m_DeviceAddress.GetText());
}

void PDataPortBluetoothSocket::Close()
{
    DiscardReadAhead();
    m_Socket.Close();
    m_PeerClosed = false;
}

// Runs the whole connect within the call, in the same order as the TCP open, and then takes the
// identity of the device from the connected socket.
bool PDataPortBluetoothSocket::Open(const PSocketAddress& address, uint32_t timeoutMs)
{
    Close();
    const PChar* text = address.GetAddress().GetText();
    DataPortTrace(u"Opening Bluetooth socket connection %s...\n", text);
    uint32_t status = m_Socket.Create(PSOCKET_KIND_BLUETOOTH, kSocketFlags);
    if (status != PSOCKET_OK) {
        DataPortTrace(u"Socket creation failed. Status = %u.\n", status);
        return false;
    }
    status = m_Socket.Connect(address, false);
    if (status != PSOCKET_OK) {
        DataPortTrace(u"Error initiating socket connection to %s. Status = %u.\n", text, status);
        return false;
    }
    status = FinishConnect(timeoutMs);
    if (status == PSOCKET_ERR_IN_PROGRESS) {
        DataPortTrace(u"Socket connection timed out while connecting to %s.\n", text);
        return false;
    }
    if (status != PSOCKET_OK) {
        DataPortTrace(u"Socket connection failed while connecting to %s.\n", text);
        return false;
    }
    // The peer address also holds the channel actually in use, which the caller's address may
    // lack. If it cannot be read, the requested address serves instead.
    PSocketAddress peer;
    if (m_Socket.GetPeerAddress(peer) != PSOCKET_OK)
        peer = address;
    DataPortTrace(u"Socket successfully connected to %s on channel %u!\n", peer.GetAddress().GetText(),
                  static_cast<unsigned>(peer.GetPort() & 0xFF));
    TraceLocalAddress(m_Socket, true);
    m_Remote = peer;
    m_DeviceAddress = peer.GetAddress();
    m_DeviceName = LookupBluetoothDeviceName(m_DeviceAddress);
    return true;
}

// The name is for display, so a failed discovery gives the default name and does not fail the
// open.
PString LookupBluetoothDeviceName(const PString& deviceAddress)
{
    PArrayString addresses, names;
    if (PSocket::EnumerateBluetoothDevices(addresses, names) != PSOCKET_OK)
        return PString(kDefaultBluetoothName);
    int index;
    // The two lists run in parallel, so the position of the address picks the name. The bound is
    // checked in case there are fewer names than addresses.
    if (addresses.Find(deviceAddress, &index, false) && static_cast<uint32_t>(index) < names.GetCount() &&
        !names.GetAt(index).IsEmpty())
        return names.GetAt(index);
    return PString(kDefaultBluetoothName);
}

// ---------------------------------------------------------------------------
// The factory's network names

PDataPortTCP* OpenTcpDataPort(const PSocketAddress& address, uint32_t flags, uint32_t timeoutMs)
{
    PDataPortTCP* port = new PDataPortTCP(flags);
    if (!port->Open(address, timeoutMs)) {
        delete port;
        return nullptr;
    }
    return port;
}

PDataPort* OpenTcpDataPortByAddress(const PDataPortNetAddress& address, uint32_t flags, uint32_t timeoutMs)
{
    // Any type other than IPv6 is taken as IPv4.
    int type = address.addressType == PDATAPORT_ADDRESS_IPV6 ? PSOCKET_ADDRESS_IPV6 : PSOCKET_ADDRESS_IPV4;
    return OpenTcpDataPort(PSocketAddress(address.host, static_cast<uint16_t>(address.port), type), flags, timeoutMs);
}

PDataPort* OpenUdpDataPortByAddress(const PDataPortNetAddress& address, uint32_t flags)
{
    int type = address.addressType == PDATAPORT_ADDRESS_IPV6 ? PSOCKET_ADDRESS_IPV6 : PSOCKET_ADDRESS_IPV4;
    PDataPortUDP* port = new PDataPortUDP(flags);
    if (!port->Open(PSocketAddress(address.host, static_cast<uint16_t>(address.port), type))) {
        delete port;
        return nullptr;
    }
    return port;
}

PDataPort* OpenBluetoothDataPortByAddress(const PString& deviceAddress, uint32_t flags, uint32_t timeoutMs)
{
    PDataPortBluetoothSocket* port = new PDataPortBluetoothSocket(flags);
    // The caller gives no channel, so the port is 0; Open reads the real one from the peer once
    // connected.
    if (!port->Open(PSocketAddress(deviceAddress, 0, PSOCKET_ADDRESS_BLUETOOTH), timeoutMs)) {
        delete port;
        return nullptr;
    }
    return port;
}
