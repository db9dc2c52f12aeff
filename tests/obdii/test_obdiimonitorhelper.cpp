// The readiness monitors from one $01 $01 reply, and the failures that leave
// every state unread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "obdii/obdiimonitorhelper.h"
#include "systemtestkit.h"

namespace {

using systemtest::SentTexts;

// The twelve states as digits, monitor 1 first.
std::string States(const ObdiiMonitorStatus& status)
{
    std::string states;
    for (uint32_t state : status.States)
        states += static_cast<char>('0' + state);
    return states;
}

class MonitorHelperTest : public systemtest::ConnectedSystemTest {
protected:
    ObdiiStatusCode Read() { return instance.GetMonitorHelper()->ReadMonitorStatus(&instance, status); }

    ObdiiMonitorStatus status;
};

TEST_F(MonitorHelperTest, StatesFromTheReply)
{
    struct Case {
        const char* reply;  // null: silence
        ObdiiStatusCode result;
        const char* states;
    };
    const Case cases[] = {
        // Misfire, fuel and components complete; catalyst, evaporative
        // system and both oxygen sensor monitors complete; the rest absent.
        {"41 01 00 07 65 00", kObdiiStatusSuccess, "222121211221"},
        // Catalyst and oxygen sensor incomplete; D bit 4 without C bit 4
        // leaves the A/C monitor absent.
        {"41 01 00 07 65 31", kObdiiStatusSuccess, "222131211321"},
        {"41 01 81 17 00 00", kObdiiStatusSuccess, "322111111111"},
        {"41 01 00 FF FF FF", kObdiiStatusSuccess, "333333333333"},
        // A refusal or a cut reply says nothing about the monitors.
        {"7F 01 12", kObdiiStatusGeneralResponse, "000000000000"},
        {"41 01 00 07 65", kObdiiStatusMessageTooShort, "000000000000"},
        {nullptr, kObdiiStatusNoResponse, "000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "silence");
        FakeObdiiInterface adapter;
        Connect(adapter, OBDII_ISO15765_11BIT_500);
        const int ecm = adapter.AddEcu(FakeEcu::Can11(0x7E8));
        if (c.reply)
            adapter.AddRule(ecm, FakeHex("01 01"), {FakeReply(FakeHex(c.reply))});
        status.States[0] = 9;  // whatever the record held before
        EXPECT_EQ(Read(), c.result);
        EXPECT_EQ(States(status), c.states);
        ASSERT_EQ(SentTexts(adapter), std::vector<std::string>{"01 01"});
        EXPECT_EQ(adapter.GetSends()[0].message.GetAddressingType(), uint32_t(ObdiiMessage::kAddressingFunctional));
    }
}

TEST_F(MonitorHelperTest, PrimaryEcuNotSentAndNotConnected)
{
    // With a primary ECU set, its reply wins over the first one.
    instance.GetEnvironment()->SetNumber(kObdiiEnvPrimaryEcuAddress, 0x7E9);
    fake.AddRule(fake.AddEcu(FakeEcu::Can11(0x7E8)), FakeHex("01 01"), {FakeReply(FakeHex("41 01 00 07 65 00"))});
    fake.AddRule(fake.AddEcu(FakeEcu::Can11(0x7E9)), FakeHex("01 01"), {FakeReply(FakeHex("41 01 81 17 00 00"))});
    EXPECT_EQ(Read(), kObdiiStatusSuccess);
    EXPECT_EQ(States(status), "322111111111");

    fake.SetRefuseSends(true);
    EXPECT_EQ(Read(), kObdiiStatusCommError);
    EXPECT_EQ(States(status), "000000000000");
    instance.SetInterface(nullptr);
    status.States[kObdiiMonitorEgrSystem] = 2;
    EXPECT_EQ(Read(), kObdiiStatusInterfaceNotConnected);
    EXPECT_EQ(States(status), "000000000000");
}

}  // namespace
