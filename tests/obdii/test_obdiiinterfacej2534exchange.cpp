// The J2534 driver's message exchange against the fake pass-thru library:
// what goes out for a message and what comes back of the device's records.

#include <string>

#include "j2534testkit.h"
#include "obdii/obdiilog.h"

namespace j2534test {
namespace {

using ::testing::ElementsAre;

// Joins the bytes as two-digit upper-case hex with single spaces, the form the fake uses in its
// call texts: 41 and 0D give "41 0D". A count of 0 gives an empty string without touching the
// pointer.
std::string Hex(const uint8_t* bytes, uint32_t count)
{
    std::string text;
    // Room for a space, two digits and the terminating null.
    char byte[4];
    for (uint32_t i = 0; i < count; ++i) {
        snprintf(byte, sizeof byte, i ? " %02X" : "%02X", bytes[i]);
        text += byte;
    }
    return text;
}

std::string Header(const ObdiiMessage& message)
{
    return Hex(message.GetHeaderBytes(), message.GetHeaderLength());
}

std::string Data(const ObdiiMessage& message)
{
    return Hex(message.GetData(), message.GetDataLength());
}

// A request to the 11-bit ECU whose request identifier is id.
ObdiiMessage Physical(uint32_t id, bool extended = false)
{
    ObdiiMessagePhysical message(id);
    // Splits the identifier high byte first, as it stands in a CAN record: 0x7E0 becomes 00 00 07
    // E0.
    const uint8_t header[] = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)};
    message.SetHeaderBytes(4, header);
    if (extended)
        message.SetExtendedAddress(0x12);
    const uint8_t data[] = {0x01, 0x00};
    message.SetData(2, data);
    // Returned as a plain ObdiiMessage, so the driver sees no more of the request than that type
    // holds.
    return message;
}

// Most tests open a channel, feed the fake with inject lines and collect the result with Receive,
// or pass a message to RealSendObdiiMessage and compare the recorded PassThruWriteMsgs. In an
// inject line the first number is the record's ProtocolID and the second its RxStatus; the bytes
// after them are header and data in one run.
class J2534ExchangeTest : public J2534Test {
protected:
    // The messages one receive pass queues; readsInPass: how often it read
    // the device.
    std::vector<ObdiiMessage> Receive()
    {
        std::vector<ObdiiMessage> messages;
        fake->ClearCalls();
        driver->RealReceivePendingObdiiMessages(0);
        // Counts reads of channel 101, the ISO 15765 channel after a CAN scan; a J1850 channel is
        // 100, so there this stays 0. It is taken before the queue is emptied below.
        readsInPass = CountCalls("PassThruReadMsgs(101, 10, 0)");
        ObdiiMessage message;
        // RealReceivePendingObdiiMessages has put the messages into the driver's queue, and this
        // loop takes them out. The bound of 100 ends it should the queue never run dry.
        while (driver->ReceiveObdiiMessage(message, 0) && messages.size() < 100)
            messages.push_back(message);
        return messages;
    }

    // Belongs to the latest Receive call, which overwrites it.
    long readsInPass = 0;
};

