// The drivers of the adapters on a serial line through the facade, the
// program's way in: the session opens the driver by its type name, on a
// named port or by a search, and a Mode $01 parameter travels to the
// simulated adapter's vehicle and back as a scaled value.

#include "obdii/obdiiinterface.h"
#include "sim/autotapsimulator.h"
#include "sim/avtsimulator.h"
#include "sim/ozensimulator.h"

#include <chrono>
#include <map>
#include <memory>

#include "comm/platform/pserialdevice.h"
#include "internalapitestkit.h"
#include "obdii/obdiienvironment.h"
#include "obdii/obdiiscanmode.h"
#include "sim/simserialfolders.h"

namespace apitest {
namespace {

class SerialDriverApiTest : public InternalApiTest {
protected:
    void SetUp() override
    {
        InternalApiTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(folders.IsValid());
        // The program's response time-out: adapters on a serial line on a
        // busy machine need more than the fixture's 20 ms, and the Ozen's
        // answers are read for the whole time-out.
        ASSERT_EQ(api->EnvironmentSetNumber(kObdiiEnvResponseTimeout, 300), kObdiiStatusSuccess);
        PSerialSetDeviceDirectory(folders.GetDeviceDirectory().c_str());
        PSerialSetTtyClassDirectory(folders.GetTtyClassDirectory().c_str());
    }
    void TearDown() override
    {
        InternalApiTest::TearDown();
        PSerialSetDeviceDirectory(nullptr);
        PSerialSetTtyClassDirectory(nullptr);
    }

    PtyPair& AddPort(const char* name)
    {
        ports.emplace_back(new PtyPair(name, folders.GetDeviceDirectory()));
        folders.AddUart(name);
        return *ports.back();
    }

    // Scans the parameters until each came once, at most 5 s (the worker
    // passes do not wait for the adapter): their metric values, which the
    // tests compare with the car's fixed ones.
    std::map<std::string, double> ScanOnce(const std::vector<const char16_t*>& ids)
    {
        PArrayString request;
        for (const char16_t* id : ids)
            request.Add(id);
        std::map<std::string, double> values;
        if (api->LoggingStart(kObdiiScanModeSinglePid, request, true) != kObdiiStatusSuccess)
            return values;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (values.size() < ids.size() && std::chrono::steady_clock::now() < deadline) {
            api->ObdiiWorker();
            for (const ScanEvent& event : TakeValues())
                values[event.id] = event.metric;
        }
        api->LoggingStop();
        return values;
    }

    SimSerialFolders folders;
    std::vector<std::unique_ptr<PtyPair>> ports;
};

TEST_F(SerialDriverApiTest, AnAvt841FoundBySearchCarriesMode01)
{
    PtyPair& pty = AddPort("ttyUSB0");
    AvtSimulator sim(841, 115200);
    sim.ConfigureVehicle([](ElmSimVehicle& v) { v.StopRamps(); });
    ASSERT_TRUE(sim.ServePty(&pty));
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ConnectionOpen(u"AVT841", u"AVT-841", u"AUTO", kGenericSystem), kObdiiStatusSuccess);
    EXPECT_EQ(api->ConnectionGetProtocol(), uint32_t(kObdiiFamilyJ1850Vpw));
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);

    std::map<std::string, double> values = ScanOnce({u"SAE.RPM", u"SAE.VSS"});
    EXPECT_DOUBLE_EQ(values["SAE.RPM"], 1726.0);
    EXPECT_DOUBLE_EQ(values["SAE.VSS"], 50.0);
    const std::vector<std::string> transcript = sim.GetTranscript();
    EXPECT_NE(std::find(transcript.begin(), transcript.end(), "05 68 6A F1 01 0C"), transcript.end());
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    sim.Stop();
}

TEST_F(SerialDriverApiTest, AnOzenOnItsPortCarriesMode01)
{
    PtyPair& pty = AddPort("ttyS0");
    OzenSimulator sim;
    sim.ConfigureVehicle([](ElmSimVehicle& v) { v.StopRamps(); });
    ASSERT_TRUE(sim.ServePty(&pty));
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ConnectionOpen(u"Ozen", u"Ozen", u"ttyS0", kGenericSystem), kObdiiStatusSuccess);
    EXPECT_EQ(api->ConnectionGetProtocol(), uint32_t(kObdiiFamilyCan11Bit));
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);

    std::map<std::string, double> values = ScanOnce({u"SAE.RPM", u"SAE.VSS"});
    EXPECT_DOUBLE_EQ(values["SAE.RPM"], 1726.0);
    EXPECT_DOUBLE_EQ(values["SAE.VSS"], 50.0);
    const std::vector<std::string> transcript = sim.GetTranscript();
    EXPECT_NE(std::find(transcript.begin(), transcript.end(), "02 01 0D"), transcript.end());
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    sim.Stop();
}

TEST_F(SerialDriverApiTest, AnAutotapOnItsPortCarriesMode01At115200)
{
    PtyPair& pty = AddPort("ttyS1");
    AutotapSimulator sim;
    // The detection is over at the first poll (the facade's driver waits
    // its second for real).
    sim.SetAutodetectPolls(0);
    sim.ConfigureVehicle([](ElmSimVehicle& v) {
        v.protocol = kElmSimCan29At500;
        v.StopRamps();
    });
    ASSERT_TRUE(sim.ServePty(&pty));
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ConnectionOpen(u"Autotap", u"Autotap", u"ttyS1", kGenericSystem), kObdiiStatusSuccess);
    EXPECT_EQ(api->ConnectionGetProtocol(), uint32_t(kObdiiFamilyCan29Bit));
    EXPECT_EQ(sim.GetDeviceRate(), 115200u);
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);

    std::map<std::string, double> values = ScanOnce({u"SAE.RPM", u"SAE.VSS"});
    EXPECT_DOUBLE_EQ(values["SAE.RPM"], 1726.0);
    EXPECT_DOUBLE_EQ(values["SAE.VSS"], 50.0);
    const std::vector<std::string> transcript = sim.GetTranscript();
    EXPECT_NE(std::find(transcript.begin(), transcript.end(), "01 01 40 07 18 DB 33 F1 02 01 0C 6F"), transcript.end());
    EXPECT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    EXPECT_EQ(sim.GetDeviceRate(), 19200u);
    sim.Stop();
}

}  // namespace
}  // namespace apitest
