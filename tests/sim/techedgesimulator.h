#pragma once
// A simulated TechEdge wideband controller: at 19200 baud it sends binary
// frames of type 1.5 (12 bytes: the sensor voltage word and two user input
// words) or 2.0 (28 bytes: the lambda word and three user input words).
// A frame begins 0x5A 0xA5, its third byte counts the frames, words are
// big-endian, and its last byte makes the 8-bit sum of the frame 0xFF.

#include <cstdint>
#include <vector>

#include "sim/auxstreamsimulator.h"

enum class TechEdgeSimFault {
    // The frame's sum is off by one.
    BadChecksum,
    // Noise (a lone 0x5A, a header without a frame) before the frame.
    Garbage,
    // Only the first 8 bytes of the frame go out.
    Truncated,
};

class TechEdgeSimulator final : public AuxStreamSimulator {
public:
    // A 2.0 controller at lambda 1 with its user inputs at 0 V.
    TechEdgeSimulator();
    ~TechEdgeSimulator() override;

    // 1.5 or 2.0 frames from the next message on.
    void SetFrameType2_0(bool type2_0);
    // The wideband word: the sensor voltage word of a 1.5 frame, the lambda
    // word of a 2.0 frame.
    void SetWideBandWord(uint16_t word);
    void SetUserWords(uint16_t user1, uint16_t user2, uint16_t user3);
    void InjectFault(TechEdgeSimFault fault, int count = 1);

    static std::vector<uint8_t> Frame1_5(uint8_t counter, uint16_t wideBand, uint16_t user1, uint16_t user2);
    static std::vector<uint8_t> Frame2_0(uint8_t counter, uint16_t lambda, uint16_t user1, uint16_t user2,
                                         uint16_t user3);
    // Sets the last byte so that the frame sums to 0xFF.
    static void Seal(std::vector<uint8_t>& frame);
    // A voltage of 0 to 5 V as the 13-bit user input word (shifted left 3).
    static uint16_t UserWord(double volts);
    // The 2.0 lambda word of a lambda of 0.5 to 5, and from 5 on.
    static uint16_t LambdaWord(double lambda);
    // The 1.5 sensor voltage word.
    static uint16_t WideBandVoltageWord(double volts);

protected:
    std::vector<uint8_t> NextMessage() override;

private:
    bool m_Type2_0 = true;
    uint8_t m_Counter = 0;
    uint16_t m_WideBand;
    uint16_t m_User[3] = {0, 0, 0};
    int m_Faults[3] = {0, 0, 0};
};