TEST_F(J2534ExchangeTest, RecordsBecomeMessagesWithTheChannelsHeader)
{
    struct Case {
        const char* setup;
        ObdiiProtocolCode protocol;
        const char* inject;
        const char* header;
        uint8_t extended;
        const char* data;
    };
    // The channel decides where the header ends: four bytes on CAN and for SUBARU_SSM, three on
    // J1850. RxStatus 0x80 marks an extended address, so in the last case the fifth byte, 12, goes
    // into the address field and the data starts at 61.
    const Case cases[] = {
        {"ecu can11 7E8", OBDII_ISO15765_11BIT_500, "inject 6 0 00 00 07 E8 41 00 BE 3F A8 13", "00 00 07 E8", 0,
         "41 00 BE 3F A8 13"},
        {"ecu vpw 10", OBDII_J1850VPW, "inject 1 0 48 6B 10 41 00 BE 3F A8 13", "48 6B 10", 0, "41 00 BE 3F A8 13"},
        {"", SUBARU_SSM, "inject 4 0 80 F0 10 05 FF 01 02", "80 F0 10 05", 0, "FF 01 02"},
        {"ecu can11 7E8", OBDII_ISO15765_11BIT_500, "inject 6 0x80 00 00 06 F1 12 61 01", "00 00 06 F1", 0x12,
         "61 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inject);
        ASSERT_NO_FATAL_FAILURE(Configure(std::string("reset\n") + c.setup));
        NewDriver();
        ASSERT_EQ(Open(c.protocol), kObdiiStatusSuccess);
        // Injected after Open, so the record is still waiting when Receive runs and cannot be
        // taken for an answer to the opening's own requests.
        ASSERT_NO_FATAL_FAILURE(Configure(c.inject));
        const std::vector<ObdiiMessage> messages = Receive();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(Header(messages[0]), c.header);
        EXPECT_EQ(messages[0].GetExtendedAddress(), c.extended);
        EXPECT_EQ(Data(messages[0]), c.data);
        // The message carries the driver's protocol code, not the ProtocolID of the record.
        EXPECT_EQ(messages[0].GetProtocol(), c.protocol);
        EXPECT_FALSE(messages[0].IsMixedModeCan());
    }
}

TEST_F(J2534ExchangeTest, IndicationsAreDroppedAndAThinnedBatchEndsThePass)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    std::string inject;
    // RxStatus 1 goes to the records 1, 4 and 7, so 7 of the 10 are real messages. The counter is
    // written in decimal but read as hex, which makes the last data byte 0x19.
    for (int i = 0; i < 10; ++i)
        inject += std::string("inject 6 ") + (i % 3 == 1 ? "1" : "0") + " 00 00 07 E8 41 0D " +
                  std::to_string(10 + i) + "\n";
    ASSERT_NO_FATAL_FAILURE(Configure(inject));
    const std::vector<ObdiiMessage> messages = Receive();
    ASSERT_EQ(messages.size(), 7u);
    EXPECT_EQ(Data(messages[0]), "41 0D 10");
    EXPECT_EQ(Data(messages[6]), "41 0D 19");
    // The device filled the batch of 10, but 7 remained after filtering. The pass compares what
    // remained, takes the batch as short and does not read again.
    EXPECT_EQ(readsInPass, 1);
    EXPECT_TRUE(Logged("7 Found an indication at index 7 and we're not returning indications. Filtering out..."));

    // A full batch asks again at once; an empty device answers at once.
    inject.clear();
    for (int i = 0; i < 12; ++i)
        inject += "inject 6 0 00 00 07 E8 41 0D 01\n";
    ASSERT_NO_FATAL_FAILURE(Configure(inject));
    EXPECT_EQ(Receive().size(), 12u);
    // The first read returns 10 records, a full batch, so a second one follows; it returns 2,
    // which ends the pass.
    EXPECT_EQ(readsInPass, 2);
    fake->ClearCalls();
    const uint64_t before = fake->TimeMs();
    // The 300 does not reach the device: the read below is made with a timeout of 0, and the
    // fake's clock stands still.
    EXPECT_FALSE(driver->RealReceivePendingObdiiMessages(300));
    EXPECT_THAT(Calls(), ElementsAre("PassThruReadMsgs(101, 10, 0)"));
    EXPECT_EQ(fake->TimeMs(), before);
}

TEST_F(J2534ExchangeTest, RecordsThatCannotBeMessagesAreDropped)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    std::string bigData = "inject 6 0 00 00 07 E8";
    // One byte more than the 256 a message can hold.
    for (int i = 0; i < 257; ++i)
        bigData += " 5A";
    ASSERT_NO_FATAL_FAILURE(
        Configure("inject 6 0 00 00 07\n"                               // shorter than its header
                  "inject 6 0x80 00 00 06 F1\n"                          // no room for its extended address
                  "inject 6 0 00 00 07 E8 41 00 datasize=5000\n"         // more than the record holds
                  "inject 6 0 00 00 07 E8 41 00 datasize=0x10000000000\n" +
                  bigData + "\n"                                         // more data than a message holds
                  "inject 6 0 00 00 07 E8 41 0D 32\n"));
    const std::vector<ObdiiMessage> messages = Receive();
    // Five bad records come before the good one, so a dropped record must not end the pass.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Data(messages[0]), "41 0D 32");
    long invalid = 0;
    long tooLong = 0;
    for (const std::string& line : LogLines()) {
        invalid += line == "7 Invalid OBD-II message received from J2534 interface!";
        tooLong += line.find("7 Dropped a message from the J2534 interface that is too long") == 0;
    }
    // The record of three bytes, and the one whose RxStatus promises an extended address but which
    // ends after the identifier.
    EXPECT_EQ(invalid, 2);
    // The two with an overstated datasize and the one with 257 data bytes.
    EXPECT_EQ(tooLong, 3);
    // The size 0x10000000000 needs more than 32 bits and is reported as the largest 32-bit value.
    // Cut to its low 32 bits it would be 0, and the record would pass for a short one.
    EXPECT_TRUE(Logged("7 Dropped a message from the J2534 interface that is too long (4294967295 bytes)!"));
    // 256 data bytes exactly still fit.
    std::string fits = "inject 6 0 00 00 07 E8";
    for (int i = 0; i < 256; ++i)
        fits += " 5A";
    ASSERT_NO_FATAL_FAILURE(Configure(fits));
    const std::vector<ObdiiMessage> full = Receive();
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].GetDataLength(), 256u);
}

