// The settings tool beside the real program, and what the program says when
// a connection or a skin set fails for a reason outside it: each as a user
// meets it, judged by the tool's answers, the files left and the pictures.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/appidentity.h"
#include "core/appsettings.h"
#include "e2e/e2efixture.h"
#include "sim/ptypair.h"

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The tool made the settings file before the first start, and the program
// takes it. While the program runs on the file the tool refuses to change
// it (the program's exit would write its own copy over the change); a
// program killed as a power cut stops it leaves no mark behind, and the
// change made then outlives the next run.
TEST_F(E2eTest, TheSettingsToolWaitsWhileTheProgramRunsOnTheFile)
{
    const std::string config = home.GetPath() + "/.config/drivalto";
    std::string said;
    ASSERT_EQ(E2eRunSettingsTool({"list"}, &said), 0) << said;
    EXPECT_TRUE(Contains(said, "OBDII/DataPort=AUTO")) << said;
    EXPECT_TRUE(Contains(said, "There is no settings file at " + config + "/drivalto.cfg yet")) << said;
    ASSERT_EQ(E2eRunSettingsTool({"set", "OBDII/DataPort", "tcp://127.0.0.1:9"}, &said), 0) << said;
    EXPECT_TRUE(Contains(said, "Made the settings file")) << said;

    // The first start takes the file: it asks for the agreement, as on any
    // first start, and sets nothing aside.
    ASSERT_TRUE(program.Start({}));
    ASSERT_NE(WaitForDialog("End User License Agreement", 20000), 0u) << program.GetStderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Screenshot("settings_tool_first_start");
    for (auto& entry : std::filesystem::directory_iterator(config))
        EXPECT_NE(entry.path().extension(), ".bak") << "set aside: " << entry.path();

    EXPECT_EQ(E2eRunSettingsTool({"set", "Settings/AutoReconnect", "60000"}, &said), 1);
    EXPECT_TRUE(Contains(said, "refused: Drivalto is running on " + config + "/drivalto.cfg")) << said;
    EXPECT_EQ(E2eRunSettingsTool({"get", "OBDII/DataPort"}, &said), 0) << said;
    EXPECT_EQ(said, "tcp://127.0.0.1:9\n");

    // A crash: the kernel takes the mark with the process.
    program.Kill();
    ASSERT_EQ(E2eRunSettingsTool({"set", "Settings/AutoReconnect", "60000"}, &said), 0) << said;
    {
        AppSettings settings;
        settings.Load();
        settings.SetLicenseAcceptedBuild(GetBuildNumber());
        settings.SetInterfaceType(u"ELM");
        ASSERT_TRUE(settings.Save());
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_EQ(E2eRunSettingsTool({"set", "Settings/AutoReconnect", "120000"}, &said), 1) << said;
    screen.RequestClose(program.GetMainWindow());
    ASSERT_NO_FATAL_FAILURE(ExpectCleanExit(program.WaitForExit(30000)));
    AppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.GetAutoReconnect(), 60000u) << "the program's exit undid the change";
    EXPECT_EQ(E2eUtf8(settings.GetDataPort()), "tcp://127.0.0.1:9");
}

