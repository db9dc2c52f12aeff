#pragma once
// The clocks the benchmarks that run a program's main loop measure with:
// wall time, the process's CPU time, and any process's and its threads'
// from /proc.

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Milliseconds of a monotonic clock.
inline double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread, in seconds.
inline double ThreadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// CPU time of the whole process (every thread), user and system, in seconds.
inline double ProcessCpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// CPU seconds (user and system) in a /proc stat line.
inline double StatCpuSeconds(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return 0;
    // The command name may hold blanks: the fields follow its closing bracket.
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

struct ProcessCpu {
    double total = 0;
    std::vector<std::pair<pid_t, double>> threads;  // all but the main thread
};

inline ProcessCpu ReadProcessCpu(pid_t pid)
{
    ProcessCpu cpu;
    std::string base = "/proc/" + std::to_string(pid);
    cpu.total = StatCpuSeconds(base + "/stat");
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base + "/task", error)) {
        pid_t tid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        if (tid != pid)
            cpu.threads.emplace_back(tid, StatCpuSeconds(entry.path().string() + "/stat"));
    }
    return cpu;
}

// The most CPU any thread but the main one used between the two readings.
inline double BusiestThreadSeconds(const ProcessCpu& before, const ProcessCpu& after)
{
    double most = 0;
    for (const auto& t : after.threads) {
        double start = 0;
        for (const auto& b : before.threads)
            if (b.first == t.first)
                start = b.second;
        most = std::max(most, t.second - start);
    }
    return most;
}
