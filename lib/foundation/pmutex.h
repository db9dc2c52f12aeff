#pragma once
// Recursive locks as flat functions on opaque handles. The functions forward
// to one platform layer (platform/plightlock.h); a port replaces only that.
//
// Every lock and wait that can time out answers the same three results.

#include <cstdint>

enum PWaitResult : uint32_t {
    PWAIT_OK = 0,
    PWAIT_TIMEOUT = 3,
    PWAIT_FULL = 4,  // a semaphore release beyond the maximum count
    PWAIT_FAILED = 5,
};

// A wait without a time limit.
constexpr uint32_t PWAIT_INFINITE = 0xFFFFFFFFu;

struct PLightLock;
typedef PLightLock* PMutex;

// A new unlocked mutex; every caller passes 1. Every mutex is recursive
// whatever the flag. Null only when the process is out of resources.
PMutex PMutexCreate(uint32_t flag);
// Destroying a held mutex is not detected. Null is ignored.
void PMutexDestroy(PMutex mutex);
// Waits without limit: 0 locked (also a nested lock by the owner), 5 failed.
uint32_t PMutexLock(PMutex mutex);
// Does not wait: 0 locked, 3 held by another thread, 5 failed.
uint32_t PMutexTryLock(PMutex mutex);
// Waits at most ms (PWAIT_INFINITE: no limit): 0 acquired, 3 timed out, 5 failed.
uint32_t PMutexLockTimeout(PMutex mutex, uint32_t ms);
// Releases one nesting level; returns 0. A release by a thread that does not
// own the lock is not detected.
uint32_t PMutexUnlock(PMutex mutex);

// A member object that owns one mutex for its whole life.
class PMutexHolder {
public:
    PMutexHolder();
    ~PMutexHolder();
    PMutexHolder(const PMutexHolder&) = delete;
    PMutexHolder& operator=(const PMutexHolder&) = delete;

    PMutex GetMutex() const { return m_Mutex; }
    uint32_t Lock() { return PMutexLock(m_Mutex); }
    uint32_t Unlock() { return PMutexUnlock(m_Mutex); }

private:
    PMutex m_Mutex;
};

// Scoped lock: locks on construction and unlocks on destruction only when
// the lock was taken. Unlock lets a shared object release before it calls
// out; Lock takes it again.
class PMutexLocker {
public:
    explicit PMutexLocker(PMutexHolder& holder) : PMutexLocker(holder.GetMutex()) {}
    explicit PMutexLocker(PMutex mutex);
    ~PMutexLocker() { Unlock(); }
    PMutexLocker(const PMutexLocker&) = delete;
    PMutexLocker& operator=(const PMutexLocker&) = delete;

    bool IsLocked() const { return m_Locked; }
    // 0 when locked (also when it already was), else the lock's result.
    uint32_t Lock();
    void Unlock();

private:
    bool m_Locked = false;
    PMutex m_Mutex;
};
