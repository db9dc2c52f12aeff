#include "sim/zeitronixsimulator.h"

namespace {

void PutWord(std::vector<uint8_t>& frame, uint16_t word)
{
    frame.push_back(uint8_t(word & 0xFF));
    frame.push_back(uint8_t(word >> 8));
}

}  // namespace

ZeitronixSimulator::ZeitronixSimulator(bool longFrames) : AuxStreamSimulator(kBaudRate), m_LongFrames(longFrames) {}

ZeitronixSimulator::~ZeitronixSimulator()
{
    StopStreaming();
}

void ZeitronixSimulator::SetReadings(const ZeitronixSimReadings& readings)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Readings = readings;
}

void ZeitronixSimulator::InjectFault(ZeitronixSimFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults.Inject(fault, count);
}

std::vector<uint8_t> ZeitronixSimulator::EncodeFrame(const ZeitronixSimReadings& readings, bool longFrame)
{
    std::vector<uint8_t> frame = {0x00, 0x01, 0x02, readings.afr};
    PutWord(frame, readings.egt);
    PutWord(frame, readings.rpm);
    PutWord(frame, readings.map);
    frame.push_back(readings.tps);
    frame.push_back(readings.user1);
    // Two bytes the host does not read.
    frame.push_back(0x00);
    frame.push_back(0x00);
    if (longFrame) {
        PutWord(frame, readings.user2);
        frame.push_back(readings.user2Format);
    }
    return frame;
}

std::vector<uint8_t> ZeitronixSimulator::NextMessage()
{
    std::vector<uint8_t> frame = EncodeFrame(m_Readings, m_LongFrames);
    if (m_Faults.Take(ZeitronixSimFault::ShortFrame))
        frame.resize(8);
    if (m_Faults.Take(ZeitronixSimFault::StrayHeader))
        frame.insert(frame.begin(), {0x00, 0x01});
    if (m_Faults.Take(ZeitronixSimFault::StrayZero))
        frame.insert(frame.begin(), {0x37, 0x00});
    return frame;
}
