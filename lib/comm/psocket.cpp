/*
 * Gives IPv4 and Bluetooth RFCOMM sockets one interface over the system's socket calls.
 * PSocketAddress keeps an address as text and converts it to and from the system's structures;
 * PSocket owns one descriptor, which Create must open before a connect or transfer can work. A
 * non-blocking connect is started by Connect and settled by PollConnect, with m_ConnectPending
 * linking the two. The bits in m_Flags decide whether a transfer returns after one system call or
 * keeps trying, and errno values of the transfers pass through TranslateError.
 */
#include "comm/psocket.h"

#include <arpa/inet.h>
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "comm/platform/pbluetooth.h"
#include "comm/platform/pfdwait.h"
#include "foundation/ptime.h"

namespace {

const PChar kBluetoothAny[] = u"00:00:00:00:00:00";

// Bytes the system sends and receives in one call; counts above it are
// handled by the send and receive loops.
const uint32_t kMaxChunk = 0x7FFFFFFF;

}  // namespace

// ---------------------------------------------------------------------------
// PSocketAddress

PSocketAddress::PSocketAddress() : m_Any(true), m_Port(0), m_Type(PSOCKET_ADDRESS_IPV4) {}

PSocketAddress::PSocketAddress(const PString& text, uint16_t port, int type)
    : m_Any(false), m_Address(text), m_Port(port), m_Type(type)
{
    UpdateAny();
}

// A null address, a length too short for its family or another family leaves the type NONE, which
// ToSystemAddress refuses. The length is checked before the cast so that a short structure is not
// read past its end.
PSocketAddress::PSocketAddress(const sockaddr* address, uint32_t length)
    : m_Any(false), m_Port(0), m_Type(PSOCKET_ADDRESS_NONE)
{
    if (!address)
        return;
    if (length >= sizeof(sockaddr_in) && address->sa_family == AF_INET) {
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(address);
        m_Type = PSOCKET_ADDRESS_IPV4;
        m_Port = ntohs(in->sin_port);
        // The IPv4 wildcard leaves the text empty, while the Bluetooth one below stores its zero
        // address as text; test m_Any rather than the text.
        if (in->sin_addr.s_addr == 0) {
            m_Any = true;
        } else {
            char text[INET_ADDRSTRLEN] = {0};
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            m_Address = Utf8ToWideString(text);
        }
    } else if (length >= sizeof(sockaddr_rc) && address->sa_family == AF_BLUETOOTH) {
        const sockaddr_rc* rc = reinterpret_cast<const sockaddr_rc*>(address);
        m_Type = PSOCKET_ADDRESS_BLUETOOTH;
        m_Port = rc->rc_channel;
        static const uint8_t zero[6] = {0, 0, 0, 0, 0, 0};
        if (std::memcmp(rc->rc_bdaddr.b, zero, 6) == 0) {
            m_Any = true;
            m_Address = kBluetoothAny;
        } else {
            m_Address = PBluetoothFormatAddress(rc->rc_bdaddr.b);
        }
    }
}

void PSocketAddress::SetAddress(const PString& text)
{
    m_Address = text;
    UpdateAny();
}

void PSocketAddress::SetType(int type)
{
    m_Type = type;
    UpdateAny();
}

void PSocketAddress::UpdateAny()
{
    m_Any = m_Address.IsEmpty() || (m_Type == PSOCKET_ADDRESS_IPV4 && m_Address.CompareNoCase(u"0.0.0.0") == 0) ||
            (m_Type == PSOCKET_ADDRESS_BLUETOOTH && m_Address.CompareNoCase(kBluetoothAny) == 0);
}

// The buffer must have room for the structure of the address's type; the callers here pass a
// sockaddr_storage. The length may be set even when false comes back for a Bluetooth text that
// does not parse.
bool PSocketAddress::ToSystemAddress(void* buffer, int* length) const
{
    if (m_Type == PSOCKET_ADDRESS_IPV4) {
        sockaddr_in* in = static_cast<sockaddr_in*>(buffer);
        std::memset(in, 0, sizeof *in);
        in->sin_family = AF_INET;
        in->sin_port = htons(m_Port);
        // Host names are not resolved here; anything but a dotted address
        // gives the all-ones address.
        in->sin_addr.s_addr = m_Any ? htonl(INADDR_ANY) : inet_addr(WideToUtf8String(m_Address.GetText()).GetText());
        *length = sizeof *in;
        return true;
    }
    if (m_Type == PSOCKET_ADDRESS_BLUETOOTH) {
        sockaddr_rc* rc = static_cast<sockaddr_rc*>(buffer);
        std::memset(rc, 0, sizeof *rc);
        rc->rc_family = AF_BLUETOOTH;
        // An RFCOMM channel is one byte, so only the low byte of the port counts: 0x0103 gives
        // channel 3.
        rc->rc_channel = static_cast<uint8_t>(m_Port & 0xFF);
        *length = sizeof *rc;
        // The memset has already left the all-zero wildcard address in place.
        if (m_Any)
            return true;
        return PBluetoothParseAddress(m_Address, rc->rc_bdaddr.b);
    }
    return false;
}

