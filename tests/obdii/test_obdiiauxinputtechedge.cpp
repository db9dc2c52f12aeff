// The TechEdge input: its frames, the 1.5 lookup tables, its channels, and
// the simulated controller on a serial line with its faults.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auxinputtestkit.h"
#include "obdii/obdiiauxinputtechedge.h"
#include "obdii/obdiipidtechedge.h"
#include "sim/techedgesimulator.h"

namespace {

using auxtest::Bytes;
using Frame = std::vector<uint8_t>;

// Lays frames end to end, so that one burst can hold several.
Frame Join(std::initializer_list<Frame> parts)
{
    Frame all;
    for (const Frame& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A 1.5 frame with the sensor voltage word.
Frame Frame15(uint16_t wideBand, uint16_t user1 = 0, uint16_t user2 = 0)
{
    return TechEdgeSimulator::Frame1_5(0, wideBand, user1, user2);
}

class TechEdgeInputTest : public auxtest::AuxInputTest<TechEdgeSimulator> {};

TEST(ObdiiAuxInputTechEdgeFrames, WhatTheKeptFrameSays)
{
    const uint16_t u25 = TechEdgeSimulator::UserWord(2.5);
    const uint16_t u1 = TechEdgeSimulator::UserWord(1.0);
    const uint16_t u4 = TechEdgeSimulator::UserWord(4.0);
    // The wide band word means volts in a 1.5 frame, word * 5 / 8192, and lambda in a 2.0 frame,
    // word / 8192 + 0.5: 8192 gives 1.5 and 36864 gives 5. Past 36864 the scale is much steeper,
    // 256 more reaching 7. The AFR of a 2.0 frame is lambda * 14.7, so 1.5 gives 22.05; a 1.5
    // frame gets its AFR and lambda from the step tables.
    struct Case {
        const char* name;
        Frame burst;
        uint32_t type;
        double wideBand, afr, lambda, user1, user2, user3;
    } cases[] = {
        // 1.39893 V, 1.39954 V, 3.00049 V
        {"1.5 below the first threshold", Frame15(2292), kTechEdgeFrame1_5, 2292 * 5 / 8192.0, 0, 0, 0, 0, 0},
        {"1.5 at the first threshold", Frame15(2293, u25, u1), kTechEdgeFrame1_5, 2293 * 5 / 8192.0, 10.1, 0.69,
         2.5, 1.0, 0},
        {"1.5 at 3 V", Frame15(4916, 0, u25), kTechEdgeFrame1_5, 4916 * 5 / 8192.0, 20.7, 1.40, 0, 2.5, 0},
        {"2.0 lambda 1.5", TechEdgeSimulator::Frame2_0(0, 8192, u1, u25, u4), kTechEdgeFrame2_0, 1.5, 22.05, 1.5,
         1.0, 2.5, 4.0},
        {"2.0 lambda 5", TechEdgeSimulator::Frame2_0(0, 36864, 0, 0, 0), kTechEdgeFrame2_0, 5, 73.5, 5, 0, 0, 0},
        {"2.0 lean end", TechEdgeSimulator::Frame2_0(0, 36864 + 256, 0, 0, 0), kTechEdgeFrame2_0, 7, 102.9, 7, 0, 0,
         0},
        // Of two frames the second is kept.
        {"two frames", Join({Frame15(3000), TechEdgeSimulator::Frame2_0(1, 0, 0, 0, 0)}), kTechEdgeFrame2_0, 0.5,
         7.35, 0.5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh input for each case, without instance or port: the bytes go straight into
        // ProcessReceivedData, and no frame is left over from the case before.
        ObdiiAuxInputTechEdge techEdge(nullptr, nullptr);
        techEdge.ProcessReceivedData(Bytes(c.burst));
        EXPECT_EQ(techEdge.GetFrameType(), c.type) << c.name;
        EXPECT_NE(techEdge.GetFrameTime(), 0u) << c.name;
        EXPECT_DOUBLE_EQ(techEdge.GetWideBandValue(), c.wideBand) << c.name;
        EXPECT_NEAR(techEdge.GetAfr(), c.afr, 1e-9) << c.name;
        EXPECT_NEAR(techEdge.GetLambda(), c.lambda, 1e-9) << c.name;
        EXPECT_NEAR(techEdge.GetUser1Voltage(), c.user1, 1e-3) << c.name;
        EXPECT_NEAR(techEdge.GetUser2Voltage(), c.user2, 1e-3) << c.name;
        EXPECT_NEAR(techEdge.GetUser3Voltage(), c.user3, 1e-3) << c.name;
    }

    // Before any frame everything reads 0.
    ObdiiAuxInputTechEdge silent(nullptr, nullptr);
    EXPECT_EQ(silent.GetFrameType(), uint32_t(kTechEdgeFrameNone));
    EXPECT_EQ(silent.GetAfr(), 0.0);
    EXPECT_EQ(silent.GetUser1Voltage(), 0.0);
    uint16_t word = 0;
    EXPECT_FALSE(silent.GetFrameWord(1, word));
}

TEST(ObdiiAuxInputTechEdgeFrames, TheStepTablesReadFromTheLastRowAtOrBelow)
{
    // A lost row would only shift values close to it, which the samples below could miss, so the
    // row counts are pinned too.
    EXPECT_EQ(kTechEdgeAfrTable.count, 107u);
    EXPECT_EQ(kTechEdgeLambdaTable.count, 72u);
    // Thresholds are tried from both sides: 1.3989 V is still below the first row and gives 0,
    // 1.399 V gives 10.1 and 0.69. At 1.4449 V the AFR has already stepped to 10.2 while lambda
    // waits for 1.445 V, so the two tables do not share their rows. Above the last row the value
    // stays, 20.7 and 1.40 at 5 V.
    const struct {
        double volts, afr, lambda;
    } steps[] = {
        {0.0, 0, 0}, {1.3989, 0, 0}, {1.399, 10.1, 0.69}, {1.4449, 10.2, 0.69}, {1.445, 10.2, 0.70},
        {2.5, 14.7, 1.00}, {2.899, 20.7, 1.40}, {5.0, 20.7, 1.40},
    };
    for (const auto& s : steps) {
        EXPECT_DOUBLE_EQ(TechEdgeStepLookup(s.volts, kTechEdgeAfrTable), s.afr) << s.volts;
        EXPECT_DOUBLE_EQ(TechEdgeStepLookup(s.volts, kTechEdgeLambdaTable), s.lambda) << s.volts;
    }
}

TEST(ObdiiAuxInputTechEdgeFrames, AnAmbiguous20FrameIsTakenAs15)
{
    // Byte 8 of a 2.0 frame is not read; set it so that the first 12 bytes
    // sum to 0xFF as well.
    Frame frame = TechEdgeSimulator::Frame2_0(0, 8192, 0, 0, 0);
    // Sums the first 12 bytes modulo 256 without byte 8, which then takes what is missing to 0xFF:
    // a sum of 0x30 would put 0xCF there.
    uint8_t sum = 0;
    for (size_t i = 0; i < 12; ++i) {
        if (i != 8)
            sum = uint8_t(sum + frame[i]);
    }
    frame[8] = uint8_t(0xFF - sum);
    // Has to follow the change to byte 8, which upset the checksum of the 28 bytes.
    TechEdgeSimulator::Seal(frame);
    // Proves that the frame is ambiguous: if it were not a valid 2.0 frame, the 1.5 result below
    // would show nothing about precedence.
    ASSERT_TRUE(ObdiiAuxInputTechEdge::IsValidFrameType2_0(frame.data(), 28));
    ObdiiAuxInputTechEdge techEdge(nullptr, nullptr);
    techEdge.ProcessReceivedData(Bytes(frame));
    EXPECT_EQ(techEdge.GetFrameType(), uint32_t(kTechEdgeFrame1_5));
    EXPECT_EQ(techEdge.GetFrame().GetCount(), 12u);
}

TEST(ObdiiAuxInputTechEdgeFrames, BrokenFramesAreSkippedAndTheKeptFrameStays)
{
    dbtest::TraceLines trace;
    ObdiiAuxInputTechEdge techEdge(nullptr, nullptr);
    techEdge.ProcessReceivedData(Bytes(TechEdgeSimulator::Frame2_0(0, 8192, 0, 0, 0)));
    EXPECT_TRUE(trace.Logged("Dumping received TechEdge frame (28 bytes):"));
    EXPECT_TRUE(trace.Logged("Data byte 0: 0x5A"));
    // The last byte is the checksum, so its expected text is taken from the same frame built again
    // by the simulator; hex holds two digits and the terminator.
    EXPECT_TRUE(trace.Logged("Data byte 27: 0x" + [] {
        char hex[3];
        snprintf(hex, sizeof hex, "%02X", TechEdgeSimulator::Frame2_0(0, 8192, 0, 0, 0).back());
        return std::string(hex);
    }()));
    const uint64_t kept = techEdge.GetFrameTime();

    // The broken frames carry the wide band word 0, which would read as lambda 0.5, so the check
    // for 1.5 exposes a wrongly accepted frame even if its time equalled the kept one.
    Frame badSum = TechEdgeSimulator::Frame2_0(1, 0, 0, 0, 0);
    ++badSum.back();
    Frame shortFrame = TechEdgeSimulator::Frame2_0(2, 0, 0, 0, 0);
    shortFrame.resize(20);
    // Holds the start byte 0x5A twice, with no valid frame behind either.
    const Frame noise = {0x00, 0x5A, 0x13, 0x5A, 0xA5, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        Frame burst;
        const char* log;
    } cases[] = {
        {"bad sum", badSum, "ObdiiAuxInputTechEdge::IsValidFrameType2_0() invalid checksum!"},
        {"short", shortFrame, "ObdiiAuxInputTechEdge::IsValidFrameType2_0() frame is too short!"},
        {"noise", noise, "ObdiiAuxInputTechEdge::IsValidFrameType1_5() invalid header bytes!"},
        {"empty", {}, "Error: data frame was empty. Using old data frame instead (if any)."},
    };
    for (const Case& c : cases) {
        // Without this a message logged by an earlier case could satisfy the checks.
        trace.Clear();
        techEdge.ProcessReceivedData(Bytes(c.burst));
        EXPECT_TRUE(trace.Logged(c.log)) << c.name;
        // The start byte message is only expected where there were bytes to search.
        if (!c.burst.empty()) {
            EXPECT_TRUE(trace.Logged("Error: start of frame byte not found. This data frame is probably corrupt. "
                                     "Using old data frame instead (if any)."))
                << c.name;
        }
        EXPECT_EQ(techEdge.GetFrameTime(), kept) << c.name;
        EXPECT_DOUBLE_EQ(techEdge.GetLambda(), 1.5) << c.name;
    }

    // A good frame after noise is found byte by byte.
    techEdge.ProcessReceivedData(Bytes(Join({noise, badSum, Frame15(4916)})));
    EXPECT_EQ(techEdge.GetFrameType(), uint32_t(kTechEdgeFrame1_5));
    EXPECT_DOUBLE_EQ(techEdge.GetAfr(), 20.7);
}

TEST_F(TechEdgeInputTest, ReadsTheControllerAt19200BaudThroughFaultsUntilItVanishes)
{
    ObdiiAuxInputTechEdge* techEdge = Connect<ObdiiAuxInputTechEdge>(u"TechEdge");
    ASSERT_NE(techEdge, nullptr);
    EXPECT_EQ(techEdge->GetType(), uint32_t(kObdiiAuxInputTechEdge));
    EXPECT_EQ(sim.GetHostRate(), 19200u);
    std::vector<ObdiiPidTechEdge*> pids;
    // Index 6 is one past the five channels that LoadAuxDevicePids adds for TechEdge, and is
    // expected to read 0.0 even after a full frame. The parameters belong to the test, which
    // deletes them at its end.
    for (uint32_t index = 1; index <= 6; ++index)
        pids.push_back(new ObdiiPidTechEdge(&instance, index));

    // Before the controller speaks every channel reads 0.
    for (ObdiiPidTechEdge* pid : pids) {
        EXPECT_TRUE(pid->IsSupported());
        ASSERT_EQ(pid->DefaultScaleValue(), kObdiiStatusSuccess);
        EXPECT_EQ(pid->GetScaledValue().MetricValue, 0.0);
    }

    sim.SetWideBandWord(TechEdgeSimulator::LambdaWord(0.9));
    sim.SetUserWords(TechEdgeSimulator::UserWord(1.0), TechEdgeSimulator::UserWord(2.0),
                     TechEdgeSimulator::UserWord(3.0));
    ASSERT_TRUE(sim.SendMessage());
    EXPECT_EQ(techEdge->Worker(), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Read 28 bytes of data from the TechEdge."));
    // Index 1 is the AFR, 0.9 * 14.7 = 13.23, then come lambda, the three user voltages and the
    // unknown sixth.
    const double expected[] = {0.9 * 14.7, 0.9, 1.0, 2.0, 3.0, 0.0};
    for (size_t i = 0; i < pids.size(); ++i) {
        EXPECT_EQ(pids[i]->DefaultPreScan(0), kObdiiStatusSuccess) << i;
        ASSERT_EQ(pids[i]->DefaultScaleValue(), kObdiiStatusSuccess) << i;
        EXPECT_NEAR(pids[i]->GetScaledValue().EnglishValue, expected[i], 1e-3) << i;
        EXPECT_EQ(pids[i]->GetScaledValue().EnglishValue, pids[i]->GetScaledValue().MetricValue) << i;
        EXPECT_EQ(pids[i]->GetScaledValue().TimeStamp, techEdge->GetSampleTimeOffset()) << i;
        // Converting a reading uses it up for that channel only: the next channel in the loop
        // still finds the same frame ready.
        EXPECT_EQ(pids[i]->DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady) << i;
    }

    // Faults on the line leave the kept frame; the next good one replaces it.
    for (TechEdgeSimFault fault : {TechEdgeSimFault::BadChecksum, TechEdgeSimFault::Truncated}) {
        // The bad frame carries 1.2, so the 0.9 read below shows that it was dropped.
        sim.SetWideBandWord(TechEdgeSimulator::LambdaWord(1.2));
        sim.InjectFault(fault);
        ASSERT_TRUE(sim.SendMessage());
        techEdge->Worker();
        EXPECT_NEAR(techEdge->GetLambda(), 0.9, 1e-3);
        EXPECT_EQ(pids[1]->DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    }
    sim.SetFrameType2_0(false);
    // 2.5 V is looked up in the 1.5 step tables, where it gives an AFR of 14.7.
    sim.SetWideBandWord(TechEdgeSimulator::WideBandVoltageWord(2.5));
    sim.InjectFault(TechEdgeSimFault::Garbage);
    ASSERT_TRUE(sim.SendMessage());
    techEdge->Worker();
    EXPECT_EQ(techEdge->GetFrameType(), uint32_t(kTechEdgeFrame1_5));
    EXPECT_DOUBLE_EQ(techEdge->GetAfr(), 14.7);
    EXPECT_EQ(pids[1]->DefaultPreScan(0), kObdiiStatusSuccess);
    // This channel held 3.0 from the 2.0 frame. Converting it also uses up the reading, which the
    // check after Vanish relies on.
    ASSERT_EQ(pids[4]->DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_EQ(pids[4]->GetScaledValue().MetricValue, 0.0);  // a 1.5 controller has no third input

    // A lost controller is no error for Worker: the kept frame goes on answering, but nothing
    // counts as new.
    sim.Vanish();
    EXPECT_EQ(techEdge->Worker(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(techEdge->GetAfr(), 14.7);
    EXPECT_EQ(pids[4]->DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    for (ObdiiPidTechEdge* pid : pids)
        delete pid;
}

}  // namespace
