#pragma once
// A simulated Zeitronix wideband controller: at 9600 baud it sends frames
// behind the header 00 01 02: air/fuel ratio x 10, EGT (degrees C), the
// spark pulse period, manifold pressure (bit 15 set: vacuum in 0.1 inHg,
// else boost in 0.1 psi), throttle, the first user input; 16-bit fields low
// byte first. A controller with long frames adds the second user input
// (bit 15 the sign) and its format byte: 17 bytes in all, else 14.

#include <cstdint>
#include <vector>

#include "sim/auxstreamsimulator.h"

struct ZeitronixSimReadings {
    uint8_t afr = 147;
    uint16_t egt = 600;
    uint16_t rpm = 2000;
    uint16_t map = 50;
    uint8_t tps = 12;
    uint8_t user1 = 128;
    uint16_t user2 = 0;
    uint8_t user2Format = 0;
};

enum class ZeitronixSimFault {
    // Stray bytes before the frame, ending in a lone 00: 00 00 01 02 ...
    StrayZero,
    // The frame breaks off after eight bytes.
    ShortFrame,
    // A header broken off after two bytes comes first: 00 01 00 01 02 ...
    StrayHeader,
    kCount
};

class ZeitronixSimulator final : public AuxStreamSimulator {
public:
    enum : uint32_t { kBaudRate = 9600 };

    explicit ZeitronixSimulator(bool longFrames = true);
    ~ZeitronixSimulator() override;

    void SetReadings(const ZeitronixSimReadings& readings);
    // The next count frames carry the fault.
    void InjectFault(ZeitronixSimFault fault, int count = 1);

    static std::vector<uint8_t> EncodeFrame(const ZeitronixSimReadings& readings, bool longFrame);

protected:
    std::vector<uint8_t> NextMessage() override;

private:
    const bool m_LongFrames;
    ZeitronixSimReadings m_Readings;
    SimFaultSchedule<ZeitronixSimFault, int(ZeitronixSimFault::kCount)> m_Faults;
};
