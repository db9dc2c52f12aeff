#pragma once
// What the aux input tests share: a simulated device on a pseudo-terminal
// that the serial layer finds by its port name, an instance whose running
// scan started a second ago (so that readings have non-zero sample time
// offsets), and the trace.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/platform/pserialdevice.h"
#include "databasetestkit.h"
#include "foundation/ptime.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiiinstance.h"
#include "obdii/obdiiscanmode.h"
#include "sim/ptypair.h"

namespace auxtest {

inline PArrayUint8 Bytes(const std::vector<uint8_t>& bytes)
{
    PArrayUint8 array;
    for (uint8_t b : bytes)
        array.Add(b);
    return array;
}

inline PArrayUint8 Bytes(const std::string& text)
{
    return Bytes(std::vector<uint8_t>(text.begin(), text.end()));
}

template <class Simulator>
class AuxInputTest : public ::testing::Test {
protected:
    static constexpr const char16_t* kPortName = u"ttyAUX0";

    AuxInputTest() : pty("ttyAUX0") {}

    void SetUp() override
    {
        ASSERT_TRUE(pty.IsValid());
        PSerialSetDeviceDirectory(pty.GetDirectory().c_str());
        ASSERT_TRUE(sim.Serve(&pty));
        instance.SetScanMode(ObdiiCreateScanMode(&instance, kObdiiScanModeSinglePid));
        instance.GetScanMode()->SetCurrentTime(PTimeGetLocalMs() - 1000);
    }

    void TearDown() override
    {
        sim.StopStreaming();
        while (instance.GetAuxInputCount() != 0)
            delete instance.TakeAuxInputAt(0);
        PSerialSetDeviceDirectory(nullptr);
    }

    // The driver of the type on the simulator's line, as its class.
    template <class Driver>
    Driver* Connect(const char16_t* typeName)
    {
        if (ObdiiAuxInput::CreateFromTypeName(kPortName, typeName, &instance, false) != kObdiiStatusSuccess)
            return nullptr;
        return dynamic_cast<Driver*>(instance.GetAuxInputAt(instance.GetAuxInputCount() - 1));
    }

    bool Logged(const std::string& text) { return trace.Logged(text); }

    PtyPair pty;
    Simulator sim;
    ObdiiInstance instance;
    dbtest::TraceLines trace;
};

// A clock that moves on a millisecond each time it is read, so that a
// worker pass's read window ends; a test sets and advances TickingMs.
inline uint64_t TickingMs = 0;
inline uint64_t TickingNow()
{
    return TickingMs++;
}

}  // namespace auxtest
