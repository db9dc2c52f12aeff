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
#include "sim/obdii/elmsearchsetup.h"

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
    void SetPlxKiwiWifi(bool on) { m_PlxKiwiWifi = on; }
    ObdiiElm32xAsyncContext* AsyncContext() { return m_OpenConnectionExContext; }
    uint32_t AsyncState() { return *m_OpenConnectionExContext->stateStack.GetAt(0); }
};

// The driver's sleeps, in order.
std::vector<uint32_t>& ElmSleeps();
// Every trace line since the fixture started (UTF-8).
std::vector<std::string>& ElmLogLines();
bool ElmLogged(const std::string& text);
long ElmCount(const std::vector<std::string>& lines, const std::string& line);
// The level-1 lines (what the user sees), in order.
std::vector<std::string>& ElmUserLines();
// Connection status events reported to the client: (event, flag).
std::vector<std::pair<int32_t, int32_t>>& ElmStatusEvents();

class ElmDriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator as the given adapter, and a driver on a port opened by
    // name. Line feeds stay at the adapter's default (on) unless noLinefeeds.
    void Start(ElmLink link, ElmSimIdentity id = ElmSimIdentity::Elm327(1, 5), bool noLinefeeds = true);
    // A driver without a data port: it searches when it opens.
    void StartWithoutPort();
    void SetSetting(uint32_t index, double value);
    uint32_t HostRate();
    // Ends one case of a table: driver and simulator stopped, transcript
    // and trace emptied.
    void EndCase();

    PtyPair pty{"ttyELM0"};
    ElmSimulator sim;
    ObdiiInstance instance;
    std::unique_ptr<ElmTestDriver> driver;
};

class ElmDriverLinkTest : public ElmDriverTest, public ::testing::WithParamInterface<ElmLink> {};

// Port searches: a private device folder and tty class folder that list
// only the ports a test adds, and the Wi-Fi/WLAN endpoints on loopback
// ports where nothing listens (a connect there is refused at once) until a
// test points one at a simulator.
class ElmSearchTest : public ElmDriverTest {
protected:
    void SetUp() override;
    void TearDown() override;

    PtyPair& AddSerialPort(const char* name) { return search->AddSerialPort(name); }
    void PointWifiEndpoint(uint32_t endpoint, uint16_t port) { search->PointWifiEndpoint(endpoint, port); }
    SimSerialFolders& Folders() { return search->Folders(); }

    std::unique_ptr<ElmSearchSetup> search;
};

std::string ElmLinkName(const ::testing::TestParamInfo<ElmLink>& info);
