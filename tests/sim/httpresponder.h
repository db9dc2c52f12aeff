#pragma once
// A web server on 127.0.0.1 for the HTTP client's tests: it takes one
// connection at a time, reads the request (head, then a body of its
// Content-Length), records it, and answers with scripted raw bytes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpResponder {
public:
    struct Reply {
        // Written one after another, with pauseMs between them.
        std::vector<std::string> pieces;
        uint32_t pauseMs = 0;
        // Keep the connection open without a word after the pieces (a server
        // that never answers) until the responder is destroyed.
        bool hold = false;
    };

    struct Request {
        std::string requestLine;
        std::string method;
        std::string target;
        // Header names in lower case.
        std::map<std::string, std::string> headers;
        std::string head;  // everything up to the empty line, raw
        std::string body;
    };

    HttpResponder();
    ~HttpResponder();
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;

    uint16_t GetPort() const { return m_Port; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string& path) const;

    // The answer to every following connection.
    void SetReply(const Reply& reply);
    void SetReply(const std::string& raw);

    // Waits up to timeoutMs for at least count recorded requests.
    bool WaitForRequests(size_t count, uint32_t timeoutMs);
    std::vector<Request> GetRequests();
    int GetConnectionCount() const { return m_Connections.load(); }

    // A complete response of status 200 with a Content-Length header.
    static std::string Response(const std::string& body, const std::string& extraHeaders = std::string());

private:
    void Serve();
    void Handle(int fd);
    bool ReadRequest(int fd, Request& request);
    bool WaitFd(int fd, short events, int timeoutMs);

    int m_Listener = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Active{-1};
    std::atomic<int> m_Connections{0};
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    Reply m_Reply;
    std::vector<Request> m_Requests;
    std::thread m_Thread;
};
