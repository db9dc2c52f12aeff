#pragma once
// Builds the MTS serial stream of Innovate wideband controllers: 16-bit
// words sent high byte first. An LM-1 alone sends 8-word LM-1 packets; a
// chain (an LM-1 and LC-1s, or LC-1s alone) sends protocol-2 packets: a
// header with the payload word count, then each device's sub-packet in
// chain order.

#include <cstdint>
#include <vector>

// The raw fields of one LM-1 reading.
struct MtsLm1Fields {
    bool recording = false;
    uint16_t function = 0;       // 4 bits
    uint16_t afrMultiplier = 0;  // 8 bits
    uint16_t lambda = 0;         // 13 bits
    uint16_t batteryDivider = 0; // 3 bits
    uint16_t battery = 0;        // 10 bits
    uint16_t aux[5] = {0, 0, 0, 0, 0};  // 10 bits each
};

// The raw fields of one LC-1 reading.
struct MtsLc1Fields {
    uint16_t function = 0;
    uint16_t afrMultiplier = 0;
    uint16_t lambda = 0;
};

// value's bits placed at the positions where mask has a 1, lowest first:
// the inverse of the decoder's extraction.
uint16_t MtsDepositBits(uint32_t value, uint16_t mask);

// The 8 words of an LM-1 packet or sub-packet (word 0 is its header).
std::vector<uint16_t> MtsLm1Words(const MtsLm1Fields& fields);
// The 2 words of an LC-1 sub-packet.
std::vector<uint16_t> MtsLc1Words(const MtsLc1Fields& fields);
// A protocol-2 header announcing count payload words (0-255).
uint16_t MtsProtocol2Header(uint32_t count);

// One protocol-2 packet of the devices of a chain, in chain order.
class MtsChain {
public:
    MtsChain& AddLm1(const MtsLm1Fields& fields);
    MtsChain& AddLc1(const MtsLc1Fields& fields);
    std::vector<uint16_t> Words() const;
    std::vector<uint8_t> Bytes() const;

private:
    std::vector<uint16_t> m_Payload;
};

std::vector<uint8_t> MtsWordsToBytes(const std::vector<uint16_t>& words);
// The bytes of an LM-1 packet sent alone.
std::vector<uint8_t> MtsLm1PacketBytes(const MtsLm1Fields& fields);
