#include <gtest/gtest.h>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/pdataportrs232.h"
#include "comm/platform/pserialdevice.h"
#include "comm/tracerecorder.h"
#include "sim/ptypair.h"
#include "sim/simserialfolders.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A pseudo-terminal pair whose slave the factory opens by name.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.IsValid());
        PSerialSetDeviceDirectory(pty.GetDirectory().c_str());
    }
    void TearDown() override { PSerialSetDeviceDirectory(nullptr); }

    std::unique_ptr<PDataPortRs232> OpenPort(uint32_t flags = 0)
    {
        PDataPort* port = OpenDataPortByName(Utf8ToWideString(pty.GetPortName().c_str()), flags);
        return std::unique_ptr<PDataPortRs232>(static_cast<PDataPortRs232*>(port));
    }

    PtyPair pty{"ttyPTY0"};
};

TEST_F(SerialPortTest, FactoryOpensARawPortNamedAfterTheIdentifier)
{
    // The pair starts raw; a cooked line shows that opening makes it raw.
    termios cooked;
    ASSERT_EQ(tcgetattr(pty.GetSlave(), &cooked), 0);
    cooked.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(pty.GetSlave(), TCSANOW, &cooked), 0);
    PtyLineState before;
    ASSERT_TRUE(pty.ReadLine(&before));
    ASSERT_TRUE(before.canonical && before.echo);
    auto port = OpenPort();
    ASSERT_TRUE(port);
    EXPECT_EQ(port->GetPortType(), PDATAPORT_TYPE_RS232);
    EXPECT_EQ(PString(port->GetName()), u"ttyPTY0");
    EXPECT_EQ(port->GetDescription(), u"ttyPTY0");
    PtyLineState line;
    ASSERT_TRUE(pty.ReadLine(&line));
    EXPECT_FALSE(line.canonical);
    EXPECT_FALSE(line.echo);
    EXPECT_TRUE(line.eightBits);
    EXPECT_FALSE(line.parityEnabled);
    EXPECT_FALSE(line.hardwareFlow);
    EXPECT_FALSE(line.softwareFlow);
}

TEST_F(SerialPortTest, BytesBothWays)
{
    auto port = OpenPort();
    ASSERT_TRUE(port);
    // Every byte value crosses unchanged: no CR/LF mapping, no echo.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(port->Write(all.data(), 256));
    EXPECT_EQ(pty.Receive(256, 2000), all);
    ASSERT_TRUE(port->WriteByte('\r'));
    EXPECT_EQ(pty.Receive(1, 2000), std::vector<uint8_t>{'\r'});

    ASSERT_TRUE(pty.Send(all));
    std::vector<uint8_t> got;
    uint8_t b = 0;
    while (got.size() < 10 && port->ReadByte(&b, 1000))
        got.push_back(b);
    uint8_t buffer[512];
    uint32_t n = 0;
    while (got.size() < 256 && port->Read(buffer, sizeof(buffer), &n, 1000))
        got.insert(got.end(), buffer, buffer + n);
    EXPECT_EQ(got, all);
    EXPECT_TRUE(pty.Receive(1, 20).empty());  // nothing echoed back
}

