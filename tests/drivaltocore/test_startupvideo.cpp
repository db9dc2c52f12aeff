#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/appfolders.h"
#include "core/startupvideo.h"
#include "coretesthelpers.h"

namespace fs = std::filesystem;

namespace {

PString Wide(const std::string& text)
{
    PString out;
    Utf8ToWideN(text.c_str(), out, -1);
    return out;
}

class StartupVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "drivalto-video-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        root = pattern;
        fs::create_directories(root / "bin");
        fs::create_directories(root / "share" / "drivalto");
        fs::create_directories(root / "path");
        const char* old = getenv("PATH");
        savedPath = old ? old : "";
        setenv("PATH", (root / "path").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        fs::remove_all(root);
    }
    // A stand-in video program that writes its arguments, then runs body.
    void WriteProgram(const fs::path& folder, const std::string& body)
    {
        fs::path program = folder / "lumivo";
        std::ofstream(program) << "#!/bin/sh\necho \"$0 $@\" > " << (root / "ran").string() << "\n" << body << "\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    void WriteVideo() { std::ofstream(root / "share" / "drivalto" / "veltrane.mpg") << "video"; }
    std::string Ran()
    {
        std::ifstream in(root / "ran");
        std::string line;
        std::getline(in, line);
        return line;
    }
    StartupVideoResult Play(uint32_t waitMs = kStartupVideoWaitMs)
    {
        return RunStartupVideo(Wide((root / "bin").string()), Wide((root / "share" / "drivalto").string()), waitMs);
    }

    fs::path root;
    std::string savedPath;
};

TEST_F(StartupVideo, PlaysTheProgramBesideUsFirst)
{
    WriteVideo();
    WriteProgram(root / "bin", "exit 3");
    WriteProgram(root / "path", "exit 0");
    EXPECT_EQ(Play(), STARTUP_VIDEO_PLAYED);  // its exit code is not looked at
    std::string video = (root / "share" / "drivalto" / "veltrane.mpg").string();
    EXPECT_EQ(Ran(), (root / "bin" / "lumivo").string() + " " + video + " 15");
}

TEST_F(StartupVideo, ThenThePath)
{
    WriteVideo();
    WriteProgram(root / "path", "exit 0");
    EXPECT_EQ(Utf8(FindStartupVideoProgram(Wide((root / "bin").string()))), (root / "path" / "lumivo").string());
    EXPECT_EQ(Play(), STARTUP_VIDEO_PLAYED);
    EXPECT_EQ(Ran().substr(0, (root / "path" / "lumivo").string().size()), (root / "path" / "lumivo").string());
}

TEST_F(StartupVideo, MissingPiecesAreSkipped)
{
    EXPECT_EQ(Play(), STARTUP_VIDEO_NO_PROGRAM);
    // A file that is not executable is no program.
    std::ofstream(root / "bin" / "lumivo") << "#!/bin/sh\n";
    fs::permissions(root / "bin" / "lumivo", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Play(), STARTUP_VIDEO_NO_PROGRAM);
    WriteProgram(root / "bin", "exit 0");
    EXPECT_EQ(Play(), STARTUP_VIDEO_NO_VIDEO);
    EXPECT_TRUE(Ran().empty());
}

// A video program that never closes is ended when the wait runs out.
TEST_F(StartupVideo, AHangingProgramIsEndedAfterTheWait)
{
    WriteVideo();
    WriteProgram(root / "bin", "exec /bin/sleep 600");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Play(200), STARTUP_VIDEO_TIMED_OUT);
    // Not held until the program ends by itself, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(300));
}

// Start-up goes on while the video plays and waits for its end only when
// asked to; the wait ends with the program, not at a tick.
TEST_F(StartupVideo, StartReturnsWhileThePlayerRunsAndWaitEndsWithIt)
{
    WriteVideo();
    const fs::path go = root / "go";
    WriteProgram(root / "bin", "while [ ! -e " + go.string() + " ]; do sleep 0.01; done");
    ::StartupVideo video;
    ASSERT_EQ(video.Start(Wide((root / "bin").string()), Wide((root / "share" / "drivalto").string())),
              STARTUP_VIDEO_PLAYED);
    EXPECT_TRUE(video.IsPlaying());
    std::ofstream(go) << "";
    EXPECT_EQ(video.Wait(), STARTUP_VIDEO_PLAYED);
    EXPECT_FALSE(video.IsPlaying());
    EXPECT_EQ(video.Wait(), STARTUP_VIDEO_PLAYED);  // nothing left to wait for
    // Nothing started, nothing to wait for.
    ::StartupVideo none;
    EXPECT_FALSE(none.IsPlaying());
    EXPECT_EQ(none.Wait(), STARTUP_VIDEO_PLAYED);
}

TEST(AppFolders, DataFolderSitsBesideTheProgramFolder)
{
    std::string program = Utf8(GetProgramFolder());
    EXPECT_EQ(fs::path(program), fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(Utf8(GetProgramDataFolder()), program + "/../share/drivalto");
}

}  // namespace
