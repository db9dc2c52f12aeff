// The Superchips driver's Linq protocol and connection against the dongle
// simulator: wire bytes and checksum, the automatic answers to what the
// dongle says, damaged messages, the paged XML files, the identity and
// refusals, opening, searching, pinging and re-establishing.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "comm/pdataport.h"
#include "comm/platform/pserialdevice.h"
#include "foundation/pxml.h"
#include "foundation/pxmltinyxml.h"
#include "obdii/obdiidtc.h"
#include "sim/loopbackpeer.h"
#include "sim/simserialfolders.h"
#include "superchipsdrivertestkit.h"

namespace {

// The length comes from strlen, so the terminating zero is left out and the text cannot hold a
// zero byte of its own.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// Sets the driver's checksum beside the simulator's separate implementation, so that a mistake in
// one is not hidden by the same mistake in the other. The fixed values pin both to a known result,
// and the empty run pins that a null pointer with length zero is accepted and gives 0xFF.
TEST(SuperchipsLinqChecksum, MatchesTheReferenceAndTheBitwiseForm)
{
    const std::vector<uint8_t> abc = Bytes("abc");
    EXPECT_EQ(LinqChecksum(abc.data(), 3), 0x1F);
    EXPECT_EQ(SuperchipsSimChecksum(abc.data(), 3), 0x1F);
    EXPECT_EQ(LinqChecksum(nullptr, 0), 0xFF);

    // The table and the eight shifts agree on every byte after every
    // running value, and on long runs.
    for (uint32_t first = 0; first < 256; ++first) {
        // Steps of 15 give 18 second bytes from 0 to 255, both ends included, so 256 * 18 = 4608
        // pairs are compared. The ASSERT stops at the first pair that differs rather than
        // reporting thousands.
        for (uint32_t second = 0; second < 256; second += 15) {
            const uint8_t pair[] = {uint8_t(first), uint8_t(second)};
            ASSERT_EQ(LinqChecksum(pair, 2), SuperchipsSimChecksum(pair, 2)) << first << " " << second;
        }
    }
    // The seed is fixed, so the 4096 bytes are the same on every run and a failure can be
    // repeated.
    std::mt19937 random(76);
    std::vector<uint8_t> run(4096);
    for (uint8_t& byte : run)
        byte = static_cast<uint8_t>(random());
    EXPECT_EQ(LinqChecksum(run.data(), uint32_t(run.size())), SuperchipsSimChecksum(run.data(), run.size()));
}

TEST(SuperchipsLinqMessage, DescriptionsAndTheCatalogue)
{
    struct Case {
        uint8_t type;
        uint16_t value1, value2;
        const char* payload;
        const char16_t* text;
    };
    // The expected text depends on the type first and then on one or both values. A value may also
    // carry a number into the text: 505 is shown as 50.5 %, and 0x7003 as page 3. Each type has at
    // least one row that ends in its UNKNOWN text, which pins the fallback for values the
    // catalogue does not list.
    const Case cases[] = {
        {'F', 1, 0, "", u"Return to Main Loop"},
        {'F', 1, 0x5A5A, "", u"Idle in Main Loop"},
        {'F', 5, 10, "", u"DAQ Configure"},
        {'F', 11, 5, "", u"Reboot Dongle"},
        {'F', 12, 7, "", u"Read Vehicle DTC's"},
        {'F', 10, 0x55AA, "", u"Acknowledge"},
        {'F', 10, 3, "", u"UNKNOWN SUB-FUNCTION MESSAGE"},
        {'F', 7, 0, "", u"UNKNOWN FUNCTION MESSAGE"},
        {'S', 5, 0x55DE, "", u"Function Complete"},
        {'S', 5, 0x0E42, "", u"Error Status Idle"},
        {'S', 10, 505, "", u"Percent Complete with last digit in tenths [50.5 %]"},
        {'S', 10, 0x7003, "", u"XML File Pages Message (Page Number 3)"},
        {'S', 10, 0x4443, "", u"DAQ PIDs Supported"},
        {'S', 10, 0x1234, "", u"UNKNOWN STATUS MESSAGE"},
        {'M', 0, 0, "Reading", u"Message: Reading"},
        {'M', 17, 0, "", u"Message: UNKNOWN MESSAGE DESCRIPTION"},
        {'P', 4, 0, "Continue?", u"Prompt - GUI Prompt Yes(1) or No(0): Continue?"},
        {'P', 9, 0, "", u"UNKNOWN PROMPT MESSAGE"},
        {'E', 0, 529, "", u"Error - GUI Prompt None: The vehicle must NOT be moving or running to use this feature"},
        {'E', 0xFFFF, 0, "", u"Error - GUI Response of Exit or Other: UNKNOWN MESSAGE DESCRIPTION"},
        {'E', 8, 0, "", u"UNKNOWN ERROR MESSAGE"},
        {'X', 0, 0, "", u"UNKNOWN MESSAGE"},
    };
    for (const Case& c : cases) {
        LinqMessage message;
        message.MessageType = c.type;
        message.MessageValue1 = c.value1;
        message.MessageValue2 = c.value2;
        // The payload is copied up to its terminating zero, so the rows with "" leave PLData
        // empty. The error row with 529 shows that a text can then come from the message's number
        // instead.
        for (const char* p = c.payload; *p; ++p)
            message.PLData.Add(uint8_t(*p));
        EXPECT_EQ(dbtest::Utf8(LinqDescribeMessage(message)), dbtest::Utf8(PString(c.text)))
            << c.type << " " << c.value1 << "/" << c.value2;
    }
}

TEST_F(SuperchipsDriverTest, TheFirstRequestsCarryIndexesOneAndTwo)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The dongle leaves the first request alone: nothing else is sent
    // between the two requests.
    sim.InjectFault(SuperchipsSimFault::kNoAcknowledge);
    // The missing acknowledgement costs the whole 100 ms wait, and the index moves on all the
    // same: the next request goes out as number two, not as number one again.
    EXPECT_FALSE(driver->ReturnToMainLoop(100));
    EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::ReturnToMainLoop() acknowledge failed!"));
    EXPECT_TRUE(driver->DAQStart(500));
    EXPECT_TRUE(driver->IsDaqActive());
    const std::vector<SuperchipsSimMessage> sent = TakeHostMessages();
    // The count is asserted because the two lines after it index into the vector.
    ASSERT_EQ(sent.size(), 2u);
    // The index follows the first byte, high byte first, then come the type (0x46 is 'F') and the
    // two values in the same byte order. The second message therefore differs in 00 02 for the
    // index, 00 05 and 00 01 for the values, and in its last byte.
    EXPECT_EQ(HexText(sent[0].bytes), "B5 00 01 46 00 01 00 00 00 00 BE 0E");
    EXPECT_EQ(HexText(sent[1].bytes), "B5 00 02 46 00 05 00 01 00 00 BE 39");
}

