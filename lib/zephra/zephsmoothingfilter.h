#pragma once
// Makes a needle glide from one received value to the next instead of
// jumping. Each new value starts a straight-line glide from the value before
// it; the glide lasts the time between the two arrivals, but never longer
// than the running mean of that time nor the maximum interval. Values that
// arrive during a glide queue up and are played in order.

#include <cstdint>

#include "foundation/parray.h"

class ZephSmoothingFilter {
public:
    ZephSmoothingFilter();

    // Queues x stamped with the monotonic clock (zephclock.h). A value equal
    // to the last queued one (within 2 units in the last place) is ignored,
    // so a value that stays the same neither queues nor restarts a glide.
    void AddSample(double x);
    // The value shown now; 0 before any sample. Drops the samples whose
    // glide has finished.
    double GetValue();
    // The current interval and the queued samples stay.
    void SetParameters(bool interpolation, uint64_t maxIntervalMs);
    // No samples and the starting interval, as constructed; the parameters
    // stay.
    void Reset();

    uint32_t GetSampleCount() const { return m_Samples.GetCount(); }
    uint64_t GetInterval() const { return m_Interval; }
    uint64_t GetMaxInterval() const { return m_MaxInterval; }
    bool IsInterpolating() const { return m_Interpolation; }

private:
    PArrayFloat64 m_Samples;      // oldest first
    PArrayUint64 m_SampleTimes;   // arrival of each sample, monotonic ms
    bool m_Interpolation;         // adapt the interval to the arrival rate
    uint64_t m_Interval;          // running mean of the time between samples, ms
    uint64_t m_MaxInterval;       // upper bound of the interval, ms
};
