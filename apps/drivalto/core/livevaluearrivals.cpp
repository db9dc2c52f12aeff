/*
 * Collects what the worker notes into one batch under a mutex and gives it to the UI whole, by
 * swapping. An add asks for a wake only when it fills an empty batch outside the flow window. The
 * id set shadows the batch's id list, so both must be swapped out together.
 */
#include "core/livevaluearrivals.h"

#include <utility>

#include "foundation/phashtable.h"

size_t LiveValueArrivals::IdHash::operator()(const PString& id) const
{
    return PHashTable::HashKey(id);
}

bool LiveValueArrivals::TakenWithinFlow(uint64_t nowMs) const
{
    // A clock that went back counts as within.
    return m_Taken && (nowMs < m_TakenAt || nowMs - m_TakenAt < kFlowMs);
}

bool LiveValueArrivals::WakeNeededLocked(bool wasEmpty, uint64_t nowMs) const
{
    return wasEmpty && !TakenWithinFlow(nowMs);
}

bool LiveValueArrivals::AddValue(const PString& uniqueId, uint64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const bool wasEmpty = m_Batch.IsEmpty();
    ++m_Batch.values;
    ++m_Batch.valuesAfterLastFrame;
    if (m_Ids.insert(uniqueId).second)
        m_Batch.uniqueIds.push_back(uniqueId);
    return WakeNeededLocked(wasEmpty, nowMs);
}

bool LiveValueArrivals::AddFrameEnd(uint64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const bool wasEmpty = m_Batch.IsEmpty();
    ++m_Batch.frames;
    m_Batch.valuesAfterLastFrame = 0;
    return WakeNeededLocked(wasEmpty, nowMs);
}

bool LiveValueArrivals::Take(Batch& batch, uint64_t nowMs)
{
    Batch empty;
    // Declared outside the locked block, so the old id set is freed after the mutex is released.
    std::unordered_set<PString, IdHash> ids;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // An empty take leaves m_TakenAt alone, so the flow window runs out once arrivals stop.
        if (m_Batch.IsEmpty())
            return false;
        std::swap(m_Batch, empty);
        m_Ids.swap(ids);
        m_Taken = true;
        m_TakenAt = nowMs;
    }
    batch = std::move(empty);
    return true;
}

bool LiveValueArrivals::IsFlowing(uint64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return TakenWithinFlow(nowMs);
}
