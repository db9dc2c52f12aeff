/*
 * Forwards the flat mutex calls to the light lock and builds two helper classes on them, one
 * owning a mutex for life, the other holding at most one nesting level of it.
 */
#include "foundation/pmutex.h"

#include "foundation/platform/plightlock.h"

PMutex PMutexCreate(uint32_t flag)
{
    return PLightLockCreate(flag);
}

void PMutexDestroy(PMutex mutex)
{
    PLightLockDestroy(mutex);
}

uint32_t PMutexLock(PMutex mutex)
{
    // Without a time limit only a failure can stop the wait.
    return PLightLockAcquire(mutex, PWAIT_INFINITE) == PWAIT_OK ? PWAIT_OK : PWAIT_FAILED;
}

uint32_t PMutexTryLock(PMutex mutex)
{
    return PLightLockAcquire(mutex, 0);
}

uint32_t PMutexLockTimeout(PMutex mutex, uint32_t ms)
{
    return PLightLockAcquire(mutex, ms);
}

uint32_t PMutexUnlock(PMutex mutex)
{
    PLightLockRelease(mutex);
    return PWAIT_OK;
}

// If creation fails the holder keeps null, and its Lock then returns PWAIT_FAILED.
PMutexHolder::PMutexHolder() : m_Mutex(PMutexCreate(1)) {}

PMutexHolder::~PMutexHolder()
{
    PMutexDestroy(m_Mutex);
}

PMutexLocker::PMutexLocker(PMutex mutex) : m_Mutex(mutex)
{
    Lock();
}

uint32_t PMutexLocker::Lock()
{
    // A repeated Lock adds no nesting level, so a single Unlock always balances it.
    if (m_Locked)
        return PWAIT_OK;
    uint32_t result = PMutexLock(m_Mutex);
    m_Locked = result == PWAIT_OK;
    return result;
}

void PMutexLocker::Unlock()
{
    if (m_Locked) {
        m_Locked = false;
        PMutexUnlock(m_Mutex);
    }
}
