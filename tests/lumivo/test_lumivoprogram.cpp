// The real video program with the video the build made, each run in its own
// process under the virtual display and judged by its exit, its timing and
// the pixels it shows; and the real drivalto running it at start-up.

#include <gtest/gtest.h>

#ifdef LUMIVO_PROGRAM

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "core/appsettings.h"
#include "e2e/e2eprogram.h"
#include "e2e/e2escreen.h"
#include "gui/guiharness.h"
#include "lumivo/lumivoprobe.h"
#include "pwidgets/media/pwvideosplashscreen.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string ScreenshotPath(const std::string& name)
{
    std::string folder = std::string(DRIVALTO_SCREENSHOT_DIR) + "/lumivo";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder + "/" + name + ".png";
}

std::multimap<std::string, std::string> Probe(const std::string& path)
{
    return LumivoProbe(DRIVALTO_FFPROBE, path);
}

std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

double VideoSeconds()
{
    return LumivoVideoSeconds(DRIVALTO_FFPROBE, DRIVALTO_STARTUP_VIDEO);
}

class LumivoProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(screen.IsUsable()) << "no X test extension";
    }

    // Runs lumivo with the arguments; the seconds until it ended and its
    // exit status (-1 when it had not ended within the timeout).
    double Run(const std::vector<std::string>& args, int* status, int timeoutMs = 30000)
    {
        std::vector<std::string> words = {LUMIVO_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        Clock::time_point start = Clock::now();
        EXPECT_TRUE(program.StartCommand(words));
        *status = program.WaitForExit(timeoutMs);
        return SecondsSince(start);
    }

    GuiTempHome home;
    E2eScreen screen;
    E2eProgram program{screen, home.GetPath()};
};

TEST(LumivoVideo, IsMpeg1VideoInAProgramStreamWithoutSound)
{
    auto probe = Probe(DRIVALTO_STARTUP_VIDEO);
    ASSERT_FALSE(probe.empty()) << "ffprobe gave nothing for " << DRIVALTO_STARTUP_VIDEO;
    EXPECT_EQ(probe.count("stream.codec_type"), 1u);
    auto value = [&](const char* key) {
        auto it = probe.find(key);
        return it == probe.end() ? std::string() : it->second;
    };
    EXPECT_EQ(value("stream.codec_type"), "video");
    EXPECT_EQ(value("stream.codec_name"), "mpeg1video");
    EXPECT_EQ(value("stream.width"), "1280");
    EXPECT_EQ(value("stream.height"), "720");
    EXPECT_EQ(value("format.format_name"), "mpeg");  // the MPEG program stream
    double seconds = VideoSeconds();
    EXPECT_GE(seconds, 5.0);
    EXPECT_LE(seconds, 8.0);
    // The size the program reads when the player reports none.
    EXPECT_EQ(PWidgetsReadMpegVideoSize(DRIVALTO_STARTUP_VIDEO), wxSize(1280, 720));
}

TEST_F(LumivoProgram, PlaysTheVideoFullScreenAndEndsWhenItHasPlayed)
{
    const double length = VideoSeconds();
    ASSERT_GT(length, 0);
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(program.StartCommand({LUMIVO_PROGRAM, DRIVALTO_STARTUP_VIDEO}));

    // Its one window covers the screen (without a window manager the
    // toolkit makes it a pixel larger than the screen).
    unsigned long window = 0;
    ASSERT_TRUE(E2eWaitFor([&] { return (window = screen.FindOtherWindow(program.GetPid(), 0)) != 0; }, 60000));
    int x = -1, y = -1, width = 0, height = 0;
    auto coversScreen = [&] {
        return screen.GetWindowRect(window, &x, &y, &width, &height) && x == 0 && y == 0 &&
               width >= screen.GetWidth() && height >= screen.GetHeight();
    };
    EXPECT_TRUE(E2eWaitFor(coversScreen, 30000)) << x << "," << y << " " << width << "x" << height;

    // The video's pixels in the middle of the screen, mid-sweep.
    ASSERT_TRUE(E2eWaitFor([&] { return LumivoCentreShowsVideo(screen); }, 60000)) << program.GetStderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    E2eImage centre;
    EXPECT_TRUE(LumivoCentreShowsVideo(screen, &centre)) << std::hex << centre.At(centre.x + 10, centre.y + 10);
    EXPECT_TRUE(screen.GrabAll().SavePng(ScreenshotPath("playing")));

    int status = program.WaitForExit(60000);
    double seconds = SecondsSince(start);
    ASSERT_NE(status, -1) << "still running a minute after the video";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.GetStderr();
    EXPECT_GE(seconds, length - 0.2);
}

