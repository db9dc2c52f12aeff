// An aux input in a whole session: the placeholder adapter stands in for
// the vehicle's, the simulated AEM controller sits on a serial line, and
// its channels reach the client as scan events.

#include <gtest/gtest.h>

#include "comm/platform/pserialdevice.h"
#include "internalapitestkit.h"
#include "obdii/obdiiauxinput.h"
#include "obdii/obdiipidlist.h"
#include "obdii/obdiiscanmode.h"
#include "sim/aemuegosimulator.h"

namespace apitest {
namespace {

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
        InternalApiTest::TearDown();
        PSerialSetDeviceDirectory(nullptr);
    }

    ObdiiPid* Pid(const char16_t* id) { return Instance().GetPidList()->FindById(id); }

    PtyPair pty;
    AemUegoSimulator sim;
};

TEST_F(AuxSessionTest, AemChannelsAreScannedLikeAnyParameter)
{
    TestApi bare;
    EXPECT_EQ(bare.AuxInputConnect(u"ttyAEM0", u"AEM"), kObdiiStatusNoVehicleSelected);

    ASSERT_EQ(api->ConnectionOpen(u"DUMMY", u"", u"", u""), kObdiiStatusSuccess);
    EXPECT_EQ(api->AuxInputConnect(u"ttyAEM0", u"plx"), kObdiiStatusUnknownAuxInputType);
    EXPECT_EQ(api->AuxInputConnect(u"ttyNOSUCH69", u"AEM"), kObdiiStatusDataPortOpenFailed);
    EXPECT_EQ(Instance().GetAuxInputCount(), 0u);
    ASSERT_EQ(api->AuxInputConnect(u"ttyAEM0", u"AEM"), kObdiiStatusSuccess);
    ASSERT_EQ(Instance().GetAuxInputCount(), 1u);
    ASSERT_EQ(api->ParameterLoadAuxDevicePids(u"AEM"), kObdiiStatusSuccess);

    PArrayString ids;
    ids.Add(u"AUX.AEM.AFR");
    ids.Add(u"AUX.AEM.LAMBDA");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, ids, true), kObdiiStatusSuccess);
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

    sim.SetLambda(0.99);
    ASSERT_TRUE(sim.SendMessage());
    ASSERT_TRUE(RunUntilValues(2));
    values = TakeValues();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_DOUBLE_EQ(values[0].metric, 14.7);
    EXPECT_DOUBLE_EQ(values[1].metric, 0.99);

    EXPECT_EQ(api->LoggingStop(), kObdiiStatusSuccess);
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    EXPECT_EQ(Instance().GetAuxInputCount(), 0u);
    EXPECT_FALSE(Pid(u"AUX.AEM.AFR")->IsSupported());
    EXPECT_EQ(Pid(u"AUX.AEM.AFR")->RunPreScan(0), kObdiiStatusAuxInputNotConnected);
    EXPECT_EQ(Pid(u"AUX.AEM.AFR")->RunScaleValue(), kObdiiStatusAuxInputNotConnected);
}

TEST_F(AuxSessionTest, TwoControllersOfAKindFeedTheChannelsFromTheFirst)
{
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
    ASSERT_TRUE(sim.SendMessage());
    ASSERT_TRUE(secondSim.SendMessage());
    api->ObdiiWorker();
    ObdiiPid* afr = Pid(u"AUX.AEM.AFR");
    ASSERT_EQ(afr->RunScaleValue(), kObdiiStatusSuccess);
    EXPECT_DOUBLE_EQ(afr->GetScaledValue().MetricValue, 12.0);
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
}

}  // namespace
}  // namespace apitest