TEST_F(SerialPortTest, ReadTimeOuts)
{
    auto port = OpenPort();
    ASSERT_TRUE(port);
    uint8_t b = 0;
    uint8_t buffer[16];
    uint32_t got = 7;

    // A time-out of 0 does not wait for a byte: the device sends one only
    // once the reads returned (or, should they wait, after ten seconds,
    // which they would then take).
    {
        std::mutex lock;
        std::condition_variable changed;
        bool returned = false;
        std::thread device([&] {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait_for(hold, std::chrono::seconds(10), [&] { return returned; });
            pty.Send({0x66});
        });
        const bool byteRead = port->ReadByte(&b, 0);
        const bool read = port->Read(buffer, sizeof(buffer), &got, 0);  // 0 bytes is a failure
        {
            std::lock_guard<std::mutex> hold(lock);
            returned = true;
        }
        changed.notify_all();
        device.join();
        EXPECT_FALSE(byteRead);
        EXPECT_FALSE(read);
        EXPECT_EQ(got, 0u);
        // The byte sent after them is still there for the next read.
        EXPECT_TRUE(port->ReadByte(&b, 5000));
        EXPECT_EQ(b, 0x66);
    }

    // A time-out is waited out in full before the read gives up (a busy
    // machine can only make the wait longer).
    auto start = Clock::now();
    EXPECT_FALSE(port->ReadByte(&b, 60));
    EXPECT_GE(MsSince(start), 55);
    start = Clock::now();
    EXPECT_FALSE(port->Read(buffer, sizeof(buffer), &got, 30));
    EXPECT_GE(MsSince(start), 25);

    // A byte arriving during a long wait ends it: the read returns with the
    // byte long before its minute is up.
    std::thread device([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.Send({0x55});
    });
    start = Clock::now();
    EXPECT_TRUE(port->ReadByte(&b, 60000));
    EXPECT_LT(MsSince(start), 30000);
    EXPECT_EQ(b, 0x55);
    device.join();

    // Bytes already there are taken with time-out 0.
    ASSERT_TRUE(pty.Deliver({1, 2, 3}));
    ASSERT_TRUE(port->ReadByte(&b, 500));
    EXPECT_TRUE(port->Read(buffer, sizeof(buffer), &got, 0) || port->Read(buffer, sizeof(buffer), &got, 500));
}

TEST_F(SerialPortTest, FlushDiscardsPendingInput)
{
    auto port = OpenPort();
    ASSERT_TRUE(port);
    ASSERT_TRUE(pty.Send({'S', 'T', 'A', 'L', 'E'}));
    uint8_t b = 0;
    ASSERT_TRUE(port->ReadByte(&b, 1000));  // the bytes have arrived
    TraceRecorder trace;
    port->Flush();
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"ttyPTY0: Flushing data port...\n"});
    EXPECT_FALSE(port->ReadByte(&b, 20));
    ASSERT_TRUE(pty.Send({'>'}));
    ASSERT_TRUE(port->ReadByte(&b, 1000));
    EXPECT_EQ(b, '>');
}

TEST_F(SerialPortTest, ByteReadsTakeWhatHasArrivedInOneGo)
{
    // What has arrived is read at once and handed out byte by byte, each
    // byte traced as it is handed out; a buffer read gets those bytes
    // first; closing forgets them.
    auto port = OpenPort();
    ASSERT_TRUE(port);
    ASSERT_TRUE(pty.Deliver({'4', '1', ' ', '0', 'D'}));
    TraceRecorder trace;
    uint8_t b = 0;
    ASSERT_TRUE(port->ReadByte(&b, 1000));
    EXPECT_EQ(b, '4');
    EXPECT_TRUE(port->HasBufferedInput());
    ASSERT_TRUE(port->ReadByte(&b, 0));
    EXPECT_EQ(b, '1');
    EXPECT_EQ(trace.Take(), (std::vector<std::string>{"ttyPTY0: RECV: 0x34 [4]\n", "ttyPTY0: RECV: 0x31 [1]\n"}));
    ASSERT_TRUE(pty.Send({'>'}));
    uint8_t buffer[16];
    uint32_t got = 0;
    ASSERT_TRUE(port->Read(buffer, sizeof buffer, &got, 1000));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), " 0D");
    EXPECT_FALSE(port->HasBufferedInput());
    ASSERT_TRUE(port->ReadByte(&b, 1000));
    EXPECT_EQ(b, '>');

    ASSERT_TRUE(pty.Deliver({'A', 'B'}));
    ASSERT_TRUE(port->ReadByte(&b, 1000));
    EXPECT_TRUE(port->HasBufferedInput());
    static_cast<PDataPortRs232Termios*>(port.get())->Close();
    EXPECT_FALSE(port->HasBufferedInput());
    EXPECT_FALSE(port->ReadByte(&b, 0));
}

