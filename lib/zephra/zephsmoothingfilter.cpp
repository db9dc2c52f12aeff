/*
 * Queues samples with their arrival times and blends the two oldest into the value shown, so the
 * two arrays must grow and shrink together.
 */
#include "zephra/zephsmoothingfilter.h"

#include "foundation/pnumber.h"
#include "zephra/zephclock.h"

namespace {

constexpr uint64_t kStartIntervalMs = 100;

}  // namespace

ZephSmoothingFilter::ZephSmoothingFilter() : m_Interpolation(true), m_Interval(kStartIntervalMs), m_MaxInterval(500)
{
}

void ZephSmoothingFilter::AddSample(double x)
{
    uint32_t count = m_Samples.GetCount();
    if (count > 0 && DoubleAlmostEqualUlps(x, m_Samples[count - 1], 2))
        return;
    uint64_t now = ZephMonotonicMs();
    m_Samples.Add(x);
    m_SampleTimes.Add(now);
    if (m_Interpolation && count > 0) {
        // The old mean weighs four parts to one: a mean of 100 and a gap of 200 give (400 + 200) /
        // 5 = 120.
        m_Interval = (4 * m_Interval + (now - m_SampleTimes[count - 1])) / 5;
        if (m_Interval > m_MaxInterval)
            m_Interval = m_MaxInterval;
    }
}

double ZephSmoothingFilter::GetValue()
{
    if (m_Samples.IsEmpty())
        return 0.0;
    for (;;) {
        uint64_t now = ZephMonotonicMs();
        if (m_Samples.GetCount() == 1)
            return m_Samples[0];
        double a = m_Samples[0];
        double b = m_Samples[1];
        uint64_t span = m_SampleTimes[1] - m_SampleTimes[0];
        uint64_t d = span < m_Interval ? span : m_Interval;
        uint64_t e = now - m_SampleTimes[1];
        // With a = 10, b = 20, d = 100 and e = 25 this gives 12.5. When d is 0 the unsigned test
        // fails, so nothing is divided by 0.
        if (e < d)
            return a + (static_cast<double>(e) / static_cast<double>(d)) * (b - a);
        m_Samples.RemoveFirst();
        m_SampleTimes.RemoveFirst();
    }
}

void ZephSmoothingFilter::SetParameters(bool interpolation, uint64_t maxIntervalMs)
{
    m_Interpolation = interpolation;
    m_MaxInterval = maxIntervalMs;
}

void ZephSmoothingFilter::Reset()
{
    m_Samples.RemoveAll();
    m_SampleTimes.RemoveAll();
    m_Interval = kStartIntervalMs;
}
