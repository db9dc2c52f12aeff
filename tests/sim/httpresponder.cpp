#include "sim/httpresponder.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "sim/loopbackpeer.h"

namespace {

const int kRequestTimeoutMs = 5000;
const size_t kMaxRequest = 64 * 1024 * 1024;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

HttpResponder::HttpResponder()
{
    m_Listener = ListenOnLoopback(&m_Port);
    if (m_Listener >= 0)
        m_Thread = std::thread(&HttpResponder::Serve, this);
}

HttpResponder::~HttpResponder()
{
    m_Stop = true;
    int active = m_Active.load();
    if (active >= 0)
        shutdown(active, SHUT_RDWR);
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Listener >= 0)
        close(m_Listener);
}

std::string HttpResponder::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_Port) + path;
}

void HttpResponder::SetReply(const Reply& reply)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Reply = reply;
}

void HttpResponder::SetReply(const std::string& raw)
{
    Reply reply;
    reply.pieces.push_back(raw);
    SetReply(reply);
}

std::string HttpResponder::Response(const std::string& body, const std::string& extraHeaders)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

bool HttpResponder::WaitForRequests(size_t count, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> hold(m_Lock);
    return m_Changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_Requests.size() >= count; });
}

std::vector<HttpResponder::Request> HttpResponder::GetRequests()
{
    std::lock_guard<std::mutex> hold(m_Lock);
    return m_Requests;
}

bool HttpResponder::WaitFd(int fd, short events, int timeoutMs)
{
    // Short slices so that the destructor's stop request is seen.
    for (int waited = 0; waited < timeoutMs && !m_Stop; waited += 20) {
        pollfd p{fd, events, 0};
        int ready = poll(&p, 1, 20);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
    return false;
}

void HttpResponder::Serve()
{
    while (!m_Stop) {
        if (!WaitFd(m_Listener, POLLIN, 100))
            continue;
        int fd = accept4(m_Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_Connections;
        m_Active = fd;
        Handle(fd);
        m_Active = -1;
        close(fd);
    }
}

bool HttpResponder::ReadRequest(int fd, Request& request)
{
    std::string data;
    size_t headEnd = std::string::npos;
    size_t bodyLength = 0;
    char piece[4096];
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                request.head = data.substr(0, headEnd + 2);
                size_t lineEnd = request.head.find("\r\n");
                request.requestLine = request.head.substr(0, lineEnd);
                size_t blank = request.requestLine.find(' ');
                request.method = request.requestLine.substr(0, blank);
                size_t blank2 = request.requestLine.find(' ', blank + 1);
                request.target = request.requestLine.substr(blank + 1, blank2 - blank - 1);
                for (size_t at = lineEnd + 2; at < request.head.size();) {
                    size_t end = request.head.find("\r\n", at);
                    std::string line = request.head.substr(at, end - at);
                    size_t colon = line.find(':');
                    if (colon != std::string::npos) {
                        size_t value = line.find_first_not_of(" \t", colon + 1);
                        request.headers[Lower(line.substr(0, colon))] =
                            value == std::string::npos ? std::string() : line.substr(value);
                    }
                    at = end + 2;
                }
                auto length = request.headers.find("content-length");
                if (length != request.headers.end())
                    bodyLength = std::strtoul(length->second.c_str(), nullptr, 10);
            }
        }
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength) {
            request.body = data.substr(headEnd + 4, bodyLength);
            return true;
        }
        if (data.size() > kMaxRequest || !WaitFd(fd, POLLIN, kRequestTimeoutMs))
            return false;
        ssize_t n = recv(fd, piece, sizeof piece, 0);
        if (n <= 0)
            return false;
        data.append(piece, static_cast<size_t>(n));
    }
}

void HttpResponder::Handle(int fd)
{
    Request request;
    if (!ReadRequest(fd, request))
        return;
    Reply reply;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Requests.push_back(request);
        reply = m_Reply;
    }
    m_Changed.notify_all();
    for (size_t i = 0; i < reply.pieces.size() && !m_Stop; ++i) {
        if (i > 0 && reply.pauseMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
        const std::string& piece = reply.pieces[i];
        for (size_t sent = 0; sent < piece.size() && !m_Stop;) {
            ssize_t n = send(fd, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    }
    if (reply.hold) {
        char sink[256];
        while (!m_Stop) {
            if (WaitFd(fd, POLLIN, 100) && recv(fd, sink, sizeof sink, 0) <= 0)
                return;
        }
    }
}