TEST_F(SuperchipsDriverTest, AnswersWhatTheDongleSaysBeforeLookingAtIt)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The dongle would answer the reboot; here only the driver's answers
    // count.
    sim.InjectFault(SuperchipsSimFault::kSilence, 100);
    struct Case {
        std::vector<uint8_t> message;
        std::vector<std::string> answers;
        int32_t lastError;
    };
    // One driver runs through all the rows, so their order matters: the last error stays at -1
    // until the first 'E' message and is then replaced by each later one. An acknowledgement
    // (0x55AA) from the dongle gets no answer, or the two sides would acknowledge each other
    // without end. Both errors are acknowledged first; 529 then brings a reboot request, while 17
    // brings a second 'E' message with the value 0.
    const Case cases[] = {
        {LinqBytes('S', 10, 0x7000, {0, 0, 0, 1}), {"S 000A/55AA"}, -1},
        {LinqBytes('F', 10, 0x55AA), {}, -1},
        {LinqBytes('S', 1, 0x5A5A), {}, -1},
        {LinqBytes('M', 0, 0, Bytes("Busy")), {"M 0000/55AA"}, -1},
        {LinqBytes('E', 0, 529), {"E 0000/55AA", "F 000B/0005"}, 529},
        {LinqBytes('E', 3, 17), {"E 0003/55AA", "E 0003/0000"}, 17},
    };
    for (const Case& c : cases) {
        sim.SendRaw(c.message);
        ASSERT_TRUE(driver->ReadLinqMessageWithTimeout(1000));
        EXPECT_EQ(driver->GetLastErrorMessageEnum(), c.lastError);
        // TakeHostMessages hands over only what was sent since the last call, so each row sees its
        // own answers. Eleven characters cover the type and both values, as in "S 000A/55AA", and
        // leave out the rest of the text.
        std::vector<std::string> answers;
        for (const SuperchipsSimMessage& sent : TakeHostMessages())
            answers.push_back(sent.Text().substr(0, 11));
        EXPECT_EQ(answers, c.answers) << HexText(c.message);
    }
    EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::DoesErrorRequireDeviceReset() Received fatal error. Dongle reboot "
                       "required!"));
    EXPECT_TRUE(Logged("LinqMessage Description = Message: Busy"));
}

