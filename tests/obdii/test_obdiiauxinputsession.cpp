// An aux input in a whole session: the placeholder adapter stands in for
// the vehicle's, the simulated AEM controller sits on a serial line, and
// its channels reach the client as scan events.

#include <gtest/gtest.h>

#include "comm/platform/pserialdevice.h"
#include "auxinputtestkit.h"
#include "internalapitestkit.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiscanmode.h"
#include "sim/aemuegosimulator.h"

namespace apitest {
namespace {

// Serves the simulated controller on a pseudo-terminal and points the serial device lookup at that
// terminal's directory, so the port name ttyAEM0 leads to sim. The tests work in turns: sim sends
// a message, the inherited api runs its worker, and the values come back as scan events or are
// read from the parameters directly.
class AuxSessionTest : public InternalApiTest {
protected:
    AuxSessionTest() : pty("ttyAEM0") {}

    void SetUp() override
    {
        InternalApiTest::SetUp();
        ASSERT_TRUE(pty.IsValid());
        PSerialSetDeviceDirectory(pty.GetDirectory().c_str());
        ASSERT_TRUE(sim.Serve(&pty));
    }
    void TearDown() override
    {
        // The base is torn down while pty and sim still exist and the directory is still set. The
        // directory is a process-wide setting, so it has to be cleared here or it would outlast
        // pty and reach later tests.
        InternalApiTest::TearDown();
        PSerialSetDeviceDirectory(nullptr);
    }

    // Callers use the result at once, so the AEM parameters must have been loaded into the list
    // first.
    ObdiiPid* Pid(const char16_t* id) { return Instance().GetPidList()->FindById(id); }

    // Must stay above sim, which is given a pointer to it in Serve: members are destroyed in
    // reverse order, so sim goes first.
    PtyPair pty;
    AemUegoSimulator sim;
};

TEST_F(AuxSessionTest, AemChannelsAreScannedLikeAnyParameter)
{
    // A second api without an open connection: connecting an aux input needs a vehicle connection
    // first, even a dummy one.
    TestApi bare;
    EXPECT_EQ(bare.AuxInputConnect(u"ttyAEM0", u"AEM"), kObdiiStatusNoVehicleSelected);

    ASSERT_EQ(api->ConnectionOpen(u"DUMMY", u"", u"", u""), kObdiiStatusSuccess);
    EXPECT_EQ(api->AuxInputConnect(u"ttyAEM0", u"plx"), kObdiiStatusUnknownAuxInputType);
    EXPECT_EQ(api->AuxInputConnect(u"ttyNOSUCH69", u"AEM"), kObdiiStatusDataPortOpenFailed);
    // Neither the unknown kind nor the missing port may leave an input registered.
    EXPECT_EQ(Instance().GetAuxInputCount(), 0u);
    ASSERT_EQ(api->AuxInputConnect(u"ttyAEM0", u"AEM"), kObdiiStatusSuccess);
    ASSERT_EQ(Instance().GetAuxInputCount(), 1u);
    ASSERT_EQ(api->ParameterLoadAuxDevicePids(u"AEM"), kObdiiStatusSuccess);

    PArrayString ids;
    ids.Add(u"AUX.AEM.AFR");
    ids.Add(u"AUX.AEM.LAMBDA");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, ids, true), kObdiiStatusSuccess);
    // Only the AFR is set, so the lambda in the same message still reads 0.0, and both channels
    // deliver a value.
    sim.SetAfr(14.7);
    ASSERT_TRUE(sim.SendMessage());
    ASSERT_TRUE(RunUntilValues(2));
    std::vector<ScanEvent> values = TakeValues();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].id, "AUX.AEM.AFR");
    EXPECT_DOUBLE_EQ(values[0].metric, 14.7);
    EXPECT_EQ(values[1].id, "AUX.AEM.LAMBDA");
    EXPECT_DOUBLE_EQ(values[1].metric, 0.0);

    // Until the controller sends again there is nothing new to scan.
    for (int pass = 0; pass < 20; ++pass)
        api->ObdiiWorker();
    EXPECT_TRUE(TakeValues().empty());
    EXPECT_EQ(Pid(u"AUX.AEM.LAMBDA")->RunPreScan(0), kObdiiStatusAuxInputDataNotReady);

    // The AFR is left alone: the next message carries 14.7 again with the new lambda, and it is
    // reported because the message is new, not because the value changed.
    sim.SetLambda(0.99);
    ASSERT_TRUE(sim.SendMessage());
    ASSERT_TRUE(RunUntilValues(2));
    values = TakeValues();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_DOUBLE_EQ(values[0].metric, 14.7);
    EXPECT_DOUBLE_EQ(values[1].metric, 0.99);

    EXPECT_EQ(api->LoggingStop(), kObdiiStatusSuccess);
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    // Closing the connection drops the input but keeps its parameters in the list, so Pid still
    // finds them; they now report that nothing is connected.
    EXPECT_EQ(Instance().GetAuxInputCount(), 0u);
    EXPECT_FALSE(Pid(u"AUX.AEM.AFR")->IsSupported());
    EXPECT_EQ(Pid(u"AUX.AEM.AFR")->RunPreScan(0), kObdiiStatusAuxInputNotConnected);
    EXPECT_EQ(Pid(u"AUX.AEM.AFR")->RunScaleValue(), kObdiiStatusAuxInputNotConnected);
}

