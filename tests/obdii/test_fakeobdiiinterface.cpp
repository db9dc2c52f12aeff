// The fake adapter kit carries the tests of everything above the adapter;
// these check the parts of it those tests lean on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiimessage.h"
#include "sim/obdii/fakeobdiiauxinput.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace {

// Checks the simulated OBD-II adapter and aux input against scripted behaviour, with no hardware.
// Request builds a message, Exchange sends it and drains the queue of replies, and DataOf cuts
// each reply down to its payload for comparison. Each adapter test binds the fake to an instance
// and sets a protocol before it adds ECUs, then hangs rules on the index AddEcu returns. Rules
// keep state between exchanges, so the order of the requests within a test matters.
std::vector<uint8_t> DataOf(const ObdiiMessage& message)
{
    return std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetDataLength());
}

// An address of 0 stands for a functional request to all ECUs; any other value makes it physical.
ObdiiMessage Request(const char* data, uint32_t physicalAddress = 0)
{
    ObdiiMessage request;
    request.SetAddressingType(physicalAddress ? ObdiiMessage::kAddressingPhysical : ObdiiMessage::kAddressingFunctional);
    request.SetEcuAddress(physicalAddress);
    const std::vector<uint8_t> bytes = FakeHex(data);
    request.SetData(static_cast<uint32_t>(bytes.size()), bytes.data());
    request.AddValidProtocols(ALL_OBDII);
    return request;
}

// Who answers what: (ECU address, data) of every reply, in arrival order.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Exchange(FakeObdiiInterface& fake, ObdiiMessage request)
{
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> replies;
    if (!fake.SendObdiiMessage(request, true))
        return replies;
    ObdiiMessage reply;
    // The first receive that yields nothing within 20 ms ends the loop, so silence and a refused
    // send both give an empty list.
    while (fake.ReceiveObdiiMessage(reply, 20))
        replies.emplace_back(reply.GetEcuAddress(), DataOf(reply));
    return replies;
}

TEST(FakeObdiiInterfaceTest, RulesRouteByAddressingPrefixAndCount)
{
    ObdiiInstance instance;
    FakeObdiiInterface fake;
    fake.SetInstance(&instance);
    fake.SetProtocol(OBDII_ISO15765_11BIT_500);
    FakeEcu gateway = FakeEcu::Can11(0x7E9);
    gateway.extendedAddress = 0x6F;
    gateway.mixedMode = true;
    const int ecm = fake.AddEcu(FakeEcu::Can11(0x7E8));
    const int tcm = fake.AddEcu(gateway);
    fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8"))});
    // The count of 1 spends this rule on its first match. It has the same prefix as the negative
    // rule below, which therefore answers from the second request on.
    fake.AddRule(tcm, FakeHex("01"), {FakeReply(FakeHex("41 0C 00 00"))}, 1);
    fake.AddNegativeRule(tcm, FakeHex("01"), 0x12);
    // An empty prefix matches any request, yet 01 0C still gets its own rule, which was added
    // earlier.
    fake.AddRule(ecm, {}, {FakeReply(FakeHex("7F 3E 11"))});

    typedef std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Replies;
    // Functional: both ECUs; the one-shot rule of the second gives way to
    // its negative rule.
    EXPECT_EQ(Exchange(fake, Request("01 0C")),
              (Replies{{0x7E8, FakeHex("41 0C 1A F8")}, {0x7E9, FakeHex("41 0C 00 00")}}));
    EXPECT_EQ(Exchange(fake, Request("01 0C")),
              (Replies{{0x7E8, FakeHex("41 0C 1A F8")}, {0x7E9, FakeHex("7F 01 12")}}));
    // Physical: only the addressed ECU; its catch-all rule.
    EXPECT_EQ(Exchange(fake, Request("3E 00", 0x7E0)), (Replies{{0x7E8, FakeHex("7F 3E 11")}}));
    // The addressed ECU has rules for service 01 alone, and the other one's catch-all must not
    // step in, so nothing arrives.
    EXPECT_EQ(Exchange(fake, Request("22 F1 90", 0x7E1)), Replies{});

    // Replies carry the ECU's flags, the connection's family and the
    // driver's clock.
    FakeObdiiClock::Set(1234567);
    fake.SetClock(FakeObdiiClock::Now);
    // 01 0D matches the prefix 01; with the one-shot rule already spent, the reply examined here
    // is the negative one.
    ObdiiMessage request = Request("01 0D", 0x7E1);
    ASSERT_TRUE(fake.SendObdiiMessage(request, true));
    ObdiiMessage reply;
    ASSERT_TRUE(fake.ReceiveObdiiMessage(reply, 20));
    EXPECT_EQ(reply.GetExtendedAddress(), 0x6F);
    EXPECT_TRUE(reply.IsMixedModeCan());
    EXPECT_EQ(reply.GetProtocol(), kObdiiFamilyCan11Bit);
    EXPECT_EQ(reply.GetTimeStamp(), 1234567u);
}