TEST_F(SuperchipsDriverTest, ADamagedMessageIsDroppedAndTheWaitGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        SuperchipsSimFault fault;
        const char* logged;
    };
    const Case cases[] = {
        {SuperchipsSimFault::kBadChecksum, "ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() invalid message "
                                           "checksum (received 0x"},
        {SuperchipsSimFault::kBadEndByte,
         "ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout() invalid of message byte (0xbd)!"},
    };
    for (const Case& c : cases) {
        // The trace is emptied for each fault, so the count of one below belongs to this round
        // alone.
        trace.Clear();
        sim.InjectFault(c.fault);
        // The reboot still has to succeed although one of the dongle's messages was damaged: the
        // driver may neither give up on it nor take it for the one it waits for.
        EXPECT_TRUE(driver->RebootDongle(1000));
        EXPECT_EQ(CountLogged(c.logged), 1u);
        EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::RebootDongle() success!"));
    }
    // A stray byte ahead of a message is skipped.
    sim.SendRaw({0x00, 0x42});
    sim.SendRaw(LinqBytes('S', 11, 0x55DE));
    EXPECT_TRUE(driver->WaitForSpecificMessage('S', 11, 0x55DE, true, 1000));
    EXPECT_EQ(CountLogged("skipping unknown start of message byte (0x42)!"), 1u);
}

TEST_F(SuperchipsDriverTest, ReadsPagedXmlFiles)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // Small pages: the status file comes in many.
    sim.SetXmlPageSize(16);
    EXPECT_TRUE(driver->ReadDongleStatusVehicleStatus(2000));
    EXPECT_TRUE(Logged("Status: Vehicle connected"));
    EXPECT_TRUE(Logged("VehicleTypeEnum: 2"));
    // 151 bytes in pages of 16 make nine full pages (144 bytes) and a tenth with the last 7.
    EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::ReadXmlFile() got XML file setup data! XmlTotalFileLength = 151 "
                       "XmlNumberOfPages = 10 XmlPageBlockSize = 16"));
    std::vector<std::string> answers;
    for (const SuperchipsSimMessage& sent : TakeHostMessages())
        answers.push_back(sent.Text().substr(0, 11));
    // The request, the setup, ten pages and the completion acknowledged.
    ASSERT_EQ(answers.size(), 13u);
    EXPECT_EQ(answers.front(), "F 000B/0001");
    EXPECT_EQ(answers[1], "S 000B/55AA");
    EXPECT_EQ(answers.back(), "S 000B/55AA");
    // The comparisons above look only at the first, second and last messages. The simulator's own
    // count covers the pages in between, none of which may be left without an acknowledgement.
    EXPECT_EQ(sim.GetUnacknowledgedCount(), 0);
}

TEST_F(SuperchipsDriverTest, ABadXmlTransferFails)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* logged;
    };
    // The size limit belongs to the XML library code and not to the driver, so the value found
    // here is kept and put back after each case. Otherwise the limit of 100 would still hold for
    // later tests.
    const uint64_t limit = PXmlGetDocumentSizeLimit();
    const Case cases[] = {
        {"lost page", [&] { sim.InjectFault(SuperchipsSimFault::kLostPage); },
         "ObdiiInterfaceSuperchips::ReadXmlFile() error reading XML page message!"},
        {"not XML", [&] { sim.SetDocument(11, "Vehicle connected, no markup"); },
         "ObdiiInterfaceSuperchips::ReadXmlFile() XML parsing failed!"},
        {"too long", [&] { PXmlSetDocumentSizeLimit(100); },
         "ObdiiInterfaceSuperchips::ReadXmlFile() XML file exceeds the document size limit!"},
    };
    sim.SetXmlPageSize(32);
    for (const Case& c : cases) {
        trace.Clear();
        // The fault is arranged just before the read it is meant for. The lambdas capture by
        // reference and act on the fixture's simulator only when called, not when the table is
        // built.
        c.arrange();
        EXPECT_FALSE(driver->ReadDongleStatusVehicleStatus(300)) << c.name;
        EXPECT_TRUE(Logged(c.logged)) << c.name;
        EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::ReadDongleStatusVehicleStatus() XML failed!")) << c.name;
        // The checks above are EXPECTs, so a failed one does not skip this clean-up and spoil the
        // next case.
        sim.SetDocument(11, "");
        PXmlSetDocumentSizeLimit(limit);
    }

    // A setup message without the three numbers.
    PXmlTinyXml document(PXML_TEXT_UTF16);
    // The message is sent before the read begins, so it is already on its way when ReadXmlFile
    // starts to wait. Its first value, 11, is the file number asked for in the next line.
    sim.SendRaw(LinqBytes('S', 11, 0x7000, {0, 0, 0, 40, 0, 0}));
    EXPECT_FALSE(driver->ReadXmlFile(document, 11, 300));
    EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::ReadXmlFile() invalid XML file setup data!"));
}

