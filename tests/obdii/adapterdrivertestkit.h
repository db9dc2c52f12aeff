#pragma once
// What the tests of the serial and USB adapter drivers (goLINK, T16) share:
// a session instance whose client records the connection status events,
// the driver trace at level 7 (or as a test sets it), serial port names
// resolved in the folder of a test's pseudo-terminals, and a wait clock
// that runs fast for the waits that last seconds.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "obdii/obdiiinstance.h"
#include "obdii/obdiimessage.h"
#include "sim/ptypair.h"
#include "sim/simserialfolders.h"

class ObdiiInterface;

namespace adaptertest {

class AdapterDriverTest : public ::testing::Test {
protected:
    // Serial names are looked up in deviceDirectory.
    void SetUpAdapter(const std::string& deviceDirectory);
    // For port searches: serial folders of the test's own that list only
    // the ports it adds.
    void SetUpSearch();
    void TearDown() override;
    // A pseudo-terminal listed as a serial port; nobody answers on it until
    // a simulator serves it.
    PtyPair& AddSerialPort(const char* name);

    // A trace line (without its final "\n") containing text.
    bool Logged(const std::string& text) const;
    long CountLogged(const std::string& text) const;
    // The exact lines, "\n" included, at their level.
    bool LoggedExactly(uint32_t level, const std::string& line) const;
    // The level-1 lines (what the user sees), in order.
    std::vector<std::string> UserLines() const;
    void ClearLog();
    // (event, flag) of every connection status event.
    std::vector<std::pair<int32_t, int32_t>>& StatusEvents();

    ObdiiInstance instance;
    std::unique_ptr<SimSerialFolders> folders;
    std::vector<std::unique_ptr<PtyPair>> ports;
};

// "<header bytes> : <data bytes>" in hex.
std::string MessageHex(const ObdiiMessage& message);
// A Mode/PID request valid on the protocol.
ObdiiMessageJ1979 J1979Request(uint8_t service, uint8_t pid, ObdiiProtocolCode protocol);
// Sends the request (with its header, expecting that many replies) and
// returns every message the driver queues: the first within 300 ms, each
// further one within 50 ms of the last; {"not sent"} when it was not sent.
std::vector<std::string> ExchangeMessages(ObdiiInterface& driver, ObdiiMessage request, int32_t expectedCount = -1);

// The monotonic clock running 20 times as fast: waits measured on it end
// after a twentieth of their time (for frames that never end).
uint64_t FastWaitClock();

}  // namespace adaptertest
