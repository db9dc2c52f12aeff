#pragma once
// The clocks the benchmarks that run a program's main loop measure with:
// wall time and the process's CPU time.

#include <sys/resource.h>

#include <chrono>

// Milliseconds of a monotonic clock.
inline double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process (every thread), user and system, in seconds.
inline double ProcessCpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}
