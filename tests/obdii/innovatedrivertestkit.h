#pragma once
// What the Innovate driver's tests share: the driver with its command layer
// and connection state reachable, the Innovate simulator serving it on a
// pseudo-terminal (opened by name as a serial port) or on a loopback TCP
// port, and recorders for the trace lines, the driver's sleeps and the
// connection events.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfaceinnovate.h"
#include "sim/innovatesimulator.h"
#include "sim/ptypair.h"

enum class InnovateLink { kSerial, kTcp };
// Where a searching driver finds the adapter: its Wi-Fi endpoint (on
// loopback) or the USB device.
enum class InnovateRoad { kWifi, kUsb };

class InnovateTestDriver : public ObdiiInterfaceInnovate {
public:
    using ObdiiInterfaceInnovate::ObdiiInterfaceInnovate;

    using ObdiiInterfaceInnovate::AutoDetectObdiiProtocol;
    using ObdiiInterfaceInnovate::BuildCANObdiiEcuTable;
    using ObdiiInterfaceInnovate::DetectInterface;
    using ObdiiInterfaceInnovate::EstablishConnection;
    using ObdiiInterfaceInnovate::ExpertMode_DontHangUpOnMe;
    using ObdiiInterfaceInnovate::ExpertMode_ExitExpertMode;
    using ObdiiInterfaceInnovate::ExpertMode_GetLastMTSDataPacket;
    using ObdiiInterfaceInnovate::ExpertModeCAN_AddHandshakeFilter;
    using ObdiiInterfaceInnovate::ExpertModeCAN_AddPassFilter;
    using ObdiiInterfaceInnovate::ExpertModeCAN_ClearAllHandshakeFilters;
    using ObdiiInterfaceInnovate::ExpertModeCAN_ClearAllPassFilters;
    using ObdiiInterfaceInnovate::ExpertModeCAN_OutputData;
    using ObdiiInterfaceInnovate::ExpertModeCAN_ReadOutputDataResponse;
    using ObdiiInterfaceInnovate::ExpertModeCAN_SetProtocolRate;
    using ObdiiInterfaceInnovate::ExpertModeCAN_SetVehicleLedState;
    using ObdiiInterfaceInnovate::ExpertModeISO_AddPassFilter;
    using ObdiiInterfaceInnovate::ExpertModeISO_ClearAllPassFilters;
    using ObdiiInterfaceInnovate::ExpertModeISO_FastInit;
    using ObdiiInterfaceInnovate::ExpertModeISO_FiveBaudInit;
    using ObdiiInterfaceInnovate::ExpertModeISO_OutputData;
    using ObdiiInterfaceInnovate::ExpertModeISO_ReadOutputDataResponse;
    using ObdiiInterfaceInnovate::ExpertModeISO_SetProtocolRate;
    using ObdiiInterfaceInnovate::ExpertModeISO_SetVehicleLedState;
    using ObdiiInterfaceInnovate::ExpertModeJ1850_AddPassFilter;
    using ObdiiInterfaceInnovate::ExpertModeJ1850_ClearAllPassFilters;
    using ObdiiInterfaceInnovate::ExpertModeJ1850_OutputData;
    using ObdiiInterfaceInnovate::ExpertModeJ1850_ReadOutputDataResponse;
    using ObdiiInterfaceInnovate::ExpertModeJ1850_SetProtocolRate;
    using ObdiiInterfaceInnovate::ExpertModeJ1850_SetVehicleLedState;
    using ObdiiInterfaceInnovate::FinishReceiveMode;
    using ObdiiInterfaceInnovate::Innovate_EnterMode;
    using ObdiiInterfaceInnovate::IsInterfaceConnected;
    using ObdiiInterfaceInnovate::MtsMode_EnterSetupMode;
    using ObdiiInterfaceInnovate::ProcessReceivedDataBytes;
    using ObdiiInterfaceInnovate::ProcessReceivedDataBytesIso15765;
    using ObdiiInterfaceInnovate::ReadBytesWithTimeout;
    using ObdiiInterfaceInnovate::RealReceivePendingObdiiMessages;
    using ObdiiInterfaceInnovate::RealSendObdiiMessage;
    using ObdiiInterfaceInnovate::SearchForInterface;
    using ObdiiInterfaceInnovate::SetupMode_ClearMyTempDeviceConfiguration;
    using ObdiiInterfaceInnovate::SetupMode_EnterExpertMode;
    using ObdiiInterfaceInnovate::SetupMode_GetObdiiConnectionStatus;
    using ObdiiInterfaceInnovate::SetupMode_GetSetupModeHeader;
    using ObdiiInterfaceInnovate::TryMode01Pid00;
    using ObdiiInterfaceInnovate::TryToConnectOnProtocol;
    using ObdiiInterfaceInnovate::TryToConnectWithObdiiProtocol;

