#pragma once
// What the tests of the drivers for adapters on a serial line (AVT, Ozen,
// Autotap) share: a private serial device folder and port list where
// pseudo-terminals stand in for the ports, recorders for the trace lines,
// the connection events and the drivers' sleeps, and a clock the sleeps
// move.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "obdii/obdiiinstance.h"
#include "sim/ptypair.h"
#include "sim/simserialfolders.h"

class ObdiiInterface;
class PDataPort;
class SerialAdapterSimulator;

// Every trace line since the fixture started (UTF-8), and the level-1 ones.
std::vector<std::string>& SerialLogLines();
std::vector<std::string>& SerialUserLines();
bool SerialLogged(const std::string& text);
size_t SerialLogCount(const std::string& line);
// What the user sees of a port search for adapter over the ports in order,
// the adapter found on the last one when found.
std::vector<std::string> SearchLines(const std::string& adapter, const std::vector<std::string>& ports, bool found);
// Connection status events reported to the client: (event, flag).
std::vector<std::pair<int32_t, int32_t>>& SerialStatusEvents();
// The drivers' sleeps, in order; each moves SerialTestClock on by its
// length instead of waiting.
std::vector<uint32_t>& SerialSleeps();
void SerialRecordSleep(uint32_t ms);
uint64_t SerialTestClock();
void SerialAdvanceTestClock(uint64_t ms);
// The adapter's next reply is these bytes; none at all when empty.
void NextReply(SerialAdapterSimulator& sim, const std::vector<uint8_t>& reply);

class SerialDriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A pseudo-terminal listed as a serial port with a UART; nobody answers
    // on it until a simulator serves it.
    PtyPair& AddPort(const char* name);
    // The port opened by name, its line at rate (0: left as it opens).
    PDataPort* OpenPort(const char* name, uint32_t rate);
    // The host side of the port's line rate now.
    uint32_t LineRate(PtyPair& pty);
    // Gives the driver the instance, the recorded sleeps and the test clock.
    void Adopt(ObdiiInterface& driver);

    SimSerialFolders folders;
    std::vector<std::unique_ptr<PtyPair>> ports;
    ObdiiInstance instance;
};
