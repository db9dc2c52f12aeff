#pragma once
// Reading what an aux device streams in one go. Wideband controllers send a
// reading every few tens of milliseconds; between two readings the line is
// quiet. A worker pass takes what has arrived and then waits until the line
// has been quiet for a moment, so that a reading that is still coming in is
// read whole.
//
// A device that streams without pausing, or a chattering line, would hold
// the session's worker for ever in that wait; a burst therefore also ends
// once it has taken kObdiiAuxBurstLimitMs in all.

#include <cstdint>

#include "foundation/parray.h"
#include "foundation/pstopwatch.h"
#include "foundation/ptime.h"

class PDataPort;

enum : uint32_t {
    // The quiet that ends a burst.
    kObdiiAuxBurstQuietMs = 10,
    // The longest a burst may take, from the first read on.
    kObdiiAuxBurstLimitMs = 100,
};

// Empties burst, then reads up to chunkSize bytes at a time: first without
// waiting (false, with burst empty, when that brings nothing: no port, a
// silent line or a port that failed), then with waits of 1 ms until
// kObdiiAuxBurstQuietMs passed without a byte or kObdiiAuxBurstLimitMs since
// the first read; true with every byte that came, in order.
//
// The clock (monotonic milliseconds) is for tests.
bool ObdiiAuxReadBurst(PDataPort* port, uint32_t chunkSize, PArrayUint8& burst,
                       PStopwatch::Clock clock = PTimeGetMonotonicMs);
