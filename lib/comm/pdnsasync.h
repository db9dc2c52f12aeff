#pragma once
// A name lookup that neither blocks nor owns a thread: Start sends the query
// through a c-ares channel of its own, the owner calls Step until IsBusy turns
// false, then reads Succeeded and the numeric IPv4 addresses of the answer.
// Address lookups consult the hosts file first (/etc/hosts, or the file the
// CARES_HOSTS environment variable names); a name found there is answered
// within Start, without a query.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstring.h"

struct ares_addrinfo;
struct ares_channeldata;

enum : int {
    PDNS_TYPE_NONE = -1,
    PDNS_TYPE_A = 1,
};

class PDnsAsync {
public:
    PDnsAsync();
    ~PDnsAsync();
    PDnsAsync(const PDnsAsync&) = delete;
    PDnsAsync& operator=(const PDnsAsync&) = delete;

    // Sends one class-IN query of the type (1: A record) for host; false when
    // the resolver could not be set up.
    bool Start(const PString& host, int type);
    // Lets the lookup read its answers, waiting at most the wait time for
    // them; does nothing while idle.
    void Step();
    // Ends any lookup and returns to idle with an empty address list.
    void Cancel();

    bool IsBusy() const { return m_Busy; }
    bool Succeeded() const { return m_Succeeded; }
    PArrayString& GetAddresses() { return m_Addresses; }
    void SetWaitTime(uint32_t ms) { m_WaitMs = ms; }

    // Name servers as "address:port" texts separated by commas, used in
    // place of the system's resolver configuration; empty (the default)
    // keeps the system's.
    void SetServers(const PString& servers) { m_Servers = servers; }

private:
    static void OnQueryDone(void* arg, int status, int timeouts, unsigned char* answer, int length);
    static void OnHostsLookupDone(void* arg, int status, int timeouts, ares_addrinfo* result);
    // True (and done, succeeded) when the hosts file has IPv4 addresses for the name.
    bool FindInHostsFile(const char* name);

    uint32_t m_WaitMs;
    bool m_LibraryStarted;
    ares_channeldata* m_Channel;
    bool m_Busy;
    bool m_Succeeded;
    int m_Type;
    PArrayString m_Addresses;
    PString m_Servers;
    bool m_HostsLookupPending = false;
};
