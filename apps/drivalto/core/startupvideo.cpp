/*
 * Finds the video program, starts it as a child process and later waits for it or ends it. Start
 * returns while the video plays, and Wait collects the process, so the caller can work in between.
 * m_Pid is above zero just while a child is still to be collected, and the destructor calls Wait
 * so that the child is reaped in any case.
 */
#include "core/startupvideo.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/ptime.h"

extern char** environ;

namespace {

std::string Utf8(const PString& text)
{
    return std::string(WideToUtf8String(text.GetText()).GetText());
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

PString FromUtf8(const std::string& text)
{
    PString out;
    Utf8ToWideN(text.c_str(), out, -1);
    return out;
}

}  // namespace

PString FindStartupVideoProgram(const PString& programFolder)
{
    std::string beside = Utf8(programFolder) + "/lumivo";
    if (IsExecutableFile(beside))
        return FromUtf8(beside);
    const char* path = getenv("PATH");
    if (!path)
        return PString();
    std::string list = path;
    size_t start = 0;
    // With "/usr/bin:/bin" the first pass takes characters 0 to 7, the second begins at 9 and ends
    // at 13, and start becomes 14, past the size, which ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string folder = list.substr(start, end - start);
        // An empty entry means the current folder, which we never search.
        if (!folder.empty() && IsExecutableFile(folder + "/lumivo"))
            return FromUtf8(folder + "/lumivo");
        start = end + 1;
    }
    return PString();
}

StartupVideo::~StartupVideo()
{
    Wait();
}

StartupVideoResult StartupVideo::Start(const PString& programFolder, const PString& dataFolder)
{
    // The object tracks one process, so an earlier one is collected before its id would be
    // overwritten.
    Wait();
    PString program = FindStartupVideoProgram(programFolder);
    if (program.IsEmpty())
        return STARTUP_VIDEO_NO_PROGRAM;
    std::string video = Utf8(dataFolder) + "/veltrane.mpg";
    struct stat st;
    if (stat(video.c_str(), &st) != 0)
        return STARTUP_VIDEO_NO_VIDEO;

    std::string programPath = Utf8(program);
    std::string seconds = "15";
    char* argv[] = {const_cast<char*>("lumivo"), const_cast<char*>(video.c_str()),
                    const_cast<char*>(seconds.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, programPath.c_str(), nullptr, nullptr, argv, environ) != 0)
        return STARTUP_VIDEO_NOT_STARTED;
    m_Pid = pid;
    m_StartMs = PTimeGetMonotonicMs();
    return STARTUP_VIDEO_PLAYED;
}

StartupVideoResult StartupVideo::Wait(uint32_t waitMs)
{
    if (m_Pid <= 0)
        return STARTUP_VIDEO_PLAYED;
    const pid_t pid = m_Pid;
    // Cleared before the wait, so that a second Wait or the destructor does not signal or wait for
    // an id that was already reaped.
    m_Pid = 0;
    // Time spent since Start counts: with a limit of 30000 ms and 5000 ms already used, 25000 ms
    // remain.
    uint64_t deadline = m_StartMs + waitMs;
    // The process's descriptor becomes readable when it ends: the main
    // window follows the video at once, and the wait takes no CPU from it.
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    for (;;) {
        int status;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // An error other than an interruption, such as no such child, also counts as ended, since
        // there is nothing left to wait for. This check comes before the deadline check, so a
        // program that ended earlier is not reported as timed out.
        if (done == pid || (done < 0 && errno != EINTR)) {
            ended = true;
            break;
        }
        const uint64_t now = PTimeGetMonotonicMs();
        if (now >= deadline)
            break;
        if (exited >= 0) {
            pollfd end = {exited, POLLIN, 0};
            // The cap of 1000 ms makes the loop ask waitpid again at least about once a second.
            poll(&end, 1, static_cast<int>(std::min<uint64_t>(deadline - now, 1000)));
        } else {
            // Without a process descriptor, as on kernels that lack the call, the loop checks
            // every 10 ms instead.
            PSleep(10);
        }
    }
    if (exited >= 0)
        close(exited);
    if (ended)
        return STARTUP_VIDEO_PLAYED;
    // A video program that does not close itself must not hold the start.
    kill(pid, SIGTERM);
    uint64_t killDeadline = PTimeGetMonotonicMs() + 1000;
    // SIGTERM gets one second to work. SIGKILL cannot be caught, so the blocking waitpid after it
    // can collect the child.
    while (waitpid(pid, nullptr, WNOHANG) == 0) {
        if (PTimeGetMonotonicMs() >= killDeadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        PSleep(10);
    }
    return STARTUP_VIDEO_TIMED_OUT;
}

StartupVideoResult RunStartupVideo(const PString& programFolder, const PString& dataFolder, uint32_t waitMs)
{
    StartupVideo video;
    StartupVideoResult result = video.Start(programFolder, dataFolder);
    // When Start fails no process exists, so its reason is returned without waiting.
    return result == STARTUP_VIDEO_PLAYED ? video.Wait(waitMs) : result;
}
