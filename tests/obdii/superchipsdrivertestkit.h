#pragma once
// What the Superchips driver's tests share: the driver with its Linq and DAQ
// layers reachable, the dongle simulator serving it on a loopback TCP port
// (the local service) or on a pseudo-terminal opened by name as a serial
// port, the trace, and recorders for the connection events and the values
// the driver reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "databasetestkit.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfacesuperchips.h"
#include "sim/obdii/fakeobdiipid.h"
#include "sim/ptypair.h"
#include "sim/superchipssimulator.h"

enum class SuperchipsLink { kTcp, kSerial };

class SuperchipsTestDriver : public ObdiiInterfaceSuperchips {
public:
    using ObdiiInterfaceSuperchips::ObdiiInterfaceSuperchips;

    using ObdiiInterfaceSuperchips::AppendDaqBytes;
    using ObdiiInterfaceSuperchips::DAQConfigure;
    using ObdiiInterfaceSuperchips::DAQRequestAvailablePids;
    using ObdiiInterfaceSuperchips::DAQStart;
    using ObdiiInterfaceSuperchips::DAQStop;
    using ObdiiInterfaceSuperchips::DAQWorker;
    using ObdiiInterfaceSuperchips::DAQWorkerProcessData;
    using ObdiiInterfaceSuperchips::DetectInterface;
    using ObdiiInterfaceSuperchips::DumpLinqMessage;
    using ObdiiInterfaceSuperchips::FindLoggedPids;
    using ObdiiInterfaceSuperchips::GetConfiguredLengths;
    using ObdiiInterfaceSuperchips::GetConfiguredNumbers;
    using ObdiiInterfaceSuperchips::GetConfiguredRates;
    using ObdiiInterfaceSuperchips::GetDaqBufferedCount;
    using ObdiiInterfaceSuperchips::IsInterfaceConnected;
    using ObdiiInterfaceSuperchips::MapLastErrorMessageEnumToStatusCode;
    using ObdiiInterfaceSuperchips::ReadDongleStatusVehicleStatus;
    using ObdiiInterfaceSuperchips::ReadLinqMessageWithTimeout;
    using ObdiiInterfaceSuperchips::ReadVehicleDtcs;
    using ObdiiInterfaceSuperchips::ReadVehicleInformation;
    using ObdiiInterfaceSuperchips::ReadXmlFile;
    using ObdiiInterfaceSuperchips::RealSendObdiiMessage;
    using ObdiiInterfaceSuperchips::RebootDongle;
    using ObdiiInterfaceSuperchips::ReturnToMainLoop;
    using ObdiiInterfaceSuperchips::SearchForInterface;
    using ObdiiInterfaceSuperchips::SendLinqMessage;
    using ObdiiInterfaceSuperchips::WaitForSpecificMessage;
};

// Connection status events reported to the client: (event, flag).
std::vector<std::pair<int32_t, int32_t>>& SuperchipsStatusEvents();

// A value the driver reported: the parameter and its metric value.
struct SuperchipsValue {
    std::string id;
    double metric;
};
std::vector<SuperchipsValue>& SuperchipsValues();

// The wire bytes of a message from the dongle.
std::vector<uint8_t> LinqBytes(char type, uint16_t value1, uint16_t value2, const std::vector<uint8_t>& payload = {});
// "B5 00 01 ..." for the bytes.
std::string HexText(const std::vector<uint8_t>& bytes);

class SuperchipsDriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator on the link and a driver on a port opened by name.
    void Start(SuperchipsLink link = SuperchipsLink::kTcp);
    // A driver without a port (it searches when it opens).
    void StartWithoutPort();
    PString PortName(SuperchipsLink link) const;
    // A standard Mode $01 parameter (default scaling of the value bytes)
    // in the session's list.
    FakeObdiiPid& AddPid(const char16_t* id, uint8_t pid, uint32_t length, int32_t priority);
    // The host's messages since the last call (or Start), ending with a
    // marker the driver sends now, so that every answer it gave to what it
    // read is in.
    std::vector<SuperchipsSimMessage> TakeHostMessages();
    bool Logged(const std::string& text) { return trace.Logged(text); }
    // Lines that contain the text.
    size_t CountLogged(const std::string& text);

    dbtest::TraceLines trace;
    PtyPair pty{"ttyLINQ0"};
    SuperchipsSimulator sim;
    ObdiiInstance instance;
    std::unique_ptr<SuperchipsTestDriver> driver;
};

class SuperchipsDriverLinkTest : public SuperchipsDriverTest,
                                 public ::testing::WithParamInterface<SuperchipsLink> {};

std::string SuperchipsLinkName(const ::testing::TestParamInfo<SuperchipsLink>& info);
