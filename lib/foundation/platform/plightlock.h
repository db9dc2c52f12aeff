#pragma once
// The lock layer under PMutex: a recursive lock with a timed acquire, on the
// standard library's recursive timed mutex (which waits on the monotonic
// clock).

#include <cstdint>

struct PLightLock;

// Null when out of resources.
PLightLock* PLightLockCreate(uint32_t flag);
void PLightLockDestroy(PLightLock* lock);
// ms 0 does not wait; PWAIT_INFINITE waits without limit. 0 acquired,
// 3 timed out, 5 failed.
uint32_t PLightLockAcquire(PLightLock* lock, uint32_t ms);
void PLightLockRelease(PLightLock* lock);
