#include "comm/pdnsasync.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>

#include <cstring>
#include <mutex>

namespace {

const int kClassIn = 1;

// c-ares counts its library users without a lock of its own.
std::mutex& LibraryLock()
{
    static std::mutex lock;
    return lock;
}

bool StartLibrary()
{
    std::lock_guard<std::mutex> hold(LibraryLock());
    return ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS;
}

void StopLibrary()
{
    std::lock_guard<std::mutex> hold(LibraryLock());
    ares_library_cleanup();
}

}  // namespace

PDnsAsync::PDnsAsync()
    : m_WaitMs(0), m_LibraryStarted(false), m_Channel(nullptr), m_Busy(false), m_Succeeded(false),
      m_Type(PDNS_TYPE_NONE)
{
}

PDnsAsync::~PDnsAsync()
{
    Cancel();
}

bool PDnsAsync::Start(const PString& host, int type)
{
    Cancel();
    if (!StartLibrary())
        return false;
    m_LibraryStarted = true;
    // The lookup order covers the hosts-file step only (files, no DNS);
    // ares_query below always asks the name servers.
    ares_options options;
    std::memset(&options, 0, sizeof options);
    options.lookups = const_cast<char*>("f");
    if (ares_init_options(&m_Channel, &options, ARES_OPT_LOOKUPS) != ARES_SUCCESS) {
        m_Channel = nullptr;
        return false;
    }
    if (!m_Servers.IsEmpty() &&
        ares_set_servers_ports_csv(m_Channel, WideToUtf8String(m_Servers.GetText()).GetText()) != ARES_SUCCESS)
        return false;
    m_Type = type;
    PByteString name = WideToUtf8String(host.GetText());
    // Like every program on this system, a lookup reads the hosts file
    // before it asks DNS: "localhost" and the names configured there resolve
    // without a name server.
    if (type == PDNS_TYPE_A && FindInHostsFile(name.GetText()))
        return true;
    m_Busy = true;
    // The callback may already run in here when the query cannot be sent.
    ares_query(m_Channel, name.GetText(), kClassIn, type, OnQueryDone, this);
    return true;
}

bool PDnsAsync::FindInHostsFile(const char* name)
{
    ares_addrinfo_hints hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // CARES_HOSTS, when set, names another hosts file (the tests use it).
    hints.ai_flags = ARES_AI_ENVHOSTS;
    m_HostsLookupPending = true;
    // With files as the only lookup nothing waits, so the answer comes
    // within the call; a late one is dropped.
    ares_getaddrinfo(m_Channel, name, nullptr, &hints, OnHostsLookupDone, this);
    m_HostsLookupPending = false;
    return m_Succeeded;
}

void PDnsAsync::OnHostsLookupDone(void* arg, int status, int, ares_addrinfo* result)
{
    PDnsAsync* self = static_cast<PDnsAsync*>(arg);
    if (self->m_HostsLookupPending && status == ARES_SUCCESS && result) {
        PArrayString found;
        for (const ares_addrinfo_node* node = result->nodes; node; node = node->ai_next) {
            if (node->ai_family != AF_INET || !node->ai_addr)
                continue;
            char text[100];
            const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(node->ai_addr);
            if (ares_inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
                found.Add(Utf8ToWideString(text));
        }
        self->m_Succeeded = found.GetCount() > 0;
        self->m_Addresses.Append(found);
    }
    if (result)
        ares_freeaddrinfo(result);
}

void PDnsAsync::Step()
{
    if (!m_Busy || !m_Channel)
        return;
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    int bits = ares_getsock(m_Channel, sockets, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    nfds_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        short events = 0;
        if (ARES_GETSOCK_READABLE(bits, i))
            events |= POLLIN;
        if (ARES_GETSOCK_WRITABLE(bits, i))
            events |= POLLOUT;
        if (!events)
            break;
        fds[count].fd = sockets[i];
        fds[count].events = events;
        fds[count].revents = 0;
        ++count;
    }
    if (count == 0)
        return;
    // With a wait time of 0 this only looks, so a step never blocks; an
    // interrupted wait counts as nothing ready.
    int ready = poll(fds, count, static_cast<int>(m_WaitMs > INT32_MAX ? INT32_MAX : m_WaitMs));
    bool handed = false;
    for (nfds_t i = 0; ready > 0 && i < count && m_Busy; ++i) {
        short r = fds[i].revents;
        if (!r)
            continue;
        bool readable = (fds[i].events & POLLIN) && (r & (POLLIN | POLLERR | POLLHUP));
        bool writable = (fds[i].events & POLLOUT) && (r & (POLLOUT | POLLERR | POLLHUP));
        ares_process_fd(m_Channel, readable ? fds[i].fd : ARES_SOCKET_BAD, writable ? fds[i].fd : ARES_SOCKET_BAD);
        handed = true;
    }
    // Nothing to read still lets c-ares time out and retry its queries.
    if (!handed && m_Busy)
        ares_process_fd(m_Channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

void PDnsAsync::Cancel()
{
    if (m_Channel) {
        // Completes a pending query with a failure status through the callback.
        ares_destroy(m_Channel);
        m_Channel = nullptr;
    }
    if (m_LibraryStarted) {
        StopLibrary();
        m_LibraryStarted = false;
    }
    m_Busy = false;
    m_Succeeded = false;
    m_Type = PDNS_TYPE_NONE;
    m_Addresses.RemoveAll();
}

void PDnsAsync::OnQueryDone(void* arg, int status, int, unsigned char* answer, int length)
{
    PDnsAsync* self = static_cast<PDnsAsync*>(arg);
    PArrayString found;
    if (status == ARES_SUCCESS && self->m_Type == PDNS_TYPE_A) {
        hostent* host = nullptr;
        if (ares_parse_a_reply(answer, length, &host, nullptr, nullptr) == ARES_SUCCESS && host) {
            if (host->h_addrtype == AF_INET) {
                for (char** a = host->h_addr_list; a && *a; ++a) {
                    char text[100];
                    if (ares_inet_ntop(AF_INET, *a, text, sizeof text))
                        found.Add(Utf8ToWideString(text));
                }
            }
            ares_free_hostent(host);
        }
    }
    self->m_Busy = false;
    self->m_Succeeded = found.GetCount() > 0;
    self->m_Addresses.Append(found);
}