TEST_F(SerialPortTest, SetParametersIsReadBackOnTheOtherSide)
{
    struct Case {
        uint32_t baud, dataBits, parity, stopBits;
        bool flag;
        bool odd, stick, checked;
    } cases[] = {
        {9600, 8, 2, 0, false, false, false, false},
        {9600, 7, 3, 2, true, true, false, true},  // still 8 data bits and one stop bit
        {38400, 8, 0, 0, false, false, false, true},
        {10400, 8, 1, 0, false, true, true, true},
        {115200, 8, 4, 0, false, false, true, true},
        {150000, 8, 2, 0, false, false, false, false},  // no standard code
        {1000000, 8, 9, 1, false, false, false, false},  // unknown parity: none
        {500000, 8, 2, 0, true, false, false, false},
    };
    auto port = OpenPort();
    ASSERT_TRUE(port);
    // The pseudo-terminal driver clears PARENB on every change, so the parity
    // shows in the bits it keeps: odd, stick (mark/space) and input checking.
    for (const Case& c : cases) {
        ASSERT_TRUE(port->SetParameters(c.baud, c.dataBits, c.parity, c.stopBits, c.flag)) << c.baud;
        PtyLineState line;
        ASSERT_TRUE(pty.ReadLine(&line));
        EXPECT_EQ(line.outputSpeed, c.baud);
        EXPECT_EQ(line.inputSpeed, c.baud);
        EXPECT_EQ(line.parityOdd, c.odd) << c.baud << " parity " << c.parity;
        EXPECT_EQ(line.parityStick, c.stick) << c.baud << " parity " << c.parity;
        EXPECT_EQ(line.parityChecked, c.checked) << c.baud << " parity " << c.parity;
        EXPECT_TRUE(line.eightBits);
        EXPECT_FALSE(line.twoStopBits);
        EXPECT_FALSE(line.hardwareFlow);
        EXPECT_FALSE(line.softwareFlow);
        EXPECT_FALSE(line.canonical);
    }
    // The line still carries bytes after the changes.
    ASSERT_TRUE(port->WriteByte('Z'));
    EXPECT_EQ(pty.Receive(1, 1000), std::vector<uint8_t>{'Z'});

    TraceRecorder trace;
    EXPECT_FALSE(port->SetParameters(0, 8, 2, 0, false));
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"SetCommState() failed. GetLastError() = 22.\n"});
}

TEST_F(SerialPortTest, OpenRefusals)
{
    TraceRecorder trace;
    auto port = OpenPort();
    ASSERT_TRUE(port);
    // Twice without closing: the first open stays intact.
    EXPECT_FALSE(port->Open(PString(u"ttyPTY0")));
    EXPECT_EQ(trace.Take(),
              std::vector<std::string>{"Port handle not INVALID_HANDLE_VALUE. Must be already open. Returning FALSE...\n"});
    ASSERT_TRUE(port->WriteByte('1'));
    EXPECT_EQ(pty.Receive(1, 1000), std::vector<uint8_t>{'1'});
    trace.Take();

    // Exclusive: a second port on the same device fails, also for root.
    EXPECT_EQ(OpenPort(), nullptr);
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"CreateFile(\"" + pty.GetDirectory() +
                                                     "/ttyPTY0\") failed. GetLastError() = 16.\n"});

    PDataPortRs232Termios fresh(0);
    EXPECT_FALSE(fresh.Open(PString()));
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"Port identifier is empty! Returning FALSE...\n"});

    // After Close the device opens again.
    EXPECT_TRUE(port->Close());
    EXPECT_TRUE(port->Close());
    auto again = OpenPort();
    EXPECT_TRUE(again);
}

