#pragma once
// What the trouble-code, session and monitor tests share: an instance
// connected to a fake adapter (11-bit CAN unless the test says otherwise, a
// short response time-out, the hand-moved clock), a diagnostic system of a
// database that is never opened (the system reaches the adapter through
// it), the trace, and ways to look at codes and requests.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "databasetestkit.h"
#include "obdii/obdiidtc.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiimessage.h"
#include "sim/obdii/fakeobdiiinterface.h"
#include "standardpidkit.h"

namespace systemtest {

// "P0133@7E8#1" per code: text, ECU address, status, in list order.
inline std::vector<std::string> Codes(const ObdiiDtcList& list)
{
    std::vector<std::string> codes;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        const ObdiiDtc dtc = list.GetAt(i);
        char tail[32];
        std::snprintf(tail, sizeof(tail), "@%X#%X", dtc.GetEcuAddress(), dtc.GetStatus());
        codes.push_back(pidtest::Utf8(dtc.GetCodeString()) + tail);
    }
    return codes;
}

// The data of every request sent, as "13" or "18 00 FF 00".
inline std::vector<std::string> SentTexts(const FakeObdiiInterface& fake)
{
    std::vector<std::string> texts;
    for (const FakeObdiiSend& send : fake.GetSends())
        texts.push_back(FakeHexText(send.message.GetData(), send.message.GetDataLength()));
    return texts;
}

class ConnectedSystemTest : public ::testing::Test {
protected:
    static constexpr uint32_t kResponseTimeoutMs = 20;

    void SetUp() override
    {
        instance.GetEnvironment()->SetNumber(kObdiiEnvResponseTimeout, kResponseTimeoutMs);
        fake.SetInstance(&instance);
        fake.SetClock(FakeObdiiClock::Now);
        fake.SetProtocol(OBDII_ISO15765_11BIT_500);
        instance.SetInterface(&fake);
        system.SetName(u"TEST_SYS");
        system.SetDisplayName(u"Test System");
        system.SetProtocolName(u"ALL_OBDII");
        system.SetTargetAddressText(u"$7E0");
        system.SetResponseAddressText(u"$7E8");
    }
    void TearDown() override { instance.SetInterface(nullptr); }

    // Puts this adapter in place of the fixture's.
    void Connect(FakeObdiiInterface& adapter, ObdiiProtocolCode protocol)
    {
        adapter.SetInstance(&instance);
        adapter.SetClock(FakeObdiiClock::Now);
        adapter.SetProtocol(protocol);
        instance.SetInterface(&adapter);
    }
    bool Logged(const std::string& text) { return trace.Logged(text); }
    void ClearLog() { trace.Clear(); }
    ObdiiDtcList& InstanceCodes() { return *instance.GetDtcList(); }

    dbtest::TraceLines trace;
    ObdiiInstance instance;
    FakeObdiiInterface fake;
    ObdiiDatabase database{&instance};
    ObdiiDiagnosticSystem system{&database};
};

}  // namespace systemtest
