/*
 * Encodes raw reading fields into words by spreading their bits over masks, then into bytes.
 * MtsChain gathers the words of its devices and puts the header in front only in Words(), when the
 * payload length is known, so a chain can be extended and encoded again.
 */
#include "sim/mtsstream.h"

// Walks the mask upwards and spends one bit of value per set mask bit; bits of value beyond those
// are dropped. With mask 0x3F7F, which skips bit 7, 500 (0x1F4) keeps its low seven bits 0x74 and
// moves the 3 above them to bits 8 and 9, giving 0x0374.
uint16_t MtsDepositBits(uint32_t value, uint16_t mask)
{
    uint16_t word = 0;
    uint32_t next = 0;
    for (uint32_t bit = 0; bit < 16; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (value & (1u << next))
            word = static_cast<uint16_t>(word | (1u << bit));
        ++next;
    }
    return word;
}

std::vector<uint16_t> MtsLm1Words(const MtsLm1Fields& f)
{
    std::vector<uint16_t> words(8);
    // For afrMultiplier 147 with the other fields 0 this is 0x8000 | 0x0113 = 0x8113.
    words[0] = static_cast<uint16_t>(0x8000 | MtsDepositBits(f.recording ? 1 : 0, 0x4000) |
                                     MtsDepositBits(f.function, 0x3C00) | MtsDepositBits(f.afrMultiplier, 0x017F));
    words[1] = MtsDepositBits(f.lambda, 0x3F7F);
    words[2] = static_cast<uint16_t>(MtsDepositBits(f.batteryDivider, 0x3800) | MtsDepositBits(f.battery, 0x077F));
    for (int i = 0; i < 5; ++i)
        words[3 + i] = MtsDepositBits(f.aux[i], 0x077F);
    return words;
}

std::vector<uint16_t> MtsLc1Words(const MtsLc1Fields& f)
{
    return {static_cast<uint16_t>(0x4200 | MtsDepositBits(f.function, 0x3C00) |
                                  MtsDepositBits(f.afrMultiplier, 0x017F)),
            MtsDepositBits(f.lambda, 0x3F7F)};
}

uint16_t MtsProtocol2Header(uint32_t count)
{
    // The constant bits do not overlap the count mask. A payload of 10 words gives 0xA28A; 128
    // needs the eighth count bit, which lands on bit 8, and gives 0xA380.
    return static_cast<uint16_t>(0x8000 | 0x2280 | MtsDepositBits(count & 0xFF, 0x017F));
}

MtsChain& MtsChain::AddLm1(const MtsLm1Fields& fields)
{
    std::vector<uint16_t> words = MtsLm1Words(fields);
    m_Payload.insert(m_Payload.end(), words.begin(), words.end());
    return *this;
}

MtsChain& MtsChain::AddLc1(const MtsLc1Fields& fields)
{
    std::vector<uint16_t> words = MtsLc1Words(fields);
    m_Payload.insert(m_Payload.end(), words.begin(), words.end());
    return *this;
}

std::vector<uint16_t> MtsChain::Words() const
{
    std::vector<uint16_t> words;
    words.push_back(MtsProtocol2Header(static_cast<uint32_t>(m_Payload.size())));
    words.insert(words.end(), m_Payload.begin(), m_Payload.end());
    return words;
}

std::vector<uint8_t> MtsChain::Bytes() const
{
    return MtsWordsToBytes(Words());
}

std::vector<uint8_t> MtsWordsToBytes(const std::vector<uint16_t>& words)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(words.size() * 2);
    for (uint16_t word : words) {
        bytes.push_back(static_cast<uint8_t>(word >> 8));
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    }
    return bytes;
}

std::vector<uint8_t> MtsLm1PacketBytes(const MtsLm1Fields& fields)
{
    return MtsWordsToBytes(MtsLm1Words(fields));
}
