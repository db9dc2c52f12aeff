#pragma once
// A simulated Innovate MTS sensor chain on its serial line: at 19200 baud it
// sends the chain's packet (an LM-1 packet, or a protocol-2 packet of an
// LM-1 and LC-1s) as each reading completes.

#include <cstdint>
#include <vector>

#include "sim/auxstreamsimulator.h"
#include "sim/mtsstream.h"

enum class MtsSimFault {
    // The packet goes out in two halves: the first with this message, the
    // rest at the start of the next one.
    SplitPacket,
    // Words that belong to no packet come before the packet.
    Noise,
};

class MtsControllerSimulator final : public AuxStreamSimulator {
public:
    MtsControllerSimulator();
    ~MtsControllerSimulator() override;

    // The bytes the chain sends from now on (an LM-1 at lambda 1.0 at first).
    void SetPacket(const std::vector<uint8_t>& bytes);
    // The next count messages carry the fault.
    void InjectFault(MtsSimFault fault, int count = 1);

protected:
    std::vector<uint8_t> NextMessage() override;

private:
    std::vector<uint8_t> m_Packet;
    int m_Faults[2] = {0, 0};
    std::vector<uint8_t> m_Rest;  // the second half of a split packet
};