    void SetMode(uint32_t mode) { m_Mode = mode; }
    void SetProtocol(ObdiiProtocolCode protocol) { m_CurrentProtocol = protocol; }
    void SetReceiveMode(bool on) { m_ReceiveMode = on ? 1 : 0; }
    void SetReEstablishFailCount(uint32_t count) { m_ReEstablishFailCount = count; }
    void SetLastProtocol(ObdiiProtocolCode protocol) { m_LastProtocol = protocol; }
    void AddMixedModeFilter(uint32_t id, uint32_t mask)
    {
        m_MixedModeFilterIds.Add(id);
        m_MixedModeFilterMasks.Add(mask);
    }
    uint32_t GetPendingCanFrameCount() const { return m_CanFrameHelper.GetPendingFrameCount(); }
    ObdiiMessageList& Queue() { return GetReceiveQueue(); }
};

// The driver's sleeps, in order.
std::vector<uint32_t>& InnovateSleeps();
// Every trace line since the fixture started (UTF-8), and the level-1 ones.
std::vector<std::string>& InnovateLogLines();
std::vector<std::string>& InnovateUserLines();
bool InnovateLogged(const std::string& text);
// Connection status events reported to the client: (event, flag).
std::vector<std::pair<int32_t, int32_t>>& InnovateStatusEvents();

// Wraps the driver's port (taken over) so that the driver's pauses last
// until the simulator has every byte written through it since.
PDataPort* CountedPort(PDataPort* port);

// A clock that moves 250 ms each time it is read, for the driver's long
// searches.
uint64_t InnovateSteppingClock();

class InnovateDriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator on the link (already in setup mode unless the identity
    // streams) and a driver on a port opened by name.
    void Start(InnovateLink link, InnovateSimIdentity identity = SetupIdentity());
    // A driver without a port (it searches when it opens).
    void StartWithoutPort();
    // The simulator on the road (the other one empty) and a driver that
    // searches.
    void StartSearch(InnovateRoad road, InnovateSimIdentity identity = PowerUpIdentity());
    // Points the search's roads: Wi-Fi at a loopback port (0: one where
    // nothing listens), USB at a simulator (none: no device).
    void PointRoads(uint16_t wifiPort, InnovateSimulator* usbDevice);
    // Start, then the driver put into the expert mode (kInnovateMode...)
    // with the transcript emptied.
    void StartInMode(InnovateLink link, uint32_t mode);
    // The port name of the link the simulator serves.
    PString PortName(InnovateLink link) const;
    void SetSetting(uint32_t index, double value);
    std::string LastCommand();

    static InnovateSimIdentity SetupIdentity();
    // As after power-up: streaming (nothing, while no chain packet is set).
    static InnovateSimIdentity PowerUpIdentity() { return InnovateSimIdentity(); }

    PtyPair pty{"ttyOT20"};
    InnovateSimulator sim;
    ObdiiInstance instance;
    std::unique_ptr<InnovateTestDriver> driver;
};

class InnovateDriverLinkTest : public InnovateDriverTest, public ::testing::WithParamInterface<InnovateLink> { };

std::string InnovateLinkName(const ::testing::TestParamInfo<InnovateLink>& info);

class InnovateDriverRoadTest : public InnovateDriverTest, public ::testing::WithParamInterface<InnovateRoad> {};

std::string InnovateRoadName(const ::testing::TestParamInfo<InnovateRoad>& info);
