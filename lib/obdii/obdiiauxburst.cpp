/*
 * Collects one burst from a port into the caller's array: a read without waiting decides whether
 * there is one, then short reads go on until one of two stopwatches ends it.
 */
#include "obdii/obdiiauxburst.h"

#include <vector>

#include "comm/pdataport.h"

namespace {

void Append(PArrayUint8& burst, const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        burst.Add(bytes[i]);
}

}  // namespace

bool ObdiiAuxReadBurst(PDataPort* port, uint32_t chunkSize, PArrayUint8& burst, PStopwatch::Clock clock)
{
    burst.RemoveAll();
    if (!port || chunkSize == 0)
        return false;
    // A burst is a few hundred bytes; growing four at a time would copy it
    // over and over.
    burst.SetGrowBy(chunkSize);
    std::vector<uint8_t> chunk(chunkSize);
    uint32_t got = 0;
    if (!port->Read(chunk.data(), chunkSize, &got, 0) || got == 0)
        return false;
    Append(burst, chunk.data(), got);

    PStopwatch quiet(clock);
    PStopwatch whole(clock);
    quiet.Start();
    whole.Start();
    while (quiet.GetElapsedMs() < kObdiiAuxBurstQuietMs && whole.GetElapsedMs() < kObdiiAuxBurstLimitMs) {
        got = 0;
        if (port->Read(chunk.data(), chunkSize, &got, 1) && got != 0) {
            Append(burst, chunk.data(), got);
            // Only the quiet time starts again. Bytes arriving every 5 ms never let it reach 10,
            // so the other stopwatch ends that burst at 100 ms.
            quiet.Start();
        }
    }
    return true;
}
