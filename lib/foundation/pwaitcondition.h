#pragma once
// A condition that threads wait on with an owner mutex held, woken all at
// once. A wake issued while nobody waits is not remembered.

#include <cstdint>

#include "foundation/pmutex.h"
#include "foundation/psemaphore.h"

enum PWaitConditionResult : uint32_t {
    PWAITCOND_WOKEN = 0,
    PWAITCOND_TIMEOUT = 2,
    PWAITCOND_FAILED = 3,
};

class PWaitCondition {
public:
    // Null when the owner mutex is null or the resources cannot be had. The
    // owner mutex is not owned by the condition.
    static PWaitCondition* Create(PMutex owner);
    // Closes the semaphore, destroys the condition's own mutex and frees it.
    void Destroy();

    // Called with the owner mutex held once: releases it while waiting at
    // most ms (PWAIT_INFINITE: no limit) and holds it again on return.
    // 0 woken, 2 timed out, 3 failed.
    uint32_t Wait(uint32_t ms);
    // Wakes every thread inside Wait; does not take the owner mutex.
    // 0 done, 3 when a semaphore release failed.
    uint32_t WakeAll();

    int32_t GetWaiterCount() const;

private:
    PWaitCondition() = default;
    ~PWaitCondition() = default;
    PWaitCondition(const PWaitCondition&) = delete;
    PWaitCondition& operator=(const PWaitCondition&) = delete;

    int32_t m_Waiters = 0;
    PMutex m_Mutex = nullptr;  // guards m_Waiters only
    PMutex m_OwnerMutex = nullptr;
    PSemaphore m_Semaphore = nullptr;
};
