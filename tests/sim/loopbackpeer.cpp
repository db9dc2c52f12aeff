/*
 * Plays the far end of network connections over real sockets, so that client code runs its own
 * connect, send and receive calls. The two TCP peers each open a listener in the constructor and
 * serve it from one background thread, which shares the listener, a stop flag and a counter with
 * its owner. Both poll in 20 ms slices, so a set flag is noticed soon even when no client comes.
 * The UDP endpoint has no thread and works in its caller's.
 */
#include "sim/loopbackpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket bound to port 0 gets its number from the kernel, so the real one has to be read back.
uint16_t BoundPort(int fd)
{
    sockaddr_in a;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

}  // namespace

int ListenOnLoopback(uint16_t* port, uint16_t wanted)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Lets a fixed port be bound again while connections of an earlier listener on it are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Loopback(wanted);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    *port = BoundPort(fd);
    return fd;
}

TcpResponder::TcpResponder(Handler handler) : m_Handler(std::move(handler))
{
    m_Listener = ListenOnLoopback(&m_Port);
    m_Thread = std::thread([this] { Serve(); });
}

TcpResponder::~TcpResponder()
{
    // The thread polls and accepts on m_Listener, so closing it before the join could leave the
    // thread using a descriptor number already given to another socket.
    m_Stop = true;
    m_Thread.join();
    close(m_Listener);
}

// Clients are served one at a time: a second one waits in the listen backlog until the first
// connection ends. The handler runs on this thread.
void TcpResponder::Serve()
{
    while (!m_Stop) {
        pollfd p = {m_Listener, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        int fd = accept(m_Listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++m_Accepted;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string line;
        bool open = true;
        while (open && !m_Stop) {
            pollfd q = {fd, POLLIN, 0};
            if (poll(&q, 1, 20) <= 0)
                continue;
            char c;
            // One byte per call leaves later commands in the kernel's buffer. A result of 0 (peer
            // closed) or -1 ends the connection, and an unfinished line is dropped.
            if (recv(fd, &c, 1, 0) != 1)
                break;
            if (c != '\r') {
                line += c;
                continue;
            }
            std::string answer = m_Handler(line);
            line.clear();
            // An empty answer sends nothing and keeps the connection open, which to the client
            // looks like an adapter that stays silent.
            if (answer == "<close>")
                open = false;
            else if (!answer.empty())
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        close(fd);
    }
}

TcpHangUp::TcpHangUp()
{
    m_Listener = ListenOnLoopback(&m_Port);
    m_Thread = std::thread([this] {
        while (!m_Stop) {
            pollfd p = {m_Listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int fd = accept(m_Listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++m_Accepted;
            close(fd);
        }
    });
}

TcpHangUp::~TcpHangUp()
{
    m_Stop = true;
    m_Thread.join();
    close(m_Listener);
}

UdpEndpoint::UdpEndpoint(const char* address)
{
    m_Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    inet_pton(AF_INET, address, &a.sin_addr);
    bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    m_Port = BoundPort(m_Fd);
}

UdpEndpoint::~UdpEndpoint()
{
    close(m_Fd);
}

bool UdpEndpoint::SendTo(uint16_t port, const std::string& bytes)
{
    sockaddr_in a = Loopback(port);
    return sendto(m_Fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
}

bool UdpEndpoint::Receive(std::string& bytes, uint32_t timeoutMs, uint16_t* fromPort)
{
    pollfd p = {m_Fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutMs)) <= 0)
        return false;
    char buffer[65536];
    sockaddr_in from;
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(m_Fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return false;
    // An empty datagram gives n = 0 and counts as received, with bytes left empty.
    bytes.assign(buffer, static_cast<size_t>(n));
    if (fromPort)
        *fromPort = ntohs(from.sin_port);
    return true;
}

uint16_t UnusedTcpPort()
{
    // The socket is never closed: it stays bound, never listening, for the
    // rest of the process, so a connect to it is refused at once and neither
    // the kernel nor another test can hand the port to a server meanwhile. A
    // port closed again could come back from the next bind to port 0 (a
    // simulator's own) and a "refused" endpoint would then find that
    // simulator.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return BoundPort(fd);
}