// ---------------------------------------------------------------------------
// PSocket

PSocket::~PSocket()
{
    Close();
}

// Gives own codes to the conditions that callers may want to tell apart; everything else becomes
// the caller's default, so a broken pipe while sending comes out as PSOCKET_ERR_SEND.
uint32_t PSocket::TranslateError(int error, uint32_t defaultCode)
{
    switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
        return PSOCKET_ERR_WOULD_BLOCK;
    case EINPROGRESS:
    case EALREADY:
        return PSOCKET_ERR_IN_PROGRESS;
    case EMSGSIZE:
        return PSOCKET_ERR_MESSAGE_SIZE;
    case ECONNABORTED:
        return PSOCKET_ERR_ABORTED;
    case ECONNRESET:
        return PSOCKET_ERR_RESET;
    case ENOTCONN:
        return PSOCKET_ERR_NOT_CONNECTED;
    default:
        return defaultCode;
    }
}

// Closes a socket still held before opening the new one. If only the blocking mode cannot be set,
// the error returns with the new descriptor still held, and Close gives it up.
uint32_t PSocket::Create(int kind, uint32_t flags)
{
    uint32_t closed = Close();
    if (closed != PSOCKET_OK)
        return closed;
    int fd;
    switch (kind) {
    case PSOCKET_KIND_TCP:
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        break;
    case PSOCKET_KIND_UDP:
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        break;
    case PSOCKET_KIND_BLUETOOTH:
        fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
        break;
    default:
        return PSOCKET_ERR_KIND;
    }
    if (fd < 0)
        return PSOCKET_ERR_CREATE;
    m_Handle = fd;
    m_Kind = kind;
    m_Flags = flags;
    // Must follow the assignment of m_Flags, since SetBlocking updates the non-blocking bit in it.
    if (!SetBlocking(!(flags & PSOCKET_FLAG_NONBLOCKING)))
        return PSOCKET_ERR_BLOCKING_MODE;
    return PSOCKET_OK;
}

uint32_t PSocket::Close()
{
    // An interrupted close counts as done: Linux has released the descriptor by then, and closing
    // the same number again could hit one that another thread has just opened.
    if (m_Handle >= 0 && close(m_Handle) != 0 && errno != EINTR)
        return PSOCKET_ERR_CLOSE;
    m_Handle = -1;
    m_Kind = PSOCKET_KIND_NONE;
    m_Flags = 0;
    m_ConnectPending = false;
    // Create closes first, so a wait time set before it is lost and has to be set again
    // afterwards.
    m_WaitMs = 0;
    return PSOCKET_OK;
}

// Changes only O_NONBLOCK and keeps the other mode bits. m_Flags follows after the system has
// accepted the change, so the two do not drift apart.
bool PSocket::SetBlocking(bool blocking)
{
    int mode = fcntl(m_Handle, F_GETFL);
    if (mode < 0)
        return false;
    mode = blocking ? (mode & ~O_NONBLOCK) : (mode | O_NONBLOCK);
    if (fcntl(m_Handle, F_SETFL, mode) != 0)
        return false;
    if (blocking)
        m_Flags &= ~PSOCKET_FLAG_NONBLOCKING;
    else
        m_Flags |= PSOCKET_FLAG_NONBLOCKING;
    return true;
}

// Waits up to m_WaitMs: above 0 means an event, 0 that the time passed, below 0 a failure or no
// open socket.
int PSocket::WaitFor(short events, short* revents)
{
    if (m_Handle < 0)
        return -1;
    return PFdWait(m_Handle, events, m_WaitMs, revents);
}