TEST_F(SerialPortTest, NamesLeavingTheDeviceFolderAreRefused)
{
    // Links that would resolve to the pseudo-terminal if the name were used.
    std::string dotted = pty.GetDirectory() + "/tty..";
    ASSERT_EQ(symlink((pty.GetDirectory() + "/ttyPTY0").c_str(), dotted.c_str()), 0);
    std::string sub = pty.GetDirectory() + "/ttysub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(symlink((pty.GetDirectory() + "/ttyPTY0").c_str(), (sub + "/x").c_str()), 0);

    struct Case {
        std::u16string name;
        const char* error;
    } cases[] = {
        {u"tty..", "22"},
        {u"ttysub/x", "22"},
        {u"tty../ttyPTY0", "22"},
        {u"tty" + std::u16string(300, u'x'), "36"},
        {u"ttyMISSING", "2"},
    };
    for (const Case& c : cases) {
        TraceRecorder trace;
        PString name(c.name.c_str());
        EXPECT_EQ(OpenDataPortByName(name, 0), nullptr);
        std::vector<std::string> texts = trace.Take();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind("CreateFile(\"", 0), 0u) << texts[0];
        EXPECT_NE(texts[0].find(std::string("GetLastError() = ") + c.error + ".\n"), std::string::npos) << texts[0];
    }
    unlink((sub + "/x").c_str());
    rmdir(sub.c_str());
    unlink(dotted.c_str());
}

TEST_F(SerialPortTest, AbsolutePathsMustLeadToATerminalUnderDev)
{
    // The pair's link lives outside /dev and leads to the slave under
    // /dev/pts; both the link and the slave's own path open.
    const std::string link = pty.GetDirectory() + "/ttyPTY0";
    char* slave = realpath(link.c_str(), nullptr);
    ASSERT_NE(slave, nullptr);
    const std::string slavePath = slave;
    free(slave);
    ASSERT_EQ(slavePath.rfind("/dev/", 0), 0u) << slavePath;
    for (const std::string& path : {link, slavePath}) {
        std::unique_ptr<PDataPort> port(OpenDataPortByName(Utf8ToWideString(path.c_str()), 0));
        ASSERT_TRUE(port) << path;
        EXPECT_EQ(port->GetPortType(), PDATAPORT_TYPE_RS232);
        EXPECT_EQ(PString(port->GetName()), Utf8ToWideString(path.c_str()));
        ASSERT_TRUE(port->Write(reinterpret_cast<const uint8_t*>("A"), 1));
        EXPECT_EQ(pty.Receive(1, 1000), std::vector<uint8_t>{'A'}) << path;
    }

    const std::string plain = pty.GetDirectory() + "/plain";
    { std::ofstream(plain) << "not a device"; }
    const std::string toFile = pty.GetDirectory() + "/link-to-file";
    ASSERT_EQ(symlink("/etc/hostname", toFile.c_str()), 0);
    struct Case {
        std::string path;
        const char* error;
    } cases[] = {
        {"/dev/null", "25"},          // a character device, but no terminal
        {plain, "13"},                // outside /dev
        {toFile, "13"},               // a link leading outside /dev
        {"/dev", "13"},               // a folder
        {"/dev/ttyNOTHERE9", "2"},
        {"/" + std::string(300, 'x'), "36"},
    };
    for (const Case& c : cases) {
        TraceRecorder trace;
        EXPECT_EQ(OpenDataPortByName(Utf8ToWideString(c.path.c_str()), 0), nullptr) << c.path;
        EXPECT_TRUE(trace.Saw("CreateFile(\"" + c.path + "\") failed. GetLastError() = " + c.error + ".\n"))
            << c.path;
    }
    unlink(toFile.c_str());
    unlink(plain.c_str());
}

