#pragma once
// The two clocks the live values read. Glides are measured on the monotonic
// clock, which neither jumps nor freezes when the wall clock is set or
// daylight saving changes; the clock values a dashboard shows read the local
// time of day. Both can be replaced (process-wide, UI thread) so that tests
// and the editor's previews do not have to wait.

#include <cstdint>

typedef uint64_t (*ZephClock)();

// Null restores PTimeGetMonotonicMs.
void ZephSetMonotonicClock(ZephClock clock);
// Null restores PTimeGetLocalMs (local milliseconds, see foundation/ptime.h).
void ZephSetLocalClock(ZephClock clock);

uint64_t ZephMonotonicMs();
uint64_t ZephLocalMs();
