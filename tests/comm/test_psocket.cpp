/*
 * Exercises a socket class and its address type, mostly over the loopback interface with small
 * peers that answer, close or are not there at all. The address tests turn text into system
 * structures and back. The transfer tests follow the order a non-blocking caller needs: create,
 * connect or send, wait until readable, receive. Result codes are checked together with byte
 * counts, because neither tells the whole outcome alone.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "comm/psocket.h"
#include "sim/loopbackpeer.h"

namespace {

std::u16string U(const PString& s)
{
    return std::u16string(s.GetText(), s.GetLength());
}

TEST(PSocketAddress, AnyFlagAndTextForms)
{
    PSocketAddress def;
    EXPECT_TRUE(def.IsAny());
    EXPECT_EQ(def.GetType(), PSOCKET_ADDRESS_IPV4);
    struct Case {
        const char16_t* text;
        int type;
        bool any;
    } cases[] = {
        {u"", PSOCKET_ADDRESS_IPV4, true},
        {u"0.0.0.0", PSOCKET_ADDRESS_IPV4, true},
        {u"0.0.0.0", PSOCKET_ADDRESS_BLUETOOTH, false},
        {u"00:00:00:00:00:00", PSOCKET_ADDRESS_BLUETOOTH, true},
        {u"10.1.2.3", PSOCKET_ADDRESS_IPV4, false},
        {u"a1:B2:c3:D4:e5:F6", PSOCKET_ADDRESS_BLUETOOTH, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PSocketAddress(c.text, 1, c.type).IsAny(), c.any) << std::string(c.text, c.text + 0);
    PSocketAddress a(u"10.1.2.3", 80, PSOCKET_ADDRESS_IPV4);
    a.SetAddress(u"0.0.0.0");
    EXPECT_TRUE(a.IsAny());
}

TEST(PSocketAddress, SystemAddressConversionBothWays)
{
    // One buffer serves all the conversions. The pointers in and rc look at the same bytes, so
    // each successful ToSystemAddress replaces what they show. sockaddr_storage has room for both
    // the IPv4 and the Bluetooth form.
    sockaddr_storage buffer;
    int length = 0;
    PSocketAddress ip(u"192.168.0.10", 35000, PSOCKET_ADDRESS_IPV4);
    ASSERT_TRUE(ip.ToSystemAddress(&buffer, &length));
    EXPECT_EQ(length, 16);
    const sockaddr_in* in = reinterpret_cast<sockaddr_in*>(&buffer);
    // The port is stored in network byte order. 35000 is above 32767, so it would turn negative in
    // a signed 16-bit step.
    EXPECT_EQ(ntohs(in->sin_port), 35000);
    EXPECT_EQ(in->sin_addr.s_addr, inet_addr("192.168.0.10"));
    PSocketAddress back(reinterpret_cast<sockaddr*>(&buffer), length);
    EXPECT_EQ(U(back.GetAddress()), u"192.168.0.10");
    EXPECT_EQ(back.GetPort(), 35000);

    // A host name is not resolved here: it gives the all-ones address.
    ASSERT_TRUE(PSocketAddress(u"adapter.local", 1, PSOCKET_ADDRESS_IPV4).ToSystemAddress(&buffer, &length));
    EXPECT_EQ(in->sin_addr.s_addr, 0xFFFFFFFFu);
    ASSERT_TRUE(PSocketAddress(u"", 7, PSOCKET_ADDRESS_IPV4).ToSystemAddress(&buffer, &length));
    EXPECT_EQ(in->sin_addr.s_addr, 0u);
    EXPECT_TRUE(PSocketAddress(reinterpret_cast<sockaddr*>(&buffer), length).IsAny());

    // Bluetooth: least significant byte first, channel in the port's low byte.
    PSocketAddress bt(u"01:23:45:67:89:AB", 0x0105, PSOCKET_ADDRESS_BLUETOOTH);
    ASSERT_TRUE(bt.ToSystemAddress(&buffer, &length));
    const sockaddr_rc* rc = reinterpret_cast<sockaddr_rc*>(&buffer);
    EXPECT_EQ(length, static_cast<int>(sizeof(sockaddr_rc)));
    EXPECT_EQ(rc->rc_channel, 5);
    EXPECT_EQ(rc->rc_bdaddr.b[0], 0x01);
    EXPECT_EQ(rc->rc_bdaddr.b[5], 0xAB);
    PSocketAddress btBack(reinterpret_cast<sockaddr*>(&buffer), length);
    EXPECT_EQ(U(btBack.GetAddress()), u"01:23:45:67:89:AB");
    EXPECT_EQ(btBack.GetType(), PSOCKET_ADDRESS_BLUETOOTH);

    for (const char16_t* bad : {u"01:23:45:67:89", u"01-23-45-67-89-AB", u"0G:23:45:67:89:AB"})
        EXPECT_FALSE(PSocketAddress(bad, 1, PSOCKET_ADDRESS_BLUETOOTH).ToSystemAddress(&buffer, &length));
    EXPECT_FALSE(PSocketAddress(u"fe80::1", 1, PSOCKET_ADDRESS_IPV6).ToSystemAddress(&buffer, &length));

    // A family the class does not know gives type NONE, and such an address does not count as any,
    // unlike a default-constructed one.
    sockaddr unknown;
    std::memset(&unknown, 0, sizeof unknown);
    unknown.sa_family = AF_UNIX;
    PSocketAddress none(&unknown, sizeof unknown);
    EXPECT_EQ(none.GetType(), PSOCKET_ADDRESS_NONE);
    EXPECT_FALSE(none.IsAny());
}

TEST(PSocket, CreateCloseAndErrors)
{
    PSocket s;
    EXPECT_EQ(s.Create(4, 1), PSOCKET_ERR_KIND);
    ASSERT_EQ(s.Create(PSOCKET_KIND_TCP, PSOCKET_FLAG_NONBLOCKING), PSOCKET_OK);
    EXPECT_FALSE(s.IsBlocking());
    ASSERT_EQ(s.Create(PSOCKET_KIND_UDP, 0), PSOCKET_OK);  // closes the TCP socket first
    EXPECT_TRUE(s.IsBlocking());
    EXPECT_EQ(s.GetKind(), PSOCKET_KIND_UDP);
    EXPECT_TRUE(s.SetBlocking(false));
    EXPECT_EQ(s.GetFlags() & PSOCKET_FLAG_NONBLOCKING, PSOCKET_FLAG_NONBLOCKING);
    EXPECT_EQ(s.Close(), PSOCKET_OK);
    EXPECT_EQ(s.GetKind(), PSOCKET_KIND_NONE);

    // The second argument of TranslateError is 14, and EPERM comes back as just that; the other
    // errors give codes that differ from it. EINPROGRESS and EALREADY share 9, since both mean
    // that a connect is still under way.
    struct {
        int error;
        uint32_t code;
    } table[] = {{EAGAIN, 16}, {EINPROGRESS, 9}, {EALREADY, 9}, {EMSGSIZE, 17}, {ECONNABORTED, 18},
                 {ECONNRESET, 19}, {ENOTCONN, 10}, {EPERM, 14}};
    for (auto& t : table)
        EXPECT_EQ(PSocket::TranslateError(t.error, 14), t.code) << t.error;

    PSocket tcp;
    ASSERT_EQ(tcp.Create(PSOCKET_KIND_TCP, PSOCKET_FLAG_NONBLOCKING), PSOCKET_OK);
    EXPECT_EQ(tcp.PollConnect(), PSOCKET_ERR_NOT_CONNECTED);  // never connected
    uint8_t byte;
    // Starting at 99 makes the later zero meaningful: Receive must write the count even when it
    // fails.
    uint32_t got = 99;
    EXPECT_NE(tcp.Receive(&byte, 1, &got), PSOCKET_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(tcp.Connect(PSocketAddress(u"01:23:45:67:89", 1, PSOCKET_ADDRESS_BLUETOOTH), false), PSOCKET_ERR_ADDRESS);
}

TEST(PSocket, ConnectReceiveWouldBlockAndPeerClose)
{
    // The peer answers a line with the same line and a prompt, and bye makes it close the
    // connection. The carriage return that ends a line is not handed to this function, so hi
    // brings back hi>.
    TcpResponder responder([](const std::string& line) { return line == "bye" ? std::string("<close>") : line + ">"; });
    PSocket s;
    ASSERT_EQ(s.Create(PSOCKET_KIND_TCP, PSOCKET_FLAG_NONBLOCKING | PSOCKET_FLAG_SEND_ALL), PSOCKET_OK);
    ASSERT_EQ(s.Connect(PSocketAddress(u"127.0.0.1", responder.GetPort(), PSOCKET_ADDRESS_IPV4), true), PSOCKET_OK);
    EXPECT_EQ(s.PollConnect(), PSOCKET_OK);
    uint8_t buffer[16];
    uint32_t got = 99;
    // No data yet and a closed peer both leave got at 0. The code tells them apart: WOULD_BLOCK
    // here, OK after the close at the end of this test.
    EXPECT_EQ(s.Receive(buffer, sizeof buffer, &got), PSOCKET_ERR_WOULD_BLOCK);
    EXPECT_EQ(got, 0u);
    uint32_t sent = 0;
    ASSERT_EQ(s.Send(reinterpret_cast<const uint8_t*>("hi\r"), 3, &sent), PSOCKET_OK);
    EXPECT_EQ(sent, 3u);
    // The socket is non-blocking, so the answer has to be waited for first; an immediate Receive
    // could come too early and give WOULD_BLOCK.
    s.SetWaitTime(2000);
    ASSERT_TRUE(s.WaitReadable());
    s.SetWaitTime(0);
    ASSERT_EQ(s.Receive(buffer, sizeof buffer, &got), PSOCKET_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "hi>");
    PSocketAddress peer, local;
    ASSERT_EQ(s.GetPeerAddress(peer), PSOCKET_OK);
    EXPECT_EQ(peer.GetPort(), responder.GetPort());
    ASSERT_EQ(s.GetLocalAddress(local), PSOCKET_OK);
    EXPECT_EQ(U(local.GetAddress()), u"127.0.0.1");

    ASSERT_EQ(s.Send(reinterpret_cast<const uint8_t*>("bye\r"), 4, &sent), PSOCKET_OK);
    s.SetWaitTime(2000);
    ASSERT_TRUE(s.WaitReadable());
    EXPECT_EQ(s.Receive(buffer, sizeof buffer, &got), PSOCKET_OK);  // the peer closed: a 0-byte success
    EXPECT_EQ(got, 0u);
}

TEST(PSocket, RefusedConnectIsNotConnected)
{
    PSocket s;
    ASSERT_EQ(s.Create(PSOCKET_KIND_TCP, PSOCKET_FLAG_NONBLOCKING), PSOCKET_OK);
    uint32_t result = s.Connect(PSocketAddress(u"127.0.0.1", UnusedTcpPort(), PSOCKET_ADDRESS_IPV4), true);
    // Refused at once, or refused once the pending connect is polled.
    EXPECT_TRUE(result == PSOCKET_ERR_REFUSED || result == PSOCKET_ERR_NOT_CONNECTED) << result;
    EXPECT_EQ(s.PollConnect(), PSOCKET_ERR_NOT_CONNECTED);

    PSocket blocking;
    ASSERT_EQ(blocking.Create(PSOCKET_KIND_TCP, 0), PSOCKET_OK);
    EXPECT_EQ(blocking.Connect(PSocketAddress(u"127.0.0.1", UnusedTcpPort(), PSOCKET_ADDRESS_IPV4), false),
              PSOCKET_ERR_REFUSED);
}

TEST(PSocket, DatagramsAndTheirSize)
{
    UdpEndpoint peer;
    PSocket s;
    ASSERT_EQ(s.Create(PSOCKET_KIND_UDP, PSOCKET_FLAG_NONBLOCKING | PSOCKET_FLAG_SEND_ALL), PSOCKET_OK);
    uint32_t sent = 0;
    PSocketAddress target(u"127.0.0.1", peer.GetPort(), PSOCKET_ADDRESS_IPV4);
    ASSERT_EQ(s.SendTo(reinterpret_cast<const uint8_t*>("ping"), 4, &sent, target), PSOCKET_OK);
    EXPECT_EQ(sent, 4u);
    std::string bytes;
    // The socket was never bound, so the system picks its port on the first send. The peer learns
    // that port here and needs it to send anything back.
    uint16_t from = 0;
    ASSERT_TRUE(peer.Receive(bytes, 2000, &from));
    EXPECT_EQ(bytes, "ping");

    // A 40-byte datagram does not fit into 16 bytes: the call reports MESSAGE_SIZE and the rest is
    // dropped with it. The next receive therefore gets the 2 bytes of ok, not the remaining 24.
    ASSERT_TRUE(peer.SendTo(from, std::string(40, 'x')));
    s.SetWaitTime(2000);
    ASSERT_TRUE(s.WaitReadable());
    uint8_t small[16];
    uint32_t got = 0;
    EXPECT_EQ(s.ReceiveFrom(small, sizeof small, &got, nullptr), PSOCKET_ERR_MESSAGE_SIZE);

    ASSERT_TRUE(peer.SendTo(from, "ok"));
    ASSERT_TRUE(s.WaitReadable());
    PSocketAddress sender;
    ASSERT_EQ(s.ReceiveFrom(small, sizeof small, &got, &sender), PSOCKET_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(sender.GetPort(), peer.GetPort());
    s.SetWaitTime(0);
    EXPECT_EQ(s.ReceiveFrom(small, sizeof small, &got, nullptr), PSOCKET_ERR_WOULD_BLOCK);
}

// Host names as the resolver takes them, judged without a lookup: what
// fails here would only fail later in the car.
TEST(PSocket, HostNamesTheResolverTakes)
{
    const std::u16string label63(63, u'a');
    struct Case {
        std::u16string host;
        bool taken;
    };
    // A label may have 63 characters and a whole name 253. Three full labels with their dots take
    // 3 * 64 = 192, so 61 more reach 253 and pass, while 62 make 254 and fail.
    const Case cases[] = {
        {u"obdlink.local", true},
        {u"OBD-Link.example.", true},  // one final dot
        {u"192.168.0.10", true},
        {u"999.1.1.1", true},  // a name of digits the resolver may try
        {u"fe80::1", true},
        {u"::ffff:10.0.0.1", true},
        {label63 + u"." + label63, true},
        {label63 + u"a", false},
        {(label63 + u".") + (label63 + u".") + (label63 + u".") + std::u16string(61, u'b'), true},  // 253
        {(label63 + u".") + (label63 + u".") + (label63 + u".") + std::u16string(62, u'b'), false},
        {u"", false},
        {u".", false},
        {u"a..b", false},
        {u"under_score", false},
        {u"h\u00f6st", false},
        {u"host name", false},
        {u"host\nname", false},
        {std::u16string(u"ho\0st", 5), false},
        {u"[fe80::1]", false},
    };
    // The length is passed along because one host contains a NUL. Read as a C string it would end
    // at ho, which is a valid name, and the row would no longer test the NUL.
    for (const Case& c : cases)
        EXPECT_EQ(PSocket::IsHostName(PString(c.host.c_str(), static_cast<int>(c.host.size()))), c.taken)
            << WideToUtf8String(PString(c.host.c_str(), static_cast<int>(c.host.size())).GetText()).GetText();
}

TEST(PSocket, NameLookup)
{
    EXPECT_TRUE(PSocket::IsNumericIPv4(u"10.0.0.1"));
    // This address and the next are well formed but do not name a single host. The next one also
    // equals the all-ones value that a host name gives in ToSystemAddress.
    EXPECT_FALSE(PSocket::IsNumericIPv4(u"0.0.0.0"));
    EXPECT_FALSE(PSocket::IsNumericIPv4(u"255.255.255.255"));
    EXPECT_FALSE(PSocket::IsNumericIPv4(u"host"));
    PSocketAddress out(u"", 4321, PSOCKET_ADDRESS_NONE);
    ASSERT_EQ(PSocket::ResolveHostName(u"10.0.0.1", out), PSOCKET_OK);
    EXPECT_EQ(U(out.GetAddress()), u"10.0.0.1");
    EXPECT_EQ(out.GetType(), PSOCKET_ADDRESS_IPV4);
    ASSERT_EQ(PSocket::ResolveHostName(u"localhost", out), PSOCKET_OK);  // from /etc/hosts
    EXPECT_EQ(out.GetAddress().StartsWith(u"127."), true);
    EXPECT_EQ(out.GetPort(), 4321);  // kept
    // The invalid top-level domain is reserved and does not resolve, but a machine without a
    // working name server may report a more general failure, so two codes are accepted.
    uint32_t missing = PSocket::ResolveHostName(u"no-such-host.invalid", out);
    EXPECT_TRUE(missing == PSOCKET_ERR_HOST_NOT_FOUND || missing == PSOCKET_ERR_FAILED) << missing;
}

TEST(PSocket, BluetoothWithoutAnAdapter)
{
    // This machine has no Bluetooth adapter: discovery cannot start or finds
    // nothing, and both lists stay empty.
    PArrayString addresses, names;
    // With an entry already in the list, an empty list after a failure proves that the call clears
    // its output instead of leaving it untouched.
    addresses.Add(u"stale");
    uint32_t result = PSocket::EnumerateBluetoothDevices(addresses, names);
    EXPECT_TRUE(result == 1 || result == 23 || result == 0) << result;
    if (result != 0) {
        EXPECT_EQ(addresses.GetCount(), 0u);
        EXPECT_EQ(names.GetCount(), 0u);
    }
}

}  // namespace
