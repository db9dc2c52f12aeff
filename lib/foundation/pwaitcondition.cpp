/*
 * Builds a wake-all condition from a counting semaphore, a waiter count and a small mutex that
 * guards the count. A waiter counts itself, lets go of the owner mutex and blocks on the
 * semaphore; WakeAll releases the semaphore once for each counted waiter and takes it off the
 * count.
 */
#include "foundation/pwaitcondition.h"

#include <new>

PWaitCondition* PWaitCondition::Create(PMutex owner)
{
    if (!owner)
        return nullptr;
    PWaitCondition* condition = new (std::nothrow) PWaitCondition;
    if (!condition)
        return nullptr;
    condition->m_OwnerMutex = owner;
    condition->m_Mutex = PMutexCreate(1);
    condition->m_Semaphore = SemaphoreCreate(0, 0x7FFFFFFF);
    if (!condition->m_Mutex || !condition->m_Semaphore) {
        condition->Destroy();
        return nullptr;
    }
    return condition;
}

void PWaitCondition::Destroy()
{
    SemaphoreClose(m_Semaphore);
    PMutexDestroy(m_Mutex);
    delete this;
}

uint32_t PWaitCondition::Wait(uint32_t ms)
{
    // Counting comes before the owner mutex is released, so a thread that then takes that mutex
    // and calls WakeAll already finds this waiter.
    PMutexLock(m_Mutex);
    ++m_Waiters;
    PMutexUnlock(m_Mutex);

    PMutexUnlock(m_OwnerMutex);
    uint32_t waited = SemaphoreWait(m_Semaphore, ms);
    uint32_t relocked = PMutexLock(m_OwnerMutex);

    uint32_t result;
    if (waited == PWAIT_OK) {
        // The waker already took this waiter off the count.
        result = PWAITCOND_WOKEN;
    } else {
        PMutexLock(m_Mutex);
        // WakeAll cannot run while m_Mutex is held, so this poll without waiting settles whether a
        // wake came.
        uint32_t retry = waited == PWAIT_TIMEOUT ? SemaphoreWait(m_Semaphore, 0) : waited;
        if (retry == PWAIT_OK) {
            // A wake that came between the time-out and here counts: the
            // waker released the semaphore for us and took us off the count.
            result = PWAITCOND_WOKEN;
        } else {
            --m_Waiters;
            result = retry == PWAIT_TIMEOUT ? PWAITCOND_TIMEOUT : PWAITCOND_FAILED;
        }
        PMutexUnlock(m_Mutex);
    }
    return relocked == PWAIT_OK ? result : PWAITCOND_FAILED;
}

uint32_t PWaitCondition::WakeAll()
{
    uint32_t result = PWAITCOND_WOKEN;
    PMutexLock(m_Mutex);
    while (m_Waiters > 0) {
        // On failure the waiters not yet released stay counted for a later WakeAll.
        if (SemaphoreRelease(m_Semaphore) != PWAIT_OK) {
            result = PWAITCOND_FAILED;
            break;
        }
        --m_Waiters;
    }
    PMutexUnlock(m_Mutex);
    return result;
}

int32_t PWaitCondition::GetWaiterCount() const
{
    PMutexLock(m_Mutex);
    int32_t waiters = m_Waiters;
    PMutexUnlock(m_Mutex);
    return waiters;
}
