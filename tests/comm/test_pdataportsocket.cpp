/*
 * Drives the network data ports against peers on the same machine: TCP opened directly, by name
 * and asynchronously, then UDP, and last a Bluetooth open that fails. Where a TCP peer is needed,
 * a TcpResponder runs a lambda that turns each received line into a reply, and the port connects
 * to whatever port number the responder got. Replies end in '>', which is how ReadUntilPrompt
 * knows that one is complete. A TraceRecorder has to exist before the open whose texts it is to
 * catch. Asynchronous connects move on through PollAsyncConnect, so those tests poll in a loop
 * with a deadline.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/pdataportsocket.h"
#include "sim/loopbackpeer.h"
#include "tracerecorder.h"

namespace {

PSocketAddress Local(uint16_t port)
{
    return PSocketAddress(u"127.0.0.1", port, PSOCKET_ADDRESS_IPV4);
}

// The time-out applies to each byte, not to the whole reply. When it runs out, the text gathered
// so far is returned without a '>', so the caller's comparison fails and shows what did arrive.
std::string ReadUntilPrompt(PDataPort& port, uint32_t timeoutMs = 2000)
{
    std::string reply;
    uint8_t byte;
    while (port.ReadByte(&byte, timeoutMs)) {
        reply += static_cast<char>(byte);
        if (byte == '>')
            break;
    }
    return reply;
}

TEST(PDataPortTCP, ByteExchangeWithAnAdapter)
{
    // The responder hands over the line without its '\r': "ATZ\r" on the wire compares equal to
    // "ATZ" here.
    TcpResponder adapter([](const std::string& line) { return line == "ATZ" ? std::string("ELM327 v1.5\r\r>") : "?\r\r>"; });
    TraceRecorder trace;
    PDataPortTCP port(0);
    ASSERT_TRUE(port.Open(Local(adapter.GetPort()), 5000));
    EXPECT_TRUE(trace.Saw("Opening TCP socket connection 127.0.0.1:" + std::to_string(adapter.GetPort()) + "..."));
    EXPECT_TRUE(trace.Saw("Socket successfully connected to 127.0.0.1:"));
    // The text stops at the colon because the system picks the local port number.
    EXPECT_TRUE(trace.Saw("Socket local address is 127.0.0.1:"));
    EXPECT_EQ(std::u16string(port.GetDescription().GetText()), u"tcp://127.0.0.1:" + std::u16string(PString::FromFormat(u"%u", adapter.GetPort()).GetText()));
    EXPECT_EQ(port.GetPortType(), PDATAPORT_TYPE_TCP);

    // Four single-byte writes must add up to one command, since the responder answers only when
    // the line is complete.
    for (char c : std::string("ATZ\r"))
        ASSERT_TRUE(port.WriteByte(static_cast<uint8_t>(c)));
    EXPECT_EQ(ReadUntilPrompt(port), "ELM327 v1.5\r\r>");
    uint8_t byte;
    EXPECT_FALSE(port.ReadByte(&byte, 0));  // nothing there: false at once

    ASSERT_TRUE(port.Write(reinterpret_cast<const uint8_t*>("X\r"), 2));
    uint8_t buffer[32];
    uint32_t got = 0;
    std::string reply;
    // TCP keeps no message bounds, so "?\r\r>" may come in several pieces; they are joined until
    // the prompt is among them.
    while (reply.find('>') == std::string::npos && port.Read(buffer, sizeof buffer, &got, 2000))
        reply.append(reinterpret_cast<char*>(buffer), got);
    EXPECT_EQ(reply, "?\r\r>");
}

TEST(PDataPortTCP, PeerCloseShowsAsEmptyReads)
{
    // The responder takes the reply "<close>" as an order to end the connection; the text itself
    // does not reach the port.
    TcpResponder adapter([](const std::string&) { return std::string("<close>"); });
    PDataPortTCP port(0);
    ASSERT_TRUE(port.Open(Local(adapter.GetPort()), 5000));
    EXPECT_FALSE(port.IsGone());
    ASSERT_TRUE(port.Write(reinterpret_cast<const uint8_t*>("\r"), 1));
    uint8_t buffer[8];
    // Starts at a value other than 0, so the check below proves that Read stored the count.
    uint32_t got = 99;
    // The end of the stream is a successful read of 0 bytes. The return value alone does not
    // reveal it; the count or IsGone does.
    ASSERT_TRUE(port.Read(buffer, sizeof buffer, &got, 2000));
    EXPECT_EQ(got, 0u);
    // The end of the stream was met: the port is gone, for byte reads too.
    EXPECT_TRUE(port.IsGone());
    uint8_t byte;
    // A byte read has no count to report, so it answers false here just as on a time-out; IsGone
    // tells the two apart.
    EXPECT_FALSE(port.ReadByte(&byte, 2000));
    EXPECT_TRUE(port.IsGone());
    port.Flush();  // returns although the socket stays readable at its end
    // A new connection is a port again.
    ASSERT_TRUE(port.Open(Local(adapter.GetPort()), 5000));
    // The same object was opened again without a Close in between, and that alone clears the gone
    // state.
    EXPECT_FALSE(port.IsGone());
}

TEST(PDataPortTCP, RefusedAndSilentConnects)
{
    TraceRecorder trace;
    // Nobody listens on this port, so the loopback connect is refused rather than left to time
    // out.
    uint16_t unused = UnusedTcpPort();
    PDataPortTCP port(0);
    EXPECT_FALSE(port.Open(Local(unused), 2000));
    EXPECT_TRUE(trace.Saw("Socket connection failed while connecting to 127.0.0.1:" + std::to_string(unused) + ".\n"));

    EXPECT_EQ(OpenTcpDataPort(Local(unused), 0, 2000), nullptr);

    // The factory answers null for a port that does not open.
    EXPECT_EQ(OpenDataPortByName(PString::FromFormat(u"tcp://127.0.0.1:%u", unused), 0), nullptr);
    EXPECT_EQ(OpenDataPortByName(u"tcp://127.0.0.1", 0), nullptr);  // no ':' before the port: host empty
}

TEST(PDataPortTCP, FactoryOpensByName)
{
    // Echoes the line and adds the prompt, so "0100\r" comes back as "0100>".
    TcpResponder adapter([](const std::string& line) { return line + ">"; });
    std::unique_ptr<PDataPort> port(OpenDataPortByName(PString::FromFormat(u"tcp://127.0.0.1:%u", adapter.GetPort()), 0));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->GetPortType(), PDATAPORT_TYPE_TCP);
    ASSERT_TRUE(port->Write(reinterpret_cast<const uint8_t*>("0100\r"), 5));
    EXPECT_EQ(ReadUntilPrompt(*port), "0100>");

    // The synchronous open by address is the same connect (the responder
    // serves one client at a time).
    port.reset();
    std::unique_ptr<PDataPortTCP> direct(OpenTcpDataPort(Local(adapter.GetPort()), 0, 2000));
    ASSERT_NE(direct, nullptr);
    // No PollAsyncConnect is needed after the synchronous open: it returns with the connect
    // already finished.
    EXPECT_TRUE(direct->IsConnectFinished());
    EXPECT_TRUE(direct->IsConnected());
    ASSERT_TRUE(direct->Write(reinterpret_cast<const uint8_t*>("ATI\r"), 4));
    EXPECT_EQ(ReadUntilPrompt(*direct), "ATI>");
}

TEST(PDataPortTCP, SeveralAsynchronousConnectsAtOnce)
{
    TcpResponder good([](const std::string& line) { return line + ">"; });
    uint16_t refused = UnusedTcpPort();
    std::vector<std::unique_ptr<PDataPortTCP>> ports;
    // The good connect stands between two refused ones, so a result stored for the wrong port
    // would show.
    ports.emplace_back(OpenTcpDataPortAsync(Local(refused), 0, 10000));
    ports.emplace_back(OpenTcpDataPortAsync(Local(good.GetPort()), 0, 10000));
    ports.emplace_back(OpenTcpDataPortAsync(Local(refused), 0, 10000));
    for (auto& p : ports)
        ASSERT_NE(p, nullptr);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool pending = true;
    while (pending && std::chrono::steady_clock::now() < deadline) {
        // Reset on each round, so the loop ends only after a round that found every port finished,
        // or at the deadline.
        pending = false;
        for (auto& p : ports) {
            // Every port is polled on each round, even when an earlier one is still pending; the
            // short-circuit below skips only the question whether it has finished.
            p->PollAsyncConnect();
            pending = pending || !p->IsConnectFinished();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(pending);
    // Finished only means that the attempt is over; IsConnected tells whether it worked.
    EXPECT_FALSE(ports[0]->IsConnected());
    EXPECT_TRUE(ports[1]->IsConnected());
    EXPECT_FALSE(ports[2]->IsConnected());
    // A finished failed connect keeps answering true and stays unconnected.
    EXPECT_TRUE(ports[0]->PollAsyncConnect());
    EXPECT_FALSE(ports[0]->IsConnected());

    ASSERT_TRUE(ports[1]->Write(reinterpret_cast<const uint8_t*>("ATI\r"), 4));
    EXPECT_EQ(ReadUntilPrompt(*ports[1]), "ATI>");
}

TEST(PDataPortTCP, AsynchronousConnectTimesOut)
{
    // 192.0.2.1 (TEST-NET-1) is never routed: the connect stays pending or
    // fails at once on a machine without a default route.
    TraceRecorder trace;
    std::unique_ptr<PDataPortTCP> port(OpenTcpDataPortAsync(PSocketAddress(u"192.0.2.1", 35000, PSOCKET_ADDRESS_IPV4), 0, 100));
    if (!port)
        GTEST_SKIP() << "no route for a pending connect";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Five seconds is far beyond the 100 ms given to the port, so it must be the port's own
    // time-out that ends the connect.
    while (!port->IsConnectFinished() && std::chrono::steady_clock::now() < deadline) {
        port->PollAsyncConnect();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(port->IsConnectFinished());
    EXPECT_FALSE(port->IsConnected());
    EXPECT_TRUE(trace.Saw("Socket connection timed out while connecting to 192.0.2.1:35000.") ||
                trace.Saw("Socket connection failed while connecting to 192.0.2.1:35000."));
}

TEST(PDataPortUDP, DatagramServesByteReadsAndForeignSendersAreIgnored)
{
    UdpEndpoint adapter;
    UdpEndpoint stranger("127.0.0.2");  // another host
    TraceRecorder trace;
    PDataPortUDP port(0);
    ASSERT_TRUE(port.Open(Local(adapter.GetPort())));
    EXPECT_TRUE(trace.Saw("Successfully created UDP socket for target address 127.0.0.1:"));
    ASSERT_TRUE(port.Write(reinterpret_cast<const uint8_t*>("0100\r"), 5));
    std::string request;
    uint16_t portOfAdapterClient = 0;
    // Also yields the port the request came from. The UDP port's socket has no number known
    // beforehand, and the replies below need it as their target.
    ASSERT_TRUE(adapter.Receive(request, 2000, &portOfAdapterClient));
    EXPECT_EQ(request, "0100\r");

    // A stranger's datagram comes first and must not be taken as the reply.
    ASSERT_TRUE(stranger.SendTo(portOfAdapterClient, "FAKE>"));
    ASSERT_TRUE(adapter.SendTo(portOfAdapterClient, "0123456789"));
    // Lets both datagrams queue up, so that the read meets the stranger's first and has to pass
    // over it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint8_t buffer[4];
    uint32_t got = 0;
    // Four bytes are asked of a ten-byte datagram. A bare socket read would lose the rest, so the
    // port has to keep it: "0123" comes now and "456789" from the byte reads below, which do not
    // wait.
    ASSERT_TRUE(port.Read(buffer, 4, &got, 2000));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "0123");
    EXPECT_TRUE(trace.Saw("UDP: Ignored a 5 byte UDP packet from 127.0.0.2:"));
    EXPECT_TRUE(trace.Saw("UDP: Received a 10 byte UDP packet from 127.0.0.1:"));
    std::string rest;
    uint8_t byte;
    while (port.ReadByte(&byte, 0))
        rest += static_cast<char>(byte);
    EXPECT_EQ(rest, "456789");

    // The adapter may answer from another port than the one it listens on.
    UdpEndpoint adapterReplyPort;
    ASSERT_TRUE(adapterReplyPort.SendTo(portOfAdapterClient, "41 00>"));
    ASSERT_TRUE(port.Read(buffer, 4, &got, 2000));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "41 0");
    // Takes the "0>" left over from "41 00>", so that the next Read starts on a new datagram.
    while (port.ReadByte(&byte, 0)) {
    }

    // An oversized datagram is dropped; the next one is read.
    ASSERT_TRUE(adapter.SendTo(portOfAdapterClient, std::string(2000, 'z')));
    ASSERT_TRUE(adapter.SendTo(portOfAdapterClient, "OK"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // One Read passes over the dropped datagram and returns the next; the caller sees neither a
    // failure nor a part of the 2000 bytes.
    ASSERT_TRUE(port.Read(buffer, 4, &got, 2000));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "OK");

    ASSERT_TRUE(adapter.SendTo(portOfAdapterClient, "junk"));
    // The datagram must have arrived before the flush; one that came later would survive it and
    // fail the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port.Flush();
    EXPECT_FALSE(port.ReadByte(&byte, 0));
    EXPECT_TRUE(port.Close());
}

TEST(PDataPortBluetoothSocket, WithoutAnAdapterTheOpenFailsWithATrace)
{
    TraceRecorder trace;
    PDataPortBluetoothSocket port(0);
    EXPECT_FALSE(port.Open(PSocketAddress(u"01:23:45:67:89:AB", 1, PSOCKET_ADDRESS_BLUETOOTH), 200));
    EXPECT_TRUE(trace.Saw("Opening Bluetooth socket connection 01:23:45:67:89:AB..."));
    // How far the open gets depends on the machine: without Bluetooth support the socket itself
    // cannot be created, otherwise the connect fails or times out. Any of these texts will do.
    EXPECT_TRUE(trace.Saw("Socket creation failed. Status = 6.") || trace.Saw("Error initiating socket connection") ||
                trace.Saw("Socket connection failed") || trace.Saw("Socket connection timed out"));
    // Five groups instead of the six of a Bluetooth address.
    EXPECT_EQ(OpenDataPortByName(u"bluetoothsocket://01:23:45:67:89", 0), nullptr);
    EXPECT_EQ(std::u16string(LookupBluetoothDeviceName(u"01:23:45:67:89:AB").GetText()), u"BluetoothDevice");
}

}  // namespace
