/*
 * Builds a counting semaphore from a mutex, a condition variable and a count. A wait sleeps until
 * the count is above zero and takes one under the lock; a release adds one under the same lock and
 * wakes a waiter. Closing deletes the record, so no thread may still be waiting on it or releasing
 * it by then.
 */
#include "foundation/psemaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>

struct PSemaphoreRecord {
    std::mutex mutex;
    std::condition_variable available;
    uint32_t count;
    uint32_t maximum;
};

namespace {
constexpr uint32_t kMaximumCount = 0x7FFFFFFFu;
}

PSemaphore SemaphoreCreate(uint32_t initial, uint32_t maximum)
{
    if (maximum == 0)
        maximum = kMaximumCount;
    if (maximum > kMaximumCount || initial > maximum)
        return nullptr;
    PSemaphoreRecord* semaphore = new (std::nothrow) PSemaphoreRecord;
    if (!semaphore)
        return nullptr;
    semaphore->count = initial;
    semaphore->maximum = maximum;
    return semaphore;
}

void SemaphoreClose(PSemaphore semaphore)
{
    delete semaphore;
}

uint32_t SemaphoreWait(PSemaphore semaphore, uint32_t ms)
{
    if (!semaphore)
        return PWAIT_FAILED;
    try {
        std::unique_lock<std::mutex> lock(semaphore->mutex);
        // Tested before sleeping and after each wake: a count released earlier is taken at once, a
        // spurious wake sleeps on, and ms 0 only polls.
        auto available = [semaphore] { return semaphore->count > 0; };
        if (ms == PWAIT_INFINITE)
            semaphore->available.wait(lock, available);
        else if (!semaphore->available.wait_for(lock, std::chrono::milliseconds(ms), available))
            return PWAIT_TIMEOUT;
        --semaphore->count;
        return PWAIT_OK;
    } catch (const std::system_error&) {
        return PWAIT_FAILED;
    }
}

uint32_t SemaphoreRelease(PSemaphore semaphore)
{
    if (!semaphore)
        return PWAIT_FAILED;
    try {
        std::lock_guard<std::mutex> lock(semaphore->mutex);
        // At maximum 1 and count 1 a release changes nothing.
        if (semaphore->count >= semaphore->maximum)
            return PWAIT_FULL;
        ++semaphore->count;
        semaphore->available.notify_one();
        return PWAIT_OK;
    } catch (const std::system_error&) {
        return PWAIT_FAILED;
    }
}
