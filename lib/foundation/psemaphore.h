#pragma once
// Counting semaphores by handle. Waits answer 0 taken, 3 timed out,
// 5 failed; a release answers 0, 4 when the count is at its maximum, 5 on
// another failure (PWaitResult in pmutex.h).

#include <cstdint>

#include "foundation/pmutex.h"

struct PSemaphoreRecord;
typedef PSemaphoreRecord* PSemaphore;

// A maximum of 0 means 0x7FFFFFFF. Null when the initial count exceeds the
// maximum, the maximum exceeds 0x7FFFFFFF, or resources run out.
PSemaphore SemaphoreCreate(uint32_t initial, uint32_t maximum);
// Null is ignored.
void SemaphoreClose(PSemaphore semaphore);
// Takes one count, waiting at most ms (PWAIT_INFINITE: no limit).
uint32_t SemaphoreWait(PSemaphore semaphore, uint32_t ms);
// Adds one count and wakes one waiter.
uint32_t SemaphoreRelease(PSemaphore semaphore);