// A connection that fails says what was tried and why: a port where
// nothing answers, then (the type changed with the tool while the program
// is closed) a driver that needs a serial port given the adapter's network
// port. The Help box says where the data port is set.
TEST_F(E2eTest, AFailedConnectionSaysWhatWasTriedAndWhy)
{
    const std::string ports = home.GetPath() + "/ports";
    std::filesystem::create_directories(ports);
    PtyPair silent("ttySILENT0", ports);
    ASSERT_TRUE(silent.IsValid());
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser(silent.GetDirectory() + "/" + silent.GetPortName(), 0, u"ELM"));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(6));
    unsigned long question = WaitForDialog("OBD-II Error", 30000);
    ASSERT_NE(question, 0u) << program.GetStderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Screenshot("connect_failed_nothing_answered");
    int x, y, width, height;
    ASSERT_TRUE(screen.GetWindowRect(question, &x, &y, &width, &height));
    // "Help", the second of the two buttons at the foot.
    EXPECT_TRUE(TapUntilGone(x + width / 2 + 45, y + height - 25, "OBD-II Error"));
    ASSERT_NO_FATAL_FAILURE(DismissAlert("OBD-II Connection Help", "connect_failed_help", 20000));

    ASSERT_NO_FATAL_FAILURE(TapMainMenu(4));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    Screenshot("connect_failed_console");
    screen.Key("b", true);
    ASSERT_TRUE(E2eWaitFor([&] { return MainMenuShown(); }, 20000)) << "no main menu after the console";
    screen.RequestClose(program.GetMainWindow());
    ASSERT_NO_FATAL_FAILURE(ExpectCleanExit(program.WaitForExit(30000)));

    ASSERT_TRUE(sim.ServeTcp());
    std::string said;
    ASSERT_EQ(E2eRunSettingsTool({"set", "OBDII/InterfaceType", "Ozen"}, &said), 0) << said;
    ASSERT_EQ(E2eRunSettingsTool({"set", "OBDII/DataPort", sim.GetTcpName()}, &said), 0) << said;
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(TapMainMenu(6));
    question = WaitForDialog("OBD-II Error", 30000);
    ASSERT_NE(question, 0u) << program.GetStderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Screenshot("connect_failed_needs_a_serial_port");
    ASSERT_TRUE(screen.GetWindowRect(question, &x, &y, &width, &height));
    EXPECT_TRUE(TapUntilGone(x + width / 2 - 45, y + height - 25, "OBD-II Error"));
    screen.RequestClose(program.GetMainWindow());
    ASSERT_NO_FATAL_FAILURE(ExpectCleanExit(program.WaitForExit(30000)));
}

#ifdef DRIVALTO_RESOURCEPACK
// Run by sh inside a mount namespace of the program's own: $1 becomes a
// small file system filled to the last byte, the program's temporary
// folder; then the program and its arguments.
const char kFullTemporaryFolderScript[] = R"(set -e
folder=$1; shift
mount -t tmpfs -o size=64k,mode=1777 scratch "$folder"
head -c 1048576 /dev/zero > "$folder/filler" 2>/dev/null || true
export TMPDIR="$folder"
exec "$@"
)";

// The user's skin set cannot be unpacked into a full temporary folder: the
// alert names the folder and the system's reason, not the sound file, and
// the skin set the program carries, read from memory, shows.
TEST_F(E2eTest, AFullTemporaryFolderIsNamedAndTheBuiltInSkinSetShows)
{
    const std::string skinSet = home.GetPath() + "/.local/share/drivalto/drivalto.zphs";
    std::filesystem::create_directories(std::filesystem::path(skinSet).parent_path());
    const std::string pack = std::string(DRIVALTO_RESOURCEPACK) + " --deflated '" + DRIVALTO_SKINSET_STAGE + "' '" +
                             skinSet + "'";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    ASSERT_NO_FATAL_FAILURE(SeedReturningUser("tcp://127.0.0.1:9"));
    std::string folder = (std::filesystem::temp_directory_path() / "drivalto-e2e-tmp-XXXXXX").string();
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    ASSERT_TRUE(program.StartCommand({"/usr/bin/unshare", "--map-root-user", "--mount", "/bin/sh", "-c",
                                      kFullTemporaryFolderScript, "sh", folder, DRIVALTO_PROGRAM, "-nolumivo",
                                      "-nosplash", "-fullscreen"}));
    ASSERT_NE(program.WaitForMainWindow(20000), 0u) << program.GetStderr();
    FillScreen();

    ASSERT_NO_FATAL_FAILURE(TapMainMenu(0));
    ASSERT_NO_FATAL_FAILURE(DismissAlert("Error", "skinset_temporary_folder_full", 30000));
    EXPECT_TRUE(E2eWaitFor([&] { return DashboardsShown(); }, 20000)) << "no dashboards";
    Screenshot("skinset_temporary_folder_full_builtin_shown");
    ASSERT_NO_FATAL_FAILURE(QuitFromDashboards(2, 4));
    std::filesystem::remove(folder);
}
#endif

}  // namespace