TEST_F(SerialPortTest, FactoryNameRulesIgnoreCaseForSerialPrefixes)
{
    for (const char* name : {"com4", "COM4", "TTYS0", "tTyUSB9", "cu.usbserial", "CU.x"}) {
        TraceRecorder trace;
        EXPECT_EQ(OpenDataPortByName(Utf8ToWideString(name), 0), nullptr);
        // Each went to the serial port, which found no such device.
        EXPECT_TRUE(trace.Saw("CreateFile(\"" + pty.GetDirectory() + "/" + name + "\") failed. GetLastError() = 2.\n"))
            << name;
    }
    // The flag only warns; the port still works.
    TraceRecorder trace;
    auto port = OpenPort(PDATAPORT_FLAG_NO_ASYNC_IO);
    ASSERT_TRUE(port);
    EXPECT_EQ(port->GetFlags(), PDATAPORT_FLAG_NO_ASYNC_IO);
    EXPECT_TRUE(trace.Saw("WARNING: Asynchronous data port I/O has been disabled!"));
}

TEST_F(SerialPortTest, WriteGuardGivesUpOnAStalledDevice)
{
    auto port = OpenPort();
    ASSERT_TRUE(port);
    TraceRecorder trace;
    // Nobody reads the master: the line's buffers fill and the write stalls.
    std::vector<uint8_t> flood(1 << 20, 'x');
    auto start = Clock::now();
    EXPECT_FALSE(port->Write(flood.data(), static_cast<uint32_t>(flood.size())));
    // It gives up rather than hanging on (however slow the machine).
    EXPECT_LT(MsSince(start), 30000);
    EXPECT_EQ(trace.Take(), std::vector<std::string>{"WriteFile() timeout. GetLastError() = 110.\n"});
}

TEST_F(SerialPortTest, VanishedDeviceFailsWithTraces)
{
    auto port = OpenPort();
    ASSERT_TRUE(port);
    pty.Vanish();
    TraceRecorder trace;
    uint8_t b = 0;
    auto start = Clock::now();
    // The read fails at once rather than waiting out its minute.
    EXPECT_FALSE(port->ReadByte(&b, 60000));
    EXPECT_FALSE(port->WriteByte('A'));
    EXPECT_LT(MsSince(start), 30000);
    std::vector<std::string> texts = trace.Take();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("ReadFile() failed. GetLastError() = ", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("WriteFile() failed. GetLastError() = ", 0), 0u) << texts[1];
    port->Flush();
}

TEST(SerialPort, ClosedPortFailsWithSystemErrors)
{
    TraceRecorder trace;
    PDataPortRs232Termios port(0);
    uint8_t b = 0;
    uint32_t got = 0;
    EXPECT_FALSE(port.SetParameters(9600, 8, 2, 0, false));
    EXPECT_FALSE(port.ReadByte(&b, 0));
    EXPECT_FALSE(port.Read(&b, 1, &got, 10));
    EXPECT_FALSE(port.Write(&b, 1));
    port.DoFlush();
    EXPECT_EQ(trace.Take(), (std::vector<std::string>{
                                "GetCommState() failed. GetLastError() = 9.\n",
                                "ReadFile() failed. GetLastError() = 9.\n",
                                "ReadFile() failed. GetLastError() = 9.\n",
                                "WriteFile() failed. GetLastError() = 9.\n",
                            }));
}

TEST(SerialPort, EnumerationListsOnlyPortsWithADevice)
{
    SimSerialFolders folders;
    ASSERT_TRUE(folders.IsValid());
    folders.AddClassEntry("console", false);
    folders.AddClassEntry("tty0", false);
    folders.AddUart("ttyS0");
    folders.AddClassEntry("ttyS1", true, "0");  // a legacy port without a UART
    folders.AddUart("ttyS10");
    folders.AddClassEntry("ttyUSB0", true);
    folders.AddClassEntry("ttyACM1", true);
    folders.AddClassEntry("rfcomm0", false);  // bound Bluetooth serial ports have no device entry
    folders.AddClassEntry("rfcomm12", false);
    folders.AddClassEntry("rfcommX", false);
    PArrayString names;
    PSerialEnumerate(folders.GetTtyClassDirectory().c_str(), &names);
    std::vector<std::string> found;
    for (uint32_t i = 0; i < names.GetCount(); ++i)
        found.push_back(WideToUtf8String(names.GetAt(i).GetText()).GetText());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"rfcomm0", "rfcomm12", "ttyACM1", "ttyS0", "ttyS10", "ttyUSB0"}));

    PArrayString none;
    PSerialEnumerate((folders.GetTtyClassDirectory() + "/missing").c_str(), &none);
    EXPECT_EQ(none.GetCount(), 0u);
}