TEST_F(SuperchipsDriverTest, IdentityAndRefusals)
{
    // Everything in this test has to work on a driver that has no port and no dongle.
    StartWithoutPort();
    PString text;
    EXPECT_EQ(driver->GetInterfaceType(), 9u);
    EXPECT_EQ(dbtest::Utf8(driver->GetName(text)), "Superchips");
    EXPECT_EQ(dbtest::Utf8(driver->GetDescription(text)), "Vivid Linq");
    EXPECT_EQ(driver->GetProtocol(), 0x41010014u);
    EXPECT_FALSE(driver->IsObdiiMessageInterface());
    double volts = 1.0;
    EXPECT_EQ(driver->GetBatteryVoltage(volts), kObdiiStatusNotImplemented);
    EXPECT_EQ(driver->AddPassFilter(0x6B, 0xF1), kObdiiStatusNotImplemented);
    EXPECT_EQ(driver->AddMixedModePassFilter(0x7E8, 0xFFF), kObdiiStatusNotImplemented);
    EXPECT_EQ(driver->AddFlowControlFilter(0x7E8, 0x7E0), kObdiiStatusNotImplemented);
    // This filter is refused with a status of its own, unlike the three above it.
    EXPECT_EQ(driver->AddFlowControlExtendedAddressFilter(1, 2), kObdiiStatusInvalidMessageFilter);
    ObdiiMessage request;
    EXPECT_FALSE(driver->RealSendObdiiMessage(request));
    EXPECT_TRUE(Logged("ObdiiInterfaceSuperchips::RealSendObdiiMessage() NOT IMPLEMENTED!"));

    // Another protocol is refused before any port is looked for.
    EXPECT_EQ(driver->OpenConnection(OBDII_ISO15765_11BIT_500), kObdiiStatusProtocolNotSupported);
    EXPECT_FALSE(Logged("Searching for Superchips interface..."));

    // A long payload is dumped by its ends.
    LinqMessage message;
    // Each byte equals its index, so a logged value also tells which element was printed.
    for (int i = 0; i < 50; ++i)
        message.PLData.Add(uint8_t(i));
    trace.Clear();
    driver->DumpLinqMessage(message, 7);
    // Of the 50 bytes the first 20 (0 to 19) and the last 20 (30 to 49) are logged, and the ten in
    // the middle are left out. The lines below check both edges of that gap.
    EXPECT_EQ(CountLogged("LinqMessage.PLData["), 40u);
    EXPECT_TRUE(Logged("LinqMessage.PLData[19] = 0x13"));
    EXPECT_FALSE(Logged("LinqMessage.PLData[20] = 0x14"));
    EXPECT_TRUE(Logged("LinqMessage.PLData[30] = 0x1e"));
    EXPECT_TRUE(Logged("LinqMessage.MessageType = 0x00 [UNKNOWN TYPE]"));

    // The name is given in lower case although the driver calls itself "Superchips", so the lookup
    // must not depend on case. The caller owns the object returned, hence the unique_ptr.
    std::unique_ptr<ObdiiInterface> made(CreateObdiiInterfaceForSearch(u"superchips", u"Vivid Linq", &instance));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetInterfaceType(), kObdiiInterfaceTypeSuperchips);
    EXPECT_EQ(made->GetInstance(), &instance);
}

