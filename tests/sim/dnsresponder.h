#pragma once
// A DNS server on 127.0.0.1 (UDP) for the name-lookup tests. It answers
// A queries from a table; names it does not know get "no such name".

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DnsResponder {
public:
    enum Behaviour {
        kAnswer,    // the listed addresses (none: a name without A records)
        kSilent,    // no reply at all
        kGarbled,   // a reply that claims an answer and is cut short
        kFailure,   // server failure
    };

    DnsResponder();
    ~DnsResponder();
    DnsResponder(const DnsResponder&) = delete;
    DnsResponder& operator=(const DnsResponder&) = delete;

    uint16_t GetPort() const { return m_Port; }
    // "127.0.0.1:<port>", the form the lookup's server setting takes.
    std::string GetServer() const;

    void Add(const std::string& name, const std::vector<std::string>& addresses);
    void Add(const std::string& name, Behaviour behaviour);
    int GetQueryCount() const { return m_Queries.load(); }

private:
    struct Entry {
        Behaviour behaviour = kAnswer;
        std::vector<std::string> addresses;
    };

    void Serve();
    // The reply to one query; empty when none is to be sent.
    std::string Answer(const std::string& query);

    int m_Fd = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Queries{0};
    std::mutex m_Lock;
    std::map<std::string, Entry> m_Names;  // names in lower case
    std::thread m_Thread;
};