TEST_F(LumivoProgram, TheTimeLimitEndsItBeforeTheVideo)
{
    // Only the limit's leading number counts. The limit runs from the
    // start, so the program ends a second after it began and long before
    // the video played from its first frame on screen has ended: measured
    // from that frame, however late a busy machine shows it.
    const double length = VideoSeconds();
    ASSERT_GT(length, 3.0);
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(program.StartCommand({LUMIVO_PROGRAM, DRIVALTO_STARTUP_VIDEO, "1s"}));
    ASSERT_TRUE(E2eWaitFor([&] { return !program.IsRunning() || LumivoCentreShowsVideo(screen); }, 30000));
    Clock::time_point shown = Clock::now();
    int status = program.WaitForExit(60000);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GE(SecondsSince(start), 1.0);
    EXPECT_LT(SecondsSince(shown), length - 1.0);
}

// Where the display can blend (a compositor; here the toolkit is told so
// through its system option) the frame fades out over a second first.
TEST_F(LumivoProgram, WhereTheDisplayCanBlendTheFrameFadesOutOverASecond)
{
    setenv("wx_gtk_tlw_can_set_transparent", "1", 1);
    int status = 0;
    double seconds = Run({DRIVALTO_STARTUP_VIDEO, "2"}, &status);
    unsetenv("wx_gtk_tlw_can_set_transparent");
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GE(seconds, 3.0);
}

TEST_F(LumivoProgram, WithoutAVideoArgumentItEndsAtOnceWithTheFailureCode)
{
    int status = 0;
    Run({}, &status);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
}

// Nothing to play: it ends at once although the limit says ten minutes
// (the run's wait gives up long before).
TEST_F(LumivoProgram, AVideoThatCannotBeLoadedEndsItAtOnce)
{
    std::string folder = home.GetPath() + "/videos";
    std::filesystem::create_directories(folder);
    const struct {
        const char* what;
        std::string video;
    } cases[] = {
        {"missing file", folder + "/missing.mpg"},
        {"a folder", folder},
        {"empty name", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        Run({c.video, "600"}, &status);
        ASSERT_NE(status, -1) << "still waiting";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

// A file the player cannot decode ends the program when the player says
// so, long before the ten minutes of its limit (the run's wait gives up
// long before).
TEST_F(LumivoProgram, AnEmptyOrUndecodableVideoEndsItAtOnce)
{
    std::string bytes;
    std::mt19937 random(96);
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(random() & 0xFF);
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"text", "not a video\n"},
        {"noise", bytes},
        {"the video cut to its first bytes", FileBytes(DRIVALTO_STARTUP_VIDEO).substr(0, 2000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = home.GetPath() + "/broken.mpg";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        int status = 0;
        Run({path, "600"}, &status);
        ASSERT_NE(status, -1) << "still waiting";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << program.GetStderr();
    }
}

TEST_F(LumivoProgram, DrivaltoPlaysTheVideoBeforeItShowsItsWindow)
{
    AppSettings settings;
    settings.Load();
    settings.SetShowStartupVideo(true);
    ASSERT_TRUE(settings.Save());

    E2eProgram drivalto(screen, home.GetPath());
    ASSERT_TRUE(drivalto.StartCommand({DRIVALTO_PROGRAM}));
    std::vector<std::string> args;
    pid_t lumivo = 0;
    ASSERT_TRUE(E2eWaitFor(
        [&] { return (lumivo = E2eFindChildProcess(drivalto.GetPid(), LUMIVO_PROGRAM, &args)) != 0 || !drivalto.IsRunning(); },
        20000));
    ASSERT_NE(lumivo, 0) << drivalto.GetStderr();
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0], "lumivo");
    EXPECT_TRUE(!args[1].empty() && args[1][0] == '/') << args[1];
    EXPECT_EQ(std::filesystem::canonical(args[1]), std::filesystem::canonical(DRIVALTO_STARTUP_VIDEO));
    EXPECT_EQ(args[2], "15");

    // While the video program runs drivalto shows nothing. The program's
    // window is seen; the video itself only when it got to play within the
    // limit, which a busy machine may spend on starting up (its playing is
    // shown above).
    bool windowDuringVideo = false;
    bool lumivoWindow = false;
    std::string shownTitle;
    E2eWaitFor(
        [&] {
            // A window counts when the video program is still there after
            // the window was seen: drivalto ends its wait for the video by
            // reaping it, so a window it shows at once after the video
            // ended is not taken for one shown while it played.
            const unsigned long shown = screen.FindOtherWindow(drivalto.GetPid(), 0);
            lumivoWindow = lumivoWindow || screen.FindOtherWindow(lumivo, 0) != 0;
            const bool playing = kill(lumivo, 0) == 0;
            if (shown && playing && !windowDuringVideo) {
                windowDuringVideo = true;
                shownTitle = screen.GetWindowTitle(shown);
            }
            return !playing;
        },
        60000);
    EXPECT_NE(kill(lumivo, 0), 0) << "the video program is still running";
    EXPECT_TRUE(lumivoWindow);
    EXPECT_FALSE(windowDuringVideo) << "shown: \"" << shownTitle << "\"";
    EXPECT_NE(drivalto.WaitForMainWindow(30000), 0u) << drivalto.GetStderr();
    drivalto.Kill();
}

}  // namespace

#endif  // LUMIVO_PROGRAM