// Runs once for each link in the list below, and the requests have to be the same over TCP and
// over a serial line.
TEST_P(SuperchipsDriverLinkTest, OpensOnThePortGiven)
{
    ASSERT_NO_FATAL_FAILURE(Start(GetParam()));
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Found Superchips interface!"));
    EXPECT_TRUE(Logged("OBD-II connection opened successfully!"));
    EXPECT_EQ(SuperchipsStatusEvents(), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    std::vector<std::string> requests;
    // Only the 'F' requests are compared, since the driver's acknowledgements are mixed in with
    // them. The messages are taken before the ping, so that its traffic does not count.
    for (const SuperchipsSimMessage& sent : TakeHostMessages()) {
        if (sent.type == 'F')
            requests.push_back(sent.Text().substr(0, 11));
    }
    // Detection (the stream stopped, the status read), then the main loop
    // and the status again.
    EXPECT_EQ(requests, (std::vector<std::string>{"F 0005/0002", "F 000B/0001", "F 0001/0000", "F 000B/0001"}));
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Interface ping successful!"));
    EXPECT_EQ(driver->CloseConnection(), kObdiiStatusSuccess);
    // Closing sets the index back, so the next connection again starts its requests at one.
    EXPECT_EQ(driver->GetMessageIndex(), 1);
}

// A link kind missing from this list is not tested by the TEST_P above, and nothing would report
// it.
INSTANTIATE_TEST_SUITE_P(Links, SuperchipsDriverLinkTest,
                         ::testing::Values(SuperchipsLink::kTcp, SuperchipsLink::kSerial), SuperchipsLinkName);

TEST_F(SuperchipsDriverTest, AGoneDongleFailsThePingAndTheOpen)
{
    ASSERT_NO_FATAL_FAILURE(Start(SuperchipsLink::kSerial));
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    sim.Vanish();
    EXPECT_EQ(driver->PingInterface(), kObdiiStatusInterfaceCommFailure);
    EXPECT_TRUE(Logged("Interface ping failed!"));
    // The driver still holds the port it was given, so the open fails there with a communication
    // failure and does not turn into a search that finds nothing.
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
}

// A search that meets only what the test puts in its way: private serial
// folders and the local service on a loopback port of the test's choosing.
class SuperchipsSearchTest : public SuperchipsDriverTest {
protected:
    // The service port starts out as one nobody listens on, so a search finds no service until a
    // test points it at one. If the folders are not valid, the ASSERT keeps the test body from
    // running, and with it a search of the machine's real ports.
    void SetUp() override
    {
        SuperchipsDriverTest::SetUp();
        ASSERT_TRUE(folders.IsValid());
        PSerialSetDeviceDirectory(folders.GetDeviceDirectory().c_str());
        PSerialSetTtyClassDirectory(folders.GetTtyClassDirectory().c_str());
        PointService(UnusedTcpPort());
    }
    // The simulator may have been given a pointer to one of the pairs, so the base class is torn
    // down before the pairs are destroyed.
    void TearDown() override
    {
        SuperchipsDriverTest::TearDown();
        ports.clear();
        PSerialSetTtyClassDirectory(nullptr);
    }
    // The settings are built anew on each call: everything except the port returns to its default,
    // and a later call replaces the port set by an earlier one.
    void PointService(uint16_t port)
    {
        ObdiiSuperchipsSettings settings;
        settings.servicePort = port;
        ObdiiSuperchipsSetSettings(settings);
    }
    // A port has to exist as a device and also be listed in the class folder for the search to
    // meet it. The pairs are held by pointer, so a reference returned here stays good when the
    // vector grows.
    PtyPair& AddSerialPort(const char* name)
    {
        ports.emplace_back(new PtyPair(name, folders.GetDeviceDirectory()));
        folders.AddUart(name);
        return *ports.back();
    }

    // Declared before the ports, so it is destroyed after them and the directory outlives the
    // devices in it.
    SimSerialFolders folders;
    std::vector<std::unique_ptr<PtyPair>> ports;
};

TEST_F(SuperchipsSearchTest, FindsTheLocalService)
{
    ASSERT_TRUE(sim.ServeTcp());
    // The port number is known only once the simulator is serving, so this has to follow ServeTcp.
    // It replaces the unused port chosen in SetUp.
    PointService(sim.GetTcpPort());
    folders.AddDanglingPort("ttyLINQ0");
    StartWithoutPort();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Superchips interface not found on ttyLINQ0!"));
    EXPECT_TRUE(Logged("Checking WiFi/WLAN..."));
    EXPECT_TRUE(Logged("Found Superchips interface on WiFi/WLAN!"));
    // After the search the driver keeps the connection it found as its own data port.
    EXPECT_EQ(driver->GetDataPort()->GetPortType(), uint32_t(PDATAPORT_TYPE_TCP));
}

TEST_F(SuperchipsSearchTest, AServiceThatHangsUpIsGoneAtOnce)
{
    // The service accepts and closes: each wait of the detection ends at
    // the read that finds the connection closed, rather than reading it
    // again until its time-out (seconds of spinning per open).
    TcpHangUp service;
    PointService(service.GetPort());
    StartWithoutPort();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceNotFound);
    EXPECT_EQ(service.GetAcceptedCount(), 1);
    EXPECT_LE(CountLogged("ReadLinqMessageWithTimeout() timeout!"), 2u);
    // And again on the reconnect, which searches anew.
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceNotFound);
    // The trace and the accepted count are not reset between the two opens, so these are totals:
    // one more connection, and at most two more time-outs.
    EXPECT_EQ(service.GetAcceptedCount(), 2);
    EXPECT_LE(CountLogged("ReadLinqMessageWithTimeout() timeout!"), 4u);

    // The service named as the data port: the open fails as for a dongle
    // that does not answer.
    trace.Clear();
    PDataPort* port = OpenDataPortByName(Utf8ToWideString(("tcp://127.0.0.1:" + std::to_string(service.GetPort())).c_str()), 0);
    ASSERT_TRUE(port);
    // This driver is made by hand rather than by the fixture's start, so the instance has to be
    // set here as well.
    driver.reset(new SuperchipsTestDriver(u"Superchips", port));
    driver->SetInstance(&instance);
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceCommFailure);
    EXPECT_LE(CountLogged("ReadLinqMessageWithTimeout() timeout!"), 2u);
}