// A controller silent for longer than its reply time-out is no longer
// current: its channels give nothing, also where its last reading's offset
// reads 0 (a scan started after it), until it sends again. The facade says
// how each aux input delivers and which channels are its.
TEST_F(AuxSessionTest, AControllerSilentPastItsReplyTimeOutGivesNothing)
{
    ASSERT_EQ(api->ConnectionOpen(u"DUMMY", u"", u"", u""), kObdiiStatusSuccess);
    EXPECT_EQ(api->AuxInputGetCount(), 0u);
    ASSERT_EQ(api->AuxInputConnect(u"ttyAEM0", u"AEM"), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterLoadAuxDevicePids(u"AEM"), kObdiiStatusSuccess);
    EXPECT_EQ(api->AuxInputGetCount(), 1u);
    auto* aem = static_cast<ObdiiAuxStreamInput*>(Instance().GetAuxInputAt(0));
    // Far behind the scan's clock: every reading's offset reads 0.
    auxtest::TickingMs = 1000000;
    aem->SetClock(auxtest::TickingNow);
    ObdiiAuxInputDelivery delivery;
    ASSERT_EQ(api->AuxInputGetDelivery(0, delivery), kObdiiStatusSuccess);
    EXPECT_EQ(delivery.type, uint32_t(kObdiiAuxInputAem));
    EXPECT_EQ(delivery.latestReadingMs, 0u);
    EXPECT_GE(delivery.nowMs, 1000000u);
    EXPECT_EQ(delivery.replyTimeoutMs, 1000u);
    ASSERT_EQ(delivery.channelIds.GetCount(), 2u);
    EXPECT_EQ(Utf8(delivery.channelIds[0]), "AUX.AEM.AFR");
    EXPECT_EQ(Utf8(delivery.channelIds[1]), "AUX.AEM.LAMBDA");
    EXPECT_EQ(api->AuxInputGetDelivery(1, delivery), kObdiiStatusAuxInputNotConnected);
    EXPECT_FALSE(aem->IsSilent()) << "nothing sent yet is no silence after a reading";

    PArrayString ids;
    ids.Add(u"AUX.AEM.AFR");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, ids, true), kObdiiStatusSuccess);
    sim.SetAfr(14.7);
    ASSERT_TRUE(sim.SendMessage());
    ASSERT_TRUE(RunUntilValues(1));
    const uint64_t reading = aem->GetLatestReadingTime();
    // 0 means no reading yet; the times below are counted from this one, so it must be real.
    ASSERT_NE(reading, 0u);
    ASSERT_EQ(api->AuxInputGetDelivery(0, delivery), kObdiiStatusSuccess);
    EXPECT_EQ(delivery.latestReadingMs, reading);
    // 500 ms is inside the 1000 ms reply time-out, 1500 ms below is past it.
    auxtest::TickingMs = reading + 500;
    EXPECT_FALSE(aem->IsSilent());

    auxtest::TickingMs = reading + 1500;
    EXPECT_TRUE(aem->IsSilent());
    // Throws away events from before the silence, so the check below sees only what the 20 passes
    // add.
    TakeValues();
    for (int pass = 0; pass < 20; ++pass)
        api->ObdiiWorker();
    EXPECT_TRUE(TakeValues().empty()) << "the last reading again";
    EXPECT_EQ(Pid(u"AUX.AEM.AFR")->RunPreScan(0), kObdiiStatusAuxInputDataNotReady);

    sim.SetAfr(15.1);
    ASSERT_TRUE(sim.SendMessage());
    ASSERT_TRUE(RunUntilValues(1));
    std::vector<ScanEvent> values = TakeValues();
    ASSERT_FALSE(values.empty());
    EXPECT_DOUBLE_EQ(values[0].metric, 15.1);
    EXPECT_FALSE(aem->IsSilent());
    EXPECT_EQ(api->LoggingStop(), kObdiiStatusSuccess);
}

TEST_F(AuxSessionTest, TwoControllersOfAKindFeedTheChannelsFromTheFirst)
{
    // Shares the first line's directory, because only one device directory is set at a time.
    PtyPair second("ttyAEM1", pty.GetDirectory());
    AemUegoSimulator secondSim;
    ASSERT_TRUE(secondSim.Serve(&second));
    ASSERT_EQ(api->ConnectionOpen(u"DUMMY", u"", u"", u""), kObdiiStatusSuccess);
    ASSERT_EQ(api->AuxInputConnect(u"ttyAEM0", u"AEM"), kObdiiStatusSuccess);
    ASSERT_EQ(api->AuxInputConnect(u"ttyAEM1", u"AEM"), kObdiiStatusSuccess);
    EXPECT_EQ(Instance().GetAuxInputCount(), 2u);
    ASSERT_EQ(api->ParameterLoadAuxDevicePids(u"AEM"), kObdiiStatusSuccess);

    sim.SetAfr(12.0);
    secondSim.SetAfr(16.0);
    // Both messages are sent before the single worker pass, so 12.0 rather than 16.0 comes from
    // the choice of input and not from a missing second message.
    ASSERT_TRUE(sim.SendMessage());
    ASSERT_TRUE(secondSim.SendMessage());
    api->ObdiiWorker();
    ObdiiPid* afr = Pid(u"AUX.AEM.AFR");
    ASSERT_EQ(afr->RunScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(afr->GetScaledValue().MetricValue, 12.0);
    // Closed here because second and secondSim are locals and are gone before TearDown runs.
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
}

}  // namespace
}  // namespace apitest
