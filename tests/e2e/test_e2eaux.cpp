// The aux inputs through the real program: two devices at a time on their
// simulators, chosen on the settings' Aux Input page (the Proceiver, which
// the page does not list, with the settings tool, as are the ports the
// page cannot list), beside the ELM simulator or alone on the placeholder
// adapter; their channels, among the parameters always recorded, are
// recorded as they move, and a device that is unplugged while recording and
// plugged in again leaves frames before and after the gap. (How a user
// brings a channel into the data-logging grid is test_e2evalues.cpp's.)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/appsettings.h"
#include "e2e/e2eauxdevices.h"
#include "e2e/e2efixture.h"
#include "fleetdb/fleetdb.h"
#include "logfile/logfilebase.h"
#include "logfile/pidvaluerecord.h"
#include "sim/ptypair.h"

namespace {

// The Aux Input page's device lists, in their order.
const char* const kPageDevices[] = {"None", "Innovate MTS", "AEM", "TechEdge", "PLX", "Zeitronix"};

struct AuxRun {
    const char* name;
    const char* devices[2];
    // On the placeholder adapter alone ("Aux Input Only"), else beside the
    // ELM simulator.
    bool auxOnly;
    // The first device is unplugged while recording and plugged in again.
    bool unplugs;
};

void PrintTo(const AuxRun& run, std::ostream* out)
{
    *out << run.name;
}

class E2eAuxTest : public E2eTest, public ::testing::WithParamInterface<AuxRun> {
protected:
    void TearDown() override
    {
        ScreenshotIfFailed();
        StopRamp();
        program.Kill();
        devices.clear();
        sim.Stop();
        elmPty.reset();
        E2eTest::TearDown();
    }

    // The page's list index of a device; -1 when the page does not list it.
    static int PageIndex(const std::string& device)
    {
        for (int i = 0; i < static_cast<int>(sizeof kPageDevices / sizeof kPageDevices[0]); ++i)
            if (device == kPageDevices[i])
                return i;
        return -1;
    }

    // The settings' Aux Input page: each device the page lists is chosen in
    // its list by keys (the tree, then the page's controls in their order:
    // device 1, port 1, device 2, port 2).
    void ChooseDevicesOnThePage()
    {
        ASSERT_NO_FATAL_FAILURE(OpenSettingsPage(4));
        int x, y, width, height;
        ASSERT_TRUE(FindView(&x, &y, &width, &height));
        for (int slot = 0; slot < 2; ++slot) {
            KeyAndWait("Tab", false, 200);  // onto the device list
            const int index = PageIndex(GetParam().devices[slot]);
            for (int i = 0; i < index; ++i)
                KeyAndWait("Down", false, 150);
            KeyAndWait("Tab", false, 200);  // past the port list
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Screenshot(name + "-settings");
        screen.Tap(x + 30, y + height * 3 / 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        screen.Key("b", true);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    std::vector<std::unique_ptr<E2eAuxDevice>> devices;
    std::unique_ptr<PtyPair> elmPty;
    std::string name;
};

TEST_P(E2eAuxTest, ChannelsAppearMoveAndAreRecorded)
{
    const AuxRun& run = GetParam();
    name = std::string("aux-") + run.name;
    const std::string folder = home.GetPath() + "/ports";
    std::filesystem::create_directories(folder);
    std::vector<std::string> ports;
    for (const char* device : run.devices) {
        devices.push_back(E2eMakeAuxDevice(device));
        ASSERT_TRUE(devices.back()) << device;
        ports.push_back(devices.back()->Serve(folder));
        ASSERT_FALSE(ports.back().empty()) << device;
    }
    std::string dataPort = "AUTO";
    if (!run.auxOnly) {
        elmPty.reset(new PtyPair("ttyELM0", folder));
        ASSERT_TRUE(elmPty->IsValid() && sim.ServePty(elmPty.get()));
        dataPort = elmPty->GetDirectory() + "/" + elmPty->GetPortName();
    }
    // The user connects when the devices are chosen.
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser(dataPort, 0));
    {
        // The channels are among the parameters always recorded.
        AppSettings settings;
        settings.Load();
        PArrayString always;
        for (const char16_t* pid : {u"SAE.RPM", u"SAE.VSS"})
            always.Add(pid);
        for (const auto& device : devices)
            always.Add(device->GetChannel().c_str());
        settings.SetMandatoryPidList(always);
        ASSERT_TRUE(settings.Save());
    }
    // The settings tool for what the page cannot set: the ports (the page
    // lists the machine's serial ports), a device it does not list, the
    // placeholder adapter.
    for (int slot = 0; slot < 2; ++slot) {
        const std::string key = "AuxInput/AuxInput" + std::to_string(slot + 1);
        std::string said;
        ASSERT_EQ(E2eRunSettingsTool({"set", key + "Port", ports[slot]}, &said), 0) << said;
        if (PageIndex(run.devices[slot]) < 0) {
            ASSERT_EQ(E2eRunSettingsTool({"set", key + "Device", run.devices[slot]}, &said), 0) << said;
        }
    }
    if (run.auxOnly) {
        std::string said;
        ASSERT_EQ(E2eRunSettingsTool({"set", "OBDII/AuxInputOnly", "yes"}, &said), 0) << said;
    }
    StartRamp([this](const E2eRampStep& step) {
        if (!GetParam().auxOnly) {
            sim.ConfigureVehicle([&](ElmSimVehicle& v) {
                v.ecus.at(0).SetPid(0x0C, {static_cast<uint8_t>((step.rpm * 4) >> 8), static_cast<uint8_t>(step.rpm * 4)});
                v.ecus.at(0).SetPid(0x0D, {static_cast<uint8_t>(step.speed)});
            });
        }
        for (const auto& device : devices)
            device->Sweep(step.seconds);
    });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ChooseDevicesOnThePage());

    // Connected by the main menu's button.
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(6));
    ASSERT_TRUE(WaitForLed(E2E_GREEN, 30000)) << "LED " << E2eColourName(Led()) << "\n" << program.GetStderr();
    Screenshot(name + "-connected");

