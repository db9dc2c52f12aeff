/*
 * Drives PDnsAsync, a lookup that advances only when stepped, against a DnsResponder run by the
 * test. Names and their answers are registered on the responder, Start begins a lookup, and Step
 * is called until IsBusy turns false; Succeeded and GetAddresses then hold the outcome. The server
 * list has to be set before Start. Further tests put a hosts file in front of DNS, cancel a
 * running lookup, and use servers that are silent, gone or wrongly written.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/pdnsasync.h"
#include "foundation/ptime.h"
#include "sim/dnsresponder.h"

namespace {

// Plain UTF-8 strings let a whole list be compared at once, order included, and be printed when a
// test fails.
std::vector<std::string> Texts(const PArrayString& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        out.push_back(WideToUtf8String(list[i].GetText()).GetText());
    return out;
}

// Steps the lookup until it ends or timeoutMs passed; false on time-out.
bool StepToEnd(PDnsAsync& dns, uint32_t timeoutMs)
{
    uint64_t end = PTimeGetMonotonicMs() + timeoutMs;
    // The loop has no sleep of its own: the pause comes from Step, which waits as long as
    // SetWaitTime allows. With a wait time of 0 it would spin.
    while (dns.IsBusy() && PTimeGetMonotonicMs() < end)
        dns.Step();
    // Asks the lookup rather than the clock, so one that ended in the very last step still counts
    // as ended.
    return !dns.IsBusy();
}

// Runs a lookup to its end, which must find nothing.
::testing::AssertionResult EndsWithoutAddresses(PDnsAsync& dns, const char* name, int type)
{
    if (!dns.Start(Utf8ToWideString(name), type))
        return ::testing::AssertionFailure() << name << ": not started";
    if (!StepToEnd(dns, 10000))
        return ::testing::AssertionFailure() << name << ": still busy";
    // Both are checked, since a failed lookup must not leave addresses behind either.
    if (dns.Succeeded() || dns.GetAddresses().GetCount() != 0)
        return ::testing::AssertionFailure() << name << ": found addresses";
    return ::testing::AssertionSuccess();
}

class DnsAsyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(server.GetPort(), 0);
        dns.SetServers(Utf8ToWideString(server.GetServer().c_str()));
        dns.SetWaitTime(10);
    }

    // Declared before the lookup, so it is built first and destroyed last; the lookup does not
    // outlive its server.
    DnsResponder server;
    PDnsAsync dns;
};

TEST_F(DnsAsyncTest, ResolvesEveryAddressInAnswerOrder)
{
    // Registered in lower case and asked for with "OBD", so case must not matter. The addresses
    // are not in ascending order, so sorting them would show.
    server.Add("obd.example.test", {"192.0.2.7", "10.1.2.3"});
    EXPECT_TRUE(dns.Start(u"OBD.example.test", PDNS_TYPE_A));
    EXPECT_TRUE(dns.IsBusy());
    ASSERT_TRUE(StepToEnd(dns, 3000));
    EXPECT_TRUE(dns.Succeeded());
    EXPECT_EQ(Texts(dns.GetAddresses()), (std::vector<std::string>{"192.0.2.7", "10.1.2.3"}));

    // A second lookup on the same object starts from an empty list.
    server.Add("two.test", {"127.0.0.2"});
    EXPECT_TRUE(dns.Start(u"two.test", PDNS_TYPE_A));
    ASSERT_TRUE(StepToEnd(dns, 3000));
    EXPECT_EQ(Texts(dns.GetAddresses()), std::vector<std::string>{"127.0.0.2"});
}

TEST_F(DnsAsyncTest, FailedLookupsEndWithoutAddresses)
{
    // Together with the unregistered missing.test these are different ways to get no address: no
    // such name, a name without records, an unreadable answer and a failure code. The fifth case
    // asks for an MX record of a name that has only an address.
    server.Add("empty.test", std::vector<std::string>{});
    server.Add("garbled.test", DnsResponder::kGarbled);
    server.Add("broken.test", DnsResponder::kFailure);
    server.Add("host.test", {"192.0.2.1"});
    const int typeMx = 15;
    const std::pair<const char*, int> cases[] = {
        {"missing.test", PDNS_TYPE_A}, {"empty.test", PDNS_TYPE_A}, {"garbled.test", PDNS_TYPE_A},
        {"broken.test", PDNS_TYPE_A},  {"host.test", typeMx},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(EndsWithoutAddresses(dns, c.first, c.second));
    // Five lookups, but a lower bound only, as a query may be sent more than once.
    EXPECT_GE(server.GetQueryCount(), 5);
}

TEST_F(DnsAsyncTest, CancelDuringLookupThenStartAgain)
{
    // Stepping an object that was never started must do nothing.
    PDnsAsync idle;
    idle.Step();
    EXPECT_FALSE(idle.IsBusy());
    EXPECT_FALSE(idle.Succeeded());

    server.Add("quiet.test", DnsResponder::kSilent);
    server.Add("loud.test", {"192.0.2.99"});
    EXPECT_TRUE(dns.Start(u"quiet.test", PDNS_TYPE_A));
    for (int i = 0; i < 5; ++i)
        dns.Step();
    EXPECT_TRUE(dns.IsBusy());
    dns.Cancel();
    EXPECT_FALSE(dns.IsBusy());
    EXPECT_FALSE(dns.Succeeded());
    EXPECT_EQ(dns.GetAddresses().GetCount(), 0u);
    // A step after Cancel must not revive the lookup.
    dns.Step();
    EXPECT_FALSE(dns.IsBusy());

    EXPECT_TRUE(dns.Start(u"loud.test", PDNS_TYPE_A));
    ASSERT_TRUE(StepToEnd(dns, 3000));
    // Only the new name's address is there; nothing of the cancelled lookup has carried over.
    EXPECT_EQ(Texts(dns.GetAddresses()), std::vector<std::string>{"192.0.2.99"});
}

TEST_F(DnsAsyncTest, StepWithoutWaitTimeOnlyLooks)
{
    server.Add("slow.test", DnsResponder::kSilent);
    // Replaces the wait time given in SetUp.
    dns.SetWaitTime(0);
    EXPECT_TRUE(dns.Start(u"slow.test", PDNS_TYPE_A));
    uint64_t start = PTimeGetMonotonicMs();
    for (int i = 0; i < 100; ++i)
        dns.Step();
    // A step that waited for the silent server would take 100 x its wait.
    EXPECT_LT(PTimeGetMonotonicMs() - start, 1000u);
    // A lookup that had ended early would also pass the time check, so it must still be running.
    EXPECT_TRUE(dns.IsBusy());
}

// Points c-ares at a hosts file of the test's own for the object's life.
class HostsFile {
public:
    explicit HostsFile(const std::string& text)
    {
        // A writable array, because mkstemp puts the real name in place of the X's.
        char path[] = "/tmp/drivalto-hosts-XXXXXX";
        int fd = mkstemp(path);
        m_Path = path;
        if (fd >= 0) {
            if (write(fd, text.data(), text.size()) != ssize_t(text.size()))
                m_Path.clear();
            close(fd);
        }
        // The variable holds for the whole process, so the object must live as long as the lookups
        // that are to use it.
        setenv("CARES_HOSTS", m_Path.c_str(), 1);
    }
    ~HostsFile()
    {
        unsetenv("CARES_HOSTS");
        std::remove(m_Path.c_str());
    }

private:
    std::string m_Path;
};

TEST_F(DnsAsyncTest, TheHostsFileAnswersBeforeDns)
{
    HostsFile hosts("127.0.0.1 localhost\n"
                    "192.0.2.50 obd-box.test box  # the adapter\n"
                    "::1 six.test\n");
    // The responder has a different address for this name, so the result shows which source
    // answered.
    server.Add("obd-box.test", {"10.0.0.1"});
    server.Add("six.test", {"192.0.2.66"});
    struct Case {
        const char16_t* name;
        const char* address;
        bool fromHosts;
    } cases[] = {
        {u"localhost", "127.0.0.1", true},
        {u"OBD-BOX.test", "192.0.2.50", true},  // hosts names compare without case
        {u"box", "192.0.2.50", true},           // an alias
        {u"six.test", "192.0.2.66", false},     // IPv6 only there: DNS answers
    };
    for (const Case& c : cases) {
        int queries = server.GetQueryCount();
        ASSERT_TRUE(dns.Start(c.name, PDNS_TYPE_A));
        // A name found in the hosts file is settled within Start, without a single Step; one left
        // to DNS is still busy here.
        EXPECT_EQ(dns.IsBusy(), !c.fromHosts);
        ASSERT_TRUE(StepToEnd(dns, 3000));
        EXPECT_TRUE(dns.Succeeded());
        EXPECT_EQ(Texts(dns.GetAddresses()), std::vector<std::string>{c.address});
        // The query count may stay the same only if the hosts file answered.
        EXPECT_EQ(server.GetQueryCount() == queries, c.fromHosts);
    }
    // Other record types go to DNS only.
    EXPECT_TRUE(EndsWithoutAddresses(dns, "localhost", 15));
}

TEST(DnsAsync, LocalhostResolvesWithTheSystemsHostsFile)
{
    PDnsAsync dns;
    ASSERT_TRUE(dns.Start(u"localhost", PDNS_TYPE_A));
    ASSERT_TRUE(StepToEnd(dns, 3000));
    EXPECT_TRUE(dns.Succeeded());
    ASSERT_GE(dns.GetAddresses().GetCount(), 1u);
    // Only the start is compared, as a system may list another address of the loopback network.
    EXPECT_EQ(Texts(dns.GetAddresses())[0].compare(0, 4, "127."), 0);
}

TEST(DnsAsync, ServerThatIsNotThereFailsTheLookup)
{
    uint16_t port;
    {
        // The inner block destroys the responder before the lookup begins, which leaves a port
        // number that was just in use and now has no one behind it.
        DnsResponder gone;
        port = gone.GetPort();
    }
    PDnsAsync dns;
    dns.SetServers(Utf8ToWideString(("127.0.0.1:" + std::to_string(port)).c_str()));
    dns.SetWaitTime(10);
    EXPECT_TRUE(EndsWithoutAddresses(dns, "any.test", PDNS_TYPE_A));
}

TEST(DnsAsync, BadServerSettingFailsStart)
{
    PDnsAsync dns;
    dns.SetServers(u"not an address");
    // The unusable server text comes to light here: Start refuses, and no lookup is left running.
    EXPECT_FALSE(dns.Start(u"x.test", PDNS_TYPE_A));
    EXPECT_FALSE(dns.IsBusy());
    EXPECT_FALSE(dns.Succeeded());
}

}  // namespace
