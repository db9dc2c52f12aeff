#pragma once
// What the ELM driver's tests share: the driver with its connection state
// reachable, the ELM simulator serving it on a pseudo-terminal (opened by
// name as a serial port) or on a loopback TCP port, and recorders for the
// trace lines and the driver's sleeps.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfaceelm32x.h"
#include "sim/elmsimulator.h"
#include "sim/ptypair.h"

enum class ElmLink { kSerial, kTcp };

// The driver with what its connection establishment would set made
// settable, so that the exchange can be tested on its own.
class ElmTestDriver : public ObdiiInterfaceElm32x {
public:
    using ObdiiInterfaceElm32x::ObdiiInterfaceElm32x;
    using ObdiiInterfaceElm32x::DoWaitForPrompt;
    void SetProtocol(ObdiiProtocolCode protocol) { m_CurrentProtocol = protocol; }
    void SetImfdMode(bool on) { m_ImfdMode = on; }
    void AddMixedModeFilter(uint32_t id, uint32_t mask)
    {
        m_MixedModeFilterIds.Add(id);
        m_MixedModeFilterMasks.Add(mask);
    }
    bool IsAwaitingPrompt() const { return m_AwaitingPrompt; }
    uint32_t GetPendingCanFrameCount() const { return m_CanFrameHelper.GetPendingFrameCount(); }
};

// The driver's sleeps, in order.
std::vector<uint32_t>& ElmSleeps();
// Every trace line since the fixture started (UTF-8).
std::vector<std::string>& ElmLogLines();
bool ElmLogged(const std::string& text);
long ElmCount(const std::vector<std::string>& lines, const std::string& line);

class ElmDriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator as the given adapter, and a driver on a port opened by
    // name. Line feeds stay at the adapter's default (on) unless noLinefeeds.
    void Start(ElmLink link, ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5), bool noLinefeeds = true);
    void SetSetting(uint32_t index, double value);
    uint32_t HostRate();

    PtyPair pty{"ttyELM0"};
    ElmSimulator sim;
    ObdiiInstance instance;
    std::unique_ptr<ElmTestDriver> driver;
};

class ElmDriverLinkTest : public ElmDriverTest, public ::testing::WithParamInterface<ElmLink> {};

std::string ElmLinkName(const ::testing::TestParamInfo<ElmLink>& info);
