// The start-up video through the real program: Lumivo, beside drivalto,
// plays the video before the main window maps, and start-up goes on at once
// when Lumivo or the video is missing.

#include <gtest/gtest.h>

#ifdef LUMIVO_PROGRAM

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/appsettings.h"
#include "e2e/e2efixture.h"

namespace {

class E2eLumivoTest : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        if (IsSkipped())
            return;
        // Shown at start-up: the setting's default, kept as a user has it.
        ASSERT_NO_FATAL_FAILURE(SeedReturningUser("tcp://127.0.0.1:9", 0));
        AppSettings settings;
        settings.Load();
        ASSERT_TRUE(settings.GetShowStartupVideo());
    }

    void TearDown() override
    {
        E2eTest::TearDown();
        DropLayout();
    }

    void DropLayout()
    {
        program.Kill();
        if (!m_Layout.empty()) {
            std::error_code error;
            std::filesystem::remove_all(m_Layout, error);
            m_Layout.clear();
        }
        if (!m_Path.empty()) {
            setenv("PATH", m_Path.c_str(), 1);
            m_Path.clear();
        }
    }

    // An installed layout of its own: bin/drivalto (a copy: the program
    // finds Lumivo beside its own file and its data in ../share/drivalto),
    // the OBD-II database, and Lumivo and the video as asked. No Lumivo on
    // the search path either. The program to start.
    std::string MakeLayout(bool withLumivo, bool withVideo)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "drivalto-layout-XXXXXX").string();
        if (!mkdtemp(&pattern[0]))
            return std::string();
        m_Layout = pattern;
        const std::filesystem::path built = std::filesystem::path(DRIVALTO_PROGRAM).parent_path();
        const std::filesystem::path share = built.parent_path() / "share" / "drivalto";
        std::filesystem::create_directories(m_Layout + "/bin");
        std::filesystem::create_directories(m_Layout + "/share/drivalto");
        std::filesystem::copy_file(DRIVALTO_PROGRAM, m_Layout + "/bin/drivalto");
        std::filesystem::create_symlink(share / "pobdii.001", m_Layout + "/share/drivalto/pobdii.001");
        if (withLumivo)
            std::filesystem::create_symlink(LUMIVO_PROGRAM, m_Layout + "/bin/lumivo");
        if (withVideo)
            std::filesystem::create_symlink(share / "veltrane.mpg", m_Layout + "/share/drivalto/veltrane.mpg");
        m_Path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", "/usr/bin:/bin", 1);
        return m_Layout + "/bin/drivalto";
    }

    // Starts the program with the video (no "nolumivo"), watches for a
    // Lumivo it runs until the main window maps; whether one ran.
    bool StartWatchingForLumivo(const std::string& drivalto, const std::string& lumivo)
    {
        EXPECT_TRUE(program.StartCommand({drivalto, "-nosplash", "-fullscreen"}));
        std::vector<std::string> args;
        bool ran = false;
        E2eWaitFor(
            [&] {
                ran = ran || E2eFindChildProcess(program.GetPid(), lumivo, &args) != 0;
                return program.WaitForMainWindow(0) != 0 || !program.IsRunning();
            },
            30000);
        return ran;
    }

    void QuitAndCheck()
    {
        ASSERT_NE(program.GetMainWindow(), 0u) << program.GetStderr();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_NO_FATAL_FAILURE(TapMainMenu(7));
        ASSERT_NO_FATAL_FAILURE(ExpectCleanExit(program.WaitForExit(30000)));
    }

private:
    std::string m_Layout;
    std::string m_Path;
};

TEST_F(E2eLumivoTest, TheVideoPlaysBeforeTheMainWindowMaps)
{
    ASSERT_TRUE(program.StartCommand({DRIVALTO_PROGRAM, "-nosplash", "-fullscreen"}));
    std::vector<std::string> args;
    pid_t lumivo = 0;
    // The child shows its new program a moment before its arguments: the
    // wait is for the whole command line.
    ASSERT_TRUE(E2eWaitFor(
        [&] {
            lumivo = E2eFindChildProcess(program.GetPid(), LUMIVO_PROGRAM, &args);
            return (lumivo != 0 && args.size() == 3) || !program.IsRunning();
        },
        20000))
        << "Lumivo " << lumivo << " with " << args.size() << " arguments";
    ASSERT_NE(lumivo, 0) << program.GetStderr();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2], "15");

    // Lumivo's window plays the video; drivalto maps nothing meanwhile.
    bool shot = false, drivaltoWindow = false;
    E2eWaitFor(
        [&] {
            // A window of drivalto's counts when Lumivo is still there after
            // it was seen: drivalto ends its wait by reaping Lumivo and maps
            // its window at once, which is not while the video played.
            const bool shown = screen.FindOtherWindow(program.GetPid(), 0) != 0;
            const unsigned long window = screen.FindOtherWindow(lumivo, 0);
            const bool playing = kill(lumivo, 0) == 0;
            drivaltoWindow = drivaltoWindow || (shown && playing);
            if (!shot && window) {
                // Past the first frames, the picture is up.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                Screenshot("lumivo-playing");
                shot = true;
            }
            return !playing;
        },
        30000);
    EXPECT_TRUE(shot) << "Lumivo showed no window";
    EXPECT_NE(kill(lumivo, 0), 0) << "Lumivo is still running";
    EXPECT_FALSE(drivaltoWindow) << "drivalto mapped a window while the video played";
    ASSERT_NE(program.WaitForMainWindow(20000), 0u) << program.GetStderr();
    int x, y, width, height;
    EXPECT_TRUE(E2eWaitFor([&] { return FindView(&x, &y, &width, &height); }, 10000)) << "the main menu is not drawn";
    Screenshot("lumivo-then-main-menu");
    ASSERT_NO_FATAL_FAILURE(QuitAndCheck());
}

TEST_F(E2eLumivoTest, WithoutLumivoOrTheVideoStartUpGoesOnAtOnce)
{
    struct Case {
        const char* name;
        bool lumivo, video;
    };
    for (const Case& c : {Case{"no-lumivo", false, true}, Case{"no-video", true, false}}) {
        SCOPED_TRACE(c.name);
        const std::string drivalto = MakeLayout(c.lumivo, c.video);
        ASSERT_FALSE(drivalto.empty());
        EXPECT_FALSE(StartWatchingForLumivo(drivalto, LUMIVO_PROGRAM)) << "Lumivo ran";
        ASSERT_NE(program.GetMainWindow(), 0u) << program.GetStderr();
        ASSERT_NO_FATAL_FAILURE(QuitAndCheck());
        DropLayout();
    }
}

}  // namespace

#endif  // LUMIVO_PROGRAM
