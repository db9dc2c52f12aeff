#pragma once
// What the J2534 driver's tests share: the fake pass-thru library (04.04
// unless a test loads another build), a key store of the test's own in
// place of the user's, the driver on a session instance with its waits on
// the fake device's clock and its pauses recorded, and the trace.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/filetesthelpers.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiinterfacej2534.h"
#include "sim/obdii/fakepassthru.h"

namespace j2534test {

using filetest::P;
using filetest::S;

// The driver with its send and receive slots in reach.
class TestDriver : public ObdiiInterfaceJ2534 {
public:
    using ObdiiInterfaceJ2534::ObdiiInterfaceJ2534;
    using ObdiiInterfaceJ2534::RealReceivePendingObdiiMessages;
    using ObdiiInterfaceJ2534::RealSendObdiiMessage;
};

// The answers the device choice callback gives, and what it was shown.
struct DeviceChoice {
    int32_t answer = 0;
    int calls = 0;
    std::string prompt;
    std::string title;
    std::vector<std::string> names;
};

class J2534Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new driver on the instance, waiting on the fake's clock.
    void NewDriver();
    // Setting 15 names the library.
    void ConfigurePath(const std::string& path);
    // The library registered in the test's key store.
    void Register0404(const std::string& key, const std::string& name, const std::string& path);
    void Register0202(const std::string& vendorKey, const std::string& deviceKey, const std::string& name,
                      const std::string& path);
    // The fake's configuration; fails the test on a line it refuses.
    void Configure(const std::string& commands);
    // Opens the configured 04.04 fake on the protocol.
    ObdiiStatusCode Open(ObdiiProtocolCode protocol);

    std::vector<std::string> Calls() { return fake->Calls(); }
    // The calls from the one beginning with first on.
    std::vector<std::string> CallsFrom(const std::string& first);
    long CountCalls(const std::string& prefix);
    bool Logged(const std::string& text) const;
    // Lines logged at level 1, in order.
    std::vector<std::string> UserLines() const;

    filetest::ScratchFolder folder;
    std::unique_ptr<filetest::EnvOverride> configHome;
    std::unique_ptr<FakePassThru> fake;
    ObdiiInstance instance;
    std::unique_ptr<TestDriver> driver;
    DeviceChoice choice;
};

// The driver's pauses, in order.
std::vector<uint32_t>& Sleeps();
// Connection status events: (event, flag).
std::vector<std::pair<int32_t, int32_t>>& StatusEvents();
// Every trace line since the fixture started: "<level> <text>".
std::vector<std::string>& LogLines();

}  // namespace j2534test
