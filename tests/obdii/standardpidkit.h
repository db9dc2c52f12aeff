#pragma once
// What the tests of the standard parameter and the scan engine share: an
// instance connected to a fake 11-bit CAN adapter with the engine ECU at
// 0x7E8 and a short response time-out, and ways to look at messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiimessage.h"
#include "obdii/obdiiscanmode.h"
#include "sim/obdii/fakeobdiiinterface.h"

namespace pidtest {

inline std::vector<uint8_t> DataOf(const ObdiiMessage& message)
{
    return std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetDataLength());
}

inline std::vector<uint8_t> HeaderOf(const ObdiiMessage& message)
{
    return std::vector<uint8_t>(message.GetHeaderBytes(), message.GetHeaderBytes() + message.GetHeaderLength());
}

// The data bytes of every request the fake was asked to transmit.
inline std::vector<std::vector<uint8_t>> SentData(const FakeObdiiInterface& fake)
{
    std::vector<std::vector<uint8_t>> sent;
    for (const FakeObdiiSend& send : fake.GetSends())
        sent.push_back(DataOf(send.message));
    return sent;
}

// A received message from the ECU at that 11-bit CAN identifier.
inline ObdiiMessage CanReply(uint32_t ecu, const char* data)
{
    ObdiiMessage message;
    const std::vector<uint8_t> header = FakeEcu::Can11(ecu).header;
    message.SetHeaderBytes(static_cast<uint32_t>(header.size()), header.data());
    const std::vector<uint8_t> bytes = FakeHex(data);
    message.SetData(static_cast<uint32_t>(bytes.size()), bytes.data());
    message.SetProtocol(kObdiiFamilyCan11Bit);
    message.SetEcuAddress(ecu);
    return message;
}

class PlainInstance : public ::testing::Test {
protected:
    ObdiiInstance instance;
};

// Base gives the instance.
template <class Base>
class ConnectedInstanceT : public Base {
protected:
    static constexpr uint32_t kResponseTimeoutMs = 30;

    void SetUp() override
    {
        Base::SetUp();
        this->instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, kResponseTimeoutMs);
        fake.SetClock(FakeObdiiClock::Now);
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        ecm = fake.AddEcu(FakeEcu::Can11(0x7E8));
        fake.SetInstance(&this->instance);
        this->instance.SetInterface(&fake);
    }
    void TearDown() override
    {
        this->instance.SetScanMode(nullptr);
        this->instance.SetInterface(nullptr);
        Base::TearDown();
    }

    FakeObdiiInterface fake;
    int ecm = 0;
};

typedef ConnectedInstanceT<PlainInstance> ConnectedInstance;

// A scan mode that is only there: the base's default steps answer 13.
class IdleScanMode : public ObdiiScanMode {
public:
    explicit IdleScanMode(ObdiiInstance* instance) : ObdiiScanMode(instance) {}
};

}  // namespace pidtest
