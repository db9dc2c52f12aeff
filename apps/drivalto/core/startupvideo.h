#pragma once
// The start-up video: the companion program "lumivo" plays "veltrane.mpg"
// full screen and closes itself after 15 seconds; start-up waits for it.

#include <sys/types.h>

#include <cstdint>

#include "foundation/pstring.h"

enum StartupVideoResult : uint32_t {
    STARTUP_VIDEO_PLAYED = 0,
    STARTUP_VIDEO_NO_PROGRAM = 1,   // "lumivo" neither beside us nor on PATH
    STARTUP_VIDEO_NO_VIDEO = 2,     // the video file is missing
    STARTUP_VIDEO_NOT_STARTED = 3,  // the process could not be started
    STARTUP_VIDEO_TIMED_OUT = 4,    // ended by us after the wait limit
};

enum : uint32_t { kStartupVideoWaitMs = 30000 };

// "lumivo" in programFolder, else the first executable "lumivo" on PATH;
// empty when there is none.
PString FindStartupVideoProgram(const PString& programFolder);
// The video program while it plays: start-up goes on building its windows
// hidden meanwhile and waits for the end only before it shows them.
class StartupVideo {
public:
    StartupVideo() = default;
    StartupVideo(const StartupVideo&) = delete;
    StartupVideo& operator=(const StartupVideo&) = delete;
    // A program still running is waited for: none is left behind unreaped.
    ~StartupVideo();

    // Starts "lumivo <dataFolder>/veltrane.mpg 15" without waiting;
    // STARTUP_VIDEO_PLAYED when it runs.
    StartupVideoResult Start(const PString& programFolder, const PString& dataFolder);
    bool IsPlaying() const { return m_Pid > 0; }
    // Waits for the program to end, at most waitMs counted from its start; a
    // program still running then is terminated. Its exit code is not looked
    // at. Without a running program: STARTUP_VIDEO_PLAYED at once.
    StartupVideoResult Wait(uint32_t waitMs = kStartupVideoWaitMs);

private:
    pid_t m_Pid = 0;
    uint64_t m_StartMs = 0;
};

// Start and Wait in one.
StartupVideoResult RunStartupVideo(const PString& programFolder, const PString& dataFolder,
                                   uint32_t waitMs = kStartupVideoWaitMs);