// On a blocking socket the system call itself waits, and PSOCKET_OK means connected. On a
// non-blocking one with wait false, PSOCKET_OK may mean only that the attempt has started, and the
// caller must go on with PollConnect until it stops answering PSOCKET_ERR_IN_PROGRESS.
uint32_t PSocket::Connect(const PSocketAddress& address, bool wait)
{
    sockaddr_storage target;
    int length = 0;
    if (!address.ToSystemAddress(&target, &length))
        return PSOCKET_ERR_ADDRESS;
    if (address.GetType() == PSOCKET_ADDRESS_BLUETOOTH) {
        // Channel 0 names the device's serial-port service.
        sockaddr_rc* rc = reinterpret_cast<sockaddr_rc*>(&target);
        if (rc->rc_channel == 0)
            rc->rc_channel = PBluetoothFindSerialChannel(rc->rc_bdaddr.b);
    }
    if (connect(m_Handle, reinterpret_cast<sockaddr*>(&target), static_cast<socklen_t>(length)) == 0)
        return PSOCKET_OK;
    // A non-blocking connect that has started answers EINPROGRESS here.
    if (IsBlocking() || (errno != EINPROGRESS && errno != EAGAIN && errno != EWOULDBLOCK))
        return PSOCKET_ERR_REFUSED;
    m_ConnectPending = true;
    if (!wait)
        return PSOCKET_OK;
    // Sets no time limit of its own: each round waits up to m_WaitMs and then sleeps 10 ms, until
    // PollConnect gives a final answer.
    uint32_t result;
    while ((result = PollConnect()) == PSOCKET_ERR_IN_PROGRESS)
        PSleep(10);
    return result;
}