TEST_F(J2534ExchangeTest, APhysicalRequestNeedsTheFlowControlFilterOfItsEcu)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    fake->ClearCalls();
    // The opening set up one pair, replies from 7E8 with flow control to 7E0. For 7E1 there is
    // none, so the request is refused before any write, as the list of writes below shows.
    EXPECT_FALSE(driver->RealSendObdiiMessage(Physical(0x7E1)));
    EXPECT_TRUE(Logged("7 We don't have any filters set up to talk to the target ECU in this message!"));
    EXPECT_TRUE(driver->RealSendObdiiMessage(Physical(0x7E0)));
    // 7DF addresses all ECUs, not a single one, and goes out without a flow-control filter of its
    // own.
    ObdiiMessageJ1979 functional;
    functional.SetService(0x01);
    functional.SetPid(0x0D);
    const uint8_t header[] = {0x00, 0x00, 0x07, 0xDF};
    functional.SetHeaderBytes(4, header);
    EXPECT_TRUE(driver->RealSendObdiiMessage(functional));
    EXPECT_THAT(fake->CallsStartingWith("PassThruWriteMsgs"),
                ElementsAre("PassThruWriteMsgs(101, 0) 6 0x40 00 00 07 E0 01 00",
                            "PassThruWriteMsgs(101, 0) 6 0x40 00 00 07 DF 01 0D"));
    // The ECU answered the physical request through its filter.
    const std::vector<ObdiiMessage> replies = Receive();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Header(replies[0]), "00 00 07 E8");

    // With an extended address the identifier and the address must be a
    // recorded flow-control value.
    EXPECT_FALSE(driver->RealSendObdiiMessage(Physical(0x6F1, true)));
    // Both values are five bytes, the identifier followed by the extended address. Physical(0x6F1,
    // true) has address 0x12, which makes 0x6F112, the second value, and so the same request is
    // now accepted.
    ASSERT_EQ(driver->AddFlowControlExtendedAddressFilter(0x00000612F1ull, 0x000006F112ull), kObdiiStatusSuccess);
    fake->ClearCalls();
    EXPECT_TRUE(driver->RealSendObdiiMessage(Physical(0x6F1, true)));
    // 0xC0 is the frame padding flag 0x40 plus 0x80 for the extended address, which is written
    // between identifier and data.
    EXPECT_THAT(fake->CallsStartingWith("PassThruWriteMsgs"),
                ElementsAre("PassThruWriteMsgs(101, 0) 6 0xC0 00 00 06 F1 12 01 00"));
}