// The port list and the factory through the settable folders: a paired
// Bluetooth adapter bound as rfcomm0 is listed and opens like any serial
// port.
TEST(SerialPort, BoundBluetoothPortIsListedAndOpens)
{
    SimSerialFolders folders;
    ASSERT_TRUE(folders.IsValid());
    PtyPair bluetooth("rfcomm0", folders.GetDeviceDirectory());
    PtyPair usb("ttyUSB0", folders.GetDeviceDirectory());
    ASSERT_TRUE(bluetooth.IsValid() && usb.IsValid());
    folders.AddClassEntry("rfcomm0", false);
    folders.AddClassEntry("ttyUSB0", true);
    folders.AddClassEntry("ttyS0", true, "0");
    PSerialSetDeviceDirectory(folders.GetDeviceDirectory().c_str());
    PSerialSetTtyClassDirectory(folders.GetTtyClassDirectory().c_str());

    PArrayString names;
    EnumerateDataPorts(&names, nullptr);
    ASSERT_EQ(names.GetCount(), 2u);
    EXPECT_EQ(names.GetAt(0), u"rfcomm0");
    EXPECT_EQ(names.GetAt(1), u"ttyUSB0");
    EXPECT_TRUE(IsSerialPortName(u"rfcomm0"));
    EXPECT_FALSE(IsSerialPortName(u"RFCOMM0"));
    std::unique_ptr<PDataPort> port(OpenDataPortByName(u"rfcomm0", 0));
    ASSERT_TRUE(port);
    EXPECT_EQ(port->GetPortType(), PDATAPORT_TYPE_RS232);
    ASSERT_TRUE(port->Write(reinterpret_cast<const uint8_t*>("ATI\r"), 4));
    std::vector<uint8_t> got = bluetooth.Receive(4, 2000);
    EXPECT_EQ(std::string(got.begin(), got.end()), "ATI\r");

    PSerialSetDeviceDirectory(nullptr);
    PSerialSetTtyClassDirectory(nullptr);
    EXPECT_STREQ(PSerialGetTtyClassDirectory(), "/sys/class/tty");
}

TEST(SerialPort, EnumerateDataPortsSortsAndTraces)
{
    PArrayString names;
    PArrayString descriptions;
    names.Add(u"stale");
    descriptions.Add(u"stale");
    TraceRecorder trace;
    EnumerateDataPorts(&names, &descriptions);
    std::vector<std::string> texts = trace.Take();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "PDataPortRs232Win32::EnumValidPorts()");
    EXPECT_EQ(texts[1], "Valid RS232 port list:");
    ASSERT_EQ(texts.size(), 2u + names.GetCount());
    ASSERT_EQ(names.GetCount(), descriptions.GetCount());
    for (uint32_t i = 0; i < names.GetCount(); ++i) {
        EXPECT_EQ(names.GetAt(i), descriptions.GetAt(i));
        EXPECT_TRUE(IsSerialPortName(names.GetAt(i)));
        EXPECT_EQ(texts[2 + i], std::string("Data Port: ") + WideToUtf8String(names.GetAt(i).GetText()).GetText());
        if (i > 0) {
            EXPECT_LT(names.GetAt(i - 1).Compare(names.GetAt(i)), 0);
        }
    }
    EnumerateDataPorts(nullptr, &descriptions);
    EnumerateDataPorts(nullptr, nullptr);
    EXPECT_EQ(descriptions.GetCount(), names.GetCount());
}

}  // namespace
