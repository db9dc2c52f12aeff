#pragma once
// The hour log the data-log benchmarks share: 50 parameters at 20 Hz for an
// hour, 72,000 frames, recorded the way the application records a scan.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "logfile/logfilebase.h"

namespace logbench {

constexpr uint32_t kFrames = 72000;
constexpr uint32_t kPids = 50;
constexpr uint64_t kFramePeriodMs = 50;
constexpr uint64_t kStartTime = 1700000000000ull;

inline uint64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ends the benchmark when a step it measures did not do its work.
inline void Check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        exit(1);
    }
}

inline size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// One record per parameter with the ids a real scan carries; the numbers
// move a little every frame, as live values do.
struct Values {
    explicit Values(uint32_t pids = kPids, uint64_t periodMs = kFramePeriodMs) : periodMs(periodMs)
    {
        for (uint32_t p = 0; p < pids; ++p) {
            PidValueRecord v;
            v.UniqueId = PString::FromFormat(u"SAE.PID_%02u", p);
            v.DataId = PString::FromFormat(u"DATA_%02u", p);
            v.PidValueType = 1;
            records.push_back(v);
        }
    }
    void SetFrame(uint32_t frame)
    {
        for (uint32_t p = 0; p < records.size(); ++p) {
            records[p].EnglishValue = 1000 + 300 * std::sin(frame * 0.01 + p);
            records[p].MetricValue = records[p].EnglishValue * 1.609344;
            records[p].TimeStamp = uint32_t(frame * periodMs + p);
        }
    }
    uint64_t periodMs;
    std::vector<PidValueRecord> records;
};

// Records one frame exactly as the scan callbacks do.
inline void RecordFrame(LogFileBase& log, Values& values, uint32_t frame)
{
    values.SetFrame(frame);
    log.BeginFrame(kStartTime + frame * values.periodMs);
    for (const PidValueRecord& v : values.records)
        log.SetCurrentFrameValue(v);
    log.AppendCurrentFrame();
}

// An hour of the given parameters at the given rate (by default the shared
// hour log above).
inline void RecordHour(LogFileBase& log, uint32_t pids = kPids, uint64_t periodMs = kFramePeriodMs)
{
    Values values(pids, periodMs);
    log.Clear();
    log.SetStartTime(kStartTime);
    const uint32_t frames = uint32_t(3600000 / periodMs);
    for (uint32_t f = 0; f < frames; ++f)
        RecordFrame(log, values, f);
}

}  // namespace logbench