TEST_F(SuperchipsSearchTest, FindsTheDongleOnASerialPortAmongDeadOnes)
{
    folders.AddDanglingPort("ttyLINQ0");
    // Unlike ttyLINQ0, this port has a real pseudo-terminal behind it, only with no simulator
    // serving it.
    AddSerialPort("ttyLINQ1");  // nobody answers there
    ASSERT_TRUE(sim.ServePty(&AddSerialPort("ttyLINQ2")));
    StartWithoutPort();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Superchips interface not found on ttyLINQ0!"));
    EXPECT_TRUE(Logged("Superchips interface not found on ttyLINQ1!"));
    EXPECT_TRUE(Logged("Found Superchips interface on ttyLINQ2!"));
    // The serial ports come first, and the search ends at the dongle, so the network is not tried
    // at all.
    EXPECT_FALSE(Logged("Checking WiFi/WLAN..."));
}

TEST_F(SuperchipsSearchTest, NothingFoundAndTheFourthFailureSearchesAgain)
{
    folders.AddDanglingPort("ttyLINQ0");
    StartWithoutPort();
    EXPECT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusInterfaceNotFound);
    // With no port held, the reconnect is a search of its own and reports that nothing was found,
    // not a communication failure.
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceNotFound);

    // A dongle that went away: each attempt fails on the port held...
    PtyPair& line = AddSerialPort("ttyLINQ1");
    ASSERT_TRUE(sim.ServePty(&line));
    // A successful open starts the count of failures afresh: despite the failed reconnect above,
    // four more attempts fail on the held port before it is given up.
    ASSERT_EQ(driver->OpenConnection(ALL_OBDII), kObdiiStatusSuccess);
    sim.Vanish();
    sim.Stop();
    // Attempts 0 to 3 are the four failures, and the call after the loop is the first that
    // searches. The dongle comes back only after the loop, on TCP instead of the serial line, so
    // success can come only from a new search.
    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusInterfaceCommFailure) << attempt;
    // ...until, past three, the port is dropped and the search finds the
    // dongle back on its service.
    ASSERT_TRUE(sim.ServeTcp());
    PointService(sim.GetTcpPort());
    trace.Clear();
    EXPECT_EQ(driver->ReEstablishVehicleCommunications(), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Found Superchips interface on WiFi/WLAN!"));
}

}  // namespace