TEST_F(J2534ExchangeTest, On29BitCanTheEcuAddressAndTheExtendedFlowValueDecide)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can29 10"));
    ASSERT_EQ(Open(OBDII_ISO15765_29BIT_500), kObdiiStatusSuccess);
    ObdiiMessage toEcu = Physical(0x18DA10F1);
    // On 29-bit CAN the ECU table holds the address byte 0x10 and not the identifier, so the
    // message has to name its ECU that way. 0x11 below is not in the table and is refused.
    toEcu.SetEcuAddress(0x10);
    ObdiiMessage toOther = Physical(0x18DA11F1);
    toOther.SetEcuAddress(0x11);
    EXPECT_TRUE(driver->RealSendObdiiMessage(toEcu));
    EXPECT_FALSE(driver->RealSendObdiiMessage(toOther));

    // Extended: the request's header and address are the flow-control
    // value; the pattern (what replies look like) does not qualify.
    ASSERT_EQ(driver->AddFlowControlExtendedAddressFilter(0x18DAF11012ull, 0x18DA10F112ull), kObdiiStatusSuccess);
    ObdiiMessage asReply = Physical(0x18DAF110, true);
    ObdiiMessage asRequest = Physical(0x18DA10F1, true);
    fake->ClearCalls();
    EXPECT_FALSE(driver->RealSendObdiiMessage(asReply));
    EXPECT_TRUE(driver->RealSendObdiiMessage(asRequest));
    // 0x1C0 adds the 29-bit identifier flag 0x100 to the 0xC0 of the 11-bit case.
    EXPECT_THAT(fake->CallsStartingWith("PassThruWriteMsgs"),
                ElementsAre("PassThruWriteMsgs(101, 0) 6 0x1C0 18 DA 10 F1 12 01 00"));
}

TEST_F(J2534ExchangeTest, MixedModeMessagesTravelAsRawCan)
{
    ASSERT_NO_FATAL_FAILURE(Configure("ecu can11 7E8"));
    ASSERT_EQ(Open(OBDII_ISO15765_11BIT_500), kObdiiStatusSuccess);
    ObdiiMessage raw = Physical(0x7E1);
    raw.SetMixedModeCan(true);
    EXPECT_FALSE(driver->RealSendObdiiMessage(raw));
    EXPECT_TRUE(Logged("7 This message requires mixed-mode CAN, but we don't have it enabled!"));

    // Adding a mixed-mode filter is what switches the mixed format on. After it the same message
    // goes out, though no flow-control filter covers 7E1: it is written with ProtocolID 5, raw
    // CAN, on the ISO 15765 channel.
    ASSERT_EQ(driver->AddMixedModePassFilter(0x7E9, 0x7FF), kObdiiStatusSuccess);
    fake->ClearCalls();
    EXPECT_TRUE(driver->RealSendObdiiMessage(raw));
    EXPECT_THAT(fake->CallsStartingWith("PassThruWriteMsgs"),
                ElementsAre("PassThruWriteMsgs(101, 0) 5 0x40 00 00 07 E1 01 00"));

    ASSERT_NO_FATAL_FAILURE(
        Configure("inject 5 0 00 00 07 E9 03 41 0D 32 00 00 00 00\ninject 6 0 00 00 07 E8 41 0D 32"));
    const std::vector<ObdiiMessage> messages = Receive();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].IsMixedModeCan());
    // A raw frame keeps its length byte 03 and its padding, which the ISO 15765 record of the same
    // answer comes without. The record's ProtocolID, 5 or 6, sets IsMixedModeCan.
    EXPECT_EQ(Data(messages[0]), "03 41 0D 32 00 00 00 00");
    EXPECT_FALSE(messages[1].IsMixedModeCan());
    EXPECT_TRUE(Logged("5 Received raw CAN message (mixed-mode CAN)!"));
}

TEST_F(J2534ExchangeTest, TheRecordDumpShowsWhatTheRecordHolds)
{
    PASSTHRU_MSG message = {};
    message.ProtocolID = ISO15765;
    message.RxStatus = 0x80;
    // Larger than 32 bits with the low 32 all zero. The dump prints those low bits as the size and
    // still shows the bytes of the record.
    message.DataSize = 0x10000000000ul;
    message.Data[0] = 0xAB;
    ObdiiInterfaceJ2534::DumpPassThruMsg(&message);
    EXPECT_TRUE(Logged("7 \tDataSize: 0x00000000"));
    EXPECT_TRUE(Logged("7 \tData: 0xAB 0x00"));
    ObdiiInterfaceJ2534::DumpPassThruMsg(nullptr);
    EXPECT_TRUE(Logged("7 PASSTHRU_MSG is NULL!"));
    // Nothing at all below level 7.
    LogLines().clear();
    ObdiiSetDebugLevel(kObdiiLogProtocol);
    ObdiiInterfaceJ2534::DumpPassThruMsg(&message);
    EXPECT_TRUE(LogLines().empty());
}

}  // namespace
}  // namespace j2534test
