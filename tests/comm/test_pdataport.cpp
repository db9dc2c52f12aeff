/*
 * Checks what PDataPort itself adds around a concrete port, then how port names are parsed and
 * opened. The public calls such as Read() and Write() pass on to the Do... methods, which
 * ScriptedPort answers from preset members, and write a trace only after success. TraceRecorder
 * receives those traces while it is alive, so most tests create it before the calls they watch.
 * The factory tests at the end need no scripted port and no device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comm/pdataport.h"
#include "comm/tracerecorder.h"

namespace {

// A port that answers from fixed results and counts what the wrappers ask.
class ScriptedPort : public PDataPort {
public:
    explicit ScriptedPort(uint32_t flags = 0) : PDataPort(flags) {}

    uint32_t GetPortType() const override { return 99; }
    // The count shows whether a trace was formatted, since each port trace begins with the name.
    // It is mutable because this method is const.
    const PChar* GetName() const override
    {
        ++nameCalls;
        return u"COM3";
    }
    PString GetDescription() const override { return PString(u"scripted"); }

    bool DoReadByte(uint8_t* out, uint32_t) override
    {
        *out = nextByte;
        return succeed;
    }
    bool DoWriteByte(uint8_t) override { return succeed; }
    // Copies at most count bytes and does not use them up, so a second call starts with the same
    // bytes again.
    bool DoRead(uint8_t* buffer, uint32_t count, uint32_t* got, uint32_t) override
    {
        uint32_t n = count < incoming.size() ? count : static_cast<uint32_t>(incoming.size());
        // An empty vector may give a null pointer, which memcpy must not be handed even for a
        // length of 0.
        if (n)
            std::memcpy(buffer, incoming.data(), n);
        *got = n;
        return succeed;
    }
    bool DoWrite(const uint8_t*, uint32_t) override { return succeed; }
    void DoFlush() override { ++flushes; }

    bool succeed = true;
    uint8_t nextByte = 0;
    std::vector<uint8_t> incoming;
    int flushes = 0;
    mutable int nameCalls = 0;
};

// The bracketed character is shown for 0x20 up to 0x7F. The neighbours 0x1F and 0x80 mark both
// ends of that range and appear as hexadecimal only.
TEST(DataPortTrace, ByteTraces)
{
    struct Case {
        bool send;
        uint8_t byte;
        const char* text;
    } cases[] = {
        {true, 'A', "COM3: SENT: 0x41 [A]\n"},
        {true, 0x0D, "COM3: SENT: 0x0D\n"},
        {false, 0x0A, "COM3: RECV: 0x0A\n"},
        {false, ' ', "COM3: RECV: 0x20 [ ]\n"},
        {false, 0x7F, "COM3: RECV: 0x7F [\x7F]\n"},
        {false, 0x80, "COM3: RECV: 0x80\n"},
        {true, 0x1F, "COM3: SENT: 0x1F\n"},
    };
    TraceRecorder trace;
    for (const Case& c : cases) {
        ScriptedPort port;
        port.nextByte = c.byte;
        uint8_t b = 0;
        EXPECT_TRUE(c.send ? port.WriteByte(c.byte) : port.ReadByte(&b, 0));
        EXPECT_EQ(trace.Take(), std::vector<std::string>{c.text}) << c.text;
    }
    EXPECT_EQ(TraceRecorder::LastUserValue(), 7);
}

TEST(DataPortTrace, BufferTracesEndWithTwoLineFeeds)
{
    TraceRecorder trace;
    ScriptedPort port;
    const uint8_t at[] = {'A', 'T', 0x0D};
    EXPECT_TRUE(port.Write(at, 3));
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"COM3: SENT: BUF: 0x41 0x54 0x0D [AT.] 3 bytes total\n\n"});

    uint8_t buffer[8];
    // Starts at 99 to show that a read without data sets the count to 0. Such a read still
    // succeeds and is traced with an empty buffer.
    uint32_t got = 99;
    EXPECT_TRUE(port.Read(buffer, sizeof(buffer), &got, 0));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"COM3: RECV: BUF: [] 0 bytes total\n\n"});

    port.incoming = {0x00, 'o', 'k', 0xFF, '%'};
    // Asks for 4 of the 5 bytes, so the '%' appears neither in the result nor in the trace. 0x00
    // and 0xFF are shown as dots.
    EXPECT_TRUE(port.Read(buffer, 4, &got, 0));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"COM3: RECV: BUF: 0x00 0x6F 0x6B 0xFF [.ok.] 4 bytes total\n\n"});
}

TEST(DataPortTrace, FailuresTraceNothingAndResultsPassThrough)
{
    TraceRecorder trace;
    ScriptedPort port;
    port.succeed = false;
    uint8_t b = 0;
    uint32_t got = 0;
    const uint8_t data[] = {1, 2};
    // The results come back unchanged, and a failed call leaves no trace from the base class; a
    // port that wants one has to write it itself.
    EXPECT_FALSE(port.ReadByte(&b, 10));
    EXPECT_FALSE(port.WriteByte(1));
    EXPECT_FALSE(port.Read(&b, 1, &got, 10));
    EXPECT_FALSE(port.Write(data, 2));
    EXPECT_TRUE(trace.Take().empty());
}

TEST(DataPortTrace, FlushTracesThenFlushes)
{
    ScriptedPort port;
    {
        TraceRecorder trace;
        port.Flush();
        EXPECT_EQ(trace.Take(), std::vector<std::string>{"COM3: Flushing data port...\n"});
        EXPECT_EQ(port.flushes, 1);
    }
    // Without a callback nothing is formatted: the name is never even asked.
    port.nameCalls = 0;
    port.Flush();
    uint8_t b = 0;
    uint32_t got = 0;
    port.incoming = {1, 2, 3};
    EXPECT_TRUE(port.ReadByte(&b, 0));
    EXPECT_TRUE(port.WriteByte(b));
    EXPECT_TRUE(port.Read(&b, 1, &got, 0));
    EXPECT_TRUE(port.Write(&b, 1));
    EXPECT_EQ(port.flushes, 2);
    EXPECT_EQ(port.nameCalls, 0);
}

TEST(DataPortTrace, SynchronousFlagWarnsAtConstruction)
{
    TraceRecorder trace;
    ScriptedPort plain(PDATAPORT_FLAG_ANDROID_BLUETOOTH);
    EXPECT_TRUE(trace.Take().empty());
    // The additional bit 0x100 shows that flags are kept as given: 0x101 comes back. The warning
    // carries no port name because it is written while the base class is constructed, when the
    // override of GetName() is not yet in effect.
    ScriptedPort synchronous(PDATAPORT_FLAG_NO_ASYNC_IO | 0x100);
    EXPECT_EQ(synchronous.GetFlags(), 0x101u);
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"WARNING: Asynchronous data port I/O has been disabled!"});
}

TEST(DataPortTrace, FormatsWideArgumentsAndStopsWhenCleared)
{
    TraceRecorder trace;
    DataPortTrace(u"%s=%u %c", u"port", 5u, static_cast<int>(u'x'));
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"port=5 x"});
    // Clears the callback while the recorder still exists, so the empty result is due to the
    // clearing and not to a missing recorder.
    SetDataPortTraceCallback(nullptr, 0);
    EXPECT_FALSE(IsDataPortTraceOn());
    DataPortTrace(u"gone");
    EXPECT_TRUE(trace.Take().empty());
}

TEST(DataPortFactory, NetworkAddresses)
{
    struct Case {
        const PChar* name;
        const PChar* prefix;
        const PChar* host;
        uint32_t port;
        uint32_t type;
    } cases[] = {
        {u"tcp://10.1.2.3:2000", u"tcp://", u"10.1.2.3", 2000, PDATAPORT_ADDRESS_IPV4},
        {u"tcp://[fe80::1]:23", u"tcp://", u"fe80::1", 23, PDATAPORT_ADDRESS_IPV6},
        {u"udp://192.168.0.10:35000", u"udp://", u"192.168.0.10", 35000, PDATAPORT_ADDRESS_IPV4},
        // No ':' at all: empty host, the port read from the whole text.
        {u"tcp://obdlink", u"tcp://", u"", 0, PDATAPORT_ADDRESS_IPV4},
        {u"tcp://10.1.2.3", u"tcp://", u"", 10, PDATAPORT_ADDRESS_IPV4},
        {u"tcp://:35000", u"tcp://", u"", 35000, PDATAPORT_ADDRESS_IPV4},
        {u"tcp://host:port", u"tcp://", u"host", 0, PDATAPORT_ADDRESS_IPV4},
        {u"tcp://[fe80::1", u"tcp://", u"[fe80:", 1, PDATAPORT_ADDRESS_IPV4},
    };
    for (const Case& c : cases) {
        PDataPortNetAddress a = ParseDataPortNetAddress(PString(c.name), c.prefix);
        EXPECT_EQ(a.host, c.host) << WideToUtf8String(c.name).GetText();
        EXPECT_EQ(a.port, c.port) << WideToUtf8String(c.name).GetText();
        EXPECT_EQ(a.addressType, c.type) << WideToUtf8String(c.name).GetText();
    }
}

TEST(DataPortFactory, NamesThatOpenNothing)
{
    TraceRecorder trace;
    const PChar* names[] = {
        u"", u"CO", u"TCP://10.1.2.3:23", u"Tcp://10.1.2.3:23", u"usb", u"USB", u"androidbluetooth://00:11:22:33:44:55",
        u"tcp://obdlink", u"bluetoothsocket://00:11:22:33:44:55", u"dev/ttyS0", u"./ttyS0",
    };
    for (const PChar* name : names) {
        EXPECT_EQ(OpenDataPortByName(PString(name), 0), nullptr) << WideToUtf8String(name).GetText();
        EXPECT_EQ(OpenDataPortByName(PString(name), PDATAPORT_FLAG_ANDROID_BLUETOOTH), nullptr);
    }
    // None of them was mistaken for a serial port.
    EXPECT_FALSE(trace.Saw("CreateFile"));

    // A UDP port opens without a peer: nothing is bound or connected.
    PDataPort* udp = OpenDataPortByName(u"udp://", 0);
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(udp->GetPortType(), PDATAPORT_TYPE_UDP);
    // The caller owns the port that the factory returns and has to delete it.
    delete udp;
}

}  // namespace
