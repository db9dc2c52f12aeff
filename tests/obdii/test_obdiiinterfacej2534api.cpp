// The J2534 driver through the facade: the program's way in, with the fake
// pass-thru library registered in a key store of the test's own.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "foundation/filetesthelpers.h"
#include "internalapitestkit.h"
#include "obdii/obdiiinterface.h"
#include "obdii/obdiiscanmode.h"
#include "sim/obdii/fakepassthru.h"

namespace apitest {
namespace {

class J2534ApiTest : public InternalApiTest {
protected:
    void SetUp() override
    {
        InternalApiTest::SetUp();
        if (IsSkipped())
            return;
        configHome = std::make_unique<filetest::EnvOverride>("XDG_CONFIG_HOME", folder.Path("config").c_str());
        const std::string device = folder.Path("config/drivalto/Software/PassThruSupport.04.04/FakeBox");
        std::filesystem::create_directories(device);
        filetest::WriteRaw(device + "/values.ini",
                           "FunctionLibrary=" + fake.Path() + "\nName=Fake Box\nVendor=Test Tools\n");
        // The facade's driver waits on the real clock: the device waits
        // its time-outs for real too, as a device would.
        ASSERT_EQ(fake.Configure("realtime on\necu can11 7E8\n"
                                 "reply 7E8 01 00 : 41 00 A0 18 00 00\n"
                                 "reply 7E8 01 01 : 41 01 00 07 65 00\n"
                                 "reply 7E8 01 03 : 41 03 02 00\n"
                                 "reply 7E8 01 0C : 41 0C 1A F8\n"
                                 "reply 7E8 01 0D : 41 0D 3C\n"),
                  0);
    }

    filetest::ScratchFolder folder;
    std::unique_ptr<filetest::EnvOverride> configHome;
    FakePassThru fake;
};

TEST_F(J2534ApiTest, ConnectionOpenFindsTheRegisteredDevice)
{
    ASSERT_EQ(api->ConnectionOpen(u"J2534", u"J2534", u"", kGenericSystem), kObdiiStatusSuccess);
    ObdiiInterface* adapter = Instance().GetInterface();
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->GetInterfaceType(), uint32_t(kObdiiInterfaceTypeJ2534));
    PString description;
    EXPECT_EQ(Utf8(adapter->GetDescription(description)), "Fake Box");
    EXPECT_EQ(api->ConnectionGetProtocol(), uint32_t(kObdiiFamilyCan11Bit));
    EXPECT_EQ(fake.CallsStartingWith("PassThruConnect(1, 6, 0x0, 500000)").size(), 1u);
    // The vehicle answered the diagnostic system's ping through the channel.
    EXPECT_FALSE(fake.CallsStartingWith("PassThruWriteMsgs(101, 0) 6 0x40 00 00 07 DF 01 00").empty());
    EXPECT_EQ(recorder.connection.back(), std::make_pair(int32_t(kObdiiConnectionAdapter | kObdiiConnectionVehicle),
                                                         int32_t(kObdiiConnectionAdapter | kObdiiConnectionVehicle)));

    fake.ClearCalls();
    ASSERT_EQ(api->ConnectionClose(), kObdiiStatusSuccess);
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"PassThruDisconnect(101)", "PassThruClose(1)"}));

    // No vehicle: the facade reports the failure and keeps nothing open.
    // (A device that knows only ISO 15765 spares the test the real waits
    // of the other buses' probes.)
    ASSERT_EQ(fake.Configure("reset\nprotocols 6"), 0);
    EXPECT_EQ(api->ConnectionOpen(u"J2534", u"J2534", u"", kGenericSystem), kObdiiStatusProtocolDetectFailed);
    EXPECT_EQ(Instance().GetInterface(), nullptr);
    EXPECT_EQ(fake.Calls().back(), "PassThruClose(1)");
}

