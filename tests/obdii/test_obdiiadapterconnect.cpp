// The goLINK, T16 and ELM drivers through the facade, the program's way in:
// the factory makes each by its type name on a port name, and live values
// and the VIN travel through them from the simulated adapters.

#include <map>
#include <memory>

#include "comm/platform/pserialdevice.h"
#include "internalapitestkit.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiiinterfacet16.h"
#include "obdii/obdiiscanmode.h"
#include "sim/elmsimulator.h"
#include "sim/golinksimulator.h"
#include "sim/obdii/t21simport.h"
#include "sim/ptypair.h"
#include "sim/t16simulator.h"

namespace apitest {
namespace {

class AdapterConnectTest : public InternalApiTest {
protected:
    void SetUp() override
    {
        InternalApiTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(pty.IsValid());
        PSerialSetDeviceDirectory(pty.GetDirectory().c_str());
        // The simulators answer at once; a loaded machine may not.
        ASSERT_EQ(api->EnvironmentSetNumber(kObdiiEnvResponseTimeout, 100), kObdiiStatusSuccess);
        ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    }
    void TearDown() override
    {
        if (api)
            api->ConnectionClose();
        ObdiiSetT21DataPortCreator(nullptr);
        PSerialSetDeviceDirectory(nullptr);
        InternalApiTest::TearDown();
    }
    // The driver the facade holds, and what it says of the connection.
    void ExpectConnected(uint32_t type, const std::string& description, uint32_t family)
    {
        ASSERT_NE(Instance().GetInterface(), nullptr);
        EXPECT_EQ(Instance().GetInterface()->GetInterfaceType(), type);
        PString text;
        api->ConnectionGetInterfaceDescription(text);
        EXPECT_EQ(Utf8(text), description);
        EXPECT_EQ(api->ConnectionGetProtocol(), family);
    }
    // Engine speed and road speed as the scan reports them (the car's fixed
    // values), and the VIN.
    void ExpectLiveValuesAndVin()
    {
        PArrayString request;
        request.Add(u"SAE.RPM");
        request.Add(u"SAE.VSS");
        ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);
        ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, request, true), kObdiiStatusSuccess);
        EXPECT_TRUE(RunUntilValues(4, 100000)) << ValueCount();
        api->LoggingStop();
        std::map<std::string, double> values;
        for (const ScanEvent& event : recorder.scan) {
            if (event.event == kObdiiScanEventValueScaled)
                values[event.id] = event.metric;
        }
        EXPECT_DOUBLE_EQ(values["SAE.RPM"], 1726.0);
        EXPECT_DOUBLE_EQ(values["SAE.VSS"], 50.0);
        PString vin;
        ASSERT_EQ(api->VehicleReadVin(vin), kObdiiStatusSuccess);
        EXPECT_EQ(Utf8(vin), "1G1JC5444R7252367");
    }

    PtyPair pty{"ttyGLK0"};
};

TEST_F(AdapterConnectTest, GolinkOnASerialPort)
{
    GolinkSimulator sim;
    sim.ConfigureVehicle([](ElmSimVehicle& vehicle) { vehicle.StopRamps(); });
    sim.SetAdapterMessages(true);
    ASSERT_TRUE(sim.ServePty(&pty));
    ASSERT_EQ(api->ConnectionOpen(u"goLINK", u"goLINK", u"ttyGLK0", kGenericSystem), kObdiiStatusSuccess);
    ASSERT_NO_FATAL_FAILURE(ExpectConnected(kObdiiInterfaceTypeGolink, "GoPoint 515", kObdiiFamilyCan11Bit));
    // The VIN is three CAN frames, joined by the reassembly.
    ASSERT_NO_FATAL_FAILURE(ExpectLiveValuesAndVin());
    EXPECT_EQ(sim.GetBadFrameCount(), 0u);
    api->ConnectionClose();
    sim.Stop();
}

TEST_F(AdapterConnectTest, TheGoPointNameMakesTheSameDriver)
{
    GolinkSimulator sim;
    sim.ConfigureVehicle([](ElmSimVehicle& vehicle) { vehicle.protocol = kElmSimJ1850Vpw; });
    ASSERT_TRUE(sim.ServePty(&pty));
    ASSERT_EQ(api->ConnectionOpen(u"GoPoint", u"GoPoint", u"ttyGLK0", kGenericSystem), kObdiiStatusSuccess);
    EXPECT_EQ(api->ConnectionGetProtocol(), uint32_t(kObdiiFamilyJ1850Vpw));
    PString vin;
    ASSERT_EQ(api->VehicleReadVin(vin), kObdiiStatusSuccess);
    EXPECT_EQ(Utf8(vin), "1G1JC5444R7252367");
    api->ConnectionClose();
    sim.Stop();
}

// A clone that answers STI as an OBDLink and "?" to the OBDLink commands
// connects at the first try as the plain ELM327 it is, and reads.
TEST_F(AdapterConnectTest, AnElmCloneThatOnlyClaimsAnStnIdentity)
{
    ElmSimulator sim;
    sim.SetIdentity(ElmSimIdentity::StnClone());
    sim.ConfigureVehicle([](ElmSimVehicle& vehicle) { vehicle.StopRamps(); });
    ASSERT_TRUE(sim.ServePty(&pty));
    ASSERT_EQ(api->ConnectionOpen(u"ELM", u"ELM", u"ttyGLK0", kGenericSystem), kObdiiStatusSuccess);
    ASSERT_NO_FATAL_FAILURE(ExpectConnected(kObdiiInterfaceTypeElm, "ELM327 v1.5", kObdiiFamilyCan11Bit));
    ASSERT_NO_FATAL_FAILURE(ExpectLiveValuesAndVin());
    // It was asked one OBDLink command, which it refused, and no other.
    int stCommands = 0;
    for (const std::string& command : sim.GetTranscript())
        stCommands += command.compare(0, 2, "ST") == 0 && command != "STI";
    EXPECT_EQ(stCommands, 1);
    api->ConnectionClose();
    sim.Stop();
}

TEST_F(AdapterConnectTest, T21OnUsb)
{
    T16Simulator sim;
    sim.ConfigureVehicle([](ElmSimVehicle& vehicle) { vehicle.StopRamps(); });
    ObdiiSetT21DataPortCreator([&sim](uint32_t flags) { return MakeSimulatedT21Port(sim, flags); });
    ASSERT_EQ(api->ConnectionOpen(u"T16", u"T16", u"USB", kGenericSystem), kObdiiStatusSuccess);
    ASSERT_NO_FATAL_FAILURE(ExpectConnected(kObdiiInterfaceTypeT16, "T16", kObdiiFamilyJ1850Vpw));
    // The VIN is five J1850 messages.
    ASSERT_NO_FATAL_FAILURE(ExpectLiveValuesAndVin());
    double volts = 0;
    EXPECT_EQ(Instance().GetInterface()->GetBatteryVoltage(volts), kObdiiStatusSuccess);
    EXPECT_NEAR(volts, 13.8, 1e-9);
    api->ConnectionClose();
    sim.Stop();
}

TEST_F(AdapterConnectTest, T16WithoutAnAdapterOnUsb)
{
    // No T21 device: the port exists, nothing answers on it.
    ASSERT_EQ(api->ConnectionOpen(u"T16", u"T16", u"USB", kGenericSystem), kObdiiStatusInterfaceCommFailure);
    EXPECT_EQ(Instance().GetInterface(), nullptr);
}

}  // namespace
}  // namespace apitest