TEST(FakeObdiiInterfaceTest, LatencyFollowsBytesAndBaudRate)
{
    ObdiiInstance instance;
    FakeObdiiInterface fake;
    fake.SetInstance(&instance);
    fake.SetProtocol(OBDII_ISO9141_SLOW_INIT);
    // At ten bits a byte, 10400 baud takes about 0.96 ms per byte: 5 bytes make 4.8 ms, 7 bytes
    // 6.7 ms.
    fake.SetBaudRate(10400);
    FakeEcu engine = FakeEcu::KLine(0x10);
    engine.delayMs = 5;
    const int ecm = fake.AddEcu(engine);
    fake.AddRule(ecm, FakeHex("01 0C"), {FakeReply(FakeHex("41 0C 1A F8")), FakeReply(FakeHex("41 0C 1A F9"), 3)});
    // Request 3 + 2 bytes (4.8 ms), delay 5 ms, reply 3 + 4 bytes (6.7 ms),
    // 3 ms, second reply (6.7 ms).
    const auto start = std::chrono::steady_clock::now();
    ObdiiMessage request = Request("01 0C");
    ASSERT_TRUE(fake.SendObdiiMessage(request, true));
    ObdiiMessage reply;
    // A zero time-out polls: the reply is not due yet, and the poll must not consume it.
    EXPECT_FALSE(fake.ReceiveObdiiMessage(reply, 0));
    ASSERT_TRUE(fake.ReceiveObdiiMessage(reply, 1000));
    // 4.8 + 5 + 6.7 ms is just over 16.5. Only lower bounds are checked, so a slow machine cannot
    // fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(16500));
    EXPECT_EQ(DataOf(reply), FakeHex("41 0C 1A F8"));
    ASSERT_TRUE(fake.ReceiveObdiiMessage(reply, 1000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(26200));
    EXPECT_EQ(DataOf(reply), FakeHex("41 0C 1A F9"));
}

TEST(FakeObdiiInterfaceTest, SelfReadingAdapterFillsTheSupportedPidReplies)
{
    ObdiiInstance instance;
    FakeObdiiInterface fake;
    fake.SetInstance(&instance);
    fake.SetProtocol(OBDII_ISO15765_11BIT_500);
    fake.AddEcu(FakeEcu::Can11(0x7E8));
    fake.SetSupportedPids({0x01, 0x0C, 0x0D, 0x20, 0x42});
    EXPECT_EQ(fake.RequestSupportedPids(), kObdiiStatusNotImplemented);  // still a message adapter
    fake.SetMessageInterface(false);
    ASSERT_EQ(fake.RequestSupportedPids(), kObdiiStatusSuccess);

    ObdiiMessageList* replies = instance.GetFirstReplyBuffer();
    ASSERT_EQ(replies->GetCount(), 3u);
    // The top bit of the first byte is PID 01. 0C and 0D are 0x10 and 0x08 of the second byte,
    // together 0x18, and 0x20 is the last bit of the fourth.
    EXPECT_EQ(DataOf(replies->GetAt(0)), FakeHex("41 00 80 18 00 01"));
    // 0x40 was not listed, but its bit is set because 0x42 lies in the next range.
    EXPECT_EQ(DataOf(replies->GetAt(1)), FakeHex("41 20 00 00 00 01"));
    EXPECT_EQ(DataOf(replies->GetAt(2)), FakeHex("41 40 40 00 00 00"));

    fake.SetResult(FakeObdiiCall::RequestSupportedPids, kObdiiStatusNoResponse);
    EXPECT_EQ(fake.RequestSupportedPids(), kObdiiStatusNoResponse);
    // The scripted failure leaves the earlier replies in the buffer, neither cleared nor added to.
    EXPECT_EQ(replies->GetCount(), 3u);
}

TEST(FakeObdiiAuxInputTest, AnswersLikeAnIdleDeviceUntilScripted)
{
    FakeObdiiAuxInput aux(nullptr, kObdiiAuxInputAem);
    EXPECT_EQ(aux.GetType(), kObdiiAuxInputAem);
    EXPECT_EQ(aux.Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(aux.FastDownloadStart(7), kObdiiStatusNotImplemented);
    // The argument is recorded even though the call reports that it is not implemented.
    EXPECT_EQ(aux.GetLastFastDownloadArgument(), 7u);
    EXPECT_TRUE(aux.IsFastDownloadComplete());
    aux.SetResult(FakeAuxCall::LoggingStart, kObdiiStatusAuxInputNotConnected);
    EXPECT_EQ(aux.LoggingStart(), kObdiiStatusAuxInputNotConnected);
    // A scripted result applies to its own call; Worker still succeeds.
    EXPECT_EQ(aux.Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(aux.GetCallCount(FakeAuxCall::Worker), 2);
    EXPECT_EQ(aux.GetCallCount(FakeAuxCall::LoggingStop), 0);
}

}  // namespace
