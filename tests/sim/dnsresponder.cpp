/*
 * Answers DNS queries over UDP on a loopback port that the kernel picks, from a table that tests
 * may change while it runs. The constructor binds the socket and starts one thread in Serve, which
 * polls, receives, hands the datagram to Answer and sends back what that returns. The table is
 * shared with the callers of Add and guarded by m_Lock; the stop flag and the query count are
 * atomics. When the socket cannot be set up, no thread starts and the port stays 0.
 */
#include "sim/dnsresponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace {

const size_t kHeaderSize = 12;

enum : uint8_t { kNoError = 0, kServerFailure = 2, kNoSuchName = 3 };

void PutU16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xFF));
}

uint16_t GetU16(const std::string& in, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) << 8 | static_cast<uint8_t>(in[at + 1]));
}

}  // namespace

DnsResponder::DnsResponder()
{
    m_Fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_Fd < 0)
        return;
    // The zeroed address leaves the port at 0, which asks the kernel for a free one; getsockname
    // then tells which it gave.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_Fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(m_Fd);
        m_Fd = -1;
        return;
    }
    m_Port = ntohs(address.sin_port);
    m_Thread = std::thread(&DnsResponder::Serve, this);
}

DnsResponder::~DnsResponder()
{
    // The order matters: Serve uses the socket until it is joined, so the close comes last. The
    // thread notices the flag within one 20 ms poll.
    m_Stop = true;
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Fd >= 0)
        close(m_Fd);
}

std::string DnsResponder::GetServer() const
{
    return "127.0.0.1:" + std::to_string(m_Port);
}

void DnsResponder::Add(const std::string& name, const std::vector<std::string>& addresses)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    // The key is stored as given while Answer looks up the question in lower case, so callers pass
    // lower-case names.
    Entry& entry = m_Names[name];
    entry.behaviour = kAnswer;
    entry.addresses = addresses;
}

void DnsResponder::Add(const std::string& name, Behaviour behaviour)
{
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Names[name].behaviour = behaviour;
}

void DnsResponder::Serve()
{
    while (!m_Stop) {
        pollfd p{m_Fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        char buffer[512];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(m_Fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0)
            continue;
        // Counted before the reply goes out, so a client that holds its answer finds the query
        // counted. Queries that get no reply count too.
        ++m_Queries;
        std::string reply = Answer(std::string(buffer, static_cast<size_t>(n)));
        if (!reply.empty())
            sendto(m_Fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}

std::string DnsResponder::Answer(const std::string& query)
{
    if (query.size() < kHeaderSize || GetU16(query, 4) != 1)
        return std::string();
    // The question: labels up to the root, then type and class.
    std::string name;
    size_t at = kHeaderSize;
    while (at < query.size() && query[at] != 0) {
        size_t length = static_cast<uint8_t>(query[at]);
        if (at + 1 + length > query.size())
            return std::string();
        if (!name.empty())
            name.push_back('.');
        for (size_t i = 0; i < length; ++i)
            name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(query[at + 1 + i]))));
        at += 1 + length;
    }
    if (at + 5 > query.size())
        return std::string();
    size_t questionEnd = at + 5;
    uint16_t type = GetU16(query, at + 1);

    // Copied under the lock, so the reply is built without holding it. An unknown name keeps the
    // default behaviour, and its rcode stands.
    Entry entry;
    uint8_t rcode = kNoError;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        auto found = m_Names.find(name);
        if (found == m_Names.end())
            rcode = kNoSuchName;
        else
            entry = found->second;
    }
    if (entry.behaviour == kSilent)
        return std::string();
    if (entry.behaviour == kFailure)
        rcode = kServerFailure;
    std::vector<std::string> addresses;
    if (rcode == kNoError && type == 1)
        addresses = entry.addresses;
    // Applies whatever type was asked. The record takes 16 bytes and the cut at the end removes 7,
    // so the reply stops inside the TTL.
    if (entry.behaviour == kGarbled)
        addresses = {"10.0.0.1"};

    std::string reply;
    reply.append(query, 0, 2);  // id
    // 0x8180 marks a response with recursion desired and available; the low four bits carry the
    // rcode, so an unknown name gives 0x8183.
    uint16_t flags = static_cast<uint16_t>(0x8180 | (GetU16(query, 2) & 0x0100) | rcode);
    PutU16(reply, flags);
    PutU16(reply, 1);
    PutU16(reply, static_cast<uint16_t>(addresses.size()));
    PutU16(reply, 0);
    PutU16(reply, 0);
    reply.append(query, kHeaderSize, questionEnd - kHeaderSize);
    for (const std::string& text : addresses) {
        in_addr address{};
        inet_pton(AF_INET, text.c_str(), &address);
        PutU16(reply, 0xC00C);  // the name of the question
        PutU16(reply, 1);       // A
        PutU16(reply, 1);       // IN
        PutU16(reply, 0);
        PutU16(reply, 60);  // TTL
        PutU16(reply, 4);
        reply.append(reinterpret_cast<const char*>(&address), 4);
    }
    // Cut inside the answer record: the header promises more than follows.
    if (entry.behaviour == kGarbled)
        reply.resize(reply.size() - 7);
    return reply;
}
