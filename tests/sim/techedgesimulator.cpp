#include "sim/techedgesimulator.h"

#include <cmath>

namespace {

void PutWord(std::vector<uint8_t>& frame, size_t low, uint16_t word)
{
    frame[low - 1] = uint8_t(word >> 8);
    frame[low] = uint8_t(word & 0xFF);
}

std::vector<uint8_t> Blank(size_t length, uint8_t counter)
{
    std::vector<uint8_t> frame(length, 0);
    frame[0] = 0x5A;
    frame[1] = 0xA5;
    frame[2] = counter;
    return frame;
}

uint16_t Clamp(double value, double high)
{
    if (value < 0)
        return 0;
    return uint16_t(std::lround(value > high ? high : value));
}

}  // namespace

TechEdgeSimulator::TechEdgeSimulator() : AuxStreamSimulator(19200), m_WideBand(LambdaWord(1.0)) {}

TechEdgeSimulator::~TechEdgeSimulator()
{
    StopStreaming();
}

void TechEdgeSimulator::SetFrameType2_0(bool type2_0)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Type2_0 = type2_0;
}

void TechEdgeSimulator::SetWideBandWord(uint16_t word)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_WideBand = word;
}

void TechEdgeSimulator::SetUserWords(uint16_t user1, uint16_t user2, uint16_t user3)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_User[0] = user1;
    m_User[1] = user2;
    m_User[2] = user3;
}

void TechEdgeSimulator::InjectFault(TechEdgeSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults[static_cast<int>(fault)] += count;
}

void TechEdgeSimulator::Seal(std::vector<uint8_t>& frame)
{
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < frame.size(); ++i)
        sum = uint8_t(sum + frame[i]);
    frame.back() = uint8_t(0xFF - sum);
}

std::vector<uint8_t> TechEdgeSimulator::Frame1_5(uint8_t counter, uint16_t wideBand, uint16_t user1, uint16_t user2)
{
    std::vector<uint8_t> frame = Blank(12, counter);
    PutWord(frame, 4, wideBand);
    PutWord(frame, 6, user1);
    PutWord(frame, 8, user2);
    Seal(frame);
    return frame;
}

std::vector<uint8_t> TechEdgeSimulator::Frame2_0(uint8_t counter, uint16_t lambda, uint16_t user1, uint16_t user2,
                                                 uint16_t user3)
{
    std::vector<uint8_t> frame = Blank(28, counter);
    PutWord(frame, 6, lambda);
    PutWord(frame, 10, user1);
    PutWord(frame, 12, user2);
    PutWord(frame, 14, user3);
    Seal(frame);
    return frame;
}

uint16_t TechEdgeSimulator::UserWord(double volts)
{
    return uint16_t(Clamp(volts * 8192.0 / 5.0, 8191) << 3);
}

uint16_t TechEdgeSimulator::LambdaWord(double lambda)
{
    if (lambda < 5.0)
        return Clamp((lambda - 0.5) * 8192.0, 0x8FFF);
    return Clamp(0x9000 + (lambda - 5.0) * 128.0, 0xFFFF);
}

uint16_t TechEdgeSimulator::WideBandVoltageWord(double volts)
{
    return Clamp(std::ceil(volts * 8192.0 / 5.0), 8191);
}

std::vector<uint8_t> TechEdgeSimulator::NextMessage()
{
    std::vector<uint8_t> frame = m_Type2_0 ? Frame2_0(m_Counter, m_WideBand, m_User[0], m_User[1], m_User[2])
                                           : Frame1_5(m_Counter, m_WideBand, m_User[0], m_User[1]);
    ++m_Counter;
    if (m_Faults[int(TechEdgeSimFault::BadChecksum)] > 0) {
        --m_Faults[int(TechEdgeSimFault::BadChecksum)];
        ++frame.back();
    }
    if (m_Faults[int(TechEdgeSimFault::Truncated)] > 0) {
        --m_Faults[int(TechEdgeSimFault::Truncated)];
        frame.resize(8);
    }
    if (m_Faults[int(TechEdgeSimFault::Garbage)] > 0) {
        --m_Faults[int(TechEdgeSimFault::Garbage)];
        const uint8_t noise[] = {0x00, 0x5A, 0x13, 0x5A, 0xA5, 0x42, 0xFF};
        frame.insert(frame.begin(), noise, noise + sizeof noise);
    }
    return frame;
}
