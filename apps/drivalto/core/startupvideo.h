#pragma once
// The start-up video: the companion program "lumivo" plays "veltrane.mpg"
// full screen and closes itself after 15 seconds; start-up waits for it.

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
// Runs "lumivo <dataFolder>/veltrane.mpg 15" and waits for it to end, at
// most waitMs; a program still running then is terminated. Its exit code is
// not looked at.
StartupVideoResult RunStartupVideo(const PString& programFolder, const PString& dataFolder,
                                   uint32_t waitMs = kStartupVideoWaitMs);
