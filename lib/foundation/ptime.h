#pragma once
// Wall-clock times as unsigned 64-bit milliseconds since 1970-01-01 00:00, on
// two scales: UTC milliseconds, and local milliseconds (the local wall-clock
// date and time counted as if it were UTC). Stored and shown times are local.
// Elapsed time and time-outs use the monotonic clock, which neither jumps nor
// wraps when the wall clock is set or daylight saving changes.

#include <cstdint>

#include "foundation/pstring.h"

struct PTimeOfDay {
    uint32_t hour12;  // 1 to 12
    uint32_t hour24;  // 0 to 23
    uint32_t minute;
    uint32_t second;
    uint32_t millisecond;
};

// Styles of PTimeFormat.
enum : uint32_t {
    PTIME_FORMAT_DEFAULT = 0,  // "%b %d %Y %I:%M %p" (also any unknown style)
    PTIME_FORMAT_RFC1123 = 1,
    PTIME_FORMAT_AGE = 2,
    PTIME_FORMAT_DATE = 3,  // "%b %d %Y"
};

uint64_t PTimeGetLocalMs();
uint64_t PTimeGetUtcMs();
// Milliseconds of a clock that only moves forward at a steady rate; its
// origin is arbitrary. For elapsed times and deadlines only.
uint64_t PTimeGetMonotonicMs();

// Convert by the offset between local and UTC time read at the call.
uint64_t PTimeLocalToUtc(uint64_t t);
uint64_t PTimeUtcToLocal(uint64_t t);

// The text of the local time t; zeroText (null: empty) when t is 0.
PString PTimeFormat(uint64_t t, uint32_t style, const PChar* zeroText);
// t broken down in the local zone and formatted by the C runtime's wide
// strftime into at most 199 units; empty when the breakdown fails or the
// text does not fit.
PString PTimeFormatStrftime(uint64_t t, const PChar* format);
// "Tue, 05 Mar 2024 14:07:09 +0530": the zone is the current offset as
// sign, hours and minutes. Empty when the breakdown fails.
PString PTimeFormatRfc1123(uint64_t t);
// "just now", "3 hours ago", "yesterday", "2 weeks ago" ... of the local
// time t against now (local milliseconds; the first form reads the clock).
PString PTimeFormatAge(uint64_t t);
PString PTimeFormatAge(uint64_t t, uint64_t now);

// Splits a millisecond count into time-of-day fields; of a local time it
// gives the local time of day. A null out is ignored.
void PTimeSplitMs(uint64_t ms, PTimeOfDay* out);

// Suspends the calling thread for ms milliseconds.
void PSleep(uint32_t ms);
