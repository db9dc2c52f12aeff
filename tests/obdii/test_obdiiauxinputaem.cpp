// The AEM UEGO input: its lines, its channels, and the simulated controller
// on a serial line with its faults.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "auxinputtestkit.h"
#include "obdii/obdiiauxburst.h"
#include "obdii/obdiiauxinputaem.h"
#include "obdii/obdiiauxinputtechedge.h"
#include "obdii/obdiipidaem.h"
#include "sim/aemuegosimulator.h"

namespace {

using auxtest::Bytes;

class AemInputTest : public auxtest::AuxInputTest<AemUegoSimulator> {};

TEST(ObdiiAuxInputAEMLines, EveryLineSetsOneValueOrNothing)
{
    struct Case {
        std::vector<std::string> bursts;
        double afr;
        double lambda;
        bool timed;  // a line was taken
        const char* log;
    } cases[] = {
        {{"14.7\r\n"}, 14.7, 0, true, "Processing line: 14.7."},
        {{"0.99\r\n"}, 0, 0.99, true, nullptr},
        {{"4.99\n"}, 0, 4.99, true, nullptr},
        {{"5\r\n"}, 5, 0, true, nullptr},
        {{"1\r4.\r7\n"}, 14.7, 0, true, nullptr},
        // As far as the conversion reads.
        {{"1..2\n"}, 0, 1.0, true, nullptr},
        // An empty line is no reading at all.
        {{"\n"}, 0, 0, false, "Processing line: ."},
        {{"\r\n"}, 0, 0, false, nullptr},
        {{"14.7 \n"}, 0, 0, false, "Aborting!!! Found invalid character:  ."},
        {{"-1.0\n"}, 0, 0, false, "Aborting!!! Found invalid character: -."},
        // A line split across two bursts is read whole; a line without its
        // end waits.
        {{"14.", "7\r\n"}, 14.7, 0, true, "Processing line: 14.7."},
        {{"14.7"}, 0, 0, false, nullptr},
        // Noise without a line end is dropped up to the next one.
        {{std::string(70, '1'), "2\n0.9\n"}, 0, 0.9, true,
         "Dropping a line of more than 64 characters from the AEM UEGO controller."},
    };
    for (const Case& c : cases) {
        const std::string name = c.bursts[0];
        dbtest::TraceLines trace;
        ObdiiAuxInputAEM aem(nullptr, nullptr);
        for (const std::string& burst : c.bursts)
            aem.ProcessReceivedData(Bytes(burst));
        EXPECT_DOUBLE_EQ(aem.GetAfr(), c.afr) << name;
        EXPECT_DOUBLE_EQ(aem.GetLambda(), c.lambda) << name;
        EXPECT_EQ(aem.GetLineTime() != 0, c.timed) << name;
        if (c.log) {
            EXPECT_TRUE(trace.Logged(c.log)) << name;
        }
    }
}

TEST(ObdiiAuxInputAEMLines, ABadOrEmptyLineLeavesAGoodReading)
{
    ObdiiAuxInputAEM aem(nullptr, nullptr);
    aem.ProcessReceivedData(Bytes("14.7\r\n0.98\r\n"));
    const uint64_t time = aem.GetLineTime();
    aem.ProcessReceivedData(Bytes("\r\n\n14.9x\r\n"));
    EXPECT_DOUBLE_EQ(aem.GetAfr(), 14.7);
    EXPECT_DOUBLE_EQ(aem.GetLambda(), 0.98);
    EXPECT_EQ(aem.GetLineTime(), time);
    EXPECT_EQ(aem.GetSampleTimeOffset(), 0u);  // no scan runs
}

TEST_F(AemInputTest, ReadsTheControllerAt9600BaudAndConvertsEachLineOnce)
{
    // What the line held before the driver came is not read.
    ASSERT_TRUE(pty.Deliver({'9', '.', '9', '\r', '\n'}));
    ObdiiAuxInputAEM* aem = Connect<ObdiiAuxInputAEM>(u"AEM");
    ASSERT_NE(aem, nullptr);
    EXPECT_EQ(aem->GetType(), uint32_t(kObdiiAuxInputAem));
    EXPECT_EQ(sim.GetHostRate(), 9600u);
    EXPECT_EQ(aem->Worker(), kObdiiStatusSuccess);
    EXPECT_EQ(aem->GetLineTime(), 0u);

    ObdiiPidAEM afr(&instance, 1), lambda(&instance, 2), unknown(&instance, 3);
    EXPECT_TRUE(afr.IsSupported());
    // Before the first line there is no reading to scan.
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
    sim.SetAfr(14.7);
    ASSERT_TRUE(sim.SendMessage());
    EXPECT_EQ(aem->Worker(), kObdiiStatusSuccess);
    EXPECT_TRUE(Logged("Read 6 bytes of data from the AEM UEGO controller."));
    EXPECT_DOUBLE_EQ(aem->GetAfr(), 14.7);
    const uint32_t offset = aem->GetSampleTimeOffset();
    EXPECT_GE(offset, 1000u);

    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusSuccess);
    ASSERT_EQ(afr.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(afr.GetScaledValue().EnglishValue, 14.7);
    EXPECT_DOUBLE_EQ(afr.GetScaledValue().MetricValue, 14.7);
    EXPECT_EQ(afr.GetScaledValue().TimeStamp, offset);
    ASSERT_EQ(lambda.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(lambda.GetScaledValue().MetricValue, 0.0);
    ASSERT_EQ(unknown.DefaultScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(unknown.GetScaledValue().MetricValue, 0.0);
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);

    // The next line, a lambda this time, makes both channels ready again.
    sim.SetLambda(0.99);
    ASSERT_TRUE(sim.SendMessage());
    aem->Worker();
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusSuccess);
    EXPECT_EQ(lambda.ReadValue(false, 0), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(lambda.GetScaledValue().EnglishValue, 0.99);
    EXPECT_DOUBLE_EQ(aem->GetAfr(), 14.7);
    EXPECT_EQ(lambda.ReadValue(true, 0), kObdiiStatusAuxInputNoFreezeFrame);

    // Logging start and stop drop what waits on the line.
    ASSERT_TRUE(sim.SendMessage());
    EXPECT_EQ(aem->LoggingStart(), kObdiiStatusSuccess);
    EXPECT_EQ(aem->LoggingPause(), kObdiiStatusSuccess);
    EXPECT_EQ(aem->LoggingResume(), kObdiiStatusSuccess);
    EXPECT_EQ(aem->LoggingStop(), kObdiiStatusSuccess);
    trace.Clear();
    aem->Worker();
    EXPECT_FALSE(Logged("Processing line: 0.99."));
    EXPECT_EQ(aem->FastDownloadStart(0), kObdiiStatusNotImplemented);
}

TEST_F(AemInputTest, SplitEmptyAndBadLinesFromTheController)
{
    ObdiiAuxInputAEM* aem = Connect<ObdiiAuxInputAEM>(u"AEM");
    ASSERT_NE(aem, nullptr);
    sim.SetAfr(12.5);
    sim.InjectFault(AemSimFault::EmptyLine);
    ASSERT_TRUE(sim.SendMessage());
    aem->Worker();
    EXPECT_DOUBLE_EQ(aem->GetAfr(), 12.5);
    EXPECT_DOUBLE_EQ(aem->GetLambda(), 0.0);

    sim.SetAfr(13.2);
    sim.InjectFault(AemSimFault::BadCharacter);
    ASSERT_TRUE(sim.SendMessage());
    aem->Worker();
    EXPECT_TRUE(Logged("Aborting!!! Found invalid character:  ."));
    EXPECT_DOUBLE_EQ(aem->GetAfr(), 12.5);

    sim.InjectFault(AemSimFault::SplitLine);
    ASSERT_TRUE(sim.SendMessage());
    aem->Worker();
    EXPECT_DOUBLE_EQ(aem->GetAfr(), 12.5);
    sim.SetAfr(15.0);
    ASSERT_TRUE(sim.SendMessage());
    aem->Worker();
    EXPECT_TRUE(Logged("Processing line: 13.2."));
    EXPECT_DOUBLE_EQ(aem->GetAfr(), 15.0);
}

TEST_F(AemInputTest, ADeviceThatNeverPausesOrVanishesDoesNotHoldTheWorker)
{
    ObdiiAuxInputAEM* aem = Connect<ObdiiAuxInputAEM>(u"AEM");
    ASSERT_NE(aem, nullptr);
    ObdiiPidAEM afr(&instance, 1);
    sim.SetAfr(14.1);
    sim.Stream(0);
    // Each burst ends at its limit although the line never goes quiet.
    for (int pass = 0; pass < 2000 && aem->GetLineTime() == 0; ++pass) {
        EXPECT_EQ(aem->Worker(), kObdiiStatusSuccess);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(aem->Worker(), kObdiiStatusSuccess);
    sim.StopStreaming();
    EXPECT_DOUBLE_EQ(aem->GetAfr(), 14.1);
    ASSERT_EQ(afr.DefaultScaleValue(), kObdiiStatusSuccess);

    // Unplugged: the worker goes on, the readings stay, nothing new comes.
    sim.Vanish();
    EXPECT_FALSE(sim.SendMessage());
    EXPECT_EQ(aem->Worker(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(aem->GetAfr(), 14.1);
    EXPECT_EQ(afr.DefaultPreScan(0), kObdiiStatusAuxInputDataNotReady);
}

TEST_F(AemInputTest, AControllerIsSilentToAHostAtAnotherRate)
{
    // A TechEdge driver sets the line to 19200 baud.
    ObdiiAuxInputTechEdge* techEdge = Connect<ObdiiAuxInputTechEdge>(u"TechEdge");
    ASSERT_NE(techEdge, nullptr);
    EXPECT_EQ(sim.GetHostRate(), 19200u);
    EXPECT_FALSE(sim.SendMessage());
    EXPECT_EQ(sim.GetMessagesDropped(), 1u);
    EXPECT_EQ(techEdge->Worker(), kObdiiStatusSuccess);
    EXPECT_FALSE(Logged("Read 6 bytes of data from the TechEdge."));
}

}  // namespace
