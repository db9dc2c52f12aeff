/*
 * Exercises the T21 USB HID data port without hardware, from parsing report descriptors and
 * finding the matching hidraw node up to whole transfers. The transfer tests run over a socket
 * pair: the port works on one end through a PHidRawDevice, and the test plays the adapter on the
 * other. Lengths inside the port include a leading id byte that the raw node leaves out of input
 * reports, so a 16-byte report counts as 17. Failures are checked by return value, byte count and
 * exact trace text, which TraceRecorder collects and Take() hands out and clears.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "comm/obdiidataportt21usbhid.h"
#include "comm/platform/phidrawdevice.h"
#include "comm/tracerecorder.h"
#include "sim/t16simulator.h"

namespace {

// A vendor-defined device with 16-byte input and output reports and no
// report ids, laid out as a T21 describes itself.
const std::vector<uint8_t>& kT21Descriptor = T16Simulator::T21ReportDescriptor();

// Feeds hand-made descriptors to the parser. A length is the longest report of its direction in
// whole bytes plus one for the id, and stays 0 when that direction has no report. In the numbered
// case input report 2 has 32 fields of 8 bits and gives 33, while output report 1 has 4 such
// fields and gives 5. The bit fields add up to 3 x 1 + 1 x 5 = 8 bits, one byte, and give 2.
TEST(HidReportDescriptor, ReportLengths)
{
    // In the push and pop case the size must be back at 8 bits when the input item comes: 2 x 8
    // bits are 2 bytes, so 3, whereas a size left at 16 would give 5. The long item behind it has
    // to be stepped over with its two data bytes. The oversized case multiplies two 32-bit maxima;
    // a 32-bit product would wrap round to 1 and look harmless.
    struct Case {
        const char* what;
        std::vector<uint8_t> descriptor;
        bool ok;
        uint16_t input, output;
        bool numbered;
    } cases[] = {
        {"T21", kT21Descriptor, true, 17, 17, false},
        {"numbered reports, the longest counts",
         {0x75, 0x08, 0x85, 0x01, 0x95, 0x08, 0x81, 0x02, 0x85, 0x02, 0x95, 0x20, 0x81, 0x02, 0x85, 0x01, 0x95, 0x04,
          0x91, 0x02},
         true, 33, 5, true},
        {"bit fields round up", {0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x75, 0x05, 0x95, 0x01, 0x81, 0x03}, true, 2, 0,
         false},
        {"push and pop restore the size",
         {0x75, 0x08, 0x95, 0x02, 0xA4, 0x75, 0x10, 0xB4, 0x81, 0x02, 0xFE, 0x02, 0x10, 0xAA, 0xBB}, true, 3, 0, false},
        {"feature reports are not counted", {0x75, 0x08, 0x95, 0x40, 0xB1, 0x02}, true, 0, 0, false},
        {"truncated item", {0x75, 0x08, 0x96, 0x10}, false, 0, 0, false},
        {"truncated long item", {0xFE, 0x05, 0x10, 0x00}, false, 0, 0, false},
        {"pop without push", {0xB4}, false, 0, 0, false},
        {"report id 0", {0x85, 0x00}, false, 0, 0, false},
        {"report beyond 65534 bytes", {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}, false,
         0, 0, false},
        {"empty", {}, true, 0, 0, false},
    };
    for (const Case& c : cases) {
        PHidReportLengths lengths;
        EXPECT_EQ(PHidParseReportDescriptor(c.descriptor.data(), static_cast<uint32_t>(c.descriptor.size()), &lengths),
                  c.ok)
            << c.what;
        // Lengths are compared only for accepted descriptors; what a refused one leaves in them is
        // not fixed here.
        if (!c.ok)
            continue;
        EXPECT_EQ(lengths.input, c.input) << c.what;
        EXPECT_EQ(lengths.output, c.output) << c.what;
        EXPECT_EQ(lengths.numbered, c.numbered) << c.what;
    }
}

// Builds a small imitation of the hidraw class folder and searches it. HID_ID holds bus, vendor
// and product in hexadecimal, padded to eight digits for the last two, so the match has to be by
// value. A node without a uevent file is passed over, and a missing root folder gives an empty
// name.
TEST(HidRawFind, MatchesVendorAndProductFromUevent)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/drivalto-hidraw-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string root = folder;
    auto add = [&](const std::string& name, const char* uevent) {
        std::string device = root + "/" + name + "/device";
        mkdir((root + "/" + name).c_str(), 0755);
        mkdir(device.c_str(), 0755);
        if (uevent)
            std::ofstream(device + "/uevent") << uevent;
    };
    add("hidraw0", "DRIVER=hid-generic\nHID_ID=0003:0000046D:0000C52B\nHID_NAME=Receiver\n");
    add("hidraw1", nullptr);
    add("hidraw3", "DRIVER=hid-generic\nHID_ID=0003:00001808:00005555\nHID_NAME=T21\n");
    // Same ids as hidraw3 but created after it: the search must still answer hidraw2, so the
    // result follows the node names and not the order of creation.
    add("hidraw2", "HID_ID=0003:00001808:00005555\n");
    EXPECT_STREQ(PHidRawFind(root.c_str(), 0x1808, 0x5555).GetText(), "hidraw2");
    EXPECT_STREQ(PHidRawFind(root.c_str(), 0x046D, 0xC52B).GetText(), "hidraw0");
    EXPECT_TRUE(PHidRawFind(root.c_str(), 0x1808, 0x5556).IsEmpty());
    EXPECT_TRUE(PHidRawFind((root + "/none").c_str(), 0x1808, 0x5555).IsEmpty());
    std::system(("rm -rf '" + root + "'").c_str());
}

// The adapter's side of a report stream: one message per report, as a raw
// HID node delivers them (without the id byte of an unnumbered device).
class T21PortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        // SOCK_SEQPACKET keeps message borders, so one send is one report and a short report stays
        // short. A stream socket would run queued reports together.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        adapter = fds[1];
        auto* device = new PHidRawDevice;
        int error = 0;
        ASSERT_TRUE(device->Attach(fds[0], kT21Descriptor.data(), static_cast<uint32_t>(kT21Descriptor.size()), &error));
        port.reset(new ObdiiDataPortT21UsbHid(0, device));
    }
    void TearDown() override
    {
        // ReadFailures closes this end itself and sets it to -1; without the check the same
        // descriptor number would be closed twice.
        if (adapter >= 0)
            close(adapter);
    }
    // ASSERT_EQ leaves only this helper, not the test that calls it, which is why the callers wrap
    // it in ASSERT_NO_FATAL_FAILURE.
    void AdapterSends(const std::vector<uint8_t>& report) { ASSERT_EQ(send(adapter, report.data(), report.size(), 0), static_cast<ssize_t>(report.size())); }
    // Takes one message without waiting. An empty result means that nothing was queued, which the
    // tests use to show that a refused write sent nothing.
    std::vector<uint8_t> AdapterReceives()
    {
        uint8_t buffer[512];
        ssize_t n = recv(adapter, buffer, sizeof(buffer), MSG_DONTWAIT);
        return n > 0 ? std::vector<uint8_t>(buffer, buffer + n) : std::vector<uint8_t>();
    }

    int adapter = -1;
    std::unique_ptr<ObdiiDataPortT21UsbHid> port;
};

// Consecutive byte values from first on, so a lost, shifted or mixed-up byte shows: Frame(0x60, 4)
// is 60 61 62 63.
std::vector<uint8_t> Frame(uint8_t first, size_t n = 16)
{
    std::vector<uint8_t> f(n);
    for (size_t i = 0; i < n; ++i)
        f[i] = static_cast<uint8_t>(first + i);
    return f;
}

TEST_F(T21PortTest, KindNamesAndByteTransfersRefused)
{
    EXPECT_EQ(port->GetPortType(), PDATAPORT_TYPE_T21_USB_HID);
    EXPECT_EQ(PString(port->GetName()), u"USB");
    EXPECT_EQ(port->GetDescription(), u"T21-USB-HID");
    TraceRecorder trace;
    // A report is already waiting, so ReadByte() fails because it is refused and not because there
    // is nothing to read.
    ASSERT_NO_FATAL_FAILURE(AdapterSends(Frame(1)));
    uint8_t b = 0;
    EXPECT_FALSE(port->ReadByte(&b, 100));
    EXPECT_FALSE(port->WriteByte(0x41));
    EXPECT_EQ(trace.Take(), (std::vector<std::string>{
                                "T21USBHID: ReadByte() does not work for T21 USB HID data ports.",
                                "T21USBHID: WriteByte() does not work for T21 USB HID data ports.",
                            }));
    EXPECT_TRUE(AdapterReceives().empty());
}

TEST_F(T21PortTest, WriteSendsOneOutputReport)
{
    // 15 bytes leave one byte of the report unused. What reaches the adapter is 1 id byte + 15
    // data bytes + 1 zero = 17 bytes, the full output length.
    std::vector<uint8_t> request = Frame(0x10, 15);
    ASSERT_TRUE(port->Write(request.data(), 15));
    std::vector<uint8_t> expected = {0x00};  // report id
    expected.insert(expected.end(), request.begin(), request.end());
    expected.push_back(0x00);                // the unused 16th byte
    EXPECT_EQ(AdapterReceives(), expected);

    // More than a report carries would lose bytes: refused, nothing sent.
    TraceRecorder trace;
    std::vector<uint8_t> tooLong = Frame(0, 17);
    EXPECT_FALSE(port->Write(tooLong.data(), 17));
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"T21USBHID: WriteFile() failed. BytesWritten = 0 GetLastError() = 90.\n"});
    EXPECT_TRUE(AdapterReceives().empty());
}

TEST_F(T21PortTest, ReadTakesOneInputReport)
{
    TraceRecorder trace;
    ASSERT_NO_FATAL_FAILURE(AdapterSends(Frame(0x40)));
    uint8_t buffer[64];
    uint32_t got = 0;
    ASSERT_TRUE(port->Read(buffer, 16, &got, 500));
    EXPECT_EQ(got, 16u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 16), Frame(0x40));
    std::vector<std::string> texts = trace.Take();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "T21USBHID: Received HID report. Report ID = 0.\n");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(texts[1].rfind("USB: RECV: BUF: 0x40 0x41", 0), 0u) << texts[1];

    // A smaller count takes the front of the next report; a larger one gets
    // no more than the report carries.
    ASSERT_NO_FATAL_FAILURE(AdapterSends(Frame(0x60)));
    ASSERT_NO_FATAL_FAILURE(AdapterSends(Frame(0x80)));
    // Takes 4 of 16 bytes. The other 12 are dropped with their report, since the next read begins
    // at 0x80 and not at 0x64.
    ASSERT_TRUE(port->Read(buffer, 4, &got, 500));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), Frame(0x60, 4));
    ASSERT_TRUE(port->Read(buffer, sizeof(buffer), &got, 500));
    EXPECT_EQ(got, 16u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), Frame(0x80));
}

TEST_F(T21PortTest, ReadFailures)
{
    TraceRecorder trace;
    uint8_t buffer[16];
    // Starts at a value other than 0 to show that a failed read resets the count.
    uint32_t got = 5;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port->Read(buffer, 16, &got, 40));
    // The limit lies 5 ms under the requested 40 ms, so slight differences in timing do not fail
    // the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(35));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(port->Read(buffer, 16, &got, 0));
    EXPECT_EQ(trace.Take(), (std::vector<std::string>{
                                "T21USBHID: ReadBufferWin32() timeout. GetLastError() = 110.\n",
                                "T21USBHID: ReadBufferWin32() timeout. GetLastError() = 110.\n",
                            }));

    // Ten bytes plus the id byte count as 11 against the expected 17. The short report is rejected
    // whole and none of it is reported as received.
    ASSERT_NO_FATAL_FAILURE(AdapterSends(Frame(0, 10)));
    EXPECT_FALSE(port->Read(buffer, 16, &got, 500));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(trace.Take(), std::vector<std::string>{
                                "T21USBHID: Error: *BytesRead != pCapabilities->InputReportByteLength. *BytesRead = 11 "
                                "pCapabilities->InputReportByteLength = 17 GetLastError() = 0.\n"});

    // The adapter is unplugged.
    close(adapter);
    adapter = -1;
    // A closed peer is reported with a text of its own, so callers can tell an unplugged adapter
    // from a timeout.
    EXPECT_FALSE(port->Read(buffer, 16, &got, 500));
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"T21USBHID: ReadFile() failed. GetLastError() = 5.\n"});
}

TEST_F(T21PortTest, WriteGivesUpWhenTheAdapterTakesNothing)
{
    TraceRecorder trace;
    std::vector<uint8_t> request = Frame(1, 15);
    bool ok = true;
    // Nobody reads the other end, so writes succeed until the socket buffer is full and the next
    // one times out. The bound only keeps the loop finite should that never happen.
    for (int i = 0; ok && i < 100000; ++i)
        ok = port->Write(request.data(), 15);
    EXPECT_FALSE(ok);
    std::vector<std::string> texts = trace.Take();
    ASSERT_FALSE(texts.empty());
    // The successful writes left their own traces before this one, hence the look at the last text
    // only.
    EXPECT_EQ(texts.back(), "T21USBHID: WaitForSingleObject() failed. BytesWritten = 0 GetLastError() = 110.\n");
}

TEST_F(T21PortTest, FlushDropsQueuedReports)
{
    ASSERT_NO_FATAL_FAILURE(AdapterSends(Frame(1)));
    ASSERT_NO_FATAL_FAILURE(AdapterSends(Frame(2)));
    port->Flush();
    uint8_t buffer[16];
    uint32_t got = 0;
    // Both queued reports must be gone, not just the first. The report sent afterwards shows that
    // the port still works after a flush.
    EXPECT_FALSE(port->Read(buffer, 16, &got, 10));
    ASSERT_NO_FATAL_FAILURE(AdapterSends(Frame(3)));
    ASSERT_TRUE(port->Read(buffer, 16, &got, 500));
    EXPECT_EQ(buffer[0], 3);
}

TEST(T21Port, WithoutADeviceTransfersFail)
{
    TraceRecorder trace;
    // A null device is allowed: transfers then fail with a trace of their own, and Flush() does no
    // more than trace.
    ObdiiDataPortT21UsbHid port(0, nullptr);
    EXPECT_FALSE(port.IsDeviceOpen());
    uint8_t buffer[16] = {0};
    uint32_t got = 0;
    EXPECT_FALSE(port.Read(buffer, 16, &got, 10));
    EXPECT_FALSE(port.Write(buffer, 15));
    port.Flush();
    EXPECT_EQ(trace.Take(), (std::vector<std::string>{
                                "T21USBHID: ReadFile() failed. GetLastError() = 19.\n",
                                "T21USBHID: WriteFile() failed. BytesWritten = 0 GetLastError() = 19.\n",
                                "USB: Flushing data port...\n",
                            }));
    // The searching constructor gives the same kind of port whether or not
    // an adapter is plugged in.
    ObdiiDataPortT21UsbHid searched(0);
    EXPECT_EQ(searched.GetPortType(), PDATAPORT_TYPE_T21_USB_HID);
}

}  // namespace
