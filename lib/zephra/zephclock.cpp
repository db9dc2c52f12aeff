/*
 * Keeps each clock behind a function pointer that starts at its system reader and returns to it on
 * null, so the reads need no check.
 */
#include "zephra/zephclock.h"

#include "foundation/ptime.h"

namespace {

ZephClock g_MonotonicClock = PTimeGetMonotonicMs;
ZephClock g_LocalClock = PTimeGetLocalMs;

}  // namespace

void ZephSetMonotonicClock(ZephClock clock)
{
    g_MonotonicClock = clock != nullptr ? clock : PTimeGetMonotonicMs;
}

void ZephSetLocalClock(ZephClock clock)
{
    g_LocalClock = clock != nullptr ? clock : PTimeGetLocalMs;
}

uint64_t ZephMonotonicMs()
{
    return g_MonotonicClock();
}

uint64_t ZephLocalMs()
{
    return g_LocalClock();
}