TEST_F(J2534ApiTest, LiveValuesAndTheVinTravelThroughTheChannel)
{
    // The VIN reply is 20 bytes: more than a CAN frame, one message for the
    // device's ISO 15765 layer.
    ASSERT_EQ(fake.Configure("reply 7E8 09 02 : 49 02 01 31 47 31 4A 43 35 34 34 34 52 37 32 35 32 33 36 37"), 0);
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ConnectionOpen(u"J2534", u"J2534", u"", kGenericSystem), kObdiiStatusSuccess);
    // Which parameters the vehicle has: its supported-PID replies.
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);
    ObdiiPidInfo info;
    ASSERT_EQ(api->ParameterGetInfo(u"SAE.RPM", info), kObdiiStatusSuccess);
    EXPECT_EQ(info.Supported, 1);

    PArrayString request;
    request.Add(u"SAE.RPM");
    request.Add(u"SAE.VSS");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, request, true), kObdiiStatusSuccess);
    ASSERT_TRUE(RunUntilValues(4));
    std::map<std::string, double> values;
    for (const ScanEvent& event : recorder.scan) {
        if (event.event == kObdiiScanEventValueScaled)
            values[event.id] = event.metric;
    }
    EXPECT_DOUBLE_EQ(values["SAE.RPM"], 1726.0);
    EXPECT_DOUBLE_EQ(values["SAE.VSS"], 60.0);
    EXPECT_FALSE(fake.CallsStartingWith("PassThruWriteMsgs(101, 0) 6 0x40 00 00 07 DF 01 0C").empty());
    ASSERT_EQ(api->LoggingStop(), kObdiiStatusSuccess);

    PString vin;
    ASSERT_EQ(api->VehicleReadVin(vin), kObdiiStatusSuccess);
    EXPECT_EQ(Utf8(vin), "1G1JC5444R7252367");
    api->ConnectionClose();
}

// What the end-to-end tests need of the fake library in the program's
// process: values that move (replies in turn) and the requests written
// where another process reads them.
TEST_F(J2534ApiTest, TheFakeLibraryAnswersInTurnAndWritesItsCallsToAFile)
{
    const std::string calls = folder.Path("calls.txt");
    ASSERT_EQ(fake.Configure("cycle 7E8 01 0D : 41 0D 0A | 41 0D 14 | 41 0D 1E\n"
                             "logfile " + calls + " 07 DF 01 0D\n"),
              0);
    EXPECT_NE(fake.Configure("cycle 7E8 01 0D : 41 0D 0A | | 41 0D 1E"), 0);
    EXPECT_NE(fake.Configure("cycle 7E8 01 0D 41 0D 0A"), 0);
    ASSERT_EQ(api->ParameterLoadSet(), kObdiiStatusSuccess);
    ASSERT_EQ(api->ConnectionOpen(u"J2534", u"J2534", u"", kGenericSystem), kObdiiStatusSuccess);
    ASSERT_EQ(api->ParameterValidate(kObdiiValidationNormal, 0), kObdiiStatusSuccess);
    PArrayString request;
    request.Add(u"SAE.VSS");
    ASSERT_EQ(api->LoggingStart(kObdiiScanModeSinglePid, request, true), kObdiiStatusSuccess);
    ASSERT_TRUE(RunUntilValues(4));
    ASSERT_EQ(api->LoggingStop(), kObdiiStatusSuccess);
    std::vector<double> speeds;
    for (const ScanEvent& event : recorder.scan) {
        if (event.event == kObdiiScanEventValueScaled && event.id == "SAE.VSS")
            speeds.push_back(event.metric);
    }
    ASSERT_GE(speeds.size(), 4u);
    // One reply after the other, from the first again after the last.
    for (size_t i = 1; i < speeds.size(); ++i)
        EXPECT_DOUBLE_EQ(speeds[i], speeds[i - 1] == 30.0 ? 10.0 : speeds[i - 1] + 10.0) << i;
    // Only the calls with the text, one line each, as they happened.
    std::ifstream file(calls);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    EXPECT_EQ(lines.size(), fake.CallsStartingWith("PassThruWriteMsgs(101, 0) 6 0x40 00 00 07 DF 01 0D").size());
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("PassThruWriteMsgs(101, 0) 6 0x40 00 00 07 DF 01 0D", 0), 0u) << line;
    api->ConnectionClose();
}

}  // namespace
}  // namespace apitest
