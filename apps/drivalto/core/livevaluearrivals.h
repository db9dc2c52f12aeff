#pragma once
// What the scan brought the UI thread since it last looked: the values (and
// the parameters they were for) and the frame ends. The worker notes each
// here after storing the value into the data log; the UI takes the lot once
// a pass of its run loop, before it refreshes the shown values, so its work
// follows its own frame rate whatever the scan rate. The UI is woken only
// for the first arrival after a quiet spell: while values flow it looks
// again within a frame by itself (it rests no longer than that while
// IsFlowing), and a wake for every value would make it refresh once per
// value.
//
// Threads: AddValue and AddFrameEnd on the worker, Take and IsFlowing on
// the UI thread. Either side holds the lock for a few steps (the UI only
// swaps the batch out), so the worker never waits for the UI's work.

#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "foundation/pstring.h"

class LiveValueArrivals {
public:
    // Within this long after the UI last took arrivals it is sure to look
    // again by itself (its rest while values flow is no longer).
    enum : uint64_t { kFlowMs = 16 };

    struct Batch {
        uint32_t values = 0;
        // Of those, the values after the last frame end; all when frames is 0.
        uint32_t valuesAfterLastFrame = 0;
        uint32_t frames = 0;
        // Each parameter that got a value, once, in the order they first came.
        std::vector<PString> uniqueIds;

        bool IsEmpty() const { return values == 0 && frames == 0; }
    };

    // Worker. True when the UI is to be woken for this arrival: the first
    // since the UI last took, and the UI has not taken any for kFlowMs.
    // Times are milliseconds of a monotonic clock.
    bool AddValue(const PString& uniqueId, uint64_t nowMs);
    bool AddFrameEnd(uint64_t nowMs);

    // UI thread. Replaces batch with what came since the last take; false
    // when nothing came.
    bool Take(Batch& batch, uint64_t nowMs);
    // UI thread. Arrivals were taken within the last kFlowMs: more are
    // likely, and the UI must look again within a frame unwoken.
    bool IsFlowing(uint64_t nowMs);

private:
    struct IdHash {
        size_t operator()(const PString& id) const;
    };
    bool WakeNeededLocked(bool wasEmpty, uint64_t nowMs) const;
    bool TakenWithinFlow(uint64_t nowMs) const;

    std::mutex m_Mutex;
    Batch m_Batch;
    std::unordered_set<PString, IdHash> m_Ids;  // those in m_Batch.uniqueIds
    bool m_Taken = false;                       // the UI took arrivals at m_TakenAt
    uint64_t m_TakenAt = 0;
};