    // Recorded on the dashboards; the first device may go and come back.
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(0));
    ASSERT_NO_FATAL_FAILURE(TapSkinSet(kE2eRecButton));
    EXPECT_TRUE(WaitForIcon(E2E_RED, 5000)) << "icon " << E2eColourName(Icon());
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    if (run.unplugs) {
        devices[0]->Vanish();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        Screenshot(name + "-unplugged");
        ASSERT_TRUE(devices[0]->Return());
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    }
    Screenshot(name + "-recording");
    ASSERT_NO_FATAL_FAILURE(TapSkinSet(kE2eLiveButton));
    EXPECT_TRUE(WaitForIcon(E2E_GREY, 5000)) << "icon " << E2eColourName(Icon());
    // Out ("Main Menu" is the fourth of five entries).
    ASSERT_NO_FATAL_FAILURE(QuitFromDashboards(3, 5));

    FleetDb db;
    ASSERT_NO_FATAL_FAILURE(OpenVehicleDatabase(db));
    ASSERT_NO_FATAL_FAILURE(ExpectStoredLogs(db, 1, [&](LogFileBase& log) {
        ASSERT_GT(log.GetFrameCount(), 3u);
        for (const auto& device : devices) {
            SCOPED_TRACE(device->GetDevice());
            // A frame holds every channel's latest value: the channel's own
            // readings are told apart by their time stamps, each taken once.
            std::vector<uint32_t> readings;
            double lowest = 1e9, highest = -1e9;
            for (uint32_t i = 0; i < log.GetFrameCount(); ++i) {
                PidValueRecord value;
                if (!log.GetFrameValue(i, device->GetChannel().c_str(), value))
                    continue;
                if (!readings.empty() && value.TimeStamp == readings.back())
                    continue;
                readings.push_back(value.TimeStamp);
                lowest = std::min(lowest, value.MetricValue);
                highest = std::max(highest, value.MetricValue);
            }
            ASSERT_GT(readings.size(), 4u) << "the channel was not recorded";
            EXPECT_GT(highest, lowest) << "the channel stood still";
            EXPECT_TRUE(std::is_sorted(readings.begin(), readings.end())) << "readings out of time order";
            if (run.unplugs && device == devices[0]) {
                // The longest pause between its readings is the time it was
                // gone; readings lie on both sides of it.
                size_t gapAt = 1;
                for (size_t i = 1; i < readings.size(); ++i)
                    if (int64_t(readings[i]) - readings[i - 1] > int64_t(readings[gapAt]) - readings[gapAt - 1])
                        gapAt = i;
                EXPECT_GE(int64_t(readings[gapAt]) - readings[gapAt - 1], 1500) << "no pause while unplugged";
                EXPECT_GE(gapAt, 2u) << "no readings before";
                EXPECT_LE(gapAt, readings.size() - 2) << "no readings after: the device was not taken back";
            }
        }
    }));
}

INSTANTIATE_TEST_SUITE_P(Aux, E2eAuxTest,
                         ::testing::Values(AuxRun{"mts-aem", {"Innovate MTS", "AEM"}, false, false},
                                           AuxRun{"techedge-plx", {"TechEdge", "PLX"}, false, false},
                                           AuxRun{"zeitronix-proceiver-only", {"Zeitronix", "Proceiver"}, true,
                                                  true}),
                         [](const ::testing::TestParamInfo<AuxRun>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
