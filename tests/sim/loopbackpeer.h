#pragma once
// Adapters reached over Wi-Fi, simulated on the loopback interface: a TCP
// responder that answers each command line the way an ELM-style adapter does,
// and a plain UDP endpoint. Both listen on 127.0.0.1 only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// Accepts connections one after another; for each received line ending in
// '\r' the handler's answer is written back. A handler answering the text
// "<close>" makes the responder close the connection instead.
class TcpResponder {
public:
    typedef std::function<std::string(const std::string& line)> Handler;

    explicit TcpResponder(Handler handler);
    ~TcpResponder();
    uint16_t GetPort() const { return m_Port; }
    int GetAcceptedCount() const { return m_Accepted.load(); }

private:
    void Serve();

    Handler m_Handler;
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Accepted{0};
    std::thread m_Thread;
};

// A service that is up but will not talk: it accepts each connection and
// closes it at once.
class TcpHangUp {
public:
    TcpHangUp();
    ~TcpHangUp();
    uint16_t GetPort() const { return m_Port; }
    int GetAcceptedCount() const { return m_Accepted.load(); }

private:
    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Accepted{0};
    std::thread m_Thread;
};

// A UDP socket bound to a loopback address (127.0.0.1 unless another of
// 127.0.0.0/8 is given, which stands for another host) on a free port.
class UdpEndpoint {
public:
    explicit UdpEndpoint(const char* address = "127.0.0.1");
    ~UdpEndpoint();
    uint16_t GetPort() const { return m_Port; }
    bool SendTo(uint16_t port, const std::string& bytes);
    // Waits up to timeoutMs for one datagram; its sender's port in *fromPort.
    bool Receive(std::string& bytes, uint32_t timeoutMs, uint16_t* fromPort = nullptr);

private:
    int m_Fd = -1;
    uint16_t m_Port = 0;
};

// A loopback port on which nothing listens: connects to it are refused.
// It stays reserved until the process ends.
uint16_t UnusedTcpPort();

// A TCP socket listening on 127.0.0.1 on the wanted port or, for 0, a free
// one; the port is given in *port; -1
// when none could be made.
int ListenOnLoopback(uint16_t* port, uint16_t wanted = 0);