// Serves two questions. While a connect is pending it reports progress, success or failure;
// otherwise it tests whether the socket is connected now. A wait that runs out therefore means "in
// progress" in the first case and "not connected" in the second.
uint32_t PSocket::PollConnect()
{
    short revents = 0;
    int ready = WaitFor(POLLOUT, &revents);
    int soError = 0;
    // Reading SO_ERROR also clears it in the system, so it is fetched once here and the copy
    // serves both branches below.
    socklen_t soLength = sizeof soError;
    if (ready > 0 && getsockopt(m_Handle, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0)
        soError = errno;
    if (!m_ConnectPending) {
        // A stream socket that never connected also polls writable here:
        // only a socket with a peer counts as connected.
        if (ready <= 0 || (revents & (POLLERR | POLLHUP)) || soError != 0)
            return PSOCKET_ERR_NOT_CONNECTED;
        // UDP has no connection to lose, so a writable socket is enough and a missing peer does
        // not count against it.
        if (m_Kind != PSOCKET_KIND_UDP) {
            sockaddr_storage peer;
            socklen_t peerLength = sizeof peer;
            if (getpeername(m_Handle, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
                return PSOCKET_ERR_NOT_CONNECTED;
        }
        return (revents & POLLOUT) ? PSOCKET_OK : PSOCKET_ERR_NOT_CONNECTED;
    }
    // Each final answer clears m_ConnectPending, so that the next call tests the connection
    // instead of waiting for an attempt that is over.
    if (ready < 0) {
        m_ConnectPending = false;
        return PSOCKET_ERR_NOT_CONNECTED;
    }
    if (ready == 0)
        return PSOCKET_ERR_IN_PROGRESS;
    // A refused connect reports writable too; the pending error tells.
    if ((revents & (POLLERR | POLLHUP)) || soError != 0) {
        m_ConnectPending = false;
        return PSOCKET_ERR_NOT_CONNECTED;
    }
    if (revents & POLLOUT) {
        m_ConnectPending = false;
        return PSOCKET_OK;
    }
    return PSOCKET_ERR_IN_PROGRESS;
}

// Hang-up and error count as readable because a receive then returns at once and reports them.
// False covers a wait that ran out, a failed wait and a closed socket.
bool PSocket::WaitReadable()
{
    short revents = 0;
    return WaitFor(POLLIN, &revents) > 0 && (revents & (POLLIN | POLLHUP | POLLERR));
}

// Without PSOCKET_FLAG_SEND_ALL one system call is made and may take fewer bytes than asked, so
// check the count sent. With the flag it repeats: of 1000 bytes the system may take 600, then
// refuse for a moment (n becomes 0 and the thread yields), then take 400, and 1000 >= 1000 ends
// the loop. After an error the count still tells how many bytes had gone out.
uint32_t PSocket::Send(const uint8_t* data, uint32_t count, uint32_t* sent)
{
    *sent = 0;
    for (;;) {
        uint32_t remaining = count - *sent;
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would by default end the process.
        ssize_t n = send(m_Handle, data + *sent, remaining < kMaxChunk ? remaining : kMaxChunk, MSG_NOSIGNAL);
        if (n < 0) {
            uint32_t code = TranslateError(errno, PSOCKET_ERR_SEND);
            if (code != PSOCKET_ERR_WOULD_BLOCK || !(m_Flags & PSOCKET_FLAG_SEND_ALL))
                return code;
            n = 0;
        }
        *sent += static_cast<uint32_t>(n);
        if (!(m_Flags & PSOCKET_FLAG_SEND_ALL) || *sent >= count)
            return PSOCKET_OK;
        if (n == 0)
            sched_yield();
    }
}

// With PSOCKET_FLAG_RECEIVE_ALL, PSOCKET_OK and fewer bytes than asked mean that the peer closed
// the connection. After an error the bytes counted so far are in the buffer. Would-block ends the
// call only when the flag is not set.
uint32_t PSocket::Receive(uint8_t* buffer, uint32_t count, uint32_t* got)
{
    *got = 0;
    for (;;) {
        uint32_t remaining = count - *got;
        ssize_t n = recv(m_Handle, buffer + *got, remaining < kMaxChunk ? remaining : kMaxChunk, 0);
        if (n < 0) {
            uint32_t code = TranslateError(errno, PSOCKET_ERR_RECEIVE);
            if (code != PSOCKET_ERR_WOULD_BLOCK || !(m_Flags & PSOCKET_FLAG_RECEIVE_ALL))
                return code;
            sched_yield();
            continue;
        }
        // 0 bytes: the peer closed the connection; nothing more will come,
        // so even a receive-everything loop ends here.
        *got += static_cast<uint32_t>(n);
        if (n == 0 || !(m_Flags & PSOCKET_FLAG_RECEIVE_ALL) || *got >= count)
            return PSOCKET_OK;
    }
}

// A datagram goes out whole or not at all, so the loop adds up no pieces; PSOCKET_FLAG_SEND_ALL
// here means only trying again while the system would block.
uint32_t PSocket::SendTo(const uint8_t* data, uint32_t count, uint32_t* sent, const PSocketAddress& target)
{
    *sent = 0;
    sockaddr_storage address;
    int length = 0;
    if (!target.ToSystemAddress(&address, &length))
        return PSOCKET_ERR_ADDRESS;
    for (;;) {
        ssize_t n = sendto(m_Handle, data, count, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                           static_cast<socklen_t>(length));
        if (n >= 0) {
            *sent = static_cast<uint32_t>(n);
            return PSOCKET_OK;
        }
        uint32_t code = TranslateError(errno, PSOCKET_ERR_SEND);
        if (code != PSOCKET_ERR_WOULD_BLOCK || !(m_Flags & PSOCKET_FLAG_SEND_ALL))
            return code;
        sched_yield();
    }
}

// Takes one datagram; PSOCKET_FLAG_RECEIVE_ALL makes it keep trying until one arrives, not until
// the buffer is full. An empty datagram is a success with 0 bytes.
uint32_t PSocket::ReceiveFrom(uint8_t* buffer, uint32_t count, uint32_t* got, PSocketAddress* sender)
{
    *got = 0;
    for (;;) {
        sockaddr_storage from;
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC answers the datagram's real size, so an oversized one is
        // reported instead of silently cut.
        ssize_t n = recvfrom(m_Handle, buffer, count, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n >= 0) {
            // With room for 100 bytes, a datagram of 150 gives n = 150 and the error. The datagram
            // is used up by then, the count stays 0 and the sender is not filled in.
            if (static_cast<size_t>(n) > count)
                return PSOCKET_ERR_MESSAGE_SIZE;
            *got = static_cast<uint32_t>(n);
            if (sender)
                *sender = PSocketAddress(reinterpret_cast<sockaddr*>(&from), fromLength);
            return PSOCKET_OK;
        }
        uint32_t code = TranslateError(errno, PSOCKET_ERR_RECEIVE);
        if (code != PSOCKET_ERR_WOULD_BLOCK || !(m_Flags & PSOCKET_FLAG_RECEIVE_ALL))
            return code;
        sched_yield();
    }
}

// After the system has picked a port itself, this is how to learn which; the output is unchanged
// on failure.
uint32_t PSocket::GetLocalAddress(PSocketAddress& out)
{
    sockaddr_storage address;
    socklen_t length = sizeof address;
    if (getsockname(m_Handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return TranslateError(errno, PSOCKET_ERR_FAILED);
    out = PSocketAddress(reinterpret_cast<sockaddr*>(&address), length);
    return PSOCKET_OK;
}

// A socket without a peer gives PSOCKET_ERR_NOT_CONNECTED, by way of ENOTCONN.
uint32_t PSocket::GetPeerAddress(PSocketAddress& out)
{
    sockaddr_storage address;
    socklen_t length = sizeof address;
    if (getpeername(m_Handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return TranslateError(errno, PSOCKET_ERR_FAILED);
    out = PSocketAddress(reinterpret_cast<sockaddr*>(&address), length);
    return PSOCKET_OK;
}

// Turns off the gathering of small writes into larger segments, which lowers delay at the cost of
// more packets. It is a TCP option, so other kinds of socket answer false.
bool PSocket::SetNoDelay(bool noDelay)
{
    int value = noDelay ? 1 : 0;
    return setsockopt(m_Handle, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

bool PSocket::IsNumericIPv4(const PString& text)
{
    in_addr address;
    if (inet_pton(AF_INET, WideToUtf8String(text.GetText()).GetText(), &address) != 1)
        return false;
    // The wildcard and the broadcast address parse but name no single host. The parsed value is in
    // network byte order, hence the htonl on the constants.
    return address.s_addr != htonl(INADDR_ANY) && address.s_addr != htonl(INADDR_BROADCAST);
}

// Checks form only and looks nothing up. Numeric addresses are tried first because the colons of
// an IPv6 address would fail the character test below.
bool PSocket::IsHostName(const PString& host)
{
    const PByteString utf8 = WideToUtf8String(host.GetText());
    const char* text = utf8.GetText();
    unsigned char address[sizeof(in6_addr)];
    if (inet_pton(AF_INET, text, address) == 1 || inet_pton(AF_INET6, text, address) == 1)
        return true;
    const size_t length = std::strlen(text);
    // A character outside ASCII takes more than one byte in UTF-8, so unequal lengths refuse it.
    if (length == 0 || length > 253 || static_cast<size_t>(host.GetLength()) != length)
        return false;
    // Counts the characters since the last dot: "a..b" fails at the second dot with 0,
    // "example.com." passes because nothing follows its final dot, and a label of 64 characters
    // fails.
    size_t label = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.') {
            // No empty label, except after the one final dot.
            if (label == 0)
                return false;
            label = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
            if (++label > 63)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Sets type and address but leaves the port of the output alone, and changes nothing on failure. A
// numeric address skips the lookup; any other name can block the thread while the system resolves
// it.
uint32_t PSocket::ResolveHostName(const PString& host, PSocketAddress& out)
{
    if (IsNumericIPv4(host)) {
        out.SetType(PSOCKET_ADDRESS_IPV4);
        out.SetAddress(host);
        return PSOCKET_OK;
    }
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Naming one socket type avoids a repeat of each address for every type. The family stays
    // open, so that a name with only other families can be told from one with no address.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    int error = getaddrinfo(WideToUtf8String(host.GetText()).GetText(), nullptr, &hints, &answer);
    if (error != 0) {
        if (error == EAI_NONAME || error == EAI_NODATA)
            return PSOCKET_ERR_HOST_NOT_FOUND;
        // errno holds the reason only for EAI_SYSTEM; the other codes say nothing through it.
        return error == EAI_SYSTEM ? TranslateError(errno, PSOCKET_ERR_FAILED) : PSOCKET_ERR_FAILED;
    }
    // The first IPv4 address; a name with addresses of other families only
    // cannot be used.
    const addrinfo* ipv4 = nullptr;
    bool anyAddress = false;
    for (const addrinfo* a = answer; a && !ipv4; a = a->ai_next) {
        anyAddress = anyAddress || a->ai_addr;
        if (a->ai_family == AF_INET && a->ai_addr)
            ipv4 = a;
    }
    if (!ipv4) {
        freeaddrinfo(answer);
        return anyAddress ? PSOCKET_ERR_FAMILY : PSOCKET_ERR_ADDRESS;
    }
    char text[INET_ADDRSTRLEN] = {0};
    // The chosen entry lies inside the answer list, so its text is made before the list is freed.
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(ipv4->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(answer);
    out.SetType(PSOCKET_ADDRESS_IPV4);
    out.SetAddress(Utf8ToWideString(text));
    return PSOCKET_OK;
}

uint32_t PSocket::EnumerateBluetoothDevices(PArrayString& addresses, PArrayString& names)
{
    return PBluetoothDiscover(addresses, names);
}
